// TF_dbchild: the columns of each table's grid from its field records.

#include "dataform/dbchild.h"

#include "dataform/ctrl_classes.h"

#include "core/dm_data.h"
#include "core/globals.h"

#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"

#include <QFontMetrics>

#include <functional>

namespace {

// The field numbers of a field order ("ooonnn=field_no" lines, sorted).
QStringList order_fields(const QStringList& field_order)
{
    // Keeps the text after the first "=", so "001002=qty" gives "qty". A line without "=" gives an
    // empty name. The builders below look each name up and skip it when no field record is found.
    QStringList out;
    for (const QString& line : field_order)
        out << line.section(QLatin1Char('='), 1);
    return out;
}

// Columns added one after another: the view measures itself once, at the
// end, and reads its rows once, with all of them, from the table's source.
class ColumnBatch {
public:
    ColumnBatch(rv::GridView* view, rv::DataSource* source) : m_view(view)
    {
        // The update opens before the source is changed, so the change falls inside the batch as
        // well.
        m_view->beginUpdate();
        if (m_view->dataSource() != source)
            m_view->setDataSource(source);
    }
    // Closing the update here keeps the begin and end calls paired on each way out of the builder,
    // an exception included.
    ~ColumnBatch() { m_view->endUpdate(); }
    // A copy would end the same update a second time.
    ColumnBatch(const ColumnBatch&) = delete;
    ColumnBatch& operator=(const ColumnBatch&) = delete;

private:
    rv::GridView* m_view;
};

} // namespace

// Fills one grid column from its field record. Without a record the column gets a caption, centred
// header and default width, but no field name, editor or summary. The caption is passed apart from
// the record because banded views show just the part after the bar. The width is left in the
// column, and the callers hand it on to the view.
void TF_dbchild::setup_column(rv::GridColumn* c, TField_property_rec* f, const QString& caption, bool table_view)
{
    c->caption = caption;
    c->headerAlignment = Qt::AlignCenter;
    if (f) {
        c->fieldName = f->field_no;
        c->filterable = f->can_filter;
        const Tctrl_class& cls = ctrl_class_of(f->ctrl_class);
        if (cls.column_editor == rv::EditorKind::List) {
            // A radio group's items are always code and name.
            const bool coded = f->items_coded || cls.kind == CtrlKind::RadioGroup;
            c->editor = rv::EditorKind::List;
            c->items.clear();
            if (f->items)
                for (const QString& item : *f->items) {
                    if (coded) {
                        const qsizetype eq = item.indexOf(QLatin1Char('='));
                        // A coded item "1=Open" becomes "1:Open". Just the first "=" is replaced,
                        // so "A=x=y" becomes "A:x=y", and an item without "=" stays as it is.
                        c->items << (eq >= 0 ? item.left(eq) + QLatin1Char(':') + item.mid(eq + 1) : item);
                    } else {
                        c->items << item;
                    }
                }
            c->codedItems = coded;
            c->dropDownAtOnce = true;
        } else if (cls.column_editor == rv::EditorKind::Check) {
            c->editor = rv::EditorKind::Check;
            c->checkedValue = QStringLiteral("Y");
            c->uncheckedValue = QStringLiteral("N");
            c->allowGrayed = cur_sys_id == QLatin1String("9");
        } else if (cls.column_editor == rv::EditorKind::Button || cls.column_editor == rv::EditorKind::Image) {
            c->editor = cls.column_editor;
        } else if (cls.column_editor == rv::EditorKind::Currency) {
            c->editor = rv::EditorKind::Currency;
            c->decimals = 6;
            const QString format = f->option(QStringLiteral("format"));
            // A value the user may not see shows as an asterisk, whatever format the field names.
            c->displayFormat = !f->can_show ? QStringLiteral("*") : format;
        } else if (!f->ctrl_class.isEmpty() && f->has_option(QStringLiteral("format"))) {
            // Reached when the control class asks for none of the editors above: a field with a
            // class and a format option then gets a button.
            c->editor = rv::EditorKind::Button;
        }
        // Tests the column's editor, not the class, so the button chosen through the format option
        // gets its caption too.
        if (c->editor == rv::EditorKind::Button)
            c->buttonCaption = f->field_no;
        // A value masked in the edit panel is masked in the grid and in
        // what the grid exports.
        if (!f->option(QStringLiteral("passwordchar")).isEmpty())
            c->displayFormat = QStringLiteral("*");
    }
    // Width: the field's own, else the letter "w" per byte of the caption,
    // at least 45 pixels.
    if (f && f->col_width > 0)
        c->width = f->col_width;
    else
        c->width = caption_width(f ? f->field_nm : caption, QFontMetrics(font()).horizontalAdvance(QLatin1Char('w')));
    if (!f)
        return;
    // Footer summaries of the values the user may see.
    const QString kind = f->sum_kind.trimmed().toLower();
    // A field the user may not see gets no footer either, since its total would tell something
    // about the hidden values.
    if (!kind.isEmpty() && f->can_show) {
        c->summary.present = true;
        c->summary.fieldName = f->field_no;
        const QString format = f->option(QStringLiteral("format"));
        c->summary.format = format.isEmpty() ? QStringLiteral("0.0000") : format;
        // An unknown kind still leaves the summary present, with kind None.
        c->summary.kind = kind == QLatin1String("sum")     ? rv::SummaryKind::Sum
                        : kind == QLatin1String("avg")     ? rv::SummaryKind::Average
                        : kind == QLatin1String("count")   ? rv::SummaryKind::Count
                        : kind == QLatin1String("max")     ? rv::SummaryKind::Max
                        : kind == QLatin1String("min")     ? rv::SummaryKind::Min
                                                            : rv::SummaryKind::None;
    }
    Q_UNUSED(table_view);
}

