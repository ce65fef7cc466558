#pragma once
// Firebird 3 access through its own C++ interface. A database text that is a
// plain path opens the file with the embedded engine; "host:path" or
// "host/port:path" goes to a server.
//
// This header is the contract the dataset layer and everything above code
// against; implementation details stay in the .cpp files.

#include "platform/value/value.h"
#include "platform/db/params.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rv::db {

// Every failure of the driver raises this, with the text formatted from
// Firebird's status vector (or our own text for our own checks).
class DbError : public Error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, int gdsCode = 0);
    int sqlCode() const { return m_sqlCode; }
    int gdsCode() const { return m_gdsCode; }
    // The engine refused a write because the transaction is read-only.
    bool readOnlyRefusal() const;
    // The attachment is gone (the server stopped or the network broke): the
    // same work can only succeed on a new attachment.
    bool connectionLost() const;
    // The database user lacks a right (to read a table, run a procedure...):
    // only the database's administrator can mend it.
    bool rightsRefused() const;
    // A distributed commit failed after every part was prepared: the parts
    // may have been committed (the prepared ones end as the first one did).
    bool afterPrepare() const { return m_afterPrepare; }
    void setAfterPrepare() { m_afterPrepare = true; }
    // A record of this transaction, stuck in limbo, stopped the work (0:
    // none, or its number was not told).
    quint64 limboTransaction() const { return m_limbo; }
    void setLimboTransaction(quint64 transaction) { m_limbo = transaction; }
    // What stuck in limbo was another program's transaction (left alone).
    bool limboForeign() const { return m_limboForeign; }
    void setLimboForeign(bool foreign) { m_limboForeign = foreign; }
    // Already looked into: the text is the user's (see limbo_error).
    bool limboTold() const { return m_limboTold; }
    void setLimboTold() { m_limboTold = true; }

private:
    int m_sqlCode;
    int m_gdsCode;
    bool m_afterPrepare = false;
    quint64 m_limbo = 0;
    bool m_limboForeign = false;
    bool m_limboTold = false;
};

// The engine's error code behind an exception (a DbError's, or the one a
// DataError kept); 0 for anything else.
int engine_error_code(const std::exception& e);
// Another transaction holds or changed the row (deadlock, update conflict,
// lock conflict, a wait for its lock that ran out at the connection's lock
// timeout, which the engine reports as a deadlock as well): the same work
// may succeed when tried again.
bool is_concurrent_conflict(int engineCode);
// A record of a transaction stuck in limbo stopped the work: its owner died
// between the prepare and the commit of a distributed transaction.
bool is_in_limbo(int engineCode);
// The connection to the server is gone or could not be made.
bool is_connection_lost(int engineCode);
// What the user reads for such a failure instead of the engine's own words.
QString connection_lost_text();
class Connection;
// A database whose user was never given its rights opens, and every page on
// it then fails: when the user may read none of its tables or views (the
// rights the user, PUBLIC or its role hold looked up first, then a read of
// the first table tried), the engine's refusal's text for the user; empty
// otherwise (a table or two kept from it are told by the page that meets
// them).
QString unreadable_table_text(Connection& connection);
// A unique or primary key refused a duplicate value.
bool is_duplicate_key(int engineCode);
// The table (or the unique index) and key a refused duplicate names in the
// engine's text (violation of ... KEY constraint "PK" on table "T" /
// Problematic key value is ("A" = 'x', "B" = 7)): the columns with their
// values as written, quotes taken off, a null QVariant for NULL. Nothing
// when the text names no key.
struct DuplicateKey {
    QString table, index;
    QList<QPair<QString, QVariant>> values;
    // The engine cut a long value short: the key cannot be looked up.
    bool cut = false;
};
std::optional<DuplicateKey> duplicate_key_of(const QString& engineText);

class Connection;

// Whether the key's row is there for a fresh read-committed look on the
// connection (in a transaction of its own, waiting for no one): a
// duplicate met where no committed row holds the key is another
// transaction's unfinished insert. Nothing when the connection cannot look
// (no such table or column there).
std::optional<bool> key_row_committed(Connection& connection, const DuplicateKey& key);
// A statement that may give one row only (a singleton select, an UPDATE or
// DELETE with RETURNING) met more than one.
bool is_multiple_rows(int engineCode);

