// The audit action on the demo's sales order: level 1 "订单审核" (plain, in
// the header's CHECKED columns, procedure p_demo_check_level1) and level 2
// "订单复核" (multi-level, a CMSCK row, procedure p_demo_check_level2 which
// notes each run in DEMO_CHECK_NOTE). The ordinary user holds level 1
// without cross-check; the administrator holds everything. The tests add
// four orders of the ordinary user to the demo's two.

#include "record_fixture.h"
#include "script_fixture.h"

#include "dataform/safe_condition.h"

#include "platform/grid/grid_view.h"

#include "support/long_steps.h"

#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"

namespace {

using rctest::RecordTest;


// Fixture of the audit tests. On the database copies made by RecordTest it starts the script
// engine and brings the orders to a known unchecked state. A test then stores the status it needs
// with set_level1 and set_level2, opens the form with open_as, acts through check_record, and
// compares the database through stored with what the form shows. Status and rights are put in
// place before open_as, so the form starts from them.
class Audit : public RecordTest {
protected:
    void SetUp() override
    {
        // This has to run first: it creates the data module and connects the business database
        // that the script engine and the statements below use.
        RecordTest::SetUp();
        testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("5"), dll.path());
        // With flag at 0 in every order, the flag read after an action equals the number of
        // changes that action saved, which is what flag_added in the table relies on.
        erp_exec(QStringLiteral("update demo_order_m set checked=null, check_user=null, check_date=null, "
                                "check_memo=null, flag=0"));
        // Level 2 counts as checked by the presence of a row here, so leftover rows would block
        // level-1 actions and spoil the level2 counts.
        erp_exec(QStringLiteral("delete from cmsck"));
        // Four more orders of the ordinary user, SO260006 without lines.
        erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM, CUST_NM) VALUES ('SO01', 'SO260003', CURRENT_DATE, 'C001', 'RMB', 1.000000, '2', '演示订单三', 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0, 0, (SELECT CUST_NM FROM DEMO_CUSTOMER WHERE CUST_NO='C001'))"));
        erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM, CUST_NM) VALUES ('SO01', 'SO260004', CURRENT_DATE, 'C001', 'RMB', 1.000000, '2', '演示订单四', 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0, 0, (SELECT CUST_NM FROM DEMO_CUSTOMER WHERE CUST_NO='C001'))"));
        erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM, CUST_NM) VALUES ('SO01', 'SO260005', CURRENT_DATE, 'C002', 'RMB', 1.000000, '2', '演示订单五', 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0, 0, (SELECT CUST_NM FROM DEMO_CUSTOMER WHERE CUST_NO='C002'))"));
        erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM, CUST_NM) VALUES ('SO01', 'SO260006', CURRENT_DATE, 'C002', 'RMB', 1.000000, '2', '空订单', 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0, 0, (SELECT CUST_NM FROM DEMO_CUSTOMER WHERE CUST_NO='C002'))"));
        // One statement gives three orders one line each, because the item condition leaves a
        // single item to pair with each order. The amounts agree: 320.00 including 13 percent tax
        // is 283.19 untaxed plus 36.81 tax. SO260006 is left out of the list, so the check
        // procedures have an order to refuse.
        erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG, ITEM_NM, UNIT) SELECT M.DOC_NO, '0001', 'P001', 1.00, 320.0000, 320.00, 13.00, 36.81, 283.19, 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0, I.ITEM_NM, I.UNIT FROM DEMO_ORDER_M M, DEMO_ITEM I WHERE M.DOC_NO IN ('SO260003', 'SO260004', 'SO260005') AND I.ITEM_NO = 'P001'"));
    }
    // The order matters: the forms go first, then the script engine, which lets go of the store
    // and the business connection, and last the base fixture, which frees the data module both
    // depend on.
    void TearDown() override
    {
        // The key hook is static and outlives the test, so a Ctrl state set by ctrl(true) would
        // otherwise reach whatever runs next.
        TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        // Emptied so that the base TearDown, which walks the same list, finds nothing left to
        // delete.
        made.clear();
        testsupport::stop_script_engine();
        RecordTest::TearDown();
    }
    QTemporaryDir dll;
    // The engine holds the address of this member as its object source, so TearDown must detach it
    // before the fixture is destroyed.
    rvs::ObjectStore store;

    // Logs the user in and opens the sales order in browse state. The login comes before
    // order_form because the form is built for the current session's user. The result is null when
    // the form could not be made, so callers assert on it first.
    TF_dbchild* open_as(bool admin)
    {
        if (admin)
            login(QStringLiteral("admin"), dftest::admin_nm, true);
        else
            login(QStringLiteral("demo"), dftest::demo_nm, false);
        TF_dbchild* f = order_form();
        if (f) {
            // The program record from program() turns on the query, insert, edit, delete and print
            // rights but not this one, which the cases that void an order with Ctrl need.
            f->program->can_void = true;
            f->edit_state = es_browse;
        }
        return f;
    }
    static Tcheck_property_rec* level(TF_dbchild* f, int n)
    {
        // The flow numbers follow from the level: 1 gives "2011" and 2 gives "2012", the check_id
        // values used in the SQL of these tests.
        return f->get_check_property(QStringLiteral("01"), QString::number(2010 + n));
    }
    // The master read again with the select text of the current flow, as
    // the query dialog does.
    static void requery(TF_dbchild* f)
    {
        // The select text depends on the current flow, so this belongs after set_cur_check.
        // Reopening the table loses the row a test stood on, which is why callers locate their
        // order again afterwards.
        Ttable_property_rec* t = table(f, "01");
        f->prepare_table_dataset(t, f->build_table_sql(t, true, true));
        f->open_table(t);
    }
    // The orders selected in the master's grid, the first of them focused.
    void select_orders(TF_dbchild* f, const QStringList& docs)
    {
        // The assertions in this helper only leave the helper itself, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        rv::GridView* view = TF_dbchild::grid_view(table(f, "01")->grid);
        ASSERT_TRUE(view);
        view->setMultiSelect(true);
        std::vector<int> rows;
        for (const QString& d : docs) {
            ASSERT_TRUE(go_to(f, d));
            // Record numbers start at 1 and grid rows at 0, so record 1 is row 0.
            rows.push_back(f->dbc_m->recNo() - 1);
        }
        // The focused row decides whether a batch checks or unchecks, so the cursor returns to the
        // first order named before the selection is built.
        ASSERT_TRUE(go_to(f, docs.first()));
        view->clearSelection();
        for (int r : rows)
            view->selectRow(r, true);
        ASSERT_EQ(view->selectedRecNos().size(), std::size_t(docs.size()));
    }
    static void ctrl(bool on)
    {
        // The flag is captured by value, so the hook stays valid after this call returns and keeps
        // answering the same until it is replaced.
        TF_dbchild::print_key_state() = [on] { return on ? Qt::ControlModifier : Qt::KeyboardModifiers(); };
    }

    // The stored level-1 status, its user, the row's flag, level 2's CMSCK rows.
    struct Tstored {
        // Both are trimmed and an SQL null reads as an empty string, so a status never set and a
        // blank one compare equal. An unchecked order that was checked before reads "N" instead.
        QString status, user;
        int flag = 0;
        int level2 = 0;
    };
    // Reads the order straight from the business database, past the form's dataset, so a test can
    // tell a saved change from one that exists only in the form.
    Tstored stored(const QString& doc)
    {
        Tstored s;
        rv::db::Params p;
        // One parameter list serves the four statements, since each has a single placeholder for
        // the order number.
        p.add(QStringLiteral("P1")).setValue(doc);
        s.status = dm->morvi_erp.scalar(QStringLiteral("select coalesce(checked,'') from demo_order_m where doc_no=?"), p)
                       .toString()
                       .trimmed();
        s.user = dm->morvi_erp
                     .scalar(QStringLiteral("select coalesce(check_user,'') from demo_order_m where doc_no=?"), p)
                     .toString()
                     .trimmed();
        s.flag = dm->morvi_erp.scalar(QStringLiteral("select coalesce(flag,0) from demo_order_m where doc_no=?"), p)
                     .toInt();
        s.level2 = dm->morvi_erp
                       .scalar(QStringLiteral("select count(*) from cmsck where ck001=2012 and ck003=?"), p)
                       .toInt();
        return s;
    }
    // Stores a level-1 status without the form, its procedures or a change of flag, so a later
    // flag of 1 comes from the action under test. Call it before opening or requerying the form
    // that has to see it.
    void set_level1(const QString& doc, const QString& status, const QString& user)
    {
        erp_exec(QStringLiteral("update demo_order_m set checked='%1', check_user='%2', "
                                "check_date=current_timestamp where doc_no='%3'")
                     .arg(status, user, doc));
    }
    // Stores a checked level 2 as the row the multi-level select joins on: flow number, bill type,
    // order number and '*' as the fourth key part. With any of these different the form would show
    // level 2 as unchecked.
    void set_level2(const QString& doc, const QString& user)
    {
        erp_exec(QStringLiteral("insert into cmsck (ck001, ck002, ck003, ck004, ck005, ck006, ck008) values "
                                "(2012, 'SO01', '%1', '*', '%2', current_timestamp, 'Y')")
                     .arg(doc, user));
    }
};

