/*
 * Lays out and runs data forms that show a master table with its detail tables, in resizable
 * panels or on tab pages. Binding gives a table its query, provider, client dataset and data
 * source, and the form assigns the widget that hosts its grid. Focus changes, mouse presses and
 * row keys then decide which table is current, and an unfinished edit can refuse the change.
 * Ctrl+double-click hides one part of a panel form and brings it back. The panels carry their
 * placement in the rv_align property, which the arranging code reads when sizes or visibility
 * change.
 */
#include "forms/multi_forms.h"

#include "shell/main_window.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/helpers_ui.h"
#include "core/login_checks.h"

#include "platform/data/column_text.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace {

// These thicknesses enter the sums in arrange and arrange_right, so the bars stay equally thick at
// whatever size the form has.
constexpr int splitter1_width = 9;
constexpr int splitter2_height = 3;

const QString too_many_tables = QStringLiteral("指定的窗体过多!");

// In these two states the enter handlers below let the current table change freely.
bool browsing(const TF_child* form)
{
    return form->edit_state == es_browse || form->edit_state == es_query_only;
}

// What the user is told when the page does not follow his click because
// the row being edited is neither saved nor cancelled, as 退出 tells him.
void say_edit_unsaved(QObject* context)
{
    // After the click that was refused has ended: the box is no part of it.
    QMetaObject::invokeMethod(
        context, [] { rv::msg::warning(QStringLiteral("数据没有保存,请先保存或取消!")); }, Qt::QueuedConnection);
}

// Not the opposite of browsing: es_delete and es_page_change belong to neither, so they bring no
// warning about unsaved data.
bool editing_a_row(const TF_child* form)
{
    return form->edit_state == es_insert || form->edit_state == es_modify;
}

// A bar dragged to resize a panel: along x (the grid panel's width) or
// along y (the edit panel's height).
class DragBar : public QFrame {
public:
    // The bar knows no panel. One callback reads the present size and the other applies a new one,
    // so the owner decides what is resized and what is laid out again.
    DragBar(QWidget* parent, Qt::Orientation along, std::function<int()> size,
            std::function<void(int)> set_size)
        : QFrame(parent), m_along(along), m_size(std::move(size)), m_set(std::move(set_size))
    {
        setCursor(along == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        setFrameShape(QFrame::NoFrame);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Point and size are taken together at the press, because the moves are measured from
        // there.
        m_start = pos_of(e);
        m_from = m_size();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // The new size is the size at the press plus the whole distance since then: a panel of 209
        // pressed at 500 and dragged to 530 becomes 239. A drag beyond the edge stops at 0.
        if (e->buttons() & Qt::LeftButton)
            m_set(std::max(0, m_from + pos_of(e) - m_start));
    }

private:
    int pos_of(QMouseEvent* e) const
    {
        // Global coordinates are needed because the bar itself moves during the drag, which would
        // shift local ones under the mouse.
        const QPoint p = e->globalPosition().toPoint();
        return m_along == Qt::Horizontal ? p.x() : p.y();
    }
    Qt::Orientation m_along;
    std::function<int()> m_size;
    std::function<void(int)> m_set;
    int m_start = 0, m_from = 0;
};

QFrame* panel(QWidget* parent, const QString& name)
{
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    return p;
}

// Calls `entered` when the focus moves into `area` from outside it.
void on_enter(QObject* context, QWidget* area, std::function<void()> entered)
{
    // The connection is tied to the context object and ends with it.
    QObject::connect(qApp, &QApplication::focusChanged, context,
                     [area, entered = std::move(entered)](QWidget* old, QWidget* now) {
                         // A move between two widgets of the area is no entry. A null old widget
                         // counts as outside, so focus returning from another application enters
                         // again.
                         if (now && (now == area || area->isAncestorOf(now))
                             && !(old && (old == area || area->isAncestorOf(old))))
                             entered();
                     });
}

// Calls `used` when a grid inside `area` is pressed with the mouse or has
// its row moved by a key, whether or not it had the focus already: the focus
// can stay in a grid while another table is current (the lines clicked while
// the header was being edited keep it after the edit ends), and the table
// the user turns to is the one whose row he picks.
class GridUse : public QObject {
public:
    GridUse(QObject* context, QWidget* area, std::function<void()> used)
        : QObject(context), m_area(area), m_used(std::move(used))
    {
        // Filtering at the application also catches grids that are created later, with no need to
        // hook each view. The filter returns false, so the events still reach their receivers.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Mouse events arrive at the view's viewport but key events at the view itself, hence
            // the different casts in the two cases.
            if (auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
                view && watched == view->viewport() && inside(view)) {
                // Runs before the grid handles the press, so the change of table is already made
                // or refused when the row moves. The test for a refusal has to follow it.
                m_used();
                // A double-click begins with an ordinary press, which has brought the warning
                // already.
                if (event->type() == QEvent::MouseButtonPress)
                    tell_when_refused(view);
            }
            break;
        case QEvent::KeyPress:
            if (auto* view = qobject_cast<QAbstractItemView*>(watched);
                view && moves_row(static_cast<QKeyEvent*>(event)) && inside(view))
                m_used();
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool inside(const QWidget* w) const { return m_area && m_area->isAncestorOf(w); }
    // A grid of another table clicked while a row is edited stays as it
    // was: the user hears why rather than seeing his typing go nowhere.
    void tell_when_refused(const QWidget* view) const
    {
        // The parent is the context given to the constructor; one that is no data form gets no
        // message.
        auto* form = qobject_cast<TF_dbchild*>(parent());
        if (!form || !editing_a_row(form) || !form->table_props)
            return;
        // A table's grid may be the view itself or a widget around it, so both are compared.
        for (const auto& t : *form->table_props)
            if (t->grid && (t->grid == view || t->grid->isAncestorOf(view))) {
                // The callback has had its chance to make this table current. If another one still
                // is, the edit held it back.
                if (t.get() != form->cur_table)
                    say_edit_unsaved(form);
                return;
            }
    }
    static bool moves_row(const QKeyEvent* e)
    {
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        // In a table view Home and End alone move along the row, so they count only together with
        // Ctrl.
        case Qt::Key_Home:
        case Qt::Key_End:
            return e->modifiers().testFlag(Qt::ControlModifier);
        default:
            return false;
        }
    }

