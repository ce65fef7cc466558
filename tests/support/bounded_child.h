#pragma once
// Waiting for a child process of a test by the work it does, not by the
// clock: on a crowded machine a child can wait minutes for a core while doing
// seconds of work. The bound is the processor time the child and every
// process it started take together; a child that neither works nor writes
// for as long as the stillness bound is taken as hung. A wait that runs out
// says what it waited for, which bound ran out, what the child printed and
// where the child's threads stood.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace bounded_detail {

struct ProcStat {
    qint64 parent = 0;
    qint64 ticks = 0; // its own processor time and that of the children it waited for
};

// /proc/<pid>/stat: the fields after the program's name (which may hold
// blanks itself); ppid is the 4th, utime, stime, cutime and cstime the 14th
// to 17th.
inline bool read_stat(const QString& pid, ProcStat& s)
{
    QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return false;
    s.parent = fields[1].toLongLong();
    s.ticks = fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() + fields[14].toLongLong();
    return true;
}

// Every process now running, by its parent.
inline QMap<qint64, QList<qint64>> children_by_parent(QMap<qint64, qint64>* ticks)
{
    QMap<qint64, QList<qint64>> by_parent;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        ProcStat s;
        if (!number || !read_stat(name, s))
            continue;
        by_parent[s.parent] << pid;
        (*ticks)[pid] = s.ticks;
    }
    return by_parent;
}

// The process and its descendants still running.
inline QList<qint64> tree_of(qint64 root, const QMap<qint64, QList<qint64>>& by_parent)
{
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree << by_parent.value(tree[i]);
    return tree;
}

} // namespace bounded_detail

// The processor time in milliseconds that the process and every process it
// started have taken so far (those that ended count once their parent has
// waited for them); -1 when the process is gone.
inline qint64 tree_processor_ms(qint64 pid)
{
    QMap<qint64, qint64> ticks;
    const auto by_parent = bounded_detail::children_by_parent(&ticks);
    if (!ticks.contains(pid))
        return -1;
    qint64 sum = 0;
    for (qint64 p : bounded_detail::tree_of(pid, by_parent))
        sum += ticks.value(p);
    const long per_second = sysconf(_SC_CLK_TCK);
    return per_second > 0 ? sum * 1000 / per_second : -1;
}

// The threads' stacks of a child that is about to be killed for hanging, so
// that a hang seen once can be found: a stuck wait says where it stands only
// while it stands. Empty when no debugger is at hand; bounded on the clock,
// as the debugger may itself wait for a core on a crowded machine.
inline QString thread_stacks(qint64 pid)
{
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"),
                                      QString::number(pid), QStringLiteral("-ex"),
                                      QStringLiteral("thread apply all bt 30")});
    if (!gdb.waitForStarted(10000))
        return {};
    gdb.closeWriteChannel();
    if (!gdb.waitForFinished(120000)) {
        gdb.kill();
        gdb.waitForFinished(-1);
    }
    QString out;
    for (const QByteArray& line : gdb.readAll().split('\n'))
        if (line.startsWith("Thread ") || line.startsWith('#'))
            out += QString::fromUtf8(line) + u'\n';
    return out.isEmpty() ? QString() : QStringLiteral("\nits threads when it was given up:\n") + out;
}

struct Bound {
    // The processor time the child and its descendants may take.
    qint64 processor_ms = 120000;
    // How long it may go without using processor time or writing anything.
    qint64 still_ms = 120000;
    // Only what it writes counts as going on: a child that marks its steps
    // by its lines, and has threads that keep waking (a connection's
    // watcher) while it stands still.
    bool still_by_output = false;
};

struct Waited {
    bool ended = false;
    // When it did not end: what ran out, what was waited for, what it printed.
    QString failure;
};

// Waits for the started process to end within the bound; one that does not
// is killed with its descendants. Its output is left unread when it ends.
inline Waited wait_bounded(QProcess& p, const QString& what, const Bound& bound = {})
{
    Waited w;
    if (p.state() == QProcess::Starting)
        p.waitForStarted(-1);
    if (p.state() == QProcess::NotRunning && p.error() == QProcess::FailedToStart) {
        w.failure = QStringLiteral("could not start ") + what + QStringLiteral(": ") + p.errorString();
        return w;
    }
    const qint64 pid = p.processId();
    QElapsedTimer clock, still;
    clock.start();
    still.start();
    qint64 used = 0, heard = p.bytesAvailable();
    QString ran_out;
    for (;;) {
        if (p.state() == QProcess::NotRunning || p.waitForFinished(200)) {
            w.ended = true;
            return w;
        }
        const qint64 now = tree_processor_ms(pid);
        const qint64 output = p.bytesAvailable();
        if ((now > used && !bound.still_by_output) || output > heard) {
            heard = output;
            still.restart();
        }
        used = std::max(used, now);
        if (used > bound.processor_ms) {
            ran_out = QStringLiteral("timed out after %1 s of processor time (%2 s on the clock)")
                          .arg(bound.processor_ms / 1000)
                          .arg(clock.elapsed() / 1000);
            break;
        }
        if (still.elapsed() > bound.still_ms) {
            ran_out = QStringLiteral("timed out after %1 s without %2 (%3 s on the clock, %4 s of processor time)")
                          .arg(bound.still_ms / 1000)
                          .arg(bound.still_by_output ? QStringLiteral("writing a step")
                                                     : QStringLiteral("using processor time or writing"))
                          .arg(clock.elapsed() / 1000)
                          .arg(used / 1000);
            break;
        }
    }
    const QString stacks = thread_stacks(pid);
    // Its descendants first: a script's children would outlive it otherwise.
    QMap<qint64, qint64> ticks;
    const QList<qint64> tree = bounded_detail::tree_of(pid, bounded_detail::children_by_parent(&ticks));
    for (qsizetype i = tree.size() - 1; i > 0; --i)
        ::kill(pid_t(tree[i]), SIGKILL);
    p.kill();
    p.waitForFinished(-1);
    w.failure = ran_out + QStringLiteral(" waiting for ") + what + QStringLiteral("; its output:\n") +
                QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()) + stacks;
    return w;
}

