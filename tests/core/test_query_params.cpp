/*
 * Checks how named query parameters get their values from the session's state and how expressions
 * on them are worked out as text. The fixture puts fixed values into the shared globals before
 * each test, and the functions under test read those globals, so the expected texts follow
 * directly from the fixture. One group of tests looks names up singly, the next writes the found
 * values into a list of "name=value" texts or a Params set, and the last does day, month or number
 * arithmetic chosen by the parameter's name.
 */
#include "core/globals.h"
#include "core/helpers.h"
#include "core/query_params.h"

#include <gtest/gtest.h>

using rv::FieldType;
using rv::db::Params;

namespace {

// Holds no data of its own: the state lives in the globals, so a test that changes one relies on
// SetUp assigning it again for the next.
class QueryParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        // One-digit month, day, minute and second make missing zero padding show: 14:07:09, not
        // 14:7:9.
        session_clock = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        session_id = 4711;
        // The "@" belongs to the name, while sys_id is stored without one. "both" stands here and,
        // in capitals, in user_vars, to show which list wins.
        global_params = {QStringLiteral("@cur_no=RMB"), QStringLiteral("sys_id=5"), QStringLiteral("both=from globals")};
        user_vars = {QStringLiteral("$dept=D01"), QStringLiteral("BOTH=from user vars")};
        // The blank after the comma matters: CHK_DD must still be found as a date name, whatever
        // its case.
        date_var_names = QStringLiteral("bil_dd, chk_dd");
        month_var_names = QStringLiteral("ym,acc_month");
    }
    void TearDown() override { globals_free(); }
};

// An unknown name yields an empty text, which a known name may also have, so is_sys_param is
// checked beside the value.
TEST_F(QueryParams, ValuesByName)
{
    struct Case {
        QString name;
        QString value;
        bool known;
    };
    const Case cases[] = {
        {QStringLiteral("spid"), QStringLiteral("4711"), true},
        {QStringLiteral("nowdate"), QStringLiteral("2024-03-05"), true},
        {QStringLiteral("NOWDATE"), QStringLiteral("2024-03-05"), true},
        {QStringLiteral("nowtime"), QStringLiteral("14:07:09"), true},
        {QStringLiteral("nowdatetime"), QStringLiteral("2024-03-05 14:07:09"), true},
        {QStringLiteral("yyyy"), QStringLiteral("2024"), true},
        {QStringLiteral("yyyy-mm"), QStringLiteral("2024-03"), true},
        {QStringLiteral("@CUR_NO"), QStringLiteral("RMB"), true},
        {QStringLiteral("sys_id"), QStringLiteral("5"), true},
        {QStringLiteral("$dept"), QStringLiteral("D01"), true},
        // A name held by both lists takes the global parameter.
        {QStringLiteral("both"), QStringLiteral("from globals"), true},
        {QStringLiteral("unknown"), QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sys_param_value(c.name), c.value) << c.name.toStdString();
        EXPECT_EQ(is_sys_param(c.name), c.known) << c.name.toStdString();
    }
}

TEST_F(QueryParams, ValuesFillSys)
{
    // Goes into this test's list only, as SetUp assigns the whole list afresh.
    global_params.append(QStringLiteral("emptied=")); // known, with an empty value
    QStringList values{QStringLiteral("nowdate=old"), QStringLiteral("other=keep"), QStringLiteral("SYS_ID=x"),
                       QStringLiteral("plain"), QStringLiteral("emptied=y")};
    values_fill_sys(values);
    // Five entries become four: a known name with an empty value removes its entry. Unknown names
    // and texts without "=" stay as they were, and SYS_ID keeps its own spelling though the source
    // writes sys_id.
    EXPECT_EQ(values, (QStringList{QStringLiteral("nowdate=2024-03-05"), QStringLiteral("other=keep"),
                                   QStringLiteral("SYS_ID=5"), QStringLiteral("plain")}));
}