    QPointer<QWidget> m_area;
    std::function<void()> m_used;
};

// The table of a grid area becomes current on the focus coming in from
// outside and on each use of a grid inside it.
void on_enter_or_use(QObject* context, QWidget* area, const std::function<void()>& entered)
{
    on_enter(context, area, entered);
    // No pointer is kept: the context owns the filter as its child and deletes it.
    new GridUse(context, area, entered);
}

// As `on_enter`, and also on a press of the mouse on a box inside `area`
// that has the focus already: the focus can stay in a header box while
// another table is current (the box clicked while a line was edited, which
// was refused, keeps it after 取消), and the box the user clicks again is
// the table he turns to.
class BoxPress : public QObject {
public:
    BoxPress(QObject* context, QWidget* area, std::function<void()> pressed)
        : QObject(context), m_area(area), m_pressed(std::move(pressed))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && m_area) {
            auto* w = qobject_cast<QWidget*>(watched);
            // The press has to hit the widget that holds the focus, so one on a label without
            // focus does nothing here.
            if (w && w == QApplication::focusWidget() && m_area->isAncestorOf(w))
                m_pressed();
        }
        return false;
    }

private:
    QPointer<QWidget> m_area;
    std::function<void()> m_pressed;
};

void on_enter_or_press(QObject* context, QWidget* area, const std::function<void()>& entered)
{
    on_enter(context, area, entered);
    new BoxPress(context, area, entered);
}

// The grid of the current table, else of table "01".
QWidget* current_grid(TF_dbchild* form)
{
    // Table "01" may be missing or have no grid yet, so callers must accept null.
    Ttable_property_rec* t = form->cur_table ? form->cur_table : form->get_table_property(S("01"));
    return t ? t->grid : nullptr;
}

// The Ctrl+double-click handlers on every table's grid that has none yet:
// the master's for table "01", the detail's for the others.
void attach_double_clicks(TF_dbchild* form, const std::function<void()>& master,
                          const std::function<void()>& detail)
{
    if (!form->table_props)
        return;
    for (const auto& t : *form->table_props) {
        QWidget* grid = t->grid;
        // The mark makes repeated calls harmless: a second connection would run the switch twice
        // on one double-click and so undo it.
        if (!grid || grid->property("rv_dblclick").toBool())
            continue;
        // A reference here, but the lambdas below capture a copy of the function, so they outlast
        // the caller's temporaries.
        const std::function<void()>& handler = t->table_no == QLatin1String("01") ? master : detail;
        if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
            QObject::connect(tree->treeView(), &QAbstractItemView::doubleClicked, form,
                             [handler](const QModelIndex&) { handler(); });
        } else if (rv::GridView* view = TF_dbchild::grid_view(grid)) {
            QObject::connect(view, &rv::GridView::doubleClicked, form, [handler, view](const QPoint&) {
                const bool switching = ctrl_pressed();
                handler();
                // The Ctrl held for the switch made the double-click's first
                // press take the row out of the selection: the current row
                // stays highlighted.
                if (switching && view->focusedRow() >= 0)
                    view->selectRow(view->focusedRow(), true);
            });
        } else {
            // A grid of another kind stays unmarked and is looked at again on the next call.
            continue;
        }
        grid->setProperty("rv_dblclick", true);
    }
}

