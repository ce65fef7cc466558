// Barcode scanning on the demo's sales order with databases of the test's
// own: cutting codes by the rules' edge cases, the rule loaded from the
// views, scans through the window's box (queue, counters, log lines), sums
// per item, batch codes, repeats, the save code, the uniqueness store, the
// change panel, and the scan query.

#include "dataform/record_fixture.h"

#include "forms/input_barcode.h"
#include "forms/install.h"

#include "core/config.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Splits each pair at its first equals sign only, so "check=qty=02" gives the name check with the
// value "qty=02", and "remark=" gives a name with an empty value.
QList<QPair<QString, QVariant>> rule_row(const QStringList& pairs)
{
    QList<QPair<QString, QVariant>> row;
    for (const QString& p : pairs)
        row.append({p.section(u'=', 0, 0), p.section(u'=', 1)});
    return row;
}

TEST(BarcodeRules, CuttingCodes)
{
    // cut is the number split_barcode must return and parts is what it must leave in rule.parts.
    // The two can differ in size: the padded case returns 3 while parts holds 5 entries.
    struct Case {
        const char* name;
        QStringList rule;
        const char* code;
        int cut;
        QStringList parts;
    };
    // With lengths 3, 0 and 4, "ABC1234XYZ" gives "ABC" and "1234": the zero length takes no place
    // among the parts and the leftover "XYZ" is dropped. With a separator, missing parts up to the
    // highest field number become a single space; with lengths, a part past the end of the code
    // becomes an empty string.
    const Case cases[] = {
        {"separator", {"bar_no=01", "bar_split=-", "field1=A", "field2=B", "field3=C"}, "A-01-5", 3, {"A", "01", "5"}},
        {"separator, parts trimmed", {"bar_no=01", "bar_split=-", "field1=A", "field2=B"}, " A - 7 ", 2, {"A", "7"}},
        {"fixed lengths, a zero length skipped",
         {"bar_no=01", "len1=3", "len2=0", "len3=4", "field1=A", "field2=B"},
         "ABC1234XYZ",
         2,
         {"ABC", "1234"}},
        {"padded to the part count", {"bar_no=01", "bar_split=-", "field5=E"}, "a-b-c", 3, {"a", "b", "c", " ", " "}},
        {"translated", {"bar_no=01", "bar_split=-", "value1=COLOR", "field1=A", "field2=B"}, "01-02", 2, {"Red", "02"}},
        {"no translation for other types", {"bar_no=01", "bar_split=-", "value2=SIZE", "field2=B"}, "01-01", 2, {"01", "01"}},
        {"short code", {"bar_no=01", "len1=5", "len2=5", "field2=B"}, "ABC", 2, {"ABC", ""}},
    };
    // Translations are keyed by type and code together. Only COLOR with 01 is known, so "01-02"
    // becomes Red and 02, while a second part 01 of type SIZE finds no entry and stays as scanned.
    const QHash<QString, QString> values{{bar_value_key(QStringLiteral("COLOR"), QStringLiteral("01")),
                                          QStringLiteral("Red")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rule for each case, because the cut parts are written into the rule itself.
        Tbar_rec rule;
        rule.bar_no = QStringLiteral("01");
        load_bar_rule(rule, rule_row(c.rule));
        EXPECT_EQ(split_barcode(QString::fromUtf8(c.code), rule, values), c.cut);
        EXPECT_EQ(rule.parts, c.parts);
    }
}

TEST(BarcodeRules, LoadingARuleRow)
{
    Tbar_rec rule;
    rule.bar_no = QStringLiteral("07");
    // The row leaves gaps on purpose: part 2 is absent, part 3 has a field but is no key, and part
    // 4 is a key without a table. Lower-case flags and a lower-case check expression are included
    // to show that loading raises them to upper case.
    load_bar_rule(rule, rule_row({"bar_no=07", "bar_nm=测试", "batch_num=x", "is_sum=y", "check=qty=02",
                                  "field1=ITEM_NO", "table1=02", "is_key1=y", "field3=QTY", "table3=02",
                                  "is_chg3=R", "is_key4=Y", "field4=LOT", "remark="}));
    EXPECT_EQ(rule.bar_nm, QStringLiteral("测试"));
    EXPECT_EQ(rule.batch_num, 0); // not a number
    EXPECT_EQ(rule.is_sum, QStringLiteral("Y"));
    EXPECT_EQ(rule.check, QStringLiteral("QTY=02"));
    // Key entries carry their part number. Part 4 is listed here but not among the key tables
    // below, since the row names no table for it.
    EXPECT_EQ(rule.key_fields, (QStringList{"1=ITEM_NO", "4=LOT"}));
    EXPECT_EQ(rule.key_tables, QStringList{"1=02"});
    EXPECT_EQ(rule.table, QStringLiteral("02"));
    // The count follows the highest numbered field, so fields 1, 3 and 4 give 4 parts, not 3.
    EXPECT_EQ(rule.part_count, 4);
    EXPECT_EQ(rule.change_kind, 3);
    EXPECT_TRUE(rule.row.contains(QStringLiteral("remark= "))); // an empty value keeps its name
    // No row: the rule is off.
    load_bar_rule(rule, {});
    EXPECT_TRUE(rule.bar_no.isEmpty());
}

class Barcode : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the forms are installed, and TearDown undoes the two
        // in the opposite order.
        RecordTest::SetUp();
        install_forms();
    }
    void TearDown() override
    {
        uninstall_forms();
        RecordTest::TearDown();
    }

    // The sales order scanning with a rule; a new order with a line being added.
    TF_dbchild* scanning_order(const QString& bar_no = QStringLiteral("01"))
    {
        lists->load_bill_types();
        TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class),
                                          {QStringLiteral("bill_type=BILL_TYPE"), QStringLiteral("bill_no=DOC_NO"),
                                           QStringLiteral("bar_no=") + bar_no}));
        if (!f)
            return nullptr;
        // Replaces the options of the order number field, so the number comes from get_invoice_no
        // with the bill type and the date. Tests that save therefore don't know the new number in
        // advance.
        f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"))->options = std::make_unique<QStringList>(
            QStringList{QStringLiteral("unique_type=sql"), QStringLiteral("unique_data=get_invoice_no:bill_type,:doc_date,")});
        // The order of these steps matters: the header is entered first, then the lines become the
        // current table, and only then is a line begun. F3 opens the scan window only with the
        // rule's table current and a line being added.
        enter_order(f, 0);
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_insert);
        // EXPECT and not ASSERT, because the fatal form can't be used in a function that returns a
        // value.
        EXPECT_TRUE(f->record_insert());
        return f;
    }

    // Hands the key straight to the form, so the result doesn't depend on which widget has the
    // focus. Returns null when the window stays hidden or belongs to another form, which is how
    // tests see that F3 did nothing.
    TF_INPUT_BARCODE* press_f3(TF_dbchild* f)
    {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
        f->child_key_message(&key);
        TF_INPUT_BARCODE* w = barcode_window_instance();
        return w->isVisible() && w->owner_form == f ? w : nullptr;
    }

    // Enters all codes back to back before letting events run, so they pile up in the queue as
    // from a fast scanner.
    static void scan(TF_INPUT_BARCODE* w, const QStringList& codes)
    {
        for (const QString& c : codes) {
            w->edt_input->setText(c);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(w->edt_input, &enter);
        }
        // The limit of 50 rounds keeps a test from hanging when the queue can't drain, as when the
        // change panel waits for an answer. A caller may thus get control back with codes still
        // queued.
        for (int i = 0; i < 50 && (!w->queue.isEmpty() || w->busy); ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // ITEM_NO:QTY of the lines shown.
    static QStringList lines_of(TF_dbchild* f)
    {
        QStringList out;
        rv::ClientDataset* d = detail(f);
        // Ends any edit in progress before the cursor moves, so the line being scanned into is
        // counted too. The loop leaves the cursor past the last line.
        d->checkBrowseMode();
        for (d->first(); !d->eof(); d->next())
            out << d->findField(QStringLiteral("ITEM_NO"))->asString().trimmed() + u':'
                       + QString::number(d->findField(QStringLiteral("QTY"))->asString().toDouble());
        return out;
    }

    // Call this before opening the form: the form already holds its rule once it is open, so a row
    // added later would not reach it.
    void add_rule(const QString& values_sql)
    {
        erp_exec(QStringLiteral("insert into CMSNT ") + values_sql);
    }
};

TEST_F(Barcode, ScansBecomeLinesAndTheSaveCodeSaves)
{
    TF_dbchild* f = scanning_order();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->scan_rule.bar_nm, QStringLiteral("产品-数量"));
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f->scan_rule.edit_mode, 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("条码扫描"));
    // Typed faster than they are applied: all are queued and none is lost.
    w->edt_input->setText(QStringLiteral("P001-2"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w->edt_input, &enter);
    EXPECT_TRUE(w->edt_input->text().isEmpty());
    // No events have run since Enter, so the code is still waiting here although the input box is
    // already empty.
    EXPECT_EQ(w->queue, QStringList{QStringLiteral("P001-2")});
    scan(w, {QStringLiteral("P001-3"), QStringLiteral("6901002-1")});
    // P001 is summed on one line, 2 + 3 = 5, and the scanned 6901002 ends up as the item P002.
    EXPECT_EQ(lines_of(f), (QStringList{"P001:5", "P002:1"})) << w->log_lines().join(u'|').toStdString();
    EXPECT_EQ(w->count_text(), QStringLiteral("00000003"));
    // Scans are logged newest first.
    EXPECT_EQ(w->log_lines(), (QStringList{"003>6901002-1", "002>P001-3", "001>P001-2"}));
    EXPECT_EQ(f->scan_rule.accepted, 3);
    EXPECT_EQ(rec.calls.size(), 0) << rec.texts().join(u'|').toStdString();

    // A batch of 3: the next quantity counts three times.
    scan(w, {QStringLiteral("BATCH3"), QStringLiteral("P002-2")});
    EXPECT_EQ(f->scan_rule.batch_num, 3);
    // P002 had 1 and the scan adds 2 x 3 = 6, giving 7.
    EXPECT_EQ(lines_of(f), (QStringList{"P001:5", "P002:7"}));
    EXPECT_EQ(w->log_lines().size(), 4); // the batch code is not logged

    const qint64 orders = erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M"));
    scan(w, {QStringLiteral("SAVE")});
    // Unlike scans, the save result goes to the end of the log. Its number is 5 because four scans
    // were logged before it, the batch code not counting.
    EXPECT_EQ(w->log_lines().last(), QStringLiteral("5>SAVE:保存")) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M")), orders + 1);
    // The new order is found by customer and date, leaving out two orders by number. Its lines
    // must add up to 5 + 7 = 12.
    EXPECT_EQ(erp_count(QStringLiteral("select cast(sum(QTY) as integer) from DEMO_ORDER_D d join DEMO_ORDER_M m on "
                                       "m.DOC_NO=d.DOC_NO where m.CUST_NO='C001' and m.DOC_DATE=current_date "
                                       "and d.DOC_NO not in ('SO260001','SO260002')")),
              12);
    EXPECT_EQ(f->scan_rule.edit_mode, 5);
    // The toolbar follows: browsing again.
    EXPECT_EQ(f->button_state, es_browse);
    EXPECT_EQ(f->edit_state, es_browse);
}

