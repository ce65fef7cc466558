// TF_dbchild: finding or creating each table's grid, its behaviour and look,
// its edit mode and the grid events the form handles.

#include "dataform/dbchild.h"

#include "shell/main_window.h"
#include "shell/session_lists.h"

#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_ui.h"

#include "platform/data/column_text.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The grid's style positions (see the repository's order).
enum Style { stBlueDark, stGold, stBlueLight, stBlueBright, stYellowLight, stGreyLight, stBlueSky, cxGreen,
             // The values count from 0 and serve as positions in grid_styles: stBlueSky is 6,
             // cxGreen 7, cxnoenable 8. A name inserted in the middle would shift all those after
             // it.
             cxnoenable, cxerror, cxwarn };

// A layout already on the host is reused with its own margins; only a new one is set to zero
// margins, so that the grid fills the host to its edges.
void fill_host(QWidget* host, QWidget* grid)
{
    auto* lay = host->layout();
    if (!lay) {
        lay = new QVBoxLayout(host);
        lay->setContentsMargins(0, 0, 0, 0);
    }
    lay->addWidget(grid);
}

} // namespace

// Takes either a grid control, where level picks the view, or a view itself, where level plays no
// part. Other widgets, trees included, and null give null, so callers have to test the result.
rv::GridView* TF_dbchild::grid_view(QWidget* grid, int level)
{
    if (auto* control = qobject_cast<rv::GridControl*>(grid))
        return control->level(level);
    return qobject_cast<rv::GridView*>(grid);
}

// Looks for a grid in three steps: the one the table already has, else a child widget of the host,
// else a new one if the program builds its grids itself. Whatever comes out is stored in
// table->grid, and that includes null when no step applies.
QWidget* TF_dbchild::create_table_grid(Ttable_property_rec* table)
{
    if (!table || !table->grid_host)
        return nullptr;
    QWidget* host = table->grid_host;
    QWidget* result = nullptr;
    QWidget* candidate = table->grid;
    if (!candidate) {
        // Only direct children are looked at, and the first widget among them is taken even if it
        // turns out not to be a grid.
        for (QObject* o : host->children())
            if (auto* w = qobject_cast<QWidget*>(o)) {
                candidate = w;
                break;
            }
    }
    if (auto* tree = qobject_cast<rv::TreeList*>(candidate)) {
        // A tree that already exists keeps its own field names unless the table's data gives
        // others. A tree built below has none yet and takes them without this test.
        if (table->has_data(QStringLiteral("ParentField")))
            tree->setParentField(table->data_value(QStringLiteral("ParentField")));
        if (table->has_data(QStringLiteral("KeyField")))
            tree->setKeyField(table->data_value(QStringLiteral("KeyField")));
        tree->setDataSource(table->data_source);
        result = tree;
    } else if (auto* control = qobject_cast<rv::GridControl*>(candidate); control && control->levelCount() > 0) {
        rv::GridView* view = control->level(0);
        view->setDataSource(table->data_source);
        // The option can only switch the new row on here; an existing view that already shows it
        // is left as it is.
        if (rv::yes_no(table->data_value(QStringLiteral("show_new_row")), Qt::CaseInsensitive))
            view->setNewItemRowVisible(true);
        result = control;
    } else if (program && program->auto_build) {
        const QString name = QStringLiteral("Dgrid_") + table->table_no;
        // The kind is compared in lower case. "tree" and "band" are special, and any other value,
        // an empty one too, gives a plain table view.
        const QString kind = table->data_value(QStringLiteral("dbgrid_class")).toLower();
        if (kind == QLatin1String("tree")) {
            auto* tree = new rv::TreeList(host);
            tree->setObjectName(name);
            tree->setDataSource(table->data_source);
            tree->setParentField(table->data_value(QStringLiteral("ParentField")));
            tree->setKeyField(table->data_value(QStringLiteral("KeyField")));
            tree->setRootValue(table->data_value(QStringLiteral("RootValue")));
            result = tree;
        } else {
            auto* control = new rv::GridControl(host);
            control->setObjectName(name);
            // The view's name is built from the grid's: for table "01" the control is "Dgrid_01"
            // and its view "Dgrid_01DBTableView1", or "Dgrid_01DBBandedTableView1" when banded.
            const bool banded = kind == QLatin1String("band");
            // Bound to the table's data source with its columns (build_table_columns,
            // build_banded_columns): its rows are read once, with them.
            rv::GridView* view = control->addLevel(banded ? rv::ViewKind::Banded : rv::ViewKind::Table,
                                                   name + (banded ? QStringLiteral("DBBandedTableView1")
                                                                  : QStringLiteral("DBTableView1")));
            if (banded && view->bandCount() == 0)
                view->addBand(QString());
            // A banded view is not given the new row here, even when the option asks for it.
            if (!banded && rv::yes_no(table->data_value(QStringLiteral("show_new_row")), Qt::CaseInsensitive))
                view->setNewItemRowVisible(true);
            result = control;
        }
        fill_host(host, result);
    }
    table->grid = result;
    return result;
}

