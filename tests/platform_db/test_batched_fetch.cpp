/*
 * Checks that a select read in batches gives what reading it row by row gives: the same rows,
 * value types, null cells and error texts. Each comparison runs one SQL text through a new
 * Statement per read, with setBatchedFetch() called before execute() and readsInBatches() asked
 * after it, since a select may be read row by row although batches were requested. readAll()
 * compares decoded values taken by fetch(), while readWhole() compares the raw bytes handed over
 * by fetchRows(). The fixture's table t supplies most of the rows, and recursive selects supply
 * longer runs.
 */
#include "fixture.h"

#include <QVariant>
#include <cstring>
#include <ibase.h>

using rv::db::Statement;

namespace {

// Rows of a select read to the end, each value with its type, and the error
// that stopped the reading if any.
struct Read {
    // One text per row: the cells as show() writes them, joined by "|".
    QStringList rows;
    // Empty when the select was read to its end. After a failure, rows still holds what was read
    // before it.
    QString error;
    // What the statement reported after execute(), not what was requested; it stays false when
    // execute() throws.
    bool batched = false;
};

// Puts the type name before the value, so that equal texts of different types still differ: an int
// 1 gives "int:1", a string "1" gives "QString:1".
QString show(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("<null>");
    QString t = QString::fromLatin1(v.metaType().name()) + QLatin1Char(':');
    if (v.metaType() == QMetaType::fromType<rv::Decimal>())
        return t + v.value<rv::Decimal>().toString();
    // Milliseconds are written out, so a read that dropped the .125 of a timestamp would show up
    // as a difference.
    if (v.typeId() == QMetaType::QDateTime)
        return t + v.toDateTime().toString(Qt::ISODateWithMs);
    if (v.typeId() == QMetaType::QTime)
        return t + v.toTime().toString(Qt::ISODateWithMs);
    // Hex keeps zero and non-text bytes visible: x'0102FF00' ends as "0102ff00".
    if (v.typeId() == QMetaType::QByteArray)
        return t + QString::fromLatin1(v.toByteArray().toHex());
    return t + v.toString();
}

// Reads one select from start to end with a statement of its own, so two calls share no cursor or
// parameters. A DbError becomes part of the result instead of leaving the function, which lets
// callers compare failures as they compare rows.
Read readAll(rv::db::Connection* conn, const QString& sql, const rv::db::Params& params, bool batched)
{
    Read r;
    Statement st(conn);
    st.setSql(sql);
    for (const rv::db::Param& p : params)
        st.params().setValue(p.name, p.value);
    st.setBatchedFetch(batched);
    // execute() is inside the block too, because a bad parameter can fail there before any row is
    // fetched.
    try {
        st.execute();
        r.batched = st.readsInBatches();
        while (st.fetch()) {
            QStringList row;
            for (int c = 0; c < st.columnCount(); ++c)
                row << show(st.value(c));
            r.rows << row.join(u'|');
        }
    } catch (const rv::db::DbError& e) {
        r.error = e.message();
    }
    return r;
}

// Gives each test a table t of 40 rows with ids 0 to 39 and no gaps, so "id < n" selects exactly n
// rows for n up to 40.
class BatchedFetch : public rvtest::DbTest {
protected:
    void SetUp() override
    {
        rvtest::DbTest::SetUp();
        // Only id is declared not null, because rows 3, 7, 11 and so on up to 39 are inserted with
        // nothing else. The values below cross awkward points: b passes 32 bits from k = 1, dt
        // reaches 2024-02-29 at k = 2, and ts passes into 2025 at k = 1, as 2025-01-01
        // 00:00:01.125.
        conn->execute(QStringLiteral(
            "create table t (id integer not null primary key, c char(5), v varchar(20), s smallint, "
            "i integer, b bigint, n1 numeric(4,2), n2 numeric(9,3), n3 numeric(18,4), f float, "
            "d double precision, dt date, tm time, ts timestamp, bo boolean, oc char(4) character set octets, "
            "m blob sub_type text)"));
        // every fourth row has nulls; texts run from ASCII to Chinese and a
        // character outside the basic plane
        conn->execute(QStringLiteral(
            "execute block as declare k integer = 0; begin while (k < 40) do begin "
            "if (mod(k, 4) = 3) then insert into t (id) values (:k); else "
            "insert into t values (:k, substring('ab中文x' from 1 for mod(:k, 5) + 1), "
            "'值' || :k || '𠀀', -:k, :k * 1000, :k * 10000000000, :k * 0.25 - 3, :k * 1.125, :k * 12345.6789, "
            ":k / 3.0e0, :k / 7.0e0, dateadd(:k day to date '2024-02-27'), "
            "dateadd(:k * 997 millisecond to time '12:00:00'), "
            "dateadd(:k * 3601 second to timestamp '2024-12-31 23:00:00.125'), mod(:k, 2) = 0, "
            "x'0102FF00', 'memo ' || :k); k = k + 1; end end"));
    }
};

// The same rows, values and types as read row by row, across the boundaries
// of a batch; parameters also where a text or comment holds a "?".
TEST_F(BatchedFetch, GivesTheRowsOfTheRowByRowRead)
{
    // Leaves out the blob column m, which would make the select read row by row. The computed
    // columns all carry a name; BlobsAndOtherStatementsAreReadRowByRow expects a select with an
    // unnamed one not to be batched.
    const QString all = QStringLiteral("select id, c, v, s, i, b, n1, n2, n3, f, d, dt, tm, ts, bo, oc, "
                                       "n1 + n2 as sum_n, upper(v) as uv, cast(null as integer) as nothing from t ");
    // The limits give no row, one row, and counts at and just past 16 and 32. In the select with
    // "?" in its texts, :low equals n3 of row 1, which must stay, and :v equals v of row 2, which
    // must go; a parameter bound to the wrong place would change that result.
    struct Case {
        QString sql;
        rv::db::Params params;
    } cases[] = {
        {all + QStringLiteral("order by id"), {}},
        {all + QStringLiteral("where id < :n order by id desc"), testsupport::params({{QStringLiteral("n"), 0}})},
        {all + QStringLiteral("where id < :n order by id desc"), testsupport::params({{QStringLiteral("n"), 1}})},
        {all + QStringLiteral("where id < :n order by id desc"), testsupport::params({{QStringLiteral("n"), 16}})},
        {all + QStringLiteral("where id < :n order by id desc"), testsupport::params({{QStringLiteral("n"), 17}})},
        {all + QStringLiteral("where id < :n order by id desc"), testsupport::params({{QStringLiteral("n"), 32}})},
        {all + QStringLiteral("where id < :n order by id desc"), testsupport::params({{QStringLiteral("n"), 33}})},
        {QStringLiteral("select v, '?' as q, n3 from t /* ? */ where v <> :v and n3 >= :low -- ?\n"
                        "order by id"),
         testsupport::params({{QStringLiteral("v"), QStringLiteral("值2𠀀")}, {QStringLiteral("low"), QStringLiteral("12345.6789")}})},
        {QStringLiteral("with r as (select id, c from t where c is not null) "
                        "select r.c, count(*) as n from r group by r.c"), {}},
        {QStringLiteral("select id from t order by id with lock"), {}},
        // one narrow column: the most rows a batch takes, and across it
        {QStringLiteral("with recursive r (k) as (select 0 from rdb$database union all select k + 1 from r where k < 199) "
                        "select k from r where k < :n"),
         testsupport::params({{QStringLiteral("n"), 64}})},
        {QStringLiteral("with recursive r (k) as (select 0 from rdb$database union all select k + 1 from r where k < 199) "
                        "select k from r where k < :n"),
         testsupport::params({{QStringLiteral("n"), 65}})},
        {QStringLiteral("with recursive r (k) as (select 0 from rdb$database union all select k + 1 from r where k < 199) "
                        "select k from r where k < :n"),
         testsupport::params({{QStringLiteral("n"), 200}})},
    };
    for (const Case& c : cases) {
        const Read plain = readAll(conn.get(), c.sql, c.params, false);
        const Read batched = readAll(conn.get(), c.sql, c.params, true);
        // Stops here if the row-by-row read failed, as there would be nothing sound to compare
        // with.
        ASSERT_TRUE(plain.error.isEmpty()) << plain.error.toStdString();
        EXPECT_TRUE(batched.error.isEmpty()) << batched.error.toStdString();
        EXPECT_FALSE(plain.batched);
        // Without this check, a select quietly read row by row would pass the comparison below and
        // prove nothing about batches.
        EXPECT_TRUE(batched.batched) << c.sql.toStdString();
        // The lists are compared in order, so rows that arrive rearranged fail as well.
        EXPECT_EQ(batched.rows, plain.rows) << c.sql.toStdString();
    }
    // A fixed count, ids 0 to 32, catches rows lost by both ways of reading, which comparing them
    // with each other cannot.
    EXPECT_EQ(readAll(conn.get(), all + QStringLiteral("where id < :n"), testsupport::params({{QStringLiteral("n"), 33}}), true).rows.size(), 33);
}

// The cells of one row as their bytes, null as null: what a reader that
// takes them from the message sees.
QString cellBytes(const Statement& st, const unsigned char* buf, const Statement::CellPlace* at)
{
    QStringList cells;
    for (int c = 0; c < st.columnCount(); ++c) {
        const Statement::ColumnLayout& l = st.layout(c);
        qint16 null = 0;
        std::memcpy(&null, buf + at[c].nullOffset, sizeof null);
        // The data bytes of a null cell are not compared. The marker is not hex, so it cannot be
        // mistaken for a value.
        if (null) {
            cells << QStringLiteral("<null>");
            continue;
        }
        quint16 varying = 0;
        std::memcpy(&varying, buf + at[c].offset, sizeof varying);
        // A varying text starts with a two-byte length, and only that many bytes after it belong
        // to the value. '值0𠀀' takes 3 + 1 + 4 = 8 bytes in UTF-8, so 10 are compared; the rest of
        // the field may hold anything. The mask drops the lowest bit of the type, which marks a
        // nullable column. Other types use their full declared length.
        const unsigned n = (l.sqlType & ~1u) == SQL_VARYING ? 2u + varying : l.length;
        cells << QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(buf + at[c].offset), int(n)).toHex());
    }
    return cells.join(u'|');
}

