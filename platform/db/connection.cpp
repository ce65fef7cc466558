#include "platform/db/connection.h"

#include "platform/db/fbapi_p.h"
#include "platform/db/limbo.h"
#include "platform/sys/long_step.h"
#include "platform/sys/process.h"
#include "platform/sys/termination.h"

#include <ibase.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace Firebird;

namespace rv::db {

DbError::DbError(const QString& message, int sqlCode, int gdsCode)
    : Error(message)
    , m_sqlCode(sqlCode)
    , m_gdsCode(gdsCode)
{
}

bool DbError::readOnlyRefusal() const
{
    return m_gdsCode == isc_read_only_trans;
}

bool DbError::connectionLost() const
{
    return is_connection_lost(m_gdsCode);
}

bool DbError::rightsRefused() const
{
    return m_gdsCode == isc_no_priv;
}

bool is_connection_lost(int engineCode)
{
    switch (engineCode) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_net_connect_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_bad_db_handle:
        return true;
    default:
        return false;
    }
}

QString connection_lost_text()
{
    return QStringLiteral("与数据库服务器的连接已断开,请待服务器恢复后再试一次。");
}

namespace {

// The engine's refusal of a right ("no permission for SELECT access to
// TABLE V_CMSMA") in the user's words, with who can mend it.
QString rights_refused_text(const QString& privilege, const QString& kind, const QString& object,
                            const QString& user, const QString& database)
{
    static const QHash<QString, QString> actions = {
        {QStringLiteral("SELECT"), QStringLiteral("读取")},     {QStringLiteral("INSERT"), QStringLiteral("新增")},
        {QStringLiteral("UPDATE"), QStringLiteral("修改")},     {QStringLiteral("DELETE"), QStringLiteral("删除")},
        {QStringLiteral("EXECUTE"), QStringLiteral("执行")},    {QStringLiteral("USAGE"), QStringLiteral("使用")},
        {QStringLiteral("REFERENCES"), QStringLiteral("引用")}, {QStringLiteral("CREATE"), QStringLiteral("创建")},
        {QStringLiteral("ALTER"), QStringLiteral("更改")},      {QStringLiteral("DROP"), QStringLiteral("删除")},
    };
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("TABLE"), QStringLiteral("表")},         {QStringLiteral("VIEW"), QStringLiteral("视图")},
        {QStringLiteral("PROCEDURE"), QStringLiteral("存储过程")}, {QStringLiteral("FUNCTION"), QStringLiteral("函数")},
        {QStringLiteral("PACKAGE"), QStringLiteral("包")},        {QStringLiteral("GENERATOR"), QStringLiteral("序列")},
        {QStringLiteral("SEQUENCE"), QStringLiteral("序列")},     {QStringLiteral("EXCEPTION"), QStringLiteral("异常")},
        {QStringLiteral("COLUMN"), QStringLiteral("栏位")},       {QStringLiteral("DOMAIN"), QStringLiteral("域")},
        {QStringLiteral("DATABASE"), QStringLiteral("数据库")},   {QStringLiteral("ROLE"), QStringLiteral("角色")},
    };
    const QString p = privilege.trimmed().toUpper();
    const QString k = kind.trimmed().toUpper();
    const QString action = actions.value(p, p.isEmpty() ? QStringLiteral("使用") : p + u' ');
    const QString what = (kinds.value(k, k) + u' ' + object.trimmed()).trimmed();
    QString text = QStringLiteral("数据库用户没有%1%2的权限").arg(action, what.isEmpty() ? what : what + u' ');
    if (!database.isEmpty())
        text += QStringLiteral("(数据库 %1)").arg(database);
    text += QStringLiteral(",请系统管理员为数据库用户%1授予该数据库的权限后再试。")
                .arg(user.isEmpty() ? QString() : u' ' + user.trimmed().toUpper() + u' ');
    return text;
}

// The strings the engine gave with the refusal at v[at] (privilege, kind,
// name), up to the next code.
QStringList refusal_words(const ISC_STATUS* v, int at)
{
    QStringList words;
    for (int i = at + 2; v[i] != isc_arg_end && v[i] != isc_arg_gds; i += 2) {
        if (v[i] == isc_arg_string || v[i] == isc_arg_interpreted || v[i] == isc_arg_sql_state)
            words << QString::fromUtf8(reinterpret_cast<const char*>(v[i + 1]));
        else if (v[i] == isc_arg_cstring) {
            words << QString::fromUtf8(reinterpret_cast<const char*>(v[i + 2]), int(v[i + 1]));
            ++i;
        }
    }
    return words;
}

} // namespace

QString unreadable_table_text(Connection& connection)
{
    // The database's and the table's owners, SYSDBA and the administrators'
    // role read everything without a grant.
    const QString name = connection
                             .scalar(QStringLiteral(
                                 "select first 1 trim(r.rdb$relation_name) from rdb$relations r "
                                 "where coalesce(r.rdb$system_flag, 0) = 0 "
                                 "and current_user <> 'SYSDBA' and current_role <> 'RDB$ADMIN' "
                                 "and r.rdb$owner_name <> current_user "
                                 "and not exists (select 1 from rdb$relations d where d.rdb$relation_name = "
                                 "'RDB$DATABASE' and d.rdb$owner_name = current_user) "
                                 "and not exists (select 1 from rdb$relations o join rdb$user_privileges p "
                                 "on p.rdb$relation_name = o.rdb$relation_name "
                                 "where coalesce(o.rdb$system_flag, 0) = 0 and o.rdb$owner_name <> current_user "
                                 "and p.rdb$privilege = 'S' "
                                 "and p.rdb$user in (current_user, 'PUBLIC', current_role)) "
                                 "order by r.rdb$relation_name"))
                             .toString();
    if (name.isEmpty())
        return QString();
    try {
        QString quoted = name;
        quoted.replace(u'"', QStringLiteral("\"\""));
        // A select of constants alone is not checked against the rights.
        connection.scalar(QStringLiteral("select count(*) from \"%1\" where 1 = 0").arg(quoted));
    } catch (const DbError& e) {
        if (e.rightsRefused())
            return e.message();
        throw;
    }
    // Read after all (a right the look-up does not see): nothing to say.
    return QString();
}

int engine_error_code(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        return db->gdsCode();
    if (const auto* data = dynamic_cast<const DataError*>(&e))
        return data->engineCode();
    return 0;
}

bool is_concurrent_conflict(int engineCode)
{
    return engineCode == isc_deadlock || engineCode == isc_update_conflict || engineCode == isc_lock_conflict
        || engineCode == isc_lock_timeout;
}

bool is_in_limbo(int engineCode)
{
    return engineCode == isc_rec_in_limbo;
}

namespace {
std::function<LimboMet(Connection&, quint64)> limbo_handler;
thread_local bool meeting_limbo = false;
} // namespace

void set_limbo_handler(std::function<LimboMet(Connection&, quint64)> handler)
{
    limbo_handler = std::move(handler);
}

LimboMet meet_limbo(Connection& connection, quint64 transaction)
{
    // The resolver reads through the same connections: what it meets there
    // is not looked into again.
    if (!limbo_handler || meeting_limbo)
        return LimboMet::Left;
    meeting_limbo = true;
    const auto reset = qScopeGuard([] { meeting_limbo = false; });
    return limbo_handler(connection, transaction);
}

QString limbo_text(LimboMet met)
{
    if (met == LimboMet::Foreign)
        return QStringLiteral("另一程序有一个未完成的事务(已准备提交,未决),它占用的数据暂时无法读取或修改。"
                              "请系统管理员结束该事务后再试。");
    return QStringLiteral("另一用户的保存在提交途中被中断,它写到一半的数据暂时无法读取或修改。"
                          "请稍后再试一次;仍不行时请退出并重新登录,或请系统管理员处理未决事务。");
}