// Ctrl+double-click on the master grid: the right side (edit panel and
// detail grids) goes, the master grid takes the form; a second one brings
// the right side back beside the grid.
void master_switch(TF_dbchild* form, Tside_panels& p)
{
    // A current table whose pnl_visible option reads as no keeps the right side in place.
    if (form->cur_table && !rv::yes_no(form->cur_table->data_value(S("pnl_visible")), Qt::CaseSensitive, true))
        return;
    if (!ctrl_pressed())
        return;
    QWidget* grid = current_grid(form);
    // The panel's own hidden flag is the memory of this switch; isHidden reads it even while the
    // form itself is not on screen.
    if (!p.pnl_right->isHidden()) {
        p.pnl_right->hide();
        // Width and alignment are saved before arrange stretches the panel over the form, since
        // the way back needs both.
        p.hidden_left_width = p.pnl_left->width();
        p.hidden_left_align = p.pnl_left->property("rv_align").toString();
        p.pnl_left->setProperty("rv_align", S("client"));
        p.Splitter1->hide();
        form->grid_focused = true;
        // Alone on the form the grid can also be reached with Tab; beside the edit panel it takes
        // the focus by click.
        if (grid)
            grid->setFocusPolicy(Qt::StrongFocus);
    } else {
        p.pnl_right->show();
        p.pnl_left->setProperty("rv_align", p.hidden_left_align);
        // For a left-aligned panel arrange takes the width from the panel itself, so the saved
        // width must be back before it runs.
        p.pnl_left->resize(p.hidden_left_width, p.pnl_left->height());
        p.Splitter1->show();
        form->grid_focused = false;
        if (grid)
            grid->setFocusPolicy(Qt::ClickFocus);
    }
    p.arrange(form);
}

// Ctrl+double-click on a detail grid: the master grid and the edit panel go
// (the detail grids fill the form) or come back.
void detail_switch(TF_dbchild* form, Tside_panels& p)
{
    if (!ctrl_pressed())
        return;
    // The left panel's state decides for both panels and both bars, so the four go and come
    // together.
    const bool show = p.pnl_left->isHidden();
    p.pnl_left->setVisible(show);
    p.pnl_parent->setVisible(show);
    // Without the panels beside and above it the bars have nothing to size.
    p.Splitter1->setVisible(show);
    p.Splitter2->setVisible(show);
    p.arrange(form);
}

void left_enter(TF_dbchild* form)
{
    // Outside browsing the switch is allowed only if table "01" is current already; a detail row
    // being edited keeps its own table current.
    if (!(browsing(form) || (form->cur_table && form->cur_table->table_no == QLatin1String("01"))))
        return;
    form->set_cur_table(form->get_table_property(S("01")));
    form->grid_focused = true;
}

void parent_enter(TF_dbchild* form)
{
    // The base handler is named explicitly, past the overrides that call this function. It runs
    // even when the switch below is refused.
    form->TF_dbchild::pnl_parentEnter();
    if (!(browsing(form) || (form->cur_table && form->cur_table->table_no == QLatin1String("01"))))
        return;
    form->set_cur_table(form->get_table_property(S("01")));
    form->grid_focused = false;
}

// The master grid panel gives way when the edit panel would not fit beside
// it, then the data form sizes and centres the edit panel.
void fit_side(TF_dbchild* form, Tside_panels& p, Ttable_property_rec* table)
{
    // No main window (its width unknown): nothing to fit into.
    if (form->main_client_width > 0) {
        form->resize(form->main_client_width, form->height());
        const int parent_width = form->width() - p.pnl_left->width();
        // With a form 1000 wide, a left panel of 209 and an edit panel of 850, the remaining 791
        // is too little: the left panel shrinks to 1000 - 850 - 9 - 15 = 126. It cannot go below
        // 0.
        if (parent_width < p.pnl_M->width())
            p.pnl_left->resize(std::max(0, form->width() - p.pnl_M->width() - p.Splitter1->width() - 15),
                               p.pnl_left->height());
    }
    // The first pass gives the panels their widths before the edit panel is fitted; the second
    // takes up whatever sizes the fitting has changed.
    p.arrange(form);
    // Named explicitly because the forms' own fit_edit_panel calls this function and a virtual
    // call would come back here.
    form->TF_dbchild::fit_edit_panel(table);
    p.arrange(form);
}

} // namespace

// --- TF_two -------------------------------------------------------------------------

