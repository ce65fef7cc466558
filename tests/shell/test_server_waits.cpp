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
#include "platform/grid/grid_view.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/long_step.h"
#include "support/clicks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <QUuid>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace serverdemo {

namespace {

using demochild::say;

// The orders the test holds while a client works on them, and what the
// client does to each through the window's own 审核 button (作废 and 恢复 are
// its click with Ctrl held), as a table both sides read: the step the bar
// shows, the question asked first, and the order's status before.
struct Theld_row {
    const char* doc_no;
    const char* act;
    const char* step;
    bool ctrl;
    const char* question;
    const char* status;
    // What its message at the bound says was not done.
    Theld_command command;
};
const Theld_row held_rows[] = {
    {"SO269901", "audit", "正在审核", false, nullptr, "N", Theld_command::check},
    {"SO269902", "unaudit", "正在撤消审核", false, nullptr, "Y", Theld_command::uncheck},
    {"SO269903", "void", "正在作废", true, "是否作废所选记录?", "Y", Theld_command::void_it},
    {"SO269904", "restore", "正在恢复", true, "是否恢复所选记录?", "D", Theld_command::restore},
};
// The order deleted after its audit ran out.
const char* const held_order = "SO269901";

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

// How long a part that ran to its bound waited, from its line "... in N ms".
qint64 waited_ms(const QString& line)
{
    const qsizetype in = line.lastIndexOf(QStringLiteral(" in "));
    return in < 0 || !line.endsWith(QStringLiteral(" ms")) ? -1 : line.mid(in + 4, line.size() - in - 7).toLongLong();
}

// What the window shows while a command waits on a held row, looked at as
// the window repaints: the bar of the command's step (said once, with how
// long it took to show), then the clock moving on; when asked, Esc pressed
// once both were seen.
class Twait_watch {
public:
    explicit Twait_watch(TF_main* main) : m_main(main)
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    }

    void start(const QString& step, bool press_esc)
    {
        m_step = step;
        m_press_esc = press_esc;
        m_bar = m_moved = m_pressed = false;
        m_since.start();
        m_timer.start();
    }
    qint64 elapsed() const { return m_since.elapsed(); }
    void stop() { m_timer.stop(); }

private:
    void look()
    {
        QProgressBar* pb = m_main->sttb_m->pb_main;
        const QString now = m_main->sttb_m->panel(4)->text();
        // A wait that stands past a second says so after the step's text.
        if (!m_bar && pb->isVisible() && pb->toolTip().startsWith(m_step)) {
            m_bar = true;
            m_clock = now;
            say(QStringLiteral("bar after %1 ms").arg(m_since.elapsed()));
        }
        if (m_bar && !m_moved && now != m_clock) {
            m_moved = true;
            say(QStringLiteral("clock moved"));
        }
        if (m_press_esc && m_bar && m_moved && !m_pressed) {
            m_pressed = true;
            say(QStringLiteral("esc"));
            QTest::keyClick(m_main, Qt::Key_Escape);
        }
    }

    TF_main* m_main;
    QTimer m_timer;
    QElapsedTimer m_since;
    QString m_step, m_clock;
    bool m_press_esc = false, m_bar = false, m_moved = false, m_pressed = false;
};

// A new order saved while the test holds the counter row: first stopped
// with Esc once the bar shows and the clock has moved on, then left to run
// to its bound; once the test lets the row go ("go"), saved.
TEST(DISABLED_ServerWaitsChild, SaveOnAHeldCounter)
{
    const QString folder = qEnvironmentVariable(client_env);
    run_order_session([folder](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        click_row(view_of(f, "01"), 0);
        click(tb->bt_insert);
        retype(f, "CUST_NO", QStringLiteral("C001"));

        auto state = [&] {
            return QStringLiteral("%1 %2 %3")
                .arg(tb->bt_save->isEnabled() ? QStringLiteral("unsaved") : QStringLiteral("saved"),
                     field_text(f, "CUST_NO"), field_text(f, "DOC_NO"));
        };
        Twait_watch watch(main);
        watch.start(QStringLiteral("正在保存"), true);
        click(tb->bt_save);
        say(QStringLiteral("after esc ") + state());

        watch.start(QStringLiteral("正在保存"), false);
        click(tb->bt_save);
        say(QStringLiteral("after the bound %1 in %2 ms").arg(state()).arg(watch.elapsed()));
        watch.stop();

        say(QStringLiteral("held"));
        if (wait_for_go(folder)) {
            click(tb->bt_save);
            say(QStringLiteral("after go ") + state());
        }
    });
}

