/*
 * Carries out the login against the system database: it lists systems and databases, checks a
 * user's password and account rules, changes passwords, and loads the settings of the chosen
 * database and system into global variables. Queries go through SysQuery, which borrows the one
 * shared dataset Dm_Data->dbs_sys, so Dm_Data must exist and one SysQuery must be gone before the
 * next is made. Updates use the separate shared command, so a row being read stays open meanwhile.
 * load_database_set reads cur_sys_id and cur_database_no, which must be set before it is called.
 */
#include "core/login_checks.h"

#include "core/cipher.h"
#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/oplog.h"
#include "platform/data/column_text.h"
#include "platform/data/field.h"
#include "platform/data/value.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QStringList>
#include <memory>

namespace {

std::function<QDateTime()> login_clock;

QDateTime now()
{
    // An empty function handed to set_login_clock brings the system clock back.
    return login_clock ? login_clock() : QDateTime::currentDateTime();
}

// Opens the shared system dataset with a text and bound values, and closes it
// again when the caller is done, on every path.
class SysQuery {
public:
    SysQuery(const QString& sql, const QList<std::pair<QString, QVariant>>& values)
        : ds(Dm_Data->dbs_sys)
    {
        // The destructor does not run when open throws inside this constructor, so each new query
        // first closes whatever the last one left.
        ds.close();
        ds.setCommandText(sql);
        for (const auto& [name, value] : values)
            ds.params().setValue(name, value);
        ds.open();
    }
    ~SysQuery() { ds.close(); }
    // A copy's destructor would close the shared dataset while the other object is still reading
    // it.
    SysQuery(const SysQuery&) = delete;
    SysQuery& operator=(const SysQuery&) = delete;

    rv::ClientDataset& ds;

    // A column the row's dataset may lack.
    rv::Field* opt(const char* name) const { return ds.findField(QString::fromLatin1(name)); }
    QString text(const char* name) const
    {
        const rv::Field* f = opt(name);
        return f ? f->asString() : QString();
    }
    // A missing column, a null and an unreadable text all give 0, which the login checks take as
    // "no limit set".
    int integer(const char* name) const
    {
        const rv::Field* f = opt(name);
        if (!f || f->isNull())
            return 0;
        bool ok = false;
        const int v = f->asString().trimmed().toInt(&ok);
        return ok ? v : 0;
    }
};

// Runs one statement on the system database's shared command; the number of
// rows it changed.
int sys_command(const QString& sql, const QList<std::pair<QString, QVariant>>& values)
{
    rv::SqlQuery& cmd = Dm_Data->cmd_sys;
    cmd.close();
    cmd.setSql(sql);
    for (const auto& [name, value] : values)
        cmd.params().setValue(name, value);
    return cmd.execSql();
}

// A date column's value as a date-time at midnight; a null date is the
// calendar's day zero, so periods counted from it are long over.
QDateTime date_start(const rv::Field* f)
{
    if (!f || f->isNull())
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime dt = f->asDateTime();
    return dt.isValid() ? dt : QDateTime(f->asDate(), QTime(0, 0));
}

QString date_text(const rv::Field* f)
{
    if (!f || f->isNull())
        return QString();
    // The year-month-day form sorts like the date itself, which lets check_login compare such
    // texts directly. A value that is no date is passed on as its own trimmed text.
    const QDate d = f->asDate();
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : f->asString().trimmed();
}

// A bound text longer than its column makes the engine refuse the statement
// (string truncation). A user number that long cannot belong to any user.
bool too_long_for_column(const std::exception& e)
{
    constexpr int isc_arith_except = 335544321;
    // The code covers other arithmetic errors as well, so the message has to name the truncation
    // too.
    if (const auto* db = dynamic_cast<const rv::db::DbError*>(&e))
        return db->gdsCode() == isc_arith_except && db->message().contains(QStringLiteral("truncation"));
    if (const auto* data = dynamic_cast<const rv::DataError*>(&e))
        return data->message().contains(QStringLiteral("string right truncation"));
    return false;
}

// The user's row, or none when the number cannot be one.
std::unique_ptr<SysQuery> user_query(const QString& sql, const QString& sys_id, const QString& user_no)
{
    try {
        return std::make_unique<SysQuery>(
            sql, QList<std::pair<QString, QVariant>>{{QStringLiteral("sys_id"), sys_id},
                                                     {QStringLiteral("user_no"), user_no}});
    } catch (const std::exception& e) {
        // Any other failure goes on to the caller; only an overlong value is turned into "no such
        // user".
        if (!too_long_for_column(e))
            throw;
        // The constructor threw, so no SysQuery destructor will close the dataset.
        Dm_Data->dbs_sys.close();
        return nullptr;
    }
}

bool has_path_root(const QString& dir)
{
    // A colon anywhere or a leading "/" counts as a root. A leading "\" does not: check_login
    // strips it and puts the folder under exe_path.
    return dir.contains(u':') || dir.startsWith(u'/');
}

} // namespace