// --- one action, as a table -------------------------------------------------------------

struct Tcase {
    const char* name;
    bool admin;
    int level;          // the flow acted on
    const char* doc;
    const char* l1;     // level-1 status before ("" none), by l1_user
    const char* l1_user;
    bool l2;            // a level-2 CMSCK row before
    bool ctrl;
    // Matched as a part of the text shown, because an error raised in a procedure carries its
    // location along.
    const char* message; // "" for none
    bool done;
    const char* l1_after;
    const char* l1_user_after;
    int l2_after;
    // The change in the order's flag, which starts at 0: 1 for an action that was saved, 0 for one
    // that was refused.
    int flag_added;
};

// The same call checks or unchecks depending on the stored status. Without Ctrl, an empty status
// becomes "Y" with the user's name, and "Y" becomes "N" with the name emptied. With Ctrl, "Y" and
// "D" change places and the name stays. A row of level 2 leaves the level-1 columns as they were
// and adds or removes a CMSCK row. Each case runs on fresh database copies, so the rows do not
// influence one another.
const Tcase cases[] = {
    {"demo checks level 1", false, 1, "SO260001", "", "", false, false, "", true, "Y", "演示用户", 0, 1},
    {"demo unchecks his check", false, 1, "SO260001", "Y", "演示用户", false, false, "", true, "N", "", 0, 1},
    {"the procedure refuses an order without lines", false, 1, "SO260006", "", "", false, false,
     "单据没有明细,不能审核!", false, "", "", 0, 0},
    {"another user's check without cross-check", false, 1, "SO260001", "Y", "系统管理员", false, false,
     "不能撤消其它用户的记录!", false, "Y", "系统管理员", 0, 0},
    {"an empty check user does not block", false, 1, "SO260001", "Y", "", false, false, "", true, "N", "", 0, 1},
    {"uncheck under a checked level 2", false, 1, "SO260001", "Y", "演示用户", true, false, "上级已审核,不能撤消!",
     false, "Y", "演示用户", 1, 0},
    {"check under a checked level 2", false, 1, "SO260001", "", "", true, false, "上级已审核,不能操作!", false, "",
     "", 1, 0},
    {"the administrator unchecks another user's check", true, 1, "SO260001", "Y", "演示用户", false, false, "", true,
     "N", "", 0, 1},
    {"level 2 over a checked level 1", true, 2, "SO260001", "Y", "演示用户", false, false, "", true, "Y", "演示用户",
     1, 1},
    {"level 2 over an unchecked level 1 with can_checkuncheck", true, 2, "SO260001", "", "", false, false, "", true,
     "", "", 1, 1},
    {"level 2 unchecked", true, 2, "SO260001", "Y", "系统管理员", true, false, "", true, "Y", "系统管理员", 0, 1},
    {"level 2's procedure fails", true, 2, "SO260006", "Y", "系统管理员", false, false, "单据没有明细,不能复核!", false,
     "Y", "系统管理员", 0, 0},
    {"Ctrl voids a checked order", true, 1, "SO260001", "Y", "演示用户", false, true, "", true, "D", "演示用户", 0, 1},
    {"Ctrl restores a void order keeping its user", true, 1, "SO260001", "D", "演示用户", false, true, "", true, "Y",
     "演示用户", 0, 1},
    {"a void order without Ctrl stays", true, 1, "SO260001", "D", "演示用户", false, false, "", false, "D", "演示用户",
     0, 0},
};

