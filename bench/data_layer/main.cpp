// Benchmark of the dataset layer against plain loops over Firebird's own
// interface, on one embedded database made in a temporary folder:
//   fetch: 100,000 rows of 10 mixed columns through SqlQuery + Provider into a
//          ClientDataset, against IStatement/IResultSet copying every value
//          into std::vectors;
//   apply: 10,000 inserted rows through ClientDataset::applyUpdates, against a
//          prepared insert loop in one transaction;
//   memory: bytes per row of the client dataset beyond the values themselves.
// With "--server <port>" the same runs go over the loopback network to a
// Firebird server of its own started on that port (the demo's server
// command, in a temporary folder), the plain loops attaching to it the same
// way; the tables are made in its business database.
//
//   bench_data_layer [--server <port>]

#include "bench/bench_util.h"
#include "bench/demo_server.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

using namespace Firebird;

namespace {

using rv::bench::elapsedMs;
using rv::bench::median;
using rv::bench::openNewDatabase;

constexpr int kFetchRows = 100000;
constexpr int kApplyRows = 10000;
// Odd, so each median is a measured value, the fourth smallest of seven.
constexpr int kRounds = 7;

// Shared by both tables. The column order is fixed in several places that must change together:
// the parameters p0 to p9, the buffer slots in insertRows and the field indexes in the apply run.
// The types matter as well, because the plain loops copy values by their binary width.
const char* kColumns = "(id integer not null primary key, code varchar(20), name varchar(60), "
                       "qty numeric(18,4), price numeric(18,4), amount numeric(18,4), cnt integer, "
                       "big bigint, d1 date, d2 date)";

// Mixes five words of different length with a running number, so that text lengths vary. For i =
// 978 it takes word 978 % 5 = 3 and number 978 % 977 = 1, giving 包装纸箱规格1. As 5 and 977 share no
// factor, a name repeats only after 4885 rows.
QString nameOf(int i)
{
    static const QString words[] = {QStringLiteral("螺丝钉"), QStringLiteral("不锈钢板材"), QStringLiteral("电源适配器"),
                                    QStringLiteral("包装纸箱"), QStringLiteral("铝合金型材加工件")};
    return words[i % 5] + QStringLiteral("规格") + QString::number(i % 977);
}

// Holds values in the form the engine's message buffer takes, so the plain insert can copy them
// without conversion; the dataset side converts them to QString, Decimal and QDate.
struct Row {
    int id;
    QByteArray code, name; // UTF-8
    qint64 qty, price, amount; // scaled by 10^4
    int cnt;
    qint64 big;
    int d1, d2; // Firebird day numbers
};

// A pure function of i, so every run works on the same values. For i = 1000 the code is C001000,
// qty is 1234 (0.1234), price 37005 (3.7005), amount -12345000 (-1234.5), big 1000003000 and d1
// 59849.
Row makeRow(int i)
{
    Row r;
    r.id = i;
    r.code = QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0')).toUtf8();
    r.name = nameOf(i).toUtf8();
    r.qty = qint64(i % 1000) * 10000 + 1234;
    r.price = qint64(i) * 37 + 5;
    r.amount = -qint64(i) * 12345;
    r.cnt = i % 50;
    // Widened before multiplying: at i = 99999 the product is about 10^11, far beyond 32 bits.
    r.big = qint64(i) * 1000003;
    r.d1 = 58849 + i % 3650; // from 2020-01-01
    r.d2 = 60000 + i % 400;
    return r;
}

// --- plain loops over the Firebird interface ---------------------------------

struct Plain {
    // The next members are initialised from one another in the order declared: master supplies the
    // status and st wraps it. Reordering them would use a member before it is set.
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st{raw};
    IAttachment* att = nullptr;

