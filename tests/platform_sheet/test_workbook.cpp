// The workbook reader on files written by outside tools: .xls by xlwt, .xlsx
// by openpyxl. Both hold the same cells on their second sheet, which each
// file records as the active tab.

#include "platform/sheet/child_workbook.h"
#include "platform/sheet/workbook.h"
#include "platform/sheet/zip_reader.h"
#include "platform/sheet/zip_writer.h"

#include "support/bounded_child.h"
#include "support/child_test.h"
#include "support/core_filler.h"
#include "support/crafted_workbooks.h"
#include "support/peak_memory.h"
#include "support/sheet_cells.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <csignal>

#include <sched.h>

namespace {

using rv::sheet::Sheet;
using rv::sheet::Workbook;

// Writes both fixtures into the folder. Sheet "打卡" (second, active):
//   row 1: 卡号 | 日期 | 时间 | 数量 | 备注
//   row 2: 00012 (text) | 2023-05-07 (date) | 08:05 (time) | 12 | 3.25
//   row 3: 345 (number) | 2023-05-07 17:31 (date-time) | empty | 1234567890123 | -0.5
//   row 5: 王五 in column 5 only (row 4 empty)
const char* fixture_script = R"PY(
import sys, datetime
folder = sys.argv[1]

import xlwt
wb = xlwt.Workbook(encoding='utf-8')
first = wb.add_sheet('说明')
first.write(0, 0, '第一页')
ws = wb.add_sheet('打卡')
date = xlwt.easyxf(num_format_str='yyyy-mm-dd')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm')
clock = xlwt.easyxf(num_format_str='hh:mm')
for c, t in enumerate(['卡号', '日期', '时间', '数量', '备注']):
    ws.write(0, c, t)
ws.write(1, 0, '00012')
ws.write(1, 1, datetime.date(2023, 5, 7), date)
ws.write(1, 2, datetime.time(8, 5), clock)
ws.write(1, 3, 12)
ws.write(1, 4, 3.25)
ws.write(2, 0, 345)
ws.write(2, 1, datetime.datetime(2023, 5, 7, 17, 31), stamp)
ws.write(2, 3, 1234567890123)
ws.write(2, 4, -0.5)
ws.write(4, 4, '王五')
wb.set_active_sheet(1)
ws.set_selected(True)
first.set_selected(False)
wb.save(folder + '/book.xls')

import openpyxl
wb = openpyxl.Workbook()
first = wb.active
first.title = '说明'
first['A1'] = '第一页'
ws = wb.create_sheet('打卡')
ws.append(['卡号', '日期', '时间', '数量', '备注'])
ws['A2'] = '00012'
ws['B2'] = datetime.date(2023, 5, 7)
ws['B2'].number_format = 'yyyy-mm-dd'
ws['C2'] = datetime.time(8, 5)
ws['C2'].number_format = 'hh:mm'
ws['D2'] = 12
ws['E2'] = 3.25
ws['A3'] = 345
ws['B3'] = datetime.datetime(2023, 5, 7, 17, 31)
ws['B3'].number_format = 'yyyy-mm-dd hh:mm'
ws['D3'] = 1234567890123
ws['E3'] = -0.5
ws['E5'] = '王五'
wb.active = 1
wb.save(folder + '/book.xlsx')

# A workbook whose active tab is the first of three.
wb = openpyxl.Workbook()
wb.active.title = 'one'
wb.active['A1'] = 'one'
wb.create_sheet('two')['A1'] = 'two'
wb.create_sheet('three')['A1'] = 'three'
wb.save(folder + '/first.xlsx')
wb = xlwt.Workbook()
for name in ('one', 'two', 'three'):
    wb.add_sheet(name).write(0, 0, name)
wb.save(folder + '/first.xls')

# Numbers a general format would show with an exponent, and the first days
# of the 1900 date system.
import decimal
numbers = [0.00001, -0.00025, 1.5e-7, 123456789012.345, 1e20, 1.25e17]
days = [datetime.date(1900, 1, 1), datetime.date(1900, 2, 28), datetime.date(1900, 3, 1),
        datetime.date(1901, 1, 1)]
wb = xlwt.Workbook()
ws = wb.add_sheet('n')
for r, n in enumerate(numbers):
    ws.write(r, 0, n)
for r, d in enumerate(days):
    ws.write(r, 1, d, date)
wb.save(folder + '/numbers.xls')
wb = openpyxl.Workbook()
ws = wb.active
for r, n in enumerate(numbers):
    ws.cell(r + 1, 1, n)
for r, d in enumerate(days):
    ws.cell(r + 1, 2, d).number_format = 'yyyy-mm-dd'
wb.save(folder + '/numbers.xlsx')
)PY";

class WorkbookFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        QProcess python;
        // Debian's interpreter holds the packages the install script added,
        // whatever other python3 comes first on the path.
        const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3"))
            ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
        python.start(interpreter,
                     {QStringLiteral("-c"), QString::fromUtf8(fixture_script), dir->path()});
        const testsupport::Waited w = testsupport::wait_bounded(python, QStringLiteral("the Python script of the fixtures"));
        ASSERT_TRUE(w.ended) << w.failure.toStdString();
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    static QTemporaryDir* dir;
};
QTemporaryDir* WorkbookFixtures::dir = nullptr;

// The fixture's cells through a reader of either kind: in this process or
// in the reader's own.
template <class Book> void expect_fixture_cells(const QString& folder)
{
    struct Case {
        int row, column;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "卡号"},      {2, 1, "00012"},         {2, 2, "2023-05-07"},       {2, 3, "08:05"},
        {2, 4, "12"},        {2, 5, "3.25"},          {3, 1, "345"},              {3, 2, "2023-05-07 17:31"},
        {3, 3, ""},          {3, 4, "1234567890123"}, {3, 5, "-0.5"},             {4, 1, ""},
        {5, 5, "王五"},      {5, 1, ""},              {6, 1, ""},                 {1, 9, ""},
    };
    for (const char* file : {"book.xls", "book.xlsx"}) {
        SCOPED_TRACE(file);
        Book book;
        ASSERT_TRUE(book.open(QDir(folder).filePath(QString::fromLatin1(file)))) << book.error_text().toStdString();
        EXPECT_EQ(book.sheet_names(), (QStringList{QStringLiteral("说明"), QStringLiteral("打卡")}));
        EXPECT_EQ(book.active_sheet(), 1);
        Sheet sheet;
        ASSERT_TRUE(book.read_sheet(book.active_sheet(), sheet)) << book.error_text().toStdString();
        EXPECT_EQ(sheet.name, QStringLiteral("打卡"));
        EXPECT_EQ(sheet.row_count, 5);
        EXPECT_EQ(sheet.column_count, 5);
        for (const Case& c : cases)
            EXPECT_EQ(sheet.cell(c.row, c.column), QString::fromUtf8(c.text)) << c.row << "," << c.column;
        Sheet first;
        ASSERT_TRUE(book.read_sheet(0, first));
        EXPECT_EQ(first.cell(1, 1), QStringLiteral("第一页"));
        EXPECT_EQ(first.row_count, 1);
        EXPECT_FALSE(book.read_sheet(2, first));
    }
}

TEST_F(WorkbookFixtures, BothKindsGiveTheSameCellTexts)
{
    expect_fixture_cells<Workbook>(dir->path());
}

// The reader program hands over the same sheets and cells as reading in
// this process.
TEST_F(WorkbookFixtures, TheReaderProcessGivesTheSameCellTexts)
{
    expect_fixture_cells<rv::sheet::ChildWorkbook>(dir->path());
}

// The reader hands over only the rows and columns asked for, of either
// kind of file; the sheet's size is then that of the cells handed over.
TEST_F(WorkbookFixtures, TheReaderGivesOnlyThePartAskedFor)
{
    using rv::sheet::SheetPart;
    struct Case {
        const char* name;
        SheetPart part;
        int rows, columns;
        QList<std::pair<int, int>> present, absent;
    };
    const Case cases[] = {
        {"the header row", {1, 1, {}}, 1, 5, {{1, 1}, {1, 5}}, {{2, 1}, {5, 5}}},
        {"data rows in two columns", {2, 1048576, {1, 4}}, 3, 4, {{2, 1}, {2, 4}, {3, 1}, {3, 4}},
         {{1, 1}, {1, 4}, {2, 2}, {2, 5}, {5, 5}}},
        {"a range of rows", {3, 4, {5}}, 3, 5, {{3, 5}}, {{2, 5}, {5, 5}, {3, 1}}},
        {"no row", {2, 0, {}}, 0, 0, {}, {{1, 1}, {2, 1}}},
    };
    for (const char* file : {"book.xls", "book.xlsx"}) {
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(path(QString::fromLatin1(file)))) << book.error_text().toStdString();
        Workbook whole;
        ASSERT_TRUE(whole.open(path(QString::fromLatin1(file))));
        Sheet all;
        ASSERT_TRUE(whole.read_sheet(1, all));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + ": " + c.name);
            Sheet sheet;
            ASSERT_TRUE(book.read_sheet(1, sheet, c.part)) << book.error_text().toStdString();
            EXPECT_EQ(sheet.name, QStringLiteral("打卡"));
            EXPECT_EQ(sheet.row_count, c.rows);
            EXPECT_EQ(sheet.column_count, c.columns);
            for (const auto& [row, column] : c.present) {
                EXPECT_FALSE(all.cell(row, column).isEmpty()) << row << "," << column;
                EXPECT_EQ(sheet.cell(row, column), all.cell(row, column)) << row << "," << column;
            }
            for (const auto& [row, column] : c.absent)
                EXPECT_EQ(sheet.cell(row, column), QString()) << row << "," << column;
        }
    }
}

// The copy of an .xls with the result texts is written by the reader as a
// new .xlsx of every sheet's cell texts, so the client holds none of them.
TEST_F(WorkbookFixtures, TheCopyOfAnXlsIsWrittenByTheReader)
{
    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(path(QStringLiteral("book.xls")))) << book.error_text().toStdString();
    const QString copy = path(QStringLiteral("book_结果.xlsx"));
    const Workbook::CellTexts texts{{1, {{{2, 6}, QStringLiteral("已导入")}, {{3, 6}, QStringLiteral("未找到记录!")}}}};
    ASSERT_TRUE(book.write_copy_with_texts(copy, texts)) << book.error_text().toStdString();
    rv::sheet::ChildWorkbook result;
    ASSERT_TRUE(result.open(copy)) << result.error_text().toStdString();
    EXPECT_TRUE(result.is_xlsx());
    EXPECT_EQ(result.sheet_names(), (QStringList{QStringLiteral("说明"), QStringLiteral("打卡")}));
    Sheet first, sheet;
    ASSERT_TRUE(result.read_sheet(0, first)) << result.error_text().toStdString();
    EXPECT_EQ(first.cell(1, 1), QStringLiteral("第一页"));
    ASSERT_TRUE(result.read_sheet(1, sheet)) << result.error_text().toStdString();
    EXPECT_EQ(sheet.cell(1, 1), QStringLiteral("卡号"));
    EXPECT_EQ(sheet.cell(2, 1), QStringLiteral("00012"));
    EXPECT_EQ(sheet.cell(3, 2), QStringLiteral("2023-05-07 17:31"));
    EXPECT_EQ(sheet.cell(5, 5), QStringLiteral("王五"));
    EXPECT_EQ(sheet.cell(2, 6), QStringLiteral("已导入"));
    EXPECT_EQ(sheet.cell(3, 6), QStringLiteral("未找到记录!"));
    EXPECT_EQ(sheet.row_count, 5);
    EXPECT_EQ(sheet.column_count, 6);
}

// Numbers come as plain decimal text with their significant digits, and the
// days before 1900-03-01 as the spreadsheet shows them.
TEST_F(WorkbookFixtures, PlainNumbersAndEarlyDays)
{
    const char* numbers[] = {"0.00001", "-0.00025", "0.00000015", "123456789012.345", "100000000000000000000",
                             "125000000000000000"};
    const char* days[] = {"1900-01-01", "1900-02-28", "1900-03-01", "1901-01-01"};
    for (const char* file : {"numbers.xls", "numbers.xlsx"}) {
        SCOPED_TRACE(file);
        Workbook book;
        ASSERT_TRUE(book.open(path(QString::fromLatin1(file)))) << book.error_text().toStdString();
        Sheet sheet;
        ASSERT_TRUE(book.read_sheet(0, sheet)) << book.error_text().toStdString();
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(sheet.cell(r + 1, 1), QString::fromLatin1(numbers[r])) << r + 1;
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(sheet.cell(r + 1, 2), QString::fromLatin1(days[r])) << r + 1;
    }
}

