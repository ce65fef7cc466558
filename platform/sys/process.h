#pragma once
// Processes, the shell's "open" of a file, and the exclusive-open lock test.

#include <QString>
#include <QStringList>
#include <functional>

namespace rv {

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

// True when the file exists and another holder has it open exclusively: the
// embedded database engine keeps an exclusive flock on a database file while
// attached, so a non-blocking exclusive flock that fails means "in use". A file
// that cannot be opened for reading and writing counts as in use too. False for
// a missing file. The file is opened and closed at once.
bool file_in_use(const QString& path);

// The memory this process holds in RAM now, in bytes; -1 where the system
// does not tell.
qint64 resident_bytes();

} // namespace rv
