// The administration forms on the demo installation's permission-management
// system: its business connection is the system database, the rights given
// are those of system 5. A manager (mgr) grants only what he holds; the
// administrator is never limited.

#include "dataform/fixture.h"

#include "forms/admin_purview.h"
#include "forms/admin_update.h"
#include "forms/admin_users.h"
#include "forms/install.h"
#include "updater/update_files.h"

#include "core/cipher.h"
#include "core/login_checks.h"
#include "core/manager_rights.h"
#include "core/oplog.h"
#include "shell/main_window.h"
#include "shell/session_lists.h"
#include "shell/toolbar.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/ui/data_controls.h"
#include "script/entry.h"

#include "platform/sys/ini_file.h"
#include "platform/sys/process.h"
#include "platform/sys/text_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Drives the administration forms against real database files, partly by calling form methods and
// partly by clicking in a shown main window, then checks the rows left in the database and the
// texts of the recorded message boxes. SetUp makes system 9 the running system and 5 the
// administered one. Tests prepare rows with SQL, log in as administrator or as mgr, and open a
// form with open9 or open_as_from_menu. The order matters: a manager's rights are loaded at his
// login, so rows he should hold are written before as_manager(). Forms and windows go before the
// script engine stops and before the temporary databases they read are closed.
class AdminForms : public dftest::DataFormTest {
protected:
    // The main window shown as the login leaves it, deleted at the end.
    struct ShownMain {
        // Held in a QPointer so that the destructor deletes null, which does nothing, if the
        // window has been destroyed by then. The initializer runs before the constructor body,
        // which already uses it.
        QPointer<TF_main> window = new TF_main;
        ShownMain()
        {
            window->session_loaded = true;
            // A maximized window would not keep the size given next. The clicks depend on known
            // geometry, so the state is cleared first and the size set after it.
            window->setWindowState(Qt::WindowNoState);
            window->resize(1300, 800);
            window->show();
        }
        ~ShownMain()
        {
            // flush() is called here without a fixture object, so it has to stay static in the
            // base class. It lets events left behind by the window run before the test goes on to
            // its next object.
            delete window.data();
            flush();
        }
        // A copy would share the window, and the first of the two to be destroyed would delete it
        // while the other still uses it.
        ShownMain(const ShownMain&) = delete;
        ShownMain& operator=(const ShownMain&) = delete;
    };

    // The order counts. The base class makes the data module, whose business connection is then
    // pointed at another file. The system numbers are set before as_admin(), because params()
    // copies cur_database_no into the global parameters. fill9() comes last and needs the open
    // system database.
    void SetUp() override
    {
        DataFormTest::SetUp();
        // As the login of system 9 does: the system database is also the
        // business connection, the administered system is 5.
        dm->morvi_erp.close();
        // Both connections now lead to rv_sys.fdb, so a row written by sys_exec() is seen by forms
        // reading through morvi_erp.
        testsupport::connect(dm->morvi_erp, db_path(QStringLiteral("rv_sys.fdb")));
        cur_sys_id = S("9");
        cur_database_no = S("5");
        as_admin();
        install_forms();
        fill9();
    }
    // Takes down in the reverse order of SetUp: the form classes are unregistered while the data
    // module of the base class still exists.
    void TearDown() override
    {
        uninstall_forms();
        DataFormTest::TearDown();
    }

    // params() has to come last, because it copies the user and the manager number set just before
    // it. Here both are admin.
    void as_admin()
    {
        login(S("admin"), S("系统管理员"), true);
        cur_manager_no = S("admin");
        params();
    }
    // Beyond the login and the parameters this loads the rights mgr holds. It reads them at this
    // moment: a test that changes the rows of mgr afterwards calls load_manager_purview() again,
    // as ManagerGrantsOnlyWhatHeHolds does.
    void as_manager()
    {
        login(S("mgr"), S("权限主管"), false);
        cur_manager_no = S("mgr");
        params();
        load_manager_purview();
    }
    // Rebuilds the global parameters from the current login. Clearing first keeps values of an
    // earlier login from surviving a switch from admin to mgr. Both db_no and db_id get the
    // administered system, 5, and not the running system, 9.
    static void params()
    {
        global_params.clear();
        set_global_param(S("db_no"), cur_database_no, true);
        set_global_param(S("db_id"), cur_database_no, true);
        set_global_param(S("user_no"), cur_user_no, true);
        set_global_param(S("manager_no"), cur_manager_no, true);
    }

    // Loads the descriptions of tables, fields, parameters, extensions, selections and groups for
    // sys_id 9, the system whose programs are the forms under test. With the rows of system 5, the
    // administered one, the forms would be built from the wrong descriptions.
    void fill9()
    {
        TDm_sys_data& s = dm->part<TDm_sys_data>();
        fill(s.dbc_table_perty, S("select * from p_table_perpty where sys_id=9"), S("program_no;table_no"));
        fill(s.dbc_field_perty, S("select * from p_field_perpty where sys_id=9"), S("program_no;table_no;tab_order"));
        fill(s.dbc_program_param, S("select * from p_program_param where sys_id=9"), S("sort_no"));
        fill(s.dbc_program_extend, S("select * from p_program_extend where sys_id=9"), S("program_no;extend_no"));
        fill(s.dbc_select, S("select * from p_select where sys_id=9"), QString());
        fill(s.dbc_sys_group, S("select * from p_sys_group where sys_id=9"), QString());
    }

    template <class T>
    T* open9(const char* no, const char* cls)
    {
        // Yields null when the form is not a T, so the callers check the pointer before using it.
        // They check the created flag separately where they need it, since a form object can exist
        // without having been built successfully.
        T* f = open_form<T>(program(S(no), S(cls)), S(cls));
        if (f) {
            // The size is set before showing, and flush() lets the layout settle, so that cells
            // and scroll bars have real geometry when a test uses them.
            f->resize(1200, 700);
            f->show();
            flush();
        }
        return f;
    }

    // A program of the permission system opened as its menu item opens it,
    // with every right on it; the page it shows.
    static TF_dbchild* open_as_from_menu(TF_main* main, const char* no, const char* name, const char* cls)
    {
        // The record belongs to the main window, so the changes made below stay in it for a later
        // opening of the same number. Null comes back when the window knows no such program.
        Tprogram_rec* p = main->get_program(S(no));
        if (!p)
            return nullptr;
        p->program_nm = S(name);
        p->form_name = S("F_") + S(no);
        p->form_class = S(cls);
        p->group_no = S("91");
        // With these rights granted, a toolbar button that is disabled in a test points to the
        // state of the form and not to the rights of the program.
        p->can_show = p->can_query = p->can_insert = p->can_edit = p->can_delete = p->can_print = true;
        main->open_program(p);
        flush();
        // The result is whatever page is active after opening. If opening failed and another page
        // is in front, that page is returned, so callers cast to or check for the class they
        // expect.
        return qobject_cast<TF_dbchild*>(main->active_page_form());
    }
    // The row of table "01" whose key field holds the key, clicked as a
    // user clicks it (on its first visible column).
    static void click_master_row(TF_dbchild* f, const char* key_field, const QString& key)
    {
        // The assertions here leave this helper but not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, without which they would go on with the wrong
        // row current.
        rv::GridView* rows = TF_dbchild::grid_view(f->get_table_property(S("01"))->grid);
        ASSERT_NE(rows, nullptr);
        const int key_column = f->dbc_m->fieldByName(S(key_field))->index();
        // Grid rows are translated to record numbers through recNoOfRow, as the two need not
        // agree. Values are read with valueAt, which leaves the current record alone, so that the
        // click below is what moves it. Texts are trimmed because fixed-length columns come back
        // padded with blanks. Without a match row stays -1 and the next assertion reports the key.
        int row = -1;
        for (int r = 0; r < rows->model()->rowCount(); ++r)
            if (f->dbc_m->valueAt(rows->model()->recNoOfRow(r), key_column).toString().trimmed() == key)
                row = r;
        ASSERT_GE(row, 0) << key.toStdString();
        QTableView* table = rows->tableView();
        // A hidden column has no rectangle to click in, so the search goes on to the first one
        // that is shown.
        int column = 0;
        while (table->isColumnHidden(column))
            ++column;
        const QModelIndex i = rows->model()->index(row, column);
        // Scrolling comes first: visualRect is in viewport coordinates, and for a row out of sight
        // its centre would lie outside the viewport and the click would miss.
        table->scrollTo(i);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(i).center());
        flush();
        // Proves that the click reached the dataset, meaning that the record of the clicked row is
        // now the current one.
        ASSERT_EQ(f->dbc_m->fieldByName(S(key_field))->asString().trimmed(), key);
    }

    // The script engine for the test's length: the refresh procedures are
    // script objects of the system database.
    struct Scripts {
        // The setting is made before the engine starts. Tests declare this object first, so that
        // C++ destroys it last: a main window or form declared after it is gone before the engine
        // is shut down.
        Scripts()
        {
            cfg_is_dll = QStringLiteral("N");
            rvs::script_engine_start();
        }
        ~Scripts() { rvs::script_engine_shutdown(); }
    };

    // Reads the first value of a query as trimmed text. Null becomes "<null>", so a missing row or
    // a null column cannot be confused with an empty text. Counts are compared as text, for
    // example "3", or converted with toInt().
    QString sys_text(const QString& sql)
    {
        const QVariant v = dm->morvi_sys.scalar(sql);
        return v.isNull() ? S("<null>") : v.toString().trimmed();
    }

    // A p_purview row of user demo in system 5, set to the given values.
    void set_demo_row(int program, const char* values)
    {
        // Deleting first leaves exactly one row for the program, whatever an earlier step left
        // there. The values are an SQL fragment of eight quoted flags in the column order of the
        // insert: with "'N', 'Y', 'N', ..." the second flag, can_query, is Y and can_show is N.
        sys_exec(QStringLiteral("delete from p_purview where sys_id=5 and user_no='demo' and program_no=%1").arg(program));
        sys_exec(QStringLiteral("insert into p_purview (sys_id, user_no, program_no, can_show, can_query, can_insert, "
                                "can_edit, can_delete, can_check, can_uncheck, can_print) values (5, 'demo', %1, %2)")
                     .arg(program)
                     .arg(S(values)));
    }
};

// --- the rule itself ------------------------------------------------------------------------

