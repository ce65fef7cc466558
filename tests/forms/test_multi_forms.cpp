// The master/detail and multi-table layouts on the demo installation's
// programs: datasets and containers per table, the detail following its
// master, too many tables, the reopening of all tables, focus and page
// changes making a table current, the Ctrl+double-click switches and the
// grid panel giving way to the edit panel.

#include "installed_forms.h"

#include "core/config.h"

#include "forms/multi_forms.h"

#include "platform/grid/grid_control.h"
#include "platform/sys/text_util.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

// A program of the test's own: the three master files of the overview
// program (104) as tables "01" to "03" and the categories once more as
// "04", each with its caption.
constexpr const char* four_tables = "950";

// Fixture for forms opened against the demo database. A test opens one layout with open_as, drives
// it through its own members, and reads the messages shown so far from rec. Program 950 exists
// only in tests that call add_four_tables first, and TearDown removes it again.
class MultiForms : public formstest::InstalledForms {
protected:
    // The rows of program 950 go before the base class runs its own teardown, and only when this
    // test asked for them, so the next test finds no rows left by this one.
    void TearDown() override
    {
        if (made_four) {
            for (const char* t : {"P_FIELD_PERPTY", "P_TABLE_PERPTY"})
                sys_exec(QStringLiteral("delete from %1 where sys_id=5 and program_no=950").arg(S(t)));
        }
        InstalledForms::TearDown();
    }

    // Builds program 950 by copying rows of program 104 inside the database, so every setting not
    // named in the column lists keeps its default. Call it before opening a form on four_tables,
    // and once per test, because a second call would insert the same rows again.
    void add_four_tables()
    {
        // Set before the first insert, so TearDown also clears up when a later statement fails
        // half-way.
        made_four = true;
        // Each list serves both as the insert's column list and as the select list of the same
        // statement. A column added here is therefore copied into itself, and the two sides cannot
        // get out of step.
        const QString cols_t = S("VISIBLE, TABLE_NAME, TABLE_DESC, QUERY_SQL, ORDER_SQL, PNL_WIDTH, PNL_HEIGHT, COL_NUM,"
                                 " CAN_INSERT, CAN_EDIT, CAN_DELETE, IS_READONLY");
        const QString cols_f = S("FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA, CAN_EDIT, CAN_NULL,"
                                 " CAN_UPDATE, CAN_WHERE, VISIBLE, ENABLED, SHOW_LABEL, CTRL_LEFT, CTRL_TOP,"
                                 " CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER");
        for (const char* t : {"01", "02", "03", "04"}) {
            // The second character decides the source: "04" is copied from table "03", while "01"
            // to "03" are copied from the table of the same number.
            const char* from = t[1] == '4' ? "03" : t;
            // The three values are filled in by one arg call: %1 twice with the columns, %2 with
            // the new table number and %3 with the source number. For "04" the statement selects
            // table "03" of program 104 and stores it as table "04" of program 950.
            sys_exec(QStringLiteral("insert into p_table_perpty (sys_id, program_no, table_no, %1) select sys_id, 950,"
                                    " '%2', %1 from p_table_perpty where sys_id=5 and program_no=104 and table_no='%3'")
                         .arg(cols_t, S(t), S(from)));
            sys_exec(QStringLiteral("insert into p_field_perpty (sys_id, program_no, table_no, %1) select sys_id, 950,"
                                    " '%2', %1 from p_field_perpty where sys_id=5 and program_no=104 and table_no='%3'")
                         .arg(cols_f, S(t), S(from)));
        }
        // Without its own caption the copy would carry the same one as table "03", and the caption
        // checks could not tell the last page from the one before it.
        sys_exec(S("update p_table_perpty set table_desc='类别副本' where sys_id=5 and program_no=950 and table_no='04'"));
    }

    // The string cls names the class that gets built, while T is only the pointer type wanted
    // back, so a test can open several layouts through a common base such as TF_two. The data
    // strings are the program's options, for example "is_multi=Y". The result may be null and must
    // be asserted by the caller. The fixed size gives width checks a known starting point.
    template <class T>
    T* open_as(const char* no, const char* cls, const QStringList& data = {})
    {
        T* f = open_form<T>(program(S(no), S(cls), data), S(cls));
        if (f)
            f->resize(1200, 700);
        return f;
    }

    // A double-click on the first row of a grid, Ctrl held or not.
    static void double_click(QWidget* grid, bool ctrl)
    {
        // ASSERT_NE leaves only this helper when it fails. The calling test goes on, with the
        // failure recorded.
        rv::GridView* view = TF_dbchild::grid_view(grid);
        ASSERT_NE(view, nullptr);
        // Qt item views take mouse events on their viewport, and visualRect answers in viewport
        // coordinates, so the target widget and the point have to come from the same place.
        QWidget* vp = view->tableView()->viewport();
        const QPoint at = view->tableView()->visualRect(view->model()->index(0, 0)).center();
        QTest::mouseDClick(vp, Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, at);
        // The modifiers the application remembers go back to none.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at);
    }

