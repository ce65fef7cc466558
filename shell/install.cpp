#include "shell/install.h"

#include "shell/main_window.h"

void install_shell()
{
    install_main_window();
}
