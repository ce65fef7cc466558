#pragma once
// The script engine as the rest of the program uses it: start and end of the
// engine for the program's run, getting an object with its parameters as a
// text parameter list, running it with the list's values, opening what it
// selects as a client dataset, and translating SQL texts (sql_translate, from
// the SQL rewriting).

#include "script/engine.h"
#include "script/object_store.h"
#include "script/sql_rewrite.h"

#include "platform/db/params.h"

#include <QString>

namespace rv {
class ClientDataset;
}

namespace rvs {

// The refusal of every script preparation on a read-only business database.
inline constexpr const char* read_only_text = "当前数据库为只读模块,不进行相关操作!";

// Starts the engine for the program's run: the object store of the
// configuration becomes the engine's object source, the database side over
// the data layer runs the embedded statements, and the print output goes to
// the main window's text-command sink.
void script_engine_start();
// Ends it: frees every cache entry, the arrays and the presets, and shows the
// report of records still alive ("fun_rec:" when entries survived, then one
// line per record kind) in a box captioned "提示". Returns the report's text
// (empty when nothing leaked).
QString script_engine_shutdown();

// One text parameter per parameter of the entry's object, in the object's
// order: the variable's name, output parameters marked as outputs.
void fill_param_list(Tfun_rec* entry, rv::db::Params* list);

// Read-only business database: shows read_only_text and gives nullptr.
// Otherwise fun_get by name (no source) on the connection, and the list (when
// given) refilled from the object's parameters.
Tfun_rec* fun_load_params(Connection* connection, const QString& title, const QString& name, rv::db::Params* list);

// Copies the list's values into the object's parameters by position (an
// empty text is null), runs the object and reads every parameter back into
// the list item of its name (a name the list lacks raises the list's
// not-found error). Does nothing unless both are given.
void fun_exec_params(Tfun_rec* entry, rv::db::Params* list);

// Prepares the entry the caller keeps in `slot` and returns its parameter
// list (owned by the entry), reusing the entry and the list while the
// object's stamp is unchanged. nullptr on a read-only database, when neither
// source nor name is given, or for a built-in name.
rv::db::Params* fun_prepare(Connection* connection, const QString& title, const QString& source, Tfun_rec** slot,
                            const QString& name);

// Runs the entry as fun_exec_params does and returns the newest plain result
// set of the run (owned by the entry's statement objects, valid until the
// entry runs again or is freed; a result of exec_sql is the engine's, valid
// until the next exec_sql), nullptr when the run opened none.
rv::ClientDataset* fun_open(rv::db::Params* list, Tfun_rec* entry);

// The newest plain result set of the runs since result_sets was last emptied,
// as a client dataset; empties result_sets.
rv::ClientDataset* fun_last_dataset();

// Whether the store's stamp of the entry's object differs from the one it was
// compiled with; nothing is stored.
bool fun_stamp_differs(Tfun_rec* entry);

} // namespace rvs
