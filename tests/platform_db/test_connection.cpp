#include "fixture.h"

#include "platform/db/fbapi_p.h"
#include "platform/db/limbo.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

// What this program flushes to disk while a test watches: the file or
// folder of each fsync, in order, with what the test's `state` says at that
// moment.
namespace flushwatch {
std::atomic<bool> watching{false};
std::mutex lock;
QStringList flushed;
std::function<QString()> state;
} // namespace flushwatch

extern "C" int fsync(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (flushwatch::watching) {
        char path[PATH_MAX];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        if (n > 0) {
            std::lock_guard<std::mutex> guard(flushwatch::lock);
            flushwatch::flushed << QString::fromLocal8Bit(path, int(n))
                                       + (flushwatch::state ? u' ' + flushwatch::state() : QString());
        }
    }
    return next(fd);
}

using rv::db::Connection;
using rv::db::DbError;
using rv::db::Statement;
using rv::db::DuplicateKey;

namespace {

class Connections : public rvtest::DbTest {};

TEST_F(Connections, CreatedDatabaseIsUtf8AndOpensEmbedded)
{
    EXPECT_TRUE(conn->connected());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("main.fdb"))));
    EXPECT_EQ(conn->scalar(QStringLiteral("select trim(rdb$character_set_name) from rdb$database")).toString(),
              QStringLiteral("UTF8"));
    EXPECT_EQ(conn->scalar(QStringLiteral("select mon$sql_dialect from mon$database")).toInt(), 3);
    EXPECT_EQ(conn->scalar(QStringLiteral(
                  "select trim(c.rdb$character_set_name) from mon$attachments a "
                  "join rdb$character_sets c on c.rdb$character_set_id = a.mon$character_set_id "
                  "where a.mon$attachment_id = current_connection")).toString(),
              QStringLiteral("UTF8"));
    // no network protocol: the engine runs inside this process
    EXPECT_FALSE(conn->scalar(QStringLiteral("select rdb$get_context('SYSTEM', 'NETWORK_PROTOCOL') "
                                             "from rdb$database")).isValid());
    EXPECT_EQ(conn->scalar(QStringLiteral("select current_user from rdb$database")).toString().trimmed(),
              QStringLiteral("SYSDBA"));
}

TEST_F(Connections, DatabaseTextsNameServersOnlyWithAHost)
{
    struct { const char* text; bool local; } cases[] = {
        {"/srv/db/rv_sys.fdb", true}, {"db/rv_sys.fdb", true}, {"C:\\rv\\db\\rv_sys.fdb", true},
        {"localhost:/srv/rv_sys.fdb", false}, {"10.0.0.5/3051:rv_sys", false}, {"./a:b.fdb", true}};
    for (const auto& c : cases)
        EXPECT_EQ(Connection::isLocalDatabase(QString::fromLatin1(c.text)), c.local) << c.text;
}

TEST_F(Connections, BadPathRaisesTheDriversText)
{
    Connection c;
    const QString path = dir.filePath(QStringLiteral("missing/none.fdb"));
    c.setDatabase(path);
    c.setUser(QStringLiteral("SYSDBA"));
    const QString err = rvtest::errorOf([&] { c.open(); });
    EXPECT_TRUE(err.contains(path)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("I/O error"))) << err.toStdString();
    EXPECT_FALSE(c.connected());
    try {
        c.open();
    } catch (const DbError& e) {
        EXPECT_NE(e.gdsCode(), 0);
        EXPECT_STREQ(e.what(), e.message().toStdString().c_str());
    }

    // a host means a server, never the engine in this process
    Connection remote;
    remote.setDatabase(QStringLiteral("127.0.0.1/1:") + dir.filePath(QStringLiteral("main.fdb")));
    const QString remoteErr = rvtest::errorOf([&] { remote.open(); });
    EXPECT_TRUE(remoteErr.contains(QStringLiteral("network"))) << remoteErr.toStdString();
    EXPECT_FALSE(remote.connected());

    EXPECT_FALSE(rvtest::errorOf([&] { Connection::createDatabase(dir.filePath(QStringLiteral("main.fdb")),
                                                                  QStringLiteral("SYSDBA"), QString()); })
                     .isEmpty());
}

TEST_F(Connections, BadSqlRaisesTheDriversText)
{
    const QString err = rvtest::errorOf([&] { conn->execute(QStringLiteral("select * from no_such_table")); });
    EXPECT_TRUE(err.contains(QStringLiteral("Table unknown"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("NO_SUCH_TABLE"))) << err.toStdString();
    try {
        conn->execute(QStringLiteral("select * from no_such_table"));
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlCode(), -204);
    }
    // the connection stays usable
    EXPECT_EQ(conn->scalar(QStringLiteral("select 1 from rdb$database")).toInt(), 1);
}

