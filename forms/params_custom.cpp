// TF_params: the page "自定查询" (conditions, orders, quick-parameter set-up,
// saved queries) and the page "自定义列".

#include "forms/params.h"
#include "forms/sys_transaction.h"

#include "forms/param_sql.h"

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"

#include "shell/dataset_helpers.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/sys_data.h"

#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

using shell_data::text_of;

namespace {

// A table_name that already holds a dot is taken as the complete column, so "a.cust_nm" stands for
// itself. Without a dot the field number is joined on: table "a" and field "qty" give "a.qty". An
// empty table_name is handled by the caller, as it would give ".qty" here.
QString column_text(const TField_property_rec* f)
{
    return f->table_name.contains(QLatin1Char('.')) ? f->table_name : f->table_name + u'.' + f->field_no;
}

// Puts a caption near the place its column order asks for. With three captions in the box,
// col_order 1 inserts at index 1, while 2 or more goes to the end, because the test compares with
// count - 1. A negative order is raised to 0.
void insert_caption(QComboBox* combo, const QString& caption, int col_order)
{
    if (col_order < combo->count() - 1)
        combo->insertItem(std::max(0, col_order), caption);
    else
        combo->addItem(caption);
}


} // namespace

// --- the caption maps and the field lists --------------------------------------------

void TF_params::build_custom_query()
{
    // Everything is emptied before the early returns, so that a form without field properties
    // keeps no captions from an earlier call.
    master_columns.clear();
    detail_columns.clear();
    master_fields.clear();
    detail_fields.clear();
    cmb_field_M->clear();
    cmb_field_s->clear();
    ck_show_now->setEnabled(false);
    ck_show_user->setEnabled(false);
    if (!form || !form->field_props)
        return;
    Ttable_property_rec* t2 = form->get_table_property(QStringLiteral("02"));
    // Entry 1 stands for the detail table and goes when the form has no table "02". On a repeated
    // call it is already gone and the count test skips the removal.
    if (!t2 && cmb_table->count() > 1)
        cmb_table->removeItem(1);
    // A program without custom queries loses the tab and two switches, and the maps stay empty.
    if (form->program && !form->program->can_cust_query) {
        pgctrl_client->setTabVisible(pgctrl_client->indexOf(TabSheet1), false);
        ck_cust_query->setEnabled(false);
        ck_show_detail_all->setEnabled(false);
        return;
    }
    for (const auto& f : *form->field_props) {
        const bool master = f->table_no == QLatin1String("01");
        const bool detail = f->table_no == QLatin1String("02");
        // These two tests come before the visibility test, so a CREATE_DATE or CREATOR field
        // enables its box even when it is not offered as a caption.
        if (master && f->field_no.compare(QLatin1String("CREATE_DATE"), Qt::CaseInsensitive) == 0)
            ck_show_now->setEnabled(true);
        if (master && f->field_no.compare(QLatin1String("CREATOR"), Qt::CaseInsensitive) == 0
            && form->can_cross_query)
            ck_show_user->setEnabled(true);
        // One of the two flags is enough to offer a field. Fields of tables other than "01" and
        // "02" drop out here too.
        if ((!master && !detail) || !(f->visible || f->show_column))
            continue;
        // A label of the edit panel holds no column to ask for.
        if (ctrl_class_of(f.get()).kind == CtrlKind::Label)
            continue;
        // A field whose table record is absent is skipped, because an empty table_name is
        // completed from t just below.
        Ttable_property_rec* t = master ? t1 : t2;
        if (!t)
            continue;
        QString column = f->table_name.isEmpty() ? t->table_name + u'.' + f->field_no : column_text(f.get());
        const bool numeric = rv::yes_no(f->is_numeric, Qt::CaseInsensitive);
        if (master) {
            master_columns.add(f->field_nm, column, numeric);
            // The key is the caption in lower case; edt_value_MKeyPress and change_quick_param
            // lower the caption in the same way before they look it up.
            master_fields.insert(f->field_nm.toLower(), f->field_no);
            insert_caption(cmb_field_M, f->field_nm, f->col_order);
        } else {
            detail_columns.add(f->field_nm, column, numeric);
            detail_fields.insert(f->field_nm.toLower(), f->field_no);
            insert_caption(cmb_field_s, f->field_nm, f->col_order);
        }
    }
}

