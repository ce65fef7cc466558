// The evaluator's numeric operators answer exactly what the digit-string rules
// answer, whichever internal form the operands take.

#include "script/decimal.h"
#include "script_support.h"

#include <random>

namespace {

// The integer part has 1 to int_digits digits and the fraction exactly frac_digits, so with 12 and
// 2 both "-007.40" and "-0.00" can come out: leading zeros and a negative zero are wanted inputs.
std::string random_decimal(std::mt19937& rng, int int_digits, int frac_digits)
{
    std::uniform_int_distribution<int> digit(0, 9), len(1, int_digits), sign(0, 1);
    std::string s = sign(rng) ? "-" : "";
    int n = len(rng);
    for (int i = 0; i < n; ++i)
        s += char('0' + digit(rng));
    s += '.';
    for (int i = 0; i < frac_digits; ++i)
        s += char('0' + digit(rng));
    return s;
}

std::string normal(const std::string& scaled, int scale) { return rv::script::dec_plain::unscale(scaled, scale); }

TEST_F(ScriptTest, NumericOperatorsMatchTheDigitStringRules)
{
    namespace dp = rv::script::dec_plain;
    db.put("p_ops",
           "create procedure p_ops (@a numeric(30,4), @b numeric(30,2), @i int, @s numeric(30,4) output, "
           "@d numeric(30,4) output, @m numeric(30,4) output, @q numeric(30,4) output, @t numeric(30,4) output) as\n"
           "set @s = @a + @b\nset @d = @a - @b\nset @m = @a * @b\nset @t = @a + @i\n"
           "if @b <> 0 set @q = @a / @b\n");
    // A fixed seed repeats the same operands on each run with a given standard library.
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> small(-99999, 99999);
    for (int k = 0; k < 300; ++k) {
        // The lengths fit the declared types: a product has at most 14 + 12 = 26 integer digits,
        // which with 4 decimals just fills numeric(30,4).
        std::string a = random_decimal(rng, 14, 4), b = random_decimal(rng, 12, 2);
        int i = small(rng);
        std::string expect = "|@s=" + normal(dp::scale(dp::add(a, b), 4, true), 4) +
                             "|@d=" + normal(dp::scale(dp::sub(a, b), 4, true), 4) +
                             "|@m=" + normal(dp::scale(dp::mul(a, b), 4, true), 4);
        // A zero @b, "-0.00" included, skips the division in the procedure, so @q stays null.
        std::string q = dp::compare(b, "0") == 0 ? "null" : normal(dp::scale(dp::div(a, b, 4), 4, false), 4);
        expect += "|@q=" + q + "|@t=" + normal(dp::scale(dp::add(a, std::to_string(i)), 4, true), 4);
        // Outputs are listed in parameter order, @q before @t, although @t is set first.
        ASSERT_EQ(run_object("p_ops", {QString::fromStdString(a), QString::fromStdString(b), QString::number(i)}),
                  expect)
            << a << " " << b << " " << i;
    }
}

} // namespace
