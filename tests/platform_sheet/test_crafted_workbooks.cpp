// Workbooks made to break the reader: climbing relation targets, zip64
// offsets at the end of their range, cells past the sheet's limits, a zip
// bomb, sector chains that loop. Each is read in a process of its own (the
// probe), which must end normally, refuse the file with a text and stay far
// below the memory the file claims. Then small files that cost the reader
// far more than their size, which it must read or refuse in little memory
// and time; and date cells whose formats show seconds.

#include "support/bounded_child.h"
#include "support/crafted_workbooks.h"
#include "support/peak_memory.h"

#include "platform/sheet/child_workbook.h"
#include "platform/sheet/workbook.h"
#include "platform/sheet/zip_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <string>

namespace {

struct Probe {
    bool ended = false; // the process ended by itself, with exit code 0
    QString output;
    bool opened = false;
    int sheets_read = 0, sheets_refused = 0;
    long peak_kb = -1;
};

Probe probe(const QString& file)
{
    Probe p;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In the sanitizer build the address space cannot be capped: the
    // sanitizer's own limit stands in.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"))
                   + QStringLiteral(":hard_rss_limit_mb=2048"));
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rv_sheet_probe"), {file});
    if (const testsupport::Waited w = testsupport::wait_bounded(run, QStringLiteral("rv_sheet_probe ") + file); !w.ended) {
        p.output = w.failure;
        return p;
    }
    p.ended = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    p.output = QString::fromUtf8(run.readAllStandardOutput()) + QString::fromUtf8(run.readAllStandardError());
    for (const QString& line : p.output.split(u'\n')) {
        const QStringList w = line.split(u' ');
        if (w.value(0) == QLatin1String("open"))
            p.opened = w.value(1) == QLatin1String("1");
        else if (w.value(0) == QLatin1String("sheet"))
            ++(w.value(2) == QLatin1String("1") ? p.sheets_read : p.sheets_refused);
        else if (w.value(0) == QLatin1String("peak_kb"))
            p.peak_kb = w.value(1).toLong();
    }
    return p;
}

class CraftedWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        const QString error = crafted::write_all(dir->path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* CraftedWorkbooks::dir = nullptr;

constexpr long memory_limit_kb = 500 * 1024;

TEST_F(CraftedWorkbooks, EachIsRefusedInLittleMemory)
{
    for (const QString& name : crafted::damaged_files()) {
        SCOPED_TRACE(name.toStdString());
        const Probe p = probe(dir->filePath(name));
        if (!p.ended) {
            ADD_FAILURE() << "the reader did not end well: " << p.output.toStdString();
            continue;
        }
        // refused when opened, or when its only sheet is read
        EXPECT_TRUE(!p.opened || (p.sheets_refused == 1 && p.sheets_read == 0)) << p.output.toStdString();
        EXPECT_GT(p.peak_kb, 0) << p.output.toStdString();
        EXPECT_LT(p.peak_kb, memory_limit_kb);
    }
}

TEST_F(CraftedWorkbooks, SoundOnesBesideThemAreRead)
{
    for (const char* name : {"good.xlsx", "good.xls"}) {
        SCOPED_TRACE(name);
        const Probe p = probe(dir->filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(p.ended) << p.output.toStdString();
        EXPECT_TRUE(p.opened);
        EXPECT_EQ(p.sheets_read, 1);
        EXPECT_TRUE(p.output.contains(QStringLiteral("sheet 0 1 1 1"))) << p.output.toStdString();
        EXPECT_LT(p.peak_kb, memory_limit_kb);
    }
}

// Small files that cost the reader far more than their size: millions of
// nested start tags, of empty shared strings, of boolean cells and of number
// formats; thousands of sheets that name one part. Each part packs at no
// more than 90 to 1, so the zip reader inflates it and the workbook reader
// is what meets it.
const char* bounded_script = R"PY(
import sys, zipfile, random
folder = sys.argv[1]
rnd = random.Random(44)
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/></Types>')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
def rels(*items):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % i for i in items) + '</Relationships>')
def sheet(rows):
    return '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (NS, rows)
ONE = '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
# Each part packs at no more than 90 to 1, inside what the zip reader
# inflates, so the reader itself is what each file tests.
def book(name, sheet_xml=sheet(ONE), shared=None, styles=None, sheets=1):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels(('rId1', REL, 'officeDocument', 'xl/workbook.xml')))
        z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (NS, REL,
                   ''.join('<sheet name="s%d" sheetId="%d" r:id="rId1"/>' % (i + 1, i + 1) for i in range(sheets))))
        items = [('rId1', REL, 'worksheet', 'worksheets/sheet1.xml')]
        if shared is not None:
            items.append(('rId2', REL, 'sharedStrings', 'sharedStrings.xml'))
            z.writestr('xl/sharedStrings.xml', shared)
        if styles is not None:
            items.append(('rId3', REL, 'styles', 'styles.xml'))
            z.writestr('xl/styles.xml', styles)
        z.writestr('xl/_rels/workbook.xml.rels', rels(*items))
        z.writestr('xl/worksheets/sheet1.xml', sheet_xml)
        for i in z.infolist():
            if i.file_size > 4 << 20 and i.compress_size * 90 < i.file_size:
                raise SystemExit('%s %s packs too well: %d to %d' % (name, i.filename, i.file_size, i.compress_size))
