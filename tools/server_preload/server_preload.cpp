// Preloaded into the demo's Firebird server by scripts/server-demo.sh; three
// things the distribution's server cannot be configured to do.
//
// Descriptors 0 to 2. The engine closes descriptor 0 on some refused
// service requests as if it were a handle of its own (an nbackup request
// from a user without ALTER rights does). When it drops its terminal it
// closes 0 and 1, and its listening socket, the first descriptor it opens
// then, landed on one of them: on 0, one request from any client's user
// closed the listener and the server aborted for everyone; on 1, whatever
// the engine prints went to the listener. Here the three stay what the
// server is started with (/dev/null, its log) for the server's life: a close
// of them does nothing, the listener and every file the engine opens get
// descriptors of their own, and a stray close of 0 reaches none of them.
//
// The log. The engine's log file lies in a folder built into it (the system
// one, shared by every server on the machine); RV_SERVER_LOG names the file
// this server's lines go to instead.
//
// The folder. A client's user may ask the services manager to write files:
// an nbackup restore creates a database file at any path it is given, with
// the server's rights, whatever the configuration's DatabaseAccess says; a
// backup writes its file anywhere. RV_SERVER_ROOT names the folder the
// server keeps its files in (databases, lock files, temporary files, its
// log): a file outside it is never created, opened for writing, truncated,
// renamed or removed, and the refusal is said in the log. Reading stays as
// the engine has it (its messages, plug-ins and libraries lie elsewhere).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <cerrno>
#include <climits>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename F>
F next_function(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The engine's log file, by its name (firebird*.log), opened anywhere but
// at the file named for this server.
const char* own_log_instead(const char* path)
{
    const char* log = std::getenv("RV_SERVER_LOG");
    if (!path || !log || !*log || std::strcmp(path, log) == 0)
        return path;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const size_t n = std::strlen(name);
    if (std::strncmp(name, "firebird", 8) == 0 && n > 4 && std::strcmp(name + n - 4, ".log") == 0)
        return log;
    return path;
}

// The path as it is on disk: links and "." or ".." resolved, for a file
// that does not exist yet through its folder. Empty when even the folder
// cannot be resolved (the call would fail on its own then).
std::string resolved(int dirfd, const char* path)
{
    if (!path || !*path)
        return {};
    std::string full = path;
    if (full[0] != '/') {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return {};
        } else {
            const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            const ssize_t n = readlink(link.c_str(), base, sizeof base - 1);
            if (n <= 0)
                return {};
            base[n] = '\0';
        }
        full = std::string(base) + "/" + full;
    }
    char out[PATH_MAX];
    if (realpath(full.c_str(), out))
        return out;
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    const size_t slash = full.rfind('/');
    const std::string name = full.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    if (!realpath(folder.c_str(), out))
        return {};
    return std::string(out) == "/" ? "/" + name : std::string(out) + "/" + name;
}

bool under(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The folder the server may write in, resolved once; empty for none set.
const std::string& server_root()
{
    static const std::string root = [] {
        const char* given = std::getenv("RV_SERVER_ROOT");
        char out[PATH_MAX];
        if (!given || !*given || !realpath(given, out))
            return std::string();
        return std::string(out);
    }();
    return root;
}

// A device that keeps nothing (/dev/null and the like) or the process's own
// terminal (the engine opens it at its start to leave it): never another
// device, nor a file of /dev/shm.
bool device(const std::string& path)
{
    return path == "/dev/null" || path == "/dev/zero" || path == "/dev/full" || path == "/dev/tty";
}

// Whether the server may change the file: inside its folder, or a device.
// A refusal goes to the log.
bool may_write(int dirfd, const char* path, const char* what)
{
    const std::string& root = server_root();
    if (root.empty())
        return true;
    const std::string file = resolved(dirfd, path);
    if (!file.empty() && (under(file, root) || device(file)))
        return true;
    std::fprintf(stderr, "rv_server_preload: %s refused outside %s: %s\n", what, root.c_str(), path ? path : "");
    errno = EACCES;
    return false;
}

bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_TMPFILE));
}

