/*
 * Holds the single copy of the session's shared state and brings it to a known start and end.
 * globals_init empties the lists, starts the clocks and drops old configuration objects;
 * globals_free releases what is owned here and clears the texts. Two lists own raw pointers:
 * local_rec_list, filled by local_rec_add, and field_link_list, whose chains are built with
 * field_link_new. Form and dataset pointers are borrowed, so they are set to null and not deleted.
 */
#include "core/globals.h"
#include "core/db_helpers.h"

#include <QLocale>

QString exe_path;
QString ini_path;
QString report_path;
QString temp_path;
QString dll_path;
QString email_dll_path;
QString email_ret_dll_path;
QString email_res_url;
QString email_ret_res_url;

std::unique_ptr<rv::IniFile> sys_ini;
std::unique_ptr<rv::IniFile> ime_ini;
std::unique_ptr<rv::IniFile> column_width_ini;
std::unique_ptr<rv::IniFile> panel_width_ini;
std::unique_ptr<rv::IniFile> column_visible_ini;
std::unique_ptr<rv::IniFile> column_order_ini;
std::unique_ptr<rv::IniFile> select_width_ini;
std::unique_ptr<rv::IniFile> report_set_ini;
std::unique_ptr<rv::IniFile> float_set_ini;
std::unique_ptr<rv::IniFile> user_ini;
std::unique_ptr<rv::IniFile> rept_other_list_ini;

// These values hold until the client configuration is read. Of this block globals_init sets only
// is_standalone again; a second call leaves the rest as it is.
QString cfg_lang_nm;
QString cfg_server_ip;
int cfg_server_port = 0;
QString cfg_is_dll;
int cfg_lock_wait = lock_wait_default_s;
int cfg_lb_space = 5;
bool cfg_grid_cross_color = false;
bool cfg_column_default_pos = false;
bool cfg_hint_one = false;
int cfg_server_answer_wait = 30;
QString cfg_dbuser_no;
QString cfg_dbuser_pwd;
QString cfg_cipher_key;
bool is_local_db = false;
bool is_standalone = true;
QString sys_db_host;
QString sys_db_name;
QString log_db_name;
QString erp_db_host;
QString erp_db_user;
QString erp_db_pwd;
QString cfg_index_map;

QStringList lang_list;

QString cur_sys_id;
bool is_purview_sys = false;
QString cur_user_no;
QString cur_user_nm;
bool cur_is_admin = false;
QString cur_usr_group;
QString cur_company;
QString cur_manager_no;
QString cur_manager_nm;
QString cur_database_no;
QString cur_database_nm;
bool db_read_only = false;
bool has_database_purview = true;
QString cur_fact_no;
QString cur_fact_nm;
QString cur_host_ip;
QString cur_host_name;
qint64 session_id = 1;
int pwd_fail_count = 0;
bool pwd_encrypted = true;

QString app_title;
QString app_version;
QString app_edition;
QString cur_last_version;
int cur_log_level = 0;
int cur_edit_model = 0;
bool email_server_on = false;
QString cur_email_dir;
QString email_path;
int cur_email_gap = 0;
int cur_email_gap_min = 0;
int cur_email_size = 0;

QDateTime log_clock;
QString last_log_id;
QDateTime session_clock;

QStringList global_params;
QStringList user_vars;
QStringList multi_select_recnos;
QStringList filter_terms;
QStringList audit_columns;
QStringList status_history;
TF_child* status_history_form = nullptr;
QList<Tlocal_rec*> local_rec_list;
QList<Tfield_link*> field_link_list;
TF_child* active_child_form = nullptr;
QString last_error;
rv::Dataset* assist_fields = nullptr;
QString date_var_names;
QString month_var_names;
int money_digits = 0;
int price_digits = 0;
QString local_cur_no;
QString cur_acc_rule;

Tformat_settings sys_format_settings;

namespace {

void fill_format_settings()
{
    const QLocale locale;
    Tformat_settings fs;
    fs.short_date_format = QStringLiteral("yyyy-MM-dd");
    fs.long_date_format = locale.dateFormat(QLocale::LongFormat);
    fs.date_separator = u'-';
    fs.short_time_format = QStringLiteral("hh:mm:ss.zzz");
    fs.long_time_format = QStringLiteral("hh:mm:ss.zzz");
    fs.time_separator = u':';
    // The locale gives its separators as texts, while the record holds one character each. front()
    // must not be called on an empty text, hence the fallbacks.
    const QString dec = locale.decimalPoint();
    fs.decimal_separator = dec.isEmpty() ? QChar(u'.') : dec.front();
    const QString group = locale.groupSeparator();
    fs.thousand_separator = group.isEmpty() ? QChar(u',') : group.front();
    fs.two_digit_year_century_window = 50;
    sys_format_settings = fs;
}

// reset() on an object that was never opened does nothing, so both start and end can call this. A
// new configuration object has to be added here too.
void free_config_objects()
{
    sys_ini.reset();
    ime_ini.reset();
    column_width_ini.reset();
    panel_width_ini.reset();
    column_visible_ini.reset();
    column_order_ini.reset();
    select_width_ini.reset();
    report_set_ini.reset();
    float_set_ini.reset();
    user_ini.reset();
    rept_other_list_ini.reset();
}

} // namespace

