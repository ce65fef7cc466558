// A copy of an .xlsx workbook with texts put into some cells. The sheet's
// XML is edited as it is read, row by row, so everything else in the file
// (cell types, formulas and their cached values, merged ranges, number
// formats, styles, other parts) reaches the copy unchanged, and a sheet of
// a million rows costs no more memory than one of ten.

#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include "platform/sheet/zip_reader.h"
#include "platform/sheet/zip_writer.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <climits>
#include <cstring>
#include <functional>
#include <optional>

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

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The XML of a sheet cut into its tokens as it is read: tags, text, and
// comments, CDATA sections, processing instructions and the document type,
// which are passed over whole so that nothing in them looks like a tag.
// Whether the XML is sound is decided as the reader decides it, by the
// part's own bytes (see Utf8Part): a fault there fails the input.
class SheetTokens {
public:
    enum class Kind { Start, Empty, End, Text, Other };
    struct Token {
        Kind kind = Kind::Other;
        QByteArrayView bytes; // valid until the next token
        QByteArrayView name;  // qualified name of a tag
    };

    SheetTokens(QIODevice& in, qsizetype chunk) : m_in(in), m_chunk(qMax<qsizetype>(chunk, 1)) {}

    // 1 with a token, 0 at the end of the input, -1 when the input cannot
    // be read or is not XML this can follow.
    int next(Token& t)
    {
        if (m_pos >= m_buffer.size() && !fill())
            return m_failed ? -1 : 0;
        if (m_first) {
            m_first = false;
            while (m_buffer.size() < 3 && !m_ended && fill()) {
            }
            if (m_failed)
                return -1;
            if (m_buffer.startsWith("\xEF\xBB\xBF"))
                m_pos = 3;
            if (m_pos >= m_buffer.size() && !fill())
                return m_failed ? -1 : 0;
        }
        if (m_buffer.at(m_pos) != '<') {
            qsizetype end = m_buffer.indexOf('<', m_pos);
            if (end < 0)
                end = m_buffer.size();
            t = {Kind::Text, QByteArrayView(m_buffer).sliced(m_pos, end - m_pos), {}};
            m_pos = end;
            return 1;
        }
        for (;;) {
            const qsizetype length = token_length();
            if (length > 0) {
                const QByteArrayView bytes = QByteArrayView(m_buffer).sliced(m_pos, length);
                m_pos += length;
                return classify(bytes, t) ? 1 : -1;
            }
            if (length < 0 || !fill())
                return -1; // a token the input ends inside
        }
    }

    int depth() const { return int(m_open.size()); }

private:
    // Reads on, keeping the bytes from the token being read; false at the
    // end of the input or when it cannot be read.
    bool fill()
    {
        if (m_ended || m_failed)
            return false;
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        const qsizetype had = m_buffer.size();
        m_buffer.resize(had + m_chunk);
        const qint64 got = m_in.read(m_buffer.data() + had, m_chunk);
        m_buffer.resize(had + qMax<qint64>(got, 0));
        if (got < 0)
            m_failed = true;
        else if (got == 0)
            m_ended = true;
        return got > 0 && !m_failed;
    }