TEST_F(Connections, AfterDisconnectFiresOncePerClose)
{
    int fired = 0;
    QObject::connect(conn.get(), &Connection::afterDisconnect, [&] {
        ++fired;
        EXPECT_FALSE(conn->connected());
    });
    conn->close();
    EXPECT_EQ(fired, 1);
    conn->close();
    EXPECT_EQ(fired, 1);
    EXPECT_THROW(conn->execute(QStringLiteral("select 1 from rdb$database")), DbError);
    conn->open();
    EXPECT_TRUE(conn->connected());
    conn->close();
    EXPECT_EQ(fired, 2);
}

TEST_F(Connections, CloseEndsOpenWorkAndStatementsSurviveIt)
{
    conn->execute(QStringLiteral("create table t (id integer)"));
    conn->execute(QStringLiteral("insert into t values (1)"));
    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select id from t"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    conn->startTransaction();
    conn->execute(QStringLiteral("insert into t values (2)"));
    conn->close(); // open cursor and transaction: rolled back, no error
    EXPECT_FALSE(sel.prepared());
    EXPECT_FALSE(sel.fetch());
    EXPECT_THROW(sel.execute(), DbError);
    conn->open();
    EXPECT_FALSE(conn->inTransaction());
    sel.execute(); // prepares again on the new attachment
    int n = 0;
    while (sel.fetch())
        ++n;
    EXPECT_EQ(n, 1);

    // a statement outliving its connection
    auto other = open(dir.filePath(QStringLiteral("main.fdb")));
    auto s = std::make_unique<Statement>(other.get());
    s->setSql(QStringLiteral("select id from t"));
    s->execute();
    other.reset();
    EXPECT_THROW(s->execute(), DbError);
    s.reset();
}

TEST_F(Connections, ReadOnlyConnectionReadsButDoesNotWrite)
{
    conn->execute(QStringLiteral("create table t (id integer)"));
    conn->execute(QStringLiteral("insert into t values (1)"));
    auto ro = open(dir.filePath(QStringLiteral("main.fdb")), true);
    EXPECT_TRUE(ro->readOnly());
    EXPECT_EQ(ro->scalar(QStringLiteral("select count(*) from t")).toInt(), 1);
    const QString err = rvtest::errorOf([&] { ro->execute(QStringLiteral("insert into t values (2)")); });
    EXPECT_TRUE(err.contains(QStringLiteral("read-only"))) << err.toStdString();
    ro->startTransaction();
    EXPECT_FALSE(rvtest::errorOf([&] { ro->execute(QStringLiteral("delete from t")); }).isEmpty());
    ro->rollback();
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from t")).toInt(), 1);
}

// --- prepared selects kept for the next statement ---------------------------

class KeptStatements : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        conn->execute(QStringLiteral("create table t (id integer)"));
        conn->execute(QStringLiteral("insert into t values (1)"));
        conn->execute(QStringLiteral("insert into t values (2)"));
        other = open(dir.filePath(QStringLiteral("main.fdb")));
    }
    // Reads with a statement of its own, gone afterwards (its select kept).
    static int columnsOf(Connection* c, const QString& sql)
    {
        Statement s(c);
        s.setSql(sql);
        s.execute();
        while (s.fetch()) {
        }
        return s.columnCount();
    }
    std::unique_ptr<Connection> other;
};

// A kept select holds its table in use and knows the columns it was prepared
// with: a change of the table, through either attachment of the file, on its
// own or inside a transaction, leaves none of them behind.
TEST_F(KeptStatements, MetadataChangesLeaveNoneKept)
{
    const QString read = QStringLiteral("select * from t");
    struct Case {
        const char* ddl;
        bool onOther;
        bool inTransaction;
    } cases[] = {{"alter table t add a integer", false, false},
                 {"alter table t add b integer", true, false},
                 {"alter table t add c integer", false, true},
                 {"alter table t add d integer", true, true}};
    int columns = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(columnsOf(conn.get(), read), columns);
        EXPECT_EQ(columnsOf(other.get(), read), columns);
        Connection* by = c.onOther ? other.get() : conn.get();
        if (c.inTransaction)
            by->startTransaction();
        EXPECT_EQ(rvtest::errorOf([&] { by->execute(QString::fromLatin1(c.ddl)); }).toStdString(), "") << c.ddl;
        if (c.inTransaction) {
            EXPECT_EQ(rvtest::errorOf([&] { by->commit(); }).toStdString(), "") << c.ddl;
        }
        ++columns;
        EXPECT_EQ(columnsOf(conn.get(), read), columns) << c.ddl;
        EXPECT_EQ(columnsOf(other.get(), read), columns) << c.ddl;
    }

    // A statement still held while the table changes is not kept after it.
    {
        Statement held(conn.get());
        held.setSql(read);
        held.execute();
        while (held.fetch()) {
        }
        other->execute(QStringLiteral("alter table t add e integer"));
    }
    EXPECT_EQ(columnsOf(conn.get(), read), columns + 1);
    EXPECT_EQ(rvtest::errorOf([&] { other->execute(QStringLiteral("drop table t")); }).toStdString(), "");
    EXPECT_FALSE(rvtest::errorOf([&] { columnsOf(conn.get(), read); }).isEmpty());
}

