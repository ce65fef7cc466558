// A save caught between the prepares of its databases, on the server demo.
// The save of an order is one distributed transaction over the business,
// system and log databases, prepared in that order. A trigger the test puts
// on the log database holds the prepare of the log part (it waits for a row
// the test keeps locked) once the saving client asks for it: the business
// and system parts are then prepared, the log part still running. Then either
// the client is killed (its prepared parts stay in limbo until another client
// attaches and ends them) or another client logs in while it waits (nothing
// of the save may be decided by that client; the save completes once the
// test lets it go on). Then every state a killed save can leave, made by
// hand on the server's databases, is ended by the next client's login.

#include "demo_child.h"
#include "held_server.h"
#include "server_demo.h"
#include "support/limbo_states.h"

#include "shell/main_window.h"
#include "shell/toolbar.h"

#include "dataform/dbchild.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "platform/db/limbo.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace serverdemo {

namespace {

using demochild::say;

// The saving client: logs in as admin, opens 销售订单, enters a new order,
// asks the log database to hold its save's log part, and saves it.
// What a box says of an ended save is in the user's words: each part's
// state and its end in Chinese (a box showed "limbo->rolled back"), and an
// engine's English reason put as what it means; the record file keeps the
// states as they are.
TEST(LimboWords, TheBoxSaysEachPartsStateAndEndInChineseWordsOnly)
{
    rv::db::LimboResolution r;
    r.database = QStringLiteral("001");
    r.transaction = 41;
    r.action = rv::db::LimboResolution::Action::RolledBack;
    r.participants = {{QStringLiteral("001"), 41, QStringLiteral("limbo"), QStringLiteral("rolled back")},
                      {QStringLiteral("rv_sys"), 42, QStringLiteral("rolled back"), QString()},
                      {QStringLiteral("rv_log"), 43, QStringLiteral("unknown"), QString()}};
    r.error = QStringLiteral("connection rejected by remote interface");
    const QString words = rv::db::limbo_resolution_words(r);
    EXPECT_EQ(words, QStringLiteral("未决事务 001#41: 已回滚; 参与者: 001#41=未决→已回滚, rv_sys#42=已回滚, "
                                    "rv_log#43=不明; 数据库未能处理"));
    EXPECT_TRUE(rv::db::limbo_resolution_text(r).contains(QStringLiteral("001#41=limbo->rolled back")));
}

TEST(DISABLED_ServerLimboChild, Save)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        enter_order(main, f);
        ask_for_the_hold();
        say(QStringLiteral("saving"));
        click(tb->bt_save);
        say_order("order", main, f);
    });
}

// The saving client whose note of its save's parts cannot be written (the
// note's file leads to a device that is always full): 保存, then 保存 again
// once the note can be written.
TEST(DISABLED_ServerLimboChild, SaveWithItsNoteOnAFullDisk)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        enter_order(main, f);
        const QString note = QDir(limbo_record_folder()).filePath(rv::db::parts_note_name());
        QDir().mkpath(limbo_record_folder());
        if (!QFile::link(QStringLiteral("/dev/full"), note))
            say(QStringLiteral("no link at ") + note);
        click(tb->bt_save);
        say_order("order", main, f);
        QFile::remove(note);
        click(tb->bt_save);
        say_order("order", main, f);
    });
}

// The saving client without a hold of the test: its save goes on until the
// test stops it, or kills it.
TEST(DISABLED_ServerLimboChild, SaveUntilKilled)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        enter_order(main, f);
        say(QStringLiteral("saving"));
        click(tb->bt_save);
        say_order("order", main, f);
    });
}

// A client logged in with 销售订单 open before another client's save is cut
// off; once the file "go" appears in its folder it does, in the order
// RV_TEST_ACTIONS lists them, 刷新 (then tells the rows its grid shows) and
// 保存 of a new order (then tells its number).
TEST(DISABLED_ServerLimboChild, LoggedInBeforeTheKill)
{
    const QString folder = qEnvironmentVariable(client_env);
    run_order_session([folder](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        say(QStringLiteral("ready rows %1").arg(view_of(f, "01")->model()->rowCount()));
        say(QStringLiteral("ready"));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(folder + QStringLiteral("/go")) && waited.elapsed() < 120000)
            QTest::qWait(20);
        for (const QString& action : qEnvironmentVariable("RV_TEST_ACTIONS").split(u',')) {
            if (action == QLatin1String("wait")) {
                while (!QFileInfo::exists(folder + QStringLiteral("/go2")) && waited.elapsed() < 120000)
                    QTest::qWait(20);
            } else if (action == QLatin1String("reopen")) {
                f->close();
                QTest::qWait(100);
                f = open_order_form(main);
                if (!f)
                    break;
                say(QStringLiteral("reopened rows %1").arg(view_of(f, "01")->model()->rowCount()));
            } else if (action == QLatin1String("refresh")) {
                click(tb->bt_refresh);
                say(QStringLiteral("rows %1").arg(view_of(f, "01")->model()->rowCount()));
            } else if (action == QLatin1String("save")) {
                enter_order(main, f);
                click(tb->bt_save);
                say_order("order", main, f);
            }
        }
    });
}

