// The report, print, query and check forms on the demo installation: the
// report program's extensions ("init" before the form is built, whatever the
// user's rights; "init" and "free" again per query), open range bounds as
// procedure parameters, a print form that never edits, a query window fed by
// its opener's master row and coming back where it was left, and the check
// dialog with and without a program.

#include "installed_forms.h"
#include "dataform/script_fixture.h"

#include "dataform/extend_run.h"
#include "forms/params.h"
#include "forms/report_forms.h"

#include "support/db.h"

#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/query_params.h"
#include "platform/ui/data_controls.h"
#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"
#include "platform/sys/text_util.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Used twice in one insert-select, as target and as source, so the two lists cannot drift apart.
// The key columns are left out because copy_tables supplies them.
const QString table_cols = S("VISIBLE, TABLE_NAME, TABLE_DESC, QUERY_SQL, ORDER_SQL, PNL_WIDTH, PNL_HEIGHT, COL_NUM,"
                             " CAN_INSERT, CAN_EDIT, CAN_DELETE, IS_READONLY, DATA");
// Same rule as table_cols, for the field rows. A property column missing here is not carried into
// the copied program.
const QString field_cols = S("FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA, CAN_EDIT, CAN_NULL,"
                             " CAN_UPDATE, CAN_WHERE, VISIBLE, ENABLED, SHOW_LABEL, CTRL_LEFT, CTRL_TOP,"
                             " CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER");

