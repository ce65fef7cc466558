// TF_dbchild: typed validation of field values before a row is saved, the
// parameter mapping of drill-down queries and the guard against changing
// other users' records.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/query_params.h"
#include "platform/sys/error.h"

#include <QRegularExpression>
#include <QTime>

namespace {

bool is_text_type(rv::FieldType t)
{
    return t == rv::FieldType::String || t == rv::FieldType::FixedChar;
}

bool is_temporal(rv::FieldType t)
{
    return t == rv::FieldType::Date || t == rv::FieldType::Time || t == rv::FieldType::DateTime;
}

QString caption_part(const TField_property_rec* rec)
{
    return QStringLiteral("【") + caption_without_band(rec->field_nm) + QStringLiteral("】");
}

// The digits of a date or month text: whole and at least `bound`.
bool digits_reach(const QString& digits, qint64 bound)
{
    // The conversion fails on letters or an inner blank, so a partly filled mask such as "2024-
    // 1-05" is refused whatever the bound is.
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok && n >= bound;
}

double number_of(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Text that is no number comes back as 0.0, so a caller has to tell a typed zero apart by its
    // text.
    return ok ? v : 0.0;
}

// Entry of a mapping text for a parameter: found by prefix + base + suffix,
// then base + suffix, then base ("name=expression" entries).
struct Tmap_entry {
    // True when a "name=expression" entry matched; a bare name in the mapping sets listed alone.
    bool found = false;
    // The mapping names this parameter in either form. Without it a source field of the same name
    // is not used.
    bool listed = false;
    QString field;
    // Operator and operand of a calculation on the field's text; both stay empty when the
    // expression has none.
    QString op;
    QString operand;
    // Text put after the field's value, or used as the whole value when the expression names no
    // field.
    QString suffix;
};

Tmap_entry find_map_entry(const QStringList& entries, const Tparam_structure& p, bool with_literal,
                          TF_dbchild& form)
{
    Tmap_entry e;
    const QString base = p.base_name;
    const QStringList names = {p.prefix + base + p.suffix, base + p.suffix, base};
    QString expression;
    // The names form the outer loop, so the most specific one wins wherever it stands in the
    // mapping: an entry for base + suffix beats an earlier entry for the base alone.
    for (const QString& n : names) {
        for (const QString& entry : entries) {
            const int eq = entry.indexOf(u'=');
            if (eq < 0)
                continue;
            if (entry.left(eq).trimmed().compare(n, Qt::CaseInsensitive) == 0) {
                expression = entry.mid(eq + 1);
                e.found = true;
                break;
            }
        }
        if (e.found)
            break;
    }
    if (!e.found) {
        // With no expression the field is taken to have the parameter's own base name; a bare
        // entry of that name then marks it as listed.
        e.field = base;
        for (const QString& entry : entries)
            if (!entry.contains(u'=') && entry.trimmed().compare(base, Qt::CaseInsensitive) == 0)
                e.listed = true;
        return e;
    }
    e.listed = true;
    const int colon = expression.indexOf(u':');
    if (colon >= 0) {
        bool found = false;
        QString value;
        // The part after the colon may be a system parameter, a variable or plain text: an unknown
        // name comes back as itself, so the found flag is not looked at here. With nothing before
        // the colon the field ends up empty and this value stands alone.
        form.get_sys_or_param_value(expression.mid(colon + 1).trimmed(), found, value);
        e.suffix = value;
        expression = expression.left(colon);
    } else if (with_literal) {
        const int q1 = expression.indexOf(u'\'');
        const int q2 = q1 >= 0 ? expression.indexOf(u'\'', q1 + 1) : -1;
        if (q2 > q1) {
            e.suffix = expression.mid(q1 + 1, q2 - q1 - 1);
            // The quoted literal is cut out before the operator search, so a "-" inside the quotes
            // is not taken for a minus. From "name+'x'" this leaves "name+": field name, suffix x
            // and an empty operand, which makes the callers skip the calculation.
            expression.remove(q1, q2 - q1 + 1);
        }
    }
    // The operators are tried in this order, not by their place in the text. "qty*2" gives field
    // qty, operator * and operand 2.
    for (const QChar op : {u'-', u'+', u'*', u'/'}) {
        const int at = expression.indexOf(op);
        if (at >= 0) {
            e.op = op;
            e.operand = expression.mid(at + 1).trimmed();
            expression = expression.left(at);
            break;
        }
    }
    e.field = expression.trimmed();
    return e;
}

QStringList mapping_entries(const QString& mapping)
{
    QStringList out;
    for (const QString& s : mapping.split(u',', Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    return out;
}

} // namespace

// Returns true when the value may be saved; otherwise message holds the text for the user. It can
// also write to the field: a date or month text made of nothing but mask characters is emptied, so
// the later checks see it as missing.
bool TF_dbchild::field_check_value(const QString& table_no, rv::Field* field, QString& message)
{
    message.clear();
    if (!field || !field->canModify())
        return true;
    TField_property_rec* rec = get_field_property(table_no, field->fieldName());
    // A column that takes no part in the update or its where clause cannot spoil the save, so its
    // content is not judged.
    if (!rec || (!rec->can_update && !rec->can_where))
        return true;
    const QString text = field->isNull() ? QString() : field->asString();
    const QString type = rec->data_type.trimmed().toLower();
    // Sets the message and yields false. The date and month checks return that at once; the type
    // checks further down drop the result and rely on the message test at the end.
    auto fail_with_break = [&](const char* key) {
        message = caption_part(rec) + QStringLiteral("\r\n") + lang_msg(QString::fromLatin1(key));
        return false;
    };
    // A true date field is left out because its type already guarantees a date. For text,
    // "2024-01-05" becomes 20240105 and passes, while "2024-1-5" becomes 202415, below the
    // eight-digit bound, and is refused.
    if (!is_temporal(field->dataType()) && (field->editMask() == QLatin1String("9999-99-99") || type == QLatin1String("date"))) {
        const QString digits = QString(text).remove(u'-').trimmed();
        if (digits.isEmpty()) {
            if (!text.isEmpty())
                field->setAsString(QString());
        } else if (!digits_reach(digits, 10000000)) {
            return fail_with_break("field_nodate");
        }
    }
    // The same test with six digits: "2024-03" becomes 202403 and passes, "2024-3" becomes 20243
    // and is refused.
    if (field->editMask() == QLatin1String("9999-99") || type == QLatin1String("month")) {
        const QString digits = QString(text).remove(u'-').trimmed();
        if (digits.isEmpty()) {
            if (!text.isEmpty() && is_text_type(field->dataType()))
                field->setAsString(QString());
        } else if (!digits_reach(digits, 100000)) {
            return fail_with_break("field_noyymm");
        }
    }
    // Read again because the steps above may have emptied the field; the earlier text could still
    // hold the mask's dashes and pass the test for a required value.
    const QString now = field->isNull() ? QString() : field->asString();
    if (!rec->can_null && now.trimmed().isEmpty()) {
        message = caption_part(rec) + lang_msg(QStringLiteral("field_nonull"));
        return false;
    }
    // An empty value that is allowed needs no length or type check.
    if (now.isEmpty())
        return true;
    // A text longer than its column (typed into a grid cell, which takes any
    // length) is refused here in the user's words, not by the database.
    // Built once: each save checks every field of the row.
    static const QRegularExpression trailing_space(QStringLiteral("\\s+$"));
    // Trailing blanks are not counted, and a limit of 0 or less means there is no length to hold
    // the text to.
    if (const int limit = text_field_length(field);
        limit > 0 && text_length(QString(now).remove(trailing_space)) > limit) {
        message = too_long_text(caption_without_band(rec->field_nm), limit);
        return false;
    }
    // A numeric field holds a number by its type; the text rules are for
    // numbers kept in text fields.
    const bool numeric_field = !is_text_type(field->dataType()) && !is_temporal(field->dataType());
    if (numeric_field && (type == QLatin1String("int") || type == QLatin1String("float")))
        return true;
    if (type == QLatin1String("int")) {
        // The text "0" is accepted before parsing, because a parsed zero is otherwise treated like
        // a failed conversion.
        if (now.trimmed() != QLatin1String("0")) {
            bool ok = false;
            const qint64 v = now.trimmed().toLongLong(&ok);
            if (!ok || v == 0)
                fail_with_break("field_noint");
        }
    } else if (type == QLatin1String("float")) {
        if (now.trimmed() != QLatin1String("0") && number_of(now) == 0.0)
            fail_with_break("field_nofloat");
    } else if (type == QLatin1String("time")) {
        const QString t = now.trimmed();
        // Hours come from the first two characters and minutes from the last two, so "0830" and
        // "08:30" both read as 08:30. Midnight is refused by the comparison below.
        const QTime time = QTime::fromString(t.left(2) + u':' + t.right(2), QStringLiteral("hh:mm"));
        bool ok = time.isValid() && time > QTime(0, 0);
        if (ok && rec->options) {
            const QString format = rec->option(QStringLiteral("format"));
            // A format option is compared by length alone: with "hh:mm" the text "0830" has four
            // characters instead of five and is refused.
            ok = format.isEmpty() || t.length() == format.length();
        }
        if (!ok)
            fail_with_break("field_notime");
    } else if (type == QLatin1String("enum")) {
        // Items given as "code:name" are kept as code=name pairs and the field
        // stores the code, so a code counts as one of the items.
        const QString value = now.trimmed();
        auto listed = [&] {
            for (const QString& item : *rec->items) {
                const qsizetype eq = item.indexOf(u'=');
                if (item == value || (eq >= 0 && item.left(eq) == value))
                    return true;
            }
            return false;
        };
        // An enum field without an item list accepts any value.
        if (rec->items && !listed())
            fail_with_break("field_noenum");
    }
    // The type checks report through the message, so an empty one means the value passed.
    return message.isEmpty();
}

// Checks the current row before a save and stops at the first refused field, leaving the reason in
// last_error. A missing or unmodifiable dataset counts as passed.
bool TF_dbchild::check_fields(rv::Dataset* dataset)
{
    if (!dataset || !dataset->canModify())
        return true;
    // A save started from the toolbar leaves the focused control holding its
    // text: write it first, or a typed value would count as empty.
    try {
        dataset->updateRecord();
    } catch (const std::exception& e) {
        last_error = rv::error_text(e);
        return false;
    }
    const QString table_no = cur_table ? cur_table->table_no : table_no_of_dataset(dataset);
    for (rv::Field* f : dataset->fields()) {
        // Read-only fields and fields without provider flags are passed over, so their content
        // cannot block the save.
        if (f->readOnly() || f->providerFlags() == rv::ProviderFlags())
            continue;
        // The save numbers it before anything is written.
        if (due_at_save(get_field_property(table_no, f->fieldName())))
            continue;
        QString message;
        if (!field_check_value(table_no, f, message)) {
            last_error = message;
            return false;
        }
    }
    return true;
}

// Looks among the system parameters first, then the form's variables. When neither knows the name,
// found stays false but value still receives the name itself, which lets mappings use plain text
// in the same place.
void TF_dbchild::get_sys_or_param_value(const QString& name, bool& found, QString& value)
{
    found = false;
    if (is_sys_param(name)) {
        value = sys_param_value(name);
        found = true;
        return;
    }
    get_var_value(name, found, value);
    if (!found)
        value = name;
}

// Fills each parameter from the mapped source field or the mapping's own text, then from the
// results list, then from a default. Returns true when a field or a results line supplied
// something; mapping text alone or a default does not count.
bool TF_dbchild::map_query_params(rv::db::Params& params, rv::Dataset* source, const QStringList* results,
                                  const QString& mapping)
{
    const QStringList entries = mapping_entries(mapping);
    bool result = false;
    for (rv::db::Param& p : params) {
        const Tparam_structure parsed = param_name_parse(p.name, true);
        const Tmap_entry e = find_map_entry(entries, parsed, true, *this);
        rv::Field* f = source && !e.field.isEmpty() ? source->findField(e.field) : nullptr;
        const QString text = f && !f->isNull() ? f->asString() : QString();
        // A field is used when the mapping lists it and it has text; a suffix is enough on its own
        // to settle the parameter.
        if ((f && !text.isEmpty() && e.listed) || !e.suffix.isEmpty()) {
            if (!f) {
                param_set_text(p, e.suffix);
            } else if (!is_text_type(f->dataType())) {
                // A non-text field hands over its typed value, without operator or suffix, so a
                // date or number is not turned into text on the way.
                p.setValue(f->value());
                if (!text.isEmpty())
                    result = true;
            } else {
                QString v = text.trimmed();
                if (!e.op.isEmpty() && !e.operand.isEmpty())
                    v = calc_param_text(f->fieldName(), e.op, v, e.operand);
                v += e.suffix;
                param_set_text(p, v);
                if (!text.isEmpty())
                    result = true;
            }
            continue;
        }
        const QString key = e.listed ? e.field : parsed.base_name;
        if (results) {
            const QString v = list_value(*results, key).trimmed();
            // A results line that reads exactly "key=" also counts as an answer; the emptied
            // parameter then gets its default below.
            if (!v.isEmpty() || results->contains(key + u'=', Qt::CaseInsensitive)) {
                for (const QString& line : *results)
                    if (line.section(u'=', 0, 0).compare(key, Qt::CaseInsensitive) == 0) {
                        param_set_text(p, line.section(u'=', 1).trimmed());
                        result = true;
                        break;
                    }
            }
        }
        // A parameter that already holds a value keeps it when nothing above matched. Suffixes 1
        // and 2 mark the ends of a range, so an empty end opens to the lowest or highest text.
        if (p.isNull() || p.value.toString().isEmpty()) {
            if (parsed.suffix == QLatin1String("1"))
                param_set_text(p, range_low_text());
            else if (parsed.suffix == QLatin1String("2"))
                param_set_text(p, range_high_text());
            else {
                // No value: Null, which the select's coalesce reads as "any".
                param_set_text(p, QString());
                p.clear();
            }
        }
    }
    return result;
}

// The counterpart of map_query_params for the stored parameter records of one extend_no. Quoted
// literals are not split off here, values are kept as text, and a record without a match keeps its
// old value. True means that at least one value came from a field.
bool TF_dbchild::map_param_records(const QString& extend_no, rv::Dataset* source, const QString& mapping)
{
    const QStringList entries = mapping_entries(mapping);
    bool result = false;
    if (!param_list)
        return false;
    for (const auto& rec : *param_list) {
        if (rec->extend_no != extend_no)
            continue;
        const Tparam_structure parsed = param_name_parse(rec->param_no, true);
        const Tmap_entry e = find_map_entry(entries, parsed, false, *this);
        rv::Field* f = source && !e.field.isEmpty() ? source->findField(e.field) : nullptr;
        const QString text = f && !f->isNull() ? f->asString().trimmed() : QString();
        if ((f && !text.isEmpty() && e.listed) || !e.suffix.isEmpty()) {
            if (!f) {
                rec->value = e.suffix;
            } else {
                QString v = text;
                if (!e.op.isEmpty() && !e.operand.isEmpty())
                    v = calc_param_text(f->fieldName(), e.op, v, e.operand);
                rec->value = v + e.suffix;
                result = true;
            }
        }
    }
    return result;
}

void TF_dbchild::install_creator_guard()
{
    if (!table_props || can_cross_edit)
        return;
    for (const auto& t : *table_props) {
        rv::ClientDataset* ds = t->dataset;
        if (!ds || !ds->findField(QStringLiteral("CREATOR")))
            continue;
        // A table restricted to the user's own rows needs no guard.
        if (!sees_all_records(t.get()))
            continue;
        // The handler replaces any earlier one on this dataset and captures the form itself, so
        // the form must still exist whenever the dataset applies its updates.
        ds->beforeApplyUpdates = [this](rv::ClientDataset& d) { dbc_mBeforeApplyUpdates(d); };
    }
}
