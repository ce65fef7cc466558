// Operators and expression evaluation: coercions, null rules, comparisons and
// the three ways a value reaches a variable.

#include "script/decimal.h"
#include "script/internal.h"

#include "core/dates.h"
#include "core/globals.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <new>
#include <cstdio>

namespace rvs {

using rv::script::DecimalError;
using rv::script::Tdecimal;

namespace {

bool is_number_type(int t) { return t == dt_numeric || t == dt_float || t == dt_integer; }
bool is_float_int(int t) { return t == dt_float || t == dt_integer; }

// Cuts every trailing character with a code up to 32, so tabs and line breaks go as well as
// blanks. Leading ones stay.
QString rtrim(const QString& s)
{
    int n = int(s.size());
    while (n > 0 && s[n - 1].unicode() <= 32)
        --n;
    return s.left(n);
}

// A numeric has two stored forms: a coefficient in dec_val, or, when dec_big is set, its digits in
// str_value. Both are read with v.scale, so coefficient 125 at scale 2 is 1.25. Any other type is
// read from num_value, which is why dates and texts must be converted before they come here.
Tdecimal to_dec(const Tdata_rec& v)
{
    if (v.data_type == dt_numeric) {
        if (!v.dec_big)
            return Tdecimal::from_coef(v.dec_val, v.scale);
        return Tdecimal::from_digits(v.str_value, v.scale);
    }
    return Tdecimal::from_float(v.num_value);
}

// Picks the coefficient form when the value fits 128 bits and the digit form otherwise. The scale
// is not written here: the caller must have brought d to the scale that r carries, or the stored
// digits would be read with the decimal point in the wrong place.
void store_dec(Tdata_rec& r, const Tdecimal& d)
{
    rv::script::dec_int128 c;
    if (d.coef(c))
        set_num_i128(r, c);
    else
        set_num_digits(r, d.digits());
}

// Marks r as a computed value and cuts its link to a variable, so that it cannot serve as the
// target of an output argument. The value fields are left alone; the caller must fill the one that
// belongs to the type.
void set_result_type(Tdata_rec* r, int type)
{
    r->data_type = std::uint8_t(type);
    r->kind = k_const;
    r->is_null = 0;
    r->var_link = nullptr;
}

[[noreturn]] void rethrow_decimal(const DecimalError& e) { fail(e.message()); }

// Day zero of the date values: the whole part counts days from here and the fraction is the part
// of the day, so 2.5 is 1900-01-01 12:00.
const QDate date_base(1899, 12, 30);

} // namespace

// ---------------------------------------------------------------------------
// Conversions

bool text_is_number(const QString& text)
{
    // Accepts "5.", ".5" and "-1.2e3", but not an empty text, a lone point or digit groups. Outer
    // blanks are ignored.
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return re.match(text.trimmed()).hasMatch();
}

void number_error(const QString& text) { fail(QStringLiteral("无法把字符:") + text + QStringLiteral("转换成数字")); }
void integer_error(const QString& text) { fail(QStringLiteral("无法把字符:") + text + QStringLiteral("转换成整数")); }

long double text_to_float(const QString& text)
{
    QString t = text.trimmed();
    // The form is checked first because strtold by itself would stop quietly at the first bad
    // character, reading "12abc" as 12, and would also take words such as "inf" and hexadecimal
    // forms.
    if (!text_is_number(t))
        number_error(text);
    std::string s = t.toStdString();
    return strtold(s.c_str(), nullptr);
}

long double text_to_integer(const QString& text)
{
    QString t = text.trimmed();
    // Whole numbers only: "5.0" and "1e3" are refused here although text_to_float reads both.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(t).hasMatch())
        integer_error(text);
    std::string s = t.toStdString();
    return strtold(s.c_str(), nullptr);
}

QString float_text(long double x)
{
    try {
        return rv::script::dec_float_text(x);
    } catch (const DecimalError& e) {
        rethrow_decimal(e);
    }
}

QString float_shortest(long double x)
{
    // Narrows to double first, then asks for the fewest digits that read back as the same double.
    // The plus sign of an exponent is dropped, so 1e+20 becomes 1E20.
    double d = double(x);
    return QString::number(d, 'g', QLocale::FloatingPointShortest).replace(QStringLiteral("e+"), QStringLiteral("E")).replace('e', 'E');
}

// General float text: 15 significant digits, exponent form only where the
// number needs it.
static QString general_float_text(long double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", x);
    QString s = QString::fromLatin1(buf);
    int e = int(s.indexOf('e'));
    // Rewrites the C exponent form: "1.5e-07" splits into "1.5" and "-07", the sign is kept, the
    // leading zero goes and the text becomes "1.5E-7". A plus sign is dropped, so "1e+20" becomes
    // "1E20".
    if (e >= 0) {
        QString mant = s.left(e);
        QString ex = s.mid(e + 1);
        bool neg = ex.startsWith('-');
        ex.remove(0, 1);
        while (ex.size() > 1 && ex.startsWith('0'))
            ex.remove(0, 1);
        s = mant + "E" + (neg ? "-" : "") + ex;
    }
    return s;
}

double datetime_to_value(const QDateTime& dt)
{
    qint64 days = date_base.daysTo(dt.date());
    double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return double(days) + (days >= 0 ? frac : -frac);
}

QDateTime value_to_datetime(double d)
{
    // The platform's dates run from 0001-01-01 to 9999-12-31; further out
    // the day count would not even fit the integers below.
    if (!(d >= -693593.0 && d < 2958466.0))
        fail(QStringLiteral("无法把字符:") + general_float_text(d) + QStringLiteral("转换成日期"));
    // The test above is written as a negated range so that a value that is not a number fails it
    // too. From here the day count fits the integer and the fraction is not negative, because
    // floor rounds down.
    double whole = std::floor(d);
    qint64 ms = qint64(std::llround((d - whole) * 86400000.0));
    QDate date = date_base.addDays(qint64(whole));
    // Rounding to the millisecond can reach a full day: a fraction of 0.999999999 gives 86400000
    // ms. A time of day cannot hold that, so it becomes midnight of the next day.
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms -= 86400000;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString date_text(double d) { return value_to_datetime(d).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); }

namespace {

// The text the database layer gives a timestamp finer than the millisecond:
// Firebird's four decimals of a second ("2020-12-31 10:20:30.1234"). The
// general date reading takes the digits after the point as a count of
// milliseconds, which would make .0004 four milliseconds and refuse .1234;
// this form is read exactly instead and taken to the nearest millisecond.
bool read_tenth_ms_stamp(const QString& text, QDateTime* out)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{4})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), sec = m.captured(6).toInt();
    if (!date.isValid() || h > 23 || mi > 59 || sec > 59)
        return false;
    // Adding 5 before dividing by 10 rounds to the nearest millisecond: 1234 gives 123, 0004 gives
    // 0 and 9995 gives 1000, a whole second. At 23:59:59.9995 the sum is therefore a full day,
    // which the next step carries into the date.
    qint64 ms = ((h * 60 + mi) * 60 + sec) * 1000LL + (m.captured(7).toInt() + 5) / 10;
    if (ms >= 86400000) {
        date = date.addDays(1);
        ms -= 86400000;
    }
    *out = QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
    return true;
}

} // namespace

