#pragma once
// The translation of a plain select text for the database, applied to lookup
// texts when they are loaded. The script layer registers its translation
// (install_script); until then texts are kept as they are.

#include <QString>

#include <functional>

using Tsql_translator = std::function<QString(const QString& sql)>;
void set_select_sql_translator(Tsql_translator translator);
// The text translated, or the text itself when nothing is registered.
QString translate_select_sql(const QString& sql);