TF_two::TF_two(QWidget* owner) : TF_dbchild(owner)
{
    // The chain runs from query to provider to client dataset to data source. Without the data
    // module the query is made with no connection.
    dbs_d = new rv::SqlQuery(Dm_Data ? &Dm_Data->morvi_erp : nullptr, this);
    dbs_d->setObjectName(S("dbs_d"));
    prd_d = new rv::Provider(this);
    prd_d->setObjectName(S("prd_d"));
    prd_d->setDataset(dbs_d);
    hook_provider_messages(prd_d);
    prd_d->onGetTableName = [this](rv::Provider& p) { return prd_dGetTableName(p); };
    dbc_D = new rv::ClientDataset(this);
    dbc_D->setObjectName(S("dbc_D"));
    dbc_D->setProvider(prd_d);
    // Ties the detail to the master's data source. TF_multi_pages takes this link off again in its
    // constructor.
    dbc_D->setMasterSource(dsr_M);
    dbc_D->setPacketRecords(0);
    dsr_D = new rv::DataSource(this);
    dsr_D->setObjectName(S("dsr_D"));
    dsr_D->setDataset(dbc_D);
    // The master's provider comes from the base class; here it gets its table name from table
    // "01", as prd_d gets its own from table "02".
    prd_M->onGetTableName = [this](rv::Provider& p) { return prd_MGetTableName(p); };
}

namespace {

// Throws rather than hand a provider an empty name, so a missing table and a blank name both stop
// the request here.
QString table_name_of(TF_dbchild* form, const char* table_no)
{
    Ttable_property_rec* t = form->get_table_property(S(table_no));
    if (!t || t->table_name.isEmpty())
        throw rv::DataError(lang_msg(S("pointer_null")));
    return t->table_name;
}

} // namespace

QString TF_two::prd_MGetTableName(rv::Provider& /*provider*/)
{
    return table_name_of(this, "01");
}

QString TF_two::prd_dGetTableName(rv::Provider& /*provider*/)
{
    return table_name_of(this, "02");
}

// The tag repeats the table number, as it does for the detail and for the tables that TF_multi
// adds.
void TF_two::bind_master(Ttable_property_rec* table)
{
    table->dataset = dbc_m;
    table->sql_dataset = dbs_m;
    table->data_source = dsr_M;
    dbc_m->setTag(1);
}

void TF_two::bind_detail(Ttable_property_rec* table)
{
    table->dataset = dbc_D;
    table->sql_dataset = dbs_d;
    table->data_source = dsr_D;
    dbc_D->setTag(2);
}

// --- the side panels ------------------------------------------------------------------

void Tside_panels::make(QWidget* form)
{
    pnl_left = panel(form, S("pnl_left"));
    pnl_left->setProperty("rv_align", S("left"));
    // A starting width, as 248 below is a starting height; dragging the bars changes both later.
    pnl_left->resize(209, pnl_left->height());
    // The callbacks keep this and form. The callers pass themselves as the form and hold the
    // panels as part of the same object, so both live equally long.
    Splitter1 = new DragBar(
        form, Qt::Horizontal, [this] { return pnl_left->width(); },
        [this, form](int w) {
            pnl_left->resize(w, pnl_left->height());
            arrange(form);
        });
    Splitter1->setObjectName(S("Splitter1"));
    Splitter1->resize(splitter1_width, Splitter1->height());
    pnl_right = panel(form, S("pnl_right"));
    pnl_right->setProperty("rv_align", S("client"));
    pnl_parent = panel(pnl_right, S("pnl_parent"));
    pnl_parent->setProperty("rv_align", S("top"));
    pnl_parent->resize(pnl_parent->width(), 248);
    pnl_M = panel(pnl_parent, S("pnl_M"));
    pnl_M->setFrameShape(QFrame::Panel);
    pnl_M->setFrameShadow(QFrame::Sunken);
    pnl_M->setFocusPolicy(Qt::TabFocus);
    // A change of height touches the right side alone, so arrange_right is enough.
    Splitter2 = new DragBar(
        pnl_right, Qt::Vertical, [this] { return pnl_parent->height(); },
        [this](int h) {
            pnl_parent->resize(pnl_parent->width(), h);
            arrange_right();
        });
    Splitter2->setObjectName(S("Splitter2"));
    Splitter2->resize(Splitter2->width(), splitter2_height);
    pnl_bottom = panel(pnl_right, S("pnl_bottom"));
    pnl_bottom->setProperty("rv_align", S("client"));
}