double str_to_date_value(const QString& text, bool* ok)
{
    QDateTime dt;
    // The exact four-decimal form is tried before the general reading, which would misread it. An
    // unreadable text gives 0 with *ok false; since 0 is also the value of the base date, the
    // caller must look at *ok and not at the result.
    if (!read_tenth_ms_stamp(text.trimmed(), &dt))
        dt = str_to_date(text.trimmed(), false, sys_format_settings);
    *ok = dt.isValid();
    return *ok ? datetime_to_value(dt) : 0;
}

static double text_to_date(const QString& text)
{
    bool ok = false;
    double d = str_to_date_value(text, &ok);
    if (!ok)
        fail(QStringLiteral("无法把字符:") + text + QStringLiteral("转换成日期"));
    return d;
}

QString numeric_text(const Tdata_rec& v)
{
    try {
        return to_dec(v).text();
    } catch (const DecimalError& e) {
        rethrow_decimal(e);
    }
}

void numeric_from_text(Tdata_rec& v, const QString& text, int scale)
{
    // Whatever the decimal code objects to is reported as an unreadable number, with the text as
    // the caller passed it. v.scale is not set here, so scale has to be the one v already has.
    try {
        store_dec(v, Tdecimal::from_text(text.trimmed(), scale, true));
    } catch (const DecimalError&) {
        number_error(text);
    }
}

void check_text_size(qsizetype chars)
{
    // The message counts two bytes to a character, hence the doubling before the shift to
    // megabytes. Callers pass the combined length before they join texts, so the limit acts before
    // the memory is taken.
    if (chars > max_text_chars)
        fail(QStringLiteral("字符串长度超过%1MB的上限,已停止运行").arg(max_text_chars * 2 >> 20));
}

void text_append(Tdata_rec& v, const QString& s)
{
    check_text_size(v.str_value.size() + s.size());
    v.str_value.append(s);
}

// ---------------------------------------------------------------------------
// Assignment

static QString array_text(const Tdata_rec& a)
{
    // Writes the elements as a list of quoted literals with inner quotes doubled: the elements a'b
    // and 3 give 'a''b','3'. Numbers are quoted too, and a null element comes out as ''.
    QStringList parts;
    for (const Tdata_rec& e : a.elems) {
        QString t = value_get_text(&e);
        parts << QStringLiteral("'") + QString(t).replace(QStringLiteral("'"), QStringLiteral("''")) +
                     QStringLiteral("'");
    }
    return parts.join(',');
}

[[noreturn]] static void incompatible() { fail(QStringLiteral("assign()函数:赋值类型不兼容!")); }

