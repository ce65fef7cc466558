// The punch import: lines cut by a text layout, the year prefix, the error
// lines of bad dates and times, two files, spreadsheets with one date-time
// column, damaged files, stopping and closing the form while it runs.

#include "fixture.h"

#include "forms/load_data.h"
#include "forms/tempcarddata.h"

#include "platform/sys/text_codec.h"
#include "support/crafted_workbooks.h"
#include "support/peak_memory.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <thread>

namespace {

using formstest::FormsTest;

using formstest::clock_cut;

TEST(CardLine, CutChecksAndTexts)
{
    struct Case {
        const char* line;
        const char* prefix;
        Tcard_line result;
        const char* row_or_error; // "yymmdd|id_no|cardtime|machine_no" or the error line
    };
    const Case cases[] = {
        {"00012 23/05/07 08:05 01", "20", Tcard_line::Row, "2023-05-07|00012|2023-05-07 08:05|01"},
        {"00012 2023/5/7 8:5 1", "", Tcard_line::BadDate, "1>7: 日期格式不对->原数据：00012 2023/5/7 8:5 1 日期:20-3/-/7"},
        {"00012 23/ 5/ 7 08:05 01", "20", Tcard_line::Row, "2023- 5- 7|00012|2023- 5- 7 08:05|01"},
        {"00013 23/13/07 08:05 01", "20", Tcard_line::BadDate,
         "1>7: 日期格式不对->原数据：00013 23/13/07 08:05 01 日期:23-13-07"},
        {"00013 23/02/29 08:05 01", "20", Tcard_line::BadDate,
         "1>7: 日期格式不对->原数据：00013 23/02/29 08:05 01 日期:23-02-29"},
        {"00014 23/05/07 25:05 01", "20", Tcard_line::BadTime,
         "1>7: 时间格式不对->原数据：00014 23/05/07 25:05 01 时间:25:05"},
        {"00014 23/05/07 08:xx 01", "20", Tcard_line::BadTime,
         "1>7: 时间格式不对->原数据：00014 23/05/07 08:xx 01 时间:08:xx"},
        {"00015 23/05", "20", Tcard_line::BadDate, "1>7: 日期格式不对->原数据：00015 23/05 日期:23-05-"},
        {" 0016 24/02/29 23:59 X9", "20", Tcard_line::Row, "2024-02-29| 0016|2024-02-29 23:59|X9"},
        {"   \t", "20", Tcard_line::Blank, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QStringList fields;
        Tcard_row row;
        QString error;
        const Tcard_line got = card_text_line(QString::fromUtf8(c.line), clock_cut, QString::fromUtf8(c.prefix), 1, 7,
                                              fields, row, error);
        EXPECT_EQ(int(got), int(c.result));
        if (got == Tcard_line::Row) {
            EXPECT_EQ(QStringList({row.yymmdd, row.id_no, row.cardtime, row.machine_no}).join(u'|'),
                      QString::fromUtf8(c.row_or_error));
        } else if (got != Tcard_line::Blank) {
            EXPECT_EQ(error, QString::fromUtf8(c.row_or_error));
        }
    }
}

TEST(CardLine, FileTextsAndLines)
{
    EXPECT_EQ(card_file_text(QStringLiteral("甲1").toUtf8()), QStringLiteral("甲1"));
    EXPECT_EQ(card_file_text(rv::to_gb18030(QStringLiteral("卡机甲"))), QStringLiteral("卡机甲"));
    EXPECT_EQ(card_file_lines(QStringLiteral("a\r\nb\r\n")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(card_file_lines(QStringLiteral("a\n\nb")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(card_file_lines(QString()), QStringList());
    EXPECT_TRUE(card_time_valid(QStringLiteral("08:05")));
    EXPECT_TRUE(card_time_valid(QStringLiteral(" 8: 5")));
    EXPECT_TRUE(card_time_valid(QStringLiteral("23:59:59")));
    EXPECT_FALSE(card_time_valid(QStringLiteral("24:00")));
    EXPECT_FALSE(card_time_valid(QStringLiteral("08:60")));
    EXPECT_FALSE(card_time_valid(QStringLiteral("08:")));
    EXPECT_FALSE(card_time_valid(QStringLiteral(":05")));
    EXPECT_FALSE(card_time_valid(QStringLiteral("0805")));
}

class CardImport : public FormsTest {
protected:
    TF_tempcarddata* open_import()
    {
        auto* f = open_form<TF_tempcarddata>(tempcarddata_class);
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(f && f->created);
        return f;
    }
    // Presses the import button and waits for the import to end.
    void run_import(TF_tempcarddata* f)
    {
        f->bt_load->click();
        ASSERT_TRUE(wait_until([f] { return f->worker.isNull(); }, QStringLiteral("the import's worker to end")));
    }
    QString punch(int n) const
    {
        return QStringLiteral("%1 23/05/07 08:%2 01").arg(n, 5, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0'));
    }
    QString many_lines(int count) const
    {
        QString text;
        for (int i = 1; i <= count; ++i)
            text += punch(i) + u'\n';
        return text;
    }
};

TEST_F(CardImport, TwoTextFilesNumberTheirErrorLinesAndTheRowsGoIn)
{
    add_text_format(QStringLiteral("文本卡机"), 2, clock_cut);
    const QString one = write_file(QStringLiteral("one.txt"),
                                   QStringLiteral("卡号  年 月 日 时 分 机\r\n"
                                                  "00001 23/05/07 08:05 01\r\n"
                                                  "00002 23/13/07 08:06 01\r\n"
                                                  "\r\n"
                                                  "00003 23/05/07 25:07 01\r\n"
                                                  "00004 23/ 5/08 17:31 02\r\n")
                                       .toUtf8());
    // The second file in the Chinese code page; positions count characters.
    const QString two = write_file(QStringLiteral("two.txt"),
                                   rv::to_gb18030(QStringLiteral("表头\n"
                                                                 "00005 23/02/30 08:00 甲1\n"
                                                                 "00006 23/06/01 07:59 甲1\n")));
    ASSERT_FALSE(sys_ini->valueExists(QStringLiteral("SYS"), QStringLiteral("year_prefix")));
    TF_tempcarddata* f = open_import();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cmb_machine_nm->currentText(), QStringLiteral("文本卡机"));
    EXPECT_EQ(f->layout.cut, clock_cut);
    QString filter;
    f->choose_files = [&](const QString& wanted, const QString&) {
        filter = wanted;
        return QStringList{one, two};
    };
    f->bt_open->click();
    EXPECT_EQ(filter, QStringLiteral("txt (*.txt);;all (*.*)"));
    EXPECT_EQ(f->ltb_files->count(), 2);
    run_import(f);

    EXPECT_EQ(card_rows(), (QStringList{
                               QStringLiteral("2023-05-07|00001|2023-05-07 08:05|01"),
                               QStringLiteral("2023- 5-08|00004|2023- 5-08 17:31|02"),
                               QStringLiteral("2023-06-01|00006|2023-06-01 07:59|甲1"),
                           }));
    EXPECT_EQ(f->mem_bottom->toPlainText().split(u'\n'),
              (QStringList{
                  QStringLiteral("1>3: 日期格式不对->原数据：00002 23/13/07 08:06 01 日期:23-13-07"),
                  QStringLiteral("1>5: 时间格式不对->原数据：00003 23/05/07 25:07 01 时间:25:07"),
                  QStringLiteral("2>2: 日期格式不对->原数据：00005 23/02/30 08:00 甲1 日期:23-02-30"),
              }));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导入完成!")});
    EXPECT_EQ(f->bt_load->text(), QStringLiteral("导入"));
    EXPECT_EQ(sys_ini->readString(QStringLiteral("SYS"), QStringLiteral("year_prefix")), QStringLiteral("20"));
    EXPECT_EQ(f->lb_filename->text(), QStringLiteral("数据路径：") + two);
    EXPECT_TRUE(f->mem_top->toPlainText().startsWith(QStringLiteral("表头")));
    EXPECT_EQ(f->pgb_bottom->maximum(), 3);
    EXPECT_EQ(f->pgb_bottom->value(), 2);
    rv::IniFile ini(ini_path + QStringLiteral("carddata_format.ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("CARDDATA_FORMAT"), QStringLiteral("cardata_path")), one);

    // A prefix already set is used as it is; error lines add up.
    sys_ini->writeString(QStringLiteral("SYS"), QStringLiteral("year_prefix"), QStringLiteral("19"));
    f->set_files({one});
    run_import(f);
    EXPECT_EQ(card_rows().value(3), QStringLiteral("1923-05-07|00001|1923-05-07 08:05|01"));
    EXPECT_EQ(f->mem_bottom->toPlainText().split(u'\n').size(), 5);
}

TEST_F(CardImport, RefusalsBeforeAnythingIsRead)
{
    const QString file = write_file(QStringLiteral("a.txt"), "00001 23/05/07 08:05 01\n");
    {
        // No kind at all.
        TF_tempcarddata* f = open_import();
        f->set_files({file});
        f->bt_load->click();
        EXPECT_TRUE(f->worker.isNull());
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("请在卡钟名称之中选择卡钟格式!")});
    }
    rec.calls.clear();
    // A layout whose card number starts where its length says: never set up.
    QList<int> cut = clock_cut;
    cut[0] = cut[1] = 5;
    add_text_format(QStringLiteral("未设置"), 1, cut);
    TF_tempcarddata* f = open_import();
    f->set_files({file});
    run_import(f);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("没有设置卡钟数据格式!")});
    EXPECT_TRUE(card_rows().isEmpty());
    EXPECT_EQ(f->bt_load->text(), QStringLiteral("导入"));
}

// The worker on its own: a stop set while a line is read ends the import
// after that line, and the rows before it stay.
TEST_F(CardImport, StopEndsAfterTheCurrentLine)
{
    const QString file = write_file(QStringLiteral("stop.txt"),
                                    (many_lines(3) + QStringLiteral("00004 23/13/07 08:05 01\n") + many_lines(6))
                                        .toUtf8());
    Tcard_layout layout;
    layout.cut = clock_cut;
    Tload_data worker(layout, {file, file}, QStringLiteral("20"), cur_user_no, dm->morvi_erp);
    QStringList errors;
    QObject::connect(
        &worker, &Tload_data::error_line, &worker,
        [&](const QString& line) {
            errors << line;
            worker.set_stop_text(QStringLiteral("导入已被终止!"));
        },
        Qt::DirectConnection);
    worker.start();
    // A thread of this process: a generous bound on the clock.
    ASSERT_TRUE(worker.wait(QDeadlineTimer(300000))) << "timed out after 300 s waiting for the import's thread to end";
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(worker.stop_text(), QStringLiteral("导入已被终止!"));
    EXPECT_EQ(card_rows().size(), 3);
    EXPECT_EQ(worker.rows_inserted(), 3);
}

// Holds the row the import will insert as number rec_id in a transaction of
// another attachment, so the import waits on that line until it is released.
struct RowLock {
    RowLock(const QString& database, int rec_id)
        : rows_before(rec_id - 1)
    {
        db = testsupport::open_db(database);
        db->startTransaction();
        db->execute(QStringLiteral("insert into C_TEMPCARDDATA (rec_id) values (:id)"), testsupport::params({{QStringLiteral("id"), rec_id}}));
        watch = testsupport::open_db(database);
    }
    // The worker's insert of the held row runs: every row before it is in,
    // and an insert of the import is under way, which can only be the held
    // one. The worker has then read the stop for that line and waits on the
    // lock. The count is read first, so that the insert seen comes after it.
    bool holds(const Tload_data* worker) const
    {
        if (!worker || worker->rows_inserted() < rows_before)
            return false;
        return watch
                   ->scalar(QStringLiteral("select count(*) from MON$STATEMENTS where MON$STATE = 1 "
                                           "and MON$SQL_TEXT containing 'C_TEMPCARDDATA' "
                                           "and MON$ATTACHMENT_ID <> current_connection"))
                   .toInt()
               > 0;
    }
    void release() { db->rollback(); }
    int rows_before;
    std::unique_ptr<rv::db::Connection> db;
    std::unique_ptr<rv::db::Connection> watch;
};

TEST_F(CardImport, StopButtonEndsTheImportAfterTheCurrentLine)
{
    add_text_format(QStringLiteral("文本卡机"), 1, clock_cut);
    erp_exec(QStringLiteral("alter sequence CARDTIME_REC_ID restart with 0"));
    const QString file = write_file(QStringLiteral("lines.txt"), many_lines(150).toUtf8());
    TF_tempcarddata* f = open_import();
    f->set_files({file});
    RowLock lock(dbs->erp, 101);
    f->bt_load->click();
    ASSERT_FALSE(f->worker.isNull());
    EXPECT_EQ(f->bt_load->text(), QStringLiteral("停止"));
    // Line 100 is done, line 101 waits for the lock.
    ASSERT_TRUE(wait_until([&] { return lock.holds(f->worker); }, QStringLiteral("the import to wait on line 101")));
    f->bt_load->click();
    lock.release();
    ASSERT_TRUE(wait_until([f] { return f->worker.isNull(); }, QStringLiteral("the import's worker to end")));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导入已被终止!")});
    EXPECT_EQ(f->bt_load->text(), QStringLiteral("导入"));
    // The rows before the stop, and the line it was reading, stay.
    const QStringList rows = card_rows();
    ASSERT_EQ(rows.size(), 101);
    EXPECT_EQ(rows.first(), QStringLiteral("2023-05-07|00001|2023-05-07 08:01|01"));
    EXPECT_EQ(rows.last(), QStringLiteral("2023-05-07|00101|2023-05-07 08:41|01"));
}

TEST_F(CardImport, ClosingTheFormEndsARunningImport)
{
    add_text_format(QStringLiteral("文本卡机"), 1, clock_cut);
    erp_exec(QStringLiteral("alter sequence CARDTIME_REC_ID restart with 0"));
    const QString file = write_file(QStringLiteral("lines.txt"), many_lines(150).toUtf8());
    QPointer<TF_tempcarddata> f = open_import();
    f->set_files({file, file});
    RowLock lock(dbs->erp, 101);
    f->bt_load->click();
    QPointer<Tload_data> worker = f->worker;
    ASSERT_FALSE(worker.isNull());
    ASSERT_TRUE(wait_until([&] { return lock.holds(worker); }, QStringLiteral("the import to wait on line 101")));
    // The lock goes while the close waits for the worker.
    std::thread releaser([&lock] {
        QThread::msleep(300);
        lock.release();
    });
    f->force_close = true;
    EXPECT_TRUE(f->close());
    releaser.join();
    // The close returned once the worker had ended.
    EXPECT_TRUE(worker.isNull());
    flush();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(card_rows().size(), 101);
    // Nothing is shown for an import its form ended.
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Spreadsheets made by outside tools; the date-time column is named as year,
// month, day and hour column.
const char* sheets_script = R"PY(
import sys, datetime
folder = sys.argv[1]
rows = [
    ('00001', datetime.datetime(2023, 5, 7, 8, 5), 1),
    ('00002', datetime.datetime(2023, 5, 7, 17, 31), 2),
    ('00003', '2023-13-01 08:00', 1),
    (12, datetime.datetime(2023, 5, 8, 7, 59), 1),
    (None, None, None),
    ('00009', datetime.datetime(2023, 5, 9, 8, 0), 1),
]
import xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('打卡')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm')
for c, t in enumerate(['卡号', '打卡时间', '卡机']):
    ws.write(0, c, t)
for r, (card, when, clock) in enumerate(rows, start=1):
    if card is None:
        continue
    ws.write(r, 0, card)
    if isinstance(when, datetime.datetime):
        ws.write(r, 1, when, stamp)
    else:
        ws.write(r, 1, when)
    ws.write(r, 2, clock)
wb.save(folder + '/clock.xls')
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['卡号', '打卡时间', '卡机'])
for card, when, clock in rows:
    ws.append([card, when, clock])
    if isinstance(when, datetime.datetime):
        ws.cell(row=ws.max_row, column=2).number_format = 'yyyy-mm-dd hh:mm'
wb.save(folder + '/clock.xlsx')
)PY";

TEST_F(CardImport, SpreadsheetWithOneDateTimeColumn)
{
    python(QString::fromUtf8(sheets_script));
    add_sheet_format(QStringLiteral("表格卡机"), 2, {1, 2, 2, 2, 2, 0, 3});
    TF_tempcarddata* f = open_import();
    EXPECT_EQ(f->layout.data_type, 2);
    QString filter;
    f->choose_files = [&](const QString& wanted, const QString&) {
        filter = wanted;
        return QStringList{folder.filePath(QStringLiteral("clock.xls")), folder.filePath(QStringLiteral("clock.xlsx"))};
    };
    f->bt_open->click();
    EXPECT_EQ(filter, QStringLiteral("xls (*.xls *.xlsx);;all (*.*)"));
    run_import(f);
    const QStringList one = {
        QStringLiteral("2023-05-07|00001|2023-05-07 08:05|1"),
        QStringLiteral("2023-05-07|00002|2023-05-07 17:31|2"),
        QStringLiteral("2023-05-08|12|2023-05-08 07:59|1"),
    };
    EXPECT_EQ(card_rows(), one + one);
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("成功导入记录数:3"), QStringLiteral("成功导入记录数:3")}));
    EXPECT_EQ(f->mem_bottom->toPlainText().split(u'\n'),
              (QStringList{QStringLiteral("4: 日期格式不对->原数据：2023-13-01 08:00"),
                           QStringLiteral("4: 日期格式不对->原数据：2023-13-01 08:00")}));
    EXPECT_EQ(f->bt_load->text(), QStringLiteral("导入"));
    // The year prefix belongs to text layouts only.
    EXPECT_FALSE(sys_ini->valueExists(QStringLiteral("SYS"), QStringLiteral("year_prefix")));
}

