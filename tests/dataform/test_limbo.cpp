// A save killed at any moment. A child process (this program started again)
// saves sales orders through the data form in a loop on the test's
// databases; the test kills it with SIGKILL at random moments inside a save,
// then attaches the databases as the program does and finds every document
// whole or absent: its lines, its number and its log rows together, and no
// transaction left in limbo. RV_LIMBO_KILLS sets how many kills must land in
// a save (50 by default).

#include "record_fixture.h"

#include "support/bounded_child.h"
#include "support/limbo_states.h"

#include "core/db_helpers.h"
#include "platform/db/limbo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the child tells the test through a page of shared memory: where it
// is, and when (the monotonic clock, the same in both processes) it got to
// each step.
enum Step : int { step_started, step_attached, step_form_open, step_order_entered, step_count };
const char* const step_names[step_count] = {"started", "attached", "form open", "order entered"};

struct SaveState {
    std::atomic<int> in_save;
    std::atomic<int> saves;
    std::atomic<qint64> save_us; // the saves' time, summed
    std::atomic<int> step;
    std::atomic<qint64> step_us[step_count];
};
static_assert(std::atomic<qint64>::is_always_lock_free);

qint64 monotonic_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void reached(SaveState* state, Step step)
{
    state->step_us[step] = monotonic_us();
    state->step = step;
}

// The stacks of a child that does not come to its save, for the report.
std::string stacks_of(qint64 pid)
{
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
                                      QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    if (const testsupport::Waited w = testsupport::wait_bounded(gdb, QStringLiteral("gdb")); !w.ended)
        return w.failure.toStdString();
    QStringList keep;
    for (const QString& line : QString::fromUtf8(gdb.readAll()).split(u'\n'))
        if (line.startsWith(u'#') || line.startsWith(QStringLiteral("Thread")))
            keep << line;
    return keep.join(u'\n').toStdString();
}

// What had a database file open, and what held a lock on it, at this moment:
// the report of an attach the engine refused as opened by another instance.
// Each process with the file open (its name, parent and state, and the
// locks the system lists for that descriptor), then the system's list of
// locks on the file, then the engine's lock folder.
std::string holders_of(const QString& path)
{
    struct stat want {};
    if (::stat(QFile::encodeName(path).constData(), &want) != 0)
        return path.toStdString() + ": gone\n";
    std::string text = path.toStdString() + " at " + std::to_string(monotonic_us() / 1000) + " ms, this process " +
                       std::to_string(::getpid()) + ":\n";
    const QByteArray inode = ':' + QByteArray::number(quint64(want.st_ino)) + ' ';
    auto read_text = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit())
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) != 0 || st.st_dev != want.st_dev ||
                st.st_ino != want.st_ino)
                continue;
            text += "  open in " + pid.toStdString() + " (fd " + fd.toStdString() + "): " +
                    read_text(proc.filePath(pid + QStringLiteral("/stat"))).simplified().left(120).toStdString() +
                    "\n    " + read_text(proc.filePath(pid + QStringLiteral("/cmdline"))).replace('\0', ' ').left(200).toStdString() +
                    "\n";
            for (const QByteArray& line : read_text(proc.filePath(pid + QStringLiteral("/fdinfo/") + fd)).split('\n'))
                if (line.startsWith("lock:") || line.startsWith("flags:"))
                    text += "    " + line.toStdString() + "\n";
        }
    }
    for (const QByteArray& line : read_text(QStringLiteral("/proc/locks")).split('\n'))
        if (line.contains(inode))
            text += "  listed: " + line.toStdString() + "\n";
    // The engine names a database's files there by its device and inode,
    // the inode's bytes in little-endian order.
    QByteArray id(8, '\0');
    for (int i = 0; i < 8; ++i)
        id[i] = char(quint64(want.st_ino) >> (8 * i));
    while (id.endsWith('\0'))
        id.chop(1);
    const QString folder = qEnvironmentVariable("FIREBIRD_LOCK", QStringLiteral("/tmp/firebird"));
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Time))
        if (f.fileName().contains(QString::fromLatin1(id.toHex())))
            text += "  lock folder: " + f.fileName().toStdString() + " " + std::to_string(f.size()) + " " +
                    f.lastModified().toString(Qt::ISODateWithMs).toStdString() + "\n";
    return text;
}

SaveState* map_state(QFile& file)
{
    if (!file.open(QIODevice::ReadWrite))
        return nullptr;
    if (file.size() < 4096)
        file.write(QByteArray(4096, '\0'));
    file.flush();
    return reinterpret_cast<SaveState*>(file.map(0, 4096));
}

// Orders of these months are the child's: the demo has none there.
const QDate first_month(2001, 1, 1);
constexpr int months = 96;

