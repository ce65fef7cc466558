#include "platform/db/limbo.h"

#include "platform/db/fbapi_p.h"
#include "platform/sys/error.h"

#include <ibase.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

QMutex& note_mutex()
{
    static QMutex m;
    return m;
}

QString& note_folder()
{
    static QString folder;
    return folder;
}

// The parts this process's saves decided to roll back and could not reach
// (see decided_rollback), as their servers name them, until a resolution
// finds them rolled back.
QList<QPair<QString, quint64>>& rollbacks_owed()
{
    static QList<QPair<QString, quint64>> parts;
    return parts;
}

const QLatin1String note_prefix("limbo-parts-");

// When a process started (clock ticks since the machine's start, the 22nd
// field of /proc/<pid>/stat); 0 when it cannot be read. With the pid it
// names one process: a pid is given again to another once its owner is gone.
quint64 process_start(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold spaces and parentheses of its own.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    // After the name: the state (field 3) ... the start time (field 22).
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

// This process's note: "limbo-parts-<pid>-<start time>".
QString own_note_name()
{
    static const QString name = [] {
        const qint64 pid = QCoreApplication::applicationPid();
        return note_prefix + QString::number(pid) + u'-' + QString::number(process_start(pid));
    }();
    return name;
}

// Why a file could not be written, in the user's words.
QString write_failure(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("磁盘已满");
    case EDQUOT: return QStringLiteral("超出磁盘配额");
    case EROFS: return QStringLiteral("文件夹只读");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
    case EISDIR: return QStringLiteral("文件夹无法建立或已被占用");
    case EIO: return QStringLiteral("磁盘读写出错");
    case EINVAL: return QStringLiteral("该文件夹所在的文件系统不支持此写入方式");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件过多");
    case ENAMETOOLONG: return QStringLiteral("文件路径过长");
    case ELOOP: return QStringLiteral("文件路径中的链接过多");
    case EFBIG: return QStringLiteral("文件过大");
    case ENOMEM: return QStringLiteral("内存不足");
    default: return QStringLiteral("系统无法写入该文件");
    }
}

