#pragma once
// Counts the times a file of a folder is written or replaced while the
// object lives (inotify: a close after writing, or another file renamed onto
// it): whether several changes reached the file in one write.

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

class FileWrites {
public:
    explicit FileWrites(const QString& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    bool watching() const { return m_fd >= 0; }

    // The writes of the file named so far (the events read are used up).
    int of(const QString& name)
    {
        int writes = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len > 0 && QString::fromUtf8(e->name) == name)
                    ++writes;
                at += sizeof(inotify_event) + e->len;
            }
        }
        return writes;
    }

private:
    int m_fd;
};

} // namespace testsupport
