#pragma once
// The two kinds of workbook file behind Workbook.

#include "platform/sheet/workbook.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

namespace rv::sheet {

struct Workbook::Reader {
    virtual ~Reader();
    QStringList names;
    int active = 0;
    virtual bool open(const QString& path, QString& error) = 0;
    virtual bool read(int index, Sheet& sheet, QString& error) = 0;
    // The zip part of a sheet of an .xlsx file; empty for other kinds.
    virtual QString sheet_part(int /*index*/) const { return QString(); }
    // What reading a sheet's part of an .xlsx file may inflate; a copy
    // that writes into the part reads it under the same bound.
    virtual qint64 part_budget() const { return 0; }
    // How many shared strings the workbook holds, -1 for other kinds: a
    // cell naming one past them is damage for the copy as for the reader.
    virtual qint64 shared_count() const { return -1; }
    // Told how much of a sheet has been read, now and then while it is.
    Workbook::Progress progress;
    // The last row the caller needs: a reader whose rows come in order may
    // stop after it.
    int last_row = Sheet::max_rows;
};

enum class Ref { Cell, None, Outside };

// The namespace of a sheet's own elements (sheetData, row, c, v, f, t, ...),
// as the usual and the strict form of the format name it: an element of
// another namespace, whatever its local name, is not the sheet's.
inline bool is_main_namespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/spreadsheetml/2006/main")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/spreadsheetml/main");
}

// "B12" -> column 2, row 12. None when it is not a cell reference, Outside
// when it names a cell past the last row or column a sheet can have.
Ref parse_ref(QStringView ref, int& row, int& column);

// Where the rows and cells of a sheet's XML are, by their r attributes: one
// rule for the reader and for the copy that writes results into it, so
// that both put every cell in one place and refuse the same sheets. Both
// numbers are optional: a cell without a reference follows the last of its
// row; a row without a number is the row its cells name, or the one after
// the last when they name none, so until such a row's first named cell (or
// its end) its number is not known. Damaged: a row or cell going back
// before the last row, or the cells of one row naming two rows.
class CellPlace {
public:
    // A row element begins; false when the sheet is damaged.
    bool row(QStringView r);
    // A cell element begins; false when the sheet is damaged. Its place
    // is then row() (once known()) and column().
    bool cell(QStringView r);
    // The row element ends: a row whose cells named none is the one after
    // the last; false when that is past the last row a sheet can have.
    bool end_row();
    // The row's number is known: given, or named by a cell.
    bool known() const { return m_known; }
    int row() const { return m_known ? m_row : m_last + 1; }
    int column() const { return m_column; }
    // Between a row's start and its end: a cell outside rows has no place.
    bool in_row() const { return m_in_row; }
    // Where the sheet was found damaged, for the user: the row and, when a
    // cell showed it, the cell.
    QString fault() const { return m_fault; }

    // Refuses the sheet at the row, with the text for the user.
    bool refuse_at(int row, const QString& what);
    // Refuses the sheet for what is found before any row.
    bool refuse(const QString& what);

private:
    bool refuse(QStringView cell, int row);
    int m_last = 0; // the row before this one
    int m_row = 0;
    int m_column = 0;
    bool m_known = false;
    bool m_in_row = false;
    QString m_fault;
};

// A formula written for one cell as it reads in the cell rows and columns
// away, as a spreadsheet moves a formula it copies: what a cell sharing
// the formula of another holds. Exposed for the fuzz target.
QString shifted_formula(const QString& formula, int rows, int columns);

// The shared string a cell's value names, of the count the workbook holds;
// -1 when it holds none of that number.
inline qint64 shared_string_index(const QString& value, qint64 count)
{
    bool ok = false;
    const int i = value.toInt(&ok);
    return ok && i >= 0 && i < count ? i : -1;
}

// The text that a sheet cannot be read, with where when that is known
// (CellPlace::fault).
QString unreadable_sheet(const QString& sheet, const QString& fault = QString());