TEST(PurviewRule, ManagerValueByNewValue)
{
    // The rule by example: "N" passes even without a row, since it gives nothing away. The other
    // new values, null and "" included, need a row of the manager that holds "Y". Null in the
    // manager's own row does not count as held, so "Y" against null is refused, while a null new
    // value against "Y" passes.
    struct Case {
        const char* new_value; // nullptr: null
        bool has_row;
        const char* manager; // nullptr: null
        bool refused;
    } cases[] = {
        {"Y", true, "Y", false}, {"Y", true, "N", true},    {"Y", true, nullptr, true}, {"Y", false, nullptr, true},
        {nullptr, true, "Y", false}, {nullptr, true, "N", true}, {nullptr, false, nullptr, true},
        {"", true, "N", true},   {"N", false, nullptr, false}, {"N", true, "N", false},  {"x", true, "y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.new_value ? c.new_value : "null") + (c.has_row ? " row " : " no row ")
                     + (c.manager ? c.manager : "null"));
        // A nullptr becomes an invalid QVariant, which stands for null. An empty text stays a
        // value of its own, so the table can tell the two apart.
        const QVariant nv = c.new_value ? QVariant(S(c.new_value)) : QVariant();
        const QVariant mv = c.manager ? QVariant(S(c.manager)) : QVariant();
        EXPECT_EQ(purview_refused(nv, c.has_row, mv), c.refused);
    }
}

// Covers the text of the rights query. For an administrator the condition on the manager's own
// programs is cut off. For a manager its two %S places are filled, first with the system number
// and then with the quoted user number.
TEST(PurviewRule, SelectTextsForAdministratorAndManager)
{
    const QString sql = S("SELECT * FROM P_PURVIEW A WHERE A.USER_NO=:USER_NO AND 1=1 AND A.PROGRAM_NO IN "
                          "(SELECT M.PROGRAM_NO FROM P_PURVIEW M WHERE M.SYS_ID=%S AND M.USER_NO=%S)");
    EXPECT_EQ(purview_select_text(sql, true, S("5"), S("mgr")),
              S("SELECT * FROM P_PURVIEW A WHERE A.USER_NO=:USER_NO AND 1=1"));
    // A statement without the manager condition has nothing to cut and has to come back unchanged.
    EXPECT_EQ(purview_select_text(S("SELECT 1 FROM X"), true, S("5"), S("a")), S("SELECT 1 FROM X"));
    // The number is trimmed, so " 12 " becomes 12, and the quote in o'hara is doubled to keep it
    // inside the SQL literal. The user "%s x" shows that inserted text is not searched for places
    // again: filling in one pass leaves its %s as it is.
    struct Case {
        const char* db;
        const char* user;
        const char* tail; // the text after "M.SYS_ID="
    } cases[] = {
        {"5", "mgr", "5 AND M.USER_NO='mgr')"},
        {" 12 ", "o'hara", "12 AND M.USER_NO='o''hara')"},
        {"5", "%s x", "5 AND M.USER_NO='%s x')"},
    };
    for (const Case& c : cases) {
        const QString out = purview_select_text(sql, false, S(c.db), S(c.user));
        EXPECT_TRUE(out.endsWith(S("M.SYS_ID=") + S(c.tail))) << out.toStdString();
    }
    // A database number that is no integer never reaches the text.
    EXPECT_TRUE(purview_select_text(sql, false, S("5 or 1=1"), S("mgr")).isEmpty());
}

// --- TF_PURVIEW ----------------------------------------------------------------------------

TEST_F(AdminForms, ManagerGrantsOnlyWhatHeHolds)
{
    // mgr holds 102 with can_query "Y" and can_print "N"; he has no row of 103.
    set_demo_row(102, "'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N'");
    // Gives demo a row of 103 as well. Its absence from the manager's list below can then come
    // only from the filter on his programs, not from missing data.
    set_demo_row(103, "'N', 'Y', 'N', 'N', 'N', 'N', 'N', 'N'");
    // Comes after the rows are written and before the form opens, because the form's query depends
    // on who is logged in.
    as_manager();
    auto* f = open9<TF_PURVIEW>("913", "TF_PURVIEW");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("demo"), rv::LocateOption::PartialKey))
        << f->dbc_m->recordCount() << rec.texts().join(u'|').toStdString() << f->dbs_m->sql().toStdString();
    rv::ClientDataset* d = f->dbc_D;
    // The manager sees only the programs he holds.
    EXPECT_TRUE(d->locate(S("program_no"), 102));
    // mgr has no row of 103, so the condition tested in PurviewRule leaves the program out of the
    // detail rows although demo has one.
    EXPECT_FALSE(d->locate(S("program_no"), 103));
    ASSERT_TRUE(d->locate(S("program_no"), 102));
    // One post mixes allowed and refused values. A refused field falls back to its former value
    // without an exception, and the others are kept: can_print returns to "N" because mgr holds
    // "N" there, while can_query "Y" and the null in can_show pass. can_insert "N" needs no right
    // at all.
    d->edit();
    d->fieldByName(S("can_query"))->setValue(S("Y"));
    d->fieldByName(S("can_print"))->setValue(S("Y"));
    d->fieldByName(S("can_show"))->clear(); // "默认": granted, and he holds it
    d->fieldByName(S("can_insert"))->setValue(S("N"));
    d->post();
    EXPECT_EQ(d->fieldByName(S("can_query"))->asString(), S("Y"));
    EXPECT_EQ(d->fieldByName(S("can_print"))->asString(), S("N"));
    EXPECT_TRUE(d->fieldByName(S("can_show"))->isNull());
    EXPECT_EQ(d->fieldByName(S("can_insert"))->asString(), S("N"));

    // Without a row of his own nothing is granted, not even null; "N" passes.
    sys_exec(S("update p_purview set program_no=1102 where sys_id=5 and user_no='mgr' and program_no=102"));
    // The renumbered row takes program 102 away from mgr, but his rights were loaded earlier and
    // have to be read again. The open dataset is not refreshed, so it still lists 102 for editing.
    load_manager_purview();
    ASSERT_TRUE(d->locate(S("program_no"), 102));
    // This first post makes can_show "N", the value the next post has to fall back to when
    // clearing the field is refused.
    d->edit();
    d->fieldByName(S("can_show"))->setValue(S("N"));
    d->post();
    EXPECT_EQ(d->fieldByName(S("can_show"))->asString(), S("N"));
    // Now there is no row of mgr for 102. can_query is set to the "Y" it already has and keeps it,
    // can_show falls back from null to "N", and can_print from "Y" to "N". Setting "N" in
    // can_insert and can_edit still passes.
    d->edit();
    d->fieldByName(S("can_query"))->setValue(S("Y"));
    d->fieldByName(S("can_print"))->setValue(S("Y"));
    d->fieldByName(S("can_show"))->clear();
    d->fieldByName(S("can_insert"))->setValue(S("N"));
    d->fieldByName(S("can_edit"))->setValue(S("N"));
    d->post();
    EXPECT_EQ(d->fieldByName(S("can_query"))->asString(), S("Y")) << "held before: the value it had stays";
    EXPECT_EQ(d->fieldByName(S("can_show"))->asString(), S("N"));
    EXPECT_EQ(d->fieldByName(S("can_print"))->asString(), S("N"));
    EXPECT_EQ(d->fieldByName(S("can_insert"))->asString(), S("N"));
    EXPECT_EQ(d->fieldByName(S("can_edit"))->asString(), S("N"));
    // Gives mgr his row back under its old number, undoing the renumbering above.
    sys_exec(S("update p_purview set program_no=102 where sys_id=5 and user_no='mgr' and program_no=1102"));
    // The rows were posted but not saved with record_save(), so the edits are cancelled before the
    // form is deleted.
    f->record_cancel();
    delete f;
    flush();
    sys_exec(S("delete from p_purview where sys_id=5 and user_no='demo' and program_no in (102, 103)"));
}


// Follows the rights of one user through the form: the refresh creates missing rows, the edit
// command fills the selected ones, saving writes them, and a second refresh brings in the rights
// of a role. At the end the same form class is opened as program 914, where it works on roles with
// another procedure.
TEST_F(AdminForms, EditCommandOnSelectedProgramsAndTheRefreshProcedures)
{
    // The refresh calls below run script procedures, so the engine has to be up before the form
    // opens.
    Scripts scripts;
    // Starting without any row for demo makes the count after the refresh show what the procedure
    // itself created.
    sys_exec(S("delete from p_purview where sys_id=5 and user_no='demo'"));
    auto* f = open9<TF_PURVIEW>("913", "TF_PURVIEW");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->refresh_procedure(), S("p_refresh_user_purview"));
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("demo"), rv::LocateOption::PartialKey));
    // The refresh adds the rows the user lacks (one per program of system 5).
    f->data_refresh();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    // The test does not rely on the refresh keeping the current record. It looks demo up again,
    // because the detail rows counted below are those of the current user.
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("demo"), rv::LocateOption::PartialKey));
    EXPECT_EQ(sys_text(S("select count(*) from p_purview where sys_id=5 and user_no='demo'")),
              sys_text(S("select count(*) from p_program_perpty where sys_id=5 and program_no<>5")));
    rv::ClientDataset* d = f->dbc_D;
    // The detail dataset has to show the rows the procedure wrote, so it is compared with the
    // table itself and not with a fixed number.
    EXPECT_EQ(d->recordCount(), sys_text(S("select count(*) from p_purview where sys_id=5 and user_no='demo'")).toInt());

    // "编辑" on three selected programs, outside the modify state nothing.
    Ttable_property_rec* t = f->get_table_property(S("02"));
    auto* tree = qobject_cast<rv::TreeList*>(t->grid);
    ASSERT_NE(tree, nullptr);
    // Makes the rights tree the table the commands work on. The opened form starts out with the
    // master current.
    f->set_cur_table(t);
    QItemSelectionModel* sel = tree->treeView()->selectionModel();
    // The record numbers are collected before anything is selected, so no locate() moves the
    // current record while the selection is being built.
    QList<int> recs;
    for (int no : {101, 102, 201}) {
        ASSERT_TRUE(d->locate(S("program_no"), no));
        recs << d->recNo();
    }
    for (int r : recs)
        sel->select(tree->model()->indexOfRecNo(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(sel->selectedRows().size(), 3);
    // The form is still in browse state here, so the command must leave the dataset without a
    // pending change. The same call after es_modify does the work.
    f->P_editClick();
    EXPECT_EQ(d->changeCount(), 0);
    set_edit_state(f, es_modify);
    f->P_editClick();
    for (int no : {101, 102, 201}) {
        ASSERT_TRUE(d->locate(S("program_no"), no));
        for (const char* c : {"can_show", "can_query", "can_insert", "can_delete", "can_edit", "can_print"})
            EXPECT_EQ(d->fieldByName(S(c))->asString(), S("Y")) << no << c;
        // The edit command sets six rights and leaves the audit rights alone. can_check stays
        // null, as the refresh made it.
        EXPECT_TRUE(d->fieldByName(S("can_check"))->isNull()) << no;
    }
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    // Counting over the whole user and not just the three programs shows that no other row got
    // can_edit.
    EXPECT_EQ(sys_text(S("select count(*) from p_purview where sys_id=5 and user_no='demo' and can_edit='Y'")), S("3"));

    // A user's refresh gives him his roles' rights.
    sys_exec(S("insert into p_user_roles (sys_id, user_no, role_no) values (5, 'demo', 'R_SALES')"));
    // Sets the flag to "N" directly in the table. The refresh then has to replace it with the "Y"
    // that comes from the role R_SALES, so the final value cannot be a leftover of the edit
    // command.
    sys_exec(S("update p_purview set can_insert='N' where sys_id=5 and user_no='demo' and program_no=201"));
    // Back to browse after the save, so that the refresh does not run in the modify state.
    set_edit_state(f, es_browse);
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("demo"), rv::LocateOption::PartialKey));
    f->data_refresh();
    EXPECT_EQ(sys_text(S("select can_insert from p_purview where sys_id=5 and user_no='demo' and program_no=201")), S("Y"));
    delete f;
    flush();

    auto* r = open9<TF_PURVIEW>("914", "TF_PURVIEW");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->refresh_procedure(), S("p_refresh_role_purview"));
    ASSERT_TRUE(r->dbc_m->locate(S("role_no"), S("R_BOSS"), rv::LocateOption::PartialKey));
    r->data_refresh();
    EXPECT_GT(sys_text(S("select count(*) from p_role_purview where sys_id=5 and role_no='R_BOSS'")).toInt(), 10);
    delete r;
    // Removes the membership and the role rows made here, which would otherwise feed later
    // refreshes of demo.
    sys_exec(S("delete from p_user_roles where sys_id=5 and user_no='demo' and role_no='R_SALES'"));
    sys_exec(S("delete from p_role_purview where sys_id=5 and role_no='R_BOSS'"));
}

