/*
 * Opens debugger windows for script objects and hands the functions that do so to the shell's
 * object list. An existing object is fetched through a compile before its window appears, and its
 * session begins at once unless the compile failed. A new object gets a window without an entry,
 * after its name has been checked. The windows delete themselves on closing, so no pointer to them
 * is kept here.
 */
#include "script/debugger/install.h"

#include "script/debugger/debug_window.h"
#include "script/engine.h"
#include "script/object_store.h"

#include "core/script_tools.h"
#include "platform/sys/messages.h"

namespace {

void open_object(const QString& name, bool can_save, QWidget* parent)
{
    using namespace rvs;
    Connection* connection = engine().cur_connection;
    Tfun_rec* f = nullptr;
    QString error;
    try {
        // The wait ends with the try block, so input is no longer held back when an error box or
        // the new window comes up.
        CompileWait wait;
        f = fun_get(name, name, connection, QString());
    } catch (const rv::Error& e) {
        // An object that does not compile opens with its error, to be mended.
        error = e.message();
        f = fun_find(connection, name);
    }
    if (!f) {
        rv::msg::error(error);
        return;
    }
    auto* w = new TF_debug(f, name, false, parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->can_save = can_save;
    w->show();
    if (error.isEmpty())
        w->p_beg_debugClick();
    else
        w->show_compile_error(error);
}

void new_object(const QString& name, bool can_save, QWidget* parent)
{
    using namespace rvs;
    // Trimmed and in lower case, so that the existence test and the window use one spelling.
    const QString n = name_split(name).name.trimmed().toLower();
    if (n.isEmpty() || !object_name_is_safe(n)) {
        rv::msg::error(QStringLiteral("对象名称无效:") + name);
        return;
    }
    try {
        if (fun_exists(n, engine().cur_connection)) {
            rv::msg::error(QStringLiteral("对象已存在:") + n);
            return;
        }
    } catch (const rv::Error& e) {
        rv::msg::error(e.message());
        return;
    }
    auto* w = new TF_debug(nullptr, n, false, parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->can_save = can_save;
    w->show();
}

} // namespace

void install_script_debugger()
{
    rvs::TF_debug::install();
    ScriptObjectTools tools;
    tools.list_objects = [] { return rvs::object_store().object_names(); };
    tools.open_object = open_object;
    tools.new_object = new_object;
    set_script_object_tools(tools);
}
