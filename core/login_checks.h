#pragma once
// The login's questions to the system database: the systems and their titles,
// a user's name, the business databases a user may open, the password check
// with its refusals, the password change, and the settings of the chosen
// business database and of the system. They run on the data module's shared
// dataset dbs_sys (and cmd_sys for the few writes) and set session globals.
//
// Every value reaches the SQL as a bound parameter. User passwords stay in the
// column in the enciphered form every client of the system database reads
// (string cipher, the configured default key); they are never logged.

#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <functional>

// One entry of a list the login dialog shows: a number and its name.
struct Tlogin_entry {
    QString key;
    QString value;
    bool operator==(const Tlogin_entry&) const = default;
};
using Tlogin_entries = QList<Tlogin_entry>;

// The entries as one text "key:value;key:value" (both trimmed, no trailing
// separator), and back (an entry without ":" has an empty value).
QString login_entries_text(const Tlogin_entries& entries);
Tlogin_entries login_entries_split(const QString& text);

// Enabled systems in number order: sys_id, sys_nm.
Tlogin_entries get_sys_entries();
QString get_sys_list();

// The title of a system: its sys_nm when exactly one row has that number,
// else "泓岫ERP". Nothing is raised: a failure leaves title unchanged and its
// text is the result (empty on success).
QString get_sys_title(const QString& sys_id, QString& title);

// user_nm of the user, empty unless exactly one row matches.
QString get_user_name(const QString& sys_id, const QString& user_no);

// The business databases the user may open in the system (database_no,
// database_nm); sets has_database_purview. Errors propagate.
Tlogin_entries get_database_entries(const QString& sys_id, const QString& user_no);
QString get_database_list(const QString& sys_id, const QString& user_no);

// The password check. Accepted: admin_flag is is_administrator ("P" when
// that is empty) and name_or_message the user's name. Refused: admin_flag is
// empty and name_or_message the refusal. Database errors propagate.
// to_change_it: the check that opens the password change, which passes a
// password past its days (the refusal tells its owner to change it) and
// nothing else.
void check_login(const QString& sys_id, const QString& user_no, const QString& password,
                 QString& name_or_message, QString& admin_flag, bool to_change_it = false);

// Stores the new password (enciphered) with the change time. The result is
// empty on success, else the message to show. Database errors propagate.
QString change_password(const QString& sys_id, const QString& user_no, const QString& new_password);

// Settings of the business database cur_database_no of cur_sys_id: read-only
// flag, host, user and password of its connection.
void load_database_set();

// The system's properties: last version, log level, edit model, mail server.
void load_sys_perpty(const QString& sys_id);

// The clock the date tests of check_login compare with; the computer's clock
// unless a test sets another (an empty function restores it).
void set_login_clock(std::function<QDateTime()> clock);

// The default title when the system has none.
inline constexpr const char* default_app_title = "泓岫ERP";
