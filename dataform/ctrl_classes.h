#pragma once
// The control classes of the metadata (ctrl_class) in one place: for each
// class the name prefix of its edit control, how the edit panel makes it,
// its grid column editor, its value help and whether it holds a picture or a
// document. Nothing else compares class words, so a new class is added here
// once and the edit panel, the grid, the lookups and the picture fields agree.

#include "platform/grid/grid_column.h"

#include <QString>

#include <functional>

class QWidget;
struct TField_property_rec;

namespace rv {
class DataSource;
}

// What a class is, for the few behaviours that belong to one class alone.
enum class CtrlKind {
    Edit,        // any word the registry does not know: a bound line edit
    List,        // ct_list
    RadioGroup,  // ct_rgroup
    Check,       // ct_check
    Memo,        // ct_memo
    ImageEditor, // ct_img: a data-aware image showing its own field
    BlobPicture, // ct_blob: a picture box over a blob opened as a document
    Picture,     // ct_vimg: a picture box of a JPEG picture, following the row
    Document,    // ct_vblob: an edit over a blob opened as a document
    Button,      // ct_button
    Mask,        // ct_mask
    Money,       // ct_money
    Calc,        // ct_calc: the size of a picture field
    Relate,      // ct_relate: changing it runs the related-field handler
    Label,       // et_label
};

struct Tctrl_class {
    CtrlKind kind = CtrlKind::Edit;
    QString prefix; // "dedt_", "dcmb_", ...
    // The prefix by which a designed layout names the control
    // (ctrl_type_prefix); differs from prefix for radio groups and labels.
    QString designed_prefix;
    // Makes the control in the parent, bound to the source and the field,
    // with the class's own settings.
    std::function<QWidget*(QWidget* parent, TField_property_rec* field, rv::DataSource* source)> make;
    // Reconfigures a designed control of this class (binding and settings).
    std::function<void(QWidget* control, TField_property_rec* field, rv::DataSource* source)> configure;

    // The grid column's editor; Plain leaves it to the field's format.
    rv::EditorKind column_editor = rv::EditorKind::Plain;

    // Value help: the field opens the value help (double-click, its key,
    // typed text); a value given from outside (a scanned code) is looked up
    // through the field's select, which fills the related columns; it has a
    // help button of its own (its float window in browse mode, and its
    // unique number comes with the help, not at save).
    bool value_help = false;
    bool help_reference = false;
    bool help_button = false;

    // Blob fields: a picture shown from the content (after a load, in the
    // picture viewer); a document opened from the content; a picture box
    // the picture operations draw (their option lists always exist).
    bool picture = false;
    bool document = false;
    bool picture_box = false;
    bool blob() const { return picture || document; }
};

// The class record of a ctrl_class word (case and surrounding blanks
// ignored); unknown words give the plain edit's.
const Tctrl_class& ctrl_class_of(const QString& ctrl_class);
// The class record of a field record's class; no record gives the plain edit's.
const Tctrl_class& ctrl_class_of(const TField_property_rec* field);

// The word of a kind, for metadata the form writes itself.
QString ctrl_class_word(CtrlKind kind);

// Name prefix of the edit control a designed layout gives a field of that
// control class: ct_list "dcmb_", ct_check "dck_", ct_memo "dmm_", ct_img
// "dimg_", ct_blob and ct_vimg "img_", anything else "dedt_".
QString ctrl_type_prefix(const QString& ctrl_type);

// The values a check box writes: its field's two option lines when it has
// exactly two, else "Y" and "N".
std::pair<QString, QString> check_values(const TField_property_rec* field);

// A field's caption without the band it names ("基本|客户编号": 客户编号), as
// its grid column shows it.
QString caption_without_band(const QString& field_nm);

// The caption of a field's label: without its band; the first "#13" breaks
// the line; what follows keeps at most 256 characters.
QString label_caption(const QString& field_nm);
