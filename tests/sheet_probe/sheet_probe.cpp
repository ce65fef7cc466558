// Opens a workbook and reads each of its sheets in a process of its own, so
// that a test sees whether the reader ends well and how much memory it took.
// usage: rv_sheet_probe <file>; prints
//   open <1|0> <error text>
//   sheet <index> <1|0> <rows> <columns> <error text>
//   peak_kb <the process's peak resident size>
// Outside the sanitizer build the address space is capped, so a reader gone
// wrong fails here instead of taking the machine's memory.

#include "platform/sheet/workbook.h"
#include "support/peak_memory.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if constexpr (!testsupport::under_address_sanitizer) {
        const rlimit cap{rlim_t(2) << 30, rlim_t(2) << 30};
        setrlimit(RLIMIT_AS, &cap);
    }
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
    std::printf("peak_kb %ld\n", testsupport::PeakMemory::status_kb("VmHWM:"));
    return 0;
}
