// bench_script_engine: the script engine against Firebird's PSQL on the same
// work, in one run.
//  1. a loop of 1,000,000 iterations adding an integer and a NUMERIC(18,4)
//     constant (PSQL: EXECUTE BLOCK through isql-fb on an embedded database
//     made in a temporary folder);
//  2. compiling a generated 2,000-line procedure (PSQL: CREATE PROCEDURE of the
//     equivalent 2,000 lines);
//  3. a text variable appended to a million times (`set @s = @s + 'x'`),
//     against the same loop counting only (target: within 3 s, linear).
// Prints the times and ours/PSQL.

#include "script/engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Flushes after each line, so every result shows as soon as it is measured, even when stdout is a
// pipe.
void say(const QString& s)
{
    QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

// Goes into both loop texts, so the two engines always do the same number of iterations.
const int loop_count = 1000000;
const int compile_lines = 2000;

// The sum is 1.2345 x 1,000,000 = 1,234,500, which fits NUMERIC(18,4) with room to spare. The
// final print hands it to the sink, so the report can show that the loop really did its work.
QString our_loop_text()
{
    return QStringLiteral(
               "declare @i int, @n numeric(18,4), @c numeric(18,4)\n"
               "set @c = 1.2345\n"
               "set @i = 0\n"
               "set @n = 0\n"
               "while @i < %1 begin\n"
               "  set @i = @i + 1\n"
               "  set @n = @n + @c\n"
               "end\n"
               "print @n\n")
        .arg(loop_count);
}

// The terminator is changed to ^ because the block has semicolons inside it, at which isql would
// otherwise cut it up. The suspend returns the sum as one row.
QString psql_loop_text()
{
    return QStringLiteral(
               "set term ^;\n"
               "execute block returns (n numeric(18,4)) as\n"
               "declare i integer = 0;\n"
               "begin\n"
               "  n = 0;\n"
               "  while (i < %1) do\n"
               "  begin\n"
               "    i = i + 1;\n"
               "    n = n + 1.2345;\n"
               "  end\n"
               "  suspend;\n"
               "end^\n"
               "set term ;^\n")
        .arg(loop_count);
}

// Four statement shapes, repeated; one statement per line.
QString our_big_object()
{
    QString s = QStringLiteral(
        "create procedure p_big (@x int, @r numeric(18,4) output) as\n"
        "declare @a int, @b numeric(18,4), @s varchar(50)\n");
    // The two header lines count too, so 1,998 statements follow (i from 0 to 1997) and the text
    // has exactly compile_lines lines.
    int lines = 2;
    for (int i = 0; lines < compile_lines; ++i, ++lines) {
        // The number i goes into three of the four shapes, so those lines differ from one another
        // instead of repeating one text.
        switch (i % 4) {
        case 0: s += QStringLiteral("set @a = @a + %1\n").arg(i); break;
        case 1: s += QStringLiteral("if @a > %1 set @b = @b + 1.5 else set @b = @b - 0.25\n").arg(i); break;
        case 2: s += QStringLiteral("set @s = 'line' + 'x%1'\n").arg(i); break;
        default: s += QStringLiteral("while @a < 0 set @a = @a + 1\n"); break;
        }
    }
    return s;
}

// Mirrors our_big_object shape by shape; a statement changed in one must be changed in the other,
// or the compile ratio compares unlike work.
QString psql_big_object()
{
    QString s = QStringLiteral(
        "set term ^;\n"
        "create procedure p_big (x integer) returns (r numeric(18,4)) as\n"
        "declare a integer = 0; declare b numeric(18,4) = 0; declare s varchar(50);\n"
        "begin\n");
    // Four lines precede the body here, so it gets 1,996 statements, 499 of each shape. The
    // closing end and set term come on top of the count.
    int lines = 4;
    for (int i = 0; lines < compile_lines; ++i, ++lines) {
        switch (i % 4) {
        case 0: s += QStringLiteral("  a = a + %1;\n").arg(i); break;
        case 1: s += QStringLiteral("  if (a > %1) then b = b + 1.5; else b = b - 0.25;\n").arg(i); break;
        case 2: s += QStringLiteral("  s = 'line' || 'x%1';\n").arg(i); break;
        default: s += QStringLiteral("  while (a < 0) do a = a + 1;\n"); break;
        }
    }
    s += QStringLiteral("end^\nset term ;^\n");
    return s;
}

// Runs an isql-fb script; returns the "Elapsed time" of the last statement
// measured after "set stats on" (seconds), or -1.
double isql_elapsed(const QTemporaryDir& dir, const QString& name, const QString& body, QString* output)
{
    // The database is named after the run, so each call needs a name not used before in dir:
    // create database does not overwrite an existing file.
    QString db = dir.filePath(name + ".fdb");
    // Statistics are switched on after the commit, which keeps the creation of the database out of
    // the figures.
    QString sql = QStringLiteral("create database '%1' user 'SYSDBA';\ncommit;\nset stats on;\n").arg(db) + body +
                  QStringLiteral("\nexit;\n");
    QString file = dir.filePath(name + ".sql");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    f.write(sql.toUtf8());
    f.close();
    QProcess p;
    // Error messages land in the same text as the timings, so the caller can show them when no
    // time was found.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-i"), file});
    // Waits up to ten minutes. A program that cannot be started also ends here, with -1 and
    // *output left as it was.
    if (!p.waitForFinished(600000))
        return -1;
    *output = QString::fromUtf8(p.readAll());
    QRegularExpression re(QStringLiteral("Elapsed time=\\s*([0-9.]+)"));
    // Each match overwrites the one before, so the last figure wins; with no match at all the -1
    // stays.
    double last = -1;
    auto it = re.globalMatch(*output);
    while (it.hasNext())
        last = it.next().captured(1).toDouble();
    return last;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    rvs::engine_start();
    QString printed;
    rvs::PrintSink sink;
    // Both callbacks overwrite printed, so it holds the latest value printed by whichever script
    // ran last.
    sink.text = [&](const QString& t) { printed = t; };
    sink.number = [&](qint64 n) { printed = QString::number(n); };
    rvs::set_print_sink(sink);
    rvs::MemoryScriptDb store;
    // The engine is given the address of a local, so store has to stay alive for as long as
    // scripts are fetched or run.
    rvs::set_script_db(&store);

    // ---- loop, ours: best of three runs of the compiled text
    double ours_loop = 1e9;
    try {
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("bench"), QString(), nullptr, our_loop_text());
        for (int k = 0; k < 3; ++k) {
            // The same function record is run three times; it is reset before each run, ahead of
            // the clock, so the reset is not counted.
            rvs::fun_reset(f->object.get(), nullptr, nullptr);
            QElapsedTimer t;
            t.start();
            rvs::fun_run(f);
            ours_loop = std::min(ours_loop, t.nsecsElapsed() / 1e9);
        }
        rvs::fun_free(f);
    } catch (const rvs::ScriptError& e) {
        say(QStringLiteral("loop failed: ") + e.text());
        return 1;
    }
    say(QStringLiteral("loop, ours: %1 s (result %2)").arg(ours_loop, 0, 'f', 3).arg(printed));

    // ---- compile, ours: mean of ten compilations of the 2,000-line object
    double ours_compile = 0;
    try {
        // The source is stored under its name first, because the fun_get below passes no text,
        // just the name p_big.
        store.put(QStringLiteral("p_big"), our_big_object());
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("bench"), QStringLiteral("p_big"), nullptr, QString());
        const int n = 10;
        QElapsedTimer t;
        t.start();
        // Rebuilds the one object again and again. The fun_get above lies outside the clock, and
        // the total is divided by n to give seconds per build.
        for (int k = 0; k < n; ++k)
            rvs::fun_build(f->object.get());
        ours_compile = t.nsecsElapsed() / 1e9 / n;
    } catch (const rvs::ScriptError& e) {
        say(QStringLiteral("compile failed: ") + e.text());
        return 1;
    }
    say(QStringLiteral("compile of %1 lines, ours: %2 ms").arg(compile_lines).arg(ours_compile * 1000, 0, 'f', 2));

    // ---- appends: a million, and a tenth of them, against the bare loop
    auto timed = [&](const QString& text) {
        // Fetching comes before the clock starts and freeing after it is read, so the result is
        // the seconds spent in fun_run alone.
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("bench"), QString(), nullptr, text);
        QElapsedTimer t;
        t.start();
        rvs::fun_run(f);
        const double s = t.nsecsElapsed() / 1e9;
        rvs::fun_free(f);
        return s;
    };
    try {
        // Two sizes a factor of ten apart show the growth: with linear appends the second time is
        // about ten times the first, with quadratic ones about a hundred times.
        for (const int n : {loop_count / 10, loop_count}) {
            // %2 is either nothing or the append line, so the two loops differ in that one
            // statement. Printing len(@s) shows how long the text really became.
            const QString loop = QStringLiteral("declare @s varchar(10), @i int\nset @s = ''\nset @i = 0\n"
                                                "while @i < %1 begin\n  set @i = @i + 1\n%2end\nset @i = len(@s)\nprint @i\n");
            // The bare loop has to run first: printed is reported below as the length, and must
            // come from the run with the appends.
            const double bare = timed(loop.arg(n).arg(QString()));
            const double appends = timed(loop.arg(n).arg(QStringLiteral("  set @s = @s + 'x'\n")));
            say(QStringLiteral("%1 appends: %2 s (length %3), the bare loop %4 s, ratio %5 (target: a million "
                               "within 3 s)")
                    .arg(n)
                    .arg(appends, 0, 'f', 3)
                    .arg(printed)
                    .arg(bare, 0, 'f', 3)
                    .arg(appends / bare, 0, 'f', 2));
        }
    } catch (const rvs::ScriptError& e) {
        say(QStringLiteral("appends failed: ") + e.text());
        return 1;
    }

    // ---- PSQL
    QTemporaryDir dir;
    QString out;
    // A negative value means that no run has been measured yet.
    double psql_loop = -1, psql_compile = -1;
    for (int k = 0; k < 3; ++k) {
        double x = isql_elapsed(dir, QStringLiteral("loop%1").arg(k), psql_loop_text(), &out);
        // Drops failed runs (-1) and times shown as zero, which could not serve as a divisor, and
        // keeps the shortest of the rest.
        if (x > 0 && (psql_loop < 0 || x < psql_loop))
            psql_loop = x;
    }
    // A missing isql-fb is reported but does not end the program: our own figures are already
    // printed and the exit code stays 0.
    if (psql_loop <= 0) {
        say(QStringLiteral("PSQL loop could not be measured (isql-fb):\n") + out);
    } else {
        say(QStringLiteral("loop, PSQL: %1 s").arg(psql_loop, 0, 'f', 3));
        // Below 1 our engine is the faster: 0.30 s against 0.50 s gives 0.60.
        say(QStringLiteral("loop, ours/PSQL: %1 (target at most 1)").arg(ours_loop / psql_loop, 0, 'f', 2));
    }
    for (int k = 0; k < 3; ++k) {
        double x = isql_elapsed(dir, QStringLiteral("big%1").arg(k), psql_big_object(), &out);
        if (x > 0 && (psql_compile < 0 || x < psql_compile))
            psql_compile = x;
    }
    if (psql_compile <= 0) {
        // Cut to 2,000 characters, since the output for a script this long may be long itself.
        say(QStringLiteral("PSQL compile could not be measured (isql-fb):\n") + out.left(2000));
    } else {
        say(QStringLiteral("compile of %1 lines, PSQL (create procedure): %2 ms")
                .arg(compile_lines)
                .arg(psql_compile * 1000, 0, 'f', 2));
        // Sets our mean of ten builds against the best of up to three PSQL runs, so the two sides
        // are not averaged alike.
        say(QStringLiteral("compile, ours/PSQL: %1").arg(ours_compile / psql_compile, 0, 'f', 2));
    }
    rvs::engine_shutdown();
    return 0;
}