def mixed(common, rare, n):
    return ''.join(rnd.choices((common, rare), (7, 1), k=n))
SI = '<sst xmlns="%s" count="1"><si><t>a</t></si></sst>' % NS

# start tags nested millions deep, in each part the reader reads
deep = mixed('<a>', '<b>', 3000000)
book('deep_sheet.xlsx', sheet_xml='<worksheet xmlns="%s"><sheetData>' % NS + deep, shared=SI)
book('deep_shared.xlsx', shared='<sst xmlns="%s"><si>' % NS + deep)
book('deep_styles.xlsx', shared=SI, styles='<styleSheet xmlns="%s">' % NS + deep)
book('deep_cell.xlsx', sheet_xml='<worksheet xmlns="%s"><sheetData><row><c>' % NS + deep, shared=SI)

# millions of empty shared strings: declared as one, and declared as all of them
empties = mixed('<si/>', '<si></si>', 5000000)
book('empty_strings.xlsx', shared='<sst xmlns="%s" count="1">%s</sst>' % (NS, '<si><t>a</t></si>' + empties))
book('empty_strings_declared.xlsx', shared='<sst xmlns="%s" count="5000001" uniqueCount="5000001">%s</sst>'
     % (NS, '<si><t>a</t></si>' + empties))

# rows of 16,384 boolean cells
row = lambda r: '<row r="%d">%s</row>' % (r, mixed('<c t="b"/>', '<c t="b"><v>1</v></c>', 16384))
book('booleans.xlsx', sheet_xml=sheet(''.join(row(r) for r in range(1, 301)) + '<row r="301"><c r="A301" t="s"><v>0</v></c></row>'), shared=SI)

# half a million custom number formats and cell formats
formats = ''.join('<numFmt numFmtId="%d" formatCode="%s"/>' % (200 + i, c) for i, c in
                  enumerate(rnd.choices(('0.00', '#,##0'), (7, 1), k=500000)))
xfs = mixed('<xf numFmtId="0"/>', '<xf numFmtId="2"/>', 500000)
book('formats.xlsx', shared=SI, styles='<styleSheet xmlns="%s"><numFmts count="500000">%s</numFmts><cellXfs count="500000">%s</cellXfs></styleSheet>'
     % (NS, formats, xfs))

# three thousand sheets that all name one part
rows = ''.join('<row r="%d">%s</row>' % (r, mixed('<c t="b"/>', '<c t="b"><v>1</v></c>', 10000)) for r in range(1, 21))
book('one_part.xlsx', sheet_xml=sheet(rows), sheets=3000)

# and three thousand sheets that name entries of their own, which all lead
# to the bytes of one part
import struct
def shared_bytes(name, sheets):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels(('rId1', REL, 'officeDocument', 'xl/workbook.xml')))
        z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>' % (NS, REL,
                   ''.join('<sheet name="s%d" sheetId="%d" r:id="rId%d"/>' % (i, i, i) for i in range(1, sheets + 1))))
        z.writestr('xl/_rels/workbook.xml.rels',
                   rels(*[('rId%d' % i, REL, 'worksheet', 'worksheets/sheet%d.xml' % i) for i in range(1, sheets + 1)]))
        z.writestr('xl/worksheets/sheet1.xml', sheet(rows))
    d = open(folder + '/' + name, 'rb').read()
    count, size, at = struct.unpack_from('<HII', d, len(d) - 12)
    directory = d[at:at + size]
    first = directory.index(b'xl/worksheets/sheet1.xml') - 46 # the record's fixed fields come first
    record = directory[first:first + 46 + len('xl/worksheets/sheet1.xml')]
    extra = b''.join(record[:28] + struct.pack('<H', len(n)) + record[30:46] + n
                     for n in (b'xl/worksheets/sheet%d.xml' % i for i in range(2, sheets + 1)))
    directory += extra
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count + sheets - 1, count + sheets - 1, len(directory), at, 0)
    open(folder + '/' + name, 'wb').write(d[:at] + directory + end)
shared_bytes('one_place.xlsx', 3000)

# a sound sheet of a million rows whose part inflates past 128 MB from a
# file of about 10 MB, as a spreadsheet program writes the most rows it
# has; and small books whose sheet part's directory entry lies about it
def big_rows():
    for r in range(1, 1048577):
        yield ('<row r="%d" spans="1:3"><c r="A%d" t="inlineStr"><is><t>Z%07d</t></is></c><c t="inlineStr"><is><t>N</t></is></c>'
               '<c s="0"><v>1</v></c></row>' % (r, r, r))
