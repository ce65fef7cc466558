#pragma once
// Shared by the workbook fuzz targets: the input as a file, and a reading of
// every sheet with a check of the sizes the reader gives.

#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input written to a file of its own; empty when it cannot be written.
inline QString sheet_file(const QByteArray& bytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

inline void check_sheet(const rv::sheet::Sheet& sheet)
{
    if (sheet.row_count > rv::sheet::Sheet::max_rows || sheet.column_count > rv::sheet::Sheet::max_columns)
        __builtin_trap();
}

inline void read_all(rv::sheet::Workbook::Reader& reader, const QString& path)
{
    QString error;
    if (!reader.open(path, error))
        return;
    for (int i = 0; i < reader.names.size(); ++i) {
        rv::sheet::Sheet sheet;
        if (reader.read(i, sheet, error))
            check_sheet(sheet);
    }
}

// The way the program opens a workbook: by its first bytes.
inline void read_book(const QString& path)
{
    rv::sheet::Workbook book;
    if (book.open(path))
        for (int i = 0; i < book.sheet_count(); ++i) {
            rv::sheet::Sheet sheet;
            if (book.read_sheet(i, sheet))
                check_sheet(sheet);
        }
}

} // namespace fuzz