// A program run for the test to its end within the bound: a tool that
// writes or reads a file for it, a program of this build, a client of a
// server. The input is written to it and its input closed; it runs with the
// environment given.
struct Ran {
    bool ended = false;
    // -1 for a program that crashed or did not end.
    int exit_code = -1;
    // What it wrote, read as UTF-8.
    QString out, err;
    // When it did not end: what ran out, what was waited for, what it printed.
    QString failure;
};

inline Ran run_bounded(const QString& program, const QStringList& arguments, const QString& what,
                       const Bound& bound = {}, const QByteArray& input = {},
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    Ran r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // A start ends, one way or the other, without a bound of its own.
    if (p.waitForStarted(-1)) {
        p.write(input);
        p.closeWriteChannel();
    }
    const Waited w = wait_bounded(p, what, bound);
    r.ended = w.ended;
    r.failure = w.failure;
    if (!w.ended)
        return r;
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Waits, bounded the same way, until the condition holds while the started
// process works towards it (its start, an attach); the process is left
// running. Fails when the process ends first or a bound runs out. The
// condition is looked at every poll: a state the process passes through
// quickly needs a short one.
template <class Condition>
inline Waited wait_until(QProcess& p, const QString& what, Condition holds, const Bound& bound = {},
                         std::chrono::microseconds poll = std::chrono::milliseconds(50))
{
    Waited w;
    const qint64 pid = p.processId();
    QElapsedTimer clock, still, looked;
    clock.start();
    still.start();
    looked.start();
    qint64 used = 0, heard = p.bytesAvailable();
    for (;;) {
        if (holds()) {
            w.ended = true;
            return w;
        }
        if (p.state() == QProcess::NotRunning) {
            w.failure = what + QStringLiteral(": the process ended first (")
                + (p.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                          : QStringLiteral("exit code %1").arg(p.exitCode()))
                + QStringLiteral("); its output:\n")
                + QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return w;
        }
        if (poll >= std::chrono::milliseconds(1)) {
            p.waitForReadyRead(int(std::chrono::duration_cast<std::chrono::milliseconds>(poll).count()));
        } else {
            p.waitForReadyRead(0);
            std::this_thread::sleep_for(poll);
        }
        // Reading every process's processor time is far slower than a short
        // poll: at most every 50 ms.
        if (looked.elapsed() < 50)
            continue;
        looked.restart();
        const qint64 now = tree_processor_ms(pid);
        const qint64 output = p.bytesAvailable();
        if (now > used || output > heard) {
            used = std::max(used, now);
            heard = output;
            still.restart();
        }
        if (used > bound.processor_ms || still.elapsed() > bound.still_ms) {
            w.failure = QStringLiteral("timed out after %1 s of processor time, %2 s without work (%3 s on the clock) "
                                       "waiting for ")
                            .arg(used / 1000)
                            .arg(still.elapsed() / 1000)
                            .arg(clock.elapsed() / 1000) +
                        what + thread_stacks(pid);
            return w;
        }
    }
}

// Waits on the clock for what no child of the test does: a program left
// running on its own, a thread of this process, this program's own event
// processing. The bound is generous (a crowded machine stretches each of
// them by far), and running out says so and what was waited for. Between
// two looks runs meanwhile (the queued events, say), or a short sleep.
template <class Condition>
inline Waited wait_on_clock(const QString& what, Condition holds, int seconds = 120,
                            const std::function<void()>& meanwhile = {})
{
    Waited w;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (holds()) {
            w.ended = true;
            return w;
        }
        if (clock.elapsed() > qint64(seconds) * 1000) {
            w.failure = QStringLiteral("timed out after %1 s waiting for ").arg(seconds) + what;
            return w;
        }
        if (meanwhile)
            meanwhile();
        else
            QThread::msleep(20);
    }
}

} // namespace testsupport