book('million_rows.xlsx', sheet_xml=sheet(''.join(big_rows())))
def lying(name, field, change):
    book(name, sheet_xml=sheet(''.join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1, 2001))))
    d = bytearray(open(folder + '/' + name, 'rb').read())
    count, size, at = struct.unpack_from('<HII', d, len(d) - 12)
    record = d.index(b'xl/worksheets/sheet1.xml', at) - 46
    offset = {'crc': 16, 'packed': 20, 'size': 24}[field]
    struct.pack_into('<I', d, record + offset, change(struct.unpack_from('<I', d, record + offset)[0]))
    open(folder + '/' + name, 'wb').write(bytes(d))
lying('sound_small.xlsx', 'crc', lambda v: v)
lying('wrong_crc.xlsx', 'crc', lambda v: v ^ 1)
lying('size_too_big.xlsx', 'size', lambda v: v + 1)
lying('size_too_small.xlsx', 'size', lambda v: v - 1)
lying('packed_cut.xlsx', 'packed', lambda v: v // 2)
# and one whose deflate stream ends before its packed bytes do: bytes put
# after the stream, its packed size grown by them in both headers (the sheet
# part is the last entry, so only the directory moves)
def padded(name, pad):
    book(name, sheet_xml=sheet(''.join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in range(1, 2001))))
    d = bytearray(open(folder + '/' + name, 'rb').read())
    count, size, at = struct.unpack_from('<HII', d, len(d) - 12)
    record = d.index(b'xl/worksheets/sheet1.xml', at) - 46
    local = struct.unpack_from('<I', d, record + 42)[0]
    packed = struct.unpack_from('<I', d, record + 20)[0]
    data = local + 30 + struct.unpack_from('<H', d, local + 26)[0] + struct.unpack_from('<H', d, local + 28)[0]
    struct.pack_into('<I', d, local + 18, packed + len(pad))
    struct.pack_into('<I', d, record + 20, packed + len(pad))
    d = d[:data + packed] + pad + d[data + packed:]
    struct.pack_into('<I', d, len(d) - 6, at + len(pad))
    open(folder + '/' + name, 'wb').write(bytes(d))
padded('padded.xlsx', b'\0' * 100000)

# date and time cells in formats with and without seconds, as a spreadsheet program writes them
import datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 's'
stamp = datetime.datetime(2024, 3, 5, 8, 5, 7)
for r, (value, code) in enumerate([
        (stamp, 'yyyy-mm-dd hh:mm:ss'),
        (stamp, 'yyyy-mm-dd hh:mm'),
        (stamp, 'yyyy/m/d h:mm:ss'),
        (stamp.time(), 'hh:mm:ss'),
        (stamp.time(), 'h:mm'),
        (stamp.time(), 'h:mm:ss'),
        (stamp.date(), 'yyyy-mm-dd'),
        (stamp, None)], start=1):
    ws.cell(r, 1, value)
    if code:
        ws.cell(r, 1).number_format = code
wb.save(folder + '/seconds.xlsx')
)PY";

// The workbooks a script writes, once for all of a suite's tests.
template <const char* const& script> class WrittenWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        const QString error = crafted::run_script(script, dir->path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static inline QTemporaryDir* dir = nullptr;
};

class BoundedWorkbooks : public WrittenWorkbooks<bounded_script> {};

// Each of these took from 150 to 540 MB before, most of it for what no
// cell could show.
constexpr long bounded_limit_kb = 110 * 1024;

