#include "core/helpers_ui.h"

#include "core/globals.h"
#include "platform/sys/measured_sizes.h"
#include "platform/sys/messages.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

bool gui_running()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool name_matches(const QString& object_name, const QString& name, int start, int length)
{
    qsizetype from;
    if (start <= 0)
        from = object_name.indexOf(QLatin1Char('_')) + 1; // 0 when there is none
    else
        from = start - 1;
    if (length < 0)
        length = 0;
    // Every control of a form is looked for by name while the form is built:
    // a part of another length cannot match (case folding keeps lengths).
    const QStringView part = QStringView(object_name).mid(qMin(from, object_name.size()), length);
    return part.size() == name.size() && part.compare(name, Qt::CaseInsensitive) == 0;
}

QAction* find_action(const QList<QAction*>& actions, int tag)
{
    for (QAction* a : actions) {
        const QVariant t = a->property("tag");
        if (t.isValid() && t.toInt() == tag)
            return a;
        if (QMenu* sub = a->menu())
            if (QAction* found = find_action(sub->actions(), tag))
                return found;
    }
    return nullptr;
}

} // namespace

bool ctrl_pressed()
{
    return gui_running() && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

bool shift_pressed()
{
    return gui_running() && (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

bool caps_lock_on()
{
    return false;
}

QString ime_current_name()
{
    return QString();
}

bool ime_activate(const QString&)
{
    return false;
}

QWidget* find_control_by_name(QWidget* parent, const QString& name, int start, int length)
{
    if (!parent)
        return nullptr;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        if (name_matches(w->objectName(), name, start, length))
            return w;
        if (QWidget* found = find_control_by_name(w, name, start, length))
            return found;
    }
    return nullptr;
}

QObject* find_component_by_name(QObject* owner, const QString& name, int start, int length)
{
    if (!owner)
        return nullptr;
    for (QObject* o : owner->children()) {
        if (name_matches(o->objectName(), name, start, length))
            return o;
        if (o->isWidgetType())
            if (QObject* found = find_component_by_name(o, name, start, length))
                return found;
    }
    return nullptr;
}

QWidget* parent_form_of(QWidget* control)
{
    if (!control)
        return nullptr;
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (w->isWindow() || w->property("rv_form").toBool())
            return w;
    return nullptr;
}

namespace {

// The label's size follows from its text, font and style alone: no frame,
// margin, indent, wrapping, buddy or bounds of its own, and no style sheet that
// could give it a look of its own by its name or properties.
bool sized_by_text_alone(const QLabel* label)
{
    if (label->text().isEmpty() || label->buddy() || label->wordWrap() || label->frameShape() != QFrame::NoFrame
        || label->margin() != 0 || label->indent() >= 0 || !label->contentsMargins().isNull()
        || label->minimumSize() != QSize(0, 0) || label->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        return false;
    if (!qApp->styleSheet().isEmpty())
        return false;
    for (const QWidget* w = label; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty())
            return false;
    return true;
}

} // namespace

void fit_label_to_text(QLabel* label)
{
    if (!label)
        return;
    // Looked up by the font a label has before it is polished: measuring
    // polishes it, and the size kept is the one measured then. A label
    // polished already is measured.
    if (label->testAttribute(Qt::WA_WState_Polished) || !sized_by_text_alone(label)) {
        label->adjustSize();
        return;
    }
    // Set out alike, texts measure alike: the alignment, format and direction
    // tell the label's store apart.
    const int way = int(label->alignment()) | int(label->textFormat()) << 16 | int(label->layoutDirection()) << 24;
    rv::MeasuredSizes& sizes = rv::MeasuredSizes::of(label, rv::MeasuredSizes::Use::Label, way);
    const QString key = label->text();
    if (const QSize kept = sizes.find(label, key); kept.isValid()) {
        label->resize(kept);
        return;
    }
    label->adjustSize();
    sizes.keep(key, label->size());
}

QAction* find_menu_by_tag(QMenuBar* main_menu, int tag)
{
    if (!main_menu)
        return nullptr;
    return find_action(main_menu->actions(), tag);
}

QString input_text(const QString& caption, const QString& prompt, const QString& default_text)
{
    QString text = default_text;
    return rv::msg::input(caption, prompt, text) ? text : QString();
}

bool is_foreground_window(QWidget* window)
{
    if (!window || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return false;
    for (QWidget* w = window; w; w = w->parentWidget())
        if (w == active)
            return true;
    return false;
}

void show_app_title()
{
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(app_title);
}
