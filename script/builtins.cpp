// Built-in functions and procedures that need no database, and the script
// array store.

#include "script/decimal.h"
#include "script/debug_hooks.h"
#include "script/internal.h"

#include "script/db_backend.h"

#include "core/globals.h"
#include "core/helpers_params.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QStringEncoder>
#include <climits>
#include <cmath>

namespace rvs {

using rv::script::DecimalError;
using rv::script::Tdecimal;

// Floors instead of truncating, so -2.5 becomes -3. The text is passed along only for the error
// raised when the number does not fit an int.
int int_of_number(long double x, const QString& text)
{
    long double f = floorl(x);
    // Written as a negated range so that NaN, which fails every comparison, also ends in the
    // error. Casting a value outside the int range would be undefined.
    if (!(f >= (long double)INT_MIN && f <= (long double)INT_MAX))
        integer_error(text);
    return int(f);
}

namespace {

int arg_count(Tvar_rec* a)
{
    int n = 0;
    for (; a; a = a->next)
        ++n;
    return n;
}

// The index counts from 0. A chain that is too short gives null, which is how f_round and
// f_charindex notice that their optional third argument was left out.
Tvar_rec* arg_at(Tvar_rec* a, int i)
{
    for (; a && i > 0; --i)
        a = a->next;
    return a;
}

// Has to run before a function touches its arguments: the functions then follow a and a->next
// without null checks, and a call without arguments arrives as a null chain that counts 0.
void check_count(Tvar_rec* args, int min, int max, const QString& name)
{
    int n = arg_count(args);
    if (n < min)
        fail(name + QStringLiteral("函数传入的参数不足!"));
    if (n > max)
        fail(name + QStringLiteral("函数传入的参数过多!"));
}

QString text_of(const Tdata_rec* v) { return value_get_text(v); }

// The text as held: a char keeps the trailing blanks its text conversion drops.
QString raw_text_of(const Tdata_rec* v)
{
    return v && !v->is_null && v->data_type == dt_char ? v->str_value : value_get_text(v);
}

// Never raises an error for the value itself: null, text that text_is_number rejects and types
// without a numeric reading all give 0. A null count in left() therefore means zero bytes, not a
// null result.
long double number_of(const Tdata_rec* v)
{
    if (!v || v->is_null)
        return 0;
    switch (v->data_type) {
    case dt_integer:
    case dt_float: return v->num_value;
    // A numeric keeps its digits and its scale apart, so num_value is not read for this type; the
    // two are joined through Tdecimal.
    case dt_numeric: return Tdecimal::from_digits(num_digits(*v), v->scale).to_long_double();
    case dt_char:
    case dt_varchar: {
        QString t = v->str_value.trimmed();
        return text_is_number(t) ? text_to_float(t) : 0;
    }
    default: return 0;
    }
}

// Length in GB18030 bytes, where an ASCII letter takes 1 and a common Chinese character 2, so "a中"
// gives 3. datalength and the cutting in bytes_left measure text this way, while len counts UTF-16
// units.
int bytes_of(const QString& s)
{
    QStringEncoder enc("GB18030");
    return int(QByteArray(enc(s)).size());
}

// Like the other result helpers it accepts a null r, so a function can be called for its checks
// and effects alone. Only the flag changes; type and value stay as they were.
void result_null(Tdata_rec* r)
{
    if (r)
        r->is_null = 1;
}

// Lets assign do the copying, with r shown to it as a k_ident record of type dt_var for the
// duration of the call. The record's own kind is put back afterwards. f_cast uses the same steps
// but sets a definite type first.
void result_assign(Tdata_rec* r, const Tdata_rec& v)
{
    if (!r)
        return;
    std::uint8_t k = r->kind;
    r->kind = k_ident;
    r->data_type = dt_var;
    assign(r, &v);
    r->kind = k;
}

// Clearing is_null matters because r may still carry the flag from earlier use. Length and scale
// are left as they are.
void result_text(Tdata_rec* r, const QString& s, int type = dt_char)
{
    if (!r)
        return;
    r->data_type = std::uint8_t(type);
    r->str_value = s;
    r->is_null = 0;
}

// The value stays a long double and is not checked against the int range, so large results such as
// a datediff in milliseconds pass through whole.
void result_int(Tdata_rec* r, long double x)
{
    if (!r)
        return;
    r->data_type = dt_integer;
    r->num_value = x;
    r->is_null = 0;
}

void result_date(Tdata_rec* r, double d)
{
    if (!r)
        return;
    r->data_type = dt_datetime;
    r->date_value = d;
    r->is_null = 0;
}

// The first (or last) n bytes of the text's GB18030 form, in whole
// characters: a count that ends inside a multi-byte character leaves that
// character out, since its bytes cut apart read as other characters (a
// trail byte and the letter after it make a different Chinese character).
QString bytes_left(const QString& s, int n, bool right)
{
    // Covers zero and negative counts, so callers may pass on whatever number the script gave.
    if (n <= 0)
        return QString();
    QStringEncoder enc("GB18030");
    qsizetype taken = 0; // characters (code units) kept, counted from the chosen end
    int bytes = 0;
    const qsizetype len = s.size();
    while (taken < len) {
        // one character: a surrogate pair counts as one
        qsizetype width = 1;
        if (right) {
            const qsizetype i = len - taken - 1;
            if (i > 0 && s[i].isLowSurrogate() && s[i - 1].isHighSurrogate())
                width = 2;
        } else {
            const qsizetype i = taken;
            if (i + 1 < len && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
                width = 2;
        }
        // Going from the right, the character starts width units before the part already taken: in
        // "abcd" with one taken, 4 - 1 - 1 = 2 gives "c". Both halves of a surrogate pair go to
        // the encoder in one call, since half a pair has no encoding of its own.
        const qsizetype at = right ? len - taken - width : taken;
        // For "ab中" and n = 3 from the left, a and b use 2 bytes and 中 would make 4, so the result
        // is "ab". From the right, 中 and b use exactly 3, which gives "b中".
        const int w = int(QByteArray(enc(QStringView(s).mid(at, width))).size());
        if (bytes + w > n)
            break;
        bytes += w;
        taken += width;
    }
    return right ? s.right(taken) : s.left(taken);
}

// ---- functions

void f_isnull(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 2, QStringLiteral("isnull"));
    // isnull and coalesce are both entered in the table with this function, so coalesce takes
    // exactly two arguments as well. The second is assigned without a look at its own null flag.
    result_assign(r, a->is_null ? *a->next : *a);
}

void f_isdate(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("isdate"));
    bool ok = false;
    double d = str_to_date_value(text_of(a), &ok);
    // A date value of 0 counts as no date even when the conversion reports success; f_datediff
    // treats 0 from a non-empty text the same way.
    result_int(r, ok && d != 0 ? 1 : 0);
}

// Applies the same text_is_number test that number_of uses before converting text, though
// number_of trims the text first.
void f_isnumeric(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("isnumeric"));
    result_int(r, text_is_number(text_of(a)) ? 1 : 0);
}

