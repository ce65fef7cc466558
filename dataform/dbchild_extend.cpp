// Extension operations of the data form: the dispatch by kind, the
// procedure and statement runs with their question, parameter dialog,
// transaction and return values, programs opened by an extension, the
// extension and assist items of the tables' popup menus, and the reopening of
// a form from an assist menu.

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"
#include "dataform/query_dialog.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/oplog.h"
#include "core/query_params.h"
#include "core/sys_data.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"
#include "platform/value/value.h"
#include "script/dm_wrappers.h"
#include "script/engine.h"
#include "shell/dataset_helpers.h"
#include "shell/form_registry.h"
#include "shell/main_window.h"
#include "shell/status.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

// Shown by the procedure, statement and program runs alike; each tests db_read_only first and
// returns false before anything is prepared.
const QString read_only_text = QStringLiteral("当前数据库为只读模块,不进行相关操作!");

// The extension's data is a list of key=value lines such as "set_paramwithfields=N". The value
// comes back trimmed, and callers take an empty text to mean that the setting was not given.
QString data_key(const Textend_rec* ext, const char* key)
{
    return list_value(ext->data, QString::fromLatin1(key)).trimmed();
}

// The fields an extension's parameters take: none with set_paramwithfields
// "N"; else the audit status field's row, the row of the extension's table,
// or the master row.
QList<rv::Field*> extend_fields(TF_dbchild& form, Textend_rec* ext)
{
    if (!rv::yes_no(data_key(ext, "set_paramwithfields"), Qt::CaseInsensitive, true))
        return {};
    if (ext->status_field && ext->status_field->dataset())
        return ext->status_field->dataset()->fields();
    // A table number that names no record, or a table that is not open, is no error: the choice
    // falls through to the master row.
    if (!ext->table_no.trimmed().isEmpty())
        if (Ttable_property_rec* t = form.get_table_property(ext->table_no.trimmed()))
            if (t->dataset && t->dataset->active())
                return t->dataset->fields();
    if (form.dbc_m && form.dbc_m->active())
        return form.dbc_m->fields();
    return {};
}

// Looks for "@name" first and for the bare name second. A missing parameter gives an empty text,
// so callers cannot tell it from one that was left empty.
QString param_text(rv::db::Params& params, const QString& name)
{
    rv::db::Param* p = params.find(QLatin1Char('@') + name);
    if (!p)
        p = params.find(name);
    return p ? p->asString() : QString();
}

// Joins the trimmed values with nothing between them: fields holding "A1" and "02" give "A102".
// Names the dataset lacks are skipped, and a null dataset gives an empty text.
QString dataset_fields_text(rv::Dataset* ds, const QStringList& names)
{
    QString out;
    for (const QString& n : names)
        if (rv::Field* f = ds ? ds->findField(n) : nullptr)
            out += f->asString().trimmed();
    return out;
}

} // namespace

// --- dispatch ---------------------------------------------------------------------

