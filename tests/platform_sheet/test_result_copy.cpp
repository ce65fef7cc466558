// The copy of an .xlsx with results put into cells, judged against the
// reader and against openpyxl: every sheet the reader reads whole is
// copied, every one it refuses is refused with its text, the rows the copy
// rebuilds read back as they were with the results in, and nothing the
// import did not touch reads otherwise than in the original.

#include "platform/sheet/child_workbook.h"
#include "platform/sheet/workbook.h"
#include "platform/sheet/workbook_p.h"

#include "support/crafted_workbooks.h"
#include "support/peak_memory.h"
#include "support/python_workbooks.h"
#include "support/sheet_cells.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace result_copy {
namespace {

using rv::sheet::Sheet;
using rv::sheet::Workbook;
using Texts = std::map<std::pair<int, int>, QString>;

const QByteArray main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Python that writes a book: package(z, sheets, parts) puts into the open
// zip the workbook of the sheets (name, part) and the relations of its
// parts, with their content types; "shared" names the shared strings.
const char* package_script = R"PY(
import sys, glob, zipfile
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
S = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
def package(z, sheets, shared=False):
    types = ['<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>' % S]
    types += ['<Override PartName="/xl/%s" ContentType="%sworksheet+xml"/>' % (part, S) for part in sorted(set(p for _, p in sheets))]
    rels = ['<Relationship Id="rId%d" Type="%s/worksheet" Target="%s"/>' % (i, R, part) for i, (_, part) in enumerate(sheets, 1)]
    if shared:
        types.append('<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/>' % S)
        rels.append('<Relationship Id="rS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % R)
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>%s</Types>' % ''.join(types))
    z.writestr('_rels/.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
               'Target="xl/workbook.xml"/></Relationships>' % (P, R))
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (M, R, ''.join(
        '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i, i) for i, (name, _) in enumerate(sheets, 1))))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="%s">%s</Relationships>' % (P, ''.join(rels)))
)PY";

// Packs each <name>.sheet of the folder as the only sheet ("表一") of
// <name>.xlsx, as Python's zip module writes it.
const char* pack_script = R"PY(
for path in glob.glob(sys.argv[1] + '/*.sheet'):
    with zipfile.ZipFile(path[:-6] + '.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
        package(z, [('表一', 'worksheets/sheet1.xml')])
        z.writestr('xl/worksheets/sheet1.xml', open(path, 'rb').read())
)PY";

// Runs Python that writes books with package_script's help.
void write_books(const char* script, const QString& folder)
{
    testsupport::run_python(QString::fromUtf8(package_script) + QString::fromUtf8(script), {folder});
}

// For each original, copy and texts ("A2=甲 B3=乙") named on the command
// line: "== <copy>" then "same" when openpyxl reads the copy as it reads
// the original with the texts put in (formulas as their text), else what
// differs, or what openpyxl said when it could not read a file.
const char* compare_script = R"PY(
import sys, os, openpyxl
args = sys.argv[1:]
def cells(path):
    return {c.coordinate: c.value for row in openpyxl.load_workbook(path).active.iter_rows()
            for c in row if c.value is not None}
for original, copy, texts in zip(args[0::3], args[1::3], args[2::3]):
    print('==', os.path.basename(copy))
    try:
        want = cells(original)
        for t in texts.split():
            at, value = t.split('=', 1)
            want[at] = value
        got = cells(copy)
        print('same' if got == want else 'differs: %r against %r' % (sorted(got.items()), sorted(want.items())))
    except Exception as e:
        print('unreadable: %s' % e)
)PY";

using testsupport::cell_name;
using testsupport::cells_with;
using testsupport::texts_arg;

struct Case {
    const char* name;
    QByteArray xml;
    Texts texts;
    const char* error = nullptr; // of the reader and of the copy, when they refuse the sheet
};

// Packs the cases' sheets into books in the folder.
void pack(const QTemporaryDir& dir, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        QFile f(dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".sheet")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
    }
    write_books(pack_script, dir.path());
}