// The count is in GB18030 bytes, not characters, and f_right differs only in the end it counts
// from. Only a null text gives null; a null count reads as 0 and gives an empty text.
void f_left(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 2, QStringLiteral("left"));
    if (a->is_null)
        return result_null(r);
    result_text(r, bytes_left(text_of(a), int_of_number(number_of(a->next), text_of(a->next)), false));
}

void f_right(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 2, QStringLiteral("right"));
    if (a->is_null)
        return result_null(r);
    result_text(r, bytes_left(text_of(a), int_of_number(number_of(a->next), text_of(a->next)), true));
}

// Cuts every character with a code up to 32, which takes in tabs and line breaks but not the
// full-width space. The b < e conditions let a text made only of blanks shrink to empty without
// the two ends crossing.
QString trim_side(const QString& s, bool left, bool right)
{
    int b = 0, e = int(s.size());
    if (left)
        while (b < e && s[b].unicode() <= 32)
            ++b;
    if (right)
        while (e > b && s[e - 1].unicode() <= 32)
            --e;
    return s.mid(b, e - b);
}

void f_trim(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("trim"));
    if (a->is_null)
        return result_null(r);
    result_text(r, trim_side(text_of(a), true, true));
}
void f_ltrim(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("trim"));
    if (a->is_null)
        return result_null(r);
    result_text(r, trim_side(text_of(a), true, false));
}
void f_rtrim(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("trim"));
    if (a->is_null)
        return result_null(r);
    result_text(r, trim_side(text_of(a), false, true));
}

// Only the ASCII letters change, by the fixed distance of 32 between the cases ('a' 97 to 'A' 65).
// Accented and full-width letters stay as they are, and f_lower mirrors this.
void f_upper(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("upper"));
    if (a->is_null)
        return result_null(r);
    QString s = text_of(a);
    for (QChar& c : s)
        if (c >= 'a' && c <= 'z')
            c = QChar(c.unicode() - 32);
    result_text(r, s);
}

void f_lower(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("lower"));
    if (a->is_null)
        return result_null(r);
    QString s = text_of(a);
    for (QChar& c : s)
        if (c >= 'A' && c <= 'Z')
            c = QChar(c.unicode() + 32);
    result_text(r, s);
}

// Text arguments are accepted through number_of, so text that is no number gives 0. For -1.2 this
// returns -1, where f_floor returns -2.
void f_ceiling(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("ceiling"));
    if (a->is_null)
        return result_null(r);
    result_int(r, ceill(number_of(a)));
}

void f_floor(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("floor"));
    if (a->is_null)
        return result_null(r);
    result_int(r, floorl(number_of(a)));
}

// Keeps the argument's type instead of turning it into a number: each type loses its sign in its
// own representation, and other types are passed on unchanged.
void f_abs(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("Abs"));
    if (a->is_null)
        return result_null(r);
    Tdata_rec v = *a;
    if (v.data_type == dt_numeric) {
        Tdecimal d = Tdecimal::from_digits(num_digits(v), v.scale);
        // The digits of a negative numeric start with the minus sign, so dropping the first
        // character is enough: -12.50, held as "-1250" with scale 2, becomes "1250" with the same
        // scale.
        if (d.sign() < 0)
            set_num_digits(v, num_digits(v).mid(1));
    } else if (v.data_type == dt_float || v.data_type == dt_integer) {
        v.num_value = fabsl(v.num_value);
    } else if (v.data_type == dt_char || v.data_type == dt_varchar) {
        if (v.str_value.startsWith('-'))
            v.str_value = v.str_value.mid(1);
    }
    // The whole record is copied, length and scale included, because a numeric's digits mean
    // nothing without its scale. Only the kind belongs to the receiver and survives the copy.
    if (r) {
        std::uint8_t k = r->kind;
        static_cast<Tdata_rec&>(*r) = v;
        r->kind = k;
    }
}

// Works on the decimal text of the number and leaves the rounding to Tdecimal, so no binary
// arithmetic takes part. Text arguments are refused, unlike in ceiling and floor. The result is a
// numeric whatever number type came in.
void f_round(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 3, QStringLiteral("Round()"));
    if (a->is_null)
        return result_null(r);
    QString text;
    if (a->data_type == dt_numeric)
        text = numeric_text(*a);
    else if (a->data_type == dt_float || a->data_type == dt_integer)
        text = float_shortest(a->num_value);
    else
        fail(QStringLiteral("Round()函数传入的参数类型有误!"));
    int n = int_of_number(number_of(a->next), text_of(a->next));
    // Without a third argument, or with one that reads as 0, the value is rounded; any other
    // number there turns rounding off in Tdecimal::from_text.
    bool rounding = true;
    if (Tvar_rec* f = arg_at(a, 2))
        rounding = number_of(f) == 0;
    // Comes after the argument checks, so a call whose result is not wanted still reports bad
    // arguments.
    if (!r)
        return;
    try {
        // A negative n counts as 0 places. The scale stored below uses the same expression and
        // must stay equal to it, or the digits would be read with the point in the wrong place.
        Tdecimal d = Tdecimal::from_text(text, n < 0 ? 0 : n, rounding);
        r->data_type = dt_numeric;
        r->scale = n < 0 ? 0 : n;
        r->length = 38;
        r->is_null = 0;
        set_num_digits(*r, d.digits());
    } catch (const DecimalError& e) {
        fail(e.message());
    }
}

void f_len(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("Len"));
    if (a->is_null)
        return result_null(r);
    // Counts UTF-16 code units of the raw text, so the trailing blanks of a char value are
    // included. "中a" has length 2 here and 3 in f_datalength.
    result_int(r, raw_text_of(a).size());
}

void f_datalength(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("Len"));
    // Null gives 0 here, whereas f_len gives null.
    result_int(r, a->is_null ? 0 : bytes_of(raw_text_of(a)));
}

