// A query's rows read in a long step. One fetch may keep the engine busy for
// long (a condition that passes few rows of a large table scans on to the
// next one): the window goes on answering meanwhile, and a stop asked for
// then ends the read instead of letting it run to its last row.

#include "fixture.h"

#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "support/child_test.h"
#include "support/long_steps.h"
#include "support/peak_memory.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

using namespace rv;

namespace {

class LongRead : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        rvtest::DbTest::SetUp();
        // Rows that take the engine `ms` milliseconds of the clock each to
        // find, after the first: the time goes by inside one fetch whatever
        // the machine's speed.
        conn->execute(QStringLiteral(
            "create procedure slow_rows (n integer, ms integer) returns (id integer) as\n"
            "declare t timestamp;\n"
            "begin\n"
            "  id = 0;\n"
            "  while (id < n) do begin\n"
            "    if (id > 0) then begin\n"
            "      t = cast('now' as timestamp);\n"
            "      while (datediff(millisecond from t to cast('now' as timestamp)) < ms) do id = id;\n"
            "    end\n"
            "    id = id + 1;\n"
            "    suspend;\n"
            "  end\n"
            "end"));
        conn->execute(QStringLiteral(
            "create procedure wide_rows (n integer) returns (id integer, txt varchar(400)) as\n"
            "begin\n"
            "  id = 0;\n"
            "  txt = lpad('', 400, 'x');\n"
            "  while (id < n) do begin\n"
            "    id = id + 1;\n"
            "    suspend;\n"
            "  end\n"
            "end"));
        old_delay = LongStep::set_delay(0);
    }
    void TearDown() override
    {
        LongStep::set_delay(old_delay);
        rvtest::DbTest::TearDown();
    }
    int old_delay = 1000;
};

// Runs what is asked in a long step in which a stop is asked for: it ends as
// the user's stop, within a bound far from the minutes the engine would run.
void expect_stopped_soon(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    {
        LongStep step(QStringLiteral("读取"));
        try {
            run();
        } catch (const Abort&) {
            stopped = true;
        }
    }
    EXPECT_TRUE(stopped);
    const qint64 took = clock.elapsed();
    EXPECT_LT(took, 120000) << "the stop ended the read only after " << took / 1000 << " s (bound 120 s)";
}

// The window's timers go on firing while the engine looks for the rows.
TEST_F(LongRead, TheWindowAnswersWhileAFetchRuns)
{
    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select id from slow_rows(3, 300)"));
    int shots = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++shots; });
    timer.start();
    {
        LongStep step(QStringLiteral("读取"));
        q.open();
    }
    timer.stop();
    EXPECT_EQ(rvtest::ids(q), (QList<int>{1, 2, 3}));
    // About 600 ms of the engine's time, the window looked at every 50 ms.
    EXPECT_GT(shots, 3);
    // Outside a step the same read gives the same rows.
    q.close();
    q.open();
    EXPECT_EQ(rvtest::ids(q), (QList<int>{1, 2, 3}));
}

// One call into the engine that reports nothing (a save's commit writing out
// its pages, a statement the engine works at for seconds) leaves the count
// where it was: the bar moves on all the same, at least once a second, and
// says the figure reached and how long it has waited.
// What ran at a standing count: when, on the view's clock, the figure was
// shown and the call had ended, and how long the machine had kept the
// window thread from running by its end.
struct StandingRun {
    qint64 from = 0, to = 0;
    testsupport::OffCore off_core_at_end;
};

// The longest the view showed one thing, from the figure shown at the run's
// start to its end, less the time the machine kept the window thread from
// running meanwhile: a crowded machine can hold any thread off its core for
// seconds, and the window shows nothing then, whatever it does. With each
// showing, for the message, and the time the thread was kept off in each.
struct Still {
    qint64 longest = 0;
    std::string told;
};

