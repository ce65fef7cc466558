// The document toolbar: which buttons a button state enables, and the state
// machine the main window runs around every command on the data form of the
// active page.

#include "test_main_window_fixture.h"

#include "shell/toolbar.h"

#include <QFrame>
#include <QToolButton>

using namespace shelltest;

namespace {

// Turns the flags into names so that a failed comparison prints readable lists. QStringList
// compares in order, so the expected lists have to follow the order of the pairs here: save and
// cancel set gives {"save", "cancel"}, and {"cancel", "save"} would not match. check_set is left
// out and compared on its own.
QStringList on_buttons(const Tbutton_enables& b)
{
    QStringList on;
    const std::pair<const char*, bool> all[] = {{"insert", b.insert}, {"edit", b.edit},   {"delete", b.del},
                                                {"save", b.save},     {"cancel", b.cancel}, {"query", b.query},
                                                {"refresh", b.refresh}, {"check", b.check}, {"print", b.print}};
    for (const auto& [name, set] : all)
        if (set)
            on << QString::fromLatin1(name);
    return on;
}

} // namespace

// States 0 to 2 give save and cancel whatever the rights, as the row with state 1 and no rights
// shows. State 3 follows the rights, state 5 does too but without insert, edit and delete, and
// states 4 and 9 enable nothing.
TEST(ToolbarEnables, StateAndRightsTable)
{
    Tchild_rights all;
    all.can_insert = all.can_edit = all.can_delete = all.can_query = all.can_print = all.can_edit_rpt = true;
    Tchild_rights none;
    Tchild_rights report_only;
    report_only.can_edit_rpt = true;
    // One right can drive two buttons: can_query turns on query and refresh together. Print stays
    // off here because neither can_print nor can_edit_rpt is set.
    Tchild_rights insert_query;
    insert_query.can_insert = insert_query.can_query = true;

    struct Row {
        int state;
        Tchild_rights rights;
        QStringList on;
        bool check_set;
    };
    const QStringList editing{"save", "cancel"};
    const Row rows[] = {
        {0, all, editing, true},
        {1, none, editing, true},
        {2, all, editing, true},
        {3, all, {"insert", "edit", "delete", "query", "refresh", "print"}, false},
        {3, none, {}, false},
        // Report editing alone: print, but no query or refresh.
        {3, report_only, {"print"}, false},
        {3, insert_query, {"insert", "query", "refresh"}, false},
        {5, all, {"query", "refresh", "print"}, true},
        {5, report_only, {"print"}, true},
        {4, all, {}, true},
        {9, all, {}, true},
    };
    for (const Row& r : rows) {
        const Tbutton_enables b = button_enables(r.state, r.rights);
        EXPECT_EQ(on_buttons(b), r.on) << "state " << r.state;
        EXPECT_EQ(b.check_set, r.check_set) << "state " << r.state;
    }
}