// Start and length count UTF-16 units, not bytes as in left and right, and the start counts from
// 1.
void f_substring(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 3, 3, QStringLiteral("substring"));
    if (a->is_null)
        return result_null(r);
    int start = int_of_number(number_of(a->next), text_of(a->next));
    int len = int_of_number(number_of(a->next->next), text_of(a->next->next));
    QString s = text_of(a);
    // 64-bit: a start far below 1 must not wrap the length around
    qint64 from = start, count = len;
    // Positions before the first character use up part of the length. For 'abcdef' with start -1
    // and length 4, count becomes 4 + (-1 - 1) = 2 and the result is "ab".
    if (from < 1) {
        count += from - 1;
        from = 1;
    }
    result_text(r, count > 0 ? s.mid(from - 1, count) : QString());
}

void f_replace(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 3, 3, QStringLiteral("repalce"));
    if (a->is_null)
        return result_null(r);
    QString s = raw_text_of(a);
    QString old = raw_text_of(a->next);
    // An empty search text matches at every position and has length 0, so the counting loop below
    // would never move forward. The text is then returned unchanged.
    if (!old.isEmpty()) {
        const QString by = raw_text_of(a->next->next);
        // Only a longer replacement can make the text grow, so the counting pass is skipped
        // otherwise.
        if (by.size() > old.size()) {
            // the text it would make, before making it
            qsizetype found = 0;
            for (qsizetype at = s.indexOf(old, 0, Qt::CaseInsensitive); at >= 0;
                 at = s.indexOf(old, at + old.size(), Qt::CaseInsensitive))
                ++found;
            // Replacing 'x' by '123' in 'aXbX' finds 2 places and gives 4 + 2 * (3 - 1) = 8. The
            // count holds only while the loop searches with the same case rule as the replace call
            // below.
            check_text_size(s.size() + found * (by.size() - old.size()));
        }
        s.replace(old, by, Qt::CaseInsensitive);
    }
    result_text(r, s);
}

// Positions count from 1 and 0 means not found. The search respects case, unlike f_replace.
void f_charindex(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 3, QStringLiteral("charindex"));
    QString part = raw_text_of(a), s = raw_text_of(a->next);
    int start = 0;
    if (Tvar_rec* st = arg_at(a, 2))
        start = int_of_number(number_of(st), text_of(st));
    if (start < 1)
        start = 1;
    // The -1 for an empty search text turns into 0 below, the same answer as for no match. For 'b'
    // in 'abcb' from position 3, the search starts at index 2, finds index 3 and returns 4.
    int i = part.isEmpty() ? -1 : int(s.indexOf(part, start - 1));
    result_int(r, i + 1);
}

void f_char(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("Char"));
    QString t = text_of(a);
    long double code = text_to_integer(t);
    // one UTF-16 code unit; anything else would give a different character
    if (!(code >= 0 && code <= 0xFFFF))
        integer_error(t);
    result_text(r, QString(QChar(char16_t(int(code)))));
}

// The second argument only describes the target: its type, length and scale are used and its value
// is not read. The conversion itself is done by assign.
void f_cast(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 2, QStringLiteral("cast"));
    if (!r)
        return;
    std::uint8_t k = r->kind;
    // The reset must come after the kind is saved and before the target type is filled in, so that
    // nothing from earlier use of r remains and the new type is not overwritten.
    data_rec_init(*r, true);
    r->kind = k_ident;
    r->data_type = a->next->data_type;
    r->length = a->next->length;
    r->scale = a->next->scale;
    assign(r, a);
    r->kind = k;
}

void f_getdate(Tvar_rec*, Tdata_rec* r) { result_date(r, datetime_to_value(QDateTime::currentDateTime())); }

void f_cursor_status(Tvar_rec*, Tdata_rec* r) { result_int(r, 0); }

// The first argument is the unit's name, the second the count and the third the date. The count is
// floored, so 1.5 days adds 1 and -1.5 goes back 2.
void f_dateadd(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 3, 3, QStringLiteral("dateadd"));
    QString unit = a->str_value;
    QString ntext = text_of(a->next);
    long double nf = floorl(text_to_float(ntext));
    // 1e15 units is past every date in each unit; within it the products
    // below stay inside 64 bits
    if (!(std::fabs(nf) <= 1e15L))
        integer_error(ntext);
    long long n = (long long)nf;
    // Qt takes years and months as int, so these counts pass a range check before narrowing.
    // Quarters are multiplied by 3 first, so that the check sees the number really added.
    auto months = [&](long long k) { return int_of_number((long double)k, ntext); };
    bool ok = false;
    double d = str_to_date_value(text_of(a->next->next), &ok);
    QDateTime dt = value_to_datetime(d);
    if (unit == "yy" || unit == "yyyy" || unit == "year")
        dt = dt.addYears(months(n));
    else if (unit == "q" || unit == "qq" || unit == "quarter")
        dt = dt.addMonths(months(3 * n));
    else if (unit == "m" || unit == "mm" || unit == "month")
        dt = dt.addMonths(months(n));
    else if (unit == "wk" || unit == "ww" || unit == "week")
        dt = dt.addDays(7 * n);
    else if (unit == "d" || unit == "dd" || unit == "day")
        dt = dt.addDays(n);
    else if (unit == "hh" || unit == "hour")
        dt = dt.addSecs(3600 * n);
    else if (unit == "n" || unit == "mi" || unit == "minute")
        dt = dt.addSecs(60 * n);
    else if (unit == "s" || unit == "ss" || unit == "second")
        dt = dt.addSecs(n);
    else if (unit == "ms" || unit == "millisecond")
        dt = dt.addMSecs(n);
    else
        fail(QStringLiteral("dateadd传入的格式无效:") + unit);
    // Qt gives an invalid date when the sum leaves its range, and adding to an invalid date stays
    // invalid, so one test after all units is enough.
    if (!dt.isValid())
        integer_error(ntext);
    result_date(r, datetime_to_value(dt));
}