    // True from the moment rows of program 950 may exist; TearDown reads it to decide whether to
    // delete them.
    bool made_four = false;
};

// Opens each layout through a TF_two pointer and checks the wiring of its first two tables: table
// "01" must use the designed master datasets and "02" the detail ones, and each grid must sit
// directly in the host named by the case. It then moves the master to see whether the detail moves
// along.
TEST_F(MultiForms, EachLayoutOpensItsDemoProgram)
{
    struct Case {
        const char* program;
        const char* cls;
        const char* master_host;  // object name of table "01"'s grid host
        const char* detail_host;  // of table "02"'s
        const char* master_panel; // of table "01"'s edit panel, "" for none
        const char* detail_panel;
        bool follows; // the detail shows the current order's lines
    };
    const Case cases[] = {
        {"201", "TF_multi_ext3", "pnl_left", "pgctrl_D", "pnl_M", "", true},
        {"202", "TF_two_ext2", "pnl_left", "pnl_bottom", "pnl_M", "", true},
        {"203", "TF_two_float", "pnl_m", "pnl_float", "", "", true},
        {"204", "TF_multi_ext1", "pnl_left01", "pnl_left02", "pnl_M01", "pnl_M02", true},
        {"104", "TF_multi_ext2", "tabsheet01", "tabsheet02", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        auto* f = open_as<TF_two>(c.program, c.cls);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->created);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        // The meta object reports the class really built, not the TF_two of the pointer, so this
        // proves that the class name given to open_as was honoured.
        EXPECT_EQ(f->metaObject()->className(), S(c.cls));
        Ttable_property_rec* m = f->get_table_property(S("01"));
        Ttable_property_rec* d = f->get_table_property(S("02"));
        ASSERT_NE(m, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(m->dataset, f->dbc_m);
        EXPECT_EQ(m->sql_dataset, f->dbs_m);
        EXPECT_EQ(m->data_source, f->dsr_M);
        EXPECT_EQ(d->dataset, f->dbc_D);
        EXPECT_EQ(d->sql_dataset, f->dbs_d);
        EXPECT_EQ(d->data_source, f->dsr_D);
        ASSERT_NE(m->grid_host, nullptr);
        ASSERT_NE(d->grid_host, nullptr);
        EXPECT_EQ(m->grid_host->objectName(), S(c.master_host));
        EXPECT_EQ(d->grid_host->objectName(), S(c.detail_host));
        EXPECT_EQ(m->edit_panel ? m->edit_panel->objectName() : QString(), S(c.master_panel));
        EXPECT_EQ(d->edit_panel ? d->edit_panel->objectName() : QString(), S(c.detail_panel));
        ASSERT_NE(m->grid, nullptr);
        ASSERT_NE(d->grid, nullptr);
        EXPECT_EQ(m->grid->parentWidget(), m->grid_host);
        EXPECT_EQ(d->grid->parentWidget(), d->grid_host);
        ASSERT_TRUE(f->dbc_m->active());
        ASSERT_TRUE(f->dbc_D->active());
        // The demo data has two orders, the first with two lines and the second with one. Stepping
        // from first() to next() must therefore change the detail count from 2 to 1, and the order
        // number shows that the remaining line belongs to the second order.
        if (c.follows) {
            EXPECT_EQ(f->dbc_m->recordCount(), 2);
            f->dbc_m->first();
            EXPECT_EQ(f->dbc_D->recordCount(), 2);
            f->dbc_m->next();
            EXPECT_EQ(f->dbc_D->recordCount(), 1);
            EXPECT_EQ(f->dbc_D->fieldByName(S("DOC_NO"))->asString().trimmed(), S("SO260002"));
        } else {
            // Independent pages: every product whatever customer is current.
            EXPECT_EQ(f->dbc_D->masterSource(), nullptr);
            // The count is taken before the master moves and compared afterwards. Asking for more
            // than one row keeps the comparison from passing on an empty or single-row table.
            const int items = f->dbc_D->recordCount();
            EXPECT_GT(items, 1);
            f->dbc_m->next();
            EXPECT_EQ(f->dbc_D->recordCount(), items);
        }
        // The sales order's edit controls sit on the master's edit panel.
        if (*c.master_panel) {
            QWidget* doc_no = f->findChild<QWidget*>(S("dedt_DOC_NO"));
            ASSERT_NE(doc_no, nullptr);
            EXPECT_EQ(doc_no->parentWidget(), m->edit_panel);
        }
        delete f;
    }
}

TEST_F(MultiForms, PagesCarryTheirTablesAndCaptions)
{
    add_four_tables();
    // The overview: a page per table captioned with the table's caption,
    // the tables from "03" on with their own run-time datasets.
    auto* f = open_as<TF_multi_ext2>(four_tables, "TF_multi_ext2");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(f->pgctrl_M->count(), 4);
    EXPECT_EQ(f->pgctrl_M->tabText(0), S("客户资料"));
    EXPECT_EQ(f->pgctrl_M->tabText(3), S("类别副本"));
    for (const char* nn : {"03", "04"}) {
        SCOPED_TRACE(nn);
        Ttable_property_rec* t = f->get_table_property(S(nn));
        ASSERT_NE(t, nullptr);
        // The run-time components are found by object name, a prefix plus the table number, such
        // as "dbc_03". The record of the table must point at these same objects, and the tags of
        // provider and client dataset hold the number as an integer, so "03" gives 3.
        auto* q = f->findChild<rv::SqlQuery*>(S("dbs_") + S(nn));
        auto* p = f->findChild<rv::Provider*>(S("prd_") + S(nn));
        auto* c = f->findChild<rv::ClientDataset*>(S("dbc_") + S(nn));
        auto* s = f->findChild<rv::DataSource*>(S("dsr_") + S(nn));
        ASSERT_TRUE(q && p && c && s);
        EXPECT_EQ(t->sql_dataset, q);
        EXPECT_EQ(t->dataset, c);
        EXPECT_EQ(t->data_source, s);
        EXPECT_EQ(p->property("tag").toInt(), S(nn).toInt());
        EXPECT_EQ(c->tag(), S(nn).toInt());
        EXPECT_TRUE(c->active());
        EXPECT_GT(c->recordCount(), 0);
        EXPECT_EQ(t->grid->parentWidget()->objectName(), S("tabsheet") + S(nn));
    }
    // Tables "01" and "02" keep the designed datasets.
    EXPECT_EQ(f->findChild<rv::ClientDataset*>(S("dbc_01")), nullptr);
    EXPECT_EQ(f->findChild<rv::ClientDataset*>(S("dbc_02")), nullptr);
    delete f;

    // The document layout: with two tables the lines fill pgctrl_D without
    // a tab, with more a tab per detail table.
    struct Case {
        const char* program;
        int tabs;
        const char* last_caption;
    };
    // Program 201 has one detail table and expects no tab. Program 950 has four tables, and
    // without the master three remain, hence three tabs.
    for (const Case& c : {Case{"201", 0, ""}, Case{four_tables, 3, "类别副本"}}) {
        SCOPED_TRACE(c.program);
        auto* g = open_as<TF_multi_ext3>(c.program, "TF_multi_ext3");
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->created);
        EXPECT_EQ(g->pgctrl_D->count(), c.tabs);
        // Without tabs the page control itself is the grid host and carries the tag 2 of table
        // "02". With tabs the tag moves to the first page, and the page index is the table number
        // less two, so table "04" is found at widget(2).
        if (c.tabs == 0) {
            EXPECT_EQ(g->get_table_property(S("02"))->grid_host, g->pgctrl_D);
            EXPECT_EQ(g->pgctrl_D->property("tag").toInt(), 2);
        } else {
            EXPECT_EQ(g->pgctrl_D->tabText(c.tabs - 1), S(c.last_caption));
            EXPECT_EQ(g->pgctrl_D->widget(0)->property("tag").toInt(), 2);
            EXPECT_EQ(g->get_table_property(S("04"))->grid_host, g->pgctrl_D->widget(2));
        }
        delete g;
    }
}

