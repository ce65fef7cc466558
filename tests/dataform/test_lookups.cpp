// Lookups and value help of the data form on the demo's sales order: the
// item code looked up in the item file, the customer code checked at once,
// the copy rules, multi-pick, automatic numbers instead of a lookup and the
// reference fetch; and the selection dialog on a dataset of its own.

#include "record_fixture.h"
#include "toolbar_host.h"

#include "support/clicks.h"

#include "shell/records.h"
#include "shell/select_dialog.h"

#include "core/globals.h"

#include "platform/data/clientdataset.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

using rctest::RecordTest;

// Drives the lookups of the order form. A test first arms answer_dialog(), because the selection
// window is modal and would hold up the test, then starts the lookup by item_help(), by
// open_field_select() or by setting a field, and reads the result from the dataset.
class Lookup : public RecordTest {
protected:
    // With cfg_hint_one on, a lookup that finds exactly one row takes it without opening the
    // window. Most cases here count on that.
    void SetUp() override
    {
        RecordTest::SetUp();
        cfg_hint_one = true;
    }
    // The setting lives outside the fixture, so it is switched off again for the tests that
    // follow.
    void TearDown() override
    {
        cfg_hint_one = false;
        RecordTest::TearDown();
    }

    // Answers the next selection dialog: remembers its rows, then acts.
    void answer_dialog(std::function<void(TF_select&)> action)
    {
        // Both values are reset on each call, so a window seen in an earlier case cannot pass for
        // one in this case.
        dialog_seen = false;
        dialog_rows = -1;
        // The timer fires as soon as an event loop runs. If the lookup opens the window, that is
        // the window's own loop. If it does not, the timer fires at the next processEvents(),
        // finds no such window and leaves dialog_seen false.
        QTimer::singleShot(0, [this, action] {
            auto* d = qobject_cast<TF_select*>(QApplication::activeModalWidget());
            if (!d)
                return;
            dialog_seen = true;
            // Counted before the action runs, since the action closes the window.
            dialog_rows = d->grid()->rowCount();
            action(*d);
        });
    }

    // The order form on a new detail line of the first order.
    TF_dbchild* on_new_line()
    {
        TF_dbchild* f = order_form();
        if (!f)
            return nullptr;
        // The detail table has to be the current one before the insert, so that the new line is
        // added there and not to the master.
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_insert);
        // A refused insert is passed on as null, which the tests catch with their ASSERT_NE.
        if (!f->record_insert())
            return nullptr;
        return f;
    }

    // Value help on the detail's item code with the typed text.
    bool item_help(TF_dbchild* f, const QString& typed)
    {
        // The control of this field record is what open_field_select is called for.
        TField_property_rec* rec = f->get_field_property(QStringLiteral("02"), QStringLiteral("ITEM_NO"));
        // The field is set as well as the argument, so the dataset holds the typed text when the
        // lookup reads or keeps it.
        detail(f)->findField(QStringLiteral("ITEM_NO"))->setAsString(typed);
        return f->open_field_select(rec->ctrl, QStringLiteral("ITEM_NO"), typed, nullptr, table(f, "02"), false);
    }

    // Trims the value, so that padded columns compare equal to plain texts. The field must exist
    // in the dataset.
    static QString text(rv::Dataset* ds, const char* field)
    {
        return ds->findField(QString::fromLatin1(field))->asString().trimmed();
    }

    // Filled in by the timer of answer_dialog(). While no window has been seen, dialog_rows stays
    // at -1.
    bool dialog_seen = false;
    int dialog_rows = -1;
};