// 角色权限 as a user works it: docked in the main window, 修改 from the
// toolbar, then in the rights tree 显示 ticked on one program (that row is
// posted when the next is chosen), two more programs Ctrl-clicked, and
// "编辑" chosen from the popup opened by a right click on another cell of a
// chosen row; 保存. Exactly the three programs get the rights; the program
// that was current before 修改 keeps its own.
TEST_F(AdminForms, PopupCommandsActOnTheProgramsClickedWhileModifying)
{
    Scripts scripts;
    // Leaves the role with its rows of 200 and 201. With the five inserted next, each with "N" in
    // its eight flags, the tree has the seven rows asserted further down.
    sys_exec(S("delete from p_role_purview where sys_id=5 and role_no='R_SALES' and program_no not in (200, 201)"));
    for (int no : {100, 101, 102, 103, 202})
        sys_exec(QStringLiteral("insert into p_role_purview (sys_id, role_no, program_no, can_show, can_query, "
                                "can_insert, can_edit, can_delete, can_check, can_uncheck, can_print) "
                                "values (5, 'R_SALES', %1, 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N')")
                     .arg(no));
    // show query insert edit delete print check uncheck
    auto rights = [&](int program) {
        // Joins the eight flags into one text that a single comparison can check. In SQL a null
        // operand makes the whole concatenation null, so coalesce puts "-" in its place.
        return sys_text(QStringLiteral("select coalesce(can_show,'-') || coalesce(can_query,'-') || "
                                       "coalesce(can_insert,'-') || coalesce(can_edit,'-') || "
                                       "coalesce(can_delete,'-') || coalesce(can_print,'-') || "
                                       "coalesce(can_check,'-') || coalesce(can_uncheck,'-') from p_role_purview "
                                       "where sys_id=5 and role_no='R_SALES' and program_no=%1")
                            .arg(program));
    };
    // Taken before the window opens, to show at the end that the two programs not clicked kept
    // what they had.
    const QString r200 = rights(200), r201 = rights(201);

    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // Keyboard focus and shortcuts belong to the active window, so the main window is made active
    // before clicks and keys are sent.
    QApplication::setActiveWindow(main);
    auto* f = qobject_cast<TF_PURVIEW*>(open_as_from_menu(main, "914", "角色权限", "TF_PURVIEW"));
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();

    // The role chosen by a click on its row.
    ASSERT_NO_FATAL_FAILURE(click_master_row(f, "role_no", S("R_SALES")));

    auto* tree = qobject_cast<rv::TreeList*>(f->get_table_property(S("02"))->grid);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->isVisible());
    QTreeView* view = tree->treeView();
    rv::ClientDataset* d = f->dbc_D;
    ASSERT_EQ(d->recordCount(), 7);
    // The centre of a program's cell in the column of a field.
    auto cell = [&](int program, const char* field) {
        // The row is found by reading values and not with locate(), which would move the current
        // record and spoil what the clicks are meant to show. Record numbers start at 1, so 0
        // means not found.
        int rec_no = 0;
        for (int r = 1; r <= d->recordCount() && !rec_no; ++r)
            if (d->valueAt(r, d->fieldByName(S("program_no"))->index()).toInt() == program)
                rec_no = r;
        int column = 0;
        // compare() gives 0 for equal names, which ends the loop. An unknown field leaves column
        // at columnCount(), the index becomes invalid, and the expectation below names the program
        // and the field.
        while (column < tree->columnCount() && tree->column(column)->fieldName.compare(S(field), Qt::CaseInsensitive))
            ++column;
        const QModelIndex i = tree->model()->indexOfRecNo(rec_no, column);
        EXPECT_TRUE(i.isValid()) << program << field;
        view->scrollTo(i);
        return view->visualRect(i).center();
    };
    auto click = [&](int program, const char* field, Qt::KeyboardModifiers keys) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, cell(program, field));
        flush();
    };

    // Before 修改 the user looks at 101.
    click(101, "program_nm", Qt::NoModifier);
    ASSERT_TRUE(main->tb_main->bt_edit->isEnabled());
    QTest::mouseClick(main->tb_main->bt_edit, Qt::LeftButton);
    flush();
    ASSERT_EQ(f->edit_state, es_modify) << rec.texts().join(u'|').toStdString();

    // The plain click starts a new selection with 102 and ticks its box in the same step. The row
    // is still being edited when the next one is clicked.
    click(102, "can_show", Qt::NoModifier);
    ASSERT_EQ(d->fieldByName(S("can_show"))->asString(), S("Y")) << "the tick is the user's edit";
    // With Ctrl the row joins the selection instead of replacing it. After both clicks 102, 202
    // and 103 are selected.
    click(202, "program_nm", Qt::ControlModifier);
    click(103, "program_nm", Qt::ControlModifier);
    // The right click lands on 202, which is selected but is not the row clicked last, and in
    // another column. It must leave the selection of three as it is.
    const QPoint at = cell(202, "program_no");
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    // QTest's right click delivers the mouse press and release only. The context menu event that a
    // real click also brings is sent separately, with the position in both viewport and global
    // coordinates.
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &menu_event);
    flush();
    ASSERT_TRUE(f->p_select->isVisible());
    QAction* edit = nullptr;
    // Looks the command up by its visible text, as a user would, so a hidden action of the same
    // name is not taken.
    for (QAction* a : f->p_select->actions())
        if (a->text() == S("编辑") && a->isVisible())
            edit = a;
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    // trigger() runs the command without closing the popup. An open popup would keep catching the
    // mouse, so it is hidden before the toolbar is clicked.
    f->p_select->hide();
    flush();
    ASSERT_TRUE(main->tb_main->bt_save->isEnabled());
    QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);

    // The order is show, query, insert, edit, delete, print, check, uncheck: the command gives the
    // first six and leaves the two audit rights at "N". 102 ends like the others although its
    // can_show was ticked by hand before.
    for (int no : {102, 103, 202})
        EXPECT_EQ(rights(no), S("YYYYYYNN")) << no;
    for (int no : {100, 101})
        EXPECT_EQ(rights(no), S("NNNNNNNN")) << no;
    EXPECT_EQ(rights(200), r200);
    EXPECT_EQ(rights(201), r201);
}

// Extension and audit rights given to a role reach its members with the
// refresh of the member's rights: the login's own read of his extensions
// then shows the role's extension.
TEST_F(AdminForms, ARolesExtensionAndAuditRightsReachItsMembers)
{
    Scripts scripts;
    sys_exec(S("insert into p_user_roles (sys_id, user_no, role_no) values (5, 'demo', 'R_BOSS')"));
    // Old rows of the role are cleared first, so the two inserts below cannot collide with them
    // and are the role's entire extension and audit rights.
    sys_exec(S("delete from p_role_extend_purview where sys_id=5 and role_no='R_BOSS'"));
    sys_exec(S("delete from p_role_check_purview where sys_id=5 and role_no='R_BOSS'"));
    sys_exec(S("insert into p_role_extend_purview (sys_id, role_no, program_no, extend_no, can_show) "
               "values (5, 'R_BOSS', 201, '01', 'Y')"));
    sys_exec(S("insert into p_role_check_purview (sys_id, role_no, check_id, can_check, can_uncheck) "
               "values (5, 'R_BOSS', 2012, 'Y', 'Y')"));
    sys_exec(S("delete from p_extend_purview where sys_id=5 and user_no='demo' and program_no=201"));
    // The member starts with an explicit "N" for the same extension. The refresh therefore has to
    // overwrite an existing row, not just add a missing one.
    sys_exec(S("insert into p_extend_purview (sys_id, user_no, program_no, extend_no, can_show) "
               "values (5, 'demo', 201, '01', 'N')"));
    auto* f = open9<TF_PURVIEW>("913", "TF_PURVIEW");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("demo"), rv::LocateOption::PartialKey));
    f->data_refresh();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(sys_text(S("select can_check from p_check_purview where sys_id=5 and user_no='demo' and check_id=2012")),
              S("Y"));
    // The member's extensions as his login reads them.
    rv::ClientDataset& ext = dm->dbc_extend_purview;
    // The parameters are set while the dataset is closed, so that open() runs the query with the
    // values of demo, system 5 and program 201.
    ext.close();
    ext.params().setValue(S("USER_NO"), S("demo"));
    ext.params().setValue(S("SYS_ID"), 5);
    ext.params().setValue(S("program_no"), 201);
    ext.open();
    ASSERT_TRUE(ext.locate(S("extend_no"), S("01")));
    EXPECT_EQ(ext.fieldByName(S("can_show"))->asString().trimmed(), S("Y"));
    ext.close();
    delete f;
    flush();
    sys_exec(S("delete from p_user_roles where sys_id=5 and user_no='demo' and role_no='R_BOSS'"));
}

