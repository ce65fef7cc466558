// TF_dbchild: lookups and value help. A field's lookup definition either
// checks what the user typed or lets the user pick a row; the chosen row's
// columns are copied into the row being edited. Values from the form reach
// the lookup's text only as bound parameters.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "dataform/script_slot.h"

#include "shell/main_window.h"
#include "shell/records.h"
#include "shell/select_dialog.h"

#include "script/dm_wrappers.h"
#include "script/engine.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"

#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <functional>

namespace {

rvs::Tfun_rec** select_script_slot(Tselect_rec* def)
{
    return owned_script_slot(def->script);
}

bool is_enter_key(int key)
{
    return key == 13 || key == Qt::Key_Return || key == Qt::Key_Enter || key == (Qt::Key_Return & 0xFFFF)
        || key == (Qt::Key_Enter & 0xFFFF);
}

void focus_control(QWidget* control)
{
    if (control && control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
        control->setFocus();
}

// Runs on the form's next turn of the event loop rather than inside the
// event that asked for it (a lookup may open a dialog); nothing it throws
// leaves the event loop.
void later(TF_dbchild* form, std::function<void(TF_dbchild&)> run)
{
    QPointer<TF_dbchild> self(form);
    QMetaObject::invokeMethod(
        form,
        [self, run = std::move(run)] {
            if (!self)
                return;
            try {
                run(*self);
            } catch (const std::exception& e) {
                rv::msg::error(rv::error_text(e));
            }
        },
        Qt::QueuedConnection);
}

// "field_not_null" with the label of the field.
QString not_null_text(const QString& label)
{
    QString text = lang_msg(QStringLiteral("field_not_null"));
    return text.contains(QLatin1String("%s")) ? text.replace(QLatin1String("%s"), label) : text + label;
}

// Value help of the edit panel's controls: double-click, and leaving with
// Enter (the last key the form saw).
class ValueHelpFilter : public QObject {
public:
    ValueHelpFilter(TF_dbchild* form, QWidget* control) : QObject(control), m_form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!m_form || !w)
            return false;
        if (e->type() == QEvent::MouseButtonDblClick) {
            QPointer<QWidget> target(w);
            QPointer<TF_dbchild> form(m_form);
            QMetaObject::invokeMethod(
                w, [form, target] { if (form && target) form->dbedit_ondbclick(target); }, Qt::QueuedConnection);
        } else if (e->type() == QEvent::FocusOut) {
            if (qobject_cast<QComboBox*>(w))
                m_form->oncomboboxexit(w);
            else
                m_form->dbedit_onexit(w);
        } else if (e->type() == QEvent::FocusIn) {
            m_form->focus_field_changed(w);
            // Dropped down when entered from the keyboard; the focus that
            // comes back from the closed list must not open it again.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
            if (qobject_cast<QComboBox*>(w) && (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason))
                m_form->oncomboboxenter(w);
        }
        return false;
    }

private:
    QPointer<TF_dbchild> m_form;
};

} // namespace

// --- controls ---------------------------------------------------------------------------

QString TF_dbchild::control_field_name(QObject* control) const
{
    if (!control)
        return QString();
    if (auto* w = qobject_cast<QWidget*>(control))
        if (rv::DataControl* dc = rv::DataControl::of(w))
            return dc->fieldName();
    if (auto* c = qobject_cast<rv::GridColumn*>(control))
        return c->fieldName;
    return QString();
}

QString TF_dbchild::control_edit_value(QObject* control) const
{
    auto* c = qobject_cast<rv::GridColumn*>(control);
    if (!c)
        return QString();
    // The in-place editor, while it is open, else the value it wrote.
    if (QWidget* focus = QApplication::focusWidget()) {
        if (auto* edit = qobject_cast<QLineEdit*>(focus); edit && c->parent() && focus->parentWidget()
            && qobject_cast<QWidget*>(c->parent()) && qobject_cast<QWidget*>(c->parent())->isAncestorOf(focus))
            return edit->text();
    }
    for (const auto& t : *table_props)
        if (t->dataset && t->dataset->active() && (t->grid && qobject_cast<QWidget*>(c->parent())
                                                   && (t->grid == c->parent()
                                                       || t->grid->isAncestorOf(qobject_cast<QWidget*>(c->parent())))))
            if (rv::Field* f = t->dataset->findField(c->fieldName))
                return f->text();
    return QString();
}

QString TF_dbchild::control_text(QObject* control) const
{
    if (!control)
        return QString();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (qobject_cast<rv::GridColumn*>(control))
        return control_edit_value(control);
    if (auto* w = qobject_cast<QWidget*>(control))
        if (rv::DataControl* dc = rv::DataControl::of(w))
            if (rv::Field* f = dc->field())
                return f->text();
    return QString();
}

bool TF_dbchild::is_last_edit_field(const QString& field_name) const
{
    if (!cur_table || field_name.isEmpty())
        return false;
    if (grid_focused)
        return cur_table->last_edit_column
            && cur_table->last_edit_column->fieldName().compare(field_name, Qt::CaseInsensitive) == 0;
    return cur_table->last_ctrl && control_field_name(cur_table->last_ctrl).compare(field_name, Qt::CaseInsensitive) == 0;
}

// --- finding fields -----------------------------------------------------------------------

TField_property_rec* TF_dbchild::get_field_property_by_alias(TF_dbchild* form, const QString& table_no,
                                                             const QString& alias)
{
    if (!form || !form->field_props)
        return nullptr;
    QString name = alias;
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name = name.mid(dot + 1);
    const QString table = table_no.trimmed();
    for (const auto& rec : *form->field_props) {
        if (!table.isEmpty() && rec->table_no.trimmed().compare(table, Qt::CaseInsensitive) != 0)
            continue;
        if (!rec->field_alias.isEmpty() && rec->field_alias.compare(name, Qt::CaseInsensitive) == 0)
            return rec.get();
    }
    return nullptr;
}

