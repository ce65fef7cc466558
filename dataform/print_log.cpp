/*
 * Checks whether a document may be printed and records a print once made. print_allowed looks in
 * P_print through the shared dbs_sys dataset, and record_print adds the row that a later check
 * finds, so a bill type that forbids double printing is held to one recorded print. The row and
 * the caller's print count go through one transaction. Both functions show a message before they
 * return false.
 */
#include "dataform/print_log.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/oplog.h"
#include "platform/sys/messages.h"
#include "shell/records.h"

namespace {

// A null key column is read as "*", the value Tprint_key starts with for bill_type and rec_id. A
// row with a null can_prt still counts as a print; only "Y" lifts the block.
const QString printed_sql = QStringLiteral(
    "select user_nm,prt_date from  p_print where sys_id=:sys_id and coalesce(bill_type,'*')=:bill_type and "
    "coalesce(bill_no,'*')=:bill_no and coalesce(rec_id,'*')=:rec_id and coalesce(can_prt,'')<>'Y' ");

QString stamp_text(const QVariant& v)
{
    const QDateTime t = v.toDateTime();
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : v.toString();
}

} // namespace

bool print_allowed(TDm_Data& dm, const Tprint_document& doc)
{
    if (!doc.bill)
        return true;
    // Without a status field in the audit flow there is nothing to check, so the document passes
    // this rule.
    if (!doc.bill->can_print_uncheck && doc.has_status && doc.status != u"Y") {
        rv::msg::error(QStringLiteral("不能打印未审核的单据!"));
        return false;
    }
    if (doc.bill->can_print_double)
        return true;
    rv::ClientDataset& ds = dm.dbs_sys;
    ds.close();
    ds.setCommandText(printed_sql);
    rv::db::Params& p = ds.params();
    p.setValue(QStringLiteral("sys_id"), cur_sys_id);
    p.setValue(QStringLiteral("bill_type"), doc.key.bill_type);
    p.setValue(QStringLiteral("bill_no"), doc.key.bill_no);
    p.setValue(QStringLiteral("rec_id"), doc.key.rec_id);
    ds.open();
    const bool printed = !ds.isEmpty();
    // The text is built while the dataset is open, since it is closed before the message appears.
    // The query sets no order, so with several prints any one of them may be named.
    QString info;
    if (printed) {
        ds.first();
        info = ds.fieldByName(QStringLiteral("user_nm"))->asString().trimmed() + u' ' +
               stamp_text(ds.fieldByName(QStringLiteral("prt_date"))->value());
    }
    ds.close();
    if (printed) {
        rv::msg::error(QStringLiteral("该单据已打印，参考信息(") + info + u')');
        return false;
    }
    return true;
}

bool record_print(TDm_Data& dm, const Tprint_key& key, int prt_num, const std::function<void()>& write_count)
{
    // The system database must share the transaction even where the login
    // did not list it.
    if (!dm.trans_members(&dm.morvi_erp).contains(&dm.morvi_sys))
        trans_connection_add(QStringLiteral("morvi_sys"), &dm.morvi_sys);
    TTransactionDesc desc;
    if (!dm.start_trans(desc)) {
        rv::msg::plain(trans_busy_text());
        return false;
    }
    try {
        rv::SqlQuery& cmd = dm.part<TDm_log>().cmd_print;
        rv::db::Params& p = cmd.params();
        // The command is kept between prints, so clearing each parameter stops values of the
        // previous document from staying bound.
        for (rv::db::Param& each : p)
            each.clear();
        p.setValue(QStringLiteral("sys_id"), cur_sys_id);
        p.setValue(QStringLiteral("bill_type"), key.bill_type);
        p.setValue(QStringLiteral("bill_no"), key.bill_no);
        p.setValue(QStringLiteral("rec_id"), key.rec_id);
        p.setValue(QStringLiteral("prt_num"), prt_num);
        p.setValue(QStringLiteral("can_prt"), QStringLiteral("N"));
        p.setValue(QStringLiteral("can_unchk"), QStringLiteral("N"));
        p.setValue(QStringLiteral("user_nm"), cur_user_nm);
        p.setValue(QStringLiteral("prt_date"), session_clock.isValid() ? session_clock : QDateTime::currentDateTime());
        cmd.execSql();
        // Runs before the commit, so an rv::Error raised here also takes back the P_print row.
        if (write_count)
            write_count();
        dm.commit_trans(desc);
    } catch (const rv::Error& e) {
        try {
            dm.rollback_trans(desc);
        } catch (const rv::Error&) {
            // The first error is the one the user needs to see.
        }
        rv::msg::error(QStringLiteral("记录打印失败: ") + e.message());
        return false;
    }
    return true;
}
