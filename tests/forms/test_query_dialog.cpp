// The query-parameter dialog on the demo's sales order (201): the safe
// condition module as a table, the where texts and bound values the dialog
// builds, the rows the reopened form shows, saved queries and the
// multi-value selection's private rows.

#include "dataform/fixture.h"

#include "forms/input_barcode.h"
#include "forms/multi_select.h"
#include "forms/param_sql.h"
#include "forms/params.h"

#include "dataform/safe_condition.h"

#include "support/clicks.h"
#include "support/db.h"

#include "shell/dataset_helpers.h"
#include "shell/select_dialog.h"
#include "shell/session_lists.h"

#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/query_params.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

using dftest::DataFormTest;

// --- the safe module ----------------------------------------------------------

Tcaption_map demo_captions()
{
    // The third argument marks a numeric column. It matters for like: a numeric column such as 汇率
    // is compared through cast(DEMO_ORDER_M.EX_RATE as varchar(40)), while the two text columns go
    // into the comparison as they are. The expected texts below depend on these three flags.
    Tcaption_map m;
    m.add(QStringLiteral("客户编号"), QStringLiteral("DEMO_ORDER_M.CUST_NO"), false);
    m.add(QStringLiteral("订单号"), QStringLiteral("DEMO_ORDER_M.DOC_NO"), false);
    m.add(QStringLiteral("汇率"), QStringLiteral("DEMO_ORDER_M.EX_RATE"), true);
    return m;
}

// One typed text and what must come of it. The values in binds stand in the order of their
// numbers, so the first belongs to :RV_Q1, the second to :RV_Q2 and so on. A refused text has no
// sql and an empty list.
struct SafeCase {
    const char* text;
    const char* sql; // nullptr: refused
    QStringList binds;
};

// Runs safe_condition on a table of texts. A caption in brackets becomes its column, and each
// literal leaves the text for a numbered parameter, including the filler of a coalesce: [汇率] >=
// 1.5 written with coalesce([汇率],0) gives two binds, 0 and then 1.5. The result is built anew from
// the recognised parts rather than copied, so keywords come out in lower case, the leading blank
// goes and a line break before "or" becomes one blank.
TEST(SafeCondition, TextsBecomeColumnsAndBoundValues)
{
    // The accepted entries fix the exact wording of the result, so a change in spacing or in the
    // casts shows here first. Patterns after like are cast to varchar(8191), whatever the column.
    // Among the refused ones are forms that are valid SQL but outside the grammar: a literal on
    // the left side, a function around the caption, != and an exponent as in 1e3.
    const SafeCase cases[] = {
        // what the condition builder writes
        {" (coalesce([客户编号],'') = 'C001')", "(coalesce(DEMO_ORDER_M.CUST_NO,:RV_Q1) = :RV_Q2)", {"", "C001"}},
        {" (coalesce([客户编号],'') = 'C001')\n or (coalesce([汇率],0) >= 1.5)",
         "(coalesce(DEMO_ORDER_M.CUST_NO,:RV_Q1) = :RV_Q2) or (coalesce(DEMO_ORDER_M.EX_RATE,:RV_Q3) >= :RV_Q4)",
         {"", "C001", "0", "1.5"}},
        {" (coalesce([客户编号],'') in ('C001','C002'))", "(coalesce(DEMO_ORDER_M.CUST_NO,:RV_Q1) in (:RV_Q2,:RV_Q3))",
         {"", "C001", "C002"}},
        {" (coalesce([汇率],0) in (1,2))", "(coalesce(DEMO_ORDER_M.EX_RATE,:RV_Q1) in (:RV_Q2,:RV_Q3))", {"0", "1", "2"}},
        {" (coalesce([订单号],'') like '%26%')", "(coalesce(DEMO_ORDER_M.DOC_NO,:RV_Q1) like cast(:RV_Q2 as varchar(8191)))", {"", "%26%"}},
        // typed by hand: case, quotes, not, null, a number compared as text
        {"[客户编号] = 'O''Brien' AND NOT ([订单号] is null)",
         "DEMO_ORDER_M.CUST_NO = :RV_Q1 and not (DEMO_ORDER_M.DOC_NO is null)", {"O'Brien"}},
        {"[汇率] like '1%' or [客户编号] not in ('x')",
         "cast(DEMO_ORDER_M.EX_RATE as varchar(40)) like cast(:RV_Q1 as varchar(8191)) or DEMO_ORDER_M.CUST_NO not in (:RV_Q2)", {"1%", "x"}},
        {"  ", "", {}},
        // refused
        {"1=1) or (1=1", nullptr, {}},
        {"[客户编号] = 'a'; drop table x", nullptr, {}},
        {"[客户编号] in (select cust_no from demo_customer)", nullptr, {}},
        {"[客户编号] = 'a' -- comment", nullptr, {}},
        {"[客户编号] = 'a' /* c */", nullptr, {}},
        {"[客户编号] = 'a", nullptr, {}},
        {"([客户编号] = 'a'", nullptr, {}},
        {"[无此栏位] = 'a'", nullptr, {}},
        {" (coalesce([汇率],0) = 1 or 1=1)", nullptr, {}},
        {"[客户编号] != 'a'", nullptr, {}},
        {"[客户编号] == 'a'", nullptr, {}},
        {"upper([客户编号]) = 'A'", nullptr, {}},
        {"'a' = [客户编号]", nullptr, {}},
        {"[客户编号] = \"a\"", nullptr, {}},
        {"[客户编号] = 1e3", nullptr, {}},
    };
    const Tcaption_map captions = demo_captions();
    for (const SafeCase& c : cases) {
        // A new sink for each case, because the numbering runs on within one sink. With a shared
        // one the second case would start at :RV_Q3 and no expected text would match.
        Tbind_sink sink;
        QString sql;
        const bool ok = safe_condition(QString::fromUtf8(c.text), captions, sink, sql);
        EXPECT_EQ(ok, c.sql != nullptr) << c.text;
        if (!c.sql) {
            // A refusal must leave no binds behind, even when a valid part came first. In "[客户编号]
            // = 'a'; drop table x" the literal 'a' has been read before the semicolon is met, yet
            // the sink has to be empty afterwards.
            EXPECT_TRUE(sink.binds().empty()) << c.text;
            continue;
        }
        EXPECT_EQ(sql, QString::fromUtf8(c.sql)) << c.text;
        QStringList values;
        // Values are compared by their text, so the test fixes what is bound and in which order,
        // but not whether 1.5 is held as a number or as a string.
        for (const auto& b : sink.binds())
            values << b.second.toString();
        EXPECT_EQ(values, c.binds) << c.text;
    }
}

// The same kind of table for safe_order, which takes no sink because an order holds no values. A
// bare caption is given the words "order by", an empty text stays empty, and a direction is kept
// when it was written. Positions such as "order by 1" and subselects are refused, since each item
// has to be a known caption.
TEST(SafeCondition, Orders)
{
    const Tcaption_map captions = demo_captions();
    struct Case {
        const char* text;
        const char* sql;
    } cases[] = {
        {" order by [订单号] desc ,[客户编号] asc", "order by DEMO_ORDER_M.DOC_NO desc, DEMO_ORDER_M.CUST_NO asc"},
        {"[汇率]", "order by DEMO_ORDER_M.EX_RATE"},
        {"", ""},
        {" order by [订单号] desc; drop table x", nullptr},
        {" order by [无此栏位]", nullptr},
        {" order by 1", nullptr},
        {" order by [订单号], (select 1 from rdb$database)", nullptr},
    };
    for (const Case& c : cases) {
        QString sql;
        const bool ok = safe_order(QString::fromUtf8(c.text), captions, sql);
        EXPECT_EQ(ok, c.sql != nullptr) << c.text;
        if (c.sql) {
            EXPECT_EQ(sql, QString::fromUtf8(c.sql)) << c.text;
        }
    }
}

// Fixes what counts as a number when a condition is built: an optional sign, digits, and a point
// with digits on both sides of it, with blanks around the whole allowed. So "+3.25" and " 4 "
// pass, while "1.", ".5" and the comma list "1,2" do not.
TEST(SafeCondition, PlainNumbers)
{
    for (const char* yes : {"1", "-2", "+3.25", " 4 "})
        EXPECT_TRUE(is_plain_number(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "1 or 1=1", "1e3", "1.", ".5", "0x10", "1,2"})
        EXPECT_FALSE(is_plain_number(QString::fromLatin1(no))) << no;
}

// The database names a refused value by its parameter; the user reads the
// caption he compared it with. Names that only begin alike stay apart, and
// values of no caption keep their name.
TEST(SafeCondition, DatabaseTextsNameTheCaptions)
{
    // The map is built here rather than taken from demo_captions, with the short prefix M. The
    // labels asked for below are the captions, not these column names.
    Tcaption_map captions;
    captions.add(QStringLiteral("汇率"), QStringLiteral("M.EX_RATE"), true);
    captions.add(QStringLiteral("客户编号"), QStringLiteral("M.CUST_NO"), false);
    Tbind_sink sink(QStringLiteral("RV_Q"));
    // Takes up RV_Q1 with a value that belongs to no caption. This gives the later checks both an
    // unlabelled parameter and a name that is the beginning of RV_Q10 to RV_Q13.
    sink.add(QStringLiteral("today"));
    QString sql;
    // Ten codes are needed to reach two-digit numbers. RV_Q1 is already taken, the codes become
    // RV_Q2 to RV_Q11, the 0 inside coalesce becomes RV_Q12 and 'abc' becomes RV_Q13, which makes
    // the 13 binds asserted next.
    const QString text = QStringLiteral("[客户编号] in ('C001','C002','C003','C004','C005','C006','C007','C008',"
                                        "'C009','C010') or coalesce([汇率], 0) > 'abc'");
    ASSERT_TRUE(safe_condition(text, captions, sink, sql));
    ASSERT_EQ(sink.binds().size(), 13u);
    // The name is asked for in lower case on purpose: the database may write a parameter's name in
    // another case than the sink gave it, and the label has to be found all the same.
    EXPECT_EQ(sink.label_of(QStringLiteral("rv_q13")), QStringLiteral("汇率"));
    EXPECT_EQ(sink.label_of(QStringLiteral("RV_Q1")), QString());
    struct Case {
        const char* db;
        const char* user;
    };
    // In the first two texts the quoted parameter name turns into the words for "field" and its
    // caption. In the third the colon goes with the name, and RV_Q1 at the end stays, although
    // RV_Q13 begins with the same letters. A plain text replacement of RV_Q1 would have damaged
    // the longer name.
    const Case cases[] = {
        {"参数'rv_q13'的值'abc'不能转换成数字", "字段“汇率”的值'abc'不能转换成数字"},
        {"参数'RV_Q2'的值太长", "字段“客户编号”的值太长"},
        {"conversion error for :RV_Q13 near RV_Q1", "conversion error for 汇率 near RV_Q1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sink.user_text(QString::fromUtf8(c.db)), QString::fromUtf8(c.user)) << c.db;
}

// --- the dialog on the demo form -------------------------------------------------

class QueryDialog : public DataFormTest {
protected:
    // Prepares five orders whose differences carry the expected lists of the tests below. Customer
    // C001 has SO260001 and SO260003, C002 has the other three. 系统管理员 created 02 and 04, 演示用户 01,
    // 03 and 05. Orders 02 and 03 are checked. Item P001 is on 01, 04 and 05, item P002 on 01, 02
    // and 03. Changing one of these rows changes the result of several tests at once.
    void SetUp() override
    {
        // The base comes first because the lines after it already use its connections, its lists
        // and its erp_exec.
        DataFormTest::SetUp();
        // Every date of the fixture from one instant, the session's start:
        // "today" stays the day of the orders made today across midnight.
        session_clock = dm->morvi_erp.scalar(QStringLiteral("select localtimestamp from rdb$database")).toDateTime();
        ASSERT_TRUE(session_clock.isValid());
        // The instant is written out as a typed literal with milliseconds, so that it can stand in
        // the statements wherever the database's own clock stood.
        const QString now = QStringLiteral("cast('%1' as timestamp)").arg(session_clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        const QString today = QStringLiteral("cast('%1' as date)").arg(session_clock.date().toString(QStringLiteral("yyyy-MM-dd")));
        // The two orders that come with the demo get the session's instant as their creation time.
        // That makes them exactly the rows of "today", since the three added below are created 3,
        // 10 and 40 days earlier.
        erp_exec(QStringLiteral("update DEMO_ORDER_M set CREATE_DATE = %1 where DOC_NO in ('SO260001','SO260002')").arg(now));
        user_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(QStringLiteral("user.ini")));
        lists->load_multi_selects();
        // Three more orders beside the demo's two: both users, several
        // dates and customers, one of them checked.
        static const char* const orders[] = {
            "INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM, CHECKED, CHECK_USER, CHECK_DATE) VALUES ('SO01', 'SO260003', CURRENT_DATE - 40, 'C001', 'RMB', 1.000000, '1', '上月订单', 'DEMO', '演示用户', CURRENT_TIMESTAMP - 40, 0, 0, 'Y', '系统管理员', CURRENT_TIMESTAMP - 39)",
            "INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG) VALUES ('SO260003', '0001', 'P002', 3.00, 860.0000, 2580.00, 13.00, 296.81, 2283.19, 'DEMO', '演示用户', CURRENT_TIMESTAMP - 40, 0)",
            "INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM) VALUES ('SO01', 'SO260004', CURRENT_DATE - 10, 'C002', 'RMB', 1.000000, '2', '待审订单', 'DEMO', '系统管理员', CURRENT_TIMESTAMP - 10, 0, 0)",
            "INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG) VALUES ('SO260004', '0001', 'P001', 5.00, 320.0000, 1600.00, 13.00, 184.07, 1415.93, 'DEMO', '系统管理员', CURRENT_TIMESTAMP - 10, 0)",
            "INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG, PRT_NUM) VALUES ('SO01', 'SO260005', CURRENT_DATE - 3, 'C002', 'RMB', 1.000000, '1', '演示用户的待审订单', 'DEMO', '演示用户', CURRENT_TIMESTAMP - 3, 0, 0)",
            "INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG) VALUES ('SO260005', '0001', 'P001', 1.00, 320.0000, 320.00, 13.00, 36.81, 283.19, 'DEMO', '演示用户', CURRENT_TIMESTAMP - 3, 0)"};
        // Replaces the clock words by the fixed literals before running each insert. The day
        // arithmetic behind them stays, so "CURRENT_DATE - 40" becomes a cast date minus 40 days.
        // Neither of the two words is contained in the other, so the order of the replacements
        // does not matter.
        for (const char* sql : orders)
            erp_exec(QString::fromUtf8(sql).replace(QStringLiteral("CURRENT_TIMESTAMP"), now).replace(QStringLiteral("CURRENT_DATE"), today));
    }
    // Quick parameters that a test adds are stored in p_program_param_ext, so the table is emptied
    // here; otherwise they would appear as further rows in the dialogs of the next test. The
    // base's TearDown runs last, because the deletes still need its connections.
    void TearDown() override
    {
        erp_exec(QStringLiteral("delete from DEMO_ORDER_M where DOC_NO in ('SO260003','SO260004','SO260005')"));
        sys_exec(QStringLiteral("delete from p_program_param_ext"));
        user_ini.reset();
        DataFormTest::TearDown();
    }

    // Uses EXPECT_NE because a function that returns a value cannot use the ASSERT macros, which
    // return without one. A form that fails to open is therefore reported here, and the null
    // pointer still goes back to the caller.
    TF_dbchild* order_form()
    {
        TF_dbchild* f = open_form(program(QStringLiteral("201")));
        EXPECT_NE(f, nullptr);
        return f;
    }

    // The dialog as the query command makes it.
    std::unique_ptr<TF_params> dialog(TF_dbchild* f)
    {
        // The dialog works directly on the parameters of the form's main dataset, not on a copy.
        // They are first cleared, then given the system values and then the form's own, so that a
        // new dialog does not start from what the last run left in them. Keep this order, as the
        // later steps fill in what the first one empties.
        rv::db::Params& ps = f->dbc_m->params();
        params_clear(ps, false);
        params_fill_sys(ps);
        f->fill_params(ps);
        // The table number "00" opens the dialog as the form's query; the last test of the file
        // passes "01" and gets the parameter mode instead. FormShow is called by hand, so that
        // tests which do not show the window still get a filled grid.
        auto d = std::make_unique<TF_params>(nullptr, QStringLiteral("00"), &ps, f);
        d->FormShow();
        return d;
    }

    // Reads the order numbers the form shows now. It walks the dataset to its end, so a test that
    // goes on with a particular row has to position again. The list is sorted, which makes it
    // independent of the query's order; tests about ordering read the rows themselves.
    static QStringList doc_nos(TF_dbchild* f)
    {
        QStringList out;
        for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
            out << f->dbc_m->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed();
        out.sort();
        return out;
    }

    // Picks the values the dialog bound for its where text out of those bound for the table, and
    // writes them as "RV_Q1=Y". The form's other parameters are left out by the prefix.
    static QStringList bound(Ttable_property_rec* t)
    {
        QStringList out;
        for (const auto& [name, value] : t->bound_params)
            if (name.startsWith(QLatin1String("RV_Q")))
                out << name + u'=' + value.toString();
        return out;
    }

    // Writes straight into the value column, without the cell's editor. In this grid column 1
    // holds the parameter's number, 2 its name, 3 its value and 4 the text a lookup puts beside
    // it. The ASSERT leaves only this helper when the row is missing; the calling test goes on.
    static void set_value(TF_params& d, const QString& param_no, const QString& value)
    {
        const int r = d.grid_row_of(param_no);
        ASSERT_GE(r, 0) << param_no.toStdString();
        d.Sgrid_query->item(r, 3)->setText(value);
    }
};

// With the status 未审 alone the where text has to consist of the check condition and nothing more.
// The coalesce turns a null CHECKED into an empty text, so orders that were never checked pass
// both comparisons: SO260001, 04 and 05. Index 1 then gives the complement, 02 and 03.
TEST_F(QueryDialog, UncheckedWithAPlainFlowIsTheCheckConditionAlone)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    // The dialog is not shown in this test, so isVisible would be false for everything in it.
    // isVisibleTo asks whether the panel would appear once the dialog does.
    ASSERT_TRUE(d->pnl_check->isVisibleTo(d.get()));
    EXPECT_EQ(d->cmb_check->currentText(), QStringLiteral("订单审核"));
    d->cmb_check_status->setCurrentIndex(0); // 未审
    d->bt_OKClick();
    EXPECT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    EXPECT_EQ(t1->params_where, QStringLiteral("coalesce(DEMO_ORDER_M.CHECKED,'')<>:RV_Q1 AND "
                                               "coalesce(DEMO_ORDER_M.CHECKED,'')<>:RV_Q2"));
    EXPECT_EQ(bound(t1), (QStringList{QStringLiteral("RV_Q1=Y"), QStringLiteral("RV_Q2=D")}));
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260004"),
                                       QStringLiteral("SO260005")}));
    // "已审", shown again at the next opening
    auto again = dialog(f);
    // The second dialog is a new object, so the choice it shows must have been kept by the form,
    // not by the first dialog.
    EXPECT_EQ(again->cmb_check_status->currentIndex(), 0);
    again->cmb_check_status->setCurrentIndex(1);
    again->bt_OKClick();
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260002"), QStringLiteral("SO260003")}));
}

