// Clients on the server demo while its server goes away and comes back on the
// same port. Two clients are logged in and one holds a new order it has not
// saved: the server is stopped and started again, and the order's 保存 goes
// through over new attachments, the second client goes on too, and the
// session (its id in the user's row, the user in the business database's
// session context) is set again as a login sets it. Then a save caught by a
// server killed with SIGKILL while its databases prepare (a trigger the test
// puts on the log database holds the log part's prepare): the save is
// refused in Chinese and keeps the page (also when 保存 is tried again while
// the server is away), the document is not half there, and 保存 after the
// restart stores it once. What the user types after that refusal is kept
// once another client's login has committed the save: saved as a change of
// the stored order.
// A save whose server keeps still (stopped, not killed) in its commit ends
// within the bound its client sets, and is stored once when the server goes
// on.

#include "demo_child.h"
#include "held_server.h"
#include "server_demo.h"

#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/navigate.h"
#include "shell/status.h"
#include "shell/toolbar.h"

#include "forms/params.h"

#include "dataform/dbchild.h"
#include "platform/grid/grid_view.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/db/limbo.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/long_step.h"
#include "tools/mailpost/mail_poster.h"
#include "updater/update_files.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <optional>

namespace serverdemo {

namespace {

using demochild::say;

const char* const restart_meeting_env = "RV_SERVER_TEST_RESTART_MEETING";
const char* const restart_role_env = "RV_SERVER_TEST_RESTART_ROLE";
// Where another client's resolver reaches the server ("host/port:"), and the
// password it attaches with.
const char* const resolver_server_env = "RV_SERVER_TEST_RESOLVER_SERVER";
const char* const resolver_password_env = "RV_SERVER_TEST_RESOLVER_PASSWORD";
const char* const still_round_env = "RV_SERVER_TEST_STILL_ROUND";
// The server's process, which a client stops itself at a moment of its own,
// and the programs it does that in (separated by commas).
const char* const cut_server_env = "RV_SERVER_TEST_CUT_SERVER";
const char* const cut_programs_env = "RV_SERVER_TEST_CUT_PROGRAMS";

QString meeting_file(const QString& name)
{
    return QDir(qEnvironmentVariable(restart_meeting_env)).filePath(name);
}

// A step of this client, for the test and the other client to see.
void mark(const QString& step)
{
    QFile f(meeting_file(step));
    if (f.open(QIODevice::WriteOnly))
        f.close();
}

// Waits (the window alive) until the step was marked.
bool wait_for(const QString& step)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(meeting_file(step))) {
        if (waited.elapsed() > 90000) {
            say(QStringLiteral("waited in vain for ") + step);
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// The session as the databases know it: the session id the program keeps,
// the business connection's own id and the user in its session context.
void say_session()
{
    TDm_Data& dm = *Dm_Data;
    try {
        say(QStringLiteral("session %1 %2 %3")
                .arg(session_id)
                .arg(dm.morvi_erp.scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong())
                .arg(dm.morvi_erp
                         .scalar(QStringLiteral("select rdb$get_context('USER_SESSION', 'USER_NO') from rdb$database"))
                         .toString()));
    } catch (const std::exception& e) {
        say(QStringLiteral("no session ") + rv::error_text(e));
    }
}

// What the edit panel's 订单号 shows.
void say_panel(const char* word, TF_dbchild* f)
{
    auto* edit = f->findChild<QLineEdit*>(QStringLiteral("dedt_DOC_NO"));
    say(QString::fromLatin1(word) + QStringLiteral(" panel ") +
        (edit ? edit->text().trimmed() : QStringLiteral("(no edit)")));
}

// The header grid's order numbers.
QString order_numbers(TF_dbchild* f)
{
    rv::ClientDataset* ds = f->dbc_m;
    QStringList out;
    for (ds->first(); !ds->eof(); ds->next())
        out << ds->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed();
    ds->first();
    return out.join(u',');
}

// What the window did while a command waited on a server keeping still:
// the longest time its event loop did not turn (a timer looks every 20 ms),
// whether the status bar showed the wait (a moving bar saying what it waits
// for), and whether it offered 取消.
class WindowWatch {
public:
    explicit WindowWatch(TF_main* main = nullptr) : m_main(main)
    {
        m_since.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
            if (!m_main)
                return;
            Tmain_status* bar = m_main->sttb_m;
            if (bar->lb_step->isVisible() && bar->lb_step->text() == QStringLiteral("等待数据库服务器应答…")
                && bar->pb_main->isVisible() && bar->pb_main->maximum() == 0)
                m_shown = true;
            m_stop = m_stop || bar->bt_stop->isVisible();
        });
        m_timer.start();
    }
    QString said() const
    {
        return QStringLiteral("longest %1 shown %2 stop %3")
            .arg(std::max(m_longest, m_since.elapsed()))
            .arg(m_shown ? 1 : 0)
            .arg(m_stop ? 1 : 0);
    }

private:
    TF_main* m_main;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    bool m_shown = false;
    bool m_stop = false;
};

// Client 1 holds a new order while the server restarts, then saves it;
// client 2 has the order form open, and after the restart reads client 1's
// order with 刷新 and saves one of its own.
void restart_session(TF_main* main, TF_dbchild* f)
{
    const bool first = qEnvironmentVariable(restart_role_env) == QStringLiteral("1");
    if (first)
        enter_order(main, f);
    say_session();
    mark(first ? QStringLiteral("edited.1") : QStringLiteral("edited.2"));
    if (wait_for(QStringLiteral("restarted"))) {
        if (first) {
            click(main->tb_main->bt_save);
            say_order("order", main, f);
            say_session();
            mark(QStringLiteral("saved.1"));
        } else if (wait_for(QStringLiteral("saved.1"))) {
            click(main->tb_main->bt_refresh);
            say(QStringLiteral("orders ") + order_numbers(f));
            enter_order(main, f);
            click(main->tb_main->bt_save);
            say_order("own order", main, f);
            say_session();
        }
    }
}

TEST(DISABLED_ServerRestartChild, Session)
{
    const bool first = qEnvironmentVariable(restart_role_env) == QStringLiteral("1");
    run_order_session(restart_session, first ? ClientLogin{}
                                             : ClientLogin{QStringLiteral("demo"), QStringLiteral("demo123")});
}

// Enters a new order, asks the log database to hold its save's log part,
// saves it (the server is killed meanwhile); once the server is back, saves
// it again.
TEST(DISABLED_ServerRestartChild, SaveCaughtByTheKill)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        enter_order(main, f);
        ask_for_the_hold();
        say(QStringLiteral("saving"));
        click(main->tb_main->bt_save);
        say_order("refused", main, f);
        say_panel("refused", f);
        say(QStringLiteral("customer ") + field_text(f, "CUST_NO"));
        // Once more while the server is away.
        click(main->tb_main->bt_save);
        say_order("refused again", main, f);
        say_panel("refused again", f);
        mark(QStringLiteral("refused.1"));
        if (wait_for(QStringLiteral("restarted"))) {
            say(QStringLiteral("saving again"));
            click(main->tb_main->bt_save);
            say_order("order", main, f);
        }
    });
}

// The page after a save: the order current in the header, its current line
// and the lines shown.
void say_page(const QString& word, TF_main* main, TF_dbchild* f)
{
    Ttable_property_rec* lines = f->get_table_property(QStringLiteral("02"));
    const QString line = lines && lines->dataset && lines->dataset->active() && !lines->dataset->isEmpty()
                             ? lines->dataset->fieldByName(QStringLiteral("REC_ID"))->asString().trimmed()
                             : QStringLiteral("none");
    say(word + QStringLiteral(" order ") + field_text(f, "DOC_NO") + QStringLiteral(" line ") + line +
        QStringLiteral(" lines ") + lines_text(f) +
        (main->tb_main->bt_save->isEnabled() ? QStringLiteral(" unsaved") : QString()));
}

// Two saves cut off in their commit once every part is prepared (the test
// holds the save at its note of the parts, kills the server, then lets the
// commit go on and fail): a new order, then the quantity of the second line
// of an order that is not the first (RV_TEST_ORDER). After each, once the
// server is back, 保存 again.
TEST(DISABLED_ServerRestartChild, SavesStoredBeforeTheKill)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        auto cut_off = [&](const QString& round) {
            mark(QStringLiteral("ready.") + round);
            if (!wait_for(QStringLiteral("held.") + round))
                return false;
            say(QStringLiteral("saving ") + round);
            click(tb->bt_save);
            say_page(QStringLiteral("refused ") + round, main, f);
            mark(QStringLiteral("refused.") + round);
            if (!wait_for(QStringLiteral("restarted.") + round))
                return false;
            say(QStringLiteral("saving again ") + round);
            click(tb->bt_save);
            say_page(QStringLiteral("stored ") + round, main, f);
            return true;
        };
        enter_order(main, f);
        if (cut_off(QStringLiteral("new")) && click_record(f, "DOC_NO", qEnvironmentVariable("RV_TEST_ORDER"))) {
            click_row(view_of(f, "02"), 1);
            click(tb->bt_edit);
            retype_cell(f, 1, "QTY", QStringLiteral("7"));
            cut_off(QStringLiteral("edit"));
        }
    });
}

// SavesStoredBeforeTheKill's first round up to the server's restart: the
// order entered on the page saved and cut off in its commit. False when the
// test did not come to a step.
bool new_order_cut_off(TF_main* main, TF_dbchild* f)
{
    mark(QStringLiteral("ready.new"));
    if (!wait_for(QStringLiteral("held.new")))
        return false;
    say(QStringLiteral("saving new"));
    {
        // How the window went on while the save waited.
        WindowWatch watch(main);
        click(main->tb_main->bt_save);
        say(QStringLiteral("window ") + watch.said());
    }
    say_page(QStringLiteral("refused new"), main, f);
    mark(QStringLiteral("refused.new"));
    return wait_for(QStringLiteral("restarted.new"));
}

void save_new_order_again(TF_main* main, TF_dbchild* f)
{
    say(QStringLiteral("saving again new"));
    click(main->tb_main->bt_save);
    say_page(QStringLiteral("stored new"), main, f);
}

// A new order saved while the test holds its log part in its prepare (the
// server answering all the while), then SavesStoredBeforeTheKill's first
// round.
TEST(DISABLED_ServerRestartChild, SavesHeldThenCaughtByAStillServer)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        enter_order(main, f);
        ask_for_the_hold();
        say(QStringLiteral("saving held"));
        click(tb->bt_save);
        say_page(QStringLiteral("stored held"), main, f);
        enter_order(main, f);
        if (new_order_cut_off(main, f))
            save_new_order_again(main, f);
    });
}

// A new order saved and cut off in its commit (SavesStoredBeforeTheKill's
// first round); once the server is back and another client's resolver holds
// the right to end the save, 保存 again, the status bar watched meanwhile for
// the words that tell of the other client, and once more with 取消 clicked as
// soon as they show; once that resolver is killed, 保存 again.
TEST(DISABLED_ServerRestartChild, SaveInDoubtWhileAnotherResolverHoldsIt)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        enter_order(main, f);
        if (!new_order_cut_off(main, f))
            return;
        // 保存, the words beside the bar looked at meanwhile: when they first
        // tell of the other client, from the click on, and whether 取消
        // stands beside them, which the user clicks at once when `stop`.
        auto save_watched = [&](const QString& word, bool stop) {
            QElapsedTimer since;
            qint64 told_ms = -1;
            bool stop_offered = false;
            QTimer look;
            look.setInterval(20);
            QObject::connect(&look, &QTimer::timeout, [&] {
                QLabel* words = main->sttb_m->lb_step;
                if (told_ms >= 0 || !words->isVisible()
                    || !words->text().contains(QStringLiteral("另一客户端正在处理这一未决事务")))
                    return;
                told_ms = since.elapsed();
                stop_offered = main->sttb_m->bt_stop->isVisible();
                if (stop && stop_offered)
                    click(main->sttb_m->bt_stop);
            });
            look.start();
            since.start();
            say(QStringLiteral("saving ") + word);
            click(main->tb_main->bt_save);
            const qint64 waited_ms = since.elapsed();
            look.stop();
            say(QStringLiteral("waited %1 %2 told %3 stop %4")
                    .arg(word)
                    .arg(waited_ms)
                    .arg(told_ms)
                    .arg(stop_offered ? 1 : 0));
            say_page(QStringLiteral("left ") + word, main, f);
        };
        save_watched(QStringLiteral("held"), false);
        save_watched(QStringLiteral("stopped"), true);
        mark(QStringLiteral("waited.new"));
        if (wait_for(QStringLiteral("killed.new")))
            save_new_order_again(main, f);
    });
}

// Another client's resolution of what it finds in limbo in the business
// database, held for good once it holds the right to end it (until the test
// kills it).
TEST(DISABLED_ServerRestartChild, ResolverHeldWithTheRight)
{
    const auto own =
        attach_the_three(qEnvironmentVariable(resolver_server_env), qEnvironmentVariable(resolver_password_env));
    rv::db::ResolutionWatch watch;
    watch.step = [](rv::db::ResolutionStep step, int) {
        if (step != rv::db::ResolutionStep::Holding)
            return;
        mark(QStringLiteral("holding"));
        for (;;)
            QThread::sleep(1);
    };
    for (const rv::db::LimboResolution& r : rv::db::resolve_limbo(*own[0], {own[1].get(), own[2].get()}, watch))
        say(QStringLiteral("resolved ") + rv::db::limbo_resolution_text(r));
    mark(QStringLiteral("resolver ended"));
}

// The two rounds of SavesStoredBeforeTheKill, with the user typing on the
// page after each refusal: a 备注 on the new order; the quantities of the
// first and third lines of the order whose second line was saved. The test
// lets another client log in (its attach ends the cut-off save) before 保存
// again.
TEST(DISABLED_ServerRestartChild, EditsAfterTheRefusal)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        Tmain_toolbar* tb = main->tb_main;
        auto cut_off = [&](const QString& round, const std::function<void()>& type_after) {
            mark(QStringLiteral("ready.") + round);
            if (!wait_for(QStringLiteral("held.") + round))
                return false;
            say(QStringLiteral("saving ") + round);
            click(tb->bt_save);
            type_after();
            say_page(QStringLiteral("typed ") + round, main, f);
            mark(QStringLiteral("refused.") + round);
            if (!wait_for(QStringLiteral("restarted.") + round))
                return false;
            say(QStringLiteral("saving again ") + round);
            click(tb->bt_save);
            say_page(QStringLiteral("stored ") + round, main, f);
            say(QStringLiteral("remark ") + round + u' ' + field_text(f, "REMARK"));
            return true;
        };
        enter_order(main, f);
        if (cut_off(QStringLiteral("new"), [&] { retype(f, "REMARK", QStringLiteral("call first")); })
            && click_record(f, "DOC_NO", qEnvironmentVariable("RV_TEST_ORDER"))) {
            click_row(view_of(f, "02"), 1);
            click(tb->bt_edit);
            retype_cell(f, 1, "QTY", QStringLiteral("7"));
            cut_off(QStringLiteral("edit"), [&] {
                retype_cell(f, 2, "QTY", QStringLiteral("4"));
                retype_cell(f, 0, "QTY", QStringLiteral("5"));
            });
        }
    });
}

