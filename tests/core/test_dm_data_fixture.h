#pragma once
// A data module over real embedded databases made from schema/ in a
// temporary folder: system, log and business database.

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/schema_loader.h"
#include "platform/db/connection.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace dmtest {

inline QString schema_file(const char* name)
{
    // Set by ctest; run by hand, the tests expect to start in the source tree.
    QString dir = qEnvironmentVariable("RV_SCHEMA_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("schema");
    return QDir(dir).filePath(QString::fromLatin1(name));
}

inline const QString db_user = QStringLiteral("SYSDBA");
inline const QString db_pwd = QStringLiteral("masterkey");

// Databases shared by the tests of one suite (each test runs in a process of
// its own under ctest, so nothing is shared between processes).
class Databases {
public:
    static Databases& get()
    {
        static Databases d;
        return d;
    }
    QString sys, log, erp, plain;

private:
    Databases()
    {
        EXPECT_TRUE(dir.isValid());
        sys = dir.filePath(QStringLiteral("rv_sys.fdb"));
        log = dir.filePath(QStringLiteral("rv_log.fdb"));
        erp = dir.filePath(QStringLiteral("erp.fdb"));
        plain = dir.filePath(QStringLiteral("plain.fdb"));
        create_schema_database(sys, db_user, db_pwd, {schema_file("sys.sql")});
        create_schema_database(log, db_user, db_pwd, {schema_file("log.sql")});
        create_schema_database(erp, db_user, db_pwd, {schema_file("business.sql")});
        rv::db::Connection::createDatabase(plain, db_user, db_pwd);
    }
    QTemporaryDir dir;
};

class DmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        trans_connections.clear();
        dbs = &Databases::get();
        dm = std::make_unique<TDm_Data>();
        connect(dm->morvi_sys, dbs->sys);
        connect(dm->morvi_log, dbs->log);
        connect(dm->morvi_erp, dbs->erp);
    }

    void TearDown() override
    {
        dm.reset();
        trans_connections.clear();
        globals_free();
    }

    static void connect(rv::db::Connection& c, const QString& path)
    {
        c.setDatabase(path);
        c.setUser(db_user);
        c.setPassword(db_pwd);
        c.open();
    }

    // The login's list of the other connected databases.
    void list_other_connections()
    {
        trans_connection_add(QStringLiteral("morvi_sys"), &dm->morvi_sys);
        trans_connection_add(QStringLiteral("morvi_log"), &dm->morvi_log);
    }

    // What a fresh attachment of the database sees.
    static int count_in(const QString& path, const QString& sql)
    {
        rv::db::Connection c;
        connect(c, path);
        return c.scalar(sql).toInt();
    }

    Databases* dbs = nullptr;
    std::unique_ptr<TDm_Data> dm;
};

} // namespace dmtest