// Two ticks that restrict by the record's creation: the day of CREATE_DATE and the CREATOR. The
// timestamp is cast to a date, so the time of day plays no part. The test runs as 系统管理员, hence 02
// and 04 for the user's own records.
TEST_F(QueryDialog, TodayAndMineOfNewRecords)
{
    TF_dbchild* f = order_form();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    auto d = dialog(f);
    ASSERT_TRUE(d->ck_show_now->isEnabled());
    d->ck_show_now->setChecked(true);
    d->bt_OKClick();
    EXPECT_EQ(t1->params_where, QStringLiteral(" cast(DEMO_ORDER_M.CREATE_DATE as date)=:RV_Q1"));
    // The expected day comes from session_clock, not from the local clock, so the comparison holds
    // when the test runs across midnight.
    EXPECT_EQ(bound(t1), QStringList{QStringLiteral("RV_Q1=") + session_clock.date().toString(QStringLiteral("yyyy-MM-dd"))});
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260002")}));

    auto mine = dialog(f);
    EXPECT_TRUE(mine->ck_show_now->isChecked());
    // The tick for today was remembered by the form and has to be removed. With both ticks set,
    // the two conditions would hold together and only SO260002 would be left.
    mine->ck_show_now->setChecked(false);
    mine->ck_show_user->setChecked(true);
    mine->bt_OKClick();
    EXPECT_EQ(t1->params_where, QStringLiteral("DEMO_ORDER_M.CREATOR=:RV_Q1"));
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260002"), QStringLiteral("SO260004")}));
}

// Follows the form's own parameters through three runs: all empty, a range with a customer, and a
// value list. An empty parameter does not drop out of the select; it gets a value that lets rows
// through, the outermost bounds for a range and "%" for one compared with like.
TEST_F(QueryDialog, RangesQuickParametersAndValueLists)
{
    TF_dbchild* f = order_form();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    auto d = dialog(f);
    // Empty range bounds reach the select as the open bound texts.
    d->bt_OKClick();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_m->params().find(QStringLiteral("DOC_DATE1"))->value.toString(), range_low_text());
    EXPECT_EQ(f->dbc_m->params().find(QStringLiteral("DOC_DATE2"))->value.toString(), range_high_text());
    EXPECT_EQ(f->dbc_m->params().find(QStringLiteral("CUST_NO"))->value.toString(), QStringLiteral("%"));
    EXPECT_EQ(doc_nos(f).size(), 5);

    // A date range and a customer.
    auto range = dialog(f);
    // Fifteen days back keeps the orders made 10 and 3 days ago and leaves out the one of 40 days
    // ago. The customer C002 then removes SO260001, which lies inside the range.
    set_value(*range, QStringLiteral("doc_date1"), session_clock.date().addDays(-15).toString(QStringLiteral("yyyy-MM-dd")));
    set_value(*range, QStringLiteral("doc_date2"), session_clock.date().toString(QStringLiteral("yyyy-MM-dd")));
    set_value(*range, QStringLiteral("cust_no"), QStringLiteral("C002"));
    range->bt_OKClick();
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260002"), QStringLiteral("SO260004"),
                                       QStringLiteral("SO260005")}));

    // Three values in the value list: one "in" with three bound values; the
    // parameter itself keeps every row ("%" for a fuzzy one).
    auto list = dialog(f);
    // The second argument of Sgrid_queryDblClick says that Ctrl is held, which opens the value
    // list instead of the lookup. The list belongs to the parameter of the row passed in, and
    // saving it writes the marker [多值] into that row's value cell in place of the values.
    const int r = list->grid_row_of(QStringLiteral("doc_no"));
    list->Sgrid_queryDblClick(r, true);
    ASSERT_TRUE(list->pnl_values->isVisibleTo(list.get()));
    list->mem_values->setPlainText(QStringLiteral("SO260001\nSO260003\nSO260005"));
    list->btn_save_valuesClick();
    EXPECT_EQ(list->Sgrid_query->item(r, 3)->text(), QStringLiteral("[多值]"));
    // The customer and the range of the run before are emptied so that the value list filters
    // alone. With C002 still set, SO260001 and SO260003 would be missing from the result, as both
    // belong to C001.
    set_value(*list, QStringLiteral("cust_no"), QString());
    set_value(*list, QStringLiteral("doc_date1"), QString());
    set_value(*list, QStringLiteral("doc_date2"), QString());
    list->bt_OKClick();
    EXPECT_EQ(t1->params_where, QStringLiteral("DEMO_ORDER_M.DOC_NO in (:RV_Q1,:RV_Q2,:RV_Q3)"));
    EXPECT_EQ(f->dbc_m->params().find(QStringLiteral("DOC_NO"))->value.toString(), QStringLiteral("%"));
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260003"),
                                       QStringLiteral("SO260005")}));
}

// Values typed as a user types them: a click on the customer's value cell,
// the code, Enter (on to the next parameter's value), the order number,
// Enter. Each value lands in its own row.
TEST_F(QueryDialog, EnterMovesTheTypingOnToTheNextParameter)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTableWidget* grid = d->Sgrid_query;
    const int cust = d->grid_row_of(QStringLiteral("cust_no"));
    const int doc = d->grid_row_of(QStringLiteral("doc_no"));
    ASSERT_GE(cust, 0);
    // Enter moves to the next row's value, so the test holds only while the order number stands
    // directly below the customer.
    ASSERT_EQ(doc, cust + 1);
    // The target is looked up again for each key. The cell's editor takes the focus once it opens,
    // and Enter moves it on to another editor; a widget fetched once could be the wrong one or
    // already gone. Without a focus widget the grid itself gets the key.
    auto typing_into = [grid] { return QApplication::focusWidget() ? QApplication::focusWidget() : grid; };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(cust, 3)).center());
    for (QChar ch : QStringLiteral("C002"))
        QTest::keyClick(typing_into(), ch.toLatin1(), {}, 20);
    QTest::keyClick(typing_into(), Qt::Key_Return);
    flush();
    for (QChar ch : QStringLiteral("SO260002"))
        QTest::keyClick(typing_into(), ch.toLatin1(), {}, 20);
    QTest::keyClick(typing_into(), Qt::Key_Return);
    flush();
    EXPECT_EQ(grid->item(cust, 3)->text(), QStringLiteral("C002"));
    EXPECT_EQ(grid->item(doc, 3)->text(), QStringLiteral("SO260002"));
    QTest::mouseClick(d->bt_OK, Qt::LeftButton);
    flush();
    // SO260002 belongs to C002, so the two values agree and one row is left. Had the second text
    // landed in the customer's row, the result would differ.
    EXPECT_EQ(doc_nos(f), QStringList{QStringLiteral("SO260002")}) << rec.texts().join(u'|').toStdString();
    d->close();
}

// A value changed as a user changes it: after a tick elsewhere in the
// dialog, a click back on the customer's value cell and the new code typed
// at once (within the double-click time) replace the old code.
TEST_F(QueryDialog, AValueTypedAtOnceAfterAClickOnItsCellReplacesIt)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTableWidget* grid = d->Sgrid_query;
    const int cust = d->grid_row_of(QStringLiteral("cust_no"));
    ASSERT_GE(cust, 0);
    auto typing_into = [grid] { return QApplication::focusWidget() ? QApplication::focusWidget() : grid; };
    // The same point serves both clicks. Nothing in between moves the rows, and the second click
    // has to hit the cell that already holds C001.
    const QPoint cell = grid->visualItemRect(grid->item(cust, 3)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    for (QChar ch : QStringLiteral("C001"))
        QTest::keyClick(typing_into(), ch.toLatin1(), {}, 20);
    // Two clicks leave the tick as it was; their purpose is to take the focus out of the grid, so
    // that the edited value is committed. The wait after them keeps the next click on the cell
    // from being joined with an earlier one.
    QTest::mouseClick(d->ck_show_detail_all, Qt::LeftButton);
    QTest::mouseClick(d->ck_show_detail_all, Qt::LeftButton);
    testsupport::wait_past_double_click();
    ASSERT_EQ(grid->item(cust, 3)->text(), QStringLiteral("C001"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    for (QChar ch : QStringLiteral("C002"))
        QTest::keyClick(typing_into(), ch.toLatin1(), {}, 20);
    QTest::keyClick(typing_into(), Qt::Key_Return);
    testsupport::wait_past_double_click();
    EXPECT_EQ(grid->item(cust, 3)->text(), QStringLiteral("C002"));
    QTest::mouseClick(d->bt_OK, Qt::LeftButton);
    flush();
    // The rows of C002 show that the new code replaced the old one. Keys added to the old text
    // would have given C001C002, which matches no customer.
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260002"), QStringLiteral("SO260004"),
                                       QStringLiteral("SO260005")}))
        << rec.texts().join(u'|').toStdString();
    d->close();
}