// An order checked while its lines are scanned takes no more lines, and a
// line can no longer be started on it.
TEST_F(Barcode, ACheckedOrderTakesNoLines)
{
    // Opens the form without scanning_order because this test needs an order that is already
    // saved, not a new one.
    lists->load_bill_types();
    TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class),
                                      {QStringLiteral("bill_type=BILL_TYPE"), QStringLiteral("bill_no=DOC_NO"),
                                       QStringLiteral("bar_no=01")}));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    // The order is checked directly in the database after the window is open, so the form isn't
    // told of it. The refusal must come from looking at the stored order when a code is applied.
    erp_exec(QStringLiteral("update DEMO_ORDER_M set CHECKED='Y', CHECK_USER='系统管理员' where DOC_NO='SO260001'"));
    const QString refused = lang_msg(QStringLiteral("record_del_checked"));
    // An empty text would let the comparisons below pass without a reason being shown.
    ASSERT_FALSE(refused.isEmpty());
    scan(w, {QStringLiteral("P001-2"), QStringLiteral("P003-1")});
    EXPECT_EQ(f->scan_rule.accepted, 0) << w->log_lines().join(u'|').toStdString();
    EXPECT_EQ(w->log_lines(), (QStringList{QStringLiteral("002>P003-1:") + refused,
                                           QStringLiteral("001>P001-2:") + refused}));
    // Drops the line that was begun before the scans, so that only the order's own lines are
    // compared.
    f->record_cancel();
    set_edit_state(f, es_browse);
    EXPECT_EQ(lines_of(f), (QStringList{"P001:10", "P002:2"}));
    rec.calls.clear();
    set_edit_state(f, es_insert);
    EXPECT_FALSE(f->record_insert());
    EXPECT_EQ(rec.texts(), QStringList{refused});
    set_edit_state(f, es_browse);
}

