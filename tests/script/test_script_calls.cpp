// Calls of stored objects and built-ins: recursion and frames, output
// parameters, error texts through nested calls, the array store.

#include "script_support.h"

namespace {

const char* fact_proc =
    "create procedure p_fact (@n int, @r int output) as\n"
    "declare @x int, @m int\n"
    "if @n <= 1 begin set @r = 1 return end\n"
    "set @m = @n - 1\n"
    "exec p_fact @m, @x output\n"
    "set @r = @n * @x\n";

TEST_F(ScriptTest, RecursiveProcedureWithOutputParameter)
{
    db.put("p_fact", fact_proc);
    EXPECT_EQ(run_object("p_fact", {"5"}), "|@r=120");
    EXPECT_EQ(run_object("p_fact", {"1"}), "|@r=1");
    // the caller's variable receives the value, converted to its own type
    EXPECT_EQ(run("declare @r numeric(10,2), @n int\nset @n = 4\nexec p_fact @n, @r output\nprint @r"), "24");
    // by name, and an output parameter passed a constant: nothing copied back
    EXPECT_EQ(run("declare @r int\nexec p_fact @r = @r output, @n = 3\nprint @r"), "6");
    EXPECT_EQ(run("exec p_fact 3, 0 output\nprint 'done'"), "done");
}

TEST_F(ScriptTest, RecursiveFunctionWorksOnFirstCompile)
{
    db.put("f_fact",
           "create function f_fact (@n int) returns int as\n"
           "declare @k int\n"
           "set @k = @n\n"
           "if @n <= 1 return 1\n"
           "return @k * f_fact(@n - 1)\n");
    EXPECT_EQ(run("declare @x int\nset @x = f_fact(6)\nprint @x"), "720");
    EXPECT_EQ(run("declare @x int\nset @x = f_fact(3) + f_fact(4)\nprint @x"), "30");
}

TEST_F(ScriptTest, MutuallyRecursiveFunctions)
{
    db.put("f_even",
           "create function f_even (@n int) returns int as\n"
           "if @n = 0 return 1\n"
           "return f_odd(@n - 1)\n");
    db.put("f_odd",
           "create function f_odd (@n int) returns int as\n"
           "if @n = 0 return 0\n"
           "return f_even(@n - 1)\n");
    EXPECT_EQ(run("declare @x int\nset @x = f_even(10)\nprint @x\nset @x = f_even(7)\nprint @x\n"
                  "set @x = f_odd(7)\nprint @x"),
              "1|0|1");
}

TEST_F(ScriptTest, RecursionDeeperThanTheLimitStopsWithAClearError)
{
    db.put("p_loop", "create procedure p_loop (@n int) as\ndeclare @m int\nset @m = @n + 1\nexec p_loop @m\n");
    QString out = QString::fromStdString(run("exec p_loop 1"));
    EXPECT_TRUE(out.contains("调用嵌套超过200层,已停止运行(可能是无限递归):p_loop")) << out.toStdString();
    EXPECT_LT(out.size(), 300);
    // the engine is usable afterwards
    EXPECT_EQ(run_object("p_fact_missing", {}), "!对象不存在:p_fact_missing");
    db.put("p_fact", fact_proc);
    EXPECT_EQ(run_object("p_fact", {"4"}), "|@r=24");
}

TEST_F(ScriptTest, ErrorTextsStackThroughNestedCalls)
{
    db.put("p_inner", "create procedure p_inner (@x int) as\nprint 'in'\nset @x = 'bad'\n");
    db.put("p_outer", "create procedure p_outer as\nprint 'out'\nexec p_inner 1\n");
    db.put("p_top", "create procedure p_top as\nexec p_outer\n");
    EXPECT_EQ(run("exec p_inner 1"), "in! \\n 第1行\\np_inner.p_inner 第3行\\n无法把字符:bad转换成整数");
    EXPECT_EQ(run_object("p_outer", {}),
              "out|in!p_outer \\np_outer 第3行\\np_inner.p_inner 第3行\\n无法把字符:bad转换成整数");
    EXPECT_EQ(run_object("p_top", {}),
              "out|in!p_top \\np_top 第2行\\np_outer.p_outer 第3行\\np_inner.p_inner 第3行\\n"
              "无法把字符:bad转换成整数");
    // an exec of a name that is neither a built-in nor a script object goes to the database
    EXPECT_EQ(run("exec p_missing"), "! \\n 第1行\\n编译prc对象失败:该过程所在的数据库不存在:");
    EXPECT_EQ(run("declare @x int\nset @x = f_missing(1)"), "! \\n 第2行\\n对象不存在:f_missing");
    EXPECT_EQ(run("declare @x int\nraiserror('stop here', 16, 1)\nprint 'no'"), "! \\n 第2行\\n \\nstop here");
}

TEST_F(ScriptTest, ArgumentBinding)
{
    db.put("p_two", "create procedure p_two (@a int, @b varchar(10) = 'abc') as\nprint @a\nprint @b\n");
    db.put("p_out", "create procedure p_out (@a int output) as\nset @a = 9\n");
    EXPECT_EQ(run("exec p_two 1"), "1|abc");
    EXPECT_EQ(run("exec p_two 1, 'x'"), "1|x");
    EXPECT_EQ(run("exec p_two @b = 'y', @a = 2"), "2|y");
    EXPECT_EQ(run("exec p_two 1, 'x', 3"), "! \\n 第1行\\np_two.多传入参数");
    EXPECT_EQ(run("exec p_two @b = 'y'"), "! \\n 第1行\\np_two.未给函数p_two的参数:@a赋值");
    EXPECT_EQ(run("exec p_two @a = 1, 2"), "! 第1行5栏\\n存储过程参数传入格式有误(p_two),第1行21栏");
    EXPECT_EQ(run("exec p_out"), "! \\n 第1行\\np_out.未给函数p_out的参数:@a赋值");
}

TEST_F(ScriptTest, VarDeclarationsInStoredObjects)
{
    // in a stored object "name:" before a type is the var form; in a script text a
    // ":" followed by a word is a bind parameter instead
    db.put("p_var", "create procedure p_var as\nvar @a, @b: integer\nvar @n = 5\nset @a = 1\nset @b = @a + @n\nprint @b\n");
    EXPECT_EQ(run_object("p_var", {}), "6");
    EXPECT_EQ(run_object("p_var", {}), "6");
}

TEST_F(ScriptTest, ArrayStoreMessages)
{
    const ScriptCase cases[] = {
        {"exec array_create 'a', 3, 1\nexec array_create 'A', 3, 1", "! \\n 第2行\\narray_create该数组已存在:a"},
        {"exec array_create 'b', 0, 1", "! \\n 第1行\\narray_create过程传入的value_num参数值有误!"},
        {"exec array_create 'b', 2, 0", "! \\n 第1行\\narray_create过程传入的key_num参数值有误!"},
        {"exec array_create 'b', 2, 3", "! \\n 第1行\\narray_create过程传入的key_num参数值不能大于value_num!"},
        {"exec array_create 'b', 2", "! \\n 第1行\\narray_create过程传入的参数不足!"},
        {"exec array_create 'b', 2, 1, 1", "! \\n 第1行\\narray_create过程传入的参数过多!"},
        {"declare @i int\nset @i = 0\nexec array_add 'nope', @i output, 'x'",
         "! \\n 第3行\\narray_add函数传入的array_name不存在:nope"},
        {"declare @i int\nexec array_create 'c', 3, 1\nset @i = 0\nexec array_add 'c', @i output, 'k1', 'x'",
         "! \\n 第4行\\n传入的值的个数与定义的不一致,实际/定义:2/3"},
        // rows keep their numbers; the newest row with the same keys wins; keys compare as texts
        {"declare @i int, @p varchar(10), @q varchar(10), @r varchar(10)\n"
         "exec array_create 'd', 3, 1\n"
         "set @i = 0\nexec array_add 'd', @i output, 'k1', 'x', 'y'\nprint @i\n"
         "set @i = 0\nexec array_add 'd', @i output, 'k1', 'z', 'w'\nprint @i\n"
         "set @i = 0\nexec array_index 'd', @i output, 'k1', @q output, @r output\nprint @i\nprint @q\n"
         "set @i = 1\nexec array_index 'D', @i output, @p output, @q output, @r output\nprint @q\n"
         "set @i = 0\nexec array_add 'd', @i output, '01', 'n', 'm'\n"
         "set @i = 0\nexec array_index 'd', @i output, 1, @q output, @r output\nprint @i\n"
         "exec array_free 'd'\n"
         "set @i = 1\nexec array_index 'd', @i output, @p output",
         "1|2|2|z|x|0! \\n 第23行\\narray_index函数传入的array_name不存在:d"},
        {"declare @i int, @p varchar(10)\nexec array_create 'e', 1, 1\nset @i = 0\nexec array_add 'e', @i output, 'k'\n"
         "set @i = 1\nexec array_index 'e', @i output, @p output, @p output",
         "! \\n 第6行\\narray_index过程传入的参数过多!"},
        {"exec array_free 'zz'\nprint 'ok'", "ok"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

TEST_F(ScriptTest, BuiltinsVersusStoredObjects)
{
    // a stored object named like a built-in is never reached; fun_get refuses built-in names
    db.put("isnull", "create function isnull (@a int, @b int) returns int as return 99");
    EXPECT_EQ(run("declare @x int\nset @x = isnull(null, 1)\nprint @x"), "1");
    EXPECT_EQ(rvs::fun_get("t", "dbo.ISNULL", nullptr, QString()), nullptr);
    EXPECT_EQ(rvs::fun_get("t", "[db].[dbo].[Print]", nullptr, QString()), nullptr);
    db.put("f_twice", "create function f_twice (@a int) returns int as return @a * 2");
    EXPECT_EQ(run("declare @x int\nset @x = f_twice(4) + isnull(null, 1)\nprint @x"), "9");
    // a script text naming a stored procedure runs it as exec
    db.put("p_hello", "create procedure p_hello (@s varchar(10)) as print @s");
    EXPECT_EQ(run("p_hello 'hi'"), "hi");
    // dynamic script texts: exec() and sp_executesql with declared parameters
    EXPECT_EQ(run("declare @x int\nexec('print ''dyn''')\nprint 'after'"), "dyn|after");
    EXPECT_EQ(run("exec sp_executesql 'print @a', '@a varchar(10)', 'param'"), "param");
    EXPECT_EQ(run("declare @x int\nexec('set @y = 1')"),
              "! \\n 第2行\\n 第1行7栏\\n变量未定义:@y 第1行7栏\\n代码:set @y = 1");
}

TEST_F(ScriptTest, RecompileReleasesEveryRecord)
{
    db.put("p_fact", fact_proc);
    EXPECT_EQ(run_object("p_fact", {"3"}), "|@r=6");
    rvs::Tfun_rec* f = rvs::fun_find(nullptr, "p_fact");
    ASSERT_NE(f, nullptr);
    std::int32_t before[rvs::pk_count];
    std::copy(std::begin(rvs::live_counts), std::end(rvs::live_counts), before);
    rvs::fun_build(f->object.get());
    for (int k = 0; k < rvs::pk_count; ++k)
        EXPECT_EQ(rvs::live_counts[k], before[k]) << "pool " << k;
    // an object that is running is never recompiled under its own feet
    f->depth = 1;
    try {
        rvs::fun_build(f->object.get());
        ADD_FAILURE() << "recompiled a running object";
    } catch (const rvs::ScriptError& e) {
        EXPECT_EQ(e.text().toStdString(), "p_fact 正在运行,不能重新编译!");
    }
    f->depth = 0;
    // a changed object is recompiled at its next use; results of the old tree are gone
    db.put("p_fact", "create procedure p_fact (@n int, @r int output) as\nset @r = @n + 100\n", "2");
    EXPECT_EQ(run_object("p_fact", {"3"}), "|@r=103");
    rvs::engine_shutdown();
    EXPECT_EQ(rvs::live_count_report(), QString());
}

} // namespace

namespace {

TEST_F(ScriptTest, DebuggerHooksPauseAtNewLines)
{
    rvs::Tfun_rec* f = rvs::fun_get("t", QString(), nullptr, "print 'a'\nprint 'b'; print 'c'\nprint 'd'");
    rvs::Tuser_fun* o = f->object.get();
    printed.clear();
    rvs::set_step_mode(o, 0);
    rvs::set_debug_mode(o, 1);
    QStringList steps;
    for (int i = 0; i < 5; ++i) {
        rvs::run_from(o, o->paused_node, nullptr);
        steps << printed.join("");
        if (!o->paused_node)
            break;
        rvs::set_exec_line(o, o->paused_node->line);
    }
    // the first statement runs without a pause; two statements on one line are one step
    EXPECT_EQ(steps.join("|").toStdString(), "a|abc|abcd");
    rvs::toggle_breakpoint(o, 7);
    rvs::toggle_breakpoint(o, 7);
    EXPECT_TRUE(rvs::is_breakpoint(o, 7));
    rvs::toggle_breakpoint(o, -7);
    EXPECT_FALSE(rvs::is_breakpoint(o, 7));
    rvs::fun_free(f);
}

} // namespace
