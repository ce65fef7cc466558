// The forms named after the business tables: each is registered under its
// name, opens a demo program on its layout, and carries the containers the
// metadata places controls into, found by name with their page captions.

#include "installed_forms.h"

#include "forms/erp_forms.h"
#include "core/helpers.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/text_util.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>

namespace {

// Opens form classes on demo programs and inspects the widget tree, class name and datasets that
// result. A class name goes through `open_class`, which picks a program and hands both to the
// fixture's `open_form`; the tests then search the returned form by object name. Messages raised
// on the way collect in `rec`, so an empty `rec.texts()` means a quiet opening. The two loops over
// the whole family delete the form and clear `rec.calls` and `made` after each class, which keeps
// one class's state out of the next one's checks.
class ErpForms : public formstest::InstalledForms {
protected:
    // One-table classes open the item file, the others the sales order.
    TF_dbchild* open_class(const char* cls)
    {
        // The program has to fit the layout: "TF_COPMA" opens 102, while "TF_COPTC" and plain
        // layouts such as "TF_multi_ext3" are not in the list and open 201.
        const bool one_table = is_one_table(cls);
        TF_dbchild* f = open_form(program(S(one_table ? "102" : "201"), S(cls)), S(cls));
        // Null is passed on for the caller to assert, because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        if (f)
            f->resize(1200, 700);
        return f;
    }
    // Exact, case-sensitive match on a fixed list. It decides the program in `open_class` and also
    // the base class expected in EveryClassOpensOnItsLayout, so a new one-table class has to be
    // added here for both.
    static bool is_one_table(const char* cls)
    {
        for (const char* c : {"TF_CMSMA", "TF_CMSNA", "TF_COPMH", "TF_COPMA", "TF_MPSMA", "TF_PURMA", "TF_QMSMA",
                              "TF_MPSTB", "TF_CMSMQ", "TF_CMSMV", "TF_CMSAC", "TF_BOMMR"})
            if (qstrcmp(c, cls) == 0)
                return true;
        return false;
    }
    static QStringList captions(QTabWidget* pages)
    {
        // One "objectName=caption" entry per page in tab order, so a list comparison catches
        // renamed, moved, missing and extra pages alike. Captions are not trimmed: a trailing
        // blank counts.
        QStringList out;
        for (int i = 0; i < pages->count(); ++i)
            out << pages->widget(i)->objectName() + u'=' + pages->tabText(i);
        return out;
    }
};

TEST_F(ErpForms, EveryClassOpensOnItsLayout)
{
    struct Parent {
        const char* cls;
        const char* parent;
    };
    // Classes whose base matters beyond the general check in the first loop. `inherits` accepts
    // indirect bases too, so a class put in between does not break a pair.
    const Parent parents[] = {{"TF_COPMA", "TF_one_Cxgrid"}, {"TF_ACPTA", "TF_two_ext2"},
                              {"TF_MPSTA", "TF_two_ext2"},   {"TF_COPTC_CHG", "TF_COPTC"},
                              {"TF_PURTC_CHG", "TF_PURTC"},  {"TF_BOMMC_CHG", "TF_BOMMC"},
                              {"TF_BOMMC_TREE", "TF_BOMMC"}, {"TF_COPTA", "TF_multi_ext3"}};
    // The exact count stops the test before the loop, which would pass without checking anything
    // on an empty list. Adding or removing a form class means changing this number.
    ASSERT_EQ(erp_form_classes().size(), 41u);
    for (const Terp_form_class& c : erp_form_classes()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(form_class_registered(S(c.name)));
        TF_dbchild* f = open_class(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->created);
        // Stricter than `inherits`: a class that lacks its own Q_OBJECT reports its base's name
        // here and fails.
        EXPECT_EQ(S(f->metaObject()->className()), S(c.name));
        EXPECT_TRUE(f->inherits(is_one_table(c.name) ? "TF_one_Cxgrid" : "TF_dbchild"));
        EXPECT_TRUE(f->dbc_m->active());
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        rec.calls.clear();
        delete f;
        made.clear();
    }
    for (const Parent& p : parents) {
        SCOPED_TRACE(p.cls);
        TF_dbchild* f = open_class(p.cls);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->inherits(p.parent));
    }
}