void TF_dbchild::params_from_aliases(rv::db::Params& params)
{
    if (!table_props || !field_props)
        return;
    for (rv::db::Param& p : params) {
        const QString base = param_name_parse(p.name, false).base_name;
        if (base.isEmpty())
            continue;
        for (const auto& t : *table_props) {
            TField_property_rec* rec = get_field_property_by_alias(this, t->table_no, base);
            if (!rec || !rec->tfield || !t->dataset || !t->dataset->active())
                continue;
            if (rec->tfield->isNull() || rec->tfield->asString().isEmpty())
                p.clear();
            else
                p.setValue(rec->tfield->isBlob() ? rec->tfield->value() : QVariant(rec->tfield->asString().trimmed()));
            break;
        }
    }
}

void TF_dbchild::copy_fields_by_alias(rv::Dataset* result, rv::Dataset* target, Tfield_link* link,
                                      Ttable_property_rec* table)
{
    if (!result || !target || !table || !result->active() || result->isEmpty())
        return;
    const bool several = result->fieldCount() > 1;
    for (rv::Field* col : result->fields()) {
        const QString name = col->fieldName();
        if (several && is_system_column(name))
            continue;
        TField_property_rec* rec = get_field_property_by_alias(this, table->table_no, name);
        if (!rec)
            rec = get_field_property(table->table_no, name);
        if (!rec)
            continue;
        rv::Field* f = target->findField(rec->field_no);
        if (!f || f->readOnly() || f->isCalculated() || !target->canModify())
            continue;
        if (link) {
            field_link_add(f, link);
            if (!field_link_allowed(f, link))
                continue;
        }
        // Checked without the user, a line that already holds its product's
        // value is not written again: the amount recomputed from an equal
        // price would only come out as it is, one query per line later.
        if (quiet_lookup && !f->isNull() && !col->isNull() && f->value() == col->value())
            continue;
        ensure_editing(target);
        f->setValue(col->value());
    }
}

// --- value help ------------------------------------------------------------------------------

bool TF_dbchild::open_field_select(QWidget* control, const QString& field_name, const QString& text,
                                   TField_property_rec* rec, Ttable_property_rec* table, bool float_flag)
{
    if (!table)
        table = cur_table;
    if (!table || !table->dataset || table->is_readonly || table->dataset->readOnly() || !control)
        return false;
    const QString name = field_name.isEmpty() ? control_field_name(control) : field_name;
    const QString typed = field_name.isEmpty() && text.isEmpty() ? control_text(control) : text;
    rv::Field* field = table->dataset->findField(name);
    if (!field || field->readOnly())
        return false;
    if (!rec)
        rec = get_field_property(table->table_no, name);
    if (!rec || !rec->enabled)
        return false;
    if (!ctrl_class_of(rec).value_help)
        return false;
    if (edit_state == es_insert && !rec->option(QStringLiteral("unique_type")).isEmpty()
        && !rec->option(QStringLiteral("unique_data")).isEmpty() && typed.trimmed().isEmpty()) {
        const QString no = get_unique_no(rec, field);
        ensure_editing(field->dataset());
        field->setAsString(no);
        return false;
    }
    Tselect_rec* def = field_lookup(rec, table);
    if (!def)
        return false;
    if (def->sel_kind == 0 || def->sel_kind == 5) {
        multi_select_recnos.clear();
        // A code the user entered into a field whose codes must exist is
        // checked strictly: one it cannot find is refused, not kept.
        const bool exact = def->exact_check;
        const Tpending_lookup* waiting = pending_lookup_of(field, true);
        const bool written = waiting && waiting->written && !waiting->refused;
        if (must_exist(rec) && pending_lookup_of(field))
            def->exact_check = true;
        try {
            field_select(control, field, table, rec, def, typed);
        } catch (...) {
            def->exact_check = exact;
            throw;
        }
        // Help the user asked for on a code the program wrote, closed
        // without a row: the code still waits for its check at the save.
        if (written && !def->exact_check && !lookup_settled)
            note_written_value(*field);
        def->exact_check = exact;
    } else if (def->sel_kind == 4) {
        show_float_form(field, table, float_flag);
    } else {
        show_select_form(field, def);
    }
    return true;
}

void TF_dbchild::show_select_form(rv::Field* field, Tselect_rec* def)
{
    if (!field || !def || field->readOnly())
        return;
    def->sel_text = field->asString();
    if (def->sel_kind == 1 || def->sel_kind == 2) {
        TF_select dialog(this, QString(), def, nullptr);
        dialog.exec();
    }
    rv::Dataset* ds = field->dataset();
    ensure_editing(ds);
    field->setAsString(def->sel_text);
}