// Converts the source to the target's type and stores it; the target must be a variable. The type
// pair picks the conversion, and a pair without one raises the incompatible error. Null is handled
// before the pairs, so it can be assigned whatever the two types are.
void assign(Tdata_rec* target, const Tdata_rec* src)
{
    if (!target || !src)
        fail(QStringLiteral("assign()函数:传入的参数无效!"));
    if (target->kind != k_ident)
        fail(QStringLiteral("assign()函数:不能对非变量赋值!"));
    // An untyped variable takes the type, length and scale of the first value assigned to it and
    // keeps them from then on. This comes before the null test, so a null source gives it a type
    // as well.
    if (target->data_type == dt_var) {
        target->data_type = src->data_type;
        target->length = src->length;
        target->scale = src->scale;
    }
    int tt = target->data_type;
    int st = src->data_type;
    // Every value field is emptied along with setting the flag, so code that reads a field without
    // testing is_null finds zero or an empty text and not the former value. The type stays.
    if (src->is_null) {
        target->str_value.clear();
        target->num_value = 0;
        target->date_value = 0;
        target->bool_value = 0;
        target->dec_val = 0;
        target->dec_big = false;
        target->elems.clear();
        target->is_null = 1;
        return;
    }
    // Fast paths of the common same-type assignments.
    if (tt == st && (tt == dt_integer || tt == dt_float)) {
        target->num_value = tt == dt_integer && st != dt_integer ? floorl(src->num_value) : src->num_value;
        target->is_null = 0;
        return;
    }
    // With equal scales the stored form can be copied as it is. With different scales the value
    // has to be rescaled, which the general path below does.
    if (tt == dt_numeric && st == dt_numeric && target->scale == src->scale) {
        target->dec_val = src->dec_val;
        target->dec_big = src->dec_big;
        target->str_value = src->dec_big ? src->str_value : QString();
        target->is_null = 0;
        return;
    }
    QString stext;
    // A char source loses its trailing blanks before any conversion, while a varchar source is
    // taken as stored. The copy is made once here because several of the target types below read
    // it.
    if (is_text_type(st))
        stext = st == dt_char ? rtrim(src->str_value) : src->str_value;
    try {
        switch (tt) {
        case dt_char:
        case dt_varchar: {
            QString t;
            switch (st) {
            case dt_char:
            case dt_varchar: t = stext; break;
            case dt_datetime: t = date_text(src->date_value); break;
            case dt_numeric: t = numeric_text(*src); break;
            case dt_float:
            case dt_integer: t = general_float_text(src->num_value); break;
            case dt_bool: t = src->bool_value ? QStringLiteral("true") : QStringLiteral("false"); break;
            case dt_array: t = array_text(*src); break;
            default: incompatible();
            }
            if (tt == dt_varchar)
                t = rtrim(t);
            target->str_value = t;
            break;
        }
        case dt_datetime:
            switch (st) {
            case dt_char:
            case dt_varchar: target->date_value = text_to_date(stext); break;
            case dt_datetime: target->date_value = src->date_value; break;
            case dt_numeric: target->date_value = to_dec(*src).to_double(); break;
            case dt_float:
            case dt_integer: target->date_value = double(src->num_value); break;
            default: incompatible();
            }
            break;
        case dt_numeric:
            switch (st) {
            case dt_char:
            case dt_varchar: numeric_from_text(*target, stext, target->scale); break;
            case dt_datetime:
                // The day count goes through its decimal text and is then brought to the target's
                // scale, so the date's time of day survives only as far as that scale has
                // decimals.
                store_dec(*target, Tdecimal::from_text(float_text(src->date_value)).rescaled(target->scale, true));
                break;
            case dt_numeric: store_dec(*target, to_dec(*src).rescaled(target->scale, true)); break;
            case dt_float:
            case dt_integer: store_dec(*target, Tdecimal::from_float(double(src->num_value), target->scale)); break;
            case dt_bool: store_dec(*target, Tdecimal::from_int(src->bool_value ? 1 : 0, target->scale)); break;
            default: incompatible();
            }
            break;
        case dt_float:
            switch (st) {
            case dt_char:
            case dt_varchar: target->num_value = text_to_float(stext); break;
            case dt_datetime: target->num_value = src->date_value; break;
            case dt_numeric: target->num_value = to_dec(*src).to_double(); break;
            case dt_float:
            case dt_integer: target->num_value = src->num_value; break;
            case dt_bool: target->num_value = src->bool_value ? 1 : 0; break;
            default: incompatible();
            }
            break;
        case dt_integer:
            switch (st) {
            case dt_char:
            case dt_varchar: target->num_value = text_to_integer(stext); break;
            // Integers are made by rounding down, not by cutting the fraction: -1.5 becomes -2.
            // The numeric and float sources below follow the same rule, while a text with a
            // fraction is refused by text_to_integer.
            case dt_datetime: target->num_value = std::floor(src->date_value); break;
            case dt_numeric: {
                Tdecimal f = to_dec(*src).floored();
                target->num_value = f.to_long_double();
                break;
            }
            case dt_float:
            case dt_integer: target->num_value = floorl(src->num_value); break;
            case dt_bool: target->num_value = src->bool_value ? 1 : 0; break;
            default: incompatible();
            }
            break;
        case dt_bool:
            switch (st) {
            case dt_char:
            // Just the word true, in any letter case, gives true. Any other text, "1" included,
            // gives false without an error. data_set_text is stricter and wants the word in lower
            // case.
            case dt_varchar: target->bool_value = lower_ascii(stext) == "true" ? 1 : 0; break;
            case dt_datetime: target->bool_value = src->date_value != 0 ? 1 : 0; break;
            case dt_numeric: target->bool_value = num_is_zero(*src) ? 0 : 1; break;
            case dt_float:
            case dt_integer: target->bool_value = src->num_value != 0 ? 1 : 0; break;
            case dt_bool: target->bool_value = src->bool_value; break;
            default: incompatible();
            }
            break;
        case dt_array:
            if (st != dt_array)
                incompatible();
            if (target != src)
                target->elems = src->elems;
            break;
        default:
            incompatible();
        }
    } catch (const DecimalError& e) {
        rethrow_decimal(e);
    }
    // Conversions that fail throw before this point, so the target's null flag is cleared only
    // once a value has been stored.
    target->is_null = 0;
}

void value_set_text(Tvar_rec* var, const QString& text) { data_set_text(var, text); }

// The way in for parameter values given as text, with its own rules for empty input: zero for the
// number types, null for a date (as is "0"), an empty text for the text types. An untyped variable
// becomes char. The null flag is cleared before the conversion, unlike in assign, so it is already
// gone when a conversion raises an error.
void data_set_text(Tdata_rec* var, const QString& text)
{
    if (!var)
        fail(QStringLiteral("assign()函数:传入的参数无效!"));
    if (var->kind != k_ident)
        fail(QStringLiteral("assign()函数:不能对非变量赋值!"));
    var->is_null = 0;
    if (var->data_type == dt_var)
        var->data_type = dt_char;
    switch (var->data_type) {
    case dt_char: var->str_value = text; break;
    case dt_varchar: var->str_value = rtrim(text); break;
    case dt_datetime:
        if (text.isEmpty() || text == "0") {
            var->date_value = 0;
            var->is_null = 1;
        } else {
            var->date_value = text_to_date(text);
        }
        break;
    case dt_numeric:
        if (text.isEmpty())
            set_num_i128(*var, 0);
        else
            numeric_from_text(*var, text, var->scale);
        break;
    case dt_float: var->num_value = text.isEmpty() ? 0 : text_to_float(text); break;
    case dt_integer: var->num_value = text.isEmpty() ? 0 : text_to_integer(text); break;
    case dt_bool: var->bool_value = text == "true" ? 1 : 0; break;
    default: incompatible();
    }
}

QString value_get_text(const Tdata_rec* v)
{
    // Null and empty text both come out empty here, so callers that compare by text, such as the
    // in operator, cannot tell them apart.
    if (!v || v->is_null || v->data_type == dt_cursor)
        return QString();
    switch (v->data_type) {
    case dt_char: return rtrim(v->str_value); // as assigned to a char: trailing blanks go
    case dt_varchar: return v->str_value;
    case dt_numeric: return numeric_text(*v);
    case dt_float:
    case dt_integer: return general_float_text(v->num_value);
    case dt_datetime: return date_text(v->date_value);
    case dt_bool: return v->bool_value ? QStringLiteral("true") : QStringLiteral("false");
    case dt_array: return array_text(*v);
    default: break;
    }
    // The types assign can turn into char all have a case above, so a type that gets this far ends
    // in the incompatible error and not in a text.
    Tdata_rec tmp;
    tmp.kind = k_ident;
    tmp.data_type = dt_char;
    assign(&tmp, v);
    return tmp.str_value;
}