// Logs in as demo and ends: the login's attach ends what it finds in limbo.
TEST(DISABLED_ServerRestartChild, LogsIn)
{
    run_client_session([](TF_main*) { QApplication::exit(0); }, {QStringLiteral("demo"), QStringLiteral("demo123")});
}

// Logged in as demo and left idle while the server restarts; once the test
// has posted a mail to demo, the mail check's rounds (shortened from a
// minute) must light the status bar's mail light with no command run.
TEST(DISABLED_ServerRestartChild, IdleThroughTheRestart)
{
    run_client_session([](TF_main* main) {
        auto light = [main] { return main->sttb_m->mail_alert ? QStringLiteral("on") : QStringLiteral("off"); };
        auto* nav = main->findChild<TF_navigate*>();
        say(QStringLiteral("mail light before ") + light());
        say(Dm_Data->morvi_email.connected() ? QStringLiteral("mail attached") : QStringLiteral("mail not attached"));
        mark(QStringLiteral("idle.2"));
        if (nav && wait_for(QStringLiteral("restarted")) && wait_for(QStringLiteral("posted"))) {
            nav->time_email.start(200);
            QElapsedTimer waited;
            waited.start();
            while (!main->sttb_m->mail_alert && waited.elapsed() < 120000)
                QTest::qWait(50);
            say(QStringLiteral("mail light after ") + light());
        }
        QApplication::exit(0);
    }, {QStringLiteral("demo"), QStringLiteral("demo123")});
}

// The pages open, the header's rows and its current order, read without
// moving to another order (which would read its lines).
QString page_of(TF_main* main, TF_dbchild* f)
{
    return QStringLiteral("pages %1 rows %2 order %3")
        .arg(main->pg_main->count())
        .arg(f->dbc_m->recordCount())
        .arg(field_text(f, "DOC_NO"));
}

// One command run while the server keeps still: act() calls stopped() at
// the moment the user acts (it tells the test, which stops the server, and
// starts watching the window); then, once the server goes on, the same
// command again. False when the test did not come to a step.
bool still_round(TF_main* main, TF_dbchild* f, const QString& name,
                 const std::function<void(const std::function<bool()>&)>& act)
{
    say(name + QStringLiteral(" before ") + page_of(main, f));
    std::optional<WindowWatch> watch;
    QElapsedTimer took;
    act([&] {
        mark(QStringLiteral("ready.") + name);
        if (!wait_for(QStringLiteral("stopped.") + name))
            return false;
        say(QStringLiteral("running ") + name);
        watch.emplace(main);
        took.start();
        return true;
    });
    if (!watch)
        return false;
    say(QStringLiteral("%1 took %2 %3").arg(name).arg(took.elapsed()).arg(watch->said()));
    watch.reset();
    say(name + QStringLiteral(" after ") + page_of(main, f));
    say(name + QStringLiteral(" mail ") +
        (Dm_Data->morvi_email.connected() ? QStringLiteral("connected") : QStringLiteral("gone")));
    mark(QStringLiteral("done.") + name);
    if (!wait_for(QStringLiteral("continued.") + name))
        return false;
    say(QStringLiteral("again ") + name);
    act([] { return true; });
    say(name + QStringLiteral(" again ") + page_of(main, f));
    say(name + QStringLiteral(" again mail ") +
        (Dm_Data->morvi_email.connected() ? QStringLiteral("connected") : QStringLiteral("gone")));
    return true;
}

std::function<void(const std::function<bool()>&)> still_act(TF_main* main, const QString& round);

// The commands while the server keeps still, one round each, in the order
// RV_SERVER_TEST_STILL_ROUND names them (separated by commas): 刷新, 查询
// (the server stopped while its dialog is up, before 确定), a program opened
// from the menu, or the window left idle with the mail check's timer
// running. A round the test did not come to ends the session.
TEST(DISABLED_ServerRestartChild, CommandOnAStillServer)
{
    run_order_session([](TF_main* main, TF_dbchild* f) {
        for (const QString& round : qEnvironmentVariable(still_round_env).split(u',')) {
            const auto act = still_act(main, round);
            if (!act) {
                say(QStringLiteral("no round ") + round);
                return;
            }
            if (!still_round(main, f, round, act))
                return;
        }
    });
}

// What the user does in a round of CommandOnAStillServer; empty for a name
// that is no round.
std::function<void(const std::function<bool()>&)> still_act(TF_main* main, const QString& round)
{
    Tmain_toolbar* tb = main->tb_main;
    std::function<void(const std::function<bool()>&)> act;
    if (round == QStringLiteral("refresh") || round == QStringLiteral("late")) {
        act = [tb](const std::function<bool()>& stopped) {
            if (stopped())
                click(tb->bt_refresh);
        };
    } else if (round == QStringLiteral("stop")) {
        // 刷新, and 取消 clicked as soon as the wait offers it.
        act = [main, tb](const std::function<bool()>& stopped) {
            QTimer poll;
            bool clicked = false;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (clicked || !main->sttb_m->bt_stop->isVisible())
                    return;
                clicked = true;
                say(QStringLiteral("stop clicked"));
                QTest::mouseClick(main->sttb_m->bt_stop, Qt::LeftButton);
            });
            if (!stopped())
                return;
            poll.start(20);
            click(tb->bt_refresh);
        };
    } else if (round == QStringLiteral("query")) {
        act = [tb](const std::function<bool()>& stopped) {
            QTimer poll;
            bool seen = false;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
                if (!d || seen)
                    return;
                seen = true;
                poll.stop();
                if (!stopped()) {
                    d->bt_closeClick();
                    return;
                }
                QTimer::singleShot(0, d, [d] {
                    QPointer<TF_params> dialog(d);
                    QTest::mouseClick(d->bt_OK, Qt::LeftButton);
                    // A query refused keeps its dialog for the user to
                    // change: closed as the user does.
                    if (dialog && dialog->isVisible()) {
                        say(QStringLiteral("query dialog stays"));
                        QTest::mouseClick(dialog->bt_close, Qt::LeftButton);
                    }
                });
            });
            poll.start(20);
            click(tb->bt_query);
        };
    } else if (round == QStringLiteral("open")) {
        act = [main](const std::function<bool()>& stopped) {
            if (stopped())
                open_program(main, "307");
        };
    } else if (round == QStringLiteral("idle")) {
        act = [main](const std::function<bool()>& stopped) {
            auto* nav = main->findChild<TF_navigate*>();
            if (!nav || !stopped())
                return;
            // Idle past the bound: the mail check runs at its timer's
            // rounds.
            nav->time_email.start(200);
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < (cfg_server_answer_wait + 4) * 1000)
                QTest::qWait(50);
            nav->time_email.stop();
        };
    }
    return act;
}

// The server stopped by the client itself the moment its step first shows
// (the bar shown at once): the read the step began is cut halfway, after
// whatever of it the server had answered.
class StopAtTheStep : public rv::LongStepView {
public:
    explicit StopAtTheStep(pid_t server) : m_server(server), m_under(rv::long_step_view())
    {
        m_delay = rv::LongStep::set_delay(0);
        rv::set_long_step_view(this);
    }
    ~StopAtTheStep() override
    {
        rv::set_long_step_view(m_under);
        rv::LongStep::set_delay(m_delay);
    }
    void show_step(const QString& what, qint64 done, qint64 total, bool can_stop) override
    {
        if (!m_stopped && ::kill(m_server, SIGSTOP) == 0)
            m_stopped = true;
        if (m_under)
            m_under->show_step(what, done, total, can_stop);
    }
    void end_step() override
    {
        if (m_under)
            m_under->end_step();
    }
    bool stopped() const { return m_stopped; }

private:
    pid_t m_server;
    rv::LongStepView* m_under;
    int m_delay = 0;
    bool m_stopped = false;
};

// A layout keeps a table on a page of its own: that page's tab clicked.
void show_table_page(QWidget* w)
{
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* pages = qobject_cast<QTabWidget*>(up))
            for (int i = 0; i < pages->count(); ++i)
                if (pages->widget(i)->isAncestorOf(w) && pages->currentIndex() != i) {
                    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                      pages->tabBar()->tabRect(i).center());
                    QTest::qWait(20);
                }
}

// What the page shows: each table's rows (or "closed"), the order on view,
// the row each grid highlights, and the toolbar's commands offered.
QString cut_page(TF_main* main, TF_dbchild* f)
{
    auto table = [&](const char* no) {
        Ttable_property_rec* t = f->get_table_property(QString::fromLatin1(no));
        rv::ClientDataset* ds = t ? t->dataset : nullptr;
        rv::GridView* view = view_of(f, no);
        // Rows, and the changes they hold that no save wrote.
        const QString rows = !ds || !ds->active()
                                 ? QStringLiteral("closed")
                                 : QStringLiteral("%1+%2").arg(ds->recordCount()).arg(ds->changeCount());
        const int shown = view ? view->model()->currentRow() : -2;
        return QStringLiteral("%1:%2@%3").arg(QString::fromLatin1(no), rows).arg(shown);
    };
    QStringList offered;
    Tmain_toolbar* tb = main->tb_main;
    for (QToolButton* b : {tb->bt_insert, tb->bt_edit, tb->bt_delete, tb->bt_save, tb->bt_cancel, tb->bt_query,
                           tb->bt_refresh, tb->bt_print})
        if (b->isEnabled())
            offered << b->objectName().mid(3);
    const QString order = f->dbc_m->active() && !f->dbc_m->isEmpty() ? field_text(f, "DOC_NO") : QStringLiteral("none");
    const QString line = [&] {
        rv::ClientDataset* lines = f->get_table_property(QStringLiteral("02"))->dataset;
        return lines->active() && !lines->isEmpty()
                   ? lines->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed() + u'/'
                         + lines->fieldByName(QStringLiteral("REC_ID"))->asString().trimmed()
                   : QStringLiteral("none");
    }();
    return QStringLiteral("%1 %2 order %3 line %4 offers %5")
        .arg(table("01"), table("02"), order, line, offered.join(u','));
}

// 刷新 on the checked SO260002, in each program RV_SERVER_TEST_CUT_PROGRAMS
// names, the server stopped by this client halfway through the read and let
// go on once the command ended; then the line clicked, its 修改 and, if it
// goes through, its quantity typed over and 保存. The same after a click on
// another order's row while the server keeps still.
TEST(DISABLED_ServerRestartChild, ReadsCutHalfway)
{
    const pid_t server = pid_t(qEnvironmentVariableIntValue(cut_server_env));
    ASSERT_GT(server, 0);
    run_client_session([server](TF_main* main) {
        Tmain_toolbar* tb = main->tb_main;
        for (const QString& program : qEnvironmentVariable(cut_programs_env).split(u',')) {
            TF_dbchild* f = open_program(main, program.toLatin1().constData());
            if (!f)
                break;
            rv::GridView* orders = view_of(f, "01");
            rv::GridView* lines = view_of(f, "02");
            show_table_page(orders->tableView());
            if (!click_record(f, "DOC_NO", QStringLiteral("SO260002")))
                break;
            // (A click on a line of 销售订单 ticks its mark, a change of the
            // page that a move to another order would keep.)
            say(program + QStringLiteral(" before ") + cut_page(main, f));
            bool stopped = false;
            {
                StopAtTheStep cut(server);
                click(tb->bt_refresh);
                stopped = cut.stopped();
            }
            ::kill(server, SIGCONT);
            say(program + QStringLiteral(" stopped ") + (stopped ? QStringLiteral("yes") : QStringLiteral("no")));
            say(program + QStringLiteral(" after ") + cut_page(main, f));
            // The line left on view (if any), as the user goes on with it.
            auto edit_the_line = [&](const QString& round) {
                rv::ClientDataset* line_rows = f->get_table_property(QStringLiteral("02"))->dataset;
                if (line_rows->active() && !line_rows->isEmpty()) {
                    show_table_page(lines->tableView());
                    click_row(lines, 0);
                }
                say(round + QStringLiteral(" editing"));
                if (tb->bt_edit->isEnabled())
                    click(tb->bt_edit);
                if (f->edit_state == es_modify) {
                    retype_cell(f, 0, "QTY", QStringLiteral("11"));
                    click(tb->bt_save);
                }
                if (f->edit_state != es_browse)
                    click(tb->bt_cancel);
                say(round + QStringLiteral(" done"));
            };
            edit_the_line(program);
            // Another order's row clicked while the server keeps still: the
            // read of its lines is cut.
            const QString clicked = program + QStringLiteral(" click");
            click(tb->bt_refresh);
            show_table_page(orders->tableView());
            if (!click_record(f, "DOC_NO", QStringLiteral("SO260002")))
                break;
            say(clicked + QStringLiteral(" before ") + cut_page(main, f));
            const int other = orders->model()->currentRow() == 0 ? 1 : 0;
            ::kill(server, SIGSTOP);
            click_row(orders, other);
            ::kill(server, SIGCONT);
            say(clicked + QStringLiteral(" after ") + cut_page(main, f));
            edit_the_line(clicked);
        }
        QApplication::exit(0);
    });
}

// The program's start while the server keeps still: the window goes on
// while it waits, and the start ends within the bound.
TEST(DISABLED_ServerRestartChild, StartsOnAStillServer)
{
    const QString folder = qEnvironmentVariable(client_env);
    ASSERT_FALSE(folder.isEmpty());
    demochild::install_program_layers();
    demochild::say_boxes();
    set_message_loop_hook([](QWidget* w) -> int {
        say(QStringLiteral("window ") + QString::fromLatin1(w ? w->metaObject()->className() : "none"));
        return 0;
    });
    demochild::log_in_when_asked(QStringLiteral("demo"), QStringLiteral("demo123"));
    WindowWatch watch;
    QElapsedTimer took;
    took.start();
    const int code = demochild::run_program(folder);
    say(QStringLiteral("start took %1 %2").arg(took.elapsed()).arg(watch.said()));
    say(QStringLiteral("ended %1").arg(code));
}

