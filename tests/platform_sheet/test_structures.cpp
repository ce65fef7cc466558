// Workbooks whose structure a spreadsheet program reads one way and a
// careless reader another: texts whose characters start in the record after
// their header, counts declared lower than what the file holds, a directory
// entry at odds with where its stream lies, a password, a phonetic reading,
// dates that are no dates. Each is read as it is or refused with a text;
// nothing is dropped or changed without a word. The files are written here,
// byte by byte where no tool writes them so.

#include "platform/sheet/workbook.h"

#include "support/crafted_workbooks.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using rv::sheet::Sheet;
using rv::sheet::Workbook;

// An .xls as Excel 97 and later write it: a workbook stream of BIFF8
// records (globals, then one worksheet "s") in a compound file. The stream
// is kept in the large sectors, as any of 4,096 bytes or more is;
// entry_size sets what the directory entry says of its size.
const char* xls_writer = R"PY(
import struct, sys, os, zipfile
END, FREE = 0xFFFFFFFE, 0xFFFFFFFF
def rec(kind, data=b''):
    return struct.pack('<HH', kind, len(data)) + data
def bof(kind):
    return rec(0x0809, struct.pack('<HHHHII', 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))
def xf(number_format):
    return rec(0x00E0, struct.pack('<HHH', 0, number_format, 0) + b'\0' * 14)
# A text of the string table: its header (count, flags) and its characters.
def header(text, wide):
    return struct.pack('<HB', len(text), 1 if wide else 0)
def chars(text, wide):
    return text.encode('utf-16-le' if wide else 'latin-1')
def whole(text, wide=True):
    return header(text, wide) + chars(text, wide)
# The string table: its record holding first, then a CONTINUE for each of more.
def sst(unique, first, *more):
    return rec(0x00FC, struct.pack('<II', unique, unique) + first) + b''.join(rec(0x003C, m) for m in more)
def labelsst(row, column, index):
    return rec(0x00FD, struct.pack('<HHHI', row, column, 0, index))
def number(row, column, value, style=0):
    return rec(0x0203, struct.pack('<HHHd', row, column, style, value))
def stream(cells, table=b'', before=b'', styles=(0,)):
    name = struct.pack('<BB', 1, 0) + b's'
    head = bof(5) + before + b''.join(xf(f) for f in styles)
    at = len(head) + 4 + 6 + len(name) + len(table) + 4
    return (head + rec(0x0085, struct.pack('<IBB', at, 0, 0) + name) + table + rec(0x000A)
            + bof(0x10) + b''.join(cells) + rec(0x000A))
def compound(path, data, entry_size=None):
    data += b'\0' * max(0, 4096 - len(data))
    size = len(data) if entry_size is None else entry_size
    data += b'\0' * (-len(data) % 512)
    n = len(data) // 512
    fats = 1
    while n + 1 + fats > fats * 128:
        fats += 1
    fat = list(range(1, n)) + [END, END] + [0xFFFFFFFD] * fats
    fat += [FREE] * (fats * 128 - len(fat))
    def entry(name, kind, start, size, child=FREE):
        nm = name.encode('utf-16-le') + b'\0\0'
        return (nm.ljust(64, b'\0') + struct.pack('<HBBIII', len(nm), kind, 1, FREE, FREE, child)
                + b'\0' * 36 + struct.pack('<III', start, size, 0))
    directory = entry('Root Entry', 5, END, 0, child=1) + entry('Workbook', 2, 0, size) + b'\0' * 256
    difat = [n + 1 + i for i in range(fats)] + [FREE] * (109 - fats)
    head = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6)
            + b'\0' * 6 + struct.pack('<9I', 0, fats, n, 0, 4096, END, 0, END, 0) + struct.pack('<109I', *difat))
    with open(path, 'wb') as f:
        f.write(head + data + directory + struct.pack('<%dI' % len(fat), *fat))
def xls(name, *args, entry_size=None, **kwargs):
    compound(os.path.join(sys.argv[1], name), stream(*args, **kwargs), entry_size)
)PY";