    // The length of the markup starting at m_pos when the buffer holds all
    // of it, 0 when more must be read, -1 when it is not markup.
    qsizetype token_length() const
    {
        const QByteArrayView b = QByteArrayView(m_buffer).sliced(m_pos);
        const auto ends_with = [&](qsizetype from, const char* end) -> qsizetype {
            const qsizetype at = b.indexOf(QByteArrayView(end), from);
            return at < 0 ? 0 : at + qsizetype(qstrlen(end));
        };
        const auto starts = [&](const char* head) {
            return b.size() >= qsizetype(qstrlen(head)) && b.startsWith(QByteArrayView(head));
        };
        if (b.size() < 2)
            return 0;
        if (b.at(1) == '!') {
            // Until its head is whole, a comment or CDATA section is not
            // told from the document type.
            if (b.size() < 4)
                return 0;
            if (starts("<!--"))
                return ends_with(4, "-->");
            if (b.size() < 9 && QByteArrayView("<![CDATA[").startsWith(b))
                return 0;
            if (starts("<![CDATA["))
                return ends_with(9, "]]>");
            // The document type, perhaps with declarations in brackets.
            char quote = 0;
            int brackets = 0;
            for (qsizetype i = 2; i < b.size(); ++i) {
                const char c = b.at(i);
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    --brackets;
                } else if (c == '>' && brackets <= 0) {
                    return i + 1;
                }
            }
            return 0;
        }
        if (b.at(1) == '?')
            return ends_with(2, "?>");
        // A tag: a '>' inside an attribute's quotes does not end it.
        char quote = 0;
        for (qsizetype i = 1; i < b.size(); ++i) {
            const char c = b.at(i);
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    return -1;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            } else if (c == '<') {
                return -1;
            }
        }
        return 0;
    }

    bool classify(QByteArrayView bytes, Token& t)
    {
        t.bytes = bytes;
        t.name = {};
        if (bytes.at(1) == '?' || bytes.at(1) == '!') {
            t.kind = Kind::Other;
            return true;
        }
        const bool end = bytes.at(1) == '/';
        qsizetype i = end ? 2 : 1;
        const qsizetype name_start = i;
        while (i < bytes.size() && !is_space(bytes.at(i)) && bytes.at(i) != '/' && bytes.at(i) != '>')
            ++i;
        t.name = bytes.sliced(name_start, i - name_start);
        if (end) {
            t.kind = Kind::End;
            if (m_open.isEmpty() || QByteArrayView(m_names).sliced(m_open.last()) != t.name)
                return false;
            m_names.truncate(m_open.last());
            m_open.removeLast();
            return true;
        }
        if (bytes.at(bytes.size() - 2) == '/') {
            t.kind = Kind::Empty;
            return true;
        }
        t.kind = Kind::Start;
        m_open << m_names.size();
        m_names += t.name;
        return true;
    }

    QIODevice& m_in;
    const qsizetype m_chunk;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_first = true, m_ended = false, m_failed = false;
    QByteArray m_names;      // the open elements' names one after the other
    QList<qsizetype> m_open; // where each starts in m_names
};

