#pragma once
// Helpers for the dataset tests: an in-memory dataset of a few typed columns,
// and embedded databases made in a temporary folder.

#include "support/db.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"

#include <gtest/gtest.h>

namespace rvtest {

inline QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rv::DataError& e) {
        return e.message();
    } catch (const rv::db::DbError& e) {
        return e.message();
    }
    return QString();
}

// id integer, name varchar(20), qty numeric(18,4), day date
inline void defineItems(rv::ClientDataset& ds)
{
    ds.addFieldDef(QStringLiteral("ID"), rv::FieldType::Integer, 0, true);
    ds.addFieldDef(QStringLiteral("NAME"), rv::FieldType::String, 20);
    ds.addFieldDef(QStringLiteral("QTY"), rv::FieldType::Decimal, 18, false, 4);
    ds.addFieldDef(QStringLiteral("DAY"), rv::FieldType::Date);
}

inline void addItem(rv::ClientDataset& ds, int id, const QString& name, const QString& qty, const QDate& day)
{
    ds.append();
    ds.fieldByName(QStringLiteral("ID"))->setValue(id);
    ds.fieldByName(QStringLiteral("NAME"))->setValue(name.isNull() ? QVariant() : QVariant(name));
    ds.fieldByName(QStringLiteral("QTY"))->setValue(qty.isNull() ? QVariant() : QVariant(qty));
    ds.fieldByName(QStringLiteral("DAY"))->setValue(day.isValid() ? QVariant(day) : QVariant());
    ds.post();
}

// The ids of the visible records, in order (moves to the first record).
inline QList<int> ids(rv::Dataset& ds)
{
    QList<int> out;
    for (ds.first(); !ds.eof(); ds.next())
        out << ds.fieldByName(QStringLiteral("ID"))->asInteger();
    return out;
}

using testsupport::DbTest;

} // namespace rvtest
