// The one-table layouts on the demo installation's programs: created by
// class name, their designed grids adopted, the edit-panel switch, the grid
// panel fitted to the main window, updates naming table "01".

#include "installed_forms.h"

#include "core/config.h"

#include "forms/one_forms.h"

#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/text_util.h"

#include <QFrame>
#include <QTableView>
#include <QLabel>
#include <QTest>

namespace {

class OneForms : public formstest::InstalledForms {
protected:
    TF_one* open_one(const char* no, const char* cls)
    {
        TF_one* f = open_form<TF_one>(program(S(no), S(cls)), S(cls));
        if (f)
            f->resize(1200, 600);
        return f;
    }

    // A double-click on the first row of the grid, Ctrl held or not.
    static void double_click(rv::GridView* view, bool ctrl)
    {
        QWidget* vp = view->tableView()->viewport();
        const QPoint at = view->tableView()->visualRect(view->model()->index(0, 0)).center();
        QTest::mouseDClick(vp, Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, at);
        // The modifiers the application remembers go back to none.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at);
    }
};

TEST_F(OneForms, LayoutsBuildTheirGrids)
{
    struct Case {
        const char* program;
        const char* cls;
        bool tree;
        rv::ViewKind kind;
        const char* view;
    };
    const Case cases[] = {
        {"102", "TF_one", false, rv::ViewKind::Table, "Dgrid_01DBTableView1"},
        {"102", "TF_one_Cxgrid", false, rv::ViewKind::Table, "Dgrid_MDBTableView1"},
        {"101", "TF_one_Cxgrid_band", false, rv::ViewKind::Banded, "Dgrid_MDBBandedTableView1"},
        {"103", "TF_one_cxdbTreelist", true, rv::ViewKind::Table, ""},
    };
    for (const Case& c : cases) {
        TF_one* f = open_one(c.program, c.cls);
        ASSERT_NE(f, nullptr) << c.cls;
        EXPECT_TRUE(f->created) << c.cls;
        EXPECT_TRUE(rec.texts().isEmpty()) << c.cls << rec.texts().join(u'|').toStdString();
        Ttable_property_rec* t = f->get_table_property(S("01"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->dataset, f->dbc_m);
        EXPECT_EQ(t->grid_host, f->pnl_left);
        EXPECT_EQ(t->edit_panel, f->pnl_M);
        ASSERT_NE(t->grid, nullptr) << c.cls;
        EXPECT_EQ(t->grid->parentWidget(), f->pnl_left) << c.cls;
        EXPECT_GT(f->dbc_m->recordCount(), 0) << c.cls;
        if (c.tree) {
            auto* tree = qobject_cast<rv::TreeList*>(t->grid);
            ASSERT_NE(tree, nullptr) << c.cls;
            EXPECT_EQ(tree->objectName(), S("Dgrid_M"));
            EXPECT_GT(tree->columnCount(), 0);
            // The demo's categories: two at the top, the paper under stationery.
            EXPECT_EQ(tree->model()->rowCount(), 2);
            ASSERT_TRUE(f->dbc_m->locate(S("CAT_NO"), S("020101")));
            const QModelIndex paper = tree->model()->indexOfRecNo(f->dbc_m->recNo());
            ASSERT_TRUE(paper.isValid());
            EXPECT_EQ(tree->model()->data(paper.parent()).toString(), S("0201"));
        } else {
            rv::GridView* view = TF_dbchild::grid_view(t->grid);
            ASSERT_NE(view, nullptr) << c.cls;
            EXPECT_EQ(view->kind(), c.kind) << c.cls;
            EXPECT_EQ(view->objectName(), S(c.view)) << c.cls;
            EXPECT_GT(view->columnCount(), 0) << c.cls;
            EXPECT_EQ(view->rowCount(), f->dbc_m->recordCount()) << c.cls;
        }
        // The edit panel holds the table's controls.
        EXPECT_FALSE(f->pnl_M->findChildren<QWidget*>().isEmpty()) << c.cls;
        delete f;
    }
}

// A document in a one-table layout: only its first table is bound, and
// updates of dbc_m name that table whatever table is current.
TEST_F(OneForms, FurtherTablesStayUnboundAndUpdatesNameTable01)
{
    TF_one* f = open_one("201", "TF_one_Cxgrid");
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* head = f->get_table_property(S("01"));
    Ttable_property_rec* detail = f->get_table_property(S("02"));
    ASSERT_NE(head, nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->dataset, nullptr);
    EXPECT_EQ(detail->grid, nullptr);
    EXPECT_TRUE(f->dbs_m->sql().contains(S("demo_order_m"), Qt::CaseInsensitive));
    EXPECT_FALSE(f->dbs_m->sql().contains(S("demo_order_d"), Qt::CaseInsensitive));
    f->set_cur_table(detail);
    EXPECT_EQ(f->prd_M->onGetTableName(*f->prd_M), S("DEMO_ORDER_M"));
    head->table_name.clear();
    try {
        f->prd_M->onGetTableName(*f->prd_M);
        ADD_FAILURE() << "no table name";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), lang_msg(S("pointer_null")));
    }
}

