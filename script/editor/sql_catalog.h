#pragma once
// What the script editor offers from the database it works on: the names of
// the user tables and views, procedures and functions for the highlighter
// and the completion lists, and a table's columns (a procedure's
// parameters) as the completion's table items. Read from Firebird's system
// tables, names bound as parameters.

#include "script/editor/sql_keywords.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace rv {
class IniFile;
}
namespace rv::db {
class Connection;
}

namespace rvs {

class SqlCatalog {
public:
    explicit SqlCatalog(rv::db::Connection* connection = nullptr) : m_connection(connection) {}
    void SetConnection(rv::db::Connection* connection);
    rv::db::Connection* Connection() const { return m_connection; }

    // Names in alphabetical order; unquoted (upper-case) names in lower case.
    QStringList TableNames() const;     // tables and views of the user
    QStringList ProcedureNames() const; // outside packages
    QStringList FunctionNames() const;  // outside packages, external ones included

    // The completion's host callback: the items of a title, one a line, in
    // position order: a table's or view's columns, a procedure's input then
    // output parameters. Items read once are kept; "rest=yes" coming in
    // reads them anew. Nothing for an unknown name or without a connection.
    void GetTableItems(const QString& title, TtkTokenKind kind, QString& items);
    QStringList ReadItems(const QString& name, TtkTokenKind kind) const;

private:
    QStringList names(const QString& sql) const;

    rv::db::Connection* m_connection = nullptr;
    QHash<QString, QStringList> m_items; // by lower-case name and kind
};

// The script editor's answer to the highlighter's host event: the words of
// key = kind name in section = dialect name of the settings file; nothing
// when either name is empty.
void read_extra_keywords(const rv::IniFile& ini, const QString& dialectName, const QString& kindName,
                         QString& words);

} // namespace rvs
