#pragma once
// The control classes of the metadata (ctrl_class) in one place: for each
// class the name prefix of its edit control and how the edit panel makes it.
// The grid's column editors and the value help join here with their own
// operations, so a new class is added once.

#include <QString>

#include <functional>

class QWidget;
struct TField_property_rec;

namespace rv {
class DataSource;
}

struct Tctrl_class {
    QString prefix; // "dedt_", "dcmb_", ...
    // Makes the control in the parent, bound to the source and the field,
    // with the class's own settings.
    std::function<QWidget*(QWidget* parent, TField_property_rec* field, rv::DataSource* source)> make;
    // Reconfigures a designed control of this class (binding and settings).
    std::function<void(QWidget* control, TField_property_rec* field, rv::DataSource* source)> configure;
};

// The class record of a ctrl_class word (case ignored); unknown words give
// the plain edit's.
const Tctrl_class& ctrl_class_of(const QString& ctrl_class);

// The values a check box writes: its field's two option lines when it has
// exactly two, else "Y" and "N".
std::pair<QString, QString> check_values(const TField_property_rec* field);

// A field's caption without the band it names ("基本|客户编号": 客户编号), as
// its grid column shows it.
QString caption_without_band(const QString& field_nm);

// The caption of a field's label: without its band; the first "#13" breaks
// the line; what follows keeps at most 256 characters.
QString label_caption(const QString& field_nm);
