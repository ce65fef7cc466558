// bench_script_sql: a script cursor loop summing a NUMERIC column over
// 100,000 rows, against the same sum computed by Firebird's own PSQL (an
// EXECUTE BLOCK run through our database layer) on the same embedded
// database. Prints both times (the best of several runs taken in turn, by
// the clock and by the process's processor time) and ours/PSQL by each, and
// for reference the time of only fetching the same rows one by one through
// Firebird's interface (no dataset, no script): what every client of the
// engine pays per row.
// Beside the times, the rise of the peak resident size (VmHWM, reset before
// each) over the PSQL block and over the script's loop: a cursor that keeps
// only what it may still return stays flat with the rows.
// And the rows as the script's cursor reads them at its open (several rows a
// call of the engine, through a block of the engine's own), without the
// script: what of the script's time the engine takes, against what the
// script's loop, fetch and sum add. Beside it the same select opened as a
// plain cursor and fetched a row a call of the engine, through our layer and
// straight through the client library: what the batches save.
//
//   bench_script_sql [rows]

#include "bench/bench_util.h"
#include "platform/db/connection.h"
#include "script/db_backend.h"
#include "script/engine.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using rv::bench::say;

using rv::bench::Peak;
using rv::bench::statusKb;

// The processor time of the whole process (the embedded engine works in it
// too), in ns: on a crowded machine the clock also counts the time spent
// waiting for a core, which differs from one run to the next.
qint64 processNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The best wall and processor times of the runs of one thing.
struct Best {
    qint64 wall = -1, cpu = -1;
    template <class F>
    void run(F&& f)
    {
        QElapsedTimer t;
        const qint64 c0 = processNs();
        t.start();
        f();
        const qint64 w = t.nsecsElapsed(), c = processNs() - c0;
        if (wall < 0 || w < wall)
            wall = w;
        if (cpu < 0 || c < cpu)
            cpu = c;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    rv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), qEnvironmentVariable("RV_DB_PASSWORD"));
    rv::db::Connection conn;
    conn.setObjectName(QStringLiteral("morvi_erp"));
    conn.setDatabase(path);
    conn.setUser(QStringLiteral("SYSDBA"));
    conn.setPassword(qEnvironmentVariable("RV_DB_PASSWORD"));
    conn.open();
    conn.execute(QStringLiteral("create table bench_rows (id integer not null primary key, price numeric(15,2))"));
    conn.execute(QStringLiteral("execute block (n integer = :n) as declare i integer = 0; begin "
                                "while (i < n) do begin insert into bench_rows values (:i, mod(:i, 1000) * 0.01 + 0.05); "
                                "i = i + 1; end end"),
                 [&] {
                     rv::db::Params p;
                     p.add(QStringLiteral("n")).setValue(rows);
                     return p;
                 }());

    // Firebird's PSQL over the same rows
    const QString psql = QStringLiteral(
        "execute block returns (s numeric(18,2)) as declare p numeric(15,2); begin s = 0; "
        "for select price from bench_rows order by id into :p do s = s + p; suspend; end");
    QString psql_sum;
    Best psql_best;
    const Peak psql_peak;
    for (int k = 0; k < 3; ++k)
        psql_best.run([&] { psql_sum = conn.scalar(psql).value<rv::Decimal>().toString(); });
    const double psql_mb = psql_peak.riseMb();

    // the rows alone, fetched through the interface
    qint64 plain_best = -1;
    const Peak plain_peak;
    for (int k = 0; k < 3; ++k) {
        QElapsedTimer t;
        t.start();
        rv::db::Statement st(&conn);
        st.setSql(QStringLiteral("select price from bench_rows order by id"));
        st.execute();
        while (st.fetch()) {
        }
        st.close();
        qint64 ns = t.nsecsElapsed();
        if (plain_best < 0 || ns < plain_best)
            plain_best = ns;
    }

    const double plain_mb = plain_peak.riseMb();

    // the rows as the cursor's open reads them (batched), or as a plain
    // cursor of our layer reads them, a row a call of the engine; the cells
    // taken from the message either way, nothing done with them
    const auto read_rows = [&](bool batched) {
        rv::db::Statement st(&conn);
        st.setBatchedFetch(batched);
        st.setSql(QStringLiteral("select price from bench_rows order by id"));
        st.execute();
        const unsigned char* buf = nullptr;
        const rv::db::Statement::CellPlace* at = nullptr;
        while (st.fetchRows(&buf, &at) > 0) {
        }
        st.close();
    };
    const auto batched = [&] { read_rows(true); };
    Best batched_best;
    for (int k = 0; k < 3; ++k)
        batched_best.run(batched);
    const auto by_row = [&] { read_rows(false); };
    Best by_row_best;
    for (int k = 0; k < 3; ++k)
        by_row_best.run(by_row);

    // and straight through the client library, on an attachment of its own
    // to the same database, prepared once: the engine's fetch and the
    // interface's entry a call, nothing of ours
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper fst(raw);
    IAttachment* att = rv::bench::attachPlain(master, fst, path, QString());
    ITransaction* ftra = att->startTransaction(&fst, 0, nullptr);
    IStatement* fstmt = att->prepare(&fst, ftra, 0, "select price from bench_rows order by id", 3,
                                     IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* fmeta = fstmt->getOutputMetadata(&fst);
    std::vector<unsigned char> fbuf(fmeta->getMessageLength(&fst));
    const auto client = [&] {
        IResultSet* rs = fstmt->openCursor(&fst, ftra, nullptr, nullptr, fmeta, 0);
        while (rs->fetchNext(&fst, fbuf.data()) == IStatus::RESULT_OK) {
        }
        rs->close(&fst);
    };
    Best client_best;
    for (int k = 0; k < 3; ++k)
        client_best.run(client);

    // the script engine: cursor, fetch, exact decimal addition
    rvs::DbBackend backend;
    rvs::engine_start();
    rvs::set_script_db(&backend);
    rvs::engine().cur_connection = &conn;
    QString ours_sum;
    rvs::PrintSink sink;
    sink.text = [&](const QString& s) { ours_sum = s; };
    sink.number = [&](qint64 n) { ours_sum = QString::number(n); };
    rvs::set_print_sink(sink);
    const QString script = QStringLiteral(
        "declare @sum numeric(18,2), @p numeric(15,2)\n"
        "set @sum = 0\n"
        "declare c cursor for select price from bench_rows order by id\n"
        "open c\n"
        "fetch next from c into @p\n"
        "while @@fetch_status = 0\n"
        "begin\n"
        "  set @sum = @sum + @p\n"
        "  fetch next from c into @p\n"
        "end\n"
        "close c\n"
        "deallocate c\n"
        "print @sum\n");
    Best ours_best;
    double ours_mb = 0;
    int rc = 0;
    try {
        const Peak ours_peak;
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("bench"), QString(), &conn, script);
        const auto ours = [&] {
            rvs::fun_reset(f->object.get(), nullptr, nullptr);
            rvs::fun_run(f);
        };
        for (int k = 0; k < 3; ++k)
            ours_best.run(ours);
        ours_mb = ours_peak.riseMb();
        // Both again, turn about: on a busy machine whichever ran while it
        // was busiest is slowed, and the ratio is of the best of each.
        for (int k = 0; k < 15; ++k) {
            psql_best.run([&] { conn.scalar(psql); });
            batched_best.run(batched);
            by_row_best.run(by_row);
            client_best.run(client);
            ours_best.run(ours);
        }
        rvs::fun_free(f);
    } catch (const rvs::ScriptError& e) {
        say(QStringLiteral("脚本错误: ") + e.text());
        rc = 1;
    }
    rvs::engine_shutdown();
    rvs::set_script_db(nullptr);
    rvs::engine().cur_connection = nullptr;
    fmeta->release();
    fstmt->free(&fst);
    ftra->commit(&fst);
    att->detach(&fst);
    raw->dispose();
    if (rc)
        return rc;

    auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    say(QStringLiteral("rows: %1").arg(rows));
    say(QStringLiteral("cursor loop sum (ours): %1 ms, processor %2 ms, sum %3")
            .arg(ms(ours_best.wall), ms(ours_best.cpu), ours_sum));
    say(QStringLiteral("cursor loop sum (PSQL): %1 ms, processor %2 ms, sum %3")
            .arg(ms(psql_best.wall), ms(psql_best.cpu), psql_sum));
    say(QStringLiteral("plain fetch of the rows (interface only): %1 ms, %2 x PSQL")
            .arg(ms(plain_best))
            .arg(double(plain_best) / double(psql_best.wall), 0, 'f', 1));
    say(QStringLiteral("the cursor's batched read alone: %1 ms, processor %2 ms, %3 x PSQL by processor time")
            .arg(ms(batched_best.wall), ms(batched_best.cpu))
            .arg(double(batched_best.cpu) / double(psql_best.cpu), 0, 'f', 2));
    say(QStringLiteral("the same select a row a call (our layer): %1 ms, processor %2 ms, %3 x PSQL by processor time")
            .arg(ms(by_row_best.wall), ms(by_row_best.cpu))
            .arg(double(by_row_best.cpu) / double(psql_best.cpu), 0, 'f', 2));
    say(QStringLiteral("the same select a row a call (client library): %1 ms, processor %2 ms, %3 x PSQL by processor time")
            .arg(ms(client_best.wall), ms(client_best.cpu))
            .arg(double(client_best.cpu) / double(psql_best.cpu), 0, 'f', 2));
    say(QStringLiteral("ours/PSQL: %1 by processor time, %2 by the clock")
            .arg(double(ours_best.cpu) / double(psql_best.cpu), 0, 'f', 2)
            .arg(double(ours_best.wall) / double(psql_best.wall), 0, 'f', 2));
    say(QStringLiteral("peak memory rise: ours %1 MB, PSQL %2 MB, plain fetch %3 MB")
            .arg(ours_mb, 0, 'f', 1)
            .arg(psql_mb, 0, 'f', 1)
            .arg(plain_mb, 0, 'f', 1));
    // print shows a numeric without its trailing zeros: compare the values
    if (!(rv::Decimal::fromString(ours_sum) == rv::Decimal::fromString(psql_sum))) {
        say(QStringLiteral("sums differ"));
        return 1;
    }
    return 0;
}
