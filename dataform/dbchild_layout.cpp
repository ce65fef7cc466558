// TF_dbchild: the grid layouts users shape (widths, order, visibility, bands,
// row height) kept in the shared layout files, the band menu, the column
// chooser of a band and fixing a band at the left.

#include "dataform/dbchild.h"
#include "dataform/float_window.h"

#include "shell/dialogs.h"

#include "core/globals.h"

#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/ini_file.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QListWidget>
#include <QMenu>

#include <map>

namespace {

// The grid (control or tree list) that shows a view.
QWidget* grid_of(rv::GridView* view)
{
    // The walk starts at the parent, so a view with no grid control above it is its own grid. A
    // null view gives null back.
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (qobject_cast<rv::GridControl*>(w))
            return w;
    return view;
}

int level_of(rv::GridView* view)
{
    // A view standing alone, or one its control does not list, counts as level 0, the level whose
    // settings go into the plain section of the form.
    if (auto* control = qobject_cast<rv::GridControl*>(grid_of(view)))
        for (int i = 0; i < control->levelCount(); ++i)
            if (control->level(i) == view)
                return i;
    return 0;
}

QString key(const QWidget* owner, const QString& name)
{
    // The owner's object name keeps grids of one form apart within a section. Visibility, order
    // and row height pass the grid here, while column widths of a grid view pass the view itself.
    // Loading and saving must pass the same owner, or the stored value is not found.
    return owner->objectName() + QLatin1Char('_') + name;
}

// The stored index as the order text: five digits, longer numbers cut to
// their last five.
QString order_text(int index)
{
    // Five digits make text order agree with number order: 7 gives "00007" and 12 gives "00012",
    // where plain "12" would sort before "7". A negative index keeps its sign, -1 giving "000-1",
    // and sorts before "00000".
    return (QStringLiteral("00000") + QString::number(index)).right(5);
}

// Items in the order of their texts; an item whose text is taken already is
// left out.
template <class T>
std::vector<T*> ordered(const std::vector<std::pair<QString, T*>>& items)
{
    std::map<QString, T*> sorted;
    // emplace does not overwrite, so of two items with the same text the first in the list stays.
    // The callers give positions only to the items returned here.
    for (const auto& [text, item] : items)
        sorted.emplace(text, item);
    std::vector<T*> out;
    for (const auto& [text, item] : sorted)
        out.push_back(item);
    return out;
}

} // namespace

QString TF_dbchild::layout_section(int level) const
{
    // Level 0 uses the form's object name alone and deeper levels append their number, so level 2
    // of a form named X is stored under "X_2".
    const QString section = objectName();
    return level > 0 ? section + QLatin1Char('_') + QString::number(level) : section;
}

// --- loading --------------------------------------------------------------------------

void TF_dbchild::load_grid_view_settings(QWidget* grid)
{
    // The value in force is passed as the default of each read, so a column, band or row height
    // without an entry stays as the form built it.
    rv::IniFile* ini = column_visible_ini.get();
    if (!grid || !ini)
        return;
    const QString section = layout_section();
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        for (rv::GridColumn* c : tree->columns())
            tree->setColumnVisible(c, ini->readBool(section, key(tree, c->fieldName), c->visible));
        tree->setDefaultRowHeight(
            ini->readInteger(section, key(tree, QStringLiteral("rowheight")), tree->defaultRowHeight()));
        return;
    }
    rv::GridView* view = grid_view(grid);
    if (!view)
        return;
    for (rv::GridColumn* c : view->columns())
        view->setColumnVisible(c, ini->readBool(section, key(grid, c->fieldName), c->visible));
    // Bands have no field name and are found by caption; a band whose caption changes no longer
    // finds its stored visibility.
    if (view->kind() == rv::ViewKind::Banded)
        for (int i = 0; i < view->bandCount(); ++i) {
            rv::GridBand* b = view->band(i);
            view->setBandVisible(b, ini->readBool(section, key(grid, QStringLiteral("band_visible_") + b->caption),
                                                  b->visible));
        }
    view->setRowHeight(ini->readInteger(section, key(grid, QStringLiteral("rowheight")), view->rowHeight()));
}

