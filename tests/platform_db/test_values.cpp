/*
 * Writes values of every tested column type into a real database through the statement layer and
 * reads them back, checking that nothing is rounded, trimmed or mistaken for null along the way. A
 * test creates its table on the fixture's conn, fills it through named parameters of a Statement
 * that is executed again with new values, then fetches the rows in a known order. What comes back
 * is compared through the generic value() and, in many places, through the typed readers and the
 * engine's own functions and counts too. Tables such as n are created under the same name by
 * several tests, so each test must begin with a database that lacks them.
 */
#include "fixture.h"

#include <QRandomGenerator>

using rv::Decimal;
using rv::FieldType;
using rv::db::Statement;

namespace {

// Adds nothing to the fixture but a suite name. The name hides the gtest generator of the same
// name, which is why the suite instantiation below spells out ::testing::Values.
class Values : public rvtest::DbTest {};

struct DecimalCase {
    const char* column;
    // Must carry exactly as many decimals as the column's scale. A text such as 12.34567 for n18_4
    // would be rounded on the way in and no longer equal the expected value.
    const char* text;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecimalCase. Without it a failing case would be shown as raw bytes, not as column and text.
void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << c.column << ' ' << c.text;
}

class DecimalRoundTrip : public rvtest::DbTest, public ::testing::WithParamInterface<DecimalCase> {};

TEST_P(DecimalRoundTrip, IsExactBothWays)
{
    const DecimalCase& c = GetParam();
    // One table serves all the cases: the columns differ in precision and scale, and a case fills
    // just one of them, leaving the others null.
    conn->execute(QStringLiteral("create table n (n18_0 numeric(18,0), n18_4 numeric(18,4), "
                                 "d15_2 decimal(15,2), n9_4 numeric(9,4), n4_2 numeric(4,2))"));
    const QString col = QString::fromLatin1(c.column);
    bool ok = false;
    const Decimal expected = Decimal::fromString(QString::fromLatin1(c.text), -1, &ok);
    // A mistyped case stops here, before a failed parse could be taken for the expected value.
    ASSERT_TRUE(ok);

    // once as a Decimal, once as text
    Statement ins(conn.get());
    // A column name cannot be a parameter, so it is put into the SQL text; the value still goes
    // through :v. The statement then runs twice, its parameter changing from a Decimal to a string
    // between the runs.
    ins.setSql(QStringLiteral("insert into n (%1) values (:v)").arg(col));
    ins.params().setValue(QStringLiteral("v"), QVariant::fromValue(expected));
    ins.execute();
    ins.params().setValue(QStringLiteral("v"), QString::fromLatin1(c.text));
    ins.execute();

    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select %1 from n").arg(col));
    sel.execute();
    ASSERT_EQ(sel.columns().at(0).type, FieldType::Decimal);
    int rows = 0;
    while (sel.fetch()) {
        ++rows;
        const QVariant v = sel.value(0);
        // Checked first because QVariant::value() would convert, or give a default Decimal, if the
        // variant held another type, and the comparisons below would then mislead.
        ASSERT_EQ(v.metaType(), QMetaType::fromType<Decimal>());
        const Decimal got = v.value<Decimal>();
        EXPECT_EQ(got.scale, sel.columns().at(0).scale);
        EXPECT_EQ(got, expected) << got.toString().toStdString();
        EXPECT_EQ(sel.decimalValue(0), expected);
    }
    // An empty result would skip the whole loop and pass; the count of two also proves that both
    // the Decimal and the text were stored.
    EXPECT_EQ(rows, 2);

    // and the value finds itself through a parameter
    rv::db::Params p;
    p.add(QStringLiteral("v")).setValue(QVariant::fromValue(expected));
    // Both rows must match, so the Decimal bound here has to compare equal to what was stored from
    // either form.
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from n where %1 = :v").arg(col), p).toInt(), 2);
}

// The cases reach for the edges: eighteen nines of both signs at scales 0 and 4, all 15 digits of
// d15_2, all 9 of n9_4, and small negative values whose integer part is zero, where a sign is
// easily lost.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalRoundTrip, ::testing::Values(
    DecimalCase{"n18_4", "12.3456"},
    DecimalCase{"n18_4", "-0.0001"},
    DecimalCase{"n18_0", "999999999999999999"},
    DecimalCase{"n18_0", "-999999999999999999"},
    DecimalCase{"n18_4", "99999999999999.9999"},
    DecimalCase{"n18_4", "-99999999999999.9999"},
    DecimalCase{"d15_2", "1234567890123.45"},
    DecimalCase{"n9_4", "-12345.6789"},
    DecimalCase{"n4_2", "-0.05"}));

