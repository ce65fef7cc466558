// TF_dbchild: the user's rights, the current table, the status bar and the
// record cycle (insert, edit, delete, cancel, defaults, audit stamps and the
// table datasets' events).

#include "dataform/dbchild.h"
#include "dataform/float_window.h"
#include "dataform/change_rows.h"
#include "dataform/tree_rows.h"

#include "shell/dataset_helpers.h"
#include "shell/main_window.h"
#include "shell/status.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/query_params.h"

#include "core/db_helpers.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"

#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTreeView>

namespace {

// A record checked below the current flow stays editable only while that
// flow has not checked it and names fields editable when checked.
bool edits_while_checked(const Tcheck_property_rec* flow)
{
    // A missing or null status field gives an empty text and so counts as not yet checked.
    const QString status = flow->status_field && !flow->status_field->isNull()
                               ? flow->status_field->asString().trimmed().toUpper()
                               : QString();
    return status != QLatin1String("Y") && flow->has_edit_field;
}

// A value the field no longer holds, shown as the field shows its own.
QString stored_text(const rv::Field* f, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    // Dates follow the field's display format, so a stored stamp looks the same as a current one
    // beside it.
    if (value.typeId() == QMetaType::QDateTime && !f->displayFormat().isEmpty())
        return rv::formatDateTime(f->displayFormat(), value.toDateTime()).trimmed();
    return f->plainText(value).trimmed();
}

void set_panel(int i, const QString& text)
{
    // Quietly does nothing without a main window, a status bar or the panel asked for.
    if (F_main && F_main->sttb_m)
        if (QLabel* p = F_main->sttb_m->panel(i))
            p->setText(text);
}

} // namespace

// Works out the user's rights in two steps: first from the read-only mode, the administrator flag
// or the rights query, then, unless the database is read-only, narrowed by what the program
// allows. An administrator is narrowed too. The result goes into the form's own flags and into the
// program's user flags, which set_cur_table reads later.
void TF_dbchild::load_user_purview()
{
    if (db_read_only) {
        // Printing, querying and the cross rights keep the values they had.
        can_insert = can_delete = can_edit = can_check = can_uncheck = can_import = false;
    } else if (cur_is_admin) {
        can_print = can_query = can_insert = can_edit = can_delete = can_check = can_uncheck = true;
        can_edit_rpt = can_cross_edit = can_cross_query = can_import = true;
    } else if (Dm_Data && program) {
        rv::ClientDataset& ds = Dm_Data->dbc_user_purview;
        open_rights_query(ds);
        // Exactly one row grants rights. No row, or several, takes the else branch and refuses
        // them.
        if (ds.recordCount() == 1) {
            auto yes = [&](const char* name) {
                return rv::yes_no(rv::column_text(ds, QString::fromLatin1(name)));
            };
            // For columns the rights query may lack: without the column the right keeps its
            // present value instead of turning to no.
            auto yes_opt = [&](const char* name, bool& right) {
                if (ds.findField(QString::fromLatin1(name)))
                    right = yes(name);
            };
            can_print = yes("can_print");
            can_query = yes("can_query");
            can_insert = yes("can_insert");
            can_edit = yes("can_edit");
            can_delete = yes("can_delete");
            can_check = yes("can_check");
            can_uncheck = yes("can_uncheck");
            yes_opt("can_edit_rpt", can_edit_rpt);
            yes_opt("can_cross_edit", can_cross_edit);
            yes_opt("can_cross_query", can_cross_query);
            yes_opt("can_import", can_import);
        } else {
            can_print = can_query = false;
            can_insert = can_delete = can_edit = can_check = can_uncheck = can_import = false;
        }
        ds.close();
    }
    if (program) {
        if (!db_read_only) {
            can_print = can_print && program->can_print;
            can_query = can_query && program->can_query;
            can_insert = can_insert && program->can_insert;
            can_edit = can_edit && program->can_edit;
            can_delete = can_delete && program->can_delete;
            can_check = can_check && program->can_check;
            can_uncheck = can_uncheck && program->can_uncheck;
        }
        // These copies outlast a change of table. set_cur_table overwrites the form's own flags
        // with those of the table, so without the copies a table that forbids inserting would take
        // that right from the tables visited after it.
        program->user_edit = can_edit;
        program->user_delete = can_delete;
        program->user_insert = can_insert;
        program->user_check = can_check;
        program->user_uncheck = can_uncheck;
    }
}

void TF_dbchild::set_cur_table(Ttable_property_rec* table)
{
    // Choosing the current table again changes nothing, but a null table goes on, so that the
    // buttons are set for a page without a table.
    if (table && table == cur_table)
        return;
    cur_table = table;
    // The status line shows where the user is in the table he now works on.
    if (table && active_child_form == this)
        show_record_count(table->dataset);
    if (!table) {
        set_button_state(this, es_page_change);
        return;
    }
    if (table->is_readonly) {
        set_button_state(this, es_query_only);
        return;
    }
    // Taken from the program's stored flags, not from the form's, which still hold the result for
    // the previous table.
    const bool program_insert = program && program->user_insert && program->can_insert;
    const bool program_edit = program && program->user_edit && program->can_edit;
    const bool program_delete = program && program->user_delete && program->can_delete;
    // A right needs the table, the program and the user to agree: a table open to editing in a
    // program the user may not edit stays closed.
    can_insert = table->can_insert && program_insert;
    can_edit = table->can_edit && program_edit;
    can_delete = table->can_delete && program_delete;
    set_button_state(this, es_browse);
    set_edit_state(this, es_browse);
    // A table with an audit level of its own that the user may use makes it
    // the form's: the check button then acts on that table's rows.
    if (table->cur_check && table->cur_check->has_right && table->cur_check != cur_check) {
        cur_check = table->cur_check;
        set_check_button();
    }
}

