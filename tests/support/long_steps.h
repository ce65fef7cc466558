#pragma once
// The long steps as a test sees them: a view that keeps what it was shown
// (and asks for the stop when told to, as a user's Esc would), put in the
// window's place for the test's scope with the steps shown at once.

#include "platform/sys/long_step.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace testsupport {

// How long the machine has kept the calling thread from running so far, on
// two counts that only grow: the time it waited for a core while it had work
// (the second figure of its schedstat), and the time the host took from each
// of the machine's cores (their steal), during which a thread asleep on one
// of them wakes late. A window thread kept from its core shows nothing
// meanwhile, whatever its code does.
struct OffCore {
    qint64 waited_ms = 0;
    std::vector<qint64> stolen_ms; // by core

    static OffCore now()
    {
        OffCore o;
        QFile sched(QStringLiteral("/proc/thread-self/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            o.waited_ms = sched.readAll().split(' ').value(1).toLongLong() / 1000000;
        QFile stat(QStringLiteral("/proc/stat"));
        const long per_second = sysconf(_SC_CLK_TCK);
        if (stat.open(QIODevice::ReadOnly) && per_second > 0)
            for (const QByteArray& line : stat.readAll().split('\n'))
                if (line.startsWith("cpu") && line.size() > 3 && line.at(3) != ' ')
                    o.stolen_ms.push_back(line.simplified().split(' ').value(8).toLongLong() * 1000 / per_second);
        return o;
    }
    // From `before` to this: the longer of the thread's wait and the most any
    // one core lost; the two may be the same time, so they are not added.
    qint64 since(const OffCore& before) const
    {
        qint64 stolen = 0;
        for (size_t i = 0; i < std::min(stolen_ms.size(), before.stolen_ms.size()); ++i)
            stolen = std::max(stolen, stolen_ms[i] - before.stolen_ms[i]);
        return std::max(waited_ms - before.waited_ms, stolen);
    }
};

struct SeenSteps : rv::LongStepView {
    QString what;
    qint64 done = -1, total = -1;
    bool can_stop = false;
    bool up = false;
    int shows = 0;
    // Each showing that differed from the one before: "what done/total",
    // when it came (milliseconds since the view was made) and how long the
    // machine had kept the window thread from running by then.
    QStringList seen;
    std::vector<qint64> seen_at;
    std::vector<OffCore> off_core_at;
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
            off_core_at.push_back(OffCore::now());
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
