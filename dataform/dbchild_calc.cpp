// TF_dbchild: calculated and related fields. A related field is checked
// against its lookup at once; a calculated field is recomputed whenever a
// field its parameters name changes; size fields show the size of a picture
// or document; change-order fields decide which columns a detail row may
// edit.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "dataform/script_slot.h"

#include "shell/records.h"

#include "script/dm_wrappers.h"
#include "script/engine.h"

#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/query_params.h"

#include "platform/data/column_text.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"

#include <QFileInfo>

namespace {

// A field-change chain deeper than this stops: no sensible metadata needs it,
// and a long chain of copies would otherwise run unchecked.
constexpr int max_calc_depth = 16;

rvs::Tfun_rec** calc_script_slot(TField_property_rec* rec)
{
    // Binding and running both reach the compiled script through this slot on the record, so
    // calc_run_sql works on the same entry that bind_calc_field prepared.
    return owned_script_slot(rec->calc_script);
}

// Keeps a dataset writable while a calculation writes into it.
struct WritableFor {
    rv::Dataset* ds;
    bool was;
    // Reads the old flag before clearing it, which the member order (ds, then was) allows. A null
    // dataset is accepted and leaves both ends without effect.
    explicit WritableFor(rv::Dataset* d) : ds(d), was(d && d->readOnly())
    {
        if (ds)
            ds->setReadOnly(false);
    }
    ~WritableFor()
    {
        // Restores the former flag rather than forcing read-only, also when the calculation
        // throws. Nested guards on one dataset therefore unwind correctly: the inner one puts back
        // "writable", the outer one the original state.
        if (ds)
            ds->setReadOnly(was);
    }
};

} // namespace

// --- related fields ---------------------------------------------------------------------

void TF_dbchild::ralate_field_change(rv::Field& field)
{
    // While select_field points at this field, the change comes from the lookup writing its
    // result. Checking it again would start a second lookup from inside the first.
    if (select_field == &field)
        return; // the lookup itself writes the field
    // The field's own dataset decides the table, since a change can reach a table other than the
    // current one. cur_table serves as the fallback when the dataset belongs to no known table.
    Ttable_property_rec* table = get_table_property_by_dataset(field.dataset());
    if (!table)
        table = cur_table;
    if (!table)
        return;
    TField_property_rec* rec = get_field_property(table->table_no, field.fieldName());
    if (!rec)
        return;
    // A definition found under the alias wins over one found under field_no. With neither, the
    // field has no lookup and its value is accepted unchecked.
    Tselect_rec* def = rec->field_alias.isEmpty() ? nullptr : find_select(rec->field_alias, table->table_name);
    if (!def)
        def = find_select(rec->field_no, table->table_name);
    if (!def)
        return;
    // Checked strictly; the definition's dialog opens only to offer the rows
    // a partial code starts (field_select).
    const bool exact = def->exact_check;
    // The definition outlives this call and may be used elsewhere, so the strict setting is
    // temporary. It is put back on both the normal path and the exception path; a new exit between
    // them would have to do the same.
    def->exact_check = true;
    try {
        field_select(nullptr, &field, table, rec, def, field.asString());
    } catch (...) {
        def->exact_check = exact;
        throw;
    }
    def->exact_check = exact;
}

// --- binding ------------------------------------------------------------------------------