class Limbo : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        try {
            RecordTest::SetUp();
        } catch (const std::exception& e) {
            // A child that cannot attach says what held the databases then.
            std::string held;
            for (const char* name : {"rv_sys.fdb", "rv_log.fdb", "001.fdb"})
                held += holders_of(db_path(QString::fromLatin1(name)));
            FAIL() << e.what() << "\n" << held;
        }
    }

    QString file(const char* name) const { return work.filePath(QString::fromLatin1(name)); }

    // A failed run's databases stay for a look (gfix -v -full, isql): the
    // state a kill left is seldom made again.
    void keep_for_a_look()
    {
        const QString kept = QDir::temp().filePath(QStringLiteral("limbo-kept-%1").arg(::getpid()));
        QDir().mkpath(kept);
        for (const char* name : {"rv_sys.fdb", "rv_log.fdb", "001.fdb"})
            QFile::copy(file(name), QDir(kept).filePath(QString::fromLatin1(name)));
        std::printf("the databases kept in %s\n", qPrintable(kept));
        std::fflush(stdout);
    }

    // This test's copies go where attach_as_the_program (and a child) finds
    // them.
    void move_databases_to_work()
    {
        detach_all();
        for (const char* name : {"rv_sys.fdb", "rv_log.fdb", "001.fdb"})
            ASSERT_TRUE(QFile::rename(db_path(QString::fromLatin1(name)), file(name)));
    }

    // The three databases attached as the program attaches them: the system
    // and log databases at start-up, the business database at the login.
    // Returns what the attach did about limbo transactions.
    QStringList attach_as_the_program()
    {
        const QString log = temp_path.isEmpty() ? exe_path + QStringLiteral("temp/limbo.log") : temp_path + QStringLiteral("limbo.log");
        const qint64 before = QFileInfo(log).size();
        const QString system = connect_system_databases(QString(), file("rv_sys.fdb"), file("rv_log.fdb"),
                                                        testsupport::db_user, testsupport::db_pwd);
        EXPECT_EQ(system, QString()) << holders_of(file("rv_sys.fdb")) << holders_of(file("rv_log.fdb"));
        const QString erp = db_connect(&dm->morvi_erp, QString(), file("001.fdb"), testsupport::db_user,
                                       testsupport::db_pwd);
        EXPECT_EQ(erp, QString()) << holders_of(file("001.fdb"));
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(before);
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList limbo_log_lines() const
    {
        QFile f(temp_path.isEmpty() ? exe_path + QStringLiteral("temp/limbo.log") : temp_path + QStringLiteral("limbo.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    void detach_all()
    {
        for (rv::db::Connection* c : {&dm->morvi_sys, &dm->morvi_log, &dm->morvi_erp})
            c->close();
    }

    // Every child order whole: lines 1..n, its number drawn in order from its
    // period's counter, an "add" log row with detail rows; nothing of an
    // order that is not there. `logd_per_lines` keeps, per line count, the
    // detail log rows an order has, which must be the same for all of them.
    void expect_whole_documents(QMap<int, qint64>& logd_per_lines, int& documents)
    {
        for (rv::db::Connection* c : {&dm->morvi_sys, &dm->morvi_log, &dm->morvi_erp})
            EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();

        const QString since = first_month.toString(Qt::ISODate);
        const QString until = first_month.addMonths(months).toString(Qt::ISODate);
        struct Doc {
            int lines = 0;
            qint64 logm = 0, logd = 0;
        };
        QMap<QString, Doc> docs;
        rv::db::Statement st(&dm->morvi_erp);
        st.setSql(QStringLiteral(
            "select trim(m.DOC_NO), (select count(*) from DEMO_ORDER_D d where d.DOC_NO = m.DOC_NO), "
            "(select cast(max(d.QTY) as integer) from DEMO_ORDER_D d where d.DOC_NO = m.DOC_NO), "
            "(select cast(sum(d.QTY) as integer) from DEMO_ORDER_D d where d.DOC_NO = m.DOC_NO) "
            "from DEMO_ORDER_M m where m.DOC_DATE >= '%1' and m.DOC_DATE < '%2'").arg(since, until));
        st.execute();
        while (st.fetch()) {
            const int n = int(st.int64Value(1));
            SCOPED_TRACE(st.stringValue(0).toStdString());
            EXPECT_TRUE(n >= 1 && n <= 3) << n;
            EXPECT_EQ(st.int64Value(2), n);
            EXPECT_EQ(st.int64Value(3), n * (n + 1) / 2);
            docs[st.stringValue(0)].lines = n;
        }
        EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral(
                      "select count(*) from DEMO_ORDER_D d where not exists "
                      "(select 1 from DEMO_ORDER_M m where m.DOC_NO = d.DOC_NO)")).toLongLong(), 0);

        // Numbers: per bill type and period, 001 up to the counter, no gap.
        QMap<QString, QStringList> by_prefix;
        for (auto it = docs.cbegin(); it != docs.cend(); ++it)
            by_prefix[it.key().left(8)] << it.key();
        rv::db::Statement counters(&dm->morvi_erp);
        counters.setSql(QStringLiteral("select trim(BILL_TYPE) || PERIOD, LAST_NO from INVOICE_COUNTER"));
        counters.execute();
        QMap<QString, qint64> last_no;
        while (counters.fetch())
            last_no[counters.stringValue(0)] = counters.int64Value(1);
        for (auto it = by_prefix.begin(); it != by_prefix.end(); ++it) {
            QStringList expected;
            for (int i = 1; i <= last_no.value(it.key()); ++i)
                expected << it.key() + QStringLiteral("%1").arg(i, 3, 10, QChar(u'0'));
            std::sort(it->begin(), it->end());
            EXPECT_EQ(it.value(), expected) << it.key().toStdString();
        }
        for (auto it = last_no.cbegin(); it != last_no.cend(); ++it) {
            const QDate month = QDate::fromString(QStringLiteral("20") + it.key().mid(4, 4), QStringLiteral("yyyyMM"));
            if (month >= first_month && month < first_month.addMonths(months)) {
                EXPECT_EQ(by_prefix.value(it.key()).size(), it.value()) << it.key().toStdString();
            }
        }

        // Log rows: each order's "add" master rows and their detail rows.
        rv::db::Statement log(&dm->morvi_log);
        log.setSql(QStringLiteral(
            "select trim(m.BILL_NO), count(distinct m.LOG_ID), count(d.LOG_SEQ) from P_SYS_LOGM m "
            "left join P_SYS_LOGD d on d.LOG_ID = m.LOG_ID "
            "where m.OPR_TYPE = 'add' and m.BILL_NO starting with 'SO01' group by 1"));
        log.execute();
        while (log.fetch()) {
            const QString no = log.stringValue(0);
            const QDate month = QDate::fromString(QStringLiteral("20") + no.mid(4, 4), QStringLiteral("yyyyMM"));
            if (!(month >= first_month && month < first_month.addMonths(months)))
                continue;
            EXPECT_TRUE(docs.contains(no)) << "log rows of a missing order " << no.toStdString();
            if (docs.contains(no)) {
                docs[no].logm = log.int64Value(1);
                docs[no].logd = log.int64Value(2);
            }
        }
        for (auto it = docs.cbegin(); it != docs.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(it->logm, 1);
            const qint64 seen = logd_per_lines.value(it->lines, -1);
            if (seen < 0)
                logd_per_lines[it->lines] = it->logd;
            else
                EXPECT_EQ(it->logd, seen) << it->lines << " lines";
            EXPECT_GT(it->logd, 0);
        }
        documents = int(docs.size());
    }
};

// The child: saves orders as the data form saves them, one after the other,
// on the databases the test names, until it is killed.
TEST_F(Limbo, DISABLED_ChildSavesUntilKilled)
{
    const QString folder = given_dbs;
    ASSERT_FALSE(folder.isEmpty());
    QFile shared(QDir(folder).filePath(QStringLiteral("state")));
    SaveState* state = map_state(shared);
    ASSERT_NE(state, nullptr);
    reached(state, step_attached);
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    reached(state, step_form_open);
    std::mt19937 rng{unsigned(::getpid())};
    for (;;) {
        const int lines = 1 + int(rng() % 3);
        enter_order(f, lines, first_month.addMonths(int(rng() % months)));
        if (state->saves == 0)
            reached(state, step_order_entered);
        QElapsedTimer t;
        t.start();
        state->in_save = 1;
        const bool saved = f->record_save(false);
        state->in_save = 0;
        ASSERT_TRUE(saved) << last_error.toStdString();
        state->save_us += t.nsecsElapsed() / 1000;
        ++state->saves;
        set_edit_state(f, es_browse);
    }
}

TEST_F(Limbo, SavesKilledAtRandomLeaveWholeDocumentsAfterTheNextAttach)
{
    const int wanted = qEnvironmentVariableIntValue("RV_LIMBO_KILLS") > 0 ? qEnvironmentVariableIntValue("RV_LIMBO_KILLS") : 50;
    move_databases_to_work();
    QFile shared(work.filePath(QStringLiteral("state")));
    SaveState* state = map_state(shared);
    ASSERT_NE(state, nullptr);

    std::mt19937 rng(std::random_device{}());
    QMap<int, qint64> logd_per_lines;
    int kills = 0, in_save = 0, documents = 0, committed = 0, rolled_back = 0;
    qint64 slowest_start_us = 0, slowest_attach_us = 0;
    // When the previous child was reaped and its databases let go again, for
    // a child that cannot attach them.
    qint64 reaped_us = 0, detached_us = 0;
    QElapsedTimer run;
    run.start();
    while (in_save < wanted) {
        state->in_save = 0;
        state->saves = 0;
        state->save_us = 0;
        state->step = -1;
        for (auto& at : state->step_us)
            at = 0;
        // Each child's temporary folders go in a folder of the test's, gone
        // with the child: a killed child cannot remove its own.
        const QString child_temp = work.filePath(QStringLiteral("child-temp"));
        QDir(child_temp).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(child_temp));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(dftest::db_folder_env), work.path());
        env.insert(QString::fromLatin1(dftest::demo_folder_env), demo->folder);
        env.insert(QStringLiteral("TMPDIR"), child_temp);
        env.remove(QStringLiteral("RV_TEST_SHARD"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 began = monotonic_us();
        state->step_us[step_started] = began;
        p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=Limbo.DISABLED_ChildSavesUntilKilled")});
        ASSERT_TRUE(p.waitForStarted(-1));

        // Into a save: the first or the second, bounded by the child's work
        // to get there. A save lasts milliseconds and is looked for often,
        // but only once the child has attached: its start takes longer than
        // the rest together, and so many looks through it cost the machine
        // more than the child's own work on a crowded one.
        const int skip = int(rng() % 2);
        testsupport::Waited into_save = testsupport::wait_until(
            p, QStringLiteral("the child to attach"), [&] { return state->step >= step_attached; }, {},
            std::chrono::milliseconds(5));
        if (into_save.ended)
            into_save = testsupport::wait_until(
                p, QStringLiteral("the child to begin a save"),
                [&] { return state->saves >= skip && state->in_save; }, {}, std::chrono::microseconds(100));
        // What the child did, step by step, in ms from its start.
        auto steps = [&] {
            std::string text;
            for (int i = step_attached; i < step_count; ++i)
                if (state->step_us[i] > 0)
                    text += std::string(" ") + step_names[i] + " " +
                            std::to_string((state->step_us[i] - began) / 1000);
            text += ", saves " + std::to_string(state->saves.load());
            if (state->saves > 0)
                text += " (" + std::to_string(state->save_us / state->saves / 1000) + " ms each)";
            return text;
        };
        if (!into_save.ended) {
            keep_for_a_look();
            const std::string where = steps();
            const std::string stacks = p.state() == QProcess::Running ? stacks_of(p.processId()) : std::string();
            p.kill();
            p.waitForFinished(-1);
            FAIL() << "child " << kills + 1 << ": " << into_save.failure.toStdString() << ";" << where
                   << "; started at " << began / 1000 << " ms, the previous child reaped at " << reaped_us / 1000
                   << " ms, its databases detached at " << detached_us / 1000 << " ms\n"
                   << p.readAllStandardOutput().toStdString() << stacks;
        }
        // Anywhere within the save's usual length.
        const qint64 mean = state->saves > 0 ? state->save_us / state->saves : 20000;
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<qint64>(0, mean * 11 / 10)(rng)));
        ::kill(pid_t(p.processId()), SIGKILL);
        // Killed: it ends without a bound of ours.
        ASSERT_TRUE(p.waitForFinished(-1));
        reaped_us = monotonic_us();
        ++kills;
        const bool killed_in_save = state->in_save;
        if (killed_in_save)
            ++in_save;
        slowest_start_us = std::max(slowest_start_us, state->step_us[step_attached] - began);

        QElapsedTimer attach;
        attach.start();
        const QStringList done = attach_as_the_program();
        slowest_attach_us = std::max(slowest_attach_us, attach.nsecsElapsed() / 1000);
        std::printf("child %d:%s, killed %s; next attach %lld ms, %d limbo line(s)\n", kills, steps().c_str(),
                    killed_in_save ? "in a save" : "between saves", attach.elapsed(), int(done.size()));
        std::fflush(stdout);
        for (const QString& line : done) {
            committed += line.contains(QStringLiteral("已提交"));
            rolled_back += line.contains(QStringLiteral("已回滚"));
            EXPECT_FALSE(line.contains(QStringLiteral("未处理"))) << line.toStdString();
        }
        SCOPED_TRACE(kills);
        expect_whole_documents(logd_per_lines, documents);
        detach_all();
        detached_us = monotonic_us();
        QDir(child_temp).removeRecursively();
        if (HasFailure()) {
            keep_for_a_look();
            break;
        }
    }
    std::printf("kills %d, in a save %d, limbo transactions committed %d, rolled back %d, orders saved %d, %.1f s; "
                "slowest child start %lld ms, slowest attach after a kill %lld ms\n",
                kills, in_save, committed, rolled_back, documents, double(run.elapsed()) / 1000,
                slowest_start_us / 1000, slowest_attach_us / 1000);
    // Reattached for the fixture's end.
    attach_as_the_program();
}

