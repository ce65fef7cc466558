#pragma once

// Program entry of RV_ERP: only the first argument "succ" runs the start-up;
// anything else hands over to the updater.
int program_main(int argc, char* argv[]);
