// The program form base: creation by class name, rights, toolbar states, the
// close guard, hiding and freeing, the "open" log row and F1 help.

#include "test_child_fixture.h"

#include "core/helpers.h"
#include "core/helpers_ui.h"
#include "platform/sys/process.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

using namespace shelltest;

namespace {
// Enters the class under its name, so create_registered_form can make it from text. Without an
// entry the lookup gives nullptr, as it does for "TF_none" below.
TForm_class_registration<TF_probe> probe_registration(QStringLiteral("TF_probe"));

// Runs the call and hands back the message of the rv::DataError it raised, or an empty text when
// it returned normally. Comparing with the expected message therefore also fails when nothing was
// refused. An exception of another type is not caught here and fails the test by itself.
QString thrown_text(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rv::DataError& e) {
        return e.message();
    }
    return QString();
}
} // namespace

// --- the toolbar table ---------------------------------------------------------

TEST(ButtonEnables, StateAndRightsGiveTheEnabledButtons)
{
    // Three sets of rights: everything, the report editing right alone, and nothing. The middle
    // one shows which buttons that single right switches on without can_print.
    Tchild_rights all;
    all.can_insert = all.can_edit = all.can_delete = all.can_query = all.can_print = all.can_edit_rpt = true;
    Tchild_rights report_only;
    report_only.can_edit_rpt = true;
    Tchild_rights none;

    // Builds an expected value from button names, starting from a default Tbutton_enables.
    // "nocheck" works the other way round: it clears check_set, which the rows without it leave at
    // its default. A name missing from the chain is ignored without a word, so a misspelt one
    // would quietly expect a button to be off.
    auto on = [](std::initializer_list<const char*> names) {
        Tbutton_enables b;
        for (const char* n : names) {
            const QByteArray s(n);
            if (s == "insert") b.insert = true;
            if (s == "edit") b.edit = true;
            if (s == "delete") b.del = true;
            if (s == "save") b.save = true;
            if (s == "cancel") b.cancel = true;
            if (s == "query") b.query = true;
            if (s == "refresh") b.refresh = true;
            if (s == "print") b.print = true;
            if (s == "nocheck") b.check_set = false;
        }
        return b;
    };
    struct Case {
        int state;
        Tchild_rights rights;
        Tbutton_enables expect;
    };
    // In the modify, insert and delete states the rights play no part: es_insert with no rights
    // still expects save and cancel. In browse and query-only they decide, and can_edit_rpt alone
    // is enough for print. The last row uses 9, a state number the table does not know, which must
    // leave everything off.
    const Case cases[] = {
        {es_modify, all, on({"save", "cancel"})},
        {es_insert, none, on({"save", "cancel"})},
        {es_delete, all, on({"save", "cancel"})},
        {es_browse, all, on({"insert", "edit", "delete", "query", "refresh", "print", "nocheck"})},
        {es_browse, report_only, on({"print", "nocheck"})},
        {es_browse, none, on({"nocheck"})},
        {es_query_only, all, on({"query", "refresh", "print"})},
        {es_query_only, report_only, on({"print"})},
        {es_page_change, all, on({})},
        {9, all, on({})},
    };
    // The trace gives the state number alone. Where several rows share a state, as es_browse does
    // with three, the printed values tell which one failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(button_enables(c.state, c.rights), c.expect);
    }
}

// --- creation ------------------------------------------------------------------

TEST_F(ChildTest, CreatedByClassNameForItsProgram)
{
    TF_probe* f = open_form();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->created);
    // The object name ends in the program number, 10 here, the same number the log rows are
    // counted by at the end of the test.
    EXPECT_EQ(f->objectName(), QStringLiteral("F_10"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("测试程序"));
    EXPECT_EQ(f->program, &prog);
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(f->button_state, es_browse);
    EXPECT_EQ(f->focus_button, 3);
    EXPECT_EQ(f->main_client_width, 800);
    EXPECT_EQ(f->main_client_height, 500);
    EXPECT_NE(f->extend_list, nullptr);
    EXPECT_NE(f->param_list, nullptr);
    EXPECT_NE(f->select_list, nullptr);

    // Controls on the form find it as their form.
    auto* edit = new QLineEdit(f);
    // The line edit is made with the form as its parent, and parent_form_of must lead from the
    // control back to exactly that form.
    EXPECT_EQ(parent_form_of(edit), f);

    // The class name is found whatever its case; an unknown one makes nothing.
    TF_child* again = create_registered_form(QStringLiteral("tf_PROBE"), &host->window, &prog);
    // This form was made directly and not through open_form, so the test enters it into the
    // fixture's list itself.
    made << again;
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(create_registered_form(QStringLiteral("TF_none"), &host->window, &prog), nullptr);

    // Each opening is logged at level 1 as "open" for the program.
    rv::db::Connection log;
    // Read over a connection of its own to the log database. Two rows are expected: one for
    // open_form and one for the "tf_PROBE" creation. The unknown class made no form and so must
    // add no row.
    connect(log, dbs->log);
    EXPECT_EQ(log.scalar(QStringLiteral("select count(*) from p_sys_logm where opr_type='open' and program_no=10 "
                                        "and user_no='u1'"))
                  .toInt(),
              2);
}