// Reads each case's book, writes its copy with the case's texts, the parser
// given the sheet in pieces of each size, and reads the copy back: the
// reader and the copy take or refuse the sheet together, with one text; a
// copy written reads back as the sheet read with the texts put in, by the
// reader and by openpyxl.
void judge_together(const QTemporaryDir& dir, const std::vector<Case>& cases, std::vector<qsizetype> pieces = {1, 2, 3, 0})
{
    const qsizetype usual = Workbook::copy_chunk_bytes();
    const qint64 usual_window = rv::sheet::SheetWalk::kept_window();
    QStringList compared;
    QString expected;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".xlsx"));
        for (const qsizetype piece : pieces) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            Workbook::copy_chunk_bytes() = piece > 0 ? piece : usual;
            // In pieces, the copy keeps no more than a few of them in
            // memory: the rest of what it holds goes through its file.
            rv::sheet::SheetWalk::kept_window() = piece > 0 ? piece * 8 : usual_window;
            Workbook book;
            ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
            Sheet read;
            const bool was_read = book.read_sheet(0, read);
            const QString read_error = book.error_text();
            const QString copy = dir.filePath(QStringLiteral("%1_%2_结果.xlsx").arg(QString::fromUtf8(c.name)).arg(piece));
            const bool written = book.write_copy_with_texts(copy, {{0, c.texts}});
            EXPECT_EQ(written, was_read) << "read: " << read_error.toStdString() << "\ncopy: " << book.error_text().toStdString();
            if (!was_read || !written) {
                EXPECT_EQ(read_error.toStdString(), c.error ? c.error : "");
                if (!written) {
                    EXPECT_EQ(book.error_text().toStdString(), c.error ? c.error : "");
                }
                EXPECT_EQ(QFileInfo::exists(copy), written);
                continue;
            }
            EXPECT_EQ(c.error, nullptr) << read_error.toStdString();
            Workbook again;
            Sheet copied;
            if (!again.open(copy) || !again.read_sheet(0, copied)) {
                ADD_FAILURE() << again.error_text().toStdString();
                continue;
            }
            EXPECT_EQ(cells_with(copied).toStdString(), cells_with(read, c.texts).toStdString());
            compared << file << copy << texts_arg(c.texts);
            expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + QStringLiteral("\nsame\n");
        }
    }
    Workbook::copy_chunk_bytes() = usual;
    rv::sheet::SheetWalk::kept_window() = usual_window;
    if (!compared.isEmpty()) {
        EXPECT_EQ(testsupport::run_python(QString::fromUtf8(compare_script), compared).toStdString(), expected.toStdString());
    }
}

QByteArray sheet(const QByteArray& rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + main_ns
           + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

} // namespace

// A rebuilt row ends with its own name, whatever prefix sheetData has, and
// a cell or row added is in the main namespace where it is put: rows
// prefixed on their own under an unprefixed sheetData, unprefixed rows
// under a prefixed one, each level its own prefix for the one namespace.
TEST(ResultCopy, RebuiltRowsKeepTheirOwnNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Texts texts = {{{1, 3}, QStringLiteral("甲")}, {{2, 2}, QStringLiteral("乙")}, {{4, 1}, QStringLiteral("丙")}};
    const std::vector<Case> cases = {
        {"rows prefixed", sheet("<x:row xmlns:x=\"" + main_ns + "\" r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
                                "<x:row xmlns:x=\"" + main_ns + "\" r=\"2\"><x:c r=\"A2\"><x:v>2</x:v></x:c></x:row>"),
         texts},
        {"sheetData prefixed", "<worksheet xmlns=\"" + main_ns + "\" xmlns:s=\"" + main_ns + "\"><s:sheetData>"
                               "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
                               "</s:sheetData></worksheet>",
         texts},
        {"three prefixes", "<a:worksheet xmlns:a=\"" + main_ns + "\"><b:sheetData xmlns:b=\"" + main_ns + "\">"
                           "<a:row r=\"1\"><a:c r=\"A1\"><a:v>1</a:v></a:c></a:row><a:row r=\"2\"><b:c r=\"A2\">"
                           "<a:v>2</a:v></b:c></a:row></b:sheetData></a:worksheet>",
         texts},
        {"default redeclared on rows", "<x:worksheet xmlns:x=\"" + main_ns + "\"><x:sheetData>"
                                       "<row xmlns=\"" + main_ns + "\" r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                       "<row xmlns=\"" + main_ns + "\"><c r=\"A2\"><v>2</v></c></row>"
                                       "</x:sheetData></x:worksheet>",
         texts},
        {"empty rows prefixed", sheet("<x:row xmlns:x=\"" + main_ns + "\" r=\"1\"/><x:row xmlns:x=\"" + main_ns
                                      + "\" r=\"2\" />"),
         texts},
    };
    pack(dir, cases);
    judge_together(dir, cases);
}

// A cell that is the master of a shared formula gives way to a result, and
// the cells that shared its formula keep it: openpyxl reads each of them
// as it read it in the original.
TEST(ResultCopy, FormulasSharedWithAReplacedCellKeepTheirFormulas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray column, square;
    for (int r = 2; r <= 6; ++r) {
        const QByteArray n = QByteArray::number(r);
        const QByteArray f = r == 2 ? "<f t=\"shared\" ref=\"B2:B6\" si=\"0\">A2*2+SUM($A$2:A2)</f>"
                                    : "<f t=\"shared\" si=\"0\"/>";
        column += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\">" + f + "<v>"
                  + QByteArray::number(r * 2) + "</v></c></row>";
        QByteArray cells = "<c r=\"A" + n + "\"><v>" + n + "</v></c>";
        for (const char* col : {"C", "D"}) {
            const bool master = r == 2 && col[0] == 'C';
            cells += "<c r=\"" + QByteArray(col) + n + "\">"
                     + (master ? QByteArray("<f t=\"shared\" ref=\"C2:D5\" si=\"3\">$A2+B$1&amp;\"A1\"</f>")
                               : QByteArray("<f t=\"shared\" si=\"3\"/>"))
                     + "<v>0</v></c>";
        }
        if (r <= 5)
            square += "<row r=\"" + n + "\">" + cells + "</row>";
    }
    const std::vector<Case> cases = {
        // As when an import stops at row 3.
        {"column", sheet(column), {{{1, 2}, QStringLiteral("结果")}, {{2, 2}, QStringLiteral("甲")}, {{3, 2}, QStringLiteral("乙")}}},
        {"master only", sheet(column), {{{2, 2}, QStringLiteral("甲")}}},
        {"square", sheet(square), {{{2, 3}, QStringLiteral("甲")}, {{3, 4}, QStringLiteral("乙")}}},
    };
    pack(dir, cases);
    judge_together(dir, cases, {0, 1});
}