// Editable state, the first and last editable field, the column's record.
static void finish_column(TF_dbchild* form, Ttable_property_rec* table, TField_property_rec* f, rv::GridColumn* c,
                          bool editable, int index)
{
    // Last step of a column in each builder. The first editable field is kept once set while the
    // last is overwritten by each later one, so a builder has to clear both before its loop. With
    // fields A (editable), B (closed) and C (editable), first ends as A and last as C.
    form->set_column_editable(c, editable);
    if (editable && f->tfield) {
        table->last_edit_column = f->tfield;
        if (!table->first_edit_column)
            table->first_edit_column = f->tfield;
    }
    // The colour rules test this link: a rule whose field has no column is passed over.
    f->column = c;
    f->column_index = index;
    c->buildIndex = index;
}

rv::GridColumn* TF_dbchild::add_table_column(TField_property_rec* f, rv::GridView* view)
{
    rv::GridColumn* c = view->addColumn();
    setup_column(c, f, f ? f->field_nm : QString(), true);
    view->setColumnWidth(c, c->width);
    view->columnChanged(c);
    return c;
}

// Adds a column to the band named before the first bar of its caption. The band and its name
// belong to the caller and carry over from column to column: "A|x" and "A|y" share a band, "B|z"
// opens another. A later "A|w" opens a second band A, because the name is compared with the latest
// band alone.
rv::GridColumn* TF_dbchild::add_banded_column(TField_property_rec* f, rv::GridView* view, rv::GridBand*& band,
                                              QString& band_caption)
{
    QString caption = f ? f->field_nm : QString();
    const qsizetype bar = caption.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        const QString name = caption.left(bar);
        if (!band || name != band_caption) {
            band = view->addBand(name);
            band_caption = name;
        }
        // Just the first bar divides: "A|B|C" goes to band A with the caption "B|C".
        caption = caption.mid(bar + 1).left(255);
    }
    // A caption without a bar joins the band opened last, or the view's first band while none has
    // been opened.
    rv::GridBand* target = band ? band : view->band(0);
    rv::GridColumn* c = view->addColumn(QString(), QString(), target);
    setup_column(c, f, caption, false);
    // The width counts the whole caption, band part and bar included.
    view->setColumnWidth(c, c->width);
    view->columnChanged(c);
    return c;
}