// ---------------------------------------------------------------------------
// Operators

namespace {

QString types_of(const Tdata_rec& a, const Tdata_rec& b) { return type_name(a.data_type) + "/" + type_name(b.data_type); }

} // namespace

namespace {

void decimal_op(int code, const Tdata_rec& a, const Tdata_rec& b, Tdata_rec* r)
{
    // The result takes the larger scale of the numeric operands, and integers and floats count as
    // 0. This holds for products too: 1.25 * 1.25 at scale 2 is given at scale 2, not 4.
    int scale = std::max(a.data_type == dt_numeric ? a.scale : 0, b.data_type == dt_numeric ? b.scale : 0);
    int length = std::max(a.data_type == dt_numeric ? a.length : 0, b.data_type == dt_numeric ? b.length : 0);
    // 128-bit shortcut for the common numeric/numeric and numeric/integer cases.
    i128 ca, cb;
    int sa, sb;
    // Works on the coefficients directly. For 1.5 + 2.25 they are 15 at scale 1 and 225 at scale
    // 2; the first is multiplied by 10 to 150, and the sum 375 at scale 2 is 3.75. The power table
    // ends at 10 to the 18th, which is why the scale is limited to 18.
    if ((code == k_add || code == k_sub) && coef_of(a, ca, sa) && coef_of(b, cb, sb) && scale <= 18) {
        static const long long p10[] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
                                        100000000LL, 1000000000LL, 10000000000LL, 100000000000LL,
                                        1000000000000LL, 10000000000000LL, 100000000000000LL,
                                        1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
                                        1000000000000000000LL};
        i128 limit = (i128)1000000000000000000LL * 1000000000000000000LL; // 1e36
        if (ca < limit && ca > -limit && cb < limit && cb > -limit) {
            // a coefficient near the limit scaled up can leave 128 bits
            i128 x, y;
            // Both scaled coefficients must stay below 1e36, so their sum or difference stays
            // below 2e36 and fits 128 bits. A case that misses any of these limits falls through
            // to the decimal class.
            if (!__builtin_mul_overflow(ca, (i128)p10[scale - sa], &x) &&
                !__builtin_mul_overflow(cb, (i128)p10[scale - sb], &y) && x < limit && x > -limit && y < limit &&
                y > -limit) {
                set_result_type(r, dt_numeric);
                r->scale = scale;
                r->length = length;
                set_num_i128(*r, code == k_add ? x + y : x - y);
                return;
            }
        }
    }
    try {
        // Both operands are turned into decimals of their own before r is written, so the result
        // may share storage with an operand.
        Tdecimal da = to_dec(a), db = to_dec(b), res;
        switch (code) {
        case k_add: res = Tdecimal::add(da, db, scale); break;
        case k_sub: res = Tdecimal::sub(da, db, scale); break;
        case k_mul: res = Tdecimal::mul(da, db, scale); break;
        default: res = Tdecimal::div(da, db, scale); break;
        }
        set_result_type(r, dt_numeric);
        r->scale = scale;
        r->length = length;
        store_dec(*r, res);
    } catch (const DecimalError& e) {
        rethrow_decimal(e);
    }
}

void set_null_result(Tdata_rec* r)
{
    r->is_null = 1;
    r->kind = k_const;
}

void op_mult_div(int code, const Tdata_rec& a, const Tdata_rec& b, Tdata_rec* r)
{
    // Null is tested before the divisor, so null divided by zero is null and not an error.
    if (a.is_null || b.is_null) {
        set_null_result(r);
        return;
    }
    if (code == k_div) {
        if ((is_float_int(b.data_type) && b.num_value == 0) || (b.data_type == dt_numeric && num_is_zero(b)))
            fail(QStringLiteral("div()函数:除数不能为零!"));
    }
    if (is_float_int(a.data_type) && is_float_int(b.data_type)) {
        // One float operand makes the result float. Two integers stay integer and the quotient is
        // rounded down: 7 / 2 is 3 and -7 / 2 is -4, but 7.0 / 2 as a float is 3.5.
        bool flt = a.data_type == dt_float || b.data_type == dt_float;
        set_result_type(r, flt ? dt_float : dt_integer);
        if (code == k_mul)
            r->num_value = a.num_value * b.num_value;
        else
            r->num_value = flt ? a.num_value / b.num_value : floorl(a.num_value / b.num_value);
        return;
    }
    if (!is_number_type(a.data_type) || !is_number_type(b.data_type))
        fail((code == k_mul ? QStringLiteral("mult()函数:该类型不能进行乘法运算:")
                            : QStringLiteral("div()函数:该类型不能进行除法运算:")) +
             types_of(a, b));
    decimal_op(code, a, b, r);
}

// A text operand paired with a number, converted on a copy.
bool text_to_number_copy(const Tdata_rec& text, const Tdata_rec& num, Tdata_rec& out)
{
    // The copy takes the type of the number it meets, and with a numeric also its scale and
    // length. False means that the text is no number or does not fit; the caller words the error.
    // The original text operand stays unchanged.
    QString t = text.data_type == dt_char ? rtrim(text.str_value) : text.str_value;
    out = Tdata_rec();
    out.kind = k_const;
    out.is_null = 0;
    out.data_type = num.data_type;
    if (num.data_type == dt_numeric) {
        out.scale = num.scale;
        out.length = num.length;
        if (!text_is_number(t))
            return false;
        try {
            store_dec(out, Tdecimal::from_text(t.trimmed(), num.scale, true));
        } catch (const DecimalError&) {
            return false;
        }
        return true;
    }
    if (!text_is_number(t))
        return false;
    std::string s = t.trimmed().toStdString();
    long double x = strtold(s.c_str(), nullptr);
    // A text with a fraction beside an integer turns into a float and not into a rounded integer,
    // so 3 + '2.5' is 5.5.
    if (num.data_type == dt_integer && x != floorl(x)) {
        out.data_type = dt_float;
    }
    out.num_value = x;
    return true;
}