bool writes(const char* how)
{
    return how && std::strpbrk(how, "wa+");
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

// Each call is hooked under both names the C library gives it: the one
// with 64 is what a program built for large files calls, and the engine may
// call either.
#define RV_EXPORT extern "C" __attribute__((visibility("default")))
#define RV_NEXT(name, type) static const auto next = next_function<type>(#name)
// The mode an open's flags say follows them, or none.
#define RV_MODE(flags)                                  \
    va_list args;                                       \
    va_start(args, flags);                              \
    const mode_t mode = mode_argument(flags, args);     \
    va_end(args)

#define RV_OPEN(name)                                                           \
    RV_EXPORT int name(const char* path, int flags, ...)                        \
    {                                                                           \
        RV_NEXT(name, int (*)(const char*, int, ...));                          \
        RV_MODE(flags);                                                         \
        path = own_log_instead(path);                                           \
        if (writes(flags) && !may_write(AT_FDCWD, path, "open"))                \
            return -1;                                                          \
        return next(path, flags, mode);                                         \
    }

#define RV_OPENAT(name)                                                         \
    RV_EXPORT int name(int dirfd, const char* path, int flags, ...)             \
    {                                                                           \
        RV_NEXT(name, int (*)(int, const char*, int, ...));                     \
        RV_MODE(flags);                                                         \
        if (writes(flags) && !may_write(dirfd, path, "open"))                   \
            return -1;                                                          \
        return next(dirfd, path, flags, mode);                                  \
    }

#define RV_CREAT(name)                                                          \
    RV_EXPORT int name(const char* path, mode_t mode)                           \
    {                                                                           \
        RV_NEXT(name, int (*)(const char*, mode_t));                            \
        return may_write(AT_FDCWD, path, "create") ? next(path, mode) : -1;     \
    }

#define RV_FOPEN(name)                                                          \
    RV_EXPORT FILE* name(const char* path, const char* how)                     \
    {                                                                           \
        RV_NEXT(name, FILE* (*)(const char*, const char*));                     \
        path = own_log_instead(path);                                           \
        if (writes(how) && !may_write(AT_FDCWD, path, "open"))                  \
            return nullptr;                                                     \
        return next(path, how);                                                 \
    }

#define RV_TRUNCATE(name, size_type)                                            \
    RV_EXPORT int name(const char* path, size_type size)                        \
    {                                                                           \
        RV_NEXT(name, int (*)(const char*, size_type));                         \
        return may_write(AT_FDCWD, path, "truncate") ? next(path, size) : -1;   \
    }

RV_OPEN(open)
RV_OPEN(open64)
RV_OPENAT(openat)
RV_OPENAT(openat64)
RV_CREAT(creat)
RV_CREAT(creat64)
RV_FOPEN(fopen)
RV_FOPEN(fopen64)
RV_TRUNCATE(truncate, off_t)
RV_TRUNCATE(truncate64, off64_t)

RV_EXPORT int close(int fd)
{
    RV_NEXT(close, int (*)(int));
    return fd <= 2 ? 0 : next(fd);
}

RV_EXPORT int mkdir(const char* path, mode_t mode)
{
    RV_NEXT(mkdir, int (*)(const char*, mode_t));
    return may_write(AT_FDCWD, path, "mkdir") ? next(path, mode) : -1;
}

RV_EXPORT int unlink(const char* path)
{
    RV_NEXT(unlink, int (*)(const char*));
    return may_write(AT_FDCWD, path, "unlink") ? next(path) : -1;
}

RV_EXPORT int rename(const char* from, const char* to)
{
    RV_NEXT(rename, int (*)(const char*, const char*));
    return may_write(AT_FDCWD, from, "rename") && may_write(AT_FDCWD, to, "rename") ? next(from, to) : -1;
}
