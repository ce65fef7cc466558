#include "platform/sys/long_step.h"

#include "platform/sys/error.h"
#include "platform/sys/process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rv {

namespace {

// Repaints at most this often: enough for a moving bar and a running clock,
// rare enough that a reading loop spends its time reading.
constexpr int pump_interval_ms = 50;
// The most one repaint may take before the step goes on.
constexpr int pump_budget_ms = 30;
// A count standing this long (one call into the engine that reports nothing:
// a commit writing out its pages, a statement the engine works at) turns the
// bar into a moving one, the time waited counted in its text by half
// seconds, so that a window whose clock goes on never shows one figure for a
// second.
constexpr int standing_ms = 900;

// What wait_for() waits before it starts a step: most calls end sooner.
constexpr int quiet_wait_ms = 50;
// A step this long is a wait the user may have acted in before the window
// read anything: its end reads what is queued by the rule of the step.
constexpr int read_at_end_ms = 200;

// Under the two seconds after which a window that shows nothing passes for
// dead.
int delay_ms = 1000;
LongStepView* step_view = nullptr;
// The views of the windows with a bar of their own that are visible now,
// laid over step_view, the newest last.
std::vector<LongStepView*> views_over;

// One step at a time runs on the main thread; nested ones report to it.
struct StepState {
    int depth = 0;
    QElapsedTimer since_start;
    QElapsedTimer since_pump;
    bool shown = false;
    bool pumping = false;
    bool can_stop = true;
    bool cursor = false;
    // The dialog the step started from (a query dialog's 确定): it waits
    // like the window.
    QPointer<QWidget> modal_at_start;
    QString what;
    qint64 done = 0;
    qint64 total = -1;
    // What the views were last shown as moved on, and since when it stands.
    QString moved_what;
    qint64 moved_done = 0;
    qint64 moved_total = -1;
    QElapsedTimer since_moved;
    // A click or a command was refused: the bar says why from then on.
    bool refused = false;
    // Boxes open over the step: its bar and its count stand aside.
    int boxes = 0;
};
StepState state;
// Read by a worker's call as well.
std::atomic<bool> stop_flag{false};
// Whether the code the step runs has met the stop: a stop that came while a
// call that cannot be stopped was waited for (a prepare, a transaction's
// start) is still to be acted on by the next call that can.
std::atomic<bool> stop_seen{false};

bool stop_met()
{
    if (!stop_flag)
        return false;
    stop_seen = true;
    return true;
}
// What a worker's call reports of its progress, for the bar: the window
// thread takes it over while it waits.
std::atomic<bool> worker_running{false};
std::atomic<bool> worker_reported{false};
std::atomic<qint64> worker_done{0};
std::atomic<qint64> worker_total{-1};

bool on_main_thread()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

void show_in_views();

// What the bar adds once a click or a command was refused: the rule the
// user met.
const QString refused_text = QStringLiteral("(完成前不接受点击和命令)");

// A key typed while a step ran, kept for when it has ended.
struct TypedKey {
    std::unique_ptr<QEvent> event;
    // The window it was typed in, and the box that was open over it then.
    QPointer<QWidget> window;
    QPointer<QWidget> modal;
};
std::deque<TypedKey> typed_ahead;
// The kept key being handed on now: the gate lets it through.
const QEvent* replaying = nullptr;
bool replay_posted = false;

bool is_typing(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
}

void post_replay(int after_ms = 0);

// While the window repaints in a step, a click or a command (a key that is a
// shortcut, a context menu) would run inside the step, on rows it is
// changing (a second read of the same page, a close of the page being
// filled): it is refused, and the bar says so. Keys typed are kept, in
// order, and handed on when the step has ended (see replay_typed), as a
// window whose thread is busy finds them in its queue. Esc asks to stop.
// Between a step's end and the hand-over, keys typed on meanwhile queue
// behind the kept ones.
class InputGate : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event == replaying)
            return false;
        // A window that opened during the step (a message of a script) owns
        // the input until it closes.
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal && modal != state.modal_at_start) || QApplication::activePopupWidget())
            return false;
        // Outside the step's reading (its pumps, and what its end reads),
        // only keys queue behind those kept.
        if (!state.pumping)
            return holding(receiver, event);
        switch (event->type()) {
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
            return refuse(receiver);
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                if (event->type() == QEvent::KeyPress && state.can_stop)
                    LongStep::request_stop();
                // Its work is done: it reaches nothing after the step.
                return receiver->isWidgetType() && !takes_input(receiver);
            }
            [[fallthrough]];
        case QEvent::InputMethod:
            if (!receiver->isWidgetType() || takes_input(receiver))
                return false;
            keep(static_cast<QWidget*>(receiver), event);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::Drop:
            return refuse(receiver);
        case QEvent::Wheel:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // The window passes them on to its widgets, where they are judged.
            return receiver->isWidgetType() && !takes_input(receiver);
        case QEvent::Close:
            // Closing the window or a page mid-step would pull the rows from
            // under the loop that fills them.
            if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()) {
                event->ignore();
                return true;
            }
            return false;
        default:
            // ShortcutOverride goes on to the widget with the focus: it
            // tells whether the key is its own (kept) or a command's
            // (refused) as it would outside the step.
            return false;
        }
    }

