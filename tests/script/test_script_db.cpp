// Select, command, cursor and exec statements of scripts running against real
// embedded databases through the data layer.

#include "test_script_db_fixture.h"

#include "platform/value/value.h"
#include "support/child_test.h"
#include "support/peak_memory.h"

#include <QDate>
#include <gmock/gmock.h>
#include <QVariant>

namespace {

using ::testing::HasSubstr;

TEST_F(ScriptDbTest, SelectIntoVariables)
{
    EXPECT_EQ(run("declare @q int, @p numeric(15,2), @n varchar(40), @m datetime\n"
                  "select @q = qty, @p = price, @n = note, @m = made from item where code = 'A'\n"
                  "print @q\nprint @p\nprint @n\nprint @m\nprint @@rowcount"),
              "1|10.25|first|2026-01-02 03:04:05.000|1");
    // no row: the variables keep their values, @@rowcount is 0
    EXPECT_EQ(run("declare @q int\nset @q = 7\nselect @q = qty from item where code = 'Z'\nprint @q\nprint @@rowcount"),
              "7|0");
    // a null column makes the variable null
    EXPECT_EQ(run("declare @n varchar(40)\nset @n = 'x'\nselect @n = note from item where code = 'B'\n"
                  "if @n is null print 'null' else print @n"),
              "null");
}

TEST_F(ScriptDbTest, VariablesAreBoundAsParameters)
{
    // a value that would break a spliced text travels as a parameter
    EXPECT_EQ(run("declare @c varchar(10), @n int\nset @c = 'A'' or '''\n"
                  "select @n = count(*) from item where code = @c\nprint @n"),
              "0");
    EXPECT_EQ(run("declare @c varchar(10), @n int\nset @c = 'C'\n"
                  "select @n = qty from item where code = @c\nprint @n"),
              "3");
    // a sign in front of a variable stays a multiplication
    EXPECT_EQ(run("declare @x int, @q int\nset @x = 4\nselect @q = qty from item where qty = -@x + 5\nprint @q"), "1");
    // a select-list variable is cast to its declared type
    EXPECT_EQ(run("declare @p numeric(15,2), @r numeric(15,2)\nset @p = 1.5\n"
                  "select @r = @p * 2 from item where code = 'A'\nprint @r"),
              "3");
}

// A variable longer than the column it is written to is refused for its
// length, also where its bytes pass what the column's characters take.
TEST_F(ScriptDbTest, OverLongVariableIsRefusedForItsLength)
{
    for (const int n : {41, 60}) {
        SCOPED_TRACE(n);
        const std::string out = run(QStringLiteral("declare @t varchar(100)\nset @t = '%1'\n"
                                                   "update item set note = @t where code = 'A'\nprint 'saved'")
                                        .arg(QStringLiteral("长").repeated(n)));
        EXPECT_NE(out.find("-expected length 40, actual " + std::to_string(n)), std::string::npos) << out;
        EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
    }
}

TEST_F(ScriptDbTest, CursorLoopSumsNumericExactly)
{
    erp->execute(QStringLiteral("create table nums (id integer, price numeric(15,2))"));
    erp->execute(QStringLiteral("execute block as declare i integer = 0; begin while (i < 1000) do begin "
                                "insert into nums values (:i, 0.10 + mod(:i, 3) * 0.01); i = i + 1; end end"));
    // 1000 * 0.10 + (333 * 0.01 + 333 * 0.02) = 100.00 + 9.99
    EXPECT_EQ(run("declare @sum numeric(18,2), @p numeric(15,2), @n int\n"
                  "set @sum = 0\nset @n = 0\n"
                  "declare c cursor for select price from nums order by id\n"
                  "open c\nprint @@rowcount\n"
                  "fetch next from c into @p\n"
                  "while @@fetch_status = 0\nbegin\n  set @sum = @sum + @p\n  set @n = @n + 1\n"
                  "  fetch next from c into @p\nend\n"
                  "print @@fetch_status\nclose c\ndeallocate c\nprint @n\nprint @sum"),
              "1000|-1|1000|109.99");
}

// Whole-number and decimal columns reach numeric and integer variables as
// their texts would: rescaled with rounding, nulls kept, a fraction refused by
// an integer; float and text variables take the text.
TEST_F(ScriptDbTest, CursorFetchTakesNumbersAsTheirText)
{
    erp->execute(QStringLiteral("create table exact (id integer, i integer, b bigint, n2 numeric(15,2), "
                                "n4 numeric(18,4))"));
    erp->execute(QStringLiteral("insert into exact values (1, -7, 9000000000000000001, 10.25, -0.0005)"));
    erp->execute(QStringLiteral("insert into exact values (2, null, null, null, null)"));
    erp->execute(QStringLiteral("insert into exact values (3, 0, -9223372036854775807, -0.05, 12345678901234.5678)"));
    const QString loop = QStringLiteral(
        "open c\nfetch next from c into @a, @b, @c, @d\n"
        "while @@fetch_status = 0\nbegin\n"
        "  print @a\n  print @b\n  print @c\n  print @d\n"
        "  fetch next from c into @a, @b, @c, @d\nend\nclose c\n");
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"declare @a int, @b numeric(38,0), @c numeric(18,4), @d numeric(15,3)\n"
         "declare c cursor for select i, b, n2, n4 from exact order by id\n",
         "-7|9000000000000000001|10.25|-0.001|0|0|0|0|0|-9223372036854775807|-0.05|12345678901234.568"},
        {"declare @a numeric(38,30), @b float, @c varchar(30), @d numeric(18,2)\n"
         "declare c cursor for select n2, n4, n2, i from exact order by id\n",
         "10.25|-5E-04|10.25|-7|0|0|0|-0.05|12345678901234.568|-0.05|0"},
        {"declare @a int, @b int, @c int, @d int\n"
         "declare c cursor for select i, b, n2, n4 from exact order by id\n",
         "! \\n 第4行\\n无法把字符:10.25转换成整数"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.source) + loop), std::string(c.expected)) << c.source;
}

