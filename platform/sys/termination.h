#pragma once
// Ending the program on SIGTERM, SIGINT and SIGHUP (a desktop logout, `kill`,
// Ctrl+C in a terminal).
//
// The database client library installs handlers of its own for SIGINT and
// SIGTERM at its first attachment: they shut its attachments down and leave
// the process running on dead connections. Ours are installed over them:
// every attachment puts them back (reassert_termination_handler), so they win
// whatever the client did meanwhile.
//
// The signal handler only wakes a watcher thread (sem_post is safe there). The
// watcher runs the program's callback, which asks the program to close in
// order (the callback runs on the watcher thread: it posts to the event loop
// or sets a flag the program polls). Should the program stop working towards
// its end (a grace period in which it hardly asks for a processor) or spin
// (fifteen grace periods of processor time), the watcher ends it with status
// 128 + the signal.

#include <atomic>
#include <functional>

#include <csignal>
#include <pthread.h>

namespace rv {

namespace termination_detail {
// Whether the handlers are installed, and the signal mask the process had
// before the handled signals were blocked: what its children start with.
// Here rather than in the handler's file so that a program that starts
// children but never installs the handler (the workbook reader links the
// client's side of it) needs nothing more.
inline std::atomic<bool> installed{false};
inline sigset_t child_mask;
} // namespace termination_detail

// Installs the handlers once; later calls replace the callback only. An empty
// callback leaves only the watcher: the process ends once it stops working
// or has spun its fifteen grace periods.
void install_termination_handler(std::function<void(int signo)> on_signal, int grace_ms = 4000);

// Puts our handlers back over any a library installed since; nothing when
// install_termination_handler was never called.
void reassert_termination_handler();

// In a child process between fork and exec: the signal mask the program had
// before install_termination_handler blocked its signals, so that the child
// program can be ended by them. rv::ChildProcess (platform/sys/process.h)
// runs it in every child; only async-signal-safe calls.
inline void restore_signals_in_child()
{
    if (termination_detail::installed.load())
        pthread_sigmask(SIG_SETMASK, &termination_detail::child_mask, nullptr);
}

// The signal that asked the program to end; 0 when none came.
int termination_signal();

} // namespace rv
