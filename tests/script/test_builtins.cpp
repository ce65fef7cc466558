// Built-in functions as tables of calls with their results and error texts;
// the ones that reach the database run against a real business database.

#include "script_support.h"
#include "test_object_store_fixture.h"

#include "core/globals.h"

namespace {

// One table row. The call's result passes through a variable of the declared type before it is
// printed, so the expected text also includes the conversion to that type.
struct Call {
    const char* expr;   // the call, assigned to @x
    const char* type;   // @x's declared type
    // Only a leading "!" marks an error row. check() adds the line prefix, so the row holds the
    // bare message.
    const char* expect; // what print @x shows, or "!" and the error message
};

// Sits in the same unnamed namespace as Call, so argument-dependent lookup finds it when check()
// streams a row. A failing row is then named by its expression.
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.expr; }

} // namespace

// Turns table rows into small scripts and runs them on the in-memory store set up by ScriptTest.
// Calls that need a real database belong in the EngineDbTest cases further down.
class BuiltinTest : public ScriptTest {
protected:
    // Runs the half-open range [begin, end). The row {"len('中文')", "int", "2"} becomes "declare @x
    // int", "set @x = len('中文')" and "print @x", and must print 2. A mismatch is recorded without
    // stopping the loop, so one run reports all failing rows.
    void check(const Call* begin, const Call* end)
    {
        for (const Call* c = begin; c != end; ++c) {
            // Both markers are filled by a single arg() call on purpose: a "%1" inside an
            // expression stays as it is, whereas chained arg() calls would substitute into text
            // already inserted.
            QString src = QStringLiteral("declare @x %1\nset @x = %2\nprint @x")
                              .arg(QString::fromUtf8(c->type), QString::fromUtf8(c->expr));
            std::string want = c->expect;
            if (!want.empty() && want[0] == '!')
                want = "! \\n 第2行\\n" + want.substr(1);
            EXPECT_EQ(run(src), want) << *c;
        }
    }
};

// The table must be a true array, because std::begin and std::end cannot take the size from a
// pointer. check() is a protected member, so the macro works only inside BuiltinTest cases.
#define CHECK_CALLS(table) check(std::begin(table), std::end(table))

// Month 12, day 13 and year 26 all differ, so swapped date parts show up in the result. Styles 130
// and 131 use a twelve-hour clock: 20:05 becomes 08:05 with PM, and 00:30 becomes 12:30 with AM.
TEST_F(BuiltinTest, ConvertGivesTheTextOfEachDateStyle)
{
    // @x is wide enough for all the results, so where a text is cut, the type inside convert did
    // it: varchar(10) there keeps just "2026-12-13".
    const Call calls[] = {
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 120)", "varchar(40)", "2026-12-13 08:05:09"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 20)", "varchar(40)", "2026-12-13 08:05:09"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 121)", "varchar(40)", "2026-12-13 08:05:09"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 21)", "varchar(40)", "2026-12-13 08:05:09"},
        // "/" stands for the program's date separator
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 101)", "varchar(40)", "12-13-2026"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 102)", "varchar(40)", "26.12.13"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 103)", "varchar(40)", "13-12-2026"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 104)", "varchar(40)", "13.12.26"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 105)", "varchar(40)", "13-12-26"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 108)", "varchar(40)", "08:05:09"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 110)", "varchar(40)", "12-13-26"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 111)", "varchar(40)", "26-12-13"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 112)", "varchar(40)", "20261213"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 114)", "varchar(40)", "08:05:09:123"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 126)", "varchar(40)", "2026-12-13T08:05:09.123"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 127)", "varchar(40)", "2026-12-13T08:05:09.123Z"},
        {"convert(varchar(40), '2026-12-13 08:05:09.123', 130)", "varchar(40)", "13 Dec 2026 08:05:09:123AM"},
        {"convert(varchar(40), '2026-05-01 20:05:09.123', 131)", "varchar(40)", "01-05-26 08:05:09:123PM"},
        {"convert(varchar(40), '2026-05-01 00:30:00', 130)", "varchar(40)", "01 May 2026 12:30:00:000AM"},
        // the type's length cuts the text
        {"convert(varchar(10), '2026-12-13 08:05:09', 120)", "varchar(40)", "2026-12-13"},
        {"convert(varchar(40), '', 120)", "varchar(40)", ""},
        {"convert(varchar(40), '2026-12-13', 999)", "varchar(40)", "!传入的格式无效:999"},
        {"convert(varchar(40), '2026-12-13')", "varchar(40)", "!convert函数传入的参数不足!"},
    };
    CHECK_CALLS(calls);
    // a datetime value converts as well
    EXPECT_EQ(run("declare @d datetime, @s varchar(30)\nset @d = '2026-12-13 08:05:09'\n"
                  "set @s = convert(varchar(30), @d, 120)\nprint @s"),
              "2026-12-13 08:05:09");
    // The current date changes from run to run, so only its shape is tested. Style 112 gives
    // yyyymmdd and varchar(4) keeps the year.
    std::string year = run("declare @s varchar(30)\nset @s = convert(varchar(4), getdate(), 112)\nprint @s");
    EXPECT_EQ(year.size(), 4u);
    // Position 0 is valid even for an empty string, so substr cannot throw when the size check
    // above has failed. The expected "20" holds for the years 2000 to 2099.
    EXPECT_EQ(year.substr(0, 2), "20");
}

