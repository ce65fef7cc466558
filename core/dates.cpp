/*
 * Reads typed date texts, works out rounding and tax on exact decimals, and holds the list of
 * rounding rules. Tax runs on whole numbers: the rate text becomes hundredths of a percent,
 * products are formed in 128 bits under a size check, and the quotient is rounded and stored as
 * four-decimal currency, or an exception is thrown. General rounding works on the decimal digits
 * of the double instead. The rules are heap records in one global list that loading appends to, so
 * a reload must free the list first or the rules appear twice.
 */
#include "core/dates.h"

#include "core/globals.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

__extension__ typedef __int128 i128;

// ---------------------------------------------------------------------------
// Dates

struct Scanner {
    // Held by reference, so the text must outlive the scanner.
    const QString& s;
    qsizetype i = 0;

    bool at_end() const { return i >= s.size(); }
    void skip_blanks()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
    }
    // Moves on only when the character matches, so a caller can test for an optional separator
    // without losing its place.
    bool take(QChar c)
    {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Digits at the position; false when there is none or the number is
    // beyond any date or time part.
    bool number(int& value, int& length)
    {
        value = 0;
        length = 0;
        while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
            // Tested before the multiplication, so the value stays at or below 999999 and cannot
            // overflow an int. Leading zeros do not count towards this limit but do count in
            // length.
            if (value > 99999)
                return false;
            value = value * 10 + (s[i].unicode() - '0');
            ++length;
            ++i;
        }
        return length > 0;
    }
};

// Accepts year, month and day, or just month and day of the current year, with an optional time
// after a blank. Any leftover character refuses the whole text.
std::optional<QDateTime> read_date(const QString& text, QChar sep, const Tformat_settings& settings)
{
    Scanner sc{text};
    sc.skip_blanks();
    int n1, l1, n2, l2, n3 = 0, l3 = 0;
    if (!sc.number(n1, l1) || !sc.take(sep) || !sc.number(n2, l2))
        return std::nullopt;
    const bool three = sc.take(sep);
    if (three && !sc.number(n3, l3))
        return std::nullopt;

    const int this_year = QDate::currentDate().year();
    int year, month, day;
    if (three) {
        year = n1;
        month = n2;
        day = n3;
        // Only years typed with one or two digits are moved into a century; "0024" stays year 24.
        // With a window of 50 in 2025 the base is 1975: 80 becomes 1980, while 30 first becomes
        // 1930, lies before the base and moves to 2030. A window of 0 keeps the current century.
        if (year <= 99 && l1 <= 2) {
            const int window = settings.two_digit_year_century_window;
            const int century_base = this_year - window;
            year += century_base / 100 * 100;
            if (window > 0 && year < century_base)
                year += 100;
        }
    } else {
        year = this_year;
        month = n1;
        day = n2;
    }
    if (year < 1 || year > 9999)
        return std::nullopt;
    // QDate does the calendar check, so month 13 or 30 February ends here as invalid.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;

    QTime time(0, 0);
    // Remembered to tell trailing blanks, which are accepted, from a character stuck to the date,
    // which is refused.
    const qsizetype before_blanks = sc.i;
    sc.skip_blanks();
    if (!sc.at_end()) {
        if (sc.i == before_blanks)
            return std::nullopt; // the time must be set off by a blank
        int h, lh, m, lm, sec = 0, ls, ms = 0, lms;
        const QChar tsep = settings.time_separator.isNull() ? QLatin1Char(':') : settings.time_separator;
        if (!sc.number(h, lh) || !sc.take(tsep) || !sc.number(m, lm))
            return std::nullopt;
        if (sc.take(tsep)) {
            if (!sc.number(sec, ls))
                return std::nullopt;
            const QChar dsep = settings.decimal_separator.isNull() ? QLatin1Char('.') : settings.decimal_separator;
            if (sc.take(dsep) || sc.take(QLatin1Char('.'))) {
                if (!sc.number(ms, lms))
                    return std::nullopt;
            }
        }
        sc.skip_blanks();
        if (!sc.at_end())
            return std::nullopt;
        if (h > 23 || m > 59 || sec > 59 || ms > 999)
            return std::nullopt;
        time = QTime(h, m, sec, ms);
    }
    return QDateTime(date, time);
}

// ---------------------------------------------------------------------------
// Exact decimal arithmetic for roundings

