#include "platform/db/limbo.h"

#include "platform/db/fbapi_p.h"
#include "platform/sys/error.h"

#include <ibase.h>

#include <QFileInfo>

#include <memory>
#include <vector>

using namespace Firebird;

namespace rv::db {

namespace {

// Tags of the description a distributed transaction stores at prepare time
// (after a first byte holding its version): each item is a tag, a length
// byte and the value.
enum : unsigned char {
    tdr_host_site = 1,
    tdr_database_path = 2,
    tdr_transaction_id = 3,
    tdr_remote_site = 4,
};

std::vector<unsigned char> transaction_id_bytes(quint64 id)
{
    std::vector<unsigned char> out;
    const int n = id > 0xFFFFFFFFull ? 8 : 4;
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<unsigned char>(id >> (8 * i)));
    return out;
}

quint64 little_endian(const unsigned char* p, int n)
{
    quint64 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

QList<LimboParticipant> parse_description(const QByteArray& d)
{
    QList<LimboParticipant> out;
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData());
    const int size = int(d.size());
    QString site;
    for (int i = 1; i + 1 < size;) {
        const unsigned char tag = p[i];
        const int len = p[i + 1];
        if (i + 2 + len > size)
            break;
        const unsigned char* value = p + i + 2;
        switch (tag) {
        case tdr_remote_site:
            site = QString::fromUtf8(reinterpret_cast<const char*>(value), len);
            break;
        case tdr_database_path: {
            LimboParticipant part;
            const QString path = QString::fromUtf8(reinterpret_cast<const char*>(value), len);
            part.database = site.isEmpty() ? path : site + u':' + path;
            site.clear();
            out << part;
            break;
        }
        case tdr_transaction_id:
            if (!out.isEmpty() && len > 0 && len <= 8)
                out.last().transaction = little_endian(value, len);
            break;
        default:
            break;
        }
        i += 2 + len;
    }
    return out;
}

bool same_database(const QString& a, const QString& b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    const bool localA = Connection::isLocalDatabase(a);
    if (localA != Connection::isLocalDatabase(b))
        return false;
    if (localA) {
        const QString ca = QFileInfo(a).canonicalFilePath();
        return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
    }
    return false;
}

IAttachment* attachment(Connection& c)
{
    return static_cast<IAttachment*>(c.attachmentHandle());
}

// The state the engine gives for a transaction that is not in limbo, from
// its refusal to reconnect to it.
QString refused_state(fb::Status& st)
{
    const ISC_STATUS* v = st.get()->getErrors();
    for (int i = 0; v && v[i] != isc_arg_end; i += 2) {
        if (v[i] == isc_arg_gds && v[i + 1] == isc_tra_state) {
            // the transaction's number, then its state as a word
            int args = 0;
            for (int j = i + 2; v[j] != isc_arg_end && v[j] != isc_arg_gds; j += 2) {
                if (++args != 2 || v[j] != isc_arg_string)
                    continue;
                const QString word = QString::fromUtf8(reinterpret_cast<const char*>(v[j + 1])).toLower();
                if (word.contains(QLatin1String("commit")))
                    return QStringLiteral("committed");
                if (word.contains(QLatin1String("rolled back")) || word.contains(QLatin1String("dead")))
                    return QStringLiteral("rolled back");
                if (word.contains(QLatin1String("active")))
                    return QStringLiteral("active");
                if (word.contains(QLatin1String("limbo")))
                    return QStringLiteral("limbo");
                return QStringLiteral("unknown");
            }
        }
    }
    return QStringLiteral("unknown");
}

// What a part's own database records of it, in RDB$TRANSACTIONS: a part
// prepared with a description has a row from its prepare on, which its
// owner's commit erases; a rollback (by the owner or whoever ends it) and a
// commit by someone else mark it. 0 when there is no row.
enum : int { recorded_none = 0, recorded_limbo = 1, recorded_committed = 2, recorded_rolled_back = 3 };

int recorded_state(Connection& c, quint64 id)
{
    Statement s(&c);
    s.setSql(QStringLiteral("select RDB$TRANSACTION_STATE from RDB$TRANSACTIONS "
                            "where RDB$TRANSACTION_ID = :id"));
    s.setReadOnlyTransaction(true);
    s.params().setValue(QStringLiteral("id"), qint64(id));
    s.execute();
    const int state = s.fetch() && !s.isNull(0) ? int(s.int64Value(0)) : recorded_none;
    s.close();
    return state;
}

// The state of a part, read as the engine's own recovery reads it. Its
// inventory alone cannot tell: a prepared part that is rolled back has its
// changes undone and may then be marked committed there. The row the part's
// database keeps of it can: rolled back and committed by a resolver are
// written in it; without a row, a part that reads committed was committed by
// its owner, or it was never prepared and its rollback undid its changes
// (only the first part's commit tells which, see resolve_limbo).
QString state_in(Connection& c, quint64 id, bool& recorded)
{
    recorded = false;
    if (limbo_transactions(c).contains(id))
        return QStringLiteral("limbo");
    recorded = true;
    switch (recorded_state(c, id)) {
    case recorded_committed: return QStringLiteral("committed");
    case recorded_rolled_back: return QStringLiteral("rolled back");
    default: break;
    }
    recorded = false;
    const std::vector<unsigned char> bytes = transaction_id_bytes(id);
    fb::Status st;
    ITransaction* t = attachment(c)->reconnectTransaction(st.get(), unsigned(bytes.size()), bytes.data());
    if (!st.failed() && t) {
        // In limbo after all (it went there since the list was read): let go
        // of it unchanged.
        fb::Status ds;
        t->disconnect(ds.get());
        if (ds.failed())
            t->release();
        return QStringLiteral("limbo");
    }
    return refused_state(st);
}

// Ends a limbo transaction of a database; true when it ended as asked or had
// already ended that way.
bool end_limbo(Connection& c, quint64 id, bool commit, QString& error)
{
    const std::vector<unsigned char> bytes = transaction_id_bytes(id);
    fb::Status st;
    ITransaction* t = attachment(c)->reconnectTransaction(st.get(), unsigned(bytes.size()), bytes.data());
    if (st.failed() || !t) {
        const QString state = refused_state(st);
        if (state == (commit ? QLatin1String("committed") : QLatin1String("rolled back")))
            return true;
        error = st.error().message();
        return false;
    }
    if (commit)
        t->commit(st.get());
    else
        t->rollback(st.get());
    if (st.failed()) {
        error = st.error().message();
        fb::Status ds;
        t->disconnect(ds.get());
        if (ds.failed())
            t->release();
        return false;
    }
    if (commit)
        fb::noteWriteCommitted();
    return true;
}

QByteArray read_description(Connection& c, quint64 id)
{
    Statement s(&c);
    s.setSql(QStringLiteral("select RDB$TRANSACTION_DESCRIPTION from RDB$TRANSACTIONS "
                            "where RDB$TRANSACTION_ID = :id"));
    s.setReadOnlyTransaction(true);
    s.params().setValue(QStringLiteral("id"), qint64(id));
    s.execute();
    const QByteArray d = s.fetch() && !s.isNull(0) ? s.bytesValue(0) : QByteArray();
    s.close();
    return d;
}

} // namespace