DbError limbo_error(LimboMet met, const DbError& met_error)
{
    DbError e(limbo_text(met), met_error.sqlCode(), met_error.gdsCode());
    e.setLimboTransaction(met_error.limboTransaction());
    e.setLimboForeign(met == LimboMet::Foreign);
    e.setLimboTold();
    return e;
}

bool is_duplicate_key(int engineCode)
{
    return engineCode == isc_unique_key_violation || engineCode == isc_no_dup;
}

std::optional<DuplicateKey> duplicate_key_of(const QString& engineText)
{
    static const QRegularExpression table_line(QStringLiteral("on table \"([^\"]+)\""));
    static const QRegularExpression index_line(QStringLiteral("in unique index \"([^\"]+)\""));
    static const QRegularExpression key_line(QStringLiteral("Problematic key value is \\((.*)\\)"));
    // Each column starts the text or follows ", "; its value runs to the
    // next column. The engine writes a text value between quotes without
    // doubling the quotes inside it.
    static const QRegularExpression column(QStringLiteral("(?:^|, )\"([^\"]+)\" = "));
    const QRegularExpressionMatch line = key_line.match(engineText);
    if (!line.hasMatch())
        return std::nullopt;
    DuplicateKey key;
    key.table = table_line.match(engineText).captured(1);
    key.index = index_line.match(engineText).captured(1);
    const QString list = line.captured(1);
    QList<QRegularExpressionMatch> starts;
    for (auto it = column.globalMatch(list); it.hasNext();)
        starts.append(it.next());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype from = starts[i].capturedEnd(0);
        const qsizetype to = i + 1 < starts.size() ? starts[i + 1].capturedStart(0) : list.size();
        const QString value = list.mid(from, to - from);
        // A long value is cut short and ends in "...".
        if (value.endsWith(QLatin1String("...")))
            key.cut = true;
        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
            key.values.append({starts[i].captured(1), value.mid(1, value.size() - 2)});
        else if (value == QLatin1String("NULL"))
            key.values.append({starts[i].captured(1), QVariant()});
        else
            key.values.append({starts[i].captured(1), value});
    }
    if (key.values.isEmpty())
        return std::nullopt;
    return key;
}

bool is_multiple_rows(int engineCode)
{
    return engineCode == isc_sing_select_err;
}

// ---------------------------------------------------------------------------
// The client library

