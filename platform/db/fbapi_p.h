#pragma once
// Internals shared by the connection and statement code: the client library's
// entry points, status handling and the connection's private state.

#include "platform/db/connection.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QMutex>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rv::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// One status vector, reused for every call made through it.
class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* operator->() { return &m_wrapper; }
    Firebird::CheckStatusWrapper* get() { return &m_wrapper; }
    bool failed() const;
    // Raises DbError with the driver's text when the last call failed.
    void check();
    // A lost connection reads as connection_lost_text(), unless the engine's
    // words are asked for (a failed attach: the reason is in them).
    DbError error(bool engineWords = false);
    // The connection whose attachment the calls go through: a failure that
    // says the attachment is gone marks it lost.
    void setOwner(Connection::Impl* owner) const { m_owner = owner; }

private:
    mutable Connection::Impl* m_owner = nullptr;
    Firebird::IStatus* m_raw;
    Firebird::CheckStatusWrapper m_wrapper;
};

// A text for the driver (names, SQL) in the connection character set.
inline QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Transaction parameter block: read committed, record version, wait (for at
// most lockTimeout seconds on a lock another transaction holds; 0: as long
// as it holds it).
std::vector<unsigned char> tpb(bool readOnly, int lockTimeout = 0);

// What a statement does when its connection ends a transaction or goes away.
struct StatementHook {
    virtual ~StatementHook() = default;
    // Cursors running in this transaction are closed before it ends.
    virtual void transactionEnding(Firebird::ITransaction* tra) = 0;
    // The attachment goes away: free every handle.
    virtual void releaseHandles() = 0;
};

// Prepared selects are kept for the next statement with the same text (see
// Connection::Impl::takeIdle). A change of the database's metadata makes every
// kept statement stale: metadataChanging() frees them all, on every
// connection, and raises the generation so that a statement prepared before
// the change is not kept afterwards.
quint64 metadataGeneration();
void metadataChanging();
// A ReadBatch exists in this thread.
bool readBatchActive();
// A transaction that could write was committed on the database (as a
// connection names it).
// attachedKey: what noteAttached gave a connection attached to it now
// (empty: worked out from the name).
void noteWriteCommitted(const QString& database, const QString& attachedKey = QString());
// A connection attached to the database (the key its detach gives back) or
// detached from it: the database's commit count lasts while one is. True
// from the detach when no connection of this process is attached to it any
// more.
QString noteAttached(const QString& database);
bool noteDetached(const QString& key);
// The databases whose commits are counted now.
std::size_t databasesCounted();

// Runs a call of the client library that may wait for the connection's
// server (any call through its attachment). Every such wait is watched: a
// server that answers nothing, not even a question on an attachment of its
// own, for server_answer_wait() seconds has this process's connections to it
// closed, which ends the call as a lost connection. From the window's
// thread the call runs in a worker while the window goes on (a step shows
// what it waits for, with its stop); elsewhere it runs in place. cancel (the
// connection's cancelRunning() when not given) is called when the user asks
// to stop; a stop the server does not take ends the connection on this side
// soon after. A call of an embedded database runs in place, or with
// LongStep::run when it has a cancel. Returns whether cancel was called.
bool onServer(Connection::Impl* c, const std::function<void()>& call, const std::function<void()>& cancel = {});
// The same, always in place (a call made holding a lock the window's other
// work takes): watched, but the window waits.
void inPlaceOnServer(Connection::Impl* c, const std::function<void()>& call);
// An attach to the database's server was answered (it clears the server's
// silence) or not.
void attachAnswered(const QString& database, bool answered);

// An explicit transaction. A distributed one is shared by all its members.
struct Tx {
    Firebird::ITransaction* handle = nullptr;
    std::vector<Connection::Impl*> members;
    // The transaction's number on each member's database, once asked.
    std::vector<std::pair<Connection::Impl*, qint64>> ids;
};

} // namespace rv::db::fb