void TF_dbchild::load_column_order(QWidget* grid)
{
    rv::IniFile* ini = column_order_ini.get();
    if (!grid || !ini || cfg_column_default_pos)
        return;
    const QString section = layout_section();
    // All positions are read before the first column is moved, because the default for a column
    // without an entry is its current index, and moving others could change it.
    std::vector<std::pair<QString, rv::GridColumn*>> items;
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        for (rv::GridColumn* c : tree->columns())
            items.emplace_back(order_text(ini->readInteger(section, key(tree, c->fieldName), tree->columnIndex(c))),
                               c);
        int i = 0;
        for (rv::GridColumn* c : ordered(items))
            tree->setColumnIndex(c, i++);
        return;
    }
    rv::GridView* view = grid_view(grid);
    if (!view)
        return;
    for (rv::GridColumn* c : view->columns())
        items.emplace_back(order_text(ini->readInteger(section, key(grid, c->fieldName), view->columnIndex(c))), c);
    // The sorted columns are numbered afresh from 0, so gaps in the stored numbers do not matter.
    // With A, B, C at 0, 1, 2 and entries A=2 and C=0, the texts are 00002, 00001 and 00000, and
    // the columns become C, B, A.
    int i = 0;
    for (rv::GridColumn* c : ordered(items))
        view->setColumnIndex(c, i++);
}

void TF_dbchild::load_band_order(QWidget* grid)
{
    rv::IniFile* ini = column_order_ini.get();
    rv::GridView* view = grid_view(grid);
    // Only banded views have a band order. With cfg_column_default_pos set, the stored fixed band
    // is passed over along with the order.
    if (!view || !ini || cfg_column_default_pos || view->kind() != rv::ViewKind::Banded)
        return;
    const QString section = layout_section();
    std::vector<std::pair<QString, rv::GridBand*>> items;
    for (int i = 0; i < view->bandCount(); ++i) {
        rv::GridBand* b = view->band(i);
        items.emplace_back(order_text(ini->readInteger(section, key(grid, b->caption), i)), b);
    }
    int i = 0;
    for (rv::GridBand* b : ordered(items))
        view->setBandIndex(b, i++);
    // The fixed band is stored as a position, not a caption, so it can be looked up only after the
    // bands stand in their stored order. Without an entry the position is -1, for which band() has
    // to give null.
    const int fixed = ini->readInteger(section, key(grid, QStringLiteral("fixed")), -1);
    if (rv::GridBand* b = view->band(fixed))
        view->setFixedBand(b, true);
}

void TF_dbchild::load_column_widths(QWidget* grid, int level)
{
    rv::IniFile* ini = column_width_ini.get();
    if (!grid || !ini)
        return;
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        // A tree list has no levels, so its widths come from the plain section whatever level was
        // asked for.
        const QString section = layout_section();
        for (rv::GridColumn* c : tree->columns())
            tree->setColumnWidth(c, ini->readInteger(section, key(tree, c->fieldName), tree->columnWidth(c)));
        return;
    }
    rv::GridView* view = grid_view(grid, level);
    if (!view)
        return;
    const QString section = layout_section(level);
    const bool banded = view->kind() == rv::ViewKind::Banded;
    if (banded)
        for (int i = 0; i < view->bandCount(); ++i) {
            rv::GridBand* b = view->band(i);
            // Band widths are kept by position, not caption, so the bands must already be in their
            // stored order when this runs; load_grid_layout sees to that.
            const int w = ini->readInteger(section, QStringLiteral("band_") + QString::number(i), view->bandWidth(b));
            if (w != view->bandWidth(b))
                view->setBandWidth(b, w);
        }
    // These keys start with the view's name, as in the handlers that store a width when the user
    // drags a border. The grid's name here would miss them.
    for (rv::GridColumn* c : view->columns())
        view->setColumnWidth(c, ini->readInteger(section, key(view, c->fieldName), view->columnWidth(c)));
    if (banded)
        view->bandSizing = true;
}

void TF_dbchild::load_grid_layout(Ttable_property_rec* table)
{
    if (!table || !table->grid)
        return;
    // The order of the calls matters. Band widths are looked up by band position, so the bands are
    // ordered first, and the menu comes last because its scroll offsets are summed from the final
    // order, visibility, widths and fixed band. Only the widths of level 0 are loaded here.
    load_grid_view_settings(table->grid);
    load_column_order(table->grid);
    load_band_order(table->grid);
    load_column_widths(table->grid, 0);
    build_band_menu(table, true);
}

// --- saving ----------------------------------------------------------------------------