// Another program: attaches the database RV_TEST_DATABASE names, changes
// rows with RV_TEST_SQL, prepares its transaction with a description of its
// own and dies without a word, as a program of another maker cut off in its
// commit.
TEST(DISABLED_ServerLimboChild, AnotherProgramPreparesAndDies)
{
    namespace lsd = limbostates::detail;
    const std::vector<unsigned char> dpb =
        lsd::dpb(QStringLiteral("SYSDBA"), qEnvironmentVariable("RV_TEST_PASSWORD"));
    lsd::Status st;
    const QByteArray path = qEnvironmentVariable("RV_TEST_DATABASE").toUtf8();
    Firebird::IAttachment* att =
        lsd::master()->getDispatcher()->attachDatabase(&st.w, path.constData(), unsigned(dpb.size()), dpb.data());
    ASSERT_FALSE(st.failed()) << st.text().toStdString();
    Firebird::ITransaction* tra = att->startTransaction(&st.w, 0, nullptr);
    const QByteArray sql = qEnvironmentVariable("RV_TEST_SQL").toUtf8();
    att->execute(&st.w, tra, 0, sql.constData(), 3, nullptr, nullptr, nullptr, nullptr);
    ASSERT_FALSE(st.failed()) << st.text().toStdString();
    const char other[] = "\x01another maker's own words";
    tra->prepare(&st.w, sizeof other - 1, reinterpret_cast<const unsigned char*>(other));
    ASSERT_FALSE(st.failed()) << st.text().toStdString();
    say(QStringLiteral("prepared"));
    std::_Exit(0);
}

// Another client's resolution of what it finds in limbo in the business
// database of the server RV_TEST_SERVER names ("host/port:"), as SYSDBA with
// RV_TEST_PASSWORD: stopped once it has taken up each part to end it, until
// "go.<part>" shows in the folder RV_TEST_MEETING ("at.<part>" there says
// where it stands).
TEST(DISABLED_ServerLimboChild, ResolverStoppedAtEachPart)
{
    const QDir meeting(qEnvironmentVariable("RV_TEST_MEETING"));
    const auto own = attach_the_three(qEnvironmentVariable("RV_TEST_SERVER"), qEnvironmentVariable("RV_TEST_PASSWORD"));
    rv::db::ResolutionWatch watch;
    watch.step = [&](rv::db::ResolutionStep step, int part) {
        if (step != rv::db::ResolutionStep::Ending)
            return;
        QFile(meeting.filePath(QStringLiteral("at.%1").arg(part))).open(QIODevice::WriteOnly);
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(meeting.filePath(QStringLiteral("go.%1").arg(part))) && waited.elapsed() < 120000)
            QThread::msleep(10);
    };
    for (const rv::db::LimboResolution& r : rv::db::resolve_limbo(*own[0], {own[1].get(), own[2].get()}, watch))
        say(QStringLiteral("resolved ") + rv::db::limbo_resolution_text(r));
}

// One server for the suite: laying the demo out takes the longest.
class ServerLimbo : public HeldServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        connect_checks();
        ASSERT_NO_FATAL_FAILURE(end_what_earlier_tests_left_in_limbo());
        hold = hold_the_log_prepare();
        for (int n : {1, 2})
            QFile::remove(client(n) + QStringLiteral("/temp/limbo.log"));
        orders_before = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
        logged_adds_before = log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add'")).toLongLong();
        counters_before = counters();
    }

    QString counters()
    {
        return erp->scalar(QStringLiteral("select list(trim(BILL_TYPE) || PERIOD || '=' || LAST_NO) "
                                          "from INVOICE_COUNTER"))
            .toString();
    }

    // A session of LoggedInBeforeTheKill on client<n>, run to its end with
    // the actions given; its output.
    QStringList run_client(int n, const QString& actions)
    {
        QProcess p;
        start_client(p, n, QStringLiteral("DISABLED_ServerLimboChild.LoggedInBeforeTheKill"),
                     {{QStringLiteral("RV_TEST_ACTIONS"), actions}});
        return output_of(p, 180000);
    }

    // Another program's transaction, changing the business database with
    // the statement and left prepared in limbo; the numbers in limbo once
    // the server has seen that program gone.
    QList<quint64> left_in_limbo_by_another_program(const char* sql)
    {
        QProcess other;
        start_client(other, 1, QStringLiteral("DISABLED_ServerLimboChild.AnotherProgramPreparesAndDies"),
                     {{QStringLiteral("RV_TEST_DATABASE"), erp->database()},
                      {QStringLiteral("RV_TEST_PASSWORD"), password},
                      {QStringLiteral("RV_TEST_SQL"), QString::fromUtf8(sql)}});
        const QStringList prepared = output_of(other, 60000);
        if (!prepared.contains(QStringLiteral("prepared"))) {
            ADD_FAILURE() << text(prepared);
            return {};
        }
        QElapsedTimer waited;
        waited.start();
        QList<quint64> in_limbo;
        while (in_limbo.isEmpty() && waited.elapsed() < 60000) {
            try {
                in_limbo = rv::db::limbo_transactions(*erp);
            } catch (const std::exception&) {
            }
            QThread::msleep(50);
        }
        if (in_limbo.isEmpty())
            ADD_FAILURE() << "timed out after 60 s waiting for the server to see the other program gone";
        return in_limbo;
    }

    // What the administrator does with another program's transaction in
    // limbo: rolls it back by hand.
    void roll_back_as_the_administrator(quint64 transaction) { roll_back_by_hand(*erp, transaction); }

    std::unique_ptr<rv::db::Connection> hold;
    qint64 orders_before = 0, logged_adds_before = 0;
    QString counters_before;
};