// A statement its user holds prepared between runs (a dataset opened again
// with the same text) runs the view as it is now, after a change through
// either attachment, with its parameters as they were set.
TEST_F(KeptStatements, AHeldStatementRunsAgainstTheMetadataOfNow)
{
    conn->execute(QStringLiteral("create view v (n) as select id from t"));
    Statement held(conn.get());
    held.setSql(QStringLiteral("select n from v where n >= :low order by n"));
    held.params().setValue(QStringLiteral("low"), 2);
    const auto rows = [&] {
        held.execute();
        QStringList out;
        while (held.fetch())
            out << held.stringValue(0);
        held.close();
        return out.join(u',');
    };
    EXPECT_EQ(rows(), QStringLiteral("2"));
    struct Case {
        Connection* by;
        const char* ddl;
        const char* seen;
    } cases[] = {{conn.get(), "create or alter view v (n) as select id * 10 from t", "10,20"},
                 {other.get(), "create or alter view v (n) as select id + 1 from t", "2,3"}};
    for (const Case& c : cases) {
        EXPECT_EQ(rvtest::errorOf([&] { c.by->execute(QString::fromLatin1(c.ddl)); }).toStdString(), "") << c.ddl;
        EXPECT_EQ(rows(), QString::fromLatin1(c.seen)) << c.ddl;
    }
}

// Two statements of one text never share the kept one: each reads its own rows.
TEST_F(KeptStatements, EachUserHasItsOwnStatement)
{
    const QString read = QStringLiteral("select id from t order by id");
    columnsOf(conn.get(), read);
    Statement a(conn.get()), b(conn.get());
    a.setSql(read);
    b.setSql(read);
    a.execute();
    ASSERT_TRUE(a.fetch());
    EXPECT_EQ(a.value(0).toInt(), 1);
    b.execute();
    ASSERT_TRUE(b.fetch());
    EXPECT_EQ(b.value(0).toInt(), 1);
    ASSERT_TRUE(a.fetch());
    EXPECT_EQ(a.value(0).toInt(), 2);
    ASSERT_TRUE(b.fetch());
    EXPECT_EQ(b.value(0).toInt(), 2);
    EXPECT_FALSE(a.fetch());
    EXPECT_FALSE(b.fetch());

    // closing the connection frees what it kept; it reads again once reopened
    conn->close();
    conn->open();
    EXPECT_EQ(columnsOf(conn.get(), read), 1);
}

// --- reads sharing one transaction ---------------------------------------------

class ReadBatches : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        conn->execute(QStringLiteral("create table t (id integer)"));
        conn->execute(QStringLiteral("insert into t values (1)"));
        conn->execute(QStringLiteral("insert into t values (2)"));
        other = open(dir.filePath(QStringLiteral("main.fdb")));
    }
    // The transaction a read-only read of conn runs in.
    qint64 readTransaction()
    {
        Statement s(conn.get());
        s.setReadOnlyTransaction(true);
        s.setSql(QStringLiteral("select current_transaction from rdb$database"));
        s.execute();
        return s.fetch() ? s.value(0).toLongLong() : -1;
    }
    int count(Connection* c)
    {
        Statement s(c);
        s.setReadOnlyTransaction(true);
        s.setSql(QStringLiteral("select count(*) from t"));
        s.execute();
        return s.fetch() ? s.value(0).toInt() : -1;
    }
    std::unique_ptr<Connection> other;
};

TEST_F(ReadBatches, ReadsShareOneTransactionThatStillSeesLaterCommits)
{
    EXPECT_NE(readTransaction(), readTransaction()) << "each read on its own outside a batch";
    qint64 shared = 0;
    {
        rv::db::ReadBatch batch;
        shared = readTransaction();
        {
            rv::db::ReadBatch nested;
            EXPECT_EQ(readTransaction(), shared);
        }
        EXPECT_EQ(readTransaction(), shared) << "the outermost batch ends it";
        EXPECT_EQ(count(conn.get()), 2);
        other->execute(QStringLiteral("insert into t values (3)"));
        EXPECT_EQ(count(conn.get()), 3) << "read committed";
        // a write runs in a transaction of its own, committed at once
        conn->execute(QStringLiteral("insert into t values (4)"));
        EXPECT_EQ(count(other.get()), 4);
        EXPECT_EQ(readTransaction(), shared);
    }
    EXPECT_NE(readTransaction(), shared);
}

