// TF_dbchild: what the form does with the selected rows of a grid — the
// "sel" marks, the keys of the selected rows, filling a column, running an
// extension per row, the rows handed to procedures in a temporary table —
// and moving rows by drag and drop, renumbering the order field, expanding
// and collapsing tree lists.

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"

#include "platform/data/column_text.h"
#include "platform/data/provider.h"
#include "platform/db/connection.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_commands.h"
#include "platform/ui/wait_cursor.h"
#include "platform/sys/text_util.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

// The dataset's read-only switch lifted and its controls disabled for the
// form's own writes; both put back however the writes end.
struct Own_writes {
    // The dataset is borrowed and must outlive this object. The old read-only state is taken in
    // the initializer list, before the constructor body overwrites it.
    rv::ClientDataset* ds;
    bool was_read_only;
    explicit Own_writes(rv::ClientDataset* d) : ds(d), was_read_only(d->readOnly())
    {
        ds->setReadOnly(false);
        ds->disableControls();
    }
    // Runs on normal exit and while an exception unwinds, so nothing may be thrown from here. A
    // row still being edited is posted, and if that post fails its edit is cancelled. The
    // read-only switch goes back last, because the post needs the dataset writable.
    ~Own_writes()
    {
        try {
            if (ds->editing())
                ds->post();
        } catch (...) {
            ds->cancel();
        }
        ds->enableControls();
        ds->setReadOnly(was_read_only);
    }
};

// An edit or insert already under way is carried on, so values set earlier in the same row are
// kept. In other states a new edit is opened, and the caller has to post it.
void edit_row(rv::Dataset* ds)
{
    if (ds->state() != rv::DatasetState::Edit && ds->state() != rv::DatasetState::Insert)
        ds->edit();
}

// The progress bar of the main window.
void progress_show(int maximum)
{
    // Commands go out in pairs, the name first and then its number, so the two sends must stay
    // together and in this order. The bar is shown last, with its maximum set and its position
    // back at 0.
    rv::send_text_command(S("@set_progress1_max"));
    rv::send_number_command(maximum);
    rv::send_text_command(S("@set_progress1_pos"));
    rv::send_number_command(0);
    rv::send_text_command(S("@show progress1"));
}
void progress_at(int position)
{
    rv::send_text_command(S("@set_progress1_pos"));
    rv::send_number_command(position);
}
void progress_hide()
{
    rv::send_text_command(S("@hide progress1"));
}

// Matches the key names joined with ";" that are passed to locate: one key travels as its bare
// value, several as a list in the order of the names. A single value "A1" goes as "A1", while "A1"
// and 2 go as a list of both.
QVariant locate_value(const QVariantList& values)
{
    return values.size() == 1 ? values.first() : QVariant(values);
}

} // namespace

// --- marker fields ---------------------------------------------------------------------

void TF_dbchild::bind_sel_flag_fields()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        rv::ClientDataset* ds = t->dataset;
        if (!ds)
            continue;
        // Datasets without a "sel" field keep sel_field unset, and the rest of the form tests for
        // that: mark_rows then does nothing and make_temp_table takes all rows instead of the
        // marked ones.
        if (rv::Field* sel = ds->findField(S("sel"))) {
            if (TField_property_rec* rec = get_field_property(t->table_no, sel->fieldName())) {
                t->sel_field = rec;
                rec->enabled = true;
                set_field_enabled(rec, 0);
                if (rv::GridView* view = grid_view(t->grid))
                    view->markField = rec->field_no;
            }
        }
        if (rv::Field* flag = ds->findField(S("flag")))
            t->flag_field = flag;
    }
}

// The search ends at the first match in table order, so one call binds at most one table, even
// when several datasets have such a field. Letter case is ignored.
void TF_dbchild::bind_return_data_field()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        if (!t->dataset)
            continue;
        for (rv::Field* f : t->dataset->fields())
            if (f->fieldName().compare(S("return_data"), Qt::CaseInsensitive) == 0) {
                t->return_data_field = f;
                return;
            }
    }
}

// --- marking ---------------------------------------------------------------------------

void TF_dbchild::mark_rows(int how)
{
    // The argument picks the new mark: 0 marks the rows, 1 clears them and 2 turns each one over.
    // For how = 2 a row marked "Y" gets "N" and an unmarked one gets "Y"; for 1 both conditions in
    // the call below are false, so the result is off.
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active() || ds->isEmpty() || !table->sel_field)
        return;
    rv::GridView* view = qobject_cast<rv::TreeList*>(table->grid) ? nullptr : grid_view(table->grid);
    rv::Field* sel = ds->findField(table->sel_field->field_no);
    if (!view || !sel)
        return;
    // One selected row counts as no selection, since a grid with a focused row normally has that
    // much. With three rows selected just those three are changed; with one or none, all rows the
    // view shows are, which leaves out rows hidden by its filter.
    std::vector<int> rows = view->selectedRecNos();
    if (rows.size() > 1) {
        std::reverse(rows.begin(), rows.end());
    } else {
        rows.clear();
        // View rows without a record behind them give no positive record number and are skipped.
        // The numbers are gathered before the first write, so the walk does not depend on the view
        // while rows are posted.
        for (int r = 0; r < view->rowCount(); ++r)
            if (const int rec_no = view->model()->recNoOfRow(r); rec_no > 0)
                rows.push_back(rec_no);
    }
    const rv::Bookmark here = ds->bookmark();
    {
        // The inner block holds the guard's lifetime: the cursor is back on its old row before the
        // guard enables the controls again, so they do not follow the walk through the rows.
        Own_writes writes(ds);
        for (int rec_no : rows) {
            ds->setRecNo(rec_no);
            const bool marked = rv::yes_no(sel->asString());
            set_row_mark(ds, sel, how == 0 || (how == 2 && !marked));
        }
        if (ds->bookmarkValid(here))
            ds->gotoBookmark(here);
    }
}