bool TF_dbchild::run_extend(const QString& extend_no)
{
    // The base class decides first; when it refuses, nothing is looked up and the status line is
    // left alone.
    if (!TF_child::run_extend(extend_no))
        return false;
    Textend_rec* ext = find_extend(extend_no);
    if (!ext)
        return false;
    cur_extend = ext;
    rv::WaitCursor busy;
    // Cleans up on every way out from here on, the early return of the row run and exceptions
    // included. It is declared after the wait cursor and so is destroyed before it: the cursor
    // still shows busy while this runs.
    struct End {
        TF_dbchild* form;
        ~End()
        {
            child_sync_clock();
            if (F_main)
                F_main->show_progress(false, 0, false, 0);
            // The run began by clearing the status line's last panel; unless
            // it left a text of its own there, the row's makers come back,
            // as the run may have changed them.
            // A destructor may not throw: a row that cannot be shown now is
            // shown at the next move.
            try {
                // Only the form in front may write the status line; otherwise a run that brought
                // another form forward would overwrite that form's text.
                if (F_main && F_main->sttb_m && active_child_form == form && F_main->sttb_m->status_text.isEmpty())
                    form->show_audit_status(form->current_dataset());
            } catch (...) {
            }
        }
    } end{this};

    bool result = true;
    // Compared in lower case, so "PRC" and "prc" are one kind. A kind that matches no branch runs
    // nothing and leaves the result true.
    const QString kind = ext->extend_type.trimmed().toLower();
    if (kind == QLatin1String("dll")) {
        result = exec_extend_dll(ext);
    } else if (kind == QLatin1String("prc")) {
        rv::GridView* view = cur_table ? grid_view(cur_table->grid) : nullptr;
        // Needs both more than one selected row and exec_type "row". With a single row selected
        // the same extension takes the ordinary path below, with its question or dialog.
        if (view && view->selectedRecNos().size() > 1 && data_key(ext, "exec_type").toLower() == QLatin1String("row")) {
            // Each row runs without the question and the dialog.
            Textend_rec copy;
            // A copy is changed rather than the form's own record, so the next ordinary run still
            // asks. Members are copied by hand: one added to Textend_rec that the row runs need
            // must be added here too.
            copy.extend_no = ext->extend_no;
            copy.extend_nm = ext->extend_nm;
            copy.may_run = ext->may_run;
            copy.prc_nm = ext->prc_nm;
            copy.extend_type = ext->extend_type;
            copy.limit_Trans = ext->limit_Trans;
            copy.status_field = ext->status_field;
            copy.table_no = ext->table_no;
            copy.data = ext->data;
            copy.kind = ext->kind;
            copy.prepared = ext->prepared;
            copy.show_form = false;
            copy.interactive = false;
            run_extend_per_row(&copy, cur_table ? cur_table->table_no : QString());
            return true;
        }
        result = exec_extend_prc(ext);
    } else if (kind == QLatin1String("sql")) {
        result = run_sql_extend(ext);
    } else if (kind == QLatin1String("obj")) {
        result = open_program_form(ext);
    }

    // Written whether the run succeeded or not. Procedure and parameters are read from the shared
    // Dm_Data->prc that extend_prc_prepare filled, so this must come before anything else prepares
    // that object.
    if (kind == QLatin1String("prc") && Dm_Data && log_level_allows(2, cur_table)) {
        const QString bill_type =
            bill_type_field && bill_type_field->tfield ? bill_type_field->tfield->asString().trimmed() : QString();
        QString bill_no =
            bill_no_field && bill_no_field->tfield ? bill_no_field->tfield->asString().trimmed() : QString();
        // Above level 2 a row without a bill number is logged under its key field values instead,
        // joined into one text.
        if (cur_log_level > 2 && bill_no.isEmpty() && cur_table && cur_table->key_fields)
            bill_no = dataset_fields_text(cur_table->dataset, *cur_table->key_fields);
        TDm_log& log = Dm_Data->part<TDm_log>();
        const QString program_no = program ? program->program_no : QString();
        log.write_sys_logm(2, program_no, cur_table, &Dm_Data->prc, QStringLiteral("extend"), bill_type, bill_no);
        log.write_sys_logd(2, program_no, cur_table, &Dm_Data->prc.params(), QStringLiteral("extend"));
    }

    // The table named by ref_table is read again after the run, whatever its result. Script tables
    // and closed tables are passed over.
    const QString ref_table = data_key(ext, "ref_table");
    if (!ref_table.isEmpty())
        if (Ttable_property_rec* t = get_table_property(ref_table))
            if (t->dataset && !t->is_script && t->dataset->active())
                t->dataset->refresh();
    return result;
}

// --- procedures ---------------------------------------------------------------------

