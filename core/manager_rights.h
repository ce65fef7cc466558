#pragma once
// The rights caches a manager who is not an administrator works with in the
// permission-management system, on morvi_sys: a facet of the data module
// (Dm_Data->part<TDm_manager_rights>()).

#include "core/dm_data.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"

class TDm_manager_rights : public TDm_part {
public:
    explicit TDm_manager_rights(TDm_Data& dm);
    ~TDm_manager_rights() override;

    struct Cache {
        rv::SqlQuery query;
        rv::Provider provider;
        rv::ClientDataset data;
    };
    Cache user_opr, user_roles, manager_purview, manager_check, manager_extend, manager_rang, manager_fgroup,
        manager_bill, manager_database;

    rv::ClientDataset& dbc_user_opr = user_opr.data;
    rv::ClientDataset& dbc_user_roles = user_roles.data;
    rv::ClientDataset& dbc_manager_purview = manager_purview.data;
    rv::ClientDataset& dbc_manager_check = manager_check.data;
    rv::ClientDataset& dbc_manager_extend = manager_extend.data;
    rv::ClientDataset& dbc_manager_rang = manager_rang.data;
    rv::ClientDataset& dbc_manager_fgroup = manager_fgroup.data;
    rv::ClientDataset& dbc_manager_bill = manager_bill.data;
    rv::ClientDataset& dbc_manager_database = manager_database.data;
};

// Loads the nine caches for cur_manager_no in the administered system
// (cur_database_no); nothing for an administrator. Database errors propagate.
void load_manager_purview();
