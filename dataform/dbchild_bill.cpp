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
#include "platform/sys/text_util.h"

namespace {

// Roles named by a program parameter (a field number), in the order they are
// looked up; "copies" is found by its alias.
const char* const parameter_roles[] = {"tax_base", "bill_src_type", "bill_src_no", "bill_src_id", "series_type",
                                       "size_type", "size_field", "copies", "bill_pur_type", "bill_pur_no",
                                       "bill_pur_id", "mat_no", "price", "lock_price"};

// Roles of a price form found by field alias; a role with a second alias
// takes it when the first is missing from the table.
struct Alias_role {
    const char* role;
    const char* alias;
    const char* second;
};
// Lookup goes table by table, so an alias in an earlier table wins over the same alias in a later
// one. A role already filled from a program parameter, such as price or mat_no, is left as it is.
const Alias_role price_form_roles[] = {
    {"mat_no", "mat_no", nullptr},     {"price", "price", nullptr},       {"lock_price", "lock_price", nullptr},
    {"opr_price", "opr_price", nullptr}, {"mat_price", "mat_price", nullptr}, {"money", "money", nullptr},
    {"tax_type", "tax_type", nullptr}, {"is_tax", "is_tax", nullptr},     {"tax_rate", "tax_rate", nullptr},
    {"pay_qty", "pay_qty", nullptr},   {"wht", "wht", nullptr},           {"cur_no", "cur_no", nullptr},
    {"cur_rate", "cur_rate", nullptr}, {"cur_rate_d", "cur_rate_d", nullptr}, {"sup_no", "sup_no", "cust_no"},
    {"dw", "dw", nullptr},             {"sup_mat_no", "sup_mat_no", "cust_mat_no"}, {"date", "date", nullptr},
    {"part_no", "part_no", nullptr},   {"opr_no", "opr_no", nullptr},     {"otax", "otax", nullptr},
    {"omoney", "omoney", nullptr},     {"ctax", "ctax", nullptr},         {"cmoney", "cmoney", nullptr},
    {"sum_qty", "sum_qty", nullptr},   {"sum_wht", "sum_wht", nullptr},   {"sum_otax", "sum_otax", nullptr},
    {"sum_ctax", "sum_ctax", nullptr}, {"sum_omoney", "sum_omoney", nullptr}, {"sum_cmoney", "sum_cmoney", nullptr},
    {"sum_money", "sum_money", nullptr}, {"oth1", "oth1", nullptr},       {"oth2", "oth2", nullptr},
    {"oth3", "oth3", nullptr},         {"sum_oth1", "sum_oth1", nullptr}, {"sum_oth2", "sum_oth2", nullptr},
    {"sum_oth3", "sum_oth3", nullptr},
};

// The refusals of inconsistent parameters: the parameter, the role it asks
// for (a second role that satisfies it as well) and the message.
struct Role_check {
    const char* parameter;
    const char* role;
    const char* other_role;
    const char* message;
};
// Both size_feild and size_field lead to the same role, so a program using either spelling is
// checked. Many of these roles are filled by set_bill_fields for a price form alone: a program
// that sets qty without being a price form is refused there, because pay_qty has no field.
const Role_check role_checks[] = {
    {"lock_price", "lock_price", nullptr, "锁定单价字段设置有误!"},
    {"series_type", "series_type", nullptr, "系列字段设置有误!"},
    {"size_type", "size_type", nullptr, "码型字段设置有误!"},
    {"size_feild", "size_field", nullptr, "码数字段设置有误!"},
    {"size_field", "size_field", nullptr, "码数字段设置有误!"},
    {"tax_no", "tax_type", nullptr, "课税别字段设置有误!"},
    {"cur_no", "cur_no", nullptr, "别币字段设置有误!"},
    {"cur_rate", "cur_rate", nullptr, "汇率字段设置有误!"},
    {"tax_rate", "tax_rate", nullptr, "税率字段设置有误!"},
    {"qty", "pay_qty", nullptr, "数量字段设置有误!"},
    {"wht", "wht", nullptr, "重量字段设置有误!"},
    {"bill_price", "price", nullptr, "单价字段设置有误!"},
    {"bill_money", "money", nullptr, "金额字段设置有误!"},
    {"otax", "otax", nullptr, "原币税额字段设置有误!"},
    {"ctax", "ctax", nullptr, "本币税额字段设置有误!"},
    {"omoney", "omoney", nullptr, "原币未税字段设置有误!"},
    {"cmoney", "cmoney", nullptr, "本币未税字段设置有误!"},
    {"sum_qty", "sum_qty", nullptr, "汇总数量字段设置有误!"},
    {"sum_wht", "sum_wht", nullptr, "汇总重量字段设置有误!"},
    {"sum_otax", "sum_otax", nullptr, "原币汇总税额字段设置有误!"},
    {"sum_ctax", "sum_ctax", nullptr, "本币汇总税额字段设置有误!"},
    {"sum_omoney", "sum_omoney", nullptr, "原币汇总未税字段设置有误!"},
    {"sum_cmoney", "sum_cmoney", nullptr, "本币汇总未税字段设置有误!"},
    {"obj_no", "sup_no", nullptr, "客户或厂商字段设置有误!"},
    {"mat_no", "mat_no", nullptr, "品号字段设置有误!"},
    {"obj_mat_no", "sup_mat_no", nullptr, "客户品号或厂商品号字段设置有误!"},
    {"dw", "dw", "date", "单位字段设置有误!"},
    {"date", "date", nullptr, "日期字段设置有误!"},
    {"part_no", "part_no", nullptr, "部位字段设置有误!"},
    {"opr_no", "opr_no", nullptr, "加工方式字段设置有误!"},
    {"oth1", "oth1", nullptr, "扩展字段1设置有误!"},
    {"oth2", "oth2", nullptr, "扩展字段2设置有误!"},
    {"oth3", "oth3", nullptr, "扩展字段3设置有误!"},
    {"sum_oth1", "sum_oth1", nullptr, "扩展汇总字段1设置有误!"},
    {"sum_oth2", "sum_oth2", nullptr, "扩展汇总字段2设置有误!"},
    {"sum_oth3", "sum_oth3", nullptr, "扩展汇总字段3设置有误!"},
};

// Order matters here: check_bill_fields walks the list and lets the last role with a live field
// decide the dataset.
const char* const row_roles[] = {"pay_qty", "wht", "price", "money", "otax", "ctax", "omoney", "cmoney",
                                 "oth1", "oth2", "oth3"};
const char* const sum_roles[] = {"sum_qty", "sum_wht", "sum_otax", "sum_ctax", "sum_omoney", "sum_cmoney",
                                 "sum_oth1", "sum_oth2", "sum_oth3"};

} // namespace