// A clock's workbook whose sheet holds three million numbers in columns
// the layout does not use: only the layout's columns of its rows reach the
// client, so its memory stays where it was and the two punches come in.
TEST_F(CardImport, CellsTheLayoutDoesNotUseNeverReachTheClient)
{
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def rows():
    yield b'<row r="1">' + inline('A1', '卡号'.encode()) + inline('B1', '时间'.encode()) + b'</row>'
    yield b'<row r="2">' + inline('A2', b'00001') + inline('B2', b'2023-05-07 08:05') + inline('C2', b'1') + b'</row>'
    yield b'<row r="3">' + inline('A3', b'00002') + inline('B3', b'2023-05-07 17:31') + inline('C3', b'2') + b'</row>'
    yield from numbers(4, 1000000, 'EFG')
one_sheet(sys.argv[1] + '/wide.xlsx', rows())
)PY", folder.path()),
              QString());
    add_sheet_format(QStringLiteral("表格卡机"), 2, {1, 2, 2, 2, 2, 0, 3});
    TF_tempcarddata* f = open_import();
    f->choose_files = [&](const QString&, const QString&) {
        return QStringList{folder.filePath(QStringLiteral("wide.xlsx"))};
    };
    f->bt_open->click();
    const testsupport::PeakMemory memory;
    run_import(f);
    const long rise_kb = memory.rise_kb();
    EXPECT_EQ(card_rows(), (QStringList{QStringLiteral("2023-05-07|00001|2023-05-07 08:05|1"),
                                        QStringLiteral("2023-05-07|00002|2023-05-07 17:31|2")}));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("成功导入记录数:2")});
    if (!testsupport::under_address_sanitizer) {
        EXPECT_GE(rise_kb, 0);
        EXPECT_LT(rise_kb, 32 * 1024);
    }
}

