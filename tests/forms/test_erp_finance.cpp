// The finance documents of the demo (programs 320 to 324): payment dates
// through the demo's payment-condition procedure, exact conversions and
// totals, the accounting parameter and the voucher's bill types.

#include "dataform/record_fixture.h"
#include "dataform/script_fixture.h"

#include "forms/erp_forms.h"
#include "forms/install.h"

#include "shell/child.h"

#include "platform/grid/grid_column.h"
#include "platform/sys/text_util.h"

namespace {

// Runs the finance forms against the demo's database and compares what they compute with fixed
// expected texts. A test opens a program with open(), puts one of its tables into editing with
// edit() and writes fields with put(), whose writes set off the forms' own calculations. Results
// are read back from the form's datasets with text(), or from the database with erp_text() after a
// save. The inherited rec collects the messages shown, so an empty rec.calls means that a step ran
// without complaint. The script engine has to be running before a form opens, because the payment
// dates come from a procedure of the demo.
class Finance : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the forms, the engine started on
        // dm->morvi_erp and the form classes live entirely within its lifetime.
        RecordTest::SetUp();
        install_forms();
        testsupport::start_script_engine(store, dm->morvi_erp, S("5"));
        // money_digits is shared by the whole program. Its value is kept here and put back in
        // TearDown, and the tests run with 2 because their expected amounts are written with two
        // decimals.
        kept_digits = money_digits;
        money_digits = 2;
    }
    void TearDown() override
    {
        // Forms go before the engine is stopped and their classes are uninstalled. The list holds
        // QPointers, so a form that a test has already deleted reads as null here and is not
        // deleted twice.
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        flush();
        money_digits = kept_digits;
        testsupport::stop_script_engine();
        uninstall_forms();
        RecordTest::TearDown();
    }

    // The program as the demo defines it, made and shown as the main window does.
    template <class T>
    T* open(const char* no, const char* cls, const char* bill_prefix)
    {
        // The prefix builds the names of the two key columns: "TA" gives bill_type=TA001 and
        // bill_no=TA002, "TC" gives TC001 and TC002.
        const QString prefix = S(bill_prefix);
        Tprogram_rec* p = program(S(no), S(cls), {S("bill_type=") + prefix + S("001"), S("bill_no=") + prefix + S("002")});
        T* f = open_form<T>(p, S(cls));
        // A null form is handed back before anything is shown. The callers check for it with
        // ASSERT_NE, so a failed open ends the test there and not inside this helper.
        if (!f)
            return nullptr;
        f->resize(1200, 700);
        host.show();
        f->show();
        flush();
        return f;
    }

    static Ttable_property_rec* table(TF_dbchild* f, const char* no) { return f->get_table_property(S(no)); }
    // The table number and the field name have to exist in the opened program, as neither lookup
    // is checked here.
    static rv::Field* field(TF_dbchild* f, const char* table_no, const char* name)
    {
        return f->get_table_property(S(table_no))->dataset->findField(S(name));
    }
    static QString text(TF_dbchild* f, const char* table_no, const char* name)
    {
        return field(f, table_no, name)->asString();
    }
    // Writing goes through the field's setter, as a value and not as SQL, so the form's change
    // handling runs at once. The tests depend on this: they read converted amounts and dates
    // directly after a put(), with no other call in between.
    static void put(TF_dbchild* f, const char* table_no, const char* name, const char* value)
    {
        field(f, table_no, name)->setAsString(S(value));
    }
    static bool enabled(TF_dbchild* f, const char* table_no, const char* name)
    {
        return f->get_field_property(S(table_no), S(name))->enabled;
    }

    // Editing a table of the open document as the toolbar does it.
    static void edit(TF_dbchild* f, const char* table_no)
    {
        // The current table is chosen before record_edit(), which takes no table of its own.
        // Header tests pass "01" and row tests "02".
        f->set_cur_table(table(f, table_no));
        set_edit_state(f, es_modify);
        ASSERT_TRUE(f->record_edit());
        rv::Dataset* ds = table(f, table_no)->dataset;
        // The dataset is put into edit only if record_edit() left it browsing, so that the put()
        // calls that follow find a row they can write.
        if (ds->state() == rv::DatasetState::Browse)
            ds->edit();
    }

    QString erp_text(const QString& sql)
    {
        rv::db::Statement st(&dm->morvi_erp);
        st.setSql(sql);
        st.execute();
        return st.fetch() ? st.value(0).toString().trimmed() : S("<none>");
    }

    // A member and not a local of SetUp, because the engine is started on it and is stopped only
    // in TearDown.
    rvs::ObjectStore store;
    int kept_digits = 2;
};