// All four layouts get the same four-table program. A refusing layout still yields a form object,
// but with created false and the message shown; for the others created is true and the message
// must be absent.
TEST_F(MultiForms, TwoTableLayoutsRefuseAThirdTable)
{
    add_four_tables();
    struct Case {
        const char* cls;
        bool builds;
    };
    for (const Case& c : {Case{"TF_two_ext2", false}, Case{"TF_two_float", false}, Case{"TF_multi", true},
                          Case{"TF_multi_ext1", true}}) {
        SCOPED_TRACE(c.cls);
        // The recorder gathers messages over the whole test, so it is emptied for each case;
        // otherwise the message of a refusing layout would be counted against the next one.
        rec.calls.clear();
        auto* f = open_as<TF_two>(four_tables, c.cls);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->created, c.builds);
        EXPECT_EQ(rec.texts().contains(S("指定的窗体过多!")), !c.builds) << rec.texts().join(u'|').toStdString();
        delete f;
    }
}

// Each provider has to answer with the name of its own table whichever table is current, so both
// are asked under each current table. An emptied table name must raise an exception with the
// "pointer_null" text instead of returning an empty name.
TEST_F(MultiForms, ProvidersNameTheirOwnTable)
{
    auto* f = open_as<TF_multi_ext3>("201", "TF_multi_ext3");
    ASSERT_NE(f, nullptr);
    for (const char* current : {"01", "02"}) {
        f->set_cur_table(f->get_table_property(S(current)));
        EXPECT_EQ(f->prd_M->onGetTableName(*f->prd_M), S("DEMO_ORDER_M")) << current;
        EXPECT_EQ(f->prd_d->onGetTableName(*f->prd_d), S("DEMO_ORDER_D")) << current;
    }
    f->get_table_property(S("02"))->table_name.clear();
    try {
        f->prd_d->onGetTableName(*f->prd_d);
        // Reached only when the call above returns normally, which makes a missing exception count
        // as a failure.
        ADD_FAILURE() << "no table name";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), lang_msg(S("pointer_null")));
    }
}

