// A database the client has let go is the next program's: the embedded
// engine holds an exclusive lock on each database file it has open, and
// another program's attach is refused ("Database already opened with engine
// instance") while anything of this client still holds it.

#include "fixture.h"

#include "platform/sys/process.h"
#include "support/bounded_child.h"
#include "support/child_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ibase.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

using namespace rvtest;

// A program the client starts (a file opened with the desktop's program, a
// program of the menu) runs on after the client has closed, and takes none
// of the client's databases with it.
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

namespace {

const char* const next_attach_db_env = "RV_TEST_NEXT_ATTACH_DB";

} // namespace

// The children of the test below. One dies inside a transaction that wrote,
// as a client killed mid-save does: its transaction stays the oldest
// interesting one until a sweep ends it.
TEST(NextAttach, DISABLED_DiesInATransaction)
{
    auto c = testsupport::open_db(qEnvironmentVariable(next_attach_db_env));
    c->startTransaction();
    c->execute(QStringLiteral("update G set N = N where N = 0"));
    std::cout << "DEAD " << c->scalar(QStringLiteral("select current_transaction from RDB$DATABASE")).toLongLong()
              << std::endl;
    ::raise(SIGKILL);
}

// The other is the next program: ready before the client closes, it attaches
// as soon as it is told to.
TEST(NextAttach, DISABLED_AttachesWhenTold)
{
    std::cout << "READY" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    const QString refused =
        errorOf([] { testsupport::open_db(qEnvironmentVariable(next_attach_db_env)); });
    std::cout << "ATTACH " << (refused.isEmpty() ? std::string("ok") : refused.simplified().toStdString())
              << std::endl;
}

// Old transactions piled up past the database's sweep interval: a
// transaction of the client starts the engine's automatic sweep, which goes
// on in an attachment of the engine's own. The client closes meanwhile; the
// program that attaches next is not refused.
TEST_F(DbTest, AClientClosingWhileTheEngineSweepsLeavesTheDatabaseToTheNextProgram)
{
    const QString business = newDatabase(QStringLiteral("001.fdb"));
    {
        auto c = open(business);
        c->execute(QStringLiteral("create table G (N integer, S varchar(100))"));
        // Old record versions for the sweep to clear: it takes long enough
        // to still be at work when the client closes.
        c->execute(QStringLiteral("insert into G (N, S) with recursive r (n) as (select 0 from RDB$DATABASE "
                                  "union all select n + 1 from r where n < 99) "
                                  "select a.n * 1000 + b.n * 10 + c.n, rpad('', 100, 'x') from r a cross join r b "
                                  "cross join (select n from r where n < 10) c"));
        c->execute(QStringLiteral("update G set N = N + 1"));
    }
    {
        // A sweep at the first transaction past the oldest interesting one.
        const QByteArray name = QFile::encodeName(business);
        std::string dpb(1, char(isc_dpb_version1));
        dpb += char(isc_dpb_user_name);
        dpb += char(testsupport::db_user.size());
        dpb += testsupport::db_user.toStdString();
        dpb += char(isc_dpb_config);
        dpb += char(std::strlen("Providers=Engine12"));
        dpb += "Providers=Engine12";
        dpb += char(isc_dpb_sweep_interval);
        dpb += char(4);
        dpb += std::string("\x01\x00\x00\x00", 4);
        ISC_STATUS_ARRAY status;
        isc_db_handle db = 0;
        ASSERT_EQ(isc_attach_database(status, 0, name.constData(), &db, short(dpb.size()), dpb.data()), 0);
        isc_detach_database(status, &db);
    }
    const QList<QPair<QString, QString>> env = {{QString::fromLatin1(next_attach_db_env), business}};
    const testsupport::ChildTest died = testsupport::run_child_test(
        QStringLiteral("NextAttach.DISABLED_DiesInATransaction"), env, 120000);
    ASSERT_TRUE(died.ended) << died.failure.toStdString();
    const QStringList dead = died.told().value(QStringLiteral("DEAD"));
    ASSERT_EQ(dead.size(), 1) << died.out.toStdString();

    QProcess next;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(next_attach_db_env), business);
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testsupport::start_child_test(next, e, QStringLiteral("NextAttach.DISABLED_AttachesWhenTold"));
    ASSERT_TRUE(next.waitForStarted(-1));
    QByteArray said;
    const testsupport::Waited ready = testsupport::wait_until(next, QStringLiteral("the next program to be ready"), [&] {
        said += next.readAllStandardOutput();
        return said.contains("READY\n");
    });
    ASSERT_TRUE(ready.ended) << ready.failure.toStdString();

    // The client's transactions start the sweep; then it closes.
    auto client = open(business);
    for (int i = 0; i < 3; ++i)
        client->scalar(QStringLiteral("select count(*) from RDB$DATABASE"));
    client->close();

    next.write("go\n");
    const testsupport::Waited attached =
        testsupport::wait_bounded(next, QStringLiteral("the next program to attach"));
    ASSERT_TRUE(attached.ended) << attached.failure.toStdString();
    said += next.readAllStandardOutput();
    EXPECT_TRUE(said.contains("ATTACH ok\n")) << said.toStdString();

    // The sweep did run: the dead transaction is no longer the oldest
    // interesting one.
    client->open();
    EXPECT_GT(client->scalar(QStringLiteral("select MON$OLDEST_TRANSACTION from MON$DATABASE")).toLongLong(),
              dead.first().toLongLong());
}
