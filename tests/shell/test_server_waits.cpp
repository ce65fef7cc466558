// Waits on another user's lock, on the server demo. The test holds rows in
// a transaction of its own, as another client does between its save's
// prepare and its commit: the bill type's counter row a save draws its
// number from, the user's row a login writes. A client meeting the held
// row waits in a step it shows (the status bar's bar, the clock going on)
// and the user can stop with Esc; left alone it gives up at its bound with
// a message, its edits kept and nothing saved; once the row is let go it
// goes through.

#include "demo_child.h"
#include "held_server.h"
#include "server_demo.h"

#include "shell/main_window.h"
#include "shell/status.h"
#include "shell/toolbar.h"

#include "dataform/dbchild.h"

#include "core/db_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace serverdemo {

namespace {

using demochild::say;

// Waits for the file the test leaves in the client's folder.
bool wait_for_go(const QString& folder)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(folder + QStringLiteral("/go"))) {
        if (waited.elapsed() > 240000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A new order saved while the test holds the counter row: first stopped
// with Esc once the bar shows and the clock has moved on, then left to run
// to its bound; once the test lets the row go ("go"), saved.
TEST(DISABLED_ServerWaitsChild, SaveOnAHeldCounter)
{
    const QString folder = qEnvironmentVariable(client_env);
    ASSERT_FALSE(folder.isEmpty());
    demochild::install_program_layers();
    demochild::say_boxes();
    demochild::run_session_on_main_window([folder](TF_main* main) {
        TF_dbchild* f = open_order_form(main);
        if (!f) {
            QApplication::exit(0);
            return;
        }
        Tmain_toolbar* tb = main->tb_main;
        click_row(view_of(f, "01"), 0);
        click(tb->bt_insert);
        retype(f, "CUST_NO", QStringLiteral("C001"));

        // What the window shows while the save waits, looked at as the
        // window repaints.
        QElapsedTimer since;
        bool press_esc = true, bar = false, moved = false, pressed = false;
        QString clock;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressBar* pb = main->sttb_m->pb_main;
            const QString now = main->sttb_m->panel(4)->text();
            if (!bar && pb->isVisible() && pb->toolTip() == QStringLiteral("正在保存")) {
                bar = true;
                clock = now;
                say(QStringLiteral("bar after %1 ms").arg(since.elapsed()));
            }
            if (bar && !moved && now != clock) {
                moved = true;
                say(QStringLiteral("clock moved"));
            }
            if (press_esc && bar && moved && !pressed) {
                pressed = true;
                say(QStringLiteral("esc"));
                QTest::keyClick(main, Qt::Key_Escape);
            }
        });
        auto state = [&] {
            return QStringLiteral("%1 %2 %3")
                .arg(tb->bt_save->isEnabled() ? QStringLiteral("unsaved") : QStringLiteral("saved"),
                     field_text(f, "CUST_NO"), field_text(f, "DOC_NO"));
        };
        watch.start();
        since.start();
        click(tb->bt_save);
        say(QStringLiteral("after esc ") + state());

        press_esc = bar = moved = false;
        since.restart();
        click(tb->bt_save);
        say(QStringLiteral("after the bound %1 in %2 ms").arg(state()).arg(since.elapsed()));
        watch.stop();

        say(QStringLiteral("held"));
        if (wait_for_go(folder)) {
            click(tb->bt_save);
            say(QStringLiteral("after go ") + state());
        }
        QApplication::exit(0);
    });
    demochild::log_in_when_asked(QStringLiteral("admin"), QStringLiteral("admin123"));
    const int code = demochild::run_program(folder);
    say(QStringLiteral("ended %1").arg(code));
}

class ServerWaits : public HeldServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        connect_checks();
        for (int n : {1, 2})
            QFile::remove(client(n) + QStringLiteral("/go"));
    }

    static void start_client(QProcess& p, int n, const QString& test)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(client_env), client(n));
        env.insert(QStringLiteral("RV_SERVER_TEST_MAIL"), QStringLiteral("0"));
        demochild::start(p, env, test);
        ASSERT_TRUE(p.waitForStarted());
    }

    // What a running client has said so far, read until the line comes (or
    // the client ends, or the wait's bound).
    static bool wait_for_line(QProcess& p, QString& said, const QString& line, int wait_ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!said.contains(line) && p.state() == QProcess::Running && waited.elapsed() < wait_ms) {
            p.waitForReadyRead(100);
            said += QString::fromUtf8(p.readAllStandardOutput());
        }
        said += QString::fromUtf8(p.readAllStandardOutput());
        return said.contains(line);
    }
};