TEST_F(WorkbookFixtures, ActiveTabRecordedAsFirst)
{
    for (const char* file : {"first.xls", "first.xlsx"}) {
        SCOPED_TRACE(file);
        Workbook book;
        ASSERT_TRUE(book.open(path(QString::fromLatin1(file))));
        EXPECT_EQ(book.sheet_names(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
        EXPECT_EQ(book.active_sheet(), 0);
        Sheet sheet;
        ASSERT_TRUE(book.read_sheet(2, sheet));
        EXPECT_EQ(sheet.cell(1, 1), QStringLiteral("three"));
    }
}

// Files that are not workbooks, or damaged ones, are refused at opening with
// a text, never read as empty sheets.
TEST_F(WorkbookFixtures, DamagedFilesAreRefused)
{
    QTemporaryDir bad;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(bad.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    auto read = [](const QString& name) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray xls = read(QStringLiteral("book.xls"));
    const QByteArray xlsx = read(QStringLiteral("book.xlsx"));
    const QString cases[] = {
        bad.filePath(QStringLiteral("missing.xls")),
        write(QStringLiteral("text.xls"), "卡号,日期\n1,2023-05-07\n"),
        write(QStringLiteral("empty.xlsx"), QByteArray()),
        write(QStringLiteral("cut.xls"), xls.left(700)),
        write(QStringLiteral("cut.xlsx"), xlsx.left(xlsx.size() / 2)),
        write(QStringLiteral("zip.xlsx"), QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x')),
    };
    for (const QString& file : cases) {
        SCOPED_TRACE(file.toStdString());
        Workbook book;
        EXPECT_FALSE(book.open(file));
        EXPECT_FALSE(book.error_text().isEmpty());
        EXPECT_FALSE(book.is_open());
    }
}

TEST(WorkbookTexts, NumbersAndSerialDays)
{
    EXPECT_EQ(Workbook::number_text(12.0), QStringLiteral("12"));
    EXPECT_EQ(Workbook::number_text(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(Workbook::number_text(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(Workbook::number_text(1e20), QStringLiteral("100000000000000000000"));
    EXPECT_EQ(Workbook::number_text(-1.5e-7), QStringLiteral("-0.00000015"));
    EXPECT_EQ(Workbook::number_text(2.0 / 3.0), QStringLiteral("0.666666666666667"));
    using S = Workbook::DateShows;
    // The 1900 date system: day 1 is 1900-01-01, day 60 its 29 February.
    EXPECT_EQ(Workbook::serial_text(1.0, S::Date, false), QStringLiteral("1900-01-01"));
    EXPECT_EQ(Workbook::serial_text(59.5, S::DateTime, false), QStringLiteral("1900-02-28 12:00"));
    EXPECT_EQ(Workbook::serial_text(60.0, S::Date, false), QStringLiteral("1900-02-29"));
    EXPECT_EQ(Workbook::serial_text(61.0, S::Date, false), QStringLiteral("1900-03-01"));
    // 45053 is 2023-05-07; 0.336805... is 08:05 a hair below the minute.
    EXPECT_EQ(Workbook::serial_text(45053.0, S::Date, false), QStringLiteral("2023-05-07"));
    EXPECT_EQ(Workbook::serial_text(45053.0 + 485.0 / 1440.0 - 1e-9, S::DateTime, false),
              QStringLiteral("2023-05-07 08:05"));
    EXPECT_EQ(Workbook::serial_text(485.0 / 1440.0, S::Time, false), QStringLiteral("08:05"));
    EXPECT_EQ(Workbook::serial_text(43591.0, S::Date, true), QStringLiteral("2023-05-07"));
    // Seconds only for the kinds that show them, rounded to the whole second.
    const double stamp = 45053.0 + (8 * 3600 + 5 * 60 + 7) / 86400.0 + 1e-9;
    EXPECT_EQ(Workbook::serial_text(stamp, S::DateTimeSeconds, false), QStringLiteral("2023-05-07 08:05:07"));
    EXPECT_EQ(Workbook::serial_text(stamp, S::TimeSeconds, false), QStringLiteral("08:05:07"));
    EXPECT_EQ(Workbook::serial_text(stamp, S::DateTime, false), QStringLiteral("2023-05-07 08:05"));
}

// The cells a sheet keeps: written out of column order, written again, short
// texts shared, a reader's keyed texts kept once, a text longer than 65,535
// characters whole.
TEST(SheetCells, KeptAsWritten)
{
    Sheet sheet;
    const QString long_text(70000, u'长');
    sheet.set_cell(2, 5, QStringLiteral("TRUE"));
    sheet.set_cell(2, 2, QStringLiteral("FALSE"));
    sheet.set_cell(2, 3, QStringLiteral("TRUE"));
    sheet.set_cell(2, 3, QStringLiteral("第三列"));
    sheet.set_cell(2, 4, QString()); // nothing to keep
    sheet.set_cell(4, 1, long_text);
    const QString shared = QStringLiteral("一段共用的文字");
    for (int r = 5; r <= 7; ++r)
        sheet.set_cell(r, 2, shared, 9);
    sheet.set_cell(8, 2, QStringView(), 10);
    sheet.set_cell(0, 1, QStringLiteral("x"));
    sheet.set_cell(1, Sheet::max_columns + 1, QStringLiteral("x"));

    EXPECT_EQ(sheet.row_count, 7);
    EXPECT_EQ(sheet.column_count, 5);
    const struct {
        int row, column;
        QString text;
    } cells[] = {
        {2, 2, QStringLiteral("FALSE")}, {2, 3, QStringLiteral("第三列")}, {2, 4, QString()},
        {2, 5, QStringLiteral("TRUE")},  {2, 1, QString()},               {4, 1, long_text},
        {5, 2, shared},                  {7, 2, shared},                   {8, 2, QString()},
        {1, 1, QString()},               {9, 9, QString()},
    };
    for (const auto& c : cells)
        EXPECT_EQ(sheet.cell(c.row, c.column), c.text) << c.row << "," << c.column;

    const Sheet copy = sheet;
    EXPECT_EQ(copy.cell(4, 1), long_text);
    EXPECT_EQ(copy.cell(2, 3), QStringLiteral("第三列"));
}

} // namespace

namespace {

// A shell script standing in for the reader program.
bool write_stand_in(const QString& path, const char* script)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QByteArray("#!/bin/sh\n") + script + "\n");
    f.close();
    return f.setPermissions(f.permissions() | QFile::ExeOwner);
}

} // namespace

// Reader programs that go wrong, as stand-ins for the real one: whatever the
// stand-in does, opening fails with a text, within the time limit, and the
// reader runs with its address space limited.
TEST(ReaderProcess, AFailingReaderFailsTheOpening)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.filePath(QStringLiteral("book.xlsx"));
    QFile(book).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        const char* script; // $1 is the workbook, $2 the sheet index
        const char* error;
    };
    const Case cases[] = {
        {"killed", "kill -9 $$", "读取程序异常结束"},
        {"failing", "exit 3", "读取程序异常结束"},
        // The header's start, then silence until the end.
        {"cut short", "printf 'RVSR\\001'", "读取程序异常结束"},
        {"another program", "echo hello", "读取程序异常结束"},
        {"hanging", "exec sleep 30", "读取超过1秒"},
        // Working without end: its processor time runs out.
        {"spinning", "while :; do :; done", "读取超过1秒"},
        {"missing", nullptr, "无法启动读取程序:"},
    };
    const QString program = rv::sheet::ChildWorkbook::program();
    rv::sheet::ChildWorkbook::time_limit_ms() = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stand_in = dir.filePath(QString::fromLatin1(c.name));
        if (c.script) {
            ASSERT_TRUE(write_stand_in(stand_in, c.script));
        }
        rv::sheet::ChildWorkbook::program() = stand_in;
        rv::sheet::ChildWorkbook reader;
        EXPECT_FALSE(reader.open(book));
        EXPECT_TRUE(reader.error_text().startsWith(QString::fromUtf8(c.error))) << reader.error_text().toStdString();
        EXPECT_FALSE(reader.cancelled());
        EXPECT_FALSE(reader.is_open());
        EXPECT_EQ(reader.sheet_count(), 0);
    }
    rv::sheet::ChildWorkbook::program() = program;
    rv::sheet::ChildWorkbook::time_limit_ms() = rv::sheet::ChildWorkbook::default_time_limit_ms;
}

// Replies of the reader kept under replies/, given back by a stand-in that
// writes its "workbook" as its reply: the client reads them as outside input,
// refusing them without taking what they claim.
TEST(ReaderProcess, RepliesClaimingMoreThanTheyHoldAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stand_in = dir.filePath(QStringLiteral("reader"));
    ASSERT_TRUE(write_stand_in(stand_in, "exec cat \"$1\""));
    const QDir replies = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("replies"));
    // A list of sheet names claiming 200 million names and holding one: room
    // for them all would be 4.8 GB of address space.
    // An error text claiming 2 GB and holding one character.
    const struct {
        const char* file;
        const char* error;
    } cases[] = {{"names_claimed.bin", "工作表超过65535个"}, {"text_claimed.bin", "读取程序异常结束"}};
    const QString program = rv::sheet::ChildWorkbook::program();
    rv::sheet::ChildWorkbook::program() = stand_in;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString reply = replies.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFileInfo::exists(reply));
        using testsupport::PeakMemory;
        const qint64 size = PeakMemory::status_kb("VmSize:"), peak = PeakMemory::status_kb("VmPeak:");
        rv::sheet::ChildWorkbook reader;
        EXPECT_FALSE(reader.open(reply));
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(PeakMemory::status_kb("VmPeak:"), std::max(peak, size + 1024 * 1024));
#endif
        EXPECT_EQ(reader.error_text(), QString::fromUtf8(c.error));
        EXPECT_FALSE(reader.is_open());
        EXPECT_EQ(reader.sheet_count(), 0);
    }
    rv::sheet::ChildWorkbook::program() = program;
}

namespace {

// What a reader stand-in's reply opened.
struct Treader_run {
    bool opened = false;
    QString error;
    QStringList names;
};

// Opens a book through a stand-in for the reader written in Python, one
// process as a reader is (a shell's cat and sleep would each be a process
// of their own, whose clocks the client does not read). Its reply, a book
// of the one sheet, is cut into `parts` files; the script's `body` writes
// part i with part(i), when and how it likes. The reader's time limit is
// `limit_ms` meanwhile.
Treader_run open_through_stand_in(const QString& folder, const QString& sheet, int parts, const QString& body,
                                  int limit_ms)
{
    Treader_run run;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(rv::sheet::ChildWorkbook::stream_version);
    out << rv::sheet::ChildWorkbook::magic << true << qint32(1) << qint32(0) << false << QStringList{sheet};
    const QString book = QDir(folder).filePath(QStringLiteral("book.xlsx"));
    const qsizetype size = (bytes.size() + parts - 1) / parts;
    for (int i = 0; i < parts; ++i) {
        QFile f(book + QStringLiteral(".%1").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes.mid(i * size, size)) < 0)
            return run.error = QStringLiteral("cannot write ") + f.fileName(), run;
    }
    const QString stand_in = QDir(folder).filePath(QStringLiteral("reader"));
    QFile script(stand_in);
    if (!script.open(QIODevice::WriteOnly))
        return run.error = QStringLiteral("cannot write ") + stand_in, run;
    script.write(QByteArray("#!/usr/bin/python3\n"
                            "import os, sys, time\n"
                            "def part(i):\n"
                            "    with open('%s.%d' % (sys.argv[1], i), 'rb') as f:\n"
                            "        sys.stdout.buffer.write(f.read())\n"
                            "    sys.stdout.buffer.flush()\n")
                 + body.toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    const QString program = rv::sheet::ChildWorkbook::program();
    rv::sheet::ChildWorkbook::program() = stand_in;
    rv::sheet::ChildWorkbook::time_limit_ms() = limit_ms;
    rv::sheet::ChildWorkbook reader;
    run.opened = reader.open(book);
    rv::sheet::ChildWorkbook::program() = program;
    rv::sheet::ChildWorkbook::time_limit_ms() = rv::sheet::ChildWorkbook::default_time_limit_ms;
    run.error = reader.error_text();
    run.names = reader.sheet_names();
    return run;
}

using testsupport::CoreFiller;

// A core this thread may use other than the one it runs on; -1 when it may
// use only one.
int another_core()
{
    cpu_set_t mine;
    if (sched_getaffinity(0, sizeof mine, &mine) != 0)
        return -1;
    const int here = sched_getcpu();
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &mine) && cpu != here)
            return cpu;
    return -1;
}

} // namespace

