#include "core/startup.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/dm_report.h"
#include "core/globals.h"
#include "core/helpers_ui.h"
#include "core/login_checks.h"
#include "core/login_dialog.h"
#include "core/main_window_seam.h"
#include "core/sys_data.h"
#include "platform/sys/application.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"
#include "platform/sys/termination.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <cstring>
#include <memory>

namespace {

StartupHooks startup_hooks;
bool signal_close = false;

// One step of the close a signal asked for, repeated until the message loop
// ends: the innermost dialog is turned down first (its caller goes on as
// after Cancel), then, from the outermost loop only, every window is closed
// as the user would close it, minus the exit question.
void signal_close_step()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    if (QThread::currentThread()->loopLevel() > 1)
        return; // a nested loop that is no dialog's: it ends by itself
    bool open = false;
    // Closing one window may delete others (the main window frees the
    // program forms and their floating windows): each is looked at only
    // while it still exists.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const QList<QPointer<QWidget>> tops(windows.cbegin(), windows.cend());
    for (const QPointer<QWidget>& w : tops) {
        if (w && w->isVisible()) {
            open = true;
            w->close();
        }
    }
    if (!open)
        QCoreApplication::exit(0);
}

void begin_signal_close()
{
    if (signal_close)
        return;
    signal_close = true;
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, &signal_close_step);
    timer->start();
    signal_close_step();
}

// Installed once the application object exists; the connections made later
// put the handlers back over the database client's.
void install_signal_close()
{
    rv::install_termination_handler([](int) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &begin_signal_close, Qt::QueuedConnection);
    });
}

void run_hook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

QString running_program_file(const char* argv0)
{
    // The real file behind the process, whatever name or link started it.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
    return QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "")).absoluteFilePath();
}

// ---------------------------------------------------------------------------
// Start-up steps that come with the data module, the login dialog and the
// main window.

// Creates the data module (its creation handler runs). False ends the start-up.
bool start_data_module()
{
    register_report_functions();
    return dm_data_create() != nullptr;
}

// The connection-settings road: the login dialog alone, showing only its
// connection page, is the program's window; closing it ends the program.
int run_connection_settings()
{
    TF_login login;
    login.enter_connection_mode();
    QObject::connect(&login, &QDialog::finished, qApp, &QCoreApplication::quit);
    return run_message_loop(&login);
}

// app_title from the system's properties; a failed read keeps the title.
void set_app_title()
{
    const QString err = get_sys_title(cur_sys_id, app_title);
    if (!err.isEmpty())
        rv::msg::error(lang_msg(QStringLiteral("call_prc_err")) + u':' + err);
}

// Connects the system and log databases and runs the login (or the
// connection-settings road), loads the chosen system's metadata cache, sets
// the title, creates the main window and runs the message loop. Returns the
// process's exit code.
int start_session()
{
    TDm_Data& dm = *Dm_Data;
    const QString err =
        connect_system_databases(sys_db_host, sys_db_name, log_db_name, erp_db_user, erp_db_pwd, cfg_server_port);
    if (!err.isEmpty()) {
        rv::msg::box(err, QStringLiteral("提示"), rv::msg::Kind::Error, rv::msg::Buttons::Ok);
        return run_connection_settings();
    }

    // Kept until the end of the run, as the application kept it.
    const std::unique_ptr<TF_login> login = std::make_unique<TF_login>();
    if (login->exec() != QDialog::Accepted)
        return run_message_loop(nullptr);
    run_hook(startup_hooks.after_login);

    // A database whose user was never given its rights opens all the same,
    // and then each page fails, box after box, in a window with nothing in
    // it: the login ends at once, saying what to do.
    for (rv::db::Connection* c : {&dm.morvi_sys, &dm.morvi_log, &dm.morvi_erp}) {
        QString refused;
        try {
            if (c->connected())
                refused = rv::db::unreadable_table_text(*c);
        } catch (const std::exception&) {
            // The look-up itself failed: the pages will say what stops them.
        }
        if (!refused.isEmpty()) {
            rv::msg::error(refused);
            return run_message_loop(nullptr);
        }
    }

    try {
        TDm_sys_data& caches = dm.part<TDm_sys_data>();
        if (!caches.load_sys_data(cur_sys_id)) {
            rv::msg::error(lang_msg(QStringLiteral("load_sys_data_err")));
            return run_message_loop(nullptr);
        }
        // Without its program list (an empty or cut file) the window would
        // open with nothing in it.
        if (!caches.dbc_program_perty.active())
            throw rv::DataError(QStringLiteral("元数据缓存文件已损坏:%1 没有程序资料")
                                    .arg(TDm_sys_data::sys_data_file(cur_sys_id)));
    } catch (const std::exception& e) {
        // A damaged cache file ends the start-up with its reason.
        rv::msg::error(rv::error_text(e));
        return run_message_loop(nullptr);
    }

    set_app_title();
    show_app_title();

    const QPointer<QWidget> main_window = create_main_window();
    const int code = run_message_loop(main_window);
    delete main_window.data();
    return code;
}

} // namespace

void set_startup_hooks(StartupHooks hooks)
{
    startup_hooks = std::move(hooks);
}

bool closing_on_signal()
{
    return signal_close;
}

int program_main(int argc, char* argv[])
{
    return program_main_as(running_program_file(argc > 0 ? argv[0] : nullptr), argc, argv);
}

int program_main_as(const QString& program_file, int argc, char* argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "succ") == 0)
        return start_application(argc, argv, QFileInfo(program_file).absolutePath());

    // A dialog needs the application object; none is made when all goes well.
    std::unique_ptr<QApplication> app;
    const QString updater = QFileInfo(program_file).absoluteDir().filePath(QStringLiteral("rv_urp"));
    if (!QFileInfo(updater).isFile() && !QCoreApplication::instance())
        app = std::make_unique<rv::Application>(argc, argv);
    launch_updater(program_file);
    return 0;
}

void launch_updater(const QString& program_file)
{
    const QFileInfo program(program_file);
    const QString updater = program.absoluteDir().filePath(QStringLiteral("rv_urp"));
    if (QFileInfo(updater).isFile()
        && rv::start_process(updater, QStringList{program.fileName()}))
        return;
    rv::msg::error(QStringLiteral("指定的启始程序有误:\r\n") + updater);
}

bool local_db_lock_test()
{
    if ((is_standalone || is_local_db) && rv::file_in_use(sys_db_name)) {
        rv::msg::box(QStringLiteral("本地数据文件已被占用,请关闭其它相关程序."), QStringLiteral("提示"),
                     rv::msg::Kind::Error, rv::msg::Buttons::Ok);
        return false;
    }
    return true;
}

int start_application(int& argc, char** argv, const QString& program_folder)
{
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<rv::Application>(argc, argv);
    // Qt's own dialogs (file choosers, standard buttons) speak the program's language.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_texts);
    install_signal_close();

    globals_init();
    init_paths(program_folder);
    load_language();
    read_sys_config();

    int code = 0;
    if (start_data_module()) {
        run_hook(startup_hooks.after_config);
        if (local_db_lock_test())
            code = start_session();
        run_hook(startup_hooks.before_shutdown);
    }

    dm_data_free();
    unregister_report_functions();
    globals_free();
    return code;
}