namespace {

// The values of a detail's link fields in its master's current row.
QString master_link_values(const rv::Dataset& ds)
{
    // Yields an empty text when there is no master or it is closed. set_row_mark stores this text
    // beside the marks and restore_row_marks compares it, to tell whether the detail still shows
    // the lines of the same header row.
    const rv::Dataset* master = ds.masterSource() ? ds.masterSource()->dataset() : nullptr;
    if (!master || !master->active())
        return QString();
    QStringList values;
    for (const QString& name : ds.masterFields().split(u';', Qt::SkipEmptyParts))
        if (const rv::Field* f = master->findField(name.trimmed()))
            values << f->asString();
    // The unit separator keeps neighbouring values apart: "A" with "BC" and "AB" with "C" would
    // both read "ABC" without it, and two different rows would share one mark.
    return values.join(QChar(0x1f));
}

// A row's key values (the record given, else the current one).
QString row_key(const rv::Dataset& ds, const QStringList& keys, int rec_no = 0)
{
    // With a record number the values are read in place and the cursor stays put, which lets
    // restore_row_marks scan the dataset without moving it. Without one the current row is used,
    // as set_row_mark does after its post.
    QStringList values;
    for (const QString& k : keys)
        if (const rv::Field* f = ds.findField(k))
            values << (rec_no > 0 ? ds.valueAt(rec_no, f->index()).toString() : f->asString());
    return values.join(QChar(0x1f));
}

} // namespace

// Writes "Y" or "N" into the current row and remembers the choice under the row's key. The caller
// must have moved to the row and lifted the read-only switch first, as mark_rows and
// restore_row_marks do through Own_writes. A failing write is cancelled and thrown on, and then
// nothing is remembered.
void TF_dbchild::set_row_mark(rv::ClientDataset* ds, rv::Field* sel, bool on)
{
    // The row the user is typing is his change, and stays one.
    if (ds->editing())
        ds->post();
    // The mark is the user's choice of rows for the commands that follow,
    // not a change of the document: written into the row as it stands, it
    // leaves nothing to save, stamp or cancel, and the header may move on
    // and read its lines again.
    const bool was_logged = ds->logChanges();
    // Both old values are kept and put back by the guard, not simply reset, so a call made while
    // internal_edit was already set leaves it set. The switches change after the pending row is
    // posted above, so the user's own edit is still logged.
    const bool was_internal = std::exchange(internal_edit, true);
    ds->setLogChanges(false);
    const auto restore = qScopeGuard([&] {
        ds->setLogChanges(was_logged);
        internal_edit = was_internal;
    });
    try {
        ds->edit();
        sel->setAsString(on ? S("Y") : S("N"));
        ds->post();
    } catch (...) {
        ds->cancel();
        throw;
    }
    // Lines are read again whenever their header is told of a change, also
    // of one that leaves it on the same row: the marks go with the header
    // row they were set under, not with such a read.
    const Ttable_property_rec* table = get_table_property_by_dataset(ds);
    // While marks are being restored they come out of kept_marks already and need no second entry.
    // Datasets without a master or without key fields are not remembered, as there is no header to
    // compare or no key to find the row by.
    if (restoring_marks || !ds->masterSource() || !table || !table->key_fields || table->key_fields->isEmpty())
        return;
    Tkept_marks& kept = kept_marks[ds];
    // Marks are held for one header row at a time. The first mark set under another header drops
    // those of the previous one, so lines of two headers with equal keys cannot be mixed up.
    const QString master = master_link_values(*ds);
    if (kept.master != master) {
        kept.master = master;
        kept.rows.clear();
    }
    // A cleared mark is stored too, as false. Without it, restoring could not tell a row the user
    // unmarked from one he never touched, and would leave a "Y" that came back with the read.
    kept.rows.insert(row_key(*ds, *table->key_fields), on);
}

