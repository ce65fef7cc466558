#pragma once
// Creates embedded databases and fills them from the SQL script files of
// schema/ (DDL and demo data).
//
// Script convention: a statement ends with its terminator (";" unless a
// "SET TERM" line switched it) outside string literals and quoted names;
// "--" comments run to the end of the line and "/* */" comments are allowed
// too. "SET TERM <new> <old>" lines only switch the terminator and are not
// executed, so that PSQL bodies keep their own semicolons.

#include "platform/sys/error.h"

#include <QList>
#include <QString>
#include <stdexcept>

namespace rv::db {
class Connection;
}

// Every failure of the loader: a Chinese text naming the script, the line and
// the first line of the failing statement, followed by the driver's text.
class SchemaError : public rv::Error {
public:
    using rv::Error::Error;
};

struct SqlStatement {
    QString text; // without comments and terminator, trimmed
    int line = 0; // line of the script where the statement starts (1-based)
};

// Splits a script into its statements. Raises SchemaError for an unterminated
// string literal, quoted name or block comment, or a SET TERM without a
// terminator; text after the last terminator that is not blank is a
// statement of its own.
QList<SqlStatement> split_sql_script(const QString& script, const QString& source_name);

// Runs every statement of the script on the connection, each in its own
// transaction (DDL must be committed before later statements see the
// objects). The connection must be open and outside an explicit transaction.
// The first failing statement stops the run with SchemaError; what ran before
// it stays.
void apply_sql_script(rv::db::Connection& connection, const QString& script,
                      const QString& source_name);
// The same for a UTF-8 script file; a file that cannot be read raises
// SchemaError.
void apply_sql_file(rv::db::Connection& connection, const QString& file_name);

// Page size the databases are created with at least (keys on long names need it).
inline constexpr int schema_min_page_size = 8192;

// Creates a new database (UTF8, page size at least schema_min_page_size) and
// applies the script files in order. An existing file is never overwritten
// (SchemaError); when creating or applying fails, a database file made here
// is removed again, so a later run starts clean.
void create_schema_database(const QString& database, const QString& user,
                            const QString& password, const QStringList& script_files);
