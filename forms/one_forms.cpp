/*
 * Places a grid panel, a splitter bar and an edit panel side by side by hand, with no Qt layout
 * among the three. The constructor builds the panels and the descendants put a designed grid into
 * pnl_left. Dragging, fitting and the double-click change pnl_left's width or alignment or a
 * panel's hidden state and then call arrange(), which turns these into positions. Code that
 * changes one of them must call arrange() too, or the panels stay where they were.
 */
#include "forms/one_forms.h"

#include "shell/main_window.h"

#include "core/config.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_ui.h"

#include "platform/data/column_text.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// In pixels. fit_edit_panel() reads the width back from the widget, so the constructor has to give
// the bar this size before the first arrange().
constexpr int splitter_width = 9;

// The bar between the grid and the edit panel: dragging it sets the grid
// panel's width.
class SplitterBar : public QFrame {
public:
    SplitterBar(TF_one* form, QWidget* parent) : QFrame(parent), m_form(form)
    {
        setCursor(Qt::SplitHCursor);
        setFrameShape(QFrame::NoFrame);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Screen coordinates, because the bar itself moves during the drag and a position relative
        // to it would shift along.
        m_start = e->globalPosition().toPoint().x();
        m_width = m_form->pnl_left->width();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        // Reckoned from the press, not from the previous move, so clamped steps do not add up.
        // Pressed at 500 with the panel 299 wide, a move to 540 gives 339 and a move to 100 gives
        // -101, hence 0. While pnl_left is client aligned arrange() computes the width itself and
        // this one is lost.
        const int w = std::max(0, m_width + e->globalPosition().toPoint().x() - m_start);
        m_form->pnl_left->resize(w, m_form->pnl_left->height());
        m_form->arrange();
    }

private:
    TF_one* m_form;
    int m_start = 0, m_width = 0;
};

void fill(QWidget* host, QWidget* child)
{
    // The layout belongs to the host, so the grid follows whatever size arrange() gives the panel.
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(child);
}

// The designed grid's enter and Ctrl+double-click.
void attach_grid(TF_one* form, rv::GridControl* grid)
{
    // A null grid, or one without a first level, is left unconnected. Each call adds a connection,
    // and two of them would toggle the panel there and back on one double-click, so call it once
    // per grid.
    if (rv::GridView* view = grid ? grid->level(0) : nullptr)
        QObject::connect(view, &rv::GridView::doubleClicked, form, [form](const QPoint&) { form->Dgrid_MDblClick(); });
}

} // namespace

TF_one::TF_one(QWidget* owner) : TF_dbchild(owner)
{
    pnl_left = new QFrame(this);
    pnl_left->setObjectName(QStringLiteral("pnl_left"));
    pnl_left->setProperty("rv_align", QStringLiteral("left"));
    pnl_left->resize(299, pnl_left->height());
    auto* bar = new SplitterBar(this, this);
    bar->setObjectName(QStringLiteral("Splitter1"));
    bar->resize(splitter_width, bar->height());
    Splitter1 = bar;
    pnl_parent = new QFrame(this);
    pnl_parent->setObjectName(QStringLiteral("pnl_parent"));
    pnl_parent->setProperty("rv_align", QStringLiteral("client"));
    pnl_parent->setFrameShape(QFrame::NoFrame);
    pnl_M = new QFrame(pnl_parent);
    pnl_M->setObjectName(QStringLiteral("pnl_M"));
    pnl_M->setFrameShape(QFrame::Panel);
    pnl_M->setFrameShadow(QFrame::Sunken);
    // Both panels are plain frames: their mouse releases and resizes are handled in eventFilter()
    // instead of in subclasses.
    pnl_M->installEventFilter(this);
    pnl_parent->installEventFilter(this);
    // Entering the edit panel (pnl_parent or pnl_M): the panel's table is edited from its boxes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // The signal covers the whole application. Moving from box to box inside the panel has old
        // and now both within it and does not count as entering; coming back from no focus at all
        // (old is null) does.
        if (now && pnl_parent->isAncestorOf(now) && !(old && pnl_parent->isAncestorOf(old)))
            pnl_parentEnter();
    });
    prd_M->onGetTableName = [this](rv::Provider& p) { return prd_MGetTableName(p); };
}

