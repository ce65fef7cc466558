// The amounts of a price form on copies of the demo's databases: a bill of
// the test's own (header T_PRICE_M, lines T_PRICE_D, every amount column at
// four decimals so that the currency's digits show) entered field by field
// as a user types it; the price procedure and the payment-condition dates
// as script procedures of the business database; the sums checked and saved.

#include "record_fixture.h"
#include "script_fixture.h"

#include "dataform/bill_amounts.h"

#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"

#include "shell/records.h"

#include "core/globals.h"
#include "platform/sys/text_util.h"

namespace {

// Pasted unquoted into the INSERTs for P_TABLE_PERPTY and P_FIELD_PERPTY, so it must stay a plain
// number; bill_form opens the program under the same number.
constexpr const char* program_no = "9910";

// Fixture for the bill tests. SetUp defines the two tables and their form program, bill_form opens
// that program, new_bill enters a header and moves to the lines, and new_line types one line.
// Typing goes through the field setters, so the form's change handlers compute the amounts that
// the tests read back with text. new_bill must come before new_line, because it leaves the form on
// table 02 in insert state.
class Amounts : public rctest::RecordTest {
protected:
    // The base SetUp runs first because the script engine and the CREATE TABLE statements below
    // need its databases.
    void SetUp() override
    {
        RecordTest::SetUp();
        testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("5"), dll.path());

        // Taken before the globals are overwritten below, so TearDown can put them back.
        kept_digits = {money_digits, price_digits};
        local_cur_no = S("RMB");
        money_digits = 2;
        price_digits = 4;
        // Digits per currency: dollars get two for money and three for prices, yen none for money.
        // There is no entry for EUR, and the EUR cases expect amounts kept to four decimals, such
        // as 0.0002.
        global_params << S("@USD_money_digit=2") << S("@USD_price_digit=3") << S("@JPY_money_digit=0");
        make_price_bill();
    }
    // Takes things down in reverse: the forms go while the engine and the databases still exist,
    // then the engine, then the base fixture.
    void TearDown() override
    {
        // Some tests delete their form themselves. The QPointer is null by then, and deleting null
        // does nothing.
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        testsupport::stop_script_engine();
        local_rec_clear();
        money_digits = kept_digits.first;
        price_digits = kept_digits.second;
        RecordTest::TearDown();
    }

