#pragma once
// The data module's report facet: the grid report through which documents
// are printed, the report data sets the data form binds, the export and
// barcode components the engine offers, and the hooks that connect the
// report engine back to the program form on the main window's active page:
// print permission before printing, the print record after it, and the
// functions and variable lookup of report texts and scripts.

#include "core/dm_data.h"
#include "platform/report/report.h"
#include "platform/report/report_env.h"

#include <QString>
#include <QVariant>
#include <functional>

// What the report hooks ask of a program form. The data form implements it;
// the shell tells which form is on the active page.
class Treport_form {
public:
    virtual ~Treport_form() = default;
    // Before printing: false refuses (the form shows its own message).
    virtual bool check_print_allowed() = 0;
    // After printing: records the print.
    virtual bool log_bill_print() = 0;
    // The display text of a field in a row of a table ("02", "3", ...).
    virtual QString get_field_value_at(const QString& table_no, const QString& row, const QString& field) = 0;
    // The text of a field in the row whose key fields (";"-separated) hold
    // the key values.
    virtual QString get_field_value_by_key(const QString& table_no, const QString& key_fields,
                                           const QString& key_values, const QString& field) = 0;
    virtual void get_report_value(const QString& name, bool& found, QString& value) = 0;
    virtual QString get_check_user(const QString& check_id) = 0;
    virtual QString get_check_date(const QString& check_id) = 0;
    virtual QString get_check_memo(const QString& check_id) = 0;
    // Places the checker's signature in the report view being evaluated
    // (nullptr outside a view).
    virtual void show_check_user_logo(const QString& check_id, rv::report::ReportView* view) = 0;
};

// The form on the main window's active page, or nullptr (no page open, or
// a page whose form is not a report form). The shell registers the lookup.
using Tactive_report_form = std::function<Treport_form*()>;
void set_active_report_form(Tactive_report_form lookup);
Treport_form* active_report_form();

// Runs the business database's script object "rpt_sql_value" with the
// parameters "@rpt_id", "@param", "@result" (texts, written back): false
// when there is no such object. The script layer registers it.
using Trpt_sql_value_script = std::function<bool(QString& rpt_id, QString& param, QString& result)>;
void set_rpt_sql_value_script(Trpt_sql_value_script run);

// Settings of the spreadsheet export the engine offers.
using rv::report::TRMXLSExport;
struct TRMJPEGExport {
    int Quality = 90;
};
struct TRMBarCodeObject {};

class TDm_report : public TDm_part {
public:
    explicit TDm_report(TDm_Data& dm);
    ~TDm_report() override;

    rv::report::TRMGridReport RMgrid_M;
    rv::report::ReportDataSet RMdbs_M{QStringLiteral("RMdbs_M")};
    rv::report::ReportDataSet RMdbs_D{QStringLiteral("RMdbs_D")};
    rv::report::ReportDataSet RMdbs_S{QStringLiteral("RMdbs_S")};
    rv::report::ReportDataSet RMdbs_4{QStringLiteral("RMdbs_4")};
    rv::report::ReportDataSet RMdbs_5{QStringLiteral("RMdbs_5")};
    rv::report::ReportDataSet RMdbs_6{QStringLiteral("RMdbs_6")};
    TRMXLSExport RMXLSExport1;
    TRMJPEGExport RMJPEGExport1;
    TRMBarCodeObject RMBarCodeObject1;

    // The report's events.
    void RMgrid_MPrintToBeforeEvent(rv::report::TRMCustomReport& report);
    void RMgrid_MPrintToDeviceEvent(rv::report::TRMCustomReport& report);
    void RMgrid_MScriptGetValue(rv::report::ReportView* sender, const QString& identifier, QVariant& value,
                                const QVariantList& args, bool& done);
    bool RMgrid_MUserFunction(const QString& name, const QVariantList& args, QVariant& value);

    // "Y" when the data set the qualified name selects ("rmdbs_d.qty") is
    // bound to a dataset with that field, else empty.
    QString report_field_exists(const QString& name) const;

private:
    TDm_Data& m_dm;
};

// --- the routines behind the report functions --------------------------------
// Without an active report form they give empty texts.
QString rpt_get_field_value(const QString& table_no, const QString& row, const QString& field);
QString rpt_get_sql_value(const QString& rpt_id, const QString& param, const QString& result);
QString rpt_getvalue(const QString& name);
QString rpt_get_check_user(const QString& check_id);
QString rpt_get_check_date(const QString& check_id);
QString rpt_get_check_remark(const QString& check_id);
QString rpt_get_check_logo(const QString& check_id, rv::report::ReportView* view);
QString rpt_get_field_value_ext(const QString& table_no, const QString& key_fields, const QString& key_values,
                                const QString& field);
QString rpt_fieldexists(const QString& name);
QString rpt_wrap();
QString rpt_replace(const QString& old_text, const QString& new_text, const QString& text);

// The function library the report designer and report texts see.
class TRMPGTAddinFunction : public rv::report::TRMCustomFunctionLibrary {
public:
    TRMPGTAddinFunction();
    QVariant run_function(int index, rv::report::FunctionCall& call) override;
};

// Registers the library with the report engine (once) and unregisters it.
void register_report_functions();
void unregister_report_functions();