class AuditCases : public Audit, public ::testing::WithParamInterface<Tcase> {};

// Runs one row of the table: stores the starting status, acts once through check_record, then
// compares the return value, the messages, the stored order and the row in the form.
TEST_P(AuditCases, ChangesStatusRowAndFlagOrRefuses)
{
    const Tcase& c = GetParam();
    const QString doc = QString::fromLatin1(c.doc);
    if (*c.l1)
        set_level1(doc, QString::fromUtf8(c.l1), QString::fromUtf8(c.l1_user));
    if (c.l2)
        set_level2(doc, dftest::admin_nm);
    TF_dbchild* f = open_as(c.admin);
    ASSERT_TRUE(f);
    ASSERT_TRUE(go_to(f, doc));
    Tcheck_property_rec* flow = level(f, c.level);
    ASSERT_TRUE(flow);
    if (c.level == 2)
        f->set_cur_check(flow);
    // Done for level 1 too, so both levels act on a master read with the text of the flow that is
    // current.
    requery(f);
    ASSERT_TRUE(go_to(f, doc));
    ctrl(c.ctrl);
    // Messages from opening and requerying the form must not count as messages of the action.
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    const bool done = f->check_record(flow, true, false);
    EXPECT_EQ(done, c.done);
    QStringList shown;
    for (const auto& call : rec.calls)
        if (call.kind != rv::msg::Kind::Question)
            shown << call.text;
        else // voiding and restoring are asked with 是 and 取消
            EXPECT_EQ(call.buttons, rv::msg::Buttons::YesCancel) << call.text.toStdString();
    if (*c.message) {
        ASSERT_EQ(shown.size(), 1);
        // A procedure's error comes with where it was raised.
        EXPECT_TRUE(shown.first().contains(QString::fromUtf8(c.message))) << shown.first().toStdString();
    }
    else
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    const Tstored s = stored(doc);
    EXPECT_EQ(s.status, QString::fromUtf8(c.l1_after));
    EXPECT_EQ(s.user, QString::fromUtf8(c.l1_user_after));
    EXPECT_EQ(s.level2, c.l2_after);
    EXPECT_EQ(s.flag, c.flag_added);
    // The row in the form shows what the database holds.
    auto unchecked_as_empty = [](const QString& s) { return s == QLatin1String("N") ? QString() : s; };
    // A status of "N" and an empty one both mean unchecked, so both sides are reduced to empty
    // before comparing. For level 2 the expected value comes from the row count: 1 gives "Y", 0
    // gives an empty string.
    EXPECT_EQ(unchecked_as_empty(flow->status_field->asString().trimmed()),
              unchecked_as_empty(c.level == 1 ? QString::fromUtf8(c.l1_after) : QString(c.l2_after ? "Y" : "")));
    // Whether the action was saved or refused, no pending edit may stay in the master, or a later
    // save would write it.
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the index is used, as
// in "case0", and not the descriptive text with its spaces.
INSTANTIATE_TEST_SUITE_P(Table, AuditCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Tcase>& i) { return "case" + std::to_string(i.index); });