// What the login dialog showed while 登陆 waited on a server keeping still:
// the longest time its event loop did not turn (a timer looks every 20 ms),
// and whether it showed the wait (a moving bar beside what it waits for).
class LoginWatch {
public:
    explicit LoginWatch(TF_login* login)
    {
        m_since.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, login] {
            m_longest = std::max(m_longest, m_since.restart());
            m_shown = m_shown || wait_shown(login);
        });
        m_timer.start();
    }
    QString said() const
    {
        return QStringLiteral("longest %1 shown %2").arg(std::max(m_longest, m_since.elapsed())).arg(m_shown ? 1 : 0);
    }

    static bool wait_shown(TF_login* login)
    {
        bool said = false, moving = false;
        for (QLabel* l : login->findChildren<QLabel*>())
            said = said || (l->isVisible() && l->text().startsWith(QStringLiteral("等待数据库服务器应答")));
        for (QProgressBar* b : login->findChildren<QProgressBar*>())
            moving = moving || (b->isVisible() && b->maximum() == 0);
        return said && moving;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    bool m_shown = false;
};

// The user and the password typed into the login dialog as a user types
// them: a click into the field, what it held selected, the keys.
void type_login(TF_login* login, const QString& user, const QString& password)
{
    QLineEdit* edit = login->cmb_user_no->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, user);
    QTest::mouseClick(login->edt_password, Qt::LeftButton);
    QTest::keyClick(login->edt_password, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(login->edt_password, password);
}

// 登陆 clicked twice while the server keeps still: once 取消 clicked as
// soon as the dialog shows the wait ("stop"), once left to the bound ("login");
// between them, once the server goes on, the user and password typed again.
// Then, the server answering, 登陆 once more.
void login_through_stalls(TF_login* login)
{
    QPointer<TF_login> alive(login);
    type_login(login, QStringLiteral("demo"), QStringLiteral("demo123"));
    for (const QString& round : {QStringLiteral("stop"), QStringLiteral("login")}) {
        if (round != QStringLiteral("stop"))
            type_login(login, QStringLiteral("demo"), QStringLiteral("demo123"));
        say(round + QStringLiteral(" ready"));
        mark(QStringLiteral("ready.") + round);
        if (!wait_for(QStringLiteral("stopped.") + round) || !alive) {
            if (alive)
                alive->reject();
            return;
        }
        std::optional<LoginWatch> watch(std::in_place, login);
        QTimer stop;
        bool clicked = false;
        if (round == QStringLiteral("stop")) {
            QObject::connect(&stop, &QTimer::timeout, [&] {
                if (clicked || !alive || !LoginWatch::wait_shown(alive))
                    return;
                clicked = true;
                say(QStringLiteral("stop clicked"));
                QTest::mouseClick(alive->bt_cancel, Qt::LeftButton);
            });
            stop.start(20);
        }
        QElapsedTimer took;
        took.start();
        say(QStringLiteral("running ") + round);
        QTest::mouseClick(login->bt_login, Qt::LeftButton);
        say(QStringLiteral("%1 took %2 %3").arg(round).arg(took.elapsed()).arg(watch->said()));
        watch.reset();
        mark(QStringLiteral("done.") + round);
        if (!alive || !alive->isVisible()) {
            say(QStringLiteral("login dialog gone"));
            return;
        }
        if (!wait_for(QStringLiteral("continued.") + round)) {
            alive->reject();
            return;
        }
    }
    say(QStringLiteral("logging in"));
    QTest::mouseClick(login->bt_login, Qt::LeftButton);
    if (alive && alive->isVisible()) {
        say(QStringLiteral("login dialog stays"));
        alive->reject();
    }
}

// The login dialog of RV_ERP's start-up met by stalls of its server (see
// login_through_stalls).
TEST(DISABLED_ServerRestartChild, LogsInAfterAStall)
{
    const QString folder = qEnvironmentVariable(client_env);
    ASSERT_FALSE(folder.isEmpty());
    demochild::install_program_layers();
    demochild::say_boxes();
    set_message_loop_hook([](QWidget* w) -> int {
        say(QStringLiteral("window ") + QString::fromLatin1(w ? w->metaObject()->className() : "none"));
        return 0;
    });
    QTimer poll;
    bool begun = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TF_login* login = testsupport::login_shown();
        if (begun || !demochild::login_ready(login))
            return;
        begun = true;
        poll.stop();
        QTimer::singleShot(0, login, [login] { login_through_stalls(login); });
    });
    poll.start(20);
    const int code = demochild::run_program(folder);
    say(QStringLiteral("ended %1").arg(code));
}

// The updater's start in the client's folder: every box said; a question
// (whether to try again) answered 是 once the test marked "continued"; the
// main program's start said, not made; whether a window showed the wait
// for the server.
TEST(DISABLED_ServerRestartChild, UpdaterStarts)
{
    const QString folder = qEnvironmentVariable(client_env);
    ASSERT_FALSE(folder.isEmpty());
    rv::set_process_hook([](const QString& program, const QStringList& arguments) {
        say(QStringLiteral("started %1 %2").arg(QFileInfo(program).fileName(), arguments.join(u' ')));
        return true;
    });
    rv::msg::set_hook([](const rv::msg::Call& c) {
        say(QStringLiteral("box %1").arg(c.text));
        if (c.kind != rv::msg::Kind::Question)
            return rv::msg::Result::Ok;
        mark(QStringLiteral("asked"));
        return wait_for(QStringLiteral("continued")) ? rv::msg::Result::Yes : rv::msg::Result::No;
    });
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            bool said = false, moving = false;
            for (QLabel* l : w->findChildren<QLabel*>())
                said = said || (l->isVisible() && l->text().startsWith(QStringLiteral("等待数据库服务器应答")));
            for (QProgressBar* b : w->findChildren<QProgressBar*>())
                moving = moving || (b->isVisible() && b->maximum() == 0);
            shown = shown || (said && moving);
        }
    });
    poll.start(20);
    const int code = rv::updater::updater_main(QDir(folder).filePath(QStringLiteral("rv_urp")));
    poll.stop();
    rv::set_process_hook({});
    rv::msg::set_hook({});
    say(QStringLiteral("wait shown %1").arg(shown ? 1 : 0));
    say(QStringLiteral("updater ended %1").arg(code));
}

// The threads of this process of the name (as the kernel keeps it), with
// the voluntary switches of the last one found.
int threads_named(const char* name, long* switches = nullptr)
{
    int n = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        char comm[64] = {};
        if (FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (!std::fgets(comm, sizeof comm, f))
                comm[0] = 0;
            std::fclose(f);
        }
        if (std::string(comm) != std::string(name) + "\n")
            continue;
        ++n;
        if (FILE* f = switches ? std::fopen((dir + "/status").c_str(), "r") : nullptr) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "voluntary_ctxt_switches: %ld", switches) == 1)
                    break;
            std::fclose(f);
        }
    }
    ::closedir(tasks);
    return n;
}

// Run after everything that was made after its registration is gone, the
// database watch among it.
void say_ask_threads_at_exit()
{
    std::printf("ask threads at exit %d\n", threads_named("rv-db-ask"));
    std::fflush(stdout);
}

// The database watch of a process: with no call to watch, its thread
// sleeps (its voluntary switches stand still once it has settled); and a
// question it put to a server keeping still is still out when the program
// ends (a call waits on that server in another thread): what is left
// running once the watch is gone is said at the very end.
TEST(DISABLED_ServerRestartChild, TheWatchAtRestAndAtTheEnd)
{
    std::atexit(say_ask_threads_at_exit);
    rv::db::set_server_answer_wait(20);
    // Made before the watch, never destroyed: a call still waits in it.
    auto* c = new rv::db::Connection;
    c->setDatabase(qEnvironmentVariable(resolver_server_env) + QStringLiteral("rv_sys"));
    c->setUser(QStringLiteral("SYSDBA"));
    c->setPassword(qEnvironmentVariable(resolver_password_env));
    c->open();
    c->scalar(QStringLiteral("select count(*) from rdb$database"));
    long before = -1;
    threads_named("rv-db-watch", &before);
    QElapsedTimer settling;
    settling.start();
    long now = before;
    bool settled = false;
    while (!settled && settling.elapsed() < 20000) {
        QThread::msleep(1000);
        long later = -1;
        threads_named("rv-db-watch", &later);
        settled = later == now;
        now = later;
    }
    say(settled ? QStringLiteral("watch at rest") : QStringLiteral("watch never at rest"));
    QThread::msleep(2000);
    long after = -1;
    threads_named("rv-db-watch", &after);
    say(QStringLiteral("watch woke %1").arg(after - now));

    mark(QStringLiteral("ready"));
    if (!wait_for(QStringLiteral("stopped")))
        return;
    std::thread([c] {
        try {
            c->scalar(QStringLiteral("select count(*) from rdb$database"));
        } catch (const std::exception&) {
        }
    }).detach();
    QElapsedTimer asked;
    asked.start();
    while (threads_named("rv-db-ask") == 0 && asked.elapsed() < 8000)
        QThread::msleep(20);
    say(QStringLiteral("ask threads before the end %1").arg(threads_named("rv-db-ask")));
}

// Logged in with 销售订单 open; once the test has stopped the server, 关于 →
// 退出 with "退出系统" chosen in its dialog and 确定, as a user leaves.
TEST(DISABLED_ServerRestartChild, LogsOutOnAStillServer)
{
    run_order_session([](TF_main* main, TF_dbchild*) {
        mark(QStringLiteral("ready.logout"));
        if (!wait_for(QStringLiteral("stopped.logout")))
            return;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* exit = qobject_cast<TF_exit*>(QApplication::activeModalWidget());
            if (!exit || !exit->isVisible() || exit->property("rv_answered").toBool())
                return;
            exit->setProperty("rv_answered", true);
            QStyleOptionButton option;
            option.initFrom(exit->RadioButton1);
            const QRect box =
                exit->RadioButton1->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, exit->RadioButton1);
            QTest::mouseClick(exit->RadioButton1, Qt::LeftButton, Qt::NoModifier, box.center());
            QTest::mouseClick(exit->bt_ok, Qt::LeftButton);
        });
        answer.start(20);
        QElapsedTimer took;
        took.start();
        say(QStringLiteral("logging out"));
        main->mi_exit->trigger();
        say(QStringLiteral("logout took %1").arg(took.elapsed()));
    });
}

// The engine's own words for a connection that broke or could not be made,
// which no box may show.
bool engine_words(const QString& text)
{
    static const QRegularExpression words(
        QStringLiteral("connection shutdown|Error (writing|reading) data|network request|Connection lost|"
                       "Failed to establish|connection|shutdown"),
        QRegularExpression::CaseInsensitiveOption);
    return text.contains(words);
}

QString said_after(const QStringList& lines, const QString& word);