// Runs the same two scenarios without is_multi and with it in upper and lower case. The expected
// outcome is the same for all three.
TEST_F(MultiForms, ReopeningAllTablesWithIsMulti)
{
    struct Case {
        const char* data;
        bool multi;
    };
    for (const Case& c : {Case{"", false}, Case{"is_multi=Y", true}, Case{"is_multi=y", true}}) {
        SCOPED_TRACE(c.data);
        rec.calls.clear();
        QStringList data;
        if (*c.data)
            data << S(c.data);
        // The order: the lines follow the master after the reopening.
        auto* f = open_as<TF_multi_ext3>("201", "TF_multi_ext3", data);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        // Moves to the second order, which has a single line. After the reopening, record 1 and
        // two lines are expected, which can only hold if the master went back to the start and the
        // detail followed it.
        f->dbc_m->last();
        f->open_all_tables();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->dbc_m->recNo(), 1);
        EXPECT_EQ(f->dbc_D->recordCount(), 2);
        delete f;

        // The overview with a broken second table: the error is shown once
        // and the reopening ends there.
        auto* g = open_as<TF_multi_ext2>("104", "TF_multi_ext2", data);
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->created);
        // Closing the detail before its SQL is replaced makes sure that the later inactive check
        // speaks of the failed reopening and not of data still open from before. The master is
        // untouched and has to be active at the end.
        g->dbc_D->close();
        g->dbs_d->setSql(S("select * from NO_SUCH_TABLE"));
        g->open_all_tables();
        EXPECT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(g->dbc_m->active());
        EXPECT_FALSE(g->dbc_D->active());
        delete g;
    }
}

