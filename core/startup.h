#pragma once

#include <functional>
// Program entry of RV_ERP and its start-up chain. Only the first argument
// "succ" (exactly) runs the start-up; anything else hands over to the updater
// rv_urp in the program's folder, which starts us again with "succ".

#include <QString>

// Process entry: returns the process's exit code.
int program_main(int argc, char* argv[]);

// program_main for a given program file (program_main passes the running
// program's own file).
int program_main_as(const QString& program_file, int argc, char* argv[]);

// Starts rv_urp from the program file's folder with the program's file name as
// its only argument; when it is missing (or cannot be started) shows
// "指定的启始程序有误:\r\n" and its path.
void launch_updater(const QString& program_file);

// The start-up chain; returns when the message loop ends. The program folder
// is the running program's unless one is given. Creates the application
// object when none exists yet; argc/argv must outlive the call.
int start_application(int& argc, char** argv, const QString& program_folder = QString());

// With local database files: false, after telling the user, when the system
// database file is held by another process.
bool local_db_lock_test();

// What the layers above the core add to the start-up, registered by main()
// before program_main: the script engine starts once the configuration is
// read, takes the business connection after the login, and stops before the
// data module goes.
struct StartupHooks {
    std::function<void()> after_config;
    std::function<void()> after_login;
    std::function<void()> before_shutdown;
};
void set_startup_hooks(StartupHooks hooks);


// True once SIGTERM, SIGINT or SIGHUP asked the program to end: it closes as
// on exit but asks nothing (the main window skips its exit question).
bool closing_on_signal();
