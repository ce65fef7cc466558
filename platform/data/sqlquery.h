#pragma once
// Datasets over SQL: a query (open fetches every row into memory; execSql runs
// a statement without result) and a stored procedure (parameters read from the
// database; EXECUTE PROCEDURE with the outputs written back, or a selectable
// procedure opened as rows). Both are read-only: edits go through a
// ClientDataset and its Provider.

#include "platform/data/dataset.h"
#include "platform/db/connection.h"
#include "platform/db/params.h"

#include <QPointer>
#include <QStringDecoder>
#include <memory>

namespace rv {

class StatementReader;

class SqlQuery : public Dataset {
    Q_OBJECT
public:
    explicit SqlQuery(QObject* parent = nullptr);
    explicit SqlQuery(db::Connection* connection, QObject* parent = nullptr);
    ~SqlQuery() override;

    db::Connection* connection() const { return m_connection; }
    void setConnection(db::Connection* c);
    QString sql() const { return m_sql; }
    // Sets the text; the parameter list follows its ":name" markers, keeping
    // the values of names it had before.
    void setSql(const QString& sql);
    db::Params& params() { return m_params; }
    const db::Params& params() const { return m_params; }
    db::Param& paramByName(const QString& name) { return m_params.byName(name); }

    void prepare();
    // Prepares the statement and takes its columns as the field definitions
    // without running it: the fields exist, the dataset stays closed.
    void describe();
    void unprepare();
    bool prepared() const;
    // Opens in a read-only transaction of its own (see
    // db::Statement::setReadOnlyTransaction): for fixed reads of tables.
    void setReadOnlyTransaction(bool on);
    bool readOnlyTransaction() const { return m_readOnlyTx; }
    // Open reads its rows a batch per call into the engine (see
    // db::Statement::setBatchedFetch); reading in packets stays row by row.
    void setBatchedFetch(bool on) { m_batchedFetch = on; }
    bool batchedFetch() const { return m_batchedFetch; }
    // Runs a statement that returns no rows; the number of rows it affected.
    int execSql();
    bool canModify() const override { return false; }

    // Reading in packets, for a provider that hands its rows over on demand:
    // openCursor runs the select and takes its columns as the field
    // definitions (the dataset stays closed); fetchRows reads up to count of
    // the next rows (all when count < 0) and closes the cursor once it is
    // exhausted. The cursor keeps the statement's transaction until then.
    void openCursor();
    std::vector<RowRef> fetchRows(int count);
    bool cursorOpen() const { return m_cursorOpen; }
    void closeCursor();
    // The prepared statement, for a reader that takes the values of the
    // cursor's rows from its message itself (db::Statement::fetch and
    // layout) instead of through fetchRows; nullptr before prepare().
    db::Statement* statement() const { return m_stmt.get(); }

protected:
    void doOpen() override;
    void doClose() override;

private:
    void bindParams();
    void readRows();
    void readRowsOnce();
    QPointer<db::Connection> m_connection;
    QString m_sql;
    db::Params m_params;
    std::unique_ptr<db::Statement> m_stmt;
    bool m_readOnlyTx = false;
    bool m_batchedFetch = false;
    std::unique_ptr<StatementReader> m_cursorReader;
    bool m_cursorOpen = false;
};

class StoredProc : public Dataset {
    Q_OBJECT
public:
    explicit StoredProc(QObject* parent = nullptr);
    ~StoredProc() override;

    db::Connection* connection() const { return m_connection; }
    void setConnection(db::Connection* c) { m_connection = c; m_prepared = false; }
    QString storedProcName() const { return m_name; }
    void setStoredProcName(const QString& name); // clears the parameters
    db::Params& params() { return m_params; }
    const db::Params& params() const { return m_params; }
    db::Param& paramByName(const QString& name) { return m_params.byName(name); }

    // Reads the parameter list from the database (values kept by name).
    void prepare();
    bool prepared() const { return m_prepared; }
    // EXECUTE PROCEDURE with the input values; outputs are written back into
    // params(). Inputs that were never given are NULL.
    void execProc();
    bool canModify() const override { return false; }

protected:
    // Opens a selectable procedure: SELECT * FROM proc(inputs).
    void doOpen() override;

private:
    QPointer<db::Connection> m_connection;
    QString m_name;
    db::Params m_params;
    bool m_prepared = false;
};

// Reads every row of an executed select into rows of a dataset layout
// (shared by SqlQuery and the benchmark).
class StatementReader {
public:
    explicit StatementReader(db::Statement& st);
    const std::vector<FieldDef>& defs() const { return m_defs; }
    const RowLayout& layout() const { return m_layout; }
    // The current row of the statement as a row block.
    RowRef read() { return readMessage(m_st.rowBuffer()); }
    // Whether every column is read from the message's own bytes (no blob,
    // no value the statement must convert), so that a copy of the message
    // (its first messageBytes()) can be read later, on another thread, with
    // read(copy) while the statement fetches on.
    bool readsCopies() const { return m_copies; }
    std::size_t messageBytes() const { return m_messageBytes; }
    RowRef read(const unsigned char* copy) { return readMessage(copy); }
    // Copies of the message's bytes that read(copy) reads, each at its place
    // (the rest of `to` is left as it was): the unused room of a text column
    // is neither read nor written.
    void copyMessage(const unsigned char* from, unsigned char* to) const;

private:
    RowRef readMessage(const unsigned char* buf);
    // What read() needs of a column, taken once from the statement.
    struct Cell {
        int kind = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned length = 0; // bytes of the value (a varying text: at most)
    };
    void decodeUtf8(int col, const unsigned char* p, unsigned len, unsigned chars);

    db::Statement& m_st;
    std::vector<FieldDef> m_defs;
    RowLayout m_layout;
    RowBuilder m_builder;
    std::vector<Cell> m_cells;
    bool m_copies = true;
    std::size_t m_messageBytes = 0;
    std::vector<QChar> m_text;
    QStringDecoder m_utf8;
};

} // namespace rv