// Calls the enter handlers directly, without real window focus. While browsing or only querying,
// the entered area's table becomes current. During an edit or insert the table being edited stays
// current, and grid_focused turns true only if the entered grid belongs to that table, as in the
// sixth case. Entering the edit panel leaves grid_focused false.
TEST_F(MultiForms, FocusMakesATableCurrent)
{
    struct Case {
        const char* what;
        int state;
        const char* current_before;
        const char* area; // pnl_left, pnl_parent, pnl_bottom
        const char* current_after;
        bool grid_focused;
    };
    const Case cases[] = {
        {"detail grid while browsing", es_browse, "01", "pnl_bottom", "02", true},
        {"detail grid while the master is edited", es_modify, "01", "pnl_bottom", "01", false},
        {"detail grid while querying only", es_query_only, "01", "pnl_bottom", "02", true},
        {"master grid while browsing", es_browse, "02", "pnl_left", "01", true},
        {"master grid while a line is edited", es_modify, "02", "pnl_left", "02", false},
        {"master grid while the master is edited", es_modify, "01", "pnl_left", "01", true},
        {"edit panel while browsing", es_browse, "02", "pnl_parent", "01", false},
        {"edit panel while a line is inserted", es_insert, "02", "pnl_parent", "02", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* f = open_as<TF_two_ext2>("202", "TF_two_ext2");
        ASSERT_NE(f, nullptr);
        // The edit state is set after the current table, so the handler meets exactly the state of
        // the case, and grid_focused is cleared last, so a true value afterwards comes from the
        // handler.
        f->set_cur_table(f->get_table_property(S(c.current_before)));
        set_edit_state(f, c.state);
        f->grid_focused = false;
        const QString area = S(c.area);
        if (area == QLatin1String("pnl_left"))
            f->pnl_leftEnter();
        else if (area == QLatin1String("pnl_parent"))
            f->pnl_parentEnter();
        else
            f->pnl_bottomEnter();
        ASSERT_NE(f->cur_table, nullptr);
        EXPECT_EQ(f->cur_table->table_no, S(c.current_after));
        EXPECT_EQ(f->grid_focused, c.grid_focused);
        delete f;
    }
}

// Takes the real route that the direct handler calls leave out: a focus event on the grid's table
// view has to reach the form and make table "02" current.
TEST_F(MultiForms, FocusEnteringTheDetailGridInAWindow)
{
    host.resize(1200, 700);
    host.show();
    auto* f = open_as<TF_two_ext2>("202", "TF_two_ext2");
    ASSERT_NE(f, nullptr);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Qt gives keyboard focus only to widgets of the active window, so the host has to be exposed
    // and activated before setFocus can lead to a focus event.
    QApplication::setActiveWindow(&host);
    f->set_cur_table(f->get_table_property(S("01")));
    Ttable_property_rec* d = f->get_table_property(S("02"));
    rv::GridView* view = TF_dbchild::grid_view(d->grid);
    ASSERT_NE(view, nullptr);
    // Focus goes to the inner table view, as a click would do. The events are processed before the
    // checks so that queued work is done as well.
    view->tableView()->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    ASSERT_NE(f->cur_table, nullptr);
    EXPECT_EQ(f->cur_table->table_no, S("02"));
    EXPECT_TRUE(f->grid_focused);
    host.hide();
}

// A page change made while inserting or modifying must be taken back: the index returns to 0 and
// "01" stays current. Browsing, and deleting in the TF_multi_ext2 case, let it through. With the
// second tab hidden, going to index 2 is expected to make "02" current, which is the page's place
// among the visible tabs and not its index plus one.
TEST_F(MultiForms, PageChangesFollowTheEditState)
{
    struct Case {
        const char* what;
        const char* cls;
        int state;
        bool hide_second; // the second tab is hidden
        int to_index;
        int index_after;
        const char* current_after;
    };
    const Case cases[] = {
        {"ext1 browsing", "TF_multi_ext1", es_browse, false, 1, 1, "02"},
        {"ext1 inserting", "TF_multi_ext1", es_insert, false, 1, 0, "01"},
        {"ext1 modifying", "TF_multi_ext1", es_modify, false, 1, 0, "01"},
        {"ext2 second visible tab", "TF_multi_ext2", es_browse, false, 1, 1, "02"},
        {"ext2 third tab, second hidden", "TF_multi_ext2", es_browse, true, 2, 2, "02"},
        {"ext2 deleting", "TF_multi_ext2", es_delete, false, 2, 2, "03"},
        {"ext2 modifying", "TF_multi_ext2", es_modify, false, 2, 0, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wrapping the name in a QByteArray compares the characters; comparing the two const char
        // pointers directly would compare addresses.
        const bool ext1 = QByteArray(c.cls) == "TF_multi_ext1";
        auto* f = open_as<TF_multi_pages>(ext1 ? "204" : "104", c.cls);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        f->show();
        // The cases need a real change of page, since a page control emits no change signal when
        // it is set to the page it already shows.
        ASSERT_EQ(f->pgctrl_M->currentIndex(), 0);
        if (c.hide_second)
            f->pgctrl_M->setTabVisible(1, false);
        set_edit_state(f, c.state);
        f->pgctrl_M->setCurrentIndex(c.to_index);
        EXPECT_EQ(f->pgctrl_M->currentIndex(), c.index_after);
        ASSERT_NE(f->cur_table, nullptr);
        EXPECT_EQ(f->cur_table->table_no, S(c.current_after));
        delete f;
    }

    // A read-only table's page leaves the form in the page-change state.
    auto* f = open_as<TF_multi_ext1>("204", "TF_multi_ext1");
    ASSERT_NE(f, nullptr);
    // The flag has to be set before the page change that reads it. Going back to the first page,
    // whose table is not read-only, returns the form to browsing.
    f->get_table_property(S("02"))->is_readonly = true;
    f->pgctrl_M->setCurrentIndex(1);
    EXPECT_EQ(f->edit_state, es_page_change);
    f->pgctrl_M->setCurrentIndex(0);
    EXPECT_EQ(f->edit_state, es_browse);
}

// Detail page 0 belongs to table "02", so page 2 stands for "04" and page 1 for "03".
TEST_F(MultiForms, DetailPagesMakeTheirTableCurrent)
{
    add_four_tables();
    auto* f = open_as<TF_multi_ext3>(four_tables, "TF_multi_ext3");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    struct Case {
        int state;
        int page;
        const char* current_after;
    };
    // One form runs through all cases, so their order matters. The last one changes to page 0
    // while modifying and expects "03", the table left current by the case before it, instead of
    // "02".
    for (const Case& c : {Case{es_browse, 2, "04"}, Case{es_query_only, 1, "03"}, Case{es_modify, 0, "03"}}) {
        set_edit_state(f, c.state);
        f->grid_focused = false;
        f->pgctrl_D->setCurrentIndex(c.page);
        ASSERT_NE(f->cur_table, nullptr);
        EXPECT_EQ(f->cur_table->table_no, S(c.current_after)) << c.page;
        EXPECT_TRUE(f->grid_focused) << c.page;
    }
}

// A Ctrl+double-click on the master grid hides the whole right side, and one on the lines hides
// the master grid and the edit panel. A plain double-click changes nothing, and neither does Ctrl
// when the master's data says pnl_visible=N.
TEST_F(MultiForms, CtrlDoubleClickSwitches)
{
    struct Case {
        const char* what;
        const char* program;
        const char* cls;
        const char* grid_of; // the table whose grid is double-clicked
        bool ctrl;
        const char* pnl_visible; // data option of the current table
        bool right_hidden;       // edit panel and details gone
        bool left_hidden;        // master grid and edit panel gone
    };
    const Case cases[] = {
        {"plain on the master", "201", "TF_multi_ext3", "01", false, "", false, false},
        {"master keeps its panel", "201", "TF_multi_ext3", "01", true, "N", false, false},
        {"Ctrl on the master", "201", "TF_multi_ext3", "01", true, "", true, false},
        {"Ctrl on the master, two tables", "202", "TF_two_ext2", "01", true, "", true, false},
        {"plain on the lines", "201", "TF_multi_ext3", "02", false, "", false, false},
        {"Ctrl on the lines", "201", "TF_multi_ext3", "02", true, "", false, true},
        {"Ctrl on the lines, two tables", "202", "TF_two_ext2", "02", true, "", false, true},
    };
    host.resize(1200, 700);
    host.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* f = open_as<TF_two>(c.program, c.cls);
        ASSERT_NE(f, nullptr);
        // TF_two does not give access to the side panels, so the cast looks for them in the class
        // really built and yields null where a layout has none.
        auto* side = dynamic_cast<Tside_panels*>(f);
        ASSERT_NE(side, nullptr);
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        Ttable_property_rec* m = f->get_table_property(S("01"));
        f->set_cur_table(m);
        // The option is put on the table record after the form is built, replacing any list held
        // there. The record owns the new list through its unique_ptr.
        if (*c.pnl_visible)
            m->data = std::make_unique<QStringList>(QStringList{S("pnl_visible=") + S(c.pnl_visible)});
        // A width chosen by the test, so that the checks at the end can recognise whether the
        // switch restored this very value.
        side->pnl_left->resize(320, side->pnl_left->height());
        side->arrange(f);
        QWidget* grid = f->get_table_property(S(c.grid_of))->grid;
        double_click(grid, c.ctrl);
        // isHidden tells whether the widget itself was hidden, not whether it can be seen. This is
        // why pnl_parent is expected to report false in the cases where pnl_right is hidden.
        EXPECT_EQ(side->pnl_right->isHidden(), c.right_hidden);
        // The splitter has a purpose only between two visible sides, so it must go whichever side
        // is hidden.
        EXPECT_EQ(side->Splitter1->isHidden(), c.right_hidden || c.left_hidden);
        EXPECT_EQ(side->pnl_left->isHidden(), c.left_hidden);
        EXPECT_EQ(side->pnl_parent->isHidden(), c.left_hidden);
        if (c.right_hidden) {
            EXPECT_TRUE(f->grid_focused);
            EXPECT_EQ(side->pnl_left->width(), f->width()) << "the master grid fills the form";
        }
        if (c.left_hidden) {
            EXPECT_EQ(side->pnl_bottom->height(), side->pnl_right->height()) << "the lines fill the right side";
        }
        if (c.right_hidden || c.left_hidden) {
            // Back, forth and back again: the panels as before the first
            // switch, the splitter between the master grid and the rest.
            double_click(grid, true);
            double_click(grid, true);
            double_click(grid, true);
            EXPECT_FALSE(side->pnl_right->isHidden());
            EXPECT_FALSE(side->pnl_left->isHidden());
            EXPECT_FALSE(side->pnl_parent->isHidden());
            EXPECT_EQ(side->pnl_left->width(), 320);
            // QRect::right() is the last pixel inside, x + width - 1. A panel at x 0 with width
            // 320 ends at 319 and its neighbour starts at 320, so the added 1 checks that the
            // panels touch without gap or overlap.
            EXPECT_EQ(side->Splitter1->x(), side->pnl_left->geometry().right() + 1);
            EXPECT_EQ(side->pnl_right->x(), side->Splitter1->geometry().right() + 1);
            EXPECT_EQ(side->pnl_right->geometry().right() + 1, f->width());
        } else {
            EXPECT_EQ(side->pnl_left->width(), 320);
        }
        delete f;
    }
    host.hide();
}

// The grid panel shrinks only when the form's width less the grid's is below the 560 of the edit
// panel. At 769 the rest is 769 - 209 = 560, so 209 stays; at 760 it is 551, so the grid goes down
// to 760 - 560 - 9 - 15 = 176. At 700 the same sum gives 116.
TEST_F(MultiForms, MasterGridMakesRoomForTheEditPanel)
{
    struct Case {
        const char* cls;
        const char* program;
        int main_width;
        int left_before;
        int left_after; // the order's edit panel is 560 wide, the splitter 9
    };
    const Case cases[] = {
        {"TF_multi_ext3", "201", 1400, 209, 209},
        {"TF_multi_ext3", "201", 700, 209, 700 - 560 - 9 - 15},
        {"TF_two_ext2", "202", 760, 209, 760 - 560 - 9 - 15},
        {"TF_two_ext2", "202", 769, 209, 209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((QByteArray(c.cls) + " " + QByteArray::number(c.main_width)).toStdString());
        auto* f = open_as<TF_two>(c.program, c.cls);
        ASSERT_NE(f, nullptr);
        auto* side = dynamic_cast<Tside_panels*>(f);
        ASSERT_NE(side, nullptr);
        // The expected widths are computed from 560, so a changed demo panel should stop the test
        // here and not show up as a wrong grid width.
        ASSERT_EQ(side->pnl_M->width(), 560);
        // Both widths must be in place before fit_edit_panel runs. The form is expected to take on
        // main_client_width itself, which replaces the 1200 set by open_as.
        f->main_client_width = c.main_width;
        side->pnl_left->resize(c.left_before, side->pnl_left->height());
        f->fit_edit_panel(f->get_table_property(S("01")));
        EXPECT_EQ(f->width(), c.main_width);
        EXPECT_EQ(side->pnl_left->width(), c.left_after);
        // The edit panel sits in the middle of the right side.
        EXPECT_EQ(side->pnl_M->x(), std::max(0, (side->pnl_parent->width() - 560) / 2));
        delete f;
    }
}

// The edit panel keeps its place at the top left of the page's right side,
// beside the grid, however the page is sized: it does not float.
TEST_F(MultiForms, PageEditPanelsSitAtTheTopLeftOfTheirPage)
{
    host.resize(1200, 700);
    host.show();
    // Only the first equals sign ends the option name. What follows is a comma-separated list of
    // pairs, each giving a page's object name and its caption.
    auto* f = open_as<TF_multi_ext1>("204", "TF_multi_ext1", {S("caption=tabsheet01=订单表头,tabsheet02=订单明细")});
    ASSERT_NE(f, nullptr);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The pages have no caption of their own: the program's data gives them.
    EXPECT_EQ(f->pgctrl_M->tabText(0), S("订单表头"));
    EXPECT_EQ(f->pgctrl_M->tabText(1), S("订单明细"));
    auto* right = f->findChild<QFrame*>(S("pnl_right01"));
    auto* inner = f->findChild<QFrame*>(S("pnl_M01"));
    ASSERT_TRUE(right && inner);
    EXPECT_EQ(inner->parentWidget(), right);
    EXPECT_EQ(inner->width(), 560);
    EXPECT_EQ(inner->pos(), QPoint(0, 0));
    // A centred panel would move by 50 and 20 pixels when its parent grows by 100 and 40, so an
    // unchanged position shows that it is anchored at the top left.
    right->resize(right->width() + 100, right->height() + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(inner->pos(), QPoint(0, 0));
    // The lines' controls on their own page.
    QWidget* qty = f->findChild<QWidget*>(S("dedt_QTY"));
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->parentWidget(), f->findChild<QFrame*>(S("pnl_M02")));
    host.hide();
}

} // namespace

namespace {

// The order lines of the page layout have an edit panel: its labels show
// the column captions without the grid's band part.
TEST_F(MultiForms, PageEditPanelLabelsShowNoBandPart)
{
    auto* f = open_as<TF_multi_ext1>("204", "TF_multi_ext1");
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* d = f->get_table_property(S("02"));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->edit_panel, nullptr);
    // The search goes through all levels below the edit panel and keeps the labels whose object
    // name starts with "lb_".
    QStringList labels;
    for (QLabel* l : d->edit_panel->findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("lb_")))
            labels << l->text();
    // These two known captions also make sure that the list is not empty, in which case the loop
    // below would pass without checking anything.
    EXPECT_TRUE(labels.contains(S("序号"))) << labels.join(u' ').toStdString();
    EXPECT_TRUE(labels.contains(S("税率%"))) << labels.join(u' ').toStdString();
    for (const QString& text : labels)
        EXPECT_FALSE(text.contains(u'|')) << text.toStdString();
    delete f;
}