// The pid and start time a note's name gives (the start time 0 for a note
// that names its pid only).
bool note_owner(const QString& file, qint64& pid, quint64& start)
{
    const QString owner = QFileInfo(file).fileName().mid(note_prefix.size());
    const QStringList fields = owner.split(u'-');
    bool ok = false;
    pid = fields.value(0).toLongLong(&ok);
    if (!ok || pid <= 0 || fields.size() > 2)
        return false;
    start = 0;
    if (fields.size() == 2) {
        start = fields[1].toULongLong(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// Whether the process that wrote a note may still be running: its pid is
// alive and, where the note records it, started when the note says.
bool note_owner_alive(qint64 pid, quint64 start)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    if (start == 0)
        return true;
    const quint64 now = process_start(pid);
    return now == 0 || now == start;
}

// Every note of the folder: its file, then its groups of parts.
QList<QPair<QString, QList<QList<LimboParticipant>>>> read_notes()
{
    QList<QPair<QString, QList<QList<LimboParticipant>>>> out;
    QString folder;
    {
        QMutexLocker lock(&note_mutex());
        folder = note_folder();
    }
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({note_prefix + u'*'}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QList<QList<LimboParticipant>> groups;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            QList<LimboParticipant> parts;
            for (int i = 0; i + 1 < fields.size(); i += 2)
                parts << LimboParticipant{fields[i], fields[i + 1].toULongLong(), {}, {}};
            if (!parts.isEmpty())
                groups << parts;
        }
        out << qMakePair(dir.filePath(name), groups);
    }
    return out;
}

// The file a database is, as its server names it (the descriptions name
// the parts so), read once per connection and resolution.
class ServerNames {
public:
    QString of(Connection& c)
    {
        auto it = names.find(&c);
        if (it != names.end())
            return *it;
        QString name;
        try {
            name = c.scalar(QStringLiteral("select MON$DATABASE_NAME from MON$DATABASE")).toString().trimmed();
        } catch (const std::exception&) {
        }
        names.insert(&c, name);
        return name;
    }

    // The description's name of a database stands for the connection's.
    bool names_it(const QString& described, Connection& c)
    {
        if (same_database(described, c.database()))
            return true;
        const QString file = of(c);
        if (file.isEmpty())
            return false;
        // A remote site comes before the path as "site:path".
        QString path = described;
        if (!path.startsWith(u'/') && path.contains(u':'))
            path = path.section(u':', 1);
        return path == file || (Connection::isLocalDatabase(path) && same_database(path, file));
    }

private:
    QHash<Connection*, QString> names;
};

// The state of a part, read as the engine's own recovery reads it: first
// the record its database keeps of it, then whether it is in limbo, then
// the engine's refusal to take it up again.
struct PartState {
    Connection* where = nullptr;
    TransactionRecord::State record = TransactionRecord::State::None;
    bool in_limbo = false;
};

void step(const ResolutionWatch& watch, ResolutionStep at, int part)
{
    if (watch.step)
        watch.step(at, part);
}

// The limbo list as far as it can be read now: a part another live client
// holds prepared keeps the engine from answering (see limbo_list_wait_ms).
QString state_in(Connection& c, quint64 id, int index, PartState& part, const ResolutionWatch& watch)
{
    part.record = transaction_record(c, id).state;
    step(watch, ResolutionStep::Reading, index);
    try {
        part.in_limbo = limbo_transactions(c).contains(id);
    } catch (const std::exception&) {
        // Its owner may be alive: as a part still running.
        return QStringLiteral("active");
    }
    if (part.in_limbo)
        return QStringLiteral("limbo");
    switch (part.record) {
    case TransactionRecord::State::Committed: return QStringLiteral("committed");
    case TransactionRecord::State::RolledBack: return QStringLiteral("rolled back");
    default: break;
    }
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
        part.in_limbo = true;
        return QStringLiteral("limbo");
    }
    return refused_state(st);
}

// Ends a limbo transaction of a database; true when it ended as asked or had
// already ended that way. A part no longer in limbo has `ended` set to what
// it reads as now.
// taken_up is told once the part is taken up, before it is ended.
bool end_limbo(Connection& c, quint64 id, bool commit, QString& error, QString* ended = nullptr,
               const std::function<void()>& taken_up = {})
{
    const std::vector<unsigned char> bytes = transaction_id_bytes(id);
    fb::Status st;
    ITransaction* t = attachment(c)->reconnectTransaction(st.get(), unsigned(bytes.size()), bytes.data());
    if (st.failed() || !t) {
        const QString state = refused_state(st);
        if (ended)
            *ended = state;
        if (state == (commit ? QLatin1String("committed") : QLatin1String("rolled back")))
            return true;
        error = st.error().message();
        return false;
    }
    if (taken_up)
        taken_up();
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
        fb::noteWriteCommitted(c.database());
    return true;
}

// The right to end the parts of one transaction, held by one resolver at a
// time: the engine takes a part up again for anyone who asks (nothing keeps
// two resolvers from ending the same part, one committing it and the other
// rolling it back), and a resolver that read some parts before another ended
// them and the rest after would decide on a state that never was. The right
// is a row keyed by the first part's number, inserted into RV_LIMBO_LOCK and
// never committed, in a transaction of its own on an attachment of its own:
// another resolver's insert of the same key conflicts with it until that
// transaction ends, and the engine ends it (rolled back) when its owner dies
// or its connection is lost, so a resolver killed while it holds the right
// keeps no one waiting. The row goes into the first participating database
// that has the table, the same for every resolver of the transaction.
class ResolutionRight {
public:
    enum class Taken { Yes, Nowhere, Busy, Stopped };
    using Clock = std::chrono::steady_clock;

    ~ResolutionRight() { release(); }

