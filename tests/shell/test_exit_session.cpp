// A long session on a fresh demo, in a process of its own started as RV_ERP
// starts: the administrator opens every program of every menu through its
// menu item, then leaves through "退出" and "退出系统". No message box may show
// on the way in or on the way out, the process ends with code 0, the log
// holds an "open" row for each program and the logout, and every database
// file is let go. A second session uses one program, closes its page and
// leaves through "退出系统用其它用户登陆", which starts the program again.

#include "demo_child.h"
#include "support/bounded_child.h"
#include "support/schema_db.h"

#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/menu.h"
#include "shell/toolbar.h"

#include "core/login_dialog.h"
#include "core/main_window_seam.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

const char* const child_env = "RV_EXIT_TEST_DEMO";

using demochild::clickable_items;
using demochild::say;

// Opens every program from its menu item and waits for its page; then the
// fixed menu's "退出", answered with "退出系统" in the exit dialog.
void open_everything_and_exit(TF_main* main)
{
    QList<QAction*> items;
    clickable_items(main->m_main->actions(), items);
    for (QAction* item : items) {
        const QString tag = item->property("tag").toString();
        say(QStringLiteral("program %1 %2").arg(tag, item->text()));
        item->trigger();
        QTest::qWait(20);
        TF_child* form = main->active_page_form();
        const int page = main->pg_main->currentIndex();
        if (form && form->isVisible() && page >= 0)
            say(QStringLiteral("page %1 %2").arg(tag, main->pg_main->tabText(page)));
        else
            say(QStringLiteral("no page %1").arg(tag));
    }
    say(QStringLiteral("pages %1").arg(main->pg_main->count()));
    // Back to the first page by its tab: as the pages go at the exit, each
    // one after it would come on view in turn.
    QTabBar* tabs = main->pg_main->tabBar();
    for (int i = 0; i < 200 && tabs->tabRect(0).left() < 0; ++i)
        for (QToolButton* arrow : tabs->findChildren<QToolButton*>())
            if (arrow->arrowType() == Qt::LeftArrow && arrow->isVisible())
                QTest::mouseClick(arrow, Qt::LeftButton);
    say(QStringLiteral("first tab at %1").arg(tabs->tabRect(0).left()));
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    QTest::qWait(20);
    say(QStringLiteral("on view %1").arg(main->pg_main->currentIndex()));
    main->mi_exit->trigger();
}

// The exit dialog's answer: 1 "退出系统", 2 "退出系统用其它用户登陆".
int exit_answer = 1;

// A click on a radio button's indicator, where a user clicks it.
void click_radio(QRadioButton* radio)
{
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect box = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, box.center());
}

// Any dialog that is not the exit dialog is reported and closed; the exit
// dialog is answered with exit_answer and 确定 clicked. An exit dialog still
// there after its 确定 refused the option: that is reported and 取消 clicked.
void watch_dialogs()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* exit = qobject_cast<TF_exit*>(modal)) {
            if (!exit->isVisible() || exit->exit_choice != 0)
                return;
            if (exit->property("rv_answered").toBool()) {
                say(QStringLiteral("exit dialog stayed"));
                QTest::mouseClick(exit->bt_cancel, Qt::LeftButton);
                return;
            }
            exit->setProperty("rv_answered", true);
            say(QStringLiteral("exit dialog %1").arg(exit_answer));
            click_radio(exit_answer == 2 ? exit->RadioButton2 : exit->RadioButton1);
            QTest::mouseClick(exit->bt_ok, Qt::LeftButton);
            return;
        }
        if (qobject_cast<TF_login*>(modal))
            return;
        say(QStringLiteral("dialog %1 %2").arg(QString::fromLatin1(modal->metaObject()->className()),
                                              modal->windowTitle()));
        modal->close();
    });
    timer->start(50);
}