void set_login_clock(std::function<QDateTime()> clock)
{
    login_clock = std::move(clock);
}

QString login_entries_text(const Tlogin_entries& entries)
{
    QStringList parts;
    // Nothing is escaped, so a key may hold neither ":" nor ";" and a value no ";" if
    // login_entries_split is to give the same entries back.
    for (const Tlogin_entry& e : entries)
        parts << e.key.trimmed() + u':' + e.value.trimmed();
    return parts.join(u';');
}

Tlogin_entries login_entries_split(const QString& text)
{
    Tlogin_entries out;
    // Splitting an empty text would give one empty part, and so an entry with an empty key.
    if (text.isEmpty())
        return out;
    for (const QString& part : text.split(u';')) {
        // Only the first colon separates: "01:Main: east" gives key "01" and value "Main: east". A
        // part without a colon becomes a key with an empty value.
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0)
            out.append({part.trimmed(), QString()});
        else
            out.append({part.left(colon).trimmed(), part.mid(colon + 1).trimmed()});
    }
    return out;
}

Tlogin_entries get_sys_entries()
{
    SysQuery q(QStringLiteral("SELECT sys_id,sys_nm FROM P_sys_perpty WHERE ENABLE='Y'  ORDER BY sys_id "), {});
    Tlogin_entries out;
    // The columns are read by position, so the SELECT must keep the number first and the name
    // second.
    for (q.ds.first(); !q.ds.eof(); q.ds.next())
        out.append({q.ds.field(0)->asString().trimmed(), q.ds.field(1)->asString().trimmed()});
    return out;
}

QString get_sys_list()
{
    return login_entries_text(get_sys_entries());
}

QString get_sys_title(const QString& sys_id, QString& title)
{
    // An empty result means success. The title falls back to the default unless exactly one row
    // matches; when the query fails, the error text is returned and title stays unchanged.
    try {
        SysQuery q(QStringLiteral("select  * from P_sys_perpty where sys_id= :sys_id"),
                   {{QStringLiteral("sys_id"), sys_id}});
        title = q.ds.recordCount() == 1 ? q.text("sys_nm") : QString::fromUtf8(default_app_title);
        return QString();
    } catch (const std::exception& e) {
        return rv::error_text(e);
    }
}

QString get_user_name(const QString& sys_id, const QString& user_no)
{
    const std::unique_ptr<SysQuery> q =
        user_query(QStringLiteral("select user_nm from P_users where user_no=:user_no and sys_id=:sys_id "), sys_id, user_no);
    // Empty when the number is unknown, too long for its column, or matches more than one row.
    return q && q->ds.recordCount() == 1 ? q->ds.field(0)->asString() : QString();
}

