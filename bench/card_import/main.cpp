// Benchmark of the punch import: a 100,000-line clock file through the
// import worker (its own attachment, reading and cutting the file, checking
// each date and time, one transaction), against a plain loop of the same
// rows through one prepared insert on one attachment in one transaction, on
// one embedded database made in a temporary folder. Prints ours/plain.

#include "bench/bench_util.h"
#include "forms/load_data.h"

#include "platform/db/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using rv::bench::elapsedMs;
using rv::bench::median;
using rv::bench::openNewDatabase;

constexpr int kLines = 100000;
// Odd, so the median is a measured round: the third smallest of five.
constexpr int kRounds = 5;

// card 1/5, year 7/2, month 10/2, day 13/2, hour 16/2, minute 19/2, clock 22/2
const QList<int> kCut = {1, 5, 7, 2, 10, 2, 13, 2, 16, 2, 19, 2, 22, 2};

// One punch in the form the insert binds it: the day as ten characters, and cardtime as that same
// day followed by a space and hh:mm.
struct Punch {
    QString yymmdd, id_no, cardtime, machine_no;
};

// Derives each field from the index alone, so every run imports the same data. For i = 12345 the
// card is 12345, the day 12345 % 28 + 1 = 26, the time 09:45 and the clock 12345 % 7 + 1 = 05.
// Days stay within 1 to 28 and hours and minutes within range, so each line passes a date and time
// check.
Punch punch(int i)
{
    Punch p;
    p.id_no = QStringLiteral("%1").arg(i % 100000, 5, 10, QLatin1Char('0'));
    const int day = i % 28 + 1, hour = i % 24, minute = i % 60;
    p.yymmdd = QStringLiteral("2023-05-%1").arg(day, 2, 10, QLatin1Char('0'));
    p.cardtime = p.yymmdd + QStringLiteral(" %1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    p.machine_no = QStringLiteral("%1").arg(i % 7 + 1, 2, 10, QLatin1Char('0'));
    return p;
}

// Gives the clock file's fixed columns, which must stay in step with kCut. The punch above becomes
// "12345 23/05/26 09:45 05": card at 1, year at 7, month at 10, day at 13, hour at 16, minute at
// 19, clock at 22. Only the last two digits of the year are written.
QString line_of(const Punch& p)
{
    return p.id_no + u' ' + p.yymmdd.mid(2, 2) + u'/' + p.yymmdd.mid(5, 2) + u'/' + p.yymmdd.mid(8, 2) + u' '
        + p.cardtime.mid(11, 5) + u' ' + p.machine_no;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    try {
        rv::db::Connection conn;
        openNewDatabase(conn, path);
        // The plain loop binds four values and none of them is rec_id, and the table gets neither
        // a default nor a trigger for it, so the key has to come from the insert statement itself.
        // The sequence must exist before that statement is prepared.
        conn.execute(QStringLiteral("create sequence CARDTIME_REC_ID"));
        conn.execute(QStringLiteral("create table C_TEMPCARDDATA (rec_id integer not null primary key,"
                                    " yymmdd char(10), id_no varchar(100), cardtime varchar(20), machine_no varchar(100))"));

        std::vector<Punch> rows;
        rows.reserve(kLines);
        // A heading line that holds no punch; beg_line = 2 below makes the import start after it.
        QString text = QStringLiteral("卡号  日期     时间  机号\n");
        for (int i = 0; i < kLines; ++i) {
            rows.push_back(punch(i));
            text += line_of(rows.back()) + u'\n';
        }
        const QString file = dir.filePath(QStringLiteral("punch.txt"));
        {
            // The inner block closes the file, and so flushes it, before a worker opens it.
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }

        auto clear = [&conn] { conn.execute(QStringLiteral("delete from C_TEMPCARDDATA")); };
        std::vector<double> ours, plain;
        for (int round = 0; round < kRounds; ++round) {
            // Emptied outside the timed stretch and before each side, so both insert into a table
            // without rows.
            clear();
            {
                Tcard_layout layout;
                layout.beg_line = 2;
                layout.cut = kCut;
                Tload_data worker(layout, {file}, QStringLiteral("20"), QStringLiteral("admin"), conn);
                QElapsedTimer t;
                t.start();
                worker.start();
                // Blocks until the worker has finished, so the time covers its whole run and the
                // row count and stop text read below are final.
                worker.wait();
                ours.push_back(elapsedMs(t));
                // A round counts only if every line went in and the worker gave no reason for
                // stopping; otherwise a short import would pass for a fast one.
                if (worker.rows_inserted() != kLines || !worker.stop_text().isEmpty()) {
                    std::fprintf(stderr, "import: %d rows, %s\n", worker.rows_inserted(), qPrintable(worker.stop_text()));
                    return 1;
                }
            }
            clear();
            {
                QElapsedTimer t;
                t.start();
                // Preparing and committing are timed along with the inserts. The rows were built
                // beforehand, so this side pays nothing for reading or cutting text.
                conn.startTransaction();
                rv::db::Statement insert(&conn);
                insert.setSql(Tload_data::insert_sql);
                insert.prepare();
                for (const Punch& p : rows) {
                    // The order follows the parameters of Tload_data::insert_sql: day, card, time,
                    // clock. A change to that statement has to be repeated here.
                    rv::db::Params& params = insert.params();
                    params[0].setValue(p.yymmdd);
                    params[1].setValue(p.id_no);
                    params[2].setValue(p.cardtime);
                    params[3].setValue(p.machine_no);
                    insert.execute();
                }
                conn.commit();
                plain.push_back(elapsedMs(t));
            }
            std::printf("round %d: ours %.0f ms, plain %.0f ms\n", round + 1, ours.back(), plain.back());
        }
        const double o = median(ours), p = median(plain);
        std::printf("import of %d lines: ours %.0f ms, plain %.0f ms (medians of %d)\n", kLines, o, p, kRounds);
        // With medians of 1200 ms and 1000 ms this prints 1.20, inside the target.
        std::printf("ours/plain = %.2f (target <= 1.5)\n", o / p);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