// Rows read by fetchRows(), after firstByFetch rows read by fetch().
QStringList readWhole(rv::db::Connection* conn, const QString& sql, bool batched, int firstByFetch, bool* inBatches)
{
    Statement st(conn);
    st.setSql(sql);
    st.setBatchedFetch(batched);
    st.execute();
    *inBatches = st.readsInBatches();
    QStringList rows;
    // fetch() leaves its row in the statement's own buffer at the places layout() tells, so they
    // are put in the form cellBytes() takes from fetchRows().
    std::vector<Statement::CellPlace> own;
    // The count is tested before fetch() is called. The other way round, one row more would be
    // taken and lost before fetchRows() goes on.
    for (int k = 0; k < firstByFetch && st.fetch(); ++k) {
        own.clear();
        for (int c = 0; c < st.columnCount(); ++c)
            own.push_back({st.layout(c).offset, st.layout(c).nullOffset});
        rows << cellBytes(st, st.rowBuffer(), own.data());
    }
    const unsigned char* buf = nullptr;
    const Statement::CellPlace* at = nullptr;
    // Each call hands over n rows in one buffer, with columnCount() places per row, one row after
    // another: with 10 columns the third row's places start at at + 20. The cells are turned into
    // text before the next call replaces buf and at. A count of 0 ends the reading, and a DbError
    // goes to the caller.
    for (int n = st.fetchRows(&buf, &at); n > 0; n = st.fetchRows(&buf, &at))
        for (; n > 0; --n, at += st.columnCount())
            rows << cellBytes(st, buf, at);
    return rows;
}