TEST_F(BoundedWorkbooks, NestingTooDeepIsRefusedInEveryPart)
{
    for (const char* name : {"deep_sheet.xlsx", "deep_cell.xlsx", "deep_shared.xlsx", "deep_styles.xlsx"}) {
        SCOPED_TRACE(name);
        const Probe p = probe(dir->filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(p.ended) << p.output.toStdString();
        EXPECT_TRUE(!p.opened || (p.sheets_refused == 1 && p.sheets_read == 0)) << p.output.toStdString();
        EXPECT_GT(p.peak_kb, 0) << p.output.toStdString();
        EXPECT_LT(p.peak_kb, bounded_limit_kb);
    }
}

TEST_F(BoundedWorkbooks, ManyEmptyStringsAndFormatsCostLittle)
{
    for (const char* name : {"empty_strings.xlsx", "empty_strings_declared.xlsx", "formats.xlsx"}) {
        SCOPED_TRACE(name);
        const Probe p = probe(dir->filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(p.ended) << p.output.toStdString();
        EXPECT_TRUE(p.output.contains(QStringLiteral("sheet 0 1 1 1"))) << p.output.toStdString();
        EXPECT_GT(p.peak_kb, 0) << p.output.toStdString();
        EXPECT_LT(p.peak_kb, bounded_limit_kb);
    }
    // What the sheet uses is still there: its one shared string.
    rv::sheet::Workbook book;
    ASSERT_TRUE(book.open(dir->filePath(QStringLiteral("empty_strings_declared.xlsx"))));
    rv::sheet::Sheet sheet;
    ASSERT_TRUE(book.read_sheet(0, sheet));
    EXPECT_EQ(sheet.cell(1, 1), QStringLiteral("a"));
}

TEST_F(BoundedWorkbooks, MillionsOfBooleanCellsShareTheirTexts)
{
    const Probe p = probe(dir->filePath(QStringLiteral("booleans.xlsx")));
    ASSERT_TRUE(p.ended) << p.output.toStdString();
    EXPECT_TRUE(p.output.contains(QStringLiteral("sheet 0 1 301 16384"))) << p.output.toStdString();
    // The part alone is 55 MB; its cells took 210 MB more before.
    EXPECT_LT(p.peak_kb, 160 * 1024);
}

TEST_F(BoundedWorkbooks, APartNamedByManySheetsIsReadOnce)
{
    // Before, every sheet inflated and parsed the part anew: 3,000 sheets
    // outlasted the probe's two minutes.
    // Entries of other names that lead to the same bytes are the same part.
    for (const char* name : {"one_part.xlsx", "one_place.xlsx"}) {
        SCOPED_TRACE(name);
        const Probe p = probe(dir->filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(p.ended) << p.output.right(300).toStdString();
        EXPECT_EQ(p.sheets_read, 3000);
        EXPECT_TRUE(p.output.contains(QStringLiteral("sheet 2999 1 20 10000"))) << p.output.right(300).toStdString();
    }
}

TEST_F(BoundedWorkbooks, ASheetPartPastAHundredMegabytesIsReadAsItInflates)
{
    // Refused before as unreadable, the part being over the zip reader's
    // 128 MB; read whole into memory it would cost the part's size again.
    const QString book = dir->filePath(QStringLiteral("million_rows.xlsx"));
    ASSERT_LT(QFileInfo(book).size(), 10 << 20);
    const Probe p = probe(book);
    ASSERT_TRUE(p.ended) << p.output.toStdString();
    EXPECT_TRUE(p.output.contains(QStringLiteral("sheet 0 1 1048576 3"))) << p.output.toStdString();
    EXPECT_GT(p.peak_kb, 0) << p.output.toStdString();
    EXPECT_LT(p.peak_kb, 200 * 1024);
}

TEST_F(BoundedWorkbooks, ASheetPartUnlikeItsDirectoryEntryIsRefused)
{
    const struct {
        const char* file;
        bool read;
    } cases[] = {{"sound_small.xlsx", true},   {"wrong_crc.xlsx", false}, {"size_too_big.xlsx", false},
                 {"size_too_small.xlsx", false}, {"packed_cut.xlsx", false}, {"padded.xlsx", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rv::sheet::Workbook book;
        ASSERT_TRUE(book.open(dir->filePath(QString::fromLatin1(c.file))));
        rv::sheet::Sheet sheet;
        EXPECT_EQ(book.read_sheet(0, sheet), c.read) << book.error_text().toStdString();
        if (c.read)
            EXPECT_EQ(sheet.cell(2000, 1), QStringLiteral("2000"));
        else
            EXPECT_EQ(book.error_text(), QStringLiteral("工作表无法读取:s1"));
        // The copy reads the part as it writes: one found damaged on the
        // way gives the same text, and no copy.
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const QString copy = work.filePath(QStringLiteral("copy.xlsx"));
        EXPECT_EQ(book.write_copy_with_texts(copy, {{0, {{{2, 2}, QStringLiteral("x")}}}}), c.read)
            << book.error_text().toStdString();
        if (!c.read) {
            EXPECT_EQ(book.error_text(), QStringLiteral("工作表无法读取:s1"));
        }
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), c.read ? QStringList{QStringLiteral("copy.xlsx")} : QStringList());
    }
}

TEST_F(BoundedWorkbooks, DateAndTimeCellsShowWhatTheirFormatShows)
{
    rv::sheet::Workbook book;
    ASSERT_TRUE(book.open(dir->filePath(QStringLiteral("seconds.xlsx"))));
    rv::sheet::Sheet sheet;
    ASSERT_TRUE(book.read_sheet(0, sheet)) << book.error_text().toStdString();
    const char* expected[] = {
        "2024-03-05 08:05:07", // yyyy-mm-dd hh:mm:ss
        "2024-03-05 08:05",    // yyyy-mm-dd hh:mm
        "2024-03-05 08:05:07", // yyyy/m/d h:mm:ss
        "08:05:07",            // hh:mm:ss
        "08:05",               // h:mm, a built-in format
        "08:05:07",            // h:mm:ss, a built-in format
        "2024-03-05",          // yyyy-mm-dd
        "2024-03-05 08:05:07", // the writer's own format for a date and time
    };
    for (int r = 1; r <= int(std::size(expected)); ++r)
        EXPECT_EQ(sheet.cell(r, 1), QString::fromLatin1(expected[r - 1])) << "row " << r;
}

// The copy of a large sheet writes its own workbook and takes the longest:
// a suite of its own, so that a parallel run can put it beside the others.
class BoundedCopy : public ::testing::Test {};

// The result copy of a sheet whose part inflates past 128 MB from a file of
// a few, written by the reader as the import has it written: refused
// before as unreadable, its part being over the zip reader's limit, and
// held whole several times over in memory below it. The reader runs under a
// stand-in that tells its peak memory.
TEST_F(BoundedCopy, TheCopyOfASheetPastAHundredMegabytesIsWrittenAsItIsRead)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString book = work.filePath(QStringLiteral("rows.xlsx"));
    // The rows of million_rows.xlsx, one fewer: the last a sheet can have
    // is free for a row past the sheet's end.
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def rows():
    for r in range(1, 1048576):
        yield (b'<row r="%d" spans="1:3"><c r="A%d" t="inlineStr"><is><t>Z%07d</t></is></c><c t="inlineStr"><is><t>N</t></is></c>'
               b'<c s="0"><v>1</v></c></row>' % (r, r, r))
one_sheet(sys.argv[1] + '/rows.xlsx', rows())
)PY", work.path()),
              QString());
    ASSERT_LT(QFileInfo(book).size(), 10 << 20);

    const QString peak_file = work.filePath(QStringLiteral("peak_kb"));
    const QString stand_in = work.filePath(QStringLiteral("reader"));
    {
        QFile f(stand_in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/usr/bin/python3\n"
                               "import resource, subprocess, sys\n"
                               "rc = subprocess.call([%1] + sys.argv[1:])\n"
                               "open(%2, 'w').write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n"
                               "sys.exit(rc)\n")
                    .arg(QStringLiteral("'%1'").arg(rv::sheet::ChildWorkbook::program()),
                         QStringLiteral("'%1'").arg(peak_file))
                    .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFile::ExeOwner));
    }
    const QString program = rv::sheet::ChildWorkbook::program();
    rv::sheet::ChildWorkbook::program() = stand_in;
    // The reader works as the stand-in's child, so the bound on the reader's
    // processor time sees only the stand-in's, which does not grow: it would
    // stop a copy that a crowded machine keeps from its end for as long.
    const int time_limit_ms = rv::sheet::ChildWorkbook::time_limit_ms();
    rv::sheet::ChildWorkbook::time_limit_ms() = 1800000;
    rv::sheet::ChildWorkbook reader;
    const bool opened = reader.open(book);
    const QString copy = work.filePath(QStringLiteral("rows_结果.xlsx"));
    QElapsedTimer clock;
    clock.start();
    const bool written = opened && reader.write_copy_with_texts(copy, {{0,
                                                                        {{{1, 4}, QStringLiteral("首")},
                                                                         {{524288, 2}, QStringLiteral("中")},
                                                                         {{1048575, 3}, QStringLiteral("末")},
                                                                         {{1048576, 1}, QStringLiteral("后")}}}});
    const qint64 took_ms = clock.elapsed();
    rv::sheet::ChildWorkbook::program() = program;
    rv::sheet::ChildWorkbook::time_limit_ms() = time_limit_ms;
    ASSERT_TRUE(opened) << reader.error_text().toStdString();
    ASSERT_TRUE(written) << reader.error_text().toStdString();
    QFile peak(peak_file);
    ASSERT_TRUE(peak.open(QIODevice::ReadOnly));
    const long peak_kb = peak.readAll().toLong();
    printf("the copy took %lld ms, the reader's peak %ld KB\n", qlonglong(took_ms), peak_kb);
    EXPECT_GT(peak_kb, 0);
    if (!testsupport::under_address_sanitizer) {
        EXPECT_LT(peak_kb, 200 * 1024);
    }

    // Every row as openpyxl reads it: the texts in their cells, the other
    // cells as they were, one row more than the sheet had.
    const crafted::Verdict read = crafted::read_with_python(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active
given = {1: ('Z0000001', 'N', 1, '首'), 524288: ('Z0524288', '中', 1, None),
         1048575: ('Z1048575', 'N', '末', None), 1048576: ('后', None, None, None)}
count, wrong = 0, []
for r, row in enumerate(ws.iter_rows(values_only=True), start=1):
    count += 1
    row = tuple(row) + (None,) * (4 - len(row))
    if row != given.get(r, ('Z%07d' % r, 'N', 1, None)) and len(wrong) < 5:
        wrong.append((r, row))
print(count, wrong)
)PY",
                                                            copy);
    ASSERT_EQ(read.failure.toStdString(), "");
    EXPECT_EQ(read.output.trimmed().toStdString(), "1048576 []");
}

