#pragma once
// Plugs the form library into the program: registers its program form
// classes with the form registry. main() calls it once before the main
// window is made.

void install_forms();