void TF_dbchild::bind_calc_field(TField_property_rec* rec)
{
    // The record must already be tied to a dataset field, so binding has to follow the creation of
    // the fields; before that this returns without wiring anything up.
    if (!rec || !rec->tfield || !rec->options || !rec->show_column || !Dm_Data)
        return;
    // Collects the names the calculation reads, from one of three places: the field after a
    // leading colon, the named parameters of the statement, or the input parameters of a script or
    // procedure. Each name is then resolved to a source field.
    QStringList inputs;
    if (rec->has_option(QStringLiteral("sql"))) {
        const QString text = rec->option(QStringLiteral("sql"));
        if (text.startsWith(u':')) {
            inputs << text.mid(1).trimmed();
        } else {
            QStringList names;
            rv::db::positionalSql(text, &names);
            for (const QString& n : names)
                if (!inputs.contains(n, Qt::CaseInsensitive))
                    inputs << n;
            // A script names its inputs as the parameters of its header.
            if (names.isEmpty() && is_script_text(text.toUpper())) {
                rvs::Tfun_rec** slot = calc_script_slot(rec);
                if (rv::db::Params* list = prepare_fun(rec->field_no, text, QString(), slot))
                    for (const rv::db::Param& p : *list)
                        if (p.direction == rv::db::ParamDirection::Input)
                            inputs << p.name;
            }
        }
    } else if (rec->has_option(QStringLiteral("prc"))) {
        const QString name = rec->option(QStringLiteral("prc"));
        if (prepare_prc(rec->field_no, name))
            for (const rv::db::Param& p : Dm_Data->prc.params())
                if (p.direction == rv::db::ParamDirection::Input)
                    inputs << p.name;
    } else {
        return;
    }
    // The calculated field is watched too, so that a value written into it passes on to
    // calculations that take it as input.
    watch_field_change(rec);

    const int own_no = rec->table_no.toInt();
    for (const QString& input : inputs) {
        const QString name = param_name_parse(input, false).base_name;
        // The search runs from near to far: alias in the own table, alias in lower-numbered
        // tables, column name in the own dataset, column name in the datasets of lower-numbered
        // tables. The first hit ends it.
        TField_property_rec* source = get_field_property_by_alias(this, rec->table_no, name);
        // Walks down from the nearest table: for a field of table 03 it tries 02, then 01. A hit
        // sets calc_other_table, which later makes the run gather values from the open datasets of
        // the form instead of its own dataset alone.
        for (int n = own_no - 1; !source && n >= 1; --n)
            if ((source = get_field_property_by_alias(this, two_digits(n), name)))
                rec->calc_other_table = true;
        if (!source) {
            Ttable_property_rec* own = get_table_property(rec->table_no);
            if (own && own->dataset && own->dataset->findField(name))
                source = get_field_property(rec->table_no, name);
        }
        if (!source && table_props)
            for (auto it = table_props->rbegin(); it != table_props->rend() && !source; ++it) {
                // Table numbers are compared as text here, which gives numeric order only while
                // they are padded to equal width, as two_digits does.
                if ((*it)->table_no >= rec->table_no || !(*it)->dataset || !(*it)->dataset->findField(name))
                    continue;
                if ((source = get_field_property((*it)->table_no, name)))
                    rec->calc_other_table = true;
            }
        if (!source) {
            // These inputs have no source field to watch: @sender is filled at run time with the
            // name of the changed field. Another name that cannot be resolved stops the binding
            // with an error, so a misspelt parameter shows up at once.
            if (input.compare(QLatin1String("@sender"), Qt::CaseInsensitive) == 0 || is_system_column(name))
                continue;
            throw rv::Error(QStringLiteral("计算字段未找到:") + input);
        }
        Ttable_property_rec* st = get_table_property(source->table_no);
        if (st && rv::yes_no(st->data_value(QStringLiteral("chg_enable")), Qt::CaseInsensitive))
            source->enabled = true;
        // When is_call is switched off for the source's table, its field is neither watched nor
        // given a dependent, so changing it does not start this calculation.
        if (st && !rv::yes_no(st->data_value(QStringLiteral("is_call")), Qt::CaseInsensitive, true))
            continue;
        watch_field_change(source);
        // A calculation that reads its own field is not listed as its own dependent.
        if (source == rec)
            continue;
        if (!source->depends)
            source->depends = std::make_unique<QStringList>();
        // Two parameters that resolve to the same source leave one entry, so one change runs the
        // calculation once. The entry pairs field and table: TOTAL in table 02 is stored as
        // "TOTAL=02" and split again in on_calculate_field_change.
        if (list_index_of_name(*source->depends, rec->field_no) < 0)
            source->depends->append(rec->field_no + u'=' + rec->table_no);
    }
}

// --- recalculation ----------------------------------------------------------------------------

bool TF_dbchild::mark_field_busy(rv::Field* field, bool on)
{
    if (!field)
        return false;
    if (!on) {
        for (int i = 0; i < busy_fields.size(); ++i)
            if (busy_fields[i].second == field) {
                busy_fields.removeAt(i);
                break;
            }
        return true;
    }
    for (const auto& b : busy_fields)
        if (b.second == field)
            return false;
    // The name is stored beside the pointer for the message that lists the chain when it gets too
    // deep.
    busy_fields.append({field->fieldName(), field});
    return true;
}