TEST_F(Barcode, FailuresAreLoggedAndShown)
{
    TF_dbchild* f = scanning_order();
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    // A batch of 0 refuses quantities instead of writing them as scanned.
    scan(w, {QStringLiteral("BATCH0"), QStringLiteral("P001-4")});
    ASSERT_EQ(w->log_lines().size(), 1);
    EXPECT_EQ(w->log_lines().first(), QStringLiteral("001>P001-4:批量有误:0"));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("批量有误:0")});
    EXPECT_EQ(f->scan_rule.failed, 1);
    // The counter stays at zero although the log line is numbered 001: a failed scan is numbered
    // but not counted.
    EXPECT_EQ(w->count_text(), QStringLiteral("00000000"));

    // The save code when the save fails: the log line and a message box.
    scan(w, {QStringLiteral("BATCH1"), QStringLiteral("P001-1")});
    make_fault_triggers();
    set_fault(dm->morvi_erp, QStringLiteral("T_DETAIL"));
    rec.calls.clear();
    scan(w, {QStringLiteral("SAVE")});
    // The fault is lifted before the assertions, because a failed ASSERT leaves the test at once
    // and would skip it.
    set_fault(dm->morvi_erp, QString());
    ASSERT_FALSE(rec.calls.isEmpty()) << w->log_lines().join(u'|').toStdString();
    EXPECT_TRUE(rec.calls.last().text.startsWith(QStringLiteral("保存失败,"))) << rec.calls.last().text.toStdString();
    EXPECT_TRUE(w->log_lines().last().contains(QStringLiteral(">SAVE:保存失败,"))) << w->log_lines().join(u'|').toStdString();
    EXPECT_TRUE(w->log_lines().last().contains(QStringLiteral("fault at a detail row")));
}

