// Plug-in libraries on the data form: an extension of kind "dll" and the
// numbering of a field whose unique_type is "dll". Both hand the library its
// lines through the form's exchange list.

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"
#include "dataform/plugin_host.h"
#include "dataform/query_dialog.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/globals.h"
#include "core/helpers_fields.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/value/value.h"

#include <exception>

namespace {

// The list is made on first use and then kept by the form, so the helpers and both callers below
// work on one shared object.
Tplugin_lines& exchange_list(TF_dbchild& form)
{
    if (!form.dll_params)
        form.dll_params = std::make_shared<Tplugin_lines>();
    return *form.dll_params;
}

// A library reports failure through a "$error" line. It becomes an exception here, so this has to
// run after each set_text and before the lines are used.
void raise_plugin_error(const Tplugin_lines& lines)
{
    const QString error = lines.value(QStringLiteral("$error"));
    if (!error.isEmpty())
        throw rv::Error(error);
}

} // namespace

bool TF_dbchild::load_dll(const QString& name, void*& handle)
{
    handle = plugin_load(name.trimmed());
    return handle != nullptr;
}

QString TF_dbchild::dll_get_params(void* handle)
{
    return plugin_get_params(handle, exchange_list(*this));
}

// The text goes both ways: it carries the request in and is overwritten with the library's answer.
void TF_dbchild::dll_get_result(void* handle, QString& text)
{
    text = plugin_get_result(handle, exchange_list(*this), text, plugin_connection_object);
}

// Runs in two passes: the library first names the parameters it wants, then gets them back filled
// and returns its result. Refusals and exceptions come back as false.
bool TF_dbchild::exec_extend_dll(Textend_rec* ext)
{
    if (db_read_only) {
        rv::msg::error(QStringLiteral("当前数据库为只读模块,不进行相关操作!"));
        return false;
    }
    if (!ext)
        return false;
    try {
        void* handle = nullptr;
        load_dll(ext->prc_nm, handle);
        Tplugin_lines& lines = exchange_list(*this);
        lines.set_text(dll_get_params(handle));
        raise_plugin_error(lines);

        rv::db::Params params;
        for (const Tplugin_lines::Line& l : lines.lines) {
            // Names starting with "$", such as "$error" and "$result", are control lines and never
            // become parameters.
            const QString name = QString::fromUtf8(l.name);
            if (name.isEmpty() || name.startsWith(QLatin1Char('$')))
                continue;
            rv::db::Param& p = params.add(name, rv::FieldType::String);
            p.size = 255;
            p.clear();
        }
        parameters_fill_sys(params);
        fill_parameters(params);
        fill_extend_parameters(params, ext->extend_no);

        // The check sees the filled parameters, and a refusal leaves before the library is asked
        // for its result.
        if (!extend_go_ahead(ext, &params))
            return false;
        for (const rv::db::Param& p : params) {
            // An empty parameter leaves the library's own line alone: "qty=1" with no value found
            // goes back as "qty=1".
            const QString value = p.isNull() ? QString() : p.asString();
            if (!value.isEmpty())
                lines.set_value(p.name, value);
        }

        // The clock is advanced just before each reading, so the measured time covers the result
        // call and not the earlier check.
        advance_session_clock();
        const QDateTime start = session_clock;
        QString text = lines.text();
        dll_get_result(handle, text);
        advance_session_clock();
        const QDateTime end = session_clock;

        lines.set_text(text);
        raise_plugin_error(lines);
        const QString result = lines.value(QStringLiteral("$result"));
        // The time is rounded to whole seconds: 1499 ms shows 1, 1500 ms shows 2. Without a
        // "$result" text the run still succeeds, silently.
        if (!result.isEmpty())
            rv::msg::info(result + QLatin1Char('\n') + lang_msg(QStringLiteral("opr_time")) + QStringLiteral(": ")
                          + QString::number(qRound64(double(start.msecsTo(end)) / 1000.0)));
        return true;
    } catch (const rv::Abort&) {
        // An abort ends the run without a message, unlike the exceptions below.
        return false;
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return false;
    }
}

// The number is read from the answer line named after the field. Exceptions are not caught here,
// so a "$error" reaches the caller.
QString TF_dbchild::get_dll_unique_no(TField_property_rec* rec, rv::Field* field)
{
    if (!rec || !field)
        return QString();
    void* handle = nullptr;
    load_dll(rec->option(QStringLiteral("unique_data")), handle);
    Tplugin_lines& lines = exchange_list(*this);
    lines.set_text(dll_get_params(handle));
    raise_plugin_error(lines);

    QStringList values;
    for (const Tplugin_lines::Line& l : lines.lines)
        values << QString::fromUtf8(l.name) + QLatin1Char('=') + QString::fromUtf8(l.value);
    values_fill_sys(values);
    if (field->dataset())
        values_from_fields(values, *field->dataset());
    // The list is rebuilt from the filled strings, so names added by the fill steps reach the
    // library too.
    lines.lines.clear();
    for (const QString& v : values) {
        // Only the first "=" splits: "memo=a=b" gives "memo" and "a=b", and a string without one
        // becomes a name with an empty value.
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        lines.lines.push_back({(eq < 0 ? v : v.left(eq)).toUtf8(), (eq < 0 ? QString() : v.mid(eq + 1)).toUtf8(),
                               nullptr});
    }

    QString text = lines.text();
    dll_get_result(handle, text);
    lines.set_text(text);
    raise_plugin_error(lines);
    return lines.value(field->fieldName()).trimmed();
}
