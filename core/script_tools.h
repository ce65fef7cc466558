#pragma once
// The stored script objects as the shell's program forms reach them. The
// shell and the script engine are siblings, so the engine's side registers
// these at start-up; without them the forms show nothing and open nothing.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct ScriptObjectTools {
    // The names the object store holds.
    std::function<QStringList()> list_objects;
    // Opens a stored object in the debugger window with a session begun.
    // can_save: the user may save the object.
    std::function<void(const QString& name, bool can_save, QWidget* parent)> open_object;
    // Opens the debugger window for a new object of that name (stored by its
    // first save).
    std::function<void(const QString& name, bool can_save, QWidget* parent)> new_object;
};

void set_script_object_tools(ScriptObjectTools tools);
const ScriptObjectTools& script_object_tools();