Still longest_still(const testsupport::SeenSteps& shown, const StandingRun& run)
{
    Still still;
    if (shown.seen_at.empty() || shown.off_core_at.size() != shown.seen_at.size())
        return {run.to - run.from, "nothing shown"};
    qint64 last = run.from;
    testsupport::OffCore last_off = shown.off_core_at[0];
    QStringList told{shown.seen.first()};
    const auto gap = [&](qint64 at, const testsupport::OffCore& off, const QString& then) {
        const qint64 kept_off = off.since(last_off);
        still.longest = std::max(still.longest, at - last - kept_off);
        told << QStringLiteral("%1 ms later (kept off its core %2 ms): %3").arg(at - last).arg(kept_off).arg(then);
        last = at;
        last_off = off;
    };
    for (size_t i = 1; i < shown.seen_at.size(); ++i)
        gap(shown.seen_at[i], shown.off_core_at[i], shown.seen.at(qsizetype(i)));
    gap(run.to, run.off_core_at_end, QStringLiteral("the end"));
    still.told = told.join(QStringLiteral(" | ")).toStdString();
    return still;
}

// Runs call in a step of "正在保存" whose count stands at 5 of 10, shown in
// shown.
StandingRun run_at_standing_count(testsupport::SeenSteps& shown, const std::function<void()>& call)
{
    LongStep step(QStringLiteral("正在保存"));
    step.progress(5, 10);
    EXPECT_TRUE(shown.up);
    StandingRun run;
    run.from = shown.clock.elapsed();
    call();
    run.to = shown.clock.elapsed();
    run.off_core_at_end = testsupport::OffCore::now();
    return run;
}

// How often the view showed the figure reached and the time waited, by half
// seconds, over a bar that runs on its own.
qsizetype waiting_showings(const testsupport::SeenSteps& shown)
{
    const QRegularExpression waiting(QStringLiteral("^正在保存\\(5/10,已等待 [0-9]+\\.[05] 秒\\) 0/-1$"));
    return shown.seen.filter(waiting).size();
}

TEST_F(LongRead, ABarWhoseCountStandsMovesOnWhileTheEngineWorks)
{
    testsupport::SeenSteps shown;
    const testsupport::StepsShownIn shown_in(&shown);
    const StandingRun run = run_at_standing_count(shown, [&] {
        conn->execute(QStringLiteral(
            "execute block as declare t timestamp; begin\n"
            "  t = cast('now' as timestamp);\n"
            "  while (datediff(millisecond from t to cast('now' as timestamp)) < 3500) do t = t;\n"
            "end"));
    });
    // The engine counted 3.5 s on its own clock, in whole milliseconds and
    // against the system's time: the window's count of the same wait may
    // come out a millisecond or so short.
    ASSERT_GE(run.to - run.from, 3490);
    ASSERT_FALSE(shown.seen.isEmpty());
    EXPECT_EQ(shown.seen.first(), QStringLiteral("正在保存 5/10"));
    // From the figure to the statement's end.
    const Still still = longest_still(shown, run);
    // Shown each half second; a second is the most a user waits for a change.
    EXPECT_LT(still.longest, 1000) << still.told;
    EXPECT_GE(waiting_showings(shown), 3) << shown.seen.join(QStringLiteral(" | ")).toStdString();
}

// A trigger on a transaction's `when` ("start" or "commit") that works ms
// milliseconds once asked to in a session (its context SLOW_START or
// SLOW_COMMIT set), and then no more.
void add_slow_trigger(db::Connection& c, const char* when, int ms)
{
    c.execute(QStringLiteral(
        "create trigger slow_%1 on transaction %1 as\n"
        "declare t timestamp;\n"
        "declare cleared integer;\n"
        "begin\n"
        "  if (rdb$get_context('USER_SESSION', 'SLOW_%1') is not null) then begin\n"
        "    cleared = rdb$set_context('USER_SESSION', 'SLOW_%1', null);\n"
        "    t = cast('now' as timestamp);\n"
        "    while (datediff(millisecond from t to cast('now' as timestamp)) < %2) do t = t;\n"
        "  end\n"
        "end").arg(QString::fromLatin1(when).toUpper()).arg(ms));
}