// Measures the elapsed time between the two values and rounds started units up; it does not count
// calendar boundaries crossed. The sign is added at the end: positive when the second date is the
// later one.
void f_datediff(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 3, 3, QStringLiteral("datediff"));
    QString unit = a->str_value.toLower();
    // A datetime is taken as it is. For other types a non-empty text that converts to 0 is an
    // error, while an empty text is let through.
    auto read = [](const Tdata_rec* v) {
        QString t = text_of(v);
        bool ok = false;
        double d = v->data_type == dt_datetime ? v->date_value : str_to_date_value(t, &ok);
        if (v->data_type != dt_datetime && !t.isEmpty() && d == 0)
            fail(QStringLiteral("datediff函数传入的日期有误!"));
        return d;
    };
    double d1 = read(a->next), d2 = read(a->next->next);
    double span = std::fabs(d2 - d1);
    double x;
    // Years and months use mean lengths, 365.25 days and a twelfth of that, 30.4375. An ordinary
    // year of 365 days gives 0.9993, which the rounding up below makes 1.
    if (unit == "year" || unit == "yy" || unit == "yyyy")
        x = span / 365.25;
    else if (unit == "month" || unit == "mm" || unit == "m")
        x = span / 30.4375;
    else if (unit == "day" || unit == "dd" || unit == "d")
        x = span;
    else if (unit == "week" || unit == "wk" || unit == "ww")
        x = span / 7;
    else if (unit == "hour" || unit == "hh")
        x = span * 24;
    else if (unit == "minute" || unit == "mi" || unit == "n")
        x = span * 1440;
    else if (unit == "second" || unit == "ss" || unit == "s")
        x = span * 86400;
    else if (unit == "millisecond" || unit == "ms")
        x = span * 86400000;
    else
        fail(QStringLiteral("datediff函数不支持该标识:") + unit);
    // The small deduction keeps floating-point noise from adding a unit: 3.0000000001 gives 3,
    // while 3.01 gives 4. Two equal dates give 0.
    double c = std::ceil(x - 1e-9);
    result_int(r, d1 > d2 ? -c : c);
}

void f_datepart(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 2, 2, QStringLiteral("datepart"));
    QString u = a->str_value.toLower();
    // Maps short names to one long name each. Here "m" is the month and minutes are "mi" or "n". A
    // name not listed passes unchanged and is refused at the end of the chain below if it is no
    // long name either.
    static const QHash<QString, QString> norm = {
        {"yy", "year"},       {"yyyy", "year"},  {"mm", "month"},   {"m", "month"},   {"dy", "dayofyear"},
        {"y", "dayofyear"},   {"qq", "quarter"}, {"q", "quarter"},  {"dd", "day"},    {"d", "day"},
        {"wk", "week"},       {"ww", "week"},    {"dw", "weekday"}, {"hh", "hour"},   {"mi", "minute"},
        {"n", "minute"},      {"ss", "second"},  {"s", "second"},   {"ms", "millisecond"}};
    u = norm.value(u, u);
    const Tdata_rec* v = a->next;
    double d;
    // Only datetimes and text are accepted; a plain number is refused and not taken as a day
    // value.
    if (v->data_type == dt_datetime) {
        d = v->date_value;
    } else if (v->data_type == dt_char || v->data_type == dt_varchar) {
        bool ok = false;
        d = str_to_date_value(v->str_value, &ok);
    } else {
        fail(QStringLiteral("datepart传入的格式无效:") + text_of(v));
    }
    QDateTime dt = value_to_datetime(d);
    QDate date = dt.date();
    QTime t = dt.time();
    long double x;
    // Week and weekday follow Qt: ISO weeks, so the first days of January can belong to week 52 or
    // 53, and weekdays from Monday 1 to Sunday 7. The quarter uses integer division: May gives (5
    // - 1) / 3 + 1 = 2.
    if (u == "year") x = date.year();
    else if (u == "month") x = date.month();
    else if (u == "day") x = date.day();
    else if (u == "dayofyear") x = date.dayOfYear();
    else if (u == "hour") x = t.hour();
    else if (u == "minute") x = t.minute();
    else if (u == "second") x = t.second();
    else if (u == "millisecond") x = t.msec();
    else if (u == "week") x = date.weekNumber();
    else if (u == "weekday") x = date.dayOfWeek();
    else if (u == "quarter") x = (date.month() - 1) / 3 + 1;
    else fail(QStringLiteral("datepart传入的格式无效:") + a->str_value);
    result_int(r, x);
}

// Driver failures reach the script with the driver's text.
template <class F>
auto db_call(F f) -> decltype(f())
{
    try {
        return f();
    } catch (const rv::db::DbError& e) {
        // Only DbError is translated; script errors raised inside f pass through untouched. There
        // is no return after this because fail does not come back.
        fail(e.message());
    }
}

Connection* db_connection()
{
    Connection* c = engine().cur_connection;
    if (!c)
        fail(QStringLiteral("数据库未定义:"));
    return c;
}

// Dates and times get a fixed form because QVariant's own text for a datetime puts a T between the
// two parts. Invalid values give an empty text, so f_exec_sql tests for them before calling.
QString variant_text(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<rv::Decimal>())
        return v.value<rv::Decimal>().toString();
    if (v.metaType() == QMetaType::fromType<QDateTime>())
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (v.metaType() == QMetaType::fromType<QDate>())
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (v.metaType() == QMetaType::fromType<QTime>())
        return v.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    return v.toString();
}

void f_sp_id(Tvar_rec*, Tdata_rec* r)
{
    Engine& e = engine();
    // A session_id function set on the engine takes precedence and is asked on each call; the
    // global value below is then neither read nor changed.
    if (e.session_id) {
        result_int(r, e.session_id());
        return;
    }
    // 0 stands for not fetched yet, so the database is normally asked only once. Without a
    // connection the result stays 0 and a later call tries again.
    if (::session_id == 0 && e.cur_connection)
        ::session_id = db_call([&] {
            return e.cur_connection->scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong();
        });
    result_int(r, ::session_id);
}

// Answers whether a user table of that name exists, as 1 or 0, and gives no real identifier. Both
// sides are lowered, so case does not matter, and views are left out by the relation type.
void f_object_id(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 1, 1, QStringLiteral("object_id"));
    Connection* c = db_connection();
    // the name is bound, never spliced into the text
    QVariant v = db_call([&] {
        rv::db::Params ps;
        ps.add(QStringLiteral("name")).setValue(text_of(a).toLower());
        return c->scalar(QStringLiteral("select 1 name from rdb$relations WHERE rdb$relation_type=0    AND "
                                        "rdb$system_flag=0 and lower(rdb$relation_name)= :name"),
                         ps);
    });
    result_int(r, v.isValid() && v.toInt() > 0 ? 1 : 0);
}