// A reader that takes longer than the limit by the clock while using little
// of the processor: as long as it writes, it is not stopped. Here its reply
// comes in eight parts over some 2.4 seconds under a limit of one.
TEST(ReaderProcess, AReaderWritingSlowlyIsNotStopped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Treader_run run = open_through_stand_in(dir.path(), QStringLiteral("慢"), 8,
                                                  QStringLiteral("for i in range(8):\n"
                                                                 "    part(i)\n"
                                                                 "    time.sleep(0.3)\n"),
                                                  1000);
    ASSERT_TRUE(run.opened) << run.error.toStdString();
    EXPECT_EQ(run.names, QStringList{QStringLiteral("慢")});
}

// A reader that a busy machine keeps waiting for a core takes longer than
// the limit by the clock, writing nothing and using next to none of the
// processor: while it waits to run it is not standing still, and it is not
// stopped, in the middle of its reply or after its last byte, before it has
// ended. Here the stand-in writes some of its reply, then sits for some
// seconds at the idle priority on a core that a spinning process of this
// test fills, asking for the core again at every turn it gets, then writes
// the rest and ends; the limit is two seconds. Its processor time stays
// below one tick of the process clock all the while (it says so), so only
// the time it spends waiting tells that it has work to do. Kept waiting
// after its whole reply, it ends some six seconds later: longer than a
// fixed wait for its end would give a reader that is done.
TEST(ReaderProcess, AReaderKeptWaitingIsNotStopped)
{
    const int cpu = another_core();
    if (cpu < 0)
        GTEST_SKIP() << "one core only: no core to keep the reader waiting on beside this test";
    const struct {
        const char* name;
        const char* before; // the parts written before the wait
        int seconds;
        const char* after;
    } cases[] = {
        {"in the middle of its reply", "part(0)", 5, "part(1)"},
        {"after its last byte", "part(0)\npart(1)", 6, "pass"},
    };
    QStringList not_kept_waiting;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader's turns on its core are the scheduler's to give: on a
        // machine busy with other work it may be given enough of them to run
        // a tick's worth, and then the try did not keep it waiting and says
        // nothing of the wait. The case is tried again; the reader must be
        // opened every time.
        int kept_waiting = 0;
        qint64 ran_ms = 0;
        for (int attempt = 0; attempt < 3 && kept_waiting == 0; ++attempt) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const CoreFiller filler(cpu);
            ASSERT_TRUE(filler.started());
            const QString used_file = dir.filePath(QStringLiteral("used"));
            const Treader_run run = open_through_stand_in(
                dir.path(), QStringLiteral("等"), 2,
                QStringLiteral("os.sched_setaffinity(0, {%1})\n"
                               "os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))\n"
                               "%2\n"
                               "used = time.process_time()\n"
                               "end = time.monotonic() + %3\n"
                               "while time.monotonic() < end:\n"
                               "    os.sched_yield()\n"
                               "with open('%4', 'w') as f:\n"
                               "    f.write('%d' % round((time.process_time() - used) * 1000))\n"
                               "%5\n")
                    .arg(cpu)
                    .arg(QString::fromLatin1(c.before))
                    .arg(c.seconds)
                    .arg(used_file, QString::fromLatin1(c.after)),
                2000);
            ASSERT_TRUE(run.opened) << run.error.toStdString();
            EXPECT_EQ(run.names, QStringList{QStringLiteral("等")});
            QFile used(used_file);
            ASSERT_TRUE(used.open(QIODevice::ReadOnly));
            ran_ms = used.readAll().toInt();
            if (ran_ms < 10)
                ++kept_waiting;
        }
        if (kept_waiting == 0)
            not_kept_waiting << QStringLiteral("%1 (%2 ms the last time)").arg(QString::fromLatin1(c.name)).arg(ran_ms);
    }
    // A machine too busy to keep the reader off its core cannot show the
    // wait: ctest's summary says so instead of counting it passed.
    if (!not_kept_waiting.isEmpty())
        GTEST_SKIP() << "the machine let the reader run in three tries, so these cases could not keep it waiting: "
                     << not_kept_waiting.join(QStringLiteral("; ")).toStdString();
}

// The user's 取消 stops a reader still at work, and the reader's address
// space is the limit's.
TEST(ReaderProcess, CancelledAndLimited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stand_in = dir.filePath(QStringLiteral("reader"));
    ASSERT_TRUE(write_stand_in(stand_in, "ulimit -v > \"$1.limit\"\nexec sleep 30"));
    const QString program = rv::sheet::ChildWorkbook::program();
    rv::sheet::ChildWorkbook::program() = stand_in;
    rv::sheet::ChildWorkbook reader;
    std::vector<qint64> calls;
    reader.keep_going = [&](qint64 ms) {
        calls.push_back(ms);
        return ms < 200;
    };
    const QString book = dir.filePath(QStringLiteral("book.xls"));
    EXPECT_FALSE(reader.open(book));
    rv::sheet::ChildWorkbook::program() = program;
    EXPECT_EQ(reader.error_text(), QStringLiteral("已取消"));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(reader.cancelled());
    EXPECT_EQ(calls.back(), -1); // told that the reader ended
    QFile limit(book + QStringLiteral(".limit"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(limit.readAll().trimmed(), QByteArray::number(rv::sheet::ChildWorkbook::default_address_limit / 1024));
#endif
}

// The client of a reader that is still at work, run as a test of its own:
// the stand-in says its process number beside the workbook, then sleeps
// far beyond the limit's reach.
TEST(ReaderProcess, DISABLED_AClientKilledMidRead)
{
    const QString book = QDir(qEnvironmentVariable("RV_TEST_FOLDER")).filePath(QStringLiteral("book.xlsx"));
    const QString stand_in = QDir(qEnvironmentVariable("RV_TEST_FOLDER")).filePath(QStringLiteral("reader"));
    ASSERT_TRUE(write_stand_in(stand_in, "echo $$ > \"$1.pid.part\"\nmv \"$1.pid.part\" \"$1.pid\"\nexec sleep 600"));
    rv::sheet::ChildWorkbook::program() = stand_in;
    rv::sheet::ChildWorkbook::time_limit_ms() = 600000;
    rv::sheet::ChildWorkbook reader;
    reader.open(book);
}

// A client that dies mid-read (killed, crashed) takes its reader with it: a
// reader left on its own would work on for nobody, a hostile file keeping a
// core busy for good, as a killed test's spinning stand-in did.
TEST(ReaderProcess, AReaderEndsWithItsClient)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_TEST_FOLDER"), dir.path());
    testsupport::start_child_test(client, env, QStringLiteral("ReaderProcess.DISABLED_AClientKilledMidRead"));
    ASSERT_TRUE(client.waitForStarted(-1));
    QFile pid_file(dir.filePath(QStringLiteral("book.xlsx.pid")));
    const testsupport::Waited started =
        testsupport::wait_until(client, QStringLiteral("the reader to start"), [&] { return pid_file.exists(); });
    ASSERT_TRUE(started.ended) << started.failure.toStdString();
    ASSERT_TRUE(pid_file.open(QIODevice::ReadOnly));
    const pid_t reader = pid_t(pid_file.readAll().trimmed().toInt());
    ASSERT_GT(reader, 0);
    client.kill();
    ASSERT_TRUE(client.waitForFinished(-1));
    // Gone, or a corpse its new parent has yet to collect.
    const auto alive = [reader] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(reader));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || line.mid(close + 2, 1) != "Z";
    };
    const testsupport::Waited ended =
        testsupport::wait_on_clock(QStringLiteral("the reader to end with its client"), [&] { return !alive(); }, 60);
    if (!ended.ended)
        ::kill(reader, SIGKILL);
    EXPECT_TRUE(ended.ended) << ended.failure.toStdString();
}

// The copy with the result texts is written by the reader as well: the
// client's memory does not rise with the sheet it copies, and the copy holds
// the texts beside the sheet's own cells.
TEST(ReaderProcess, TheCopyIsWrittenByTheReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A sheet of 300,000 numbers (about 8 MB of XML) below two rows of texts.
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def rows():
    yield b'<row r="1">' + inline('A1', b'no') + b'</row><row r="2">' + inline('A2', b'X1') + b'</row>'
    for r in range(3, 300003):
        yield b'<row r="%d"><c r="C%d"><v>%d</v></c></row>' % (r, r, r * 7)
one_sheet(sys.argv[1] + '/big.xlsx', rows())
)PY", dir.path()),
              QString());

    rv::sheet::ChildWorkbook book;
    ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("big.xlsx")))) << book.error_text().toStdString();
    const QString copy = dir.filePath(QStringLiteral("big_结果.xlsx"));
    const testsupport::PeakMemory memory;
    ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, {{{2, 5}, QStringLiteral("已导入")}}}}))
        << book.error_text().toStdString();
    if (!testsupport::under_address_sanitizer) {
        EXPECT_LT(memory.rise_kb(), 32 * 1024);
    }

    rv::sheet::ChildWorkbook result;
    ASSERT_TRUE(result.open(copy)) << result.error_text().toStdString();
    Sheet sheet;
    ASSERT_TRUE(result.read_sheet(0, sheet)) << result.error_text().toStdString();
    EXPECT_EQ(sheet.cell(2, 1), QStringLiteral("X1"));
    EXPECT_EQ(sheet.cell(2, 5), QStringLiteral("已导入"));
    EXPECT_EQ(sheet.cell(300002, 3), QString::number(300002 * 7));
    EXPECT_EQ(sheet.row_count, 300002);

    // A sheet the workbook lacks gives the writer's text, and no copy.
    const QString none = dir.filePath(QStringLiteral("none.xlsx"));
    EXPECT_FALSE(book.write_copy_with_texts(none, {{3, {{{1, 1}, QStringLiteral("x")}}}}));
    EXPECT_TRUE(book.error_text().startsWith(QStringLiteral("工作表无法读取:"))) << book.error_text().toStdString();
    EXPECT_FALSE(QFile::exists(none));
}

// A cell holds at most 32,767 characters in a spreadsheet. One of that
// length comes whole; a workbook with a cell of 40 MB of text (1 MB packed),
// which the reader can still read, is refused without this process taking
// in the text.
TEST(ReaderProcess, ATextLongerThanACellCanHoldIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def book(name, text):
    one_sheet(sys.argv[1] + '/' + name, [b'<row r="1">' + inline('A1', b'a') + b'</row><row r="2">'
                                         + inline('C2', text) + b'</row>'])
book('full.xlsx', b'x' * 32767)
book('long.xlsx', long_text(40))
)PY", dir.path()),
              QString());

    rv::sheet::ChildWorkbook book;
    Sheet sheet;
    ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("full.xlsx")))) << book.error_text().toStdString();
    ASSERT_TRUE(book.read_sheet(0, sheet)) << book.error_text().toStdString();
    EXPECT_EQ(sheet.cell(2, 3), QString(32767, u'x'));

    ASSERT_TRUE(book.open(dir.filePath(QStringLiteral("long.xlsx")))) << book.error_text().toStdString();
    const testsupport::PeakMemory memory;
    Sheet refused;
    EXPECT_FALSE(book.read_sheet(0, refused));
    if (!testsupport::under_address_sanitizer) {
        EXPECT_LT(memory.rise_kb(), 32 * 1024);
    }
    EXPECT_EQ(book.error_text(), QStringLiteral("第2行第3列的文字超过32767个字符"));
    EXPECT_FALSE(book.cancelled());
}