void TF_dbchild::save_grid_view_settings(QWidget* grid)
{
    rv::IniFile* ini = column_visible_ini.get();
    if (!grid || !ini)
        return;
    const QString section = layout_section();
    // Only a hidden item takes an entry; a visible one has its entry removed, and the next load
    // then keeps the visibility the grid was built with.
    auto store = [&](const QString& name, bool visible) {
        if (visible)
            ini->deleteKey(section, key(grid, name));
        else
            ini->writeBool(section, key(grid, name), false);
    };
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        for (rv::GridColumn* c : tree->columns())
            store(c->fieldName, c->visible);
        ini->writeInteger(section, key(grid, QStringLiteral("rowheight")), tree->defaultRowHeight());
        return;
    }
    rv::GridView* view = grid_view(grid);
    if (!view)
        return;
    for (rv::GridColumn* c : view->columns())
        store(c->fieldName, c->visible);
    if (view->kind() == rv::ViewKind::Banded)
        for (int i = 0; i < view->bandCount(); ++i)
            store(QStringLiteral("band_visible_") + view->band(i)->caption, view->band(i)->visible);
    ini->writeInteger(section, key(grid, QStringLiteral("rowheight")), view->rowHeight());
}

void TF_dbchild::save_column_order(Ttable_property_rec* table)
{
    rv::IniFile* ini = column_order_ini.get();
    if (!table || !table->grid || !ini)
        return;
    const QString section = layout_section();
    QWidget* grid = table->grid;
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        for (rv::GridColumn* c : tree->columns()) {
            TField_property_rec* f = get_field_property(table->table_no, c->fieldName);
            if (f && tree->columnIndex(c) != f->column_index)
                ini->writeInteger(section, key(grid, c->fieldName), tree->columnIndex(c));
        }
        return;
    }
    rv::GridView* view = grid_view(grid);
    if (!view)
        return;
    for (rv::GridColumn* c : view->columns()) {
        // Columns with no field record have no configured position to compare with and are passed
        // over; whatever is stored for them stays.
        TField_property_rec* f = get_field_property(table->table_no, c->fieldName);
        if (!f)
            continue;
        // Only departures from the configured position are kept. A column configured at 4 and
        // standing at 4 loses its entry, so a later change of the configuration reaches it; moved
        // to 2, it is stored as 2.
        if (view->columnIndex(c) == f->column_index)
            ini->deleteKey(section, key(grid, c->fieldName));
        else
            ini->writeInteger(section, key(grid, c->fieldName), view->columnIndex(c));
    }
}

void TF_dbchild::save_band_order(Ttable_property_rec* table)
{
    rv::IniFile* ini = column_order_ini.get();
    rv::GridView* view = table ? grid_view(table->grid) : nullptr;
    if (!view || !ini || view->kind() != rv::ViewKind::Banded)
        return;
    const QString section = layout_section();
    // Unlike columns, bands have no configured index to compare with, so each one's position is
    // written. The fixed band below is a position in this same order, so the two belong together.
    for (int i = 0; i < view->bandCount(); ++i)
        ini->writeInteger(section, key(table->grid, view->band(i)->caption), i);
    ini->writeInteger(section, key(table->grid, QStringLiteral("fixed")), view->fixedBand());
}

void TF_dbchild::save_grid_layouts()
{
    // While the default positions are forced, the grids do not show the user's own order, and
    // writing it from here would replace the stored one.
    if (cfg_column_default_pos || !table_props)
        return;
    for (const auto& t : *table_props) {
        save_grid_view_settings(t->grid);
        save_column_order(t.get());
        save_band_order(t.get());
    }
}

void TF_dbchild::closeEvent(QCloseEvent* event)
{
    // The base class decides first whether the form may close. If it refuses, the floating editors
    // stay open and no layout is written.
    TF_child::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Floating editors are windows of their own: a page closed but kept
    // would leave them on screen, editing a page no longer shown.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (dynamic_cast<Tfloat_window*>(w) && w->isVisible())
            w->close();
    // A freed form has written them and let its tables go.
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        save_grid_view_settings(t->grid);
        save_column_order(t.get());
        save_band_order(t.get());
    }
}

// --- size and band events --------------------------------------------------------------

void TF_dbchild::Dgrid_MDBTableView1ColumnSizeChanged(rv::GridView* view, rv::GridColumn* column)
{
    if (!view || !column)
        return;
    // In a banded view a column's width is part of its band's, so the band handler takes over and
    // stores the band together with its columns.
    if (view->kind() == rv::ViewKind::Banded) {
        Dgrid_MDBBandedTableView1BandSizeChanged(view, column->band);
        return;
    }
    // Widths are written at once as they change; the saving done on close does not cover them. The
    // section follows the view's level, so a detail view does not overwrite the widths of the main
    // one.
    if (column_width_ini)
        column_width_ini->writeInteger(layout_section(level_of(view)), key(view, column->fieldName),
                                       view->columnWidth(column));
}