    // The bill's tables and its program: every role by its alias.
    void make_price_bill()
    {
        erp_exec(S("CREATE TABLE T_PRICE_M (DOC_NO VARCHAR(20) NOT NULL PRIMARY KEY, CUST_NO VARCHAR(20), "
                   "CUR_NO VARCHAR(4), CUR_RATE NUMERIC(18,6), TAX_TYPE CHAR(1), TAX_RATE VARCHAR(10), DOC_DATE DATE, "
                   "SUM_QTY NUMERIC(18,4), SUM_WHT NUMERIC(18,4), SUM_MONEY NUMERIC(18,4), SUM_OMONEY NUMERIC(18,4), "
                   "SUM_OTAX NUMERIC(18,4), SUM_CMONEY NUMERIC(18,4), SUM_CTAX NUMERIC(18,4), SUM_OTH1 NUMERIC(18,4), "
                   "FLAG INTEGER)"));
        // WHT and OTH1 are DOUBLE PRECISION here while the header's sums have four decimals. A
        // line can therefore hold 0.33333, and the rounding per line has to come from the form's
        // code, not from the column.
        erp_exec(S("CREATE TABLE T_PRICE_D (DOC_NO VARCHAR(20) NOT NULL, REC_ID VARCHAR(4) NOT NULL, MAT_NO VARCHAR(20), "
                   "DW VARCHAR(10), QTY NUMERIC(18,4), WHT DOUBLE PRECISION, PRICE NUMERIC(18,4), MONEY NUMERIC(18,4), "
                   "OMONEY NUMERIC(18,4), OTAX NUMERIC(18,4), CMONEY NUMERIC(18,4), CTAX NUMERIC(18,4), "
                   "CUR_RATE_D NUMERIC(18,6), IS_TAX CHAR(1), LOCK_PRICE CHAR(1), OTH1 DOUBLE PRECISION, "
                   "OPR_PRICE NUMERIC(18,4), MAT_PRICE NUMERIC(18,4), FLAG INTEGER, PRIMARY KEY (DOC_NO, REC_ID))"));
        // Registers one table of the form; the name also serves as its description. The texts go
        // into the SQL without escaping, so none may contain a single quote. Passing all five to
        // one arg call keeps a percent sign in one text from being taken for a marker.
        auto table = [&](const char* no, const char* name, const char* sql, const char* data) {
            sys_exec(S("INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC, "
                       "QUERY_SQL, CAN_CROSS_EDIT, CAN_CROSS_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, IS_READONLY, DATA) "
                       "VALUES (5, %1, '%2', 'Y', '%3', '%3', '%4', 'Y', 'Y', 'Y', 'Y', 'Y', 'N', '%5')")
                         .arg(S(program_no), S(no), S(name), S(sql), S(data)));
        };
        table("01", "T_PRICE_M", "SELECT * FROM T_PRICE_M WHERE 1=1", "");
        // The line query takes its :DOC_NO from the header through the mastersource and
        // masterfields settings, so the detail dataset holds the lines of the current bill.
        table("02", "T_PRICE_D", "SELECT * FROM T_PRICE_D WHERE DOC_NO=:DOC_NO",
              "mastersource=dsr_M,masterfields=DOC_NO,indexfieldnames=DOC_NO");
        // Shared by both tables: the sixteen header fields take tab orders 1 to 16 and the line
        // fields go on from 17.
        int order = 0;
        // Registers one column. Each arg call fills the lowest markers still open, so the calls
        // must keep this order: three texts, the tab order as %4, then type, key flag and alias.
        // The key flag ends up in CAN_WHERE, and all other permissions are Y.
        auto field = [&](const char* table_no, const char* no, const char* type, const char* alias, bool key) {
            sys_exec(S("INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, "
                       "DATA_TYPE, CTRL_CLASS, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, VISIBLE, ENABLED, SHOW_COLUMN, "
                       "FIELD_ALIAS) VALUES (5, %1, '%2', '%3', %4, '%3', '%5', 'ct_edit', 'Y', 'Y', 'Y', '%6', 'Y', "
                       "'Y', 'Y', '%7')")
                         .arg(S(program_no), S(table_no), S(no))
                         .arg(++order)
                         .arg(S(type), S(key ? "Y" : "N"), S(alias)));
        };
        // Column name, data type and alias. The alias is the role a column plays in the
        // calculation; DOC_NO and FLAG have none.
        const char* master[][3] = {
            {"DOC_NO", "char", ""},           {"CUST_NO", "char", "cust_no"},       {"CUR_NO", "char", "cur_no"},
            {"CUR_RATE", "float", "cur_rate"}, {"TAX_TYPE", "char", "tax_type"},    {"TAX_RATE", "char", "tax_rate"},
            {"DOC_DATE", "date", "date"},     {"SUM_QTY", "float", "sum_qty"},      {"SUM_WHT", "float", "sum_wht"},
            {"SUM_MONEY", "float", "sum_money"}, {"SUM_OMONEY", "float", "sum_omoney"},
            {"SUM_OTAX", "float", "sum_otax"}, {"SUM_CMONEY", "float", "sum_cmoney"},
            {"SUM_CTAX", "float", "sum_ctax"}, {"SUM_OTH1", "float", "sum_oth1"},   {"FLAG", "int", ""},
        };
        for (const auto& m : master)
            field("01", m[0], m[1], m[2], QByteArray(m[0]) == "DOC_NO");
        // Column name and role may differ: the quantity column QTY has the alias pay_qty. A column
        // added to T_PRICE_D needs a row here as well to become a field of the form.
        const char* lines[][3] = {
            {"DOC_NO", "char", ""},          {"REC_ID", "char", ""},              {"MAT_NO", "char", "mat_no"},
            {"DW", "char", "dw"},            {"QTY", "float", "pay_qty"},          {"WHT", "float", "wht"},
            {"PRICE", "float", "price"},     {"MONEY", "float", "money"},          {"OMONEY", "float", "omoney"},
            {"OTAX", "float", "otax"},       {"CMONEY", "float", "cmoney"},        {"CTAX", "float", "ctax"},
            {"CUR_RATE_D", "float", "cur_rate_d"}, {"IS_TAX", "char", "is_tax"}, {"LOCK_PRICE", "char", "lock_price"},
            {"OTH1", "float", "oth1"},       {"OPR_PRICE", "float", "opr_price"},  {"MAT_PRICE", "float", "mat_price"},
            {"FLAG", "int", ""},
        };
        // The two key columns match the primary key of T_PRICE_D; DOC_NO alone would not tell the
        // lines of one bill apart.
        for (const auto& l : lines)
            field("02", l[0], l[1], l[2], QByteArray(l[0]) == "DOC_NO" || QByteArray(l[0]) == "REC_ID");
    }

