/*
 * Holds one shared set of callbacks; each registration replaces the whole set.
 */
#include "core/script_tools.h"

namespace {

ScriptObjectTools& tools()
{
    static ScriptObjectTools t;
    return t;
}

} // namespace

void set_script_object_tools(ScriptObjectTools t) { tools() = std::move(t); }

const ScriptObjectTools& script_object_tools() { return tools(); }
