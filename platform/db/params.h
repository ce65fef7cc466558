#pragma once
// Parameter lists of statements, queries and stored procedures.

#include "platform/value/value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace rv::db {

enum class ParamDirection { Input, Output, InputOutput, Result };

struct Param {
    QString name;                              // as written, may begin with "@"
    FieldType type = FieldType::Unknown;       // Unknown: taken from the value
    ParamDirection direction = ParamDirection::Input;
    int size = 0;
    int scale = 0;
    QVariant value;                            // null QVariant (isNull) = SQL NULL
    bool assigned = false;                     // false: never given a value

    bool isNull() const { return !value.isValid() || value.isNull(); }
    void setValue(const QVariant& v) { value = v; assigned = true; }
    void clear() { value = QVariant(); assigned = true; }   // explicit NULL
    QString asString() const;
};

// Ordered list; duplicates kept; lookups ignore case.
class Params {
public:
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    Param& operator[](int i) { return m_items[i]; }
    const Param& operator[](int i) const { return m_items[i]; }
    Param& add(const QString& name, FieldType type = FieldType::Unknown,
               ParamDirection dir = ParamDirection::Input);
    void clear() { m_items.clear(); }
    // First parameter of that name (case ignored), or nullptr.
    Param* find(const QString& name);
    const Param* find(const QString& name) const;
    // Like find() but raises rv::db::DbError "Parameter 'x' not found" style text.
    Param& byName(const QString& name);
    // Sets every parameter of that name (all duplicates); returns how many.
    int setValue(const QString& name, const QVariant& value);
    QList<Param>::iterator begin() { return m_items.begin(); }
    QList<Param>::iterator end() { return m_items.end(); }
    QList<Param>::const_iterator begin() const { return m_items.begin(); }
    QList<Param>::const_iterator end() const { return m_items.end(); }

private:
    QList<Param> m_items;
};

// Rewrites the ":name" markers of an SQL text as positional "?" and returns
// the names in text order (a name used twice is listed twice). Markers inside
// string literals, quoted identifiers and comments, and "::", are left alone.
// Texts of DDL statements (whose PSQL bodies use ":variable") are returned
// unchanged; in EXECUTE BLOCK only the input declarations before its AS are
// looked at.
QString positionalSql(const QString& sql, QStringList* names);

// The "?" markers of a positional text (outside literals, quoted identifiers
// and comments) replaced by ":<prefix><k>", k counting from 0 in text order;
// *count gets the number of markers.
QString namedMarkers(const QString& sql, const QString& prefix, int* count);

} // namespace rv::db
