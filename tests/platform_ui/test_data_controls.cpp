/*
 * Drives data-bound widgets against a small in-memory dataset and checks both directions: what a
 * control shows as the record, field or state changes, and when user input reaches the field.
 * Tests with data build a Form, bind controls through its add, then move the dataset or send real
 * key and mouse events and compare the control with the field. Typed text stays pending in the
 * control until the focus leaves or the dataset posts, while a picked item, radio button or check
 * box is written at once. Keyboard tests need show and then focus before the first key, since
 * typing goes to a control that has been entered.
 */
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"
#include "platform/sys/text_util.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using rv::DatasetState;
using rv::FieldType;

namespace {

// A window with a dataset of three rows, a source and whatever controls the
// test puts in; a plain button to move the focus away to.
struct Form {
    // Declared first because lay and other are built with its address. Members go in reverse
    // order, so src and then ds are destroyed before w, and the controls, being children of w, go
    // last.
    QWidget w;
    QVBoxLayout* lay = new QVBoxLayout(&w);
    rv::ClientDataset ds;
    rv::DataSource src;
    QPushButton* other = new QPushButton(S("确定"), &w);

    // Leaves the dataset open on row 1 in Browse state with the source attached, so a control
    // added afterwards has a value to show at once.
    Form()
    {
        ds.addFieldDef(S("ID"), FieldType::Integer, 0, true);
        ds.addFieldDef(S("NAME"), FieldType::String, 20);
        ds.addFieldDef(S("KIND"), FieldType::String, 10);
        ds.addFieldDef(S("FLAG"), FieldType::String, 1);
        ds.addFieldDef(S("NOTE"), FieldType::Memo);
        ds.addFieldDef(S("PIC"), FieldType::Blob);
        ds.addFieldDef(S("ON"), FieldType::Boolean);
        ds.createDataSet();
        // The rows cover the cases the tests need: row 1 is the ordinary one, row 2 has an empty
        // NOTE, and row 3 has a null NAME, a KIND of 9 that matches no item, a FLAG that is
        // neither Y nor N, and a null ON. PIC is null in all three.
        ds.appendRecord({1, S("甲"), S("1"), S("Y"), S("一\n二"), QVariant(), true});
        ds.appendRecord({2, S("乙"), S("2"), S("N"), QVariant(), QVariant(), false});
        ds.appendRecord({3, QVariant(), S("9"), S("X"), S("三"), QVariant(), QVariant()});
        // The appended rows must not count as changes: PostingWritesTheTextStillInTheControl
        // expects a changeCount of exactly 1 after its single edit.
        ds.mergeChangeLog();
        ds.first();
        src.setDataset(&ds);
        lay->addWidget(other);
    }

    // Creates the control as a child of the window, which owns it, and binds it. Tests read the
    // control right after this call without running the event loop, so binding has to show the
    // value immediately.
    template <typename C>
    C* add(const QString& field)
    {
        auto* c = new C(&w);
        // Inserts before the last entry so that the button stays at the end: with only the button
        // the count is 1 and the index 0, and a second control gets index 1, between the first and
        // the button.
        lay->insertWidget(lay->count() - 1, c);
        c->setDataBinding(&src, field);
        return c;
    }

    // Makes the window active as well as visible, because a widget gets the keyboard focus only in
    // the active window. The events are processed so that activation is done before a test calls
    // focus.
    void show()
    {
        w.show();
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
    }

    // The Tab reason matters: a line edit entered that way selects its whole text, so the next key
    // replaces it. Tests that mean to append press End first.
    void focus(QWidget* c)
    {
        c->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    // Reads the field of the current record, not the control, which lets a test tell pending text
    // from written text. After the dataset has moved, go back to the wanted row before calling it.
    QVariant value(const char* name) const { return ds.fieldByName(S(name))->value(); }
};

// --- binding and following the dataset ---------------------------------------

TEST(DataLineEdit, FollowsTheCurrentRecord)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    EXPECT_EQ(e->text(), S("甲"));
    f.ds.next();
    EXPECT_EQ(e->text(), S("乙"));
    f.ds.next();
    EXPECT_EQ(e->text(), QString()) << "null shows empty";
    f.ds.prior();
    EXPECT_EQ(e->text(), S("乙"));

    // The cursor is on row 2, which the filter hides, so the dataset has to land on row 1 and the
    // control has to follow without any explicit move.
    f.ds.setFilter(S("ID = 1"));
    f.ds.setFiltered(true);
    EXPECT_EQ(e->text(), S("甲"));
    f.ds.setFiltered(false);

    // An inserted record is blank until filled; cancelling it returns to the row that was current
    // before, here row 1.
    f.ds.insert();
    EXPECT_EQ(e->text(), QString());
    f.ds.cancel();
    EXPECT_EQ(e->text(), S("甲"));