TEST_F(ServerLimbo, ClientKilledBetweenThePreparesLeavesNoLimboOnceAnotherClientAttaches)
{
    QProcess saver;
    start_client(saver, 1, QStringLiteral("DISABLED_ServerLimboChild.Save"));
    ASSERT_TRUE(wait_for_the_hold(saver));
    const qint64 pid = saver.processId();
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(saver.waitForFinished(10000));

    // The server rolls the running log part back once it sees the client
    // gone: the prepared parts are then in limbo, and stay so.
    QElapsedTimer waited;
    waited.start();
    while (log->scalar(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$REMOTE_PID = %1").arg(pid))
               .toLongLong() > 0 &&
           waited.elapsed() < 120000)
        QThread::msleep(20);
    // The server sees the killed client's connection drop in its own time.
    if (waited.elapsed() >= 120000)
        ADD_FAILURE() << "timed out after 120 s waiting for the server to drop the killed client's attachment";
    hold->rollback();
    const QList<quint64> in_limbo = rv::db::limbo_transactions(*erp);
    EXPECT_EQ(in_limbo.size(), 1);
    EXPECT_EQ(rv::db::limbo_transactions(*sys).size(), 1);
    EXPECT_TRUE(rv::db::limbo_transactions(*log).isEmpty());
    ASSERT_FALSE(in_limbo.isEmpty());

    // Another client logs in: every attach ends what it finds in limbo, here
    // with a roll back (the log part was never prepared).
    const QStringList out = run_session(client(2));
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
    const QStringList done = limbo_log(2);
    EXPECT_FALSE(done.isEmpty());
    for (const QString& line : done)
        EXPECT_TRUE(line.contains(QStringLiteral("已回滚"))) << line.toStdString();
    expect_no_limbo();

    // Nothing of the killed save: no order, no number drawn, no log row.
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before);
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_D d where not exists "
                                         "(select 1 from DEMO_ORDER_M m where m.DOC_NO = d.DOC_NO)"))
                  .toLongLong(),
              0);
    EXPECT_EQ(counters(), counters_before);
    EXPECT_EQ(log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add'")).toLongLong(),
              logged_adds_before);
}

TEST_F(ServerLimbo, ClientLoggingInWhileASaveIsBetweenItsPreparesDecidesNothingAndTheSaveCompletes)
{
    QProcess saver;
    start_client(saver, 1, QStringLiteral("DISABLED_ServerLimboChild.Save"));
    ASSERT_TRUE(wait_for_the_hold(saver));

    // The second client logs in while the first is held, alive: its whole
    // session (the login, then its end) runs while the save waits.
    QProcess other;
    start_client(other, 2, QStringLiteral("DISABLED_ServerDemoChild.Session"));
    const QStringList logged_in = output_of(other, 60000);
    EXPECT_TRUE(limbo_log(2).isEmpty()) << limbo_log(2).join(u'\n').toStdString();
    EXPECT_EQ(saver.state(), QProcess::Running);

    // The first goes on.
    hold->rollback();
    const QStringList saved = output_of(saver, 60000);
    const std::string all = "saver:\n" + text(saved) + "\nother:\n" + text(logged_in);
    EXPECT_TRUE(boxes(saved).isEmpty()) << all;
    EXPECT_TRUE(boxes(logged_in).isEmpty()) << all;
    EXPECT_TRUE(logged_in.contains(QStringLiteral("main window"))) << all;
    EXPECT_TRUE(limbo_log(2).isEmpty()) << limbo_log(2).join(u'\n').toStdString();
    QString doc_no;
    for (const QString& l : saved)
        if (l.startsWith(QStringLiteral("order ")))
            doc_no = l.mid(6);
    ASSERT_TRUE(doc_no.startsWith(QStringLiteral("SO")) && !doc_no.contains(u' ')) << all;
    expect_no_limbo();

    // The whole save: the order, its number drawn, its log row.
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before + 1);
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(doc_no))
                  .toLongLong(),
              1);
    EXPECT_NE(counters(), counters_before);
    EXPECT_EQ(log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add' and BILL_NO = '%1'")
                              .arg(doc_no))
                  .toLongLong(),
              1);
}

