#include "platform/sys/termination.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include <dirent.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace rv {

namespace {

constexpr int handled_signals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_signal{0};
std::atomic<int> g_grace_ms{4000};
sem_t g_wake;

QMutex g_callback_mutex;
std::function<void(int)> g_callback;

extern "C" void on_termination_signal(int signo)
{
    // Only the first signal counts; later ones find the watcher already at
    // work. Both calls are async-signal-safe.
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, signo))
        sem_post(&g_wake);
}

void set_handlers()
{
    struct sigaction sa = {};
    sa.sa_handler = on_termination_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : handled_signals)
        sigaction(s, &sa, nullptr);
}

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : handled_signals)
        sigaddset(&set, s);
    return set;
}

// What the process's threads have asked of the processors so far, in ns: the
// time they ran plus the time they waited for a core (the kernel's
// schedstat); -1 where it cannot be read.
qint64 work_asked_ns()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    qint64 asked = 0;
    bool any = false;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", e->d_name);
        if (FILE* f = std::fopen(path, "r")) {
            unsigned long long ran = 0, waited = 0;
            if (std::fscanf(f, "%llu %llu", &ran, &waited) == 2) {
                asked += qint64(ran + waited);
                any = true;
            }
            std::fclose(f);
        }
    }
    closedir(tasks);
    return any ? asked : -1;
}

qint64 processor_ns()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void watch()
{
    // The one thread that takes the signals (see install_termination_handler).
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    while (sem_wait(&g_wake) != 0 && errno == EINTR) {
    }
    const int signo = g_signal.load();
    std::function<void(int)> callback;
    {
        QMutexLocker lock(&g_callback_mutex);
        callback = g_callback;
    }
    if (callback)
        callback(signo);
    // The orderly close has a grace period of the process's own work, not of
    // the clock: on a crowded machine a close that goes on normally can wait
    // for a core longer than the grace period lasts. It is cut short once a
    // grace period passes in which the process asked the processors for less
    // than a tenth of it (a call that does not return), or once it has spent
    // fifteen grace periods of processor time (a loop that never looks).
    const qint64 grace_ns = qint64(g_grace_ms.load()) * 1000000;
    const qint64 spent_before = processor_ns();
    qint64 asked = work_asked_ns();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(grace_ns));
        const qint64 now = work_asked_ns();
        if (asked < 0 || now < 0 || now - asked < grace_ns / 10 || processor_ns() - spent_before > 15 * grace_ns)
            break;
        asked = now;
    }
    // The orderly close did not finish: end now rather than linger.
    _exit(128 + signo);
}

} // namespace

void install_termination_handler(std::function<void(int)> on_signal, int grace_ms)
{
    {
        QMutexLocker lock(&g_callback_mutex);
        g_callback = std::move(on_signal);
    }
    g_grace_ms = grace_ms;
    if (termination_detail::installed.load())
        return;
    sem_init(&g_wake, 0, 0);
    // Threads started from here on (the database engine's among them) inherit
    // the blocked signals, so none of them is interrupted in the middle of a
    // wait: an engine thread cut short that way left a detach spinning on
    // the engine's shared lock until the grace period ran out.
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, &termination_detail::child_mask);
    termination_detail::installed = true;
    // A blocked mask survives exec: a program started from here would never
    // see SIGTERM, SIGINT or SIGHUP (a viewer outliving the logout, a server
    // that `kill` cannot stop). Every child is started as an
    // rv::ChildProcess, which gives it the old mask back.
    std::thread(watch).detach();
    set_handlers();
}

void reassert_termination_handler()
{
    if (termination_detail::installed.load())
        set_handlers();
}

int termination_signal()
{
    return g_signal.load();
}

} // namespace rv