// A reply holding a cell outside the part asked for, or naming a shared
// text it never gave, is not the reply of a sound reader: it is refused, and
// the cell is not taken.
TEST(ReaderProcess, ACellOutsideThePartAskedForIsRefused)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(rv::sheet::ChildWorkbook::stream_version);
    out << rv::sheet::ChildWorkbook::magic << true << qint32(1) << qint32(0) << true << QStringList{QStringLiteral("s")}
        << true << QStringLiteral("s");
    const QByteArray head = bytes;
    const struct {
        const char* name;
        qint32 row, column;
        qint32 kind; // -1 its own text, else a shared one given here
        bool taken;
    } cases[] = {{"inside", 2, 3, -1, true},        {"a row above", 1, 3, -1, false},
                 {"a row below", 5, 3, -1, false},  {"another column", 2, 2, -1, false},
                 {"shared, given", 2, 3, 0, true}, {"shared, never given", 2, 3, 1, false},
                 {"of no kind", 2, 3, -2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes = head;
        QDataStream more(&bytes, QIODevice::Append);
        more.setVersion(rv::sheet::ChildWorkbook::stream_version);
        more << c.row << c.column << c.kind;
        if (c.kind == -1 || c.kind == 0)
            more << QStringLiteral("x");
        more << qint32(0);
        QDataStream in(bytes);
        in.setVersion(rv::sheet::ChildWorkbook::stream_version);
        Sheet sheet;
        rv::sheet::ChildReply reply(&sheet, false, {2, 4, {1, 3}});
        reply.parse(in);
        EXPECT_EQ(reply.complete(), c.taken);
        EXPECT_EQ(reply.refused(), !c.taken);
        EXPECT_EQ(sheet.cell(c.row, c.column), c.taken ? QStringLiteral("x") : QString());
    }
}

namespace {

// Writes values.xls with xlwt: the cells a formula, a boolean and an error
// leave, as a spreadsheet program saves them (xlwt itself writes formulas
// without their result, so the records get the results written in), and
// texts of 20,000 and 32,767 characters.
//   row 1: formula =1+2 (result 3) | formula (result 2.5) | TRUE | FALSE | #DIV/0!
//   row 2: formula (result TRUE) | formula (result #N/A) | formula (result the empty text) | 20,000 × "长" | 32,767 × "a"
//   row 3: "tail" | 7
const char* values_script = R"PY(
import sys, struct, xlwt
from xlwt import BIFFRecords
results = {}
def formula_record(self, row, col, xf_index, rpn, calc_flags=0):
    result = results.get((row, col), struct.pack('<Q', 0xFFFF000000000003))
    self._rec_data = struct.pack('<3H', row, col, xf_index) + result + struct.pack('<HL', calc_flags & 3, 0) + rpn
BIFFRecords.FormulaRecord.__init__ = formula_record
results[(0, 0)] = struct.pack('<d', 3.0)
results[(0, 1)] = struct.pack('<d', 2.5)
results[(1, 0)] = bytes([1, 0, 1, 0, 0, 0, 0xFF, 0xFF])
results[(1, 1)] = bytes([2, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF])
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('v')
ws.write(0, 0, xlwt.Formula('1+2'))
ws.write(0, 1, xlwt.Formula('5/2'))
ws.write(0, 2, True)
ws.write(0, 3, False)
ws.row(0).set_cell_error(4, '#DIV/0!')
ws.write(1, 0, xlwt.Formula('1=1'))
ws.write(1, 1, xlwt.Formula('NA()'))
ws.write(1, 2, xlwt.Formula('""'))
ws.write(1, 3, '长' * 20000)
ws.write(1, 4, 'a' * 32767)
ws.write(2, 0, 'tail')
ws.write(2, 1, 7)
wb.save(sys.argv[1] + '/values.xls')
)PY";

} // namespace

// An .xls gives each cell the text it shows, as an .xlsx does: a formula its
// last result, a boolean TRUE or FALSE, an error its text; and a text of any
// length a cell can hold reads whole, the cells after it too.
TEST(XlsCells, FormulasBooleansErrorsAndLongTextsAsShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_script(values_script, dir.path()), QString());
    const QString file = dir.filePath(QStringLiteral("values.xls"));
    const struct {
        int row, column;
        QString text;
    } cells[] = {
        {1, 1, QStringLiteral("3")},     {1, 2, QStringLiteral("2.5")}, {1, 3, QStringLiteral("TRUE")},
        {1, 4, QStringLiteral("FALSE")}, {1, 5, QStringLiteral("#DIV/0!")}, {2, 1, QStringLiteral("TRUE")},
        {2, 2, QStringLiteral("#N/A")},  {2, 3, QString()},               {2, 4, QString(20000, u'长')},
        {2, 5, QString(32767, u'a')},    {3, 1, QStringLiteral("tail")}, {3, 2, QStringLiteral("7")},
    };
    // In this process and through the reader program the client uses.
    Workbook book;
    ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
    Sheet sheet;
    ASSERT_TRUE(book.read_sheet(0, sheet)) << book.error_text().toStdString();
    rv::sheet::ChildWorkbook child;
    ASSERT_TRUE(child.open(file)) << child.error_text().toStdString();
    Sheet read;
    ASSERT_TRUE(child.read_sheet(0, read)) << child.error_text().toStdString();
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        EXPECT_EQ(sheet.cell(c.row, c.column).size(), c.text.size());
        EXPECT_EQ(sheet.cell(c.row, c.column), c.text);
        EXPECT_EQ(read.cell(c.row, c.column), c.text);
    }
}

// A sheet whose cells all name one shared text of 32,767 characters: the
// reader sends the text once and the client keeps it once, so what the
// client holds does not grow with the cells that name it. A header row of
// 16,384 such cells, and 2,000 rows of five.
TEST(ReaderProcess, ATextManyCellsShareCrossesOnceAndIsKeptOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def shared_book(path, rows):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels('xl/workbook.xml', 'officeDocument'))
        z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook '
                   'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s"><sheets>'
                   '<sheet name="s" sheetId="1" r:id="rId1"/></sheets></workbook>' % REL)
        z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships '
                   'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
                   '</Relationships>' % (REL, REL))
        z.writestr('xl/sharedStrings.xml', '<?xml version="1.0" encoding="UTF-8"?><sst '
                   'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1">'
                   '<si><t>%s</t></si></sst>' % ('x' * 32767))
        z.writestr('xl/worksheets/sheet1.xml', b'<?xml version="1.0" encoding="UTF-8"?><worksheet '
                   b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                   + b''.join(rows) + b'</sheetData></worksheet>')
shared = b'<c t="s"><v>0</v></c>'
shared_book(sys.argv[1] + '/header.xlsx', [b'<row r="1">' + shared * 16384 + b'</row>'])
shared_book(sys.argv[1] + '/rows.xlsx', [b'<row r="%d">' % r + shared * 5 + b'</row>' for r in range(1, 2001)])
)PY", dir.path()),
              QString());
    const QString text(32767, u'x');
    const struct {
        const char* file;
        int rows, columns;
    } cases[] = {{"header.xlsx", 1, 16384}, {"rows.xlsx", 2000, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(dir.filePath(QString::fromLatin1(c.file)))) << book.error_text().toStdString();
        const testsupport::PeakMemory memory;
        Sheet sheet;
        ASSERT_TRUE(book.read_sheet(0, sheet)) << book.error_text().toStdString();
        const long rise_kb = memory.rise_kb();
        EXPECT_EQ(sheet.row_count, c.rows);
        EXPECT_EQ(sheet.column_count, c.columns);
        EXPECT_EQ(sheet.cell(c.rows, c.columns), text);
        EXPECT_EQ(sheet.cell(1, 1), text);
        // One text of 64 KB and eight bytes a cell.
        EXPECT_LT(sheet.held_bytes(), 2 * 1024 * 1024);
        if (!testsupport::under_address_sanitizer) {
            EXPECT_LT(rise_kb, 32 * 1024);
        }
    }
}

// A reply whose cells hold more text than the bound, each text of a cell's
// length, is refused once past the bound, naming it, before the client
// holds more.
TEST(ReaderProcess, AReplyPastTheBoundOnItsTextsIsRefused)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(rv::sheet::ChildWorkbook::stream_version);
    out << rv::sheet::ChildWorkbook::magic << true << qint32(1) << qint32(0) << true << QStringList{QStringLiteral("s")}
        << true << QStringLiteral("s");
    const QString text(32767, u'x');
    const qint64 cells = rv::sheet::ChildReply::max_text_chars / text.size() + 2;
    for (qint64 i = 0; i < cells; ++i)
        out << qint32(i / 16 + 1) << qint32(i % 16 + 1) << qint32(-1) << text;
    out << qint32(0);
    QDataStream in(bytes);
    in.setVersion(rv::sheet::ChildWorkbook::stream_version);
    Sheet sheet;
    rv::sheet::ChildReply reply(&sheet);
    reply.parse(in);
    EXPECT_TRUE(reply.refused());
    EXPECT_FALSE(reply.complete());
    EXPECT_EQ(reply.error, QStringLiteral("读取的单元格文字超过%1个字符").arg(rv::sheet::ChildReply::max_text_chars));
    // Two bytes a character, and room for as much again while the texts grow.
    EXPECT_LT(sheet.held_bytes(), 4 * rv::sheet::ChildReply::max_text_chars + (8 << 20));
}

// A reply naming a cell far down and then one a little further holds the
// index of its rows within the rows a sheet can have: it grows by doubling,
// never past that.
TEST(ReaderProcess, ARowsIndexGrowsWithinTheRowsASheetCanHave)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(rv::sheet::ChildWorkbook::stream_version);
    out << rv::sheet::ChildWorkbook::magic << true << qint32(1) << qint32(0) << true << QStringList{QStringLiteral("s")}
        << true << QStringLiteral("s");
    out << qint32(655455) << qint32(1) << qint32(-1) << QStringLiteral("a") << qint32(683520) << qint32(1) << qint32(-1)
        << QStringLiteral("b") << qint32(Sheet::max_rows) << qint32(2) << qint32(-1) << QStringLiteral("c") << qint32(0);
    QDataStream in(bytes);
    in.setVersion(rv::sheet::ChildWorkbook::stream_version);
    Sheet sheet;
    rv::sheet::ChildReply reply(&sheet);
    reply.parse(in);
    ASSERT_FALSE(reply.refused()) << reply.error.toStdString();
    EXPECT_EQ(sheet.cell(683520, 1), QStringLiteral("b"));
    EXPECT_EQ(sheet.cell(Sheet::max_rows, 2), QStringLiteral("c"));
    // The index of rows: one entry for each row a sheet can have, at most.
    EXPECT_LE(sheet.held_bytes(), qint64(Sheet::max_rows) * qint64(sizeof(std::vector<int>)) + 4096);
}

namespace {

// Packs each <case>.sheet file of the folder as the one sheet "s" of
// <case>.xlsx, with a formula chain part named by the content types and the
// workbook's relations, written before the sheet.
const char* pack_sheets_script = R"PY(
import sys, glob, zipfile
folder = sys.argv[1]
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
S = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>'
      '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>'
      '<Override PartName="/xl/calcChain.xml" ContentType="%scalcChain+xml"/></Types>' % (S, S, S))
for path in glob.glob(folder + '/*.sheet'):
    with zipfile.ZipFile(path[:-6] + '.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % (P, R))
        z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="s" sheetId="1" '
                   'r:id="rId1"/></sheets></workbook>' % (M, R))
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
                   'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/calcChain" '
                   'Target="calcChain.xml"/></Relationships>' % (P, R, R))
        z.writestr('xl/calcChain.xml', '<calcChain xmlns="%s"><c r="B1" i="1"/></calcChain>' % M)
        z.writestr('xl/worksheets/sheet1.xml', open(path, 'rb').read())
)PY";

// Each copy named on the command line as openpyxl reads it: "== <file>",
// its cells with a value as "A1=value" row by row, then whether the
// formula chain part, its content type and its relation are still there.
const char* read_copies_script = R"PY(
import sys, os, zipfile, openpyxl
for path in sys.argv[2:]:
    print('==', os.path.basename(path))
    for row in openpyxl.load_workbook(path).active.iter_rows():
        for c in row:
            if c.value is not None:
                print('%s=%s' % (c.coordinate, c.value))
    with zipfile.ZipFile(path) as z:
        print('chain', 'xl/calcChain.xml' in z.namelist(), b'calcChain' in z.read('[Content_Types].xml'),
              b'calcChain' in z.read('xl/_rels/workbook.xml.rels'))
)PY";