// A condition on the lines typed into the "从" memo and 确定: the lines read
// again keep their own order (ORD_NO, as they were dragged), then and at the
// next 刷新.
TEST_F(QueryDialog, LinesReadAgainByAConditionKeepTheirOrder)
{
    // The positions run against the line numbers on purpose: 0002 gets 20 and 0001 gets 30. Read
    // by ORD_NO the lines come as 0002, 0001, read by REC_ID the other way round, so a lost order
    // shows at once.
    erp_exec(QStringLiteral("update DEMO_ORDER_D set ORD_NO = 30 where DOC_NO = 'SO260001' and REC_ID = '0001'"));
    erp_exec(QStringLiteral("update DEMO_ORDER_D set ORD_NO = 20 where DOC_NO = 'SO260001' and REC_ID = '0002'"));
    TF_dbchild* f = order_form();
    Ttable_property_rec* t2 = f->get_table_property(QStringLiteral("02"));
    ASSERT_NE(t2, nullptr);
    // Puts the main table on SO260001, whose lines the detail then holds, and reads their numbers
    // unsorted. If the order is not among the rows, an empty list comes back and the comparison
    // with the dragged order fails.
    auto lines = [&] {
        QStringList out;
        if (!f->dbc_m->locate(QStringLiteral("DOC_NO"), QStringLiteral("SO260001")))
            return out;
        for (t2->dataset->first(); !t2->dataset->eof(); t2->dataset->next())
            out << t2->dataset->fieldByName(QStringLiteral("REC_ID"))->asString().trimmed();
        return out;
    };
    const QStringList dragged{QStringLiteral("0002"), QStringLiteral("0001")};
    // Checks the order before the dialog is used, so that a later failure can be put down to the
    // condition.
    ASSERT_EQ(lines(), dragged);
    auto d = dialog(f);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTabBar* pages = d->pgctrl_client->tabBar();
    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(1).center());
    QTest::mouseClick(d->cmb_table, Qt::LeftButton);
    flush();
    auto keys_to = [&] { return QApplication::focusWidget() ? QApplication::focusWidget() : d->cmb_table; };
    // Down and Return choose the entry below the current one in the table box, which is the
    // detail. That choice brings up the memo mm_where_s, the one for conditions on the lines.
    QTest::keyClick(keys_to(), Qt::Key_Down);
    QTest::keyClick(keys_to(), Qt::Key_Return);
    flush();
    ASSERT_TRUE(d->mm_where_s->isVisibleTo(d.get()));
    QTest::mouseClick(d->mm_where_s->viewport(), Qt::LeftButton);
    // As an input method hands the characters over: key events with text.
    for (const QChar c : QStringLiteral("([产品编号] like 'P%')"))
        QTest::sendKeyEvent(QTest::Click, d->mm_where_s, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    ASSERT_EQ(d->mm_where_s->toPlainText(), QStringLiteral("([产品编号] like 'P%')"));
    QTest::mouseClick(d->bt_OK, Qt::LeftButton);
    flush();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    // The condition on P% is meant to keep both lines, so a missing one would fail here as well as
    // a changed order. The refresh after it reads the lines once more by another path.
    EXPECT_EQ(lines(), dragged);
    f->data_refresh();
    flush();
    EXPECT_EQ(lines(), dragged);
    d->close();
}

// F1 in the value list opens the scan query when the form has a scan-query
// rule: the scanned codes' part for the parameter joins the lines.
TEST_F(QueryDialog, F1InTheValueListScansCodesIntoIt)
{
    // The rule splits a scanned code at "/" and gives the first part to CUST_NO and the second to
    // DOC_NO. From "C001/SO260003" the order number's value list therefore takes SO260003 and
    // leaves the customer out.
    erp_exec(QStringLiteral("insert into CMSNT (BAR_NO, BAR_NM, BAR_SPLIT, FIELD1, FIELD2) "
                            "values ('05', '查询', '/', 'CUST_NO', 'DOC_NO')"));
    // Called after the insert, so that the new rule is in the table when the lists are read.
    lists->load_bill_types();
    struct Case {
        const char* name;
        QStringList data;
        bool scans;
    };
    const Case cases[] = {
        {"with a scan-query rule", {QStringLiteral("query_bar_no=05")}, true},
        {"without", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class), c.data));
        ASSERT_NE(f, nullptr);
        auto d = dialog(f);
        d->show();
        d->Sgrid_queryDblClick(d->grid_row_of(QStringLiteral("doc_no")), true);
        ASSERT_TRUE(d->pnl_values->isVisibleTo(d.get()));
        d->mem_values->setPlainText(QStringLiteral("SO260001"));
        bool seen = false;
        // The timer is set before F1 because the scan dialog is modal and the key call does not
        // return until it closes. In the case without a rule no such dialog is up when the timer
        // fires; the cast gives null, seen stays false and the test goes on.
        QTimer::singleShot(0, [&seen] {
            auto* q = qobject_cast<TF_input_query*>(QApplication::activeModalWidget());
            if (!q)
                return;
            seen = true;
            q->mem_input->setPlainText(QStringLiteral("C001/SO260003\nC002/SO260005"));
            q->btn_ok->click();
        });
        QTest::keyClick(d->mem_values, Qt::Key_F1);
        flush();
        EXPECT_EQ(seen, c.scans);
        // Scanned numbers are added below the line that was already typed. Without a rule F1 must
        // leave the text as it was.
        EXPECT_EQ(d->mem_values->toPlainText(),
                  c.scans ? QStringLiteral("SO260001\nSO260003\nSO260005") : QStringLiteral("SO260001"));
        d->close();
    }
    erp_exec(QStringLiteral("delete from CMSNT where BAR_NO = '05'"));
}

// Takes a quick parameter on the detail table from its setup to its effect. It filters twice: the
// main table keeps the orders that have a matching line, by an exists on the detail, and the
// detail then shows the matching lines unless the user asks for all of them. The second half
// covers a value that is not a number and the removal of a parameter that was never added.
TEST_F(QueryDialog, QuickParameterOfTheDetailKeepsMastersWithAMatchingLine)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    // Set up the user's quick parameter "产品编号 =" on the detail.
    d->cmb_table->setCurrentIndex(1);
    d->cmb_field_s->setCurrentText(QStringLiteral("产品编号"));
    // A quick parameter is named after its column and the position of its operator in this box.
    // Position 2 is "=", so ITEM_NO becomes item_no2; further down "数量" with position 4 becomes
    // qty4, and position 0, like, gives cust_no0. Reordering the operators would change these
    // names.
    d->cmb_opr_M->setCurrentIndex(2);
    d->P_add_paramClick();
    Tparam_rec* p = f->find_user_param(QStringLiteral("item_no2"), QStringLiteral("00"), QStringLiteral("="));
    ASSERT_NE(p, nullptr) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(p->table_no, QStringLiteral("02"));
    d->P_add_paramClick();
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("该字段已设置成快建查询[产品编号]")));
    // Sets sort_no to itself, so nothing changes; what counts is the number of rows the statement
    // reports. Exactly one shows that the parameter was stored and that the second attempt added
    // no duplicate.
    EXPECT_EQ(dm->morvi_sys.execute(QStringLiteral("update p_program_param_ext set sort_no=sort_no "
                                                   "where user_no='admin' and program_no=201 and param_no='item_no2'")),
              1);

    auto q = dialog(f);
    set_value(*q, QStringLiteral("item_no2"), QStringLiteral("P002"));
    // Quick parameters work without the tick for the custom condition, which belongs to the memos
    // on the other page.
    EXPECT_FALSE(q->ck_cust_query->isChecked());
    q->bt_OKClick();
    ASSERT_EQ(q->result_code, 1) << rec.texts().join(u'|').toStdString();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    EXPECT_TRUE(t1->params_where.contains(QStringLiteral(" exists(select 1 from (")));
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260002"),
                                       QStringLiteral("SO260003")}));
    // The detail shows only the matching lines, or all with "从表显示全部记录".
    f->dbc_m->first();
    Ttable_property_rec* t2 = f->get_table_property(QStringLiteral("02"));
    // The first order has two lines and one of them is P002. The same order is looked at again
    // after ck_show_detail_all is set, and then both lines are there, although the selection of
    // orders is unchanged.
    EXPECT_EQ(t2->dataset->recordCount(), 1);
    auto all = dialog(f);
    all->ck_show_detail_all->setChecked(true);
    all->bt_OKClick();
    f->dbc_m->first();
    EXPECT_EQ(t2->dataset->recordCount(), 2);

    // "1 or 1=1" into a numeric quick parameter is refused.
    auto n = dialog(f);
    n->cmb_table->setCurrentIndex(1);
    n->cmb_field_s->setCurrentText(QStringLiteral("数量"));
    n->cmb_opr_M->setCurrentIndex(4); // >
    n->P_add_paramClick();
    auto bad = dialog(f);
    // Emptied so that the number is the one thing left to object to. The check happens before the
    // query runs: one message with the caption, and the dialog does not finish.
    set_value(*bad, QStringLiteral("item_no2"), QString());
    set_value(*bad, QStringLiteral("qty4"), QStringLiteral("1 or 1=1"));
    rec.calls.clear();
    bad->bt_OKClick();
    EXPECT_EQ(bad->result_code, -1);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("【数量】\r\n请输入数字!")});
    // Removing one that is not set up.
    bad->cmb_table->setCurrentIndex(1);
    bad->cmb_field_s->setCurrentText(QStringLiteral("数量"));
    // Position 0 makes this qty0, which nobody set up. The existing qty4 on the same column must
    // not be taken for it, so the removal reports that nothing was found.
    bad->cmb_opr_M->setCurrentIndex(0);
    bad->P_del_paramClick();
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("未找到该快建查询[数量]")));
}

