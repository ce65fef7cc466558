// The data module's report hooks: the function library's dispatch to the
// active program form, the user functions and script lookup of the grid
// report, field existence on the report data sets, and the print events.

#include "test_dm_data_fixture.h"

#include "core/dm_report.h"
#include "platform/data/clientdataset.h"
#include "platform/report/report_expr.h"
#include "platform/sys/messages.h"
#include "platform/value/value.h"

using namespace rv::report;

namespace {

// A program form that answers with what it was asked.
class EchoForm : public Treport_form {
public:
    // The answer to the print check; a test sets it to false to have printing refused.
    bool allow = true;
    QStringList calls;
    // The one name that get_report_value can answer; other names are reported as not found.
    QString known_name = QStringLiteral("单号");

    bool check_print_allowed() override
    {
        // Noted before answering, so a refused check shows up in calls too.
        calls << QStringLiteral("check");
        return allow;
    }
    bool log_bill_print() override
    {
        calls << QStringLiteral("log");
        return true;
    }
    QString get_field_value_at(const QString& t, const QString& r, const QString& f) override
    {
        // Returns the arguments in the order received, so an expected text such as "at:02|3|qty"
        // reveals swapped or lost ones.
        return QStringLiteral("at:%1|%2|%3").arg(t, r, f);
    }
    QString get_field_value_by_key(const QString& t, const QString& k, const QString& v, const QString& f) override
    {
        return QStringLiteral("key:%1|%2|%3|%4").arg(t, k, v, f);
    }
    void get_report_value(const QString& name, bool& found, QString& value) override
    {
        found = name == known_name;
        value = found ? QStringLiteral("SO-7") : QString();
    }
    QString get_check_user(const QString& id) override { return QStringLiteral("user:") + id; }
    QString get_check_date(const QString& id) override { return QStringLiteral("date:") + id; }
    QString get_check_memo(const QString& id) override { return QStringLiteral("memo:") + id; }
    void show_check_user_logo(const QString& id, rv::report::ReportView* view) override
    {
        // A null view leaves the part after '@' empty. For id C1 asked from Memo1 the entry reads
        // "logo:C1@Memo1".
        calls << QStringLiteral("logo:") + id + u'@' + (view ? view->name : QString());
    }
};

// Adds a grid report with a single title band to the module fixture, so that a test can print one
// memo text and compare the result. The variables, the registered functions, the active form and
// Dm_Data are shared by the process, so SetUp and TearDown both put them in a known state.
class DmReportTest : public dmtest::DmTest {
protected:
    void SetUp() override
    {
        DmTest::SetUp();
        // Dm_Data merely points at the module; the fixture's unique_ptr stays the owner.
        Dm_Data = dm.get();
        register_report_functions();
        RMVariables().clear();
        // The value that [tno] yields when used as a function argument in the dispatch test.
        RMVariables().setValue(QStringLiteral("tno"), QStringLiteral("05"));
        RMVariables().setValue(QStringLiteral("blank"), QString());
        rep = &dm->part<TDm_report>();
        master.addFieldDef(QStringLiteral("bill_no"), rv::FieldType::String, 20);
        // This field name contains a dot itself. fieldexists(Other.x) must find it regardless of
        // case and not give up because "Other" is no data set.
        master.addFieldDef(QStringLiteral("other.x"), rv::FieldType::String, 20);
        master.createDataSet();
        detail.addFieldDef(QStringLiteral("qty"), rv::FieldType::Integer);
        detail.createDataSet();
        // The report works on datasets that belong to this fixture. They outlive it, because the
        // module is destroyed in TearDown and the members go later.
        rep->RMdbs_M.setDataset(&master);
        rep->RMdbs_D.setDataset(&detail);
        auto b = std::make_unique<Band>(BandType::ReportTitle);
        b->height = 40;
        // The design takes ownership of the band; the plain pointer is kept so that print() can
        // swap its memo.
        band = rep->RMgrid_M.design().addBand(std::move(b));
    }
    void TearDown() override
    {
        // The form callbacks set by the tests capture local variables, so the callback must not
        // stay installed after a test.
        set_active_report_form({});
        unregister_report_functions();
        RMVariables().clear();
        // Must be cleared before the base TearDown destroys the module, or the global would point
        // to a dead object. DmInstance also expects to find it null.
        Dm_Data = nullptr;
        DmTest::TearDown();
    }