void TF_dbchild::show_record_count(rv::Dataset* dataset)
{
    if (!dataset || !dataset->active()) {
        set_panel(3, QString());
    } else {
        // A record being inserted counts among the records it is shown among.
        const int count = dataset->recordCount() + (dataset->state() == rv::DatasetState::Insert ? 1 : 0);
        // The place of the row among the rows as its grid shows them: in a
        // sorted grid that is not the record's place in the dataset.
        int place = dataset->recNo();
        // The view's row counts from 0, hence the 1 added. With no current row, or a view showing
        // another dataset, the record number stands. Record 7 sorted to the top of 20 rows shows
        // as 1/20.
        if (Ttable_property_rec* t = get_table_property_by_dataset(dataset))
            if (rv::GridView* view = grid_view(t->grid); view && view->dataset() == dataset)
                if (const int row = view->model()->currentRow(); row >= 0)
                    place = row + 1;
        set_panel(3, lang_msg(QStringLiteral("record_count")) + QStringLiteral(": ") + QString::number(place) + u'/'
                         + QString::number(count));
    }
    // Both panels are refreshed together, so the stamps belong to the row whose place is shown. An
    // inactive dataset clears them both.
    show_audit_status(dataset);
}

void TF_dbchild::show_audit_status(rv::Dataset* dataset)
{
    QString text;
    // Builds the text as CREATOR(CREATE_DATE) MODIFIER(MODI_DATE). A field the dataset lacks drops
    // out together with its brackets.
    if (dataset && dataset->active()) {
        // A row the database holds shows the stamps it holds: those of an
        // edit not yet saved (or whose save was refused) are nobody's yet.
        const bool stored_row = dataset->state() != rv::DatasetState::Insert
                                && dataset->updateStatus() != rv::UpdateStatus::Inserted;
        auto part = [&](const char* name) -> QString {
            const rv::Field* f = dataset->findField(QString::fromLatin1(name));
            if (!f)
                return QString();
            // A stored value that differs from the current one wins: when an edit has put a new
            // name into MODIFIER, the panel goes on showing the name the database holds until the
            // save.
            if (stored_row)
                if (const QVariant stored = f->storedValue(); stored != f->value())
                    return stored_text(f, stored);
            return f->displayText().trimmed();
        };
        auto has = [&](const char* name) { return dataset->findField(QString::fromLatin1(name)) != nullptr; };
        if (has("CREATOR"))
            text += part("CREATOR");
        if (has("CREATE_DATE"))
            text += u'(' + part("CREATE_DATE") + u')';
        text += u' ';
        if (has("MODIFIER"))
            text += part("MODIFIER");
        if (has("MODI_DATE"))
            text += u'(' + part("MODI_DATE") + u')';
    }
    set_panel(5, dataset && dataset->active() ? text : QString());
}

// --- button state and grid edit mode --------------------------------------------------