TEST_F(QueryParams, ParamsFillSys)
{
    Params ps;
    ps.add(QStringLiteral("NOWDATE"));
    // A digit after the name still finds nowdate, so one statement can hold the same value under
    // several parameter names.
    ps.add(QStringLiteral("nowdate1"));
    ps.add(QStringLiteral("nowdate2"), FieldType::Date);
    ps.add(QStringLiteral("sys_id"), FieldType::Integer);
    ps.add(QStringLiteral("nobody"));
    ps.add(QStringLiteral("typed5"), FieldType::Integer).setValue(5);
    ps.add(QStringLiteral("typed_sized"), FieldType::Integer).size = 4;
    ps.add(QStringLiteral("typed_empty"), FieldType::Integer);
    params_fill_sys(ps);

    // An untyped parameter becomes text when filled; one typed beforehand, such as nowdate2, keeps
    // its type.
    EXPECT_EQ(ps[0].type, FieldType::String);
    EXPECT_EQ(ps[0].asString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(ps[1].asString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(ps[2].type, FieldType::Date);
    EXPECT_EQ(ps[2].asString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(ps[3].type, FieldType::Integer);
    EXPECT_EQ(ps[3].asString(), QStringLiteral("5"));
    // Unknown to every source and untyped: a null text parameter of size 1.
    EXPECT_EQ(ps[4].type, FieldType::String);
    EXPECT_EQ(ps[4].size, 1);
    EXPECT_TRUE(ps[4].isNull());
    EXPECT_EQ(ps[5].type, FieldType::Integer);
    EXPECT_EQ(ps[5].value.toInt(), 5);
    // A size alone, without a value, is enough to keep the declared type.
    EXPECT_EQ(ps[6].type, FieldType::Integer);
    EXPECT_EQ(ps[6].size, 4);
    // Typed but with neither value nor size.
    EXPECT_EQ(ps[7].type, FieldType::String);
    EXPECT_EQ(ps[7].size, 1);
    EXPECT_TRUE(ps[7].isNull());
}

// Differs from params_fill_sys on one point: a typed parameter with neither value nor size stays
// Integer with size 0 here, instead of turning into a null text of size 1. Untyped ones end the
// same in both.
TEST_F(QueryParams, ParametersFillSysKeepsTypedEmptyValues)
{
    Params ps;
    ps.add(QStringLiteral("yyyy"));
    ps.add(QStringLiteral("typed_empty"), FieldType::Integer);
    ps.add(QStringLiteral("untyped"));
    parameters_fill_sys(ps);
    EXPECT_EQ(ps[0].asString(), QStringLiteral("2024"));
    EXPECT_EQ(ps[1].type, FieldType::Integer);
    EXPECT_EQ(ps[1].size, 0);
    EXPECT_EQ(ps[2].type, FieldType::String);
    EXPECT_EQ(ps[2].size, 1);
    EXPECT_TRUE(ps[2].isNull());
}

TEST_F(QueryParams, CalcParamText)
{
    struct Case {
        QString name, op, left, right, expected;
    };
    // The name picks the arithmetic, and names in neither list count as numbers. Days cross the
    // leap day: 2024-02-27 plus 3 is 2024-03-01. Months carry into the year: 2020-03 less 14 is
    // 2019-01. A month count of 0, -4 or "x" moves by one month. An unreadable month or an empty
    // date gives an empty text, whereas division by zero, an unknown operator or unreadable text
    // gives "0" for numbers. 0.1 plus 0.2 must read 0.3, without binary rounding digits.
    const Case cases[] = {
        // Day arithmetic.
        {QStringLiteral("bil_dd"), QStringLiteral("+"), QStringLiteral("2024-02-27"), QStringLiteral("3"), QStringLiteral("2024-03-01")},
        {QStringLiteral("CHK_DD"), QStringLiteral("-"), QStringLiteral("2024/03/01"), QStringLiteral("1"), QStringLiteral("2024-02-29")},
        {QStringLiteral("bil_dd"), QStringLiteral("x"), QStringLiteral("2024-03-01"), QStringLiteral("abc"), QStringLiteral("2024-03-01")},
        {QStringLiteral("bil_dd"), QStringLiteral("+"), QString(), QStringLiteral("1"), QString()},
        // Month arithmetic.
        {QStringLiteral("ym"), QStringLiteral("+"), QStringLiteral("2020-01"), QStringLiteral("1"), QStringLiteral("2020-02")},
        {QStringLiteral("ym"), QStringLiteral("-"), QStringLiteral("2020-01"), QStringLiteral("1"), QStringLiteral("2019-12")},
        {QStringLiteral("acc_month"), QStringLiteral("+"), QStringLiteral("2020-11"), QStringLiteral("3"), QStringLiteral("2021-02")},
        {QStringLiteral("ym"), QStringLiteral("-"), QStringLiteral("2020-03"), QStringLiteral("14"), QStringLiteral("2019-01")},
        {QStringLiteral("ym"), QStringLiteral("+"), QStringLiteral("2020-01"), QStringLiteral("0"), QStringLiteral("2020-02")},
        {QStringLiteral("ym"), QStringLiteral("+"), QStringLiteral("2020-01"), QStringLiteral("-4"), QStringLiteral("2020-02")},
        {QStringLiteral("ym"), QStringLiteral("+"), QStringLiteral("2020-01"), QStringLiteral("x"), QStringLiteral("2020-02")},
        {QStringLiteral("ym"), QStringLiteral("+"), QStringLiteral("bad"), QStringLiteral("1"), QString()},
        // Numbers.
        {QStringLiteral("qty"), QStringLiteral("/"), QStringLiteral("7"), QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("qty"), QStringLiteral("/"), QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("0.25")},
        {QStringLiteral("qty"), QStringLiteral("+"), QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.3")},
        {QStringLiteral("qty"), QStringLiteral("-"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("-3")},
        {QStringLiteral("qty"), QStringLiteral("*"), QStringLiteral("abc"), QStringLiteral("5"), QStringLiteral("0")},
        {QStringLiteral("qty"), QStringLiteral("%"), QStringLiteral("7"), QStringLiteral("2"), QStringLiteral("0")},
        {QStringLiteral("qty"), QStringLiteral("*"), QStringLiteral("1e10"), QStringLiteral("1e10"), QStringLiteral("1E20")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calc_param_text(c.name, c.op, c.left, c.right), c.expected)
            << c.name.toStdString() << " " << c.op.toStdString() << " " << c.left.toStdString() << " " << c.right.toStdString();
}

} // namespace