    // The text a memo of that text prints on the grid report.
    QString print(const QString& text)
    {
        // Removes the memo of the previous call, so that the page holds just the text under test.
        while (!band->views().empty())
            band->takeView(band->views().front().get());
        auto m = std::make_unique<MemoView>();
        m->name = QStringLiteral("Memo1");
        m->rect = QRectF(0, 0, 400, 20);
        m->memo = QStringList{text};
        // Without wrapping, the width of the memo cannot add line breaks, and the only ones
        // printed come from the text, as with wrap().
        m->wordWrap = false;
        band->addView(std::move(m));
        rep->RMgrid_M.prepareReport();
        const auto& items = rep->RMgrid_M.preparedReport().pages.at(0).items;
        // A page without items counts as empty text, which is what a function with no answer is
        // expected to give.
        return items.empty() ? QString() : items.front().text;
    }

    TDm_report* rep = nullptr;
    rv::ClientDataset master, detail;
    Band* band = nullptr;
    EchoForm form;
};

} // namespace

TEST_F(DmReportTest, LibraryDispatchToTheActiveForm)
{
    // Each text has two expected results. Functions that ask the form print nothing without one,
    // while fieldexists, wrap, replace and the seed of get_sql_value do not depend on it.
    const struct {
        const char* text;
        const char* with_form;
        const char* without_form;
    } cases[] = {
        {"[get_field_value(02,3,qty)]", "at:02|3|qty", ""},
        // A bracketed argument is evaluated, a plain one passed as written.
        {"[get_field_value([tno],tno,qty)]", "at:05|tno|qty", ""},
        {"[get_field_value_ext(02,'a;b','1;2',qty)]", "key:02|a;b|1;2|qty", ""},
        {"[get_check_user(C1)]/[get_check_date(C1)]/[get_check_remark(C1)]", "user:C1/date:C1/memo:C1", "//"},
        {"<[get_check_logo(C1)]>", "<>", "<>"},
        {"[getvalue(单号)]|[getvalue(未知)]", "SO-7|", "|"},
        {"[fieldexists(rmdbs_d.qty)][fieldexists(RMdbs_D.nope)]", "Y", "Y"},
        {"[fieldexists(\"bill_no\")]/[fieldexists(Other.x)]/[fieldexists(rmdbs_s.x)]", "Y/Y/", "Y/Y/"},
        {"[replace(a,b,AaA)]", "bbb", "bbb"},
        {"a[wrap()]b", "a\r\nb", "a\r\nb"},
        // No script object answers: the result seed comes back.
        {"[get_sql_value(r1,p1,seed)]", "seed", "seed"},
    };
    // Both passes share one form object. The single logo entry expected at the end therefore also
    // shows that the pass without a form did not reach it.
    for (const bool with_form : {true, false}) {
        set_active_report_form([&]() -> Treport_form* { return with_form ? &form : nullptr; });
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (with_form ? " (form)" : " (no page)"));
            EXPECT_EQ(print(QString::fromUtf8(c.text)), QString::fromUtf8(with_form ? c.with_form : c.without_form));
        }
    }
    // The form is told which view asks.
    EXPECT_EQ(form.calls, QStringList{QStringLiteral("logo:C1@Memo1")});
}

TEST_F(DmReportTest, LibraryFunctionsAsTheDesignerListsThem)
{
    TRMPGTAddinFunction lib;
    QStringList names;
    for (const auto& f : lib.functions()) {
        names << f.name;
        EXPECT_EQ(f.category, QStringLiteral("其它"));
        EXPECT_EQ(f.paramKinds, QStringLiteral("N"));
    }
    // Joining the names makes the order part of the check, so a function added or moved in the
    // library needs a change here.
    EXPECT_EQ(names.join(u','), QStringLiteral("get_field_value,get_sql_value,getvalue,get_check_user,get_check_date,"
                                              "get_check_remark,get_check_logo,get_field_value_ext,fieldexists,wrap,"
                                              "replace"));
}

