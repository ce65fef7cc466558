#pragma once
// A suite of client sessions on one server demo whose log database can hold
// a save between the prepares of its databases: laying the demo out takes
// the longest, so the suite shares one. A session that sets the user-session
// context RV_TEST_HOLD to '1' and writes log rows in a transaction announces
// it in RV_TEST_ARRIVED at its commit, then waits for the row of RV_TEST_HOLD
// that the test keeps locked (for as long as the test holds it: the
// clients' own waits for a lock end after a few seconds each, and the
// trigger waits again).

#include "server_demo.h"

#include "platform/db/connection.h"
#include "platform/db/limbo.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace serverdemo {

class HeldServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        folder = dir->filePath(QStringLiteral("server-demo"));
        running = new ServerDemo(folder);
        port = start_server_demo(folder);
        if (port <= 0)
            return;
        QFile pw(folder + QStringLiteral("/server/sysdba.password"));
        if (pw.open(QIODevice::ReadOnly))
            password = QString::fromUtf8(pw.readAll()).trimmed();
        try {
            auto log = open(QStringLiteral("rv_log"));
            log->execute(QStringLiteral("create table RV_TEST_HOLD (N integer)"));
            log->execute(QStringLiteral("create table RV_TEST_ARRIVED (TX bigint)"));
            log->execute(QStringLiteral("insert into RV_TEST_HOLD values (0)"));
            log->execute(QStringLiteral(
                "create trigger RV_TEST_HOLD_PREPARE on transaction commit as "
                "declare done integer; "
                "begin "
                "  if (rdb$get_context('USER_SESSION', 'RV_TEST_HOLD') = '1' and "
                "      exists (select 1 from P_SYS_LOGM where rdb$record_version = current_transaction)) then "
                "  begin "
                "    done = rdb$set_context('USER_SESSION', 'RV_TEST_HOLD', null); "
                "    in autonomous transaction do insert into RV_TEST_ARRIVED values (current_transaction); "
                "    while (1 = 1) do "
                "    begin "
                "      update RV_TEST_HOLD set N = N + 1; "
                "      leave; "
                "      when gdscode deadlock, gdscode lock_conflict, gdscode lock_timeout do begin end "
                "    end "
                "  end "
                "end"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            port = 0;
        }
    }

    static void TearDownTestSuite()
    {
        delete running;
        running = nullptr;
        delete dir;
        dir = nullptr;
        port = 0;
    }

    void TearDown() override
    {
        erp.reset();
        sys.reset();
        log.reset();
    }

    // The test's own connections, for reading what the clients left.
    void connect_checks()
    {
        erp = open(QStringLiteral("001"));
        sys = open(QStringLiteral("rv_sys"));
        log = open(QStringLiteral("rv_log"));
    }

    static std::unique_ptr<rv::db::Connection> open(const QString& alias)
    {
        auto c = std::make_unique<rv::db::Connection>();
        c->setDatabase(QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(alias));
        c->setUser(QStringLiteral("SYSDBA"));
        c->setPassword(password);
        c->open();
        return c;
    }

    static QString client(int n) { return folder + QStringLiteral("/client%1").arg(n); }

    // What a client session wrote, once it ended (killed when it did not).
    static QStringList output_of(QProcess& p, int wait_ms)
    {
        if (const testsupport::Waited w =
                testsupport::wait_bounded(p, QStringLiteral("a client session"), {wait_ms, std::max(wait_ms, 300000)});
            !w.ended) {
            ADD_FAILURE() << w.failure.toStdString();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The lines a client wrote to its record of limbo transactions.
    static QStringList limbo_log(int n)
    {
        QFile f(client(n) + QStringLiteral("/temp/limbo.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    void expect_no_limbo()
    {
        for (rv::db::Connection* c : {erp.get(), sys.get(), log.get()})
            EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString folder;
    static inline ServerDemo* running = nullptr;
    static inline int port = 0;
    static inline QString password;
    std::unique_ptr<rv::db::Connection> erp, sys, log;
};

} // namespace serverdemo