// The arguments after the SQL text take the statement's parameters in order;
// returns the first argument left over.
Tvar_rec* bind_sql_args(rv::db::Statement& st, Tvar_rec* arg)
{
    // The parameter list comes from the SQL text, so setSql has to be called first. Values are
    // bound as text whatever their type. With too few arguments the remaining parameters are not
    // touched.
    rv::db::Params& ps = st.params();
    for (int i = 0; i < ps.count() && arg; ++i, arg = arg->next) {
        if (arg->is_null)
            ps[i].clear();
        else
            ps[i].setValue(text_of(arg));
    }
    return arg;
}

void f_exec_cmd(Tvar_rec* a, Tdata_rec*)
{
    if (arg_count(a) < 1)
        fail(QStringLiteral("exec_cmd函数传入的参数不足!"));
    Connection* c = db_connection();
    Engine& e = engine();
    e.rows_total = 0;
    db_call([&] {
        rv::db::Statement st(c);
        st.setSql(text_of(a));
        bind_sql_args(st, a->next);
        st.execute();
        // The rows of a select are fetched only to count them and are then dropped; f_exec_sql is
        // the variant that keeps them. Arguments beyond the parameters are ignored here.
        if (st.isSelect()) {
            while (st.fetch())
                ++e.rows_total;
        } else {
            e.rows_total += st.rowsAffected();
        }
    });
}

// The result set of the last exec_sql; the run's callers (fun_open) read it
// like the result of a plain select.
std::unique_ptr<rv::ClientDataset>& exec_sql_result()
{
    // One dataset for the whole program, owned here. The next select run by exec_sql replaces it,
    // which ends the life of pointers handed out by exec_sql_dataset.
    static std::unique_ptr<rv::ClientDataset> ds;
    return ds;
}

// A client dataset over the columns of an executed select; column names that
// are empty or repeat are numbered, as the dataset needs unique names.
std::unique_ptr<rv::ClientDataset> result_dataset(const rv::db::Statement& st)
{
    auto ds = std::make_unique<rv::ClientDataset>();
    QSet<QString> used;
    int i = 0;
    for (const rv::FieldDef& c : st.columns()) {
        ++i;
        QString name = c.name;
        // Names are compared in upper case, so columns ID, an unnamed one and id become ID,
        // COLUMN2 and COLUMN3. The number is the column's position, counted from 1.
        if (name.isEmpty() || used.contains(name.toUpper()))
            name = QStringLiteral("COLUMN%1").arg(i);
        used.insert(name.toUpper());
        ds->addFieldDef(name, c.type, c.size, false, c.scale);
    }
    ds->createDataSet();
    ds->setLogChanges(false);
    return ds;
}

// Arguments after the SQL text first fill the statement's parameters; those left over are matched
// to the columns of the first row. A select's rows are also kept as a dataset, while other
// statements only add to rows_total.
void f_exec_sql(Tvar_rec* a, Tdata_rec*)
{
    if (arg_count(a) < 1)
        fail(QStringLiteral("exec_sql函数传入的参数不足!"));
    Connection* c = db_connection();
    Engine& e = engine();
    e.rows_total = 0;
    rv::db::Statement st(c);
    Tvar_rec* rest = nullptr;
    // The first row's columns go to the output arguments left over after the
    // parameters, also when reading further rows failed.
    QVariantList first;
    bool has_row = false;
    int columns = 0;
    auto fill_targets = [&] {
        int j = 0;
        // j moves on for each leftover argument, output or not, so the third one always stands for
        // the third column. For a statement that is no select columns stays 0 and no target is
        // touched; a select without rows sets its targets to null.
        for (Tvar_rec* x = rest; x; x = x->next, ++j) {
            if (!x->is_output || j >= columns)
                continue;
            // Writes to the variable behind the argument when there is one, else to the argument's
            // own record.
            Tvar_rec* target = x->out_target ? x->out_target : x;
            std::uint8_t k = target->kind;
            target->kind = k_ident;
            if (!has_row || !first.value(j).isValid()) {
                target->is_null = 1;
                target->str_value.clear();
            } else {
                value_set_text(target, variant_text(first.value(j)));
            }
            target->kind = k;
        }
    };
    try {
        db_call([&] {
            st.setSql(text_of(a));
            // Set inside the guarded part: if setting the SQL text or binding fails, rest is still
            // null and fill_targets has nothing to fill.
            rest = bind_sql_args(st, a->next);
            st.execute();
            if (!st.isSelect()) {
                e.rows_total += st.rowsAffected();
                return;
            }
            columns = st.columnCount();
            std::unique_ptr<rv::ClientDataset> ds = result_dataset(st);
            while (st.fetch()) {
                QVariantList row;
                // Nulls are stored as invalid variants, which is what fill_targets tests for when
                // it sets a target to null.
                for (int i = 0; i < columns; ++i)
                    row << (st.isNull(i) ? QVariant() : st.value(i));
                if (!has_row) {
                    has_row = true;
                    first = row;
                }
                ds->appendRecord(row);
                ++e.rows_total;
            }
            ds->first();
            // Stored only after the last row was read, so a fetch that fails halfway leaves the
            // previous result in place, although the output arguments are still filled from the
            // first row.
            exec_sql_result() = std::move(ds);
            e.result_sets.push_back({e.running_entry, 0, nullptr});
        });
    } catch (...) {
        // The targets are filled before the error goes on to the caller.
        fill_targets();
        throw;
    }
    fill_targets();
}

// ---- convert

