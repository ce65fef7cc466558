/*
 * Passes select texts through one replaceable process-wide function; an empty one returns them
 * unchanged.
 */
#include "core/sql_translation.h"

#include <utility>

namespace {
Tsql_translator g_translator;
}

void set_select_sql_translator(Tsql_translator translator)
{
    g_translator = std::move(translator);
}

QString translate_select_sql(const QString& sql)
{
    return g_translator ? g_translator(sql) : sql;
}
