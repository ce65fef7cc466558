#pragma once
// Internals shared by the connection and statement code: the client library's
// entry points, status handling and the connection's private state.

#include "platform/db/connection.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QMutex>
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
    DbError error();

private:
    Firebird::IStatus* m_raw;
    Firebird::CheckStatusWrapper m_wrapper;
};

// A text for the driver (names, SQL) in the connection character set.
inline QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Transaction parameter block: read committed, record version, wait.
const std::vector<unsigned char>& tpb(bool readOnly);

// What a statement does when its connection ends a transaction or goes away.
struct StatementHook {
    virtual ~StatementHook() = default;
    // Cursors running in this transaction are closed before it ends.
    virtual void transactionEnding(Firebird::ITransaction* tra) = 0;
    // The attachment goes away: free every handle.
    virtual void releaseHandles() = 0;
};

// An explicit transaction. A distributed one is shared by all its members.
struct Tx {
    Firebird::ITransaction* handle = nullptr;
    std::vector<Connection::Impl*> members;
};

} // namespace rv::db::fb

namespace rv::db {

struct Connection::Impl {
    Connection* q = nullptr;
    QString database;
    QString user;
    QString password;
    QString role;
    bool readOnly = false;
    std::optional<bool> forcedWrites;

    Firebird::IAttachment* att = nullptr;
    std::shared_ptr<fb::Tx> tx;
    fb::Status status;

    QMutex hookMutex;
    std::vector<fb::StatementHook*> hooks;

    void addHook(fb::StatementHook* h);
    void removeHook(fb::StatementHook* h);
    void notifyTransactionEnding(Firebird::ITransaction* tra);

    void requireOpen() const;
    // A short transaction of our own (auto-commit); the caller ends it. A
    // read-only one commits without writing to the database, which with
    // forced writes saves a synchronous write per statement.
    Firebird::ITransaction* startOwn(fb::Status& st, bool readOnlyTx = false);
    // The explicit transaction, or nullptr.
    Firebird::ITransaction* current() const { return tx ? tx->handle : nullptr; }
    // Ends the explicit transaction (all members of a distributed one).
    void endTx(bool commit);
};

} // namespace rv::db