TEST_F(ChildTest, FailedCreationShowsTheErrorAndClosesItself)
{
    // The recorder has to stand before the form is opened, because the message box comes up during
    // creation.
    rv::msg::Recorder rec;
    TF_probe::fail_next_init = true;
    // A guarded pointer, since the form deletes itself later in the test. It turns null at that
    // moment, where a plain pointer would dangle and could not be checked.
    QPointer<TF_probe> f = open_form();
    ASSERT_TRUE(f);
    // A failed creation still returns the form object; created is what tells it from a usable one.
    // Callers cannot rely on a null pointer here.
    EXPECT_FALSE(f->created);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("建立窗体失败")});
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    // Shown, it closes and frees itself.
    f->show();
    // The form is deleted later and not inside show(), so the pending deletions have to be run
    // before the pointer can be expected to be null.
    flush_deletes();
    EXPECT_FALSE(f);
    EXPECT_EQ(host->freed.size(), 1);
}

// --- rights --------------------------------------------------------------------

TEST_F(ChildTest, RightsFromThePurviewRowOrTheAdministrator)
{
    // One opening of the form: who the user is, what their purview row says, what the program
    // itself offers, and the three rights that must come out.
    struct Case {
        const char* label;
        bool admin;
        const char* row; // can_print,can_query,can_edit_rpt of the user's row; nullptr: no row
        int row_program;
        bool prog_print, prog_query;
        bool print, query, edit_rpt;
    };
    // Printing and querying need both sides: the program must offer them and the user must hold
    // 'Y' or be the administrator. Report editing has no program switch, so the administrator
    // keeps it where the program cannot print. For example, 'Y','Y','Y' on a program without query
    // gives print and report editing but no query.
    const Case cases[] = {
        {"admin, no row", true, nullptr, 10, true, true, true, true, true},
        {"admin, program without print", true, nullptr, 10, false, true, false, true, true},
        {"user, all rights", false, "'Y','Y','Y'", 10, true, true, true, true, true},
        {"user, report editing only", false, "'N','N','Y'", 10, true, true, false, false, true},
        {"user, lower-case y is no right", false, "'y','y','y'", 10, true, true, false, false, false},
        {"user, no row", false, nullptr, 10, true, true, false, false, false},
        {"user, row of another program", false, "'Y','Y','Y'", 11, true, true, false, false, false},
        {"user, program without query", false, "'Y','Y','Y'", 10, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one database, so the row of the case before is removed first; otherwise
        // the "no row" cases would find one.
        sys_exec(QStringLiteral("DELETE FROM P_PURVIEW"));
        if (c.row)
            sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_PRINT, CAN_QUERY, "
                                    "CAN_EDIT_RPT) VALUES (1, 'u1', %1, %2)")
                         .arg(c.row_program)
                         .arg(QString::fromLatin1(c.row)));
        // User and program are set before the form is opened, because the rights are worked out
        // while it is created.
        cur_is_admin = c.admin;
        prog.can_print = c.prog_print;
        prog.can_query = c.prog_query;
        TF_probe* f = open_form();
        ASSERT_TRUE(f->created);
        EXPECT_EQ(f->can_print, c.print);
        EXPECT_EQ(f->can_query, c.query);
        EXPECT_EQ(f->can_edit_rpt, c.edit_rpt);
        // The purview dataset belongs to the shared data module, so a form must leave it closed
        // after reading its rights, whichever branch it took.
        EXPECT_FALSE(dm->dbc_user_purview.active());
    }
}