// A quick parameter given a value list and then taken off ("取消为快速查询")
// is no longer in the dialog: its list, which the user can no longer see or
// empty, filters nothing.
TEST_F(QueryDialog, AQuickParameterTakenOffFiltersNoMore)
{
    // Each step uses its own dialog, because the rows of the grid are made when a dialog is
    // filled. The parameter added in the first one appears in the second, and what is taken off in
    // the third is missing from the fourth.
    TF_dbchild* f = order_form();
    {
        auto setup = dialog(f);
        setup->cmb_field_M->setCurrentText(QStringLiteral("客户编号"));
        setup->cmb_opr_M->setCurrentIndex(2);
        setup->P_add_paramClick();
    }
    ASSERT_NE(f->find_user_param(QStringLiteral("cust_no2"), QStringLiteral("00"), QStringLiteral("=")), nullptr)
        << rec.texts().join(u'|').toStdString();
    auto listed = dialog(f);
    const int r = listed->grid_row_of(QStringLiteral("cust_no2"));
    ASSERT_GE(r, 0);
    listed->Sgrid_queryDblClick(r, true);
    ASSERT_TRUE(listed->pnl_values->isVisibleTo(listed.get()));
    listed->mem_values->setPlainText(QStringLiteral("C001"));
    listed->btn_save_valuesClick();
    listed->bt_OKClick();
    ASSERT_EQ(listed->result_code, 1) << rec.texts().join(u'|').toStdString();
    // First shows that the list does filter: C001 has these two orders. Without this check the
    // five rows at the end would prove nothing.
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260003")}));

    auto off = dialog(f);
    off->cmb_field_M->setCurrentText(QStringLiteral("客户编号"));
    off->cmb_opr_M->setCurrentIndex(2);
    off->P_del_paramClick();
    auto after = dialog(f);
    // Looks through column 1 of all rows, as the parameter's number stands there. Its absence and
    // the five orders below belong together: a filter without a row could no longer be removed by
    // the user.
    for (int row = 0; row < after->Sgrid_query->rowCount(); ++row)
        EXPECT_NE(after->Sgrid_query->item(row, 1)->text(), QStringLiteral("cust_no2"));
    after->bt_OKClick();
    ASSERT_EQ(after->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(doc_nos(f).size(), 5) << doc_nos(f).join(u',').toStdString();
}

// A value longer than its parameter or column, typed into the dialog's grid
// or its value list: one message naming the parameter and the length, no
// database text, the dialog stays and the form keeps its rows.
TEST_F(QueryDialog, OverLongValuesAreNamedWithTheirLength)
{
    TF_dbchild* f = order_form();
    {
        // the user's quick parameters "客户编号=" and "客户编号like"
        auto setup = dialog(f);
        setup->cmb_field_M->setCurrentText(QStringLiteral("客户编号"));
        // Position 2 is "=" and position 0 is like, which gives cust_no2 and cust_no0. The two
        // differ in the value they bind, since like wraps it in percent signs.
        for (int op : {2, 0}) {
            setup->cmb_opr_M->setCurrentIndex(op);
            setup->P_add_paramClick();
        }
        ASSERT_NE(f->find_user_param(QStringLiteral("cust_no2"), QStringLiteral("00"), QStringLiteral("=")), nullptr)
            << rec.texts().join(u'|').toStdString();
    }
    // Keys as the keyboard sends them; a character beyond ASCII as the input
    // method hands it over, a key event with its text.
    auto type = [](QWidget* w, const QString& text) {
        for (const QChar ch : text) {
            // QTest's keyClick with a character works for ASCII letters only. Other characters are
            // sent as a key event that carries the text, with no key of their own.
            if (ch.unicode() < 128)
                QTest::keyClick(w, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    };
    const QString long_code = QStringLiteral("C0012345678901234567890123456789012345678901234"); // 47
    struct Case {
        const char* param;
        bool list; // typed into the value list (Ctrl+double-click)
        QString typed;
        const char* message; // nullptr: accepted
    };
    // The lengths lie close to the limits: left(21) is one character too many for the 20 of the
    // customer's code, left(20) just fits. In the value list each line is measured by itself, so a
    // valid first line does not hide the long second one, while two order numbers of 8 characters
    // pass although together they exceed 11. The like value is measured as typed, before the
    // percent signs make 22 characters of 20.
    const Case cases[] = {
        {"cust_no", false, long_code, "【客户编号】的长度不能超过 20 个字符!"},
        {"cust_no", false, long_code.left(20), nullptr},
        {"doc_no", true, QStringLiteral("SO260001\n") + long_code, "【订单号】的长度不能超过 11 个字符!"},
        {"doc_no", true, QStringLiteral("SO260001\nSO260003"), nullptr},
        {"cust_no2", false, long_code.left(21), "【客户编号】的长度不能超过 20 个字符!"},
        {"cust_no2", false, long_code.left(20), nullptr},
        {"cust_no0", false, long_code.left(21), "【客户编号】的长度不能超过 20 个字符!"},
        {"cust_no0", false, long_code.left(20), nullptr}, // wrapped in "%" it is longer than the column
        {"cust_no0", false, QStringLiteral("客户编号很长很长很长很长很长很长很长很长很长很长很长"), "【客户编号】的长度不能超过 20 个字符!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.typed.toStdString());
        auto d = dialog(f);
        d->show();
        QApplication::setActiveWindow(d.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        const int r = d->grid_row_of(QString::fromLatin1(c.param));
        ASSERT_GE(r, 0);
        QTableWidget* grid = d->Sgrid_query;
        const QPoint at = grid->visualItemRect(grid->item(r, 3)).center();
        if (c.list) {
            // on the parameter's name: the value cell opens its editor at the first click
            const QPoint name = grid->visualItemRect(grid->item(r, 2)).center();
            // Sends a click and then a double-click with Ctrl held, the sequence a user's hand
            // produces. A double-click alone would miss what the first click does to the cell.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, name);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, name);
            // the modifiers the application remembers go back to none
            QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, name);
            flush();
            ASSERT_TRUE(d->pnl_values->isVisibleTo(d.get()));
            d->mem_values->setFocus();
            // The form remembers the list of an earlier case, so the memo is emptied before
            // typing; otherwise old and new values would be sent together.
            QTest::keyClick(d->mem_values, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(d->mem_values, Qt::Key_Delete);
            for (const QString& line : c.typed.split(u'\n')) {
                type(d->mem_values, line);
                QTest::keyClick(d->mem_values, Qt::Key_Return);
            }
            QTest::mouseClick(d->btn_save_values, Qt::LeftButton);
        } else {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            flush();
            QWidget* editor = QApplication::focusWidget();
            // The first click has to have opened an editor inside the grid. If the focus were
            // elsewhere, the keys would go to another control and the test would check an empty
            // cell.
            ASSERT_TRUE(editor && grid->isAncestorOf(editor));
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            type(editor, c.typed);
        }
        flush();
        // Taken just before OK, after the typing, since the rows differ from case to case: an
        // accepted case changes what the form shows for the next one.
        const QStringList before = doc_nos(f);
        rec.calls.clear();
        QTest::mouseClick(d->bt_OK, Qt::LeftButton);
        flush();
        if (c.message) {
            EXPECT_EQ(rec.texts(), QStringList{QString::fromUtf8(c.message)}) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(d->result_code, -1);
            // A value refused too late would reach the database and could leave the dataset
            // closed. The rows are therefore compared only after it is known to be open.
            ASSERT_TRUE(f->dbc_m->active());
            EXPECT_EQ(doc_nos(f), before);
        } else {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(d->result_code, 1);
        }
        d->close();
    }
}

// A custom condition's value longer than its column, typed and entered:
// named with the length, and no condition line; a fitting one makes its line.
// The value cell's editor opens at the first click; a double-click on it
// then still opens what the parameter offers: Ctrl with it the value list,
// without it the lookup of what was typed, whose choice fills the row.
TEST_F(QueryDialog, DoubleClicksOnTheValueCellReachTheValueListAndTheLookup)
{
    TF_dbchild* f = order_form();
    struct Case {
        const char* param;
        Qt::KeyboardModifiers keys;
        bool value_list;
    };
    const Case cases[] = {{"doc_no", Qt::ControlModifier, true}, {"cust_no", Qt::NoModifier, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        auto d = dialog(f);
        d->show();
        QApplication::setActiveWindow(d.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        QTableWidget* grid = d->Sgrid_query;
        const int r = d->grid_row_of(QString::fromLatin1(c.param));
        ASSERT_GE(r, 0);
        const QPoint at = grid->visualItemRect(grid->item(r, 3)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        flush();
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && grid->isAncestorOf(editor));
        QTest::keyClicks(editor, QStringLiteral("C002"));
        bool lookup_seen = false;
        // Queued before the double-click, because a lookup is modal and holds the call until it is
        // closed. For the value list no lookup is active when the timer runs, so lookup_seen stays
        // false.
        QTimer::singleShot(0, [&] {
            if (auto* s = qobject_cast<TF_select*>(QApplication::activeModalWidget())) {
                lookup_seen = true;
                s->accept();
            }
        });
        // The double-click goes to the editor, which now covers the cell, so the point is
        // translated from the viewport's coordinates to the editor's.
        const QPoint in_editor = editor->mapFrom(grid->viewport(), at);
        // Opening the value list or taking over a lookup's choice can destroy the editor. The
        // guarded pointer turns null in that case, and the release below goes to the viewport at
        // the untranslated point instead of to a deleted widget.
        QPointer<QWidget> alive = editor;
        QTest::mouseDClick(editor, Qt::LeftButton, c.keys, in_editor);
        // the modifiers the application remembers go back to none
        QTest::mouseRelease(alive ? alive.data() : grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                            alive ? in_editor : at);
        flush();
        if (c.value_list) {
            EXPECT_TRUE(d->pnl_values->isVisibleTo(d.get()));
            EXPECT_FALSE(lookup_seen);
        } else {
            EXPECT_TRUE(lookup_seen);
            EXPECT_FALSE(d->pnl_values->isVisibleTo(d.get()));
            // The lookup looked the typed code up: its row's name stands beside it.
            EXPECT_EQ(grid->item(r, 3)->text(), QStringLiteral("C002"));
            ASSERT_NE(grid->item(r, 4), nullptr);
            EXPECT_EQ(grid->item(r, 4)->text(),
                      dm->morvi_erp.scalar(QStringLiteral("select CUST_NM from DEMO_CUSTOMER where CUST_NO='C002'"))
                          .toString()
                          .trimmed());
        }
        d->close();
    }
}

// A parameter whose lookup joins several values gets them joined in its
// cell, the values already there shown chosen; one whose lookup is a
// calendar opens it on the cell's date and gets the day chosen.
TEST_F(QueryDialog, SeveralValuesAndCalendarLookupsFillTheValueCell)
{
    // Turns the customer's lookup into one for several values, joined by the comma in FORMAT_STR.
    // The select is ordered by CUST_NO, so that the rows of the lookup stand in the same order as
    // the list customers read further down.
    sys_exec(QStringLiteral("UPDATE P_SELECT SET SEL_KIND=5, FORMAT_STR=',', SEL_SQL='SELECT CUST_NO, CUST_NM FROM DEMO_CUSTOMER ORDER BY CUST_NO' WHERE SYS_ID=5 AND PROGRAM_NO=201 AND SEL_NO='cust_no'"));
    sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, FORMAT_STR, REF_FIELD, SEL_CAPTION, UPD_LIST, "
                            "SHOW_FORM, SEL_KIND, PARAM_CAN_NULL, CAN_MULTI) VALUES (5, 201, 'doc_date', '', 'yyyy-mm-dd', '', '', '', "
                            "'Y', 1, 'Y', 'N')"));
    // Puts the shared tables back when the test ends, also when an ASSERT leaves it early. It is
    // declared before the form and the dialog and so destroyed after them. The customer's original
    // select is not saved beforehand but copied from the entry of the same name in program 208.
    struct Restore {
        rv::db::Connection& sys;
        rv::db::Connection& erp;
        ~Restore()
        {
            sys.execute(QStringLiteral("UPDATE P_SELECT SET SEL_KIND=0, FORMAT_STR='', SEL_SQL=(SELECT S.SEL_SQL FROM P_SELECT S "
                                       "WHERE S.SYS_ID=5 AND S.PROGRAM_NO=208 AND S.SEL_NO='cust_no') "
                                       "WHERE SYS_ID=5 AND PROGRAM_NO=201 AND SEL_NO='cust_no'"));
            sys.execute(QStringLiteral("DELETE FROM P_SELECT WHERE SYS_ID=5 AND PROGRAM_NO=201 AND SEL_NO='doc_date'"));
            erp.execute(QStringLiteral("DELETE FROM DEMO_CUSTOMER WHERE CUST_NO='C003'"));
        }
    } restore{dm->morvi_sys, dm->morvi_erp};
    // A third customer is needed for the second lookup, where the first and third are typed and
    // the second is added. The doubled quote in the statement puts one quote into the name, so the
    // lookup also handles such a text.
    erp_exec(QStringLiteral("INSERT INTO DEMO_CUSTOMER (CUST_NO, CUST_NM, CUST_TYPE, COMPANY, CREATOR, CREATE_DATE, FLAG) "
                            "VALUES ('C003', '北方''商行', 'B', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0)"));
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTableWidget* grid = d->Sgrid_query;
    // Types into the value cell, then double-clicks it, the lookup answered by then.
    auto type_and_look_up = [&](const char* param, const QString& typed, const std::function<void(TF_select&)>& then) {
        // One round with a lookup: type into the value cell, double-click it, let then answer the
        // dialog, and return what the cell holds afterwards. EXPECT is used throughout because the
        // lambda returns a value; where going on makes no sense it returns an empty text.
        const int r = d->grid_row_of(QString::fromLatin1(param));
        EXPECT_GE(r, 0);
        QApplication::setActiveWindow(d.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        // The point is worked out anew in each round. The waits after it matter as well, because a
        // click joined with one from the previous round would open the lookup too early.
        const QPoint at = grid->visualItemRect(grid->item(r, 3)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // A click on the current cell opens its editor once no double click can follow.
        testsupport::wait_past_double_click();
        QWidget* editor = QApplication::focusWidget();
        EXPECT_TRUE(editor && grid->isAncestorOf(editor));
        if (!editor || !grid->isAncestorOf(editor))
            return QString();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, typed);
        testsupport::wait_past_double_click();
        bool seen = false;
        // Answers the lookup once it is up; a bounded number of looks.
        auto* poll = new QTimer(grid);
        int looks = 0;
        // Looks for the lookup every 50 ms and gives up after about 100 looks, so a lookup that
        // does not come cannot hang the test. seen and looks are captured by reference, which is
        // valid because the timer is deleted before the lambda returns, while then is copied.
        QObject::connect(poll, &QTimer::timeout, poll, [&seen, &looks, poll, then] {
            if (auto* s = qobject_cast<TF_select*>(QApplication::activeModalWidget())) {
                seen = true;
                poll->stop();
                then(*s);
                // Closes the lookup if then left it open, for instance because it did not find
                // what it wanted. The double-click further down would otherwise not return.
                if (s->isVisible())
                    s->reject();
            } else if (++looks > 100) {
                poll->stop();
            }
        });
        poll->start(50);
        QPointer<QWidget> alive = editor;
        const QPoint in_editor = editor->mapFrom(grid->viewport(), at);
        QTest::mouseDClick(editor, Qt::LeftButton, Qt::NoModifier, in_editor);
        QTest::mouseRelease(alive ? alive.data() : grid->viewport(), Qt::LeftButton, Qt::NoModifier, alive ? in_editor : at);
        flush();
        // Waits until the poll has stopped, at most 200 times 50 ms. That is twice the time the
        // poll itself allows, so it ends by its own limit first.
        for (int i = 0; i < 200 && poll->isActive(); ++i)
            QTest::qWait(50);
        EXPECT_TRUE(seen) << param;
        delete poll;
        return grid->item(r, 3) ? grid->item(r, 3)->text() : QString();
    };
    // The codes are read from the database instead of being written down, so the test does not
    // depend on which customers the demo has. Row i of the lookup is customers[i], because both
    // use the same order.
    const QStringList customers = [&] {
        QStringList out;
        rv::SqlQuery q(&dm->morvi_erp);
        q.setSql(QStringLiteral("select CUST_NO from DEMO_CUSTOMER order by CUST_NO"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            out << q.field(0)->asString().trimmed();
        q.close();
        return out;
    }();
    ASSERT_GE(customers.size(), 3);
    // The first two rows picked with Ctrl held.
    QString cell = type_and_look_up("cust_no", QString(), [](TF_select& s) {
        QTableWidget* g = s.grid();
        // The first row is clicked without Ctrl, which starts a new selection, the second with
        // Ctrl, which adds to it. The pause keeps the two clicks from counting as a double-click,
        // and Return confirms the choice.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualItemRect(g->item(0, 0)).center());
        testsupport::wait_past_double_click();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier, g->visualItemRect(g->item(1, 0)).center());
        testsupport::wait_past_double_click();
        QTest::keyClick(g, Qt::Key_Return);
    });
    EXPECT_EQ(cell, customers[0] + u',' + customers[1]);
    // Typed values are shown chosen; the third added to them.
    QStringList chosen_before;
    cell = type_and_look_up("cust_no", customers[0] + u',' + customers[2], [&chosen_before](TF_select& s) {
        QTableWidget* g = s.grid();
        // Reads the selection before touching it. The typed text "first,third" must have been
        // split at the comma and both rows marked, without the second one between them.
        for (const QModelIndex& i : g->selectionModel()->selectedRows())
            chosen_before << g->item(i.row(), 0)->text();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier, g->visualItemRect(g->item(1, 0)).center());
        testsupport::wait_past_double_click();
        QTest::keyClick(g, Qt::Key_Return);
    });
    chosen_before.sort();
    EXPECT_EQ(chosen_before, (QStringList{customers[0], customers[2]}));
    // The number of values and the presence of the new one are checked, not their order: whether
    // an added value is put last or sorted in is left open.
    EXPECT_EQ(cell.split(u',').size(), 3) << cell.toStdString();
    EXPECT_TRUE(cell.split(u',').contains(customers[1])) << cell.toStdString();
    // The calendar opens on the typed day; the next day is chosen.
    QDate shown;
    cell = type_and_look_up("doc_date1", QStringLiteral("2026-03-05"), [&shown](TF_select& s) {
        auto* cal = s.findChild<QCalendarWidget*>();
        if (!cal)
            return;
        // Remembered before the key is sent, to tell the day the calendar opened on from the day
        // chosen. Right moves one day on, so 2026-03-05 typed gives 2026-03-06 in the cell, in the
        // format yyyy-mm-dd of the lookup's entry.
        shown = cal->selectedDate();
        QWidget* view = QApplication::focusWidget();
        QTest::keyClick(view ? view : cal, Qt::Key_Right);
        QTest::keyClick(view ? view : cal, Qt::Key_Return);
    });
    EXPECT_EQ(shown, QDate(2026, 3, 5));
    EXPECT_EQ(cell, QStringLiteral("2026-03-06"));
    d->close();
}

// A value for the custom condition is measured when it is entered, before a line is made of it.
// Position 1 of the operators takes a comma list, and there each part counts for itself: SO260001
// fits, SO2600012345 has 12 characters against the 11 allowed, and the whole entry is refused.
TEST_F(QueryDialog, CustomConditionValueLongerThanItsColumnMakesNoLine)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    d->pgctrl_client->setCurrentWidget(d->TabSheet1);
    struct Case {
        const char* field;
        int op; // position in the operator list
        const char* typed;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"客户编号", 2, "C0012345678901234567X", "【客户编号】的长度不能超过 20 个字符!"},
        {"订单号", 1, "SO260001,SO2600012345", "【订单号】的长度不能超过 11 个字符!"},
        {"客户编号", 0, "C0012345678901234567", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        d->cmb_field_M->setCurrentText(QString::fromUtf8(c.field));
        d->cmb_opr_M->setCurrentIndex(c.op);
        // The memo's text before the entry. A refused value must leave it exactly as it was, an
        // accepted one must change it.
        const QString memo = d->mm_where_M->toPlainText();
        QTest::mouseClick(d->edt_value_M, Qt::LeftButton);
        QTest::keyClick(d->edt_value_M, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d->edt_value_M, QString::fromUtf8(c.typed));
        rec.calls.clear();
        QTest::keyClick(d->edt_value_M, Qt::Key_Return);
        flush();
        if (c.message) {
            EXPECT_EQ(rec.texts(), QStringList{QString::fromUtf8(c.message)}) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(d->mm_where_M->toPlainText(), memo);
        } else {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_NE(d->mm_where_M->toPlainText(), memo);
        }
    }
    // OK at the end shows that the refused entries left nothing behind: the query runs with the
    // one accepted line and brings no message.
    rec.calls.clear();
    QTest::mouseClick(d->bt_OK, Qt::LeftButton);
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(d->result_code, 1);
    d->close();
}

// Builds a condition through the dialog's fields, runs it, and then puts texts into the memo that
// the grammar refuses. The memo holds captions, as the user reads them; only OK translates them
// into columns and bound values. The form keeps the memo's text for the next opening, while the
// table gets the translated where and order.
TEST_F(QueryDialog, CustomConditionsAreBuiltBoundAndRefused)
{
    TF_dbchild* f = order_form();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    auto d = dialog(f);
    d->cmb_field_M->setCurrentText(QStringLiteral("客户编号"));
    d->cmb_opr_M->setCurrentIndex(2);
    d->edt_value_M->setText(QStringLiteral("C001"));
    d->edt_value_MKeyPress();
    EXPECT_EQ(d->mm_where_M->toPlainText(), QStringLiteral(" (coalesce([客户编号],'') = 'C001')"));
    d->cmb_relation->setCurrentIndex(1);
    d->cmb_field_M->setCurrentText(QStringLiteral("订单号"));
    d->edt_value_M->setText(QStringLiteral("SO260002"));
    d->edt_value_MKeyPress();
    // The relation is written in front of the second line, never before the first. The operator
    // box still stands on "=", so only the field and the value had to be set again.
    EXPECT_EQ(d->mm_where_M->toPlainText(), QStringLiteral(" (coalesce([客户编号],'') = 'C001')\n or "
                                                           "(coalesce([订单号],'') = 'SO260002')"));
    // "in" on a text field; a number for a numeric one
    d->cmb_relation->setCurrentIndex(0);
    d->cmb_field_M->setCurrentText(QStringLiteral("汇率"));
    d->cmb_opr_M->setCurrentIndex(1);
    d->edt_value_M->setText(QStringLiteral("1 or 1=1"));
    d->edt_value_MKeyPress();
    // The number check applies to a numeric caption with the list operator too. The refused entry
    // adds no line, which the three orders found further down confirm.
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("【汇率】\r\n请输入数字!")));
    // Choosing "asc" twice orders by the field once.
    d->cmb_field_M->setCurrentText(QStringLiteral("订单号"));
    // Position 9 in the operator box is not a comparison but adds the chosen field to the order
    // memo, here with desc. The second call finds the field already there and leaves the memo
    // alone.
    d->cmb_opr_M->setCurrentIndex(9);
    d->cmb_opr_MSelect();
    d->cmb_opr_MSelect();
    EXPECT_EQ(d->mm_order->toPlainText(), QStringLiteral(" order by [订单号] desc"));
    // Nothing in this test has ticked the box up to here; building a line or an order sets it.
    // Without the tick the memos would not take part in the query.
    EXPECT_TRUE(d->ck_cust_query->isChecked());
    d->bt_OKClick();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(t1->params_order, QStringLiteral("order by DEMO_ORDER_M.DOC_NO desc"));
    // C001 contributes 01 and 03, the second line adds 02. As doc_nos sorts its result, the
    // descending order is checked separately by the first row, SO260003.
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260002"),
                                       QStringLiteral("SO260003")}));
    f->dbc_m->first();
    EXPECT_EQ(f->dbc_m->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed(), QStringLiteral("SO260003"));
    EXPECT_EQ(t1->query_where_m, d->mm_where_M->toPlainText());

    // Hostile texts: refused, the dialog stays, the form keeps its rows.
    const char* hostile[] = {"1=1) or (1=1", "[客户编号] = 'x'; drop table x", "[订单号] in (select doc_no from demo_order_m)",
                             "[订单号] = 'x' -- ", "[订单号] = 'x' /* */", "[订单号] = 'x", "[无此栏位] = 'x'",
                             "[订单号] = 'x' or [客户编号] = 'C001' and delete"};
    // Each text gets its own dialog. The box is ticked by hand, because writing into the memo
    // directly goes past the fields that would do it. Exactly one message is expected, so no text
    // from the database may come with it.
    for (const char* text : hostile) {
        auto h = dialog(f);
        h->mm_where_M->setPlainText(QString::fromUtf8(text));
        h->ck_cust_query->setChecked(true);
        rec.calls.clear();
        h->bt_OKClick();
        EXPECT_EQ(h->result_code, -1) << text;
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("查询语句包含非法字符,请重新确认")}) << text;
    }
    // The three orders of the accepted condition are still there after all the refusals, so a
    // refused query neither reopens the form nor clears it.
    EXPECT_EQ(doc_nos(f).size(), 3);
    // An unknown caption in the order keeps the dialog open too.
    auto o = dialog(f);
    o->mm_order->setPlainText(QStringLiteral(" order by [无此栏位] asc"));
    o->bt_OKClick();
    EXPECT_EQ(o->result_code, -1);
}