// The demo's ERP group holds one program for each class of the family; each
// opens with its own program data, rows and containers.
TEST_F(ErpForms, EveryClassOpensItsDemoProgram)
{
    // Reads the program table itself, so the test follows the demo data instead of a list of
    // program numbers kept here.
    rv::SqlQuery q(&dm->morvi_sys);
    q.setSql(S("select program_no, form_class, group_no, data from p_program_perpty "
               "where sys_id=5 and parent_no=300 order by program_no"));
    q.open();
    QStringList seen;
    for (; !q.eof(); q.next()) {
        const QString no = q.fieldByName(S("PROGRAM_NO"))->asString().trimmed();
        const QString cls = q.fieldByName(S("FORM_CLASS"))->asString().trimmed();
        SCOPED_TRACE(no.toStdString() + " " + cls.toStdString());
        QStringList data;
        // The stored text becomes the program data handed to the form, cut at the semicolons.
        str_split(q.fieldByName(S("DATA"))->asString(), data, QLatin1Char(';'), true);
        Tprogram_rec* p = program(no, cls, data);
        // Set before `open_form`, so the group is already on the record while the form is being
        // opened.
        p->group_no = q.fieldByName(S("GROUP_NO"))->asString().trimmed();
        TF_dbchild* f = open_form(p, cls);
        ASSERT_NE(f, nullptr);
        f->resize(1200, 700);
        EXPECT_TRUE(f->created);
        EXPECT_EQ(S(f->metaObject()->className()), cls);
        EXPECT_TRUE(f->dbc_m->active());
        // An active dataset may still be empty; this asks for demo rows as well.
        EXPECT_GT(f->dbc_m->recordCount(), 0);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        rec.calls.clear();
        seen << cls;
        delete f;
        made.clear();
    }
    q.close();
    QStringList family;
    for (const Terp_form_class& c : erp_form_classes())
        family << S(c.name);
    // The query delivers program order and the registry its own, so both are sorted first.
    // Compared as lists, they differ when a class has no program, a program has a foreign class,
    // or a class has two programs.
    family.sort();
    seen.sort();
    EXPECT_EQ(seen, family);
}

