#pragma once
// The pictures of the shell: icons of the toolbar buttons and menu entries,
// and the program's logo in the about and support boxes. They come from the
// widget style's standard icons (always present, whatever icon theme the
// desktop has) or are drawn here, so the program ships no picture files.

#include <QIcon>
#include <QPixmap>

enum class Tshell_icon {
    insert,
    edit,
    del,
    save,
    cancel,
    query,
    refresh,
    check,
    print,
    extend,
    exit,
    program, // a program's menu item
    group,   // a menu group's item
    help,
    support,
    upgrade,
    settings,
};

QIcon shell_icon(Tshell_icon which);

// The program's logo, size × size pixels.
QPixmap shell_logo(int size);