bool TF_dbchild::field_select(QWidget* control, rv::Field* field, Ttable_property_rec* table,
                              TField_property_rec* rec, Tselect_rec* def, const QString& text)
{
    if (!field || !Dm_Data)
        return true;
    const QString typed = text.trimmed();
    Tfield_link* link = field_link_get(field);
    if (!table)
        table = cur_table;
    if (!rec && table)
        rec = get_field_property(table->table_no, field->fieldName());
    if (rec && rec->ctrl)
        control = rec->ctrl;
    // Looked up now, whatever asked for it: the row waits for nothing more,
    // unless a strict check refuses the value below.
    forget_pending_lookup(field);
    select_field = field;
    if (is_price_form && (rec == price_cust_field || rec == price_item_field) && rec)
        lookup_pending = true;
    if (!def)
        def = find_select(field->fieldName(), table ? table->table_name : QString());

    bool result = true;
    lookup_settled = false;
    auto end = [&] {
        filter_terms.clear();
        select_field = nullptr;
        lookup_pending = false;
        if (is_price_form && rec && rec == price_cust_field)
            calc_bill_all();
        else if (is_price_form && rec && rec == price_item_field)
            calc_bill_row(field);
        return result;
    };
    if (!def || def->sel_sql.isEmpty())
        return end();

    // A code longer than the field can hold names nothing the lookup could
    // find, and the database refuses it as a parameter: said once here, and
    // the lookup runs without it so that what it fills is cleared below.
    const int limit = text_field_length(field);
    const bool too_long = limit > 0 && text_length(typed) > limit;
    if (too_long) {
        // Checked without the user (a code scanned, imported or written by
        // the program), the reason follows the field and its code.
        const QString said = quiet_lookup ? QStringLiteral("长度不能超过 %1 个字符!").arg(limit)
                                          : too_long_text(caption_without_band(rec ? rec->field_nm : field->displayLabel()), limit);
        if (!said_quietly(said))
            rv::msg::error(said);
    }

    rv::ClientDataset& query = def->can_multi ? Dm_Data->dbs2 : Dm_Data->dbs;
    rv::Dataset* res = nullptr;
    try {
        multi_select_recnos.clear();
        set_cur_select(def);
        filter_terms.clear();
        QString sql = def->sel_sql;
        if (sql.contains(QLatin1String("%s")))
            sql = str_replace_all(QStringLiteral("%s"), field->fieldName(), sql);

        rv::db::Params* params = nullptr;
        rvs::Tfun_rec** slot = nullptr;
        if (def->is_script) {
            slot = select_script_slot(def);
            params = prepare_fun(field->fieldName(), sql, QString(), slot);
            if (!params || !*slot)
                return end();
        } else {
            dataset_reset(query);
            query.setCommandText(sql);
            params = &query.params();
        }

        // Parameters: each later source overrides the earlier ones.
        params_clear(*params, false);
        params_fill_sys(*params);
        fill_params(*params);
        params_from_aliases(*params);
        const QString table_no = table ? table->table_no : QString();
        auto unset = [&] { return !params_first_unset(*params).isEmpty(); };
        if (unset() && table_no != QLatin1String("01") && dbc_m && dbc_m->active())
            params_from_fields(*params, dbc_m->fields(), false);
        if (unset() && table_no != QLatin1String("02"))
            if (Ttable_property_rec* t2 = get_table_property(QStringLiteral("02")); t2 && t2->dataset
                                                                                     && t2->dataset->active()) {
                const QList<rv::Field*> master = dbc_m && dbc_m->active() ? dbc_m->fields() : QList<rv::Field*>();
                params_from_fields(*params, t2->dataset->fields(), false, &master);
            }
        if (field->dataset())
            params_from_fields(*params, field->dataset()->fields(), false);
        rv::db::Param* own = params->find(field->fieldName());
        if (!own)
            own = params->find(QStringLiteral("cur__field"));
        if (!own && rec && !rec->field_alias.isEmpty())
            own = params->find(rec->field_alias);
        if (own) {
            if (typed.isEmpty() || too_long)
                own->clear();
            else
                own->setValue(typed);
        }

        // Open.
        try {
            if (def->is_script) {
                res = run_fun(params, *slot);
                if (!res)
                    return end();
            } else if (quiet_lookup && lookup_answers) {
                QString key = sql;
                for (const rv::db::Param& p : *params)
                    key += QChar(0x1f) + p.name + u'=' + (p.value.isNull() ? QString(QChar(0x1e)) : p.value.toString());
                auto answer = lookup_answers->find(key);
                if (answer == lookup_answers->end()) {
                    dataset_open(query);
                    answer = lookup_answers->insert(key, query.toPacket(false));
                    dataset_reset(query);
                }
                if (!lookup_answer)
                    lookup_answer = std::make_unique<rv::ClientDataset>();
                lookup_answer->setData(*answer);
                res = lookup_answer.get();
            } else {
                dataset_open(query);
                res = &query;
            }
        } catch (const std::exception& e) {
            if (said_quietly(rv::error_text(e)))
                return end();
            rv::msg::error(rv::error_text(e));
            focus_control(control);
            if (res)
                dataset_reset(*res);
            return end();
        }

        if (!too_long && res->fieldCount() == 1
            && res->field(0)->fieldName().compare(QLatin1String("nofield"), Qt::CaseInsensitive) == 0) {
            dataset_reset(*res);
            return end();
        }

        const QString first_unset = def->is_script ? param_first_unset(*params, sql, QString())
                                                   : param_first_unset(query, QString());
        if (!too_long && !first_unset.isEmpty() && !def->param_can_null) {
            rv::Field* labelled = field->dataset() ? field->dataset()->findField(first_unset) : nullptr;
            const QString said = not_null_text((labelled ? labelled : field)->displayLabel());
            if (!said_quietly(said))
                rv::msg::info(said);
            dataset_reset(*res);
            return end();
        }

        // Choice.
        if (!typed.isEmpty() && !too_long)
            dataset_quick_filter(*res, typed);
        int count = 0;
        // A code typed into a checked field that several rows start with:
        // the row of that very code is the one meant; without one the rows
        // are offered (where the definition has a dialog), for a partial
        // code is how a user who does not know the codes asks for them.
        const bool strict = def->exact_check;
        bool exact_row = false;
        if (strict && !too_long && !typed.isEmpty() && res->recordCount() > 1)
            if (rv::Field* same = res->findField(field->fieldName()))
                for (res->first(); !res->eof() && !exact_row; res->next())
                    if (same->asString().trimmed() == typed) {
                        exact_row = true;
                        break;
                    }
        const bool dialog = !quiet_lookup && !too_long && def->show_form
            && (strict ? !typed.isEmpty() && res->recordCount() > 1 && !exact_row
                       : res->recordCount() > 1 || def->sel_kind == 5 || !cfg_hint_one);
        if (exact_row) {
            count = 1;
        } else if (dialog) {
            res->setFilter(QString());
            res->setFiltered(false);
            def->sel_text = field->asString();
            TF_select form(this, typed, def, res);
            count = form.exec();
        } else if (!too_long) {
            count = res->recordCount();
        }

        // Outcome.
        rv::Field* kept = dialog ? nullptr : field;
        rv::Dataset* target = field->dataset();
        bool invalid = count == 0 || count == -1;
        if (too_long && quiet_lookup && field->dataset()) {
            // A code the user did not type: its row is refused with the
            // reason, as one no product has, and keeps the code to name it.
            kept = field;
            rv::Dataset* ds = field->dataset();
            pending_lookups.push_back({ds, ds->state() == rv::DatasetState::Insert ? rv::Bookmark() : ds->bookmark(),
                                       field->fieldName(), true});
        } else if (too_long) {
            // The code cannot be stored either: it goes with what it filled.
            kept = nullptr;
            if (target && target->canModify() && !field->readOnly()) {
                ensure_editing(target);
                field->clear();
            }
        } else if (def->exact_check && typed.isEmpty()) {
            // A cleared value has nothing to check: what it looked up goes
            // with it, and whether it may stay empty is the save's to say.
            invalid = true;
            kept = field;
        } else if (def->exact_check && dialog) {
            // The row picked is the code; the dialog closed picks none.
            if (count != 1) {
                rv::msg::error(QStringLiteral("输入的数据无效!"));
                invalid = true;
            }
        } else if (def->exact_check) {
            if (count == 1) {
                rv::Field* same = res->findField(field->fieldName());
                if (same && same->asString().trimmed() != field->asString().trimmed()) {
                    if (!said_quietly(QStringLiteral("请注意大小字:") + same->asString().trimmed()))
                        rv::msg::warning(QStringLiteral("请注意大小字:") + same->asString().trimmed());
                    invalid = true;
                }
            } else if (count == 0) {
                if (!said_quietly(QStringLiteral("输入的数据无效!")))
                    rv::msg::error(QStringLiteral("输入的数据无效!"));
                invalid = true;
            } else if (count > 1) {
                if (!said_quietly(QStringLiteral("输入的数据存在多个数值!")))
                    rv::msg::error(QStringLiteral("输入的数据存在多个数值!"));
                invalid = true;
            }
            kept = field;
        }
        auto copy_row = [&] {
            if (def->upd_list.size() == 1) {
                if (def->upd_list.first().compare(QLatin1String("@current"), Qt::CaseInsensitive) == 0) {
                    if (res->fieldCount() > 0 && target && target->canModify()) {
                        field_link_add(field, link);
                        if (field_link_allowed(field, link)) {
                            ensure_editing(target);
                            field->setAsString(res->field(0)->asString().trimmed());
                        }
                    }
                } else {
                    fields_copy(res, target, false, def->upd_list, field, QString(), link);
                }
            } else {
                copy_fields_by_alias(res, target, link, table);
            }
            if (rv::Field* cur = res->findField(QStringLiteral("cur__field"))) {
                ensure_editing(target);
                field->setValue(cur->value());
            }
        };
        if (invalid && def->exact_check && !typed.isEmpty() && !too_long && field->dataset()) {
            rv::Dataset* ds = field->dataset();
            pending_lookups.push_back({ds, ds->state() == rv::DatasetState::Insert ? rv::Bookmark() : ds->bookmark(),
                                       field->fieldName(), true});
        }
        if (invalid) {
            if (target && target->canModify()) {
                if (!def->upd_list.isEmpty()) {
                    for (const QString& name : def->upd_list) {
                        rv::Field* f = name.compare(QLatin1String("@current"), Qt::CaseInsensitive) == 0
                                           ? field
                                           : target->findField(name);
                        if (f && !f->readOnly() && !f->isCalculated()) {
                            ensure_editing(target);
                            f->clear();
                        }
                    }
                } else {
                    for (rv::Field* col : res->fields()) {
                        const QString name = col->fieldName();
                        if (is_system_column(name) || audit_columns.contains(name, Qt::CaseInsensitive))
                            continue;
                        rv::Field* f = target->findField(name);
                        if (!f || f == kept || f->readOnly() || f->isCalculated())
                            continue;
                        ensure_editing(target);
                        f->clear();
                    }
                }
            }
        } else if (count == 1 && def->sel_kind == 5) {
            lookup_settled = true;
            ensure_editing(target);
            field->setAsString(def->sel_text);
        } else if (count == 1 && def->can_multi && edit_state == es_insert && !multi_select_recnos.isEmpty()) {
            lookup_settled = true;
            const QStringList recnos = multi_select_recnos;
            for (int i = 0; i < recnos.size(); ++i) {
                if (i > 0)
                    record_insert();
                rv::Dataset* row = field->dataset();
                Tfield_link* row_link = i == 0 ? link : field_link_get(field);
                res->setRecNo(recnos[i].toInt());
                target = row;
                link = row_link;
                copy_row();
                if (row && row->editing())
                    row->post();
                remember_row_values(row, false);
            }
        } else if (count == 1) {
            lookup_settled = true;
            copy_row();
            // The row picked for a partial code gives the field its code,
            // which the copy's guard keeps from the field that started it.
            if (def->exact_check && dialog)
                if (rv::Field* same = res->findField(field->fieldName());
                    same && target && same->asString().trimmed() != field->asString().trimmed()) {
                    ensure_editing(target);
                    field->setValue(same->value());
                }
            if (target && target->state() != rv::DatasetState::Insert && target->state() != rv::DatasetState::Edit)
                target->edit();
        }
        dataset_reset(*res);
    } catch (const rv::Abort&) {
        if (res)
            dataset_reset(*res);
    } catch (const std::exception& e) {
        if (res)
            dataset_reset(*res);
        if (!said_quietly(rv::error_text(e)))
            rv::msg::info(rv::error_text(e));
        result = false;
    }
    return end();
}

