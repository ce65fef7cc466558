// SIGTERM, SIGINT and SIGHUP end the programs although the database client
// installs handlers that would swallow them: RV_ERP itself in its login
// dialog, a session in its main window (closed as on exit, the "logout" row
// written), and a command-line tool busy on a database.

#include "demo_child.h"
#include "support/bounded_child.h"
#include "support/program.h"
#include "support/schema_db.h"

#include "tools/demo_page/demo_page.h"
#include "forms/install.h"
#include "shell/main_window.h"
#include "shell/toolbar.h"

#include "core/dm_data.h"
#include "core/main_window_seam.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"
#include "tools/mkdemo/demo_builder.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

const char* const signal_child_env = "RV_SIGNAL_TEST_DEMO";
// Set for the session child: before "ready", the sales order is opened from
// its menu item and its master row edited from the toolbar and the keyboard.
const char* const edit_env = "RV_SIGNAL_TEST_EDIT";

// Opens 销售订单 as its menu item does and starts editing the current order:
// the toolbar's edit button, then a few keys into the focused control.
bool edit_an_order(TF_main* main)
{
    QAction* item = nullptr;
    for (QAction* a : main->findChildren<QAction*>())
        if (a->text() == QStringLiteral("销售订单"))
            item = a;
    if (!item)
        return false;
    item->trigger();
    TF_child* form = main->active_page_form();
    if (!form || !main->tb_main->bt_edit->isEnabled())
        return false;
    main->tb_main->bt_edit->click();
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    for (const char c : {'x', 'y', 'z'}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X + (c - 'x'), Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X + (c - 'x'), Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(focus, &release);
    }
    return form->unsaved_edits();
}

QString make_demo(const QTemporaryDir& dir, bool with_programs)
{
    if (!with_programs)
        return demochild::build_demo(dir.filePath(QStringLiteral("demo")));
    DemoOptions o;
    o.folder = dir.filePath(QStringLiteral("demo"));
    o.schema_dir = testsupport::schema_dir();
    if (with_programs)
        o.program_dir = QFileInfo(testsupport::program_path(QStringLiteral("RV_ERP"))).absolutePath();
    build_demo_installation(o);
    return o.folder;
}

// Waits until the process holds the file (it has attached the database),
// bounded by the work the process does to get there.
bool wait_for_lock(QProcess& p, const QString& file)
{
    const testsupport::Waited w =
        testsupport::wait_until(p, QStringLiteral("the program to attach ") + file, [&] { return rv::file_in_use(file); });
    if (!w.ended)
        ADD_FAILURE() << w.failure.toStdString();
    return w.ended;
}

// Sends the signal and waits for the process to end: its orderly close, or
// the end its grace period of a few seconds forces. Bounded by the work the
// close does, and by a minute without work (far past the grace period).
// Killed when it does not end, so the test never leaves it behind. Empty
// when it ended.
std::string ends_on(QProcess& p, int signo)
{
    ::kill(pid_t(p.processId()), signo);
    const testsupport::Waited w = testsupport::wait_bounded(
        p, QStringLiteral("the program to end on signal %1").arg(signo), {60000, 60000});
    return w.failure.toStdString();
}

QStringList log_types_and_users(const QString& folder)
{
    auto log = testsupport::open_db(QDir(folder).filePath(QStringLiteral("db/rv_log.fdb")), true);
    rv::db::Statement st(log.get());
    st.setSql(QStringLiteral("SELECT OPR_TYPE, USER_NO FROM P_SYS_LOGM ORDER BY LOG_SEQ"));
    st.execute();
    QStringList out;
    while (st.fetch())
        out << st.stringValue(0).trimmed() + u'/' + st.stringValue(1).trimmed();
    return out;
}

TEST(Signals, RvErpInItsLoginDialogEndsOnEachSignal)
{
    QTemporaryDir dir;
    const QString folder = make_demo(dir, true);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(QDir(folder).filePath(QStringLiteral("RV_ERP")), {QStringLiteral("succ")});
        ASSERT_TRUE(p.waitForStarted(-1));
        ASSERT_TRUE(wait_for_lock(p, QDir(folder).filePath(QStringLiteral("db/rv_log.fdb"))))
            << p.readAllStandardError().toStdString();
        QThread::msleep(300); // into the login dialog
        EXPECT_EQ(ends_on(p, signo), "");
        EXPECT_FALSE(rv::file_in_use(QDir(folder).filePath(QStringLiteral("db/rv_sys.fdb"))));
    }
}

