/*
 * Holds rows in memory, logs the changes made to them and sends those changes back through a
 * provider. doOpen picks the source of the rows: a packet handed in, field definitions for an
 * empty set, a paged cursor or a complete read. Each slot keeps the current row in cur and its
 * logged change in chg; delta turns the log into a packet, applyUpdates has the provider write it,
 * and mergeChangeLog or cancelUpdates ends it. After a complete read a stamp of the query, its
 * values and its rows may be kept, so that refresh can skip a read that would repeat it.
 */
#include "platform/data/clientdataset.h"

#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"

#include <algorithm>

namespace rv {

// Collects the names after colons in one pass over the text, jumping over quoted text and both
// comment styles. From "a = :id and b = ':x'" it takes only id. An unclosed quote or block comment
// ends the scan, and the names found so far are returned.
db::Params parseSqlParams(const QString& sql)
{
    db::Params out;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // A doubled quote inside a literal needs no special case: 'it''s' is passed over as two
        // literals standing side by side.
        if (c == u'\'' || c == u'"') {
            const qsizetype e = sql.indexOf(c, i + 1);
            if (e < 0)
                break;
            i = e;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype e = sql.indexOf(u'\n', i);
            if (e < 0)
                break;
            i = e;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype e = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (e < 0)
                break;
            i = e + 1;
        } else if (c == u':' && i + 1 < n) {
            qsizetype j = i + 1;
            // A leading @ stays part of the name. In ":@no," the colon is at 0 and j stops at 4,
            // so mid(1, 3) gives "@no" and i = 3 lets the loop go on at the comma. A colon with no
            // name behind it adds nothing.
            if (sql[j] == u'@')
                ++j;
            const qsizetype start = j;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            if (j > start) {
                out.add(sql.mid(i + 1, j - i - 1));
                i = j - 1;
            }
        }
    }
    return out;
}

// Carries values over by name. Parameters new to the fresh list keep their defaults, and old ones
// missing from it are dropped. Type and size are carried over only on request, so that a list with
// types of its own can keep them.
void keepParamValues(db::Params& fresh, const db::Params& before, bool withType)
{
    for (db::Param& p : fresh) {
        if (const db::Param* old = before.find(p.name)) {
            p.value = old->value;
            p.assigned = old->assigned;
            if (withType) {
                p.type = old->type;
                p.size = old->size;
            }
        }
    }
}

db::Params paramsKeepingValues(const QString& sql, const db::Params& before)
{
    db::Params fresh = parseSqlParams(sql);
    keepParamValues(fresh, before, true);
    return fresh;
}

ClientDataset::ClientDataset(QObject* parent) : Dataset(parent) {}
ClientDataset::~ClientDataset() = default;

void ClientDataset::addFieldDef(const QString& name, FieldType type, int size, bool required, int scale)
{
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    d.required = required;
    d.scale = scale;
    m_createDefs.push_back(d);
}

void ClientDataset::clearFieldDefs()
{
    m_createDefs.clear();
}

void ClientDataset::createDataSet()
{
    if (m_createDefs.empty())
        throw DataError(QStringLiteral("%1: 没有定义字段,无法创建数据集").arg(displayName()));
    close();
    // The flag makes doOpen use the collected definitions instead of the provider. It is taken
    // back on success and on failure, or the next ordinary open would yield an empty set.
    m_create = true;
    try {
        open();
    } catch (...) {
        m_create = false;
        throw;
    }
    m_create = false;
}

void ClientDataset::setCommandText(const QString& sql)
{
    // The same text again changes nothing, so parameters obtained by fetchParams survive a
    // repeated assignment.
    if (sql == m_commandText)
        return;
    m_commandText = sql;
    m_params = paramsKeepingValues(sql, m_params);
}

void ClientDataset::fetchParams()
{
    if (!m_provider)
        throw DataError(QStringLiteral("%1: 没有数据提供者").arg(displayName()));
    db::Params fresh = m_provider->queryParams(m_commandText);
    // The provider's types and sizes stand here; only the values already assigned are carried
    // over.
    keepParamValues(fresh, m_params, false);
    m_params = fresh;
}