// --- rights and the print record ---------------------------------------------------------

TEST_F(Audit, RightsOfTheFlowAndTheBillTypeRefuse)
{
    struct {
        const char* sql; // on the system database
        // True starts from an order the user checked himself, so the attempt is an uncheck and
        // cannot fail for being another user's check.
        bool checked;
        const char* message;
    } rows[] = {
        {"update p_check_purview set can_check='N' where user_no='demo' and check_id=2011", false, "无该操作权限"},
        {"update p_check_purview set can_uncheck='N' where user_no='demo' and check_id=2011", true, "无该操作权限!"},
        {"update p_bill_purview set can_check='N' where user_no='demo' and bill_type='SO01'", false,
         "无权限审核该类型的单据!"},
        {"update p_bill_purview set can_uncheck='N' where user_no='demo' and bill_type='SO01'", true,
         "无权限撤消该类型的单据!"},
        {"insert into p_check_purview (sys_id, user_no, check_id, can_check, can_uncheck) "
         "values (5, 'demo', 2012, 'Y', 'Y')",
         false, "下级未审核,不能越级审核!"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message);
        // The rows share one test database, so the order goes back to unchecked with flag 0 before
        // each.
        erp_exec(QStringLiteral("update demo_order_m set checked=null, check_user=null, flag=0"));
        if (r.checked)
            set_level1(QStringLiteral("SO260001"), QStringLiteral("Y"), dftest::demo_nm);
        sys_exec(QString::fromLatin1(r.sql));
        // A new form for each row, opened after the rights were changed. The earlier ones stay
        // open until TearDown deletes them.
        TF_dbchild* f = open_as(false);
        ASSERT_TRUE(f);
        ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
        // The row whose message begins with 下级 is about level 2. It gives the user the right to
        // check level 2 while level 1 is still unchecked, which has to be refused, unlike the
        // administrator's case in the table above.
        Tcheck_property_rec* flow = QByteArray(r.message).startsWith("下级") ? level(f, 2) : level(f, 1);
        ASSERT_TRUE(flow);
        if (flow == level(f, 2)) {
            ASSERT_TRUE(f->has_multilevel);
            f->set_cur_check(flow);
            requery(f);
            ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
        }
        rec.calls.clear();
        EXPECT_FALSE(f->check_record(flow, false, false));
        EXPECT_EQ(last_error_text(), QString::fromUtf8(r.message));
        EXPECT_EQ(stored(QStringLiteral("SO260001")).flag, 0);
        // Gives back what the row took away, including the level-2 right the last row inserts, so
        // each refusal has a single cause.
        sys_exec(QStringLiteral("update p_check_purview set can_check='Y', can_uncheck='Y' where user_no='demo'"));
        sys_exec(QStringLiteral("delete from p_check_purview where user_no='demo' and check_id=2012"));
        sys_exec(QStringLiteral("update p_bill_purview set can_check='Y', can_uncheck='Y' where user_no='demo'"));
    }
}