// A code typed by the scanner (its keys, then Enter) whose item part is
// longer than the product code holds names no product: refused with the
// field's length, not with the database's words, and no line keeps it; the
// next scan goes on as usual.
TEST_F(Barcode, AnItemCodeLongerThanItsFieldIsRefusedWithItsLength)
{
    TF_dbchild* f = scanning_order();
    ASSERT_NE(f, nullptr);
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    // Types real key presses instead of setting the text as scan does, so the box's own key
    // handling takes part.
    const auto scanned = [&](const QString& code) {
        QTest::keyClicks(w->edt_input, code);
        QTest::keyClick(w->edt_input, Qt::Key_Return);
        for (int i = 0; i < 50 && (!w->queue.isEmpty() || w->busy); ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // 30 characters against a field that holds 20.
    const QString long_code = QString(30, u'P');
    rec.calls.clear();
    scanned(long_code + QStringLiteral("-1"));
    const QString refused = QStringLiteral("【产品编号】的长度不能超过 20 个字符!");
    EXPECT_EQ(w->log_lines(), QStringList{QStringLiteral("001>") + long_code + QStringLiteral("-1:") + refused});
    EXPECT_EQ(rec.texts(), QStringList{refused});
    EXPECT_EQ(f->scan_rule.failed, 1);
    scanned(QStringLiteral("P002-2"));
    EXPECT_EQ(lines_of(f), (QStringList{"P002:2"})) << w->log_lines().join(u'|').toStdString();
    EXPECT_EQ(f->scan_rule.accepted, 1);
}

TEST_F(Barcode, RepeatsAreQuestionedAndEveryScanMayMakeARow)
{
    // IS_REP 2 asks about a repeat of the previous scan, and IS_SUM N keeps equal items on
    // separate lines.
    add_rule(QStringLiteral("(BAR_NO, BAR_NM, BATCH_NUM, SAVE_TYPE, IS_REP, IS_SUM, BAR_SPLIT, FIELD1, TABLE1, IS_KEY1, "
                            "FIELD2, TABLE2, BATCH2) values ('02', '每次新增', 1, '2', '2', 'N', '-', 'ITEM_NO', '02', "
                            "'Y', 'QTY', '02', 'Y')"));
    TF_dbchild* f = scanning_order(QStringLiteral("02"));
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    scan(w, {QStringLiteral("P001-1"), QStringLiteral("P002-1")});
    rec.answers = {rv::msg::Result::No};
    scan(w, {QStringLiteral("P002-1")});
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("该扫描标签与上一笔重复,是否保留该记录?")});
    // The repeat answered with No leaves no log line, so only the first two scans are there.
    EXPECT_EQ(w->log_lines().size(), 2);
    EXPECT_TRUE(w->edt_input->isEnabled());
    rec.answers = {rv::msg::Result::Yes};
    scan(w, {QStringLiteral("P002-1")});
    EXPECT_EQ(f->scan_rule.kept, 1);
    // is_sum N: the first scan fills the line F3 began, the others each add one.
    EXPECT_EQ(lines_of(f), (QStringList{"P001:1", "P002:1", "P002:1"}));
}