TEST_F(OneForms, CtrlDoubleClickSwitchesTheEditPanel)
{
    struct Case {
        const char* what;
        bool ctrl;
        const char* pnl_visible; // the table's data option
        bool hides;
    };
    const Case cases[] = {
        {"plain double-click", false, "", false},
        {"edit panel kept by the table", true, "N", false},
        {"Ctrl+double-click", true, "", true},
    };
    host.resize(1200, 600);
    host.show();
    for (const Case& c : cases) {
        TF_one* f = open_one("102", "TF_one_Cxgrid");
        ASSERT_NE(f, nullptr) << c.what;
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        Ttable_property_rec* t = f->get_table_property(S("01"));
        f->set_cur_table(t);
        if (*c.pnl_visible) {
            t->data = std::make_unique<QStringList>(QStringList{S("pnl_visible=") + S(c.pnl_visible)});
        }
        f->pnl_left->resize(320, f->pnl_left->height());
        f->arrange();
        rv::GridView* view = TF_dbchild::grid_view(t->grid);
        double_click(view, c.ctrl);
        EXPECT_EQ(f->pnl_parent->isHidden(), c.hides) << c.what;
        EXPECT_EQ(f->Splitter1->isHidden(), c.hides) << c.what;
        if (c.hides) {
            EXPECT_TRUE(f->grid_focused);
            EXPECT_EQ(f->pnl_left->width(), f->width()) << "the grid fills the form";
            // Back and forth once more: the grid panel's width before the
            // first hide, the splitter between grid and edit panel.
            double_click(view, true);
            double_click(view, true);
            double_click(view, true);
            EXPECT_FALSE(f->pnl_parent->isHidden());
            EXPECT_EQ(f->pnl_left->width(), 320);
            EXPECT_EQ(f->Splitter1->x(), f->pnl_left->geometry().right() + 1);
            EXPECT_EQ(f->pnl_parent->x(), f->Splitter1->geometry().right() + 1);
        } else {
            EXPECT_EQ(f->pnl_left->width(), 320) << c.what;
        }
        delete f;
    }
    host.hide();
}

TEST_F(OneForms, GridPanelMakesRoomForTheEditPanel)
{
    struct Case {
        int main_width;
        int left_before;
        int left_after; // the edit panel of 102 is 560 wide, the splitter 9
    };
    const Case cases[] = {{1400, 299, 299}, {700, 299, 700 - 560 - 9 - 15}, {905, 320, 320}, {800, 320, 800 - 584}};
    for (const Case& c : cases) {
        TF_one* f = open_one("102", "TF_one_Cxgrid");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->pnl_M->width(), 560);
        f->main_client_width = c.main_width;
        f->resize(c.main_width, 600);
        f->pnl_left->resize(c.left_before, f->pnl_left->height());
        f->fit_edit_panel(f->get_table_property(S("01")));
        EXPECT_EQ(f->pnl_left->width(), c.left_after) << c.main_width;
        if (c.left_after != c.left_before) {
            EXPECT_EQ(f->pnl_parent->width(), c.main_width - c.left_after - 9) << c.main_width;
        }
        delete f;
    }
}

TEST_F(OneForms, ClickOnEditPanelClearsGridFocus)
{
    TF_one* f = open_one("102", "TF_one_Cxgrid");
    ASSERT_NE(f, nullptr);
    f->grid_focused = true;
    QTest::mouseClick(f->pnl_M, Qt::LeftButton);
    EXPECT_FALSE(f->grid_focused);
}

// 客户资料's panel: a caption that names a band ("基本|客户编号") labels its
// control with the part after the band, as its grid column does.
TEST_F(OneForms, PanelLabelsLeaveOutTheBand)
{
    TF_one* f = open_one("101", "TF_one_Cxgrid_band");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    const struct {
        const char* label;
        const char* caption;
    } cases[] = {{"lb_CUST_NO", "客户编号"}, {"lb_PHONE", "电话"}, {"lb_ADDRESS", "地址"}, {"lb_CREDIT_LIMIT", "信用额度"}};
    for (const auto& c : cases) {
        auto* label = f->pnl_M->findChild<QLabel*>(S(c.label));
        ASSERT_NE(label, nullptr) << c.label;
        EXPECT_EQ(label->text(), S(c.caption));
        // The label still ends just before its control.
        QWidget* control = f->pnl_M->findChild<QWidget*>(S("dedt_") + S(c.label).mid(3));
        if (control) {
            EXPECT_LT(label->geometry().right(), control->x()) << c.label;
        }
    }
    delete f;
}

} // namespace