// Checks the forms that give rights on bill types, field groups and ranges with one pass per case:
// a new row is filled in and posted, and either the post raises the expected refusal or the row is
// kept with its rights limited to those of the manager.
TEST_F(AdminForms, OneTableRightsFormsRefuseRowsOutsideTheManagersOwn)
{
    // mgr holds query and check on SO01 but not edit and uncheck. The accepted bill case later
    // shows this split field by field.
    sys_exec(S("insert into p_bill_purview (sys_id, user_no, bill_type, can_query, can_edit, can_check, can_uncheck)"
               " values (5, 'mgr', 'SO01', 'Y', 'N', 'Y', 'N')"));
    sys_exec(S("insert into p_rang (sys_id, rang_no, rang_nm) values (5, 'RG1', 'r')"));
    sys_exec(S("insert into p_rang_purview (sys_id, user_no, rang_no, exclude) values (5, 'mgr', 'RG1', 'Y')"));
    // Logged in after his bill and range rows are inserted, so that the rights loaded with the
    // login can include them.
    as_manager();
    // The first case uses a bill type mgr does hold, so its refusal comes from the user admin
    // alone. The next three have an allowed user and a key mgr lacks. The last two have both right
    // and have to be posted.
    struct Case {
        const char* program;
        const char* cls;
        const char* user;
        const char* key_field;
        const char* key;
        const char* refusal; // empty: posted
    } cases[] = {
        {"915", "TF_BILL_PURVIEW", "admin", "bill_type", "SO01", "该用户无权限分配该用户!"},
        {"915", "TF_BILL_PURVIEW", "demo", "bill_type", "SO02", "该用户无权限分配该单别!"},
        {"916", "TF_FGROUP_PURVIEW", "demo", "fgroup_no", "G1", "该用户无权限分配该字段分组!"},
        {"917", "TF_RANG_PURVIEW", "demo", "rang_no", "RG9", "该用户无权限分配该范围!"},
        {"915", "TF_BILL_PURVIEW", "demo", "bill_type", "SO01", ""},
        {"917", "TF_RANG_PURVIEW", "demo", "rang_no", "RG1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.key);
        auto* f = open9<TF_dbchild>(c.program, c.cls);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        rv::ClientDataset* m = f->dbc_m;
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert()) << rec.texts().join(u'|').toStdString();
        m->fieldByName(S("sys_id"))->setValue(5);
        m->fieldByName(S("user_no"))->setValue(S(c.user));
        m->fieldByName(S(c.key_field))->setValue(S(c.key));
        // The tables do not share the same columns. findField returns null for a missing one, so
        // each right that exists is set to "Y" and the rest are skipped.
        for (const char* r : {"can_query", "can_edit", "can_check", "can_uncheck", "can_show"})
            if (rv::Field* fl = m->findField(S(r)))
                fl->setValue(S("Y"));
        if (rv::Field* fl = m->findField(S("exclude")))
            fl->setValue(S("N"));
        QString error;
        // A refusal leaves post() as an exception. Its text is compared as UTF-8, and an empty
        // text means the post went through.
        try {
            m->post();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(error, S(c.refusal));
        if (!*c.refusal) {
            if (QString(S(c.cls)) == S("TF_BILL_PURVIEW")) {
                EXPECT_EQ(m->fieldByName(S("can_query"))->asString(), S("Y"));
                EXPECT_TRUE(m->fieldByName(S("can_edit"))->isNull()); // not held: back to the new row's null
                EXPECT_EQ(m->fieldByName(S("can_check"))->asString(), S("Y"));
            } else {
                EXPECT_EQ(m->fieldByName(S("exclude"))->asString(), S("Y")); // the manager's, whatever was typed
            }
        } else {
            // A refused post leaves the new row open, so that the user could correct it. That is
            // why record_cancel() follows.
            EXPECT_EQ(m->state(), rv::DatasetState::Insert);
        }
        f->record_cancel();
        set_edit_state(f, es_browse);
        delete f;
        flush();
    }
    sys_exec(S("delete from p_bill_purview where sys_id=5 and user_no='mgr'"));
    sys_exec(S("delete from p_rang_purview where sys_id=5"));
    sys_exec(S("delete from p_rang where sys_id=5 and rang_no='RG1'"));
}

// --- users, roles, databases ------------------------------------------------------------

TEST_F(AdminForms, ManagerCannotTouchAdministratorsNorMakeOne)
{
    as_manager();
    auto* f = open9<TF_user>("911", "TF_user");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    // record_edit, record_insert and record_delete work on the current table, so the user table is
    // chosen before they are called.
    f->set_cur_table(f->get_table_property(S("01")));
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("admin"), rv::LocateOption::PartialKey));
    // Clears what opening the form may have recorded, so that the texts compared below come from
    // the three calls alone.
    rec.calls.clear();
    // With admin as the current row all three commands are refused, inserting included, each with
    // one box of the same text. The comparison therefore expects that text three times.
    EXPECT_FALSE(f->record_edit());
    EXPECT_FALSE(f->record_delete());
    EXPECT_FALSE(f->record_insert());
    EXPECT_EQ(rec.texts(), QStringList(3, S("不能修改管理员用户!")));
    // demo is his; a user he does not manage is refused.
    sys_exec(S("insert into p_users (sys_id, user_no, user_nm) values (5, 'other', 'other')"));
    // The new user was inserted behind the form's back and has to be read in before he can be
    // located.
    f->data_refresh();
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("other"), rv::LocateOption::PartialKey));
    rec.calls.clear();
    EXPECT_FALSE(f->record_edit());
    EXPECT_EQ(rec.texts(), QStringList{S("当前用户无权限分配该用户!")});
    ASSERT_TRUE(f->dbc_m->locate(S("user_no"), S("demo"), rv::LocateOption::PartialKey));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit()) << rec.texts().join(u'|').toStdString();
    // Editing demo is allowed, so the check has to come at the post: turning the flag on would
    // make an administrator out of an ordinary user.
    f->dbc_m->fieldByName(S("is_administrator"))->setValue(S("Y"));
    QString error;
    try {
        f->dbc_m->post();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(error, S("不能修改管理员用户!"));
    f->record_cancel();
    // A role he does not hold.
    f->set_cur_table(f->get_table_property(S("02")));
    // Moves on to the role table of the same form. R_BOSS is a role mgr does not hold, and the
    // refusal again arrives as an exception from the post.
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert()) << rec.texts().join(u'|').toStdString();
    f->dbc_D->fieldByName(S("role_no"))->setValue(S("R_BOSS"));
    error.clear();
    try {
        f->dbc_D->post();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(error, S("该用户无权限分配该角色!"));
    f->record_cancel();
    set_edit_state(f, es_browse);
    delete f;
    sys_exec(S("delete from p_users where sys_id=5 and user_no='other'"));
}

// A manager saving a role or a member he has no right to give reads the
// refusal in its own words, not as a fault of the program. As he works it:
// the program opened from its menu item in the main window, the user (or
// role) clicked in its grid, the detail grid clicked, 增加, the number typed
// into the new row's cell and 保存 clicked from it; the box shown, then 取消.
TEST_F(AdminForms, ManagersRefusedRoleOrMemberReadsAsARefusal)
{
    // This user is not among those mgr manages, which is what the second case needs to be refused.
    sys_exec(S("insert into p_users (sys_id, user_no, user_nm) values (5, 'other', 'other')"));
    as_manager();
    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);

    // The two cases reach the same table from both sides: a role added below a user, and a user
    // added below a role. The detail field names the cell that is typed into, the master value the
    // row it hangs on.
    struct Case {
        const char* program;
        const char* name;
        const char* cls;
        const char* master_key;
        const char* master_value;
        const char* detail_field;
        const char* detail_value;
        const char* refusal;
    } cases[] = {
        {"911", "用户建立", "TF_user", "user_no", "demo", "role_no", "R_BOSS", "该用户无权限分配该角色!"},
        {"912", "角色建立", "TF_role", "role_no", "R_SALES", "user_no", "other", "当前用户无权限分配该用户!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        rec.calls.clear();
        TF_dbchild* f = open_as_from_menu(main, c.program, c.name, c.cls);
        ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
        ASSERT_TRUE(f->inherits(c.cls)) << f->metaObject()->className();

        // The master row chosen by a click on it.
        ASSERT_NO_FATAL_FAILURE(click_master_row(f, c.master_key, S(c.master_value)));

        // The detail grid clicked (below its rows: it may have none) makes
        // it the table 增加 works on.
        Ttable_property_rec* detail = f->get_table_property(S("02"));
        rv::GridView* details = TF_dbchild::grid_view(detail->grid);
        ASSERT_NE(details, nullptr);
        // The click goes to the middle of the viewport, five pixels above its lower edge, which is
        // below the few rows. It makes the grid current without choosing a record.
        QWidget* vp = details->tableView()->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(vp->width() / 2, vp->height() - 5));
        flush();
        ASSERT_NE(f->cur_table, nullptr);
        ASSERT_EQ(f->cur_table->table_no, S("02"));

        ASSERT_TRUE(main->tb_main->bt_insert->isEnabled());
        QTest::mouseClick(main->tb_main->bt_insert, Qt::LeftButton);
        flush();
        ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
        // The insert has to have gone to the detail dataset. Had the master still been the current
        // table, the new row would be a new user or role.
        ASSERT_EQ(detail->dataset->state(), rv::DatasetState::Insert);
        ASSERT_TRUE(details->editing());
        // The new row's only open cell is the number: typed where the focus
        // is, the first key opening the cell's editor.
        for (const QChar ch : S(c.detail_value)) {
            // The focus is asked for again for each key: the first one opens the cell's editor,
            // which takes the focus, and the following keys have to go there. The assertion stops
            // the test if the focus is outside the grid.
            QWidget* w = QApplication::focusWidget();
            ASSERT_TRUE(w && (w == details || details->isAncestorOf(w)));
            QTest::keyClick(w, ch.toLatin1());
        }
        // 保存 straight from the open cell, as a user clicks it: the text
        // still in the cell's editor is the row's.
        flush();
        // Typing alone must not post the row. The refusal then belongs to the click on the save
        // button and not to the keys.
        ASSERT_EQ(detail->dataset->state(), rv::DatasetState::Insert);

        rec.calls.clear();
        ASSERT_TRUE(main->tb_main->bt_save->isEnabled());
        QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
        flush();
        // The typed text must have reached the field even though saving was refused; otherwise the
        // refusal might be about an empty cell.
        EXPECT_EQ(detail->dataset->fieldByName(S(c.detail_field))->asString().trimmed(), S(c.detail_value));
        // One box with just the refusal, with nothing added before or after it. The form stays in
        // insert state, so the user can correct the number or cancel.
        EXPECT_EQ(rec.texts(), QStringList{S(c.refusal)});
        EXPECT_EQ(f->edit_state, es_insert);

        ASSERT_TRUE(main->tb_main->bt_cancel->isEnabled());
        QTest::mouseClick(main->tb_main->bt_cancel, Qt::LeftButton);
        flush();
        EXPECT_EQ(f->edit_state, es_browse) << rec.texts().join(u'|').toStdString();
    }
    // Neither of the refused pairs may have reached the table: R_BOSS for demo, or any role for
    // other.
    EXPECT_EQ(sys_text(S("select count(*) from p_user_roles where sys_id=5 and (role_no='R_BOSS' and user_no='demo' "
                         "or user_no='other')")),
              S("0"));
    sys_exec(S("delete from p_users where sys_id=5 and user_no='other'"));
}