TEST_F(ChildTest, ReportEditingRightAloneOpensWithoutQuery)
{
    // With only the report editing right the print button is enabled, yet data_print itself still
    // refuses below. The button and the operation are checked against different rights.
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_PRINT, CAN_QUERY, CAN_EDIT_RPT) "
                            "VALUES (1, 'u1', 10, 'N', 'N', 'Y')"));
    TF_probe* f = open_form();
    f->activate_form();
    EXPECT_EQ(host->enabled_buttons(), QStringList{QStringLiteral("bt_print")});
    EXPECT_EQ(f->check_button_calls, 2); // creation and activation, both in browse
    EXPECT_EQ(thrown_text([&] { f->data_query(); }), QStringLiteral("无该操作权限!"));
    EXPECT_EQ(thrown_text([&] { f->data_print(); }), QStringLiteral("无该操作权限!"));
    EXPECT_EQ(active_child_form, f);

    // Becoming administrator does not change the form already open, whose rights were read at its
    // creation. A second form is opened to get the new ones.
    cur_is_admin = true;
    TF_probe* g = open_form();
    // The clock is put far in the past so that any later year proves that data_query set it.
    session_clock = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    EXPECT_TRUE(g->data_query());
    EXPECT_GT(session_clock.date().year(), 2000); // the query sets the clock
    EXPECT_TRUE(g->data_print());
}

// --- closing ---------------------------------------------------------------------

TEST_F(ChildTest, CloseGuardRefusesOnlyEditingFormsWithEditingRights)
{
    // The three editing rights, none or one at a time. Each set is combined with each of the six
    // states, which gives 24 forms.
    struct Rights {
        const char* label;
        bool insert, edit, del;
    };
    const Rights rights[] = {
        {"none", false, false, false},
        {"insert", true, false, false},
        {"edit", false, true, false},
        {"delete", false, false, true},
    };
    const int states[] = {es_modify, es_insert, es_delete, es_browse, es_page_change, es_query_only};
    for (const Rights& r : rights)
        for (int state : states) {
            SCOPED_TRACE(std::string(r.label) + " state " + std::to_string(state));
            TF_probe* f = open_form();
            f->show();
            // The rights are written straight into the open form, so no purview rows are needed
            // and the guard is tested apart from how rights are loaded.
            f->can_insert = r.insert;
            f->can_edit = r.edit;
            f->can_delete = r.del;
            set_edit_state(f, state);
            // The host collects hidden forms across the whole loop. It is emptied here so that the
            // list can be compared with this one form, or with nothing.
            host->hidden.clear();
            rv::msg::Recorder rec;
            // Any one right is enough, whether or not it fits the state: a form with only the
            // insert right is refused in es_delete too. Without rights even es_modify closes. The
            // comparison leans on the editing states being numbered below es_browse, so
            // renumbering the constants would change what is expected here.
            const bool refused = state < es_browse && (r.insert || r.edit || r.del);
            EXPECT_EQ(f->close(), !refused);
            if (refused) {
                EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("数据没有保存,请先保存或取消!")});
                EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Warning);
                EXPECT_TRUE(f->isVisible());
                EXPECT_TRUE(host->hidden.isEmpty());
            } else {
                EXPECT_TRUE(rec.calls.isEmpty());
                EXPECT_FALSE(f->isVisible());
                EXPECT_EQ(host->hidden, QList<TF_child*>{f});
            }
        }
}

TEST_F(ChildTest, ClosingHidesAndKeepsTheForm)
{
    cur_is_admin = true; // query and print on
    TF_probe* f = open_form();
    f->show();
    f->activate_form();
    EXPECT_FALSE(host->enabled_buttons().isEmpty());
    ASSERT_TRUE(f->close());
    // A deletion posted by close() would be carried out here. The guarded pointer in the fixture's
    // list is then checked before the plain pointer f is used again.
    flush_deletes();
    ASSERT_TRUE(made.last());
    EXPECT_FALSE(f->isVisible());
    // Closing must clear the global pointer to the active form, even though the form itself lives
    // on.
    EXPECT_EQ(active_child_form, nullptr);
    EXPECT_NE(f->extend_list, nullptr); // kept with all its data
    EXPECT_NE(f->param_list, nullptr);
    EXPECT_EQ(TF_probe::forms_freed, 0);
    // The last visible page closed: every document button is off.
    EXPECT_TRUE(host->enabled_buttons().isEmpty());
    EXPECT_EQ(f->button_state, es_browse); // the saved state comes back on activation
    f->activate_form();
    EXPECT_FALSE(host->enabled_buttons().isEmpty());

    // With other pages still visible the toolbar is left to the next page.
    host->only_visible = false;
    // The form is active again with its buttons on, and the host now reports other visible pages.
    // The same close must leave the buttons as they are this time.
    f->show();
    ASSERT_TRUE(f->close());
    EXPECT_FALSE(host->enabled_buttons().isEmpty());
}

