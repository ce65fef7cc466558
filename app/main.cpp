#include "core/dm_data.h"
#include "core/startup.h"
#include "dataform/install.h"
#include "script/engine.h"
#include "script/entry.h"
#include "script/sql_rewrite.h"
#include "tools/demo_page/demo_page.h"
#include "shell/main_window.h"
#include "shell/session_lists.h"

// The layers above the core plug into the start-up here: the core never
// includes them.
int main(int argc, char* argv[])
{
    install_main_window();
    register_demo_forms();
    install_dataform();
    set_select_sql_translator([](const QString& sql) { return rvs::sql_translate(sql); });
    set_startup_hooks({
        [] { rvs::script_engine_start(); },
        [] { rvs::engine().cur_connection = &Dm_Data->morvi_erp; },
        [] { rvs::script_engine_shutdown(); },
    });
    const int code = program_main(argc, argv);
    // Only now are the data module and the database files released, so the
    // restarted program's updater finds them free.
    run_pending_restart();
    return code;
}