    // Opens an attachment of its own, apart from the Connection used by the dataset side. The
    // status wrapper turns any engine error into an FbException, so no call in this struct tests a
    // result for failure; main catches the exception and prints it.
    Plain(const QString& path, const QString& password)
    {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        if (!password.isEmpty())
            dpb->insertString(&st, isc_dpb_password, password.toUtf8().constData());
        // Text travels as UTF-8 in both directions, so the byte arrays in Row can be copied into
        // the message as they are.
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        // For a local file this names the embedded engine as the only provider; a database on a
        // server keeps the client's configured ones.
        if (rv::db::Connection::isLocalDatabase(path))
            dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
        const QByteArray p = path.toUtf8();
        att = master->getDispatcher()->attachDatabase(&st, p.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        // Released only after the attach, which reads the parameter block's buffer.
        dpb->dispose();
    }
    // Detaching still reports through st, so the status object beneath it goes last.
    ~Plain()
    {
        att->detach(&st);
        raw->dispose();
    }

    // Every value of every row copied out into plain vectors, one per column.
    std::size_t fetch(const char* sql)
    {
        ITransaction* tra = att->startTransaction(&st, 0, nullptr);
        IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        const unsigned n = meta->getCount(&st);
        // Room for a single row. Each fetch overwrites it, which is why values are copied out
        // before the next one.
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        // A column fills either nums or texts, according to its type, and always nulls. Each row
        // adds one entry to the vector in use, even for a null, so the same index means the same
        // row in every column.
        struct Col {
            unsigned type, offset, nullOffset;
            std::vector<qint64> nums;
            std::vector<std::string> texts;
            std::vector<unsigned char> nulls;
        };
        std::vector<Col> cols(n);
        for (unsigned i = 0; i < n; ++i) {
            // In the SQL type codes the lowest bit marks a nullable column. Clearing it lets the
            // switch compare with the bare codes: 449 becomes 448, SQL_VARYING.
            cols[i].type = meta->getType(&st, i) & ~1u;
            cols[i].offset = meta->getOffset(&st, i);
            cols[i].nullOffset = meta->getNullOffset(&st, i);
        }
        IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        std::size_t rows = 0;
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            ++rows;
            for (Col& c : cols) {
                // The indicator is a 16-bit value, non-zero for null. It is copied with memcpy, as
                // are the values, so no read depends on the alignment of the buffer's address.
                qint16 isNull;
                std::memcpy(&isNull, buf.data() + c.nullOffset, 2);
                c.nulls.push_back(isNull ? 1 : 0);
                const unsigned char* p = buf.data() + c.offset;
                switch (c.type) {
                // A VARCHAR is stored as a two-byte length followed by its bytes, without a
                // terminator. The length counts bytes, not characters; a null is kept as an empty
                // string.
                case SQL_VARYING: {
                    quint16 len;
                    std::memcpy(&len, p, 2);
                    c.texts.emplace_back(reinterpret_cast<const char*>(p + 2), isNull ? 0 : len);
                    break;
                }
                case SQL_LONG:
                // A date is a 32-bit day number in the message, so it shares the integer's path
                // and is widened to 64 bits.
                case SQL_TYPE_DATE: {
                    qint32 v;
                    std::memcpy(&v, p, 4);
                    c.nums.push_back(v);
                    break;
                }
                // With the columns of kColumns only BIGINT and NUMERIC(18,4) arrive here, both
                // eight bytes wide; the numeric stays a scaled integer. A column of any other
                // width needs a case of its own.
                default: {
                    qint64 v;
                    std::memcpy(&v, p, 8);
                    c.nums.push_back(v);
                    break;
                }
                }
            }
        }
        rs->close(&st);
        stmt->free(&st);
        meta->release();
        tra->commit(&st);
        return rows;
    }

