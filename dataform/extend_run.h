#pragma once
// Running a form's extensions with the form's values. These are the small
// runners that the report forms' "init" and "free" phases need: a stored
// script procedure or a statement text of an extension, prepared once into
// the extension's record and run with the form's parameter values bound.
// The full extension command (kinds, questions, the parameter dialog,
// transactions, return values, logging) builds on them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class TF_dbchild;
struct Textend_rec;
struct Ttable_property_rec;
namespace rvs {
struct Tfun_rec;
}

namespace rv {
class ClientDataset;
class Field;
class Dataset;
namespace db {
struct Param;
class Params;
}
} // namespace rv

// An assist definition of a table's popup: what the target program is
// reopened with. key is the menu number, "_" and the table number.
struct Tass_rec {
    QString key;
    QString limit_params; // the parameter mapping text
    QString ass_sql1, ass_sql2, ass_sql3;
};

// Gives a parameter list the values of an extension's parameter records.
// For an extension other than "00" each parameter is first offered to the
// form's default hook (get_param_default); otherwise the extension's record
// named like it (base name plus range suffix, else base name) gives its value
// when it has a default. An empty value is null.
void fill_extend_params(TF_dbchild& form, rv::db::Params& params, const QString& extend_no);

// The value a parameter's default text stands for, by the default's kind:
// "1" a system value, "2" the master row's field, "4" a form variable (found
// is false when the form has none of that name), else the text itself.
QString param_default_text(TF_dbchild& form, const QString& kind, const QString& text, bool& found);
// Sets the parameter to the text; an empty text makes it null.
void param_set_text_or_clear(rv::db::Param& param, const QString& text);

// Runs the extension's prc_nm as a stored script procedure. Raises
// "传入的参数为空" without an extension and "运行语句失败：" + name when
// there is nothing to run by that name; errors of the run pass through.
void run_extend_prc(TF_dbchild& form, Textend_rec* extension);

// Runs the extension's prc_nm as a statement text, the given fields' values
// bound last by name; returns its result set (nullptr when none).
rv::ClientDataset* run_extend_sql(TF_dbchild& form, Textend_rec* extension, const QList<rv::Field*>& fields);

// The form's extensions of one phase (data key exec_type "init" or "free"),
// in list order: "prc" ones through run_extend_prc, "sql" ones through
// run_extend_sql; the first error ends the loop and is raised again with
// its own text.
void run_init_extends(TF_dbchild& form);
void run_free_extends(TF_dbchild& form);

// --- audit runs ------------------------------------------------------------------
// A check procedure of an audit flow, run as an extension of kind "check":
// no question, no parameter dialog, no log and no transaction of its own
// (the check holds one). "prc" runs a stored script procedure, "sql" a
// statement text; the parameters are filled as for any extension, then the
// values still missing from the fields of `row`'s current record. "dll" and
// "obj" are refused until the form has plug-ins and program forms; any
// other kind raises "未指定审核对象类型". `values` go to the parameters so
// named when the procedure declares them (bill_type, checked ...). A "prc"
// step succeeds only by setting @return_succ to "succ" (a procedure without
// the parameter fails too); else its @return_data, or "执行过程失败", is
// shown and the result is false.
bool run_check_extend(TF_dbchild& form, Textend_rec& operation, rv::ClientDataset* row,
                      const std::vector<std::pair<QString, QVariant>>& values = {});
// The form's assist definition of that key; nullptr when it has none.
Tass_rec* get_ass_rec(TF_dbchild& form, const QString& key);

// A procedure of the script engine by name, run with its parameters filled
// from system values, the form's variables, the parameter records and the
// fields (last, by name); raises "运行语句失败：" + name when there is no such
// procedure. The parameter list after the run.
rv::db::Params exec_prc_with_fields(TF_dbchild& form, const QString& name, const QList<rv::Field*>& fields);
// A statement text run the same way; its result (nullptr when none). Raises
// "运行查询语句失败：" + text.
std::unique_ptr<rv::Dataset> open_sql_with_fields(TF_dbchild& form, const QString& text,
                                                  const QList<rv::Field*>& fields);
// Opens a table whose select text is a script: the table's dataset receives
// the rows of the script's result.
void open_script_table(TF_dbchild& form, Ttable_property_rec* table);

// --- the procedure run of an extension, in two halves ---------------------------
// The run of exec_extend_prc around the question and the parameter dialog:
// extend_prc_prepare gets the procedure (script object, else the database's
// stored procedure of that name) into the data module's procedure component,
// rebuilds and fills its parameter list; extend_prc_execute runs it in one
// transaction (unless limit_Trans), reads the return values before the commit
// and rolls back on a reported failure. Both raise on errors; the caller
// shows them. An audit run (kind "check") counts an empty @return_succ as a
// failure.
struct Textend_prc_run {
    rvs::Tfun_rec* entry = nullptr; // null: the database's stored procedure
    rv::db::Params* params = nullptr;
    QString return_data, return_type, return_succ;
    qint64 elapsed_ms = 0;
};
void extend_prc_prepare(TF_dbchild& form, Textend_rec* extension, Textend_prc_run& run);
// True on success; false (after rolling back) with run.return_data holding the
// message when the procedure reported a failure.
bool extend_prc_execute(TF_dbchild& form, Textend_rec* extension, Textend_prc_run& run);

// The whole seconds of a run, rounded, in the success line
// opr_succ + line break + opr_time + ": " + seconds.
QString extend_success_text(qint64 elapsed_ms);