// Index 0 and index -1 (no selection) both count as the master table, a rule the other methods of
// this page follow as well. The hidden memo keeps its text, so conditions for both tables can be
// built in turn and saved together.
void TF_params::cmb_tableChange()
{
    const bool master = cmb_table->currentIndex() <= 0;
    cmb_field_M->setVisible(master);
    mm_where_M->setVisible(master);
    cmb_field_s->setVisible(!master);
    mm_where_s->setVisible(!master);
}

// --- building conditions and orders --------------------------------------------------------

void TF_params::edt_value_MKeyPress()
{
    if (!form)
        return;
    const bool master = cmb_table->currentIndex() <= 0;
    const QString caption = (master ? cmb_field_M : cmb_field_s)->currentText();
    // Text in the box that matches no known caption ends the method without a message.
    const Tcaption_column* column = (master ? master_columns : detail_columns).find(caption);
    if (!column)
        return;
    const QString field_no = (master ? master_fields : detail_fields).value(caption.toLower());
    TField_property_rec* f = form->get_field_property(master ? QStringLiteral("01") : QStringLiteral("02"), field_no);
    if (!f)
        return;
    // asc and desc are orders, not comparisons; cmb_opr_MSelect writes those to the order memo.
    const QString op = cmb_opr_M->currentText();
    if (op == QLatin1String("asc") || op == QLatin1String("desc"))
        return;
    const QString K = u'[' + caption + u']';
    const bool numeric = rv::yes_no(f->is_numeric, Qt::CaseInsensitive);
    QString V = edt_value_M->text();
    // A numeric field takes numbers only: the text stands unquoted in the line.
    if (numeric && op != QLatin1String("like")) {
        // For "in" the value is a comma list whose parts are tested one by one, so "1,2,x" is
        // refused because of x. "like" is exempt because its value is later written as a literal,
        // even for a numeric field.
        const QStringList values = op == QLatin1String("in") ? V.split(u',') : QStringList{V};
        for (const QString& v : values)
            if (!is_plain_number(v)) {
                rv::msg::error(QStringLiteral("【") + caption + QStringLiteral("】\r\n")
                               + lang_msg(QStringLiteral("field_nofloat")));
                return;
            }
    }
    // A text compared with the column cannot be longer than the column.
    if (const int limit = numeric ? 0 : text_field_length(f->tfield); limit > 0) {
        const QStringList values = op == QLatin1String("in") ? V.split(u',') : QStringList{V};
        for (const QString& v : values)
            if (text_length(v) > limit) {
                rv::msg::error(too_long_text(caption, limit));
                return;
            }
    }
    QPlainTextEdit* memo = master ? mm_where_M : mm_where_s;
    const QString R = cmb_relation->currentIndex() == 0 ? QStringLiteral(" and ") : QStringLiteral(" or ");
    // coalesce turns a null column into 0 or empty text, so "= 0" also finds rows where the number
    // is null. In SQL a plain comparison with null is not true and would drop those rows.
    const QString T = numeric ? QStringLiteral("coalesce(") + K + QStringLiteral(",0)")
                              : QStringLiteral("coalesce(") + K + QStringLiteral(",'')");
    // A "like" value without a percent sign gets one at both ends and so is found anywhere in the
    // text: abc becomes %abc%. One typed by the user, as in abc%, is kept and fixes where the
    // match begins.
    if (op == QLatin1String("like") && !V.contains(u'%'))
        V = u'%' + V + u'%';
    QString body;
    if (op == QLatin1String("in")) {
        // Quotes are doubled first and commas turned into separators afterwards; the other way
        // round, the quotes just added would be doubled too. The input a,b gives 'a','b', so a
        // single value cannot itself contain a comma.
        const QString list = numeric ? V : u'\'' + QString(V).replace(u'\'', QStringLiteral("''")).replace(u',', QStringLiteral("','")) + u'\'';
        body = T + QStringLiteral(" in (") + list + QStringLiteral("))");
    } else if (!numeric || op == QLatin1String("like")) {
        body = T + u' ' + op + u' ' + shell_data::filter_literal(V) + u')';
    } else {
        body = T + u' ' + op + u' ' + V + u')';
    }
    // body already ends with the closing bracket, and the opening one is added here. The first
    // line gets no relation, having nothing before it to join; a memo of blank lines counts as
    // empty.
    const QString line = memo->toPlainText().trimmed().isEmpty() ? QStringLiteral(" (") + body : R + u'(' + body;
    memo->appendPlainText(line);
}