// A user who may see only his own records stays limited to them whatever he writes. The login has
// to come before the form is opened, as the form's can_cross_query is checked right after that.
TEST_F(QueryDialog, NoConditionWidensAnOwnRecordsUser)
{
    login(QStringLiteral("demo"), QStringLiteral("演示用户"), false);
    TF_dbchild* f = order_form();
    ASSERT_FALSE(f->can_cross_query);
    auto d = dialog(f);
    EXPECT_FALSE(d->ck_show_user->isEnabled());
    // Parts joined by or, chosen so that each lets foreign records through and the last one holds
    // for every order with a number. If the text were appended to the restriction on the creator
    // without brackets, an or would lift it. The result is still 01, 03 and 05, the orders of
    // 演示用户.
    d->mm_where_M->setPlainText(QStringLiteral("[制单人] = '系统管理员' or [订单号] like '%' or not ([订单号] is null)"));
    d->ck_cust_query->setChecked(true);
    d->bt_OKClick();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260003"),
                                       QStringLiteral("SO260005")}));
}

// Goes through the choice of a summary and back, then the two ways of leaving. With a summary the
// select is wrapped in a with clause named after the program, and its own ORDER BY DOC_NO is
// dropped; without one both are undone. An emptied record limit means no limit, which the dataset
// knows as -1.
TEST_F(QueryDialog, SummaryMethodAndRecordLimitAndClose)
{
    Tprogram_rec* p = program(QStringLiteral("201"));
    // The summaries a program offers are "key=name" lines. The dialog puts them after an entry for
    // none, so this one stands at index 1 and its key 01 ends up in stat_key.
    p->sums = std::make_unique<QStringList>(QStringList{QStringLiteral("01=按客户")});
    TF_dbchild* f = open_form(p);
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    auto d = dialog(f);
    ASSERT_TRUE(d->cmb_group->isVisibleTo(d.get()));
    d->cmb_group->setCurrentIndex(1);
    d->edt_record->clear();
    d->bt_OKClick();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(t1->stat_key, QStringLiteral("01"));
    EXPECT_TRUE(f->stat_prefix.startsWith(QStringLiteral(" with temp_201 as (")));
    EXPECT_FALSE(f->dbs_m->sql().contains(QStringLiteral("ORDER BY DOC_NO"), Qt::CaseInsensitive));
    EXPECT_EQ(f->dbc_m->packetRecords(), -1);

    auto none = dialog(f);
    EXPECT_EQ(none->cmb_group->currentIndex(), 1);
    none->cmb_group->setCurrentIndex(0);
    none->bt_OKClick();
    EXPECT_TRUE(t1->stat_key.isEmpty());
    EXPECT_TRUE(f->stat_prefix.isEmpty());
    EXPECT_TRUE(f->dbs_m->sql().contains(QStringLiteral("ORDER BY DOC_NO"), Qt::CaseInsensitive)) << f->dbs_m->sql().toStdString();

    // "关闭" and Esc change nothing.
    const QString where = t1->params_where;
    const QString sql = f->dbs_m->sql();
    auto closing = dialog(f);
    closing->ck_show_now->setChecked(true);
    closing->bt_closeClick();
    EXPECT_EQ(closing->result_code, -1);
    auto esc = dialog(f);
    esc->ck_show_user->setChecked(true);
    // The key event is sent to the dialog object directly, since the window is not shown and
    // cannot have the keyboard focus.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(esc.get(), &key);
    EXPECT_EQ(esc->result_code, -1);
    EXPECT_EQ(t1->params_where, where);
    EXPECT_EQ(f->dbs_m->sql(), sql);
    EXPECT_FALSE(t1->show_today);
}

// --- saved queries ------------------------------------------------------------------

class SavedQueries : public QueryDialog {
protected:
    // Writes a saved query past the dialog, also for users who are not logged in. The text is
    // bound as a parameter because conditions contain quotes. ord decides the place in the list.
    void add_row(const QString& user, const QString& no, const QString& sql_m, bool share, int ord)
    {
        rv::db::Params ps;
        ps.add(QStringLiteral("u")).setValue(user);
        ps.add(QStringLiteral("n")).setValue(no);
        ps.add(QStringLiteral("m")).setValue(sql_m);
        ps.add(QStringLiteral("s")).setValue(share ? QStringLiteral("Y") : QStringLiteral("N"));
        ps.add(QStringLiteral("o")).setValue(ord);
        dm->morvi_sys.execute(QStringLiteral("insert into p_user_sql (sys_id, user_no, program_no, sql_no, sql_m, "
                                             "is_share, ord_no) values (5, :u, 201, :n, :m, :s, :o)"),
                              ps);
    }
    // Counts in the table itself over the connection, not in the dialog's dataset, so it sees what
    // was really written and not changes still waiting in the dialog.
    int count(const QString& where)
    {
        rv::SqlQuery q(&dm->morvi_sys);
        q.setSql(QStringLiteral("select count(*) from p_user_sql where ") + where);
        q.open();
        const int n = q.field(0)->asInteger();
        q.close();
        return n;
    }
    // Gives "user/number" for each row in the list's own order, unsorted, because the order is
    // part of what is tested. The cursor is at the end afterwards.
    static QStringList listed(TF_params& d)
    {
        QStringList out;
        for (d.dbc_sql->first(); !d.dbc_sql->eof(); d.dbc_sql->next())
            out << d.dbc_sql->fieldByName(QStringLiteral("user_no"))->asString().trimmed() + u'/'
                    + d.dbc_sql->fieldByName(QStringLiteral("sql_no"))->asString().trimmed();
        return out;
    }
    // Leaves the cursor on the row it finds, which is what the callers are after: deleting and
    // editing work on the current row. On false the cursor stands behind the last row.
    static bool go_to(TF_params& d, const QString& key)
    {
        for (d.dbc_sql->first(); !d.dbc_sql->eof(); d.dbc_sql->next())
            if (d.dbc_sql->fieldByName(QStringLiteral("user_no"))->asString().trimmed() + u'/'
                    + d.dbc_sql->fieldByName(QStringLiteral("sql_no"))->asString().trimmed()
                == key)
                return true;
        return false;
    }
    void TearDown() override
    {
        dm->morvi_sys.execute(QStringLiteral("delete from p_user_sql"));
        QueryDialog::TearDown();
    }
};