QString TF_dbchild::table_no_of_dataset(const rv::Dataset* dataset)
{
    // Turns a dataset's object name into its table number: three fixed names, compared without
    // regard to case, and otherwise the last two characters, so "dbc_04" gives "04". A null
    // dataset gives an empty text.
    if (!dataset)
        return QString();
    const QString name = dataset->objectName();
    if (name.compare(QLatin1String("dbc_m"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("01");
    if (name.compare(QLatin1String("dbc_d"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("02");
    if (name.compare(QLatin1String("dbc_s"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("03");
    return name.right(2);
}

// Brings buttons, grids and the status line in step with a new state. The base class sets the
// buttons first; after that the other tables' grids are closed for editing, and the current
// table's grid is set last.
void TF_dbchild::refresh_buttons(int state)
{
    focused_column = nullptr;
    // Saved or given up: no value of the page waits for its lookup.
    if (state > es_insert)
        pending_lookups.clear();
    // A page a failed read emptied offers nothing but reading it again.
    const bool unread = page_unread && state == es_browse;
    TF_child::refresh_buttons(unread ? es_query_only : state);
    // Comes after the base call, which would otherwise decide these two buttons again.
    if (unread)
        for (const char* name : {"bt_print", "bt_check"})
            if (QAbstractButton* bt = toolbar_button(QString::fromLatin1(name)))
                bt->setEnabled(false);
    // The record commands act on the current table alone: the other tables'
    // grids only show (a line typed there while its header is edited would
    // be saved without its log rows).
    if (table_props)
        for (const auto& t : *table_props) {
            if (t.get() == cur_table || !t->grid)
                continue;
            if (auto* tree = qobject_cast<rv::TreeList*>(t->grid))
                tree->setEditing(false);
            else if (rv::GridView* view = grid_view(t->grid))
                view->setEditing(false);
        }
    set_grid_edit_mode(cur_table);
    // Inserting counts the new record; a cancel or save ends that.
    if (active_child_form == this)
        show_record_count(current_dataset());
}

rv::Dataset* TF_dbchild::current_dataset() const
{
    // Falls back to the header dataset while no table is current, so callers may still get a
    // dataset that is not open.
    return cur_table && cur_table->dataset ? cur_table->dataset : dbc_m;
}

// Opens or closes a table's grid for typing according to the form's edit state, then, while a
// record is edited or inserted, puts the focus where the user goes on working. A table without a
// grid is left alone.
void TF_dbchild::set_grid_edit_mode(Ttable_property_rec* table)
{
    if (!table || !table->grid)
        return;
    if (auto* tree = qobject_cast<rv::TreeList*>(table->grid)) {
        set_tree_edit_mode(tree);
    } else if (rv::GridView* view = grid_view(table->grid)) {
        // Relies on the order of the state constants: the editing states come before es_delete.
        const bool editing = edit_state < es_delete;
        // Has to be read before setEditing replaces it, or the end of an edit could not be told
        // from plain browsing.
        const bool was_editing = view->editing();
        if (table->data_source)
            table->data_source->setAutoEdit(editing);
        view->setEditing(editing);
        // Typing took the grid sideways to the cells typed into; the edit
        // done, the rows show from their first column, the mark "选" on view.
        if (was_editing && !editing)
            view->tableView()->horizontalScrollBar()->setValue(0);
        view->setNewItemRowVisible(false);
    }
    // Outside editing and inserting the focus stays where the user left it.
    if (edit_state > es_insert)
        return;
    // Work begun in the grid continues in the grid, otherwise in the first control of the edit
    // panel. Hidden or disabled widgets are not given the focus.
    if (grid_focused) {
        if (table->grid->isVisible() && table->grid->isEnabled())
            table->grid->setFocus();
    } else if (table->first_ctrl && table->first_ctrl->isVisible() && table->first_ctrl->isEnabled()) {
        // The panel comes first and the control after it, so the control ends up with the focus.
        if (table->edit_panel)
            table->edit_panel->setFocus();
        table->first_ctrl->setFocus();
    }
}

void TF_dbchild::clear_multi_selection(QWidget* grid)
{
    // Trees are left out, so for them, as for a null view, the call does nothing.
    rv::GridView* view = qobject_cast<rv::TreeList*>(grid) ? nullptr : grid_view(grid);
    if (!view)
        return;
    view->clearSelection();
    // The focused row stays highlighted, as a row clicked alone is.
    if (view->focusedRow() >= 0)
        view->selectRow(view->focusedRow(), false);
}

void TF_dbchild::state_changed(int state)
{
    // Deleting still needs a writable dataset, so just the states beyond es_delete lock it.
    if (cur_table && cur_table->dataset)
        cur_table->dataset->setReadOnly(state > es_delete);
    // The cast gives null when no floating editor is open or the editor is another kind of widget.
    if (auto* window = dynamic_cast<Tfloat_window*>(float_editor.data()))
        window->owner_state_changed(state);
}

// Tells whether the user may change the current row as far as its creator goes. It answers yes
// without a table or dataset, with the right to edit across users, and for tables without a
// CREATOR field. Names are compared trimmed and without regard to case, so an empty creator counts
// as another user when the current user has a name.
bool TF_dbchild::is_own_record(Ttable_property_rec* table)
{
    if (!table || !table->dataset || can_cross_edit)
        return true;
    const rv::Field* f = table->dataset->findField(QStringLiteral("CREATOR"));
    if (!f)
        return true;
    return f->asString().trimmed().compare(cur_user_nm.trimmed(), Qt::CaseInsensitive) == 0;
}

// --- table events -------------------------------------------------------------------------

void TF_dbchild::hook_table_events()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        rv::ClientDataset* ds = t->dataset;
        if (!ds)
            continue;
        // The handlers are assigned, not added, so hooking a dataset again replaces the earlier
        // ones. They hold the form's pointer and must not be called after the form is gone.
        ds->afterScroll = [this](rv::Dataset& d) { dbcAfterScroll(d); };
        ds->afterEdit = [this](rv::Dataset& d) { dbc_mAfterEdit(d); };
        ds->beforePostChange = [this](rv::Dataset& d) { stamp_edit(&d); };
        ds->afterInsert = [this](rv::Dataset& d) { dbc_afterinsert(d); };
        ds->afterTextChange = [this](rv::Field& f) { note_typed_value(f); };
        ds->afterValueChange = [this](rv::Field& f) {
            note_given_value(f);
            note_written_value(f);
        };
        ds->afterPost = [this](rv::Dataset& d) { pending_lookup_posted(d); };
        ds->beforeCancel = [this](rv::Dataset& d) { pending_edit_cancelled(d); };
        ds->afterCancel = [this](rv::Dataset& d) { pending_lookup_cancelled(d); };
        // Just the header dataset needs a look at the row being left; table_after_scroll uses what
        // dbc_mBeforeScroll notes there.
        if (ds == dbc_m)
            ds->beforeScroll = [this](rv::Dataset& d) { dbc_mBeforeScroll(d); };
        // Fields can be looked up on an open dataset. A table still closed now gets its flag field
        // at a later call.
        if (ds->active() && !t->flag_field)
            t->flag_field = ds->findField(QStringLiteral("flag"));
    }
}

void TF_dbchild::dbc_afterinsert(rv::Dataset& dataset)
{
    // The stamps come first, so the floating editor is told about a row that already carries them.
    stamp_insert(&dataset);
    if (auto* window = dynamic_cast<Tfloat_window*>(float_editor.data()))
        window->owner_record_edit(&dataset);
    if (bill_no_field && bill_no_field->tfield && bill_no_field->tfield->dataset() == &dataset
        && bill_no_field->tfield->asString().trimmed().isEmpty()) {
        // A single blank makes the number non-empty as stored, while the trimmed comparisons still
        // treat it as missing.
        bill_no_field->tfield->setAsString(QStringLiteral(" "));
    }
}

void TF_dbchild::dbc_mAfterEdit(rv::Dataset& dataset)
{
    // Who changed a row is written when the row is stored with a change
    // (stamp_edit from the post): a row only passed through, or rewritten
    // by a recalculation with the values it had, keeps its stamps.
    on_table_edit(&dataset);
    if (auto* window = dynamic_cast<Tfloat_window*>(float_editor.data()))
        window->owner_record_edit(&dataset);
}

void TF_dbchild::dbcAfterScroll(rv::Dataset& dataset)
{
    restore_row_marks(dataset);
    // Moves made while controls are disabled, such as the search for each row in
    // delete_selected_rows, skip the checks and messages of table_after_scroll. The row marks are
    // restored either way.
    if (!dataset.controlsDisabled())
        table_after_scroll(&dataset);
    look_up_rows_left_later(dataset);
}

void TF_dbchild::dbc_mBeforeScroll(rv::Dataset& dataset)
{
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    // The form's own moves (a save numbering its rows) are not the user's.
    if (!master || master->dataset != &dataset || in_cancel || internal_edit)
        return;
    // The row is posted before a scroll: "inserting" is the form's insert
    // state on a row not yet saved.
    const bool inserting = dataset.state() == rv::DatasetState::Insert
                           || (edit_state == es_insert && !dataset.isEmpty()
                               && dataset.updateStatus() == rv::UpdateStatus::Inserted);
    // Leaving a new document whose number is still to be generated is noted here and undone in
    // table_after_scroll. Leaving unsaved row 6 for row 2 stores 6 and clears the pin; after the
    // scroll the cleared pin brings the message and the return to row 6.
    if (inserting && new_row_pinned && bill_no_field && bill_no_field->tfield
        && bill_no_field->tfield->dataset() == &dataset
        && bill_no_field->tfield->asString().trimmed() == QStringLiteral("自动生成")) {
        master->last_recno = dataset.recNo();
        new_row_pinned = false;
        autono_warned = false;
    }
}

// Runs after a table's row has changed. While the header is being edited it first decides whether
// the new row may be edited, and goes back to the last accepted row if not. Accepted moves then
// refresh the editable fields, the status line and the check button, and the row becomes the one
// to return to.
void TF_dbchild::table_after_scroll(rv::Dataset* dataset)
{
    Ttable_property_rec* table = get_table_property_by_dataset(dataset);
    if (!table)
        return;
    if (table->table_no == QLatin1String("01") && !in_cancel && !internal_edit && edit_state < es_delete
        && dataset->active()) {
        auto go_back = [&](Ttable_property_rec* t) {
            rv::Dataset* ds = t && t->dataset ? t->dataset : dataset;
            // A remembered row of 0, one past the end or the row already current causes no move.
            const int back = t ? t->last_recno : 0;
            if (back > 0 && back <= ds->recordCount() && back != ds->recNo())
                ds->setRecNo(back);
        };
        if (!new_row_pinned) {
            if (!autono_warned)
                rv::msg::error(QStringLiteral("该单据为自动编码时，不能在新增状态切换到其它记录!"));
            // Both flags are set before going back, because moving the cursor scrolls the dataset
            // and enters this method again. With the pin still cleared the nested call would take
            // this same branch.
            autono_warned = true;
            new_row_pinned = true;
            go_back(table);
            return;
        }
        if (cur_table && dataset == cur_table->dataset && !is_own_record(cur_table)) {
            rv::msg::error(QStringLiteral("不能编辑其它用户的记录!"));
            go_back(cur_table);
            return;
        }
        const int state = document_check_state(table);
        // State 0 may be edited. State 1 passes if the current flow has not checked the record and
        // names fields open after checking. State 2 and above is refused.
        if (state > 0 && (!cur_check || state > 1 || !edits_while_checked(cur_check))) {
            rv::msg::error(QStringLiteral("不能编辑已审核的记录!"));
            go_back(cur_table);
            return;
        }
        // The new row may have another check state or document type, so the fields open to editing
        // are worked out again for it.
        if (has_several_checks)
            set_edit_when_checked(cur_check);
        else
            bill_type_changed(bill_type_field);
    }
    // A header moving takes its lines along: the status line stays with the
    // table the user works on.
    if (dataset == current_dataset())
        show_record_count(dataset);
    // Runs for any known table, not just the current one, since the check state shown can change
    // with a header or a line.
    set_check_button();
    // Refused moves have returned before this point, so the number kept is that of the last row
    // accepted.
    if (dataset->active())
        table->last_recno = dataset->recNo();
}

// --- audit stamps ---------------------------------------------------------------------------

void TF_dbchild::stamp_insert(rv::Dataset* dataset)
{
    // Called right after a row is created; fields the table lacks are passed over by put. A
    // dataset that cannot be modified gets no stamps.
    if (!dataset || !dataset->canModify())
        return;
    // Values can be written just while the row is being inserted or edited, so a browsing dataset
    // is opened first.
    if (dataset->state() != rv::DatasetState::Insert && dataset->state() != rv::DatasetState::Edit)
        dataset->edit();
    auto put = [&](const char* name, const QVariant& value) {
        if (rv::Field* f = dataset->findField(QString::fromLatin1(name)))
            f->setValue(value);
    };
    put("ADD_USERNO", cur_user_no);
    put("CREATOR", cur_user_nm);
    put("USR_GROUP", cur_usr_group);
    put("COMPANY", cur_company);
    if (dataset->findField(QStringLiteral("CREATE_DATE"))) {
        // Remembered together with the stamp, and just when the table has a creation date.
        last_stamp_time = session_clock;
        put("CREATE_DATE", session_clock);
    }
    // The counter of changes begins at 1 here; stamp_edit raises it.
    put("flag", 1);
}

void TF_dbchild::stamp_edit(rv::Dataset* dataset)
{
    // Saves and recalculations running under internal_edit are not the user's changes and leave
    // the stamps alone.
    if (internal_edit || !dataset || !dataset->canModify())
        return;
    // A row not yet saved has its creator's stamps only.
    if (dataset->updateStatus() == rv::UpdateStatus::Inserted)
        return;
    if (dataset->state() != rv::DatasetState::Insert && dataset->state() != rv::DatasetState::Edit)
        dataset->edit();
    auto put = [&](const char* name, const QVariant& value) {
        if (rv::Field* f = dataset->findField(QString::fromLatin1(name)))
            f->setValue(value);
    };
    put("EDIT_USERNO", cur_user_no);
    put("MODIFIER", cur_user_nm);
    put("MODI_DATE", session_clock);
    // Just the current table's rows count their changes: a flag of 4 becomes 5, and a null flag
    // starts at 1.
    if (cur_table && cur_table->dataset == dataset)
        if (rv::Field* f = dataset->findField(QStringLiteral("flag")))
            f->setValue(f->isNull() ? 1 : f->asLargeInt() + 1);
}

// --- defaults -----------------------------------------------------------------------------------

void TF_dbchild::remember_row_values(rv::Dataset* dataset, bool clear)
{
    // Keeps the current row as "name=value" lines for set_new_row_defaults. The former list is
    // emptied first, so a call with clear set, or on an empty or closed dataset, leaves nothing to
    // inherit.
    if (!inherit_values)
        inherit_values = std::make_unique<QStringList>();
    inherit_values->clear();
    if (clear || !dataset || !dataset->active() || dataset->isEmpty())
        return;
    for (rv::Field* f : dataset->fields())
        if (!f->isBlob())
            inherit_values->append(f->fieldName() + u'=' + f->asString());
}

// Resolves a default written as a reference: ":name" is the header's current value of that field,
// then come system parameters, then variables. When nothing is found the caller takes the text
// literally, so a default of "N" ends as "N".
void TF_dbchild::default_value_of(const QString& text, bool& found, QString& value)
{
    found = false;
    value.clear();
    if (text.startsWith(u':')) {
        const QString name = text.mid(1).trimmed().left(255);
        rv::Field* f = dbc_m->findField(name);
        // A header field that does not exist is an error, not a literal text, so the caller gets
        // an exception.
        if (!f)
            throw rv::DataError(QStringLiteral("Field '%1' not found").arg(name));
        value = f->asString();
        // Found even when the header's value is empty; otherwise the caller would write the text
        // ":name" into the field.
        found = true;
        return;
    }
    if (is_sys_param(text)) {
        value = sys_param_value(text);
        found = true;
        return;
    }
    get_var_value(text, found, value);
}

// Fills a new row field by field, in the dataset's field order. The default comes from the next
// record number, a reference or a literal, and a value inherited from the previous row replaces
// it. Fields without a record or closed to changes are skipped.
void TF_dbchild::set_new_row_defaults(const QString& table_no, rv::Dataset* dataset)
{
    if (!dataset)
        return;
    for (rv::Field* f : dataset->fields()) {
        if (!f->canModify())
            continue;
        TField_property_rec* rec = get_field_property(table_no, f->fieldName());
        if (!rec)
            continue;
        f->setTag(0);
        QString value;
        if (rec->default_value.compare(QLatin1String("rec_id"), Qt::CaseInsensitive) == 0) {
            value = next_rec_id(rec, dataset);
        } else if (!rec->default_value.isEmpty()) {
            bool found = false;
            default_value_of(rec->default_value, found, value);
            if (!found)
                value = rec->default_value;
        }
        // The inherited value wins over the default, but an empty one does not: with default "1"
        // and an empty former value the row gets "1".
        if (rec->inherit_value && inherit_values) {
            const QString kept = list_value(*inherit_values, f->fieldName());
            if (!kept.isEmpty())
                value = kept;
        }
        // Nothing to write leaves the field as the insert and the stamps set it.
        if (value.isEmpty())
            continue;
        if (dataset->state() != rv::DatasetState::Insert && dataset->state() != rv::DatasetState::Edit)
            dataset->edit();
        try {
            field_set_text(f, value);
        } catch (const std::exception& e) {
            // Names the value that did not fit, since the conversion error alone may not show
            // which default caused it.
            throw rv::DataError(lang_msg(QStringLiteral("field_value_err")) + u'(' + value + u')'
                                + rv::error_text(e));
        }
    }
}

// --- record commands ------------------------------------------------------------------------

namespace {

void refuse_read_only()
{
    rv::msg::error(QStringLiteral("当前数据库为只读模块,不进行相关操作!"));
}

// Runs a metadata procedure of the insert (order or line number) and puts the
// value of its "@" + field parameter into the field.
void run_row_procedure(TF_dbchild& form, const QString& name, Ttable_property_rec* table,
                       TField_property_rec* target, const QStringList& kept, const QString& insert_flag,
                       const QString& failure)
{
    if (!Dm_Data || name.isEmpty() || !target || !target->tfield)
        return;
    // One procedure object serves all such calls. Its name is set just when it differs, and it is
    // prepared just when it is not prepared yet.
    rv::StoredProc& prc = Dm_Data->prc;
    try {
        if (prc.storedProcName().compare(name, Qt::CaseInsensitive) != 0)
            prc.setStoredProcName(name);
        if (!prc.prepared())
            prc.prepare();
        rv::db::Params& params = prc.params();
        // Parameters are filled in layers, later ones over earlier: cleared, then the header's
        // fields for a line table, then the values of the row that was current before the insert,
        // then the insert flag.
        params_clear(params, false);
        if (table->table_no != QLatin1String("01") && form.dbc_m->active()) {
            QList<rv::Field*> master;
            for (rv::Field* f : form.dbc_m->fields())
                master << f;
            params_from_fields(params, master, false);
        }
        for (rv::db::Param& p : params) {
            const QString base = p.name.startsWith(u'@') ? p.name.mid(1) : p.name;
            const QString v = list_value(kept, base.toLower());
            // An empty former value does not wipe out what the header supplied for the same
            // parameter.
            if (!v.isEmpty())
                param_set_text(p, v);
        }
        if (rv::db::Param* p = params.find(QStringLiteral("@insert")))
            param_set_text(*p, insert_flag);
        prc.execProc();
        // Without a parameter named after the field, the field keeps its value.
        if (const rv::db::Param* out = params.find(QStringLiteral("@") + target->field_no))
            target->tfield->setValue(out->value);
    } catch (const std::exception& e) {
        // The error is shown and goes no further, so the new row stays and record_insert still
        // reports success.
        rv::msg::error(failure + rv::error_text(e));
    }
}

} // namespace

// Adds a row to the current table. The refusals come first, before anything in the dataset
// changes. Next, whatever is needed from the current row is copied, because that row is no longer
// current once the new one exists. Then the row is created and filled: type handling, defaults,
// tree parent, unique numbers, and last the order and record number procedures.
bool TF_dbchild::record_insert()
{
    new_row_pinned = true;
    edit_field_mode = false;
    put_away_change_history();
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (table && ds)
        remember_last_rec_id(table->table_no, ds);
    // A missing right ends the call without a message; the refusals below tell the user why, apart
    // from a closed dataset.
    if (!can_insert)
        return false;
    if (db_read_only) {
        refuse_read_only();
        return false;
    }
    if (!ds || !ds->active())
        return false;
    const bool detail = table->table_no != QLatin1String("01");
    // A line needs a header to belong to.
    if (detail && ds->masterSource() && ds->masterSource()->dataset()
        && ds->masterSource()->dataset()->isEmpty()) {
        rv::msg::warning(lang_msg(QStringLiteral("table_no_mdata")));
        return false;
    }
    // A line belongs to its document: the document's levels count too.
    if (detail && document_check_state(table) != 0) {
        rv::msg::warning(lang_msg(QStringLiteral("record_del_checked")));
        return false;
    }
    if (detail) {
        if (!bill_type_right(1, QString())) {
            rv::msg::warning(lang_msg(QStringLiteral("bill_limit_edit")));
            return false;
        }
        if (!can_cross_edit && !is_own_record(get_table_property(QStringLiteral("01")))) {
            rv::msg::warning(lang_msg(QStringLiteral("record_del_otheruser")));
            return false;
        }
    }
    // Asked before the row is created, so a refusal leaves no half-made row behind.
    if (!rec_ids_left(table, ds))
        return false;
    if (!ds->isEmpty())
        remember_row_values(ds, false);
    apply_field_states(table, ds, false);
    // The keys held during the command choose where the row goes: Shift asks for an insert in
    // place when the table has an order field, and Ctrl picks the row after the current one or, in
    // a tree, a child.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    QString parent_value;
    const bool tree = table->tree_key_field && table->tree_parent_field && table->tree_key_field->tfield
                      && table->tree_parent_field->tfield;
    // On a node with key 12 and parent 3, Ctrl gives the new node parent 12, making it a child;
    // without Ctrl it gets parent 3 and becomes a sibling.
    if (tree && !ds->isEmpty())
        parent_value = (mods & Qt::ControlModifier) ? table->tree_key_field->tfield->asString()
                                                    : table->tree_parent_field->tfield->asString();
    QStringList kept;
    // Taken before the insert, for the procedures that work out the number from the neighbouring
    // row.
    if ((table->order_field || table->rec_id_field) && !ds->isEmpty())
        fields_to_list(*ds, kept);
    QString insert_flag = QStringLiteral("N");
    if ((table->order_field && (mods & Qt::ShiftModifier)) || table->data_insert) {
        // From row 2 of 5 the cursor first goes to row 3 and the insert is made there. On the last
        // row there is nowhere to go and the cursor stays.
        if ((mods & Qt::ControlModifier) && !ds->eof() && ds->recNo() < ds->recordCount())
            ds->next();
        ds->insert();
        insert_flag = QStringLiteral("Y");
    } else {
        ds->append();
    }
    if (bill_type_field && bill_type_field->tfield && bill_type_field->tfield->dataset() == ds)
        on_bill_type_field_change(*bill_type_field->tfield);
    set_new_row_defaults(table->table_no, ds);
    bill_type_changed(bill_type_field);
    // Comes after the defaults, so a default or inherited parent does not displace the place
    // chosen in the tree.
    if (tree && !parent_value.isEmpty())
        table->tree_parent_field->tfield->setAsString(parent_value);
    apply_unique_numbers(QStringLiteral("Y"));
    if (table->order_field)
        run_row_procedure(*this, table->data_value(QStringLiteral("ord_prc")), table, table->order_field, kept,
                          insert_flag, QStringLiteral("获取顺序出错:"));
    if (table->rec_id_field && table->has_data(QStringLiteral("rec_prc")))
        run_row_procedure(*this, table->data_value(QStringLiteral("rec_prc")), table, table->rec_id_field, kept,
                          insert_flag, QStringLiteral("获取序号出错:"));
    return true;
}

void TF_dbchild::close_fixed_fields()
{
    // The record on view after a new one is saved or given up exists: the
    // fields it may not change look closed, as while it is modified.
    if (cur_table && cur_table->dataset)
        apply_field_states(cur_table, cur_table->dataset, true);
}

bool TF_dbchild::checked_row_editable(Ttable_property_rec* table, int state) const
{
    // Only a level below the current one, on the current flow's own table,
    // leaves the fields its flow names open.
    return state == 0
           || (state == 1 && cur_check && table && table->cur_check == cur_check && edits_while_checked(cur_check));
}

// Prepares the current row for editing and reports whether it may be edited. Apart from missing
// rights and a closed dataset, a refusal shows its reason: read-only database, no row, another
// user's row, a checked document, or a document type closed to the user.
bool TF_dbchild::record_edit()
{
    new_row_pinned = true;
    edit_field_mode = false;
    put_away_change_history();
    if (!can_edit)
        return false;
    if (db_read_only) {
        refuse_read_only();
        return false;
    }
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active())
        return false;
    if (ds->isEmpty()) {
        rv::msg::warning(lang_msg(QStringLiteral("record_edit_no")));
        return false;
    }
    if (!is_own_record(table)) {
        rv::msg::warning(lang_msg(QStringLiteral("record_del_otheruser")));
        return false;
    }
    if (!checked_row_editable(table, document_check_state(table))) {
        rv::msg::warning(lang_msg(QStringLiteral("record_del_checked")));
        return false;
    }
    if (table->table_no != QLatin1String("01") && !bill_type_right(1, QString())) {
        rv::msg::warning(lang_msg(QStringLiteral("bill_limit_edit")));
        return false;
    }
    if (has_several_checks)
        set_edit_when_checked(cur_check);
    else
        bill_type_changed(bill_type_field);
    // The row table_after_scroll returns to if the user moves to a header row he may not edit.
    table->last_recno = ds->recNo();
    // Just the form's internal edits open the dataset at once; otherwise this method leaves its
    // state as it is.
    if (internal_edit)
        ds->edit();
    apply_field_states(table, ds, true);
    // The handler is called without a change of value, so that whatever depends on the field is
    // brought up to date for this row.
    if (table->chg_opr_field && table->chg_opr_field->tfield && table->chg_opr_field->tfield->onChange)
        table->chg_opr_field->tfield->onChange(*table->chg_opr_field->tfield);
    return true;
}

// Deletes the current row, or passes a selection of several to delete_selected_rows, which asks
// its own question. All refusals come before the question, so the user is not asked about a row
// that cannot go.
bool TF_dbchild::record_delete()
{
    if (!can_delete)
        return false;
    if (db_read_only) {
        refuse_read_only();
        return false;
    }
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active())
        return false;
    if (ds->isEmpty()) {
        rv::msg::info(QStringLiteral("没记录可删除!"));
        return false;
    }
    // Lines of a checked document: refused before any of them is asked about.
    if (table->table_no != QLatin1String("01") && document_check_state(table) != 0) {
        rv::msg::warning(QStringLiteral("不能修改或删除已审核的记录!"));
        return false;
    }
    if (rv::GridView* view = qobject_cast<rv::TreeList*>(table->grid) ? nullptr : grid_view(table->grid)) {
        if (view->kind() == rv::ViewKind::Table && view->selectedBookmarks().size() > 1)
            return delete_selected_rows();
    } else if (auto* tree = qobject_cast<rv::TreeList*>(table->grid)) {
        if (tree->treeView()->selectionModel() && tree->treeView()->selectionModel()->selectedRows().size() > 1)
            return delete_selected_rows();
    }
    if (is_original_row(table, ds)) {
        rv::msg::warning(original_row_refusal(QStringLiteral("删除")));
        return false;
    }
    // Rows below the one deleted would be left hanging from nothing.
    if (const QString orphans = tree_rows::orphan_refusal(table, {ds->recNo()}); !orphans.isEmpty()) {
        rv::msg::warning(orphans);
        return false;
    }
    // Lines were tested above, before a selection was looked at; for the header this is the first
    // test.
    if (document_check_state(table) != 0) {
        rv::msg::warning(QStringLiteral("不能修改或删除已审核的记录!"));
        return false;
    }
    if (!is_own_record(table)) {
        rv::msg::warning(QStringLiteral("不能修改或删除该其它用户新增的记录!"));
        return false;
    }
    if (table->table_no != QLatin1String("01") && !bill_type_right(1, QString())) {
        rv::msg::warning(QStringLiteral("无权限新增、修改、删除该类型的单据!"));
        return false;
    }
    if (rv::msg::box(lang_msg(QStringLiteral("rocord_del")), rv::msg::caption_of(rv::msg::Kind::Information),
                     rv::msg::Kind::Information, rv::msg::Buttons::OkCancel)
        == rv::msg::Result::Cancel)
        return false;
    edit_field_mode = false;
    // Called while the row is still current, since after the deletion another row takes its place.
    maint_bill_seq(true);
    ds->deleteRecord();
    return true;
}

// Deletes the rows selected in a grid or tree after one question for them all. The rows are noted
// by key and each is searched for again, because record numbers shift with each deletion: once row
// 2 is gone, the former row 5 is row 4.
bool TF_dbchild::delete_selected_rows()
{
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !table->grid)
        return false;
    auto* tree = qobject_cast<rv::TreeList*>(table->grid);
    rv::GridView* view = tree ? nullptr : grid_view(table->grid);
    if (!tree && (!view || view->kind() != rv::ViewKind::Table))
        return false;
    // Tested over the whole selection at once, before the question.
    if (tree && tree->treeView()->selectionModel()) {
        // The chosen nodes may go together with what hangs below them, but
        // not from over a node that stays.
        std::vector<int> chosen;
        for (const QModelIndex& i : tree->treeView()->selectionModel()->selectedRows())
            chosen.push_back(tree->model()->recNoOf(i));
        if (const QString orphans = tree_rows::orphan_refusal(table, chosen); !orphans.isEmpty()) {
            rv::msg::warning(orphans);
            return false;
        }
    }
    if (rv::msg::box(QStringLiteral("是否删除所选记录?"), rv::msg::caption_of(rv::msg::Kind::Information),
                     rv::msg::Kind::Information, rv::msg::Buttons::OkCancel)
        != rv::msg::Result::Ok)
        return false;
    // The keys first: deleting moves the rows the selection points at.
    const QString key_names = table->key_fields ? table->key_fields->join(u';') : QString();
    std::vector<QVariantList> keys;
    std::vector<int> rows;
    if (view) {
        rows = view->selectedRecNos();
    } else if (tree->treeView()->selectionModel()) {
        for (const QModelIndex& i : tree->treeView()->selectionModel()->selectedRows())
            rows.push_back(tree->model()->recNoOf(i));
    }
    if (key_names.isEmpty())
        return false;
    for (int r : rows) {
        QVariantList k;
        for (const QString& name : *table->key_fields) {
            // Read by record number, without moving the cursor. A key name the dataset lacks gives
            // an empty value.
            const rv::Field* f = ds->findField(name);
            k << (f ? ds->valueAt(r, f->index()) : QVariant());
        }
        keys.push_back(k);
    }
    // Keeps the searches below from setting off the scroll checks and repainting the grid for each
    // row.
    ds->disableControls();
    bool all_found = true;
    try {
        for (const QVariantList& k : keys) {
            // A single key is passed as a plain value, several as a list in the order of the key
            // names.
            const QVariant key = k.size() == 1 ? k.first() : QVariant(k);
            // A missing row ends the loop. Rows deleted before it stay deleted, and the result is
            // false.
            if (!ds->locate(key_names, key, rv::LocateOption::CaseInsensitive)) {
                rv::msg::error(QStringLiteral("未找到记录!"));
                all_found = false;
                break;
            }
            // Rows of other users and checked ones are passed over without a message: of three
            // rows with the second checked, the first and third go and the result is still true.
            if (is_own_record(table) && document_check_state(table) == 0) {
                maint_bill_seq(true);
                ds->deleteRecord();
            }
        }
    } catch (...) {
        // Controls come back on before the exception goes on, or the grid would stay frozen.
        ds->enableControls();
        throw;
    }
    ds->enableControls();
    return all_found;
}

// Gives up all unsaved changes of the form's tables, pending deletions included, and returns false
// just when the user decides to keep an image already saved.
bool TF_dbchild::record_cancel()
{
    if (image_saved
        && rv::msg::box(QStringLiteral("图片已保存,是否需要取消？取消后请重新设置图片!"),
                        rv::msg::caption_of(rv::msg::Kind::Warning), rv::msg::Kind::Warning, rv::msg::Buttons::YesNo)
               != rv::msg::Result::Yes)
        return false;
    save_in_doubt.reset();
    new_row_pinned = true;
    // While this is set, the scroll handlers neither note nor refuse the moves the cancelling
    // causes.
    in_cancel = true;
    try {
        if (table_props) {
            // Tables are undone from the last to the first.
            for (auto it = table_props->rbegin(); it != table_props->rend(); ++it) {
                rv::ClientDataset* ds = (*it)->dataset;
                if (!ds || !ds->active())
                    continue;
                // With no recorded changes there is at most a row still being typed, and a plain
                // cancel drops it. Otherwise the recorded changes go as well.
                if (ds->changeCount() == 0)
                    ds->cancel();
                else
                    ds->cancelUpdates();
            }
        }
        if (cur_table)
            clear_multi_selection(cur_table->grid);
        // Numbers a cancelled deletion would have released stay in use.
        if (Dm_Data && Dm_Data->dbc_cmsnx.active())
            Dm_Data->dbc_cmsnx.cancelUpdates();
        if (!bar_no.isEmpty() && Dm_Data) {
            Dm_Data->dbc_barcode.cancelUpdates();
            if (Dm_Data->dbc_barcode.active())
                Dm_Data->dbc_barcode.refresh();
            for (QString& s : bar_lists[4])
                s = QStringLiteral(" ");
        }
        field_links_free();
    } catch (...) {
        // Cleared on failure too; left set, it would switch off the scroll checks for the rest of
        // the form's life.
        in_cancel = false;
        throw;
    }
    in_cancel = false;
    // The edit state is still that of the insert here, which tells a cancelled new row from a
    // cancelled change.
    if (edit_state == es_insert)
        close_fixed_fields();
    return true;
}

// --- key handler -----------------------------------------------------------------------------

bool TF_dbchild::child_key_message(QKeyEvent* key)
{
    child_key_hook(key);
    const int k = key->key();
    if (k == Qt::Key_F2) {
        if (cur_table) {
            // The user's right is tested before the table's own setting, and the check state
            // matters for lines alone. The dialog opens just when one is registered.
            if (!can_import)
                rv::msg::warning(QStringLiteral("你没有该模块的导入权限!"));
            else if (!cur_table->can_import)
                rv::msg::warning(QStringLiteral("该模块不能批量导入!"));
            else if (cur_table->table_no != QLatin1String("01") && document_check_state(cur_table) != 0)
                rv::msg::warning(lang_msg(QStringLiteral("record_del_checked")));
            else if (import_dialog())
                import_dialog()(this);
        }
        // The key counts as handled even when the import was refused or no table is current.
        return true;
    }
    if (k == Qt::Key_F3) {
        open_barcode_window();
        return true;
    }
    // F2 and F3 have returned by now, so they are not remembered as the last key.
    last_key = k;
    if (k == Qt::Key_C && (key->modifiers() & Qt::ControlModifier) && !copy_text.isEmpty()) {
        QWidget* focus = QApplication::focusWidget();
        // The focus may be on the grid or on a widget inside it, such as a cell editor. Elsewhere,
        // or with no copy text set, Ctrl+C keeps its usual effect.
        const bool in_grid = focus && cur_table && cur_table->grid
                             && (focus == cur_table->grid || cur_table->grid->isAncestorOf(focus));
        if (in_grid) {
            QApplication::clipboard()->setText(copy_text);
            return true;
        }
    }
    return false;
}