TEST_F(ChildTest, ForceCloseFreesTheForm)
{
    // Guarded because this close really ends the form, unlike the ordinary close above, which only
    // hides it.
    QPointer<TF_probe> f = open_form();
    f->show();
    f->activate_form();
    f->force_close = true;
    ASSERT_TRUE(f->close());
    // Telling the host and freeing the form's data happen during close(), while the object still
    // exists. That is why f.data() can be compared here, and why the pointer turns null only after
    // flush_deletes.
    EXPECT_EQ(host->freed, QList<TF_child*>{f.data()});
    EXPECT_EQ(active_child_form, nullptr);
    EXPECT_EQ(TF_probe::forms_freed, 1);
    flush_deletes();
    EXPECT_FALSE(f);
    EXPECT_TRUE(host->enabled_buttons().isEmpty());
    EXPECT_FALSE(host->bt("bt_extend1")->isVisible());
}

// --- extensions ------------------------------------------------------------------

class ChildExtendTest : public ChildTest {
protected:
    // Adds an extension row. The number also goes into the name and the procedure, so "01" gives
    // 扩展01 and p_run01. A nullptr for can_show or data is stored as NULL, not as an empty text.
    void add_extension(int program, const char* no, const char* can_show, const char* data = nullptr)
    {
        sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_EXTEND (SYS_ID, PROGRAM_NO, EXTEND_NO, EXTEND_NM, CAN_SHOW, "
                                "PRC_NM, EXTEND_TYPE, SHOW_FORM, DATA) VALUES (1, %1, '%2', '扩展%2', %3, 'p_run%2', "
                                "'prc', 'Y', %4)")
                     .arg(program)
                     .arg(QString::fromLatin1(no))
                     .arg(can_show ? QStringLiteral("'%1'").arg(QString::fromLatin1(can_show)) : QStringLiteral("NULL"))
                     .arg(data ? QStringLiteral("'%1'").arg(QString::fromLatin1(data)) : QStringLiteral("NULL")));
    }
    // Adds the user's own permission for an extension, for user u1 and program 10 as the other
    // tests use them.
    void allow(const char* no, const char* can_show)
    {
        sys_exec(QStringLiteral("INSERT INTO P_EXTEND_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, EXTEND_NO, CAN_SHOW) "
                                "VALUES (1, 'u1', 10, '%1', '%2')")
                     .arg(QString::fromLatin1(no), QString::fromLatin1(can_show)));
    }
};