private:
    static bool takes_input(QObject* receiver)
    {
        for (QObject* o = receiver; o; o = o->parent())
            if (o->property(long_step_input_property).toBool())
                return true;
        return false;
    }

    static bool refuse(QObject* receiver)
    {
        if (!receiver->isWidgetType() || takes_input(receiver))
            return false;
        if (!state.refused) {
            state.refused = true;
            if (state.shown)
                show_in_views();
        }
        return true;
    }

    static void keep(QWidget* receiver, QEvent* event)
    {
        typed_ahead.push_back({std::unique_ptr<QEvent>(event->clone()), receiver->window(),
                               QApplication::activeModalWidget()});
    }

    // Keys typed into a window whose kept keys wait for their turn.
    static bool holding(QObject* receiver, QEvent* event)
    {
        if (typed_ahead.empty() || !is_typing(event->type()) || !receiver->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(receiver)->window();
        if (window != typed_ahead.back().window)
            return false;
        keep(static_cast<QWidget*>(receiver), event);
        post_replay();
        return true;
    }

};

InputGate* the_gate()
{
    static InputGate* gate = [] {
        auto* g = new InputGate;
        QObject::connect(qApp, &QObject::destroyed, [] { typed_ahead.clear(); });
        return g;
    }();
    return gate;
}

// The kept keys handed on, in order, once no step runs: each to the widget
// that has the focus by then in the window it was typed in, after whatever
// came before it (the Tab that started a look-up has moved on to the next
// cell), as a busy window's queue hands them on. While a box that came up
// since waits for an answer they wait with it: they were not meant for it.
// A key that starts a step of its own keeps the rest waiting behind it, and
// with them what is typed during that step.
void replay_typed()
{
    replay_posted = false;
    if (state.depth > 0)
        return; // the step's end posts it again
    while (!typed_ahead.empty()) {
        TypedKey& next = typed_ahead.front();
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal && modal != next.modal) || QApplication::activePopupWidget()) {
            post_replay(50);
            return;
        }
        TypedKey key = std::move(next);
        typed_ahead.pop_front();
        QWidget* to = QApplication::focusWidget();
        if (!to || to->window() != key.window)
            to = key.window && key.window->isVisible() ? key.window->focusWidget() : nullptr;
        if (!to)
            continue; // the window it was typed in is gone
        const QEvent* before = std::exchange(replaying, key.event.get());
        QCoreApplication::sendEvent(to, key.event.get());
        replaying = before;
        if (state.depth > 0)
            return;
    }
    qApp->removeEventFilter(the_gate());
}

void post_replay(int after_ms)
{
    if (replay_posted)
        return;
    replay_posted = true;
    QTimer::singleShot(after_ms, qApp, [] { replay_typed(); });
}

