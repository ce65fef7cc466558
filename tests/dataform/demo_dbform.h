#pragma once
// TF_demo_dbform: the layout the data form's tests build their programs in.
// Table "01" uses the form's own dataset chain (dbs_m, prd_M, dbc_m,
// dsr_M); every other table NN gets "dbs_" + NN, "prd_" + NN, "dbc_" + NN
// and "dsr_" + NN ("dsr_D" for "02", as in the layouts). Each table has a page "tabsheet" + NN in the page control
// pgctrl_M holding its edit panel "pnl_M" + NN (inside "pnl_right" + NN)
// and, below it, the grid host "pnl_left" + NN where the form puts the
// table's grid. Every table thus has both an edit panel and a grid.

#include "dataform/dbchild.h"

#include "shell/form_registry.h"

#include "core/dm_data.h"

#include <QFrame>
#include <QTabWidget>
#include <QVBoxLayout>

class TF_demo_dbform : public TF_dbchild {
public:
    explicit TF_demo_dbform(QWidget* owner = nullptr) : TF_dbchild(owner)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        pgctrl_M = new QTabWidget(this);
        pgctrl_M->setObjectName(QStringLiteral("pgctrl_M"));
        column->addWidget(pgctrl_M);
    }

    QTabWidget* pgctrl_M = nullptr;

    void create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* table) override
    {
        const QString nn = table->table_no;
        auto* page = pgctrl_M->findChild<QWidget*>(QStringLiteral("tabsheet") + nn);
        if (!page) {
            page = new QWidget;
            page->setObjectName(QStringLiteral("tabsheet") + nn);
            page->setProperty("tag", nn.toInt());
            pgctrl_M->addTab(page, table->table_desc);
        }
        auto* rows = new QVBoxLayout(page);
        auto* right = new QFrame(page);
        right->setObjectName(QStringLiteral("pnl_right") + nn);
        auto* panel = new QFrame(right);
        panel->setObjectName(QStringLiteral("pnl_M") + nn);
        auto* left = new QFrame(page);
        left->setObjectName(QStringLiteral("pnl_left") + nn);
        left->setFrameShape(QFrame::StyledPanel);
        left->setProperty("rv_align", QStringLiteral("client"));
        rows->addWidget(right, 0);
        rows->addWidget(left, 1);
        table->edit_panel = panel;
        table->grid_host = left;
    }

    void bind_table_components(Ttable_property_rec* table) override
    {
        const QString nn = table->table_no;
        if (nn == QLatin1String("01")) {
            table->dataset = dbc_m;
            table->sql_dataset = dbs_m;
            table->data_source = dsr_M;
        } else {
            auto* q = new rv::SqlQuery(Dm_Data ? &Dm_Data->morvi_erp : nullptr, this);
            q->setObjectName(QStringLiteral("dbs_") + nn);
            auto* p = new rv::Provider(this);
            p->setObjectName(QStringLiteral("prd_") + nn);
            p->setProperty("tag", nn.toInt());
            p->setDataset(q);
            p->onGetTableName = [this](rv::Provider& pr) { return prd_oGetTableName(pr); };
            p->onUpdateError = [this](rv::Provider& pr, rv::UpdateKind k, const QString& m) {
                prd_UpdateError(pr, k, m);
            };
            auto* c = new rv::ClientDataset(this);
            c->setObjectName(QStringLiteral("dbc_") + nn);
            c->setProvider(p);
            auto* s = new rv::DataSource(this);
            // The lines' source keeps the layouts' name: sub-tables name it.
            s->setObjectName(nn == QLatin1String("02") ? QStringLiteral("dsr_D") : QStringLiteral("dsr_") + nn);
            s->setDataset(c);
            table->dataset = c;
            table->sql_dataset = q;
            table->data_source = s;
        }
        table->dataset->setTag(nn.toInt());
    }
};

inline constexpr const char* demo_dbform_class = "TF_demo_dbform";

inline void register_demo_dbform()
{
    register_form_class(QString::fromLatin1(demo_dbform_class),
                        [](QWidget* owner) -> TF_child* { return new TF_demo_dbform(owner); });
}
