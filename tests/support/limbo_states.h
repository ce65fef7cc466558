#pragma once
// The states a save over three databases can be killed in, made by hand with
// the Firebird client library as the save makes them: one transaction in
// each database writing one row, the parts prepared in order with the
// description the save's distributed transaction stores, then committed or
// rolled back in order as far as the case goes. The "process" then dies: its
// attachments go, prepared parts stay in limbo and a part still running is
// rolled back, as the engine rolls back the running work of a client gone.

#include <firebird/Interface.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSysInfo>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <cstring>
#include <vector>

namespace limbostates {

// What became of one part before the process died.
enum class Part {
    Running,      // never prepared
    Prepared,     // prepared, then left
    Committed,    // prepared, then committed
    RolledBack,   // prepared, then rolled back (the save failed further on)
    CommitFailed, // prepared, then its commit failed: its connection was cut
};

struct Case {
    const char* name;
    std::array<Part, 3> parts;
    bool committed; // what the next attach must make of it: every row, or none
};

// The parts in the order the save prepares them (business, system, log).
inline const std::vector<Case>& cases()
{
    using P = Part;
    static const std::vector<Case> all = {
        {"all prepared", {P::Prepared, P::Prepared, P::Prepared}, true},
        {"first committed", {P::Committed, P::Prepared, P::Prepared}, true},
        {"first two committed", {P::Committed, P::Committed, P::Prepared}, true},
        {"two of three prepared", {P::Prepared, P::Prepared, P::Running}, false},
        {"first prepared", {P::Prepared, P::Running, P::Running}, false},
        {"first rolled back, the second prepared", {P::RolledBack, P::Prepared, P::Running}, false},
        {"first rolled back, the second and third prepared", {P::RolledBack, P::Prepared, P::Prepared}, false},
        {"first two rolled back, the third prepared", {P::RolledBack, P::RolledBack, P::Prepared}, false},
        {"first commit failing", {P::CommitFailed, P::Prepared, P::Prepared}, true},
    };
    return all;
}

inline const char* const table = "RV_LIMBO_ROW";

// Made on one database before its first case.
inline QString table_ddl() { return QStringLiteral("create table RV_LIMBO_ROW (TAG varchar(80))"); }

inline QString count_sql(const QString& tag)
{
    return QStringLiteral("select count(*) from RV_LIMBO_ROW where TAG = '%1'").arg(tag);
}

namespace detail {

using namespace Firebird;

inline IMaster* master() { return fb_get_master_interface(); }

struct Status {
    Status() : raw(master()->getStatus()), w(raw) {}
    ~Status() { raw->dispose(); }
    bool failed() const { return (w.getState() & IStatus::STATE_ERRORS) != 0; }
    QString text()
    {
        char buf[1024];
        master()->getUtilInterface()->formatStatus(buf, sizeof buf, &w);
        w.init();
        return QString::fromUtf8(buf);
    }
    IStatus* raw;
    CheckStatusWrapper w;
};

inline std::vector<unsigned char> dpb(const QString& user, const QString& password)
{
    std::vector<unsigned char> d{isc_dpb_version1};
    auto add = [&](unsigned char tag, const QByteArray& v) {
        d.push_back(tag);
        d.push_back(static_cast<unsigned char>(v.size()));
        d.insert(d.end(), v.begin(), v.end());
    };
    add(isc_dpb_user_name, user.toUtf8());
    add(isc_dpb_password, password.toUtf8());
    add(isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    return d;
}

// The description the distributed transaction writes at prepare: version,
// host, then each part's database as its server names it and the part's
// transaction number, both as the part answers them.
inline QByteArray description(const std::vector<ITransaction*>& parts, QString& error)
{
    QByteArray d;
    auto add = [&](char tag, const QByteArray& v) {
        d += tag;
        d += char(v.size());
        d += v;
    };
    d += char(1);
    add(1, QSysInfo::machineHostName().toUtf8());
    for (ITransaction* t : parts) {
        const unsigned char items[] = {fb_info_tra_dbpath, isc_info_tra_id, isc_info_end};
        unsigned char buf[1024] = {};
        Status st;
        t->getInfo(&st.w, sizeof items, items, sizeof buf, buf);
        if (st.failed()) {
            error = st.text();
            return {};
        }
        QByteArray path, id;
        for (unsigned i = 0; i + 3 <= sizeof buf && buf[i] != isc_info_end;) {
            const unsigned len = buf[i + 1] | (buf[i + 2] << 8);
            const QByteArray value(reinterpret_cast<const char*>(buf + i + 3), int(len));
            if (buf[i] == fb_info_tra_dbpath)
                path = value;
            else if (buf[i] == isc_info_tra_id)
                id = value;
            i += 3 + len;
        }
        add(2, path);
        add(3, id);
    }
    return d;
}

} // namespace detail

// Ends a transaction left in limbo in the database by hand, as the
// administrator does: attached as the user, the transaction taken up by its
// number, then committed or rolled back. The failure's text; empty when it
// ended.
inline QString end_by_hand(const QString& database, const QString& user, const QString& password,
                           quint64 transaction, bool commit)
{
    const std::vector<unsigned char> dpb = detail::dpb(user, password);
    detail::Status st;
    const QByteArray path = database.toUtf8();
    Firebird::IAttachment* a =
        detail::master()->getDispatcher()->attachDatabase(&st.w, path.constData(), unsigned(dpb.size()), dpb.data());
    if (st.failed())
        return st.text();
    unsigned char id[4];
    for (int i = 0; i < 4; ++i)
        id[i] = static_cast<unsigned char>(transaction >> (8 * i));
    QString error;
    if (Firebird::ITransaction* t = a->reconnectTransaction(&st.w, sizeof id, id); !st.failed()) {
        if (commit)
            t->commit(&st.w);
        else
            t->rollback(&st.w);
    }
    if (st.failed())
        error = st.text();
    a->detach(&st.w);
    return error;
}

// Makes a database read-only, or writable again: nothing may be attached
// to it. Returns what failed.
inline QString set_read_only(const QString& database, const QString& user, const QString& password, bool on)
{
    using namespace detail;
    std::vector<unsigned char> d = dpb(user, password);
    d.push_back(isc_dpb_set_db_readonly);
    d.push_back(1);
    d.push_back(on ? 1 : 0);
    Status st;
    IAttachment* a =
        master()->getDispatcher()->attachDatabase(&st.w, database.toUtf8().constData(), unsigned(d.size()), d.data());
    if (st.failed())
        return st.text();
    a->detach(&st.w);
    return st.failed() ? st.text() : QString();
}

// Leaves the three databases (named as the client library takes them) in the
// state of `c`: the rows carry `tag`. `own_description` gets the description
// the distributed transaction wrote itself when every part is prepared (that
// case goes through it) and `made_description` the one this code builds for
// the same parts, so that a test can see them alike. Returns what failed.
// `while_running`, when given, runs before a part still running ends: the
// other parts' attachments have gone by then (the prepared ones in limbo),
// while that part's owner still lives.
inline QString make(const QStringList& databases, const QString& user, const QString& password, const Case& c,
                    const QString& tag, QByteArray* own_description = nullptr,
                    QByteArray* made_description = nullptr, const std::function<void()>& while_running = {})
{
    using namespace detail;
    const std::vector<unsigned char> d = dpb(user, password);
    IProvider* provider = master()->getDispatcher();
    std::vector<IAttachment*> att;
    QString error;
    auto fail = [&](const QString& what, Status& st) {
        if (error.isEmpty())
            error = what + QStringLiteral(": ") + st.text();
    };
    Status st;
    for (const QString& db : databases) {
        IAttachment* a = provider->attachDatabase(&st.w, db.toUtf8().constData(), unsigned(d.size()), d.data());
        if (st.failed()) {
            fail(db, st);
            break;
        }
        att.push_back(a);
    }
    const bool whole_dtc = c.parts == std::array<Part, 3>{Part::Prepared, Part::Prepared, Part::Prepared};
    std::vector<ITransaction*> tx;
    ITransaction* dtc = nullptr;
    if (error.isEmpty() && whole_dtc) {
        IDtcStart* b = master()->getDtc()->startBuilder(&st.w);
        for (IAttachment* a : att)
            b->addAttachment(&st.w, a);
        dtc = b->start(&st.w);
        if (st.failed())
            fail(QStringLiteral("start"), st);
        for (IAttachment* a : att) {
            ITransaction* sub = dtc ? dtc->validate(&st.w, a) : nullptr;
            if (st.failed())
                fail(QStringLiteral("part"), st);
            tx.push_back(sub);
        }
    } else if (error.isEmpty()) {
        for (IAttachment* a : att) {
            tx.push_back(a->startTransaction(&st.w, 0, nullptr));
            if (st.failed())
                fail(QStringLiteral("start"), st);
        }
    }
    if (error.isEmpty()) {
        const QByteArray insert = QStringLiteral("insert into RV_LIMBO_ROW values ('%1')").arg(tag).toUtf8();
        for (std::size_t i = 0; i < att.size(); ++i) {
            att[i]->execute(&st.w, tx[i], 0, insert.constData(), 3, nullptr, nullptr, nullptr, nullptr);
            if (st.failed())
                fail(QStringLiteral("insert"), st);
        }
    }
    QByteArray desc;
    if (error.isEmpty())
        desc = description(tx, error);
    if (made_description)
        *made_description = desc;
    if (dtc)
        tx.clear(); // the distributed transaction's own parts

    if (error.isEmpty() && dtc) {
        dtc->prepare(&st.w, 0, nullptr);
        if (st.failed())
            fail(QStringLiteral("prepare"), st);
        if (own_description) {
            ITransaction* t = att[0]->startTransaction(&st.w, 0, nullptr);
            const QByteArray sql = QStringLiteral("select RDB$TRANSACTION_DESCRIPTION from RDB$TRANSACTIONS "
                                                  "where RDB$TRANSACTION_STATE = 1 order by RDB$TRANSACTION_ID desc")
                                       .toUtf8();
            // The blob's id, then its bytes.
            IMessageMetadata* meta = nullptr;
            IResultSet* rs = att[0]->openCursor(&st.w, t, 0, sql.constData(), 3, nullptr, nullptr, nullptr, nullptr, 0);
            if (!st.failed())
                meta = rs->getMetadata(&st.w);
            if (!st.failed() && meta) {
                std::vector<unsigned char> row(meta->getMessageLength(&st.w));
                if (rs->fetchNext(&st.w, row.data()) == IStatus::RESULT_OK) {
                    ISC_QUAD id;
                    std::memcpy(&id, row.data() + meta->getOffset(&st.w, 0), sizeof id);
                    IBlob* blob = att[0]->openBlob(&st.w, t, &id, 0, nullptr);
                    unsigned char chunk[4096];
                    unsigned got = 0;
                    while (blob && !st.failed()) {
                        const int r = blob->getSegment(&st.w, sizeof chunk, chunk, &got);
                        if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT)
                            break;
                        own_description->append(reinterpret_cast<const char*>(chunk), int(got));
                    }
                    if (blob)
                        blob->close(&st.w);
                }
                meta->release();
                rs->close(&st.w);
            }
            if (st.failed())
                fail(QStringLiteral("description"), st);
            t->rollback(&st.w);
        }
    } else if (error.isEmpty()) {
        // Prepared in order, then committed or rolled back in order.
        for (std::size_t i = 0; i < tx.size(); ++i) {
            if (c.parts[i] == Part::Running)
                continue;
            tx[i]->prepare(&st.w, unsigned(desc.size()), reinterpret_cast<const unsigned char*>(desc.constData()));
            if (st.failed())
                fail(QStringLiteral("prepare"), st);
        }
        for (std::size_t i = 0; i < tx.size() && error.isEmpty(); ++i) {
            switch (c.parts[i]) {
            case Part::Committed:
                tx[i]->commit(&st.w);
                if (st.failed())
                    fail(QStringLiteral("commit"), st);
                tx[i] = nullptr;
                break;
            case Part::RolledBack:
                tx[i]->rollback(&st.w);
                if (st.failed())
                    fail(QStringLiteral("rollback"), st);
                tx[i] = nullptr;
                break;
            case Part::CommitFailed: {
                // The part's connection is cut from another attachment.
                const unsigned char item[] = {isc_info_attachment_id, isc_info_end};
                unsigned char answer[32] = {};
                att[i]->getInfo(&st.w, sizeof item, item, sizeof answer, answer);
                if (st.failed() || answer[0] != isc_info_attachment_id) {
                    fail(QStringLiteral("attachment id"), st);
                    break;
                }
                const int len = answer[1] | (answer[2] << 8);
                qint64 id = 0;
                for (int k = len - 1; k >= 0; --k)
                    id = (id << 8) | answer[3 + k];
                IAttachment* cutter = provider->attachDatabase(&st.w, databases[int(i)].toUtf8().constData(),
                                                               unsigned(d.size()), d.data());
                if (st.failed()) {
                    fail(QStringLiteral("attach"), st);
                    break;
                }
                ITransaction* t = cutter->startTransaction(&st.w, 0, nullptr);
                const QByteArray cut =
                    QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(id).toUtf8();
                cutter->execute(&st.w, t, 0, cut.constData(), 3, nullptr, nullptr, nullptr, nullptr);
                if (!st.failed())
                    t->commit(&st.w);
                if (st.failed())
                    fail(QStringLiteral("cut"), st);
                cutter->detach(&st.w);
                tx[i]->commit(&st.w);
                if (!st.failed())
                    error = QStringLiteral("the commit of a cut connection went through");
                st.w.init();
                tx[i]->release();
                tx[i] = nullptr;
                att[i]->release();
                att[i] = nullptr;
                break;
            }
            default:
                break;
            }
        }
        if (while_running && error.isEmpty()) {
            for (std::size_t i = 0; i < att.size(); ++i)
                if (att[i] && c.parts[i] != Part::Running) {
                    att[i]->detach(&st.w);
                    if (st.failed())
                        fail(QStringLiteral("detach"), st);
                    att[i] = nullptr;
                }
            while_running();
        }
        // What was still running dies with the process.
        for (std::size_t i = 0; i < tx.size(); ++i)
            if (tx[i] && c.parts[i] == Part::Running) {
                tx[i]->rollback(&st.w);
                if (st.failed())
                    fail(QStringLiteral("rollback"), st);
                tx[i] = nullptr;
            }
    }
    // The end of the process: its attachments go, prepared parts stay in
    // limbo. A handle let go of before would end its transaction on a server
    // (rolled back), which a process that dies never does.
    for (IAttachment* a : att) {
        if (!a)
            continue;
        a->detach(&st.w);
        if (st.failed()) {
            fail(QStringLiteral("detach"), st);
            a->release();
        }
    }
    return error;
}

// A part another client holds prepared, alive: its own attachment writes a
// row tagged `tag` into RV_LIMBO_ROW (which must exist) and prepares it with
// the description this program writes, then keeps it so until commit(); the
// holder's end commits what is still held and detaches.
class HeldPart {
public:
    HeldPart(const QString& database, const QString& user, const QString& password, const QString& tag)
    {
        using namespace detail;
        const std::vector<unsigned char> d = dpb(user, password);
        Status st;
        const QByteArray path = database.toUtf8();
        m_attachment =
            master()->getDispatcher()->attachDatabase(&st.w, path.constData(), unsigned(d.size()), d.data());
        if (st.failed()) {
            m_failure = st.text();
            return;
        }
        m_transaction = m_attachment->startTransaction(&st.w, 0, nullptr);
        const QByteArray insert = QStringLiteral("insert into RV_LIMBO_ROW values ('%1')").arg(tag).toUtf8();
        if (!st.failed())
            m_attachment->execute(&st.w, m_transaction, 0, insert.constData(), 3, nullptr, nullptr, nullptr,
                                  nullptr);
        QString error;
        const QByteArray described = st.failed() ? QByteArray() : description({m_transaction}, error);
        if (!st.failed() && error.isEmpty())
            m_transaction->prepare(&st.w, unsigned(described.size()),
                                   reinterpret_cast<const unsigned char*>(described.constData()));
        if (st.failed() || !error.isEmpty())
            m_failure = error.isEmpty() ? st.text() : error;
    }
    ~HeldPart()
    {
        commit();
        if (m_attachment) {
            detail::Status st;
            m_attachment->detach(&st.w);
        }
    }
    HeldPart(const HeldPart&) = delete;
    HeldPart& operator=(const HeldPart&) = delete;

    // Empty once the part is held prepared; else what failed.
    QString failure() const { return m_failure; }
    // Lets the part go, committed (once); what failed.
    QString commit()
    {
        if (!m_transaction || m_committed)
            return QString();
        m_committed = true;
        detail::Status st;
        m_transaction->commit(&st.w);
        return st.failed() ? st.text() : QString();
    }

private:
    Firebird::IAttachment* m_attachment = nullptr;
    Firebird::ITransaction* m_transaction = nullptr;
    bool m_committed = false;
    QString m_failure;
};

// When a process started, as the system tells it and a note of a save's
// parts names it with the pid: the 22nd field of its /proc stat line.
inline QString process_start(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    return QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2)).split(u' ').value(19);
}

// The file in which the process's save notes its parts, in the folder.
inline QString parts_note_of(const QString& folder, qint64 pid)
{
    return folder + QStringLiteral("/limbo-parts-%1-%2").arg(pid).arg(process_start(pid));
}

} // namespace limbostates
