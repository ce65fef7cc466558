// Headers of procedures and functions, and T-SQL table and view definitions
// turned into statements the database engine accepts.

#include "script_support.h"

namespace {

// Compiles each definition with a null connection and looks at the resulting records; nothing is
// run.
class DdlTest : public ScriptTest {
protected:
    // The statement text of the first command node, blanks collapsed, or the
    // compile error.
    std::string command_text(const QString& source)
    {
        // Follows the next links from the root and stops at the first node that is a constraint or
        // has a command. Other nodes are passed over, and a chain with neither gives an empty
        // string.
        try {
            rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), nullptr, source);
            std::string out;
            for (rvs::Tmdl_rec* n = f->object->root; n; n = n->next)
                if (n->kind == rvs::s_constraint) {
                    out = "[constraint]";
                    break;
                } else if (n->cmd) {
                    out = n->cmd->sql_text.simplified().toStdString();
                    if (n->cmd->temp_create)
                        out += " [temp create " + n->cmd->temp_table.toStdString() + "]";
                    break;
                }
            // The text was copied into out, so it outlives the record freed here.
            rvs::fun_free(f);
            return out;
        } catch (const rvs::ScriptError& e) {
            return "!" + e.text().toStdString();
        }
    }
};

TEST_F(DdlTest, TableAndViewDefinitions)
{
    // Brackets, the dbo prefix, identity, a plain null, clustered and asc all disappear, and
    // nvarchar becomes varchar.
    EXPECT_EQ(command_text("create table [dbo].[t1] ([id] int identity(1,1) not null, [nm] nvarchar(50) null, "
                           "primary key clustered ([id] asc))"),
              "create table t1( id int not null , nm varchar( 50) , primary key ( id ))");
    // The # is dropped from the name, and the command remembers that the table is a temporary one.
    EXPECT_EQ(command_text("create table #tmp (id int)"), "create table tmp( id int) [temp create tmp]");
    EXPECT_EQ(command_text("alter table t add c1 datetime"), "alter table t add c1 timestamp");
    EXPECT_EQ(command_text("alter table t nocheck constraint all"), "[constraint]");
    EXPECT_EQ(command_text("create view v as select top 10 a from t"), "create view v as select first 10 a from t");
    EXPECT_EQ(command_text("create index ix_t on t (a)"), "create index ix_t on t( a)");
    // smallint fills columns 20 to 27; the reported 28 is the place just past it.
    EXPECT_EQ(command_text("create table t2 (a smallint)"), "!未知的变量类型:smallint 在 第1行28栏");
}

TEST_F(DdlTest, ProcedureAndFunctionHeaders)
{
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr,
                                    "create procedure p_a (@x int, @y varchar(10) = 'a' output) as select 1");
    rvs::Tuser_fun* o = f->object.get();
    EXPECT_EQ(o->object_kind, rvs::ok_procedure);
    EXPECT_EQ(o->name, "p_a");
    // Fatal on null, because the next lines read through the pointer.
    ASSERT_NE(o->params, nullptr);
    EXPECT_EQ(o->params->name, "@x");
    EXPECT_EQ(o->params->data_type, rvs::dt_integer);
    // Parameters are linked in the order of the header.
    rvs::Tvar_rec* y = o->params->next;
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->data_type, rvs::dt_varchar);
    EXPECT_EQ(y->length, 10);
    EXPECT_EQ(y->default_text, "a");
    EXPECT_EQ(y->default_kind, rvs::dt_char);
    EXPECT_EQ(y->is_output, 1);
    // the default is the parameter's value after every reset
    EXPECT_EQ(rvs::value_get_text(y), "a");
    rvs::fun_free(f);

    f = rvs::fun_get("t", QString(), nullptr, "create function f_a (@x int) returns int as return @x + 1");
    EXPECT_EQ(f->object->object_kind, rvs::ok_function);
    rvs::fun_free(f);

    // The keyword before the return type is misspelt, and the message names the word after it.
    EXPECT_EQ(command_text("create function f_b (@x int) retrun int as return 1"), "!int定义错误!");
    EXPECT_EQ(command_text("create procedure p_c (@x) as select 1"), "!参数类型语法错误,第1行");
    // A default has to be a constant, so another variable is refused.
    EXPECT_EQ(command_text("create procedure p_c (@x int = @y) as select 1"), "!等号后必需有赋值，且必需是常量,第1行");
}

TEST_F(DdlTest, DeclarationsAndTypes)
{
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr,
                                    "declare @a int = 5, @b varchar(20), @c numeric(12,2), @e varchar, @m money");
    rvs::Tvar_rec* v = f->object->locals;
    // Four built-in variables come first in the list; the count here must change with their
    // number.
    for (int i = 0; i < 4; ++i)
        v = v->next; // past the system variables
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, "@a");
    EXPECT_EQ(rvs::value_get_text(v), "5");
    v = v->next;
    EXPECT_EQ(v->length, 20);
    v = v->next;
    EXPECT_EQ(v->length, 12);
    EXPECT_EQ(v->scale, 2);
    // A varchar without a length gets length 1.
    v = v->next;
    EXPECT_EQ(v->length, 1);
    // money carries four decimals without saying so in the declaration.
    v = v->next;
    EXPECT_EQ(v->scale, 4);
    rvs::fun_free(f);
    // Without a variable to take a type from, the parameter text comes back unchanged.
    EXPECT_EQ(rvs::cast_param_text(":p", nullptr), ":p");
}

} // namespace