// Runs through what happens with one match, several or none, and with the window confirmed or
// closed, on the same detail line for all cases.
TEST_F(Lookup, ItemCodeByMatchCount)
{
    struct Case {
        const char* label;
        bool hint_one;
        const char* typed;
        std::function<void(TF_select&)> answer;
        bool dialog;
        // Compared where a window is expected. The other cases carry -1.
        int rows;
        const char* code;
        const char* name;
        const char* unit;
        const char* price;
    };
    // Chooses the row with index 1, which is P002 when all three items are listed. A list with a
    // single row has no such index, and OK is then expected to take the one row there is.
    const auto second = [](TF_select& d) {
        d.grid()->setCurrentCell(1, 0);
        d.bt_okClick();
    };
    const auto close = [](TF_select& d) { d.reject(); };
    // When nothing matches, the typed code stays and the dependent fields are emptied. When the
    // window is closed, the typed code stays and the dependent fields keep their old values.
    // Prices are read back with four decimals, so the preset "1" shows as 1.0000.
    const Case cases[] = {
        {"one match fills the row", true, "P003", close, false, -1, "P003", "签字笔", "支", "19.9900"},
        {"several open the dialog", true, "P00", second, true, 3, "P002", "办公桌", "张", "860.0000"},
        {"none fills nothing", true, "X9", close, false, -1, "X9", "", "", ""},
        {"closing the dialog keeps the row", true, "P00", close, true, 3, "P00", "old", "old", "1.0000"},
        {"without hint_one one match asks", false, "P003", second, true, 1, "P003", "签字笔", "支", "19.9900"},
        {"an empty text lists every row", true, "", second, true, 3, "P002", "办公桌", "张", "860.0000"},
    };
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* d = detail(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cfg_hint_one = c.hint_one;
        // The preset values make it possible to tell fields that were emptied from fields that
        // were left alone.
        d->findField(QStringLiteral("ITEM_NM"))->setAsString(QStringLiteral("old"));
        d->findField(QStringLiteral("UNIT"))->setAsString(QStringLiteral("old"));
        d->findField(QStringLiteral("PRICE"))->setAsString(QStringLiteral("1"));
        answer_dialog(c.answer);
        // The call reports true even when no row was found or the window was closed. It tells that
        // value help was handled, not that a value was picked.
        EXPECT_TRUE(item_help(f, QString::fromUtf8(c.typed)));
        // Lets a timer that met no window run out now, so that it does not answer the window of
        // the next case.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog_seen, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(dialog_rows, c.rows);
        }
        EXPECT_EQ(text(d, "ITEM_NO"), QString::fromUtf8(c.code));
        EXPECT_EQ(text(d, "ITEM_NM"), QString::fromUtf8(c.name));
        EXPECT_EQ(text(d, "UNIT"), QString::fromUtf8(c.unit));
        EXPECT_EQ(text(d, "PRICE"), QString::fromUtf8(c.price));
        // The dataset the lookup worked with must be closed on each of these paths, including the
        // one where the window was dismissed.
        EXPECT_FALSE(dm->dbs.active());
        // The filter words of the window are shared state and must not reach the next lookup.
        EXPECT_TRUE(filter_terms.isEmpty());
    }
}