// Choosing asc or desc writes the order at once, since an order needs no value; other operators
// just open the value box for edt_value_MKeyPress. Picking asc for 编号 gives " order by [编号] asc",
// and desc for 名称 then adds " ,[名称] desc".
void TF_params::cmb_opr_MSelect()
{
    const QString op = cmb_opr_M->currentText();
    if (op != QLatin1String("asc") && op != QLatin1String("desc")) {
        edt_value_M->setEnabled(true);
        return;
    }
    edt_value_M->setEnabled(false);
    if (cmb_table->currentIndex() > 0)
        return; // master fields only
    const QString K = u'[' + cmb_field_M->currentText() + u']';
    if (cmb_field_M->currentText().isEmpty())
        return;
    const QString text = mm_order->toPlainText();
    // A field already named in the order is left as it stands, so choosing desc after asc neither
    // changes nor repeats it.
    if (text.contains(K + u' '))
        return;
    if (text.trimmed().isEmpty())
        mm_order->setPlainText(QStringLiteral(" order by ") + K + u' ' + op);
    else
        mm_order->setPlainText(text + QStringLiteral(" ,") + K + u' ' + op);
}

// --- quick parameters -----------------------------------------------------------------------

namespace {

enum class QuickChange { Add, Remove };

// Stores or removes one quick parameter for the chosen field and operator, then brings the form's
// own parameter record into line. The database comes first: after an exception or a refused
// transaction the method returns before that record is touched, so the form goes on showing what
// it showed before.
void change_quick_param(TF_params& d, QuickChange change)
{
    TF_dbchild* form = d.form;
    if (!form || !form->program || !Dm_Data)
        return;
    const QString op = d.cmb_opr_M->currentText();
    if (op == QLatin1String("asc") || op == QLatin1String("desc")) {
        rv::msg::warning(QStringLiteral("排序操作不能设置为查询条件!"));
        return;
    }
    const bool master = d.cmb_table->currentIndex() <= 0;
    const QString caption = (master ? d.cmb_field_M : d.cmb_field_s)->currentText();
    QString F = (master ? d.master_fields : d.detail_fields).value(caption.toLower());
    QString P;
    // A field number may carry a prefix: "a.qty" is split into P "a." and F "qty". The parameter
    // number is built without the prefix, while field_no is stored with it.
    if (const qsizetype dot = F.indexOf(u'.'); dot >= 0) {
        P = F.left(dot + 1);
        F = F.mid(dot + 1);
    }
    // An unknown caption ends here too, because value() then gives an empty string.
    if (F.isEmpty()) {
        rv::msg::warning(QStringLiteral("字段未找到!"));
        return;
    }
    // The operator's index is part of the number, so one field can have a quick parameter for each
    // operator: QTY with the operator at index 2 gives "qty2". The order of entries in cmb_opr_M
    // is therefore tied to the stored rows; moving an entry would leave them under numbers that
    // are no longer looked for.
    const QString number = (F + QString::number(d.cmb_opr_M->currentIndex())).toLower();
    Tparam_rec* p = form->find_user_param(number, QStringLiteral("00"), op);
    if (change == QuickChange::Add && p && p->can_show) {
        rv::msg::warning(QStringLiteral("该字段已设置成快建查询[") + caption + u']');
        return;
    }
    if (change == QuickChange::Remove && !p) {
        rv::msg::warning(QStringLiteral("未找到该快建查询[") + caption + u']');
        return;
    }
    rv::ClientDataset& ext = Dm_Data->dbc_param_ext;
    // Reopens the dataset for the numbers from low to high; passing the same number twice asks for
    // that number alone.
    auto open_range = [&](const QString& low, const QString& high) {
        ext.close();
        rv::db::Params& ps = ext.params();
        ps.setValue(QStringLiteral("sys_id"), cur_sys_id);
        ps.setValue(QStringLiteral("user_no"), cur_user_no);
        ps.setValue(QStringLiteral("program_no"), form->program->program_no);
        ps.setValue(QStringLiteral("extend_no"), QStringLiteral("00"));
        ps.setValue(QStringLiteral("param_no1"), low);
        ps.setValue(QStringLiteral("param_no2"), high);
        ext.open();
    };
    try {
        // The wide range is opened just for its row count, which must be read before the second
        // call replaces the rows. The count sets the sort_no of a new row: three stored rows give
        // 93.
        open_range(range_low_text(), range_high_text());
        const int count = ext.recordCount();
        open_range(number, number);
        const bool ok = in_sys_transaction([&] {
            if (change == QuickChange::Add) {
                // A row already stored under this number is overwritten instead of doubled, and it
                // keeps its sort_no, which is set for new rows alone.
                if (ext.recordCount() > 0) {
                    ext.first();
                    ext.edit();
                } else {
                    ext.append();
                    ext.fieldByName(QStringLiteral("sort_no"))->setValue(count + 90);
                }
                ext.fieldByName(QStringLiteral("sys_id"))->setValue(cur_sys_id);
                ext.fieldByName(QStringLiteral("user_no"))->setValue(cur_user_no);
                ext.fieldByName(QStringLiteral("program_no"))->setValue(form->program->program_no);
                ext.fieldByName(QStringLiteral("extend_no"))->setValue(QStringLiteral("00"));
                ext.fieldByName(QStringLiteral("param_no"))->setValue(number);
                ext.fieldByName(QStringLiteral("param_nm"))->setValue(caption);
                ext.fieldByName(QStringLiteral("param_type"))->setValue(5);
                ext.fieldByName(QStringLiteral("can_show"))->setValue(QStringLiteral("Y"));
                ext.fieldByName(QStringLiteral("field_no"))->setValue(P + F);
                ext.fieldByName(QStringLiteral("table_no"))->setValue(master ? QStringLiteral("01") : QStringLiteral("02"));
                ext.fieldByName(QStringLiteral("opr"))->setValue(op);
                ext.post();
            } else if (ext.recordCount() > 0) {
                // When no row is stored there is nothing to delete, and the form's record is still
                // hidden below.
                ext.first();
                ext.deleteRecord();
            }
            ext.applyUpdates();
        });
        ext.close();
        if (!ok)
            return;
    } catch (const std::exception& e) {
        ext.close();
        rv::msg::error(rv::error_text(e));
        return;
    }
    if (change == QuickChange::Add) {
        // A record hidden by an earlier removal is used again; get_param is called when none was
        // found.
        if (!p)
            p = form->get_param(number, QStringLiteral("00"), false);
        p->param_nm = caption;
        p->param_type = 5;
        p->field_no = P + F;
        p->table_no = master ? QStringLiteral("01") : QStringLiteral("02");
        p->opr = op;
        p->can_show = true;
    } else {
        // The record is hidden, not taken away, which is why the test for an existing parameter
        // looks at can_show as well as the pointer.
        p->can_show = false;
    }
}

} // namespace