void op_add_sub(int code, const Tdata_rec& a0, const Tdata_rec& b0, Tdata_rec* r)
{
    if (a0.is_null || b0.is_null) {
        set_null_result(r);
        return;
    }
    const Tdata_rec* a = &a0;
    const Tdata_rec* b = &b0;
    int ta = a->data_type, tb = b->data_type;
    if (ta == dt_integer && tb == dt_integer) {
        set_result_type(r, dt_integer);
        r->num_value = code == k_add ? a->num_value + b->num_value : a->num_value - b->num_value;
        return;
    }
    Tdata_rec ca, cb;
    // Text beside a number means arithmetic and not joining: '2' + 3 is 5, and 'abc' + 3 raises an
    // error. The conversion is made for addition alone, so a subtraction with a text operand ends
    // in the type error at the bottom.
    if (code == k_add) {
        if (is_text_type(ta) && is_number_type(tb)) {
            if (!text_to_number_copy(*a, *b, ca))
                fail(QStringLiteral("add()函数,无法把字符:") + a->str_value + QStringLiteral("转换成数字"));
            a = &ca;
            ta = a->data_type;
        } else if (is_text_type(tb) && is_number_type(ta)) {
            if (!text_to_number_copy(*b, *a, cb))
                fail(QStringLiteral("add()函数,无法把字符:") + b->str_value + QStringLiteral("转换成数字"));
            b = &cb;
            tb = b->data_type;
        }
    }
    if (is_number_type(ta) && is_number_type(tb)) {
        if (is_float_int(ta) && is_float_int(tb)) {
            set_result_type(r, (ta == dt_float || tb == dt_float) ? dt_float : dt_integer);
            r->num_value = code == k_add ? a->num_value + b->num_value : a->num_value - b->num_value;
            return;
        }
        decimal_op(code, *a, *b, r);
        return;
    }
    auto days = [](const Tdata_rec& v) -> double {
        if (v.data_type == dt_numeric)
            return to_dec(v).to_double();
        return double(v.num_value);
    };
    // A number beside a date counts days, fractions included: adding 1.5 moves the date on by 36
    // hours.
    if (ta == dt_datetime && is_number_type(tb)) {
        set_result_type(r, dt_datetime);
        r->date_value = code == k_add ? a->date_value + days(*b) : a->date_value - days(*b);
        return;
    }
    if (is_number_type(ta) && tb == dt_datetime) {
        set_result_type(r, dt_datetime);
        r->date_value = code == k_add ? days(*a) + b->date_value : days(*a) - b->date_value;
        return;
    }
    // The difference of two dates stays typed as a date whose value is the number of days.
    // 2020-01-03 12:00 minus 2020-01-01 gives 2.5, and assigning that to an integer variable gives
    // 2.
    if (ta == dt_datetime && tb == dt_datetime) {
        set_result_type(r, dt_datetime);
        r->date_value = code == k_add ? a->date_value + b->date_value : a->date_value - b->date_value;
        return;
    }
    if (code == k_add && is_text_type(ta) && is_text_type(tb)) {
        check_text_size(a->str_value.size() + b->str_value.size());
        QString s = a->str_value + b->str_value;
        // The sum is varchar when both texts are, else char. The joined text keeps its trailing
        // blanks at this point; they are cut when it is assigned to a variable.
        set_result_type(r, (ta == dt_varchar && tb == dt_varchar) ? dt_varchar : dt_char);
        r->str_value = s;
        return;
    }
    fail((code == k_add ? QStringLiteral("add()函数:该类型不能进行该操作运算:")
                        : QStringLiteral("sub()函数:该类型不能进行该操作运算:")) +
         types_of(*a, *b));
}

// Sign of l - r for two numbers of which at least one is numeric. The
// difference is taken exactly: the subtraction operator would round it to
// the numeric operand's scale, and a numeric(10,0) 5 would then equal 4.6.
int sign_of_diff(const Tdata_rec& l, const Tdata_rec& r)
{
    if (l.data_type == dt_numeric || r.data_type == dt_numeric)
        return Tdecimal::compare(to_dec(l), to_dec(r));
    // Without a numeric operand both sides are float or integer, so the plain difference in
    // num_value has the right sign.
    Tdata_rec d;
    op_add_sub(k_sub, l, r, &d);
    return d.num_value > 0 ? 1 : (d.num_value < 0 ? -1 : 0);
}

bool decide(int sign, int code)
{
    switch (code) {
    case k_gt: return sign > 0;
    case k_lt: return sign < 0;
    case k_eq: return sign == 0;
    case k_ge: return sign >= 0;
    case k_le: return sign <= 0;
    default: fail(QStringLiteral("无效的运算操作!"));
    }
}

} // namespace

