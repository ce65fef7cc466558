#pragma once
// The one seam between the script engine and the database: the object store,
// the SQL text of select, command and exec statements, and the query, command
// and stored-procedure objects that run them. The data layer implements it;
// without one, the engine uses MemoryScriptDb (object store in memory, every
// database statement compiles and refuses to run).

#include "script/model.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace rvs {

// One value bound to a parameter of a database statement.
struct BindValue {
    QString name;
    bool is_null = true;
    bool is_datetime = false; // "@@getdate": the session clock at bind time
    QDateTime date;
    QString text;
};
using BindList = std::vector<BindValue>;

// Rows of a select: what the executor and the cursors need of a dataset.
class ScriptQuery {
public:
    virtual ~ScriptQuery();
    virtual QStringList param_names() const = 0;
    virtual void open(const BindList& binds) = 0; // positioned on the first row
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual int record_count() const = 0;
    virtual bool eof() const = 0;
    virtual void next() = 0;
    virtual int field_count() const = 0;
    virtual bool field_is_null(int i) const = 0;
    virtual QString field_text(int i) const = 0;
    // A whole-number or decimal field's value as a scaled integer, so that a
    // numeric or integer variable can take it without going through its text
    // (which reads back as exactly that number). False for any other field and
    // for null; the caller then takes field_text.
    virtual bool field_exact(int i, qint64* coef, int* scale) const;
    // field_is_null and field_exact in one look at the field, for a fetch
    // that runs once a row: cell_exact with the scaled integer, cell_null, or
    // cell_other for a field only its text gives.
    enum CellKind { cell_null, cell_exact, cell_other };
    virtual CellKind field_cell(int i, qint64* coef, int* scale) const;
    virtual void clear_filter() {}
    // A cursor reads its rows once, forward: the query need not keep the rows
    // it has passed. Takes effect at the next open.
    virtual void set_forward_only(bool) {}
};

class ScriptCommand {
public:
    virtual ~ScriptCommand();
    virtual QStringList param_names() const = 0;
    virtual int execute(const BindList& binds) = 0; // rows affected
};

// A stored procedure of the database.
struct ProcParam {
    QString name;
    bool is_input = true;
    bool is_output = false;
};
class ScriptProc {
public:
    virtual ~ScriptProc();
    virtual std::vector<ProcParam> params() const = 0;
    // inputs by parameter name; returns the output values by parameter name
    virtual QMap<QString, BindValue> execute(const BindList& inputs) = 0;
};

class ScriptDb {
public:
    virtual ~ScriptDb();
    // Object store. load_source: false when the store does not hold the name.
    virtual bool load_source(const QString& name, QString* source, QString* stamp) = 0;
    virtual QString get_stamp(const QString& name) = 0;

    // Called by the linking pass while the statement's tokens still exist: builds
    // the statement's SQL text (select-list targets become the query's into
    // variables) and creates its database object.
    virtual void compile_select(Tuser_fun* obj, Tmdl_rec* node);
    virtual void compile_command(Tuser_fun* obj, Tmdl_rec* node);
    // For an exec whose callee is neither a built-in nor a script object.
    virtual std::unique_ptr<ScriptProc> create_procedure(Tuser_fun* obj, Tprc_rec* prc);

    // The statement objects (the base class gives objects that refuse to run).
    virtual std::unique_ptr<ScriptQuery> create_query(Tuser_fun* obj, Tsql_rec* sql);
    virtual std::unique_ptr<ScriptCommand> create_command(Tuser_fun* obj, Tcmd_rec* cmd);
};

// Plain text of a statement from its tokens: variables become ":name" bind
// parameters, string constants are quoted. The database layer replaces this
// with the full rewriting for its engine.
QString plain_sql_text(Tuser_fun* obj, Tstatement_rec* first, Tstatement_rec* end, QStringList* binds);

// Object store in memory, for tests and the runner.
class MemoryScriptDb : public ScriptDb {
public:
    void put(const QString& name, const QString& source, const QString& stamp = "0");
    void remove(const QString& name);
    bool load_source(const QString& name, QString* source, QString* stamp) override;
    QString get_stamp(const QString& name) override;

private:
    QMap<QString, QPair<QString, QString>> m_objects;
};

} // namespace rvs
