// The 128-bit forms against the plain digit-by-digit algorithms: random
// operands (fixed seed) through both, compared digit for digit.

#include "script/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

using namespace rv::script;

namespace {

class Operands {
public:
    explicit Operands(std::uint64_t seed) : m_rng(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    std::string digits(int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>('0' + pick(0, 9)));
        return s;
    }

    // A decimal text of one of several shapes that stress carries, borrows,
    // halves, zeros and the edge of the 128-bit range.
    std::string number() {
        std::string ip, fp;
        bool point = true;
        switch (pick(0, 11)) {
        case 0: { // zeros in every spelling
            static const char* const zeros[] = {"0", "-0", "0.000", "", ".0", "000"};
            return zeros[pick(0, 5)];
        }
        case 1: // nines: carries everywhere
            ip = std::string(static_cast<std::size_t>(pick(0, 20)), '9');
            fp = std::string(static_cast<std::size_t>(pick(0, 12)), '9');
            break;
        case 2: // exact halves at some position
            ip = digits(pick(0, 12));
            fp = digits(pick(0, 8)) + "5";
            break;
        case 3: // beyond 128 bits
            ip = digits(pick(36, 48));
            fp = digits(pick(0, 10));
            break;
        case 4: // tiny
            ip = "0";
            fp = std::string(static_cast<std::size_t>(pick(1, 25)), '0') + digits(pick(1, 6));
            break;
        case 5: // leading and trailing zeros
            ip = "00" + digits(pick(0, 6));
            fp = digits(pick(0, 4)) + "000";
            break;
        case 6: // near the 38-digit edge, products overflow
            ip = std::to_string(pick(1, 9)) + digits(pick(16, 21));
            fp = digits(pick(15, 20));
            break;
        case 7: // powers of ten and ones
            ip = "1" + std::string(static_cast<std::size_t>(pick(0, 30)), '0');
            point = pick(0, 1);
            break;
        case 8: // whole numbers
            ip = digits(pick(1, 15));
            point = false;
            break;
        default:
            ip = digits(pick(0, 20));
            fp = digits(pick(0, 12));
            break;
        }
        std::string s = pick(0, 9) < 4 ? "-" : "";
        s += ip;
        if (point && (!fp.empty() || pick(0, 3) == 0))
            s += "." + fp;
        if (ip.empty() && fp.empty())
            s += "0";
        return s;
    }

private:
    std::mt19937_64 m_rng;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

std::string division_error(const std::function<std::string()>& f) {
    try {
        return f();
    } catch (const DecimalError& e) {
        return "error: " + e.message().toStdString();
    }
}

// The fraction length of a text, for choosing the scale that puts a "5" in
// the first dropped place.
int fraction_length(const std::string& s) {
    std::size_t dot = s.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

} // namespace

TEST(DecimalCrossCheck, TextRoutinesMatchTheDigitStrings) {
    Operands gen(0x5eed2026u);
    const std::uint64_t fallbacks_before = dec_fallback_count();
    long operations = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string a = gen.number(), b = gen.number();
        SCOPED_TRACE("a=" + a + " b=" + b);
        ASSERT_EQ(ss(dec_add(qs(a), qs(b))), dec_plain::add(a, b));
        ASSERT_EQ(ss(dec_sub(qs(a), qs(b))), dec_plain::sub(a, b));
        ASSERT_EQ(ss(dec_mul(qs(a), qs(b))), dec_plain::mul(a, b));
        ASSERT_EQ(dec_compare(qs(a), qs(b)), dec_plain::compare(a, b));

        const int n = gen.pick(0, 3) == 0 ? gen.pick(13, 45) : gen.pick(0, 12);
        ASSERT_EQ(division_error([&] { return ss(dec_div(qs(a), qs(b), n)); }),
                  division_error([&] { return dec_plain::div(a, b, n); }))
            << "n=" << n;

        const int f = fraction_length(a);
        const int sn = gen.pick(0, 2) == 0 && f > 0 ? f - 1 : gen.pick(0, 14);
        const bool rounding = gen.pick(0, 3) != 0;
        ASSERT_EQ(ss(dec_scale(qs(a), sn, rounding)), dec_plain::scale(a, sn, rounding))
            << "n=" << sn << " rounding=" << rounding;

        const std::string whole = dec_plain::scale(a, gen.pick(0, 6), true);
        const int un = gen.pick(0, 44);
        ASSERT_EQ(ss(dec_unscale(qs(whole), un)), dec_plain::unscale(whole, un)) << "digits=" << whole << " n=" << un;
        operations += 7;
    }
    // most operands fit 128 bits: the fast form must have answered most of them
    EXPECT_LT(dec_fallback_count() - fallbacks_before, static_cast<std::uint64_t>(operations / 2));
}

TEST(DecimalCrossCheck, NumericValuesMatchTheDigitStrings) {
    Operands gen(20261213u);
    const std::uint64_t fallbacks_before = dec_fallback_count();
    long operations = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string a = gen.number(), b = gen.number();
        const int sa = gen.pick(0, 3) == 0 ? gen.pick(9, 30) : gen.pick(0, 8);
        const int sb = gen.pick(0, 8);
        const int rs = gen.pick(0, 4) == 0 ? gen.pick(11, 40) : gen.pick(0, 10);
        SCOPED_TRACE("a=" + a + " b=" + b + " sa=" + std::to_string(sa) + " sb=" + std::to_string(sb) +
                     " rs=" + std::to_string(rs));

        // stored values: the texts assigned to numeric variables of scales sa and sb
        const std::string da = dec_plain::scale(a, sa, true), db = dec_plain::scale(b, sb, true);
        const Tdecimal x = Tdecimal::from_text(qs(a), sa, true), y = Tdecimal::from_text(qs(b), sb, true);
        ASSERT_EQ(ss(x.digits()), da);
        ASSERT_EQ(ss(y.digits()), db);
        ASSERT_EQ(x.scale(), sa);
        const std::string ta = dec_plain::unscale(da, sa), tb = dec_plain::unscale(db, sb);
        ASSERT_EQ(ss(x.text()), ta);
        ASSERT_EQ(ss(Tdecimal::from_digits(qs(da), sa).text()), ta);

        ASSERT_EQ(ss(Tdecimal::add(x, y, rs).digits()), dec_plain::scale(dec_plain::add(ta, tb), rs, true));
        ASSERT_EQ(ss(Tdecimal::sub(x, y, rs).digits()), dec_plain::scale(dec_plain::sub(ta, tb), rs, true));
        ASSERT_EQ(ss(Tdecimal::mul(x, y, rs).digits()), dec_plain::scale(dec_plain::mul(ta, tb), rs, true));
        ASSERT_EQ(division_error([&] { return ss(Tdecimal::div(x, y, rs).digits()); }),
                  division_error([&] { return dec_plain::scale(dec_plain::div(ta, tb, rs), rs, false); }));
        ASSERT_EQ(Tdecimal::compare(x, y), dec_plain::compare(ta, tb));

        const bool rounding = gen.pick(0, 1);
        ASSERT_EQ(ss(x.rescaled(rs, rounding).digits()), dec_plain::scale(ta, rs, rounding));

        // a raw text (its own scale) against a stored value, as float operands enter
        const Tdecimal raw = Tdecimal::from_text(qs(b));
        ASSERT_EQ(ss(raw.text()), dec_plain::add(b, "0"));
        ASSERT_EQ(ss(Tdecimal::mul(x, raw, sa).digits()), dec_plain::scale(dec_plain::mul(ta, b), sa, true));
        operations += 10;
    }
    EXPECT_LT(dec_fallback_count() - fallbacks_before, static_cast<std::uint64_t>(operations / 2));
}

TEST(DecimalCrossCheck, FloatsMatchTheirDecimalText) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exp10(-12, 22), scale(0, 8);
    for (int i = 0; i < 20000; ++i) {
        const double x = unit(rng) * std::pow(10.0, exp10(rng));
        const int n = scale(rng);
        const std::string text = ss(dec_float_text(x));
        SCOPED_TRACE(text);
        ASSERT_EQ(ss(dec_scale_float(x, n)), dec_plain::scale(text, n, true));
        // the text reads back as the same double, within the 15 digits it keeps
        ASSERT_NEAR(std::strtod(text.c_str(), nullptr), x, std::fabs(x) * 1e-14);
        const std::string digits = ss(dec_scale_float(x, n));
        ASSERT_EQ(dec_unscale_float(qs(digits), n), std::strtod(dec_plain::unscale(digits, n).c_str(), nullptr));
        // whole numbers below 1E15 skip the formatting: same value
        const double w = std::trunc(x);
        if (std::fabs(w) < 1e15) {
            ASSERT_EQ(ss(Tdecimal::from_float(static_cast<long double>(w)).text()), ss(dec_float_text(w)));
        }
    }
}