void TF_dbchild::on_field_change(rv::Field& field)
{
    // Set once a chain has gone too deep. Changes that arrive while the outer calls are still
    // unwinding are ignored.
    if (calc_stopped)
        return;
    TField_property_rec* rec = cur_table ? get_field_property(cur_table->table_no, field.fieldName()) : nullptr;
    // The current table may have a field of the same name, so the record counts only if it is
    // bound to this very field; otherwise the table is looked up through the dataset.
    if (!rec || rec->tfield != &field)
        if (Ttable_property_rec* t = get_table_property_by_dataset(field.dataset()))
            rec = get_field_property(t->table_no, field.fieldName());
    // A field already marked is being handled further up the call chain. This ends cycles: if A
    // recalculates B and B writes A, the second change of A stops here.
    if (!rec || !mark_field_busy(&field, true))
        return;
    // Depth counts the handlers now running, so sixteen may nest and the seventeenth is refused.
    if (calc_depth >= max_calc_depth) {
        QStringList names;
        for (const auto& b : busy_fields)
            names << b.first;
        // Release does not exist yet at this point, so the mark is taken off by hand; otherwise
        // the field would stay busy and its later changes would be ignored.
        mark_field_busy(&field, false);
        calc_stopped = true;
        rv::msg::error(QStringLiteral("字段联动层次过深,已停止:") + names.join(u','));
        return;
    }
    ++calc_depth;
    // Undoes the mark and the depth count on every way out, including an exception. When the
    // outermost handler ends, depth is back at 0 and calc_stopped is cleared, so the user's next
    // edit calculates again.
    struct Release {
        TF_dbchild* form;
        rv::Field* field;
        ~Release()
        {
            form->mark_field_busy(field, false);
            if (--form->calc_depth == 0)
                form->calc_stopped = false;
        }
    } release{this, &field};
    on_calculate_field_change(rec);
}

void TF_dbchild::on_calculate_field_change(TField_property_rec* source)
{
    if (!source || !get_table_property(source->table_no))
        throw rv::Error(QStringLiteral("传入的参数有误!"));
    if (!source->depends)
        return;
    // The loop works on its own copy, so changes to the source's list while calculations run
    // cannot disturb the indexes.
    const QStringList deps = *source->depends;
    for (int i = 0; i < deps.size(); ++i) {
        // Checked on each pass because a calculation started by the previous one may have hit the
        // depth limit.
        if (calc_stopped)
            return;
        const QString field_no = list_name_at(deps, i);
        const QString table_no = list_value_at(deps, i);
        Ttable_property_rec* table = get_table_property(table_no);
        if (!table)
            throw rv::Error(QStringLiteral("传入的参数有误!"));
        TField_property_rec* calc = get_field_property(table_no, field_no);
        if (!calc || !calc->options)
            break;
        // The guard covers one dependent at a time, so the dataset gets its former read-only state
        // back before the next one starts.
        WritableFor writable(table->dataset);
        if (calc->table_no == source->table_no)
            calc_field_run(source, calc);
    }
}