void TF_params::P_add_paramClick()
{
    change_quick_param(*this, QuickChange::Add);
}

void TF_params::P_del_paramClick()
{
    change_quick_param(*this, QuickChange::Remove);
}

// --- named orders -----------------------------------------------------------------------------

namespace {

// Runs one look-up of stored orders for the current user and program. name is a pointer because
// ord_nm may be set just when the statement has that parameter; pass null otherwise. Exceptions
// are left to the callers, which catch them and close ds.
void open_orders(rv::ClientDataset& ds, const QString& sql, TF_dbchild* form, const QString* name)
{
    ds.close();
    ds.setCommandText(sql);
    ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    ds.params().setValue(QStringLiteral("user_no"), cur_user_no);
    ds.params().setValue(QStringLiteral("program_no"), form->program ? form->program->program_no : QString());
    if (name)
        ds.params().setValue(QStringLiteral("ord_nm"), *name);
    ds.open();
}

} // namespace

// Refills the name list from the stored orders. The list is cleared after the query has opened, so
// a query that fails to open leaves the old names in place. dbs_sys is also used by the other
// order methods and by save_custom_columns, hence the close on success and on failure.
void TF_params::p_get_orderClick()
{
    if (!form || !Dm_Data)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    try {
        open_orders(ds,
                    QStringLiteral("select ord_nm from p_program_order where sys_id=:sys_id and user_no=:user_no "
                                   "and program_no=:program_no order by ord_nm"),
                    form, nullptr);
        cmd_ord->clear();
        for (ds.first(); !ds.eof(); ds.next())
            cmd_ord->addItem(rv::column_text(ds, QStringLiteral("ord_nm")));
        ds.close();
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::error(rv::error_text(e));
    }
}