// The engine of a database in this process may keep a call long that runs
// no statement: a transaction's start or commit whose pages go to a busy
// disk, or, as here, the database's triggers on them. The window goes on
// meanwhile as it does while a statement runs, its bar moving on.
TEST_F(LongRead, ABarMovesOnWhileATransactionStartsOrCommits)
{
    for (const char* when : {"start", "commit"})
        add_slow_trigger(*conn, when, 2500);
    conn->execute(QStringLiteral("create table marks (id integer)"));
    struct Tcase {
        const char* when;
        // Asks for the slow start before the step (its own commit is not
        // slowed), the slow commit in the statement the step runs.
        const char* before;
        const char* in_step;
    };
    const Tcase cases[] = {
        {"start",
         "execute block as declare x integer; begin x = rdb$set_context('USER_SESSION', 'SLOW_START', 1); end",
         "insert into marks values (1)"},
        {"commit", "select 1 from rdb$database",
         "execute block as declare x integer; begin\n"
         "  x = rdb$set_context('USER_SESSION', 'SLOW_COMMIT', 1);\n"
         "  insert into marks values (2);\n"
         "end"},
    };
    for (const Tcase& c : cases) {
        SCOPED_TRACE(c.when);
        conn->execute(QString::fromUtf8(c.before));
        testsupport::SeenSteps shown;
        const testsupport::StepsShownIn shown_in(&shown);
        const StandingRun run = run_at_standing_count(shown, [&] { conn->execute(QString::fromUtf8(c.in_step)); });
        // The trigger worked its 2.5 s within the step.
        ASSERT_GE(run.to - run.from, 2490);
        const Still still = longest_still(shown, run);
        EXPECT_LT(still.longest, 1000) << still.told;
        EXPECT_GE(waiting_showings(shown), 2) << shown.seen.join(QStringLiteral(" | ")).toStdString();
    }
    // Both statements were committed, each once.
    EXPECT_EQ(testsupport::sorted_rows(*conn, QStringLiteral("select id from marks")), (QStringList{"1", "2"}));
}

