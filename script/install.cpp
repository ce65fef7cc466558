/*
 * Registers the engine with the core code as callbacks, one translating SQL text and three startup
 * hooks, whose order in the braces is start, connect, shut down.
 */
#include "script/install.h"

#include "core/dm_data.h"
#include "core/sql_translation.h"
#include "core/startup.h"
#include "script/dm_wrappers.h"
#include "script/engine.h"
#include "script/entry.h"
#include "script/sql_rewrite.h"

void install_script()
{
    set_select_sql_translator([](const QString& sql) { return rvs::sql_translate(sql); });
    set_startup_hooks({
        [] { rvs::script_engine_start(); },
        [] { point_engine_at_business(); },
        [] { rvs::script_engine_shutdown(); },
    });
}