[[noreturn]] void out_of_range()
{
    // Shared by the multiplication and the currency conversion, so that an oversized result
    // becomes an exception instead of a wrapped, wrong amount.
    throw std::runtime_error(QStringLiteral("金额超出范围").toStdString());
}

i128 pow10_i128(int n)
{
    i128 p = 1;
    for (int k = 0; k < n; ++k)
        p *= 10;
    return p;
}

// A 128-bit integer reaches about 1.7 * 10^38; stopping at 10^37 leaves headroom above each
// checked product.
const i128 i128_limit = pow10_i128(37);

i128 checked_mul(i128 a, i128 b)
{
    const i128 aa = a < 0 ? -a : a, bb = b < 0 ? -b : b;
    // Dividing the limit avoids forming the product that might overflow; the zero test protects
    // that division.
    if (aa != 0 && bb > i128_limit / aa)
        out_of_range();
    return a * b;
}

// num / den rounded to a whole number: halves away from zero, or with
// half_even to the even neighbour.
i128 div_rounded(i128 num, i128 den, bool half_even)
{
    // The sign moves to the numerator and rounding is done on the magnitude, so negative values
    // mirror positive ones. den must not be 0. For 25 / 10, q is 2 and the doubled remainder 10
    // equals den: half away gives 3, half even keeps 2; 35 / 10 gives 4 either way.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool neg = num < 0;
    const i128 a = neg ? -num : num;
    i128 q = a / den;
    const i128 r2 = (a % den) * 2;
    if (r2 > den || (r2 == den && (!half_even || (q % 2) != 0)))
        ++q;
    return neg ? -q : q;
}

i128 div_half_away(i128 num, i128 den) { return div_rounded(num, den, false); }
i128 div_half_even(i128 num, i128 den) { return div_rounded(num, den, true); }

Tcurrency to_currency(i128 v)
{
    if (v > i128(INT64_MAX) || v < i128(INT64_MIN))
        out_of_range();
    return Tcurrency(v);
}

// A value held as a whole number at `digits` decimals, stored as currency
// (four decimals, nearest, halves to even).
Tcurrency currency_from_digits(i128 v, int digits)
{
    // With 2 digits, 1234 (12.34) becomes 123400. With 6 digits, 1234550 (1.23455) is halfway
    // between two currency steps and goes to the even 12346.
    if (digits <= 4)
        return to_currency(checked_mul(v, pow10_i128(4 - digits)));
    return to_currency(div_half_even(v, pow10_i128(digits - 4)));
}

// Reads a percentage text ("13", " 13.5 ", "1.3e1") exactly and returns it in
// hundredths of a percent: first to four decimals, then to two, each step to
// the nearest with halves to even. Non-numeric text gives 0.
qint64 rate_hundredths(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        neg = t[i] == QLatin1Char('-');
        ++i;
    }
    QString digits;
    qsizetype int_digits = 0;
    bool seen_point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
            if (!seen_point)
                ++int_digits;
        } else if (c == QLatin1Char('.') && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return 0;
    if (i < t.size()) {
        if (t[i] != QLatin1Char('e') && t[i] != QLatin1Char('E'))
            return 0;
        bool ok = false;
        const int exp = t.mid(i + 1).toInt(&ok);
        if (!ok || exp > 400 || exp < -400)
            return 0;
        // The exponent only shifts the point: "1.3e1" has one whole digit plus 1, so it reads like
        // "13". Both give whole = 130000 and a result of 1300.
        int_digits += exp;
    }
    // Shift the point four places right: digits before it are whole
    // ten-thousandths of a percent.
    const qsizetype point = int_digits + 4;
    QString whole, rest;
    if (point <= 0) {
        rest = QString(-point, QLatin1Char('0')) + digits;
    } else if (point >= digits.size()) {
        whole = digits + QString(point - digits.size(), QLatin1Char('0'));
    } else {
        whole = digits.left(point);
        rest = digits.mid(point);
    }
    while (whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // Eighteen digits fit a 64-bit integer; a longer number counts as unreadable and gives 0.
    if (whole.size() > 18)
        return 0;
    i128 v = whole.isEmpty() ? 0 : i128(whole.toLongLong());
    if (!rest.isEmpty()) {
        const int first = rest[0].unicode() - '0';
        bool more = false;
        for (qsizetype k = 1; k < rest.size(); ++k)
            if (rest[k] != QLatin1Char('0'))
                more = true;
        // A first dropped digit of 5 is an exact half only if zeros alone follow it; then the even
        // neighbour wins.
        if (first > 5 || (first == 5 && (more || v % 2 != 0)))
            ++v;
    }
    if (neg)
        v = -v;
    // The second rounding step sees only the result of the first: "0.12504" becomes 1250, then 12,
    // whereas a single step would give 13.
    return qint64(div_half_even(v, 100));
}

} // namespace

