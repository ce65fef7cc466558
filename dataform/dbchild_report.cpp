// The data form's print command: which report, over which data, with which
// variables; the preview, the designer, or the export when no report applies.

#include "dataform/check_flows.h"
#include "dataform/dbchild.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/query_params.h"
#include "core/sql_translation.h"
#include "dataform/report_chooser.h"
#include "dataform/report_files.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/grid_export.h"
#include "platform/sys/long_step.h"
#include "platform/report/file_choice.h"
#include "platform/report/report_expr.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"
#include "script/dm_wrappers.h"
#include "shell/session_lists.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QGuiApplication>

namespace {

using rv::report::PreviewButton;

// The chooser lives in a function-local static, so it is built on first use and both
// set_report_chooser and report_chooser reach the same object. It stays empty until one is set,
// and data_print then prints directly.
Treport_chooser& chooser_slot()
{
    static Treport_chooser chooser;
    return chooser;
}

// The configured path wins over the folder under the program. No separator is added to exe_path,
// so it has to end with one itself.
QString report_dir()
{
    return report_path.isEmpty() ? exe_path + QStringLiteral("report/") : report_path;
}

// The order text of a "name=order" item; an item without a name is its text.
QString item_text(const QString& item)
{
    // Only the first equals sign splits: "By no=bill_no" gives "bill_no", and "a=b=c" gives "b=c".
    const int eq = item.indexOf(u'=');
    return eq < 0 ? item : item.mid(eq + 1);
}

// The compiled report script of the last print: its result set feeds the
// report until the next print compiles afresh.
rvs::Tfun_rec*& report_script_slot()
{
    // Handed out as a reference to the pointer, so prepare_fun can store the compiled script
    // through its address and free_report_script can reset it.
    static rvs::Tfun_rec* slot = nullptr;
    return slot;
}

// Resets the slot to null after freeing, so a second call does nothing and no later print runs a
// released script.
void free_report_script()
{
    if (report_script_slot()) {
        rvs::fun_free(report_script_slot());
        report_script_slot() = nullptr;
    }
}

// The fields the user may not see (field-group rights): those of the table
// whose dataset a report data set is bound to; for a report query's or
// script's result, whose columns may come from any table, those of every
// table of the form. Their values print as the grids show them.
QStringList hidden_fields(const Tfield_list* fields, const Ttable_list* tables, const rv::Dataset* bound)
{
    // An empty list means nothing is masked, which is also the answer when there is no field list
    // or no bound data.
    QStringList out;
    if (!fields || !bound)
        return out;
    QString table_no;
    // Stays true unless a table of the form owns the bound dataset. A query result matches no
    // table, so a field hidden in any table is then masked by name.
    bool of_every_table = true;
    if (tables)
        for (const auto& t : *tables)
            if (t && t->dataset == bound) {
                table_no = t->table_no;
                of_every_table = false;
                break;
            }
    // Names are compared without regard to case, so a field hidden in two tables is listed once.
    for (const auto& f : *fields)
        if (f && !f->can_show && (of_every_table || f->table_no == table_no)
            && !out.contains(f->field_no, Qt::CaseInsensitive))
            out << f->field_no;
    return out;
}

// The level of the grid the user looks at when it is not the first: a
// summary ("汇总") shown beside the rows prints and exports as shown.
rv::GridView* summary_shown(QWidget* grid)
{
    // A null grid, or one that is not a GridControl, casts to null and gives no summary. Level 0
    // is the ordinary row view, for which callers have their own choice of data.
    auto* control = qobject_cast<rv::GridControl*>(grid);
    if (!control || control->levelCount() < 2 || control->activeLevel() <= 0)
        return nullptr;
    return control->level(control->activeLevel());
}

// Restores what a print changed on the master data when the print ends.
struct MasterRestore {
    // Null means the index was not touched, and the destructor then does nothing.
    rv::ClientDataset* indexed = nullptr;
    QString index_fields;
    // Runs on every way out of print_report, early returns and errors included, so the grid gets
    // its own sort order back.
    ~MasterRestore()
    {
        if (indexed)
            indexed->setIndexFieldNames(index_fields);
    }
};

} // namespace