// One server for the suite: laying the demo out takes the longest. Each test
// finds it running (a test that stopped it for good starts it again).
class ServerRestart : public HeldServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_GT(port, 0);
        if (!server_pid()) {
            ASSERT_TRUE(start_again());
        }
        QDir(meeting()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(meeting()));
        for (int n : {1, 2})
            QFile::remove(client(n) + QStringLiteral("/temp/limbo.log"));
        connect_checks();
        ASSERT_NO_FATAL_FAILURE(end_what_earlier_tests_left_in_limbo());
        orders_before = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();
        numbers_before.clear();
        rv::db::Statement st(erp.get());
        st.setSql(QStringLiteral("select trim(DOC_NO) from DEMO_ORDER_M"));
        st.execute();
        while (st.fetch()) {
            const QString no = st.stringValue(0);
            const QString prefix = no.left(no.size() - 3);
            numbers_before[prefix] = std::max(numbers_before.value(prefix, 0), no.right(3).toLongLong());
        }
    }

    static qint64 server_pid()
    {
        QFile f(folder + QStringLiteral("/server/server.pid"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const qint64 pid = QString::fromLatin1(f.readAll()).trimmed().toLongLong();
        return pid > 0 && ::kill(pid_t(pid), 0) == 0 ? pid : 0;
    }

    // The server started again on its port, as a user does with the script.
    static bool start_again()
    {
        QString output;
        const bool ok = run_server_script({QStringLiteral("start"), folder, QString::number(port)}, output);
        if (!ok)
            ADD_FAILURE() << "the server did not start again: " << output.toStdString();
        return ok;
    }

    static QString meeting() { return dir->filePath(QStringLiteral("meeting")); }

    // A client of the given role, meeting the test in the meeting folder.
    static void start_client(QProcess& p, int n, const QString& test)
    {
        HeldServerSuite::start_client(p, n, test,
                                      {{QString::fromLatin1(restart_role_env), QString::number(n)},
                                       {QString::fromLatin1(restart_meeting_env), meeting()}});
    }

    // The server killed, as a crash of its machine ends it; the test's own
    // connections go with it.
    void kill_server()
    {
        erp.reset();
        sys.reset();
        log.reset();
        const qint64 pid = server_pid();
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), SIGKILL);
        // Its end takes the system a moment, longer on a crowded machine;
        // the next start refuses while it is seen running.
        QElapsedTimer waited;
        waited.start();
        while (server_pid() == pid && waited.elapsed() < 60000)
            QThread::msleep(20);
        ASSERT_NE(server_pid(), pid) << "the killed server did not end within 60 s";
    }

    // What a client did instead of coming to a point the test waits for: it
    // marked one of the steps it marks only once past that point (its save
    // refused or ended). Empty while it may still come there.
    static std::function<QString()> went_past(const QStringList& later)
    {
        return [later] {
            for (const QString& step : later)
                if (QFileInfo::exists(QDir(meeting()).filePath(step)))
                    return QStringLiteral("the client went on to step ") + step;
            return QString();
        };
    }

    // Waits until the step file shows; ends at once when the client ended
    // or marked one of the `later` steps instead.
    bool wait_for_step(const QString& step, QProcess& p, const QStringList& later = {})
    {
        QElapsedTimer waited;
        waited.start();
        const auto past = went_past(later);
        QString wrong;
        while (waited.elapsed() < 90000) {
            if (QFileInfo::exists(QDir(meeting()).filePath(step)))
                return true;
            if (p.state() != QProcess::Running || !(wrong = past()).isEmpty())
                break;
            QThread::msleep(20);
        }
        ADD_FAILURE() << "no step " << step.toStdString() << " ("
                      << (!wrong.isEmpty() ? wrong.toStdString()
                          : p.state() != QProcess::Running ? std::string("the client ended")
                                                             : std::string("timed out after 90 s"))
                      << "): " << p.readAllStandardOutput().toStdString();
        return false;
    }

    // A step of the test, for the clients to see.
    static void mark_step(const QString& step)
    {
        QFile f(QDir(meeting()).filePath(step));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    void say_restarted() { mark_step(QStringLiteral("restarted")); }

    qint64 spid_of(const QString& user_no)
    {
        return sys->scalar(QStringLiteral("select spid from p_users where sys_id = 5 and user_no = '%1'").arg(user_no))
            .toLongLong();
    }

    // One round of client 1's save cut off with every part prepared: once
    // the child is ready, its note is held, the server killed as soon as the
    // save wrote it, and started again once the child was refused.
    void cut_off_save(QProcess& saver, const QString& round)
    {
        ASSERT_TRUE(wait_for_step(QStringLiteral("ready.") + round, saver));
        HeldNote note(parts_note_of(1, saver.processId()));
        ASSERT_EQ(note.failure(), QString());
        mark_step(QStringLiteral("held.") + round);
        // A save refused before it came to the note ends the wait at once.
        ASSERT_TRUE(note.wait_for_the_save(saver, 120000, went_past({QStringLiteral("refused.") + round})))
            << note.failure().toStdString()
            << " waiting for the save to write the note of its prepared parts: "
            << saver.readAllStandardOutput().toStdString();
        ASSERT_NO_FATAL_FAILURE(kill_server());
        ASSERT_TRUE(note.release()) << "the save went on before the server was killed: it was held longer than the "
                                    << note.break_seconds() << " s the kernel keeps a lease";
        ASSERT_TRUE(wait_for_step(QStringLiteral("refused.") + round, saver));
        ASSERT_TRUE(start_again());
    }

    // Client n waits for the server's answer at most bound_s seconds (its
    // sys.ini's server_answer_wait) until what this returns goes.
    [[nodiscard]] static auto bound_client(int n, int bound_s)
    {
        const QString ini = client(n) + QStringLiteral("/ini/sys.ini");
        EXPECT_TRUE(
            rv::IniFile(ini).writeInteger(QStringLiteral("SYS"), QStringLiteral("server_answer_wait"), bound_s));
        return qScopeGuard(
            [ini] { rv::IniFile(ini).deleteKey(QStringLiteral("SYS"), QStringLiteral("server_answer_wait")); });
    }

    [[nodiscard]] static auto bound_client_1(int bound_s) { return bound_client(1, bound_s); }

    // The updater asked once, whether to try again because the server does
    // not answer (never that the settings are wrong), and started the main
    // program.
    static void expect_asked_once_and_started(const QStringList& out)
    {
        const std::string all = text(out);
        ASSERT_TRUE(out.contains(QStringLiteral("asked"))) << all;
        const QStringList told = boxes(out);
        ASSERT_EQ(told.size(), 1) << all;
        EXPECT_EQ(told[0].toStdString(), rv::updater::server_silent_question().replace(u'\n', u' ').toStdString())
            << all;
        EXPECT_TRUE(told[0].contains(QStringLiteral("数据库服务器没有应答"))) << all;
        EXPECT_FALSE(told[0].contains(QStringLiteral("连接设置"))) << all;
        EXPECT_TRUE(out.contains(QStringLiteral("started RV_ERP succ"))) << all;
        EXPECT_TRUE(out.contains(QStringLiteral("updater ended 0"))) << all;
    }

    // A child still running when the test leaves is killed and waited for.
    [[nodiscard]] static auto killed_at_end(QProcess& p)
    {
        return qScopeGuard([&p] {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(10000);
            }
        });
    }

    // Client 2's updater started while the server keeps still (SIGSTOP),
    // its bound bound_s. Once it asks whether to try again the user says
    // 是; the server goes on before that answer (late_ms < 0) or late_ms
    // after it. The updater's lines, "asked" first when it asked in time.
    QStringList updater_on_a_still_server(int bound_s, qint64 late_ms)
    {
        const qint64 slack_ms = 30000;
        const auto unset = bound_client(2, bound_s);
        const qint64 pid = server_pid();
        if (pid <= 0) {
            ADD_FAILURE() << "no server";
            return {};
        }
        if (::kill(pid_t(pid), SIGSTOP) != 0) {
            ADD_FAILURE() << "the server could not be stopped";
            return {};
        }
        auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        QProcess updater;
        start_client(updater, 2, QStringLiteral("DISABLED_ServerRestartChild.UpdaterStarts"));
        const auto end_child = killed_at_end(updater);
        QElapsedTimer stalled;
        stalled.start();
        bool asked = false;
        while (!(asked = QFileInfo::exists(QDir(meeting()).filePath(QStringLiteral("asked"))))
               && stalled.elapsed() < bound_s * 1000LL + slack_ms && updater.state() == QProcess::Running)
            updater.waitForReadyRead(20);
        if (asked && late_ms >= 0) {
            // 是 while the server still keeps still.
            mark_step(QStringLiteral("continued"));
            QElapsedTimer slow;
            slow.start();
            while (slow.elapsed() < late_ms && updater.state() == QProcess::Running)
                updater.waitForReadyRead(20);
        }
        ::kill(pid_t(pid), SIGCONT);
        go_on.dismiss();
        mark_step(QStringLiteral("continued"));
        QStringList out = output_of(updater, 180000);
        if (asked)
            out.prepend(QStringLiteral("asked"));
        else
            ADD_FAILURE() << "the updater asked nothing within " << stalled.elapsed() / 1000 << " s";
        return out;
    }

    // Client 1's new order, as it said the page showed it at its last 保存
    // ("stored new", 保存 no longer offered), read back: stored once, the
    // only order added, nothing left in limbo.
    void expect_new_order_stored_once(const QStringList& out)
    {
        const std::string all = text(out);
        const QString stored = said_after(out, QStringLiteral("stored new")).section(u' ', 1, 1);
        EXPECT_TRUE(stored.startsWith(QStringLiteral("SO"))) << all;
        EXPECT_FALSE(said_after(out, QStringLiteral("stored new")).endsWith(QStringLiteral(" unsaved"))) << all;
        connect_checks();
        expect_no_limbo();
        EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before + 1)
            << all;
        EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(stored))
                      .toLongLong(),
                  1)
            << all;
    }

    // From now on each attach to the three databases is noted in their
    // RV_TEST_ATTACHED, with the attaching process and the server's clock,
    // until what this returns goes.
    [[nodiscard]] auto note_attaches()
    {
        for (rv::db::Connection* c : {erp.get(), sys.get(), log.get()}) {
            if (c->scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = "
                                         "'RV_TEST_ATTACHED'"))
                    .toLongLong()
                == 0) {
                c->execute(QStringLiteral("create table RV_TEST_ATTACHED (PID integer, ATTACHED_AT timestamp)"));
                c->execute(QStringLiteral("grant insert on RV_TEST_ATTACHED to public"));
                // An attach is never refused for it.
                c->execute(QStringLiteral(
                    "create trigger RV_TEST_ATTACHED_NOTE inactive on connect as "
                    "begin "
                    "  insert into RV_TEST_ATTACHED values (rdb$get_context('SYSTEM', 'CLIENT_PID'), current_timestamp); "
                    "  when any do begin end "
                    "end"));
            }
            c->execute(QStringLiteral("alter trigger RV_TEST_ATTACHED_NOTE active"));
        }
        return qScopeGuard([] {
            for (const char* alias : {"001", "rv_sys", "rv_log"})
                open(QString::fromLatin1(alias))->execute(QStringLiteral("alter trigger RV_TEST_ATTACHED_NOTE inactive"));
        });
    }

    // The attaches of the process to the three databases noted at or after
    // the moment, as the server's clock gives it ("yyyy-mm-dd hh:mm:ss.zzzz").
    qint64 attaches_since(qint64 pid, const QString& moment)
    {
        qint64 n = 0;
        for (rv::db::Connection* c : {erp.get(), sys.get(), log.get()})
            n += c->scalar(QStringLiteral("select count(*) from RV_TEST_ATTACHED where PID = %1 and ATTACHED_AT >= cast('%2' "
                                          "as timestamp)")
                               .arg(pid)
                               .arg(moment))
                     .toLongLong();
        return n;
    }

    // The saves' "add" rows in the log.
    qint64 logged_adds()
    {
        return log->scalar(QStringLiteral("select count(*) from P_SYS_LOGM where OPR_TYPE = 'add'")).toLongLong();
    }

    qint64 orders_before = 0;
    // The last order number before the test, by what comes before its
    // running part.
    QHash<QString, qint64> numbers_before;
};

// The words after "<word> " of the first line that starts so.
QString said_after(const QStringList& lines, const QString& word)
{
    for (const QString& l : lines)
        if (l.startsWith(word + u' '))
            return l.mid(word.size() + 1);
    return QString();
}

// The number after the word (its last one) in the line that begins with the
// text.
qint64 number_after(const QStringList& out, const QString& line_start, const QString& word)
{
    for (const QString& line : out)
        if (line.startsWith(line_start)) {
            const QStringList words = line.split(u' ');
            const qsizetype at = words.lastIndexOf(word);
            return at >= 0 ? words.value(at + 1).toLongLong() : -1;
        }
    return -1;
}

// The driver itself: a statement prepared on the old attachment, and a
// cursor open in it, meet the restart. The first call through it fails with
// the Chinese text (never the engine's words) and marks the connection lost;
// open() then attaches anew and the same statement runs again, prepared on
// the new attachment.
TEST_F(ServerRestart, StatementsOfALostAttachmentAreRefusedThenPreparedAgainOnTheNewOne)
{
    auto c = open(QStringLiteral("001"));
    rv::db::Statement count(c.get());
    count.setSql(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO <> :no"));
    count.params().setValue(QStringLiteral("no"), QStringLiteral("-"));
    count.execute();
    ASSERT_TRUE(count.fetch());
    const qint64 orders = count.int64Value(0);
    count.close();
    rv::db::Statement rows(c.get());
    rows.setSql(QStringLiteral("select DOC_NO from DEMO_ORDER_M"));
    rows.execute();
    ASSERT_TRUE(rows.fetch());
    EXPECT_TRUE(c->alive());

    ASSERT_NO_FATAL_FAILURE(kill_server());

    EXPECT_TRUE(c->connected());
    try {
        count.execute();
        ADD_FAILURE() << "a statement ran on the old attachment";
    } catch (const rv::db::DbError& e) {
        EXPECT_TRUE(e.connectionLost());
        EXPECT_EQ(e.message(), rv::db::connection_lost_text());
    }
    EXPECT_TRUE(c->lost());
    EXPECT_FALSE(c->connected());
    EXPECT_FALSE(c->alive());
    // Every further call fails the same way, without touching a dead handle.
    // A cursor of a dead attachment that went on giving rows is a fault:
    // bounded, so that the test fails instead of reading for ever.
    for (int i = 0; i < 2; ++i) {
        try {
            int fetched = 0;
            while (fetched <= orders && rows.fetch())
                ++fetched;
            EXPECT_LE(fetched, orders) << "rows read from a lost attachment";
            rows.execute();
            ADD_FAILURE() << "a cursor read on the old attachment";
        } catch (const rv::db::DbError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
            EXPECT_FALSE(engine_words(e.message())) << e.message().toStdString();
        }
    }
    EXPECT_THROW(c->startTransaction(), rv::db::DbError);
    EXPECT_FALSE(c->inTransaction());
    // While the server is away an attach fails and the connection stays
    // lost, so that the next try attaches again.
    EXPECT_THROW(c->open(), rv::db::DbError);
    EXPECT_TRUE(c->lost());

    ASSERT_TRUE(start_again());
    c->open();
    EXPECT_TRUE(c->connected());
    EXPECT_FALSE(c->lost());
    EXPECT_TRUE(c->alive());
    count.execute();
    ASSERT_TRUE(count.fetch());
    EXPECT_EQ(count.int64Value(0), orders);
    count.close();
    rows.execute();
    EXPECT_TRUE(rows.fetch());
    rows.close();
    c->startTransaction();
    EXPECT_EQ(c->execute(QStringLiteral("update DEMO_ORDER_M set DOC_NO = DOC_NO where 1 = 0")), 0);
    c->commit();
}

TEST_F(ServerRestart, BothClientsGoOnAfterTheServerRestartsAndTheUnsavedOrderIsSavedOnce)
{
    QProcess clients[2];
    start_client(clients[0], 1, QStringLiteral("DISABLED_ServerRestartChild.Session"));
    start_client(clients[1], 2, QStringLiteral("DISABLED_ServerRestartChild.Session"));
    ASSERT_TRUE(wait_for_step(QStringLiteral("edited.1"), clients[0]));
    ASSERT_TRUE(wait_for_step(QStringLiteral("edited.2"), clients[1]));

    // The server goes away under both and comes back on the same port.
    erp.reset();
    sys.reset();
    log.reset();
    QString output;
    EXPECT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    EXPECT_EQ(server_pid(), 0);
    ASSERT_TRUE(start_again());
    say_restarted();

    const QStringList one = output_of(clients[0], 120000);
    const QStringList two = output_of(clients[1], 120000);
    const std::string all = "client1:\n" + text(one) + "\nclient2:\n" + text(two);
    ASSERT_TRUE(one.contains(QStringLiteral("main window")) && two.contains(QStringLiteral("main window"))) << all;
    EXPECT_TRUE(one.contains(QStringLiteral("ended 0")) && two.contains(QStringLiteral("ended 0"))) << all;

    // Client 1's order saved at its first 保存 after the restart; each
    // client is told once, at its first command, what happened.
    const QString doc_no = said_after(one, QStringLiteral("order"));
    EXPECT_TRUE(doc_no.startsWith(QStringLiteral("SO")) && !doc_no.contains(u' ')) << all;
    const QStringList told{QStringLiteral("与数据库服务器的连接已断开,现已重新连接。")};
    EXPECT_EQ(boxes(one), told) << all;
    // Client 2 goes on: 刷新, and an order of its own saved.
    EXPECT_FALSE(said_after(two, QStringLiteral("orders")).isEmpty()) << all;
    const QString own = said_after(two, QStringLiteral("own order"));
    EXPECT_TRUE(own.startsWith(QStringLiteral("SO")) && !own.contains(u' ') && own != doc_no) << all;
    EXPECT_EQ(boxes(two), told) << all;

    // Each session as a new login sets it: a new connection id, kept by the
    // program and in the user's row, and the user in the session context.
    connect_checks();
    const struct {
        const QStringList& lines;
        const char* user;
    } sessions[] = {{one, "admin"}, {two, "demo"}};
    for (const auto& s : sessions) {
        const QStringList seen = s.lines.filter(QRegularExpression(QStringLiteral("^session ")));
        ASSERT_EQ(seen.size(), 2) << all;
        const QStringList before = seen[0].split(u' ');
        const QStringList after = seen[1].split(u' ');
        ASSERT_EQ(after.size(), 4) << all;
        EXPECT_NE(after[1], before[1]) << all;
        EXPECT_EQ(after[1], after[2]) << all;
        EXPECT_EQ(after[3], QString::fromLatin1(s.user)) << all;
        EXPECT_EQ(QString::number(spid_of(QString::fromLatin1(s.user))), after[1]) << all;
    }

    // Stored once each, nothing left in limbo.
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before + 2);
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(doc_no))
                  .toLongLong(),
              1);
    expect_no_limbo();
}

