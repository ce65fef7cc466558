#pragma once
// The one-table layouts: a grid host at the left (pnl_left), a splitter
// (Splitter1) and, filling the rest, pnl_parent with the edit panel pnl_M
// centred in it. Table "01" is bound to the form's own dataset chain and to
// these panels; a program's further tables stay unbound, since on the same
// chain they would rebuild dbc_m with another select.
//
// TF_one lets the data form create the grid at run time; the three
// descendants place a designed grid Dgrid_M in pnl_left (a table view, a
// banded view, a tree list), which the data form adopts. Ctrl+double-click
// on the grid of the two grid layouts hides or shows the edit panel.

#include "dataform/dbchild.h"

class QFrame;

namespace rv {
class GridControl;
class TreeList;
} // namespace rv

class TF_one : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_one(QWidget* owner = nullptr);

    QFrame* pnl_left = nullptr;
    QWidget* Splitter1 = nullptr;
    QFrame* pnl_parent = nullptr;
    QFrame* pnl_M = nullptr;

    // pnl_left's width and alignment when the edit panel was last hidden.
    int hidden_left_width = 0;
    QString hidden_left_align;

    void bind_table_components(Ttable_property_rec* table) override;
    void fit_edit_panel(Ttable_property_rec* table) override;

    void Dgrid_MDblClick();
    void pnl_MClick();
    QString prd_MGetTableName(rv::Provider& provider);

    // Places the panels by their alignment: pnl_left at the left (or over
    // the whole client area), the splitter beside it, pnl_parent filling
    // the rest with pnl_M in its middle.
    void arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The grid of the current table (else of table "01").
    QWidget* current_grid();
};

class TF_one_Cxgrid : public TF_one {
    Q_OBJECT
public:
    explicit TF_one_Cxgrid(QWidget* owner = nullptr);
    rv::GridControl* Dgrid_M = nullptr;
    void init_form() override;
};

class TF_one_Cxgrid_band : public TF_one {
    Q_OBJECT
public:
    explicit TF_one_Cxgrid_band(QWidget* owner = nullptr);
    rv::GridControl* Dgrid_M = nullptr;
    void init_form() override;
};

class TF_one_cxdbTreelist : public TF_one {
    Q_OBJECT
public:
    explicit TF_one_cxdbTreelist(QWidget* owner = nullptr);
    rv::TreeList* Dgrid_M = nullptr;
};