// RV_ERP's start-up on the installation, with the layers registered as its
// main() registers them and every box written to the output; the session
// runs once the main window shows. The restart a "log in again" schedules is
// reported, not run: the program's own executable is this test program.
int run_demo_session(const QString& folder, const QString& user, const QString& password,
                     const std::function<void(TF_main*)>& session)
{
    demochild::install_program_layers();
    demochild::say_boxes();
    rv::set_process_hook([](const QString& program, const QStringList& args) {
        say(QStringLiteral("start %1 [%2]").arg(QFileInfo(program).fileName(), args.join(u' ')));
        return true;
    });
    demochild::run_session_on_main_window(session);
    watch_dialogs();
    demochild::log_in_when_asked(user, password);
    const int code = demochild::run_program(folder);
    say(QStringLiteral("restart %1").arg(run_pending_restart() ? QStringLiteral("run") : QStringLiteral("none")));
    return code;
}

// "订单维护" opened from its menu item; 关于 → 退出 → "退出系统用其它用户登陆"
// → 确定 while its page is open, then again after the page was closed with
// the toolbar's 退出. Should the window still be there, it is left with
// "退出系统", so the session ends whatever happened.
void page_closed_then_log_in_again(TF_main* main)
{
    QPointer<TF_main> window = main;
    QList<QAction*> items;
    clickable_items(main->m_main->actions(), items);
    for (QAction* item : items) {
        if (item->property("tag").toString() != QLatin1String("202"))
            continue;
        say(QStringLiteral("program %1").arg(item->text()));
        item->trigger();
        QTest::qWait(20);
        break;
    }
    say(QStringLiteral("pages %1").arg(main->visible_page_count()));
    exit_answer = 2;
    main->mi_exit->trigger();
    QTest::qWait(20);
    if (!window)
        return;
    say(QStringLiteral("page closed"));
    QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
    QTest::qWait(20);
    say(QStringLiteral("pages %1").arg(main->visible_page_count()));
    main->mi_exit->trigger();
    QTest::qWait(20);
    if (!window)
        return;
    say(QStringLiteral("still open"));
    exit_answer = 1;
    main->mi_exit->trigger();
}

TEST(DISABLED_ExitChild, PageClosedThenLogInAsAnotherUser)
{
    const QString folder = qEnvironmentVariable(child_env);
    ASSERT_FALSE(folder.isEmpty());
    const int code = run_demo_session(folder, QStringLiteral("admin"), QStringLiteral("admin123"),
                                      page_closed_then_log_in_again);
    say(QStringLiteral("ended %1").arg(code));
}

// The session, in a process of its own.
TEST(DISABLED_ExitChild, EveryProgramOpenedThenExit)
{
    const QString folder = qEnvironmentVariable(child_env);
    ASSERT_FALSE(folder.isEmpty());
    const int code =
        run_demo_session(folder, QStringLiteral("admin"), QStringLiteral("admin123"), open_everything_and_exit);
    say(QStringLiteral("ended %1").arg(code));
}

// A fresh demo installation in the folder.
QString make_demo(const QTemporaryDir& dir)
{
    return demochild::build_demo(dir.filePath(QStringLiteral("demo")));
}

// What a child session did: its output lines, and all it wrote for the
// failure messages.
struct ChildRun {
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QStringList out;
    std::string all;
};

// Runs the named child session on the installation, waiting at most ms.
ChildRun run_child(const QString& folder, const QString& test, int ms)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(child_env), folder);
    demochild::start(p, env, test);
    ChildRun run;
    if (!p.waitForStarted(-1))
        return run;
    const testsupport::Waited w = testsupport::wait_bounded(p, QStringLiteral("the child ") + test, {ms, ms});
    run.ended = w.ended;
    if (!run.ended)
        ADD_FAILURE() << w.failure.toStdString();
    run.status = p.exitStatus();
    run.code = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.all = run.out.join(u'\n').toStdString() + "\n" + p.readAllStandardError().toStdString();
    return run;
}

