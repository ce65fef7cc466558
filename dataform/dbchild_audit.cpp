// TF_dbchild: the audit action. Binding the flows to their fields and
// columns, the check button, fields editable while checked, checking,
// unchecking, voiding and restoring one row or the selected rows, the
// procedures that run with a check, the multi-level CMSCK rows and the two
// state queries of the record cycle.

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/oplog.h"
#include "platform/data/column_text.h"
#include "platform/grid/tree_list.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/wait_cursor.h"
#include "shell/main_window.h"
#include "shell/session_lists.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {

// Decides the form of the check date in check_record: a text column gets it written out as
// yyyy-MM-dd, a column of another type gets the session clock's value itself.
bool is_text_field(const rv::Field* f)
{
    return f->dataType() == rv::FieldType::String || f->dataType() == rv::FieldType::FixedChar;
}

// A missing field and a null one both read as "", and " y " reads as "Y", so callers can compare
// exactly. Callers test for Y (checked) and D (voided); whatever else is stored, N and ""
// included, counts as unchecked.
QString status_of(const rv::Field* f)
{
    return f && !f->isNull() ? f->asString().trimmed().toUpper() : QString();
}

// The status column of the table's current row as stored ("" without the
// row); the query's errors go to the caller.
QString stored_status(rv::ClientDataset& q, const Ttable_property_rec& table, const QString& column)
{
    // The callers in this file pass the shared Dm_Data->dbs, so an earlier query may still be open
    // on it. Each way out of this function closes it again, the failing one too.
    q.close();
    // key_where is pasted after "where 1=1", so it has to bring its own leading "and". With an
    // empty key_where the select would cover the whole table, which is why the callers test for
    // that first.
    q.setCommandText(QStringLiteral("select ") + column + QStringLiteral(" from ") + table.table_name
                     + QStringLiteral(" where 1=1 ") + table.key_where);
    params_clear(q.params(), false);
    // The key's parameters are filled from the dataset's current row, so the dataset must already
    // stand on the row being asked about.
    params_from_fields(q.params(), table.dataset->fields(), false);
    try {
        q.open();
    } catch (...) {
        q.close();
        throw;
    }
    // Only a single hit counts. No row, or several, gives "", which the callers read as unchecked.
    const QString stored = q.recordCount() == 1 ? status_of(q.field(0)) : QString();
    q.close();
    return stored;
}

// The document key of a master field; `absent` when the form lacks the field.
QString key_text(rv::ClientDataset* master, const TField_property_rec* field, const QString& absent)
{
    // `absent` stands for a field the form lacks or a master that is not open; a field that exists
    // but is empty gives "" instead. Most callers pass "*", the same placeholder the CMSCK rows
    // are written with, so keys written and keys looked up agree.
    if (!field || !master || !master->active())
        return absent;
    rv::Field* f = master->findField(field->field_no);
    return f ? f->asString().trimmed() : absent;
}

// The record numbers of the selected rows of a table or banded view or a
// tree list; empty for any other grid.
std::vector<int> selected_rows(QWidget* grid, bool& supported)
{
    // `supported` tells a grid with nothing selected (true, empty list) from a grid whose
    // selection this function cannot read (false, empty list). check_batch gives up on the second.
    std::vector<int> rows;
    supported = false;
    if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
        supported = true;
        if (tree->treeView()->selectionModel())
            for (const QModelIndex& i : tree->treeView()->selectionModel()->selectedRows())
                rows.push_back(tree->model()->recNoOf(i));
        return rows;
    }
    if (rv::GridView* view = TF_dbchild::grid_view(grid)) {
        if (view->kind() == rv::ViewKind::Table || view->kind() == rv::ViewKind::Banded) {
            supported = true;
            rows = view->selectedRecNos();
        }
    }
    return rows;
}

// A new select text (another flow made current, the query dialog) gives the
// dataset new fields: the flow's fields are found again by name.
void refind_fields(Tcheck_property_rec* c, bool multilevel_on)
{
    // Callers run this before they touch a flow's field pointers, since those may belong to an
    // earlier select. While the dataset is closed the old pointers are left as they are; once it
    // is open, a name that is empty or not found sets its pointer to null, so each pointer needs a
    // test before use.
    rv::ClientDataset* ds = c && c->table ? c->table->dataset : nullptr;
    if (!ds || !ds->active() || (c->is_spec && !multilevel_on))
        return;
    auto find = [&](const QString& name) { return name.isEmpty() ? nullptr : ds->findField(name); };
    c->date_field = find(c->check_date_field);
    c->user_field = find(c->check_user_field);
    c->status_field = find(c->check_field);
    c->memo_field = find(c->check_memo);
}

} // namespace

// --- binding --------------------------------------------------------------------------

void TF_dbchild::set_check_captions()
{
    // The flows on one table share that table's four check columns and controls. When several
    // flows have a column or control of their own, the last one in the list is the one the table
    // record keeps.
    for (Tcheck_property_rec* c : check_flows()) {
        Ttable_property_rec* t = c->table;
        if (!t || (c->is_spec && !has_multilevel))
            continue;
        rv::ClientDataset* ds = t->dataset;
        auto bind = [&](const QString& name, const QString& label, rv::Field*& field, TField_property_rec** rec,
                        QObject*& column, QWidget*& ctrl) {
            // A field that is not found leaves the flow's pointer, its record, the column and the
            // control untouched, and the false result lets the caller decide whether that matters.
            rv::Field* f = ds && !name.isEmpty() ? ds->findField(name) : nullptr;
            if (!f)
                return false;
            field = f;
            f->setDisplayLabel(label);
            TField_property_rec* r = get_field_property(t->table_no, f->fieldName());
            if (rec)
                *rec = r;
            if (r && r->column)
                column = r->column;
            if (r && r->ctrl)
                ctrl = r->ctrl;
            return true;
        };
        bind(c->check_date_field, QStringLiteral("确认日期"), c->date_field, &c->date_field_rec, t->check_date_column,
             t->check_date_ctrl);
        bind(c->check_user_field, QStringLiteral("确认者"), c->user_field, &c->user_field_rec, t->check_user_column,
             t->check_user_ctrl);
        // The status field is the only one a flow cannot do without, so its absence alone is
        // reported. Date, user and memo are optional, and the results of their bind calls are
        // ignored.
        if (!bind(c->check_field, QStringLiteral("确认码"), c->status_field, &c->status_field_rec,
                  t->check_status_column, t->check_status_ctrl))
            rv::msg::error(QStringLiteral("审核字段无效!"));
        bind(c->check_memo, QStringLiteral("确认备注"), c->memo_field, nullptr, t->check_memo_column,
             t->check_memo_ctrl);
    }
}

