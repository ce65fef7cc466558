// The status bar: text commands from scripts, the progress bars, the status
// history and the session clock.

#include "test_main_window_fixture.h"

#include "shell/status.h"

#include "core/globals.h"

#include "platform/sys/text_commands.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <variant>

using namespace shelltest;

namespace {

// A step of a sequence: a text or a number.
using Step = std::variant<const char*, qint64>;

// Feeds the steps in order through the two entry points a script command can take, texts as UTF-8
// and numbers as qint64. Order matters: an "@set_..." text only takes effect when the next number
// arrives.
void run(Tmain_status& s, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        if (std::holds_alternative<const char*>(step))
            s.command_text(QString::fromUtf8(std::get<const char*>(step)));
        else
            s.command_number(std::get<qint64>(step));
    }
}

// The history, its last named form and the active form are globals that outlive a test, so SetUp
// resets them; otherwise one test's texts would show up in the next. As a fixture member, s is
// constructed before globals_init() runs and destroyed after globals_free().
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        status_history.clear();
        status_history_form = nullptr;
        active_child_form = nullptr;
    }
    void TearDown() override { globals_free(); }
    Tmain_status s;
};

} // namespace

// Each row gets its own Tmain_status, so a bar the row doesn't touch must still show its starting
// state: hidden, maximum 100, position 0.
TEST_F(StatusTest, SequencesTable)
{
    struct Row {
        const char* name;
        std::vector<Step> steps;
        const char* panel5;
        bool main_visible, child_visible;
        int main_max, main_pos, child_max, child_pos;
    };
    // A position rewrites panel 5 as text, space, position/maximum: "导入中" with 5 of 100 gives "导入中
    // 5/100", and without a text the leading space stays, as in " 3/8". This happens even while
    // the bar is hidden, as the last row shows, where 30 is also cut to the maximum of 10. A
    // number with no command waiting becomes the text itself, taken modulo 2^32, so -1 reads
    // 4294967295.
    const Row rows[] = {
        {"bar with position",
         {"@set_progress1_max", qint64(100), "@show progress1", "导入中", "@set_progress1_pos", qint64(5)},
         "导入中 5/100", true, false, 100, 5, 100, 0},
        {"second bar", {"@show progress2", "@set_progress2_max", qint64(8), "@set_progress2_pos", qint64(3)},
         " 3/8", false, true, 100, 0, 8, 3},
        {"number without a pending command", {qint64(42)}, "42", false, false, 100, 0, 100, 0},
        {"negative number as unsigned 32 bits", {qint64(-1)}, "4294967295", false, false, 100, 0, 100, 0},
        {"unknown @set command makes the number the text", {"@set_other", qint64(7)}, "7", false, false, 100, 0, 100, 0},
        {"pending command used once", {"@set_progress1_max", qint64(50), qint64(9)}, "9", false, false, 50, 0, 100, 0},
        {"case differs: a status text", {"@Show progress1"}, "@Show progress1", false, false, 100, 0, 100, 0},
        {"show then hide", {"@show progress1", "@show progress2", "@hide progress1"}, "", false, true, 100, 0, 100, 0},
        {"position past the maximum stays full", {"@set_progress1_max", qint64(10), "@set_progress1_pos", qint64(30)},
         " 10/10", false, false, 10, 10, 100, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Tmain_status st;
        run(st, r.steps);
        EXPECT_EQ(st.panel(5)->text(), QString::fromUtf8(r.panel5));
        // isHidden() reads the bar's own show or hide state. isVisible() would also depend on its
        // parents being shown, and nothing here shows st.
        EXPECT_EQ(!st.pb_main->isHidden(), r.main_visible);
        EXPECT_EQ(!st.pb_child->isHidden(), r.child_visible);
        EXPECT_EQ(st.pb_main->maximum(), r.main_max);
        EXPECT_EQ(st.pb_main->value(), r.main_pos);
        EXPECT_EQ(st.pb_child->maximum(), r.child_max);
        EXPECT_EQ(st.pb_child->value(), r.child_pos);
        // A number uses up the waiting command even when the command is unknown, as with
        // "@set_other".
        EXPECT_TRUE(st.pending_command.isEmpty());
    }
}

// The same argument has two meanings: on a hidden bar the number becomes the maximum and the
// position starts at 0, while on a bar already showing it is the position. So 50, 10, 20 ends at
// 20 of 50.
TEST_F(StatusTest, ShowProgressSetsMaximumThenPositions)
{
    s.show_progress(true, 50, false, 0);
    EXPECT_FALSE(s.pb_main->isHidden());
    EXPECT_EQ(s.pb_main->maximum(), 50);
    EXPECT_EQ(s.pb_main->value(), 0);
    s.show_progress(true, 10, false, 0);
    s.show_progress(true, 20, false, 0);
    EXPECT_EQ(s.pb_main->maximum(), 50);
    EXPECT_EQ(s.pb_main->value(), 20);
    EXPECT_TRUE(s.pb_child->isHidden());
    s.show_progress(false, 0, false, 0);
    EXPECT_TRUE(s.pb_main->isHidden());

    s.command_text(QStringLiteral("消息"));
    // Left without its number, so that clearing has a waiting command to drop as well as a text
    // and two visible bars.
    s.command_text(QStringLiteral("@set_progress2_max"));
    s.show_progress(true, 5, true, 6);
    s.clear_status_message();
    EXPECT_TRUE(s.status_text.isEmpty());
    EXPECT_TRUE(s.pending_command.isEmpty());
    EXPECT_TRUE(s.panel(5)->text().isEmpty());
    EXPECT_TRUE(s.pb_main->isHidden());
    EXPECT_TRUE(s.pb_child->isHidden());
}

TEST_F(StatusTest, ClockShowsAndAdvances)
{
    EXPECT_TRUE(s.sync_clock());
    EXPECT_TRUE(s.Timer2.isActive());
    EXPECT_EQ(s.Timer2.interval(), 1000);
    // A value set from elsewhere is where the clock goes on from.
    session_clock = QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59, 500));
    s.clock_tick();
    EXPECT_GE(session_clock, QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59, 500)));
    EXPECT_LT(session_clock, QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0, 500)));
    // Half a second before midnight, the prefix holds while less than 500 ms is added; the
    // milliseconds are left out because they vary from run to run.
    EXPECT_TRUE(s.panel(4)->text().startsWith(QStringLiteral("系统时间:2026-03-04 23:59:59.")));
    session_clock = QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0, 500));
    // Only displays session_clock without advancing it, so the text can be compared exactly,
    // across the change of day.
    s.show_clock();
    EXPECT_EQ(s.panel(4)->text(), QStringLiteral("系统时间:2026-03-05 00:00:00.500"));
}