// Rows handed over as the engine gives them are those read one by one: with
// batches and without, whole and after rows taken by fetch() from a batch.
TEST_F(BatchedFetch, RowsHandedOverWholeAreThoseReadOneByOne)
{
    const QString cases[] = {
        QStringLiteral("select id, c, v, s, i, b, n1, n2, n3, bo from t order by id"),
        QStringLiteral("with recursive r (k) as (select 0 from rdb$database union all select k + 1 from r where k < 199) "
                       "select k from r"),
        QStringLiteral("select id, m from t order by id"),
    };
    for (const QString& sql : cases) {
        SCOPED_TRACE(sql.toStdString());
        bool inBatches = false;
        // 1000 is more than any of these selects returns, so fetch() reads every row and this
        // becomes the reference for the reads below.
        const QStringList plain = readWhole(conn.get(), sql, false, 1000, &inBatches);
        ASSERT_FALSE(inBatches);
        ASSERT_GE(plain.size(), 40);
        EXPECT_EQ(readWhole(conn.get(), sql, false, 0, &inBatches), plain);
        // Only the last select names the blob column m, and it is expected to be read row by row
        // even when batches are requested.
        const bool batchable = !sql.contains(QStringLiteral(" m "));
        // After 1 or 3 rows by fetch(), fetchRows() has to start inside a batch already begun,
        // neither repeating nor skipping a row.
        for (const int first : {0, 1, 3}) {
            EXPECT_EQ(readWhole(conn.get(), sql, true, first, &inBatches), plain) << first;
            EXPECT_EQ(inBatches, batchable);
        }
    }
    // an error met past the first batch is the select's own, as fetch() gives it
    const QString failing = QStringLiteral(
        "with recursive r (k) as (select 0 from rdb$database union all select k + 1 from r where k < 199) "
        "select k, 100 / (k - 150) as q from r");
    // The division fails at k = 150, after 150 good rows.
    const Read plain = readAll(conn.get(), failing, {}, false);
    ASSERT_FALSE(plain.error.isEmpty());
    EXPECT_EQ(readAll(conn.get(), failing, {}, true).error.toStdString(), plain.error.toStdString()) << "by fetch()";
    bool inBatches = false;
    // Stays empty if nothing is thrown, and the comparison with the non-empty reference then
    // fails.
    QString whole;
    try {
        readWhole(conn.get(), failing, true, 0, &inBatches);
    } catch (const rv::db::DbError& e) {
        whole = e.message();
    }
    // readWhole() sets the flag right after execute(), so it is known here although the reading
    // ended in an exception.
    EXPECT_TRUE(inBatches);
    EXPECT_EQ(whole.toStdString(), plain.error.toStdString()) << "by fetchRows()";
}