// Setting an empty chooser makes data_print skip the choice and go straight to print_report.
void set_report_chooser(Treport_chooser chooser)
{
    chooser_slot() = std::move(chooser);
}

const Treport_chooser& report_chooser()
{
    return chooser_slot();
}

// Returns a changeable reference, so a caller can put another source of key states in place. The
// default asks for the keys held at the moment of the call, and reports none when the application
// has no GUI.
std::function<Qt::KeyboardModifiers()>& TF_dbchild::print_key_state()
{
    static std::function<Qt::KeyboardModifiers()> state = [] {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                   ? QGuiApplication::queryKeyboardModifiers()
                   : Qt::KeyboardModifiers();
    };
    return state;
}

// has_status stays false when there is no audit level, no status field name, or no such field in
// an open dataset. data_print then applies no audit limit, which differs from a status that is
// present but blank.
void TF_dbchild::current_check_status(bool& has_status, QString& status)
{
    has_status = false;
    status.clear();
    // The status of the current audit level on its table's current row.
    Tcheck_property_rec* flow = cur_check;
    if (!flow || flow->check_field.isEmpty())
        return;
    // The field already bound to the level is preferred; the lookup by name needs an open dataset,
    // so it is tried only on an active one.
    rv::Field* field = flow->status_field;
    if (!field && flow->table && flow->table->dataset && flow->table->dataset->active())
        field = flow->table->dataset->findField(flow->check_field);
    if (!field)
        return;
    has_status = true;
    status = field->asString().trimmed();
}

// Settles the rights, copies and export name on the shared report object first, then hands over to
// print_report or the chooser. Rights are only taken away step by step after the full set is
// granted, so the order of these steps matters.
bool TF_dbchild::data_print()
{
    if (!Dm_Data)
        return true;
    // A multi-table program prints the table the user is on; otherwise it is always table "01".
    Ttable_property_rec* table = program && program->is_multi ? cur_table
                                                              : find_table_property(table_props.get(),
                                                                                    QStringLiteral("01"));
    if (!table)
        return true;
    rv::report::TRMGridReport& report = Dm_Data->part<TDm_report>().RMgrid_M;
    report.Printed = true;
    // The report object is shared between prints, so buttons removed for an earlier bill are put
    // back before this one's limits are applied.
    report.previewButtons |=
        PreviewButton::Save | PreviewButton::Print | PreviewButton::SaveToXls | PreviewButton::Export;
    // Without the print right the preview only shows.
    if (!can_print)
        report.previewButtons &= ~(PreviewButton::Save | PreviewButton::Print | PreviewButton::SaveToXls |
                                   PreviewButton::Export);

    // The document's copies field sets the copies the print dialog offers;
    // without one the dialog starts at one copy, not at another form's count.
    report.defaultCopies = 1;
    // Zero and negative counts are raised to one: a field holding 3 offers 3 copies, one holding 0
    // or -2 offers 1.
    if (TField_property_rec* copies = bill_role(QStringLiteral("copies"));
        copies && copies->tfield && copies->tfield->dataset() && copies->tfield->dataset()->active()
        && !copies->tfield->isNull())
        report.defaultCopies = std::max(1, copies->tfield->asInteger());

    if (bill_type_field && dbc_m && dbc_m->active() && session_lists()) {
        rv::Field* f = dbc_m->findField(bill_type_field->field_no);
        // Looked up afresh from the current row, so a type left from another bill is not used. An
        // unknown type gives null and adds no limits.
        cur_bill_type = f ? session_lists()->find_bill_property(f->asString().trimmed()) : nullptr;
        if (cur_bill_type) {
            // This limit leaves the Print button alone and removes only the ways to keep a file.
            if (!cur_bill_type->can_print_double)
                report.previewButtons &= ~(PreviewButton::Save | PreviewButton::SaveToXls | PreviewButton::Export);
            bool has_status = false;
            QString status;
            current_check_status(has_status, status);
            // A bill counts as audited only with status "Y". With "N" or a blank status all four
            // buttons go, while a bill without a status field is not limited here.
            if (!cur_bill_type->can_print_uncheck && has_status && status != u"Y")
                report.previewButtons &= ~(PreviewButton::Save | PreviewButton::Print | PreviewButton::SaveToXls |
                                           PreviewButton::Export);
        }
    }

    // The spreadsheet export offers the file this program exported to last.
    TRMXLSExport& xls = Dm_Data->part<TDm_report>().RMXLSExport1;
    const QString program_key = program ? program->program_no : QString();
    // The current name is passed as the default, so it is kept when this program has no entry yet.
    if (report_set_ini && program)
        xls.FileName = report_set_ini->readString(cur_sys_id, program_key, xls.FileName);

    // Shift goes past the chooser; print_report reads the keys again and, with Shift alone,
    // exports instead of printing.
    const bool shift = print_key_state()().testFlag(Qt::ShiftModifier);
    if (!table->show_report_set || shift || !report_chooser()) {
        // Without a choice the first order applies: "By no=bill_no;By date=bill_date" gives
        // "bill_no".
        if (!table->report_order.isEmpty())
            table->cur_report_order = item_text(table->report_order.split(u';').first());
        print_report(table, QString(), false, QString());
    } else {
        report_chooser()(*this, table);
    }
    // Saved after the print, so a name changed meanwhile is remembered. An empty name does not
    // overwrite the stored one.
    if (report_set_ini && program && !xls.FileName.isEmpty())
        report_set_ini->writeString(cur_sys_id, program_key, xls.FileName);
    return true;
}