// A cursor still reading when the batch ends keeps its rows; a change of the
// metadata does not wait for the batch to end.
TEST_F(ReadBatches, CursorsOutliveTheBatchAndMetadataChangesEndIt)
{
    qint64 shared = 0;
    {
        Statement cursor(conn.get());
        cursor.setReadOnlyTransaction(true);
        cursor.setSql(QStringLiteral("select id from t order by id"));
        {
            rv::db::ReadBatch batch;
            cursor.execute();
            ASSERT_TRUE(cursor.fetch());
            shared = readTransaction();
        }
        ASSERT_TRUE(cursor.fetch());
        EXPECT_EQ(cursor.value(0).toInt(), 2);
        EXPECT_FALSE(cursor.fetch());
        EXPECT_NE(readTransaction(), shared);
    }

    rv::db::ReadBatch batch;
    EXPECT_EQ(count(conn.get()), 2);
    EXPECT_EQ(rvtest::errorOf([&] { other->execute(QStringLiteral("drop table t")); }).toStdString(), "");
    EXPECT_FALSE(rvtest::errorOf([&] { count(conn.get()); }).isEmpty());
}

// A database's commit count is kept while a connection is attached to it:
// a program that opens one database after another keeps no count of those
// it let go, and a write made before a reattach still tells a read of the
// batch that its rows changed.
TEST_F(ReadBatches, CommitCountsLastWhileTheirDatabaseIsAttached)
{
    const std::size_t before = rv::db::fb::databasesCounted();
    for (int i = 0; i < 4; ++i) {
        const QString path = newDatabase(QStringLiteral("passing%1.fdb").arg(i));
        std::unique_ptr<Connection> c = open(path);
        EXPECT_EQ(rv::db::fb::databasesCounted(), before + 1);
        const quint64 seen = rv::db::committedWrites(c.get());
        c->execute(QStringLiteral("create table p (id integer)"));
        EXPECT_NE(rv::db::committedWrites(c.get()), seen);
        const quint64 written = rv::db::committedWrites(c.get());
        // A commit on another database leaves this one's as it was.
        conn->execute(QStringLiteral("insert into t values (3)"));
        EXPECT_EQ(rv::db::committedWrites(c.get()), written);
        c->close();
        EXPECT_EQ(rv::db::fb::databasesCounted(), before);
    }

    // Two connections to one database: its count goes with the last.
    const quint64 seen = rv::db::committedWrites(conn.get());
    other->execute(QStringLiteral("insert into t values (4)"));
    EXPECT_NE(rv::db::committedWrites(conn.get()), seen);
    other->close();
    const quint64 written = rv::db::committedWrites(conn.get());
    EXPECT_EQ(rv::db::committedWrites(conn.get()), written);
    EXPECT_EQ(rv::db::fb::databasesCounted(), before);

    // Written, let go and attached again: the count is not the one a read
    // before the write saw.
    conn->execute(QStringLiteral("insert into t values (5)"));
    conn->close();
    EXPECT_EQ(rv::db::fb::databasesCounted(), before - 1);
    conn->open();
    EXPECT_NE(rv::db::committedWrites(conn.get()), written);
}

// --- transactions ------------------------------------------------------------

class Transactions : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        conn->execute(QStringLiteral("create table t (id integer not null primary key, v varchar(10))"));
        other = open(dir.filePath(QStringLiteral("main.fdb")));
    }
    int countFromOther() { return other->scalar(QStringLiteral("select count(*) from t")).toInt(); }

    std::unique_ptr<Connection> other;
};

TEST_F(Transactions, AutoCommitMakesEachStatementVisibleAtOnce)
{
    EXPECT_FALSE(conn->inTransaction());
    conn->execute(QStringLiteral("insert into t values (1, 'a')"));
    EXPECT_EQ(countFromOther(), 1);
    // a failing statement leaves nothing behind
    EXPECT_THROW(conn->execute(QStringLiteral("insert into t values (1, 'dup')")), DbError);
    EXPECT_EQ(countFromOther(), 1);
}

TEST_F(Transactions, ExplicitTransactionIsSeenOnlyAfterCommit)
{
    conn->startTransaction();
    EXPECT_TRUE(conn->inTransaction());
    EXPECT_THROW(conn->startTransaction(), DbError);
    conn->execute(QStringLiteral("insert into t values (1, 'a')"));
    conn->execute(QStringLiteral("insert into t values (2, 'b')"));
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from t")).toInt(), 2);
    EXPECT_EQ(countFromOther(), 0);
    conn->commit();
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(countFromOther(), 2);

    conn->startTransaction();
    conn->execute(QStringLiteral("delete from t"));
    conn->rollback();
    EXPECT_EQ(countFromOther(), 2);
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from t")).toInt(), 2);
}

TEST_F(Transactions, ReadCommittedSeesOtherCommitsInsideATransaction)
{
    conn->startTransaction();
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from t")).toInt(), 0);
    other->execute(QStringLiteral("insert into t values (7, 'x')"));
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from t")).toInt(), 1);
    conn->commit();
}