class Connection;
class Statement;

// What came of meeting a record stuck in limbo.
enum class LimboMet {
    Ended,   // something was ended: the work may be tried again
    Left,    // nothing could be ended (another user's save, cut off)
    Foreign, // another program's transaction, left to that program
};
// The program's way of ending limbo transactions, the same as its attach
// uses; without one nothing is ended.
void set_limbo_handler(std::function<LimboMet(Connection&, quint64 transaction)> handler);
// A statement on the connection met a record of the transaction (0: not
// told) stuck in limbo: ends what can be ended. Not again from inside the
// handler.
LimboMet meet_limbo(Connection& connection, quint64 transaction);
// What the user reads when it could not be ended, and the error that says
// it in place of the engine's.
QString limbo_text(LimboMet met);
DbError limbo_error(LimboMet met, const DbError& met_error);

// The id of a blob a BlobWriter finished: given as a parameter's value, the
// statement stores that blob (run it in the transaction that wrote it).
struct BlobId {
    qint32 high = 0;
    quint32 low = 0;
};

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    // Connection parameters; take effect at the next open().
    void setDatabase(const QString& database); // path | host:path | host/port:path
    QString database() const;
    void setUser(const QString& user);
    QString user() const;
    void setPassword(const QString& password);
    void setRole(const QString& role);
    // Read-only connections start every transaction read-only.
    void setReadOnly(bool readOnly);
    // Changes the database's forced-writes setting at the next open() (the
    // setting is stored in the database); unset leaves it as it is.
    void setForcedWrites(std::optional<bool> on);
    // Transactions started afterwards wait at most this many seconds for a
    // lock another transaction holds (a row it changed), then fail with the
    // engine's lock time-out; 0 waits as long as the other holds it, and
    // no_lock_wait not at all (the engine's lock conflict at once).
    static constexpr int no_lock_wait = -1;
    void setLockTimeout(int seconds);
    int lockTimeout() const;
    bool readOnly() const;
    // Takes the database, user, password, role and read-only setting of
    // another connection, for a second attachment with the same rights
    // (one used by another thread).
    void copySettingsFrom(const Connection& other);

    // Raises DbError; does nothing when already connected. A connection
    // known to be lost attaches anew and then lets go of its dead attachment;
    // when the attach fails it stays lost.
    void open();
    // Ends open cursors, rolls back an open transaction, detaches, and emits
    // afterDisconnect() when it was connected (not from the destructor).
    void close();
    // Attached, and the attachment not known to be lost.
    bool connected() const;
    // Attached, but a call through the attachment met the end of the
    // connection (the server stopped, the network broke): every further call
    // fails until open() attaches again. Statements and open cursors of the
    // dead attachment are let go then and prepared again when next run.
    bool lost() const;
    // Asks the server whether the attachment is still alive (one round trip;
    // an embedded database always is); marks the connection lost when not.
    // False when it is lost or not attached.
    bool alive();

    // Explicit transaction (read committed, record version, wait). Outside one,
    // every statement runs in its own short transaction (auto-commit).
    // Open cursors of the transaction are closed when it ends. commit() and
    // rollback() without a transaction do nothing; a failed commit leaves the
    // transaction open for rollback(). On a member of a distributed
    // transaction they end the whole of it.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;
    // The number of the open explicit transaction as this connection's
    // database knows it (what CURRENT_TRANSACTION gives in it, also of a
    // member of a distributed one); 0 outside one. The server is asked once
    // per transaction, without a statement.
    qint64 transactionId();

    // Commits the open transactions of several connections as one distributed
    // transaction: prepare all, then commit; on any failure every one of them
    // is rolled back and DbError is raised. Connections without an open
    // transaction are skipped.
    static void commitDistributed(const QList<Connection*>& connections);
    // Starts one transaction that spans several connections (all must be open
    // and none in a transaction); commit it with commitDistributed.
    static void startDistributed(const QList<Connection*>& connections);

    // Convenience: prepare, bind and execute one statement; returns rows affected.
    int execute(const QString& sql, const Params& params = Params());
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const Params& params = Params());

    // Reads a stored procedure's parameters from the database
    // (RDB$PROCEDURE_PARAMETERS), inputs first in their order, then outputs.
    Params procedureParams(const QString& procedureName);
    // Runs EXECUTE PROCEDURE with the inputs taken from `params` by name (an
    // input missing there is NULL) and writes every output back into `params`
    // by name, adding the outputs that are not there yet.
    void executeProcedure(const QString& procedureName, Params& params);

    // Creates a database file (or a database on a server) with the default
    // character set UTF8 and the default page size; raises DbError.
    // forcedWrites=false creates the file without synchronous writes, which
    // makes building a schema many times faster; turn them on afterwards with
    // setForcedWrites(true) on the next attach.
    static void createDatabase(const QString& database, const QString& user,
                               const QString& password, bool forcedWrites = true);
    // True for a database text that names no server (embedded engine).
    static bool isLocalDatabase(const QString& database);

    // Asks the engine, from any thread, to stop what it runs for this
    // connection now (a statement another thread waits on fails as
    // cancelled: "操作已取消。"). A request that comes when the
    // statement has just ended would stop the next call: clearCancel(),
    // once the waiting thread is back, forgets it.
    void cancelRunning();
    void clearCancel();

    // The Firebird IAttachment* of the open connection (nullptr when closed),
    // for plug-in libraries that work on the connection themselves.
    void* attachmentHandle() const;

    // Internal handles for the statement class.
    struct Impl;
    Impl* impl() const { return d.get(); }