// Adds one detail row in each direction and fills in just its own number. The other half of the
// pair has to come from the master row, which the saved role_no then shows.
TEST_F(AdminForms, MembersAddedBelowARoleOrAUserKeepTheirLinkToIt)
{
    // The detail row takes the master's number: the role's members, the
    // user's roles.
    sys_exec(S("insert into p_users (sys_id, user_no, user_nm) values (5, 'u9', 'u9')"));
    // This recorder hides the one of the fixture inside the test, so the failure messages below
    // print what it has recorded.
    rv::msg::Recorder rec;
    struct Case {
        const char* program;
        const char* cls;
        const char* master_key;
        const char* master_value;
        const char* detail_field;
        const char* detail_value;
    } cases[] = {{"912", "TF_role", "role_no", "R_SALES", "user_no", "u9"},
                 {"911", "TF_user", "user_no", "u9", "role_no", "R_BOSS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        // Each case starts with no membership of u9, so the query at the end of the loop finds the
        // single row made by this case.
        sys_exec(S("delete from p_user_roles where sys_id=5 and user_no='u9'"));
        // The form type is a template argument and has to be fixed at compile time, so the name
        // chooses between two calls. The casts give both branches the common base type that the
        // conditional expression needs.
        TF_dbchild* f = QString::fromLatin1(c.cls) == S("TF_role") ? static_cast<TF_dbchild*>(open9<TF_role>(c.program, c.cls))
                                                                  : static_cast<TF_dbchild*>(open9<TF_user>(c.program, c.cls));
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        ASSERT_TRUE(f->dbc_m->locate(S(c.master_key), S(c.master_value), rv::LocateOption::PartialKey));
        f->set_cur_table(f->get_table_property(S("02")));
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert()) << rec.texts().join(u'|').toStdString();
        f->get_table_property(S("02"))->dataset->fieldByName(S(c.detail_field))->setValue(S(c.detail_value));
        ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
        // For TF_role the typed field is user_no, so role_no must be the master's R_SALES. For
        // TF_user the typed field is role_no itself, so R_BOSS is expected.
        EXPECT_EQ(sys_text(S("select trim(role_no) from p_user_roles where sys_id=5 and user_no='u9'")),
                  S(c.detail_field) == S("role_no") ? S(c.detail_value) : S(c.master_value));
        delete f;
    }
    sys_exec(S("delete from p_user_roles where sys_id=5 and user_no='u9'"));
    sys_exec(S("delete from p_users where sys_id=5 and user_no='u9'"));
}

// A role deleted in 角色建立 while users are in it takes its members and its
// rights with it: a user's rights refresh gives him the rights of every role
// his membership rows name, so rows left behind would go on granting the
// deleted role's rights (and a role made again under that number would find
// them waiting). The other role keeps its own. As the administrator works:
// the program opened from its menu item, the role clicked, 删除, 确定.
TEST_F(AdminForms, ADeletedRoleTakesItsMembersAndItsRightsAlong)
{
    // demo joins both roles. After the deletion his row for R_SALES must be gone and the one for
    // R_BOSS still there.
    sys_exec(S("insert into p_user_roles (sys_id, user_no, role_no) values (5, 'demo', 'R_SALES')"));
    sys_exec(S("insert into p_user_roles (sys_id, user_no, role_no) values (5, 'demo', 'R_BOSS')"));
    sys_exec(S("insert into p_role_purview (sys_id, role_no, program_no, can_show) values (5, 'R_BOSS', 200, 'Y')"));
    // Each statement is run for both roles with the role number in place of %1, so a deletion that
    // forgets the condition on the role would also empty the rows of R_BOSS and be noticed.
    for (const char* sql :
         {"insert into p_role_extend_purview (sys_id, role_no, program_no, extend_no, can_show) values (5, '%1', 201, 'e1', 'Y')",
          "insert into p_role_check_purview (sys_id, role_no, check_id, can_check) values (5, '%1', 1, 'Y')",
          "insert into p_role_bill_purview (sys_id, role_no, bill_type, can_query) values (5, '%1', 'SO01', 'Y')",
          "insert into p_role_fgroup_purview (sys_id, role_no, fgroup_no, can_show) values (5, '%1', 'G1', 'Y')",
          "insert into p_role_rang_purview (sys_id, role_no, rang_no, exclude) values (5, '%1', 'R1', 'N')"})
        for (const char* role : {"R_SALES", "R_BOSS"})
            sys_exec(S(sql).arg(S(role)));
    const char* tables[] = {"p_user_roles",         "p_role_purview",        "p_role_extend_purview",
                            "p_role_check_purview", "p_role_bill_purview",   "p_role_fgroup_purview",
                            "p_role_rang_purview"};
    // Gives one text per table, such as "p_user_roles=2", so that a failing comparison names the
    // table whose rows are wrong.
    auto rows_of = [&](const char* role) {
        QStringList out;
        for (const char* t : tables)
            out << S(t) + u'=' + sys_text(S("select count(*) from %1 where sys_id=5 and role_no='%2'").arg(S(t), S(role)));
        return out;
    };
    const QStringList boss_before = rows_of("R_BOSS");
    // Without members beforehand the test could pass on a role that had nothing to take along.
    ASSERT_NE(rows_of("R_SALES").first(), S("p_user_roles=0"));

    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);
    TF_dbchild* f = open_as_from_menu(main, "912", "角色建立", "TF_role");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(click_master_row(f, "role_no", S("R_SALES")));
    // Its members are on show before it goes.
    EXPECT_EQ(f->get_table_property(S("02"))->dataset->recordCount(), 2);

    rec.calls.clear();
    ASSERT_TRUE(main->tb_main->bt_delete->isEnabled());
    QTest::mouseClick(main->tb_main->bt_delete, Qt::LeftButton);
    flush();
    // Exactly one box, the question whether to delete. A second one would be an error message, and
    // its text is printed.
    ASSERT_EQ(rec.calls.size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(sys_text(S("select count(*) from p_role where sys_id=5 and role_no='R_SALES'")), S("0"));

    QStringList none;
    for (const char* t : tables)
        none << S(t) + S("=0");
    EXPECT_EQ(rows_of("R_SALES"), none);
    EXPECT_EQ(rows_of("R_BOSS"), boss_before);
    // Deleting the role removes the membership of demo but not the user himself.
    EXPECT_EQ(sys_text(S("select count(*) from p_users where sys_id=5 and user_no='demo'")), S("1"));
}

// A user deleted in 用户建立 takes his rights, roles, managed users and
// database rights along: a session he still has open elsewhere finds no
// right at the next program it opens, and a user made again under his
// number does not inherit them. The other users keep theirs.
TEST_F(AdminForms, ADeletedUserTakesHisRightsAlong)
{
    // demo gets a role here and, in the next statement, a user he manages. Together with the rows
    // that name him as the managed user, p_user_opr then holds him on both sides.
    sys_exec(S("insert into p_user_roles (sys_id, user_no, role_no) values (5, 'demo', 'R_SALES')"));
    sys_exec(S("insert into p_user_opr (sys_id, manager_no, user_no) values (5, 'demo', 'admin')"));
    for (const char* sql :
         {"insert into p_purview (sys_id, user_no, program_no, can_show) values (5, '%1', 9201, 'Y')",
          "insert into p_extend_purview (sys_id, user_no, program_no, extend_no, can_show) values (5, '%1', 201, 'e9', 'Y')",
          "insert into p_check_purview (sys_id, user_no, check_id, can_check) values (5, '%1', 99, 'Y')",
          "insert into p_bill_purview (sys_id, user_no, bill_type, can_query) values (5, '%1', 'SO99', 'Y')",
          "insert into p_fgroup_purview (sys_id, user_no, fgroup_no, can_show) values (5, '%1', 'G9', 'Y')",
          "insert into p_rang_purview (sys_id, user_no, rang_no, exclude) values (5, '%1', 'R9', 'N')",
          "insert into p_database_purview (sys_id, database_no, user_no, can_show) values (5, '001', '%1', 'Y')"})
        for (const char* user : {"demo", "mgr"})
            sys_exec(S(sql).arg(S(user)));
    const char* tables[] = {"p_purview",        "p_extend_purview", "p_check_purview",   "p_bill_purview",
                            "p_fgroup_purview", "p_rang_purview",   "p_database_purview", "p_user_roles"};
    auto rows_of = [&](const char* user) {
        QStringList out;
        for (const char* t : tables)
            out << S(t) + u'=' + sys_text(S("select count(*) from %1 where sys_id=5 and user_no='%2'").arg(S(t), S(user)));
        // p_user_opr names users in two columns. Both are counted, so a row in which the user is
        // the manager has to go as well as one in which he is managed.
        out << S("p_user_opr=")
                   + sys_text(S("select count(*) from p_user_opr where sys_id=5 and (user_no='%1' or manager_no='%1')")
                                  .arg(S(user)));
        return out;
    };
    const QStringList mgr_before = rows_of("mgr");
    // Makes sure that demo has rights to lose before the deletion is judged by their absence.
    ASSERT_NE(rows_of("demo").first(), S("p_purview=0"));

    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);
    TF_dbchild* f = open_as_from_menu(main, "911", "用户建立", "TF_user");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(click_master_row(f, "user_no", S("demo")));

    rec.calls.clear();
    ASSERT_TRUE(main->tb_main->bt_delete->isEnabled());
    QTest::mouseClick(main->tb_main->bt_delete, Qt::LeftButton);
    flush();
    ASSERT_EQ(rec.calls.size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(sys_text(S("select count(*) from p_users where sys_id=5 and user_no='demo'")), S("0"));

    QStringList none;
    for (const char* t : tables)
        none << S(t) + S("=0");
    none << S("p_user_opr=0");
    EXPECT_EQ(rows_of("demo"), none);
    // mgr no longer manages demo; the rest of his is untouched.
    QStringList mgr_after = mgr_before;
    // The row that links mgr to demo goes with demo, so the count of mgr drops by one and his
    // other counts stay. From "p_user_opr=2", section() takes "2" and the expected text becomes
    // "p_user_opr=1". It is the last entry because rows_of appends it after the loop.
    mgr_after.last() = S("p_user_opr=%1").arg(mgr_before.last().section(u'=', 1).toInt() - 1);
    EXPECT_EQ(rows_of("mgr"), mgr_after);
}

