// Assignments and conditions on plain operands take shortcuts; a parenthesised
// operand takes the general evaluator. Both must print the same, for every
// pairing of operand and target types, nulls and values at the edges of the
// 64- and 128-bit forms included.

#include "script_support.h"

#include <vector>

namespace {

struct TypeValues {
    const char* type;
    std::vector<const char*> values; // "null" assigns null
};

const std::vector<TypeValues>& operand_types()
{
    static const std::vector<TypeValues> t = {
        {"int", {"null", "0", "7", "-3", "999999999999999", "1000000000000000", "-1000000000000001"}},
        {"float", {"null", "0", "0.1", "-2.5", "1e20"}},
        {"numeric(18,2)", {"null", "0", "1.25", "-0.05", "9999999999999999.99"}},
        {"numeric(18,4)", {"null", "-0.0001", "1.2345", "12345678901234.5678"}},
        {"numeric(38,0)", {"null", "1", "34028236692093846346337460743176822", "-99999999999999999999999999999999999"}},
        {"varchar(20)", {"null", "5", " 2.5"}},
    };
    return t;
}

const char* const target_types[] = {"int", "float", "numeric(18,2)", "numeric(18,4)", "numeric(38,0)", "varchar(40)"};

QString assign_text(const char* var, const char* value)
{
    if (QByteArray(value) == "null")
        return QStringLiteral("set %1 = null\n").arg(QLatin1String(var));
    return QStringLiteral("set %1 = '%2'\n").arg(QLatin1String(var), QLatin1String(value));
}

// One script per operand types, target type and operator: every value pair,
// the result printed after each assignment. `general` wraps the operation in
// parentheses (same statement start, so error positions agree).
QString arithmetic_script(const TypeValues& a, const TypeValues& b, const char* target, const char* op, bool general)
{
    QString s = QStringLiteral("declare @a %1, @b %2, @r %3\n").arg(QLatin1String(a.type), QLatin1String(b.type),
                                                                    QLatin1String(target));
    for (const char* va : a.values)
        for (const char* vb : b.values) {
            s += assign_text("@a", va) + assign_text("@b", vb);
            s += QStringLiteral("set @r = 5\n");
            s += general ? QStringLiteral("set @r = (@a %1 @b)\n").arg(QLatin1String(op))
                         : QStringLiteral("set @r = @a %1 @b\n").arg(QLatin1String(op));
            s += QStringLiteral("print @r\n");
        }
    return s;
}

QString condition_script(const TypeValues& a, const TypeValues& b, const char* op, bool general)
{
    QString s = QStringLiteral("declare @a %1, @b %2\n").arg(QLatin1String(a.type), QLatin1String(b.type));
    for (const char* va : a.values)
        for (const char* vb : b.values) {
            s += assign_text("@a", va) + assign_text("@b", vb);
            s += general ? QStringLiteral("if (@a %1 @b) print 'y' else print 'n'\n").arg(QLatin1String(op))
                         : QStringLiteral("if @a %1 @b print 'y' else print 'n'\n").arg(QLatin1String(op));
        }
    return s;
}

TEST_F(ScriptTest, ShortcutAssignmentsMatchTheGeneralEvaluator)
{
    for (const TypeValues& a : operand_types())
        for (const TypeValues& b : operand_types())
            for (const char* target : target_types)
                for (const char* op : {"+", "-", "*"}) {
                    std::string fast = run(arithmetic_script(a, b, target, op, false));
                    std::string general = run(arithmetic_script(a, b, target, op, true));
                    ASSERT_EQ(fast, general) << a.type << " " << op << " " << b.type << " -> " << target;
                }
}

TEST_F(ScriptTest, ShortcutConditionsMatchTheGeneralEvaluator)
{
    for (const TypeValues& a : operand_types())
        for (const TypeValues& b : operand_types())
            for (const char* op : {"<", ">", "<=", ">=", "=", "<>"}) {
                std::string fast = run(condition_script(a, b, op, false));
                std::string general = run(condition_script(a, b, op, true));
                ASSERT_EQ(fast, general) << a.type << " " << op << " " << b.type;
            }
}

// Plain copies between variables and from literals, including the targets
// the shortcut leaves alone (a typeless variable, text).
TEST_F(ScriptTest, ShortcutCopiesMatchTheGeneralEvaluator)
{
    for (const TypeValues& a : operand_types())
        for (const char* target : target_types) {
            QString fast = QStringLiteral("declare @a %1, @r %2\n").arg(QLatin1String(a.type), QLatin1String(target));
            QString general = fast;
            for (const char* va : a.values) {
                fast += assign_text("@a", va) + QStringLiteral("set @r = @a\nprint @r\nset @r = 12\nprint @r\n");
                general += assign_text("@a", va) + QStringLiteral("set @r = (@a)\nprint @r\nset @r = (12)\nprint @r\n");
            }
            ASSERT_EQ(run(fast), run(general)) << a.type << " -> " << target;
        }
}

// 34028236692093846346337460743176822 * 10^4 just passes 2^128: the scaled
// operand no longer fits and the sum has to go the long way.
TEST_F(ScriptTest, NumericSumNearThe128BitEdgeStaysExact)
{
    const ScriptCase cases[] = {
        {"declare @a numeric(38,0), @b numeric(38,4), @c numeric(38,4)\n"
         "set @a = '34028236692093846346337460743176822'\nset @b = 0\nset @c = @a + @b\nprint @c\n"
         "set @c = (@b + @a)\nprint @c\nset @c = @a - @b\nprint @c\n",
         "34028236692093846346337460743176822|34028236692093846346337460743176822|"
         "34028236692093846346337460743176822"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

} // namespace

namespace {

// `set @s = @s + x` writes onto the variable's own text; through another
// variable the general sum and assignment run. Both must leave the same.
QString append_script(const char* type, const char* start, const char* operand, bool general)
{
    QString s = QStringLiteral("declare @s %1, @r %1, @n int, @t varchar(10), @k int\nset @n = 5\nset @t = 'v '\n")
                    .arg(QLatin1String(type));
    s += assign_text("@s", start);
    const QString x = QString::fromUtf8(operand);
    // the same number of lines either way: failures name the same line
    s += general ? QStringLiteral("set @r = @s + %1\nset @s = @r\n").arg(x)
                 : QStringLiteral("set @s = @s + %1\nset @r = @s\n").arg(x);
    s += QStringLiteral("if @s is null print 'null'\nset @r = '[' + @s + ']'\nprint @r\nset @k = len(@s)\nprint @k\n");
    return s;
}

} // namespace

TEST_F(ScriptTest, AppendingToATextVariableMatchesTheGeneralSum)
{
    const char* types[] = {"varchar(40)", "char(10)"};
    const char* starts[] = {"null", "", "ab", "ab  ", "中文"};
    const char* operands[] = {"null", "''", "'x'", "' y  '", "'   '", "@t", "@s", "@n", "convert(varchar(10), 12)",
                              "'z' + 'w'"};
    for (const char* type : types)
        for (const char* start : starts)
            for (const char* operand : operands) {
                const std::string fast = run(append_script(type, start, operand, false));
                const std::string general = run(append_script(type, start, operand, true));
                EXPECT_EQ(fast, general) << type << " '" << start << "' + " << operand;
            }
}

// Appends in a loop build the whole text (a long loop is a benchmark).
TEST_F(ScriptTest, AppendsInALoopBuildTheWholeText)
{
    EXPECT_EQ(run(QStringLiteral("declare @s varchar(10), @s2 varchar(10), @i int\nset @s = ''\nset @i = 0\n"
                                 "while @i < 20000 begin\n set @s = @s + 'ab'\n set @i = @i + 1\nend\n"
                                 "set @i = len(@s)\nprint @i\nset @s2 = substring(@s, 39999, 2)\nprint @s2\n"
                                 "set @s = @s + @s\nset @i = len(@s)\nprint @i\n")),
              "40000|ab|80000");
}