    // Asked for at once; while another holds it, waiting is told and the
    // right waited for until the deadline (not at all when it has passed).
    Taken take(Connection& where, quint64 key, QString& error, Clock::time_point deadline,
               const std::function<void()>& waiting)
    {
        try {
            if (where.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = "
                                            "'RV_LIMBO_LOCK'"))
                    .toLongLong()
                == 0)
                return Taken::Nowhere;
        } catch (const std::exception&) {
            return Taken::Nowhere;
        }
        m_connection = std::make_unique<Connection>();
        m_connection->copySettingsFrom(where);
        m_connection->setReadOnly(false);
        m_connection->setLockTimeout(Connection::no_lock_wait);
        qint64 waited_s = 0;
        try {
            m_connection->open();
        } catch (const std::exception&) {
            release();
            return Taken::Nowhere;
        }
        for (;;) {
            try {
                m_connection->startTransaction();
                Statement insert(m_connection.get());
                insert.setSql(QStringLiteral("insert into RV_LIMBO_LOCK (TRANSACTION_ID) values (:id)"));
                insert.params().setValue(QStringLiteral("id"), qint64(key));
                insert.execute();
                insert.close();
                return Taken::Yes;
            } catch (const rv::Abort&) {
                release();
                error = QStringLiteral("另一客户端正在处理这一未决事务,等候时已取消");
                return Taken::Stopped;
            } catch (const std::exception& e) {
                const int code = engine_error_code(e);
                if (!is_duplicate_key(code) && !is_concurrent_conflict(code)) {
                    // Read-only, or the user may not write the table: the
                    // resolution goes on without the right, as it would
                    // without the table.
                    release();
                    return Taken::Nowhere;
                }
                try {
                    m_connection->rollback();
                } catch (const std::exception&) {
                }
                const qint64 left_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (waited_s > 0 || left_ms < 1000) {
                    release();
                    error = waited_s > 0
                                ? QStringLiteral("另一客户端正在处理这一未决事务,%1 秒内未能等到它处理完").arg(waited_s)
                                : QStringLiteral("另一客户端正在处理这一未决事务,留给它处理");
                    return Taken::Busy;
                }
                if (waiting)
                    waiting();
                // The engine's lock wait counts whole seconds of the clock,
                // ending up to one second before the number given.
                waited_s = (left_ms + 999) / 1000;
                m_connection->setLockTimeout(int(waited_s));
            }
        }
    }

    void release()
    {
        if (!m_connection)
            return;
        try {
            m_connection->rollback();
        } catch (const std::exception&) {
        }
        m_connection->close();
        m_connection.reset();
    }

private:
    std::unique_ptr<Connection> m_connection;
};

// The descriptions of every prepared transaction a database keeps a record
// of: those in limbo, and those a resolver ended, which keep theirs (a part
// whose other parts were ended before it showed in limbo is named there only).
QList<QByteArray> recorded_descriptions(Connection& c)
{
    QList<QByteArray> out;
    Statement s(&c);
    s.setSql(QStringLiteral("select RDB$TRANSACTION_DESCRIPTION from RDB$TRANSACTIONS "
                            "order by RDB$TRANSACTION_ID desc"));
    s.setReadOnlyTransaction(true);
    s.execute();
    while (s.fetch())
        if (!s.isNull(0))
            out << s.bytesValue(0);
    s.close();
    return out;
}

} // namespace

void set_parts_note_folder(const QString& folder)
{
    QMutexLocker lock(&note_mutex());
    note_folder() = folder;
}

