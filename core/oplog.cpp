#include "core/oplog.h"

#include "core/globals.h"
#include "core/helpers_params.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace oplog_sql {
const QString logm = QStringLiteral(
    "INSERT INTO P_sys_logm\r\n(\r\n"
    "log_id,sys_id,database_no,user_no,user_nm,opr_datetime,program_no,table_no,opr_type,level,\r\n"
    "host_ip,host_name,prc_nm,return_succ,bill_type,bill_no,check_id,opr_date\r\n)\r\nVALUES\r\n(\r\n"
    ":log_id,:sys_id,:database_no,:user_no,:user_nm,cast('NOW' as timestamp),:program_no,:table_no,:opr_type,:LEVEL,\r\n"
    ":host_ip,:host_name,:prc_nm,:return_succ,:bill_type,:bill_no,:check_id, :opr_date\r\n)");
const QString logd = QStringLiteral(
    "INSERT INTO P_sys_logd\r\n(\r\n"
    "log_id,opr_datetime,sys_id,program_no,table_no,field_name,old_value,new_value,user_no\r\n)\r\nVALUES\r\n(\r\n"
    ":log_id,cast('NOW' as timestamp),:sys_id,:program_no,:table_no,:field_name,:old_value,:new_value,:user_no\r\n)");
const QString print = QStringLiteral(
    "INSERT INTO P_print\r\n(\r\n\tsys_id,\r\n\tbill_type,\r\n\tbill_no,\r\n\trec_id,\r\n\tprt_num,\r\n\tcan_prt,\r\n"
    "\tcan_unchk,\r\n\tuser_nm,\r\n\tprt_date\r\n)\r\nVALUES\r\n(\r\n\t:sys_id,\r\n\t:bill_type,\r\n\t:bill_no,\r\n"
    "\t:rec_id,\r\n\t:prt_num,\r\n\t:can_prt,\r\n\t:can_unchk,\r\n\t:user_nm,\r\n\t:prt_date\r\n)");
} // namespace oplog_sql

