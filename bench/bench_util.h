// Small helpers the benchmark programs share: printing a line at once, the
// median of the rounds and a fresh embedded database to run against.
#pragma once

#include "platform/db/connection.h"
#include "tests/support/peak_memory.h"

#include <firebird/Interface.h>

#include "platform/sys/long_step.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace rv::bench {

// One line on standard output, flushed so that a run cut short still shows it.
inline void say(const QString& s)
{
    std::fputs(s.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] inline void fail(const QString& s)
{
    say(s);
    std::exit(1);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds since the timer was started.
inline double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// What the whole process used so far: processor time (user and system, of
// every thread, the embedded engine's own among them) and the times its
// threads gave the processor up to wait. On a shared machine other programs
// stretch the clock of both sides unevenly; the processor time of a step is
// its own.
struct Usage {
    double cpuMs = 0;
    long waits = 0; // voluntary context switches

    static Usage now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        Usage r;
        r.cpuMs = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
                  + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
        r.waits = u.ru_nvcsw;
        return r;
    }
    Usage since(const Usage& start) const { return Usage{cpuMs - start.cpuMs, waits - start.waits}; }
};

// Creates an empty database at path and opens conn on it.
inline void openNewDatabase(rv::db::Connection& conn, const QString& path)
{
    rv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    conn.setDatabase(path);
    conn.setUser(QStringLiteral("SYSDBA"));
    conn.setPassword(QStringLiteral("masterkey"));
    conn.open();
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 where it
// cannot be read.
inline long statusKb(const char* key)
{
    return testsupport::PeakMemory::status_kb(key);
}

// The peak resident size from now on, as the tests weigh it.
struct Peak {
    testsupport::PeakMemory memory;
    double riseMb() const { return memory.rise_kb() / 1024.0; }
};

// The client library's own loop over a query's rows, fetched into the
// message buffer and read no further: the reference the program's reads are
// measured against.
// An attachment of the client library's own, nothing of ours between.
inline Firebird::IAttachment* attachPlain(Firebird::IMaster* master, Firebird::ThrowStatusWrapper& st,
                                          const QString& path, const QString& password)
{
    using namespace Firebird;
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    if (!password.isEmpty())
        dpb->insertString(&st, isc_dpb_password, password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    // A database on a server is reached through the network's provider.
    if (rv::db::Connection::isLocalDatabase(path))
        dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
    const QByteArray p = path.toUtf8();
    IAttachment* att = master->getDispatcher()->attachDatabase(&st, p.constData(), dpb->getBufferLength(&st),
                                                               dpb->getBuffer(&st));
    dpb->dispose();
    return att;
}

inline qint64 plainFetch(const QString& path, const QString& password, const char* sql)
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IAttachment* att = attachPlain(master, st, path, password);
    ITransaction* tra = att->startTransaction(&st, 0, nullptr);
    IStatement* stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    // Its parameters, if any, all null (as a form opened with no
    // condition given binds them).
    IMessageMetadata* in = stmt->getInputMetadata(&st);
    std::vector<unsigned char> inBuf(in->getMessageLength(&st));
    for (unsigned i = 0; i < in->getCount(&st); ++i) {
        const qint16 null = -1;
        std::memcpy(inBuf.data() + in->getNullOffset(&st, i), &null, sizeof null);
    }
    IResultSet* rs = stmt->openCursor(&st, tra, in->getCount(&st) ? in : nullptr,
                                      in->getCount(&st) ? inBuf.data() : nullptr, meta, 0);
    qint64 rows = 0;
    while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK)
        ++rows;
    rs->close(&st);
    in->release();
    meta->release();
    stmt->free(&st);
    tra->commit(&st);
    att->detach(&st);
    raw->dispose();
    return rows;
}

// The window's loop and its bar watched over a step: the longest stretch the
// loop was held (the largest gap between the shots of a 5 ms timer, the
// start and the end counted as shots) and the longest the bar stood still
// once shown (the step's view standing in for the status bar's, the bar up
// after its usual delay; from the start when it never showed a change). The
// view it stands in for is shown the same.
class StillWatch : public rv::LongStepView {
public:
    StillWatch() : m_before(rv::long_step_view())
    {
        rv::set_long_step_view(this);
        m_eye.setInterval(5);
        QObject::connect(&m_eye, &QTimer::timeout, [this] { shot(m_last_loop, m_held_loop); });
    }
    ~StillWatch() override { rv::set_long_step_view(m_before); }

    void start()
    {
        m_clock.start();
        m_last_loop = m_last_bar = 0;
        m_held_loop = m_held_bar = 0;
        m_seen.clear();
        m_eye.start();
    }
    void stop()
    {
        m_eye.stop();
        shot(m_last_loop, m_held_loop);
        shot(m_last_bar, m_held_bar);
    }
    double loopHeldMs() const { return double(m_held_loop) / 1e6; }
    double barStillMs() const { return double(m_held_bar) / 1e6; }

    void show_step(const QString& what, qint64 done, qint64 total, bool can_stop) override
    {
        const QString now = QStringLiteral("%1 %2/%3").arg(what).arg(done).arg(total);
        if (now != m_seen)
            shot(m_last_bar, m_held_bar);
        m_seen = now;
        if (m_before)
            m_before->show_step(what, done, total, can_stop);
    }
    void end_step() override
    {
        if (m_before)
            m_before->end_step();
    }

private:
    void shot(qint64& last, qint64& held)
    {
        const qint64 now = m_clock.nsecsElapsed();
        held = std::max(held, now - last);
        last = now;
    }

    rv::LongStepView* m_before;
    QTimer m_eye;
    QElapsedTimer m_clock;
    qint64 m_last_loop = 0, m_held_loop = 0, m_last_bar = 0, m_held_bar = 0;
    QString m_seen;
};

} // namespace rv::bench