// Fills the dataset from the first source that applies: a pending packet, then a creation, then
// the provider. The old stamp goes first, so a failed open leaves none behind.
void ClientDataset::doOpen()
{
    m_read.reset();
    if (m_pending) {
        loadPacket(*m_pending);
        return;
    }
    if (m_create) {
        setFieldDefs(m_createDefs);
        return;
    }
    if (!m_provider)
        throw DataError(QStringLiteral("%1: 没有数据提供者,无法打开").arg(displayName()));
    // The packet size also selects the mode: zero reads all rows with parameters from the master,
    // a positive number reads in portions, and a negative one reads all rows without consulting
    // the master.
    if (m_packetRecords == 0)
        takeMasterParams();
    if (m_packetRecords > 0) {
        try {
            loadPacket(m_provider->getFirstPacket(m_commandText, m_params, m_packetRecords));
        } catch (...) {
            m_provider->closeCursor();
            throw;
        }
        // A cursor still open after the first packet means more rows may follow, and fetchMore
        // continues from there.
        m_fetching = m_provider->cursorOpen();
        return;
    }
    // The counters are taken before the query runs. A write counted while it runs then makes the
    // stamp look outdated, which costs a further read but never hides a change.
    ReadStamp stamp;
    stamp.batch = db::readBatchSerial();
    stamp.writes = db::committedWrites(readConnection());
    const bool stamped = stamp.batch != 0 && describeRead(stamp.sql, stamp.values);
    // The query's rows move over: no packet is built and no row is shared
    // with a query that only closes next.
    SqlQuery* query = m_provider->openData(m_commandText, m_params);
    try {
        loadPacket(query->fieldsPacket());
        takeRowsFrom(*query);
    } catch (...) {
        query->close();
        throw;
    }
    query->close();
    if (stamped) {
        // The stamp keeps the row pointers themselves, so repeatsLastRead can compare identities
        // instead of field values.
        stamp.rows.reserve(naturalOrder().size());
        for (std::uint32_t id : naturalOrder())
            stamp.rows.push_back(rowSlots()[id].cur);
        m_read = std::move(stamp);
    }
}

db::Connection* ClientDataset::readConnection() const
{
    SqlQuery* q = m_provider ? m_provider->dataset() : nullptr;
    return q ? q->connection() : nullptr;
}

// Describes what a complete read would execute: the SQL text and, for each parameter, whether it
// is assigned and its value. It returns false when there is no connection or a transaction is
// open.
bool ClientDataset::describeRead(QString& sql, std::vector<std::pair<bool, QVariant>>& values) const
{
    // Only reads outside an explicit transaction: its own uncommitted writes
    // are not counted.
    SqlQuery* q = m_provider ? m_provider->dataset() : nullptr;
    if (!q || !q->connection() || q->connection()->inTransaction())
        return false;
    // The dataset's own text counts only if the provider allows it and it is not blank; otherwise
    // the provider's query supplies text and parameter names.
    const bool own = m_provider->allowCommandText() && !m_commandText.trimmed().isEmpty();
    sql = own ? m_commandText : q->sql();
    const db::Params names = own ? m_provider->queryParams(m_commandText) : q->params();
    values.clear();
    for (const db::Param& p : names) {
        const db::Param* v = m_params.find(p.name);
        // A value set on this dataset comes first, then one set on the query. A name found in
        // neither is recorded as unassigned.
        if (!v)
            v = q->params().find(p.name);
        values.emplace_back(v && v->assigned, v ? v->value : QVariant());
    }
    return true;
}

// Tells whether reading again would bring back the rows already held. It takes the same read
// batch, an unchanged write count, equal SQL and values, and the very same rows in the same order;
// any difference makes it return false.
bool ClientDataset::repeatsLastRead()
{
    if (!m_read || !active() || state() != DatasetState::Browse || m_fetching || m_packetRecords > 0 || m_pending
        || m_create)
        return false;
    if (m_read->batch != db::readBatchSerial() || m_read->writes != db::committedWrites(readConnection()))
        return false;
    // The master's current values are taken over before comparing, so a move to another master
    // record shows up as a different parameter value.
    if (m_packetRecords == 0)
        takeMasterParams();
    QString sql;
    std::vector<std::pair<bool, QVariant>> values;
    if (!describeRead(sql, values) || sql != m_read->sql || values != m_read->values)
        return false;
    const auto& order = naturalOrder();
    if (order.size() != m_read->rows.size())
        return false;
    // Comparing pointers catches rows that were replaced in memory since the read, even when no
    // write was committed.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (rowSlots()[order[i]].cur.get() != m_read->rows[i].get())
            return false;
    return true;
}

