#pragma once
// Workbooks made to break a reader, shared by the reader's tests and the
// import dialogs' tests: each must be refused with the usual message, in
// little memory and without harm to the process. Written by a Python script
// (the old workbooks start from one that xlwt writes):
//   climb_sheet.xlsx, climb_book.xlsx: relation targets above the package root
//   far_row.xlsx, far_row_element.xlsx, far_column.xlsx, far_digits.xlsx:
//       cells past the last row or column a sheet can have
//   zip64_end.xlsx (72 bytes): a zip64 end record at the end of the offset range
//   zip64_local.xlsx (95 bytes): a zip64 local header offset at the end of the range
//   bomb.xlsx: a sheet part of 1 MB that inflates past the 1 GB a reading may inflate
//   deep.xlsx: a sheet part of three million nested start tags (400 KB packed)
//   loop_dif.xls, loop_stream.xls: chains of sectors that point at themselves
//   good.xlsx, good.xls: sound ones, one cell "a" on sheet "s"

#include "support/bounded_child.h"
#include "support/python_workbooks.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace crafted {

inline const char* script = R"PY(
import sys, struct, zipfile, zlib, io
folder = sys.argv[1]

CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/></Types>')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def rels(*items):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % i for i in items) + '</Relationships>')
BOOK = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="%s"><sheets><sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>' % REL)
def sheet(rows):
    return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            '<sheetData>%s</sheetData></worksheet>' % rows)
def book(name, book_target='xl/workbook.xml', sheet_target='worksheets/sheet1.xml', rows='<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row>'):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels(('rId1', REL, 'officeDocument', book_target)))
        z.writestr('xl/workbook.xml', BOOK)
        z.writestr('xl/_rels/workbook.xml.rels', rels(('rId1', REL, 'worksheet', sheet_target)))
        z.writestr('xl/worksheets/sheet1.xml', sheet(rows))

# relation targets that climb above the package's root
book('climb_sheet.xlsx', sheet_target='../../../x.xml')
book('climb_book.xlsx', book_target='../../x.xml')
# cells past the last row or column a sheet can have
book('far_row.xlsx', rows='<row r="1"><c r="A999999999"><v>1</v></c></row>')
book('far_row_element.xlsx', rows='<row r="1048577"><c><v>1</v></c></row>')
book('far_column.xlsx', rows='<row r="1"><c r="XFE1"><v>1</v></c></row>')
book('far_digits.xlsx', rows='<row r="1"><c r="B99999999999999999999"><v>1</v></c></row>')

def put(name, data):
    with open(folder + '/' + name, 'wb') as f:
        f.write(data)

# a zip64 end record whose offset lies at the end of the offset range
locator = struct.pack('<IIQI', 0x07064b50, 0, 0x7FFFFFFFFFFFFFFE, 1)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
put('zip64_end.xlsx', b'PK\x03\x04' + b'\0' * 26 + locator + end)

# a directory entry whose zip64 local header offset lies at the end of the range
name = b'xl/workbook.xml'
extra = struct.pack('<HHQ', 1, 8, 0x7FFFFFFFFFFFFFFE)
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0, 0, 10, 10,
                      len(name), len(extra), 0, 0, 0, 0, 0xFFFFFFFF) + name + extra
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), 0, 0)
put('zip64_local.xlsx', central + end)

# a sheet part of about a megabyte that inflates past the gigabyte a reading may inflate
with zipfile.ZipFile(folder + '/bomb.xlsx', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('[Content_Types].xml', CT)
    z.writestr('_rels/.rels', rels(('rId1', REL, 'officeDocument', 'xl/workbook.xml')))
    z.writestr('xl/workbook.xml', BOOK)
    z.writestr('xl/_rels/workbook.xml.rels', rels(('rId1', REL, 'worksheet', 'worksheets/sheet1.xml')))
    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=False) as w:
        w.write(sheet('').split('</sheetData>')[0].encode())
        chunk = b' ' * (1 << 20)
        for i in range(1100):
            w.write(chunk)
        w.write(b'</sheetData></worksheet>')