// One judge for the reader and the copy: a declaration padded past 4 KB
// naming Latin-1, an internal entity of the document type standing for a
// row, sound UTF-8 of characters of every length given to the parser a few
// bytes at a time.
TEST(ResultCopy, TheCopyTakesWhatTheReaderTakes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Texts texts = {{{2, 2}, QStringLiteral("结果")}, {{3, 1}, QStringLiteral("新")}};
    const QByteArray mixed = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名é𝄞x称</t></is></c></row>"
                             "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\" s=\"0\"><is><t>ab中\xC2\xA0文𠀀</t></is></c></row>";
    const std::vector<Case> cases = {
        {"padded declaration", "<?xml version=\"1.0\"" + QByteArray(5000, ' ') + "encoding=\"ISO-8859-1\"?><worksheet xmlns=\""
                                   + main_ns + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9 1</t>"
                                     "</is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>caf\xE9 2</t></is></c>"
                                     "</row></sheetData></worksheet>",
         texts},
        {"entity", "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY r \"<row r='2'><c r='A2'><v>2</v></c></row>\">]>"
                   "<worksheet xmlns=\"" + main_ns + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>&r;"
                   "</sheetData></worksheet>",
         texts, "工作表无法读取:表一(文档类型中定义了实体)"},
        // Cut at a surrogate without its pair: refused by both, wherever
        // the pieces end.
        {"utf16, half a pair", QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(
                                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"%1\">"
                                                  "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名𝄞</t></is></c>"
                                                  "</row><x>%2</x><c r=\"A2\"/></sheetData></worksheet>")
                                       .arg(QString::fromLatin1(main_ns), QString(QChar(0xD874)))),
         texts, "工作表无法读取:表一"},
        {"multi-byte", sheet(mixed), texts},
        {"multi-byte rows rebuilt", sheet(mixed), {{{1, 2}, QStringLiteral("é𝄞")}, {{2, 3}, QStringLiteral("中")}}},
    };
    pack(dir, cases);
    judge_together(dir, cases);
}


// A row where no row belongs is refused naming that row, not the one it
// stands in: by the reader and by the copy, with one text.
TEST(ResultCopy, ANestedRowIsNamedByItsOwnNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Texts texts = {{{1, 2}, QStringLiteral("结果")}};
    const QByteArray two = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const std::vector<Case> cases = {
        {"numbered in a row", sheet(two + "<row r=\"2\"><c r=\"A2\"><v>2</v></c><row r=\"3\"/></row>"), texts,
         "工作表无法读取:表一(第3行,行不在工作表的行数据下)"},
        {"unnumbered in a row", sheet(two + "<row r=\"2\"><c r=\"A2\"><v>2</v></c><row/></row>"), texts,
         "工作表无法读取:表一(第3行,行不在工作表的行数据下)"},
        {"in a cell", sheet(two + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><row r=\"3\"/></is></c></row>"), texts,
         "工作表无法读取:表一(第3行,单元格内有row)"},
        {"in another element", sheet(two + "<x><row r=\"2\"/></x>"), texts,
         "工作表无法读取:表一(第2行,行不在工作表的行数据下)"},
    };
    pack(dir, cases);
    judge_together(dir, cases, {0, 1});
}

// Two sheets the workbook lists over one part read the same; results for
// one of them would show in both, so the copy is refused saying so, and
// no file is left.
TEST(ResultCopy, TwoSheetsOverOnePartTakeNoResults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
with zipfile.ZipFile(sys.argv[1] + '/two.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    package(z, [('甲', 'worksheets/sheet1.xml'), ('乙', 'worksheets/../worksheets/sheet1.xml')])
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>'
               '</sheetData></worksheet>' % M)
)PY",
                dir.path());
    Workbook book;
    ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("two.xlsx")))) << book.error_text().toStdString();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        Sheet read;
        ASSERT_TRUE(book.read_sheet(index, read)) << book.error_text().toStdString();
        EXPECT_EQ(cells_with(read), QStringLiteral("A1=1"));
        const QString copy = dir.filePath(QStringLiteral("two_%1_结果.xlsx").arg(index));
        EXPECT_FALSE(book.write_copy_with_texts(copy, {{index, {{{1, 2}, QStringLiteral("结果")}}}}));
        EXPECT_EQ(book.error_text(), index == 0 ? QStringLiteral("工作表甲与工作表乙在文件中是同一份数据,结果无法只写入甲")
                                                : QStringLiteral("工作表乙与工作表甲在文件中是同一份数据,结果无法只写入乙"));
        EXPECT_FALSE(QFileInfo::exists(copy));
    }
}

