#pragma once
// The two places where the start-up hands over to the application shell: the
// creation of the main window and the message loop.
//
// Until the shell registers its main window, the start-up shows a plain
// window carrying the system's title. The message loop can be replaced so
// that tests can look at the windows the start-up made instead of running a
// real loop.

#include <functional>

class QWidget;

// Creates the main window (not yet shown). The shell registers its own
// factory at start-up; an empty function restores the plain window.
using MainWindowFactory = std::function<QWidget*()>;
void set_main_window_factory(MainWindowFactory factory);
QWidget* create_main_window();

// The plain main window used until the shell provides one: a QMainWindow
// named "F_main" whose title is app_title.
QWidget* create_plain_main_window();

// Runs the message loop with the given main window (shown first; nullptr when
// the start-up ends without one, which ends the loop at once) and returns the
// exit code. A hook replaces the loop; an empty function restores it.
using MessageLoopHook = std::function<int(QWidget* main_window)>;
void set_message_loop_hook(MessageLoopHook hook);
int run_message_loop(QWidget* main_window);
