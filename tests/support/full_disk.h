#pragma once
// A small file system of the test's own (tmpfs) mounted over a folder, which
// the test then fills: to its last block (a full disk: new files can be made,
// nothing more written into them), or to its last inode (the folder takes no
// new file while the files already there can still be written in place).
// Mounting needs the right to (root); where it is refused, mounted() is
// false and why() says so. The file system goes when the object does,
// showing again what the folder held before.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

class FullDisk {
public:
    // bytes: the size of the file system; inodes: how many files it may
    // hold (0: the system's default for the size).
    explicit FullDisk(const QString& folder, qint64 bytes = 256 * 1024, int inodes = 0) : m_folder(folder)
    {
        QDir().mkpath(folder);
        QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (inodes > 0)
            options += ",nr_inodes=" + QByteArray::number(inodes);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            == 0)
            m_mounted = true;
        else
            m_why = QStringLiteral("a tmpfs cannot be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

    // Takes every free block: a filler file grows until a write finds no
    // more space. True when the disk ended full.
    bool fill_blocks()
    {
        const int fd = ::open(QFile::encodeName(filler(QStringLiteral(".blocks"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const char zeros[4096] = {};
        // Whole pages first, then single bytes into the last one.
        for (size_t chunk : {sizeof zeros, size_t(1)}) {
            while (::write(fd, zeros, chunk) == ssize_t(chunk)) {
            }
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

    // Takes every free inode: empty files are made until one cannot be.
    bool fill_inodes()
    {
        for (int i = 0;; ++i) {
            const int fd = ::open(QFile::encodeName(filler(QStringLiteral(".inode%1").arg(i))).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
    }

    // The folder's files that are not the filler's, sorted.
    QStringList files() const
    {
        QStringList out;
        for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            if (!name.startsWith(QLatin1String(".filler")))
                out << name;
        return out;
    }

    // Gives the space back.
    void free_space()
    {
        for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name.startsWith(QLatin1String(".filler")))
                QFile::remove(m_folder + u'/' + name);
    }

private:
    QString filler(const QString& suffix) const { return m_folder + QStringLiteral("/.filler") + suffix; }

    QString m_folder;
    bool m_mounted = false;
    QString m_why;
};

} // namespace testsupport