TEST_F(Transactions, CommitClosesCursorsOfTheTransaction)
{
    conn->execute(QStringLiteral("insert into t values (1, 'a')"));
    conn->execute(QStringLiteral("insert into t values (2, 'b')"));
    conn->startTransaction();
    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select id from t"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    conn->commit();
    EXPECT_FALSE(sel.fetch());
    sel.execute(); // auto-commit again
    EXPECT_TRUE(sel.fetch());
}

// A statement marked read-only runs its own transactions read-only: it reads
// and refuses to write; inside an explicit transaction it simply takes part.
TEST_F(Transactions, ReadOnlyStatementsReadAndRefuseWritesOnTheirOwn)
{
    conn->execute(QStringLiteral("insert into t values (1, 'a')"));
    const struct {
        const char* sql;
        bool explicitTx;
        bool fails;
        int rowsAfter;
    } cases[] = {
        {"select count(*) from t", false, false, 1},
        {"insert into t values (2, 'b')", false, true, 1},
        {"update t set v = 'z'", false, true, 1},
        {"insert into t values (3, 'c')", true, false, 2},
    };
    for (const auto& c : cases) {
        Statement st(conn.get());
        st.setReadOnlyTransaction(true);
        st.setSql(QString::fromLatin1(c.sql));
        if (c.explicitTx)
            conn->startTransaction();
        const QString err = rvtest::errorOf([&] {
            st.execute();
            while (st.fetch()) {
            }
        });
        if (c.explicitTx)
            conn->commit();
        EXPECT_EQ(!err.isEmpty(), c.fails) << c.sql << " " << err.toStdString();
        if (c.fails) {
            EXPECT_TRUE(err.contains(QStringLiteral("read-only"))) << err.toStdString();
        }
        EXPECT_EQ(countFromOther(), c.rowsAfter) << c.sql;
    }

    // reads again and again through one prepared statement
    Statement read(conn.get());
    read.setReadOnlyTransaction(true);
    read.setSql(QStringLiteral("select v from t where id = :id"));
    for (int i = 0; i < 3; ++i) {
        read.params().setValue(QStringLiteral("id"), 3);
        read.execute();
        ASSERT_TRUE(read.fetch());
        EXPECT_EQ(read.value(0).toString(), QStringLiteral("c"));
        read.close();
    }

    // unmarked again, the statement writes
    Statement w(conn.get());
    w.setReadOnlyTransaction(true);
    w.setReadOnlyTransaction(false);
    w.setSql(QStringLiteral("delete from t"));
    w.execute();
    EXPECT_EQ(countFromOther(), 0);
}

// --- distributed transactions ---------------------------------------------------

class Distributed : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        paths = {dir.filePath(QStringLiteral("main.fdb")), newDatabase(QStringLiteral("two.fdb")),
                 newDatabase(QStringLiteral("three.fdb"))};
        conns.push_back(std::move(conn));
        conns.push_back(open(paths[1]));
        conns.push_back(open(paths[2]));
        for (auto& c : conns)
            c->execute(QStringLiteral("create table t (id integer not null primary key)"));
        // The third database refuses to commit while a row of "veto" exists:
        // the refusal comes only when the transaction commits.
        Connection* third = conns[2].get();
        third->execute(QStringLiteral("create table veto (id integer)"));
        third->execute(QStringLiteral("create exception no_commit 'commit refused'"));
        third->execute(QStringLiteral(
            "create trigger veto_commit on transaction commit as begin "
            "if (exists(select 1 from veto)) then exception no_commit; end"));
    }

    QList<Connection*> all() const { return {conns[0].get(), conns[1].get(), conns[2].get()}; }

    // What a fresh attachment sees after everything has ended.
    QList<int> counts()
    {
        QList<int> out;
        for (int i = 0; i < 3; ++i) {
            conns[std::size_t(i)]->close();
            conns[std::size_t(i)]->open();
            out << conns[std::size_t(i)]->scalar(QStringLiteral("select count(*) from t")).toInt();
        }
        return out;
    }

    QStringList paths;
    std::vector<std::unique_ptr<Connection>> conns;
};

TEST_F(Distributed, CommitsAllDatabasesTogether)
{
    Connection::startDistributed(all());
    for (Connection* c : all()) {
        EXPECT_TRUE(c->inTransaction());
        c->execute(QStringLiteral("insert into t values (1)"));
    }
    Connection::commitDistributed(all());
    for (Connection* c : all())
        EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1}));
}

