#pragma once
// Plugs the shell into the program: the start-up makes the main window
// through the shell's factory. main() calls it once before program_main.

void install_shell();