// The states a killed save leaves, made by hand: a suite of their own, so
// that a parallel run can put them beside the killed saves instead of after
// them.
class LimboStates : public Limbo {};

// Each state a killed save can leave behind, made by hand on the test's
// databases with the description the save writes, then attached as the
// program attaches them: the rows stand in all three databases or in none,
// as the state decides, nothing stays in limbo, and the record of what was
// done names each part's real outcome.
TEST_F(LimboStates, EveryStateAKilledSaveLeavesIsEndedWholeByTheNextAttach)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QList<rv::db::Connection*> parts = {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log};
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    for (const limbostates::Case& c : limbostates::cases()) {
        SCOPED_TRACE(c.name);
        const QString tag = QString::fromLatin1(c.name);
        QByteArray own, made;
        ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, c, tag, &own, &made),
                  QString());
        // The description made by hand is the one the save's own
        // transaction writes.
        if (!own.isEmpty()) {
            EXPECT_EQ(own.toHex().toStdString(), made.toHex().toStdString());
        }

        const QStringList done = attach_as_the_program();
        EXPECT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
        for (const QString& line : done) {
            EXPECT_TRUE(line.contains(c.committed ? QStringLiteral("已提交") : QStringLiteral("已回滚")))
                << line.toStdString();
            EXPECT_FALSE(line.contains(c.committed ? QStringLiteral("rolled back") : QStringLiteral("committed")))
                << line.toStdString();
        }
        for (rv::db::Connection* p : parts) {
            EXPECT_TRUE(rv::db::limbo_transactions(*p).isEmpty()) << p->database().toStdString();
            EXPECT_EQ(p->scalar(limbostates::count_sql(tag)).toLongLong(), c.committed ? 1 : 0)
                << p->database().toStdString();
        }
        detach_all();
    }
    attach_as_the_program();
}

