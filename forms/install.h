#pragma once
// Registers the form library's layout classes with the form registry, so the
// main window can create them by the class names the program records hold.
void install_forms();
// Takes them out again (tests that register them more than once).
void uninstall_forms();