// Firebird keeps a time to the ten-thousandth of a second. A datetime
// variable takes such a value to the nearest millisecond, whether it comes
// from a select, a cursor or a text; a text variable keeps the fourth decimal.
TEST_F(ScriptDbTest, TimestampsFinerThanAMillisecondAreRead)
{
    erp->execute(QStringLiteral("create table stamps (id integer, t timestamp, tm time)"));
    erp->execute(QStringLiteral("insert into stamps values (1, '2020-12-31 10:20:30.1234', '13:05:09.1236')"));
    erp->execute(QStringLiteral("insert into stamps values (2, '2020-12-31 23:59:59.9996', null)"));
    erp->execute(QStringLiteral("insert into stamps values (3, '2021-03-01 08:00:00.0004', null)"));
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"declare @d datetime\nselect @d = t from stamps where id = 1\nprint @d", "2020-12-31 10:20:30.123"},
        {"declare @d datetime\nselect @d = t from stamps where id = 2\nprint @d", "2021-01-01 00:00:00.000"},
        {"declare @d datetime, @e datetime\nselect @d = t from stamps where id = 3\nset @e = @d + 1\nprint @e",
         "2021-03-02 08:00:00.000"},
        {"declare @d datetime, @n int\nset @n = 0\ndeclare c cursor for select t from stamps order by id\nopen c\n"
         "fetch next from c into @d\nwhile @@fetch_status = 0\nbegin\n  print @d\n  fetch next from c into @d\nend",
         "2020-12-31 10:20:30.123|2021-01-01 00:00:00.000|2021-03-01 08:00:00.000"},
        // a text variable keeps the fourth decimal, and gives it to a datetime
        {"declare @s varchar(30), @d datetime\nselect @s = t from stamps where id = 1\nset @d = @s\nprint @s\nprint @d",
         "2020-12-31 10:20:30.1234|2020-12-31 10:20:30.123"},
        {"declare @d datetime\nset @d = (select t from stamps where id = 2)\nprint @d", "2021-01-01 00:00:00.000"},
        {"declare @d datetime\nset @d = dateadd(day, 1, (select t from stamps where id = 1))\nprint @d",
         "2021-01-01 10:20:30.123"},
        // a text that is no date at all is still refused
        {"declare @d datetime\nset @d = '2020-12-31 10:20:30.12x'", "! \\n 第2行\\n无法把字符:2020-12-31 10:20:30.12x转换成日期"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.source)), std::string(c.expected)) << c.source;
}

// A fetch into more variables than most cursors have fills each of them from
// its own column, first to last; one variable fewer or more than the columns
// is refused at the fetch's line.
TEST_F(ScriptDbTest, CursorFetchFillsManyVariablesInOrder)
{
    struct Case {
        int variables;
        int columns;
        const char* expected;
    };
    const Case cases[] = {
        {16, 16, "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16"},
        {17, 17, "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17"},
        {20, 20, "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20"},
        {17, 18, "! \\n 第4行\\n游标参数不一致!"},
        {18, 17, "! \\n 第4行\\n游标参数不一致!"},
    };
    for (const Case& c : cases) {
        QStringList names, columns, prints;
        for (int i = 0; i < c.variables; ++i) {
            names << QStringLiteral("@v%1").arg(i);
            prints << QStringLiteral("print @v%1").arg(i);
        }
        for (int i = 0; i < c.columns; ++i)
            columns << QStringLiteral("qty + %1 as c%1").arg(i);
        const QString source = QStringLiteral("declare ") + names.join(QStringLiteral(" int, ")) +
                               QStringLiteral(" int\ndeclare c cursor for select ") + columns.join(QStringLiteral(", ")) +
                               QStringLiteral(" from item where code = 'A'\nopen c\nfetch next from c into ") +
                               names.join(QStringLiteral(", ")) + QStringLiteral("\n") + prints.join(u'\n') +
                               QStringLiteral("\nclose c");
        EXPECT_EQ(run(source), std::string(c.expected)) << c.variables << " into " << c.columns;
    }
}

