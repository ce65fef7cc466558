// The ready-made lookup for plain edits, the selection dialog and the record
// filter of lookup datasets, on a real business table.

#include "test_session_lists_fixture.h"

#include "shell/select_dialog.h"

#include "core/helpers.h"
#include "platform/data/clientdataset.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <functional>

using namespace shelltest;

namespace {

// Runs run_select on lookup definitions stored in P_SELECT and checks what reaches the edits or
// the returned value, then tests the dialog and the record filter by themselves. The definition is
// found from the part of the name after the first underscore, so ed_item_no and x_item_no both
// lead to item_no. The given text filters the rows; with an edit, a single match is filled in at
// once and several open the modal dialog. Since run_select waits for that dialog, its answer must
// be queued beforehand. The lookup dataset and filter_terms are shared, so each run has to leave
// them closed and empty.
class RunSelectTest : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        session_params();
        // The filter text A matches two of these rows and opens the dialog, while B0 matches only
        // B001 and needs none.
        for (const char* row : {"'A001','螺丝'", "'A002','螺母'", "'B001','垫片'"})
            erp_exec(QStringLiteral("INSERT INTO T_ITEM (ITEM_NO, ITEM_NM) VALUES (%1)").arg(QString::fromUtf8(row)));
        sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL) VALUES "
                                "(1, 0, 'item_no', 'select item_no, item_nm from t_item order by item_no')"));
        // Nothing in the tests supplies a value for :nope, so this definition stops at its
        // unfilled parameter.
        sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL) VALUES "
                                "(1, 0, 'cust_no', 'select item_no from t_item where item_kind = :nope')"));
        // The unknown column makes the query itself fail, which leads to an error box.
        sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL) VALUES "
                                "(1, 0, 'bad_no', 'select no_such_column from t_item')"));
        fill_caches();
        // Comes after the inserts, so that the definitions just written are among those loaded.
        lists->load_global_selects();

        panel.resize(300, 100);
        code = new QLineEdit(&panel);
        code->setObjectName(QStringLiteral("ed_item_no"));
        name = new QLineEdit(&panel);
        name->setObjectName(QStringLiteral("ed_item_nm"));
        other = new QLineEdit(&panel);
        // No selected column is called remark, so a lookup must leave this edit's text alone.
        other->setObjectName(QStringLiteral("ed_remark"));
        other->setText(QStringLiteral("keep"));
        panel.show();
    }

    // Answers the next selection dialog with the given action.
    void answer_dialog(std::function<void(TF_select&)> action)
    {
        dialog_seen = false;
        QTimer::singleShot(0, [this, action] {
            auto* d = qobject_cast<TF_select*>(QApplication::activeModalWidget());
            if (!d)
                return;
            dialog_seen = true;
            // Counted before the action, which may close the dialog.
            dialog_rows = d->grid()->rowCount();
            action(*d);
        });
    }

    // A filter or term left behind would narrow the next lookup, so this is checked after failed
    // and cancelled runs too.
    void expect_cleaned_up()
    {
        EXPECT_FALSE(dm->dbs.active());
        EXPECT_TRUE(dm->dbs.filter().isEmpty());
        EXPECT_FALSE(dm->dbs.filtered());
        EXPECT_TRUE(filter_terms.isEmpty());
    }

    QWidget panel;
    QLineEdit* code = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* other = nullptr;
    bool dialog_seen = false;
    int dialog_rows = 0;
    QString value;
};

} // namespace

TEST_F(RunSelectTest, SingleRowFillsTheSiblingEditsWithoutTheDialog)
{
    code->setText(QStringLiteral("B0"));
    // Should a dialog open against expectation, this cancels it, and the test fails instead of
    // waiting for ever.
    answer_dialog([](TF_select& d) { d.done(0); });
    run_select(code, QString(), value, QString(), QString());
    // Lets the queued timer fire now; otherwise dialog_seen would be false merely because the
    // timer had not run, and it could act on a later dialog.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog_seen);
    EXPECT_EQ(code->text(), QStringLiteral("B001"));
    EXPECT_EQ(name->text(), QStringLiteral("垫片"));
    EXPECT_EQ(other->text(), QStringLiteral("keep"));
    expect_cleaned_up();
}