void TF_dbchild::get_ref_value(Ttable_property_rec* table, TField_property_rec* rec, QString& message)
{
    message.clear();
    if (!table || !rec || !Dm_Data || !table->dataset)
        return;
    if (!ctrl_class_of(rec).help_reference)
        return;
    const QString ref_no = rec->option(QStringLiteral("ref_no"));
    Tselect_rec* def = find_select(ref_no.isEmpty() ? rec->field_no : ref_no, table->table_name);
    if (!def || def->sel_kind != 0 || def->sel_sql.isEmpty())
        return;
    // A code longer than the field holds names nothing, and the database
    // would refuse it as a parameter in words of its own: the field's
    // length is what the user is told, as the lookup typed by hand says.
    if (rv::Field* field = table->dataset->findField(rec->field_no)) {
        const int limit = text_field_length(field);
        if (limit > 0 && text_length(field->asString()) > limit) {
            message = too_long_text(caption_without_band(rec->field_nm), limit);
            return;
        }
    }
    rv::ClientDataset& query = Dm_Data->dbs;
    rv::Dataset* res = nullptr;
    try {
        QString sql = def->sel_sql;
        if (sql.contains(QLatin1String("%s")))
            sql = str_replace_all(QStringLiteral("%s"), rec->field_no, sql);
        rv::db::Params* params = nullptr;
        rvs::Tfun_rec** slot = nullptr;
        if (def->is_script) {
            slot = select_script_slot(def);
            params = prepare_fun(rec->field_no, sql, QString(), slot);
            if (!params || !*slot)
                return;
        } else {
            dataset_reset(query);
            query.setCommandText(sql);
            params = &query.params();
        }
        params_clear(*params, false);
        params_fill_sys(*params);
        params_from_fields(*params, table->dataset->fields(), false);
        if (!params_first_unset(*params).isEmpty() && table->table_no != QLatin1String("01") && dbc_m
            && dbc_m->active())
            params_from_fields(*params, dbc_m->fields(), false);
        if (def->is_script) {
            res = run_fun(params, *slot);
        } else {
            dataset_open(query);
            res = &query;
        }
        if (!res)
            return;
        if (res->recordCount() == 1)
            fields_copy(res, table->dataset, false, QStringList(), nullptr, QString(), nullptr);
        else if (res->recordCount() > 1)
            message = QStringLiteral("存在多个值!");
        else
            message = QStringLiteral("未找到关联值!");
        dataset_reset(*res);
    } catch (const std::exception& e) {
        if (res)
            dataset_reset(*res);
        message = QStringLiteral("关联错误:") + rv::error_text(e);
    }
}

