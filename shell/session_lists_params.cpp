// Global parameters, user variables and currency digits of the session.

#include "shell/session_lists.h"
#include "shell/dataset_helpers.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <exception>

namespace {

using shell_data::relation_count;
using shell_data::text_of;

// Every column of the current row that is not a system column becomes
// "@" + its name with its trimmed text.
void row_to_params(const rv::Dataset& ds, bool overwrite)
{
    // With overwrite false, a column whose "@" name is already in the list keeps the earlier
    // value, and set_global_param shows a warning for it.
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const rv::Field* f = ds.field(i);
        if (is_system_column(f->fieldName()))
            continue;
        set_global_param(QLatin1Char('@') + f->fieldName(), f->asString().trimmed(), overwrite);
    }
}

// Writes to value only when the trimmed text is a whole integer, so a default the caller put there
// survives a failure: " 3 " stores 3, while "" and "2.5" return false and store nothing. A null
// value pointer just tests the text.
bool is_integer_text(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

} // namespace

// Names are trimmed and lower-cased before use, so "USR_GROUP" and "usr_group" are one key; a
// leading "@" belongs to the key, so "@fact_nm" and "fact_nm" are two. A blank name is ignored.
// Without overwrite the first value stays, and a repeated name only brings up the warning.
void set_global_param(const QString& name, const QString& value, bool overwrite)
{
    const QString key = name.trimmed().toLower();
    if (key.isEmpty())
        return;
    if (overwrite || !list_has_name(global_params, key)) {
        // An empty value is stored as a single space, so readers have to trim before they test for
        // emptiness.
        list_set_value(global_params, key, value.isEmpty() ? QStringLiteral(" ") : value);
        return;
    }
    rv::msg::warning(QStringLiteral("全局参数名称重复:") + key);
}

void load_audit_columns()
{
    // The whole list is assigned, not appended to, so a repeated call adds no duplicates.
    audit_columns = QStringList{QStringLiteral("ADD_USERNO"), QStringLiteral("CREATOR"),
                                QStringLiteral("CREATE_DATE"), QStringLiteral("EDIT_USERNO"),
                                QStringLiteral("MODIFIER"), QStringLiteral("MODI_DATE"),
                                QStringLiteral("COMPANY"), QStringLiteral("FLAG"),
                                QStringLiteral("USR_GROUP")};
}

// Nothing here overwrites, so the order decides which value wins: a name set earlier, by this
// function or before the call, is kept against the tables loaded at the end.
void load_session_params()
{
    set_global_param(QStringLiteral("sys_id"), cur_sys_id, false);
    set_global_param(QStringLiteral("sys_nm"), app_title, false);
    set_global_param(QStringLiteral("fact_no"), cur_fact_no, false);
    set_global_param(QStringLiteral("user_no"), cur_user_no, false);
    set_global_param(QStringLiteral("user_nm"), cur_user_nm, false);
    // An empty manager gets no parameter at all, whereas an empty user or company is stored as a
    // single space.
    if (!cur_manager_no.isEmpty())
        set_global_param(QStringLiteral("manager_no"), cur_manager_no, false);
    if (!cur_manager_nm.isEmpty())
        set_global_param(QStringLiteral("manager_nm"), cur_manager_nm, false);
    set_global_param(QStringLiteral("IS_ADMINISTRATOR"), cur_is_admin ? QStringLiteral("Y") : QStringLiteral("N"),
                     false);
    set_global_param(QStringLiteral("USR_GROUP"), cur_usr_group, false);
    set_global_param(QStringLiteral("COMPANY"), cur_company, false);
    set_global_param(QStringLiteral("db_no"), cur_database_no, false);
    set_global_param(QStringLiteral("sp_id"), QString::number(session_id), false);
    // The database's number as a number ("001" gives 1; in the
    // permission-management system the administered system's number). A
    // number that is no integer (a server alias) has the id 0.
    bool numeric = false;
    const qlonglong db_id = cur_database_no.trimmed().toLongLong(&numeric);
    set_global_param(QStringLiteral("db_id"), QString::number(numeric ? db_id : 0), false);
    set_global_param(QStringLiteral("@is_over"), QStringLiteral("N"), false);
    // Given an empty text, these three parameters start out as a single space.
    set_global_param(QStringLiteral("@return_succ"), QString(), false);
    set_global_param(QStringLiteral("@return_type"), QString(), false);
    set_global_param(QStringLiteral("@return_data"), QString(), false);
    // When v_cmsma and the tables read by load_fact_params share a column name, the value from
    // v_cmsma stays because it is loaded first.
    load_cmsma_params(false);
    load_fact_params();
}

