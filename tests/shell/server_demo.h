#pragma once
// The demo on a Firebird server of its own, for the tests that run clients
// against it: scripts/server-demo.sh started on a free port, stopped however
// the test ends.

#include "platform/sys/process.h"
#include "support/bounded_child.h"
#include "support/schema_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>

class QToolButton;
class TF_dbchild;
class TF_main;
namespace rv {
class GridView;
}

namespace serverdemo {

// The client installation a child session runs on.
inline const char* const client_env = "RV_SERVER_TEST_CLIENT";

// The program's start-up as admin on the client installation, in a process
// of its own, ended once its main window shows (the mail page opened first
// when asked); its output lines.
QStringList run_session(const QString& folder, bool open_mail = false);
std::string text(const QStringList& lines);
// The texts of the message boxes in a child's output.
QStringList boxes(const QStringList& lines);

// 销售订单 opened from the main window's menu; nullptr (and said) when it
// does not open.
TF_dbchild* open_order_form(TF_main* main);
// The program of the menu item with the tag, opened as the user does; its
// form, or none.
TF_dbchild* open_program(TF_main* main, const char* tag);
rv::GridView* view_of(TF_dbchild* f, const char* table_no);
QString field_text(TF_dbchild* f, const char* field);
// A click on a row of a grid, on its first visible column.
void click_row(rv::GridView* view, int row);
// The row of the header grid whose field holds the value, clicked; false
// (and said) when the grid lacks it.
bool click_record(TF_dbchild* f, const char* field, const QString& value);
void click(QToolButton* button);
// Text typed over the header's edit control of the field.
void retype(TF_dbchild* f, const char* field, const QString& text);
// A line's cell of 销售订单 clicked and typed over (then Tab).
void retype_cell(TF_dbchild* f, int row, const char* field, const QString& text);
// The order's lines as "item quantity", in grid order; the first line
// current afterwards.
QString lines_text(TF_dbchild* f);

// Who a client session logs in as, and the questions its boxes answer
// "Yes" (the others "No").
struct ClientLogin {
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("admin123");
    QStringList confirmed;
};
// The child's side of a client session: RV_ERP's start-up on the client
// installation client_env names, with the program's layers and every box
// said; once the user has logged in, the session runs on the main window
// (without one, the message loop hook the test set stays). Says
// "ended <code>" when the program's message loop ends.
void run_client_session(const std::function<void(TF_main*)>& session, const ClientLogin& as = {});
// A client session on 销售订单: the form opened from the main window's menu,
// the body run on it once it opens; the program's loop ends after it either
// way.
void run_order_session(const std::function<void(TF_main*, TF_dbchild*)>& body, const ClientLogin& as = {});

// A port no server listens on.
inline int free_port()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

inline QString server_script()
{
    // Beside the schema folder this build's tests use.
    return QDir(testsupport::schema_dir()).filePath(QStringLiteral("../scripts/server-demo.sh"));
}

// The server started by root runs as the firebird user, who must reach its
// folder: the folders this program made above it (its temporary folders,
// for this user alone) let others pass through, read nothing.
inline void let_the_engine_reach(const QString& folder)
{
    if (::geteuid() != 0)
        return;
    const QString top = QFileInfo(QDir::tempPath()).canonicalFilePath();
    for (QDir d(QFileInfo(folder).absolutePath()); d.exists() && !d.isRoot(); d.setPath(QFileInfo(d.absolutePath()).path())) {
        const QString path = QFileInfo(d.absolutePath()).canonicalFilePath();
        if (path.isEmpty() || path == top || !path.startsWith(top + u'/'))
            break;
        struct stat st {};
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &st) == 0 && st.st_uid == 0 && !(st.st_mode & S_IXOTH))
            ::chmod(native.constData(), (st.st_mode & 07777) | S_IXOTH);
    }
}

// The user a site's server runs as: the distribution's firebird user when
// root starts it, else whoever starts it.
inline uid_t engine_uid()
{
    if (::geteuid() != 0)
        return ::geteuid();
    const passwd* firebird = ::getpwnam("firebird");
    return firebird ? firebird->pw_uid : 0;
}

