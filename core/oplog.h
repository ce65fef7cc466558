#pragma once
// The operation log and the print record. Operations go to the log database:
// one master row per operation in P_sys_logm and, for record changes, one
// detail row per changed field in P_sys_logd. Whether an operation is written
// depends on its level, the system's log level (cur_log_level) and the log
// level of the table concerned. Prints of documents are recorded in the
// system database's P_print through cmd_print, which the data form fills.
//
// Writing a log row never raises: a logging failure must not stop the
// operation being logged.

#include "core/dataform_services.h"
#include "core/dm_data.h"

#include "platform/data/clientdataset.h"
#include "platform/data/sqlquery.h"

#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace rv::db {
class Params;
class Statement;
}

// The next log id: log_clock advanced by one millisecond, as the 17 digits
// yyyyMMddhhmmsszzz. Ids advance by exactly one millisecond per id from the
// program's start time, whatever the real clock does meanwhile.
QString new_log_id();

// True when an operation of this level is logged: the system log level and,
// when a table is given and sets one, the table's log level are both at least
// the operation's level.
bool log_level_allows(int level, const Ttable_property_base* table);

// True for names of columns and parameters that hold secrets (a name that is,
// or ends with, "pwd", "passwd" or "password", any case, "@" ignored). Their
// values never reach the log in clear.
bool is_secret_log_field(const QString& name);

// What the log writes in place of a secret value (an empty value stays empty).
inline constexpr const char* secret_log_mask = "******";

class TDm_log : public TDm_part {
public:
    explicit TDm_log(TDm_Data& dm);
    ~TDm_log() override;

    rv::SqlQuery cmd_logm;   // morvi_log: INSERT INTO P_sys_logm
    rv::SqlQuery cmd_logd;   // morvi_log: INSERT INTO P_sys_logd
    rv::SqlQuery cmd_print;  // morvi_sys: INSERT INTO P_print (set and run by the data form)
    rv::ClientDataset dbc_log; // the change set being logged

    // One master row. program_no empty: none (the column stays null);
    // prc: the procedure that ran, or none. Sets last_log_id once the row
    // is written; when it cannot be written the id does not advance and the
    // detail rows of that operation are left out.
    void write_sys_logm(int level, const QString& program_no, const Ttable_property_base* table,
                        const rv::StoredProc* prc, const QString& opr_type,
                        const QString& bill_type = QString(), const QString& bill_no = QString(),
                        int check_id = 0);

    // Detail rows: for "add", "edit" and "delete", one per changed field of
    // the table's pending changes (for "delete" each deleted row first gets a
    // master row of its own, its bill type and number read from the fields
    // named bill_type_field and bill_no_field); then one per parameter of
    // params, when given. The rows are filed under last_log_id.
    void write_sys_logd(int level, const QString& program_no, const Ttable_property_base* table,
                        const rv::db::Params* params, const QString& opr_type,
                        const QString& bill_type_field = QString(),
                        const QString& bill_no_field = QString());

private:
    bool master_failed = false; // the last master row could not be written
    // Detail rows on their way: they go to the log by the block, so many at
    // one call, or one by one through cmd_logd.
    struct Tdetail_row {
        QString log_id;
        QVariant program_no, table_no;
        QString field_name, old_value, new_value;
    };
    std::vector<Tdetail_row> pending;
    // The blocks, one for each pair of ways a set's old and new values go in.
    std::array<std::unique_ptr<rv::db::Statement>, 16> cmd_logd_rows;
    TDm_Data& dm;
    void write_detail(const QString& program_no, const Ttable_property_base* table,
                      const QString& field_name, bool secret, const QString& old_value,
                      const QString& new_value);
    void flush_details();
    void log_changes(int level, const QString& program_no, const Ttable_property_base* table,
                     const QString& opr_type, const QString& bill_type_field,
                     const QString& bill_no_field);
};

// The fixed statement texts.
namespace oplog_sql {
extern const QString logm;
extern const QString logd;
extern const QString print;
} // namespace oplog_sql
