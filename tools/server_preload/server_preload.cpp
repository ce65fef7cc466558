// Preloaded into the demo's Firebird server by scripts/server-demo.sh; two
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
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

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
    return next(own_log_instead(path), flags, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    static const auto next = next_function<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return next(own_log_instead(path), flags, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* how)
{
    static const auto next = next_function<FILE* (*)(const char*, const char*)>("fopen64");
    return next(own_log_instead(path), how);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* how)
{
    static const auto next = next_function<FILE* (*)(const char*, const char*)>("fopen");
    return next(own_log_instead(path), how);
}
}