// A client killed inside its commit once every part of its save is prepared
// (its note of the parts is a pipe nobody reads: the save stops as it opens
// it, just before its first part's commit). Another client, logged in before the kill,
// meets the killed save's rows in limbo: the order in 刷新, the bill type's
// counter row in 保存. It ends them as a login would (committed: every part
// was prepared), records it in its temp/limbo.log and goes on, with no new
// login and no message; the killed save stands whole in all three
// databases. Each action is the first to meet the limbo in one round.
TEST_F(ServerLimbo, AClientKilledWithEveryPartPreparedIsEndedByTheNextLoggedInClientToMeetIt)
{
    hold->rollback();
    for (const char* actions : {"refresh,save", "save,refresh"}) {
        SCOPED_TRACE(actions);
        QFile::remove(client(2) + QStringLiteral("/go"));
        QFile::remove(client(2) + QStringLiteral("/temp/limbo.log"));
        const qint64 orders = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
        const qint64 adds =
            log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add'")).toLongLong();
        const qint64 prepared_before =
            log->scalar(QStringLiteral("select count(*) from RDB$TRANSACTIONS")).toLongLong();

        QProcess other;
        start_client(other, 2, QStringLiteral("DISABLED_ServerLimboChild.LoggedInBeforeTheKill"),
                     {{QStringLiteral("RV_TEST_ACTIONS"), QString::fromLatin1(actions)}});
        QString other_out;
        QElapsedTimer waited;
        waited.start();
        while (!other_out.contains(QStringLiteral("ready\n")) && other.state() == QProcess::Running
               && waited.elapsed() < 120000) {
            other.waitForReadyRead(100);
            other_out += QString::fromUtf8(other.readAllStandardOutput());
        }
        ASSERT_TRUE(other_out.contains(QStringLiteral("ready\n"))) << "timed out after 120 s waiting for the other "
                                                                      "client to log in: " << other_out.toStdString();

        QProcess saver;
        start_client(saver, 1, QStringLiteral("DISABLED_ServerLimboChild.SaveUntilKilled"));
        const qint64 pid = saver.processId();
        QDir().mkpath(client(1) + QStringLiteral("/temp"));
        const QByteArray note = QFile::encodeName(parts_note_of(1, pid));
        ASSERT_EQ(::mkfifo(note.constData(), 0600), 0);
        // The log database is prepared last: its description there means
        // every part is prepared.
        waited.restart();
        while (log->scalar(QStringLiteral("select count(*) from RDB$TRANSACTIONS")).toLongLong() == prepared_before
               && saver.state() == QProcess::Running && waited.elapsed() < 120000)
            QThread::msleep(20);
        ASSERT_EQ(saver.state(), QProcess::Running) << saver.readAllStandardOutput().toStdString();
        ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(saver.waitForFinished(10000));
        QFile::remove(QFile::decodeName(note));
        ASSERT_GT(log->scalar(QStringLiteral("select count(*) from RDB$TRANSACTIONS")).toLongLong(), prepared_before)
            << "timed out after 120 s waiting for the save's parts to be prepared";
        // Once the server has seen the client gone, its parts are in limbo.
        waited.restart();
        while (log->scalar(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$REMOTE_PID = %1").arg(pid))
                   .toLongLong() > 0
               && waited.elapsed() < 60000)
            QThread::msleep(50);
        ASSERT_EQ(rv::db::limbo_transactions(*erp).size(), 1);

        QFile go(client(2) + QStringLiteral("/go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        const QStringList out = QString(other_out).split(u'\n', Qt::SkipEmptyParts) + output_of(other, 180000);
        EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
        connect_checks();
        expect_no_limbo();
        const QStringList done = limbo_log(2);
        EXPECT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
        for (const QString& line : done)
            EXPECT_TRUE(line.contains(QStringLiteral("已提交"))) << line.toStdString();

        // The killed save whole, and the other's order beside it.
        const qint64 orders_now = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
        EXPECT_EQ(orders_now, orders + 2);
        EXPECT_EQ(log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add'")).toLongLong(),
                  adds + 2);
        QString doc_no;
        for (const QString& l : out) {
            if (l.startsWith(QStringLiteral("order ")))
                doc_no = l.mid(6);
            // 刷新 shows every order, the killed save's among them (and the
            // other's own when it saved first).
            if (l.startsWith(QStringLiteral("rows "))) {
                EXPECT_EQ(l.mid(5).toLongLong(), QByteArray(actions).startsWith("save") ? orders + 2 : orders + 1)
                    << text(out);
            }
        }
        EXPECT_TRUE(doc_no.startsWith(QStringLiteral("SO")) && !doc_no.contains(u' ')) << text(out);
        EXPECT_EQ(erp->scalar(QStringLiteral("select count(distinct DOC_NO) from DEMO_ORDER_M")).toLongLong(),
                  orders_now);
    }
}

// Another program's transaction, prepared and left in limbo, holds the
// counter row every new order draws its number from. It is not this
// program's to end: the save is refused in the user's words, saying what
// blocks it and who must end it, never the engine's; once the administrator
// has ended it, the same save goes through.
TEST_F(ServerLimbo, AnotherProgramsTransactionInLimboOnTheCounterIsToldInTheUsersWords)
{
    hold->rollback();
    erp->execute(QStringLiteral(
        "insert into INVOICE_COUNTER (BILL_TYPE, PERIOD, LAST_NO) select 'SO01', P, 0 from (select "
        "substring(cast(extract(year from current_date) as varchar(4)) from 3 for 2) || "
        "lpad(cast(extract(month from current_date) as varchar(2)), 2, '0') P from rdb$database) x "
        "where not exists (select 1 from INVOICE_COUNTER c where c.BILL_TYPE = 'SO01' and c.PERIOD = x.P)"));
    const QList<quint64> in_limbo = left_in_limbo_by_another_program(
        "update INVOICE_COUNTER set LAST_NO = LAST_NO where BILL_TYPE = 'SO01' and PERIOD = "
        "substring(cast(extract(year from current_date) as varchar(4)) from 3 for 2) || "
        "lpad(cast(extract(month from current_date) as varchar(2)), 2, '0')");
    ASSERT_EQ(in_limbo.size(), 1);

    QFile::remove(client(2) + QStringLiteral("/temp/limbo.log"));
    QFile go(client(2) + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    const QStringList out = run_client(2, QStringLiteral("save"));
    EXPECT_EQ(boxes(out), QStringList{numbering_limbo_text()}) << text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("order 自动生成 unsaved"))) << text(out);
    EXPECT_EQ(rv::db::limbo_transactions(*erp), in_limbo);

    // The administrator ends it (rolled back); the next save goes through.
    roll_back_as_the_administrator(in_limbo.first());
    const QStringList again = run_client(2, QStringLiteral("save"));
    EXPECT_TRUE(boxes(again).isEmpty()) << text(again);
    EXPECT_FALSE(again.filter(QStringLiteral("order SO01")).isEmpty()) << text(again);
    QFile::remove(client(2) + QStringLiteral("/go"));
}

// A test that leaves rows of the orders in limbo (here another program's,
// which no client ends by itself) does not make the next test fail before
// it begins: each test of the suite starts with every row readable.
TEST_F(ServerLimbo, TheNextTestStartsCleanAfterOneThatLeftOrdersInLimbo)
{
    hold->rollback();
    ASSERT_GT(orders_before, 0);
    const QList<quint64> in_limbo =
        left_in_limbo_by_another_program("update DEMO_ORDER_M set DOC_NO = DOC_NO");
    ASSERT_EQ(in_limbo.size(), 1);

    // The next test's start, as the suite runs it.
    TearDown();
    try {
        ASSERT_NO_FATAL_FAILURE(SetUp());
    } catch (const std::exception& e) {
        FAIL() << "the next test could not start: " << e.what();
    }
    expect_no_limbo();
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before);
}

// A 刷新 whose reading meets rows no one here may end (another program's
// transaction in limbo holding an order) tells the user so and leaves the
// page as it was; once the administrator has ended it, 刷新 reads the page
// again, and so does opening it again from the menu.
TEST_F(ServerLimbo, ARefreshMeetingRowsInLimboKeepsThePageAndReadsAgainOnceTheyAreEnded)
{
    hold->rollback();
    const qint64 orders = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
    QFile::remove(client(2) + QStringLiteral("/go"));
    QFile::remove(client(2) + QStringLiteral("/go2"));
    QProcess client2;
    start_client(client2, 2, QStringLiteral("DISABLED_ServerLimboChild.LoggedInBeforeTheKill"),
                 {{QStringLiteral("RV_TEST_ACTIONS"), QStringLiteral("refresh,wait,refresh,reopen")}});
    QString said;
    auto read_until = [&](const QString& line) {
        QElapsedTimer waited;
        waited.start();
        while (!said.contains(line) && client2.state() == QProcess::Running && waited.elapsed() < 120000) {
            client2.waitForReadyRead(100);
            said += QString::fromUtf8(client2.readAllStandardOutput());
        }
        if (!said.contains(line))
            ADD_FAILURE() << "timed out after 120 s waiting for \"" << line.toStdString() << "\": " << said.toStdString();
    };
    read_until(QStringLiteral("ready\n"));
    const QList<quint64> in_limbo =
        left_in_limbo_by_another_program("update DEMO_ORDER_M set REMARK = REMARK where DOC_NO = 'SO260001'");
    ASSERT_EQ(in_limbo.size(), 1);
    QFile go(client(2) + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    read_until(QStringLiteral("\nrows "));
    roll_back_as_the_administrator(in_limbo.first());
    QFile go2(client(2) + QStringLiteral("/go2"));
    ASSERT_TRUE(go2.open(QIODevice::WriteOnly));
    go2.close();
    const QStringList out = said.split(u'\n', Qt::SkipEmptyParts) + output_of(client2, 180000);
    QFile::remove(client(2) + QStringLiteral("/go"));
    QFile::remove(client(2) + QStringLiteral("/go2"));
    const std::string all = text(out);
    EXPECT_EQ(boxes(out), QStringList{rv::db::limbo_text(rv::db::LimboMet::Foreign)}) << all;
    EXPECT_EQ(out.filter(QStringLiteral("rows ")),
              (QStringList{QStringLiteral("ready rows %1").arg(orders), QStringLiteral("rows %1").arg(orders),
                           QStringLiteral("rows %1").arg(orders), QStringLiteral("reopened rows %1").arg(orders)}))
        << all;
}

// Each state a killed save can leave behind, made by hand on the server's
// databases with the description the save writes, then a client logs in:
// its attach ends what is in limbo, the rows stand in all three databases or
// in none as the state decides, and its record names each part's real
// outcome.
TEST_F(ServerLimbo, EveryStateAKilledSaveLeavesIsEndedWholeByTheNextLogin)
{
    hold->rollback();
    const QList<rv::db::Connection*> parts = {erp.get(), sys.get(), log.get()};
    for (rv::db::Connection* p : parts)
        make_limbo_table(*p);
    QStringList databases;
    for (rv::db::Connection* p : parts)
        databases << p->database();
    for (const limbostates::Case& c : limbostates::cases()) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::fromLatin1(c.name) + QString::number(QDateTime::currentMSecsSinceEpoch());
        QByteArray own, made;
        ASSERT_EQ(limbostates::make(databases, QStringLiteral("SYSDBA"), password, c, tag, &own, &made), QString());
        if (!own.isEmpty()) {
            EXPECT_EQ(own.toHex().toStdString(), made.toHex().toStdString());
        }

        QFile::remove(client(2) + QStringLiteral("/temp/limbo.log"));
        const QStringList out = run_session(client(2));
        EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
        EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
        const QStringList done = limbo_log(2);
        EXPECT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
        for (const QString& line : done) {
            EXPECT_TRUE(line.contains(c.committed ? QStringLiteral("已提交") : QStringLiteral("已回滚")))
                << line.toStdString();
            EXPECT_FALSE(line.contains(c.committed ? QStringLiteral("rolled back") : QStringLiteral("committed")))
                << line.toStdString();
        }
        expect_no_limbo();
        for (rv::db::Connection* p : parts)
            EXPECT_EQ(p->scalar(limbostates::count_sql(tag)).toLongLong(), c.committed ? 1 : 0)
                << p->database().toStdString();
    }
}

// A save's part that lost both its description and its note: the
// business database's part in limbo without its record (its owner's commit
// erased it and was cut off), the system and log parts ended by an attach
// that came before it showed in limbo (their records, kept by the resolver,
// name it; that attach let the note go, none of its parts then in limbo).
// Made here with the client library: the business part prepared without a
// description, the others with the save's, then committed as a resolver
// does. The part is this program's, known by its other parts: a login ends
// it as they were ended, and 销售订单, whose first order it holds, opens
// whole, with no word of another program's transaction (it was left as
// another program's, and the page would not open).
TEST_F(ServerLimbo, APartWithoutItsDescriptionOrNoteFollowsTheOtherPartsOfItsSave)
{
    hold->rollback();
    namespace lsd = limbostates::detail;
    const QList<rv::db::Connection*> parts = {erp.get(), sys.get(), log.get()};
    for (rv::db::Connection* p : parts)
        make_limbo_table(*p);
    const QString tag = QStringLiteral("lost%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString first_order = erp->scalar(QStringLiteral("select min(DOC_NO) from DEMO_ORDER_M")).toString().trimmed();
    const qint64 orders = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
    std::vector<quint64> numbers;
    {
        const std::vector<unsigned char> dpb = lsd::dpb(QStringLiteral("SYSDBA"), password);
        lsd::Status st;
        std::vector<Firebird::IAttachment*> att;
        std::vector<Firebird::ITransaction*> tx;
        for (rv::db::Connection* p : parts) {
            const QByteArray path = p->database().toUtf8();
            att.push_back(lsd::master()->getDispatcher()->attachDatabase(&st.w, path.constData(), unsigned(dpb.size()),
                                                                         dpb.data()));
            ASSERT_FALSE(st.failed()) << st.text().toStdString();
            tx.push_back(att.back()->startTransaction(&st.w, 0, nullptr));
            ASSERT_FALSE(st.failed()) << st.text().toStdString();
            const QByteArray insert = QStringLiteral("insert into RV_LIMBO_ROW values ('%1')").arg(tag).toUtf8();
            att.back()->execute(&st.w, tx.back(), 0, insert.constData(), 3, nullptr, nullptr, nullptr, nullptr);
            ASSERT_FALSE(st.failed()) << st.text().toStdString();
            const unsigned char items[] = {isc_info_tra_id, isc_info_end};
            unsigned char answer[16] = {};
            tx.back()->getInfo(&st.w, sizeof items, items, sizeof answer, answer);
            const int len = answer[1] | (answer[2] << 8);
            quint64 n = 0;
            for (int k = len - 1; k >= 0; --k)
                n = (n << 8) | answer[3 + k];
            numbers.push_back(n);
        }
        // The business part holds the first order, as the save's own does.
        const QByteArray touch =
            QStringLiteral("update DEMO_ORDER_M set REMARK = REMARK where DOC_NO = '%1'").arg(first_order).toUtf8();
        att[0]->execute(&st.w, tx[0], 0, touch.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        ASSERT_FALSE(st.failed()) << st.text().toStdString();
        QString error;
        const QByteArray described = lsd::description(tx, error);
        ASSERT_EQ(error, QString());
        tx[0]->prepare(&st.w, 0, nullptr);
        for (std::size_t i = 1; i < tx.size(); ++i)
            tx[i]->prepare(&st.w, unsigned(described.size()), reinterpret_cast<const unsigned char*>(described.constData()));
        ASSERT_FALSE(st.failed()) << st.text().toStdString();
        // The process dies: its prepared parts stay in limbo.
        for (Firebird::IAttachment* a : att)
            a->detach(&st.w);
        ASSERT_FALSE(st.failed()) << st.text().toStdString();
    }
    // The other parts ended (committed) as a resolver ends them.
    for (int i : {1, 2}) {
        const QString error = limbostates::end_by_hand(parts[i]->database(), QStringLiteral("SYSDBA"), password,
                                                       numbers[std::size_t(i)], true);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    ASSERT_EQ(rv::db::limbo_transactions(*erp), QList<quint64>{numbers[0]});
    ASSERT_EQ(rv::db::transaction_record(*erp, numbers[0]).state, rv::db::TransactionRecord::State::None);

    QFile::remove(client(2) + QStringLiteral("/temp/limbo.log"));
    QFile go(client(2) + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    const QStringList out = run_client(2, QStringLiteral("refresh"));
    QFile::remove(client(2) + QStringLiteral("/go"));
    const std::string all = text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << all;
    EXPECT_FALSE(QString::fromStdString(all).contains(QStringLiteral("另一程序"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("ready rows %1").arg(orders))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("rows %1").arg(orders))) << all;
    const QStringList done = limbo_log(2);
    ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("已提交"))) << done[0].toStdString();
    EXPECT_FALSE(done[0].contains(QStringLiteral("另一程序")) || done[0].contains(QStringLiteral("没有事务描述")))
        << done[0].toStdString();
    expect_no_limbo();
    // Whole: the save's row in all three databases.
    for (rv::db::Connection* p : parts)
        EXPECT_EQ(p->scalar(limbostates::count_sql(tag)).toLongLong(), 1) << p->database().toStdString();
}

// Another client, alive, holds a part prepared (a commit under way, or parts
// left prepared after a failed commit until its connection closes): the
// engine answers the question for the limbo list only once that client is
// gone. A login must not wait for it, and decides nothing of it.
TEST_F(ServerLimbo, ALoginDoesNotWaitOnAPartAnotherLiveClientHoldsPrepared)
{
    hold->rollback();
    make_limbo_table(*erp);

    QFile::remove(client(2) + QStringLiteral("/temp/limbo.log"));
    QElapsedTimer t;
    t.start();
    const QStringList plain = run_session(client(2));
    const qint64 plain_ms = t.elapsed();
    ASSERT_TRUE(plain.contains(QStringLiteral("main window"))) << text(plain);

    auto held =
        std::make_unique<limbostates::HeldPart>(erp->database(), QStringLiteral("SYSDBA"), password, QStringLiteral("held"));
    ASSERT_EQ(held->failure(), QString());

    t.restart();
    const QStringList out = run_session(client(2));
    const qint64 held_ms = t.elapsed();
    std::printf("login: %lld ms, beside a part another client holds prepared: %lld ms\n", plain_ms, held_ms);
    EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
    EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
    EXPECT_LT(held_ms - plain_ms, 15000);
    for (const QString& line : limbo_log(2))
        EXPECT_FALSE(line.contains(QStringLiteral("已提交")) || line.contains(QStringLiteral("已回滚")))
            << line.toStdString();

    EXPECT_EQ(held->commit(), QString());
    held.reset();
    EXPECT_EQ(erp->scalar(limbostates::count_sql(QStringLiteral("held"))).toLongLong(), 1);
    expect_no_limbo();
    erp->execute(QStringLiteral("delete from RV_LIMBO_ROW where TAG = 'held'"));
}

// Two clients that decide otherwise on one save left with every part
// prepared: the saving client decided to roll it back (its note could not be
// written) and could not reach its parts, the other, knowing nothing of that,
// commits a save whose every part is prepared. The engine lets both take up
// the same part and end it, a commit standing whichever comes first; so,
// unserialized, the saving client rolls back every part while the other has
// the first taken up, the other then commits that one and stops at the next,
// rolled back: an order without its system and log rows. One resolver at a
// time (the right to end the parts), the saving client waits for the other,
// then reads the parts committed and follows: the order whole.
TEST_F(ServerLimbo, TwoClientsDecidingOtherwiseOnOneSaveEndEveryPartOneWay)
{
    hold->rollback();
    const QList<rv::db::Connection*> parts = {erp.get(), sys.get(), log.get()};
    QStringList databases;
    for (rv::db::Connection* p : parts) {
        make_limbo_table(*p);
        databases << p->database();
    }
    const QString tag = QStringLiteral("otherwise%1").arg(QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(limbostates::make(databases, QStringLiteral("SYSDBA"), password, limbostates::cases().front(), tag),
              QString());
    QList<QPair<QString, quint64>> owed;
    for (rv::db::Connection* p : parts) {
        const QList<quint64> in_limbo = rv::db::limbo_transactions(*p);
        ASSERT_EQ(in_limbo.size(), 1) << p->database().toStdString();
        owed << qMakePair(p->database(), in_limbo.front());
    }

    // The other client, stopped with the first part taken up.
    const QDir meeting(dir->filePath(QStringLiteral("otherwise")));
    QDir(meeting).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(meeting.path()));
    auto go = [&](int part) { QFile(meeting.filePath(QStringLiteral("go.%1").arg(part))).open(QIODevice::WriteOnly); };
    QProcess other;
    start_client(other, 2, QStringLiteral("DISABLED_ServerLimboChild.ResolverStoppedAtEachPart"),
                 {{QStringLiteral("RV_TEST_MEETING"), meeting.path()},
                  {QStringLiteral("RV_TEST_SERVER"), QStringLiteral("127.0.0.1/%1:").arg(port)},
                  {QStringLiteral("RV_TEST_PASSWORD"), password}});
    const auto let_go = qScopeGuard([&] {
        for (int part : {0, 1, 2})
            go(part);
    });
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(meeting.filePath(QStringLiteral("at.0"))) && other.state() == QProcess::Running
           && waited.elapsed() < 120000)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(meeting.filePath(QStringLiteral("at.0"))))
        << "the other client never took up the first part: " << other.readAllStandardOutput().toStdString();

    // The saving client: its rollback owed, its own attachments.
    rv::db::decided_rollback(owed);
    const auto mine = attach_the_three(QStringLiteral("127.0.0.1/%1:").arg(port), password);
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false, taken_up = false, going = false, done = false;
    QList<rv::db::LimboResolution> found;
    std::thread saving([&] {
        rv::db::ResolutionWatch watch;
        watch.right_wait_ms = 120000;
        watch.waiting = [&] {
            std::lock_guard lock(m);
            waiting = true;
            cv.notify_all();
        };
        watch.step = [&](rv::db::ResolutionStep step, int part) {
            if (step != rv::db::ResolutionStep::Ending || part != 0)
                return;
            std::unique_lock lock(m);
            taken_up = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(120), [&] { return going; });
        };
        found = rv::db::resolve_limbo(*mine[0], {mine[1].get(), mine[2].get()}, watch);
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(120), [&] { return waiting || taken_up || done; }))
            << "the saving client neither waited nor took up the first part";
        EXPECT_TRUE(waiting) << "the saving client took up the first part the other holds";
        // Both hold the first part: the saving client ends first.
        going = true;
        cv.notify_all();
        if (taken_up)
            cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
    }
    for (int part : {0, 1, 2})
        go(part);
    const QStringList resolved = output_of(other, 180000);
    saving.join();

    QStringList lines;
    for (const rv::db::LimboResolution& r : found)
        lines << rv::db::limbo_resolution_text(r);
    SCOPED_TRACE(lines.join(u'\n').toStdString() + "\n" + text(resolved));
    // The order, its system row and its log row: all three, as the other
    // client's commit decided; nothing left in limbo.
    expect_no_limbo();
    for (rv::db::Connection* p : parts)
        EXPECT_EQ(p->scalar(limbostates::count_sql(tag)).toLongLong(), 1) << p->database().toStdString();
}