Tlogin_entries get_database_entries(const QString& sys_id, const QString& user_no)
{
    int purview_tables = 0;
    {
        // The inner block ends this query before the next one opens the same dataset. The table
        // name is in upper case because Firebird stores unquoted names that way.
        SysQuery q(QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='P_DATABASE_PURVIEW' "),
                   {});
        purview_tables = q.ds.isEmpty() ? 0 : q.ds.field(0)->asInteger();
    }
    Tlogin_entries out;
    auto collect = [&out](SysQuery& q) {
        for (q.ds.first(); !q.ds.eof(); q.ds.next())
            out.append({q.ds.field(0)->asString().trimmed(), q.ds.field(1)->asString().trimmed()});
    };
    if (purview_tables == 0) {
        has_database_purview = false;
        // Both bounds get the same sys_id, so this is a test for equality. Without the purview
        // table every database of the system is listed, whoever the user is.
        SysQuery q(QStringLiteral("select database_no, database_nm  from P_database where sys_id between :sys_id1 and :sys_id2 order by sys_id,database_no "),
                   {{QStringLiteral("sys_id1"), sys_id}, {QStringLiteral("sys_id2"), sys_id}});
        collect(q);
    } else {
        has_database_purview = true;
        // A database of type '1' or without type is listed unless the user's can_show is 'N'; one
        // of another type only when it is 'Y'. The LEFT JOIN keeps databases for which the user
        // has no row: type '1' is then shown, type '2' is not.
        SysQuery q(QStringLiteral("select a.database_no, a.database_nm  FROM p_database a LEFT JOIN (SELECT * FROM  p_database_purview bb WHERE bb.user_no= :user_no)  b ON  a.sys_id=b.sys_id AND a.database_no=b.database_no where a.sys_id = :sys_id   AND ((coalesce(a.db_type,'')='1' OR coalesce(a.db_type,'')='') AND coalesce(b.can_show,'')<>'N'       OR         coalesce(b.can_show,'')='Y')order by a.sys_id,a.database_no"),
                   {{QStringLiteral("user_no"), user_no}, {QStringLiteral("sys_id"), sys_id}});
        collect(q);
    }
    return out;
}

QString get_database_list(const QString& sys_id, const QString& user_no)
{
    return login_entries_text(get_database_entries(sys_id, user_no));
}

