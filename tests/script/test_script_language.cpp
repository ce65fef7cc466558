// The script language through whole script texts: what they print, or the
// exact error text they end with.

#include "script_support.h"

namespace {

// Conditions have two outcomes, not three. A comparison with null is false for = and between but
// true for <>, so even null = null takes the else branch, and not @a = 1 holds while @a is null.
// Arithmetic passes null on: @a + 1 stays null, which only is null can detect.
TEST_F(ScriptTest, NullRulesAndComparisons)
{
    // Two texts compare without regard to case, but trailing blanks count. like finds its pattern
    // anywhere in the text and takes % literally: WORLD is found in 'Hello World', while %b% is
    // not found in 'abc'. A text beside a number is converted first, so 2.5 > '10' is false
    // although '2.5' sorts after '10' as text. Blanks around the digits do no harm. An empty text
    // is merely unequal to a number, and ordering the two is an error.
    const ScriptCase cases[] = {
        {"declare @a int\nif @a = null print 'eq' else print 'ne'", "ne"},
        {"declare @a int\nif @a <> 1 print 'yes'", "yes"},
        {"if null = null print 'a' else print 'b'", "b"},
        {"declare @a int, @b int\nset @b = @a + 1\nif @b is null print 'null'", "null"},
        {"declare @a int\nset @a = 3\nif @a is not null print 'set'", "set"},
        {"declare @a int\nif @a between 1 and 2 print 'in' else print 'out'", "out"},
        {"declare @a int\nset @a = 2\nif @a between 1 and 2 print 'in' else print 'out'", "in"},
        {"declare @a int\nif not @a = 1 print 'x' else print 'y'", "x"},
        {"if 'abc' = 'ABC' print 'same'", "same"},
        {"if 'abc ' = 'abc' print 'same' else print 'differ'", "differ"},
        {"if 'Hello World' like 'WORLD' print 'y'", "y"},
        {"if 'abc' like '%b%' print 'y' else print 'n'", "n"},
        {"if 'abc' not like 'x' print 'y'", "y"},
        {"if 3 in (1, 2, 3) print 'y'", "y"},
        {"if 'A' in ('a', 'b') print 'y'", "y"},
        {"if 'c' not in ('a', 'b') print 'y'", "y"},
        {"declare @x int\nset @x = isnull(null, 5)\nprint @x", "5"},
        {"declare @x int\nset @x = coalesce(@x, 7)\nprint @x", "7"},
        {"if 2.5 > '10' print 'gt' else print 'le'", "le"},
        {"if '' = 5 print 'eq' else print 'ne'", "ne"},
        {"if '' < 5 print 'lt'", "! \\n 第1行\\n字符为空时，只能做是否相等运算!"},
        {"if true = true print 'x'", "! \\n 第1行\\n不支持此类据类型的对比操作:bool/bool"},
        // and / or evaluate both sides: the right side fails although the left decides
        {"if 1 = 1 or 'x' + 1 = 2 print 'y'", "! \\n 第1行\\nadd()函数,无法把字符:x转换成数字"},
        {"declare @a int\nif @a is null or @a > 1 print 'y'", "y"},
        {"if ' 12 ' = 12 print 'eq'", "eq"},
        {"if 'x' = 1 print 'eq'", "! \\n 第1行\\n无法把字符:x转换成数字"},
        // the text operand is converted on a copy: the variable keeps its text
        {"declare @s varchar(10), @i int\nset @s = '5'\nset @i = @s + 1\nset @i = @s + 1\nprint @i\nprint @s",
         "6|5"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// Blanks at the end of a char survive or vanish depending on how the value gets in: set trims
// them, a default in the declaration does not. Conversion to a number or a bool ignores them
// either way, so ' 12  ' becomes 12.
TEST_F(ScriptTest, CharTextDropsTrailingBlanksWhenAssignedOrConverted)
{
    // The square brackets make the end of the text visible in the output. They also show that a
    // char(10) is not padded to its length: 'abc' gives [abc].
    const ScriptCase cases[] = {
        // assigned: the char source is trimmed, so the comparisons see 'abc'
        {"declare @c char(10), @s varchar(20)\nset @c = 'abc  '\nif @c = 'abc' print 'eq' else print 'ne'\n"
         "if @c in ('abc') print 'in' else print 'out'\nset @s = '[' + @c + ']'\nprint @s",
         "eq|in|[abc]"},
        {"declare @c char(10), @d char(10), @s varchar(20)\nset @d = 'x  '\nset @c = @d\nset @s = '[' + @c + ']'\n"
         "print @s",
         "[x]"},
        // a declared default is set as text: the char keeps its blanks, and
        // comparing two texts counts them; in compares the value's text
        {"declare @c char(10) = 'abc  '\nif @c in ('abc') print 'in' else print 'out'\n"
         "if @c = 'abc' print 'eq' else print 'ne'\nif len(@c) = 5 print 'kept'",
         "in|ne|kept"},
        {"declare @c char(10) = ' 12  ', @i int\nset @i = @c\nprint @i", "12"},
        {"declare @c char(10) = 'true  ', @b bool\nset @b = @c\nif @b print 'true'", "true"},
        // varchar targets are trimmed whatever the source
        {"declare @v varchar(10), @s varchar(20)\nset @v = 'ab   '\nset @s = '[' + @v + ']'\nprint @s", "[ab]"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// Storing into a smaller scale rounds halves away from zero: 1.25 * 0.5 = 0.625 becomes 0.63, and
// -0.625 becomes -0.63. Division cuts off instead: 2 / 3 at scale 4 is 0.6666, not 0.6667. A sum
// is formed exactly before it is stored, so 1.25 + 0.005 = 1.255 ends as 1.26.
TEST_F(ScriptTest, NumericScaleRoundingAndDivision)
{
    // print and conversion to text drop trailing zeros, hence 1.5 for 1.50 and -3.5 for -7 / 2. A
    // numeric declared without precision still holds decimals: 1 / 7 shows as 0.142857. Text may
    // have blanks around the number but no thousands separator.
    const ScriptCase cases[] = {
        {"declare @a numeric(10,2), @b numeric(10,2), @c numeric(10,2)\nset @a = 1.25\nset @b = 0.5\n"
         "set @c = @a * @b\nprint @c",
         "0.63"},
        {"declare @a numeric(10,2), @b numeric(10,2), @c numeric(10,2)\nset @a = -1.25\nset @b = 0.5\n"
         "set @c = @a * @b\nprint @c",
         "-0.63"},
        {"declare @a numeric(10,2), @c numeric(10,2)\nset @a = 10\nset @c = @a / 3\nprint @c", "3.33"},
        {"declare @a numeric(10,2), @c numeric(10,2)\nset @a = -10\nset @c = @a / 3\nprint @c", "-3.33"},
        {"declare @a numeric(10,2), @c numeric(10,2)\nset @a = -7\nset @c = @a / 2\nprint @c", "-3.5"},
        {"declare @q numeric(10,4)\nset @q = 2\nset @q = @q / 3\nprint @q", "0.6666"},
        {"declare @a numeric(10,3), @b numeric(10,2)\nset @a = 2.345\nset @b = @a\nprint @b", "2.35"},
        {"declare @a numeric(10,3), @b numeric(10,2)\nset @a = -2.345\nset @b = @a\nprint @b", "-2.35"},
        {"declare @a numeric(10,2)\nset @a = 2.344\nprint @a", "2.34"},
        {"declare @a numeric(10,2)\nset @a = 1.25\nset @a = @a + 0.005\nprint @a", "1.26"},
        {"declare @a numeric(12,4), @b numeric(10,2), @c numeric(12,4)\nset @a = 1.0001\nset @b = 2.5\n"
         "set @c = @a + @b\nprint @c",
         "3.5001"},
        {"declare @a numeric(10,2)\nset @a = 0\nset @a = 5 / @a", "! \\n 第3行\\ndiv()函数:除数不能为零!"},
        {"declare @a numeric(10,2)\nset @a = '12.5 '\nprint @a", "12.5"},
        {"declare @a numeric(10,2)\nset @a = ' 12'\nprint @a", "12"},
        {"declare @a numeric(10,2)\nset @a = '1,234'", "! \\n 第2行\\n无法把字符:1,234转换成数字"},
        {"declare @a money\nset @a = 1.23456\nprint @a", "1.2346"},
        {"declare @a numeric\nset @a = 1\nset @a = @a / 7\nprint @a", "0.142857"},
        {"declare @a numeric(10,2), @s varchar(20)\nset @a = 1.50\nset @s = @a\nprint @s", "1.5"},
        {"declare @a numeric(10,2)\nset @a = 'x'\nprint @a", "! \\n 第2行\\n无法把字符:x转换成数字"},
        {"declare @a numeric(10,2), @b numeric(10,2)\nset @a = 1.10\nset @b = 1.1\n"
         "if @a = @b print 'eq'",
         "eq"},
        {"declare @r numeric(10,2)\nset @r = round(2.345, 2)\nprint @r", "2.35"},
        {"declare @r numeric(10,2)\nset @r = round(2.345, 2, 1)\nprint @r", "2.34"},
        {"declare @r numeric(10,0)\nset @r = round(-2.5, 0)\nprint @r", "-3"},
    };
    // The third argument of round switches from rounding to cutting off: 2.345 gives 2.35 without
    // it and 2.34 with 1. Halves go away from zero here too, so -2.5 becomes -3.
    EXPECT_SCRIPT_TABLE(cases);
}

// A numeric compared with a number of finer scale (a literal with more
// decimals, a float, a text) is compared by the exact difference: the
// numeric's scale must not round the difference away.
TEST_F(ScriptTest, NumericComparedWithFinerNumbersUsesTheExactDifference)
{
    // The values are picked so that rounding to the numeric's own scale would flip the answer. At
    // the scale 0 of @q, 4.6 and 5.4 would both turn into 5 and equal it; at the scale 2 of @b,
    // 2.999 and 3.004 would both turn into 3.00. Likewise @f = 0.004 would shrink to 0.00 and no
    // longer exceed @b - 3 = 0.
    const char* decl = "declare @q numeric(10,0), @b numeric(10,2), @f float\nset @q = 5\nset @b = 3\nset @f = 0.004\n";
    const ScriptCase cases[] = {
        {"if @q > 4.6 print 'gt' else print 'le'", "gt"},
        {"if @q = 4.6 print 'eq' else print 'ne'", "ne"},
        {"if @q <> 5.4 print 'ne' else print 'eq'", "ne"},
        {"if 4.6 < @q print 'lt' else print 'ge'", "lt"},
        {"if @q >= 5.4 print 'ge' else print 'lt'", "lt"},
        {"if @q = '4.6' print 'eq' else print 'ne'", "ne"},
        {"if @q between 4.6 and 4.9 print 'in' else print 'out'", "out"},
        {"if @q between 4.6 and 5.4 print 'in' else print 'out'", "in"},
        {"if @b > 2.999 print 'gt' else print 'le'", "gt"},
        {"if @b = 3.004 print 'eq' else print 'ne'", "ne"},
        {"if @b - 3 < @f print 'lt' else print 'ge'", "lt"},
        {"if 0 - @f < @b - 3 print 'lt' else print 'ge'", "lt"},
        {"declare @c varchar(5)\nset @c = case when @q > 4.5 then 'big' else 'small' end\nprint @c", "big"},
        // equal values of different forms still compare equal
        {"if @q = 5.0 print 'eq' else print 'ne'", "eq"},
        {"if @b = '3.00' print 'eq' else print 'ne'", "eq"},
        {"if @b >= 3 print 'ge' else print 'lt'", "ge"},
    };
    // Every case needs the same declarations in front, so the sources are joined here instead of
    // going through the table macro. The source is added to the message to tell which case failed.
    for (const ScriptCase& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(decl) + QString::fromUtf8(c.source)), std::string(c.expected)) << c.source;
}

// Integer division rounds down, so 7 / 2 is 3 but -7 / 2 is -4, unlike numeric division, where -10
// / 3 is cut to -3.33. One operand with decimals is enough to leave integer division: 7 / 2.0 is
// 3.5. Storing 1.5 in an int drops the fraction.
TEST_F(ScriptTest, IntegerFloatArithmeticAndLexingTraps)
{
    // The traps are signs and names that can be split wrongly. In @j-1 the minus is an operator,
    // in 2 * -@j it is a sign, and in 1e+2 the plus belongs to the number. @band and @command
    // contain the letters of the keyword and, yet must stay whole. + joins two texts but adds as
    // soon as one side is a number, so '5' + 3 is 8.
    const ScriptCase cases[] = {
        {"declare @i int\nset @i = 1 + 2 * 3\nprint @i", "7"},
        {"declare @i int\nset @i = 10 - 4 - 3\nprint @i", "3"},
        {"declare @i int\nset @i = 8 / 4 * 2\nprint @i", "4"},
        {"declare @i int\nset @i = 7 / 2\nprint @i", "3"},
        {"declare @i int\nset @i = -7 / 2\nprint @i", "-4"},
        {"declare @i int, @j int\nset @j = 5\nset @i = -@j\nprint @i", "-5"},
        {"declare @i int, @j int\nset @j = 5\nset @i = @j-1\nprint @i", "4"},
        {"declare @i int, @j int\nset @j = 5\nset @i = 2 * -@j\nprint @i", "-10"},
        {"declare @i int\nset @i = -1\nprint @i", "-1"},
        {"declare @f float\nset @f = 7 / 2.0\nprint @f", "3.5"},
        {"declare @f float\nset @f = 1e+2\nprint @f", "100"},
        {"declare @f float\nset @f = 2.5e-3\nprint @f", "0.0025"},
        {"declare @band int, @command int\nset @band = 3\nset @command = @band+1\nprint @command", "4"},
        {"declare @i int\nset @i = '5' + 3\nprint @i", "8"},
        {"declare @i int\nset @i = '12 ' + 1\nprint @i", "13"},
        {"declare @i int\nset @i = 'x' + 3", "! \\n 第2行\\nadd()函数,无法把字符:x转换成数字"},
        {"declare @s varchar(10)\nset @s = 'a' + 'b'\nprint @s", "ab"},
        {"declare @s varchar(10)\nset @s = 'It''s'\nprint @s", "It's"},
        {"declare @s varchar(10)\nset @s = N'abc'\nprint @s", "abc"},
        {"declare @i int\nset @i = 'abc'", "! \\n 第2行\\n无法把字符:abc转换成整数"},
        {"declare @i int\nset @i = ' 42 '\nprint @i", "42"},
        {"declare @i int\nset @i = 1.5\nprint @i", "1"},
        {"declare @i int\nset @i = 12abc", "!'12abc'不是有效的数字\\n第2行15栏"},
        {"declare @s varchar(10) set @s = 'x' + 'y' print @s", "xy"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// dateadd stays within the target month, so one month after 31 January 2020 is 29 February, and it
// ignores the fraction of 1.7 days. Subtracting 1 from a date goes back one day.
TEST_F(ScriptTest, ConversionsAndDates)
{
    // datediff does not count calendar boundaries: midnight to noon of one day is already 1 day,
    // while 31 January to 1 March is 1 month although two month ends are crossed. The weekday
    // number starts at Monday = 1, which 1 January 2024 was.
    const ScriptCase cases[] = {
        {"declare @d datetime\nset @d = '2020-01-31'\nprint @d", "2020-01-31 00:00:00.000"},
        {"declare @d datetime\nset @d = dateadd(month, 1, '2020-01-31')\nprint @d", "2020-02-29 00:00:00.000"},
        {"declare @d datetime\nset @d = dateadd(day, 1.7, '2020-01-31')\nprint @d", "2020-02-01 00:00:00.000"},
        {"declare @i int\nset @i = datediff(day, '2020-01-01 00:00', '2020-01-01 12:00')\nprint @i", "1"},
        {"declare @i int\nset @i = datediff(year, '2020-01-01', '2019-01-01')\nprint @i", "-1"},
        {"declare @i int\nset @i = datediff(month, '2020-01-31', '2020-03-01')\nprint @i", "1"},
        {"declare @i int\nset @i = datepart(dw, '2024-01-01')\nprint @i", "1"},
        {"declare @i int\nset @i = datepart(dy, '2020-12-31')\nprint @i", "366"},
        {"declare @d datetime, @e datetime\nset @d = '2020-03-01'\nset @e = @d - 1\nprint @e",
         "2020-02-29 00:00:00.000"},
        {"declare @d datetime\nset @d = 'soon'", "! \\n 第2行\\n无法把字符:soon转换成日期"},
        {"declare @b bool, @s char(5)\nset @s = 'true '\nset @b = @s\nif @b print 'true'", "true"},
        {"declare @i int\nset @i = cast('12' as int) + 1\nprint @i", "13"},
        {"declare @s varchar(10)\nset @s = cast(12.5 as varchar(10))\nprint @s", "12.5"},
        {"declare @i int\nset @i = len('abc  ')\nprint @i", "5"},
        {"declare @i int\nset @i = datalength('中文')\nprint @i", "4"},
        {"declare @s varchar(10)\nset @s = substring('abcdef', 2, 3)\nprint @s", "bcd"},
        {"declare @s varchar(10)\nset @s = upper('abc') + lower('DEF')\nprint @s", "ABCdef"},
        {"declare @i int\nset @i = charindex('c', 'abcabc', 4)\nprint @i", "6"},
    };
    // len counts trailing blanks, so 'abc  ' has 5. datalength counts two bytes for each of the
    // two Chinese characters, which gives 4. Positions start at 1, and charindex with a start of 4
    // still counts from the beginning of the text: the second c is at 6.
    EXPECT_SCRIPT_TABLE(cases);
}

// A variable declared in the loop body is not local to it: @s can still be printed after the loop.
// A default is applied once, before the loop's first use, so @k goes 5, 6, 7; setting it again on
// each pass would print 6 twice. Declaring a cursor, by contrast, is a step that runs on every
// pass, and the second pass finds the name taken.
TEST_F(ScriptTest, DeclareInsideLoops)
{
    const ScriptCase cases[] = {
        // the declaration is linked once; its variable keeps its value between iterations
        {"declare @i int\nset @i = 0\nwhile @i < 3 begin\n declare @s int\n set @s = isnull(@s, 0) + 1\n"
         " set @i = @i + 1\nend\nprint @s",
         "3"},
        {"declare @i int\nset @i = 0\nwhile @i < 2 begin\n declare @k int = 5\n set @k = @k + 1\n print @k\n"
         " set @i = @i + 1\nend",
         "6|7"},
        {"declare @i int\nset @i = 0\nwhile @i < 2 begin\n declare c cursor for select a from t\n"
         " set @i = @i + 1\nend",
         "! \\n 第4行\\n重复定义游标:c"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// Each script prints on the paths it takes, so the expected text is a trace of the order in which
// statements ran. A step that was wrongly skipped or repeated shows up as a missing or extra
// entry.
TEST_F(ScriptTest, ControlFlow)
{
    // The case with two chains runs like this: goto a prints a and raises @i to 1, goto b prints
    // b, the if now holds and prints a again with @i = 2, goto b prints b, the if fails and the
    // script reaches end.
    const ScriptCase cases[] = {
        {"declare @i int\nset @i = 0\nwhile @i < 10 begin\n set @i = @i + 1\n if @i = 3 break\n print @i\nend",
         "1|2"},
        {"declare @i int\nset @i = 0\nwhile @i < 4 begin\n set @i = @i + 1\n if @i = 2 continue\n print @i\nend",
         "1|3|4"},
        {"declare @i int\nset @i = 0\nwhile @i < 3 set @i = @i + 1\nprint @i", "3"},
        // goto out of nested blocks: the rest of the loop is left, nothing runs twice
        {"declare @i int\nset @i = 0\nwhile @i < 5 begin\n set @i = @i + 1\n if @i = 2 begin\n  goto done\n end\n"
         " print @i\nend\nprint 'never';\ndone:\nprint 'end'\nprint @i",
         "1|end|2"},
        {"declare @i int\nset @i = 0\nagain:\nset @i = @i + 1\nif @i < 3 goto again\nprint @i", "3"},
        {"goto l2\nprint 'a';\nl2:\nprint 'b'", "b"},
        // a goto into another block runs the rest of the label's chain, and then
        // the walk goes on as if the chain holding the goto had ended: here the
        // whole script
        {"declare @i int\nset @i = 0\ngoto inner\nprint 'skipped';\nif @i = 1 begin\n print 'x';\n inner:\n"
         " print 'in'\nend\nprint 'after'",
         "in"},
        // ... and here the block around the goto, so the walk goes on after its if
        {"declare @i int\nset @i = 1\nif @i = 1 begin\n print 'a';\n goto inner\n print 'skipped';\nend\n"
         "print 'after-if'\nif @i = 0 begin\n inner:\n print 'in'\nend\nprint 'end'",
         "a|in|after-if|end"},
        // jumping back and forth between two chains
        {"declare @i int\nset @i = 0\ngoto a\nb:\nprint 'b'\nif @i = 1 begin a: print 'a'; set @i = @i + 1;"
         " if @i < 3 begin goto b end end\nprint 'end'",
         "a|b|a|b|end"},
        {"var @n = 5\nprint @n", "5"},
        {"if 1 print 'x'", "! \\n 第1行\\n返回的值不为布尔类型:第1行"},
        {"declare @x int, @c varchar(10)\nset @x = 2\nset @c = case @x when 1 then 'one' when 2 then 'two' "
         "else 'many' end\nprint @c",
         "two"},
        {"declare @x int, @c varchar(10)\nset @c = case @x when 1 then 'one' else 'other' end\nprint @c", "other"},
        {"declare @x int, @c varchar(10)\nset @x = 5\nset @c = case when @x > 3 then 'big' else 'small' end\n"
         "print @c",
         "big"},
        {"declare @a int, @b int\nif @a is null set @b = 1 else set @b = 2\nprint @b", "1"},
        {"set nocount on;\nprint 'ok'", "ok"},
        {"print 'a'\nreturn\nprint 'b'", "a"},
    };
    // An if needs a real condition, so the number 1 is refused when the statement runs. In case @x
    // a null matches no when value and falls to else, as = with null is false.
    EXPECT_SCRIPT_TABLE(cases);
}

// These scripts are refused before any statement runs. Many of the columns point just past the
// offending word: break fills columns 1 to 5 and is reported at 6. An unclosed quote or a surplus
// bracket is reported at its own column instead.
TEST_F(ScriptTest, CompileErrorsWithPositions)
{
    // break and continue are checked against an enclosing loop, and an if does not count as one.
    // System variables occupy their names from the start, so declaring @@rowcount is a duplicate.
    // numeric with a precision also needs a scale, begin end must not be empty, and a procedure's
    // parameters must stand in parentheses.
    const ScriptCase cases[] = {
        {"break", "! 第1行6栏\\nbreak语句不在循环之内!"},
        {"declare @i int\nset @i = 1\nif @i = 1\n continue", "! 第4行10栏\\ncontinue语句不在循环之内!"},
        {"end", "!语法分析错误,关键字未解析:第1行4栏"},
        {"update t with (nolock) set a = 1", "!update语句缺少set,第1行7栏"},
        {"declare @d numeric(10)", "!变量类型申明格式错误,第1行,类型:numeric"},
        {"declare @d widget", "!未知的变量类型:widget 在 第1行18栏"},
        {"X'abc'", "!语法错误,在第1行,第2栏:x"},
        {"set @a = (1", "!括号不对称!"},
        {"declare @a int\nset @a = 1)", "!缺少左括号,在第2行,第11栏"},
        {"set @a 1", "!赋值语法错误,第1行4栏"},
        {"set 5 = 1", "!不能对非变量赋值操作,第1行6栏"},
        {"declare @a int; declare @a int", "! 第1行27栏\\n重复定义变量:@a"},
        {"declare @@rowcount int", "! 第1行19栏\\n重复定义变量:@@rowcount"},
        {"declare @a int\nset @a = @undeclared", "! 第2行7栏\\n变量未定义:@undeclared 第2行21栏"},
        {"declare @a int\nset @a = @a +", "! 第2行7栏\\n右边缺少运算值:第2行13栏"},
        {"goto done", "! 第1行10栏\\n未找到定义的标签:done 位置：第1行10栏"},
        {"print 'abc", "!字符引号不对称,行:1列:7"},
        {"/* open comment", "!注释错误!"},
        {"begin set @a = 1", "!begin主句缺少对应的end语句,第1行6栏"},
        {"declare @a int\nif @a = 1 begin end", "!语法分析错误,关键字未解析:第2行20栏"},
        {"create procedure p_b @x int as select 1", "!过程定义错误!"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// Before any fetch, @@fetch_status is -1 and @@rowcount is 0. Declaring a cursor needs no
// database, but opening it does. Using a name that was never declared is found while compiling, so
// that message carries a column.
TEST_F(ScriptTest, CursorsAndSystemVariables)
{
    const ScriptCase cases[] = {
        {"print @@fetch_status\nprint @@rowcount\nprint @@spid", "-1|0|1"},
        {"declare @a int\ndeclare c cursor for select a from t\nfetch next from c into @a",
         "! \\n 第3行\\n游标未打开!"},
        {"declare @a int\ndeclare c cursor for select a from t\nclose c\ndeallocate c\nfetch next from c into @a",
         "! \\n 第5行\\n系统错误:000017"},
        {"declare @a int\ndeclare c cursor for select a from t\nopen c", "! \\n 第3行\\n数据库未定义:"},
        {"declare @a int\ndeclare c cursor for select a from t\nfetch c into @a", "! 第3行8栏\\n游标未定义:c 第3行8栏"},
        {"declare @a int\nopen c", "! 第2行7栏\\n游标未定义:c 第2行7栏"},
        {"declare @a int\ndeclare c cursor for select a from t\nfetch next from c into @a, 5",
         "! 第3行11栏\\nfetch语法错误:next 第3行11栏"},
        {"declare c cursor for select a from t\ndeallocate c\ndeclare c cursor for select b from t\nprint 'ok'", "ok"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// In the first two scripts start is printed before the failure. That shows the whole text compiled
// and ran up to its SQL statement; a compile error would have left nothing printed.
TEST_F(ScriptTest, SqlStatementsCompileWithoutDatabase)
{
    // Scripts with SQL compile; running their statements needs a database.
    const ScriptCase cases[] = {
        {"declare @a int\nprint 'start'\nselect @a = count(*) from t where id = @a",
         "start! \\n 第3行\\n第3行:数据库未定义:"},
        {"declare @a int\nprint 'start'\nupdate t set a = @a where b = 1", "start! \\n 第3行\\n数据库未定义:"},
        {"declare @a int\nif exists(select 1 from t) set @a = 1\nprint 'no'", "! \\n 第2行\\n第2行:数据库未定义:"},
    };
    // The last script never prints no, because a failing condition ends the script instead of
    // counting as false.
    EXPECT_SCRIPT_TABLE(cases);
}

} // namespace