// Every view shows the step; only the top one offers its stop, which the
// ones under it could not be clicked for.
void show_in_views()
{
    if (state.what != state.moved_what || state.done != state.moved_done || state.total != state.moved_total
        || !state.since_moved.isValid()) {
        state.moved_what = state.what;
        state.moved_done = state.done;
        state.moved_total = state.total;
        state.since_moved.start();
    }
    QString what = state.what;
    qint64 done = state.done, total = state.total;
    if (state.boxes > 0)
        return;
    const qint64 standing = state.since_moved.elapsed();
    if (standing >= standing_ms) {
        // The figure reached goes into the text; the bar runs as one whose
        // end is not known.
        const QString reached = total > 0 ? QStringLiteral("%1/%2,").arg(done).arg(total)
                                : done > 0 ? QStringLiteral("已处理 %1 行,").arg(done)
                                           : QString();
        what = QStringLiteral("%1(%2已等待 %3 秒)").arg(what, reached).arg(double(standing / 500) / 2, 0, 'f', 1);
        done = 0;
        total = -1;
    }
    if (state.refused)
        what += refused_text;
    LongStepView* top = views_over.empty() ? step_view : views_over.back();
    if (step_view && step_view != top)
        step_view->show_step(what, done, total, false);
    for (LongStepView* v : views_over)
        if (v != top)
            v->show_step(what, done, total, false);
    if (top)
        top->show_step(what, done, total, state.can_stop);
}

void end_in_views()
{
    if (step_view)
        step_view->end_step();
    for (LongStepView* v : std::vector<LongStepView*>(views_over))
        v->end_step();
}

// Lays a window's view over the others while the window is visible.
class ViewOver : public QObject {
public:
    ViewOver(QWidget* window, LongStepView* view) : QObject(window), m_view(view)
    {
        window->installEventFilter(this);
        if (window->isVisible())
            lay_over();
    }
    ~ViewOver() override { take_away(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Show)
                lay_over();
            else if (event->type() == QEvent::Hide)
                take_away();
        }
        return false;
    }

private:
    void lay_over()
    {
        if (std::find(views_over.begin(), views_over.end(), m_view) == views_over.end())
            views_over.push_back(m_view);
    }
    // Nothing more is told to the view: a dialog hides as it goes, when its
    // view is gone already.
    void take_away()
    {
        const auto it = std::find(views_over.begin(), views_over.end(), m_view);
        if (it != views_over.end())
            views_over.erase(it);
    }

    LongStepView* m_view;
};

// What a step waits for outside the program (a database server's answer),
// set from any thread while it lasts: the bar says it in place of the step's
// own text.
std::mutex waiting_mutex;
QString waiting_text;

void pump()
{
    state.pumping = true;
    state.since_pump.restart();
    QString waiting;
    {
        std::lock_guard lock(waiting_mutex);
        waiting = waiting_text;
    }
    if (waiting.isEmpty()) {
        show_in_views();
    } else {
        // How far the step has come says nothing while it waits: the bar
        // moves on its own instead.
        const StepState own = state;
        state.what = waiting;
        state.done = 0;
        state.total = -1;
        show_in_views();
        state.what = own.what;
        state.done = own.done;
        state.total = own.total;
    }
    state.shown = true;
    // The gate stays on after the pump while kept keys wait for their turn.
    qApp->installEventFilter(the_gate());
    auto done = [] {
        state.pumping = false;
        if (typed_ahead.empty() && !replay_posted)
            qApp->removeEventFilter(the_gate());
    };
    try {
        QCoreApplication::processEvents(QEventLoop::AllEvents, pump_budget_ms);
    } catch (...) {
        done();
        throw;
    }
    done();
}

bool due()
{
    if (state.pumping || state.boxes > 0 || state.since_start.elapsed() < delay_ms)
        return false;
    return !state.shown || state.since_pump.elapsed() >= pump_interval_ms;
}

