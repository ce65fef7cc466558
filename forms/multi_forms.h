#pragma once
// The master/detail and multi-table layouts. TF_two adds the detail's
// dataset chain (dbs_d, prd_d, dbc_D, dsr_D, following dsr_M) to the data
// form's master chain; TF_multi gives every table from "03" on a chain of
// its own ("dbs_", "prd_", "dbc_", "dsr_" + the table number), made while
// the form builds. The descendants only place the tables:
//
//   TF_two_ext2    master grid left, edit panel top right, detail grid
//                  bottom right; two tables at most
//   TF_two_float   master grid over the whole form, the detail grid in a
//                  hidden panel for the floating sub-table editor
//   TF_multi_ext1  a page per table with its grid and its edit panel
//   TF_multi_ext2  a page per table with its grid only
//   TF_multi_ext3  like TF_two_ext2, the detail grids on pages bottom right
//
// Focus and page changes make a table current; Ctrl+double-click on a grid
// gives it the whole window and back.

#include "dataform/dbchild.h"

#include <QSet>

class QFrame;
class QTabWidget;

class TF_two : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_two(QWidget* owner = nullptr);

    rv::SqlQuery* dbs_d = nullptr;
    rv::Provider* prd_d = nullptr;
    rv::ClientDataset* dbc_D = nullptr;
    rv::DataSource* dsr_D = nullptr;

    QString prd_MGetTableName(rv::Provider& provider);
    QString prd_dGetTableName(rv::Provider& provider);

protected:
    // Table "01" on the master chain, "02" on the detail chain.
    void bind_master(Ttable_property_rec* table);
    void bind_detail(Ttable_property_rec* table);
};

// The panels of TF_two_ext2 and TF_multi_ext3: pnl_left (grid host of the
// master, aligned left), Splitter1, and pnl_right filling the rest with,
// from the top, pnl_parent holding the edit panel pnl_M, Splitter2 and
// pnl_bottom. Placed by hand from their alignment like the one-table
// layouts, so that the Ctrl+double-click switches can hide and restore them.
struct Tside_panels {
    QFrame* pnl_left = nullptr;
    QWidget* Splitter1 = nullptr;
    QFrame* pnl_right = nullptr;
    QFrame* pnl_parent = nullptr;
    QFrame* pnl_M = nullptr;
    QWidget* Splitter2 = nullptr;
    QFrame* pnl_bottom = nullptr;
    // pnl_left's width and alignment when the right side was last hidden.
    int hidden_left_width = 0;
    QString hidden_left_align;

    void make(QWidget* form);
    void arrange(QWidget* form);
    void arrange_right();
};

class TF_two_ext2 : public TF_two, public Tside_panels {
    Q_OBJECT
public:
    explicit TF_two_ext2(QWidget* owner = nullptr);

    void bind_table_components(Ttable_property_rec* table) override;
    void fit_edit_panel(Ttable_property_rec* table) override;
    void FormShow() override;

    void pnl_leftEnter();
    void pnl_parentEnter();
    void pnl_bottomEnter();
    void Dgrid_MDblClick();
    void Dgrid_SDblClick();

    void arrange() { Tside_panels::arrange(this); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A change form in the master/detail layout: its row menu shows the rows as
// they were before their change and keeps records in the user's favourites.
class TF_two_chg : public TF_two_ext2 {
    Q_OBJECT
public:
    explicit TF_two_chg(QWidget* owner = nullptr);
};

class TF_two_float : public TF_two {
    Q_OBJECT
public:
    explicit TF_two_float(QWidget* owner = nullptr);

    QFrame* pnl_m = nullptr;
    QFrame* pnl_float = nullptr;

    void bind_table_components(Ttable_property_rec* table) override;
};

class TF_multi : public TF_two {
    Q_OBJECT
public:
    explicit TF_multi(QWidget* owner = nullptr);

    void bind_table_components(Ttable_property_rec* table) override;
    void open_all_tables() override;
};

// The page control of TF_multi_ext1 and TF_multi_ext2, with its veto on
// leaving a page while a record is being inserted or modified.
class TF_multi_pages : public TF_multi {
    Q_OBJECT
public:
    explicit TF_multi_pages(QWidget* owner = nullptr);

    QTabWidget* pgctrl_M = nullptr;

    bool pgctrl_MChanging();
    void pgctrl_MChange();
    void FormShow() override;

protected:
    // The table the active page shows: its tag, or its place among the
    // visible tabs.
    virtual QString active_page_table() const = 0;
    // The page "tabsheet" + NN of pgctrl_M, made when missing.
    QWidget* table_page(Ttable_property_rec* table, const QString& caption);

private:
    int m_page = -1;
};

class TF_multi_ext1 : public TF_multi_pages {
    Q_OBJECT
public:
    explicit TF_multi_ext1(QWidget* owner = nullptr);

    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    void FormShow() override;

protected:
    QString active_page_table() const override;
};

class TF_multi_ext2 : public TF_multi_pages {
    Q_OBJECT
public:
    explicit TF_multi_ext2(QWidget* owner = nullptr);

    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    void FormShow() override;

protected:
    QString active_page_table() const override;
};

class TF_multi_ext3 : public TF_multi, public Tside_panels {
    Q_OBJECT
public:
    explicit TF_multi_ext3(QWidget* owner = nullptr);

    QTabWidget* pgctrl_D = nullptr;

    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    void fit_edit_panel(Ttable_property_rec* table) override;
    void FormShow() override;

    void pnl_leftEnter();
    void pnl_parentEnter();
    void pgctrl_DChange();
    void pgctrl_DEnter();
    void Dgrid_MDblClick();
    void Dgrid_SDblClick();

    void arrange() { Tside_panels::arrange(this); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
