// A program the client starts (a file opened with the desktop's program, a
// program of the menu) runs on after the client has closed. It takes none of
// the client's databases with it: the embedded engine holds an exclusive lock
// on each attached database file, and a program holding one of those
// descriptors would make the next client's attach fail as "already opened"
// for as long as it runs.

#include "fixture.h"

#include "platform/sys/process.h"
#include "support/bounded_child.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace rvtest;

TEST_F(DbTest, AProgramStartedWhileAttachedLeavesTheDatabaseToTheNextAttach)
{
    const QString business = newDatabase(QStringLiteral("001.fdb"));
    auto attached = open(business);

    // The program says who it is, then runs until the test lets it go (or,
    // should the test end early, for two minutes at most).
    const QString script = dir.filePath(QStringLiteral("viewer.sh"));
    const QString pid_file = dir.filePath(QStringLiteral("viewer.pid"));
    const QString stop_file = dir.filePath(QStringLiteral("stop"));
    const QString ended_file = dir.filePath(QStringLiteral("ended"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ > \"" + QFile::encodeName(pid_file) + ".tmp\" && mv \"" +
                QFile::encodeName(pid_file) + ".tmp\" \"" + QFile::encodeName(pid_file) + "\"\n"
                "i=0\nwhile [ ! -e \"" + QFile::encodeName(stop_file) + "\" ] && [ $i -lt 1200 ]; do sleep 0.1; "
                "i=$((i+1)); done\n: > \"" + QFile::encodeName(ended_file) + "\"\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(rv::start_process(script, {}));
    const testsupport::Waited started = testsupport::wait_on_clock(
        QStringLiteral("the started program to say who it is"), [&] { return QFile::exists(pid_file); });
    ASSERT_TRUE(started.ended) << started.failure.toStdString();
    QFile pid(pid_file);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString running = QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll().trimmed());

    // The client closes; the next one attaches both databases while the
    // program still runs.
    attached->close();
    conn->close();
    for (rv::db::Connection* c : {attached.get(), conn.get()}) {
        const QString refused = errorOf([&] { c->open(); });
        EXPECT_TRUE(refused.isEmpty()) << c->database().toStdString() << ": " << refused.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(running)) << "the program ended before the attach was tried";

    QFile stop(stop_file);
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    const testsupport::Waited ended = testsupport::wait_on_clock(
        QStringLiteral("the started program to end"), [&] { return QFile::exists(ended_file); });
    EXPECT_TRUE(ended.ended) << ended.failure.toStdString();
}
