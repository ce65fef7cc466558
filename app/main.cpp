#include "core/startup.h"
#include "forms/install.h"
#include "report/install.h"
#include "script/debugger/install.h"
#include "script/install.h"
#include "shell/install.h"
#include "shell/main_window.h"
#include "shell/script_list.h"
#include "tools/demo_page/demo_page.h"
#include "upgrade/update_new.h"

// Each layer above the core registers its own hooks: the core never includes
// them.
int main(int argc, char* argv[])
{
    install_script();
    install_script_debugger();
    install_shell();
    install_report();
    install_forms();
    install_upgrade();
    register_demo_forms();
    register_script_list_form();
    const int code = program_main(argc, argv);
    // Only now are the data module and the database files released, so the
    // restarted program's updater finds them free.
    run_pending_restart();
    return code;
}
