#pragma once
// What the data form asks of a floating sub-table editor, and the classes of
// such editors by name. The editors live in the form library, above the data
// form; they register their classes at start-up.

#include <QString>

#include <functional>

class QWidget;
class TF_dbchild;
struct TField_property_rec;
struct Ttable_property_rec;
namespace rv {
class Dataset;
}

class Tfloat_window {
public:
    virtual ~Tfloat_window() = default;
    // The owner's edit state changed.
    virtual void owner_state_changed(int state) = 0;
    // One of the owner's datasets entered edit or insert.
    virtual void owner_record_edit(rv::Dataset* dataset) = 0;
    // F1: the handler fills an out dataset for the edited field.
    using Tlookup_handler = std::function<void(rv::Dataset*& dataset, TField_property_rec* field)>;
    virtual void set_lookup_handler(Tlookup_handler handler, TF_dbchild* form) = 0;
};

// Makes a floating editor of a class for the owner's field and sub-table;
// the window is not shown yet.
using Tfloat_factory = std::function<QWidget*(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table)>;
void register_float_class(const QString& name, Tfloat_factory factory);
void unregister_float_class(const QString& name);
// Names compared without case; empty when the class is not registered.
Tfloat_factory find_float_class(const QString& name);