// The variable that names the one command a client runs on the held
// orders: a row's act, or "deletion".
constexpr const char* held_act_env = "RV_HELD_ACT";

// One command on the orders the test holds, named by held_act_env: a row's
// command clicked, first stopped with Esc once the bar shows and the clock
// has moved on, then left to run to its bound; or 删除 of the first order
// clicked and left to run to its bound. Each part says what the order looks
// like afterwards.
TEST(DISABLED_ServerWaitsChild, OneCommandOnAHeldOrder)
{
    const QString only = qEnvironmentVariable(held_act_env);
    const Theld_row* row = nullptr;
    for (const Theld_row& r : held_rows)
        if (only == QLatin1String(r.act))
            row = &r;
    ASSERT_TRUE(row || only == QStringLiteral("deletion")) << only.toStdString();
    ClientLogin as;
    for (const Theld_row& r : held_rows)
        if (r.question)
            as.confirmed << QString::fromUtf8(r.question);
    run_order_session([row](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        auto state = [&] {
            return QStringLiteral("%1 %2 checked '%3'")
                .arg(tb->bt_save->isEnabled() ? QStringLiteral("unsaved") : QStringLiteral("browsing"),
                     field_text(f, "DOC_NO"), field_text(f, "CHECKED"));
        };
        Twait_watch watch(main);
        if (row && click_record(f, "DOC_NO", QString::fromLatin1(row->doc_no))) {
            const QString act = QString::fromLatin1(row->act);
            for (const bool esc : {true, false}) {
                watch.start(QString::fromUtf8(row->step), esc);
                if (!tb->bt_check->isEnabled())
                    say(QStringLiteral("disabled ") + act);
                QTest::mouseClick(tb->bt_check, Qt::LeftButton, row->ctrl ? Qt::ControlModifier : Qt::NoModifier);
                QTest::qWait(20);
                if (esc)
                    say(act + QStringLiteral(" after esc ") + state());
                else
                    say(act + QStringLiteral(" after the bound %1 in %2 ms").arg(state()).arg(watch.elapsed()));
            }
        } else if (!row && click_record(f, "DOC_NO", QString::fromLatin1(held_order))) {
            watch.start(QStringLiteral("正在保存"), false);
            click(tb->bt_delete);
            say(QStringLiteral("deletion after the bound %1 in %2 ms").arg(state()).arg(watch.elapsed()));
        }
        watch.stop();
        say(QStringLiteral("held"));
    }, as);
}

// The server's process, which a client stops and lets go on while its
// look-up waits on it.
constexpr const char* still_server_env = "RV_TEST_STILL_SERVER";

// The rounds of keys typed on while a look-up waits on a server that keeps
// still: how long it keeps still, the pace of the keys, the product code
// typed over line 0001's and the quantity typed after its Tab.
struct Ttyped_round {
    int still_ms;
    int gap_ms;
    const char* item;
    const char* qty;
};
const Ttyped_round typed_rounds[] = {
    {500, 100, "P003", "125"},
    {1500, 400, "P002", "236"},
    {5000, 400, "P001", "347"},
};

