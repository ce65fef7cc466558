/*
 * Runs tables of inputs through date parsing, rounding, tax splitting and the rounding rule list,
 * and compares the results with expected values. The format settings are fixed here, so a parse
 * depends on the text, the century window and, for some texts, today's date. A bad date comes back
 * as an invalid QDateTime, while impossible tax input throws. Money is compared in whole
 * ten-thousandths, so those checks are exact. The rule list is global, and its test empties it
 * before and after use.
 */
#include "core/dates.h"
#include "core/globals.h"

#include <cmath>
#include <stdexcept>
#include <gtest/gtest.h>

namespace {

Tformat_settings settings(int window = 50)
{
    Tformat_settings fs;
    fs.short_date_format = QStringLiteral("yyyy-MM-dd");
    fs.date_separator = QLatin1Char('-');
    fs.short_time_format = fs.long_time_format = QStringLiteral("hh:mm:ss.zzz");
    fs.time_separator = QLatin1Char(':');
    fs.decimal_separator = QLatin1Char('.');
    fs.two_digit_year_century_window = window;
    return fs;
}

// The time defaults to midnight, which is what a text without a time part has to parse to.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms));
}

TEST(Dates, StrToDate)
{
    const int year = QDate::currentDate().year();
    struct Case {
        QString text;
        bool month_only;
        QDateTime expected; // invalid: not a date
    };
    // One separator has to run through the whole date (2020-05/01 fails), and a full date starts
    // with the year, so 01/05/2020 fails too. A time needs at least hours and minutes. With
    // month_only set, the result is the first of the month and a full date is refused.
    const Case cases[] = {
        {QStringLiteral("2020-05-01"), false, at(2020, 5, 1)},
        {QStringLiteral("2020-5-1"), false, at(2020, 5, 1)},
        {QStringLiteral("20-05-01"), false, at(2020, 5, 1)},
        {QStringLiteral("2020/05/01"), false, at(2020, 5, 1)},
        {QStringLiteral("2020.5.1"), false, at(2020, 5, 1)},
        {QStringLiteral("  2020-05-01  "), false, at(2020, 5, 1)},
        {QStringLiteral("2020-05-01 13:45:00"), false, at(2020, 5, 1, 13, 45)},
        {QStringLiteral("2020/05/01 13:45"), false, at(2020, 5, 1, 13, 45)},
        {QStringLiteral("2020-05-01 13:45:07.250"), false, at(2020, 5, 1, 13, 45, 7, 250)},
        {QStringLiteral("05-01"), false, at(year, 5, 1)},
        {QStringLiteral("12/31"), false, at(year, 12, 31)},
        {QStringLiteral("01/05/2020"), false, QDateTime()},
        {QStringLiteral("2020-05"), false, QDateTime()},
        {QString(), false, QDateTime()},
        {QStringLiteral("abc"), false, QDateTime()},
        {QStringLiteral("2020-13-01"), false, QDateTime()},
        {QStringLiteral("2021-02-29"), false, QDateTime()},
        {QStringLiteral("2020-02-29"), false, at(2020, 2, 29)},
        {QStringLiteral("2020-05-01 24:00"), false, QDateTime()},
        {QStringLiteral("2020-05-01 12"), false, QDateTime()},
        {QStringLiteral("2020-05-01x"), false, QDateTime()},
        {QStringLiteral("2020-05/01"), false, QDateTime()},
        {QStringLiteral("1800-01-01"), false, at(1800, 1, 1)},
        {QStringLiteral("2020/05"), true, at(2020, 5, 1)},
        {QStringLiteral("2020-05"), true, at(2020, 5, 1)},
        {QStringLiteral("2020.12"), true, at(2020, 12, 1)},
        {QStringLiteral("2020-05-01"), true, QDateTime()},
    };
    for (const Case& c : cases) {
        const QDateTime d = str_to_date(c.text, c.month_only, settings());
        EXPECT_EQ(d.isValid(), c.expected.isValid()) << c.text.toStdString();
        if (c.expected.isValid()) {
            EXPECT_EQ(d, c.expected) << c.text.toStdString();
        }
    }
}

