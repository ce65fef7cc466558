/*
 * Holds the two replaceable start-up functions in file-level variables, read afresh at each call,
 * so a registration affects only the calls made after it.
 */
#include "core/main_window_seam.h"

#include "core/globals.h"

#include <QApplication>
#include <QMainWindow>

namespace {

MainWindowFactory main_window_factory;
MessageLoopHook message_loop_hook;

} // namespace

void set_main_window_factory(MainWindowFactory factory)
{
    main_window_factory = std::move(factory);
}

QWidget* create_plain_main_window()
{
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("F_main"));
    // Closing the window also deletes it, so a pointer kept past that point dangles.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(app_title);
    w->resize(1024, 700);
    return w;
}

QWidget* create_main_window()
{
    return main_window_factory ? main_window_factory() : create_plain_main_window();
}

void set_message_loop_hook(MessageLoopHook hook)
{
    message_loop_hook = std::move(hook);
}

int run_message_loop(QWidget* main_window)
{
    // Tested before the null check: a hook is called even without a window, and gets the window
    // not yet shown.
    if (message_loop_hook)
        return message_loop_hook(main_window);
    if (!main_window)
        return 0;
    main_window->show();
    return QApplication::exec();
}