TEST_F(RunSelectTest, DialogOutcomes)
{
    struct Case {
        const char* label;
        std::function<void(TF_select&)> action;
        const char* code;
        const char* name;
    };
    // Grid row 1 is A002, because the definition sorts by item_no. Clearing empties both linked
    // edits, while cancelling keeps even the partly typed A.
    const Case cases[] = {
        {"second row chosen",
         [](TF_select& d) {
             d.grid()->setCurrentCell(1, 0);
             d.choose();
         },
         "A002", "螺母"},
        {"cleared", [](TF_select& d) { d.clear_value(); }, "", ""},
        {"cancelled", [](TF_select& d) { d.done(0); }, "A", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The case before has overwritten both edits, so their starting texts are set again.
        code->setText(QStringLiteral("A"));
        name->setText(QStringLiteral("old"));
        answer_dialog(c.action);
        run_select(code, QString(), value, QString(), QString());
        EXPECT_TRUE(dialog_seen);
        EXPECT_EQ(dialog_rows, 2); // filtered by the edit's text
        EXPECT_EQ(code->text(), QString::fromUtf8(c.code));
        EXPECT_EQ(name->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(other->text(), QStringLiteral("keep"));
        expect_cleaned_up();
    }
}

TEST_F(RunSelectTest, WithoutAControlTheValueIsReturned)
{
    // The last argument names the field to return, here regardless of letter case. Left empty, as
    // in the next call, it gives the row's fields joined by a blank: B001 垫片.
    run_select(nullptr, QStringLiteral("x_item_no"), value, QStringLiteral("B001"), QStringLiteral("ITEM_NM"));
    EXPECT_EQ(value, QStringLiteral("垫片"));
    run_select(nullptr, QStringLiteral("x_item_no"), value, QStringLiteral("垫"), QString());
    EXPECT_EQ(value, QStringLiteral("B001 垫片"));
    // Nothing given, or no such definition: nothing happens.
    value = QStringLiteral("same");
    run_select(nullptr, QString(), value, QString(), QString());
    run_select(nullptr, QStringLiteral("x_none"), value, QString(), QString());
    EXPECT_EQ(value, QStringLiteral("same"));
    expect_cleaned_up();
}

TEST_F(RunSelectTest, UnfilledParameterOrFailingTextStopsWithAMessage)
{
    // The message text comes from this entry, with %s replaced by the parameter's name in
    // capitals: nope gives NOPE不能为空!.
    lang_list << QStringLiteral("field_not_null=%s不能为空!");
    auto* cust = new QLineEdit(&panel);
    cust->setObjectName(QStringLiteral("ed_cust_no"));
    {
        rv::msg::Recorder rec;
        run_select(cust, QString(), value, QString(), QString());
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("NOPE不能为空!")});
        EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Information);
    }
    expect_cleaned_up();
    {
        // A recorder of its own keeps this call's boxes apart from those of the call above.
        rv::msg::Recorder rec;
        run_select(nullptr, QStringLiteral("x_bad_no"), value, QString(), QString());
        ASSERT_EQ(rec.calls.size(), 1);
        EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    }
    expect_cleaned_up();
}

TEST(SelectDialog, ListsTheVisibleFieldsWithTheirCaptions)
{
    rv::ClientDataset ds;
    ds.addFieldDef(QStringLiteral("item_no"), rv::FieldType::String, 10);
    ds.addFieldDef(QStringLiteral("item_nm"), rv::FieldType::String, 20);
    ds.createDataSet();
    for (const auto& [no, nm] : {std::pair{"A1", "甲"}, std::pair{"B2", "乙"}})
        ds.appendRecord({QString::fromUtf8(no), QString::fromUtf8(nm)});
    Tselect_rec def;
    def.sel_caption << QStringLiteral("item_nm=名称");
    TF_select d(nullptr, QStringLiteral("x"), &def, &ds);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("选择窗体"));
    EXPECT_EQ(d.filter_edit()->text(), QStringLiteral("x"));
    // Captions by name: a field without one is not shown.
    ASSERT_EQ(d.grid()->columnCount(), 1);
    EXPECT_EQ(d.grid()->horizontalHeaderItem(0)->text(), QStringLiteral("名称"));
    d.filter_edit()->clear();
    // Clearing the edit in code sends no key event, so the handler is called directly to apply the
    // empty filter, after which both rows are listed.
    d.edt_filterKeyUp(Qt::Key_Backspace);
    EXPECT_EQ(d.grid()->rowCount(), 2);
    d.grid()->setCurrentCell(1, 0);
    d.choose();
    EXPECT_EQ(d.result(), 1);
    // Choosing also moves the dataset to the chosen record: grid rows count from 0 and records
    // from 1, so row 1 is record 2.
    EXPECT_EQ(ds.recNo(), 2);
}

TEST(DbsFilterRecord, EveryTermInSomeVisibleField)
{
    rv::ClientDataset ds;
    ds.addFieldDef(QStringLiteral("a"), rv::FieldType::String, 10);
    ds.addFieldDef(QStringLiteral("b"), rv::FieldType::String, 10);
    ds.createDataSet();
    ds.appendRecord({QStringLiteral("xy"), QStringLiteral("")});
    ds.appendRecord({QStringLiteral("x"), QStringLiteral("y")});
    ds.appendRecord({QStringLiteral("X"), QStringLiteral("Y")});
    // The filter judges the current record, so the dataset is moved there first.
    auto accepted = [&](int rec_no) {
        ds.setRecNo(rec_no);
        return dbsFilterRecord(ds);
    };
    filter_terms.clear();
    EXPECT_TRUE(accepted(1));
    // Terms are trimmed before comparing: record 1 holds xy without blanks and still matches " x
    // ". Both terms may also be found in the same field.
    filter_terms = QStringList{QStringLiteral(" x "), QStringLiteral("y")};
    EXPECT_TRUE(accepted(1));
    EXPECT_TRUE(accepted(2));  // the terms may sit in different fields
    EXPECT_FALSE(accepted(3)); // case-sensitive
    // Record 2 has its y only in field b, so hiding b leaves that term without a match.
    ds.fieldByName(QStringLiteral("b"))->setVisible(false);
    EXPECT_FALSE(accepted(2)); // only visible fields count
    // The terms are global and would otherwise filter lookups in later tests.
    filter_terms.clear();
}
