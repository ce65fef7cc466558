#include "platform/sys/process.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

bool start_process(const QString& program, const QStringList& arguments, const QString& working_dir)
{
    if (process_hook())
        return process_hook()(program, arguments);
    return QProcess::startDetached(program, arguments, working_dir);
}

bool shell_open(const QString& path)
{
    if (shell_hook())
        return shell_hook()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Closing the descriptor releases our own lock, if we got one.
    ::close(fd);
    return locked;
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

} // namespace rv