signals:
    void afterDisconnect();

private:
    std::unique_ptr<Impl> d;
};

// A server that stops answering with its connections left open (its process
// stopped, its machine hung) would hold a call through them for ever: the
// client waits for the answer in its socket. Every call waits this many
// seconds at most for a server that answers nothing at all (a server busy
// with a long statement, or a call waiting for another user's lock, still
// answers a question on an attachment of its own and is waited for); then
// every connection of the process to it is closed on this side, and the call
// fails as a lost connection whose text is server_silent_text(); so does a
// call whose stop the server does not take at once. An attach waits as long
// for the server's first answer.
void set_server_answer_wait(int seconds);
int server_answer_wait();
QString server_silent_text();
// The connection's server was found answering nothing, and has not answered
// an attach since.
bool server_silent(const Connection& connection);
// The user begins a command (a toolbar command, a program opened, 登陆, a
// query's 确定): a server found silent before is given the whole bound again
// at its next attach. Within one command a second attach to a server found
// silent gets a short look only.
void next_server_command();

// While one exists in a thread, the statements of that thread that would run
// in a read-only transaction of their own (outside an explicit transaction)
// share one per connection instead, and so does the preparing of any
// statement: for a burst of short reads, as a form opening runs. It is read committed, so each read still sees what was
// committed before it ran. The shared transaction ends with the outermost
// batch, or after it with the last cursor still reading in it; a change of
// the metadata ends it at once when no cursor reads in it.
class ReadBatch {
public:
    ReadBatch();
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
};

// Which outermost read batch runs in this thread now: 0 when none, else a
// number no other batch of the process had.
quint64 readBatchSerial();
// Moves on with every transaction that could write this process commits on
// the connection's database, through any of its connections. A read
// repeated within one batch while this stays the same can only differ from
// the first by other programs' commits of those few moments.
quint64 committedWrites(const Connection* c);

