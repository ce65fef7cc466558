// The interpreter's debugger side: pauses by step mode, breakpoints, resuming
// inside blocks, the stop request, the window hooks and the stepped-into call.

#include "script_support.h"

#include "script/debug_hooks.h"

#include <functional>

namespace {

// A window that records what the engine hands it; as a callee's window it
// steps its object to the end (or fails, or gives up) without a screen.
class RecordingWindow : public rvs::DebugWindow {
public:
    explicit RecordingWindow(rvs::Tfun_rec* entry = nullptr) : entry(entry) { rvs::debug_window_opened(this); }
    ~RecordingWindow() override { rvs::debug_window_closed(this); }

    void add_message(const QString& text) override { lines << text; }
    void add_number(qint64 value) override { lines << QStringLiteral("#%1").arg(value); }
    void add_result_tab(rvs::ScriptQuery*) override { ++result_tabs; }
    void exec_line_changed(int line) override { exec_lines << line; }
    rvs::Tfun_rec* debugged_entry() const override { return entry; }
    void entry_released() override { entry = nullptr; }
    bool run_modal(rvs::Tdata_rec* result, QString* error) override
    {
        rvs::Tuser_fun* o = entry->object.get();
        if (give_up) {
            *error = QString();
            return false;
        }
        try {
            for (int i = 0; i < 100; ++i) {
                rvs::set_step_mode(o, 0);
                rvs::set_debug_mode(o, 1);
                rvs::run_from(o, o->paused_node, result);
                if (!o->paused_node)
                    return true;
                pauses << o->paused_node->line;
                rvs::set_exec_line(o, o->paused_node->line);
            }
        } catch (const rvs::ScriptError& e) {
            *error = e.text();
        }
        return false;
    }
    void set_window_hidden(bool hidden) override { hidden_calls << hidden; }

    rvs::Tfun_rec* entry;
    bool give_up = false;
    QStringList lines;
    int result_tabs = 0;
    QList<int> exec_lines;
    QList<int> pauses;
    QList<bool> hidden_calls;
};

class DebugHooksTest : public ScriptTest {
protected:
    void TearDown() override
    {
        rvs::set_debug_window_factory(nullptr);
        rvs::set_debug_idle_hook(nullptr);
        rvs::set_stop_request(false);
        while (rvs::debug_runs_active() > 0)
            rvs::debug_run_end();
        ScriptTest::TearDown();
    }

    // Steps an object like the window does, in one step mode, from its reset
    // state: what each step printed, "@<line>" for each pause, "end" when the
    // run finished, "!" and the error when it failed.
    QString trace(rvs::Tfun_rec* f, int mode, const QList<int>& breakpoints = {})
    {
        rvs::Tuser_fun* o = f->object.get();
        for (int line : breakpoints)
            rvs::toggle_breakpoint(o, line);
        QStringList out;
        for (int i = 0; i < 40; ++i) {
            printed.clear();
            rvs::set_step_mode(o, mode);
            rvs::set_debug_mode(o, 1);
            try {
                rvs::run_from(o, o->paused_node, nullptr);
            } catch (const rvs::ScriptError& e) {
                out << printed.join("") + testsupport::script_failure(e);
                return out.join(" ");
            }
            if (!o->paused_node) {
                out << printed.join("") + "end";
                return out.join(" ");
            }
            out << printed.join("") + QStringLiteral("@%1").arg(o->paused_node->line);
            rvs::set_exec_line(o, o->paused_node->line);
        }
        return out.join(" ") + " ...";
    }

    QString trace_text(const char* source, int mode, const QList<int>& breakpoints = {})
    {
        rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr, QString::fromUtf8(source));
        QString t = trace(f, mode, breakpoints);
        rvs::fun_free(f);
        return t;
    }
};

const char* const loop_source = "declare @i int\n"
                                "set @i = 0\n"
                                "while @i < 2\n"
                                "begin\n"
                                "  set @i = @i + 1\n"
                                "  print @i\n"
                                "end\n"
                                "print 'done'";