TEST_F(Distributed, FailureOnTheThirdDatabaseLeavesNothing)
{
    Connection::startDistributed(all());
    for (Connection* c : all())
        c->execute(QStringLiteral("insert into t values (1)"));
    conns[2]->execute(QStringLiteral("insert into veto values (1)"));
    const QString err = rvtest::errorOf([&] { Connection::commitDistributed(all()); });
    EXPECT_TRUE(err.contains(QStringLiteral("commit refused"))) << err.toStdString();
    for (Connection* c : all())
        EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0}));
    EXPECT_EQ(conns[2]->scalar(QStringLiteral("select count(*) from veto")).toInt(), 0);
}

// The number a connection tells of its transaction is the one its database
// gives the transaction's statements, for each part of a distributed one
// and for a transaction of its own; none outside one.
TEST_F(Distributed, EachConnectionTellsTheNumberItsDatabaseGivesItsTransaction)
{
    const QString sql = QStringLiteral("select current_transaction from rdb$database");
    for (Connection* c : all())
        EXPECT_EQ(c->transactionId(), 0);
    Connection::startDistributed(all());
    std::vector<qint64> first;
    for (Connection* c : all()) {
        const qint64 id = c->transactionId();
        EXPECT_GT(id, 0);
        EXPECT_EQ(id, c->scalar(sql).toLongLong());
        EXPECT_EQ(c->transactionId(), id);
        first.push_back(id);
    }
    Connection::commitDistributed(all());
    for (Connection* c : all())
        EXPECT_EQ(c->transactionId(), 0);

    Connection* own = conns[1].get();
    own->startTransaction();
    const qint64 id = own->transactionId();
    EXPECT_EQ(id, own->scalar(sql).toLongLong());
    EXPECT_GT(id, first[1]);
    own->rollback();
}

TEST_F(Distributed, SeparateTransactionsCommitAsOne)
{
    for (Connection* c : all()) {
        c->startTransaction();
        c->execute(QStringLiteral("insert into t values (5)"));
    }
    conns[2]->execute(QStringLiteral("insert into veto values (1)"));
    EXPECT_THROW(Connection::commitDistributed(all()), DbError);
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0}));

    for (Connection* c : all()) {
        c->startTransaction();
        c->execute(QStringLiteral("insert into t values (6)"));
    }
    // a connection without a transaction is skipped
    conns[1]->rollback();
    Connection::commitDistributed(all());
    EXPECT_EQ(counts(), (QList<int>{1, 0, 1}));
}

// The note of the parts is on disk before the first part commits: the
// databases write through at their commits, and a note the machine's crash
// lost would leave a committed part that nothing ties to the others. Its
// file is flushed, then the folder that names it; once all parts committed
// it is gone.
TEST_F(Distributed, TheNoteOfThePartsIsFlushedFileAndFolderBeforeTheCommit)
{
    const QString folder = QDir(dir.path()).canonicalPath() + QStringLiteral("/temp");
    rv::db::set_parts_note_folder(folder);
    const QString note = QDir(folder).filePath(rv::db::parts_note_name());
    Connection::startDistributed(all());
    for (Connection* c : all())
        c->execute(QStringLiteral("insert into t values (7)"));
    {
        std::lock_guard<std::mutex> guard(flushwatch::lock);
        flushwatch::flushed.clear();
        // How many parts have committed (their connection's transaction
        // ended), and how many the note names.
        flushwatch::state = [&] {
            int committed = 0;
            for (Connection* c : all())
                committed += c->inTransaction() ? 0 : 1;
            QFile f(note);
            const int named = f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\t') + 1) / 2 : 0;
            return QStringLiteral("committed %1 named %2").arg(committed).arg(named);
        };
    }
    flushwatch::watching = true;
    Connection::commitDistributed(all());
    flushwatch::watching = false;
    rv::db::set_parts_note_folder(QString());
    QStringList flushed;
    {
        std::lock_guard<std::mutex> guard(flushwatch::lock);
        flushed = flushwatch::flushed;
        flushwatch::state = nullptr;
    }
    const qsizetype file_at = flushed.indexOf(note + QStringLiteral(" committed 0 named 3"));
    const qsizetype folder_at = flushed.indexOf(folder + QStringLiteral(" committed 0 named 3"));
    EXPECT_GE(file_at, 0) << flushed.join(u'\n').toStdString();
    EXPECT_GT(folder_at, file_at) << flushed.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(note));
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1}));
}

TEST_F(Distributed, StartRefusesAConnectionAlreadyInATransaction)
{
    conns[1]->startTransaction();
    EXPECT_THROW(Connection::startDistributed(all()), DbError);
    EXPECT_FALSE(conns[0]->inTransaction());
    conns[1]->rollback();
}

TEST_F(Distributed, RollbackOfOneMemberEndsTheWhole)
{
    Connection::startDistributed(all());
    for (Connection* c : all())
        c->execute(QStringLiteral("insert into t values (3)"));
    conns[0]->rollback();
    for (Connection* c : all())
        EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0}));
}

// --- stored procedures --------------------------------------------------------------