bool value_compare(const Tdata_rec& l, const Tdata_rec& r, int code)
{
    // A null on either side makes each comparison false, equality of two nulls included. Since the
    // operator for unequal is the negation of equal, null <> 1 comes out true.
    if (l.is_null || r.is_null)
        return false;
    int tl = l.data_type, tr = r.data_type;
    if (is_text_type(tl) && is_text_type(tr)) {
        // Texts are compared by character code after lower_ascii, not by the rules of a language.
        // Trailing blanks count, so 'a ' and 'a' differ.
        QString a = lower_ascii(l.str_value), b = lower_ascii(r.str_value);
        int c = a.compare(b);
        return decide(c > 0 ? 1 : (c < 0 ? -1 : 0), code);
    }
    if (is_float_int(tl) && is_float_int(tr))
        return decide(l.num_value > r.num_value ? 1 : (l.num_value < r.num_value ? -1 : 0), code);
    if (tl == dt_datetime && tr == dt_datetime)
        return decide(l.date_value > r.date_value ? 1 : (l.date_value < r.date_value ? -1 : 0), code);
    // With the same scale the order of the coefficients is the order of the values, so no decimal
    // has to be built.
    if (tl == dt_numeric && tr == dt_numeric && !l.dec_big && !r.dec_big && l.scale == r.scale)
        return decide(l.dec_val > r.dec_val ? 1 : (l.dec_val < r.dec_val ? -1 : 0), code);
    if (is_number_type(tl) && is_number_type(tr))
        return decide(sign_of_diff(l, r), code);
    if ((is_text_type(tl) && is_number_type(tr)) || (is_number_type(tl) && is_text_type(tr))) {
        const Tdata_rec& t = is_text_type(tl) ? l : r;
        const Tdata_rec& n = is_text_type(tl) ? r : l;
        // An empty text equals no number, and the negation makes it unequal to all of them; asking
        // which is larger is an error. A text of blanks is not empty in this sense and fails in
        // the conversion below.
        if (t.str_value.isEmpty()) {
            if (code == k_eq)
                return false;
            fail(QStringLiteral("字符为空时，只能做是否相等运算!"));
        }
        Tdata_rec f;
        f.kind = k_const;
        f.is_null = 0;
        f.data_type = dt_float;
        f.num_value = text_to_float(t.str_value);
        // The operands keep their sides when the text is replaced by a float. Swapping them would
        // turn the sign around and make '2' < 3 false.
        return is_text_type(tl) ? decide(sign_of_diff(f, n), code) : decide(sign_of_diff(n, f), code);
    }
    if ((tl == dt_datetime && is_number_type(tr)) || (is_number_type(tl) && tr == dt_datetime)) {
        Tdata_rec f;
        f.kind = k_const;
        f.is_null = 0;
        f.data_type = dt_float;
        f.num_value = tl == dt_datetime ? l.date_value : r.date_value;
        return tl == dt_datetime ? decide(sign_of_diff(f, r), code) : decide(sign_of_diff(l, f), code);
    }
    fail(QStringLiteral("不支持此类据类型的对比操作:") + types_of(l, r));
}

static void set_bool(Tdata_rec* r, bool b)
{
    set_result_type(r, dt_bool);
    r->bool_value = b ? 1 : 0;
}

static void comma_append(Tdata_rec* r, const Tdata_rec& v)
{
    // Arrays are spread into their elements, so joining (1, 2) with 3 gives one flat list of three
    // and not a list inside a list.
    if (v.data_type == dt_array) {
        for (const Tdata_rec& e : v.elems)
            r->elems.push_back(e);
    } else {
        r->elems.push_back(v);
    }
}

// The operands arrive in reverse order: o1 is the left one, o2 the right one and o3 the upper
// bound of between. An assignment writes to o1 and leaves r untouched; the arithmetic, comparison
// and list operators write to r.
static void operator_dispatch(Tuser_fun* obj, Tdata_rec* r, Tdata_rec* o3, Tdata_rec* o2, int code, Tdata_rec* o1)
{
    switch (code) {
    case k_mul:
    case k_div: op_mult_div(code, *o1, *o2, r); return;
    case k_add:
    case k_sub: op_add_sub(code, *o1, *o2, r); return;
    case k_ge:
    case k_le:
    case k_eq:
    case k_gt:
    case k_lt: set_bool(r, value_compare(*o1, *o2, code)); return;
    case k_ne: set_bool(r, !value_compare(*o1, *o2, k_eq)); return;
    case k_between: {
        // Both bounds are included. A null in the value or in a bound makes a comparison false and
        // with it the whole test.
        bool b = value_compare(*o1, *o2, k_ge) && value_compare(*o1, *o3, k_le);
        set_bool(r, b);
        return;
    }
    case k_in:
    case k_not_in: {
        // Membership is decided on the texts of the values after lower_ascii, so 1 is found in
        // ('1') and 'A' in ('a'). Null reads as an empty text and is found in a list that holds
        // ''. A right side that is no array is treated as a list of one.
        QString a = lower_ascii(value_get_text(o1));
        bool found = false;
        if (o2->data_type == dt_array) {
            for (const Tdata_rec& e : o2->elems)
                if (lower_ascii(value_get_text(&e)) == a) {
                    found = true;
                    break;
                }
        } else {
            found = lower_ascii(value_get_text(o2)) == a;
        }
        set_bool(r, code == k_in ? found : !found);
        return;
    }
    case k_like:
    case k_not_like: {
        if (o1->data_type != o2->data_type)
            fail(QStringLiteral("like()函数:传入的参数数据类型不一致!"));
        if (!is_text_type(o1->data_type))
            fail(QStringLiteral("like()函数: 该类型不能进行该操作运算:") + types_of(*o1, *o2));
        // A match means that the right text occurs anywhere in the left one: 'abcd' like 'bc' is
        // true. Percent signs and underscores are ordinary characters here, and an empty right
        // text matches everything.
        bool b = lower_ascii(o1->str_value).contains(lower_ascii(o2->str_value));
        set_bool(r, code == k_like ? b : !b);
        return;
    }
    case k_is:
    case k_is_not: {
        if (o2->data_type != dt_null)
            fail(QStringLiteral("is()函数:语法错误,右边值需为NULL或 NOT NULL!"));
        // Compares the two null flags and nothing else, so the left operand may have any type.
        bool b = o1->is_null == o2->is_null;
        set_bool(r, code == k_is ? b : !b);
        return;
    }
    case k_not:
        if (o2->data_type == dt_null) {
            o2->is_null = o2->is_null ? 0 : 1;
            return;
        }
        if (o2->data_type != dt_bool)
            fail(QStringLiteral("not()函数:该类型不能进行该操作运算:") + type_name(o2->data_type));
        set_bool(r, !o2->bool_value);
        return;
    case k_and:
    case k_or:
        // Both sides have been evaluated before they get here, so the right one runs, with its
        // side effects and errors, even when the left one already decides the result.
        if (o1->data_type != dt_bool || o2->data_type != dt_bool)
            fail((code == k_and ? QStringLiteral("and()函数:该类型不能进行该操作运算:")
                                : QStringLiteral("or()函数:该类型不能进行该操作运算:")) +
                 types_of(*o1, *o2));
        set_bool(r, code == k_and ? (o1->bool_value && o2->bool_value) : (o1->bool_value || o2->bool_value));
        return;
    case k_assign: assign(o1, o2); return;
    case k_comma: {
        Tdata_rec res;
        res.kind = k_const;
        res.is_null = 0;
        res.data_type = dt_array;
        comma_append(&res, *o1);
        comma_append(&res, *o2);
        *r = std::move(res);
        return;
    }
    default: {
        QString name = obj && obj->entry ? obj->entry->name : QString();
        fail(name + QStringLiteral(" 未定义的运算操作!"));
    }
    }
}