// Has to run before init_paths, because the last step destroys the configuration objects that
// init_paths opens. Folder paths and the cur_ texts are left alone here.
void globals_init()
{
    session_id = 1;
    lang_list.clear();
    global_params.clear();
    multi_select_recnos.clear();
    filter_terms.clear();
    audit_columns.clear();
    user_vars.clear();
    status_history.clear();
    local_rec_clear();
    field_links_free();
    is_purview_sys = false;
    log_clock = QDateTime::currentDateTime();
    fill_format_settings();
    pwd_fail_count = 0;
    pwd_encrypted = true;
    session_clock = QDateTime::currentDateTime();
    app_version = QStringLiteral("2020.1.0.2");
    app_edition = QStringLiteral("<测试版>");
    has_database_purview = true;
    is_standalone = true;
    active_child_form = nullptr;
    status_history_form = nullptr;
    assist_fields = nullptr;
    free_config_objects();
}

void globals_free()
{
    lang_list.clear();
    global_params.clear();
    multi_select_recnos.clear();
    filter_terms.clear();
    audit_columns.clear();
    user_vars.clear();
    status_history.clear();
    field_links_free();
    local_rec_clear();
    free_config_objects();
    active_child_form = nullptr;
    status_history_form = nullptr;
    assist_fields = nullptr;
    // The next session turns the mail on again when its settings say so.
    email_server_on = false;

    // The list of addresses is kept by hand: a QString added to the globals keeps its value past
    // this point unless it is entered here as well.
    for (QString* s : {&exe_path, &ini_path, &report_path, &temp_path, &dll_path, &email_dll_path,
                       &email_ret_dll_path, &email_res_url, &email_ret_res_url, &cfg_lang_nm,
                       &cfg_server_ip, &cfg_is_dll, &cfg_dbuser_no, &cfg_dbuser_pwd, &cfg_cipher_key,
                       &sys_db_host, &sys_db_name, &log_db_name, &erp_db_host, &erp_db_user,
                       &erp_db_pwd, &cfg_index_map, &cur_sys_id, &cur_user_no, &cur_user_nm,
                       &cur_usr_group, &cur_company, &cur_manager_no, &cur_manager_nm,
                       &cur_database_no, &cur_database_nm, &cur_fact_no, &cur_fact_nm, &cur_host_ip,
                       &cur_host_name, &app_title, &app_version, &app_edition, &cur_last_version,
                       &cur_email_dir, &email_path, &last_log_id, &last_error, &date_var_names,
                       &month_var_names, &local_cur_no, &cur_acc_rule})
        s->clear();
}

// Only the key argument is lower-cased, so "QTY" finds an entry stored as "qty". An empty text as
// one owner lets shared entries match too. The order of the two owners gives no priority: the
// earlier entry in the list wins.
Tlocal_rec* local_rec_find(const QString& owner1, const QString& owner2, const QString& key)
{
    const QString k = key.toLower();
    for (Tlocal_rec* r : std::as_const(local_rec_list)) {
        if ((r->owner_no == owner1 || r->owner_no == owner2) && r->var_key == k)
            return r;
    }
    return nullptr;
}

// The empty owner is searched along with the given one, so a shared entry may come back, and
// setting its value changes it for every owner. The list owns the entry; the pointer is valid
// until local_rec_clear.
Tlocal_rec* local_rec_add(const QString& owner, const QString& key)
{
    if (Tlocal_rec* r = local_rec_find(QString(), owner, key))
        return r;
    auto* r = new Tlocal_rec{owner, key, QString()};
    local_rec_list.append(r);
    return r;
}

void local_rec_clear()
{
    qDeleteAll(local_rec_list);
    local_rec_list.clear();
}

// Pass the last node of a chain as prev: its link_next is overwritten, and a node that followed
// would drop out of reach. Without prev the node starts a new chain, which the caller must append
// to field_link_list to have it freed.
Tfield_link* field_link_new(Tfield_link* prev)
{
    auto* node = new Tfield_link;
    if (prev) {
        prev->link_next = node;
        node->link_prev = prev;
    }
    return node;
}

// Walks each chain forward from its head, so the list may hold only heads, each of them once; a
// node from the middle would be deleted twice.
void field_links_free()
{
    for (Tfield_link* head : std::as_const(field_link_list)) {
        Tfield_link* node = head;
        while (node) {
            // Read before the delete, because the node's memory is gone afterwards.
            Tfield_link* next = node->link_next;
            delete node;
            node = next;
        }
    }
    field_link_list.clear();
}

bool is_system_column(const QString& column_name)
{
    static const QStringList names = {
        QStringLiteral("ADD_USERNO"),  QStringLiteral("CREATOR"),   QStringLiteral("CREATE_DATE"),
        QStringLiteral("EDIT_USERNO"), QStringLiteral("MODIFIER"),  QStringLiteral("MODI_DATE"),
        QStringLiteral("COMPANY"),     QStringLiteral("FLAG"),      QStringLiteral("USR_GROUP"),
        QStringLiteral("REC_ID"),      QStringLiteral("CHG_NUM"),
    };
    if (names.contains(column_name.toUpper()))
        return true;
    static const QString audit =
        QStringLiteral("add_datetime,add_userno,add_usernm,edit_datetime,edit_userno,edit_usernm,");
    // The added comma marks the end of the name: "add_user" is not found although "add_userno" is.
    // The text ends in a comma so that its last name matches too.
    return audit.contains(column_name.toLower() + u',');
}
