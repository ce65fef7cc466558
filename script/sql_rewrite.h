#pragma once
// Rewriting of the SQL that scripts embed (T-SQL forms) into Firebird's
// dialect: the statement text is rebuilt from the statement's tokens, script
// variables become bind parameters, tables qualified with a database name are
// bound to that database's connection, and statements that span databases are
// refused.

#include "script/model.h"

#include <QString>
#include <vector>

namespace rvs {

// What the rewriting found out about one statement besides its text.
struct SqlBuild {
    QString text;
    // Databases the statement names (qualified tables, and the object's own
    // connection for unqualified ones); one entry per database.
    struct Db {
        QString name;
        Connection* connection = nullptr;
    };
    std::vector<Db> databases;
    // The statement names a "#" temporary table.
    bool temp = false;
    // The last qualified table: the statement runs on its database.
    bool db_bound = false;
    QString db_name;
    Connection* db_connection = nullptr;
    // An insert's target ("into" after "insert") and source ("from").
    bool has_into = false, has_from = false;
    QString into_db, from_db;
    Connection* into_connection = nullptr;
    Connection* from_connection = nullptr;
};

// Builds the Firebird text of a select (kind 5) or command (kind 6) node:
// takes the select-list targets out of a select (they become the query's
// into-variables), rewrites the tokens, and refuses statements that span
// databases. Raises script errors positioned at the node. Runs while the
// statement's tokens still exist (at link time).
void compile_sql(Tuser_fun* obj, Tmdl_rec* node, SqlBuild* out);

// One SQL text translated for the database engine (reports, filters,
// selection lists). Empty when the text has no token.
QString sql_translate(const QString& text);

// The bind parameter as written into a select list, typed by its variable.
QString select_param_cast(const QString& bind, const Tvar_rec* v);

// For an insert..select: "select <columns> from <table> where 1=0 "; empty
// when the statement is not of that form. Call after compile_sql (the table
// token then holds its bare name).
QString insert_target_query(Tmdl_rec* node);

// The insert..select text cut to begin at its select (the part that reads the
// rows); empty when there is none.
QString cut_to_select(const QString& text, const QString& target_query);

// Name of a database stored procedure as written in an exec: the qualifiers
// keep their case, the procedure's own name is upper-cased (Firebird's
// folding of unquoted names).
QString db_procedure_name(const QString& written);

// Component name under which a connection is known (trans_connections), else
// the connection's object name; empty for none.
QString connection_name(Connection* connection);

// The connection listed under a database name in trans_connections (case
// ignored), nullptr when none.
Connection* database_connection(const QString& name);

} // namespace rvs