// Puts the remembered marks back after the lines were read again. It first compares all rows and
// then writes just those that differ, so a read that lost nothing causes no posts.
void TF_dbchild::restore_row_marks(rv::Dataset& dataset)
{
    const auto at = kept_marks.find(&dataset);
    if (restoring_marks || at == kept_marks.end())
        return;
    Ttable_property_rec* table = get_table_property_by_dataset(&dataset);
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    rv::Field* sel = ds && ds->active() && table->sel_field ? ds->findField(table->sel_field->field_no) : nullptr;
    // Marks that no longer fit, because the header row is another one or the mark field or keys
    // are gone, are dropped for good: going back to the former header does not bring them back.
    if (!sel || !table->key_fields || at->second.master != master_link_values(dataset)) {
        kept_marks.erase(at);
        return;
    }
    const Tkept_marks& kept = at->second;
    std::vector<std::pair<int, bool>> lost;
    // Record numbers run from 1 to recordCount. If row 3 was remembered as marked but now reads
    // "N", the pair (3, true) is collected; rows without a remembered mark and rows that already
    // agree are passed over.
    for (int r = 1; r <= ds->recordCount(); ++r) {
        const auto mark = kept.rows.constFind(row_key(*ds, *table->key_fields, r));
        if (mark != kept.rows.constEnd() && rv::yes_no(ds->valueAt(r, sel->index()).toString()) != *mark)
            lost.emplace_back(r, *mark);
    }
    // A row being edited stops the restoring, since set_row_mark would post it in the middle of
    // the user's typing. The remembered marks stay in place for a later call.
    if (lost.empty() || ds->editing())
        return;
    // Keeps the posts below from starting another restore and from writing back into kept_marks.
    // The guard that resets it is declared before Own_writes and so runs after it, which means the
    // flag also covers whatever that destructor does.
    restoring_marks = true;
    const auto done = qScopeGuard([&] { restoring_marks = false; });
    const int here = ds->recNo();
    Own_writes writes(ds);
    for (const auto& [r, on] : lost) {
        ds->setRecNo(r);
        set_row_mark(ds, sel, on);
    }
    if (here > 0 && here <= ds->recordCount())
        ds->setRecNo(here);
}

void TF_dbchild::P_selClick()
{
    mark_rows(0);
}

void TF_dbchild::p_clrClick()
{
    mark_rows(1);
}

void TF_dbchild::p_unselClick()
{
    mark_rows(2);
}

// --- selected keys ---------------------------------------------------------------------

bool TF_dbchild::collect_selected_keys(QString& key_names)
{
    // Fills dragged_keys, the same list the drag handlers use, from the selection of cur_table,
    // and gives the matching names joined with ";" in key_names. On a false return the list is
    // empty and the user has already been told why, so callers simply stop.
    dragged_keys.clear();
    Ttable_property_rec* table = cur_table;
    key_names = table && table->key_fields ? table->key_fields->join(u';') : QString();
    if (key_names.isEmpty()) {
        rv::msg::error(QStringLiteral("未设置关键字段!"));
        return false;
    }
    rv::ClientDataset* ds = table->dataset;
    std::vector<int> rows;
    // Tree and grid keep their selection differently; both are reduced to record numbers here, so
    // the code below reads the keys in one way.
    if (auto* tree = qobject_cast<rv::TreeList*>(table->grid)) {
        if (tree->treeView()->selectionModel())
            for (const QModelIndex& i : tree->treeView()->selectionModel()->selectedRows())
                rows.push_back(tree->model()->recNoOf(i));
    } else if (rv::GridView* view = grid_view(table->grid)) {
        rows = view->selectedRecNos();
    }
    if (rows.empty() || !ds) {
        rv::msg::error(QStringLiteral("未选择记录!"));
        return false;
    }
    for (int rec_no : rows) {
        QVariantList entry;
        // Values are added in the order of key_fields, the same order as the joined names, so a
        // locate pairs each value with its field. One missing key field fails the whole
        // collection, because a partial key could find the wrong row.
        for (const QString& name : *table->key_fields) {
            TField_property_rec* rec = get_field_property(table->table_no, name);
            const rv::Field* f = ds->findField(name);
            if (!rec || !f) {
                dragged_keys.clear();
                rv::msg::error(QStringLiteral("关键字段不存在!"));
                return false;
            }
            // A key without a grid column is read from the row all the same.
            entry << ds->valueAt(rec_no, f->index());
        }
        dragged_keys.push_back(entry);
    }
    return true;
}

// --- fill ------------------------------------------------------------------------------

void TF_dbchild::P_set_valueClick()
{
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active() || ds->isEmpty() || !focused_column || !focused_column->editable)
        return;
    // The focused column belongs to the form, not to one table, so it is accepted only when the
    // current table's own grid or tree holds it. A field of the same name in another table would
    // otherwise be filled by mistake.
    bool own_column = false;
    if (auto* tree = qobject_cast<rv::TreeList*>(table->grid))
        own_column = tree->columnIndex(focused_column) >= 0;
    else if (rv::GridView* view = grid_view(table->grid))
        own_column = view->columnIndex(focused_column) >= 0;
    rv::Field* target = ds->findField(focused_column->fieldName);
    if (!own_column || !target)
        return;
    // Rows on view are changed only while they are being edited.
    if (ds->readOnly()) {
        rv::msg::warning(QStringLiteral("请先点击修改或增加,编辑时才能赋值!"));
        return;
    }
    // The preset "*" means that nothing was entered: confirming it unchanged ends the command just
    // as cancelling does. An empty text is a real answer and clears the field in the selected
    // rows.
    QString text = S("*");
    if (!rv::msg::input(QStringLiteral("输入值"), QStringLiteral("输入值"), text) || text == QLatin1String("*"))
        return;
    QString key_names;
    if (!collect_selected_keys(key_names))
        return;
    const rv::Bookmark here = ds->bookmark();
    ds->disableControls();
    // The selection may hold rows the record cycle would not let the user
    // change (another user's, a checked document's): they are left as they
    // are, and the user is told once why.
    QString left_alone;
    try {
        // Rows are found again by key, so the walk does not rely on record numbers taken before
        // the posts. A key that is not found ends the walk, and the rows filled up to then keep
        // their new value.
        for (const QVariantList& keys : dragged_keys) {
            if (!ds->locate(key_names, locate_value(keys), rv::LocateOption::CaseInsensitive)) {
                rv::msg::error(QStringLiteral("未找到记录!"));
                break;
            }
            // A row added in this session and not yet saved skips the owner and check tests. For
            // other rows the owner is tested first; a row that fails is skipped and the walk goes
            // on, and the first reason met is the one shown at the end.
            if (ds->updateStatus() != rv::UpdateStatus::Inserted) {
                const bool own = is_own_record(table);
                if (!own || !checked_row_editable(table, document_check_state(table))) {
                    if (left_alone.isEmpty())
                        left_alone = lang_msg(own ? QStringLiteral("record_del_checked")
                                                  : QStringLiteral("record_del_otheruser"));
                    continue;
                }
            }
            edit_row(ds);
            if (text.isEmpty())
                target->clear();
            else
                target->setAsString(text);
            ds->post();
        }
    } catch (const std::exception& e) {
        // Only the row that failed is undone; rows posted before it stay filled. The dataset
        // leaves its edit state here, so the return to the bookmark below starts from a settled
        // row.
        ds->cancel();
        rv::msg::error(rv::error_text(e));
    }
    // A failed return to the old row is swallowed, because the controls still have to be enabled
    // afterwards.
    try {
        if (ds->bookmarkValid(here))
            ds->gotoBookmark(here);
    } catch (...) {
    }
    ds->enableControls();
    if (!left_alone.isEmpty())
        rv::msg::warning(left_alone);
}

