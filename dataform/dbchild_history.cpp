// Change history and favourites of the data form: a change form shows, beside
// each changed row, the row as it was before (read from the table's log
// table), and any record can be kept in the user's favourites (cmsad).

#include "dataform/dbchild.h"
#include "dataform/change_rows.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/data/provider.h"
#include "platform/grid/grid_model.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"

#include <QAction>
#include <QRegularExpression>

#include <exception>

namespace {

const QString original_code = QStringLiteral("4");

// Rows added or removed by the history are no edits: no change log, no
// events of the form, no field hooks; all restored afterwards.
class Quiet_rows {
public:
    explicit Quiet_rows(rv::ClientDataset* ds) : m_ds(ds)
    {
        m_before_insert = std::exchange(ds->beforeInsert, nullptr);
        m_after_insert = std::exchange(ds->afterInsert, nullptr);
        m_new_record = std::exchange(ds->onNewRecord, nullptr);
        m_before_post = std::exchange(ds->beforePost, nullptr);
        m_after_post = std::exchange(ds->afterPost, nullptr);
        m_before_delete = std::exchange(ds->beforeDelete, nullptr);
        m_after_delete = std::exchange(ds->afterDelete, nullptr);
        m_before_scroll = std::exchange(ds->beforeScroll, nullptr);
        m_after_scroll = std::exchange(ds->afterScroll, nullptr);
        for (rv::Field* f : ds->fields()) {
            m_hooks.emplace_back(f, std::exchange(f->onValidate, nullptr), std::exchange(f->onChange, nullptr),
                                 f->readOnly(), f->required());
            f->setReadOnly(false);
            f->setRequired(false);
        }
        m_read_only = ds->readOnly();
        m_log = ds->logChanges();
        ds->setReadOnly(false);
        ds->setLogChanges(false);
    }
    ~Quiet_rows()
    {
        if (m_ds->editing())
            m_ds->cancel();
        m_ds->beforeInsert = m_before_insert;
        m_ds->afterInsert = m_after_insert;
        m_ds->onNewRecord = m_new_record;
        m_ds->beforePost = m_before_post;
        m_ds->afterPost = m_after_post;
        m_ds->beforeDelete = m_before_delete;
        m_ds->afterDelete = m_after_delete;
        m_ds->beforeScroll = m_before_scroll;
        m_ds->afterScroll = m_after_scroll;
        for (auto& [f, validate, change, read_only, required] : m_hooks) {
            f->onValidate = validate;
            f->onChange = change;
            f->setReadOnly(read_only);
            f->setRequired(required);
        }
        m_ds->setReadOnly(m_read_only);
        m_ds->setLogChanges(m_log);
    }

private:
    rv::ClientDataset* m_ds;
    rv::Dataset::Event m_before_insert, m_after_insert, m_new_record, m_before_post, m_after_post, m_before_delete,
        m_after_delete, m_before_scroll, m_after_scroll;
    std::vector<std::tuple<rv::Field*, std::function<void(rv::Field&)>, std::function<void(rv::Field&)>, bool, bool>>
        m_hooks;
    bool m_read_only = false, m_log = true;
};

// Rows before the change are no rows of the table: one changed or deleted
// would reach the save as an edit of the changed row it copies, which the
// save refuses with a reason that fits it not (a value missing, another
// user's change). They are refused as they are touched, whatever touches
// them (a cell typed into, the toolbar), once per dataset.
void guard_original_rows(rv::ClientDataset* ds, const QString& opr_field)
{
    if (ds->property("rv_original_rows_guarded").toBool())
        return;
    ds->setProperty("rv_original_rows_guarded", true);
    auto refuse = [opr_field](rv::Dataset& rows, const char* what) {
        rv::Field* f = rows.findField(opr_field);
        if (f && !f->isNull() && f->asString().trimmed() == original_code)
            throw rv::DataError(original_row_refusal(QString::fromUtf8(what)));
    };
    ds->beforeEdit = [before = ds->beforeEdit, refuse](rv::Dataset& rows) {
        refuse(rows, "修改");
        if (before)
            before(rows);
    };
    ds->beforeDelete = [before = ds->beforeDelete, refuse](rv::Dataset& rows) {
        refuse(rows, "删除");
        if (before)
            before(rows);
    };
}

} // namespace

bool is_original_row(const Ttable_property_rec* table, rv::Dataset* rows)
{
    const TField_property_rec* opr = table ? table->chg_opr_field : nullptr;
    rv::Field* f = opr && rows && rows->active() && !rows->isEmpty() ? rows->findField(opr->field_no) : nullptr;
    return f && !f->isNull() && f->asString().trimmed() == original_code;
}

QString original_row_refusal(const QString& what)
{
    return QStringLiteral("“原始”行是变更前的数据,只供对照,不能%1!").arg(what);
}

