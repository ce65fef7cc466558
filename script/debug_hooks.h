#pragma once
// The engine's side of the debugger window: what a window offers the engine
// (messages, result sets, the execution line, a modal run of a stepped-into
// callee), the factory the window registers at start-up, the process-wide
// stop request, and the begin and end of a debugging session.
//
// The engine runs on the user-interface thread. A debugging run returns at
// every pause, so the window's event loop runs between steps; during a run
// the pause test calls the idle hook every 100 ms so that the window can
// take the stop key.

#include "script/model.h"

#include <QString>
#include <functional>

namespace rvs {

class ScriptQuery;

class DebugWindow {
public:
    virtual ~DebugWindow();
    // A line for the message page: rows affected, a failed statement's line
    // and error, print output.
    virtual void add_message(const QString& text) = 0;
    // A whole number printed by the script.
    virtual void add_number(qint64 value) = 0;
    // The rows of a plain select of the run, positioned on its first row. The
    // query is the statement's own and is closed by the next run: the window
    // copies what it shows.
    virtual void add_result_tab(ScriptQuery* query) = 0;
    // The object recorded a new execution line.
    virtual void exec_line_changed(int line) = 0;
    // The entry the window debugs.
    virtual Tfun_rec* debugged_entry() const = 0;
    // The entry is being released: the window forgets it.
    virtual void entry_released() = 0;
    // A window made by the factory for a stepped-into callee: shown modally
    // until the callee's session ends. Runs the callee with `result` as its
    // run's result value. True when the callee ran to its end; otherwise
    // *error holds the failure (an error of the run, or the session ended
    // before the end).
    virtual bool run_modal(Tdata_rec* result, QString* error) = 0;
    // The caller's window steps aside while its callee is debugged.
    virtual void set_window_hidden(bool hidden) = 0;
};

// Makes the window for a stepped-into callee (owned by the application; it
// deletes itself when closed). nullptr when it cannot.
using DebugWindowFactory = std::function<DebugWindow*(Tfun_rec* entry)>;
void set_debug_window_factory(DebugWindowFactory factory);
bool has_debug_window_factory();

// Windows register while they exist, so that a released entry or a gone
// window leaves no pointer behind.
void debug_window_opened(DebugWindow* window);
void debug_window_closed(DebugWindow* window);

// The stop request: set by the stop command, tested by the pause test while
// a debugging run is active (the run then fails with stop_text()), cleared
// by fun_reset and by the window.
void set_stop_request(bool on);
bool stop_requested();
QString stop_text();
// A compile is stopped the same way while a window holds input back for it
// (between debug_run_begin and debug_run_end): it fails with this text.
QString compile_stop_text();

// A debugging run is active between begin and end (nested: counted). While
// one is, the pause test calls the idle hook every 100 ms and ends the run
// when the stop request is set.
void debug_run_begin();
void debug_run_end();
int debug_runs_active();
// Saves and clears the count (a modal callee window waits for commands in
// the middle of its caller's run), and puts it back.
int debug_runs_suspend();
void debug_runs_resume(int saved);
void set_debug_idle_hook(std::function<void()> hook);

// A session of a window over an object that no caller runs: the object is
// counted as running (so that a call of itself saves the session's state in a
// frame, and nothing recompiles it meanwhile), reset with the window as its
// form, and the stop request cleared. End takes the count back.
void debug_session_begin(Tuser_fun* obj, DebugWindow* window);
void debug_session_end(Tuser_fun* obj);

// The window of the object's entry, else the message window when it is a
// debugger window; nullptr when none.
DebugWindow* debug_window_of(Tuser_fun* obj);

// The stepped-into call: the callee's entry (found or loaded and compiled),
// entered, reset with the caller, given the arguments, and run in a new window
// of the factory, modally. After the window the outputs are copied back; a
// callee that failed or whose session ended early makes the call fail with
// the error text.
Tfun_rec* debug_call(const QString& name, Connection* connection, Tvar_rec* args, bool by_name, Tfun_rec* caller,
                     Tdata_rec* result);

} // namespace rvs