void TF_dbchild::Dgrid_MDBBandedTableView1BandSizeChanged(rv::GridView* view, rv::GridBand* band)
{
    // A missing view and a band that does not belong to it both end as a negative index, and
    // nothing is stored.
    const int index = view ? view->bandIndex(band) : -1;
    if (index < 0)
        return;
    if (column_width_ini) {
        const QString section = layout_section(level_of(view));
        column_width_ini->writeInteger(section, QStringLiteral("BAND_") + QString::number(index),
                                       view->bandWidth(band));
        // Loading sets each column's width as well as the band's, so all columns of the band are
        // stored, not just the one dragged.
        for (rv::GridColumn* c : view->bandColumns(band))
            column_width_ini->writeInteger(section, key(view, c->fieldName), view->columnWidth(c));
    }
    // The set of bands is unchanged, so the menu items are kept; only their scroll offsets need
    // working out again. This happens even when there is no file to store widths in.
    build_band_menu(table_of_tag(view->tag), false);
}

void TF_dbchild::cxDBTreeList1ColumnSizeChanged(rv::TreeList* tree, rv::GridColumn* column)
{
    if (tree && column && column_width_ini)
        column_width_ini->writeInteger(layout_section(), key(tree, column->fieldName), tree->columnWidth(column));
}

void TF_dbchild::Dgrid_MBandPosChanged(rv::GridView* view, rv::GridBand* /*band*/)
{
    // Items and bands are matched by position, so after a move the menu is made anew.
    if (view)
        build_band_menu(table_of_tag(view->tag), true);
}

// --- band menu ---------------------------------------------------------------------------

void TF_dbchild::build_band_menu(Ttable_property_rec* table, bool rebuild)
{
    rv::GridView* view = table ? grid_view(table->grid) : nullptr;
    if (!view || view->kind() != rv::ViewKind::Banded)
        return;
    if (rebuild) {
        // The action group and the actions belong to the menu and go with it, and so do their
        // connections, so no click can reach an action of the old menu.
        delete table->band_menu;
        table->band_menu = new QMenu(this);
        table->band_menu->setObjectName(QStringLiteral("band_menu") + table->table_no);
        auto* group = new QActionGroup(table->band_menu);
        for (int i = 0; i < view->bandCount(); ++i) {
            const QString caption = view->band(i)->caption.trimmed();
            QAction* a = table->band_menu->addAction(caption.isEmpty() ? QStringLiteral("空白") : caption);
            a->setCheckable(true);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, a] { p_bandClick(a); });
        }
    }
    if (!table->band_menu)
        return;
    const QList<QAction*> items = table->band_menu->actions();
    const int fixed = view->fixedBand();
    // Here s is the total width up to and including the current band, and b the width taken up at
    // the left through the fixed band; b stays 0 when none is fixed.
    int s = 0, b = 0;
    for (int i = 0; i < view->bandCount() && i < items.size(); ++i) {
        rv::GridBand* band = view->band(i);
        const int w = band->visible ? view->bandWidth(band) : 0;
        s += w;
        if (i == fixed)
            b = s;
        // This is the scroll position that brings the band to the left edge of the scrolling part.
        // With widths 100, 80 and 120 and the first band fixed, the items get -100, 0 and 80; with
        // none fixed, 0, 100 and 180. The fixed band's own value is negative when it has a width,
        // which p_bandClick takes as nothing to scroll to.
        items[i]->setData(s - w - b);
        // A hidden band adds no width to the sum, and its item is disabled since there is nothing
        // to scroll to.
        items[i]->setEnabled(band->visible && w != 0);
        if (!rebuild) {
            const QString caption = band->caption.trimmed();
            items[i]->setText(caption.isEmpty() ? QStringLiteral("空白") : caption);
        }
    }
    // The menu may be rebuilt many times while the view lives on, so a property on the view marks
    // the connection as made. Otherwise each rebuild would add another handler and one right click
    // would open several popups.
    if (!items.isEmpty() && !view->property("rv_band_popup").toBool()) {
        view->setProperty("rv_band_popup", true);
        connect(view, &rv::GridView::contextPopup, this,
                [this, view](const QPoint& pos, bool* handled) { Dgrid_MContextPopup(view, pos, handled); });
    }
}