void TF_one::bind_table_components(Ttable_property_rec* table)
{
    if (!table || table->table_no != QLatin1String("01"))
        return;
    table->dataset = dbc_m;
    table->sql_dataset = dbs_m;
    table->data_source = dsr_M;
    table->grid_host = pnl_left;
    table->edit_panel = pnl_M;
    dbc_m->setTag(1);
}

void TF_one::fit_edit_panel(Ttable_property_rec* table)
{
    // Takes effect once bind_table_components() has given the table pnl_M as its edit panel.
    if (!table || table->edit_panel != pnl_M)
        return;
    const int W = main_client_width;
    if (!pnl_M->isHidden()) {
        // No main window (W unknown): nothing to fit into.
        if (W > 0 && !pnl_left->isHidden() && W - pnl_left->width() - 25 < pnl_M->width()) {
            // Takes the missing width from the grid. With W 1000, the grid at 299 and pnl_M 700
            // wide, 1000 - 299 - 25 = 676 is too little, so pnl_left becomes 1000 - 700 - 9 - 15 =
            // 276 and pnl_parent 715.
            pnl_left->resize(W - pnl_M->width() - Splitter1->width() - 15, pnl_left->height());
            pnl_parent->resize(W - pnl_left->width() - Splitter1->width(), pnl_parent->height());
        }
        TF_dbchild::fit_edit_panel(table);
    } else {
        pnl_left->setProperty("rv_align", QStringLiteral("client"));
        grid_focused = true;
    }
    arrange();
}

QWidget* TF_one::current_grid()
{
    Ttable_property_rec* t = cur_table ? cur_table : get_table_property(QStringLiteral("01"));
    return t ? t->grid : nullptr;
}

void TF_one::Dgrid_MDblClick()
{
    if (!ctrl_pressed())
        return;
    if (cur_table && !rv::yes_no(cur_table->data_value(QStringLiteral("pnl_visible")), Qt::CaseSensitive, true))
        return;
    QWidget* grid = current_grid();
    if (!pnl_parent->isHidden()) {
        pnl_parent->hide();
        // Saved before the alignment changes: once client aligned, pnl_left is stretched by
        // arrange() and its former width could not be restored.
        hidden_left_width = pnl_left->width();
        hidden_left_align = pnl_left->property("rv_align").toString();
        pnl_left->setProperty("rv_align", QStringLiteral("client"));
        Splitter1->hide();
        grid_focused = true;
        // With the edit boxes gone the grid can also be reached by Tab; showing the panel again
        // limits it to clicks.
        if (grid)
            grid->setFocusPolicy(Qt::StrongFocus);
    } else {
        pnl_parent->show();
        pnl_left->setProperty("rv_align", hidden_left_align);
        pnl_left->resize(hidden_left_width, pnl_left->height());
        Splitter1->show();
        grid_focused = false;
        if (grid)
            grid->setFocusPolicy(Qt::ClickFocus);
    }
    arrange();
}

void TF_one::pnl_MClick()
{
    grid_focused = false;
}

QString TF_one::prd_MGetTableName(rv::Provider& /*provider*/)
{
    Ttable_property_rec* t = get_table_property(QStringLiteral("01"));
    // Throws rather than return an empty name, so the provider gets either a usable name or a
    // DataError.
    if (!t || t->table_name.isEmpty())
        throw rv::DataError(lang_msg(QStringLiteral("pointer_null")));
    return t->table_name;
}