// The head of a Python script that writes packages into the folder its
// argument names: the spreadsheet's namespaces (NS, REL), the content types
// (CT) and rels(*items), a relations part of (id, kind namespace, kind,
// target) items.
const char* package_prelude = R"PY(
import sys, zipfile
folder = sys.argv[1]
NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/></Types>')
def rels(*items):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % i for i in items) + '</Relationships>')
)PY";

// Books whose parts are each within what the reader takes, made of runs
// of blanks that pack to almost nothing: the workbook's own parts (its
// list of sheets, texts and styles, each read whole) and a sheet that
// together inflate past what one reading may, the same parts beside a
// small sheet, and a small sound sheet beside twelve parts of 100 MB that
// nothing reads.
const std::string many_parts_text = std::string(package_prelude) + R"PY(
MB = 1 << 20
def padded(z, name, head, blanks_mb, tail):
    with z.open(name, 'w', force_zip64=True) as w:
        w.write(head.encode())
        # an element after each megabyte: one run of blanks would be read
        # as one text, held whole
        for i in range(blanks_mb):
            w.write(b' ' * (MB - 4) + b'<x/>')
        w.write(tail.encode())
ROWS = ''.join('<row r="%d"><c r="A%d" t="s"><v>0</v></c><c r="B%d"><v>%d</v></c></row>' % (r, r, r, r) for r in range(1, 1001))
def book(name, padding_mb, sheet_mb, unused=0):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels(('rId1', REL, 'officeDocument', 'xl/workbook.xml')))
        padded(z, 'xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s">' % (NS, REL), padding_mb,
               '<sheets><sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr('xl/_rels/workbook.xml.rels', rels(('rId1', REL, 'worksheet', 'worksheets/sheet1.xml'),
                                                      ('rId2', REL, 'sharedStrings', 'sharedStrings.xml'),
                                                      ('rId3', REL, 'styles', 'styles.xml')))
        padded(z, 'xl/sharedStrings.xml', '<sst xmlns="%s">' % NS, padding_mb, '<si><t>a</t></si></sst>')
        padded(z, 'xl/styles.xml', '<styleSheet xmlns="%s">' % NS, padding_mb, '</styleSheet>')
        padded(z, 'xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData>' % NS, sheet_mb, ROWS + '</sheetData></worksheet>')
        for i in range(unused):
            padded(z, 'customXml/item%d.xml' % (i + 1), '<item>', 100, '</item>')
