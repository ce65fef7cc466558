#include "shell/install.h"

#include "shell/main_window.h"
#include "shell/navigate.h"

void install_shell()
{
    install_main_window();
    install_navigate();
}
