#pragma once
// TF_demo_dbform: a provisional layout of the data form for the demo
// programs. Table "01" uses the form's
// own dataset chain (dbs_m, prd_M, dbc_m, dsr_M); every other table NN gets
// "dbs_" + NN, "prd_" + NN, "dbc_" + NN and "dsr_" + NN. Each table has a
// page "tabsheet" + NN in the page control pgctrl_M holding its edit panel
// "pnl_M" + NN (inside "pnl_right" + NN) and, below it, the grid host
// "pnl_left" + NN where the form puts the table's grid.

#include "dataform/dbchild.h"

class QLabel;
class QTabWidget;

class TF_demo_dbform : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_demo_dbform(QWidget* owner = nullptr);

    QTabWidget* pgctrl_M = nullptr;

    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    void bind_table_components(Ttable_property_rec* table) override;
};

inline constexpr const char* demo_dbform_class = "TF_demo_dbform";

// Registers TF_demo_dbform with the form registry.
void register_demo_dbform();