# 3 x 120 MB read whole and 700 MB of sheet: 1,060 MB in all
book('past_the_total.xlsx', 120, 700)
book('within_the_total.xlsx', 120, 0)
book('twelve_unused.xlsx', 0, 0, unused=12)
)PY";
const char* many_parts_script = many_parts_text.c_str();

class ManyParts : public WrittenWorkbooks<many_parts_script> {};

// What one reading inflates is bounded over all the parts it reads, not
// only part by part: parts each within their own bound that reach the
// total together are refused, those that stay below it read.
TEST_F(ManyParts, PartsReachingTheTotalTogetherAreRefused)
{
    ASSERT_LT(QFileInfo(dir->filePath(QStringLiteral("past_the_total.xlsx"))).size(), 8 << 20);
    const Probe past = probe(dir->filePath(QStringLiteral("past_the_total.xlsx")));
    ASSERT_TRUE(past.ended) << past.output.toStdString();
    EXPECT_TRUE(past.opened) << past.output.toStdString();
    EXPECT_EQ(past.sheets_read, 0) << past.output.toStdString();
    EXPECT_EQ(past.sheets_refused, 1) << past.output.toStdString();
    EXPECT_TRUE(past.output.contains(QStringLiteral("工作表无法读取:s"))) << past.output.toStdString();

    const Probe within = probe(dir->filePath(QStringLiteral("within_the_total.xlsx")));
    ASSERT_TRUE(within.ended) << within.output.toStdString();
    EXPECT_TRUE(within.output.contains(QStringLiteral("sheet 0 1 1000 2"))) << within.output.toStdString();
}

// The result copy bounds each part as the reader does: a book the import
// reads gets its copy, the parts nothing reads passed on as they are
// (refused before, the copy charging every part of the file to one budget).
TEST_F(ManyParts, TheCopyOfABookThatReadsIsWritten)
{
    const QString file = dir->filePath(QStringLiteral("twelve_unused.xlsx"));
    ASSERT_LT(QFileInfo(file).size(), 8 << 20);
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
    rv::sheet::Sheet sheet;
    ASSERT_TRUE(book.read_sheet(0, sheet)) << book.error_text().toStdString();
    EXPECT_EQ(sheet.cell(1000, 2), QStringLiteral("1000"));
    const QString copy = dir->filePath(QStringLiteral("twelve_unused_结果.xlsx"));
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, {{{1000, 3}, QStringLiteral("已导入")}}}}))
        << book.error_text().toStdString();

    rv::sheet::ChildWorkbook again;
    rv::sheet::Sheet copied;
    ASSERT_TRUE(again.open(copy) && again.read_sheet(0, copied)) << again.error_text().toStdString();
    EXPECT_EQ(copied.cell(1000, 3), QStringLiteral("已导入"));
    EXPECT_EQ(copied.cell(1, 1), QStringLiteral("a"));
    rv::sheet::ZipReader original, written;
    ASSERT_TRUE(original.open(file) && written.open(copy));
    EXPECT_EQ(written.names(), original.names());
    for (int i = 1; i <= 12; ++i) {
        const QString part = QStringLiteral("customXml/item%1.xml").arg(i);
        rv::sheet::ZipReader::Packed was, is;
        ASSERT_TRUE(original.packed(part, was) && written.packed(part, is)) << part.toStdString();
        EXPECT_EQ(is.size, was.size);
        EXPECT_EQ(is.crc, was.crc);
        const std::unique_ptr<QIODevice> was_bytes = original.packed_bytes(was), is_bytes = written.packed_bytes(is);
        ASSERT_TRUE(was_bytes && is_bytes);
        EXPECT_EQ(is_bytes->read(is.length), was_bytes->read(was.length)) << part.toStdString();
    }
}