QDateTime str_to_date(const QString& text, bool month_only, const Tformat_settings& settings)
{
    // Format, separator and the day appended in month-only mode, in the order
    // they are tried. A year of one or two digits is read the same way by the
    // "yyyy" and "yy" forms, so a separator's four forms accept the same texts.
    struct Attempt {
        const char* format;
        char sep;
        const char* day;
    };
    static const Attempt attempts[] = {
        {"yyyy-mm-dd", '-', "-01"}, {"yyyy-m-d", '-', "-1"}, {"yy-mm-dd", '-', "-01"}, {"yy-m-d", '-', "-1"},
        {"yyyy/mm/dd", '/', "/01"}, {"yyyy/m/d", '/', "/1"}, {"yy/mm/dd", '/', "/01"}, {"yy/m/d", '/', "/1"},
        {"yyyy.mm.dd", '.', ".01"}, {"yyyy.m.d", '.', ".1"}, {"yy.mm.dd", '.', ".01"}, {"yy.m.d", '.', ".1"},
    };
    // The first success wins, and a null date-time means that no separator fitted. In month-only
    // mode "2024-5" is read as "2024-5-01"; a complete date is refused there, because the added
    // day leaves characters over.
    for (const Attempt& a : attempts) {
        const QString t = month_only ? text + QLatin1String(a.day) : text;
        if (auto d = read_date(t, QLatin1Char(a.sep), settings))
            return *d;
    }
    return QDateTime();
}

double round_to(int digits, double value)
{
    if (!std::isfinite(value))
        return value;
    if (digits < 0)
        digits = 0;
    // The shortest decimal form of the value is the number the user sees.
    char buf[1200];
    // Fixed notation of a finite double needs a few hundred characters at most, so the buffer
    // always suffices. The value 1.005 gives "1.005" and rounds to 1.01 at two digits, although
    // its binary value lies slightly below.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.erase(0, 1);
    }
    const std::size_t point = s.find('.');
    std::string whole = point == std::string::npos ? s : s.substr(0, point);
    const std::string frac = point == std::string::npos ? std::string() : s.substr(point + 1);
    // Nothing to cut off, so the value goes back unchanged, except that negative zero becomes
    // plain zero.
    if (frac.size() <= std::size_t(digits))
        return value == 0 ? 0.0 : value;

    std::string kept = whole + frac.substr(0, std::size_t(digits));
    if (frac[std::size_t(digits)] >= '5') {
        int k = int(kept.size()) - 1;
        for (; k >= 0; --k) {
            // A nine turns to zero and carries left. For 9.995 at two digits "999" becomes "000",
            // the added 1 makes "1000", and the point goes back in to give 10.00.
            if (kept[std::size_t(k)] == '9') {
                kept[std::size_t(k)] = '0';
            } else {
                ++kept[std::size_t(k)];
                break;
            }
        }
        if (k < 0)
            kept.insert(kept.begin(), '1');
    }
    std::string out = kept.substr(0, kept.size() - std::size_t(digits));
    if (digits > 0)
        out += '.' + kept.substr(kept.size() - std::size_t(digits));
    double result = 0;
    std::from_chars(out.data(), out.data() + out.size(), result);
    // A small negative such as -0.004 at two digits must not come out as negative zero.
    if (result == 0)
        return 0.0;
    return neg ? -result : result;
}

double round_div_100_max5(int n)
{
    // Halves go away from zero: 250 gives 3 and 249 gives 2. Only the upper side is capped, so 550
    // gives 5 and -250 gives -3.
    const qint64 q = qint64(div_half_away(n, 100));
    return double(q > 5 ? 5 : q);
}