// A shared-strings part past what the reader holds is told as that limit,
// with what to do, not as damage; a book of a large part the import never
// reads is opened, read and copied without the file being read whole, and
// its copy passes Python's check of every part.
TEST(ResultCopy, LimitsAreToldAsLimits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
def book(name, shared, media):
    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        package(z, [('表一', 'worksheets/sheet1.xml')], shared=True)
        z.writestr('xl/sharedStrings.xml', shared)
        z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
                   '</row></sheetData></worksheet>' % M)
        if media:
            with z.open(zipfile.ZipInfo('xl/media/big.bin'), 'w', force_zip64=True) as f:
                block = bytes(range(256)) * 4096
                for _ in range(media):
                    f.write(block)
si = '<si><t>%s</t></si>' % ('名称' * 40)
book('strings.xlsx', '<sst xmlns="%s">%s</sst>' % (M, si * (129 * 1024 * 1024 // len(si.encode()))), 0)
book('large.xlsx', '<sst xmlns="%s"><si><t>名称</t></si></sst>' % M, 300)
)PY",
                dir.path());
    const QString strings = dir.filePath(QStringLiteral("strings.xlsx"));
    Workbook book;
    EXPECT_FALSE(book.open(strings));
    EXPECT_EQ(book.error_text(), QStringLiteral("工作簿的共享字符串超过128MB,本程序无法读取:%1\n"
                                                "可在电子表格程序中把它分成几个较小的工作簿,再逐个导入")
                                     .arg(strings));

    const QString large = dir.filePath(QStringLiteral("large.xlsx"));
    ASSERT_GT(QFileInfo(large).size(), qint64(300) << 20);
    const QString copy = dir.filePath(QStringLiteral("large_结果.xlsx"));
    {
        const testsupport::PeakMemory peak;
        Workbook big;
        ASSERT_TRUE(big.open(large)) << big.error_text().toStdString();
        Sheet read;
        ASSERT_TRUE(big.read_sheet(0, read)) << big.error_text().toStdString();
        EXPECT_EQ(cells_with(read), QStringLiteral("A1=名称"));
        ASSERT_TRUE(big.write_copy_with_texts(copy, {{0, {{{1, 2}, QStringLiteral("结果")}}}})) << big.error_text().toStdString();
        if (!testsupport::under_address_sanitizer) {
            EXPECT_GE(peak.rise_kb(), 0);
            EXPECT_LT(peak.rise_kb(), 64 * 1024);
        }
    }
    EXPECT_EQ(testsupport::run_python(QStringLiteral("import sys, zipfile, openpyxl\n"
                                                     "print(zipfile.ZipFile(sys.argv[1]).testzip())\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                     "print(ws['A1'].value, ws['B1'].value)\n"),
                                      {copy})
                  .toStdString(),
              "None\n名称 结果\n");
}


// What the copy rebuilt is read back before the copy is kept: a result the
// format cannot hold (a noncharacter XML does not allow) leaves no file that
// nobody can open, and the user is told the copy was not written. Control
// characters it holds as its escapes (_x0001_): that copy is kept and reads
// back as written, by openpyxl too.
TEST(ResultCopy, ACopyThatDoesNotReadBackIsNotWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Case> cases = {{"sound", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), {}}};
    pack(dir, cases);
    const QString copy = dir.filePath(QStringLiteral("sound_结果.xlsx"));
    for (const Texts& texts : {Texts{{{1, 2}, QStringLiteral("坏\uFFFF字")}}, Texts{{{3, 1}, QStringLiteral("\uFFFE")}}}) {
        Workbook book;
        ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("sound.xlsx"))));
        EXPECT_FALSE(book.write_copy_with_texts(copy, {{0, texts}}));
        EXPECT_EQ(book.error_text(), QStringLiteral("工作表表一写入后无法照原样读回"));
        EXPECT_FALSE(QFileInfo::exists(copy));
    }
    for (const Texts& texts : {Texts{{{1, 2}, QStringLiteral("坏\x01字")}}, Texts{{{3, 1}, QStringLiteral("\x02_x0041_")}}}) {
        Workbook book;
        ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("sound.xlsx"))));
        ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, texts}})) << book.error_text().toStdString();
        const auto& [at, text] = *texts.begin();
        EXPECT_EQ(testsupport::run_python(QStringLiteral("import sys, openpyxl\n"
                                                         "from openpyxl.utils.escape import unescape\n"
                                                         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                         "print(repr(unescape(ws.cell(row=int(sys.argv[2]), "
                                                         "column=int(sys.argv[3])).value)))\n"),
                                          {copy, QString::number(at.first), QString::number(at.second)})
                      .trimmed()
                      .toStdString(),
                  at.first == 1 ? "'坏\\x01字'" : "'\\x02_x0041_'");
        Workbook back;
        ASSERT_TRUE(back.open(copy));
        rv::sheet::Sheet sheet;
        ASSERT_TRUE(back.read_sheet(0, sheet));
        EXPECT_EQ(sheet.cell(at.first, at.second).toStdString(), text.toStdString());
        QFile::remove(copy);
    }
}

} // namespace result_copy