TEST_F(ChildExtendTest, UserExtensionsAndTheirButtons)
{
    // An extension is loaded only when both rows say 'Y'. "00" has no permission row, "02" is
    // refused by the user's row and "04" by its own row although the user may have it. That leaves
    // "01" and "03".
    add_extension(10, "00", "Y");
    add_extension(10, "01", "Y", "limit_Trans=y,table_no=02");
    add_extension(10, "02", "Y");
    add_extension(10, "03", "Y");
    add_extension(10, "04", "N");
    allow("01", "Y");
    allow("02", "N");
    allow("03", "Y");
    allow("04", "Y");
    // The caches are filled once the rows are in and before the form is opened, so that the form
    // finds them.
    fill_caches();
    TF_probe* f = open_form();
    ASSERT_EQ(f->extend_list->size(), 2u);
    Textend_rec* e1 = f->find_extend(QStringLiteral("01"));
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->extend_nm, QStringLiteral("扩展01"));
    EXPECT_TRUE(e1->may_run);
    EXPECT_TRUE(e1->interactive);
    // Read from the DATA text "limit_Trans=y,table_no=02". A lower-case y counts as yes here,
    // unlike in the purview rows. "03" has no such text and stays false.
    EXPECT_TRUE(e1->limit_Trans);
    EXPECT_EQ(e1->table_no, QStringLiteral("02"));
    EXPECT_EQ(e1->prc_nm, QStringLiteral("p_run01"));
    EXPECT_EQ(e1->extend_type, QStringLiteral("prc"));
    EXPECT_TRUE(e1->show_form);
    EXPECT_EQ(e1->button, host->bt("bt_extend1"));
    const Textend_rec* e3 = f->find_extend(QStringLiteral("03"));
    ASSERT_NE(e3, nullptr);
    EXPECT_FALSE(e3->limit_Trans);
    // The extension's number picks the button, not its place in the list: "03" is the second one
    // loaded and still gets bt_extend3.
    EXPECT_EQ(e3->button, host->bt("bt_extend3"));
    EXPECT_EQ(f->find_extend(QStringLiteral("02")), nullptr);
    EXPECT_TRUE(f->menu_items.isEmpty()); // three rows or fewer: no menu

    // "01" and "03" side by side after bt_separator2, then the separator, then exit.
    f->activate_form();
    // Positions are counted from the right edge of bt_separator2. Buttons are 55 wide and the
    // hidden bt_extend2 takes no room, so "03" stands at x + 55 and the separator at x + 110. With
    // the separator's width of 8, exit lands at x + 118.
    const int x = host->separator2_right;
    EXPECT_TRUE(host->bt("bt_extend1")->isVisibleTo(&host->window));
    EXPECT_EQ(host->bt("bt_extend1")->x(), x);
    EXPECT_EQ(host->bt("bt_extend1")->text(), QStringLiteral("扩展01"));
    EXPECT_FALSE(host->bt("bt_extend2")->isVisibleTo(&host->window));
    EXPECT_EQ(host->bt("bt_extend3")->x(), x + 55);
    QWidget* sep = host->control("bt_separator3");
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep->x(), x + 110);
    EXPECT_EQ(sep->width(), 8);
    EXPECT_EQ(host->bt("bt_exit")->x(), x + 118);
    EXPECT_EQ(host->bar->findChildren<QWidget*>(QStringLiteral("bt_separator3")).size(), 1);

    // Running: unknown or not permitted extensions are refused.
    status_history << QStringLiteral("old");
    EXPECT_TRUE(f->run_extend(QStringLiteral("03")));
    EXPECT_TRUE(status_history.isEmpty());
    EXPECT_EQ(thrown_text([&] { f->run_extend(QStringLiteral("02")); }), QStringLiteral("无该操作权限!"));

    // A program without extensions: exit follows bt_separator2 directly.
    Tprogram_rec other;
    other.program_no = QStringLiteral("11");
    other.program_nm = QStringLiteral("其它");
    // Activating this form must undo what the first one left on the shared toolbar: its separator
    // goes, and the extension buttons lose their texts and are hidden.
    TF_probe* g = open_form(&other);
    g->activate_form();
    EXPECT_EQ(host->control("bt_separator3"), nullptr);
    EXPECT_EQ(host->bt("bt_exit")->x(), x);
    EXPECT_FALSE(host->bt("bt_extend1")->isVisibleTo(&host->window));
    EXPECT_TRUE(host->bt("bt_extend1")->text().isEmpty());
}

TEST_F(ChildExtendTest, AdministratorWithMoreThanThreeGetsMenuEntries)
{
    // No permission rows are added: the administrator gets every extension shown. With four of
    // them the menu lists them all, not just the one beyond the third.
    for (const char* no : {"01", "02", "03", "05"})
        add_extension(10, no, "Y");
    fill_caches();
    cur_is_admin = true;
    TF_probe* f = open_form();
    EXPECT_EQ(f->extend_list->size(), 4u);
    EXPECT_EQ(f->menu_items, (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                                          QStringLiteral("05")}));
    // There is no toolbar button for "05", so its record has none and the menu is the way to reach
    // it. Code that uses button must allow for null.
    EXPECT_EQ(f->find_extend(QStringLiteral("05"))->button, nullptr);

    // A read-only database loads none and runs none, without a message.
    db_read_only = true;
    TF_probe* g = open_form();
    EXPECT_TRUE(g->extend_list->empty());
    rv::msg::Recorder rec;
    // Here the call returns false, whereas an extension the user may not run raises an error. A
    // read-only database is not treated as a missing right.
    EXPECT_FALSE(g->run_extend(QStringLiteral("01")));
    EXPECT_TRUE(rec.calls.isEmpty());
}

// --- parameters and local variables ------------------------------------------------