// Sound workbooks that pack far better than most. A standard writer in its
// constant-memory mode (the mode the program's own grid export uses) writes
// each row's texts inline, so rows that repeat one long remark pack past a
// hundred to one; a shared-strings part of equal long strings packs past
// nine hundred. Both were refused for it as unreadable.
const std::string equal_strings_text = std::string(package_prelude) + R"PY(
with zipfile.ZipFile(folder + '/equal_strings.xlsx', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('[Content_Types].xml', CT)
    z.writestr('_rels/.rels', rels(('rId1', REL, 'officeDocument', 'xl/workbook.xml')))
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
               '</sheets></workbook>' % (NS, REL))
    z.writestr('xl/_rels/workbook.xml.rels', rels(('rId1', REL, 'worksheet', 'worksheets/sheet1.xml'),
                                                  ('rId2', REL, 'sharedStrings', 'sharedStrings.xml')))
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="%s">%s</sst>' % (NS, ('<si><t>%s</t></si>' % ('x' * 30000)) * 300))
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
               % (NS, ''.join('<row r="%d"><c r="A%d" t="s"><v>%d</v></c></row>' % (r, r, r - 1) for r in range(1, 301))))
    for i in z.infolist():
        if i.filename == 'xl/sharedStrings.xml' and i.compress_size * 900 > i.file_size:
            raise SystemExit('the strings pack at only %d to 1' % (i.file_size // i.compress_size))
)PY";
const char* equal_strings_script = equal_strings_text.c_str();

// The remark every row holds: 8,000 characters, letters and digits in no
// pattern of their own, so that the rows pack by repeating each other.
QString remark_text()
{
    QString text;
    quint32 x = 62;
    const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    while (text.size() < 8000) {
        x = x * 1103515245u + 12345u;
        text += QLatin1Char(letters[(x >> 16) % 63]);
    }
    return text;
}

// Written as the grid export writes: the header row 编号 | 名称 | 备注, then
// rows of a number, a name and the remark.
bool write_remarks_book(const QString& path, int rows)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!book)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    worksheet_write_string(sheet, 0, 0, "编号", nullptr);
    worksheet_write_string(sheet, 0, 1, "名称", nullptr);
    worksheet_write_string(sheet, 0, 2, "备注", nullptr);
    const QByteArray remark = remark_text().toUtf8();
    for (int r = 1; r <= rows; ++r) {
        worksheet_write_number(sheet, lxw_row_t(r), 0, r, nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 1, QStringLiteral("物料%1").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, lxw_row_t(r), 2, remark.constData(), nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

TEST(WellPackedWorkbooks, AreReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString remarks = dir.filePath(QStringLiteral("remarks.xlsx"));
    ASSERT_TRUE(write_remarks_book(remarks, 2000));
    // 16 MB of rows in a file of well under 160 KB.
    const qint64 file_size = QFileInfo(remarks).size();
    printf("the book of 2,000 remarks: %lld bytes\n", qlonglong(file_size));
    ASSERT_LT(file_size * 100, 2000 * 8000);
    ASSERT_EQ(crafted::run_script(equal_strings_script, dir.path()), QString());

    // Read by the reader process, as the import reads them.
    rv::sheet::ChildWorkbook reader;
    ASSERT_TRUE(reader.open(remarks)) << reader.error_text().toStdString();
    rv::sheet::Sheet sheet;
    ASSERT_TRUE(reader.read_sheet(0, sheet)) << reader.error_text().toStdString();
    EXPECT_EQ(sheet.row_count, 2001);
    EXPECT_EQ(sheet.cell(1, 3), QStringLiteral("备注"));
    EXPECT_EQ(sheet.cell(2001, 2), QStringLiteral("物料2000"));
    EXPECT_EQ(sheet.cell(2001, 3), remark_text());

    ASSERT_TRUE(reader.open(dir.filePath(QStringLiteral("equal_strings.xlsx")))) << reader.error_text().toStdString();
    ASSERT_TRUE(reader.read_sheet(0, sheet)) << reader.error_text().toStdString();
    EXPECT_EQ(sheet.row_count, 300);
    EXPECT_EQ(sheet.cell(300, 1), QString(30000, u'x'));
}

// The reader program's reply for the file's first sheet, handed to the
// client's parser a few bytes at a time, as a pipe may: the tellings of how
// far it is, while the workbook opens and after, each further on than the
// one before.
struct Tellings {
    QList<int> opening, reading;
    bool complete = false;
    QString failure;
};
Tellings read_tellings(const QString& file, rv::sheet::Sheet& sheet, qsizetype piece)
{
    Tellings t;
    QProcess run;
    run.start(rv::sheet::ChildWorkbook::program(), {file, QStringLiteral("0")});
    const testsupport::Waited read = testsupport::wait_bounded(run, QStringLiteral("the reader"));
    if (!read.ended || run.exitCode() != 0) {
        t.failure = read.ended ? QStringLiteral("the reader ended with %1").arg(run.exitCode()) : read.failure;
        return t;
    }
    const QByteArray reply = run.readAllStandardOutput();
    QBuffer in;
    in.open(QIODevice::ReadOnly);
    QDataStream stream(&in);
    stream.setVersion(rv::sheet::ChildWorkbook::stream_version);
    rv::sheet::ChildReply parsed(&sheet);
    for (qsizetype at = 0; at < reply.size() && !parsed.complete() && !parsed.refused(); at += piece) {
        in.buffer().append(reply.mid(at, piece));
        const int before = parsed.progress_permille;
        parsed.parse(stream);
        QList<int>& list = parsed.names.isEmpty() ? t.opening : t.reading;
        if (parsed.progress_permille >= 0 && parsed.progress_permille != before)
            list << parsed.progress_permille;
    }
    t.complete = parsed.complete();
    t.failure = parsed.error;
    return t;
}

// A sheet part that takes the reader long is seen to move: while it reads,
// the reader tells how far through the part it is, and the client takes
// each telling as it comes.
TEST(WellPackedWorkbooks, TheReaderTellsHowFarThroughThePartItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString remarks = dir.filePath(QStringLiteral("remarks.xlsx"));
    ASSERT_TRUE(write_remarks_book(remarks, 2000));
    rv::sheet::Sheet sheet;
    const Tellings t = read_tellings(remarks, sheet, 64);
    ASSERT_TRUE(t.complete) << t.failure.toStdString();
    const QList<int> told = t.opening + t.reading;
    EXPECT_EQ(sheet.row_count, 2001);
    // The XML reader takes the inflated part a few megabytes at a time: a
    // telling for each of them through the 16 MB part, each further on.
    QStringList seen;
    for (const int permille : told)
        seen << QString::number(permille);
    EXPECT_GE(told.size(), 3) << seen.join(u' ').toStdString();
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_GT(told.value(0), 0);
    EXPECT_LE(told.value(told.size() - 1), 1000);
}

// Every part whose reading takes long is seen to move, not only the sheet's
// rows: a sheet whose rows stand apart by a long run of blanks (which the
// XML reader takes as one text, so no row comes while it lasts), and a
// large part of shared texts, read while the workbook opens.
TEST(WellPackedWorkbooks, TheReaderTellsHowFarThroughEveryPart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def blanks():
    yield b'<row r="1"><c r="A1"><v>1</v></c></row>'
    for i in range(64):
        yield b' ' * (1 << 20)
    yield b'<row r="2"><c r="A2"><v>2</v></c></row>'
one_sheet(sys.argv[1] + '/blanks.xlsx', blanks())
NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
with zipfile.ZipFile(sys.argv[1] + '/texts.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', CT)
    z.writestr('_rels/.rels', rels('xl/workbook.xml', 'officeDocument'))
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="s" sheetId="1" r:id="rId1"/>'
               '</sheets></workbook>' % (NS, REL))
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="s"><v>31999</v>'
               '</c></row></sheetData></worksheet>' % NS)
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships '
               'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (REL, REL))
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="%s">%s</sst>' % (NS, ''.join(
        '<si><t>%s%05d</t></si>' % ('x' * 995, i) for i in range(32000))))
)PY", dir.path()),
              QString());
    struct Told {
        QList<int> opening, reading; // the tellings while the workbook opened, and after
        int rows = -1;
        QString last_cell;
    };
    const auto told = [&](const char* name) {
        rv::sheet::Sheet sheet;
        const Tellings t = read_tellings(dir.filePath(QString::fromLatin1(name)), sheet, 16);
        EXPECT_TRUE(t.complete) << t.failure.toStdString();
        return Told{t.opening, t.reading, sheet.row_count, sheet.cell(sheet.row_count, 1)};
    };
    const auto seen = [](const QList<int>& told) {
        QStringList s;
        for (const int t : told)
            s << QString::number(t);
        return s.join(u' ').toStdString();
    };
    // Tellings through the run of blanks, from its first megabytes on.
    const Told blanks = told("blanks.xlsx");
    EXPECT_EQ(blanks.rows, 2);
    EXPECT_EQ(blanks.last_cell, QStringLiteral("2"));
    EXPECT_GE(blanks.reading.size(), 10) << seen(blanks.reading);
    EXPECT_LT(blanks.reading.value(0, 1000), 200) << seen(blanks.reading);
    EXPECT_TRUE(std::is_sorted(blanks.reading.begin(), blanks.reading.end())) << seen(blanks.reading);
    // Tellings through the 32 MB of texts while the workbook opens.
    const Told texts = told("texts.xlsx");
    EXPECT_EQ(texts.last_cell, QString(995, u'x') + QStringLiteral("31999"));
    EXPECT_GE(texts.opening.size(), 10) << seen(texts.opening);
    EXPECT_TRUE(std::is_sorted(texts.opening.begin(), texts.opening.end())) << seen(texts.opening);
}

} // namespace