TEST_F(Lookup, AmountIsQuantityTimesPriceInExactDecimals)
{
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* d = detail(f);
    // Fills in the price of 19.9900 from the item file.
    item_help(f, QStringLiteral("P003"));
    // Setting the quantity is enough to compute the amount: 3 times 19.99 is 59.97.
    d->findField(QStringLiteral("QTY"))->setAsString(QStringLiteral("3"));
    EXPECT_EQ(text(d, "AMOUNT"), QStringLiteral("59.97"));
    // The price changing recomputes it too.
    d->findField(QStringLiteral("PRICE"))->setAsString(QStringLiteral("0.1"));
    // In binary floating point 3 times 0.1 is slightly more than 0.3. The exact result is shown
    // with the two decimals of the column.
    EXPECT_EQ(text(d, "AMOUNT"), QStringLiteral("0.30"));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The customer code is checked as soon as the field is set, without a call for value help. The
// cases run on one new master row, one after the other.
TEST_F(Lookup, RelatedCustomerIsCheckedStrictly)
{
    // Case-blind and by prefix, so that every strict outcome can be reached
    // (fixed-length columns, which the typed text does not filter).
    sys_exec(QStringLiteral("UPDATE P_SELECT SET SEL_SQL = 'SELECT CAST(CUST_NO AS CHAR(10)) AS CUST_NO, "
                            "CAST(CUST_NM AS CHAR(100)) AS CUST_NM FROM DEMO_CUSTOMER "
                            "WHERE CUST_NO STARTING WITH UPPER(:CUST_NO)' WHERE SYS_ID=5 AND SEL_NO='cust_no'"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::ClientDataset* m = f->dbc_m;
    struct Case {
        const char* typed;
        bool pick;           // the offered rows' second is picked; else the window is closed
        int offered;         // rows offered; -1: no window
        const char* message; // empty: none
        const char* code;    // the field's code afterwards
        const char* name;
    };
    // A code that is refused stays in the field, but its name is emptied. The cases alternate
    // between valid and refused codes, so a name left from the case before would be noticed. For
    // 'c002' the changed query finds C002, and the message points out the difference in upper and
    // lower case.
    const Case cases[] = {
        {"C002", false, -1, "", "C002", "东方百货商店"},
        {"ZZZ", false, -1, "输入的数据无效!", "ZZZ", ""},
        {"C001", false, -1, "", "C001", "华南贸易有限公司"},
        {"", false, -1, "", "", ""}, // cleared: its name goes with it, unasked
        {"c002", false, -1, "请注意大小字:C002", "c002", ""},
        // A partial code offers the rows it starts: the one picked is the
        // code; none picked, the code is refused as before.
        {"C", true, 2, "", "C002", "东方百货商店"},
        {"C", false, 2, "输入的数据无效!", "C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.pick ? " picked" : ""));
        // The recorder collects messages across the cases, so it is emptied to leave just those of
        // the current one.
        rec.calls.clear();
        // An answer is armed even where no window is expected. An unexpected window would then be
        // closed and reported instead of holding up the test.
        if (c.pick)
            answer_dialog([](TF_select& d) {
                d.grid()->setCurrentCell(1, 0);
                d.bt_okClick();
            });
        else
            answer_dialog([](TF_select& d) { d.reject(); });
        // This assignment starts the check.
        m->findField(QStringLiteral("CUST_NO"))->setAsString(QString::fromUtf8(c.typed));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog_seen, c.offered >= 0);
        // Without a window the count keeps the -1 set by answer_dialog(), which is also the value
        // in the table.
        EXPECT_EQ(dialog_rows, c.offered);
        EXPECT_EQ(rec.texts().join(u'|'), QString::fromUtf8(c.message));
        EXPECT_EQ(text(m, "CUST_NO"), QString::fromUtf8(c.code));
        EXPECT_EQ(text(m, "CUST_NM"), QString::fromUtf8(c.name));
    }
    // The definition is left as it was.
    Tselect_rec* def = f->find_select(QStringLiteral("cust_no"), QStringLiteral("DEMO_ORDER_M"));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->show_form);
    EXPECT_FALSE(def->exact_check);
}

// Each definition is stored for program 201 under the name of the field it serves, in lower case,
// and all three are added before the form is opened.
TEST_F(Lookup, CopyRules)
{
    // "@current" fills only the looked-up field, from the first column.
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, UPD_LIST, SHOW_FORM, SEL_KIND, "
                            "PARAM_CAN_NULL) VALUES (5, 201, 'remark', 'SELECT CUST_NM, CUST_NO FROM DEMO_CUSTOMER "
                            "WHERE CUST_NO = :REMARK', '@current', 'Y', 0, 'Y')"));
    // Two names: every column named like a field is copied, not only those two.
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, UPD_LIST, SHOW_FORM, SEL_KIND, "
                            "PARAM_CAN_NULL) VALUES (5, 201, 'cur_no', 'SELECT CUR_NO, ''9.5'' AS EX_RATE, "
                            "''note'' AS REMARK FROM CMSMF WHERE CUR_NO = :CUR_NO', 'CUR_NO,EX_RATE', 'Y', 0, 'Y')"));
    // A parameter no field fills, without param_can_null.
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, UPD_LIST, SHOW_FORM, SEL_KIND, "
                            "PARAM_CAN_NULL) VALUES (5, 201, 'pay_kind', 'SELECT CUST_NO FROM DEMO_CUSTOMER "
                            "WHERE CUST_NO = :PAY_KIND AND CUST_NM = :MEMO_TIP', '', 'Y', 0, 'N')"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::ClientDataset* m = f->dbc_m;
    // Switches the field to a class that has value help, types the text and starts the lookup on
    // the master table.
    auto help = [&](const char* field, const QString& typed) {
        TField_property_rec* r = f->get_field_property(QStringLiteral("01"), QString::fromLatin1(field));
        r->ctrl_class = QStringLiteral("ct_button");
        m->findField(QString::fromLatin1(field))->setAsString(typed);
        return f->open_field_select(r->ctrl, QString::fromLatin1(field), typed, nullptr, table(f, "01"), false);
    };
    // USD matches one row, which is taken without a window because cfg_hint_one is on.
    EXPECT_TRUE(help("CUR_NO", QStringLiteral("USD")));
    EXPECT_EQ(text(m, "CUR_NO"), QStringLiteral("USD"));
    // The query returns the text '9.5', which the number field shows with its six decimals.
    EXPECT_EQ(text(m, "EX_RATE"), QStringLiteral("9.500000"));
    EXPECT_EQ(text(m, "REMARK"), QStringLiteral("NOTE")); // lookup texts are kept upper-cased

    // The next query also returns a column named CUST_NM, so the field of that name is remembered
    // to show that it is left alone.
    const QString name_before = text(m, "CUST_NM");
    EXPECT_TRUE(help("REMARK", QStringLiteral("C002")));
    // The first column of the query is CUST_NM, so its value lands in REMARK, the field that was
    // looked up.
    EXPECT_EQ(text(m, "REMARK"), QStringLiteral("东方百货商店"));
    EXPECT_EQ(text(m, "CUST_NM"), name_before);
    EXPECT_EQ(text(m, "CUR_NO"), QStringLiteral("USD"));

    rec.calls.clear();
    // MEMO_TIP has no value and the definition does not allow empty parameters, so a message
    // appears in place of the lookup. The call still reports true.
    EXPECT_TRUE(help("PAY_KIND", QStringLiteral("1")));
    EXPECT_EQ(rec.texts().join(u'|'), QStringLiteral("【带红色*号者为必填项】不能为空!"));
    EXPECT_FALSE(dm->dbs.active());
}