// Selects the batch does not take are read row by row as they were.
TEST_F(BatchedFetch, BlobsAndOtherStatementsAreReadRowByRow)
{
    // In turn: a blob column, a computed column without a name, a parameter outside the where
    // clause, and a statement that is not a select.
    const QString cases[] = {
        QStringLiteral("select id, m from t order by id"),
        QStringLiteral("select id, id * 2 from t order by id"),
        QStringLiteral("select first :k id from t order by id"),
        QStringLiteral("execute block returns (x integer) as begin x = 1; suspend; x = 2; suspend; end"),
    };
    const auto k = testsupport::params({{QStringLiteral("k"), 5}});
    for (const QString& sql : cases) {
        const auto params = sql.contains(QStringLiteral(":k")) ? k : rv::db::Params();
        const Read plain = readAll(conn.get(), sql, params, false);
        const Read batched = readAll(conn.get(), sql, params, true);
        EXPECT_FALSE(batched.batched) << sql.toStdString();
        EXPECT_EQ(batched.rows, plain.rows) << sql.toStdString();
        EXPECT_EQ(batched.error, plain.error) << sql.toStdString();
        // Two reads that both gave nothing would be equal too, so rows are required.
        EXPECT_FALSE(batched.rows.isEmpty()) << sql.toStdString();
    }
}

// An error met while reading is the select's own, without the block around it.
TEST_F(BatchedFetch, ErrorsReadAsTheSelectsOwn)
{
    // Row 20 divides by zero. With id 3 left out, 19 rows come before it, so the error arises
    // during the reading.
    const QString sql = QStringLiteral("select id, 100 / (id - 20) from t where id <> 3 order by id");
    const Read plain = readAll(conn.get(), sql, {}, false);
    const Read batched = readAll(conn.get(), sql, {}, true);
    ASSERT_FALSE(plain.error.isEmpty());
    EXPECT_EQ(batched.error, plain.error);
    EXPECT_FALSE(batched.error.contains(QStringLiteral("block"))) << batched.error.toStdString();

    // a parameter the column cannot take
    const QString narrow = QStringLiteral("select id from t where v = :v");
    // 30 characters for a column of 20. The test asks only that both ways of reading report the
    // same.
    const auto tooLong = testsupport::params({{QStringLiteral("v"), QString(30, u'x')}});
    EXPECT_EQ(readAll(conn.get(), narrow, tooLong, true).error, readAll(conn.get(), narrow, tooLong, false).error);

    // a selectable procedure that writes is still refused as a write in a
    // read-only transaction (a query reads it again read-write on that)
    conn->execute(QStringLiteral("create table log_rows (id integer)"));
    conn->execute(QStringLiteral("create procedure writes returns (id integer) as begin "
                                 "insert into log_rows values (1); id = 1; suspend; end"));
    Statement st(conn.get());
    st.setSql(QStringLiteral("select id from writes"));
    st.setReadOnlyTransaction(true);
    st.setBatchedFetch(true);
    // The refusal may come from execute() or from a later fetch(), so both are inside the block
    // and the rows are read to the end.
    try {
        st.execute();
        while (st.fetch()) {
        }
        ADD_FAILURE() << "the write was not refused";
    } catch (const rv::db::DbError& e) {
        // Checks the kind of error and not just that one came, since a caller decides by it
        // whether to read again read-write.
        EXPECT_TRUE(e.readOnlyRefusal()) << e.message().toStdString();
    }
}

} // namespace
