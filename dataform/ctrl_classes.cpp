/*
 * Decides by a field's control class word which widget edits it and how that widget is set up.
 * ctrl_class_of looks the word up in the registry and gives back a shared record; its make creates
 * a widget with the settings applied, its configure applies them to a widget that already exists.
 * Words the registry lacks fall back to a plain line edit, so a lookup always yields a usable
 * record. The configure functions cast the widget first and leave out the settings of a class it
 * does not belong to. The caption and check value helpers at the end serve these functions and can
 * be called on their own.
 */
#include "dataform/ctrl_classes.h"

#include "dataform/records.h"

#include "core/helpers_ui.h"

#include "platform/ui/data_controls.h"

#include <QLabel>

#include <vector>

namespace {

// toInt gives 0 when the table number is not a number, so such fields share the tag 0.
void set_tag(QWidget* w, const TField_property_rec* f)
{
    w->setProperty("tag", f->table_no.toInt());
}

void bind(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    // A widget that is no data control is left unbound without an error.
    if (rv::DataControl* dc = rv::DataControl::of(w))
        dc->setDataBinding(source, f->field_no);
}

void edit_settings(QWidget* w, const TField_property_rec* f)
{
    if (auto* e = qobject_cast<rv::DataLineEdit*>(w)) {
        if (f->has_option(QStringLiteral("passwordchar")))
            e->setPasswordChar(f->option(QStringLiteral("passwordchar")));
    }
}

void configure_edit(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    bind(w, f, source);
    edit_settings(w, f);
}

void configure_vblob(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    bind(w, f, source);
    set_tag(w, f);
}

void configure_list(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    auto* c = qobject_cast<rv::DataComboBox*>(w);
    if (c) {
        QStringList items;
        // A field without an item list still reaches setItems, with an empty list, so items from
        // an earlier configuration do not stay behind.
        if (f->items)
            for (const QString& item : *f->items) {
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                // With coded items "1=Open" is listed as "1:Open". Only the first equals sign is
                // replaced, so "1=a=b" becomes "1:a=b"; items without one, and lists that are not
                // coded, are taken as they are.
                items << (f->items_coded && eq >= 0 ? item.left(eq) + u':' + item.mid(eq + 1) : item);
            }
        c->setItemsCoded(f->items_coded);
        c->setItems(items);
    }
    bind(w, f, source);
}

// Names and codes are filled in step, so that position n in one belongs to position n in the
// other. "Y=Yes" gives the name "Yes" and the code "Y"; an item without an equals sign serves as
// both.
void configure_rgroup(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    if (auto* g = qobject_cast<rv::DataRadioGroup*>(w)) {
        QStringList names, codes;
        if (f->items)
            for (const QString& item : *f->items) {
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                names << (eq >= 0 ? item.mid(eq + 1) : item);
                codes << (eq >= 0 ? item.left(eq) : item);
            }
        g->setTitle(caption_without_band(f->field_nm));
        g->setItems(names);
        g->setValues(codes);
        // One column per choice puts them all in one row; the lower bound keeps the count at 1
        // when there are no items.
        g->setColumns(qMax<int>(1, int(names.size())));
    }
    bind(w, f, source);
}

void configure_check(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    if (auto* c = qobject_cast<rv::DataCheckBox*>(w)) {
        c->setText(caption_without_band(f->field_nm));
        const auto [on, off] = check_values(f);
        c->setCheckedValue(on);
        c->setUncheckedValue(off);
    }
    bind(w, f, source);
}

void configure_memo(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    w->setToolTip(QStringLiteral("按CTRL+回车换行"));
    bind(w, f, source);
}

void configure_image(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
    bind(w, f, source);
    set_tag(w, f);
}

// The data source goes unused because a label shows the field's caption, not its value; the
// parameter is there to fit the Configure signature.
void configure_label(QWidget* w, TField_property_rec* f, rv::DataSource*)
{
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(caption_without_band(f->field_nm));
        fit_label_to_text(l);
    }
}

using Configure = void (*)(QWidget*, TField_property_rec*, rv::DataSource*);

// Makes a W and gives it the class's settings.
template <class W>
auto made(Configure configure)
{
    // The closure holds the function pointer by value, so it stays valid after made returns. W
    // needs a constructor that takes the parent widget, which then owns the new one.
    return [configure](QWidget* parent, TField_property_rec* f, rv::DataSource* source) -> QWidget* {
        auto* w = new W(parent);
        configure(w, f, source);
        return w;
    };
}

