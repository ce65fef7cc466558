// TF_dbchild: building the form from its metadata, its datasets and select
// texts, query and refresh.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "dataform/query_dialog.h"

#include "shell/main_window.h"

#include "platform/data/column_text.h"
#include "platform/grid/tree_list.h"

#include "script/sql_rewrite.h"

#include "core/config.h"
#include "core/dates.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/helpers_ui.h"
#include "core/login_checks.h"
#include "core/query_params.h"

#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/wait_cursor.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTabWidget>

#include <algorithm>
#include <exception>

namespace {

bool is_date_type(rv::FieldType t)
{
    return t == rv::FieldType::Date;
}
bool is_time_type(rv::FieldType t)
{
    return t == rv::FieldType::Date || t == rv::FieldType::Time || t == rv::FieldType::DateTime;
}
bool is_float_type(rv::FieldType t)
{
    return t == rv::FieldType::Float || t == rv::FieldType::Double || t == rv::FieldType::Decimal;
}
bool is_numeric_type(rv::FieldType t)
{
    return is_float_type(t) || t == rv::FieldType::SmallInt || t == rv::FieldType::Integer
        || t == rv::FieldType::BigInt;
}

// The columns the form stamps into a row itself: who made or changed it and
// when, for which company and group, and the change counter "flag". A new
// row's maker decides whether a user without the right to change other users'
// rows may go on with it, and the check compares the row's counter with the
// stored one before a line is saved. Where the program's fields leave such a
// column out, the saves still write it (the counter also locks the update
// under edit model 1, as a listed one does): else the row would hold a maker
// and a count the database never sees, and a document just saved would read
// as another user's, or as changed by another user.
void give_unlisted_stamps_their_flags(rv::Dataset* dataset, const Ttable_property_rec* table,
                                      const Tfield_list& fields)
{
    static const char* const stamps[] = {"ADD_USERNO",  "CREATOR",  "USR_GROUP", "COMPANY", "CREATE_DATE",
                                         "EDIT_USERNO", "MODIFIER", "MODI_DATE", "FLAG"};
    if (!dataset)
        return;
    for (const char* name : stamps) {
        rv::Field* f = dataset->findField(QString::fromLatin1(name));
        if (!f || f->isCalculated())
            continue;
        const QString relation = f->def().relation.trimmed();
        if (!relation.isEmpty() && relation.compare(table->table_name.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        const bool listed = std::any_of(fields.begin(), fields.end(), [&](const auto& rec) {
            return rec->table_no == table->table_no && rec->field_no.compare(f->fieldName(), Qt::CaseInsensitive) == 0;
        });
        if (listed)
            continue;
        rv::ProviderFlags flags = rv::ProviderFlag::InUpdate;
        if (cur_edit_model == 1 && f->fieldName().compare(QLatin1String("flag"), Qt::CaseInsensitive) == 0)
            flags |= rv::ProviderFlag::InWhere;
        f->setProviderFlags(flags);
    }
}

void apply_bound(rv::db::Params& params, const std::vector<std::pair<QString, QVariant>>& bound)
{
    for (const auto& [name, value] : bound)
        params.setValue(name, value);
}

} // namespace

// --- the build -------------------------------------------------------------------

void TF_dbchild::build_data_form()
{
    load_table_property();
    load_check_property();
    set_cur_table(nullptr);
    if (!table_props)
        return;
    for (size_t i = 0; i < table_props->size(); ++i) {
        Ttable_property_rec* table = (*table_props)[i].get();
        load_assist_menus(table);
        rv::ClientDataset& cache = select_field_perty(table->table_no);
        create_table_container(&cache, table);
        bind_table_components(table);
        QStringList sort_list;
        load_field_property(table, &cache, sort_list);
        sort_list.sort();
        if (!table->is_script) {
            add_collection_columns(table);
            const QString sql = build_table_sql(table, true, true);
            prepare_table_dataset(table, sql);
            set_display_formats(table, table->sql_dataset);
            set_master_detail(table->dataset, table);
        }
        create_size_fields(table->dataset, table->table_no);
        {
            // The rows are read in a step, the menu's when it opens the
            // program and one of its own otherwise (a program window an
            // extension opens): in a step they are fetched a run at a time in
            // its worker, where a call to a server runs in place. Fetched
            // from the window's thread outside a step, every row's call to a
            // server would be handed to the worker and waited for on its own,
            // and the window would show nothing for the whole read. A stop
            // ends the opening: no form.
            rv::LongStep step(rv::LongStep::running() ? QString() : QStringLiteral("正在读取数据"));
            open_table(table);
        }
        if (!table->is_script && table->dataset)
            create_dataset_fields(table->dataset, false);
        bind_field_property(table, table->dataset);
        create_field_ctrls(table);
        if (QWidget* grid = create_table_grid(table)) {
            const bool built = program && program->auto_build;
            if (auto* tree = qobject_cast<rv::TreeList*>(grid)) {
                if (built)
                    build_tree_columns(tree, sort_list, table);
            } else if (rv::GridView* view = grid_view(grid)) {
                if (built && view->kind() == rv::ViewKind::Banded)
                    build_banded_columns(view, sort_list, table);
                else if (built)
                    build_table_columns(view, sort_list, table);
                else if (view->kind() == rv::ViewKind::Banded)
                    apply_cross_columns(view, table);
                if (view->columns().end() != std::find_if(view->columns().begin(), view->columns().end(),
                                                          [](rv::GridColumn* c) { return c->summary.present; }))
                    view->setFooterVisible(true);
            }
            set_grid_view_options(grid, table, 1, 0);
            load_grid_layout(table);
            fit_grid_width(grid);
        } else {
            set_grid_view_options(table->grid, table, 1, 0);
        }
        set_edit_panel_ends(table);
        set_grid_data_options(table);
        set_table_layout(table);
    }
    // Image controls, size fields, multi-level audits and check captions
    // come with their own operations.
    set_bill_fields();
    check_bill_fields();
    // Enter moves on like Tab from box to box of an edit panel (and so
    // leaves a box whose code is then looked up); a grid keeps Enter to
    // itself. Decided by where the focus is, for every layout.
    for (const auto& t : *table_props) {
        rv::EnterAsTab::markArea(t->edit_panel, true);
        rv::EnterAsTab::markArea(t->grid, false);
    }
    install_value_help();
    attach_table_popups();
    const QString multilevel = check_build_multilevel_sql();
    if (!multilevel.isEmpty()) {
        rv::msg::warning(multilevel);
        for (Tcheck_property_rec* c : check_flows())
            if (c->is_spec)
                c->can_check = c->can_uncheck = c->has_right = false;
    }
    set_check_captions();
    if (!cur_check)
        if (Tcheck_property_rec* flow = get_check_property(QStringLiteral("01"), def_check_id))
            set_cur_check(flow);
    load_unique_defs();
    apply_form_params();
}

// --- select text -------------------------------------------------------------------

bool TF_dbchild::sees_all_records(Ttable_property_rec* table)
{
    if (!table || !table->dataset)
        return true;
    if (can_cross_query)
        return true;
    if (!get_field_property(table->table_no, QStringLiteral("CREATOR")))
        return true;
    return !(table->query_sql.contains(QLatin1String("SELECT ")) && table->query_sql.contains(QLatin1String("FROM")));
}

void TF_dbchild::set_creator_where(Ttable_property_rec* table)
{
    if (!table || sees_all_records(table) || table->has_data(QStringLiteral("mastersource")))
        return;
    add_creator_where(*table, cur_user_nm);
}

QString TF_dbchild::build_table_sql(Ttable_property_rec* table, bool with_param_sql, bool with_order,
                                    Tselect_text* bound)
{
    if (!table)
        return QString();
    set_creator_where(table);
    Tselect_text text = compose_table_sql(*table, with_param_sql, with_order);
    if (!text.sql.isEmpty())
        text.sql = rvs::sql_translate(text.sql);
    if (bound)
        *bound = text;
    return text.sql;
}

void TF_dbchild::prepare_table_dataset(Ttable_property_rec* table, const QString& sql)
{
    if (!table || !table->sql_dataset)
        return;
    rv::SqlQuery* q = table->sql_dataset;
    q->close();
    q->setSql(sql);
    if (table->dataset) {
        table->dataset->setCommandText(QString());
        table->dataset->fetchParams();
    }
    // Parameter types from extension "00" come with the extensions; until
    // then every parameter is a text without value.
    params_clear(q->params(), false);
    params_null_unassigned(q->params());
    apply_bound(q->params(), table->bound_params);
    if (table->dataset) {
        params_clear(table->dataset->params(), false);
        params_null_unassigned(table->dataset->params());
    }
    // The field definitions come from preparing the statement; running it
    // here would fetch every row once more before the table is opened.
    q->describe();
    dataset_rebuild_fields(*q, {}, false);
}

void TF_dbchild::apply_provider_flags(TField_property_rec* rec, rv::Field* field)
{
    rv::ProviderFlags flags;
    if (rec->can_update)
        flags |= rv::ProviderFlag::InUpdate;
    if (rec->can_where)
        flags |= rv::ProviderFlag::InWhere;
    // Edit model 1 locks optimistically on the flag column.
    if (cur_edit_model == 1 && field->fieldName().compare(QLatin1String("flag"), Qt::CaseInsensitive) == 0)
        flags |= rv::ProviderFlag::InWhere;
    field->setProviderFlags(flags);
    if (!rec->can_update && !rec->can_where)
        field->setRequired(!rec->can_null);
}

void TF_dbchild::set_display_formats(Ttable_property_rec* table, rv::SqlQuery* dataset)
{
    if (!table || !dataset || !field_props)
        return;
    dataset->setTag(table->table_no.toInt());
    for (const auto& rec : *field_props) {
        if (rec->table_no != table->table_no)
            continue;
        rv::Field* f = dataset->findField(rec->field_no);
        if (!f)
            continue;
        apply_provider_flags(rec.get(), f);
        const QString format = rec->option(QStringLiteral("format"));
        if (!rec->ctrl_class.isEmpty() && !format.isEmpty()) {
            const rv::FieldType t = f->dataType();
            if (t == rv::FieldType::Date || t == rv::FieldType::DateTime) {
                f->setDisplayFormat(format);
                f->setEditMask(QStringLiteral("####/##/##"));
            } else if (is_float_type(t)) {
                if (ctrl_class_of(rec.get()).kind != CtrlKind::Money)
                    f->setDisplayFormat(format);
            } else {
                f->setEditMask(format);
            }
        }
        f->setDisplayLabel(caption_without_band(rec->field_nm));
    }
    give_unlisted_stamps_their_flags(dataset, table, *field_props);
}

void TF_dbchild::bind_field_property(Ttable_property_rec* table, rv::ClientDataset* dataset)
{
    if (!table || !dataset || !field_props)
        return;
    table->key_where.clear();
    for (int i = int(field_props->size()) - 1; i >= 0; --i) {
        TField_property_rec* rec = (*field_props)[size_t(i)].get();
        if (rec->table_no != table->table_no)
            continue;
        rv::Field* f = dataset->findField(rec->field_no);
        if (!f) {
            if (table->rec_id_field == rec)
                table->rec_id_field = nullptr;
            auto owned = std::move((*field_props)[size_t(i)]);
            field_props->erase(field_props->begin() + i);
            free_field_property(std::move(owned));
            continue;
        }
        rec->tfield = f;
        apply_provider_flags(rec, f);
        if (rec->can_where)
            table->key_where += QStringLiteral(" and ") + f->fieldName() + QStringLiteral("=:") + f->fieldName();
        const QString format = rec->option(QStringLiteral("format"));
        if (!rec->ctrl_class.isEmpty() && rec->options && !format.isEmpty()) {
            const rv::FieldType t = f->dataType();
            if (is_date_type(t)) {
                f->setDisplayFormat(format);
                f->setEditMask(QStringLiteral("9999/99/99"));
            } else if (t == rv::FieldType::DateTime || is_numeric_type(t)) {
                f->setDisplayFormat(format);
            } else {
                f->setEditMask(format);
            }
        }
        if (rec->can_show) {
            if (is_time_type(f->dataType()) && rec->options && !rec->has_option(QStringLiteral("format"))) {
                f->onGetText = [this](rv::Field& fld, QString& text, bool display) {
                    field_Get_dateText(fld, text, display);
                };
                f->onSetText = [this](rv::Field& fld, const QString& text) { field_Set_dateText(fld, text); };
            }
            if (rec->items_coded)
                f->onGetText = [this](rv::Field& fld, QString& text, bool display) {
                    OnGetText_for_list(fld, text, display);
                };
            else if (rec->hide_zero)
                f->onGetText = [this](rv::Field& fld, QString& text, bool display) {
                    OnGetText_for_hide_zero(fld, text, display);
                };
            if (rv::yes_no(rec->option(QStringLiteral("is_size")), Qt::CaseInsensitive)) {
                rec->is_size_text = true;
                f->onGetText = [this](rv::Field& fld, QString& text, bool display) {
                    OnGetText_for_tran_size(fld, text, display);
                };
            }
        } else {
            f->onGetText = [this](rv::Field& fld, QString& text, bool display) { field_hideText(fld, text, display); };
            f->setProviderFlags(f->providerFlags() & ~rv::ProviderFlags(rv::ProviderFlag::InUpdate));
            if (f->isBlob()) {
                f->setVisible(false);
                rec->show_column = false;
            }
        }
        f->setVisible(rec->show_column);
        f->setDisplayLabel(caption_without_band(rec->field_nm));
        if (rec->default_value.compare(QLatin1String("rec_id"), Qt::CaseInsensitive) == 0)
            table->rec_id_field = rec;
        // A line's key typed longer than its column (a line number past what
        // the field holds) is refused where it is typed: only the save would
        // refuse it otherwise, and no other line could be saved meanwhile.
        if (rec->can_where && table->table_no != QLatin1String("01") && !f->onSetText && text_field_length(f) > 0
            && !ctrl_class_of(rec).help_button)
            f->onSetText = [rec](rv::Field& fld, const QString& text) {
                const int limit = text_field_length(&fld);
                if (limit > 0 && text_length(QString(text).remove(QRegularExpression(QStringLiteral("\\s+$")))) > limit)
                    throw rv::DataError(too_long_text(caption_without_band(rec->field_nm), limit));
                fld.setAsString(text);
            };
    }
    give_unlisted_stamps_their_flags(dataset, table, *field_props);
    for (const auto& rec : *field_props)
        if (rec->table_no == table->table_no)
            bind_calc_field(rec.get());
}

void TF_dbchild::set_master_detail(rv::ClientDataset* dataset, Ttable_property_rec* table)
{
    if (!dataset || !table)
        return;
    if (!table->data) {
        dataset->setMasterSource(nullptr);
        dataset->setPacketRecords(-1);
        return;
    }
    if (table->has_data(QStringLiteral("mastersource"))) {
        const QString name = table->data_value(QStringLiteral("mastersource"));
        if (!name.isEmpty()) {
            auto* source = qobject_cast<rv::DataSource*>(find_component_by_name(this, name, 1, 256));
            if (source) {
                dataset->setMasterSource(source);
            } else {
                dataset->setMasterSource(nullptr);
                rv::msg::error(QStringLiteral("传入的主表关系有误:") + name);
            }
            dataset->setPacketRecords(0);
        } else {
            dataset->setMasterSource(nullptr);
            dataset->setPacketRecords(-1);
        }
    }
    if (dataset->masterSource() && dataset->masterFields().isEmpty()) {
        if (table->has_data(QStringLiteral("masterfields"))) {
            const QString master_fields = table->data_value(QStringLiteral("masterfields"));
            const QString index = table->data_value(QStringLiteral("indexfieldnames"));
            dataset->setIndexFieldNames(index.isEmpty() ? master_fields.toUpper() : index.toUpper());
            dataset->setMasterFields(master_fields);
        } else {
            rv::msg::error(QStringLiteral("没有设置主从关系!"));
        }
    }
    if (!dataset->masterSource())
        dataset->setPacketRecords(-1);
}

// --- opening -----------------------------------------------------------------------

void TF_dbchild::open_table(Ttable_property_rec* table)
{
    if (!table || table->is_script || !table->dataset)
        return; // script tables open through the script engine's seam
    rv::ClientDataset* ds = table->dataset;
    ds->close();
    params_clear(ds->params(), false);
    params_fill_sys(ds->params());
    fill_params(ds->params());
    apply_bound(ds->params(), table->bound_params);
    params_null_unassigned(ds->params());
    ds->open();
    table->data_size = ds->dataSize();
}

void TF_dbchild::open_all_tables()
{
    if (Tparam_rec* series = find_param(QStringLiteral("series_no"), QStringLiteral("00"))) {
        set_size_series(series->value);
        Tparam_rec* type = find_param(QStringLiteral("size_type"), QStringLiteral("00"));
        set_size_type(type ? type->value : QString());
    }
    if (!table_props)
        return;
    // A long read shows its progress and may be stopped; the tables on view
    // are kept until then and come back as they were when it is.
    rv::LongStep step(QStringLiteral("正在读取数据"));
    const Tkept_page kept = keep_page();
    try {
        for (const auto& t : *table_props) {
            if (t->is_script || !t->dataset)
                continue;
            rv::ClientDataset* ds = t->dataset;
            if (!ds->masterSource()) {
                ds->close();
                if (t->sql_dataset)
                    t->sql_dataset->close();
                if (ds != dbc_m)
                    params_copy(dbc_m->params(), ds->params());
                apply_bound(ds->params(), t->bound_params);
                params_null_unassigned(ds->params());
                ds->open();
            } else {
                ds->refresh();
            }
        }
    } catch (const rv::Abort&) {
        // Stopped by the user: the tables read with the conditions before.
        read_stopped = true;
        give_back_page(kept, QString());
        return;
    } catch (const std::exception& e) {
        // Cut off halfway: the page as it was, or emptied whole.
        open_error = give_back_page(kept, rv::error_text(e));
        if (!open_quietly)
            rv::msg::error(open_error);
        return;
    }
    if (std::exchange(page_unread, false))
        refresh_buttons(button_state);
}

TF_dbchild::Tkept_page TF_dbchild::keep_page() const
{
    Tkept_page kept;
    if (!table_props)
        return kept;
    for (const auto& t : *table_props) {
        if (t->is_script || !t->dataset || !t->dataset->active())
            continue;
        auto rows = t->dataset->keepRows();
        if (!rows) {
            kept.whole = false;
            continue;
        }
        kept.tables.push_back({t.get(), std::move(rows), t->dataset->params()});
    }
    return kept;
}

QString TF_dbchild::give_back_page(const Tkept_page& kept, const QString& failure)
{
    if (!table_props)
        return failure;
    // Lines first, their header last: a header closed or given back while
    // its lines are open would have them read again from the server.
    for (auto it = table_props->rbegin(); it != table_props->rend(); ++it)
        if (!(*it)->is_script && (*it)->dataset)
            (*it)->dataset->close();
    bool whole = kept.whole;
    for (const Tkept_page::Table& k : kept.tables) {
        if (!whole)
            break;
        rv::ClientDataset* ds = k.table->dataset;
        ds->params() = k.params;
        // The rows come back as they stood, current row included: nothing
        // is checked or looked up again on their way (the server may be the
        // one that failed), and each table's controls are told once it is
        // in, before its lines come back.
        ds->disableControls();
        try {
            whole = ds->restoreRows(k.rows);
        } catch (...) {
            whole = false;
        }
        ds->enableControls();
    }
    if (whole) {
        if (page_unread)
            refresh_buttons(button_state);
        return failure;
    }
    for (auto it = table_props->rbegin(); it != table_props->rend(); ++it)
        if (!(*it)->is_script && (*it)->dataset)
            (*it)->dataset->close();
    page_unread = true;
    refresh_buttons(button_state);
    QString told = failure;
    told.replace(QStringLiteral("页面保持原样。"), QString());
    told.replace(QStringLiteral("页面保持原样"), QString());
    return told + QStringLiteral("页面的数据已清空,请点击刷新或查询重新读取。");
}

void TF_dbchild::open_failed(const std::exception& e)
{
    open_error = rv::error_text(e);
    if (!open_quietly)
        rv::msg::error(open_error);
}

void TF_dbchild::create_dataset_fields(rv::Dataset* dataset, bool clear_only)
{
    if (dataset)
        dataset_rebuild_fields(*dataset, {}, clear_only);
}

void TF_dbchild::recreate_fields(rv::Dataset* dataset, bool clear_only)
{
    create_dataset_fields(dataset, clear_only);
}

void TF_dbchild::recreate_stat_fields(rv::Dataset* dataset, bool clear_only)
{
    create_dataset_fields(dataset, clear_only);
}

// --- form parameters ----------------------------------------------------------------

void TF_dbchild::apply_form_params()
{
    if (!program)
        return;
    for (const QString& line : program->data) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (key != QLatin1String("height") && key != QLatin1String("visible") && key != QLatin1String("caption"))
            continue;
        for (const QString& pair : line.mid(eq + 1).split(QLatin1Char(','))) {
            const qsizetype at = pair.indexOf(QLatin1Char('='));
            if (at < 0)
                continue;
            const QString name = pair.left(at).trimmed();
            const QString value = pair.mid(at + 1).trimmed();
            QWidget* w = find_control_by_name(this, name, 1, 256);
            if (!w)
                continue;
            auto* tabs = w->parentWidget() ? qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()) : nullptr;
            if (key == QLatin1String("height")) {
                bool ok = false;
                const int h = value.toInt(&ok);
                if (ok)
                    w->resize(w->width(), h);
            } else if (key == QLatin1String("visible")) {
                if (value.isEmpty())
                    continue;
                if (tabs && tabs->indexOf(w) >= 0)
                    tabs->setTabVisible(tabs->indexOf(w), value != QLatin1String("N"));
                else
                    w->setVisible(value != QLatin1String("N"));
            } else if (tabs && tabs->indexOf(w) >= 0) {
                tabs->setTabText(tabs->indexOf(w), value);
            }
        }
    }
}