TEST_F(Audit, APrintedOrderIsNotUncheckedUnlessItsRowAllowsIt)
{
    set_level1(QStringLiteral("SO260001"), QStringLiteral("Y"), dftest::demo_nm);
    // The print record is found by system, bill type and bill number. Its user and date reappear
    // in the refusal, which is why the expected text below begins with them.
    sys_exec(QStringLiteral("insert into p_print (sys_id, bill_type, bill_no, rec_id, prt_num, user_nm, prt_date) "
                            "values ('5', 'SO01', 'SO260001', '*', 1, '演示用户', '2026-03-05 10:20:30')"));
    TF_dbchild* f = open_as(false);
    ASSERT_TRUE(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    EXPECT_FALSE(f->check_record(level(f, 1), false, false));
    EXPECT_TRUE(last_error_text().startsWith(QStringLiteral("该单据已打印,不能撤消，参考信息(演示用户 2026-03-05")))
        << last_error_text().toStdString();
    EXPECT_EQ(stored(QStringLiteral("SO260001")).status, QStringLiteral("Y"));

    // The form stays open and is not requeried, so the second attempt succeeds only because the
    // print record is read again at each check.
    sys_exec(QStringLiteral("update p_print set can_unchk='Y'"));
    EXPECT_TRUE(f->check_record(level(f, 1), false, false));
    EXPECT_EQ(stored(QStringLiteral("SO260001")).status, QStringLiteral("N"));
}

TEST_F(Audit, ARowChangedByAnotherUserIsRefused)
{
    TF_dbchild* f = open_as(false);
    ASSERT_TRUE(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    // The form read the row with flag 0 and the database now holds 5. That difference is how the
    // check notices a change made behind its back, and it must refuse rather than overwrite.
    erp_exec(QStringLiteral("update demo_order_m set flag=5 where doc_no='SO260001'"));
    EXPECT_FALSE(f->check_record(level(f, 1), false, false));
    EXPECT_EQ(last_error_text(), QStringLiteral("该记录已被其它用户更改,请重请查询审核!"));
    EXPECT_EQ(stored(QStringLiteral("SO260001")).status, QString());
}

// Another transaction open: the check says so once and writes nothing.
TEST_F(Audit, ACheckWhileATransactionIsOpenSaysSoOnce)
{
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    // The transaction is opened on the system database although the order lies in the business
    // one. RecordTest registers this connection with trans_connection_add, so an open transaction
    // there is enough to hold the check back.
    dm->morvi_sys.startTransaction();
    rec.calls.clear();
    EXPECT_FALSE(f->check_record(level(f, 1), false, false));
    dm->morvi_sys.rollback();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("请等待，系统正在事务处理之中...")});
    EXPECT_EQ(stored(QStringLiteral("SO260001")).status, QString());
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

// --- the procedures' transaction --------------------------------------------------------

TEST_F(Audit, AFailingProcedureLeavesItsOwnWritesUndone)
{
    // Both orders are already checked at level 1, so the missing lines of SO260006 are the one
    // reason for its level-2 check to fail, and SO260003 is the counterpart that passes.
    set_level1(QStringLiteral("SO260006"), QStringLiteral("Y"), dftest::admin_nm);
    set_level1(QStringLiteral("SO260003"), QStringLiteral("Y"), dftest::admin_nm);
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    f->set_cur_check(level(f, 2));
    requery(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260006")));
    // Without a flow argument check_record acts on the current one, here level 2 from
    // set_cur_check.
    EXPECT_FALSE(f->check_record(nullptr, false, false));
    // No note remains from the failed run. The success that follows on SO260003 also shows that
    // the failure left no transaction open to block the next check.
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from demo_check_note")), 0);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260003")));
    EXPECT_TRUE(f->check_record(nullptr, false, false));
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from demo_check_note where doc_no='SO260003' and note='Y'")), 1);
    EXPECT_EQ(erp_count(QStringLiteral("select count(*) from cmsck where ck001=2012 and ck003='SO260003' and "
                                       "ck005='系统管理员' and creator='系统管理员'")),
              1);
    // The check was logged at level 2 with the flow's number.
    EXPECT_EQ(log_count(QStringLiteral("select count(*) from p_sys_logm where opr_type='check' and check_id=2012 "
                                       "and bill_no='SO260003'")),
              1);
}