    f.ds.close();
    EXPECT_EQ(e->text(), QString());
    EXPECT_FALSE(e->canEdit());
    // Opening again gives new field objects, so a pointer kept from before the close would not
    // equal the one looked up here.
    f.ds.createDataSet();
    EXPECT_NE(e->field(), nullptr) << "fields made anew on open are found by name";
    EXPECT_EQ(e->field(), f.ds.fieldByName(S("NAME")));

    EXPECT_EQ(rv::DataControl::of(e), e);
    EXPECT_EQ(rv::DataControl::of(e)->fieldName(), S("NAME"));
    EXPECT_EQ(rv::DataControl::of(e)->dataSource(), &f.src);
    EXPECT_EQ(rv::DataControl::of(f.other), nullptr);
}

TEST(DataLineEdit, ShowsTheValueSetByCode)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    f.ds.edit();
    // The control has no focus and nothing pending, so a value set by code shows at once, and
    // cancel brings back the stored one.
    f.ds.fieldByName(S("NAME"))->setValue(S("丙"));
    EXPECT_EQ(e->text(), S("丙"));
    f.ds.cancel();
    EXPECT_EQ(e->text(), S("甲"));
}

TEST(DataLineEdit, TypingEditsTheDatasetAndLeavingWrites)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    f.show();
    f.focus(e);
    EXPECT_FALSE(e->isReadOnly());
    // Drops the selection made on entering, so that the keys append to the text instead of
    // replacing it.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClicks(e, S("dd"));
    EXPECT_EQ(f.ds.state(), DatasetState::Edit) << "auto edit on the first key";
    EXPECT_EQ(e->text(), S("甲dd")) << "the edit notification keeps what was typed";
    EXPECT_EQ(f.value("NAME").toString(), S("甲")) << "not written while typing";

    // Created after the typing, so the count of 1 below comes from leaving the control and nothing
    // earlier.
    QSignalSpy exited(e, &rv::DataLineEdit::exited);
    f.focus(f.other);
    EXPECT_EQ(f.value("NAME").toString(), S("甲dd"));
    EXPECT_EQ(exited.count(), 1);
    f.ds.post();
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
    EXPECT_EQ(e->text(), S("甲dd"));
}

TEST(DataLineEdit, PostingWritesTheTextStillInTheControl)
{
    // A toolbar button or a shortcut posts without taking the focus.
    struct Case {
        const char* how;
        std::function<void(rv::ClientDataset&)> act;
    };
    const Case cases[] = {
        {"post", [](rv::ClientDataset& ds) { ds.post(); }},
        {"next", [](rv::ClientDataset& ds) { ds.next(); }},
        {"checkBrowseMode", [](rv::ClientDataset& ds) { ds.checkBrowseMode(); }},
    };
    // A new Form for each case keeps the change count at zero before the edit and puts the cursor
    // on row 1.
    for (const Case& c : cases) {
        Form f;
        auto* e = f.add<rv::DataLineEdit>(S("NAME"));
        f.show();
        f.focus(e);
        e->selectAll();
        QTest::keyClicks(e, S("ee"));
        ASSERT_EQ(f.ds.state(), DatasetState::Edit) << c.how;
        // The focus is still in the control here, so the dataset itself has to fetch the pending
        // text before it posts.
        c.act(f.ds);
        EXPECT_EQ(f.ds.state(), DatasetState::Browse) << c.how;
        // The next case ends on row 2, so the edited row must be made current again before its
        // value is read.
        f.ds.first();
        EXPECT_EQ(f.value("NAME").toString(), S("ee")) << c.how;
        EXPECT_EQ(f.ds.changeCount(), 1) << c.how;
    }
}

TEST(DataLineEdit, EscapeDropsThePendingText)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    f.show();
    f.focus(e);
    QTest::keyClicks(e, S("x"));
    ASSERT_TRUE(e->valueModified());
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_FALSE(e->valueModified());
    EXPECT_EQ(e->text(), S("甲"));
    // Posting asks controls for pending text, so this shows that Escape dropped the text itself
    // and not just its display: otherwise x would be written now.
    f.ds.post();
    EXPECT_EQ(f.value("NAME").toString(), S("甲"));
}

