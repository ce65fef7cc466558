/*
 * Compiles the script procedures and statement texts of a form's extensions, binds the form's
 * values to their parameters and runs them. A run first lets prepare_fun put an entry into a slot,
 * then fills the returned list in layers (form variables, parameter records, row fields) and hands
 * both to run_fun; open_script_table skips the filling. Extensions and script tables keep their
 * entry in their own record, while exec_prc_with_fields and open_sql_with_fields free theirs on
 * return. A result set belongs to its entry, so the entry must outlive it or the rows must be
 * copied.
 */
#include "dataform/extend_run.h"

#include "dataform/dbchild.h"

#include "core/db_helpers.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "script/dm_wrappers.h"
#include "script/engine.h"

#include <exception>
#include <memory>

namespace {

// The compiled object of an extension, kept in its record until the record
// goes.
struct Tprepared_extend {
    // Set by prepare_fun through the address that prepared_slot hands out; null until a first
    // preparation succeeds.
    rvs::Tfun_rec* entry = nullptr;
    Tprepared_extend() = default;
    // A copy would hold the same entry, and both destructors would free it.
    Tprepared_extend(const Tprepared_extend&) = delete;
    Tprepared_extend& operator=(const Tprepared_extend&) = delete;
    ~Tprepared_extend()
    {
        if (entry)
            rvs::fun_free(entry);
    }
};

// Creates the holder on first use and returns the address of its entry, so later runs find what an
// earlier one prepared. The cast relies on prepared holding nothing but a Tprepared_extend.
rvs::Tfun_rec** prepared_slot(Textend_rec& extension)
{
    if (!extension.prepared)
        extension.prepared = std::make_shared<Tprepared_extend>();
    return &static_cast<Tprepared_extend*>(extension.prepared.get())->entry;
}

// The value a parameter record stands for: its own value, else the value of
// its default (a master field's text without its padding).
QString record_value(TF_dbchild& form, const Tparam_rec& rec)
{
    if (!rec.value.isEmpty())
        return rec.value;
    // found is not looked at: an unknown form variable simply gives an empty text, which
    // fill_extend_params turns into null.
    bool found = false;
    const QString value = param_default_text(form, rec.default_type, rec.default_value, found);
    return rec.default_type == QLatin1String("2") ? value.trimmed() : value;
}

// Prepares the extension's object (a procedure by name, or a statement text)
// and fills its parameters: cleared, the form's variables, the extension's
// parameter records.
rv::db::Params* prepare_extend(TF_dbchild& form, Textend_rec* extension, bool as_text)
{
    if (!extension)
        throw rv::DataError(QStringLiteral("传入的参数为空"));
    const QString text = extension->prc_nm.trimmed();
    rvs::Tfun_rec** slot = prepared_slot(*extension);
    // One of the two texts is left empty, and that tells prepare_fun whether it gets a statement
    // or a procedure name.
    rv::db::Params* list = prepare_fun(extension->extend_no, as_text ? text : QString(), as_text ? QString() : text,
                                       slot);
    if (!list || !*slot)
        throw rv::DataError(QStringLiteral("运行语句失败：") + text);
    // The list stays with the entry between runs, so without clearing, a parameter that no later
    // step fills would keep the value of the run before.
    params_clear(*list, true);
    form.fill_params(*list);
    // Comes after the form's variables, so a parameter record with a default replaces the variable
    // of the same name.
    fill_extend_params(form, *list, extension->extend_no);
    return list;
}

void run_phase(TF_dbchild& form, const QString& phase)
{
    if (!form.extend_list)
        return;
    // The list may not change while it runs: the runs see the same records.
    for (const auto& rec : *form.extend_list) {
        Textend_rec* ext = rec.get();
        if (ext->prc_nm.trimmed().isEmpty() || ext->data.isEmpty())
            continue;
        // Just the stored text is put in lower case, so phase must be passed in lower case.
        if (list_value(ext->data, QStringLiteral("exec_type")).trimmed().toLower() != phase)
            continue;
        const QString kind = ext->extend_type.trimmed().toLower();
        try {
            if (kind == QLatin1String("prc"))
                run_extend_prc(form, ext);
            else if (kind == QLatin1String("sql"))
                run_extend_sql(form, ext, {});
        } catch (const rv::Abort&) {
            // The user stopped the opening: no error to tell.
            throw;
        } catch (const std::exception& e) {
            // Whatever the run raised leaves as one error type with its text kept, and the records
            // after the failing one are not run.
            throw rv::Error(rv::error_text(e));
        }
    }
}

} // namespace