// The place numbers are mixed on purpose. The list shows 003 with place 1, then the shared query
// of demo with 2, then 001 with 3. The fourth row has place 0 and would come first, but it belongs
// to demo and is not shared, so it does not appear at all.
TEST_F(SavedQueries, NamingListingSharingAndDeleting)
{
    dm->morvi_sys.execute(QStringLiteral("delete from p_user_sql"));
    add_row(QStringLiteral("admin"), QStringLiteral("001"), QStringLiteral("[订单号] = 'SO260001'"), false, 3);
    add_row(QStringLiteral("admin"), QStringLiteral("003"), QStringLiteral("[订单号] = 'SO260002'"), false, 1);
    add_row(QStringLiteral("demo"), QStringLiteral("001"), QStringLiteral("[订单号] = 'SO260003'"), true, 2);
    add_row(QStringLiteral("demo"), QStringLiteral("002"), QStringLiteral("[订单号] = 'x'"), false, 0);
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->open_saved_queries();
    EXPECT_EQ(listed(*d), (QStringList{QStringLiteral("admin/003"), QStringLiteral("demo/001"),
                                       QStringLiteral("admin/001")}));
    d->ck_show_self->setChecked(true);
    // Limits the list to the user's own queries, which leaves two. The second argument of
    // TF_param_sql tells picking a query, false, from editing the list, true.
    filter_saved_queries(*d->dbc_sql, true);
    {
        TF_param_sql picking(d.get(), false);
        EXPECT_EQ(picking.Dgrid_M->rowCount(), 2);
    }
    // "新增": one above the highest own number, and nothing kept on close.
    d->mm_where_M->setPlainText(QStringLiteral("[客户编号] = 'C002'"));
    // Filtered to the own rows before the new one is added. The number follows the highest own
    // one, 003, so the new row is 004; the numbers of demo do not count.
    filter_saved_queries(*d->dbc_sql, true);
    append_saved_query(*d->dbc_sql, QStringLiteral("201"), d->mm_where_M->toPlainText(), QString(), QString());
    EXPECT_EQ(d->dbc_sql->fieldByName(QStringLiteral("sql_no"))->asString().trimmed(), QStringLiteral("004"));
    {
        TF_param_sql editing(d.get(), true);
        // The new row exists so far only in the dialog's dataset. Rejecting drops it, and the
        // table still has the two rows of admin.
        editing.reject();
    }
    EXPECT_EQ(count(QStringLiteral("user_no='admin'")), 2);
    // Saved: written with the memo's text, shared.
    append_saved_query(*d->dbc_sql, QStringLiteral("201"), QString(), QString(), QString());
    {
        TF_param_sql editing(d.get(), true);
        // The row is current after the append, so the edit goes to it. post ends the edit within
        // the dataset; only btn_okClick writes to the table.
        d->dbc_sql->edit();
        d->dbc_sql->fieldByName(QStringLiteral("is_share"))->setValue(QStringLiteral("Y"));
        d->dbc_sql->post();
        editing.btn_okClick();
    }
    EXPECT_EQ(count(QStringLiteral("user_no='admin' and sql_no='004' and is_share='Y'")), 1);
    // Another user's shared query cannot be deleted or changed.
    filter_saved_queries(*d->dbc_sql, false);
    // The position matters, because the delete works on the current row. The row belongs to demo
    // and is visible only because it is shared.
    ASSERT_TRUE(go_to(*d, QStringLiteral("demo/001")));
    rec.calls.clear();
    EXPECT_FALSE(delete_saved_query(*d->dbc_sql));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("不能删除其它用户的记录!")});
    d->dbc_sql->edit();
    d->dbc_sql->fieldByName(QStringLiteral("sql_m"))->setValue(QStringLiteral("[订单号] like '%'"));
    d->dbc_sql->post();
    // The edit itself is possible in the dataset; the refusal comes when the changes are to be
    // written. The two rows of demo counted afterwards show that none was removed or added.
    EXPECT_FALSE(apply_saved_queries(*d->dbc_sql));
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("不能修改其它用户的记录!")));
    // Throws away the refused change. It would otherwise still be pending when the own query is
    // deleted below, and would be refused again along with it.
    d->dbc_sql->cancelUpdates();
    EXPECT_EQ(count(QStringLiteral("user_no='demo'")), 2);
    // Deleting an own one.
    ASSERT_TRUE(go_to(*d, QStringLiteral("admin/001")));
    EXPECT_TRUE(delete_saved_query(*d->dbc_sql));
    // Admin had 001, 003 and the saved 004. One of them has been deleted, which leaves two.
    EXPECT_EQ(count(QStringLiteral("user_no='admin'")), 2);
}

// A shared query runs with the rights of the user who picks it, not of the one who saved it. C002
// has orders 02, 04 and 05, but the user demo may see only his own, so 05 is left. A stored text
// goes through the same grammar as a typed one, and the second query is refused at OK.
TEST_F(SavedQueries, OtherUserRunsASharedQueryAndAHostileOneIsRefused)
{
    dm->morvi_sys.execute(QStringLiteral("delete from p_user_sql"));
    add_row(QStringLiteral("admin"), QStringLiteral("001"), QStringLiteral(" (coalesce([客户编号],'') = 'C002')"), true, 1);
    add_row(QStringLiteral("admin"), QStringLiteral("002"), QStringLiteral("1=1) or (1=1"), true, 2);
    login(QStringLiteral("demo"), QStringLiteral("演示用户"), false);
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->open_saved_queries();
    ASSERT_EQ(listed(*d), (QStringList{QStringLiteral("admin/001"), QStringLiteral("admin/002")}));
    {
        TF_param_sql picking(d.get(), false);
        // The picking dialog takes the current row of the shared dataset. The test moves the
        // cursor and calls btn_okClick, without the dialog ever being shown.
        d->dbc_sql->first();
        picking.btn_okClick();
    }
    // Taking over a saved query ticks the custom condition, so that the following OK uses it
    // without further action.
    EXPECT_TRUE(d->ck_cust_query->isChecked());
    d->bt_OKClick();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(doc_nos(f), QStringList{QStringLiteral("SO260005")});

    auto h = dialog(f);
    h->open_saved_queries();
    {
        TF_param_sql picking(h.get(), false);
        // The last row is admin/002, as its place number is the higher of the two.
        h->dbc_sql->last();
        picking.btn_okClick();
    }
    rec.calls.clear();
    h->bt_OKClick();
    EXPECT_EQ(h->result_code, -1);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("查询语句包含非法字符,请重新确认")});
    EXPECT_EQ(doc_nos(f), QStringList{QStringLiteral("SO260005")});
}

// The name is typed as a user types it: a click on the list's cell, the
// keys at once, Enter (which moves on to the next cell and writes nothing),
// then "保存".
TEST_F(SavedQueries, ANameTypedAndEnteredIsTheOneSaved)
{
    dm->morvi_sys.execute(QStringLiteral("delete from p_user_sql"));
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    d->mm_where_M->setPlainText(QStringLiteral(" (coalesce([客户编号],'') = 'C002')"));
    bool acted = false;
    // p_save_sqlClick opens the list as a modal dialog and returns only after it is closed, so the
    // user's part is queued beforehand. An ASSERT inside leaves just the lambda; acted is checked
    // afterwards to notice a list that did not open.
    QTimer::singleShot(0, [&] {
        auto* list = qobject_cast<TF_param_sql*>(QApplication::activeModalWidget());
        ASSERT_NE(list, nullptr);
        acted = true;
        QTableWidget* g = list->Dgrid_M;
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list));
        auto typing_into = [g] { return QApplication::focusWidget() ? QApplication::focusWidget() : g; };
        // Column 1 holds the query's name. Row 0 is the new query, the only one, because the table
        // was emptied at the start.
        const QRect cell = g->visualRect(g->model()->index(0, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        for (QChar ch : QStringLiteral("myq"))
            QTest::keyClick(typing_into(), ch.toLatin1(), {}, 20);
        QTest::keyClick(typing_into(), Qt::Key_Return);
        testsupport::wait_past_double_click();
        // Enter must stay within the grid: the table is still empty and the current cell has moved
        // to the next column. If Enter reached the dialog's default button, the row would already
        // be written here.
        EXPECT_EQ(count(QStringLiteral("1=1")), 0) << "Enter wrote the list";
        EXPECT_EQ(g->currentColumn(), 2);
        QTest::mouseClick(list->btn_ok, Qt::LeftButton);
        // Closes the list if the save left it open, since p_save_sqlClick would otherwise not
        // return.
        list->reject();
    });
    d->p_save_sqlClick();
    ASSERT_TRUE(acted);
    EXPECT_EQ(count(QStringLiteral("user_no='admin' and sql_no='myq'")), 1);
    EXPECT_EQ(count(QStringLiteral("1=1")), 1);
}

// A name typed over a saved query's name in "修改" that the list cannot
// keep (longer than its column, Chinese or not; the name of another of the
// user's queries; blank) is refused at the cell in the user's words and the
// cell shows the name again; "保存" then keeps the query under its name.
TEST_F(SavedQueries, ANameTheListCannotKeepIsRefusedAtItsCell)
{
    struct Case {
        const char* name;
        const char* typed;
        const char* refusal;
    };
    // The first two names have 11 characters against a limit of 10, once in Latin letters and once
    // in Chinese, so the limit is one of characters and not of bytes. The third is the name of the
    // other row, the last consists of a blank only.
    const Case cases[] = {
        {"longer than the column", "abcdefghijk", "【名称】的长度不能超过 10 个字符!"},
        {"eleven Chinese characters", "一二三四五六七八九十甲", "【名称】的长度不能超过 10 个字符!"},
        {"another query's name", "001", "【名称】001 已存在,不能重复保存!"},
        {"blank", " ", "【名称】不能为空!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are made again for each case, so that a name wrongly saved in one case does not
        // disturb the next.
        dm->morvi_sys.execute(QStringLiteral("delete from p_user_sql"));
        add_row(QStringLiteral("admin"), QStringLiteral("001"), QStringLiteral(" (coalesce([订单号],'') = 'SO260001')"),
                false, 1);
        add_row(QStringLiteral("admin"), QStringLiteral("002"), QStringLiteral(" (coalesce([订单号],'') = 'SO260002')"),
                false, 2);
        TF_dbchild* f = order_form();
        auto d = dialog(f);
        d->show();
        d->mm_where_M->setPlainText(QStringLiteral(" (coalesce([订单号],'') = 'SO260002')"));
        bool acted = false;
        QString shown_after;
        QTimer::singleShot(0, [&] {
            auto* list = qobject_cast<TF_param_sql*>(QApplication::activeModalWidget());
            ASSERT_NE(list, nullptr);
            acted = true;
            QTableWidget* g = list->Dgrid_M;
            list->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(list));
            auto typing_into = [g] { return QApplication::focusWidget() ? QApplication::focusWidget() : g; };
            ASSERT_EQ(g->rowCount(), 2);
            // The query to be renamed is the one with place 2, hence the second row. The check
            // guards against typing over 001 if the list's order should change.
            ASSERT_EQ(g->item(1, 1)->text(), QStringLiteral("002"));
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(1, 1)).center());
            testsupport::wait_past_double_click();
            // Latin letters from their keys, Chinese as an input method
            // hands it over: a key event carrying the text.
            for (const QChar ch : QString::fromUtf8(c.typed)) {
                if (ch.unicode() < 128)
                    QTest::keyClick(typing_into(), ch.toLatin1(), {}, 20);
                else
                    QTest::sendKeyEvent(QTest::Click, typing_into(), Qt::Key(ch.unicode()), QString(ch), Qt::NoModifier);
            }
            // Cleared after the typing and read after the save. The one message expected at the
            // end must therefore come from Enter, and the save that follows must bring none.
            rec.calls.clear();
            QTest::keyClick(typing_into(), Qt::Key_Return);
            testsupport::wait_past_double_click();
            // Read before the save, to show that the cell has its old name back as soon as the
            // entry is refused and not only after the list is written.
            shown_after = g->item(1, 1)->text();
            QTest::mouseClick(list->btn_ok, Qt::LeftButton);
            list->reject();
        });
        d->p_edit_sqlClick();
        ASSERT_TRUE(acted);
        EXPECT_EQ(rec.texts(), QStringList{QString::fromUtf8(c.refusal)});
        EXPECT_EQ(shown_after, QStringLiteral("002"));
        // Both names are there and the table has no third row, so the save neither renamed the
        // query nor wrote it a second time.
        EXPECT_EQ(count(QStringLiteral("user_no='admin' and sql_no in ('001', '002')")), 2);
        EXPECT_EQ(count(QStringLiteral("1=1")), 2);
    }
}

// --- multi-value selection -------------------------------------------------------------