// --- payment-condition dates ---------------------------------------------------------------------

TEST_F(Finance, PaymentDatesComeFromTheDemoProcedure)
{
    struct Case {
        const char* program;
        const char* cls;
        const char* condition_field;
        const char* condition;
        const char* date;
        const char* fields[5];
        const char* expected[5];
    };
    // Traced by date: 2026-11-30 goes to 12-01, two months on to 2027-02-01, and so to 02-10 and
    // 02-25, with the discount until 12-10. From 2026-01-31, thirty days pass the 28 days of
    // February and end on 03-02. For P30, thirty days from 2026-01-15 give 02-14, and the second
    // date lies 15 days later, on 03-01.
    const Case cases[] = {
        // Next month's first, two months on, days 10 and 25; a 2 % discount within 10 days.
        {"320", "TF_ACRTA", "TA043", "S60", "2026-01-15", {"TA020", "TA021", "TA044", "TA045", "TA046"},
         {"2026-04-10", "2026-04-25", "2026-01-25", "2026-01-25", "0.0200"}},
        {"320", "TF_ACRTA", "TA043", "S60", "2026-11-30", {"TA020", "TA021", "TA044", "TA045", "TA046"},
         {"2027-02-10", "2027-02-25", "2026-12-10", "2026-12-10", "0.0200"}},
        // Thirty days from the bill date, across the end of a short month; no discount.
        {"320", "TF_ACRTA", "TA043", "S30", "2026-01-31", {"TA020", "TA021", "TA044", "TA045", "TA046"},
         {"2026-03-02", "2026-03-02", "", "", "0.0000"}},
        // The payable voucher asks for conditions of kind 1.
        {"321", "TF_ACPTA", "TA039", "P30", "2026-01-15", {"TA019", "TA020", "TA040", "TA041", "TA042"},
         {"2026-02-14", "2026-03-01", "", "", "0.0000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.condition + " " + c.date);
        TF_dbchild* f = open<TF_dbchild>(c.program, c.cls, "TA");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        edit(f, "01");
        // The condition is emptied first, so the new date alone moves nothing and the last put()
        // is a real change even if the bill already held that condition. The dates checked below
        // therefore come from the new date and the new condition together.
        put(f, "01", c.condition_field, "");
        put(f, "01", "TA003", c.date);
        put(f, "01", c.condition_field, c.condition);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(text(f, "01", c.fields[i]), S(c.expected[i])) << c.fields[i];
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        // Cancelling drops the edits, so the next case opens the stored bill again and not the
        // values of this one.
        f->record_cancel();
        delete f;
    }
}

TEST_F(Finance, PaymentDatesStayWithoutConditionOrOnFailure)
{
    auto* f = open<TF_ACRTA>("320", "TF_ACRTA", "TA");
    ASSERT_NE(f, nullptr);
    // The demo's second bill has no condition.
    f->dbc_m->last();
    ASSERT_EQ(text(f, "01", "TA002"), S("AR2601002"));
    edit(f, "01");
    // Values are typed in beforehand so that an overwrite would show. TA046 keeps four decimals,
    // hence 0.5 is read back as 0.5000.
    put(f, "01", "TA020", "2026-05-05");
    put(f, "01", "TA046", "0.5");
    put(f, "01", "TA003", "2026-02-01");
    EXPECT_EQ(text(f, "01", "TA020"), S("2026-05-05"));
    EXPECT_EQ(text(f, "01", "TA046"), S("0.5000"));
    EXPECT_EQ(text(f, "01", "TA044"), QString());
    EXPECT_TRUE(rec.calls.isEmpty());

    // An unknown condition: the procedure's error is shown, nothing changes.
    put(f, "01", "TA043", "X99");
    // Exactly one message is expected, and the assertion also guards the call of first() below.
    // The earlier check that rec.calls was empty ties this message to the unknown condition.
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls.first().text.contains(S("付款条件X99不存在!"))) << rec.calls.first().text.toStdString();
    EXPECT_EQ(text(f, "01", "TA020"), S("2026-05-05"));
    EXPECT_EQ(text(f, "01", "TA021"), QString());
    EXPECT_EQ(text(f, "01", "TA046"), S("0.5000"));
    f->record_cancel();
}

// --- conversions --------------------------------------------------------------------------------

struct Conversion {
    // The converted amount is rate times amount, rounded to two decimals. 1.005 x 1.00 is a tie
    // and becomes 1.01, its negative -1.01; 2.5 x 0.01 = 0.025 becomes 0.03; 7.123457 x 0.15 =
    // 1.06851855 becomes 1.07; 0.333333 x 3.00 = 0.999999 becomes 1.00.
    const char* rate;
    const char* a; // td012 / tb015
    const char* b; // td013 / tb019
    const char* a_converted;
    const char* b_converted;
};
// Products binary floating point gets wrong: 1.005 and the halves round
// away from zero, eighteen-digit amounts keep their last digits.
const Conversion conversions[] = {
    {"1.005", "1.00", "-1.00", "1.01", "-1.01"},
    {"2.5", "0.01", "-0.01", "0.03", "-0.03"},
    {"0.1", "0.30", "0.20", "0.03", "0.02"},
    {"1", "1234567890123456.78", "-9999999999999999.99", "1234567890123456.78", "-9999999999999999.99"},
    {"7.123457", "0.15", "100.00", "1.07", "712.35"},
    {"0.333333", "3.00", "0.00", "1.00", "0.00"},
};

TEST_F(Finance, RowsAreConvertedExactly)
{
    struct Form {
        const char* program;
        const char* cls;
        const char* prefix;
        const char* rate;
        const char* a;
        const char* b;
        const char* a_to;
        const char* b_to;
    };
    // The payment and the receipt share their row columns. The voucher has its own: TB014 is the
    // rate, TB015 converts into TB007 and TB019 into TB025.
    const Form forms[] = {
        {"322", "TF_ACPTC", "TC", "TD011", "TD012", "TD013", "TD014", "TD015"},
        {"323", "TF_ACRTC", "TC", "TD011", "TD012", "TD013", "TD014", "TD015"},
        {"324", "TF_ACTTA", "TA", "TB014", "TB015", "TB019", "TB007", "TB025"},
    };
    for (const Form& form : forms) {
        TF_dbchild* f = open<TF_dbchild>(form.program, form.cls, form.prefix);
        ASSERT_NE(f, nullptr);
        edit(f, "02");
        for (const Conversion& c : conversions) {
            SCOPED_TRACE(std::string(form.cls) + " " + c.rate + " " + c.a);
            // The rate goes in first, while the row still holds the amounts of the case before.
            // Only after both amounts are written do the targets belong to this case, so they are
            // read last.
            put(f, "02", form.rate, c.rate);
            put(f, "02", form.a, c.a);
            put(f, "02", form.b, c.b);
            EXPECT_EQ(text(f, "02", form.a_to), S(c.a_converted));
            EXPECT_EQ(text(f, "02", form.b_to), S(c.b_converted));
        }
        // A rate changed last converts both amounts again.
        put(f, "02", form.rate, "2");
        // The last conversion left 3.00 and 0.00 in the amounts, so a rate of 2 gives 6.00 and
        // 0.00 without the amounts being typed again.
        EXPECT_EQ(text(f, "02", form.a_to), S("6.00"));
        EXPECT_EQ(text(f, "02", form.b_to), S("0.00"));
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        f->record_cancel();
    }
}

TEST_F(Finance, HeaderConversionNeedsTheBankAccountAndTheParameter)
{
    // The receipt converts its tc011 by tc009 once tc023 is filled.
    auto* r = open<TF_ACRTC>("323", "TF_ACRTC", "TC");
    ASSERT_NE(r, nullptr);
    // The header conversion depends on the accounting parameter as well as on the account, so the
    // demo has to have it switched on for the rest of this test to mean anything.
    ASSERT_TRUE(r->io_acc);
    edit(r, "01");
    // The target is set to zero first, so a conversion that ran without the account would be seen
    // in it.
    put(r, "01", "TC013", "0");
    put(r, "01", "TC011", "100.00");
    EXPECT_EQ(text(r, "01", "TC013"), S("0.00")); // tc023 empty
    put(r, "01", "TC023", "6222-0001");
    put(r, "01", "TC009", "1.005");
    EXPECT_EQ(text(r, "01", "TC013"), S("100.50"));
    put(r, "01", "TC011", "0.01");
    put(r, "01", "TC009", "2.5");
    // 0.01 x 2.5 = 0.025, a tie that rounds up to 0.03.
    EXPECT_EQ(text(r, "01", "TC013"), S("0.03"));
    // Blanks count as an empty account. With the rate still 2.5, the 4.00 written next would give
    // 10.00 if it were converted, but TC013 keeps 0.03.
    put(r, "01", "TC023", "  ");
    put(r, "01", "TC011", "4.00");
    EXPECT_EQ(text(r, "01", "TC013"), S("0.03"));
    r->record_cancel();

    // The payment bill converts its tc012 into tc014.
    auto* p = open<TF_ACPTC>("322", "TF_ACPTC", "TC");
    ASSERT_NE(p, nullptr);
    edit(p, "01");
    put(p, "01", "TC023", "6222-0002");
    put(p, "01", "TC009", "7.123457");
    put(p, "01", "TC012", "100.00");
    EXPECT_EQ(text(p, "01", "TC014"), S("712.35"));
    p->record_cancel();
}

// --- totals -------------------------------------------------------------------------------------

TEST_F(Finance, TotalsAreExactSumsOfTheRows)
{
    // Rows summing to values binary floating point cannot hold.
    for (const char* t : {"ACPTD", "ACRTD"}) {
        const QString d = S(t);
        const QString no = d.startsWith(S("ACP")) ? S("AP2601001") : S("AR2601001");
        // The demo's own rows are removed, so the totals come from the three rows inserted here.
        // TD012 sums to 1234567890123457.08, TD013 to 0.01 + 0.02 - 0.03 = 0.00, TD014 to 2.11 and
        // TD015 to 100000000000000.00.
        erp_exec(S("delete from %1 where TD002='%2'").arg(d, no));
        erp_exec(S("insert into %1 (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015) values "
                   "('%2', '0001', '2', 1, 0.10, 0.01, 0.70, 99999999999999.99)").arg(d, no));
        erp_exec(S("insert into %1 (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015) values "
                   "('%2', '0002', '2', 1, 0.20, 0.02, 1.40, 0.01)").arg(d, no));
        erp_exec(S("insert into %1 (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015) values "
                   "('%2', '0003', '2', 1, 1234567890123456.78, -0.03, 0.01, 0)").arg(d, no));
    }
    struct Case {
        const char* program;
        const char* cls;
        const char* table;
        const char* bank; // tc023
        const char* totals[4]; // tc011 .. tc014 after the save ("5.55": kept)
    };
    // Without an account, all four header amounts are row sums. With one, the pair that the header
    // converts is left as entered: TC012 and TC014 on the payment, TC011 and TC013 on the receipt.
    const Case cases[] = {
        {"322", "TF_ACPTC", "ACPTC", "", {"1234567890123457.08", "0.00", "2.11", "100000000000000.00"}},
        {"322", "TF_ACPTC", "ACPTC", "6222-0002", {"1234567890123457.08", "5.55", "2.11", "5.55"}},
        {"323", "TF_ACRTC", "ACRTC", "", {"1234567890123457.08", "0.00", "2.11", "100000000000000.00"}},
        {"323", "TF_ACRTC", "ACRTC", "6222-0001", {"5.55", "0.00", "5.55", "100000000000000.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " bank '" + c.bank + "'");
        TF_dbchild* f = open<TF_dbchild>(c.program, c.cls, "TC");
        ASSERT_NE(f, nullptr);
        edit(f, "01");
        // The account is written before the amounts, so the header conversion is active while they
        // go in. The loop below writes each source before its target, TC011 before TC013 and TC012
        // before TC014; the other way round, a conversion would replace the 5.55 in the target.
        put(f, "01", "TC023", c.bank);
        for (const char* name : {"TC011", "TC012", "TC013", "TC014"})
            put(f, "01", name, "5.55");
        ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
        set_edit_state(f, es_browse);
        const char* names[4] = {"TC011", "TC012", "TC013", "TC014"};
        const QString no = text(f, "01", "TC002");
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(text(f, "01", names[i]), S(c.totals[i])) << names[i];
            // The amount is cast to text by the database, so every digit is compared and nothing
            // passes through a floating-point value on the way.
            EXPECT_EQ(erp_text(S("select cast(%1 as varchar(40)) from %2 where TC002='%3'")
                                   .arg(S(names[i]), S(c.table), no)),
                      S(c.totals[i]))
                << names[i];
        }
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        delete f;
    }
}

TEST_F(Finance, DeletingTheMasterWritesNoTotals)
{
    // A second receipt whose header deliberately disagrees with its row.
    erp_exec(S("insert into ACRTC (TC001, TC002, TC003, TC004, TC005, TC009, TC011, TC012, TC013, TC014) values "
               "('AR61', 'AR2601002', DATE '2026-01-22', 'C002', 'USD', 7, 9.99, 9.99, 9.99, 9.99)"));
    // The row's amounts of 1.00 and 7.00 differ from the header's 9.99. If the delete wrote totals
    // to the receipt that remains, its TC011 and TC014 would change to these sums.
    erp_exec(S("insert into ACRTD (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015) values "
               "('AR2601002', '0001', '2', 7, 1.00, 1.00, 7.00, 7.00)"));
    auto* f = open<TF_ACRTC>("323", "TF_ACRTC", "TC");
    ASSERT_NE(f, nullptr);
    // The first receipt is the one to delete, which leaves the second as the row the dataset can
    // move to.
    f->dbc_m->first();
    ASSERT_EQ(text(f, "01", "TC002"), S("AR2601001"));
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_delete);
    ASSERT_TRUE(f->record_delete());
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_text(S("select count(*) from ACRTC where TC002='AR2601001'")), S("0"));
    EXPECT_EQ(erp_text(S("select cast(TC011 as varchar(20)) || '/' || cast(TC014 as varchar(20)) from ACRTC "
                         "where TC002='AR2601002'")),
              S("9.99/9.99"));
}

