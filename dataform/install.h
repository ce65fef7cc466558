#pragma once
// Plugs the data form into the program: registers its form classes with the
// form registry. main() calls it once before the main window is made.

void install_dataform();