namespace result_copy {

// A cell of 100 MB of text the import never reads is copied under the
// reader process's limits with the read-back beside the copy: neither
// walk holds such a text once more.
TEST(ResultCopy, ALongCellIsCopiedWithinTheReadersLimits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
one_sheet(sys.argv[1] + '/long.xlsx', [b'<row r="1">' + inline('A1', b'a') + b'</row><row r="2">' + inline('A2', b'M001')
                                       + inline('C2', long_text(100)) + b'</row>'])
)PY", dir.path()),
              QString());
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("long.xlsx")))) << book.error_text().toStdString();
    const QString copy = dir.filePath(QStringLiteral("long_结果.xlsx"));
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, {{{2, 5}, QStringLiteral("已导入")}}}})) << book.error_text().toStdString();
    Sheet back;
    ASSERT_TRUE(book.open(copy) && book.read_sheet(0, back, {1, 2, {1, 5}})) << book.error_text().toStdString();
    EXPECT_EQ(cells_with(back), QStringLiteral("A1=a A2=M001 E2=已导入"));
}

} // namespace result_copy

namespace result_copy {

// A formula over a range of cells belongs to the range as a whole: a
// result aimed at any cell of an array formula or a data table is refused
// for that cell, named in a text the import shows, and the copy's other
// results are written. Through the reader process, as the import asks for
// the copy; the copy's sheet keeps each range's formula on its first cell
// and no result inside a range (its XML), and openpyxl reads it so.
TEST(ResultCopy, AResultIsRefusedInsideAFormulaOverARange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
rows = ['<row r="1"><c r="A1"><v>1</v></c></row>']
for r in (2, 3, 4, 5):
    cells = '<c r="A%d"><v>%d</v></c>' % (r, r)
    if r == 2:
        cells += '<c r="B2"><f t="array" ref="B2:B4">A2:A4*2</f><v>4</v></c>'
    elif r <= 4:
        cells += '<c r="B%d"><v>%d</v></c>' % (r, r * 2)
    if r == 3:
        cells += '<c r="C3"><f t="dataTable" ref="C3:C5" dt2D="0" dtr="0" r1="A1"/><v>7</v></c>'
    elif r > 3:
        cells += '<c r="C%d"><v>%d</v></c>' % (r, r + 4)
    rows.append('<row r="%d">%s</row>' % (r, cells))
with zipfile.ZipFile(sys.argv[1] + '/ranges.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    package(z, [('表一', 'worksheets/sheet1.xml')])
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (M, ''.join(rows)))
)PY",
                dir.path());
    const QString file = dir.filePath(QStringLiteral("ranges.xlsx"));
    const QString copy = dir.filePath(QStringLiteral("ranges_结果.xlsx"));
    // Every cell of both ranges, the first and the others, a row the sheet
    // lacks inside neither, and cells beside them.
    const Texts texts = {{{2, 2}, QStringLiteral("甲")}, {{3, 2}, QStringLiteral("乙")}, {{4, 2}, QStringLiteral("丙")},
                         {{3, 3}, QStringLiteral("丁")}, {{5, 3}, QStringLiteral("戊")}, {{2, 4}, QStringLiteral("已")},
                         {{6, 2}, QStringLiteral("外")}, {{1, 2}, QStringLiteral("上")}};
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, texts}})) << book.error_text().toStdString();
    const QString range = QStringLiteral("工作表表一的单元格%1在%2的范围内,电子表格不能只改其中一格,结果没有写入");
    EXPECT_EQ(book.copy_notes().join(u'\n').toStdString(),
              QStringList({range.arg(QStringLiteral("B2"), QStringLiteral("数组公式B2:B4")),
                           range.arg(QStringLiteral("B3"), QStringLiteral("数组公式B2:B4")),
                           range.arg(QStringLiteral("C3"), QStringLiteral("模拟运算表C3:C5")),
                           range.arg(QStringLiteral("B4"), QStringLiteral("数组公式B2:B4")),
                           range.arg(QStringLiteral("C5"), QStringLiteral("模拟运算表C3:C5"))})
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(testsupport::run_python(QStringLiteral(R"PY(
import sys, re, zipfile, openpyxl
xml = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
print(re.findall(r'<c r="B2"><f t="array" ref="B2:B4">A2:A4\*2</f>', xml) != [],
      re.findall(r'<c r="C3"><f t="dataTable" ref="C3:C5"', xml) != [],
      re.findall(r'<c r="(B[2-4]|C[3-5])"[^>]*t="inlineStr"', xml))
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws['B2'].value, ws.formula_attributes.get('B2'), ws['B3'].value, ws['B4'].value, ws['C4'].value, ws['C5'].value)
print(ws['B1'].value, ws['D2'].value, ws['B6'].value)
)PY"),
                                      {copy})
                  .toStdString(),
              "True True []\n=A2:A4*2 {'t': 'array', 'ref': 'B2:B4'} 6 8 8 9\n上 已 外\n");
}

