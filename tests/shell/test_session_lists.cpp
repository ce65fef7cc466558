// Global parameters, user variables, currency digits, lookup and
// multi-select definitions and bill types, on real databases.

#include "test_session_lists_fixture.h"

#include "core/helpers.h"

#include <QFile>

using namespace shelltest;

namespace {

// Reads one value from global_params, which stores entries as name=value with lower-cased names.
// The list is a process-wide global, so the answer depends on what the current test loaded or set
// last.
QString gp(const QString& name)
{
    return list_value(global_params, name);
}

} // namespace

// --- set_global_param ----------------------------------------------------------

TEST(GlobalParam, DuplicatesWarnAndKeepTheFirstValue)
{
    // One call made against a list that already holds @cur_no=RMB. A null expect_value means the
    // list must stay exactly as it was, which differs from " ", where an entry holding one blank
    // is expected.
    struct Case {
        const char* name;
        const char* value;
        bool overwrite;
        const char* expect_value;
        bool expect_warning;
    };
    // Starting from "@cur_no=RMB" each time.
    const Case cases[] = {
        {"@cur_no", "USD", false, "RMB", true},
        {"@CUR_NO", "USD", false, "RMB", true},   // names are lower-cased
        {"@cur_no", "USD", true, "USD", false},
        {"@cur_no", "", true, " ", false},         // empty stored as a blank
        {"@other", "", false, " ", false},
        {"  ", "x", false, nullptr, false},        // blank name: nothing
    };
    for (const Case& c : cases) {
        // Rebuilt for every row, because the overwriting rows replace RMB and would otherwise
        // change the starting point of the rows after them.
        global_params = QStringList{QStringLiteral("@cur_no=RMB")};
        // Has to exist before the call to capture its message. A fresh one per row makes the count
        // of 1 below belong to this call alone.
        rv::msg::Recorder rec;
        set_global_param(QString::fromUtf8(c.name), QString::fromUtf8(c.value), c.overwrite);
        SCOPED_TRACE(c.name);
        // The key is trimmed and lower-cased before the lookup, so the "@CUR_NO" row reads the
        // same entry as "@cur_no" and shows that both spellings collide.
        if (c.expect_value)
            EXPECT_EQ(gp(QString::fromUtf8(c.name).trimmed().toLower()), QString::fromUtf8(c.expect_value));
        else
            EXPECT_EQ(global_params, QStringList{QStringLiteral("@cur_no=RMB")});
        if (c.expect_warning) {
            ASSERT_EQ(rec.calls.size(), 1);
            EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Warning);
            // The message carries the stored, lower-cased name, so the same text is expected for
            // the "@CUR_NO" row.
            EXPECT_EQ(rec.calls[0].text, QStringLiteral("全局参数名称重复:@cur_no"));
        } else {
            EXPECT_TRUE(rec.calls.isEmpty());
        }
    }
    // The list outlives this test, so @cur_no=RMB left by the last row could otherwise show up in
    // a later one.
    global_params.clear();
}

// --- session, company and currency parameters ----------------------------------

class SessionParamsTest : public ShellDbTest {
protected:
    // A sys.ini of the test's own holding text, read as the session's.
    void use_sys_ini(const QString& name, const QByteArray& text)
    {
        QFile f(dbs->dir.filePath(name));
        // A fatal assertion only leaves this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closing flushes the text to disk before IniFile is given the file's name.
        f.close();
        sys_ini = std::make_unique<rv::IniFile>(f.fileName());
    }
};

