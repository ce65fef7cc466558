#pragma once
// The two kinds of workbook file behind Workbook.

#include "platform/sheet/workbook.h"

#include <QByteArray>

namespace rv::sheet {

struct Workbook::Reader {
    virtual ~Reader();
    QStringList names;
    int active = 0;
    virtual bool open(const QString& path, QString& error) = 0;
    virtual bool read(int index, Sheet& sheet, QString& error) = 0;
    // The zip part of a sheet of an .xlsx file; empty for other kinds.
    virtual QString sheet_part(int /*index*/) const { return QString(); }
};

enum class Ref { Cell, None, Outside };

// "B12" -> column 2, row 12. None when it is not a cell reference, Outside
// when it names a cell past the last row or column a sheet can have.
Ref parse_ref(QStringView ref, int& row, int& column);

std::unique_ptr<Workbook::Reader> make_xls_reader();
std::unique_ptr<Workbook::Reader> make_xlsx_reader();

// The active tab a BIFF8 workbook records in its window record, as the index
// among the sheets of the given kinds: -1 when the file holds none or cannot
// be read. Exposed for the reader's tests.
struct BiffTabs {
    int active_tab = -1;      // index among every sheet record
    QList<int> sheet_kinds;   // per sheet record: 0 worksheet, other kinds else
    bool damaged = false;     // a chain of the compound file loops, or its tables overrun it
};
BiffTabs biff_tabs(const QByteArray& file);

} // namespace rv::sheet
