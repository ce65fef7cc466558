// A save killed at any moment. A child process (this program started again)
// saves sales orders through the data form in a loop on the test's
// databases; the test kills it with SIGKILL at random moments inside a save,
// then attaches the databases as the program does and finds every document
// whole or absent: its lines, its number and its log rows together, and no
// transaction left in limbo. RV_LIMBO_KILLS sets how many kills must land in
// a save (50 by default).

#include "record_fixture.h"

#include "support/limbo_states.h"

#include "core/db_helpers.h"
#include "platform/db/limbo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// What the child tells the test through a page of shared memory.
struct SaveState {
    std::atomic<int> in_save;
    std::atomic<int> saves;
    std::atomic<qint64> save_us; // the saves' time, summed
};
static_assert(std::atomic<qint64>::is_always_lock_free);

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
    QString file(const char* name) const { return work.filePath(QString::fromLatin1(name)); }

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
        for (auto [c, name] : {std::pair{&dm->morvi_sys, "rv_sys.fdb"}, std::pair{&dm->morvi_log, "rv_log.fdb"},
                               std::pair{&dm->morvi_erp, "001.fdb"}})
            EXPECT_EQ(db_connect(c, QString(), file(name), testsupport::db_user, testsupport::db_pwd, 0), QString());
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(before);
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
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    std::mt19937 rng{unsigned(::getpid())};
    for (;;) {
        const int lines = 1 + int(rng() % 3);
        enter_order(f, lines, first_month.addMonths(int(rng() % months)));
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
    QElapsedTimer run;
    run.start();
    while (in_save < wanted) {
        state->in_save = 0;
        state->saves = 0;
        state->save_us = 0;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(dftest::db_folder_env), work.path());
        env.insert(QString::fromLatin1(dftest::demo_folder_env), demo->folder);
        env.remove(QStringLiteral("RV_TEST_SHARD"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=Limbo.DISABLED_ChildSavesUntilKilled")});
        ASSERT_TRUE(p.waitForStarted());

        // Into a save: the first or the second.
        const int skip = int(rng() % 2);
        QElapsedTimer wait;
        wait.start();
        while (!(state->saves >= skip && state->in_save) && p.state() == QProcess::Running && wait.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardOutput().toStdString();
        ASSERT_TRUE(state->in_save) << "no save began";
        // Anywhere within the save's usual length.
        const qint64 mean = state->saves > 0 ? state->save_us / state->saves : 20000;
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<qint64>(0, mean * 11 / 10)(rng)));
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));
        ++kills;
        if (state->in_save)
            ++in_save;

        const QStringList done = attach_as_the_program();
        for (const QString& line : done) {
            committed += line.contains(QStringLiteral("已提交"));
            rolled_back += line.contains(QStringLiteral("已回滚"));
            EXPECT_FALSE(line.contains(QStringLiteral("未处理"))) << line.toStdString();
        }
        SCOPED_TRACE(kills);
        expect_whole_documents(logd_per_lines, documents);
        detach_all();
        if (HasFailure())
            break;
    }
    std::printf("kills %d, in a save %d, limbo transactions committed %d, rolled back %d, orders saved %d, %.1f s\n",
                kills, in_save, committed, rolled_back, documents, double(run.elapsed()) / 1000);
    // Reattached for the fixture's end.
    attach_as_the_program();
}

// Each state a killed save can leave behind, made by hand on the test's
// databases with the description the save writes, then attached as the
// program attaches them: the rows stand in all three databases or in none,
// as the state decides, nothing stays in limbo, and the record of what was
// done names each part's real outcome.
TEST_F(Limbo, EveryStateAKilledSaveLeavesIsEndedWholeByTheNextAttach)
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
TEST_F(Limbo, APartStillRunningLeavesTheTransactionForALaterAttach)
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
                                    detach_all();
                                }),
              QString());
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

// Every part prepared, so the decision is commit, but the first part cannot
// be committed for now (its database is read-only): nothing after it may be
// committed, or the next attach would find the first part in limbo beside
// committed ones and roll it back. Once it can be, the next attach commits
// all three.
TEST_F(Limbo, ACommitThatFailsAtAPartStopsThereAndALaterAttachCommitsEveryPart)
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

} // namespace
