// TF_dbchild: saving a document. Every pending change of every table, the
// numbers due at save, the released bill numbers, the barcode rows, the log
// rows and the master's change counter go to the business, system and log
// databases in one distributed transaction. The datasets' change logs are
// merged only after the commit, and what the save itself wrote into them
// (numbers) is put back when it fails, so a failed save leaves exactly the
// user's edits pending.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "dataform/tree_rows.h"
#include "dataform/rule_refusal.h"

#include "shell/main_window.h"
#include "shell/session_lists.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers_params.h"
#include "core/oplog.h"
#include "core/query_params.h"

#include "platform/data/column_text.h"
#include "platform/data/provider.h"
#include "platform/db/limbo.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_control.h"
#include "platform/ui/wait_cursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

namespace {

// A save refused because another user changed or deleted what it was to
// write meanwhile: the edits cannot go over the other user's change, so the
// user is told how to drop them and see it.
QString changed_by_other_text(const QString& table)
{
    return QStringLiteral("%1的记录已被其他用户修改或删除,本次修改没有保存。\n"
                          "请按“取消”放弃本次修改,再按“刷新”查看其他用户的修改。")
        .arg(table);
}

bool editing_dataset(rv::Dataset* ds)
{
    return ds && ds->editing();
}

} // namespace

bool due_at_save(const TField_property_rec* rec)
{
    return rec && rec->options && !rec->option(QStringLiteral("unique_type")).isEmpty()
           && !rec->option(QStringLiteral("unique_data")).isEmpty()
           && rec->option(QStringLiteral("unique_before")).isEmpty();
}

void TF_dbchild::draw_save_numbers(std::vector<Tsave_write>& written)
{
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    std::vector<Ttable_property_rec*> tables{cur_table};
    // A new bill saved from one of its detail pages is numbered too.
    if (master && master != cur_table && master->dataset && master->dataset->active() && !master->dataset->isEmpty()
        && master->dataset->changeCount() > 0)
        tables.insert(tables.begin(), master);
    Ttable_property_rec* const current = cur_table;
    const bool was_internal = internal_edit;
    internal_edit = true;
    // The controls learn the numbers once, at the end.
    struct Quiet {
        std::vector<rv::ClientDataset*> sets;
        ~Quiet()
        {
            for (auto it = sets.rbegin(); it != sets.rend(); ++it)
                (*it)->enableControls();
        }
    } quiet;
    for (Ttable_property_rec* t : tables)
        if (t && t->dataset && t->dataset->active()) {
            t->dataset->disableControls();
            quiet.sets.push_back(t->dataset);
        }
    auto write = [&](rv::ClientDataset* ds, rv::Field* f, const QVariant& value) { save_write(written, ds, f, value); };
    try {
        for (Ttable_property_rec* t : tables) {
            rv::ClientDataset* ds = t ? t->dataset : nullptr;
            if (!ds || !ds->active() || ds->isEmpty() || !field_props)
                continue;
            cur_table = t;
            for (const auto& rec : *field_props) {
                if (rec->table_no != t->table_no || !due_at_save(rec.get()))
                    continue;
                if (ctrl_class_of(rec.get()).help_button && rec->enabled)
                    continue;
                rv::Field* f = ds->findField(rec->field_no);
                if (!f)
                    continue;
                const QString now = f->asString().trimmed();
                if (!now.isEmpty() && now != QLatin1String("0") && now != QStringLiteral("自动生成")
                    && !rv::yes_no(rec->option(QStringLiteral("edit_refresh")), Qt::CaseInsensitive))
                    continue;
                // A select may fill other fields of the row: all are kept.
                std::vector<std::pair<QString, QVariant>> before;
                for (rv::Field* g : ds->fields())
                    before.emplace_back(g->fieldName(), g->value());
                const rv::Bookmark row = ds->bookmark();
                const QString number = get_unique_no(rec.get(), f);
                ds->checkBrowseMode();
                for (const auto& [name, value] : before) {
                    rv::Field* g = ds->findField(name);
                    if (g && g != f && g->value() != value)
                        written.push_back({ds, row, name, value});
                }
                // Detail rows linked to the master by this field follow it;
                // they are written first, while they are still shown.
                if (t == master && table_props) {
                    for (const auto& d : *table_props) {
                        rv::ClientDataset* dd = d->dataset;
                        if (!dd || dd == ds || !dd->active() || !dd->masterSource()
                            || dd->masterSource()->dataset() != ds)
                            continue;
                        const QStringList links = dd->masterFields().split(u';', Qt::SkipEmptyParts);
                        bool linked = false;
                        for (const QString& l : links)
                            linked = linked || l.trimmed().compare(f->fieldName(), Qt::CaseInsensitive) == 0;
                        rv::Field* df = linked ? dd->findField(f->fieldName()) : nullptr;
                        if (!df)
                            continue;
                        std::vector<rv::Bookmark> rows;
                        rows.reserve(std::size_t(dd->recordCount()));
                        for (int r = 1; r <= dd->recordCount(); ++r)
                            rows.push_back(dd->bookmarkAt(r));
                        written.reserve(written.size() + rows.size() + 1);
                        // Without its master range and order while they
                        // change, the rows stay where they are.
                        const QString range = dd->masterFields();
                        const QString order = dd->indexFieldNames();
                        dd->disableControls();
                        auto restore = [&] {
                            dd->setIndexFieldNames(order);
                            dd->setMasterFields(range);
                            dd->enableControls();
                        };
                        try {
                            dd->setMasterFields(QString());
                            dd->setIndexFieldNames(QString());
                            for (const rv::Bookmark& b : rows) {
                                if (!dd->bookmarkValid(b))
                                    continue;
                                dd->gotoBookmark(b);
                                write(dd, df, number);
                            }
                        } catch (...) {
                            restore();
                            throw;
                        }
                        restore();
                    }
                }
                if (ds->bookmarkValid(row))
                    ds->gotoBookmark(row);
                write(ds, f, number);
            }
        }
    } catch (...) {
        cur_table = current;
        internal_edit = was_internal;
        throw;
    }
    cur_table = current;
    internal_edit = was_internal;
}

void TF_dbchild::save_write(std::vector<Tsave_write>& written, rv::ClientDataset* ds, rv::Field* f,
                            const QVariant& value)
{
    written.push_back({ds, ds->bookmark(), f->fieldName(), f->value(),
                       ds->state() == rv::DatasetState::Browse && ds->updateStatus() == rv::UpdateStatus::Unmodified});
    const bool was_internal = internal_edit;
    internal_edit = true;
    try {
        if (!editing_dataset(ds))
            ds->edit();
        f->setValue(value);
        ds->post();
    } catch (...) {
        internal_edit = was_internal;
        throw;
    }
    internal_edit = was_internal;
}