// --- triggers ----------------------------------------------------------------------------------

void TF_dbchild::hook_value_help(QWidget* control)
{
    if (!control)
        return;
    // Hooked once: the filter is the control's child.
    for (QObject* c : control->children())
        if (dynamic_cast<ValueHelpFilter*>(c))
            return;
    control->installEventFilter(new ValueHelpFilter(this, control));
}

void TF_dbchild::dbedit_onexit(QWidget* control)
{
    if (!is_enter_key(last_key) || (QApplication::keyboardModifiers() & Qt::ControlModifier)) {
        // Left otherwise (Tab, a click elsewhere): a value typed into the box
        // is looked up once the box has written it into its field.
        QPointer<QWidget> target(control);
        later(this, [target](TF_dbchild& form) {
            if (target)
                form.look_up_left_control(target);
        });
        return;
    }
    last_key = 0;
    // The lookup may open a dialog: not from inside the focus change; by
    // then the box has written its text into its field.
    QPointer<QWidget> target(control);
    QPointer<QWidget> next(QApplication::focusWidget());
    QPointer<TF_dbchild> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, target, next] {
            if (!self || !target)
                return;
            rv::DataControl* dc = rv::DataControl::of(target);
            if (dc && self->run_pending_lookup(dc->field(), target, true)) {
                QWidget* to = next ? next.data() : target->nextInFocusChain();
                if (to && to->isVisible() && to->isEnabled())
                    to->setFocus(Qt::TabFocusReason);
            }
        },
        Qt::QueuedConnection);
}

void TF_dbchild::dbedit_ondbclick(QWidget* control)
{
    rv::DataControl* dc = control ? rv::DataControl::of(control) : nullptr;
    if (!dc || !dc->field())
        return;
    last_key = 0;
    QString text;
    rv::Field* f = dc->field();
    if (dc->canEdit()) {
        ensure_editing(f->dataset());
        text = control_text(control);
    }
    Ttable_property_rec* table = get_table_property_by_dataset(f->dataset());
    open_field_select(control, f->fieldName(), text, nullptr, table, true);
}

void TF_dbchild::dbgrid_ButtonClick(rv::GridColumn* column, const QString& editor_text)
{
    if (!column || column->fieldName.isEmpty() || !table_props)
        return;
    Ttable_property_rec* table = nullptr;
    for (const auto& t : *table_props)
        if (TField_property_rec* r = get_field_property(t->table_no, column->fieldName); r && r->column == column)
            table = t.get();
    if (!table || !table->dataset || !table->dataset->active() || table->dataset->readOnly())
        return;
    TField_property_rec* rec = get_field_property(table->table_no, column->fieldName);
    rv::Field* f = table->dataset->findField(column->fieldName);
    if (!rec || !f)
        return;
    Tselect_rec* def = rec->field_alias.isEmpty() ? nullptr : find_select(rec->field_alias, table->table_name);
    if (!def)
        def = find_select(rec->field_no, table->table_name);
    if (!def)
        return;
    if (def->sel_kind == 0 || def->sel_kind == 5) {
        if (!f->readOnly())
            ensure_editing(table->dataset);
        multi_select_recnos.clear();
        field_select(nullptr, f, table, rec, def, editor_text);
    } else if (def->sel_kind == 4) {
        show_float_form(f, table, true);
    } else {
        show_select_form(f, def);
    }
}

bool TF_dbchild::button_field_float(rv::Field* field)
{
    if (!field || field->readOnly() || edit_state != es_browse || !cur_table)
        return false;
    TField_property_rec* rec = get_field_property(cur_table->table_no, field->fieldName());
    if (!ctrl_class_of(rec).help_button)
        return false;
    Tselect_rec* def = find_select(field->fieldName(), cur_table->table_name);
    if (!def)
        return false;
    if (def->sel_kind == 4)
        show_float_form(field, cur_table, true);
    return true;
}

void TF_dbchild::oncomboboxenter(QWidget* control)
{
    auto* combo = qobject_cast<QComboBox*>(control);
    if (!combo || edit_state > es_insert)
        return;
    // Enter moves on from it as from every box of an edit panel (the build
    // marks the panels for Enter-as-Tab).
    combo->showPopup();
}

void TF_dbchild::oncomboboxexit(QWidget* /*control*/) {}

// --- focus tracking -----------------------------------------------------------------------------

void TF_dbchild::focus_field_changed(QWidget* control)
{
    QObject* now = control;
    if (now == cur_control.data())
        return;
    if (edit_state > es_insert) {
        cur_control = nullptr;
        return;
    }
    copy_text.clear();
    cur_control = control_field_name(now).isEmpty() ? nullptr : now;
    last_key = 0;
}

Ttable_property_rec* TF_dbchild::table_of_widget(const QWidget* w, bool& in_grid) const
{
    if (!w || !table_props)
        return nullptr;
    for (const auto& t : *table_props) {
        if (t->grid && (t->grid == w || t->grid->isAncestorOf(w))) {
            in_grid = true;
            return t.get();
        }
        if (t->edit_panel && (t->edit_panel == w || t->edit_panel->isAncestorOf(w))) {
            in_grid = false;
            return t.get();
        }
    }
    return nullptr;
}