TEST_F(Finance, VoucherTotalsFollowItsBillType)
{
    // After the two inserts, TB015 and TB019 each sum to 0.30, and TB007 and TB025 each to 2.10.
    // These are the figures expected wherever a header amount is not kept.
    erp_exec(S("delete from ACTTB where TB002='AC2601001'"));
    erp_exec(S("insert into ACTTB (TB002, TB003, TB005, TB007, TB014, TB015, TB019, TB025, TB026) values "
               "('AC2601001', '0001', '1122', 0.70, 7, 0.10, 0.20, 1.40, 'N')"));
    erp_exec(S("insert into ACTTB (TB002, TB003, TB005, TB007, TB014, TB015, TB019, TB025, TB026) values "
               "('AC2601001', '0002', '6602', 1.40, 7, 0.20, 0.10, 0.70, 'N')"));
    struct Case {
        const char* bill_type;
        const char* account; // ta004
        const char* totals[4]; // ta007, ta020, ta008, ta021 ("5.55": kept)
    };
    // With an account, the type decides which pair stays as entered: 9201 keeps TA007 and TA020,
    // 9501 keeps TA008 and TA021. With the account empty, even 9201 has all four summed.
    const Case cases[] = {
        {"9201", "1001", {"5.55", "5.55", "0.30", "2.10"}},
        {"9501", "1002", {"0.30", "2.10", "5.55", "5.55"}},
        {"9201", "", {"0.30", "2.10", "0.30", "2.10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bill_type) + " '" + c.account + "'");
        auto* f = open<TF_ACTTA>("324", "TF_ACTTA", "TA");
        ASSERT_NE(f, nullptr);
        edit(f, "01");
        put(f, "01", "TA001", c.bill_type);
        // The type's handler is called directly after the write, so the form is set up for this
        // type before the account and the amounts go in. The amounts then follow source before
        // target, TA007 before TA020 and TA008 before TA021, so the 5.55 is not converted away.
        f->bill_type_changed(f->bill_type_field);
        put(f, "01", "TA004", c.account);
        for (const char* name : {"TA007", "TA020", "TA008", "TA021"})
            field(f, "01", name)->setAsString(S("5.55"));
        ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
        set_edit_state(f, es_browse);
        const char* names[4] = {"TA007", "TA020", "TA008", "TA021"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(erp_text(S("select cast(%1 as varchar(40)) from ACTTA where TA002='AC2601001'").arg(S(names[i]))),
                      S(c.totals[i]))
                << names[i];
        delete f;
    }
}

// --- accounting parameter and voucher bill types ------------------------------------------------------

TEST_F(Finance, AccountingParameterSwitchesTheConversionFields)
{
    struct Expect {
        const char* table;
        const char* field;
        bool on, off; // enabled with is_io_acc "Y" / otherwise
    };
    struct Case {
        const char* program;
        const char* cls;
        const char* prefix;
        std::vector<Expect> fields;
    };
    const Case cases[] = {
        {"322", "TF_ACPTC", "TC",
         {{"01", "TC023", true, false}, {"01", "TC012", true, false}, {"01", "TC005", true, false},
          {"01", "TC009", true, false}, {"02", "TD013", false, true}, {"02", "TD012", true, true}}},
        {"323", "TF_ACRTC", "TC",
         {{"01", "TC023", true, false}, {"01", "TC011", true, false}, {"01", "TC005", true, false},
          {"01", "TC009", true, false}, {"02", "TD012", false, true}, {"02", "TD013", true, true}}},
        {"324", "TF_ACTTA", "TA",
         {{"01", "TA004", true, false}, {"01", "TA025", true, false}, {"01", "TA026", true, false}}},
    };
    for (const char* flag : {"Y", "N"}) {
        // The parameter is changed before the forms of this pass are opened, and every case opens
        // a new form. The "N" pass comes last, which the part after the loops relies on.
        erp_exec(S("update ACTMC set MC001='%1'").arg(S(flag)));
        const bool io = qstrcmp(flag, "Y") == 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.cls) + " is_io_acc " + flag);
            TF_dbchild* f = open<TF_dbchild>(c.program, c.cls, c.prefix);
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->created);
            for (const Expect& e : c.fields) {
                EXPECT_EQ(enabled(f, e.table, e.field), io ? e.on : e.off) << e.field;
                // Row fields follow in the grid.
                if (auto* column = qobject_cast<rv::GridColumn*>(f->get_field_property(S(e.table), S(e.field))->column);
                    column && qstrcmp(e.table, "02") == 0) {
                    // The property and the grid column have to agree, or a row field could be
                    // disabled in the panel and still be typed into in the grid. Fields without
                    // such a column are passed over.
                    EXPECT_EQ(column->editable, io ? e.on : e.off) << e.field;
                }
            }
            delete f;
        }
    }
    // Without the parameter no header conversion runs; rows still convert.
    auto* r = open<TF_ACRTC>("323", "TF_ACRTC", "TC");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->io_acc);
    edit(r, "01");
    put(r, "01", "TC023", "6222-0001");
    put(r, "01", "TC013", "1.00");
    put(r, "01", "TC011", "10.00");
    // The account is filled and TC011 has changed, so only the missing parameter keeps TC013 at
    // 1.00.
    EXPECT_EQ(text(r, "01", "TC013"), S("1.00"));
    r->record_cancel();
    edit(r, "02");
    put(r, "02", "TD011", "0.5");
    put(r, "02", "TD012", "0.05");
    // 0.5 x 0.05 = 0.025, rounded to 0.03: the row conversion asks for neither the account nor the
    // parameter.
    EXPECT_EQ(text(r, "02", "TD014"), S("0.03"));
    r->record_cancel();
}