// Two parts prepared and left, the third still running while its owner
// lives (a server takes a moment to see a client gone): the attach decides
// nothing, as the owner may yet prepare it. Once the owner is gone and its
// part rolled back, the next attach rolls the prepared parts back.
TEST_F(LimboStates, APartStillRunningLeavesTheTransactionForALaterAttach)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    const limbostates::Case running{"two of three prepared, the third running",
                                    {limbostates::Part::Prepared, limbostates::Part::Prepared,
                                     limbostates::Part::Running},
                                    false};
    QStringList while_running;
    ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, running,
                                QStringLiteral("running"), nullptr, nullptr,
                                [&] {
                                    while_running = attach_as_the_program();
                                    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys})
                                        EXPECT_EQ(rv::db::limbo_transactions(*c).size(), 1)
                                            << c->database().toStdString();
                                }),
              QString());
    // Detached once the owner is gone: a close waits for this process to let
    // go of the file (see Connection::close), which the owner's attachment
    // here in the test's own process would keep it from for the whole bound.
    detach_all();
    EXPECT_FALSE(while_running.isEmpty());
    for (const QString& line : while_running)
        EXPECT_TRUE(line.contains(QStringLiteral("未处理")) && line.contains(QStringLiteral("=active")))
            << line.toStdString();

    const QStringList done = attach_as_the_program();
    EXPECT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    for (const QString& line : done)
        EXPECT_TRUE(line.contains(QStringLiteral("已回滚"))) << line.toStdString();
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log}) {
        EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();
        EXPECT_EQ(c->scalar(limbostates::count_sql(QStringLiteral("running"))).toLongLong(), 0)
            << c->database().toStdString();
    }
}

// The attaches that end what an earlier save left of its parts: a suite of
// their own, so that a parallel run can put them beside the killed saves
// instead of after them.
class LimboAttach : public Limbo {};

// Every part prepared, so the decision is commit, but the first part cannot
// be committed for now (its database is read-only): nothing after it may be
// committed, or the next attach would find the first part in limbo beside
// committed ones and roll it back. Once it can be, the next attach commits
// all three.
TEST_F(LimboAttach, ACommitThatFailsAtAPartStopsThereAndALaterAttachCommitsEveryPart)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    const limbostates::Case& all_prepared = limbostates::cases().front();
    const QString tag = QStringLiteral("held");
    ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, all_prepared, tag), QString());
    ASSERT_EQ(limbostates::set_read_only(databases[0], testsupport::db_user, testsupport::db_pwd, true), QString());

    QStringList done = attach_as_the_program();
    EXPECT_FALSE(done.isEmpty());
    for (const QString& line : done) {
        EXPECT_TRUE(line.contains(QStringLiteral("未处理"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("->committed"))) << line.toStdString();
    }
    // The parts after it are still in limbo (a read-only database lists
    // none of its own).
    for (rv::db::Connection* c : {&dm->morvi_sys, &dm->morvi_log})
        EXPECT_EQ(rv::db::limbo_transactions(*c).size(), 1) << c->database().toStdString();
    detach_all();

    ASSERT_EQ(limbostates::set_read_only(databases[0], testsupport::db_user, testsupport::db_pwd, false), QString());
    done = attach_as_the_program();
    EXPECT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    for (const QString& line : done)
        EXPECT_TRUE(line.contains(QStringLiteral("已提交"))) << line.toStdString();
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log}) {
        EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();
        EXPECT_EQ(c->scalar(limbostates::count_sql(tag)).toLongLong(), 1) << c->database().toStdString();
    }
}

// The files and numbers of a description's parts, in its order.
QList<QPair<QString, quint64>> described_parts(const QByteArray& d)
{
    QList<QPair<QString, quint64>> out;
    QString path;
    for (int i = 1; i + 1 < d.size();) {
        const int tag = quint8(d[i]), len = quint8(d[i + 1]);
        if (tag == 2)
            path = QString::fromUtf8(d.mid(i + 2, len));
        if (tag == 3) {
            quint64 v = 0;
            for (int k = len - 1; k >= 0; --k)
                v = (v << 8) | quint8(d[i + 2 + k]);
            out << qMakePair(path, v);
        }
        i += 2 + len;
    }
    return out;
}

QList<quint64> part_numbers(const QByteArray& d)
{
    QList<quint64> out;
    for (const auto& p : described_parts(d))
        out << p.second;
    return out;
}