void check_login(const QString& sys_id, const QString& user_no, const QString& password,
                 QString& name_or_message, QString& admin_flag, bool to_change_it)
{
    // Cleared here and filled only by the last statement, so an empty flag tells the caller that
    // the login was refused and that name_or_message holds the reason.
    admin_flag.clear();
    const std::unique_ptr<SysQuery> found = user_query(
        QStringLiteral("select a.* from p_users a where a.sys_id=:sys_id and a.user_no=:user_no"), sys_id, user_no);
    const bool one_row = found && found->ds.recordCount() == 1;
    // A stored password that does not decipher matches nothing: the
    // decipher's fallback text could otherwise be typed in as a password.
    QString stored;
    const bool password_ok =
        one_row && str_decrypt_checked(found->text("password"), QString(), stored) && stored == password;

    if (!password_ok) {
        // An unknown user, a doubled one and a wrong password all end in the same message. Only a
        // wrong password for an existing row is counted.
        if (one_row) {
            ++pwd_fail_count;
            const SysQuery& q = *found;
            const int pwd_num = q.integer("pwd_num");
            // With pwd_num 3 the user is locked once the count reaches 4, as 3 < 4. A pwd_num of
            // 0, null or missing turns the locking off, and so does a table without the is_locked
            // column.
            if (q.opt("is_locked") && pwd_num > 0 && pwd_num < pwd_fail_count) {
                // The row's own key values, so padding never misses the row.
                sys_command(QStringLiteral("update p_users set is_locked='Y' where sys_id=:sys_id and user_no=:user_no"),
                            {{QStringLiteral("sys_id"), q.ds.fieldByName(QStringLiteral("sys_id"))->value()},
                             {QStringLiteral("user_no"), q.ds.fieldByName(QStringLiteral("user_no"))->value()}});
            }
        }
        Dm_Data->part<TDm_log>().write_sys_logm(1, QString(), nullptr, nullptr, QStringLiteral("login"));
        name_or_message = QStringLiteral("密码不正确!");
        return;
    }

    const SysQuery& q = *found;
    const QString user_nm = q.text("user_nm");
    const QString is_administrator = rv::column_text(q.ds, "is_administrator");
    // Group and company are taken over as soon as the password matches, before the checks below
    // may still refuse the login.
    if (q.opt("USR_GROUP"))
        cur_usr_group = q.text("USR_GROUP");
    if (q.opt("COMPANY"))
        cur_company = q.text("COMPANY");

    // One reading of the clock serves all date checks, so they cannot disagree around midnight.
    const QDateTime at = now();
    if (rv::yes_no(rv::column_text(q.ds, "is_locked"))) {
        name_or_message = QStringLiteral("该用户已锁定,请知会管理员解锁!");
        return;
    }
    const QString avail_date = date_text(q.opt("avail_date"));
    // Both sides are year-month-day texts, so comparing them as text compares the dates. The first
    // valid day itself is admitted.
    if (!avail_date.isEmpty() && avail_date > at.date().toString(QStringLiteral("yyyy-MM-dd"))) {
        name_or_message = QStringLiteral("该用户未到生效日期!");
        return;
    }
    // The presence of a leaving date refuses the login; its value only goes into the message.
    if (const rv::Field* out = q.opt("out_date"); out && !out->isNull() && !out->asString().trimmed().isEmpty()) {
        name_or_message = QStringLiteral("该用户已离职,离职日期:") + date_text(out);
        return;
    }
    // With avail_days 30 and a start at midnight, the start day and the 29 days after it are
    // admitted. A missing start date counts from day zero, so an ordinary number of days is long
    // over.
    if (const int days = q.integer("avail_days"); days > 0 && date_start(q.opt("avail_date")).addDays(days) <= at) {
        name_or_message = QStringLiteral("该用户已过生效天数!");
        return;
    }
    // to_change_it lets a user with an expired password in to replace it; the other checks still
    // hold for him. A password with no change date counts as expired as soon as password_days is
    // set.
    if (const int days = q.integer("password_days");
        !to_change_it && days > 0 && date_start(q.opt("changepassword_date")).addDays(days) <= at) {
        name_or_message = QStringLiteral("密码已过期,请更改密码!");
        return;
    }
    // Applies only when is_purview_sys is set and the table has the column; administrators pass
    // without the right.
    if (is_purview_sys && q.opt("is_purview") && !rv::yes_no(is_administrator)
        && !rv::yes_no(rv::column_text(q.ds, "is_purview"))) {
        name_or_message = QStringLiteral("该用户无权限登陆权限管理系统!");
        return;
    }

    // The user's mail settings.
    if (const QString dir = rv::column_text(q.ds, "email_dir"); !dir.isEmpty())
        cur_email_dir = dir;
    // A missing or non-positive gap or size leaves the global as it was, so a value set earlier
    // serves as the default.
    if (const int gap = q.integer("email_gap"); gap > 0)
        cur_email_gap = gap;
    if (const int size = q.integer("email_size"); size > 0)
        cur_email_size = size;
    email_path = cur_email_dir;
    // A relative folder is put under the program's: "\mail" becomes exe_path followed by "mail/".
    // Nothing is inserted between the two, so exe_path has to end with a separator. A rooted
    // folder is used as it stands.
    if (!email_path.isEmpty() && !has_path_root(email_path)) {
        if (email_path.startsWith(u'\\'))
            email_path.remove(0, 1);
        if (!email_path.endsWith(u'\\') && !email_path.endsWith(u'/'))
            email_path += u'/';
        email_path = exe_path + email_path;
    }
    // A user whose mail folder was never set keeps his mail in the
    // installation's mail folder rather than being asked for one at login.
    if (email_path.isEmpty())
        email_path = exe_path + QStringLiteral("email/");
    if (cur_email_gap <= 0)
        cur_email_gap = 6;
    // Comes after the default, so the minimum lifts that too: with a minimum of 10, an unset gap
    // becomes 6 and then 10.
    if (cur_email_gap_min > 0 && cur_email_gap_min > cur_email_gap)
        cur_email_gap = cur_email_gap_min;
    if (cur_email_size <= 0)
        cur_email_size = 3;

    name_or_message = user_nm;
    // An empty column becomes "P", which keeps the flag non-empty for every successful login.
    admin_flag = is_administrator.isEmpty() ? QStringLiteral("P") : is_administrator;
}

QString change_password(const QString& sys_id, const QString& user_no, const QString& new_password)
{
    QVariant key_sys, key_user;
    bool has_check_password = false;
    {
        const std::unique_ptr<SysQuery> q =
            user_query(QStringLiteral("select * from p_users where sys_id=:sys_id and user_no=:user_no"), sys_id, user_no);
        if (!q || q->ds.recordCount() != 1)
            return lang_msg(QStringLiteral("user_noexists"));
        // The keys are copied out because the query closes at the end of this block, and the
        // update below must hit exactly the row found here.
        key_sys = q->ds.fieldByName(QStringLiteral("sys_id"))->value();
        key_user = q->ds.fieldByName(QStringLiteral("user_no"))->value();
        has_check_password = q->opt("check_password") != nullptr;
    }
    const QString stored = pwd_encrypted ? str_encrypt(new_password, QString()) : new_password;
    // The users form edits the password with its second entry and refuses a
    // pair that differs: both take the new password.
    const int changed = sys_command(
        QStringLiteral("update p_users set password=:password, ")
            + (has_check_password ? QStringLiteral("check_password=:password, ") : QString())
            + QStringLiteral("changepassword_date=:changepassword_date where sys_id=:sys_id and user_no=:user_no"),
        {{QStringLiteral("password"), stored},
         {QStringLiteral("changepassword_date"), session_clock},
         {QStringLiteral("sys_id"), key_sys},
         {QStringLiteral("user_no"), key_user}});
    // Anything but one changed row, for instance when the user was deleted in between, is reported
    // like an unknown user.
    if (changed != 1)
        return lang_msg(QStringLiteral("user_noexists"));
    return QString();
}