void extend_prc_prepare(TF_dbchild& form, Textend_rec* ext, Textend_prc_run& run)
{
    const QString name = ext->prc_nm.trimmed();
    rv::StoredProc& prc = Dm_Data->prc;
    // A null entry means that no procedure of the engine goes by this name. extend_prc_execute
    // tests the same entry again to choose between run_prc and execProc.
    run.entry = prepare_prc(ext->extend_nm, name);
    if (!run.entry) {
        // One of the engine's own names: the database's stored procedure.
        prc.setConnection(&Dm_Data->morvi_erp);
        prc.setStoredProcName(name);
        prc.setProperty("tag", form.program ? form.program->program_no : QString());
        prc.prepare();
    }
    // Both cases use the parameter list of the shared prc, so run.params is good only until that
    // object is prepared for something else.
    run.params = &prc.params();
    rv::db::Params& list = *run.params;
    // Must come before the fills: it clears every parameter and would wipe whatever had been set
    // earlier.
    form.init_extend_params(list, ext->extend_no);
    params_fill_sys(list);
    form.fill_params(list);
    // Emptied so that nothing filled in above can later be read as the procedure's answer;
    // extend_prc_execute judges success by return_succ.
    for (const char* n : {"return_data", "return_type", "return_succ"})
        if (rv::db::Param* p = list.find(QStringLiteral("@") + QString::fromLatin1(n)))
            p->setValue(QString());
    fill_extend_params(form, list, ext->extend_no);
    params_from_fields(list, extend_fields(form, ext), false);
}

// Three outcomes: true after success; false when the procedure itself reports failure, with its
// message in run.return_data; an exception for any other error. In the last two cases a
// transaction begun here has already been rolled back.
bool extend_prc_execute(TF_dbchild& form, Textend_rec* ext, Textend_prc_run& run)
{
    (void)form;
    TDm_Data* dm = Dm_Data;
    TTransactionDesc desc;
    // With limit_Trans set the run takes no part in transaction control: it neither begins,
    // commits nor rolls back, and leaves that to whoever set the flag.
    const bool own = !ext->limit_Trans;
    QElapsedTimer clock;
    clock.start();
    // A procedure may run long: the window goes on meanwhile and Esc stops
    // the run, which is then undone.
    rv::LongStep step(ext->extend_nm.trimmed());
    // Thrown outside the try block below, so no rollback is attempted for a transaction that never
    // began. The message is already shown, and exec_extend_prc turns the Abort into a plain false.
    if (own && !dm->start_trans(desc)) {
        rv::msg::plain(trans_busy_text());
        throw rv::Abort();
    }
    auto roll_back = [&] {
        if (!own)
            return;
        try {
            dm->rollback_trans(desc);
        } catch (const std::exception&) {
            // the run's own error is the one to show
        }
    };
    try {
        if (run.entry)
            run_prc(run.entry);
        else
            dm->prc.execProc();
        // Read before the commit: a reported failure undoes the run.
        run.return_data = param_text(*run.params, QStringLiteral("return_data"));
        run.return_type = param_text(*run.params, QStringLiteral("return_type"));
        run.return_succ = param_text(*run.params, QStringLiteral("return_succ")).trimmed().toLower();
        const bool audit = ext->kind == QLatin1String("check");
        // An empty return_succ counts as success except for kind "check", which must say so
        // explicitly. Thus " SUCC " passes for both, "fail" fails for both, and an empty text
        // passes an ordinary extension but fails a check.
        const bool succeeded = run.return_succ.isEmpty() ? !audit : run.return_succ == QLatin1String("succ");
        if (!succeeded) {
            run.return_type = QStringLiteral("text");
            if (run.return_data.isEmpty())
                run.return_data = QStringLiteral("执行过程失败");
            roll_back();
            run.elapsed_ms = clock.elapsed();
            return false;
        }
        // The outcome is settled at this point, so stopping is refused before the commit begins
        // and Esc cannot break in on it.
        step.refuse_stop();
        if (own)
            dm->commit_trans(desc);
    } catch (...) {
        // A commit that throws lands here as well, not just a failing procedure.
        roll_back();
        run.return_data.clear();
        // The script's own values as they stood when it failed.
        if (run.entry && run.entry->object) {
            // Script parameters form a linked list and are compared without regard to case. The
            // loop does not stop at a match, so the last one of that name would win.
            for (rvs::Tvar_rec* v = run.entry->object->params; v; v = v->next)
                if (v->name.compare(QLatin1String("@return_data"), Qt::CaseInsensitive) == 0)
                    run.return_data = rvs::value_get_text(v);
        } else {
            run.return_data = param_text(*run.params, QStringLiteral("return_data"));
        }
        // The same exception goes on, which lets the caller tell an Abort, ended silently, from an
        // error to be shown.
        throw;
    }
    run.elapsed_ms = clock.elapsed();
    return true;
}