// Each test builds its own programs numbered 960 to 969 under sys_id 5, mostly by copying demo
// programs, then opens forms on them. TearDown deletes that number range, every p_object entry
// starting with p_rpt_ and product P900, so new test data has to keep to those names and numbers
// or it leaks into later tests.
class ReportForms : public formstest::InstalledForms {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below already use the two databases.
        InstalledForms::SetUp();
        // The session's values as the login leaves them.
        global_params << S("sys_id=5") << S("user_no=admin");
        testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("01"));
        // The table is created once and then stays in the database. Firebird stores unquoted names
        // in upper case, hence RPT_LOG in the lookup.
        if (dm->morvi_erp.scalar(S("select count(*) from rdb$relations where rdb$relation_name = 'RPT_LOG'")).toInt()
            == 0)
            erp_exec(S("create table rpt_log (kind varchar(10), lo varchar(20), hi varchar(20))"));
        // Rows left by an earlier test would otherwise appear in log_rows().
        erp_exec(S("delete from rpt_log"));
    }
    void TearDown() override
    {
        for (const char* t : {"P_FIELD_PERPTY", "P_TABLE_PERPTY", "P_PROGRAM_EXTEND", "P_PROGRAM_PARAM"})
            sys_exec(QStringLiteral("delete from %1 where sys_id=5 and program_no between 960 and 969").arg(S(t)));
        // Procedures written through put_object are found again only by this prefix; the
        // comparison is case-sensitive.
        erp_exec(S("delete from p_object where obj_name starting with 'p_rpt_'"));
        // P900 is added by the p_rpt_init procedure, not by the tests themselves.
        erp_exec(S("delete from demo_item where item_no = 'P900'"));
        // The engine is stopped before the base class tears down and while store still exists,
        // since it was started on both the store and the database.
        testsupport::stop_script_engine();
        float_set_ini.reset();
        InstalledForms::TearDown();
    }

    // Table "01" (and "02") of program `from` copied to program `to`, the
    // first table with another select text when one is given.
    void copy_tables(int from, int to, const QString& query = {})
    {
        // arg() replaces every occurrence of the lowest marker, so %1 fills both column lists.
        // copy_tables(102, 960) thus selects the literal 960 as program_no from the rows of
        // program 102, keeping sys_id and table_no.
        sys_exec(QStringLiteral("insert into p_table_perpty (sys_id, program_no, table_no, %1) select sys_id, %2,"
                                " table_no, %1 from p_table_perpty where sys_id=5 and program_no=%3")
                     .arg(table_cols)
                     .arg(to)
                     .arg(from));
        sys_exec(QStringLiteral("insert into p_field_perpty (sys_id, program_no, table_no, %1) select sys_id, %2,"
                                " table_no, %1 from p_field_perpty where sys_id=5 and program_no=%3")
                     .arg(field_cols)
                     .arg(to)
                     .arg(from));
        // The text lands inside a quoted literal and arg(to) runs after it, so it may hold neither
        // single quotes nor % followed by a digit. Only table 01 is changed; a copied table 02
        // keeps its own select.
        if (!query.isEmpty())
            sys_exec(QStringLiteral("update p_table_perpty set query_sql='%1' where sys_id=5 and program_no=%2 and"
                                    " table_no='01'")
                         .arg(query)
                         .arg(to));
    }
    // The phase is not a column of its own but travels in data, as in "exec_type=init". For type
    // "prc" the argument prc is a procedure name, for "sql" it is the statement itself. can_show
    // "N" ends up as may_run false on the loaded extension.
    void add_extend(int program_no, const char* no, const char* type, const QString& prc, const char* data,
                    const char* can_show = "Y")
    {
        dm->morvi_sys.execute(S("insert into p_program_extend (sys_id, program_no, extend_no, extend_nm, can_show,"
                                " prc_nm, extend_type, show_form, data) values (5, :p, :n, :nm, :cs, :prc, :t, 'N',"
                                " :d)"),
                              testsupport::params({{"p", program_no},
                                                   {"n", S(no)},
                                                   {"nm", S("扩展") + S(no)},
                                                   {"cs", S(can_show)},
                                                   {"prc", prc},
                                                   {"t", S(type)},
                                                   {"d", S(data)}}));
    }
    void add_query_param(int program_no, const char* param_no)
    {
        // Extension number 00 marks the parameters of the query itself; the tests look them up
        // with the same number through find_param and TF_params.
        sys_exec(QStringLiteral("insert into p_program_param (sys_id, program_no, extend_no, param_no, param_nm,"
                                " can_show, sort_no) values (5, %1, '00', '%2', '参数', 'Y', 1)")
                     .arg(program_no)
                     .arg(S(param_no)));
    }
    void put_object(const QString& name, const QString& source)
    {
        // Bound parameters are needed here because the procedure sources contain single quotes.
        dm->morvi_erp.execute(S("insert into p_object (obj_name, data, flag) values (:n, :d, '1')"),
                              testsupport::params({{"n", name}, {"d", source}}));
    }
    // The rows of rpt_log as "kind|lo|hi".
    QStringList log_rows()
    {
        rv::db::Statement s(&dm->morvi_erp);
        s.setSql(S("select kind, lo, hi from rpt_log"));
        s.execute();
        QStringList rows;
        // Null columns come out as empty text, so a row with only its kind set reads "free||".
        while (s.fetch())
            rows << s.stringValue(0) + u'|' + s.stringValue(1) + u'|' + s.stringValue(2);
        // The select has no order, so the rows are sorted to be comparable. Expected lists must be
        // sorted too, and they show which extensions ran, not in which sequence.
        rows.sort();
        return rows;
    }

    // The report program 960 over the product file: its "init" extension
    // records the item bounds and adds a product before the form reads the
    // table; the user may not run it (can_show "N").
    void make_report_program()
    {
        copy_tables(102, 960);
        add_query_param(960, "item");
        // With an empty item the bounds are U+0000, below a blank, and U+FFFF, above 'zzzz', so
        // the row logged is LOW and HIGH. With P001 neither test holds and the value is logged
        // twice. P900 is deleted before it is inserted so that the procedure can run again for
        // every query.
        put_object(S("p_rpt_init"),
                   // char: a varchar would drop the low bound's character with
                   // the trailing blanks.
                   S("create procedure p_rpt_init (@item1 char(20), @item2 char(20)) as\n"
                     "declare @lo varchar(20), @hi varchar(20)\n"
                     "set @lo = @item1\n"
                     "set @hi = @item2\n"
                     "if @item1 < ' ' set @lo = 'LOW'\n"
                     "if @item2 > 'zzzz' set @hi = 'HIGH'\n"
                     "insert into rpt_log (kind, lo, hi) values ('init', @lo, @hi)\n"
                     "delete from demo_item where item_no = 'P900'\n"
                     "insert into demo_item (item_no, item_nm, company) values ('P900', '报表前加入', 'DEMO')"));
        add_extend(960, "01", "prc", S("p_rpt_init"), "exec_type=init", "N");
        // The capital in "Free" is deliberate input: the phase has to be recognised whatever its
        // case.
        add_extend(960, "02", "sql", S("insert into rpt_log (kind) values ('free')"), "exec_type=Free");
        // Other phases and kinds are not run by the phases.
        add_extend(960, "03", "dll", S("no_such_library"), "exec_type=init");
        // If a phase ran this one, the missing procedure would raise a message and break the
        // checks for an empty rec.texts().
        add_extend(960, "04", "prc", S("p_rpt_missing"), "exec_type=row");
        // Without an exec_type it belongs to no phase; a run would show as "never||" in
        // log_rows().
        add_extend(960, "05", "sql", S("insert into rpt_log (kind) values ('never')"), "");
    }

    // Kept as a member so that it outlives the script engine started on it in SetUp.
    rvs::ObjectStore store;
};

} // namespace

