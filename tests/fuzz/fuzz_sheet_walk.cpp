// The walk of a sheet's XML as the reader takes it (given whole) and as the
// copy follows it (given in pieces of every size, from one byte, as the
// input's first bytes choose them): the two see the same rows and cells
// and refuse the same parts with the same text, and the copy's text of the
// events, put together, is the part as the parser was given it. Then the
// part in a workbook: what the reader reads the copy writes, read back
// with the texts in their cells and every other cell's formula as it was
// (a text aimed into a formula over a range refused), and what the copy
// refuses the reader refuses with the same text. A "~~" in the input
// stands for the character before it many times over: tokens of every
// kind (blanks, comments, values, texts) longer than the copy passes on in
// one piece, from short inputs.

#include "fuzz_sheet_common.h"

#include "platform/sheet/zip_reader.h"
#include "platform/sheet/zip_writer.h"
#include "tests/support/sheet_cells.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using rv::sheet::SheetWalk;

// The part in pieces whose sizes cycle through the given ones.
class Pieces : public QIODevice {
public:
    Pieces(const QByteArray& data, std::vector<qint64> sizes) : m_data(data), m_sizes(std::move(sizes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max_size) override
    {
        const qint64 n = qMin(qMin(max_size, m_sizes[m_next++ % m_sizes.size()]), m_data.size() - m_at);
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    std::vector<qint64> m_sizes;
    size_t m_next = 0;
    qint64 m_at = 0;
};

// Whether a cell's inline text is wanted: the copy wants none, and its
// read-back only those of the cells it wrote.
bool wanted(int row, int column)
{
    return (row + column) % 3 == 0;
}

// The events of a walk as text, with the text the copy keeps of them; the
// inline texts of the wanted cells only.
QString walk(SheetWalk& w, QByteArray* kept)
{
    QString out;
    for (;;) {
        const SheetWalk::Event e = w.next();
        if (kept)
            *kept += w.before() + w.token();
        out += QString::number(int(e));
        if (e == SheetWalk::Row || e == SheetWalk::RowEnd || e == SheetWalk::Cell)
            out += QStringLiteral(" %1").arg(w.place().known() ? w.place().row() : -1);
        if (e == SheetWalk::Cell) {
            const SheetWalk::CellData& d = w.cell();
            const bool text = wanted(w.place().known() ? w.place().row() : -1, w.place().column());
            out += QStringLiteral(",%1 %2|%3|%4|%5|%6|%7").arg(w.place().column()).arg(d.type, d.value,
                                                                                      text ? d.inline_text : QString(),
                                                                                      d.formula_text, d.shared_index, d.shared_ref);
        }
        out += u'\n';
        if (e == SheetWalk::End || e == SheetWalk::Failed) {
            if (e == SheetWalk::Failed)
                out += w.refusal(QStringLiteral("s"));
            return out;
        }
    }
}

const char* const content_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const char* const package_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";
const char* const book_xml =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"s\" sheetId=\"1\" "
    "r:id=\"rId1\"/></sheets></workbook>";
const char* const book_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "</Relationships>";

bool pack(const QString& path, const QByteArray& sheet)
{
    rv::sheet::ZipWriter z(path);
    const auto put = [&](const char* name, const QByteArray& data, int order) {
        return z.begin(QString::fromLatin1(name), order) && z.write(data) && z.end();
    };
    return z.open() && put("[Content_Types].xml", content_types, 0) && put("_rels/.rels", package_rels, 1)
           && put("xl/workbook.xml", book_xml, 2) && put("xl/_rels/workbook.xml.rels", book_rels, 3)
           && put("xl/worksheets/sheet1.xml", sheet, 4) && z.commit();
}

using Texts = std::map<std::pair<int, int>, QString>;
using rv::sheet::parse_ref;
using rv::sheet::Ref;

// A sheet's formulas by cell, as a spreadsheet reads them: a cell sharing
// the formula of a cell before it with that formula moved, a formula over a
// range with its range. The texts of the cells a copy refused are the
// ranges' whose formula stands before them.
struct Formulas {
    std::map<std::pair<int, int>, QString> cells;
    struct Range {
        int row, top, left, bottom, right;
    };
    std::vector<Range> ranges;

    explicit Formulas(const QByteArray& xml)
    {
        QBuffer in;
        in.setData(xml);
        in.open(QIODevice::ReadOnly);
        SheetWalk w(&in, false);
        struct Master {
            QString text;
            int row, column;
        };
        std::map<QString, Master> masters;
        for (SheetWalk::Event e; (e = w.next()) != SheetWalk::End && e != SheetWalk::Failed;) {
            if (e != SheetWalk::Cell || !w.place().known())
                continue;
            const SheetWalk::CellData& d = w.cell();
            const int row = w.place().row(), column = w.place().column();
            if (!d.formula) {
                cells.erase({row, column});
                continue;
            }
            QString f = d.formula_text;
            if (d.shared && !d.shared_index.isEmpty()) {
                if (!d.shared_ref.isEmpty())
                    masters[d.shared_index] = Master{d.formula_text, row, column};
                const auto m = masters.find(d.shared_index);
                f = m == masters.end() ? QStringLiteral("?") + d.shared_index
                                       : rv::sheet::shifted_formula(m->second.text, row - m->second.row,
                                                                    column - m->second.column);
            }
            if (d.over_range) {
                f += u'|' + d.range_ref;
                Range r{row, row, column, row, column};
                const QList<QStringView> ends = QStringView(d.range_ref).split(u':');
                int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
                if (ends.size() <= 2 && parse_ref(ends.front(), r1, c1) == Ref::Cell
                    && parse_ref(ends.back(), r2, c2) == Ref::Cell)
                    r = Range{row, qMin(qMin(r1, r2), row), qMin(qMin(c1, c2), column), qMax(qMax(r1, r2), row),
                              qMax(qMax(c1, c2), column)};
                ranges.push_back(r);
            }
            cells[{row, column}] = f;
        }
    }
    bool refused(int row, int column) const
    {
        return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
            return r.row <= row && r.top <= row && row <= r.bottom && r.left <= column && column <= r.right;
        });
    }
};