// The rows are read at open: a row added or changed afterwards is not seen,
// and each fetch fills its variables first to last.
TEST_F(ScriptDbTest, CursorRowsAreThoseOfTheOpen)
{
    EXPECT_EQ(run("declare @c varchar(10), @q varchar(10), @t varchar(20)\n"
                  "declare c cursor for select code, qty from item order by code\n"
                  "declare c2 cursor for select qty, code from item where code = 'A'\n"
                  "open c\n"
                  "insert into item (code, qty) values ('D', 4)\n"
                  "update item set qty = 99 where code = 'B'\n"
                  "fetch next from c into @c, @q\n"
                  "while @@fetch_status = 0\nbegin\n  set @t = @c + ':' + @q\n  print @t\n  fetch next from c into @c, @q\nend\n"
                  "close c\nopen c\nprint @@rowcount\nclose c\n"
                  "open c2\nfetch next from c2 into @c, @c\nprint @c\nclose c2"),
              "A:1|B:2|C:3|4|A");
}

// Cursors over results of every size around the rows a cursor holds at a
// time: the count at open, every row in order with its values as a select
// gives them, and the fetch after the last row giving that row again.
TEST_F(ScriptDbTest, CursorsOfAnySizeGiveEveryRowOnce)
{
    erp->execute(QStringLiteral("create table big (id integer, price numeric(15,2), note varchar(20), made timestamp, "
                                "ratio double precision, qty integer)"));
    erp->execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < 10000) do begin "
        "insert into big values (:i, mod(:i, 1000) * 0.01 + 0.05, iif(mod(:i, 7) = 0, null, '行' || :i), "
        "dateadd(:i second to timestamp '2026-01-02 03:04:05'), :i / 3.0, iif(mod(:i, 5) = 0, null, :i)); "
        "i = i + 1; end end"));
    const QString script = QStringLiteral(
        "declare @lim int, @id int, @p numeric(15,2), @t varchar(20), @d datetime, @f float, @q int\n"
        "declare @n int, @sum numeric(18,2), @nulls int, @order int, @t2 varchar(20), @d2 datetime, @f2 float\n"
        "set @lim = %1\nset @n = 0\nset @sum = 0\nset @nulls = 0\nset @order = 0\n"
        "declare c cursor for select id, price, note, made, ratio, qty from big where id < @lim order by id\n"
        "open c\nprint @@rowcount\n"
        "fetch next from c into @id, @p, @t, @d, @f, @q\n"
        "while @@fetch_status = 0\nbegin\n"
        "  if @id <> @n set @order = @order + 1\n"
        "  set @n = @n + 1\n  set @sum = @sum + @p\n"
        "  if @t is null set @nulls = @nulls + 1\n  if @q is null set @nulls = @nulls + 1\n"
        "  fetch next from c into @id, @p, @t, @d, @f, @q\nend\n"
        "print @@fetch_status\nprint @n\nprint @order\nprint @sum\nprint @nulls\n"
        "print @id\nif @t is null print 'null' else print @t\nprint @d\nprint @f\n"
        "select @t2 = note, @d2 = made, @f2 = ratio from big where id = @id\n"
        "if @t2 is null print 'null' else print @t2\nprint @d2\nprint @f2\n"
        "close c\nopen c\nprint @@rowcount\nclose c\ndeallocate c\n");
    for (const int rows : {10, 4096, 4097, 10000}) {
        SCOPED_TRACE(rows);
        const QStringList out = QString::fromStdString(run(script.arg(rows))).split(u'|');
        ASSERT_EQ(out.size(), 14) << out.join(u'|').toStdString();
        qint64 cents = 0;
        int nulls = 0;
        for (int i = 0; i < rows; ++i) {
            cents += (i % 1000) + 5;
            nulls += (i % 7 == 0) + (i % 5 == 0);
        }
        EXPECT_EQ(out[0], QString::number(rows)) << "the count at open";
        EXPECT_EQ(out[1], QStringLiteral("-1"));
        EXPECT_EQ(out[2], QString::number(rows)) << "every row";
        EXPECT_EQ(out[3], QStringLiteral("0")) << "in order";
        EXPECT_EQ(out[5], QString::number(nulls));
        EXPECT_EQ(out[6], QString::number(rows - 1)) << "the last row again after it";
        EXPECT_TRUE(rv::Decimal::fromString(out[4]) == rv::Decimal(cents, 2)) << out[4].toStdString();
        EXPECT_EQ(out.mid(7, 3), out.mid(10, 3)) << "the last row's values as a select gives them";
        EXPECT_EQ(out[13], QString::number(rows)) << "opened again";
    }
}

