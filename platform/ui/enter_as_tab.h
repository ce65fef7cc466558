#pragma once
// Enter moves the focus like Tab inside one window, while switched on: the
// edit forms are filled in from the keyboard field after field.

#include <QObject>
#include <QPointer>

class QWidget;

namespace rv {

class EnterAsTab : public QObject {
    Q_OBJECT
public:
    explicit EnterAsTab(QWidget* window, bool active = false);
    ~EnterAsTab() override;

    bool active() const { return m_active; }
    void setActive(bool on) { m_active = on; }

    // An area of a window that decides for the controls inside it, whatever
    // the switch says: the boxes of an edit panel move on with Enter, a grid
    // keeps Enter to itself. The innermost marked area around the focus
    // decides; outside every marked area the switch does.
    static void markArea(QWidget* area, bool moves);
    // Whether Enter moves on from the widget, as the areas and the switch say.
    bool movesFrom(const QWidget* w) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    bool m_active;
};

} // namespace rv