void TF_dbchild::bind_check_columns()
{
    // Points the header table's one set of check controls and columns at the fields of the current
    // flow, so it has to run again when another flow becomes current. With show_check_all on,
    // nothing is repointed.
    Ttable_property_rec* t = get_table_property(QStringLiteral("01"));
    Tcheck_property_rec* c = cur_check;
    if (!t || !c || rv::yes_no(t->data_value(QStringLiteral("show_check_all")), Qt::CaseInsensitive))
        return;
    rv::ClientDataset* ds = t->dataset;
    // Gives the name as the dataset spells it, or "" when the flow has no such field. An empty
    // name then detaches the edit control below instead of leaving it on the previous flow's
    // field.
    auto name_of = [&](const QString& name) {
        return ds && !name.isEmpty() && ds->findField(name) ? ds->findField(name)->fieldName() : QString();
    };
    // The order user, date, status, memo is shared by names, ctrls and columns, which are walked
    // by one index; a change in one array has to be made in all three.
    const QString names[4] = {name_of(c->check_user_field), name_of(c->check_date_field), name_of(c->check_field),
                              name_of(c->check_memo)};
    QWidget* ctrls[4] = {t->check_user_ctrl, t->check_date_ctrl, t->check_status_ctrl, t->check_memo_ctrl};
    for (int i = 0; i < 4; ++i)
        if (auto* edit = qobject_cast<rv::DataLineEdit*>(ctrls[i]))
            edit->setDataField(names[i]);
    // These are pointers to the table record's own slots, so a column created below is stored
    // there and found again at the next change of flow instead of being added a second time.
    QObject** columns[4] = {&t->check_user_column, &t->check_date_column, &t->check_status_column,
                            &t->check_memo_column};
    auto* tree = qobject_cast<rv::TreeList*>(t->grid);
    rv::GridView* view = tree ? nullptr : grid_view(t->grid);
    if (!tree && !view)
        return;
    for (int i = 0; i < 4; ++i) {
        auto* column = qobject_cast<rv::GridColumn*>(*columns[i]);
        if (!names[i].isEmpty()) {
            // The first flow that has this field creates the column, closed to editing and focus
            // because a check is only made through the check action. Later flows merely change the
            // field name of the existing column.
            if (!column) {
                const QString label = ds->findField(names[i])->displayLabel();
                column = view ? view->addColumn(names[i], label) : tree->addColumn(names[i], label);
                column->editable = false;
                column->focusable = false;
                if (!is_color && !cfg_grid_cross_color)
                    column->contentStyle = 12; // cxnoenable
                *columns[i] = column;
            } else {
                column->fieldName = names[i];
            }
        } else if (column) {
            // The current flow has no such field: the column stays in the grid without a field,
            // ready for the next flow that has one.
            column->fieldName.clear();
            if (tree)
                column->visible = true;
        }
        if (column && view)
            view->columnChanged(column);
    }
}

void TF_dbchild::set_check_button()
{
    QAbstractButton* bt = toolbar_button(QStringLiteral("bt_check"));
    if (!bt)
        return;
    // Without a table, a read page, a flow or the right to it the button is only disabled; its
    // caption stays as it was.
    if (!cur_table || db_read_only || page_unread || !cur_check || !cur_check->has_right) {
        bt->setEnabled(false);
        return;
    }
    refind_fields(cur_check, has_multilevel);
    rv::Field* f = cur_check->status_field;
    if (!f)
        return;
    // An empty or closed dataset gives "", which falls to the last branch below and shows the
    // check caption.
    const QString status = f->dataset() && f->dataset()->active() && !f->dataset()->isEmpty() ? status_of(f)
                                                                                              : QString();
    // check_record refuses to work outside browse state, so the button is offered only there.
    const bool browse = edit_state == es_browse;
    // Restoring a voided row needs the same right as taking a check back, can_uncheck; only a
    // first check asks for can_check.
    if (status == QLatin1String("D")) {
        bt->setText(QStringLiteral("恢复(H)"));
        bt->setEnabled(cur_check->can_uncheck && browse);
    } else if (status == QLatin1String("Y")) {
        bt->setText(QStringLiteral("撤消(H)"));
        bt->setEnabled(cur_check->can_uncheck && browse);
    } else {
        bt->setText(QStringLiteral("审核(H)"));
        bt->setEnabled(cur_check->can_check && browse);
    }
}

void TF_dbchild::check_menu_click(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    item->setChecked(true);
    const QString table_no = cur_table ? cur_table->table_no : QString();
    // The menu item's object name carries the flow's key after its first two characters. If the
    // current table has no flow under that key, the current flow stays.
    if (Tcheck_property_rec* c = get_check_property(table_no, item->objectName().mid(2)))
        set_cur_check(c);
}

void TF_dbchild::set_edit_when_checked(Tcheck_property_rec* flow)
{
    if (!flow || !cur_table || !field_props)
        return;
    Ttable_property_rec* t = cur_table;
    auto fields_of_table = [&] {
        std::vector<TField_property_rec*> out;
        for (const auto& f : *field_props)
            if (f->table_no == t->table_no)
                out.push_back(f.get());
        return out;
    };
    // No table is given, so a check by any flow on any table locks the fields of the current
    // table.
    if (is_record_checked(nullptr, false) > 0) {
        // First every open field of the table is locked, then the flow's edit_field list reopens
        // single ones. In the other order the lock would close again what the list had opened.
        for (TField_property_rec* f : fields_of_table()) {
            f->edit_when_checked = false;
            if (f->enabled) {
                f->enabled = false;
                set_field_enabled(f, 0);
            }
        }
        if (flow->has_edit_field && flow->data) {
            edit_when_checked_on = true;
            // The list has the form table:field;table:field. With "01:remark;02:qty" and table 01
            // current, remark is reopened, the second item is passed over as another table's, and
            // an item without a colon is ignored.
            for (const QString& item : list_value(*flow->data, QStringLiteral("edit_field")).split(u';')) {
                const qsizetype colon = item.indexOf(u':');
                if (colon < 0 || item.left(colon).trimmed() != t->table_no)
                    continue;
                if (TField_property_rec* f = get_field_property(t->table_no, item.mid(colon + 1).trimmed())) {
                    // A listed field is opened only as far as its default allows: one that is
                    // disabled by default stays disabled on a checked row as well.
                    f->enabled = f->edit_when_checked = f->enabled_def;
                    set_field_enabled(f, 0);
                }
            }
        }
        bill_type_changed(bill_type_field);
        return;
    }
    edit_when_checked_on = false;
    // Reopens just the fields that are enabled by default and locked at the moment, so fields
    // closed by design are not opened by this path.
    for (TField_property_rec* f : fields_of_table())
        if (f->enabled_def && !f->enabled) {
            f->enabled = true;
            set_field_enabled(f, 0);
        }
    // Cleared before the call below, so bill_type_changed starts without a current bill type on an
    // unchecked row.
    cur_bill_type = nullptr;
    bill_type_changed(bill_type_field);
}

// --- state queries ---------------------------------------------------------------------

