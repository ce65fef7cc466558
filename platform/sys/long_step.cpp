#include "platform/sys/long_step.h"

#include "platform/sys/error.h"
#include "platform/sys/process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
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
};
StepState state;
// Read by a worker's call as well.
std::atomic<bool> stop_flag{false};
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

// While the window repaints in a step, what a user starts with the mouse or
// the keys would run inside the step (a second read of the same page, a
// close of the page being filled): it is dropped. Esc asks to stop.
class InputGate : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // A window that opened during the step (a message of a script) owns
        // the input until it closes.
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal && modal != state.modal_at_start) || QApplication::activePopupWidget())
            return false;
        switch (event->type()) {
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
            return !takes_input(receiver);
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && state.can_stop)
                LongStep::request_stop();
            return receiver->isWidgetType() && !takes_input(receiver);
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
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
};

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
    InputGate gate;
    qApp->installEventFilter(&gate);
    try {
        QCoreApplication::processEvents(QEventLoop::AllEvents, pump_budget_ms);
    } catch (...) {
        qApp->removeEventFilter(&gate);
        state.pumping = false;
        throw;
    }
    qApp->removeEventFilter(&gate);
    state.pumping = false;
}

bool due()
{
    if (state.pumping || state.since_start.elapsed() < delay_ms)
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
    // A stop asked for before the call began is the caller's to see.
    const bool stop_at_start = stop_flag;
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
        return !stop_flag;
    }
    state.done = done;
    state.total = total;
    if (due())
        pump();
    return !stop_flag;
}

void long_step_tick(qint64 done, qint64 total)
{
    if (!long_step_progress(done, total))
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
    return stop_flag;
}

void LongStep::request_stop()
{
    if (state.depth > 0 && state.can_stop)
        stop_flag = true;
}

int LongStep::set_delay(int ms)
{
    return std::exchange(delay_ms, ms);
}

} // namespace rv