TEST_F(ServerRestart, SaveCaughtByAKilledServerKeepsThePageAndIsStoredOnceAfterTheRestart)
{
    const qint64 logged_adds_before = logged_adds();
    auto hold = hold_the_log_prepare();

    QProcess saver;
    start_client(saver, 1, QStringLiteral("DISABLED_ServerRestartChild.SaveCaughtByTheKill"));
    // The business and system parts prepared, the log part held in its
    // prepare: the server is killed.
    ASSERT_TRUE(wait_for_the_hold(saver, went_past({QStringLiteral("refused.1")})));
    ASSERT_NO_FATAL_FAILURE(kill_server());
    // The hold died with the server.
    hold.reset();
    ASSERT_TRUE(wait_for_step(QStringLiteral("refused.1"), saver));
    ASSERT_TRUE(start_again());
    say_restarted();

    const QStringList out = output_of(saver, 120000);
    const std::string all = text(out);
    ASSERT_TRUE(out.contains(QStringLiteral("main window"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    // Refused in Chinese, the page still modifying with its edits.
    const qsizetype again = out.indexOf(QStringLiteral("saving again"));
    ASSERT_GT(again, 0) << all;
    const QStringList refused = boxes(out.mid(0, again));
    ASSERT_EQ(refused.size(), 2) << all;
    for (const QString& b : refused)
        EXPECT_TRUE(b.startsWith(QStringLiteral("与数据库服务器的连接已断开"))) << all;
    for (const QString& b : boxes(out))
        EXPECT_FALSE(engine_words(b)) << all;
    // The number drawn for the lost commit is given back: the next save
    // draws its own, so the counter never falls behind the stored orders.
    EXPECT_EQ(said_after(out, QStringLiteral("refused")), QStringLiteral("自动生成 unsaved")) << all;
    EXPECT_EQ(said_after(out, QStringLiteral("refused again")), QStringLiteral("自动生成 unsaved")) << all;
    // The edit panel shows what the row holds, not the number given back
    // (which another client may store meanwhile).
    EXPECT_EQ(said_after(out, QStringLiteral("refused panel")).toStdString(), "自动生成") << all;
    EXPECT_EQ(said_after(out, QStringLiteral("refused again panel")).toStdString(), "自动生成") << all;
    EXPECT_EQ(said_after(out, QStringLiteral("customer")), QStringLiteral("C001")) << all;
    // The second 保存 stores it, without a box.
    const QString doc_no = said_after(out, QStringLiteral("order"));
    ASSERT_TRUE(doc_no.startsWith(QStringLiteral("SO")) && !doc_no.contains(u' ')) << all;
    EXPECT_TRUE(boxes(out.mid(again)).isEmpty()) << all;
    // The attach after the restart rolled the caught save's prepared parts
    // back (its log part was never prepared).
    const QStringList decided = limbo_log(1);
    EXPECT_FALSE(decided.isEmpty()) << all;
    for (const QString& line : decided)
        EXPECT_TRUE(line.contains(QStringLiteral("已回滚"))) << line.toStdString();

    // Once: one order, one number drawn, one log row, nothing in limbo.
    connect_checks();
    expect_no_limbo();
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before + 1);
    EXPECT_EQ(erp->scalar(QStringLiteral("select max(LAST_NO) from INVOICE_COUNTER where '%1' starting with trim(BILL_TYPE) || PERIOD").arg(doc_no)).toLongLong(),
              doc_no.right(3).toLongLong());
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(doc_no))
                  .toLongLong(),
              1);
    EXPECT_EQ(logged_adds(), logged_adds_before + 1);
    // Its number drawn once: the one after the last number before the test
    // (the first of its period when there was none).
    const QString prefix = doc_no.left(doc_no.size() - 3);
    const qint64 last_before = numbers_before.value(prefix, 0);
    EXPECT_EQ(doc_no.right(3).toLongLong(), last_before + 1) << all;
}

// A save cut off by the server's loss after every part was prepared is
// found stored at the next 保存, once the server is back: the user is told,
// and the page, read again, stays on the order just stored with its lines
// and its current line, not on the first order of the list. The same for a
// new order (its number drawn by the save that was cut off) and for a line
// changed in an order further down the list.
TEST_F(ServerRestart, ASaveFoundStoredAfterTheRestartLeavesItsOrderOnThePage)
{
    // Orders before the others in the list (which is sorted by number), so
    // that the first order is another one.
    const QStringList orders = {QStringLiteral("SO00Z901"), QStringLiteral("SO00Z902")};
    for (const QString& no : orders) {
        erp->execute(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, "
                                    "PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, CHECKED) values ('SO01', "
                                    "'%1', current_date, 'C001', 'RMB', 1, '2', '', 'DEMO', '系统管理员', "
                                    "current_timestamp, 0, 'N')")
                         .arg(no));
        for (const char* line : {"'0001', 'P001', 1, 320, 320, 13, 36.81, 283.19",
                                 "'0002', 'P002', 2, 860, 1720, 13, 197.88, 1522.12"})
            erp->execute(QStringLiteral("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, "
                                        "TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG) values ('%1', "
                                        "%2, 'DEMO', '系统管理员', current_timestamp, 0)")
                             .arg(no, QString::fromLatin1(line)));
    }
    auto numbers = [this] {
        QStringList out;
        rv::db::Statement st(erp.get());
        st.setSql(QStringLiteral("select trim(DOC_NO) from DEMO_ORDER_M"));
        st.execute();
        while (st.fetch())
            out << st.stringValue(0);
        return out;
    };
    const QStringList numbers_then = numbers();

    QProcess saver;
    HeldServerSuite::start_client(saver, 1, QStringLiteral("DISABLED_ServerRestartChild.SavesStoredBeforeTheKill"),
                                  {{QString::fromLatin1(restart_meeting_env), meeting()},
                                   {QStringLiteral("RV_TEST_ORDER"), orders[1]}});
    for (const QString& round : {QStringLiteral("new"), QStringLiteral("edit")}) {
        SCOPED_TRACE(round.toStdString());
        ASSERT_NO_FATAL_FAILURE(cut_off_save(saver, round));
        mark_step(QStringLiteral("restarted.") + round);
    }

    const QStringList out = output_of(saver, 180000);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    connect_checks();
    expect_no_limbo();
    // Each save cut off was committed by the attach after the restart.
    const QStringList decided = limbo_log(1);
    EXPECT_EQ(decided.size(), 2) << decided.join(u'\n').toStdString();
    for (const QString& line : decided)
        EXPECT_TRUE(line.contains(QStringLiteral("已提交"))) << line.toStdString();

    // The new order: stored once, with the number the cut-off save drew.
    QStringList added = numbers();
    for (const QString& no : numbers_then)
        added.removeOne(no);
    ASSERT_EQ(added.size(), 1) << added.join(u',').toStdString() << "\n" << all;
    EXPECT_EQ(erp->scalar(QStringLiteral("select cast(QTY as integer) from DEMO_ORDER_D where DOC_NO = '%1' and "
                                         "REC_ID = '0002'")
                              .arg(orders[1]))
                  .toLongLong(),
              7);

    // Each refused in Chinese, then found stored and told so once.
    const QString told = QStringLiteral("box 连接断开之前单据已经保存,页面已重新读取。");
    for (const QString& round : {QStringLiteral("new"), QStringLiteral("edit")}) {
        SCOPED_TRACE(round.toStdString());
        const qsizetype saving = out.indexOf(QStringLiteral("saving ") + round);
        const qsizetype again = out.indexOf(QStringLiteral("saving again ") + round);
        ASSERT_TRUE(saving >= 0 && again > saving) << all;
        const QStringList refused = boxes(out.mid(saving, again - saving));
        ASSERT_EQ(refused.size(), 1) << all;
        EXPECT_TRUE(refused[0].startsWith(QStringLiteral("与数据库服务器的连接已断开"))) << all;
        EXPECT_EQ(out.mid(again).indexOf(told), 1) << all;
    }
    EXPECT_EQ(out.count(told), 2) << all;
    const QString first = erp->scalar(QStringLiteral("select min(DOC_NO) from DEMO_ORDER_M")).toString().trimmed();
    EXPECT_EQ(first, orders[0]);
    EXPECT_EQ(said_after(out, QStringLiteral("stored new")).toStdString(),
              QStringLiteral("order %1 line none lines ").arg(added[0]).toStdString())
        << all;
    EXPECT_EQ(said_after(out, QStringLiteral("stored edit")).toStdString(),
              QStringLiteral("order %1 line 0002 lines P001 1.00,P002 7.00").arg(orders[1]).toStdString())
        << all;
}

// A save cut off in its commit with every part prepared keeps the page's
// edits, and the user goes on typing: a 备注 on the new order, the
// quantities of two other lines of a changed order. Once the server is back
// another client logs in first, and its attach commits the save in doubt;
// then another user changes one of those two lines. The user's 保存 finds
// the order stored and keeps what was typed after the refusal, saved as a
// change of the stored order (it was dropped without a word as the page was
// read again), except on the line the other user changed, which keeps the
// other user's values and is named in the box.
TEST_F(ServerRestart, EditsTypedAfterASaveInDoubtAreSavedOverTheOrderAnotherClientCommitted)
{
    const QString order = QStringLiteral("SO00Z911");
    erp->execute(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, "
                                "PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, CHECKED) values ('SO01', "
                                "'%1', current_date, 'C001', 'RMB', 1, '2', '', 'DEMO', '系统管理员', "
                                "current_timestamp, 0, 'N')")
                     .arg(order));
    for (const char* line : {"'0001', 'P001', 1, 320, 320, 13, 36.81, 283.19",
                             "'0002', 'P002', 2, 860, 1720, 13, 197.88, 1522.12",
                             "'0003', 'P002', 2, 860, 1720, 13, 197.88, 1522.12"})
        erp->execute(QStringLiteral("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, "
                                    "TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG) values ('%1', "
                                    "%2, 'DEMO', '系统管理员', current_timestamp, 0)")
                         .arg(order, QString::fromLatin1(line)));
    const qint64 orders = erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong();

    QProcess saver;
    HeldServerSuite::start_client(saver, 1, QStringLiteral("DISABLED_ServerRestartChild.EditsAfterTheRefusal"),
                                  {{QString::fromLatin1(restart_meeting_env), meeting()},
                                   {QStringLiteral("RV_TEST_ORDER"), order}});
    for (const QString& round : {QStringLiteral("new"), QStringLiteral("edit")}) {
        SCOPED_TRACE(round.toStdString());
        QFile::remove(client(2) + QStringLiteral("/temp/limbo.log"));
        ASSERT_NO_FATAL_FAILURE(cut_off_save(saver, round));
        // Another client's login meets the save's parts in limbo and ends
        // them: committed, every part was prepared.
        QProcess other;
        start_client(other, 2, QStringLiteral("DISABLED_ServerRestartChild.LogsIn"));
        const QStringList logged_in = output_of(other, 120000);
        ASSERT_TRUE(logged_in.contains(QStringLiteral("main window"))) << text(logged_in);
        const QStringList decided = limbo_log(2);
        ASSERT_EQ(decided.size(), 1) << decided.join(u'\n').toStdString() << "\n" << text(logged_in);
        EXPECT_TRUE(decided[0].contains(QStringLiteral("已提交"))) << decided[0].toStdString();
        if (round == QLatin1String("edit"))
            open(QStringLiteral("001"))->execute(
                QStringLiteral("update DEMO_ORDER_D set QTY = 9, FLAG = FLAG + 1 where DOC_NO = '%1' and REC_ID = '0003'")
                    .arg(order));
        mark_step(QStringLiteral("restarted.") + round);
    }

    const QStringList out = output_of(saver, 180000);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    EXPECT_TRUE(limbo_log(1).isEmpty()) << all;
    connect_checks();
    expect_no_limbo();

    // The new order: stored once, with the 备注 typed after the refusal.
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders + 1) << all;
    const QString stored = said_after(out, QStringLiteral("stored new")).section(u' ', 1, 1);
    ASSERT_TRUE(stored.startsWith(QStringLiteral("SO"))) << all;
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(stored))
                  .toLongLong(),
              1);
    EXPECT_EQ(erp->scalar(QStringLiteral("select REMARK from DEMO_ORDER_M where DOC_NO = '%1'").arg(stored))
                  .toString()
                  .toStdString(),
              "call first");
    EXPECT_EQ(said_after(out, QStringLiteral("remark new")).toStdString(), "call first") << all;
    EXPECT_EQ(said_after(out, QStringLiteral("stored new")).toStdString(),
              QStringLiteral("order %1 line none lines ").arg(stored).toStdString())
        << all;

    // The changed order: its second line as the cut-off save stored it, its
    // first as typed afterwards, its third as the other user left it.
    auto qty = [&](const char* rec_id) {
        return erp->scalar(QStringLiteral("select cast(QTY as integer) from DEMO_ORDER_D where DOC_NO = '%1' and "
                                          "REC_ID = '%2'")
                               .arg(order, QString::fromLatin1(rec_id)))
            .toLongLong();
    };
    EXPECT_EQ(qty("0002"), 7);
    EXPECT_EQ(qty("0001"), 5);
    EXPECT_EQ(qty("0003"), 9);
    EXPECT_EQ(erp->scalar(QStringLiteral("select cast(AMOUNT as integer) from DEMO_ORDER_D where DOC_NO = '%1' and "
                                         "REC_ID = '0001'")
                              .arg(order))
                  .toLongLong(),
              1600);
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_D where DOC_NO = '%1'").arg(order))
                  .toLongLong(),
              3);
    EXPECT_EQ(said_after(out, QStringLiteral("typed edit")).toStdString(),
              QStringLiteral("order %1 line 0001 lines P001 5.00,P002 7.00,P002 4.00 unsaved").arg(order).toStdString())
        << all;
    EXPECT_EQ(said_after(out, QStringLiteral("stored edit")).toStdString(),
              QStringLiteral("order %1 line 0001 lines P001 5.00,P002 7.00,P002 9.00").arg(order).toStdString())
        << all;

    // Each refused in Chinese, then told once that the order was found
    // stored and the later typing saved over it, naming what was not.
    const QString over = QStringLiteral("连接断开之前单据已经保存,页面已重新读取。之后输入的修改已作为对该单据的修改保存。");
    const QHash<QString, QString> told{
        {QStringLiteral("new"), over},
        {QStringLiteral("edit"), over + QStringLiteral(" 以下之后输入的修改没有保存,请核对后重新输入: "
                                                       "订单明细(0003):【数量】已被其他用户修改")}};
    for (const QString& round : {QStringLiteral("new"), QStringLiteral("edit")}) {
        SCOPED_TRACE(round.toStdString());
        const qsizetype saving = out.indexOf(QStringLiteral("saving ") + round);
        const qsizetype again = out.indexOf(QStringLiteral("saving again ") + round);
        ASSERT_TRUE(saving >= 0 && again > saving) << all;
        // The save's refusal, and the quantity's recalculation while the
        // server was away.
        const QStringList refused = boxes(out.mid(saving, again - saving));
        ASSERT_FALSE(refused.isEmpty()) << all;
        for (const QString& b : refused)
            EXPECT_TRUE(b.startsWith(QStringLiteral("与数据库服务器的连接已断开"))) << all;
        qsizetype stored_at = again;
        while (stored_at < out.size() && !out[stored_at].startsWith(QStringLiteral("stored ") + round))
            ++stored_at;
        EXPECT_EQ(boxes(out.mid(again, stored_at - again)), QStringList{told.value(round)}) << all;
    }
}

