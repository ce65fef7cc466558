// TF_dbchild: the user's rights, the current table and the status bar. The
// record cycle and the save come with their own operations; until then the
// record commands refuse.

#include "dataform/dbchild.h"

#include "shell/dataset_helpers.h"
#include "shell/main_window.h"
#include "shell/status.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/query_params.h"

#include <QLabel>

namespace {

void set_panel(int i, const QString& text)
{
    if (F_main && F_main->sttb_m)
        if (QLabel* p = F_main->sttb_m->panel(i))
            p->setText(text);
}

} // namespace

void TF_dbchild::load_user_purview()
{
    if (db_read_only) {
        can_insert = can_delete = can_edit = can_check = can_uncheck = can_import = false;
    } else if (cur_is_admin) {
        can_print = can_query = can_insert = can_edit = can_delete = can_check = can_uncheck = true;
        can_edit_rpt = can_cross_edit = can_cross_query = can_import = true;
    } else if (Dm_Data && program) {
        rv::ClientDataset& ds = Dm_Data->dbc_user_purview;
        open_rights_query(ds);
        if (ds.recordCount() == 1) {
            auto yes = [&](const char* name) {
                return shell_data::text_of(ds, QString::fromLatin1(name)).trimmed() == QLatin1String("Y");
            };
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
        program->user_edit = can_edit;
        program->user_delete = can_delete;
        program->user_insert = can_insert;
        program->user_check = can_check;
        program->user_uncheck = can_uncheck;
    }
}

void TF_dbchild::set_cur_table(Ttable_property_rec* table)
{
    if (table && table == cur_table)
        return;
    cur_table = table;
    if (!table) {
        set_button_state(this, es_page_change);
        return;
    }
    if (table->is_readonly) {
        set_button_state(this, es_query_only);
        return;
    }
    const bool program_insert = program && program->user_insert && program->can_insert;
    const bool program_edit = program && program->user_edit && program->can_edit;
    const bool program_delete = program && program->user_delete && program->can_delete;
    can_insert = table->can_insert && program_insert;
    can_edit = table->can_edit && program_edit;
    can_delete = table->can_delete && program_delete;
    set_button_state(this, es_browse);
    set_edit_state(this, es_browse);
    // The table's audit level becomes current with the audit flows.
}

void TF_dbchild::refresh_buttons(int state)
{
    TF_child::refresh_buttons(state);
}

void TF_dbchild::state_changed(int /*state*/)
{
    // The read-only state of the current dataset follows the record cycle.
}

void TF_dbchild::hook_table_events()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        if (!t->dataset)
            continue;
        t->dataset->afterScroll = [this](rv::Dataset& ds) { table_after_scroll(&ds); };
        t->dataset->afterEdit = [this](rv::Dataset& ds) { on_table_edit(&ds); };
    }
}

void TF_dbchild::table_after_scroll(rv::Dataset* dataset)
{
    Ttable_property_rec* table = get_table_property_by_dataset(dataset);
    if (!table)
        return;
    // The checks of a scroll while editing come with the record cycle.
    show_record_count(dataset);
    if (dataset->active())
        table->last_recno = dataset->recNo();
}

void TF_dbchild::show_record_count(rv::Dataset* dataset)
{
    if (!dataset || !dataset->active()) {
        set_panel(3, QString());
    } else {
        set_panel(3, lang_msg(QStringLiteral("record_count")) + QStringLiteral(": ")
                         + QString::number(dataset->recNo()) + u'/' + QString::number(dataset->recordCount()));
    }
    show_audit_status(dataset);
}

void TF_dbchild::show_audit_status(rv::Dataset* dataset)
{
    QString text;
    if (dataset && dataset->active()) {
        auto part = [&](const char* name) -> QString {
            const rv::Field* f = dataset->findField(QString::fromLatin1(name));
            return f ? f->displayText().trimmed() : QString();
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

// --- record commands: refused until the record cycle exists ------------------------

bool TF_dbchild::record_insert()
{
    return false;
}

bool TF_dbchild::record_edit()
{
    return false;
}

bool TF_dbchild::record_delete()
{
    return false;
}

bool TF_dbchild::record_cancel()
{
    return false;
}

bool TF_dbchild::record_save(bool /*show_messages*/)
{
    return false;
}