// Choosing several rows in the window turns one new detail line into as many lines as were chosen.
TEST_F(Lookup, MultiPickInsertsARowPerChosenRow)
{
    // Changed before the form is opened, so that the form works with the definition that allows
    // several rows.
    sys_exec(QStringLiteral("UPDATE P_SELECT SET CAN_MULTI = 'Y' WHERE SYS_ID=5 AND SEL_NO='item_no'"));
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* d = detail(f);
    // The line being inserted is not part of this count. With three rows chosen, the first goes
    // into that line and two more are added, which makes three more than before.
    const int before = d->recordCount();
    answer_dialog([](TF_select& dlg) {
        dlg.grid()->selectAll();
        dlg.bt_okClick();
    });
    EXPECT_TRUE(item_help(f, QString()));
    EXPECT_TRUE(dialog_seen);
    EXPECT_EQ(dialog_rows, 3);
    // The first pick fills the row being inserted (not yet counted).
    EXPECT_EQ(d->recordCount(), before + 3);
    // Code and name are joined with a slash, so each check proves that both values came from the
    // same item.
    QStringList codes;
    for (d->first(); !d->eof(); d->next())
        codes << text(d, "ITEM_NO") + u'/' + text(d, "ITEM_NM");
    EXPECT_TRUE(codes.contains(QStringLiteral("P003/签字笔")));
    EXPECT_TRUE(codes.contains(QStringLiteral("P001/办公椅")));
    EXPECT_TRUE(codes.contains(QStringLiteral("P002/办公桌")));
    // The multi-pick must leave this second dataset closed as well.
    EXPECT_FALSE(dm->dbs2.active());
}

// A blank text in a field with automatic numbering asks for the next number, while a text that is
// not blank is looked up as usual.
TEST_F(Lookup, AnEmptyNumberedFieldTakesANumberInsteadOfTheLookup)
{
    // The lookup is defined for DOC_NO, so the number cannot be explained by a lacking definition.
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, SHOW_FORM, SEL_KIND, "
                            "PARAM_CAN_NULL) VALUES (5, 201, 'doc_no', 'SELECT DOC_NO FROM DEMO_ORDER_M', 'Y', 0, 'Y')"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::ClientDataset* m = f->dbc_m;
    // Type and date are set before the number is asked for, because its prefix depends on the type
    // and the period.
    m->findField(QStringLiteral("BILL_TYPE"))->setAsString(QStringLiteral("SO01"));
    m->findField(QStringLiteral("DOC_DATE"))->setValue(QDate::currentDate());
    TField_property_rec* r = f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"));
    r->ctrl_class = QStringLiteral("ct_button");
    // Armed to find out whether a window opens. None may do so here.
    answer_dialog([](TF_select& d) { d.reject(); });
    // A single blank counts as empty. The call returns false because no value help took place.
    EXPECT_FALSE(f->open_field_select(r->ctrl, QStringLiteral("DOC_NO"), QStringLiteral(" "), nullptr, table(f, "01"), false));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog_seen);
    EXPECT_TRUE(text(m, "DOC_NO").startsWith(rctest::period_prefix(QStringLiteral("SO01")))) << text(m, "DOC_NO").toStdString();
    // With a text the lookup runs.
    answer_dialog([](TF_select& d) { d.reject(); });
    EXPECT_TRUE(f->open_field_select(r->ctrl, QStringLiteral("DOC_NO"), QStringLiteral("X"), nullptr, table(f, "01"), false));
}

// Takes away one requirement at a time and expects false from the call. Each one is put back
// before the next is tried, so a refusal has a single cause.
TEST_F(Lookup, ValueHelpOnlyWhereItBelongs)
{
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr);
    TField_property_rec* item = f->get_field_property(QStringLiteral("02"), QStringLiteral("ITEM_NO"));
    // A read-only table, a class without value help, a disabled field, no control.
    table(f, "02")->is_readonly = true;
    EXPECT_FALSE(item_help(f, QStringLiteral("P003")));
    table(f, "02")->is_readonly = false;
    item->ctrl_class = QStringLiteral("ct_edit");
    EXPECT_FALSE(item_help(f, QStringLiteral("P003")));
    item->ctrl_class = QStringLiteral("ct_button");
    item->enabled = false;
    EXPECT_FALSE(item_help(f, QStringLiteral("P003")));
    item->enabled = true;
    EXPECT_FALSE(f->open_field_select(nullptr, QStringLiteral("ITEM_NO"), QStringLiteral("P003"), nullptr,
                                      table(f, "02"), false));
    // P003 is a valid code, so an item name here would mean that one of the refused calls had
    // copied its row after all.
    EXPECT_TRUE(text(detail(f), "ITEM_NM").isEmpty());
    // Kind 3 opens nothing and writes the field's own text back.
    Tselect_rec* def = f->find_select(QStringLiteral("item_no"), QStringLiteral("DEMO_ORDER_D"));
    ASSERT_NE(def, nullptr);
    // The definition is changed in place, in the record the form itself uses. It is set back to 0
    // at the end of the test.
    def->sel_kind = 3;
    answer_dialog([](TF_select& d) { d.reject(); });
    EXPECT_TRUE(item_help(f, QStringLiteral("K7")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog_seen);
    // K7 is no item code. It stays in the field because nothing is looked up for this kind.
    EXPECT_EQ(text(detail(f), "ITEM_NO"), QStringLiteral("K7"));
    def->sel_kind = 0;
}