TEST(DataLineEdit, ReadOnlyCases)
{
    struct Case {
        const char* why;
        std::function<void(Form&, rv::DataLineEdit*)> setup;
        bool editable;
    };
    // Each setup runs on a bound control before it is shown and entered. Without auto edit the
    // control depends on the dataset's state: it refuses typing while browsing and takes it once
    // the dataset is already in Edit.
    const Case cases[] = {
        {"plain", [](Form&, rv::DataLineEdit*) {}, true},
        {"read-only field", [](Form& f, rv::DataLineEdit*) { f.ds.fieldByName(S("NAME"))->setReadOnly(true); }, false},
        {"read-only dataset", [](Form& f, rv::DataLineEdit*) { f.ds.setReadOnly(true); }, false},
        {"read-only control", [](Form&, rv::DataLineEdit* e) { e->setDataReadOnly(true); }, false},
        {"no auto edit, browsing", [](Form& f, rv::DataLineEdit*) { f.src.setAutoEdit(false); }, false},
        {"no auto edit, editing", [](Form& f, rv::DataLineEdit*) {
             f.src.setAutoEdit(false);
             f.ds.edit();
         }, true},
        {"unknown field", [](Form&, rv::DataLineEdit* e) { e->setDataField(S("NOPE")); }, false},
    };
    for (const Case& c : cases) {
        Form f;
        auto* e = f.add<rv::DataLineEdit>(S("NAME"));
        c.setup(f, e);
        f.show();
        f.focus(e);
        EXPECT_EQ(e->canEdit(), c.editable) << c.why;
        // The widget's own read-only flag must mirror canEdit, since that flag is what stops Qt
        // from accepting the keys.
        EXPECT_EQ(e->isReadOnly(), !c.editable) << c.why;
        QTest::keyClicks(e, S("z"));
        f.focus(f.other);
        // The case with the unknown field is left out here, because findField gives null for its
        // name.
        if (!c.editable && f.ds.findField(e->fieldName())) {
            EXPECT_EQ(f.value("NAME").toString(), S("甲")) << c.why;
        }
    }
}

// An edit made bound starts as one made first and bound after: read-only
// exactly when the field may not be changed, the value shown, and it follows
// the dataset and takes typing from then on.
TEST(DataLineEdit, MadeBoundStartsAsBoundAfterwards)
{
    struct Case {
        const char* why;
        std::function<void(Form&)> setup;
        const char* field;
        bool withSource;
    };
    const Case cases[] = {
        {"editable", [](Form&) {}, "NAME", true},
        {"read-only field", [](Form& f) { f.ds.fieldByName(S("NAME"))->setReadOnly(true); }, "NAME", true},
        {"read-only dataset", [](Form& f) { f.ds.setReadOnly(true); }, "NAME", true},
        {"unknown field", [](Form&) {}, "NOPE", true},
        {"no source", [](Form&) {}, "NAME", false},
        {"closed dataset", [](Form& f) { f.ds.close(); }, "NAME", true},
    };
    for (const Case& c : cases) {
        Form f;
        // Runs before either control exists, so the constructor itself has to take in the
        // read-only or closed state instead of being told of a later change.
        c.setup(f);
        rv::DataSource* src = c.withSource ? &f.src : nullptr;
        // The two ways to bind are compared side by side: source and field given to the
        // constructor, and a plain control bound afterwards. Both must agree in text, length limit
        // and editability.
        auto* made = new rv::DataLineEdit(&f.w, src, S(c.field));
        auto* after = new rv::DataLineEdit(&f.w);
        after->setDataBinding(src, S(c.field));
        EXPECT_EQ(made->isReadOnly(), after->isReadOnly()) << c.why;
        EXPECT_EQ(made->canEdit(), after->canEdit()) << c.why;
        EXPECT_EQ(made->isReadOnly(), !made->canEdit()) << c.why;
        EXPECT_EQ(made->text(), after->text()) << c.why;
        EXPECT_EQ(made->maxLength(), after->maxLength()) << c.why;
        EXPECT_EQ(made->dataSource(), src) << c.why;
        EXPECT_EQ(made->fieldName(), S(c.field)) << c.why;
        // A closed dataset has no record to move to, so following is checked only on an open one.
        if (f.ds.active()) {
            f.ds.next();
            EXPECT_EQ(made->text(), after->text()) << c.why;
        }
    }

    // Equal state at the start does not prove that the control is wired for input, so the
    // constructor-bound edit is also typed into and left.
    Form f;
    auto* e = new rv::DataLineEdit(&f.w, &f.src, S("NAME"));
    f.lay->insertWidget(0, e);
    f.show();
    f.focus(e);
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClicks(e, S("q"));
    EXPECT_EQ(f.ds.state(), DatasetState::Edit);
    f.focus(f.other);
    EXPECT_EQ(f.value("NAME").toString(), S("甲q"));
}

TEST(DataLineEdit, RefusedValueIsReportedAndStaysPending)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("ID"));
    f.show();
    f.focus(e);
    // While it lives, messages are recorded instead of shown. It has to exist before the focus
    // leaves, or the refused value would open a modal box and the test would wait on it.
    rv::msg::Recorder rec;
    e->selectAll();
    // Every key is accepted while typing; 12x is refused only when it is written to the integer
    // field as the focus leaves.
    QTest::keyClicks(e, S("12x"));
    QSignalSpy exited(e, &rv::DataLineEdit::exited);
    f.focus(f.other);
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_EQ(exited.count(), 0) << "no exit handler after a refused value";
    EXPECT_TRUE(e->valueModified());
    EXPECT_EQ(e->text(), S("12x"));
    EXPECT_THROW(f.ds.post(), rv::DataError) << "the post stops instead of dropping the text";
    // The failed post leaves the dataset in Edit, so the user can correct the text and post again.
    EXPECT_EQ(f.ds.state(), DatasetState::Edit);
}