void TF_dbchild::focus_moved(QWidget* old, QWidget* now)
{
    bool old_in_grid = false;
    bool now_in_grid = false;
    Ttable_property_rec* from = table_of_widget(old, old_in_grid);
    Ttable_property_rec* to = table_of_widget(now, now_in_grid);
    const bool editing = edit_state == es_insert || edit_state == es_modify;
    // A grid left while its row is edited (for a header box, another page,
    // another window): what was typed into the row's cells is looked up
    // now, as a panel's box is when it is left, not first at the save.
    if (editing && from && old_in_grid && !(to == from && now_in_grid) && from->dataset) {
        QPointer<rv::Dataset> ds(from->dataset);
        // Not while a lookup runs (its dialog took the focus): it is that
        // lookup's field, and the row's other values wait for the save.
        later(this, [ds](TF_dbchild& form) {
            if (ds && form.edit_state <= es_insert && !form.select_field)
                form.look_up_current_rows(ds);
        });
    }
    // The boxes of another table than the one whose row is edited take no
    // typing (one table is edited at a time): the user is told why, as a
    // click on that table's grid tells him, rather than seeing his keys go
    // nowhere. Only a move within the window is the user's: the focus a
    // closed box gives back to where it was (this very warning's, too)
    // would otherwise tell him again at each 确定, for ever.
    const bool within_window = old && now && old->window() == now->window();
    if (editing && within_window && to && !now_in_grid && to != cur_table && !(from == to && !old_in_grid)) {
        QMetaObject::invokeMethod(
            this, [] { rv::msg::warning(QStringLiteral("数据没有保存,请先保存或取消!")); }, Qt::QueuedConnection);
    }
}

// Enter on the last field leads to saving.
void TF_dbchild::focus_save_button()
{
    QAbstractButton* save = toolbar_button(QStringLiteral("bt_save"));
    if (!save || !save->isEnabled() || save->focusPolicy() == Qt::NoFocus)
        return;
    QPointer<QAbstractButton> target(save);
    QMetaObject::invokeMethod(save, [target] { if (target) target->setFocus(); }, Qt::QueuedConnection);
}

void TF_dbchild::set_last_key(int key)
{
    last_key = key;
    // The grid keeps Enter on its last column to itself; the save button
    // takes the focus at once instead of waiting for a column change.
    if (grid_focused && last_field_flag && is_enter_key(key) && edit_state <= es_insert)
        focus_save_button();
}

// --- values waiting for their lookup ----------------------------------------------------------

Tselect_rec* TF_dbchild::field_lookup(TField_property_rec* rec, Ttable_property_rec* table)
{
    if (!rec || !table)
        return nullptr;
    const QString select_no = rec->option(QStringLiteral("select_no"));
    if (!select_no.isEmpty())
        return find_select(select_no, table->table_name);
    Tselect_rec* def = rec->field_alias.isEmpty() ? nullptr : find_select(rec->field_alias, table->table_name);
    return def ? def : find_select(rec->field_no, table->table_name);
}

// A code that names a row of another table (a product, a customer): a typed
// code its lookup cannot find is refused, not kept beside what the last code
// filled in.
bool TF_dbchild::must_exist(const TField_property_rec* rec) const
{
    return rec && rec->option(QStringLiteral("exact_check")).trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
}

void TF_dbchild::note_typed_value(rv::Field& field)
{
    note_value(field, false);
}

void TF_dbchild::note_written_value(rv::Field& field)
{
    note_value(field, true);
}

// A value typed into a field with value help, or written by anything but
// its lookup into a field whose codes must exist, waits for its lookup.
void TF_dbchild::note_value(rv::Field& field, bool written)
{
    if (select_field == &field || replaying_given)
        return; // what the lookup itself writes, or puts back
    rv::Dataset* ds = field.dataset();
    if (!ds || !ds->active())
        return;
    Ttable_property_rec* table = get_table_property_by_dataset(ds);
    TField_property_rec* rec = table ? get_field_property(table->table_no, field.fieldName()) : nullptr;
    if (written ? !must_exist(rec) : !rec || !rec->enabled || !ctrl_class_of(rec).value_help)
        return;
    Tselect_rec* def = field_lookup(rec, table);
    if (!def || (def->sel_kind != 0 && def->sel_kind != 5))
        return;
    forget_pending_lookup(&field);
    const rv::Bookmark row = ds->state() == rv::DatasetState::Insert ? rv::Bookmark() : ds->bookmark();
    pending_lookups.push_back({ds, row, field.fieldName(), false, written});
}

// Whatever writes into a row after its code (the rest of a book's row, a
// script's price, the user's own typing) is what the row is given: the
// code's look-up, run later, must not take it back.
void TF_dbchild::note_given_value(rv::Field& field)
{
    // The look-up's own copies, and what follows from them, are not given.
    if (select_field || replaying_given || pending_lookups.empty())
        return;
    rv::Dataset* ds = field.dataset();
    if (!ds || !ds->active())
        return;
    const rv::Bookmark row = ds->state() == rv::DatasetState::Insert ? rv::Bookmark() : ds->bookmark();
    const QString name = field.fieldName();
    for (Tpending_lookup& p : pending_lookups)
        if (p.dataset == ds && p.row == row && !p.refused && p.field.compare(name, Qt::CaseInsensitive) != 0) {
            p.given.removeAll(name);
            p.given << name;
        }
}

bool TF_dbchild::said_quietly(const QString& text)
{
    if (!quiet_lookup)
        return false;
    if (!text.isEmpty() && !quiet_lookup->contains(text))
        *quiet_lookup += (quiet_lookup->isEmpty() ? QString() : QStringLiteral(" ")) + text;
    return true;
}

QString TF_dbchild::line_name(Ttable_property_rec* table, rv::Dataset* dataset, int recno)
{
    // The place of the record in the data is not what the grid shows when
    // it is sorted: the line's own number is.
    QString number;
    if (table && table->rec_id_field && dataset)
        if (rv::Field* f = dataset->findField(table->rec_id_field->field_no)) {
            if (dataset->state() == rv::DatasetState::Insert || recno <= 0 || recno == dataset->recNo())
                number = f->asString().trimmed();
            else
                dataset->readAt(recno, [&] { number = f->asString().trimmed(); });
        }
    return QStringLiteral("第 %1 行").arg(number.isEmpty() ? QString::number(recno) : number);
}

