/*
 * Lets the report engine reach the form whose report is being run. The engine's calls arrive by
 * two routes, the events that the facet wires onto RMgrid_M and the numbered function library, and
 * most of them end in a question to the form that active_report_form() finds. That lookup and the
 * SQL value script are callbacks registered from outside, so until the lookup is set the
 * form-based functions return empty text. Field existence is answered from the facet's own report
 * datasets instead, and get_sql_value from the shared stored procedure or the registered script,
 * depending on the route.
 */
#include "core/dm_report.h"

#include "core/helpers.h"
#include "platform/report/report_expr.h"
#include "platform/sys/messages.h"
#include "platform/value/value.h"

namespace {

// A function-local static is built on first use, so the callback can be registered at any point of
// the start-up, whatever the order in which the program's globals are constructed.
Tactive_report_form& active_lookup()
{
    static Tactive_report_form lookup;
    return lookup;
}

Trpt_sql_value_script& sql_value_script()
{
    static Trpt_sql_value_script run;
    return run;
}

// The parameter of a procedure written "@name" in the system's texts; the
// database lists it without the "@".
rv::db::Param* proc_param(rv::db::Params& params, const QString& name)
{
    // The name is tried as written first, then without its first character, so "@result" also
    // finds "result". The outcome can be null, and callers test for that.
    if (rv::db::Param* p = params.find(name))
        return p;
    return params.find(name.mid(1));
}

// An argument the report left out reads as empty text: with one argument given, index 1 returns an
// empty string instead of reading past the list.
QString arg_text(const QVariantList& args, int i)
{
    return i < args.size() ? rv::report::value_text(args[i]) : QString();
}

// The library's registration: one instance for the program.
TRMPGTAddinFunction*& registered_library()
{
    // Returned by reference to the pointer, so that registering and unregistering can assign
    // through the call.
    static TRMPGTAddinFunction* lib = nullptr;
    return lib;
}

} // namespace

void set_active_report_form(Tactive_report_form lookup)
{
    active_lookup() = std::move(lookup);
}

Treport_form* active_report_form()
{
    // The lookup is asked on every call and its answer is not kept here, so a change of active
    // form takes effect at once. Callers must handle nullptr.
    return active_lookup() ? active_lookup()() : nullptr;
}

void set_rpt_sql_value_script(Trpt_sql_value_script run)
{
    sql_value_script() = std::move(run);
}

// --- the facet ----------------------------------------------------------------

TDm_report::TDm_report(TDm_Data& dm) : m_dm(dm)
{
    using rv::report::PreviewButton;
    RMgrid_M.setObjectName(QStringLiteral("RMgrid_M"));
    RMgrid_M.previewButtons = PreviewButton::Zoom | PreviewButton::Load | PreviewButton::Save |
                              PreviewButton::Print | PreviewButton::Find | PreviewButton::PageSetup |
                              PreviewButton::Exit | PreviewButton::SaveToXls | PreviewButton::Export |
                              PreviewButton::Navigator;
    RMgrid_M.DisplayMsgName = QStringLiteral("您没有权限打印！");
    RMgrid_M.PrintCopiesEnable = false;
    RMgrid_M.Printed = true;
    RMgrid_M.isPrinted = true;
    RMgrid_M.isMulPrint = true;
    RMgrid_M.isbtnPrintUpdate = false;
    // The handlers capture this, so they may run only while the facet exists.
    RMgrid_M.OnPrintToBeforeEvent = [this](rv::report::TRMCustomReport& r) { RMgrid_MPrintToBeforeEvent(r); };
    RMgrid_M.OnPrintToDeviceEvent = [this](rv::report::TRMCustomReport& r) { RMgrid_MPrintToDeviceEvent(r); };
    RMgrid_M.OnUserFunction = [this](const QString& name, const QVariantList& args, QVariant& value) {
        return RMgrid_MUserFunction(name, args, value);
    };
    RMgrid_M.OnScriptGetValue = [this](rv::report::ReportView* sender, const QString& identifier, QVariant& value,
                                       const QVariantList& args, bool& done) {
        RMgrid_MScriptGetValue(sender, identifier, value, args, done);
    };
    RMXLSExport1.ShowAfterExport = true;
    RMXLSExport1.PagesOfSheet = 100;
    // The engine is given the address of a member, which is why the destructor has to withdraw it.
    rv::report::set_xlsx_export_filter(&RMXLSExport1);
}