// A check step has to report success: a procedure that never sets
// @return_succ (p_demo_check_order only looks at the lines) fails the check.
TEST_F(Audit, ACheckStepThatDoesNotSaySuccFails)
{
    // Replaced before the form is opened. SO260001 has lines, so the procedure itself raises
    // nothing and the failure comes from the success report it does not give.
    sys_exec(QStringLiteral("update p_check_d set prc_nm='p_demo_check_order' where sys_id=5 and check_id=2011"));
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    rec.calls.clear();
    EXPECT_FALSE(f->check_record(level(f, 1), false, false));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("执行过程失败")});
    EXPECT_EQ(stored(QStringLiteral("SO260001")).status, QString());
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
}

TEST_F(Audit, UpdateNKeepsTheStatusLocalButWritesTheLevelRow)
{
    set_level1(QStringLiteral("SO260003"), QStringLiteral("Y"), dftest::admin_nm);
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    Ttable_property_rec* t = table(f, "01");
    // With this option the master table itself is not written: the order's flag stays 0, while the
    // CMSCK row is stored and the form's status field shows "Y".
    t->data = std::make_unique<QStringList>(QStringList{QStringLiteral("update=N")});
    f->set_cur_check(level(f, 2));
    requery(f);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260003")));
    EXPECT_TRUE(f->check_record(nullptr, false, false));
    EXPECT_EQ(stored(QStringLiteral("SO260003")).level2, 1);
    EXPECT_EQ(stored(QStringLiteral("SO260003")).flag, 0);
    EXPECT_EQ(level(f, 2)->status_field->asString().trimmed(), QStringLiteral("Y"));
}

// --- the batch -----------------------------------------------------------------------------

TEST_F(Audit, BatchActsOnTheRowsOfTheFocusedRowsStatus)
{
    set_level1(QStringLiteral("SO260004"), QStringLiteral("Y"), dftest::demo_nm);
    TF_dbchild* f = open_as(false);
    ASSERT_TRUE(f);
    // SO260001 comes first and so is the focused row. It is unchecked, which makes this a checking
    // batch that passes over SO260004.
    ASSERT_NO_FATAL_FAILURE(select_orders(f, {QStringLiteral("SO260001"), QStringLiteral("SO260003"),
                                              QStringLiteral("SO260004"), QStringLiteral("SO260005"),
                                              QStringLiteral("SO260006")}));
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    EXPECT_TRUE(f->check_record(nullptr, true, false));
    // One question covers the whole batch and a refused order adds its own message. The batch
    // still returns true although SO260006 was refused.
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("是否审核所选记录?"), QStringLiteral("单据没有明细,不能审核!")}));
    ASSERT_FALSE(rec.calls.isEmpty());
    EXPECT_EQ(rec.calls.first().buttons, rv::msg::Buttons::YesCancel);
    EXPECT_EQ(stored(QStringLiteral("SO260001")).status, QStringLiteral("Y"));
    EXPECT_EQ(stored(QStringLiteral("SO260003")).status, QStringLiteral("Y"));
    EXPECT_EQ(stored(QStringLiteral("SO260004")).flag, 0); // already checked: skipped
    EXPECT_EQ(stored(QStringLiteral("SO260005")).status, QStringLiteral("Y"));
    EXPECT_EQ(stored(QStringLiteral("SO260006")).status, QString());
}

