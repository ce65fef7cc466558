/*
 * Connects script runs and compiles to debugger windows through state kept in the engine object:
 * the window list, the stop flag, the idle hook and the count of active runs. The poll functions
 * call the idle hook at intervals, then turn a stop request into an error. A session enters the
 * object's frame, resets it with the window attached, and gives the frame back at its end. A
 * stepped-into call does the same around a modal window, restoring the caller's state before the
 * outcome is passed on.
 */
#include "script/debug_hooks.h"

#include "script/internal.h"

#include <algorithm>
#include <chrono>

namespace rvs {

DebugWindow::~DebugWindow() = default;

void set_debug_window_factory(DebugWindowFactory factory) { engine().debug_window_factory = std::move(factory); }

bool has_debug_window_factory() { return bool(engine().debug_window_factory); }

void debug_window_opened(DebugWindow* window)
{
    auto& list = engine().debug_windows;
    if (window && std::find(list.begin(), list.end(), window) == list.end())
        list.push_back(window);
}

// The pointer is only compared here, never followed, so a window may call this while it is being
// destroyed. Frames saved for outer calls hold their own window pointer and must be cleared along
// with the entry's.
void debug_window_closed(DebugWindow* window)
{
    Engine& e = engine();
    std::erase(e.debug_windows, window);
    if (e.msg_form == window)
        e.msg_form = nullptr;
    for (Tfun_rec* f : e.fun_cache) {
        if (f->debug_form == window)
            f->debug_form = nullptr;
        for (Tframe_rec* fr : f->frames)
            if (fr->debug_form == window)
                fr->debug_form = nullptr;
    }
}

void set_stop_request(bool on) { engine().stop_request = on; }

bool stop_requested() { return engine().stop_request; }

QString stop_text() { return QStringLiteral("调试已被用户中止!"); }

QString compile_stop_text() { return QStringLiteral("编译已被用户中止!"); }

// With no run active, a leftover stop request does not end a compile.
void compile_poll()
{
    using clock = std::chrono::steady_clock;
    Engine& e = engine();
    if (e.debug_runs == 0)
        return;
    // Set on the first call that gets this far, so the hook waits 100 ms from then. With calls at
    // 0, 60 and 120 ms, only the last one runs it.
    static clock::time_point last = clock::now();
    const clock::time_point now = clock::now();
    if (now - last >= std::chrono::milliseconds(100)) {
        last = now;
        if (e.debug_idle)
            e.debug_idle();
    }
    // Tested after the hook, so a stop set inside the hook takes effect in this same call.
    if (e.stop_request)
        fail(compile_stop_text());
}

void debug_run_begin() { ++engine().debug_runs; }

void debug_run_end()
{
    Engine& e = engine();
    if (e.debug_runs > 0)
        --e.debug_runs;
}

int debug_runs_active() { return engine().debug_runs; }

// The caller must keep the returned count: with two nested runs this returns 2 and leaves 0, and
// debug_runs_resume puts the 2 back.
int debug_runs_suspend()
{
    Engine& e = engine();
    int saved = e.debug_runs;
    e.debug_runs = 0;
    return saved;
}

void debug_runs_resume(int saved) { engine().debug_runs = saved; }

void set_debug_idle_hook(std::function<void()> hook) { engine().debug_idle = std::move(hook); }

void debug_poll(Tuser_fun* obj, Tmdl_rec* node)
{
    using clock = std::chrono::steady_clock;
    // Separate from the timer in compile_poll, so neither delays the other's hook calls.
    static clock::time_point last = clock::now();
    Engine& e = engine();
    const clock::time_point now = clock::now();
    if (now - last >= std::chrono::milliseconds(100)) {
        last = now;
        if (e.debug_idle)
            e.debug_idle();
    }
    if (e.stop_request)
        raise_script_error(obj->entry, node, stop_text());
}

void debug_session_begin(Tuser_fun* obj, DebugWindow* window)
{
    // Entered before the reset, so a reset that throws has to leave the frame again or the entry
    // would go on counting as running.
    frame_enter(obj);
    try {
        fun_reset(obj, nullptr, window);
    } catch (...) {
        frame_leave(obj);
        throw;
    }
    obj->exec_line = -1;
}

void debug_session_end(Tuser_fun* obj)
{
    Engine& e = engine();
    Tfun_rec* entry = obj->entry;
    // Read before the frame is left, because the comparisons below need this session's window even
    // if the entry's field has changed by then.
    DebugWindow* window = entry ? entry->debug_form : nullptr;
    if (entry && entry->depth > 0)
        frame_leave(obj);
    if (entry && entry->debug_form == window)
        entry->debug_form = nullptr;
    obj->debug_mode = 0;
    obj->paused_node = nullptr;
    obj->pause_request = 0;
    // Prints of other runs go back to the main window.
    if (window && e.msg_form == window)
        e.msg_form = nullptr;
}

DebugWindow* debug_window_of(Tuser_fun* obj)
{
    if (obj && obj->entry && obj->entry->debug_form)
        return obj->entry->debug_form;
    return engine().msg_form;
}

Tfun_rec* debug_call(const QString& name, Connection* connection, Tvar_rec* args, bool by_name, Tfun_rec* caller,
                     Tdata_rec* result)
{
    Engine& e = engine();
    Tfun_rec* f = callee_entry(name, connection, caller);
    Tuser_fun* obj = f->object.get();
    // What the call frame does not keep: a callee that is the caller itself
    // gets its own step mode and execution line back for the outer run.
    const std::uint8_t step_mode = obj->step_mode;
    const std::int32_t exec_line = obj->exec_line;
    DebugWindow* caller_window = caller ? caller->debug_form : nullptr;
    DebugWindow* saved_msg_form = e.msg_form;

    frame_enter(obj);
    e.running_entry = f;
    ++e.call_depth;
    bool ok = false;
    QString error;
    DebugWindow* window = nullptr;
    try {
        fun_reset(obj, caller, nullptr);
        bind_args(obj, args, by_name);
        window = e.debug_window_factory ? e.debug_window_factory(f) : nullptr;
        if (!window)
            fail(QStringLiteral("函数调用错误!"));
        f->debug_form = window;
        if (caller_window)
            caller_window->set_window_hidden(true);
        const int runs = debug_runs_suspend();
        ok = window->run_modal(result, &error);
        debug_runs_resume(runs);
        if (caller_window)
            caller_window->set_window_hidden(false);
    } catch (const ScriptError& err) {
        ok = false;
        error = err.text();
    }
    // Reached after a normal return and after a caught script error alike, so the engine's call
    // state is put back either way.
    --e.call_depth;
    e.msg_form = saved_msg_form;
    e.running_entry = caller;
    obj->step_mode = step_mode;
    obj->exec_line = exec_line;
    obj->pause_request = 0;
    // Compared only, since the window may already be gone and debug_window_closed may have cleared
    // the field.
    if (window && f->debug_form == window)
        f->debug_form = nullptr;
    if (!ok) {
        // The outputs stay as the caller had them.
        try {
            // A second error while leaving the frame is dropped, so that the callee's own failure
            // is the one reported.
            frame_leave(obj);
        } catch (const ScriptError&) {
        }
        callee_failed(f, error.isEmpty() ? stop_text() : error);
    }
    after_run(obj);
    return f;
}

} // namespace rvs
