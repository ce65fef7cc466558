#pragma once
// Real embedded system, log and business databases made from schema/ in a
// temporary folder, a data module connected to them, the session globals of
// a logged-in user, and the metadata caches filled from the system database.
// Every test starts from empty rows in the tables these tests write.

#include "shell/session_lists.h"

#include "support/schema_db.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"

#include <gtest/gtest.h>

#include <memory>

namespace shelltest {

using testsupport::db_pwd;
using testsupport::db_user;

// Made once per process.
struct Databases : testsupport::SchemaDatabases {
    Databases()
    {
        // A master-data table for the lookups and the coding rules.
        testsupport::open_db(erp)->execute(
            QStringLiteral("CREATE TABLE T_ITEM (ITEM_NO VARCHAR(30) NOT NULL PRIMARY KEY, "
                           "ITEM_NM VARCHAR(50), ITEM_KIND VARCHAR(10))"));
    }
};

class ShellDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        trans_connections.clear();
        dbs = &testsupport::per_process<Databases>();
        dm_data_create();
        dm = Dm_Data;
        testsupport::connect_data_module(*dm, *dbs);
        static const char* const sys_tables[] = {
            "P_PURVIEW", "P_PROGRAM_EXTEND", "P_EXTEND_PURVIEW", "P_PROGRAM_PARAM", "P_PROGRAM_PARAM_EXT",
            "P_SELECT", "P_MULTI_SELECT", "P_VARIBLES", "P_USER_VARIBLES", "P_BILL_PURVIEW", "P_SYS_GROUP",
            "P_FIELD_PERPTY"};
        for (const char* t : sys_tables)
            dm->morvi_sys.execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        static const char* const erp_tables[] = {"CMSMM", "CMSMQ", "CMSMA", "ACTMG", "CMSMF",
                                                 "CMSMB", "CMSAC", "T_ITEM"};
        for (const char* t : erp_tables)
            dm->morvi_erp.execute(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        dm->morvi_log.execute(QStringLiteral("DELETE FROM P_SYS_LOGM"));

        cur_sys_id = QStringLiteral("1");
        cur_user_no = QStringLiteral("u1");
        cur_user_nm = QStringLiteral("张三");
        cur_is_admin = false;
        cur_log_level = 3;
        cur_fact_no = QStringLiteral("F1");
        cur_database_no = QStringLiteral("erp");
        db_read_only = false;
        local_cur_no.clear();
        cur_acc_rule.clear();
        money_digits = 0;
        price_digits = 0;
        lists = std::make_unique<TSession_lists>();
        set_session_lists(lists.get());
    }

    void TearDown() override
    {
        set_session_lists(nullptr);
        lists.reset();
        dm_data_free();
        dm = nullptr;
        trans_connections.clear();
        globals_free();
    }

    static void connect(rv::db::Connection& c, const QString& path) { testsupport::connect(c, path); }

    // Global parameters as the start-up leaves them for the session.
    void session_params()
    {
        rv::msg::Recorder quiet;
        load_session_params();
    }

    // Copies a metadata table of the system database into a cache.
    void fill_cache(rv::ClientDataset& cache, const QString& sql)
    {
        rv::SqlQuery q(&dm->morvi_sys);
        q.setSql(sql);
        q.open();
        cache.setData(q.toPacket(false));
        q.close();
    }
    void fill_caches()
    {
        TDm_sys_data& s = dm->part<TDm_sys_data>();
        fill_cache(s.dbc_program_extend, QStringLiteral("select * from p_program_extend where sys_id=1"));
        fill_cache(s.dbc_program_param, QStringLiteral("select * from p_program_param where sys_id=1"));
        fill_cache(s.dbc_select, QStringLiteral("select * from p_select where sys_id=1"));
        fill_cache(s.dbc_sys_group, QStringLiteral("select * from p_sys_group where sys_id=1"));
        fill_cache(s.dbc_field_perty, QStringLiteral("select * from p_field_perpty where sys_id=1"));
    }

    int sys_exec(const QString& sql) { return dm->morvi_sys.execute(sql); }
    int erp_exec(const QString& sql) { return dm->morvi_erp.execute(sql); }

    Databases* dbs = nullptr;
    TDm_Data* dm = nullptr;
    std::unique_ptr<TSession_lists> lists;
};

} // namespace shelltest