// Loads the order stored under the chosen name into the memo and sets the default mark. Unless
// exactly one row is found, for example when the name is not stored, memo and mark stay as they
// are.
void TF_params::cmd_ordSelect()
{
    if (!form || !Dm_Data)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    const QString name = cmd_ord->currentText();
    try {
        open_orders(ds,
                    QStringLiteral("select ord_sql,is_def from p_program_order where sys_id=:sys_id and "
                                   "user_no=:user_no and program_no=:program_no and ord_nm=:ord_nm order by ord_nm"),
                    form, &name);
        if (ds.recordCount() == 1) {
            mm_order->setPlainText(text_of(ds, QStringLiteral("ord_sql")));
            ck_is_def->setChecked(rv::yes_no(rv::column_text(ds, QStringLiteral("is_def"))));
        }
        ds.close();
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::error(rv::error_text(e));
    }
}

// Saves the memo under the typed name. The outcome depends on whether the name is stored and
// whether the memo is blank: a stored name is updated by a filled memo and deleted by a blank one,
// while a new name is inserted with a filled memo and ignored with a blank one.
void TF_params::p_save_orderClick()
{
    if (!form || !Dm_Data || !form->program)
        return;
    const QString name = cmd_ord->currentText().trimmed();
    if (name.isEmpty())
        return;
    const QString order = mm_order->toPlainText();
    // A named order is used as the table's order when a form opens: it must
    // be one the order grammar accepts.
    QString checked;
    // A blank memo skips the check because it asks for a deletion. Just the verdict of safe_order
    // is used; the row receives the text as typed, not the result in checked.
    if (!order.trimmed().isEmpty() && !safe_order(order, master_columns, checked)) {
        rv::msg::error(unsafe_condition_text());
        return;
    }
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    try {
        // A name longer than its column: refused in the user's words before
        // the database refuses the look-up in its own.
        ds.close();
        // The condition 1=0 returns no rows, but the result still describes the column, which is
        // enough to learn its length.
        ds.setCommandText(QStringLiteral("select ord_nm from p_program_order where 1=0"));
        ds.open();
        const int limit = text_field_length(ds.findField(QStringLiteral("ord_nm")));
        ds.close();
        if (limit > 0 && text_length(name) > limit) {
            rv::msg::error(too_long_text(QStringLiteral("排序方式"), limit));
            return;
        }
        open_orders(ds,
                    QStringLiteral("select * from p_program_order where sys_id=:sys_id and user_no=:user_no and "
                                   "program_no=:program_no and ord_nm=:ord_nm order by ord_nm"),
                    form, &name);
        bool deleted = false;
        if (ds.recordCount() > 0) {
            // The same question comes before a change and before a deletion; answering no leaves
            // the row and the name list untouched.
            if (!rv::msg::confirm(QStringLiteral("是否要保存该修改!"))) {
                ds.close();
                return;
            }
            ds.first();
            if (!order.trimmed().isEmpty()) {
                ds.edit();
                ds.fieldByName(QStringLiteral("ord_sql"))->setValue(order);
                ds.fieldByName(QStringLiteral("is_def"))->setValue(ck_is_def->isChecked() ? QStringLiteral("Y")
                                                                                          : QStringLiteral("N"));
                ds.post();
            } else {
                ds.deleteRecord();
                deleted = true;
            }
        } else {
            if (order.trimmed().isEmpty()) {
                ds.close();
                return;
            }
            ds.append();
            ds.fieldByName(QStringLiteral("sys_id"))->setValue(cur_sys_id);
            ds.fieldByName(QStringLiteral("user_no"))->setValue(cur_user_no);
            ds.fieldByName(QStringLiteral("program_no"))->setValue(form->program->program_no);
            ds.fieldByName(QStringLiteral("ord_nm"))->setValue(name);
            ds.fieldByName(QStringLiteral("ord_sql"))->setValue(order);
            ds.fieldByName(QStringLiteral("is_def"))->setValue(ck_is_def->isChecked() ? QStringLiteral("Y")
                                                                                      : QStringLiteral("N"));
            ds.post();
        }
        // The edits above change the dataset's rows, and applyUpdates sends them on inside the
        // transaction. If that does not succeed, the method stops before the name list and the
        // success message.
        const bool ok = in_sys_transaction([&] { ds.applyUpdates(); });
        ds.close();
        if (!ok)
            return;
        // The list offers the orders stored: a deleted one goes, a new one
        // comes once it is stored.
        if (deleted)
            cmd_ord->removeItem(cmd_ord->findText(name));
        else if (cmd_ord->findText(name) < 0)
            cmd_ord->addItem(name);
        rv::msg::info(QStringLiteral("保存成功!"));
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::error(rv::error_text(e));
    }
}

