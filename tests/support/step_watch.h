#pragma once
// A child process of a test ends by itself when it stands at one step too
// long. The child marks each step it reaches (demo children: every line they
// write to the parent); a watcher thread of its own, which needs nothing of
// the child's message loop, ends the process once no new step came for the
// bound, writing which step it stood at. The parent's wait can then judge a
// child by its steps: a thread that only wakes now and then (a connection's
// watcher) keeps using a little processor time while the child stands still.
//
// The bound is RV_TEST_STEP_BOUND_S seconds (default step_bound_default_s),
// on the clock: a step that waits for a core on a crowded machine still
// comes well inside it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

inline constexpr const char* step_bound_env = "RV_TEST_STEP_BOUND_S";
// Longer than any step of the scenarios takes on a loaded two-core machine
// (the longest: a client waiting for the test's "go", up to four minutes),
// well under ctest's bound on a whole shard.
inline constexpr int step_bound_default_s = 480;
// The code a child ends with when its bound runs out.
inline constexpr int step_bound_exit_code = 124;

inline int step_bound_s()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue(step_bound_env, &ok);
    return ok && s > 0 ? s : step_bound_default_s;
}

class StepWatch {
public:
    // The step reached; starts the watch on its first call.
    static void mark(const QString& step)
    {
        StepWatch& w = the();
        std::lock_guard lock(w.m_mutex);
        w.m_step = step.toUtf8();
        w.m_since = std::chrono::steady_clock::now();
        if (!w.m_thread.joinable())
            w.m_thread = std::thread([&w] { w.watch(); });
        w.m_marked.notify_all();
    }

private:
    StepWatch() = default;
    ~StepWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_marked.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    static StepWatch& the()
    {
        static StepWatch watch;
        return watch;
    }

    void watch()
    {
        const auto bound = std::chrono::seconds(step_bound_s());
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            const auto since = m_since;
            if (m_marked.wait_until(lock, since + bound, [&] { return m_quit || m_since != since; }))
                continue;
            std::fprintf(stdout, "\nno next step within %d s after the step \"%s\": the child gives up\n",
                         int(bound.count()), m_step.constData());
            std::fflush(stdout);
            std::fflush(stderr);
            // Nothing of the stuck process is run on the way out.
            std::_Exit(step_bound_exit_code);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_marked;
    std::thread m_thread;
    QByteArray m_step;
    std::chrono::steady_clock::time_point m_since;
    bool m_quit = false;
};

} // namespace testsupport
