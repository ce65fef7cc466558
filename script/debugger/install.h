#pragma once
// Plugs the debugger window into the program: the window factory of
// stepped-into calls, the idle hook of debugging runs, and the script
// object tools the shell's object list uses. main() calls it once.

void install_script_debugger();
