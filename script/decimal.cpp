/*
 * Does exact decimal arithmetic in two ways. The fast way holds a value as a 128-bit coefficient
 * over a power of ten, and its helpers return false as soon as a step does not fit. The arithmetic
 * routines check their operands, try the fast way, and otherwise count a fallback and do the work
 * on digit strings in dec_plain. Both ways must give the same value, so a change to rounding or
 * signs belongs in both. Tdecimal keeps its coefficient in m_coef, or as a digit string in m_big
 * when it is too long.
 */
#include "script/decimal.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace rv::script {

namespace {

using i128 = dec_int128;
__extension__ typedef unsigned __int128 u128;

constexpr int max_fast_digits = 38; // 10^38 - 1 < 2^127 - 1

// A tally only: no other data is published through it, so relaxed ordering is enough.
std::atomic<std::uint64_t> g_fallbacks{0};

// Filled at compile time. The guard in the loop stops at 10^38, because 10^39 does not fit in a
// signed 128-bit integer and the overflow would not be a constant expression.
struct Pow10Table {
    i128 v[39];
    constexpr Pow10Table() : v() {
        i128 p = 1;
        for (int i = 0; i <= 38; ++i) {
            v[i] = p;
            if (i < 38)
                p *= 10;
        }
    }
};
constexpr Pow10Table pow10_table;

// The one value whose negation does not fit. ok_range turns it away from results, so a coefficient
// can be negated freely and the quotient in fx_div cannot overflow with a divisor of -1.
constexpr i128 i128_min = static_cast<i128>(static_cast<u128>(1) << 127);

QString message_of(const std::string& text) { return QString::fromStdString(text); }

[[noreturn]] void raise_conversion(const QString& text) {
    throw DecimalError(dec_conversion_message(text));
}

[[noreturn]] void raise_division(const QString& a, const QString& b) {
    throw DecimalError(QStringLiteral("传入的除法参数无效:") + a + QStringLiteral("/") + b);
}

void check_scale(long long n) {
    if (n > dec_max_scale)
        throw DecimalError(QStringLiteral("小数位数超出范围:") + QString::number(n));
}

// A negative number of decimals counts as 0, while one above dec_max_scale throws. The callers
// rely on the result being usable as a count of zeros.
int clamp_scale(int n) {
    check_scale(n);
    return n < 0 ? 0 : n;
}

// The operand text of the division message: as passed in, blanks around and
// the leading "-" left out.
template <class Ch>
QString division_operand(const Ch* p, std::size_t n) {
    std::size_t b = 0, e = n;
    while (b < e && static_cast<unsigned>(p[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned>(p[e - 1]) <= 0x20)
        --e;
    if (b < e && p[b] == Ch('-'))
        ++b;
    QString out;
    out.reserve(static_cast<qsizetype>(e - b));
    for (std::size_t i = b; i < e; ++i)
        out.append(QChar(static_cast<char16_t>(p[i])));
    return out;
}

QString division_operand(const QString& s) {
    return division_operand(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}
QString division_operand(const std::string& s) {
    return division_operand(QString::fromStdString(s));
}

// ---- scanning input texts ----------------------------------------------------

// A checked decimal text: sign, integer digits [ib, ie), fraction digits [fb, fe).
struct Scan {
    // Indexes into the scanned text, ends exclusive. fb lies past ie just when a point was read:
    // "-12.5" gives ib 1, ie 3, fb 4, fe 5.
    bool neg = false;
    std::size_t ib = 0, ie = 0, fb = 0, fe = 0;
};

// Characters up to code 0x20 count as blanks at both ends. A sign must stand directly before the
// number: "+5", "5." and ".5" pass, while "- 5", "." and "1e5" do not.
template <class Ch>
bool scan_text(const Ch* p, std::size_t n, Scan& s) {
    std::size_t b = 0, e = n;
    while (b < e && static_cast<unsigned>(p[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned>(p[e - 1]) <= 0x20)
        --e;
    s = Scan{};
    if (b == e) { // blank: zero
        s.ib = s.ie = s.fb = s.fe = b;
        return true;
    }
    if (p[b] == Ch('-') || p[b] == Ch('+')) {
        s.neg = p[b] == Ch('-');
        ++b;
    }
    std::size_t i = b;
    while (i < e && p[i] >= Ch('0') && p[i] <= Ch('9'))
        ++i;
    s.ib = b;
    s.ie = i;
    s.fb = s.fe = i;
    if (i < e && p[i] == Ch('.')) {
        ++i;
        s.fb = i;
        while (i < e && p[i] >= Ch('0') && p[i] <= Ch('9'))
            ++i;
        s.fe = i;
    }
    if (i != e)
        return false;
    return s.ie > s.ib || s.fe > s.fb; // at least one digit
}

// A value in the fast form: coefficient / 10^scale.
struct Fx {
    i128 c = 0;
    long long s = 0;
};

// The exact value of a scanned text in the fast form, scale as in normal form;
// false when it has more than 38 significant digits.
template <class Ch>
bool scan_to_fx(const Ch* p, const Scan& s, Fx& out) {
    // Zeros that do not change the value are skipped at both ends, so "0012.3400" becomes
    // coefficient 1234 with scale 2, and a zero of whatever length keeps no digits at all.
    std::size_t ib = s.ib, fe = s.fe;
    while (ib < s.ie && p[ib] == Ch('0'))
        ++ib;
    while (fe > s.fb && p[fe - 1] == Ch('0'))
        --fe;
    // With at most 38 digits the two loops below cannot overflow and need no checks. Zeros
    // directly after the point count towards the limit, so a very small number may be refused
    // although few of its digits differ from zero.
    if ((s.ie - ib) + (fe - s.fb) > static_cast<std::size_t>(max_fast_digits))
        return false;
    i128 c = 0;
    for (std::size_t i = ib; i < s.ie; ++i)
        c = c * 10 + (p[i] - Ch('0'));
    for (std::size_t i = s.fb; i < fe; ++i)
        c = c * 10 + (p[i] - Ch('0'));
    out.c = s.neg ? -c : c;
    out.s = static_cast<long long>(fe - s.fb);
    return true;
}

// The checked text in plain ASCII: "-"? digits, "." and digits as written.
template <class Ch>
std::string scan_to_std(const Ch* p, const Scan& s) {
    std::string out;
    out.reserve(s.fe - s.ib + 2);
    if (s.neg)
        out.push_back('-');
    for (std::size_t i = s.ib; i < s.ie; ++i)
        out.push_back(static_cast<char>(p[i]));
    // Asks whether a point was read, not whether digits follow it: "5." keeps its point.
    if (s.fb > s.ie)
        out.push_back('.');
    for (std::size_t i = s.fb; i < s.fe; ++i)
        out.push_back(static_cast<char>(p[i]));
    return out;
}

// The pointer belongs to the string and holds only while that string lives unchanged.
const char16_t* chars(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// A text of the public routines, checked once: the fast form when it fits,
// else the plain ASCII form.
struct Operand {
    // Either fx or plain is filled, never both: plain stays empty when fast is true.
    bool fast = false;
    Fx fx;
    std::string plain;
};

Operand operand_of(const QString& text) {
    Scan s;
    const char16_t* p = chars(text);
    if (!scan_text(p, static_cast<std::size_t>(text.size()), s))
        raise_conversion(text);
    Operand op;
    op.fast = scan_to_fx(p, s, op.fx);
    if (!op.fast)
        op.plain = scan_to_std(p, s);
    return op;
}

// Plain form of an operand whose fast form was taken (for the fallback).
std::string fx_text(const Fx& v);

// A fast operand is written out anew in normal form, so "01.50" reaches the string routines as
// "1.5".
std::string plain_of(const Operand& op) { return op.fast ? fx_text(op.fx) : op.plain; }

// The string routines check their operands themselves, also on calls from one another. The result
// is not yet in normal form: a blank text gives "", and "-0" or "007." stay as they are, so
// callers must normalize before comparing.
std::string checked_plain(const std::string& text) {
    Scan s;
    if (!scan_text(text.data(), text.size(), s))
        raise_conversion(message_of(text));
    return scan_to_std(text.data(), s);
}

// ---- fast form arithmetic ----------------------------------------------------

bool ok_range(i128 c) { return c != i128_min; }

// k must not be negative. Zero is handled first, since it fits at whatever scale; for other values
// a k above 38 would overflow anyway and would read past the table.
bool mul_pow10(i128 c, long long k, i128& out) {
    if (c == 0 || k == 0) {
        out = c;
        return true;
    }
    if (k > 38)
        return false;
    return !__builtin_mul_overflow(c, pow10_table.v[k], &out) && ok_range(out);
}

// c / 10^s brought to scale t.
bool fx_rescale(i128 c, long long s, long long t, bool rounding, i128& out) {
    // Raising the scale multiplies and may fail; lowering it divides and always succeeds.
    if (t >= s)
        return mul_pow10(c, t - s, out);
    long long k = s - t;
    if (k > 38) { // |c| < 2^127 < 10^39 / 2: nothing reaches the half
        out = 0;
        return true;
    }
    i128 d = pow10_table.v[k];
    // Division truncates toward zero and the remainder takes the sign of c, so a half is rounded
    // away from zero. From scale 3 to 1, -12355 gives q = -123 and r = -55; 55 reaches 50, and q
    // becomes -124. 12345 leaves 45 and stays 123.
    i128 q = c / d;
    i128 r = c % d;
    if (rounding && (r < 0 ? -r : r) >= d / 2)
        q += c < 0 ? -1 : 1;
    out = q;
    return true;
}

// Brings both coefficients to the larger of the two scales, which loses no digits but can overflow
// when the scales lie far apart.
bool fx_align(const Fx& a, const Fx& b, i128& ca, i128& cb, long long& s) {
    s = std::max(a.s, b.s);
    return mul_pow10(a.c, s - a.s, ca) && mul_pow10(b.c, s - b.s, cb);
}

// 1.5 + 0.25 is 15/10^1 and 25/10^2, aligned to 150 + 25 = 175 at scale 2. On false, out is left
// untouched.
bool fx_add(const Fx& a, const Fx& b, Fx& out, bool subtract) {
    i128 ca, cb;
    long long s;
    if (!fx_align(a, b, ca, cb, s))
        return false;
    i128 r;
    bool over = subtract ? __builtin_sub_overflow(ca, cb, &r) : __builtin_add_overflow(ca, cb, &r);
    if (over || !ok_range(r))
        return false;
    out.c = r;
    out.s = s;
    return true;
}

// Scales add up, with no attempt to shorten the result: 1.2 * 0.05 is 12 * 5 = 60 at scale 3, and
// fx_text later drops the zero to give 0.06.
bool fx_mul(const Fx& a, const Fx& b, Fx& out) {
    i128 r;
    if (__builtin_mul_overflow(a.c, b.c, &r) || !ok_range(r))
        return false;
    out.c = r;
    out.s = a.s + b.s;
    return true;
}

// a / b truncated toward zero to n decimals; b is not zero.
bool fx_div(const Fx& a, const Fx& b, long long n, i128& q) {
    // q = trunc(a.c * 10^(b.s + n - a.s) / b.c)
    long long e = b.s + n - a.s;
    // The power of ten goes to the side where it is a whole number: to the dividend when e is
    // positive, else to the divisor. For 1 / 3 to two decimals e is 2, so 100 / 3 = 33, read as
    // 0.33.
    i128 num = a.c, den = b.c;
    if (e >= 0) {
        if (!mul_pow10(a.c, e, num))
            return false;
    } else if (!mul_pow10(b.c, -e, den)) {
        return false;
    }
    q = num / den;
    return true;
}

int fx_sign(i128 c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// The return value tells whether the comparison could be made; the order itself is in out.
// Alignment makes 1.5 and 1.50 equal.
bool fx_compare(const Fx& a, const Fx& b, int& out) {
    i128 ca, cb;
    long long s;
    if (!fx_align(a, b, ca, cb, s))
        return false;
    out = ca < cb ? -1 : (ca > cb ? 1 : 0);
    return true;
}

// Decimal digits of a magnitude, most significant first.
std::string u128_digits(u128 v) {
    // Large enough for the 39 digits of the largest 128-bit value; filled from the back, so i ends
    // at the first digit.
    char buf[48];
    int i = 48;
    if (v == 0)
        buf[--i] = '0';
    while (v > std::numeric_limits<std::uint64_t>::max()) {
        // Splits off 19 digits at a time, as 10^19 is the largest power of ten in 64 bits, and
        // peels them with cheaper 64-bit divisions.
        u128 q = v / 10000000000000000000ull;
        std::uint64_t r = static_cast<std::uint64_t>(v - q * 10000000000000000000ull);
        // All 19 places are written, zeros included, because more digits still come in front of
        // them.
        for (int k = 0; k < 19; ++k) {
            buf[--i] = static_cast<char>('0' + r % 10);
            r /= 10;
        }
        v = q;
    }
    std::uint64_t w = static_cast<std::uint64_t>(v);
    while (w != 0) {
        buf[--i] = static_cast<char>('0' + w % 10);
        w /= 10;
    }
    return std::string(buf + i, buf + 48);
}

// Adds 1 before negating and again afterwards, so that even i128_min, which from_coef may pass on,
// has a magnitude without overflow.
u128 magnitude(i128 c) { return c < 0 ? static_cast<u128>(-(c + 1)) + 1 : static_cast<u128>(c); }

// Scaled digit string of a coefficient.
std::string i128_digits(i128 c) {
    // Gives the bare coefficient without a point: -12.34 held at scale 2 comes out as "-1234".
    std::string d = u128_digits(magnitude(c));
    if (c < 0)
        d.insert(d.begin(), '-');
    return d;
}

// Decimal text in normal form of coefficient / 10^s.
std::string fx_text(const Fx& v) {
    // Zero has one spelling whatever its scale, so "0.00" or "-0" cannot come out.
    if (v.c == 0)
        return "0";
    std::string d = u128_digits(magnitude(v.c));
    std::string out;
    if (v.c < 0)
        out.push_back('-');
    long long s = v.s;
    long long len = static_cast<long long>(d.size());
    // trailing zeros of the fraction go
    long long cut = 0;
    // Stops after s digits so that zeros of the integer part survive: 1200 at scale 1 loses one
    // zero and gives "120", while 100 at scale 0 keeps both.
    while (cut < s && cut < len && d[static_cast<std::size_t>(len - 1 - cut)] == '0')
        ++cut;
    s -= cut;
    len -= cut;
    d.resize(static_cast<std::size_t>(len));
    if (s <= 0) {
        out += d;
        out.append(static_cast<std::size_t>(-s), '0');
    } else if (len > s) {
        out.append(d, 0, static_cast<std::size_t>(len - s));
        out.push_back('.');
        out.append(d, static_cast<std::size_t>(len - s), std::string::npos);
    } else {
        // The coefficient is shorter than or as long as the fraction, so zeros fill the gap: 5 at
        // scale 3 gives "0." "00" "5".
        out += "0.";
        out.append(static_cast<std::size_t>(s - len), '0');
        out += d;
    }
    return out;
}

QString to_qstring(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string zeros_power(long long n) { // "1" followed by n zeros
    std::string s = "1";
    s.append(static_cast<std::size_t>(n), '0');
    return s;
}

// ---- the plain digit-string algorithms ------------------------------------------

bool is_neg(const std::string& s) { return !s.empty() && s[0] == '-'; }
std::string mag(const std::string& s) { return is_neg(s) ? s.substr(1) : s; }

// Knows only the exact text "-0", so the argument must be an integer or already in normal form.
std::string drop_negative_zero(std::string s) {
    if (s == "-0")
        return "0";
    return s;
}

// m must be in normal form: a zero written "0.00" would not be recognised and would get a minus.
std::string with_sign(bool neg, const std::string& m) {
    if (neg && m != "0" && !m.empty())
        return "-" + m;
    return m;
}

// Normal form of a sign-less text of digits and at most one ".".
std::string normalize(const std::string& t) {
    // "007.50" gives "7.5", ".50" gives "0.5", and both "" and "." give "0".
    std::size_t dot = t.find('.');
    std::string ip = dot == std::string::npos ? t : t.substr(0, dot);
    std::string fp = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    std::size_t z = 0;
    while (z < ip.size() && ip[z] == '0')
        ++z;
    ip.erase(0, z);
    while (!fp.empty() && fp.back() == '0')
        fp.pop_back();
    if (ip.empty())
        ip = "0";
    return fp.empty() ? ip : ip + "." + fp;
}

// Normal-form digit strings compared as integers: a shorter string is smaller.
int cmp_int(const std::string& a, const std::string& b) {
    // Holds only without leading zeros; of equally long strings, text order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Digit string times one digit, digit by digit from the right, the last carry
// in front.
std::string mul_digit(const std::string& digits, int d) {
    std::string out(digits.size(), '0');
    int carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        int v = (digits[i] - '0') * d + carry;
        out[i] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    // The carry fits in one digit, being at most 8: 9 * 9 + 8 = 89.
    if (carry)
        out.insert(out.begin(), static_cast<char>('0' + carry));
    return out;
}

// Both operands padded so that their points line up; a "." is appended where
// none is.
void pad_pair(std::string& a, std::string& b, bool pad_fraction) {
    // "12.5" and "3.25" become "12.5" and "03.25", and with pad_fraction "12.50" and "03.25". Then
    // equal indexes mean equal places, which the digit loops of the callers rely on.
    if (a.find('.') == std::string::npos)
        a.push_back('.');
    if (b.find('.') == std::string::npos)
        b.push_back('.');
    std::size_t ia = a.find('.'), ib = b.find('.');
    if (ia < ib)
        a.insert(0, ib - ia, '0');
    else if (ib < ia)
        b.insert(0, ia - ib, '0');
    if (pad_fraction) {
        if (a.size() < b.size())
            a.append(b.size() - a.size(), '0');
        else if (b.size() < a.size())
            b.append(a.size() - b.size(), '0');
    }
}

// Sum of two sign-less texts.
std::string mag_add(std::string a, std::string b) {
    // The carry passes over the point unchanged. 9.5 + 0.75 adds "9.50" and "0.75" to "0.25" with
    // a carry left over, which makes "10.25". That last carry is never more than 1.
    pad_pair(a, b, true);
    std::string out(a.size(), '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.') {
            out[i] = '.';
            continue;
        }
        int v = (a[i] - '0') + (b[i] - '0') + carry;
        out[i] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    if (carry)
        out.insert(out.begin(), '1');
    return normalize(out);
}

// Difference of two sign-less texts, signed.
std::string mag_sub(const std::string& a0, const std::string& b0) {
    // Fractions are left unpadded at first, because the comparison below works on the texts
    // without trailing zeros.
    std::string a = normalize(a0), b = normalize(b0);
    pad_pair(a, b, false);
    bool negative = false;
    // With integer parts of equal length, text order is numeric order, and a missing fraction
    // sorts first: "1." before "1.5". The larger value goes on top, so no borrow is left over at
    // the first digit.
    if (b.compare(a) > 0) {
        std::swap(a, b);
        negative = true;
    }
    if (a.size() < b.size())
        a.append(b.size() - a.size(), '0');
    else if (b.size() < a.size())
        b.append(a.size() - b.size(), '0');
    std::string out(a.size(), '0');
    int borrow = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.') {
            out[i] = '.';
            continue;
        }
        // v is at least -10 (0 - 9 - 1), so adding 10 once is enough.
        int v = (a[i] - '0') - (b[i] - '0') - borrow;
        borrow = v < 0;
        if (v < 0)
            v += 10;
        out[i] = static_cast<char>('0' + v);
    }
    return with_sign(negative, normalize(out));
}

// Multiplies as integers, one digit of b at a time, and puts the point back by the summed fraction
// lengths. For "1.2" and "0.05" the digits are "12" and "005", the sum is "60", and three fraction
// places make ".060", hence "0.06".
std::string mag_mul(std::string a, std::string b) {
    if (a.find('.') == std::string::npos)
        a.push_back('.');
    if (b.find('.') == std::string::npos)
        b.push_back('.');
    std::size_t fa = a.size() - 1 - a.find('.');
    std::size_t fb = b.size() - 1 - b.find('.');
    a.erase(a.find('.'), 1);
    b.erase(b.find('.'), 1);
    std::string acc = "0";
    for (std::size_t i = 0; i < b.size(); ++i) {
        int d = b[b.size() - 1 - i] - '0';
        if (d == 0)
            continue;
        std::string part = mul_digit(a, d);
        part.append(i, '0');
        acc = mag_add(acc, part);
    }
    std::size_t f = fa + fb;
    if (f > 0) {
        // Too few digits for the fraction: zeros are put between the point and the digits.
        if (acc.size() < f)
            acc = "." + std::string(f - acc.size(), '0') + acc;
        else
            acc.insert(acc.size() - f, 1, '.');
    }
    return normalize(acc);
}

// Exponent and mantissa of a sign-less text in normal form.
long long exponent_of(const std::string& n) {
    // Together with mantissa_of this splits a value into mantissa / 10^exponent: "12.34" has
    // exponent 2, "1200" has -2 with mantissa "12". A zero gives -1, so test for it by the
    // mantissa.
    std::size_t dot = n.find('.');
    if (dot != std::string::npos)
        return static_cast<long long>(n.size() - dot - 1);
    long long z = 0;
    for (std::size_t i = n.size(); i-- > 0 && n[i] == '0';)
        ++z;
    return -z;
}

// Zeros go at both ends, so the result begins with a digit other than 0, or is empty just when the
// value is zero. The divisor checks and mag_div build on both.
std::string mantissa_of(const std::string& n) {
    std::string m;
    for (char ch : n)
        if (ch != '.')
            m.push_back(ch);
    std::size_t z = 0;
    while (z < m.size() && m[z] == '0')
        ++z;
    m.erase(0, z);
    while (!m.empty() && m.back() == '0')
        m.pop_back();
    return m;
}

// Long division of sign-less a by b, truncated to n decimals.
std::string mag_div(const std::string& a, const std::string& b, long long n) {
    // b must not be zero, since its first mantissa digit is divided by below. 1 / 8 to two
    // decimals: k = 2, the digits 1, 0, 0 are brought down, q becomes "012", and the point makes
    // it "0.12".
    std::string na = normalize(a), nb = normalize(b);
    long long ea = exponent_of(na), eb = exponent_of(nb);
    std::string ma = mantissa_of(na), mb = mantissa_of(nb);
    if (ma.empty())
        return "0";
    // floor(a / b * 10^n) = floor(ma * 10^k / mb)
    long long k = n + eb - ea;
    // A positive k brings down k zeros after the digits of ma. A negative k adds none here and
    // cuts digits from the quotient after the loop.
    long long total = static_cast<long long>(ma.size()) + std::max(k, 0LL);
    std::string q;
    std::string r = "0";
    for (long long i = 0; i < total; ++i) {
        char next = i < static_cast<long long>(ma.size()) ? ma[static_cast<std::size_t>(i)] : '0';
        // A remainder of "0" is replaced, not extended, so r keeps no leading zeros and its length
        // can be compared with that of mb.
        r = r == "0" ? std::string(1, next) : r + next;
        if (r[0] == '0')
            r = "0";
        int d = 0;
        if (r.size() >= mb.size()) {
            // r is at most one digit longer than mb, because the previous remainder was smaller
            // than mb. The leading part is therefore one or two digits.
            int lead = r.size() > mb.size() ? (r[0] - '0') * 10 + (r[1] - '0') : r[0] - '0';
            // Never too small, as only the first digit of mb is used, so the loop below need only
            // count down. For r = 100 and mb = 19 the estimate is 9, and 171, 152, 133 and 114 are
            // too large before 95 fits with d = 5.
            d = std::min(9, lead / (mb[0] - '0'));
            std::string prod = mul_digit(mb, d);
            while (d > 0 && cmp_int(normalize(prod), r) > 0) {
                --d;
                prod = mul_digit(mb, d);
            }
            if (d > 0)
                r = mag_sub(r, prod);
        }
        q.push_back(static_cast<char>('0' + d));
        // Nothing is left to divide, so the remaining quotient digits are zeros. They must still
        // be appended, because the place of the point is counted from the right.
        if (r == "0" && i + 1 >= static_cast<long long>(ma.size())) {
            q.append(static_cast<std::size_t>(total - i - 1), '0');
            break;
        }
    }
    // 0.129 / 1 to two decimals has k = -1: the quotient "129" loses its last digit and ends as
    // "0.12".
    if (k < 0) {
        std::size_t drop = static_cast<std::size_t>(-k);
        q = drop >= q.size() ? std::string("0") : q.substr(0, q.size() - drop);
    }
    // q is the quotient times 10^n: put the point n places from the right
    if (n > 0) {
        // Pads to n + 1 digits so that one stands before the point: "5" with n = 2 becomes "005",
        // then "0.05".
        if (static_cast<long long>(q.size()) <= n)
            q.insert(0, static_cast<std::size_t>(n - static_cast<long long>(q.size()) + 1), '0');
        q.insert(q.size() - static_cast<std::size_t>(n), 1, '.');
    }
    return normalize(q);
}

} // namespace

// ---- errors ----------------------------------------------------------------

DecimalError::DecimalError(const QString& message) : rv::Error(message) {}

QString dec_conversion_message(const QString& text) {
    return QStringLiteral("无法把字符:") + text + QStringLiteral("转换成数字");
}

std::uint64_t dec_fallback_count() { return g_fallbacks.load(std::memory_order_relaxed); }

// ---- plain algorithms --------------------------------------------------------------

namespace dec_plain {

// Unlike signs turn into a subtraction of magnitudes, -2 + 5 into 5 - 2. add and sub call each
// other only with signs removed, so the recursion ends.
std::string add(const std::string& a0, const std::string& b0) {
    std::string a = checked_plain(a0), b = checked_plain(b0);
    bool na = is_neg(a), nb = is_neg(b);
    if (na != nb)
        return na ? sub(mag(b), mag(a)) : sub(a, mag(b));
    return with_sign(na, mag_add(mag(a), mag(b)));
}

// Each sign pattern is reduced to magnitudes: -2 - -5 is 5 - 2, 2 - -5 is 2 + 5, and -2 - 5 is the
// negated 2 + 5. Only two operands without sign reach mag_sub.
std::string sub(const std::string& a0, const std::string& b0) {
    std::string a = checked_plain(a0), b = checked_plain(b0);
    bool na = is_neg(a), nb = is_neg(b);
    if (na && nb)
        return sub(mag(b), mag(a));
    if (!na && nb)
        return add(a, mag(b));
    if (na && !nb)
        return with_sign(true, add(mag(a), b));
    return drop_negative_zero(mag_sub(a, b));
}

std::string mul(const std::string& a0, const std::string& b0) {
    std::string a = checked_plain(a0), b = checked_plain(b0);
    return with_sign(is_neg(a) != is_neg(b), mag_mul(mag(a), mag(b)));
}

std::string div(const std::string& a0, const std::string& b0, int n0) {
    long long n = clamp_scale(n0);
    std::string a = checked_plain(a0), b = checked_plain(b0);
    bool negative = is_neg(a) != is_neg(b);
    // An empty mantissa is a zero divisor however it was written, as "0", "-0.00" or blank. The
    // message quotes the operands as passed in, not their checked forms.
    if (mantissa_of(normalize(mag(b))).empty())
        raise_division(division_operand(a0), division_operand(b0));
    std::string q;
    try {
        q = mag_div(mag(a), mag(b), n);
    } catch (const std::exception&) {
        raise_division(division_operand(a0), division_operand(b0));
    }
    // A negative quotient truncated to zero, such as -0.001 / 1 to two decimals, comes out as "0".
    return with_sign(negative, q);
}

// Returns text * 10^n as an integer, the coefficient that Tdecimal stores: "1.255" at 2 is "125.5"
// after the multiplication, then "126" with rounding or "125" without.
std::string scale(const std::string& text, int n0, bool rounding) {
    long long n = clamp_scale(n0);
    std::string t = checked_plain(text);
    std::string p = mul(t, zeros_power(n));
    std::size_t dot = p.find('.');
    if (dot == std::string::npos)
        return p;
    std::string kept = p.substr(0, dot);
    // One digit decides the half, and the step goes away from zero. The sign is still on kept here
    // even for "-0", so -0.5 at scale 0 goes to -1, not to 1; the minus of a zero is dropped only
    // afterwards.
    if (rounding && p[dot + 1] >= '5')
        kept = is_neg(kept) ? sub(kept, "1") : add(kept, "1");
    return drop_negative_zero(kept);
}

// The reverse of scale: "1234" at 2 gives "12.34". Input with a fraction of its own is truncated
// to n decimals.
std::string unscale(const std::string& digits, int n0) {
    long long n = clamp_scale(n0);
    return div(digits, zeros_power(n), static_cast<int>(n));
}

int compare(const std::string& a, const std::string& b) {
    // sub returns normal form and never "-0", so one text comparison finds equality.
    std::string d = sub(a, b);
    if (d == "0")
        return 0;
    return is_neg(d) ? -1 : 1;
}

} // namespace dec_plain

// ---- text routines -----------------------------------------------------------

namespace {

QString fallback_add(const Operand& a, const Operand& b, bool subtract) {
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return to_qstring(subtract ? dec_plain::sub(plain_of(a), plain_of(b))
                               : dec_plain::add(plain_of(a), plain_of(b)));
}

} // namespace

// Both texts are checked before anything is computed, so a bad one throws whichever way the sum is
// then taken. The fallback serves operands over the digit limit and sums that overflow.
QString dec_add(const QString& a, const QString& b) {
    Operand x = operand_of(a), y = operand_of(b);
    Fx r;
    if (x.fast && y.fast && fx_add(x.fx, y.fx, r, false))
        return to_qstring(fx_text(r));
    return fallback_add(x, y, false);
}

QString dec_sub(const QString& a, const QString& b) {
    Operand x = operand_of(a), y = operand_of(b);
    Fx r;
    if (x.fast && y.fast && fx_add(x.fx, y.fx, r, true))
        return to_qstring(fx_text(r));
    return fallback_add(x, y, true);
}

QString dec_mul(const QString& a, const QString& b) {
    Operand x = operand_of(a), y = operand_of(b);
    Fx r;
    if (x.fast && y.fast && fx_mul(x.fx, y.fx, r))
        return to_qstring(fx_text(r));
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return to_qstring(dec_plain::mul(plain_of(x), plain_of(y)));
}

QString dec_div(const QString& a, const QString& b, int n0) {
    long long n = clamp_scale(n0);
    Operand x = operand_of(a), y = operand_of(b);
    // Testing the fast form is enough: a zero has no significant digits and so always fits in it,
    // however many zeros were written.
    if (y.fast && y.fx.c == 0)
        raise_division(division_operand(a), division_operand(b));
    i128 q;
    if (x.fast && y.fast && fx_div(x.fx, y.fx, n, q))
        return to_qstring(fx_text(Fx{q, n}));
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    // The inner error would quote the operands in their plain forms; it is raised again with the
    // texts the caller gave.
    try {
        return to_qstring(dec_plain::div(plain_of(x), plain_of(y), static_cast<int>(n)));
    } catch (const DecimalError&) {
        raise_division(division_operand(a), division_operand(b));
    }
}

// The text counterpart of Tdecimal::rescaled: it returns the coefficient alone, so "1.255" at 2
// with rounding gives "126", without a point.
QString dec_scale(const QString& text, int n0, bool rounding) {
    long long n = clamp_scale(n0);
    Operand x = operand_of(text);
    i128 c;
    if (x.fast && fx_rescale(x.fx.c, x.fx.s, n, rounding, c))
        return to_qstring(i128_digits(c));
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return to_qstring(dec_plain::scale(plain_of(x), static_cast<int>(n), rounding));
}

// "12345" at 2 gives "123.45". "12.5" at 2 is 125 at scale 3, cut to 12 at scale 2, hence "0.12".
QString dec_unscale(const QString& digits, int n0) {
    long long n = clamp_scale(n0);
    Operand x = operand_of(digits);
    i128 c;
    // digits / 10^n truncated to n decimals: the coefficient stays, the scale grows
    if (x.fast && fx_rescale(x.fx.c, x.fx.s + n, n, false, c))
        return to_qstring(fx_text(Fx{c, n}));
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return to_qstring(dec_plain::unscale(plain_of(x), static_cast<int>(n)));
}

// Rounds the decimal text of x, not its binary value: 0.285 at scale 2 gives "29".
QString dec_scale_float(double x, int n) { return Tdecimal::from_float(x, n).digits(); }

double dec_unscale_float(const QString& digits, int n) { return Tdecimal::from_digits(digits, n).to_double(); }

int dec_compare(const QString& a, const QString& b) {
    Operand x = operand_of(a), y = operand_of(b);
    int r = 0;
    if (x.fast && y.fast && fx_compare(x.fx, y.fx, r))
        return r;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return dec_plain::compare(plain_of(x), plain_of(y));
}

QString dec_float_text(long double x) {
    // NaN and the infinities have no decimal text and throw, which also protects the callers that
    // convert floats.
    if (std::isnan(x))
        raise_conversion(QStringLiteral("NAN"));
    if (std::isinf(x))
        raise_conversion(x > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (x == 0)
        return QStringLiteral("0");
    char buf[64];
    // One digit before the point and fourteen after it make 15 significant digits, so the noise of
    // a double is rounded off: 0.1 + 0.2 gives "0.3".
    std::snprintf(buf, sizeof buf, "%.14Le", x);
    // "-d.dddddddddddddde+XX"
    const char* p = buf;
    bool neg = *p == '-';
    if (neg)
        ++p;
    std::string digits;
    while (*p && *p != 'e') {
        if (*p != '.')
            digits.push_back(*p);
        ++p;
    }
    long exp = *p == 'e' ? std::strtol(p + 1, nullptr, 10) : 0;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // 1234.5 prints with exponent 3, so point is 4 and "12345" is split after four digits. 0.00125
    // has exponent -3 and point -2, which gives "0." "00" "125". A point beyond the last digit is
    // reached with zeros.
    long long point = exp + 1; // digits before the point
    long long len = static_cast<long long>(digits.size());
    std::string out = neg ? "-" : "";
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= len) {
        out += digits;
        out.append(static_cast<std::size_t>(point - len), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return to_qstring(out);
}

// ---- auxiliaries -----------------------------------------------------------

QString dec_normalize(const QString& text) {
    std::string t = checked_plain(text.toStdString());
    bool neg = is_neg(t);
    return to_qstring(with_sign(neg, normalize(mag(t))));
}

QString dec_mul_digit(const QString& digits, int d) {
    if (d < 0 || d > 9)
        raise_conversion(QString::number(d));
    std::string t = checked_plain(digits.toStdString());
    // The outer normalize is for a product with 0: "12" times 0 comes back as "00" and must become
    // "0".
    return to_qstring(normalize(mul_digit(mantissa_of(mag(t)).empty() ? "0" : normalize(mag(t)), d)));
}

int dec_exponent(const QString& text) {
    std::string t = checked_plain(text.toStdString());
    return static_cast<int>(exponent_of(normalize(mag(t))));
}

QString dec_mantissa(const QString& text) {
    std::string t = checked_plain(text.toStdString());
    return to_qstring(mantissa_of(normalize(mag(t))));
}

// Splits at the first occurrence. An empty result can mean that sep is absent or that text begins
// with it; str_after is likewise empty for a missing sep.
QString str_before(const QString& text, const QString& sep) {
    qsizetype i = text.indexOf(sep);
    return i < 0 ? QString() : text.left(i);
}

QString str_after(const QString& text, const QString& sep) {
    qsizetype i = text.indexOf(sep);
    return i < 0 ? QString() : text.mid(i + sep.size());
}

// ---- Tdecimal --------------------------------------------------------------

Tdecimal Tdecimal::from_plain_digits(const std::string& digits, int scale) {
    // digits must be an integer text without a point or leading zeros, a minus at most in front.
    // Zero then always lands in m_coef, and is_zero and sign depend on that.
    Tdecimal d;
    d.m_scale = scale;
    std::size_t len = digits.size() - (is_neg(digits) ? 1 : 0);
    if (len <= static_cast<std::size_t>(max_fast_digits)) {
        i128 c = 0;
        for (char ch : mag(digits))
            c = c * 10 + (ch - '0');
        d.m_coef = is_neg(digits) ? -c : c;
    } else {
        d.m_big = digits;
    }
    return d;
}

std::string Tdecimal::plain_digits() const { return is_big() ? m_big : i128_digits(m_coef); }

// Dividing by 10^m_scale to m_scale decimals cuts nothing off, since m_big is an integer.
std::string Tdecimal::plain_text() const {
    if (!is_big())
        return fx_text(Fx{m_coef, m_scale});
    return dec_plain::unscale(m_big, m_scale);
}

Tdecimal Tdecimal::from_digits(const QString& digits, int scale0) {
    int scale = clamp_scale(scale0);
    Scan s;
    const char16_t* p = chars(digits);
    if (!scan_text(p, static_cast<std::size_t>(digits.size()), s))
        raise_conversion(digits);
    Fx fx;
    i128 c;
    // digits is the coefficient, so its value is divided by 10^scale and kept at that scale;
    // "1234" at 2 is 12.34. A fraction in digits is truncated, and the fallback does the same in
    // two steps.
    if (scan_to_fx(p, s, fx) && fx_rescale(fx.c, fx.s + scale, scale, false, c)) {
        Tdecimal d;
        d.m_coef = c;
        d.m_scale = scale;
        return d;
    }
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    std::string t = dec_plain::unscale(scan_to_std(p, s), scale);
    return from_plain_digits(dec_plain::scale(t, scale, false), scale);
}

// The scale comes from the text after its trailing zeros are gone: "1.50" is stored as 15 at scale
// 1.
Tdecimal Tdecimal::from_text(const QString& text) {
    Operand x = operand_of(text);
    if (x.fast) {
        Tdecimal d;
        d.m_coef = x.fx.c;
        d.m_scale = static_cast<int>(x.fx.s);
        return d;
    }
    std::string n = normalize(mag(x.plain));
    std::size_t dot = n.find('.');
    int scale = 0;
    if (dot != std::string::npos) {
        scale = static_cast<int>(n.size() - dot - 1);
        n.erase(dot, 1);
    }
    // Removing the point may leave zeros in front, as "0.05" becomes "005". Without them a tiny
    // number with few digits fits m_coef again, at a scale that may exceed 38.
    std::size_t z = 0;
    while (z + 1 < n.size() && n[z] == '0')
        ++z;
    n.erase(0, z);
    return from_plain_digits(with_sign(is_neg(x.plain), n), scale);
}

Tdecimal Tdecimal::from_text(const QString& text, int scale, bool rounding) {
    return from_text(text).rescaled(scale, rounding);
}

Tdecimal Tdecimal::from_int(long long v, int scale0) {
    int scale = clamp_scale(scale0);
    Tdecimal d;
    d.m_scale = scale;
    if (mul_pow10(v, scale, d.m_coef))
        return d;
    // The scaled value does not fit in 128 bits, so its digits are written out with the zeros of
    // the scale behind them.
    std::string s = std::to_string(v);
    if (v != 0)
        s.append(static_cast<std::size_t>(scale), '0');
    return from_plain_digits(s, scale);
}

Tdecimal Tdecimal::from_float(long double x) {
    // Whole numbers below 10^15 are taken directly, as their text would show all their digits
    // anyway. NaN and the infinities fail the test and throw in dec_float_text.
    if (std::isfinite(x) && std::fabs(x) < 1e15L && x == std::trunc(x)) {
        Tdecimal d;
        d.m_coef = static_cast<long long>(x);
        return d;
    }
    return from_text(dec_float_text(x));
}

Tdecimal Tdecimal::from_float(double x, int scale) {
    return from_float(static_cast<long double>(x)).rescaled(scale, true);
}

Tdecimal Tdecimal::from_coef(dec_int128 coef, int scale0) {
    int scale = clamp_scale(scale0);
    // i128_min must not enter m_coef, where it would be negated later; its 39 digits go to m_big.
    if (!ok_range(coef))
        return from_plain_digits(i128_digits(coef), scale);
    Tdecimal d;
    d.m_coef = coef;
    d.m_scale = scale;
    return d;
}

// On false the value is held as a string and c is left unchanged.
bool Tdecimal::coef(dec_int128& c) const {
    if (is_big())
        return false;
    c = m_coef;
    return true;
}

// A value in m_big has more than 38 digits and no leading zeros, so it cannot be zero.
bool Tdecimal::is_zero() const { return !is_big() && m_coef == 0; }

int Tdecimal::sign() const {
    if (is_big())
        return is_neg(m_big) ? -1 : 1;
    return fx_sign(m_coef);
}

QString Tdecimal::digits() const { return to_qstring(plain_digits()); }

QString Tdecimal::text() const { return to_qstring(plain_text()); }

double Tdecimal::to_double() const {
    // both parts exact in a double: one correctly rounded division
    constexpr i128 exact_limit = static_cast<i128>(1) << 53;
    // 10^22 is the largest power of ten a double holds exactly, and 2^53 bounds the integers it
    // holds without gaps. Other values are converted from their decimal text.
    if (!is_big() && m_coef <= exact_limit && m_coef >= -exact_limit && m_scale <= 22) {
        static const double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return static_cast<double>(static_cast<long long>(m_coef)) / p10[m_scale];
    }
    return std::strtod(plain_text().c_str(), nullptr);
}

long double Tdecimal::to_long_double() const { return std::strtold(plain_text().c_str(), nullptr); }

Tdecimal Tdecimal::rescaled(int scale0, bool rounding) const {
    int scale = clamp_scale(scale0);
    Tdecimal d;
    d.m_scale = scale;
    // Fails only when a higher scale makes the coefficient overflow; lowering the scale stays in
    // the fast form.
    if (!is_big() && fx_rescale(m_coef, m_scale, scale, rounding, d.m_coef))
        return d;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return from_plain_digits(dec_plain::scale(plain_text(), scale, rounding), scale);
}

Tdecimal Tdecimal::floored() const {
    if (!is_big()) {
        if (m_scale <= 38) {
            i128 p = pow10_table.v[m_scale];
            i128 q = m_coef / p, r = m_coef % p;
            // Division truncates toward zero, so a negative value with a remainder goes one lower:
            // -2.5 is -25 / 10 with q = -2 and r = -5, giving -3.
            if (r < 0)
                q -= 1;
            Tdecimal d;
            d.m_coef = q;
            return d;
        }
        Tdecimal d; // |value| < 1
        d.m_coef = m_coef < 0 ? -1 : 0;
        return d;
    }
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    std::string t = plain_text();
    std::string whole = dec_plain::scale(t, 0, false);
    // The same correction on texts: only a negative value that lost a fraction goes one lower,
    // while -3 itself stays.
    if (is_neg(t) && dec_plain::compare(whole, t) != 0)
        whole = dec_plain::sub(whole, "1");
    return from_plain_digits(whole, 0);
}

// The sum is formed exactly and rounded once, half away from zero: 1.005 + 0.01 at scale 2 is
// 1.015, then 1.02. The fallback also runs when only the rescaling overflows.
Tdecimal Tdecimal::add(const Tdecimal& a, const Tdecimal& b, int scale0) {
    int scale = clamp_scale(scale0);
    Fx r;
    Tdecimal d;
    d.m_scale = scale;
    if (!a.is_big() && !b.is_big() && fx_add(Fx{a.m_coef, a.m_scale}, Fx{b.m_coef, b.m_scale}, r, false) &&
        fx_rescale(r.c, r.s, scale, true, d.m_coef))
        return d;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return from_plain_digits(dec_plain::scale(dec_plain::add(a.plain_text(), b.plain_text()), scale, true), scale);
}

Tdecimal Tdecimal::sub(const Tdecimal& a, const Tdecimal& b, int scale0) {
    int scale = clamp_scale(scale0);
    Fx r;
    Tdecimal d;
    d.m_scale = scale;
    if (!a.is_big() && !b.is_big() && fx_add(Fx{a.m_coef, a.m_scale}, Fx{b.m_coef, b.m_scale}, r, true) &&
        fx_rescale(r.c, r.s, scale, true, d.m_coef))
        return d;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return from_plain_digits(dec_plain::scale(dec_plain::sub(a.plain_text(), b.plain_text()), scale, true), scale);
}

// The exact product needs the summed scales, so it can overflow although the rounded result would
// fit; the string way then gives that result.
Tdecimal Tdecimal::mul(const Tdecimal& a, const Tdecimal& b, int scale0) {
    int scale = clamp_scale(scale0);
    Fx r;
    Tdecimal d;
    d.m_scale = scale;
    if (!a.is_big() && !b.is_big() && fx_mul(Fx{a.m_coef, a.m_scale}, Fx{b.m_coef, b.m_scale}, r) &&
        fx_rescale(r.c, r.s, scale, true, d.m_coef))
        return d;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return from_plain_digits(dec_plain::scale(dec_plain::mul(a.plain_text(), b.plain_text()), scale, true), scale);
}

// Truncates where add, sub and mul round: 2 / 3 at scale 2 is 0.66. A caller who wants rounding
// must ask for more decimals and rescale.
Tdecimal Tdecimal::div(const Tdecimal& a, const Tdecimal& b, int scale0) {
    int scale = clamp_scale(scale0);
    if (b.is_zero())
        raise_division(division_operand(a.text()), division_operand(b.text()));
    Tdecimal d;
    d.m_scale = scale;
    if (!a.is_big() && !b.is_big() && fx_div(Fx{a.m_coef, a.m_scale}, Fx{b.m_coef, b.m_scale}, scale, d.m_coef))
        return d;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    std::string at = a.plain_text(), bt = b.plain_text();
    std::string q;
    try {
        q = dec_plain::div(at, bt, scale);
    } catch (const DecimalError&) {
        raise_division(division_operand(at), division_operand(bt));
    }
    // q already has no more than scale decimals, so this only turns it into a coefficient, "0.66"
    // into "66".
    return from_plain_digits(dec_plain::scale(q, scale, false), scale);
}

// The scales need not agree. Differing scales can overflow the alignment even for small
// coefficients, and the texts are then compared instead.
int Tdecimal::compare(const Tdecimal& a, const Tdecimal& b) {
    int r = 0;
    if (!a.is_big() && !b.is_big() && fx_compare(Fx{a.m_coef, a.m_scale}, Fx{b.m_coef, b.m_scale}, r))
        return r;
    g_fallbacks.fetch_add(1, std::memory_order_relaxed);
    return dec_plain::compare(a.plain_text(), b.plain_text());
}

} // namespace rv::script