// A user changes his password at the login (更改密码); the administrator
// later opens him in 用户建立, clicks 修改 and 保存 without touching the
// passwords: the save goes through, the password stays the new one. The
// form edits the password with its second entry, so the change at the login
// keeps the pair equal.
TEST_F(AdminForms, APasswordChangedAtTheLoginStillSavesInTheUsersForm)
{
    // An empty result means that the password was changed; otherwise the function returns the
    // reason.
    ASSERT_EQ(change_password(S("5"), S("demo"), S("改过pw7")), QString());

    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);
    TF_dbchild* f = open_as_from_menu(main, "911", "用户建立", "TF_user");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(click_master_row(f, "user_no", S("demo")));

    rec.calls.clear();
    QTest::mouseClick(main->tb_main->bt_edit, Qt::LeftButton);
    flush();
    ASSERT_EQ(f->edit_state, es_modify) << rec.texts().join(u'|').toStdString();
    // Nothing is typed between the two clicks. If the two stored passwords differed, this save
    // would end in the box about unequal passwords that
    // PasswordsAreStoredEncipheredOnceAndShownAsStars expects for such a pair.
    QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
    flush();
    EXPECT_EQ(rec.texts(), QStringList());
    EXPECT_EQ(f->edit_state, es_browse);
    // Both columns are deciphered and compared with the new text, so the save has neither changed
    // one of them nor enciphered it a second time.
    for (const char* column : {"password", "check_password"}) {
        SCOPED_TRACE(column);
        QString plain;
        ASSERT_TRUE(str_decrypt_checked(
            sys_text(S("select %1 from p_users where sys_id=5 and user_no='demo'").arg(S(column))), QString(), plain));
        EXPECT_EQ(plain, S("改过pw7"));
    }
}

// Takes one new user through refused, failed and successful saves and then an edit. The passwords
// are plain text while the row is being edited and enciphered in the table, and the grid, the edit
// control and the log do not show them.
TEST_F(AdminForms, PasswordsAreStoredEncipheredOnceAndShownAsStars)
{
    sys_exec(S("delete from p_users where sys_id=5 and user_no='u1'"));
    // Logging is raised before the form opens, so that the saves below can write to the log
    // examined further down. It is set back to 0 at the end.
    cur_log_level = 3;
    auto* f = open9<TF_user>("911", "TF_user");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    f->set_cur_table(f->get_table_property(S("01")));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    // The left panel is hidden while a record is being added and has to be back after the return
    // to browse state, which is checked after the save.
    EXPECT_TRUE(f->pnl_left->isHidden());
    rv::ClientDataset* m = f->dbc_m;
    m->fieldByName(S("user_no"))->setValue(S("u1"));
    m->fieldByName(S("user_nm"))->setValue(S("新用户"));
    // The two entries differ on purpose: the form has to refuse them with its own message before
    // anything goes to the database.
    m->fieldByName(S("password"))->setValue(S("秘密pw1"));
    m->fieldByName(S("check_password"))->setValue(S("other"));
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{S("[密码]与[核对密码]不一致!")});
    // A save failing in the database (the name is taken) keeps the plain texts.
    m->edit();
    m->fieldByName(S("check_password"))->setValue(S("秘密pw1"));
    // Borrows the name of the administrator, which is taken, so that the failure comes from the
    // database after the form has prepared the row. If the enciphered text stayed in the row, the
    // next save would encipher it again.
    m->fieldByName(S("user_nm"))->setValue(S("系统管理员"));
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(m->fieldByName(S("password"))->asString(), S("秘密pw1"));
    m->edit();
    m->fieldByName(S("user_nm"))->setValue(S("新用户"));
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    set_edit_state(f, es_browse);
    QString plain;
    // Deciphering once has to give the typed text. After the failed attempt before it, this also
    // shows that the password was enciphered a single time.
    ASSERT_TRUE(str_decrypt_checked(sys_text(S("select password from p_users where sys_id=5 and user_no='u1'")),
                                    QString(), plain));
    EXPECT_EQ(plain, S("秘密pw1"));
    EXPECT_FALSE(f->pnl_left->isHidden());
    // Grid cells and the edit control show stars; the log masks the values.
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(S("01"))->grid);
    ASSERT_NE(view, nullptr);
    int masked = 0;
    // Model rows count from 0 and record numbers from 1, hence recNo() - 1. The cell shows one
    // star whatever the length of the password. Counting the hits makes the test fail if one of
    // the two columns is missing from the grid, where the loop alone would pass.
    for (size_t i = 0; i < view->columns().size(); ++i) {
        const QString name = view->columns()[i]->fieldName;
        if (name.compare(S("password"), Qt::CaseInsensitive) == 0
            || name.compare(S("check_password"), Qt::CaseInsensitive) == 0) {
            EXPECT_EQ(view->model()->displayText(m->recNo() - 1, int(i)), S("*"));
            ++masked;
        }
    }
    EXPECT_EQ(masked, 2);
    TField_property_rec* pw = f->get_field_property(S("01"), S("PASSWORD"));
    ASSERT_NE(pw, nullptr);
    auto* edit = qobject_cast<rv::DataLineEdit*>(pw->ctrl.data());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The pattern '%PASSWORD' takes in both password fields. "pw1" is a part of the typed
    // password, so a plain value in either the old or the new text of a change would be counted.
    EXPECT_EQ(dm->morvi_log.scalar(S("select count(*) from p_sys_logd where upper(field_name) like '%PASSWORD' "
                                     "and (new_value containing 'pw1' or old_value containing 'pw1')")).toInt(), 0);

    // Editing shows the plain text; changing the number is refused.
    ASSERT_TRUE(m->locate(S("user_no"), S("u1"), rv::LocateOption::PartialKey));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    // Beginning an edit puts the plain text back into the row, although the table holds the
    // enciphered one.
    EXPECT_EQ(m->fieldByName(S("password"))->asString(), S("秘密pw1"));
    // The user number is the key under which rights and roles are stored. Changing it in an
    // existing record is refused at the save, and the cancel afterwards gives the row its number
    // back.
    m->fieldByName(S("user_no"))->setValue(S("u2"));
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{S("不能修改用户编号!")});
    f->record_cancel();
    set_edit_state(f, es_browse);
    delete f;
    cur_log_level = 0;
    sys_exec(S("delete from p_users where sys_id=5 and user_no='u1'"));
}

// Checks the database form for three rules: a save needs an edit begun through the form, the
// number is limited to letters, digits and underscores and fixed once stored, and the password is
// stored enciphered whatever the flag in the row says.
TEST_F(AdminForms, DatabasesKeepTheirNumberAndAnEncipheredPassword)
{
    auto* f = open9<TF_database>("918", "TF_database");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    f->set_cur_table(f->get_table_property(S("01")));
    rv::ClientDataset* m = f->dbc_m;
    rec.calls.clear();
    // Saving without an edit begun through the form.
    set_edit_state(f, es_modify);
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{S("编辑状态有误!")});
    struct Case {
        const char* no;
        const char* refusal;
    } cases[] = {{"../x", "数据库编号只能由字母、数字和下划线组成!"}, {"a b", "数据库编号只能由字母、数字和下划线组成!"},
                 {"db_2", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no);
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert());
        m->fieldByName(S("database_no"))->setValue(S(c.no));
        m->fieldByName(S("database_pwd"))->setValue(S("pw"));
        // Asks for an unenciphered password on purpose. The stored row must nevertheless have
        // is_jm "Y" and a password that deciphers to the typed one.
        m->fieldByName(S("is_jm"))->setValue(S("N"));
        rec.calls.clear();
        const bool ok = f->record_save(true);
        // An empty refusal in the table means that the save has to succeed. A refused row stays
        // open and is cancelled, so that the next case can begin with a fresh insert.
        EXPECT_EQ(ok, !*c.refusal);
        if (*c.refusal) {
            EXPECT_EQ(rec.texts(), QStringList{S(c.refusal)});
            f->record_cancel();
        }
        set_edit_state(f, es_browse);
    }
    // Always stored enciphered.
    EXPECT_EQ(sys_text(S("select is_jm from p_database where sys_id=5 and database_no='db_2'")), S("Y"));
    EXPECT_EQ(str_decrypt(sys_text(S("select database_pwd from p_database where sys_id=5 and database_no='db_2'")),
                          QString()),
              S("pw"));
    ASSERT_TRUE(m->locate(S("database_no"), S("db_2")));
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    EXPECT_EQ(m->fieldByName(S("database_pwd"))->asString(), S("pw"));
    // A valid number, so the refusal is about changing it and not about its characters.
    m->fieldByName(S("database_no"))->setValue(S("db_3"));
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{S("不能修改数据库名称!")});
    // The refused save is followed by edit() before the fields are touched again. With the old
    // number restored, the same edit can be saved with the new password.
    m->edit();
    m->fieldByName(S("database_no"))->setValue(S("db_2"));
    m->fieldByName(S("database_pwd"))->setValue(S("pw2"));
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(str_decrypt(sys_text(S("select database_pwd from p_database where sys_id=5 and database_no='db_2'")),
                          QString()),
              S("pw2"));
    set_edit_state(f, es_browse);
    delete f;
    sys_exec(S("delete from p_database where sys_id=5 and database_no='db_2'"));
}