TEST(ExitSession, EveryProgramOfEveryMenuOpenedThenExitShowsNoBox)
{
    QTemporaryDir dir;
    const QString folder = make_demo(dir);
    const ChildRun run = run_child(folder, QStringLiteral("DISABLED_ExitChild.EveryProgramOpenedThenExit"), 240000);
    const QStringList& out = run.out;
    const std::string& all = run.all;
    ASSERT_TRUE(run.ended) << "the session did not end: " << all;
    EXPECT_EQ(run.status, QProcess::NormalExit) << all;
    EXPECT_EQ(run.code, 0) << all;

    ASSERT_TRUE(out.contains(QStringLiteral("main window"))) << all;
    EXPECT_TRUE(out.filter(QRegularExpression(QStringLiteral("^(box|dialog) "))).isEmpty()) << all;
    const QStringList programs = out.filter(QRegularExpression(QStringLiteral("^program ")));
    const QStringList pages = out.filter(QRegularExpression(QStringLiteral("^page ")));
    // Every program menu of the demo: the master files, the sales documents,
    // the ERP documents, time cards and the demo's own pages.
    EXPECT_GE(programs.size(), 50) << all;
    EXPECT_EQ(pages.size(), programs.size()) << all;
    for (const QString& line : programs) {
        const QString tag = line.section(u' ', 1, 1);
        const QString caption = line.section(u' ', 2);
        EXPECT_TRUE(pages.contains(QStringLiteral("page %1 %2").arg(tag, caption))) << line.toStdString();
    }
    EXPECT_TRUE(out.contains(QStringLiteral("pages %1").arg(programs.size()))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("exit dialog 1"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("restart none"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("on view 0"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;

    // The log: one "open" row per program, the logout last.
    const QStringList log = demochild::log_rows(QDir(folder).filePath(QStringLiteral("db/rv_log.fdb")));
    for (const QString& line : programs)
        EXPECT_EQ(log.filter(QStringLiteral("open/%1/admin").arg(line.section(u' ', 1, 1))).size(), 1)
            << line.toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("logout/")).size(), 1) << log.join(u' ').toStdString();
    EXPECT_EQ(log.value(log.size() - 1), QStringLiteral("logout//admin")) << log.join(u' ').toStdString();
    for (const char* f : {"db/rv_sys.fdb", "db/rv_log.fdb", "db/001.fdb"})
        EXPECT_FALSE(rv::file_in_use(QDir(folder).filePath(QString::fromLatin1(f)))) << f;
}

// Logging in as another user after using a program: the page closed with
// 退出 is no reason to wait, so the second 确定 ends the session and starts
// the program again, without arguments. While the page was still open the
// option was refused with a message naming it.
TEST(ExitSession, PageClosedWithExitLetsTheUserLogInAgain)
{
    QTemporaryDir dir;
    const QString folder = make_demo(dir);
    const ChildRun run =
        run_child(folder, QStringLiteral("DISABLED_ExitChild.PageClosedThenLogInAsAnotherUser"), 120000);
    const QStringList& out = run.out;
    const std::string& all = run.all;
    ASSERT_TRUE(run.ended) << "the session did not end: " << all;
    EXPECT_EQ(run.status, QProcess::NormalExit) << all;
    ASSERT_TRUE(out.contains(QStringLiteral("program 订单维护"))) << all;
    const QStringList expected = {
        QStringLiteral("pages 1"),
        QStringLiteral("exit dialog 2"),
        QStringLiteral("box 程序\"订单维护\"还开着,请先用\"退出\"关闭它,再用其它用户登陆!"),
        QStringLiteral("exit dialog stayed"),
        QStringLiteral("page closed"),
        QStringLiteral("pages 0"),
        QStringLiteral("exit dialog 2"),
    };
    const QStringList steps = out.filter(QRegularExpression(QStringLiteral("^(pages|exit dialog|box|page closed|still open)")));
    EXPECT_EQ(steps.join(u'\n'), expected.join(u'\n')) << all;
    const QStringList starts = out.filter(QRegularExpression(QStringLiteral("^start ")));
    ASSERT_EQ(starts.size(), 1) << all;
    EXPECT_TRUE(starts[0].endsWith(QStringLiteral(" []"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("restart run"))) << all;
    EXPECT_TRUE(out.contains(QStringLiteral("ended 0"))) << all;
    for (const char* f : {"db/rv_sys.fdb", "db/rv_log.fdb", "db/001.fdb"})
        EXPECT_FALSE(rv::file_in_use(QDir(folder).filePath(QString::fromLatin1(f)))) << f;
}

} // namespace