// The one thread long calls run in, kept between calls: a step may make many.
class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Runs call in the worker; wait(ms) returns true once it has ended.
    void start(const std::function<void()>* call)
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        std::lock_guard lock(m_mutex);
        m_call = call;
        m_error = nullptr;
        m_done = false;
        m_wake.notify_all();
    }
    bool wait(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
    }
    std::exception_ptr error() const { return m_error; }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_call; });
            if (m_quit)
                return;
            const std::function<void()>* call = std::exchange(m_call, nullptr);
            lock.unlock();
            std::exception_ptr error;
            try {
                (*call)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_error = error;
            m_done = true;
            m_finished.notify_all();
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void()>* m_call = nullptr;
    std::exception_ptr m_error;
    bool m_done = false;
    bool m_quit = false;
};

Worker& the_worker()
{
    static Worker worker;
    return worker;
}

// The call started in the worker, its progress yet unreported.
Worker& start_in_worker(const std::function<void()>& call)
{
    Worker& worker = the_worker();
    worker_reported = false;
    worker_running = true;
    worker.start(&call);
    return worker;
}

// Waits, the window going on, for the call the worker runs; cancel as in
// LongStep::run.
bool await_worker(Worker& worker, const std::function<void()>& cancel)
{
    // A stop the caller has already met is the caller's to act on: its
    // clean-up after it (a rollback) is not stopped in turn.
    const bool stop_at_start = stop_flag && stop_seen;
    bool cancelled = false;
    while (!worker.wait(pump_interval_ms)) {
        if (worker_reported) {
            state.done = worker_done;
            state.total = worker_total;
        }
        if (due())
            pump();
        if (stop_flag && !stop_at_start && cancel && !cancelled) {
            cancelled = true;
            stop_seen = true;
            cancel();
        }
    }
    return cancelled;
}

// The end of a worker's call: its progress to the bar, its exception thrown.
void finish_worker(Worker& worker, bool cancelled)
{
    worker_running = false;
    if (worker_reported) {
        state.done = worker_done;
        state.total = worker_total;
    }
    if (std::exception_ptr error = worker.error()) {
        // Most likely the stop it was asked for.
        if (cancelled)
            throw Abort();
        std::rethrow_exception(error);
    }
}

} // namespace

void set_long_step_waiting(const QString& what)
{
    std::lock_guard lock(waiting_mutex);
    waiting_text = what;
}

void set_long_step_view(LongStepView* view)
{
    step_view = view;
}

LongStepView* long_step_view()
{
    return step_view;
}

void show_long_steps_in(QWidget* window, LongStepView* view)
{
    if (window && view)
        new ViewOver(window, view);
}

LongStep::LongStep(const QString& what, bool can_stop)
{
    if (!on_main_thread())
        return;
    if (state.depth++ == 0) {
        m_outer = true;
        state.since_start.start();
        state.shown = false;
        state.can_stop = can_stop;
        state.what = what;
        state.done = 0;
        state.total = -1;
        state.since_moved.invalidate();
        stop_flag = false;
        stop_seen = false;
        state.refused = false;
        state.boxes = 0;
        state.modal_at_start = QApplication::activeModalWidget();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        state.cursor = true;
    } else if (!what.isEmpty()) {
        set_text(what);
    }
}

LongStep::~LongStep()
{
    if (!m_outer && !on_main_thread())
        return;
    if (state.depth == 0)
        return;
    // What the user did in the step that the window has not read yet (all
    // of it in a step that ended before its bar showed) is judged as what
    // came while it showed: a click made in the step does not run on the
    // rows it left, and keys wait for their turn (a box the step's failure
    // raises next does not take them).
    if (m_outer && state.since_start.elapsed() >= read_at_end_ms && !state.pumping) {
        state.pumping = true;
        qApp->installEventFilter(the_gate());
        try {
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        } catch (...) {
        }
        state.pumping = false;
        if (typed_ahead.empty() && !replay_posted)
            qApp->removeEventFilter(the_gate());
    }
    if (--state.depth > 0) {
        if (m_text_changed)
            state.what = m_text_before;
        if (m_stop_changed)
            state.can_stop = m_can_stop_before;
        return;
    }
    // A long step often lets go of much (the rows a refresh or a query read
    // before, a writer's buffers).
    give_back_free_memory();
    if (state.shown)
        end_in_views();
    state.shown = false;
    if (state.cursor)
        QApplication::restoreOverrideCursor();
    state.cursor = false;
    stop_flag = false;
    stop_seen = false;
    state.refused = false;
    // What was typed meanwhile goes on once the code that ran the step has
    // finished with it (the Tab that started a look-up moved to its cell).
    if (!typed_ahead.empty())
        post_replay();
}