// 数据库管理 opened from its menu item in the main window: the password is
// stored enciphered whatever 加密 says, so while a database is added or
// modified the box shows it ticked and a click cannot untick it; a database
// stored unenciphered ('N') is stored enciphered by its next save.
TEST_F(AdminForms, TheEncipherBoxShowsWhatTheSaveStores)
{
    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);
    rec.calls.clear();
    auto* f = qobject_cast<TF_database*>(open_as_from_menu(main, "918", "数据库管理", "TF_database"));
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    // The case needs a database stored unenciphered. If the demo data changed here, the "Y"
    // expected at the end would prove nothing.
    ASSERT_EQ(sys_text(S("select is_jm from p_database where sys_id=5 and database_no='001'")), S("N"));
    auto* box = f->findChild<QCheckBox*>(S("dck_IS_JM"));
    ASSERT_NE(box, nullptr);
    ASSERT_NO_FATAL_FAILURE(click_master_row(f, "database_no", S("001")));

    struct Case {
        const char* what;
        QToolButton* start;
        QToolButton* end;
    };
    // Adding comes first and is cancelled, which leaves no row behind. Modifying then ends with a
    // save of 001, whose stored flag is read after the loop.
    const Case cases[] = {{"增加", main->tb_main->bt_insert, main->tb_main->bt_cancel},
                          {"修改", main->tb_main->bt_edit, main->tb_main->bt_save}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.start->isEnabled());
        QTest::mouseClick(c.start, Qt::LeftButton);
        flush();
        ASSERT_NE(f->edit_state, es_browse) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(box->isChecked());
        // Clicks near the left edge, where the box itself is drawn. In a wide control the centre
        // may lie beside the box and its text, and such a click would prove nothing.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
        flush();
        EXPECT_TRUE(box->isChecked());
        rec.calls.clear();
        ASSERT_TRUE(c.end->isEnabled());
        QTest::mouseClick(c.end, Qt::LeftButton);
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
    }
    // The save has turned the stored "N" into "Y", matching what the box showed during the edit.
    EXPECT_EQ(sys_text(S("select is_jm from p_database where sys_id=5 and database_no='001'")), S("Y"));
    EXPECT_TRUE(box->isChecked());
}

// A user locked as a site's lay-out locks the demo's other users (a password
// no one knows, IS_LOCKED 'Y'): the administrator unlocks him in 用户建立
// and gives him a password, as the README's site section says, and he logs
// in with it. (The form had no field for the lock: nothing in the program
// could unlock him.)
TEST_F(AdminForms, TheAdministratorUnlocksALockedUserInTheUsersForm)
{
    sys_exec(S("update p_users set is_locked='Y' where sys_id=5 and user_no='demo'"));
    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);
    rec.calls.clear();
    auto* f = qobject_cast<TF_user*>(open_as_from_menu(main, "911", "用户建立", "TF_user"));
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    auto* locked = f->findChild<QCheckBox*>(S("dck_IS_LOCKED"));
    ASSERT_NE(locked, nullptr) << "no 已锁定 in the form";
    ASSERT_NO_FATAL_FAILURE(click_master_row(f, "user_no", S("demo")));
    EXPECT_TRUE(locked->isChecked());
    QString name, flag;
    // The function reports through name: the user's name after a login, the reason after a
    // refusal. The password given is the right one, so the refusal is due to the lock.
    check_login(S("5"), S("demo"), S("demo123"), name, flag);
    EXPECT_EQ(name, S("该用户已锁定,请知会管理员解锁!"));

    QTest::mouseClick(main->tb_main->bt_edit, Qt::LeftButton);
    flush();
    ASSERT_EQ(f->edit_state, es_modify) << rec.texts().join(u'|').toStdString();
    QTest::mouseClick(locked, Qt::LeftButton, Qt::NoModifier, QPoint(5, locked->height() / 2));
    flush();
    EXPECT_FALSE(locked->isChecked());
    // Both entries get the same text, because the form refuses a pair that differs. The old
    // content is selected and deleted first, since typing would otherwise add to the password
    // already shown.
    for (const char* field : {"dedt_PASSWORD", "dedt_CHECK_PASSWORD"}) {
        auto* edit = f->findChild<QLineEdit*>(S(field));
        ASSERT_NE(edit, nullptr) << field;
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, S("unlocked9"));
        flush();
    }
    rec.calls.clear();
    QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(sys_text(S("select is_locked from p_users where sys_id=5 and user_no='demo'")), S("N"));
    // The same call as before the edit now has to return the user's name, which shows the
    // unlocking and the new password working together at the login.
    check_login(S("5"), S("demo"), S("unlocked9"), name, flag);
    EXPECT_EQ(name.trimmed(), S("演示用户"));

    // Put back as the other tests find him.
    sys_exec(QStringLiteral("update p_users set password='%1', check_password='%1' where sys_id=5 and user_no='demo'")
                 .arg(str_encrypt(S("demo123"), QString())));
}

// 数据库管理's grid marks a stored password with "*" and shows nothing where
// no password is stored.
TEST_F(AdminForms, PasswordColumnMarksOnlyAStoredPassword)
{
    // This password is stored as plain text with is_jm "N". The star therefore has to depend on
    // whether something is stored and not on whether it is enciphered.
    sys_exec(S("insert into p_database (sys_id, database_no, database_nm, db_type, can_edit, database_pwd, is_jm) "
               "values (5, 'db_2', 'second', '1', 'Y', 'secret', 'N')"));
    const ShownMain shown;
    const QPointer<TF_main>& main = shown.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QApplication::setActiveWindow(main);
    auto* f = qobject_cast<TF_database*>(open_as_from_menu(main, "918", "数据库管理", "TF_database"));
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    rv::GridView* rows = TF_dbchild::grid_view(f->get_table_property(S("01"))->grid);
    ASSERT_NE(rows, nullptr);
    const auto& columns = rows->model()->columns();
    // The model is addressed by position, so the column found by field name is turned into its
    // index. If it is missing, find() returns the end and pwd equals the number of columns, which
    // the next assertion catches.
    const int pwd = int(std::find(columns.begin(), columns.end(), rows->columnByField(S("DATABASE_PWD"))) - columns.begin());
    ASSERT_LT(pwd, int(columns.size()));
    const int no = f->dbc_m->fieldByName(S("database_no"))->index();
    QStringList shown_rows;
    for (int r = 0; r < rows->model()->rowCount(); ++r)
        shown_rows << f->dbc_m->valueAt(rows->model()->recNoOfRow(r), no).toString().trimmed() + u'='
                          + rows->model()->index(r, pwd).data(Qt::DisplayRole).toString();
    // Sorted so that the comparison does not depend on the order of the rows in the grid.
    shown_rows.sort();
    EXPECT_EQ(shown_rows, QStringList({S("001="), S("db_2=*")}));
    sys_exec(S("delete from p_database where sys_id=5 and database_no='db_2'"));
}

// --- the log viewer --------------------------------------------------------------------------

TEST_F(AdminForms, LogViewerReadsTheLogAPacketAtATime)
{
    // Declared before the log connection is opened on a file inside it. The folder is removed when
    // the test ends, so the connection is closed again at the end of the body.
    QTemporaryDir dir;
    dm->morvi_log.close();
    testsupport::connect(dm->morvi_log, testsupport::create_schema_db(dir.filePath(S("log.fdb")), {S("log.sql")}));
    // One block inserts all the rows inside the server, which spares 100000 separate statements.
    // The rows share one log_id and differ by LOG_SEQ, which runs from 1 to 100000 in the new
    // table.
    dm->morvi_log.execute(S("execute block as declare i integer = 0; begin while (i < 100000) do begin "
                            "i = i + 1; insert into p_sys_logm (log_id, sys_id, user_no, opr_type, opr_datetime) "
                            "values ('20260101000000000', 5, 'demo', 'open', current_timestamp); end end"));
    auto* f = open9<TF_sys_log>("919", "TF_sys_log");
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* m = f->dbc_m;
    const int packet = TF_sys_log::log_packet_records;
    // One packet, newest first, the rest still in the database.
    EXPECT_EQ(m->recordCount(), packet);
    EXPECT_EQ(m->fieldByName(S("LOG_SEQ"))->value().toLongLong(), 100000);
    EXPECT_TRUE(m->canFetchMore());

    // The grid scrolled to its end asks for the next packet, the current
    // record staying where it was.
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(S("01"))->grid);
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    EXPECT_EQ(table->model()->rowCount(), packet);
    // Moving the scroll bar to its end is what asks for more rows. The dataset and the grid must
    // both grow to two packets, while the current record remains number 1.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    flush();
    EXPECT_EQ(m->recordCount(), 2 * packet);
    EXPECT_EQ(table->model()->rowCount(), 2 * packet);
    EXPECT_EQ(m->recNo(), 1);

    // Moving on beyond the rows read reads on.
    m->setRecNo(2 * packet);
    m->next();
    EXPECT_EQ(m->recordCount(), 3 * packet);
    EXPECT_EQ(m->recNo(), 2 * packet + 1);
    EXPECT_FALSE(m->eof());

    // The last record is the oldest of the whole log; then nothing is left.
    m->last();
    EXPECT_EQ(m->recordCount(), 100000);
    EXPECT_EQ(m->recNo(), 100000);
    EXPECT_EQ(m->fieldByName(S("LOG_SEQ"))->value().toLongLong(), 1);
    EXPECT_FALSE(m->canFetchMore());
    flush();
    EXPECT_EQ(table->model()->rowCount(), 100000);

    // The query reopens on a packet again; Ctrl+End in the grid reads the rest.
    m->close();
    m->open();
    flush();
    EXPECT_EQ(m->recordCount(), packet);
    // The key is handled by the grid, so the focus is put there first. Ctrl+End must reach the
    // true end of the log and not the end of the first packet.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    flush();
    EXPECT_EQ(m->recordCount(), 100000);
    EXPECT_EQ(m->recNo(), 100000);

    // Closing in the middle ends the cursor and its transaction.
    m->close();
    m->open();
    // There are rows left to fetch when the form is deleted, so its cursor is still open at that
    // point. The connection is closed right afterwards.
    EXPECT_TRUE(m->canFetchMore());
    delete f;
    dm->morvi_log.close();
}