// Uses find rather than indexing, so asking for a missing role returns null and adds no empty
// entry to bill_roles. The records belong to field_props; the map only points at them.
TField_property_rec* TF_dbchild::bill_role(const QString& name) const
{
    const auto it = bill_roles.find(name);
    return it == bill_roles.end() ? nullptr : it->second;
}

// Fills the roles in order of precedence: fields named directly by the program, then roles named
// by parameters, then the aliases of a price form. A role once filled is skipped later, so the
// order of the blocks decides which field wins. check_bill_fields reads the result and must run
// afterwards.
void TF_dbchild::set_bill_fields()
{
    if (!program)
        return;
    auto parameter = [&](const QString& name) { return list_value(program->data, name).trimmed(); };
    // Returns the first field of the table whose alias matches without regard to case, or null.
    // The order of field_props decides between two fields with the same alias.
    auto by_alias = [&](const QString& table_no, const QString& alias) -> TField_property_rec* {
        if (field_props)
            for (const auto& f : *field_props)
                if (f->table_no == table_no && f->field_alias.compare(alias, Qt::CaseInsensitive) == 0)
                    return f.get();
        return nullptr;
    };
    // Trees: the key and parent fields named by the table's data options.
    if (table_props)
        for (const auto& t : *table_props) {
            if (!t->data)
                continue;
            const QString key = t->data_value(S("keyfield")).trimmed();
            if (!key.isEmpty())
                t->tree_key_field = get_field_property(t->table_no, key);
            const QString parent = t->data_value(S("ParentField")).trimmed();
            if (!parent.isEmpty())
                t->tree_parent_field = get_field_property(t->table_no, parent);
        }
    // Record id, print count, bill type and bill number are looked up in table 01 alone, the
    // master table.
    const QString rec_id = parameter(S("rec_id"));
    if (!rec_id.isEmpty())
        rec_id_bill_field = get_field_property(QStringLiteral("01"), rec_id);
    const QString print_num = parameter(S("print_num"));
    if (!print_num.isEmpty())
        print_count_field = get_field_property(QStringLiteral("01"), print_num);
    const QString bill_type = parameter(S("bill_type"));
    if (!bill_type.isEmpty()) {
        TField_property_rec* rec = get_field_property(QStringLiteral("01"), bill_type);
        // The bill type needs a live field as well as a record, because a change handler is hung
        // on it below; the bill number needs the record alone.
        if (!rec || !rec->tfield)
            throw rv::DataError(QStringLiteral("单据类型字段设置有误!"));
        // The user cannot type over the bill type; on_bill_type_field_change still reacts when its
        // value is set.
        rec->can_edit = false;
        bill_type_field = rec;
        rec->tfield->onChange = [this](rv::Field& f) { on_bill_type_field_change(f); };
    }
    const QString bill_no = parameter(S("bill_no"));
    if (!bill_no.isEmpty()) {
        TField_property_rec* rec = get_field_property(QStringLiteral("01"), bill_no);
        if (!rec)
            throw rv::DataError(QStringLiteral("单据号字段设置有误!"));
        rec->can_edit = false;
        bill_no_field = rec;
    }
    if (!table_props)
        return;
    // Roles named by parameters: the first table holding the field keeps it.
    for (const auto& t : *table_props)
        for (const char* r : parameter_roles) {
            const QString role = S(r);
            // Keeps the field found in an earlier table, and also makes a repeated call leave
            // existing roles alone.
            if (bill_role(role))
                continue;
            TField_property_rec* rec = nullptr;
            if (role == QLatin1String("copies")) {
                rec = by_alias(t->table_no, role);
            } else {
                // A role whose parameter is blank stays unset, which bill_role reports as null.
                const QString no = parameter(role);
                if (!no.isEmpty())
                    rec = get_field_property(t->table_no, no);
            }
            if (!rec)
                continue;
            bill_roles[role] = rec;
            if (role == QLatin1String("size_field")) {
                // Marks the field as size text and routes its display through
                // OnGetText_for_tran_size; the stored value is not changed here.
                rec->is_size_text = true;
                if (rec->tfield)
                    rec->tfield->onGetText = [this](rv::Field& f, QString& text, bool display) {
                        OnGetText_for_tran_size(f, text, display);
                    };
            }
        }
    // Price forms: the roles by alias, with the bill arithmetic's handlers.
    if (is_price_form) {
        for (const auto& t : *table_props)
            for (const Alias_role& a : price_form_roles) {
                const QString role = S(a.role);
                if (bill_role(role))
                    continue;
                TField_property_rec* rec = by_alias(t->table_no, S(a.alias));
                // The second alias is tried within the same table before moving on. If table 01
                // has cust_no and table 02 has sup_no, the role sup_no goes to cust_no of table
                // 01.
                if (!rec && a.second)
                    rec = by_alias(t->table_no, S(a.second));
                if (rec)
                    bill_roles[role] = rec;
            }
        // A field has one onChange slot, so attaching replaces the handler set before. When two
        // roles share a field, the one attached last gets the changes. Roles without a live field
        // are passed over.
        auto attach = [&](const char* role, void (TF_dbchild::*handler)(rv::Field&)) {
            TField_property_rec* rec = bill_role(S(role));
            if (rec && rec->tfield)
                rec->tfield->onChange = [this, handler](rv::Field& f) { (this->*handler)(f); };
        };
        attach("price", &TF_dbchild::on_qty_price_change);
        attach("pay_qty", &TF_dbchild::on_qty_price_change);
        attach("money", &TF_dbchild::on_money_change);
        // These values bear on the bill as a whole, so they share one handler, while cur_rate_d
        // below has a handler for its row.
        for (const char* r : {"tax_type", "tax_rate", "cur_rate", "sup_no", "date"})
            attach(r, &TF_dbchild::on_bill_factor_change);
        attach("cur_rate_d", &TF_dbchild::on_row_rate_change);
        for (const char* r : {"mat_no", "dw", "sup_mat_no", "part_no", "opr_no"}) {
            TField_property_rec* rec = bill_role(S(r));
            // The changed field is handed on, so calc_bill_row knows which entry started the
            // calculation.
            if (rec && rec->tfield)
                rec->tfield->onChange = [this](rv::Field& f) { calc_bill_row(&f); };
        }
    }
    // Shortcuts to the roles, null when a role has no field. They are taken last because both the
    // parameter pass and the alias pass can fill price and mat_no.
    price_field = bill_role(S("price"));
    money_field = bill_role(S("money"));
    qty_field = bill_role(S("pay_qty"));
    // A lookup into these fields holds the price proposal back until it ends.
    price_cust_field = bill_role(S("sup_no"));
    price_item_field = bill_role(S("mat_no"));
}