// --- custom columns ---------------------------------------------------------------------------

void TF_params::build_fgroup_pages()
{
    // removeTab takes the page out of the tab widget without deleting it, so it is deleted by
    // hand; its list goes with it as a child.
    while (pgctrl_fgroup->count() > 0) {
        QWidget* page = pgctrl_fgroup->widget(0);
        pgctrl_fgroup->removeTab(0);
        delete page;
    }
    const std::vector<Tfgroup_property_rec*> collections = form ? form->field_collections() : std::vector<Tfgroup_property_rec*>{};
    pgctrl_client->setTabVisible(pgctrl_client->indexOf(tbs_fgroup), !collections.empty());
    if (collections.empty() || !Dm_Data)
        return;
    rv::ClientDataset& items = Dm_Data->part<TDm_sys_data>().dbc_collect_d;
    for (Tfgroup_property_rec* c : collections) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("tab_") + c->collect_no);
        auto* layout = new QVBoxLayout(page);
        auto* list = new QListWidget(page);
        list->setObjectName(QStringLiteral("clb_") + c->collect_no);
        layout->addWidget(list);
        c->check_list = list;
        // If dbc_collect_d is not open, the tab still appears, with an empty list.
        if (items.active())
            shell_data::with_filter(items, QStringLiteral("collect_no=") + shell_data::filter_literal(c->collect_no), [&] {
                for (items.first(); !items.eof(); items.next()) {
                    const QString field = rv::column_text(items, QStringLiteral("field_no"));
                    auto* item = new QListWidgetItem(text_of(items, QStringLiteral("field_nm")), list);
                    item->setData(Qt::UserRole, field);
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(list_has_name(*c->fields, field) ? Qt::Checked : Qt::Unchecked);
                }
            });
        // Connected after the list is filled: setting the check states raises itemChanged too, and
        // an earlier connection would mark the columns as changed without a click.
        connect(list, &QListWidget::itemChanged, this, [this] { CheckListBox1ClickCheck(); });
        pgctrl_fgroup->addTab(page, c->collect_nm);
    }
    pgctrl_fgroup->setCurrentIndex(0);
}

// Just marks the choice as changed; the rows are written by save_custom_columns.
void TF_params::CheckListBox1ClickCheck()
{
    columns_changed = true;
}