// The same in rows without a number: an array formula or a data table in
// a row whose number is known only at its end, or once a later cell names
// it, claims its range from there, and a result aimed inside it is refused
// whether its row is numbered, named by a cell or by none.
TEST(ResultCopy, AResultIsRefusedInsideARangeInRowsWithoutANumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
rows = ['<row r="1"><c r="A1"><v>1</v></c></row>',
        '<row><c><v>2</v></c><c><f t="array" ref="B2:B4">A2:A4*2</f><v>4</v></c></row>',
        '<row><c><v>3</v></c><c><v>6</v></c><c><f t="dataTable" ref="C3:C5" dt2D="0" dtr="0" r1="A1"/><v>7</v></c></row>',
        '<row><c r="A4"><v>4</v></c><c><v>8</v></c><c><v>8</v></c></row>',
        '<row><c><v>5</v></c><c r="C5"><v>9</v></c></row>']
with zipfile.ZipFile(sys.argv[1] + '/unnumbered.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    package(z, [('表一', 'worksheets/sheet1.xml')])
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (M, ''.join(rows)))
)PY",
                dir.path());
    const QString file = dir.filePath(QStringLiteral("unnumbered.xlsx"));
    const QString copy = dir.filePath(QStringLiteral("unnumbered_结果.xlsx"));
    const Texts texts = {{{2, 2}, QStringLiteral("甲")}, {{3, 2}, QStringLiteral("乙")}, {{4, 2}, QStringLiteral("丙")},
                         {{3, 3}, QStringLiteral("丁")}, {{5, 3}, QStringLiteral("戊")}, {{2, 4}, QStringLiteral("已")},
                         {{5, 4}, QStringLiteral("外")}, {{6, 2}, QStringLiteral("新")}};
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, texts}})) << book.error_text().toStdString();
    const QString range = QStringLiteral("工作表表一的单元格%1在%2的范围内,电子表格不能只改其中一格,结果没有写入");
    EXPECT_EQ(book.copy_notes().join(u'\n').toStdString(),
              QStringList({range.arg(QStringLiteral("B2"), QStringLiteral("数组公式B2:B4")),
                           range.arg(QStringLiteral("B3"), QStringLiteral("数组公式B2:B4")),
                           range.arg(QStringLiteral("C3"), QStringLiteral("模拟运算表C3:C5")),
                           range.arg(QStringLiteral("B4"), QStringLiteral("数组公式B2:B4")),
                           range.arg(QStringLiteral("C5"), QStringLiteral("模拟运算表C3:C5"))})
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(testsupport::run_python(QStringLiteral(R"PY(
import sys, re, zipfile, openpyxl
xml = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
print(re.findall(r'<f t="array" ref="B2:B4">A2:A4\*2</f>', xml) != [], re.findall(r'<f t="dataTable" ref="C3:C5"', xml) != [],
      re.findall(r'<c r="(B[2-4]|C[3-5])"[^>]*t="inlineStr"', xml))
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws['B2'].value, ws['B3'].value, ws['B4'].value, ws['C4'].value, ws['C5'].value)
print(ws['A5'].value, ws['D2'].value, ws['D5'].value, ws['B6'].value)
)PY"),
                                      {copy})
                  .toStdString(),
              "True True []\n=A2:A4*2 6 8 8 9\n5 已 外 新\n");
}

// A formula shared down a column moves every end of its references, as a
// spreadsheet moves them: ranges of three ends, each end naming its sheet
// (plain or quoted), a 3-D and a whole-column range among them. The cell
// holding the formula gives way to a result, so the cells that shared it
// write it out moved; openpyxl reads them so.
TEST(ResultCopy, EveryEndOfAReferenceMoves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Formula {
        const char* shared; // in B2
        const char* b3;     // as it reads in B3
    };
    const std::vector<Formula> formulas = {
        {"SUM(A2:A3:B4)", "SUM(A3:A4:B5)"},
        {"SUM(表二!A2:表二!A3)", "SUM(表二!A3:表二!A4)"},
        {"SUM('表 二'!A2:'表 二'!$A3,'表 二'!A2)", "SUM('表 二'!A3:'表 二'!$A4,'表 二'!A3)"},
        {"SUM(表一:表二!A2,A:B:C2,$A2:A$2:A2)", "SUM(表一:表二!A3,A:B:C3,$A3:A$2:A3)"},
        {"LOG10(A2)+A2:A3 B2:B3", "LOG10(A3)+A3:A4 B3:B4"},
    };
    QByteArray rows;
    for (int r = 2; r <= 3; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\">";
        for (size_t i = 0; i < formulas.size(); ++i) {
            const QByteArray at = cell_name(r, int(i) + 2).toUtf8();
            const QByteArray f = r == 2 ? "<f t=\"shared\" ref=\"" + at + ":" + cell_name(3, int(i) + 2).toUtf8() + "\" si=\""
                                              + QByteArray::number(i) + "\">" + QString::fromUtf8(formulas[i].shared).toHtmlEscaped().toUtf8()
                                              + "</f>"
                                        : "<f t=\"shared\" si=\"" + QByteArray::number(i) + "\"/>";
            rows += "<c r=\"" + at + "\">" + f + "<v>0</v></c>";
        }
        rows += "</row>";
    }
    const std::vector<Case> cases = {{"ends", sheet(rows), {}}};
    pack(dir, cases);
    Texts texts;
    for (size_t i = 0; i < formulas.size(); ++i)
        texts[{2, int(i) + 2}] = QStringLiteral("结果");
    const QString copy = dir.filePath(QStringLiteral("ends_结果.xlsx"));
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("ends.xlsx")))) << book.error_text().toStdString();
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, texts}})) << book.error_text().toStdString();
    QString expected;
    for (const Formula& f : formulas)
        expected += QStringLiteral("=") + QString::fromUtf8(f.b3) + u'\n';
    EXPECT_EQ(testsupport::run_python(QStringLiteral("import sys, openpyxl\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                     "for row in ws.iter_rows(min_row=3, max_row=3, min_col=2):\n"
                                                     "    for c in row: print(c.value)\n"),
                                      {copy})
                  .toStdString(),
              expected.toStdString());
}

} // namespace result_copy

