// The command-line runner prints what a script prints and its output parameters.

#include "support/program.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Result = testsupport::Ran;

QString runner_path() { return testsupport::program_path(QStringLiteral("rv_script_run")); }

Result run_runner(const QStringList& args, const QByteArray& input)
{
    return testsupport::run_bounded(runner_path(), args, QStringLiteral("rv_script_run"), {30000, 30000}, input);
}

TEST(ScriptRunner, PrintsOutputAndOutputParameters)
{
    if (!QFile::exists(runner_path()))
        GTEST_SKIP() << "rv_script_run not built";
    Result r = run_runner({}, "declare @i int\nset @i = 6 * 7\nprint @i\nprint 'done'\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "42\ndone\n");

    QTemporaryDir dir;
    QFile f(dir.filePath("fact.sql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("create procedure p_fact (@n int, @r int output) as\n"
            "declare @x int, @m int\n"
            "if @n <= 1 begin set @r = 1 return end\n"
            "set @m = @n - 1\n"
            "exec p_fact @m, @x output\n"
            "set @r = @n * @x\n");
    f.close();
    r = run_runner({"-p", "@n=5", f.fileName()}, QByteArray());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "@r=120\n");

    r = run_runner({"--database", "/nowhere/x.fdb"}, "print 'x'\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("连接数据库失败:")) << r.err.toStdString();

    r = run_runner({}, "set @a = 1\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("变量未定义:@a")) << r.err.toStdString();
}

// A text doubled in a loop stops the run at the bound with its line, as any
// failure of the script does, instead of ending the program.
TEST(ScriptRunner, ATextPastTheBoundEndsTheRunWithItsLine)
{
    if (!QFile::exists(runner_path()))
        GTEST_SKIP() << "rv_script_run not built";
    // a loaded machine copies the last texts of hundreds of MB slowly
    const Result r = testsupport::run_bounded(
        runner_path(), {}, QStringLiteral("rv_script_run"), {180000, 180000},
        "declare @s varchar(10)\ndeclare @i int\nset @s = 'x'\nset @i = 0\n"
        "while @i < 40\nbegin\n  set @s = @s + @s\n  set @i = @i + 1\nend\nprint @i\n");
    ASSERT_TRUE(r.ended) << r.failure.toStdString();
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, QStringLiteral(" \r\n 第7行\r\n字符串长度超过256MB的上限,已停止运行\n")) << r.err.toStdString();
}

// A label on the line after a print (or any call) is a statement of its own,
// as after an assignment.
TEST(ScriptRunner, LabelsAfterPrintStandOnTheirOwn)
{
    if (!QFile::exists(runner_path()))
        GTEST_SKIP() << "rv_script_run not built";
    struct Case {
        const char* what;
        const char* script;
        const char* out;
    } cases[] = {
        {"goto past two prints", "goto l1\nprint 'skipped'\nprint 'x'\nl1:\nprint 'after'\n", "after\n"},
        {"no goto", "print 'x'\nl1:\nprint 'after'\n", "x\nafter\n"},
        {"a number printed", "print 1\nl1:\nprint 'after'\n", "1\nafter\n"},
        {"a statement after the label on its line", "print 'x'\nl1: print 'same line'\n", "x\nsame line\n"},
        {"a loop back over a print",
         "declare @i int\nset @i = 0\nprint 'start'\nl1:\nset @i = @i + 1\nprint @i\nl2:\nif @i < 3 goto l1\n",
         "start\n1\n2\n3\n"},
        {"after a set, as before", "declare @i int\nset @i = 4\nl1:\nprint @i\n", "4\n"},
    };
    for (const Case& c : cases) {
        const Result r = run_runner({}, c.script);
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

} // namespace
