#pragma once
// Processes, the shell's "open" of a file, and the exclusive-open lock test.

#include "platform/sys/termination.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace rv {

// In a child process between fork and exec: every descriptor past the
// standard three is closed by the exec. The database engine opens its files
// close-on-exec and then clears the flag again, so without this a program
// started while a database is attached keeps that database's descriptor,
// and the engine's exclusive lock on it, for as long as it runs: a viewer
// left open after the client closed made the next client's attach fail
// ("Database already opened with engine instance"). Only async-signal-safe
// calls.
inline void close_descriptors_on_exec_in_child()
{
    // The standard three are the child's own by now (the process's channels
    // are put there before this runs).
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel without the call: each descriptor up to the process's limit.
    rlimit limit {};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 1 << 16) : 1 << 16;
    for (int fd = 3; rlim_t(fd) < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Every program this one starts is started as a ChildProcess (or through
// start_process, which uses one): its child begins with the signal mask the
// program had before its termination handler blocked SIGTERM, SIGINT and
// SIGHUP (see termination.h), so that the program it runs can be ended by
// them, and takes none of this program's files with it (above). A plain
// QProcess would hand both on through exec.
class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject* parent = nullptr) : QProcess(parent) { set_child_step({}); }
    // A step of the child's own between fork and exec, after the signal mask
    // is given back: async-signal-safe calls only, no allocation.
    void set_child_step(std::function<void()> step)
    {
        QProcess::setChildProcessModifier([step = std::move(step)] {
            restore_signals_in_child();
            close_descriptors_on_exec_in_child();
            if (step)
                step();
        });
    }

private:
    // Replacing the modifier would drop the signal mask: set_child_step.
    using QProcess::setChildProcessModifier;
};

// Starts a program with its arguments as a process of its own (not waited
// for, not ended with ours). The working folder is ours unless one is given.
// False when it could not be started.
bool start_process(const QString& program, const QStringList& arguments,
                   const QString& working_dir = QString());

// Opens a file or folder with the desktop's program for it. False when the
// desktop refused.
bool shell_open(const QString& path);

// Replace process starts (hook) and shell opens (hook) in tests; an empty
// function restores the real ones. The hook's result is the call's result.
using ProcessHook = std::function<bool(const QString& program, const QStringList& arguments)>;
void set_process_hook(ProcessHook hook);
using ShellOpenHook = std::function<bool(const QString& path)>;
void set_shell_open_hook(ShellOpenHook hook);

// True when the file exists and a holder has a lock on it: the embedded
// database engine keeps a flock on a database file while attached. The
// system's list of locks is read, no lock is taken, so the look never makes
// another process's open of the file fail. A file that cannot be opened for
// reading and writing counts as in use too. False for a missing file.
bool file_in_use(const QString& path);

// True when this process has the file open (any descriptor of it, by the
// file's identity, not its name); false for a missing file.
bool process_holds_file(const QString& path);

// The memory this process holds in RAM now, in bytes; -1 where the system
// does not tell.
qint64 resident_bytes();

// Hands the memory the allocator keeps unused back to the system, when there
// is enough of it to be worth the walk over the heap. Called where much may
// just have been let go (a long step's end, a closed import, a long
// script's lexer tables): the allocator would otherwise keep the freed pages
// for this process until it ends. The one place that decides.
void give_back_free_memory();

// A region of `bytes` (a power of two) mapped apart from the heap, aligned
// to its own size and offered to the system for huge pages: on a virtual
// machine a fault of a small page costs about as much as the work done in
// it, and a region given back goes back to the system at once instead of
// leaving a hole the heap keeps resident. nullptr where the system gives
// none. The one place that maps such regions.
void* map_aligned_region(std::size_t bytes);
void unmap_aligned_region(void* region, std::size_t bytes);

// Whether this process may run on more than one processor (its affinity,
// as taskset or a container sets it, not the machine's count): on one, a
// second thread only takes turns with the first.
bool several_processors();

} // namespace rv