// The session globals and the table rows must be in place before load_session_params runs. The
// company row supplies year 2024 and currency RMB; the ACTMG row for that year gives rule 03, and
// the CMSMF row for that currency gives 3 price digits and 1 money digit.
TEST_F(SessionParamsTest, SessionValuesAndCompanyDataBecomeParameters)
{
    cur_is_admin = true;
    session_id = 42;
    cur_database_no = QStringLiteral("007");
    // The trailing blank in 'RMB ' tests trimming: both the @cur_no parameter and local_cur_no
    // must come out as RMB.
    erp_exec(QStringLiteral("INSERT INTO CMSMA (ACC_CUR_YEAR, CUR_NO, MAT_CODE_TYPE, CREATOR) "
                            "VALUES ('2024', 'RMB ', '2', 'admin')"));
    erp_exec(QStringLiteral("INSERT INTO ACTMG (YYYY, RULE_NO) VALUES ('2024', '03')"));
    erp_exec(QStringLiteral("INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT) VALUES ('RMB', 3, 1)"));
    rv::msg::Recorder rec;
    load_session_params();
    // A first load must not report any duplicate name. The recorded texts are joined into the
    // failure message so that an unexpected warning can be read there.
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(gp(QStringLiteral("sys_id")), QStringLiteral("1"));
    EXPECT_EQ(gp(QStringLiteral("user_no")), QStringLiteral("u1"));
    EXPECT_EQ(gp(QStringLiteral("is_administrator")), QStringLiteral("Y"));
    EXPECT_EQ(gp(QStringLiteral("sp_id")), QStringLiteral("42"));
    // The database's number, and as a number its id.
    EXPECT_EQ(gp(QStringLiteral("db_no")), QStringLiteral("007"));
    EXPECT_EQ(gp(QStringLiteral("db_id")), QStringLiteral("7"));
    EXPECT_EQ(gp(QStringLiteral("@is_over")), QStringLiteral("N"));
    // An empty value is held as one blank, the same form set_global_param gives to "".
    EXPECT_EQ(gp(QStringLiteral("@return_succ")), QStringLiteral(" "));
    // The name has to be absent, not merely blank, so the test asks for the name itself instead of
    // reading its value.
    EXPECT_FALSE(list_has_name(global_params, QStringLiteral("manager_no")));
    // Company columns, trimmed; the view carries no system column.
    EXPECT_EQ(gp(QStringLiteral("@cur_no")), QStringLiteral("RMB"));
    EXPECT_EQ(gp(QStringLiteral("@mat_code_type")), QStringLiteral("2"));
    EXPECT_EQ(local_cur_no, QStringLiteral("RMB"));
    EXPECT_EQ(cur_acc_rule, QStringLiteral("03"));
    EXPECT_EQ(gp(QStringLiteral("@acc_rule")), QStringLiteral("03"));
    EXPECT_EQ(price_digits, 3);
    EXPECT_EQ(money_digits, 1);
    // The digits are also published under a name built from the lower-cased currency, here RMB to
    // @rmb_money_digit, besides being kept in money_digits.
    EXPECT_EQ(gp(QStringLiteral("@rmb_money_digit")), QStringLiteral("1"));
}

// Each listed currency has one NULL digit, which separates the two defaults: a NULL price becomes
// 4, a NULL money digit becomes 2. EUR has no row at all and so tests the fallback of the lookup
// functions instead.
TEST_F(SessionParamsTest, CurrencyDigitDefaults)
{
    erp_exec(QStringLiteral("INSERT INTO CMSMA (ACC_CUR_YEAR, CUR_NO) VALUES ('2024', 'RMB')"));
    erp_exec(QStringLiteral("INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT) VALUES ('RMB', NULL, 3)"));
    erp_exec(QStringLiteral("INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT) VALUES ('USD', 5, NULL)"));
    session_params();

    struct Case {
        const char* cur;
        // Money comes first here, although the INSERT statements above list the price first.
        // {"USD", 2, 5} therefore means money 2 and price 5.
        int money, price;
    };
    const Case cases[] = {
        {"RMB", 3, 4},   // the local currency: its row, price defaulted to 4
        {" RMB ", 3, 4}, // trimmed
        {"USD", 2, 5},   // an empty money_digit is stored as 2
        {"EUR", 4, 4},   // not listed: 4 for both (4, not 2)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cur);
        EXPECT_EQ(get_money_digit(QString::fromLatin1(c.cur)), c.money);
        EXPECT_EQ(get_price_digit(QString::fromLatin1(c.cur)), c.price);
    }
    // The defaults that replaced NULL are written into the parameters too, so reading the list and
    // calling the digit functions give the same numbers.
    EXPECT_EQ(gp(QStringLiteral("@usd_money_digit")), QStringLiteral("2"));
    EXPECT_EQ(gp(QStringLiteral("@rmb_price_digit")), QStringLiteral("4"));
    // A year without an accounting-rule row keeps the rule "01".
    EXPECT_EQ(cur_acc_rule, QStringLiteral("01"));
}