void note_parts(const QList<QPair<QString, quint64>>& parts)
{
    QString folder;
    {
        QMutexLocker lock(&note_mutex());
        folder = note_folder();
    }
    if (folder.isEmpty() || parts.isEmpty())
        return;
    QStringList fields;
    for (const auto& p : parts)
        fields << p.first << QString::number(p.second);
    const QByteArray text = (fields.join(u'\t') + u'\n').toUtf8();
    const QString path = QDir(folder).filePath(own_note_name());
    auto refuse = [&](int error) {
        const QString cause = QStringLiteral("临时文件夹 %1 无法写入(%2),保存所需的提交记录没有写成")
                                  .arg(QDir::toNativeSeparators(folder), write_failure(error));
        throw PartsNoteError(cause + QStringLiteral(":本次保存已全部撤销,编辑的内容仍保留。"
                                                    "请腾出磁盘空间或检查该文件夹的权限后重新保存。"),
                             cause);
    };
    if (!QDir().mkpath(folder))
        refuse(errno ? errno : EACCES);
    // On disk, file and folder entry, before the first part commits: the
    // databases write through to disk at their commits, and a note the
    // machine's crash lost would leave a committed part nothing ties to the
    // others.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        refuse(errno);
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, std::size_t(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(native.constData());
            refuse(error);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(native.constData());
        refuse(error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        refuse(error);
    }
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A file system that cannot flush a folder says EINVAL: nothing more can
    // be done there.
    if (dir >= 0 && ::fsync(dir) != 0 && errno != EINVAL) {
        const int error = errno;
        ::close(dir);
        ::unlink(native.constData());
        refuse(error);
    }
    if (dir >= 0)
        ::close(dir);
}

void decided_rollback(const QList<QPair<QString, quint64>>& parts)
{
    QMutexLocker lock(&note_mutex());
    rollbacks_owed() << parts;
}

QString parts_note_name()
{
    return own_note_name();
}

void drop_parts_note()
{
    QString folder;
    {
        QMutexLocker lock(&note_mutex());
        folder = note_folder();
    }
    if (!folder.isEmpty())
        QFile::remove(QDir(folder).filePath(own_note_name()));
}

void drop_stale_parts_notes(const QList<Connection*>& databases)
{
    const auto notes = read_notes();
    if (notes.isEmpty())
        return;
    ServerNames names;
    const QString own = own_note_name();
    for (const auto& [file, groups] : notes) {
        qint64 pid = 0;
        quint64 start = 0;
        if (!note_owner(file, pid, start) || QFileInfo(file).fileName() == own)
            continue;
        if (note_owner_alive(pid, start))
            continue;
        bool needed = false;
        for (Connection* c : databases) {
            if (!c || !c->connected())
                continue;
            QList<quint64> in_limbo;
            try {
                in_limbo = limbo_transactions(*c);
            } catch (const std::exception&) {
                needed = true;
                break;
            }
            for (const QList<LimboParticipant>& group : groups)
                for (const LimboParticipant& p : group)
                    needed = needed || (in_limbo.contains(p.transaction) && names.names_it(p.database, *c));
        }
        if (!needed)
            QFile::remove(file);
    }
}

TransactionRecord transaction_record(Connection& connection, quint64 transaction)
{
    TransactionRecord r;
    Statement s(&connection);
    s.setSql(QStringLiteral("select RDB$TRANSACTION_STATE, RDB$TRANSACTION_DESCRIPTION from RDB$TRANSACTIONS "
                            "where RDB$TRANSACTION_ID = :id"));
    s.setReadOnlyTransaction(true);
    s.params().setValue(QStringLiteral("id"), qint64(transaction));
    s.execute();
    if (s.fetch()) {
        switch (s.isNull(0) ? 0 : int(s.int64Value(0))) {
        case 1: r.state = TransactionRecord::State::Limbo; break;
        case 2: r.state = TransactionRecord::State::Committed; break;
        case 3: r.state = TransactionRecord::State::RolledBack; break;
        default: r.state = TransactionRecord::State::Other; break;
        }
        if (!s.isNull(1))
            r.description = s.bytesValue(1);
    }
    s.close();
    return r;
}

QList<quint64> limbo_transactions(Connection& connection, int wait_ms)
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
    // The engine waits, for each prepared transaction, until its owner is
    // gone; past the bound the question is cancelled.
    std::mutex m;
    std::condition_variable cv;
    bool answered = false, cancelled = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return answered; }))
            return;
        cancelled = true;
        fb::Status cs;
        att->cancelOperation(cs.get(), fb_cancel_raise);
    });
    att->getInfo(st.get(), sizeof items, items, unsigned(buf.size()), buf.data());
    {
        std::lock_guard<std::mutex> lock(m);
        answered = true;
    }
    cv.notify_all();
    watch.join();
    if (cancelled && !st.failed()) {
        // The answer came just as the bound ran out: the cancel would fall
        // on the next call instead; a call of no consequence takes it.
        try {
            connection.scalar(QStringLiteral("select 1 from RDB$DATABASE"));
        } catch (const std::exception&) {
        }
    }
    if (cancelled && st.failed())
        throw DbError(QStringLiteral("另一客户端的事务正在提交,%1 秒内未能读取未决事务").arg(wait_ms / 1000.0), 0,
                      isc_cancelled);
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