// Works from left to right with x as the next free column, and hidden parts take no room. In a
// form 1000 wide a left panel of 209 puts Splitter1 at 209 and the right side at 218, with 782
// left for it.
void Tside_panels::arrange(QWidget* form)
{
    const int h = form->height();
    const bool right_shown = !pnl_right->isHidden();
    int x = 0;
    if (!pnl_left->isHidden()) {
        // With the right side hidden the left panel gets the full width, whatever its alignment
        // says.
        if (client_aligned(pnl_left) || !right_shown)
            pnl_left->setGeometry(0, 0, right_shown ? std::max(0, form->width() - pnl_right->width()) : form->width(),
                                  h);
        else
            pnl_left->setGeometry(0, 0, pnl_left->width(), h);
        x = pnl_left->width();
    }
    if (!Splitter1->isHidden()) {
        Splitter1->setGeometry(x, 0, splitter1_width, h);
        x += splitter1_width;
    }
    if (right_shown) {
        if (client_aligned(pnl_left) && !pnl_left->isHidden())
            pnl_right->setGeometry(x, 0, pnl_right->width(), h);
        else
            pnl_right->setGeometry(x, 0, std::max(0, form->width() - x), h);
        // The splitter sits at the right side's left edge.
        if (!Splitter1->isHidden())
            Splitter1->move(pnl_right->x() - splitter1_width, 0);
    }
    // Called directly because the children may need new places while pnl_right keeps its size, as
    // when the panel above the detail grids has just been hidden.
    arrange_right();
}

// Works downward in the same way. In a right side 600 high, pnl_parent at 248 puts Splitter2 at
// 248 and pnl_bottom at 251, with 349 left for it. If the upper parts need more than there is, the
// rest becomes 0.
void Tside_panels::arrange_right()
{
    const int w = pnl_right->width();
    int y = 0;
    if (!pnl_parent->isHidden()) {
        // Aligned to the whole side without the lines below, it fills it.
        const bool fills = client_aligned(pnl_parent) && pnl_bottom->isHidden();
        pnl_parent->setGeometry(0, 0, w, fills ? pnl_right->height() : pnl_parent->height());
        y = pnl_parent->height();
        // pnl_M has no anchors: it stays in the middle.
        pnl_M->move(std::max(0, (w - pnl_M->width()) / 2), pnl_M->y());
    }
    if (!Splitter2->isHidden()) {
        Splitter2->setGeometry(0, y, w, splitter2_height);
        y += splitter2_height;
    }
    pnl_bottom->setGeometry(0, y, w, std::max(0, pnl_right->height() - y));
}

// --- TF_two_ext2 ---------------------------------------------------------------------

TF_two_ext2::TF_two_ext2(QWidget* owner) : TF_two(owner)
{
    // The panels have to exist before the filter and the enter handlers are put on them.
    make(this);
    pnl_right->installEventFilter(this);
    on_enter_or_use(this, pnl_left, [this] { pnl_leftEnter(); });
    on_enter_or_press(this, pnl_parent, [this] { pnl_parentEnter(); });
    on_enter_or_use(this, pnl_bottom, [this] { pnl_bottomEnter(); });
}

TF_two_chg::TF_two_chg(QWidget* owner) : TF_two_ext2(owner)
{
    if (p_show_chg)
        connect(p_show_chg, &QAction::triggered, this, [this] { p_show_chgClick(); });
    // The action is looked up by object name below p_select. Either of them may be missing, and
    // then nothing is connected.
    if (QAction* collect = p_select ? p_select->findChild<QAction*>(QStringLiteral("p_collect")) : nullptr) {
        collect->setVisible(true);
        connect(collect, &QAction::triggered, this, [this] { p_collectClick(); });
    }
}

// Takes two tables: the first gets the left panel and the edit panel, the second the bottom panel
// and no edit panel. Another number throws instead of leaving its table without a dataset.
void TF_two_ext2::bind_table_components(Ttable_property_rec* table)
{
    if (table->table_no == QLatin1String("01")) {
        bind_master(table);
        table->grid_host = pnl_left;
        table->edit_panel = pnl_M;
    } else if (table->table_no == QLatin1String("02")) {
        bind_detail(table);
        table->grid_host = pnl_bottom;
        table->edit_panel = nullptr;
    } else {
        throw rv::DataError(too_many_tables);
    }
}

void TF_two_ext2::fit_edit_panel(Ttable_property_rec* table)
{
    // The object goes in twice, as the data form and as the holder of its side panels.
    fit_side(this, *this, table);
}

void TF_two_ext2::FormShow()
{
    TF_two::FormShow();
    // Follows the base call because a table whose grid is still missing at this point would be
    // skipped.
    attach_double_clicks(this, [this] { Dgrid_MDblClick(); }, [this] { Dgrid_SDblClick(); });
}

void TF_two_ext2::pnl_leftEnter()
{
    left_enter(this);
}

void TF_two_ext2::pnl_parentEnter()
{
    parent_enter(this);
}

// Stricter than the other two handlers: outside browsing nothing changes, even when table "02" is
// the one being edited, and grid_focused keeps its value.
void TF_two_ext2::pnl_bottomEnter()
{
    if (!browsing(this))
        return;
    set_cur_table(get_table_property(S("02")));
    grid_focused = true;
}

void TF_two_ext2::Dgrid_MDblClick()
{
    master_switch(this, *this);
}

void TF_two_ext2::Dgrid_SDblClick()
{
    detail_switch(this, *this);
}