// --- per-row extension -----------------------------------------------------------------

bool TF_dbchild::run_extend_per_row(Textend_rec* extension, const QString& table_no)
{
    // An empty table number stands for table "01". The view is required because trees are not
    // handled here: for a tree list the method returns false without running anything.
    Ttable_property_rec* table = get_table_property(table_no.isEmpty() ? S("01") : table_no);
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    rv::GridView* view = table && !qobject_cast<rv::TreeList*>(table->grid) ? grid_view(table->grid) : nullptr;
    if (!extension || !ds || !view)
        return false;
    // The keys are those of that table's selection.
    Ttable_property_rec* kept = cur_table;
    // collect_selected_keys reads cur_table, so the wanted table is put there for the length of
    // the run. Failures inside the try block end up in ok or in the catch, so the lines that put
    // it back are reached in both cases.
    cur_table = table;
    ds->disableControls();
    progress_show(int(view->selectedRecNos().size()));
    bool ok = true;
    try {
        QString key_names;
        ok = collect_selected_keys(key_names);
        int done = 0;
        // The test of ok covers a failed collection as well, in which case the loop body never
        // runs. The counter moves before the row is processed, so the bar shows the row at work:
        // the first of five rows shows 1.
        for (size_t i = 0; ok && i < dragged_keys.size(); ++i) {
            if (!ds->locate(key_names, locate_value(dragged_keys[i]), rv::LocateOption::CaseInsensitive)) {
                rv::msg::error(QStringLiteral("未找到记录!"));
                ok = false;
                break;
            }
            progress_at(++done);
            // The extension's whole procedure run for this row: its own
            // transaction and return values; a failing row ends the walk,
            // its message naming the row by its key.
            QStringList key;
            // Builds the row's name from the located record, with values trimmed and joined by
            // commas: the keys "A1 " and "2" give "A1,2".
            for (const QString& name : key_names.split(u';'))
                if (rv::Field* f = ds->findField(name))
                    key << f->asString().trimmed();
            // The key is handed over as a dynamic property of the form. Setting an invalid
            // QVariant afterwards removes the property, and the catch below does the same, so a
            // later run outside this walk does not find an old key.
            setProperty("rv_row_key", key.join(u','));
            const bool row_ok = exec_extend_prc(extension);
            setProperty("rv_row_key", QVariant());
            if (!row_ok) {
                ok = false;
                break;
            }
        }
    } catch (const std::exception& e) {
        setProperty("rv_row_key", QVariant());
        rv::msg::error(rv::error_text(e));
        ok = false;
    }
    cur_table = kept;
    progress_hide();
    ds->enableControls();
    return ok;
}

// --- temporary table -------------------------------------------------------------------

