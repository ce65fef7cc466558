#include "core/startup.h"

#include "core/config.h"
#include "core/globals.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstring>
#include <memory>

namespace {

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
// main window. They are filled in as those parts arrive.

// Creates the data module (its creation handler runs). False ends the start-up.
bool start_data_module()
{
    return true;
}

// Connects the system and log databases and runs the login (or the
// connection-settings road), loads the chosen system's metadata cache, sets
// the title, creates the main window and runs the message loop. Returns the
// process's exit code.
int start_session()
{
    return 0;
}

} // namespace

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
        app = std::make_unique<QApplication>(argc, argv);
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
        app = std::make_unique<QApplication>(argc, argv);

    globals_init();
    init_paths(program_folder);
    load_language();
    read_sys_config();

    int code = 0;
    if (start_data_module() && local_db_lock_test())
        code = start_session();

    globals_free();
    return code;
}