// An XML part as the reader parses it, with a bound on how deeply its
// elements nest: no part a workbook reader uses goes more than a few levels
// deep, and the stream reader keeps every open element, so a part of
// millions of nested start tags would take gigabytes before its end. The
// copy that writes results into a sheet follows the sheet with it too, so
// that the two take and refuse the same XML.
class PartXml : public QXmlStreamReader {
public:
    static constexpr int max_depth = 32;

    explicit PartXml(const QByteArray& data)
    {
        // From a device: the reader then decodes the part piece by piece
        // instead of holding all of it as text besides its bytes.
        m_device.setData(data);
        m_device.open(QIODevice::ReadOnly);
        setDevice(&m_device);
    }
    // From a stream the caller keeps open while this reads.
    explicit PartXml(QIODevice* device) { setDevice(device); }
    // Given the part piece by piece (follow).
    PartXml() = default;

    TokenType next()
    {
        const TokenType t = readNext();
        if (t == StartElement && ++m_depth > max_depth)
            raiseError(QStringLiteral("elements nested too deeply"));
        else if (t == EndElement)
            --m_depth;
        return t;
    }

    // How many elements are open.
    int depth() const { return m_depth; }

    // The text of the element just started, which it leaves.
    QString element_text()
    {
        QString text = readElementText();
        --m_depth;
        return text;
    }

    // Passes over the text of the element just started, which it leaves,
    // judging it as element_text() does: an element inside is an error.
    bool skip_text()
    {
        for (;;) {
            const TokenType t = next();
            if (hasError() || atEnd())
                return false;
            if (t == EndElement)
                return true;
            if (t == StartElement) {
                raiseError(QStringLiteral("Expected character data."));
                return false;
            }
        }
    }

    // The next piece of a part given piece by piece, followed as far as it
    // goes; with an empty piece at the part's end. False once the part is
    // not XML the reader takes.
    bool follow(const QByteArray& piece)
    {
        if (!piece.isEmpty())
            addData(piece);
        while (!atEnd())
            next();
        return !hasError() || (!piece.isEmpty() && error() == PrematureEndOfDocumentError);
    }

private:
    QBuffer m_device;
    int m_depth = 0;
};

// The decoder for an XML part, told from its head as the parser tells it:
// the encoding its declaration names, else a byte order mark or the layout
// of its first '<', else UTF-8. The head holds the declaration whole when
// there is one, however long. utf8 tells the part is in UTF-8 already; an
// encoding named that this program cannot decode gives an invalid decoder,
// with the name in unknown.
QStringDecoder part_decoder(QByteArrayView head, bool& utf8, QString& unknown);

// The rows and cells of a sheet's XML as the reader takes them and the copy
// that writes results into the sheet follows them: one parser (PartXml) and
// one set of rules, so that the two refuse the same sheets and place every
// cell in one place. Rows are the row elements right under the sheet's one
// sheetData, cells the c elements right under a row; a row or a cell
// anywhere else inside sheetData, a second sheetData, or a row past the
// last a sheet can have is damage, refused with where it was found.
class SheetWalk {
public:
    // The most one token (a text, a comment, a start tag with its values,
    // the blanks between two tags) may hold, in bytes: the parser holds a
    // token whole as text, two bytes a character in a buffer that doubles
    // as it grows, and past 256 M characters the next doubling no longer
    // fits the reader process's address space (ChildWorkbook's limit).
    // The copy keeps the token's bytes in a file, not in memory, so what
    // the reader reads the copy copies. A sheet holding a longer one is
    // refused by the reader and the copy alike, as a limit.
    static constexpr qint64 max_token = qint64(248) << 20;