namespace {

// The writer reports its rows to the step: the window shows how far it has
// come, and the user may stop it (a stopped export says nothing).
void write_grid_workbook(const rv::GridView& view, const QString& file)
{
    QString error;
    bool written = false;
    {
        // The inner block ends the step before any error message is shown.
        rv::LongStep step(QStringLiteral("正在导出"));
        written = rv::export_grid_xlsx(view, file, &error, [&step](qint64 done, qint64 total) {
            return step.progress(done, total);
        });
    }
    if (!written && !error.isEmpty())
        rv::msg::error(error);
}

} // namespace

// Binds the data, finds and loads the report file, then shows, designs or exports. A plain call
// previews a found report and exports when there is none; Shift skips both data and file and leads
// to the export; Ctrl leads to the designer for users with that right. The file_name argument
// counts only when use_file is set.
void TF_dbchild::print_report(Ttable_property_rec* table, const QString& report_name, bool use_file,
                              const QString& file_name)
{
    if (!Dm_Data || !table)
        return;
    rv::WaitCursor wait;
    TDm_report& rep = Dm_Data->part<TDm_report>();
    rv::report::TRMGridReport& report = rep.RMgrid_M;
    // A report not found must not print the one loaded before.
    report.clear();
    rv::report::RMVariables().setValue(QStringLiteral("group_value"), table->cur_report_group);
    rv::report::ReportDataSet* details[] = {&rep.RMdbs_D, &rep.RMdbs_S, &rep.RMdbs_4, &rep.RMdbs_5, &rep.RMdbs_6};
    // create_rpt_rm builds this report data set without a list of hidden fields, so the list is
    // supplied here at each print.
    if (rmd_rpt_rm && dbs_rpt_rm)
        rmd_rpt_rm->setDataset(dbs_rpt_rm, hidden_fields(field_props.get(), table_props.get(), dbs_rpt_rm));
    // Tables "02" to "06" feed the five detail sets in order: i = 0 gives "02" for RMdbs_D, i = 4
    // gives "06" for RMdbs_6.
    for (int i = 0; i < 5; ++i)
        if (Ttable_property_rec* t = find_table_property(table_props.get(), QStringLiteral("0%1").arg(i + 2));
            t && t->dataset)
            details[i]->setDataset(t->dataset, hidden_fields(field_props.get(), table_props.get(), t->dataset));

    const Qt::KeyboardModifiers keys = print_key_state()();
    const bool shift = keys.testFlag(Qt::ShiftModifier);
    const bool ctrl = keys.testFlag(Qt::ControlModifier);
    // Declared at function level so that the index is put back only after the preview block below
    // has ended.
    MasterRestore restore;
    bool loaded = false;
    const QList<rv::Field*> master_fields = dbc_m && dbc_m->active() ? dbc_m->fields() : QList<rv::Field*>();

    if (!shift) {
        // --- master data
        const QString sql = table->report_sqltext;
        // The report text decides the source: text starting with SELECT in any case is a query,
        // other non-blank text is a script, and blank text means a dataset of the form.
        if (!sql.trimmed().isEmpty() && !sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) {
            try {
                // The slot holds a single compiled script, so the previous one is released before
                // prepare_fun fills it again.
                free_report_script();
                rv::db::Params* list =
                    prepare_fun(QStringLiteral("报表"), sql, QString(), &report_script_slot());
                if (!list)
                    return;
                // Clearing comes first, because it would otherwise wipe the system, form and
                // master values filled in by the next three calls.
                params_clear(*list, true);
                params_fill_sys(*list);
                fill_params(*list);
                params_from_fields(*list, master_fields, false);
                rv::ClientDataset* result = run_fun(list, report_script_slot());
                rep.RMdbs_M.setDataset(result, hidden_fields(field_props.get(), table_props.get(), result));
            } catch (const rv::Error& e) {
                rv::msg::error(e.message());
                return;
            }
        } else if (!sql.trimmed().isEmpty()) {
            rv::SqlQuery& q = Dm_Data->dbs_print;
            try {
                q.close();
                // The carriage return keeps the order text from running into the last word of the
                // query. The order is appended as it stands, so here it must be valid SQL, unlike
                // the field list used for form data below.
                q.setSql(translate_select_sql(sql + u'\r' + table->cur_report_order));
                params_from_fields(q.params(), master_fields, false);
                // Lets the query know which report is printing. A report name passed in goes
                // before the table's current file, and a query without this parameter is left as
                // it is.
                if (rv::db::Param* p = q.params().find(QStringLiteral("report_nm")))
                    p->setValue(report_name.isEmpty() ? table->cur_report_file : report_name);
                q.open();
            } catch (const rv::Error& e) {
                rv::msg::error(e.message());
                return;
            }
            rep.RMdbs_M.setDataset(&q, hidden_fields(field_props.get(), table_props.get(), &q));
        } else {
            // The table named by rpt_db comes first, then a child dataset named dbc_d, then the
            // form's master. A summary the user is looking at replaces whichever was chosen.
            rv::Dataset* master = nullptr;
            const QString rpt_db = table->data_value(QStringLiteral("rpt_db")).trimmed();
            if (!rpt_db.isEmpty()) {
                if (Ttable_property_rec* t = find_table_property(table_props.get(), rpt_db); t && t->dataset)
                    master = t->dataset;
            } else if (auto* d = findChild<rv::ClientDataset*>(QStringLiteral("dbc_d"))) {
                master = d;
            } else {
                master = dbc_m;
            }
            if (Ttable_property_rec* current = cur_table ? cur_table : table)
                if (rv::GridView* view = summary_shown(current->grid); view && view->dataset())
                    master = view->dataset();
            if (master) {
                rep.RMdbs_M.setDataset(master, hidden_fields(field_props.get(), table_props.get(), master));
                auto* client = qobject_cast<rv::ClientDataset*>(master);
                if (client && !table->cur_report_order.isEmpty()) {
                    // The old index is saved before the new one is set, since it could not be read
                    // back afterwards.
                    restore.indexed = client;
                    restore.index_fields = client->indexFieldNames();
                    // The order lists fields with commas while the index takes semicolons:
                    // "no,line" becomes "no;line".
                    client->setIndexFieldNames(QString(table->cur_report_order).replace(u',', u';'));
                }
            }
        }

        // --- report file
        const QString dir = report_dir();
        QString path;
        if (use_file)
            path = resolve_report_file(dir, file_name);
        // Also reached when the requested file was not found, so a missing file falls back to the
        // table's own choice.
        if (path.isEmpty()) {
            const QString with_field = table->data_value(QStringLiteral("rpt_file_with_field")).trimmed();
            const QString default_file = resolve_report_file(dir, table->cur_report_file);
            if (!with_field.isEmpty()) {
                rv::Field* f = dbc_m && dbc_m->active() ? dbc_m->findField(with_field) : nullptr;
                const QString n = f ? f->asString().trimmed() : QString();
                path = resolve_report_file(dir, n, true);
                // The question is asked only when the field names a report that cannot be found; a
                // blank name takes the default silently. A refusal leaves the path empty, which
                // ends in the export.
                if (path.isEmpty() && !default_file.isEmpty()
                    && (n.isEmpty() || rv::msg::confirm(QStringLiteral("指定的报表不存在,是否使用默认报表?"))))
                    path = default_file;
            } else {
                path = default_file;
            }
        }
        // An empty path is no error: loaded stays false and the code goes on to the export. A file
        // that exists but fails to load stops the print instead.
        if (!path.isEmpty()) {
            try {
                report.loadFromFile(path);
                loaded = true;
            } catch (const rv::Error& e) {
                rv::msg::error(e.message());
                return;
            }
        }
    }

    // --- show, design or export
    if (ctrl || (loaded && !shift)) {
        // Drops the variables of the previous print, so that its field values cannot show up in
        // this one. It also removes group_value, which is why that is set a second time.
        rv::report::RMVariables().clearValues();
        rv::report::RMVariables().setValue(QStringLiteral("group_value"), table->cur_report_group);
        set_report_variables();
        // Returns before the clearing guard below is created, so the report is not emptied when
        // designReport returns. A user without the right falls through to the preview.
        if (ctrl && (cur_is_admin || can_edit_rpt)) {
            report.reportFolder = report_dir();
            report.designReport(this);
            return;
        }
        rv::Dataset* master = rep.RMdbs_M.dataset();
        // Every disable needs one matching enable, so both the error path and the normal end below
        // call enableControls under the same condition.
        if (rpt_nocross && master)
            master->disableControls();
        // The report stays with the data module for the next print: once its
        // preview is closed, the pages and the file's decoded pictures (some
        // hundreds of megabytes) are let go, not held until then.
        const auto let_go = qScopeGuard([&report] { report.clear(); });
        try {
            report.Printed = true;
            report.PrintCopiesEnable = true;
            report.showReport();
        } catch (const rv::Error& e) {
            if (rpt_nocross && master)
                master->enableControls();
            rv::msg::error(e.message());
            return;
        }
        if (rpt_nocross && master)
            master->enableControls();
        return;
    }

    // The export hands out what a print would: a user whose preview shows
    // without its save and export commands gets no file this way either.
    if (!can_print) {
        rv::msg::warning(QStringLiteral("你没有该模块的打印权限!"));
        return;
    }
    QString filter;
    const QString excel = QStringLiteral("(EXCEL文件) (*.xlsx)");
    const QString exchange = QStringLiteral("(二进制文件) (*.xbt)");
    QString file = rv::report::choose_save_file(this, QString(), excel + QStringLiteral(";;") + exchange, &filter);
    if (file.isEmpty())
        return;
    // The dialog reports the chosen filter by its text, so this must compare with the very string
    // offered. Any other answer means the spreadsheet.
    const bool as_exchange = filter == exchange;
    // The file dialog has asked about replacing the name as typed; only a
    // name that gets its extension here is asked about once more.
    file = rv::report::with_extension(file, {as_exchange ? QStringLiteral(".xbt") : QStringLiteral(".xlsx")});
    if (file.isEmpty())
        return;
    if (as_exchange) {
        export_data_file(file);
        return;
    }
    // Same preference as in printing: the summary on show first, then the grid's ordinary view.
    Ttable_property_rec* shown = cur_table ? cur_table : table;
    rv::GridView* view = shown ? summary_shown(shown->grid) : nullptr;
    if (!view && shown)
        view = grid_view(shown->grid);
    if (!view) {
        rv::msg::error(QStringLiteral("没有可导出的表格"));
        return;
    }
    write_grid_workbook(*view, file);
}

