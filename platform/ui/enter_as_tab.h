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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    bool m_active;
};

} // namespace rv