TEST_F(DebugHooksTest, PausesByStepModeAndBreakpoints)
{
    struct Case {
        const char* source;
        int mode;
        QList<int> breakpoints;
        const char* expected;
    } cases[] = {
        // the first statement runs without a pause, every new line pauses once
        {"print 'a'\nprint 'b'\nprint 'c'", 0, {}, "a@2 b@3 cend"},
        {"print 'a'\nprint 'b'; print 'c'\nprint 'd'", 1, {}, "a@2 bc@3 dend"},
        // run to breakpoint: only the first statement of line 5
        {"print 'a'\nprint 'b'\nprint 'c'\nprint 'd'\nprint 'e'; print 'f'\nprint 'g'", 2, {5}, "abcd@5 efgend"},
        {"print 'a'\nprint 'b'", 2, {}, "abend"},
        {"print 'a'\nprint 'b'", 3, {}, "a! 第2行\\n无效的调试方式!"},
        // a pause inside the loop ends its run; resuming runs the rest of the
        // body, then the condition again
        {loop_source, 0, {}, "@2 @3 @4 @5 @6 1@3 @4 @5 @6 2@3 @8 doneend"},
        {loop_source, 1, {}, "@2 @3 @4 @5 @6 1@3 @4 @5 @6 2@3 @8 doneend"},
        // continuing from inside the loop goes on through the enclosing blocks
        {loop_source, 2, {6}, "@6 1@6 2doneend"},
        {"declare @i int\nset @i = 0\nwhile @i < 5\nbegin\n  set @i = @i + 1\n  if @i = 2\n    break\n  print @i\nend\n"
         "print 'out'",
         2, {8}, "@8 1outend"},
        {"if 1 = 1\nbegin\n  print 'x'\n  print 'y'\nend\nprint 'z'", 2, {3}, "@3 xyzend"},
        {"print 'a'\nreturn\nprint 'b'", 2, {}, "aend"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trace_text(c.source, c.mode, c.breakpoints).toStdString(), std::string(c.expected)) << c.source;
}

TEST_F(DebugHooksTest, BreakpointToggles)
{
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr, "print 'a'");
    rvs::Tuser_fun* o = f->object.get();
    struct Step {
        int line;
        const char* after;
        int last;
    } steps[] = {{7, "7", 7}, {7, "7", 7}, {3, "7,3", 3}, {-7, "3", 7}, {-7, "3", 7}, {-5, "3", 5}, {-3, "", 3}};
    for (const Step& s : steps) {
        rvs::toggle_breakpoint(o, s.line);
        EXPECT_EQ(o->breakpoints.join(",").toStdString(), s.after) << s.line;
        EXPECT_EQ(o->last_bp_line, s.last) << s.line;
    }
    rvs::toggle_breakpoint(o, 4);
    EXPECT_TRUE(rvs::is_breakpoint(o, 4));
    EXPECT_FALSE(rvs::is_breakpoint(o, 5));
    rvs::fun_free(f);
}

TEST_F(DebugHooksTest, StopRequestEndsADebuggingRunAtItsNextStatement)
{
    const QString endless = QStringLiteral("declare @i int\nset @i = 0\nwhile 1 = 1\n  set @i = @i + 1");
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr, endless);
    rvs::Tuser_fun* o = f->object.get();
    int idle_calls = 0;
    // the idle hook is where the window takes the stop key
    rvs::set_debug_idle_hook([&] {
        if (++idle_calls == 3)
            rvs::set_stop_request(true);
    });
    rvs::debug_run_begin();
    rvs::set_step_mode(o, 2);
    rvs::set_debug_mode(o, 1);
    QString error;
    try {
        rvs::run_from(o, o->paused_node, nullptr);
    } catch (const rvs::ScriptError& e) {
        error = e.text();
    }
    rvs::debug_run_end();
    EXPECT_EQ(idle_calls, 3);
    EXPECT_EQ(error.toStdString(), " 第4行\r\n" + rvs::stop_text().toStdString());
    rvs::Tvar_rec* i = o->locals;
    while (i && i->name != "@i")
        i = i->next;
    ASSERT_NE(i, nullptr);
    EXPECT_GT(rvs::value_get_text(i).toInt(), 0);

    // outside a debugging run the request is not looked at
    rvs::fun_free(f);
    EXPECT_EQ(run("print 'a'\nprint 'b'"), "a|b");
    // a session's reset clears it
    RecordingWindow w;
    f = rvs::fun_get("t", QString(), nullptr, "print 'a'");
    rvs::debug_session_begin(f->object.get(), &w);
    EXPECT_FALSE(rvs::stop_requested());
    rvs::debug_session_end(f->object.get());
    EXPECT_EQ(f->depth, 0);
    rvs::fun_free(f);
}