bool TF_dbchild::make_temp_table(Textend_rec* extension)
{
    // True means that the extension may go on, which includes the cases with nothing to prepare:
    // an extension that does not ask for selected data, or a form without tables. False is
    // returned only after an error has been shown.
    if (!extension || !rv::yes_no(list_value(extension->data, S("sel_data")), Qt::CaseInsensitive))
        return true;
    if (!table_props || !program || !Dm_Data)
        return true;
    rv::db::Connection& db = Dm_Data->morvi_erp;
    try {
        for (const auto& t : *table_props) {
            rv::ClientDataset* ds = t->dataset;
            if (!ds || !ds->active() || !t->key_fields || t->key_fields->isEmpty())
                continue;
            // Program "P10" and table "01" give TEMP_P10_01. The name is joined into the
            // statements as text, since an identifier cannot be passed as a parameter, so it must
            // pass plain_sql_name first; the field names below are tested for the same reason.
            const QString name = QStringLiteral("TEMP_") + program->program_no.trimmed() + u'_' + t->table_no.trimmed();
            if (!plain_sql_name(name))
                throw std::runtime_error(QStringLiteral("无效的临时表名:%1").arg(name).toStdString());
            // Columns: the connection, then each key by its kind.
            QStringList columns{S("SPID BIGINT")}, names;
            // keys and names grow together and skip the same entries, so the values bound later
            // meet their columns by position.
            QList<rv::Field*> keys;
            for (const QString& k : *t->key_fields) {
                TField_property_rec* rec = get_field_property(t->table_no, k);
                rv::Field* f = ds->findField(k);
                if (!rec || !f)
                    continue;
                if (!plain_sql_name(rec->field_no))
                    throw std::runtime_error(QStringLiteral("无效的字段名:%1").arg(rec->field_no).toStdString());
                // The type must be spelled exactly as the catalogue query below spells it, because
                // the two column lists are compared as text. A different spelling, even with an
                // equal meaning, would make the table look outdated and be rebuilt on each run. A
                // text key CODE of size 10 gives "SPID BIGINT,CODE VARCHAR(10)".
                QString type;
                const rv::FieldType ft = f->dataType();
                if (rv::yes_no(rec->is_numeric, Qt::CaseInsensitive))
                    type = S("NUMERIC(18,6)");
                else if (ft == rv::FieldType::Date || ft == rv::FieldType::Time || ft == rv::FieldType::DateTime)
                    type = S("TIMESTAMP");
                else
                    type = QStringLiteral("VARCHAR(%1)").arg(std::max(1, f->size()));
                // Unquoted names are stored in upper case by Firebird, so the wanted list uses
                // upper case too and can equal the list read from the catalogue.
                columns << rec->field_no.toUpper() + u' ' + type;
                names << rec->field_no.toUpper();
                keys << f;
            }
            // Made once, in a transaction of its own, when it is missing or its
            // columns no longer match the keys.
            const QString wanted = columns.join(u',');
            rv::db::Params p;
            p.add(S("NAME")).setValue(name);
            // Builds the table's present column list from the Firebird system tables, in column
            // order. For a table that does not exist, the list over no rows is null and becomes an
            // empty text, which differs from the wanted list and leads to a create without a drop.
            const QString have = db.scalar(
                QStringLiteral("select list(trim(f.rdb$field_name) || ' ' || "
                               "case fd.rdb$field_type when 16 then case when fd.rdb$field_scale < 0 then "
                               "'NUMERIC(' || fd.rdb$field_precision || ',' || (-fd.rdb$field_scale) || ')' else "
                               "'BIGINT' end when 35 then 'TIMESTAMP' when 37 then 'VARCHAR(' || "
                               "fd.rdb$character_length || ')' else 'OTHER' end, ',') from (select * from "
                               "rdb$relation_fields where rdb$relation_name = :NAME order by rdb$field_position) f "
                               "join rdb$fields fd on fd.rdb$field_name = f.rdb$field_source"),
                p).toString();
            if (have != wanted) {
                // A second connection with the same settings makes the table, so the commits
                // needed for it do not end a transaction open on the main connection.
                rv::db::Connection side;
                side.copySettingsFrom(db);
                side.open();
                side.startTransaction();
                try {
                    // The drop is committed on its own before the create, so the name is free when
                    // the new table is made. If the create then fails, the next call finds no
                    // columns and tries the create again.
                    if (!have.isEmpty())
                        side.execute(QStringLiteral("drop table ") + name);
                    side.commit();
                    side.startTransaction();
                    // Firebird shares the definition of such a table between connections but keeps
                    // the rows apart. Preserved on commit, they last until the connection ends,
                    // which is why the rows of an earlier run have to be deleted before new ones
                    // are added.
                    side.execute(QStringLiteral("create global temporary table ") + name + QStringLiteral(" (")
                                 + wanted + QStringLiteral(") on commit preserve rows"));
                    side.commit();
                } catch (...) {
                    side.rollback();
                    throw;
                }
                side.close();
            }
            // This connection's rows only: the marked rows of the table.
            db.execute(QStringLiteral("delete from ") + name + QStringLiteral(" where SPID = current_connection"));
            // One placeholder is written per key after the connection number. With keys A and B
            // the statement ends in "(SPID,A,B) values (current_connection,?,?)", and the
            // parameters must be added in that same order.
            const QString insert = QStringLiteral("insert into ") + name + QStringLiteral(" (SPID")
                                   + (names.isEmpty() ? QString() : u',' + names.join(u',')) +
                                   QStringLiteral(") values (current_connection")
                                   + QString(QStringLiteral(",?")).repeated(int(names.size())) + u')';
            // Without a mark field there is nothing to choose by, and all rows of the dataset go
            // into the table.
            rv::Field* sel = t->sel_field ? ds->findField(t->sel_field->field_no) : nullptr;
            const rv::Bookmark here = ds->bookmark();
            ds->disableControls();
            try {
                for (int r = 1; r <= ds->recordCount(); ++r) {
                    if (sel && !rv::yes_no(ds->valueAt(r, sel->index()).toString()))
                        continue;
                    rv::db::Params values;
                    int n = 0;
                    for (rv::Field* k : keys)
                        values.add(QStringLiteral("P%1").arg(++n)).setValue(ds->valueAt(r, k->index()));
                    db.execute(insert, values);
                }
            } catch (...) {
                // The cursor and the controls are put back before the exception goes on to the
                // outer handler, which shows the message; otherwise the grid would stay frozen
                // behind it and after it.
                if (ds->bookmarkValid(here))
                    ds->gotoBookmark(here);
                ds->enableControls();
                throw;
            }
            if (ds->bookmarkValid(here))
                ds->gotoBookmark(here);
            ds->enableControls();
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return false;
    }
    return true;
}

// --- row moves -------------------------------------------------------------------------

void TF_dbchild::init_row_moves()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        if (!rv::yes_no(t->data_value(S("rowmove")), Qt::CaseInsensitive))
            continue;
        // Set first and taken back below when the keys or a shown order column are missing. The
        // drag handlers test this flag before they act.
        t->can_row_move = true;
        t->order_field = get_field_property(t->table_no, t->data_value(S("orderfield")).trimmed());
        // Tables without key fields borrow them from the index field names: "a; b" becomes the
        // keys a and b and the joined text "a;b". The list is created even when it stays empty, so
        // the test that follows can read it.
        if (!t->key_fields || t->key_fields->isEmpty()) {
            QStringList keys;
            for (const QString& k : t->data_value(S("indexfieldnames")).split(u';', Qt::SkipEmptyParts))
                keys << k.trimmed();
            t->key_fields = std::make_unique<QStringList>(keys);
            t->key_field_names = keys.join(u';');
        }
        if (t->key_fields->isEmpty()) {
            rv::msg::warning(QStringLiteral("可移动行时,需设置主键!"));
            t->can_row_move = false;
            continue;
        }
        auto* tree = qobject_cast<rv::TreeList*>(t->grid);
        rv::GridView* view = tree ? nullptr : grid_view(t->grid);
        // The order field has to be a column the user can see, because moving a row changes that
        // value and nothing else. Grid and tree are searched in their own ways, the tree without
        // regard to letter case.
        const bool shown = t->order_field && t->order_field->tfield
                           && ((view && view->columnByField(t->order_field->field_no))
                               || (tree && std::any_of(tree->columns().begin(), tree->columns().end(),
                                                       [&](rv::GridColumn* c) {
                                                           return c->fieldName.compare(t->order_field->field_no,
                                                                                       Qt::CaseInsensitive) == 0;
                                                       })));
        if (!shown) {
            rv::msg::warning(QStringLiteral("未获取排序字段或排序字段未显示!"));
            t->can_row_move = false;
            continue;
        }
        if (view) {
            view->setDragRows(true);
            // A move passes through three handlers: the start of the drag collects the keys, this
            // test decides for each row under the pointer whether a drop is allowed, and the drop
            // writes the new order values.
            view->canDropOn = [this, view](int row) { return Dgrid_MDBTableView1DragOver(view, row); };
            connect(view, &rv::GridView::dragStarted, this, [this, view] { Dgrid_MDBTableView1StartDrag(view); });
            connect(view, &rv::GridView::rowsDropped, this,
                    [this, view](const std::vector<int>&, int row) { Dgrid_MDBTableView1DragDrop(view, row); });
        } else if (tree) {
            tree->treeView()->setDragEnabled(true);
        }
    }
}

