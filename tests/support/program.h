#pragma once
// Running one of the built programs (runner, packer, ...) as its own process
// and catching what it writes.

#include "support/bounded_child.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString program_path(const QString& name)
{
    // Every program lands in one folder; the test program's own folder is the
    // fallback when the environment does not name it.
    QString dir = qEnvironmentVariable("RV_BIN_DIR");
    if (dir.isEmpty())
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return QDir(dir).filePath(name);
}

struct ProgramResult {
    int code;
    QString out, err;
    bool finished = true;
};

// Starts program with args, feeds it input and waits for its end: timeout_ms
// of processor time (see bounded_child.h); one that does not end says so in
// err.
inline ProgramResult run_program(const QString& program, const QStringList& args, const QByteArray& input = {},
                                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                                 int timeout_ms = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A start ends, one way or the other, without a bound of its own.
    p.waitForStarted(-1);
    p.write(input);
    p.closeWriteChannel();
    const Waited w = wait_bounded(p, program, {timeout_ms, timeout_ms});
    if (!w.ended)
        return {-1, QString(), w.failure, false};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()),
            true};
}

} // namespace testsupport