# a sheet part of three million nested start tags, varied so that it packs
# at no more than the zip reader allows
import random
rnd = random.Random(44)
book('deep.xlsx', rows=''.join(rnd.choices(('<a>', '<b>'), (7, 1), k=3000000)))

# an old workbook whose chain of extra allocation-table sectors points at itself
import xlwt
wb = xlwt.Workbook()
wb.add_sheet('s').write(0, 0, 'a')
out = io.BytesIO()
wb.save(out)
d = bytearray(out.getvalue())
fat0 = struct.unpack_from('<I', d, 0x4C)[0]
s = len(d) // 512 - 1
d += struct.pack('<127I', *([fat0] * 127)) + struct.pack('<I', s)
struct.pack_into('<II', d, 0x44, s, 1)
put('loop_dif.xls', bytes(d))
# and one whose workbook stream's chain returns to its own sector
d = bytearray(out.getvalue())
fat = 512 * (fat0 + 1)
struct.pack_into('<I', d, fat + 4 * 3, 3)
put('loop_stream.xls', bytes(d))

# sound workbooks of both kinds beside them
book('good.xlsx')
wb = xlwt.Workbook()
wb.add_sheet('s').write(0, 0, 'a')
wb.save(folder + '/good.xls')
)PY";

inline const QStringList& damaged_files()
{
    static const QStringList files{
        QStringLiteral("climb_sheet.xlsx"), QStringLiteral("climb_book.xlsx"),  QStringLiteral("far_row.xlsx"),
        QStringLiteral("far_row_element.xlsx"), QStringLiteral("far_column.xlsx"), QStringLiteral("far_digits.xlsx"),
        QStringLiteral("zip64_end.xlsx"),  QStringLiteral("zip64_local.xlsx"), QStringLiteral("bomb.xlsx"), QStringLiteral("deep.xlsx"),
        QStringLiteral("loop_dif.xls"),    QStringLiteral("loop_stream.xls"),
    };
    return files;
}

// What a Python script run with the arguments printed, or why it failed.
struct Verdict {
    QString output;
    QString failure;
};

// A Python script run with the arguments: what it printed, or why it failed.
inline Verdict python_verdict(const char* text, const QStringList& args, const QString& what)
{
    // The largest script takes half a minute of processor time on a quiet
    // machine, and several times that of the clock on a crowded one.
    const testsupport::Ran r = testsupport::run_bounded(
        testsupport::python_interpreter(), QStringList{QStringLiteral("-c"), QString::fromUtf8(text)} + args, what,
        {300000, 120000});
    if (!r.ended)
        return {QString(), QStringLiteral("python: ") + r.failure};
    if (r.exit_code != 0)
        return {QString(), QStringLiteral("python: ") + r.err};
    return {r.out, QString()};
}

// Where the build's test_cache keeps what the key names among its kind.
inline QString kept_in_cache(const char* kind, const QCryptographicHash& key)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../test_cache/") + QString::fromLatin1(kind) +
           u'/' + QString::fromLatin1(key.result().toHex());
}

// The files below the folder, by their paths relative to it.
inline QStringList files_below(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

inline bool copy_files(const QString& from, const QString& to)
{
    for (const QString& f : files_below(from)) {
        const QString target = QDir(to).filePath(f);
        QFile::remove(target);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(QDir(from).filePath(f), target))
            return false;
    }
    return true;
}

// Runs a Python script with the folder as its argument; the error output of
// the script when it fails. What a script writes is kept in the build's
// test_cache by the script's text and what the folder held before, and
// copied from there the next time: the larger scripts take tens of seconds
// of processor time, and every test run runs them twice (in both orders).
inline QString run_script(const char* text, const QString& folder)
{
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(QByteArrayView(text));
    const auto write_into = [&](const QString& in) {
        return python_verdict(text, {in}, QStringLiteral("the Python script that writes the workbooks")).failure;
    };
    for (const QString& f : files_below(folder)) {
        QFile given(QDir(folder).filePath(f));
        if (!given.open(QIODevice::ReadOnly))
            return write_into(folder);
        key.addData(f.toUtf8());
        key.addData(QByteArrayView("\0", 1));
        key.addData(&given);
    }
    const QString kept = kept_in_cache("workbooks", key);
    if (QFileInfo(kept).isDir() && copy_files(kept, folder))
        return QString();
    const QString cache = QFileInfo(kept).path();
    if (!QDir().mkpath(cache))
        return write_into(folder);
    // Written apart and then named, so that a program reading the cache at
    // the same time sees all of a script's files or none.
    QTemporaryDir writing(cache + QStringLiteral("/writing-XXXXXX"));
    if (!writing.isValid() || !copy_files(folder, writing.path()))
        return write_into(folder);
    if (const QString error = write_into(writing.path()); !error.isEmpty())
        return error;
    if (!copy_files(writing.path(), folder))
        return QStringLiteral("the workbooks could not be copied into ") + folder;
    if (QDir().rename(writing.path(), kept))
        writing.setAutoRemove(false);
    return QString();
}