// Refuses a program whose parameters name a role that found no field, then notes which datasets
// hold the row amounts and the totals. It depends on bill_roles, so set_bill_fields must have run.
void TF_dbchild::check_bill_fields()
{
    if (!program)
        return;
    for (const Role_check& c : role_checks) {
        // A blank parameter asks for nothing, so its role may be missing.
        if (list_value(program->data, S(c.parameter)).trimmed().isEmpty())
            continue;
        // With dw set, the check passes if either the dw or the date role has a field; an entry
        // without other_role needs its own role.
        if (!bill_role(S(c.role)) && !(c.other_role && bill_role(S(c.other_role))))
            throw rv::DataError(QString::fromUtf8(c.message));
    }
    // Cleared first so that a repeated check does not keep a dataset from before. The loops
    // overwrite on each hit: if pay_qty lives in one dataset and oth3 in another, oth3's dataset
    // remains.
    bill_row_dataset = nullptr;
    bill_sum_dataset = nullptr;
    for (const char* r : row_roles)
        if (TField_property_rec* rec = bill_role(S(r)); rec && rec->tfield)
            bill_row_dataset = rec->tfield->dataset();
    for (const char* r : sum_roles)
        if (TField_property_rec* rec = bill_role(S(r)); rec && rec->tfield)
            bill_sum_dataset = rec->tfield->dataset();
}