// The batch runs in a step the user sees, counting the selected rows; a stop
// ends it before the next row, and each row checked before it stays checked.
TEST_F(Audit, AStoppedBatchLeavesTheRowsAfterTheStopAsTheyWere)
{
    TF_dbchild* f = open_as(false);
    ASSERT_TRUE(f);
    // Both orders have lines and could be checked, so in the first run nothing but the stop keeps
    // them unchecked.
    const QStringList docs = {QStringLiteral("SO260003"), QStringLiteral("SO260005")};
    ASSERT_NO_FATAL_FAILURE(select_orders(f, docs));
    testsupport::SeenSteps view;
    // Steps are shown in the view for as long as this object lives. It is declared after the view
    // and so destroyed before it.
    const testsupport::StepsShownIn shown_in(&view);
    view.stop = true;
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    f->check_record(nullptr, true, false);
    ASSERT_FALSE(view.seen.isEmpty());
    EXPECT_EQ(view.seen.first(), QStringLiteral("正在批量审核 0/2"));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("是否审核所选记录?")});
    for (const QString& d : docs)
        EXPECT_EQ(stored(d).status, QString()) << d.toStdString();

    // The same two orders again without the stop: they are now checked, which proves the first run
    // left them in a usable state.
    view.stop = false;
    view.seen.clear();
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    ASSERT_NO_FATAL_FAILURE(select_orders(f, docs));
    f->check_record(nullptr, true, false);
    ASSERT_FALSE(view.seen.isEmpty());
    EXPECT_EQ(view.seen.first(), QStringLiteral("正在批量审核 0/2"));
    for (const QString& d : docs)
        EXPECT_EQ(stored(d).status, QStringLiteral("Y")) << d.toStdString();
}

// --- texts ---------------------------------------------------------------------------------

TEST_F(Audit, MultiLevelTextsBindTheFlowsAndTheUser)
{
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->has_multilevel);
    // The plain select carries the CMSCK columns as typed nulls, where the multi-level text joins
    // the table to fill them.
    EXPECT_TRUE(f->select_plain.startsWith(QStringLiteral("SELECT cast(null as varchar(1)) as CMSCK008,"
                                                          "cast(null as varchar(100)) CMSCK007,cast( null as "
                                                          "timestamp) CMSCK006,")));
    EXPECT_TRUE(f->select_multilevel.contains(
        QStringLiteral(" LEFT JOIN CMSCK ON :check_id =CMSCK.CK001  and DEMO_ORDER_M.BILL_TYPE=CMSCK.CK002 and "
                       "DEMO_ORDER_M.DOC_NO=CMSCK.CK003 and '*'=CMSCK.CK004 WHERE 1=1")))
        << f->select_multilevel.toStdString();
    EXPECT_TRUE(f->select_prior_multilevel.endsWith(QStringLiteral(" or DEMO_ORDER_M.CREATOR=:RV_CREATOR_NM)")))
        << f->select_prior_multilevel.toStdString();
    // The creator is compared with a bound parameter, so the user's name must not appear in the
    // text itself.
    EXPECT_FALSE(f->select_prior_multilevel.contains(dftest::admin_nm));

    // A level-2 user without can_showuncheck sees the rows level 1 checked,
    // plus his own.
    set_level1(QStringLiteral("SO260003"), QStringLiteral("Y"), dftest::admin_nm);
    sys_exec(QStringLiteral("insert into p_check_purview (sys_id, user_no, check_id, can_check, can_uncheck) "
                            "values (5, 'demo', 2012, 'Y', 'Y')"));
    // Lets the user see orders of others, so that SO260002 is kept out by the level-1 condition
    // and not by the creator rule.
    sys_exec(QStringLiteral("update p_purview set can_cross_query='Y' where user_no='demo' and program_no=201"));
    TF_dbchild* d = open_as(false);
    ASSERT_TRUE(d);
    d->set_cur_check(level(d, 2));
    EXPECT_TRUE(table(d, "01")->query_sql.contains(QStringLiteral("DEMO_ORDER_M.CHECKED='Y'")))
        << table(d, "01")->query_sql.toStdString();
    requery(d);
    QStringList seen;
    for (d->dbc_m->first(); !d->dbc_m->eof(); d->dbc_m->next())
        seen << d->dbc_m->findField(QStringLiteral("DOC_NO"))->asString().trimmed();
    EXPECT_EQ(seen.size(), 5) << seen.join(u',').toStdString(); // SO260002 is neither checked nor his
    EXPECT_FALSE(seen.contains(QStringLiteral("SO260002")));
}