QString run_copy_reader(const char* script, const QStringList& arguments)
{
    QProcess python;
    python.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                    : QStringLiteral("python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    if (const testsupport::Waited w = testsupport::wait_bounded(python, QStringLiteral("the Python reader of the copy"), {300000, 120000});
        !w.ended)
        return QStringLiteral("python: ") + w.failure;
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QStringLiteral("python: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput());
}

QByteArray copied_sheet_xml(const QString& path)
{
    rv::sheet::ZipReader zip;
    QByteArray xml;
    if (!zip.open(path) || !zip.read(QStringLiteral("xl/worksheets/sheet1.xml"), xml))
        return QByteArrayLiteral("(unreadable)");
    return xml;
}

} // namespace

// The copy edits the sheet's XML as it reads it, a chunk at a time: what
// looks like a tag inside an attribute, a comment, a CDATA section or an
// instruction is not taken for one, and each case comes out the same
// whatever the chunks (one byte at a time puts every row's start and end
// on a chunk's edge). Where a program indents the sheet's XML, an edited
// row keeps every tag whole (a tag after the blanks lost its '<' before). A
// sheet whose XML cannot be followed gives no copy and leaves an older one
// as it was.
TEST(SheetCopy, RowsAreEditedAsTheSheetIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const auto sheet = [&](const char* body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + main_ns + "\">"
               + QByteArray(body) + "</worksheet>";
    };
    using Texts = std::map<std::pair<int, int>, QString>;
    struct Case {
        const char* name;
        QByteArray xml;
        Texts texts;
        const char* cells;    // as read_copies_script gives them; null when the copy fails
        const char* xml_part; // a piece of the copy's sheet XML, when given
    };
    const Case cases[] = {
        {"attribute", sheet("<sheetPr codeName=\"a/>sheetData>\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\" "
                            "vm=\"1>2/>\"><is><t>a</t></is></c></row></sheetData>"),
         {{{1, 2}, QStringLiteral("新")}, {{2, 1}, QStringLiteral("b")}},
         "A1=a\nB1=新\nA2=b\nchain True True True\n",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" vm=\"1>2/>\"><is><t>a</t></is></c><c r=\"B1\""},
        {"hidden", sheet("<sheetData><!-- <row r=\"1\"><c r=\"A1\"><v>9</v></c></row> --><row r=\"1\"><c r=\"A1\" "
                         "t=\"inlineStr\"><is><t><![CDATA[x</c></row><row r=\"5\">]]></t></is></c></row>"
                         "<?keep <row r=\"3\"/> ?><row r=\"4\"><c r=\"A4\"><v>4</v></c></row></sheetData>"),
         {{{1, 2}, QStringLiteral("甲")}, {{3, 1}, QStringLiteral("乙")}, {{4, 2}, QStringLiteral("丙")}},
         "A1=x</c></row><row r=\"5\">\nB1=甲\nA3=乙\nA4=4\nB4=丙\nchain True True True\n",
         "<?keep <row r=\"3\"/> ?><row r=\"3\"><c r=\"A3\""},
        {"prefixed", "<x:worksheet xmlns:x=\"" + main_ns + "\"><x:sheetData><x:row r=\"1\" spans=\"1:1\"><x:c r=\"A1\" "
                     "t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>",
         {{{1, 2}, QStringLiteral("b")}, {{2, 1}, QStringLiteral("<c&>")}},
         "A1=a\nB1=b\nA2=<c&>\nchain True True True\n",
         "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c><x:c r=\"B1\" t=\"inlineStr\">"
         "<x:is><x:t xml:space=\"preserve\">b</x:t></x:is></x:c></x:row><x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\">"
         "<x:is><x:t xml:space=\"preserve\">&lt;c&amp;&gt;</x:t></x:is></x:c></x:row></x:sheetData>"},
        {"empty rows", sheet("<sheetData><row r=\"1\"/><row r=\"2\" spans=\"1:3\" /><row r=\"3\"><c r=\"A3\"><v>3</v></c>"
                             "</row></sheetData>"),
         {{{2, 2}, QStringLiteral("b")}},
         "B2=b\nA3=3\nchain True True True\n",
         "<row r=\"1\"/><row r=\"2\"><c r=\"B2\""},
        {"empty sheet", sheet("<sheetData />"),
         {{{2, 1}, QStringLiteral("a")}, {{4, 3}, QStringLiteral("c")}},
         "A2=a\nC4=c\nchain True True True\n",
         "<sheetData><row r=\"2\"><c r=\"A2\""},
        {"rows missing", sheet("<sheetData><row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"C2\"><v>6</v></c></row>"
                               "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row></sheetData>"),
         {{{1, 1}, QStringLiteral("一")}, {{2, 2}, QStringLiteral("二")}, {{3, 1}, QStringLiteral("三")},
          {{4, 1}, QStringLiteral("四")}, {{7, 1}, QStringLiteral("七")}},
         "A1=一\nA2=2\nB2=二\nC2=6\nA3=三\nA4=四\nA5=5\nA7=七\nchain True True True\n",
         "<c r=\"A2\"><v>2</v></c><c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">二</t></is></c>"
         "<c r=\"C2\"><v>6</v></c></row><row r=\"3\">"},
        {"formula", sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1+1</f><v>2</v></c>"
                          "<c r=\"C1\"><f>A1*3</f><v>3</v></c></row></sheetData>"),
         {{{1, 2}, QStringLiteral("文字")}},
         "A1=1\nB1=文字\nC1==A1*3\nchain False False False\n",
         nullptr},
        {"unnamed cells", "\xEF\xBB\xBF" + sheet("<sheetData><row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c>"
                                                  "</row>\n<row><c><v>3</v></c></row></sheetData>"),
         {{{1, 2}, QStringLiteral("x")}, {{2, 2}, QStringLiteral("y")}},
         "A1=a\nB1=x\nA2=3\nB2=y\nchain True True True\n",
         nullptr},
        {"extension list", sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>\n  <extLst><ext uri=\"u\"/></extLst>"
                                 "</row></sheetData>"),
         {{{1, 3}, QStringLiteral("c")}},
         "A1=1\nC1=c\nchain True True True\n",
         "</c><extLst><ext uri=\"u\"/></extLst></row>"},
        // As a program that indents its XML writes it.
        {"indented", sheet("\n  <sheetData>\n    <row r=\"1\">\n      <c r=\"A1\"><v>1</v></c>\n      <c r=\"C1\"><v>3</v>"
                           "</c>\n    </row> <row r=\"2\">\n      <c r=\"A2\"><v>2</v></c>\n    </row>\n  </sheetData>\n"),
         {{{1, 2}, QStringLiteral("b")}, {{2, 2}, QStringLiteral("d")}},
         "A1=1\nB1=b\nC1=3\nA2=2\nB2=d\nchain True True True\n",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">b</t></is></c>"
         "<c r=\"C1\"><v>3</v></c></row> <row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\""},
        {"ended by another name", sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</c></row></sheetData>"),
         {{{1, 2}, QStringLiteral("x")}}, nullptr, nullptr},
        {"attribute without quotes", sheet("<sheetData><row r=1><c r=\"A1\"><v>1</v></c></row></sheetData>"),
         {{{1, 2}, QStringLiteral("x")}}, nullptr, nullptr},
        {"comment never closed", sheet("<sheetData><!-- <row r=\"1\"/></sheetData>"),
         {{{1, 2}, QStringLiteral("x")}}, nullptr, nullptr},
        // Read as empty by the reader: its rows go where the format has them.
        {"no sheetData", sheet("<sheetPr/>"), {{{1, 2}, QStringLiteral("x")}}, "B1=x\nchain True True True\n",
         "<sheetPr/><sheetData><row r=\"1\"><c r=\"B1\""},
        {"no sheetData, margins after", sheet("<sheetFormatPr defaultRowHeight=\"15\"/><pageMargins left=\"1\" right=\"1\" "
                                              "top=\"1\" bottom=\"1\" header=\"0\" footer=\"0\"/>"),
         {{{2, 1}, QStringLiteral("y")}}, "A2=y\nchain True True True\n",
         "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData><row r=\"2\"><c r=\"A2\""},
        {"no sheetData, nothing to put", sheet("<sheetPr/>"), {}, "chain True True True\n", "<sheetPr/></worksheet>"},
        {"cut short", sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>").chopped(12),
         {{{1, 2}, QStringLiteral("x")}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        QFile f(dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".sheet")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
    }
    ASSERT_EQ(crafted::run_script(pack_sheets_script, dir.path()), QString());

    const qsizetype chunks[] = {1, 2, 7, Workbook::copy_chunk_bytes()};
    const qsizetype usual_chunk = Workbook::copy_chunk_bytes();
    QStringList copies;
    QString expected;
    for (const qsizetype chunk : chunks) {
        Workbook::copy_chunk_bytes() = chunk;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            Workbook book;
            ASSERT_TRUE(book.open(dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xlsx"))));
            const QString copy = dir.filePath(QStringLiteral("%1_%2.xlsx").arg(QString::fromLatin1(c.name)).arg(chunk));
            // An older copy of that name.
            QFile older(copy);
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("older");
            older.close();
            const bool written = book.write_copy_with_texts(copy, {{0, c.texts}});
            EXPECT_EQ(written, c.cells != nullptr) << book.error_text().toStdString();
            if (!c.cells) {
                EXPECT_EQ(book.error_text(), QStringLiteral("工作表无法读取:s"));
                ASSERT_TRUE(older.open(QIODevice::ReadOnly));
                EXPECT_EQ(older.readAll(), QByteArray("older"));
                older.close();
                EXPECT_EQ(QDir(dir.path()).entryList({QFileInfo(copy).fileName() + QStringLiteral("*")}),
                          QStringList{QFileInfo(copy).fileName()});
                continue;
            }
            if (c.xml_part) {
                const QByteArray xml = copied_sheet_xml(copy);
                EXPECT_TRUE(xml.contains(c.xml_part)) << xml.toStdString();
            }
            copies << copy;
            expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + u'\n' + QString::fromUtf8(c.cells);
        }
    }
    Workbook::copy_chunk_bytes() = usual_chunk;
    EXPECT_EQ(run_copy_reader(read_copies_script, QStringList{QString()} + copies).toStdString(), expected.toStdString());
}

// The copy puts the results where the reader read the cells: a sheet part
// in another encoding than UTF-8 (UTF-16 as the format allows, ISO-8859-1
// declared) is copied as the reader decodes it, and its results read back
// as written; a cell naming another row than its own, or rows going back,
// are refused by both, never read one way and copied another.
TEST(SheetCopy, TheCopyAndTheReaderAgreeOnEveryCell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString main_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const auto sheet = [&](const QString& declaration, const QString& rows) {
        return declaration + QStringLiteral("<worksheet xmlns=\"") + main_ns + QStringLiteral("\"><sheetData>") + rows
               + QStringLiteral("</sheetData></worksheet>");
    };
    const auto utf16 = [](const QString& text, bool little, bool mark) {
        QStringEncoder encode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                              mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encode(text));
    };
    const QString row_one = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>结果1</t></is></c></row>");
    const QString declared16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    const QString result = QStringLiteral("结果2");
    struct Case {
        const char* name;
        QByteArray xml;
        const char* cells; // as read_copies_script gives them; null when both refuse the sheet
        const char* error; // the copy's text when it is refused
    };
    const Case cases[] = {
        {"utf16 marked", utf16(sheet(declared16, row_one), true, true), "A1=结果1\nB1=结果2\nchain True True True\n", nullptr},
        {"utf16 big-endian", utf16(sheet(declared16, row_one), false, true), "A1=结果1\nB1=结果2\nchain True True True\n",
         nullptr},
        // Without its byte order mark UTF-16 is taken little-endian only.
        {"utf16 unmarked", utf16(sheet(declared16, row_one), true, false), "A1=结果1\nB1=结果2\nchain True True True\n",
         nullptr},
        {"utf16 big-endian unmarked", utf16(sheet(declared16, row_one), false, false), nullptr, "工作表无法读取:s"},
        // A mark and a declaration that name two encodings.
        {"utf16 marked, declared utf-8", utf16(sheet(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), row_one), true, true),
         nullptr, "工作表无法读取:s"},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"" + main_ns.toLatin1()
                       + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>"
                         "</sheetData></worksheet>",
         "A1=café\nB1=结果2\nchain True True True\n", nullptr},
        {"unknown encoding", sheet(QStringLiteral("<?xml version=\"1.0\" encoding=\"x-no-such-42\"?>"), row_one).toLatin1(),
         nullptr, "工作表s的文字编码x-no-such-42无法识别"},
        {"cell of another row", sheet(QString(), QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B5\"><v>5</v></c>"
                                                                "</row><row r=\"5\"><c r=\"A5\"><v>6</v></c></row>")).toUtf8(),
         nullptr, "工作表无法读取:s(第1行,单元格B5)"},
        {"cell of another row, not edited", sheet(QString(), QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                                            "<row r=\"2\"><c r=\"A1\"><v>2</v></c></row>")).toUtf8(),
         nullptr, "工作表无法读取:s(第2行,单元格A1)"},
        {"rows going back", sheet(QString(), QStringLiteral("<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                                                            "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")).toUtf8(),
         nullptr, "工作表无法读取:s(第1行)"},
        {"row repeated", sheet(QString(), QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                         "<row r=\"1\"><c r=\"C1\"><v>3</v></c></row>")).toUtf8(),
         "A1=1\nB1=结果2\nC1=3\nchain True True True\n", nullptr},
        // XML the reader refuses the copy once took as sound.
        {"nested too deeply", (QStringLiteral("<worksheet xmlns=\"") + main_ns + QStringLiteral("\"><sheetData>") + row_one
                               + QStringLiteral("</sheetData><extLst>") + QStringLiteral("<ext>").repeated(40)
                               + QStringLiteral("</ext>").repeated(40) + QStringLiteral("</extLst></worksheet>")).toUtf8(),
         nullptr, "工作表无法读取:s"},
        {"entity never declared", sheet(QString(), QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>结果&amp;&nbsp;1"
                                                                  "</t></is></c></row>")).toUtf8(),
         nullptr, "工作表无法读取:s"},
        {"prefix never declared", sheet(QString(), row_one + QStringLiteral("<x:row r=\"2\"/>")).toUtf8(), nullptr,
         "工作表无法读取:s"},
        {"attribute given twice", sheet(QString(), QStringLiteral("<row r=\"1\" r=\"1\"><c r=\"A1\"><v>1</v></c></row>")).toUtf8(),
         nullptr, "工作表无法读取:s"},
        {"a second root", (sheet(QString(), row_one) + QStringLiteral("<worksheet/>")).toUtf8(), nullptr, "工作表无法读取:s"},
        {"declaration not first", sheet(QStringLiteral(" <?xml version=\"1.0\"?>"), row_one).toUtf8(), nullptr,
         "工作表无法读取:s"},
        {"control character", sheet(QString(), QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>结果\x01"
                                                              "</t></is></c></row>")).toUtf8(),
         nullptr, "工作表无法读取:s"},
    };
    for (const Case& c : cases) {
        QFile f(dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".sheet")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
    }
    ASSERT_EQ(crafted::run_script(pack_sheets_script, dir.path()), QString());
    QStringList copies;
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xlsx"));
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
        Sheet read;
        EXPECT_EQ(book.read_sheet(0, read), c.cells != nullptr) << book.error_text().toStdString();
        const QString copy = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral("_结果.xlsx"));
        EXPECT_EQ(book.write_copy_with_texts(copy, {{0, {{{1, 2}, result}}}}), c.cells != nullptr)
            << book.error_text().toStdString();
        if (!c.cells) {
            EXPECT_EQ(book.error_text(), QString::fromUtf8(c.error));
            EXPECT_FALSE(QFileInfo::exists(copy));
            continue;
        }
        EXPECT_EQ(read.cell(1, 1), c.name == std::string("latin1") ? QStringLiteral("café")
                                   : c.name == std::string("row repeated") ? QStringLiteral("1")
                                                                           : QStringLiteral("结果1"));
        // The copy read again by the reader gives the result where it was put.
        rv::sheet::ChildWorkbook again;
        Sheet copied;
        ASSERT_TRUE(again.open(copy) && again.read_sheet(0, copied)) << again.error_text().toStdString();
        EXPECT_EQ(copied.cell(1, 2), result);
        copies << copy;
        expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + u'\n' + QString::fromUtf8(c.cells);
    }
    EXPECT_EQ(run_copy_reader(read_copies_script, QStringList{QString()} + copies).toStdString(), expected.toStdString());
}