// Opening the form is the action under test: the log row and product P900 can only come from the
// init extension run during construction. The later part calls the two phases by hand, as a new
// query would.
TEST_F(ReportForms, ReportProgramRunsItsInitExtensionsBeforeItIsBuilt)
{
    make_report_program();
    auto* f = open_form<TF_report>(program(S("960"), S("TF_report")), S("TF_report"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    // Run although the user may not run it; the query parameter is empty:
    // the open bounds.
    EXPECT_EQ(log_rows(), QStringList{S("init|LOW|HIGH")});
    ASSERT_NE(f->find_extend(S("01")), nullptr);
    EXPECT_FALSE(f->find_extend(S("01"))->may_run);
    EXPECT_TRUE(f->find_extend(S("02"))->may_run);
    // An extension that no phase runs is still loaded and can be found by its number.
    EXPECT_EQ(f->find_extend(S("04"))->prc_nm, S("p_rpt_missing"));
    // The product it added was there when the table was read.
    bool found = false;
    for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
        found = found || f->dbc_m->fieldByName(S("ITEM_NO"))->asString() == S("P900");
    EXPECT_TRUE(found);
    // The grid fills the form; no edit panel.
    Ttable_property_rec* t = f->get_table_property(S("01"));
    ASSERT_NE(t, nullptr);
    // Without a separate host panel the form itself is both the recorded grid host and the grid's
    // Qt parent.
    EXPECT_EQ(t->grid_host, f);
    ASSERT_NE(t->grid, nullptr);
    EXPECT_EQ(t->grid->parentWidget(), f);
    EXPECT_EQ(t->edit_panel, nullptr);
    // Insert and edit where the user holds them, never delete or check.
    EXPECT_TRUE(f->can_insert);
    EXPECT_TRUE(f->can_edit);
    EXPECT_FALSE(f->can_delete);
    EXPECT_FALSE(f->can_check);
    EXPECT_FALSE(f->can_uncheck);

    // A new query runs "init" then "free" again, now with the value given.
    erp_exec(S("delete from rpt_log"));
    // The procedure's @item1 and @item2 both resolve to this one parameter, so the single value
    // P001 becomes lower and upper bound alike.
    f->find_param(S("item"), S("00"))->value = S("P001");
    run_init_extends(*f);
    run_free_extends(*f);
    EXPECT_EQ(log_rows(), (QStringList{S("free||"), S("init|P001|P001")}));
}

// OK in the query dialog of a report runs its "init" and then its "free"
// extensions with the values just given, before the tables are read.
TEST_F(ReportForms, QueryDialogRunsTheReportsExtensionsBeforeEachQuery)
{
    make_report_program();
    auto* f = open_form<TF_report>(program(S("960"), S("TF_report")), S("TF_report"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    auto dialog = [f] {
        // The list belongs to the form's master dataset and the dialog gets a pointer to it, so
        // the form must outlive the dialog. Old values are cleared first, then the system values
        // and the form's own are filled in.
        rv::db::Params& ps = f->dbc_m->params();
        params_clear(ps, false);
        params_fill_sys(ps);
        f->fill_params(ps);
        auto d = std::make_unique<TF_params>(nullptr, S("00"), &ps, f);
        // The dialog is never shown on screen, so its show handler is called directly to fill the
        // grid.
        d->FormShow();
        return d;
    };
    erp_exec(S("delete from rpt_log"));
    // Opening the form has already run the init extension once. Removing its log row and its
    // product makes the checks below depend on the OK click alone.
    erp_exec(S("delete from demo_item where item_no = 'P900'"));
    auto d = dialog();
    const int r = d->grid_row_of(S("item"));
    ASSERT_GE(r, 0);
    // Column 3 of the parameter grid holds the value the user types.
    d->Sgrid_query->item(r, 3)->setText(S("P001"));
    d->bt_OKClick();
    EXPECT_EQ(d->result_code, 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(log_rows(), (QStringList{S("free||"), S("init|P001|P001")}));
    // The product the "init" extension added was there when the table was read.
    bool found = false;
    for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
        found = found || f->dbc_m->fieldByName(S("ITEM_NO"))->asString() == S("P900");
    EXPECT_TRUE(found);
}

// open_form still returns the object when construction is refused; created tells the two outcomes
// apart. Exactly one message is expected, so a failure must not be reported twice.
TEST_F(ReportForms, AFailingInitExtensionStopsTheFormWithItsText)
{
    copy_tables(102, 961);
    add_extend(961, "01", "prc", S("p_rpt_absent"), "exec_type=init");
    auto* f = open_form<TF_report>(program(S("961"), S("TF_report")), S("TF_report"));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->created);
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.texts().first().contains(S("p_rpt_absent"))) << rec.texts().first().toStdString();

    // A statement that fails ends the phase with the database's text.
    rec.calls.clear();
    copy_tables(102, 962);
    add_extend(962, "01", "sql", S("insert into no_such_table (a) values (1)"), "exec_type=init");
    // The rows of program 962 were written after a form had been opened, so the caches are filled
    // again before it is looked up.
    fill_caches();
    auto* g = open_form<TF_report>(program(S("962"), S("TF_report")), S("TF_report"));
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->created);
    ASSERT_EQ(rec.texts().size(), 1);
    // The database may report the unquoted name in upper case, so case is ignored.
    EXPECT_TRUE(rec.texts().first().contains(S("NO_SUCH_TABLE"), Qt::CaseInsensitive))
        << rec.texts().first().toStdString();
}

// A procedure parameter such as @item1 is resolved by name: the @ is optional, a record with
// exactly that name comes first, and otherwise the trailing digit is dropped to find "item".
// Suffix 1 asks for the lower bound and 2 for the upper; these turn into open bounds only when the
// value is empty.
TEST_F(ReportForms, OpenRangeBoundsAsProcedureParameters)
{
    make_report_program();
    auto* f = open_form<TF_report>(program(S("960"), S("TF_report")), S("TF_report"));
    ASSERT_NE(f, nullptr);
    // A parameter record of its own for the upper bound of "qty".
    Tparam_rec* own = f->get_param(S("qty2"), S("00"), true);
    own->value = S("");
    Tparam_rec* qty = f->get_param(S("qty"), S("00"), true);
    // Each is a string of one character, not an empty one, which is how an open bound differs from
    // an empty value.
    const QString lo = QString(QChar(0)), hi = QString(QChar(0xFFFF));
    const struct {
        const char* name;
        const char* item; // the query parameter's value
        const char* param;
        bool found;
        QString value;
    } cases[] = {
        {"empty: lower bound", "", "@item1", true, lo},
        {"empty: upper bound", "", "@item2", true, hi},
        {"without @", "", "item2", true, hi},
        {"empty, other suffix", "", "@item3", true, {}},
        {"empty, the parameter itself", "", "@item", true, {}},
        {"value: lower", "P001", "@item1", true, S("P001")},
        {"value: upper", "P001", "@item2", true, S("P001")},
        {"unknown name", "P001", "@cust1", false, {}},
        // "qty" comes after "qty2" in the list: the record of its own wins.
        {"own bound record, empty", "", "@qty2", true, {}},
    };
    // If @qty2 wrongly fell back to "qty", it would yield this 5 instead of the empty value of its
    // own record.
    qty->value = S("5");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->find_param(S("item"), S("00"))->value = S(c.item);
        bool found = false;
        // Starting from "x" proves that an empty result was really written by the call. For an
        // unknown name the value is not checked.
        QString value = S("x");
        f->get_param_default(S(c.param), found, value);
        EXPECT_EQ(found, c.found);
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
    // Through the extension parameters: an empty value is null.
    f->find_param(S("item"), S("00"))->value.clear();
    rv::db::Params list;
    list.add(S("@item1"));
    list.add(S("@item3"));
    list.add(S("@other"));
    // No parameter of the form matches @other, so this preset value has to survive the fill.
    list[2].setValue(S("kept"));
    fill_extend_params(*f, list, S("01"));
    EXPECT_EQ(list[0].value.toString(), lo);
    // @item3 is found through "item" but 3 is no bound suffix, so it stays empty and is passed as
    // null, while @item1 becomes the one-character lower bound.
    EXPECT_TRUE(list[1].isNull());
    EXPECT_EQ(list[2].value.toString(), S("kept"));
}

TEST_F(ReportForms, PrintFormNeverEdits)
{
    copy_tables(201, 963);
    auto* f = open_form<TF_print>(program(S("963"), S("TF_print")), S("TF_print"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    // Going back to 01 checks that the rights stay withdrawn after a change of table, not just on
    // first selection.
    for (const char* no : {"01", "02", "01"}) {
        SCOPED_TRACE(no);
        f->set_cur_table(f->get_table_property(S(no)));
        ASSERT_EQ(f->cur_table->table_no, S(no));
        const Tchild_rights r = f->rights();
        EXPECT_FALSE(r.can_insert);
        EXPECT_FALSE(r.can_edit);
        EXPECT_FALSE(r.can_delete);
        EXPECT_TRUE(r.can_print);
        EXPECT_TRUE(r.can_query);
    }
    // Besides the rights reported, the insert action itself must refuse.
    EXPECT_FALSE(f->record_insert());
}

TEST_F(ReportForms, QueryWindowTakesItsOpenersRowAndComesBackWhereItWasLeft)
{
    // The settings file lives in the test's own directory and has to exist before the query window
    // is opened; TearDown releases it.
    float_set_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(S("float_set.ini")));
    auto* owner = open_form(program(S("201")));
    ASSERT_NE(owner, nullptr);
    // :DOC_NO is filled from the opener's current master row, which is what ties the window to its
    // owner.
    copy_tables(201, 964, S("SELECT * FROM DEMO_ORDER_D WHERE DOC_NO=:DOC_NO"));
    sys_exec(S("delete from p_table_perpty where sys_id=5 and program_no=964 and table_no='02'"));
    // The copied detail becomes the only table. The fields of 01 must go before those of 02 are
    // renumbered to 01, or the two sets would mix under one table number.
    sys_exec(S("delete from p_field_perpty where sys_id=5 and program_no=964 and table_no='01'"));
    sys_exec(S("update p_field_perpty set table_no='01' where sys_id=5 and program_no=964 and table_no='02'"));
    // Only the row of table 01 is left by now, so no table_no condition is needed.
    sys_exec(S("update p_table_perpty set data='', table_name='DEMO_ORDER_D' where sys_id=5 and program_no=964"));
    fill_caches();

    Tprogram_rec* p = program(S("964"), S("TF_query"));
    const auto open_query = [&] {
        auto* q = dynamic_cast<TF_query*>(create_registered_form(S("TF_query"), owner, p));
        made << q;
        return q;
    };
    TF_query* q = open_query();
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->created) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(q->isWindow());
    // Moves the opener to the given document, queries again and returns the document number of
    // each row found. Numbers are trimmed because the column may carry trailing blanks.
    const auto lines_of = [&](const char* doc) {
        owner->dbc_m->first();
        while (!owner->dbc_m->eof() && owner->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed() != S(doc))
            owner->dbc_m->next();
        EXPECT_TRUE(q->data_query());
        QStringList docs;
        for (q->dbc_m->first(); !q->dbc_m->eof(); q->dbc_m->next())
            docs << q->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed();
        return docs;
    };
    EXPECT_EQ(lines_of("SO260002"), QStringList{S("SO260002")});
    const QStringList first = lines_of("SO260001");
    // Needed because the next check, count equal to size, would also hold for an empty list.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.count(S("SO260001")), first.size());

    // Shown: every right withdrawn; moved and closed: the place is kept.
    q->show();
    flush();
    EXPECT_FALSE(q->can_insert || q->can_edit || q->can_delete || q->can_check || q->can_uncheck || q->can_query);
    EXPECT_EQ(q->edit_state, es_modify);
    q->move(123, 77);
    q->resize(480, 260);
    EXPECT_TRUE(q->close());
    // The keys are the program number plus the name of the measure. The default of -1 makes a
    // missing entry fail the comparison.
    EXPECT_EQ(float_set_ini->readInteger(S("SYS"), S("964_left"), -1), 123);
    EXPECT_EQ(float_set_ini->readInteger(S("SYS"), S("964_height"), -1), 260);
    // A new window on the same program, so its place can only come from the settings file.
    TF_query* again = open_query();
    ASSERT_NE(again, nullptr);
    again->show();
    flush();
    EXPECT_EQ(again->pos(), QPoint(123, 77));
    EXPECT_EQ(again->size(), QSize(480, 260));
    again->close();
}

// With no program there is nothing to load into the first page. A check with a memo field shows
// the second page on its own; without one the first page stays visible though empty.
TEST_F(ReportForms, CheckDialogWithoutProgramShowsTheMemoOrTheEmptyDetailPage)
{
    auto* owner = open_form(program(S("201")));
    ASSERT_NE(owner, nullptr);
    owner->dbc_m->first();
    Tcheck_property_rec check;
    check.table = owner->get_table_property(S("01"));
    check.check_memo = S("REMARK");
    // The field belongs to the opener's dataset, so the dialog shows the remark of the opener's
    // current row.
    check.memo_field = owner->dbc_m->findField(S("REMARK"));
    ASSERT_NE(check.memo_field, nullptr);
    {
        TF_check d(owner, &check, nullptr);
        d.show();
        flush();
        EXPECT_FALSE(d.pctrl_main->isTabVisible(0));
        EXPECT_TRUE(d.pctrl_main->isTabVisible(1));
        EXPECT_EQ(d.pctrl_main->currentWidget(), d.TabSheet2);
        EXPECT_EQ(d.dbedt_memo->toPlainText(), owner->dbc_m->fieldByName(S("REMARK"))->asString());
        EXPECT_EQ(d.windowTitle(), S("审核"));
        d.btn_cancel->click();
        // The dialog reports 2 for Cancel and 1 for OK.
        EXPECT_EQ(d.modal_result, 2);
        EXPECT_FALSE(d.isVisible());
    }
    Tcheck_property_rec plain;
    plain.table = check.table;
    TF_check d(owner, &plain, nullptr);
    d.show();
    flush();
    EXPECT_TRUE(d.pctrl_main->isTabVisible(0));
    EXPECT_FALSE(d.pctrl_main->isTabVisible(1));
    EXPECT_EQ(d.pctrl_main->currentWidget(), d.TabSheet1);
    d.bt_OK->click();
    EXPECT_EQ(d.modal_result, 1);
}

// Each case opens a new dialog on the same order, edits the remark and presses one button, then
// compares the modal result, visibility, messages and stored text. The successful store comes
// last, because the earlier cases expect the original remark still in place.
TEST_F(ReportForms, CheckDialogWithProgramStoresItsEditsOnOk)
{
    auto* owner = open_form(program(S("201")));
    ASSERT_NE(owner, nullptr);
    // The second program shows the audited order by its number.
    copy_tables(201, 965, S("SELECT * FROM DEMO_ORDER_M WHERE DOC_NO=:DOC_NO"));
    sys_exec(S("delete from p_table_perpty where sys_id=5 and program_no=965 and table_no='02'"));
    // A fixed panel size lets the centring be checked: the panel's left edge is half of what
    // remains of the page width after 300.
    sys_exec(S("update p_table_perpty set pnl_width=300, pnl_height=120 where sys_id=5 and program_no=965"));
    fill_caches();
    erp_exec(S("update demo_order_m set remark='日元订单' where doc_no='SO260002'"));
    // The remark was changed directly in the database, so the opener has to read its rows again.
    owner->data_refresh();
    owner->dbc_m->first();
    while (owner->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed() != S("SO260002"))
        owner->dbc_m->next();
    Tcheck_property_rec check;
    check.table = owner->get_table_property(S("01"));
    Tprogram_rec* p = program(S("965"), S("TF_check"));
    // Reads the database directly rather than the dialog's dataset, so an edit that was only
    // buffered does not count as stored.
    const auto remark = [this] {
        return dm->morvi_erp.scalar(S("select remark from demo_order_m where doc_no='SO260002'")).toString();
    };

    const struct {
        const char* name;
        const char* text;
        bool ok;          // OK (else Cancel)
        int result;       // modal result
        bool stays_open;
        const char* stored;
    } cases[] = {
        {"cancel drops the edit", "取消的备注", false, 2, false, "日元订单"},
        {"a failed store keeps the dialog", nullptr, true, 0, true, "日元订单"},
        {"ok stores the edit", "审核备注", true, 1, false, "审核备注"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        TF_check d(owner, &check, p);
        ASSERT_TRUE(d.created) << rec.texts().join(u'|').toStdString();
        d.resize(600, 400);
        d.show();
        flush();
        EXPECT_EQ(d.edit_state, es_modify);
        EXPECT_TRUE(d.pctrl_main->isTabVisible(0));
        EXPECT_EQ(d.pnl_M->size(), QSize(300, 120));
        EXPECT_EQ(d.pnl_M->x(), (d.TabSheet1->width() - 300) / 2);
        ASSERT_EQ(d.dbc_m->recordCount(), 1);
        EXPECT_EQ(d.dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed(), S("SO260002"));
        d.dbc_m->edit();
        // Longer than the column: the database refuses it.
        d.dbc_m->fieldByName(S("REMARK"))->setValue(c.text ? S(c.text) : QString(300, u'长'));
        (c.ok ? d.bt_OK : d.btn_cancel)->click();
        EXPECT_EQ(d.modal_result, c.result);
        EXPECT_EQ(d.isVisible(), c.stays_open);
        EXPECT_EQ(rec.texts().size(), c.stays_open ? 1 : 0) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(remark(), S(c.stored));
        if (c.stays_open) {
            // After a failed store the dialog must still be usable, and Cancel has to close it.
            d.btn_cancel->click();
            EXPECT_FALSE(d.isVisible());
        }
    }
    // Restores the demo order, which TearDown does not touch.
    erp_exec(S("update demo_order_m set remark='日元订单' where doc_no='SO260002'"));
}

// The demo's order summary program: its "init" extension fills the summary
// table from the orders before the form reads it (open bounds of the empty
// customer parameter).
TEST_F(ReportForms, DemoOrderSummaryIsFilledBeforeItOpens)
{
    // Emptied first so that the rows read below can only come from this opening of the form.
    erp_exec(S("delete from demo_sales_sum"));
    auto* f = open_form<TF_report>(program(S("205"), S("TF_report")), S("TF_report"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    QStringList rows;
    for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
        rows << QStringList{f->dbc_m->fieldByName(S("CUST_NO"))->asString(),
                            f->dbc_m->fieldByName(S("ORDERS"))->asString(),
                            f->dbc_m->fieldByName(S("AMOUNT"))->asString()}
                    .join(u'|');
    EXPECT_EQ(rows, (QStringList{S("C001|1|4920.00"), S("C002|1|18000.00")}));
    // The user may not run this extension, yet the rows above show that it ran.
    EXPECT_FALSE(f->find_extend(S("01"))->may_run);
}