// Whether a thread of the process waits in its opening of the file for
// writing as a save's note is opened (a pipe's opening waits for a reader).
bool opening_the_note(qint64 pid)
{
    const QString flags = QStringLiteral("0x%1").arg(O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0, 16);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task + QStringLiteral("/syscall")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // openat: its number, the folder, the path, the flags.
        const QStringList call = QString::fromLatin1(f.readAll()).split(u' ');
        if (call.size() > 3 && call[0] == QLatin1String("257") && call[3] == flags)
            return true;
    }
    return false;
}

// A save with every part prepared whose note of its parts cannot be written
// (a pipe in the note's place: the text goes in, the flush fails, as on a
// failing disk) at the moment its server is killed: its rollback never
// reaches the server, so the user is told that the save is in doubt, never
// that it was undone. After the restart the next 保存 learns what became of
// it: the parts its save decided to roll back are rolled back by its attach,
// never committed as a save whose every part is prepared, and the order is
// stored once (it was stored twice: the attach committed the parts, then the
// kept edits were saved again).
TEST_F(ServerRestart, ASaveWhoseNoteFailsAsItsServerDiesIsInDoubtAndStoredOnce)
{
    // The first round of SavesStoredBeforeTheKill only (no order named for
    // the second): a new order, 保存, and 保存 again once the server is back.
    QProcess saver;
    HeldServerSuite::start_client(saver, 1, QStringLiteral("DISABLED_ServerRestartChild.SavesStoredBeforeTheKill"),
                                  {{QString::fromLatin1(restart_meeting_env), meeting()}});
    ASSERT_TRUE(wait_for_step(QStringLiteral("ready.new"), saver));
    QDir().mkpath(client(1) + QStringLiteral("/temp"));
    const QByteArray note = QFile::encodeName(parts_note_of(1, saver.processId()));
    ::unlink(note.constData());
    ASSERT_EQ(::mkfifo(note.constData(), 0600), 0);
    const auto no_pipe = qScopeGuard([&] { ::unlink(note.constData()); });
    mark_step(QStringLiteral("held.new"));
    QElapsedTimer waited;
    waited.start();
    // A save refused before it came to the note ends the wait at once.
    const auto refused_before = went_past({QStringLiteral("refused.new")});
    QString wrong;
    while (!opening_the_note(saver.processId()) && saver.state() == QProcess::Running && waited.elapsed() < 120000
           && (wrong = refused_before()).isEmpty())
        QThread::msleep(10);
    ASSERT_TRUE(opening_the_note(saver.processId()))
        << (!wrong.isEmpty() ? wrong.toStdString()
            : saver.state() == QProcess::Running ? std::string("timed out after 120 s")
                                                 : std::string("the client ended"))
        << " waiting for the save to open the note of its prepared parts: "
        << saver.readAllStandardOutput().toStdString();
    ASSERT_NO_FATAL_FAILURE(kill_server());
    // The save's opening goes on; the pipe is read from until it is told.
    const int reader = ::open(note.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const bool refused = wait_for_step(QStringLiteral("refused.new"), saver);
    ::close(reader);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(start_again());
    mark_step(QStringLiteral("restarted.new"));

    const QStringList out = output_of(saver, 180000);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    const qsizetype saving = out.indexOf(QStringLiteral("saving new"));
    const qsizetype again = out.indexOf(QStringLiteral("saving again new"));
    ASSERT_TRUE(saving >= 0 && again > saving) << all;
    // Told it is in doubt, the edits kept.
    const QStringList told = boxes(out.mid(saving, again - saving));
    ASSERT_EQ(told.size(), 1) << all;
    EXPECT_TRUE(told[0].contains(QStringLiteral("无法确定单据是否已经保存"))) << all;
    EXPECT_FALSE(told[0].contains(QStringLiteral("撤销,")) || told[0].contains(QStringLiteral("已全部撤销"))) << all;
    EXPECT_EQ(said_after(out, QStringLiteral("refused new")).toStdString(), "order 自动生成 line none lines  unsaved")
        << all;

    // Then what was found: the parts rolled back by its attach, and the
    // order stored by that 保存, once.
    const QStringList decided = limbo_log(1);
    EXPECT_EQ(decided.size(), 1) << decided.join(u'\n').toStdString();
    for (const QString& line : decided)
        EXPECT_TRUE(line.contains(QStringLiteral("已回滚"))) << line.toStdString();
    const QStringList after = boxes(out.mid(again));
    EXPECT_TRUE(after.isEmpty() || after == QStringList{QStringLiteral("连接断开之前单据已经保存,页面已重新读取。")}) << all;
    expect_new_order_stored_once(out);
}

// A server that keeps still (its process stopped, not killed: its
// connections stay open, nothing answers on them) while a save commits, with
// every part prepared: the save waited for it for as long as it stood still,
// the bar full, 取消 and Esc taking nothing. Past the bound the client's
// sys.ini sets, the save ends as one whose connection broke in its commit:
// the box, the order kept on the page; once the server goes on, the next 保存
// finds the order stored and stores it no second time. A save the server
// works on for longer than the bound (its log part waiting in its prepare
// for a row the test holds) is not cut: the server answers meanwhile.
TEST_F(ServerRestart, ASaveWhoseServerStopsAnsweringEndsWithinItsBoundAndIsStoredOnce)
{
    const int bound_s = 10;
    const auto unbound = bound_client_1(bound_s);
    const qint64 logged_adds_before = logged_adds();

    const auto unnoted = note_attaches();
    auto hold = hold_the_log_prepare();
    QProcess saver;
    HeldServerSuite::start_client(saver, 1, QStringLiteral("DISABLED_ServerRestartChild.SavesHeldThenCaughtByAStillServer"),
                                  {{QString::fromLatin1(restart_meeting_env), meeting()}});
    ASSERT_TRUE(wait_for_the_hold(saver, went_past({QStringLiteral("ready.new")})));
    // Held past the bound, then let go: until the client's watch, looking
    // at the held call after its bound, found the server answering and let
    // the call go on. The watch asks on an attachment of its own; two asks
    // after the bound (counted from the hold, which came after the call
    // began) show it, the second having begun once the first had ended.
    {
        const QString past_bound =
            log->scalar(QStringLiteral("select cast(dateadd(%1 second to max(ARRIVED_AT)) as varchar(30)) from RV_TEST_ARRIVED")
                            .arg(bound_s))
                .toString();
        ASSERT_FALSE(past_bound.isEmpty());
        const auto past = went_past({QStringLiteral("ready.new")});
        const qint64 allowed_ms = bound_s * 1000LL + 120000;
        QElapsedTimer held;
        held.start();
        QString wrong;
        qint64 asks = 0;
        while ((asks = attaches_since(saver.processId(), past_bound)) < 2 && held.elapsed() < allowed_ms
               && saver.state() == QProcess::Running && (wrong = past()).isEmpty())
            QThread::msleep(50);
        ASSERT_GE(asks, 2) << (!wrong.isEmpty() ? wrong.toStdString() + " (the held save ended)"
                               : saver.state() == QProcess::Running
                                   ? "timed out after " + std::to_string(allowed_ms / 1000) + " s"
                                   : std::string("the client ended"))
                           << " waiting for the client to ask the server twice past its bound of " << bound_s
                           << " s while its save was held: " << saver.readAllStandardOutput().toStdString();
    }
    hold.reset();

    ASSERT_TRUE(wait_for_step(QStringLiteral("ready.new"), saver));
    HeldNote note(parts_note_of(1, saver.processId()));
    ASSERT_EQ(note.failure(), QString());
    mark_step(QStringLiteral("held.new"));
    ASSERT_TRUE(note.wait_for_the_save(saver, 120000, went_past({QStringLiteral("refused.new")})))
        << note.failure().toStdString() << " waiting for the save to write the note of its prepared parts: "
        << saver.readAllStandardOutput().toStdString();
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    // However the test ends, the server goes on.
    auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    ASSERT_TRUE(note.release()) << "the save went on before the server was stopped: it was held longer than the "
                                << note.break_seconds() << " s the kernel keeps a lease";
    // The commit now waits on the still server. Slack for a busy machine.
    const qint64 allowed_ms = bound_s * 1000LL + 60000;
    QElapsedTimer stalled;
    stalled.start();
    bool ended = false;
    while (!(ended = QFileInfo::exists(QDir(meeting()).filePath(QStringLiteral("refused.new"))))
           && stalled.elapsed() < allowed_ms && saver.state() == QProcess::Running)
        QThread::msleep(20);
    const qint64 took_ms = stalled.elapsed();
    ::kill(pid_t(pid), SIGCONT);
    go_on.dismiss();
    ASSERT_TRUE(ended) << "the save still waited " << took_ms / 1000 << " s after its server stopped answering ("
                       << (saver.state() == QProcess::Running ? "running" : "ended") << "), its bound "
                       << bound_s << " s: " << saver.readAllStandardOutput().toStdString();
    mark_step(QStringLiteral("restarted.new"));

    const QStringList out = output_of(saver, 180000);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    const qsizetype held = out.indexOf(QStringLiteral("saving held"));
    const qsizetype saving = out.indexOf(QStringLiteral("saving new"));
    const qsizetype again = out.indexOf(QStringLiteral("saving again new"));
    ASSERT_TRUE(held >= 0 && saving > held && again > saving) << all;
    // The save the server worked on: stored, no box.
    EXPECT_TRUE(boxes(out.mid(held, saving - held)).isEmpty()) << all;
    const QString worked = said_after(out, QStringLiteral("stored held")).section(u' ', 1, 1);
    EXPECT_TRUE(worked.startsWith(QStringLiteral("SO"))) << all;
    EXPECT_FALSE(said_after(out, QStringLiteral("stored held")).endsWith(QStringLiteral(" unsaved"))) << all;
    // While it waited, the window went on and said what it waits for (a
    // commit under way takes no stop).
    EXPECT_LT(number_after(out, QStringLiteral("window "), QStringLiteral("longest")), 3000) << all;
    EXPECT_EQ(number_after(out, QStringLiteral("window "), QStringLiteral("shown")), 1) << all;
    // The box of a save cut off in its commit, the order kept.
    EXPECT_EQ(boxes(out.mid(saving, again - saving)), QStringList{rv::db::connection_lost_text()}) << all;
    EXPECT_EQ(said_after(out, QStringLiteral("refused new")).toStdString(), "order 自动生成 line none lines  unsaved")
        << all;
    // The next 保存 found it stored and says so; the page shows it.
    EXPECT_EQ(boxes(out.mid(again)), QStringList{QStringLiteral("连接断开之前单据已经保存,页面已重新读取。")}) << all;
    const QString stored = said_after(out, QStringLiteral("stored new")).section(u' ', 1, 1);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("SO")) && stored != worked) << all;
    EXPECT_FALSE(said_after(out, QStringLiteral("stored new")).endsWith(QStringLiteral(" unsaved"))) << all;

    // Each stored once with its log row, nothing left in limbo.
    connect_checks();
    expect_no_limbo();
    EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M")).toLongLong(), orders_before + 2) << all;
    for (const QString& no : {worked, stored})
        EXPECT_EQ(erp->scalar(QStringLiteral("select count(*) from DEMO_ORDER_M where DOC_NO = '%1'").arg(no))
                      .toLongLong(),
                  1)
            << no.toStdString() << "\n" << all;
    EXPECT_EQ(logged_adds(), logged_adds_before + 2)
        << all;
}