// Two units are in play. len, substring and charindex count characters, while datalength, left and
// right count bytes: two for "中", four for "𠀀". So left('a𠀀b', 5) needs 1 + 4 bytes and keeps both
// characters, while a count of 4 keeps just "a".
TEST_F(BuiltinTest, TextFunctionsCountChineseCharactersAndBytes)
{
    // substring('abc', 0, 2) gives "a" because position 0 lies before the text and uses up one of
    // the two characters. charindex returns a position counted from the start of the text even
    // when the search begins later, and a start below 1 acts like 1. replace ignores case.
    const Call calls[] = {
        {"len('中文')", "int", "2"},
        {"datalength('中文')", "int", "4"},
        {"datalength('ab')", "int", "2"},
        {"datalength(null)", "int", "0"},
        {"len('a', 'b')", "int", "!Len函数传入的参数过多!"},
        {"left('中文ab', 2)", "varchar(10)", "中"},
        {"right('中文ab', 4)", "varchar(10)", "文ab"},
        // a count that ends inside a double-byte character leaves that
        // character out: no half character, no letter swallowed by it
        {"left('中文ab', 3)", "varchar(10)", "中"},
        {"left('中文ab', 1)", "varchar(10)", ""},
        {"right('中文ab', 3)", "varchar(10)", "ab"},
        {"right('中文测试abc', 4)", "varchar(10)", "abc"},
        {"right('a中', 1)", "varchar(10)", ""},
        {"left('a中b', 20)", "varchar(10)", "a中b"},
        {"right('a中b', 20)", "varchar(10)", "a中b"},
        {"left('a𠀀b', 4)", "varchar(10)", "a"},
        {"left('a𠀀b', 5)", "varchar(10)", "a𠀀"},
        {"right('a𠀀b', 3)", "varchar(10)", "b"},
        {"left('abc', 'x')", "varchar(10)", ""},
        {"substring('中文abc', 2, 2)", "varchar(10)", "文a"},
        {"substring('abc', 0, 2)", "varchar(10)", "a"},
        {"charindex('b', 'abcabc')", "int", "2"},
        {"charindex('b', 'abcabc', 3)", "int", "5"},
        {"charindex('b', 'abcabc', 1)", "int", "2"},
        {"charindex('b', 'abcabc', -4)", "int", "2"},
        {"charindex('文', '中文')", "int", "2"},
        {"charindex('x', 'abc')", "int", "0"},
        {"charindex('x')", "int", "!charindex函数传入的参数不足!"},
        {"replace('aBcabc', 'b', 'x')", "varchar(10)", "axcaxc"},
        {"replace('中文中', '中', '华')", "varchar(10)", "华文华"},
        {"replace('a', 'b')", "varchar(10)", "!repalce函数传入的参数不足!"},
        {"upper('abc中')", "varchar(10)", "ABC中"},
        {"lower('ABC中')", "varchar(10)", "abc中"},
        {"trim('  a b  ')", "varchar(10)", "a b"},
        // the text of a char argument has no trailing blanks, whatever ltrim does
        {"ltrim('  a  ') + '|'", "varchar(10)", "a|"},
        {"rtrim('  a  ') + '|'", "varchar(10)", "  a|"},
        {"rtrim('a', 'b')", "varchar(10)", "!trim函数传入的参数过多!"},
        {"char(65)", "varchar(10)", "A"},
        {"isnull(null, 'y')", "varchar(10)", "y"},
        {"coalesce(null, 'y', 'z')", "varchar(10)", "!isnull函数传入的参数过多!"},
        {"isnumeric('1.5')", "int", "1"},
        {"isnumeric('1.5x')", "int", "0"},
        {"isdate('2020-02-28')", "int", "1"},
        {"isdate('2020-02-30')", "int", "0"},
    };
    CHECK_CALLS(calls);
}

