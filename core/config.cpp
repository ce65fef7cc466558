#include "core/config.h"

#include "core/cipher.h"
#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

const QString sys = QString::fromLatin1(sys_section);

std::unique_ptr<rv::IniFile> ini_object(const QString& file_name)
{
    return std::make_unique<rv::IniFile>(ini_path + file_name);
}

} // namespace

void init_paths(const QString& program_folder)
{
    QString folder = program_folder;
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!folder.endsWith(u'/'))
        folder += u'/';

    exe_path = folder;
    ini_path = exe_path + QStringLiteral("ini/");
    report_path = exe_path + QStringLiteral("report/");
    temp_path = exe_path + QStringLiteral("temp/");
    dll_path = exe_path + QStringLiteral("dll/");
    email_dll_path = exe_path + QStringLiteral("dll/email");
    email_ret_dll_path = exe_path + QStringLiteral("dll/email_ret");
    email_res_url = QStringLiteral("res://") + email_dll_path + QStringLiteral("/html/email");
    email_ret_res_url = QStringLiteral("res://") + email_dll_path + QStringLiteral("_ret")
        + QStringLiteral("/html/email");

    sys_ini = ini_object(QStringLiteral("sys.ini"));
    // Opened before any login, so the user number is still empty here.
    ime_ini = ini_object(QStringLiteral("iMM_") + cur_user_no + QStringLiteral(".ini"));
    column_width_ini = ini_object(QStringLiteral("column_width.ini"));
    panel_width_ini = ini_object(QStringLiteral("panel_width.ini"));
    column_visible_ini = ini_object(QStringLiteral("column_visible.ini"));
    column_order_ini = ini_object(QStringLiteral("column_order.ini"));
    select_width_ini = ini_object(QStringLiteral("select_width.ini"));
    report_set_ini = ini_object(QStringLiteral("report_set.ini"));
    float_set_ini = ini_object(QStringLiteral("float_set.ini"));
    user_ini = ini_object(QStringLiteral("user.ini"));
    rept_other_list_ini = ini_object(QStringLiteral("rept_other_list.ini"));

    cfg_lang_nm = sys_ini->readString(sys, QStringLiteral("lang_nm"), QStringLiteral("ch"));
    cfg_server_ip = sys_ini->readString(sys, QStringLiteral("server_ip"), QString());
    cfg_server_port = sys_ini->readInteger(sys, QStringLiteral("server_port"), 0);
    cfg_is_dll = sys_ini->readString(sys, QStringLiteral("is_dll"), QStringLiteral("Y"));
    db_read_only = false;
}

void load_language()
{
    const rv::IniFile lang(ini_path + QStringLiteral("lang.ini"));
    const QStringList keys = lang.readSection(cfg_lang_nm);
    for (const QString& key : keys)
        list_set_value(lang_list, key,
                       lang.readString(cfg_lang_nm, key, QStringLiteral("no define error")));
}

QString lang_msg(const QString& key)
{
    return list_value(lang_list, key);
}

void read_sys_config()
{
    is_local_db = sys_ini->readString(sys, QStringLiteral("database_IP"), QString()).toUpper()
        == QStringLiteral("LOCAL");

    if (!cfg_server_ip.trimmed().isEmpty() && cfg_server_port != 0) {
        is_standalone = false;
    } else {
        is_standalone = true;
        is_local_db = true;
    }

    if (is_standalone || is_local_db) {
        sys_db_host.clear();
        sys_db_name = exe_path + QStringLiteral("db/rv_sys.fdb");
        log_db_name = exe_path + QStringLiteral("db/rv_log.fdb");
    } else {
        sys_db_name = sys_ini->readString(sys, QStringLiteral("DATABASE_NAME"), QStringLiteral("rv_sys"));
        log_db_name = sys_ini->readString(sys, QStringLiteral("LOGBASE_NAME"), QStringLiteral("rv_log"));
        sys_db_host = cfg_server_ip;
    }

    cur_sys_id = sys_ini->readString(sys, QStringLiteral("SYS_ID"), QStringLiteral("5"));
    cfg_dbuser_no = sys_ini->readString(sys, QStringLiteral("DBUSER_NO"), QString());
    cfg_dbuser_pwd = sys_ini->readString(sys, QStringLiteral("DBUSER_PWD"), QString());
    const QString is_jm = sys_ini->readString(sys, QStringLiteral("IS_JM"), QStringLiteral("N"));
    cfg_lock_wait = std::max(1, sys_ini->readInteger(sys, QStringLiteral("lock_wait"), lock_wait_default_s));
    cfg_lb_space = sys_ini->readInteger(sys, QStringLiteral("lb_space"), 5);
    cfg_grid_cross_color = sys_ini->readBool(sys, QStringLiteral("grid_cross_color"), false);
    cfg_column_default_pos = sys_ini->readBool(sys, QStringLiteral("column_default_pos"), false);
    cfg_hint_one = sys_ini->readBool(sys, QStringLiteral("hint_one"), false);
    cfg_server_answer_wait = std::max(1, sys_ini->readInteger(sys, QStringLiteral("server_answer_wait"), 30));
    rv::db::set_server_answer_wait(cfg_server_answer_wait);

    // The cipher key where callers pass none: a setting, defaulting to the
    // key every earlier installation enciphered with.
    cfg_cipher_key = cipher_key_setting(sys_ini->readString(sys, QString::fromLatin1(cipher_key_name),
                                                            QString::fromLatin1(cipher_builtin_key)));
    set_cipher_default_key(cfg_cipher_key);

    if (is_jm == QStringLiteral("Y")) {
        cfg_dbuser_pwd = str_decrypt(cfg_dbuser_pwd, QString());
    } else {
        // A password typed into the file in plain text is enciphered at the
        // next start: the cipher text and IS_JM in one write of the file, so
        // that neither this file nor a program starting from the same folder
        // meanwhile (or a copy of the folder) ever sees cipher text not
        // marked as such, and takes it for the password.
        // A file that cannot be written (a full disk) keeps the password as
        // it was, plain and usable: the start goes on, and the user learns
        // why the password is still legible in the file.
        if (!sys_ini->writeStrings(sys, {{QStringLiteral("DBUSER_PWD"), str_encrypt(cfg_dbuser_pwd, QString())},
                                         {QStringLiteral("IS_JM"), QStringLiteral("Y")}}))
            rv::msg::warning(sys_ini->failureText() + QLatin1Char('\n') + password_left_plain_text());
    }

    erp_db_host = sys_db_host;
    erp_db_user = cfg_dbuser_no;
    erp_db_pwd = cfg_dbuser_pwd;
}
