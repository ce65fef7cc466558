#pragma once
// The main window's status bar sttb_m: who works where, the record position,
// the session clock, two progress bars, the last status text, and the mail
// light; and the text-command protocol through which scripts drive the bars
// and the status text.

#include "platform/sys/long_step.h"

#include <QStatusBar>
#include <QString>
#include <QTimer>

class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;

class Tmain_status : public QStatusBar, public rv::LongStepView {
    Q_OBJECT
public:
    explicit Tmain_status(QWidget* parent = nullptr);
    ~Tmain_status() override;

    // The six panels, numbered from 0 (panel 0 sits under the mail light).
    QLabel* panel(int i) const;
    static constexpr int panel_count = 6;

    QWidget* pnl_email = nullptr;
    QProgressBar* pb_main = nullptr;  // over panel 3
    QProgressBar* pb_child = nullptr; // over panel 4
    QToolButton* bt_stop = nullptr;   // shown while a long step may be stopped
    QLabel* lb_step = nullptr;        // what a step whose end is not known does
    QTimer Timer2; // 1 s: advances the session clock
    QTimer Timer3; // 500 ms: blinks the mail light

    QString pending_command; // the last "@set..." text, waiting for its number
    QString status_text;     // the last status text
    bool mail_alert = false;

    // session_clock := now, the clock timer runs; true.
    bool sync_clock();
    // Panel 4 := "系统时间:" + the session clock.
    void show_clock();
    // One tick of the clock timer: the session clock advances by the time
    // that passed since it was last set.
    void clock_tick();
    // Panels 1 and 2: the host address and the user.
    void show_user_status();
    // For each bar switched on: a visible bar takes the value as its
    // position; a hidden one takes it as its maximum, position 0, and is
    // shown. Both off hides both.
    void show_progress(bool main_on, int main_value, bool child_on, int child_value);
    // Status text, pending command and panel 5 emptied, both bars hidden.
    void clear_status_message();
    void set_mail_alert(bool on);

    // The text-command protocol.
    void command_text(const QString& text);
    void command_number(qint64 value);

    // A new status text: panel 5, and the status history with the name of
    // the active data form before the first text of each form.
    void set_status_text(const QString& text);

    // A long step of the window: the main bar shows how far it has come
    // (a count when its end is not known), and goes back as it was after.
    void show_step(const QString& what, qint64 done, qint64 total, bool can_stop) override;
    void end_step() override;

private:
    struct Tbar_before {
        bool kept = false;
        bool visible = false;
        int minimum = 0, maximum = 0, value = 0;
        bool text_visible = false;
        QString format;
    };
    Tbar_before m_before_step;
    void set_position(QProgressBar* bar, qint64 value);
    QLabel* m_panels[panel_count] = {};
};