// One prepared statement. The SQL text names parameters as ":name" (a name may
// begin with "@"); each occurrence becomes a positional parameter, so a name
// used twice appears twice in params() (duplicates kept, in text order).
class Statement {
public:
    explicit Statement(Connection* connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Unprepares, and rebuilds params() from the ":name" markers (values kept
    // by name; a text with "?" markers starts with an empty list to fill).
    void setSql(const QString& sql);
    QString sql() const;
    Params& params();
    const Params& params() const;

    void prepare(); // also rebuilds params() from the text; values kept by name
    bool prepared() const;

    // Outside an explicit transaction the statement runs in a read-only
    // transaction of its own: for reads known not to write (a write then
    // fails). An explicit transaction is used as it is.
    void setReadOnlyTransaction(bool on);
    bool readOnlyTransaction() const;

    // For a select whose rows are all read at once, with no other statement
    // run between its fetches: the engine hands over several rows per call
    // (read ahead of fetch(), in the same transaction), where each call costs
    // more than reading a row. A select this does not apply to is read row by
    // row as without it.
    void setBatchedFetch(bool on);
    bool batchedFetch() const;
    // The open cursor hands over its rows in batches.
    bool readsInBatches() const;

    // Runs the statement. A select leaves a cursor open for fetch(); anything
    // else completes and rowsAffected() tells the count. The count is asked
    // of the engine at the first rowsAffected() after the execute (over a
    // server that is a round trip of its own, as long as the execute), so
    // ask it before the statement is unprepared (setSql(), its connection
    // closed): it is -1 then, and for a select.
    void execute();
    int rowsAffected() const;
    bool isSelect() const;

    // Result columns after prepare().
    const std::vector<FieldDef>& columns() const;
    // Moves to the next row; false at the end (the cursor is then closed).
    bool fetch();
    // Values of the current row. Decimal columns give rv::Decimal; CHAR keeps
    // its padding; blobs are read whole (QString for text, QByteArray else).
    // NULL (and no current row) gives an invalid QVariant.
    bool isNull(int column) const;
    QVariant value(int column) const;
    // Output values of EXECUTE PROCEDURE / RETURNING: the single row, by column.
    void close(); // closes an open cursor

    Connection* connection() const;
    int columnCount() const;
    // True while a row (a fetched one, or the output row) can be read.
    bool hasRow() const;

    // Fast path for readers that keep their own storage: typed reads of the
    // current row that skip QVariant. Each expects the column's own kind
    // (see columns()[i].type) and gives a default value for NULL.
    qint64 int64Value(int column) const;     // SmallInt/Integer/BigInt/Boolean, Decimal's scaled integer
    Decimal decimalValue(int column) const;  // exact, for any integer column
    double doubleValue(int column) const;    // Float/Double (others converted)
    QString stringValue(int column) const;   // String/FixedChar/Memo
    QByteArray bytesValue(int column) const; // Blob (and any text as UTF-8)
    QDate dateValue(int column) const;
    QTime timeValue(int column) const;
    QDateTime dateTimeValue(int column) const;

    // Raw layout of the current row's message buffer (Firebird's message
    // format: see firebird/Interface.h and ibase.h for the SQL_* numbers).
    struct ColumnLayout {
        unsigned sqlType = 0;
        int subType = 0;
        unsigned length = 0; // bytes
        int scale = 0;       // Firebird's scale: negative for decimals
        unsigned charSet = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0; // a 16-bit indicator, -1 for NULL
    };
    const ColumnLayout& layout(int column) const;
    const unsigned char* rowBuffer() const;

    // The next rows as the engine hands them over, for a reader that takes
    // the cells straight from the message: their count (0 past the last), the
    // buffer they are in and, row after row, columnCount() places a row. The
    // cells have the types layout() gives. A statement that reads in
    // batches gives the rest of its batch (a whole batch a call), any other
    // one row a call. The current row (hasRow(), the value reads) is not
    // set; the buffer and places hold until the next fetch.
    struct CellPlace {
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };
    int fetchRows(const unsigned char** buffer, const CellPlace** places);

private:
    void executeOnce();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes a blob piece by piece, so that a content larger than what is worth
// holding in memory goes to the database as it arrives. The blob belongs to
// the connection's explicit transaction, which must be open; when that
// transaction ends or the connection closes before close(), the blob is
// dropped. A writer destroyed without close() drops its blob.
class BlobWriter {
public:
    explicit BlobWriter(Connection* connection); // raises DbError
    ~BlobWriter();
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    void write(const char* data, qsizetype size); // raises DbError
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Bytes written so far.
    qint64 size() const;
    // Finishes the blob; its id is for one statement of the same transaction.
    BlobId close();
    // Drops the blob; does nothing when it is closed or gone.
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rv::db

Q_DECLARE_METATYPE(rv::db::BlobId)
