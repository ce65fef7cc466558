// TF_dbchild: row and cell colour rules of the grids.

#include "dataform/dbchild.h"

#include "platform/sys/messages.h"

#include <optional>

void TF_dbchild::set_row_colors()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        if (!t->data)
            continue;
        auto find = [this, &t](const QString& name) { return get_field_property(t->table_no, name); };
        for (const bool cell : {true, false}) {
            if (!t->has_data(cell ? QStringLiteral("cell_color_name") : QStringLiteral("row_color_name")))
                continue;
            QString error;
            load_color_rules(*t->data, cell, find, cell ? t->cell_colors : t->row_colors, &error);
            if (!error.isEmpty())
                rv::msg::error(error);
        }
    }
}

Ttable_property_rec* TF_dbchild::table_of_tag(int tag)
{
    return get_table_property(QStringLiteral("0") + QString::number(tag));
}

namespace {

// The raw value of a rule's field at a record, as lower-case text. The
// record is one of the painted view's dataset: another than the field's
// (a summary's rows) is read by the field's name, and a rule whose field
// it lacks finds no value there.
std::optional<QString> rule_text(const Trow_color_rec& rule, int rec_no, rv::Dataset* shown, bool stored)
{
    rv::Field* f = rule.field ? rule.field->tfield : nullptr;
    if (f && shown && f->dataset() != shown)
        f = shown->findField(f->fieldName());
    if (!f || !f->dataset())
        return std::nullopt;
    QString text;
    f->dataset()->readAt(rec_no, [&] { text = f->isNull() ? QString() : f->asString(); }, stored);
    return text.toLower();
}

bool usable(const Trow_color_rec& r, const std::vector<Tgrid_style>& styles)
{
    return r.field && r.field->column && r.color >= 0 && r.color < int(styles.size());
}

} // namespace

QColor TF_dbchild::rule_color(Ttable_property_rec* table, int rec_no, rv::GridColumn* column, rv::Dataset* shown,
                              bool stored)
{
    if (!table || rec_no <= 0)
        return {};
    auto matches = [&](const Trow_color_rec& r) {
        const std::optional<QString> text = rule_text(r, rec_no, shown, stored);
        return text && color_rule_matches(r, r.value.toLower(), *text);
    };
    QColor colour;
    try {
        for (const auto& r : table->row_colors)
            if (usable(*r, StyleRepository) && matches(*r)) {
                colour = StyleRepository[size_t(r->color)].color;
                break;
            }
        if (!column || column->fieldName.isEmpty())
            return colour;
        // A cell rule that matches paints its cell over the row's colour.
        for (const auto& r : table->cell_colors) {
            if (r->cell_field.compare(column->fieldName, Qt::CaseInsensitive) != 0 || !usable(*r, StyleRepository))
                continue;
            if (matches(*r))
                return StyleRepository[size_t(r->color)].color;
        }
    } catch (const std::exception&) {
    }
    return colour;
}

int TF_dbchild::row_content_style(QObject* view, Ttable_property_rec* table, int rec_no, rv::GridColumn* column)
{
    int style = -1;
    if (table)
        for (const auto& r : table->row_colors) {
            if (!usable(*r, StyleRepository))
                continue;
            QString text;
            rv::Field* f = r->field->tfield;
            f->dataset()->readAt(rec_no, [&] { text = f->displayText(); });
            if (text.toLower() == r->value.toLower())
                style = r->color; // the last equal rule wins
        }
    get_content_style(view, rec_no, column, style);
    return style;
}