TEST(Dates, TwoDigitYearsFollowTheWindow)
{
    const int year = QDate::currentDate().year();
    // Window 50: years within 50 before now belong to this century run.
    for (int yy : {0, 20, 49, 50, 75, 99}) {
        // Puts yy into the century in which the window starts. With year 2025 and window 50 the
        // window starts at 1975, so the first guess is 1900 + yy: 75 gives 1975 and stays, 49
        // gives 1949, falls before 1975 and moves to 2049.
        int expected = (year - 50) / 100 * 100 + yy;
        if (expected < year - 50)
            expected += 100;
        const QString text = QString::number(yy) + QStringLiteral("-1-2");
        EXPECT_EQ(str_to_date(text, false, settings(50)).date(), QDate(expected, 1, 2)) << yy;
    }
    // Window 0: always the current century.
    EXPECT_EQ(str_to_date(QStringLiteral("99-1-2"), false, settings(0)).date().year(), year / 100 * 100 + 99);
    // A year written with more digits is taken as written.
    EXPECT_EQ(str_to_date(QStringLiteral("0099-1-2"), false, settings(50)).date().year(), 99);
}

TEST(Rounding, RoundTo)
{
    struct Case {
        int digits;
        double value;
        double expected;
    };
    // Halves go away from zero on both sides. A negative digit count acts like 0, so -1 turns 2.5
    // into 3. The 2.4999 rows keep the correction for binary halves from growing so wide that it
    // lifts values truly below the half.
    const Case cases[] = {
        {2, 2.125, 2.13},
        {2, -2.125, -2.13},
        {0, 0.5, 1},
        {0, -0.5, -1},
        {0, 1.5, 2},
        {0, 2.5, 3},
        {0, 2.4999, 2},
        {0, -2.4999, -2},
        // Decimal halves that binary doubles hold slightly below the half.
        {2, 1.005, 1.01},
        {2, 0.285, 0.29},
        {2, -0.285, -0.29},
        {2, 1.115, 1.12},
        {1, 0.05, 0.1},
        {2, 9.995, 10},
        {2, -9.995, -10},
        {4, 1.23456, 1.2346},
        {2, 1.0, 1},
        {2, 123456789.125, 123456789.13},
        {-1, 2.5, 3},
        {3, 1e20, 1e20},
        {2, 0.001, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_to(c.digits, c.value), c.expected) << c.digits << " " << c.value;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked on its own.
    EXPECT_FALSE(std::signbit(round_to(0, -0.4)));
    EXPECT_TRUE(std::isnan(round_to(2, std::nan(""))));
}

TEST(Rounding, Div100Max5)
{
    // The cap of 5 holds only upwards: 1000 would give 10 but yields 5, while -1000 still yields
    // -10. Halves go away from zero, so 250 gives 3.
    const std::pair<int, double> cases[] = {
        {240, 2}, {250, 3}, {260, 3}, {449, 4}, {450, 5}, {501, 5}, {1000, 5}, {0, 0}, {-250, -3}, {-1000, -10},
    };
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(round_div_100_max5(n), expected) << n;
}

// Tcurrency counts ten-thousandths, so 113.00 becomes 1130000. Rounding instead of truncating
// guards against products that land just below the whole number.
Tcurrency cur(double v)
{
    return Tcurrency(std::llround(v * 10000));
}

TEST(Rounding, TaxCalc)
{
    struct Case {
        QString type;
        QString rate;
        bool from_amount;
        int digits;
        double amount_in, net_in;
        double amount, net, tax; // expected
    };
    // Type 1 takes the amount as including tax: 100.00 at 17 gives net 100 / 1.17 = 85.47 and tax
    // 100 - 85.47 = 14.53. Type 2 takes it as net and adds the tax: 100.00 at 13 becomes 113.00.
    // The other types here carry no tax. With from_amount false the net is the input and the
    // amount is overwritten, as the 999 shows.
    const Case cases[] = {
        {QStringLiteral("1"), QStringLiteral("13"), true, 2, 113.00, 0, 113.00, 100.00, 13.00},
        {QStringLiteral("2"), QStringLiteral("13"), true, 2, 100.00, 0, 113.00, 100.00, 13.00},
        {QStringLiteral("0"), QStringLiteral("13"), true, 2, 100.00, 7, 100.00, 100.00, 0},
        {QStringLiteral(""), QStringLiteral("13"), true, 2, 55.55, 0, 55.55, 55.55, 0},
        {QStringLiteral("1"), QStringLiteral("17"), true, 2, 100.00, 0, 100.00, 85.47, 14.53},
        {QStringLiteral("1"), QStringLiteral("13"), true, 2, -113.00, 0, -113.00, -100.00, -13.00},
        // Halves of the rounded tax go away from zero.
        {QStringLiteral("2"), QStringLiteral("10"), true, 2, 0.05, 0, 0.06, 0.05, 0.01},
        {QStringLiteral("2"), QStringLiteral("10"), true, 2, -0.05, 0, -0.06, -0.05, -0.01},
        {QStringLiteral("2"), QStringLiteral("10"), true, 0, 10.50, 0, 11.50, 10.50, 1},
        {QStringLiteral("2"), QStringLiteral("10"), true, -2, 10.50, 0, 11.50, 10.50, 1},
        // The rate keeps two decimals, halves to even.
        {QStringLiteral("2"), QStringLiteral("13.005"), true, 4, 100.00, 0, 113.00, 100.00, 13.00},
        {QStringLiteral("2"), QStringLiteral("13.015"), true, 4, 100.00, 0, 113.02, 100.00, 13.02},
        {QStringLiteral("2"), QStringLiteral(" 1.3e1 "), true, 2, 100.00, 0, 113.00, 100.00, 13.00},
        {QStringLiteral("2"), QStringLiteral("abc"), true, 2, 100.00, 0, 100.00, 100.00, 0},
        {QStringLiteral("1"), QStringLiteral(""), true, 2, 100.00, 0, 100.00, 100.00, 0},
        // More digits than currency keeps: stored to four decimals.
        {QStringLiteral("1"), QStringLiteral("3"), true, 6, 1.00, 0, 1.00, 0.9709, 0.0291},
        // From the net amount.
        {QStringLiteral("1"), QStringLiteral("13"), false, 2, 0, 100.00, 113.00, 100.00, 13.00},
        {QStringLiteral("2"), QStringLiteral("6"), false, 2, 0, 33.33, 35.33, 33.33, 2.00},
        {QStringLiteral("3"), QStringLiteral("13"), false, 2, 999, 100.00, 100.00, 100.00, 0},
    };
    for (const Case& c : cases) {
        // The tax starts at a stray 12345, so an untaxed type passes only if it writes the zero
        // itself.
        Tcurrency amount = cur(c.amount_in), net = cur(c.net_in), tax = 12345;
        tax_calc(c.type, c.rate, amount, net, tax, c.digits, c.from_amount);
        const std::string what = c.type.toStdString() + "/" + c.rate.toStdString() + " " + std::to_string(c.amount_in);
        EXPECT_EQ(amount, cur(c.amount)) << what;
        EXPECT_EQ(net, cur(c.net)) << what;
        EXPECT_EQ(tax, cur(c.tax)) << what;
    }
}

TEST(Rounding, TaxCalcRefusesImpossibleInput)
{
    Tcurrency amount = cur(100), net = 0, tax = 0;
    // At a rate of -100 the divisor 1 + rate / 100 is zero, so no net exists.
    EXPECT_THROW(tax_calc(QStringLiteral("1"), QStringLiteral("-100"), amount, net, tax, 2, true), std::runtime_error);
    // Half as much again would not fit into 64 bits.
    Tcurrency big = INT64_MAX - 1;
    EXPECT_THROW(tax_calc(QStringLiteral("2"), QStringLiteral("50"), big, net, tax, 2, true), std::runtime_error);
    EXPECT_EQ(big, INT64_MAX - 1); // nothing changed on failure
}

TEST(RoundRules, AddAndFree)
{
    // round_rules is global; rules left by an earlier test would break the count of 1.
    round_rules_free();
    Tround_rec* r = round_rule_add(QStringLiteral("01"), QStringLiteral("02"));
    ASSERT_EQ(round_rules.size(), 1);
    EXPECT_EQ(round_rules[0], r);
    EXPECT_EQ(r->rk_no, QStringLiteral("01"));
    EXPECT_EQ(r->rd_no, QStringLiteral("02"));
    EXPECT_FALSE(r->beg_open);
    EXPECT_FALSE(r->end_open);
    round_rules_free();
    EXPECT_TRUE(round_rules.isEmpty());
}

} // namespace