void run_operand_statement(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result);

namespace {

// Operand i of a node as the evaluator reads it: a computed one into tmp
// (made fresh), a variable or literal in place.
Tdata_rec* chain_operand(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* node, int i, Tdata_rec& tmp)
{
    // The caller uses one tmp for many operands, so it must be renewed or values of the last
    // operand would remain. The pointer returned may lead to tmp, to the variable itself or to the
    // literal; it has to be used before tmp is filled again.
    tmp = Tdata_rec();
    if (node->stmt[i] || node->sub[i]) {
        tmp.kind = k_ident;
        tmp.is_null = 0;
    }
    if (node->stmt[i]) {
        // Stepping is switched off while a statement inside an expression runs. A debug pause
        // returns from the run, and this half-evaluated expression could not be taken up again
        // from there. The mode is put back on the error path as well.
        const std::uint8_t dbg = obj->debug_mode;
        obj->debug_mode = 0;
        try {
            run_operand_statement(obj, node->stmt[i], &tmp);
        } catch (...) {
            obj->debug_mode = dbg;
            throw;
        }
        obj->debug_mode = dbg;
        return &tmp;
    }
    if (node->sub[i]) {
        eval_value(obj, stmt, node->sub[i], &tmp);
        return &tmp;
    }
    if (node->vref[i]) {
        // The variable notes itself as its own link. The link travels with copies of the value,
        // and a function call uses it to find the variable that an output argument writes to.
        node->vref[i]->var_link = node->vref[i];
        return node->vref[i];
    }
    if (node->lit[i])
        return node->lit[i];
    return &tmp;
}

// A flat chain (a + b + c ..., a or b or c ..., a list) in a loop: the
// first operand, then each operator with its right operand in turn, left to
// right as the nested evaluation would, at a depth of the stack that does
// not grow with the chain. Texts added up and list items are appended in
// place, so that a long chain costs its length and not its square.
void eval_chain(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* top, Tdata_rec* result)
{
    std::vector<Tvalue_rec*> links;
    Tvalue_rec* first = top;
    // Walks down the left side, so links holds the operators from last to first and is read
    // backwards later. A chained node must have a left child in sub[0]. The first node that is not
    // chained supplies the starting value.
    for (; first->chained; first = first->sub[0])
        links.push_back(first);
    Tdata_rec acc;
    acc.kind = k_ident;
    acc.is_null = 0;
    eval_value(obj, stmt, first, &acc);
    Tdata_rec right, out;
    if (top->op == k_comma) {
        Tdata_rec list;
        list.kind = k_const;
        list.is_null = 0;
        list.data_type = dt_array;
        list.elems.reserve(links.size() + 1);
        comma_append(&list, acc);
        for (auto it = links.rbegin(); it != links.rend(); ++it)
            comma_append(&list, *chain_operand(obj, stmt, *it, 1, right));
        *result = std::move(list);
        return;
    }
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        Tvalue_rec* n = *it;
        Tdata_rec* b = chain_operand(obj, stmt, n, 1, right);
        // the last operator writes the result as the nested evaluation did
        Tdata_rec* target = n == top ? result : &out;
        // Appending in place needs an accumulator that is a computed value or a literal, kind
        // k_const. When the chain starts with a variable, the first sum goes through the general
        // operator, and its result can then be extended.
        if (n->op == k_add && is_text_type(acc.data_type) && is_text_type(b->data_type) && !acc.is_null &&
            !b->is_null && acc.kind == k_const) {
            text_append(acc, b->str_value);
            const int type = acc.data_type == dt_varchar && b->data_type == dt_varchar ? dt_varchar : dt_char;
            if (target == result) {
                // The last link hands the finished text over by a move, so even a very long text
                // is not copied at the end.
                result->str_value = std::move(acc.str_value);
                set_result_type(result, type);
            } else {
                acc.data_type = std::uint8_t(type);
            }
            continue;
        }
        // out was moved from in the step before, and a null result would leave its type as it was,
        // so each intermediate result starts from a fresh record.
        if (target == &out) {
            out = Tdata_rec();
            out.kind = k_ident;
            out.is_null = 0;
        }
        operator_dispatch(obj, target, nullptr, b, n->op, &acc);
        if (target == &out)
            acc = std::move(out);
    }
}

// `@s = @s + text`: the text goes onto the end of the variable's own value
// instead of both being copied into a new one, so that a loop of appends
// costs the length it builds and not its square. What the variable holds
// afterwards is what the sum and the assignment would give: the two texts,
// trailing blanks cut. Any other operand (null, a number) takes the general
// sum and assignment, after it was evaluated once as there.
bool append_in_place(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* node)
{
    Tvar_rec* t = node->vref[0];
    Tvalue_rec* add = node->sub[1];
    // These tests only look at the node and the variable. Nothing is evaluated before false is
    // returned, so the caller can evaluate the node in the usual way without running a function in
    // it twice.
    if (!t || node->stmt[0] || node->sub[0] || node->stmt[1] || !add || add->op != k_add || add->chained ||
        add->vref[0] != t || add->stmt[0] || add->sub[0] || t->kind != k_ident || t->is_null ||
        !is_text_type(t->data_type))
        return false;
    Tdata_rec tmp;
    const Tdata_rec* b = chain_operand(obj, stmt, add, 1, tmp);
    t->var_link = t;
    // The variable is tested again because evaluating the right side may have changed it, for
    // example through a function with an output argument. The operand has been evaluated by now,
    // so from here the work must be finished and true returned.
    if (b->is_null || !is_text_type(b->data_type) || t->is_null || !is_text_type(t->data_type)) {
        Tdata_rec sum;
        sum.kind = k_ident;
        sum.is_null = 0;
        op_add_sub(k_add, *t, *b, &sum);
        assign(t, &sum);
        return true;
    }
    check_text_size(t->str_value.size() + b->str_value.size());
    // For @s = @s + @s source and target are the same string. The temporary copy keeps the old
    // text in place while the string grows.
    if (b == t)
        t->str_value.append(QString(b->str_value));
    else
        t->str_value.append(b->str_value);
    // Blanks are cut after each append, as an assignment would: adding ' ' to 'ab' leaves 'ab', so
    // a loop that appends single blanks does not lengthen the text.
    qsizetype n = t->str_value.size();
    while (n > 0 && t->str_value[n - 1].unicode() <= 32)
        --n;
    t->str_value.truncate(n);
    t->is_null = 0;
    return true;
}

} // namespace

