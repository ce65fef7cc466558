// A copy of an .xlsx workbook with texts put into some cells. The sheet's
// XML is edited in place, row by row, so everything else in the file (cell
// types, formulas and their cached values, merged ranges, number formats,
// styles, other parts) reaches the copy unchanged.

#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include "platform/sheet/zip_reader.h"
#include "platform/sheet/zip_writer.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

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

struct CellAt {
    int column = 0;
    qsizetype start = 0, end = 0; // the element's text in the sheet's XML
};

struct RowAt {
    int row = 0;
    qsizetype start = 0, tag_end = 0, content_end = 0, end = 0;
    bool empty_tag = false; // <row .../>
    QList<CellAt> cells;
};

// The sheet's XML with the texts put into their cells; false when it is not
// a worksheet we can read. formula_replaced tells that a formula cell gave
// way to a text.
bool put_texts(const QString& xml, const std::map<std::pair<int, int>, QString>& texts, QString& out,
               bool& formula_replaced)
{
    QXmlStreamReader x(xml);
    QList<RowAt> rows;
    qsizetype data_start = -1, data_tag_end = -1, data_content_end = -1, data_end = -1;
    QString prefix;
    qsizetype before = 0; // where the current token starts
    int row_no = 0, column_no = 0;
    CellAt* open_cell = nullptr;
    int depth_in_cell = 0;
    while (!x.atEnd()) {
        before = x.characterOffset();
        x.readNext();
        const qsizetype after = x.characterOffset();
        if (x.isStartElement()) {
            if (open_cell) {
                ++depth_in_cell;
                continue;
            }
            const QStringView name = x.name();
            if (name == QLatin1String("sheetData")) {
                prefix = x.prefix().toString();
                data_start = before;
                data_tag_end = after;
            } else if (name == QLatin1String("row") && data_start >= 0) {
                RowAt r;
                const int n = x.attributes().value(QLatin1String("r")).toInt();
                r.row = row_no = n > 0 ? n : row_no + 1;
                column_no = 0;
                r.start = before;
                r.tag_end = after;
                r.empty_tag = xml.mid(before, after - before).trimmed().endsWith(QLatin1String("/>"));
                rows << r;
            } else if (name == QLatin1String("c") && !rows.isEmpty()) {
                CellAt c;
                int rr = row_no, cc = column_no + 1;
                if (parse_ref(x.attributes().value(QLatin1String("r")), rr, cc) != Ref::Cell)
                    cc = column_no + 1;
                c.column = column_no = cc;
                c.start = before;
                rows.last().cells << c;
                open_cell = &rows.last().cells.last();
                depth_in_cell = 0;
            }
        } else if (x.isEndElement()) {
            if (open_cell) {
                if (depth_in_cell > 0) {
                    --depth_in_cell;
                    continue;
                }
                open_cell->end = after;
                open_cell = nullptr;
                continue;
            }
            const QStringView name = x.name();
            if (name == QLatin1String("row") && !rows.isEmpty()) {
                rows.last().content_end = before;
                rows.last().end = after;
                if (rows.last().empty_tag)
                    rows.last().content_end = rows.last().end = rows.last().tag_end;
            } else if (name == QLatin1String("sheetData")) {
                data_content_end = before;
                data_end = after;
                if (xml.mid(data_start, data_tag_end - data_start).trimmed().endsWith(QLatin1String("/>")))
                    data_content_end = data_end = data_tag_end;
            }
        }
    }
    if (x.hasError() || data_start < 0 || data_end < 0)
        return false;

    const QString p = prefix.isEmpty() ? QString() : prefix + u':';
    const auto cell_xml = [&](int row, int column, const QString& text) {
        return QStringLiteral("<%1c r=\"%2%3\" t=\"inlineStr\"><%1is><%1t xml:space=\"preserve\">%4</%1t></%1is></%1c>")
            .arg(p, column_letters(column))
            .arg(row)
            .arg(text.toHtmlEscaped());
    };
    // The texts by row.
    std::map<int, std::map<int, QString>> by_row;
    for (const auto& [cell, text] : texts)
        if (cell.first > 0 && cell.second > 0)
            by_row[cell.first][cell.second] = text;

    struct Edit {
        qsizetype at, length;
        QString text;
    };
    QList<Edit> edits;
    QString new_rows; // rows the sheet lacks, gathered where they belong
    qsizetype new_rows_at = -1;
    const auto flush_new_rows = [&] {
        if (!new_rows.isEmpty())
            edits << Edit{new_rows_at, 0, new_rows};
        new_rows.clear();
    };
    qsizetype row_index = 0;
    for (const auto& [row, cells] : by_row) {
        while (row_index < rows.size() && rows[row_index].row < row)
            ++row_index;
        if (row_index < rows.size() && rows[row_index].row == row) {
            flush_new_rows();
            const RowAt& r = rows[row_index];
            // The row's cells in column order, the new texts among them.
            std::map<int, QString> merged;
            for (const CellAt& c : r.cells)
                merged[c.column] = xml.mid(c.start, c.end - c.start);
            for (const auto& [column, text] : cells) {
                auto it = merged.find(column);
                if (it != merged.end() && it->second.contains(QLatin1String("<") + p + QLatin1String("f")))
                    formula_replaced = true;
                merged[column] = cell_xml(row, column, text);
            }
            QString content;
            for (const auto& [column, text] : merged)
                content += text;
            // What follows the cells (an extension list) stays after them.
            if (!r.cells.isEmpty())
                content += xml.mid(r.cells.last().end, r.content_end - r.cells.last().end).trimmed();
            // The spans a row announces would no longer cover its cells.
            QString tag = xml.mid(r.start, r.tag_end - r.start);
            tag.remove(QRegularExpression(QStringLiteral("\\s+spans=\"[^\"]*\"")));
            if (r.empty_tag) {
                tag = tag.trimmed();
                tag.chop(2);
                tag = tag.trimmed() + u'>';
            }
            edits << Edit{r.start, r.end - r.start, tag + content + QStringLiteral("</%1row>").arg(p)};
        } else {
            const qsizetype at = row_index < rows.size() ? rows[row_index].start : data_content_end;
            if (at != new_rows_at)
                flush_new_rows();
            new_rows_at = at;
            QString content;
            for (const auto& [column, text] : cells)
                content += cell_xml(row, column, text);
            new_rows += QStringLiteral("<%1row r=\"%2\">").arg(p).arg(row) + content + QStringLiteral("</%1row>").arg(p);
        }
    }
    flush_new_rows();
    out = xml;
    // An empty <sheetData/> opens to take rows.
    const bool data_empty_tag = data_content_end == data_tag_end && data_end == data_tag_end;
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        const Edit& e = edits[i];
        if (data_empty_tag && e.at == data_content_end) {
            QString tag = xml.mid(data_start, data_tag_end - data_start).trimmed();
            tag.chop(2);
            out.replace(data_start, data_tag_end - data_start,
                        tag.trimmed() + u'>' + e.text + QStringLiteral("</%1sheetData>").arg(p));
        } else {
            out.replace(e.at, e.length, e.text);
        }
    }
    return true;
}

} // namespace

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
    ZipReader zip;
    if (!zip.open(m_path)) {
        m_error = QStringLiteral("工作簿文件已损坏:") + m_path;
        return false;
    }
    QHash<QString, QString> changed; // lower-case part -> new XML
    bool drop_calc_chain = false;
    for (const auto& [index, cells] : texts) {
        const QString name = m_reader->sheet_part(index);
        QByteArray data;
        if (name.isEmpty() || !zip.read(name, data)) {
            m_error = QStringLiteral("工作表无法读取:") + m_reader->names.value(index);
            return false;
        }
        const bool bom = data.startsWith("\xEF\xBB\xBF");
        QString xml = QString::fromUtf8(bom ? data.mid(3) : data), out;
        if (!put_texts(xml, cells, out, drop_calc_chain)) {
            m_error = QStringLiteral("工作表无法读取:") + m_reader->names.value(index);
            return false;
        }
        changed.insert(name.toLower(), out);
    }
    ZipWriter writer;
    for (const QString& name : zip.names()) {
        const QString lower = name.toLower();
        // The order the spreadsheet recalculates formulas in is rebuilt by
        // it when missing; a formula cell that gave way to a text would
        // make the old one wrong.
        if (drop_calc_chain && lower.endsWith(QLatin1String("calcchain.xml")))
            continue;
        QByteArray data;
        if (changed.contains(lower)) {
            data = changed.value(lower).toUtf8();
        } else if (!zip.read(name, data)) {
            if (name.endsWith(u'/'))
                continue; // a folder entry
            m_error = QStringLiteral("工作簿文件已损坏:") + m_path;
            return false;
        }
        if (drop_calc_chain && (lower == QLatin1String("[content_types].xml") || lower.endsWith(QLatin1String(".rels")))) {
            QString text = QString::fromUtf8(data);
            text.remove(QRegularExpression(QStringLiteral("<Override[^>]*calcChain\\.xml\"[^>]*/>")));
            text.remove(QRegularExpression(QStringLiteral("<Relationship[^>]*calcChain\\.xml\"[^>]*/>")));
            data = text.toUtf8();
        }
        writer.add(name, data);
    }
    if (!writer.write(target)) {
        m_error = failed;
        return false;
    }
    return true;
}

} // namespace rv::sheet