// Takes milliseconds and shows whole seconds, rounded: 1499 gives 1, 1500 gives 2, and a run of
// 400 shows 0.
QString extend_success_text(qint64 elapsed_ms)
{
    return lang_msg(QStringLiteral("opr_succ")) + QLatin1Char('\n') + lang_msg(QStringLiteral("opr_time"))
           + QStringLiteral(": ") + QString::number(qRound64(double(elapsed_ms) / 1000.0));
}

// Decides whether the run may start. With show_form the parameter dialog stands in for the
// question; otherwise an interactive extension asks, and a non-interactive one goes ahead at once.
bool TF_dbchild::extend_go_ahead(Textend_rec* ext, rv::db::Params* params)
{
    if (ext->show_form) {
        restore_param_values(ext->extend_no);
        // Only the result 1 means go. Where no dialog runner is installed the result is -1, so an
        // extension that needs its dialog does not run without it.
        extend_dialog_result = query_dialog_runner() ? query_dialog_runner()(*this, ext->extend_no, params) : -1;
        if (extend_dialog_result != 1)
            return false;
        // Saved only after the dialog was accepted, so values typed into a cancelled one are not
        // offered next time.
        save_param_values(ext->extend_no);
        return true;
    }
    return !ext->interactive || rv::msg::confirm(lang_msg(QStringLiteral("opr_ask")));
}

// Prepares, asks, builds the temporary table, then executes. Preparation comes before the question
// because the dialog works on the prepared parameters; the transaction begins only after the
// answer, so it is never held open while the user thinks.
bool TF_dbchild::exec_extend_prc(Textend_rec* ext)
{
    if (db_read_only) {
        rv::msg::error(read_only_text);
        return false;
    }
    if (!ext || ext->prc_nm.trimmed().isEmpty() || !Dm_Data)
        return false;
    // Declared outside the try block so that the handler below can still read the return_data that
    // extend_prc_execute left before it threw.
    Textend_prc_run run;
    try {
        extend_prc_prepare(*this, ext, run);
        if (!extend_go_ahead(ext, run.params))
            return false;
        if (!make_temp_table(ext))
            return false;
        if (!extend_prc_execute(*this, ext, run)) {
            // The procedure's own message is the error: shown once.
            rv::msg::error(run.return_data);
            return false;
        }
        if (ext->interactive)
            rv::msg::info(extend_success_text(run.elapsed_ms));
        return true;
    } catch (const rv::Abort&) {
        // No message here: an Abort ends the run quietly, as with the busy transaction, whose text
        // has already been shown.
        return false;
    } catch (const std::exception& e) {
        QString text = rv::error_text(e);
        if (!run.return_data.isEmpty())
            text += QStringLiteral("\n参考信息:") + run.return_data;
        // A run for each selected row names the row that failed.
        if (const QString key = property("rv_row_key").toString(); !key.isEmpty())
            text = QStringLiteral("记录 ") + key + QStringLiteral(":\n") + text;
        rv::msg::error(text);
        return false;
    }
}

// --- statements ------------------------------------------------------------------------