void TF_dbchild::export_grid(QWidget* grid)
{
    QString file = rv::report::choose_save_file(this, QString(), QStringLiteral("(EXCEL文件) (*.xlsx)"));
    if (file.isEmpty())
        return;
    rv::GridView* view = grid_view(grid);
    if (!view)
        return;
    // The check ignores case, so "list.XLSX" is kept and "list" becomes "list.xlsx".
    if (!file.toLower().endsWith(QLatin1String(".xlsx")))
        file += QStringLiteral(".xlsx");
    write_grid_workbook(*view, file);
}

// --- report variables --------------------------------------------------------

void TF_dbchild::set_report_variables()
{
    // Names from parameters and master fields share the "@" prefix with the fixed names set here,
    // while the rpt_var values use "~". A new fixed name should therefore not match a field name
    // of a master table.
    rv::report::TRMVariables& vars = rv::report::RMVariables();
    for (const QString& line : global_params) {
        const int eq = line.indexOf(u'=');
        // Lines without a name before the equals sign are skipped; "a=b=c" sets a to "b=c".
        if (eq > 0)
            vars.setValue(line.left(eq), line.mid(eq + 1));
    }
    if (program)
        for (const Tlocal_rec* l : local_rec_list)
            if (l && (l->owner_no == program->group_no || l->owner_no == program->program_no))
                vars.setValue(l->var_key, l->var_value);
    vars.setValue(QStringLiteral("@user_no"), cur_user_no);
    vars.setValue(QStringLiteral("@user_nm"), cur_user_nm);
    vars.setValue(QStringLiteral("@@user_nm"), cur_user_nm);
    // The time is taken once, so the date parts agree even when a print runs across midnight. The
    // session clock goes before the computer's own.
    const QDateTime now = session_clock.isValid() ? session_clock : QDateTime::currentDateTime();
    vars.setValue(QStringLiteral("@yyyy"), now.toString(QStringLiteral("yyyy")));
    vars.setValue(QStringLiteral("@mm"), now.toString(QStringLiteral("MM")));
    vars.setValue(QStringLiteral("@dd"), now.toString(QStringLiteral("dd")));
    // Despite its name the value has a four-digit year and dashes.
    vars.setValue(QStringLiteral("@yymmdd"), now.toString(QStringLiteral("yyyy-MM-dd")));
    set_param_variables();
    set_field_variables();
    set_rpt_var_variables();
}