// Currency digits are loaded only after this function has run through: a missing data module, a
// missing view or a caught error returns before that step. Errors derived from std::exception are
// shown as a warning and do not reach the caller.
void load_cmsma_params(bool overwrite)
{
    if (!Dm_Data)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs;
    try {
        // Firebird keeps unquoted names in upper case in its catalog, so the literal must be upper
        // case although the select below is not.
        if (relation_count(ds, QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='V_CMSMA' "))
            == 0)
            return;
        QString acc_year;
        ds.setCommandText(QStringLiteral("select * from v_cmsma"));
        ds.open();
        // Only a single row counts. With none or several, acc_year stays empty for the next query
        // and local_cur_no keeps its previous value.
        if (ds.recordCount() == 1) {
            acc_year = text_of(ds, QStringLiteral("acc_cur_year"));
            row_to_params(ds, overwrite);
            // Has to be set before load_currency_digits runs, which picks the local currency's
            // digits by comparing with it.
            local_cur_no = rv::column_text(ds, QStringLiteral("cur_no"));
        }
        ds.close();

        ds.setCommandText(QStringLiteral("select * from v_actmg where yyyy= :yyyy"));
        ds.params().setValue(QStringLiteral("yyyy"), acc_year);
        ds.open();
        if (ds.findField(QStringLiteral("rule_no")))
            cur_acc_rule = rv::column_text(ds, QStringLiteral("rule_no"));
        ds.close();
        // Without a rule number from the query or from before, "01" applies.
        if (cur_acc_rule.isEmpty())
            cur_acc_rule = QStringLiteral("01");
        set_global_param(QStringLiteral("@acc_rule"), cur_acc_rule, overwrite);
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::warning(rv::error_text(e));
        return;
    }
    load_currency_digits(overwrite);
}

// Stores two parameters per currency and copies the local currency's digits into price_digits and
// money_digits. A row USD with price digit "3" and a blank money digit gives "@usd_price_digit" =
// 3 and "@usd_money_digit" = 2.
void load_currency_digits(bool overwrite)
{
    if (!Dm_Data)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs;
    try {
        if (relation_count(ds, QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='V_CMSMF' "))
            == 0)
            return;
        ds.setCommandText(QStringLiteral("select cur_no,price_digit,money_digit from v_cmsmf"));
        ds.open();
        bool local_found = false;
        for (ds.first(); !ds.eof(); ds.next()) {
            const QString cur_no = rv::column_text(ds, QStringLiteral("cur_no"));
            QString price = text_of(ds, QStringLiteral("price_digit"));
            QString money = text_of(ds, QStringLiteral("money_digit"));
            int price_value = 4;
            int money_value = 2;
            // The text is replaced along with the numeric default, so the stored parameter and
            // price_value agree.
            if (!is_integer_text(price, &price_value))
                price = QStringLiteral("4");
            if (!is_integer_text(money, &money_value))
                money = QStringLiteral("2");
            set_global_param(QLatin1Char('@') + cur_no + QStringLiteral("_price_digit"), price.trimmed(), overwrite);
            set_global_param(QLatin1Char('@') + cur_no + QStringLiteral("_money_digit"), money.trimmed(), overwrite);
            if (!local_cur_no.isEmpty() && cur_no == local_cur_no) {
                price_digits = price_value;
                money_digits = money_value;
                local_found = true;
            }
        }
        ds.close();
        // No row matched the local currency, or none is set: the globals return to 4 and 2 instead
        // of keeping digits from an earlier load.
        if (!local_found) {
            price_digits = 4;
            money_digits = 2;
        }
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::warning(rv::error_text(e));
    }
}

// Unlike load_cmsma_params, this one closes the dataset and passes errors on, so callers must
// expect exceptions.
void load_fact_params()
{
    if (!Dm_Data)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs;
    if (relation_count(ds, QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='V_CMSML' "))
        == 0)
        return;
    try {
        ds.setCommandText(QStringLiteral("select * from v_cmsml"));
        ds.open();
        if (!ds.isEmpty())
            row_to_params(ds, false);
        ds.close();

        ds.setCommandText(QStringLiteral("select * from v_cmsmb where fact_no= :fact_no"));
        ds.params().setValue(QStringLiteral("fact_no"), cur_fact_no);
        ds.open();
        if (!ds.isEmpty())
            row_to_params(ds, false);
        // Read while the dataset is still open; the value is stored under the bare name after the
        // close.
        cur_fact_nm = rv::column_text(ds, QStringLiteral("fact_nm"));
        ds.close();
    } catch (...) {
        ds.close();
        throw;
    }
    set_global_param(QStringLiteral("fact_nm"), cur_fact_nm, false);
}

// Takes each variable defined for the current system, with the user's own value where one exists
// and the general value otherwise. The left join keeps variables the user never set, and coalesce
// falls back only on NULL, so an empty text saved by the user still wins.
void load_user_vars()
{
    if (!Dm_Data)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    ds.close();
    ds.setCommandText(QStringLiteral(
        "SELECT a.var_no,a.var_nm,coalesce(b.var_value,a.var_value) var_value FROM P_varibles A LEFT JOIN (select * "
        "from P_user_varibles bb WHERE bb.user_no= :user_no ) B ON  a.sys_id=b.sys_id AND a.var_no=b.var_no WHERE "
        "a.sys_id= :sys_id "));
    ds.params().setValue(QStringLiteral("user_no"), cur_user_no);
    ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    ds.open();
    try {
        for (ds.first(); !ds.eof(); ds.next()) {
            QString name = rv::column_text(ds, QStringLiteral("var_no")).toLower();
            if (name.isEmpty())
                continue;
            // Both "Rate" and "$Rate" end up as "$rate".
            if (!name.startsWith(QLatin1Char('$')))
                name.prepend(QLatin1Char('$'));
            const QString value = text_of(ds, QStringLiteral("var_value"));
            list_set_value(user_vars, name, value.isEmpty() ? QStringLiteral(" ") : value);
        }
    } catch (...) {
        ds.close();
        throw;
    }
    ds.close();
}

// Entries from the ini file never replace a parameter that is already set, so what was loaded
// before this call takes precedence.
void load_ini_vars()
{
    if (sys_ini) {
        for (const QString& line : sys_ini->readSectionValues(QStringLiteral("VAR"))) {
            // Only the first "=" splits the line: "a=b=c" gives "@a" with the value "b=c". Lines
            // without "=" or with nothing before it are skipped.
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            set_global_param(QLatin1Char('@') + line.left(eq), line.mid(eq + 1), false);
        }
    }
    date_var_names = QStringLiteral(",yymmdd,from_date,beg_date,to_date,end_date");
    month_var_names = QStringLiteral(",yyyymm,");

    // The lock is configured like every other table or configuration value,
    // with "@" (sys.ini [VAR] lock_cur_rate=Y); the bare name is read too.
    QString lock = list_value(global_params, QStringLiteral("@lock_cur_rate")).trimmed();
    // The trim matters here: an empty parameter is held as a space, which would otherwise block
    // the fallback to the bare name.
    if (lock.isEmpty())
        lock = list_value(global_params, QStringLiteral("lock_cur_rate")).trimmed();
    if (!rv::yes_no(lock, Qt::CaseInsensitive) || !Dm_Data)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_field_perty;
    if (!cache.active())
        return;
    shell_data::with_filter(cache, QStringLiteral("data_type='cur_rate'"), [&] {
        cache.first();
        while (!cache.eof()) {
            // The edit changes a field the filter does not test, so the row stays in the filtered
            // set and next() moves on to the following one.
            cache.edit();
            cache.fieldByName(QStringLiteral("enabled"))->setAsString(QStringLiteral("N"));
            cache.post();
            cache.next();
        }
    });
}

// The local currency is answered from money_digits; any other one from the "@..._money_digit"
// parameter that load_currency_digits writes.
int get_money_digit(const QString& cur_no)
{
    const QString cur = cur_no.trimmed();
    if (cur == local_cur_no)
        return money_digits;
    bool ok = false;
    const int v = sys_param_value(QLatin1Char('@') + cur + QStringLiteral("_money_digit")).trimmed().toInt(&ok);
    return ok ? v : 4;
}

int get_price_digit(const QString& cur_no)
{
    const QString cur = cur_no.trimmed();
    if (cur == local_cur_no)
        return price_digits;
    bool ok = false;
    const int v = sys_param_value(QLatin1Char('@') + cur + QStringLiteral("_price_digit")).trimmed().toInt(&ok);
    // A missing or non-integer parameter gives 4, the same default load_currency_digits uses for
    // prices.
    return ok ? v : 4;
}