void disagree(const char* what, const QString& one, const QString& other)
{
    fprintf(stderr, "%s:\n%s\n-- against --\n%s\n", what, one.toUtf8().constData(), other.toUtf8().constData());
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Piece sizes from 1 to 256 bytes, one after another.
    const std::vector<qint64> sizes = {qint64(data[0]) + 1, qint64(data[1]) + 1, qint64(data[2] % 4) + 1,
                                       qint64(data[3] % 16) + 1};
    // The copy keeps a few pieces' worth in memory, the rest in its file.
    SheetWalk::kept_window() = sizes[1] * 64;
    QByteArray xml(reinterpret_cast<const char*>(data) + 4, qsizetype(size - 4));
    qsizetype from = 1;
    for (int n = 0, at; n < 4 && (at = int(xml.indexOf("~~", from))) > 0; ++n) {
        const QByteArray run(70000, xml[at - 1]);
        xml.replace(at, 2, run);
        from = at + run.size();
    }

    QBuffer whole;
    whole.setData(xml);
    whole.open(QIODevice::ReadOnly);
    SheetWalk reader(&whole, false);
    const QString read = walk(reader, nullptr);

    Pieces pieces(xml, sizes);
    SheetWalk copy(&pieces, true, sizes[0]);
    copy.set_text_wanted(wanted);
    QByteArray kept;
    const QString copied = walk(copy, &kept);
    // A part refused is refused with one text, whatever was read of it.
    const QString failed = QStringLiteral("%1\n").arg(int(SheetWalk::Failed));
    const qsizetype read_end = read.lastIndexOf(failed), copied_end = copied.lastIndexOf(failed);
    if ((read_end < 0) != (copied_end < 0) || (read_end < 0 && read != copied)
        || (read_end >= 0 && read.sliced(read_end) != copied.sliced(copied_end)))
        disagree("the walks differ", read, copied);
    // The copy's text of a sound part in UTF-8 is the part itself.
    QByteArray plain = xml;
    if (plain.startsWith("\xEF\xBB\xBF"))
        plain.remove(0, 3);
    if (read.endsWith(QStringLiteral("%1\n").arg(int(SheetWalk::End))) && copy.utf8() && kept != plain)
        disagree("the copy's text is not the part", QString::fromUtf8(plain), QString::fromUtf8(kept));

    // The part in a workbook: read, and copied with texts in the pieces.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.xlsx"));
    const QString result = dir.filePath(QStringLiteral("walk_result.xlsx"));
    QFile::remove(result);
    if (!pack(path, xml))
        return 0;
    rv::sheet::Workbook book;
    if (!book.open(path))
        return 0;
    rv::sheet::Sheet sheet;
    const bool was_read = book.read_sheet(0, sheet);
    const QString read_error = book.error_text();
    const Texts texts = {
        {{1, 2}, QStringLiteral("新")}, {{3, 1}, QStringLiteral("<&>\"")}, {{1048576, 16384}, QStringLiteral("x")}};
    rv::sheet::Workbook::copy_chunk_bytes() = sizes[0];
    const bool written = book.write_copy_with_texts(result, {{0, texts}});
    const QString copy_error = book.error_text();
    // A part of another root than a worksheet's, without rows, reads as
    // empty and has no place for them.
    const bool no_place = was_read && sheet.row_count == 0 && !read.contains(QStringLiteral("\n%1\n").arg(int(SheetWalk::Data)))
                          && !read.startsWith(QStringLiteral("%1\n").arg(int(SheetWalk::Data)));
    if (written != was_read && !(no_place && !written))
        disagree("the reader and the copy judge apart", read_error, copy_error);
    if (!was_read && !written && read_error != copy_error)
        disagree("the reader and the copy refuse with two texts", read_error, copy_error);
    if (!written)
        return 0;
    rv::sheet::Workbook again;
    rv::sheet::Sheet back;
    if (!again.open(result) || !again.read_sheet(0, back))
        disagree("the copy does not read back", again.error_text(), QString());
    // The texts a formula over a range refused are not in, and every other
    // cell keeps its formula.
    const Formulas before(xml);
    Texts put;
    for (const auto& [at, text] : texts)
        if (!before.refused(at.first, at.second))
            put[at] = text;
    if (testsupport::cells_with(back) != testsupport::cells_with(sheet, put))
        disagree("the copy reads back otherwise", testsupport::cells_with(back), testsupport::cells_with(sheet, put));
    rv::sheet::ZipReader zip;
    QByteArray copied_xml;
    if (!zip.open(result) || !zip.read(QStringLiteral("xl/worksheets/sheet1.xml"), copied_xml))
        disagree("the copy's sheet cannot be read", result, QString());
    auto unchanged = before.cells;
    for (const auto& [at, text] : put)
        unchanged.erase(at);
    auto after = Formulas(copied_xml).cells;
    for (const auto& [at, text] : put)
        after.erase(at);
    if (unchanged != after) {
        QString one, other;
        for (const auto& [at, f] : unchanged)
            one += testsupport::cell_name(at.first, at.second) + u'=' + f + u'\n';
        for (const auto& [at, f] : after)
            other += testsupport::cell_name(at.first, at.second) + u'=' + f + u'\n';
        disagree("the copy's formulas differ", one, other);
    }
    return 0;
}