// Writes the ticks to p_user_collect and rebuilds the fields list of the collections that have a
// check list. An unticked field loses its row, and a ticked one gets a row unless it has one or
// the table already supplies the field. Returns false when form, program or data module is
// missing, on an exception, or when the transaction does not succeed.
bool TF_params::save_custom_columns()
{
    if (!form || !form->program || !Dm_Data)
        return false;
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    try {
        ds.close();
        ds.setCommandText(QStringLiteral(
            "select *  from p_user_collect where sys_id=:sys_id and program_no=:program_no and user_no=:user_no"));
        ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
        ds.params().setValue(QStringLiteral("program_no"), form->program->program_no);
        ds.params().setValue(QStringLiteral("user_no"), cur_user_no);
        ds.open();
        // Searches from the first row, ignoring case, and leaves ds on the row it finds. The
        // deletion below relies on that position.
        auto locate = [&](const QString& collect, const QString& field) {
            for (ds.first(); !ds.eof(); ds.next())
                if (rv::column_text(ds, QStringLiteral("collect_no")).compare(collect, Qt::CaseInsensitive) == 0
                    && rv::column_text(ds, QStringLiteral("field_no")).compare(field, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        for (Tfgroup_property_rec* c : form->field_collections()) {
            // Without a list there are no ticks to read, so the collection keeps its fields.
            auto* list = qobject_cast<QListWidget*>(c->check_list);
            if (!list)
                continue;
            c->fields->clear();
            Ttable_property_rec* table = form->get_table_property(c->table_no);
            for (int i = 0; i < list->count(); ++i) {
                const QString field = list->item(i)->data(Qt::UserRole).toString();
                if (list->item(i)->checkState() == Qt::Checked) {
                    *c->fields << field + u'=' + field;
                    // A field the table's dataset already has needs no new row. It still counts as
                    // chosen, since its entry was added before this test.
                    if (table && table->dataset && table->dataset->findField(field))
                        continue;
                    if (!locate(c->collect_no, field)) {
                        ds.append();
                        ds.fieldByName(QStringLiteral("sys_id"))->setValue(cur_sys_id);
                        ds.fieldByName(QStringLiteral("program_no"))->setValue(form->program->program_no);
                        ds.fieldByName(QStringLiteral("user_no"))->setValue(cur_user_no);
                        ds.fieldByName(QStringLiteral("collect_no"))->setValue(c->collect_no);
                        ds.fieldByName(QStringLiteral("field_no"))->setValue(field);
                        ds.post();
                    }
                } else if (locate(c->collect_no, field)) {
                    ds.deleteRecord();
                }
            }
        }
        const bool ok = in_sys_transaction([&] { ds.applyUpdates(); });
        ds.close();
        return ok;
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::error(rv::error_text(e));
        return false;
    }
}

// --- saved queries -------------------------------------------------------------------------------

void TF_params::open_saved_queries()
{
    if (!dbc_sql) {
        dbc_sql = make_saved_query_list(this, &ado_sql, &prd_sql);
    }
    if (!dbc_sql->active() && form && form->program)
        open_saved_query_list(*dbc_sql, form->program->program_no);
}

// The filter follows the ck_show_self box here, while saving and editing pass true whatever the
// box says.
void TF_params::p_get_sqlClick()
{
    open_saved_queries();
    filter_saved_queries(*dbc_sql, ck_show_self->isChecked());
    TF_param_sql dialog(this, false);
    dialog.exec();
}

// The new record takes the texts of the three memos. It is added after the list is opened and
// filtered and before the dialog is made, so that the dialog finds it there.
void TF_params::p_save_sqlClick()
{
    open_saved_queries();
    filter_saved_queries(*dbc_sql, true);
    append_saved_query(*dbc_sql, form && form->program ? form->program->program_no : QString(),
                       mm_where_M->toPlainText(), mm_where_s->toPlainText(), mm_order->toPlainText());
    TF_param_sql dialog(this, true);
    dialog.exec();
}

// Like p_save_sqlClick but without a new record: the dialog opens on the queries already in the
// list.
void TF_params::p_edit_sqlClick()
{
    open_saved_queries();
    filter_saved_queries(*dbc_sql, true);
    TF_param_sql dialog(this, true);
    dialog.exec();
}