// Both numbers are optional: a row without one is the row its cells name
// (rows a writer skipped stay empty), or the one after the last when they
// name none. Only a place going back, or one row's cells naming two rows,
// is refused, by the reader and the copy alike, with where it was found.
TEST(SheetCopy, RowsWithoutNumbersArePlacedByTheirCells)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto sheet = [](const char* rows) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>")
               + rows + "</sheetData></worksheet>";
    };
    using Texts = std::map<std::pair<int, int>, QString>;
    struct Case {
        const char* name;
        QByteArray xml;
        const char* cells;   // as the reader reads the sheet; null when it is refused
        Texts texts;
        const char* copied;  // the copy as the reader reads it
        const char* error;   // the text of both when refused
        bool common = true;  // openpyxl reads the copy the same
    };
    const Case cases[] = {
        {"rows skipped", sheet("<row><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row><row><c r=\"A2\"><v>2</v></c>"
                               "</row><row><c r=\"A5\"><v>5</v></c><c r=\"C5\"><v>7</v></c></row>"),
         "A1=a A2=2 A5=5 C5=7", {{{3, 1}, QStringLiteral("甲")}, {{5, 2}, QStringLiteral("乙")}},
         "A1=a A2=2 A3=甲 A5=5 B5=乙 C5=7", nullptr},
        {"named after an unnamed cell", sheet("<row><c><v>1</v></c><c r=\"B3\"><v>2</v></c></row>"), "A3=1 B3=2",
         {{{3, 3}, QStringLiteral("甲")}}, "A3=1 B3=2 C3=甲", nullptr, false},
        {"no cell named", sheet("<row><c><v>1</v></c></row><row/><row><c><v>3</v></c></row>"), "A1=1 A3=3",
         {{{2, 2}, QStringLiteral("甲")}}, "A1=1 B2=甲 A3=3", nullptr},
        {"after numbered rows", sheet("<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row><c><v>3</v></c></row>"
                                      "<row><c r=\"B7\"><v>7</v></c></row>"),
         "A2=2 A3=3 B7=7", {{{5, 1}, QStringLiteral("甲")}, {{7, 1}, QStringLiteral("乙")}},
         "A2=2 A3=3 A5=甲 A7=乙 B7=7", nullptr, false},
        {"named row going back", sheet("<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row><c r=\"A2\"><v>2</v></c></row>"),
         nullptr, {{{1, 2}, QStringLiteral("甲")}}, nullptr, "工作表无法读取:s(第2行,单元格A2)"},
        {"one row naming two", sheet("<row><c r=\"A1\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>"), nullptr,
         {{{1, 2}, QStringLiteral("甲")}}, nullptr, "工作表无法读取:s(第1行,单元格B2)"},
        {"numbered row going back", sheet("<row r=\"3\"/><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), nullptr,
         {{{4, 1}, QStringLiteral("甲")}}, nullptr, "工作表无法读取:s(第1行)"},
    };
    for (const Case& c : cases) {
        QFile f(dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".sheet")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
    }
    ASSERT_EQ(crafted::run_script(pack_sheets_script, dir.path()), QString());
    const auto cells = [](const Sheet& sheet) {
        QStringList out;
        sheet.for_each_cell([&](int row, int column, QStringView text) {
            out << QStringLiteral("%1%2=%3").arg(QChar(u'A' + column - 1)).arg(row).arg(text);
        });
        return out.join(u' ');
    };
    QStringList copies;
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".xlsx"));
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
        Sheet read;
        const bool was_read = book.read_sheet(0, read);
        EXPECT_EQ(was_read, c.cells != nullptr) << book.error_text().toStdString();
        const QString copy = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral("_结果.xlsx"));
        if (!c.cells) {
            EXPECT_EQ(book.error_text(), QString::fromUtf8(c.error));
            EXPECT_FALSE(book.write_copy_with_texts(copy, {{0, c.texts}}));
            EXPECT_EQ(book.error_text(), QString::fromUtf8(c.error));
            EXPECT_FALSE(QFileInfo::exists(copy));
            continue;
        }
        EXPECT_EQ(cells(read), QString::fromUtf8(c.cells));
        ASSERT_TRUE(book.write_copy_with_texts(copy, {{0, c.texts}})) << book.error_text().toStdString();
        rv::sheet::ChildWorkbook again;
        Sheet copied;
        ASSERT_TRUE(again.open(copy) && again.read_sheet(0, copied)) << again.error_text().toStdString();
        EXPECT_EQ(cells(copied), QString::fromUtf8(c.copied));
        if (c.common) {
            copies << copy;
            expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + u'\n'
                        + QString::fromUtf8(c.copied).replace(u' ', u'\n') + QStringLiteral("\nchain True True True\n");
        }
    }
    EXPECT_EQ(run_copy_reader(read_copies_script, QStringList{QString()} + copies).toStdString(), expected.toStdString());
}

namespace {

using testsupport::cells_with;

// For each original, copy and texts ("A2=甲 B3=乙") named on the command
// line: "== <copy>" and "same" when openpyxl reads the copy as the original
// with the texts put in, else what differs.
const char* compare_copies_script = R"PY(
import sys, os, openpyxl
args = sys.argv[2:]
for original, copy, texts in zip(args[0::3], args[1::3], args[2::3]):
    print('==', os.path.basename(copy))
    def cells(path):
        return {c.coordinate: c.value for row in openpyxl.load_workbook(path).active.iter_rows()
                for c in row if c.value is not None}
    want = cells(original)
    for t in texts.split():
        at, value = t.split('=', 1)
        want[at] = value
    got = cells(copy)
    print('same' if got == want else 'differs: %r against %r' % (got, want))
)PY";

} // namespace