bool TF_dbchild::run_sql_extend(Textend_rec* ext)
{
    if (db_read_only) {
        rv::msg::error(read_only_text);
        return false;
    }
    if (!ext || ext->prc_nm.trimmed().isEmpty() || !Dm_Data)
        return false;
    advance_session_clock();
    // Copied, because session_clock is moved on again after the run; the difference between the
    // two is the time shown.
    const QDateTime start = session_clock;
    TTransactionDesc desc;
    const bool own = !ext->limit_Trans;
    // Begun before the try block, so the rollback below is reached only when the transaction
    // really started.
    if (own && !Dm_Data->start_trans(desc)) {
        rv::msg::plain(trans_busy_text());
        return false;
    }
    try {
        run_extend_sql(*this, ext, extend_fields(*this, ext));
        if (own)
            Dm_Data->commit_trans(desc);
    } catch (const std::exception& e) {
        // A rollback that fails is swallowed, so that the statement's own error is the one the
        // user sees.
        if (own)
            try {
                Dm_Data->rollback_trans(desc);
            } catch (const std::exception&) {
            }
        // An Abort is an std::exception too and arrives here; it is undone like an error but shows
        // no message.
        if (!dynamic_cast<const rv::Abort*>(&e))
            rv::msg::error(rv::error_text(e));
        return false;
    }
    if (ext->interactive) {
        advance_session_clock();
        rv::msg::info(extend_success_text(start.msecsTo(session_clock)));
    }
    return true;
}

// Wraps the statement in a temporary extension record and sends it through run_sql_extend, which
// gives it the same read-only test, transaction and error message. Being non-interactive, it
// reports no success, and its result is not passed on.
void TF_dbchild::run_startup_statement(const QString& key, const QString& sql)
{
    // The form has no rows yet: the statement takes built-in values and the
    // form's parameters, never fields.
    Textend_rec ext;
    ext.extend_no = key;
    ext.extend_nm = key;
    ext.prc_nm = sql;
    ext.extend_type = QStringLiteral("sql");
    ext.interactive = false;
    // This setting makes extend_fields return an empty list.
    ext.data = QStringList{QStringLiteral("set_paramwithfields=N")};
    run_sql_extend(&ext);
}

// --- programs -------------------------------------------------------------------------------

bool TF_dbchild::open_program_form(Textend_rec* ext)
{
    if (db_read_only) {
        rv::msg::error(read_only_text);
        return false;
    }
    if (!ext)
        return false;
    const QString class_name = ext->prc_nm.trimmed();
    // Held by the unique_ptr until it is really used: the early returns and throws below free it,
    // and so does finding an open form to show instead.
    std::unique_ptr<TF_child> made(create_form_instance(class_name, this));
    if (!made)
        throw rv::DataError(lang_msg(QStringLiteral("form_noclass")) + QLatin1Char(':') + class_name);
    const QString program_no = data_key(ext, "program_no");
    Tprogram_rec* target = !program_no.isEmpty() && F_main ? F_main->find_program(program_no) : nullptr;
    // A TF_dbextend form cannot be opened without a program record to build it from; other classes
    // may go on without one.
    if (made->inherits("TF_dbextend") && !target) {
        rv::msg::error(QStringLiteral("传入的窗体代号有误!"));
        return false;
    }
    if (target && F_main && !F_main->can_open_program(target->program_no))
        throw rv::DataError(QStringLiteral("无该操作权限!"));

    // Turns null by itself when the form is destroyed, which can happen during the modal wait
    // below. Each use after that wait depends on testing it first.
    QPointer<TF_child> form;
    // Searches this form's children by the program's form name, so running the extension again
    // brings back the window already open instead of making a second one.
    if (target)
        if (auto* existing = findChild<TF_child*>(target->form_name))
            if (data_form_of(existing))
                form = existing;
    if (!form) {
        form = made.release();
        if (target) {
            target->opened = true;
            form->create_for_program(this, target);
            // A program form made here goes when it is closed.
            form->force_close = true;
            form->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            form->setParent(this);
        }
    }
    if (!form)
        return false;
    // Set after the parent is settled, because QWidget::setParent resets the window flags. With
    // Qt::Window the child becomes a window of its own while its parent still owns it.
    form->setWindowFlag(Qt::Window, true);
    form->setWindowState(Qt::WindowNoState);
    if (rv::yes_no(data_key(ext, "show_model"), Qt::CaseInsensitive)) {
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
        // The local event loop keeps this call waiting until the form is gone, while the
        // application goes on handling events.
        QEventLoop loop;
        connect(form.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        // A hidden form (closed without being freed) ends the wait too.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            // The pointer is tested before the form is asked anything, as it may have been
            // destroyed since the last tick, 100 ms earlier.
            if (!form || !form->isVisible())
                loop.quit();
        });
        poll.start(100);
        loop.exec();
    } else {
        // Changing a window flag hides the widget, so show() must follow.
        form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        form->show();
    }
    // After a modal wait the form may be gone, hence the test. A query form still there takes
    // parameter values from the rows of this form's open tables and is then queried.
    if (form && form->inherits("TF_query"))
        if (auto* query = qobject_cast<TF_dbchild*>(form.data())) {
            if (query->cur_table && query->cur_table->dataset && table_props) {
                for (const auto& t : *table_props)
                    if (t->dataset && t->dataset->active())
                        params_from_fields(query->cur_table->dataset->params(), t->dataset->fields(), false);
                query->data_query();
            }
        }
    return true;
}