void TF_two_ext2::resizeEvent(QResizeEvent* event)
{
    // The side panels sit in no layout, so a resize of the form has to place them again after the
    // base has done its part.
    TF_two::resizeEvent(event);
    arrange();
}

bool TF_two_ext2::eventFilter(QObject* watched, QEvent* event)
{
    // This resizes the children and not pnl_right itself, so it cannot set off the same event
    // again. The event then goes on to the base.
    if (watched == pnl_right && event->type() == QEvent::Resize)
        arrange_right();
    return TF_two::eventFilter(watched, event);
}

// --- TF_two_float --------------------------------------------------------------------

TF_two_float::TF_two_float(QWidget* owner) : TF_two(owner)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    pnl_m = panel(this, S("pnl_m"));
    lay->addWidget(pnl_m);
    // Kept out of the layout, so it takes no room from pnl_m, and hidden from the start.
    pnl_float = panel(this, S("pnl_float"));
    pnl_float->hide();
}

void TF_two_float::bind_table_components(Ttable_property_rec* table)
{
    if (table->table_no == QLatin1String("01")) {
        bind_master(table);
        table->grid_host = pnl_m;
    } else if (table->table_no == QLatin1String("02")) {
        bind_detail(table);
        table->grid_host = pnl_float;
    } else {
        throw rv::DataError(too_many_tables);
    }
    // The grids are edited in place.
    table->edit_panel = nullptr;
}

// --- TF_multi ------------------------------------------------------------------------

TF_multi::TF_multi(QWidget* owner) : TF_two(owner) {}

// Tables "01" and "02" use the sets that TF_two has built. A further one, such as "03", gets its
// own set named dbs_03, prd_03, dbc_03 and dsr_03, owned by the form. A repeated call would build
// another set, so such a table is to be bound once.
void TF_multi::bind_table_components(Ttable_property_rec* table)
{
    const QString nn = table->table_no;
    if (nn == QLatin1String("01")) {
        bind_master(table);
        return;
    }
    if (nn == QLatin1String("02")) {
        bind_detail(table);
        return;
    }
    auto* q = new rv::SqlQuery(Dm_Data ? &Dm_Data->morvi_erp : nullptr, this);
    q->setObjectName(S("dbs_") + nn);
    auto* p = new rv::Provider(this);
    p->setObjectName(S("prd_") + nn);
    p->setProperty("tag", nn.toInt());
    p->setDataset(q);
    // One handler serves these providers; the provider it receives carries the table number as its
    // tag, 3 for table "03".
    p->onGetTableName = [this](rv::Provider& pr) { return prd_oGetTableName(pr); };
    hook_provider_messages(p);
    auto* c = new rv::ClientDataset(this);
    c->setObjectName(S("dbc_") + nn);
    c->setProvider(p);
    c->setPacketRecords(0);
    auto* s = new rv::DataSource(this);
    s->setObjectName(S("dsr_") + nn);
    s->setDataset(c);
    c->setTag(nn.toInt());
    table->dataset = c;
    table->sql_dataset = q;
    table->data_source = s;
}

void TF_multi::open_all_tables()
{
    // Without a program, or unless its is_multi option reads as yes, the base's way of opening
    // applies.
    if (!program || !rv::yes_no(list_value(program->data, S("is_multi")), Qt::CaseInsensitive)) {
        TF_two::open_all_tables();
        return;
    }
    if (!table_props)
        return;
    // One try covers the whole loop: the first table that fails ends it, and the tables after it
    // are not opened.
    try {
        // Marks the first table that has a dataset. It opens with the parameters it already holds,
        // while the later ones get those of dbc_m, so that one set of values serves them.
        bool first = true;
        for (const auto& t : *table_props) {
            rv::ClientDataset* ds = t->dataset;
            if (!ds)
                continue;
            ds->close();
            if (!first) {
                if (t->sql_dataset)
                    t->sql_dataset->close();
                params_copy(dbc_m->params(), ds->params());
            }
            first = false;
            ds->open();
        }
    } catch (const std::exception& e) {
        open_failed(e);
    }
}

// --- pages of TF_multi_ext1 and TF_multi_ext2 ----------------------------------------------

TF_multi_pages::TF_multi_pages(QWidget* owner) : TF_multi(owner)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    pgctrl_M = new QTabWidget(this);
    pgctrl_M->setObjectName(S("pgctrl_M"));
    lay->addWidget(pgctrl_M);
    // The pages are independent: a detail follows a master only where the
    // table's data options say so.
    dbc_D->setMasterSource(nullptr);
    connect(pgctrl_M, &QTabWidget::currentChanged, this, [this](int index) {
        // The tab has already changed when this signal comes, so a refusal means setting the old
        // page back, with signals blocked to keep this handler from running again. While m_page is
        // below 0 no page is recorded and nothing is refused.
        if (m_page >= 0 && index != m_page && !pgctrl_MChanging()) {
            const QSignalBlocker quiet(pgctrl_M);
            pgctrl_M->setCurrentIndex(m_page);
            if (editing_a_row(this))
                say_edit_unsaved(this);
            return;
        }
        m_page = index;
        pgctrl_MChange();
    });
}