// --- query and refresh ---------------------------------------------------------------

bool TF_dbchild::data_query()
{
    dbs_m->close();
    rv::WaitCursor busy;
    bool reopened = false;
    // The query dialog closes the tables before it reads them with its
    // conditions: the rows on view are kept until then, and come back when
    // the user stops the read. The conditions stay the dialog's, for the
    // next 刷新.
    std::vector<std::pair<rv::ClientDataset*, std::shared_ptr<rv::Dataset::KeptRows>>> kept;
    if (table_props)
        for (const auto& t : *table_props)
            if (!t->is_script && t->dataset && !t->dataset->masterSource())
                if (auto rows = t->dataset->keepRows())
                    kept.emplace_back(t->dataset, std::move(rows));
    read_stopped = false;
    auto give_back = [&] {
        if (!read_stopped)
            return;
        for (auto& [ds, rows] : kept) {
            ds->close();
            ds->restoreRows(rows);
        }
    };
    try {
        if (TF_child::data_query()) {
            Textend_rec* ext = find_extend(QStringLiteral("00"));
            if (ext && ext->show_form && query_dialog_runner()) {
                rv::db::Params& ps = dbc_m->params();
                // The dialog fills the table's parameters; left without a
                // query, the table keeps the values it was read with (the
                // user's range among them), or a refresh would read others.
                const rv::db::Params read_with = ps;
                params_clear(ps, false);
                params_fill_sys(ps);
                fill_params(ps);
                fill_query_defaults(ps);
                restore_param_values(QStringLiteral("00"));
                const int answer = query_dialog_runner()(*this, QStringLiteral("00"), &ps);
                give_back();
                if (answer == -1) {
                    ps = read_with;
                    field_links_free();
                    show_record_count(current_dataset());
                    return false;
                }
            } else {
                open_all_tables();
            }
            reopened = true;
            build_stat_view(cur_table);
            if (cur_table && cur_table->table_name.isEmpty() && cur_table->dataset)
                cur_table->dataset->setFiltered(true);
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    field_links_free();
    show_record_count(current_dataset());
    if (F_main)
        F_main->show_progress(false, 0, false, 0);
    return reopened;
}

bool TF_dbchild::apply_query_params(QString* error)
{
    open_error.clear();
    // Told once, here, whichever layout's opening failed.
    open_quietly = true;
    try {
        save_param_values(QStringLiteral("00"));
        open_all_tables();
    } catch (const std::exception& e) {
        open_error = rv::error_text(e);
    }
    open_quietly = false;
    if (open_error.isEmpty())
        return true;
    if (error)
        *error = open_error;
    else
        rv::msg::error(open_error);
    return false;
}

void TF_dbchild::save_param_values(const QString& extend_no)
{
    if (!param_list || !saved_values || !saved_values2)
        return;
    for (const auto& p : *param_list) {
        if (p->extend_no != extend_no || !p->can_show)
            continue;
        list_set_value(*saved_values, p->param_no, p->value.isEmpty() ? QStringLiteral(" ") : p->value);
        list_set_value(*saved_values2, p->param_no,
                       p->value_text.isEmpty() ? QStringLiteral(" ") : p->value_text);
    }
}

void TF_dbchild::restore_param_values(const QString& extend_no)
{
    if (!param_list || !saved_values || !saved_values2)
        return;
    for (const auto& p : *param_list) {
        if (p->extend_no != extend_no || !p->can_show || p->default_type == QLatin1String("2"))
            continue;
        if (!list_has_name(*saved_values, p->param_no))
            continue;
        p->value = list_value(*saved_values, p->param_no).trimmed();
        p->value_text = list_value(*saved_values2, p->param_no).trimmed();
    }
}

void TF_dbchild::data_refresh()
{
    if (!table_props)
        return;
    rv::LongStep step(QStringLiteral("正在刷新"));
    // A read stopped or failed leaves the page as it was, its summary too.
    if (read_tables_again())
        refresh_stat_views();
    // The rows read again may be more or fewer: the status line counts them.
    if (active_child_form == this)
        show_record_count(current_dataset());
}

namespace {

// A table's current row by its key values, to be found again once the rows
// are read anew: the order of the rows read may differ from the one shown
// (a row added at the end comes back sorted), so its place says nothing.
struct Tkept_row {
    Ttable_property_rec* table = nullptr;
    QString names;
    QVariant values;
};

Tkept_row keep_row(Ttable_property_rec* table, const QVariant& key)
{
    Tkept_row kept;
    const QVariant values = key.isValid() ? key : TF_dbchild::current_key(table);
    if (!values.isValid())
        return kept;
    kept.table = table;
    kept.names = table->key_fields->join(QLatin1Char(';'));
    kept.values = values;
    return kept;
}

// The kept row current again wherever it now stands; the first row when it
// is gone. A row still current (a read that repeated nothing, or one that
// came back on it) is left as it is: moving onto it again would show every
// control and filter every detail table once more for nothing.
void find_kept_row(const Tkept_row& kept)
{
    rv::ClientDataset* ds = kept.table ? kept.table->dataset : nullptr;
    if (!ds || !ds->active() || ds->isEmpty())
        return;
    if (ds->state() == rv::DatasetState::Browse && TF_dbchild::current_key(kept.table) == kept.values)
        return;
    try {
        if (ds->locate(kept.names, kept.values))
            return;
    } catch (const std::exception&) {
    }
    ds->first();
}

} // namespace

QVariant TF_dbchild::current_key(Ttable_property_rec* table)
{
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active() || ds->isEmpty() || !table->key_fields || table->key_fields->isEmpty())
        return QVariant();
    QVariantList values;
    for (const QString& k : *table->key_fields) {
        rv::Field* f = ds->findField(k);
        if (!f)
            return QVariant();
        values << f->value();
    }
    return values.size() == 1 ? values.first() : QVariant(values);
}

bool TF_dbchild::read_tables_again(const QVariant& master_key, const QVariant& row_key)
{
    Ttable_property_rec* master = get_table_property(QStringLiteral("01"));
    // The document on screen stays the current one, and so does its line
    // when a line was current.
    const Tkept_row kept_master = keep_row(master, master_key);
    const Tkept_row kept_line = cur_table && cur_table != master ? keep_row(cur_table, row_key) : Tkept_row{};
    Tkept_page kept;
    try {
        // A refresh from any grid reads the whole document again: a detail
        // save compares the master row's change counter with the stored one
        // and deletes lines by their read values, so re-reading the lines
        // alone would leave the save comparing against what is no longer
        // there.
        // A table whose read failed before (another user's save cut off in
        // its commit held its rows) was left closed, and a closed table is
        // not read again by its refresh: the page would stay empty for good.
        // The page is then opened again, as its first opening did.
        bool closed = false;
        for (const auto& t : *table_props)
            closed = closed || (t->dataset && !t->is_script && !t->dataset->active());
        if (closed) {
            for (const auto& t : *table_props)
                if (t->dataset && !t->is_script && t->dataset->active())
                    t->dataset->cancelUpdates();
            apply_query_params();
        } else {
            for (const auto& t : *table_props)
                if (t->dataset && !t->is_script)
                    t->dataset->cancelUpdates();
            kept = keep_page();
            for (const auto& t : *table_props) {
                if (!t->dataset || t->is_script)
                    continue;
                t->dataset->refresh();
            }
        }
    } catch (const rv::Abort&) {
        // Stopped by the user: the page as it was, the tables read before
        // the stop included.
        give_back_page(kept, QString());
        return false;
    } catch (const std::exception& e) {
        // A read cut off (the server silent or gone halfway) leaves some
        // tables read anew, some emptied and some as they were: a line
        // could then be changed with its checked header gone from the page.
        // The page goes back whole to what it was, or is emptied whole.
        const QString told = give_back_page(kept, rv::error_text(e));
        rv::msg::error(told);
        return false;
    }
    if (std::exchange(page_unread, false))
        refresh_buttons(button_state);
    find_kept_row(kept_master);
    find_kept_row(kept_line);
    return true;
}

// --- providers ---------------------------------------------------------------------------

QString TF_dbchild::prd_MGetTableName(rv::Provider& /*provider*/)
{
    // While a save applies, the table being applied (a detail save also
    // writes the master).
    if (!update_table_name.trimmed().isEmpty())
        return update_table_name;
    if (!cur_table || cur_table->table_name.isEmpty())
        throw rv::DataError(lang_msg(QStringLiteral("pointer_null")));
    return cur_table->table_name;
}

QString TF_dbchild::prd_oGetTableName(rv::Provider& /*provider*/)
{
    const QString name = !update_table_name.isEmpty() ? update_table_name
                                                       : (cur_table ? cur_table->table_name : QString());
    if (name.trimmed().isEmpty())
        throw rv::DataError(lang_msg(QStringLiteral("pointer_null")));
    return name;
}

void TF_dbchild::prd_UpdateError(rv::Provider& /*provider*/, rv::UpdateKind /*kind*/, const QString& /*message*/)
{
    // The provider raises the row's failure itself, in the same words and
    // with the engine's code: an error of the form's own would lose the code
    // that tells another user's lock (waited for again) from a real failure.
}

void TF_dbchild::hook_provider_messages(rv::Provider* provider)
{
    provider->onUpdateError = [this](rv::Provider& p, rv::UpdateKind k, const QString& m) { prd_UpdateError(p, k, m); };
    // A user knows a table by the caption its program gives it.
    provider->onTableCaption = [this](rv::Provider&, const QString& table) {
        if (table_props)
            for (const auto& t : *table_props)
                if (t->table_name.trimmed().compare(table.trimmed(), Qt::CaseInsensitive) == 0
                    && !t->table_desc.trimmed().isEmpty())
                    return t->table_desc.trimmed();
        return QString();
    };
}

// --- field texts ------------------------------------------------------------------------

void TF_dbchild::OnGetText_for_list(rv::Field& field, QString& text, bool /*display*/)
{
    const QString table_no = QStringLiteral("%1").arg(field.dataset() ? field.dataset()->tag() : 0, 2, 10,
                                                       QLatin1Char('0'));
    coded_item_text(table_no, field, text);
}

void TF_dbchild::coded_item_text(const QString& table_no, const rv::Field& field, QString& text)
{
    const QString value = field.isNull() ? QString() : field.asString();
    const TField_property_rec* rec = get_field_property(table_no, field.fieldName());
    if (rec && rec->items) {
        const QString code = value.trimmed();
        const int at = list_index_of_name(*rec->items, code);
        if (!code.isEmpty() && at >= 0) {
            text = code + u':' + list_value_at(*rec->items, at);
            return;
        }
    }
    text = value;
}

void TF_dbchild::OnGetText_for_hide_zero(rv::Field& field, QString& text, bool display)
{
    if (field.isNull()) {
        text.clear();
        return;
    }
    if (is_numeric_type(field.dataType()) && field.asFloat() == 0) {
        text.clear();
        return;
    }
    if (is_float_type(field.dataType()) && display && !field.displayFormat().isEmpty()) {
        text = field.dataType() == rv::FieldType::Decimal ? rv::formatDecimal(field.displayFormat(), field.asDecimal())
                                                          : rv::formatNumber(field.displayFormat(), field.asFloat());
        return;
    }
    text = field.asString();
}

void TF_dbchild::field_hideText(rv::Field& /*field*/, QString& text, bool /*display*/)
{
    text = QStringLiteral("*");
}

void TF_dbchild::field_Get_dateText(rv::Field& field, QString& text, bool /*display*/)
{
    if (field.isNull()) {
        text.clear();
        return;
    }
    // The zero date of the stored documents (1899-12-30) means "no date".
    const QDateTime dt = field.asDateTime();
    if (!dt.isValid() || dt == QDateTime(QDate(1899, 12, 30), QTime(0, 0))) {
        text.clear();
        return;
    }
    text = dt.time() != QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    : dt.toString(QStringLiteral("yyyy-MM-dd"));
}

void TF_dbchild::field_Set_dateText(rv::Field& field, const QString& text)
{
    if (text.trimmed().isEmpty()) {
        field.clear();
        return;
    }
    const QDateTime dt = str_to_date(text, false, sys_format_settings);
    if (dt.isValid()) {
        if (field.dataType() == rv::FieldType::Date)
            field.setValue(dt.date());
        else
            field.setValue(dt);
        return;
    }
    field.setAsString(text);
}