// Writes a transaction's state into the inventory of a database file with
// nothing attached: the state a process leaves when it is cut off between
// ending a part's record (which the engine writes first) and marking the
// part ended, the record then saying committed, rolled back or erased while
// the part is still in limbo. Returns what failed.
QString put_in_limbo(const QString& file, quint64 transaction)
{
    qint64 page_size = 0;
    QList<qint64> pages;
    {
        rv::db::Connection c;
        c.setDatabase(file);
        c.setUser(testsupport::db_user);
        c.setPassword(testsupport::db_pwd);
        c.open();
        page_size = c.scalar(QStringLiteral("select MON$PAGE_SIZE from MON$DATABASE")).toLongLong();
        rv::db::Statement st(&c);
        st.setSql(QStringLiteral("select RDB$PAGE_NUMBER from RDB$PAGES where RDB$PAGE_TYPE = 3 "
                                 "order by RDB$PAGE_SEQUENCE"));
        st.execute();
        while (st.fetch())
            pages << st.int64Value(0);
        st.close();
        c.close();
    }
    // The engine may still be writing its pages back for a moment after the
    // last detach: the file is written once it lets go of it.
    QElapsedTimer waited;
    waited.start();
    while (file_is_locked(file) && waited.elapsed() < 120000)
        QThread::msleep(20);
    if (file_is_locked(file))
        return QStringLiteral("%1 stays in use (timed out after 120 s waiting for the last detach)").arg(file);
    // A page header of 16 bytes and the next page's number, then two bits
    // per transaction.
    const qint64 per_page = (page_size - 20) * 4;
    const qint64 index = qint64(transaction) / per_page, slot = qint64(transaction) % per_page;
    if (page_size <= 0 || index >= pages.size())
        return QStringLiteral("no inventory page for %1").arg(transaction);
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return f.errorString();
    const qint64 at = pages[index] * page_size + 20 + slot / 4;
    char byte = 0;
    if (!f.seek(at) || !f.getChar(&byte))
        return f.errorString();
    const int shift = int(slot % 4) * 2;
    byte = char((quint8(byte) & ~(3 << shift)) | (1 << shift));
    if (!f.seek(at) || !f.putChar(byte))
        return f.errorString();
    // The engine reads the inventory from the oldest transaction it still
    // has to know about (the header's, after the page header, the page
    // size, the version and two page numbers) on; one ended since is below.
    auto header_number = [&](qint64 offset) {
        quint32 v = 0;
        f.seek(offset);
        f.read(reinterpret_cast<char*>(&v), sizeof v);
        return qint64(v);
    };
    const qint64 on_disk = header_number(28);
    if (on_disk <= 0 || on_disk > header_number(36) || header_number(36) < qint64(transaction))
        return QStringLiteral("the header does not read as expected");
    if (qint64(transaction) < on_disk) {
        const quint32 v = quint32(transaction);
        if (!f.seek(28) || f.write(reinterpret_cast<const char*>(&v), sizeof v) != sizeof v)
            return f.errorString();
    }
    f.close();
    rv::db::Connection c;
    c.setDatabase(file);
    c.setUser(testsupport::db_user);
    c.setPassword(testsupport::db_pwd);
    c.open();
    if (!rv::db::limbo_transactions(c).contains(transaction))
        return QStringLiteral("%1 is not in limbo after all").arg(transaction);
    return QString();
}

// A part cut off after its record was ended and before it was marked: the
// record is the decision, whichever part it is, and a part whose record is
// erased (its owner's commit does that) is found through the description the
// other parts keep or, the last part's, through the note its save kept of
// its parts while they committed. One line names every part.
TEST_F(LimboAttach, APartCutOffWhileItWasEndedIsEndedAsItsRecordSays)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    using P = limbostates::Part;
    struct Cut {
        const char* name;
        std::array<P, 3> parts;
        int cut; // the part put back in limbo
        bool committed;
        bool noted = false; // the save's note of its parts is there
    };
    const Cut cuts[] = {
        {"the first cut off while its owner rolled it back", {P::RolledBack, P::Prepared, P::Prepared}, 0, false},
        {"the first cut off while its owner committed it", {P::Committed, P::Prepared, P::Prepared}, 0, true},
        {"the second cut off while its owner committed it", {P::Committed, P::Committed, P::Prepared}, 1, true},
        {"the second cut off while its owner rolled it back", {P::RolledBack, P::RolledBack, P::Prepared}, 1, false},
        {"the last cut off while its owner committed it", {P::Committed, P::Committed, P::Committed}, 2, true, true},
    };
    const QList<rv::db::Connection*> parts = {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log};
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const QString tag = QString::fromLatin1(cut.name).left(60);
        QByteArray made;
        const limbostates::Case c{cut.name, cut.parts, cut.committed};
        ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, c, tag, nullptr, &made),
                  QString());
        const QList<quint64> numbers = part_numbers(made);
        ASSERT_EQ(numbers.size(), 3);
        ASSERT_EQ(put_in_limbo(databases[cut.cut], numbers[cut.cut]).toStdString(), "");
        if (cut.noted) {
            rv::db::set_parts_note_folder(limbo_record_folder());
            rv::db::note_parts(described_parts(made));
        }

        const QStringList done = attach_as_the_program();
        rv::db::drop_parts_note();
        ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
        EXPECT_TRUE(done[0].contains(cut.committed ? QStringLiteral("已提交") : QStringLiteral("已回滚")))
            << done[0].toStdString();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(done[0].contains(QStringLiteral("#%1=").arg(numbers[i]))) << done[0].toStdString();
        for (rv::db::Connection* p : parts) {
            EXPECT_TRUE(rv::db::limbo_transactions(*p).isEmpty()) << p->database().toStdString();
            EXPECT_EQ(p->scalar(limbostates::count_sql(tag)).toLongLong(), cut.committed ? 1 : 0)
                << p->database().toStdString();
        }
        detach_all();
    }
    attach_as_the_program();
}