TEST_F(SessionParamsTest, NoLocalCurrencyGivesFourAndTwo)
{
    // Both globals start at 9, a value no default produces, so the 4 and 2 checked below must have
    // been written by the load and not left over.
    price_digits = 9;
    money_digits = 9;
    // A listed foreign currency with digits 5 and 5 must not be taken for the local one.
    erp_exec(QStringLiteral("INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT) VALUES ('USD', 5, 5)"));
    session_params(); // no company row: no local currency
    EXPECT_TRUE(local_cur_no.isEmpty());
    EXPECT_EQ(price_digits, 4);
    EXPECT_EQ(money_digits, 2);
}

// The order matters: session_params stores @cur_no=RMB first, then load_ini_vars adds the [VAR]
// keys, each lower-cased and given a leading @. CUR_NO=USD thus meets an existing name, warns and
// loses, while my_var arrives as the new @my_var.
TEST_F(SessionParamsTest, IniVariablesRepeatingCompanyColumnsWarn)
{
    erp_exec(QStringLiteral("INSERT INTO CMSMA (ACC_CUR_YEAR, CUR_NO) VALUES ('2024', 'RMB')"));
    session_params();
    ASSERT_NO_FATAL_FAILURE(use_sys_ini(QStringLiteral("sys.ini"), "[VAR]\nCUR_NO=USD\nmy_var=abc\n"));
    rv::msg::Recorder rec;
    load_ini_vars();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("全局参数名称重复:@cur_no")});
    EXPECT_EQ(gp(QStringLiteral("@cur_no")), QStringLiteral("RMB"));
    EXPECT_EQ(gp(QStringLiteral("@my_var")), QStringLiteral("abc"));
    // The ini text names no date variables, and the list holds these five names, starting with a
    // comma.
    EXPECT_EQ(date_var_names, QStringLiteral(",yymmdd,from_date,beg_date,to_date,end_date"));

    // Re-reading the company data with overwrite replaces without warnings.
    erp_exec(QStringLiteral("UPDATE CMSMA SET CUR_NO='HKD'"));
    // A second recorder is needed because rec already holds the warning from load_ini_vars.
    rv::msg::Recorder again;
    load_cmsma_params(true);
    EXPECT_TRUE(again.calls.isEmpty());
    EXPECT_EQ(gp(QStringLiteral("@cur_no")), QStringLiteral("HKD"));
    // The global must follow the parameter; if only the list were refreshed, the two would
    // disagree about the local currency.
    EXPECT_EQ(local_cur_no, QStringLiteral("HKD"));
}

TEST_F(SessionParamsTest, CurrencyRateLockDisablesRateFields)
{
    sys_exec(QStringLiteral("INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, DATA_TYPE, ENABLED) "
                            "VALUES (1, 10, '01', 'cur_rate', 'cur_rate', 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, DATA_TYPE, ENABLED) "
                            "VALUES (1, 10, '01', 'qty', 'num', 'Y')"));
    // The cache must be filled before load_ini_vars, since the lock acts on the cached rows:
    // cur_rate changes from Y to N, while the qty row, of data type num, keeps its Y.
    fill_caches();
    ASSERT_NO_FATAL_FAILURE(use_sys_ini(QStringLiteral("sys_lock.ini"), "[VAR]\nlock_cur_rate=y\n"));
    load_ini_vars();
    rv::ClientDataset& cache = dm->part<TDm_sys_data>().dbc_field_perty;
    // Any filter used while locking must be gone afterwards, or the loop below and later readers
    // of this shared cache would see only some of its rows.
    EXPECT_TRUE(cache.filter().isEmpty());
    EXPECT_FALSE(cache.filtered());
    QStringList seen;
    for (cache.first(); !cache.eof(); cache.next())
        seen << cache.fieldByName(QStringLiteral("field_no"))->asString().trimmed() + u'='
                    + cache.fieldByName(QStringLiteral("enabled"))->asString().trimmed();
    // Sorting makes the comparison independent of the order in which the cache returns its rows.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("cur_rate=N"), QStringLiteral("qty=Y")}));
}

