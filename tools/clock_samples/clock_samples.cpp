/*
 * Builds one fixed list of punches and writes it in three formats, so that the sample files agree
 * with each other wherever a punch has a real date. The list carries its times as text, which lets
 * an impossible date travel as far as the writers. The text writer drops such a punch and puts in
 * bad lines of its own, the xlsx writer keeps it as a plain string cell, and the xls writer hands
 * the raw text to a Python script. A failure in a writer surfaces as ClockSampleError and stops
 * the run.
 */
#include "tools/clock_samples/clock_samples.h"

#include "platform/sys/process.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

namespace {

QString interpreter()
{
    // Debian's interpreter holds xlwt, whatever python3 comes first on the path.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

void write_text(const QString& path, const QList<ClockPunch>& punches)
{
    // card 1/5, year 7/2, month 10/2, day 13/2, hour 16/2, minute 19/2, clock 22/2
    QString text = QStringLiteral("卡号  日期     时间  机号\r\n");
    // Counts only the punches written, so the skipped impossible date does not shift the bad lines
    // below; the 50 valid punches reach all three positions.
    int n = 0;
    for (const ClockPunch& p : punches) {
        const QDateTime when = QDateTime::fromString(p.when, QStringLiteral("yyyy-MM-dd hh:mm"));
        if (!when.isValid())
            continue;
        // The single spaces hold the columns only while a card has five characters, as in "10001
        // 26/03/02 07:51 01"; a longer card would shift every later field.
        text += QStringLiteral("%1 %2 %3 %4\r\n")
                    .arg(p.card, when.toString(QStringLiteral("yy/MM/dd")), when.toString(QStringLiteral("hh:mm")))
                    .arg(p.clock, 2, 10, QLatin1Char('0'));
        // A few lines the import lists as errors, and a blank one.
        if (++n == 7)
            text += QStringLiteral("10003 26/13/02 08:01 01\r\n");
        else if (n == 15)
            text += QStringLiteral("10004 26/03/03 25:10 02\r\n\r\n");
        else if (n == 30)
            text += QStringLiteral("10005 26/03\r\n");
    }
    QFile file(path);
    // Opened without the Text flag, so the \r\n endings are written as they stand on every
    // platform.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw ClockSampleError(QStringLiteral("无法写入文件: ") + path);
}

void write_xlsx(const QString& path, const QList<ClockPunch>& punches)
{
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* book = workbook_new(name.constData());
    if (!book)
        throw ClockSampleError(QStringLiteral("无法写入文件: ") + path);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "打卡记录");
    lxw_format* stamp = workbook_add_format(book);
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm");
    worksheet_set_column(sheet, 1, 1, 18, nullptr);
    const char* titles[] = {"卡号", "打卡时间", "卡机号"};
    for (int c = 0; c < 3; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
    lxw_row_t row = 1;
    for (const ClockPunch& p : punches) {
        const QByteArray card = p.card.toUtf8();
        worksheet_write_string(sheet, row, 0, card.constData(), nullptr);
        const QDateTime when = QDateTime::fromString(p.when, QStringLiteral("yyyy-MM-dd hh:mm"));
        if (when.isValid()) {
            // Value-initialised, so the seconds stay zero.
            lxw_datetime dt{};
            dt.year = when.date().year();
            dt.month = when.date().month();
            dt.day = when.date().day();
            dt.hour = when.time().hour();
            dt.min = when.time().minute();
            // The cell holds a serial number; without the stamp format it would show as a plain
            // number, not a date.
            worksheet_write_datetime(sheet, row, 1, &dt, stamp);
        } else {
            const QByteArray text = p.when.toUtf8();
            worksheet_write_string(sheet, row, 1, text.constData(), nullptr);
        }
        worksheet_write_number(sheet, row, 2, p.clock, nullptr);
        ++row;
    }
    // The first row without a card number ends the import.
    worksheet_write_string(sheet, row + 1, 1, "空卡号之后的行不导入", nullptr);
    // The file is put together and written here, so an unwritable path shows up now and not at
    // workbook_new; the call also frees the workbook.
    if (workbook_close(book) != LXW_NO_ERROR)
        throw ClockSampleError(QStringLiteral("无法写入文件: ") + path);
}

void write_xls(const QString& path, const QList<ClockPunch>& punches)
{
    QStringList args{QStringLiteral(RV_MAKE_XLS_SCRIPT), path};
    // One argument per punch, such as "10001|2026-03-02 07:51|1"; the script has to split on the
    // same bar.
    for (const ClockPunch& p : punches)
        args << p.card + u'|' + p.when + u'|' + QString::number(p.clock);
    rv::ChildProcess python;
    python.start(interpreter(), args);
    // The wait is tested first, so the exit status and code are read only once the process has
    // ended.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw ClockSampleError(QStringLiteral("无法写入文件: ") + path + u'\n'
                               + QString::fromUtf8(python.readAllStandardError()));
}

} // namespace

QList<ClockPunch> clock_sample_punches()
{
    QList<ClockPunch> punches;
    const QDate first(2026, 3, 2);
    // The day and person ranges keep the minutes valid: arrivals run from 07:51 to 07:59 (50 + 5 +
    // 4) and departures from 17:32 to 17:44. A sixth day would give person 5 the time 07:60, which
    // no longer parses.
    for (int day = 0; day < 5; ++day) {
        for (int person = 1; person <= 5; ++person) {
            const QString card = QStringLiteral("1000") + QString::number(person);
            const QDate date = first.addDays(day);
            punches.append({card, date.toString(QStringLiteral("yyyy-MM-dd ")) + QStringLiteral("07:%1").arg(50 + person + day, 2, 10, QLatin1Char('0')), 1});
            punches.append({card, date.toString(QStringLiteral("yyyy-MM-dd ")) + QStringLiteral("17:%1").arg(30 + 2 * person + day, 2, 10, QLatin1Char('0')), 2});
        }
        // Added once, after the second day's ten punches, making it the 21st of 51 entries.
        if (day == 1)
            punches.append({QStringLiteral("10003"), QStringLiteral("2026-02-30 08:00"), 1});
    }
    return punches;
}

QStringList write_clock_samples(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw ClockSampleError(QStringLiteral("无法建立文件夹: ") + folder);
    const QDir dir(folder);
    const QList<ClockPunch> punches = clock_sample_punches();
    const QStringList files = {dir.filePath(QStringLiteral("punch.txt")), dir.filePath(QStringLiteral("punch.xls")),
                               dir.filePath(QStringLiteral("punch.xlsx"))};
    // A throw from one writer leaves the files before it in the folder.
    write_text(files[0], punches);
    write_xls(files[1], punches);
    write_xlsx(files[2], punches);
    return files;
}
