#pragma once
// Helpers for the dataset tests: an in-memory dataset of a few typed columns,
// and embedded databases made in a temporary folder.

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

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

class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn = open(newDatabase(QStringLiteral("main.fdb")));
    }

    QString newDatabase(const QString& name)
    {
        const QString path = dir.filePath(name);
        rv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        return path;
    }

    std::unique_ptr<rv::db::Connection> open(const QString& path)
    {
        auto c = std::make_unique<rv::db::Connection>();
        c->setDatabase(path);
        c->setUser(QStringLiteral("SYSDBA"));
        c->setPassword(QStringLiteral("masterkey"));
        c->open();
        return c;
    }

    QTemporaryDir dir;
    std::unique_ptr<rv::db::Connection> conn;
};

} // namespace rvtest