// For each round: SO260001's line 0001 modified, its product code typed
// over, the server stopped, Tab (the code's look-up waits on the server),
// the quantity typed at the round's pace, the server let go on at the
// round's time; then Tab and 保存. Says how long the Tab waited, what the
// page shows and what the database holds.
TEST(DISABLED_ServerWaitsChild, TypesOnWhileALookUpWaits)
{
    const pid_t server = pid_t(qEnvironmentVariableIntValue(still_server_env));
    ASSERT_GT(server, 0);
    run_order_session([server](TF_main* main, TF_dbchild* f) {
        // The bar and the window's answering from the start of a wait.
        rv::LongStep::set_delay(0);
        rv::GridView* lines = view_of(f, "02");
        QTableView* grid = lines->tableView();
        const auto& columns = lines->model()->columns();
        const int item_column =
            int(std::find(columns.begin(), columns.end(), lines->columnByField(QStringLiteral("ITEM_NO"))) -
                columns.begin());
        for (const Ttyped_round& r : typed_rounds) {
            if (!click_record(f, "DOC_NO", QStringLiteral("SO260001")))
                return;
            click_row(lines, 0);
            click(main->tb_main->bt_edit);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualRect(lines->model()->index(0, item_column)).center());
            testsupport::wait_past_double_click(200);
            for (const char c : QByteArray(r.item))
                QTest::keyClick(QApplication::focusWidget(), c);
            QWindow* window = main->windowHandle();
            // What the user does meanwhile, by the time since Tab.
            QElapsedTimer clock;
            int typed = 0;
            bool let_go = false;
            QTimer user;
            QObject::connect(&user, &QTimer::timeout, [&] {
                const QByteArray qty(r.qty);
                if (typed < qty.size() && clock.elapsed() >= r.gap_ms / 2 + typed * r.gap_ms)
                    QTest::keyClick(window, qty.at(typed++));
                if (!let_go && clock.elapsed() >= r.still_ms) {
                    let_go = true;
                    ::kill(server, SIGCONT);
                }
            });
            ::kill(server, SIGSTOP);
            auto go_on = qScopeGuard([server] { ::kill(server, SIGCONT); });
            clock.start();
            user.start(5);
            QTest::keyClick(window, Qt::Key_Tab);
            const qint64 waited = clock.elapsed();
            // Keys still to come at their pace, then the window settles.
            while (typed < int(qstrlen(r.qty)) || !let_go)
                QTest::qWait(10);
            user.stop();
            ::kill(server, SIGCONT);
            go_on.dismiss();
            QTest::qWait(50);
            say(QStringLiteral("round %1 tab waited %2").arg(r.still_ms).arg(waited));
            QTest::keyClick(window, Qt::Key_Tab);
            QTest::qWait(20);
            click(main->tb_main->bt_save);
            const QString first = lines_text(f).section(u',', 0, 0);
            say(QStringLiteral("round %1 page %2 %3 %4")
                    .arg(r.still_ms)
                    .arg(first.section(u' ', 0, 0), QString::number(first.section(u' ', 1, 1).toDouble()),
                         main->tb_main->bt_save->isEnabled() ? QStringLiteral("unsaved") : QStringLiteral("saved")));
        }
        say(QStringLiteral("typed"));
    });
}

// The clients' bound on a wait for a held row (SYS/lock_wait): far below the
// installation's 40 s, so that the bounds run out in a fraction of the time,
// and above twice the session's lock time-out, so that each runs out over
// several tries as the installation's does (three, the last begun before the
// bound and run out past it).
constexpr int test_lock_wait_s = 9;

class ServerWaits : public HeldServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        connect_checks();
        ASSERT_NO_FATAL_FAILURE(end_what_earlier_tests_left_in_limbo());
        for (int n : {1, 2}) {
            QFile::remove(client(n) + QStringLiteral("/go"));
            ASSERT_TRUE(rv::IniFile(client(n) + QStringLiteral("/ini/sys.ini"))
                            .writeInteger(QStringLiteral("SYS"), QStringLiteral("lock_wait"), test_lock_wait_s));
        }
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

