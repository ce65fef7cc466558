#pragma once
// The hourglass for the length of a scope. Without a widget application
// (tools, offscreen core tests) it does nothing.

#include <QApplication>

namespace rv {

class WaitCursor {
public:
    WaitCursor()
    {
        if (m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    const bool m_on = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
};

} // namespace rv