class Procedures : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        conn->execute(QStringLiteral(
            "create procedure calc (qty integer, price numeric(15,4), note varchar(10)) "
            "returns (total numeric(18,4), msg varchar(40), note_len integer) as "
            "begin total = :qty * :price; msg = '合计:' || coalesce(:note, '无'); "
            "note_len = char_length(:note); end"));
        conn->execute(QStringLiteral(
            "create procedure seq_rows (n integer) returns (i integer) as "
            "begin i = 1; while (i <= n) do begin suspend; i = i + 1; end end"));
    }
};

TEST_F(Procedures, ParamsComeFromTheDatabaseInputsFirst)
{
    const rv::db::Params p = conn->procedureParams(QStringLiteral("calc"));
    ASSERT_EQ(p.count(), 6);
    const char* names[] = {"QTY", "PRICE", "NOTE", "TOTAL", "MSG", "NOTE_LEN"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i].name, QString::fromLatin1(names[i]));
        EXPECT_EQ(p[i].direction, i < 3 ? rv::db::ParamDirection::Input : rv::db::ParamDirection::Output);
    }
    EXPECT_EQ(p[0].type, rv::FieldType::Integer);
    EXPECT_EQ(p[1].type, rv::FieldType::Decimal);
    EXPECT_EQ(p[1].scale, 4);
    EXPECT_EQ(p[2].type, rv::FieldType::String);
    EXPECT_EQ(p[2].size, 10);
    EXPECT_EQ(conn->procedureParams(QStringLiteral("SEQ_ROWS")).count(), 2);
    const QString err = rvtest::errorOf([&] { conn->procedureParams(QStringLiteral("nope")); });
    EXPECT_TRUE(err.contains(QStringLiteral("nope"))) << err.toStdString();
}

TEST_F(Procedures, ExecuteProcedureGivesOutputs)
{
    rv::db::Params p;
    p.add(QStringLiteral("Qty")).setValue(3);
    p.add(QStringLiteral("price")).setValue(QStringLiteral("1.2345"));
    p.add(QStringLiteral("NOTE")).setValue(QStringLiteral("备注"));
    p.add(QStringLiteral("msg"), rv::FieldType::String, rv::db::ParamDirection::Output);
    conn->executeProcedure(QStringLiteral("calc"), p);
    ASSERT_NE(p.find(QStringLiteral("total")), nullptr);
    EXPECT_EQ(p.find(QStringLiteral("total"))->value.value<rv::Decimal>(), rv::Decimal(37035, 4));
    EXPECT_EQ(p.find(QStringLiteral("MSG"))->value.toString(), QStringLiteral("合计:备注"));
    EXPECT_EQ(p.count(), 6);

    // an input that is not given is NULL
    rv::db::Params q;
    q.add(QStringLiteral("qty")).setValue(1);
    q.add(QStringLiteral("price")).setValue(2);
    conn->executeProcedure(QStringLiteral("CALC"), q);
    EXPECT_EQ(q.find(QStringLiteral("msg"))->value.toString(), QStringLiteral("合计:无"));
    EXPECT_TRUE(q.find(QStringLiteral("note_len"))->isNull());

    // the same through a statement with named markers
    Statement s(conn.get());
    s.setSql(QStringLiteral("execute procedure calc(:q, :p, :n)"));
    s.params().setValue(QStringLiteral("q"), 2);
    s.params().setValue(QStringLiteral("p"), QVariant::fromValue(rv::Decimal(-5, 1)));
    s.params().setValue(QStringLiteral("n"), QStringLiteral("x"));
    s.execute();
    EXPECT_FALSE(s.isSelect());
    ASSERT_TRUE(s.hasRow());
    EXPECT_EQ(s.columns().at(0).name, QStringLiteral("TOTAL"));
    EXPECT_EQ(s.value(0).value<rv::Decimal>().toString(), QStringLiteral("-1.0000"));
    EXPECT_EQ(s.value(2).toInt(), 1);
}

TEST_F(Procedures, SelectableProcedureFetchesRows)
{
    Statement s(conn.get());
    s.setSql(QStringLiteral("select i from seq_rows(:n)"));
    s.params().setValue(QStringLiteral("n"), 4);
    s.execute();
    EXPECT_TRUE(s.isSelect());
    int sum = 0;
    while (s.fetch())
        sum += s.value(0).toInt();
    EXPECT_EQ(sum, 10);
}