QString change_history_sql(const QString& query_sql, const QString& table_name, const QStringList& key_fields)
{
    const QString log = table_name.left(table_name.size() - 3) + QStringLiteral("log");
    QStringList parts;
    for (const QString& k : key_fields)
        parts << log + u'.' + k + QStringLiteral("=:") + k;
    QString condition = parts.join(QStringLiteral(" and ")).toLower();
    const qsizetype at = condition.indexOf(QStringLiteral(":chg_num"));
    if (at >= 0)
        condition.replace(at, 8, QStringLiteral(":chg_num -1"));
    QString sql = query_sql + QStringLiteral(" and (") + condition + u')';
    // Only the whole name: a column or another table that merely contains it stays.
    const QRegularExpression whole(QStringLiteral("(?<![A-Za-z0-9_$\"])") + QRegularExpression::escape(table_name)
                                       + QStringLiteral("(?![A-Za-z0-9_$\"])"),
                                   QRegularExpression::CaseInsensitiveOption);
    sql.replace(whole, log);
    return sql;
}

// The "原始" rows of a change table shown (on) or removed; true when it
// acted. A sorted grid refuses when asked to, since the rows are put before
// the row they belong to.
static bool change_history_rows(Ttable_property_rec* table, bool on, bool refuse_sorted)
{
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active() || ds->editing())
        return false;
    if (rv::GridView* view = refuse_sorted ? TF_dbchild::grid_view(table->grid) : nullptr;
        view && view->model() && view->model()->sortColumn() >= 0) {
        rv::msg::warning(QStringLiteral("在排序状态下不能做此操作,请选后，取消排序!!"));
        return false;
    }
    TField_property_rec* opr = table->chg_opr_field;
    if (!opr || !opr->items || opr->items->isEmpty() || !Dm_Data)
        return false;
    const QString log = table->table_name.left(table->table_name.size() - 3) + QStringLiteral("log");
    if (!plain_sql_name(table->table_name) || !plain_sql_name(log) || !table->key_fields) {
        rv::msg::error(QStringLiteral("变更记录表设置有误:") + log);
        return false;
    }
    rv::WaitCursor busy;
    ds->disableControls();
    bool acted = true;
    try {
        Quiet_rows quiet(ds);
        ds->last();
        if (on) {
            const QString sql = change_history_sql(table->query_sql, table->table_name, *table->key_fields);
            if (!opr->items->contains(original_code + QStringLiteral("=原始")))
                opr->items->append(original_code + QStringLiteral("=原始"));
            rv::ClientDataset& dbs1 = Dm_Data->dbs1;
            for (int r = ds->recordCount(); r >= 1; --r) {
                ds->setRecNo(r);
                if (ds->findField(opr->field_no)
                    && ds->findField(opr->field_no)->asString().trimmed() == original_code)
                    continue;
                dbs1.close();
                dbs1.setCommandText(sql);
                for (rv::db::Param& p : dbs1.params()) {
                    const QString name = p.name.startsWith(u'@') ? p.name.mid(1) : p.name;
                    rv::Field* f = ds->findField(name);
                    p.setValue(f ? f->value() : QVariant());
                }
                dbs1.open();
                if (dbs1.recordCount() == 1) {
                    ds->insert();
                    for (rv::Field* from : dbs1.fields()) {
                        if (from->fieldName().compare(QLatin1String("chg_num"), Qt::CaseInsensitive) == 0)
                            continue;
                        if (rv::Field* to = ds->findField(from->fieldName()))
                            to->setValue(from->value());
                    }
                    ds->findField(opr->field_no)->setAsString(original_code);
                    ds->post();
                }
                dbs1.close();
            }
        } else {
            opr->items->removeAll(original_code + QStringLiteral("=原始"));
            rv::Field* f = ds->findField(opr->field_no);
            for (int r = ds->recordCount(); f && r >= 1; --r) {
                ds->setRecNo(r);
                if (f->asString().trimmed() == original_code)
                    ds->deleteRecord();
            }
        }
    } catch (const std::exception& e) {
        Dm_Data->dbs1.close();
        rv::msg::error(rv::error_text(e));
        acted = false;
    }
    ds->enableControls();
    if (acted && on)
        guard_original_rows(ds, opr->field_no);
    return acted;
}

// Whether the table holds rows the history showed.
static bool history_rows_shown(Ttable_property_rec* table)
{
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    rv::Field* code = ds && ds->active() && table->chg_opr_field ? ds->findField(table->chg_opr_field->field_no) : nullptr;
    if (!code)
        return false;
    // Read in place: the rows are not scrolled through.
    for (int r = 1; r <= ds->recordCount(); ++r)
        if (ds->valueAt(r, code->index()).toString().trimmed() == original_code)
            return true;
    return false;
}

bool TF_dbchild::show_change_history(bool on)
{
    return change_history_rows(cur_table, on, true);
}

void TF_dbchild::p_show_chgClick()
{
    if (!p_show_chg)
        return;
    // A checkable menu item has already flipped its mark when the click
    // arrives, so the state the history is in is kept beside it. Rows read
    // again (刷新, another record) no longer hold the rows it showed: then
    // the click shows them.
    const bool shown = p_show_chg->property("history_shown").toBool()
                       && history_rows_shown(get_table_property(p_show_chg->property("history_table").toString()));
    const bool on = !shown;
    const bool acted = show_change_history(on);
    p_show_chg->setProperty("history_shown", acted ? on : shown);
    if (acted && on && cur_table)
        p_show_chg->setProperty("history_table", cur_table->table_no);
    p_show_chg->setCheckable(true);
    p_show_chg->setChecked(acted ? on : shown);
}