bool TF_dbchild::look_up_written_codes(rv::Dataset& dataset, QString& message)
{
    message.clear();
    QString said;
    QString* const outer = quiet_lookup;
    quiet_lookup = &said;
    auto restore = qScopeGuard([&] { quiet_lookup = outer; });
    look_up_current_rows(&dataset);
    for (const Tpending_lookup& p : pending_lookups) {
        if (p.dataset != &dataset || !p.refused
            || (dataset.state() == rv::DatasetState::Insert ? p.row.isValid() : dataset.bookmark() != p.row))
            continue;
        Ttable_property_rec* table = get_table_property_by_dataset(&dataset);
        const TField_property_rec* rec = table ? get_field_property(table->table_no, p.field) : nullptr;
        const rv::Field* f = dataset.findField(p.field);
        message = QStringLiteral("【%1】的“%2”%3")
                      .arg(rec && !rec->field_nm.isEmpty() ? caption_without_band(rec->field_nm) : p.field,
                           f ? f->asString().trimmed() : QString(),
                           said.isEmpty() ? QStringLiteral("输入的数据无效!") : said);
        return false;
    }
    return true;
}

void TF_dbchild::drop_row_begun(rv::Dataset& dataset)
{
    if (!dataset.active())
        return;
    try {
        const bool never_stored = dataset.state() != rv::DatasetState::Insert && !dataset.isEmpty()
                                  && dataset.updateStatus() == rv::UpdateStatus::Inserted;
        if (dataset.state() == rv::DatasetState::Insert || dataset.state() == rv::DatasetState::Edit)
            dataset.cancel();
        if (never_stored)
            dataset.deleteRecord();
    } catch (const std::exception&) {
        // The page keeps the row; the save still refuses its code.
    }
}

// The inserted row has its bookmark once posted.
void TF_dbchild::pending_lookup_posted(rv::Dataset& dataset)
{
    for (Tpending_lookup& p : pending_lookups)
        if (p.dataset == &dataset && !p.row.isValid())
            p.row = dataset.bookmark();
}

void TF_dbchild::pending_lookup_cancelled(rv::Dataset& dataset)
{
    std::erase_if(pending_lookups,
                  [&](const Tpending_lookup& p) { return !p.dataset || (p.dataset == &dataset && !p.row.isValid()); });
}

// An edit given up takes the values it wrote, and their lookups, with it.
void TF_dbchild::pending_edit_cancelled(rv::Dataset& dataset)
{
    if (dataset.state() != rv::DatasetState::Edit)
        return;
    const rv::Bookmark row = dataset.bookmark();
    std::erase_if(pending_lookups, [&](const Tpending_lookup& p) { return p.dataset == &dataset && p.row == row; });
}

TF_dbchild::Tpending_lookup* TF_dbchild::pending_lookup_of(rv::Field* field, bool refused_too)
{
    rv::Dataset* ds = field ? field->dataset() : nullptr;
    if (!ds || !ds->active())
        return nullptr;
    const rv::Bookmark row = ds->state() == rv::DatasetState::Insert ? rv::Bookmark() : ds->bookmark();
    // A code the program wrote is looked up by the save, a scan or an
    // import, not when the user passes its field on the way elsewhere.
    const bool written_too = refused_too || quiet_lookup || looking_up_all;
    for (Tpending_lookup& p : pending_lookups)
        if (p.dataset == ds && p.row == row && p.field.compare(field->fieldName(), Qt::CaseInsensitive) == 0
            && (refused_too || !p.refused) && (written_too || !p.written))
            return &p;
    return nullptr;
}

void TF_dbchild::forget_pending_lookup(rv::Field* field)
{
    if (Tpending_lookup* p = pending_lookup_of(field, true))
        pending_lookups.erase(pending_lookups.begin() + (p - pending_lookups.data()));
}

// The one way a value is looked up when its box or cell is left, or its
// row, or at the save: the field's value, entered by the user and not
// looked up since (or, left with Enter, whatever it holds: Enter asks for
// the value help), read from the field itself, which is what is stored;
// the control only says where the user is told. True when a lookup ran.
bool TF_dbchild::run_pending_lookup(rv::Field* field, QWidget* control, bool enter)
{
    const Tpending_lookup* p = field ? pending_lookup_of(field) : nullptr;
    if (!field || (!enter && !p))
        return false;
    Ttable_property_rec* table = get_table_property_by_dataset(field->dataset());
    if (!table)
        return false;
    if (!control)
        control = table->grid;
    // A code the program wrote (scanned, imported, set by a script) is
    // checked without a dialog: the user did not type it and is not asked.
    QString said;
    QString* const outer = quiet_lookup;
    if (p && p->written && !quiet_lookup)
        quiet_lookup = &said;
    auto restore = qScopeGuard([&] { quiet_lookup = outer; });
    // What the row was given after the code, as it stands before the
    // look-up: put back afterwards, in the order it was written, so the
    // look-up lands before it as it would have when the code was written
    // (its handlers run again: a price given computes its amounts anew).
    rv::Dataset* ds = field->dataset();
    std::vector<std::pair<rv::Field*, QVariant>> given;
    if (p)
        for (const QString& name : p->given)
            if (rv::Field* f = ds->findField(name); f && f != field && !f->readOnly() && !f->isCalculated())
                given.emplace_back(f, f->value());
    const bool ran = open_field_select(control, field->fieldName(), field->asString(), nullptr, table, false);
    const bool changed = std::any_of(given.begin(), given.end(), [](const auto& g) { return g.first->value() != g.second; });
    if (changed && ds->active() && ds->canModify()) {
        const bool outer_replay = replaying_given;
        replaying_given = true;
        auto replayed = qScopeGuard([&] { replaying_given = outer_replay; });
        ensure_editing(ds);
        for (const auto& [f, value] : given)
            f->setValue(value);
    }
    return ran;
}

// A panel's box left (Tab, a click elsewhere): its value is in the field by
// the time this runs.
void TF_dbchild::look_up_left_control(QWidget* control)
{
    rv::DataControl* dc = control ? rv::DataControl::of(control) : nullptr;
    if (!dc || !dc->field() || edit_state > es_insert)
        return;
    run_pending_lookup(dc->field(), control);
}