TDm_report::~TDm_report()
{
    // Withdrawn only when it is still this facet's filter; one that was set later by other code
    // stays in place.
    if (rv::report::xlsx_export_filter() == &RMXLSExport1)
        rv::report::set_xlsx_export_filter(nullptr);
}

// Asks the active form before printing. With no active form there is nothing to ask and the
// handler simply returns.
void TDm_report::RMgrid_MPrintToBeforeEvent(rv::report::TRMCustomReport& report)
{
    Treport_form* form = active_report_form();
    if (form && !form->check_print_allowed()) {
        // The flag must be cleared before the throw, since nothing after the throw runs. The
        // exception is what stops the print call.
        if (auto* r = qobject_cast<rv::report::TRMReport*>(&report))
            r->Printed = false;
        throw rv::Abort();
    }
}

void TDm_report::RMgrid_MPrintToDeviceEvent(rv::report::TRMCustomReport& /*report*/)
{
    if (Treport_form* form = active_report_form())
        form->log_bill_print();
}

// Answers only the identifier getvalue; for others it leaves value and done untouched. The name is
// sought in the report variables, then in the active form, and failing both the name itself
// becomes the value: getvalue("abc") with "abc" unknown prints "abc".
void TDm_report::RMgrid_MScriptGetValue(rv::report::ReportView* /*sender*/, const QString& identifier,
                                        QVariant& value, const QVariantList& args, bool& done)
{
    if (identifier.compare(QStringLiteral("getvalue"), Qt::CaseInsensitive) != 0)
        return;
    const QString name = arg_text(args, 0);
    QString text = rv::report::value_text(rv::report::RMVariables().value(name));
    // A variable that exists but holds empty text is treated like a missing one and goes on to the
    // form.
    if (text.isEmpty()) {
        bool found = false;
        QString v;
        if (Treport_form* form = active_report_form())
            form->get_report_value(name, found, v);
        text = found ? v : name;
    }
    value = text;
    done = true;
}

// Returns true when the name was one of those handled here, even if the value is empty, and false
// to leave it to others. Names match without regard to case.
bool TDm_report::RMgrid_MUserFunction(const QString& name, const QVariantList& args, QVariant& value)
{
    const QString n = name.toLower();
    if (n == u"get_field_value") {
        // All or nothing: with only two arguments the form receives three empty texts, not a
        // partial request. Arguments beyond the third are ignored.
        const bool all = args.size() >= 3;
        value = rpt_get_field_value(all ? arg_text(args, 0) : QString(), all ? arg_text(args, 1) : QString(),
                                    all ? arg_text(args, 2) : QString());
        return true;
    }
    if (n == u"get_field_value_ext") {
        const bool all = args.size() >= 4;
        value = rpt_get_field_value_ext(all ? arg_text(args, 0) : QString(), all ? arg_text(args, 1) : QString(),
                                        all ? arg_text(args, 2) : QString(), all ? arg_text(args, 3) : QString());
        return true;
    }
    if (n == u"get_sql_value") {
        QString result;
        try {
            // This is the data module's shared procedure object, so the call replaces whatever
            // procedure and parameters it held before.
            rv::StoredProc& prc = m_dm.prc;
            prc.setStoredProcName(QStringLiteral("rpt_sql_value"));
            prc.prepare();
            const QStringList names{QStringLiteral("@rpt_id"), QStringLiteral("@param"), QStringLiteral("@result")};
            // Arguments 0, 1 and 2 go to the parameters in list order, so @result also carries the
            // third argument in before the call and is read back after it. A parameter the
            // procedure does not list is skipped.
            for (int i = 0; i < names.size(); ++i)
                if (rv::db::Param* p = proc_param(prc.params(), names[i]))
                    p->setValue(arg_text(args, i));
            prc.execProc();
            if (rv::db::Param* p = proc_param(prc.params(), names[2]))
                result = p->isNull() ? QString() : p->asString();
        } catch (const rv::Error& e) {
            // After an error the user sees the message, result stays empty and the function still
            // counts as handled, so the report goes on.
            rv::msg::box(e.message(), rv::msg::caption_of(rv::msg::Kind::Error), rv::msg::Kind::Error,
                         rv::msg::Buttons::Yes);
        }
        value = result;
        return true;
    }
    // Unlike the script event above, this neither reads the report variables nor falls back to the
    // name: an unknown name gives empty text.
    if (n == u"getvalue") {
        bool found = false;
        QString v;
        if (Treport_form* form = active_report_form())
            form->get_report_value(arg_text(args, 0), found, v);
        value = found ? v : QString();
        return true;
    }
    return false;
}

