#pragma once
// Transactions left in limbo. A distributed commit prepares every database
// before it commits any; a process that dies between the two leaves the
// prepared parts "in limbo": their rows can be neither read nor changed until
// someone decides. The engine keeps the list of them and, for each, the
// description the distributed transaction wrote at prepare time (every
// participating database with its own transaction number).
//
// The decision is the one the dead process would have reached. The parts are
// prepared in the order the description lists them, then committed (or, when
// the save failed, rolled back) in that order: when the first part
// committed, or every part was prepared, the commit had been decided and the
// rest is committed, in order, stopping at a part that fails; otherwise the
// commit never began and the rest is rolled back. The same decision goes to
// every participant still in limbo.
//
// Whether the owner is still alive is the engine's to tell, by the lock a
// running transaction holds on its own number (a server keeps it for a
// client until it sees the connection gone):
// - a part the owner has prepared is listed in limbo only once that lock is
//   free: asking for the list waits while the owner lives (a commit under
//   way elsewhere delays this attach until it ends; it is never decided);
// - a part not yet prepared reads "active" while the owner lives, and also
//   for the moment a server takes to roll back the part of a client that
//   died; such a transaction is left as it is for a later attach, as is one
//   with a part whose state cannot be learnt (its database cannot be
//   reached);
// - a rolled back part may read "committed" in the engine's inventory (a
//   rollback that undoes the changes ends the transaction as committed), so
//   a part's state is read as the engine's own recovery reads it: from the
//   record its database keeps of a prepared part (rolled back, committed by
//   a resolver, or gone once its owner committed it). A later part never
//   prepared has no such record, which is why only the first part's commit
//   counts;
// - the record is written before the part is marked ended: a process cut
//   off in between leaves the part in limbo with its record ended (the
//   decision, whichever part it is) or erased (only the owner's commit
//   erases it: the commit had begun). A part without its record is known
//   only through another part's description naming it; with none, and a
//   part whose description is not of this program, it is never ended here,
//   as nothing says which way it went.

#include "platform/db/connection.h"
#include "platform/sys/error.h"

#include <QList>
#include <QPair>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace rv::db {

class Connection;

struct LimboParticipant {
    QString database; // as the description names it
    quint64 transaction = 0;
    // As found: "limbo", "committed", "rolled back", "active" or "unknown"
    QString state;
    // What a part found in limbo was ended as here ("committed" or "rolled
    // back"); empty when it was not ended.
    QString outcome;
};

struct LimboResolution {
    QString database;  // the database the transaction was found in
    quint64 transaction = 0;
    enum class Action { Committed, RolledBack, Left } action = Action::Left;
    QList<LimboParticipant> participants;
    QString error; // why it was left, or what failed
    // Left as another program's: its description is not this program's, or
    // it has none and no part of this program names it.
    bool foreign = false;
    // Parts still in limbo once the resolution ended ("database#number").
    QStringList left;
};

// What a database keeps of one of its transactions prepared with a
// description, in RDB$TRANSACTIONS: the row is written at the prepare, set
// to committed or rolled back by whoever ends the part, and erased by the
// owner's own commit.
struct TransactionRecord {
    enum class State { None, Limbo, Committed, RolledBack, Other } state = State::None;
    QByteArray description;
};
TransactionRecord transaction_record(Connection& connection, quint64 transaction);

// How long asking a database for its transactions in limbo may take. The
// engine answers only once the owner of each prepared transaction is gone: a
// part another live client holds prepared (a commit under way, or parts left
// prepared after a failed commit until that client's connection closes)
// would hold the asking attach for as long.
constexpr int limbo_list_wait_ms = 2000;

// The numbers of the transactions in limbo in the connection's database.
// Raises DbError when the engine has not answered within wait_ms.
QList<quint64> limbo_transactions(Connection& connection, int wait_ms = limbo_list_wait_ms);

// The steps of one transaction's resolution, for whoever watches it (a test
// that stops a resolver at one of them): before it asks for the right to
// end the parts (part -1), once it holds that right and before it reads any
// part (part -1), once a part's record is read and before its state in the
// engine is, and once a part is taken up to be ended, before it is.
enum class ResolutionStep { Waiting, Holding, Reading, Ending };