// A prepared transaction of another program, one without a description or
// with one not of this program's kind, is never ended here: which way it
// goes is its writer's to say. The record names it, once however often
// the database is attached.
TEST_F(LimboAttach, AnotherProgramsPreparedTransactionIsLeftAloneAndNamedOnce)
{
    dm->morvi_erp.execute(limbostates::table_ddl());
    move_databases_to_work();
    namespace lsd = limbostates::detail;
    const QByteArray foreign("\x05" "another program's own words");
    quint64 numbers[2] = {};
    {
        const std::vector<unsigned char> dpb = lsd::dpb(testsupport::db_user, testsupport::db_pwd);
        lsd::Status st;
        const QByteArray path = file("001.fdb").toUtf8();
        Firebird::IAttachment* a =
            lsd::master()->getDispatcher()->attachDatabase(&st.w, path.constData(), unsigned(dpb.size()), dpb.data());
        ASSERT_FALSE(st.failed()) << st.text().toStdString();
        for (int i = 0; i < 2; ++i) {
            Firebird::ITransaction* t = a->startTransaction(&st.w, 0, nullptr);
            a->execute(&st.w, t, 0, QStringLiteral("insert into RV_LIMBO_ROW values ('foreign')").toUtf8().constData(),
                       3, nullptr, nullptr, nullptr, nullptr);
            const unsigned char items[] = {isc_info_tra_id, isc_info_end};
            unsigned char answer[16] = {};
            t->getInfo(&st.w, sizeof items, items, sizeof answer, answer);
            const int len = answer[1] | (answer[2] << 8);
            for (int k = len - 1; k >= 0; --k)
                numbers[i] = (numbers[i] << 8) | answer[3 + k];
            if (i == 0)
                t->prepare(&st.w, 0, nullptr);
            else
                t->prepare(&st.w, unsigned(foreign.size()), reinterpret_cast<const unsigned char*>(foreign.constData()));
            ASSERT_FALSE(st.failed()) << st.text().toStdString();
        }
        a->detach(&st.w);
        ASSERT_FALSE(st.failed()) << st.text().toStdString();
    }

    const int before = limbo_log_lines().size();
    attach_as_the_program();
    // The business database chosen, then 登录: attached twice.
    EXPECT_EQ(db_connect(&dm->morvi_erp, QString(), file("001.fdb"), testsupport::db_user, testsupport::db_pwd),
              QString());
    detach_all();
    attach_as_the_program();
    const QStringList done = limbo_log_lines().mid(before);
    EXPECT_EQ(done.size(), 2) << done.join(u'\n').toStdString();
    for (quint64 n : numbers) {
        const QStringList naming = done.filter(QStringLiteral("001.fdb#%1:").arg(n));
        ASSERT_EQ(naming.size(), 1) << n << "\n" << done.join(u'\n').toStdString();
        EXPECT_TRUE(naming[0].contains(QStringLiteral("未处理"))) << naming[0].toStdString();
    }
    const QList<quint64> still = rv::db::limbo_transactions(dm->morvi_erp);
    EXPECT_EQ(still.size(), 2);
    EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral("select count(*) from RDB$DATABASE")).toLongLong(), 1);

    // Ended by hand, as their writer would, for the fixture's end.
    for (quint64 n : numbers) {
        const std::vector<unsigned char> id = {quint8(n), quint8(n >> 8), quint8(n >> 16), quint8(n >> 24)};
        lsd::Status st;
        auto* a = static_cast<Firebird::IAttachment*>(dm->morvi_erp.attachmentHandle());
        Firebird::ITransaction* t = a->reconnectTransaction(&st.w, unsigned(id.size()), id.data());
        ASSERT_FALSE(st.failed()) << st.text().toStdString();
        t->rollback(&st.w);
        EXPECT_FALSE(st.failed()) << st.text().toStdString();
    }
    EXPECT_TRUE(rv::db::limbo_transactions(dm->morvi_erp).isEmpty());
}

// A save whose first part committed, its third part's database out of reach
// at the next attach: the reachable parts are committed and the record says
// which part is still in limbo; once that database is back, its attach
// commits it too.
TEST_F(LimboAttach, APartOutOfReachIsNamedAsLeftAndEndedWhenItsDatabaseIsBack)
{
    const QString extra = work.filePath(QStringLiteral("extra.fdb"));
    rv::db::Connection::createDatabase(extra, testsupport::db_user, testsupport::db_pwd, false);
    {
        rv::db::Connection c;
        c.setDatabase(extra);
        c.setUser(testsupport::db_user);
        c.setPassword(testsupport::db_pwd);
        c.open();
        c.execute(limbostates::table_ddl());
    }
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    using P = limbostates::Part;
    const limbostates::Case first_committed{"first committed", {P::Committed, P::Prepared, P::Prepared}, true};
    QByteArray made;
    ASSERT_EQ(limbostates::make({file("001.fdb"), file("rv_sys.fdb"), extra}, testsupport::db_user,
                                testsupport::db_pwd, first_committed, QStringLiteral("away"), nullptr, &made),
              QString());
    const QList<quint64> numbers = part_numbers(made);
    ASSERT_EQ(numbers.size(), 3);
    const QString away = extra + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(extra, away));

    QStringList done = attach_as_the_program();
    ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    EXPECT_FALSE(done[0].contains(QStringLiteral("已提交"))) << done[0].toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("未处理"))) << done[0].toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("仍未决: %1#%2").arg(extra).arg(numbers[2]))) << done[0].toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("rv_sys.fdb#%1=limbo->committed").arg(numbers[1])))
        << done[0].toStdString();
    for (rv::db::Connection* p : {&dm->morvi_erp, &dm->morvi_sys})
        EXPECT_EQ(p->scalar(limbostates::count_sql(QStringLiteral("away"))).toLongLong(), 1);

    ASSERT_TRUE(QFile::rename(away, extra));
    rv::db::Connection back;
    back.setDatabase(extra);
    back.setUser(testsupport::db_user);
    back.setPassword(testsupport::db_pwd);
    back.open();
    done = resolve_attached_limbo(back);
    ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("已提交"))) << done[0].toStdString();
    EXPECT_TRUE(rv::db::limbo_transactions(back).isEmpty());
    EXPECT_EQ(back.scalar(limbostates::count_sql(QStringLiteral("away"))).toLongLong(), 1);
}

// A save that decided to roll back and could not reach its parts: the next
// attach rolls them back, whatever they read, and that pays the debt. The
// databases put back from copies taken before the save, and the same save
// made again, its parts take the same numbers: this time every part is
// prepared and nothing is owed, so the attach commits it.
TEST_F(LimboAttach, ARollbackOwedIsPaidOnceItsPartsAreRolledBack)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QStringList names = {QStringLiteral("001.fdb"), QStringLiteral("rv_sys.fdb"), QStringLiteral("rv_log.fdb")};
    QStringList databases;
    for (const QString& name : names) {
        databases << work.filePath(name);
        ASSERT_TRUE(QFile::copy(databases.last(), databases.last() + QStringLiteral(".copy")));
    }
    const limbostates::Case& all_prepared = limbostates::cases().front();
    ASSERT_TRUE(all_prepared.committed);
    QByteArray made;
    ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, all_prepared,
                                QStringLiteral("owed"), nullptr, &made),
              QString());
    const QList<quint64> numbers = part_numbers(made);
    ASSERT_EQ(numbers.size(), 3);
    rv::db::decided_rollback({{databases[0], numbers[0]}, {databases[1], numbers[1]}, {databases[2], numbers[2]}});
    QStringList done = attach_as_the_program();
    ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("已回滚"))) << done[0].toStdString();
    detach_all();

    for (const QString& database : databases) {
        ASSERT_TRUE(QFile::remove(database));
        ASSERT_TRUE(QFile::rename(database + QStringLiteral(".copy"), database));
    }
    made.clear();
    ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, all_prepared,
                                QStringLiteral("again"), nullptr, &made),
              QString());
    ASSERT_EQ(part_numbers(made), numbers);
    done = attach_as_the_program();
    ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("已提交"))) << done[0].toStdString();
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        EXPECT_EQ(c->scalar(limbostates::count_sql(QStringLiteral("again"))).toLongLong(), 1)
            << c->database().toStdString();
}