// The text a date style stands for: yyyy/yy the year, mm the month, dd the
// day, hh the hour (of 12 where the style ends in AM), mi the minutes, ss the
// seconds, mmm the milliseconds, mon the month's short name, AM the marker;
// "/" and ":" are the program's date and time separators.
QString format_style(const QDateTime& dt, const QString& pattern)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Only a pattern that ends in AM switches to the 12-hour clock, so the T and Z styles keep 24
    // hours.
    const bool twelve = pattern.endsWith(QLatin1String("AM"));
    const QDate d = dt.date();
    const QTime t = dt.time();
    auto two = [](int x) { return QStringLiteral("%1").arg(x, 2, 10, QLatin1Char('0')); };
    QString out;
    for (int i = 0; i < pattern.size();) {
        QStringView rest = QStringView(pattern).mid(i);
        // Longer marks must be tested before their own beginnings: yyyy before yy and mmm before
        // mm. Otherwise "yyyy" would print the two-digit year twice.
        if (rest.startsWith(QLatin1String("yyyy"))) {
            out += QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (rest.startsWith(QLatin1String("yy"))) {
            out += two(d.year() % 100);
            i += 2;
        } else if (rest.startsWith(QLatin1String("mmm"))) {
            out += QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
            i += 3;
        } else if (rest.startsWith(QLatin1String("mm"))) {
            out += two(d.month());
            i += 2;
        } else if (rest.startsWith(QLatin1String("mon"))) {
            // The names come from the fixed English table and do not follow the system's language.
            out += QLatin1String(months[d.month() - 1]);
            i += 3;
        } else if (rest.startsWith(QLatin1String("mi"))) {
            out += two(t.minute());
            i += 2;
        } else if (rest.startsWith(QLatin1String("dd"))) {
            out += two(d.day());
            i += 2;
        } else if (rest.startsWith(QLatin1String("hh"))) {
            int h = t.hour();
            // Hour 0 and hour 12 both show as 12, and 13 shows as 01. The AM or PM mark is taken
            // from the unreduced hour.
            if (twelve) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += two(h);
            i += 2;
        } else if (rest.startsWith(QLatin1String("ss"))) {
            out += two(t.second());
            i += 2;
        } else if (rest.startsWith(QLatin1String("AM"))) {
            out += t.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM");
            i += 2;
        } else if (pattern[i] == u'/') {
            // Only "/" and ":" in a pattern follow the settings. A "-" or "." is copied as
            // written, so the date part of style 120 looks the same whatever date separator is
            // set.
            const QChar sep = sys_format_settings.date_separator;
            out += sep.isNull() ? QChar(u'-') : sep;
            ++i;
        } else if (pattern[i] == u':') {
            const QChar sep = sys_format_settings.time_separator;
            out += sep.isNull() ? QChar(u':') : sep;
            ++i;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

void f_convert(Tvar_rec* a, Tdata_rec* r)
{
    check_count(a, 3, 3, QStringLiteral("convert"));
    static const QHash<QString, QString> styles = {
        {"101", "mm/dd/yyyy"},
        {"102", "yy.mm.dd"},
        {"103", "dd/mm/yyyy"},
        {"104", "dd.mm.yy"},
        {"105", "dd-mm-yy"},
        {"108", "hh:mi:ss"},
        {"110", "mm-dd-yy"},
        {"111", "yy/mm/dd"},
        {"112", "yyyymmdd"},
        {"114", "hh:mi:ss:mmm"},
        {"120", "yyyy-mm-dd hh:mi:ss"},
        {"20", "yyyy-mm-dd hh:mi:ss"},
        {"121", "yyyy-mm-dd hh:mi:ss"},
        {"21", "yyyy-mm-dd hh:mi:ss"},
        {"126", "yyyy-mm-ddThh:mi:ss.mmm"},
        {"127", "yyyy-mm-ddThh:mi:ss.mmmZ"},
        {"130", "dd mon yyyy hh:mi:ss:mmmAM"},
        {"131", "dd/mm/yy hh:mi:ss:mmmAM"},
    };
    // The first argument describes the target type, and only its length is used. The result is a
    // char text in every case.
    const Tdata_rec* type = a;
    const Tdata_rec* value = a->next;
    QString style = text_of(a->next->next);
    QString text = text_of(value);
    // An empty text skips the style lookup, so even an unknown style raises no error then, and the
    // result is an empty text, not null.
    if (!text.isEmpty()) {
        auto it = styles.find(style);
        if (it == styles.end())
            fail(QStringLiteral("传入的格式无效:") + style);
        bool ok = false;
        // A datetime value is used directly, which avoids a detour through its text form.
        double d = value->data_type == dt_datetime && !value->is_null ? value->date_value
                                                                       : str_to_date_value(text, &ok);
        text = format_style(value_to_datetime(d), *it);
        // Cutting to the length is a way to drop the time: style 120 with a length of 10 turns
        // "2024-05-06 13:45:00" into "2024-05-06".
        if (type->length > 0)
            text = bytes_left(text, type->length, false);
    }
    result_text(r, text);
}

void f_exec(Tvar_rec* a, Tdata_rec*)
{
    check_count(a, 1, 1, QStringLiteral("exec"));
    // Reset before the nested run so that rows from an earlier statement are not counted with it.
    engine().rows_total = 0;
    script_run(text_of(a), engine().cur_connection, nullptr, false);
}

void f_sp_executesql(Tvar_rec* a, Tdata_rec*)
{
    if (arg_count(a) < 1)
        fail(QStringLiteral("exec函数传入的参数不足!"));
    QString text = text_of(a);
    Tvar_rec* rest = nullptr;
    if (a->next) {
        // With a parameter list the text is wrapped as a procedure: "select @a" with "@a int"
        // becomes "create procedure temp_procedure (@a int) as select @a". The arguments after the
        // list are its values. Without a list the text runs as it is.
        text = QStringLiteral("create procedure temp_procedure (") + text_of(a->next) + QStringLiteral(") as ") + text;
        rest = a->next->next;
    }
    engine().rows_total = 0;
    // the caller's chain is released by the dispatcher; the run gets copies
    Tvar_rec* head = nullptr;
    Tvar_rec* tail = nullptr;
    for (Tvar_rec* x = rest; x; x = x->next) {
        Tvar_rec* c = new_arg(&head, &tail);
        // Copies only the Tdata_rec part, so out_target has to be carried over separately; it is
        // the link back to the caller's variable.
        static_cast<Tdata_rec&>(*c) = static_cast<const Tdata_rec&>(*x);
        c->out_target = x->out_target;
        c->kind = k_ident;
    }
    try {
        script_run(text, engine().cur_connection, head, a->next != nullptr);
    } catch (...) {
        // The copies belong to this function, so they are released on the error path as well as
        // after a normal run.
        free_arg_chain(head);
        throw;
    }
    free_arg_chain(head);
}


// ---- procedures

// The parameters of the query behind a cursor variable of the running
// object, as text; empty when there is none.
QString cursor_text(const Tvar_rec* a)
{
    Engine& e = engine();
    if (!e.running_entry || !e.running_entry->object)
        return QString();
    // The locals are searched by the name of the caller's variable, which the argument's own name
    // need not match.
    const QString name = a->out_target ? a->out_target->name : a->name;
    for (Tvar_rec* v = e.running_entry->object->locals; v; v = v->next)
        if (v->data_type == dt_cursor && v->name == name && v->cursor_select && v->cursor_select->sql &&
            v->cursor_select->sql->query) {
            rv::ClientDataset* ds = query_dataset(v->cursor_select->sql->query.get());
            return ds ? params_to_text(ds->params(), true) : QString();
        }
    return QString();
}

// Sends the value to the debugger window if there is one, else to the print sink. Integers go out
// as numbers and other types as text; a value with an empty text sends nothing.
void p_print(Tvar_rec* a, Tdata_rec*)
{
    Engine& e = engine();
    // A debugger window as the message window takes the output instead.
    DebugWindow* window = e.msg_form;
    if (!e.has_print_sink && !window)
        return;
    QString text;
    if (a) {
        switch (a->data_type) {
        case dt_integer:
            if (window || e.print_sink.number) {
                // Integer values are held as long double, so they are floored and checked before
                // the cast. The upper bound is exclusive because 2^63 itself no longer fits a
                // qint64.
                long double x = floorl(a->num_value);
                // +-2^63: the range of the number handed over
                if (!(x >= -9223372036854775808.0L && x < 9223372036854775808.0L))
                    integer_error(float_text(a->num_value));
                if (window)
                    window->add_number(qint64(x));
                else
                    e.print_sink.number(qint64(x));
            }
            break;
        case dt_numeric: text = numeric_text(*a); break;
        case dt_char:
        case dt_varchar: text = a->str_value; break;
        case dt_float: text = float_shortest(a->num_value); break;
        case dt_datetime: text = date_text(a->date_value); break;
        case dt_cursor: text = cursor_text(a); break;
        default: break;
        }
    }
    if (!text.isEmpty() && window)
        window->add_message(text);
    else if (!text.isEmpty() && e.print_sink.text)
        e.print_sink.text(text);
    // the receiving window shows the text before the script goes on
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void p_raiserror(Tvar_rec* a, Tdata_rec*)
{
    int n = arg_count(a);
    if (n < 3)
        fail(QStringLiteral("raiserror函数传入的参数不足!"));
    if (n > 3)
        fail(QStringLiteral("raiserror函数传入的参数过多!"));
    // Exactly three arguments are required, but only the first, the message, is used.
    raise_script_error(nullptr, nullptr, text_of(a));
}

Tarray_rec* array_find(const QString& name)
{
    // p_array_create stores names in lower case, so lowering the searched name makes the lookup
    // ignore case.
    QString n = name.toLower();
    for (Tarray_rec* a : engine().array_list)
        if (a->name == n && !a->deleted)
            return a;
    return nullptr;
}

// The rows of all arrays share one list and are told apart by the array's number. The search runs
// from the newest row backwards.
Tarray_data* array_row(Tarray_rec* arr, int row)
{
    if (!arr)
        return nullptr;
    auto& rows = engine().array_rows;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if ((*it)->array_no == arr->number && (*it)->row_no == row)
            return *it;
    return nullptr;
}

// Compares the given keys, as exact text, with the first key_count values of each row, so "1" and
// "1.0" differ. Fewer keys match on those given, and no keys at all match the array's newest row.
// Among rows with equal keys the newest wins.
Tarray_data* array_row_by_keys(Tarray_rec* arr, Tvar_rec* keys)
{
    if (!arr)
        return nullptr;
    auto& rows = engine().array_rows;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if ((*it)->array_no != arr->number)
            continue;
        bool match = true;
        int i = 0;
        for (Tvar_rec* k = keys; k && i < arr->key_count; k = k->next, ++i)
            if (text_of(k) != (*it)->values.value(i)) {
                match = false;
                break;
            }
        if (match)
            return *it;
    }
    return nullptr;
}

// Accepts null, so freeing an unknown name does nothing. The engine's lists hold plain pointers,
// so the rows and the array are deleted here by hand, and pointers to them are invalid afterwards.
void array_drop(Tarray_rec* arr)
{
    if (!arr)
        return;
    Engine& e = engine();
    arr->deleted = 1;
    // Runs backwards so that erasing an entry does not shift those still to be visited. The array
    // itself is deleted last because its number is needed here.
    for (int i = int(e.array_rows.size()) - 1; i >= 0; --i)
        if (e.array_rows[i]->array_no == arr->number) {
            delete e.array_rows[i];
            e.array_rows.erase(e.array_rows.begin() + i);
        }
    for (int i = int(e.array_list.size()) - 1; i >= 0; --i)
        if (e.array_list[i] == arr) {
            e.array_list.erase(e.array_list.begin() + i);
            break;
        }
    delete arr;
}

// Text that is no number gives 0. "2.7" fails toInt and is floored to 2, while "3000000000" is a
// number too large for int and raises an error.
int int_of(const Tdata_rec* v)
{
    QString t = text_of(v).trimmed();
    bool ok = false;
    int x = t.toInt(&ok);
    if (!ok && text_is_number(t))
        return int_of_number(text_to_float(t), t);
    return ok ? x : 0;
}

void p_array_create(Tvar_rec* a, Tdata_rec*)
{
    int n = arg_count(a);
    if (n == 0)
        fail(QStringLiteral("array_create函数传入的参数不足!"));
    if (n < 3)
        fail(QStringLiteral("array_create过程传入的参数不足!"));
    if (n > 3)
        fail(QStringLiteral("array_create过程传入的参数过多!"));
    // The arguments are the name, the number of values per row and the number of keys. Keys are
    // simply the first values of a row, hence the test that there are no more keys than values.
    int values = int_of(a->next), keys = int_of(a->next->next);
    if (values == 0)
        fail(QStringLiteral("array_create过程传入的value_num参数值有误!"));
    if (keys == 0)
        fail(QStringLiteral("array_create过程传入的key_num参数值有误!"));
    if (keys > values)
        fail(QStringLiteral("array_create过程传入的key_num参数值不能大于value_num!"));
    QString name = text_of(a).toLower();
    if (array_find(name))
        fail(QStringLiteral("array_create该数组已存在:") + name);
    Engine& e = engine();
    Tarray_rec* arr = new Tarray_rec();
    arr->value_count = values;
    arr->key_count = keys;
    arr->name = name;
    // Numbers only count up, so an array created again under a freed name gets a new number.
    arr->number = ++e.array_counter;
    e.array_list.push_back(arr);
}

void p_array_add(Tvar_rec* a, Tdata_rec*)
{
    if (arg_count(a) < 2)
        fail(QStringLiteral("array_add函数传入的参数不足!"));
    Tarray_rec* arr = array_find(a->str_value);
    if (!arr)
        fail(QStringLiteral("array_add函数传入的array_name不存在:") + a->str_value);
    Tvar_rec* index = a->next;
    Tarray_data* row = nullptr;
    int idx = int_of(index);
    // A positive index overwrites the row with that number. Anything else adds a row, since row
    // numbers start at 1 and 0 stays free to mean no row.
    if (idx > 0) {
        row = array_row(arr, idx);
        if (!row)
            fail(QStringLiteral("array_add函数传入的index对应的数组不存在!"));
    } else {
        row = new Tarray_data();
        row->array_no = arr->number;
        row->row_no = ++arr->row_count;
        // Filled up with empty texts first, so that the values below can be stored by position.
        for (int i = 0; i < arr->value_count; ++i)
            row->values << QString();
        engine().array_rows.push_back(row);
        // An index argument without a type yet becomes an integer before the new row's number is
        // written to it.
        if (index->data_type == dt_var || index->data_type == dt_null)
            index->data_type = dt_integer;
        std::uint8_t k = index->kind;
        index->kind = k_ident;
        data_set_text(index, QString::number(row->row_no));
        index->kind = k;
    }
    int given = 0;
    for (Tvar_rec* v = index->next; v; v = v->next) {
        // Arguments beyond the array's value count are counted but not stored.
        if (given < arr->value_count)
            row->values[given] = text_of(v);
        ++given;
    }
    if (given < arr->value_count)
        fail(QStringLiteral("传入的值的个数与定义的不一致,实际/定义:%1/%2").arg(given).arg(arr->value_count));
}

void p_array_index(Tvar_rec* a, Tdata_rec*)
{
    if (arg_count(a) < 2)
        fail(QStringLiteral("array_index函数传入的参数不足!"));
    Tarray_rec* arr = array_find(a->str_value);
    if (!arr)
        fail(QStringLiteral("array_index函数传入的array_name不存在:") + a->str_value);
    Tvar_rec* index = a->next;
    int idx = int_of(index);
    // A positive index picks the row directly; otherwise the arguments after the index serve as
    // keys. The same arguments then receive the row's values, keys included: with one key, index
    // 0, 'A', x, y finds the row starting with 'A' and fills x and y.
    Tarray_data* row = idx > 0 ? array_row(arr, idx) : array_row_by_keys(arr, index->next);
    auto set_index = [&](int x) {
        if (index->data_type == dt_var || index->data_type == dt_null || index->data_type == dt_char ||
            index->data_type == dt_varchar)
            index->data_type = dt_integer;
        std::uint8_t k = index->kind;
        index->kind = k_ident;
        data_set_text(index, QString::number(x));
        index->kind = k;
    };
    // When nothing is found the index becomes 0 and the other arguments keep their values.
    if (!row) {
        set_index(0);
        return;
    }
    set_index(row->row_no);
    Tvar_rec* t = index->next;
    // Fewer arguments than values are fine and the remaining values are not handed out; arguments
    // left after the last value are an error.
    for (int i = 0; i < row->values.size() && t; ++i, t = t->next) {
        std::uint8_t k = t->kind;
        t->kind = k_ident;
        data_set_text(t, row->values[i]);
        t->kind = k;
    }
    if (t)
        fail(QStringLiteral("array_index过程传入的参数过多!"));
}

void p_array_free(Tvar_rec* a, Tdata_rec*)
{
    int n = arg_count(a);
    if (n < 1)
        fail(QStringLiteral("array_free函数传入的参数不足!"));
    if (n > 1)
        fail(QStringLiteral("array_free过程传入的参数过多!"));
    array_drop(array_find(text_of(a)));
}

void p_array_delete(Tvar_rec*, Tdata_rec*) {}

// Names must be written in lower case, since find_builtin lowers the name it looks for. The last
// field is true for the entries from print onwards.
const Builtin builtin_table[] = {
    {"isnull", f_isnull, false},       {"coalesce", f_isnull, false},      {"isdate", f_isdate, false},
    {"isnumeric", f_isnumeric, false}, {"left", f_left, false},            {"right", f_right, false},
    {"trim", f_trim, false},           {"ltrim", f_ltrim, false},          {"rtrim", f_rtrim, false},
    {"upper", f_upper, false},         {"lower", f_lower, false},          {"ceiling", f_ceiling, false},
    {"floor", f_floor, false},         {"abs", f_abs, false},              {"round", f_round, false},
    {"len", f_len, false},             {"datalength", f_datalength, false}, {"substring", f_substring, false},
    {"replace", f_replace, false},     {"charindex", f_charindex, false},  {"char", f_char, false},
    {"cast", f_cast, false},           {"convert", f_convert, false},     {"getdate", f_getdate, false},
    {"cursor_status", f_cursor_status, false}, {"dateadd", f_dateadd, false}, {"datediff", f_datediff, false},
    {"datepart", f_datepart, false},   {"object_id", f_object_id, false},   {"sp_id", f_sp_id, false},
    {"exec", f_exec, false},           {"sp_executesql", f_sp_executesql, false},
    {"exec_cmd", f_exec_cmd, false},   {"exec_sql", f_exec_sql, false},
    {"print", p_print, true},          {"raiserror", p_raiserror, true},   {"array_create", p_array_create, true},
    {"array_add", p_array_add, true},  {"array_index", p_array_index, true}, {"array_free", p_array_free, true},
    {"array_delete", p_array_delete, true},
};

} // namespace

// The dataset stays owned by this module. The result is null before the first select run by
// exec_sql and after exec_sql_release.
rv::ClientDataset* exec_sql_dataset() { return exec_sql_result().get(); }

void exec_sql_release() { exec_sql_result().reset(); }

const Builtin* find_builtin(const QString& name)
{
    // Built once, on the first call. The entries point into the static table, so a returned
    // pointer stays valid for the rest of the run.
    static const QHash<QString, const Builtin*> map = [] {
        QHash<QString, const Builtin*> m;
        for (const Builtin& b : builtin_table)
            m.insert(QString::fromLatin1(b.name), &b);
        return m;
    }();
    if (name.isEmpty())
        return nullptr;
    auto it = map.find(name.toLower());
    return it == map.end() ? nullptr : *it;
}

} // namespace rvs