// The counter row of this month's orders, held as another client's save
// holds it from its number's draw to its commit: the row it updated, or,
// for the first order of a period, the row it inserted (the engine reports
// a key another transaction inserted and has not committed as a duplicate
// once its wait for the other runs out: nothing exists yet, it is held).
// The other lets go as a save ends: the update rolled back, the insert
// committed.
TEST_F(ServerWaits, ASaveOnAHeldCounterRowShowsItsWaitStopsAtEscAndGivesUpAtItsBound)
{
    const QString period = QStringLiteral(
        "substring(cast(extract(year from current_date) as varchar(4)) from 3 for 2) || "
        "lpad(cast(extract(month from current_date) as varchar(2)), 2, '0')");
    const QString counter = QStringLiteral("INVOICE_COUNTER where BILL_TYPE = 'SO01' and PERIOD = %1").arg(period);
    struct Case {
        const char* name;
        bool inserted; // the other's unfinished insert, else its update of the committed row
    };
    for (const Case c : {Case{"existing row updated", false}, Case{"first of the period, row inserted", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(client(1) + QStringLiteral("/go"));
        erp->execute(QStringLiteral("insert into INVOICE_COUNTER (BILL_TYPE, PERIOD, LAST_NO) select 'SO01', %1, 0 "
                                    "from rdb$database where not exists (select 1 from %2)")
                         .arg(period, counter));
        const qint64 last = erp->scalar(QStringLiteral("select LAST_NO from ") + counter).toLongLong();
        // Whatever happens below, the counter goes on from where it was.
        const auto restore = qScopeGuard([&] {
            erp->execute(QStringLiteral("insert into INVOICE_COUNTER (BILL_TYPE, PERIOD, LAST_NO) select 'SO01', %1, %3 "
                                        "from rdb$database where not exists (select 1 from %2)")
                             .arg(period, counter)
                             .arg(last));
        });
        const qint64 orders = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
        auto holder = open(QStringLiteral("001"));
        if (c.inserted) {
            erp->execute(QStringLiteral("delete from ") + counter);
            holder->startTransaction();
            ASSERT_EQ(holder->execute(QStringLiteral("insert into INVOICE_COUNTER (BILL_TYPE, PERIOD, LAST_NO) "
                                                     "values ('SO01', %1, %2)")
                                          .arg(period)
                                          .arg(last)),
                      1);
        } else {
            holder->startTransaction();
            ASSERT_EQ(holder->execute(QStringLiteral("update INVOICE_COUNTER set LAST_NO = LAST_NO where BILL_TYPE = "
                                                     "'SO01' and PERIOD = %1")
                                          .arg(period)),
                      1);
        }

        QProcess saver;
        start_client(saver, 1, QStringLiteral("DISABLED_ServerWaitsChild.SaveOnAHeldCounter"));
        QString said;
        // Both saves of the held row together take twice the bound, and a
        // busy machine more.
        const int bound_ms = test_lock_wait_s * 1000;
        const bool held = wait_for_line(saver, said, QStringLiteral("held\n"), 4 * bound_ms + 120000);
        EXPECT_TRUE(held) << "timed out waiting for the saves of the held row: " << said.toStdString();
        if (c.inserted)
            holder->commit();
        else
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

        // Left alone: the bar again, then the message at the bound; the
        // order still as it was.
        const QStringList bounded = out.filter(QStringLiteral("after the bound "));
        ASSERT_EQ(bounded.size(), 1) << all;
        EXPECT_TRUE(bounded.first().startsWith(QStringLiteral("after the bound unsaved C001 自动生成 "))) << all;
        EXPECT_GE(waited_ms(bounded.first()), bound_ms) << all;
        const QStringList told = boxes(out);
        ASSERT_EQ(told.size(), 1) << all;
        EXPECT_EQ(told.first(), lock_wait_text(Theld_command::save, test_lock_wait_s)) << all;
        EXPECT_TRUE(told.first().contains(QStringLiteral("其他用户正在保存"))
                    && told.first().contains(QStringLiteral("请稍后再试")));
        EXPECT_EQ(out.mid(esc).filter(QStringLiteral("bar after")).size(), 1) << all;

        // Let go: the same order saved, once.
        const QStringList saved = out.filter(QStringLiteral("after go saved C001 SO01"));
        EXPECT_EQ(saved.size(), 1) << all;
        EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders + 1);
    }
}

// The commands on held orders each run out a bound: a suite of their own (a
// server of their own), so that a parallel run can put them beside the
// other waits instead of after them.
class ServerWaitsOnOrders : public ServerWaits {
protected:
    // Another client installation beside the demo's two, as a user copies
    // one: client<n>, a copy of client2 with an installation identifier of
    // its own.
    static bool add_client(int n)
    {
        std::error_code error;
        std::filesystem::copy(client(2).toStdString(), client(n).toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              error);
        return !error && rv::IniFile(client(n) + QStringLiteral("/ini/sys.ini"))
                             .writeString(QStringLiteral("UPDATE"), QStringLiteral("install_id"),
                                          QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
};

// Orders another session holds (as another client's save does from its
// write to its commit): 审核, 撤消, 作废 and 恢复 each wait in a step the user
// sees and can stop with Esc, and left alone give up at their bound with the
// message of a save's but for what was not done (not audited, not voided, ...),
// the order as it was; 删除 gives up likewise, saying it did not delete, the
// order still there. Each command runs in a client of its own, all at once,
// as five users meeting the same held orders would.
TEST_F(ServerWaitsOnOrders, AuditAndDeletionOfAHeldOrderShowTheirWaitStopAtEscAndGiveUpAtTheBound)
{
    QStringList orders;
    for (const Theld_row& r : held_rows) {
        const QString order = QString::fromLatin1(r.doc_no);
        orders << u'\'' + order + u'\'';
        erp->execute(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, "
                                    "PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, CHECKED) values ('SO01', "
                                    "'%1', current_date, 'C001', 'RMB', 1, '2', 'held', 'DEMO', '系统管理员', "
                                    "current_timestamp, 0, '%2')")
                         .arg(order, QString::fromLatin1(r.status)));
        erp->execute(QStringLiteral("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, "
                                    "TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG) values ('%1', '0001', 'P001', 1, "
                                    "320, 320, 13, 36.81, 283.19, 'DEMO', '系统管理员', current_timestamp, 0)")
                         .arg(order));
    }
    auto holder = open(QStringLiteral("001"));
    holder->startTransaction();
    ASSERT_EQ(holder->execute(QStringLiteral("update DEMO_ORDER_M set FLAG = FLAG where DOC_NO in (%1)")
                                  .arg(orders.join(u','))),
              orders.size());

    QStringList acts;
    for (const Theld_row& r : held_rows)
        acts << QString::fromLatin1(r.act);
    acts << QStringLiteral("deletion");
    // Every copy is made before any client starts: a running client writes
    // in its own folder, and a copy of it taken meanwhile can meet a file
    // that goes away under it.
    for (int n = 3; n <= acts.size(); ++n)
        ASSERT_TRUE(add_client(n)) << n;
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < acts.size(); ++i) {
        SCOPED_TRACE(acts[i].toStdString());
        const int n = i + 1;
        clients.push_back(std::make_unique<QProcess>());
        start_client(*clients.back(), n, QStringLiteral("DISABLED_ServerWaitsChild.OneCommandOnAHeldOrder"),
                     {{QString::fromLatin1(held_act_env), acts[i]}});
    }
    // Each client runs out one bound after its stopped try, all at the same
    // time; five programs starting at once on a busy machine take more.
    const int bound_ms = test_lock_wait_s * 1000;
    const int all_ms = 4 * bound_ms + 120000;
    QElapsedTimer waited;
    waited.start();
    QStringList said(acts.size());
    for (int i = 0; i < acts.size(); ++i) {
        const int left_ms = std::max<int>(0, all_ms - int(waited.elapsed()));
        EXPECT_TRUE(wait_for_line(*clients[i], said[i], QStringLiteral("held\n"), left_ms))
            << "timed out after " << all_ms / 1000 << " s waiting for " << acts[i].toStdString()
            << " on the held orders: " << said[i].toStdString();
    }
    holder->rollback();

    for (int i = 0; i < acts.size(); ++i) {
        SCOPED_TRACE(acts[i].toStdString());
        const QStringList out = said[i].split(u'\n', Qt::SkipEmptyParts) + output_of(*clients[i], 120000);
        const std::string all = text(out);
        EXPECT_TRUE(out.filter(QStringLiteral("disabled")).isEmpty()) << all;
        if (i == acts.size() - 1) {
            // The deletion of the first gives up likewise, after its
            // question, and is kept as a refused save's edits are: still to
            // be saved or cancelled.
            const QStringList deleted = out.filter(QStringLiteral("deletion after the bound "));
            ASSERT_EQ(deleted.size(), 1) << all;
            EXPECT_TRUE(deleted.first().startsWith(QStringLiteral("deletion after the bound unsaved "))) << all;
            EXPECT_GE(waited_ms(deleted.first()), bound_ms) << all;
            EXPECT_EQ(out.filter(QStringLiteral("bar after")).size(), 1) << all;
            QStringList told = boxes(out);
            EXPECT_EQ(told.removeIf([](const QString& b) { return b == QStringLiteral("确定要删除当前记录吗?"); }), 1) << all;
            EXPECT_EQ(told, QStringList{lock_wait_text(Theld_command::deletion, test_lock_wait_s)}) << all;
            EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("单据未删除"))) << all;
            continue;
        }
        const Theld_row& r = held_rows[i];
        const QString act = acts[i];
        const QString as_it_was = QStringLiteral("browsing %1 checked '%2'").arg(QString::fromLatin1(r.doc_no),
                                                                                  QString::fromLatin1(r.status));
        // Stopped with Esc: the bar showed, the clock went on; the order as
        // it was, and nothing said but the command's question.
        const qsizetype stopped = out.indexOf(act + QStringLiteral(" after esc ") + as_it_was);
        ASSERT_GE(stopped, 0) << all;
        const QStringList before_esc = out.mid(0, stopped);
        EXPECT_EQ(before_esc.filter(QStringLiteral("bar after")).size(), 1) << all;
        const qsizetype esc = before_esc.indexOf(QStringLiteral("esc"));
        ASSERT_GE(esc, 0) << all;
        EXPECT_TRUE(boxes(before_esc.mid(esc)).isEmpty()) << all;
        EXPECT_TRUE(before_esc.contains(QStringLiteral("clock moved"))) << all;
        // Left alone: the bar again, then the message at the bound; the
        // order as it was.
        QStringList bounded;
        for (const QString& l : out)
            if (l.startsWith(act + QStringLiteral(" after the bound ")))
                bounded << l;
        ASSERT_EQ(bounded.size(), 1) << all;
        EXPECT_TRUE(bounded.first().startsWith(act + QStringLiteral(" after the bound ") + as_it_was + u' ')) << all;
        EXPECT_GE(waited_ms(bounded.first()), bound_ms) << all;
        const qsizetype bound_end = out.indexOf(bounded.first());
        ASSERT_GT(bound_end, stopped) << all;
        EXPECT_EQ(out.mid(stopped, bound_end - stopped).filter(QStringLiteral("bar after")).size(), 1) << all;
        QStringList expected_boxes;
        for (int part = 0; part < 2; ++part)
            if (r.question)
                expected_boxes << QString::fromUtf8(r.question);
        expected_boxes << lock_wait_text(r.command, test_lock_wait_s);
        EXPECT_EQ(boxes(out), expected_boxes) << all;
        // It says what was not done, never that nothing was saved.
        EXPECT_FALSE(boxes(out).join(u'\n').contains(QStringLiteral("未保存任何内容"))) << all;
    }

    // Nothing of any was written.
    for (const Theld_row& r : held_rows)
        EXPECT_EQ(erp->scalar(QStringLiteral("select coalesce(CHECKED, '') || '/' || "
                                             "(select count(*) from DEMO_ORDER_D d where d.DOC_NO = m.DOC_NO) "
                                             "from DEMO_ORDER_M m where DOC_NO = '%1'")
                                  .arg(QString::fromLatin1(r.doc_no)))
                      .toString(),
                  QString::fromLatin1(r.status) + QStringLiteral("/1"))
            << r.act;
}

