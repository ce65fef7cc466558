// A copy of an .xlsx workbook with texts put into some cells. The sheet's
// XML is edited as it is read, row by row, so everything else in the file
// (cell types, formulas and their cached values, merged ranges, number
// formats, styles, other parts) reaches the copy unchanged, and a sheet of
// a million rows costs no more memory than one of ten.

#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include "platform/sheet/zip_reader.h"
#include "platform/sheet/zip_writer.h"
#include "platform/sys/sheet_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace rv::sheet {

namespace {

QString column_letters(int column)
{
    QString s;
    while (column > 0) {
        const int d = (column - 1) % 26;
        s.prepend(QChar(u'A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

using Texts = std::map<std::pair<int, int>, QString>;
// Where the copy's text goes: the part written, and what its read-back is
// to read of it (the same, or for a long token passed on as the sheet had
// it, a short one of the same meaning).
using Out = std::function<bool(QByteArrayView written, QByteArrayView read_back)>;

const QLatin1String main_namespace("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

QString prefix_of(const PartXml& x)
{
    return x.prefix().isEmpty() ? QString() : x.prefix().toString() + u':';
}

// How an element the copy puts under another is named: with the prefix
// the other has where that is bound to the main namespace, else declaring
// that namespace as its own default.
struct Naming {
    QString prefix; // with its colon
    bool declare = false;

    // For children of the element x has just started (or ended).
    static Naming under(const PartXml& x)
    {
        if (x.namespaceUri() == main_namespace)
            return {prefix_of(x), false};
        return {QString(), true};
    }
    QString open(QLatin1String local) const
    {
        return u'<' + prefix + local + (declare ? QStringLiteral(" xmlns=\"%1\"").arg(main_namespace) : QString());
    }
    QString close(QLatin1String local) const { return QStringLiteral("</") + prefix + local + u'>'; }
    // For the children of an element named so.
    Naming inside() const { return {prefix, false}; }
};

// A formula written for one cell, as it reads in the cell rows and columns
// away: what a cell sharing the formula of another holds. A reference moves
// as a spreadsheet moves a formula it copies: every end of it, however
// many ends its range has (A2:A3:B4) and whichever of them names its sheet
// (表二!A2:表二!A3), by one rule; the parts marked with '$' stay, and a
// reference moved off the sheet becomes #REF!.
class FormulaMove {
public:
    FormulaMove(QStringView formula, int rows, int columns) : f(formula), m_rows(rows), m_columns(columns) {}

    QString moved()
    {
        QString out;
        const qsizetype n = f.size();
        for (qsizetype i = 0; i < n;) {
            const QChar c = f[i];
            if (c == u'"') {
                // A text, its quote doubled inside it: as it is.
                const qsizetype j = quoted_end(i);
                out += f.sliced(i, j - i);
                i = j;
                continue;
            }
            if (c == u'\'' || c == u'[' || in_run(c)) {
                QString range;
                const qsizetype j = range_end(i, range);
                if (j > i) {
                    out += range;
                    i = j;
                    continue;
                }
            }
            if (c == u'\'') {
                // A sheet's name quoted, of no reference this rule moves.
                const qsizetype j = quoted_end(i);
                out += f.sliced(i, j - i);
                i = j;
                continue;
            }
            if (c == u'[') {
                // A table's column or another book: as it is.
                const qsizetype j = f.indexOf(u']', i);
                const qsizetype e = j < 0 ? n : j + 1;
                out += f.sliced(i, e - i);
                i = e;
                continue;
            }
            if (!in_run(c)) {
                out += c;
                ++i;
                continue;
            }
            // A name, a function's name, a number: as it is.
            qsizetype j = i;
            while (j < n && in_run(f[j]))
                ++j;
            out += f.sliced(i, j - i);
            i = j;
        }
        return out;
    }

private:
    static bool name_char(QChar c)
    {
        return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\';
    }
    static bool in_run(QChar c) { return name_char(c) || c == u'$' || c == u':'; }

    qsizetype quoted_end(qsizetype i) const
    {
        const QChar q = f[i];
        qsizetype j = i + 1;
        while (j < f.size() && !(f[j] == q && (j + 1 >= f.size() || f[j + 1] != q)))
            j += f[j] == q ? 2 : 1;
        return qMin(j + 1, f.size());
    }

    // The sheet (or sheets, or book and sheet) an end of a reference names
    // before its '!': where the '!' ends, i when it names none.
    qsizetype sheet_end(qsizetype i) const
    {
        const qsizetype n = f.size();
        qsizetype j = i;
        if (j < n && f[j] == u'[') {
            const qsizetype close = f.indexOf(u']', j);
            if (close < 0)
                return i;
            j = close + 1;
        }
        if (j < n && f[j] == u'\'') {
            j = quoted_end(j);
            return j < n && f[j] == u'!' && f[j - 1] == u'\'' ? j + 1 : i;
        }
        for (int names = 0; names < 2; ++names) {
            const qsizetype from = j;
            while (j < n && name_char(f[j]))
                ++j;
            if (j == from)
                return i;
            if (j < n && f[j] == u'!')
                return j + 1;
            if (names > 0 || j >= n || f[j] != u':')
                return i;
            ++j; // a 3-D reference's first sheet: the last follows
        }
        return i;
    }

    enum Kind { Cell, Column, Row };
    // A reference's end without its sheet at i: a cell, a column or a row,
    // moved; where it ends, -1 when none ends there.
    qsizetype end_at(qsizetype i, Kind& kind, QString& moved, bool& off) const
    {
        static const QRegularExpression cell(QStringLiteral("(\\$?)([A-Za-z]{1,3})(\\$?)([0-9]{1,7})"));
        static const QRegularExpression column(QStringLiteral("(\\$?)([A-Za-z]{1,3})"));
        static const QRegularExpression row(QStringLiteral("(\\$?)([0-9]{1,7})"));
        const auto at = [&](const QRegularExpression& re) {
            const QRegularExpressionMatch m =
                re.match(f, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            const qsizetype e = m.hasMatch() ? m.capturedEnd(0) : -1;
            return e > 0 && (e == f.size() || !(name_char(f[e]) || f[e] == u'$')) ? m : QRegularExpressionMatch();
        };
        const auto move_column = [&](QStringView dollar, QStringView letters) {
            int c = 0;
            for (const QChar l : letters)
                c = c * 26 + (l.toUpper().unicode() - 'A' + 1);
            if (c > Sheet::max_columns)
                return QString();
            if (dollar.isEmpty())
                c += m_columns;
            off = off || c < 1 || c > Sheet::max_columns;
            return dollar.toString() + column_letters(c);
        };
        const auto move_row = [&](QStringView dollar, QStringView digits) {
            int r = digits.toInt();
            if (r < 1 || r > Sheet::max_rows)
                return QString();
            if (dollar.isEmpty())
                r += m_rows;
            off = off || r < 1 || r > Sheet::max_rows;
            return dollar.toString() + QString::number(r);
        };
        QRegularExpressionMatch m;
        if ((m = at(cell)).hasMatch()) {
            kind = Cell;
            const QString c = move_column(m.capturedView(1), m.capturedView(2));
            const QString r = move_row(m.capturedView(3), m.capturedView(4));
            moved = c.isEmpty() || r.isEmpty() ? QString() : c + r;
        } else if ((m = at(column)).hasMatch()) {
            kind = Column;
            moved = move_column(m.capturedView(1), m.capturedView(2));
        } else if ((m = at(row)).hasMatch()) {
            kind = Row;
            moved = move_row(m.capturedView(1), m.capturedView(2));
        } else {
            return -1;
        }
        return moved.isEmpty() ? -1 : m.capturedEnd(0);
    }

    // A reference at i, all its ends joined by ':', each with or without
    // its sheet, moved into range: where it ends, i when none is there.
    // A column or a row is an end only beside another of its kind (A:B,
    // 2:3); a cell stands alone.
    qsizetype range_end(qsizetype i, QString& range) const
    {
        const qsizetype n = f.size();
        std::vector<Kind> kinds;
        QString out, first_sheet;
        bool off = false;
        qsizetype j = i;
        for (;;) {
            const qsizetype named = sheet_end(j);
            Kind kind;
            QString moved;
            const qsizetype e = end_at(named, kind, moved, off);
            if (e < 0)
                return i;
            if (kinds.empty())
                first_sheet = f.sliced(j, named - j).toString();
            out += f.sliced(j, named - j);
            out += moved;
            kinds.push_back(kind);
            j = e;
            if (j < n && f[j] == u':') {
                out += u':';
                ++j;
                continue;
            }
            break;
        }
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == Cell)
                continue;
            if (k + 1 >= kinds.size() || kinds[k + 1] != kinds[k])
                return i;
            ++k;
        }
        // What follows a reference: no '(' of a function of that name, no
        // '!' or '[' of a name it begins.
        qsizetype k = j;
        while (k < n && f[k] == u' ')
            ++k;
        if ((k < n && f[k] == u'(') || (j < n && (f[j] == u'!' || f[j] == u'[' || f[j] == u'\'' || in_run(f[j]))))
            return i;
        range = off ? first_sheet + QStringLiteral("#REF!") : out;
        return j;
    }

    QStringView f;
    int m_rows, m_columns;
};


// What a copy wrote of a sheet, read back as it is written by the reader's
// own walk, on a thread of its own: the copy is kept only when the walk
// takes the part whole and reads each text in its cell.
class ReadBack {
public:
    explicit ReadBack(const Texts& texts) : m_texts(texts)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~ReadBack() { finish(); }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // Hands the walk the next bytes, a bounded piece at a time; waits
    // while it is far behind.
    void give(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_room.wait(lock, [&] { return m_read || m_buffer.size() - m_at < bound; });
            if (m_read)
                return;
            if (m_at > 0) {
                m_buffer.remove(0, m_at);
                m_at = 0;
            }
            const qsizetype n = qMin(bytes.size(), bound);
            m_buffer.append(bytes.first(n));
            bytes = bytes.sliced(n);
            m_more.notify_one();
        }
    }

    // The part is all given: true when it read back whole with every text
    // but those refused in its cell, else where not.
    bool finish(QString* fault = nullptr, const std::set<std::pair<int, int>>& refused = {})
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_more.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
        if (fault)
            *fault = m_fault;
        return m_ended && std::all_of(m_held.begin(), m_held.end(),
                                      [&](const auto& h) { return h.second || refused.count(h.first) > 0; });
    }

private:
    static constexpr qsizetype bound = qsizetype(4) << 20;

    class Pipe : public QIODevice {
    public:
        explicit Pipe(ReadBack& r) : m_r(r) { open(QIODevice::ReadOnly); }
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char* data, qint64 max_size) override
        {
            std::unique_lock<std::mutex> lock(m_r.m_mutex);
            m_r.m_more.wait(lock, [&] { return m_r.m_closed || m_r.m_buffer.size() > m_r.m_at; });
            const qint64 n = qMin<qint64>(max_size, m_r.m_buffer.size() - m_r.m_at);
            std::memcpy(data, m_r.m_buffer.constData() + m_r.m_at, size_t(n));
            m_r.m_at += n;
            m_r.m_room.notify_one();
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        ReadBack& m_r;
    };

    void run()
    {
        try {
            walk();
        } catch (const std::bad_alloc&) {
            m_ended = false;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_read = true;
        m_room.notify_one();
    }

    void walk()
    {
        // Where each text goes: whether the last cell read there holds it.
        std::map<std::pair<int, int>, bool>& held = m_held;
        for (const auto& [at, text] : m_texts)
            if (at.first > 0 && at.second > 0)
                held[at] = false;
        {
            Pipe pipe(*this);
            SheetWalk walk(&pipe, false);
            walk.set_text_wanted([&held](int row, int column) { return held.count({row, column}) > 0; });
            for (bool more = true; more;) {
                switch (walk.next()) {
                case SheetWalk::Failed:
                    m_fault = walk.fault();
                    more = false;
                    break;
                case SheetWalk::End:
                    m_ended = true;
                    more = false;
                    break;
                case SheetWalk::Cell: {
                    if (!walk.place().known())
                        break;
                    const auto at = std::make_pair(walk.place().row(), walk.place().column());
                    const auto h = held.find(at);
                    if (h != held.end()) {
                        const SheetWalk::CellData& d = walk.cell();
                        h->second = d.type == QLatin1String("inlineStr")
                                    && sheet_text_unescape(d.inline_text) == m_texts.at(at);
                    }
                    break;
                }
                default:
                    break;
                }
            }
        }
    }

    const Texts& m_texts;
    std::mutex m_mutex;
    std::condition_variable m_more, m_room;
    QByteArray m_buffer;
    qsizetype m_at = 0;     // what the walk has taken of the buffer
    bool m_closed = false;  // all is given
    bool m_read = false;    // the walk has ended
    bool m_ended = false;
    // Where each text goes: whether the last cell read there holds it.
    std::map<std::pair<int, int>, bool> m_held;
    QString m_fault;
    std::thread m_thread;
};

// Copies one sheet's XML to out with the texts put into their cells, as the
// reader's own walk of the sheet (SheetWalk) gives its rows and cells and
// the text between them: a row that gets texts is rebuilt with its cells in
// column order, rows the sheet lacks are put in where they belong, every
// other character is passed on as the walk was given it (in UTF-8, the
// declaration then naming it). False when the reader would refuse the
// sheet. formula_replaced tells that a formula cell gave way to a text.
class SheetCopy {
public:
    SheetCopy(QIODevice& in, qint64 piece, const Texts& texts, qint64 shared_count, const Out& out)
        : m_walk(&in, true, piece), m_out(out), m_next(texts.cbegin()), m_end(texts.cend()), m_shared(shared_count)
    {
        // The copy passes cells on as they came: their texts are not wanted.
        m_walk.set_text_wanted([](int, int) { return false; });
    }

    bool run(bool& formula_replaced)
    {
        enum { Before, InData, After } where = Before;
        bool root_is_sheet = false, data_closed = false;
        Tag held_root;     // the root's start tag, until it is known whether it ends at once
        QString data_name; // sheetData's own name
        for (;;) {
            const SheetWalk::Event e = m_walk.next();
            if (e == SheetWalk::Failed)
                return false;
            const PartXml& x = m_walk.xml();
            const Span before = m_walk.before_span(), token = m_walk.token_span();
            const bool root_end = e == SheetWalk::Other && x.isEndElement() && x.depth() == 0;
            if (held_root.held && !(root_end && token.isEmpty())) {
                pass_tag(held_root);
                held_root = Tag();
            }
            if (!held_root.held)
                m_walk.hold(-1);
            // Text between tokens: nothing the read-back needs.
            pass_kept(before, {});
            switch (e) {
            case SheetWalk::End:
                if (!flush())
                    return false;
                // Texts for a sheet with no place for rows.
                return where != Before || next_row() == INT_MAX;
            case SheetWalk::Data: {
                m_rows = Naming::under(x);
                data_name = x.qualifiedName().toString();
                where = InData;
                const Tag data = tag_here(x, token);
                data_closed = data.closed;
                pass_tag_opened(data);
                break;
            }
            case SheetWalk::DataEnd:
                pass(new_rows_below(INT_MAX));
                if (data_closed)
                    pass(QStringLiteral("</%1>").arg(data_name).toUtf8());
                else
                    pass_kept(token, (QStringLiteral("</") + x.qualifiedName().toString() + u'>').toUtf8());
                where = After;
                break;
            case SheetWalk::Row: {
                const RowName name{x.qualifiedName().toString(), Naming::under(x)};
                const Tag start = tag_here(x, token);
                if (!m_walk.place().known()) {
                    // Its events are written from the kept text once its
                    // number is known.
                    m_walk.hold(token.from);
                    if (!unnumbered_row(start, name, x.attributes().hasAttribute(QLatin1String("spans")), formula_replaced))
                        return false;
                    m_walk.hold(-1);
                    break;
                }
                pass(new_rows_below(m_walk.place().row()));
                if (next_row() == m_walk.place().row()) {
                    const RowEvents live = [this](RowEvent& r) { return live_event(r); };
                    // Passed on before its cells are read; what follows it
                    // is kept to the row's end, where it is written.
                    pass_row_start(start, x.attributes().hasAttribute(QLatin1String("spans")));
                    m_walk.hold(token.to);
                    if (!edit_row(name, m_walk.place().row(), live, formula_replaced))
                        return false;
                    m_walk.hold(-1);
                    break;
                }
                pass_tag(start);
                break;
            }
            case SheetWalk::Cell: {
                if (!shared_held())
                    return false;
                RowEvent r = this_event(SheetWalk::Cell);
                take_formula(r);
                pass_cell(r, m_walk.place().row());
                break;
            }
            default:
                if (where == Before && x.isStartElement() && x.depth() == 1) {
                    root_is_sheet = x.name() == QLatin1String("worksheet") && is_main_namespace(x.namespaceUri());
                    // A sheetData put in is named as the root's child.
                    m_data = Naming::under(x);
                    m_rows = m_data.inside();
                    held_root = tag_here(x, token);
                    m_walk.hold(token.from);
                    break;
                }
                if (where == Before && root_is_sheet
                    && ((x.isStartElement() && x.depth() == 2 && is_main_namespace(x.namespaceUri())
                         && !before_sheet_data(x.name()))
                        || root_end)) {
                    // A sheet without rows the reader reads as empty: its
                    // rows go where the format puts them.
                    where = After;
                    const QByteArray rows = new_rows_below(INT_MAX);
                    const QByteArray data = rows.isEmpty() ? QByteArray()
                                                           : m_data.open(QLatin1String("sheetData")).toUtf8() + '>' + rows
                                                                 + m_data.close(QLatin1String("sheetData")).toUtf8();
                    if (held_root.held) {
                        // <worksheet/>: opened to take them.
                        if (data.isEmpty()) {
                            pass_tag(held_root);
                        } else {
                            pass_tag_opened(held_root);
                            pass(data + "</" + x.qualifiedName().toUtf8() + ">");
                        }
                        held_root = Tag();
                        m_walk.hold(-1);
                        break;
                    }
                    pass(data);
                }
                pass_kept(token, token.size() < long_token ? QByteArray() : short_token(x, token));
                break;
            }
            if (!flush_if_full())
                return false;
        }
    }

    // Where the sheet's rows or cells were found out of place; empty when
    // they were not.
    QString fault() const { return m_walk.fault(); }
    // A cell named a shared string the workbook does not hold.
    bool shared_missing() const { return m_shared_missing; }
    QString refusal(const QString& sheet) const { return m_walk.refusal(sheet); }
    // The results refused for their cells, and a text naming each.
    const std::set<std::pair<int, int>>& refused() const { return m_refused; }
    const QStringList& notes() const { return m_notes; }

private:
    // The elements a worksheet holds before its rows.
    static bool before_sheet_data(QStringView local)
    {
        return local == QLatin1String("sheetPr") || local == QLatin1String("dimension")
               || local == QLatin1String("sheetViews") || local == QLatin1String("sheetFormatPr")
               || local == QLatin1String("cols");
    }
    // A start tag that ended its element ("<a/>"), opened ("<a>").
    static QByteArray opened(QByteArrayView tag)
    {
        QByteArray t = tag.trimmed().toByteArray();
        t.chop(2);
        return t.trimmed() + '>';
    }

    static constexpr qsizetype long_token = qsizetype(1) << 16;
    using Span = SheetWalk::Span;

    void pass(QByteArrayView bytes)
    {
        // A long token goes straight on, never copied once more.
        if (bytes.size() >= long_token) {
            if (flush() && !m_out(bytes, bytes))
                m_failed = true;
            return;
        }
        m_pending.append(bytes);
    }
    // A stretch of the sheet passed on as it was. A long one goes a piece
    // at a time from where the walk keeps it, never held whole, and what
    // the copy's own walk took there the read-back takes as the short
    // form of the same meaning (back), so that no walk beside the copy
    // holds the token again.
    void pass_kept(Span s, QByteArrayView back)
    {
        if (s.size() < long_token) {
            pass(m_walk.kept(s));
            return;
        }
        if (flush())
            send(s, back);
    }
    // A stretch written at once, the read-back given back in its place.
    void send(Span s, QByteArrayView back)
    {
        bool first = true;
        const bool sent = m_walk.write_kept(s, [&](QByteArrayView piece) {
            const bool ok = m_out(piece, first ? back : QByteArrayView());
            first = false;
            return ok;
        });
        if (!sent || (first && !back.isEmpty() && !m_out({}, back)))
            m_failed = true;
    }

    // A start tag as the sheet has it, held until it is passed on, with
    // the short form the read-back takes for a long one (without its end,
    // "/>" or ">").
    struct Tag {
        Span span;
        QByteArray back;
        bool closed = false;
        bool held = false;
    };
    Tag tag_here(const PartXml& x, Span token) const
    {
        Tag t{token, QByteArray(), m_walk.kept_ends_with(token, "/>"), true};
        if (token.size() >= long_token) {
            t.back = short_tag(x, false);
            t.back.chop(1);
        }
        return t;
    }
    void pass_tag(const Tag& t) { pass_kept(t.span, t.back + (t.closed ? "/>" : ">")); }
    // The tag no longer ending its element.
    void pass_tag_opened(const Tag& t)
    {
        if (!t.closed) {
            pass_tag(t);
        } else if (t.span.size() < long_token) {
            pass(opened(m_walk.kept(t.span)));
        } else {
            pass_kept({t.span.from, t.span.to - 2}, t.back);
            pass(">");
        }
    }

    // The short form of a long token other than a cell or a row.
    QByteArray short_token(const PartXml& x, Span token) const
    {
        switch (x.tokenType()) {
        case QXmlStreamReader::Comment:
            return "<!---->";
        case QXmlStreamReader::ProcessingInstruction:
            return ("<?" + x.processingInstructionTarget().toString() + "?>").toUtf8();
        case QXmlStreamReader::StartElement:
            return short_tag(x, m_walk.kept_ends_with(token, "/>"));
        case QXmlStreamReader::EndElement:
            return (QStringLiteral("</") + x.qualifiedName().toString() + u'>').toUtf8();
        default:
            // A declaration, a document type (whose defaults the parser
            // applies): read back as they are.
            return m_walk.kept(token);
        }
    }
    // A start tag with its names, its namespaces and its short values: a
    // value of thousands of characters names no row, cell or namespace
    // the walk follows.
    static QByteArray short_tag(const PartXml& x, bool closed)
    {
        QString t = u'<' + x.qualifiedName().toString();
        for (const QXmlStreamNamespaceDeclaration& n : x.namespaceDeclarations())
            t += QStringLiteral(" xmlns%1%2=\"%3\"")
                     .arg(n.prefix().isEmpty() ? QString() : QStringLiteral(":"), n.prefix().toString(),
                          n.namespaceUri().toString().toHtmlEscaped());
        for (const QXmlStreamAttribute& a : x.attributes())
            if (!a.isDefault())
                t += QStringLiteral(" %1=\"%2\"")
                         .arg(a.qualifiedName().toString(),
                              a.value().size() > 1024 ? QString() : a.value().toString().toHtmlEscaped());
        return (t + (closed ? QStringLiteral("/>") : QStringLiteral(">"))).toUtf8();
    }
    bool flush_if_full() { return m_pending.size() < long_token ? !m_failed : flush(); }
    bool flush()
    {
        if (!m_failed && !m_pending.isEmpty() && !m_out(m_pending, m_pending))
            m_failed = true;
        m_pending.clear();
        return !m_failed;
    }

    bool shared_held()
    {
        const SheetWalk::CellData& d = m_walk.cell();
        if (d.type == QLatin1String("s") && !d.value.isEmpty() && m_shared >= 0
            && shared_string_index(d.value, m_shared) < 0) {
            m_shared_missing = true;
            return false;
        }
        return true;
    }

    static QByteArray cell_xml(int row, int column, const QString& text, const Naming& naming)
    {
        const QString p = naming.inside().prefix;
        // A carriage return written as it is would be read as a line feed
        // (XML folds line ends); as a character reference it stays. Other
        // control characters XML cannot hold at all go in as the format's
        // escapes, as the reader takes them.
        const QString escaped =
            sheet_text_escape(text, true).toHtmlEscaped().replace(u'\r', QLatin1String("&#13;"));
        return (naming.open(QLatin1String("c"))
                + QStringLiteral(" r=\"%1%2\" t=\"inlineStr\"><%3is><%3t xml:space=\"preserve\">%4</%3t></%3is>")
                      .arg(column_letters(column))
                      .arg(row)
                      .arg(p, escaped)
                + naming.close(QLatin1String("c")))
            .toUtf8();
    }

    // The row of the next text to put, INT_MAX when none is left. The texts
    // come by row and column; those of no cell are passed over.
    int next_row()
    {
        while (m_next != m_end && (m_next->first.first <= 0 || m_next->first.second <= 0))
            ++m_next;
        return m_next == m_end ? INT_MAX : m_next->first.first;
    }

    // The rows the sheet lacks below row, with their texts.
    QByteArray new_rows_below(int row)
    {
        QByteArray rows;
        for (int r; (r = next_row()) < row;) {
            QByteArray cells;
            for (; m_next != m_end && m_next->first.first == r; ++m_next)
                if (!claimed(r, m_next->first.second))
                    cells += cell_xml(r, m_next->first.second, m_next->second, m_rows.inside());
            if (!cells.isEmpty())
                rows += (m_rows.open(QLatin1String("row")) + QStringLiteral(" r=\"%1\">").arg(r)).toUtf8() + cells
                        + m_rows.close(QLatin1String("row")).toUtf8();
        }
        return rows;
    }

    // A formula that covers a range of cells (an array formula, a data
    // table) is the range's as a whole: a spreadsheet refuses to change a
    // part of it, and a text put into one of its cells would be lost on
    // the next calculation or leave the rest computed by nothing. Such a
    // result is refused for its cell, with a text naming it.
    struct Claim {
        int top = 0, left = 0, bottom = 0, right = 0;
        QString ref;
        bool data_table = false;
    };
    void claim(const SheetWalk::CellData& d, int row, int column)
    {
        // Only ranges a text still to come may fall in are kept.
        if (!d.formula || !d.over_range || next_row() == INT_MAX)
            return;
        // A cell of a row whose number is not known yet: placed once it is.
        if (!m_walk.place().known()) {
            m_unplaced.push_back({d, column});
            return;
        }
        Claim c{row, column, row, column, d.range_ref, d.data_table};
        const QList<QStringView> ends = QStringView(d.range_ref).split(u':');
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (ends.size() <= 2 && parse_ref(ends.front(), r1, c1) == Ref::Cell
            && parse_ref(ends.back(), r2, c2) == Ref::Cell) {
            c = Claim{qMin(r1, r2), qMin(c1, c2), qMax(r1, r2), qMax(c1, c2), d.range_ref, d.data_table};
            // The cell holding the formula is the range's own, whatever
            // the range says.
            c.top = qMin(c.top, row);
            c.left = qMin(c.left, column);
            c.bottom = qMax(c.bottom, row);
            c.right = qMax(c.right, column);
        }
        if (c.ref.isEmpty())
            c.ref = column_letters(column) + QString::number(row);
        if (m_claims.size() >= 1024)
            std::erase_if(m_claims, [row](const Claim& k) { return k.bottom < row; });
        m_claims.push_back(c);
    }
    void place_claims(int row)
    {
        for (const auto& [d, column] : std::exchange(m_unplaced, {}))
            claim(d, row, column);
    }
    // The text for the cell is refused: a formula over a range claims it.
    bool claimed(int row, int column)
    {
        // Rows come in order: a range ending above this row claims none of
        // the cells still to come.
        std::erase_if(m_claims, [row](const Claim& c) { return c.bottom < row; });
        for (const Claim& c : m_claims) {
            if (row < c.top || column < c.left || column > c.right)
                continue;
            m_refused.insert({row, column});
            m_notes << QStringLiteral("单元格%1在%2%3的范围内,电子表格不能只改其中一格,结果没有写入")
                           .arg(column_letters(column) + QString::number(row),
                                c.data_table ? QStringLiteral("模拟运算表") : QStringLiteral("数组公式"), c.ref);
            return true;
        }
        return false;
    }

    // An event of a row, kept: a row whose number is not known at its
    // start is held until a cell names it, or to its end. Its text stays
    // where the walk keeps it, held for the row.
    struct RowEvent {
        SheetWalk::Event event = SheetWalk::Other;
        Span before, token;
        QByteArray back; // what the read-back takes for a long token
        int column = 0;  // of a cell
        bool formula = false;
        // A formula shared among cells: its number, and on the cell that
        // holds it its text; where the element lies in the token.
        bool shared = false;
        QString shared_index, formula_text;
        qint64 formula_from = -1, formula_to = -1;
    };
    using RowEvents = std::function<bool(RowEvent&)>; // false when the sheet cannot go on
    // A row's own name, and how the cells put in it are named.
    struct RowName {
        QString name;
        Naming cells;
    };

    // The event the walk is at.
    RowEvent this_event(SheetWalk::Event e) const
    {
        RowEvent r;
        r.event = e;
        r.before = m_walk.before_span();
        r.token = m_walk.token_span();
        const PartXml& x = m_walk.xml();
        if (e == SheetWalk::Cell) {
            r.column = m_walk.place().column();
            // Its place is all the read-back needs of a cell left as it
            // was: in a row whose number is not known yet, it follows the
            // cell before it there too.
            if (r.token.size() >= long_token)
                r.back = (m_walk.place().known() ? QStringLiteral("<%1 r=\"%2%3\"/>")
                                                       .arg(x.qualifiedName(), column_letters(r.column))
                                                       .arg(m_walk.place().row())
                                                 : QStringLiteral("<%1/>").arg(x.qualifiedName()))
                             .toUtf8();
        } else if (r.token.size() >= long_token) {
            r.back = short_token(x, r.token);
        }
        return r;
    }

    void take_formula(RowEvent& r)
    {
        const SheetWalk::CellData& d = m_walk.cell();
        // Known before any text of its row is put.
        claim(d, m_walk.place().row(), r.column);
        r.formula = d.formula;
        r.shared = d.shared && !d.shared_index.isEmpty();
        if (!r.shared)
            return;
        r.shared_index = d.shared_index;
        // Only the cell holding the formula names the cells sharing it.
        if (!d.shared_ref.isEmpty())
            r.formula_text = d.formula_text;
        r.formula_from = d.formula_from;
        r.formula_to = d.formula_to;
    }

    bool live_event(RowEvent& r)
    {
        const SheetWalk::Event e = m_walk.next();
        if (e == SheetWalk::Failed || e == SheetWalk::End)
            return false;
        r = this_event(e);
        if (r.event == SheetWalk::Cell)
            take_formula(r);
        return r.event != SheetWalk::Cell || shared_held();
    }

    // A cell passed on: one that shared the formula of a cell that gave way
    // to a text holds that formula itself, as it read in it.
    void pass_cell(const RowEvent& r, int row)
    {
        const auto master = r.shared && r.formula_text.isEmpty() ? m_orphans.find(r.shared_index) : m_orphans.end();
        if (master == m_orphans.end() || r.formula_from < 0 || r.formula_to > r.token.size()) {
            pass_kept(r.token, r.back);
            return;
        }
        const qint64 from = r.token.from + r.formula_from, to = r.token.from + r.formula_to;
        const QByteArray head = m_walk.kept({from, qMin(to, from + 256)});
        qsizetype name_end = 1;
        while (name_end < head.size() && !QByteArrayView(" \t\r\n/>").contains(head[name_end]))
            ++name_end;
        const QByteArray name = head.sliced(1, name_end - 1);
        const QString formula =
            shifted_formula(master->second.text, row - master->second.row, r.column - master->second.column);
        const QByteArray element =
            '<' + name + '>' + formula.toHtmlEscaped().toUtf8() + "</" + name + '>';
        if (r.token.size() < long_token) {
            pass(m_walk.kept({r.token.from, from}) + element + m_walk.kept({to, r.token.to}));
            return;
        }
        // Long: the cell's own text around the formula goes on from where
        // the walk keeps it, the read-back given the cell's place.
        if (!flush())
            return;
        send({r.token.from, from}, r.back);
        if (!m_failed && !m_out(element, {}))
            m_failed = true;
        if (!m_failed)
            send({to, r.token.to}, {});
    }

    // A row without a number: held until one of its cells names its row,
    // or to its end, then passed on or edited as a numbered one.
    bool unnumbered_row(const Tag& start, const RowName& name, bool spans, bool& formula_replaced)
    {
        std::vector<RowEvent> held;
        while (!m_walk.place().known()) {
            RowEvent r;
            if (!live_event(r))
                return false;
            held.push_back(std::move(r));
        }
        const int row = m_walk.place().row();
        place_claims(row);
        pass(new_rows_below(row));
        if (next_row() == row) {
            size_t next = 0;
            const RowEvents events = [&](RowEvent& r) {
                if (next < held.size()) {
                    r = held[next++];
                    return true;
                }
                return live_event(r);
            };
            pass_row_start(start, spans);
            return edit_row(name, row, events, formula_replaced);
        }
        pass_tag(start);
        for (const RowEvent& r : held) {
            pass_kept(r.before, {});
            if (r.event == SheetWalk::Cell)
                pass_cell(r, row);
            else
                pass_kept(r.token, r.back);
        }
        return flush_if_full();
    }

    // The start tag of a row whose cells are rebuilt, opened, without the
    // spans it announces: they would no longer cover its cells.
    void pass_row_start(const Tag& start, bool spans_given)
    {
        if (spans_given && start.span.size() < long_token) {
            static const QRegularExpression spans(QStringLiteral("\\s+spans=\"[^\"]*\""));
            pass(QString::fromUtf8(opened_or_not(start)).remove(spans).toUtf8());
            return;
        }
        const Span spans = spans_given ? spans_in(start.span) : Span{-1, -1};
        if (spans.from < 0) {
            pass_tag_opened(start);
            return;
        }
        // A long tag: the text on either side of its spans goes on from
        // where the walk keeps it.
        if (!flush())
            return;
        send({start.span.from, spans.from}, start.back);
        if (!m_failed)
            send({spans.to, start.closed ? start.span.to - 2 : start.span.to}, {});
        if (start.closed)
            pass(">");
        else if (!m_failed && !m_out({}, ">"))
            m_failed = true;
    }
    // Where a start tag's spans attribute lies, with the blanks before it;
    // from -1 when it has none. Read a piece at a time, the values of the
    // other attributes passed over whatever they hold.
    Span spans_in(Span tag) const
    {
        enum { Element, Out, Name, AfterName, Equals, Value } state = Element;
        qint64 at = tag.from, blanks = -1;
        QByteArray name;
        char quote = 0;
        Span found{-1, -1};
        m_walk.write_kept(tag, [&](QByteArrayView piece) {
            for (qsizetype i = 0; i < piece.size(); ++i, ++at) {
                const char c = piece[i];
                const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                switch (state) {
                case Element:
                    if (blank) {
                        state = Out;
                        blanks = at;
                    }
                    break;
                case Out:
                    if (blank) {
                        if (blanks < 0)
                            blanks = at;
                    } else if (c == '/' || c == '>') {
                        return false;
                    } else {
                        name = QByteArray(1, c);
                        state = Name;
                    }
                    break;
                case Name:
                    if (blank)
                        state = AfterName;
                    else if (c == '=')
                        state = Equals;
                    else if (name.size() < 16)
                        name += c;
                    break;
                case AfterName:
                    if (c == '=')
                        state = Equals;
                    break;
                case Equals:
                    if (c == '"' || c == '\'') {
                        quote = c;
                        state = Value;
                    }
                    break;
                case Value:
                    if (c != quote)
                        break;
                    if (name == "spans" && blanks >= 0) {
                        found = {blanks, at + 1};
                        return false;
                    }
                    state = Out;
                    blanks = -1;
                    break;
                }
            }
            return true;
        });
        return found;
    }
    // The tag opened, read whole.
    QByteArray opened_or_not(const Tag& t) const
    {
        const QByteArray tag = m_walk.kept(t.span);
        return t.closed ? opened(tag) : tag;
    }

    // The stretches passed on without the blanks at their two ends, as
    // trimmed() leaves a text: each event's text before it, then its token.
    void pass_trimmed(const std::vector<RowEvent>& events)
    {
        struct Part {
            Span span;
            QByteArrayView back;
        };
        std::vector<Part> parts;
        for (const RowEvent& e : events) {
            parts.push_back({e.before, {}});
            parts.push_back({e.token, e.back});
        }
        // Where the first and the last character that is not a blank are.
        size_t first = parts.size(), last = 0;
        qint64 first_at = -1, last_at = -1;
        for (size_t i = 0; i < parts.size() && first_at < 0; ++i)
            if ((first_at = non_blank(parts[i].span, true)) >= 0)
                first = i;
        for (size_t i = parts.size(); i-- > first && last_at < 0;)
            if ((last_at = non_blank(parts[i].span, false)) >= 0)
                last = i;
        if (first_at < 0)
            return;
        for (size_t i = first; i <= last; ++i) {
            const Span s{i == first ? first_at : parts[i].span.from, i == last ? last_at + 1 : parts[i].span.to};
            pass_kept(s, parts[i].back);
        }
    }
    // Where the first (or the last) character of the stretch that is not
    // a blank is; -1 when all are.
    qint64 non_blank(Span s, bool first) const
    {
        qint64 found = -1, at = s.from;
        m_walk.write_kept(s, [&](QByteArrayView piece) {
            for (qsizetype i = 0; i < piece.size(); ++i) {
                const char c = piece[i];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
                    found = at + i;
                    if (first)
                        return false;
                }
            }
            at += piece.size();
            return true;
        });
        return found;
    }

    // Reads the row whose start tag was passed on to its end and writes it
    // with the texts among its cells.
    bool edit_row(const RowName& name, int row, const RowEvents& events, bool& formula_replaced)
    {
        struct Kept {
            QByteArray xml;
            std::optional<RowEvent> cell; // a cell of the row's own
            std::vector<RowEvent> after;  // what followed it up to the next cell
        };
        std::map<int, Kept> cells;
        // What is not a cell of the sheet's (elements of another
        // namespace) stays after the cell it followed, or before the
        // cells; what followed the last cell (an extension list) stays
        // last.
        std::vector<RowEvent> lead;
        std::vector<RowEvent>* after = &lead;
        for (RowEvent r;;) {
            if (!events(r))
                return false;
            if (r.event == SheetWalk::RowEnd)
                break;
            if (r.event == SheetWalk::Cell) {
                cells[r.column] = Kept{QByteArray(), r, {}};
                after = &cells[r.column].after;
            } else {
                after->push_back(r);
            }
        }
        const std::vector<RowEvent> tail = after == &lead ? std::vector<RowEvent>() : std::exchange(*after, {});
        for (; m_next != m_end && m_next->first.first == row; ++m_next) {
            const int column = m_next->first.second;
            if (claimed(row, column))
                continue;
            const auto it = cells.find(column);
            if (it != cells.end() && it->second.cell) {
                const RowEvent& gone = *it->second.cell;
                formula_replaced = formula_replaced || gone.formula;
                // The cells that shared its formula keep it.
                if (gone.shared && !gone.formula_text.isEmpty())
                    m_orphans[gone.shared_index] = Master{gone.formula_text, row, column};
            }
            Kept& kept = cells[column];
            kept.xml = cell_xml(row, column, m_next->second, name.cells);
            kept.cell.reset();
        }
        pass_trimmed(lead);
        for (const auto& [column, kept] : cells) {
            if (kept.cell)
                pass_cell(*kept.cell, row);
            else
                pass(kept.xml);
            pass_trimmed(kept.after);
        }
        pass_trimmed(tail);
        pass(QStringLiteral("</%1>").arg(name.name).toUtf8());
        return flush_if_full();
    }

    SheetWalk m_walk;
    const Out& m_out;
    Texts::const_iterator m_next, m_end; // the texts left to put
    const qint64 m_shared;
    Naming m_data; // of a sheetData put in
    Naming m_rows; // of the rows put in
    // The formulas of cells that gave way to texts while other cells shared
    // them, by the share's number: its text and where it was.
    struct Master {
        QString text;
        int row = 0, column = 0;
    };
    std::map<QString, Master> m_orphans;
    std::vector<Claim> m_claims;
    std::vector<std::pair<SheetWalk::CellData, int>> m_unplaced;
    std::set<std::pair<int, int>> m_refused;
    QStringList m_notes;
    QByteArray m_pending;
    bool m_failed = false;
    bool m_shared_missing = false;
};

// A part of the package's own (the content types, a part's relations) as
// text, decoded as the reader's parser decodes it; false when it is not XML
// the reader takes or its bytes are not of its encoding.
bool package_text(const QByteArray& data, QString& text)
{
    text.clear();
    if (data.isEmpty())
        return true;
    PartXml x(data);
    while (!x.atEnd())
        x.next();
    if (x.hasError())
        return false;
    bool utf8 = true;
    QString unknown;
    QStringDecoder decoder = part_decoder(data, utf8, unknown);
    if (!decoder.isValid())
        return false;
    text = decoder.decode(data);
    return !decoder.hasError();
}

} // namespace

QString shifted_formula(const QString& formula, int rows, int columns)
{
    return FormulaMove(formula, rows, columns).moved();
}

qsizetype& Workbook::copy_chunk_bytes()
{
    static qsizetype bytes = qsizetype(1) << 20;
    return bytes;
}

bool Workbook::is_xlsx() const
{
    return m_reader && !m_reader->sheet_part(0).isEmpty();
}

bool Workbook::write_copy_with_texts(const QString& target, const CellTexts& texts)
{
    m_notes.clear();
    try {
        return write_copy(target, texts);
    } catch (const std::bad_alloc&) {
        // A limit of this process, as the reader tells it.
        m_error = QStringLiteral("工作簿超过本程序可用的内存,本程序无法写入结果文件:") + target;
        m_notes.clear();
        return false;
    }
}

bool Workbook::write_copy(const QString& target, const CellTexts& texts)
{
    m_error.clear();
    const QString failed = QStringLiteral("创建文件失败:") + target;
    if (!is_xlsx()) {
        m_error = failed;
        return false;
    }
    const auto damaged = [&] {
        m_error = QStringLiteral("工作簿文件已损坏:") + m_path;
        return false;
    };
    ZipReader zip;
    if (!zip.open(m_path))
        return damaged();
    struct Edit {
        QString sheet; // the sheet's name, for the error
        const Texts* texts;
    };
    QHash<QString, Edit> edits; // lower-case part -> the texts it takes
    for (const auto& [index, cells] : texts) {
        const QString name = m_reader->sheet_part(index);
        if (name.isEmpty() || !zip.contains(name)) {
            m_error = QStringLiteral("工作表无法读取:") + m_reader->names.value(index);
            return false;
        }
        // Another sheet over the same part would show the results too.
        for (int other = 0; other < m_reader->names.size(); ++other) {
            if (other != index && zip.place(m_reader->sheet_part(other)) == zip.place(name)) {
                m_error = QStringLiteral("工作表%1与工作表%2在文件中是同一份数据,结果无法只写入%1")
                              .arg(m_reader->names.value(index), m_reader->names.value(other));
                return false;
            }
        }
        edits.insert(name.toLower(), Edit{m_reader->names.value(index), &cells});
    }
    ZipWriter writer(target);
    if (!writer.open()) {
        m_error = failed;
        return false;
    }
    const QStringList names = zip.names();
    const auto write_failed = [&] {
        m_error = failed;
        return false;
    };
    // A part the copy leaves as it is goes over packed, never inflated: the
    // reader never read it either, so the copy does not judge it.
    const auto copy_packed = [&](int i) {
        ZipReader::Packed packed;
        if (!zip.packed(names[i], packed))
            return names[i].endsWith(u'/') || damaged(); // a folder entry has no bytes to copy
        const std::unique_ptr<QIODevice> bytes = zip.packed_bytes(packed);
        if (!bytes)
            return damaged();
        if (!writer.copy_packed(names[i], i, packed.method, packed.crc, quint64(packed.size), *bytes, packed.length))
            return write_failed();
        return true;
    };
    // The order the spreadsheet recalculates formulas in is rebuilt by it
    // when missing; a formula cell that gave way to a text would make the
    // old one wrong. Whether one did is known once the sheets are written,
    // so the parts that name that order are written after them, listed
    // where they were.
    bool drop_calc_chain = false;
    QList<int> held;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const QString lower = name.toLower();
        if (lower.endsWith(QLatin1String("calcchain.xml")) || lower == QLatin1String("[content_types].xml")
            || lower.endsWith(QLatin1String(".rels"))) {
            held << i;
            continue;
        }
        const auto edit = edits.constFind(lower);
        if (edit != edits.cend()) {
            // Bounded as the reader bounds the sheet when it reads it.
            zip.set_budget(m_reader->part_budget());
            const std::unique_ptr<ZipStream> in = zip.stream(name);
            const QString unreadable = QStringLiteral("工作表无法读取:") + edit->sheet;
            if (!in) {
                m_error = unreadable;
                return false;
            }
            if (!writer.begin(name, i))
                return write_failed();
            bool written = true;
            ReadBack read_back(*edit->texts);
            const Out out = [&](QByteArrayView bytes, QByteArrayView back) {
                written = writer.write(bytes.data(), bytes.size());
                read_back.give(back);
                return written;
            };
            SheetCopy copy(*in, copy_chunk_bytes(), *edit->texts, m_reader->shared_count(), out);
            const bool copied = copy.run(drop_calc_chain);
            if (!written)
                return write_failed();
            if (!copied || !in->finish()) {
                if (copy.shared_missing())
                    return damaged();
                m_error = copy.refusal(edit->sheet);
                return false;
            }
            // What was rebuilt is read as the reader will read it before
            // the copy is kept: never a file that cannot be opened, nor one
            // without its texts.
            QString fault;
            if (!read_back.finish(&fault, copy.refused())) {
                m_error = QStringLiteral("工作表%1写入后无法照原样读回").arg(edit->sheet)
                          + (fault.isEmpty() ? QString() : QStringLiteral("(%1)").arg(fault));
                return false;
            }
            if (!writer.end())
                return write_failed();
            for (const QString& note : copy.notes())
                m_notes << QStringLiteral("工作表%1的").arg(edit->sheet) + note;
            continue;
        }
        if (!copy_packed(i))
            return false;
    }
    for (const int i : held) {
        const QString& name = names[i];
        const QString lower = name.toLower();
        if (lower.endsWith(QLatin1String("calcchain.xml"))) {
            if (!drop_calc_chain && !copy_packed(i))
                return false;
            continue;
        }
        // The content types and the relations are judged whatever column
        // the results go to: each read whole under its own bound, as the
        // reader reads the workbook's relations.
        zip.set_budget(ZipReader::max_total_size);
        QByteArray data;
        if (!zip.read(name, data)) {
            if (name.endsWith(u'/'))
                continue;
            return damaged();
        }
        QString text;
        if (!package_text(data, text))
            return damaged();
        if (!drop_calc_chain) {
            if (!copy_packed(i))
                return false;
            continue;
        }
        // Rewritten as UTF-8 whatever encoding they came in, the
        // declaration saying so, without the order that is dropped.
        static const QRegularExpression chain_entry(
            QStringLiteral("<(?:[\\w.-]+:)?(?:Override|Relationship)\\b[^>]*?(?:PartName|Target)\\s*=\\s*(['\"])[^'\"]*"
                           "calcChain\\.xml\\1[^>]*?(?:/>|>\\s*</(?:[\\w.-]+:)?(?:Override|Relationship)\\s*>)"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression declared(QStringLiteral("^(\\s*<\\?xml[^>]*?\\sencoding\\s*=\\s*)(['\"])[^'\"]*\\2"));
        text.remove(chain_entry);
        text.replace(declared, QStringLiteral("\\1\"UTF-8\""));
        if (!writer.begin(name, i) || !writer.write(text.toUtf8()) || !writer.end())
            return write_failed();
    }
    if (!writer.commit())
        return write_failed();
    return true;
}

} // namespace rv::sheet