TEST(ToolbarLayout, FixedButtonsAndExitAfterSecondSeparator)
{
    Tmain_toolbar tb;
    EXPECT_EQ(tb.bt_insert->text(), QStringLiteral("增加(I)"));
    EXPECT_EQ(tb.bt_print->text(), QStringLiteral("打印(P)"));
    EXPECT_EQ(tb.bt_exit->text(), QStringLiteral("退出(O)"));
    EXPECT_EQ(tb.bt_insert->size(), QSize(55, 50));
    EXPECT_EQ(tb.bt_separator1->width(), 8);
    // Everything starts disabled except the exit button; the extension
    // buttons are hidden and the exit button follows the second separator.
    for (QToolButton* b : tb.document_buttons())
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(tb.bt_exit->isEnabled());
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // button here, since the toolbar is never shown.
    EXPECT_TRUE(tb.bt_extend1->isHidden());
    // QRect::right() is the last pixel inside the rectangle, so the next free one is right() + 1:
    // a separator at x 100 and 8 wide ends at 107, and the exit button would start at 108.
    EXPECT_EQ(tb.bt_exit->x(), tb.bt_separator2->geometry().right() + 1);
    // Five buttons of 55 and the first separator of 8 stand before query, which puts it at 283.
    EXPECT_EQ(tb.bt_query->x(), 5 * 55 + 8);

    // Mail captions come and go.
    tb.set_mail_captions(true);
    EXPECT_EQ(tb.bt_insert->text(), QStringLiteral("新增"));
    EXPECT_EQ(tb.bt_edit->text(), QStringLiteral("回复"));
    EXPECT_EQ(tb.bt_refresh->text(), QStringLiteral("收发"));
    EXPECT_EQ(tb.bt_check->text(), QStringLiteral("收藏"));
    tb.set_mail_captions(false);
    EXPECT_EQ(tb.bt_delete->text(), QStringLiteral("删除(D)"));
    EXPECT_EQ(tb.bt_check->text(), QStringLiteral("审核(H)"));

    // A run-time separator is freed when the extension buttons are hidden.
    tb.bt_extend1->show();
    tb.make_separator(QStringLiteral("bt_separator3"));
    // Moved away on purpose: without this the last check would hold even if hide_extend_buttons()
    // left the exit button where it was.
    tb.bt_exit->move(500, 0);
    tb.hide_extend_buttons();
    EXPECT_TRUE(tb.bt_extend1->isHidden());
    // Looked up with no event loop run in between, so the separator has to be out of the toolbar
    // when hide_extend_buttons() returns; a deletion merely queued would still be found.
    EXPECT_EQ(tb.findChild<QWidget*>(QStringLiteral("bt_separator3")), nullptr);
    EXPECT_EQ(tb.bt_exit->x(), tb.bt_separator2->geometry().right() + 1);
}

// command × the form's answers → edit state, button state, calls, buttons.
TEST_F(MainWindowTest, ToolbarStateMachineTable)
{
    const QStringList browse{"insert", "edit", "delete", "query", "refresh", "print"};
    const QStringList editing{"save", "cancel"};
    struct Row {
        const char* name;
        const char* before; // a command run first (answered yes)
        const char* command;
        bool insert, edit, del, save; // the form's answers
        int edit_state, button_state;
        // Each entry is the command and, after the @, the state it ran in: insert 1, edit 0,
        // delete 2, browsing 3. "insert@1" in a row that ends in state 3 therefore shows that the
        // state was entered before the form was asked and taken back after its refusal.
        QStringList calls;
        QStringList buttons;
    };
    // Only a refused insert is followed by a cancel call on the form; a refused edit or delete
    // returns to state 3 without one. A delete goes straight on to save, and if that fails the
    // form stays in state 2 with save and cancel enabled.
    const Row rows[] = {
        {"insert accepted", nullptr, "insert", true, true, true, true, 1, 1, {"insert@1"}, editing},
        {"insert refused is cancelled", nullptr, "insert", false, true, true, true, 3, 3, {"insert@1", "cancel@1"}, browse},
        {"edit accepted", nullptr, "edit", true, true, true, true, 0, 0, {"edit@0"}, editing},
        {"edit refused", nullptr, "edit", true, false, true, true, 3, 3, {"edit@0"}, browse},
        {"delete is saved at once", nullptr, "delete", true, true, true, true, 3, 3, {"delete@2", "save@2"}, browse},
        {"delete whose save fails", nullptr, "delete", true, true, true, false, 2, 2, {"delete@2", "save@2"}, editing},
        {"delete refused", nullptr, "delete", true, true, false, true, 3, 3, {"delete@2"}, browse},
        {"save after edit", "edit", "save", true, true, true, true, 3, 3, {"save@0"}, browse},
        {"failed save keeps editing", "edit", "save", true, true, true, false, 0, 0, {"save@0"}, editing},
        {"cancel after insert", "insert", "cancel", true, true, true, true, 3, 3, {"cancel@1"}, browse},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a form under its own number, from 100 upwards, so no row inherits
        // another's edit state. The cast is unchecked: open() without a class name has to yield a
        // TF_testdb.
        auto* form = static_cast<TF_testdb*>(open(QString::number(100 + n++)));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(enabled_buttons(), browse);
        // Goes through the real button, and click() does nothing on a disabled one, so a row also
        // proves that its command was enabled. The command has to match a button's object name, as
        // the lookup result is used directly.
        auto click = [this](const char* command) {
            const QString name = QStringLiteral("bt_") + QString::fromLatin1(command);
            main->tb_main->findChild<QToolButton*>(name)->click();
        };
        // Runs before this row's answers are set, so it gets those of the row above. A row with a
        // first command must not follow one that refuses that command: "save after edit" placed
        // right after "edit refused" would never start editing.
        if (r.before)
            click(r.before);
        // The list is static and shared by all the forms; clearing it here drops what the first
        // command recorded.
        TF_testdb::calls.clear();
        TF_testdb::insert_result = r.insert;
        TF_testdb::edit_result = r.edit;
        TF_testdb::delete_result = r.del;
        TF_testdb::save_result = r.save;
        click(r.command);
        EXPECT_EQ(form->edit_state, r.edit_state);
        EXPECT_EQ(form->button_state, r.button_state);
        EXPECT_EQ(TF_testdb::calls, r.calls);
        EXPECT_EQ(enabled_buttons(), r.buttons);
        // Back to browse for the next row.
        TF_testdb::save_result = true;
        if (form->edit_state < 3)
            main->tb_main->bt_cancel->click();
    }
}