// get_ref_value fills fields from a referenced definition without opening a window, and reports
// its outcome in a message argument.
TEST_F(Lookup, ReferenceValue)
{
    // The search by prefix allows all outcomes with the demo's items: P003 finds one row, P finds
    // three and Z finds none. The constant column CREATOR has the name of a field that must not be
    // copied.
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, SEL_KIND) VALUES (5, 201, "
                            "'item_ref', 'SELECT ITEM_NM, UNIT, ''x'' AS CREATOR FROM DEMO_ITEM WHERE ITEM_NO STARTING WITH :ITEM_NO', 0)"));
    // The column does not exist, so this query fails when it is run.
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, SEL_KIND) VALUES (5, 201, "
                            "'item_bad', 'SELECT NO_SUCH FROM DEMO_ITEM', 0)"));
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* d = detail(f);
    TField_property_rec* item = f->get_field_property(QStringLiteral("02"), QStringLiteral("ITEM_NO"));
    // The option ref_no names the definition to use. The field record owns its list of options,
    // and the assignment frees the previous one.
    item->options = std::make_unique<QStringList>(QStringList{QStringLiteral("ref_no=item_ref")});
    struct Case {
        const char* code;
        const char* message;
        const char* name;
    };
    const Case cases[] = {
        {"P003", "", "签字笔"},
        {"P", "存在多个值!", ""},
        {"Z", "未找到关联值!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Emptied for each case, so that a name found afterwards was filled in by this call.
        d->findField(QStringLiteral("ITEM_NM"))->clear();
        d->findField(QStringLiteral("ITEM_NO"))->setAsString(QString::fromUtf8(c.code));
        // The preset text shows that a successful call empties the message and does not just leave
        // it untouched.
        QString message = QStringLiteral("unset");
        f->get_ref_value(table(f, "02"), item, message);
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        EXPECT_EQ(text(d, "ITEM_NM"), QString::fromUtf8(c.name));
        EXPECT_NE(text(d, "CREATOR"), QStringLiteral("x")); // system columns are not copied
    }
    item->options = std::make_unique<QStringList>(QStringList{QStringLiteral("ref_no=item_bad")});
    QString message;
    f->get_ref_value(table(f, "02"), item, message);
    // Just the beginning is compared, because the rest may carry the wording of the database.
    EXPECT_TRUE(message.startsWith(QStringLiteral("关联错误:"))) << message.toStdString();
    EXPECT_FALSE(dm->dbs.active());
}

// --- the selection dialog on a dataset of its own ----------------------------------------

class SelectDialog : public ::testing::Test {
protected:
    // Sets up the globals, points exe_path at a temporary folder that has an ini folder, and fills
    // a dataset in memory, so the window is tested without a database or a form.
    void SetUp() override
    {
        globals_init();
        exe_path = dir.path() + u'/';
        QDir().mkpath(dir.filePath(QStringLiteral("ini")));
        ds.addFieldDef(QStringLiteral("CODE"), rv::FieldType::String, 10);
        ds.addFieldDef(QStringLiteral("NAME"), rv::FieldType::String, 20);
        ds.addFieldDef(QStringLiteral("NOTE"), rv::FieldType::String, 20);
        ds.createDataSet();
        // The values overlap on purpose for the filter tests: '螺' occurs in the names of A and B,
        // 'red' in the notes of A and C, and 'blue' in those of B and C.
        const char* rows[][3] = {{"A", "螺丝", "red"}, {"B", "螺母", "blue"}, {"C", "垫片", "red blue"}};
        for (const auto& r : rows) {
            ds.append();
            ds.findField(QStringLiteral("CODE"))->setAsString(QString::fromUtf8(r[0]));
            ds.findField(QStringLiteral("NAME"))->setAsString(QString::fromUtf8(r[1]));
            ds.findField(QStringLiteral("NOTE"))->setAsString(QString::fromUtf8(r[2]));
            ds.post();
        }
        ds.first();
        def.sel_no = QStringLiteral("t");
    }
    // Confirming or filtering in the window can leave values in these global lists, so they are
    // emptied before the globals are freed.
    void TearDown() override
    {
        filter_terms.clear();
        multi_select_recnos.clear();
        globals_free();
    }

    // The windows are given pointers to ds and def. They are local to the tests and so are gone
    // before these members are.
    QTemporaryDir dir;
    rv::ClientDataset ds;
    Tselect_rec def;
    rv::msg::Recorder rec;
};