    // The bill form; group "07" proposes prices when the form variable says so.
    TF_dbchild* bill_form(const QStringList& data = {}, const char* group = "01")
    {
        // The price-form option is present for every test; data adds further options such as
        // is_act_form=Y or price_prc=p_price.
        Tprogram_rec* p = program(S(program_no), QString::fromLatin1(demo_dbform_class),
                                  QStringList{S("is_price_form=Y")} + data);
        // Set before the form opens, so the form sees its group from the start.
        p->group_no = S(group);
        TF_dbchild* f = open_form(p);
        // A form that failed to open is returned as null, and the tests assert on it before using
        // it.
        if (f)
            f->activate_form();
        return f;
    }

    // Header values as typed text. new_bill hands them to set, which turns "" into null, so a rate
    // left empty is missing and not zero.
    struct Header {
        const char* cur_no;
        const char* cur_rate; // "" null
        const char* tax_type;
        const char* tax_rate;
    };
    // Types a value into a field, which also sets off the field's change handler. The ASSERT
    // leaves just this helper: a misspelled column is reported, but the calling test runs on.
    static void set(rv::Dataset* ds, const char* field, const char* value)
    {
        rv::Field* f = ds->findField(S(field));
        ASSERT_NE(f, nullptr) << field;
        if (*value)
            f->setAsString(S(value));
        else
            f->clear();
    }
    // A new bill's header, posted.
    static void new_bill(TF_dbchild* f, const Header& h, const char* doc_no = "B001")
    {
        // Table 01 must be current and in insert state before record_insert, which works on the
        // current table.
        f->set_cur_table(table(f, "01"));
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert());
        rv::ClientDataset* m = f->dbc_m;
        set(m, "DOC_NO", doc_no);
        set(m, "CUST_NO", "C001");
        set(m, "CUR_NO", h.cur_no);
        set(m, "CUR_RATE", h.cur_rate);
        set(m, "TAX_TYPE", h.tax_type);
        set(m, "TAX_RATE", h.tax_rate);
        // The header is posted before the move to table 02, since the lines take their DOC_NO from
        // its current record.
        m->post();
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_insert);
    }
    // One line as typed. Here "" means the field is not touched at all, unlike in Header, where it
    // is set to null.
    struct Line {
        const char* qty;      // "" not typed
        const char* price;    // "" not typed
        const char* money;    // "" not typed
        const char* row_rate; // "" not typed
    };
    // A new line typed field by field: rate, quantity, price, money. Left in edit.
    static void new_line(TF_dbchild* f, const Line& l, const char* rec_id = "0001")
    {
        // Relies on new_bill having made table 02 current. An earlier line has to be posted by the
        // test first, as this helper leaves its line in edit.
        ASSERT_TRUE(f->record_insert());
        rv::ClientDataset* d = detail(f);
        set(d, "REC_ID", rec_id);
        // The order matters. The row's rate is there before any amount is computed, the quantity
        // before the price, and a typed money comes last so that no later product replaces it.
        for (const auto& [field, value] : {std::pair{"CUR_RATE_D", l.row_rate}, std::pair{"QTY", l.qty},
                                           std::pair{"PRICE", l.price}, std::pair{"MONEY", l.money}})
            if (*value)
                set(d, field, value);
    }
    // The field's text as the tests compare it: amounts show four decimals, as in 117.0000, and an
    // empty field gives "". The column must exist, because the pointer is not checked.
    static QString text(rv::Dataset* ds, const char* field)
    {
        return ds->findField(S(field))->asString();
    }

    // Directory handed to the script engine. As a member it is removed when the fixture is
    // destroyed, after TearDown has stopped the engine.
    QTemporaryDir dll;
    rvs::ObjectStore store;
    // money_digits first, price_digits second; SetUp and TearDown must agree on this order.
    std::pair<int, int> kept_digits;
};