// The old and new values of a change are texts kept as blobs in the log: the
// viewer's detail grid shows them, line breaks and all, not a placeholder.
TEST_F(AdminForms, LogViewerShowsOldAndNewValues)
{
    QTemporaryDir dir;
    dm->morvi_log.close();
    testsupport::connect(dm->morvi_log, testsupport::create_schema_db(dir.filePath(S("log.fdb")), {S("log.sql")}));
    dm->morvi_log.execute(S("insert into p_sys_logm (log_id, sys_id, user_no, opr_type, opr_datetime) "
                            "values ('20260101000000001', 5, 'demo', 'edit', current_timestamp)"));
    // The new value contains a line feed made with ascii_char(10), and the cell is expected to
    // show it as "\n" between the two lines.
    dm->morvi_log.execute(S("insert into p_sys_logd (log_id, sys_id, program_no, table_no, field_name, old_value, "
                            "new_value) values ('20260101000000001', 5, 201, '01', 'REMARK', '旧的备注', "
                            "'新的备注' || ascii_char(10) || '第二行')"));
    auto* f = open9<TF_sys_log>("919", "TF_sys_log");
    ASSERT_NE(f, nullptr);
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(S("02"))->grid);
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->tableView()->model();
    ASSERT_EQ(model->rowCount(), 1);
    // Finds the cell by its column caption, so the test does not depend on the column order. A
    // missing column gives a text of its own that cannot be mistaken for an empty value.
    const auto cell = [&](const char* caption) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == S(caption))
                return model->data(model->index(0, c)).toString();
        return S("<no column>");
    };
    EXPECT_EQ(cell("字段"), S("REMARK"));
    EXPECT_EQ(cell("原值"), S("旧的备注"));
    EXPECT_EQ(cell("新值"), S("新的备注\n第二行"));
    delete f;
    dm->morvi_log.close();
}

// --- upload ----------------------------------------------------------------------------

TEST_F(AdminForms, UploadNamesFollowTheTargetTree)
{
    auto* f = new TF_update(&host);
    QTemporaryDir files;
    const QString a = files.filePath(S("a.rmf"));
    // Opening for writing creates the empty file. The temporary QFile closes it again at the end
    // of the statement.
    QFile(a).open(QIODevice::WriteOnly);
    // Each case names where the file is put and the name it must be stored under. The node "root"
    // adds nothing to the path, nor does having no target at all, while "report" with "sub" below
    // it gives report\sub\a.rmf.
    struct Case {
        const char* folder;   // target folder node, "" for none
        const char* sub;      // a node below it, "" for none
        const char* expected; // the stored name
    } cases[] = {
        {"report", "", "report\\a.rmf"}, {"root", "", "a.rmf"}, {"report", "sub", "report\\sub\\a.rmf"}, {"", "", "a.rmf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QTreeWidgetItem* target = *c.folder ? f->folder_node(S(c.folder)) : nullptr;
        if (*c.sub) {
            // Built with its parent, the new node is attached below the folder at once and is
            // owned by it. It then becomes the target in place of the folder.
            target = new QTreeWidgetItem(target, {S(c.sub)});
        }
        f->TreeView1->setCurrentItem(target);
        f->add_picked(a);
        // A picked file is appended, so it is the last child of the target, or the last top-level
        // node when there is no target.
        QTreeWidgetItem* added = target ? target->child(target->childCount() - 1)
                                        : f->TreeView1->topLevelItem(f->TreeView1->topLevelItemCount() - 1);
        EXPECT_EQ(update_relative_name(added), S(c.expected));
    }
    const QString dir = demo->path(QString());
    struct NameCase {
        // Accepted are plain names and names in a subfolder. Refused are paths that climb out with
        // "..", even from inside a folder, drive and absolute paths, a name ending in a separator,
        // and one with "=", which would break up a line of an ini file.
        const char* name;
        bool ok;
    } names[] = {{"report\\a.rmf", true}, {"a.rmf", true},   {"..\\x", false}, {"report\\..\\..\\x", false},
                 {"c:\\x", false},       {"\\etc\\x", false}, {"report\\", false}, {"a=b", false}};
    for (const NameCase& n : names)
        EXPECT_EQ(update_name_valid(dir, S(n.name)), n.ok) << n.name;
    // The limit lies between the two lengths: 255 characters pass and 256 do not.
    EXPECT_FALSE(update_name_valid(dir, QString(256, u'a')));
    EXPECT_TRUE(update_name_valid(dir, QString(255, u'a')));
    // The folder nodes stay.
    f->TreeView1->setCurrentItem(f->folder_node(S("report")));
    f->N4Click();
    f->TreeView1->setCurrentItem(f->folder_node(S("ini")));
    f->N4Click();
    EXPECT_NE(f->folder_node(S("ini")), nullptr);
    EXPECT_EQ(f->folder_node(S("report"))->childCount(), 1); // only the node holding others
    delete f;
}

// Storing a file under a name already present must replace its row and raise its version. If the
// new row cannot be inserted, the old one has to remain, so that clients can still fetch the
// previous file.
TEST_F(AdminForms, UploadingTwiceKeepsOneRowAndAFailedInsertKeepsTheOld)
{
    sys_exec(S("delete from p_sys_update where file_name like 'test\\%'"));
    store_update_file(5, S("test\\a.txt"), "one");
    const int v1 = sys_text(S("select file_ver from p_sys_update where file_name='test\\a.txt'")).toInt();
    store_update_file(5, S("test\\a.txt"), "two");
    EXPECT_EQ(sys_text(S("select count(*) from p_sys_update where file_name='test\\a.txt'")), S("1"));
    EXPECT_GT(sys_text(S("select file_ver from p_sys_update where file_name='test\\a.txt'")).toInt(), v1);
    // Makes the next insert of this one name fail by emptying sys_id. Position 9 lets triggers
    // with a lower position run before it, so they cannot fill the column again afterwards.
    sys_exec(S("create trigger t_fail_upload for p_sys_update before insert position 9 as begin "
               "if (new.file_name = 'test\\a.txt') then new.sys_id = null; end"));
    EXPECT_THROW(store_update_file(5, S("test\\a.txt"), "three"), std::exception);
    // Dropped before the content is checked, so that the trigger does not remain in the database
    // for later uploads.
    sys_exec(S("drop trigger t_fail_upload"));
    // The content is still that of the second upload: whatever the failed call did to the old row
    // was undone together with its insert.
    EXPECT_EQ(sys_text(S("select cast(file_data as varchar(10)) from p_sys_update where file_name='test\\a.txt'")),
              S("two"));
    sys_exec(S("delete from p_sys_update where file_name like 'test\\%'"));
}

// Runs the whole way of an uploaded file twice: picked and uploaded in the form, stored in the
// system database, written to the installation by the updater and recorded in update.ini. The
// second round shows that a newer version replaces a file already installed.
TEST_F(AdminForms, UploadedFilesAreWrittenByTheUpdaterAtTheNextStart)
{
    // A temporary installation of its own: its system database, the main
    // program the updater starts, and a report already installed.
    QTemporaryDir install;
    const QString root = install.path() + u'/';
    ASSERT_TRUE(QDir().mkpath(root + S("db")) && QDir().mkpath(root + S("ini")) && QDir().mkpath(root + S("report")));
    testsupport::create_schema_db(root + S("db/rv_sys.fdb"), {S("sys.sql")});
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // A file that cannot be opened gives "<missing>", so the comparison tells it apart from a file
    // that is empty.
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    write(root + S("RV_ERP"), "main program");
    write(root + S("report/a.rmf"), "installed report");
    rv::IniFile(root + S("ini/sys.ini")).writeString(S("SYS"), S("DBUSER_NO"), testsupport::db_user);
    // The form uploads through this connection and the updater works on the installation folder.
    // Both have to use the same database file, so the connection is moved there before the first
    // upload.
    dm->morvi_sys.close();
    testsupport::connect(dm->morvi_sys, root + S("db/rv_sys.fdb"));

    QTemporaryDir files;
    const QString report = files.filePath(S("a.rmf")), tool = files.filePath(S("tool.bin"));
    QStringList started;
    // Takes the place of starting a process: the program path is noted and true reported, so
    // nothing is really started. The hook refers to the local list and is therefore removed before
    // the test ends.
    rv::set_process_hook([&](const QString& program, const QStringList&) {
        started << program;
        return true;
    });
    int last_report_ver = 0;
    for (const char* round : {"1", "2"}) {
        SCOPED_TRACE(round);
        // The contents differ by round, "report 1" and then "report 2", so a file left over from
        // the first round cannot pass in the second.
        write(report, QByteArray("report ") + round);
        write(tool, QByteArray("program ") + round);
        // The administrator puts the report under "report" and the program
        // into the root, and uploads.
        {
            auto* f = new TF_update(&host);
            f->TreeView1->setCurrentItem(f->folder_node(S("report")));
            f->add_picked(report);
            f->TreeView1->setCurrentItem(f->folder_node(S("root")));
            f->add_picked(tool);
            // Declared around the click so that it answers the one question of the upload with
            // Yes. The count of one also shows that no error box followed.
            rv::msg::Recorder box;
            box.answers << rv::msg::Result::Yes;
            f->btn_updateClick();
            EXPECT_EQ(box.calls.size(), 1) << box.texts().join(u'|').toStdString();
            delete f;
        }
        const int report_ver = sys_text(S("select file_ver from p_sys_update where file_name='report\\a.rmf'")).toInt();
        const int tool_ver = sys_text(S("select file_ver from p_sys_update where file_name='tool.bin'")).toInt();
        // The version must grow from round to round, because it is what tells the updater that its
        // recorded copy is out of date. Starting from 0, the first round merely requires a
        // positive number.
        EXPECT_GT(report_ver, last_report_ver);
        last_report_ver = report_ver;

        // The next start: the updater writes both and records their versions.
        started.clear();
        {
            rv::msg::Recorder box;
            EXPECT_EQ(rv::updater::updater_main(root + S("rv_urp")), 0);
            EXPECT_TRUE(box.texts().isEmpty()) << box.texts().join(u'|').toStdString();
        }
        EXPECT_EQ(read(root + S("report/a.rmf")), QByteArray("report ") + round);
        EXPECT_EQ(read(root + S("tool.bin")), QByteArray("program ") + round);
        // The versions are kept under the stored names, with the backslash, while the file itself
        // was written to report/a.rmf. The default "none" makes a missing entry differ from every
        // number.
        rv::IniFile versions(root + S("ini/update.ini"));
        EXPECT_EQ(versions.readString(S("update"), S("report\\a.rmf"), S("none")), QString::number(report_ver));
        EXPECT_EQ(versions.readString(S("update"), S("tool.bin"), S("none")), QString::number(tool_ver));
        // After its work the updater starts the main program of this installation, once and
        // nothing else.
        EXPECT_EQ(started, QStringList{root + S("RV_ERP")});
    }
    // An empty function removes the hook. Left in place it would refer to a list that no longer
    // exists once the test has returned.
    rv::set_process_hook({});
    // Closed before the temporary installation is removed together with the database file in it.
    dm->morvi_sys.close();
}

} // namespace
