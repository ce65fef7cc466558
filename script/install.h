#pragma once
// Plugs the script engine into the program: the start-up starts it once the
// configuration is read, hands it the business connection after the login
// and stops it before the data module goes; lookup texts are translated by
// it. main() calls it once before program_main.

void install_script();