void TF_dbchild::Dgrid_MDBTableView1StartDrag(rv::GridView* view)
{
    Ttable_property_rec* table = cur_table;
    if (!table || !table->can_row_move || edit_state != es_modify || grid_view(table->grid) != view)
        return;
    // Cleared before the new keys are read, so a drag that ends early at the next test cannot
    // leave the keys of a former drag or of collect_selected_keys to be moved.
    dragged_keys.clear();
    rv::ClientDataset* ds = table->dataset;
    if (!ds || !table->key_fields)
        return;
    for (int rec_no : view->selectedRecNos()) {
        QVariantList entry;
        for (const QString& k : *table->key_fields) {
            // A key field the dataset lacks gives an empty value instead of being left out, which
            // keeps the entry as long as the list of key names.
            const rv::Field* f = ds->findField(k);
            if (!f)
                entry << QVariant();
            else if (view->columnByField(k))
                entry << ds->valueAt(rec_no, f->index());
            else
                entry << f->value();
        }
        dragged_keys.push_back(entry);
    }
}

bool TF_dbchild::Dgrid_MDBTableView1DragOver(rv::GridView* view, int row)
{
    // The table is looked up by its view, not taken from cur_table, because the pointer can be
    // over a grid that is not the current one. The focused row is refused as a target.
    Ttable_property_rec* table = nullptr;
    if (table_props)
        for (const auto& t : *table_props)
            if (grid_view(t->grid) == view)
                table = t.get();
    return table && table->can_row_move && edit_state == es_modify && row >= 0 && row != view->focusedRow();
}

void TF_dbchild::Dgrid_MDBTableView1DragDrop(rv::GridView* view, int row)
{
    if (!cur_table || grid_view(cur_table->grid) != view || dragged_keys.empty())
        return;
    if (cur_table->can_row_move) {
        // The target row travels in drop_row, since the coordinates passed are just zeros. Back at
        // -1, it makes other calls of move_selected_rows find the row from their coordinates.
        drop_row = row;
        move_selected_rows(view, view, 0, 0);
        drop_row = -1;
    }
    after_row_move();
}