TEST_F(Finance, VoucherBillTypeDecidesTheHeaderAmount)
{
    auto* f = open<TF_ACTTA>("324", "TF_ACTTA", "TA");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->io_acc);
    struct Case {
        const char* bill_type;
        bool manual; // amount1_manual afterwards
        bool ta004, ta007, ta008, tb015, tb019;
    };
    // The "other" type leaves amount1_manual as the type before it set it.
    const Case cases[] = {
        {"9201", true, true, true, false, false, true},  {"9301", false, true, false, true, true, false},
        {"9401", true, true, true, false, false, true},  {"9101", true, false, false, false, true, true},
        {"9501", false, true, false, true, true, false}, {"9101", false, false, false, false, true, true},
    };
    edit(f, "01");
    // One form goes through all the types in this order, and the order matters. 9101 comes once
    // after 9401 and once after 9501, and finds amount1_manual true the first time and false the
    // second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bill_type);
        put(f, "01", "TA001", c.bill_type);
        f->bill_type_changed(f->bill_type_field);
        EXPECT_EQ(f->amount1_manual, c.manual);
        EXPECT_EQ(enabled(f, "01", "TA004"), c.ta004);
        EXPECT_EQ(enabled(f, "01", "TA007"), c.ta007);
        EXPECT_EQ(enabled(f, "01", "TA008"), c.ta008);
        EXPECT_EQ(enabled(f, "02", "TB015"), c.tb015);
        EXPECT_EQ(enabled(f, "02", "TB019"), c.tb019);
        // The change handlers follow the enabled state: TA007 and TA008 have one attached only
        // while the type lets them be entered. A handler left over from the type before would go
        // on converting the wrong side.
        EXPECT_EQ(bool(field(f, "01", "TA007")->onChange), c.ta007);
        EXPECT_EQ(bool(field(f, "01", "TA008")->onChange), c.ta008);
    }

    // A "92" voucher with its account: ta007 by hand, converted by ta026,
    // also when ta026 changes afterwards.
    put(f, "01", "TA001", "9201");
    f->bill_type_changed(f->bill_type_field);
    put(f, "01", "TA004", "1001");
    put(f, "01", "TA026", "7.123457");
    put(f, "01", "TA007", "100.00");
    // 100.00 x 7.123457 = 712.3457, rounded to 712.35. The new rate of 1.005 then gives 100.50
    // from the same TA007.
    EXPECT_EQ(text(f, "01", "TA020"), S("712.35"));
    put(f, "01", "TA026", "1.005");
    EXPECT_EQ(text(f, "01", "TA020"), S("100.50"));
    put(f, "01", "TA025", "EUR");
    EXPECT_EQ(text(f, "01", "TA020"), S("100.50"));

    // A "93" voucher converts ta008 into ta021 instead.
    put(f, "01", "TA001", "9301");
    f->bill_type_changed(f->bill_type_field);
    // TA020 is cleared first, so anything the change of TA026 wrote to it under this type would
    // show. TA021 gets 0.01 x 2.5 = 0.025, rounded to 0.03.
    put(f, "01", "TA020", "0");
    put(f, "01", "TA008", "0.01");
    put(f, "01", "TA026", "2.5");
    EXPECT_EQ(text(f, "01", "TA021"), S("0.03"));
    EXPECT_EQ(text(f, "01", "TA020"), S("0.00"));

    // Without the account no header conversion runs.
    put(f, "01", "TA004", "");
    put(f, "01", "TA008", "4.00");
    // With the account still there, 4.00 x 2.5 would have given 10.00.
    EXPECT_EQ(text(f, "01", "TA021"), S("0.03"));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    f->record_cancel();
}

