// The size runs of the purchase, manufacturing and work orders as report
// variables "prefix:n", the schedule's row total and the BOM form with its
// first two tables at the left, on the demo programs 340-344.

#include "installed_forms.h"

#include "forms/erp_forms.h"
#include "platform/report/report.h"
#include "platform/report/report_env.h"
#include "platform/sys/text_util.h"

#include <QTabWidget>

namespace {

class ErpSizes : public formstest::InstalledForms {
protected:
    void SetUp() override
    {
        InstalledForms::SetUp();
        rv::report::RMVariables().clear();
        // The size texts, as the main window reads them at start.
        dm->open_cmsnu();
    }
    void TearDown() override
    {
        dm->dbs_cmsnu.close();
        rv::report::RMVariables().clear();
        InstalledForms::TearDown();
    }

    // A demo program of the ERP group on the given class, with the size
    // roles its program data names.
    TF_dbchild* open_erp(const char* no, const char* cls, const char* size_field = nullptr)
    {
        QStringList data;
        if (size_field)
            data << S("series_type=SERIES_NO") << S("size_type=SIZE_TYPE") << S("size_field=") + S(size_field);
        TF_dbchild* f = open_form(program(S(no), S(cls), data), S(cls));
        if (f)
            f->resize(1200, 700);
        return f;
    }

    struct Answer {
        bool found = false;
        QString value;
    };
    static Answer ask(TF_dbchild* f, const QString& name)
    {
        Answer a;
        f->get_report_value(name, a.found, a.value);
        return a;
    }
};

TEST_F(ErpSizes, PurchaseOrderSizeRunVariables)
{
    // PO260001: sizes 35, 36 and (emptied here) a third without a size,
    // quantities 40, 460 and 250; sizes show in system 3 ("35" is "3").
    erp_exec(S("update purtt set tt004 = '' where tt002 = 'PO260001' and tt003 = '0003'"));
    rv::report::RMVariables().setValue(S("qty1:4"), S("继承值"));
    rv::report::RMVariables().setValue(S("qty3:1"), S("报表变量"));

    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"qty1:2", true, "460"},
        {"qty1:1", true, "40"},
        {"qty1:4", true, "继承值"},     // too few rows: the inherited value stays
        {"qty1:9", true, ""},
        {"qty2:1", true, "0"},          // 40 / 100 rounds to 0
        {"qty2:2", true, "5"},          // 4.6 rounds to 5, at most 5 anyway
        {"qty2:3", true, "3"},          // 2.5 rounds half away from zero
        {"size:1", true, "3#"},
        {"size:2", true, "4#"},
        {"size:3", true, ""},           // no size: no "#" either
        {"qty3:1", true, "报表变量"},   // not a purchase-order prefix
        {"tt005:1", true, ""},          // nor is a column name
        {"qty1", false, ""},            // no row number
        {"qty1:0", false, ""},
        {"qty1:-2", false, ""},
        {"qty1:x", false, ""},
        {"qty1:", false, ""},
    };
    for (const char* cls : {"TF_PURTC", "TF_PURTC_CHG"}) {
        SCOPED_TRACE(cls);
        TF_dbchild* f = open_erp("340", cls, "TT004");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        ASSERT_EQ(f->dbc_m->fieldByName(S("TC002"))->asString().trimmed(), S("PO260001"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Answer a = ask(f, S(c.name));
            EXPECT_EQ(a.found, c.found);
            EXPECT_EQ(a.value, S(c.value));
        }
        // The run follows the master: PO260002 has one size, 38 ("6").
        f->dbc_m->next();
        EXPECT_EQ(ask(f, S("size:1")).value, S("6#"));
        EXPECT_EQ(ask(f, S("qty1:1")).value, S("120"));
        EXPECT_EQ(ask(f, S("qty1:2")).value, S(""));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    }
}

TEST_F(ErpSizes, ManufacturingOrderAnswersItsOtherColumns)
{
    TF_dbchild* f = open_erp("341", "TF_MOCTA", "TS003");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    rv::report::RMVariables().setValue(S("nosuch:1"), S("原值"));
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"TS004:2", "BOX-02"}, // a column of the size run by its name
        {"ts004:1", "BOX-01"},
        {"ts004:3", ""},       // empty column
        {"ts005:2", "150"},    // a quantity column reads as a number
        {"nosuch:1", "原值"},  // no such column: unchanged
        {"qty3:1", ""},        // like any other prefix: no column qty3
        {"qty1:3", "50"},
        {"qty2:2", "2"},       // 150 / 100 = 1.5, half away from zero
        {"size:3", "5#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = ask(f, S(c.name));
        EXPECT_TRUE(a.found);
        EXPECT_EQ(a.value, S(c.value));
    }
}