TEST_F(CardImport, DamagedSpreadsheetEndsTheImport)
{
    python(QString::fromUtf8(sheets_script));
    add_sheet_format(QStringLiteral("表格卡机"), 2, {1, 2, 2, 2, 2, 0, 3});
    QFile good(folder.filePath(QStringLiteral("clock.xlsx")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QString damaged = write_file(QStringLiteral("damaged.xlsx"), good.readAll().left(300));
    TF_tempcarddata* f = open_import();
    f->set_files({damaged, folder.filePath(QStringLiteral("clock.xls"))});
    run_import(f);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("打开文件:") + damaged + QStringLiteral(" 有误!")});
    EXPECT_TRUE(card_rows().isEmpty());

    // Workbooks made to break the reader end the import the same way, also
    // those whose damage shows only when the sheet is read.
    ASSERT_EQ(crafted::write_all(folder.path()), QString());
    for (const QString& name : crafted::damaged_files()) {
        SCOPED_TRACE(name.toStdString());
        rec.calls.clear();
        const QString path = folder.filePath(name);
        f->set_files({path, folder.filePath(QStringLiteral("clock.xls"))});
        run_import(f);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("打开文件:") + path + QStringLiteral(" 有误!")});
        EXPECT_TRUE(card_rows().isEmpty());
    }

    // A spreadsheet layout whose year column is the card column was never
    // set up: each file is passed over with the message.
    rec.calls.clear();
    erp_exec(QStringLiteral("delete from C_CARDDATA_FORMAT"));
    add_sheet_format(QStringLiteral("表格卡机"), 2, {1, 1, 0, 0, 0, 0, 0});
    f->hide();
    f->show();
    f->set_files({folder.filePath(QStringLiteral("clock.xls")), folder.filePath(QStringLiteral("clock.xlsx"))});
    run_import(f);
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("没有设置卡钟数据格式!"), QStringLiteral("没有设置卡钟数据格式!")}));
    EXPECT_TRUE(card_rows().isEmpty());
}

} // namespace

// A file of 1,000 lines whose dates do not read lists the first few
// hundred and counts the others: one line each held the window and its
// memory without bound.
TEST_F(CardImport, ManyBadLinesListTheFirstAndCountTheRest)
{
    add_text_format(QStringLiteral("文本卡机"), 2, clock_cut);
    QString text = QStringLiteral("表头\n");
    for (int i = 1; i <= 1000; ++i)
        text += QStringLiteral("%1 23/13/07 08:05 01\n").arg(i, 5, 10, QLatin1Char('0'));
    const QString file = write_file(QStringLiteral("bad.txt"), text.toUtf8());
    TF_tempcarddata* f = open_import();
    ASSERT_NE(f, nullptr);
    f->set_files({file});
    run_import(f);
    const QStringList lines = f->mem_bottom->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), Tload_data::max_error_lines + 1);
    EXPECT_EQ(lines.first(), QStringLiteral("1>2: 日期格式不对->原数据：00001 23/13/07 08:05 01 日期:23-13-07"));
    EXPECT_EQ(lines.last(), QStringLiteral("……另有 700 条错误未列出"));
    EXPECT_TRUE(card_rows().isEmpty());
}