// May be called again for the same grid: the look is applied anew on each call, while handlers are
// connected on the first one only. The level matters for grid controls and is ignored for trees.
void TF_dbchild::set_grid_view_options(QWidget* grid, Ttable_property_rec* table, int flag, int level)
{
    if (!grid || !table)
        return;
    const bool alternate = cfg_grid_cross_color;
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        // The tag ties the widget to its table: "01" becomes 1, and the handlers turn it back with
        // table_of_tag. A table number that is not numeric would give 0.
        tree->tag = table->table_no.toInt();
        tree->setStyles(&grid_styles);
        tree->model()->contentStyle = stBlueSky;
        if (alternate) {
            tree->model()->evenStyle = stBlueSky;
            tree->model()->oddStyle = stBlueLight;
        }
        QTreeView* tv = tree->treeView();
        tv->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->navigator()->setButtonVisible(rv::NavButton::Insert, false);
        tree->navigator()->setButtonVisible(rv::NavButton::Delete, false);
        tree->navigator()->setButtonVisible(rv::NavButton::Edit, false);
        tree->navigator()->setButtonVisible(rv::NavButton::Post, false);
        tree->navigator()->setButtonVisible(rv::NavButton::Cancel, false);
        // The mark sits on the tree itself, so a second call stops here. Without it each signal
        // would be connected again and its handler would run twice per event.
        if (tree->property("rv_wired").toBool())
            return;
        tree->setProperty("rv_wired", true);
        // The table is looked up from the tag at each draw instead of being captured, so the
        // lambda holds no pointer to a table record.
        tree->model()->customDraw = [this, tree](int rec_no, rv::GridColumn* c) {
            return rule_color(table_of_tag(tree->tag), rec_no, c);
        };
        connect(tree, &rv::TreeList::mouseReleased, this,
                [this, tree](const QPoint& p, Qt::MouseButton b, Qt::KeyboardModifiers m) { Dgrid_MMouseUp(tree, p, b, m); });
        connect(tree, &rv::TreeList::focusedColumnChanged, this,
                [this, tree](rv::GridColumn* a, rv::GridColumn* b) { cxDBTreeList1FocusedColumnChanged(tree, a, b); });
        connect(tree, &rv::TreeList::entered, this, &TF_dbchild::Dgrid_MEnter);
        connect(tree, &rv::TreeList::columnSizeChanged, this,
                [this, tree](rv::GridColumn* c) { cxDBTreeList1ColumnSizeChanged(tree, c); });
        // As this lies behind the rv_wired test, the value of can_group at the first call decides
        // whether the tree has the popup.
        if (table->can_group) {
            tree->treeView()->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(tree->treeView(), &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& p) {
                show_select_popup(tree, tree->treeView()->viewport()->mapToGlobal(p));
            });
        }
        return;
    }
    rv::GridView* view = grid_view(grid, level);
    if (!view)
        return;
    // Its looks set together: the styles' palette is handed down once.
    view->beginUpdate();
    // The guard pairs beginUpdate with endUpdate on every way out, including the early return for
    // a view that is already wired.
    const auto updated = qScopeGuard([view] { view->endUpdate(); });
    view->tag = table->table_no.toInt();
    view->setStyles(&grid_styles);
    view->setContentStyle(stBlueSky);
    view->setHeaderStyle(cxGreen);
    view->setSelectionStyle(stBlueBright);
    if (alternate)
        view->setAlternatingStyles(stBlueSky, stBlueLight);
    view->cycleAtRowEnds = false;
    view->tabMovesCells = view->enterMovesCells = view->focusFirstCellOnNewRecord = true;
    view->setCellHints(true);
    view->quickCustomization = true;
    view->setMultiSelect(true);
    // The navigator's buttons that change data are hidden, as they are for the tree above; its
    // other buttons are left as they are.
    for (rv::NavButton b : {rv::NavButton::Insert, rv::NavButton::Delete, rv::NavButton::Edit, rv::NavButton::Post,
                            rv::NavButton::Cancel})
        view->navigator()->setButtonVisible(b, false);
    view->setSorting(true);
    // Filtering follows can_group, while sorting is on for each view. This line is ahead of the
    // rv_wired test, so a later call picks up a changed can_group.
    view->setFiltering(table->can_group);
    view->filterMode = rv::FilterMode::Dataset;
    if (view->kind() == rv::ViewKind::Banded)
        view->bandSizing = false;
    view->setRowSizing(rv::yes_no(table->data_value(QStringLiteral("rowsize")), Qt::CaseInsensitive));
    // Settings that must follow a changed table belong above this test, and connections below it,
    // where they are made once per view.
    if (view->property("rv_wired").toBool())
        return;
    view->setProperty("rv_wired", true);
    view->model()->customDraw = [this, view](int rec_no, rv::GridColumn* c, bool stored) {
        return rule_color(table_of_tag(view->tag), rec_no, c, view->dataset(), stored);
    };
    connect(view, &rv::GridView::mousePressed, this,
            [this, view](const QPoint& p, Qt::MouseButton) { Dgrid_MDBBandedMouseDown(view, p); });
    // Over the rows the selection commands; over the headers the band menus.
    connect(view, &rv::GridView::contextPopup, this, [this, view](const QPoint& p, bool* handled) {
        // The empty area counts as rows here, so the popup also opens in a grid without records.
        // Hits on headers return with handled untouched, which leaves them to the view.
        const rv::GridHit hit = view->hitTest(p);
        if (hit.kind != rv::GridHit::Cell && hit.kind != rv::GridHit::None)
            return;
        // The event is claimed only if a popup was really shown; otherwise the view may go on with
        // its own handling.
        if (show_select_popup(grid_of_view(view), view->mapToGlobal(p)) && handled)
            *handled = true;
    });
    connect(view, &rv::GridView::cellClicked, this,
            [this, view](int row, rv::GridColumn* c, Qt::KeyboardModifiers m, bool* handled) {
                Dgrid_MDBTableView1CellClick(view, row, c, m, handled);
            });
    connect(view, &rv::GridView::focusedItemChanged, this,
            [this, view](rv::GridColumn* a, rv::GridColumn* b) { Dgrid_MDBTableView1FocusedItemChanged(view, a, b); });
    connect(view, &rv::GridView::entered, this, &TF_dbchild::Dgrid_MEnter);
    // A sort moves the current row to another place without moving the
    // dataset: the status line shows its place as the grid now shows it.
    // Once the grid has put its current row in its new place.
    const auto show_place = [this, view] {
        // Several forms and grids can be wired this way, so only the active form's grid on the
        // current dataset may write to the status line.
        if (active_child_form == this && view->dataset() && view->dataset() == current_dataset())
            show_record_count(view->dataset());
    };
    // Queued delivery runs the lambda from the event loop, after the slots connected directly to
    // the same signal. A direct connection could read the row's old place.
    connect(view->model(), &QAbstractItemModel::layoutChanged, this, show_place, Qt::QueuedConnection);
    connect(view->model(), &QAbstractItemModel::modelReset, this, show_place, Qt::QueuedConnection);
    connect(view, &rv::GridView::columnSizeChanged, this,
            [this, view](rv::GridColumn* c) { Dgrid_MDBTableView1ColumnSizeChanged(view, c); });
    // The band signals are connected for banded views only; a plain table view has no bands to
    // resize or move.
    if (view->kind() == rv::ViewKind::Banded) {
        connect(view, &rv::GridView::bandSizeChanged, this,
                [this, view](rv::GridBand* b) { Dgrid_MDBBandedTableView1BandSizeChanged(view, b); });
        connect(view, &rv::GridView::bandPosChanged, this,
                [this, view](rv::GridBand* b) { Dgrid_MBandPosChanged(view, b); });
    }
    // The selection popup and the table's own menu come with the row operations.
    Q_UNUSED(flag);
}