// The session side of the next test, in a process of its own: logs in as the
// demo administrator, says "ready" once the main window shows and runs the
// message loop until something ends it.
TEST(DISABLED_SignalChild, SessionInTheMainWindow)
{
    const QString folder = qEnvironmentVariable(signal_child_env);
    ASSERT_FALSE(folder.isEmpty());
    install_main_window();
    install_forms();
    register_demo_forms();
    set_message_loop_hook([](QWidget* w) -> int {
        if (!w)
            return 0;
        w->show();
        QTimer::singleShot(0, [w] {
            if (qEnvironmentVariableIsSet(edit_env) && !edit_an_order(qobject_cast<TF_main*>(w)))
                std::fputs("not edited\n", stdout);
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        });
        return QApplication::exec();
    });
    demochild::log_in_when_asked(QStringLiteral("admin"), QStringLiteral("admin123"));
    demochild::run_program(folder);
}

QStringList order_rows(const QString& folder)
{
    auto erp = testsupport::open_db(QDir(folder).filePath(QStringLiteral("db/001.fdb")), true);
    rv::db::Statement st(erp.get());
    st.setSql(QStringLiteral("SELECT DOC_NO, CUST_NO, REMARK, FLAG FROM DEMO_ORDER_M ORDER BY DOC_NO"));
    st.execute();
    QStringList out;
    while (st.fetch())
        out << QStringList{st.stringValue(0), st.stringValue(1), st.stringValue(2), st.stringValue(3)}.join(u'|');
    return out;
}

// A session, with or without an order being edited, ends on a signal as on
// exit: the edits dropped, the logout row written, every file let go.
TEST(Signals, SessionInTheMainWindowClosesAsOnExitAndWritesTheLogout)
{
    const struct {
        bool edited;
        int signo;
    } cases[] = {{false, SIGTERM}, {true, SIGTERM}, {true, SIGINT}, {true, SIGHUP}};
    for (const auto [edited, signo] : cases) {
        SCOPED_TRACE(edited ? "an order edited" : "nothing edited");
        SCOPED_TRACE(signo);
        QTemporaryDir dir;
        const QString folder = make_demo(dir, false);
        const QStringList orders = order_rows(folder);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(signal_child_env), folder);
        if (edited)
            env.insert(QString::fromLatin1(edit_env), QStringLiteral("1"));
        demochild::start(p, env, QStringLiteral("DISABLED_SignalChild.SessionInTheMainWindow"));
        ASSERT_TRUE(p.waitForStarted(-1));
        const testsupport::Waited ready = testsupport::wait_until(
            p, QStringLiteral("the session to be ready in the main window"),
            [&] { return p.peek(p.bytesAvailable()).contains("ready\n"); });
        QByteArray out = p.readAllStandardOutput();
        ASSERT_TRUE(ready.ended) << ready.failure.toStdString() << out.toStdString()
                                 << p.readAllStandardError().toStdString();
        ASSERT_FALSE(out.contains("not edited")) << out.toStdString();

        ASSERT_EQ(ends_on(p, signo), "");
        out += p.readAllStandardOutput();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
        EXPECT_EQ(log_types_and_users(folder).filter(QStringLiteral("logout/admin")).size(), 1) << log_types_and_users(folder).join(u' ').toStdString();
        for (const char* f : {"db/rv_sys.fdb", "db/rv_log.fdb", "db/001.fdb"})
            EXPECT_FALSE(rv::file_in_use(QDir(folder).filePath(QString::fromLatin1(f)))) << f;
        EXPECT_EQ(order_rows(folder), orders);
    }
}

// A tool running a script against a database that never ends by itself.
TEST(Signals, ScriptRunnerOnADatabaseEndsOnSigterm)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("b.fdb"));
    testsupport::create_schema_db(db, {QStringLiteral("business.sql")});
    QProcess p;
    p.start(testsupport::program_path(QStringLiteral("rv_script_run")), {QStringLiteral("--database"), db});
    ASSERT_TRUE(p.waitForStarted(-1));
    p.write("declare @i int\nset @i = 0\nwhile 1 = 1 begin\n set @i = @i + 1\n if @i > 1000000 set @i = 0\nend\n");
    p.waitForBytesWritten(5000);
    p.closeWriteChannel();
    ASSERT_TRUE(wait_for_lock(p, db)) << p.readAllStandardError().toStdString();
    EXPECT_EQ(ends_on(p, SIGTERM), "");
}

} // namespace