void ClientDataset::doClose()
{
    m_read.reset();
    // An unfinished portioned read still holds the provider's cursor, which has to be released
    // here.
    if (m_fetching && m_provider)
        m_provider->closeCursor();
    m_fetching = false;
}

bool ClientDataset::canFetchMore() const
{
    return m_fetching && state() == DatasetState::Browse && m_provider && m_provider->cursorOpen();
}

// Adds the next portion, or with all set everything that is left, and returns the number of rows
// added. If the provider fails, fetching ends for good and the rows already loaded stay.
int ClientDataset::fetchMore(bool all)
{
    if (!canFetchMore())
        return 0;
    DataPacket p;
    try {
        p = m_provider->getNextPacket(all ? -1 : m_packetRecords);
    } catch (...) {
        m_fetching = false;
        m_provider->closeCursor();
        throw;
    }
    // The flag is updated before the test for an empty packet, so a last packet without rows also
    // ends the fetching.
    m_fetching = m_provider->cursorOpen();
    if (p.rows.empty())
        return 0;
    for (const DataPacket::Row& r : p.rows)
        addRow(r.row);
    rowsAdded();
    return int(p.rows.size());
}

void ClientDataset::loadPacket(const DataPacket& p)
{
    loadRowsFromPacket(p);
}

// Sets each parameter from the master field of the same name, so "@dept" looks for the field dept.
// Parameters without a matching field keep their value, and without an open master nothing
// changes.
void ClientDataset::takeMasterParams()
{
    Dataset* master = masterSource() ? masterSource()->dataset() : nullptr;
    if (!master || !master->active())
        return;
    for (db::Param& p : m_params) {
        QString name = p.name;
        if (name.startsWith(u'@'))
            name.remove(0, 1);
        if (Field* f = master->findField(name))
            p.setValue(f->value());
    }
}

void ClientDataset::onMasterChanged()
{
    // A detail fetched per master record re-reads its rows, unless it holds
    // changes that would be lost.
    if (m_packetRecords != 0 || !m_provider || m_params.isEmpty() || changeCount() > 0)
        return;
    // A read that fails leaves the rows and the values they were read with.
    const db::Params readWith = m_params;
    DataPacket p;
    try {
        takeMasterParams();
        // The new rows are fetched before the old ones are cleared; in the other order a failed
        // read would leave the detail empty.
        p = m_provider->getData(m_commandText, m_params);
    } catch (...) {
        m_params = readWith;
        throw;
    }
    clearRows();
    loadPacket(p);
}

void ClientDataset::refresh()
{
    // Changes already sent in the open transaction are in what is re-read.
    bool allSent = true;
    // A change counts as sent once it is marked applied or appliedDelete. A single unsent one
    // keeps the whole log, and the refresh then stops with an error.
    for (const Slot& s : rowSlots())
        if (s.cur && s.chg && s.chg->status != UpdateStatus::Unmodified && !s.chg->applied && !s.chg->appliedDelete)
            allSent = false;
    if (changeCount() > 0 && allSent)
        mergeChangeLog();
    if (changeCount() > 0)
        throw DataError(QStringLiteral("%1: 有未提交的修改,不能刷新数据").arg(displayName()));
    // When nothing can have changed, the rows stay as they are and the query is not run.
    if (repeatsLastRead())
        return;
    Dataset::refresh();
}

// Deleted rows count as well, since their slot keeps cur until the log is merged. A row both
// inserted and deleted here is counted although delta sends nothing for it, so the two numbers can
// differ.
int ClientDataset::changeCount() const
{
    if (!active())
        return 0;
    int n = 0;
    for (const Slot& s : rowSlots())
        if (s.cur && s.chg && s.chg->status != UpdateStatus::Unmodified)
            ++n;
    return n;
}