void TF_dbchild::build_table_columns(rv::GridView* view, const QStringList& field_order, Ttable_property_rec* table)
{
    // A view that already has columns is left as it is, so a repeated call does no harm to its
    // layout.
    if (!view || !table || view->columnCount() > 0)
        return;
    const ColumnBatch batch(view, table->data_source);
    // Cleared because finish_column sets the first editable field just when none is set.
    table->first_edit_column = table->last_edit_column = nullptr;
    for (const QString& no : order_fields(field_order)) {
        TField_property_rec* f = get_field_property(table->table_no, no);
        if (!f || !f->tfield)
            continue;
        // A field that identifies the record for updates gets a column even when it is not to be
        // shown. It is then hidden and kept out of the column chooser.
        const bool key = f->tfield->providerFlags().testFlag(rv::ProviderFlag::InWhere) && f->can_where;
        if (!f->show_column && !key)
            continue;
        rv::GridColumn* c = add_table_column(f, view);
        if (!f->show_column) {
            view->setColumnVisible(c, false);
            c->inChooser = false;
        }
        const bool editable = f->enabled && !is_system_column(f->field_no) && f->show_column;
        finish_column(this, table, f, c, editable, view->columnIndex(c));
    }
}

// Names repeating columns as groups times positions. With a field order it changes the field
// records before columns exist; without one it changes the columns of a view already built. For 2
// groups of 3 positions starting at field "q1", the walk numbers six fields in order: group 1
// positions 1 to 3, then group 2 positions 1 to 3. Fields before "q1" and after the sixth stay
// untouched.
void TF_dbchild::apply_cross_columns(rv::GridView* view, Ttable_property_rec* table, const QStringList* field_order)
{
    if (!view || !table || table->data_value(QStringLiteral("rep_col")) != QLatin1String("Y") || !Dm_Data)
        return;
    // A missing or non-numeric count becomes 0, and with 0 groups the walk changes nothing.
    const int groups = table->data_value(QStringLiteral("rep_grp_num")).toInt();
    const int per_group = table->data_value(QStringLiteral("rep_col_num")).toInt();
    const QString begin = table->data_value(QStringLiteral("rep_col_beg")).toLower();
    // The group captions come from the caption query, one run per group;
    // a failing query leaves them empty.
    rv::ClientDataset& ds = Dm_Data->dbs;
    ds.close();
    const QString sql = table->data_value(QStringLiteral("rep_cap_sql"));
    ds.setCommandText(sql);
    auto run = [&](int group) -> QString {
        if (sql.isEmpty())
            return QString();
        try {
            ds.close();
            ds.fetchParams();
            ds.params().setValue(QStringLiteral("grp_num"), group);
            ds.open();
            return ds.fieldCount() > 0 && !ds.eof() ? ds.fields()[0]->asString().trimmed() : QString();
        } catch (...) {
            return QString();
        }
    };
    run(0);
    const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
    int g = 0, p = 0;
    // One step of the walk: the group's caption and the position's, or none.
    auto step = [&](const QString& field_no, const std::function<void(const QString&, const QString&)>& apply) {
        // The walk starts at the begin field and starts once, since the group number does not
        // return to 0.
        if (g == 0 && field_no.toLower() == begin)
            g = p = 1;
        if (g < 1 || g > groups)
            return;
        const QString group = run(g);
        const QString caption = table->data_value(QStringLiteral("rep_col_cap") + QString::number(p));
        // A missing group caption or position caption is passed on as an empty group, so the
        // callbacks need one test to decide on hiding.
        apply(!group.isEmpty() && !caption.isEmpty() ? group : QString(), caption);
        if (p == per_group) {
            ++g;
            p = 1;
        } else {
            ++p;
        }
    };
    if (field_order) {
        for (const QString& no : order_fields(*field_order)) {
            TField_property_rec* f = get_field_property(table->table_no, no);
            if (!f)
                continue;
            step(f->field_no, [&](const QString& group, const QString& caption) {
                // The record itself is changed: build_banded_columns afterwards skips the hidden
                // field, and add_banded_column splits the "group|caption" name into band and
                // column.
                if (group.isEmpty())
                    f->show_column = false;
                else
                    f->field_nm = group + QLatin1Char('|') + caption;
            });
        }
    } else {
        rv::GridBand* added = nullptr;
        for (rv::GridColumn* c : view->orderedColumns()) {
            const int at = p;
            step(c->fieldName, [&](const QString& group, const QString& caption) {
                if (group.isEmpty()) {
                    // Out of the chooser as well, so the user cannot bring an unused position back
                    // from there.
                    view->setColumnVisible(c, false);
                    c->inChooser = false;
                    return;
                }
                c->caption = caption;
                if (at == 1)
                    added = view->addBand(group);
                if (added)
                    view->setColumnBand(c, added);
                TField_property_rec* f = get_field_property(table->table_no, c->fieldName);
                view->setColumnWidth(c, std::max(45, f && f->col_width > 0 ? f->col_width : caption_width(caption, w)));
                view->columnChanged(c);
            });
        }
        // The system band goes to the far end, behind the bands of the groups. The loop stops at
        // once because the move changes the band indexes.
        for (int i = 0; i < view->bandCount(); ++i)
            if (view->band(i)->caption == QLatin1String("系统")) {
                view->setBandIndex(view->band(i), view->bandCount() - 1);
                break;
            }
    }
    // The dataset belongs to Dm_Data, not to this form, so it is not left open on the caption
    // query.
    ds.close();
}