TEST_F(DebugHooksTest, SessionSendsPrintsAndLinesToItsWindow)
{
    RecordingWindow w;
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr, "print 'a'\nprint 7\nprint 'c'");
    w.entry = f;
    rvs::debug_session_begin(f->object.get(), &w);
    EXPECT_EQ(f->debug_form, &w);
    EXPECT_EQ(rvs::engine().msg_form, &w);
    EXPECT_EQ(trace(f, 0).toStdString(), "@2 @3 end");
    EXPECT_EQ(w.lines.join("|").toStdString(), "a|#7|c");
    EXPECT_EQ(w.exec_lines, (QList<int>{2, 3}));
    rvs::debug_session_end(f->object.get());
    // after the session, prints go back to the sink
    EXPECT_EQ(rvs::engine().msg_form, nullptr);
    EXPECT_EQ(f->debug_form, nullptr);
    EXPECT_EQ(run("print 'z'"), "z");
    rvs::fun_free(f);
    EXPECT_EQ(w.entry, nullptr);
}

TEST_F(DebugHooksTest, SteppedIntoCallRunsTheCalleeInItsOwnWindow)
{
    db.put("p_inner", "create procedure p_inner (@a int, @b int output) as\nset @b = @a * 2\nprint 'inner'");
    db.put("f_dbl", "create function f_dbl (@a int) returns int as\nbegin\n  return @a * 2\nend");
    db.put("p_fail", "create procedure p_fail (@b int output) as\nset @b = 5\nraiserror('坏了', 16, 1)");
    const char* caller = "declare @x int, @y int\nset @x = 1\nexec p_inner 21, @x output\nset @y = f_dbl(@x)\nprint @y";
    const char* failing = "declare @x int\nset @x = 1\nexec p_fail @x output\nprint @x";

    struct Case {
        const char* source;
        int mode;
        bool factory, window_made, give_up;
        const char* expected;
        const char* messages;
        const char* callee_pauses;
    } cases[] = {
        // step into: the callee's window runs it; the output and the function
        // value come back
        {caller, 1, true, true, false, "@2 @3 @4 @5 end", "inner|#84", "2,3|2,3"},
        // step over: the callee runs directly
        {caller, 0, true, true, false, "@2 @3 @4 @5 end", "inner|#84", ""},
        // without a factory trace mode runs the callee directly
        {caller, 1, false, true, false, "@2 @3 @4 @5 end", "inner|#84", ""},
        {caller, 1, true, false, false, "@2 @3 ! 第3行\\np_inner.函数调用错误!", "", ""},
        // a failing callee fails the call; its half-set output is not copied
        {failing, 1, true, true, false, "@2 @3 ! 第3行\\np_fail.p_fail 第3行\\np_fail \\n坏了", "", "2,3"},
        // the same text as the call gives when stepped over
        {failing, 0, true, true, false, "@2 @3 ! 第3行\\np_fail.p_fail 第3行\\np_fail \\n坏了", "", ""},
        // a session ended in the callee's window fails the call too
        {caller, 1, true, true, true, "@2 @3 ! 第3行\\np_inner.调试已被用户中止!", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<RecordingWindow>> windows;
        if (c.factory)
            rvs::set_debug_window_factory([&](rvs::Tfun_rec* e) -> rvs::DebugWindow* {
                if (!c.window_made)
                    return nullptr;
                windows.push_back(std::make_unique<RecordingWindow>(e));
                windows.back()->give_up = c.give_up;
                return windows.back().get();
            });
        else
            rvs::set_debug_window_factory(nullptr);
        RecordingWindow own;
        rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr, QString::fromUtf8(c.source));
        own.entry = f;
        rvs::debug_session_begin(f->object.get(), &own);
        const QString t = trace(f, c.mode);
        rvs::debug_session_end(f->object.get());
        EXPECT_EQ(own.lines.join("|").toStdString(), std::string(c.messages)) << c.source << " mode " << c.mode;
        EXPECT_EQ(t.toStdString(), std::string(c.expected)) << c.source << " mode " << c.mode;
        QStringList pauses;
        for (const auto& w : windows) {
            QStringList p;
            for (int line : w->pauses)
                p << QString::number(line);
            pauses << p.join(",");
        }
        EXPECT_EQ(pauses.join("|").toStdString(), std::string(c.callee_pauses)) << c.source << " mode " << c.mode;
        // the caller's window stepped aside while its callee was debugged
        if (!windows.empty()) {
            EXPECT_EQ(own.hidden_calls.size(), qsizetype(2 * windows.size())) << c.source;
        }
        for (rvs::Tfun_rec* e : rvs::engine().fun_cache) {
            EXPECT_EQ(e->depth, 0) << e->name.toStdString();
            EXPECT_EQ(e->debug_form, nullptr) << e->name.toStdString();
        }
        EXPECT_EQ(rvs::engine().call_depth, 0);
        rvs::engine_shutdown();
    }
}

} // namespace
