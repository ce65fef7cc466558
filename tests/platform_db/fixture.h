#pragma once
// Each test gets its own embedded database files in a temporary folder.

#include "platform/db/connection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace rvtest {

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

    std::unique_ptr<rv::db::Connection> open(const QString& path, bool readOnly = false)
    {
        auto c = std::make_unique<rv::db::Connection>();
        c->setDatabase(path);
        c->setUser(QStringLiteral("SYSDBA"));
        c->setPassword(QStringLiteral("masterkey"));
        c->setReadOnly(readOnly);
        c->open();
        return c;
    }

    QTemporaryDir dir;
    std::unique_ptr<rv::db::Connection> conn;
};

// Runs a statement and returns its message, or an empty text when it worked.
template <typename F>
QString errorOf(F&& f)
{
    try {
        f();
    } catch (const rv::db::DbError& e) {
        return e.message();
    }
    return QString();
}

} // namespace rvtest