// Pads a short bill type with blanks to the field's size, then reports the change. With size 2,
// "A" becomes "A ". At most four blanks are added, so "AB" in a field of size 8 ends at six
// characters.
void TF_dbchild::on_bill_type_field_change(rv::Field& field)
{
    if (field.canModify() && field.size() > 0 && field.asString().length() < field.size()) {
        const QString padded = (field.asString() + QStringLiteral("    ")).left(field.size());
        if (padded != field.asString()) {
            // The handler is taken off while the padded text is written, so that this write does
            // not enter the handler again and report the same change twice.
            auto keep = field.onChange;
            field.onChange = nullptr;
            field.setAsString(padded);
            field.onChange = keep;
        }
    }
    // Runs whether or not padding was needed.
    bill_type_changed(bill_type_field);
}

// Answers whether the user may edit (1), check (2) or uncheck (3) bills of a type; another kind is
// allowed. A form without a live bill type field, or a type with no entry in the session lists, is
// not restricted.
bool TF_dbchild::bill_type_right(int kind, const QString& bill_type)
{
    if (!bill_type_field || !bill_type_field->tfield)
        return true;
    QString bt = bill_type;
    // An empty argument means the type of the current record, which is how the check of detail
    // rows uses it.
    if (bt.isEmpty())
        bt = bill_type_field->tfield->asString();
    // Trimmed because the field's value may carry the blanks added by on_bill_type_field_change.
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

// Runs before changes go out and refuses them by throwing DataError, when the bill type may not be
// edited or the row was created by another user. It looks at the current table's dataset and stays
// out of the way while internal_edit is set.
void TF_dbchild::dbc_mBeforeApplyUpdates(rv::ClientDataset& dataset)
{
    if (internal_edit || !cur_table || cur_table->dataset != &dataset)
        return;
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    const bool detail = cur_table->table_no != QLatin1String("01");
    auto creator_ok = [&](const QString& creator) {
        // An empty creator passes, as does the user's own name in other case or with outer blanks.
        // can_cross_edit lifts the check altogether.
        const QString c = creator.trimmed();
        return can_cross_edit || c.isEmpty() || c.compare(cur_user_nm.trimmed(), Qt::CaseInsensitive) == 0;
    };
    // A detail row is judged by its master first: the master's bill type and creator must both
    // permit the change. The detail rows' own CREATOR values are still tested below.
    if (detail) {
        if (!master || !master->dataset || !master->dataset->active())
            return;
        // bill_type_filter set means the right is not asked for here; set_bill_type_filter clears
        // it when some bill type may not be edited.
        if (!master->bill_type_filter && !bill_type_right(1, QString()))
            throw rv::DataError(lang_msg(QStringLiteral("bill_limit_edit")));
        if (rv::Field* c = master->dataset->findField(QStringLiteral("CREATOR")))
            if (!creator_ok(c->asString()))
                throw rv::DataError(QStringLiteral("不能修改或删除其用户的记录!"));
    }
    // The pending changes are loaded as rows of their own, and the fields are looked up afterwards
    // because they come from that delta.
    dbc_update->setData(dataset.delta());
    rv::Field* creator = dbc_update->findField(QStringLiteral("CREATOR"));
    rv::Field* bill_type = bill_type_field ? dbc_update->findField(bill_type_field->field_no) : nullptr;
    // In es_modify the rows are taken in twos and the second of each two is skipped: of rows 0 to
    // 3, rows 0 and 2 are tested. In other states each row counts.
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

// Limits the master table to the bill types the user may query, and turns on the edit check when
// one of the types may not be edited. It reads bill_type_field, so set_bill_fields has to come
// first.
void TF_dbchild::set_bill_type_filter()
{
    if (!program)
        return;
    const QString type_field = list_value(program->data, QStringLiteral("bill_type")).trimmed();
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    if (type_field.isEmpty() || !master)
        return;
    master->bill_type_filter = true;
    const QString classes = list_value(program->data, QStringLiteral("bill_class"));
    QStringList allowed, denied;
    bool edit_restricted = false;
    TSession_lists* lists = session_lists();
    // Without bill_class or session lists both lists stay empty, and add_bill_type_where decides
    // what that means.
    if (!classes.isEmpty() && lists && lists->bill_types)
        for (const auto& rec : *lists->bill_types) {
            const QString bill_class = rec->bill_class.trimmed();
            // A type takes part when its class text occurs somewhere in the bill_class parameter;
            // types without a class are left out.
            if (bill_class.isEmpty() || !classes.contains(bill_class))
                continue;
            (rec->can_query ? allowed : denied) << rec->bill_type.trimmed();
            // Noted for denied types too, so one type without the edit right is enough to switch
            // the check on.
            if (!rec->can_edit)
                edit_restricted = true;
        }
    // The query is rebuilt and the tables reopened when add_bill_type_where reports true;
    // otherwise the data already open stays.
    if (add_bill_type_where(*master, type_field, allowed, denied) && master->dataset && master->sql_dataset) {
        // The table opened with the form; it shows only what the user may see from now on.
        prepare_table_dataset(master, build_table_sql(master, true, true));
        open_all_tables();
    }
    if (bill_type_field && edit_restricted && master->dataset) {
        // Installing the hook and clearing bill_type_filter belong together: with the flag left at
        // true, dbc_mBeforeApplyUpdates would run but skip both tests of the bill type right.
        master->dataset->beforeApplyUpdates = [this](rv::ClientDataset& ds) { dbc_mBeforeApplyUpdates(ds); };
        master->bill_type_filter = false;
    }
}