TEST(DataLineEdit, RefusedEditRestoresTheText)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    // The first key starts the edit, and this handler refuses it by throwing. The control has to
    // turn the exception into one message and take the typed character back, leaving nothing
    // pending.
    f.ds.beforeEdit = [](rv::Dataset&) { throw rv::DataError(S("已审核,不能修改")); };
    f.show();
    f.focus(e);
    rv::msg::Recorder rec;
    QTest::keyClicks(e, S("z"));
    EXPECT_EQ(rec.texts(), QStringList{S("已审核,不能修改")});
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
    EXPECT_EQ(e->text(), S("甲"));
    EXPECT_FALSE(e->valueModified());
}

TEST(DataLineEdit, DisplayFormatOutsideEditTextInside)
{
    Form f;
    rv::Field* id = f.ds.fieldByName(S("ID"));
    // The flag tells the two uses apart: with ID 1 the control shows No.1 while it lacks the focus
    // and the bare 1 while it has it, so the prefix never becomes part of the text being edited.
    id->onGetText = [](rv::Field& fld, QString& text, bool display) {
        text = display ? S("No.") + fld.asString() : fld.asString();
    };
    auto* e = f.add<rv::DataLineEdit>(S("ID"));
    f.show();
    EXPECT_EQ(e->text(), S("No.1"));
    f.focus(e);
    EXPECT_EQ(e->text(), S("1"));
    f.focus(f.other);
    EXPECT_EQ(e->text(), S("No.1"));
}

// --- masks and password ------------------------------------------------------

TEST(DataLineEdit, PlatformMasksBecomeQtMasks)
{
    struct Case {
        const char* platform;
        const char* qt;
        bool save;
    };
    // The digit codes swap: 9 is an optional digit in the platform's masks and a required one in
    // Qt's, and 0 the reverse. The second section tells whether literals are stored and the third
    // is the blank character; left out, they mean stored and an underscore. A leading exclamation
    // mark is dropped, and the pair <> ends case conversion, which Qt writes as an exclamation
    // mark. In X_D the underscore becomes a space, and X and D are escaped because Qt would read
    // them as mask characters.
    const Case cases[] = {
        {"", "", true},
        {"9999-99-99", "0000-00-00;_", true},
        {"0000/00/00", "9999/99/99;_", true},
        {"!99/99/00;1;_", "00/00/99;_", true},
        {"9999-99;0;*", "0000-00;*", false},
        {"LlAaCc", "AaNnXx;_", true},
        {">LL<ll<>", ">AA<aa!;_", true},
        {"\\A-00", "\\A-99;_", true},
        {"X_D", "\\X \\D;_", true},
        {"####", "####;_", true},
    };
    for (const Case& c : cases) {
        // Starts as false, so a case expecting true proves that the call sets it.
        bool save = false;
        EXPECT_EQ(rv::DataLineEdit::toInputMask(S(c.platform), &save), S(c.qt)) << c.platform;
        EXPECT_EQ(save, c.save) << c.platform;
    }
}

TEST(DataLineEdit, MaskedTextIsWrittenWithOrWithoutLiterals)
{
    struct Case {
        const char* mask;
        const char* typed;
        QVariant stored;
    };
    // The same eight digits are stored as 2024-01-05 when literals are kept and as 20240105 when
    // the second section is 0. With nothing typed the field gets an empty text, not the two bare
    // dashes of the mask.
    const Case cases[] = {
        {"9999-99-99", "20240105", S("2024-01-05")},
        {"9999-99-99;0;_", "20240105", S("20240105")},
        {"9999-99-99", "", S("")},
    };
    for (const Case& c : cases) {
        Form f;
        // KIND holds 10 characters, just enough for a date with its two dashes.
        auto* e = f.add<rv::DataLineEdit>(S("KIND"));
        e->setEditMask(S(c.mask));
        f.show();
        f.focus(e);
        // Row 1 already holds 1 in this field, which has to go before the digits are typed or, in
        // the last case, before the emptied text is written.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, S(c.typed));
        f.focus(f.other);
        f.ds.post();
        EXPECT_EQ(f.value("KIND").toString(), c.stored.toString()) << c.mask << " " << c.typed;
    }
}

TEST(DataLineEdit, TakesTheFieldsEditMask)
{
    Form f;
    f.ds.fieldByName(S("KIND"))->setEditMask(S("9999-99"));
    auto* e = f.add<rv::DataLineEdit>(S("KIND"));
    EXPECT_EQ(e->effectiveEditMask(), S("9999-99"));
    EXPECT_EQ(e->inputMask(), S("0000-00;_"));
    // Setting the control's mask after binding has to replace the mask taken from the field, so
    // the Qt mask is worked out again here.
    e->setEditMask(S("99"));
    EXPECT_EQ(e->inputMask(), S("00;_")) << "the control's own mask comes first";
}