// P_VARIBLES gives the values for the whole system and P_USER_VARIBLES replaces them per user. For
// u1 in system 1, $dept goes from D1 to D9, while $rate stays 7 because the 8 belongs to u2. Names
// are lower-cased and get a $ only if they lack one.
TEST_F(SessionParamsTest, UserVariablesGetTheirDollar)
{
    sys_exec(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_VALUE) VALUES (1, 'Rate', '7')"));
    sys_exec(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_VALUE) VALUES (1, '$Dept', 'D1')"));
    sys_exec(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_VALUE) VALUES (1, 'empty', NULL)"));
    sys_exec(QStringLiteral("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_VALUE) VALUES (2, 'other', 'x')"));
    sys_exec(QStringLiteral("INSERT INTO P_USER_VARIBLES (SYS_ID, USER_NO, VAR_NO, VAR_VALUE) "
                            "VALUES (1, 'u1', '$Dept', 'D9')"));
    sys_exec(QStringLiteral("INSERT INTO P_USER_VARIBLES (SYS_ID, USER_NO, VAR_NO, VAR_VALUE) "
                            "VALUES (1, 'u2', 'Rate', '8')"));
    // An entry from an earlier load, which must be replaced by 7 and not kept beside it.
    user_vars = QStringList{QStringLiteral("$rate=old")};
    load_user_vars();
    EXPECT_EQ(list_value(user_vars, QStringLiteral("$rate")), QStringLiteral("7"));
    EXPECT_EQ(list_value(user_vars, QStringLiteral("$dept")), QStringLiteral("D9"));
    EXPECT_EQ(list_value(user_vars, QStringLiteral("$empty")), QStringLiteral(" "));
    EXPECT_FALSE(list_has_name(user_vars, QStringLiteral("$other")));
    // Exactly $rate, $dept and $empty: neither the old entry nor the user's override may add a
    // second line for the same name.
    EXPECT_EQ(user_vars.size(), 3);
}

// --- lookup definitions ----------------------------------------------------------

class SelectListTest : public ShellDbTest {
protected:
    // Adds one P_SELECT row for system 1. The texts are placed between single quotes as they are,
    // so they must not contain any themselves. extra_vals is raw SQL with its own quotes and must
    // match extra_cols in number and order.
    void add_select(int program, const QString& sel_no, const QString& sql, const QString& ref_field,
                    const QString& extra_cols = QString(), const QString& extra_vals = QString())
    {
        // %1 and %6 vanish when no extras are given and otherwise bring their own leading comma.
        // The "%s" inside a lookup's SQL survives, because QString::arg only replaces markers that
        // have a digit.
        sys_exec(QStringLiteral("INSERT INTO P_SELECT (SYS_ID, PROGRAM_NO, SEL_NO, SEL_SQL, REF_FIELD%1) "
                                "VALUES (1, %2, '%3', '%4', '%5'%6)")
                     .arg(extra_cols.isEmpty() ? QString() : u',' + extra_cols)
                     .arg(program)
                     .arg(sel_no, sql, ref_field, extra_vals.isEmpty() ? QString() : u',' + extra_vals));
    }
};