void eval_value(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* node, Tdata_rec* result)
{
    if (!node)
        return;
    // The short path may decline by returning false, and the general evaluation then does the
    // assignment.
    if (node->fast && node->op == k_assign && fast_assign(node))
        return;
    eval_value_general(obj, stmt, node, result);
}

// Gathers the operands from left to right and then applies the node's operator. Chains and appends
// to a variable branch off first, because they evaluate their operands themselves.
void eval_value_general(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* node, Tdata_rec* result)
{
    if (node->chained) {
        eval_chain(obj, stmt, node, result);
        return;
    }
    if (node->op == k_assign && append_in_place(obj, stmt, node))
        return;
    // Temporaries only for operands that are computed (most operands are
    // variables and literals and need none).
    struct Slot {
        alignas(Tdata_rec) unsigned char buf[sizeof(Tdata_rec)];
        bool used = false;
        Tdata_rec& operator*() { return *std::launder(reinterpret_cast<Tdata_rec*>(buf)); }
        Tdata_rec* operator->() { return &**this; }
        void emplace()
        {
            new (buf) Tdata_rec();
            used = true;
        }
        Slot() {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot()
        {
            if (used)
                (**this).~Tdata_rec();
        }
    } tmp[3];
    Tdata_rec* opnd[3] = {nullptr, nullptr, nullptr};
    int count = node->op == k_between ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        // The order of the tests sets the precedence: an embedded statement, then a nested
        // expression, then a variable, then a literal. The first two are computed into the slot;
        // the others are read in place, so an operator that writes to its operand reaches the
        // variable itself.
        if (node->stmt[i] || node->sub[i]) {
            tmp[i].emplace();
            tmp[i]->kind = k_ident;
            tmp[i]->is_null = 0;
        }
        if (node->stmt[i]) {
            std::uint8_t dbg = obj->debug_mode;
            obj->debug_mode = 0;
            try {
                run_operand_statement(obj, node->stmt[i], &*tmp[i]);
            } catch (...) {
                obj->debug_mode = dbg;
                throw;
            }
            obj->debug_mode = dbg;
            opnd[i] = &*tmp[i];
        } else if (node->sub[i]) {
            eval_value(obj, stmt, node->sub[i], &*tmp[i]);
            opnd[i] = &*tmp[i];
        } else if (node->vref[i]) {
            node->vref[i]->var_link = node->vref[i];
            opnd[i] = node->vref[i];
        } else if (node->lit[i]) {
            opnd[i] = node->lit[i];
        } else {
            // an operand the node does not have, read as an empty value
            tmp[i].emplace();
            opnd[i] = &*tmp[i];
        }
    }
    switch (node->op) {
    case k_ident:
    case k_const:
    case k_builtin:
        if (!result)
            fail(QStringLiteral("系统错误:000014"));
        // A plain value is copied whole, kind and variable link included, so a variable passed
        // through here can still be recognised as one by a call that takes it as an argument.
        if (opnd[0] != result) {
            std::uint8_t kind = opnd[0]->kind;
            static_cast<Tdata_rec&>(*result) = static_cast<const Tdata_rec&>(*opnd[0]);
            result->kind = kind;
        }
        return;
    case k_fun:
    case k_proc: {
        Tvar_rec* head = nullptr;
        Tvar_rec* tail = nullptr;
        Tdata_rec* o2 = opnd[1];
        auto add_arg = [&](const Tdata_rec& e) {
            Tvar_rec* a = new_arg(&head, &tail);
            // The cast copies the value part alone; the list link that new_arg gave the argument
            // stays intact.
            static_cast<Tdata_rec&>(*a) = e;
            a->kind = k_ident;
            // An argument that is a variable remembers where its output goes. A computed value has
            // no target, so f(@a, @b + 1) can write back to @a but not to the sum.
            a->out_target = e.kind == k_ident ? e.var_link : nullptr;
            a->var_link = nullptr;
        };
        if (node->sub[1] || node->vref[1] || node->stmt[1]) {
            // A list written with commas becomes one argument for each element: f(1, 2, 3) passes
            // three. An array held in a variable is passed as a single argument, which is why the
            // node's operator is tested as well as the type. Without a second operand the call
            // gets no arguments.
            if (o2->data_type == dt_array && o2->kind == k_const && node->sub[1] && node->sub[1]->op == k_comma) {
                for (const Tdata_rec& e : o2->elems)
                    add_arg(e);
            } else {
                add_arg(*o2);
            }
        }
        try {
            // Exceeding the call depth is passed on unchanged. Other script errors are raised
            // again with the position of this statement, so in nested calls each level adds its
            // own place.
            call_function(obj, node->fun_name, head, false, obj->entry, object_connection(obj), result);
        } catch (const DepthError&) {
            throw;
        } catch (const ScriptError& e) {
            // every failure of a call is located at the calling statement
            raise_script_error(obj->entry, stmt, e.text());
        }
        return;
    }
    default:
        operator_dispatch(obj, result, opnd[2], opnd[1], node->op, opnd[0]);
    }
}

} // namespace rvs
