#pragma once
// Transactions left in limbo. A distributed commit prepares every database
// before it commits any; a process that dies between the two leaves the
// prepared parts "in limbo": their rows can be neither read nor changed until
// someone decides. The engine keeps the list of them and, for each, the
// description the distributed transaction wrote at prepare time (every
// participating database with its own transaction number).
//
// The decision is the one the dead process would have reached: when any
// participant committed, or every participant was prepared, the commit had
// been decided and the rest is committed; otherwise the commit never started
// and the rest is rolled back. The same decision goes to every participant
// still in limbo. A participant whose state cannot be learnt (its database
// cannot be reached, or its transaction may still be running in another
// process) leaves the transaction as it is for a later attach.

#include <QList>
#include <QString>

namespace rv::db {

class Connection;

struct LimboParticipant {
    QString database; // as the description names it
    quint64 transaction = 0;
    // "limbo", "committed", "rolled back", "active" or "unknown"
    QString state;
};

struct LimboResolution {
    QString database;  // the database the transaction was found in
    quint64 transaction = 0;
    enum class Action { Committed, RolledBack, Left } action = Action::Left;
    QList<LimboParticipant> participants;
    QString error; // why it was left, or what failed
};

// The numbers of the transactions in limbo in the connection's database.
QList<quint64> limbo_transactions(Connection& connection);

// Decides and ends every limbo transaction of the connection's database and
// its parts in the other participating databases. Those databases are
// reached through the open connections given (matched by their database
// text or file) or else attached for the moment with the connection's user
// and password. Never raises; what was done comes back, one entry per
// transaction.
QList<LimboResolution> resolve_limbo(Connection& connection, const QList<Connection*>& others = {});

// One line describing a resolution, for the program's record of it.
QString limbo_resolution_text(const LimboResolution& r);

} // namespace rv::db
