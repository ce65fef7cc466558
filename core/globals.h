#pragma once
// Process-wide state of a client session: folders and configuration objects,
// the login's results, the system's settings, the clocks behind log ids and the
// status bar, and the shared lists through which the main window, the program
// forms and the script engine exchange values.
//
// Everything here is touched from the user-interface thread only; the one
// exception is sys_format_settings, which worker threads may read.

#include "platform/sys/ini_file.h"

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace rv {
class Dataset;
class Field;
} // namespace rv

class TF_child;

// ---------------------------------------------------------------------------
// Records kept here

// A local value of a program or of a program group. An entry with an empty
// owner is shared by every owner.
struct Tlocal_rec {
    QString owner_no;  // program number or program group number
    QString var_key;   // stored in lower case by its writers
    QString var_value;
};

// A node of a field-link chain: the chain stops fields from updating each other
// in a cycle. The chain heads are the entries of field_link_list.
struct Tfield_link {
    rv::Field* link_field = nullptr;
    int link_rec_no = 0;
    Tfield_link* link_next = nullptr;
    Tfield_link* link_prev = nullptr;
    bool link_closed = false;
};

// The program's date and time format record. Date parsing and formatting pass
// it explicitly; the process-wide locale defaults are left alone.
struct Tformat_settings {
    QString short_date_format;        // "yyyy-MM-dd"
    QString long_date_format;         // from the locale
    QChar date_separator;             // '-'
    QString short_time_format;        // "hh:mm:ss.zzz"
    QString long_time_format;         // "hh:mm:ss.zzz"
    QChar time_separator;             // ':'
    QChar decimal_separator;          // from the locale
    QChar thousand_separator;         // from the locale
    int two_digit_year_century_window = 50; // years within this many of now go to this century
};

using Tinteger_Arr = QList<int>;
using ppointer_arr = QList<void*>;

// ---------------------------------------------------------------------------
// Folders (all with a trailing separator except the two mail library paths)

extern QString exe_path;
extern QString ini_path;
extern QString report_path;
extern QString temp_path;
extern QString dll_path;
extern QString email_dll_path;
extern QString email_ret_dll_path;
extern QString email_res_url;
extern QString email_ret_res_url;

// Configuration file objects, opened once for the whole run by init_paths.
extern std::unique_ptr<rv::IniFile> sys_ini;
extern std::unique_ptr<rv::IniFile> ime_ini;
extern std::unique_ptr<rv::IniFile> column_width_ini;
extern std::unique_ptr<rv::IniFile> panel_width_ini;
extern std::unique_ptr<rv::IniFile> column_visible_ini;
extern std::unique_ptr<rv::IniFile> column_order_ini;
extern std::unique_ptr<rv::IniFile> select_width_ini;
extern std::unique_ptr<rv::IniFile> report_set_ini;
extern std::unique_ptr<rv::IniFile> float_set_ini;
extern std::unique_ptr<rv::IniFile> user_ini;
extern std::unique_ptr<rv::IniFile> rept_other_list_ini;

// Client configuration read from sys.ini at start-up.
extern QString cfg_lang_nm;
extern QString cfg_server_ip;
extern int cfg_server_port;
extern QString cfg_is_dll;
// Seconds a user's command goes on trying while another user holds what it
// must change (wait_on_lock_again).
extern int cfg_lock_wait;
extern int cfg_lb_space;
extern bool cfg_grid_cross_color;
extern bool cfg_column_default_pos;
extern bool cfg_hint_one;
// Seconds a call waits for a server that gives no answer at all before it
// ends as one whose connection broke (rv::db::set_server_answer_wait).
extern int cfg_server_answer_wait;
extern QString cfg_dbuser_no;
extern QString cfg_dbuser_pwd; // plain password
extern QString cfg_cipher_key; // key of the string cipher where callers pass none
extern bool is_local_db;
extern bool is_standalone;
extern QString sys_db_host;
extern QString sys_db_name;
extern QString log_db_name;
extern QString erp_db_host; // replaced at login from the chosen database's row
extern QString erp_db_user;
extern QString erp_db_pwd;
extern QString cfg_index_map;

// Keyed messages of the language table: "key=value" lines.
extern QStringList lang_list;

// ---------------------------------------------------------------------------
// Session (set at login unless said)

extern QString cur_sys_id;
extern bool is_purview_sys;
extern QString cur_user_no;
extern QString cur_user_nm;
extern bool cur_is_admin;
extern QString cur_usr_group;
extern QString cur_company;
extern QString cur_manager_no;
extern QString cur_manager_nm;
extern QString cur_database_no;
extern QString cur_database_nm;
extern bool db_read_only;
extern bool has_database_purview;
extern QString cur_fact_no;
extern QString cur_fact_nm; // set by the main window
extern QString cur_host_ip;
extern QString cur_host_name;
extern qint64 session_id; // the business connection's id; 1 until set
extern int pwd_fail_count;
extern bool pwd_encrypted;

// ---------------------------------------------------------------------------
// System settings and identity

extern QString app_title;
extern QString app_version;
extern QString app_edition;
extern QString cur_last_version;
extern int cur_log_level;
extern int cur_edit_model;
extern bool email_server_on;
extern QString cur_email_dir;
extern QString email_path;
extern int cur_email_gap;
extern int cur_email_gap_min;
extern int cur_email_size;

// ---------------------------------------------------------------------------
// Clocks and log

extern QDateTime log_clock;     // start time, then +1 ms per log id
extern QString last_log_id;
extern QDateTime session_clock; // start time; kept by the main window afterwards

// ---------------------------------------------------------------------------
// Shared lists and values

extern QStringList global_params;       // name=value lines
extern QStringList user_vars;
extern QStringList multi_select_recnos;
extern QStringList filter_terms;
extern QStringList audit_columns;       // columns that logs and copies skip
extern QStringList status_history;
extern TF_child* status_history_form;   // form whose caption was last written into status_history
extern QList<Tlocal_rec*> local_rec_list;    // owns its entries
extern QList<Tfield_link*> field_link_list;  // chain heads; owns the chains
extern TF_child* active_child_form;     // receives progress and status texts
extern QString last_error;
extern rv::Dataset* assist_fields;      // dataset whose current fields an assist command reads
extern QString date_var_names;
extern QString month_var_names;
extern int money_digits;
extern int price_digits;
extern QString local_cur_no;
extern QString cur_acc_rule;

extern Tformat_settings sys_format_settings;

// ---------------------------------------------------------------------------
// Lifecycle

// Program start, before any window: empty lists, clocks from the computer's
// clock, the fixed identity texts and the format record.
void globals_init();
// Program end: frees the registries and the configuration objects and clears
// the texts.
void globals_free();

// ---------------------------------------------------------------------------
// Registries and tests

// First entry in list order whose owner is owner1 or owner2 and whose key
// equals the lower-cased key; nullptr when none.
Tlocal_rec* local_rec_find(const QString& owner1, const QString& owner2, const QString& key);
// The entry shared by every owner or this owner's own; a new empty one is
// appended when there is none. The caller sets the value.
Tlocal_rec* local_rec_add(const QString& owner, const QString& key);
void local_rec_clear();

// A new empty node, linked after prev when one is given.
Tfield_link* field_link_new(Tfield_link* prev = nullptr);
void field_links_free();

// Audit and system columns that logs, copies and forms leave alone.
bool is_system_column(const QString& column_name);
