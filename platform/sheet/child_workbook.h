#pragma once
// A workbook read by the program rv_sheet_read in a process of its own, under
// a limit on its address space and its time: a damaged or hostile file then
// costs that process, never the client's memory, time or open pages. The
// client receives only the list of sheets and the cells of the sheets it
// asks for, and of those only the rows and columns it asks for: cells it
// does not use never reach it, however many the file holds.
//
// The program is called `rv_sheet_read <file> <sheet>` for the list of
// sheets (sheet -1) or all of a sheet's cells, `rv_sheet_read <file> <sheet>
// <first row> <last row> <columns>` for the cells of those rows in those
// columns (a comma-separated list; empty for every column), and
// `rv_sheet_read <file> copy <target>` for a copy.
//
// The program writes with QDataStream (stream_version):
//   magic, any number of progress records while the workbook's own parts
//   are read (quint8 2, qint64 bytes of the part read, qint64 the part's
//   size), bool opened, then opened: qint32 sheet count, qint32 active sheet,
//   bool xlsx, QStringList names; else QString error text.
//   For a sheet asked for: any number of progress records while it is
//   read (as above, of the sheet's part) and, when the sheet was read whole, its last row (quint8 3,
//   qint32 row), then bool read, then read: QString name, then for
//   each cell qint32 row, qint32 column, qint32 kind and, by its kind:
//   -1: QString text, the cell's own; n >= 0: the shared text number n, which
//   the first cell naming it gives (QString text after its kind) and later
//   cells only name; texts are numbered 0, 1, ... as they are first given.
//   qint32 0 at the end; else QString error text.
//   A text that many cells hold thus crosses once and is kept once,
//   however often the file makes the reader repeat it.
//   For a copy asked for: bool written, QString error text (when written:
//   the results not put in, one a line, each naming its cell; else empty). The texts for the copy come on standard input: qint32 sheet
//   count, then for each sheet qint32 index, qint32 cell count and
//   (qint32 row, qint32 column, QString text) for each cell.

#include "platform/sheet/workbook.h"

#include <QDataStream>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace rv::sheet {

// The reader's output as it arrives, read in the form above. It comes from
// another process, so it is read as outside input: a reply cut short, of
// another form or claiming more than it holds is refused, never trusted.
// Exposed for the fuzz target and the tests.
// The cells of a sheet to read: those of the rows first_row to last_row in
// the columns listed, or in every column when none is listed.
struct SheetPart {
    int first_row = 1;
    int last_row = Sheet::max_rows;
    QList<int> columns;
    bool holds(int row, int column) const
    {
        return row >= first_row && row <= last_row && (columns.isEmpty() || columns.contains(column));
    }
};

class ChildReply {
public:
    // The most characters of cell texts one reply may give: a sheet whose
    // cells asked for hold more is refused, so what this process holds stays
    // bounded whatever the file.
    static constexpr qint64 max_text_chars = qint64(32) << 20;

    // sheet null and no copy: only the list of sheets is expected; copy: the
    // outcome of writing a copy follows the list. A cell outside part, which
    // a sound reader does not send, refuses the reply.
    explicit ChildReply(Sheet* sheet, bool copy = false, const SheetPart& part = {})
        : m_sheet(sheet), m_copy(copy), m_part(part)
    {
    }
    // Reads as much of the reply as has arrived; call again when more has.
    void parse(QDataStream& in);
    // All of the reply is read.
    bool complete() const { return m_stage == Stage::Done; }
    // The reply is of another form, or the reader reported it could not
    // read the file (error then holds its text).
    bool refused() const { return m_refused; }

    QString error;
    QString notes; // of a copy written
    QStringList names;
    int active = -1;
    bool xlsx = false;
    // How far through the part it is reading (the workbook's texts or
    // styles, or the sheet) the reader is, in thousandths; -1 until it has
    // said.
    int progress_permille = -1;
    static constexpr quint8 progress_kind = 2;
    // The last row of the sheet read, every column counted; -1 when the
    // reader did not say (it read only some of the rows).
    int sheet_rows = -1;
    static constexpr quint8 rows_kind = 3;

private:
    enum class Stage { Magic, Header, SheetStart, Cells, Done };
    bool parse_one(QDataStream& in);
    // The rest of a progress record whose kind was read.
    bool take_progress(QDataStream& in);
    bool commit(QDataStream& in);
    Sheet* m_sheet;
    bool m_copy;
    SheetPart m_part;
    Stage m_stage = Stage::Magic;
    bool m_refused = false;
    qint64 m_text_chars = 0;
};

class ChildWorkbook {
public:
    static constexpr quint32 magic = 0x52565352; // "RVSR"
    static constexpr QDataStream::Version stream_version = QDataStream::Qt_6_0;
    // The reader's address space and the time one reading may take: the
    // processor time it uses, or as long without using any and without
    // writing (see run()).
    static constexpr qint64 default_address_limit = qint64(1) << 30;
    static constexpr int default_time_limit_ms = 60000;

    // The reader program: rv_sheet_read beside the running program unless
    // set otherwise; the limits the defaults above unless set otherwise.
    static QString& program();
    static qint64& address_limit();
    static int& time_limit_ms();

    // Called about every 50 ms while the reader runs, with the time it has
    // taken so far; false stops it (the user cancelled). Called with -1 when
    // the reader has ended, however it ended.
    std::function<bool(qint64 elapsed_ms)> keep_going;

    // The same meaning as Workbook's; every one that reads runs the reader
    // once. A reader that cannot start, fails, dies, overruns its limits or
    // is stopped makes the call fail with error_text() set.
    bool open(const QString& path);
    void close();
    bool is_open() const { return m_open; }
    QString error_text() const { return m_error; }
    // The last reading was stopped by keep_going.
    bool cancelled() const { return m_cancelled; }
    // How far through the sheet the running reader is, in thousandths; -1
    // while it has not said (reading the list of sheets, or a small sheet).
    int progress_permille() const { return m_progress; }
    // The last row of the sheet last read, every column counted, when it
    // was read to its end; -1 else.
    int sheet_rows() const { return m_sheet_rows; }
    int sheet_count() const { return int(m_names.size()); }
    QStringList sheet_names() const { return m_names; }
    int active_sheet() const { return m_active; }
    bool is_xlsx() const { return m_xlsx; }
    // Reads the cells of the part of the sheet only: the sheet's row_count
    // and column_count are then those of the cells read.
    bool read_sheet(int index, Sheet& sheet, const SheetPart& part = {});
    // Written by the reader too, so the file is parsed in no other process.
    bool write_copy_with_texts(const QString& target, const Workbook::CellTexts& texts);
    // As Workbook's: the results the last copy written did not put in.
    QStringList copy_notes() const { return m_notes; }

private:
    // Runs the reader: for the list of sheets alone (no sheet, no texts),
    // for a sheet's cells, or to write the copy with the texts.
    bool run(int index, Sheet* sheet, const SheetPart& part = {}, const QString& copy = {},
             const Workbook::CellTexts* texts = nullptr);

    QString m_path;
    QString m_error;
    QStringList m_notes;
    QStringList m_names;
    int m_active = -1;
    bool m_xlsx = false;
    bool m_open = false;
    bool m_cancelled = false;
    int m_progress = -1;
    int m_sheet_rows = -1;
};

} // namespace rv::sheet
