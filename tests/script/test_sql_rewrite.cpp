// The rewriting of embedded T-SQL for Firebird: sql_translate on plain SQL
// texts, and the statements of compiled scripts (where declared variables
// decide casts, isnull defaults and concatenation).

#include "script/db_backend.h"
#include "script/engine.h"
#include "script/sql_rewrite.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Blanks collapsed, none next to parentheses or before commas.
QString norm(QString s)
{
    // A blank after a closing parenthesis or after a comma survives: "values ( 1 , 2 ) x" becomes
    // "values(1, 2) x". The patterns know nothing of quotes, so the inside of a string literal is
    // changed in the same way.
    s = s.simplified();
    s.replace(QRegularExpression(QStringLiteral("\\s*\\(\\s*")), QStringLiteral("("));
    s.replace(QRegularExpression(QStringLiteral("\\s*\\)")), QStringLiteral(")"));
    s.replace(QRegularExpression(QStringLiteral("\\s*,")), QStringLiteral(","));
    return s;
}

// The expected text is compared as it stands, since norm is applied to the result alone. It has to
// be written in normal form already, as in "select('a' || b) || c from t", without the blank
// before the parenthesis.
struct Row {
    const char* what;
    const char* input;
    const char* expected; // normalised; starting with "!": an error containing the rest
};

// Gives each test a freshly started engine with a DbBackend attached, and two ways to a rewritten
// text: translate for bare SQL, compiled for a script whose declarations matter. Both turn a
// ScriptError into a text with "!" in front, so one table can hold results and refusals, and check
// tells them apart by that sign.
class SqlRewrite : public ::testing::Test {
protected:
    rvs::DbBackend backend;

    void SetUp() override
    {
        // Shutting down first drops whatever an earlier test left in the engine, so the start
        // begins from nothing.
        rvs::engine_shutdown();
        rvs::engine_start();
        rvs::set_script_db(&backend);
    }
    void TearDown() override
    {
        // The engine goes down while the backend is still attached. The pointer is cleared
        // afterwards because backend is a member of the fixture and dies with it.
        rvs::engine_shutdown();
        rvs::set_script_db(nullptr);
    }

    static QString translate(const QString& text)
    {
        try {
            return norm(rvs::sql_translate(text));
        } catch (const rvs::ScriptError& e) {
            // The message is not normalised, so a row for a refusal has to quote it with its own
            // blanks.
            return QStringLiteral("!") + e.text();
        }
    }

    // The SQL text of the one select or command statement of a script.
    static QString compiled(const QString& source)
    {
        // Stays null when fun_get throws on a script that does not compile. The cleanup at the end
        // tests for that.
        rvs::Tfun_rec* f = nullptr;
        QString out;
        try {
            f = rvs::fun_get(QStringLiteral("test"), QString(), nullptr, source);
            rvs::Tuser_fun* obj = f->object.get();
            // Selects and commands are kept in different places of the compiled object, so both
            // are searched. The last text found wins, with commands after selects, which is why a
            // script given to this helper should hold a single statement.
            for (rvs::Tmdl_rec* n : obj->select_nodes)
                if (n->sql && !n->sql->sql_text.isEmpty())
                    out = n->sql->sql_text;
            obj->pool_cmd.each([&](rvs::Tcmd_rec* c) {
                if (!c->sql_text.isEmpty())
                    out = c->sql_text;
            });
            out = norm(out);
        } catch (const rvs::ScriptError& e) {
            out = QStringLiteral("!") + e.text();
        }
        // Freed after the try block, so an error raised while the texts are read still releases
        // the entry. The result is a QString of its own and outlives the compiled object.
        if (f)
            rvs::fun_free(f);
        return out;
    }

    // A refusal needs the "!" and the quoted message somewhere in the text, so the row may leave
    // out what surrounds it. For other rows the whole text must be equal, and an unexpected error
    // shows up in the failure output as a text starting with "!".
    static void check(const Row& r, const QString& got)
    {
        const QString expected = QString::fromUtf8(r.expected);
        if (expected.startsWith('!'))
            EXPECT_TRUE(got.startsWith('!') && got.contains(expected.mid(1)))
                << r.what << "\n  got: " << got.toStdString();
        else
            EXPECT_EQ(got.toStdString(), expected.toStdString()) << r.what;
    }
};

