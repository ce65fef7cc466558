#include "platform/ui/enter_as_tab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace rv {

EnterAsTab::EnterAsTab(QWidget* window, bool active) : QObject(window), m_window(window), m_active(active)
{
    // Installed on the application: a key reaches the focused control first,
    // and the controls of a page are created long after the window.
    qApp->installEventFilter(this);
}

EnterAsTab::~EnterAsTab()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {

const char* const area_property = "rv_enter_moves";

} // namespace

void EnterAsTab::markArea(QWidget* area, bool moves)
{
    if (area)
        area->setProperty(area_property, moves);
}

bool EnterAsTab::movesFrom(const QWidget* w) const
{
    for (const QWidget* up = w; up && up != m_window; up = up->parentWidget()) {
        const QVariant marked = up->property(area_property);
        if (marked.isValid())
            return marked.toBool();
    }
    return m_active;
}

bool EnterAsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_window || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w != QApplication::focusWidget() || !m_window->isAncestorOf(w) || !movesFrom(w))
        return false;
    // Enter keeps its own meaning where it has one: a new line in a memo,
    // pressing a button.
    if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractButton*>(w))
        return false;
    const bool back = key->modifiers() & Qt::ShiftModifier;
    QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                  back ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(w, &tab);
    return true;
}

} // namespace rv

#include "moc_enter_as_tab.cpp"