void TF_dbchild::put_back(std::vector<Tsave_write>& written)
{
    // In the order written: detail rows go back while their master still
    // holds the new value (and shows them), then the master.
    const bool was_internal = internal_edit;
    internal_edit = true;
    std::vector<rv::Dataset*> unsettled;
    for (const Tsave_write& w : written) {
        try {
            if (!w.dataset->bookmarkValid(w.row))
                continue;
            // A row still being edited stays where it is: moving would post
            // it first, which needs the database (gone when the connection
            // was lost) and would leave the drawn number in the row.
            if (w.dataset->bookmark() != w.row)
                w.dataset->gotoBookmark(w.row);
            if (w.revert) {
                w.dataset->revertRecord();
                continue;
            }
            rv::Field* f = w.dataset->findField(w.field);
            if (!f || f->value() == w.before)
                continue;
            if (!editing_dataset(w.dataset))
                w.dataset->edit();
            f->setValue(w.before);
            w.dataset->post();
        } catch (...) {
            // A row that cannot be reached keeps the drawn value; the next
            // save numbers it again only with edit_refresh.
            if (std::find(unsettled.begin(), unsettled.end(), w.dataset) == unsettled.end())
                unsettled.push_back(w.dataset);
        }
    }
    internal_edit = was_internal;
    written.clear();
    // A write cut off half-way (a handler of the row needing the lost
    // connection) can leave the row holding its old value without its
    // controls told: the edit panel would go on showing the drawn number,
    // which another client may then store. They show the row again.
    if (unsettled.empty())
        return;
    for (QWidget* w : findChildren<QWidget*>()) {
        rv::DataControl* c = rv::DataControl::of(w);
        if (c && c->dataSource()
            && std::find(unsettled.begin(), unsettled.end(), c->dataSource()->dataset()) != unsettled.end())
            c->resetValue();
    }
}

TF_dbchild::Tsave_quiet::Tsave_quiet(TF_dbchild& form, std::function<void()> keep_saved_row)
    : m_keep_saved_row(std::move(keep_saved_row))
{
    if (!form.table_props)
        return;
    // A master's news still reaches its lines at once (they follow its
    // number, and what the save puts back finds them shown); the lines of
    // no other table are quiet.
    auto shows_lines = [&](const rv::Dataset* ds) {
        for (const auto& t : *form.table_props)
            if (t->dataset && t->dataset != ds && t->dataset->masterSource()
                && t->dataset->masterSource()->dataset() == ds)
                return true;
        return false;
    };
    for (const auto& t : *form.table_props)
        if (t->dataset && t->dataset->active() && !shows_lines(t->dataset)) {
            t->dataset->disableControls();
            m_sets.push_back(t->dataset);
        }
    m_saved = form.cur_table ? form.cur_table->dataset : nullptr;
}

TF_dbchild::Tsave_quiet::~Tsave_quiet()
{
    release();
}

void TF_dbchild::Tsave_quiet::release() noexcept
{
    for (rv::ClientDataset* ds : std::exchange(m_sets, {})) {
        try {
            // The saved row current again before its controls show it.
            if (ds == m_saved && m_keep_saved_row)
                m_keep_saved_row();
        } catch (...) {
            // Its row stays where the save left it.
        }
        try {
            ds->enableControls();
        } catch (...) {
            // Whatever a control's handler raised, the others are told and
            // the save's outcome stands: the rows are what they hold.
        }
    }
}

void TF_dbchild::remember_sum_writes(std::vector<Tsave_write>& written,
                                     const std::vector<std::pair<QString, QVariant>>& before, rv::Bookmark row,
                                     bool was_unmodified)
{
    rv::ClientDataset* sums = qobject_cast<rv::ClientDataset*>(bill_sum_dataset);
    if (!sums || !sums->active() || !sums->bookmarkValid(row))
        return;
    const rv::Bookmark here = sums->bookmark();
    const bool moved = !(here == row);
    if (moved)
        sums->gotoBookmark(row);
    for (const auto& [name, value] : before)
        if (rv::Field* f = sums->findField(name); f && f->value() != value)
            written.push_back({sums, row, name, value, was_unmodified});
    if (moved && sums->bookmarkValid(here))
        sums->gotoBookmark(here);
}

void TF_dbchild::check_master_state(QString& message)
{
    message.clear();
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    // A master row not yet in the database has no stored state to differ from.
    if (master && master->dataset && master->dataset->active() && !master->dataset->isEmpty()
        && master->dataset->updateStatus() == rv::UpdateStatus::Inserted)
        return;
    const int state = get_record_state(master, nullptr, 1);
    if (state == 222 || others_check_state(master) > 0)
        message = QStringLiteral("该主记录已审核!");
    else if (state == 110 && cur_edit_model == 1)
        message = QStringLiteral("该主记录已被其它用户更改!");
}

QString TF_dbchild::checked_document_refusal()
{
    // Whatever filled the page (the toolbar, an import, a scan, a script),
    // a checked document's header and lines are not written: what the
    // record cycle refused at once is refused here for every other way in.
    Ttable_property_rec* table = cur_table;
    QString message;
    if (!table)
        return message;
    if (table->table_no != QLatin1String("01")) {
        check_master_state(message);
        // Lines whose header is not on the page: the stored header answers.
        Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
        if (message.isEmpty() && master
            && (!master->dataset || !master->dataset->active() || master->dataset->isEmpty())
            && stored_document_state(table) > 0)
            message = QStringLiteral("该主记录已审核!");
        return message;
    }
    // A header deleted is no longer the current row; the record cycle
    // refused the checked ones before they left.
    rv::ClientDataset* ds = table->dataset;
    if (edit_state != es_modify || !ds || !ds->active() || ds->isEmpty()
        || ds->updateStatus() == rv::UpdateStatus::Inserted)
        return message;
    if (!checked_row_editable(table, document_check_state(table)))
        message = lang_msg(QStringLiteral("record_del_checked"));
    return message;
}

void TF_dbchild::run_save_warnings()
{
    if (!select_list || !cur_table || !cur_table->dataset || !Dm_Data)
        return;
    for (const auto& def : *select_list) {
        if (def->sel_kind != 3 || !cur_table->dataset->findField(def->sel_no))
            continue;
        rv::ClientDataset& q = Dm_Data->dbs;
        try {
            q.close();
            q.setCommandText(def->sel_sql);
            params_clear(q.params(), false);
            params_fill_sys(q.params());
            rv::Field* f = cur_table->dataset->findField(def->sel_no);
            params_from_fields(q.params(), fields_of(f->dataset()), false);
            if (!params_first_unset(q.params()).isEmpty() && cur_table->table_no != QLatin1String("01")) {
                // Still unset: the master's fields fill the rest.
                rv::db::Params master = q.params();
                params_from_fields(master, fields_of(dbc_m), false);
                for (rv::db::Param& p : q.params())
                    if (p.isNull())
                        if (const rv::db::Param* m = master.find(p.name))
                            p = *m;
            }
            q.open();
        } catch (const std::exception& e) {
            q.close();
            rv::msg::error(rv::error_text(e));
            return;
        }
        if (!q.isEmpty()) {
            QString text = def->format_str;
            for (rv::Field* c : q.fields())
                text.replace(u'@' + c->fieldName(), c->asString(), Qt::CaseInsensitive);
            rv::msg::warning(text);
        }
        q.close();
    }
}