// A cursor of whole numbers, decimals and text only, around the rows a
// cursor holds in memory before it writes them to a file: every row once and
// in order, nulls as nulls, text beyond ASCII as it was stored.
TEST_F(ScriptDbTest, CursorsOfNumbersAndTextGiveEveryRowOnce)
{
    erp->execute(QStringLiteral("create table wide (id integer, price numeric(15,2), note varchar(40), qty smallint, "
                                "big bigint)"));
    erp->execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < 60000) do begin "
        "insert into wide values (:i, iif(mod(:i, 11) = 0, null, mod(:i, 1000) * 0.01 + 0.05), "
        "iif(mod(:i, 7) = 0, null, '订单行' || :i || '-' || lpad('', mod(:i, 13), 'x')), "
        "iif(mod(:i, 5) = 0, null, mod(:i, 30000)), :i * 100000000000); i = i + 1; end end"));
    const QString script = QStringLiteral(
        "declare @lim int, @id int, @p numeric(15,2), @t varchar(40), @q int, @b numeric(38,0)\n"
        "declare @n int, @sum numeric(18,2), @nulls int, @order int, @len int\n"
        "set @lim = %1\nset @n = 0\nset @sum = 0\nset @nulls = 0\nset @order = 0\nset @len = 0\n"
        "declare c cursor for select id, price, note, qty, big from wide where id < @lim order by id\n"
        "open c\nprint @@rowcount\nprint @@fetch_status\n"
        "fetch next from c into @id, @p, @t, @q, @b\n"
        "while @@fetch_status = 0\nbegin\n"
        "  if @id <> @n or @b <> @id * 100000000000 set @order = @order + 1\n"
        "  set @n = @n + 1\n  if @p is null set @nulls = @nulls + 1 else set @sum = @sum + @p\n"
        "  if @t is null set @nulls = @nulls + 1 else set @len = @len + len(@t)\n"
        "  if @q is null set @nulls = @nulls + 1\n"
        "  fetch next from c into @id, @p, @t, @q, @b\nend\n"
        "print @@fetch_status\nprint @n\nprint @order\nprint @sum\nprint @nulls\nprint @len\n"
        "if @t is null print 'null' else print @t\n"
        "close c\ndeallocate c\n");
    for (const int rows : {0, 1, 4096, 4097, 60000}) {
        SCOPED_TRACE(rows);
        const QStringList out = QString::fromStdString(run(script.arg(rows))).split(u'|');
        ASSERT_EQ(out.size(), 9) << out.join(u'|').toStdString();
        qint64 cents = 0, len = 0;
        int nulls = 0;
        for (int i = 0; i < rows; ++i) {
            if (i % 11)
                cents += (i % 1000) + 5;
            if (i % 7)
                len += 3 + QString::number(i).size() + 1 + i % 13;
            nulls += (i % 11 == 0) + (i % 7 == 0) + (i % 5 == 0);
        }
        EXPECT_EQ(out[0], QString::number(rows)) << "the count at open";
        EXPECT_EQ(out[1], rows ? QStringLiteral("0") : QStringLiteral("-1"));
        EXPECT_EQ(out[2], QStringLiteral("-1"));
        EXPECT_EQ(out[3], QString::number(rows)) << "every row";
        EXPECT_EQ(out[4], QStringLiteral("0")) << "in order, the large numbers whole";
        EXPECT_TRUE(rv::Decimal::fromString(out[5]) == rv::Decimal(cents, 2)) << out[5].toStdString();
        EXPECT_EQ(out[6], QString::number(nulls));
        EXPECT_EQ(out[7], QString::number(len)) << "the texts as stored";
        const int last = rows - 1;
        const QString last_text = rows == 0 || last % 7 == 0
                                      ? QStringLiteral("null")
                                      : QStringLiteral("订单行%1-%2").arg(last).arg(QString(last % 13, u'x'));
        EXPECT_EQ(out[8], last_text) << "the last row's text after the loop";
    }
}