TEST_F(ErpForms, DesignedContainersCarryTheirPages)
{
    struct Case {
        const char* cls;
        const char* pages; // object name of the page control
        QStringList captions;
        bool panel1; // the page control sits in Panel1
    };
    // Names and captions are compared exactly, including the difference between "Tabsheet1",
    // "TabSheet1" and "tabsheet1" and the blank at the end of some captions.
    const Case cases[] = {
        {"TF_COPMA", "PageCtl",
         {"Tabsheet1=基本资料", "Tabsheet2=地址资料", "Tabsheet3=交易资料(一)", "Tabsheet4=交易资料(二)",
          "Tabsheet5=国外资料"},
         false},
        {"TF_PURMA", "PageCtl", {"Tabsheet1=基本资料"}, true},
        {"TF_COPTC", "pctrl_main",
         {"TabSheet1=交易资料", "TabSheet2=分期付款 ", "TabSheet3=国外订单(一)", "TabSheet4=国外订单(二)"}, false},
        {"TF_COPTC_CHG", "pctrl_main",
         {"TabSheet1=交易资料", "TabSheet2=分期付款 ", "TabSheet3=国外订单(一)", "TabSheet4=国外订单(二)"}, false},
        {"TF_ACRTA", "pctrl_main", {"tabsheet1=结帐资料", "tabsheet2=发票资料", "tabsheet3=分期付款"}, false},
        {"TF_ACPTA", "pctrl_main", {"tabsheet1=凭证资料", "tabsheet2=发票资料", "tabsheet3=分期付款"}, false},
        {"TF_INVMB", "PageCtl",
         {"tabsheet1=工程数据", "tabsheet2=采购数据", "tabsheet3=业务资料", "tabsheet4=财务资料", "tabsheet5=图一",
          "tabsheet6=图二", "tabsheet7=图三 "},
         true},
        {"TF_ASTMB", "pctrl_main", {"tabsheet1=详细栏位", "tabsheet2=折旧资料", "tabsheet3=投资抵减", "tabsheet4=异动数据"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        TF_dbchild* f = open_class(c.cls);
        ASSERT_NE(f, nullptr);
        auto* pnl_M = f->findChild<QFrame*>(S("pnl_M"));
        ASSERT_NE(pnl_M, nullptr);
        // Searched from `pnl_M` and not from the form, so the panel has to lie inside it.
        EXPECT_NE(pnl_M->findChild<QFrame*>(S("PanelMain")), nullptr);
        auto* pages = pnl_M->findChild<QTabWidget*>(S(c.pages));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(captions(pages), c.captions);
        // `findChild` searches at any depth; the direct parent tells a page control inside Panel1
        // from one placed straight on `pnl_M`.
        EXPECT_EQ(pages->parentWidget()->objectName(), c.panel1 ? S("Panel1") : S("pnl_M"));
    }

    // Parameter tables of one row show only their edit panel.
    for (const char* cls : {"TF_CMSMA", "TF_COPMH", "TF_MPSMA", "TF_QMSMA", "TF_CMSNA"}) {
        SCOPED_TRACE(cls);
        TF_dbchild* f = open_class(cls);
        ASSERT_NE(f, nullptr);
        // TF_CMSNA is the exception in this list: it keeps its left panel and splitter, the other
        // four hide them.
        const bool hidden = qstrcmp(cls, "TF_CMSNA") != 0;
        // `isHidden` reports the widget's own hidden state, whereas `isVisible` would also be
        // false merely because a parent is not on screen.
        EXPECT_EQ(f->findChild<QFrame*>(S("pnl_left"))->isHidden(), hidden);
        EXPECT_EQ(f->findChild<QWidget*>(S("Splitter1"))->isHidden(), hidden);
    }

    // The schedule's two menu entries, without action.
    TF_dbchild* plan = open_class("TF_MPSTA");
    ASSERT_NE(plan, nullptr);
    QAction* change_line = plan->p_select->findChild<QAction*>(S("p_change_line"));
    QAction* copy_plan = plan->p_select->findChild<QAction*>(S("p_copy_plan"));
    ASSERT_NE(change_line, nullptr);
    ASSERT_NE(copy_plan, nullptr);
    EXPECT_EQ(change_line->text(), S("转线"));
    EXPECT_EQ(copy_plan->text(), S("复制"));
    // A directly connected handler runs inside `trigger()`, so a message from it would already be
    // recorded at the next check.
    copy_plan->trigger();
    EXPECT_TRUE(rec.texts().isEmpty());

    // The BOM tree: two panels with a bar between them at the left.
    TF_dbchild* tree = open_class("TF_BOMMC_TREE");
    ASSERT_NE(tree, nullptr);
    auto* left = tree->findChild<QFrame*>(S("pnl_left"));
    ASSERT_NE(left, nullptr);
    auto* bar = left->findChild<QSplitter*>(S("Splitter3"));
    ASSERT_NE(bar, nullptr);
    // In Qt a vertical splitter stacks its children, so the two panels lie one above the other.
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_NE(bar->findChild<QFrame*>(S("Panel1")), nullptr);
    EXPECT_NE(bar->findChild<QFrame*>(S("Panel2")), nullptr);
}

TEST_F(ErpForms, AMemberWithoutRulesBehavesLikeItsLayout)
{
    // The same program on the plain layout and on a member that only
    // registers: the same tables, rows, grid hosts and edit panels.
    const auto shape = [&](const char* cls) {
        // Reduces an opened form to a list of strings that can be compared between classes.
        TF_dbchild* f = open_class(cls);
        // EXPECT with an early return replaces ASSERT, since the lambda returns a value.
        EXPECT_NE(f, nullptr);
        if (!f)
            return QStringList();
        QStringList out;
        // One entry per table, in the form's own order: number, row count, grid host and edit
        // panel. Table "01" without rows, host or panel would give "01:0::".
        for (const auto& t : *f->table_props)
            out << t->table_no + u':' + QString::number(t->dataset->recordCount()) + u':'
                       + (t->grid_host ? t->grid_host->objectName() : QString()) + u':'
                       + (t->edit_panel ? t->edit_panel->objectName() : QString());
        // The count of all descendant widgets catches an addition that the table entries do not
        // name.
        out << QString::number(f->findChildren<QWidget*>().size());
        return out;
    };
    const QStringList plain = shape("TF_multi_ext3");
    // An opened form yields at least the widget count, so an empty list means it did not open.
    // Without this check, two failed openings would compare as equal.
    ASSERT_FALSE(plain.isEmpty());
    for (const char* cls : {"TF_COPTA", "TF_COPTI", "TF_PURTA", "TF_BOMMC"}) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(shape(cls), plain);
    }
}

} // namespace