namespace {

// Detail rows written at one call of the engine. A row is an insert of its
// own either way; what the block saves is the call around each.
constexpr int rows_per_call = 16;

// The widths, in characters, the block's value inputs take as text. A value
// that goes in as text is made a blob by the insert itself; one that goes in
// as a blob is made one first and then copied into the row. A set of rows
// takes the narrowest width its longest value fits (the engine copies the
// whole message at each call); a longer value keeps a blob input. Sixteen
// rows of two inputs at the widest, four bytes a character, keep the
// message under 64 KB.
constexpr int value_widths[] = {32, 128, 448};
constexpr int value_classes = int(std::size(value_widths)) + 1; // and the blob

// The input a set of values takes: 0 a blob, else the width value_widths[k - 1].
// Values all empty take the blob too: an empty one goes as the empty blob's
// id, which makes no blob at all, where an empty text would make one.
template <typename Rows, typename Value>
int value_class(const Rows& rows, Value value)
{
    qsizetype longest = 0;
    for (const auto& r : rows)
        longest = std::max(longest, (r.*value).size()); // UTF-16 units: never fewer than characters
    if (longest == 0)
        return 0;
    for (int k = 0; k < value_classes - 1; ++k)
        if (longest <= value_widths[k])
            return k + 1;
    return 0;
}

QString value_input(int value_class)
{
    return value_class == 0 ? QStringLiteral("BLOB SUB_TYPE TEXT")
                            : QStringLiteral("VARCHAR(%1) CHARACTER SET UTF8").arg(value_widths[value_class - 1]);
}

// rows_per_call inserts of cmd_logd's text in one EXECUTE BLOCK, each row's
// values in its own inputs, typed as the log's columns but for the values,
// typed by their classes.
QString detail_rows_sql(int old_class, int new_class)
{
    const QString old_type = value_input(old_class), new_type = value_input(new_class);
    QString inputs, body;
    for (int r = 0; r < rows_per_call; ++r) {
        const QString k = QString::number(r);
        if (r)
            inputs += QStringLiteral(",\r\n");
        inputs += QStringLiteral("L%1 CHAR(17) = :L%1, S%1 INTEGER = :S%1, P%1 INTEGER = :P%1, T%1 CHAR(2) = :T%1, "
                                 "F%1 VARCHAR(64) = :F%1, O%1 %2 = :O%1, N%1 %3 = :N%1, "
                                 "U%1 CHAR(10) = :U%1").arg(k, old_type, new_type);
        // cmd_logd's own text, its markers naming this row's inputs
        QString insert = oplog_sql::logd;
        for (const char* name : {"log_id", "sys_id", "program_no", "table_no", "field_name", "old_value", "new_value", "user_no"})
            insert.replace(QLatin1Char(':') + QLatin1String(name),
                           QLatin1Char(':') + QChar(QLatin1Char(name[0])).toUpper() + k);
        body += insert + QStringLiteral(";\r\n");
    }
    return QStringLiteral("EXECUTE BLOCK (\r\n") + inputs + QStringLiteral(")\r\nAS\r\nBEGIN\r\n") + body + QStringLiteral("END");
}

// An empty text, never a null one: the columns that take "empty when not
// given" must not turn into NULL.
QVariant text_value(const QString& s)
{
    return QVariant(s.isNull() ? QString(QLatin1String("")) : s);
}

QVariant text_or_null(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

QString masked(bool secret, const QString& value)
{
    if (value.isEmpty() || !secret)
        return value;
    return QString::fromLatin1(secret_log_mask);
}

// An INTEGER input's value: a text that is a whole number as that number,
// read once for a set of rows where the statement would read it for each;
// anything else as it is, for the statement to take or refuse as ever.
QVariant integer_input(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return v;
    bool ok = false;
    const qlonglong n = v.toString().toLongLong(&ok);
    return ok ? QVariant(n) : v;
}

// Closes the change-set dataset however the walk ends.
struct Tclose_on_exit {
    rv::ClientDataset& ds;
    ~Tclose_on_exit()
    {
        try {
            ds.close();
        } catch (...) {
        }
    }
};

} // namespace

QString new_log_id()
{
    log_clock = log_clock.addMSecs(1);
    return log_clock.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

bool log_level_allows(int level, const Ttable_property_base* table)
{
    if (table && table->log_level != 0 && table->log_level < level)
        return false;
    return cur_log_level >= level;
}

bool is_secret_log_field(const QString& name)
{
    QString n = name.trimmed().toLower();
    if (n.startsWith(u'@'))
        n.remove(0, 1);
    return n.endsWith(QLatin1String("pwd")) || n.endsWith(QLatin1String("passwd"))
        || n.endsWith(QLatin1String("password"));
}

TDm_log::TDm_log(TDm_Data& dm) : dm(dm)
{
    cmd_logm.setObjectName(QStringLiteral("cmd_logm"));
    cmd_logm.setConnection(&dm.morvi_log);
    cmd_logm.setSql(oplog_sql::logm);
    params_clear(cmd_logm.params(), false);

    cmd_logd.setObjectName(QStringLiteral("cmd_logd"));
    cmd_logd.setConnection(&dm.morvi_log);
    cmd_logd.setSql(oplog_sql::logd);
    params_clear(cmd_logd.params(), false);

    cmd_print.setObjectName(QStringLiteral("cmd_print"));
    cmd_print.setConnection(&dm.morvi_sys);
    cmd_print.setSql(oplog_sql::print);

    dbc_log.setObjectName(QStringLiteral("dbc_log"));
}

TDm_log::~TDm_log() = default;

void TDm_log::write_sys_logm(int level, const QString& program_no, const Ttable_property_base* table,
                             const rv::StoredProc* prc, const QString& opr_type,
                             const QString& bill_type, const QString& bill_no, int check_id)
{
    if (!log_level_allows(level, table))
        return;
    // The id is taken only when its row is written: detail rows that follow
    // a master row that failed are not filed under an id without a master.
    const QDateTime clock_before = log_clock;
    master_failed = true;
    try {
        const QString log_id = new_log_id();
        rv::db::Params& p = cmd_logm.params();
        p.setValue(QStringLiteral("log_id"), log_id);
        p.setValue(QStringLiteral("sys_id"), text_value(cur_sys_id));
        p.setValue(QStringLiteral("database_no"), text_value(cur_database_no));
        p.setValue(QStringLiteral("user_no"), text_value(cur_user_no));
        p.setValue(QStringLiteral("user_nm"), text_value(cur_user_nm));
        p.setValue(QStringLiteral("program_no"), text_or_null(program_no));
        p.setValue(QStringLiteral("table_no"), table ? text_value(table->table_no) : QVariant());
        p.setValue(QStringLiteral("opr_type"), text_value(opr_type));
        p.setValue(QStringLiteral("LEVEL"), cur_log_level);
        p.setValue(QStringLiteral("host_ip"), text_value(cur_host_ip));
        p.setValue(QStringLiteral("host_name"), text_value(cur_host_name));
        if (prc) {
            p.setValue(QStringLiteral("prc_nm"), text_value(prc->storedProcName()));
            QString succ;
            if (const rv::db::Param* r = prc->params().find(QStringLiteral("@return_succ")))
                succ = r->asString();
            p.setValue(QStringLiteral("return_succ"), text_value(succ));
        } else {
            p.setValue(QStringLiteral("prc_nm"), QVariant());
            p.setValue(QStringLiteral("return_succ"), QVariant());
        }
        p.setValue(QStringLiteral("bill_type"), text_value(bill_type));
        p.setValue(QStringLiteral("bill_no"), text_value(bill_no));
        p.setValue(QStringLiteral("check_id"), check_id);
        p.setValue(QStringLiteral("opr_date"), session_clock.toString(QStringLiteral("yyyy-MM-dd")));
        cmd_logm.execSql();
        last_log_id = log_id;
        master_failed = false;
    } catch (...) {
        // a logging failure never stops the operation being logged
        log_clock = clock_before;
    }
}

void TDm_log::write_detail(const QString& program_no, const Ttable_property_base* table,
                           const QString& field_name, bool secret, const QString& old_value,
                           const QString& new_value)
{
    // The operation's own master row is missing: its details have no place.
    if (master_failed)
        return;
    pending.push_back({last_log_id, text_or_null(program_no), table ? text_value(table->table_no) : QVariant(),
                       field_name, masked(secret, old_value), masked(secret, new_value)});
    if (int(pending.size()) == rows_per_call)
        flush_details();
}

// The rows on their way go to the log, in their order. A full set goes at one
// call; should that fail, the rows go one by one, so that a row the database
// refuses ends the rows after it and none before, as it always has; the rows
// of a set not full go one by one too.
void TDm_log::flush_details()
{
    std::vector<Tdetail_row> rows;
    rows.swap(pending);
    if (rows.empty())
        return;
    if (int(rows.size()) == rows_per_call) {
        try {
            const int old_class = value_class(rows, &Tdetail_row::old_value);
            const int new_class = value_class(rows, &Tdetail_row::new_value);
            static_assert(value_classes * value_classes == std::tuple_size_v<decltype(cmd_logd_rows)>);
            std::unique_ptr<rv::db::Statement>& st = cmd_logd_rows[size_t(old_class * value_classes + new_class)];
            if (!st) {
                st = std::make_unique<rv::db::Statement>(&dm.morvi_log);
                st->setSql(detail_rows_sql(old_class, new_class));
                st->prepare();
            }
            rv::db::Params& p = st->params();
            const QVariant sys_id = integer_input(text_value(cur_sys_id));
            QVariant program_no_text, program_no;
            int k = 0;
            for (const Tdetail_row& r : rows) {
                if (r.program_no != program_no_text) {
                    program_no_text = r.program_no;
                    program_no = integer_input(r.program_no);
                }
                p[k++].setValue(text_value(r.log_id));
                p[k++].setValue(sys_id);
                p[k++].setValue(program_no);
                p[k++].setValue(r.table_no);
                p[k++].setValue(text_value(r.field_name));
                p[k++].setValue(text_value(r.old_value));
                p[k++].setValue(text_value(r.new_value));
                p[k++].setValue(text_value(cur_user_no));
            }
            st->execute();
            return;
        } catch (const rv::Abort&) {
            throw;
        } catch (...) {
            // one by one below: the failing row ends the rest there
        }
    }
    rv::db::Params& p = cmd_logd.params();
    for (const Tdetail_row& r : rows) {
        p.setValue(QStringLiteral("log_id"), text_value(r.log_id));
        p.setValue(QStringLiteral("sys_id"), text_value(cur_sys_id));
        p.setValue(QStringLiteral("program_no"), r.program_no);
        p.setValue(QStringLiteral("table_no"), r.table_no);
        p.setValue(QStringLiteral("field_name"), text_value(r.field_name));
        p.setValue(QStringLiteral("old_value"), text_value(r.old_value));
        p.setValue(QStringLiteral("new_value"), text_value(r.new_value));
        p.setValue(QStringLiteral("user_no"), text_value(cur_user_no));
        cmd_logd.execSql();
    }
}

void TDm_log::log_changes(int level, const QString& program_no, const Ttable_property_base* table,
                          const QString& opr_type, const QString& bill_type_field,
                          const QString& bill_no_field)
{
    const bool is_edit = opr_type == QLatin1String("edit");
    const bool is_delete = opr_type == QLatin1String("delete");
    if (!is_edit && !is_delete && opr_type != QLatin1String("add"))
        return;
    rv::ClientDataset* ds = table ? table->client_dataset : nullptr;
    if (!ds || !ds->active() || ds->changeCount() == 0)
        return;

    dbc_log.close();
    // Changed rows whole: a field emptied to null is a change to log, which
    // the usual change set (null where nothing changed) cannot show.
    dbc_log.setData(ds->delta(true));
    Tclose_on_exit closer{dbc_log};

    // Each row is read by its own status: a modification comes as its old row
    // followed by its row as it is now, inserted
    // and deleted rows stand alone. Reading by status rather than by position
    // keeps a change set that mixes kinds (a detail table with added, changed
    // and deleted rows saved together) from pairing unrelated rows.
    const int n = dbc_log.fieldCount();
    std::vector<QString> old_text(static_cast<size_t>(n));
    std::vector<char> secret(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        secret[size_t(i)] = is_secret_log_field(dbc_log.field(i)->fieldName());
    bool have_old = false;

    auto skipped = [&](const rv::Field* f, bool modification) {
        if (audit_columns.contains(f->fieldName(), Qt::CaseInsensitive))
            return true;
        // Changes of a record leave out every blob; added and deleted rows
        // keep their text blobs but never binary data, which is no text.
        return modification ? f->isBlob() : f->dataType() == rv::FieldType::Blob;
    };
    // The change set carries no provider flags: the table record knows its keys.
    auto is_key = [table](const rv::Field* f) {
        return f->providerFlags().testFlag(rv::ProviderFlag::InKey) || table->is_key_field(f->fieldName());
    };
    auto text_of = [](const rv::Field* f) { return f->isNull() ? QString() : f->asString().trimmed(); };

    // The log of many rows (an import's save) takes as long as their
    // writing: it shows in the step it runs in, and ends at a stop asked
    // for meanwhile.
    const int total = dbc_log.recordCount();
    int done = 0;
    const bool stop_before = rv::LongStep::stop_requested();
    rv::long_step_progress(0, total);
    dbc_log.first();
    // The rows go to the log in one call of the step's worker, the window
    // going on meanwhile: handed over a statement at a time (a detail row is
    // an insert, its text blob and its count, ten and more of them for each
    // row saved), the thread switches took as long as the rows themselves.
    rv::LongStep::run([&] {
        while (!dbc_log.eof()) {
            if (++done % 256 == 0 && !rv::long_step_progress(done, total) && !stop_before) {
                // the rows logged so far stay, as the rows saved so far do
                flush_details();
                throw rv::Abort();
            }
            switch (dbc_log.updateStatus()) {
            case rv::UpdateStatus::Unmodified:
                for (int i = 0; i < n; ++i)
                    old_text[size_t(i)] = text_of(dbc_log.field(i));
                have_old = true;
                break;
            case rv::UpdateStatus::Modified:
                for (int i = 0; i < n; ++i) {
                    const rv::Field* f = dbc_log.field(i);
                    if (skipped(f, true))
                        continue;
                    const QString old_value = have_old ? old_text[size_t(i)] : QString();
                    const QString new_value = text_of(f);
                    if (old_value == new_value && !is_key(f))
                        continue;
                    write_detail(program_no, table, f->fieldName(), secret[size_t(i)], old_value, new_value);
                }
                have_old = false;
                break;
            case rv::UpdateStatus::Inserted:
                for (int i = 0; i < n; ++i) {
                    const rv::Field* f = dbc_log.field(i);
                    if (skipped(f, false))
                        continue;
                    const QString new_value = text_of(f);
                    if (new_value.isEmpty() && !is_key(f))
                        continue;
                    write_detail(program_no, table, f->fieldName(), secret[size_t(i)], QString(), new_value);
                }
                have_old = false;
                break;
            case rv::UpdateStatus::Deleted: {
                if (is_delete) {
                    // the rows before this master row go first: a failure
                    // among them ends the log before this row's master too
                    flush_details();
                    QString bill_type, bill_no;
                    if (!bill_type_field.isEmpty())
                        if (const rv::Field* f = dbc_log.findField(bill_type_field))
                            bill_type = f->asString();
                    if (!bill_no_field.isEmpty())
                        if (const rv::Field* f = dbc_log.findField(bill_no_field))
                            bill_no = f->asString();
                    write_sys_logm(level, program_no, table, nullptr, QStringLiteral("delete"), bill_type, bill_no, 0);
                }
                for (int i = 0; i < n; ++i) {
                    const rv::Field* f = dbc_log.field(i);
                    if (skipped(f, false))
                        continue;
                    const QString old_value = text_of(f);
                    if (old_value.isEmpty() && !is_key(f))
                        continue;
                    write_detail(program_no, table, f->fieldName(), secret[size_t(i)], old_value, QString());
                }
                have_old = false;
                break;
            }
            }
            dbc_log.next();
        }
    });
}

void TDm_log::write_sys_logd(int level, const QString& program_no, const Ttable_property_base* table,
                             const rv::db::Params* params, const QString& opr_type,
                             const QString& bill_type_field, const QString& bill_no_field)
{
    if (!log_level_allows(level, table))
        return;
    try {
        log_changes(level, program_no, table, opr_type, bill_type_field, bill_no_field);
        if (params) {
            for (const rv::db::Param& prm : *params)
                write_detail(program_no, table, prm.name, is_secret_log_field(prm.name), QString(), prm.asString());
        }
        flush_details();
    } catch (const rv::Abort&) {
        // The user's stop ends the operation the log belongs to.
        pending.clear();
        throw;
    } catch (...) {
        // a logging failure ends the remaining rows, never the operation
        pending.clear();
    }
}