// A line edit: made bound, then given the class's own settings (what its
// configure does after binding).
auto made_edit(void (*settings)(QWidget*, const TField_property_rec*))
{
    // The constructor already binds the edit, so only the remaining settings are passed in. They
    // must match the row's configure: set_tag goes with configure_vblob, edit_settings with
    // configure_edit. Otherwise a made control and a configured one would differ.
    return [settings](QWidget* parent, TField_property_rec* f, rv::DataSource* source) -> QWidget* {
        auto* w = new rv::DataLineEdit(parent, source, f->field_no);
        settings(w, f);
        return w;
    };
}

struct Row {
    QString word;
    Tctrl_class cls;
};

// Words must be written in ASCII lower case without blanks at the ends: ctrl_class_of gives up on
// an already folded word after the exact comparison, so a row spelled otherwise would be missed.
// The table is built on the first call and never changed, which keeps references to its records
// valid for the rest of the run.
const std::vector<Row>& registry()
{
    using rv::EditorKind;
    // The designated initializers have to follow the order in which Tctrl_class declares its
    // members; those left out take their defaults.
    static const std::vector<Row> rows = {
        {QStringLiteral("ct_list"),
         {.kind = CtrlKind::List, .prefix = "dcmb_", .designed_prefix = "dcmb_",
          .make = made<rv::DataComboBox>(configure_list), .configure = configure_list,
          .column_editor = EditorKind::List}},
        {QStringLiteral("ct_rgroup"),
         {.kind = CtrlKind::RadioGroup, .prefix = "dgrp_", .designed_prefix = "dedt_",
          .make = made<rv::DataRadioGroup>(configure_rgroup), .configure = configure_rgroup,
          .column_editor = EditorKind::List}},
        {QStringLiteral("ct_check"),
         {.kind = CtrlKind::Check, .prefix = "dck_", .designed_prefix = "dck_",
          .make = made<rv::DataCheckBox>(configure_check), .configure = configure_check,
          .column_editor = EditorKind::Check}},
        {QStringLiteral("ct_memo"),
         {.kind = CtrlKind::Memo, .prefix = "dmm_", .designed_prefix = "dmm_",
          .make = made<rv::DataMemo>(configure_memo), .configure = configure_memo,
          .column_editor = EditorKind::Button}},
        {QStringLiteral("ct_img"),
         {.kind = CtrlKind::ImageEditor, .prefix = "dimg_", .designed_prefix = "dimg_",
          .make = made<rv::DataImage>(configure_image), .configure = configure_image,
          .column_editor = EditorKind::Image, .picture = true}},
        // Pictures of blob and picture-file fields are drawn by the image
        // fields' own operations, not bound here.
        {QStringLiteral("ct_blob"),
         {.kind = CtrlKind::BlobPicture, .prefix = "img_", .designed_prefix = "img_",
          .make = made<rv::ImageBox>(configure_vblob), .configure = configure_vblob,
          .column_editor = EditorKind::Button, .document = true, .picture_box = true}},
        {QStringLiteral("ct_vimg"),
         {.kind = CtrlKind::Picture, .prefix = "img_", .designed_prefix = "img_",
          .make = made<rv::ImageBox>(configure_vblob), .configure = configure_vblob,
          .picture = true, .picture_box = true}},
        {QStringLiteral("ct_vblob"),
         {.kind = CtrlKind::Document, .prefix = "dedt_", .designed_prefix = "dedt_",
          .make = made_edit(set_tag), .configure = configure_vblob,
          .document = true}},
        {QStringLiteral("ct_button"),
         {.kind = CtrlKind::Button, .prefix = "dedt_", .designed_prefix = "dedt_",
          .make = made_edit(edit_settings), .configure = configure_edit,
          .column_editor = EditorKind::Button, .value_help = true, .help_reference = true, .help_button = true}},
        {QStringLiteral("ct_mask"),
         {.kind = CtrlKind::Mask, .prefix = "dedt_", .designed_prefix = "dedt_",
          .make = made_edit(edit_settings), .configure = configure_edit,
          .value_help = true, .help_reference = true}},
        {QStringLiteral("ct_money"),
         {.kind = CtrlKind::Money, .prefix = "dedt_", .designed_prefix = "dedt_",
          .make = made_edit(edit_settings), .configure = configure_edit,
          .column_editor = EditorKind::Currency, .value_help = true}},
        {QStringLiteral("ct_calc"),
         {.kind = CtrlKind::Calc, .prefix = "dedt_", .designed_prefix = "dedt_",
          .make = made_edit(edit_settings), .configure = configure_edit}},
        {QStringLiteral("ct_relate"),
         {.kind = CtrlKind::Relate, .prefix = "dedt_", .designed_prefix = "dedt_",
          .make = made_edit(edit_settings), .configure = configure_edit}},
        {QStringLiteral("et_label"),
         {.kind = CtrlKind::Label, .prefix = "lb_", .designed_prefix = "dedt_",
          .make = made<QLabel>(configure_label), .configure = configure_label}},
    };
    return rows;
}

