#include "dataform/ctrl_classes.h"

#include "dataform/records.h"

#include "platform/ui/data_controls.h"

#include <QLabel>

#include <map>

namespace {

void set_tag(QWidget* w, const TField_property_rec* f)
{
    w->setProperty("tag", f->table_no.toInt());
}

void bind(QWidget* w, TField_property_rec* f, rv::DataSource* source)
{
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
        if (f->items)
            for (const QString& item : *f->items) {
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                items << (f->items_coded && eq >= 0 ? item.left(eq) + u':' + item.mid(eq + 1) : item);
            }
        c->setItemsCoded(f->items_coded);
        c->setItems(items);
    }
    bind(w, f, source);
}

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

void configure_label(QWidget* w, TField_property_rec* f, rv::DataSource*)
{
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(caption_without_band(f->field_nm));
        l->adjustSize();
    }
}

template <class W>
Tctrl_class make_class(const char* prefix, void (*configure)(QWidget*, TField_property_rec*, rv::DataSource*))
{
    Tctrl_class c;
    c.prefix = QString::fromLatin1(prefix);
    c.configure = configure;
    c.make = [configure](QWidget* parent, TField_property_rec* f, rv::DataSource* source) -> QWidget* {
        auto* w = new W(parent);
        configure(w, f, source);
        return w;
    };
    return c;
}

// A line edit class: made bound, then given the class's own settings (what
// its configure does after binding).
Tctrl_class make_edit_class(const char* prefix, void (*configure)(QWidget*, TField_property_rec*, rv::DataSource*),
                            void (*settings)(QWidget*, const TField_property_rec*))
{
    Tctrl_class c;
    c.prefix = QString::fromLatin1(prefix);
    c.configure = configure;
    c.make = [settings](QWidget* parent, TField_property_rec* f, rv::DataSource* source) -> QWidget* {
        auto* w = new rv::DataLineEdit(parent, source, f->field_no);
        settings(w, f);
        return w;
    };
    return c;
}

const std::map<QString, Tctrl_class>& registry()
{
    static const std::map<QString, Tctrl_class> classes = {
        {QStringLiteral("ct_list"), make_class<rv::DataComboBox>("dcmb_", configure_list)},
        {QStringLiteral("ct_rgroup"), make_class<rv::DataRadioGroup>("dgrp_", configure_rgroup)},
        {QStringLiteral("ct_check"), make_class<rv::DataCheckBox>("dck_", configure_check)},
        {QStringLiteral("ct_memo"), make_class<rv::DataMemo>("dmm_", configure_memo)},
        {QStringLiteral("ct_img"), make_class<rv::DataImage>("dimg_", configure_image)},
        // Pictures of blob and picture-file fields are drawn by the image
        // fields' own operations, not bound here.
        {QStringLiteral("ct_blob"), make_class<rv::ImageBox>("img_", configure_vblob)},
        {QStringLiteral("ct_vimg"), make_class<rv::ImageBox>("img_", configure_vblob)},
        {QStringLiteral("ct_vblob"), make_edit_class("dedt_", configure_vblob, set_tag)},
        {QStringLiteral("et_label"), make_class<QLabel>("lb_", configure_label)},
    };
    return classes;
}

} // namespace

const Tctrl_class& ctrl_class_of(const QString& ctrl_class)
{
    static const Tctrl_class plain = make_edit_class("dedt_", configure_edit, edit_settings);
    const auto& classes = registry();
    const auto it = classes.find(ctrl_class.trimmed().toLower());
    return it == classes.end() ? plain : it->second;
}

std::pair<QString, QString> check_values(const TField_property_rec* field)
{
    if (field && field->options && field->options->size() == 2)
        return {field->options->at(0), field->options->at(1)};
    return {QStringLiteral("Y"), QStringLiteral("N")};
}

QString caption_without_band(const QString& field_nm)
{
    const qsizetype bar = field_nm.indexOf(QLatin1Char('|'));
    return bar < 0 ? field_nm : field_nm.mid(bar + 1);
}

QString label_caption(const QString& caption)
{
    const QString field_nm = caption_without_band(caption);
    const qsizetype at = field_nm.indexOf(QLatin1String("#13"));
    if (at < 0)
        return field_nm.left(256);
    return field_nm.left(at) + u'\n' + field_nm.mid(at + 3).left(256);
}