namespace fb {

IMaster* master()
{
    static IMaster* m = fb_get_master_interface();
    return m;
}

IUtil* util()
{
    static IUtil* u = master()->getUtilInterface();
    return u;
}

IProvider* provider()
{
    // Kept for the whole run: the dispatcher routes each attach to the
    // provider that the database text and its configuration ask for.
    static IProvider* p = master()->getDispatcher();
    return p;
}

Status::Status()
    : m_raw(master()->getStatus())
    , m_wrapper(m_raw)
{
}

Status::~Status()
{
    m_raw->dispose();
}

bool Status::failed() const
{
    return (m_raw->getState() & IStatus::STATE_ERRORS) != 0;
}

DbError Status::error(bool engineWords)
{
    char buf[4096];
    const unsigned n = util()->formatStatus(buf, sizeof buf, m_raw);
    QString text = QString::fromUtf8(buf, qsizetype(std::min<unsigned>(n, sizeof buf)));
    while (text.endsWith(u'\n'))
        text.chop(1);
    const ISC_STATUS* v = m_raw->getErrors();
    const int sqlCode = int(isc_sqlcode(v));
    int gds = (v && v[0] == isc_arg_gds) ? int(v[1]) : 0;
    // A refused right may stand behind another code (a failed procedure).
    for (int i = 0; v && v[i] != isc_arg_end; i += 2)
        if (v[i] == isc_arg_gds && v[i + 1] == isc_no_priv) {
            const QStringList words = refusal_words(v, i);
            text = rights_refused_text(words.value(0), words.value(1), words.value(2),
                                       m_owner ? m_owner->user : QString(), m_owner ? m_owner->database : QString());
            gds = isc_no_priv;
            break;
        }
    // The end of the connection may stand behind another code ("connection
    // shutdown" after a failed request): it is what the error means, and the
    // engine's words for it are none of the user's business.
    for (int i = 0; v && v[i] != isc_arg_end && !is_connection_lost(gds); i += 2)
        if (v[i] == isc_arg_gds && is_connection_lost(int(v[i + 1])))
            gds = int(v[i + 1]);
    // A record of a transaction stuck in limbo comes under "transaction in
    // limbo" or an error of the procedure that met it: what stops the work
    // is the record.
    quint64 limbo = 0;
    for (int i = 0; v && v[i] != isc_arg_end && !is_connection_lost(gds); i += 2)
        if (v[i] == isc_arg_gds && v[i + 1] == isc_rec_in_limbo) {
            gds = isc_rec_in_limbo;
            if (v[i + 2] == isc_arg_number)
                limbo = quint64(quint32(v[i + 3]));
            break;
        }
    m_wrapper.init();
    // The user's stop, which the engine took.
    if (gds == isc_cancelled && !engineWords)
        return DbError(QStringLiteral("操作已取消。"), sqlCode, gds);
    if (is_connection_lost(gds)) {
        if (m_owner)
            m_owner->lost = true;
        if (!engineWords) {
            const bool silent = m_owner && m_owner->silent;
            return DbError(silent ? server_silent_text() : connection_lost_text(), sqlCode, gds);
        }
    }
    DbError e(text, sqlCode, gds);
    e.setLimboTransaction(limbo);
    return e;
}

void Status::check()
{
    if (failed())
        throw error();
}

std::vector<unsigned char> tpb(bool readOnly, int lockTimeout)
{
    std::vector<unsigned char> t = {isc_tpb_version3, static_cast<unsigned char>(readOnly ? isc_tpb_read : isc_tpb_write),
        isc_tpb_read_committed, isc_tpb_rec_version,
        static_cast<unsigned char>(lockTimeout < 0 ? isc_tpb_nowait : isc_tpb_wait)};
    if (lockTimeout > 0) {
        t.push_back(isc_tpb_lock_timeout);
        t.push_back(4);
        for (int i = 0; i < 4; ++i)
            t.push_back(static_cast<unsigned char>(quint32(lockTimeout) >> (8 * i)));
    }
    return t;
}

namespace {

// Attach and create share their parameter block.
std::vector<unsigned char> makeDpb(const QString& database, const QString& user,
    const QString& password, const QString& role, bool create,
    std::optional<bool> forcedWrites = std::nullopt, int connectTimeout = 0)
{
    Status st;
    IXpbBuilder* b = util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    st.check();
    const QByteArray u = utf8(user.isEmpty() ? QStringLiteral("SYSDBA") : user);
    b->insertString(st.get(), isc_dpb_user_name, u.constData());
    if (!password.isEmpty())
        b->insertString(st.get(), isc_dpb_password, utf8(password).constData());
    if (!role.isEmpty())
        b->insertString(st.get(), isc_dpb_sql_role_name, utf8(role).constData());
    b->insertString(st.get(), isc_dpb_lc_ctype, "UTF8");
    b->insertInt(st.get(), isc_dpb_sql_dialect, 3);
    if (create)
        b->insertString(st.get(), isc_dpb_set_db_charset, "UTF8");
    if (forcedWrites)
        b->insertInt(st.get(), isc_dpb_force_write, *forcedWrites ? 1 : 0);
    if (connectTimeout > 0)
        b->insertInt(st.get(), isc_dpb_connect_timeout, connectTimeout);
    // A plain path goes to the engine inside this process and never to a
    // server, even when one happens to run on this machine.
    if (Connection::isLocalDatabase(database))
        b->insertString(st.get(), isc_dpb_config, "Providers=Engine12");
    std::vector<unsigned char> out;
    if (!st.failed()) {
        const unsigned char* p = b->getBuffer(st.get());
        out.assign(p, p + b->getBufferLength(st.get()));
    }
    b->dispose();
    st.check();
    return out;
}

// The kept statements of all connections and the metadata generation.
QMutex& idleMutex()
{
    static QMutex m;
    return m;
}

std::vector<Connection::Impl*>& liveConnections()
{
    static std::vector<Connection::Impl*> v;
    return v;
}

quint64 generation = 0;

// Every connection, under a mutex of its own: the idle mutex may be held
// across a call that waits for a server.
QMutex& allMutex()
{
    static QMutex m;
    return m;
}

std::vector<Connection::Impl*>& allConnections()
{
    static std::vector<Connection::Impl*> v;
    return v;
}

// Enough for the reads of a few open forms and the session's lists.
constexpr std::size_t idleLimit = 32;

void freeStatement(IStatement* s)
{
    Status st;
    s->free(st.get());
    if (st.failed())
        s->release();
}

thread_local int readBatchDepth = 0;
thread_local quint64 readBatchNow = 0;
std::atomic<quint64> readBatchCount{0};
// The commits that could write, by database: a write to one database (the
// log's, written as a form opens) changes nothing read from another. Each
// commit takes the next number of the process; a database's entry holds the
// number of its last one and lasts while a connection is attached to it, so
// the table holds no more than the databases in use. A database without an
// entry reads as the last number given, as does a new entry: either way a
// write to it between two looks never leaves its number as it was.
struct DatabaseWrites {
    quint64 last = 0;
    int attached = 0;
};
struct Writes {
    QMutex mutex;
    quint64 serial = 0;
    QHash<QString, DatabaseWrites> byDatabase;
};
Writes& writes()
{
    static Writes w;
    return w;
}

// One name for a database however a connection names it: the path after a
// server's name (so that the same file counts alike through the server and
// embedded), a file of this machine by its own path.
QString databaseKey(const QString& database)
{
    QString path = database;
    const qsizetype colon = path.indexOf(u':');
    if (colon > 0 && !QFileInfo::exists(path))
        path = path.mid(colon + 1);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

bool readBatchActive()
{
    return readBatchDepth > 0;
}

void noteWriteCommitted(const QString& database, const QString& attachedKey)
{
    // The key an attach noted spares the look at the file system (the
    // database file's real path) that every commit would make.
    const QString key = attachedKey.isEmpty() ? databaseKey(database) : attachedKey;
    Writes& w = writes();
    QMutexLocker lock(&w.mutex);
    ++w.serial;
    const auto it = w.byDatabase.find(key);
    if (it != w.byDatabase.end())
        it->last = w.serial;
}

QString noteAttached(const QString& database)
{
    const QString key = databaseKey(database);
    Writes& w = writes();
    QMutexLocker lock(&w.mutex);
    DatabaseWrites& e = w.byDatabase[key];
    if (e.attached++ == 0)
        e.last = w.serial;
    return key;
}

bool noteDetached(const QString& key)
{
    Writes& w = writes();
    QMutexLocker lock(&w.mutex);
    const auto it = w.byDatabase.find(key);
    if (it == w.byDatabase.end())
        return true;
    if (--it->attached > 0)
        return false;
    w.byDatabase.erase(it);
    return true;
}

quint64 writesTo(const QString& database, const QString& attachedKey)
{
    const QString key = attachedKey.isEmpty() ? databaseKey(database) : attachedKey;
    Writes& w = writes();
    QMutexLocker lock(&w.mutex);
    const auto it = w.byDatabase.constFind(key);
    return it != w.byDatabase.constEnd() ? it->last : w.serial;
}

std::size_t databasesCounted()
{
    Writes& w = writes();
    QMutexLocker lock(&w.mutex);
    return std::size_t(w.byDatabase.size());
}

quint64 metadataGeneration()
{
    QMutexLocker lock(&idleMutex());
    return generation;
}

void metadataChanging()
{
    QMutexLocker lock(&idleMutex());
    ++generation;
    for (Connection::Impl* c : liveConnections()) {
        for (const auto& e : c->idle)
            freeStatement(e.stmt);
        c->idle.clear();
        // The tables read in a shared transaction stay in use until it ends.
        if (c->sharedRead && c->sharedUsers == 0) {
            c->sharedHeld = false;
            c->endSharedReadIfUnused();
        }
    }
}

} // namespace fb

// ---------------------------------------------------------------------------
// Connection::Impl

IStatement* Connection::Impl::takeIdle(const QByteArray& text)
{
    QMutexLocker lock(&fb::idleMutex());
    for (auto it = idle.rbegin(); it != idle.rend(); ++it)
        if (it->text == text) {
            IStatement* s = it->stmt;
            idle.erase(std::next(it).base());
            return s;
        }
    return nullptr;
}

bool Connection::Impl::keepIdle(const QByteArray& text, IStatement* stmt, quint64 generation)
{
    QMutexLocker lock(&fb::idleMutex());
    if (!keepsIdle || !att || generation != fb::generation)
        return false;
    idle.push_back({text, stmt});
    if (idle.size() > fb::idleLimit) {
        fb::freeStatement(idle.front().stmt);
        idle.erase(idle.begin());
    }
    return true;
}

void Connection::Impl::dropIdle()
{
    QMutexLocker lock(&fb::idleMutex());
    for (const auto& e : idle)
        fb::freeStatement(e.stmt);
    idle.clear();
}

ITransaction* Connection::Impl::joinSharedRead(fb::Status& st)
{
    QMutexLocker lock(&fb::idleMutex());
    if (sharedRead && sharedThread != QThread::currentThreadId())
        return nullptr;
    if (!sharedRead) {
        // The idle mutex is held: the window must not go on meanwhile.
        sharedRead = startOwn(st, true, true);
        sharedThread = QThread::currentThreadId();
    }
    sharedHeld = true;
    ++sharedUsers;
    return sharedRead;
}

void Connection::Impl::leaveSharedRead()
{
    QMutexLocker lock(&fb::idleMutex());
    --sharedUsers;
    endSharedReadIfUnused();
}

void Connection::Impl::endSharedReadIfUnused()
{
    if (!sharedRead || sharedHeld || sharedUsers > 0)
        return;
    // Read only: committing changes nothing, it only lets the transaction go.
    // The idle mutex is held: the window must not go on meanwhile.
    fb::Status st;
    fb::inPlaceOnServer(this, [&] { sharedRead->commit(st.get()); });
    if (st.failed()) {
        fb::Status s2;
        fb::inPlaceOnServer(this, [&] { sharedRead->rollback(s2.get()); });
        if (s2.failed())
            sharedRead->release();
    }
    sharedRead = nullptr;
    sharedThread = nullptr;
}

void Connection::Impl::probeIfLost(const DbError& e)
{
    if (!e.connectionLost() || !att || lost || Connection::isLocalDatabase(database))
        return;
    fb::Status st;
    st.setOwner(this);
    fb::onServer(this, [&] { att->ping(st.get()); });
    if (st.failed())
        st.error();
}

void Connection::Impl::transactionEnded()
{
    if (std::exchange(metadataChangedInTx, false))
        fb::metadataChanging();
}

void Connection::Impl::addHook(fb::StatementHook* h)
{
    QMutexLocker lock(&hookMutex);
    if (std::find(hooks.begin(), hooks.end(), h) == hooks.end())
        hooks.push_back(h);
}

void Connection::Impl::removeHook(fb::StatementHook* h)
{
    QMutexLocker lock(&hookMutex);
    hooks.erase(std::remove(hooks.begin(), hooks.end(), h), hooks.end());
}

void Connection::Impl::notifyTransactionEnding(ITransaction* tra)
{
    std::vector<fb::StatementHook*> copy;
    {
        QMutexLocker lock(&hookMutex);
        copy = hooks;
    }
    for (fb::StatementHook* h : copy)
        h->transactionEnding(tra);
}

void Connection::Impl::requireOpen() const
{
    if (!att)
        throw DbError(QStringLiteral("数据库未连接"));
}

ITransaction* Connection::Impl::startOwn(fb::Status& st, bool readOnlyTx, bool inPlace)
{
    requireOpen();
    const auto t = fb::tpb(readOnly || readOnlyTx, lockTimeout);
    ITransaction* tra = nullptr;
    const auto start = [&] { tra = att->startTransaction(st.get(), unsigned(t.size()), t.data()); };
    if (inPlace)
        fb::inPlaceOnServer(this, start);
    else
        fb::onServer(this, start);
    st.check();
    return tra;
}

void Connection::Impl::endTx(bool commit)
{
    std::shared_ptr<fb::Tx> t = tx;
    if (!t)
        return;
    for (Impl* m : t->members)
        m->notifyTransactionEnding(t->handle);
    fb::Status st;
    if (commit) {
        fb::onServer(this, [&] { t->handle->commit(st.get()); });
        // A failed commit leaves the transaction open for the caller's rollback.
        if (st.failed()) {
            const DbError e = st.error();
            for (Impl* m : t->members)
                m->probeIfLost(e);
            throw e;
        }
        for (Impl* m : t->members)
            fb::noteWriteCommitted(m->database, m->writesKey);
    } else {
        fb::onServer(this, [&] { t->handle->rollback(st.get()); });
        if (st.failed())
            t->handle->release();
    }
    for (Impl* m : t->members) {
        m->tx.reset();
        m->transactionEnded();
    }
    st.check();
}

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->status.setOwner(d.get());
    {
        QMutexLocker lock(&fb::allMutex());
        fb::allConnections().push_back(d.get());
    }
    QMutexLocker lock(&fb::idleMutex());
    fb::liveConnections().push_back(d.get());
}

Connection::~Connection()
{
    // No afterDisconnect() from here: its receivers may already be gone.
    blockSignals(true);
    d->destroying = true;
    close();
    {
        QMutexLocker lock(&fb::allMutex());
        auto& all = fb::allConnections();
        all.erase(std::remove(all.begin(), all.end(), d.get()), all.end());
    }
    QMutexLocker lock(&fb::idleMutex());
    auto& live = fb::liveConnections();
    live.erase(std::remove(live.begin(), live.end(), d.get()), live.end());
}

void Connection::setDatabase(const QString& database)
{
    d->database = database;
    d->local = isLocalDatabase(database);
}
QString Connection::database() const { return d->database; }
void Connection::setUser(const QString& user) { d->user = user; }
QString Connection::user() const { return d->user; }
void Connection::setPassword(const QString& password) { d->password = password; }
void Connection::setRole(const QString& role) { d->role = role; }
void Connection::setReadOnly(bool readOnly) { d->readOnly = readOnly; }
void Connection::setForcedWrites(std::optional<bool> on) { d->forcedWrites = on; }
void Connection::setLockTimeout(int seconds) { d->lockTimeout = std::max(no_lock_wait, seconds); }
int Connection::lockTimeout() const { return d->lockTimeout; }
bool Connection::readOnly() const { return d->readOnly; }
void Connection::copySettingsFrom(const Connection& other)
{
    d->database = other.d->database;
    d->local = other.d->local;
    d->user = other.d->user;
    d->password = other.d->password;
    d->role = other.d->role;
    d->readOnly = other.d->readOnly;
    d->lockTimeout = other.d->lockTimeout;
}
bool Connection::connected() const { return d->att != nullptr && !d->lost; }
bool Connection::lost() const { return d->att != nullptr && d->lost; }

bool Connection::alive()
{
    if (!d->att || d->lost)
        return false;
    if (isLocalDatabase(d->database))
        return true;
    fb::Status st;
    st.setOwner(d.get());
    fb::onServer(d.get(), [&] { d->att->ping(st.get()); });
    if (st.failed()) {
        const DbError e = st.error();
        return !e.connectionLost();
    }
    return true;
}
void* Connection::attachmentHandle() const { return d->att; }

void Connection::cancelRunning()
{
    if (!d->att)
        return;
    fb::Status s;
    d->att->cancelOperation(s.get(), fb_cancel_raise);
}

void Connection::clearCancel()
{
    if (!d->att)
        return;
    // Turning the requests off drops one that is pending.
    fb::Status off;
    d->att->cancelOperation(off.get(), fb_cancel_disable);
    fb::Status on;
    d->att->cancelOperation(on.get(), fb_cancel_enable);
}
bool Connection::inTransaction() const { return d->tx != nullptr; }

namespace {

// Each item of a transaction's info answer with its bytes, up to its end.
template <typename Take>
void for_each_info_item(const unsigned char* buf, unsigned size, Take take)
{
    for (unsigned i = 0; i + 3 <= size && buf[i] != isc_info_end;) {
        const unsigned len = buf[i + 1] | (buf[i + 2] << 8);
        if (i + 3 + len > size)
            break;
        take(buf[i], buf + i + 3, len);
        i += 3 + len;
    }
}

// A transaction number as an info answer gives it (low byte first).
quint64 info_number(const unsigned char* bytes, unsigned len)
{
    quint64 n = 0;
    for (int k = int(len) - 1; k >= 0; --k)
        n = (n << 8) | bytes[k];
    return n;
}

} // namespace

qint64 Connection::transactionId()
{
    d->requireOpen();
    const std::shared_ptr<fb::Tx> t = d->tx;
    if (!t)
        return 0;
    for (const auto& [member, id] : t->ids)
        if (member == d.get())
            return id;
    fb::Status st;
    // A distributed transaction has a part of its own on each database.
    ITransaction* own = t->members.size() > 1 ? t->handle->validate(st.get(), d->att) : t->handle;
    const unsigned char items[] = {isc_info_tra_id, isc_info_end};
    unsigned char buf[64] = {};
    if (own && !st.failed())
        fb::onServer(d.get(), [&] { own->getInfo(st.get(), sizeof items, items, sizeof buf, buf); });
    if (st.failed()) {
        const DbError e = st.error();
        d->probeIfLost(e);
        throw e;
    }
    qint64 id = 0;
    for_each_info_item(buf, sizeof buf, [&](unsigned char item, const unsigned char* bytes, unsigned len) {
        if (item == isc_info_tra_id)
            id = qint64(info_number(bytes, len));
    });
    if (id <= 0)
        throw DbError(QStringLiteral("无法取得事务号"));
    t->ids.emplace_back(d.get(), id);
    return id;
}

bool Connection::isLocalDatabase(const QString& database)
{
    // "host:path" and "host/port:path" name a server; a drive letter ("C:")
    // or a colon after a path separator does not.
    const qsizetype colon = database.indexOf(u':');
    if (colon <= 1)
        return true;
    const QStringView host = QStringView(database).left(colon);
    return host.contains(u'\\') || host.startsWith(u'/') || host.startsWith(u'.');
}

namespace {
bool server_silent_in_this_command(const Connection& connection);
}

void Connection::open()
{
    if (d->att && !d->lost)
        return;
    if (d->database.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定数据库"));
    // A server keeping still answers no attach either: the first exchange
    // waits for its answer as long as any call. Within the command that
    // found the server silent a second attach gets a short look only; the
    // user's next command gives it the whole bound again, since a server
    // just let go on may take seconds to answer, and a short look at every
    // try would find it silent for ever.
    int silentWait = 0;
    if (!isLocalDatabase(d->database))
        silentWait = server_silent_in_this_command(*this) ? std::min(2, server_answer_wait()) : server_answer_wait();
    const std::vector<unsigned char> dpb = fb::makeDpb(d->database, d->user, d->password, d->role, false,
                                                             d->forcedWrites, silentWait);
    const QByteArray path = fb::utf8(d->database);
    IAttachment* att = nullptr;
    fb::onServer(d.get(), [&] {
        att = fb::provider()->attachDatabase(d->status.get(), path.constData(), unsigned(dpb.size()), dpb.data());
    });
    // The client library sets its own signal handlers at its first
    // attachment, failed or not; ours go back over them.
    reassert_termination_handler();
    if (d->status.failed()) {
        // A lost attachment stays the connection's (and lost, as the error
        // that found it marked it) until a new one is made: the next open()
        // tries again.
        DbError e = d->status.error(true);
        // A server still keeping still: its first answer did not come in
        // time, which the client library reports as a rejected connection.
        if (silentWait > 0 && e.gdsCode() == isc_connect_reject) {
            fb::attachAnswered(d->database, false);
            throw DbError(server_silent_text(), e.sqlCode(), isc_network_error);
        }
        if (!e.connectionLost())
            fb::attachAnswered(d->database, true);
        throw e;
    }
    fb::attachAnswered(d->database, true);
    // A lost attachment answers nothing any more: its handles are let go
    // (every call on them fails at once) before the new one takes its place.
    if (d->att)
        close();
    {
        QMutexLocker lock(&d->attGuard);
        d->att = att;
        d->lost = false;
        d->silent = false;
    }
    d->keepsIdle = isLocalDatabase(d->database);
    d->writesKey = fb::noteAttached(d->database);
}

void Connection::close()
{
    if (!d->att)
        return;
    std::vector<fb::StatementHook*> copy;
    {
        QMutexLocker lock(&d->hookMutex);
        copy = d->hooks;
    }
    for (fb::StatementHook* h : copy)
        h->releaseHandles();
    if (d->tx) {
        try {
            d->endTx(false);
        } catch (const DbError&) {
            // the attachment goes away regardless
        }
    }
    d->dropIdle();
    d->metadataChangedInTx = false;
    {
        QMutexLocker lock(&fb::idleMutex());
        d->sharedHeld = false;
        d->sharedUsers = 0;
        d->endSharedReadIfUnused();
    }
    // A server watch may hold the attachment a moment longer: it lets go
    // of its own reference.
    IAttachment* att = nullptr;
    {
        QMutexLocker lock(&d->attGuard);
        att = std::exchange(d->att, nullptr);
        d->lost = false;
        // A server keeping still would hold the detach for ever: the watch
        // cuts it off as it cuts off any call.
        d->detaching = att;
    }
    fb::Status st;
    fb::onServer(d.get(), [&] { att->detach(st.get()); });
    {
        QMutexLocker lock(&d->attGuard);
        d->detaching = nullptr;
    }
    if (st.failed())
        att->release();
    // After this process's last attachment to a database on this machine,
    // the engine may keep the file open, and its exclusive lock with it,
    // for a while: a sweep it started (the automatic one, once old
    // transactions have piled up past the database's sweep interval) goes on
    // in an attachment of its own. Another program attaching meanwhile would
    // be refused ("Database already opened with engine instance"); the
    // close waits for the sweep, within a bound.
    if (fb::noteDetached(std::exchange(d->writesKey, QString())) && d->keepsIdle) {
        QElapsedTimer waited;
        waited.start();
        while (rv::process_holds_file(d->database) && waited.elapsed() < 30000)
            QThread::msleep(10);
    }
    emit afterDisconnect();
}

void Connection::startTransaction()
{
    d->requireOpen();
    if (d->tx)
        throw DbError(QStringLiteral("连接已在事务处理之中"));
    auto t = std::make_shared<fb::Tx>();
    t->handle = d->startOwn(d->status);
    t->members.push_back(d.get());
    d->tx = std::move(t);
}

void Connection::commit()
{
    d->endTx(true);
}

void Connection::rollback()
{
    d->endTx(false);
}

void Connection::startDistributed(const QList<Connection*>& connections)
{
    std::vector<Connection*> list;
    for (Connection* c : connections)
        if (c && std::find(list.begin(), list.end(), c) == list.end())
            list.push_back(c);
    for (Connection* c : list) {
        c->d->requireOpen();
        if (c->d->tx)
            throw DbError(QStringLiteral("连接已在事务处理之中"));
    }
    if (list.empty())
        return;
    if (list.size() == 1) {
        list.front()->startTransaction();
        return;
    }
    fb::Status st;
    IDtcStart* b = fb::master()->getDtc()->startBuilder(st.get());
    st.check();
    // The builder keeps the blocks, not copies, until it starts.
    std::vector<std::vector<unsigned char>> tpbs;
    tpbs.reserve(list.size());
    for (Connection* c : list) {
        const auto& t = tpbs.emplace_back(fb::tpb(c->d->readOnly, c->d->lockTimeout));
        b->addWithTpb(st.get(), c->d->att, unsigned(t.size()), t.data());
        if (st.failed()) {
            b->dispose();
            st.check();
        }
    }
    ITransaction* handle = nullptr;
    fb::onServer(list.front()->d.get(), [&] { handle = b->start(st.get()); }); // disposes the builder on success
    if (st.failed()) {
        b->dispose();
        // Which attachment failed is not told: each that is gone is marked.
        const DbError e = st.error();
        for (Connection* c : list)
            c->d->probeIfLost(e);
        throw e;
    }
    auto t = std::make_shared<fb::Tx>();
    t->handle = handle;
    for (Connection* c : list) {
        t->members.push_back(c->d.get());
        c->d->tx = t;
    }
}

void Connection::commitDistributed(const QList<Connection*>& connections)
{
    std::vector<std::shared_ptr<fb::Tx>> txs;
    for (Connection* c : connections)
        if (c && c->d->tx && std::find(txs.begin(), txs.end(), c->d->tx) == txs.end())
            txs.push_back(c->d->tx);
    if (txs.empty())
        return;
    for (auto& t : txs)
        for (Impl* m : t->members)
            m->notifyTransactionEnding(t->handle);

    auto finish = [](const std::shared_ptr<fb::Tx>& t) {
        for (Impl* m : t->members) {
            m->tx.reset();
            m->transactionEnded();
        }
    };
    // The first failure of the rollbacks, if any did not answer.
    auto rollbackFrom = [&](std::size_t first) {
        std::optional<DbError> failed;
        for (std::size_t i = first; i < txs.size(); ++i) {
            fb::Status rs;
            fb::onServer(txs[i]->members.front(), [&] { txs[i]->handle->rollback(rs.get()); });
            if (rs.failed()) {
                if (!failed)
                    failed = rs.error();
                txs[i]->handle->release();
            }
            finish(txs[i]);
        }
        return failed;
    };

    // Phase one: every part must be able to commit before any part does.
    // Which attachment of a part failed is not told: each that is gone is
    // marked lost.
    auto probe = [&](const DbError& e) {
        for (auto& t : txs)
            for (Impl* m : t->members)
                m->probeIfLost(e);
    };
    fb::Status st;
    for (auto& t : txs) {
        fb::onServer(t->members.front(), [&] { t->handle->prepare(st.get(), 0, nullptr); });
        if (st.failed()) {
            DbError e = st.error();
            probe(e);
            rollbackFrom(0);
            throw e;
        }
    }
    // The parts, as each part's server names its file and number, noted
    // until the last has committed (see note_parts).
    QList<QPair<QString, quint64>> parts;
    for (auto& t : txs) {
        if (t->members.size() < 2)
            continue;
        for (Impl* m : t->members) {
            fb::Status is;
            ITransaction* sub = t->handle->validate(is.get(), m->att);
            const unsigned char items[] = {fb_info_tra_dbpath, isc_info_tra_id, isc_info_end};
            unsigned char buf[1024] = {};
            if (sub && !is.failed())
                fb::onServer(m, [&] { sub->getInfo(is.get(), sizeof items, items, sizeof buf, buf); });
            if (!sub || is.failed())
                continue;
            QString path;
            quint64 id = 0;
            for_each_info_item(buf, sizeof buf, [&](unsigned char item, const unsigned char* bytes, unsigned len) {
                if (item == fb_info_tra_dbpath)
                    path = QString::fromUtf8(reinterpret_cast<const char*>(bytes), int(len));
                else if (item == isc_info_tra_id)
                    id = info_number(bytes, len);
            });
            if (!path.isEmpty() && id)
                parts << qMakePair(path, id);
        }
    }
    // Without its note a part cut off in its commit could not be tied to
    // the others: the save is undone instead. It is undone only once every
    // prepared part's rollback answered: a part the rollback did not reach
    // (its server gone meanwhile) stays prepared, and the save is in doubt
    // as one cut off in its commit is. This process remembers its decision,
    // so that its own next attach rolls such parts back rather than commit
    // them as a save with every part prepared.
    try {
        note_parts(parts);
    } catch (const PartsNoteError& refused) {
        std::optional<DbError> unanswered = rollbackFrom(0);
        // The client library takes a rollback whose connection broke for
        // done (the server rolls back what a lost client leaves): it reached
        // the server only where the connection still answers after it.
        for (auto& t : txs)
            for (Impl* m : t->members) {
                if (unanswered || !m->att)
                    continue;
                fb::Status ps;
                ps.setOwner(m);
                fb::onServer(m, [&] { m->att->ping(ps.get()); });
                if (ps.failed())
                    unanswered = ps.error();
            }
        if (!unanswered)
            throw;
        decided_rollback(parts);
        probe(*unanswered);
        PartsNoteInDoubt e(refused.cause() + QStringLiteral(
                               ";撤销本次保存时与数据库服务器的连接已断开,无法确定单据是否已经保存。"
                               "编辑的内容仍保留:请待服务器恢复后再保存,程序会先查明这次保存的结果,不会重复保存。"),
                           unanswered->sqlCode(), unanswered->gdsCode());
        e.setAfterPrepare();
        throw e;
    }
    for (std::size_t i = 0; i < txs.size(); ++i) {
        fb::onServer(txs[i]->members.front(), [&] { txs[i]->handle->commit(st.get()); });
        if (st.failed()) {
            DbError e = st.error();
            e.setAfterPrepare();
            probe(e);
            rollbackFrom(i);
            throw e;
        }
        for (Impl* m : txs[i]->members)
            fb::noteWriteCommitted(m->database, m->writesKey);
        finish(txs[i]);
    }
    if (!parts.isEmpty())
        drop_parts_note();
}

// Values of a convenience call go to the statement's parameters by name; a
// text with "?" markers takes them in order.
static void takeParams(Statement& s, const Params& given)
{
    if (given.isEmpty())
        return;
    if (s.params().isEmpty()) {
        s.params() = given;
        return;
    }
    for (Param& p : s.params()) {
        if (const Param* g = given.find(p.name)) {
            p.value = g->value;
            p.assigned = g->assigned;
            if (p.type == FieldType::Unknown)
                p.type = g->type;
        }
    }
}

int Connection::execute(const QString& sql, const Params& params)
{
    Statement s(this);
    s.setSql(sql);
    takeParams(s, params);
    s.execute();
    const int n = s.rowsAffected();
    s.close();
    return n;
}

QVariant Connection::scalar(const QString& sql, const Params& params)
{
    Statement s(this);
    s.setSql(sql);
    takeParams(s, params);
    s.execute();
    QVariant v;
    if (s.isSelect()) {
        if (s.fetch() && s.columnCount() > 0)
            v = s.value(0);
    } else if (s.hasRow() && s.columnCount() > 0) {
        v = s.value(0);
    }
    s.close();
    return v;
}

namespace {

FieldType typeOfField(int fieldType, int subType, int scale)
{
    switch (fieldType) {
    case 7: return (scale < 0 || subType == 1 || subType == 2) ? FieldType::Decimal : FieldType::SmallInt;
    case 8: return (scale < 0 || subType == 1 || subType == 2) ? FieldType::Decimal : FieldType::Integer;
    case 16: return (scale < 0 || subType == 1 || subType == 2) ? FieldType::Decimal : FieldType::BigInt;
    case 10: return FieldType::Float;
    case 27: case 11: return FieldType::Double;
    case 12: return FieldType::Date;
    case 13: return FieldType::Time;
    case 35: return FieldType::DateTime;
    case 14: return FieldType::FixedChar;
    case 37: case 40: return FieldType::String;
    case 261: return subType == 1 ? FieldType::Memo : FieldType::Blob;
    case 23: return FieldType::Boolean;
    default: return FieldType::Unknown;
    }
}

// The stored name of a procedure: a quoted name as written, else upper case,
// else as written.
QString resolveProcedure(Connection* c, const QString& name)
{
    QString n = name.trimmed();
    QStringList tries;
    if (n.size() >= 2 && n.startsWith(u'"') && n.endsWith(u'"')) {
        tries << n.mid(1, n.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    } else {
        tries << n.toUpper();
        if (n != n.toUpper())
            tries << n;
    }
    for (const QString& t : tries) {
        Params p;
        p.add(QStringLiteral("name")).setValue(t);
        const QVariant found = c->scalar(QStringLiteral(
            "select rdb$procedure_name from rdb$procedures "
            "where rdb$procedure_name = :name and rdb$package_name is null"), p);
        if (found.isValid())
            return t;
    }
    throw DbError(QStringLiteral("存储过程'%1'不存在").arg(name));
}

Params readProcedureParams(Connection* c, const QString& stored)
{
    Statement s(c);
    s.setSql(QStringLiteral(
        "select p.rdb$parameter_name, p.rdb$parameter_type, f.rdb$field_type, "
        "f.rdb$field_sub_type, f.rdb$field_scale, f.rdb$field_length, f.rdb$character_length "
        "from rdb$procedure_parameters p "
        "join rdb$fields f on f.rdb$field_name = p.rdb$field_source "
        "where p.rdb$procedure_name = :name and p.rdb$package_name is null "
        "order by p.rdb$parameter_type, p.rdb$parameter_number"));
    s.params().setValue(QStringLiteral("name"), stored);
    s.execute();
    Params out;
    while (s.fetch()) {
        const QString pname = s.value(0).toString().trimmed();
        const bool output = s.value(1).toInt() == 1;
        const int ftype = s.value(2).toInt();
        const int sub = s.value(3).toInt();
        const int scale = s.value(4).toInt();
        Param& p = out.add(pname, typeOfField(ftype, sub, scale),
                           output ? ParamDirection::Output : ParamDirection::Input);
        p.scale = -scale;
        p.size = s.isNull(6) ? s.value(5).toInt() : s.value(6).toInt();
    }
    return out;
}

QString quoted(const QString& identifier)
{
    QString s = identifier;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

} // namespace

Params Connection::procedureParams(const QString& procedureName)
{
    d->requireOpen();
    return readProcedureParams(this, resolveProcedure(this, procedureName));
}

void Connection::executeProcedure(const QString& procedureName, Params& params)
{
    d->requireOpen();
    // The name reaches the text only after it was found in the metadata.
    const QString stored = resolveProcedure(this, procedureName);
    const Params defs = readProcedureParams(this, stored);
    QStringList marks;
    Params inputs;
    for (const Param& def : defs) {
        if (def.direction != ParamDirection::Input)
            continue;
        marks << QStringLiteral("?");
        Param& in = inputs.add(def.name, def.type);
        in.size = def.size;
        in.scale = def.scale;
        if (const Param* given = params.find(def.name)) {
            in.value = given->value;
        }
        in.assigned = true; // an input not given is NULL
    }
    QString sql = QStringLiteral("execute procedure ") + quoted(stored);
    if (!marks.isEmpty())
        sql += u'(' + marks.join(u',') + u')';
    Statement s(this);
    s.setSql(sql);
    s.params() = inputs;
    s.execute();
    int col = 0;
    for (const Param& def : defs) {
        if (def.direction != ParamDirection::Output)
            continue;
        const QVariant v = s.hasRow() && col < s.columnCount() ? s.value(col) : QVariant();
        ++col;
        int n = params.setValue(def.name, v);
        if (n == 0) {
            Param& p = params.add(def.name, def.type, ParamDirection::Output);
            p.size = def.size;
            p.scale = def.scale;
            p.setValue(v);
        }
    }
    s.close();
}

ReadBatch::ReadBatch()
{
    if (fb::readBatchDepth++ == 0)
        fb::readBatchNow = ++fb::readBatchCount;
}

ReadBatch::~ReadBatch()
{
    if (--fb::readBatchDepth > 0)
        return;
    fb::readBatchNow = 0;
    QMutexLocker lock(&fb::idleMutex());
    for (Connection::Impl* c : fb::liveConnections())
        if (c->sharedRead && c->sharedThread == QThread::currentThreadId()) {
            c->sharedHeld = false;
            c->endSharedReadIfUnused();
        }
}

quint64 readBatchSerial()
{
    return fb::readBatchNow;
}

quint64 committedWrites(const Connection* c)
{
    if (!c)
        return 0;
    return fb::writesTo(c->database(), c->impl()->writesKey);
}

void Connection::createDatabase(const QString& database, const QString& user, const QString& password,
                                bool forcedWrites)
{
    const std::vector<unsigned char> dpb = fb::makeDpb(database, user, password, QString(), true,
                                                       forcedWrites ? std::nullopt : std::optional<bool>(false));
    const QByteArray path = fb::utf8(database);
    fb::Status st;
    IAttachment* att = fb::provider()->createDatabase(st.get(), path.constData(),
        unsigned(dpb.size()), dpb.data());
    reassert_termination_handler();
    st.check();
    att->detach(st.get());
    if (st.failed())
        att->release();
}

std::optional<bool> key_row_committed(Connection& connection, const DuplicateKey& key)
{
    if (key.cut || (key.table.isEmpty() && key.index.isEmpty()) || !connection.connected()
        || connection.inTransaction())
        return std::nullopt;
    auto quoted = [](QString name) { return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"'; };
    QString table = key.table;
    if (table.isEmpty()) {
        Params index;
        index.add(QStringLiteral("P1")).setValue(key.index);
        try {
            table = connection
                        .scalar(QStringLiteral("select trim(rdb$relation_name) from rdb$indices where rdb$index_name = ?"),
                                index)
                        .toString();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (table.isEmpty())
            return std::nullopt;
    }
    QString sql = QStringLiteral("select 1 from ") + quoted(table) + QStringLiteral(" where 1=1");
    Params params;
    for (const auto& [column, value] : key.values) {
        if (value.isNull()) {
            sql += QStringLiteral(" and ") + quoted(column) + QStringLiteral(" is null");
            continue;
        }
        sql += QStringLiteral(" and ") + quoted(column) + QStringLiteral("=?");
        params.add(QStringLiteral("P%1").arg(params.count() + 1)).setValue(value);
    }
    try {
        // The statement's own transaction reads committed rows: another
        // transaction's unfinished insert is passed over, not waited for.
        return connection.scalar(sql, params).isValid();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Calls waiting on a server

namespace {

std::atomic<int> answerWait{30};
// The user's commands, counted (next_server_command()).
std::atomic<quint64> commandSerial{1};

QString hostOf(const QString& database)
{
    return database.left(database.indexOf(u':')).toLower();
}

// A call into the client library that waits for a server's answer.
struct PendingCall {
    Connection::Impl* c = nullptr;
    QString host;
    std::chrono::steady_clock::time_point since;
    // The user asked to stop it (0: not).
    std::chrono::steady_clock::time_point stopAsked{};
};

// What the watch knows of a server its calls wait on.
struct ServerState {
    std::chrono::steady_clock::time_point answered{}; // its last answer to the watch
    std::chrono::steady_clock::time_point asked{};
    bool asking = false;
    // Its last question went unanswered.
    bool unanswered = false;
    // It answered nothing for the bound: its connections were closed. Kept
    // until it answers again.
    bool silent = false;
    // The user's command it was found silent in.
    quint64 silentCommand = 0;
};

// The calls of every thread that wait on a server, and the one thread that
// watches them. A server that answers a question on an attachment of its
// own is alive (busy with a long statement, or the call waits for another
// user's lock): its calls wait as long as they take. One that answers
// nothing for the bound has every connection of this process to it closed
// on this side, which ends each call waiting there as a lost connection.
class CallWatch {
public:
    static CallWatch& get()
    {
        static CallWatch w;
        return w;
    }

    // The watch looks at the calls every 100 ms while there are any: a call
    // added is not told (most end sooner, and waking it for each would cost
    // every call). With none for a while it sleeps until one comes, which
    // wakes it.
    void add(PendingCall* call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        if (!m_thread.joinable())
            m_thread = std::thread([this] {
                pthread_setname_np(pthread_self(), "rv-db-watch");
                run();
            });
        else if (m_sleeping)
            m_changed.notify_all();
    }

    void remove(PendingCall* call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.erase(std::remove(m_calls.begin(), m_calls.end(), call), m_calls.end());
    }

    void askToStop(PendingCall* call)
    {
        std::lock_guard lock(m_mutex);
        call->stopAsked = std::chrono::steady_clock::now();
    }

    // Silent; with this_command, found so since the user's last command began.
    bool silent(const QString& host, bool this_command = false)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_servers.find(host);
        return it != m_servers.end() && it->second->silent
            && (!this_command || it->second->silentCommand == commandSerial.load());
    }

    // An attach to the server was answered, or not.
    void attached(const QString& host, bool answered)
    {
        std::lock_guard lock(m_mutex);
        auto& state = m_servers[host];
        if (!state)
            state = std::make_shared<ServerState>();
        state->silent = !answered;
        if (!answered)
            state->silentCommand = commandSerial.load();
        if (answered) {
            state->answered = std::chrono::steady_clock::now();
            state->unanswered = false;
        }
    }

private:
    // The questions still out use the watch and the client library: each
    // one waiting in a server's answer is cut off, and all are joined before
    // the watch goes (one still in its attach ends within its own wait).
    ~CallWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::vector<Ask> asks;
        {
            std::lock_guard lock(m_mutex);
            asks = std::move(m_asks);
            m_asks.clear();
        }
        for (Ask& a : asks)
            cutOff(a.state);
        for (Ask& a : asks)
            if (a.thread.joinable())
                a.thread.join();
    }

    void run()
    {
        using namespace std::chrono;
        std::unique_lock lock(m_mutex);
        bool told = false;
        // Looks at the calls since the last one went.
        int idleRounds = 0;
        for (;;) {
            if (m_calls.empty() && !told && idleRounds >= 10) {
                m_sleeping = true;
                m_changed.wait(lock, [&] { return m_stopping || !m_calls.empty(); });
                m_sleeping = false;
                idleRounds = 0;
            } else {
                m_changed.wait_for(lock, milliseconds(100), [&] { return m_stopping; });
            }
            if (m_stopping)
                return;
            idleRounds = m_calls.empty() ? idleRounds + 1 : 0;
            joinEndedAsks();
            const auto now = steady_clock::now();
            const auto bound = seconds(std::max(1, answerWait.load()));
            // A call that a short look at the server would have ended.
            const auto grace = std::min<steady_clock::duration>(milliseconds(500), bound / 2);
            bool waiting = false;
            for (PendingCall* call : std::vector<PendingCall*>(m_calls)) {
                if (now - call->since < grace)
                    continue;
                auto& state = m_servers[call->host];
                if (!state)
                    state = std::make_shared<ServerState>();
                // A server answers the question at once unless it keeps
                // still; one that answers is working on the call (a long
                // statement, another user's lock), which the step tells.
                const bool still = state->unanswered || (state->asking && now - state->asked >= grace);
                waiting = waiting || still;
                // A stop that a server keeping still does not take soon: the
                // user waits no longer for it. (One that answers stops the
                // call itself.)
                const bool stop_untaken = still && call->stopAsked != steady_clock::time_point{}
                    && now - call->stopAsked > milliseconds(1500);
                const auto heard = std::max(call->since, state->answered);
                if (now - heard >= bound || stop_untaken) {
                    state->silent = true;
                    state->silentCommand = commandSerial.load();
                    state->answered = now;
                    const QString host = call->host;
                    std::vector<std::shared_ptr<AskState>> cut;
                    for (const Ask& a : m_asks)
                        if (a.state->host == host)
                            cut.push_back(a.state);
                    lock.unlock();
                    closeServer(host);
                    for (const auto& a : cut)
                        cutOff(a);
                    lock.lock();
                    // The calls may have ended meanwhile: looked at anew.
                    break;
                }
                // Asked anew every quarter of the bound; each question has
                // half of it for its answer.
                if (!state->asking && now - state->asked >= bound / 4) {
                    state->asking = true;
                    state->asked = now;
                    ask(state, call->c, int(duration_cast<seconds>(bound / 2).count()));
                }
            }
            if (waiting != told) {
                told = waiting;
                rv::set_long_step_waiting(waiting ? QStringLiteral("等待数据库服务器应答…") : QString());
            }
        }
    }

    // A question out to a server: its thread, and the attachment it asks
    // through while it has one (for cutting it off).
    struct AskState {
        QString host;
        IAttachment* att = nullptr;
        bool cut = false;
        std::atomic<bool> ended{false};
    };
    struct Ask {
        std::thread thread;
        std::shared_ptr<AskState> state;
    };

    // Attaches to the server and asks it for an answer, in a thread of its
    // own: a server keeping still holds it for up to wait_s seconds, and it
    // may outlive the question; it is joined once it has ended (by the
    // watch's next look, or when the watch goes). Called with m_mutex held.
    void ask(std::shared_ptr<ServerState> state, Connection::Impl* c, int wait_s)
    {
        joinEndedAsks();
        const QString database = c->database, user = c->user, password = c->password, role = c->role;
        auto own = std::make_shared<AskState>();
        own->host = hostOf(database);
        std::thread thread([this, own, state, database, user, password, role, wait_s] {
            pthread_setname_np(pthread_self(), "rv-db-ask");
            bool answered = false;
            IAttachment* att = nullptr;
            try {
                // The attach's first exchange ends after wait_s without an answer.
                const std::vector<unsigned char> dpb =
                    fb::makeDpb(database, user, password, role, false, std::nullopt, std::max(1, wait_s));
                const QByteArray path = fb::utf8(database);
                fb::Status st;
                att = fb::provider()->attachDatabase(st.get(), path.constData(), unsigned(dpb.size()), dpb.data());
                reassert_termination_handler();
                if (st.failed()) {
                    att = nullptr;
                    // A refusal (rights, too many attachments) is an answer;
                    // the first exchange timed out reads as a rejected
                    // connection.
                    const DbError e = st.error(true);
                    answered = !(e.connectionLost() || e.gdsCode() == isc_connect_reject);
                } else {
                    bool cut = false;
                    {
                        std::lock_guard lock(m_mutex);
                        cut = own->cut;
                        if (!cut)
                            own->att = att;
                    }
                    if (!cut) {
                        att->ping(st.get());
                        answered = !st.failed() || !st.error(true).connectionLost();
                    }
                }
            } catch (...) {
                answered = false;
            }
            {
                std::lock_guard lock(m_mutex);
                own->att = nullptr;
                state->asking = false;
                state->unanswered = !answered;
                if (answered) {
                    state->answered = std::chrono::steady_clock::now();
                    state->silent = false;
                }
            }
            if (att) {
                fb::Status st;
                att->detach(st.get());
                if (st.failed())
                    att->release();
            }
            own->ended = true;
        });
        m_asks.push_back({std::move(thread), std::move(own)});
    }

    // The questions whose threads have ended, joined. Called with m_mutex
    // held (an ended thread needs it no more).
    void joinEndedAsks()
    {
        for (auto it = m_asks.begin(); it != m_asks.end();) {
            if (it->state->ended) {
                it->thread.join();
                it = m_asks.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A question waiting in its server's answer fails at once (one still in
    // its attach is told not to ask).
    void cutOff(const std::shared_ptr<AskState>& a)
    {
        IAttachment* att = nullptr;
        {
            std::lock_guard lock(m_mutex);
            a->cut = true;
            att = a->att;
            if (att)
                att->addRef();
        }
        if (!att)
            return;
        fb::Status st;
        att->cancelOperation(st.get(), fb_cancel_abort);
        att->release();
    }

    // Closes the client's side of the connection's attachment: a call
    // waiting in it fails at once as a lost connection.
    static void closeClientSide(Connection::Impl* c)
    {
        IAttachment* att = nullptr;
        {
            QMutexLocker lock(&c->attGuard);
            att = c->att ? c->att : c->detaching;
            if (!att)
                return;
            att->addRef();
            if (c->att) {
                c->lost = true;
                c->silent = true;
            }
        }
        fb::Status st;
        att->cancelOperation(st.get(), fb_cancel_abort);
        att->release();
    }

    // Every connection of this process to the server.
    static void closeServer(const QString& host)
    {
        QMutexLocker lock(&fb::allMutex());
        for (Connection::Impl* c : fb::allConnections())
            if (!Connection::isLocalDatabase(c->database) && hostOf(c->database) == host)
                closeClientSide(c);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PendingCall*> m_calls;
    std::map<QString, std::shared_ptr<ServerState>> m_servers;
    std::thread m_thread;
    std::vector<Ask> m_asks;
    bool m_stopping = false;
    // The watch waits for a call, with no look at the clock.
    bool m_sleeping = false;
};

} // namespace

void set_server_answer_wait(int seconds)
{
    answerWait = std::max(1, seconds);
}

int server_answer_wait()
{
    return answerWait;
}

QString server_silent_text()
{
    return QStringLiteral("数据库服务器没有应答(可能已停止或失去响应),本次操作没有完成,页面保持原样。"
                          "请待服务器恢复后再试一次。");
}

namespace {
bool server_silent_in_this_command(const Connection& connection)
{
    return !Connection::isLocalDatabase(connection.database())
        && CallWatch::get().silent(hostOf(connection.database()), true);
}
} // namespace

void next_server_command()
{
    ++commandSerial;
}

bool server_silent(const Connection& connection)
{
    return !Connection::isLocalDatabase(connection.database())
        && CallWatch::get().silent(hostOf(connection.database()));
}

namespace fb {

namespace {

// A call of the connection's, watched while it lasts.
struct Watched {
    PendingCall pending;
    explicit Watched(Connection::Impl* c)
    {
        pending.c = c;
        pending.host = hostOf(c->database);
        pending.since = std::chrono::steady_clock::now();
        CallWatch::get().add(&pending);
    }
    ~Watched() { CallWatch::get().remove(&pending); }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
};

} // namespace

void inPlaceOnServer(Connection::Impl* c, const std::function<void()>& call)
{
    if (!c || c->local) {
        call();
        return;
    }
    const Watched watched(c);
    call();
}

bool onServer(Connection::Impl* c, const std::function<void()>& call, const std::function<void()>& cancel)
{
    if (!c || c->local) {
        // The engine in this process may keep any call long too: a
        // transaction's start or commit writing its pages to a busy disk
        // (synchronous writes), the database's triggers on them. Within a
        // step the call runs in the worker, the window going on; outside one
        // in place. A connection being destroyed waits in place, as below.
        if (c && c->destroying && !cancel) {
            call();
            return false;
        }
        return rv::LongStep::run(call, cancel);
    }
    // The window does not go on while a connection is destroyed: what it
    // would run meanwhile may reach for it.
    if (c->destroying) {
        inPlaceOnServer(c, call);
        return false;
    }
    Watched watched(c);
    PendingCall& pending = watched.pending;
    CallWatch& watch = CallWatch::get();
    const bool cancelled = rv::LongStep::wait_for(call, [&] {
        if (cancel)
            cancel();
        else if (c->q)
            c->q->cancelRunning();
        watch.askToStop(&pending);
    });
    // A request that came as the call ended would stop the next one (a
    // caller with a cancel of its own clears it itself).
    if (cancelled && !cancel && c->q && c->q->connected())
        c->q->clearCancel();
    return cancelled;
}

void attachAnswered(const QString& database, bool answered)
{
    if (!Connection::isLocalDatabase(database))
        CallWatch::get().attached(hostOf(database), answered);
}

} // namespace fb

} // namespace rv::db

#include "moc_connection.cpp"