// Lets several rows be selected at once. A tree gets this through Qt's extended mode, where Ctrl
// and Shift add to the selection; a grid view has its own switch.
void TF_dbchild::set_grid_data_options(Ttable_property_rec* table)
{
    if (!table || !table->grid)
        return;
    if (auto* tree = qobject_cast<rv::TreeList*>(table->grid)) {
        tree->treeView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
        return;
    }
    if (rv::GridView* view = grid_view(table->grid))
        view->setMultiSelect(true);
}

// An edit_state of 0 or 1 counts as editing, 2 and above as browsing. The data source and the tree
// are switched together, so that the one does not accept edits while the other refuses them.
void TF_dbchild::set_tree_edit_mode(rv::TreeList* tree)
{
    if (!tree)
        return;
    const bool editing = edit_state < 2;
    if (rv::DataSource* src = tree->model()->dataSource())
        src->setAutoEdit(editing);
    tree->setEditing(editing);
    // While editing, single cells are selected, so the user can work in one field; when browsing,
    // a click takes the whole row.
    tree->treeView()->setSelectionBehavior(editing ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

// Editing and focus go together, so a locked column is also skipped when moving through cells. The
// locked style is used only if neither is_color nor cfg_grid_cross_color is set; otherwise the
// column keeps the style it had, for example stBlueSky after having been editable.
void TF_dbchild::set_column_editable(rv::GridColumn* column, bool on)
{
    if (!column)
        return;
    column->editable = on;
    column->focusable = on;
    if (on)
        column->contentStyle = stBlueSky;
    else if (!is_color && !cfg_grid_cross_color)
        column->contentStyle = cxnoenable;
    // The settings above are plain fields that announce nothing, so the owner, a view or a tree,
    // has to be told of the change.
    if (auto* view = qobject_cast<rv::GridView*>(column->parent()))
        view->columnChanged(column);
    else if (auto* tree = qobject_cast<rv::TreeList*>(column->parent()))
        tree->columnChanged(column);
}

// Works for columns owned by a grid view; a column of a tree is left unchanged.
void TF_dbchild::set_column_visible(TField_property_rec* field, bool visible)
{
    if (!field || !field->column)
        return;
    auto* column = qobject_cast<rv::GridColumn*>(field->column);
    if (auto* view = column ? qobject_cast<rv::GridView*>(column->parent()) : nullptr)
        view->setColumnVisible(column, visible);
}

// --- events ----------------------------------------------------------------------------

void TF_dbchild::Dgrid_MDBBandedMouseDown(rv::GridView* view, const QPoint& pos)
{
    last_hit = view->hitTest(pos);
    // Without a band nothing is written, so "@band_caption" and band_under_mouse change together
    // or not at all.
    auto set_band = [&](rv::GridBand* band) {
        if (!band)
            return;
        set_global_param(QStringLiteral("@band_caption"), band->caption, true);
        band_under_mouse = band;
    };
    switch (last_hit.kind) {
    case rv::GridHit::BandHeader:
        set_band(view->band(last_hit.band));
        break;
    case rv::GridHit::ColumnHeader:
        if (view->kind() == rv::ViewKind::Banded)
            set_band(last_hit.column ? last_hit.column->band : nullptr);
        break;
    case rv::GridHit::Cell:
        // The field is looked up in the current table, so without one the previous field stays.
        if (cur_table && last_hit.column)
            field_under_mouse = get_field_property(cur_table->table_no, last_hit.column->fieldName);
        if (view->kind() == rv::ViewKind::Banded && last_hit.column)
            set_band(last_hit.column->band);
        break;
    case rv::GridHit::None:
        break;
    }
}

// Notes the clicked cell's text and column, then either toggles a row's mark or, when not editing,
// remembers the field. A click on the mark column while editing is not handled here and goes on to
// the view.
void TF_dbchild::Dgrid_MDBTableView1CellClick(rv::GridView* view, int row, rv::GridColumn* column,
                                              Qt::KeyboardModifiers modifiers, bool* handled)
{
    if (!column)
        return;
    // The column's place in the view's list serves as the model's column number, which is what
    // displayText needs.
    const int logical = int(std::find(view->columns().begin(), view->columns().end(), column) - view->columns().begin());
    clicked_text = view->model()->displayText(row, logical);
    // The table's grid is expected two levels above the view. If no table is found that way, the
    // tag gives it.
    Ttable_property_rec* table = get_table_property_by_grid(view->parentWidget() ? view->parentWidget()->parentWidget()
                                                                                 : nullptr);
    if (!table)
        table = table_of_tag(view->tag);
    if (!table)
        return;
    // The value help's focus change comes with the lookups.
    focused_column = view->focusedRow() == row ? column : nullptr;
    TField_property_rec* field = get_field_property(table->table_no, column->fieldName);
    if (table->sel_field && field == table->sel_field && edit_state > 1 && table->dataset) {
        rv::ClientDataset* ds = table->dataset;
        rv::Field* f = ds->findField(column->fieldName);
        if (f) {
            // The dataset's read-only state is lifted just for the mark and put back after the
            // catch block, so it returns to its former value even if marking throws. The new mark
            // is the opposite of the stored one.
            const bool was = ds->readOnly();
            ds->setReadOnly(false);
            try {
                set_row_mark(ds, f, !rv::yes_no(f->asString()));
            } catch (...) {
            }
            ds->setReadOnly(was);
        }
        // The click is claimed even when the dataset lacks the field, so the view does nothing
        // more with a click on the mark column.
        if (handled)
            *handled = true;
        return;
    }
    if (edit_state > 1)
        field_under_mouse = field;
    // Blob cells and Ctrl lookups come with the image fields and lookups.
    Q_UNUSED(modifiers);
}

void TF_dbchild::Dgrid_MDBTableView1FocusedItemChanged(rv::GridView* view, rv::GridColumn* previous,
                                                       rv::GridColumn* current)
{
    // Focus changes count only while editing, in the current table and with the keyboard in this
    // view. Changes made by code in another grid would otherwise replace focused_column.
    if (!cur_table || table_of_tag(view->tag) != cur_table || !view->tableView()->hasFocus() || edit_state >= 2)
        return;
    // Stored before the call, so grid_column_changed already finds the new column in
    // focused_column.
    focused_column = current;
    grid_column_changed(previous, current);
}

void TF_dbchild::Dgrid_MMouseUp(rv::TreeList* tree, const QPoint& pos, Qt::MouseButton /*button*/,
                                Qt::KeyboardModifiers /*modifiers*/)
{
    mouse_pos = pos;
    // The mouse position is relative to the visible part, so the header's scroll offset is added:
    // x 40 in a tree scrolled by 200 looks up the column at 240.
    rv::GridColumn* c = tree->columnAt(pos.x() + tree->treeView()->header()->offset());
    if (!c || c->fieldName.isEmpty())
        return;
    focused_column = c;
    const QModelIndex at = tree->treeView()->currentIndex();
    // The row comes from the current index and the column from the mouse. The parent must be
    // passed along, because a tree numbers its rows afresh under each parent.
    if (at.isValid())
        clicked_text = tree->model()->index(at.row(), int(std::find(tree->columns().begin(), tree->columns().end(), c)
                                                          - tree->columns().begin()),
                                            at.parent())
                           .data()
                           .toString();
}

// Follows the rules of the grid view's handler except that keyboard focus is not required, and
// only stores the column without calling grid_column_changed.
void TF_dbchild::cxDBTreeList1FocusedColumnChanged(rv::TreeList* tree, rv::GridColumn* /*previous*/,
                                                   rv::GridColumn* current)
{
    if (!cur_table || table_of_tag(tree->tag) != cur_table || edit_state >= 2)
        return;
    focused_column = current;
}

void TF_dbchild::Dgrid_MEnter()
{
    // Only edit states 3 and 5 note that the grid was entered; in other states the flag keeps its
    // value.
    if (edit_state != 3 && edit_state != 5)
        return;
    grid_focused = true;
}

// The counterpart of Dgrid_MEnter: entering the parent panel clears the flag in any edit state.
void TF_dbchild::pnl_parentEnter()
{
    grid_focused = false;
}
