/*
 * Supplies system values to parameter lists and name=value lists, and computes one parameter
 * default from another. A name is looked up among the built-ins first, then global_params, then
 * user_vars, so a built-in name can't be overridden by either list. Both parameter fillers share
 * one pass that writes the system values, and differ only in which of the remaining parameters
 * they turn into null text.
 */
#include "core/query_params.h"

#include "core/dates.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"

#include <cmath>

using rv::FieldType;
using rv::db::Param;
using rv::db::Params;

namespace {

// The value of a built-in name; known tells whether the name is one.
QString builtin_value(const QString& name, bool& known)
{
    known = true;
    const QString n = name.toLower();
    if (n == QLatin1String("spid"))
        return QString::number(session_id);
    if (n == QLatin1String("nowdate"))
        return session_clock.toString(QStringLiteral("yyyy-MM-dd"));
    if (n == QLatin1String("nowtime"))
        return session_clock.toString(QStringLiteral("hh:mm:ss"));
    if (n == QLatin1String("nowdatetime"))
        return session_clock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (n == QLatin1String("yyyy"))
        return session_clock.toString(QStringLiteral("yyyy"));
    // Case matters in the format though not in the name: Qt reads MM as the month and mm as
    // minutes.
    if (n == QLatin1String("yyyy-mm"))
        return session_clock.toString(QStringLiteral("yyyy-MM"));
    known = false;
    return QString();
}

// Blank entries are skipped, so an empty name never matches, even in a list such as "a,,b".
bool in_name_list(const QString& list, const QString& name)
{
    const QStringList names = list.split(QLatin1Char(','));
    for (const QString& n : names)
        if (!n.trimmed().isEmpty() && n.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

double number_or_zero(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// General number text with 15 significant digits, exponent written "1E20".
QString general_number(double v)
{
    // Catches negative zero too, which could otherwise print as "-0".
    if (v == 0 || !std::isfinite(v))
        return QStringLiteral("0");
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Qt writes 1e+20 and 1.5e-07; dropping the plus sign and the leading zeros gives 1E20 and
        // 1.5E-7.
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const bool neg = exp.startsWith(QLatin1Char('-'));
        if (exp.startsWith(QLatin1Char('+')) || neg)
            exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
            exp.remove(0, 1);
        s = mant + QLatin1Char('E') + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    return s;
}

void fill_values(Params& params)
{
    for (Param& p : params) {
        const Tparam_structure ps = param_name_parse(p.name, true);
        if (is_sys_param(ps.base_name))
            param_set_text(p, sys_param_value(ps.base_name));
    }
}

// The size of 1 also makes a later params_fill_sys leave the parameter alone.
void make_null_text(Param& p)
{
    p.type = FieldType::String;
    p.size = 1;
    p.clear();
}

} // namespace

QString sys_param_value(const QString& name)
{
    // known keeps a built-in name with an empty value apart from a name that is no built-in.
    bool known = false;
    const QString v = builtin_value(name, known);
    if (known)
        return v;
    if (list_has_name(global_params, name))
        return list_value(global_params, name);
    if (list_has_name(user_vars, name))
        return list_value(user_vars, name);
    return QString();
}

bool is_sys_param(const QString& name)
{
    bool known = false;
    builtin_value(name, known);
    return known || list_has_name(global_params, name) || list_has_name(user_vars, name);
}

void values_fill_sys(QStringList& values)
{
    // The names are collected first because setting an empty value removes the entry and would
    // shift the indexes during the loop.
    QStringList names;
    for (int i = 0; i < values.size(); ++i)
        names.append(list_name_at(values, i));
    for (const QString& name : names)
        if (!name.isEmpty() && is_sys_param(name))
            list_set_value(values, name, sys_param_value(name));
}

void params_fill_sys(Params& params)
{
    // System values go in first, so the loop below judges each parameter by what it holds after
    // filling.
    fill_values(params);
    for (Param& p : params) {
        if (p.type != FieldType::Unknown && (!p.asString().isEmpty() || p.size > 0))
            continue;
        make_null_text(p);
    }
}

void parameters_fill_sys(Params& params)
{
    fill_values(params);
    for (Param& p : params)
        if (p.type == FieldType::Unknown)
            make_null_text(p);
}

QString calc_param_text(const QString& name, const QString& op, const QString& left, const QString& right)
{
    // For dates and months, any operator other than "+" counts as minus.
    const bool plus = op == QLatin1String("+");
    if (in_name_list(date_var_names, name)) {
        const QDateTime d = str_to_date(left, false, sys_format_settings);
        if (!d.isValid())
            return QString();
        const double days = number_or_zero(right);
        // Days may be fractional: 2024-01-01 plus 1.5 adds 129600000 ms, reaching noon on
        // 2024-01-02, and the time is then dropped from the text.
        const qint64 ms = qint64(std::llround(days * 86400000.0));
        const QDateTime r = d.addMSecs(plus ? ms : -ms);
        return r.isValid() ? r.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    if (in_name_list(month_var_names, name)) {
        const QDateTime d = str_to_date(left + QStringLiteral("-01"), false, sys_format_settings);
        if (!d.isValid())
            return QString();
        bool ok = false;
        // A missing, unreadable, zero or negative count moves one month: "2024-01" with "-" and
        // "0" gives "2023-12".
        int count = right.trimmed().toInt(&ok);
        if (!ok || count < 1)
            count = 1;
        // Each step goes from the first of a month to the next month (32 days
        // on) or the previous one (1 day back).
        const QDate r = QDate(d.date().year(), d.date().month(), 1).addMonths(plus ? count : -count);
        if (!r.isValid() || r.year() < 1 || r.year() > 9999)
            return QString();
        return r.toString(QStringLiteral("yyyy-MM"));
    }
    // Unreadable operands count as 0, so "abc" + "5" gives "5".
    const double a = number_or_zero(left);
    const double b = number_or_zero(right);
    double r = 0;
    if (op == QLatin1String("+"))
        r = a + b;
    else if (op == QLatin1String("-"))
        r = a - b;
    else if (op == QLatin1String("*"))
        r = a * b;
    else if (op == QLatin1String("/"))
        r = b == 0 ? 0 : a / b;
    return general_number(r);
}
