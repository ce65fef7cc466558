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

#include <climits>
#include <functional>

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
using Out = std::function<bool(QByteArrayView)>;

// Copies one sheet's XML to out with the texts put into their cells, as the
// reader's own walk of the sheet (SheetWalk) gives its rows and cells and
// the text between them: a row that gets texts is rebuilt with its cells in
// column order, rows the sheet lacks are put in where they belong, every
// other character is passed on as it came (in UTF-8, the declaration then
// naming it). False when the reader would refuse the sheet.
// formula_replaced tells that a formula cell gave way to a text.
class SheetCopy {
public:
    SheetCopy(QIODevice& in, qint64 piece, const Texts& texts, qint64 shared_count, const Out& out)
        : m_walk(&in, true, piece), m_out(out), m_next(texts.cbegin()), m_end(texts.cend()), m_shared(shared_count)
    {
    }

    bool run(bool& formula_replaced)
    {
        enum { Before, InData, After } where = Before;
        bool root_is_sheet = false, data_closed = false;
        QByteArray held_root; // the root's start tag, until it is known whether it ends at once
        for (;;) {
            const SheetWalk::Event e = m_walk.next();
            if (e == SheetWalk::Failed)
                return false;
            const PartXml& x = m_walk.xml();
            const QByteArrayView before = m_walk.before(), token = m_walk.token();
            const bool root_end = e == SheetWalk::Other && x.isEndElement() && x.depth() == 0;
            if (!held_root.isEmpty() && !(root_end && token.isEmpty())) {
                pass(held_root);
                held_root.clear();
            }
            pass(before);
            if (x.tokenType() == QXmlStreamReader::StartDocument && !m_walk.utf8()) {
                // The copy is UTF-8: its declaration says so.
                static const QRegularExpression declared(
                    QStringLiteral("^(<\\?xml[^>]*?\\sencoding\\s*=\\s*)(['\"])[^'\"]*\\2"));
                pass(QString::fromUtf8(token).replace(declared, QStringLiteral("\\1\"UTF-8\"")).toUtf8());
                continue;
            }
            switch (e) {
            case SheetWalk::End:
                if (!flush())
                    return false;
                // Texts for a sheet with no place for rows.
                return where != Before || next_row() == INT_MAX;
            case SheetWalk::Data:
                m_prefix = prefix(x);
                where = InData;
                data_closed = token.endsWith("/>");
                pass(data_closed ? opened(token) : token.toByteArray());
                break;
            case SheetWalk::DataEnd:
                pass(new_rows_below(INT_MAX));
                pass(data_closed ? ("</" + m_prefix.toUtf8() + "sheetData>") : token.toByteArray());
                where = After;
                break;
            case SheetWalk::Row:
                if (!m_walk.place().known()) {
                    if (!unnumbered_row(token.toByteArray(), formula_replaced))
                        return false;
                    break;
                }
                pass(new_rows_below(m_walk.place().row()));
                if (next_row() == m_walk.place().row()) {
                    const RowEvents live = [this](RowEvent& r) { return live_event(r); };
                    if (!edit_row(token.toByteArray(), m_walk.place().row(), live, formula_replaced))
                        return false;
                    break;
                }
                pass(token);
                break;
            case SheetWalk::Cell:
                if (!shared_held())
                    return false;
                pass(token);
                break;
            default:
                if (where == Before && x.isStartElement() && x.depth() == 1) {
                    root_is_sheet = x.name() == QLatin1String("worksheet");
                    m_prefix = prefix(x);
                    held_root = token.toByteArray();
                    break;
                }
                if (where == Before && root_is_sheet
                    && ((x.isStartElement() && x.depth() == 2 && !before_sheet_data(x.name())) || root_end)) {
                    // A sheet without rows the reader reads as empty: its
                    // rows go where the format puts them.
                    where = After;
                    const QByteArray rows = new_rows_below(INT_MAX);
                    const QByteArray data = rows.isEmpty() ? QByteArray()
                                                           : "<" + m_prefix.toUtf8() + "sheetData>" + rows + "</"
                                                                 + m_prefix.toUtf8() + "sheetData>";
                    if (!held_root.isEmpty()) {
                        // <worksheet/>: opened to take them.
                        pass(data.isEmpty() ? held_root : opened(held_root) + data + "</" + x.qualifiedName().toUtf8() + ">");
                        held_root.clear();
                        break;
                    }
                    pass(data);
                }
                pass(token);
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
    QString unknown_encoding() const { return m_walk.unknown_encoding(); }

private:
    // The elements a worksheet holds before its rows.
    static bool before_sheet_data(QStringView local)
    {
        return local == QLatin1String("sheetPr") || local == QLatin1String("dimension")
               || local == QLatin1String("sheetViews") || local == QLatin1String("sheetFormatPr")
               || local == QLatin1String("cols");
    }
    static QString prefix(const PartXml& x)
    {
        return x.prefix().isEmpty() ? QString() : x.prefix().toString() + u':';
    }
    // A start tag that ended its element ("<a/>"), opened ("<a>").
    static QByteArray opened(QByteArrayView tag)
    {
        QByteArray t = tag.trimmed().toByteArray();
        t.chop(2);
        return t.trimmed() + '>';
    }

    void pass(QByteArrayView bytes)
    {
        // A long token goes straight on, never copied once more.
        if (bytes.size() >= (qsizetype(1) << 16)) {
            if (flush() && !m_out(bytes))
                m_failed = true;
            return;
        }
        m_pending.append(bytes);
    }
    bool flush_if_full() { return m_pending.size() < (qsizetype(1) << 16) ? !m_failed : flush(); }
    bool flush()
    {
        if (!m_failed && !m_pending.isEmpty() && !m_out(m_pending))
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

    // An event of a row, kept: a row whose number is not known at its
    // start is held until a cell names it, or to its end.
    struct RowEvent {
        SheetWalk::Event event = SheetWalk::Other;
        QByteArray before, token;
        int column = 0; // of a cell
        bool formula = false;
    };
    using RowEvents = std::function<bool(RowEvent&)>; // false when the sheet cannot go on

    bool live_event(RowEvent& r)
    {
        r.event = m_walk.next();
        if (r.event == SheetWalk::Failed || r.event == SheetWalk::End)
            return false;
        r.before = m_walk.before().toByteArray();
        r.token = m_walk.token().toByteArray();
        r.column = r.event == SheetWalk::Cell ? m_walk.place().column() : 0;
        r.formula = r.event == SheetWalk::Cell && m_walk.cell().formula;
        return r.event != SheetWalk::Cell || shared_held();
    }

    // A row without a number: held until one of its cells names its row,
    // or to its end, then passed on or edited as a numbered one.
    bool unnumbered_row(const QByteArray& start, bool& formula_replaced)
    {
        std::vector<RowEvent> held;
        while (!m_walk.place().known()) {
            RowEvent r;
            if (!live_event(r))
                return false;
            held.push_back(std::move(r));
        }
        const int row = m_walk.place().row();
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
            return edit_row(start, row, events, formula_replaced);
        }
        pass(start);
        for (const RowEvent& r : held) {
            pass(r.before);
            pass(r.token);
        }
        return flush_if_full();
    }

    // Reads the row whose start tag is start to its end and writes it with
    // the texts among its cells.
    bool edit_row(const QByteArray& start, int row, const RowEvents& events, bool& formula_replaced)
    {
        struct Kept {
            QByteArray xml;
            bool formula = false;
        };
        std::map<int, Kept> cells;
        QByteArray after_cells; // what follows the cells (an extension list)
        for (RowEvent r;;) {
            if (!events(r))
                return false;
            if (r.event == SheetWalk::RowEnd)
                break;
            if (r.event == SheetWalk::Cell) {
                cells[r.column] = Kept{r.token, r.formula};
                after_cells.clear();
            } else if (!cells.empty()) {
                after_cells += r.before + r.token;
            }
        }
        QString tag = QString::fromUtf8(start.trimmed().endsWith("/>") ? opened(start) : start);
        for (; m_next != m_end && m_next->first.first == row; ++m_next) {
            const int column = m_next->first.second;
            const auto it = cells.find(column);
            if (it != cells.end() && it->second.formula)
                formula_replaced = true;
            cells[column] = Kept{cell_xml(row, column, m_next->second), false};
        }
        // The spans a row announces would no longer cover its cells.
        static const QRegularExpression spans(QStringLiteral("\\s+spans=\"[^\"]*\""));
        tag.remove(spans);
        pass(tag.toUtf8());
        for (const auto& [column, kept] : cells)
            pass(kept.xml);
        pass(after_cells.trimmed());
        pass(QStringLiteral("</%1row>").arg(m_prefix).toUtf8());
        return flush_if_full();
    }

    SheetWalk m_walk;
    const Out& m_out;
    Texts::const_iterator m_next, m_end; // the texts left to put
    const qint64 m_shared;
    QString m_prefix; // of sheetData, with its colon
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
    QStringDecoder decoder = part_decoder(QByteArrayView(data).first(qMin<qsizetype>(data.size(), 4096)), utf8, unknown);
    if (!decoder.isValid())
        return false;
    text = decoder.decode(data);
    return !decoder.hasError();
}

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
            if (!writer.begin(name, i))
                return write_failed();
            bool written = true;
            const Out out = [&](QByteArrayView bytes) {
                written = writer.write(bytes.data(), bytes.size());
                return written;
            };
            SheetCopy copy(*in, copy_chunk_bytes(), *edit->texts, m_reader->shared_count(), out);
            const bool copied = copy.run(drop_calc_chain);
            if (!written)
                return write_failed();
            if (!copied || !in->finish()) {
                if (copy.shared_missing())
                    return damaged();
                const QString unknown = copy.unknown_encoding();
                m_error = !unknown.isEmpty()
                              ? QStringLiteral("工作表%1的文字编码%2无法识别,结果无法写入").arg(edit->sheet, unknown)
                              : unreadable_sheet(edit->sheet, copy.fault());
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