// What the caller of a resolution gives it.
struct ResolutionWatch {
    // How long, in all, the call may wait for other clients that hold the
    // right to end a transaction it meets (see resolve_limbo). 0: it does not
    // wait, and leaves such a transaction to the client that holds it.
    int right_wait_ms = 0;
    // Told at once, once per transaction, when another client holds the
    // right and the call begins to wait for it.
    std::function<void()> waiting;
    // Told of each step.
    std::function<void(ResolutionStep step, int part)> step;
    // Only the transaction of this number (in the connection's database);
    // 0: every one in limbo there.
    quint64 only = 0;
};

// Decides and ends every limbo transaction of the connection's database and
// its parts in the other participating databases. Those databases are
// reached through the open connections given (matched by their database
// text or file) or else attached for the moment with the connection's user
// and password. Never raises; what was done comes back, one entry per
// transaction.
//
// Several clients may meet the same transaction at once. One resolver at a
// time reads its parts' states, decides and ends them (the right to do so is
// a row of RV_LIMBO_LOCK that its transaction holds inserted, in the first
// participating database that has the table). Another client that holds it
// is finishing the transaction: the call leaves it to that client, or waits
// for it within watch.right_wait_ms and then reads what it did and follows
// it. A resolver that dies frees the right at once (the server ends its
// transaction); one stopped but alive keeps it. Without the table anywhere,
// resolvers do not wait for one another. A rollback that finds a part
// committed by someone else stops there: the next attach commits the rest.
// The user's stop of a long step running in the window (its 取消, Esc) ends
// the wait: the transaction is left.
QList<LimboResolution> resolve_limbo(Connection& connection, const QList<Connection*>& others = {},
                                     const ResolutionWatch& watch = {});

// Between the prepare of a distributed commit and its last part's commit,
// its parts are noted in a file of this folder, one per process
// ("limbo-parts-<pid>-<start time>": a pid alone would name another process
// once its owner is gone and the system gives the pid again). The owner's
// commit of a part erases its description before it marks the part
// committed: the last part, cut off in between, is named by no description
// any more, and the note is what still ties it to the first part, whose
// state is the save's decision. Without a folder nothing is noted.
void set_parts_note_folder(const QString& folder);
// The note of a distributed commit's parts, each "file" + "#" + number as
// its server names it, in the order they commit; removed once all did. It is
// on disk (file and folder flushed) when this returns; raises
// PartsNoteError, in words for the user, when it cannot be written (the
// folder full or read-only): the commit must not begin then.
class PartsNoteError : public rv::Error {
public:
    PartsNoteError(const QString& message, const QString& cause) : rv::Error(message), m_cause(cause) {}
    // Which folder refused the note and why, without what became of the save.
    const QString& cause() const { return m_cause; }

private:
    QString m_cause;
};
// A save whose note could not be written and whose rollback did not reach
// every prepared part: whether it is stored is known only once the server
// answers again. Raised by the commit in place of PartsNoteError, in words
// for the user.
class PartsNoteInDoubt : public DbError {
public:
    using DbError::DbError;
};
// The parts of a save this process decided to roll back whose rollback did
// not answer: its own resolutions roll them back (see resolve_limbo) instead
// of committing a save whose every part is prepared.
void decided_rollback(const QList<QPair<QString, quint64>>& parts);
void note_parts(const QList<QPair<QString, quint64>>& parts);
void drop_parts_note();
// This process's note's file name in the folder.
QString parts_note_name();
// Removes the notes of processes that are gone (the pid ended, or given to a
// process started at another time) once none of their parts is in limbo in
// the databases given.
void drop_stale_parts_notes(const QList<Connection*>& databases);

// One line describing a resolution, for the program's record of it.
QString limbo_resolution_text(const LimboResolution& r);
// The same line in the user's words (the states and the engine's English
// texts put in Chinese), for a box.
QString limbo_resolution_words(const LimboResolution& r);

} // namespace rv::db