void TF_dbchild::refresh_saved_record(Ttable_property_rec* table)
{
    if (!table || table->key_where.trimmed().isEmpty() || !table->dataset || !Dm_Data)
        return;
    rv::ClientDataset& q = Dm_Data->dbs1;
    q.close();
    q.setCommandText(table->query_sql + table->key_where);
    params_clear(q.params(), false);
    params_from_fields(q.params(), fields_of(table->dataset), false);
    q.open();
    if (q.recordCount() == 1) {
        rv::ClientDataset* ds = table->dataset;
        const bool was_internal = internal_edit;
        // The master of a detail being worked on is read-only to the user,
        // not to the row read again for it.
        const bool was_read_only = ds->readOnly();
        internal_edit = true;
        ds->setReadOnly(false);
        try {
            ds->edit();
            for (rv::Field* src : q.fields())
                if (rv::Field* dst = ds->findField(src->fieldName()))
                    if (dst->canModify())
                        dst->setValue(src->value());
            ds->post();
            ds->mergeChangeLog();
        } catch (...) {
            ds->setReadOnly(was_read_only);
            internal_edit = was_internal;
            q.close();
            throw;
        }
        ds->setReadOnly(was_read_only);
        internal_edit = was_internal;
    }
    q.close();
}

bool TF_dbchild::record_save(bool show_messages)
{
    // A silent save reports every failure in last_error: its callers (the
    // barcode window, imports, extensions) run it inside their own commands.
    try {
        return save_document(show_messages);
    } catch (const rv::Abort&) {
        if (show_messages)
            throw;
        return false;
    } catch (const std::exception& e) {
        if (show_messages)
            throw;
        last_error = rv::error_text(e);
        return false;
    }
}

namespace {

// The failure came from one of the save's connections that is gone.
bool connection_gone(const std::exception& e)
{
    return ::connection_gone(e, Dm_Data ? Dm_Data->trans_members(nullptr) : QList<rv::db::Connection*>());
}

// A save in doubt whose parts another client is ending: what the user
// reads while this client waits for it, and when it gives up.
QString another_client_text()
{
    return QStringLiteral("另一客户端正在处理这一未决事务…(本窗口上次在提交途中中断的保存)");
}

QString another_client_left_text(bool stopped)
{
    return QStringLiteral("另一客户端正在处理这一未决事务(本窗口上次在提交途中中断的保存),%1,"
                          "暂时无法确定单据是否已经保存。页面内容保留,请稍后再保存。")
        .arg(stopped ? QStringLiteral("已停止等候")
                     : QStringLiteral("等候 %1 秒仍未处理完").arg(cfg_server_answer_wait));
}

} // namespace

void TF_dbchild::take_open_editors()
{
    if (!table_props)
        return;
    for (const auto& t : *table_props)
        if (t->dataset && t->dataset->active())
            t->dataset->takeOpenEditors();
}

QString TF_dbchild::taken_key_text(const QString& engine_text)
{
    const std::optional<rv::db::DuplicateKey> key = rv::db::duplicate_key_of(engine_text);
    if (!key)
        return QString();
    // The key of one of the form's tables is named by its fields' captions
    // (a column the form does not show by its name). A row written beside
    // the document, by a procedure or a trigger (the numbering's counter),
    // is none of the user's fields: another table's caption of a column of
    // the same name would misname it, so it is named by its table and
    // columns as they are.
    const Ttable_property_rec* key_table = nullptr;
    if (table_props)
        for (const auto& t : *table_props)
            if (!key_table && t->table_name.compare(key->table, Qt::CaseInsensitive) == 0)
                key_table = t.get();
    const bool beside = !key->table.isEmpty() && !key_table;
    QStringList named;
    for (const auto& [field_no, value] : key->values) {
        const QString shown = value.toString().trimmed();
        if (beside) {
            named << QStringLiteral("%1=%2").arg(field_no, shown);
            continue;
        }
        const TField_property_rec* rec = key_table ? get_field_property(key_table->table_no, field_no) : nullptr;
        if (!rec && cur_table)
            rec = get_field_property(cur_table->table_no, field_no);
        if (table_props)
            for (const auto& t : *table_props)
                if (!rec)
                    rec = get_field_property(t->table_no, field_no);
        named << QStringLiteral("【%1】%2").arg(
            rec && !rec->field_nm.isEmpty() ? caption_without_band(rec->field_nm) : field_no, shown);
    }
    if (beside)
        return QStringLiteral("保存时一并写入的数据与已有记录重复(表 %1:%2),本次未保存任何内容。")
            .arg(key->table, named.join(QStringLiteral("、")));
    return named.join(QStringLiteral("、")) + QStringLiteral(" 已存在,不能重复保存!");
}

bool TF_dbchild::refuse_save(const QString& text, bool show_messages)
{
    if (show_messages)
        rv::msg::error(text);
    else
        last_error = text;
    return false;
}