// Whole numbers and decimals on both sides of 32 bits, and their nulls, come
// back from a cursor as stored: in its first rows, which waited in its
// temporary file, in its last ones, and (by the sums) in every row between.
TEST_F(ScriptDbTest, CursorExactCellsKeepTheirValuesOnBothSidesOf32Bits)
{
    struct Case {
        const char* i;
        const char* b;
        const char* n;
    };
    const Case cases[] = {
        {"-2147483648", "2147483647", "214748.3647"},
        {"2147483647", "2147483648", "214748.3648"},
        {"-1", "-2147483648", "-214748.3648"},
        {"0", "-2147483649", "-214748.3649"},
        {"null", "9223372036854775807", "922337203685477.5807"},
        {"1", "-9223372036854775807", "null"},
        {"7", "null", "0.0001"},
    };
    const int kinds = int(std::size(cases));
    const int cycles = 10000; // the rows pass those the cursor holds in memory
    erp->execute(QStringLiteral("create table widths (id integer, i integer, b bigint, n numeric(18,4))"));
    auto column = [&](const char* Case::*field) {
        QString when;
        for (int k = 0; k < kinds; ++k)
            when += QStringLiteral(" when %1 then %2").arg(k).arg(QLatin1String(cases[k].*field));
        return QStringLiteral("case mod(:i, %1)%2 end").arg(kinds).arg(when);
    };
    erp->execute(QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                "insert into widths values (:i, %2, %3, %4); i = i + 1; end end")
                     .arg(kinds * cycles)
                     .arg(column(&Case::i), column(&Case::b), column(&Case::n)));
    const QString script = QStringLiteral(
        "declare @id int, @i int, @b numeric(38,0), @n numeric(18,4), @last int\n"
        "declare @si numeric(38,0), @sb numeric(38,0), @sn numeric(38,4), @nulls int\n"
        "set @last = %1\nset @si = 0\nset @sb = 0\nset @sn = 0\nset @nulls = 0\n"
        "declare c cursor for select id, i, b, n from widths order by id\n"
        "open c\nfetch next from c into @id, @i, @b, @n\n"
        "while @@fetch_status = 0\nbegin\n"
        "  if @id < %2 or @id >= @last - %2\n  begin\n"
        "    if @i is null print 'null' else print @i\n"
        "    if @b is null print 'null' else print @b\n"
        "    if @n is null print 'null' else print @n\n"
        "  end\n"
        "  if @i is null set @nulls = @nulls + 1 else set @si = @si + @i\n"
        "  if @b is null set @nulls = @nulls + 1 else set @sb = @sb + @b\n"
        "  if @n is null set @nulls = @nulls + 1 else set @sn = @sn + @n\n"
        "  fetch next from c into @id, @i, @b, @n\nend\n"
        "print @si\nprint @sb\nprint @sn\nprint @nulls\nclose c\ndeallocate c\n");
    const QStringList out =
        QString::fromStdString(run(script.arg(kinds * cycles).arg(kinds))).split(u'|');
    QStringList once;
    for (const Case& c : cases)
        once << QLatin1String(c.i) << QLatin1String(c.b) << QLatin1String(c.n);
    ASSERT_EQ(out.size(), 2 * once.size() + 4) << out.join(u'|').toStdString();
    const std::string round = once.join(u'|').toStdString();
    EXPECT_EQ(out.mid(0, once.size()).join(u'|').toStdString(), round) << "the first rows, read back from the file";
    EXPECT_EQ(out.mid(once.size(), once.size()).join(u'|').toStdString(), round)
        << "the last rows, kept in memory";
    // One round of the cases sums to 6 in i, -2 in b and 922337203685477.5806
    // in n (the values beside 32 bits nearly cancel out), the whole column to
    // ten thousand times that: a value read back 2^32 off moves it far.
    const int at = 2 * int(once.size());
    EXPECT_EQ(out[at].toStdString(), "60000");
    EXPECT_EQ(out[at + 1].toStdString(), "-20000");
    EXPECT_EQ(out[at + 2].toStdString(), "9223372036854775806");
    EXPECT_EQ(out[at + 3].toStdString(), std::to_string(3 * cycles)) << "the nulls";
}