// A save cut off in its commit with every part prepared (the server killed,
// then started again), and another client's resolver that takes the right to
// end it and is stopped there, alive. The saving client's next 保存 ends the
// save itself: while the other holds the right, the status bar says at once
// that another client is finishing this save, 取消 beside it, and the whole
// wait keeps the site's bound, one wait for the three databases; past it (or
// at 取消) the box says so (not that the connection broke) and the page is
// kept. The resolver then killed, its right is free at once: the next 保存
// ends the save, with no other client logging in, finds the order stored and
// stores it no second time.
TEST_F(ServerRestart, ASaveInDoubtIsEndedByItsOwnClientOnceTheResolverHoldingItIsGone)
{
    const int bound_s = 6;
    const auto unbound = bound_client_1(bound_s);
    const qint64 logged_adds_before = logged_adds();

    QProcess saver;
    HeldServerSuite::start_client(saver, 1, QStringLiteral("DISABLED_ServerRestartChild.SaveInDoubtWhileAnotherResolverHoldsIt"),
                                  {{QString::fromLatin1(restart_meeting_env), meeting()}});
    ASSERT_NO_FATAL_FAILURE(cut_off_save(saver, QStringLiteral("new")));

    QProcess resolver;
    HeldServerSuite::start_client(
        resolver, 2, QStringLiteral("DISABLED_ServerRestartChild.ResolverHeldWithTheRight"),
        {{QString::fromLatin1(restart_meeting_env), meeting()},
         {QString::fromLatin1(resolver_server_env), QStringLiteral("127.0.0.1/%1:").arg(port)},
         {QString::fromLatin1(resolver_password_env), password}});
    const auto gone = qScopeGuard([&] {
        resolver.kill();
        resolver.waitForFinished(60000);
    });
    ASSERT_TRUE(wait_for_step(QStringLiteral("holding"), resolver));
    mark_step(QStringLiteral("restarted.new"));
    ASSERT_TRUE(wait_for_step(QStringLiteral("waited.new"), saver));
    ASSERT_EQ(::kill(pid_t(resolver.processId()), SIGKILL), 0);
    ASSERT_TRUE(resolver.waitForFinished(60000));
    const QString resolved = QString::fromUtf8(resolver.readAllStandardOutput());
    mark_step(QStringLiteral("killed.new"));

    const QStringList out = output_of(saver, 180000);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    EXPECT_FALSE(resolved.contains(QStringLiteral("resolved "))) << resolved.toStdString();
    const qsizetype held = out.indexOf(QStringLiteral("saving held"));
    const qsizetype stopped = out.indexOf(QStringLiteral("saving stopped"));
    const qsizetype again = out.indexOf(QStringLiteral("saving again new"));
    ASSERT_TRUE(held >= 0 && stopped > held && again > stopped) << all;

    // Told at once, for the whole wait, with 取消; the wait within its bound,
    // or ended by 取消 at once. The page kept either way.
    struct Wait {
        const char* word;
        qsizetype from, to;
        QString box;
    };
    for (const Wait& w : {Wait{"held", held, stopped, QStringLiteral("等候 %1 秒仍未处理完").arg(bound_s)},
                          Wait{"stopped", stopped, again, QStringLiteral("已停止等候")}}) {
        SCOPED_TRACE(w.word);
        const QStringList waited = said_after(out, QStringLiteral("waited ") + QString::fromLatin1(w.word)).split(u' ');
        ASSERT_EQ(waited.size(), 5) << all;
        const qint64 waited_ms = waited[0].toLongLong(), told_ms = waited[2].toLongLong();
        EXPECT_GE(told_ms, 0) << "never told of the other client: " << all;
        if (w.from == held) {
            // The bar shows after a second; the engine's lock wait ends up to
            // a second early.
            EXPECT_GE(waited_ms - told_ms, (bound_s - 3) * 1000LL) << all;
            EXPECT_LE(waited_ms, (bound_s + 20) * 1000LL) << all;
        } else {
            EXPECT_LT(waited_ms - told_ms, (bound_s - 3) * 1000LL) << all;
        }
        EXPECT_EQ(waited[4], QStringLiteral("1")) << "no 取消 beside the words: " << all;
        const QStringList left = boxes(out.mid(w.from, w.to - w.from));
        ASSERT_EQ(left.size(), 1) << all;
        EXPECT_TRUE(left[0].contains(QStringLiteral("另一客户端正在处理这一未决事务")) && left[0].contains(w.box)) << all;
        EXPECT_EQ(said_after(out, QStringLiteral("left ") + QString::fromLatin1(w.word)).toStdString(),
                  "order 自动生成 line none lines  unsaved")
            << all;
    }

    // Ended by this client: found stored, once.
    EXPECT_EQ(boxes(out.mid(again)), QStringList{QStringLiteral("连接断开之前单据已经保存,页面已重新读取。")}) << all;
    const QStringList decided = limbo_log(1);
    EXPECT_TRUE(!decided.isEmpty() && decided.last().contains(QStringLiteral("已提交")))
        << decided.join(u'\n').toStdString();
    expect_new_order_stored_once(out);
    EXPECT_EQ(logged_adds(), logged_adds_before + 1) << all;
}

// A server that keeps still (its process stopped) while a client works:
// 刷新, 查询's 确定, a program opened from the menu, or the window left idle
// while the mail check's timer runs. Each ends within the bound the client's
// sys.ini sets (plus slack for a busy machine), the window's event loop
// turning all the while and its status bar saying what it waits for; a
// command tells in Chinese that the server does not answer (the idle window
// tells nothing), and the page is as it was. Once the server goes on, the
// same command works, even when the server just let go on takes some
// seconds, fewer than the bound, to answer it ("late").
// 取消 clicked while 刷新 waits ("stop") ends the wait well before a bound of
// 30 s.
// The rounds of one bound run one after another in one client (its start
// costs more than a round), the server stopped and let go on for each.
struct Tstill_case {
    const char* rounds; // in the order they run, separated by commas
    int bound_s;
};

void PrintTo(const Tstill_case& c, std::ostream* os)
{
    *os << c.rounds << ", bound " << c.bound_s << " s";
}

class StillServer : public ServerRestart, public ::testing::WithParamInterface<Tstill_case> {};

TEST_P(StillServer, TheCommandEndsWithinTheBoundTheWindowGoingOn)
{
    const QStringList rounds = QString::fromLatin1(GetParam().rounds).split(u',');
    const int bound_s = GetParam().bound_s;
    const qint64 slack_ms = 30000;
    // The idle window waits past the bound by itself.
    auto allowed_ms = [&](const QString& round) {
        return bound_s * 1000LL + slack_ms + (round == QStringLiteral("idle") ? (bound_s + 4) * 1000LL : 0);
    };
    const auto unset = bound_client(1, bound_s);
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    QProcess worker;
    HeldServerSuite::start_client(worker, 1, QStringLiteral("DISABLED_ServerRestartChild.CommandOnAStillServer"),
                                  {{QString::fromLatin1(restart_meeting_env), meeting()},
                                   {QString::fromLatin1(still_round_env), rounds.join(u',')}});
    const auto end_child = killed_at_end(worker);
    for (const QString& round : rounds) {
        SCOPED_TRACE(round.toStdString());
        ASSERT_TRUE(wait_for_step(QStringLiteral("ready.") + round, worker));
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        mark_step(QStringLiteral("stopped.") + round);
        QElapsedTimer stalled;
        stalled.start();
        bool ended = false;
        while (!(ended = QFileInfo::exists(QDir(meeting()).filePath(QStringLiteral("done.") + round)))
               && stalled.elapsed() < allowed_ms(round) && worker.state() == QProcess::Running)
            worker.waitForReadyRead(20);
        const qint64 took_ms = stalled.elapsed();
        // "late": the server found silent comes back slowly, its first
        // answer to the command run again some seconds late (two fifths of
        // the bound) but well within the bound, as a busy server just let go
        // on answers.
        const bool late = round == QStringLiteral("late");
        if (!late) {
            ::kill(pid_t(pid), SIGCONT);
            go_on.dismiss();
        }
        ASSERT_TRUE(ended) << "the client still waited " << took_ms / 1000 << " s after its server stopped answering ("
                           << (worker.state() == QProcess::Running ? "running" : "ended") << "), its bound " << bound_s
                           << " s: " << worker.peek(1 << 20).toStdString();
        mark_step(QStringLiteral("continued.") + round);
        if (late) {
            QElapsedTimer slow;
            slow.start();
            while (slow.elapsed() < bound_s * 400LL && worker.state() == QProcess::Running)
                worker.waitForReadyRead(20);
            ::kill(pid_t(pid), SIGCONT);
            go_on.dismiss();
        }
    }

    const QStringList out = output_of(worker, 180000);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    auto line_starting = [&](const QString& start, qsizetype from) {
        for (qsizetype i = from; i < out.size(); ++i)
            if (out[i].startsWith(start))
                return i;
        return qsizetype(-1);
    };
    for (qsizetype r = 0; r < rounds.size(); ++r) {
        const QString& round = rounds[r];
        SCOPED_TRACE(round.toStdString());
        const bool idle = round == QStringLiteral("idle");
        const bool stop = round == QStringLiteral("stop");
        // The round's lines: from its first to the next round's first.
        const qsizetype from = line_starting(round + QStringLiteral(" before "), 0);
        ASSERT_GE(from, 0) << all;
        const qsizetype next =
            r + 1 < rounds.size() ? line_starting(rounds[r + 1] + QStringLiteral(" before "), from) : out.size();
        ASSERT_GT(next, from) << all;
        const QStringList own = out.mid(from, next - from);
        const qsizetype running = own.indexOf(QStringLiteral("running ") + round);
        const qsizetype again = own.indexOf(QStringLiteral("again ") + round);
        ASSERT_TRUE(running >= 0 && again > running) << all;
        const QString took_line = round + QStringLiteral(" took ");
        const qsizetype took =
            std::find_if(own.begin(), own.end(), [&](const QString& l) { return l.startsWith(took_line); }) - own.begin();
        ASSERT_TRUE(took > running && took < again) << all;
        // Within the bound, the window going on and saying what it waits for.
        EXPECT_LT(number_after(own, took_line, QStringLiteral("took")), stop ? bound_s * 1000LL : allowed_ms(round))
            << all;
        if (stop) {
            EXPECT_TRUE(own.indexOf(QStringLiteral("stop clicked")) > running) << all;
        }
        EXPECT_LT(number_after(own, took_line, QStringLiteral("longest")), 3000) << all;
        // (取消 may come before the wait is long enough to say so.)
        if (!stop) {
            EXPECT_EQ(number_after(own, took_line, QStringLiteral("shown")), 1) << all;
        }
        EXPECT_EQ(number_after(own, took_line, QStringLiteral("stop")), 1) << all;
        // A command says the server does not answer; the idle window says
        // nothing, its mail connection closed.
        const QStringList told = boxes(own.mid(running, took - running));
        if (idle) {
            EXPECT_TRUE(told.isEmpty()) << all;
            EXPECT_EQ(said_after(own, QStringLiteral("idle mail")).toStdString(), "gone") << all;
        } else {
            ASSERT_EQ(told.size(), 1) << all;
            EXPECT_TRUE(told[0].contains(QStringLiteral("数据库服务器没有应答"))) << all;
        }
        // The page as it was.
        const QString before = said_after(own, round + QStringLiteral(" before"));
        EXPECT_FALSE(before.isEmpty()) << all;
        EXPECT_EQ(said_after(own, round + QStringLiteral(" after")), before) << all;
        // Once the server goes on, the command works: the program opens, the
        // rows are read again, the mail is looked at.
        EXPECT_TRUE(boxes(own.mid(again)).isEmpty()) << all;
        const QString after_again = said_after(own, round + QStringLiteral(" again"));
        if (round == QStringLiteral("open")) {
            EXPECT_EQ(after_again.section(u' ', 1, 1).toInt(), before.section(u' ', 1, 1).toInt() + 1) << all;
        } else {
            EXPECT_EQ(after_again, before) << all;
        }
        EXPECT_EQ(said_after(own, round + QStringLiteral(" again mail")).toStdString(), "connected") << all;
    }
}

// The commands of the page first, the program opened last (it leaves its
// own page in front). "late" has a bound of its own: its server answers 4 s
// late, 2 s past the short look, and still has 6 s of the bound for that.
INSTANTIATE_TEST_SUITE_P(Commands, StillServer,
                         ::testing::Values(Tstill_case{"refresh,query,idle,open", 6}, Tstill_case{"late", 10},
                                           Tstill_case{"stop", 30}),
                         [](const ::testing::TestParamInfo<Tstill_case>& info) {
                             return QString::fromLatin1(info.param.rounds).replace(u',', u'_').toStdString();
                         });

// A read the server cuts halfway (it stops answering while 刷新 reads the
// page, and the client's bound ends the read), in each layout of the sales
// order, on the checked SO260002: the box says the
// server did not answer, and the page is as it was, every table of it with
// the row each grid highlights and the commands offered (or, where that
// cannot be, every table emptied and only 刷新 and 查询 offered). So does a
// click on another order's row whose lines' read the server cuts. The line
// then takes no change: the order reads back as it was.
TEST_F(ServerRestart, AReadCutHalfwayLeavesEveryLayoutsPageAsItWas)
{
    const int bound_s = 4;
    const auto unbound = bound_client_1(bound_s);
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    // However the test ends, the server goes on.
    auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    auto stored = [&] {
        connect_checks();
        return erp->scalar(QStringLiteral("select list(trim(REC_ID) || ' ' || trim(ITEM_NO) || ' ' || QTY || ' ' || "
                                          "AMOUNT || ' ' || coalesce(TAX, -1), ',') from DEMO_ORDER_D "
                                          "where DOC_NO = 'SO260002'"))
                   .toString()
               + QStringLiteral(" | ")
               + erp->scalar(QStringLiteral("select coalesce(CHECKED, '-') || ' ' || coalesce(SUM_MONEY, -1) from "
                                            "DEMO_ORDER_M where DOC_NO = 'SO260002'"))
                     .toString();
    };
    const QString stored_before = stored();
    ASSERT_TRUE(stored_before.endsWith(QStringLiteral("| Y ")) || stored_before.contains(QStringLiteral("| Y ")))
        << stored_before.toStdString();
    const QStringList programs{QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("204")};
    QProcess worker;
    HeldServerSuite::start_client(worker, 1, QStringLiteral("DISABLED_ServerRestartChild.ReadsCutHalfway"),
                                  {{QString::fromLatin1(cut_server_env), QString::number(pid)},
                                   {QString::fromLatin1(cut_programs_env), programs.join(u',')}});
    const QStringList out = output_of(worker, 300000);
    ::kill(pid_t(pid), SIGCONT);
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    QStringList rounds;
    for (const QString& program : programs)
        rounds << program << program + QStringLiteral(" click");
    for (const QString& program : rounds) {
        SCOPED_TRACE(program.toStdString());
        const qsizetype from = out.indexOf(QStringLiteral("%1 editing").arg(program));
        const qsizetype to = out.indexOf(QStringLiteral("%1 done").arg(program));
        ASSERT_TRUE(from >= 0 && to > from) << all;
        if (!program.endsWith(QStringLiteral(" click"))) {
            ASSERT_EQ(said_after(out, program + QStringLiteral(" stopped")), QStringLiteral("yes")) << all;
        }
        const QString before = said_after(out, program + QStringLiteral(" before"));
        const QString after = said_after(out, program + QStringLiteral(" after"));
        ASSERT_FALSE(before.isEmpty()) << all;
        EXPECT_TRUE(before.contains(QStringLiteral("order SO260002 line SO260002/0001"))) << all;
        // Told once that the server did not answer.
        qsizetype at_before = -1, at_after = -1;
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i].startsWith(program + QStringLiteral(" before ")))
                at_before = i;
            if (out[i].startsWith(program + QStringLiteral(" after ")))
                at_after = i;
        }
        const QStringList told = boxes(out.mid(at_before, at_after - at_before));
        ASSERT_EQ(told.size(), 1) << all;
        EXPECT_TRUE(told[0].contains(QStringLiteral("数据库服务器没有应答"))) << all;
        // As it was, or emptied whole with only the reading commands.
        static const QRegularExpression emptied(QStringLiteral("^01:closed@-?\\d+ 02:closed@-?\\d+ order none line none "
                                                               "offers query,refresh$"));
        EXPECT_TRUE(after == before || emptied.match(after).hasMatch())
            << "before: " << before.toStdString() << "\nafter:  " << after.toStdString() << "\n" << all;
        if (after != before) {
            EXPECT_TRUE(told[0].contains(QStringLiteral("页面的数据已清空"))) << all;
        }
        // The line's 修改 is refused as a checked order's (or not offered).
        const QStringList refused = boxes(out.mid(from, to - from));
        for (const QString& box : refused)
            EXPECT_TRUE(box.contains(QStringLiteral("已审核"))) << all;
    }
    EXPECT_EQ(stored().toStdString(), stored_before.toStdString()) << all;
}