// The copy walks a sheet with the reader's own walk: it refuses exactly
// what the reader refuses, with the same text, and puts every result where
// the reader reads the cells, for sound forms of every kind and for the
// forms that were once judged apart (a sheet of its root alone, UTF-16
// big-endian declared so without a mark, an empty row past the last row a
// sheet can have, followed by a row, by bytes that are not XML or by the
// sheet's end, two blocks of rows, a cell inside another element of a row). The copy read back by the reader is what was read with the results
// put in; openpyxl reads it as the original with the results put in.
TEST(SheetCopy, TheCopyJudgesAndPlacesEveryCellAsTheReaderDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString main_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const auto sheet = [&](const QString& rows) {
        return head + QStringLiteral("<worksheet xmlns=\"") + main_ns + QStringLiteral("\"><sheetData>") + rows
               + QStringLiteral("</sheetData></worksheet>");
    };
    const auto encoded = [](const QString& text, QStringConverter::Encoding e, bool mark) {
        QStringEncoder encode(e, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encode(text));
    };
    const QString rows = QStringLiteral(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c><c r=\"C1\"><v>3</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><v>2.5</v></c></row>");
    const auto declared = [&](const char* encoding) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><worksheet xmlns=\"").arg(QLatin1String(encoding))
               + main_ns + QStringLiteral("\"><sheetData>") + rows + QStringLiteral("</sheetData></worksheet>");
    };
    const std::map<std::pair<int, int>, QString> texts = {{{1, 2}, QStringLiteral("甲")},
                                                          {{2, 1}, QStringLiteral("乙")},
                                                          {{3, 2}, QStringLiteral("丙")}};
    struct Case {
        const char* name;
        QByteArray xml;
        const char* error; // of both, when the sheet is refused
    };
    const Case cases[] = {
        // Sound forms.
        {"numbered", sheet(rows).toUtf8(), nullptr},
        {"unnumbered", sheet(QStringLiteral("<row><c t=\"inlineStr\"><is><t>名称</t></is></c><c/><c><v>3</v></c></row>"
                                            "<row/><row><c/><c><v>2.5</v></c></row>")).toUtf8(), nullptr},
        {"mixed", sheet(QStringLiteral("<row><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c><c r=\"C1\"><v>3</v></c>"
                                       "</row><row r=\"2\"/><row><c/><c><v>2.5</v></c><c r=\"D3\"><v>4</v></c></row>"
                                       "<row><c r=\"B6\"><v>6</v></c></row>")).toUtf8(), nullptr},
        {"rich runs", sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>名</t></r><r><rPr><b/></rPr>"
                                           "<t>称</t></r><rPh sb=\"0\" eb=\"1\"><t>めい</t></rPh></is></c></row>")).toUtf8(),
         nullptr},
        {"formula given way", sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1+1</f><v>2</v></c>"
                                                   "</row>")).toUtf8(), nullptr},
        {"prefixed", ("<x:worksheet xmlns:x=\"" + main_ns + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v>"
                      "</x:c></x:row><x:row r=\"3\"><x:c r=\"C3\"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>").toUtf8(),
         nullptr},
        {"indented", (head + "\n<!-- made by hand -->\n<worksheet xmlns=\"" + main_ns + "\">\n  <sheetData>\n    <row r=\"1\">\n"
                      "      <c r=\"A1\"><v>1</v></c>\n    </row>\n    <?keep this?>\n    <row r=\"3\">\n      <c r=\"A3\">"
                      "<v>3</v></c>\n    </row>\n  </sheetData>\n</worksheet>\n").toUtf8(), nullptr},
        {"utf16 marked", encoded(declared("UTF-16"), QStringConverter::Utf16LE, true), nullptr},
        {"utf16 big-endian marked", encoded(declared("UTF-16"), QStringConverter::Utf16BE, true), nullptr},
        {"utf16 unmarked", encoded(declared("UTF-16"), QStringConverter::Utf16LE, false), nullptr},
        {"utf16 big-endian declared so", encoded(declared("UTF-16BE"), QStringConverter::Utf16BE, false), nullptr},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"" + main_ns.toLatin1()
                       + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>"
                         "</sheetData></worksheet>", nullptr},
        {"root alone", ("<worksheet xmlns=\"" + main_ns + "\"/>").toUtf8(), nullptr},
        {"root alone, declared", (head + "<worksheet xmlns=\"" + main_ns + "\" />").toUtf8(), nullptr},
        // Damaged forms.
        {"empty row past the last", sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\">"
                                                         "<c r=\"A1048576\"><v>2</v></c></row><row/><row><c><v>3</v></c>"
                                                         "</row>")).toUtf8() + "\x01 not XML",
         "工作表无法读取:s(第1048577行,超过工作表最多的1048576行)"},
        // The empty row past the last refused by itself: nothing after it
        // that could be refused in its place.
        {"empty row past the last, then no XML",
         (head + "<worksheet xmlns=\"" + main_ns + "\"><sheetData><row r=\"1048576\"><c r=\"A1048576\"><v>2</v></c></row>"
          "<row/>").toUtf8() + "\x01 not XML",
         "工作表无法读取:s(第1048577行,超过工作表最多的1048576行)"},
        {"empty row as the last", sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\">"
                                                      "<c r=\"A1048576\"><v>2</v></c></row><row/>")).toUtf8(),
         "工作表无法读取:s(第1048577行,超过工作表最多的1048576行)"},
        {"two blocks of rows", (head + "<worksheet xmlns=\"" + main_ns + "\"><sheetData>" + rows + "</sheetData><sheetData>"
                                "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row></sheetData></worksheet>").toUtf8(),
         "工作表无法读取:s(第3行,工作表的行数据出现了两次)"},
        {"cell inside another element", sheet(QStringLiteral("<row><x><c r=\"A7\"><v>7</v></c></x><c r=\"A8\"><v>8</v></c>"
                                                             "</row>")).toUtf8(),
         "工作表无法读取:s(第1行,单元格不在行下)"},
        {"row inside a row", sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v></c><row r=\"2\"/></row>")).toUtf8(),
         "工作表无法读取:s(第2行,行不在工作表的行数据下)"},
        {"cell inside a cell", sheet(QStringLiteral("<row r=\"1\"><c r=\"A1\"><is><c r=\"B1\"/></is></c></row>")).toUtf8(),
         "工作表无法读取:s(第1行,单元格内有c)"},
    };
    for (const Case& c : cases) {
        QFile f(dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".sheet")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
    }
    ASSERT_EQ(crafted::run_script(pack_sheets_script, dir.path()), QString());
    QStringList compared;
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".xlsx"));
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
        Sheet read;
        const bool was_read = book.read_sheet(0, read);
        const QString read_error = book.error_text();
        const QString copy = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral("_结果.xlsx"));
        EXPECT_EQ(book.write_copy_with_texts(copy, {{0, texts}}), was_read) << book.error_text().toStdString();
        if (!was_read) {
            EXPECT_EQ(read_error, QString::fromUtf8(c.error));
            EXPECT_EQ(book.error_text(), read_error);
            EXPECT_FALSE(QFileInfo::exists(copy));
            continue;
        }
        EXPECT_EQ(c.error, nullptr) << read_error.toStdString();
        rv::sheet::ChildWorkbook again;
        Sheet copied;
        if (!again.open(copy) || !again.read_sheet(0, copied)) {
            ADD_FAILURE() << again.error_text().toStdString();
            continue;
        }
        EXPECT_EQ(cells_with(copied).toStdString(), cells_with(read, texts).toStdString());
        compared << file << copy << testsupport::texts_arg(texts);
        expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + QStringLiteral("\nsame\n");
    }
    EXPECT_EQ(run_copy_reader(compare_copies_script, QStringList{QString()} + compared).toStdString(),
              expected.toStdString());
}

// The same for the books the fixtures' openpyxl writes: shared strings,
// dates and times, numbers of every size, several sheets.
TEST_F(WorkbookFixtures, TheCopyPlacesEveryCellAsTheReaderReadsIt)
{
    const std::map<std::pair<int, int>, QString> texts = {{{2, 6}, QStringLiteral("结果")}, {{4, 2}, QStringLiteral("乙")}};
    QStringList compared;
    QString expected;
    for (const char* name : {"book.xlsx", "first.xlsx", "numbers.xlsx"}) {
        SCOPED_TRACE(name);
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(path(QString::fromLatin1(name)))) << book.error_text().toStdString();
        const int active = book.active_sheet();
        Sheet read;
        ASSERT_TRUE(book.read_sheet(active, read)) << book.error_text().toStdString();
        const QString copy = path(QStringLiteral("copy_") + QString::fromLatin1(name));
        ASSERT_TRUE(book.write_copy_with_texts(copy, {{active, texts}})) << book.error_text().toStdString();
        rv::sheet::ChildWorkbook again;
        Sheet copied;
        ASSERT_TRUE(again.open(copy) && again.read_sheet(active, copied)) << again.error_text().toStdString();
        EXPECT_EQ(cells_with(copied).toStdString(), cells_with(read, texts).toStdString());
        compared << path(QString::fromLatin1(name)) << copy << QStringLiteral("F2=结果 B4=乙");
        expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + QStringLiteral("\nsame\n");
    }
    EXPECT_EQ(run_copy_reader(compare_copies_script, QStringList{QString()} + compared).toStdString(),
              expected.toStdString());
}

namespace {

// Books whose package parts stand around one sheet "s" (A1 = 1, B1 a
// formula with its cached value 2), each written entry by entry, so that
// every byte of the package is as the case needs:
//   utf16.xlsx: the content types and every relations part in UTF-16
//   quoted.xlsx: the formula chain named in single quotes
//   sheet_rels.xlsx, types.xlsx: a damaged relations part of the sheet, a
//       damaged content types part (neither read by the reader)
//   many.xlsx: 70,000 parts besides the book's (zip64 end records)
//   huge.xlsx: an untouched part of 5 GB inflated, 5 MB packed (zip64 sizes)
const char* package_books_script = R"PY(
import sys, struct, zlib
folder = sys.argv[1]
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
S = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
def types(q='"', extra=''):
    return ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>'
            '<Override PartName=%s/xl/calcChain.xml%s ContentType="%scalcChain+xml"/>%s</Types>' % (S, S, q, q, S, extra))
def rels(items, q='"'):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">' % P
            + ''.join('<Relationship Id="%s" Type="%s/%s" Target=%s%s%s/>' % (i, R, t, q, target, q) for i, t, target in items)
            + '</Relationships>')
SHEET = ('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1+1</f><v>2</v></c></row>'
         '</sheetData></worksheet>' % M)
def parts(q='"', utf16=False, sheet_rels=None, content_types=None):
    enc = (lambda t: t.replace('encoding="UTF-8"', 'encoding="UTF-16"').encode('utf-16')) if utf16 else (lambda t: t.encode())
    out = [('[Content_Types].xml', content_types if content_types is not None else enc(types(q))),
           ('_rels/.rels', enc(rels([('rId1', 'officeDocument', 'xl/workbook.xml')]))),
           ('xl/workbook.xml', ('<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="s" sheetId="1" r:id="rId1"/>'
                                '</sheets></workbook>' % (M, R)).encode()),
           ('xl/_rels/workbook.xml.rels', enc(rels([('rId1', 'worksheet', 'worksheets/sheet1.xml'),
                                                    ('rId2', 'calcChain', 'calcChain.xml')], q))),
           ('xl/calcChain.xml', ('<calcChain xmlns="%s"><c r="B1" i="1"/></calcChain>' % M).encode()),
           ('xl/worksheets/sheet1.xml', SHEET.encode())]
    if sheet_rels is not None:
        out.append(('xl/worksheets/_rels/sheet1.xml.rels', sheet_rels))
    return out
def write(name, entries):
    # entries: (name, bytes) deflated here, or (name, (packed, crc, size)) as given
    f = open(folder + '/' + name, 'wb')
    central = []
    for n, data in entries:
        if isinstance(data, tuple):
            packed, crc, size = data
        else:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed, crc, size = c.compress(data) + c.flush(), zlib.crc32(data), len(data)
        at = f.tell()
        wide = size >= 0xFFFFFFFF
        extra = struct.pack('<HHQQ', 1, 16, size, len(packed)) if wide else b''
        f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45 if wide else 20, 0x800, 8, 0, 0x21, crc,
                            0xFFFFFFFF if wide else len(packed), 0xFFFFFFFF if wide else size, len(n.encode()), len(extra)))
        f.write(n.encode() + extra)
        f.write(packed)
        central.append((n, crc, len(packed), size, at))
    start = f.tell()
    for n, crc, packed, size, at in central:
        wide = size >= 0xFFFFFFFF
        extra = struct.pack('<HHQQ', 1, 16, size, packed) if wide else b''
        f.write(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45 if wide else 20, 0x800, 8, 0, 0x21, crc,
                            0xFFFFFFFF if wide else packed, 0xFFFFFFFF if wide else size, len(n.encode()), len(extra),
                            0, 0, 0, 0, at))
        f.write(n.encode() + extra)
    end = f.tell()
    count = len(central)
    if count >= 0xFFFF:
        f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count, end - start, start))
        f.write(struct.pack('<IIQI', 0x07064b50, 0, end, 1))
    f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, min(count, 0xFFFF), min(count, 0xFFFF), end - start, start, 0))
    f.close()

write('utf16.xlsx', parts(utf16=True))
write('quoted.xlsx', parts(q="'"))
write('sheet_rels.xlsx', parts(sheet_rels=b'<Relationships xmlns="%s"><Relationship Id="rId1"' % P.encode()))
write('types.xlsx', parts(content_types=types().encode()[:-20]))
write('many.xlsx', parts() + [('xl/media/part%d.bin' % i, b'%d' % i) for i in range(70000)])
# 5 GB of zeros as one deflate stream: blocks of 64 MB, each ended by a full
# flush, pack to the same bytes.
block = 64 << 20
c = zlib.compressobj(6, zlib.DEFLATED, -15)
first = c.compress(bytes(block)) + c.flush(zlib.Z_FULL_FLUSH)
again = c.compress(bytes(block)) + c.flush(zlib.Z_FULL_FLUSH)
blocks = 80
packed = first + again * (blocks - 1) + c.flush()
crc = 0
zeros = bytes(block)
for _ in range(blocks):
    crc = zlib.crc32(zeros, crc)