// Returns "Y" or empty text. Quotes are removed first, so RMdbs_D."qty" becomes RMdbs_D.qty, which
// selects RMdbs_D and looks for qty. A name without a dot is looked up in RMdbs_M.
QString TDm_report::report_field_exists(const QString& name) const
{
    QString full = name;
    full.remove(u'"');
    const rv::report::ReportDataSet* set = &RMdbs_M;
    QString field = full;
    const int dot = full.indexOf(u'.');
    if (dot >= 0) {
        const QString prefix = full.left(dot).toLower();
        if (prefix == u"rmdbs_m") {
            field = full.mid(dot + 1);
        } else if (prefix == u"rmdbs_d") {
            set = &RMdbs_D;
            field = full.mid(dot + 1);
        } else if (prefix == u"rmdbs_s") {
            set = &RMdbs_S;
            field = full.mid(dot + 1);
        } else {
            // An unknown prefix is taken as part of the field name and sought in RMdbs_M with only
            // the prefix in lower case: "Abc.Qty" is looked up as "abc.Qty".
            field = prefix + full.mid(dot);
        }
    }
    rv::Dataset* ds = set->dataset();
    // A report dataset with no dataset attached counts as not having the field.
    return ds && ds->findField(field) ? QStringLiteral("Y") : QString();
}

// --- the routines -----------------------------------------------------------------

QString rpt_get_field_value(const QString& table_no, const QString& row, const QString& field)
{
    Treport_form* form = active_report_form();
    return form ? form->get_field_value_at(table_no, row, field) : QString();
}

QString rpt_get_sql_value(const QString& rpt_id, const QString& param, const QString& result)
{
    // The script works on copies, and its answer is whatever r holds afterwards. With no script
    // registered, the caller's result text comes back unchanged.
    QString id = rpt_id, p = param, r = result;
    try {
        if (sql_value_script())
            sql_value_script()(id, p, r);
    } catch (const rv::Error& e) {
        rv::msg::box(e.message(), rv::msg::caption_of(rv::msg::Kind::Error), rv::msg::Kind::Error,
                     rv::msg::Buttons::Yes);
        return QString();
    }
    return r;
}

QString rpt_getvalue(const QString& name)
{
    Treport_form* form = active_report_form();
    if (!form)
        return QString();
    bool found = false;
    QString value;
    form->get_report_value(name, found, value);
    return found ? value : QString();
}

QString rpt_get_check_user(const QString& check_id)
{
    Treport_form* form = active_report_form();
    return form ? form->get_check_user(check_id) : QString();
}

QString rpt_get_check_date(const QString& check_id)
{
    Treport_form* form = active_report_form();
    return form ? form->get_check_date(check_id) : QString();
}

QString rpt_get_check_remark(const QString& check_id)
{
    Treport_form* form = active_report_form();
    return form ? form->get_check_memo(check_id) : QString();
}

// The form does the work on the given view; the returned text is always empty, so the call itself
// adds nothing to the printed expression.
QString rpt_get_check_logo(const QString& check_id, rv::report::ReportView* view)
{
    if (Treport_form* form = active_report_form())
        form->show_check_user_logo(check_id, view);
    return QString();
}