bool TF_dbchild::save_document(bool show_messages)
{
    auto refuse = [&](const QString& text) { return refuse_save(text, show_messages); };
    // A toolbar button takes no focus: the cell still being typed into
    // holds the user's value, in whichever grid of the form it is open.
    take_open_editors();
    // A value entered or written into a field with a lookup is stored only
    // with what its lookup brings; one the lookup refused keeps the document
    // from being stored, whatever put it there. A save without the user (a
    // scan's, an import's, an extension's) looks up without asking him.
    {
        QString refused;
        if (!run_pending_lookups(refused, !show_messages))
            return refuse(refused);
    }
    Ttable_property_rec* table = cur_table;
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (table && table->data_value(QStringLiteral("update")).compare(QLatin1String("N"), Qt::CaseInsensitive) == 0) {
        if (editing_dataset(ds))
            ds->post();
        return true;
    }
    if (!ds || !Dm_Data)
        return refuse(lang_msg(QStringLiteral("pointer_null")));
    // A connection the server dropped (it was stopped or restarted) is
    // attached again before anything is read or written; while the server
    // does not answer the save is refused and the page keeps its edits.
    if (reattach_session(false) == Treattach::failed)
        return refuse(rv::db::connection_lost_text());
    if (save_in_doubt) {
        int outcome = save_in_doubt_outcome();
        if (outcome == 2) {
            // Its parts are still in limbo (no attach since could end them:
            // none came, or another client held the right to): this client
            // ends them itself, as an attach would. Another client at it is
            // waited for within the site's bound, in one wait whatever the
            // databases, the user told at once what the wait is for and able
            // to stop it.
            bool other = false, stopped = false;
            {
                rv::LongStep step(QStringLiteral("正在查明上次中断的保存是否完成"));
                resolve_own_limbo(Dm_Data->morvi_erp, save_in_doubt->transaction, cfg_server_answer_wait, [&] {
                    other = true;
                    step.set_text(another_client_text());
                });
                stopped = rv::LongStep::stop_requested();
            }
            outcome = save_in_doubt_outcome();
            if (outcome == 2 && other)
                return refuse(another_client_left_text(stopped));
        }
        if (outcome < 0 || outcome == 2)
            return refuse(rv::db::connection_lost_text());
        const Tsave_in_doubt in_doubt = *save_in_doubt;
        save_in_doubt.reset();
        if (outcome == 1) {
            if (const std::optional<bool> saved = save_edits_after_doubt(in_doubt, show_messages))
                return *saved;
            // The commit went through before the connection broke: the
            // page's copy is dropped for the stored document, which saving
            // it again would store twice.
            read_tables_again(in_doubt.master_key, in_doubt.row_key);
            field_links_free();
            focus_button = edit_state;
            image_saved = false;
            if (show_messages)
                rv::msg::info(QStringLiteral("连接断开之前单据已经保存,页面已重新读取。"));
            return true;
        }
    }
    const bool editing = edit_state == es_insert || edit_state == es_modify;
    if (editing) {
        if (!check_fields(ds))
            return refuse(last_error);
        // A tree's row made its own ancestor would vanish from the tree
        // with everything below it.
        if (const QString loop = tree_rows::loop_refusal(table); !loop.isEmpty())
            return refuse(loop);
        run_save_warnings();
    }
    {
        QString message;
        try {
            message = checked_document_refusal();
        } catch (const std::exception& e) {
            message = QStringLiteral("system error:\n") + rv::error_text(e);
        }
        if (!message.isEmpty())
            return refuse(message);
    }
    try {
        ds->checkBrowseMode();
    } catch (const rv::MissingValueError& e) {
        // The row still lacks a value nothing gives it at the save (a key
        // column without a number rule here): the form says so in its own
        // words, as its field check does.
        const TField_property_rec* rec = get_field_property(table->table_no, e.fieldName());
        return refuse(rec ? QStringLiteral("【") + caption_without_band(rec->field_nm) + QStringLiteral("】")
                                + lang_msg(QStringLiteral("field_nonull"))
                          : QStringLiteral("system error:\n") + rv::error_text(e));
    } catch (const Trule_refusal& e) {
        return refuse(rv::error_text(e));
    } catch (const std::exception& e) {
        return refuse(QStringLiteral("system error:\n") + rv::error_text(e));
    }
    const int count_before = ds->recordCount();
    // The row the user saved (after a deletion the one that took its place).
    const rv::Bookmark saved_row = ds->isEmpty() ? rv::Bookmark() : ds->bookmark();
    // Writing the header (its sums, its counter) and the re-reads move a
    // detail back to its first line: the saved row stays the current one,
    // whether the save succeeds or fails.
    auto keep_saved_row = [&] {
        if (!saved_row.isValid() || !ds->active() || !ds->bookmarkValid(saved_row) || ds->bookmark() == saved_row)
            return;
        const bool was_internal = internal_edit;
        internal_edit = true;
        try {
            ds->gotoBookmark(saved_row);
        } catch (const std::exception&) {
            // Filtered out by the re-read: the row the dataset is on stays.
        }
        internal_edit = was_internal;
    };
    rv::WaitCursor wait;
    if (!before_save())
        return refuse(QStringLiteral("保存前操作错误!"));
    // The header's sums written by the amount check are the save's own
    // writes: a save that fails puts them back.
    rv::ClientDataset* sums = qobject_cast<rv::ClientDataset*>(bill_sum_dataset);
    std::vector<std::pair<QString, QVariant>> sums_before;
    rv::Bookmark sums_row;
    bool sums_unmodified = false;
    if (sums && sums->active() && !sums->isEmpty() && sums->state() == rv::DatasetState::Browse) {
        sums_row = sums->bookmark();
        sums_unmodified = sums->updateStatus() == rv::UpdateStatus::Unmodified;
        for (rv::Field* f : sums->fields())
            sums_before.emplace_back(f->fieldName(), f->value());
    }
    try {
        check_bill_amount();
    } catch (const std::exception& e) {
        return refuse(rv::error_text(e));
    }
    std::vector<Tsave_write> sums_written;
    if (sums && sums_row.isValid())
        remember_sum_writes(sums_written, sums_before, sums_row, sums_unmodified);
    // What each attempt draws and writes into the rows (put back when the
    // attempt fails).
    std::vector<Tsave_write> written;
    // The numbers drawn and the rows applied each tell the controls, and a
    // header telling its lines sends them back to their first line, their
    // grid after them: the lines' controls learn all of it once, when the
    // save has ended either way, the saved row current.
    Tsave_quiet quiet(*this, [&] { keep_saved_row(); });
    // Everything below that fails puts back what the save wrote and drops
    // the released numbers it was to write.
    auto give_up = [&] {
        put_back(written);
        put_back(sums_written);
        if (Dm_Data && Dm_Data->dbc_cmsnx.active())
            Dm_Data->dbc_cmsnx.cancelUpdates();
        keep_saved_row();
        quiet.release();
    };
    auto fail = [&](const QString& text) {
        give_up();
        return refuse(text);
    };
    TDm_Data* dm = Dm_Data;
    try {
        if (!dm->morvi_erp.connected())
            dm->morvi_erp.open();
    } catch (const std::exception& e) {
        return fail(connection_gone(e)
                        ? rv::db::connection_lost_text()
                        : QStringLiteral("system error:\n") + rv::error_text(e));
    }
    // Only a server's connection can be lost: its save notes the business
    // database's transaction before the commit, to learn afterwards how a
    // commit that the loss cut off ended.
    const bool on_server = !rv::db::Connection::isLocalDatabase(dm->morvi_erp.database());
    bool reattached_once = false;

    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    const bool master_was_new = master && master->dataset && master->dataset->active() && !master->dataset->isEmpty()
                                && master->dataset->updateStatus() == rv::UpdateStatus::Inserted;
    bool barcode_save_type_1 = false;
    bool barcode_applied = false;
    bool master_counted = false;
    // Another user saving at the same moment may hold or have just taken
    // what this save draws or writes: the save is tried again (the numbers
    // drawn anew) before it gives up with a message of its own. A number
    // taken under it is tried a few times; a row another user holds (the
    // bill type's counter row, between the other save's prepare and its
    // commit) is waited for in a step the user sees and can stop with Esc,
    // trying again each time the wait for the lock runs out, up to its
    // bound.
    constexpr int attempts = 4;
    // A save of many rows (an import's) shows how far its log and its rows
    // are in the step; a stop asked for up to its commit undoes all of it.
    std::optional<rv::LongStep> step(std::in_place, QStringLiteral("正在保存"));
    const bool stop_before = rv::LongStep::stop_requested();
    QElapsedTimer waited;
    waited.start();
    int conflicts = 0, races = 0;
    for (;;) {
        TTransactionDesc desc;
        try {
            if (!dm->start_trans(desc)) {
                // A silent save reads why from last_error, as for any refusal.
                give_up();
                if (show_messages)
                    rv::msg::plain(trans_busy_text());
                else
                    last_error = trans_busy_text();
                return false;
            }
        } catch (const std::exception& e) {
            // A connection lost: the transaction cannot start.
            try {
                dm->rollback_trans(desc);
            } catch (...) {
            }
            if (connection_gone(e)) {
                // Nothing was written: with the server answering again the
                // save goes on over the new attachments.
                if (!reattached_once && reattach_session(false) == Treattach::reattached) {
                    reattached_once = true;
                    continue;
                }
                return fail(rv::db::connection_lost_text());
            }
            return fail(QStringLiteral("system error:\n") + rv::error_text(e));
        }
        barcode_save_type_1 = barcode_applied = master_counted = false;
        qint64 transaction = 0;
        bool committing = false;
        bool drawing = false;
        bool drawing_form_values = false;
        try {
            // Numbers due at save are drawn first, inside the transaction, so
            // that a failed save consumes none and concurrent saves queue on
            // the draw.
            if (editing) {
                drawing = true;
                draw_save_numbers(written);
                drawing_form_values = true;
                draw_form_values(written);
                drawing_form_values = false;
                drawing = false;
            }
            if (edit_state == es_insert)
                maint_bill_seq(false);
            else if (edit_state == es_delete)
                release_deleted_numbers();
            if (!bar_no.isEmpty() && dm->dbc_barcode.active() && dm->dbc_barcode.changeCount() > 0) {
                barcode_save_type_1 = bar_lists[0].value(0) == QLatin1String("1");
                dm->dbc_barcode.applyUpdates();
                barcode_applied = true;
            }
            if (dm->dbc_cmsnx.active() && dm->dbc_cmsnx.changeCount() > 0)
                dm->dbc_cmsnx.applyUpdates();
            // Log rows (a failed log insert is swallowed by the log writer).
            const QString bill_type = bill_type_field && bill_type_field->tfield && master && master->dataset
                                              && master->dataset->active()
                                          ? bill_type_field->tfield->asString().trimmed()
                                          : QString();
            QString log_key = bill_no_field && bill_no_field->tfield ? bill_no_field->tfield->asString().trimmed()
                                                                     : QString();
            if (log_key.isEmpty() && cur_log_level > 2 && table->key_fields)
                for (const QString& k : *table->key_fields)
                    if (rv::Field* f = ds->findField(k))
                        log_key += f->asString().trimmed();
            if (log_level_allows(3, table)) {
                TDm_log& log = dm->part<TDm_log>();
                const QString program_no = program ? program->program_no : QString();
                if (edit_state == es_insert || edit_state == es_modify) {
                    const QString kind = edit_state == es_insert ? QStringLiteral("add") : QStringLiteral("edit");
                    log.write_sys_logm(3, program_no, table, nullptr, kind, bill_type, log_key);
                    log.write_sys_logd(3, program_no, table, nullptr, kind);
                } else if (edit_state == es_delete) {
                    log.write_sys_logd(3, program_no, table, nullptr, QStringLiteral("delete"),
                                       bill_type_field ? bill_type_field->field_no : QString(),
                                       bill_no_field ? bill_no_field->field_no : QString());
                }
            }
            if (table_props)
                for (const auto& t : *table_props) {
                    update_table_name = t->table_name;
                    if (t->dataset && t->dataset->active() && t->dataset->changeCount() > 0) {
                        // Any failure rolls the whole save back: no savepoint
                        // per table is needed.
                        rv::Provider* p = t->dataset->provider();
                        if (!p) {
                            t->dataset->applyUpdates();
                            continue;
                        }
                        const bool savepoint = p->applySavepoint();
                        p->setApplySavepoint(false);
                        const auto restore = qScopeGuard([&] { p->setApplySavepoint(savepoint); });
                        t->dataset->applyUpdates();
                    }
                }

            // The master's change counter of a detail save: written by statement
            // so the master row in memory changes only once the commit is done.
            // A master inserted by this same save has nothing to count.
            if (table != master && master && master->dataset && master->dataset->active() && !master->dataset->isEmpty()
                && !master_was_new && master->flag_field && master->key_fields && !master->key_fields->isEmpty()) {
                rv::ClientDataset* m = master->dataset;
                QString sql = QStringLiteral("update ") + rv::sqlIdentifier(master->table_name) + QStringLiteral(" set ")
                              + rv::sqlIdentifier(master->flag_field->fieldName()) + QStringLiteral("=coalesce(")
                              + rv::sqlIdentifier(master->flag_field->fieldName()) + QStringLiteral(",0)+1 where 1=1");
                rv::db::Params params;
                for (const QString& k : *master->key_fields) {
                    rv::Field* f = m->findField(k);
                    if (!f)
                        continue;
                    sql += QStringLiteral(" and ") + rv::sqlIdentifier(f->fieldName()) + QStringLiteral("=?");
                    params.add(QStringLiteral("P%1").arg(params.count() + 1)).setValue(f->value());
                }
                if (cur_edit_model == 1) {
                    rv::Field* f = master->flag_field;
                    if (f->isNull()) {
                        sql += QStringLiteral(" and ") + rv::sqlIdentifier(f->fieldName()) + QStringLiteral(" is null");
                    } else {
                        sql += QStringLiteral(" and ") + rv::sqlIdentifier(f->fieldName()) + QStringLiteral("=?");
                        params.add(QStringLiteral("P%1").arg(params.count() + 1)).setValue(f->value());
                    }
                }
                update_table_name = master->table_name;
                const int rows = dm->morvi_erp.execute(sql, params);
                if (rows != 1)
                    throw rv::RowChangedError(QStringLiteral("该主记录已被其它用户更改!"),
                                              master->table_desc.trimmed().isEmpty() ? master->table_name.trimmed()
                                                                                      : master->table_desc.trimmed());
                master_counted = true;
            }
            if (on_server)
                transaction = dm->morvi_erp.transactionId();
            // Once the commit begins it ends as the engine ends it: the last
            // stop seen is the one asked for before it.
            step->refuse_stop();
            if (!stop_before && rv::LongStep::stop_requested())
                throw rv::Abort();
            committing = true;
            // The commit of many rows takes long too: the window goes on.
            rv::LongStep::run([&] { dm->commit_trans(desc); });
            break;
        } catch (const std::exception& e) {
            const QString text = rv::error_text(e);
            const int code = rv::db::engine_error_code(e);
            try {
                // Undoing many rows takes long as well.
                rv::LongStep::run([&] { dm->rollback_trans(desc); });
            } catch (...) {
                // The rollback's own failure must not hide the save's.
            }
            update_table_name.clear();
            if (dynamic_cast<const rv::Abort*>(&e)) {
                // Stopped by the user while it waited: nothing was written,
                // the edits stay.
                give_up();
                if (barcode_applied && barcode_save_type_1)
                    record_cancel();
                throw;
            }
            // A save whose note could not be written and whose rollback
            // did not reach every prepared part is in doubt as one cut off
            // in its commit, and says so in its own words.
            const bool note_in_doubt = dynamic_cast<const rv::db::PartsNoteInDoubt*>(&e) != nullptr;
            if (note_in_doubt || connection_gone(e)) {
                // Taken before the drawn numbers are given back, on the row
                // saved (writing the header moved a detail to its first
                // line): should the commit have gone through, they name
                // what was stored.
                if (committing && transaction > 0) {
                    keep_saved_row();
                    const auto* db_error = dynamic_cast<const rv::db::DbError*>(&e);
                    save_in_doubt = Tsave_in_doubt{transaction, db_error && db_error->afterPrepare(),
                                                   current_key(master),
                                                   table != master ? current_key(table) : QVariant()};
                    note_in_doubt_rows(true);
                }
                put_back(written);
                // Before the commit nothing was written: with the server
                // answering again the save goes on over new attachments. A
                // commit cut off is looked into by the next save.
                if (!committing && !reattached_once && reattach_session(false) == Treattach::reattached) {
                    reattached_once = true;
                    continue;
                }
                give_up();
                if (barcode_applied && barcode_save_type_1)
                    record_cancel();
                note_in_doubt_rows(false);
                return refuse(note_in_doubt ? text : rv::db::connection_lost_text());
            }
            // A key another user's unfinished save inserted (the first
            // number of a period: the counter's new row) is held as a
            // locked row is. A duplicate a committed row holds counts as a
            // race only where this save drew a value.
            const bool drew_values = !written.empty();
            const bool held = held_by_another_user(e);
            const bool raced = !held && rv::db::is_duplicate_key(code) && editing && (drawing || drew_values);
            put_back(written);
            if (wait_on_lock_again(held, waited.elapsed())) {
                QThread::msleep(20 * std::min(++conflicts, 10));
                continue;
            }
            if (raced && ++races < attempts) {
                QThread::msleep(20 * races);
                continue;
            }
            give_up();
            // The bar goes before the message comes.
            step.reset();
            if (barcode_applied && barcode_save_type_1)
                record_cancel();
            if (held)
                return refuse(lock_wait_text(edit_state == es_delete ? Theld_command::deletion : Theld_command::save));
            // A record stuck in limbo that could not be ended: already told
            // in the user's words.
            if (rv::db::is_in_limbo(code)) {
                const auto* db_error = dynamic_cast<const rv::db::DbError*>(&e);
                return refuse(drawing && db_error && db_error->limboForeign() ? numbering_limbo_text() : text);
            }
            // The commit's note of its parts could not be written: its own
            // words say where and what to do.
            if (dynamic_cast<const rv::db::PartsNoteError*>(&e))
                return refuse(text);
            if (const auto* changed = dynamic_cast<const rv::RowChangedError*>(&e))
                return refuse(changed_by_other_text(changed->table()));
            // A key the database already holds: named by the fields' captions.
            if (const QString taken = taken_key_text(text); !taken.isEmpty())
                return refuse(taken);
            // A form's own rule (a coding rule set up wrongly) speaks for itself.
            return refuse(drawing_form_values ? rv::error_text(e) : QStringLiteral("system error:\n") + text);
        }
    }
    update_table_name.clear();

    // Committed. The master's counter first, while the lines still hold
    // their changes (so they are not fetched again for it).
    if (master_counted) {
        rv::ClientDataset* m = master->dataset;
        internal_edit = true;
        m->setReadOnly(false);
        try {
            m->edit();
            master->flag_field->setValue(master->flag_field->isNull() ? 1 : master->flag_field->asLargeInt() + 1);
            m->post();
        } catch (...) {
        }
        // Outside its own saves the master of a detail save stays read-only.
        m->setReadOnly(true);
        internal_edit = false;
    }
    // The lines' controls learn the save now, on the saved row, before the
    // re-reads below show their own changes.
    quiet.release();
    // The change logs are accepted now.
    if (table_props)
        for (const auto& t : *table_props)
            if (t->dataset && t->dataset->active())
                t->dataset->mergeChangeLog();
    if (dm->dbc_cmsnx.active())
        dm->dbc_cmsnx.mergeChangeLog();
    if (barcode_applied) {
        dm->dbc_barcode.mergeChangeLog();
        dm->dbc_barcode.refresh();
    }
    step.reset();
    last_stamp_time = session_clock;
    try {
        if (table->auto_refresh) {
            if (editing)
                refresh_saved_record(table);
        } else if (ds->masterSource() && edit_state == es_delete && count_before == 1) {
            ds->refresh();
        }
    } catch (const std::exception& e) {
        // The document is saved; a failed re-read only leaves older values shown.
        rv::msg::error(rv::error_text(e));
    }
    field_links_free();
    // Everything the page held is stored, with the lookups it waited for;
    // what the re-read wrote back came from the database.
    pending_lookups.clear();
    if (ds->changeCount() > 0)
        ds->cancelUpdates();
    keep_saved_row();
    clear_multi_selection(table->grid);
    if (edit_state == es_insert)
        close_fixed_fields();
    focus_button = edit_state;
    image_saved = false;
    return true;
}