QList<LimboResolution> resolve_limbo(Connection& connection, const QList<Connection*>& others,
                                     const ResolutionWatch& watch)
{
    QList<LimboResolution> done;
    if (!connection.connected())
        return done;
    // One bound for every wait of the call, whatever the databases and
    // transactions it meets.
    const auto deadline = ResolutionRight::Clock::now() + std::chrono::milliseconds(std::max(0, watch.right_wait_ms));
    QList<quint64> ids;
    try {
        ids = limbo_transactions(connection);
        if (watch.only)
            ids.removeIf([&](quint64 id) { return id != watch.only; });
    } catch (const std::exception& e) {
        // Another live client's commit under way: nothing of it is this
        // attach's to decide, and a later attach reads the list again.
        if (engine_error_code(e) == isc_cancelled)
            return done;
        LimboResolution r;
        r.database = connection.database();
        r.error = rv::error_text(e);
        done << r;
        return done;
    }

    ServerNames names;
    // Databases attached for the moment, kept until the end.
    std::vector<std::unique_ptr<Connection>> attached;
    auto reach = [&](const QString& database, QString& error) -> Connection* {
        if (names.names_it(database, connection))
            return &connection;
        for (Connection* c : others)
            if (c && c->connected() && names.names_it(database, *c))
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
    auto names_part = [&](const QList<LimboParticipant>& parts, quint64 id) {
        return std::any_of(parts.begin(), parts.end(), [&](const LimboParticipant& p) {
            return p.transaction == id && names.names_it(p.database, connection);
        });
    };

    for (quint64 id : ids) {
        LimboResolution r;
        r.database = connection.database();
        r.transaction = id;
        try {
            const TransactionRecord own = transaction_record(connection, id);
            if (own.state != TransactionRecord::State::None) {
                r.participants = parse_description(own.description);
                if (!names_part(r.participants, id)) {
                    // Another program's: its decision is not ours to guess.
                    r.participants = {LimboParticipant{connection.database(), id, QStringLiteral("limbo"), {}}};
                    r.error = QStringLiteral("事务描述不是本程序写的,留给写它的程序处理");
                    r.foreign = true;
                    r.left << QStringLiteral("%1#%2").arg(connection.database()).arg(id);
                    done << r;
                    continue;
                }
            } else {
                // Without its row: the owner's commit erased it before it
                // could mark the part committed, or the transaction was
                // prepared without a description. Only another part's
                // description, naming this one, tells which transaction it
                // was; the decision is then that transaction's. The other
                // parts may have been ended already (by an attach that came
                // before this one showed in limbo, which also let the note
                // go): their records keep the description and the decision.
                QList<Connection*> where = {&connection};
                for (Connection* c : others)
                    if (c && c != &connection && c->connected())
                        where << c;
                for (Connection* c : where) {
                    for (const QByteArray& d : recorded_descriptions(*c)) {
                        const QList<LimboParticipant> parts = parse_description(d);
                        if (names_part(parts, id)) {
                            r.participants = parts;
                            break;
                        }
                    }
                    if (!r.participants.isEmpty())
                        break;
                }
                // Its own description erased, no other part's left: the
                // note its save kept of its parts (see note_parts).
                if (r.participants.isEmpty())
                    for (const auto& note : read_notes()) {
                        for (const QList<LimboParticipant>& group : note.second)
                            if (names_part(group, id))
                                r.participants = group;
                        if (!r.participants.isEmpty())
                            break;
                    }
                if (r.participants.isEmpty()) {
                    r.participants = {LimboParticipant{connection.database(), id, QStringLiteral("limbo"), {}}};
                    r.error = QStringLiteral("没有事务描述,无从得知其决定,不作处理");
                    r.foreign = true;
                    r.left << QStringLiteral("%1#%2").arg(connection.database()).arg(id);
                    done << r;
                    continue;
                }
            }

            // Every part reached first; then the right to end them, and only
            // then their states: what another resolver ended before is read
            // as it ended, and its decision followed.
            std::vector<PartState> parts(std::size_t(r.participants.size()));
            for (int i = 0; i < r.participants.size(); ++i) {
                QString error;
                parts[std::size_t(i)].where = reach(r.participants[i].database, error);
                if (!parts[std::size_t(i)].where)
                    r.error = error;
            }
            step(watch, ResolutionStep::Waiting, -1);
            ResolutionRight right;
            ResolutionRight::Taken taken = ResolutionRight::Taken::Nowhere;
            QString busy;
            for (std::size_t i = 0; i < parts.size() && taken == ResolutionRight::Taken::Nowhere; ++i)
                if (parts[i].where)
                    taken = right.take(*parts[i].where, r.participants.first().transaction, busy, deadline,
                                       watch.waiting);
            if (taken == ResolutionRight::Taken::Busy || taken == ResolutionRight::Taken::Stopped) {
                r.error = busy;
                for (LimboParticipant& p : r.participants) {
                    p.state = QStringLiteral("unknown");
                    r.left << QStringLiteral("%1#%2").arg(p.database).arg(p.transaction);
                }
                done << r;
                continue;
            }
            step(watch, ResolutionStep::Holding, -1);
            bool any_unknown = false, any_active = false, all_limbo = true, cut_in_commit = false;
            bool recorded_commit = false, recorded_rollback = false;
            for (int i = 0; i < r.participants.size(); ++i) {
                LimboParticipant& p = r.participants[i];
                PartState& part = parts[std::size_t(i)];
                if (!part.where)
                    p.state = QStringLiteral("unknown");
                else
                    p.state = state_in(*part.where, p.transaction, i, part, watch);
                any_unknown = any_unknown || p.state == QLatin1String("unknown");
                any_active = any_active || p.state == QLatin1String("active");
                all_limbo = all_limbo && p.state == QLatin1String("limbo");
                // In limbo without its row: only the owner's commit erases
                // it, so the commit had begun.
                cut_in_commit = cut_in_commit || (part.in_limbo && part.record == TransactionRecord::State::None);
                recorded_commit = recorded_commit || part.record == TransactionRecord::State::Committed;
                recorded_rollback = recorded_rollback || part.record == TransactionRecord::State::RolledBack;
            }
            // A save of this process that decided to roll back and could not
            // reach the part: its decision stands, whatever the parts read,
            // unless another client has already committed a part of it (that
            // client knew nothing of the decision): the save is stored then,
            // and the rest follows.
            bool owed_rollback = false;
            {
                QMutexLocker lock(&note_mutex());
                for (std::size_t i = 0; i < parts.size(); ++i)
                    for (const auto& owed : rollbacks_owed())
                        owed_rollback = owed_rollback
                            || (parts[i].where && owed.second == r.participants[int(i)].transaction
                                && names.names_it(owed.first, *parts[i].where));
            }
            if (owed_rollback && !recorded_commit)
                recorded_rollback = true;
            // The parts are prepared in the order the description lists
            // them and, once all are, committed in that order; a save that
            // fails rolls them back in that order too. What a part's own
            // database records of it is the decision, even where the part
            // is still in limbo (its end was cut between the record and the
            // mark): committed or rolled back by whoever ended it, or erased
            // by the owner's commit. Otherwise the first part's state tells
            // whether the commit had begun, and every part prepared means
            // the commit had been decided. Otherwise the commit never began
            // and the rest is rolled back, but not while a part is still
            // active: its owner may be alive and about to prepare it (or the
            // server has not yet noticed that the owner is gone), so it is
            // left for a later attach. An unknown part may have committed:
            // left as well.
            if (recorded_commit && recorded_rollback) {
                r.error = QStringLiteral("参与者的记录互相矛盾");
                for (const LimboParticipant& p : r.participants)
                    if (p.state == QLatin1String("limbo"))
                        r.left << QStringLiteral("%1#%2").arg(p.database).arg(p.transaction);
                done << r;
                continue;
            }
            const QString first = r.participants.first().state;
            const bool commit = !recorded_rollback
                && (recorded_commit || cut_in_commit || first == QLatin1String("committed") || all_limbo);
            // A later part that reads committed without its database's record
            // of it, while the first part is known not to have committed, was
            // never prepared: its owner (or the server, for an owner gone)
            // rolled it back, undoing its changes.
            if (!commit && first != QLatin1String("committed") && first != QLatin1String("unknown"))
                for (int i = 1; i < r.participants.size(); ++i)
                    if (parts[std::size_t(i)].record == TransactionRecord::State::None
                        && r.participants[i].state == QLatin1String("committed"))
                        r.participants[i].state = QStringLiteral("rolled back");
            if (!commit && !recorded_rollback && (any_unknown || any_active)) {
                if (r.error.isEmpty())
                    r.error = any_unknown ? QStringLiteral("参与者状态不明") : QStringLiteral("参与者仍在进行");
                for (const LimboParticipant& p : r.participants)
                    if (p.state == QLatin1String("limbo"))
                        r.left << QStringLiteral("%1#%2").arg(p.database).arg(p.transaction);
                done << r;
                continue;
            }
            // In order, as the save would have gone on. A commit that fails
            // stops there: a later part committed while an earlier one stays
            // in limbo would let the next attach take the first part's state
            // for the decision and roll the earlier ones back, a half-saved
            // document. Rolling back goes on past a failure: every part left
            // still reads as not committed.
            bool stopped = false;
            for (int i = 0; i < r.participants.size(); ++i) {
                LimboParticipant& p = r.participants[i];
                const QString name = QStringLiteral("%1#%2").arg(p.database).arg(p.transaction);
                if (p.state == QLatin1String("unknown") || (stopped && p.state == QLatin1String("limbo"))) {
                    r.left << name;
                    continue;
                }
                if (p.state != QLatin1String("limbo"))
                    continue;
                QString error, ended;
                if (!end_limbo(*parts[std::size_t(i)].where, p.transaction, commit, error, &ended,
                               [&] { step(watch, ResolutionStep::Ending, i); })) {
                    // Rolling back, a part found committed (its record says so,
                    // or its owner's commit erased it: a rollback that undid
                    // its changes keeps its record) was ended by someone who
                    // decided to commit: nothing more is rolled back, and the
                    // next attach follows that record.
                    bool found_committed = false;
                    if (!commit && ended == QLatin1String("committed")) {
                        try {
                            const TransactionRecord::State now =
                                transaction_record(*parts[std::size_t(i)].where, p.transaction).state;
                            if (now == TransactionRecord::State::RolledBack) {
                                p.state = QStringLiteral("rolled back");
                                continue;
                            }
                            found_committed = true;
                        } catch (const std::exception&) {
                            found_committed = true;
                        }
                    }
                    r.error = found_committed ? QStringLiteral("该参与者已由另一客户端提交,其余参与者不再回滚") : error;
                    r.left << name;
                    stopped = stopped || commit || found_committed;
                    continue;
                }
                p.outcome = commit ? QStringLiteral("committed") : QStringLiteral("rolled back");
            }
            // A rollback owed to a part is paid once the part reads rolled
            // back, and void once it reads committed as another client's
            // commit decided: the debt goes, so that the list holds only what
            // is still owed, and a later transaction that takes the same
            // number (in a database put back from a copy) is no debt of this
            // save.
            {
                QMutexLocker lock(&note_mutex());
                for (int i = 0; i < r.participants.size(); ++i) {
                    const LimboParticipant& p = r.participants[i];
                    Connection* where = parts[std::size_t(i)].where;
                    const QLatin1String ended = commit ? QLatin1String("committed") : QLatin1String("rolled back");
                    if (!where || (p.outcome != ended && p.state != ended))
                        continue;
                    rollbacks_owed().removeIf([&](const QPair<QString, quint64>& owed) {
                        return owed.second == p.transaction && names.names_it(owed.first, *where);
                    });
                }
            }
            if (r.left.isEmpty())
                r.action = commit ? LimboResolution::Action::Committed : LimboResolution::Action::RolledBack;
            else if (r.error.isEmpty())
                r.error = QStringLiteral("参与者无法连接");
            if (!r.left.isEmpty())
                r.error = (commit ? QStringLiteral("应提交") : QStringLiteral("应回滚")) + QStringLiteral(",") + r.error;
        } catch (const std::exception& e) {
            r.error = rv::error_text(e);
        }
        done << r;
    }
    return done;
}

namespace {

// A part's state as the user reads it.
QString state_words(const QString& state)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("committed"), QStringLiteral("已提交")}, {QStringLiteral("rolled back"), QStringLiteral("已回滚")},
        {QStringLiteral("limbo"), QStringLiteral("未决")},       {QStringLiteral("active"), QStringLiteral("进行中")},
        {QStringLiteral("unknown"), QStringLiteral("不明")},
    };
    return words.value(state, state.isEmpty() ? state : QStringLiteral("不明"));
}