// An .xlsx of one sheet "s" with the string table and styles given.
const char* xlsx_writer = R"PY(
MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
def xlsx(name, rows, shared=None, styles=None):
    with zipfile.ZipFile(os.path.join(sys.argv[1], name), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels('xl/workbook.xml', 'officeDocument'))
        z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s">'
                   '<sheets><sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        items = [('rId1', 'worksheet', 'worksheets/sheet1.xml')]
        if shared is not None:
            items.append(('rId2', 'sharedStrings', 'sharedStrings.xml'))
            z.writestr('xl/sharedStrings.xml', '<?xml version="1.0" encoding="UTF-8"?>' + shared)
        if styles is not None:
            items.append(('rId3', 'styles', 'styles.xml'))
            z.writestr('xl/styles.xml', '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">%s</styleSheet>'
                       % (MAIN, styles))
        z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships '
                   'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
                   % ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, REL, k, t) for i, k, t in items))
        z.writestr('xl/worksheets/sheet1.xml', '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s">'
                   '<sheetData>%s</sheetData></worksheet>' % (MAIN, rows))
)PY";

QString write_files(const char* script, const QString& folder)
{
    return crafted::run_one_sheet_script((QByteArray(xls_writer) + xlsx_writer + script).constData(), folder);
}

struct Expected {
    const char* file;
    int row, column;
    const char* text; // the cell's text, or with error set the start of the error
    bool error = false;
};

void check(const QString& folder, const Expected& c)
{
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.row) + "," + std::to_string(c.column));
    const QString path = folder + u'/' + QString::fromLatin1(c.file);
    Workbook book;
    Sheet sheet;
    const bool read = book.open(path) && book.read_sheet(0, sheet);
    if (c.error) {
        EXPECT_FALSE(read);
        EXPECT_TRUE(book.error_text().startsWith(QString::fromUtf8(c.text))) << book.error_text().toStdString();
        // The message names the file.
        EXPECT_TRUE(book.error_text().endsWith(path)) << book.error_text().toStdString();
        return;
    }
    ASSERT_TRUE(read) << book.error_text().toStdString();
    EXPECT_EQ(sheet.cell(c.row, c.column), QString::fromUtf8(c.text));
}

// BIFF8 as spreadsheet programs write it, and as they refuse it.
TEST(XlsStructures, ReadAsWrittenOrRefusedWithAText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(write_files(R"PY(
cells = [labelsst(0, 0, 0), labelsst(0, 1, 1), labelsst(0, 2, 2)]
# The second text's header ends the string table's record; its characters
# start in the CONTINUE after a byte of flags, of either width.
for wide, name in ((True, 'split_wide.xls'), (False, 'split_narrow.xls')):
    text = '东京都' if wide else 'Tokyo'
    xls(name, cells, sst(3, whole('甲') + header(text, wide),
                         bytes([1 if wide else 0]) + chars(text, wide) + whole('乙')))
# A text whose characters run on into the CONTINUE, each part with its flags.
xls('split_amid.xls', cells, sst(3, whole('甲') + header('上海市区', True) + chars('上海', True),
                                 b'\x01' + chars('市区', True) + whole('乙')))
# Saved with a password: the records after FILEPASS are encrypted.
xls('password.xls', cells, sst(3, whole('甲') + whole('乙') + whole('丙')),
    before=rec(0x002F, struct.pack('<HHH', 1, 1, 1) + b'\0' * 48))
# 200 rows, the stream in the large sectors while its directory entry gives
# a size below the small streams' cutoff.
rows = [number(r, 0, r + 1) for r in range(200)] + [number(r, 1, (r + 1) * 2) for r in range(200)]
data = stream(rows)
assert len(data) > 4096
xls('small_entry.xls', rows, entry_size=4000)
xls('sound_entry.xls', rows)
)PY", dir.path()),
              QString());
    const Expected cases[] = {
        {"split_wide.xls", 1, 2, "东京都"},
        {"split_wide.xls", 1, 3, "乙"},
        {"split_narrow.xls", 1, 2, "Tokyo"},
        {"split_narrow.xls", 1, 3, "乙"},
        {"split_amid.xls", 1, 2, "上海市区"},
        {"split_amid.xls", 1, 3, "乙"},
        {"password.xls", 0, 0, "工作簿文件受密码保护", true},
        {"small_entry.xls", 0, 0, "工作簿文件已损坏:", true},
        {"sound_entry.xls", 200, 2, "400"},
    };
    for (const Expected& c : cases)
        check(dir.path(), c);
}