    // Reuses one prepared statement and one message buffer for all rows and commits once at the
    // end. The insert names no columns, so the values must follow the table's own order.
    void insertRows(const std::vector<Row>& rows)
    {
        ITransaction* tra = att->startTransaction(&st, 0, nullptr);
        IStatement* ins = att->prepare(&st, tra, 0, "insert into bench2 values (?,?,?,?,?,?,?,?,?,?)", 3,
                                       IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* meta = ins->getInputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        unsigned off[10], noff[10];
        for (unsigned i = 0; i < 10; ++i) {
            off[i] = meta->getOffset(&st, i);
            noff[i] = meta->getNullOffset(&st, i);
            // Zero means "not null". The generated rows contain no nulls, so the indicators are
            // set once and stay valid for every row.
            const qint16 zero = 0;
            std::memcpy(buf.data() + noff[i], &zero, 2);
        }
        // Copies as many bytes as the argument's type has, so that type must match the column's
        // width: the qint32 casts below serve the INTEGER and DATE columns, while the qint64
        // members go in directly.
        auto put = [&](int i, const auto& v) { std::memcpy(buf.data() + off[i], &v, sizeof v); };
        // Writes the byte length and then the text, the layout that fetch reads. The text has to
        // fit the column's declared size; the longest generated name takes 33 bytes. Bytes left
        // over from a longer earlier value do no harm, since the length excludes them.
        auto putText = [&](int i, const QByteArray& s) {
            const quint16 len = quint16(s.size());
            std::memcpy(buf.data() + off[i], &len, 2);
            std::memcpy(buf.data() + off[i] + 2, s.constData(), size_t(s.size()));
        };
        for (const Row& r : rows) {
            put(0, qint32(r.id));
            putText(1, r.code);
            putText(2, r.name);
            put(3, r.qty);
            put(4, r.price);
            put(5, r.amount);
            put(6, qint32(r.cnt));
            put(7, r.big);
            put(8, qint32(r.d1));
            put(9, qint32(r.d2));
            ins->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
        }
        ins->free(&st);
        meta->release();
        tra->commit(&st);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const std::optional<int> port = rv::bench::takeServerPort(args);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // Declared outside the try block, so the connection and the plain attachment made inside it
    // are gone before the server object is destroyed, also when an exception ends the run.
    std::optional<rv::bench::DemoServer> server;
    QString path = dir.filePath(QStringLiteral("bench.fdb"));
    QString password;
    if (port) {
        server.emplace(*port);
        path = server->database(QStringLiteral("001"));
        password = server->password();
        std::printf("over the network: %s (loopback), plain loops attached the same way\n", path.toUtf8().constData());
    }
    try {
        rv::db::Connection conn;
        if (server) {
            conn.setDatabase(path);
            conn.setUser(QStringLiteral("SYSDBA"));
            conn.setPassword(password);
            conn.open();
        } else {
            openNewDatabase(conn, path);
        }
        conn.execute(QStringLiteral("create table bench ") + QString::fromLatin1(kColumns));
        // A twin of the first table that takes only the apply runs, so emptying and refilling it
        // leaves the fetched rows untouched.
        conn.execute(QStringLiteral("create table bench2 ") + QString::fromLatin1(kColumns));

        // the table to fetch
        {
            // One transaction for the whole load. It has to be committed before the fetches,
            // because the plain loop reads through another attachment, which sees committed rows
            // only.
            conn.startTransaction();
            rv::db::Statement ins(&conn);
            ins.setSql(QStringLiteral("insert into bench values (:p0,:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9)"));
            ins.prepare();
            for (int i = 0; i < kFetchRows; ++i) {
                const Row r = makeRow(i);
                rv::db::Params& p = ins.params();
                p[0].setValue(r.id);
                p[1].setValue(QString::fromUtf8(r.code));
                p[2].setValue(QString::fromUtf8(r.name));
                // The Decimal is built from the scaled integer and its scale: 1234 with scale 4 is
                // 0.1234, the same value the plain loop writes as a raw integer.
                p[3].setValue(QVariant::fromValue(rv::Decimal(r.qty, 4)));
                p[4].setValue(QVariant::fromValue(rv::Decimal(r.price, 4)));
                p[5].setValue(QVariant::fromValue(rv::Decimal(r.amount, 4)));
                p[6].setValue(r.cnt);
                p[7].setValue(r.big);
                // Turns Firebird's day number into the Julian day that QDate expects: 58849 +
                // 2400001 = 2458850, which is 2020-01-01.
                p[8].setValue(QDate::fromJulianDay(r.d1 + 2400001));
                p[9].setValue(QDate::fromJulianDay(r.d2 + 2400001));
                ins.execute();
            }
            conn.commit();
        }

        Plain plain(path, password);

        // Opening the dataset pulls rows through the provider from this query. Each object is
        // declared after the one it points to, so it is also destroyed before it.
        rv::SqlQuery query(&conn);
        query.setSql(QStringLiteral("select * from bench"));
        rv::Provider provider;
        provider.setDataset(&query);
        rv::ClientDataset cds;
        cds.setProvider(&provider);

        // --- fetch ---
        std::vector<double> tPlain, tOurs;
        QElapsedTimer t;
        plain.fetch("select * from bench"); // warm the page cache
        // One untimed pass of this side as well, so work done only at the first opening stays out
        // of the rounds.
        cds.open();
        cds.close();
        // Beside the clock, the processor time of each side, and the median
        // of each round's own ratio: on a shared machine other programs
        // stretch the clock (and slow the processor) of either side unevenly,
        // a round's two sides alike.
        std::vector<double> cPlain, cOurs;
        // Both meters are read before the row count is checked, so the check costs nothing in the
        // figures. It guards against a partial read being taken for a fast one.
        auto fetchPlain = [&] {
            const rv::bench::Usage u = rv::bench::Usage::now();
            t.start();
            const std::size_t n = plain.fetch("select * from bench");
            tPlain.push_back(elapsedMs(t));
            cPlain.push_back(rv::bench::Usage::now().since(u).cpuMs);
            if (n != std::size_t(kFetchRows))
                throw rv::DataError(QStringLiteral("plain fetch read %1 rows").arg(n));
        };
        auto fetchOurs = [&] {
            // Drops the previous round's rows before the meters start, so only the opening is
            // charged.
            cds.close();
            const rv::bench::Usage u = rv::bench::Usage::now();
            t.start();
            cds.open();
            tOurs.push_back(elapsedMs(t));
            cOurs.push_back(rv::bench::Usage::now().since(u).cpuMs);
            if (cds.recordCount() != kFetchRows)
                throw rv::DataError(QStringLiteral("client dataset holds %1 rows").arg(cds.recordCount()));
        };
        // alternate which side goes first, so neither always follows the other
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                fetchPlain();
                fetchOurs();
            } else {
                fetchOurs();
                fetchPlain();
            }
        }

        // --- memory ---
        cds.close();
        malloc_trim(0);
        // Taken with the dataset closed; uordblks is the number of allocated bytes, so the growth
        // up to the second reading is what the open dataset keeps.
        const std::size_t before = mallinfo2().uordblks;
        cds.open();
        const std::size_t after = mallinfo2().uordblks;
        std::size_t values = 0;
        {
            // The packet is made only after the second reading, so its own memory does not enter
            // the difference. It serves to walk the rows and add up the size of their bare values.
            const rv::DataPacket p = cds.toPacket(false);
            const rv::RowLayout& lay = cds.layout();
            for (const auto& r : p.rows)
                values += lay.valueBytes(r.row.get());
        }
        // A growth of 20,000,000 bytes, for example, would be 200 bytes a row.
        const double perRow = double(after - before) / kFetchRows;
        const double valuesPerRow = double(values) / kFetchRows;

        // --- apply ---
        std::vector<Row> rows;
        // Built once and used by both sides, so making the values is never timed.
        for (int i = 0; i < kApplyRows; ++i)
            rows.push_back(makeRow(i));
        rv::SqlQuery q2(&conn);
        q2.setSql(QStringLiteral("select * from bench2"));
        rv::Provider p2;
        p2.setDataset(&q2);
        // Answers the provider's request for a table name with the table the runs count and empty.
        p2.onGetTableName = [](rv::Provider&) { return QStringLiteral("bench2"); };
        rv::ClientDataset target;
        target.setProvider(&p2);
        std::vector<double> aPlain, aOurs, aFill;
        // Emptied between runs; the count makes the engine collect the
        // deleted versions now rather than during the next timed run.
        auto empty = [&] {
            conn.execute(QStringLiteral("delete from bench2"));
            conn.scalar(QStringLiteral("select count(*) from bench2"));
        };
        // The emptying comes before the clock starts; preparing, inserting and committing all fall
        // inside insertRows and are timed.
        auto runPlain = [&] {
            empty();
            t.start();
            plain.insertRows(rows);
            aPlain.push_back(elapsedMs(t));
        };
        auto runOurs = [&] {
            empty();
            // Reopened after the table was emptied, so each run starts from a dataset with no
            // rows.
            target.close();
            target.open();
            // A second timer for filling the dataset. That time is reported separately, since the
            // comparison covers only applyUpdates.
            QElapsedTimer tf;
            tf.start();
            // The fields are looked up once per run, after the reopening, instead of for each of
            // the 100,000 values set below.
            rv::Field* f[10];
            for (int i = 0; i < 10; ++i)
                f[i] = target.field(i);
            for (const Row& r : rows) {
                target.append();
                f[0]->setValue(r.id);
                f[1]->setValue(QString::fromUtf8(r.code));
                f[2]->setValue(QString::fromUtf8(r.name));
                f[3]->setValue(QVariant::fromValue(rv::Decimal(r.qty, 4)));
                f[4]->setValue(QVariant::fromValue(rv::Decimal(r.price, 4)));
                f[5]->setValue(QVariant::fromValue(rv::Decimal(r.amount, 4)));
                f[6]->setValue(r.cnt);
                f[7]->setValue(r.big);
                f[8]->setValue(QDate::fromJulianDay(r.d1 + 2400001));
                f[9]->setValue(QDate::fromJulianDay(r.d2 + 2400001));
                target.post();
            }
            aFill.push_back(elapsedMs(tf));
            t.start();
            // Only this call is timed. Its returned count and the rows really in the table must
            // both be right, so changes that are reported as applied but not stored stop the
            // benchmark.
            const int applied = target.applyUpdates();
            aOurs.push_back(elapsedMs(t));
            if (applied != kApplyRows || conn.scalar(QStringLiteral("select count(*) from bench2")).toInt() != kApplyRows)
                throw rv::DataError(QStringLiteral("apply wrote %1 rows").arg(applied));
        };
        // alternate which side goes first, so neither always follows the other
        for (int round = 0; round < kRounds; ++round) {
            // Rounds 0, 2, 4 and 6 start with the plain side, rounds 1, 3 and 5 with the other.
            if (round % 2 == 0) {
                runPlain();
                runOurs();
            } else {
                runOurs();
                runPlain();
            }
        }

        // Each median is taken on its own, so the two halves of a printed ratio may come from
        // different rounds; the ratios formed below pair the sides round by round.
        const double fp = median(tPlain), fo = median(tOurs), ap = median(aPlain), ao = median(aOurs);
        std::vector<double> rClock, rCpu;
        for (int round = 0; round < kRounds; ++round) {
            // The pairing by index holds because every round adds exactly one entry to each
            // vector, whichever side went first.
            rClock.push_back(tOurs[size_t(round)] / tPlain[size_t(round)]);
            rCpu.push_back(cOurs[size_t(round)] / cPlain[size_t(round)]);
        }
        // Medians of 100 ms plain and 104 ms ours would print 1.04, just inside the target.
        std::printf("fetch %d rows x 10 columns (median of %d): plain %.1f ms, ours %.1f ms, ratio %.2f (target <= 1.05);"
                    " processor time plain %.1f ms, ours %.1f ms, ratio %.2f; median of the rounds' own ratios:"
                    " clock %.2f, processor time %.2f\n",
                    kFetchRows, kRounds, fp, fo, fo / fp, median(cPlain), median(cOurs), median(cOurs) / median(cPlain),
                    median(rClock), median(rCpu));
        std::printf("apply %d inserted rows (median of %d): plain %.1f ms, ours %.1f ms, ratio %.2f (target <= 1.3)"
                    " [filling the client dataset beforehand: %.1f ms, not counted]\n",
                    kApplyRows, kRounds, ap, ao, ao / ap, median(aFill));
        std::printf("client dataset memory: %.1f bytes/row allocated (mallinfo2 uordblks delta around open),"
                    " values themselves %.1f bytes/row (4 per INTEGER and DATE, 8 per BIGINT and NUMERIC(18,4),"
                    " 2 per UTF-16 unit of VARCHAR text), overhead %.1f bytes/row (target < 200)\n",
                    perRow, valuesPerRow, perRow - valuesPerRow);
    } catch (const rv::DataError& e) {
        // Also reached by the count checks above, which throw DataError, so a wrong row count ends
        // with exit code 1 and no summary.
        std::fprintf(stderr, "error: %s\n", e.message().toUtf8().constData());
        return 1;
    } catch (const rv::db::DbError& e) {
        std::fprintf(stderr, "error: %s\n", e.message().toUtf8().constData());
        return 1;
    } catch (const FbException& e) {
        // Errors from the plain loops arrive as a status vector rather than text; formatStatus
        // writes it out as a message within the buffer's size.
        char buf[1024];
        fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        std::fprintf(stderr, "firebird error: %s\n", buf);
        return 1;
    }
    return 0;
}