// Halves round away from zero, so 2.345 gives 2.35 and -2.345 gives -2.35; a third argument of 1
// cuts instead and gives 2.34. round refuses text, but floor takes 'x' as 0.
TEST_F(BuiltinTest, NumberFunctions)
{
    // round's results go into varchar so that their exact digits are compared: round(7, 2) must
    // print "7", with no zeros added.
    const Call calls[] = {
        {"round(2.345, 2)", "varchar(20)", "2.35"},
        {"round(2.345, 2, 1)", "varchar(20)", "2.34"},
        {"round(-2.345, 2)", "varchar(20)", "-2.35"},
        {"round(1234.5, 0)", "varchar(20)", "1235"},
        {"round(7, 2)", "varchar(20)", "7"},
        {"round('2.5', 0)", "varchar(20)", "!Round()函数传入的参数类型有误!"},
        {"round(2.5)", "varchar(20)", "!Round()函数传入的参数不足!"},
        {"round(2.5, 1, 1, 1)", "varchar(20)", "!Round()函数传入的参数过多!"},
        {"ceiling(1.2)", "int", "2"},
        {"ceiling(-1.2)", "int", "-1"},
        {"floor(-1.2)", "int", "-2"},
        {"floor('x')", "int", "0"},
        {"abs(-3.5)", "varchar(10)", "3.5"},
        {"abs(4)", "int", "4"},
        {"abs()", "int", "!Abs函数传入的参数不足!"},
    };
    CHECK_CALLS(calls);
}

