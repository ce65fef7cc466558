#pragma once
// The in-memory dataset with a change log: what every screen edits. Rows come
// from a Provider (or a packet, or its own field definitions); changes are
// kept with their original values until they are applied through the
// provider and merged.

#include "platform/data/datapacket.h"
#include "platform/data/dataset.h"
#include "platform/db/params.h"

#include <QIODevice>
#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

namespace rv {

namespace db {
class Connection;
}
class Provider;

class ClientDataset : public Dataset {
    Q_OBJECT
public:
    explicit ClientDataset(QObject* parent = nullptr);
    ~ClientDataset() override;

    // --- structure without a provider ---------------------------------------
    void addFieldDef(const QString& name, FieldType type, int size = 0, bool required = false, int scale = 0);
    void clearFieldDefs();
    // Opens an empty dataset with the fields given by addFieldDef.
    void createDataSet();

    // --- provider ------------------------------------------------------------
    Provider* provider() const { return m_provider; }
    void setProvider(Provider* p) { m_provider = p; }
    // Text for the provider's query (used when the provider allows it).
    QString commandText() const { return m_commandText; }
    void setCommandText(const QString& sql);
    // Parameters handed to the provider's query on open; after setCommandText
    // they follow the text's ":name" markers (values kept by name).
    db::Params& params() { return m_params; }
    const db::Params& params() const { return m_params; }
    // Takes the parameter list (names and types) from the provider's query.
    void fetchParams();
    // -1: all rows at once; 0: a detail fetches its rows per master record
    // (the provider's query is reopened with the master's values for the
    // parameters named like the master fields); n > 0: open reads the first
    // n rows and the provider's cursor stays open for the next n as they are
    // asked for (see Dataset::fetchMore), until it is exhausted or the
    // dataset closes. Takes effect at the next open.
    int packetRecords() const { return m_packetRecords; }
    void setPacketRecords(int n) { m_packetRecords = n; }
    bool canFetchMore() const override;
    int fetchMore(bool all = false) override;

    // --- change log ------------------------------------------------------------
    bool logChanges() const { return m_logChanges; }
    void setLogChanges(bool on) { m_logChanges = on; }
    int changeCount() const;
    // The change set: per modification the old row then the changed row
    // (fields left unchanged are null in it), inserted rows, deleted rows, in
    // the order the changes were first made. With wholeRows a changed row
    // holds every field as it is now: a field changed to null can then be
    // told from one left as it was.
    DataPacket delta(bool wholeRows = false) const;
    // Accepts every change: the current rows become the original ones.
    void mergeChangeLog();
    // Drops every change: back to the rows as fetched or last merged.
    void cancelUpdates();
    // Drops the change of the current row when it is a modification: the
    // row is as fetched or last merged again, and no longer pending.
    void revertRecord();
    // Sends the changes through the provider. In a transaction the caller has
    // opened, the changes stay in the log (merge them after the commit, so a
    // rollback leaves them pending) and are marked as sent: a second apply in
    // the same transaction sends only what changed since, one in a later
    // transaction sends everything again. Otherwise the provider's own
    // transaction is committed and the log merged. Any failure raises
    // DataError and leaves the log as it was. Returns the statements run.
    int applyUpdates();
    std::function<void(ClientDataset&)> beforeApplyUpdates, afterApplyUpdates;

    // --- data and streams -------------------------------------------------
    // Everything, with the change log. setData closes and reopens on it.
    DataPacket data() const;
    void setData(const DataPacket& packet);
    QByteArray saveToBytes(bool withChangeLog = true) const;
    void loadFromBytes(QByteArrayView bytes); // raises DataError on a bad packet
    void saveToStream(QIODevice& out, bool withChangeLog = true) const;
    // Reads everything from the current position to the end.
    void loadFromStream(QIODevice& in);
    // Bytes of the stored rows (an estimate for the status line).
    qint64 dataSize() const { return qint64(rowCapacityBytes()); }

    void refresh() override;

protected:
    void doOpen() override;
    void doClose() override;
    bool recordChanges() const override { return m_logChanges; }
    void onMasterChanged() override;

private:
    friend class Provider;
    void loadPacket(const DataPacket& p);
    void takeMasterParams();

    // What the last read from the provider ran and gave, kept while a read
    // batch lasts: a refresh in the same batch, with nothing written by this
    // program since, the same text and values, and the rows as they were
    // read, keeps them instead of reading them again.
    struct ReadStamp {
        quint64 batch = 0;
        quint64 writes = 0;
        QString sql;
        std::vector<std::pair<bool, QVariant>> values;
        std::vector<RowRef> rows;
    };
    // The text and the parameter values (assigned, value) a read from the
    // provider runs with now; false when it would run in an open transaction.
    bool describeRead(QString& sql, std::vector<std::pair<bool, QVariant>>& values) const;
    bool repeatsLastRead();
    // The connection the provider reads through; nullptr when none.
    db::Connection* readConnection() const;

    QPointer<Provider> m_provider;
    std::optional<ReadStamp> m_read;
    QString m_commandText;
    db::Params m_params;
    int m_packetRecords = -1;
    qint64 m_appliedTx = -1; // transaction the sent marks belong to
    bool m_logChanges = true;
    std::vector<FieldDef> m_createDefs;
    bool m_create = false;
    const DataPacket* m_pending = nullptr;
    bool m_fetching = false; // the provider's cursor is this dataset's
};

// Parameters of an SQL text: one per ":name" marker in text order (names may
// begin with "@"; quoted strings, quoted identifiers and comments are skipped).
db::Params parseSqlParams(const QString& sql);

// Parameters of a fresh list named as before keep their value (and, with
// withType, their declared type and size).
void keepParamValues(db::Params& fresh, const db::Params& before, bool withType);
// The parameters of a new SQL text, keeping values, types and sizes.
db::Params paramsKeepingValues(const QString& sql, const db::Params& before);

} // namespace rv