// Builds the packet of changes. A modified row yields two entries, the original marked Unmodified
// and then the new one; inserted and deleted rows yield one each. With wholeRows false, changing a
// price from 5 to 6 gives a second entry that holds only the price.
DataPacket ClientDataset::delta(bool wholeRows) const
{
    // The fields alone: the rows are the changed ones, not every row held.
    DataPacket p = fieldsPacket();
    p.delta = true;
    p.changeLog = false;
    if (!active())
        return p;
    std::vector<const Slot*> changed;
    for (const Slot& s : rowSlots())
        if (s.cur && s.chg && s.chg->status != UpdateStatus::Unmodified)
            changed.push_back(&s);
    // Slots are not necessarily in the order of editing, so the changes are sorted by sequence
    // number to be sent in the order they were made.
    std::stable_sort(changed.begin(), changed.end(), [](const Slot* a, const Slot* b) { return a->chg->seq < b->chg->seq; });
    const RowLayout& lay = layout();
    RowBuilder b(lay);
    for (const Slot* s : changed) {
        switch (s->chg->status) {
        case UpdateStatus::Modified: {
            DataPacket::Row old;
            old.row = s->chg->original;
            old.status = std::uint8_t(UpdateStatus::Unmodified);
            old.seq = s->chg->seq;
            p.rows.push_back(old);
            DataPacket::Row neu;
            if (wholeRows) {
                neu.row = s->cur;
            } else {
                // the changed row holds only what changed
                b.reset();
                for (int c = 0; c < lay.count(); ++c)
                    if (!lay.sameValue(s->chg->original.get(), s->cur.get(), c))
                        b.copyFrom(s->cur.get(), c);
                neu.row = b.finish();
            }
            neu.status = std::uint8_t(UpdateStatus::Modified);
            neu.seq = s->chg->seq;
            p.rows.push_back(neu);
            break;
        }
        case UpdateStatus::Inserted: {
            DataPacket::Row r;
            r.row = s->cur;
            r.status = std::uint8_t(UpdateStatus::Inserted);
            r.seq = s->chg->seq;
            p.rows.push_back(r);
            break;
        }
        case UpdateStatus::Deleted: {
            if (s->chg->wasInserted)
                break; // never existed outside this change log
            DataPacket::Row r;
            // A row edited before its deletion is sent with its original values, which are the
            // ones it had before the logged changes.
            r.row = s->chg->original ? s->chg->original : s->cur;
            r.status = std::uint8_t(UpdateStatus::Deleted);
            r.seq = s->chg->seq;
            p.rows.push_back(r);
            break;
        }
        default:
            break;
        }
    }
    return p;
}

// Accepts the logged changes as the new base state. Deleted rows lose their content and leave the
// natural order, but their slots remain, because ids are positions in the slot list and removing
// one would shift the rest.
void ClientDataset::mergeChangeLog()
{
    storeChanged();
    if (!active())
        return;
    checkBrowseMode();
    auto& sl = rowSlots();
    auto& nat = naturalOrder();
    bool removed = false;
    for (Slot& s : sl) {
        if (!s.chg)
            continue;
        if (s.chg->status == UpdateStatus::Deleted) {
            s.cur.reset();
            removed = true;
        }
        s.chg.reset();
    }
    if (removed)
        nat.erase(std::remove_if(nat.begin(), nat.end(), [&](std::uint32_t id) { return !sl[id].cur; }), nat.end());
    if (!m_packetStatus.empty())
        std::fill(m_packetStatus.begin(), m_packetStatus.end(), std::uint8_t(UpdateStatus::Unmodified));
    m_appliedTx = -1;
}

