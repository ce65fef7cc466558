// Exact decimal arithmetic: text routines, scaled digit strings, numeric values.

#include "script/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace rv::script;

namespace {

// Checks decimal arithmetic at two levels: free functions that take and return numbers as text,
// and Tdecimal values that hold a whole coefficient together with a scale. Tables of operands run
// through a loop and the result is compared with the wanted string character for character, so the
// tests pin the exact spelling as well as the value: no padding zeros, no trailing fraction zeros,
// no minus on zero. Expected failures are DecimalError exceptions, which a helper turns into their
// message so that they can be compared like other results. The tests share no mutable state and
// can run in any order.
struct Bin {
    const char* a;
    const char* b;
    const char* want;
};

// Decodes as UTF-8 because the expected messages and one of the rejected inputs hold non-ASCII
// characters.
QString q(const char* s) { return QString::fromUtf8(s); }

// Runs the call and returns the message of the DecimalError it throws. A call that returns
// normally gives the marker text, which equals none of the expected messages, so a missing throw
// fails the comparison. Other exception types are not caught here and fail the test by escaping.
QString error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const DecimalError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(DecimalText, Add) {
    // Rows cover leading zeros, an explicit plus, surrounding blanks and a point with digits on
    // one side only. The results are normalized too: 1.50 + 1.50 gives 3, not 3.00, and -0.5 + 0.5
    // gives 0 without a sign. The row of nines carries through every digit, beyond what 128 bits
    // can hold.
    const Bin cases[] = {
        {"1.5", "2.75", "4.25"},   {"007", "1", "8"},      {"1.50", "1.50", "3"},
        {"99.99", "0.01", "100"},  {"3", "-5", "-2"},      {"-3", "5", "2"},
        {"-1.5", "-2.5", "-4"},    {".5", "3.", "3.5"},    {"", "1", "1"},
        {" 12 ", "0", "12"},       {"-0", "0", "0"},       {"-0.5", "0.5", "0"},
        {"+5", "1", "6"},          {"0.000", "0.00", "0"}, {"999", "1", "1000"},
        {"99999999999999999999999999999999999999999", "1", "100000000000000000000000000000000000000000"},
        {"123456789012345678901234567890.123", "-98765432109876543210.98765", "123456788913580246791358024679.13535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_add(q(c.a), q(c.b)), q(c.want)) << c.a << " + " << c.b;
}

TEST(DecimalText, Sub) {
    // Fractions of different length must be aligned before subtracting: 0.1 - 0.25 is 10 - 25
    // hundredths, hence -0.15. Mixed signs turn the operation into an addition of magnitudes, as
    // in -3 - 5 = -8.
    const Bin cases[] = {
        {"1.5", "2.75", "-1.25"}, {"5", "5", "0"},        {"-3", "-5", "2"},   {"-5", "-3", "-2"},
        {"0.1", "0.25", "-0.15"}, {"-3", "5", "-8"},      {"3", "-5", "8"},    {"100", "0.01", "99.99"},
        {"1.50", "1.5", "0"},     {"-0.5", "-0.5", "0"},  {"0", "7", "-7"},
        {"100000000000000000000000000000000000000000", "1", "99999999999999999999999999999999999999999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_sub(q(c.a), q(c.b)), q(c.want)) << c.a << " - " << c.b;
}

TEST(DecimalText, Mul) {
    // The fraction lengths of the operands add up: 0.01 * 0.02 is 1 * 2 with four places, so
    // 0.0002. Zeros this leaves at the end are dropped, which makes 1000 * 0.001 come out as 1,
    // and 0 * -5 carries no minus.
    const Bin cases[] = {
        {"-1.5", "2", "-3"},       {"0.01", "0.02", "0.0002"}, {"1.25", "1.25", "1.5625"},
        {"0", "-5", "0"},          {"-2", "-3", "6"},          {"1000", "0.001", "1"},
        {"", "5", "0"},            {"-0.1", "0.1", "-0.01"},
        {"123456789012345678901234567890.123", "-98765432109876543210.98765",
         "-12193263113702179522618502739917655159027582662691.50998095"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_mul(q(c.a), q(c.b)), q(c.want)) << c.a << " * " << c.b;
}

TEST(DecimalText, DivTruncatesTowardZero) {
    struct Div {
        const char* a;
        const char* b;
        // The largest number of fraction digits kept, not a fixed width: 10 / 4 with n = 2 gives
        // 2.5.
        int n;
        const char* want;
    };
    // Digits past n are cut, never rounded, whatever the signs: -2 / 3 gives -0.66, where rounding
    // would give -0.67. A quotient cut down to nothing also loses its sign, so -1 / 300 at two
    // places is 0.
    const Div cases[] = {
        {"1", "3", 2, "0.33"},      {"2", "3", 2, "0.66"},        {"10", "4", 2, "2.5"},
        {"100", "0.25", 2, "400"},  {"22", "7", 4, "3.1428"},     {"-7", "2", 1, "-3.5"},
        {"12.34", "100", 2, "0.12"}, {"7.55", "10", 2, "0.75"},   {"1", "3", 0, "0"},
        {"-2", "3", 2, "-0.66"},    {"2", "-3", 2, "-0.66"},      {"-2", "-3", 2, "0.66"},
        {"7", "-2", 0, "-3"},       {"-1", "300", 2, "0"},        {"0", "5", 2, "0"},
        {"1", "8", 10, "0.125"},    {"123456789", "0.001", 0, "123456789000"},
        {"0.001", "1000", 5, "0"},  {"1", "3", -2, "0"},
        {"100000000000000000000000000000000000000000000000000", "7", 3,
         "14285714285714285714285714285714285714285714285714.285"},
        {"1", "98765432109876543210987654321", 40, "0.0000000000000000000000000000101249999988"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_div(q(c.a), q(c.b), c.n), q(c.want)) << c.a << " / " << c.b << " (" << c.n << ")";
}

// The message shows both operands without their minus signs, but keeps the divisor's zeros as they
// were written: 0.00 stays 0.00. A divisor of blanks only counts as zero and prints as nothing.
TEST(DecimalText, DivisionByZeroNamesBothOperands) {
    EXPECT_EQ(error_of([] { dec_div(q("5"), q("-0"), 2); }), q("传入的除法参数无效:5/0"));
    EXPECT_EQ(error_of([] { dec_div(q("-3"), q("0.00"), 2); }), q("传入的除法参数无效:3/0.00"));
    EXPECT_EQ(error_of([] { dec_div(q("1"), q(" "), 2); }), q("传入的除法参数无效:1/"));
    // A value built from text does not remember its spelling, so -0.00 is reported as plain 0
    // here, unlike the text form above.
    EXPECT_EQ(error_of([] { Tdecimal::div(Tdecimal::from_int(5), Tdecimal::from_text(q("-0.00")), 2); }),
              q("传入的除法参数无效:5/0"));
    // a dividend beyond 128 bits takes the digit-string path with the same message
    EXPECT_EQ(error_of([] { dec_div(q("-123456789012345678901234567890123456789012345"), q("0"), 2); }),
              q("传入的除法参数无效:123456789012345678901234567890123456789012345/0"));
}

TEST(DecimalText, ScaleRoundsHalfAwayFromZeroOrTruncates) {
    struct Sc {
        const char* text;
        int n;
        bool rounding;
        const char* want;
    };
    // The result is the value times ten to the n as a whole number: 12.345 at 2 is 1234.5, which
    // rounds to 1235 or would be cut to 1234. Only the first dropped digit decides, so 0.0049 at 2
    // is 0.49 and gives 0. A negative n acts as 0: shifting 5 by -1 would give 0.5 and round to 1,
    // yet 5 is expected. Rounding may add a digit, as 9.9995 at 3 becomes 10000.
    const Sc cases[] = {
        {"12.345", 2, true, "1235"},  {"12.344", 2, true, "1234"}, {"-2.7", 0, true, "-3"},
        {"2.5", 0, false, "2"},       {"2.5", 0, true, "3"},       {"-2.5", 0, true, "-3"},
        {"-2.4", 0, true, "-2"},      {"-0.4", 0, true, "0"},      {"-0.5", 0, true, "-1"},
        {"0.005", 2, true, "1"},      {"-0.005", 2, true, "-1"},   {"0.0049", 2, true, "0"},
        {"1.999", 2, false, "199"},   {"-1.999", 2, false, "-199"}, {"7", 2, true, "700"},
        {"-0.05", 2, true, "-5"},     {"5", -1, true, "5"},        {"", 3, true, "0"},
        {"9.9995", 3, true, "10000"}, {"-9.9995", 3, true, "-10000"},
        {"12345678901234567890123456789012345678.9", 0, true, "12345678901234567890123456789012345679"},
        {"0.5", 40, true, "5000000000000000000000000000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_scale(q(c.text), c.n, c.rounding), q(c.want)) << c.text << " at " << c.n;
}

TEST(DecimalText, Unscale) {
    struct Un {
        const char* digits;
        int n;
        const char* want;
    };
    // When there are fewer digits than places, zeros are filled in after the point: -5 at 2 is
    // -0.05. Trailing zeros go, so 700 at 2 reads 7 and the scale cannot be recovered from the
    // text.
    const Un cases[] = {
        {"1234", 2, "12.34"}, {"-5", 2, "-0.05"}, {"0", 2, "0"},   {"700", 2, "7"},
        {"5", 0, "5"},        {"-0", 3, "0"},     {"1", 45, "0.000000000000000000000000000000000000000000001"},
        {"12345678901234567890123456789012345678901234567890", 10, "1234567890123456789012345678901234567890.123456789"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_unscale(q(c.digits), c.n), q(c.want)) << c.digits << " at " << c.n;
}

TEST(DecimalText, FloatTextIsPlainWithFifteenDigits) {
    struct Ft {
        // Entries without the L suffix are doubles widened to this type, so they keep the error of
        // the double: 0.1 here differs from 0.1L where long double is wider.
        long double x;
        const char* want;
    };
    // Fifteen significant digits survive and the rest is rounded: 123456789012345678 keeps
    // 123456789012346 and is filled with three zeros to hold its magnitude. Large and small values
    // are written out without an exponent.
    const Ft cases[] = {
        {1e-5L, "0.00001"},
        {1e20L, "100000000000000000000"},
        {0.1, "0.1"},
        {1.0L / 3, "0.333333333333333"},
        {123456789012345678.0L, "123456789012346000"},
        {-2.5L, "-2.5"},
        {0.0L, "0"},
        {-0.0L, "0"},
        {2.675, "2.675"}, // the double is 2.67499999999999982236431605997495353221893310546875
        {1234567.0L, "1234567"},
        {-1.5e-10L, "-0.00000000015"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_float_text(c.x), q(c.want)) << static_cast<double>(c.x);
    // NaN and infinity have no decimal text, so they raise the same error as unreadable text,
    // spelled in capitals and with the sign of the infinity.
    EXPECT_EQ(error_of([] { dec_float_text(std::numeric_limits<double>::quiet_NaN()); }), q("无法把字符:NAN转换成数字"));
    EXPECT_EQ(error_of([] { dec_float_text(-HUGE_VALL); }), q("无法把字符:-INF转换成数字"));
}

TEST(DecimalText, FloatConversions) {
    EXPECT_EQ(dec_scale_float(0.00001, 6), q("10"));
    EXPECT_EQ(dec_scale_float(0.1, 2), q("10"));
    // rounding works on the 15-digit text, not on the binary value
    EXPECT_EQ(dec_scale_float(2.675, 2), q("268"));
    // The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
    // -100. The text -1.005 scales to -100.5, which rounds to -101.
    EXPECT_EQ(dec_scale_float(-1.005, 2), q("-101"));
    EXPECT_EQ(dec_scale_float(1e20, 0), q("100000000000000000000"));
    EXPECT_EQ(dec_scale_float(-0.4, 0), q("0"));
    // These comparisons have no tolerance: the result must be exactly the double that the literal
    // denotes, even for 30 digits or a scale of 300.
    EXPECT_EQ(dec_unscale_float(q("1234"), 2), 12.34);
    EXPECT_EQ(dec_unscale_float(q("-5"), 2), -0.05);
    EXPECT_EQ(dec_unscale_float(q("0"), 2), 0.0);
    EXPECT_EQ(dec_unscale_float(q("123456789012345678901234567890"), 25), 12345.67890123456789);
    EXPECT_EQ(dec_unscale_float(q("1"), 300), 1e-300);
}

TEST(DecimalText, Compare) {
    struct Cmp {
        const char* a;
        const char* b;
        int want;
    };
    // Order follows the value, not the characters: as strings, 2.5 would sort after 10. Equal
    // values with different spellings give 0, and the last row differs only in its final digit,
    // beyond 128 bits.
    const Cmp cases[] = {
        {"2.5", "10", -1}, {"10", "2.5", 1},   {"1.50", "1.5", 0}, {"-0", "0", 0},   {"-1", "-2", 1},
        {"", "0", 0},      {"-0.01", "0", -1}, {"100000000000000000000000000000000000000001", "100000000000000000000000000000000000000000", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec_compare(q(c.a), q(c.b)), c.want) << c.a << " vs " << c.b;
}

TEST(DecimalText, TextThatIsNotANumberRaisesNamingIt) {
    // A lone sign or point holds no digit and is refused, and so are exponents, hex, grouping
    // commas and inner blanks. The full-width digits are Unicode digits, so a reader that accepts
    // any Unicode digit would wrongly let them through.
    const char* bad[] = {"abc", "1,234", "1.2.3", "-", ".", "1 2", "--1", "1e5", "１２", "0x10", "12-"};
    for (const char* t : bad) {
        EXPECT_EQ(error_of([&] { dec_add(q(t), q("1")); }), q("无法把字符:") + q(t) + q("转换成数字")) << t;
        EXPECT_EQ(error_of([&] { dec_scale(q(t), 2, true); }), q("无法把字符:") + q(t) + q("转换成数字")) << t;
        // Scaled digit strings go through the same check, so bad text raises here rather than
        // yielding some coefficient.
        EXPECT_EQ(error_of([&] { Tdecimal::from_digits(q(t), 2); }), q("无法把字符:") + q(t) + q("转换成数字")) << t;
    }
    // blanks around a number are not part of it
    EXPECT_EQ(dec_scale(q(" \t12 "), 2, true), q("1200"));
}

TEST(DecimalText, ScaleBeyondTheLimitRaisesInsteadOfExhaustingMemory) {
    QString too_many = QString::number(dec_max_scale + 1);
    EXPECT_EQ(error_of([] { dec_scale(q("1"), dec_max_scale + 1, true); }), q("小数位数超出范围:") + too_many);
    EXPECT_EQ(error_of([] { dec_div(q("1"), q("3"), 1000000000); }), q("小数位数超出范围:1000000000"));
    EXPECT_EQ(error_of([] { Tdecimal::from_int(1).rescaled(dec_max_scale + 1); }), q("小数位数超出范围:") + too_many);
    // The limit itself is still allowed: the result is a 1 followed by dec_max_scale zeros, hence
    // one character more than the scale.
    EXPECT_EQ(dec_scale(q("1"), dec_max_scale, true).size(), dec_max_scale + 1);
}

TEST(DecimalText, Auxiliaries) {
    EXPECT_EQ(dec_normalize(q("007.500")), q("7.5"));
    EXPECT_EQ(dec_normalize(q(".5")), q("0.5"));
    EXPECT_EQ(dec_normalize(q("3.")), q("3"));
    EXPECT_EQ(dec_normalize(q("000")), q("0"));
    EXPECT_EQ(dec_mul_digit(q("987"), 9), q("8883"));
    // A zero factor must give a single 0, not one zero for each digit.
    EXPECT_EQ(dec_mul_digit(q("987"), 0), q("0"));
    // The exponent counts places to the right, so a number equals its mantissa times ten to the
    // minus exponent: 120 is 12 with -1, and 0.05 is 5 with 2.
    EXPECT_EQ(dec_exponent(q("120")), -1);
    EXPECT_EQ(dec_exponent(q("0.05")), 2);
    EXPECT_EQ(dec_mantissa(q("120")), q("12"));
    EXPECT_EQ(dec_mantissa(q("0.05")), q("5"));
    EXPECT_EQ(dec_mantissa(q("0")), q(""));
    EXPECT_EQ(str_before(q("12.34"), q(".")), q("12"));
    EXPECT_EQ(str_after(q("12.34"), q(".")), q("34"));
    EXPECT_EQ(str_before(q("1234"), q(".")), q(""));
    EXPECT_EQ(str_after(q("1234"), q(".")), q(""));
}

// The numeric operators of the evaluator, on values with their scales.
TEST(DecimalValue, OperatorsKeepTheResultScale) {
    // The coefficients are 125 and 50, both at scale 2. Their product 6250 has scale 4, and
    // bringing it to scale 2 gives 62.5, the half that the next check rounds.
    Tdecimal a = Tdecimal::from_text(q("1.25"), 2, true);
    Tdecimal half = Tdecimal::from_text(q("0.5"), 2, true);
    EXPECT_EQ(Tdecimal::mul(a, half, 2).digits(), q("63")); // 0.625 rounds away from zero
    Tdecimal neg = Tdecimal::from_text(q("-1.25"), 2, true);
    EXPECT_EQ(Tdecimal::mul(neg, half, 2).digits(), q("-63"));
    EXPECT_EQ(Tdecimal::mul(neg, half, 2).text(), q("-0.63"));

    // The string is a coefficient, not a number to be scaled: 1000 at scale 2 means 10.00.
    Tdecimal ten = Tdecimal::from_digits(q("1000"), 2);
    Tdecimal three = Tdecimal::from_float(3.0L);
    Tdecimal q3 = Tdecimal::div(ten, three, 2);
    EXPECT_EQ(q3.digits(), q("333"));
    EXPECT_EQ(q3.scale(), 2);
    // Division cuts where the other operators round: -3.5 becomes -3, while rounding would give
    // -4.
    EXPECT_EQ(Tdecimal::div(Tdecimal::from_int(-7), Tdecimal::from_int(2), 0).digits(), q("-3"));

    // numeric(10,2) + float 0.125: exact sum, then rounded to the numeric's scale
    EXPECT_EQ(Tdecimal::add(a, Tdecimal::from_float(0.125L), 2).text(), q("1.38"));
    // The exact difference is 1.125, or 112.5 at scale 2, so it rounds up to 113.
    EXPECT_EQ(Tdecimal::sub(a, Tdecimal::from_float(0.125L), 2).text(), q("1.13"));
    EXPECT_EQ(Tdecimal::sub(a, a, 2).digits(), q("0"));

    // a numeric(10,3) 2.345 assigned to a numeric(10,2)
    EXPECT_EQ(Tdecimal::from_digits(q("2345"), 3).rescaled(2).digits(), q("235"));
    EXPECT_EQ(Tdecimal::from_digits(q("-2345"), 3).rescaled(2).digits(), q("-235"));
    // Rounding is on unless switched off: -234.5 gives -235 by default and -234 here.
    EXPECT_EQ(Tdecimal::from_digits(q("-2345"), 3).rescaled(2, false).digits(), q("-234"));
    EXPECT_EQ(Tdecimal::from_digits(q("7"), 0).rescaled(4).digits(), q("70000"));
}

TEST(DecimalValue, ConversionsAndQueries) {
    // Without a given scale the value takes the shortest one that holds it: -012.50 loses its
    // trailing zero and becomes -125 at scale 1.
    Tdecimal v = Tdecimal::from_text(q("-012.50"));
    EXPECT_EQ(v.scale(), 1);
    EXPECT_EQ(v.digits(), q("-125"));
    EXPECT_EQ(v.text(), q("-12.5"));
    EXPECT_EQ(v.sign(), -1);
    EXPECT_EQ(v.to_double(), -12.5);
    EXPECT_EQ(v.to_long_double(), -12.5L);
    EXPECT_FALSE(v.is_zero());
    EXPECT_TRUE(Tdecimal::from_text(q("-0.000")).is_zero());
    EXPECT_EQ(Tdecimal::from_text(q("-0.000")).digits(), q("0"));
    // Here the number is the value and the second argument its scale, so 12 becomes 12000.
    // from_digits and from_coef instead take a number that is already scaled.
    EXPECT_EQ(Tdecimal::from_int(12, 3).digits(), q("12000"));
    EXPECT_EQ(Tdecimal::from_float(0.1, 4).digits(), q("1000"));
    EXPECT_EQ(Tdecimal::from_float(1e15L).text(), q("1000000000000000"));
    EXPECT_EQ(Tdecimal::from_float(1.5e-7L).text(), q("0.00000015"));
    // a scaled digit string with a fraction is cut like dec_unscale cuts it
    EXPECT_EQ(Tdecimal::from_digits(q("12.9"), 1).digits(), q("12"));
    EXPECT_EQ(Tdecimal::compare(Tdecimal::from_text(q("2.50")), Tdecimal::from_digits(q("25"), 1)), 0);
    EXPECT_TRUE(Tdecimal::from_text(q("2.50")) == Tdecimal::from_digits(q("250"), 2));
    EXPECT_EQ(Tdecimal::compare(Tdecimal::from_text(q("2.5")), Tdecimal::from_text(q("10"))), -1);

    dec_int128 c = 0;
    Tdecimal w = Tdecimal::from_coef(-12345, 2);
    EXPECT_EQ(w.text(), q("-123.45"));
    // Asserted rather than expected, because c holds the coefficient only when the call reports
    // success.
    ASSERT_TRUE(w.coef(c));
    EXPECT_TRUE(c == -12345);
}

TEST(DecimalValue, FlooredGoesDown) {
    struct Fl {
        const char* text;
        const char* want;
    };
    // Flooring differs from cutting for negative values with a fraction: -0.001 goes down to -1,
    // while -3 has no fraction and stays.
    const Fl cases[] = {
        {"-2.5", "-3"}, {"2.5", "2"}, {"-3", "-3"}, {"-0.001", "-1"}, {"0.999", "0"}, {"0", "0"},
        {"-123456789012345678901234567890123456789012.5", "-123456789012345678901234567890123456789013"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tdecimal::from_text(q(c.text)).floored().digits(), q(c.want)) << c.text;
    // The coefficient is tiny but ten to the 60 does not fit 128 bits, so the scale alone can take
    // this out of the fast range. Any negative remainder, however small, must still give -1.
    EXPECT_EQ(Tdecimal::from_digits(q("-1"), 60).floored().digits(), q("-1"));
}

TEST(DecimalValue, ValuesBeyond128BitsStayExact) {
    const QString big = q("123456789012345678901234567890123456789012345678901234567890");
    Tdecimal b = Tdecimal::from_digits(big, 10);
    EXPECT_TRUE(b.is_big());
    EXPECT_EQ(b.digits(), big);
    EXPECT_EQ(b.text(), q("12345678901234567890123456789012345678901234567890.123456789"));
    dec_int128 c = 7;
    // A coefficient that does not fit is refused and the output is left as it was, which the 7 set
    // beforehand makes visible.
    EXPECT_FALSE(b.coef(c));
    EXPECT_TRUE(c == 7);
    // The addend is one unit in the tenth place, so exactly the last of the 60 digits changes.
    Tdecimal sum = Tdecimal::add(b, Tdecimal::from_text(q("0.0000000001")), 10);
    EXPECT_EQ(sum.digits(), q("123456789012345678901234567890123456789012345678901234567891"));
    // shrinks back to 128 bits when the value allows
    Tdecimal diff = Tdecimal::sub(b, b, 2);
    EXPECT_FALSE(diff.is_big());
    EXPECT_TRUE(diff.is_zero());
    Tdecimal quot = Tdecimal::div(b, Tdecimal::from_digits(big, 10), 3);
    EXPECT_EQ(quot.text(), q("1"));
    EXPECT_EQ(Tdecimal::mul(b, Tdecimal::from_int(-2), 0).text(),
              q("-24691357802469135780246913578024691357802469135780"));
    // the largest 128-bit coefficient still works in both directions
    const dec_int128 top_coef = ((static_cast<dec_int128>(1) << 126) - 1) * 2 + 1;
    // The coefficient is 2^127 - 1, built as (2^126 - 1) * 2 + 1 because shifting 1 up to bit 127
    // would overflow the signed type on the way.
    Tdecimal top = Tdecimal::from_coef(top_coef, 0);
    EXPECT_EQ(Tdecimal::add(top, Tdecimal::from_int(1), 0).digits(), q("170141183460469231731687303715884105728"));
    // The result is -2^127, the lowest 128-bit value, which has no positive counterpart of the
    // same width. It is reached from an operand that is already one past the positive end.
    EXPECT_EQ(Tdecimal::sub(Tdecimal::from_int(0), Tdecimal::add(top, Tdecimal::from_int(1), 0), 0).digits(),
              q("-170141183460469231731687303715884105728"));
}
