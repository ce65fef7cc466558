#pragma once
// Routines shared by the engine's compilation units.

#include "script/engine.h"
#include "script/model.h"

namespace rv {
class ClientDataset;
}

namespace rvs {

// ---- lexer
// Drops the records of the lexer's pre-scans (strings, operators, signs).
void release_prescans(Tuser_fun* obj);
void lex_object(Tuser_fun* obj);
QString op_text(int code);
Tstatement_rec* new_token(Tuser_fun* obj, Tstatement_rec* prev, bool may_start);
Tstatement_rec* insert_token_before(Tuser_fun* obj, Tstatement_rec* t, const QString& text, bool synthetic);
Tstatement_rec* insert_token_after(Tuser_fun* obj, Tstatement_rec* t, const QString& text, bool synthetic);
Tstatement_rec* remove_token(Tuser_fun* obj, Tstatement_rec* t);
bool is_keyword(const QString& w);

// The exact operand of the 128-bit shortcut of decimal arithmetic: a numeric
// held in 128 bits, or an integer small enough to scale; false otherwise.
// Inline: the loops' sums take both operands through it.
inline bool coef_of(const Tdata_rec& v, i128& c, int& s)
{
    if (v.data_type == dt_numeric && !v.dec_big) {
        c = v.dec_val;
        s = v.scale;
        return true;
    }
    if (v.data_type == dt_integer && v.num_value < 1e15L && v.num_value > -1e15L) {
        c = (i128)(long long)v.num_value;
        s = 0;
        return true;
    }
    return false;
}
bool is_builtin_word(const QString& w);
bool is_type_word(const QString& w);
bool is_operator_kind(int kind);
// Only A-Z folded, as the language compares names and text.
QString lower_ascii(const QString& s);
int call_kind(Connection* connection, const QString& name);

// Deepest nesting a compiled object may have: statements inside statements,
// brackets, calls and operators inside expressions, counted along any path of
// the tree; a flat chain of one level's operators (a + b + c, a or b or c, a
// list) counts once however long it is, and is evaluated in a loop.
// Parsing, linking and running all recurse along such paths, so the limit
// keeps every one of them well inside the stack (also with the larger frames
// of sanitizer builds); no hand-written script comes near it.
constexpr int max_nesting_depth = 200;
QString nesting_error(int line, int col); // "嵌套层次过深,第..行..栏"

// Longest text a value may hold: 128 Mi characters, 256 MB. Declared
// lengths are not enforced, so a text doubled in a loop would otherwise grow
// until the process runs out of memory; the statement that would pass the
// bound fails instead, naming its line, and the run gives its memory back.
constexpr qsizetype max_text_chars = qsizetype(128) << 20;
// Fails with the message of a text past the bound when chars is past it.
void check_text_size(qsizetype chars);
// Appends s to a text value, within the bound.
void text_append(Tdata_rec& v, const QString& s);

// A long compile on the window's thread: while a window waits for it
// (debug_run_begin), every call lets the window paint now and then (the idle
// hook, every 100 ms) and fails with compile_stop_text() once the stop key
// was pressed. The lexer, parser and linker call it as they go.
void compile_poll();

// ---- parser
void parse_object(Tuser_fun* obj);
Tstatement_rec* parse_statement(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t, bool nested, int context,
                                const QString& terminator);
void parse_type(Tstatement_rec* type_token, bool constant_wanted, Tdata_rec& out);
Tstatement_rec* parse_create(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t);
Tstatement_rec* parse_command(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t);


// ---- linking
void trim_statements(Tuser_fun* obj, Tmdl_rec* node);
void link_nodes(Tuser_fun* obj, Tmdl_rec* node);
Tvar_rec* find_var(const QString& name, Tvar_rec* chain, bool by_bind, const Tvar_rec* except = nullptr);
Tvar_rec* find_var_any(Tuser_fun* obj, const QString& name, bool params_first);

// ---- evaluation
void eval_value(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* node, Tdata_rec* result);
// eval_value without its shortcut, for a caller that has tried fast_assign
// on the node already.
void eval_value_general(Tuser_fun* obj, Tmdl_rec* stmt, Tvalue_rec* node, Tdata_rec* result);
bool value_compare(const Tdata_rec& l, const Tdata_rec& r, int code);
void assign(Tdata_rec* target, const Tdata_rec* source);
void data_set_text(Tdata_rec* v, const QString& text); // value_set_text on any value record
void run_operand_statement(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result);
// Conversions the evaluator and the built-ins share.
QString float_text(long double x);         // at most 15 significant digits, plain notation
QString float_shortest(long double x);     // shortest text that reads back
QString date_text(double d);               // "yyyy-mm-dd hh:mm:ss.zzz"
double str_to_date_value(const QString& text, bool* ok);
double datetime_to_value(const QDateTime& dt);
QDateTime value_to_datetime(double d);
long double text_to_float(const QString& text); // blanks around allowed; raises on anything else
long double text_to_integer(const QString& text);
QString numeric_text(const Tdata_rec& v); // unscaled decimal text of a numeric value
void numeric_from_text(Tdata_rec& v, const QString& text, int scale); // rounding
[[noreturn]] void number_error(const QString& text);
[[noreturn]] void integer_error(const QString& text);
// A number used as a count, length or position: rounded down, and the
// conversion error naming text when it does not fit an int (NaN included).
int int_of_number(long double x, const QString& text);
bool text_is_number(const QString& text);
// Shortcuts for assignments and conditions on plain operands: mark_fast at
// link time; fast_assign false and fast_condition -1 leave the node, untouched,
// to the general evaluator.
void mark_fast(Tvalue_rec* node);
bool fast_assign(Tvalue_rec* node);
int fast_condition(Tvalue_rec* node);
// A numeric or integer variable takes coef / 10^scale as value_set_text takes
// that number's text; false (nothing changed) where only the text route
// gives the answer.
bool set_exact(Tvar_rec* var, qint64 coef, int scale);

// ---- executor
void run_from(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result);
void run_chain(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result);
void sysvars_create(Tuser_fun* obj);
void sysvars_reset(Tuser_fun* obj);
void close_selects(Tuser_fun* obj);
void reset_vars(Tuser_fun* obj, Tvar_rec* chain);
// To be called on every change of a cursor's state or of the locals it is
// found among: a cursor name looked up before stands for nothing then.
inline void cursors_changed(Tuser_fun* obj) { ++obj->cursor_epoch; }
Tmdl_rec* resolve_label(Tuser_fun* obj, const QString& label, Tmdl_rec* chain);

// ---- calls
Tfun_rec* call_function(Tuser_fun* caller, const QString& name, Tvar_rec* args, bool by_name,
                        Tfun_rec* caller_entry, Connection* connection, Tdata_rec* result);
void call_object(Tuser_fun* obj, DebugWindow* form, Tfun_rec* caller, bool by_name, Tdata_rec* result, Tvar_rec* args);
void copy_out_params(Tvar_rec* chain);
void frame_enter(Tuser_fun* obj);
void frame_leave(Tuser_fun* obj);
void after_run(Tuser_fun* obj);
void bind_args(Tuser_fun* obj, Tvar_rec* args, bool by_name);
// The cache entry a call of a stored object runs: found (re-read when stale,
// compiled when not), or loaded from the store and compiled.
Tfun_rec* callee_entry(const QString& name, Connection* connection, Tfun_rec* caller_entry);
// A callee's failure as its caller sees it: the callee's name and "." in
// front, once; kept as the callee's error text. Never returns.
[[noreturn]] void callee_failed(Tfun_rec* f, const QString& text);
// The debugger's share of the pause test while a debugging run is active:
// the idle hook every 100 ms, and the stop request ending the run.
void debug_poll(Tuser_fun* obj, Tmdl_rec* node);
void free_arg_chain(Tvar_rec* args);
Tvar_rec* new_arg(Tvar_rec** head, Tvar_rec** tail);

// ---- built-ins
using BuiltinFn = void (*)(Tvar_rec* args, Tdata_rec* result);
struct Builtin {
    const char* name;
    BuiltinFn fn;
    bool is_proc;
};
const Builtin* find_builtin(const QString& name);
// The result set of the last exec_sql (a result_sets item without a node
// stands for it); released when the engine ends.
rv::ClientDataset* exec_sql_dataset();
void exec_sql_release();

} // namespace rvs