TEST_F(SqlRewrite, TranslateTable)
{
    // No variables are declared here, so text is recognised by literals and by isnull with a
    // string default. Several rows come in pairs that mark a limit: in "b + 'x' + c" the one
    // literal turns both signs into ||, while in "b + c = 'x'" the comparison ends the chain
    // before the literal and the + stays. Likewise "select -a" keeps a plain minus, but "b = -c"
    // becomes "-1 * c".
    const Row rows[] = {
        // select and top
        {"top n becomes a rows clause at the end", "select top 10 a from t order by a",
         "select a from t order by a rows 10"},
        {"top without a number stays", "select top a from t", "select top a from t"},
        // select without from
        {"a select without from reads rdb$database", "select 1", "select 1 from rdb$database"},
        {"getdate in a select list is a typed parameter", "select getdate()",
         "select cast(:@@getdate as timestamp) from rdb$database"},
        {"getdate in a where clause is a plain parameter", "select a from t where d < getdate()",
         "select a from t where d < :@@getdate"},
        // casts
        {"cast as datetime becomes timestamp", "select cast(a as datetime), cast(b as smalldatetime) from t",
         "select cast(a as timestamp), cast(b as timestamp) from t"},
        {"cast as date stays", "select cast(a as date) from t", "select cast(a as date) from t"},
        // concatenation
        {"+ next to a string constant", "select 'a' + b from t", "select 'a' || b from t"},
        {"every + of an expression with a string operand", "select b + 'x' + c from t",
         "select b || 'x' || c from t"},
        {"a string at the start makes the whole chain text", "select 'x' + b + c from t",
         "select 'x' || b || c from t"},
        {"+ between columns stays", "select a + b from t", "select a + b from t"},
        {"a chain ends at a comparison", "select a from t where b + c = 'x'", "select a from t where b + c = 'x'"},
        {"parenthesised text operand", "select ('a' + b) + c from t", "select('a' || b) || c from t"},
        {"isnull with a string default is text", "select isnull(a, '-') + b from t",
         "select coalesce(a, '-') || b from t"},
        // functions
        {"isnull becomes coalesce", "select isnull(a, 0) from t", "select coalesce(a, 0) from t"},
        {"ltrim trims leading blanks only", "select ltrim(a) from t", "select trim(leading from a) from t"},
        {"rtrim trims trailing blanks only", "select rtrim(a) from t", "select trim(trailing from a) from t"},
        {"charindex becomes position", "select charindex('x', a) from t", "select position('x', a) from t"},
        {"a leading dbo. is removed from a function", "select dbo.f_x(a) from t", "select f_x(a) from t"},
        {"dbo inside a longer name stays", "select xdbo.f_x(a) from t", "select xdbo.f_x(a) from t"},
        // table names
        {"database, owner and brackets leave the bare table", "select * from erp.dbo.[t1]",
         "select * from t1"},
        {"owner of an update target", "update dbo.t set a = 1", "update t set a = 1"},
        {"delete without from", "delete erp..t where a = 1", "delete t where a = 1"},
        {"insert target with a column list", "insert into [dbo].[t](a, b) values (1, 2)",
         "insert into t(a, b) values(1, 2)"},
        {"brackets anywhere", "select [a] from t where [b] = 1", "select a from t where b = 1"},
        // the ado qualifier
        {"ado. as a whole qualifier is removed", "select ado.a from t", "select a from t"},
        {"ado. inside another name stays", "select tornado.a from t", "select tornado.a from t"},
        {"ado. after another qualifier", "select x.ado.a from t", "select x.a from t"},
        // temporary tables
        {"# of a table becomes a blank", "select a from #tmp", "select a from tmp"},
        {"# inside a string literal stays", "select a from t where b = '#x' and c = 'y#'",
         "select a from t where b = '#x' and c = 'y#'"},
        {"# of a bind parameter stays", "select a from t where b = :#x", "select a from t where b = :#x"},
        // literals and parameters
        {"quotes inside a literal are doubled", "select 'it''s' from t", "select 'it''s' from t"},
        {"a bind parameter stays a parameter", "select a from t where b = :code", "select a from t where b = :code"},
        {"a column named like a bind parameter stays a column", "select code from t where code = :code",
         "select code from t where code = :code"},
        {"a minus after a keyword is the operator", "select -a from t", "select - a from t"},
        {"a sign after an operator keeps its multiplication", "select a from t where b = -c",
         "select a from t where b = -1 * c"},
        // databases
        {"two databases in one statement are refused", "select a from x.dbo.t1 where b in (select c from y.dbo.t2)",
         "!系统暂不支持跨数据操作,第1行"},
        {"the same database twice is one database", "select a from x.dbo.t1 where b in (select c from x.dbo.t2)",
         "select a from t1 where b in(select c from t2)"},
    };
    // A second time the kept translations answer, and a refused text is
    // refused again.
    for (int pass = 0; pass < 2; ++pass) {
        // The pass number in a failure tells a wrong translation (pass 0) from a wrong repeated
        // answer (1 alone). The passes form the outer loop so that the whole table has been
        // translated before the first text comes round again.
        SCOPED_TRACE(pass);
        for (const Row& r : rows)
            check(r, translate(QString::fromUtf8(r.input)));
    }
}

