/*
 * Fills, clears, copies and describes query parameter lists. Names are taken apart by
 * param_name_parse, so that both bounds of a range find the same list entry. Text values go in
 * through param_set_text, which gives an untyped parameter its type before the value. The
 * range-bound texts from core/helpers.h are put in for missing bounds and turned back into
 * readable words when a list is dumped.
 */
#include "core/helpers_params.h"

#include "core/helpers.h"

#include "platform/sys/messages.h"

using rv::FieldType;
using rv::db::Param;
using rv::db::Params;

namespace {

// A number in the sense of the name parsing: a whole number, or 0.
qint64 whole_number_or_zero(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void make_text_param(Param& p)
{
    p.type = FieldType::String;
    p.size = 1;
}

QString params_dump(const Params& params, bool size_means_undefined)
{
    QString out;
    for (const Param& p : params) {
        out += QLatin1Char('\r');
        out += p.name;
        // With size_means_undefined a size of 0 or less is enough to count as undefined. Without
        // it the parameter must also be unassigned, so an assigned value of size 0 is still
        // printed.
        if (p.size <= 0 && (size_means_undefined || !p.assigned)) {
            out += QStringLiteral("  (未定义)");
        } else if (p.isNull()) {
            out += QStringLiteral("  (null)");
        } else {
            const QString text = p.asString();
            if (is_range_low_text(text))
                out += QStringLiteral("  最小");
            else if (is_range_high_text(text))
                out += QStringLiteral("  最大");
            else
                out += QStringLiteral("  ") + text.trimmed();
        }
    }
    return out;
}

QString show_or_return(const QString& text, bool return_text)
{
    if (return_text)
        return text;
    rv::msg::box(text, QStringLiteral("提示"), rv::msg::Kind::Information, rv::msg::Buttons::Ok);
    return QString();
}

} // namespace

void param_set_text(Param& param, const QString& text)
{
    if (param.type == FieldType::Unknown)
        param.type = FieldType::String;
    param.setValue(text);
}

Tparam_structure param_name_parse(const QString& name, bool with_suffix)
{
    Tparam_structure r;
    QString rest = name;
    if (rest.startsWith(QLatin1Char('@'))) {
        r.prefix = QStringLiteral("@");
        rest.remove(0, 1);
    }
    if (with_suffix && !rest.isEmpty()) {
        const QChar last = rest.back();
        if (last >= QLatin1Char('0') && last <= QLatin1Char('9')) {
            // Text with a letter in it counts as 0. "qty12" is cut into "qty1" and "2" because
            // "y12" is no number; "qty100" stays whole because "100" is one and "y100" is not;
            // "no2024" is cut into "no202" and "4" because "2024" is a number as well.
            const bool keep_whole = whole_number_or_zero(rest.right(3)) > 0
                && !(whole_number_or_zero(rest.right(4)) > 0);
            if (!keep_whole) {
                r.suffix = QString(last);
                rest.chop(1);
            }
        }
    }
    r.base_name = rest;
    return r;
}

void params_clear(Params& params, bool force)
{
    for (Param& p : params) {
        if (force || p.type == FieldType::Unknown)
            make_text_param(p);
        p.clear();
    }
}

void parameters_clear(Params& params, bool force)
{
    params_clear(params, force);
}

bool params_from_values(Params& params, const QStringList& values)
{
    bool any = false;
    for (Param& p : params) {
        // "@Date1" and "date2" both look up the entry "date", so a single given value fills both
        // bounds of the range.
        const Tparam_structure ps = param_name_parse(p.name.toLower(), true);
        const QString value = list_value(values, ps.base_name);
        // A name without suffix 1 or 2 simply gets the blank value, and none of these fillings
        // makes the result true.
        if (value.trimmed().isEmpty()) {
            if (ps.suffix == QLatin1String("1"))
                param_set_text(p, range_low_text());
            else if (ps.suffix == QLatin1String("2"))
                param_set_text(p, range_high_text());
            else
                param_set_text(p, value);
        } else {
            param_set_text(p, value.trimmed());
            any = true;
        }
    }
    return any;
}

void params_null_unassigned(Params& params)
{
    for (Param& p : params) {
        if (p.type == rv::FieldType::Unknown) {
            p.type = rv::FieldType::String;
            if (p.size <= 0)
                p.size = 1;
        }
        // Only parameters never assigned are emptied; values already given stay, unlike in
        // params_clear.
        if (!p.assigned)
            p.clear();
    }
}

QString params_first_unset(const Params& params)
{
    // The text is compared untrimmed, so a single blank counts as a value.
    for (const Param& p : params)
        if (p.asString().isEmpty())
            return p.name;
    return QString();
}

bool param_in_like(const QString& name, const QString& sql)
{
    const QString s = sql.toLower();
    const QString needle = QLatin1Char(':') + name.toLower();
    auto skipped = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char('\'');
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(needle, from);
        if (at < 0)
            return false;
        // Looks left, then right, past blanks, "+" and quotes. In "like '%'+:name" the walk back
        // from the colon passes "+" and "'" and stops at "%", which settles it.
        qsizetype i = at - 1;
        while (i >= 0 && skipped(s[i]))
            --i;
        if (i >= 0 && s[i] == QLatin1Char('%'))
            return true;
        qsizetype j = at + needle.size();
        while (j < s.size() && skipped(s[j]))
            ++j;
        if (j < s.size() && s[j] == QLatin1Char('%'))
            return true;
        // The search goes on behind the characters already passed, so each round moves forward and
        // the loop ends.
        from = qMax(j, at + 1);
    }
}

void params_copy(const Params& source, Params& target)
{
    if (source.isEmpty())
        return;
    // The first source parameter alone decides whether the source names carry "@"; the names are
    // expected to be uniform. With "@id" in the source, a target "id" is looked up as "@id", and
    // the other way round.
    const bool source_has_at = source[0].name.contains(QLatin1Char('@'));
    for (Param& t : target) {
        QString name = t.name;
        if (source_has_at) {
            if (!name.contains(QLatin1Char('@')))
                name.prepend(QLatin1Char('@'));
        } else if (name.contains(QLatin1Char('@'))) {
            name.remove(0, 1);
        }
        const Param* s = nullptr;
        for (const Param& candidate : source) {
            if (candidate.name.compare(name, Qt::CaseInsensitive) == 0) {
                s = &candidate;
                break;
            }
        }
        // A target without a namesake in the source keeps its type, size and value.
        if (!s)
            continue;
        if (t.type == FieldType::Unknown) {
            t.type = s->type;
            t.size = s->size;
        }
        // For an unassigned source the value is emptied directly, which leaves the target's
        // assigned flag alone.
        if (s->assigned)
            t.setValue(s->value);
        else
            t.value = QVariant();
    }
}

QString params_to_text(const Params& params, bool return_text)
{
    return show_or_return(params_dump(params, false), return_text);
}

QString parameters_to_text(const Params& params, bool return_text)
{
    return show_or_return(params_dump(params, true), return_text);
}
