#pragma once
// What the main window calls on a data form. The generic data form lives in a
// higher layer; it derives from TF_child and from this interface, and the
// main window treats a program form as a data form exactly when it has this
// interface (data_form_of).

#include "core/dataform_services.h"
#include "platform/data/dataset.h"
#include "platform/db/params.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;
class TF_child;
struct Tass_rec;          // the data form's association definition
struct Tcheck_property_rec;  // the data form's audit level

class Tdata_form_ops {
public:
    virtual ~Tdata_form_ops() = default;

    // The editing cycle driven by the toolbar.
    // True when a new record of the current table is being inserted; false
    // when refused (the form showed its own message).
    virtual bool record_insert() = 0;
    // True when the current record is in edit state.
    virtual bool record_edit() = 0;
    // True when the current record(s) were deleted in the client dataset; the
    // toolbar then saves at once.
    virtual bool record_delete() = 0;
    // Posts and applies every table in one transaction; false on failure
    // (errors shown when show_messages is set).
    virtual bool record_save(bool show_messages) = 0;
    // Cancels pending changes of every table.
    virtual bool record_cancel() = 0;
    // Reloads the current table.
    virtual void data_refresh() = 0;
    // Runs an audit step; a null level means the current level of the
    // current record.
    virtual bool check_record(Tcheck_property_rec* level, bool interactive, bool voiding) = 0;

    // The key code of the last key that reached the main window while this
    // form was on the active page.
    virtual void set_last_key(int key) = 0;
    // Table number of the form's current table ("01" ...).
    virtual QString current_table_no() const = 0;
    // Writes the column order, visibility and bands of every grid.
    virtual void save_grid_layouts() {}

    // Association menu support.
    virtual Ttable_property_base* get_table_property(const QString& /*table_no*/) { return nullptr; }
    virtual Tass_rec* get_ass_rec(const QString& /*ass_no*/) { return nullptr; }
    // The association's up to three statement texts (each may be empty).
    virtual QStringList ass_statements(const Tass_rec* /*ass*/) const { return {}; }
    // Prepares and runs a procedure with parameters filled from the system
    // values, the form's parameters and the fields; its parameter list.
    virtual rv::db::Params exec_prc_with_fields(const QString& /*name*/, rv::Dataset* /*fields*/) { return {}; }
    // Opens a query with parameters filled the same way; the open result.
    virtual std::unique_ptr<rv::Dataset> open_sql_with_fields(const QString& /*sql*/, rv::Dataset* /*fields*/) { return {}; }
    // Reopens the first table with the given name=value pairs.
    virtual void requery_with(Tass_rec* /*ass*/, const QStringList* /*names*/, const QStringList& /*values*/) {}
};

// The form as a data form; nullptr when it is none (or null).
Tdata_form_ops* data_form_of(QWidget* form);