TEST_F(SqlRewrite, EmptyTextGivesEmptyText)
{
    // QString compares null and empty as equal, so this holds for either kind of empty result. The
    // second text has nothing left once its comment is dropped.
    EXPECT_EQ(rvs::sql_translate(QString()), QString());
    EXPECT_EQ(rvs::sql_translate(QStringLiteral("  -- only a comment")), QString());
}

TEST_F(SqlRewrite, ScriptStatementTable)
{
    // The declared type of a variable decides the outcome. With isnull the default follows the
    // variable: 0 becomes 0.0000 beside numeric(18,4) but 0.000000 beside an int, and '' is cast
    // to varchar(20) beside a varchar(20), or to varchar(50) when the length is 0. Position counts
    // as well: the same @x is bare in "b = :@x" and cast inside "in (@x)", and a command's select
    // list leaves it bare where a select statement's list casts it.
    const Row rows[] = {
        {"isnull over a varchar variable and an empty string",
         "declare @s varchar(20)\nselect a from t where b = isnull(@s, '')",
         "select a from t where b = coalesce(cast(:@s as varchar(20)), cast('' as varchar(20)))"},
        {"isnull over a variable without length", "declare @s char(0)\nupdate t set b = isnull(@s, '')",
         "update t set b = coalesce(:@s, cast('' as varchar(50)))"},
        {"isnull over a numeric variable and 0", "declare @n numeric(18,4)\nselect a from t where b = isnull(@n, 0)",
         "select a from t where b = coalesce(cast(:@n as numeric(18,4)), 0.0000)"},
        {"isnull over an integer variable and 0", "declare @i int\nupdate t set b = isnull(@i, 0)",
         "update t set b = coalesce(:@i, 0.000000)"},
        {"+ next to the isnull default cast", "declare @s varchar(20)\nselect a from t where b = isnull(@s, '') + c",
         "select a from t where b = coalesce(cast(:@s as varchar(20)), cast('' as varchar(20))) || c"},
        {"+ between two numeric variables stays", "declare @a int, @b int\nselect a from t where c = @a + @b",
         "select a from t where c = :@a + :@b"},
        {"+ with a text variable", "declare @s varchar(10)\nselect a from t where b = c + @s",
         "select a from t where b = c || :@s"},
        {"a text variable makes the whole chain text", "declare @s varchar(10)\nselect a from t where b = @s + c + d",
         "select a from t where b = :@s || c || d"},
        {"a char variable is text too", "declare @s char(2)\nupdate t set a = b + @s",
         "update t set a = b || :@s"},
        {"variables in the select list are cast", "declare @d datetime, @i int\nselect @d, @i, a from t",
         "select cast(:@d as timestamp), cast(:@i as integer), a from t"},
        {"numeric casts keep to Firebird's 18 digits", "declare @n numeric(38,2)\nselect @n",
         "select cast(:@n as numeric(18,2)) from rdb$database"},
        {"a where variable is plain, inside parentheses it is cast",
         "declare @x int\nselect a from t where b = @x and c in (@x)",
         "select a from t where b = :@x and c in(cast(:@x as integer))"},
        {"select-list targets leave the text", "declare @x int, @y varchar(5)\nselect @x = count(*), @y = max(b) from t",
         "select count(*), max(b) from t"},
        {"an empty string target becomes trim", "declare @s varchar(5)\nselect @s = ''",
         "select trim(' ') from rdb$database"},
        {"commands bind variables without casts", "declare @x int\nupdate t set a = @x where b = 'q#'",
         "update t set a = :@x where b = 'q#'"},
        {"a variable of a command's select list is not cast",
         "declare @x int\ninsert into t(a) select @x from u",
         "insert into t(a) select :@x from u"},
    };
    // Each script is compiled but not run, so the tables t and u need not exist.
    for (const Row& r : rows)
        check(r, compiled(QString::fromUtf8(r.input)));
}

TEST_F(SqlRewrite, SelectTargetsBecomeIntoVariables)
{
    // The assignments vanish from the SQL text, so the link between a result column and its
    // variable has to be kept beside it. This test follows that link through the chained into_vars
    // records.
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), nullptr,
                                    QStringLiteral("declare @x int, @y int\nselect @x = a, @y = b from t"));
    ASSERT_TRUE(f);
    rvs::Tuser_fun* obj = f->object.get();
    ASSERT_EQ(obj->select_nodes.size(), 1u);
    // Each record holds a variable and the zero-based column that feeds it. The chain runs
    // backwards, so readers must go by index and not by the place in the chain: @y comes first
    // here but takes column 1, b.
    rvs::Tsql_var* iv = obj->select_nodes[0]->sql->into_vars;
    // the last target first
    ASSERT_TRUE(iv && iv->next);
    EXPECT_EQ(iv->var_link->name, QStringLiteral("@y"));
    EXPECT_EQ(iv->index, 1);
    EXPECT_EQ(iv->next->var_link->name, QStringLiteral("@x"));
    EXPECT_EQ(iv->next->index, 0);
    rvs::fun_free(f);
}