namespace result_copy {

// Only the main namespace's elements are the sheet's: a value, a text, a
// cell or a sheetData of another namespace (before the real one, or in an
// extension list) adds nothing and refuses nothing, for the reader and for
// the copy alike, as openpyxl reads the book. A part packed by a method
// this program does not unpack, which the import never reads, does not
// stop the copy: it goes over as it is.
TEST(ResultCopy, OnlyTheSheetsOwnElementsAreTheSheets)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
O = 'xmlns:o="urn:other"'
rows = ('<o:sheetData %s><o:row r="1"><o:c r="A1"><o:v>9</o:v></o:c></o:row></o:sheetData>'
        '<sheetData><row r="1"><c r="A1"><v>1</v><o:v %s>2</o:v></c>'
        '<c r="B1" t="inlineStr"><is><t>甲</t><o:t %s>乙</o:t></is></c>'
        '<o:c %s r="C1"><v>3</v></o:c><c r="D1" t="str"><f>A1</f><o:f %s>B1</o:f><v>1</v></c></row>'
        '<row r="2"><c r="A2"><v>4</v></c></row></sheetData>'
        '<extLst><ext uri="{x}"><o:sheetData %s/></ext></extLst>') % ((O,) * 6)
with zipfile.ZipFile(sys.argv[1] + '/foreign.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    package(z, [('表一', 'worksheets/sheet1.xml')])
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s">%s</worksheet>' % (M, rows))
    z.writestr('xl/media/other.bin', b'packed another way ' * 100, compress_type=zipfile.ZIP_BZIP2)
)PY",
                dir.path());
    const QString file = dir.filePath(QStringLiteral("foreign.xlsx"));
    const QString copy = dir.filePath(QStringLiteral("foreign_结果.xlsx"));
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
    Sheet read;
    ASSERT_TRUE(book.read_sheet(0, read)) << book.error_text().toStdString();
    EXPECT_EQ(cells_with(read).toStdString(), "A1=1 B1=甲 D1=1 A2=4");
    const Texts texts = {{{1, 5}, QStringLiteral("结果一")}, {{2, 5}, QStringLiteral("结果二")}};
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, texts}})) << book.error_text().toStdString();
    Sheet back;
    ASSERT_TRUE(book.open(copy) && book.read_sheet(0, back)) << book.error_text().toStdString();
    EXPECT_EQ(cells_with(back).toStdString(), "A1=1 B1=甲 D1=1 E1=结果一 A2=4 E2=结果二");
    // openpyxl takes some foreign elements by their local names: the copy
    // passes them on as they were, so it reads the copy as the original
    // with the results in.
    EXPECT_EQ(testsupport::run_python(QStringLiteral(R"PY(
import sys, zipfile, openpyxl
cells = []
for path in sys.argv[1:]:
    z = zipfile.ZipFile(path)
    print(z.testzip(), z.getinfo('xl/media/other.bin').compress_type)
    ws = openpyxl.load_workbook(path).active
    cells.append({c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None})
cells[0].update({'E1': '结果一', 'E2': '结果二'})
print('same' if cells[0] == cells[1] else cells)
)PY"),
                                      {file, copy})
                  .toStdString(),
              "None 12\nNone 12\nsame\n");
}

} // namespace result_copy

namespace result_copy {

// The copy costs what the reader costs: a sheet whose blanks between two
// rows run to 200 MiB (a book of a few hundred KB) is read by the reader
// process and copied by it under the same limits, the read-back beside the
// copy included, and openpyxl reads the copy. A token past what the reader
// can hold is refused as that limit, by the reader and by the copy alike.
TEST(ResultCopy, ALongTokenCostsTheCopyWhatItCostsTheReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
def long_book(name, open_, fill, close, mb):
    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        package(z, [('表一', 'worksheets/sheet1.xml')])
        with z.open('xl/worksheets/sheet1.xml', 'w') as f:
            f.write(('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>' % M).encode() + open_)
            block = fill * (1 << 20)
            for _ in range(mb):
                f.write(block)
            f.write(close + b'<row r="2"><c r="A2"><v>2</v></c></row></sheetData></worksheet>')
long_book('blanks.xlsx', b'', b' ', b'', 200)
long_book('comment.xlsx', b'<!--', b'x', b'-->', 260)
)PY",
                dir.path());
    const QString blanks = dir.filePath(QStringLiteral("blanks.xlsx"));
    const QString copy = dir.filePath(QStringLiteral("blanks_结果.xlsx"));
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(blanks)) << book.error_text().toStdString();
    Sheet read;
    ASSERT_TRUE(book.read_sheet(0, read)) << book.error_text().toStdString();
    EXPECT_EQ(cells_with(read).toStdString(), "A1=1 A2=2");
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, {{{1, 2}, QStringLiteral("已导入")}, {{2, 2}, QStringLiteral("已导入")}}}}))
        << book.error_text().toStdString();
    EXPECT_EQ(testsupport::run_python(QStringLiteral("import sys, openpyxl\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                     "print(ws['A1'].value, ws['B1'].value, ws['A2'].value, ws['B2'].value)\n"),
                                      {copy})
                  .toStdString(),
              "1 已导入 2 已导入\n");

    const QString comment = dir.filePath(QStringLiteral("comment.xlsx"));
    const std::string limit = "工作表表一中有一段内容超过248MB,本程序无法读取:可在电子表格程序中删去或缩短它,再导入";
    ASSERT_TRUE(book.open(comment)) << book.error_text().toStdString();
    EXPECT_FALSE(book.read_sheet(0, read));
    EXPECT_EQ(book.error_text().toStdString(), limit);
    EXPECT_FALSE(book.write_copy_with_texts(dir.filePath(QStringLiteral("comment_结果.xlsx")),
                                            {{0, {{{1, 2}, QStringLiteral("已导入")}}}}));
    EXPECT_EQ(book.error_text().toStdString(), limit);
}

} // namespace result_copy

