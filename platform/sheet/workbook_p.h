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
    // Told how much of a sheet has been read, now and then while it is.
    Workbook::Progress progress;
    // The last row the caller needs: a reader whose rows come in order may
    // stop after it.
    int last_row = Sheet::max_rows;
};

enum class Ref { Cell, None, Outside };

// "B12" -> column 2, row 12. None when it is not a cell reference, Outside
// when it names a cell past the last row or column a sheet can have.
Ref parse_ref(QStringView ref, int& row, int& column);

// Where the rows and cells of a sheet's XML are, by their r attributes: one
// rule for the reader and for the copy that writes results into it, so
// that both put every cell in one place and refuse the same sheets. A row
// without a number follows the last, a cell without a reference follows
// the last of its row; a row numbered before the last, or a cell whose
// reference names another row than the one it sits in, is damaged.
class CellPlace {
public:
    // A row element begins; false when the sheet is damaged.
    bool row(QStringView r);
    // A cell element begins; false when the sheet is damaged. Its place
    // is then row() and column().
    bool cell(QStringView r);
    int row() const { return m_row; }
    int column() const { return m_column; }

private:
    int m_row = 0;
    int m_column = 0;
};

// What a number format shows, for both kinds of file: a built-in format by
// its number, a custom one by its code. is_date false when it shows no date
// or time.
Workbook::DateShows builtin_shows(int id, bool& is_date);
Workbook::DateShows code_shows(const QString& code, bool& is_date);

// The cells of an .xls workbook of the BIFF8 kind (Excel 97 and later), read
// from its workbook stream by this program itself: formula cells as their
// cached value, booleans as TRUE / FALSE, errors as their text and texts of
// any length a cell can hold, as the .xlsx reader gives them.
class BiffBook {
public:
    BiffBook();
    ~BiffBook();
    enum class Load {
        Read,      // a BIFF8 workbook, its globals read
        Other,     // an older kind of workbook (BIFF5 and before), for another reader
        Damaged,   // no workbook this reader or another could read soundly
        Protected, // a workbook saved with a password: its records are encrypted
    };
    Load load(const QByteArray& file);
    // The index-th worksheet (0-based, worksheets only); false when it cannot
    // be read, damaged set when a cell names what the file does not hold.
    bool read(int index, Sheet& sheet, bool& damaged) const;
    int worksheet_count() const;
    QStringList names() const;

    struct Data;

private:
    std::unique_ptr<Data> d;
};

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
