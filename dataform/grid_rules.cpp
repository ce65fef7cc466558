/*
 * Turns the parallel ";" lists of a table's options into colour rules and tests a field's text
 * against one rule. load_color_rules cuts one item off the front of the lists for each named
 * field, so position alone ties a name to its value, operator and colour. color_rule_matches later
 * applies the stored operator number, and caption_width is independent of both.
 */
#include "dataform/grid_rules.h"

#include "dataform/records.h"

#include "platform/sys/text_codec.h"

#include <algorithm>

bool color_rule_matches(const Trow_color_rec& rule, const QString& value, const QString& text)
{
    switch (rule.opr) {
    // Order is by code unit: text "10" is below value "9" because "1" sorts before "9".
    case 1:
        return text < value;
    case 2:
        return text <= value;
    case 3:
        return text > value;
    case 4:
        return text >= value;
    case 6:
        // The text is the list and the value one member. The added commas force whole members:
        // "1,12" holds "12" but not "2".
        return (QLatin1Char(',') + text + QLatin1Char(',')).contains(QLatin1Char(',') + value + QLatin1Char(','));
    case 7:
        // Every text starts with an empty string, so an empty value is ruled out first.
        return !value.isEmpty() && text.startsWith(value);
    default:
        // Also the test for operator 0, which is what a missing or non-numeric operator gives.
        return text == value;
    }
}

namespace {

// Cuts the item up to the first ";" off a list that still holds one.
bool take_item(QString& list, QString& item)
{
    const qsizetype at = list.indexOf(QLatin1Char(';'));
    // Without a ";" the item stays untouched, so the rule keeps its default for that part.
    if (at < 0)
        return false;
    item = list.left(at).trimmed();
    list = list.mid(at + 1).trimmed();
    return true;
}

QString option(const QStringList& data, const QString& name)
{
    for (const QString& line : data) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

} // namespace

void load_color_rules(const QStringList& data, bool cell,
                      const std::function<TField_property_rec*(const QString&)>& find_field, Tcolor_rules& out,
                      QString* error)
{
    const QString kind = cell ? QStringLiteral("cell_color_") : QStringLiteral("row_color_");
    // The added ";" closes the last item, since take_item cuts only up to a separator: "a;b"
    // becomes "a;b;".
    QString names = option(data, kind + QStringLiteral("name")) + QLatin1Char(';');
    QString values = option(data, kind + QStringLiteral("value")) + QLatin1Char(';');
    QString oprs = option(data, kind + QStringLiteral("opr")) + QLatin1Char(';');
    QString colors = option(data, kind + QStringLiteral("color")) + QLatin1Char(';');
    QString cells = option(data, QStringLiteral("cell_field_name")) + QLatin1Char(';');
    while (!names.trimmed().isEmpty()) {
        const qsizetype at = names.indexOf(QLatin1Char(';'));
        const QString name = names.left(at).trimmed();
        names = names.mid(at + 1).trimmed();
        // An empty name takes nothing from the other lists: in "a;;b" the name b gets the second
        // value, not the third.
        if (name.isEmpty())
            continue;
        auto rule = std::make_unique<Trow_color_rec>();
        QString item;
        if (cell && take_item(cells, item))
            rule->cell_field = item;
        // The pointer remains good after the move, as the vector takes over the same heap object.
        Trow_color_rec* r = rule.get();
        out.push_back(std::move(rule));
        r->field = find_field(name);
        if (!r->field) {
            if (error)
                *error = QStringLiteral("颜色字段有:") + name;
            return;
        }
        if (take_item(values, item))
            r->value = item;
        if (take_item(oprs, item)) {
            bool ok = false;
            const int v = item.toInt(&ok);
            r->opr = ok ? v : 0;
        }
        if (take_item(colors, item)) {
            bool ok = false;
            const int v = item.toInt(&ok);
            r->color = ok ? v : -1;
        }
        // Also reached when the colour list is too short or holds no number, both of which leave
        // -1.
        if (r->color < 0) {
            if (error)
                *error = QStringLiteral("颜色设置有误!");
            return;
        }
    }
}

int caption_width(const QString& caption, int w_width)
{
    // With a w of 7 pixels, a caption of 8 bytes gets 56, while one of 4 bytes would get 28 and is
    // raised to 45.
    return std::max(45, w_width * int(rv::gb18030_length(caption)));
}
