#include "platform/sys/process.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#include <sched.h>
#endif
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace rv {

namespace {

ProcessHook& process_hook()
{
    static ProcessHook h;
    return h;
}

ShellOpenHook& shell_hook()
{
    static ShellOpenHook h;
    return h;
}

// Whether the system lists a lock held on the file: /proc/locks, read
// rather than tried. Trying (a non-blocking exclusive flock of our own) made
// an engine that opened the database in that instant fail its own
// non-blocking flock, and its attach with it. Waiters ("->") hold nothing.
// 1 held, 0 none; -1 where the list cannot be read, or where a lock on the
// same inode number names another device: some filesystems (btrfs) show a
// device there other than the one stat gives.
int lock_listed_on(dev_t device, ino_t inode)
{
    QFile f(QStringLiteral("/proc/locks"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // "<major>:<minor>:<inode>", the device numbers in hex.
    const QByteArray number = ':' + QByteArray::number(quint64(inode));
    const QByteArray file = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(device), 16).rightJustified(2, '0') + number;
    int found = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <file> <start> <end>"
        if (fields.size() < 6 || fields[1] == "->")
            continue;
        if (fields[5] == file)
            return 1;
        if (fields[5].endsWith(number))
            found = -1;
    }
    return found;
}

} // namespace

bool start_process(const QString& program, const QStringList& arguments, const QString& working_dir)
{
    if (process_hook())
        return process_hook()(program, arguments);
    // Started as any child, then let go: the child leaves the session and
    // starts the program from a child of its own, which is left to the
    // system when the first one ends at once. The program's start (or its
    // failure) is still told back through the exec, as for any child.
    ChildProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!working_dir.isEmpty())
        p.setWorkingDirectory(working_dir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.set_child_step([] {
        ::setsid();
        // _Fork: no fork handlers run in a child that may have been made
        // while another thread held their locks.
        const pid_t grandchild = ::_Fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 127 : 0);
    });
    p.start();
    if (!p.waitForStarted(-1))
        return false;
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool shell_open(const QString& path)
{
    if (shell_hook())
        return shell_hook()(path);
    // The desktop's opener, started as every child is: the viewer it starts
    // can then be ended by a logout or `kill` like any program.
    return start_process(QStringLiteral("xdg-open"), {QFileInfo(path).absoluteFilePath()});
}

void set_process_hook(ProcessHook hook)
{
    process_hook() = std::move(hook);
}

void set_shell_open_hook(ShellOpenHook hook)
{
    shell_hook() = std::move(hook);
}

bool file_in_use(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    const int listed = known ? lock_listed_on(st.st_dev, st.st_ino) : -1;
    if (listed >= 0) {
        ::close(fd);
        return listed > 0;
    }
    // Only where the list does not answer: taking a lock ourselves for an
    // instant is the one way left to ask.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Closing the descriptor releases our own lock, if we got one.
    ::close(fd);
    return locked;
}

bool process_holds_file(const QString& path)
{
    struct stat want {};
    if (::stat(QFile::encodeName(path).constData(), &want) != 0)
        return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool held = false;
    const int own = ::dirfd(fds);
    while (const dirent* e = ::readdir(fds)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
            continue;
        struct stat st {};
        if (::fstatat(own, e->d_name, &st, 0) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) {
            held = true;
            break;
        }
    }
    ::closedir(fds);
    return held;
}

qint64 resident_bytes()
{
    // The second field of statm: pages resident.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readLine().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    const long page = sysconf(_SC_PAGESIZE);
    return ok && page > 0 ? pages * page : -1;
}

void give_back_free_memory()
{
#ifdef __GLIBC__
    // A few megabytes unused are the allocator's own working room, soon
    // taken again; past that they are what a large piece of work left.
    constexpr std::size_t worth = std::size_t(16) << 20;
    if (mallinfo2().fordblks >= worth)
        malloc_trim(0);
#endif
}

void* map_aligned_region(std::size_t bytes)
{
    // Twice the size, trimmed to one aligned region: a huge page needs its
    // own alignment.
    const std::size_t span = 2 * bytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + bytes - 1) & ~std::uintptr_t(bytes - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (start + span > aligned + bytes)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), start + span - aligned - bytes);
    void* region = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(region, bytes, MADV_HUGEPAGE);
#endif
    return region;
}

void unmap_aligned_region(void* region, std::size_t bytes)
{
    if (region)
        ::munmap(region, bytes);
}

bool several_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::thread::hardware_concurrency() > 1;
    return CPU_COUNT(&set) > 1;
}

} // namespace rv