TEST(DataLineEdit, PasswordCharacterMasksTheText)
{
    Form f;
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    // NAME is a single character in row 1; abc gives a length that shows one masking character for
    // each letter.
    f.ds.edit();
    f.ds.fieldByName(S("NAME"))->setValue(S("abc"));
    // Only the first character counts: the asterisk after it is ignored.
    e->setPasswordChar(S("#*"));
    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    EXPECT_EQ(e->passwordChar(), QChar(u'#'));
    EXPECT_EQ(e->displayText(), S("###"));
    EXPECT_EQ(e->text(), S("abc"));
    f.ds.post();
    EXPECT_EQ(f.value("NAME").toString(), S("abc")) << "the value itself is not masked";

    e->setPasswordChar(QString());
    EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(e->displayText(), S("abc"));
}

// --- combo box ---------------------------------------------------------------

TEST(DataComboBox, PlainItemsWriteTheirText)
{
    Form f;
    auto* c = f.add<rv::DataComboBox>(S("NAME"));
    // Items arrive after the binding, so the control has to match the current value against the
    // new list: 甲 gives index 0.
    c->setItems({S("甲"), S("乙"), S("丙")});
    EXPECT_EQ(c->currentText(), S("甲"));
    EXPECT_EQ(c->currentIndex(), 0);
    f.show();
    f.focus(c);
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(f.ds.state(), DatasetState::Edit);
    EXPECT_EQ(f.value("NAME").toString(), S("乙")) << "a chosen item is written at once";
    f.ds.post();
    // NAME is null in the last row, so no item may stay selected from the record before.
    f.ds.last();
    EXPECT_EQ(c->currentText(), QString());
    EXPECT_EQ(c->currentIndex(), -1);
}

TEST(DataComboBox, CodedItemsStoreTheCode)
{
    Form f;
    auto* c = f.add<rv::DataComboBox>(S("KIND"));
    // The code is the part before the colon: KIND 1 shows the whole first item, and choosing the
    // second item stores just 2. Coding is switched on after the items are set, so that call has
    // to match the value again.
    c->setItems({S("1:采购 / 托工"), S("2:销售")});
    c->setItemsCoded(true);
    EXPECT_EQ(c->currentText(), S("1:采购 / 托工"));
    f.ds.next();
    EXPECT_EQ(c->currentText(), S("2:销售"));
    f.ds.next();
    EXPECT_EQ(c->currentText(), S("9")) << "a code without item shows as it is";

    f.ds.first();
    f.show();
    f.focus(c);
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(f.value("KIND").toString(), S("2"));
    EXPECT_EQ(c->currentText(), S("2:销售"));

    // Typed text without a colon is taken as the code itself, so 7 is stored although no item has
    // it.
    c->lineEdit()->selectAll();
    QTest::keyClicks(c->lineEdit(), S("7"));
    f.focus(f.other);
    EXPECT_EQ(f.value("KIND").toString(), S("7")) << "typed text is written on leaving";
    f.ds.post();

    // A get-text handler showing code:name (the forms' list fields) is matched
    // as the item itself.
    f.ds.fieldByName(S("KIND"))->onGetText = [](rv::Field& fld, QString& text, bool) {
        text = fld.asString() == S("2") ? S("2:销售") : fld.asString();
    };
    // Row 2 holds 2, for which the handler returns the complete item text, so a lookup by code
    // alone would find nothing.
    f.ds.next();
    EXPECT_EQ(c->currentText(), S("2:销售"));
    EXPECT_EQ(c->currentIndex(), 1);
}

TEST(DataComboBox, ReadOnlyKeepsItsItem)
{
    Form f;
    f.ds.fieldByName(S("NAME"))->setReadOnly(true);
    auto* c = f.add<rv::DataComboBox>(S("NAME"));
    c->setItems({S("甲"), S("乙")});
    f.show();
    f.focus(c);
    QTest::keyClick(c, Qt::Key_Down);
    // The list is asked for directly as well, because the arrow key is not the only way to pick
    // another item.
    c->showPopup();
    EXPECT_EQ(c->currentText(), S("甲"));
    EXPECT_TRUE(c->lineEdit()->isReadOnly());
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
}

// --- radio group -------------------------------------------------------------