TEST_F(SqlRewrite, TemporaryTableMarksTheStatement)
{
    // Two statements in one script show that the mark belongs to the statement and not to the
    // script. The second has its # inside a string literal, which names no temporary table and
    // must leave the flag at 0.
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), nullptr,
                                    QStringLiteral("select a from #tmp where spid = @@spid\n"
                                                   "select a from t where b = '#'"));
    ASSERT_TRUE(f);
    rvs::Tuser_fun* obj = f->object.get();
    ASSERT_EQ(obj->select_nodes.size(), 2u);
    EXPECT_EQ(obj->select_nodes[0]->sql->temp_flag, 1);
    EXPECT_EQ(obj->select_nodes[1]->sql->temp_flag, 0);
    rvs::fun_free(f);
}

TEST_F(SqlRewrite, InsertTargetQueryAndCut)
{
    // The column name "selected" is chosen because it begins with the letters of the keyword. A
    // search for the first "select" would stop inside the column list.
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), nullptr,
                                    QStringLiteral("insert into t(a, selected) select x, y from u"));
    ASSERT_TRUE(f);
    f->object->pool_cmd.each([](rvs::Tcmd_rec* c) {
        EXPECT_EQ(norm(c->sql_text).toStdString(), "insert into t(a, selected) select x, y from u");
        // the target query holds "select" once more after its start, so one
        // more occurrence is skipped when the text is cut
        QString target = QStringLiteral("select a,selected from t where 1=0 ");
        // Traced: the target holds "select" at its start and again in "selected", so one
        // occurrence is skipped. In the insert text the first occurrence is the column name and
        // the second starts the real query, which leaves "select x, y from u".
        EXPECT_EQ(norm(rvs::cut_to_select(c->sql_text, target)).toStdString(), "select x, y from u");
    });
    rvs::fun_free(f);
}

TEST(SqlRewriteNames, ProcedureNameKeepsQualifierCase)
{
    EXPECT_EQ(rvs::db_procedure_name(QStringLiteral("ERP.dbo.my_proc")), QStringLiteral("ERP.dbo.MY_PROC"));
    // The last part alone is put in upper case and loses its brackets; the parts before it keep
    // their spelling, as "Dbo" does here.
    EXPECT_EQ(rvs::db_procedure_name(QStringLiteral("Dbo.[p_Calc]")), QStringLiteral("Dbo.P_CALC"));
    EXPECT_EQ(rvs::db_procedure_name(QStringLiteral("p_calc")), QStringLiteral("P_CALC"));
}

TEST(SqlRewriteNames, SelectParamCastTypes)
{
    // The record is filled by hand, without a script, and reused: each step changes one field and
    // keeps the others. The length of 8 therefore still stands when the type changes below.
    rvs::Tvar_rec v;
    v.data_type = rvs::dt_varchar;
    v.length = 0;
    // A length of 0 gives no usable varchar size, so the parameter is left without a cast.
    EXPECT_EQ(rvs::select_param_cast(":@v", &v), QStringLiteral(":@v"));
    v.length = 8;
    // These texts do not pass through norm, so the blank after "cast(" is part of what is
    // expected.
    EXPECT_EQ(rvs::select_param_cast(":@v", &v), QStringLiteral("cast( :@v as varchar(8))"));
    v.data_type = rvs::dt_bool;
    // The length is still 8, yet the cast says 4: for dt_bool the size is fixed. The same goes for
    // dt_null and its 100.
    EXPECT_EQ(rvs::select_param_cast(":@v", &v), QStringLiteral("cast( :@v as varchar(4))"));
    v.data_type = rvs::dt_null;
    EXPECT_EQ(rvs::select_param_cast(":@v", &v), QStringLiteral("cast( :@v as varchar(100))"));
    v.data_type = rvs::dt_blob;
    // Written out instead of EXPECT_THROW because the message is checked too. ADD_FAILURE records
    // the missing error without throwing, so the handler cannot swallow it.
    try {
        rvs::select_param_cast(":@v", &v);
        ADD_FAILURE() << "blob cast accepted";
    } catch (const rvs::ScriptError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("无效的参数类型,错误代号:000024"));
    }
}

} // namespace