// Money from quantity and price or as typed, split by tax type and rate,
// converted with the master's or the row's rate, to the bill currency's digits.
TEST_F(Amounts, RowAmountsFollowQuantityPriceTaxAndRate)
{
    struct Case {
        const char* what;
        Header h;
        Line l;
        // Money, untaxed amount and tax in the bill's currency; the two local columns are those
        // last two converted with the rate.
        const char* money;
        const char* untaxed;
        const char* tax;
        const char* local_untaxed;
        const char* local_tax;
    };
    // Tax type 1 takes the tax out of the amount: 3 x 19.99 = 59.97, 59.97 / 1.13 = 53.07, leaving
    // 6.90. Type 2 adds it, so a typed 100 at 13 percent becomes 113. Other types carry no tax. A
    // product is first cut to four decimals, half to even, then rounded to the currency's digits,
    // half away from zero. Conversion comes last: 33.30 dollars at 7.1 give 236.43, and the tax
    // 4.33 gives 30.743, so 30.74. A row rate above zero replaces the header's; with neither, the
    // rate is 1.
    const Case cases[] = {
        {"tax included, 17", {"RMB", "", "1", "17"}, {"", "", "117", ""},
         "117.0000", "100.0000", "17.0000", "100.0000", "17.0000"},
        {"tax added, 13", {"RMB", "", "2", "13"}, {"", "", "100", ""},
         "113.0000", "100.0000", "13.0000", "100.0000", "13.0000"},
        {"rate 6.8765 is 6.88 %", {"RMB", "", "1", "6.8765"}, {"", "", "10", ""},
         "10.0000", "9.3600", "0.6400", "9.3600", "0.6400"},
        {"rate as text is no tax", {"RMB", "", "1", "abc"}, {"", "", "10", ""},
         "10.0000", "10.0000", "0.0000", "10.0000", "0.0000"},
        {"other tax type", {"RMB", "", "3", "17"}, {"", "", "50", ""},
         "50.0000", "50.0000", "0.0000", "50.0000", "0.0000"},
        {"quantity times price, tax included", {"RMB", "", "1", "13"}, {"3", "19.99", "", ""},
         "59.9700", "53.0700", "6.9000", "53.0700", "6.9000"},
        {"a half rounds away from zero", {"RMB", "", "", ""}, {"1", "0.125", "", ""},
         "0.1300", "0.1300", "0.0000", "0.1300", "0.0000"},
        {"a negative half too", {"RMB", "", "", ""}, {"-1", "0.125", "", ""},
         "-0.1300", "-0.1300", "0.0000", "-0.1300", "0.0000"},
        {"exact product 0.5 x 0.25", {"RMB", "", "", ""}, {"0.5", "0.25", "", ""},
         "0.1300", "0.1300", "0.0000", "0.1300", "0.0000"},
        {"product to four decimals, half to even (down)", {"EUR", "", "", ""}, {"0.5", "0.0001", "", ""},
         "0.0000", "0.0000", "0.0000", "0.0000", "0.0000"},
        {"product to four decimals, half to even (up)", {"EUR", "", "", ""}, {"1.5", "0.0001", "", ""},
         "0.0002", "0.0002", "0.0000", "0.0002", "0.0000"},
        {"no decimals in yen", {"JPY", "0.0485", "", ""}, {"2.5", "1", "", ""},
         "3.0000", "3.0000", "0.0000", "0.1500", "0.0000"},
        {"yen at the master's rate", {"JPY", "0.0485", "", ""}, {"1", "18000", "", ""},
         "18000.0000", "18000.0000", "0.0000", "873.0000", "0.0000"},
        {"dollars at the master's rate", {"USD", "7.1", "2", "13"}, {"10", "3.33", "", ""},
         "37.6300", "33.3000", "4.3300", "236.4300", "30.7400"},
        {"the row's rate wins", {"USD", "7.1", "2", "13"}, {"10", "3.33", "", "7.2"},
         "37.6300", "33.3000", "4.3300", "239.7600", "31.1800"},
        {"a negative row rate leaves the master's", {"USD", "7.1", "2", "13"}, {"10", "3.33", "", "-1"},
         "37.6300", "33.3000", "4.3300", "236.4300", "30.7400"},
        {"no master rate and row rate 0", {"USD", "", "1", "13"}, {"", "", "113", "0"},
         "113.0000", "100.0000", "13.0000", "100.0000", "13.0000"},
    };
    // Every case opens a fresh form, so all can use bill number B001; none of these bills is
    // saved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TF_dbchild* f = bill_form();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        new_bill(f, c.h);
        new_line(f, c.l);
        rv::ClientDataset* d = detail(f);
        EXPECT_EQ(text(d, "MONEY"), S(c.money));
        EXPECT_EQ(text(d, "OMONEY"), S(c.untaxed));
        EXPECT_EQ(text(d, "OTAX"), S(c.tax));
        EXPECT_EQ(text(d, "CMONEY"), S(c.local_untaxed));
        EXPECT_EQ(text(d, "CTAX"), S(c.local_tax));
        // One typed value changes several other fields in turn. When that chain has ended, no
        // field may still be marked as busy.
        EXPECT_TRUE(f->busy_fields.isEmpty());
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        delete f;
    }
}