TEST(DataRadioGroup, ValuesParallelToItems)
{
    Form f;
    auto* g = f.add<rv::DataRadioGroup>(S("KIND"));
    g->setTitle(S("类别"));
    g->setItems({S("加日数"), S("加月数"), S("其他")});
    // Deliberately shorter than the items: the third one has no value and falls back to its
    // caption.
    g->setValues({S("1"), S("2")});
    g->setColumns(3);
    EXPECT_EQ(g->itemIndex(), 0);
    EXPECT_EQ(g->valueOf(2), S("其他")) << "an item without value writes its caption";
    f.ds.next();
    EXPECT_EQ(g->itemIndex(), 1);
    f.ds.next();
    EXPECT_EQ(g->itemIndex(), -1) << "a value of no item checks nothing";

    f.show();
    auto buttons = g->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // The click starts the edit and writes in one step, with no need to leave the group.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(f.ds.state(), DatasetState::Edit);
    EXPECT_EQ(f.value("KIND").toString(), S("其他"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(f.value("KIND").toString(), S("1"));
    // Cancelling restores KIND to 9, which belongs to no item, so the button checked by the last
    // click has to be unchecked again.
    f.ds.cancel();
    EXPECT_EQ(g->itemIndex(), -1);
}

TEST(DataRadioGroup, ColumnsAreFilledOneAfterTheOther)
{
    Form f;
    auto* g = f.add<rv::DataRadioGroup>(S("KIND"));
    g->setItems({S("a"), S("b"), S("c"), S("d"), S("e")});
    g->setColumns(2);
    auto* grid = qobject_cast<QGridLayout*>(g->layout());
    ASSERT_NE(grid, nullptr);
    const auto buttons = g->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 5);
    // Five items in two columns need three rows, so item i stands at row i % 3 and column i / 3:
    // item 3 opens the second column at (0, 1) and item 4 follows at (1, 1).
    const std::pair<int, int> where[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 5; ++i) {
        int row = 0, col = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(buttons[i]), &row, &col, &rs, &cs);
        EXPECT_EQ(std::make_pair(row, col), where[i]) << buttons[i]->text().toStdString();
    }
}

TEST(DataRadioGroup, ReadOnlyIgnoresClicks)
{
    Form f;
    auto* g = f.add<rv::DataRadioGroup>(S("KIND"));
    g->setItems({S("一"), S("二")});
    g->setValues({S("1"), S("2")});
    g->setDataReadOnly(true);
    f.show();
    QTest::mouseClick(g->findChildren<QRadioButton*>()[1], Qt::LeftButton);
    EXPECT_EQ(g->itemIndex(), 0);
    // The state is checked along with the value, because a refused click must not even start an
    // edit.
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
    EXPECT_EQ(f.value("KIND").toString(), S("1"));
}

// --- check box ---------------------------------------------------------------

// On the box itself: the widget may be wider than what reacts to the mouse.
void clickBox(QCheckBox* c)
{
    // The box is drawn at the left edge and centred vertically, so a point 8 pixels in at half the
    // height falls on it.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
}

TEST(DataCheckBox, DefaultValuesAndNeither)
{
    Form f;
    auto* c = f.add<rv::DataCheckBox>(S("FLAG"));
    EXPECT_EQ(c->checkState(), Qt::Checked);
    f.ds.next();
    EXPECT_EQ(c->checkState(), Qt::Unchecked);
    f.ds.next();
    EXPECT_EQ(c->checkState(), Qt::PartiallyChecked) << "X is neither Y nor N";
    // The new record's FLAG is null, which also gives the clicks below their starting point of
    // neither.
    f.ds.insert();
    EXPECT_EQ(c->checkState(), Qt::PartiallyChecked) << "null";

    f.show();
    clickBox(c);
    EXPECT_EQ(c->checkState(), Qt::Checked) << "a click from neither checks";
    EXPECT_EQ(f.value("FLAG").toString(), S("Y"));
    // Clicks only alternate between Y and N from here on. Qt's own three-state cycle would pass
    // through the partial state, for which there is no value to store.
    clickBox(c);
    EXPECT_EQ(f.value("FLAG").toString(), S("N"));
    clickBox(c);
    EXPECT_EQ(f.value("FLAG").toString(), S("Y"));
}

TEST(DataCheckBox, CustomValuesOneAndZero)
{
    // Rewrites row 1 to 1 and row 2 to 0, while row 3 keeps X as the value that matches neither.
    Form f;
    f.ds.edit();
    f.ds.fieldByName(S("FLAG"))->setValue(S("1"));
    f.ds.post();
    f.ds.next();
    f.ds.edit();
    f.ds.fieldByName(S("FLAG"))->setValue(S("0"));
    f.ds.post();
    f.ds.first();

    auto* c = f.add<rv::DataCheckBox>(S("FLAG"));
    // Both values are set after binding, so each call has to work the state out again for the
    // current record.
    c->setCheckedValue(S("1"));
    c->setUncheckedValue(S("0"));
    EXPECT_EQ(c->checkState(), Qt::Checked);
    f.ds.next();
    EXPECT_EQ(c->checkState(), Qt::Unchecked);
    f.ds.next();
    EXPECT_EQ(c->checkState(), Qt::PartiallyChecked) << "X";

    f.ds.first();
    f.show();
    clickBox(c);
    EXPECT_EQ(f.value("FLAG").toString(), S("0"));
    QTest::keyClick(c, Qt::Key_Space);
    EXPECT_EQ(f.value("FLAG").toString(), S("1"));
}

TEST(DataCheckBox, LowerCaseValueMatches)
{
    Form f;
    f.ds.edit();
    f.ds.fieldByName(S("FLAG"))->setValue(S("y"));
    f.ds.post();
    auto* c = f.add<rv::DataCheckBox>(S("FLAG"));
    EXPECT_EQ(c->checkState(), Qt::Checked);
}