// Takes back every logged change: inserted rows vanish, while modified and deleted ones get their
// original row again. An edit in progress is cancelled first.
void ClientDataset::cancelUpdates()
{
    storeChanged();
    if (!active())
        return;
    if (state() == DatasetState::Edit || state() == DatasetState::Insert)
        cancel();
    auto& sl = rowSlots();
    auto& nat = naturalOrder();
    // The position is remembered so that the rebuilt view can return to it; UINT32_MAX stands for
    // no row.
    const Bookmark keep = bookmark();
    bool removed = false;
    bool logged = false;
    for (Slot& s : sl) {
        if (!s.chg)
            continue;
        logged = true;
        switch (s.chg->status) {
        case UpdateStatus::Inserted:
            s.cur.reset();
            removed = true;
            break;
        case UpdateStatus::Modified:
        case UpdateStatus::Deleted:
            // A row inserted here and edited or deleted afterwards has no earlier state to go back
            // to, so it is removed like a plain insert.
            if (s.chg->wasInserted) {
                s.cur.reset();
                removed = true;
            } else if (s.chg->original) {
                s.cur = s.chg->original;
            }
            break;
        default:
            break;
        }
        s.chg.reset();
    }
    m_appliedTx = -1;
    // Nothing logged: the rows are as they were, nothing to show again.
    if (!logged)
        return;
    if (removed)
        nat.erase(std::remove_if(nat.begin(), nat.end(), [&](std::uint32_t id) { return !sl[id].cur; }), nat.end());
    rebuildView(keep.isValid() ? std::uint32_t(keep.id) : UINT32_MAX);
    notifyDataChanged();
}

// Undoes the changes of the current row only. It acts on modified rows that have an original;
// inserted and deleted ones are left for cancelUpdates.
void ClientDataset::revertRecord()
{
    storeChanged();
    if (!active())
        return;
    if (state() == DatasetState::Edit)
        cancel();
    const std::uint32_t id = currentId();
    if (id == UINT32_MAX)
        return;
    Slot& s = rowSlots()[id];
    if (!s.chg || s.chg->status != UpdateStatus::Modified || !s.chg->original)
        return;
    s.cur = s.chg->original;
    s.chg.reset();
    rebuildView(id);
    notifyDataChanged();
}

// Sends the log through the provider and returns the provider's count. With nothing logged it
// returns 0 before either of the two hooks runs.
int ClientDataset::applyUpdates()
{
    if (!active())
        throw DataError(QStringLiteral("%1: 数据集没有打开").arg(displayName()));
    if (!m_provider)
        throw DataError(QStringLiteral("%1: 没有数据提供者,无法提交更新").arg(displayName()));
    checkBrowseMode();
    if (changeCount() == 0)
        return 0;
    if (beforeApplyUpdates)
        beforeApplyUpdates(*this);
    db::Connection* conn = m_provider->dataset() ? m_provider->dataset()->connection() : nullptr;
    // This is asked before the provider runs, so that it reflects the caller's transaction. Inside
    // one the log is kept, since a rollback would undo the writes; refresh merges it once all
    // changes are marked as sent.
    const bool outer = conn && conn->inTransaction();
    const int n = m_provider->applyUpdates(*this);
    if (!outer)
        mergeChangeLog();
    else
        notifyDataChanged();
    if (afterApplyUpdates)
        afterApplyUpdates(*this);
    return n;
}

DataPacket ClientDataset::data() const
{
    return toPacket(true);
}

void ClientDataset::setData(const DataPacket& packet)
{
    close();
    // Only the address of the caller's packet is kept, and only while open runs. Both ways out
    // clear it, or a later open would read a packet that may be gone.
    m_pending = &packet;
    try {
        open();
    } catch (...) {
        m_pending = nullptr;
        throw;
    }
    m_pending = nullptr;
}

QByteArray ClientDataset::saveToBytes(bool withChangeLog) const
{
    if (!active())
        throw DataError(QStringLiteral("%1: 数据集没有打开,无法保存").arg(displayName()));
    // The call can change the dataset's state, hence the cast in a const method.
    const_cast<ClientDataset*>(this)->checkBrowseMode();
    return toPacket(withChangeLog).toBytes();
}

void ClientDataset::loadFromBytes(QByteArrayView bytes)
{
    const DataPacket p = DataPacket::fromBytes(bytes);
    setData(p);
}

void ClientDataset::saveToStream(QIODevice& out, bool withChangeLog) const
{
    const QByteArray b = saveToBytes(withChangeLog);
    // A short write counts as a failure too, not only an error return.
    if (out.write(b) != b.size())
        throw DataError(QStringLiteral("写入数据失败: %1").arg(out.errorString()));
}

void ClientDataset::loadFromStream(QIODevice& in)
{
    // Everything from the current position to the end is taken as one packet, so the stream must
    // hold nothing else after it.
    const QByteArray b = in.readAll();
    loadFromBytes(b);
}

} // namespace rv

#include "moc_clientdataset.cpp"