// A rollback this process owes to a save whose parts another client,
// knowing nothing of it, has begun to commit (here the business part,
// committed by hand as a resolver does): the save is stored, and the attach
// commits the rest instead of leaving the parts in limbo for good.
TEST_F(LimboAttach, ARollbackOwedGivesWayToAPartAnotherClientCommitted)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    QByteArray made;
    ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, limbostates::cases().front(),
                                QStringLiteral("owed, committed"), nullptr, &made),
              QString());
    const QList<quint64> numbers = part_numbers(made);
    ASSERT_EQ(numbers.size(), 3);
    {
        const QString error = limbostates::end_by_hand(databases[0], testsupport::db_user, testsupport::db_pwd,
                                                       numbers[0], true);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    rv::db::decided_rollback({{databases[0], numbers[0]}, {databases[1], numbers[1]}, {databases[2], numbers[2]}});
    const QStringList done = attach_as_the_program();
    ASSERT_EQ(done.size(), 1) << done.join(u'\n').toStdString();
    EXPECT_TRUE(done[0].contains(QStringLiteral("已提交"))) << done[0].toStdString();
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log}) {
        EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();
        EXPECT_EQ(c->scalar(limbostates::count_sql(QStringLiteral("owed, committed"))).toLongLong(), 1)
            << c->database().toStdString();
    }
}

// Another client (here another attachment of this process) holds a part
// prepared, alive: asking for the limbo list waits on it, and an attach must
// not wait for as long. The attach ends nothing of it and says so.
TEST_F(LimboAttach, AnAttachDoesNotWaitOnAPartAnotherLiveClientHoldsPrepared)
{
    dm->morvi_erp.execute(limbostates::table_ddl());
    move_databases_to_work();
    auto held = std::make_unique<limbostates::HeldPart>(file("001.fdb"), testsupport::db_user, testsupport::db_pwd,
                                                        QStringLiteral("held"));
    ASSERT_EQ(held->failure(), QString());

    // Should the attach wait on it after all, the part is let go after five
    // minutes (generous: a crowded machine stretches the attach's own work
    // by far): the test then fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool attached = false, let_go = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(300), [&] { return attached; })) {
            let_go = true;
            held->commit();
        }
    });
    QElapsedTimer t;
    t.start();
    const QStringList done = attach_as_the_program();
    const qint64 took = t.elapsed();
    {
        std::lock_guard<std::mutex> lock(m);
        attached = true;
    }
    cv.notify_all();
    watchdog.join();
    std::printf("attach beside a part held prepared: %lld ms\n", took);
    EXPECT_FALSE(let_go) << "timed out after 300 s waiting for the attach: it waited until the part was let go";
    EXPECT_LT(took, 120000) << "the attach beside a part held prepared took " << took / 1000 << " s (bound 120 s)";
    for (const QString& line : done)
        EXPECT_FALSE(line.contains(QStringLiteral("已提交")) || line.contains(QStringLiteral("已回滚")))
            << line.toStdString();
    // The attach is usable at once.
    EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral("select count(*) from RDB$DATABASE")).toLongLong(), 1);

    EXPECT_EQ(held->commit(), QString());
    held.reset();
    EXPECT_EQ(dm->morvi_erp.scalar(limbostates::count_sql(QStringLiteral("held"))).toLongLong(), 1);
}

} // namespace

// A note of a save's parts stays while the process that wrote it may still
// commit them, and goes once that process is gone and nothing of it is in
// limbo. The pid alone does not tell: the system gives it again to another
// process, which would keep a dead save's note for ever; the start time the
// note records with it does.
TEST_F(LimboAttach, ANoteOfASavesPartsGoesOnceItsProcessIsGoneEvenWhenItsPidWasGivenAgain)
{
    QProcess live;
    live.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(live.waitForStarted(-1)) << "sleep did not start";
    const qint64 live_pid = live.processId();
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForStarted(-1)) << "true did not start";
    const qint64 gone_pid = ended.processId();
    const testsupport::Waited gone = testsupport::wait_bounded(ended, QStringLiteral("true"));
    ASSERT_TRUE(gone.ended) << gone.failure.toStdString();
    const QString live_start = limbostates::process_start(live_pid);
    ASSERT_FALSE(live_start.isEmpty());

    struct Note {
        const char* owner;
        QString name;
        bool kept;
    };
    const QString prefix = QStringLiteral("limbo-parts-");
    const QList<Note> notes = {
        {"a live process, started when the note says", prefix + QString::number(live_pid) + u'-' + live_start, true},
        {"a live process started at another time (the pid given again)",
         prefix + QString::number(live_pid) + QStringLiteral("-1"), false},
        {"an ended process", prefix + QString::number(gone_pid) + u'-' + live_start, false},
        {"a live process, the note of an earlier version without its start", prefix + QString::number(live_pid), true},
        {"an ended process, the note of an earlier version", prefix + QString::number(gone_pid), false},
        {"this process", rv::db::parts_note_name(), true},
    };
    const QString folder = limbo_record_folder();
    ASSERT_TRUE(QDir().mkpath(folder));
    rv::db::set_parts_note_folder(folder);
    for (const Note& n : notes) {
        QFile f(QDir(folder).filePath(n.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.owner;
        f.write(QStringLiteral("%1\t%2\n").arg(dm->morvi_erp.database()).arg(999999999).toUtf8());
    }
    rv::db::drop_stale_parts_notes({&dm->morvi_sys, &dm->morvi_log, &dm->morvi_erp});
    for (const Note& n : notes) {
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(n.name)), n.kept) << n.owner;
        QFile::remove(QDir(folder).filePath(n.name));
    }
    live.kill();
    live.waitForFinished(-1);
}

// What an attach ended of a killed save goes to the record in the temporary
// folder; when that cannot be written (the folder full or unusable) the user
// is shown once what was done, not at every attach.
TEST_F(LimboAttach, WhatAnAttachEndedIsShownOnceWhenItsRecordCannotBeWritten)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    const QString not_a_folder = work.filePath(QStringLiteral("not-a-folder"));
    {
        QFile f(not_a_folder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString saved_temp_path = temp_path;
    temp_path = not_a_folder + u'/';
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const limbostates::Case& c = limbostates::cases().at(std::size_t(round));
        const QString tag = QStringLiteral("unrecorded %1").arg(round);
        ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd, c, tag, nullptr, nullptr),
                  QString());
        rec.calls.clear();
        attach_as_the_program();
        const QStringList boxes = rec.texts();
        if (round == 0) {
            ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("limbo.log"))) << boxes[0].toStdString();
            EXPECT_TRUE(boxes[0].contains(c.committed ? QStringLiteral("已提交") : QStringLiteral("已回滚")))
                << boxes[0].toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
        }
        // Ended all the same.
        for (rv::db::Connection* p : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log}) {
            EXPECT_TRUE(rv::db::limbo_transactions(*p).isEmpty()) << p->database().toStdString();
            EXPECT_EQ(p->scalar(limbostates::count_sql(tag)).toLongLong(), c.committed ? 1 : 0)
                << p->database().toStdString();
        }
        detach_all();
    }
    temp_path = saved_temp_path;
    attach_as_the_program();
}