// What a Python script that reads the file prints, or its failure; kept in
// the build's test_cache by the script's text and the file's bytes: the same
// bytes read again by the same script print the same. Reading a sheet of a
// million rows with openpyxl takes half a minute.
inline Verdict read_with_python(const char* text, const QString& file)
{
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(QByteArrayView(text));
    QFile read(file);
    if (!read.open(QIODevice::ReadOnly))
        return {QString(), QStringLiteral("cannot open ") + file};
    key.addData(&read);
    read.close();
    const QString kept = kept_in_cache("verdicts", key);
    if (QFile k(kept); k.open(QIODevice::ReadOnly))
        return {QString::fromUtf8(k.readAll()), QString()};
    const Verdict verdict = python_verdict(text, {file}, QStringLiteral("Python reading ") + file);
    if (verdict.failure.isEmpty() && QDir().mkpath(QFileInfo(kept).path())) {
        QSaveFile k(kept);
        const QByteArray output = verdict.output.toUtf8();
        if (k.open(QIODevice::WriteOnly) && k.write(output) == output.size())
            k.commit();
    }
    return verdict;
}

// Python that defines one_sheet(path, rows), which writes an .xlsx of one
// sheet "s" whose sheetData holds the byte strings rows yields,
// inline(ref, text), an inline text cell of bytes, and numbers(first, count,
// columns), rows of numbers. Scripts start with it
// (see run_one_sheet_script).
inline const char* one_sheet_prelude = R"PY(
import sys, os, zipfile
# The parts named by their types too, so that openpyxl finds the workbook.
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>'
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
      '</Types>')
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def rels(target, kind):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/%s" Target="%s"/></Relationships>' % (REL, kind, target))
def inline(ref, text):
    return b'<c r="' + ref.encode() + b'" t="inlineStr"><is><t>' + text + b'</t></is></c>'
def one_sheet(path, rows):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels('xl/workbook.xml', 'officeDocument'))
        z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook '
                   'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s"><sheets>'
                   '<sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>' % REL)
        z.writestr('xl/_rels/workbook.xml.rels', rels('worksheets/sheet1.xml', 'worksheet'))
        with z.open('xl/worksheets/sheet1.xml', 'w') as w:
            w.write(b'<?xml version="1.0" encoding="UTF-8"?><worksheet '
                    b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            for row in rows:
                w.write(row)
            w.write(b'</sheetData></worksheet>')
# count rows from row first, each of a number in each of the columns (letters):
# cells that an import reading other columns has no use for.
def numbers(first, count, columns):
    for r in range(first, first + count):
        yield b'<row r="%d">' % r + b''.join(b'<c r="%s%d"><v>%d</v></c>' % (c.encode(), r, r * (i + 1))
                                             for i, c in enumerate(columns)) + b'</row>'
# Text of little variety, so that it packs well.
def long_text(mib):
    return os.urandom(mib << 20).translate(bytes([ord('a')] * 253 + [ord('b')] * 3))
)PY";

// Runs the script after one_sheet_prelude with the folder as its argument;
// the error output of the script when it fails.
inline QString run_one_sheet_script(const char* text, const QString& folder)
{
    return run_script((QByteArray(one_sheet_prelude) + text).constData(), folder);
}

// Writes every file into the folder; the error output of the script when it fails.
inline QString write_all(const QString& folder)
{
    return run_script(script, folder);
}

} // namespace crafted