QList<quint64> limbo_transactions(Connection& connection)
{
    QList<quint64> out;
    IAttachment* att = attachment(connection);
    if (!att)
        return out;
    const unsigned char items[] = {isc_info_limbo, isc_info_end};
    // The length of an answer travels to a server in 16 bits: a larger
    // buffer is taken as none and the list comes back empty.
    std::vector<unsigned char> buf(32767);
    fb::Status st;
    att->getInfo(st.get(), sizeof items, items, unsigned(buf.size()), buf.data());
    st.check();
    for (std::size_t i = 0; i + 3 <= buf.size() && buf[i] == isc_info_limbo;) {
        const int len = int(little_endian(&buf[i + 1], 2));
        if (i + 3 + std::size_t(len) > buf.size())
            break;
        out << little_endian(&buf[i + 3], len);
        i += 3 + std::size_t(len);
    }
    return out;
}

QList<LimboResolution> resolve_limbo(Connection& connection, const QList<Connection*>& others)
{
    QList<LimboResolution> done;
    if (!connection.connected())
        return done;
    QList<quint64> ids;
    try {
        ids = limbo_transactions(connection);
    } catch (const std::exception& e) {
        LimboResolution r;
        r.database = connection.database();
        r.error = rv::error_text(e);
        done << r;
        return done;
    }

    // Databases attached for the moment, kept until the end.
    std::vector<std::unique_ptr<Connection>> attached;
    auto reach = [&](const QString& database, QString& error) -> Connection* {
        if (same_database(database, connection.database()))
            return &connection;
        for (Connection* c : others)
            if (c && c->connected() && same_database(database, c->database()))
                return c;
        for (const auto& c : attached)
            if (same_database(database, c->database()))
                return c.get();
        auto c = std::make_unique<Connection>();
        c->copySettingsFrom(connection);
        c->setReadOnly(false);
        c->setDatabase(database);
        try {
            c->open();
        } catch (const std::exception& e) {
            error = rv::error_text(e);
            return nullptr;
        }
        attached.push_back(std::move(c));
        return attached.back().get();
    };

    for (quint64 id : ids) {
        LimboResolution r;
        r.database = connection.database();
        r.transaction = id;
        try {
            r.participants = parse_description(read_description(connection, id));
            // A transaction prepared alone (no description) has one part: this
            // one. Added last, so that the description's order stays.
            bool self_named = false;
            for (const LimboParticipant& p : r.participants)
                if (p.transaction == id && same_database(p.database, connection.database()))
                    self_named = true;
            if (!self_named)
                r.participants.append(LimboParticipant{connection.database(), id, QString()});

            std::vector<Connection*> where;
            std::vector<bool> recorded;
            bool any_unknown = false, any_active = false, all_limbo = true;
            for (LimboParticipant& p : r.participants) {
                QString error;
                Connection* c = reach(p.database, error);
                where.push_back(c);
                bool from_record = false;
                if (!c) {
                    p.state = QStringLiteral("unknown");
                    r.error = error;
                } else {
                    p.state = state_in(*c, p.transaction, from_record);
                }
                recorded.push_back(from_record);
                any_unknown = any_unknown || p.state == QLatin1String("unknown");
                any_active = any_active || p.state == QLatin1String("active");
                all_limbo = all_limbo && p.state == QLatin1String("limbo");
            }
            // The parts are prepared in the order the description lists
            // them and, once all are, committed in that order; a save that
            // fails rolls them back in that order too. The first part's
            // state, as its own database records it, therefore tells whether
            // the commit had begun: committed, it had; rolled back, it never
            // will. Every part prepared means the commit had been decided.
            // Otherwise the commit never began and the rest is rolled back,
            // but not while a part is still active: its owner may be alive
            // and about to prepare it (or the server has not yet noticed that
            // the owner is gone), so it is left for a later attach. An
            // unknown part may have committed: left as well.
            const QString first = r.participants.first().state;
            const bool commit = first == QLatin1String("committed") || all_limbo;
            // A later part that reads committed without its database's record
            // of it, while the first part is known not to have committed, was
            // never prepared: its owner (or the server, for an owner gone)
            // rolled it back, undoing its changes.
            if (first != QLatin1String("committed") && first != QLatin1String("unknown"))
                for (int i = 1; i < r.participants.size(); ++i)
                    if (!recorded[std::size_t(i)] && r.participants[i].state == QLatin1String("committed"))
                        r.participants[i].state = QStringLiteral("rolled back");
            if (!commit && (any_unknown || any_active)) {
                if (r.error.isEmpty())
                    r.error = any_unknown ? QStringLiteral("参与者状态不明") : QStringLiteral("参与者仍在进行");
                done << r;
                continue;
            }
            // In order, as the save would have gone on. A commit that fails
            // stops there: a later part committed while an earlier one stays
            // in limbo would let the next attach take the first part's state
            // for the decision and roll the earlier ones back, a half-saved
            // document. Rolling back goes on past a failure: every part left
            // still reads as not committed.
            bool ok = true;
            for (int i = 0; i < r.participants.size(); ++i) {
                LimboParticipant& p = r.participants[i];
                if (p.state != QLatin1String("limbo"))
                    continue;
                QString error;
                if (!end_limbo(*where[std::size_t(i)], p.transaction, commit, error)) {
                    ok = false;
                    r.error = error;
                    if (commit)
                        break;
                    continue;
                }
                p.outcome = commit ? QStringLiteral("committed") : QStringLiteral("rolled back");
            }
            r.action = !ok ? LimboResolution::Action::Left
                           : (commit ? LimboResolution::Action::Committed : LimboResolution::Action::RolledBack);
        } catch (const std::exception& e) {
            r.error = rv::error_text(e);
        }
        done << r;
    }
    return done;
}

QString limbo_resolution_text(const LimboResolution& r)
{
    QString action;
    switch (r.action) {
    case LimboResolution::Action::Committed: action = QStringLiteral("已提交"); break;
    case LimboResolution::Action::RolledBack: action = QStringLiteral("已回滚"); break;
    case LimboResolution::Action::Left: action = QStringLiteral("未处理"); break;
    }
    QStringList parts;
    for (const LimboParticipant& p : r.participants)
        parts << QStringLiteral("%1#%2=%3").arg(p.database).arg(p.transaction).arg(
                     p.outcome.isEmpty() ? p.state : p.state + QStringLiteral("->") + p.outcome);
    QString text = QStringLiteral("未决事务 %1#%2: %3; 参与者: %4")
                       .arg(r.database)
                       .arg(r.transaction)
                       .arg(action, parts.join(QStringLiteral(", ")));
    if (!r.error.isEmpty())
        text += QStringLiteral("; ") + r.error;
    return text;
}

} // namespace rv::db