TEST_F(Finance, RowKindForcesTheFloatingEditor)
{
    // An editor already open for the field shows again only when the call
    // is forced (option show=force): by the row's kind or flag.
    struct Case {
        const char* program;
        const char* cls;
        const char* prefix;
        const char* kind_field;
        const char* forcing; // the kind that forces
        const char* other;
        const char* amounts[2];
    };
    const Case cases[] = {
        {"322", "TF_ACPTC", "TC", "TD005", "1", "2", {"TD012", "TD013"}},
        {"323", "TF_ACRTC", "TC", "TD005", "1", "2", {"TD012", "TD013"}},
        {"324", "TF_ACTTA", "TA", "TB026", "Y", "N", {"TB015", "TB019"}},
    };
    for (const Case& c : cases) {
        TF_dbchild* f = open<TF_dbchild>(c.program, c.cls, c.prefix);
        ASSERT_NE(f, nullptr);
        edit(f, "02");
        Ttable_property_rec* rows = table(f, "02");
        for (const char* amount : c.amounts) {
            SCOPED_TRACE(std::string(c.cls) + " " + amount);
            // Within this loop, rec is the field's property record and hides the fixture's message
            // recorder of the same name.
            TField_property_rec* rec = f->get_field_property(S("02"), S(amount));
            if (!rec->options)
                rec->options = std::make_unique<QStringList>();
            rec->options->append(S("show=force"));
            QWidget editor;
            // A plain widget of this pass serves as the open editor. The record only borrows it,
            // so float_form is set back to null before the widget goes out of scope.
            rec->float_form = &editor;
            put(f, "02", c.kind_field, c.other);
            // The last argument is false in all three calls, so whether the hidden editor appears
            // depends on the row's kind and on the field asked for.
            f->show_float_form(field(f, "02", amount), rows, false);
            EXPECT_FALSE(editor.isVisible());
            put(f, "02", c.kind_field, c.forcing);
            f->show_float_form(field(f, "02", amount), rows, false);
            EXPECT_TRUE(editor.isVisible());
            // Hidden again, because the check of the rate field below must start from an invisible
            // editor.
            editor.hide();
            // Another field of the row is not forced.
            TField_property_rec* rate = f->get_field_property(S("02"), S(c.prefix[1] == 'C' ? "TD011" : "TB014"));
            if (!rate->options)
                rate->options = std::make_unique<QStringList>();
            rate->options->append(S("show=force"));
            rate->float_form = &editor;
            f->show_float_form(rate->tfield, rows, false);
            EXPECT_FALSE(editor.isVisible());
            rate->float_form = nullptr;
            rec->float_form = nullptr;
        }
        f->record_cancel();
        delete f;
    }
}

