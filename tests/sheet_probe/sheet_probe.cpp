// Opens a workbook and reads each of its sheets in a process of its own, so
// that a test sees whether the reader ends well and how much memory it took.
// usage: rv_sheet_probe <file>; prints
//   open <1|0> <error text>
//   sheet <index> <1|0> <rows> <columns> <error text>
//   peak_kb <the process's peak resident size>
// Outside the sanitizer build the address space is capped, so a reader gone
// wrong fails here instead of taking the machine's memory.

#include "platform/sheet/workbook.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RV_PROBE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RV_PROBE_ASAN 1
#endif

namespace {

long peak_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
#ifndef RV_PROBE_ASAN
    const rlimit cap{rlim_t(2) << 30, rlim_t(2) << 30};
    setrlimit(RLIMIT_AS, &cap);
#endif
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    rv::sheet::Workbook book;
    const bool opened = book.open(QString::fromLocal8Bit(argv[1]));
    std::printf("open %d %s\n", opened ? 1 : 0, book.error_text().toUtf8().constData());
    for (int i = 0; opened && i < book.sheet_count(); ++i) {
        rv::sheet::Sheet sheet;
        const bool read = book.read_sheet(i, sheet);
        std::printf("sheet %d %d %d %d %s\n", i, read ? 1 : 0, sheet.row_count, sheet.column_count,
                    book.error_text().toUtf8().constData());
    }
    std::printf("peak_kb %ld\n", peak_kb());
    return 0;
}
