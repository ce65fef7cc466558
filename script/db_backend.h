#pragma once
// The script engine's database side over the platform's data layer: every
// select statement owns a query object (client dataset, provider and SQL
// dataset), every command a command dataset, every exec of a database
// procedure a stored-procedure component. The SQL texts come from the
// rewriting for Firebird (sql_rewrite.h). Temporary script texts (pooled
// entries) take their query and command objects from one process-wide pool
// instead of creating and destroying them for each text.
//
// The object store part (load_source, get_stamp) is delegated to a store
// given by the caller; without one an in-memory store is used.

#include "script/script_db.h"

#include <memory>
#include <vector>

namespace rv {
class ClientDataset;
class Provider;
class SqlQuery;
} // namespace rv

namespace rvs {

class DbBackend : public ScriptDb {
public:
    DbBackend();
    ~DbBackend() override;
    DbBackend(const DbBackend&) = delete;
    DbBackend& operator=(const DbBackend&) = delete;

    // Where objects are loaded from (nullptr: the built-in memory store).
    void set_object_store(ScriptDb* store);
    MemoryScriptDb& memory_store() { return m_memory; }

    bool load_source(const QString& name, QString* source, QString* stamp) override;
    QString get_stamp(const QString& name) override;

    void compile_select(Tuser_fun* obj, Tmdl_rec* node) override;
    void compile_command(Tuser_fun* obj, Tmdl_rec* node) override;
    std::unique_ptr<ScriptProc> create_procedure(Tuser_fun* obj, Tprc_rec* prc) override;
    std::unique_ptr<ScriptQuery> create_query(Tuser_fun* obj, Tsql_rec* sql) override;
    std::unique_ptr<ScriptCommand> create_command(Tuser_fun* obj, Tcmd_rec* cmd) override;

    // Pool slots made so far, and how many of them are handed out.
    int pool_size() const { return int(m_slots.size()); }
    int pool_in_use() const;

    // One query object: what the executor opens and callers read.
    struct QueryParts;
    // One command object.
    struct CommandParts;

private:
    struct Slot {
        bool in_use = false;
        std::uint8_t kind = 0; // statement kind: 5 query, 6 command
        std::unique_ptr<QueryParts> query;
        std::unique_ptr<CommandParts> command;
    };
    friend class DbQuery;
    friend class DbCommand;
    QueryParts* take_query(Connection* c, int* slot);
    CommandParts* take_command(Connection* c, int* slot);
    void give_back(int slot);

    ScriptDb* m_store = nullptr;
    MemoryScriptDb m_memory;
    std::vector<Slot> m_slots;
};

// The client dataset of a select's query object (what fun_open hands to its
// callers), nullptr for a query that is not one of ours.
rv::ClientDataset* query_dataset(ScriptQuery* query);
// Name of the query object's provider ("prd_" and a number).
QString query_provider_name(ScriptQuery* query);
// Database name of the procedure component of an exec (qualifiers as
// written, the procedure's own name upper-cased).
QString procedure_component_name(ScriptProc* proc);

} // namespace rvs