// dateadd falls back to the last day of a shorter month: 2020-01-31 plus a quarter is 2020-04-30.
// datediff does not simply drop a part unit: 90 minutes count as 2 hours and 30 seconds as 1
// minute. Weeks follow ISO numbering, so 2021-01-01 is in week 53, and Sunday is day 7.
TEST_F(BuiltinTest, DateFunctions)
{
    const Call calls[] = {
        {"dateadd(year, 1, '2020-02-29')", "datetime", "2021-02-28 00:00:00.000"},
        {"dateadd(quarter, 1, '2020-01-31')", "datetime", "2020-04-30 00:00:00.000"},
        {"dateadd(week, -1, '2020-01-03')", "datetime", "2019-12-27 00:00:00.000"},
        {"dateadd(hour, 25, '2020-01-01')", "datetime", "2020-01-02 01:00:00.000"},
        {"dateadd(mi, 90, '2020-01-01')", "datetime", "2020-01-01 01:30:00.000"},
        {"dateadd(ss, 61, '2020-01-01')", "datetime", "2020-01-01 00:01:01.000"},
        {"dateadd(ms, 1500, '2020-01-01')", "datetime", "2020-01-01 00:00:01.500"},
        {"dateadd('xx', 1, '2020-01-01')", "datetime", "!dateadd传入的格式无效:xx"},
        {"datediff(hour, '2020-01-01 00:00', '2020-01-01 01:30')", "int", "2"},
        {"datediff(minute, '2020-01-01 00:00', '2020-01-01 00:00:30')", "int", "1"},
        {"datediff(second, '2020-01-01 00:00:10', '2020-01-01 00:00:00')", "int", "-10"},
        {"datediff(week, '2020-01-01', '2020-01-15')", "int", "2"},
        {"datediff(day, '2020-01-01', '2020-01-01')", "int", "0"},
        {"datediff(year, '2020-01-01', '2021-01-01')", "int", "2"},
        {"datediff('zz', '2020-01-01', '2020-01-02')", "int", "!datediff函数不支持该标识:zz"},
        {"datediff(day, 'abc', '2020-01-02')", "int", "!datediff函数传入的日期有误!"},
        {"datepart(year, '2020-08-15 13:14:15.016')", "int", "2020"},
        {"datepart(month, '2020-08-15 13:14:15.016')", "int", "8"},
        {"datepart(qq, '2020-08-15 13:14:15.016')", "int", "3"},
        {"datepart(dd, '2020-08-15 13:14:15.016')", "int", "15"},
        {"datepart(hh, '2020-08-15 13:14:15.016')", "int", "13"},
        {"datepart(mi, '2020-08-15 13:14:15.016')", "int", "14"},
        {"datepart(ss, '2020-08-15 13:14:15.016')", "int", "15"},
        {"datepart(ms, '2020-08-15 13:14:15.016')", "int", "16"},
        {"datepart(week, '2021-01-01')", "int", "53"},
        {"datepart(dw, '2024-01-07')", "int", "7"},
        {"datepart('zz', '2020-01-01')", "int", "!datepart传入的格式无效:zz"},
        {"datepart(year, 5)", "int", "!datepart传入的格式无效:5"},
        {"cursor_status()", "int", "0"},
    };
    CHECK_CALLS(calls);
    // The value of getdate() cannot be predicted, so the script only tests that it is not null.
    EXPECT_EQ(run("declare @d datetime\nset @d = getdate()\nif @d is null print 'null' else print 'set'"), "set");
    EXPECT_EQ(run("exec raiserror 'x'"), "! \\n 第1行\\nraiserror函数传入的参数不足!");
    EXPECT_EQ(run("exec raiserror 'x', 16, 1, 2"), "! \\n 第1行\\nraiserror函数传入的参数过多!");
}

// ---------------------------------------------------------------------------
// Built-ins that reach the database

using objtest::EngineDbTest;

// In this fixture a printed number carries a leading "#", unlike in the BuiltinTest tables. A user
// table gives 1, whatever the case of its name, and other names give 0.
TEST_F(EngineDbTest, ObjectIdFindsUserTablesOnly)
{
    EXPECT_EQ(run("declare @i int\nset @i = object_id('p_object')\nprint @i"), "#1");
    EXPECT_EQ(run("declare @i int\nset @i = object_id('P_OBJECT')\nprint @i"), "#1");
    // This is a Firebird system table: it exists, yet it must count as not found.
    EXPECT_EQ(run("declare @i int\nset @i = object_id('rdb$relations')\nprint @i"), "#0");
    EXPECT_EQ(run("declare @i int\nset @i = object_id('nope')\nprint @i"), "#0");
    // the name is a value, not SQL
    EXPECT_EQ(run("declare @i int\nset @i = object_id('x'' or ''1''=''1')\nprint @i"), "#0");
    EXPECT_EQ(run("declare @i int\nset @i = object_id()"), "! \\n 第2行\\nobject_id函数传入的参数不足!");
}