void TF_dbchild::p_bandClick(QAction* item)
{
    if (!item)
        return;
    const int tag = item->data().toInt();
    if (tag < 0)
        return;
    item->setChecked(true);
    // The offset is applied to the current table's grid. It fits because Dgrid_MContextPopup opens
    // the menu only for a view of the current table.
    if (rv::GridView* view = cur_table ? grid_view(cur_table->grid) : nullptr)
        view->setLeftPos(tag);
}

void TF_dbchild::Dgrid_MContextPopup(rv::GridView* view, const QPoint& pos, bool* handled)
{
    // What was clicked comes from last_hit, not from pos, so last_hit must already describe this
    // click. pos only places the popup.
    if (!view || !cur_table || grid_view(cur_table->grid) != view || !cur_table->band_menu
        || last_hit.kind == rv::GridHit::None)
        return;
    const QPoint at = view->mapToGlobal(pos);
    if (last_hit.kind == rv::GridHit::BandHeader) {
        cur_table->band_menu->popup(at);
        if (handled)
            *handled = true;
    } else if (last_hit.kind == rv::GridHit::ColumnHeader && last_hit.column && last_hit.column->band) {
        TF_check_popu* popup = fill_column_popup(view, last_hit.column->band);
        // handled is set before exec, which does not return until the popup is closed.
        if (handled)
            *handled = true;
        popup->move(at);
        popup->exec();
    }
}

// --- column chooser and fixed band -------------------------------------------------------

TF_check_popu* TF_dbchild::fill_column_popup(rv::GridView* view, rv::GridBand* band)
{
    if (!column_popup) {
        column_popup = new TF_check_popu(this);
        column_popup->set_on_ok([this](TF_check_popu* p) { p_columnsClick(p); });
    }
    // One popup serves all bands, so the view and band it was last filled for are remembered for
    // p_columnsClick, which is told only the popup.
    popup_view = view;
    popup_band = band;
    column_popup->checkitems->clear();
    if (view && band)
        for (rv::GridColumn* c : view->bandColumns(band)) {
            // Rows are added in the order of bandColumns, and p_columnsClick pairs them with the
            // columns by position, so none may be skipped or sorted here.
            const int i = column_popup->add_item(c->caption);
            column_popup->checkitems->item(i)->setCheckState(c->visible ? Qt::Checked : Qt::Unchecked);
        }
    return column_popup;
}

void TF_dbchild::p_columnsClick(TF_check_popu* popup)
{
    // The band is looked up again because the answer arrives later than the filling; a band the
    // view no longer has is left alone.
    if (!popup || !popup_view || !popup_band || popup_view->bandIndex(popup_band) < 0)
        return;
    // The columns are fetched once before any is shown or hidden, so the pairing with the popup's
    // rows holds through the loop, which ends at the shorter of the two.
    const std::vector<rv::GridColumn*> columns = popup_view->bandColumns(popup_band);
    for (size_t i = 0; i < columns.size() && int(i) < popup->checkitems->count(); ++i)
        popup_view->setColumnVisible(columns[i], popup->checkitems->item(int(i))->checkState() == Qt::Checked);
    build_band_menu(table_of_tag(popup_view->tag), false);
}

void TF_dbchild::p_fixedClick()
{
    rv::GridView* view = cur_table ? grid_view(cur_table->grid) : nullptr;
    if (!view || !band_under_mouse)
        return;
    const int index = view->bandIndex(band_under_mouse);
    if (index < 0)
        return;
    // The click toggles: on the band already fixed it passes false and releases it, on another it
    // passes true. With band 2 fixed, a click on 2 frees it and a click on 1 fixes 1.
    view->setFixedBand(band_under_mouse, view->fixedBand() != index);
    // Fixing or freeing a band changes the width held at the left, which is subtracted from each
    // later item's offset.
    build_band_menu(cur_table, false);
}

void TF_dbchild::update_fixed_item()
{
    auto* item = p_select ? p_select->findChild<QAction*>(QStringLiteral("p_fixed")) : nullptr;
    if (!item)
        return;
    rv::GridView* view = cur_table ? grid_view(cur_table->grid) : nullptr;
    // The same lookup as in p_fixedClick, so the item is enabled just when a click would act. An
    // index of 0 or more also implies that view is not null, which the text below relies on.
    const int index = view && band_under_mouse ? view->bandIndex(band_under_mouse) : -1;
    item->setEnabled(index >= 0);
    // The text names what the click will do, not the present state: the band that is fixed offers
    // to be released.
    item->setText(index >= 0 && view->fixedBand() == index ? QStringLiteral("取消固定") : QStringLiteral("设置固定"));
}
