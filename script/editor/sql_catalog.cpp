/*
 * Queries Firebird's system tables through a borrowed connection and turns the rows into names for
 * the highlighter and the popup. The three name lists run their query anew at each call, through
 * names(). Table items go another way: GetTableItems answers from m_items and calls ReadItems when
 * the entry is absent or a fresh read is asked for. SetConnection empties that cache, so one
 * database's items don't show up for another.
 */
#include "script/editor/sql_catalog.h"

#include "platform/db/connection.h"
#include "platform/sys/ini_file.h"

namespace rvs {

namespace {

// Firebird keeps unquoted names in upper case; they read better in the
// lower case the scripts are written in. Quoted names keep their spelling.
QString shown_name(QString name)
{
    // The system tables pad names with blanks, so the trim comes first. "ORDERS   " becomes
    // orders; "Orders" differs from its upper-case form and stays as it is.
    name = name.trimmed();
    return name == name.toUpper() ? name.toLower() : name;
}

} // namespace

void SqlCatalog::SetConnection(rv::db::Connection* connection)
{
    m_connection = connection;
    m_items.clear();
}

QStringList SqlCatalog::names(const QString& sql) const
{
    QStringList out;
    if (!m_connection || !m_connection->connected())
        return out;
    rv::db::Statement st(m_connection);
    st.setSql(sql);
    st.execute();
    while (st.fetch())
        out << shown_name(st.stringValue(0));
    return out;
}

QStringList SqlCatalog::TableNames() const
{
    return names(QStringLiteral("select rdb$relation_name from rdb$relations "
                                "where coalesce(rdb$system_flag, 0) = 0 order by rdb$relation_name"));
}

QStringList SqlCatalog::ProcedureNames() const
{
    return names(QStringLiteral("select rdb$procedure_name from rdb$procedures "
                                "where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null "
                                "order by rdb$procedure_name"));
}

QStringList SqlCatalog::FunctionNames() const
{
    return names(QStringLiteral("select rdb$function_name from rdb$functions "
                                "where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null "
                                "order by rdb$function_name"));
}

QStringList SqlCatalog::ReadItems(const QString& name, TtkTokenKind kind) const
{
    QStringList out;
    if (!m_connection || !m_connection->connected() || name.isEmpty())
        return out;
    rv::db::Statement st(m_connection);
    // A name typed in lower case stands for the upper-case name Firebird
    // keeps; a quoted name is found as it is spelled.
    if (kind == tkProcedure)
        st.setSql(QStringLiteral(
            "select rdb$parameter_name from rdb$procedure_parameters "
            "where (rdb$procedure_name = cast(:name as varchar(255)) "
            "or rdb$procedure_name = upper(cast(:uname as varchar(255)))) and rdb$package_name is null "
            "order by rdb$parameter_type, rdb$parameter_number"));
    else
        st.setSql(QStringLiteral("select rdb$field_name from rdb$relation_fields "
                                 "where rdb$relation_name = cast(:name as varchar(255)) "
                                 "or rdb$relation_name = upper(cast(:uname as varchar(255))) "
                                 "order by rdb$field_position"));
    st.params().byName(QStringLiteral("name")).setValue(name);
    st.params().byName(QStringLiteral("uname")).setValue(name);
    st.execute();
    while (st.fetch())
        out << shown_name(st.stringValue(0));
    return out;
}

void SqlCatalog::GetTableItems(const QString& title, TtkTokenKind kind, QString& items)
{
    // 1 marks a procedure and 0 any other kind, so a table and a procedure of one name keep
    // separate entries: Orders as a table is stored under 0:orders.
    const QString key = QString::number(int(kind == tkProcedure)) + u':' + title.toLower();
    // items carries the request in and the answer out, so the request is read before the last line
    // overwrites it.
    const bool again = items == QLatin1String("rest=yes");
    auto it = m_items.find(key);
    // An empty answer is stored too: an unknown name costs one query and then stays empty until a
    // forced read or a call of SetConnection.
    if (again || it == m_items.end())
        it = m_items.insert(key, ReadItems(title, kind));
    items = it->join(u'\n');
}

void read_extra_keywords(const rv::IniFile& ini, const QString& dialectName, const QString& kindName,
                         QString& words)
{
    // A kind or dialect without a name leaves words as the caller passed it.
    if (dialectName.isEmpty() || kindName.isEmpty())
        return;
    words = ini.readString(dialectName, kindName, QString());
}

} // namespace rvs