// Run as a child by the test below, so that the peak it reads is the
// cursor's alone: a cursor over 200,000 rows of a hundred characters (about
// 41 MB as the cursor keeps them, forty times its block in memory), every
// row fetched, and how far the process's resident memory rose meanwhile.
TEST_F(ScriptDbTest, DISABLED_ACursorLargerThanItsBlockChild)
{
    erp->execute(QStringLiteral("create table long_rows (id integer, note varchar(100))"));
    erp->execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < 200000) do begin "
        "insert into long_rows values (:i, lpad(:i, 100, 'x')); i = i + 1; end end"));
    const QString script = QStringLiteral(
        "declare @id int, @t varchar(100), @n int, @len int\nset @n = 0\nset @len = 0\n"
        "declare c cursor for select id, note from long_rows\n"
        "open c\nfetch next from c into @id, @t\n"
        "while @@fetch_status = 0\nbegin\n  set @n = @n + 1\n  set @len = @len + len(@t)\n"
        "  fetch next from c into @id, @t\nend\n"
        "print @n\nprint @len\nclose c\ndeallocate c\n");
    // The engine's own first use and its page cache, filled with the
    // table's pages, before the mark; no sort, whose memory is the engine's.
    run(QStringLiteral("declare @n int\nselect @n = count(*) from long_rows where note like '%y%'\nprint @n"));
    const testsupport::PeakMemory memory;
    const std::string out = run(script);
    printf("OUT %s\nRISE %ld\n", out.c_str(), memory.rise_kb());
    fflush(stdout);
}

// A cursor's result past its block in memory waits in a temporary file:
// the process holds about one block of it, not the whole result.
TEST_F(ScriptDbTest, ACursorLargerThanItsBlockHoldsOneBlock)
{
    const testsupport::ChildTest child = testsupport::run_child_test(
        QStringLiteral("ScriptDbTest.DISABLED_ACursorLargerThanItsBlockChild"), {}, 600000);
    ASSERT_TRUE(child.ended) << "the cursor did not end";
    ASSERT_EQ(child.exit_code, 0) << child.out.right(2000).toStdString();
    const QMap<QString, QStringList> told = child.told();
    EXPECT_EQ(told.value(QStringLiteral("OUT")).value(0), QStringLiteral("200000|20000000"));
    const long rise_kb = told.value(QStringLiteral("RISE")).value(0).toLong();
    printf("the cursor's rise: %ld KB\n", rise_kb);
    if (!testsupport::under_address_sanitizer) {
        EXPECT_GE(rise_kb, 0);
        EXPECT_LT(rise_kb, 16 * 1024) << rise_kb / 1024 << " MB held for a result of about 41 MB";
    }
}

TEST_F(ScriptDbTest, CursorWithoutRowsAndReopen)
{
    EXPECT_EQ(run("declare @c varchar(10)\n"
                  "declare c cursor for select code from item where qty > 100\n"
                  "open c\nprint @@fetch_status\nprint @@rowcount\nclose c\n"
                  "open c\nfetch next from c into @c\nprint @@fetch_status\nclose c\ndeallocate c"),
              "-1|0|-1");
}

TEST_F(ScriptDbTest, UpdateSetsRowsAffected)
{
    EXPECT_EQ(run("declare @d int\nset @d = 5\nupdate item set qty = qty + @d where qty > 0\nprint @@rowcount\n"
                  "delete from item where code = 'C'\nprint @@rowcount"),
              "3|1");
    EXPECT_EQ(erp->scalar(QStringLiteral("select sum(qty) from item")).toLongLong(), 13);
}

TEST_F(ScriptDbTest, TextInsideLiteralsIsSentUnchanged)
{
    EXPECT_EQ(run("update item set note = 'a#b [x] ado.y' where code = 'A'\nprint @@rowcount"), "1");
    EXPECT_EQ(erp->scalar(QStringLiteral("select note from item where code = 'A'")).toString(),
              QStringLiteral("a#b [x] ado.y"));
}

TEST_F(ScriptDbTest, TrimKeepsItsSide)
{
    EXPECT_EQ(run("declare @l varchar(20), @r varchar(20)\n"
                  "select @l = ltrim('  ab  ') + '|', @r = rtrim('  ab  ') + '|' from item where code = 'A'\n"
                  "print @l\nprint @r"),
              "ab  ||  ab|");
}

TEST_F(ScriptDbTest, ConcatenationWithTextVariable)
{
    EXPECT_EQ(run("declare @s varchar(10), @r varchar(60)\nset @s = '-x'\n"
                  "select @r = code + @s + note from item where code = 'A'\nprint @r"),
              "A-xfirst");
}

TEST_F(ScriptDbTest, GetdateIsTheSessionClock)
{
    rvs::engine().session_clock = [] { return QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)); };
    EXPECT_EQ(run("declare @d datetime, @n int\nselect @d = getdate()\n"
                  "print @d\n"
                  "select @n = count(*) from item where made < getdate()\nprint @n"),
              "2026-05-06 07:08:09.000|1");
    rvs::engine().session_clock = nullptr;
}