// The page is found by its name, such as tabsheet03, and made only when missing, so a second call
// for a table returns the same page.
QWidget* TF_multi_pages::table_page(Ttable_property_rec* table, const QString& caption)
{
    const QString name = S("tabsheet") + table->table_no;
    auto* page = pgctrl_M->findChild<QWidget*>(name);
    if (!page) {
        page = new QWidget;
        page->setObjectName(name);
        page->setProperty("tag", table->table_no.toInt());
        // The first tab added becomes current and would run the change handler while the pages are
        // still being built. With the signal blocked, m_page has to be brought up to date by hand.
        const QSignalBlocker quiet(pgctrl_M);
        pgctrl_M->addTab(page, caption);
        m_page = pgctrl_M->currentIndex();
    }
    return page;
}

// True means that the page may be left. States outside this list refuse, insert and modify among
// them.
bool TF_multi_pages::pgctrl_MChanging()
{
    return edit_state == es_delete || edit_state == es_browse || edit_state == es_page_change
        || edit_state == es_query_only;
}

void TF_multi_pages::pgctrl_MChange()
{
    Ttable_property_rec* table = get_table_property(active_page_table());
    set_cur_table(table);
    // A page without a table or with a read-only one puts the form in es_page_change, a state in
    // which pgctrl_MChanging lets the user leave again.
    if (!table || table->is_readonly)
        set_edit_state(this, es_page_change);
}

void TF_multi_pages::FormShow()
{
    TF_multi::FormShow();
}

// --- TF_multi_ext1 ---------------------------------------------------------------------

TF_multi_ext1::TF_multi_ext1(QWidget* owner) : TF_multi_pages(owner) {}

void TF_multi_ext1::create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* table)
{
    const QString nn = table->table_no;
    QWidget* page = table_page(table, QString());
    auto* lay = new QHBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, page);
    split->setHandleWidth(3);
    split->setChildrenCollapsible(false);
    lay->addWidget(split);
    QFrame* left = panel(split, S("pnl_left") + nn);
    left->setProperty("rv_align", S("left"));
    QFrame* right = panel(split, S("pnl_right") + nn);
    right->setProperty("rv_align", S("client"));
    split->addWidget(left);
    split->addWidget(right);
    // The sides start at 300 to 600, and the stretch factor gives the extra width of a growing
    // page to the right one.
    split->setStretchFactor(1, 1);
    split->setSizes({300, 600});
    QFrame* inner = panel(right, S("pnl_M") + nn);
    inner->setFrameShape(QFrame::Panel);
    inner->setFrameShadow(QFrame::Sunken);
    // The inner panel holds the controls at its place in the right side's
    // top left corner, beside the grid, whatever the page's size.
    inner->move(0, 0);
    table->grid_host = left;
    table->edit_panel = inner;
    on_enter(this, inner, [this] { TF_dbchild::pnl_parentEnter(); });
    // This handler picks no table: pgctrl_MChange does that when the page changes.
    on_enter(this, left, [this] { grid_focused = true; });
}

// The tag is a plain number, so it is padded to match the table numbers again: 3 becomes "03".
// Without a page the text is empty.
QString TF_multi_ext1::active_page_table() const
{
    QWidget* page = pgctrl_M->currentWidget();
    return page ? two_digits(page->property("tag").toInt()) : QString();
}

void TF_multi_ext1::FormShow()
{
    TF_multi_pages::FormShow();
    // If page 0 is current already, this emits no signal and pgctrl_MChange does not run. From
    // another page the switch passes the same check as a click on a tab.
    if (created && pgctrl_M->count() > 0)
        pgctrl_M->setCurrentIndex(0);
}

// --- TF_multi_ext2 ---------------------------------------------------------------------

TF_multi_ext2::TF_multi_ext2(QWidget* owner) : TF_multi_pages(owner)
{
    // Replaces the 0 that TF_two's constructor has set for this dataset.
    dbc_D->setPacketRecords(-1);
}

void TF_multi_ext2::create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* table)
{
    QWidget* page = table_page(table, table->table_desc);
    // The page itself holds the grid, with no panel between them.
    table->grid_host = page;
    table->edit_panel = nullptr;
}

// The number comes from the tab's place and not from its tag. When the tabs are visible, index 2
// has two before it and gives "03"; hidden tabs are left out of the count. No current page, or a
// hidden one, gives the empty text.
QString TF_multi_ext2::active_page_table() const
{
    const int current = pgctrl_M->currentIndex();
    if (current < 0 || !pgctrl_M->isTabVisible(current))
        return QString();
    int place = 0;
    for (int i = 0; i < current; ++i)
        if (pgctrl_M->isTabVisible(i))
            ++place;
    return two_digits(place + 1);
}