int TF_dbchild::is_record_checked(Ttable_property_rec* table, bool skip_current)
{
    // Returns 0 for unchecked, 2 when the current flow or one after it holds a check, and 1 when
    // only a flow before the current one does. The walk goes from the last flow to the first: with
    // flows A, B, C and B current, a check on C or B gives 2, a check on A alone gives 1. If the
    // current flow is not met on the way, any check gives 2.
    const std::vector<Tcheck_property_rec*> flows = check_flows();
    bool passed_current = false;
    for (auto it = flows.rbegin(); it != flows.rend(); ++it) {
        Tcheck_property_rec* c = *it;
        if (table && c->table != table)
            continue;
        // Stops at the current flow, so only the flows after it have been asked; get_record_state
        // uses this. The table test stands before it, so a current flow that belongs to another
        // table does not end the walk.
        if (skip_current && c == cur_check)
            return 0;
        refind_fields(c, has_multilevel);
        bool checked = false;
        if (c->is_spec) {
            // Multi-level flows have no status column to compare with; their state comes from
            // get_check_status, and only Y counts as checked.
            checked = get_check_status(c->check_id) == QLatin1String("Y");
        } else {
            rv::ClientDataset* ds = c->table ? c->table->dataset : nullptr;
            rv::Field* f = c->status_field;
            if (!f && ds && ds->active())
                f = ds->findField(c->check_field);
            const QString s = status_of(f);
            checked = s == QLatin1String("Y") || s == QLatin1String("D");
            // The stored row decides either way: another layout (or user)
            // may have checked it or taken its check back since the page
            // read it. A row the database does not hold yet has only the
            // page's word.
            if (f && ds && ds->active() && !ds->isEmpty() && Dm_Data && ds->updateStatus() != rv::UpdateStatus::Inserted
                && ds->state() != rv::DatasetState::Insert && !c->table->key_where.trimmed().isEmpty()) {
                // The page says unchecked, so the stored row is asked and a failing query goes to
                // the caller: swallowing it would report a row as open without an answer from the
                // database. The branch below may swallow its error, because there the result stays
                // at checked.
                if (!checked) {
                    const QString stored = stored_status(Dm_Data->dbs, *c->table, f->fieldName());
                    checked = stored == QLatin1String("Y") || stored == QLatin1String("D");
                } else if (c->table->data_value(QStringLiteral("update"))
                               .compare(QLatin1String("N"), Qt::CaseInsensitive)
                           != 0) {
                    // Asked only to let a change through: unanswered, the
                    // page's checked stands. (A table whose checks are not
                    // written keeps them on the page alone.)
                    try {
                        const QString stored = stored_status(Dm_Data->dbs, *c->table, f->fieldName());
                        checked = stored == QLatin1String("Y") || stored == QLatin1String("D");
                    } catch (const std::exception&) {
                    }
                }
            }
        }
        if (checked)
            return passed_current ? 1 : 2;
        if (c == cur_check)
            passed_current = true;
    }
    return 0;
}

int TF_dbchild::record_check_state(Ttable_property_rec* table)
{
    // A form without flows of its own is answered here as unchecked, without a walk or a query.
    return check_props && !check_props->empty() ? is_record_checked(table, false) : 0;
}

