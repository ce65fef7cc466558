// The login of a client session in a process of its own, the way the
// scenario children log in: the answer to the login dialog waits until the
// dialog is ready for a user's click, however slowly the server lets it fill
// its lists, and the session gets in. A child that never gets past the
// dialog ends within a bound of its own, saying where it stood, and the
// parent's wait, judging it by the steps it writes, gives up on its own
// bound even though the child's threads keep waking.

#include "demo_child.h"
#include "held_server.h"
#include "server_demo.h"
#include "support/bounded_child.h"
#include "support/step_watch.h"

#include "platform/sys/long_step.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace serverdemo {

namespace {

using demochild::say;

// Every call to the server repaints the window at once (a slow server makes
// it repaint the same way): the answer's timer fires in the middle of the
// dialog's fill.
TEST(DISABLED_LoginClickChild, LogsInWhileTheDialogFills)
{
    rv::LongStep::set_delay(0);
    run_client_session([](TF_main*) { QApplication::exit(0); });
}

// The login dialog left alone: the process stands in it.
TEST(DISABLED_LoginClickChild, NeverLogsIn)
{
    const QString folder = qEnvironmentVariable(client_env);
    demochild::install_program_layers();
    demochild::say_boxes();
    say(QStringLiteral("ended %1").arg(demochild::run_program(folder)));
}

class LoginClick : public HeldServerSuite {
protected:
    void SetUp() override
    {
        if (port <= 0)
            GTEST_SKIP() << "no server";
        connect_checks();
    }

    // The user remembered from an earlier login on the client: the dialog
    // reads the user's databases and attaches the business database as it
    // shows.
    static bool remember_the_user(int n)
    {
        QFile ini(client(n) + QStringLiteral("/ini/sys.ini"));
        if (!ini.open(QIODevice::ReadOnly))
            return false;
        QString text = QString::fromUtf8(ini.readAll());
        ini.close();
        static const QRegularExpression line(QStringLiteral("^user_list=[^\\r\\n]*"),
                                             QRegularExpression::MultilineOption |
                                                 QRegularExpression::CaseInsensitiveOption);
        if (text.contains(line))
            text.replace(line, QStringLiteral("user_list=admin"));
        else
            text.replace(QStringLiteral("[SYS]\n"), QStringLiteral("[SYS]\nuser_list=admin\n"));
        return text.contains(QStringLiteral("user_list=admin")) && ini.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               ini.write(text.toUtf8()) > 0;
    }
};

struct Tsession_case {
    const char* name;
    const char* child;
    // RV_TEST_STEP_BOUND_S for the child; none: its default.
    const char* step_bound_s;
    // The parent's bound on a child that writes no step, in seconds.
    int still_s;
    // Whether the child ends by itself, with the code and the line.
    bool ends;
    int code;
    const char* line;
};

TEST_F(LoginClick, ASessionLogsInOrEndsWithinItsBoundNamingTheStep)
{
    ASSERT_TRUE(remember_the_user(1));
    // Each attachment of the business database takes half a second.
    erp->execute(QStringLiteral("create or alter trigger RV_TEST_SLOW_ATTACH on connect as "
                                "declare t timestamp; "
                                "begin "
                                "  t = cast('NOW' as timestamp); "
                                "  while (datediff(millisecond from t to cast('NOW' as timestamp)) < 500) do "
                                "  begin end "
                                "end"));
    const auto fast_again = qScopeGuard([&] { erp->execute(QStringLiteral("drop trigger RV_TEST_SLOW_ATTACH")); });
    const Tsession_case cases[] = {
        {"answered while it fills", "LogsInWhileTheDialogFills", "180", 300, true, 0, "main window"},
        {"left alone, its own bound", "NeverLogsIn", "8", 300, true, testsupport::step_bound_exit_code,
         "no next step within 8 s after the step \"the program's start\": the child gives up"},
        // Its own bound far off: the parent's wait gives up, though the
        // child's threads go on waking.
        {"left alone, the parent's bound", "NeverLogsIn", "100000", 15, false, -1, nullptr},
    };
    for (const Tsession_case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        QList<QPair<QString, QString>> env;
        if (c.step_bound_s)
            env << qMakePair(QString::fromLatin1(testsupport::step_bound_env), QString::fromLatin1(c.step_bound_s));
        start_client(p, 1, QStringLiteral("DISABLED_LoginClickChild.") + QString::fromLatin1(c.child), env);
        QElapsedTimer clock;
        clock.start();
        const testsupport::Waited w =
            testsupport::wait_bounded(p, QString::fromLatin1(c.name), {300000, c.still_s * 1000LL, true});
        if (!c.ends) {
            ASSERT_FALSE(w.ended);
            EXPECT_TRUE(w.failure.startsWith(QStringLiteral("timed out after %1 s without writing a step").arg(c.still_s)))
                << w.failure.toStdString();
            // Its whole bound, and not much more: the kill and the stacks.
            EXPECT_LT(clock.elapsed(), (c.still_s + 240) * 1000LL) << w.failure.toStdString();
            continue;
        }
        ASSERT_TRUE(w.ended) << w.failure.toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const std::string all = out.toStdString() + QString::fromUtf8(p.readAllStandardError()).toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << all;
        EXPECT_EQ(p.exitCode(), c.code) << all;
        EXPECT_TRUE(out.split(u'\n').contains(QString::fromUtf8(c.line))) << all;
        EXPECT_FALSE(out.contains(QStringLiteral("box "))) << all;
        EXPECT_FALSE(out.contains(QStringLiteral("login not reached"))) << all;
    }
}

} // namespace

} // namespace serverdemo