TEST_F(Audit, CheckFilterBindsItsValues)
{
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    Ttable_property_rec* t = table(f, "01");
    struct {
        int level;
        const char* status;
        bool today, mine;
        const char* sql;
        // The values in the order of their placeholders: the first belongs to :RV_Q1, the second
        // to :RV_Q2.
        QStringList binds;
    } rows[] = {
        {2, "Y", false, false, "coalesce(cmsck.ck008,'')=:RV_Q1", {QStringLiteral("Y")}},
        {2, "N", false, true, "coalesce(cmsck.ck008,'')<>:RV_Q1 and coalesce(cmsck.ck005,'')=:RV_Q2",
         {QStringLiteral("Y"), dftest::admin_nm}},
        {1, "N", false, false,
         "coalesce(DEMO_ORDER_M.CHECKED,'')<>:RV_Q1 AND coalesce(DEMO_ORDER_M.CHECKED,'')<>:RV_Q2",
         {QStringLiteral("Y"), QStringLiteral("D")}},
        {1, "", true, true,
         " cast(DEMO_ORDER_M.CHECK_DATE as date)=:RV_Q1 and coalesce(DEMO_ORDER_M.CHECK_USER,'')=:RV_Q2",
         {session_clock.date().toString(QStringLiteral("yyyy-MM-dd")), dftest::admin_nm}},
    };
    // Unchecked at level 2 means not "Y", while at level 1 a void "D" is excluded as well. An
    // empty status adds no status condition, leaving only the date and user parts.
    for (const auto& r : rows) {
        // A new sink for every row, so the placeholder numbers start again at 1.
        Tbind_sink sink;
        const QString sql =
            get_check_filter(f, t, level(f, r.level), QString::fromLatin1(r.status), r.today, r.mine, sink);
        EXPECT_EQ(sql, QString::fromLatin1(r.sql));
        QStringList values;
        for (const auto& b : sink.binds())
            values << b.second.toString();
        EXPECT_EQ(values, r.binds);
    }
}

TEST_F(Audit, RecordStateAndCheckedLevels)
{
    set_level1(QStringLiteral("SO260003"), QStringLiteral("Y"), dftest::demo_nm);
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    Ttable_property_rec* t = table(f, "01");
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260005")));
    EXPECT_EQ(f->is_record_checked(nullptr, false), 0);
    // An order unchecked at every level gives state 100, and the order checked at the current
    // level gives 222 further down.
    EXPECT_EQ(f->get_record_state(t, nullptr, 0), 100);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260003")));
    // Level 1 is current and checked: 2.
    EXPECT_EQ(f->is_record_checked(nullptr, false), 2);
    EXPECT_EQ(f->get_record_state(t, nullptr, 0), 222);
    // With level 2 current the walk passed it unchecked: 1.
    f->set_cur_check(level(f, 2));
    EXPECT_EQ(f->is_record_checked(nullptr, false), 1);
    EXPECT_EQ(f->is_record_checked(nullptr, true), 0);
}

} // namespace

namespace {

TEST_F(Audit, FieldsNamedEditableStayOpenOnACheckedRecord)
{
    // The option lists table number and field name joined by a colon, with entries separated by
    // semicolons: REMARK of table 01 and QTY of table 02. It is stored before the form is opened,
    // which is when the flow picks it up.
    sys_exec(QStringLiteral("update p_check_d set data='edit_field=01:REMARK;02:QTY' where check_id=2011"));
    set_level1(QStringLiteral("SO260003"), QStringLiteral("Y"), dftest::admin_nm);
    TF_dbchild* f = open_as(true);
    ASSERT_TRUE(f);
    Tcheck_property_rec* flow = level(f, 1);
    ASSERT_TRUE(flow->has_edit_field);
    f->set_cur_table(table(f, "01"));
    TField_property_rec* remark = f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"));
    TField_property_rec* cust = f->get_field_property(QStringLiteral("01"), QStringLiteral("CUST_NO"));
    ASSERT_TRUE(remark && cust);
    // Both fields must be enabled by default, or the disabled CUST_NO below would prove nothing
    // about set_edit_when_checked.
    ASSERT_TRUE(remark->enabled_def && cust->enabled_def);

    ASSERT_TRUE(go_to(f, QStringLiteral("SO260003")));
    // The call judges the current row, so it has to be repeated after moving to another order. On
    // this checked order the named field stays open and the others are closed.
    f->set_edit_when_checked(flow);
    EXPECT_TRUE(f->edit_when_checked_on);
    EXPECT_TRUE(remark->enabled);
    EXPECT_TRUE(remark->edit_when_checked);
    EXPECT_FALSE(cust->enabled);

    ASSERT_TRUE(go_to(f, QStringLiteral("SO260004")));
    // SO260004 is unchecked, so the restriction left by the previous order has to be lifted and
    // CUST_NO returns to its default.
    f->set_edit_when_checked(flow);
    EXPECT_FALSE(f->edit_when_checked_on);
    EXPECT_TRUE(cust->enabled);
}

} // namespace