// Three rows belong to program 0 and one to program 10, so the global load must return three. Of
// those, only the text that starts with select, after skipping blanks and line breaks, counts as a
// query; the ones starting with declare and exec become scripts.
TEST_F(SelectListTest, LoadsTranslatesAndMarksScripts)
{
    add_select(0, QStringLiteral("Item_No"), QStringLiteral("  \r\n select item_no from t_item where k=%s"),
               QStringLiteral("Ord.Item,Qty"), QStringLiteral("SEL_KIND, SHOW_FORM, SEL_CAPTION, UPD_LIST"),
               QStringLiteral("7, 'N', 'Item_No=编号,Item_NM=名称', 'item_nm, item_kind'"));
    add_select(0, QStringLiteral("scr"), QStringLiteral("declare @a int select %s, %S from x"), QString(),
               QStringLiteral("SEL_KIND, CAN_MULTI"), QStringLiteral("5, 'N'"));
    add_select(0, QStringLiteral("noselect"), QStringLiteral("exec p_list"), QString(),
               QStringLiteral("SEL_KIND, PARAM_CAN_NULL, CAN_MULTI"), QStringLiteral("2, 'Y', 'Y'"));
    add_select(10, QStringLiteral("own"), QStringLiteral("select 1 from rdb$database"), QString());
    fill_caches();
    QStringList translated;
    // Records each statement it is given and appends a marker, so the test can see both which
    // texts were translated and at what stage.
    set_select_sql_translator([&](const QString& sql) {
        translated << sql;
        return sql + QStringLiteral(" /*fb*/");
    });
    lists->load_global_selects();
    // The translator stays installed until replaced, and this one refers to the local variable
    // translated, so it must be removed before the test ends.
    set_select_sql_translator(nullptr);

    ASSERT_EQ(lists->global_selects->size(), 3u);
    const Tselect_rec* item = find_select_by_no(lists->global_selects.get(), QStringLiteral("ITEM_NO"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->sel_no, QStringLiteral("item_no"));
    EXPECT_FALSE(item->is_script);
    // The text is upper-cased first and translated afterwards, which is why the marker keeps its
    // lower case. Leading white space stays, and %S is left in place, unlike in a script.
    EXPECT_EQ(item->sel_sql, QStringLiteral("  \r\n SELECT ITEM_NO FROM T_ITEM WHERE K=%S /*fb*/"));
    // The commas at both ends let a whole name be searched as ",qty," without hitting part of a
    // longer one.
    EXPECT_EQ(item->ref_field, QStringLiteral(",ord.item,qty,"));
    EXPECT_EQ(item->sel_kind, 0); // 7 is no kind
    EXPECT_FALSE(item->show_form);
    EXPECT_EQ(list_value(item->sel_caption, QStringLiteral("item_nm")), QStringLiteral("名称"));
    // The text is split at the commas and each name trimmed.
    EXPECT_EQ(item->upd_list, (QStringList{QStringLiteral("item_nm"), QStringLiteral("item_kind")}));
    // Only the query reached the translator; the two scripts bypass it.
    EXPECT_EQ(translated.size(), 1);

    const Tselect_rec* scr = find_select_by_no(lists->global_selects.get(), QStringLiteral("scr"));
    ASSERT_NE(scr, nullptr);
    EXPECT_TRUE(scr->is_script);
    // In a script both %s and %S are replaced by CUR__FIELD, after the rest has been upper-cased.
    EXPECT_EQ(scr->sel_sql, QStringLiteral("DECLARE @A INT SELECT CUR__FIELD, CUR__FIELD FROM X"));
    EXPECT_EQ(scr->sel_kind, 5);
    EXPECT_TRUE(scr->can_multi); // kind 5 always
    EXPECT_TRUE(scr->show_form);

    const Tselect_rec* none = find_select_by_no(lists->global_selects.get(), QStringLiteral("noselect"));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->is_script);
    EXPECT_TRUE(none->param_can_null);
    EXPECT_TRUE(none->can_multi);
    EXPECT_EQ(none->sel_kind, 2);

    // The cache is left unfiltered.
    EXPECT_FALSE(dm->part<TDm_sys_data>().dbc_select.filtered());

    std::unique_ptr<Tselect_list> own = std::make_unique<Tselect_list>();
    load_select_list(own.get(), QStringLiteral("10"));
    ASSERT_EQ(own->size(), 1u);
    EXPECT_EQ(own->front()->sel_no, QStringLiteral("own"));
    // Takes the owning pointer by reference and resets it, so the caller is not left with a
    // pointer to a freed list.
    free_select_list(own);
    EXPECT_EQ(own, nullptr);
}

TEST(FindSelectIn, NameBeatsQualifiedBeatsBare)
{
    Tselect_list list;
    auto add = [&](const char* no, const char* ref) {
        // get_select adds a record when the number is not in the list yet and returns it for
        // filling in; the find functions only search.
        Tselect_rec* r = get_select(&list, QString::fromLatin1(no));
        r->ref_field = QString::fromLatin1(ref);
    };
    add("bare", ",item_no,cust_no,");
    add("qualified", ",ord.item_no,");
    // Its ref_field lists only x, so a search for item_nm can reach this record by its name alone.
    add("item_nm", ",x,");
    add("bare2", ",cust_no,");
    struct Case {
        const char* field;
        const char* table;
        const char* expect; // nullptr: none
    };
    // For item_no in ord the record "qualified" wins although "bare" stands earlier in the list.
    // For inv no listing has that table in front, so the search falls back to the plain item_no in
    // "bare".
    const Case cases[] = {
        {"item_no", " ORD ", "qualified"}, // table trimmed and lower-cased
        {"ITEM_NO", "inv", "bare"},
        {"item_nm", "ord", "item_nm"},     // named after the field wins
        {"cust_no", "", "bare"},           // first of two bare listings
        {"qty", "ord", nullptr},
        {"", "ord", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Tselect_rec* r = find_select_in(&list, QString::fromLatin1(c.field), QString::fromLatin1(c.table));
        if (c.expect) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->sel_no, QString::fromLatin1(c.expect));
        } else {
            EXPECT_EQ(r, nullptr);
        }
    }
    // Without a list both functions answer null instead of failing, and get_select has nowhere to
    // add a record.
    EXPECT_EQ(find_select_in(nullptr, QStringLiteral("item_no"), QString()), nullptr);
    EXPECT_EQ(get_select(nullptr, QStringLiteral("x")), nullptr);
}