TEST_F(QueryDialog, MultiValueRowsAreSeenOnlyByTheirConnection)
{
    // Runs through the multi-value selection without showing it: preview, ticks, confirmation, and
    // the query built from it. The previewed keys are rows of RV_MSEL_TEMP, and the confirmed
    // condition refers to the ticked ones. The definition 01 selects on the items of DEMO_ITEM.
    Tmulti_select_rec* def = lists->find_multi_select(QStringLiteral("01"));
    ASSERT_NE(def, nullptr);
    TF_multi_select d(nullptr, def);
    ASSERT_TRUE(d.definition_valid());
    d.FormShow();
    // OK before any preview: the warning, the dialog stays.
    d.bt_OKClick();
    // Without a preview there are no rows to refer to, so OK must not finish the dialog. The same
    // object is used further, which shows that the refusal leaves it usable.
    EXPECT_EQ(d.result_code, -1);
    d.mem_key_field->setPlainText(QStringLiteral("P001,P002"));
    ASSERT_TRUE(d.bt_refreshClick());
    EXPECT_EQ(d.Dgrid_M->rowCount(), 2);
    // "反选" on the ticked rows unticks them all.
    d.cmb_selectChange(3);
    // The preview ticks its rows, the inversion removes both ticks, and this sets the first again.
    // So P001 is chosen and P002 listed but not chosen, which is the two rows with one SEL='Y'
    // counted below.
    d.Dgrid_M->item(0, 0)->setCheckState(Qt::Checked);
    d.bt_OKClick();
    EXPECT_EQ(d.result_code, 1);

    auto count = [](rv::db::Connection& c, const QString& where) {
        rv::SqlQuery q(&c);
        q.setSql(QStringLiteral("select count(*) from RV_MSEL_TEMP where ") + where);
        q.open();
        const int n = q.field(0)->asInteger();
        q.close();
        return n;
    };
    EXPECT_EQ(count(dm->morvi_erp, QStringLiteral("KEY_TABLE='DEMO_ITEM'")), 2);
    EXPECT_EQ(count(dm->morvi_erp, QStringLiteral("KEY_TABLE='DEMO_ITEM' and SEL='Y'")), 1);
    // A second connection to the same database file. It sees none of the rows, so two users who
    // choose at the same time do not mix their selections, and the query has to run on the
    // connection that wrote them.
    rv::db::Connection other;
    testsupport::connect(other, db_path(QStringLiteral("001.fdb")));
    EXPECT_EQ(count(other, QStringLiteral("1=1")), 0);
    other.close();

    // The ticked item selects the orders with a line of it.
    TF_dbchild* f = order_form();
    auto q = dialog(f);
    // Hands over by hand what the query dialog gets when the selection is opened from it: the
    // condition, its bound values and the key column. The three belong together; the condition's
    // parameters have no values without the second.
    q->msel_condition = d.condition;
    q->msel_binds = d.condition_binds;
    q->msel_key = def->key_field_no;
    q->bt_OKClick();
    ASSERT_EQ(q->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(doc_nos(f), (QStringList{QStringLiteral("SO260001"), QStringLiteral("SO260004"),
                                       QStringLiteral("SO260005")}));

    // Excluding listed keys.
    TF_multi_select ex(nullptr, def);
    ex.FormShow();
    ex.mem_key_field->setPlainText(QStringLiteral("P001"));
    ex.ck_exclude->setChecked(true);
    ASSERT_TRUE(ex.bt_refreshClick());
    // There are three items, and without P001 two remain. The rows are read from column 1, since
    // column 0 holds the tick.
    ASSERT_EQ(ex.Dgrid_M->rowCount(), 2);
    EXPECT_EQ(ex.Dgrid_M->item(0, 1)->text(), QStringLiteral("P002"));
    EXPECT_EQ(ex.Dgrid_M->item(1, 1)->text(), QStringLiteral("P003"));
    // A preview alone sets no condition. It is made when OK is clicked, so a caller reading it
    // earlier gets an empty text.
    EXPECT_EQ(ex.condition, QString());

    // A definition naming a column the table lacks is refused at once.
    Tmulti_select_rec bad = *def;
    // Works on a copy, because def belongs to the session's lists and is used by other tests. The
    // text is put in place of a column name, where it cannot be bound as a value, so it has to be
    // refused by comparison with the table's columns.
    bad.key_field_no = QStringLiteral("ITEM_NO from DEMO_ITEM; --");
    TF_multi_select refused(nullptr, &bad);
    EXPECT_FALSE(refused.definition_valid());
}


// What the user confirmed in the multi-value dialog stays what the query
// selects: a later look at the dialog that previews other keys and is closed
// does not change it, nor does another dialog's preview change the rows of
// a form already queried with it when that form is reopened.
TEST_F(QueryDialog, ConfirmedMultiValueChoiceOutlivesLaterPreviews)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    ASSERT_TRUE(d->lb_set->isVisible());
    // In the dialog: keys typed into the memo, previewed, then one way out.
    auto in_dialog = [](const QString& keys, const std::function<void(TF_multi_select&)>& then) {
        // keys and then are copied into the lambda, as the timer fires after in_dialog has
        // returned. If no selection dialog is up, it returns quietly, and the flag each caller
        // passes in stays false for the ASSERT after the click.
        QTimer::singleShot(0, [keys, then] {
            auto* m = qobject_cast<TF_multi_select*>(QApplication::activeModalWidget());
            if (!m)
                return;
            m->mem_key_field->setFocus();
            QTest::keyClicks(m->mem_key_field, keys);
            QTest::mouseClick(m->bt_refresh, Qt::LeftButton);
            testsupport::wait_past_double_click();
            then(*m);
        });
    };
    bool confirmed = false;
    in_dialog(QStringLiteral("P001,P002"), [&confirmed](TF_multi_select& m) {
        ASSERT_EQ(m.Dgrid_M->rowCount(), 2);
        ASSERT_EQ(m.Dgrid_M->item(1, 1)->text(), QStringLiteral("P002"));
        // P002 unticked with the keyboard on its tick cell.
        QTest::mouseClick(m.Dgrid_M->viewport(), Qt::LeftButton, {},
                          m.Dgrid_M->visualItemRect(m.Dgrid_M->item(1, 0)).center());
        testsupport::wait_past_double_click();
        // The click only moves to the tick cell; Space changes the tick. The wait between them
        // keeps the click from becoming part of a double-click.
        QTest::keyClick(m.Dgrid_M, Qt::Key_Space);
        ASSERT_EQ(m.Dgrid_M->item(1, 0)->checkState(), Qt::Unchecked);
        QTest::mouseClick(m.bt_OK, Qt::LeftButton);
        confirmed = m.result_code == 1;
    });
    QTest::mouseClick(d->lb_set, Qt::LeftButton);
    ASSERT_TRUE(confirmed);
    testsupport::wait_past_double_click();
    // A second look: other keys previewed, then closed.
    bool closed = false;
    // The second look previews P002, the very key that was unticked before. If its rows replaced
    // the confirmed ones, the query would bring the orders of P002, which are 01, 02 and 03,
    // instead of those of P001.
    in_dialog(QStringLiteral("P002"), [&closed](TF_multi_select& m) {
        EXPECT_EQ(m.Dgrid_M->rowCount(), 1);
        QTest::mouseClick(m.bt_close, Qt::LeftButton);
        closed = m.result_code == -1;
    });
    QTest::mouseClick(d->lb_set, Qt::LeftButton);
    ASSERT_TRUE(closed);
    testsupport::wait_past_double_click();
    QTest::mouseClick(d->bt_OK, Qt::LeftButton);
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    const QStringList with_p001{QStringLiteral("SO260001"), QStringLiteral("SO260004"), QStringLiteral("SO260005")};
    EXPECT_EQ(doc_nos(f), with_p001);

    // Another dialog of the same key table previews and is confirmed with
    // other keys; the form queried before shows its own rows when reopened.
    Tmulti_select_rec* def = lists->find_multi_select(QStringLiteral("01"));
    ASSERT_NE(def, nullptr);
    // This dialog has no connection with the open query dialog but uses the same definition and
    // the same database connection, so its rows go into the same table. Here the choice is even
    // confirmed, with P003.
    TF_multi_select other(nullptr, def);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.mem_key_field->setFocus();
    QTest::keyClicks(other.mem_key_field, QStringLiteral("P003"));
    QTest::mouseClick(other.bt_refresh, Qt::LeftButton);
    testsupport::wait_past_double_click();
    ASSERT_EQ(other.Dgrid_M->rowCount(), 1);
    QTest::mouseClick(other.bt_OK, Qt::LeftButton);
    EXPECT_EQ(other.result_code, 1);
    // Reopens the form's tables with the conditions it already has, without a dialog. The rows of
    // its own choice must still be there for that, so they cannot be cleared when another
    // selection is made.
    f->open_all_tables();
    EXPECT_EQ(doc_nos(f), with_p001);
}

// Keys pasted by the thousand, beside a code with a quote and one in
// Chinese: the preview lists the rows of the codes that exist, and with
// "排除" every other row, instead of a database limit's message.
TEST_F(QueryDialog, ThousandsOfPastedKeysArePreviewed)
{
    Tmulti_select_rec* def = lists->find_multi_select(QStringLiteral("01"));
    ASSERT_NE(def, nullptr);
    // P001 stands first and P002 last, with 2500 unknown codes between them. If the keys are
    // handled in portions, the first and the last both have to contribute. The quote and the
    // Chinese code match no item but must not disturb the others.
    QStringList keys{QStringLiteral("P001"), QStringLiteral("P'0"), QStringLiteral("产品一")};
    for (int i = 0; i < 2500; ++i)
        keys << QStringLiteral("X%1").arg(i);
    keys << QStringLiteral("P002");
    const int items = dm->morvi_erp.scalar(QStringLiteral("select count(*) from DEMO_ITEM")).toInt();
    struct Case {
        bool exclude;
        int rows;
    };
    // With the exclusion the expected number is counted from the table, all items without the two
    // that exist among the keys. An exclusion done portion by portion would let P001 back in with
    // a later portion, which this number would show.
    for (const Case c : {Case{false, 2}, Case{true, items - 2}}) {
        SCOPED_TRACE(c.exclude ? "excluded" : "listed");
        TF_multi_select d(nullptr, def);
        ASSERT_TRUE(d.definition_valid());
        d.show();
        QApplication::setActiveWindow(&d);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QApplication::clipboard()->setText(keys.join(u'\n'));
        d.mem_key_field->setFocus();
        QTest::keyClick(d.mem_key_field, Qt::Key_V, Qt::ControlModifier);
        // Makes sure that the whole clipboard has arrived: 2504 keys give 2503 line breaks. A
        // paste cut short could still pass the first case.
        ASSERT_EQ(d.mem_key_field->toPlainText().count(u'\n'), keys.size() - 1);
        if (c.exclude)
            QTest::mouseClick(d.ck_exclude, Qt::LeftButton, {}, QPoint(8, d.ck_exclude->height() / 2));
        ASSERT_EQ(d.ck_exclude->isChecked(), c.exclude);
        rec.calls.clear();
        QTest::mouseClick(d.bt_refresh, Qt::LeftButton);
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(d.Dgrid_M->rowCount(), c.rows);
        // The EXPECT before it does not stop the test, so the number of rows is checked again
        // before cells are read that might not exist.
        if (!c.exclude && d.Dgrid_M->rowCount() == 2) {
            EXPECT_EQ(d.Dgrid_M->item(0, 1)->text(), QStringLiteral("P001"));
            EXPECT_EQ(d.Dgrid_M->item(1, 1)->text(), QStringLiteral("P002"));
        }
        d.close();
    }
}

// A range value or a key longer than its column, typed into the dialog: one
// message naming the column's caption and its length, no database text, and
// no condition line made of it.
TEST_F(QueryDialog, MultiValueRangeOrKeyLongerThanItsColumnIsNamed)
{
    Tmulti_select_rec* def = lists->find_multi_select(QStringLiteral("01"));
    ASSERT_NE(def, nullptr);
    struct Case {
        const char* range;  // the range field chosen, nullptr: keys typed into the memo
        const char* op;
        const char* typed;
        const char* message; // nullptr: accepted
        int rows;            // previewed when accepted
    };
    // Eleven characters are refused for 单位 and ten are accepted, though in UTF-8 the ten take
    // thirty bytes: the length is counted in characters. "AB" with like fits the two characters of
    // 类别, measured before the percent signs. An accepted value need not find anything, hence the
    // rows of 0 without a message.
    const Case cases[] = {
        {"UNIT 单位", "=", "一二三四五六七八九十零", "【单位】的长度不能超过 10 个字符!", 0},
        {"UNIT 单位", "=", "一二三四五六七八九十", nullptr, 0},
        {"UNIT 单位", "=", "张", nullptr, 1},
        {"ITEM_KIND 类别", "=", "ABC", "【类别】的长度不能超过 2 个字符!", 0},
        {"ITEM_KIND 类别", "like", "AB", nullptr, 0}, // wrapped in "%" it is longer than the column
        {nullptr, "=", "P001,P0012345678901234567890", "【产品编号】的长度不能超过 20 个字符!", 0},
        {nullptr, "=", "P001,P002", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TF_multi_select d(nullptr, def);
        ASSERT_TRUE(d.definition_valid());
        d.show();
        QApplication::setActiveWindow(&d);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        rec.calls.clear();
        // The cast gives both branches the common type QWidget*, as the conditional operator
        // cannot choose between two unrelated pointer types.
        QWidget* into = c.range ? static_cast<QWidget*>(d.edt_rang_field_value) : d.mem_key_field;
        if (c.range)
            d.cmb_rang_fields->setCurrentIndex(d.cmb_rang_fields->findText(QString::fromUtf8(c.range)));
        d.cmb_opr->setCurrentText(QString::fromLatin1(c.op));
        into->setFocus();
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            if (ch.unicode() < 128)
                QTest::keyClick(into, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, into, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        if (c.range) {
            QTest::keyClick(into, Qt::Key_Return);
            // Return turns the range value into a line of the list. A refused value makes no line,
            // an accepted one makes exactly one.
            EXPECT_EQ(d.clb_rang_fields->count(), c.message ? 0 : 1);
        }
        // The two kinds are measured at different moments. A range value is refused at Return, and
        // its message is already there, so no preview follows. Keys in the memo are measured only
        // by the preview, so it is needed for them in the refused case too.
        if (!c.range || !c.message)
            QTest::mouseClick(d.bt_refresh, Qt::LeftButton);
        flush();
        if (c.message) {
            EXPECT_EQ(rec.texts(), QStringList{QString::fromUtf8(c.message)}) << rec.texts().join(u'|').toStdString();
        } else {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(d.Dgrid_M->rowCount(), c.rows);
        }
        d.close();
    }
}

// A double-click on the range value runs the global lookup named after the
// range field; without a blank in the range field text nothing runs.
TEST_F(QueryDialog, DoubleClickOnTheRangeValueRunsTheGlobalLookup)
{
    Tmulti_select_rec* def = lists->find_multi_select(QStringLiteral("01"));
    ASSERT_NE(def, nullptr);
    // The list of global lookups may not exist in the test's session, so it is made when missing.
    // The entry added below goes to its end, from where the last line of the test removes it
    // again.
    if (!lists->global_selects)
        lists->global_selects = std::make_unique<Tselect_list>();
    auto kind = std::make_unique<Tselect_rec>();
    // The range field is shown as "ITEM_KIND 类别", and the lookup that answers it is registered
    // under the short name kind. The test shows only that this one is found and opened; the lookup
    // is then rejected, so no value is taken over.
    kind->sel_no = QStringLiteral("kind");
    kind->sel_sql = QStringLiteral("SELECT DISTINCT ITEM_NO, ITEM_KIND FROM DEMO_ITEM");
    kind->show_form = true;
    lists->global_selects->push_back(std::move(kind));
    TF_multi_select d(nullptr, def);
    ASSERT_TRUE(d.definition_valid());
    d.FormShow();
    d.show();
    const int at = d.cmb_rang_fields->findText(QStringLiteral("ITEM_KIND 类别"));
    ASSERT_GE(at, 0);
    d.cmb_rang_fields->setCurrentIndex(at);
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        if (auto* s = qobject_cast<TF_select*>(QApplication::activeModalWidget())) {
            seen = true;
            s->reject();
        }
    });
    QTest::mouseDClick(d.edt_rang_field_value, Qt::LeftButton);
    flush();
    EXPECT_TRUE(seen);
    lists->global_selects->pop_back();
}
} // namespace

namespace {

// --- named orders and custom columns ------------------------------------------------

class QueryExtras : public QueryDialog {
protected:
    // Removes what these tests store: named orders, the user's chosen columns and the column group
    // C201 with its definition. The rows of the group are picked by their number, so those of the
    // demo stay.
    void TearDown() override
    {
        dm->morvi_sys.execute(QStringLiteral("delete from p_program_order"));
        dm->morvi_sys.execute(QStringLiteral("delete from p_user_collect"));
        dm->morvi_sys.execute(QStringLiteral("delete from p_collect_d where collect_no='C201'"));
        dm->morvi_sys.execute(QStringLiteral("delete from p_table_collect where collect_no='C201'"));
        QueryDialog::TearDown();
    }
    // Takes a whole select, unlike the counting helper of the saved queries, because these tests
    // look into several tables. The first field of the first row is the count.
    int sys_count(const QString& sql)
    {
        rv::SqlQuery q(&dm->morvi_sys);
        q.setSql(sql);
        q.open();
        const int n = q.field(0)->asInteger();
        q.close();
        return n;
    }
};

// Calls the handlers directly to fix the rules for storing an order. A new name is stored at once,
// a text the grammar refuses is not stored, and a known name asks first. An empty order under a
// known name means that it is to be deleted.
TEST_F(QueryExtras, NamedOrdersAskBeforeChangingAndABlankOneIsDeleted)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->cmd_ord->setEditable(true);
    d->cmd_ord->setEditText(QStringLiteral("按单号"));
    d->mm_order->setPlainText(QStringLiteral(" order by [订单号] desc"));
    d->p_save_orderClick();
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("保存成功!")));
    EXPECT_EQ(sys_count(QStringLiteral("select count(*) from p_program_order where ord_nm='按单号'")), 1);
    // An order the grammar refuses is not kept.
    rec.calls.clear();
    d->cmd_ord->setEditText(QStringLiteral("坏"));
    d->mm_order->setPlainText(QStringLiteral(" order by [订单号]; drop table x"));
    d->p_save_orderClick();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("查询语句包含非法字符,请重新确认")});
    // The same name again asks; a blank order deletes it.
    rec.calls.clear();
    // Supplies the answer to the question the save will ask. It has to be set before the call, as
    // the recorded message box answers at once without a user.
    rec.answers = {rv::msg::Result::Yes};
    d->cmd_ord->setEditText(QStringLiteral("按单号"));
    d->mm_order->clear();
    d->p_save_orderClick();
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("是否要保存该修改!")));
    EXPECT_EQ(sys_count(QStringLiteral("select count(*) from p_program_order")), 0);
}

