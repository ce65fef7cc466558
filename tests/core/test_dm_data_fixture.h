#pragma once
// A data module over real embedded databases made from schema/ in a
// temporary folder: system, log and business database.

#include "support/schema_db.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <memory>

namespace dmtest {

using testsupport::db_pwd;
using testsupport::db_user;

// The schema databases and an empty one, shared by the tests of a process.
struct Databases : testsupport::SchemaDatabases {
    QString plain = testsupport::create_db(dir.filePath(QStringLiteral("plain.fdb")));
};

class DmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        trans_connections.clear();
        dbs = &testsupport::per_process<Databases>();
        dm = std::make_unique<TDm_Data>();
        testsupport::connect_data_module(*dm, *dbs);
    }

    void TearDown() override
    {
        dm.reset();
        trans_connections.clear();
        globals_free();
    }

    static void connect(rv::db::Connection& c, const QString& path) { testsupport::connect(c, path); }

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