// A transaction of a connection with a lock timeout waits that long for a
// row another transaction holds, then fails as a conflict with it (which the
// commands a user starts take as a reason to try again), however it was
// started; without it the wait lasts as long as the other holds the
// row. A watchdog ends a wait that does not end, so that the fault fails the
// test instead of hanging it.
TEST_F(Distributed, AWaitForAnotherTransactionsRowEndsAtTheLockTimeout)
{
    conns[0]->execute(QStringLiteral("insert into t values (1)"));
    conns[1]->execute(QStringLiteral("insert into t values (1)"));
    auto holder = open(paths[0]);
    holder->startTransaction();
    holder->execute(QStringLiteral("update t set id = 1 where id = 1"));
    Connection* waiter = conns[0].get();
    waiter->setLockTimeout(1);

    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"own transaction of the statement", [] {}},
        {"explicit transaction", [&] { waiter->startTransaction(); }},
        {"distributed transaction", [&] { Connection::startDistributed({waiter, conns[1].get()}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex m;
        std::condition_variable cv;
        bool done = false, cancelled = false;
        // Should the lock timeout not end the wait, a generous bound does.
        std::thread watchdog([&] {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; })) {
                cancelled = true;
                waiter->cancelRunning();
            }
        });
        int code = 0;
        QString text;
        try {
            c.start();
            waiter->execute(QStringLiteral("update t set id = 1 where id = 1"));
        } catch (const DbError& e) {
            code = e.gdsCode();
            text = e.message();
        }
        {
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        waiter->rollback();
        EXPECT_FALSE(cancelled) << "timed out after 120 s waiting for the lock timeout of 1 s to end the wait";
        EXPECT_TRUE(rv::db::is_concurrent_conflict(code)) << code << " " << text.toStdString();
    }
    // Once the other lets go, the same change goes through.
    holder->rollback();
    EXPECT_EQ(waiter->execute(QStringLiteral("update t set id = 1 where id = 1")), 1);
}

} // namespace

// A duplicate met while another transaction's insert of the same key is
// unfinished: the engine waits for the other up to the lock timeout, then
// refuses the insert as a duplicate, as it refuses a committed one. The key
// it names is looked for with a fresh look that waits for no one: a
// committed row is there, the unfinished insert is not; a key the look
// cannot find a table for tells nothing.
TEST_F(Distributed, ADuplicateKeyIsLookedForAmongCommittedRows)
{
    Connection* c = conns[0].get();
    c->execute(QStringLiteral("create table pair (a varchar(10) not null, b integer, d date, "
                              "constraint pk_pair primary key (a))"));
    c->execute(QStringLiteral("create unique index ux_pair on pair (b, d)"));
    c->execute(QStringLiteral("insert into pair values ('O''Neil', 1, '2026-12-01')"));
    auto holder = open(paths[0]);
    holder->startTransaction();
    holder->execute(QStringLiteral("insert into pair values ('held', 2, '2026-12-02')"));
    c->setLockTimeout(1);

    struct Case {
        const char* name;
        const char* insert;
        const char* table; // the table the text names (empty: an index)
        std::optional<bool> committed;
    };
    const Case cases[] = {
        {"committed primary key", "insert into pair values ('O''Neil', 9, null)", "PAIR", true},
        {"unfinished primary key", "insert into pair values ('held', 9, null)", "PAIR", false},
        {"committed unique index", "insert into pair values ('x', 1, '2026-12-01')", "", true},
        {"unfinished unique index", "insert into pair values ('x', 2, '2026-12-02')", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QString text;
        int code = 0;
        try {
            c->execute(QString::fromLatin1(k.insert));
        } catch (const DbError& e) {
            text = e.message();
            code = e.gdsCode();
        }
        EXPECT_TRUE(rv::db::is_duplicate_key(code)) << code << " " << text.toStdString();
        const std::optional<DuplicateKey> key = rv::db::duplicate_key_of(text);
        ASSERT_TRUE(key.has_value()) << text.toStdString();
        EXPECT_EQ(key->table, QString::fromLatin1(k.table));
        EXPECT_EQ(rv::db::key_row_committed(*c, *key), k.committed) << text.toStdString();
    }

    // Nothing to look in: no such table on the connection, a value the
    // engine cut short, a text that is no duplicate's.
    DuplicateKey elsewhere{QStringLiteral("NO_SUCH_TABLE"), QString(), {{QStringLiteral("A"), QStringLiteral("x")}}};
    EXPECT_EQ(rv::db::key_row_committed(*c, elsewhere), std::nullopt);
    const std::optional<DuplicateKey> cut = rv::db::duplicate_key_of(
        QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint \"PK_PAIR\" on table \"PAIR\"\n"
                       "-Problematic key value is (\"A\" = 'O'Neil, a', \"B\" = 1, \"D\" = 'aaaaaaaaaa...)"));
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->cut);
    QStringList values;
    for (const auto& [name, value] : cut->values)
        values << name + u'=' + value.toString();
    EXPECT_EQ(values.join(u'|'), QStringLiteral("A=O'Neil, a|B=1|D='aaaaaaaaaa..."));
    EXPECT_EQ(rv::db::key_row_committed(*c, *cut), std::nullopt);
    EXPECT_FALSE(rv::db::duplicate_key_of(QStringLiteral("lock time-out on wait transaction")));
    holder->rollback();
}
