// TF_dbchild: audit flows (loading, the master's select texts, the current
// flow, the check condition), extension "00" and field collections: what
// the query-parameter dialog reads of the form.

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"
#include "dataform/query_dialog.h"
#include "dataform/safe_condition.h"

#include "shell/dataset_helpers.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/data/column_text.h"
#include "platform/db/connection.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"

using shell_data::text_of;

namespace {

// Answers false for a missing table or dataset, so a caller can ask before the form is fully
// opened.
bool dataset_has(Ttable_property_rec* table, const QString& field)
{
    return table && table->dataset && table->dataset->findField(field);
}

// Names are compared without regard to case and an existing entry is overwritten, so binding a
// name again changes its value instead of adding a second entry.
void set_bound(Ttable_property_rec& table, const QString& name, const QVariant& value)
{
    for (auto& p : table.bound_params)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    table.bound_params.emplace_back(name, value);
}

} // namespace

// The text replaces the leading word SELECT of a query, which is why it ends in a comma: the
// query's own columns follow directly. load_check_property puts it in and
// check_build_multilevel_sql recognises it by an exact comparison, so both must take it from here.
// The casts give the null columns a type and width.
QString multilevel_null_columns()
{
    return QStringLiteral("SELECT cast(null as varchar(1)) as CMSCK008,cast(null as varchar(100)) CMSCK007,"
                          "cast( null as timestamp) CMSCK006,cast(null as varchar(10)) as CMSCK005, ");
}

QString TF_dbchild::query_param_prefix()
{
    return QStringLiteral("RV_Q");
}

// --- the flow list ---------------------------------------------------------------

std::vector<Tcheck_property_rec*> TF_dbchild::check_flows() const
{
    // The pointers are borrowed from check_props and die when that list is cleared. The cast
    // relies on the list holding nothing but flow records, which is what add_check_property puts
    // in.
    std::vector<Tcheck_property_rec*> out;
    if (check_props)
        for (const auto& p : *check_props)
            out.push_back(static_cast<Tcheck_property_rec*>(p.get()));
    return out;
}