TEST_F(ErpSizes, WorkOrderBomQuantitiesBoundAsValues)
{
    // The size 36 holds a quote in the work order and in the BOM: it is a
    // value of the query, not part of its text.
    erp_exec(S("update moctf set tf003 = '3''6' where tf002 = 'MR260001' and tf003 = '36'"));
    erp_exec(S("update bomme set me003 = '3''6' where me001 = 'P001' and me003 = '36'"));
    TF_dbchild* f = open_erp("342", "TF_MOCTR", "TF003");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    ASSERT_EQ(f->dbc_m->fieldByName(S("TR002"))->asString().trimmed(), S("MR260001"));
    // Rows by size: 3'6 (200), 35 (100), 37 (50); BOM line 0001 of P001
    // version 1 uses 1.25, 1.2 and 1.3333 a pair.
    EXPECT_EQ(ask(f, S("qty3:1")).value, S("250"));
    EXPECT_EQ(ask(f, S("qty3:2")).value, S("120"));
    EXPECT_EQ(ask(f, S("qty3:3")).value, S("66.66")) << "66.665 cut to two places, not rounded";
    EXPECT_EQ(ask(f, S("size:2")).value, S("3#"));
    EXPECT_EQ(ask(f, S("qty1:1")).value, S("200"));
    EXPECT_EQ(ask(f, S("qty2:1")).value, S("")) << "no pack count on a work order";
    const Answer beyond = ask(f, S("qty3:4"));
    EXPECT_TRUE(beyond.found);
    EXPECT_EQ(beyond.value, S(""));

    // A size the BOM lacks gives an empty text.
    erp_exec(S("delete from bomme where me001 = 'P001' and me003 = '37'"));
    EXPECT_EQ(ask(f, S("qty3:3")).value, S(""));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(ErpSizes, MissingBomVersionIsToldOncePerReportRun)
{
    TF_dbchild* f = open_erp("342", "TF_MOCTR", "TF003");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    f->dbc_m->next();
    ASSERT_EQ(f->dbc_m->fieldByName(S("TR002"))->asString().trimmed(), S("MR260002"));
    rv::report::RMVariables().setValue(S("qty3:1"), S("继承值"));

    rv::report::TRMReport report;
    report.prepareReport(); // a run starts
    for (int i = 0; i < 3; ++i) {
        const Answer a = ask(f, S("qty3:1"));
        EXPECT_TRUE(a.found);
        EXPECT_EQ(a.value, S("继承值"));
    }
    ask(f, S("qty3:5")); // beyond the rows: not asked about the version
    EXPECT_EQ(rec.texts(), QStringList{S("未指定ＢＯＭ版本")});
    // Other variables of the same row do not need the version.
    EXPECT_EQ(ask(f, S("qty1:1")).value, S("10"));

    report.prepareReport(); // the next run tells it again, once
    rec.calls.clear();
    ask(f, S("qty3:1"));
    ask(f, S("qty3:1"));
    EXPECT_EQ(rec.texts(), QStringList{S("未指定ＢＯＭ版本")});
}

TEST_F(ErpSizes, ScheduleTotalsItsQuantityColumnsExactly)
{
    TF_dbchild* f = open_erp("343", "TF_MPSTE");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    Ttable_property_rec* lines = f->get_table_property(S("02"));
    ASSERT_NE(lines, nullptr);
    rv::ClientDataset* ds = lines->dataset;
    ASSERT_TRUE(ds->active());
    ASSERT_EQ(ds->recordCount(), 2);
    rv::Field* total = ds->findField(S("tf031"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->asDecimal(), rv::Decimal(300, 0));

    auto column = [&](int c) { return ds->findField(QStringLiteral("tf%1").arg(c, 3, 10, QChar(u'0'))); };
    ds->edit();
    // Every quantity column emptied: the total is 0, not empty.
    for (int c = 4; c <= 67; ++c)
        if (c <= 30 || c >= 40)
            column(c)->clear();
    EXPECT_FALSE(total->isNull());
    EXPECT_EQ(total->asDecimal(), rv::Decimal(0, 0));

    // Exact sums, from both ranges, the columns between them left out.
    column(4)->setValue(QVariant::fromValue(rv::Decimal::fromString(u"0.1")));
    column(67)->setValue(QVariant::fromValue(rv::Decimal::fromString(u"0.2")));
    EXPECT_EQ(total->asDecimal(), rv::Decimal::fromString(u"0.3"));
    EXPECT_EQ(total->asDecimal().toString().left(3), S("0.3"));
    column(40)->setAsString(S("1000000000.0001"));
    EXPECT_EQ(total->asDecimal(), rv::Decimal::fromString(u"1000000000.3001"));
    column(40)->clear();
    column(30)->setAsString(S("-0.3"));
    EXPECT_EQ(total->asDecimal(), rv::Decimal(0, 0));

    // Called for any field: the row is totalled whatever changed.
    total->setAsString(S("9"));
    f->on_calculate_field_change(nullptr);
    EXPECT_EQ(total->asDecimal(), rv::Decimal(0, 0));
    ds->cancel();

    // A row not being edited is left alone.
    f->on_calculate_field_change(nullptr);
    EXPECT_EQ(total->asDecimal(), rv::Decimal(300, 0));
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(ErpSizes, BomTreeStacksTheFirstTwoTablesAtTheLeft)
{
    struct Case {
        const char* name;
        bool drop_fourth;
    };
    for (const Case c : {Case{"four tables", false}, Case{"three tables", true}}) {
        SCOPED_TRACE(c.name);
        if (c.drop_fourth) {
            sys_exec(S("delete from p_field_perpty where sys_id = 5 and program_no = 344 and table_no = '04'"));
            sys_exec(S("delete from p_table_perpty where sys_id = 5 and program_no = 344 and table_no = '04'"));
            fill_caches();
        }
        TF_dbchild* f = open_erp("344", "TF_BOMMC_TREE");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        auto* tree = qobject_cast<TF_BOMMC_TREE*>(f);
        ASSERT_NE(tree, nullptr);
        auto* panel1 = tree->pnl_left->findChild<QWidget*>(S("Panel1"));
        auto* panel2 = tree->pnl_left->findChild<QWidget*>(S("Panel2"));
        ASSERT_NE(panel1, nullptr);
        ASSERT_NE(panel2, nullptr);

        Ttable_property_rec* bom = f->get_table_property(S("01"));
        Ttable_property_rec* lines = f->get_table_property(S("02"));
        Ttable_property_rec* sizes = f->get_table_property(S("03"));
        ASSERT_TRUE(bom && lines && sizes);
        EXPECT_EQ(bom->grid_host, panel1);
        EXPECT_EQ(bom->edit_panel, nullptr);
        EXPECT_EQ(lines->grid_host, panel2);
        EXPECT_EQ(lines->edit_panel, tree->pnl_M);
        EXPECT_EQ(sizes->edit_panel, nullptr);
        EXPECT_TRUE(bom->dataset->active());
        EXPECT_EQ(bom->dataset->recordCount(), 2);
        EXPECT_EQ(lines->dataset->recordCount(), 2);

        if (c.drop_fourth) {
            EXPECT_EQ(f->get_table_property(S("04")), nullptr);
            EXPECT_EQ(sizes->grid_host, tree->pgctrl_D);
            EXPECT_EQ(tree->pgctrl_D->property("tag").toInt(), 3);
            EXPECT_EQ(tree->pgctrl_D->count(), 0);
            continue;
        }
        Ttable_property_rec* subst = f->get_table_property(S("04"));
        ASSERT_NE(subst, nullptr);
        ASSERT_EQ(tree->pgctrl_D->count(), 2);
        QStringList pages;
        for (int i = 0; i < tree->pgctrl_D->count(); ++i) {
            QWidget* page = tree->pgctrl_D->widget(i);
            pages << page->objectName() + u'=' + tree->pgctrl_D->tabText(i) + u'='
                         + QString::number(page->property("tag").toInt());
        }
        EXPECT_EQ(pages, (QStringList{S("tab_03=分码用量=3"), S("tab_04=替代料=4")}));
        EXPECT_EQ(sizes->grid_host, tree->pgctrl_D->widget(0));
        EXPECT_EQ(subst->grid_host, tree->pgctrl_D->widget(1));
        EXPECT_EQ(subst->edit_panel, nullptr);
        // The tags let the page change make its table current.
        tree->pgctrl_D->setCurrentIndex(1);
        EXPECT_EQ(f->cur_table, subst);
        tree->pgctrl_D->setCurrentIndex(0);
        EXPECT_EQ(f->cur_table, sizes);
        delete f;
        made.clear();
    }
}

} // namespace