// The user types on while a line's product look-up waits on a server that
// keeps still for 0.5 s, 1.5 s and 5 s (its process stopped): the quantity
// typed after Tab, at a user's pace, reaches the quantity cell whole and in
// order once the server answers, and 保存 stores it.
TEST_F(ServerWaits, KeysTypedWhileALookUpWaitsOnAStillServerReachTheNextCell)
{
    QFile pid_file(folder + QStringLiteral("/server/server.pid"));
    ASSERT_TRUE(pid_file.open(QIODevice::ReadOnly));
    const pid_t server = pid_t(QString::fromLatin1(pid_file.readAll()).trimmed().toLong());
    ASSERT_GT(server, 0);
    // However the client ends, the server goes on.
    const auto go_on = qScopeGuard([server] { ::kill(server, SIGCONT); });
    QProcess typist;
    start_client(typist, 1, QStringLiteral("DISABLED_ServerWaitsChild.TypesOnWhileALookUpWaits"),
                 {{QString::fromLatin1(still_server_env), QString::number(server)}});
    const QStringList out = output_of(typist, 240000);
    const std::string all = text(out);
    ASSERT_TRUE(out.contains(QStringLiteral("typed"))) << all;
    EXPECT_TRUE(boxes(out).isEmpty()) << all;
    connect_checks();
    for (const Ttyped_round& r : typed_rounds) {
        SCOPED_TRACE(r.still_ms);
        const QString round = QStringLiteral("round %1 ").arg(r.still_ms);
        // The Tab waited for the server: the keys came while it waited.
        const QStringList waited = out.filter(round + QStringLiteral("tab waited "));
        ASSERT_EQ(waited.size(), 1) << all;
        EXPECT_GE(waited.first().section(u' ', -1).toLongLong(), r.still_ms - 50) << all;
        EXPECT_EQ(out.filter(round + QStringLiteral("page ")).join(u'|').toStdString(),
                  (round + QStringLiteral("page %1 %2 saved").arg(QString::fromLatin1(r.item), QString::fromLatin1(r.qty)))
                      .toStdString())
            << all;
    }
    const Ttyped_round& last = typed_rounds[std::size(typed_rounds) - 1];
    EXPECT_EQ(erp->scalar(QStringLiteral("select trim(ITEM_NO) || ' ' || cast(QTY as integer) from DEMO_ORDER_D "
                                         "where DOC_NO = 'SO260001' and REC_ID = '0001'"))
                  .toString()
                  .toStdString(),
              QStringLiteral("%1 %2").arg(QString::fromLatin1(last.item), QString::fromLatin1(last.qty)).toStdString());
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