TEST_F(SelectDialog, FewerCaptionsThanColumnsShowOnlyTheCaptioned)
{
    // Captions without a name go to the columns in order: the first to CODE, the second to NAME.
    // NOTE has none and is hidden.
    def.sel_caption = {QStringLiteral("编号"), QStringLiteral("名称")};
    TF_select d(nullptr, QString(), &def, &ds);
    EXPECT_EQ(d.grid()->columnCount(), 2);
    EXPECT_EQ(d.grid()->horizontalHeaderItem(1)->text(), QStringLiteral("名称"));
    EXPECT_FALSE(ds.findField(QStringLiteral("NOTE"))->visible());
    // By name: the captions listed for the fields.
    def.sel_caption = {QStringLiteral("note=备注")};
    // The name before the equals sign is matched regardless of case. NOTE was hidden by the first
    // window and has to be shown again by this one.
    TF_select by_name(nullptr, QString(), &def, &ds);
    EXPECT_EQ(by_name.grid()->columnCount(), 1);
    EXPECT_EQ(by_name.grid()->horizontalHeaderItem(0)->text(), QStringLiteral("备注"));
}

TEST_F(SelectDialog, DateLookupByFormat)
{
    // Kind 1 offers a calendar in place of rows, which is why no dataset is passed below.
    def.sel_kind = 1;
    struct Case {
        const char* format;
        const char* text;
    };
    // The format decides how much of the date is given back: 'yyyy-mm' cuts 2025-03-17 down to
    // 2025-03, and an empty format gives the full date.
    for (const Case& c : {Case{"yyyy-mm", "2025-03"}, Case{"", "2025-03-17"}, Case{"yyyy-mm-dd", "2025-03-17"}}) {
        SCOPED_TRACE(c.format);
        def.format_str = QString::fromLatin1(c.format);
        // This text is both the date shown at first and the place for the result, so it is set
        // again for each case.
        def.sel_text = QStringLiteral("2025-03-17");
        TF_select d(nullptr, QString(), &def, nullptr);
        d.show();
        EXPECT_EQ(d.MonthCalendar1->selectedDate(), QDate(2025, 3, 17));
        d.bt_okClick();
        EXPECT_EQ(d.result(), 1);
        EXPECT_EQ(def.sel_text, QString::fromLatin1(c.text));
    }
}

