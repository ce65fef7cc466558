#pragma once
// Reading workbooks without a spreadsheet program: .xls files of Excel 97 and
// later (BIFF8) by the program's own reader, older .xls files through freexl,
// .xlsx files through zlib and QXmlStreamReader. The kind is told by the
// file's first bytes, not by its name.
//
// Every cell is given as text, the way the importers join it:
//   - texts as they are;
//   - numbers in general form: whole numbers without decimals ("12", not
//     "12.0"), others with up to 15 significant digits, always in plain
//     decimal form ("0.00001", never "1e-05");
//   - cells formatted as dates "yyyy-mm-dd", as date and time
//     "yyyy-mm-dd hh:mm", as times of day "hh:mm"; with ":ss" after the
//     minutes when the cell's format shows seconds;
//   - booleans "TRUE" / "FALSE", error values as their text ("#N/A");
//   - empty cells, and cells beyond the sheet, the empty text.
// Rows and columns count from 1, as the spreadsheet shows them.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace rv::sheet {

// One sheet's cells. row_count is the number of the last row that holds a
// cell (0 for an empty sheet), column_count that of the last column.
class Sheet {
public:
    // The last row and column a spreadsheet can have; cells past them are
    // not kept.
    static constexpr int max_rows = 1048576;
    static constexpr int max_columns = 16384;

    QString name;
    int row_count = 0;
    int column_count = 0;

    QString cell(int row, int column) const;
    void set_cell(int row, int column, const QString& text);
    // The same for a text a reader holds once for many cells (a shared
    // string): every text given under one key is the same text, kept once.
    void set_cell(int row, int column, QStringView text, qint64 key);
    // A text kept as one QString for the cells given it by set_shared_cell:
    // cell() hands out that one copy, implicitly shared, however many cells
    // hold it. Returns the text's number (0, 1, ... in the order added).
    int share(const QString& text);
    int shared_count() const { return int(m_shared.size()); }
    // Gives the cell the text share() numbered; an unknown number or an
    // empty text leaves the cell empty.
    void set_shared_cell(int row, int column, int shared);
    // Calls f(row, column, text) for every cell that holds a text, row by
    // row, each row in column order.
    template <class F> void for_each_cell(F f) const
    {
        for (size_t r = 0; r < m_rows.size(); ++r)
            for (const Cell& c : m_rows[r])
                f(int(r + 1), int(c.column), text_at(c.text));
    }
    // The same with the place the text is kept at: cells that hold one kept
    // text have the same place.
    template <class F> void for_each_kept_cell(F f) const
    {
        for (size_t r = 0; r < m_rows.size(); ++r)
            for (const Cell& c : m_rows[r])
                f(int(r + 1), int(c.column), c.text, text_at(c.text));
    }
    // The bytes the sheet holds: its texts, its cells and its index of rows.
    qint64 held_bytes() const;

private:
    // A cell is its column and where its text starts in m_texts (or, with
    // the high bit set, the number of a shared text): eight bytes however
    // long the text, and cells of one short text (TRUE, FALSE, 0) share it,
    // so a sheet of millions of small cells stays small.
    struct Cell {
        qint32 column;
        quint32 text;
    };
    static constexpr quint32 shared_bit = 0x80000000u;
    quint32 store(const QString& text);
    QStringView text_at(quint32 at) const;
    void place(int row, int column, quint32 text);
    // [row - 1]: the row's cells in column order. Only cells that hold a text
    // take room, so one far-right cell does not cost a whole row.
    std::vector<std::vector<Cell>> m_rows;
    // Every text as its length (two characters, low half first), then its
    // characters.
    QString m_texts;
    QHash<QString, quint32> m_short; // short texts already stored
    QHash<qint64, quint32> m_keyed;  // texts stored under a reader's key
    std::vector<QString> m_shared;   // texts kept whole for many cells
    qint64 m_shared_chars = 0;
    qint64 m_cells = 0;
};

class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Opens the file and reads its list of sheets. False, with error_text()
    // set, when the file is missing, unreadable, of another kind or damaged.
    bool open(const QString& path);
    void close();
    bool is_open() const;
    QString error_text() const { return m_error; }

    int sheet_count() const;
    QStringList sheet_names() const;
    // The sheet the file records as the active tab, else the first (0-based;
    // -1 when the workbook has no sheet).
    int active_sheet() const;
    // Reads one sheet (0-based index). False, with error_text() set, when the
    // index is out of range or the sheet cannot be read. With last_row, the
    // rows after it may be left unread (an .xlsx sheet's rows come in
    // order): a header row is read without the million rows below it.
    bool read_sheet(int index, Sheet& sheet, int last_row = Sheet::max_rows);
    // Called now and then while a sheet of an .xlsx file is read, with how
    // much of its part has been read of the part's size.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    void set_progress(Progress f);

    // Texts of cell values, shared by both kinds of file.
    static QString number_text(double value);
    // An Excel serial day number (1 is 1900-01-01 and 60 the 1900-02-29 the
    // 1900 date system counts; in the 1904 date system days since
    // 1904-01-01) as "yyyy-mm-dd", "yyyy-mm-dd hh:mm" or "hh:mm", with
    // ":ss" for the kinds that show seconds, by what the cell's format shows.
    enum class DateShows { Date, DateTime, Time, DateTimeSeconds, TimeSeconds };
    static QString serial_text(double serial, DateShows shows, bool date1904);

    // The open workbook is an .xlsx file (a zip of XML parts).
    bool is_xlsx() const;
    // Texts to put into cells: sheet index (0-based) -> (row, column) -> text.
    using CellTexts = std::map<int, std::map<std::pair<int, int>, QString>>;
    // Writes a copy of the open .xlsx workbook with the texts in their cells:
    // every other cell with its type, formula and cached value, the merged
    // ranges, the styles and every other part stay as they are. False, with
    // error_text() set, for another kind of workbook or when the copy cannot
    // be written.
    bool write_copy_with_texts(const QString& target, const CellTexts& texts);
    // The texts the last copy written did not put in, each naming its cell
    // and why (a formula over a range claims the cell); empty when all went in.
    QStringList copy_notes() const { return m_notes; }
    // How much of a sheet's XML the copy hands the parser at a time (1 MB
    // unless set otherwise); tests make it tiny to put rows across the reads.
    static qsizetype& copy_chunk_bytes();

    struct Reader;

private:
    bool write_copy(const QString& target, const CellTexts& texts);
    std::unique_ptr<Reader> m_reader;
    Progress m_progress;
    QString m_path;
    QString m_error;
    QStringList m_notes;
};

} // namespace rv::sheet