TEST_F(MultiForms, TheOrderChangeFormShowsTheLinesBeforeTheirChangeAndKeepsFavourites)
{
    // The demo's change form: its own menu items reach the history and the
    // favourites, which the plain layouts leave unbound.
    auto* f = open_as<TF_two_chg>("209", "TF_two_chg", {S("is_chg_form=Y")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    // The history and the favourites are expected to work on the lines, so the detail table is
    // made current before either item is triggered.
    f->set_cur_table(f->get_table_property(S("02")));
    rv::ClientDataset* lines = f->dbc_D;
    ASSERT_EQ(lines->recordCount(), 3);
    // Turns each line into "REC_ID:QTY:CHG_OPR" by walking the dataset itself, so every call
    // leaves the cursor at the end. That is why the favourites part has to locate its line again.
    const auto shown = [&] {
        QStringList out;
        for (lines->first(); !lines->eof(); lines->next())
            out << lines->fieldByName(S("REC_ID"))->asString().trimmed() + u':'
                       + lines->fieldByName(S("QTY"))->asString() + u':'
                       + lines->fieldByName(S("CHG_OPR"))->asString().trimmed();
        return out;
    };
    QAction* history = f->p_show_chg;
    ASSERT_NE(history, nullptr);
    // QAction::trigger does nothing on a disabled action, so the item has to be enabled before it
    // can reach its handler.
    history->setEnabled(true); // as the row menu does when it opens
    EXPECT_TRUE(history->isVisible());
    history->trigger();
    EXPECT_TRUE(history->isChecked());
    QStringList rows = shown();
    rows.sort();
    // Only the changed chair line has a logged version before its change.
    EXPECT_EQ(rows, (QStringList{"0001:10.00:4", "0001:12.00:1", "0002:2.00:", "0003:5.00:2"}));
    history->trigger();
    EXPECT_FALSE(history->isChecked());
    // Switching off must take the added row away again, and a change count of 0 shows that adding
    // and removing it left nothing behind as a pending change to be saved.
    EXPECT_EQ(lines->recordCount(), 3);
    EXPECT_EQ(lines->changeCount(), 0);

    QAction* collect = f->p_select->findChild<QAction*>(S("p_collect"));
    ASSERT_NE(collect, nullptr);
    EXPECT_TRUE(collect->isVisible());
    ASSERT_TRUE(lines->locate(S("REC_ID"), S("0003")));
    collect->trigger();
    EXPECT_EQ(rec.texts().last(), S("收藏成功!"));
    // Reads the remark back from the database, so the check covers what was stored and not just
    // the success message.
    EXPECT_EQ(dm->morvi_erp.scalar(S("select REMARK from CMSAD where PROGRAM_NO=209")).toString(),
              S("产品编号 : P003\r\n数量 : 5.00"));

    // The plain layout of the same tables binds neither.
    auto* plain = open_as<TF_two_ext2>("209", "TF_two_ext2", {S("is_chg_form=Y")});
    ASSERT_NE(plain, nullptr);
    plain->set_cur_table(plain->get_table_property(S("02")));
    // Enabled here too, so that the unchanged count of three comes from the missing binding and
    // not from a disabled action ignoring the trigger.
    plain->p_show_chg->setEnabled(true);
    plain->p_show_chg->trigger();
    EXPECT_EQ(plain->dbc_D->recordCount(), 3);
    EXPECT_FALSE(plain->p_select->findChild<QAction*>(S("p_collect"))->isVisible());
}

// No two controls of a demo document's edit panel share any space: each
// label stands beside its own control only.
TEST_F(MultiForms, EditPanelControlsDoNotOverlap)
{
    struct Case {
        const char* program;
        const char* cls;
    };
    const Case cases[] = {
        {"201", "TF_multi_ext3"}, {"202", "TF_two_ext2"}, {"204", "TF_multi_ext1"}, {"208", "TF_multi_ext3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto* f = open_as<TF_two>(c.program, c.cls);
        ASSERT_NE(f, nullptr);
        for (const char* no : {"01", "02"}) {
            Ttable_property_rec* t = f->get_table_property(S(no));
            // Not every layout gives both tables an edit panel; those without one have nothing to
            // compare.
            if (!t || !t->edit_panel)
                continue;
            QList<QWidget*> shown;
            // Only direct children share one coordinate system, and the inner parts of a compound
            // control would always overlap the control that holds them. Hidden and unnamed widgets
            // are left out.
            for (QWidget* w : t->edit_panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (!w->isHidden() && !w->objectName().isEmpty())
                    shown << w;
            // Starting j after i compares each pair once and never a control with itself. Controls
            // that merely touch pass: a rectangle from x 0 with width 10 covers 0 to 9 and does
            // not intersect one starting at 10.
            for (int i = 0; i < shown.size(); ++i)
                for (int j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                        << no << ": " << shown[i]->objectName().toStdString() << " and "
                        << shown[j]->objectName().toStdString();
        }
        delete f;
    }
}

} // namespace
