// The demo's databases on a Firebird server of their own, for the
// benchmarks' runs over the network: "--server <port>" on the command line
// lays the demo out in a temporary folder with the demo's server command,
// starts that server on 127.0.0.1:<port> and stops it at the end. Every
// database opened through it goes over the loopback network, the
// benchmark's own tables included, so nothing of a user's demo is touched.
#pragma once

#include "bench/bench_util.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace rv::bench {

// The port given by "--server <port>", taken out of args; none when the
// option is absent.
inline std::optional<int> takeServerPort(QStringList& args)
{
    const qsizetype i = args.indexOf(QStringLiteral("--server"));
    if (i < 0)
        return std::nullopt;
    bool ok = false;
    const int port = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
    if (!ok || port <= 0 || port >= 65536)
        fail(QStringLiteral("--server needs a port between 1 and 65535"));
    args.remove(i, 2);
    return port;
}

class DemoServer {
public:
    explicit DemoServer(int port)
        : m_port(port)
    {
        if (!m_dir.isValid())
            fail(QStringLiteral("no temporary folder"));
        // The server runs as its own user, which enters the folder to reach
        // its own (a temporary folder is its maker's alone).
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::ExeOther);
        m_folder = m_dir.filePath(QStringLiteral("server-demo"));
        if (!run(QStringLiteral("start"), {QString::number(port)}))
            fail(QStringLiteral("the server did not start"));
        QFile f(m_folder + QStringLiteral("/server/sysdba.password"));
        if (f.open(QIODevice::ReadOnly))
            m_password = QString::fromUtf8(f.readAll()).trimmed();
        if (m_password.isEmpty()) {
            run(QStringLiteral("stop"), {});
            fail(QStringLiteral("no database password in ") + f.fileName());
        }
    }
    ~DemoServer() { run(QStringLiteral("stop"), {}); }
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // "127.0.0.1/port:alias", as a client's sys.ini names it.
    QString database(const QString& alias) const
    {
        return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(alias);
    }
    const QString& password() const { return m_password; }
    // A client installation of the demo: its ini/ and files, no db/.
    QString clientFolder() const { return m_folder + QStringLiteral("/client1"); }

private:
    bool run(const QString& command, const QStringList& more)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The programs the command runs are those beside this one.
        env.insert(QStringLiteral("RV_BIN"), QCoreApplication::applicationDirPath());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral(RV_SOURCE_DIR "/scripts/server-demo.sh"), command, m_folder} + more);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        // The command's own lines, apart from the benchmark's figures.
        std::fputs(p.readAllStandardOutput().constData(), stderr);
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_password;
    int m_port;
};

} // namespace rv::bench
