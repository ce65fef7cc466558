#pragma once
// The script engine of a test: started afresh on the test's business
// connection, its objects read from the system database's table (with a
// folder of the test's own for the compiled files when one is given), and
// stopped again before the test's databases go.

#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"

#include "platform/db/connection.h"

#include <QString>

namespace testsupport {

inline void start_script_engine(rvs::ObjectStore& store, rv::db::Connection& erp, const QString& sys_id,
                                const QString& folder = QString())
{
    rvs::engine_shutdown();
    rvs::script_engine_start();
    store.mode = rvs::ObjectStore::Mode::table;
    if (!folder.isEmpty())
        store.folder = folder + u'/';
    store.sys_id = sys_id;
    store.key = rvs::object_file_key_from(QString());
    rvs::set_object_source(&store);
    rvs::engine().cur_connection = &erp;
}

inline void stop_script_engine()
{
    rvs::engine_shutdown();
    rvs::set_object_source(nullptr);
    rvs::engine().cur_connection = nullptr;
}

} // namespace testsupport