int TF_dbchild::others_check_state(Ttable_property_rec* table)
{
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    // A row that was added on the page and not saved yet cannot have been checked by another
    // program, so it is not asked about.
    if (others_checks.empty() || !ds || !ds->active() || ds->isEmpty() || !Dm_Data
        || ds->updateStatus() == rv::UpdateStatus::Inserted)
        return 0;
    // The answer is only ever 0 or 2: there is no current flow among the others' flows to be
    // before or after.
    const auto checked = [](const QString& s) { return s == QLatin1String("Y") || s == QLatin1String("D"); };
    rv::ClientDataset& q = Dm_Data->dbs;
    for (const Tothers_check& c : others_checks) {
        if (c.table_name.compare(table->table_name.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        QString stored;
        try {
            if (c.multilevel) {
                // Kept in CMSCK by the document's key, which only a header has.
                if (table->table_no != QLatin1String("01"))
                    continue;
                q.close();
                q.setCommandText(QStringLiteral("select ck008 from cmsck where ck001= :check_id and "
                                                "ck002= :bill_type and ck003= :bill_no and ck004= :rec_id"));
                params_clear(q.params(), false);
                // The key has to be built just as write_check_record builds it, with "*" for each
                // part the form lacks, or the other flow's row would not be found.
                q.params().setValue(QStringLiteral("check_id"), c.check_id);
                q.params().setValue(QStringLiteral("bill_type"), key_text(ds, bill_type_field, QStringLiteral("*")));
                q.params().setValue(QStringLiteral("bill_no"), key_text(ds, bill_no_field, QStringLiteral("*")));
                q.params().setValue(QStringLiteral("rec_id"), key_text(ds, rec_id_bill_field, QStringLiteral("*")));
                q.open();
                stored = q.recordCount() == 1 ? status_of(q.field(0)) : QString();
                q.close();
            } else {
                stored = status_of(ds->findField(c.check_field));
                // The stored row decides either way (see is_record_checked);
                // unanswered, a page that says checked stands.
                if (!table->key_where.trimmed().isEmpty() && plain_sql_name(c.check_field)) {
                    // As in is_record_checked, the direction decides what an error does: with the
                    // page unchecked it leaves this block, and a database error then skips the
                    // flow; with the page checked it is swallowed and the page's status is used.
                    if (!checked(stored)) {
                        stored = stored_status(q, *table, c.check_field);
                    } else {
                        try {
                            stored = stored_status(q, *table, c.check_field);
                        } catch (const std::exception&) {
                        }
                    }
                }
            }
        } catch (const rv::db::DbError&) {
            // A flow naming a column its table lacks checks nothing.
            q.close();
            continue;
        }
        if (checked(stored))
            return 2;
    }
    return 0;
}

QStringList TF_dbchild::header_check_columns(Ttable_property_rec* master)
{
    // The header's columns that hold a check: the flows on the header's
    // table, this program's and the others'.
    QStringList columns;
    if (!master)
        return columns;
    // Multi-level flows are left out because their checks are rows of CMSCK and not a column of
    // the header. The names are pasted into select texts by the callers, hence the plain_sql_name
    // test on both lists.
    for (Tcheck_property_rec* c : check_flows())
        if (c->table == master && !c->is_spec && plain_sql_name(c->check_field))
            columns << c->check_field;
    for (const Tothers_check& c : others_checks)
        if (!c.multilevel && c.table_name.compare(master->table_name.trimmed(), Qt::CaseInsensitive) == 0
            && plain_sql_name(c.check_field))
            columns << c.check_field;
    // Two flows may share one status column; it need be selected only once.
    columns.removeDuplicates();
    return columns;
}

QString TF_dbchild::document_key(const QStringList& values)
{
    // The separator is a control character that does not occur in ordinary keys, so the parts
    // cannot run together: "1","23" and "12","3" give different keys. A lookup in the set from
    // checked_documents needs the values trimmed and in the order of its links.
    return values.join(QChar(0x1f));
}

QSet<QString> TF_dbchild::checked_documents(QStringList& links)
{
    // `links` returns the columns the keys are made of, in key order. If it comes back empty, no
    // query was run, so an empty set then says nothing about the stored documents.
    links.clear();
    QSet<QString> keys;
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    if (!master || !master->dataset || !Dm_Data || master->table_name.trimmed().isEmpty() || !table_props)
        return keys;
    const QStringList columns = header_check_columns(master);
    if (columns.isEmpty())
        return keys;
    // The header's columns its lines link by; a form without lines, the
    // header's key.
    for (const auto& t : *table_props)
        if (t->dataset && t->dataset->masterSource() && t->dataset->masterSource()->dataset() == master->dataset) {
            for (const QString& l : t->dataset->masterFields().split(u';', Qt::SkipEmptyParts))
                links << l.trimmed();
            // The first table linked to the header decides the key columns; further line tables
            // are not looked at.
            break;
        }
    if (links.isEmpty() && master->key_fields)
        links = *master->key_fields;
    for (const QString& l : links)
        if (!plain_sql_name(l)) {
            // One unusable name makes the whole key unusable, so the list is emptied rather than
            // returned in part.
            links.clear();
            return keys;
        }
    if (links.isEmpty())
        return keys;
    QStringList any;
    // Only a coarse filter to keep untouched rows from being read. A row with N passes it and is
    // dropped in the loop, where the status is trimmed and upper-cased before it is compared.
    for (const QString& c : columns)
        any << c + QStringLiteral(" is not null");
    rv::ClientDataset& q = Dm_Data->dbs;
    q.close();
    q.setCommandText(QStringLiteral("select ") + links.join(u',') + u',' + columns.join(u',') + QStringLiteral(" from ")
                     + master->table_name.trimmed() + QStringLiteral(" where ") + any.join(QStringLiteral(" or ")));
    params_clear(q.params(), false);
    try {
        q.open();
    } catch (...) {
        q.close();
        throw;
    }
    for (q.first(); !q.eof(); q.next()) {
        bool checked = false;
        // The select lists the link columns first and the check columns after them. With two links
        // and one check column, fields 0 and 1 are the key and the test starts at field 2.
        for (int i = int(links.size()); i < q.fieldCount() && !checked; ++i) {
            const QString s = status_of(q.field(i));
            checked = s == QLatin1String("Y") || s == QLatin1String("D");
        }
        if (!checked)
            continue;
        QStringList values;
        for (int i = 0; i < int(links.size()); ++i)
            values << q.field(i)->asString().trimmed();
        keys.insert(document_key(values));
    }
    q.close();
    return keys;
}

int TF_dbchild::stored_document_state(Ttable_property_rec* table)
{
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    // Meant for line tables only: the header itself gets 0 here, as does a form without a header
    // table.
    if (!master || !ds || table == master || !Dm_Data || master->table_name.trimmed().isEmpty())
        return 0;
    const QStringList columns = header_check_columns(master);
    const QStringList links = ds->masterFields().split(u';', Qt::SkipEmptyParts);
    if (columns.isEmpty() || links.isEmpty())
        return 0;
    // The document the lines were read for: the values the lines' query
    // was given, else the current line's own.
    QStringList where;
    QList<std::pair<QString, QVariant>> values;
    for (const QString& raw : links) {
        const QString link = raw.trimmed();
        if (!plain_sql_name(link))
            return 0;
        QVariant value;
        // The parameter the lines were read with comes first, by its plain name and then with a
        // leading @. The current line is the last resort, since it exists only when at least one
        // line was read.
        if (const rv::db::Param* p = ds->params().find(link); p && !p->isNull())
            value = p->value;
        else if (const rv::db::Param* p = ds->params().find(u'@' + link); p && !p->isNull())
            value = p->value;
        else if (const rv::Field* f = ds->active() && !ds->isEmpty() ? ds->findField(link) : nullptr)
            value = f->value();
        // A link without a value ends the question with 0. Leaving it out of the condition would
        // match other documents as well and could report their check as this one's.
        if (!value.isValid() || value.isNull())
            return 0;
        where << link + QStringLiteral("= :") + link;
        values.append({link, value});
    }
    rv::ClientDataset& q = Dm_Data->dbs;
    q.close();
    q.setCommandText(QStringLiteral("select ") + columns.join(u',') + QStringLiteral(" from ")
                     + master->table_name.trimmed() + QStringLiteral(" where ") + where.join(QStringLiteral(" and ")));
    params_clear(q.params(), false);
    for (const auto& [name, value] : values)
        q.params().setValue(name, value);
    try {
        q.open();
    } catch (...) {
        q.close();
        throw;
    }
    int state = 0;
    // Unlike stored_status this accepts several rows: the first one with Y or D in any of the
    // check columns decides.
    for (; !q.eof() && state == 0; q.next())
        for (rv::Field* f : q.fields()) {
            const QString s = status_of(f);
            if (s == QLatin1String("Y") || s == QLatin1String("D"))
                state = 2;
        }
    q.close();
    return state;
}

int TF_dbchild::document_check_state(Ttable_property_rec* table)
{
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    // For the header, or with no table given, the program's own flows answer first and keep the
    // difference between 1 and 2; the other programs' flows are asked only if none of them holds a
    // check.
    if (!table || table == master) {
        const int own = record_check_state(table);
        return own ? own : others_check_state(master);
    }
    // The questions for a line table go from near to far: its own flows, the stored header if the
    // page has none, every flow of the form, and last the other programs' flows.
    if (const int own = record_check_state(table))
        return own;
    // Lines whose header is not on the page (a read cut off halfway): the
    // stored header answers for them.
    if (master && (!master->dataset || !master->dataset->active() || master->dataset->isEmpty()))
        if (const int stored = stored_document_state(table))
            return stored;
    // A line of a document whose header is checked, at any level.
    if (record_check_state(nullptr) > 0)
        return 2;
    // Both calls give 0 or 2, so the larger one means that either the header or the lines are
    // checked elsewhere.
    return std::max(others_check_state(master), others_check_state(table));
}

int TF_dbchild::get_record_state(Ttable_property_rec* table, rv::Dataset* dataset, int kind)
{
    // Result codes: 0 when nothing could be asked, 100 when no difference was found or the column
    // asked for is absent, 110 when the stored flag differs from the page's, 222 when the stored
    // status is Y or a flow after the current one is checked. 222 replaces 110 if both apply.
    Tcheck_property_rec* plain = cur_check && !cur_check->is_spec ? cur_check : nullptr;
    if (!table)
        table = plain && plain->table ? plain->table : get_table_property(QStringLiteral("01"));
    if (!table || table->key_where.trimmed().isEmpty() || !Dm_Data)
        return 0;
    rv::Dataset* ds = dataset ? dataset : table->dataset;
    if (!ds || !ds->active())
        return 0;
    rv::Field* flag = ds->findField(QStringLiteral("flag"));
    rv::Field* status = plain && plain->table == table ? ds->findField(plain->check_field) : nullptr;
    // kind 1 asks for the flag and kind 2 for the status column. Without the wanted column, or
    // with neither of them, there is nothing to compare and the row counts as unchanged.
    if ((kind == 1 && !flag) || (kind == 2 && !status) || (!flag && !status))
        return 100;
    QStringList columns;
    if (flag)
        columns << flag->fieldName();
    if (status)
        columns << status->fieldName();
    rv::ClientDataset& q = Dm_Data->dbs;
    q.close();
    q.setCommandText(QStringLiteral("select ") + columns.join(u',') + QStringLiteral(" from ") + table->table_name
                     + QStringLiteral(" where 1=1 ") + table->key_where);
    params_clear(q.params(), false);
    params_from_fields(q.params(), ds->fields(), false);
    try {
        q.open();
    } catch (...) {
        q.close();
        throw;
    }
    qint64 stored = 0;
    // These defaults stand when the row is not found. It then compares like a stored row with a
    // null flag, so a page flag of 3 gives 110.
    bool null_stored = true;
    QString stored_status = QStringLiteral("N");
    if (q.recordCount() == 1) {
        // The index follows the order in which the columns were listed: the status is field 1
        // behind a flag and field 0 without one.
        int i = 0;
        if (flag) {
            null_stored = q.field(i)->isNull();
            stored = q.field(i)->asLargeInt();
            ++i;
        }
        if (status)
            stored_status = status_of(q.field(i));
    }
    // Has to be closed here at the latest: is_record_checked below may run its own query on this
    // same dataset.
    q.close();
    int result = 100;
    if (flag) {
        // A stored null matches a page flag that is null or 0; otherwise both sides must hold the
        // same number. Page 3 and stored 4 means somebody saved in between: 100 + 10 = 110, on
        // which check_record refuses.
        const bool same = null_stored ? flag->isNull() || flag->asLargeInt() == 0
                                      : (!flag->isNull() && flag->asLargeInt() == stored);
        if (!same)
            result += 10;
    }
    if (stored_status == QLatin1String("Y") || is_record_checked(table, true) > 0)
        result = 222;
    return result;
}

// --- procedures ------------------------------------------------------------------------

namespace {

// The operation records of the check procedures, built once per program run.
Textend_rec& check_operation(std::map<QString, std::unique_ptr<Textend_rec>>& ops, const QString& key)
{
    // The record stays in the map between runs and keeps what the last run left in it, so callers
    // set the fields they rely on before each run.
    auto& slot = ops[key];
    if (!slot)
        slot = std::make_unique<Textend_rec>();
    return *slot;
}

} // namespace

bool TF_dbchild::run_check_prc(Tcheck_property_rec* flow)
{
    // Thrown rather than returned as false, so that check_record rolls back and shows the text. A
    // false result there rolls back without a message.
    if (!flow || flow->prc_nm.trimmed().isEmpty())
        throw rv::DataError(QStringLiteral("未设定审核过程!"));
    // The "flow:" prefix keeps a flow's id from meeting the fixed keys that run_check_edge uses in
    // the same map.
    Textend_rec& ext = check_operation(check_operations, QStringLiteral("flow:") + flow->check_id);
    ext.extend_no = flow->check_id;
    ext.prc_nm = flow->prc_nm;
    ext.extend_type = flow->extend_type;
    ext.status_field = flow->status_field;
    ext.table_no = flow->table_no;
    ext.kind = QStringLiteral("check");
    ext.limit_Trans = true;
    ext.interactive = false;
    ext.data = QStringList{QStringLiteral("timeout=300")};
    rv::WaitCursor wait;
    rv::ClientDataset* ds = flow->table ? flow->table->dataset : nullptr;
    // The procedure is told the state being moved to, not the one before: check_record has already
    // posted the new status on the page, so "checked" is Y for a check and N when one is taken
    // back.
    std::vector<std::pair<QString, QVariant>> values = {
        {QStringLiteral("bill_type"), key_text(dbc_m, bill_type_field, QStringLiteral("*"))},
        {QStringLiteral("bill_no"), key_text(dbc_m, bill_no_field, QStringLiteral("*"))},
        {QStringLiteral("rec_id"), key_text(dbc_m, rec_id_bill_field, QStringLiteral("*"))},
        {QStringLiteral("checked"), status_of(flow->status_field)},
        {QStringLiteral("check_id"), flow->check_id_num}};
    // How many rows the check covers: one for a line-by-line document, else
    // the lines, and the rows of the table bound to them.
    int chg_count = 1;
    Ttable_property_rec* lines = get_table_property(QStringLiteral("02"));
    // A document with 5 lines and 3 rows in its bound table passes chg_count 5 and chk_bind1 3.
    // With a rec_id field, or without an open table 02, chg_count stays 1 and chk_bind1 is not
    // passed.
    if (!rec_id_bill_field && lines && lines->dataset && lines->dataset->active()) {
        chg_count = lines->dataset->recordCount();
        if (Ttable_property_rec* bound = get_table_property(lines->data_value(QStringLiteral("chk_bind1")).trimmed());
            bound && bound->dataset && bound->dataset->active())
            values.emplace_back(QStringLiteral("chk_bind1"), bound->dataset->recordCount());
    }
    values.emplace_back(QStringLiteral("chg_count"), chg_count);
    return run_check_extend(*this, ext, ds, values);
}

bool TF_dbchild::run_check_edge(Tcheck_property_rec* flow, bool begin)
{
    // True here means that there is nothing to do, so the chain in check_record goes on. The steps
    // run only for a flow that is not multi-level, has a procedure other than prc_program_checked,
    // and belongs to a program with double_check on.
    if (!flow || flow->is_spec || flow->prc_nm.trimmed().isEmpty()
        || flow->prc_nm.trimmed().compare(QLatin1String("prc_program_checked"), Qt::CaseInsensitive) == 0 || !program
        || !rv::yes_no(list_value(program->data, QStringLiteral("double_check")), Qt::CaseInsensitive))
        return true;
    rv::ClientDataset* ds = flow->table ? flow->table->dataset : nullptr;
    rv::Field* first = ds && ds->active() && !ds->fields().isEmpty() ? ds->fields().first() : nullptr;
    auto run = [&](const QString& key, const QString& type, const QString& text) {
        Textend_rec& ext = check_operation(check_operations, key);
        ext.extend_no = flow->check_id;
        ext.prc_nm = text;
        ext.extend_type = type;
        ext.status_field = first;
        ext.kind = QStringLiteral("check");
        ext.limit_Trans = true;
        ext.interactive = false;
        return run_check_extend(*this, ext, ds);
    };
    // The two temporary tables are dropped before prc_check_beg starts. The chain ends at the
    // first step that returns false, and check_record then rolls the whole check back.
    if (begin)
        return run(QStringLiteral("drop_ref"), QStringLiteral("sql"),
                   QStringLiteral("EXEC  sys_drop_temptable @table_name = 'temp_check_ref' "))
               && run(QStringLiteral("drop_mat"), QStringLiteral("sql"),
                      QStringLiteral("EXEC  sys_drop_temptable @table_name = 'temp_check_mat' "))
               && run(QStringLiteral("beg"), QStringLiteral("prc"), QStringLiteral("prc_check_beg"));
    return run(QStringLiteral("end"), QStringLiteral("prc"), QStringLiteral("prc_check_end"));
}

bool TF_dbchild::run_check_begin(Tcheck_property_rec* flow)
{
    return run_check_edge(flow, true);
}

bool TF_dbchild::run_check_end(Tcheck_property_rec* flow)
{
    return run_check_edge(flow, false);
}

// --- the CMSCK row -------------------------------------------------------------------------

void TF_dbchild::write_check_record(Tcheck_property_rec* flow)
{
    // Does nothing for a flow that is not multi-level, so check_record can call it for each flow.
    // It must run inside the caller's transaction, which undoes the row if a later step fails.
    if (!flow || !flow->is_spec || !Dm_Data)
        return;
    rv::ClientDataset& ck = Dm_Data->dbc_check;
    const QString bill_type = key_text(dbc_m, bill_type_field, QStringLiteral("*"));
    const QString bill_no = key_text(dbc_m, bill_no_field, QStringLiteral("*"));
    const QString rec_id = key_text(dbc_m, rec_id_bill_field, QStringLiteral("*"));
    // Used twice: before the change to see what is stored, and after it to read back what the
    // database really holds.
    auto reopen = [&] {
        ck.close();
        rv::db::Params& p = ck.params();
        p.setValue(QStringLiteral("check_id"), flow->check_id_num);
        p.setValue(QStringLiteral("bill_type"), bill_type);
        p.setValue(QStringLiteral("bill_no"), bill_no);
        p.setValue(QStringLiteral("rec_id"), rec_id);
        ck.open();
    };
    const QString inconsistent = QStringLiteral("审核记录不一致!");
    // The direction is taken from the status already posted on the page: Y adds the row, anything
    // else deletes it.
    const bool checking = status_of(flow->status_field) == QLatin1String("Y");
    try {
        reopen();
        if (!checking) {
            // Exactly one row must exist to be taken back, and below none may exist to be added.
            // Another count means that page and database disagree, and the throw makes the caller
            // roll back.
            if (ck.recordCount() != 1)
                throw rv::DataError(inconsistent);
            ck.deleteRecord();
        } else {
            if (ck.recordCount() != 0)
                throw rv::DataError(inconsistent);
            ck.append();
            // A column the query does not return is passed over without an error.
            auto set = [&](const char* name, const QVariant& v) {
                if (rv::Field* f = ck.findField(QString::fromLatin1(name)))
                    f->setValue(v);
            };
            set("CK001", flow->check_id_num);
            set("CK002", bill_type);
            set("CK003", bill_no);
            set("CK004", rec_id);
            set("CK008", QStringLiteral("Y"));
            if (cur_check && cur_check->memo_field)
                set("CK007", cur_check->memo_field->value());
            if (flow->user_field)
                set("CK005", flow->user_field->value());
            if (flow->date_field)
                set("CK006", flow->date_field->value());
            set("CREATOR", cur_user_nm);
            set("CREATE_DATE", session_clock);
            ck.post();
        }
        ck.applyUpdates();
        ck.mergeChangeLog();
        reopen();
        // The count is read again after the write: 1 row after a check, 0 after taking it back.
        // Anything else is treated like a failed write.
        const int rows = ck.recordCount();
        ck.close();
        if (rows != (checking ? 1 : 0))
            throw rv::DataError(inconsistent);
    } catch (...) {
        // dbc_check is shared by later checks, so the unsaved change is dropped before it is
        // closed.
        if (ck.active())
            ck.cancelUpdates();
        ck.close();
        throw;
    }
}

// --- the check action ----------------------------------------------------------------------

bool TF_dbchild::check_record(Tcheck_property_rec* flow, bool interactive, bool voiding)
{
    // The command blanked the status line's last panel for the steps' texts:
    // a refusal on the way brings the row's makers back as a done step does.
    struct Tmakers_back {
        TF_dbchild* form;
        ~Tmakers_back()
        {
            if (active_child_form != form)
                return;
            // Nothing may leave a destructor: it can run while another exception is under way, and
            // a second one would end the program.
            try {
                form->show_record_count(form->current_dataset());
            } catch (...) {
            }
        }
    } makers_back{this};
    if (db_read_only) {
        rv::msg::error(QStringLiteral("当前数据库为只读模块,不进行相关操作!"));
        return false;
    }
    if (edit_state != es_browse) {
        rv::msg::warning(QStringLiteral("编辑状态下不能审核或撤消!"));
        return false;
    }
    if (!flow)
        flow = cur_check;
    // Before the first look at status_field, because a new select may have replaced the fields
    // since the flow was bound.
    refind_fields(flow, has_multilevel);
    if (!flow || !flow->has_right || !flow->status_field || !flow->table)
        return false;
    Ttable_property_rec* table = flow->table;
    if (has_detail_checks) {
        // Where lines have checks of their own, the header's check asks first, and a flow on
        // another table runs only while that table is the current one, so that the user does not
        // check a table other than the one in view.
        if (flow->table_no == QLatin1String("01")) {
            if (!rv::msg::confirm(QStringLiteral("是否要审核或撤销主表单据？")))
                return false;
        } else if (table != cur_table) {
            rv::msg::warning(QStringLiteral("请选择要审核或撤销的数据表!"));
            return false;
        }
    }
    rv::ClientDataset* ds = table->dataset;
    rv::Field* status_field = flow->status_field;
    // A status field of another dataset would be changed without ds being in edit state, so a
    // mismatch ends the call here.
    if (!ds || status_field->dataset() != ds)
        return false;
    if (!ds->active() || ds->isEmpty()) {
        rv::msg::warning(lang_msg(QStringLiteral("record_no")));
        return false;
    }
    const QString status = status_of(status_field);
    if (status == QLatin1String("Y") && !flow->can_cross_check && flow->user_field) {
        // Without can_cross_check only the user who checked the row may go on from Y. A row
        // without a recorded checker is open to anyone with the other rights.
        const QString checker = flow->user_field->asString().trimmed();
        if (!checker.isEmpty() && checker != cur_user_nm.trimmed()) {
            rv::msg::warning(QStringLiteral("不能撤消其它用户的记录!"));
            return false;
        }
    }
    // With the status column in the filter, the row could drop out of view as soon as its status
    // changes, and the steps after the post would work on the row that took its place.
    if (ds->filter().contains(status_field->fieldName(), Qt::CaseInsensitive)) {
        rv::msg::warning(QStringLiteral("不能对刷选条件进行该操作(撤消/审核)!"));
        return false;
    }
    const bool may_void = program && program->can_void;
    if (interactive) {
        bool supported = false;
        // A single selected row goes on below as the current row; two or more go to check_batch.
        // That calls back with interactive false, so it does not come here again. True only says
        // that the batch was handed over, not that each row was checked.
        if (selected_rows(table->grid, supported).size() > 1 && supported) {
            check_batch(flow);
            return true;
        }
        // Ctrl held during the command turns it into voiding for a checked row and restoring for a
        // voided one, if the program allows voiding.
        if (may_void && print_key_state()().testFlag(Qt::ControlModifier)
            && (status == QLatin1String("Y") || status == QLatin1String("D"))) {
            const QString question = status == QLatin1String("Y") ? QStringLiteral("是否作废所选记录?")
                                                                   : QStringLiteral("是否恢复所选记录?");
            if (rv::msg::box(question, rv::msg::caption_of(rv::msg::Kind::Question), rv::msg::Kind::Question,
                             rv::msg::Buttons::YesCancel)
                != rv::msg::Result::Yes)
                return false;
            voiding = true;
        }
    }
    // Only the flag is asked about. 110 means that the row was saved elsewhere since the page read
    // it; the other codes let the check go on.
    if (get_record_state(table, nullptr, 1) == 110) {
        rv::msg::warning(QStringLiteral("该记录已被其它用户更改,请重请查询审核!"));
        return false;
    }
    auto refuse = [](const QString& text) {
        rv::msg::warning(text);
        return false;
    };
    enum class Tact { check, uncheck, void_it, restore } act;
    const QString bill_type = key_text(dbc_m, bill_type_field, QString());
    if (status != QLatin1String("Y") && status != QLatin1String("D")) {
        if (!flow->can_check)
            return refuse(QStringLiteral("无该操作权限"));
        if (!bill_type_right(2, QString()))
            return refuse(QStringLiteral("无权限审核该类型的单据!"));
        // Levels are checked from the bottom up: the level before must be at Y unless the flow has
        // can_checkuncheck. The level after must not be at Y yet, which the next test sees to.
        if (flow->prior_check && !flow->can_checkuncheck
            && get_check_status(flow->prior_check->check_id) != QLatin1String("Y"))
            return refuse(QStringLiteral("下级未审核,不能越级审核!"));
        if (flow->next_check && get_check_status(flow->next_check->check_id) == QLatin1String("Y"))
            return refuse(QStringLiteral("上级已审核,不能操作!"));
        act = Tact::check;
        voiding = false;
    } else if (status == QLatin1String("D")) {
        // A voided row moves only when restoring was asked for, through Ctrl or through `voiding`
        // from the batch; a plain press changes nothing.
        if (!voiding)
            return false;
        if (!flow->can_uncheck)
            return refuse(QStringLiteral("无该操作权限!"));
        if (!bill_type_right(3, QString()))
            return refuse(QStringLiteral("无权限撤消该类型的单据!"));
        act = Tact::restore;
    } else {
        if (!flow->can_uncheck)
            return refuse(QStringLiteral("无该操作权限!"));
        if (!bill_type_right(3, QString()))
            return refuse(QStringLiteral("无权限撤消该类型的单据!"));
        // Checks come off from the top down: with two levels at Y, the lower one is refused until
        // the upper one has been taken back. This holds for voiding too.
        if (flow->next_check && get_check_status(flow->next_check->check_id) == QLatin1String("Y"))
            return refuse(QStringLiteral("上级已审核,不能撤消!"));
        if (voiding && may_void) {
            act = Tact::void_it;
        } else {
            voiding = false;
            act = Tact::uncheck;
            cur_bill_type = session_lists() ? session_lists()->find_bill_property(bill_type) : nullptr;
            // For a bill type that may not be unchecked once printed, a print record of this
            // document refuses the step, unless that record carries can_unchk Y. Voiding does not
            // ask this.
            if (cur_bill_type && !cur_bill_type->can_uncheck_print && Dm_Data) {
                rv::ClientDataset& q = Dm_Data->dbs_sys;
                q.close();
                q.setCommandText(QStringLiteral(
                    "select user_nm,prt_date from  p_print where sys_id=:sys_id and coalesce(bill_type,'*')=:bill_type "
                    "and coalesce(bill_no,'*')=:bill_no and coalesce(rec_id,'*')=:rec_id and "
                    "coalesce(can_unchk,'')<>'Y' "));
                rv::db::Params& p = q.params();
                p.setValue(QStringLiteral("sys_id"), cur_sys_id);
                p.setValue(QStringLiteral("bill_type"), key_text(dbc_m, bill_type_field, QStringLiteral("*")));
                // A form without a number field asks by the program's number here, while the other
                // key parts fall back to "*".
                p.setValue(QStringLiteral("bill_no"),
                           key_text(dbc_m, bill_no_field, program ? program->program_no : QString()));
                p.setValue(QStringLiteral("rec_id"), key_text(dbc_m, rec_id_bill_field, QStringLiteral("*")));
                QString printed;
                try {
                    q.open();
                    if (!q.isEmpty())
                        printed = QStringLiteral("该单据已打印,不能撤消，参考信息(")
                                  + q.fieldByName(QStringLiteral("user_nm"))->asString().trimmed() + u' '
                                  + q.fieldByName(QStringLiteral("prt_date"))->asString() + u')';
                } catch (...) {
                    q.close();
                    throw;
                }
                q.close();
                if (!printed.isEmpty())
                    return refuse(printed);
            }
        }
    }

    // Apply. Everything below is undone on every way out.
    bool result = false;
    Ttable_property_rec* kept_table = cur_table;
    const bool was_read_only = ds->readOnly();
    internal_edit = true;
    // Empty while the row is edited and posted. It has to be back before the procedures run and
    // before set_check_button, which disables the button when there is no current table.
    cur_table = nullptr;
    // Has to be called by hand on each way out from here on, before a rethrow as well. It does not
    // drop posted changes; that is what discard is for.
    auto finish = [&] {
        if (ds->state() != rv::DatasetState::Browse)
            ds->cancel();
        ds->setReadOnly(was_read_only);
        cur_table = kept_table;
        internal_edit = false;
        // The steps' progress texts took the status line's last panel: the
        // row's makers come back at once, not at the next move.
        if (active_child_form == this)
            show_record_count(current_dataset());
    };
    // Runs before finish on the failing ways: a posted row is no longer in edit state, so the
    // cancel in finish would not undo it, and the new status would stay on the page.
    auto discard = [&] {
        if (ds->state() != rv::DatasetState::Browse)
            ds->cancel();
        if (ds->changeCount() > 0)
            ds->cancelUpdates();
    };
    const int rec_no = ds->recNo();
    try {
        ds->setReadOnly(false);
        ds->edit();
        // The dialog belongs to checking only and is skipped while none is installed. Its false
        // result calls the check off before any field has been set below.
        if (act == Tact::check && flow->show_form && check_dialog()) {
            Tprogram_rec* shown = nullptr;
            if (flow->data && F_main)
                shown = F_main->find_program(list_value(*flow->data, QStringLiteral("program_no")).trimmed());
            if (!check_dialog()(this, flow, shown)) {
                discard();
                finish();
                return false;
            }
        }
        // The flag counts the row's changes: null becomes 1 and 7 becomes 8. get_record_state on
        // another page compares this number to notice that the row has moved on.
        if (table->flag_field)
            table->flag_field->setValue(table->flag_field->isNull() ? 1 : table->flag_field->asLargeInt() + 1);
        auto stamp_date = [&] {
            if (!flow->date_field)
                return;
            if (is_text_field(flow->date_field))
                flow->date_field->setAsString(session_clock.toString(QStringLiteral("yyyy-MM-dd")));
            else
                flow->date_field->setValue(session_clock);
        };
        switch (act) {
        case Tact::check:
            status_field->setAsString(QStringLiteral("Y"));
            if (flow->user_field)
                flow->user_field->setAsString(cur_user_nm);
            stamp_date();
            break;
        // Taking a check back clears the checker, the date and the memo. Voiding and restoring
        // change only the status, so a restored row still shows who checked it and when.
        case Tact::uncheck:
            status_field->setAsString(QStringLiteral("N"));
            if (flow->user_field)
                flow->user_field->setAsString(QString());
            if (flow->date_field)
                flow->date_field->clear();
            if (flow->memo_field)
                flow->memo_field->setAsString(QString());
            break;
        case Tact::void_it:
            status_field->setAsString(QStringLiteral("D"));
            break;
        case Tact::restore:
            status_field->setAsString(QStringLiteral("Y"));
            break;
        }
        // Only the page's change log gets the row here; the database sees it at applyUpdates,
        // inside the transaction.
        ds->post();
    } catch (const std::exception& e) {
        cur_table = kept_table;
        rv::msg::error(rv::error_text(e));
        discard();
        finish();
        return false;
    }
    cur_table = kept_table;
    // If the post moved the current row, through a filter or a sort, the procedures and the CMSCK
    // key would be taken from a different record, so the check is given up.
    if (ds->recNo() != rec_no) {
        rv::msg::warning(QStringLiteral("数据位置发生变化,请取消相关筛选择件!"));
        discard();
        finish();
        return false;
    }
    // One transaction for the status, the procedures, the CMSCK row and the
    // row itself, whatever the flow's limit_Trans says: a check is never
    // left half written.
    TDm_Data* dm = Dm_Data;
    if (!dm) {
        discard();
        finish();
        return false;
    }
    // Another user's save may hold the row from its write to its commit: the
    // check waits in a step the user sees and can stop with Esc, trying again
    // each time the wait for the lock runs out, up to the bound a save waits.
    std::optional<rv::LongStep> step(std::in_place, act == Tact::check     ? QStringLiteral("正在审核")
                                                    : act == Tact::uncheck ? QStringLiteral("正在撤消审核")
                                                    : act == Tact::void_it ? QStringLiteral("正在作废")
                                                                           : QStringLiteral("正在恢复"));
    QElapsedTimer waited;
    waited.start();
    int conflicts = 0;
    // Each turn has a transaction of its own. The posted change stays on the page between turns,
    // so a new try writes the same row again.
    for (;;) {
        TTransactionDesc desc;
        if (!dm->start_trans(desc)) {
            step.reset();
            rv::msg::plain(trans_busy_text());
            discard();
            finish();
            return false;
        }
        try {
            bool ran = true;
            // Voiding and restoring run no procedures. For the other two the order is begin, the
            // flow's procedure, end, and a false from one of them skips the rest.
            if (act == Tact::check || act == Tact::uncheck)
                ran = run_check_begin(flow) && run_check_prc(flow) && run_check_end(flow);
            if (ran) {
                write_check_record(flow);
                // With the table's update setting off, the row's new status stays on the page
                // while the work of the procedures and the CMSCK row is still committed.
                if (rv::yes_no(table->data_value(QStringLiteral("update")), Qt::CaseInsensitive, true))
                    ds->applyUpdates();
                dm->commit_trans(desc);
                result = true;
            } else {
                dm->rollback_trans(desc);
                discard();
            }
            break;
        } catch (const std::exception& e) {
            try {
                dm->rollback_trans(desc);
            } catch (...) {
                // The rollback's own failure must not hide the check's.
            }
            if (dynamic_cast<const rv::Abort*>(&e)) {
                // Stopped by the user while it waited: nothing was written.
                discard();
                // Passed on so that a batch run ends as well instead of going on to its next row;
                // the page is put back first, since nobody does it after the throw.
                finish();
                throw;
            }
            const bool held = held_by_another_user(e);
            if (wait_on_lock_again(held, waited.elapsed())) {
                // The pause grows with each failed try: 20 ms, 40 ms and so on up to 200 ms from
                // the tenth. wait_on_lock_again decides by the total time waited whether there is
                // another try.
                QThread::msleep(20 * std::min(++conflicts, 10));
                continue;
            }
            discard();
            // The bar goes before the message comes.
            step.reset();
            rv::msg::error(held ? lock_wait_text(act == Tact::check     ? Theld_command::check
                                                 : act == Tact::uncheck ? Theld_command::uncheck
                                                 : act == Tact::void_it ? Theld_command::void_it
                                                                        : Theld_command::restore)
                                : rv::error_text(e));
            result = false;
            break;
        }
    }
    step.reset();
    // Only after the commit do the page's changes become its new base. Merged any earlier, they
    // could no longer be taken back by discard.
    if (result)
        ds->mergeChangeLog();

    set_check_button();
    QString log_type = key_text(dbc_m, bill_type_field, QString());
    QString log_no = key_text(dbc_m, bill_no_field, QString());
    // At the higher log levels a table without a document number is logged by its key values run
    // together and cut to 20 characters: keys "A01" and "0007" give "A010007".
    if (cur_log_level > 2 && log_no.isEmpty() && kept_table && kept_table->key_fields && kept_table->dataset) {
        for (const QString& k : *kept_table->key_fields)
            if (rv::Field* f = kept_table->dataset->findField(k))
                log_no += f->asString().trimmed();
        log_no = log_no.left(20);
    }
    // Only a committed step is logged, and after its transaction, so the log calls have no part in
    // the rollback above.
    if (result && dm && log_level_allows(2, kept_table)) {
        const QString opr = act == Tact::check     ? QStringLiteral("check")
                            : act == Tact::uncheck ? QStringLiteral("uncheck")
                            : act == Tact::void_it ? QStringLiteral("void")
                                                   : QStringLiteral("unvoid");
        TDm_log& log = dm->part<TDm_log>();
        const QString program_no = program ? program->program_no : QString();
        log.write_sys_logm(2, program_no, kept_table, &dm->prc, opr, log_type, log_no, flow->check_id_num);
        log.write_sys_logd(2, program_no, kept_table, &dm->prc.params(), opr);
    }
    // The table named in ref_table is read again whether or not the check went through. A failing
    // refresh is reported but leaves the result as it is.
    if (flow->data) {
        const QString ref = list_value(*flow->data, QStringLiteral("ref_table")).trimmed();
        if (Ttable_property_rec* rt = ref.isEmpty() ? nullptr : get_table_property(ref))
            if (!rt->is_script && rt->dataset && rt->dataset->active()) {
                try {
                    rt->dataset->refresh();
                } catch (const std::exception& e) {
                    rv::msg::error(rv::error_text(e));
                }
            }
    }
    finish();
    return result;
}

void TF_dbchild::check_batch(Tcheck_property_rec* flow)
{
    refind_fields(flow, has_multilevel);
    if (!flow || !flow->table || !flow->status_field)
        return;
    Ttable_property_rec* table = flow->table;
    rv::ClientDataset* ds = table->dataset;
    if (!ds || flow->status_field->dataset() != ds)
        return;
    bool supported = false;
    const std::vector<int> rows = selected_rows(table->grid, supported);
    if (!supported)
        return;
    const bool ctrl = print_key_state()().testFlag(Qt::ControlModifier);
    // An empty status and N are the same state for the comparison below, so rows that were never
    // checked and rows whose check was taken back go through together.
    auto normal = [](const QString& s) { return s.isEmpty() ? QStringLiteral("N") : s; };
    // The focused row decides the one operation for the whole run, and rows in another state are
    // skipped: with Y focused and Y, N, Y selected, two checks are taken back and the N row is
    // left alone.
    const QString focused = normal(status_of(flow->status_field));
    bool voiding = false;
    QString question;
    if (focused == QLatin1String("D")) {
        if (!ctrl)
            return;
        question = QStringLiteral("是否恢复所选记录?");
        voiding = true;
    } else if (focused == QLatin1String("Y")) {
        if (ctrl && program && program->can_void) {
            question = QStringLiteral("是否作废所选记录?");
            voiding = true;
        } else {
            question = QStringLiteral("是否撤消所选记录?");
        }
    } else {
        question = QStringLiteral("是否审核所选记录?");
    }
    if (rv::msg::box(question, rv::msg::caption_of(rv::msg::Kind::Question), rv::msg::Kind::Question,
                     rv::msg::Buttons::YesCancel)
        != rv::msg::Result::Yes)
        return;
    const QString key_names = table->key_fields ? table->key_fields->join(u';') : QString();
    if (key_names.isEmpty())
        return;
    // The keys are collected before the first check because record numbers may shift while rows
    // are changed and refreshed; valueAt reads them without moving the current row.
    std::vector<QVariant> keys;
    for (int r : rows) {
        QVariantList k;
        for (const QString& name : *table->key_fields) {
            const rv::Field* f = ds->findField(name);
            k << (f ? ds->valueAt(r, f->index()) : QVariant());
        }
        // locate gets a plain value for a single key column and a list for several, in the order
        // of key_names.
        keys.push_back(k.size() == 1 ? k.first() : QVariant(k));
    }
    // Keeps the grid from following each locate. Both ways out below switch the controls on again.
    ds->disableControls();
    // Each row is checked in a transaction of its own: a stop ends the run
    // after the row in hand, and the rows before it stay checked.
    bool missing = false;
    try {
        rv::LongStep step(QStringLiteral("正在批量审核"));
        qint64 done = 0;
        for (const QVariant& key : keys) {
            if (!step.progress(done++, qint64(keys.size())))
                break;
            // A row that cannot be found ends the run; the message waits until the progress bar is
            // gone.
            if (!ds->locate(key_names, key, rv::LocateOption::CaseInsensitive)) {
                missing = true;
                break;
            }
            // The result is not looked at: a refused row shows its own message and the run goes on
            // with the next one. An exception, such as the user's stop during a lock wait, ends
            // the run.
            if (normal(status_of(flow->status_field)) == focused)
                check_record(flow, false, voiding);
        }
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
    // The bar goes before the message comes.
    if (missing)
        rv::msg::error(QStringLiteral("未找到记录!"));
}

std::function<bool(TF_dbchild*, Tcheck_property_rec*, Tprogram_rec*)>& TF_dbchild::check_dialog()
{
    // One dialog for all forms, empty until somebody assigns it through the returned reference, so
    // check_record tests it before the call. As a local static it is built at first use and can be
    // assigned during program start.
    static std::function<bool(TF_dbchild*, Tcheck_property_rec*, Tprogram_rec*)> dialog;
    return dialog;
}