// Accounting forms: the bill type decides whether money follows quantity
// and price, and tax or untaxed amount drive the others.
TEST_F(Amounts, AccountingFormsKeepTheTypedAmounts)
{
    TF_dbchild* f = bill_form({S("is_act_form=Y")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    // The form gets a pointer to this local record, not a copy. Changing can_edit_price further
    // down therefore takes effect without assigning it again.
    Tbill_property_rec bill_type;
    bill_type.bill_type = S("AR01");
    bill_type.can_edit_price = S("N");
    f->cur_bill_type = &bill_type;
    new_bill(f, {"USD", "7", "1", "10"});
    // 110 with 10 percent included splits into 100 untaxed and 10 tax.
    new_line(f, {"", "", "110", ""});
    rv::ClientDataset* d = detail(f);
    EXPECT_EQ(text(d, "OMONEY"), S("100.0000"));
    // Quantity and price leave the money alone.
    set(d, "QTY", "3");
    set(d, "PRICE", "2");
    EXPECT_EQ(text(d, "MONEY"), S("110.0000"));
    // The tax typed: the untaxed amount is what remains.
    rv::Field* tax = d->findField(S("OTAX"));
    // The value is put into the field first and the handler then called directly. Money stays at
    // 110, so 110 - 12.5 leaves 97.5; at rate 7 the local amounts are 87.5 and 682.5.
    tax->setAsString(S("12.5"));
    f->on_tax_amount_change(*tax);
    EXPECT_EQ(text(d, "OMONEY"), S("97.5000"));
    EXPECT_EQ(text(d, "CTAX"), S("87.5000"));
    EXPECT_EQ(text(d, "CMONEY"), S("682.5000"));
    // The untaxed amount typed: money is untaxed plus tax.
    rv::Field* untaxed = d->findField(S("OMONEY"));
    // MONEY's own handler is detached while the untaxed amount drives it. A new split of 212.50 at
    // 10 percent would give 193.18 instead of the typed 200.
    auto keep = d->findField(S("MONEY"))->onChange;
    d->findField(S("MONEY"))->onChange = nullptr;
    untaxed->setAsString(S("200"));
    f->on_untaxed_change(*untaxed);
    // 200 untaxed plus the 12.5 tax typed before; 200 x 7 = 1400 in local currency.
    EXPECT_EQ(text(d, "MONEY"), S("212.5000"));
    EXPECT_EQ(text(d, "CMONEY"), S("1400.0000"));
    // Put back before the next step, which again relies on the normal chain of changes.
    d->findField(S("MONEY"))->onChange = keep;
    // A bill type that prices by quantity lets the money follow again.
    bill_type.can_edit_price = S("P");
    set(d, "QTY", "4");
    // The new quantity 4 times the price 2 typed earlier.
    EXPECT_EQ(text(d, "MONEY"), S("8.0000"));
    EXPECT_TRUE(f->busy_fields.isEmpty());
    // The form lives until TearDown, but bill_type ends with this function, so the pointer must be
    // cleared here.
    f->cur_bill_type = nullptr;
}

// Changing the header's tax or rate recomputes every line; the position
// stays where it was.
TEST_F(Amounts, HeaderChangesRecomputeEveryLine)
{
    TF_dbchild* f = bill_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    new_bill(f, {"USD", "7", "1", "13"});
    new_line(f, {"1", "113", "", ""}, "0001");
    detail(f)->post();
    // This line has its own rate 8, which has to survive the change of the header's rate.
    new_line(f, {"2", "56.5", "", "8"}, "0002");
    detail(f)->post();
    new_line(f, {"1", "10", "", ""}, "0003");
    detail(f)->post();
    rv::ClientDataset* d = detail(f);
    // The middle line is chosen on purpose: a recomputation that left the cursor on the first or
    // last line would show.
    ASSERT_TRUE(d->locate(S("REC_ID"), S("0002"), {}));

    rv::ClientDataset* m = f->dbc_m;
    // The header was posted in new_bill and the form has moved on to the lines, so it is made
    // writable before edit.
    m->setReadOnly(false);
    m->edit();
    set(m, "TAX_TYPE", "2");
    set(m, "CUR_RATE", "6");
    // Has to be checked before the loop below, whose locate calls move the position.
    EXPECT_EQ(text(d, "REC_ID"), S("0002"));
    m->post();
    struct Expect {
        const char* rec_id;
        const char* money, *untaxed, *tax, *local_untaxed, *local_tax;
    };
    const Expect rows[] = {
        {"0001", "127.6900", "113.0000", "14.6900", "678.0000", "88.1400"},
        {"0002", "127.6900", "113.0000", "14.6900", "904.0000", "117.5200"},
        {"0003", "11.3000", "10.0000", "1.3000", "60.0000", "7.8000"},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.rec_id);
        ASSERT_TRUE(d->locate(S("REC_ID"), S(e.rec_id), {}));
        EXPECT_EQ(text(d, "MONEY"), S(e.money));
        EXPECT_EQ(text(d, "OMONEY"), S(e.untaxed));
        EXPECT_EQ(text(d, "OTAX"), S(e.tax));
        EXPECT_EQ(text(d, "CMONEY"), S(e.local_untaxed));
        EXPECT_EQ(text(d, "CTAX"), S(e.local_tax));
    }
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The save recomputes the header's sums and refuses a bill whose untaxed
// amounts and taxes do not add up to its money.
TEST_F(Amounts, SumsAreCheckedAndSaved)
{
    struct Case {
        const char* what;
        const char* cur_no;
        bool is_tax;         // the second line is a tax line
        const char* money2;  // the second line's money forced past its split, "" none
        const char* error;   // "" saved
        const char* sums;    // qty wht money omoney otax cmoney ctax oth1
    };
    // Both lines are 1.5 x 78 = 117, split into 100 and 17; at rate 2 the local sums are 400 and
    // 68. A tax line puts its whole 117 into the tax: 17 + 117 = 134, leaving 100 untaxed. In
    // local currency the money columns repeat the local sums, 400 + 68 = 468. Rounding per line
    // shows in OTH1: 0.3333 twice is 0.6666, while the raw sum 0.66666 would round to 0.6667. In
    // the last case 100 + 17 does not match 117.01.
    const Case cases[] = {
        {"dollars", "USD", false, "", "",
         "3.0000 2.5000 234.0000 200.0000 34.0000 400.0000 68.0000 0.6666"},
        {"a tax line counts as tax", "USD", true, "", "",
         "3.0000 2.5000 234.0000 100.0000 134.0000 200.0000 268.0000 0.6666"},
        {"local currency sums its local amounts", "RMB", false, "", "",
         "3.0000 2.5000 468.0000 400.0000 68.0000 400.0000 68.0000 0.6666"},
        {"a cent too much", "USD", false, "117.01", "未税+税额与金额不一致!", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.calls.clear();
        TF_dbchild* f = bill_form();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        // These bills are really saved and DOC_NO is the primary key, so each case needs a number
        // of its own.
        const QString doc_no = S("S%1").arg(++n);
        // The temporary byte array lives until the call returns, which is long enough because
        // new_bill does not keep the pointer.
        new_bill(f, {c.cur_no, "2", "1", "17"}, doc_no.toUtf8().constData());
        rv::ClientDataset* d = detail(f);
        for (const char* rec_id : {"0001", "0002"}) {
            new_line(f, {"1.5", "78", "", ""}, rec_id);
            // Weights and extension columns count to four decimals per line,
            // halves to even.
            set(d, "WHT", "1.25005");
            set(d, "OTH1", "0.33333");
            if (c.is_tax && QByteArray(rec_id) == "0002")
                set(d, "IS_TAX", "Y");
            if (*c.money2 && QByteArray(rec_id) == "0002") {
                auto keep = d->findField(S("MONEY"))->onChange;
                // With the handler attached, a new money would be split again and the parts would
                // add up. Detached, the line keeps 100 and 17 beside 117.01.
                d->findField(S("MONEY"))->onChange = nullptr;
                set(d, "MONEY", c.money2);
                d->findField(S("MONEY"))->onChange = keep;
            }
            d->post();
        }
        const bool saved = f->record_save(true);
        const QString where = S(" from T_PRICE_M where DOC_NO='%1'").arg(doc_no);
        if (*c.error) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(last_error_text(), S(c.error));
            // A refused save must not leave even the header behind.
            EXPECT_EQ(erp_count(S("select count(*)") + where), 0);
            continue;
        }
        ASSERT_TRUE(saved) << rec.texts().join(u'|').toStdString();
        // Joining the sums into one text compares all eight at once. In SQL a null operand makes
        // the whole result null, so a sum that was never written fails the check too.
        const QVariant row = dm->morvi_erp.scalar(
            S("select SUM_QTY || ' ' || SUM_WHT || ' ' || SUM_MONEY || ' ' || SUM_OMONEY || ' ' || SUM_OTAX || ' ' || "
              "SUM_CMONEY || ' ' || SUM_CTAX || ' ' || SUM_OTH1")
            + where);
        EXPECT_EQ(row.toString(), S(c.sums));
        EXPECT_EQ(erp_count(S("select count(*) from T_PRICE_D where DOC_NO='%1'").arg(doc_no)), 2);
    }
}

// The price procedure proposes the line's price when the item changes,
// unless the switch is off, the price is locked or typed, or a lookup runs.
TEST_F(Amounts, PriceProcedureProposesThePrice)
{
    // The procedure is stored as text in P_OBJECT, hence the doubled quotes. Its message repeats
    // customer, quantity and rate, which lets the test see what the form passed in; the item BAD
    // makes it fail.
    erp_exec(S("INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_price', 'create procedure p_price "
               "(@cust_no varchar(20), @mat_no varchar(20), @dw varchar(10), @cur_no varchar(4), @qty varchar(20), "
               "@cur_rate varchar(20), @tax_base varchar(10), @price numeric(18,6) output, "
               "@opr_price varchar(20) output, @mat_price varchar(20) output, @msg varchar(100) output) as "
               "if @mat_no = ''BAD'' raiserror(''没有价格'', 16, 1) "
               "set @price = 12.3455 "
               "set @opr_price = ''1.5'' "
               "set @mat_price = '''' "
               "set @msg = ''价格:'' + @cust_no + ''/'' + @qty + ''/'' + @cur_rate', '1')"));
    // The switch is set for group 07, so the same form opened in group 01 proposes nothing.
    local_rec_add(S("07"), S("#cop_get_price"))->var_value = S("Y");
    struct Case {
        const char* what;
        const char* group;
        const char* unit;
        const char* lock;
        const char* typed_price; // typed before the item
        bool typed_kept;         // the bill type lets the user type prices
        const char* item;
        bool pending;            // a lookup is filling a field
        const char* price;       // afterwards
        const char* message;     // last error text, or the error box
    };
    // The proposed 12.3455 is rounded to the dollar's three price digits, 12.346, and reads
    // 12.3460 in the four-decimal column. The rate in the message is 1 because the header's rate
    // is empty.
    const Case cases[] = {
        {"proposed, at the dollar's three price digits", "07", "PCS", "", "", false, "P001", false, "12.3460",
         "价格:C001/2.0000/1"},
        {"switch off outside the sales group", "01", "PCS", "", "", false, "P001", false, "", ""},
        {"no unit", "07", "", "", "", false, "P001", false, "", ""},
        {"locked price", "07", "PCS", "Y", "", false, "P001", false, "", ""},
        {"typed price kept by the bill type", "07", "PCS", "", "9", true, "P001", false, "9.0000", ""},
        {"a lookup is running", "07", "PCS", "", "", false, "P001", true, "", ""},
        {"failing procedure keeps the price", "07", "PCS", "", "7", false, "BAD", false, "7.0000", "没有价格"},
    };
    // Declared outside the loop and attached to the form just for the case with typed_kept; with Y
    // a price already typed stays.
    Tbill_property_rec bill_type;
    bill_type.bill_type = S("SO01");
    bill_type.can_edit_price = S("Y");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.calls.clear();
        TF_dbchild* f = bill_form({S("price_prc=p_price")}, c.group);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        new_bill(f, {"USD", "", "2", "10"});
        new_line(f, {"2", "", "", ""});
        rv::ClientDataset* d = detail(f);
        set(d, "DW", c.unit);
        set(d, "LOCK_PRICE", c.lock);
        // Typed before the item, so that the item change finds a price to keep or to replace.
        if (*c.typed_price)
            set(d, "PRICE", c.typed_price);
        if (c.typed_kept)
            f->cur_bill_type = &bill_type;
        // Raised just around the item change, to stand for a lookup that is filling the field.
        f->lookup_pending = c.pending;
        // Cleared right before the item is set, so a message found afterwards comes from that
        // change.
        last_error.clear();
        set(d, "MAT_NO", c.item);
        f->lookup_pending = false;
        f->cur_bill_type = nullptr;
        EXPECT_EQ(text(d, "PRICE"), S(c.price));
        // The two kinds of message differ: a failing procedure shows exactly one box, while the
        // message of a successful one goes to last_error without a box.
        if (QByteArray(c.item) == "BAD") {
            ASSERT_EQ(rec.calls.size(), 1);
            EXPECT_TRUE(rec.calls.first().text.contains(S(c.message))) << rec.calls.first().text.toStdString();
        } else {
            EXPECT_EQ(last_error, S(c.message));
            EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        }
        if (QByteArray(c.price) == "12.3460") {
            // The proposal drives the money; empty outputs are "0".
            EXPECT_EQ(text(d, "OPR_PRICE"), S("1.5000"));
            EXPECT_EQ(text(d, "MAT_PRICE"), S("0.0000"));
            // 2 x 12.346 = 24.692, so 24.69; 10 percent added is 2.469, so 2.47; together 27.16.
            EXPECT_EQ(text(d, "MONEY"), S("27.1600"));
            EXPECT_EQ(text(d, "OTAX"), S("2.4700"));
        }
        EXPECT_TRUE(f->busy_fields.isEmpty());
        delete f;
    }
}

// Each output of the substitute procedure is built from known inputs, so a swapped argument would
// show in the result. REB_REC_DATE is deliberately left unassigned.
TEST_F(Amounts, PaymentConditionDates)
{
    // The demo's own procedure is replaced by one that echoes its inputs.
    erp_exec(S("UPDATE OR INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('prc_get_pay_con_date', "
               "'create procedure prc_get_pay_con_date (@obj_no varchar(20), @con_type varchar(4), "
               "@con_no varchar(20), @acr_date varchar(20), @PRE_REC_DATE varchar(20) output, "
               "@PRE_CASH_DATE varchar(20) output, @REB_REC_DATE varchar(20) output, "
               "@REB_CASH_DATE varchar(20) output, @REBATE varchar(20) output) as "
               "set @PRE_REC_DATE = @acr_date + ''/'' + @con_no "
               "set @PRE_CASH_DATE = @obj_no "
               "set @REB_CASH_DATE = @con_type "
               "set @REBATE = isnull(@REBATE, ''none'')', '2') MATCHING (OBJ_NAME)"));
    TF_dbchild* f = bill_form();
    ASSERT_NE(f, nullptr);
    // The starting values matter: x must be overwritten, kept must come back because the procedure
    // does not set that output, and the null rebate must arrive as SQL null for isnull to yield
    // none.
    QString pre_rec = S("x"), pre_cash, reb_rec = S("kept"), reb_cash, rebate;
    f->get_pay_con_date(S("C001"), S("1"), S("N30"), S("2026-01-31"), pre_rec, pre_cash, reb_rec, reb_cash, rebate);
    EXPECT_EQ(pre_rec, S("2026-01-31/N30"));
    EXPECT_EQ(pre_cash, S("C001"));
    EXPECT_EQ(reb_rec, S("kept"));
    EXPECT_EQ(reb_cash, S("1"));
    EXPECT_EQ(rebate, S("none"));
    // Without a condition number nothing runs.
    QString untouched = S("u");
    f->get_pay_con_date(S("C001"), S("1"), QString(), S("2026-01-31"), untouched, pre_cash, reb_rec, reb_cash, rebate);
    EXPECT_EQ(untouched, S("u"));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Plain TEST without the fixture: the arithmetic needs no database, form or currency settings.
TEST(BillArithmetic, RoundingAndProducts)
{
    struct Case {
        const char* a; // exact decimal
        const char* b; // currency
        int digits;
        const char* product; // at four decimals
        const char* rounded;
    };
    // The two steps round differently. 0.5 x 0.0001 = 0.00005 goes to the even 0.0000 in the
    // product, while 0.1250 at two digits goes away from zero to 0.13. Digits of 0 give whole
    // numbers, 2.5 to 3, and -1 leaves the product as it is.
    const Case cases[] = {
        {"1", "0.125", 2, "0.1250", "0.1300"},     {"-1", "0.125", 2, "-0.1250", "-0.1300"},
        {"1", "0.135", 2, "0.1350", "0.1400"},     {"0.5", "0.0001", 4, "0.0000", "0.0000"},
        {"1.5", "0.0001", 4, "0.0002", "0.0002"},  {"2.5", "1", 0, "2.5000", "3.0000"},
        {"-2.5", "1", 0, "-2.5000", "-3.0000"},    {"3", "19.99", 2, "59.9700", "59.9700"},
        {"0.333333", "3", 2, "1.0000", "1.0000"},  {"0.00005", "1", 4, "0.0000", "0.0000"},
        {"0.00015", "1", 4, "0.0002", "0.0002"},   {"123456789.123", "1000", -1, "123456789123.0000",
                                                    "123456789123.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " x " + c.b);
        bool ok = false;
        const rv::Decimal a = rv::Decimal::fromString(S(c.a), -1, &ok);
        ASSERT_TRUE(ok);
        // The second factor is converted to Tcurrency first, so the product is formed from an
        // exact decimal and a currency value, as the cases name them.
        const Tcurrency b = currency_of(rv::Decimal::fromString(S(c.b), -1, &ok));
        const Tcurrency p = currency_times(a, b);
        EXPECT_EQ(currency_text(p), S(c.product));
        EXPECT_EQ(currency_text(currency_round(c.digits, p)), S(c.rounded));
    }
    // A product beyond the 64-bit range must raise an error instead of wrapping round to a wrong
    // amount.
    EXPECT_THROW(currency_times(rv::Decimal(INT64_MAX, 0), 20000), rv::DataError);
}

} // namespace