TEST_F(ChildTest, QueryParametersAndTheirDefaultKinds)
{
    // Adds a parameter of the program itself (extension "00"). The type argument is the kind of
    // the parameter, while def_type is the stored kind of its default. They are separate columns,
    // and a nullptr leaves the latter NULL.
    auto param = [&](const char* no, const char* def, const char* def_type, int type) {
        sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_PARAM (SYS_ID, PROGRAM_NO, EXTEND_NO, PARAM_NO, PARAM_NM, "
                                "CAN_SHOW, DEFAULT_VALUE, DEFAULT_TYPE, FIELD_NO, PARAM_SIZE, PARAM_TYPE) VALUES "
                                "(1, 10, '00', '%1', '名%1', 'Y', %2, %3, 'f_%1', 12, %4)")
                     .arg(QString::fromLatin1(no))
                     .arg(def ? QStringLiteral("'%1'").arg(QString::fromLatin1(def)) : QStringLiteral("NULL"))
                     .arg(def_type ? QStringLiteral("'%1'").arg(QString::fromLatin1(def_type)) : QStringLiteral("NULL"))
                     .arg(type));
    };
    // The form of the default decides its kind: a leading colon gives "2" and is stripped, a known
    // system name gives "1", a known local variable "4" and any other text "3". Without a default
    // the stored "9" is kept.
    param("P_Field", ":item_no", nullptr, 2);
    param("p_sys", "user_no", nullptr, 3);
    param("p_local", "#loc1", nullptr, 4);
    param("p_lit", "abc", nullptr, 7);
    param("p_none", nullptr, "9", 0);
    // Makes #loc1 a known local variable of the group before the form is opened. The default must
    // stay the name "#loc1" and not be replaced by this value.
    local_rec_add(QStringLiteral("G1"), QStringLiteral("#loc1"))->var_value = QStringLiteral(" L ");
    // Adds a user's own quick parameter, which carries a comparison operator besides its name.
    auto quick = [&](const char* user, const char* no, const char* opr, int type) {
        sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_PARAM_EXT (SYS_ID, USER_NO, PROGRAM_NO, EXTEND_NO, PARAM_NO, "
                                "PARAM_NM, PARAM_TYPE, CAN_SHOW, OPR, DEFAULT_VALUE) VALUES "
                                "(1, '%1', 10, '00', '%2', '快速', %3, 'Y', '%4', 'd')")
                     .arg(QString::fromLatin1(user), QString::fromLatin1(no))
                     .arg(type)
                     .arg(QString::fromLatin1(opr)));
    };
    quick("u1", "p_lit", "=", 5);  // the program's own parameter wins
    quick("u1", "q1", ">=", 5);
    quick("u2", "q2", "=", 5);     // another user's
    fill_caches();

    TF_probe* f = open_form();
    struct Case {
        const char* name;
        const char* default_value;
        const char* default_type;
        int type;
    };
    const Case cases[] = {
        {"p_field", "item_no", "2", 2},
        {"p_sys", "user_no", "1", 3},
        {"p_local", "#loc1", "4", 4},
        {"p_lit", "abc", "3", 0}, // 7 is no parameter kind
        {"p_none", "", "9", 0},   // no default: the column's kind stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tparam_rec* p = f->find_param(QString::fromLatin1(c.name), QStringLiteral("00"));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->from_program);
        EXPECT_EQ(p->default_value, QString::fromLatin1(c.default_value));
        EXPECT_EQ(p->default_type, QString::fromLatin1(c.default_type));
        EXPECT_EQ(p->param_type, c.type);
        EXPECT_EQ(p->param_size, 12);
        EXPECT_TRUE(p->can_show);
    }
    // Stored as "P_Field", the name is kept in lower case and found in either case. A leading @ is
    // ignored as well, but the extension number has to match.
    EXPECT_EQ(f->find_param(QStringLiteral("P_FIELD"), QStringLiteral("00"))->param_no, QStringLiteral("p_field"));
    EXPECT_NE(f->find_param(QStringLiteral("@p_lit"), QStringLiteral("00")), nullptr);
    EXPECT_EQ(f->find_param(QStringLiteral("p_lit"), QStringLiteral("01")), nullptr);
    // Five parameters of the program plus q1. The user's second p_lit and the other user's q2 must
    // not be counted.
    EXPECT_EQ(f->param_list->size(), 6u);
    const Tparam_rec* q1 = f->find_user_param(QStringLiteral("q1"), QStringLiteral("00"), QStringLiteral(">="));
    ASSERT_NE(q1, nullptr);
    EXPECT_FALSE(q1->from_program);
    EXPECT_EQ(q1->param_type, 5);
    EXPECT_EQ(f->find_user_param(QStringLiteral("p_lit"), QStringLiteral("00"), QStringLiteral("=")), nullptr);
    // The dataset is shared, so a filter set while reading must be taken off again, or the next
    // reader would see only this program's rows.
    EXPECT_FALSE(dm->part<TDm_sys_data>().dbc_program_param.filtered());
}