// Type "1" means the amount includes the tax, "2" that tax is added on top; other types carry
// none. from_amount chooses whether amount or net is the input, and the other values are
// overwritten.
void tax_calc(const QString& tax_type, const QString& rate, Tcurrency& amount, Tcurrency& net,
              Tcurrency& tax, int digits, bool from_amount)
{
    const i128 r = rate_hundredths(rate); // percent * 100
    // At 18 decimals even the largest 64-bit amount times the scale stays below the multiplication
    // limit.
    const int d = qBound(0, digits, 18);
    const i128 scale_d = pow10_i128(d);
    const i128 ten_thousand = 10000;
    // Tax of a base amount b (currency): b/10^4 * r/10^4, at d decimals.
    auto tax_of = [&](Tcurrency b) {
        // For 100.00 at 13 percent and two decimals, 1000000 * 1300 * 100 / 10^8 is 1300, stored
        // as 130000, or 13.00.
        return currency_from_digits(div_half_away(checked_mul(checked_mul(b, r), scale_d),
                                                  ten_thousand * ten_thousand), d);
    };

    const bool included = tax_type == QLatin1String("1");
    const bool added = tax_type == QLatin1String("2");
    if (from_amount) {
        if (included) {
            const i128 den = ten_thousand + r;
            // Happens at a rate of -100 percent, where no net amount can be derived.
            if (den == 0)
                throw std::runtime_error(QStringLiteral("税率有误:%1").arg(rate).toStdString());
            // amount / (1 + r/10^4) = A / (10^4 + r) in whole units.
            net = currency_from_digits(div_half_away(checked_mul(amount, scale_d), den), d);
            // Taken as the remainder, not calculated from the rate, so net plus tax equals amount
            // exactly: 113.00 at 13 percent splits into 100.00 and 13.00.
            tax = to_currency(i128(amount) - net);
        } else if (added) {
            // The incoming amount is the untaxed one and is replaced by the taxed total, so a
            // second call on the results would add tax again. Both values are computed before any
            // assignment, so an exception leaves the arguments as they were.
            const Tcurrency t = tax_of(amount);
            const Tcurrency a = to_currency(i128(amount) + t);
            tax = t;
            net = amount;
            amount = a;
        } else {
            tax = 0;
            net = amount;
        }
    } else {
        if (included || added) {
            const Tcurrency t = tax_of(net);
            amount = to_currency(i128(net) + t);
            tax = t;
        } else {
            tax = 0;
            amount = net;
        }
    }
}

// ---------------------------------------------------------------------------

QList<Tround_rec*> round_rules;

// The global list owns the new record; the returned pointer is for filling it in and is valid
// until round_rules_free.
Tround_rec* round_rule_add(const QString& rk_no, const QString& rd_no)
{
    auto* r = new Tround_rec;
    r->rk_no = rk_no;
    r->rd_no = rd_no;
    round_rules.append(r);
    return r;
}

// Reads from the dataset's current row to its end and leaves it there.
void round_rules_load(rv::Dataset& dataset)
{
    rv::Field* f_rk = dataset.fieldByName(QStringLiteral("rk_no"));
    rv::Field* f_rd = dataset.fieldByName(QStringLiteral("rd_no"));
    rv::Field* f_beg = dataset.fieldByName(QStringLiteral("beg_rang"));
    rv::Field* f_end = dataset.fieldByName(QStringLiteral("end_rang"));
    rv::Field* f_digits = dataset.fieldByName(QStringLiteral("num_digits"));
    rv::Field* f_type = dataset.fieldByName(QStringLiteral("type"));
    while (!dataset.eof()) {
        Tround_rec* r = round_rule_add(f_rk->asString(), f_rd->asString());
        // Blank is tested on the text because 0 is a valid bound; a blank one marks that side of
        // the range as open.
        if (f_beg->asString().trimmed().isEmpty())
            r->beg_open = true;
        else
            r->beg_rang = f_beg->asFloat();
        if (f_end->asString().trimmed().isEmpty())
            r->end_open = true;
        else
            r->end_rang = f_end->asFloat();
        r->num_digits = f_digits->isNull() ? 0 : f_digits->asInteger();
        r->type = f_type->isNull() ? 0 : f_type->asInteger();
        dataset.next();
    }
}

void round_rules_free()
{
    // qDeleteAll leaves the pointers in the list, so it must be cleared too, or a later call would
    // delete them again.
    qDeleteAll(round_rules);
    round_rules.clear();
}