// --- parameters ---------------------------------------------------------------------------

void TF_dbchild::init_extend_params(rv::db::Params& params, const QString& extend_no)
{
    for (rv::db::Param& p : params) {
        const Tparam_structure s = param_name_parse(p.name, true);
        // Looked up by the parsed base name first, then by the parameter's full name for records
        // kept under that.
        Tparam_rec* rec = find_param(s.base_name, extend_no);
        if (!rec)
            rec = find_param(p.name, extend_no);
        // Tested before the type is overwritten below. A known type with size 20 keeps 20; size 0
        // takes the record's param_size, or 1 without one; an unknown type of size 20 keeps 20
        // only if no record gives a size.
        if (p.type == rv::FieldType::Unknown || p.size <= 0)
            p.size = rec && rec->param_size > 0 ? rec->param_size : std::max(p.size, 1);
        // Values are passed as text whatever type was declared, and start out null.
        p.type = rv::FieldType::String;
        p.clear();
    }
}

void TF_dbchild::fill_extend_parameters(rv::db::Params& parameters, const QString& extend_no)
{
    fill_extend_params(*this, parameters, extend_no);
}

// --- menus ------------------------------------------------------------------------------------

QMenu* TF_dbchild::table_popup(const QString& table_no)
{
    Ttable_property_rec* table = add_table_property(table_no);
    if (!table)
        return nullptr;
    // Made at the first request and then shared: extension items and assist items of one table end
    // up in the same menu. It has no parent widget; the table's record owns it.
    if (!table->assist_menu) {
        auto* menu = new QMenu;
        menu->setObjectName(QStringLiteral("p_table_") + table_no);
        table->assist_menu.reset(menu);
    }
    return static_cast<QMenu*>(table->assist_menu.get());
}

// May be called again after more menus were made: tables without a menu or a grid are passed over,
// and views already connected are skipped.
void TF_dbchild::attach_table_popups()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props) {
        rv::GridView* view = t->assist_menu ? grid_view(t->grid) : nullptr;
        if (!view || view->property("rv_table_popup").toBool())
            continue;
        // Marks the view as connected; a second connection would run the handler twice for one
        // click.
        view->setProperty("rv_table_popup", true);
        // The handler keeps this raw pointer, so the table's record must live as long as the
        // connection. It reads assist_menu at the click, so items added later appear too.
        Ttable_property_rec* table = t.get();
        connect(view, &rv::GridView::contextPopup, this, [this, table](const QPoint& pos, bool* handled) {
            // The press before the popup found what lies under the mouse.
            (void)pos;
            if ((handled && *handled) || !table->assist_menu || last_hit.kind != rv::GridHit::Cell)
                return;
            if (handled)
                *handled = true;
            static_cast<QMenu*>(table->assist_menu.get())->popup(QCursor::pos());
        });
    }
}

