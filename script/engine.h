#pragma once
// Entry points of the script engine: get or compile an object, set its
// parameters from text, run it, read them back; run a piece of script text;
// the print sink; the engine's process-wide state.

#include "script/model.h"
#include "script/script_db.h"

#include <QDateTime>
#include <functional>
#include <vector>

namespace rvs {

// Receiver of print output: texts, and whole numbers (print of an integer).
struct PrintSink {
    std::function<void(const QString&)> text;
    std::function<void(qint64)> number;
};

struct Tarray_rec {
    std::int32_t value_count = 0;
    std::int32_t key_count = 0;
    QString name;
    std::int32_t number = 0;
    std::int32_t row_count = 0;
    std::uint8_t deleted = 0;
};

struct Tarray_data {
    QStringList values;
    std::int32_t array_no = 0;
    std::int32_t row_no = 0;
};

// Deepest nesting of calls before a run is stopped with a script error.
constexpr int max_call_depth = 200;

struct Engine {
    std::vector<Tfun_rec*> fun_cache;
    Connection* cur_connection = nullptr;
    // Back-end dialect: 1, Firebird, for the whole run.
    std::uint8_t db_dialect = 1;
    ScriptDb* db = nullptr;
    // Where object sources and change stamps come from; nullptr: from db.
    ScriptDb* objects = nullptr;
    // Told before an entry is released (callers keep lists per entry).
    std::function<void(Tfun_rec*)> entry_released;
    PrintSink print_sink;
    bool has_print_sink = false;
    Tfun_rec* running_entry = nullptr;
    // Plain selects of runs: the object (by entry), its generation and the node.
    struct ResultSet {
        Tfun_rec* entry;
        std::uint64_t generation;
        Tmdl_rec* node;
    };
    std::vector<ResultSet> result_sets;
    std::int32_t rows_total = 0;
    std::int32_t stmt_row_count = 0;
    std::int32_t fetch_status = -1;
    QString last_db_error;
    std::int32_t call_depth = 0;
    std::vector<Tarray_rec*> array_list;
    std::vector<Tarray_data*> array_rows;
    std::int32_t array_counter = 0;
    // Session values the system variables read; the core's session globals
    // feed them once the main program runs.
    std::function<QDateTime()> session_clock;
    std::function<qint64()> session_id;
    // Engine-wide object kind while a compilation parses a header.
    std::uint8_t parse_object_kind = ok_script;

    // The debugger window that receives print output and the messages of
    // objects without a window of their own; nullptr: print goes to the sink.
    DebugWindow* msg_form = nullptr;
    // Debugger state shared by every window (script/debug_hooks.h).
    bool stop_request = false;
    int debug_runs = 0;
    std::function<void()> debug_idle;
    std::function<DebugWindow*(Tfun_rec*)> debug_window_factory;
    std::vector<DebugWindow*> debug_windows;
};

Engine& engine();
void engine_start();
void engine_shutdown();
// The database side (nullptr: an in-memory store with no database).
void set_script_db(ScriptDb* db);
// The object store (nullptr: the database side's own load_source/get_stamp).
void set_object_source(ScriptDb* store);
ScriptDb* object_source();
void set_print_sink(const PrintSink& sink);
void clear_print_sink();

// ---------------------------------------------------------------------------
// Objects

Tfun_rec* fun_get(const QString& title, const QString& name, Connection* connection, const QString& source);
void fun_run(Tfun_rec* entry);
void fun_reset(Tuser_fun* obj, Tfun_rec* caller, DebugWindow* form);
void fun_free(Tfun_rec* entry);
bool fun_exists(const QString& name, Connection* connection);
// The object's change stamp in the store: empty for an empty name and for a
// name the store does not hold.
QString fun_get_stamp(const QString& name);
Tfun_rec* fun_find(Connection* connection, const QString& name);
Tfun_rec* fun_compile(const QString& name, Connection* connection, const QString& source, const QString& stamp,
                      Tfun_rec* caller);
void fun_build(Tuser_fun* obj);
void script_run(const QString& text, Connection* connection, Tvar_rec* args, bool with_args);

struct NameParts {
    QString name, owner, database;
};
NameParts name_split(const QString& text);

// Values as text
void value_set_text(Tvar_rec* var, const QString& text);
QString value_get_text(const Tdata_rec* v);

// Debugger hooks (the debugger window drives them): a run with debug_mode set
// pauses before the first statement of each new line (step modes 0 and 1) or
// of a breakpoint line (step mode 2) and returns; run_from(paused_node) resumes.
void set_debug_mode(Tuser_fun* obj, int value);
void set_step_mode(Tuser_fun* obj, int value);
void set_paused_node(Tuser_fun* obj, Tmdl_rec* node);
void set_last_node(Tuser_fun* obj, Tmdl_rec* node);
void set_pause_request(Tuser_fun* obj, int value);
void set_exec_line(Tuser_fun* obj, int line);
void toggle_breakpoint(Tuser_fun* obj, int line);
bool is_breakpoint(Tuser_fun* obj, int line);
void run_from(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result);

// A bind parameter wrapped in a cast to its variable's type (select lists).
QString cast_param_text(const QString& text, const Tvar_rec* v);

// Script errors: "<name> <position>\r\n<message>"
[[noreturn]] void raise_script_error(Tfun_rec* entry, Tmdl_rec* node, const QString& message);
QString script_error_text(Tfun_rec* entry, Tmdl_rec* node, const QString& message);
QString node_pos_text(const Tmdl_rec* node);
QString token_pos_text(const Tstatement_rec* token);

} // namespace rvs