namespace result_copy {

// A long token of every kind costs the copy what it costs the reader and a
// small constant, never its bytes once more: blanks between rows, a
// comment, an attribute's value, a processing instruction, each of 100 MiB
// between two rows that take results, and a comment as long among the
// cells of such a row, which the copy holds to the row's end, and the start
// tag of such a row, whose spans the copy drops. Under an
// address limit that holds the reader with 150 MB to spare, the reader
// process reads each sheet and writes its copy, which reads back with the
// results in (openpyxl reads such a copy in the test above).
TEST(ResultCopy, ATokenOfEveryKindIsCopiedWithinTheReadersAddressLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_books(R"PY(
def long_book(name, open_, fill, close, inside):
    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        package(z, [('表一', 'worksheets/sheet1.xml')])
        with z.open('xl/worksheets/sheet1.xml', 'w') as f:
            f.write(('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>' % M).encode()
                    + (b'<row r="2"><c r="A2"><v>2</v></c>' if inside == 'cells' else b''))
            f.write(open_)
            block = fill * (1 << 20)
            for _ in range(100):
                f.write(block)
            f.write(close + (b'<c r="C2"><v>3</v></c></row>' if inside else b'<row r="2"><c r="A2"><v>2</v></c></row>')
                    + b'</sheetData></worksheet>')
long_book('blanks.xlsx', b'', b' ', b'', None)
long_book('comment.xlsx', b'<!--', b'x', b'-->', None)
long_book('attribute.xlsx', b'<o:x xmlns:o="urn:other" v="', b'a', b'"/>', None)
long_book('instruction.xlsx', b'<?pi ', b'y', b'?>', None)
long_book('in_row.xlsx', b'<!--', b'x', b'-->', 'cells')
long_book('row_tag.xlsx', b'<row r="2" spans="1:3" xmlns:o="urn:other" o:v="', b'a', b'"><c r="A2"><v>2</v></c>', 'tag')
)PY",
                dir.path());
    const qint64 usual = rv::sheet::ChildWorkbook::address_limit();
    // The reader needs about 310 MB of address space for such a token and
    // the copy about 410 MB; the copy that kept the token's bytes besides
    // needed about 520 MB.
    rv::sheet::ChildWorkbook::address_limit() = qint64(466) << 20;
    struct Restore {
        qint64 limit;
        ~Restore() { rv::sheet::ChildWorkbook::address_limit() = limit; }
    } restore{usual};
    for (const char* name : {"blanks", "comment", "attribute", "instruction", "in_row", "row_tag"}) {
        SCOPED_TRACE(name);
        const bool third_cell = qstrcmp(name, "in_row") == 0 || qstrcmp(name, "row_tag") == 0;
        const QString file = dir.filePath(QString::fromUtf8(name) + QStringLiteral(".xlsx"));
        const QString copy = dir.filePath(QString::fromUtf8(name) + QStringLiteral("_结果.xlsx"));
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
        Sheet read;
        ASSERT_TRUE(book.read_sheet(0, read)) << book.error_text().toStdString();
        EXPECT_EQ(cells_with(read).toStdString(), third_cell ? "A1=1 A2=2 C2=3" : "A1=1 A2=2");
        ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, {{{1, 2}, QStringLiteral("已导入")}, {{2, 2}, QStringLiteral("已导入")}}}}))
            << book.error_text().toStdString();
        Sheet back;
        ASSERT_TRUE(book.open(copy) && book.read_sheet(0, back)) << book.error_text().toStdString();
        EXPECT_EQ(cells_with(back).toStdString(),
                  third_cell ? "A1=1 B1=已导入 A2=2 B2=已导入 C2=3" : "A1=1 B1=已导入 A2=2 B2=已导入");
        if (qstrcmp(name, "row_tag") == 0) {
            EXPECT_EQ(testsupport::run_python(QStringLiteral("import sys, zipfile\n"
                                                             "xml = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml')\n"
                                                             "print(xml.count(b'spans='), xml.count(b'o:v=\"aaaa'))\n"),
                                              {copy})
                          .toStdString(),
                      "0 1\n");
        }
        QFile::remove(file);
        QFile::remove(copy);
    }
}

} // namespace result_copy