void TF_dbchild::move_selected_rows(QObject* site, QObject* /*source*/, int y, int x)
{
    Ttable_property_rec* table = cur_table;
    auto* view = qobject_cast<rv::GridView*>(site);
    if (!table || !table->can_row_move || !table->order_field || !view || grid_view(table->grid) != view
        || !can_edit || edit_state != es_modify || dragged_keys.empty())
        return;
    rv::ClientDataset* ds = table->dataset;
    rv::Field* order = ds ? ds->findField(table->order_field->field_no) : nullptr;
    if (!order)
        return;
    // The parameters come as y before x and are turned round for QPoint. A target without a
    // record, such as a place outside the rows, ends the move below.
    const int target = drop_row >= 0 ? drop_row : view->hitTest(QPoint(x, y)).row;
    const int target_rec = view->model()->recNoOfRow(target);
    if (target_rec <= 0)
        return;
    // Reads the order value of another record through readAt, with the field giving that record's
    // text while the function runs. An empty or non-numeric value counts as 0.
    auto order_at = [&](int rec_no) {
        QString text;
        ds->readAt(rec_no, [&] { text = order->asString(); });
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return ok ? v : 0.0;
    };
    const double t = order_at(target_rec);
    const double p0 = target > 0 ? order_at(view->model()->recNoOfRow(target - 1)) : 0.0;
    // Spreads the moved rows evenly between the row above the target and the target itself, so no
    // other row needs a new number. With 10 above, 20 at the target and four rows, the step is 10
    // / 5 = 2 and they get 12, 14, 16 and 18. Dropped on the first row, they start from 0.
    const double step = (t - p0) / double(dragged_keys.size() + 1);
    const QString key_names = table->key_fields->join(u';');
    double p = p0;
    Own_writes writes(ds);
    for (const QVariantList& keys : dragged_keys) {
        // A row that can no longer be found is passed over without using up a step, so the others
        // stay between the same two neighbours.
        if (!ds->locate(key_names, locate_value(keys), rv::LocateOption::CaseInsensitive))
            continue;
        edit_row(ds);
        p += step;
        // Fifteen significant digits keep the fractions that repeated moves produce; the default
        // of six would turn 1234.5625 into 1234.56 and could make neighbours equal.
        order->setAsString(QString::number(p, 'g', 15));
        ds->post();
    }
}

// --- renumbering -----------------------------------------------------------------------