void TF_dbchild::set_param_variables()
{
    if (!param_list)
        return;
    // Only parameters that came from the program and carry extend number "00" become variables,
    // named "@" plus the parameter number.
    for (const auto& p : *param_list)
        if (p && p->from_program && p->extend_no == u"00")
            rv::report::RMVariables().setValue(u'@' + p->param_no, p->value);
}

void TF_dbchild::set_field_variables()
{
    if (!dbc_m || !dbc_m->active())
        return;
    const QStringList hidden = hidden_fields(field_props.get(), table_props.get(), dbc_m);
    // A hidden field still gets its variable, holding the mask text, so a report that names it
    // prints the mask and not the value.
    for (rv::Field* f : dbc_m->fields())
        rv::report::RMVariables().setValue(u'@' + f->fieldName(), hidden.contains(f->fieldName(), Qt::CaseInsensitive)
                                                                      ? rv::report::ReportDataSet::hiddenText()
                                                                      : f->asString().trimmed());
}

void TF_dbchild::set_rpt_var_variables()
{
    if (!program || !Dm_Data)
        return;
    const QString rpt_var = list_value(program->data, QStringLiteral("rpt_var"));
    if (rpt_var.isEmpty())
        return;
    rv::report::TRMVariables& vars = rv::report::RMVariables();
    bool number = false;
    // A positive number such as "02" names a table of the form; anything else is run as a query.
    // The lookup uses the text, so the leading zero matters.
    const int n = rpt_var.trimmed().toInt(&number);
    if (number && n > 0) {
        Ttable_property_rec* t = find_table_property(table_props.get(), rpt_var.trimmed());
        rv::ClientDataset* ds = t ? t->dataset : nullptr;
        if (!ds || !ds->active())
            return;
        // The walk moves the cursor of a dataset the form itself shows. The bookmark brings the
        // user back to the same row, and the disabled controls keep the grid from following each
        // step.
        const rv::Bookmark here = ds->bookmark();
        ds->disableControls();
        const QList<rv::Field*> fields = ds->fields();
        const QStringList hidden = hidden_fields(field_props.get(), table_props.get(), ds);
        for (ds->first(); !ds->eof(); ds->next())
            for (int i = 1; i < fields.size(); ++i)
                vars.setValue(u'~' + fields[0]->fieldName() + u'.' + fields[i]->fieldName(),
                              hidden.contains(fields[i]->fieldName(), Qt::CaseInsensitive)
                                  ? rv::report::ReportDataSet::hiddenText()
                                  : fields[i]->asString().trimmed());
        if (ds->bookmarkValid(here))
            ds->gotoBookmark(here);
        ds->enableControls();
        return;
    }
    rv::ClientDataset& q = Dm_Data->dbs;
    // This dataset is shared through the data module, so it is closed before its text changes and
    // again once the values are read.
    q.close();
    q.setCommandText(rpt_var);
    rv::db::Params& p = q.params();
    params_fill_sys(p);
    if (dbc_m)
        for (const rv::db::Param& mp : dbc_m->params())
            if (!mp.isNull())
                p.setValue(mp.name, mp.value);
    params_from_fields(p, dbc_m && dbc_m->active() ? dbc_m->fields() : QList<rv::Field*>(), false);
    q.open();
    // Values are used only when the query gives exactly one row. With none or several, each
    // variable is still set, but to an empty text.
    const bool one = q.recordCount() == 1;
    q.first();
    const QStringList hidden = hidden_fields(field_props.get(), table_props.get(), &q);
    for (rv::Field* f : q.fields())
        vars.setValue(u'~' + f->fieldName(), !one ? QString()
                                             : hidden.contains(f->fieldName(), Qt::CaseInsensitive)
                                                 ? rv::report::ReportDataSet::hiddenText()
                                                 : f->asString().trimmed());
    q.close();
}

void TF_dbchild::create_rpt_rm()
{
    if (!program || !Dm_Data)
        return;
    const QString sql = list_value(program->data, QStringLiteral("rpt_rm"));
    if (sql.isEmpty())
        return;
    delete dbs_rpt_rm;
    // The form is the query's parent and frees it with itself. The query is only prepared here,
    // not opened.
    dbs_rpt_rm = new rv::SqlQuery(&Dm_Data->morvi_erp, this);
    dbs_rpt_rm->setObjectName(QStringLiteral("dbs_rpt_rm"));
    dbs_rpt_rm->setSql(sql);
    // Removes the name line of an earlier call, so repeated calls leave a single one. The
    // "rpt_rm=" line holding the query has another prefix and stays.
    program->data.removeIf(
        [](const QString& l) { return l.startsWith(QLatin1String("rpt_rm_name="), Qt::CaseInsensitive); });
    program->data << QStringLiteral("rpt_rm_name=dbs_rpt_rm");
    rmd_rpt_rm = std::make_unique<rv::report::ReportDataSet>(QStringLiteral("rmd_rpt_rm"), dbs_rpt_rm);
}
