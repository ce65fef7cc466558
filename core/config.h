#pragma once
// Folders, the configuration files opened for the whole run, the language
// table and the client configuration in ini/sys.ini.

#include <QString>

// Section of sys.ini that holds the client configuration.
inline constexpr const char* sys_section = "SYS";
// Key of the cipher key used where callers pass none (see core/cipher.h); its
// default is the key the program has always used.
inline constexpr const char* cipher_key_name = "cipher_key";
// Key holding the database password used where the configuration gives none,
// and its default: the embedded engine's administrator password, which used
// to be built into the programs.
inline constexpr const char* default_dbuser_pwd_name = "default_dbuser_pwd";
inline constexpr const char* default_dbuser_pwd_value = "plumfroth";

// Told after the file's own failure text when a plain database password could
// not be enciphered in sys.ini: the file keeps it as it was and the start
// goes on (the main program and the updater alike).
inline QString password_left_plain_text()
{
    return QStringLiteral("数据库密码未能加密保存,文件仍是原样(密码为明文);本次启动继续。");
}

// Sets the folder globals from the program's folder (the running program's
// folder when empty), creates the configuration file objects (the files need
// not exist yet), reads lang_nm, server_ip, server_port and is_dll, and clears
// db_read_only.
void init_paths(const QString& program_folder = QString());

// Fills lang_list from the section cfg_lang_nm of ini/lang.ini, keys in file
// order. A missing file or section leaves it empty.
void load_language();

// Reads the rest of the client configuration and decides between local
// database files and a server. A plain database password in the file is
// enciphered and written back with IS_JM=Y; cfg_dbuser_pwd keeps it plain.
void read_sys_config();

// The keyed message of the language table; empty when the table lacks the key.
QString lang_msg(const QString& key);
