// The workbook reader: any bytes, read as an .xlsx and as an .xls whatever
// their first bytes say, are refused or read without a crash, a read past
// the data or memory out of proportion to the file.

#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void read_all(rv::sheet::Workbook::Reader& reader, const QString& path)
{
    QString error;
    if (!reader.open(path, error))
        return;
    for (int i = 0; i < reader.names.size(); ++i) {
        rv::sheet::Sheet sheet;
        if (reader.read(i, sheet, error)
            && (sheet.row_count > rv::sheet::Sheet::max_rows || sheet.column_count > rv::sheet::Sheet::max_columns))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    rv::sheet::biff_tabs(bytes);
    read_all(*rv::sheet::make_xlsx_reader(), path);
    read_all(*rv::sheet::make_xls_reader(), path);
    // and the way the program opens them
    rv::sheet::Workbook book;
    if (book.open(path))
        for (int i = 0; i < book.sheet_count(); ++i) {
            rv::sheet::Sheet sheet;
            book.read_sheet(i, sheet);
        }
    return 0;
}