// Three kinds of calculation: a leading colon copies another field, other sql text goes to
// calc_run_sql, which writes the row itself, and a procedure runs first and has one of its
// parameters copied into the target here.
void TF_dbchild::calc_field_run(TField_property_rec* source, TField_property_rec* calc)
{
    if (!source || !calc || !calc->tfield)
        return;
    rv::Field* target = calc->tfield;
    if (calc->has_option(QStringLiteral("sql"))) {
        const QString text = calc->option(QStringLiteral("sql"));
        if (!text.startsWith(u':')) {
            calc_run_sql(text, calc, source->tfield);
            return;
        }
        // ":PRICE" copies the field PRICE. A field naming itself has nothing to copy.
        const QString name = text.mid(1).trimmed();
        if (name.compare(calc->field_no, Qt::CaseInsensitive) == 0)
            return;
        rv::Field* from = source->tfield && source->tfield->dataset() ? source->tfield->dataset()->findField(name)
                                                                      : nullptr;
        // The changed field's own dataset comes first. After that the open tables are tried in
        // order and the first match wins, unlike parameter filling, where a later table overrides
        // an earlier one.
        if (!from && calc->calc_other_table && table_props)
            for (const auto& t : *table_props)
                if (t->dataset && t->dataset->active() && (from = t->dataset->findField(name)))
                    break;
        if (!from)
            return;
        ensure_editing(target->dataset());
        target->setAsString(from->asString());
        return;
    }
    if (!calc->has_option(QStringLiteral("prc")))
        throw rv::Error(QStringLiteral("计算类型有误!"));
    calc_run_prc(calc->option(QStringLiteral("prc")), calc, source->tfield);
    // Dm_Data->prc is shared, so these parameters belong to the run just made only until another
    // procedure is prepared.
    rv::db::Params& list = Dm_Data->prc.params();
    // The result parameter is looked up from the most explicit name to the most general. With out
    // set to "amt" the order is amt, @amt, @ plus the alias, @ plus field_no, and last @result.
    const QString out = calc->option(QStringLiteral("out"));
    rv::db::Param* result = nullptr;
    if (!out.isEmpty()) {
        result = list.find(out);
        if (!result)
            result = list.find(u'@' + out);
    }
    if (!result && !calc->field_alias.isEmpty())
        result = list.find(u'@' + calc->field_alias);
    if (!result)
        result = list.find(u'@' + calc->field_no);
    if (!result)
        result = list.find(QStringLiteral("@result"));
    if (!result) {
        const QString names = !out.isEmpty()                 ? out
                            : !calc->field_alias.isEmpty() ? calc->field_alias + QStringLiteral(" 或 ") + calc->field_no
                                                           : calc->field_no;
        throw rv::Error(QStringLiteral("未指定返回参数,或指定的参数不存在:") + names);
    }
    ensure_editing(target->dataset());
    target->setAsString(result->asString());
}

void TF_dbchild::calc_run_sql(const QString& text, TField_property_rec* calc, rv::Field* sender)
{
    if (!calc || !calc->tfield || !Dm_Data)
        return;
    // Values come from the calculated field's own dataset, or from the open datasets of the form
    // once binding has found an input in another table.
    QList<rv::Field*> fields;
    if (calc->calc_other_table && table_props) {
        for (const auto& t : *table_props)
            if (t->dataset && t->dataset->active())
                fields << t->dataset->fields();
    } else if (calc->tfield->dataset()) {
        fields = calc->tfield->dataset()->fields();
    }
    auto fill = [&](rv::db::Params& params) {
        // Values left from an earlier run are cleared first, then the sources are applied in turn.
        // @sender is set last, so no field value can replace it.
        params_clear(params, false);
        params_fill_sys(params);
        fill_params(params);
        // Every table's row in order: a later table's field of the same name wins.
        params_from_fields(params, fields, false);
        if (sender)
            params.setValue(QStringLiteral("@sender"), sender->fieldName());
    };
    rv::ClientDataset* result = nullptr;
    if (!is_script_text(text.toUpper())) {
        // A plain select runs as a query of its own, its values bound.
        rv::ClientDataset& query = Dm_Data->dbs1;
        // dbs1 is a scratch query used by one calculation after another, so its former state has
        // to go before the new text and values are set.
        dataset_reset(query);
        query.setCommandText(text);
        fill(query.params());
        dataset_open(query);
        result = &query;
    } else {
        rvs::Tfun_rec** slot = calc_script_slot(calc);
        rv::db::Params* list = prepare_fun(calc->field_no, text, QString(), slot);
        if (!list || !*slot)
            return;
        // Filling must come after prepare_fun, which supplies the parameter list, and before
        // run_fun, which reads it.
        fill(*list);
        result = run_fun(list, *slot);
    }
    if (!result)
        return;
    // The row is taken and the query closed before anything is written:
    // each field written may run a rule of its own on the same scratch
    // query (or script result), which would reopen it under the copy.
    rv::ClientDataset row;
    {
        struct Close {
            rv::Dataset* ds;
            ~Close() { ds->close(); }
        } close{result};
        // Only a result of exactly one row counts. With none or several, the form's fields keep
        // their values and no error is raised; Close still shuts the result.
        if (result->recordCount() != 1)
            return;
        row.setData(result->toPacket(false));
    }
    fields_copy(&row, calc->tfield->dataset(), false, QStringList(), nullptr, QString(), nullptr);
}