TEST_F(Barcode, TheUniquenessStoreRefusesASecondScan)
{
    add_rule(QStringLiteral("(BAR_NO, BAR_NM, BATCH_NUM, SAVE_TYPE, IS_REP, IS_SUM, BAR_SPLIT, FIELD1, TABLE1, IS_KEY1, "
                            "FIELD2, TABLE2, BATCH2) values ('03', '唯一', 1, '2', '3', 'Y', '-', 'ITEM_NO', '02', "
                            "'Y', 'QTY', '02', 'Y')"));
    TF_dbchild* f = scanning_order(QStringLiteral("03"));
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    // The third code equals the first, not the one just before it, so comparing with the previous
    // scan would miss it. The stored codes have to catch it.
    scan(w, {QStringLiteral("P001-1"), QStringLiteral("P002-1"), QStringLiteral("P001-1")});
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from CMSNV where NV001='03'")), 2);
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from CMSNV where NV001='03' and CREATOR='admin'")), 2);
    ASSERT_EQ(w->log_lines().size(), 3) << w->log_lines().join(u'|').toStdString();
    EXPECT_TRUE(w->log_lines().first().startsWith(QStringLiteral("003>P001-1:扫描存储失败:")));
    // P001 stays at 1: the rule sums, so an accepted second scan would have made it 2.
    EXPECT_EQ(lines_of(f), (QStringList{"P001:1", "P002:1"}));
}