TEST_F(ScriptDbTest, QualifiedTableRunsOnItsDatabase)
{
    EXPECT_EQ(run("declare @n int\nselect @n = sum(qty) from morvi_sys.dbo.[stock]\nprint @n\n"
                  "update morvi_sys..stock set qty = 0 where code = 'A'\nprint @@rowcount"),
              "42|1");
    EXPECT_EQ(other->scalar(QStringLiteral("select qty from stock where code = 'A'")).toInt(), 0);
}

TEST_F(ScriptDbTest, UseStatementDoesNothing)
{
    // "use" does not move the statements that follow
    EXPECT_EQ(run("declare @n int\nuse morvi_sys\nselect @n = count(*) from item\nprint @n"), "3");
}

TEST_F(ScriptDbTest, StatementsSpanningTwoDatabasesAreRefused)
{
    std::string r = run("declare @n int\n"
                        "select @n = count(*) from morvi_sys..stock where code in (select code from item)");
    EXPECT_THAT(r, HasSubstr("!"));
    EXPECT_THAT(r, HasSubstr("系统暂不支持跨数据操作,第2行"));
    r = run("update item set qty = 1 where code in (select code from morvi_sys..stock)");
    EXPECT_THAT(r, HasSubstr("系统暂不支持跨数据操作"));
}

TEST_F(ScriptDbTest, UnknownDatabaseFailsWhenRun)
{
    EXPECT_THAT(run("declare @n int\nselect @n = count(*) from nodb.dbo.item"), HasSubstr("数据库未定义:nodb"));
}

TEST_F(ScriptDbTest, InsertSelectAcrossDatabasesCopiesRows)
{
    EXPECT_EQ(run("insert into morvi_sys.dbo.copy_target (code, qty) select code, qty from item where qty >= 2\n"
                  "print @@rowcount"),
              "2");
    EXPECT_EQ(other->scalar(QStringLiteral("select count(*) from copy_target")).toInt(), 2);
    EXPECT_EQ(other->scalar(QStringLiteral("select sum(qty) from copy_target")).toInt(), 5);
    // column counts must match
    EXPECT_THAT(run("insert into morvi_sys..copy_target (code) select code, qty from item"),
                HasSubstr("来源字段与插入字段不匹配!"));
    // without a column list there is no target query
    EXPECT_THAT(run("insert into morvi_sys..copy_target select code, qty from item"), HasSubstr("系统错误:000025,第1行"));
}

TEST_F(ScriptDbTest, InsertSelectInOneDatabaseRunsAsOneStatement)
{
    erp->execute(QStringLiteral("create table item_copy (code varchar(10), qty integer)"));
    EXPECT_EQ(run("insert into item_copy (code, qty) select code, qty from item\nprint @@rowcount"), "3");
}

TEST_F(ScriptDbTest, DatabaseProcedureCalls)
{
    // positional arguments go to the inputs in order, outputs by position
    EXPECT_EQ(run("declare @s int, @d int\nexec p_add 7, 2, @s output, @d output\nprint @s\nprint @d"), "9|5");
    // named arguments
    EXPECT_EQ(run("declare @s int, @x int\nset @x = 10\nexec p_add @a = @x, @b = 4, @s = @s out\nprint @s"), "14");
    // a database qualifier that is not connected
    std::string r = run("exec nodb.dbo.p_add 1, 2");
    EXPECT_THAT(r, HasSubstr("编译prc对象失败:"));
    EXPECT_THAT(r, HasSubstr("该名称的数据库未找到:nodb"));
}

TEST_F(ScriptDbTest, NestedSelectInExpression)
{
    EXPECT_EQ(run("declare @n int\nset @n = (select max(qty) from item) + 1\nprint @n\n"
                  "if exists (select 1 from item where qty = 3) print 'yes'"),
              "4|yes");
}

TEST_F(ScriptDbTest, PooledTextsShareQueryObjects)
{
    const QString text = QStringLiteral("declare @n int\nselect @n = count(*) from item\nprint @n");
    printed.clear();
    rvs::script_run(text, erp.get(), nullptr, false);
    ASSERT_EQ(backend.pool_size(), 1);
    rvs::script_run(text, erp.get(), nullptr, false);
    rvs::script_run(QStringLiteral("update item set qty = qty where code = 'A'\nprint @@rowcount"), erp.get(), nullptr,
                    false);
    EXPECT_EQ(printed.join('|').toStdString(), "3|3|1");
    // one query object and one command object, both back in the pool
    EXPECT_EQ(backend.pool_size(), 2);
    EXPECT_EQ(backend.pool_in_use(), 0);
}

