#pragma once
// One disabled test of this same test program run in a child process, so
// that what it measures (its memory) or what may go wrong in it (a crash, a
// hang) stays out of the test that asks. The child's output is its answer.

#include "support/bounded_child.h"

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace testsupport {

struct ChildTest {
    bool ended = false; // within its bound; killed otherwise
    QString failure;    // what ran out when it did not end, and what it printed
    int exit_code = -1;
    QString out;
    // The lines the child printed as "KEY text", the texts by key in order.
    QMap<QString, QStringList> told() const
    {
        QMap<QString, QStringList> by_key;
        for (const QString& line : out.split(u'\n')) {
            const qsizetype blank = line.indexOf(u' ');
            if (blank > 0)
                by_key[line.left(blank)] << line.mid(blank + 1);
        }
        return by_key;
    }
};

// Starts this test program again running only `test` (Suite.DISABLED_Name)
// with the environment given; the shard of the parent's run does not pass
// to the child. The caller waits for it.
inline void start_child_test(QProcess& p, QProcessEnvironment env, const QString& test)
{
    env.remove(QStringLiteral("RV_TEST_SHARD"));
    p.setProcessEnvironment(env);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
}

// `test` run as start_child_test runs it, `env` added to this process's
// environment. bound_ms is the processor time the child (and what it
// starts) may take, and as long again without working or writing (see
// bounded_child.h).
inline ChildTest run_child_test(const QString& test, const QList<QPair<QString, QString>>& env, int bound_ms)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [key, value] : env)
        e.insert(key, value);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start_child_test(p, e, test);
    ChildTest r;
    if (!p.waitForStarted(-1))
        return r;
    const Waited w = wait_bounded(p, QStringLiteral("the child test ") + test, {bound_ms, bound_ms});
    r.ended = w.ended;
    if (!r.ended) {
        // Said here as well: many callers only assert that it ended.
        r.failure = w.failure;
        fprintf(stderr, "%s\n", qPrintable(w.failure));
        r.out = w.failure;
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

} // namespace testsupport