TEST_F(MainWindowTest, QueryRefreshCheckPrintAndExtensions)
{
    auto* form = static_cast<TF_testdb*>(open(QStringLiteral("20")));
    ASSERT_NE(form, nullptr);
    TF_testdb::calls.clear();
    main->tb_main->bt_query->click();
    main->tb_main->bt_refresh->click();
    // Called directly because check is not among the buttons enabled while browsing, and a click
    // on a disabled button would do nothing.
    main->bt_checkClick(); // the check button is the data form's to enable
    EXPECT_EQ(TF_testdb::calls, (QStringList{"query@3", "refresh@3", "check@3"}));

    // An extension run clears the status text first and hides the bars after.
    main->text(QStringLiteral("旧消息"));
    // Gives the later checks something to undo: a text to clear and two bars to hide.
    main->show_progress(true, 10, true, 10);
    rv::msg::Recorder rec;
    main->bt_extendClick(QStringLiteral("01"));
    EXPECT_TRUE(main->sttb_m->panel(5)->text().isEmpty());
    EXPECT_TRUE(main->sttb_m->pb_main->isHidden());
    EXPECT_TRUE(main->sttb_m->pb_child->isHidden());
    EXPECT_EQ(TF_testdb::calls.last(), QStringLiteral("extend01"));
    // The form has no extension "01": its refusal is shown.
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("无该操作权限!")});
}