TEST_F(SelectDialog, SeveralValuesPreselectedAndJoined)
{
    // In this kind sel_text holds several codes, and format_str is the separator between them.
    def.sel_kind = 5;
    def.can_multi = true;
    def.format_str = QStringLiteral(",");
    def.sel_text = QStringLiteral("A,C");
    TF_select d(nullptr, QString(), &def, &ds);
    d.show();
    // 'A,C' selects the rows of A and C when the window opens.
    EXPECT_EQ(d.grid()->selectionModel()->selectedRows().size(), 2);
    // The records are counted from 1, so these are the rows A, B and C.
    d.select_records({1, 2, 3});
    d.bt_okClick();
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(def.sel_text, QStringLiteral("A,B,C"));
    // Besides the joined codes, the record numbers are left in a global list, as texts.
    EXPECT_EQ(multi_select_recnos, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_F(SelectDialog, SeveralRowsFromASortedGridAreRefused)
{
    def.can_multi = true;
    TF_select d(nullptr, QString(), &def, &ds);
    d.show();
    // Sorts by the second column. The rows of the grid then no longer follow the records of the
    // dataset, and choosing several of them is refused.
    d.sort_by(1);
    d.grid()->selectAll();
    d.bt_okClick();
    EXPECT_TRUE(d.isVisible());
    // The refusal leaves the window open. Its code is 2 and not the 1 of a confirmed choice.
    EXPECT_EQ(d.result_code(), 2);
    EXPECT_EQ(rec.texts().join(u'|'), QStringLiteral("在排序状态下不能多选,请选后,取消排序!"));
    // A column of -1 takes the sorting off, after which the same button is accepted.
    d.sort_by(-1);
    d.bt_okClick();
    EXPECT_EQ(d.result(), 1);
}

// The refusal asks the user to take the sorting off again: a click on the
// header sorts up, the next down, the third takes the sorting off, and the
// rows then chosen are taken.
TEST_F(SelectDialog, SortingTakenOffByTheHeaderLetsSeveralRowsBeChosen)
{
    def.can_multi = true;
    TF_select d(nullptr, QString(), &def, &ds);
    d.show();
    // The keys sent further down need the focus, so the window has to be the active one first.
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QHeaderView* header = d.grid()->horizontalHeader();
    const auto click_header = [&] {
        // The click goes to the middle of the section, away from its edges, where a press would
        // start to resize the column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        // Two clicks in quick succession would count as a double click and not as two steps of
        // sorting.
        testsupport::wait_past_double_click();
    };
    // Reads the second column from top to bottom, as the user sees it.
    const auto names = [&] {
        QStringList out;
        for (int r = 0; r < d.grid()->rowCount(); ++r)
            out << d.grid()->item(r, 1)->text();
        return out;
    };
    // Goes through the keyboard: Ctrl+A selects the rows and Return confirms, so the route from
    // the key to the refusal is tested too.
    const auto choose_all = [&] {
        d.grid()->setFocus();
        QTest::keyClick(d.grid(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(d.grid(), Qt::Key_Return);
    };
    click_header();
    // The ascending order is read from the grid and not written out, since the order of Chinese
    // texts depends on how they are compared. The next step just has to reverse it.
    const QStringList up = names();
    click_header();
    QStringList down = up;
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(names(), down);
    choose_all();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(rec.texts().join(u'|'), QStringLiteral("在排序状态下不能多选,请选后,取消排序!"));
    click_header();
    // This is the order in which the rows were added to the dataset.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("螺丝"), QStringLiteral("螺母"), QStringLiteral("垫片")}));
    EXPECT_FALSE(header->isSortIndicatorShown());
    // Removes the refusal recorded above, so the later check for no messages concerns the second
    // attempt.
    rec.calls.clear();
    choose_all();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 1);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(multi_select_recnos, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_F(SelectDialog, ClearAndClose)
{
    def.sel_text = QStringLiteral("A");
    {
        TF_select d(nullptr, QString(), &def, &ds);
        d.show();
        // Cancelling empties the text and ends with -1, so the caller can tell clearing a value
        // from leaving it.
        d.bt_cancelClick();
        EXPECT_EQ(d.result(), -1);
        EXPECT_TRUE(def.sel_text.isEmpty());
    }
    def.sel_text = QStringLiteral("A");
    TF_select d(nullptr, QString(), &def, &ds);
    d.show();
    // Closing the window ends with 2 and keeps the text as it was.
    d.close(); // the window's close box
    EXPECT_EQ(d.result(), 2);
    EXPECT_EQ(def.sel_text, QStringLiteral("A"));
}

TEST_F(SelectDialog, TermsSeparatedBySemicolonsMustEachOccurSomewhere)
{
    // The second argument is the filter the window starts with. 'red' is found in A and C, '螺' in
    // A and B, so A is the one row that has both.
    TF_select d(nullptr, QStringLiteral("red;螺"), &def, &ds);
    d.show();
    ASSERT_EQ(d.grid()->rowCount(), 1);
    EXPECT_EQ(d.grid()->item(0, 0)->text(), QStringLiteral("A"));
    d.filter_edit()->setText(QStringLiteral("blue"));
    // Setting the text from code sends no key event, so the handler is called directly to apply
    // the filter. 'blue' occurs in the notes of B and C.
    d.edt_filterKeyUp(Qt::Key_E);
    EXPECT_EQ(d.grid()->rowCount(), 2);
    // Type-ahead from the grid replaces the filter text.
    d.grid()->setFocus();
    // The key goes to the grid, but the letter ends up in the filter and takes the place of
    // 'blue'. The code C is the one text that contains it.
    QTest::keyClick(d.grid(), 'C');
    EXPECT_EQ(d.filter_edit()->text(), QStringLiteral("C"));
    EXPECT_EQ(d.grid()->rowCount(), 1);
}

// Types the text a character at a time as the keyboard gives it: an ASCII
// character with its key, any other (an input method's) as a key event with
// its text, a character outside the basic plane as one event of two units.
void type_text(QWidget* w, const QString& text)
{
    // Going through code points keeps the two halves of a surrogate pair together, which a loop
    // over the QString's own characters would split.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80)
            QTest::keyClick(w, char(c));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
    }
}

// Names with characters outside the basic plane are found by their text,
// each such character a single one for the pattern's "_".
TEST_F(SelectDialog, CharactersOutsideTheBasicPlaneAreFound)
{
    // This character and the next lie above U+FFFF, so each takes two units in a QString.
    const QString rare = QString::fromUcs4(U"\U00020000");
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // A fourth row, D, joins the three of the fixture. Its name is the rare character, '记' and the
    // emoji.
    ds.append();
    ds.findField(QStringLiteral("CODE"))->setAsString(QStringLiteral("D"));
    ds.findField(QStringLiteral("NAME"))->setAsString(rare + QStringLiteral("记") + emoji);
    ds.post();
    def.can_multi = true; // its filter is the like-pattern over the text columns
    // '_记' needs one character before '记' and '记_' one after it, and in both cases the neighbour
    // is a character of two units. '螺' finds A and B and shows that ordinary text still works.
    const struct {
        QString typed;
        int rows;
    } cases[] = {{rare, 1}, {emoji, 1}, {rare + QStringLiteral("记"), 1}, {QStringLiteral("记") + emoji, 1},
                 {QStringLiteral("_记"), 1}, {QStringLiteral("记_"), 1}, {QStringLiteral("螺"), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new window for each case starts with an empty filter.
        TF_select d(nullptr, QString(), &def, &ds);
        d.show();
        type_text(d.filter_edit(), c.typed);
        // Checks that the typed text arrived whole before the row count is judged.
        ASSERT_EQ(d.filter_edit()->text(), c.typed);
        ASSERT_EQ(d.grid()->rowCount(), c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(d.grid()->item(0, 0)->text(), QStringLiteral("D"));
        }
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

} // namespace

namespace {

using rctest::RecordTest;

// Tests what the keys do on leaving an edit or a grid column. No answer for a window is armed
// here, so cfg_hint_one has to be on: P003 matches one item and is taken without a window.
class LookupKeys : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        cfg_hint_one = true;
    }
    // Switches the setting off again before the base class cleans up.
    void TearDown() override
    {
        cfg_hint_one = false;
        RecordTest::TearDown();
    }
};

// Leaving the item code's edit with Enter looks it up; leaving it otherwise,
// or with Ctrl held, does not.
TEST_F(LookupKeys, EnterLeavingTheEditRunsTheLookup)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::ClientDataset* d = detail(f);
    TField_property_rec* item = f->get_field_property(QStringLiteral("02"), QStringLiteral("ITEM_NO"));
    ASSERT_NE(item->ctrl, nullptr);
    // Setting the code in the dataset does not fetch the name by itself, as the null name after
    // the Tab shows.
    d->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("P003"));

    f->last_key = Qt::Key_Tab;
    f->dbedit_onexit(item->ctrl);
    // Lets queued work run first. Otherwise a lookup still waiting would go unnoticed and the
    // check would pass too early.
    flush();
    EXPECT_TRUE(d->findField(QStringLiteral("ITEM_NM"))->isNull());

    // Masking keeps the low 16 bits, so Qt's Key_Return of 0x01000004 arrives as 4.
    f->last_key = Qt::Key_Return & 0xFFFF; // as the main window hands it on
    f->dbedit_onexit(item->ctrl);
    // The key is used up at once, before the queued lookup runs, so leaving the edit again does
    // not start another one.
    EXPECT_EQ(f->last_key, 0);
    flush();
    EXPECT_EQ(d->findField(QStringLiteral("ITEM_NM"))->asString(), QStringLiteral("签字笔"));
    EXPECT_EQ(d->findField(QStringLiteral("UNIT"))->asString(), QStringLiteral("支"));
}

// Enter on the grid's last editable column gives the focus to the save
// button at once; Enter elsewhere or another key there does not.
TEST_F(LookupKeys, EnterOnTheGridsLastColumnFocusesSave)
{
    testsupport::ToolbarHost host("bt_save");
    QToolButton* save = host.button;
    save->setFocusPolicy(Qt::StrongFocus);
    host.bar->show();
    host.bar->activateWindow();
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* t = table(f, "02");
    f->set_cur_table(t);
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    ASSERT_NE(t->first_edit_column, nullptr);
    ASSERT_NE(t->last_edit_column, nullptr);
    // With a single editable column the case "another column" would not differ from the last one.
    ASSERT_NE(t->first_edit_column, t->last_edit_column);

    struct Case {
        const char* name;
        bool on_last;
        int key;
        bool focused;
    };
    const Case cases[] = {
        {"Enter on the last column", true, Qt::Key_Return & 0xFFFF, true},
        {"Enter on the keypad", true, Qt::Key_Enter & 0xFFFF, true},
        {"Tab on the last column", true, Qt::Key_Tab & 0xFFFF, false},
        {"Enter on another column", false, Qt::Key_Return & 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new edit takes the focus at the start of each case, so the save button cannot still
        // have it from the case before.
        QWidget* other = new QLineEdit(host.bar);
        other->show();
        other->setFocus();
        flush();
        // The form is told that its grid has the focus, and the previous key is cleared, so that
        // the key set below is the only one that counts.
        f->grid_focused = true;
        f->last_key = 0;
        rv::Field* column = c.on_last ? t->last_edit_column : t->first_edit_column;
        // Reports the move to the chosen column as the grid would. This sets last_field_flag,
        // which the key handling then goes by.
        f->grid_column_changed(nullptr, TF_dbchild::grid_view(t->grid)->columnByField(column->fieldName()));
        EXPECT_EQ(f->last_field_flag, c.on_last);
        save->setEnabled(true); // as the main window's button state has it while adding
        // The button must already be enabled at this point, as a disabled widget does not take the
        // focus.
        f->set_last_key(c.key);
        flush();
        EXPECT_EQ(host.bar->focusWidget() == save, c.focused);
        delete other;
    }
    f->grid_focused = false;
}

} // namespace
