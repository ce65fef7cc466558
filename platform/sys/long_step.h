#pragma once
// A step that may take long (reading a program's rows, filling a report,
// writing a workbook) keeps the window alive while it runs: the hourglass
// from its start; past a short delay the status bar's progress bar with how
// far it has come, and the window repainting (the clock goes on) at a bounded
// rate. Meanwhile clicks and commands are refused and keys typed are kept
// for its end (below); Esc or the status bar's stop button asks the step to
// stop. A step is a scope: it ends, and the bar goes, when the object does.
//
// Steps nest: a program being opened reads its rows in a step of the data
// layer. Only the outermost one puts up the cursor and the bar; the inner ones
// report to it, so the reading loop deep below does not need to know who
// started it. A loop calls progress() (or tick()) as often as it likes; the
// clock is looked at, not the window, unless it is time to repaint.
//
// Outside the main thread of a widget application (tools, tests of the lower
// layers, a worker) a step only counts: no cursor, no bar, no events.
//
// While the window answers in a step, a click or a command (a shortcut key,
// a context menu) is refused, and the bar says so from then on; keys typed
// are kept in order and handed on when the step has ended, each to the
// widget that has the focus by then in the window it was typed in, as a
// window whose thread is busy finds them in its queue. Esc asks the step to
// stop and goes no further.

#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace rv {

// What shows a step to the user; the main window's status bar registers one.
class LongStepView {
public:
    virtual ~LongStepView() = default;
    // done of total (total < 0: not known, the count is shown); can_stop
    // offers the stop request.
    virtual void show_step(const QString& what, qint64 done, qint64 total, bool can_stop) = 0;
    virtual void end_step() = 0;
};

// nullptr takes the view away (the main window going).
void set_long_step_view(LongStepView* view);
LongStepView* long_step_view();

// A window with a bar and a stop of its own (a dialog whose work the user
// watches in it, the main window under it taking no clicks) shows the steps
// that run while it is visible: in its view with their stop, and in the
// views under it without. For as long as the window lives.
void show_long_steps_in(QWidget* window, LongStepView* view);

class LongStep {
public:
    explicit LongStep(const QString& what = {}, bool can_stop = true);
    ~LongStep();
    LongStep(const LongStep&) = delete;
    LongStep& operator=(const LongStep&) = delete;

    // done of total (total < 0: not known). False once the user asked to
    // stop; the caller then leaves things as they were before the step.
    bool progress(qint64 done, qint64 total = -1);
    // progress(), and rv::Abort once the user asked to stop.
    void tick(qint64 done, qint64 total = -1);
    // What the step does now, where it changes on the way (the page being
    // read, then the rows going in); a nested step's text goes when it ends.
    void set_text(const QString& what);
    // From here on the step can no longer be stopped (a save that has begun
    // its commit): the stop goes from view, and a stop asked for after this
    // is not seen. A nested step gives the stop back as it was when it ends.
    void refuse_stop();

    // A long call that reports nothing (one statement the engine runs for a
    // minute) runs in a worker thread while the window goes on; its
    // exception comes back here. Outside a step, or away from the main
    // thread, it runs in place. The call must not touch widgets; it may
    // report with long_step_progress(), which the bar then shows, and it
    // should end soon once that says stop.
    // cancel, when given, is called once from the window's thread if the
    // user asks to stop while the call runs: it asks the call to end early
    // (the engine to stop its statement). A call that then fails gives
    // rv::Abort. Returns whether cancel was called.
    static bool run(const std::function<void()>& call, const std::function<void()>& cancel = {});

    // A call that waits for something outside the program (a database
    // server's answer): like run(), also outside a step. A call that ends at
    // once is only waited for; past a moment the window goes on as in a step
    // (one of its own when none runs), its bar saying what
    // set_long_step_waiting() says.
    static bool wait_for(const std::function<void()>& call, const std::function<void()>& cancel = {});

    // Whether a step runs, and whether its user asked to stop.
    static bool running();
    static bool stop_requested();
    // The status bar's stop button.
    static void request_stop();

    // Milliseconds before the bar shows and the window starts repainting
    // (1 s; tests lower it). Returns the previous value.
    static int set_delay(int ms);

private:
    bool m_outer = false;
    // What a nested step changed of the outer one, given back at its end.
    bool m_text_changed = false;
    QString m_text_before;
    bool m_stop_changed = false;
    bool m_can_stop_before = true;
};

// A box asking the user something while a step runs (a message, a
// question): for as long as it is open the step's bar, its count and the
// hourglass stand aside, and the count starts again once it is answered.
// Outside a step it does nothing.
class LongStepBox {
public:
    LongStepBox();
    ~LongStepBox();
    LongStepBox(const LongStepBox&) = delete;
    LongStepBox& operator=(const LongStepBox&) = delete;

private:
    bool m_paused = false;
    bool m_cursor = false;
};

// The innermost running step's progress (true without a step): for loops
// deep below that do not hold the step themselves.
bool long_step_progress(qint64 done, qint64 total = -1);
// long_step_progress(), and rv::Abort once the user asked to stop.
void long_step_tick(qint64 done, qint64 total = -1);
// For a loop that cannot say how far it has come (a script's statements):
// the innermost running step's window kept alive with its count as it is,
// and rv::Abort once the user asked to stop. Nothing without a step.
void long_step_poll();

// What the running step waits for outside the program (a database server's
// answer), from any thread: the bar says it in place of the step's own text
// until it is set empty again.
void set_long_step_waiting(const QString& what);

// Widgets marked with this property (and their children) take clicks and
// keys while a step runs: the stop button.
inline constexpr char long_step_input_property[] = "rv_long_step_input";

} // namespace rv