// Halves round away from zero: 2.345 becomes 2.35, 2.5 becomes 3 and -2.5 becomes -3, for texts
// and doubles alike. A value too large for the column must raise an error.
TEST_F(Values, DecimalsRoundToTheColumnAndRefuseOverflow)
{
    conn->execute(QStringLiteral("create table n (a numeric(18,2), b numeric(18,0))"));
    Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into n (a) values (:a)"));
    ins.params().setValue(QStringLiteral("a"), QStringLiteral("2.345"));
    ins.execute();
    // The sum is 0.30000000000000004 as a double; at scale 2 it has to read back as 0.30.
    ins.params().setValue(QStringLiteral("a"), 0.1 + 0.2); // a double is taken at the column's scale
    ins.execute();
    Statement insB(conn.get());
    insB.setSql(QStringLiteral("insert into n (b) values (:b)"));
    for (double x : {2.5, -2.5, 0.49}) {
        insB.params().setValue(QStringLiteral("b"), x);
        insB.execute();
    }
    Statement selB(conn.get());
    // The two rows inserted through column a have a null b, so they are filtered out here.
    selB.setSql(QStringLiteral("select b from n where b is not null order by b"));
    selB.execute();
    QStringList got;
    while (selB.fetch())
        got << selB.value(0).value<Decimal>().toString();
    EXPECT_EQ(got, (QStringList{QStringLiteral("-3"), QStringLiteral("0"), QStringLiteral("3")}));
    // These rows have a null a and would otherwise turn up among the two values read next.
    conn->execute(QStringLiteral("delete from n where b is not null"));
    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select a from n order by a"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(0).value<Decimal>().toString(), QStringLiteral("0.30"));
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(0).value<Decimal>().toString(), QStringLiteral("2.35"));
    sel.close();

    // 10^18 does not fit 18 digits at scale 2 in 64 bits
    ins.params().setValue(QStringLiteral("a"), QStringLiteral("99999999999999999"));
    // Seventeen nines times 100 is 9999999999999999900, above the 64-bit maximum of
    // 9223372036854775807, so execute() must fail and not store a wrapped number.
    EXPECT_FALSE(rvtest::errorOf([&] { ins.execute(); }).isEmpty());
}

TEST_F(Values, ChineseTextAndCharPaddingRoundTrip)
{
    conn->execute(QStringLiteral("create table s (id integer, v varchar(10), c char(6), m blob sub_type text)"));
    // The last character lies outside the basic plane: two UTF-16 units and four UTF-8 bytes. The
    // text is thus 7 characters, 8 QChars and 22 bytes, which tells apart code that counts in the
    // wrong unit.
    const QString chinese = QStringLiteral("连接设置有误𠀀");
    Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into s values (:id, :v, :c, :m)"));
    // expectedC is c padded with spaces to six characters, not six bytes: the two Chinese
    // characters get four spaces, and the six full ones get none although they take 18 bytes.
    struct Row { int id; QString v, c, expectedC; } rows[] = {
        {1, chinese, QStringLiteral("AB"), QStringLiteral("AB    ")},
        {2, QStringLiteral("x"), QStringLiteral("中文"), QStringLiteral("中文    ")},
        {3, QString(), QStringLiteral("全角全角全角"), QStringLiteral("全角全角全角")},
    };
    for (const Row& r : rows) {
        ins.params().setValue(QStringLiteral("id"), r.id);
        ins.params().setValue(QStringLiteral("v"), r.v);
        ins.params().setValue(QStringLiteral("c"), r.c);
        ins.params().setValue(QStringLiteral("m"), r.v);
        ins.execute();
    }
    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select v, c, m, char_length(c) from s where id = :id"));
    for (const Row& r : rows) {
        sel.params().setValue(QStringLiteral("id"), r.id);
        sel.execute();
        ASSERT_TRUE(sel.fetch());
        // For row 3 a null QString is compared, which Qt holds equal to an empty one, so this line
        // looks at the text and not at nullness.
        EXPECT_EQ(sel.value(0).toString(), r.v);
        EXPECT_EQ(sel.value(1).toString(), r.expectedC);
        EXPECT_EQ(sel.stringValue(1), r.expectedC);
        EXPECT_EQ(sel.value(2).toString(), r.v);
        EXPECT_EQ(sel.value(3).toInt(), 6);
        EXPECT_FALSE(sel.fetch());
    }
    EXPECT_EQ(sel.columns().at(0).type, FieldType::String);
    // Sizes are the declared characters, whatever number of bytes the character set needs for
    // them.
    EXPECT_EQ(sel.columns().at(0).size, 10);
    EXPECT_EQ(sel.columns().at(1).type, FieldType::FixedChar);
    EXPECT_EQ(sel.columns().at(1).size, 6);
    EXPECT_EQ(sel.columns().at(2).type, FieldType::Memo);

    // a text parameter compares with the stored Chinese text
    rv::db::Params p;
    p.add(QStringLiteral("v")).setValue(chinese);
    EXPECT_EQ(conn->scalar(QStringLiteral("select id from s where v = :v"), p).toInt(), 1);
}