void TF_multi_ext2::FormShow()
{
    TF_multi_pages::FormShow();
    if (pgctrl_M->count() > 0)
        pgctrl_M->setCurrentIndex(0);
    // These pages have no edit panel, so a grid is taken to have the focus from the start.
    grid_focused = true;
}

// --- TF_multi_ext3 ---------------------------------------------------------------------

TF_multi_ext3::TF_multi_ext3(QWidget* owner) : TF_multi(owner)
{
    // The page control is built inside pnl_bottom, so the panels must be made first.
    make(this);
    auto* lay = new QVBoxLayout(pnl_bottom);
    lay->setContentsMargins(0, 0, 0, 0);
    pgctrl_D = new QTabWidget(pnl_bottom);
    pgctrl_D->setObjectName(S("pgctrl_D"));
    pgctrl_D->setTabPosition(QTabWidget::East);
    pgctrl_D->tabBar()->setExpanding(false);
    lay->addWidget(pgctrl_D);
    connect(pgctrl_D, &QTabWidget::currentChanged, this, [this](int) { pgctrl_DChange(); });
    pnl_right->installEventFilter(this);
    on_enter_or_use(this, pnl_left, [this] { pnl_leftEnter(); });
    on_enter_or_press(this, pnl_parent, [this] { pnl_parentEnter(); });
    on_enter_or_use(this, pgctrl_D, [this] { pgctrl_DEnter(); });
}

void TF_multi_ext3::create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* table)
{
    const QString nn = table->table_no;
    if (nn == QLatin1String("01")) {
        table->grid_host = pnl_left;
        table->edit_panel = pnl_M;
        return;
    }
    // The numbers are compared as texts, which works while they have two digits; an empty text or
    // "00" stops here.
    if (nn < QLatin1String("02"))
        return;
    table->edit_panel = nullptr;
    // The count includes the master, so 2 means a single detail. Its number goes on the page
    // control's own tag, where pgctrl_DChange looks when there is no page.
    if (table_props && table_props->size() <= 2) {
        // One detail: its grid fills the page control, without a tab.
        table->grid_host = pgctrl_D;
        pgctrl_D->setProperty("tag", nn.toInt());
        return;
    }
    const QString name = S("tabsheet") + nn;
    auto* page = pgctrl_D->findChild<QWidget*>(name);
    if (!page) {
        page = new QWidget;
        page->setObjectName(name);
        page->setProperty("tag", nn.toInt());
        // Blocked so that the first tab added does not make its table current during the building.
        const QSignalBlocker quiet(pgctrl_D);
        pgctrl_D->addTab(page, table->table_desc);
    }
    table->grid_host = page;
}

void TF_multi_ext3::fit_edit_panel(Ttable_property_rec* table)
{
    fit_side(this, *this, table);
}

void TF_multi_ext3::FormShow()
{
    TF_multi::FormShow();
    if (created)
        attach_double_clicks(this, [this] { Dgrid_MDblClick(); }, [this] { Dgrid_SDblClick(); });
}

void TF_multi_ext3::pnl_leftEnter()
{
    left_enter(this);
}

void TF_multi_ext3::pnl_parentEnter()
{
    parent_enter(this);
}

// Unlike on TF_multi_pages, the tab may change during an edit. Outside browsing the page in front
// is then another one while the current table stays as it was.
void TF_multi_ext3::pgctrl_DChange()
{
    if (browsing(this)) {
        QWidget* page = pgctrl_D->currentWidget();
        const int tag = (page ? page : pgctrl_D)->property("tag").toInt();
        set_cur_table(get_table_property(two_digits(tag)));
    }
    grid_focused = true;
}

// Coming over from the master's panels changes no tab and so sends no signal; the table of the tab
// in front has to be made current here.
void TF_multi_ext3::pgctrl_DEnter()
{
    pgctrl_DChange();
}

void TF_multi_ext3::Dgrid_MDblClick()
{
    master_switch(this, *this);
}

void TF_multi_ext3::Dgrid_SDblClick()
{
    detail_switch(this, *this);
}

void TF_multi_ext3::resizeEvent(QResizeEvent* event)
{
    TF_multi::resizeEvent(event);
    arrange();
}

bool TF_multi_ext3::eventFilter(QObject* watched, QEvent* event)
{
    // The page control lies in a layout inside pnl_bottom, so placing that panel again also brings
    // the pages to the new size.
    if (watched == pnl_right && event->type() == QEvent::Resize)
        arrange_right();
    return TF_multi::eventFilter(watched, event);
}

#include "moc_multi_forms.cpp"