// found stays true for the kinds other than "4", even when kind "2" has no open master table or no
// such field and the text is empty.
QString param_default_text(TF_dbchild& form, const QString& kind, const QString& d, bool& found)
{
    found = true;
    if (kind == QLatin1String("1"))
        return sys_param_value(d);
    if (kind == QLatin1String("2")) {
        rv::Field* f = form.dbc_m && form.dbc_m->active() ? form.dbc_m->findField(d) : nullptr;
        return f ? f->asString() : QString();
    }
    if (kind == QLatin1String("4")) {
        QString value;
        // Reset before the call, so that a name the form does not set counts as not found.
        found = false;
        form.get_var_value(d, found, value);
        return value;
    }
    return d;
}

void param_set_text_or_clear(rv::db::Param& param, const QString& text)
{
    if (text.isEmpty())
        param.clear();
    else
        param_set_text(param, text);
}

void fill_extend_params(TF_dbchild& form, rv::db::Params& params, const QString& extend_no)
{
    for (int i = 0; i < params.count(); ++i) {
        rv::db::Param& p = params[i];
        if (extend_no != QLatin1String("00")) {
            bool found = false;
            QString value;
            form.get_param_default(p.name, found, value);
            // A found value ends the search even when it is empty: the parameter becomes null and
            // its record is not consulted.
            if (found) {
                param_set_text_or_clear(p, value);
                continue;
            }
        }
        const Tparam_structure s = param_name_parse(p.name, true);
        // A parameter with a range suffix tries its own record first and then falls back to the
        // base name, so both ends of a range can share one record.
        const Tparam_rec* rec = s.suffix.isEmpty() ? nullptr : form.find_param(s.base_name + s.suffix, extend_no);
        if (!rec)
            rec = form.find_param(s.base_name, extend_no);
        // A record without a default leaves the parameter as fill_params set it. With a default,
        // the record's own value still goes first, through record_value.
        if (rec && !rec->default_value.isEmpty())
            param_set_text_or_clear(p, record_value(form, *rec));
    }
}

void run_extend_prc(TF_dbchild& form, Textend_rec* extension)
{
    rv::db::Params* list = prepare_extend(form, extension, false);
    run_fun(list, *prepared_slot(*extension));
}

// The returned dataset is owned by the entry kept in the extension's record, so the caller must
// not delete it or use it after the record goes.
rv::ClientDataset* run_extend_sql(TF_dbchild& form, Textend_rec* extension, const QList<rv::Field*>& fields)
{
    rv::db::Params* list = prepare_extend(form, extension, true);
    params_from_fields(*list, fields, false);
    return run_fun(list, *prepared_slot(*extension));
}

void run_init_extends(TF_dbchild& form)
{
    run_phase(form, QStringLiteral("init"));
}

void run_free_extends(TF_dbchild& form)
{
    run_phase(form, QStringLiteral("free"));
}

// --- audit runs ------------------------------------------------------------------

namespace {

// Tries the name with "@" first, then bare, so callers can pass plain names for either way of
// declaring them.
rv::db::Param* declared(rv::db::Params& list, const QString& name)
{
    if (rv::db::Param* p = list.find(u'@' + name))
        return p;
    return list.find(name);
}

} // namespace

bool run_check_extend(TF_dbchild& form, Textend_rec& operation, rv::ClientDataset* row,
                      const std::vector<std::pair<QString, QVariant>>& values)
{
    QList<rv::Field*> fields;
    if (row && row->active())
        for (rv::Field* f : row->fields())
            fields << f;
    const QString kind = operation.extend_type.trimmed().toLower();
    // Tested before prepare_extend, so an unsupported kind raises before anything is compiled or
    // run.
    if (kind != QLatin1String("prc") && kind != QLatin1String("sql")) {
        if (kind == QLatin1String("dll") || kind == QLatin1String("obj"))
            throw rv::DataError(QStringLiteral("该审核对象类型不可用:") + kind);
        throw rv::DataError(QStringLiteral("未指定审核对象类型"));
    }
    rv::db::Params* list = prepare_extend(form, &operation, kind == QLatin1String("sql"));
    if (!fields.isEmpty())
        params_from_fields(*list, fields, false);
    // Set after the row's fields, so these values win over a field of the same name; names the
    // procedure does not declare are skipped.
    for (const auto& [name, value] : values)
        if (rv::db::Param* p = declared(*list, name))
            p->setValue(value);
    // Clears what the form or the row may have put there. A row field named return_succ holding
    // "succ" would otherwise pass the check although the procedure said nothing.
    for (const char* name : {"return_data", "return_type", "return_succ"})
        if (rv::db::Param* p = declared(*list, QString::fromLatin1(name)))
            p->clear();
    run_fun(list, *prepared_slot(operation));
    // A statement text has no flag to report with, so finishing without an exception counts as
    // success.
    if (kind != QLatin1String("prc"))
        return true;
    // A check procedure succeeds only by saying so: a missing or empty flag
    // is a failure, unlike an extension run by the user.
    const rv::db::Param* succ = declared(*list, QStringLiteral("return_succ"));
    // A missing or null parameter becomes an empty flag and fails below; " Succ " passes, being
    // trimmed and compared without case.
    const QString flag = succ && !succ->isNull() ? succ->value.toString().trimmed() : QString();
    if (flag.compare(QLatin1String("succ"), Qt::CaseInsensitive) != 0) {
        rv::db::Param* data = declared(*list, QStringLiteral("return_data"));
        const QString text = data && !data->isNull() ? data->value.toString().trimmed() : QString();
        rv::msg::error(text.isEmpty() ? QStringLiteral("执行过程失败") : text);
        return false;
    }
    return true;
}