// What the file holds counts, not what it declares; a text it does not hold
// is damage; a phonetic reading is no part of a cell's text; a date cell
// whose number is no date shows the number.
TEST(DeclaredCounts, WhatTheFileHoldsIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(write_files(R"PY(
def shared(count, *texts):
    return '<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (MAIN, count, count, ''.join(
        '<si><t>%s</t></si>' % t for t in texts))
def s(ref, i):
    return '<c r="%s" t="s"><v>%d</v></c>' % (ref, i)
def v(ref, value, style=0):
    return '<c r="%s" s="%d"><v>%s</v></c>' % (ref, style, value)
three = '<row r="1">' + s('A1', 0) + s('B1', 1) + s('C1', 2) + '</row>'
xlsx('sst_count.xlsx', three, shared(1, '甲', '乙', '丙'))
xlsx('sst_past.xlsx', three + '<row r="2">' + s('A2', 3) + '</row>', shared(3, '甲', '乙', '丙'))
# Three styles under a count of one; the third shows dates (14: yyyy-mm-dd).
xlsx('xf_count.xlsx', '<row r="1">' + v('A1', 45366, 2) + '</row>',
     styles='<cellXfs count="1"><xf numFmtId="0"/><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>')
xlsx('phonetic.xlsx', '<row r="1"><c r="A1" t="inlineStr"><is><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh>'
     '<phoneticPr fontId="1"/></is></c><c r="B1" t="inlineStr"><is><r><t>大</t></r><r><t>阪</t></r>'
     '<rPh sb="0" eb="2"><t>オオサカ</t></rPh></is></c></row>')
dates = ['NaN', 'INF', '-INF', '10000000', '-1', '2958466', '45366.5']
xlsx('dates.xlsx', '<row r="1">' + ''.join(v('%s1' % chr(65 + i), d, 1) for i, d in enumerate(dates)) + '</row>',
     styles='<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="22"/></cellXfs>')
cells = [labelsst(0, 0, 0), labelsst(0, 1, 1), labelsst(0, 2, 2)]
xls('sst_count.xls', cells, sst(1, whole('甲') + whole('乙') + whole('丙')))
xls('sst_past.xls', cells + [labelsst(1, 0, 3)], sst(3, whole('甲') + whole('乙') + whole('丙')))
xls('dates.xls', [number(0, i, float(d), 1) for i, d in enumerate(dates)], styles=(0, 22))
)PY", dir.path()),
              QString());
    const Expected cases[] = {
        {"sst_count.xlsx", 1, 3, "丙"},
        {"sst_count.xls", 1, 3, "丙"},
        {"xf_count.xlsx", 1, 1, "2024-03-15"},
        {"sst_past.xlsx", 0, 0, "工作簿文件已损坏:", true},
        {"sst_past.xls", 0, 0, "工作簿文件已损坏:", true},
        {"phonetic.xlsx", 1, 1, "東京"},
        {"phonetic.xlsx", 1, 2, "大阪"},
        // Format 22 shows the date and the time.
        {"dates.xlsx", 1, 1, "#NUM!"},
        {"dates.xlsx", 1, 2, "#NUM!"},
        {"dates.xlsx", 1, 3, "#NUM!"},
        {"dates.xlsx", 1, 4, "10000000"},
        {"dates.xlsx", 1, 5, "-1"},
        {"dates.xlsx", 1, 6, "2958466"},
        {"dates.xlsx", 1, 7, "2024-03-15 12:00"},
        {"dates.xls", 1, 1, "#NUM!"},
        {"dates.xls", 1, 2, "#NUM!"},
        {"dates.xls", 1, 3, "#NUM!"},
        {"dates.xls", 1, 4, "10000000"},
        {"dates.xls", 1, 5, "-1"},
        {"dates.xls", 1, 6, "2958466"},
        {"dates.xls", 1, 7, "2024-03-15 12:00"},
    };
    for (const Expected& c : cases)
        check(dir.path(), c);
}

} // namespace