// Two rows: one with a text and a binary blob too large for a single 65535-byte segment, one with
// an empty text beside a null binary, which must stay distinct.
TEST_F(Values, BlobsAreWrittenAndReadWhole)
{
    conn->execute(QStringLiteral("create table b (id integer, t blob sub_type text, x blob sub_type binary)"));
    QString text;
    for (int i = 0; i < 30000; ++i)
        text += QStringLiteral("数据%1;").arg(i % 10); // about 200 KB of UTF-8
    QByteArray bin(300 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator gen(42);
    for (char& ch : bin)
        ch = char(gen.bounded(256));
    // Zero bytes at both ends would expose code that treats the data as a C string or trims it.
    bin[0] = 0;
    bin[bin.size() - 1] = 0;

    Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into b values (:id, :t, :x)"));
    ins.params().setValue(QStringLiteral("id"), 1);
    ins.params().setValue(QStringLiteral("t"), text);
    ins.params().setValue(QStringLiteral("x"), bin);
    ins.execute();
    ins.params().setValue(QStringLiteral("id"), 2);
    ins.params().setValue(QStringLiteral("t"), QStringLiteral(""));
    // Clearing makes the parameter null; otherwise the bytes of row 1 would still be bound for
    // this second run.
    ins.params().byName(QStringLiteral("x")).clear();
    ins.execute();

    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select t, x from b order by id"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.columns().at(1).type, FieldType::Blob);
    const QString gotText = sel.value(0).toString();
    EXPECT_EQ(gotText.size(), text.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes; the
    // size check before it gives the short hint.
    EXPECT_TRUE(gotText == text);
    const QByteArray gotBin = sel.value(1).toByteArray();
    EXPECT_EQ(gotBin.size(), bin.size());
    EXPECT_TRUE(gotBin == bin);
    EXPECT_TRUE(sel.bytesValue(1) == bin);
    ASSERT_TRUE(sel.fetch());
    EXPECT_FALSE(sel.isNull(0));
    EXPECT_EQ(sel.value(0).toString(), QString());
    EXPECT_TRUE(sel.isNull(1));
    EXPECT_FALSE(sel.value(1).isValid());
}

// One prepared insert taking text blobs of every kind in turn: short texts,
// longer ones, texts past what the engine takes as text (a blob of their
// own), empty ones (not null) and null, so that each way a value goes in
// follows another.
// Each comes back byte for byte: Chinese, spaces at both ends, the slot's
// edge, and bytes that are not UTF-8 at all.
TEST_F(Values, TextBlobsOfAnySizeInTurnComeBackAsWritten)
{
    conn->execute(QStringLiteral("create table tb (id integer, t blob sub_type text, n blob sub_type text character set none)"));
    // 32765 / 3 is 10921 characters of three bytes, 32763 in all, and "ab" fills the last two. The
    // list below also holds this text with one more byte, to cross the edge.
    const QString edge = QString(32765 / 3, QChar(0x6570)) + QStringLiteral("ab"); // 32765 bytes of UTF-8
    QString longText;
    for (int i = 0; i < 12000; ++i)
        longText += QStringLiteral("日志%1").arg(i % 10); // about 84 KB
    // The bytes are ff fe 20 61 80. The space also ends the second hex escape, which would
    // otherwise swallow the "a" as a further digit.
    const QByteArray notUtf8("\xff\xfe a\x80", 5);
    const QList<QVariant> values{
        QStringLiteral("导入产品1"), longText, QStringLiteral(""), QStringLiteral("  前后有空格  "), QVariant(),
        QString(100, QChar(0x957F)), QStringLiteral("y"), QString(2000, QChar(0x957F)) + QStringLiteral(" "),
        edge, edge + QStringLiteral("c"), QStringLiteral("x"), QStringLiteral(""), QStringLiteral("第%1行").arg(7), QVariant(), QStringLiteral(""), longText + QStringLiteral("尾"),
    };
    // The column without a character set takes any bytes, UTF-8 or not.
    QList<QVariant> raw_values;
    // Rows 1, 5, 9 and 13 get the raw bytes; the others take the value three places on, so that
    // the two blobs of a row usually differ in kind. Row 0, for example, pairs a short text with
    // the one padded by spaces.
    for (int i = 0; i < values.size(); ++i)
        raw_values << (i % 4 == 1 ? QVariant(notUtf8) : values[(i + 3) % values.size()]);
    Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into tb values (:id, :t, :n)"));
    for (int i = 0; i < values.size(); ++i) {
        ins.params().setValue(QStringLiteral("id"), i);
        ins.params().setValue(QStringLiteral("t"), values[i]);
        ins.params().setValue(QStringLiteral("n"), raw_values[i]);
        try {
            ins.execute();
        } catch (const rv::db::DbError& e) {
            // Names the index, since what matters is which value followed which; FAIL also leaves
            // the test at once.
            FAIL() << i << ": " << e.message().toStdString();
        }
    }
    // Gives the bytes expected in storage: raw arrays as they are, strings as UTF-8.
    auto bytes_of = [](const QVariant& v) {
        return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    };

    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select id, t, octet_length(t), t is null, n, octet_length(n), n is null from tb order by id"));
    sel.execute();
    int i = 0;
    for (; sel.fetch(); ++i) {
        SCOPED_TRACE(i);
        // A surplus row would index past the lists, so this must stop the test and not merely
        // record a failure.
        ASSERT_LT(i, values.size());
        const QVariant& t = values[i];
        const QVariant& n = raw_values[i];
        EXPECT_EQ(sel.value(0).toInt(), i);
        EXPECT_EQ(sel.value(3).toBool(), t.isNull());
        EXPECT_EQ(sel.value(6).toBool(), n.isNull());
        if (!t.isNull()) {
            // octet_length is the engine's count of stored bytes, so a writing error shows even if
            // reading happened to mirror it.
            EXPECT_EQ(sel.value(2).toLongLong(), bytes_of(t).size());
            EXPECT_TRUE(sel.bytesValue(1) == bytes_of(t));
        }
        if (!n.isNull()) {
            EXPECT_EQ(sel.value(5).toLongLong(), bytes_of(n).size());
            EXPECT_TRUE(sel.bytesValue(4) == bytes_of(n));
        }
    }
    EXPECT_EQ(i, values.size());
    // An empty text is an empty blob, in the engine's own view too.
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from tb where t = ''")).toInt(), 3);
    // Rows 4 and 13, the two invalid variants; an empty text counted here would have been stored
    // as null.
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from tb where t is null")).toInt(), 2);
    // The shift by three puts the empty texts of this column in rows 8, 11 and 15, none of which
    // is taken by the raw bytes.
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from tb where n = ''")).toInt(), 3);
}

// A blob written piece by piece, as a download arrives, is stored by the
// statement given its id; one never finished stores nothing.
TEST_F(Values, BlobsWrittenInPiecesAreStoredByTheirId)
{
    conn->execute(QStringLiteral("create table w (id integer, x blob sub_type binary)"));
    QByteArray whole;
    QRandomGenerator gen(7);
    // A BlobWriter can only be made inside an explicit transaction, so this has to come before the
    // first one.
    conn->startTransaction();
    {
        rv::db::BlobWriter blob(conn.get());
        // Pieces below, at and above the largest segment, and an empty one.
        for (const int n : {1, 0, 65535, 70000, 32768, 5}) {
            QByteArray piece(n, Qt::Uninitialized);
            for (char& ch : piece)
                ch = char(gen.bounded(256));
            blob.write(piece);
            whole += piece;
        }
        // The pieces add up to 168309 bytes; the empty one must neither fail nor count.
        EXPECT_EQ(blob.size(), whole.size());
        rv::db::Params p;
        // close() finishes the blob and returns the id, which is bound like any other value; the
        // insert must run in the same transaction.
        p.add(QStringLiteral("x")).setValue(QVariant::fromValue(blob.close()));
        EXPECT_EQ(conn->execute(QStringLiteral("insert into w values (1, :x)"), p), 1);
        EXPECT_THROW(blob.write("more", 4), rv::db::DbError) << "a closed blob takes no more";
    }
    {
        // Dropped: destroyed unfinished, cancelled, and cut off by the end
        // of its transaction.
        rv::db::BlobWriter dropped(conn.get());
        dropped.write("abc", 3);
        rv::db::BlobWriter cancelled(conn.get());
        cancelled.write("abc", 3);
        cancelled.cancel();
        EXPECT_THROW(cancelled.close(), rv::db::DbError);
    }
    // Declared outside the block above so that it is still unfinished when the transaction ends.
    rv::db::BlobWriter cut(conn.get());
    cut.write("abc", 3);
    // Does two jobs: it keeps the row holding the finished blob, and it ends the transaction under
    // cut, whose write() and close() must then throw.
    conn->commit();
    EXPECT_THROW(cut.write("d", 1), rv::db::DbError);
    EXPECT_THROW(cut.close(), rv::db::DbError);

    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select id, x from w"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(0).toInt(), 1);
    EXPECT_TRUE(sel.bytesValue(1) == whole);
    EXPECT_FALSE(sel.fetch());

    // Only inside an explicit transaction, whose end it cannot outlive.
    EXPECT_THROW(rv::db::BlobWriter{conn.get()}, rv::db::DbError);
}

// Row 1 binds Qt date and time types, row 2 binds texts; both must come back to the millisecond.
TEST_F(Values, DatesTimesAndTimestampsKeepMilliseconds)
{
    conn->execute(QStringLiteral("create table d (id integer, d date, t time, ts timestamp)"));
    Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into d values (:id, :d, :t, :ts)"));
    ins.params().setValue(QStringLiteral("id"), 1);
    ins.params().setValue(QStringLiteral("d"), QDate(2024, 2, 29));
    ins.params().setValue(QStringLiteral("t"), QTime(23, 59, 58, 123));
    // A date before 1970 with a time of day, so the time must not be lost or shifted by a negative
    // offset from the epoch.
    ins.params().setValue(QStringLiteral("ts"), QDateTime(QDate(1899, 12, 30), QTime(13, 45, 12, 345)));
    ins.execute();
    ins.params().setValue(QStringLiteral("id"), 2);
    // Slashes and a month and day without leading zeros are accepted in a text date.
    ins.params().setValue(QStringLiteral("d"), QStringLiteral("2024/1/5"));
    // The digits after the point are a fraction, not a count of milliseconds: .5 must read as 500
    // ms, while .007 in the timestamp below is 7 ms.
    ins.params().setValue(QStringLiteral("t"), QStringLiteral("08:09:10.5"));
    ins.params().setValue(QStringLiteral("ts"), QStringLiteral("2024-01-05 08:09:10.007"));
    ins.execute();

    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select d, t, ts from d order by id"));
    sel.execute();
    EXPECT_EQ(sel.columns().at(0).type, FieldType::Date);
    EXPECT_EQ(sel.columns().at(1).type, FieldType::Time);
    EXPECT_EQ(sel.columns().at(2).type, FieldType::DateTime);
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(0).toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(sel.value(1).toTime(), QTime(23, 59, 58, 123));
    EXPECT_EQ(sel.value(2).toDateTime(), QDateTime(QDate(1899, 12, 30), QTime(13, 45, 12, 345)));
    EXPECT_EQ(sel.dateTimeValue(2), QDateTime(QDate(1899, 12, 30), QTime(13, 45, 12, 345)));
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.dateValue(0), QDate(2024, 1, 5));
    EXPECT_EQ(sel.timeValue(1), QTime(8, 9, 10, 500));
    EXPECT_EQ(sel.value(2).toDateTime(), QDateTime(QDate(2024, 1, 5), QTime(8, 9, 10, 7)));
}

// Reads the integer limits, both floating types and a boolean, along with the description each
// result column gives of itself.
TEST_F(Values, OtherTypesAndColumnDescriptions)
{
    conn->execute(QStringLiteral("create table o (si smallint not null, i integer, bi bigint, "
                                 "f float, dp double precision, ok boolean)"));
    conn->execute(QStringLiteral("insert into o values (-3, 2147483647, -9223372036854775808, 1.5, 0.1, true)"));
    Statement sel(conn.get());
    sel.setSql(QStringLiteral("select si, i, bi as big, f, dp, ok, null as nothing from o"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    const auto& cols = sel.columns();
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[0].type, FieldType::SmallInt);
    EXPECT_TRUE(cols[0].required);
    EXPECT_FALSE(cols[1].required);
    // Unquoted names are folded to upper case by the engine, hence "O" for table o. For an aliased
    // column, name holds the alias and origin the column beneath it.
    EXPECT_EQ(cols[0].relation, QStringLiteral("O"));
    EXPECT_EQ(cols[2].name, QStringLiteral("BIG"));
    EXPECT_EQ(cols[2].origin, QStringLiteral("BI"));
    EXPECT_EQ(cols[1].type, FieldType::Integer);
    EXPECT_EQ(cols[2].type, FieldType::BigInt);
    EXPECT_EQ(cols[3].type, FieldType::Float);
    EXPECT_EQ(cols[4].type, FieldType::Double);
    EXPECT_EQ(cols[5].type, FieldType::Boolean);
    EXPECT_EQ(sel.value(0).toInt(), -3);
    EXPECT_EQ(sel.value(1).toInt(), 2147483647);
    EXPECT_EQ(sel.value(2).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(sel.int64Value(2), std::numeric_limits<qint64>::min());
    // 1.5 has an exact binary form, so passing through the single-precision column loses nothing;
    // 0.1 is kept for the double column.
    EXPECT_DOUBLE_EQ(sel.value(3).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(sel.doubleValue(4), 0.1);
    EXPECT_TRUE(sel.value(5).toBool());
    EXPECT_TRUE(sel.isNull(6));
    EXPECT_FALSE(sel.value(6).isValid());
    // Seven columns give the indexes 0 to 6; one past the end must throw and not return an empty
    // value.
    EXPECT_THROW(sel.value(7), rv::db::DbError);
}

// The 500 rows split by i % 3 into groups of 167, 167 and 166, which yields the counts below:
// after group 1 is deleted, 500 - 167 = 333 remain.
TEST_F(Values, RowsAffectedCountsTheRows)
{
    conn->execute(QStringLiteral("create table r (id integer, g integer)"));
    Statement ins(conn.get());
    ins.setSql(QStringLiteral("insert into r values (:id, :g)"));
    conn->startTransaction();
    for (int i = 0; i < 500; ++i) {
        ins.params().setValue(QStringLiteral("id"), i);
        ins.params().setValue(QStringLiteral("g"), i % 3);
        ins.execute();
        ASSERT_EQ(ins.rowsAffected(), 1);
    }
    conn->commit();
    EXPECT_EQ(conn->execute(QStringLiteral("update r set g = 9 where g = 0")), 167);
    // Matching no row is a count of 0, not an error.
    EXPECT_EQ(conn->execute(QStringLiteral("delete from r where id < 0")), 0);
    EXPECT_EQ(conn->execute(QStringLiteral("delete from r where g = 1")), 167);
    EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from r")).toInt(), 333);
}

} // namespace
