#include "shell/install.h"

#include "core/dm_report.h"
#include "shell/main_window.h"
#include "shell/navigate.h"

void install_shell()
{
    install_main_window();
    install_navigate();
    // The report hooks address the program form of the active page.
    set_active_report_form([]() -> Treport_form* {
        if (!F_main)
            return nullptr;
        return dynamic_cast<Treport_form*>(F_main->active_page_form());
    });
}