// A 保存 whose note of its parts cannot be written is undone whole before
// any part commits: the user reads why in Chinese, the order stays on the
// page unsaved with "自动生成", nothing of it is in any database or in limbo,
// and the next 保存 stores it once with the first number.
TEST_F(ServerLimbo, SaveWhoseNoteCannotBeWrittenIsUndoneWholeAndTheNextSaveStoresItOnce)
{
    hold->rollback();
    QProcess saver;
    start_client(saver, 1, QStringLiteral("DISABLED_ServerLimboChild.SaveWithItsNoteOnAFullDisk"));
    const QStringList out = output_of(saver, 180000);
    const QStringList said = boxes(out);
    ASSERT_EQ(said.size(), 1) << text(out);
    for (const char* words : {"临时文件夹", "已全部撤销", "编辑的内容仍保留"})
        EXPECT_TRUE(said[0].contains(QString::fromUtf8(words))) << words << "\n" << text(out);
    QStringList orders;
    for (const QString& l : out)
        if (l.startsWith(QStringLiteral("order ")))
            orders << l.mid(6);
    ASSERT_EQ(orders.size(), 2) << text(out);
    EXPECT_EQ(orders[0], QStringLiteral("自动生成 unsaved")) << text(out);
    const QString doc_no = orders[1];
    ASSERT_TRUE(doc_no.startsWith(QStringLiteral("SO")) && !doc_no.contains(u' ')) << text(out);
    expect_no_limbo();

    // Stored once, its number the first drawn, one log row.
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before + 1);
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(doc_no))
                  .toLongLong(),
              1);
    EXPECT_EQ(log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add'")).toLongLong(),
              logged_adds_before + 1);
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from INVOICE_COUNTER where '%1' starting with "
                                         "trim(BILL_TYPE) || PERIOD and LAST_NO = %2")
                              .arg(doc_no, QString::number(doc_no.right(3).toInt())))
                  .toLongLong(),
              1);
}

} // namespace

} // namespace serverdemo
