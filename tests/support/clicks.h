#pragma once
// Waiting out a click's double-click time, as a user's next step does.

#include <QApplication>
#include <QTest>

namespace testsupport {

// Waits until no double click can follow the last click and lets the timers
// that waited for that run: a grid's current cell opens its editor then, a
// drop-down list takes a release only then. A wait that only watches the
// clock can end on a crowded machine, the process having had no turn, before
// the event loop ran the timer that came due meanwhile; the events are
// therefore handled once more after it.
inline void wait_past_double_click(int margin_ms = 100)
{
    QTest::qWait(QApplication::doubleClickInterval() + margin_ms);
    QCoreApplication::processEvents();
}

} // namespace testsupport