bool has_chinese(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

QString resolution_line(const LimboResolution& r, bool words)
{
    QString action;
    switch (r.action) {
    case LimboResolution::Action::Committed: action = QStringLiteral("已提交"); break;
    case LimboResolution::Action::RolledBack: action = QStringLiteral("已回滚"); break;
    case LimboResolution::Action::Left: action = QStringLiteral("未处理"); break;
    }
    QStringList parts;
    for (const LimboParticipant& p : r.participants) {
        const QString state = words ? state_words(p.state) : p.state;
        const QString outcome = words ? state_words(p.outcome) : p.outcome;
        parts << QStringLiteral("%1#%2=%3").arg(p.database).arg(p.transaction).arg(
                     outcome.isEmpty() ? state : state + (words ? QStringLiteral("→") : QStringLiteral("->")) + outcome);
    }
    QString text = QStringLiteral("未决事务 %1#%2: %3; 参与者: %4")
                       .arg(r.database)
                       .arg(r.transaction)
                       .arg(action, parts.join(QStringLiteral(", ")));
    if (!r.left.isEmpty())
        text += QStringLiteral("; 仍未决: ") + r.left.join(QStringLiteral(", "));
    if (!r.error.isEmpty())
        text += QStringLiteral("; ") + (!words || has_chinese(r.error) ? r.error : QStringLiteral("数据库未能处理"));
    // One line per transaction: the engine's texts run over several.
    return text.simplified();
}

} // namespace

QString limbo_resolution_text(const LimboResolution& r)
{
    return resolution_line(r, false);
}

QString limbo_resolution_words(const LimboResolution& r)
{
    return resolution_line(r, true);
}

} // namespace rv::db
