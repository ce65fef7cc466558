// TF_dbchild: the bill-type and bill-number roles, bill-type rights, the
// stored state of a record and the check of other users' rows before
// changes are applied.

#include "dataform/dbchild.h"

#include "shell/session_lists.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"

namespace {

QList<rv::Field*> fields_of(rv::Dataset* ds)
{
    QList<rv::Field*> out;
    if (ds)
        for (rv::Field* f : ds->fields())
            out << f;
    return out;
}

} // namespace

void TF_dbchild::set_bill_fields()
{
    if (!program)
        return;
    const QString rec_id = list_value(program->data, QStringLiteral("rec_id")).trimmed();
    if (!rec_id.isEmpty())
        rec_id_bill_field = get_field_property(QStringLiteral("01"), rec_id);
    const QString print_num = list_value(program->data, QStringLiteral("print_num")).trimmed();
    if (!print_num.isEmpty())
        print_count_field = get_field_property(QStringLiteral("01"), print_num);
    const QString bill_type = list_value(program->data, QStringLiteral("bill_type")).trimmed();
    if (!bill_type.isEmpty()) {
        TField_property_rec* rec = get_field_property(QStringLiteral("01"), bill_type);
        if (!rec || !rec->tfield)
            throw rv::DataError(QStringLiteral("单据类型字段设置有误!"));
        rec->can_edit = false;
        bill_type_field = rec;
        rec->tfield->onChange = [this](rv::Field& f) { on_bill_type_field_change(f); };
    }
    const QString bill_no = list_value(program->data, QStringLiteral("bill_no")).trimmed();
    if (!bill_no.isEmpty()) {
        TField_property_rec* rec = get_field_property(QStringLiteral("01"), bill_no);
        if (!rec)
            throw rv::DataError(QStringLiteral("单据号字段设置有误!"));
        rec->can_edit = false;
        bill_no_field = rec;
    }
}

void TF_dbchild::on_bill_type_field_change(rv::Field& field)
{
    if (field.canModify() && field.size() > 0 && field.asString().length() < field.size()) {
        const QString padded = (field.asString() + QStringLiteral("    ")).left(field.size());
        if (padded != field.asString()) {
            auto keep = field.onChange;
            field.onChange = nullptr;
            field.setAsString(padded);
            field.onChange = keep;
        }
    }
    bill_type_changed(bill_type_field);
}

bool TF_dbchild::bill_type_right(int kind, const QString& bill_type)
{
    if (!bill_type_field || !bill_type_field->tfield)
        return true;
    QString bt = bill_type;
    if (bt.isEmpty())
        bt = bill_type_field->tfield->asString();
    Tbill_property_rec* rec = session_lists() ? session_lists()->find_bill_property(bt.trimmed()) : nullptr;
    if (!rec)
        return true;
    switch (kind) {
    case 1:
        return rec->can_edit;
    case 2:
        return rec->can_check;
    case 3:
        return rec->can_uncheck;
    default:
        return true;
    }
}

int TF_dbchild::get_record_state(Ttable_property_rec* table, rv::Dataset* dataset, int kind)
{
    if (!table)
        table = get_table_property(QStringLiteral("01"));
    if (!table || table->key_where.trimmed().isEmpty() || !Dm_Data)
        return 0;
    rv::Dataset* ds = dataset ? dataset : table->dataset;
    if (!ds || !ds->active())
        return 0;
    rv::Field* flag = ds->findField(QStringLiteral("flag"));
    // The status column of a plain audit flow joins with the audit flows.
    if (!flag || kind == 2)
        return 100;
    rv::ClientDataset& q = Dm_Data->dbs;
    q.close();
    q.setCommandText(QStringLiteral("select ") + flag->fieldName() + QStringLiteral(" from ") + table->table_name
                     + QStringLiteral(" where 1=1 ") + table->key_where);
    params_clear(q.params(), false);
    params_from_fields(q.params(), fields_of(ds), false);
    q.open();
    qint64 stored = 0;
    bool null_stored = true;
    if (q.recordCount() == 1) {
        null_stored = q.field(0)->isNull();
        stored = q.field(0)->asLargeInt();
    }
    q.close();
    int result = 100;
    const bool same = null_stored ? flag->isNull() || flag->asLargeInt() == 0
                                  : (!flag->isNull() && flag->asLargeInt() == stored);
    if (!same)
        result += 10;
    return result;
}

void TF_dbchild::dbc_mBeforeApplyUpdates(rv::ClientDataset& dataset)
{
    if (internal_edit || !cur_table || cur_table->dataset != &dataset)
        return;
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    const bool detail = cur_table->table_no != QLatin1String("01");
    auto creator_ok = [&](const QString& creator) {
        const QString c = creator.trimmed();
        return can_cross_edit || c.isEmpty() || c.compare(cur_user_nm.trimmed(), Qt::CaseInsensitive) == 0;
    };
    if (detail) {
        if (!master || !master->dataset || !master->dataset->active())
            return;
        if (!master->bill_type_filter && !bill_type_right(1, QString()))
            throw rv::DataError(lang_msg(QStringLiteral("bill_limit_edit")));
        if (rv::Field* c = master->dataset->findField(QStringLiteral("CREATOR")))
            if (!creator_ok(c->asString()))
                throw rv::DataError(QStringLiteral("不能修改或删除其用户的记录!"));
    }
    dbc_update->setData(dataset.delta());
    rv::Field* creator = dbc_update->findField(QStringLiteral("CREATOR"));
    rv::Field* bill_type = bill_type_field ? dbc_update->findField(bill_type_field->field_no) : nullptr;
    const bool pairs = edit_state == es_modify;
    int n = 0;
    for (dbc_update->first(); !dbc_update->eof(); dbc_update->next(), ++n) {
        if (pairs && n % 2 == 1)
            continue;
        if (!detail && !master->bill_type_filter && bill_type && !bill_type_right(1, bill_type->asString()))
            throw rv::DataError(lang_msg(QStringLiteral("bill_limit_edit")));
        if (creator && !creator_ok(creator->asString()))
            throw rv::DataError(QStringLiteral("不能修改或删除其用户的记录!"));
    }
    dbc_update->close();
}