// Two clients meet one save left in limbo with every part prepared, each
// through its own attachments (here two threads of this process). The first
// is stopped once it has read the business part in limbo and the system
// part's record, before it reads that part's state; the second then runs its
// whole resolution, stopped only before it ends the log part; then the first
// goes on, then the second. Unserialized, the second commits the business
// and system parts while the first, reading the system part committed without
// a record of it, decides to roll back and rolls the log part back: an order
// without its log row. Every part must end the same way, whatever the
// resolvers' moments: one resolver at a time (the second, finding the first
// at it, leaves the save to it), and, where the system
// database has no table to wait on (one made before it), a rollback that
// meets a part committed by the other stops there.
TEST_F(LimboAttach, TwoClientsResolvingOneSaveAtOnceEndEveryPartTheSameWay)
{
    for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log})
        c->execute(limbostates::table_ddl());
    move_databases_to_work();
    const QStringList databases = {file("001.fdb"), file("rv_sys.fdb"), file("rv_log.fdb")};
    struct Meeting {
        const char* name;
        bool lock_table;
        rv::db::LimboResolution::Action first; // what the first resolver did
    };
    const Meeting meetings[] = {
        {"one at a time", true, rv::db::LimboResolution::Action::Committed},
        {"no table to wait on", false, rv::db::LimboResolution::Action::Left},
    };
    for (const Meeting& meeting : meetings) {
        SCOPED_TRACE(meeting.name);
        const QString tag = QString::fromLatin1(meeting.name);
        if (!meeting.lock_table) {
            rv::db::Connection c;
            c.setDatabase(databases[1]);
            c.setUser(testsupport::db_user);
            c.setPassword(testsupport::db_pwd);
            c.open();
            c.execute(QStringLiteral("drop table RV_LIMBO_LOCK"));
            c.close();
        }
        ASSERT_EQ(limbostates::make(databases, testsupport::db_user, testsupport::db_pwd,
                                    limbostates::cases().front(), tag),
                  QString());

        std::mutex m;
        std::condition_variable cv;
        bool first_stopped = false, second_stopped = false, first_go = false, second_go = false;
        bool first_done = false, second_done = false;
        auto wait_for = [&](std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
            return cv.wait_for(lock, std::chrono::seconds(120), ready);
        };
        // Each resolver watched on its own: 1 the first, 2 the second.
        auto watch_of = [&](int resolver) {
            rv::db::ResolutionWatch watch;
            watch.step = [&, resolver](rv::db::ResolutionStep step, int part) {
                std::unique_lock<std::mutex> lock(m);
                if (resolver == 1 && step == rv::db::ResolutionStep::Reading && part == 1 && !first_stopped) {
                    first_stopped = true;
                    cv.notify_all();
                    wait_for(lock, [&] { return first_go; });
                } else if (resolver == 2 && step == rv::db::ResolutionStep::Ending && part == 2 && !second_stopped) {
                    second_stopped = true;
                    cv.notify_all();
                    wait_for(lock, [&] { return second_go; });
                }
            };
            return watch;
        };

        // Each resolver attaches the three databases itself and meets the
        // save in a database of its own choosing.
        QList<rv::db::LimboResolution> found[2];
        QString failed[2];
        auto resolve = [&](int who, int in) {
            std::vector<std::unique_ptr<rv::db::Connection>> own;
            QList<rv::db::Connection*> others;
            try {
                for (const QString& database : databases) {
                    own.push_back(std::make_unique<rv::db::Connection>());
                    own.back()->setDatabase(database);
                    own.back()->setUser(testsupport::db_user);
                    own.back()->setPassword(testsupport::db_pwd);
                    own.back()->open();
                    others << own.back().get();
                }
                rv::db::Connection* where = others.takeAt(in);
                found[who - 1] = rv::db::resolve_limbo(*where, others, watch_of(who));
            } catch (const std::exception& e) {
                failed[who - 1] = rv::error_text(e);
            }
            for (auto& c : own)
                c->close();
            std::lock_guard<std::mutex> lock(m);
            (who == 1 ? first_done : second_done) = true;
            cv.notify_all();
        };
        std::thread first(resolve, 1, 0);
        std::thread second;
        {
            std::unique_lock<std::mutex> lock(m);
            EXPECT_TRUE(wait_for(lock, [&] { return first_stopped || first_done; }))
                << "the first resolver never came to the read";
            EXPECT_TRUE(first_stopped) << "the first resolver ended without reading the system part";
        }
        if (first_stopped) {
            second = std::thread(resolve, 2, 2);
            std::unique_lock<std::mutex> lock(m);
            // The second resolver's whole resolution: up to its stop before
            // the log part, or its end.
            EXPECT_TRUE(wait_for(lock, [&] { return second_stopped || second_done; }))
                << "the second resolver neither stopped nor ended";
            first_go = true;
            cv.notify_all();
            EXPECT_TRUE(wait_for(lock, [&] { return first_done; })) << "the first resolver did not end";
        }
        {
            // Whatever happened, nothing stays stopped.
            std::lock_guard<std::mutex> lock(m);
            first_go = second_go = true;
            cv.notify_all();
        }
        first.join();
        if (second.joinable())
            second.join();
        EXPECT_EQ(failed[0], QString());
        EXPECT_EQ(failed[1], QString());

        QStringList lines;
        for (const auto& resolutions : found)
            for (const rv::db::LimboResolution& r : resolutions)
                lines << rv::db::limbo_resolution_text(r);
        SCOPED_TRACE(lines.join(u'\n').toStdString());
        ASSERT_EQ(found[0].size(), 1);
        EXPECT_EQ(found[0][0].action, meeting.first);

        // The order, its system row and its log row: all three, as every
        // part prepared decides; nothing left in limbo.
        attach_as_the_program();
        for (rv::db::Connection* c : {&dm->morvi_erp, &dm->morvi_sys, &dm->morvi_log}) {
            EXPECT_TRUE(rv::db::limbo_transactions(*c).isEmpty()) << c->database().toStdString();
            EXPECT_EQ(c->scalar(limbostates::count_sql(tag)).toLongLong(), 1) << c->database().toStdString();
        }
        detach_all();
    }
}
