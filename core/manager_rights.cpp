/*
 * Wires nine query, provider and dataset chains to the system connection and refills them for the
 * current manager. Construction only prepares the chains and their parameters; rows are read when
 * load_manager_purview opens the datasets one after another.
 */
#include "core/manager_rights.h"

#include "core/globals.h"

namespace {

void setup(TDm_manager_rights::Cache& c, rv::db::Connection* connection, const char* sql, const char* name)
{
    c.query.setObjectName(QStringLiteral("dbs_") + QLatin1String(name));
    c.query.setConnection(connection);
    c.query.setSql(QString::fromUtf8(sql));
    c.provider.setObjectName(QStringLiteral("prd_") + QLatin1String(name));
    c.provider.setDataset(&c.query);
    c.data.setObjectName(QStringLiteral("dbc_") + QLatin1String(name));
    c.data.setProvider(&c.provider);
    // Comes last because the parameters are fetched through the provider, which needs its query,
    // connection and SQL in place.
    c.data.fetchParams();
}

} // namespace

TDm_manager_rights::TDm_manager_rights(TDm_Data& dm)
{
    rv::db::Connection* sys = &dm.morvi_sys;
    // This table is matched on its manager_no column, the other eight on user_no. The markers are
    // :db_no and :manager_no in all nine, which lets one loop fill them.
    setup(user_opr, sys, "select user_no from p_user_opr where sys_id= :db_no and manager_no = :manager_no",
          "user_opr");
    setup(user_roles, sys, "select role_no from p_user_roles where sys_id= :db_no and user_no = :manager_no",
          "user_roles");
    setup(manager_purview, sys, "select * from p_purview where sys_id= :db_no and user_no = :manager_no",
          "manager_purview");
    setup(manager_check, sys, "select * from p_check_purview where sys_id= :db_no and user_no = :manager_no",
          "manager_check");
    setup(manager_bill, sys, "select * from p_bill_purview where sys_id= :db_no and user_no = :manager_no",
          "manager_bill");
    setup(manager_fgroup, sys, "select * from p_fgroup_purview where sys_id= :db_no and user_no = :manager_no",
          "manager_fgroup");
    setup(manager_rang, sys, "select * from p_rang_purview where sys_id= :db_no and user_no = :manager_no",
          "manager_rang");
    setup(manager_extend, sys, "select * from p_extend_purview where sys_id= :db_no and user_no = :manager_no",
          "manager_extend");
    setup(manager_database, sys,
          "select * from p_database_purview where sys_id= :db_no and user_no = :manager_no", "manager_database");
}

TDm_manager_rights::~TDm_manager_rights() = default;

void load_manager_purview()
{
    // Returns before touching the caches, so whatever they held stays as it was.
    if (cur_is_admin)
        return;
    TDm_manager_rights& r = Dm_Data->part<TDm_manager_rights>();
    for (rv::ClientDataset* ds : {&r.dbc_user_opr, &r.dbc_user_roles, &r.dbc_manager_purview, &r.dbc_manager_check,
                                  &r.dbc_manager_extend, &r.dbc_manager_rang, &r.dbc_manager_fgroup,
                                  &r.dbc_manager_bill, &r.dbc_manager_database}) {
        // Closed first so that open() below reads again with the new values instead of keeping the
        // previous manager's rows.
        ds->close();
        for (rv::db::Param& p : ds->params())
            p.clear();
        ds->params().setValue(QStringLiteral("db_no"), cur_database_no);
        ds->params().setValue(QStringLiteral("manager_no"), cur_manager_no);
        // An error here leaves the loop: earlier caches are already refilled, later ones still as
        // they were.
        ds->open();
    }
}
