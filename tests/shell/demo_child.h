#pragma once
// A demo session in a process of its own. The parent starts this test
// program again running only one disabled test (the child); the child
// answers the login dialog and runs RV_ERP's start-up on the installation.

#include "forms/install.h"
#include "report/install.h"
#include "script/debugger/install.h"
#include "script/install.h"
#include "shell/install.h"
#include "shell/main_window.h"
#include "shell/menu.h"
#include "shell/script_list.h"
#include "tools/demo_page/demo_page.h"
#include "upgrade/update_new.h"

#include "support/child_test.h"
#include "support/db.h"
#include "support/kept_demo.h"
#include "support/login.h"
#include "support/schema_db.h"
#include "support/step_watch.h"

#include "core/login_dialog.h"
#include "core/main_window_seam.h"
#include "core/startup.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "tools/mkdemo/demo_builder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include <gtest/gtest.h>

namespace demochild {

// One line to the parent, which reads the child's output. Each line is a
// step of the child: one that writes nothing for too long ends by itself
// (see step_watch.h).
inline void say(const QString& line)
{
    QString one = line;
    one.replace(u'\r', u' ').replace(u'\n', u' ');
    testsupport::StepWatch::mark(one);
    std::fputs(one.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The layers and forms RV_ERP's main() registers.
inline void install_program_layers()
{
    install_script();
    install_script_debugger();
    install_shell();
    install_report();
    install_forms();
    install_upgrade();
    register_demo_forms();
    register_script_list_form();
}

// Every message box is written to the output as "box <text>" and answered:
// questions "No" (but those whose text is in `confirmed`: "Yes"), the others
// "Yes" or "OK"; `then` is told each box's text once it is written.
inline void say_boxes(const QStringList& confirmed = {}, const std::function<void(const QString&)>& then = {})
{
    rv::msg::set_hook([confirmed, then](const rv::msg::Call& c) {
        say(QStringLiteral("box %1").arg(c.text));
        if (then)
            then(c.text);
        switch (c.buttons) {
        case rv::msg::Buttons::Yes:
        case rv::msg::Buttons::YesNo:
        case rv::msg::Buttons::YesNoCancel:
        case rv::msg::Buttons::YesCancel:
            return c.kind == rv::msg::Kind::Question && !confirmed.contains(c.text) ? rv::msg::Result::No
                                                                                     : rv::msg::Result::Yes;
        default: return rv::msg::Result::Ok;
        }
    });
}

// A fresh demo installation in the folder, from this build's schema files;
// returns the folder (see kept_demo.h).
inline QString build_demo(const QString& folder)
{
    return testsupport::demo_copy(folder);
}

// The program items a user can click, menu by menu in the order shown: the
// fixed entries and the menu groups (they open no form) left out.
inline void clickable_items(const QList<QAction*>& actions, QList<QAction*>& out)
{
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled())
            continue;
        if (is_fixed_menu_tag(a->property("tag").toInt()))
            continue;
        if (a->menu())
            clickable_items(a->menu()->actions(), out);
        else
            out << a;
    }
}

// opr_type/program_no/user_no of the master rows of the log database file,
// in the order written.
inline QStringList log_rows(const QString& log_file)
{
    auto log = testsupport::open_db(log_file, true);
    rv::db::Statement st(log.get());
    st.setSql(QStringLiteral("SELECT OPR_TYPE, PROGRAM_NO, USER_NO FROM P_SYS_LOGM ORDER BY LOG_SEQ"));
    st.execute();
    QStringList out;
    while (st.fetch())
        out << st.stringValue(0).trimmed() + u'/' + st.stringValue(1).trimmed() + u'/' + st.stringValue(2).trimmed();
    return out;
}

// Once RV_ERP's start-up shows its main window, the session runs on it
// inside the program's own message loop.
inline void run_session_on_main_window(const std::function<void(TF_main*)>& session)
{
    set_message_loop_hook([session](QWidget* w) -> int {
        auto* main = qobject_cast<TF_main*>(w);
        if (!main)
            return 0;
        main->show();
        say(QStringLiteral("main window"));
        QTimer::singleShot(0, main, [main, session] { session(main); });
        return QApplication::exec();
    });
}

// Starts this test program running only the named (disabled) test.
inline constexpr auto& start = testsupport::start_child_test;

// The login dialog as a user finds it ready for 登陆: on the screen, taking
// clicks, its systems listed and no step of it running (the hourglass: a click
// then is dropped, and a call in code would run inside the step).
inline bool login_ready(TF_login* login)
{
    return login && login->isVisible() && login->isEnabled() && login->bt_login->isEnabled() &&
           !rv::LongStep::running() && QApplication::activeModalWidget() == login &&
           login->cmb_sys->count() > 0;
}

// How long the login may take to be reached once its dialog shows, on the
// clock.
inline constexpr int login_bound_ms = 180000;
// How long a click on 登陆 is given before it counts as lost.
inline constexpr int login_click_ms = 3000;

// Logs in as the user once the login dialog is ready. A dialog still there
// (ready again) a while after the click is answered again; one that never
// lets the session in within the bound fails the test, says so and is
// cancelled, so that the program ends.
inline void log_in_when_asked(const QString& user, const QString& password)
{
    auto* timer = new QTimer(qApp);
    auto* waited = new QElapsedTimer;
    auto* since_click = new QElapsedTimer;
    auto clicks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::destroyed, [waited, since_click] {
        delete waited;
        delete since_click;
    });
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, since_click, clicks, user, password] {
        TF_login* login = testsupport::login_shown();
        if (*clicks > 0 && !login) {
            // The dialog went: the login was reached (or refused and closed).
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (login && !waited->isValid())
            waited->start();
        if (waited->isValid() && waited->elapsed() > login_bound_ms) {
            timer->stop();
            timer->deleteLater();
            const QString why = *clicks == 0
                ? QStringLiteral("login not reached: the login dialog was never ready within %1 s")
                      .arg(login_bound_ms / 1000)
                : QStringLiteral("login not reached: 登陆 clicked %1 times, the dialog still open after %2 s")
                      .arg(*clicks)
                      .arg(login_bound_ms / 1000);
            say(why);
            ADD_FAILURE() << why.toStdString();
            if (login)
                login->reject();
            return;
        }
        if (!login_ready(login) || (since_click->isValid() && since_click->elapsed() < login_click_ms))
            return;
        ++*clicks;
        since_click->start();
        testsupport::log_in(login, user, password);
    });
    timer->start(10);
}

// RV_ERP's start-up with "succ" on the installation in the folder; returns
// when its message loop ends.
inline int run_program(const QString& folder)
{
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("RV_ERP")));
    QByteArray succ("succ");
    char* argv[] = {name.data(), succ.data(), nullptr};
    int argc = 2;
    testsupport::StepWatch::mark(QStringLiteral("the program's start"));
    return start_application(argc, argv, folder);
}

} // namespace demochild