// A word that trimming and case folding leave as it is: no blank at its ends
// and no letter but ASCII lower case (any other character may fold).
bool already_folded(const QString& word)
{
    // Also guards the front and back calls below, which need at least one character.
    if (word.isEmpty())
        return true;
    if (word.front().isSpace() || word.back().isSpace())
        return false;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        // Characters beyond ASCII count as not folded because some fold into it: the Kelvin sign,
        // U+212A, folds to "k". Answering false only costs the slower search.
        if (u >= 0x80 || (u >= u'A' && u <= u'Z'))
            return false;
    }
    return true;
}

} // namespace

const Tctrl_class& ctrl_class_of(const QString& ctrl_class)
{
    // Stands outside the registry, so ctrl_class_word has no word for CtrlKind::Edit and gives an
    // empty string.
    static const Tctrl_class plain{.kind = CtrlKind::Edit, .prefix = "dedt_", .designed_prefix = "dedt_",
                                   .make = made_edit(edit_settings), .configure = configure_edit};
    // Asked for each field many times while a form is built. The metadata
    // mostly spells the word as the table does, or names a class the table
    // has not (a plain edit): both are answered by comparing it with the
    // table's few words, with no folded copy made and nothing hashed.
    const auto find = [](QStringView word, Qt::CaseSensitivity cs) -> const Tctrl_class* {
        for (const Row& row : registry())
            if (row.word.size() == word.size() && row.word.compare(word, cs) == 0)
                return &row.cls;
        return nullptr;
    };
    // "ct_list" is found here. "ct_other" is not, but is already folded, so it gets the plain edit
    // at once. " CT_List " fails both tests and is found by the last search, trimmed and without
    // regard to case.
    if (const Tctrl_class* cls = find(ctrl_class, Qt::CaseSensitive))
        return *cls;
    if (already_folded(ctrl_class))
        return plain;
    // Other spellings compare as the metadata's do: blanks around them and
    // case aside.
    const Tctrl_class* cls = find(QStringView(ctrl_class).trimmed(), Qt::CaseInsensitive);
    return cls ? *cls : plain;
}

const Tctrl_class& ctrl_class_of(const TField_property_rec* field)
{
    // A null field counts as an empty word and so gets the plain edit.
    return ctrl_class_of(field ? field->ctrl_class : QString());
}

// The first row of a kind wins, so each kind should keep a single row if the word is to lead back
// to the same record.
QString ctrl_class_word(CtrlKind kind)
{
    for (const Row& row : registry())
        if (row.cls.kind == kind)
            return row.word;
    return QString();
}

QString ctrl_type_prefix(const QString& ctrl_type)
{
    // Takes designed_prefix, not prefix. The two differ for ct_rgroup ("dedt_" against "dgrp_")
    // and et_label ("dedt_" against "lb_").
    return ctrl_class_of(ctrl_type).designed_prefix;
}

// The checked value comes first, the unchecked one second. Only a list of exactly two options is
// used; with none, one or three the pair is Y and N.
std::pair<QString, QString> check_values(const TField_property_rec* field)
{
    if (field && field->options && field->options->size() == 2)
        return {field->options->at(0), field->options->at(1)};
    return {QStringLiteral("Y"), QStringLiteral("N")};
}

// Drops everything up to the first bar: "Price|Net" gives "Net" and "A|B|C" gives "B|C". A caption
// that ends in its only bar becomes empty.
QString caption_without_band(const QString& field_nm)
{
    const qsizetype bar = field_nm.indexOf(QLatin1Char('|'));
    return bar < 0 ? field_nm : field_nm.mid(bar + 1);
}

QString label_caption(const QString& caption)
{
    const QString field_nm = caption_without_band(caption);
    // The marker is the three characters #13 written out in the caption, not a control character.
    // In "Unit#13Price" it is found at 4 and the rest is taken from 7, giving "Unit" and "Price"
    // on two lines. Only the first marker breaks the line; later ones stay as text.
    const qsizetype at = field_nm.indexOf(QLatin1String("#13"));
    if (at < 0)
        return field_nm.left(256);
    return field_nm.left(at) + u'\n' + field_nm.mid(at + 3).left(256);
}