int TF_dbchild::save_in_doubt_outcome()
{
    if (!save_in_doubt || !Dm_Data)
        return 0;
    rv::db::Connection& erp = Dm_Data->morvi_erp;
    if (!erp.connected())
        return -1;
    // A prepared part that its owner committed leaves no record; one that
    // was ended otherwise (the limbo resolution at the attach that came
    // before) keeps its outcome there.
    rv::db::TransactionRecord record;
    try {
        record = rv::db::transaction_record(erp, save_in_doubt->transaction);
    } catch (const std::exception&) {
        return -1;
    }
    switch (record.state) {
    case rv::db::TransactionRecord::State::None:
        return save_in_doubt->prepared ? 1 : 0;
    case rv::db::TransactionRecord::State::Committed:
        return 1;
    case rv::db::TransactionRecord::State::RolledBack:
        return 0;
    case rv::db::TransactionRecord::State::Limbo:
        return 2;
    default:
        return -1;
    }
}

namespace {

// The values of a row of the view, without moving to it (calculated fields
// left empty).
QVariantList doubt_values_at(const rv::Dataset* ds, int rec)
{
    QVariantList values;
    const int count = ds->fieldCount();
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values << (ds->field(i)->isCalculated() ? QVariant() : ds->valueAt(rec, i));
    return values;
}

// A row's key as locate takes it (one value, or a list of them).
QVariant doubt_key_at(const Ttable_property_rec* t, int rec)
{
    const rv::Dataset* ds = t->dataset;
    QVariantList values;
    for (const QString& k : *t->key_fields) {
        const rv::Field* f = ds->findField(k);
        int i = 0;
        while (f && i < ds->fieldCount() && ds->field(i) != f)
            ++i;
        if (!f || i == ds->fieldCount())
            return QVariant();
        values << ds->valueAt(rec, i);
    }
    return values.size() == 1 ? values.first() : QVariant(values);
}

rv::Bookmark doubt_parent_row(const rv::Dataset* ds)
{
    const rv::DataSource* source = ds->masterSource();
    return source && source->dataset() && source->dataset()->active() ? source->dataset()->bookmark()
                                                                      : rv::Bookmark();
}

// Equal as stored: a text read back from a fixed-width column comes padded.
bool doubt_same(const QVariant& a, const QVariant& b)
{
    if (a.isNull() != b.isNull())
        return false;
    if (a == b)
        return true;
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        auto bare = [](QString s) {
            while (s.endsWith(u' '))
                s.chop(1);
            return s;
        };
        return bare(a.toString()) == bare(b.toString());
    }
    return false;
}

