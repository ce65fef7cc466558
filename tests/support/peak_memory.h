#pragma once
// How far a test's resident memory rose while it ran, read from the kernel.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool under_address_sanitizer = true;
#else
inline constexpr bool under_address_sanitizer = false;
#endif
#else
inline constexpr bool under_address_sanitizer = false;
#endif

// How far the process's resident size rose above what it was when this was
// made, in KiB (the kernel's high-water mark, reset first); -1 where it
// cannot be read. AddressSanitizer pads and holds back freed memory: its
// figure is not the program's (see under_address_sanitizer).
struct PeakMemory {
    static long status_kb(const char* key)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
        return -1;
    }
    PeakMemory()
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        start = status_kb("VmRSS:");
    }
    long rise_kb() const
    {
        const long peak = status_kb("VmHWM:");
        if (peak < 0 || start < 0)
            return -1;
        // The kernel keeps the high-water mark lazily: pages the process
        // gave back before the mark was next taken can leave it below the
        // size read at the start. The process then never rose above it.
        return std::max(0L, peak - start);
    }
    long start = -1;
};

} // namespace testsupport
