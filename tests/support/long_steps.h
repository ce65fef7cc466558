#pragma once
// The long steps as a test sees them: a view that keeps what it was shown
// (and asks for the stop when told to, as a user's Esc would), put in the
// window's place for the test's scope with the steps shown at once.

#include "platform/sys/long_step.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

struct SeenSteps : rv::LongStepView {
    QString what;
    qint64 done = -1, total = -1;
    bool can_stop = false;
    bool up = false;
    int shows = 0;
    // Each showing that differed from the one before: "what done/total",
    // and when it came (milliseconds since the view was made).
    QStringList seen;
    std::vector<qint64> seen_at;
    QElapsedTimer clock;

    SeenSteps() { clock.start(); }
    // Asks for the stop each time a step is shown.
    bool stop = false;

    void show_step(const QString& w, qint64 d, qint64 t, bool stop_offered) override
    {
        what = w;
        done = d;
        total = t;
        can_stop = stop_offered;
        up = true;
        ++shows;
        const QString now = QStringLiteral("%1 %2/%3").arg(w).arg(d).arg(t);
        if (seen.isEmpty() || seen.last() != now) {
            seen << now;
            seen_at.push_back(clock.elapsed());
        }
        if (stop)
            rv::LongStep::request_stop();
    }
    void end_step() override { up = false; }
};

// For its scope the view shows the steps in the window's place, and a step
// shows from its first progress on; both as they were after.
class StepsShownIn {
public:
    explicit StepsShownIn(rv::LongStepView* view)
        : m_view_before(rv::long_step_view()), m_delay_before(rv::LongStep::set_delay(0))
    {
        rv::set_long_step_view(view);
    }
    ~StepsShownIn()
    {
        rv::LongStep::set_delay(m_delay_before);
        rv::set_long_step_view(m_view_before);
    }
    StepsShownIn(const StepsShownIn&) = delete;
    StepsShownIn& operator=(const StepsShownIn&) = delete;

private:
    rv::LongStepView* m_view_before;
    int m_delay_before;
};

} // namespace testsupport
