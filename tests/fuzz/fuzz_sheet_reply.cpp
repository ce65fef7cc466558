// The reader child's output as the client reads it: any bytes, arriving in
// as many pieces as the first byte chooses, are read, refused or waited for
// without a crash, a read past the data or memory out of proportion to the
// bytes: what the sheet holds is checked against them. A few pieces only: each try of a text that has not all come takes
// a block of Qt's reading, which would make a run of thousands of pieces slow.

#include "platform/sheet/child_workbook.h"

#include <QBuffer>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool with_sheet = data[0] & 0x80;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype total = qsizetype(size - 1);
    const qsizetype piece = qMax<qsizetype>(1, total / (qsizetype(data[0] % 8) + 1));
    QBuffer buffer;
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(rv::sheet::ChildWorkbook::stream_version);
    rv::sheet::Sheet sheet;
    rv::sheet::ChildReply reply(with_sheet ? &sheet : nullptr);
    for (qsizetype at = 0; at < total && !reply.complete() && !reply.refused(); at += piece) {
        buffer.buffer().append(rest + at, qMin(piece, total - at));
        reply.parse(in);
    }
    if (sheet.row_count > rv::sheet::Sheet::max_rows || sheet.column_count > rv::sheet::Sheet::max_columns)
        __builtin_trap();
    // What the client holds grows with the bytes it was given, never with
    // what they name: a text that cells share is kept once. The index of
    // rows (up to the last row a sheet can have) comes on top, and the
    // bound on a reply's texts caps it all.
    const qint64 rows_index = qint64(rv::sheet::Sheet::max_rows) * 24;
    const qint64 held = sheet.held_bytes();
    if (held > 8 * qint64(total) + rows_index + (1 << 20)
        || held > 4 * rv::sheet::ChildReply::max_text_chars + rows_index + (1 << 20))
        __builtin_trap();
    return 0;
}