// A new named order as a user makes it: the page "自定查询" clicked, the
// order typed into its memo, the name typed into the order list's box and
// "保存" chosen from the box's menu. The order is stored under that name, and
// "获取" lists it.
TEST_F(QueryExtras, ANewNamedOrderIsSavedUnderTheNameTyped)
{
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    d->show();
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTabBar* tabs = d->pgctrl_client->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(d->pgctrl_client->indexOf(d->TabSheet1)).center());
    ASSERT_EQ(d->pgctrl_client->currentWidget(), d->TabSheet1);
    // Latin letters from their keys, Chinese as an input method commits it.
    const auto type = [](const QString& text) {
        for (const QChar ch : text) {
            QWidget* w = QApplication::focusWidget();
            ASSERT_NE(w, nullptr);
            if (ch.unicode() < 128) {
                QTest::keyClick(w, ch.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(ch));
                QApplication::sendEvent(w, &commit);
            }
        }
    };
    QTest::mouseClick(d->mm_order->viewport(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" order by [订单号] desc")));
    ASSERT_EQ(d->mm_order->toPlainText(), QStringLiteral(" order by [订单号] desc"));
    testsupport::wait_past_double_click();
    QTest::mouseClick(d->cmd_ord, Qt::LeftButton);
    // A click on the box may drop its list down. The open list would receive the keys instead of
    // the edit field, so it is closed first.
    if (QApplication::activePopupWidget())
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("按单号ab")));
    // The box's menu at a right click on it.
    QWidget* box = QApplication::focusWidget();
    ASSERT_NE(box, nullptr);
    const QPoint at = box->rect().center();
    QTest::mouseClick(box, Qt::RightButton, {}, at);
    // QTest's click delivers press and release only. The request for a menu is an event of its
    // own, which the window system would add, and it is sent here. The same event object is used
    // again for the two later saves.
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
    QCoreApplication::sendEvent(box, &menu_event);
    ASSERT_TRUE(d->p_order->isVisible());
    QAction* save = nullptr;
    for (QAction* a : d->p_order->actions())
        if (a->text() == QStringLiteral("保存"))
            save = a;
    ASSERT_NE(save, nullptr);
    rec.calls.clear();
    // Clicks on the entry's rectangle inside the open menu rather than triggering the action, so
    // the menu really has to offer it at that place.
    QTest::mouseClick(d->p_order, Qt::LeftButton, {}, d->p_order->actionGeometry(save).center());
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("保存成功!")});
    // The stored text is compared including its leading blank: the order is kept as it stood in
    // the memo, with captions, and translated only when it is used.
    EXPECT_EQ(sys_count(QStringLiteral("select count(*) from p_program_order where ord_nm='按单号ab' and "
                                       "ord_sql=' order by [订单号] desc'")),
              1);
    EXPECT_EQ(d->cmd_ord->findText(QStringLiteral("按单号ab")), 0);

    // A name longer than the list keeps is refused in the user's words.
    QTest::mouseClick(box, Qt::LeftButton);
    // Selects the old name so that the typing replaces it. The box keeps the focus here, which
    // type relies on to find its target.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(type(QString(51, u'n')));
    QTest::mouseClick(box, Qt::RightButton, {}, at);
    QCoreApplication::sendEvent(box, &menu_event);
    ASSERT_TRUE(d->p_order->isVisible());
    rec.calls.clear();
    QTest::mouseClick(d->p_order, Qt::LeftButton, {}, d->p_order->actionGeometry(save).center());
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("【排序方式】的长度不能超过 50 个字符!")});
    // The name of 51 characters added no row and did not replace the first order either, which is
    // still the one row.
    EXPECT_EQ(sys_count(QStringLiteral("select count(*) from p_program_order")), 1);

    // The memo emptied and "保存" under the name, Yes to the question: the
    // order is deleted and the list no longer offers it.
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTest::mouseClick(d->mm_order->viewport(), Qt::LeftButton);
    QTest::keyClick(d->mm_order, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(d->mm_order, Qt::Key_Delete);
    ASSERT_TRUE(d->mm_order->toPlainText().isEmpty());
    testsupport::wait_past_double_click();
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("按单号ab")));
    QTest::mouseClick(box, Qt::RightButton, {}, at);
    QCoreApplication::sendEvent(box, &menu_event);
    ASSERT_TRUE(d->p_order->isVisible());
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    QTest::mouseClick(d->p_order, Qt::LeftButton, {}, d->p_order->actionGeometry(save).center());
    // Two messages in this order: the question, because the name exists, and the confirmation
    // after the Yes. A deletion is confirmed with the same words as a save.
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("是否要保存该修改!"), QStringLiteral("保存成功!")}));
    EXPECT_EQ(sys_count(QStringLiteral("select count(*) from p_program_order")), 0);
    EXPECT_EQ(d->cmd_ord->findText(QStringLiteral("按单号ab")), -1);
}

// The user's default named order comes with the form and is shown in the
// dialog; it reaches the query only through the order grammar, so a stored
// default the grammar refuses changes nothing.
TEST_F(QueryExtras, DefaultNamedOrderIsLoadedAndCheckedBeforeUse)
{
    // Empties the table first, so that there is one default per round. It is stored for the
    // current system and user, as another user's default would not be loaded.
    auto store_default = [this](const QString& sql) {
        dm->morvi_sys.execute(QStringLiteral("delete from p_program_order"));
        dm->morvi_sys.execute(QStringLiteral("insert into p_program_order (sys_id, user_no, program_no, ord_nm, "
                                             "ord_sql, is_def) values (:s, :u, 201, '默认', :o, 'Y')"),
                              testsupport::params({{"s", cur_sys_id}, {"u", cur_user_no}, {"o", sql}}));
    };
    // Reads the rows in the order the form shows them. doc_nos would sort them and hide exactly
    // what is tested here.
    auto in_order = [](TF_dbchild* f) {
        QStringList out;
        for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
            out << f->dbc_m->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed();
        return out;
    };
    store_default(QStringLiteral(" order by [订单号] desc"));
    TF_dbchild* f = order_form();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    // The form holds the default as it was stored, with captions. It is loaded when the form
    // opens, so it has to be in the table before order_form is called.
    EXPECT_EQ(t1->cur_order, QStringLiteral(" order by [订单号] desc"));
    auto d = dialog(f);
    EXPECT_EQ(d->mm_order->toPlainText(), QStringLiteral(" order by [订单号] desc"));
    d->bt_OKClick();
    ASSERT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(in_order(f), (QStringList{QStringLiteral("SO260005"), QStringLiteral("SO260004"),
                                        QStringLiteral("SO260003"), QStringLiteral("SO260002"),
                                        QStringLiteral("SO260001")}));

    // The second form is opened after the default was replaced and so comes with the unusable
    // text. Opening it and the dialog still works; the refusal comes at OK and leaves params_order
    // as it was.
    store_default(QStringLiteral(" order by [订单号]; drop table x"));
    TF_dbchild* g = order_form();
    Ttable_property_rec* g1 = g->get_table_property(QStringLiteral("01"));
    const QString before = g1->params_order;
    rec.calls.clear();
    auto refused = dialog(g);
    refused->bt_OKClick();
    EXPECT_EQ(refused->result_code, -1);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("查询语句包含非法字符,请重新确认")});
    EXPECT_EQ(g1->params_order, before);
}

TEST_F(QueryExtras, CustomColumnsAreChosenSavedAndShownAtTheNextOpening)
{
    // Sets up a group of additional columns for the main table of program 201, with one column in
    // it. Its value is a subselect that fetches the customer's phone by the order's customer code.
    sys_exec(QStringLiteral("insert into p_table_collect (sys_id, collect_no, program_no, table_no, collect_nm, table_name) "
                            "values (5, 'C201', 201, '01', '客户资料', 'DEMO_ORDER_M')"));
    sys_exec(QStringLiteral("insert into p_collect_d (sys_id, collect_no, field_no, field_nm, data) values (5, 'C201', "
                            "'CUST_PHONE', '客户电话', '(select c.PHONE from DEMO_CUSTOMER c where "
                            "c.CUST_NO=DEMO_ORDER_M.CUST_NO)')"));
    // The caches are filled first, then the two tables concerned are read again with the new rows.
    // The form takes the columns from these datasets, so this must happen before it is opened.
    fill_caches();
    TDm_sys_data& s = dm->part<TDm_sys_data>();
    fill(s.dbc_table_collect, QStringLiteral("select * from p_table_collect where sys_id=5"), QString());
    fill(s.dbc_collect_d, QStringLiteral("select * from p_collect_d where sys_id=5"), QString());
    TF_dbchild* f = order_form();
    auto d = dialog(f);
    ASSERT_TRUE(d->pgctrl_client->isTabVisible(d->pgctrl_client->indexOf(d->tbs_fgroup)));
    // The page has one list for each group, found by "clb_" and the group's number. This test's
    // group has one column, so the list has one entry.
    auto* list = d->findChild<QListWidget*>(QStringLiteral("clb_C201"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("客户电话"));
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d->columns_changed);
    rec.answers = {rv::msg::Result::Yes};
    d->bt_OKClick();
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("保存成功!,关闭当前窗体重新进入生效!")));
    // When columns were changed, OK saves them and does not run the query: the form has to be
    // closed and opened again, because its fields are made on opening. The result therefore stays
    // at -1.
    EXPECT_EQ(d->result_code, -1);
    EXPECT_EQ(sys_count(QStringLiteral("select count(*) from p_user_collect where collect_no='C201' and "
                                       "field_no='CUST_PHONE' and user_no='admin'")),
              1);
    // Opened again: the column is there with the customer's phone.
    TF_dbchild* g = open_form(programs.back().get());
    ASSERT_NE(g, nullptr);
    // The chosen column has become a field of the dataset, filled by its subselect, and the form
    // has a description for it with the caption from the group. Both are checked, since the first
    // without the second would give a column without its name.
    rv::Field* phone = g->dbc_m->findField(QStringLiteral("CUST_PHONE"));
    ASSERT_NE(phone, nullptr);
    g->dbc_m->first();
    EXPECT_FALSE(phone->asString().trimmed().isEmpty());
    ASSERT_NE(g->get_field_property(QStringLiteral("01"), QStringLiteral("CUST_PHONE")), nullptr);
    EXPECT_EQ(g->get_field_property(QStringLiteral("01"), QStringLiteral("CUST_PHONE"))->field_nm,
              QStringLiteral("客户电话"));
}

} // namespace

namespace {

// The same dialog with another table number than "00" serves a caller that needs values for its
// own parameters. It shows a row for those that are among the caller's parameters and known to the
// form as visible, writes the values back on OK, and runs no query of its own. The second part
// places a dialog into a container instead of a window.
TEST_F(QueryExtras, ParameterModeFillsTheCallersParametersAndDocksAsAPage)
{
    TF_dbchild* f = order_form();
    // The last argument makes the parameter when the form does not have it yet, so the pointer can
    // be filled in at once.
    Tparam_rec* days = f->get_param(QStringLiteral("days"), QStringLiteral("01"), true);
    days->param_nm = QStringLiteral("天数");
    days->can_show = true;
    Tparam_rec* from = f->get_param(QStringLiteral("from1"), QStringLiteral("01"), true);
    from->param_nm = QStringLiteral("起");
    from->param_type = 2;
    from->can_show = true;
    rv::db::Params ps;
    ps.add(QStringLiteral("days"));
    ps.add(QStringLiteral("from1"));
    // The form knows no parameter of this name, so it gets no row. The grid has two rows for three
    // parameters, and this one must remain unassigned for the caller to deal with.
    ps.add(QStringLiteral("other"));
    TF_params d(nullptr, QStringLiteral("01"), &ps, f);
    d.FormShow();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("参数设置"));
    EXPECT_FALSE(d.pnl_query->isVisibleTo(&d));
    ASSERT_EQ(d.Sgrid_query->rowCount(), 2);
    d.Sgrid_query->item(d.grid_row_of(QStringLiteral("days")), 3)->setText(QStringLiteral("7"));
    d.bt_OKClick();
    EXPECT_EQ(d.result_code, 1);
    EXPECT_EQ(ps.find(QStringLiteral("days"))->value.toString(), QStringLiteral("7"));
    // from1 was left empty and gets the open lower bound, as the range parameters of the query do.
    // A plain parameter such as days takes the text as typed.
    EXPECT_EQ(ps.find(QStringLiteral("from1"))->value.toString(), range_low_text());
    EXPECT_FALSE(ps.find(QStringLiteral("other"))->assigned);
    // The value is also kept in the form's own record of the parameter, not just in the caller's
    // list.
    EXPECT_EQ(days->value, QStringLiteral("7"));

    // Docked: a page of its container; closing leaves it in place.
    QWidget page;
    // Made with new and without a parent. Docking gives it the container as its parent, and Qt
    // deletes it together with page at the end of the test. A unique_ptr here would delete it a
    // second time.
    auto* docked = new TF_params(nullptr, QStringLiteral("00"), &f->dbc_m->params(), f);
    docked->dock_into(&page);
    EXPECT_EQ(docked->parentWidget(), &page);
    EXPECT_FALSE(docked->isWindow());
    // The docked dialog is the one current() returns, so other code can find it without keeping a
    // pointer. It stays a child of its page when closed, since only a window would go away.
    EXPECT_EQ(TF_params::current(), docked);
    docked->bt_closeClick();
    EXPECT_EQ(docked->result_code, -1);
    EXPECT_EQ(docked->parentWidget(), &page);
}

} // namespace