TEST_F(Barcode, ChangedPartsAreAppliedFromThePanel)
{
    add_rule(QStringLiteral("(BAR_NO, BAR_NM, BATCH_NUM, SAVE_TYPE, IS_REP, IS_SUM, BAR_SPLIT, FIELD1, TABLE1, IS_KEY1, "
                            "FIELD2, TABLE2, BATCH2, IS_CHG2, DESC2) values ('04', '改数量', 1, '2', '1', 'Y', '-', "
                            "'ITEM_NO', '02', 'Y', 'QTY', '02', 'Y', 'Y', '数量')"));
    TF_dbchild* f = scanning_order(QStringLiteral("04"));
    EXPECT_EQ(f->scan_rule.change_kind, 1);
    TF_INPUT_BARCODE* w = press_f3(f);
    ASSERT_NE(w, nullptr);
    // The second code waits while the panel asks about the first.
    scan(w, {QStringLiteral("P001-2"), QStringLiteral("P002-1")});
    // Only part 2 is marked as changeable, so the panel has a single edit, filled with the 2 from
    // "P001-2".
    ASSERT_EQ(w->edits.size(), 1u);
    auto* edit = qobject_cast<QLineEdit*>(w->edits[0].edit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    EXPECT_FALSE(w->edt_input->isEnabled());
    EXPECT_EQ(w->queue, QStringList{QStringLiteral("P002-1")});
    edit->setText(QStringLiteral("9"));
    w->btn_inputClick();
    EXPECT_EQ(lines_of(f).value(0), QStringLiteral("P001:9"));
    // The queued code now has its turn and asks in its own panel.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // The pointer was taken from the first panel and is read again here, so the test relies on the
    // same edit widget being reused for the next code.
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
    w->btn_inputClick();
    EXPECT_EQ(lines_of(f), (QStringList{"P001:9", "P002:1"}));
}

TEST_F(Barcode, RulesThatAreMissingOrForOtherTables)
{
    // No rule 99 exists, so the form's rule is switched off by an empty bar_no and F3 has nothing
    // to open.
    TF_dbchild* f = scanning_order(QStringLiteral("99"));
    EXPECT_TRUE(f->scan_rule.bar_no.isEmpty());
    EXPECT_EQ(press_f3(f), nullptr);
    // The rule's table is the lines: F3 on the header does nothing.
    TF_dbchild* g = scanning_order();
    g->set_cur_table(table(g, "01"));
    EXPECT_EQ(press_f3(g), nullptr);
    // Not adding: nothing either.
    TF_dbchild* h = scanning_order();
    // Cancels the line that was begun, then sets the form to browsing, so neither is left in
    // insert mode.
    detail(h)->cancel();
    set_edit_state(h, es_browse);
    EXPECT_EQ(press_f3(h), nullptr);
}

TEST_F(Barcode, ScanQueryCollectsThePartOfTheParameter)
{
    add_rule(QStringLiteral("(BAR_NO, BAR_NM, BAR_SPLIT, FIELD1, FIELD2, FIELD3) values ('05', '查询', '/', "
                            "'CUST_NO', 'DOC_DATE', 'ITEM_NO')"));
    lists->load_bill_types();
    TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class),
                                      {QStringLiteral("query_bar_no=05")}));
    ASSERT_EQ(f->query_rule.part_count, 3);
    QStringList values{QStringLiteral("P009")};
    // The lower-case item_no matches FIELD3 of the rule, so the query takes the third part of each
    // code.
    TF_input_query q(f, QStringLiteral("item_no"), &values);
    EXPECT_EQ(q.windowTitle(), QStringLiteral("扫描查询"));
    // The blank line and the trailing line break must add no empty values.
    q.mem_input->setPlainText(QStringLiteral("C001/2026-01-01/P001\n\nC002/2026-01-02/6901002\n"));
    q.btn_okClick();
    // New values are appended after the P009 already there. 6901002 is kept as scanned, whereas
    // scanning it into an order gave P002.
    EXPECT_EQ(values, (QStringList{"P009", "P001", "6901002"}));
}

} // namespace