TEST_F(ScriptDbTest, QueryObjectsKeepTheirProvider)
{
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), erp.get(),
                                    QStringLiteral("select code from item order by code"));
    ASSERT_TRUE(f);
    rvs::Tsql_rec* s = f->object->select_nodes.at(0)->sql;
    EXPECT_TRUE(rvs::query_provider_name(s->query.get()).startsWith(QStringLiteral("prd_")));
    rvs::fun_run(f);
    rv::ClientDataset* ds = rvs::query_dataset(s->query.get());
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->recordCount(), 3);
    rvs::fun_free(f);
}

} // namespace

namespace {

// A cursor's name stands for the cursor of that name declared last and not
// deallocated: once one is deallocated and another declared under its name,
// the same statements read the new one, however often they ran before.
TEST_F(ScriptDbTest, ACursorNameFollowsItsRedeclaration)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        // one after the other, each with its own statements
        {"declare @c varchar(10)\n"
         "declare c cursor for select code from item order by code\n"
         "open c\nfetch next from c into @c\nprint @c\nfetch next from c into @c\nprint @c\nclose c\ndeallocate c\n"
         "declare c cursor for select code from item order by code desc\n"
         "open c\nfetch next from c into @c\nprint @c\nclose c\ndeallocate c",
         "A|B|C"},
        // the same statements in a loop, the name moving to the second cursor
        // on the second round
        {"declare @i int, @c varchar(10)\n"
         "declare c cursor for select code from item order by code\n"
         "set @i = 0\n"
         "while @i < 2\nbegin\n"
         "  set @i = @i + 1\n"
         "  if @i = 2\n  begin\n    declare c cursor for select code from item order by code desc\n  end\n"
         "  open c\n  fetch next from c into @c\n"
         "  while @@fetch_status = 0\n  begin\n    print @c\n    fetch next from c into @c\n  end\n"
         "  close c\n  deallocate c\n"
         "end",
         "A|B|C|C|B|A"},
        // a deallocated cursor with no other of its name is not there any more
        {"declare @c varchar(10)\n"
         "declare c cursor for select code from item order by code\n"
         "open c\nfetch next from c into @c\nprint @c\nclose c\ndeallocate c\n"
         "fetch next from c into @c",
         "A! \\n 第8行\\n系统错误:000017"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(run(QString::fromUtf8(c.source)), c.expected);
    }
}

TEST_F(ScriptDbTest, ReenteredObjectGetsItsOwnCursor)
{
    backend.memory_store().put(QStringLiteral("p_walk"),
                               QStringLiteral("create procedure p_walk (@d int) as\n"
                                              "declare @c varchar(10), @n int\n"
                                              "declare cur cursor for select code from item order by code\n"
                                              "open cur\n"
                                              "fetch next from cur into @c\n"
                                              "while @@fetch_status = 0\n"
                                              "begin\n"
                                              "  if @d < 1\n"
                                              "  begin\n"
                                              "    set @n = @d + 1\n"
                                              "    exec p_walk @n\n"
                                              "  end\n"
                                              "  print @c\n"
                                              "  fetch next from cur into @c\n"
                                              "end\n"
                                              "close cur\n"
                                              "deallocate cur\n"));
    EXPECT_EQ(run("exec p_walk 0"), "A|B|C|A|A|B|C|B|A|B|C|C");
}

TEST_F(ScriptDbTest, QualifiedProcedureRunsOnItsDatabase)
{
    other->execute(QStringLiteral("create procedure p_other returns (r integer) as begin r = 7; end"));
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), erp.get(),
                                    QStringLiteral("declare @r int\nexec morvi_sys.dbo.p_other @r output\nprint @r"));
    ASSERT_TRUE(f);
    printed.clear();
    rvs::fun_run(f);
    EXPECT_EQ(printed.join('|'), QStringLiteral("7"));
    int calls = 0;
    f->object->pool_prc.each([&](rvs::Tprc_rec* p) {
        if (!p->is_db_proc)
            return; // the print
        ++calls;
        // the qualifiers as written, the procedure's own name upper-cased
        EXPECT_EQ(rvs::procedure_component_name(p->proc.get()), QStringLiteral("morvi_sys.dbo.P_OTHER"));
    });
    EXPECT_EQ(calls, 1);
    rvs::fun_free(f);
}

TEST_F(ScriptDbTest, TemporaryTableNeedsTheSessionId)
{
    EXPECT_THAT(run("declare @n int\nselect @n = count(*) from #tmp"), HasSubstr("临是表隔离错误!"));
}

TEST_F(ScriptDbTest, ExecArgumentFormat)
{
    EXPECT_THAT(run("declare @s int\nexec p_add @a = 1, 2"), HasSubstr("存储过程参数传入格式有误(p_add)"));
}

} // namespace
