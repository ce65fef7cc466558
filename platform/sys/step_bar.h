#pragma once
// What shows a long step in a window that has no main window's status bar
// under it: the login dialog before the session exists, the updater before
// the main program starts. A line saying what the step does or waits for, a
// bar that moves, and (when the window has no 取消 of its own that stops
// the step) a 取消 button that asks it to stop. Hidden while no step shows.

#include "platform/sys/long_step.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace rv {

class StepBar : public QWidget, public LongStepView {
    Q_OBJECT
public:
    // own_stop: the bar has its own 取消; without it the window's button
    // that stops the step is shown as the stop (see take_step_input).
    explicit StepBar(QWidget* parent = nullptr, bool own_stop = true);

    void show_step(const QString& what, qint64 done, qint64 total, bool can_stop) override;
    void end_step() override;

    // Whether the step may be stopped now (its 取消 offered).
    bool stop_offered() const { return m_can_stop; }

    QLabel* lb_step = nullptr;
    QProgressBar* pb_step = nullptr;
    QToolButton* bt_stop = nullptr; // nullptr without own_stop

private:
    bool m_can_stop = false;
};

// The button takes clicks while a step runs (the rest of the window waits
// for the step), so that the window's own 取消 can stop it.
void take_step_input(QWidget* button);

} // namespace rv