// Puts the extension into the popup of table "01", whatever table it works on itself; one that may
// not run gets no item.
void TF_dbchild::add_extend_menu(Textend_rec* ext)
{
    if (!ext || !ext->may_run)
        return;
    QMenu* menu = table_popup(QStringLiteral("01"));
    if (!menu)
        return;
    QAction* item = menu->addAction(ext->extend_nm);
    item->setObjectName(QStringLiteral("P_") + ext->extend_no);
    connect(item, &QAction::triggered, this, [this, item] {
        try {
            // The number travels in the object name: "P_07" without its first two characters is
            // "07". The record is then looked up afresh, so the item holds no pointer to it.
            run_extend(item->objectName().mid(2));
        } catch (const rv::Abort&) {
        } catch (const std::exception& e) {
            // Caught here because Qt does not support exceptions leaving a slot. Abort has its own
            // handler above and stays silent.
            rv::msg::error(rv::error_text(e));
        }
    });
}

// --- assist menus ------------------------------------------------------------------------------

Tass_rec* get_ass_rec(TF_dbchild& form, const QString& key)
{
    if (!form.assoc_list)
        return nullptr;
    for (const auto& p : *form.assoc_list) {
        // The list stores untyped pointers, so this cast holds only as long as nothing but
        // Tass_rec is put into it, as get_or_add_ass_rec does.
        auto* ass = static_cast<Tass_rec*>(p.get());
        if (ass->key.compare(key, Qt::CaseInsensitive) == 0)
            return ass;
    }
    return nullptr;
}

Tass_rec* TF_dbchild::get_ass_rec(const QString& key)
{
    // The leading :: is needed: inside the class the bare name finds this member, not the free
    // function.
    return ::get_ass_rec(*this, key);
}

// Finds the record without regard to case or appends a new one. The pointer stays good while the
// list grows, since the vector holds shared pointers and not the records themselves.
Tass_rec* TF_dbchild::get_or_add_ass_rec(const QString& key)
{
    if (Tass_rec* ass = ::get_ass_rec(*this, key))
        return ass;
    if (!assoc_list)
        assoc_list = std::make_unique<std::vector<std::shared_ptr<void>>>();
    auto ass = std::make_shared<Tass_rec>();
    ass->key = key;
    assoc_list->push_back(ass);
    return ass.get();
}

// Ends the list's hold on its records, so pointers got from get_ass_rec must not be used
// afterwards.
void TF_dbchild::free_assist_list()
{
    assoc_list.reset();
}

// A record gives three entries, empty ones included, so a position in the list tells which
// statement it is; a null record gives an empty list.
QStringList TF_dbchild::ass_statements(const Tass_rec* ass) const
{
    if (!ass)
        return {};
    return {ass->ass_sql1, ass->ass_sql2, ass->ass_sql3};
}

void TF_dbchild::load_assist_menus(Ttable_property_rec* table)
{
    if (!table || !program || !Dm_Data)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_associate;
    if (!cache.active())
        return;
    using shell_data::filter_literal;
    using shell_data::text_of;
    const QString filter = QStringLiteral("sys_id =") + filter_literal(cur_sys_id) + QStringLiteral(" and  program_no=")
                           + filter_literal(program->program_no) + QStringLiteral(" and  table_no=")
                           + filter_literal(table->table_no);
    shell_data::with_filter(cache, filter, [&] {
        // The statement columns may be absent from the cache; the records then keep the statements
        // they have.
        const bool has_sql = cache.findField(QStringLiteral("ass_sql1")) != nullptr;
        for (cache.first(); !cache.eof(); cache.next()) {
            QMenu* menu = table_popup(table->table_no);
            // Joins menu number and table number: menu "3" of table "01" gives "3_01". The same
            // key finds the record again through get_ass_rec.
            const QString key = rv::column_text(cache, QStringLiteral("menu_no")) + QLatin1Char('_')
                                + rv::column_text(cache, QStringLiteral("table_no"));
            Tass_rec* ass = get_or_add_ass_rec(key);
            ass->limit_params = rv::column_text(cache, QStringLiteral("limit_params"));
            if (has_sql) {
                ass->ass_sql1 = text_of(cache, QStringLiteral("ass_sql1"));
                ass->ass_sql2 = text_of(cache, QStringLiteral("ass_sql2"));
                ass->ass_sql3 = text_of(cache, QStringLiteral("ass_sql3"));
            }
            QAction* item = menu->addAction(rv::column_text(cache, QStringLiteral("menu_nm")));
            // The click handler receives nothing but the action, so the program, the key and the
            // tag travel on it. An ass_program that is not a number becomes tag 0.
            item->setObjectName(QStringLiteral("P_") + program->program_no + QLatin1Char('_') + key);
            item->setStatusTip(key);
            item->setToolTip(key);
            item->setProperty("tag", rv::column_text(cache, QStringLiteral("ass_program")).toInt());
            connect(item, &QAction::triggered, this, [item] {
                if (F_main)
                    F_main->M_assitemClick(item);
            });
        }
    });
}