TEST(FreeSelectList, ReleasesCompiledScripts)
{
    // Declared before the list so that it outlives it, because the deleter below counts through a
    // reference to this variable.
    int released = 0;
    auto list = std::make_unique<Tselect_list>();
    // The script is held as a shared_ptr<void>, so only its custom deleter knows the real type.
    // Counting in that deleter proves that freeing the list drops the last reference exactly once.
    get_select(list.get(), QStringLiteral("a"))->script = std::shared_ptr<void>(new int(1), [&](void* p) {
        delete static_cast<int*>(p);
        ++released;
    });
    free_select_list(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(released, 1);
}

TEST_F(SelectListTest, MultiSelectsOfTheCurrentSystem)
{
    // The blanks around the key field, key table and field list must be gone after loading.
    sys_exec(QStringLiteral("INSERT INTO P_MULTI_SELECT (SYS_ID, MSEL_NO, MSEL_NM, KEY_FIELD_NO, KEY_TABLE, "
                            "SHOW_FIELDS) VALUES (1, 'M1', '物料', ' item_no ', ' t_item ', ' item_no,item_nm ')"));
    sys_exec(QStringLiteral("INSERT INTO P_MULTI_SELECT (SYS_ID, MSEL_NO, MSEL_NM) VALUES (2, 'M2', 'other')"));
    // A system number that would break a spliced statement is only a value.
    cur_sys_id = QStringLiteral("1' or '1'='1");
    EXPECT_ANY_THROW(lists->load_multi_selects()); // not a number for the INTEGER column
    // A failed load must leave no half-filled list, and the next call with a valid number has to
    // work normally.
    EXPECT_TRUE(lists->multi_selects->empty());
    cur_sys_id = QStringLiteral("1");
    lists->load_multi_selects();
    ASSERT_EQ(lists->multi_selects->size(), 1u);
    const Tmulti_select_rec* m = lists->find_multi_select(QStringLiteral("M1"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->msel_nm, QStringLiteral("物料"));
    EXPECT_EQ(m->key_field_no, QStringLiteral("item_no"));
    EXPECT_EQ(m->key_table, QStringLiteral("t_item"));
    EXPECT_EQ(m->show_fields, QStringLiteral("item_no,item_nm"));
    EXPECT_EQ(lists->find_multi_select(QStringLiteral("m1")), nullptr); // exact number
    // The data module is shared, so the load has to leave this dataset closed.
    EXPECT_FALSE(dm->dbs_sys.active());
}

// --- bill types ----------------------------------------------------------------------

class BillTypesTest : public ShellDbTest {};

TEST_F(BillTypesTest, UserLimitDecidesTheRights)
{
    // Set before loading, because each record takes its amount_digits from this global at that
    // moment.
    money_digits = 3;
    // The lower-case 'p' and 'y' values check that flags are read ignoring case: CAN_EDIT_PRICE
    // comes out as P and IS_SIZE as true.
    erp_exec(QStringLiteral("INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, CODE_TYPE, CAN_EDIT_PRICE, USER_LIMIT, "
                            "IS_SIZE, HAS_LIMIT, BAR_NO, IS_SERIAL, CAN_PRINT_DOUBLE) "
                            "VALUES ('SO', 'SO01', '1', 'p', NULL, 'y', 'Y', 'B1', NULL, 'y')"));
    erp_exec(QStringLiteral("INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, USER_LIMIT) VALUES ('SO', 'SO02', 'Y')"));
    // A lower-case y limits the type just as Y does. The only rights row for SO03 belongs to u2,
    // so u1 must get nothing from it.
    erp_exec(QStringLiteral("INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, USER_LIMIT) VALUES ('SO', 'SO03', 'y')"));
    // Covers the three readings of a right: Y or y grants it, n denies it, and NULL denies it too.
    sys_exec(QStringLiteral("INSERT INTO P_BILL_PURVIEW (SYS_ID, USER_NO, BILL_TYPE, CAN_QUERY, CAN_EDIT, "
                            "CAN_CHECK, CAN_UNCHECK) VALUES (1, 'u1', 'so02', 'Y', 'n', 'y', NULL)"));
    sys_exec(QStringLiteral("INSERT INTO P_BILL_PURVIEW (SYS_ID, USER_NO, BILL_TYPE, CAN_QUERY, CAN_EDIT) "
                            "VALUES (1, 'u2', 'SO03', 'Y', 'Y')"));
    lists->load_bill_types();

    struct Case {
        const char* type;
        bool query, edit, check, uncheck;
    };
    const Case cases[] = {
        {"SO01", true, true, true, true},    // no user limit: everything
        {"SO02", true, false, true, false},  // the user's row, matched ignoring case
        {"SO03", false, false, false, false} // limited, no row for this user
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Tbill_property_rec* b = lists->find_bill_property(QString::fromLatin1(c.type));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->can_query, c.query);
        EXPECT_EQ(b->can_edit, c.edit);
        EXPECT_EQ(b->can_check, c.check);
        EXPECT_EQ(b->can_uncheck, c.uncheck);
        EXPECT_TRUE(b->reloaded);
        EXPECT_EQ(b->amount_digits, 3);
    }
    // The search trims the number it is given, so padded text still finds the record.
    const Tbill_property_rec* so1 = lists->find_bill_property(QStringLiteral(" SO01 "));
    ASSERT_NE(so1, nullptr);
    EXPECT_EQ(so1->can_edit_price, QStringLiteral("P"));
    EXPECT_TRUE(so1->is_size);
    EXPECT_TRUE(so1->has_limit);
    EXPECT_TRUE(so1->can_print_double);
    EXPECT_EQ(so1->bar_no, QStringLiteral("B1"));

    // Reloading marks every loaded record again; a vanished type stays.
    for (auto& b : *lists->bill_types)
        b->reloaded = false;
    erp_exec(QStringLiteral("DELETE FROM CMSMQ WHERE BILL_TYPE='SO03'"));
    // A load updates existing records and does not empty the list first. With all flags cleared
    // beforehand, SO01 turns true again while SO03 stays false, which is how a caller can tell a
    // type that is no longer in the table.
    lists->load_bill_types();
    EXPECT_TRUE(lists->find_bill_property(QStringLiteral("SO01"))->reloaded);
    EXPECT_FALSE(lists->find_bill_property(QStringLiteral("SO03"))->reloaded);
    EXPECT_EQ(lists->bill_types->size(), 3u);

    // An unknown type gets a new record with the most restrictive defaults, so it grants no rights
    // before it is filled from the database.
    Tbill_property_rec* fresh = lists->get_bill_property(QStringLiteral("XX"));
    EXPECT_EQ(fresh->can_edit_price, QStringLiteral("N"));
    EXPECT_FALSE(fresh->can_query);
    lists->free_bill_types();
    // After freeing, even the function that normally creates records returns null, so callers have
    // to check the result once the list is gone.
    EXPECT_EQ(lists->get_bill_property(QStringLiteral("SO01")), nullptr);
}

TEST(UserLogos, CachedByExactName)
{
    TSession_lists l;
    // The first request creates the record with no picture yet; the second one below must return
    // the very same pointer, not a copy.
    Tuser_rec* a = l.get_user_logo(QStringLiteral("张三"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->logo, nullptr);
    EXPECT_EQ(l.get_user_logo(QStringLiteral("张三")), a);
    // The trailing blank makes this a different name: user names are not trimmed, unlike bill
    // types.
    EXPECT_EQ(l.find_user_logo(QStringLiteral("张三 ")), nullptr);
    l.free_user_logos();
    EXPECT_EQ(l.get_user_logo(QStringLiteral("张三")), nullptr);
}