write('huge.xlsx', parts() + [('xl/media/huge.bin', (packed, crc, block * blocks))])
)PY";

// Each copy named on the command line as Python's zip module and openpyxl
// read it: "== <file>", its cells with a value, whether the formula chain
// part, its content type and its relation are still there, how many
// entries it holds and the size of its largest.
const char* read_packages_script = R"PY(
import sys, os, zipfile, openpyxl, warnings
warnings.simplefilter('ignore')
for path in sys.argv[2:]:
    print('==', os.path.basename(path))
    for row in openpyxl.load_workbook(path).active.iter_rows():
        for c in row:
            if c.value is not None:
                print('%s=%s' % (c.coordinate, c.value))
    def text(data):
        return data.decode('utf-16') if data[:2] in (b'\xff\xfe', b'\xfe\xff') else data.decode('utf-8')
    with zipfile.ZipFile(path) as z:
        print('chain', 'xl/calcChain.xml' in z.namelist(), 'calcChain' in text(z.read('[Content_Types].xml')),
              'calcChain' in text(z.read('xl/_rels/workbook.xml.rels')))
        print('entries', len(z.infolist()), max(i.file_size for i in z.infolist()))
)PY";

// The end records of a zip as its writer lays them out with no comment:
// "plain <entries> <directory size> <directory place>" from the plain end
// record last in the file and, where a zip64 locator stands before it,
// "zip64 <entries> <directory size> <directory place>" from the zip64 end
// record it names, which must lie right before the locator.
QString end_records(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 22)
        return QStringLiteral("(unreadable)");
    const qint64 size = f.size();
    const qint64 tail_at = std::max<qint64>(0, size - 98);
    f.seek(tail_at);
    const QByteArray tail = f.readAll();
    const auto le = [&](qint64 at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(tail.at(at - tail_at + i));
        return v;
    };
    const qint64 end = size - 22;
    if (le(end, 4) != 0x06054b50u)
        return QStringLiteral("(no end record last)");
    QString out = QStringLiteral("plain %1 %2 %3").arg(le(end + 10, 2)).arg(le(end + 12, 4)).arg(le(end + 16, 4));
    const qint64 locator = end - 20;
    if (locator < tail_at || le(locator, 4) != 0x07064b50u)
        return out;
    const qint64 end64 = locator - 56;
    if (end64 < tail_at || le(locator + 8, 8) != quint64(end64) || le(end64, 4) != 0x06064b50u)
        return out + QStringLiteral("; the locator names no zip64 end record before it");
    return out + QStringLiteral("; zip64 %1 %2 %3").arg(le(end64 + 32, 8)).arg(le(end64 + 40, 8)).arg(le(end64 + 48, 8));
}

// What zipinfo, which reads the count from the end records, says of a zip:
// the line "Zip file size: ..., number of entries: N".
QString zipinfo_header(const QString& path)
{
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("zipinfo"), {QStringLiteral("-h"), path});
    if (const testsupport::Waited w = testsupport::wait_bounded(zipinfo, QStringLiteral("zipinfo"), {120000, 60000});
        !w.ended)
        return QStringLiteral("zipinfo: ") + w.failure;
    const QString out = QString::fromUtf8(zipinfo.readAllStandardOutput());
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(QStringLiteral("Zip file size:")))
            return line.section(QStringLiteral(", "), 1).trimmed();
    return QStringLiteral("zipinfo: ") + out + QString::fromUtf8(zipinfo.readAllStandardError());
}

} // namespace

// The parts around the sheet: the content types and the relations are
// rewritten as UTF-8 that other programs open, whatever encoding they came
// in, the formula chain's entries gone with its part; damaged ones are
// refused whatever column the results go to; a package of more than 65,535
// parts, or with an untouched part past 4 GB, is copied with zip64 records
// (for the many parts, the end records are read byte by byte and by
// zipinfo, which takes the count from them).
TEST(SheetCopy, ThePartsAroundTheSheetStayReadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_script(package_books_script, dir.path()), QString());
    using Texts = std::map<std::pair<int, int>, QString>;
    const Texts on_formula = {{{1, 2}, QStringLiteral("结果")}};
    const Texts beside = {{{1, 3}, QStringLiteral("结果")}};
    struct Case {
        const char* name;
        Texts texts;
        const char* read; // as read_packages_script reads the copy; null when it is refused
    };
    const Case cases[] = {
        {"utf16", on_formula, "A1=1\nB1=结果\nchain False False False\nentries 5 \n"},
        {"utf16", beside, "A1=1\nB1==A1+1\nC1=结果\nchain True True True\nentries 6 \n"},
        {"quoted", on_formula, "A1=1\nB1=结果\nchain False False False\nentries 5 \n"},
        {"sheet_rels", on_formula, nullptr},
        {"sheet_rels", beside, nullptr},
        {"types", on_formula, nullptr},
        {"types", beside, nullptr},
        {"many", beside, "A1=1\nB1==A1+1\nC1=结果\nchain True True True\nentries 70006 \n"},
        {"huge", beside, "A1=1\nB1==A1+1\nC1=结果\nchain True True True\nentries 7 5368709120\n"},
    };
    QStringList copies;
    QString expected;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xlsx"));
        rv::sheet::ChildWorkbook book;
        ASSERT_TRUE(book.open(file)) << book.error_text().toStdString();
        Sheet read;
        ASSERT_TRUE(book.read_sheet(0, read)) << book.error_text().toStdString();
        const QString copy = dir.filePath(QStringLiteral("%1_%2_结果.xlsx").arg(QString::fromLatin1(c.name)).arg(++n));
        const bool written = book.write_copy_with_texts(copy, {{0, c.texts}});
        EXPECT_EQ(written, c.read != nullptr) << book.error_text().toStdString();
        if (!c.read) {
            EXPECT_EQ(book.error_text(), QStringLiteral("工作簿文件已损坏:") + file);
            EXPECT_FALSE(QFileInfo::exists(copy));
            continue;
        }
        if (!written)
            continue;
        // The reader reads the copy too.
        rv::sheet::ChildWorkbook again;
        Sheet copied;
        EXPECT_TRUE(again.open(copy) && again.read_sheet(0, copied)) << again.error_text().toStdString();
        EXPECT_EQ(copied.cell(1, c.texts.begin()->first.second), QStringLiteral("结果"));
        copies << copy;
        expected += QStringLiteral("== ") + QFileInfo(copy).fileName() + u'\n' + QString::fromUtf8(c.read);
        // More than 65,535 parts: the plain end record says so by its
        // bounds, and the zip64 end record holds the count and the
        // directory's place; zipinfo reads the count from there.
        if (qstrcmp(c.name, "many") == 0) {
            const QString ends = end_records(copy);
            const QString directory = ends.section(QStringLiteral("; zip64 70006 "), 1);
            EXPECT_EQ(ends.section(u';', 0, 0).toStdString(), "plain 65535 4294967295 4294967295");
            EXPECT_TRUE(ends.contains(QStringLiteral("; zip64 70006 "))) << ends.toStdString();
            // The directory ends where the zip64 end record begins.
            const qint64 dir_size = directory.section(u' ', 0, 0).toLongLong();
            const qint64 dir_at = directory.section(u' ', 1, 1).toLongLong();
            EXPECT_EQ(dir_at + dir_size, QFileInfo(copy).size() - 98) << ends.toStdString();
            EXPECT_EQ(zipinfo_header(copy).toStdString(), "number of entries: 70006");
        }
    }
    // The largest entry of the small books is their sheet or a relations
    // part: its size is left out.
    QString got = run_copy_reader(read_packages_script, QStringList{QString()} + copies);
    static const QRegularExpression small_size(QStringLiteral("^(entries \\d+ )\\d{1,4}$"), QRegularExpression::MultilineOption);
    got.replace(small_size, QStringLiteral("\\1"));
    EXPECT_EQ(got.toStdString(), expected.toStdString());
}

// The records past 4 GB, which no test file reaches: an entry whose local
// head lies past 4 GB names its place in the zip64 field of its directory
// record, and a directory past 4 GB is found through the zip64 end record
// and its locator, the plain end record pointing there.
TEST(ZipRecords, PlacesPastFourGigabytesGoIntoZip64Fields)
{
    const auto le = [](const QByteArray& b, qsizetype at, int bytes) {
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(b.at(at + i));
        return v;
    };
    const quint64 gb = quint64(1) << 30;
    rv::sheet::ZipEntryHead e;
    e.name = "xl/media/late.bin";
    e.packed = 10;
    e.size = 20;
    e.local = 6 * gb;
    const QByteArray record = rv::sheet::zip_directory_record(e);
    const qsizetype extra = 46 + e.name.size();
    ASSERT_EQ(record.size(), extra + 12);
    EXPECT_EQ(le(record, 0, 4), 0x02014b50u);
    EXPECT_EQ(le(record, 6, 2), 45u); // the version that reads zip64
    EXPECT_EQ(le(record, 20, 4), 10u);
    EXPECT_EQ(le(record, 24, 4), 20u);
    EXPECT_EQ(le(record, 30, 2), 12u);
    EXPECT_EQ(le(record, 42, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(record, extra, 2), 1u);
    EXPECT_EQ(le(record, extra + 2, 2), 8u);
    EXPECT_EQ(le(record, extra + 4, 8), 6 * gb);

    const QByteArray end = rv::sheet::zip_end_records(3, 7 * gb, 200);
    ASSERT_EQ(end.size(), 56 + 20 + 22);
    EXPECT_EQ(le(end, 0, 4), 0x06064b50u);
    EXPECT_EQ(le(end, 4, 8), 44u);
    EXPECT_EQ(le(end, 24, 8), 3u);
    EXPECT_EQ(le(end, 32, 8), 3u);
    EXPECT_EQ(le(end, 40, 8), 200u);
    EXPECT_EQ(le(end, 48, 8), 7 * gb);
    EXPECT_EQ(le(end, 56, 4), 0x07064b50u);
    EXPECT_EQ(le(end, 64, 8), 7 * gb + 200); // where the zip64 end record is
    EXPECT_EQ(le(end, 76, 4), 0x06054b50u);
    EXPECT_EQ(le(end, 76 + 10, 2), 0xFFFFu);
    EXPECT_EQ(le(end, 76 + 16, 4), 0xFFFFFFFFu);
    // Below every bound: the plain end record alone.
    const QByteArray plain = rv::sheet::zip_end_records(3, 1000, 200);
    ASSERT_EQ(plain.size(), 22);
    EXPECT_EQ(le(plain, 10, 2), 3u);
    EXPECT_EQ(le(plain, 16, 4), 1000u);
}

// Two parts of one name: which is the part would depend on the program
// reading the file, so the workbook is refused, for reading and for a copy
// alike (the copy is written by the reader, which opens the file first).
TEST(SheetCopy, AWorkbookWithTwoPartsOfOneNameIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
import warnings
warnings.simplefilter('ignore')
for name, second in (('twice', 'xl/worksheets/sheet1.xml'), ('twice_cased', 'XL/Worksheets/Sheet1.xml')):
    path = sys.argv[1] + '/' + name + '.xlsx'
    one_sheet(path, [inline('A1', b'a')])
    with zipfile.ZipFile(path, 'a', zipfile.ZIP_DEFLATED) as z:
        z.writestr(second, b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                           b'<row r="1"><c r="A1"><v>2</v></c></row></sheetData></worksheet>')
)PY", dir.path()),
              QString());
    for (const char* name : {"twice.xlsx", "twice_cased.xlsx"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QString::fromLatin1(name));
        Workbook book;
        EXPECT_FALSE(book.open(file));
        EXPECT_EQ(book.error_text(), QStringLiteral("工作簿文件已损坏:") + file);
        rv::sheet::ChildWorkbook child;
        EXPECT_FALSE(child.open(file));
        EXPECT_EQ(child.error_text(), QStringLiteral("工作簿文件已损坏:") + file);
        rv::sheet::ZipReader zip;
        EXPECT_FALSE(zip.open(file));
    }
}