TEST_F(ChildTest, NamesResolveThroughProgramAndLocalVariables)
{
    // AC001 is the group a variable belongs to. Group '0' holds those for all programs, which land
    // in global_params with an @ and trimmed, so ' 13 ' becomes 13. G1 is this program's group,
    // and the G2 row must stay out of sight.
    erp_exec(QStringLiteral("INSERT INTO CMSAC (AC001, AC002, AC004) VALUES ('0', 'Tax', ' 13 ')"));
    erp_exec(QStringLiteral("INSERT INTO CMSAC (AC001, AC002, AC004) VALUES ('G1', 'Mode', 'A')"));
    erp_exec(QStringLiteral("INSERT INTO CMSAC (AC001, AC002, AC004) VALUES ('G1', 'Blank', NULL)"));
    erp_exec(QStringLiteral("INSERT INTO CMSAC (AC001, AC002, AC004) VALUES ('G2', 'Other', 'B')"));
    global_params << QStringLiteral("@tax=old");
    // Each column of the local select becomes a variable named after it, so Abc is found as #abc
    // with its trailing blank trimmed. The creator column must be left out.
    prog.data << QStringLiteral("local=select 'v ' as Abc, 'x' as creator from rdb$database");
    TF_probe* f = open_form();
    EXPECT_EQ(list_value(global_params, QStringLiteral("@tax")), QStringLiteral("13")); // replaced
    bool found = false;
    QString value;
    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"PROGRAM_NO", true, "10"}, {"group_no", true, "G1"}, {"#mode", true, "A"},
        {"#abc", true, "v"},        {"#creator", false, ""},  {"#other", false, ""},
        {"nothing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // found and value are shared by all rows, so the call has to reset both when it finds
        // nothing: after #abc has left "v" there, #creator must give false and an empty text.
        f->get_var_value(QString::fromLatin1(c.name), found, value);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(value, QString::fromLatin1(c.value));
    }

    // Four ways a parameter can go: a direct hit, a hit after dropping the trailing digit, a name
    // with an empty value, and a name nobody knows. The last must keep its value and its unknown
    // type.
    rv::db::Params ps;
    ps.add(QStringLiteral("@program_no"));
    ps.add(QStringLiteral("#mode1"));  // base name without its range suffix
    ps.add(QStringLiteral("#blank"));  // resolved to an empty value: null
    ps.add(QStringLiteral("unknown")).setValue(QStringLiteral("keep"));
    f->fill_params(ps);
    EXPECT_EQ(ps[0].asString(), QStringLiteral("10"));
    EXPECT_EQ(ps[0].type, rv::FieldType::String);
    EXPECT_EQ(ps[1].asString(), QStringLiteral("A"));
    EXPECT_TRUE(ps[2].isNull());
    // The parameter is null but marked as assigned, which tells a variable resolved to nothing
    // from one that was not resolved at all.
    EXPECT_TRUE(ps[2].assigned);
    EXPECT_EQ(ps[3].asString(), QStringLiteral("keep"));
    EXPECT_EQ(ps[3].type, rv::FieldType::Unknown);
}