    enum Event {
        Other,   // any other token (kept text only)
        Data,    // sheetData begins
        DataEnd, // sheetData ends
        Row,     // a row begins: place() has it, known() or not yet
        RowEnd,  // a row ends: place().row() is its number
        Cell,    // a cell, read whole: place() and cell() have it
        End,     // the part ends, sound
        Failed,  // the part is damaged: fault() tells where when known
    };
    struct CellData {
        QString type;
        int style = 0;
        QString value;       // of <v>
        QString inline_text; // of the <t> outside phonetic runs
        bool has_inline = false;
        bool formula = false;
        // Of the formula (<f>): its text, and for a formula shared among
        // cells its t="shared", the share's number and, on the cell that
        // holds the text, the range sharing it. With kept text, where the
        // element lies in the cell's token (from < 0 when unknown).
        QString formula_text;
        bool shared = false;
        QString shared_index;
        QString shared_ref;
        qint64 formula_from = -1, formula_to = -1;
        // A formula over a range of cells (an array formula, a data
        // table): the range it claims, on the cell that holds it.
        bool over_range = false;
        QString range_ref;
        bool data_table = false;
    };
    // With keep_text the text of every event is kept, as UTF-8 whatever
    // the part's encoding: what a copy passes on. The part is read in
    // pieces of at most piece bytes when that is above 0.
    SheetWalk(QIODevice* in, bool keep_text, qint64 piece = 0);
    ~SheetWalk();
    Event next();
    const CellPlace& place() const { return m_place; }
    const CellData& cell() const { return m_cell; }
    const PartXml& xml() const { return m_xml; }
    QString fault() const { return m_place.fault(); }
    // The cells whose inline text cell() is to hold, by row (-1 when not
    // known yet) and column; every cell's unless set. A walk that needs no
    // text does not hold a long one twice.
    void set_text_wanted(std::function<bool(int, int)> wanted) { m_text_wanted = std::move(wanted); }
    // Why the part was refused, for the user: the same text for the reader
    // and for the copy.
    QString refusal(const QString& sheet) const;
    // The sheet was refused for a token past max_token.
    bool too_long() const;
    // With kept text: what came between the last event and this one's
    // token, and the token's own text (a cell's, from its start tag to its
    // end tag), as stretches of the kept text, valid until the next event
    // (or as long as the walk is held where they begin). A long one lies
    // in a temporary file, not in memory: it is read a piece at a time.
    struct Span {
        qint64 from = 0, to = 0;
        qint64 size() const { return to - from; }
        bool isEmpty() const { return to <= from; }
    };
    Span before_span() const { return {m_before_from, m_token_from}; }
    Span token_span() const { return {m_token_from, m_token_to}; }
    // The stretch read whole: for short ones.
    QByteArray kept(Span s) const;
    QByteArray before() const;
    QByteArray token() const;
    bool kept_starts_with(Span s, QByteArrayView start) const;
    bool kept_ends_with(Span s, QByteArrayView end) const;
    // Hands the stretch to out a piece at a time; false when out refuses
    // one or it cannot be read.
    bool write_kept(Span s, const std::function<bool(QByteArrayView)>& out) const;
    // The kept text from from on stays while the walk goes on, until
    // hold(-1): a row held to its end is written from it then.
    void hold(qint64 from);
    // How much kept text stays in memory before the older part goes to a
    // temporary file (bytes; a walk takes the value it is made with).
    // Tests make it small, so that short sheets go through the file.
    static qint64& kept_window();
    // With kept text: the part was written in UTF-8; the encoding its
    // declaration names when this program cannot decode it.
    bool utf8() const;
    QString unknown_encoding() const;

private:
    Event failed() { return m_failed = true, Failed; }
    // The event of the token just read, with its text when kept; start
    // given for a cell, whose token began at its start tag.
    Event take(Event e, qint64 start = -1);
    qint64 tag_start(qint64 end, bool closing);
    int nested_row() const;
    bool read_cell();
    class Text;
    std::unique_ptr<Text> m_text;
    const bool m_keep;
    PartXml m_xml;
    CellPlace m_place;
    CellData m_cell;
    std::function<bool(int, int)> m_text_wanted;
    int m_data_depth = 0; // of sheetData while in it
    bool m_data_seen = false;
    bool m_in_row = false;
    bool m_failed = false;
    qint64 m_hold = -1;
    // With kept text, in bytes of it: where the walk has passed to, where
    // the event's text and its token start and end, where a cell began.
    qint64 m_done = 0, m_before_from = 0, m_token_from = 0, m_token_to = 0, m_cell_from = -1;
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