// The master's link fields of a detail (filled by the detail's insert).
bool doubt_link_field(const rv::Dataset* ds, const QString& name)
{
    if (!ds->masterSource())
        return false;
    for (const QString& l : ds->masterFields().split(u';', Qt::SkipEmptyParts))
        if (l.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// What each post writes on its own (who changed the row, its change
// counter): never the user's typing, and written anew by the change saved.
bool doubt_stamp(const Ttable_property_rec* t, const rv::Field* f)
{
    static const QStringList stamps{QStringLiteral("MODIFIER"), QStringLiteral("MODI_DATE"),
                                    QStringLiteral("EDIT_USERNO"), QStringLiteral("flag")};
    return f == t->flag_field || stamps.contains(f->fieldName(), Qt::CaseInsensitive);
}

// A change the user made on the page after the save in doubt was refused.
struct Tdoubt_change {
    enum Kind { changed, added, deleted };
    Ttable_property_rec* table = nullptr;
    Kind kind = changed;
    QVariant key;
    // Field and the value typed afterwards.
    std::vector<std::pair<QString, QVariant>> fields;
    // The row as the save in doubt wrote it (of a changed or deleted row).
    QVariantList sent;
};

} // namespace

void TF_dbchild::note_in_doubt_rows(bool sent)
{
    if (!save_in_doubt || !table_props)
        return;
    // Taken while a failed save is being told: a row that cannot be read
    // leaves nothing to lay over the stored document (the page is read
    // again as it is), never a second failure.
    try {
        if (sent) {
            save_in_doubt->tables.clear();
            for (const auto& t : *table_props) {
                rv::ClientDataset* ds = t->dataset;
                if (!ds || t->is_script || !ds->active() || ds->isEmpty() || !t->key_fields
                    || t->key_fields->isEmpty())
                    continue;
                Tsave_in_doubt::Ttable kept{t.get(), doubt_parent_row(ds), {}};
                // Of a list of documents only the one saved.
                const bool list = !ds->masterSource();
                const int last = list ? ds->recNo() : ds->recordCount();
                for (int r = list ? ds->recNo() : 1; r >= 1 && r <= last; ++r)
                    kept.rows.push_back({ds->bookmarkAt(r), doubt_key_at(t.get(), r), doubt_values_at(ds, r), {}});
                save_in_doubt->tables.push_back(std::move(kept));
            }
            return;
        }
        for (auto& kept : save_in_doubt->tables) {
            const rv::ClientDataset* ds = kept.table->dataset;
            for (auto& row : kept.rows)
                if (const int r = ds && ds->active() ? ds->recNoOf(row.row) : 0)
                    row.left = doubt_values_at(ds, r);
        }
    } catch (const std::exception&) {
        save_in_doubt->tables.clear();
    }
}

std::optional<bool> TF_dbchild::save_edits_after_doubt(const Tsave_in_doubt& in_doubt, bool show_messages)
{
    if ((edit_state != es_insert && edit_state != es_modify) || in_doubt.tables.empty() || !table_props)
        return std::nullopt;
    auto caption_of_table = [](const Ttable_property_rec* t) {
        return t->table_desc.trimmed().isEmpty() ? t->table_name.trimmed() : t->table_desc.trimmed();
    };
    // A line is named by its own key (without its document's).
    auto row_name = [&](const Ttable_property_rec* t, const QVariant& key) {
        if (!t->dataset || !t->dataset->masterSource())
            return caption_of_table(t);
        const QVariantList values = key.typeId() == QMetaType::QVariantList ? key.toList() : QVariantList{key};
        QStringList own;
        for (qsizetype i = 0; i < t->key_fields->size() && i < values.size(); ++i)
            if (!doubt_link_field(t->dataset, t->key_fields->at(i)))
                own << values[i].toString().trimmed();
        return caption_of_table(t) + QStringLiteral("(") + own.join(u'/') + QStringLiteral(")");
    };
    auto caption_of_field = [&](const Ttable_property_rec* t, const QString& name) {
        const TField_property_rec* rec = get_field_property(t->table_no, name);
        return QStringLiteral("【%1】").arg(rec && !rec->field_nm.isEmpty() ? caption_without_band(rec->field_nm)
                                                                         : name);
    };
    // A row still being typed into is part of what the user changed.
    try {
        for (const auto& kept : in_doubt.tables)
            if (kept.table->dataset && kept.table->dataset->active())
                kept.table->dataset->checkBrowseMode();
    } catch (const std::exception& e) {
        // The next save learns again how the save in doubt ended.
        save_in_doubt = in_doubt;
        return refuse_save(rv::error_text(e), show_messages);
    }

    std::vector<Tdoubt_change> changes;
    QStringList not_kept;
    for (const auto& kept : in_doubt.tables) {
        Ttable_property_rec* t = kept.table;
        rv::ClientDataset* ds = t->dataset;
        if (!ds || !ds->active())
            continue;
        const bool list = !ds->masterSource();
        // Rows shown for another document or line than the saved one cannot
        // be told apart from it.
        const bool moved = list ? kept.rows.empty() || !(ds->bookmark() == kept.rows.front().row)
                                : !(doubt_parent_row(ds) == kept.parent);
        if (moved) {
            if (ds->changeCount() > 0)
                not_kept << caption_of_table(t) + QStringLiteral(":无法与已保存的单据对应");
            continue;
        }
        std::vector<bool> seen(std::size_t(ds->recordCount()) + 1, false);
        for (const auto& row : kept.rows) {
            if (row.left.isEmpty())
                continue;
            const int r = ds->recNoOf(row.row);
            if (r == 0) {
                changes.push_back({t, Tdoubt_change::deleted, row.key, {}, row.sent});
                continue;
            }
            seen[std::size_t(r)] = true;
            const QVariantList now = doubt_values_at(ds, r);
            Tdoubt_change change{t, Tdoubt_change::changed, row.key, {}, row.sent};
            for (int i = 0; i < ds->fieldCount(); ++i) {
                const rv::Field* f = ds->field(i);
                if (!f->isCalculated() && !doubt_stamp(t, f) && !doubt_same(now[i], row.left[i]))
                    change.fields.emplace_back(f->fieldName(), now[i]);
            }
            if (!change.fields.empty())
                changes.push_back(std::move(change));
        }
        if (list)
            continue;
        for (int r = 1; r <= ds->recordCount(); ++r) {
            if (seen[std::size_t(r)])
                continue;
            const QVariantList now = doubt_values_at(ds, r);
            Tdoubt_change change{t, Tdoubt_change::added, doubt_key_at(t, r), {}, {}};
            for (int i = 0; i < ds->fieldCount(); ++i)
                if (!ds->field(i)->isCalculated() && !doubt_link_field(ds, ds->field(i)->fieldName()))
                    change.fields.emplace_back(ds->field(i)->fieldName(), now[i]);
            changes.push_back(std::move(change));
        }
    }
    if (changes.empty() && not_kept.isEmpty())
        return std::nullopt;

    // The line the user is on stays the current one.
    Ttable_property_rec* const user_table = cur_table;
    const QVariant user_row = user_table && user_table->dataset && user_table->dataset->masterSource()
                                  ? current_key(user_table)
                                  : QVariant();
    // The stored document, read again, takes the user's changes as a change
    // of it: a new document saved in doubt is now modified.
    read_tables_again(in_doubt.master_key, in_doubt.row_key);
    field_links_free();
    image_saved = false;
    if (edit_state == es_insert) {
        set_edit_state(this, es_modify);
        if (cur_table)
            apply_field_states(cur_table, cur_table->dataset, true);
    }
    int laid = 0;
    for (const Tdoubt_change& change : changes) {
        Ttable_property_rec* t = change.table;
        rv::ClientDataset* ds = t->dataset;
        const QString name = row_name(t, change.key);
        if (!ds || !ds->active()) {
            not_kept << name + QStringLiteral(":无法与已保存的单据对应");
            continue;
        }
        const bool was_read_only = ds->readOnly();
        ds->setReadOnly(false);
        try {
            const QString keys = t->key_fields->join(u';');
            const bool found = change.kind != Tdoubt_change::added && !ds->isEmpty() && ds->locate(keys, change.key);
            // A row someone else changed since the save in doubt wrote it
            // keeps their values whole: the user's typing went with the row
            // as it was (a quantity with its price), and laying part of it
            // over another user's change would mix the two.
            QStringList changed_by_other;
            if (found)
                for (int i = 0; i < ds->fieldCount() && i < change.sent.size(); ++i) {
                    const rv::Field* f = ds->field(i);
                    if (!f->isCalculated() && !doubt_stamp(t, f)
                        && f->providerFlags().testFlag(rv::ProviderFlag::InUpdate)
                        && !doubt_same(f->value(), change.sent[i]))
                        changed_by_other << caption_of_field(t, f->fieldName());
                }
            if (!changed_by_other.isEmpty()) {
                not_kept << name + QStringLiteral(":") + changed_by_other.join(QString())
                                + QStringLiteral("已被其他用户修改");
            } else if (change.kind == Tdoubt_change::deleted) {
                if (found) {
                    ds->deleteRecord();
                    ++laid;
                }
            } else if (change.kind == Tdoubt_change::changed && !found) {
                not_kept << name + QStringLiteral(":已被其他用户删除");
            } else {
                if (change.kind == Tdoubt_change::added)
                    ds->append();
                else
                    ds->edit();
                QStringList refused;
                for (const auto& [field, typed] : change.fields) {
                    rv::Field* f = ds->findField(field);
                    // Set already by a value set before it (an amount
                    // by its quantity).
                    if (!f || doubt_same(f->value(), typed))
                        continue;
                    try {
                        f->setValue(typed);
                    } catch (const std::exception& e) {
                        refused << caption_of_field(t, field) + rv::error_text(e);
                    }
                }
                ds->post();
                ++laid;
                if (!refused.isEmpty())
                    not_kept << name + QStringLiteral(":") + refused.join(QStringLiteral("、"));
            }
        } catch (const std::exception& e) {
            try {
                ds->cancel();
            } catch (...) {
            }
            not_kept << name + QStringLiteral(":") + rv::error_text(e);
        }
        ds->setReadOnly(was_read_only);
    }
    if (user_row.isValid() && user_table->dataset->active() && !user_table->dataset->isEmpty()) {
        try {
            user_table->dataset->locate(user_table->key_fields->join(u';'), user_row);
        } catch (const std::exception&) {
            // Gone: the row the changes left current stays.
        }
    }

    const QString stored = QStringLiteral("连接断开之前单据已经保存,页面已重新读取。");
    const QString lost = not_kept.isEmpty()
                             ? QString()
                             : QStringLiteral("\n以下之后输入的修改没有保存,请核对后重新输入:\n")
                                   + not_kept.join(u'\n');
    auto tell = [&](const QString& text, bool warn) {
        if (!show_messages)
            last_error = text;
        else if (warn)
            rv::msg::warning(text);
        else
            rv::msg::info(text);
    };
    if (laid == 0) {
        focus_button = edit_state;
        tell(stored + lost, !lost.isEmpty());
        return true;
    }
    const bool saved = save_document(show_messages);
    if (saved)
        tell(stored + QStringLiteral("之后输入的修改已作为对该单据的修改保存。") + lost, !lost.isEmpty());
    else if (!lost.isEmpty())
        tell(stored + lost, true);
    return saved;
}