// The read-only transaction that a burst of reads shares starts while the
// statements kept for reuse are locked: a read the window runs meanwhile (a
// timer's) would wait on that lock in the same thread for ever. The start
// therefore keeps the window waiting, even when it takes long; the timer's
// read comes after it.
TEST_F(LongRead, DISABLED_AReadOfTheWindowWhileASharedReadStarts)
{
    add_slow_trigger(*conn, "start", 1500);
    db::Statement s(conn.get());
    s.setReadOnlyTransaction(true);
    s.setSql(QStringLiteral("select 1 from rdb$database"));
    // Prepared now, and kept: in the batch the shared transaction's start is
    // the read's first call.
    s.execute();
    s.close();
    conn->execute(QStringLiteral(
        "execute block as declare x integer; begin x = rdb$set_context('USER_SESSION', 'SLOW_START', 1); end"));
    int by_timer = -1;
    QTimer::singleShot(200, [&] {
        by_timer = conn->scalar(QStringLiteral("select 7 from rdb$database")).toInt();
    });
    int read = -1;
    {
        LongStep step(QStringLiteral("读取"));
        step.progress(1, 10);
        db::ReadBatch batch;
        s.execute();
        if (s.fetch())
            read = s.value(0).toInt();
        s.close();
    }
    QElapsedTimer waited;
    waited.start();
    while (by_timer < 0 && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    printf("READ %d\nBY_TIMER %d\n", read, by_timer);
    fflush(stdout);
}

TEST_F(LongRead, AReadOfTheWindowWhileASharedReadStartsIsAnswered)
{
    const testsupport::ChildTest child = testsupport::run_child_test(
        QStringLiteral("LongRead.DISABLED_AReadOfTheWindowWhileASharedReadStarts"), {}, 30000);
    ASSERT_TRUE(child.ended) << child.failure.toStdString();
    EXPECT_EQ(child.exit_code, 0) << child.out.toStdString();
    EXPECT_EQ(child.told().value(QStringLiteral("READ")), QStringList{QStringLiteral("1")}) << child.out.toStdString();
    EXPECT_EQ(child.told().value(QStringLiteral("BY_TIMER")), QStringList{QStringLiteral("7")}) << child.out.toStdString();
}

// A stop asked for while the engine works on one statement stops the engine
// there: a read whose next row is five minutes away, a statement that writes
// and then runs on for five minutes. The caller sees the stop (and keeps what
// it had), nothing the stopped statement wrote stays, and the connection
// serves the next statement at once.
TEST_F(LongRead, AStopStopsTheStatementTheEngineRuns)
{
    conn->execute(QStringLiteral("create table marks (id integer)"));
    struct Tcase {
        const char* what;
        std::function<void()> run;
    };
    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select id from slow_rows(3, 300000)"));
    const Tcase cases[] = {
        {"reading rows", [&] { q.open(); }},
        {"running a statement", [&] {
             conn->execute(QStringLiteral(
                 "execute block as declare t timestamp; begin\n"
                 "  insert into marks values (1);\n"
                 "  t = cast('now' as timestamp);\n"
                 "  while (datediff(millisecond from t to cast('now' as timestamp)) < 300000) do t = t;\n"
                 "end"));
         }},
        // The stop comes while a call that cannot be stopped is waited for
        // (on a crowded machine, the statement's prepare or its
        // transaction's start): the statement after it is stopped all the same.
        {"running a statement after a call that cannot be stopped", [&] {
             LongStep::run([] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
             conn->execute(QStringLiteral(
                 "execute block as declare t timestamp; begin\n"
                 "  insert into marks values (2);\n"
                 "  t = cast('now' as timestamp);\n"
                 "  while (datediff(millisecond from t to cast('now' as timestamp)) < 200000) do t = t;\n"
                 "end"));
         }},
    };
    for (const Tcase& c : cases) {
        SCOPED_TRACE(c.what);
        QTimer::singleShot(100, [] { LongStep::request_stop(); });
        // Far from the five minutes the engine would have run on, however
        // crowded the machine.
        expect_stopped_soon(c.run);
        EXPECT_FALSE(q.active());
        EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from marks")).toInt(), 0);
    }
    q.setSql(QStringLiteral("select id from slow_rows(2, 0)"));
    q.open();
    EXPECT_EQ(rvtest::ids(q), (QList<int>{1, 2}));
}

// Past its first thousands of rows a long read builds its rows on a thread
// beside the fetch. A stop that comes then, with rows on their way between
// the two (the engine hands 30,000 rows at once, then works on the next for
// minutes), ends the read as one before: the query is left closed, nothing
// of it goes on, and the same query then reads every row in its order.
// Run in a child: a hand-over left waiting would hang the test program.
TEST_F(LongRead, DISABLED_AStopWhileRowsAreBuiltBesideTheFetch)
{
    conn->execute(QStringLiteral(
        "create procedure many_then_slow (n integer, ms integer) returns (id integer, txt varchar(40)) as\n"
        "declare t timestamp;\n"
        "begin\n"
        "  id = 0;\n"
        "  while (id < n) do begin\n"
        "    id = id + 1;\n"
        "    txt = '第' || id || '行';\n"
        "    suspend;\n"
        "  end\n"
        "  t = cast('now' as timestamp);\n"
        "  while (datediff(millisecond from t to cast('now' as timestamp)) < ms) do id = id;\n"
        "end"));
    // The stop is asked for once the window is shown 20,000 rows read.
    struct StopPast : testsupport::SeenSteps {
        void show_step(const QString& w, qint64 d, qint64 t, bool stop_offered) override
        {
            testsupport::SeenSteps::show_step(w, d, t, stop_offered);
            if (d >= 20000)
                LongStep::request_stop();
        }
    } view;
    testsupport::StepsShownIn shown(&view);
    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select id, txt from many_then_slow(30000, 300000)"));
    expect_stopped_soon([&] { q.open(); });
    printf("ACTIVE %d\n", q.active() ? 1 : 0);
    printf("SHOWN %lld\n", static_cast<long long>(view.done));
    q.setSql(QStringLiteral("select id, txt from many_then_slow(70000, 0)"));
    q.open();
    int n = 0;
    bool in_order = true;
    for (q.first(); !q.eof(); q.next()) {
        ++n;
        in_order = in_order && q.fields()[0]->asInteger() == n &&
                   q.fields()[1]->asString() == QStringLiteral("第%1行").arg(n);
    }
    printf("AFTER %d %s\n", n, in_order ? "in-order" : "out-of-order");
    fflush(stdout);
}

TEST_F(LongRead, AStopWhileRowsAreBuiltBesideTheFetchEndsTheRead)
{
    const testsupport::ChildTest child = testsupport::run_child_test(
        QStringLiteral("LongRead.DISABLED_AStopWhileRowsAreBuiltBesideTheFetch"), {}, 120000);
    ASSERT_TRUE(child.ended) << child.failure.toStdString();
    EXPECT_EQ(child.exit_code, 0) << child.out.toStdString();
    EXPECT_EQ(child.told().value(QStringLiteral("ACTIVE")), QStringList{QStringLiteral("0")}) << child.out.toStdString();
    ASSERT_EQ(child.told().value(QStringLiteral("SHOWN")).size(), 1) << child.out.toStdString();
    EXPECT_GE(child.told().value(QStringLiteral("SHOWN")).first().toLongLong(), 20000) << child.out.toStdString();
    EXPECT_EQ(child.told().value(QStringLiteral("AFTER")), QStringList{QStringLiteral("70000 in-order")})
        << child.out.toStdString();
}

// A stop asked for while the statement opens, that reaches the engine only
// once the open is done (a crowded machine), is still the user's stop: the
// read that follows ends at its first row instead of running on.
TEST_F(LongRead, AStopThatComesAsTheOpenEndsStopsTheRead)
{
    // The first part's rows are all made, and sorted, as the statement
    // opens; the second part's come at the fetches, its second one after
    // minutes. Each part notes in the attachment's context how far it came.
    conn->execute(QStringLiteral(
        "create procedure opening_rows returns (id integer) as\n"
        "declare t timestamp;\n"
        "declare noted integer;\n"
        "begin\n"
        "  id = 1;\n"
        "  suspend;\n"
        "  t = cast('now' as timestamp);\n"
        "  while (datediff(millisecond from t to cast('now' as timestamp)) < 2000) do id = 1;\n"
        "  id = 2;\n"
        "  suspend;\n"
        "  noted = rdb$set_context('USER_SESSION', 'OPENED', 1);\n"
        "end"));
    conn->execute(QStringLiteral(
        "create procedure late_rows returns (id integer) as\n"
        "declare t timestamp;\n"
        "declare noted integer;\n"
        "begin\n"
        "  noted = rdb$set_context('USER_SESSION', 'FETCHED_ON', 1);\n"
        "  id = 3;\n"
        "  suspend;\n"
        "  t = cast('now' as timestamp);\n"
        "  while (datediff(millisecond from t to cast('now' as timestamp)) < 200000) do id = 3;\n"
        "  id = 4;\n"
        "  suspend;\n"
        "end"));
    SqlQuery q(conn.get());
    q.setSql(QStringLiteral("select id from (select id from opening_rows order by id) "
                            "union all select id from late_rows"));
    // Which turn of the window meets the open's last moment is chance, and
    // the engine's monitoring cannot tell it: an attachment gone quiet may
    // go on showing as running, as it was when last seen. Instead the
    // engine is kept from acting on a stop during the open, as when the
    // open ended before the stop reached it; the read clears the stop it
    // sent once the open is done, which gives the connection its stops back.
    {
        Firebird::IMaster* master = Firebird::fb_get_master_interface();
        Firebird::IStatus* raw = master->getStatus();
        Firebird::CheckStatusWrapper st(raw);
        static_cast<Firebird::IAttachment*>(conn->attachmentHandle())->cancelOperation(&st, fb_cancel_disable);
        const bool failed = (st.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
        raw->dispose();
        ASSERT_FALSE(failed);
    }
    // The stop is asked for from the window's first turn, which comes while
    // the statement opens: the open takes seconds.
    bool asked = false;
    QTimer::singleShot(0, [&] {
        asked = true;
        LongStep::request_stop();
    });
    expect_stopped_soon([&] { q.open(); });
    EXPECT_TRUE(asked) << "no turn of the window came while the statement opened";
    EXPECT_FALSE(q.active());
    // The open ran to its end, and the read ended before its fetches came
    // to the second part.
    const auto noted = [&](const char* name) {
        return conn->scalar(QStringLiteral("select rdb$get_context('USER_SESSION', '%1') from rdb$database")
                                .arg(QLatin1String(name)));
    };
    EXPECT_EQ(noted("OPENED").toString(), QStringLiteral("1"));
    EXPECT_TRUE(noted("FETCHED_ON").isNull()) << noted("FETCHED_ON").toString().toStdString();
    // The connection takes a stop again: a read stopped while the engine
    // works at it ends at once.
    q.setSql(QStringLiteral("select id from slow_rows(2, 150000)"));
    QTimer::singleShot(100, [] { LongStep::request_stop(); });
    expect_stopped_soon([&] { q.open(); });
}

// The process's resident memory in MB.
double resident_mb()
{
    return testsupport::PeakMemory::status_kb("VmRSS:") / 1024.0;
}

// Rows let go of in a long step (a query's rows read before, dropped for
// the new ones) go back to the system once the step ends, though rows read
// after them are still held.
TEST_F(LongRead, TheMemoryOfRowsLetGoInAStepGoesBack)
{
    SqlQuery big(conn.get());
    big.setSql(QStringLiteral("select id, txt from wide_rows(100000)"));
    SqlQuery small(conn.get());
    small.setSql(QStringLiteral("select id, txt from wide_rows(5000)"));
    double held = 0;
    {
        LongStep step(QStringLiteral("读取"));
        big.open();
        small.open();
        ASSERT_EQ(big.recordCount(), 100000);
        held = resident_mb();
        big.close();
    }
    ASSERT_GT(held, 0);
    // 100,000 rows of 400 characters held some 40 MB or more.
    EXPECT_LT(resident_mb(), held - 25) << held;
    EXPECT_EQ(small.recordCount(), 5000);
}

} // namespace

// A step nested in another (a save inside an import) shows its own text
// while it runs and gives the outer one's back at its end. Once it refused
// the stop (its commit began), a stop asked for is not seen and none is
// offered; the outer step takes a stop again after it.
TEST(LongStepNesting, ANestedStepGivesBackTheTextAndTheStopItChanged)
{
    testsupport::SeenSteps shown;
    const testsupport::StepsShownIn shown_in(&shown);
    // The window repaints at most every 50 ms: each look waits past that.
    const auto look = [](LongStep& step, int done) {
        QThread::msleep(60);
        step.progress(done, 10);
    };
    LongStep outer(QStringLiteral("正在导入"));
    look(outer, 1);
    EXPECT_EQ(shown.what, QStringLiteral("正在导入"));
    EXPECT_TRUE(shown.can_stop);
    {
        LongStep inner(QStringLiteral("正在保存"));
        look(inner, 2);
        EXPECT_EQ(shown.what, QStringLiteral("正在保存"));
        inner.refuse_stop();
        LongStep::request_stop();
        EXPECT_FALSE(LongStep::stop_requested());
        look(inner, 3);
        EXPECT_FALSE(shown.can_stop);
    }
    look(outer, 4);
    EXPECT_EQ(shown.what, QStringLiteral("正在导入"));
    EXPECT_TRUE(shown.can_stop);
    LongStep::request_stop();
    EXPECT_TRUE(LongStep::stop_requested());
}

// A window with a bar of its own (a dialog the user watches its work in)
// shows the steps run while it is visible, with their stop; the view under
// it shows them without. Hidden, it is shown nothing more and the view under
// offers the stop again; gone, the same.
TEST(LongStepViews, AWindowWithABarOfItsOwnShowsTheStepsWhileVisible)
{
    testsupport::SeenSteps under, own, gone_own;
    const testsupport::StepsShownIn shown_in(&under);
    const auto look = [](LongStep& step, int done) {
        QThread::msleep(60);
        step.progress(done, 10);
    };
    // A view taken away is shown nothing more; the one now on top offers
    // the stop.
    const auto taken_away = [&](const testsupport::SeenSteps& gone, const testsupport::SeenSteps& top,
                                LongStep& step, int done) {
        const int shows = gone.shows;
        look(step, done);
        EXPECT_EQ(gone.shows, shows);
        EXPECT_TRUE(top.can_stop);
    };
    QWidget window;
    show_long_steps_in(&window, &own);
    {
        // Laid over only while visible.
        LongStep step(QStringLiteral("正在读取"));
        look(step, 1);
        EXPECT_EQ(own.shows, 0);
        EXPECT_TRUE(under.can_stop);
    }
    EXPECT_FALSE(under.up);
    window.show();
    {
        LongStep step(QStringLiteral("正在导入"));
        look(step, 1);
        EXPECT_TRUE(own.up);
        EXPECT_TRUE(own.can_stop);
        EXPECT_TRUE(under.up);
        EXPECT_FALSE(under.can_stop);
        window.hide();
        taken_away(own, under, step, 2);
        window.show();
        look(step, 3);
        EXPECT_TRUE(own.up);
        EXPECT_FALSE(under.can_stop);
    }
    EXPECT_FALSE(own.up);
    EXPECT_FALSE(under.up);
    {
        auto other = std::make_unique<QWidget>();
        show_long_steps_in(other.get(), &gone_own);
        other->show();
        LongStep step(QStringLiteral("正在保存"));
        look(step, 1);
        EXPECT_TRUE(gone_own.can_stop);
        EXPECT_FALSE(own.can_stop);
        other.reset();
        taken_away(gone_own, own, step, 2);
    }
}