QString rpt_get_field_value_ext(const QString& table_no, const QString& key_fields, const QString& key_values,
                                const QString& field)
{
    Treport_form* form = active_report_form();
    return form ? form->get_field_value_by_key(table_no, key_fields, key_values, field) : QString();
}

QString rpt_fieldexists(const QString& name)
{
    if (!Dm_Data)
        return QString();
    // part() creates the facet on first use, so this also works before anything else has touched
    // the report components.
    return Dm_Data->part<TDm_report>().report_field_exists(name);
}

QString rpt_wrap()
{
    return QStringLiteral("\r\n");
}

QString rpt_replace(const QString& old_text, const QString& new_text, const QString& text)
{
    return str_replace_all(old_text, new_text, text);
}

// --- the function library --------------------------------------------------------

TRMPGTAddinFunction::TRMPGTAddinFunction()
{
    // The order of these calls is the numbering that run_function switches on, counted from 0:
    // get_check_logo is seventh and therefore case 6. A new function belongs at the end, with a
    // matching case; inserting one in the middle would shift all those after it.
    const QString other = QStringLiteral("其它");
    const QString n = QStringLiteral("N");
    addFunction(QStringLiteral("get_field_value"), other, QStringLiteral("获取对应表相关行字段值:表,行号,返回字段"), n);
    addFunction(QStringLiteral("get_sql_value"), other, QStringLiteral("获取对应表相关行字段值"), n);
    addFunction(QStringLiteral("getvalue"), other, QStringLiteral("获取变量"), n);
    addFunction(QStringLiteral("get_check_user"), other, QStringLiteral("获取审核用户名"), n);
    addFunction(QStringLiteral("get_check_date"), other, QStringLiteral("获取审核日期"), n);
    addFunction(QStringLiteral("get_check_remark"), other, QStringLiteral("获取审核备注"), n);
    addFunction(QStringLiteral("get_check_logo"), other, QStringLiteral("获取审核签名"), n);
    addFunction(QStringLiteral("get_field_value_ext"), other,
                QStringLiteral("获取对应表相关行字段值:表,[索引名称;[索引名称]],[索引值;[索引值]],返回字段"), n);
    addFunction(QStringLiteral("fieldexists"), other, QStringLiteral("检测字段是否存在"), n);
    addFunction(QStringLiteral("wrap"), other, QStringLiteral("换行"), n);
    addFunction(QStringLiteral("replace"), other, QStringLiteral("替换"), n);
}

QVariant TRMPGTAddinFunction::run_function(int index, rv::report::FunctionCall& call)
{
    const QString a1 = call.argText(0), a2 = call.argText(1), a3 = call.argText(2), a4 = call.argText(3);
    switch (index) {
    case 0:
        return rpt_get_field_value(a1, a2, a3);
    case 1:
        return rpt_get_sql_value(a1, a2, a3);
    case 2:
        return rpt_getvalue(a1);
    case 3:
        return rpt_get_check_user(a1);
    case 4:
        return rpt_get_check_date(a1);
    case 5:
        return rpt_get_check_remark(a1);
    case 6:
        return rpt_get_check_logo(a1, call.view);
    case 7:
        return rpt_get_field_value_ext(a1, a2, a3, a4);
    case 8:
        return rpt_fieldexists(a1);
    case 9:
        return rpt_wrap();
    case 10:
        return rpt_replace(a1, a2, a3);
    // An index without a case gives empty text.
    default:
        return QString();
    }
}

void register_report_functions()
{
    // A repeated call does nothing, so the library is registered once.
    if (registered_library())
        return;
    registered_library() = new TRMPGTAddinFunction;
    rv::report::register_function_library(registered_library());
}

void unregister_report_functions()
{
    if (!registered_library())
        return;
    // Unregistered before it is deleted, so the engine never holds a pointer to a freed library.
    // Resetting the pointer afterwards allows a later registration.
    rv::report::unregister_function_library(registered_library());
    delete registered_library();
    registered_library() = nullptr;
}
