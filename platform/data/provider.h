#pragma once
// The provider links a ClientDataset to the database: its "data" side fills
// the client from a query; its "update" side turns the client's change log
// into INSERT, UPDATE and DELETE statements and runs them.

#include "platform/data/clientdataset.h"
#include "platform/data/datapacket.h"
#include "platform/data/field.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace rv {

class ClientDataset;
class SqlQuery;

enum class UpdateMode {
    WhereAll,     // every in-where field with its old value
    WhereChanged, // key fields and the changed fields
    WhereKeyOnly, // key fields only
};
enum class UpdateKind { Modify, Insert, Delete };

// An update or delete that found its row no longer as it was read: another
// user changed or deleted it meanwhile. Carries the table as shown to the
// user, for a message of the caller's own.
class RowChangedError : public DataError {
public:
    RowChangedError(const QString& message, const QString& table) : DataError(message), m_table(table) {}
    QString table() const { return m_table; }

private:
    QString m_table;
};

class Provider : public QObject {
    Q_OBJECT
public:
    explicit Provider(QObject* parent = nullptr);
    ~Provider() override;

    // The query that supplies the rows (and the connection updates go to).
    SqlQuery* dataset() const { return m_dataset; }
    void setDataset(SqlQuery* q) { m_dataset = q; }
    // The client's command text replaces the query's text when allowed.
    bool allowCommandText() const { return m_allowCommandText; }
    void setAllowCommandText(bool on) { m_allowCommandText = on; }
    UpdateMode updateMode() const { return m_updateMode; }
    void setUpdateMode(UpdateMode m) { m_updateMode = m; }

    // The table changes are written to; asked at every apply. Without a hook
    // (or when it gives an empty name) the table the query's first column
    // comes from is used.
    std::function<QString(Provider&)> onGetTableName;
    // Told of a failed row before the apply is undone and the error raised;
    // it may raise its own error instead.
    std::function<void(Provider&, UpdateKind, const QString& message)> onUpdateError;
    // The name a user knows the table by, for the apply's messages; without
    // a hook (or when it gives an empty text) the table's own name is used.
    std::function<QString(Provider&, const QString& table)> onTableCaption;

    // --- data side ------------------------------------------------------------
    // Opens the query (with the given text when allowed and not empty, and the
    // parameter values by name) and hands over its rows.
    DataPacket getData(const QString& commandText, const db::Params& params);
    // The same query opened, for a client that takes its rows over itself
    // (ClientDataset) and then closes it.
    SqlQuery* openData(const QString& commandText, const db::Params& params);
    // The parameter list of the query (for the text when given).
    db::Params queryParams(const QString& commandText) const;
    // Packets on demand: the first count rows, the query's cursor staying
    // open for the next ones (count < 0: every remaining row); a packet
    // shorter than asked means the cursor is exhausted and closed. A client
    // opened this way owns the cursor until it closes (see
    // ClientDataset::setPacketRecords).
    DataPacket getFirstPacket(const QString& commandText, const db::Params& params, int count);
    DataPacket getNextPacket(int count);
    // The query given the text and the parameter values as getFirstPacket
    // gives them, prepared but not run: for a reader that opens its cursor
    // (SqlQuery::openCursor) and takes the rows from the statement itself.
    SqlQuery* prepareCursor(const QString& commandText, const db::Params& params);
    bool cursorOpen() const;
    void closeCursor();

    // --- update side ----------------------------------------------------------
    struct Statement {
        UpdateKind kind = UpdateKind::Modify;
        QString sql;
        db::Params params; // positional (:P1, :P2, ...)
    };
    // The statements an apply of this client would run, in order.
    std::vector<Statement> plan(const ClientDataset& client, const QString& tableName) const;
    // Runs them: inside the connection's open transaction (under a savepoint,
    // so a failure leaves nothing of this apply behind) or in a transaction of
    // its own. A row that is not exactly one affected row fails the apply.
    // Raises DataError; returns the number of statements run.
    // In the caller's transaction the rows sent are marked in the client's
    // change log (see ClientDataset::applyUpdates).
    int applyUpdates(ClientDataset& client);
    // Off: an apply inside the caller's transaction runs without a savepoint
    // of its own, for callers that roll the whole transaction back on any
    // failure (a failed apply then leaves its rows until that rollback).
    bool applySavepoint() const { return m_applySavepoint; }
    void setApplySavepoint(bool on) { m_applySavepoint = on; }
    QString tableName();

private:
    // Rows with the same kind and the same columns share one SQL text (and
    // one prepared statement); a step binds one row's values to its shape.
    struct Bind {
        const Field* field;
        bool fromOld; // the old value (WHERE) or the new one
    };
    struct Shape {
        UpdateKind kind;
        QString sql;
        std::vector<Bind> binds;
    };
    struct Step {
        int shape;
        const RowBuf* cur;
        const RowBuf* old;
        ClientDataset::Slot* slot;
    };
    // useSent: rows already sent in this transaction count from what was sent.
    void setQuery(const QString& commandText, const db::Params& params);
    void build(const ClientDataset& client, const QString& tableName, bool useSent, std::vector<Shape>& shapes,
               std::vector<Step>& steps) const;

    QPointer<SqlQuery> m_dataset;
    bool m_allowCommandText = true;
    UpdateMode m_updateMode = UpdateMode::WhereAll;
    int m_savepoint = 0;
    bool m_applySavepoint = true;
};

// An identifier for SQL: plain names are upper-cased and quoted (Firebird's
// own folding, safe for reserved words); others are quoted as written.
QString sqlIdentifier(const QString& name);

} // namespace rv