Tcheck_property_rec* TF_dbchild::get_check_property(const QString& table_no, const QString& check_id) const
{
    for (Tcheck_property_rec* c : check_flows())
        if (c->table_no.compare(table_no, Qt::CaseInsensitive) == 0
            && c->check_id.compare(check_id, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

Tcheck_property_rec* TF_dbchild::add_check_property(const QString& table_no, const QString& check_id)
{
    if (!check_props)
        return nullptr;
    // An existing flow is returned as it is, so a second row with the same table and number
    // refills one record rather than adding another. Null comes back when the form has no flow
    // list.
    if (Tcheck_property_rec* c = get_check_property(table_no, check_id))
        return c;
    auto rec = std::make_shared<Tcheck_property_rec>();
    rec->table_no = table_no;
    rec->check_id = check_id;
    check_props->push_back(rec);
    return rec.get();
}

void TF_dbchild::free_check_properties()
{
    if (check_props)
        check_props->clear();
    // The current-flow pointers of the form and of its tables point into the list just emptied, so
    // they are cleared together with it.
    cur_check = nullptr;
    if (table_props)
        for (const auto& t : *table_props)
            t->cur_check = nullptr;
}

void TF_dbchild::load_others_checks()
{
    // A document checked in one program stays as checked in every program
    // that shows its tables, flow or no flow of its own there: the flows of
    // the other programs are known by the business table they keep.
    others_checks.clear();
    // The list is emptied before this test, so a form without a program or a connection ends with
    // no foreign flows instead of old ones.
    if (!program || !Dm_Data || !Dm_Data->morvi_sys.connected())
        return;
    rv::db::Statement st(&Dm_Data->morvi_sys);
    // A read like the opening's others: it shares their transaction rather
    // than starting and committing one of its own.
    st.setReadOnlyTransaction(true);
    st.setSql(QStringLiteral(
        "select t.TABLE_NAME, d.CHECK_FIELD, d.CHECK_ID, d.IS_SPEC from P_CHECK_D d join P_TABLE_PERPTY t "
        "on t.SYS_ID = d.SYS_ID and t.PROGRAM_NO = d.PROGRAM_NO and t.TABLE_NO = d.TABLE_NO "
        "where d.SYS_ID = :sys_id and d.PROGRAM_NO <> :program_no and coalesce(d.ENABLE, '') <> 'N'"));
    st.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    st.params().setValue(QStringLiteral("program_no"), program->program_no);
    st.execute();
    while (st.fetch()) {
        Tothers_check c;
        c.table_name = st.stringValue(0).trimmed();
        c.check_field = st.stringValue(1).trimmed();
        c.check_id = st.stringValue(2).trimmed().toInt();
        c.multilevel = rv::yes_no(st.stringValue(3).trimmed(), Qt::CaseInsensitive);
        // A flow that names no status column uses the usual one, the same fallback that
        // load_check_property gives its single-level flows.
        if (c.check_field.isEmpty())
            c.check_field = QStringLiteral("checked");
        // A flow is kept if its business table is one of this form's tables, compared trimmed and
        // without regard to case. The table records must therefore be loaded before this runs.
        bool shown = false;
        if (table_props)
            for (const auto& t : *table_props)
                shown = shown || t->table_name.trimmed().compare(c.table_name, Qt::CaseInsensitive) == 0;
        if (shown)
            others_checks.push_back(c);
    }
}

// Rebuilds the flow list from the rights query, then picks the default flow. The table records
// must be there first: flows are tied to them, and the master's query text is rewritten when a
// multi-level flow is found. check_build_multilevel_sql then works from that rewritten text.
void TF_dbchild::load_check_property()
{
    cur_check = nullptr;
    def_check_id.clear();
    has_several_checks = has_multilevel = has_detail_checks = false;
    if (!check_props || !program || !Dm_Data)
        return;
    load_others_checks();
    free_check_properties();
    rv::ClientDataset& ds = Dm_Data->dbc_check_purview;
    open_rights_query(ds);
    int rows = 0;
    try {
        for (ds.first(); !ds.eof(); ds.next()) {
            ++rows;
            Tcheck_property_rec* c =
                add_check_property(rv::column_text(ds, "table_no"), rv::column_text(ds, "check_id"));
            c->check_nm = text_of(ds, QStringLiteral("check_nm")).trimmed();
            c->check_id_num = rv::column_text(ds, "check_id").toInt();
            c->check_date_field = rv::column_text(ds, "check_date_field");
            c->check_user_field = rv::column_text(ds, "check_user_field");
            c->check_field = rv::column_text(ds, "check_field");
            c->check_memo = rv::column_text(ds, "check_memo");
            c->ord_no = rv::column_text(ds, "ord_no").toInt();
            c->prc_nm = rv::column_text(ds, "prc_nm");
            c->show_form = rv::yes_no(rv::column_text(ds, "show_form"), Qt::CaseInsensitive);
            c->extend_type = rv::column_text(ds, "extend_type");
            c->is_spec = rv::yes_no(rv::column_text(ds, "is_spec"), Qt::CaseInsensitive);
            c->limit_Trans = false;
            const QString data = text_of(ds, QStringLiteral("data"));
            if (!data.isEmpty()) {
                c->data = std::make_unique<QStringList>();
                // The settings are split at commas and trimmed, so a single setting cannot contain
                // a comma itself.
                for (const QString& item : data.split(QLatin1Char(',')))
                    *c->data << item.trimmed();
                c->has_edit_field = !list_value(*c->data, QStringLiteral("edit_field")).isEmpty();
                c->limit_Trans = rv::yes_no(list_value(*c->data, QStringLiteral("limit_Trans")), Qt::CaseInsensitive);
            }
            // An administrator gets all five rights whatever the row says; the right columns are
            // read for other users.
            if (cur_is_admin) {
                c->can_check = c->can_uncheck = c->can_showuncheck = c->can_checkuncheck = c->can_cross_check = true;
            } else {
                c->can_check = rv::yes_no(rv::column_text(ds, "can_check"), Qt::CaseInsensitive);
                c->can_uncheck = rv::yes_no(rv::column_text(ds, "can_uncheck"), Qt::CaseInsensitive);
                c->can_showuncheck = rv::yes_no(rv::column_text(ds, "can_showuncheck"), Qt::CaseInsensitive);
                c->can_checkuncheck = rv::yes_no(rv::column_text(ds, "can_checkuncheck"), Qt::CaseInsensitive);
                c->can_cross_check = rv::yes_no(rv::column_text(ds, "can_cross_check"), Qt::CaseInsensitive);
            }
            // Being able to see unchecked records does not count as a right on the flow. This flag
            // decides below which flow may be the default and whether the form becomes
            // multi-level.
            c->has_right = c->can_check || c->can_uncheck;
            // Without a procedure of its own the flow runs the standard one, and the type is
            // forced to match even if the row names another type.
            if (c->prc_nm.isEmpty()) {
                c->prc_nm = QStringLiteral("prc_program_checked");
                c->extend_type = QStringLiteral("prc");
            }
            if (c->extend_type.isEmpty())
                c->extend_type = QStringLiteral("prc");
            // Multi-level flows keep their state in the columns that multilevel_null_columns
            // supplies, single-level flows in columns of the document itself. Just the names the
            // row leaves empty are filled.
            const bool multi = c->is_spec;
            if (c->check_date_field.isEmpty())
                c->check_date_field = multi ? QStringLiteral("CMSCK006") : QStringLiteral("check_date");
            if (c->check_user_field.isEmpty())
                c->check_user_field = multi ? QStringLiteral("CMSCK005") : QStringLiteral("check_user");
            if (c->check_field.isEmpty())
                c->check_field = multi ? QStringLiteral("CMSCK008") : QStringLiteral("checked");
            if (c->check_memo.isEmpty())
                c->check_memo = multi ? QStringLiteral("CMSCK007") : QStringLiteral("check_memo");
            c->table = get_table_property(c->table_no);
            // Detail tables get their flow here, and with several flows on one table the last row
            // stands. Table "01" gets its flow through set_cur_check, which also has to change the
            // query text.
            if (c->table && c->table_no != QLatin1String("01")) {
                c->table->cur_check = c;
                has_detail_checks = true;
            }
            // The first flow in row order on which the user has a right becomes the default; later
            // ones do not replace it.
            if (c->has_right && def_check_id.isEmpty())
                def_check_id = c->check_id;
            if (c->is_spec && c->has_right)
                has_multilevel = true;
        }
    } catch (...) {
        ds.close();
        throw;
    }
    ds.close();
    has_several_checks = rows > 1;

    // With no rows from the rights query, a single flow is made up from the program's own
    // settings, provided at least one of the three columns is named there. It takes the form's
    // general check and uncheck rights.
    if (check_props->empty()) {
        const QString date = list_value(program->data, QStringLiteral("check_date")).trimmed();
        const QString user = list_value(program->data, QStringLiteral("check_user")).trimmed();
        const QString status = list_value(program->data, QStringLiteral("check_check")).trimmed();
        if (!date.isEmpty() || !user.isEmpty() || !status.isEmpty()) {
            Tcheck_property_rec* c = add_check_property(QStringLiteral("01"), QStringLiteral("0000"));
            c->check_date_field = date;
            c->check_user_field = user;
            c->check_field = status;
            c->check_nm = QStringLiteral("--");
            c->table = get_table_property(QStringLiteral("01"));
            c->prc_nm = QStringLiteral("prc_program_checked");
            c->extend_type = QStringLiteral("prc");
            c->can_check = can_check;
            c->can_uncheck = can_uncheck;
            c->can_showuncheck = c->can_checkuncheck = c->can_cross_check = c->has_right = true;
        }
    }
    // The chain follows the order of the list, whatever table a flow belongs to. The first flow
    // has no prior one, which set_cur_check reads as nothing to wait for.
    const std::vector<Tcheck_property_rec*> flows = check_flows();
    for (size_t i = 1; i < flows.size(); ++i) {
        flows[i]->prior_check = flows[i - 1];
        flows[i - 1]->next_check = flows[i];
    }
    // A lone flow is the default even if the user has no right on it, so its state can still be
    // shown.
    if (flows.size() == 1)
        def_check_id = flows.front()->check_id;
    if (has_multilevel) {
        if (Ttable_property_rec* t1 = get_table_property(QStringLiteral("01"))) {
            // The search is case-sensitive and relies on load_table_property having put the text
            // in capitals. Six is the length of SELECT: "SELECT A FROM T" keeps " A FROM T" behind
            // the null columns.
            const qsizetype at = t1->query_sql.indexOf(QLatin1String("SELECT"));
            if (at >= 0)
                t1->query_sql = multilevel_null_columns() + t1->query_sql.mid(at + 6);
        }
    }
    if (user_ini) {
        const QString chosen = user_ini->readString(cur_user_no, program->program_no + QStringLiteral("_def_chk"),
                                                    def_check_id);
        // The choice saved for this user and program counts as long as it still names a flow of
        // the master table; otherwise the default found above stays.
        if (get_check_property(QStringLiteral("01"), chosen))
            def_check_id = chosen;
    }
}

// Prepares the master's select texts, from which set_cur_check later picks one: plain,
// multi-level, and the two that show records once the prior flow has passed them. Empty text means
// success; otherwise the result is the message to show, and has_multilevel is switched off.
QString TF_dbchild::check_build_multilevel_sql()
{
    Ttable_property_rec* t1 = get_table_property(QStringLiteral("01"));
    if (!t1)
        return QString();
    const QString T = t1->table_name;
    select_plain = t1->query_sql;
    // The user's name is bound, as the own-records condition binds it.
    QString creator_part;
    // With a CREATOR column, users go on seeing their own records in the prior-flow texts even
    // while the prior flow has not passed them.
    if (dataset_has(t1, QStringLiteral("CREATOR"))) {
        const QString name = QString::fromLatin1(creator_param_name);
        creator_part = QStringLiteral(" or ") + T + QStringLiteral(".CREATOR=:") + name;
        set_bound(*t1, name, cur_user_nm);
    }
    if (has_multilevel) {
        const QString refused = QStringLiteral("该模块不支持多级审核流程!");
        const QString nulls = multilevel_null_columns();
        // The null columns must open the text. If SELECT was not its first word, they sit further
        // in, and the columns could not be swapped for real ones.
        if (!select_plain.startsWith(nulls)) {
            has_multilevel = false;
            return refused;
        }
        // The join goes in just before the last WHERE and further conditions are appended after
        // it, so a text without one is refused. So is a form with no key field at all, whose rows
        // could not be told apart.
        const qsizetype where = select_plain.lastIndexOf(QLatin1String("WHERE"));
        if (where < 0 || (!bill_type_field && !bill_no_field && !rec_id_bill_field)) {
            has_multilevel = false;
            return refused;
        }
        // A present field gives "T.BILL_NO=CMSCK.CK003" and a missing one "'*'=CMSCK.CK003", so
        // the star must be what the stored row holds for a key part the form lacks.
        auto key = [&](TField_property_rec* f, const QString& ck, const QString& alias) {
            return f ? T + u'.' + f->field_no + u'=' + alias + u'.' + ck : QStringLiteral("'*'=") + alias + u'.' + ck;
        };
        // A left join keeps documents that have no check row yet; the select list below turns
        // their missing status into 'N'.
        const QString J = QStringLiteral(" LEFT JOIN CMSCK ON :check_id =CMSCK.CK001 ") + QStringLiteral(" and ")
            + key(bill_type_field, QStringLiteral("CK002"), QStringLiteral("CMSCK")) + QStringLiteral(" and ")
            + key(bill_no_field, QStringLiteral("CK003"), QStringLiteral("CMSCK")) + QStringLiteral(" and ")
            + key(rec_id_bill_field, QStringLiteral("CK004"), QStringLiteral("CMSCK"));
        // Two brackets are opened here. The inner one is closed after the key conditions, the
        // outer one after the creator part, so that its "or" cannot loosen the rest of the WHERE.
        QString P = QStringLiteral(" and (exists(select 1 from cmsck prio_check where prio_check.ck001= :prio_check_id "
                                   "and prio_check.ck008='Y' and ");
        P += bill_type_field ? T + u'.' + bill_type_field->field_no + QStringLiteral("=prio_check.CK002")
                             : QStringLiteral(" '*'=prio_check.CK002");
        P += QStringLiteral(" and ") + key(bill_no_field, QStringLiteral("CK003"), QStringLiteral("prio_check"));
        P += QStringLiteral(" and ") + key(rec_id_bill_field, QStringLiteral("CK004"), QStringLiteral("prio_check"))
            + u')';
        P += creator_part + u')';
        // C is the column list with the FROM part, without the null columns, and W runs from WHERE
        // to the end. Each text below is put together again from these two.
        const QString C = select_plain.mid(nulls.size(), where - nulls.size());
        const QString W = select_plain.mid(where);
        const QString M = QStringLiteral("SELECT coalesce(cmsck.ck008,'N') cmsck008,cmsck.ck007 cmsck007,"
                                         "cmsck.ck006 cmsck006,cmsck.ck005 cmsck005, ");
        select_plain = nulls + C + u' ' + W;
        select_multilevel = M + C + J + u' ' + W;
        select_prior_multilevel = M + C + J + u' ' + W + P;
        // The bracket stays open for the creator part added after the branches. The %s is filled
        // by set_cur_check with the status column of the prior flow.
        select_prior_plain = M + C + J + u' ' + W + QStringLiteral(" and (") + T + QStringLiteral(".%s='Y' ");
    } else {
        select_prior_plain = select_plain + QStringLiteral(" and (") + T + QStringLiteral(".%s='Y' ");
    }
    select_prior_plain += creator_part + u')';
    return QString();
}

void TF_dbchild::set_cur_check(Tcheck_property_rec* flow)
{
    if (flow && flow == cur_check)
        return;
    // Without a table there is no query to change, so the flow, or null for none, is just
    // remembered.
    if (!flow || !flow->table) {
        cur_check = flow;
        return;
    }
    Ttable_property_rec* table = flow->table;
    set_cur_table(table);
    cur_check = flow;
    // Query text and bindings are renewed when the master's flow really changes. A detail table's
    // flow leaves its query alone.
    if (table->table_no == QLatin1String("01") && table->cur_check != flow) {
        // The unrestricted text is for the first flow of the chain and for users who may see
        // unchecked records. Others get a text that waits for the prior flow, chosen by the kind
        // of that prior flow and not of the current one.
        const bool plain_ok = flow->can_showuncheck || !flow->prior_check;
        if (plain_ok)
            table->query_sql = flow->is_spec ? select_multilevel : select_plain;
        else if (flow->prior_check->is_spec)
            table->query_sql = select_prior_multilevel;
        else
            table->query_sql = QString(select_prior_plain).replace(QLatin1String("%s"), flow->prior_check->check_field);
        // The flow numbers of the multi-level texts are bound from the flow
        // that is current, also when no query dialog fills them.
        set_bound(*table, QStringLiteral("check_id"), flow->check_id_num);
        // Zero is bound when there is no prior flow, so the parameter does not keep the number of
        // a flow chosen earlier.
        set_bound(*table, QStringLiteral("prio_check_id"), flow->prior_check ? flow->prior_check->check_id_num : 0);
        bind_check_columns();
    }
    // Set last, because the test above compares against the flow the table had before this call.
    table->cur_check = flow;
}

QString get_check_filter(TF_dbchild* form, Ttable_property_rec* table, Tcheck_property_rec* flow, const QString& status,
                         bool today, bool mine, Tbind_sink& sink)
{
    // Without a flow or a status column there is no condition, and the caller gets empty text.
    if (!flow || flow->check_field.isEmpty())
        return QString();
    QString S, D, U;
    // These columns exist in the query just when the join to cmsck is part of it, as in the
    // multi-level texts that set_cur_check picks.
    if (flow->is_spec) {
        S = QStringLiteral("cmsck.ck008");
        D = QStringLiteral("cmsck.ck006");
        U = QStringLiteral("cmsck.ck005");
    } else {
        const QString T = table ? table->table_name : QString();
        auto column = [&](const QString& field) {
            const QString table_no = table ? table->table_no : flow->table_no;
            TField_property_rec* rec = form ? form->get_field_property(table_no, field) : nullptr;
            // A table name with a dot in the field record is taken as the complete column
            // expression; otherwise the column is the table's name, a dot and the field.
            if (rec && rec->table_name.contains(QLatin1Char('.')))
                return rec->table_name;
            return T + u'.' + field;
        };
        S = column(flow->check_field);
        D = column(flow->check_date_field);
        U = column(flow->check_user_field);
    }
    QString out;
    if (!status.isEmpty()) {
        const QString coalesced = QStringLiteral("coalesce(") + S + QStringLiteral(",'')");
        // "Y" and "D" are matched exactly. Any other non-empty status asks for what has not
        // passed: not 'Y' in a multi-level flow, neither 'Y' nor 'D' in a single-level one. The
        // coalesce lets rows with a null status count as not passed.
        if (status == QLatin1String("Y") || status == QLatin1String("D")) {
            out = coalesced + u'=' + sink.add(status);
        } else if (flow->is_spec) {
            out = coalesced + QStringLiteral("<>") + sink.add(QStringLiteral("Y"));
        } else {
            // Added in separate statements so that the values enter the sink in the order the text
            // names them; within one expression the order of the two calls would not be fixed.
            const QString y = sink.add(QStringLiteral("Y"));
            const QString d = sink.add(QStringLiteral("D"));
            out = coalesced + QStringLiteral("<>") + y + QStringLiteral(" AND ") + coalesced + QStringLiteral("<>") + d;
        }
    }
    if (today) {
        const QString date = session_clock.date().toString(QStringLiteral("yyyy-MM-dd"));
        // The cast drops the time of day, so a check at any hour of the session's date matches.
        // "and" is put in front if a status condition is already there.
        out += (out.isEmpty() ? QStringLiteral(" cast(") : QStringLiteral(" and cast(")) + D
            + QStringLiteral(" as date)=") + sink.add(date);
    }
    if (mine) {
        out += (out.isEmpty() ? QStringLiteral(" coalesce(") : QStringLiteral(" and coalesce(")) + U
            + QStringLiteral(",'')=") + sink.add(cur_user_nm);
    }
    return out;
}

// --- extension "00" ----------------------------------------------------------------

void TF_dbchild::load_extend_00()
{
    if (!program || !Dm_Data || !extend_list)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_program_extend;
    if (!cache.active())
        return;
    // The cache is shared by the whole session, so the rows are read inside a helper that takes
    // the filter and the work together.
    shell_data::with_filter(cache,
                            QStringLiteral("program_no=") + program->program_no + QStringLiteral(" and extend_no='00'"),
                            [&] {
                                int rows = 0;
                                for (cache.first(); !cache.eof(); cache.next())
                                    ++rows;
                                // Exactly one row is accepted. With none or with duplicates the
                                // extension record stays as it was.
                                if (rows != 1)
                                    return;
                                cache.first();
                                Textend_rec* ext = get_extend(QStringLiteral("00"));
                                if (!ext)
                                    return;
                                ext->show_form = rv::yes_no(rv::column_text(cache, "show_form"), Qt::CaseInsensitive, true);
                                ext->prc_nm = rv::column_text(cache, "prc_nm");
                                ext->extend_type = rv::column_text(cache, "extend_type");
                                ext->interactive = true;
                                // Emptied first, so loading again does not add the settings a
                                // second time.
                                ext->data.clear();
                                const QString data = text_of(cache, QStringLiteral("data"));
                                if (!data.isEmpty())
                                    for (const QString& item : data.split(QLatin1Char(',')))
                                        ext->data << item.trimmed();
                            });
}

// --- the query dialog's registration ------------------------------------------------

namespace {
Tquery_dialog_runner& runner_slot()
{
    // A local static is built on first use, so a runner can be registered from another file's
    // static initialisation whatever the order. Registering again replaces the earlier runner.
    static Tquery_dialog_runner runner;
    return runner;
}
} // namespace

void set_query_dialog_runner(Tquery_dialog_runner runner)
{
    runner_slot() = std::move(runner);
}

const Tquery_dialog_runner& query_dialog_runner()
{
    return runner_slot();
}

// --- parameter defaults -----------------------------------------------------------

void TF_dbchild::fill_query_defaults(rv::db::Params& params)
{
    for (rv::db::Param& p : params) {
        const Tparam_structure s = param_name_parse(p.name, true);
        // The full name with its suffix is tried first, then the bare name, so parameters that
        // differ just in suffix can share one record under table number "00".
        Tparam_rec* rec = find_param(s.base_name + s.suffix, QStringLiteral("00"));
        if (!rec)
            rec = find_param(s.base_name, QStringLiteral("00"));
        // A parameter without a default is left untouched, even if its record already holds a
        // value.
        if (!rec || rec->default_value.trimmed().isEmpty())
            continue;
        // The default is worked out while the record is empty and then kept there. A second
        // parameter sharing the record, or a later call, gets the same value, and a value already
        // entered is not overwritten.
        if (rec->value.isEmpty()) {
            const QString def = rec->default_value.trimmed();
            bool found = false;
            const QString value = param_default_text(*this, rec->default_type, def, found);
            // A default that cannot be resolved as a named value is used as literal text.
            rec->value = found ? value : def;
        }
        param_set_text_or_clear(p, rec->value);
    }
}