// --- runners with the form's values and a row's fields ----------------------------

namespace {

// An entry prepared for one run only.
struct Tone_run {
    // Freed by the destructor, so an exception while filling or running does not leak it.
    rvs::Tfun_rec* entry = nullptr;
    Tone_run() = default;
    Tone_run(const Tone_run&) = delete;
    Tone_run& operator=(const Tone_run&) = delete;
    ~Tone_run()
    {
        if (entry)
            rvs::fun_free(entry);
    }
};

void fill_with_fields(TF_dbchild& form, rv::db::Params& list, const QList<rv::Field*>& fields)
{
    params_clear(list, true);
    params_fill_sys(list);
    form.fill_params(list);
    // The empty number differs from "00", so the form's default hook is asked here too, before the
    // records.
    fill_extend_params(form, list, QString());
    params_from_fields(list, fields, false);
}

} // namespace

rv::db::Params exec_prc_with_fields(TF_dbchild& form, const QString& name, const QList<rv::Field*>& fields)
{
    Tone_run run;
    rv::db::Params* list = prepare_fun(QString(), QString(), name.trimmed(), &run.entry);
    if (!list || !run.entry)
        throw rv::DataError(QStringLiteral("运行语句失败：") + name);
    fill_with_fields(form, *list, fields);
    run_fun(list, run.entry);
    // Returned by value: the copy is made before run is destroyed and takes the original list with
    // it.
    return *list;
}

std::unique_ptr<rv::Dataset> open_sql_with_fields(TF_dbchild& form, const QString& text,
                                                  const QList<rv::Field*>& fields)
{
    Tone_run run;
    rv::db::Params* list = prepare_fun(QString(), text, QString(), &run.entry);
    if (!list || !run.entry)
        throw rv::DataError(QStringLiteral("运行查询语句失败：") + text);
    fill_with_fields(form, *list, fields);
    rv::ClientDataset* result = run_fun(list, run.entry);
    // A statement without a result set is no error here; the caller gets a null pointer.
    if (!result)
        return {};
    // The result belongs to the entry, which goes at the end of this run.
    auto copy = std::make_unique<rv::ClientDataset>();
    copy->setData(result->data());
    return copy;
}

void open_script_table(TF_dbchild& form, Ttable_property_rec* table)
{
    (void)form;
    if (!table)
        throw rv::DataError(QStringLiteral("传入的参数为空"));
    if (!table->script_obj)
        table->script_obj = std::make_shared<Tprepared_extend>();
    // The entry is kept in the table because the dataset set below may be the entry's own result.
    rvs::Tfun_rec** slot = &static_cast<Tprepared_extend*>(table->script_obj.get())->entry;
    rv::db::Params* list = prepare_fun(table->table_name, table->query_sql, QString(), slot);
    if (!list || !*slot)
        throw rv::DataError(QStringLiteral("运行查询语句失败：") + table->query_sql);
    rv::ClientDataset* result = run_fun(list, *slot);
    if (!result)
        throw rv::DataError(QStringLiteral("运行查询语句失败,无结果返回！"));
    if (table->dataset) {
        // An existing dataset object stays and just its rows are exchanged, so whatever already
        // points to it remains connected.
        table->dataset->setData(result->data());
    } else {
        // Borrowed from the entry, not owned by the table: freeing script_obj earlier would leave
        // dataset and data_source dangling.
        table->dataset = result;
        if (table->data_source)
            table->data_source->setDataset(result);
    }
}