TEST_F(DmReportTest, UserFunctionsAndScriptLookup)
{
    set_active_report_form([&]() -> Treport_form* { return &form; });
    // "create or alter" is needed because the database outlives the test, and a repeated run would
    // find the exception and the procedure already there.
    dm->morvi_erp.execute(QStringLiteral("create or alter exception rpt_fail '报表取值失败'"));
    dm->morvi_erp.execute(QStringLiteral(
        "create or alter procedure rpt_sql_value (rpt_id varchar(20), param varchar(20)) returns (result varchar(60)) "
        "as begin if (rpt_id = 'bad') then exception rpt_fail; result = rpt_id || ':' || param; end"));

    // An empty message means that no message may be shown. With too few arguments none are passed
    // on: "02" and 1 without a field name give "at:||" and not "at:02|1|". For get_sql_value the
    // procedure's answer "r1:p1" replaces the third argument.
    const struct {
        const char* name;
        QVariantList args;
        const char* value;
        const char* message;
    } cases[] = {
        {"GET_FIELD_VALUE", {QStringLiteral("02"), 1, QStringLiteral("qty")}, "at:02|1|qty", ""},
        {"get_field_value", {QStringLiteral("02"), 1}, "at:||", ""},
        {"get_field_value_ext", {QStringLiteral("02"), QStringLiteral("k"), QStringLiteral("v"), QStringLiteral("f")},
         "key:02|k|v|f", ""},
        {"get_field_value_ext", {QStringLiteral("02")}, "key:|||", ""},
        {"getvalue", {QStringLiteral("单号")}, "SO-7", ""},
        {"getvalue", {QStringLiteral("未知")}, "", ""},
        {"get_sql_value", {QStringLiteral("r1"), QStringLiteral("p1"), QStringLiteral("x")}, "r1:p1", ""},
        {"get_sql_value", {QStringLiteral("bad"), QStringLiteral("p1"), QStringLiteral("x")}, "", "报表取值失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rv::msg::Recorder rec;
        QVariant value;
        // The result says that the name was recognised. It is true even for 'bad', where the
        // procedure raises an error and the value stays empty.
        EXPECT_TRUE(rep->RMgrid_MUserFunction(QString::fromUtf8(c.name), c.args, value));
        EXPECT_EQ(value_text(value), QString::fromUtf8(c.value));
        if (*c.message) {
            ASSERT_EQ(rec.calls.size(), 1);
            // Checks for containment, as the message may carry more text than the exception's own.
            EXPECT_TRUE(rec.calls[0].text.contains(QString::fromUtf8(c.message))) << rec.calls[0].text.toStdString();
            EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Yes);
        } else {
            EXPECT_TRUE(rec.calls.isEmpty());
        }
    }
    QVariant ignored;
    EXPECT_FALSE(rep->RMgrid_MUserFunction(QStringLiteral("nothing"), {}, ignored));

    // getvalue in a script: the variable, then the form, then the name itself.
    RMVariables().setValue(QStringLiteral("单号"), QString());
    RMVariables().setValue(QStringLiteral("客户"), QStringLiteral("甲公司"));
    // An empty variable counts as no answer: 单号 is set but blank and so gets SO-7 from the form.
    // 客户 is answered by its variable, and 未知 has neither source and comes back as its own name.
    const struct {
        const char* name;
        const char* value;
    } script_cases[] = {{"客户", "甲公司"}, {"单号", "SO-7"}, {"未知", "未知"}};
    for (const auto& c : script_cases) {
        SCOPED_TRACE(c.name);
        QVariant value;
        bool done = false;
        // The function name is given in mixed case and must still be recognised; done tells that
        // the call was handled.
        rep->RMgrid_MScriptGetValue(nullptr, QStringLiteral("GetValue"), value, {QString::fromUtf8(c.name)}, done);
        EXPECT_TRUE(done);
        EXPECT_EQ(value_text(value), QString::fromUtf8(c.value));
    }
    bool done = false;
    QVariant value;
    rep->RMgrid_MScriptGetValue(nullptr, QStringLiteral("other"), value, {}, done);
    // An unknown function must leave done false, so that the name is not taken as handled.
    EXPECT_FALSE(done);
}

TEST_F(DmReportTest, PrintEventsAskAndTellTheForm)
{
    TRMGridReport& r = rep->RMgrid_M;
    EXPECT_EQ(r.DisplayMsgName, QStringLiteral("您没有权限打印！"));
    EXPECT_FALSE(r.PrintCopiesEnable);
    EXPECT_TRUE(r.isMulPrint);
    EXPECT_FALSE(r.isbtnPrintUpdate);

    // No page open: nothing refuses, nothing is told.
    set_active_report_form({});
    EXPECT_NO_THROW(r.OnPrintToBeforeEvent(r));
    EXPECT_TRUE(r.Printed);

    set_active_report_form([&]() -> Treport_form* { return &form; });
    form.allow = true;
    EXPECT_NO_THROW(r.OnPrintToBeforeEvent(r));
    EXPECT_TRUE(r.Printed);
    // This event makes the form log the print; the check belongs to the event before it.
    r.OnPrintToDeviceEvent(r);
    form.allow = false;
    // A refusal leaves the event as rv::Abort, which stops the print. Printed was true from the
    // run before and must be reset to false.
    EXPECT_THROW(r.OnPrintToBeforeEvent(r), rv::Abort);
    EXPECT_FALSE(r.Printed);
    // The order shows one check and one log for the allowed print and a lone check for the refused
    // one. The run without a form left no entry.
    EXPECT_EQ(form.calls, (QStringList{QStringLiteral("check"), QStringLiteral("log"), QStringLiteral("check")}));
}