// RV_ERP started while the server keeps still: the start ends within the
// bound with a Chinese box that says the server does not answer, its event
// loop turning while it waits; once the server goes on, the login works.
TEST_F(ServerRestart, AStartOnAStillServerEndsWithinTheBoundTheWindowGoingOn)
{
    const int bound_s = 6;
    const qint64 slack_ms = 30000;
    const auto unset = bound_client(2, bound_s);
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    QProcess starting;
    start_client(starting, 2, QStringLiteral("DISABLED_ServerRestartChild.StartsOnAStillServer"));
    QElapsedTimer stalled;
    stalled.start();
    while (starting.state() != QProcess::NotRunning && stalled.elapsed() < bound_s * 1000LL + slack_ms)
        starting.waitForFinished(100);
    const qint64 took_ms = stalled.elapsed();
    ::kill(pid_t(pid), SIGCONT);
    go_on.dismiss();
    const bool ended = starting.state() == QProcess::NotRunning;
    if (!ended) {
        starting.kill();
        starting.waitForFinished(10000);
    }
    const QStringList out = QString::fromUtf8(starting.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const std::string all = text(out);
    ASSERT_TRUE(ended) << "the start still waited " << took_ms / 1000 << " s after its server stopped answering, its bound "
                       << bound_s << " s: " << all;
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    const QStringList told = boxes(out);
    ASSERT_EQ(told.size(), 1) << all;
    EXPECT_TRUE(told[0].contains(QStringLiteral("数据库服务器没有应答"))) << all;
    EXPECT_LT(number_after(out, QStringLiteral("start took"), QStringLiteral("longest")), 3000) << all;

    // The server going on, the next start logs in.
    QProcess login;
    start_client(login, 2, QStringLiteral("DISABLED_ServerRestartChild.LogsIn"));
    const QStringList logged = output_of(login, 180000);
    EXPECT_TRUE(logged.contains(QStringLiteral("main window"))) << text(logged);
    EXPECT_TRUE(boxes(logged).isEmpty()) << text(logged);
}

// The login dialog on a server that stops answering and goes on: 取消
// stops 登陆's wait well before the bound, and left alone the wait ends
// at the bound with the box that says the server does not answer; the
// dialog answers and shows the wait meanwhile. Once the server answers
// again, the next 登陆 logs in (its connections, closed on this side while
// the server kept still, are attached again).
TEST_F(ServerRestart, TheLoginAfterAStallLogsInItsDialogAnsweringWhileItWaits)
{
    const int bound_s = 12;
    const qint64 slack_ms = 30000;
    const auto unset = bound_client_1(bound_s);
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    QProcess child;
    start_client(child, 1, QStringLiteral("DISABLED_ServerRestartChild.LogsInAfterAStall"));
    const auto end_child = killed_at_end(child);
    for (const QString& round : {QStringLiteral("stop"), QStringLiteral("login")}) {
        SCOPED_TRACE(round.toStdString());
        ASSERT_TRUE(wait_for_step(QStringLiteral("ready.") + round, child));
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        mark_step(QStringLiteral("stopped.") + round);
        QElapsedTimer stalled;
        stalled.start();
        bool ended = false;
        while (!(ended = QFileInfo::exists(QDir(meeting()).filePath(QStringLiteral("done.") + round)))
               && stalled.elapsed() < bound_s * 1000LL + slack_ms && child.state() == QProcess::Running)
            child.waitForReadyRead(20);
        ::kill(pid_t(pid), SIGCONT);
        go_on.dismiss();
        ASSERT_TRUE(ended) << "the login still waited " << stalled.elapsed() / 1000
                           << " s after its server stopped answering, its bound " << bound_s
                           << " s: " << child.peek(1 << 20).toStdString();
        mark_step(QStringLiteral("continued.") + round);
    }
    const QStringList out = output_of(child, 180000);
    const std::string all = text(out);
    auto lines_of = [&](const QString& from, const QString& to) {
        const qsizetype a = out.indexOf(from);
        const qsizetype b = to.isEmpty() ? out.size() : out.indexOf(to);
        return a >= 0 && b > a ? out.mid(a, b - a) : QStringList();
    };
    // 取消 clicked as the wait showed ends it well before the bound, and
    // the box says why nothing was done, as the main window's 取消 on a
    // server keeping still says it.
    const QStringList stop = lines_of(QStringLiteral("running stop"), QStringLiteral("login ready"));
    ASSERT_FALSE(stop.isEmpty()) << all;
    EXPECT_TRUE(stop.contains(QStringLiteral("stop clicked"))) << all;
    EXPECT_LT(number_after(stop, QStringLiteral("stop took"), QStringLiteral("took")), bound_s * 1000LL) << all;
    EXPECT_LT(number_after(stop, QStringLiteral("stop took"), QStringLiteral("longest")), 3000) << all;
    EXPECT_EQ(number_after(stop, QStringLiteral("stop took"), QStringLiteral("shown")), 1) << all;
    const QStringList stopped = boxes(stop);
    EXPECT_EQ(stopped.size(), 1) << all;
    EXPECT_TRUE(!stopped.isEmpty() && stopped[0].contains(QStringLiteral("数据库服务器没有应答"))) << all;
    // Left alone, within the bound, the dialog answering and showing the
    // wait; one box, the server's.
    const QStringList login = lines_of(QStringLiteral("running login"), QStringLiteral("logging in"));
    ASSERT_FALSE(login.isEmpty()) << all;
    EXPECT_LT(number_after(login, QStringLiteral("login took"), QStringLiteral("took")), bound_s * 1000LL + slack_ms)
        << all;
    EXPECT_LT(number_after(login, QStringLiteral("login took"), QStringLiteral("longest")), 3000) << all;
    EXPECT_EQ(number_after(login, QStringLiteral("login took"), QStringLiteral("shown")), 1) << all;
    const QStringList told = boxes(login);
    EXPECT_EQ(told.size(), 1) << all;
    EXPECT_TRUE(!told.isEmpty() && told[0].contains(QStringLiteral("数据库服务器没有应答"))) << all;
    // The server answering, the next 登陆 logs in.
    const QStringList after = lines_of(QStringLiteral("logging in"), QString());
    EXPECT_TRUE(boxes(after).isEmpty()) << all;
    EXPECT_TRUE(after.contains(QStringLiteral("window TF_main"))) << all;
    EXPECT_FALSE(after.contains(QStringLiteral("login dialog stays"))) << all;
}

// The updater started while the server keeps still: its box says that the
// server does not answer, never that the settings are wrong, and asks
// whether to try again; tried again once the server goes on, it starts the
// main program. Meanwhile a window of its own shows the wait. Settings that
// are wrong (a password the server refuses) are still told as such.
TEST_F(ServerRestart, TheUpdatersStartOnAStillServerAsksToTryAgainAndStartsOnceItAnswers)
{
    {
        const QStringList out = updater_on_a_still_server(6, -1);
        expect_asked_once_and_started(out);
        EXPECT_TRUE(out.contains(QStringLiteral("wait shown 1"))) << text(out);
    }
    // A refused password: the settings are named, nothing is asked.
    QTemporaryDir wrong;
    ASSERT_TRUE(wrong.isValid());
    ASSERT_TRUE(QDir().mkpath(wrong.filePath(QStringLiteral("ini"))));
    const QString wrong_ini = wrong.filePath(QStringLiteral("ini/sys.ini"));
    ASSERT_TRUE(QFile::copy(client(2) + QStringLiteral("/ini/sys.ini"), wrong_ini));
    ASSERT_TRUE(rv::IniFile(wrong_ini).writeStrings(
        QStringLiteral("SYS"), {{QStringLiteral("DBUSER_PWD"), QStringLiteral("not-the-password")},
                                {QStringLiteral("IS_JM"), QStringLiteral("N")}}));
    QProcess refused;
    HeldServerSuite::start_client(refused, 2, QStringLiteral("DISABLED_ServerRestartChild.UpdaterStarts"),
                                  {{QString::fromLatin1(client_env), wrong.path()},
                                   {QString::fromLatin1(restart_meeting_env), meeting()}});
    const QStringList out = output_of(refused, 180000);
    const std::string all = text(out);
    const QStringList told = boxes(out);
    ASSERT_EQ(told.size(), 1) << all;
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("连接设置有误,请在连接设置之中重新设置正确!"))) << all;
    EXPECT_FALSE(out.join(u' ').contains(QStringLiteral("started RV_ERP"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("updater ended 1"))) << all;
}

// The updater's "try again" on a server that comes back slowly: the user's
// retry is a command of its own and waits the whole bound for the server,
// not the short look left from the silence found before it. The server goes
// on 4 s into the retry (2 s past the short look, 6 s of the bound left), as
// a busy server just let go on answers: the updater asks once and starts
// the main program.
TEST_F(ServerRestart, TheUpdatersRetryWaitsTheWholeBoundForAServerSlowToComeBack)
{
    const int bound_s = 10;
    expect_asked_once_and_started(updater_on_a_still_server(bound_s, bound_s * 400LL));
}

// The database watch: at rest, its thread sleeps rather than waking every
// 100 ms for the program's life; and a question still out to a server
// keeping still when the program ends is cut off and joined before the
// watch goes, never left running past it.
TEST_F(ServerRestart, TheWatchSleepsAtRestAndItsQuestionsEndBeforeIt)
{
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    QProcess child;
    HeldServerSuite::start_client(
        child, 1, QStringLiteral("DISABLED_ServerRestartChild.TheWatchAtRestAndAtTheEnd"),
        {{QString::fromLatin1(restart_meeting_env), meeting()},
         {QString::fromLatin1(resolver_server_env), QStringLiteral("127.0.0.1/%1:").arg(port)},
         {QString::fromLatin1(resolver_password_env), password}});
    const auto end_child = killed_at_end(child);
    ASSERT_TRUE(wait_for_step(QStringLiteral("ready"), child));
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    mark_step(QStringLiteral("stopped"));
    // Its end waits for the question's attach, which gives up within half
    // of the bound (20 s).
    const QStringList out = output_of(child, 120000);
    ::kill(pid_t(pid), SIGCONT);
    go_on.dismiss();
    const std::string all = text(out);
    EXPECT_TRUE(out.contains(QStringLiteral("watch at rest"))) << all;
    EXPECT_LE(number_after(out, QStringLiteral("watch woke"), QStringLiteral("woke")), 1) << all;
    // A question was out when the program ended, and none outlived the watch.
    EXPECT_EQ(number_after(out, QStringLiteral("ask threads before the end"), QStringLiteral("end")), 1) << all;
    EXPECT_EQ(number_after(out, QStringLiteral("ask threads at exit"), QStringLiteral("exit")), 0) << all;
}

// 退出 on a server that keeps still ends within the bound: the business
// database's detach waits for the server as any call does, and what comes
// after it (the logout row, the other databases) is not waited for again.
TEST_F(ServerRestart, TheLogoutOnAStillServerEndsWithinTheBound)
{
    const int bound_s = 6;
    const auto unset = bound_client_1(bound_s);
    const qint64 pid = server_pid();
    ASSERT_GT(pid, 0);
    QProcess child;
    start_client(child, 1, QStringLiteral("DISABLED_ServerRestartChild.LogsOutOnAStillServer"));
    const auto end_child = killed_at_end(child);
    ASSERT_TRUE(wait_for_step(QStringLiteral("ready.logout"), child));
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto go_on = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    mark_step(QStringLiteral("stopped.logout"));
    QElapsedTimer stalled;
    stalled.start();
    const QStringList out = output_of(child, 180000);
    const qint64 ended_ms = stalled.elapsed();
    ::kill(pid_t(pid), SIGCONT);
    go_on.dismiss();
    const std::string all = text(out);
    std::printf("the logout took %lld ms, the process ended after %lld ms\n",
                number_after(out, QStringLiteral("logout took"), QStringLiteral("took")), ended_ms);
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    // One wait for the server, and the work of closing besides.
    EXPECT_LT(number_after(out, QStringLiteral("logout took"), QStringLiteral("took")), 2 * bound_s * 1000LL + 5000)
        << all;
    EXPECT_LT(ended_ms, 3 * bound_s * 1000LL + 10000) << all;
    connect_checks();
    expect_no_limbo();
}

// A client left idle through a restart shows mail posted afterwards at the
// mail check's next round: the check attaches the mail database again as a
// command does, with no box, no command run.
TEST_F(ServerRestart, AnIdleClientShowsMailPostedAfterTheRestart)
{
    QProcess idle;
    start_client(idle, 2, QStringLiteral("DISABLED_ServerRestartChild.IdleThroughTheRestart"));
    ASSERT_TRUE(wait_for_step(QStringLiteral("idle.2"), idle));
    erp.reset();
    sys.reset();
    log.reset();
    QString output;
    EXPECT_TRUE(run_server_script({QStringLiteral("stop"), folder}, output)) << output.toStdString();
    ASSERT_TRUE(start_again());
    say_restarted();

    auto mail_db = open(QStringLiteral("rv_mail"));
    MailPost mail;
    mail.from = QStringLiteral("admin");
    mail.to = {QStringLiteral("demo")};
    mail.title = QStringLiteral("重启之后");
    mail.body = QStringLiteral("<p>重启之后</p>").toUtf8();
    ASSERT_GT(post_mail(*mail_db, mail), 0);
    mail_db.reset();
    {
        QFile posted(QDir(meeting()).filePath(QStringLiteral("posted")));
        ASSERT_TRUE(posted.open(QIODevice::WriteOnly));
    }

    const QStringList out = output_of(idle, 120000);
    const std::string all = text(out);
    ASSERT_TRUE(out.contains(QStringLiteral("mail attached"))) << all;
    EXPECT_EQ(said_after(out, QStringLiteral("mail light before")).toStdString(), "off") << all;
    EXPECT_EQ(said_after(out, QStringLiteral("mail light after")).toStdString(), "on") << all;
    EXPECT_TRUE(boxes(out).isEmpty()) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
}

} // namespace

} // namespace serverdemo