void TF_dbchild::build_banded_columns(rv::GridView* view, const QStringList& field_order, Ttable_property_rec* table)
{
    if (!view || !table || view->columnCount() > 0)
        return;
    // Has to come before the loop, which reads the visibility and names this call rewrites in the
    // field records.
    apply_cross_columns(view, table, &field_order);
    const ColumnBatch batch(view, table->data_source);
    table->first_edit_column = table->last_edit_column = nullptr;
    rv::GridBand* band = nullptr;
    QString band_caption;
    for (const QString& no : order_fields(field_order)) {
        TField_property_rec* f = get_field_property(table->table_no, no);
        // Hidden fields get no column here, key fields included, unlike in build_table_columns.
        if (!f || !f->show_column)
            continue;
        // System columns gather in a band of their own.
        if (is_system_column(f->field_no) && !f->field_nm.contains(QLatin1Char('|')))
            f->field_nm = QStringLiteral("系统|") + f->field_nm;
        rv::GridColumn* c = add_banded_column(f, view, band, band_caption);
        const bool editable = f->enabled && !is_system_column(f->field_no);
        finish_column(this, table, f, c, editable, view->columnIndex(c));
    }
    // An empty first band without a caption would show as a blank header once other bands exist.
    if (view->bandCount() > 1 && view->bandColumns(view->band(0)).empty() && view->band(0)->caption.isEmpty())
        view->setBandVisible(view->band(0), false);
}

void TF_dbchild::build_tree_columns(rv::TreeList* tree, const QStringList& field_order, Ttable_property_rec* table)
{
    if (!tree || !table || tree->columnCount() > 0)
        return;
    table->first_edit_column = table->last_edit_column = nullptr;
    for (const QString& no : order_fields(field_order)) {
        TField_property_rec* f = get_field_property(table->table_no, no);
        if (!f || !f->show_column)
            continue;
        rv::GridColumn* c = tree->addColumn(QString());
        setup_column(c, f, f->field_nm, false);
        // Set after setup_column, whose choice of editor it replaces for mask fields in a tree.
        if (ctrl_class_of(f->ctrl_class).kind == CtrlKind::Mask)
            c->editor = rv::EditorKind::Button;
        tree->setColumnWidth(c, c->width);
        // One column with a summary is enough to show the footer; without any, this loop leaves it
        // as it was.
        if (c->summary.present)
            tree->setFooterVisible(true);
        const bool editable = f->enabled && !is_system_column(f->field_no);
        finish_column(this, table, f, c, editable, tree->columnIndex(c));
    }
}

// Makes a grid as wide as its visible columns plus 25 pixels: columns of 100 and 80 give 205. A
// parent holding nothing but this grid then follows, to 230 in the example. Heights stay, and a
// widget that is neither tree nor grid is left alone.
void TF_dbchild::fit_grid_width(QWidget* grid)
{
    if (!grid)
        return;
    int width = 0;
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        for (rv::GridColumn* c : tree->columns())
            if (c->visible)
                width += tree->columnWidth(c);
    } else if (rv::GridView* view = grid_view(grid)) {
        for (rv::GridColumn* c : view->columns())
            if (c->visible)
                width += view->columnWidth(c);
    } else {
        return;
    }
    grid->resize(width + 25, grid->height());
    QWidget* parent = grid->parentWidget();
    // The form itself and top-level windows keep their size.
    if (parent && !parent->isWindow() && parent != this) {
        int children = 0;
        // Layouts and other helper objects are children too, so just widgets are counted.
        for (QObject* o : parent->children())
            if (o->isWidgetType())
                ++children;
        if (children == 1)
            parent->resize(grid->width() + 25, parent->height());
    }
}