void TF_dbchild::calc_run_prc(const QString& name, TField_property_rec* calc, rv::Field* sender)
{
    if (!calc)
        throw rv::Error(QStringLiteral("传入的参数为空"));
    if (!Dm_Data)
        return;
    // Preparing comes first because the list filled below is that of the prepared procedure. The
    // caller reads the output from the same list after the run.
    rvs::Tfun_rec* entry = prepare_prc(calc->field_no, name);
    rv::db::Params& list = Dm_Data->prc.params();
    params_clear(list, false);
    params_fill_sys(list);
    fill_params(list);
    params_from_aliases(list);
    QList<rv::Field*> fields;
    if (calc->calc_other_table && table_props) {
        for (const auto& t : *table_props)
            if (t->dataset && t->dataset->active())
                fields << t->dataset->fields();
    } else if (calc->tfield && calc->tfield->dataset()) {
        fields = calc->tfield->dataset()->fields();
    }
    params_from_fields(list, fields, false);
    if (sender)
        list.setValue(QStringLiteral("@sender"), sender->fieldName());
    if (!entry)
        return;
    run_prc(entry);
}

// --- size fields -------------------------------------------------------------------------------

void TF_dbchild::bind_size_fields()
{
    // Emptied first so that binding again does not list a field twice.
    size_fields.clear();
    if (!field_props)
        return;
    for (const auto& rec : *field_props) {
        if (ctrl_class_of(rec.get()).kind != CtrlKind::Calc)
            continue;
        // "PHOTO_size" shows the size of PHOTO.
        rec->calc_base = get_field_property(rec->table_no, rec->field_no.left(rec->field_no.size() - 5));
        Ttable_property_rec* t = get_table_property(rec->table_no);
        // The entry keeps a plain pointer to a record owned by field_props, so it is valid only as
        // long as that record is.
        size_fields.push_back({rec->field_no, t && t->dataset ? t->dataset->objectName() : QString(), rec.get()});
    }
}

void TF_dbchild::create_size_fields(rv::ClientDataset* dataset, const QString& table_no)
{
    if (!dataset || !field_props)
        return;
    // A table without size fields returns before its dataset is touched, which spares it a
    // needless close and reopen.
    bool any = false;
    for (const auto& rec : *field_props)
        if (rec->table_no == table_no && ctrl_class_of(rec.get()).kind == CtrlKind::Calc)
            any = true;
    if (!any)
        return;
    const bool was_open = dataset->active();
    dataset->close();
    // Reopens the dataset only if it was open on entry, also when adding a field throws. A failure
    // to reopen is swallowed, because an exception must not leave a destructor; the dataset then
    // stays closed.
    struct Reopen {
        rv::ClientDataset* ds;
        bool open;
        ~Reopen()
        {
            if (open)
                try {
                    ds->open();
                } catch (...) {
                }
        }
    } reopen{dataset, was_open};
    // Fields already present are skipped, so a repeated call adds no duplicates.
    for (const auto& rec : *field_props)
        if (rec->table_no == table_no && ctrl_class_of(rec.get()).kind == CtrlKind::Calc
            && !dataset->findField(rec->field_no))
            dataset->addCalculatedField(rec->field_no, rv::FieldType::Float);
    dataset->onCalcFields = [this](rv::Dataset& ds) { dbc_mCalcFields(ds); };
}

void TF_dbchild::dbc_mCalcFields(rv::Dataset& dataset)
{
    // Values are written only while the dataset is computing its calculated fields; a call in
    // another state does nothing.
    if (dataset.state() != rv::DatasetState::CalcFields)
        return;
    for (const Tcalc_rec& entry : size_fields) {
        TField_property_rec* rec = entry.rec;
        // size_fields covers the tables of the whole form, so entries whose base field lies in
        // another dataset are passed over.
        if (!rec || !rec->calc_base || !rec->calc_base->tfield || rec->calc_base->tfield->dataset() != &dataset)
            continue;
        rv::Field* target = dataset.findField(entry.field_no);
        if (!target)
            continue;
        rv::Field* source = rec->calc_base->tfield;
        // A blob gives its size in thousands of bytes, so 2500 bytes show as 2.5. Other fields are
        // read as a file path and give 1 if the file exists, 0 if it does not or the path is
        // blank.
        if (source->isBlob())
            target->setValue(double(source->asBytes().size()) / 1000.0);
        else
            target->setValue(!source->asString().trimmed().isEmpty() && QFileInfo::exists(source->asString().trimmed())
                                 ? 1.0
                                 : 0.0);
    }
}

void TF_dbchild::free_size_fields()
{
    // Has to happen before the field records are released, since the entries point to them and
    // dbc_mCalcFields would follow those pointers.
    size_fields.clear();
}