namespace rv::db {

struct Connection::Impl {
    Connection* q = nullptr;
    QString database;
    // Connection::isLocalDatabase(database), asked on every call into the
    // engine (each row fetched): kept as the database is set.
    bool local = true;
    QString user;
    QString password;
    QString role;
    bool readOnly = false;
    std::optional<bool> forcedWrites;
    int lockTimeout = 0;

    Firebird::IAttachment* att = nullptr;
    // The attachment close() is detaching, for the server watch to cut off
    // when the server keeps still (guarded by attGuard).
    Firebird::IAttachment* detaching = nullptr;
    // Held while att is replaced, and by a server watch while it takes a
    // reference to att (from its own thread).
    QMutex attGuard;
    // The database as the commit counts know it, while attached.
    QString writesKey;
    // A call through att met the end of the connection (any thread).
    std::atomic<bool> lost{false};
    // The watch of calls closed att, its server answering nothing (for the
    // bound, or to the user's stop): what failed says so.
    std::atomic<bool> silent{false};
    // The connection is being destroyed.
    bool destroying = false;
    std::shared_ptr<fb::Tx> tx;
    fb::Status status;

    QMutex hookMutex;
    std::vector<fb::StatementHook*> hooks;

    // Prepared selects that no statement holds now, most recently used last.
    // Only embedded databases keep them: every attachment of such a file is
    // in this process, so a metadata change made through any of them frees
    // the kept statements first (a kept statement holds its tables in use,
    // and a table in use cannot be dropped). A server's other clients could
    // not know of them. Guarded by a mutex of the whole process.
    struct IdleStatement {
        QByteArray text;
        Firebird::IStatement* stmt = nullptr;
    };
    std::vector<IdleStatement> idle;
    bool keepsIdle = false;
    // A statement of the open explicit transaction changed the metadata: its
    // end makes the change visible.
    bool metadataChangedInTx = false;

    // The transaction reads share while a ReadBatch lasts in the thread that
    // started it, and how many statements use it now. Guarded like `idle`.
    Firebird::ITransaction* sharedRead = nullptr;
    Qt::HANDLE sharedThread = nullptr;
    int sharedUsers = 0;
    bool sharedHeld = false; // a batch still holds it
    // The shared transaction for one more user, started when there is none;
    // nullptr when another thread's batch holds it.
    Firebird::ITransaction* joinSharedRead(fb::Status& st);
    void leaveSharedRead();
    // Ends the shared transaction when nothing holds or uses it (the mutex held).
    void endSharedReadIfUnused();

    // A kept statement for the text, now the caller's, or nullptr.
    Firebird::IStatement* takeIdle(const QByteArray& text);
    // Keeps a prepared select for the next user of the text; false when it is
    // not kept (the caller frees it): a server database, or the metadata
    // changed since `generation`.
    bool keepIdle(const QByteArray& text, Firebird::IStatement* stmt, quint64 generation);
    void dropIdle();
    // After the explicit transaction ended.
    void transactionEnded();

    void addHook(fb::StatementHook* h);
    void removeHook(fb::StatementHook* h);
    void notifyTransactionEnding(Firebird::ITransaction* tra);

    void requireOpen() const;
    // After a failure that says a connection is gone: asks the server
    // whether this attachment still lives, and marks it lost when not.
    void probeIfLost(const DbError& e);
    // A short transaction of our own (auto-commit); the caller ends it. A
    // read-only one commits without writing to the database, which with
    // forced writes saves a synchronous write per statement.
    // inPlace: the window does not go on meanwhile (a mutex is held).
    Firebird::ITransaction* startOwn(fb::Status& st, bool readOnlyTx = false, bool inPlace = false);
    // The explicit transaction, or nullptr.
    Firebird::ITransaction* current() const { return tx ? tx->handle : nullptr; }
    // Ends the explicit transaction (all members of a distributed one).
    void endTx(bool commit);
};

} // namespace rv::db
