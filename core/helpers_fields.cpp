/*
 * Moves field texts from datasets into name=value lists, writes dataset rows out as lines of text,
 * and finds the first query parameter that still lacks a value. Entries are written through
 * list_set_value, so an empty text removes its entry unless a blank is put in its place first. The
 * row writer opens the dataset itself and closes it again when done. The length helpers at the end
 * belong together: one gives a column's declared size, one counts a text in the same unit, and one
 * words the message for a text that is too long.
 */
#include "core/helpers_fields.h"

#include "core/helpers.h"
#include "core/helpers_params.h"
#include "platform/data/sqlquery.h"
#include "platform/data/provider.h"
#include "platform/data/clientdataset.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

#include <algorithm>

void fields_to_values(QStringList& list, const rv::Dataset& fields)
{
    for (rv::Field* f : fields.fields())
        if (!f->isBlob())
            list_set_value(list, f->fieldName(), f->text());
}

void fields_to_list(const rv::Dataset& fields, QStringList& list)
{
    for (rv::Field* f : fields.fields())
        if (!f->isBlob())
            list_set_value(list, f->fieldName().toLower(), f->text());
}

void values_from_fields(QStringList& list, const rv::Dataset& fields)
{
    // The names are collected before anything is written, because list_set_value may add or remove
    // lines of the same list.
    QStringList names;
    for (int i = 0; i < list.size(); ++i)
        names.append(list_name_at(list, i));
    for (QString name : names) {
        // An entry "@qty" is looked up as the field "qty", and the value goes to an entry "qty";
        // the "@qty" line itself stays as it was.
        if (name.startsWith(QLatin1Char('@')))
            name.remove(0, 1);
        rv::Field* f = fields.findField(name);
        if (!f)
            continue;
        const QString text = f->text();
        // The blank keeps the entry in the list, since setting an empty value would remove it.
        list_set_value(list, f->fieldName(), text.isEmpty() ? QStringLiteral(" ") : text);
    }
}

void List_set_stringswithtable(const QString& separator, rv::Dataset& dataset, QStringList& list,
                               const QString& field_filter)
{
    try {
        dataset.open();
    } catch (const std::exception& e) {
        throw rv::DataError(QStringLiteral("函数名:List_set_stringswithtable\r") + rv::error_text(e));
    }
    QString filter = field_filter.toLower();
    // Each field is searched for as its name plus a comma, so the last name needs one too.
    if (!filter.isEmpty() && !filter.endsWith(QLatin1Char(',')))
        filter += QLatin1Char(',');

    QList<rv::Field*> used;
    for (rv::Field* f : dataset.fields())
        if (filter.isEmpty() || filter.contains(f->fieldName().toLower() + QLatin1Char(',')))
            used.append(f);

    // Closes the dataset on every way out of the loop below, also when reading a row throws.
    struct Closer {
        rv::Dataset& ds;
        ~Closer() { ds.close(); }
    } closer{dataset};
    dataset.first();
    while (!dataset.eof()) {
        QString line;
        for (rv::Field* f : used) {
            const QString t = f->text().trimmed();
            // Texts "", "a", "", "b" with separator "," give "a,,b": only the empty texts before
            // the first filled one leave no separator.
            if (line.isEmpty())
                line = t;
            else
                line += separator + t;
        }
        list.append(line);
        dataset.next();
    }
}

QString param_first_unset(rv::db::Params& params, const QString& command_text, const QString& excluded)
{
    for (rv::db::Param& p : params) {
        if (!p.asString().isEmpty())
            continue;
        // Only the parameter's name is lower-cased here, so excluded has to be given in lower
        // case.
        if (excluded.contains(p.name.toLower()))
            continue;
        if (param_in_like(p.name, command_text)) {
            param_set_text(p, QLatin1String(""));
            continue;
        }
        return p.name;
    }
    return QString();
}

QString param_first_unset(rv::ClientDataset& dataset, const QString& excluded)
{
    return param_first_unset(dataset.params(), dataset.commandText(), excluded);
}

int text_field_length(const rv::Field* field)
{
    if (!field || (field->dataType() != rv::FieldType::String && field->dataType() != rv::FieldType::FixedChar))
        return 0;
    return std::max(field->size(), 0);
}

int text_length(const QString& text)
{
    int n = 0;
    // A surrogate pair takes two QChars but one count: "a" followed by such a pair has size 3 and
    // length 2. A lone surrogate counts as one.
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return n;
}

QString too_long_text(const QString& caption, int length)
{
    return QStringLiteral("【%1】的长度不能超过 %2 个字符!").arg(caption).arg(length);
}