// --- change-order fields --------------------------------------------------------------------

void TF_dbchild::bind_chg_opr_fields()
{
    if (!is_chg_form || !table_props)
        return;
    for (const auto& t : *table_props) {
        // Tables without a chg_opr column, or without a record for it, are left alone and get no
        // handler.
        rv::Field* f = t->dataset ? t->dataset->findField(QStringLiteral("chg_opr")) : nullptr;
        TField_property_rec* rec = f ? get_field_property(t->table_no, QStringLiteral("chg_opr")) : nullptr;
        if (!rec)
            continue;
        t->chg_opr_field = rec;
        f->onChange = [this](rv::Field& field) { on_chg_opr_field_change(field); };
    }
}

void TF_dbchild::on_chg_opr_field_change(rv::Field& field)
{
    apply_chg_opr(&field);
}

void TF_dbchild::apply_chg_opr(rv::Field* field)
{
    if (!field || !cur_table)
        return;
    const QString v = field->asString().trimmed();
    // For a value other than 1, 2 or 3 the columns keep the state they had.
    if (v != QLatin1String("1") && v != QLatin1String("2") && v != QLatin1String("3"))
        return;
    rv::GridView* view = cur_table->grid ? grid_view(cur_table->grid) : nullptr;
    if (!view || view->kind() != rv::ViewKind::Table)
        return;
    rv::Dataset* line = field->dataset();
    for (rv::GridColumn* c : view->columns()) {
        TField_property_rec* rec = get_field_property(cur_table->table_no, c->fieldName);
        // The chg_opr column itself is left out, so choosing a code cannot lock the column in
        // which it is chosen.
        if (!rec || rec == cur_table->chg_opr_field)
            continue;
        // A changed line keeps what it changes; a value it must have and
        // does not have yet (a line entered as new, then marked changed)
        // stays open for the user to give.
        const rv::Field* value = line ? line->findField(c->fieldName) : nullptr;
        const bool missing = !rec->can_null && value && value->asString().trimmed().isEmpty();
        // With "1" an enabled column opens only if it may be changed or its required value is
        // blank; with "2" or "3" enabled alone decides. A column with can_chg off and a filled
        // value is thus locked under "1" and open under "2".
        set_column_editable(c, v == QLatin1String("1") ? rec->enabled && (rec->can_chg || missing) : rec->enabled);
    }
}

// --- wiring after the build ----------------------------------------------------------------------

void TF_dbchild::install_value_help()
{
    if (!field_props)
        return;
    for (const auto& rec : *field_props) {
        if (rec->ctrl)
            hook_value_help(rec->ctrl);
        // The rv_help property marks a column as connected, so a second pass does not make one
        // click open the help twice.
        if (auto* column = qobject_cast<rv::GridColumn*>(rec->column); column && !column->property("rv_help").toBool()) {
            column->setProperty("rv_help", true);
            connect(column, &rv::GridColumn::buttonClicked, this,
                    [this](rv::GridColumn* c, const QString& typed) { dbgrid_ButtonClick(c, typed); });
        }
        if (ctrl_class_of(rec.get()).kind == CtrlKind::Relate && rec->tfield) {
            // The earlier handler is kept and runs after the lookup, so recalculation sees what
            // the lookup has written. If the lookup throws, the earlier handler does not run.
            auto before = rec->tfield->onChange;
            rec->tfield->onChange = [this, before](rv::Field& f) {
                ralate_field_change(f);
                if (before)
                    before(f);
            };
        }
    }
    bind_size_fields();
    bind_chg_opr_fields();
}

void TF_dbchild::watch_field_change(TField_property_rec* rec)
{
    // An existing handler is left in place. Calculated fields therefore have to be bound before
    // install_value_help wraps the related fields: in the reverse order a related field would
    // already have a handler and would not start recalculation.
    if (rec && rec->tfield && !rec->tfield->onChange)
        rec->tfield->onChange = [this](rv::Field& f) { on_field_change(f); };
}

void TF_dbchild::watch_field_changes(const QString& table_no, std::initializer_list<const char*> field_nos)
{
    // A field number without a record is harmless, as watch_field_change ignores null.
    for (const char* field_no : field_nos)
        watch_field_change(get_field_property(table_no, QLatin1String(field_no)));
}