QByteArrayView local_name(QByteArrayView name)
{
    const qsizetype colon = name.lastIndexOf(':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

// The value of an attribute as the tag spells it; empty when missing.
QByteArrayView attribute(QByteArrayView tag, QByteArrayView wanted)
{
    qsizetype i = 1;
    while (i < tag.size() && !is_space(tag.at(i)) && tag.at(i) != '/' && tag.at(i) != '>')
        ++i;
    while (i < tag.size()) {
        while (i < tag.size() && (is_space(tag.at(i)) || tag.at(i) == '/' || tag.at(i) == '>'))
            ++i;
        const qsizetype name_start = i;
        while (i < tag.size() && !is_space(tag.at(i)) && tag.at(i) != '=' && tag.at(i) != '/' && tag.at(i) != '>')
            ++i;
        const QByteArrayView name = tag.sliced(name_start, i - name_start);
        while (i < tag.size() && is_space(tag.at(i)))
            ++i;
        if (i >= tag.size() || tag.at(i) != '=')
            continue;
        ++i;
        while (i < tag.size() && is_space(tag.at(i)))
            ++i;
        if (i >= tag.size() || (tag.at(i) != '"' && tag.at(i) != '\''))
            return {};
        const char quote = tag.at(i);
        const qsizetype value_start = ++i;
        while (i < tag.size() && tag.at(i) != quote)
            ++i;
        if (name == wanted)
            return tag.sliced(value_start, qMin(i, tag.size()) - value_start);
        ++i;
    }
    return {};
}

// A sheet part as UTF-8 whatever encoding it is written in: the copy edits
// the XML as UTF-8 bytes and writes its texts in UTF-8, which an encoding
// such as ISO-8859-1 could not hold. A part in another encoding is copied
// decoded, its declaration then naming UTF-8. The part's own bytes, as they
// come, are followed by the reader's parser (PartXml): a part the reader
// refuses (its mark and its declaration naming two encodings, say) fails
// here where it shows, and one it reads is read here the same.
class Utf8Part : public QIODevice {
public:
    explicit Utf8Part(QIODevice& in) : m_in(in) {}
    bool isSequential() const override { return true; }

    // Reads the part's head to tell its encoding, as an XML reader tells
    // it: a byte order mark, the layout of "<?" in two or four bytes, else
    // the declaration's encoding. False, with the encoding named, when the
    // part's encoding is one this program cannot decode (the reader then
    // refuses the sheet too); false with none when the part cannot be read.
    bool start(QString& unknown_encoding)
    {
        bool followed = true;
        while (m_head.size() < 4096) {
            char buffer[4096];
            const qint64 got = m_in.read(buffer, qint64(sizeof buffer) - m_head.size());
            if (got < 0)
                return false;
            if (got == 0)
                break;
            m_head.append(buffer, got);
            followed = followed && m_xml.follow(QByteArray(buffer, got));
        }
        const QByteArrayView h(m_head);
        std::optional<QStringConverter::Encoding> encoding;
        if (h.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
            encoding = QStringConverter::Utf32LE;
        else if (h.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
            encoding = QStringConverter::Utf32BE;
        else if (h.startsWith("\xFF\xFE") || h.startsWith(QByteArrayView("<\0?\0", 4)))
            encoding = QStringConverter::Utf16LE;
        else if (h.startsWith("\xFE\xFF"))
            encoding = QStringConverter::Utf16BE;
        // Big-endian UTF-16 without its mark the reader does not take.
        else if (h.startsWith(QByteArrayView("\0<\0?", 4)))
            return false;
        if (encoding) {
            m_decoder = QStringDecoder(*encoding);
        } else {
            const QByteArray name = declared_encoding(h);
            if (name.isEmpty() || QStringConverter::encodingForName(name) == QStringConverter::Utf8)
                m_decoder = QStringDecoder(); // UTF-8 already: passed on as it is
            else
                m_decoder = QStringDecoder(name.constData());
            if (!name.isEmpty() && QStringConverter::encodingForName(name) != QStringConverter::Utf8
                && !m_decoder.isValid()) {
                unknown_encoding = QString::fromLatin1(name);
                return false;
            }
        }
        if (!followed)
            return false;
        if (m_decoder.isValid()) {
            // The declaration, decoded, names the encoding the copy is in.
            QString text = m_decoder.decode(m_head);
            static const QRegularExpression declared(
                QStringLiteral("^(\\s*<\\?xml[^>]*?\\sencoding\\s*=\\s*)(['\"])[^'\"]*\\2"));
            text.replace(declared, QStringLiteral("\\1\"UTF-8\""));
            if (m_decoder.hasError())
                return false;
            m_out = text.toUtf8();
        } else {
            m_out = m_head;
        }
        m_head.clear();
        return open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* data, qint64 max_size) override
    {
        while (m_out.isEmpty() && !m_ended) {
            char buffer[1 << 16];
            const qint64 got = m_in.read(buffer, sizeof buffer);
            if (got < 0 || !m_xml.follow(got > 0 ? QByteArray(buffer, got) : QByteArray()))
                return -1;
            if (got == 0) {
                m_ended = true;
                break;
            }
            m_out = m_decoder.isValid() ? QString(m_decoder.decode(QByteArrayView(buffer, got))).toUtf8()
                                        : QByteArray(buffer, got);
        }
        // Bytes the part's encoding cannot hold: the part is damaged.
        if (m_decoder.isValid() && m_decoder.hasError())
            return -1;
        const qint64 n = qMin<qint64>(max_size, m_out.size());
        memcpy(data, m_out.constData(), size_t(n));
        m_out.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The encoding the XML declaration at the head names; empty when none.
    static QByteArray declared_encoding(QByteArrayView head)
    {
        if (head.startsWith("\xEF\xBB\xBF"))
            return QByteArray();
        const qsizetype close = head.indexOf("?>");
        if (!head.trimmed().startsWith("<?xml") || close < 0)
            return QByteArray();
        static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*(['\"])([^'\"]*)\\1"));
        const QRegularExpressionMatch m = encoding.match(QString::fromLatin1(head.first(close)));
        return m.hasMatch() ? m.captured(2).trimmed().toLatin1() : QByteArray();
    }

    QIODevice& m_in;
    QByteArray m_head, m_out;
    QStringDecoder m_decoder;
    bool m_ended = false;
    PartXml m_xml; // the reader's parser, given the part's own bytes
};

using Texts = std::map<std::pair<int, int>, QString>;

// Copies one sheet's XML from in to out with the texts put into their
// cells: a row that gets texts is rebuilt with its cells in column order,
// rows the sheet lacks are put in where they belong, every other byte is
// passed on as it came. False when the XML cannot be followed.
// formula_replaced tells that a formula cell gave way to a text.
class SheetCopy {
public:
    SheetCopy(QIODevice& in, qsizetype chunk, const Texts& texts, const std::function<bool(const QByteArray&)>& out)
        : m_tokens(in, chunk), m_out(out), m_next(texts.cbegin()), m_end(texts.cend())
    {
    }

    bool run(bool& formula_replaced)
    {
        enum { Before, InData, After } where = Before;
        int data_depth = 0, row_no = 0;
        bool root_is_sheet = false;
        SheetTokens::Token t;
        int rc;
        while ((rc = m_tokens.next(t)) > 0) {
            const QByteArrayView local = t.kind == SheetTokens::Kind::Text ? QByteArrayView() : local_name(t.name);
            if (where == Before) {
                if ((t.kind == SheetTokens::Kind::Start || t.kind == SheetTokens::Kind::Empty)
                    && local == "sheetData") {
                    const qsizetype colon = t.name.lastIndexOf(':');
                    m_prefix = colon < 0 ? QString() : QString::fromUtf8(t.name.first(colon)) + u':';
                    if (t.kind == SheetTokens::Kind::Start) {
                        where = InData;
                        data_depth = m_tokens.depth();
                        pass(t.bytes);
                    } else {
                        where = After;
                        // An empty <sheetData/> opens to take rows.
                        const QByteArray rows = new_rows_below(INT_MAX);
                        if (rows.isEmpty()) {
                            pass(t.bytes);
                        } else {
                            QByteArray tag = t.bytes.toByteArray().trimmed();
                            tag.chop(2);
                            pass(tag.trimmed() + '>' + rows + "</" + m_prefix.toUtf8() + "sheetData>");
                        }
                    }
                    continue;
                }
                if (depth_before(t) == 0 && t.kind == SheetTokens::Kind::Start) {
                    root_is_sheet = local == "worksheet";
                    const qsizetype colon = t.name.lastIndexOf(':');
                    m_prefix = colon < 0 ? QString() : QString::fromUtf8(t.name.first(colon)) + u':';
                } else if (root_is_sheet && depth_before(t) == 1 && t.kind != SheetTokens::Kind::Text
                           && t.kind != SheetTokens::Kind::Other && !before_sheet_data(local, t.kind)) {
                    // A sheet without rows the reader reads as empty: its
                    // rows go where the format puts them.
                    where = After;
                    if (const QByteArray rows = new_rows_below(INT_MAX); !rows.isEmpty())
                        pass("<" + m_prefix.toUtf8() + "sheetData>" + rows + "</" + m_prefix.toUtf8() + "sheetData>");
                }
            } else if (where == InData && depth_before(t) == data_depth) {
                if (t.kind == SheetTokens::Kind::End) {
                    pass(new_rows_below(INT_MAX));
                    where = After;
                } else if ((t.kind == SheetTokens::Kind::Start || t.kind == SheetTokens::Kind::Empty)
                           && local == "row") {
                    if (!m_place.row(QString::fromUtf8(attribute(t.bytes, "r"))))
                        return false;
                    if (t.kind == SheetTokens::Kind::Empty)
                        m_place.end_row();
                    if (!m_place.known()) {
                        if (!unnumbered_row(t, formula_replaced))
                            return false;
                        continue;
                    }
                    row_no = m_place.row();
                    pass(new_rows_below(row_no));
                    if (next_row() == row_no) {
                        const int row_depth = m_tokens.depth();
                        if (!edit_row(t.bytes.toByteArray(), t.kind, row_no, row_depth, live_row(row_depth),
                                      formula_replaced))
                            return false;
                        continue;
                    }
                }
            } else if (where == InData && depth_before(t) == data_depth + 1
                       && (t.kind == SheetTokens::Kind::Start || t.kind == SheetTokens::Kind::Empty) && local == "c") {
                // A row passed on as it is still has its cells placed, so
                // that a sheet the reader refuses is refused here too.
                if (!m_place.cell(QString::fromUtf8(attribute(t.bytes, "r"))))
                    return false;
            }
            pass(t.bytes);
            if (!flush_if_full())
                return false;
        }
        return rc == 0 && where == After && m_tokens.depth() == 0 && flush();
    }

    // Where the sheet's rows or cells were found out of place; empty when
    // they were not.
    QString fault() const { return m_place.fault(); }

private:
    // The elements a worksheet holds before its rows.
    static bool before_sheet_data(QByteArrayView local, SheetTokens::Kind kind)
    {
        return kind != SheetTokens::Kind::End
               && (local == "sheetPr" || local == "dimension" || local == "sheetViews" || local == "sheetFormatPr"
                   || local == "cols");
    }

    // The depth of the element the token is in.
    int depth_before(const SheetTokens::Token& t) const
    {
        return m_tokens.depth() - (t.kind == SheetTokens::Kind::Start ? 1 : 0)
               + (t.kind == SheetTokens::Kind::End ? 1 : 0);
    }
    void pass(QByteArrayView bytes) { m_pending.append(bytes); }
    bool flush_if_full() { return m_pending.size() < (qsizetype(1) << 16) || flush(); }
    bool flush()
    {
        const bool ok = m_pending.isEmpty() || m_out(m_pending);
        m_pending.clear();
        return ok;
    }

    QByteArray cell_xml(int row, int column, const QString& text) const
    {
        return QStringLiteral("<%1c r=\"%2%3\" t=\"inlineStr\"><%1is><%1t xml:space=\"preserve\">%4</%1t></%1is></%1c>")
            .arg(m_prefix, column_letters(column))
            .arg(row)
            .arg(text.toHtmlEscaped())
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
            rows += QStringLiteral("<%1row r=\"%2\">").arg(m_prefix).arg(r).toUtf8();
            for (; m_next != m_end && m_next->first.first == r; ++m_next)
                rows += cell_xml(r, m_next->first.second, m_next->second);
            rows += QStringLiteral("</%1row>").arg(m_prefix).toUtf8();
        }
        return rows;
    }

    // A token of a row, kept: a row whose number is not known at its start
    // is held until a cell names it. A cell's start carries its column.
    struct RowToken {
        SheetTokens::Kind kind = SheetTokens::Kind::Other;
        QByteArray bytes;
        int depth = 0;       // after the token
        int column = 0;      // of a cell of the row, else 0
    };
    using RowTokens = std::function<int(RowToken&)>; // 1, 0 at the end, -1 when it cannot go on

    // The next token of the row whose children are at row_depth, its cells
    // placed as they come.
    int row_token(RowToken& r, int row_depth)
    {
        SheetTokens::Token t;
        const int rc = m_tokens.next(t);
        if (rc <= 0)
            return rc;
        r.kind = t.kind;
        r.bytes = t.bytes.toByteArray();
        r.depth = m_tokens.depth();
        r.column = 0;
        if ((t.kind == SheetTokens::Kind::Start || t.kind == SheetTokens::Kind::Empty)
            && r.depth - (t.kind == SheetTokens::Kind::Start ? 1 : 0) == row_depth && local_name(t.name) == "c") {
            if (!m_place.cell(QString::fromUtf8(attribute(t.bytes, "r"))))
                return -1;
            r.column = m_place.column();
        }
        return 1;
    }
    RowTokens live_row(int row_depth)
    {
        return [this, row_depth](RowToken& r) { return row_token(r, row_depth); };
    }

    // A row without a number: held until one of its cells names its row,
    // or to its end, then passed on or edited as a numbered one.
    bool unnumbered_row(const SheetTokens::Token& start, bool& formula_replaced)
    {
        const QByteArray start_tag = start.bytes.toByteArray();
        const int row_depth = m_tokens.depth();
        std::vector<RowToken> held;
        bool ended = false;
        while (!m_place.known()) {
            RowToken r;
            if (row_token(r, row_depth) <= 0)
                return false;
            held.push_back(std::move(r));
            if (held.back().depth < row_depth) {
                m_place.end_row();
                ended = true;
            }
        }
        const int row_no = m_place.row();
        pass(new_rows_below(row_no));
        if (next_row() == row_no) {
            size_t next = 0;
            const RowTokens live = live_row(row_depth);
            const RowTokens tokens = [&](RowToken& r) {
                if (next < held.size()) {
                    r = held[next++];
                    return 1;
                }
                return ended ? 0 : live(r);
            };
            return edit_row(start_tag, SheetTokens::Kind::Start, row_no, row_depth, tokens, formula_replaced);
        }
        pass(start_tag);
        for (const RowToken& r : held)
            pass(r.bytes);
        return flush_if_full();
    }

    // Reads the row whose tag is start to its end and writes it with the
    // texts among its cells.
    bool edit_row(const QByteArray& start, SheetTokens::Kind kind, int row, int row_depth, const RowTokens& tokens,
                  bool& formula_replaced)
    {
        QString tag = QString::fromUtf8(start);
        std::map<int, QByteArray> cells;
        QByteArray after_cells; // what follows the cells (an extension list)
        if (kind == SheetTokens::Kind::Start) {
            QByteArray cell;
            int column = 0;
            bool in_cell = false;
            RowToken t;
            int rc;
            bool ended = false;
            while ((rc = tokens(t)) > 0) {
                if (t.depth < row_depth) {
                    ended = true; // the row's end
                    break;
                }
                if (in_cell) {
                    cell.append(t.bytes);
                    if (t.depth == row_depth) {
                        cells[column] = cell;
                        in_cell = false;
                    }
                    continue;
                }
                if (t.column > 0) {
                    column = t.column;
                    cell = t.bytes;
                    after_cells.clear();
                    if (t.kind == SheetTokens::Kind::Empty)
                        cells[column] = cell;
                    else
                        in_cell = true;
                    continue;
                }
                if (!cells.empty())
                    after_cells.append(t.bytes);
            }
            if (!ended)
                return false;
        } else {
            tag = tag.trimmed();
            tag.chop(2);
            tag = tag.trimmed() + u'>';
        }
        const QByteArray formula = ("<" + m_prefix + "f").toUtf8();
        for (; m_next != m_end && m_next->first.first == row; ++m_next) {
            const int column = m_next->first.second;
            auto it = cells.find(column);
            if (it != cells.end() && it->second.contains(formula))
                formula_replaced = true;
            cells[column] = cell_xml(row, column, m_next->second);
        }
        // The spans a row announces would no longer cover its cells.
        static const QRegularExpression spans(QStringLiteral("\\s+spans=\"[^\"]*\""));
        tag.remove(spans);
        pass(tag.toUtf8());
        for (const auto& [column, xml] : cells)
            pass(xml);
        pass(after_cells.trimmed());
        pass(QStringLiteral("</%1row>").arg(m_prefix).toUtf8());
        return flush_if_full();
    }

    SheetTokens m_tokens;
    const std::function<bool(const QByteArray&)>& m_out;
    Texts::const_iterator m_next, m_end; // the texts left to put
    QString m_prefix; // of sheetData, with its colon
    QByteArray m_pending;
    CellPlace m_place;
};

} // namespace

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
        if (!writer.copy_packed(names[i], i, packed.method, packed.crc, quint64(packed.size), packed.bytes))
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
            Utf8Part part(*in);
            QString unknown_encoding;
            if (!part.start(unknown_encoding)) {
                m_error = unknown_encoding.isEmpty()
                              ? unreadable
                              : QStringLiteral("工作表%1的文字编码%2无法识别,结果无法写入").arg(edit->sheet, unknown_encoding);
                return false;
            }
            if (!writer.begin(name, i))
                return write_failed();
            bool written = true;
            const std::function<bool(const QByteArray&)> out = [&](const QByteArray& bytes) {
                written = writer.write(bytes);
                return written;
            };
            SheetCopy copy(part, copy_chunk_bytes(), *edit->texts, out);
            const bool copied = copy.run(drop_calc_chain);
            if (!written)
                return write_failed();
            if (!copied || !in->finish()) {
                m_error = unreadable_sheet(edit->sheet, copy.fault());
                return false;
            }
            if (!writer.end())
                return write_failed();
            continue;
        }
        if (!copy_packed(i))
            return false;
    }
    for (const int i : held) {
        const QString& name = names[i];
        const QString lower = name.toLower();
        if (drop_calc_chain && lower.endsWith(QLatin1String("calcchain.xml")))
            continue;
        if (!drop_calc_chain) {
            if (!copy_packed(i))
                return false;
            continue;
        }
        // Each part to edit is read whole under its own bound, as the
        // reader reads the workbook's relations.
        zip.set_budget(ZipReader::max_total_size);
        QByteArray data;
        if (!zip.read(name, data)) {
            if (name.endsWith(u'/'))
                continue;
            return damaged();
        }
        if (drop_calc_chain && (lower == QLatin1String("[content_types].xml") || lower.endsWith(QLatin1String(".rels")))) {
            QString text = QString::fromUtf8(data);
            text.remove(QRegularExpression(QStringLiteral("<Override[^>]*calcChain\\.xml\"[^>]*/>")));
            text.remove(QRegularExpression(QStringLiteral("<Relationship[^>]*calcChain\\.xml\"[^>]*/>")));
            data = text.toUtf8();
        }
        if (!writer.begin(name, i) || !writer.write(data) || !writer.end())
            return write_failed();
    }
    if (!writer.commit())
        return write_failed();
    return true;
}

} // namespace rv::sheet