// Values entered into rows the user has left (another line clicked): each
// row visited, its values looked up, and the row the user went to made
// current again.
void TF_dbchild::look_up_rows_left(rv::Dataset* only)
{
    if (visiting_rows)
        return;
    visiting_rows = true;
    auto done = qScopeGuard([this] { visiting_rows = false; });
    std::erase_if(pending_lookups, [](const Tpending_lookup& p) { return !p.dataset || !p.dataset->active(); });
    const std::vector<Tpending_lookup> waiting = pending_lookups;
    for (const Tpending_lookup& p : waiting) {
        rv::Dataset* ds = p.dataset;
        if (p.refused || !ds || (only && ds != only) || !p.row.isValid())
            continue;
        rv::Field* f = ds->findField(p.field);
        const bool here = ds->state() != rv::DatasetState::Insert && ds->bookmark() == p.row;
        if (!f || here)
            continue;
        if (!ds->bookmarkValid(p.row)) {
            std::erase_if(pending_lookups, [&](const Tpending_lookup& q) {
                return q.dataset == ds && q.row == p.row && q.field == p.field;
            });
            continue;
        }
        ds->checkBrowseMode();
        const rv::Bookmark back = ds->bookmark();
        ds->gotoBookmark(p.row);
        run_pending_lookup(f, nullptr);
        ds->checkBrowseMode();
        if (back.isValid() && ds->bookmarkValid(back))
            ds->gotoBookmark(back);
    }
}

void TF_dbchild::look_up_rows_left_later(rv::Dataset& dataset)
{
    if (visiting_rows || edit_state > es_insert)
        return;
    const bool elsewhere = std::any_of(pending_lookups.begin(), pending_lookups.end(), [&](const Tpending_lookup& p) {
        return p.dataset == &dataset && !p.refused && p.row.isValid() && p.row != dataset.bookmark();
    });
    if (!elsewhere)
        return;
    QPointer<rv::Dataset> ds(&dataset);
    later(this, [ds](TF_dbchild& form) {
        if (ds && form.edit_state <= es_insert)
            form.look_up_rows_left(ds);
    });
}

void TF_dbchild::look_up_current_rows(rv::Dataset* only)
{
    const std::vector<Tpending_lookup> waiting = pending_lookups;
    for (const Tpending_lookup& p : waiting) {
        rv::Dataset* ds = p.dataset;
        if (!ds || !ds->active() || (only && ds != only))
            continue;
        rv::Field* f = !p.refused ? ds->findField(p.field) : nullptr;
        if (f && (ds->state() == rv::DatasetState::Insert ? !p.row.isValid() : ds->bookmark() == p.row))
            run_pending_lookup(f, nullptr);
    }
}

bool TF_dbchild::run_pending_lookups(QString& message, bool quiet)
{
    const bool outer_all = looking_up_all;
    looking_up_all = true;
    QHash<QString, rv::DataPacket> answers;
    QHash<QString, rv::DataPacket>* const outer_answers = lookup_answers;
    lookup_answers = &answers;
    auto all_done = qScopeGuard([&] {
        looking_up_all = outer_all;
        lookup_answers = outer_answers;
    });
    // Without the user (a scan's or an import's save) nothing may ask him.
    QString said;
    QString* const outer = quiet_lookup;
    if (quiet)
        quiet_lookup = &said;
    auto restore = qScopeGuard([&] { quiet_lookup = outer; });
    std::erase_if(pending_lookups, [](const Tpending_lookup& p) { return !p.dataset || !p.dataset->active(); });
    // The current rows first, where the user left them; then the rows left
    // without their lookup.
    look_up_current_rows(nullptr);
    look_up_rows_left(nullptr);
    for (const Tpending_lookup& p : pending_lookups) {
        if (!p.refused || !p.dataset || (p.row.isValid() && !p.dataset->bookmarkValid(p.row)))
            continue;
        rv::Dataset* ds = p.dataset;
        Ttable_property_rec* table = get_table_property_by_dataset(ds);
        const TField_property_rec* rec = table ? get_field_property(table->table_no, p.field) : nullptr;
        const QString caption = rec && !rec->field_nm.isEmpty() ? caption_without_band(rec->field_nm) : p.field;
        rv::Field* f = ds->findField(p.field);
        const int line = p.row.isValid() ? ds->recNoOf(p.row) : ds->recNo();
        QString value;
        if (f && p.row.isValid())
            ds->readAt(line, [&] { value = f->asString().trimmed(); });
        else if (f)
            value = f->asString().trimmed(); // the row being inserted
        const bool lines = table && table->table_no != QLatin1String("01");
        message = (lines ? line_name(table, ds, p.row.isValid() ? line : 0) : QString())
                  + QStringLiteral("【%1】的“%2”输入的数据无效,请重新输入!").arg(caption, value);
        return false;
    }
    return true;
}

void TF_dbchild::grid_column_changed(rv::GridColumn* previous, rv::GridColumn* current)
{
    // The grid names the column it left; the remembered control can be stale
    // when a column change happened while the grid had no focus.
    if (focus_changing || (current == cur_control.data() && !previous) || current == previous)
        return;
    if (edit_state > es_insert) {
        cur_control = nullptr;
        return;
    }
    focus_changing = true;
    const int run = ++focus_run;
    QObject* old = previous ? static_cast<QObject*>(previous) : cur_control.data();
    const QString old_name = control_field_name(old);
    const QString new_name = control_field_name(current);
    Ttable_property_rec* table = cur_table;
    rv::Field* left = table && table->dataset && !old_name.isEmpty() ? table->dataset->findField(old_name) : nullptr;
    if (old && left && table->grid && (is_enter_key(last_key) || pending_lookup_of(left))) {
        const bool enter = is_enter_key(last_key);
        last_key = 0;
        // The cell's editor has written its text into the field by now.
        run_pending_lookup(left, table->grid, enter);
        if (run != focus_run) {
            focus_changing = false;
            return;
        }
    }
    cur_control = current && !current->fieldName.isEmpty() ? current : nullptr;
    if (!old_name.isEmpty() && cur_table && cur_table->last_edit_column
        && cur_table->last_edit_column->fieldName().compare(old_name, Qt::CaseInsensitive) == 0 && !current) {
        focus_save_button();
    }
    last_field_flag = is_last_edit_field(new_name);
    last_key = 0;
    focus_changing = false;
}