TEST_F(MainWindowTest, PlainProgramFormNeverEdits)
{
    TF_child* form = open(QStringLiteral("21"), QStringLiteral("TF_testplain"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(enabled_buttons(), (QStringList{"query", "refresh", "print"}));
    // The handlers are called past their disabled buttons, so they have to refuse by themselves
    // and leave the state at 3.
    main->bt_insertClick();
    main->bt_deleteClick();
    EXPECT_EQ(form->edit_state, 3);
    EXPECT_TRUE(TF_testdb::calls.isEmpty());
}

TEST_F(MainWindowTest, CtrlKeysClickEnabledButtonsAndStopInsertAndEdit)
{
    auto* form = static_cast<TF_testdb*>(open(QStringLiteral("22")));
    ASSERT_NE(form, nullptr);
    // With the edit refused the form is back in state 3 after Ctrl+E, which keeps refresh enabled
    // for the Ctrl+R below.
    TF_testdb::edit_result = false;
    // Enabled: clicked and used up here (Ctrl+E, Ctrl+I).
    EXPECT_TRUE(main->handle_key(Qt::Key_E, Qt::ControlModifier));
    EXPECT_EQ(TF_testdb::calls, QStringList{"edit@0"});
    // Ctrl+R clicks refresh but goes on to the form.
    EXPECT_FALSE(main->handle_key(Qt::Key_R, Qt::ControlModifier));
    EXPECT_EQ(TF_testdb::calls.last(), QStringLiteral("refresh@3"));
    EXPECT_EQ(form->last_key, int(Qt::Key_R));
    // Disabled: nothing clicked and the key goes on.
    TF_testdb::calls.clear();
    TF_testdb::insert_result = true;
    main->tb_main->bt_insert->click();
    EXPECT_FALSE(main->handle_key(Qt::Key_I, Qt::ControlModifier));
    EXPECT_EQ(TF_testdb::calls, QStringList{"insert@1"});
    // A plain key reaches the data form's last-key field.
    EXPECT_FALSE(main->handle_key(Qt::Key_Return, Qt::NoModifier));
    // Qt::Key_Return is 0x01000004, of which the field keeps the low 16 bits, 4. Key_R is 0x52 and
    // fits whole, so it needs no mask above.
    EXPECT_EQ(form->last_key, int(Qt::Key_Return) & 0xFFFF);
}

namespace {

// Records the mail operations in the order they arrive. The argument of a send is joined to its
// name, so "send2" means it was called with "2".
class MailPanel : public QWidget, public Tnavigate_mail_ops {
public:
    QStringList calls;
    void mail_new() override { calls << QStringLiteral("new"); }
    void mail_reply() override { calls << QStringLiteral("reply"); }
    void mail_delete() override { calls << QStringLiteral("delete"); }
    void mail_send_receive(const QString& argument) override { calls << QStringLiteral("send") + argument; }
    void mail_favourite() override { calls << QStringLiteral("favourite"); }
};

} // namespace

TEST_F(MainWindowTest, MailModeDrivesTheMailOrRefuses)
{
    auto* form = static_cast<TF_testdb*>(open(QStringLiteral("23")));
    ASSERT_NE(form, nullptr);
    auto* panel = new MailPanel;
    main->F_navigate = panel;
    main->set_mail_mode(true);
    EXPECT_EQ(main->mail_mode, 1);
    // Unlike browsing, mail mode enables check and leaves query and print off.
    EXPECT_EQ(enabled_buttons(), (QStringList{"insert", "edit", "delete", "refresh", "check"}));
    EXPECT_EQ(main->tb_main->bt_insert->text(), QStringLiteral("新增"));

    rv::msg::Recorder rec;
    main->bt_insertClick();
    main->bt_editClick();
    main->bt_deleteClick();
    main->bt_refreshClick();
    main->bt_checkClick();
    // The same handlers that drive the data form now reach the panel: edit becomes reply, refresh
    // becomes send and receive with "2", and check becomes favourite.
    EXPECT_EQ(panel->calls, (QStringList{"new", "reply", "delete", "send2", "favourite"}));
    EXPECT_TRUE(rec.calls.isEmpty());

    main->bt_saveClick();
    main->bt_cancelClick();
    main->bt_queryClick();
    main->bt_printClick();
    main->bt_extendClick(QStringLiteral("02"));
    const QString refused = QStringLiteral("在邮件编辑模式，不能操作此功能!");
    // Five commands have no mail counterpart, and each gives exactly one refusal. The recorder was
    // still empty before them, so five equal texts are all it may hold.
    EXPECT_EQ(rec.texts(), QStringList(5, refused));
    // Neither the mail commands nor the refused ones may touch the data form that is open behind
    // the panel.
    EXPECT_TRUE(TF_testdb::calls.isEmpty());

    // Leaving mail mode gives the data form its toolbar back.
    main->set_mail_mode(false);
    EXPECT_EQ(main->tb_main->bt_insert->text(), QStringLiteral("增加(I)"));
    EXPECT_EQ(enabled_buttons(), (QStringList{"insert", "edit", "delete", "query", "refresh", "print"}));
    delete panel;
}