TEST_F(ServerWaits, ASaveOnAHeldCounterRowShowsItsWaitStopsAtEscAndGivesUpAtItsBound)
{
    // The counter row of this month's orders, held as another client's save
    // holds it from its number's draw to its commit.
    const QString period = QStringLiteral(
        "substring(cast(extract(year from current_date) as varchar(4)) from 3 for 2) || "
        "lpad(cast(extract(month from current_date) as varchar(2)), 2, '0')");
    erp->execute(QStringLiteral("insert into INVOICE_COUNTER (BILL_TYPE, PERIOD, LAST_NO) select 'SO01', %1, 0 "
                                "from rdb$database where not exists (select 1 from INVOICE_COUNTER "
                                "where BILL_TYPE = 'SO01' and PERIOD = %1)")
                     .arg(period));
    const qint64 orders = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
    auto holder = open(QStringLiteral("001"));
    holder->startTransaction();
    ASSERT_EQ(holder->execute(QStringLiteral("update INVOICE_COUNTER set LAST_NO = LAST_NO "
                                             "where BILL_TYPE = 'SO01' and PERIOD = %1")
                                  .arg(period)),
              1);

    QProcess saver;
    start_client(saver, 1, QStringLiteral("DISABLED_ServerWaitsChild.SaveOnAHeldCounter"));
    QString said;
    // Both saves of the held row together take twice the bound, and a
    // busy machine more.
    const int bound_ms = lock_wait_bound_s * 1000;
    const bool held = wait_for_line(saver, said, QStringLiteral("held\n"), 4 * bound_ms + 120000);
    EXPECT_TRUE(held) << "timed out waiting for the saves of the held row: " << said.toStdString();
    holder->rollback();
    QFile go(client(1) + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    const QStringList out = said.split(u'\n', Qt::SkipEmptyParts) + output_of(saver, 120000);
    const std::string all = text(out);

    // Stopped with Esc: the bar showed, the clock went on; the order is
    // still being entered, as it was, and says nothing.
    const qsizetype esc = out.indexOf(QStringLiteral("esc"));
    ASSERT_GE(esc, 0) << all;
    EXPECT_TRUE(out.mid(0, esc).filter(QStringLiteral("bar after")).size() == 1) << all;
    EXPECT_TRUE(out.mid(0, esc).contains(QStringLiteral("clock moved"))) << all;
    // The number is not drawn: the field shows what it showed before.
    EXPECT_TRUE(out.contains(QStringLiteral("after esc unsaved C001 自动生成"))) << all;

    // Left alone: the bar again, then the message at the bound; the order
    // still as it was.
    const QStringList bounded = out.filter(QStringLiteral("after the bound "));
    ASSERT_EQ(bounded.size(), 1) << all;
    EXPECT_TRUE(bounded.first().startsWith(QStringLiteral("after the bound unsaved C001 自动生成 "))) << all;
    const QStringList told = boxes(out);
    ASSERT_EQ(told.size(), 1) << all;
    EXPECT_EQ(told.first(), lock_wait_text());
    EXPECT_TRUE(told.first().contains(QStringLiteral("其他用户正在保存")) && told.first().contains(QStringLiteral("请稍后再试")));
    EXPECT_EQ(out.mid(esc).filter(QStringLiteral("bar after")).size(), 1) << all;

    // Let go: the same order saved, once.
    const QStringList saved = out.filter(QStringLiteral("after go saved C001 SO01"));
    EXPECT_EQ(saved.size(), 1) << all;
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders + 1);
}

// Two logins of the same user at the same moment write the same row of the
// user (the session's id): the later one waits for the first and then finds
// the row changed under it. Both must log in. The first case makes the
// moment certain: the test holds the row, and lets it go with its change
// committed once the login waits for it; in the second two clients simply
// log in at once.
TEST_F(ServerWaits, TwoLoginsOfOneUserAtTheSameMomentBothLogIn)
{
    struct Case {
        const char* name;
        bool held;
    };
    for (const Case c : {Case{"row held by another login", true}, Case{"two clients at once", false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<rv::db::Connection> holder;
        if (c.held) {
            holder = open(QStringLiteral("rv_sys"));
            holder->startTransaction();
            ASSERT_GE(holder->execute(QStringLiteral("update p_users set spid = spid where user_no = 'admin'")), 1);
        }
        QProcess first, second;
        start_client(first, 1, QStringLiteral("DISABLED_ServerDemoChild.Session"));
        if (!c.held)
            start_client(second, 2, QStringLiteral("DISABLED_ServerDemoChild.Session"));
        if (holder) {
            QElapsedTimer waited;
            waited.start();
            const qint64 own = holder->scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
            while (sys->scalar(QStringLiteral("select count(*) from MON$STATEMENTS where MON$STATE = 1 "
                                              "and MON$SQL_TEXT containing 'set spid' "
                                              "and MON$ATTACHMENT_ID not in (current_connection, %1)")
                                   .arg(own))
                           .toLongLong()
                       == 0
                   && first.state() == QProcess::Running && waited.elapsed() < 120000)
                QThread::msleep(20);
            EXPECT_EQ(first.state(), QProcess::Running) << "the login did not wait for the held row";
            holder->commit();
        }
        for (QProcess* p : {&first, &second}) {
            if (p->state() == QProcess::NotRunning && p->processId() == 0)
                continue;
            const QStringList out = output_of(*p, 120000);
            EXPECT_TRUE(out.contains(QStringLiteral("main window"))) << text(out);
            EXPECT_TRUE(boxes(out).isEmpty()) << text(out);
        }
    }
}

} // namespace

} // namespace serverdemo