void TF_one::arrange()
{
    const int h = height();
    int x = 0;
    // isHidden(), not isVisible(): before the form is shown its children are not visible, yet they
    // need their places. In a form 1000 wide with pnl_left fixed at 299, the bar goes to 299 and
    // pnl_parent to 308 with the remaining 692.
    const bool parent_shown = !pnl_parent->isHidden();
    if (!pnl_left->isHidden()) {
        if (client_aligned(pnl_left)) {
            const int rest = parent_shown ? std::max(0, width() - pnl_parent->width()) : width();
            pnl_left->setGeometry(0, 0, rest, h);
        } else {
            pnl_left->setGeometry(0, 0, pnl_left->width(), h);
        }
        x = pnl_left->width();
    }
    if (!Splitter1->isHidden()) {
        Splitter1->setGeometry(x, 0, splitter_width, h);
        x += splitter_width;
    }
    if (parent_shown) {
        if (client_aligned(pnl_left) && !pnl_left->isHidden())
            pnl_parent->setGeometry(x, 0, pnl_parent->width(), h);
        else
            pnl_parent->setGeometry(x, 0, std::max(0, width() - x), h);
        // The splitter sits at the edit panel's left edge.
        if (!Splitter1->isHidden())
            Splitter1->move(pnl_parent->x() - splitter_width, 0);
    }
}

void TF_one::resizeEvent(QResizeEvent* event)
{
    TF_dbchild::resizeEvent(event);
    arrange();
}

bool TF_one::eventFilter(QObject* watched, QEvent* event)
{
    // Both cases just observe, and the base filter decides whether the event goes on. Centring is
    // horizontal: a 400 wide pnl_M in a 692 wide parent moves to x 146, and one wider than its
    // parent is held at 0.
    if (watched == pnl_M && event->type() == QEvent::MouseButtonRelease)
        pnl_MClick();
    else if (watched == pnl_parent && event->type() == QEvent::Resize)
        // pnl_M has no anchors: it stays in the middle.
        pnl_M->move(std::max(0, (pnl_parent->width() - pnl_M->width()) / 2), pnl_M->y());
    return TF_dbchild::eventFilter(watched, event);
}

// --- the three designed grids --------------------------------------------------------

TF_one_Cxgrid::TF_one_Cxgrid(QWidget* owner) : TF_one(owner)
{
    Dgrid_M = new rv::GridControl(pnl_left);
    Dgrid_M->setObjectName(QStringLiteral("Dgrid_M"));
    Dgrid_M->setFocusPolicy(Qt::ClickFocus);
    rv::GridView* view = Dgrid_M->addLevel(rv::ViewKind::Table, QStringLiteral("Dgrid_MDBTableView1"));
    view->setDataSource(dsr_M);
    view->setFiltering(false);
    fill(pnl_left, Dgrid_M);
}

void TF_one_Cxgrid::init_form()
{
    attach_grid(this, Dgrid_M);
    TF_one::init_form();
}

TF_one_Cxgrid_band::TF_one_Cxgrid_band(QWidget* owner) : TF_one(owner)
{
    Dgrid_M = new rv::GridControl(pnl_left);
    Dgrid_M->setObjectName(QStringLiteral("Dgrid_M"));
    Dgrid_M->setFocusPolicy(Qt::ClickFocus);
    rv::GridView* view = Dgrid_M->addLevel(rv::ViewKind::Banded, QStringLiteral("Dgrid_MDBBandedTableView1"));
    view->setDataSource(dsr_M);
    view->addBand(QString());
    fill(pnl_left, Dgrid_M);
}

void TF_one_Cxgrid_band::init_form()
{
    attach_grid(this, Dgrid_M);
    TF_one::init_form();
}

TF_one_cxdbTreelist::TF_one_cxdbTreelist(QWidget* owner) : TF_one(owner)
{
    // A tree list is no GridControl, so attach_grid() does not apply and no double-click is
    // connected here.
    Dgrid_M = new rv::TreeList(pnl_left);
    Dgrid_M->setObjectName(QStringLiteral("Dgrid_M"));
    Dgrid_M->setFocusPolicy(Qt::ClickFocus);
    Dgrid_M->setDataSource(dsr_M);
    Dgrid_M->setRootValue(QStringLiteral("-1"));
    fill(pnl_left, Dgrid_M);
}

#include "moc_one_forms.cpp"
