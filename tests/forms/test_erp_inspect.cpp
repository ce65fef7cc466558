// Quality inspection on the demo's ERP documents (programs 330 to 334 of
// the group "03"): the inspection flows follow the quality parameters and
// the group's variables when a form is shown; the transfer shows its prices
// by "#money_from" and clears quantities on kind "3"; the purchase
// inspection derives its rates and results exactly.

#include "installed_forms.h"

#include "forms/erp_forms.h"

#include "platform/grid/grid_column.h"
#include "platform/sys/text_util.h"

namespace {

// Drives the inspection forms against the demo database and checks both what they show and what
// they store. Parameters in `qmsma` and group variables in `cmsac` steer the forms, so a test
// writes them first and then calls `open_as`, which opens the form and runs its `FormShow`.
// Editing tests locate a row, call `modify` and assign fields; derived values are read back
// through `text`, and saved ones by a query on the database. Tests that loop over cases delete the
// form and clear `made` before the next case.
class ErpInspect : public formstest::InstalledForms {
protected:
    // The demo program as the main window opens it, then shown.
    template <class T>
    T* open_as(const char* no, const char* cls, const QStringList& data = {})
    {
        Tprogram_rec* p = program(S(no), S(cls), data);
        // The same group under which `set_group_var` stores its rows; with another one those
        // variables would not belong to the form's group.
        p->group_no = S("03");
        // Rights on the program as a whole. Rights on single flows are kept apart, in
        // `p_check_purview`.
        p->can_check = p->can_uncheck = true;
        T* f = open_form<T>(p, S(cls));
        if (f) {
            f->resize(1200, 700);
            // Called directly, so the rules applied on showing have run by the time the form is
            // returned.
            f->FormShow();
        }
        return f;
    }
    void set_qms(const char* column, const char* value)
    {
        // There is no where clause, so the value goes into all rows of the table.
        // `set_qms("MA015", "N")` runs "update qmsma set MA015='N'".
        erp_exec(S("update qmsma set %1='%2'").arg(S(column), S(value)));
    }
    // The group's variable as the next form reads it (the variables read
    // by earlier forms are dropped).
    void set_group_var(const char* name, const char* value)
    {
        local_rec_clear();
        // Deleting first lets a test set the same variable repeatedly without leaving two rows. A
        // null value stops after the delete, which is how the cases with a missing variable are
        // made.
        erp_exec(S("delete from cmsac where ac001='03' and ac002='%1'").arg(S(name)));
        if (value)
            erp_exec(S("insert into cmsac (ac001, ac002, ac003, ac004, company, flag) values ('03', '%1', '1', '%2', "
                       "'DEMO', 0)")
                         .arg(S(name), S(value)));
    }
    // A plain flow of table "01" besides the inspection ones.
    void add_flow(int id, int program_no, int ord_no)
    {
        // `ord_no` places the flow among the program's others; the caller passes 9, and the new
        // flow then comes last in the expected lists. The rows stay until the caller deletes them.
        sys_exec(S("insert into p_check_d (sys_id, check_id, program_no, table_no, check_nm, check_date_field, "
                   "check_user_field, check_field, check_memo, ord_no, prc_nm, show_form, extend_type, is_spec, enable) "
                   "values (5, %1, %2, '01', '单据审核', 'CHECK_DATE', 'CHECK_USER', 'CHECKED', 'CHECK_MEMO', %3, "
                   "'prc_program_checked', 'N', 'prc', 'N', 'Y')")
                     .arg(id)
                     .arg(program_no)
                     .arg(ord_no));
        // The right is given to user "demo", for the case that logs in as that user and expects
        // "3110:Y".
        sys_exec(S("insert into p_check_purview (sys_id, user_no, check_id, can_check, can_uncheck, can_showuncheck, "
                   "can_checkuncheck, can_cross_check) values (5, 'demo', %1, 'Y', 'Y', 'Y', 'N', 'N')")
                     .arg(id));
    }
    static rv::ClientDataset* dataset(TF_dbchild* f, const char* table_no)
    {
        // Null when the form has no such table. `field` and `text` pass that on; code that
        // dereferences the result relies on the table being there.
        Ttable_property_rec* t = f->get_table_property(S(table_no));
        return t ? t->dataset : nullptr;
    }
    static rv::Field* field(TF_dbchild* f, const char* table_no, const char* name)
    {
        rv::ClientDataset* ds = dataset(f, table_no);
        return ds ? ds->findField(S(name)) : nullptr;
    }
    static QString text(TF_dbchild* f, const char* table_no, const char* name)
    {
        rv::Field* fld = field(f, table_no, name);
        return fld ? fld->asString().trimmed() : S("<none>");
    }
    // Has-right flags of the flows, "id:Y/N" in load order.
    static QStringList rights(TF_dbchild* f)
    {
        QStringList out;
        for (Tcheck_property_rec* flow : f->check_flows())
            out << flow->check_id + (flow->has_right ? S(":Y") : S(":N"));
        return out;
    }
    // "-" stands for no current flow, so a case can expect that state like any flow id.
    static QString current(TF_dbchild* f) { return f->cur_check ? f->cur_check->check_id : S("-"); }
    static bool column_shown(TField_property_rec* rec)
    {
        // False covers a hidden column, a missing record and a column that is not a `GridColumn`.
        // A test that expects false should therefore check the record first where the difference
        // matters.
        auto* c = rec ? qobject_cast<rv::GridColumn*>(rec->column) : nullptr;
        return c && c->visible;
    }
    // Starts a change of table `table_no`'s current row as from the toolbar.
    static void modify(TF_dbchild* f, const char* table_no)
    {
        // The table is made current before the edit state changes and `record_edit` runs, so the
        // change starts on the table the test means. The row must already be located, as nothing
        // here moves the cursor.
        f->set_cur_table(f->get_table_property(S(table_no)));
        set_edit_state(f, es_modify);
        // ASSERT needs a void function, so this helper cannot return the dataset.
        ASSERT_TRUE(f->record_edit());
        dataset(f, table_no)->edit();
    }
};

// --- inspection switches -----------------------------------------------------------

TEST_F(ErpInspect, InspectionFlowsFollowTheQualityParameters)
{
    // One setup and the state expected from it: parameter, group variable, additional flow and
    // user go in; flow rights, default flow and current flow come out.
    struct Case {
        const char* name;
        const char* cls;
        const char* program_no;
        const char* column; // of QMSMA behind the view's switch
        const char* value;
        const char* pre_out; // "#moc_pre_out"; nullptr: missing
        int extra_flow;      // a plain flow after the inspection ones, 0: none
        bool as_demo;        // the ordinary user, holding no right on `no_right`
        int no_right;
        QStringList rights;
        // Kept apart from `current` because the two can differ: with the default flow switched off
        // this becomes empty, while the current flow may move on to another one.
        const char* def_check_id;
        const char* current;
    };
    // In "issue inspection only", MA016=Y gives 3511 and 3523 their right, while "#moc_pre_out"=N
    // takes it from 3503, 3504, 3515 and 3518. The default becomes empty and the current flow is
    // the added 3500, not 3511, although 3511 holds a right. "issue, variable missing" has the
    // same inspection rights but no added flow, and so ends with no current flow at all.
    const Case cases[] = {
        {"delivery on", "TF_COPTG", "330", "MA015", "Y", "Y", 3110, false, 0, {"3114:Y", "3110:Y"}, "3114", "3114"},
        // Off: the default flow gives way to the first other flow of the header.
        {"delivery off", "TF_COPTG", "330", "MA015", "N", "Y", 3110, false, 0, {"3114:N", "3110:Y"}, "", "3110"},
        {"delivery off, no other flow", "TF_COPTG", "330", "MA015", "N", "Y", 0, false, 0, {"3114:N"}, "", "-"},
        // A flow the user holds no right on is not switched on by the parameter.
        {"delivery on, no right", "TF_COPTG", "330", "MA015", "Y", "Y", 3110, true, 3114, {"3114:N", "3110:Y"},
         "3110", "3110"},
        {"receipt off", "TF_PURTG", "331", "MA013", "N", "Y", 3210, false, 0, {"3206:N", "3210:Y"}, "", "3210"},
        {"receipt on", "TF_PURTG", "331", "MA013", "Y", "N", 0, false, 0, {"3206:Y"}, "3206", "3206"},
        // The pre-issue flows follow "#moc_pre_out", its inspection
        // flows the parameter.
        {"issue inspection only", "TF_MOCTC", "332", "MA016", "Y", "N", 3500, false, 0,
         {"3503:N", "3504:N", "3511:Y", "3515:N", "3518:N", "3523:Y", "3500:Y"}, "", "3500"},
        {"issue pre-issue only", "TF_MOCTC", "332", "MA016", "N", "Y", 0, false, 0,
         {"3503:Y", "3504:Y", "3511:N", "3515:Y", "3518:Y", "3523:N"}, "3503", "3503"},
        {"issue, variable missing", "TF_MOCTC", "332", "MA016", "Y", nullptr, 0, false, 0,
         {"3503:N", "3504:N", "3511:Y", "3515:N", "3518:N", "3523:Y"}, "", "-"},
        // Flows without rights are passed over by the issue and transfer forms.
        {"transfer on, first without right", "TF_SFCTB", "333", "MA014", "Y", "Y", 0, true, 3817,
         {"3817:N", "3818:Y", "3819:Y"}, "3818", "3818"},
        {"transfer off", "TF_SFCTB", "333", "MA014", "N", "Y", 3800, false, 0, {"3817:N", "3818:N", "3819:N", "3800:Y"},
         "", "3800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parameter, variable, flow and rights are all in place before the login and the opening,
        // since the form takes its state from them.
        set_qms(c.column, c.value);
        set_group_var("moc_pre_out", c.pre_out);
        if (c.extra_flow)
            add_flow(c.extra_flow, QString::fromLatin1(c.program_no).toInt(), 9);
        // Takes the right from user "demo" alone, so it bears on the cases that log in with
        // `as_demo`.
        if (c.no_right)
            sys_exec(S("update p_check_purview set can_check='N', can_uncheck='N' where user_no='demo' and check_id=%1")
                         .arg(c.no_right));
        if (c.as_demo)
            login(S("demo"), S("演示用户"), false);
        else
            login(S("admin"), S("系统管理员"), true);
        TF_dbchild* f = open_as<TF_dbchild>(c.program_no, c.cls);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        EXPECT_EQ(rights(f), c.rights);
        EXPECT_EQ(f->def_check_id, S(c.def_check_id));
        EXPECT_EQ(current(f), S(c.current));
        // Shown again, the same state.
        f->FormShow();
        // Switching has to be repeatable: a second showing must neither give back a right that was
        // taken nor move the current flow again.
        EXPECT_EQ(rights(f), c.rights);
        EXPECT_EQ(current(f), S(c.current));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        delete f;
        made.clear();
        // Takes the added flow out again, its rights row before the flow itself. "delivery off, no
        // other flow" runs on the same program as the case before it and would otherwise find 3110
        // and make it current.
        if (c.extra_flow) {
            sys_exec(S("delete from p_check_purview where check_id=%1").arg(c.extra_flow));
            sys_exec(S("delete from p_check_d where check_id=%1").arg(c.extra_flow));
        }
        // Gives the right back, so that a later case for the same user starts from the demo's
        // rights.
        if (c.no_right)
            sys_exec(S("update p_check_purview set can_check='Y', can_uncheck='Y' where user_no='demo' and check_id=%1")
                         .arg(c.no_right));
    }
}

TEST_F(ErpInspect, AMissingParameterViewIsReportedAndLeavesTheFlows)
{
    // Without the view the parameters cannot be read. The flow then keeps the right it was loaded
    // with instead of being switched off.
    erp_exec(S("drop view v_qmsma"));
    TF_dbchild* f = open_as<TF_dbchild>("330", "TF_COPTG");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rights(f), QStringList({S("3114:Y")}));
    EXPECT_EQ(current(f), S("3114"));
    // One message in total for opening and showing, not one per flow or parameter.
    EXPECT_EQ(rec.calls.size(), 1);
}

// --- transfer prices and kinds --------------------------------------------------------

TEST_F(ErpInspect, APriceFieldWithoutItsAliasIsLeftAlone)
{
    // The price rule finds its fields by alias. With the alias gone TC044 is out of its reach,
    // though the field can still be looked up by number.
    sys_exec(S("update p_field_perpty set field_alias=null where sys_id=5 and program_no=333 and field_no='TC044'"));
    set_group_var("money_from", "1");
    TF_dbchild* f = open_as<TF_dbchild>("333", "TF_SFCTB");
    ASSERT_NE(f, nullptr);
    // Value "1" hides prices, so TC044 staying visible shows that it was skipped, while TC043,
    // which keeps its alias, is hidden as usual.
    EXPECT_TRUE(column_shown(f->get_field_property(S("02"), S("TC044"))));
    EXPECT_FALSE(column_shown(f->get_field_property(S("02"), S("TC043"))));
}

TEST_F(ErpInspect, TransferPricesShowByWhereTheyComeFrom)
{
    // The fields the rule shows or hides, named by alias as the form addresses them.
    const char* aliases[] = {"is_jd", "per_no", "per_nm", "price", "money", "price_rate", "lock_price"};
    struct Case {
        const char* money_from; // nullptr: missing
        bool shown;
    };
    for (const Case& c : {Case{"2", true}, Case{"3", true}, Case{"1", false}, Case{"", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.money_from ? c.money_from : "missing");
        set_group_var("money_from", c.money_from);
        TF_dbchild* f = open_as<TF_dbchild>("333", "TF_SFCTB");
        ASSERT_NE(f, nullptr);
        for (const char* alias : aliases) {
            SCOPED_TRACE(alias);
            // This `rec` is a field record and hides the fixture's message recorder of the same
            // name inside the loop.
            TField_property_rec* rec = TF_dbchild::get_field_property_by_alias(f, S("02"), S(alias));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(column_shown(rec), c.shown);
        }
        // The other columns stay as they are.
        EXPECT_TRUE(column_shown(f->get_field_property(S("02"), S("TC014"))));
        delete f;
        made.clear();
    }

}

TEST_F(ErpInspect, TransferKindThreeMovesNoQuantity)
{
    TF_dbchild* f = open_as<TF_dbchild>("333", "TF_SFCTB");
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* d = dataset(f, "02");
    // A partial key matches on the beginning of the value, so a key stored with trailing blanks is
    // still found.
    ASSERT_TRUE(d->locate(S("TC003"), S("0001"), rv::LocateOption::PartialKey));
    modify(f, "02");
    // Assigning the kind runs the form's change rule at once. Kind "2" leaves the moved quantity
    // at 2 and the remainder at 98; kind "3" sets the quantities to 0, and the remainder becomes
    // 98 + 2 = 100.
    field(f, "02", "TC039")->setAsString(S("2"));
    EXPECT_EQ(text(f, "02", "TC015"), S("2.000"));
    EXPECT_EQ(text(f, "02", "TC037"), S("98.000"));
    field(f, "02", "TC039")->setAsString(S("3"));
    EXPECT_EQ(text(f, "02", "TC015"), S("0.000"));
    EXPECT_EQ(text(f, "02", "TC025"), S("0.000"));
    EXPECT_EQ(text(f, "02", "TC037"), S("100.000"));
    EXPECT_TRUE(f->record_save(false)) << last_error.toStdString();
    // Joins the three stored quantities into one string, so a single query shows that the cleared
    // values reached the database and not just the dataset.
    EXPECT_EQ(dm->morvi_erp
                  .scalar(S("select tc015 || '/' || tc025 || '/' || tc037 from sfctc where tc002='D1010001' and "
                            "tc003='0001'"))
                  .toString(),
              S("0.000/0.000/100.000"));
}

// --- purchase inspection ----------------------------------------------------------------

TEST_F(ErpInspect, RatesAndRemaindersAreExact)
{
    // The two entries are the program data: the bill class that selects the kind of inspection,
    // and a query on the quality parameters.
    TF_QMSTA* f = open_as<TF_QMSTA>("334", "TF_QMSTA", {S("bill_class=A1"), S("local=SELECT * FROM V_QMSMA")});
    ASSERT_NE(f, nullptr);
    // Has to come before `modify`, which edits whatever row is current.
    ASSERT_TRUE(f->dbc_m->locate(S("TA002"), S("Q1010002"), rv::LocateOption::PartialKey));
    modify(f, "01");
    // Each step changes one field and gives the rate (TA043) and remainder (TA032) expected then.
    // The rate is TA008 / TA038 rounded to four decimals, times 100. The remainder is TA030 -
    // TA008 - TA007: with 2 rejected and 5 returned, 200 gives 193, and after TA030 becomes 50.5
    // it gives 43.5.
    struct Step {
        const char* field;
        const char* value;
        const char* ta043;
        const char* ta032;
    };
    // Received 200, sample 20, nothing rejected or returned to start with.
    const Step steps[] = {
        {"TA038", "7", "0.00", "200.000"},
        {"TA008", "3", "42.86", "197.000"},   // 3/7 = 0.4286 -> 42.86
        {"TA038", "0", "0.00", "197.000"},    // no sample: no rate
        {"TA038", "3", "100.00", "197.000"},
        {"TA008", "1", "33.33", "199.000"},   // 1/3 = 0.3333
        {"TA008", "2", "66.67", "198.000"},   // 2/3 = 0.6667
        {"TA007", "5", "66.67", "193.000"},   // the returned quantity leaves the rate alone
        {"TA030", "50.5", "66.67", "43.500"},
        {"TA038", "8", "25.00", "43.500"},
        {"TA008", "0.001", "0.01", "45.499"}, // 0.000125 -> 0.0001 -> 0.01
    };
    // The steps build on each other in one edit, so their order matters: TA038=8 yields 25.00
    // because TA008 is still 2 from an earlier step.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.field) + "=" + s.value);
        field(f, "01", s.field)->setAsString(S(s.value));
        EXPECT_EQ(text(f, "01", "TA043"), S(s.ta043));
        EXPECT_EQ(text(f, "01", "TA032"), S(s.ta032));
    }
    // A field outside the figures changes nothing.
    field(f, "01", "TA043")->setAsString(S("1"));
    // The steps end with a computed rate of 0.01, over which 1 has been typed. Were the figures
    // worked out again on a change of TA004, the typed value would fall back to 0.01.
    field(f, "01", "TA004")->setAsString(S("P009"));
    EXPECT_EQ(text(f, "01", "TA043"), S("1.00"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(ErpInspect, ItemResultsFollowTheirLimits)
{
    TF_QMSTA* f = open_as<TF_QMSTA>("334", "TF_QMSTA", {S("bill_class=A1"), S("local=SELECT * FROM V_QMSMA")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->dbc_m->locate(S("TA002"), S("Q1010002"), rv::LocateOption::PartialKey));
    // The limits and defect counts are on the item rows of table "02", not on the header.
    modify(f, "02");
    struct Step {
        const char* tb008; // nullptr: empty limit
        const char* tb009;
        const char* tb010;
    };
    // TB008 is the limit, TB009 the defects found. An item passes with no defects or with fewer
    // than the limit: 0.5 against 1 gives "Y", 1 against 1 gives "N". The second "2"/"0" step puts
    // the result back to "Y" before the limit is cleared. Taking the empty limit as 0 would then
    // turn 5 defects into "N".
    const Step steps[] = {
        {"1", "1", "N"},   // as many as allowed: rejected
        {"1", "0.5", "Y"},
        {"2", "3", "N"},
        {"2", "0", "Y"},   // no defect passes whatever the limit
        {"0", "0", "Y"},
        {"0", "0.001", "N"},
        {"2", "0", "Y"},
        {nullptr, "5", "Y"}, // no limit: the result stays as it was
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.tb008 ? s.tb008 : "null") + "/" + s.tb009);
        if (s.tb008)
            field(f, "02", "TB008")->setAsString(S(s.tb008));
        else
            field(f, "02", "TB008")->clear();
        // The limit goes in first and the result is read once both values are set, so what the
        // first assignment makes of the old defect count is not checked.
        field(f, "02", "TB009")->setAsString(S(s.tb009));
        EXPECT_EQ(text(f, "02", "TB010"), S(s.tb010));
    }
}

TEST_F(ErpInspect, JudgingAndInspectionKindEnableTheResultFields)
{
    // Two independent switches: the judging type decides whether results may be typed (TA011,
    // TB010), the bill class which group of quantity fields is open.
    struct Case {
        const char* jud_type;
        const char* bill_class; // nullptr: no program data at all
        // ta011, tb010, ta024..ta026, ta028/ta029 enabled
        bool ta011, tb010, by_sample, full;
    };
    // Demo parameters: judging "1"; kinds purchase "1", issue "1", transfer "2", delivery "1".
    const Case cases[] = {
        {"1", "A1", false, false, true, false}, {"2", "A1", true, true, true, false},
        {"1", "a3", false, false, false, true}, {"1", "A5", false, false, false, true},
        {"1", "A2", false, false, true, false}, {"1", "A4", false, false, true, false},
        {"1", "B9", false, false, false, true}, {"", "A1", true, true, true, false},
        {"1", nullptr, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jud_type) + "/" + (c.bill_class ? c.bill_class : "none"));
        // Must precede the loop below, which reads the judging type back through `v_qmsma`.
        erp_exec(S("update qmsma set ma012='%1'").arg(S(c.jud_type)));
        QStringList data;
        if (c.bill_class)
            data << S("bill_class=") + S(c.bill_class);
        // The quality parameters as variables of the group.
        for (const char* v : {"jud_type", "pur_tst_type", "moc_tst_type", "sfc_tst_type", "cop_tst_type"}) {
            // Variable and view column share their name apart from case: "jud_type" is read from
            // column JUD_TYPE.
            const QString column = QString::fromLatin1(v).toUpper();
            const QString value = dm->morvi_erp.scalar(S("select %1 from v_qmsma").arg(column)).toString().trimmed();
            // A blank parameter is passed as null and so leaves the variable missing. The pointer
            // from `toUtf8()` is good until the end of this statement, which is long enough for
            // the call.
            set_group_var(v, value.isEmpty() ? nullptr : value.toUtf8().constData());
        }
        TF_QMSTA* f = open_as<TF_QMSTA>("334", "TF_QMSTA", data);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->judge_type, S(c.jud_type));
        // A missing field counts as not enabled.
        const auto on = [&](const char* t, const char* name) {
            TField_property_rec* r = f->get_field_property(S(t), S(name));
            return r && r->enabled;
        };
        EXPECT_EQ(on("01", "TA011"), c.ta011);
        EXPECT_EQ(on("02", "TB010"), c.tb010);
        // The result can be typed in the grid too, so the column has to be locked together with
        // the field.
        auto* col = qobject_cast<rv::GridColumn*>(f->get_field_property(S("02"), S("TB010"))->column);
        ASSERT_NE(col, nullptr);
        EXPECT_EQ(col->editable, c.tb010);
        for (const char* n : {"TA024", "TA025", "TA026"})
            EXPECT_EQ(on("01", n), c.by_sample) << n;
        for (const char* n : {"TA028", "TA029"})
            EXPECT_EQ(on("01", n), c.full) << n;
        delete f;
        made.clear();
    }
}

TEST_F(ErpInspect, BatchResultIsSavedWithTheItems)
{
    // A line with 100 defects or more is refused by the database.
    erp_exec(S("alter table qmstb add constraint ck_qmstb_tb009 check (tb009 < 100)"));
    TF_QMSTA* f = open_as<TF_QMSTA>("334", "TF_QMSTA", {S("bill_class=A1"), S("local=SELECT * FROM V_QMSMA")});
    ASSERT_NE(f, nullptr);
    // The batch result is worked out under judging type "1"; with "2" the checks below would not
    // hold, as ResultsTypedByHandAreSavedAsTyped shows.
    ASSERT_EQ(f->judge_type, S("1"));
    // Asks the database and not the form, so a result that merely stands in the dataset does not
    // count as saved.
    const auto stored = [&](const char* no) {
        return dm->morvi_erp.scalar(S("select ta011 from qmsta where ta002='%1'").arg(S(no))).toString().trimmed();
    };
    // The rejected item passes now: the batch is accepted.
    ASSERT_TRUE(f->dbc_m->locate(S("TA002"), S("Q1010001"), rv::LocateOption::PartialKey));
    // The header row is located before its item, since the items belong to the current header.
    ASSERT_TRUE(dataset(f, "02")->locate(S("TB003"), S("0001"), rv::LocateOption::PartialKey));
    modify(f, "02");
    field(f, "02", "TB009")->setAsString(S("0"));
    EXPECT_EQ(text(f, "02", "TB010"), S("Y"));
    ASSERT_TRUE(f->record_save(false)) << last_error.toStdString();
    set_edit_state(f, es_browse);
    // In TA011, "2" is an accepted batch and "3" a rejected one. With this item at 0 defects the
    // batch becomes "2".
    EXPECT_EQ(stored("Q1010001"), S("2"));
    EXPECT_EQ(text(f, "01", "TA011"), S("2"));
    // The header shows the new result but holds no pending change, so the next save has nothing
    // left over to write.
    EXPECT_EQ(dataset(f, "01")->changeCount(), 0);
    // The header has to be read-only again afterwards, and the items must have their controls
    // enabled and stand on the same row, so the user sees no trace of the extra write.
    EXPECT_TRUE(dataset(f, "01")->readOnly());
    EXPECT_FALSE(dataset(f, "02")->controlsDisabled());
    EXPECT_EQ(text(f, "02", "TB003"), S("0001"));

    // One item rejected again: the batch is rejected.
    ASSERT_TRUE(dataset(f, "02")->locate(S("TB003"), S("0002"), rv::LocateOption::PartialKey));
    modify(f, "02");
    field(f, "02", "TB009")->setAsString(S("4"));
    ASSERT_TRUE(f->record_save(false)) << last_error.toStdString();
    set_edit_state(f, es_browse);
    // One failed item is enough: the first still passes, yet the batch goes back to "3".
    EXPECT_EQ(stored("Q1010001"), S("3"));
    EXPECT_EQ(text(f, "02", "TB003"), S("0002"));

    // A save that fails writes no batch result and keeps none pending.
    ASSERT_TRUE(f->dbc_m->locate(S("TA002"), S("Q1010002"), rv::LocateOption::PartialKey));
    modify(f, "02");
    // 150 breaks the constraint of fewer than 100, so the item is judged "N" in the form but the
    // database refuses the row.
    field(f, "02", "TB009")->setAsString(S("150"));
    EXPECT_EQ(text(f, "02", "TB010"), S("N"));
    EXPECT_FALSE(f->record_save(false));
    // With an item at "N" a finished save would have made this "3". Both the database and the
    // header field keep "2", so the batch result depends on the items being saved.
    EXPECT_EQ(stored("Q1010002"), S("2"));
    EXPECT_EQ(dataset(f, "01")->changeCount(), 0);
    EXPECT_EQ(text(f, "01", "TA011"), S("2"));
    EXPECT_TRUE(dataset(f, "01")->readOnly());
    EXPECT_FALSE(dataset(f, "02")->controlsDisabled());
}

TEST_F(ErpInspect, ResultsTypedByHandAreSavedAsTyped)
{
    // Written before the form opens, because the judging type is taken over at that point.
    erp_exec(S("update qmsma set ma012='2'"));
    TF_QMSTA* f = open_as<TF_QMSTA>("334", "TF_QMSTA", {S("bill_class=A1"), S("local=SELECT * FROM V_QMSMA")});
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->judge_type, S("2"));
    ASSERT_TRUE(f->dbc_m->locate(S("TA002"), S("Q1010001"), rv::LocateOption::PartialKey));
    modify(f, "02");
    field(f, "02", "TB009")->setAsString(S("0"));
    ASSERT_TRUE(f->record_save(false)) << last_error.toStdString();
    // The same edit turns the batch to "2" under judging type "1". Here the stored "3" stays,
    // since saving must not replace a result that is entered by hand.
    EXPECT_EQ(dm->morvi_erp.scalar(S("select ta011 from qmsta where ta002='Q1010001'")).toString().trimmed(), S("3"));
}

} // namespace
