// Script texts at the edges of what the engine accepts: numbers beyond the
// range a count, length or date can take, and nesting deeper than the
// engine's limit. Each must end with an error, never with a wrong value or a
// crash of the process.

#include "script_support.h"

namespace {

TEST_F(ScriptTest, NumbersOutOfRangeGiveTheConversionError)
{
    const ScriptCase cases[] = {
        // declared lengths and scales
        {"declare @x numeric(99999999999,2)", "!无法把字符:99999999999转换成整数"},
        {"declare @x numeric(10,99999999999)", "!无法把字符:99999999999转换成整数"},
        {"declare @x varchar(99999999999)", "!无法把字符:99999999999转换成整数"},
        // counts of the array store
        {"exec array_create 'e', 99999999999, 1", "! \\n 第1行\\n无法把字符:99999999999转换成整数"},
        {"exec array_create 'e', 3, 1e300", "! \\n 第1行\\n无法把字符:1E300转换成整数"},
        {"declare @i int\nexec array_create 'e', 2, 1\nexec array_add 'e', @i output, 'k', 'v'\n"
         "set @i = 1e20\nexec array_add 'e', @i, 'k', 'v'",
         "! \\n 第5行\\n无法把字符:1E20转换成整数"},
        // lengths, positions and scales of the built-ins
        {"declare @x varchar(10)\nset @x = left('abc', 1e20)", "! \\n 第2行\\n无法把字符:1E20转换成整数"},
        {"declare @x varchar(10)\nset @x = right('abc', -1e20)", "! \\n 第2行\\n无法把字符:-1E20转换成整数"},
        {"declare @x varchar(10)\nset @x = substring('abc', 1, 3e9)", "! \\n 第2行\\n无法把字符:3000000000转换成整数"},
        {"declare @x int\nset @x = charindex('a', 'bab', 1e10)", "! \\n 第2行\\n无法把字符:10000000000转换成整数"},
        {"declare @x numeric(10,2)\nset @x = round(1.5, 1e12)", "! \\n 第2行\\n无法把字符:1000000000000转换成整数"},
        {"declare @x varchar(10)\nset @x = char(70000)", "! \\n 第2行\\n无法把字符:70000转换成整数"},
        {"declare @x varchar(10)\nset @x = char(-1)", "! \\n 第2行\\n无法把字符:-1转换成整数"},
        {"declare @d datetime\nset @d = dateadd(day, 1e300, '2020-01-01')", "! \\n 第2行\\n无法把字符:1E300转换成整数"},
        {"declare @d datetime\nset @d = dateadd(year, 3000000000, '2020-01-01')",
         "! \\n 第2行\\n无法把字符:3000000000转换成整数"},
        // a date far outside the calendar, and an integer too large to print
        {"declare @d datetime\nset @d = 1e300\nprint @d", "! \\n 第3行\\n无法把字符:1E300转换成日期"},
        {"declare @i int\nset @i = 1e30\nprint @i", "! \\n 第3行\\n无法把字符:1000000000000000000000000000000转换成整数"},
        // the largest values that fit still work
        {"declare @x varchar(10)\nset @x = substring('abcdef', -2147483647, 2147483647) + 'ok'\nprint @x", "ok"},
        {"declare @x varchar(10)\nset @x = left('abc', 2147483647)\nprint @x", "abc"},
        {"declare @d datetime\nset @d = dateadd(day, 3, '2020-01-01')\nprint @d", "2020-01-04 00:00:00.000"},
        {"declare @x varchar(10)\nset @x = char(20013)\nprint @x", "中"},
        {"declare @i int\nset @i = 9007199254740993\nprint @i", "9007199254740993"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

} // namespace