void TF_dbchild::put_away_change_history()
{
    if (!p_show_chg || !p_show_chg->property("history_shown").toBool())
        return;
    Ttable_property_rec* table = get_table_property(p_show_chg->property("history_table").toString());
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    TField_property_rec* opr = table ? table->chg_opr_field : nullptr;
    rv::Field* code = ds && opr ? ds->findField(opr->field_no) : nullptr;
    rv::Bookmark stay;
    if (ds && ds->active() && !ds->editing() && code) {
        // A "原始" row stands right before the row it was changed into.
        while (!ds->eof() && code->asString().trimmed() == original_code)
            ds->next();
        if (!ds->eof())
            stay = ds->bookmark();
    }
    // Whatever the grid's order, the rows go: the record is not to be
    // edited with them.
    // Rows that could not go stay, and the item keeps saying so; they are
    // looked for in place, the current row left where it is.
    if (!change_history_rows(table, false, false) && history_rows_shown(table))
        return;
    if (ds && stay.isValid() && ds->bookmarkValid(stay))
        ds->gotoBookmark(stay);
    p_show_chg->setProperty("history_shown", false);
    p_show_chg->setChecked(false);
}

void TF_dbchild::p_collectClick()
{
    add_collect(cur_table);
}

void TF_dbchild::add_collect(Ttable_property_rec* table)
{
    if (!table || !table->dataset || !Dm_Data)
        return;
    rv::ClientDataset* ds = table->dataset;
    if (!table->key_fields || table->key_fields->isEmpty()) {
        rv::msg::warning(QStringLiteral("此模块不支持收藏功能!"));
        return;
    }
    QStringList keys;
    rv::Field* row_id = nullptr;
    for (const QString& k : *table->key_fields) {
        TField_property_rec* rec = get_field_property(table->table_no, k);
        rv::Field* f = ds->findField(k);
        if (!rec || !f)
            continue;
        const QString column = rec->table_name.trimmed().isEmpty() ? rec->field_no
                                                                   : rec->table_name.trimmed() + u'.' + rec->field_no;
        keys << column + QStringLiteral(" = '") + f->asString().replace(u'\'', QStringLiteral("''")) + u'\'';
        if (rec->default_value.trimmed().compare(QLatin1String("rec_id"), Qt::CaseInsensitive) == 0)
            row_id = f;
    }
    QStringList remark;
    for (const QString& item : table->data_value(QStringLiteral("collect_remark")).split(u';', Qt::SkipEmptyParts)) {
        const QString name = item.section(u':', 0, 0).trimmed();
        rv::Dataset* from = ds;
        if (item.contains(u':')) {
            Ttable_property_rec* other = get_table_property(item.section(u':', 1).trimmed());
            from = other ? other->dataset : nullptr;
        }
        rv::Field* f = from ? from->findField(name) : nullptr;
        if (f)
            remark << f->displayLabel() + QStringLiteral(" : ") + f->displayText().trimmed();
    }
    if (!row_id && table->rec_id_field && table->rec_id_field->tfield)
        row_id = table->rec_id_field->tfield;
    const auto text_of = [](TField_property_rec* rec) {
        return rec && rec->tfield ? QVariant(rec->tfield->asString().trimmed()) : QVariant();
    };
    rv::db::Params p;
    p.add(QStringLiteral("collect_date"))
        .setValue((session_clock.isValid() ? session_clock : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd")));
    p.add(QStringLiteral("sys_id")).setValue(cur_sys_id);
    p.add(QStringLiteral("program_no")).setValue(program ? program->program_no : QString());
    p.add(QStringLiteral("table_no")).setValue(table->table_no);
    p.add(QStringLiteral("user_no")).setValue(cur_user_no);
    p.add(QStringLiteral("params")).setValue(keys.join(QStringLiteral(" and ")));
    p.add(QStringLiteral("bill_type")).setValue(text_of(bill_type_field));
    p.add(QStringLiteral("bill_no")).setValue(text_of(bill_no_field));
    p.add(QStringLiteral("rec_id")).setValue(row_id ? QVariant(row_id->asString().trimmed()) : QVariant());
    p.add(QStringLiteral("remark")).setValue(remark.join(QStringLiteral("\r\n")));
    try {
        Dm_Data->morvi_erp.execute(
            QStringLiteral("insert into cmsad (collect_date,sys_id,program_no,table_no,user_no,params,bill_type,bill_no,"
                           "rec_id,remark) values(:collect_date,:sys_id,:program_no,:table_no,:user_no,:params,"
                           ":bill_type,:bill_no,:rec_id,:remark)"),
            p);
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return;
    }
    rv::msg::info(QStringLiteral("收藏成功!"));
}