LongStepBox::LongStepBox()
{
    if (state.depth == 0 || !on_main_thread())
        return;
    m_paused = true;
    if (state.boxes++ > 0)
        return;
    if (state.shown)
        end_in_views();
    state.shown = false;
    if (state.cursor) {
        QApplication::restoreOverrideCursor();
        state.cursor = false;
        m_cursor = true;
    }
}

LongStepBox::~LongStepBox()
{
    if (!m_paused || state.depth == 0 || --state.boxes > 0)
        return;
    // The count starts again from the answer: the time the box stood open
    // was the user's, not the step's.
    state.since_moved.invalidate();
    if (m_cursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        state.cursor = true;
    }
}

bool LongStep::progress(qint64 done, qint64 total)
{
    return long_step_progress(done, total);
}

void LongStep::tick(qint64 done, qint64 total)
{
    long_step_tick(done, total);
}

void LongStep::set_text(const QString& what)
{
    if (state.depth == 0 || !on_main_thread())
        return;
    if (!m_outer && !m_text_changed) {
        m_text_changed = true;
        m_text_before = state.what;
    }
    state.what = what;
}

void LongStep::refuse_stop()
{
    if (state.depth == 0 || !on_main_thread())
        return;
    if (!m_outer && !m_stop_changed) {
        m_stop_changed = true;
        m_can_stop_before = state.can_stop;
    }
    state.can_stop = false;
}

bool long_step_progress(qint64 done, qint64 total)
{
    if (state.depth == 0 || !on_main_thread()) {
        if (worker_running) {
            worker_done = done;
            worker_total = total;
            worker_reported = true;
        }
        return !stop_met();
    }
    state.done = done;
    state.total = total;
    if (due())
        pump();
    return !stop_met();
}

void long_step_tick(qint64 done, qint64 total)
{
    if (!long_step_progress(done, total))
        throw Abort();
}

void long_step_poll()
{
    if (state.depth == 0 || !on_main_thread())
        return;
    if (due())
        pump();
    if (stop_met())
        throw Abort();
}

bool LongStep::run(const std::function<void()>& call, const std::function<void()>& cancel)
{
    if (state.depth == 0 || state.pumping || !on_main_thread()) {
        call();
        return false;
    }
    Worker& worker = start_in_worker(call);
    const bool cancelled = await_worker(worker, cancel);
    finish_worker(worker, cancelled);
    return cancelled;
}

bool LongStep::wait_for(const std::function<void()>& call, const std::function<void()>& cancel)
{
    if (state.pumping || !on_main_thread()) {
        call();
        return false;
    }
    Worker& worker = start_in_worker(call);
    bool cancelled = false;
    if (!worker.wait(quiet_wait_ms)) {
        // Past the moment an answer takes, a step of its own when none runs:
        // the hourglass, then the bar with its stop.
        std::optional<LongStep> own;
        if (state.depth == 0)
            own.emplace();
        cancelled = await_worker(worker, cancel);
    }
    finish_worker(worker, cancelled);
    return cancelled;
}

bool LongStep::running()
{
    return state.depth > 0;
}

bool LongStep::stop_requested()
{
    return stop_met();
}

void LongStep::request_stop()
{
    if (state.depth > 0 && state.can_stop && !stop_flag) {
        stop_seen = false;
        stop_flag = true;
    }
}

int LongStep::set_delay(int ms)
{
    return std::exchange(delay_ms, ms);
}

} // namespace rv