void load_database_set()
{
    {
        SysQuery q(QStringLiteral("select * from p_database where  sys_id= :sys_id and database_no= :database_no"),
                   {{QStringLiteral("sys_id"), cur_sys_id}, {QStringLiteral("database_no"), cur_database_no}});
        if (q.opt("can_edit"))
            db_read_only = !rv::yes_no(rv::column_text(q.ds, "can_edit"), Qt::CaseInsensitive, true);
        // An existing column replaces the global even with an empty text; the defaults further
        // down then fill it.
        if (q.opt("database_ip"))
            erp_db_host = rv::column_text(q.ds, "database_ip");
        if (q.opt("database_user"))
            erp_db_user = rv::column_text(q.ds, "database_user");
        if (q.opt("database_pwd"))
            erp_db_pwd = rv::column_text(q.ds, "database_pwd");
        // A yes in is_jm means the password was stored enciphered. In a table without that column
        // the host, user and password just read are all dropped, so the system's own are used.
        if (q.opt("is_jm")) {
            if (rv::yes_no(rv::column_text(q.ds, "is_jm"), Qt::CaseInsensitive))
                erp_db_pwd = str_decrypt(erp_db_pwd, QString());
        } else {
            erp_db_host.clear();
            erp_db_user.clear();
            erp_db_pwd.clear();
        }
    }
    // Each value falls back by itself: a row giving only a host is used with the configured user
    // and password.
    if (erp_db_host.isEmpty())
        erp_db_host = sys_db_host;
    if (erp_db_user.isEmpty())
        erp_db_user = cfg_dbuser_no;
    if (erp_db_pwd.isEmpty())
        erp_db_pwd = cfg_dbuser_pwd;
    // Below every wrapper: no transaction on a read-only business database
    // can write, whichever path a statement takes.
    if (Dm_Data)
        Dm_Data->morvi_erp.setReadOnly(db_read_only);
}

void load_sys_perpty(const QString& sys_id)
{
    SysQuery q(QStringLiteral("select  * from P_sys_perpty where sys_id= :sys_id"),
               {{QStringLiteral("sys_id"), sys_id}});
    // Without exactly one row the log level, edit model and version get their defaults, while the
    // mail settings keep what they had.
    if (q.ds.recordCount() != 1) {
        cur_log_level = 0;
        cur_edit_model = 2;
        cur_last_version.clear();
        return;
    }
    cur_last_version = rv::column_text(q.ds, "last_version");
    email_server_on = q.opt("open_email_server")
        && rv::yes_no(rv::column_text(q.ds, "open_email_server"), Qt::CaseInsensitive);
    // The system's mail settings are taken over only while its mail server is switched on.
    if (email_server_on) {
        if (q.opt("email_dir"))
            cur_email_dir = q.text("email_dir");
        if (q.opt("email_gap")) {
            cur_email_gap = q.integer("email_gap");
            // The system's gap also becomes the lower limit for users: with 10 here, a user's own
            // gap of 5 is raised to 10 by check_login.
            cur_email_gap_min = cur_email_gap;
        }
        if (q.opt("email_size"))
            cur_email_size = q.integer("email_size");
    }
    bool ok = false;
    cur_log_level = rv::column_text(q.ds, "log_level").toInt(&ok);
    if (!ok)
        cur_log_level = 0;
    cur_edit_model = rv::column_text(q.ds, "edit_model").toInt(&ok);
    // toInt gives 0 for an unreadable text, so the default of 2 has to be set explicitly.
    if (!ok)
        cur_edit_model = 2;
}