TEST_F(Finance, MissingParameterViewFailsTheForm)
{
    erp_exec(S("drop view V_ACTMC"));
    struct Case {
        const char* program;
        const char* cls;
        const char* prefix;
    };
    for (const Case& c : {Case{"322", "TF_ACPTC", "TC"}, Case{"323", "TF_ACRTC", "TC"}, Case{"324", "TF_ACTTA", "TA"}}) {
        SCOPED_TRACE(c.cls);
        // Cleared for each form, since exactly one message per form is expected below.
        rec.calls.clear();
        const QString prefix = S(c.prefix);
        // Opened without open(), which runs flush() before it returns, while the state just after
        // show() is what counts here. The QPointer turns null if the form is deleted during the
        // later flush().
        QPointer<TF_dbchild> f = open_form(
            program(S(c.program), S(c.cls), {S("bill_type=") + prefix + S("001"), S("bill_no=") + prefix + S("002")}),
            S(c.cls));
        ASSERT_FALSE(f.isNull());
        host.show();
        f->show();
        EXPECT_FALSE(f->created);
        EXPECT_TRUE(f->force_close);
        EXPECT_EQ(rec.calls.size(), 1);
        flush();
        // A form that failed may be gone or merely hidden by now; both count as closed.
        EXPECT_TRUE(!f || !f->isVisible());
    }
}

} // namespace
