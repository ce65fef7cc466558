// The demo installation opened as the administrator's session, for the
// benchmarks that drive a data form: the databases connected, the session's
// globals set and the metadata caches the form reads filled.
#pragma once

#include "dataform/demo_dbform.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/clientdataset.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/ini_file.h"
#include "tools/mkdemo/demo_builder.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace rv::bench {

inline void connect_demo_db(rv::db::Connection& c, const QString& path,
                            const QString& password = qEnvironmentVariable("RV_DB_PASSWORD"))
{
    c.setDatabase(path);
    c.setUser(QStringLiteral("SYSDBA"));
    c.setPassword(password);
    c.open();
}

// Opens the data module as the administrator on the demo installation in
// folder, whose databases database(name) gives ("rv_sys", "rv_log", "001")
// and password opens. The lists returned are the session's until
// set_session_lists(nullptr).
template <class Database>
std::unique_ptr<TSession_lists> open_session(const QTemporaryDir& dir, const QString& folder, Database database,
                                             const QString& password)
{
    globals_init();
    exe_path = folder + u'/';
    dm_data_create();
    TDm_Data* dm = Dm_Data;
    connect_demo_db(dm->morvi_sys, database(QStringLiteral("rv_sys")), password);
    connect_demo_db(dm->morvi_log, database(QStringLiteral("rv_log")), password);
    connect_demo_db(dm->morvi_erp, database(QStringLiteral("001")), password);
    lang_list = demo_lang_lines();
    panel_width_ini = std::make_unique<rv::IniFile>(dir.filePath(QStringLiteral("panel_width.ini")));
    cur_user_no = QStringLiteral("admin");
    cur_user_nm = QStringLiteral("系统管理员");
    cur_is_admin = true;
    cur_sys_id = QStringLiteral("5");
    auto lists = std::make_unique<TSession_lists>();
    set_session_lists(lists.get());
    register_demo_dbform();
    return lists;
}

// Builds the demo in dir (schema from RV_SCHEMA_DIR, else this source tree's)
// and opens the data module on its own databases.
inline std::unique_ptr<TSession_lists> open_demo_session(const QTemporaryDir& dir)
{
    QString schema = qEnvironmentVariable("RV_SCHEMA_DIR");
    if (schema.isEmpty())
        schema = QStringLiteral(RV_SOURCE_SCHEMA_DIR);
    DemoOptions o;
    o.folder = dir.filePath(QStringLiteral("demo"));
    o.schema_dir = schema;
    build_demo_installation(o);
    const QDir demo(o.folder);
    return open_session(
        dir, o.folder, [&](const QString& name) { return demo.filePath(QStringLiteral("db/") + name + QStringLiteral(".fdb")); },
        qEnvironmentVariable("RV_DB_PASSWORD"));
}

// Orders of the sales order's header numbered from `from` up to `to`
// (excluded), apart from the demo's own ("SB" and nine digits), added by SQL.
inline void add_orders(TDm_Data* dm, int from, int to)
{
    dm->morvi_erp.execute(
        QStringLiteral("execute block as declare i integer = %1; begin while (i < %2) do begin "
                       "insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, "
                       "REMARK, COMPANY, CREATOR) values ('SO01', 'SB' || lpad(:i, 9, '0'), "
                       "dateadd(mod(:i, 3650) day to date '2020-01-01'), 'C001', 'RMB', 1, '1', "
                       "'批量订单' || :i, 'CO', 'admin'); i = i + 1; end end")
            .arg(from)
            .arg(to));
}

// The session's lists, data module and globals given back, as at logout.
inline void close_session(std::unique_ptr<TSession_lists>& lists)
{
    set_session_lists(nullptr);
    lists.reset();
    dm_data_free();
    globals_free();
}

inline void fill_cache(TDm_Data* dm, rv::ClientDataset& cache, const QString& sql, const QString& index)
{
    rv::SqlQuery q(&dm->morvi_sys);
    q.setSql(sql);
    q.open();
    cache.setData(q.toPacket(false));
    q.close();
    cache.setIndexFieldNames(index);
}

// The metadata caches a data form reads, as the login would load them.
inline void load_metadata_caches(TDm_Data* dm)
{
    TDm_sys_data& s = dm->part<TDm_sys_data>();
    fill_cache(dm, s.dbc_table_perty, QStringLiteral("select * from p_table_perpty where sys_id=5"),
               QStringLiteral("program_no;table_no"));
    fill_cache(dm, s.dbc_field_perty, QStringLiteral("select * from p_field_perpty where sys_id=5"),
               QStringLiteral("program_no;table_no;tab_order"));
    fill_cache(dm, s.dbc_program_param, QStringLiteral("select * from p_program_param where sys_id=5"),
               QStringLiteral("sort_no"));
    fill_cache(dm, s.dbc_program_extend, QStringLiteral("select * from p_program_extend where sys_id=5"),
               QStringLiteral("program_no;extend_no"));
    fill_cache(dm, s.dbc_select, QStringLiteral("select * from p_select where sys_id=5"), QString());
    fill_cache(dm, s.dbc_sys_group, QStringLiteral("select * from p_sys_group where sys_id=5"), QString());
}

// The demo's sales order (program 201) as the menu opens it, with every right.
inline void describe_sales_order(Tprogram_rec& p)
{
    p.program_no = QStringLiteral("201");
    p.program_nm = QStringLiteral("销售订单");
    p.form_class = QString::fromLatin1(demo_dbform_class);
    p.group_no = QStringLiteral("02");
    p.can_query = p.can_insert = p.can_edit = p.can_delete = p.can_print = true;
    p.data = QStringList{QStringLiteral("bill_type=BILL_TYPE"), QStringLiteral("bill_no=DOC_NO")};
}

} // namespace rv::bench