rv::db::Params TF_dbchild::exec_prc_with_fields(const QString& name, rv::Dataset* fields)
{
    // A null dataset is allowed and stands for no fields at all.
    return ::exec_prc_with_fields(*this, name, fields ? fields->fields() : QList<rv::Field*>{});
}

std::unique_ptr<rv::Dataset> TF_dbchild::open_sql_with_fields(const QString& sql, rv::Dataset* fields)
{
    return ::open_sql_with_fields(*this, sql, fields ? fields->fields() : QList<rv::Field*>{});
}

// --- reopening from an assist menu ----------------------------------------------------------------

void TF_dbchild::requery_with(Tass_rec* ass, const QStringList* names, const QStringList& values)
{
    if (!dbc_m)
        return;
    // Closed before its parameters are changed. If none of the sources below supplies a value, the
    // method returns with the dataset still closed and the saved values untouched.
    dbc_m->close();
    rv::db::Params& ps = dbc_m->params();
    params_clear(ps, true);
    params_fill_sys(ps);
    fill_extend_params(*this, ps, QStringLiteral("00"));
    bool any = false;
    // The first source that applies is used alone: the given names, then the menu's limit_params
    // mapping, then the fields of the assist row. The values list matters only to the mapping.
    if (names) {
        any = params_from_values(ps, *names);
    } else if (ass && !ass->limit_params.isEmpty()) {
        any = map_query_params(ps, assist_fields, &values, ass->limit_params);
    } else if (assist_fields) {
        any = params_from_fields(ps, assist_fields->fields(), false);
    }
    if (!any)
        return;
    if (ass)
        map_param_records(QStringLiteral("00"), assist_fields, ass->limit_params);
    // The answers of the earlier query are dropped before the new ones are recorded, so that a
    // parameter not set this time does not keep its old value.
    if (saved_values)
        saved_values->clear();
    if (saved_values2)
        saved_values2->clear();
    if (param_list)
        for (const auto& p : *param_list)
            if (p->extend_no == QLatin1String("00") && p->can_show)
                p->value.clear();
    for (const rv::db::Param& p : ps) {
        const Tparam_structure s = param_name_parse(p.name, true);
        const Tparam_rec* rec = find_param(s.base_name, QStringLiteral("00"));
        if (!rec)
            rec = find_param(s.base_name + s.suffix, QStringLiteral("00"));
        if (!rec || !saved_values || !saved_values2)
            continue;
        const QString v = p.isNull() ? QString() : p.asString();
        // A text that merely stands for an open end of a range is no real value. Like a null, it
        // is recorded as a single blank in both lists; a real value goes into the first list only.
        const bool open_bound = is_range_low_text(v) || is_range_high_text(v);
        if (!p.isNull() && !open_bound) {
            list_set_value(*saved_values, rec->param_no, v);
        } else {
            list_set_value(*saved_values, rec->param_no, QStringLiteral(" "));
            list_set_value(*saved_values2, rec->param_no, QStringLiteral(" "));
        }
    }
    // A report runs its extensions once the parameters are set and before the tables are opened,
    // so the tables read what those runs left.
    if (inherits("TF_report")) {
        run_init_extends(*this);
        run_free_extends(*this);
    }
    open_all_tables();
}
