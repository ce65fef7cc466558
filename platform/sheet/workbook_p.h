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

// "B12" -> column 2, row 12; false when it is not a cell reference.
bool parse_ref(QStringView ref, int& row, int& column);

std::unique_ptr<Workbook::Reader> make_xls_reader();
std::unique_ptr<Workbook::Reader> make_xlsx_reader();

// The active tab a BIFF8 workbook records in its window record, as the index
// among the sheets of the given kinds: -1 when the file holds none or cannot
// be read. Exposed for the reader's tests.
struct BiffTabs {
    int active_tab = -1;      // index among every sheet record
    QList<int> sheet_kinds;   // per sheet record: 0 worksheet, other kinds else
};
BiffTabs biff_tabs(const QByteArray& file);

} // namespace rv::sheet