// The parameter view is optional: a database without it opens its forms
// without a word, one that gains it later in the session has its variables
// read by the next opening, and a view that fails its read is still told.
TEST_F(ChildTest, TheParameterViewIsReadWhereverItIsAndOnlyThere)
{
    const QString view_sql = QStringLiteral(
        "CREATE OR ALTER VIEW V_CMSAC (PROGRAM_NO, VAR_NO, VAR_VALUE, VAR_TYPE) AS "
        "SELECT CASE WHEN TRIM(AC001) = '0' THEN '00' ELSE AC001 END, AC002, AC004, AC003 FROM CMSAC");
    // The databases serve the whole program: the view comes back as it was.
    struct Restore {
        // Puts the view back when the test body is left, also through a failed ASSERT. It is set
        // up before the view is dropped and runs while the fixture's data module still exists.
        TDm_Data* dm;
        QString sql;
        ~Restore() { dm->morvi_erp.execute(sql); }
    } restore{dm, view_sql};
    erp_exec(QStringLiteral("INSERT INTO CMSAC (AC001, AC002, AC004) VALUES ('0', 'Tax', '13')"));
    erp_exec(QStringLiteral("INSERT INTO CMSAC (AC001, AC002, AC004) VALUES ('G1', 'Mode', 'A')"));
    erp_exec(QStringLiteral("DROP VIEW V_CMSAC"));
    // The list is global, so an @tax left by an earlier form would hide whether this opening read
    // the view.
    global_params.clear();

    // Starts as true so that the first check, which expects false, proves that the lookup wrote
    // it.
    bool found = true;
    QString value;
    {
        rv::msg::Recorder rec;
        TF_probe* f = open_form();
        ASSERT_TRUE(f->created);
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        f->get_var_value(QStringLiteral("#mode"), found, value);
        EXPECT_FALSE(found);
        EXPECT_FALSE(list_has_name(global_params, QStringLiteral("@tax")));
    }

    // The view comes back within the same session, so the earlier miss must not have been
    // remembered.
    erp_exec(view_sql);
    {
        rv::msg::Recorder rec;
        TF_probe* f = open_form();
        ASSERT_TRUE(f->created);
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        f->get_var_value(QStringLiteral("#mode"), found, value);
        EXPECT_TRUE(found);
        EXPECT_EQ(value, QStringLiteral("A"));
        EXPECT_EQ(list_value(global_params, QStringLiteral("@tax")), QStringLiteral("13"));
    }

    // A read that fails for another reason is no missing view: its failure
    // is not hidden.
    erp_exec(QStringLiteral("CREATE OR ALTER VIEW V_CMSAC (PROGRAM_NO, VAR_NO, VAR_VALUE, VAR_TYPE) AS "
                            "SELECT AC001, AC002, CAST(AC004 AS INTEGER), AC003 FROM CMSAC"));
    {
        // Creating the view succeeds, since the cast fails only when the row with 'A' is read. The
        // error may reach the test as an exception or as a message box, and either is accepted as
        // long as the database's own text is in it.
        rv::msg::Recorder rec;
        QString failure;
        try {
            open_form();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty())
            failure = rec.texts().join(u'|');
        EXPECT_TRUE(failure.contains(QLatin1String("conversion error"))) << failure.toStdString();
    }
}

TEST_F(ChildTest, FailingLocalSqlIsReportedAndTheFormOpens)
{
    // The table does not exist, so the program's own select fails. That costs one error box and
    // the local variables, but the form still counts as created.
    prog.data << QStringLiteral("local=select nothing from nowhere");
    rv::msg::Recorder rec;
    TF_probe* f = open_form();
    EXPECT_TRUE(f->created);
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
}

// --- keys ------------------------------------------------------------------------

TEST_F(ChildTest, F1OpensTheFormsHelpFile)
{
    // Help is looked for below the program's folder, so that folder is pointed at the test's
    // temporary one, where no help exists yet.
    exe_path = dbs->dir.path() + u'/';
    QStringList opened;
    // Stands in for the system's opener and notes the path, so nothing is really started. It
    // refers to the local list, which is why it is taken out before the test ends.
    rv::set_shell_open_hook([&](const QString& path) {
        opened << path;
        return true;
    });
    TF_probe* f = open_form();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    {
        rv::msg::Recorder rec;
        QCoreApplication::sendEvent(f, &f1);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("没有找到相关帮助!")});
        EXPECT_TRUE(opened.isEmpty());
    }
    QDir(dbs->dir.path()).mkpath(QStringLiteral("help"));
    // The file is named after the program's title, the one the window shows, and not after its
    // number. An empty file will do, because only its presence matters.
    QFile help(dbs->dir.filePath(QStringLiteral("help/测试程序.htm")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    QCoreApplication::sendEvent(f, &f1);
    rv::set_shell_open_hook(nullptr);
    EXPECT_EQ(opened, QStringList{help.fileName()});
}

TEST_F(ChildTest, CtrlPClicksAnEnabledPrintButton)
{
    // The administrator has the print right, without which the button would be off from the start
    // and no click could be counted.
    cur_is_admin = true;
    TF_probe* f = open_form();
    int clicks = 0;
    QObject::connect(host->bt("bt_print"), &QAbstractButton::clicked, [&] { ++clicks; });
    QKeyEvent ctrl_p(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
    f->activate_form();
    QCoreApplication::sendEvent(f, &ctrl_p);
    EXPECT_EQ(clicks, 1);
    // In the modify state only save and cancel are on, so the same key must now do nothing and the
    // count stays at 1.
    set_button_state(f, es_modify);
    QCoreApplication::sendEvent(f, &ctrl_p);
    EXPECT_EQ(clicks, 1);
    // The application keeps the modifiers of the last key press it saw: a
    // plain key lets go of Ctrl, or later closes would count as closes with
    // Ctrl held.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier);
    QCoreApplication::sendEvent(f, &plain);
}