TEST(DataCheckBox, BooleanFieldAndReadOnly)
{
    Form f;
    // A Boolean field is matched by its truth value, not by the Y and N texts, and a click stores
    // a real false.
    auto* c = f.add<rv::DataCheckBox>(S("ON"));
    EXPECT_EQ(c->checkState(), Qt::Checked);
    f.show();
    clickBox(c);
    EXPECT_EQ(f.value("ON"), QVariant(false));
    // Posted first so that the dataset is back in Browse; the last check can then show that the
    // click on the read-only field began no edit.
    f.ds.post();

    f.ds.fieldByName(S("ON"))->setReadOnly(true);
    clickBox(c);
    EXPECT_EQ(c->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
}

// --- memo --------------------------------------------------------------------

TEST(DataMemo, EnterMovesOnCtrlEnterBreaksTheLine)
{
    Form f;
    auto* m = f.add<rv::DataMemo>(S("NOTE"));
    EXPECT_EQ(m->toPlainText(), S("一\n二"));
    f.show();
    f.focus(m);
    // The cursor has to be at the end for the line break and the c to come after the second line.
    m->moveCursor(QTextCursor::End);
    QTest::keyClick(m, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(m, S("c"));
    EXPECT_EQ(QApplication::focusWidget(), m) << "Ctrl+Enter stays";
    EXPECT_EQ(m->toPlainText(), S("一\n二\nc"));
    EXPECT_EQ(f.ds.state(), DatasetState::Edit);
    QTest::keyClick(m, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), m) << "Enter moves on";
    EXPECT_EQ(f.value("NOTE").toString(), S("一\n二\nc")) << "written on leaving";
    f.ds.post();
    // NOTE is null in row 2, so the memo has to empty itself and not keep the text of row 1.
    f.ds.next();
    EXPECT_EQ(m->toPlainText(), QString());
}

TEST(DataMemo, ReadOnlyFieldTakesNoLineBreak)
{
    Form f;
    f.ds.fieldByName(S("NOTE"))->setReadOnly(true);
    auto* m = f.add<rv::DataMemo>(S("NOTE"));
    f.show();
    f.focus(m);
    QTest::keyClick(m, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(m, S("z"));
    EXPECT_EQ(m->toPlainText(), S("一\n二"));
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
}

// --- pictures ----------------------------------------------------------------

QImage testPicture()
{
    // The size keeps the channels within 0 to 255: red reaches 63 * 4 = 252 and green 47 * 5 =
    // 235. Blue jumps from 40 to 200 at the middle. The pixels are the same on every call, so a
    // fresh picture can serve as the reference.
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 5, x < 32 ? 40 : 200));
    return img;
}