// The effective user of the server of the folder; -1 when it cannot be read.
inline long server_uid(const QString& folder)
{
    QFile pid(folder + QStringLiteral("/server/server.pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return -1;
    QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(pid.readAll()).trimmed()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "Uid:" then the real, effective, saved and file system users.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(1).toLong();
    return -1;
}

// scripts/server-demo.sh started with the arguments, the programs of this
// build and the variables given besides, its output merged; run by the
// command <as> names when given (setpriv and its arguments: another user's).
// The server it starts must be able to take the stop's SIGTERM, whatever
// this test program blocks for itself: `p` is started as the client starts
// its children.
inline void start_server_script(rv::ChildProcess& p, const QStringList& args,
                                const QList<QPair<QString, QString>>& more = {}, const QStringList& as = {})
{
    if (args.value(0) == QLatin1String("start") || args.value(0) == QLatin1String("site"))
        let_the_engine_reach(args.value(1));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_BIN"), QCoreApplication::applicationDirPath());
    for (const auto& [name, value] : more)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (as.isEmpty())
        p.start(QStringLiteral("bash"), QStringList{server_script()} + args);
    else
        p.start(as.first(), as.mid(1) + QStringList{QStringLiteral("bash"), server_script()} + args);
}

// The script run to its end (see start_server_script); true when it
// succeeded, what it said in `output`.
inline bool run_server_script(const QStringList& args, QString& output,
                              const QList<QPair<QString, QString>>& more = {}, const QStringList& as = {})
{
    rv::ChildProcess p;
    start_server_script(p, args, more, as);
    // A start takes a few seconds of work; on a crowded machine it may wait
    // far longer for a core, which is no fault of the script.
    const testsupport::Waited w = testsupport::wait_bounded(p, QStringLiteral("server-demo.sh ") + args.join(u' '));
    if (!w.ended) {
        output = w.failure;
        return false;
    }
    output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The server of the folder, stopped however the test ends.
class ServerDemo {
public:
    explicit ServerDemo(const QString& folder) : m_folder(folder) {}
    ~ServerDemo()
    {
        QString output;
        run_server_script({QStringLiteral("stop"), m_folder}, output);
        keep_logs_of_a_failure();
    }
    ServerDemo(const ServerDemo&) = delete;
    ServerDemo& operator=(const ServerDemo&) = delete;

private:
    // The server's logs (how each stop ended, the threads of a server that
    // would not end) outlive the test's folder when the test failed.
    void keep_logs_of_a_failure() const
    {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (!::testing::Test::HasFailure() && !(suite && suite->Failed()))
            return;
        const QDir server(m_folder + QStringLiteral("/server"));
        const QStringList logs = server.entryList({QStringLiteral("server.log*")}, QDir::Files);
        QTemporaryDir kept(QDir::tempPath() + QStringLiteral("/rv-server-logs-XXXXXX"));
        if (logs.isEmpty() || !kept.isValid())
            return;
        kept.setAutoRemove(false);
        for (const QString& log : logs)
            QFile::copy(server.filePath(log), kept.filePath(log));
        std::printf("the server's logs are kept in %s\n", qPrintable(kept.path()));
        std::fflush(stdout);
    }

    QString m_folder;
};

// A server demo laid out once per test program, its server started and
// stopped once and never a client on it; empty when that failed. Laying one
// out (the demo's databases, the server's users, the grants in each
// database) takes several seconds of work, a copy a fraction of one.
inline QString laid_out_demo()
{
    static QTemporaryDir dir;
    static QString laid_out;
    static bool tried = false;
    if (tried || !dir.isValid())
        return laid_out;
    tried = true;
    const QString folder = dir.filePath(QStringLiteral("server-demo"));
    const int port = free_port();
    QString output;
    const bool started = port > 0 && run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output);
    if (!run_server_script({QStringLiteral("stop"), folder}, output) || !started)
        return laid_out;
    // What the run left: the next start of a copy begins its own log.
    QDir server(folder + QStringLiteral("/server"));
    for (const QString& f : server.entryList({QStringLiteral("server.log*"), QStringLiteral("server.pid")}, QDir::Files))
        server.remove(f);
    for (const char* sub : {"lock", "tmp"}) {
        QDir files(server.filePath(QString::fromLatin1(sub)));
        for (const QString& f : files.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QFileInfo(files.filePath(f)).isDir() ? QDir(files.filePath(f)).removeRecursively() : files.remove(f);
    }
    laid_out = folder;
    return laid_out;
}

// The laid-out demo copied into the folder, as a user would move one whole:
// false when there is none to copy or the copy failed.
inline bool copy_laid_out_demo(const QString& folder)
{
    const QString from = laid_out_demo();
    if (from.isEmpty() || QFileInfo::exists(folder))
        return false;
    std::error_code error;
    std::filesystem::copy(from.toStdString(), folder.toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error) {
        std::filesystem::remove_all(folder.toStdString(), error);
        return false;
    }
    // The clients' own settings that name files of their installation.
    for (const char* client : {"client1", "client2"}) {
        const QDir ini(folder + u'/' + QString::fromLatin1(client) + QStringLiteral("/ini"));
        for (const QString& name : ini.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            QFile f(ini.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            QByteArray text = f.readAll();
            f.close();
            if (!text.contains(from.toUtf8()))
                continue;
            text.replace(from.toUtf8(), folder.toUtf8());
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
                return false;
        }
    }
    return true;
}

// Lays the server demo out in the folder (a copy of this program's laid-out
// one) and starts its server on a free port; the port, or 0 after a failure
// of the test.
inline int start_server_demo(const QString& folder)
{
    if (!QFileInfo(QStringLiteral("/usr/sbin/firebird")).isExecutable()) {
        ADD_FAILURE() << "the Firebird server is missing: scripts/install-deps.sh installs firebird3.0-server";
        return 0;
    }
    copy_laid_out_demo(folder);
    // A machine shared by several runs may give each its own port.
    const int given = qEnvironmentVariableIntValue("RV_SERVER_TEST_PORT");
    const int port = given > 0 ? given : free_port();
    QString output;
    if (port <= 0 || !run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output)) {
        ADD_FAILURE() << "the server did not start: " << output.toStdString();
        return 0;
    }
    // Every test's server runs as a site's does: never as root.
    EXPECT_EQ(server_uid(folder), long(engine_uid())) << "the server runs as the firebird user, never as root";
    EXPECT_NE(server_uid(folder), 0);
    return port;
}

} // namespace serverdemo