// The steps build on each other: the rows p_x and p_y inserted first are read by the later selects
// and counted at the end.
TEST_F(EngineDbTest, ExecCmdAndExecSqlBindTheirArgumentsAndCountRows)
{
    // Arguments fill the named markers in order of appearance, so in the update '4' goes to :f and
    // 'p_%' to :p. That pattern matches both inserted names, hence the second count of 2.
    EXPECT_EQ(run("exec exec_cmd 'insert into p_object (obj_name, data, flag) values (:n, :d, :f)', 'p_x', 'print 1', '3'\n"
                  "print @@rowcount\n"
                  "exec exec_cmd 'insert into p_object (obj_name, data, flag) values (:n, :d, :f)', 'p_y', '中文', null\n"
                  "exec exec_cmd 'update p_object set flag = :f where obj_name like :p', '4', 'p_%'\n"
                  "print @@rowcount"),
              "#1|#2");
    // the first row's columns go to the output arguments after the
    // parameters; a third target beyond the two columns keeps its value
    EXPECT_EQ(run("declare @a varchar(20), @b varchar(20), @c varchar(20)\nset @c = 'kept'\n"
                  "exec exec_sql 'select obj_name, data from p_object where obj_name = :n', 'p_y', @a output, "
                  "@b output, @c output\n"
                  "print @a\nprint @b\nprint @c\nprint @@rowcount"),
              "p_y|中文|kept|#1");
    // no row: the targets become null
    EXPECT_EQ(run("declare @a varchar(20)\nset @a = 'x'\n"
                  "exec exec_sql 'select obj_name from p_object where obj_name = :n', 'none', @a output\n"
                  "if @a is null print 'null'"),
              "null");
    // Only the table name is looked for, not the database's full wording. Firebird folds unquoted
    // names to upper case.
    std::string out = run("exec_sql('select * from no_such_table')");
    EXPECT_NE(out.find("NO_SUCH_TABLE"), std::string::npos) << out;
    EXPECT_EQ(run("exec_cmd()"), "! \\n 第1行\\nexec_cmd函数传入的参数不足!");
    // an object compiled for no connection has no database to run on
    rvs::engine().cur_connection = nullptr;
    // Compiled outside the try block, so only an error from running the object can satisfy the
    // check below.
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), nullptr, QStringLiteral("exec exec_cmd 'delete from p_object'"));
    try {
        rvs::fun_run(f);
        // Records the failure without leaving the test, so the object is still freed.
        ADD_FAILURE() << "ran without a database";
    } catch (const rvs::ScriptError& e) {
        // Compares the end of the text because a position prefix may come before the message.
        EXPECT_TRUE(e.text().endsWith(QStringLiteral("数据库未定义:"))) << e.text().toStdString();
    }
    rvs::fun_free(f);
    // Both inserted rows are still there, which proves that the delete never reached the database.
    EXPECT_EQ(Dm_Data->morvi_erp.scalar(QStringLiteral("select count(*) from p_object")).toInt(), 2);
}

TEST_F(EngineDbTest, SpIdReadsTheConnectionIdOnce)
{
    // Zero stands for an id not read yet. A value left by a fixture or another test would keep
    // sp_id from asking the database.
    session_id = 0;
    std::string out = run("declare @i int\nset @i = sp_id()\nprint @i");
    // current_connection is the number of the Firebird attachment that runs the query, so the two
    // ids agree only if sp_id asked over this same connection.
    qint64 id = Dm_Data->morvi_erp.scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    EXPECT_EQ(out, "#" + std::to_string(id));
    // sp_id must also leave the id in the global, where later readers such as @@spid find it.
    EXPECT_EQ(session_id, id);
}