// A tick moves the clock by the time that really passed, so the shown time
// runs, milliseconds included, instead of repeating the milliseconds of the
// last synchronisation.
TEST_F(StatusTest, ClockRunsWithTheTimeThatPassed)
{
    // The outer timer encloses both the synchronisation and the tick, the inner one lies between
    // them. The clock's movement must fall between the two readings, so a slow machine widens the
    // bounds and needs no fixed tolerance.
    QElapsedTimer outer;
    outer.start();
    s.sync_clock();
    const QDateTime synced = session_clock;
    QElapsedTimer inner;
    inner.start();
    QThread::msleep(120);
    const qint64 at_least = inner.elapsed();
    s.clock_tick();
    const qint64 at_most = outer.elapsed();
    const qint64 moved = synced.msecsTo(session_clock);
    EXPECT_GE(moved, at_least);
    EXPECT_LE(moved, at_most);
    // Ticks keep running on from there.
    QThread::msleep(30);
    const QDateTime before = session_clock;
    s.clock_tick();
    EXPECT_GE(before.msecsTo(session_clock), 30);
}

TEST_F(StatusTest, MailLight)
{
    // The timer runs and the panel shows only while the alert is on; repeating the same state must
    // not disturb the switch back to off.
    s.set_mail_alert(true);
    EXPECT_TRUE(s.Timer3.isActive());
    EXPECT_EQ(s.Timer3.interval(), 500);
    EXPECT_FALSE(s.pnl_email->isHidden());
    s.set_mail_alert(true); // no change
    s.set_mail_alert(false);
    EXPECT_FALSE(s.Timer3.isActive());
    EXPECT_TRUE(s.pnl_email->isHidden());
}

// The history names the data form before its first text, once per switch.
TEST_F(MainWindowTest, StatusHistoryNamesTheActiveDataForm)
{
    status_history.clear();
    // With no form named yet, the first text counts as a switch and puts "程序31" ahead of it.
    status_history_form = nullptr;
    TF_child* a = open(QStringLiteral("31"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(active_child_form, a);
    // Through the sink the main window registered when shown.
    {
        rv::msg::Recorder quiet;
        main->FormShow();
    }
    ASSERT_EQ(rv::text_command_sink(), main.data());
    rv::send_text_command(QStringLiteral("第一条"));
    rv::send_text_command(QStringLiteral("第二条"));
    TF_child* b = open(QStringLiteral("32"));
    ASSERT_EQ(active_child_form, b);
    // No command is waiting, so the number is recorded as the text "3", after the name of the
    // newly active form.
    rv::send_number_command(3);
    // A form that is no data form adds no name.
    TF_child* c = open(QStringLiteral("33"), QStringLiteral("TF_testplain"));
    ASSERT_EQ(active_child_form, c);
    main->text(QStringLiteral("普通"));
    EXPECT_EQ(status_history, (QStringList{"程序31", "第一条", "第二条", "程序32", "3", "普通"}));
    EXPECT_EQ(main->sttb_m->panel(5)->text(), QStringLiteral("普通"));
}