// Returns the largest difference in red, green or blue over all pixels: (10, 20, 30) against (12,
// 15, 30) gives 5. The loops run over the size of a, so b must be at least as large; alpha is not
// compared.
int maxChannelDiff(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

TEST(DataImage, JpegRoundTripThroughTheBlob)
{
    QTemporaryDir dir;
    const QString jpg = dir.filePath(S("a.jpg"));
    const QString png = dir.filePath(S("b.png"));
    ASSERT_TRUE(testPicture().save(jpg, "JPEG", 95));
    ASSERT_TRUE(testPicture().save(png, "PNG"));
    QFile jf(jpg);
    ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
    // Kept for comparing byte for byte: decoding a JPEG and encoding it again would change the
    // data and lose quality.
    const QByteArray jpgBytes = jf.readAll();

    Form f;
    auto* img = f.add<rv::DataImage>(S("PIC"));
    img->resize(128, 128);
    EXPECT_FALSE(img->hasPicture());
    ASSERT_TRUE(img->loadFromFile(jpg));
    EXPECT_EQ(f.ds.state(), DatasetState::Edit);
    EXPECT_EQ(f.ds.fieldByName(S("PIC"))->asBytes(), jpgBytes) << "a JPEG file is kept as it is";
    EXPECT_EQ(img->picture().size(), QSize(64, 48));
    f.ds.post();

    f.ds.next();
    EXPECT_FALSE(img->hasPicture());
    ASSERT_TRUE(img->loadFromFile(png));
    const QByteArray stored = f.ds.fieldByName(S("PIC"))->asBytes();
    ASSERT_GE(stored.size(), 2);
    // FF D8 is the marker every JPEG stream starts with.
    EXPECT_EQ(quint8(stored[0]), 0xFF);
    EXPECT_EQ(quint8(stored[1]), 0xD8) << "another format is stored as JPEG";
    f.ds.post();

    QImage back;
    ASSERT_TRUE(back.loadFromData(stored, "JPEG"));
    EXPECT_EQ(back.size(), QSize(64, 48));
    // JPEG is lossy, so the picture is compared with a tolerance and not for equality.
    EXPECT_LT(maxChannelDiff(back.convertToFormat(QImage::Format_RGB32), testPicture()), 40);

    const QString out = dir.filePath(S("out.jpg"));
    ASSERT_TRUE(img->saveToFile(out));
    QFile of(out);
    ASSERT_TRUE(of.open(QIODevice::ReadOnly));
    // Saving writes the stored bytes as they are, without another encoding.
    EXPECT_EQ(of.readAll(), stored);

    f.ds.first();
    EXPECT_EQ(img->value(), jpgBytes);
    EXPECT_TRUE(img->hasPicture());
    // Clearing is an edit like any other: the field becomes null at once, and the cancel below
    // brings the picture back.
    ASSERT_TRUE(img->clearValue());
    EXPECT_TRUE(f.ds.fieldByName(S("PIC"))->isNull());
    EXPECT_FALSE(img->hasPicture());
    EXPECT_FALSE(img->saveToFile(out)) << "nothing to save";
    f.ds.cancel();
    EXPECT_TRUE(img->hasPicture());

    EXPECT_FALSE(img->loadFromFile(dir.filePath(S("missing.jpg"))));
    // The file has to be read before the edit starts, so a failed load leaves the dataset
    // browsing.
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
}

TEST(DataImage, ReadOnlyRefusesLoading)
{
    QTemporaryDir dir;
    const QString jpg = dir.filePath(S("a.jpg"));
    ASSERT_TRUE(testPicture().save(jpg, "JPEG"));
    Form f;
    f.ds.fieldByName(S("PIC"))->setReadOnly(true);
    auto* img = f.add<rv::DataImage>(S("PIC"));
    EXPECT_FALSE(img->loadFromFile(jpg));
    // Loading a file and setting a picture from code are separate entries, and both have to
    // respect the read-only field.
    EXPECT_FALSE(img->setPictureValue(testPicture()));
    EXPECT_EQ(f.ds.state(), DatasetState::Browse);
    EXPECT_TRUE(f.ds.fieldByName(S("PIC"))->isNull());
}

TEST(ImageBox, PictureClicksAndPlaceholder)
{
    QWidget w;
    auto* box = new rv::ImageBox(&w);
    box->resize(100, 100);
    w.show();
    QByteArray bytes;
    {
        // The inner block ends the buffer's life before the bytes it filled are used.
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        testPicture().save(&buf, "JPEG");
    }
    EXPECT_TRUE(box->setPictureBytes(bytes));
    EXPECT_EQ(box->picture().size(), QSize(64, 48));
    EXPECT_FALSE(box->setPictureBytes(QByteArray("no picture")));
    // Bytes that cannot be decoded also remove the picture shown before, so a stale one never
    // stays on display.
    EXPECT_FALSE(box->hasPicture());

    box->showPlaceholder(S("未显示,双击显示..."));
    EXPECT_EQ(box->placeholder(), S("未显示,双击显示..."));
    const QImage shot = box->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::white)) << "placeholder on white";

    QSignalSpy clicked(box, &rv::ImageBox::clicked);
    QSignalSpy dbl(box, &rv::ImageBox::doubleClicked);
    QTest::mouseClick(box, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ControlModifier));
    // Only the double-click signal is counted from here; how many single clicks the sequence gives
    // is left open.
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(dbl.count(), 1);

    // A picture and a placeholder exclude each other: setting the picture clears the text.
    box->setPicture(testPicture());
    EXPECT_TRUE(box->placeholder().isEmpty());
}

// --- colours -----------------------------------------------------------------

TEST(ControlColours, DisabledControlsShowTheInfoBackground)
{
    Form f;
    f.w.setPalette(QPalette(QColor(0xC0, 0xD0, 0xE0)));
    auto* e = f.add<rv::DataLineEdit>(S("NAME"));
    auto* c = f.add<rv::DataComboBox>(S("KIND"));
    auto* m = f.add<rv::DataMemo>(S("NOTE"));
    auto* k = f.add<rv::DataCheckBox>(S("FLAG"));
    const QColor info(0xFF, 0xFF, 0xE1);
    EXPECT_EQ(rv::infoBackgroundColour(), info);
    // This is the application's Base colour, the background the three text controls must return to
    // when enabled again.
    const QColor window = QApplication::palette().color(QPalette::Base);

    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(e), static_cast<QWidget*>(c), static_cast<QWidget*>(m)}) {
        rv::setControlEnabled(w, false);
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(w->palette().color(QPalette::Disabled, QPalette::Base), info) << w->metaObject()->className();
        rv::setControlEnabled(w, true);
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::Base), window) << w->metaObject()->className();
    }
    rv::setControlEnabled(k, false);
    // A check box has no text area, so its background is the Window role and not Base. Enabled
    // again, it has to show the form's palette and not a colour fixed while it was disabled.
    EXPECT_EQ(k->palette().color(QPalette::Disabled, QPalette::Window), info);
    rv::setControlEnabled(k, true);
    EXPECT_EQ(k->palette().color(QPalette::Active, QPalette::Window), QColor(0xC0, 0xD0, 0xE0)) << "the form's colour";

    f.show();
    rv::setControlEnabled(e, false);
    const QImage shot = e->grab().toImage();
    // The palette alone does not prove what is painted, so a pixel is sampled. The text is one
    // character at the left, which leaves the centre as plain background.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), info);
}

} // namespace
