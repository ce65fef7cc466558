// Preloaded into the demo's Firebird server by scripts/server-demo.sh; three
// things the distribution's server cannot be configured to do.
//
// Descriptor 0. The engine closes descriptor 0 on some refused service
// requests as if it were a handle of its own (an nbackup request from a user
// without ALTER rights does). Once the server has dropped its terminal, its
// listening socket is the first descriptor it opens and lands on 0, so that
// one request, from any client's user, closed the listener and the server
// aborted for everyone. Here descriptor 0 is the /dev/null the server is
// started with and stays so for the server's life: a close of it does
// nothing, the listener and every file the engine opens get descriptors of
// their own, and a stray close of 0 reaches none of them.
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

extern "C" {

__attribute__((visibility("default"))) int close(int fd)
{
    static const auto next = next_function<int (*)(int)>("close");
    if (fd == 0)
        return 0;
    return next(fd);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
{
    static const auto next = next_function<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    path = own_log_instead(path);
    if (writes(flags) && !may_write(AT_FDCWD, path, "open"))
        return -1;
    return next(path, flags, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    static const auto next = next_function<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    path = own_log_instead(path);
    if (writes(flags) && !may_write(AT_FDCWD, path, "open"))
        return -1;
    return next(path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...)
{
    static const auto next = next_function<int (*)(int, const char*, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (writes(flags) && !may_write(dirfd, path, "open"))
        return -1;
    return next(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...)
{
    static const auto next = next_function<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (writes(flags) && !may_write(dirfd, path, "open"))
        return -1;
    return next(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int creat64(const char* path, mode_t mode)
{
    static const auto next = next_function<int (*)(const char*, mode_t)>("creat64");
    if (!may_write(AT_FDCWD, path, "create"))
        return -1;
    return next(path, mode);
}

__attribute__((visibility("default"))) int creat(const char* path, mode_t mode)
{
    static const auto next = next_function<int (*)(const char*, mode_t)>("creat");
    if (!may_write(AT_FDCWD, path, "create"))
        return -1;
    return next(path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* how)
{
    static const auto next = next_function<FILE* (*)(const char*, const char*)>("fopen64");
    path = own_log_instead(path);
    if (writes(how) && !may_write(AT_FDCWD, path, "open"))
        return nullptr;
    return next(path, how);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* how)
{
    static const auto next = next_function<FILE* (*)(const char*, const char*)>("fopen");
    path = own_log_instead(path);
    if (writes(how) && !may_write(AT_FDCWD, path, "open"))
        return nullptr;
    return next(path, how);
}

__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode)
{
    static const auto next = next_function<int (*)(const char*, mode_t)>("mkdir");
    if (!may_write(AT_FDCWD, path, "mkdir"))
        return -1;
    return next(path, mode);
}

__attribute__((visibility("default"))) int unlink(const char* path)
{
    static const auto next = next_function<int (*)(const char*)>("unlink");
    if (!may_write(AT_FDCWD, path, "unlink"))
        return -1;
    return next(path);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to)
{
    static const auto next = next_function<int (*)(const char*, const char*)>("rename");
    if (!may_write(AT_FDCWD, from, "rename") || !may_write(AT_FDCWD, to, "rename"))
        return -1;
    return next(from, to);
}

__attribute__((visibility("default"))) int truncate64(const char* path, off64_t size)
{
    static const auto next = next_function<int (*)(const char*, off64_t)>("truncate64");
    if (!may_write(AT_FDCWD, path, "truncate"))
        return -1;
    return next(path, size);
}

__attribute__((visibility("default"))) int truncate(const char* path, off_t size)
{
    static const auto next = next_function<int (*)(const char*, off_t)>("truncate");
    if (!may_write(AT_FDCWD, path, "truncate"))
        return -1;
    return next(path, size);
}
}