void TF_dbchild::P_set_ordClick()
{
    if (!rv::msg::confirm(QStringLiteral("是否需要进行排序?")))
        return;
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    rv::Field* order = ds && table->order_field ? ds->findField(table->order_field->field_no) : nullptr;
    rv::GridView* view = table && !qobject_cast<rv::TreeList*>(table->grid) ? grid_view(table->grid) : nullptr;
    if (!order || edit_state != es_modify || !view || !ds->active())
        return;
    // The start stays 0 when the dialog is cancelled, the "*" is left as it is or the text is no
    // number. The first row gets the start plus one: 0 numbers the rows 1, 2, 3 and 10 numbers
    // them 11, 12, 13.
    QString text = S("*");
    double start = 0;
    if (rv::msg::input(QStringLiteral("排序设置"), QStringLiteral("起始顺序"), text)) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok)
            start = v;
    }
    rv::WaitCursor busy;
    progress_show(ds->recordCount());
    // The order field is taken out of the index while it is rewritten. Otherwise each post could
    // move its record, and the record numbers collected below would point at other rows.
    // "grp;ord;name" with the order field ord becomes "grp;name".
    const QString kept_index = ds->indexFieldNames();
    QStringList index;
    for (const QString& n : kept_index.split(u';'))
        if (n.trimmed().compare(order->fieldName(), Qt::CaseInsensitive) != 0)
            index << n;
    QString names = index.join(u';');
    // Repeated because one pass may leave a pair behind: ";;;" first becomes ";;" and then ";".
    while (names.contains(QLatin1String(";;")))
        names.replace(QLatin1String(";;"), QLatin1String(";"));
    if (names.endsWith(u';'))
        names.chop(1);
    try {
        ds->setIndexFieldNames(names);
        // Created inside the try block, so it ends, posting any open row, before the old index is
        // put back below.
        Own_writes writes(ds);
        ds->first();
        // An unsorted view is sorted by the order column first, so the rows keep their present
        // sequence and only get even numbers. A view the user has sorted is left alone, and the
        // numbers then follow the sequence he sees.
        if (view->model()->sortColumn() < 0)
            if (rv::GridColumn* c = view->columnByField(order->fieldName())) {
                const auto& cols = view->columns();
                view->model()->sortByColumn(int(std::find(cols.begin(), cols.end(), c) - cols.begin()),
                                            Qt::AscendingOrder);
            }
        // All record numbers are collected in view order before the first write, since changing
        // the column the view is sorted by may rearrange it during the walk.
        std::vector<int> rows;
        for (int r = 0; r < view->rowCount(); ++r)
            if (const int rec_no = view->model()->recNoOfRow(r); rec_no > 0)
                rows.push_back(rec_no);
        int k = 0;
        for (int rec_no : rows) {
            ds->setRecNo(rec_no);
            edit_row(ds);
            order->setAsString(QString::number(start + ++k, 'g', 15));
            ds->post();
            progress_at(k);
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    // Reached after success and after an error alike. A failure to restore the index is swallowed
    // so that the progress bar is still hidden.
    try {
        ds->setIndexFieldNames(kept_index);
    } catch (...) {
    }
    progress_hide();
}

// --- popup, trees, filter modes --------------------------------------------------------

void TF_dbchild::p_selectPopup()
{
    Ttable_property_rec* table = cur_table;
    const bool tree = table && qobject_cast<rv::TreeList*>(table->grid);
    for (const char* name : {"p_Expand", "p_Collapse", "p_split1"})
        if (QAction* a = p_select->findChild<QAction*>(S(name)))
            a->setVisible(tree);
    if (p_show_chg)
        p_show_chg->setEnabled(p_show_chg->isVisible() && edit_state > 1 && table && table->chg_opr_field);
    // The table numbers are compared as text, which works because they have two digits with a
    // leading zero: "01" and "02" pass, "03" does not.
    if (QAction* collect = p_select->findChild<QAction*>(S("p_collect")))
        collect->setEnabled(table && table->table_no.compare(S("02")) <= 0);
    // Offered only while the rows can be changed.
    if (QAction* fill = p_select->findChild<QAction*>(S("P_set_value")))
        fill->setEnabled(table && table->dataset && table->dataset->active() && !table->dataset->readOnly());
    // Stays null for a tree list, which disables the filter entry and leaves the two mode ticks
    // untouched.
    rv::GridView* view = table && !tree ? grid_view(table->grid) : nullptr;
    if (QAction* filter = p_select->findChild<QAction*>(S("p_filter")))
        filter->setEnabled(view != nullptr);
    if (view) {
        if (QAction* a = p_select->findChild<QAction*>(S("p_filtered_grid")))
            a->setChecked(view->filterMode == rv::FilterMode::InGrid);
        if (QAction* a = p_select->findChild<QAction*>(S("p_filtered_db")))
            a->setChecked(view->filterMode == rv::FilterMode::Dataset);
    }
}

QWidget* TF_dbchild::grid_of_view(rv::GridView* view) const
{
    if (table_props)
        for (const auto& t : *table_props)
            if (t->grid && grid_view(t->grid) == view)
                return t->grid;
    // A view that belongs to none of the tables is returned itself, so the caller still gets a
    // widget to work with.
    return view;
}

bool TF_dbchild::show_select_popup(QWidget* grid, const QPoint& global_pos)
{
    Ttable_property_rec* table = nullptr;
    if (table_props)
        for (const auto& t : *table_props)
            if (t->grid == grid)
                table = t.get();
    if (!table || !table->can_group || !p_select)
        return false;
    // Opening the menu over another table makes that table the current one, but only while
    // browsing. In other edit states the menu is refused, so the current table does not change in
    // the middle of an edit.
    if (table != cur_table) {
        if (edit_state != es_browse)
            return false;
        set_cur_table(table);
    }
    // The table's own extension and assist commands come first, above a
    // separator; those of the table shown last time are taken out again.
    const int inserted = p_select->property("rv_table_items").toInt();
    const QList<QAction*> now = p_select->actions();
    for (int i = 0; i < inserted && i < now.size(); ++i) {
        p_select->removeAction(now[i]);
        // The separator was created for this menu and is deleted; the commands belong to the
        // table's own menu, which goes on using them, and are only taken out.
        if (now[i]->isSeparator() && now[i]->parent() == p_select)
            delete now[i];
    }
    int count = 0;
    if (auto* own = static_cast<QMenu*>(table->assist_menu.get()); own && !own->actions().isEmpty()) {
        // Insertion goes before the first fixed entry; for an empty menu this is null, and Qt then
        // appends. Three commands and their separator are remembered as 4.
        QAction* first = p_select->actions().value(0);
        const QList<QAction*> items = own->actions();
        p_select->insertActions(first, items);
        auto* line = new QAction(p_select);
        line->setSeparator(true);
        p_select->insertAction(first, line);
        count = int(items.size()) + 1;
    }
    p_select->setProperty("rv_table_items", count);
    p_select->popup(global_pos);
    return true;
}

void TF_dbchild::p_ExpandClick()
{
    if (auto* tree = cur_table ? qobject_cast<rv::TreeList*>(cur_table->grid) : nullptr)
        tree->expandAll();
}

void TF_dbchild::p_CollapseClick()
{
    if (auto* tree = cur_table ? qobject_cast<rv::TreeList*>(cur_table->grid) : nullptr)
        tree->treeView()->collapseAll();
}

namespace {

void set_filter_mode(rv::GridView* view, rv::FilterMode mode)
{
    if (!view)
        return;
    // The filters are cleared before the mode changes, so no condition set under the old mode
    // lives on under the new one. Choosing the mode already in use therefore clears them as well.
    for (rv::GridColumn* c : view->columns())
        view->setColumnFilter(c, {});
    view->filterMode = mode;
}

} // namespace

void TF_dbchild::p_filtered_gridClick()
{
    if (cur_table && !qobject_cast<rv::TreeList*>(cur_table->grid))
        set_filter_mode(grid_view(cur_table->grid), rv::FilterMode::InGrid);
}

void TF_dbchild::p_filtered_dbClick()
{
    if (cur_table && !qobject_cast<rv::TreeList*>(cur_table->grid))
        set_filter_mode(grid_view(cur_table->grid), rv::FilterMode::Dataset);
}

// --- row by key ------------------------------------------------------------------------

void TF_dbchild::get_field_value_by_key(const QString& table_no, const QString& key_fields, QString& text,
                                        const QString& field, const QString& key_values)
{
    // Hands the result of the returning overload out through text. That overload takes the key
    // values before the field, so the last two arguments change places here; both are plain texts,
    // and the compiler would not notice a mix-up.
    text = get_field_value_by_key(table_no, key_fields, key_values, field);
}
