/*
 * Keeps records in slots addressed by a fixed id, with two lists of ids over them: m_natural in
 * the order of loading and inserting, m_view with the records shown after master range, filter and
 * sort. m_cur is a position in the view; an edit works on a separate buffer until post builds a
 * row from it. Version counters tell caches when rows or view have changed. Reading a record other
 * than the current one goes through readingRecord, which redirects the fields for a while. Data
 * sources carry changes to controls and to detail datasets, which rebuild their views from the
 * master's values.
 */
#include "platform/data/dataset.h"

#include "platform/data/datapacket.h"
#include "platform/data/filterexpr.h"
#include "platform/data/key_order.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/process.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <exception>
#include <system_error>
#include <thread>

namespace rv {

namespace {
// Ids are slot numbers counted from 0, so the largest value is free to mean no record.
constexpr std::uint32_t kNoId = UINT32_MAX;

// Blank parts vanish: "A; ;B" gives A and B, and a blank text gives an empty list, which callers
// take as no index or no master link.
QStringList splitNames(const QString& names)
{
    QStringList out;
    for (const QString& part : names.split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}
} // namespace

Dataset::Dataset(QObject* parent) : QObject(parent) {}

// The sources may outlive the dataset. Their pointer is cleared here, so that their own destructor
// does not call removeDataSource on an object that is gone.
Dataset::~Dataset()
{
    for (DataSource* ds : std::as_const(m_sources))
        ds->m_dataset = nullptr;
    for (auto& c : m_masterConns)
        disconnect(c);
}

// --- fields ------------------------------------------------------------------

QString Dataset::displayName() const
{
    return objectName().isEmpty() ? QStringLiteral("数据集") : objectName();
}

Field* Dataset::field(int i) const
{
    if (i < 0 || i >= int(m_fields.size()))
        throw DataError(QStringLiteral("%1: 字段序号 %2 超出范围(共 %3 个字段)")
                            .arg(displayName())
                            .arg(i)
                            .arg(m_fields.size()));
    return m_fields[size_t(i)];
}

namespace {

// Equal names ignoring case, as QStringView::compare with Qt::CaseInsensitive
// says, but pairs of ASCII characters are settled here (ASCII folds only
// within ASCII); anything else goes to Qt. Case folding maps each character
// to one character, so names of another length never match.
bool sameFieldName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // One character outside ASCII on either side is enough to ask Qt, since such a character
        // may fold to an ASCII one: the Kelvin sign folds to k. The units before it already
        // matched, so comparing the entire names again gives the same answer.
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

} // namespace

Field* Dataset::findField(const QString& name) const
{
    // Called several times for every control and every value shown: no
    // copies, no calls per character.
    const QStringView n = QStringView(name).trimmed();
    const auto same = [n](const Field* f) { return sameFieldName(f->fieldName(), n); };
    for (Field* f : m_fields)
        if (same(f))
            return f;
    // A calculated field enters m_fields only at the next setFieldDefs. While the dataset is
    // closed it is found in m_calcDefs, so that it can be set up before opening.
    if (!active()) {
        for (const auto& f : m_calcDefs)
            if (same(f.get()))
                return f.get();
    }
    return nullptr;
}

Field* Dataset::fieldByName(const QString& name) const
{
    Field* f = findField(name);
    if (!f)
        throw DataError(QStringLiteral("%1: 字段“%2”不存在").arg(displayName(), name));
    return f;
}

QList<Field*> Dataset::fields() const
{
    QList<Field*> out;
    for (Field* f : m_fields)
        out << f;
    return out;
}

QStringList Dataset::fieldNames() const
{
    QStringList out;
    for (const auto& f : m_fields)
        out << f->fieldName();
    return out;
}

// Allowed only while closed, since the list of fields is put together on opening. The field's
// column number counts within m_calcDefs, not within the stored row, so code must ask isCalculated
// before using column() on the layout. The dataset owns the field; the pointer returned is for
// setting it up. It has no provider flags.
Field* Dataset::addCalculatedField(const QString& name, FieldType type, int size, int scale)
{
    if (active())
        throw DataError(QStringLiteral("数据集打开时不能添加计算字段"));
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    d.scale = scale;
    auto f = std::make_unique<Field>(this, d, FieldKind::Calculated, int(m_calcDefs.size()));
    f->setProviderFlags({});
    Field* raw = f.get();
    m_calcDefs.push_back(std::move(f));
    return raw;
}

void Dataset::setFieldDefs(const std::vector<FieldDef>& defs)
{
    // Fields of the same name and type keep their settings and hooks across
    // reopening, so handlers bound once stay bound.
    std::vector<std::unique_ptr<Field>> old = std::move(m_dataFields);
    m_dataFields.clear();
    m_fields.clear();
    m_defs = defs;
    m_layout = RowLayout(defs);
    // Marks the fields created by this call. loadRowsFromPacket gives the packet's read-only,
    // hidden and provider settings to these alone, so a reused field keeps what the program set on
    // it.
    m_newFields.assign(defs.size(), false);
    for (size_t i = 0; i < defs.size(); ++i) {
        std::unique_ptr<Field> f;
        for (auto& o : old) {
            // An old field that has been taken leaves a null behind, so two new definitions cannot
            // claim the same one. Old fields that match nothing are destroyed on return, and
            // pointers to them end there.
            if (o && o->fieldName().compare(defs[i].name, Qt::CaseInsensitive) == 0 && o->dataType() == defs[i].type) {
                f = std::move(o);
                // Required adds up over reopenings: a field once required stays so even when the
                // new definition does not ask for it.
                const bool req = f->m_def.required;
                f->m_def = defs[i];
                f->m_def.required = req || defs[i].required;
                break;
            }
        }
        if (!f) {
            f = std::make_unique<Field>(this, defs[i], FieldKind::Data, int(i));
            m_newFields[i] = true;
        }
        // The column is the place in the stored row, the index the place in m_fields. They agree
        // for stored fields and part for calculated ones, which follow: with three stored fields
        // the first calculated one has column 0 and index 3.
        f->m_column = int(i);
        f->m_index = int(m_fields.size());
        m_fields.push_back(f.get());
        m_dataFields.push_back(std::move(f));
    }
    for (auto& c : m_calcDefs) {
        c->m_index = int(m_fields.size());
        m_fields.push_back(c.get());
    }
}

// --- store -------------------------------------------------------------------

void Dataset::clearRows()
{
    // The arrays keep their capacity: a dataset opened again (the query behind
    // a provider, a script's cursor) refills them in place, where fresh large
    // blocks would be mapped, faulted in and unmapped on every open.
    m_slots.clear();
    m_natural.clear();
    m_view.clear();
    // Both counters move even when there was nothing to clear. Numbers held for the old rows carry
    // the old counts and so are not taken for the rows that come next.
    ++m_viewVersion;
    ++m_storeVersion;
    m_sorted = SortedStore{};
    m_packetStatus.clear();
    m_showDeleted = false;
    m_cur = -1;
}

void Dataset::reserveRows(std::size_t n)
{
    m_slots.reserve(n);
    m_natural.reserve(n);
}

std::uint32_t Dataset::addRow(RowRef row)
{
    // The id is the slot's index. Deleting a record empties or marks its slot but does not remove
    // it, so ids, and the bookmarks made of them, mean the same record until the rows are cleared.
    // The view is not touched: finishLoad or rowsAdded brings the new rows into it.
    const auto id = std::uint32_t(m_slots.size());
    m_slots.push_back(Slot{std::move(row), nullptr});
    m_natural.push_back(id);
    ++m_storeVersion;
    return id;
}

void Dataset::finishLoad()
{
    // The order matters: the filter and the index names are resolved to fields first, because
    // building the view uses both. The state must not be inactive here, or compileFilter would
    // leave the dataset without its filter.
    compileFilter();
    rebuildIndexColumns();
    rebuildView(kNoId);
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

void Dataset::rowsAdded()
{
    // For rows appended to an open dataset. The view is built again around the current record,
    // which clears the begin and end marks; the begin mark is put back only if it stood before and
    // the record is still the first.
    const bool bof = m_bof;
    rebuildView(currentId());
    m_bof = bof && m_cur <= 0;
    notifyDataChanged();
}

// Gives no record while one is being appended, since m_cur then stands one past the end of the
// view. During an insert in the middle it gives the record in front of which the new one will go.
std::uint32_t Dataset::currentId() const
{
    if (m_state == DatasetState::Inactive || m_cur < 0 || m_cur >= int(m_view.size()))
        return kNoId;
    return m_view[size_t(m_cur)];
}

std::size_t Dataset::rowCapacityBytes() const
{
    if (!active())
        return 0;
    std::size_t n = m_slots.capacity() * sizeof(Slot) + m_natural.capacity() * 4 + m_view.capacity() * 4;
    for (const Slot& s : m_slots) {
        // Counts each row and each original in full, also when a packet or another holder shares
        // them, so the sum is an estimate and not what closing would free.
        if (s.cur)
            n += sizeof(RowBuf) + s.cur.get()->size;
        if (s.chg)
            n += sizeof(ChangeInfo) + (s.chg->original ? sizeof(RowBuf) + s.chg->original.get()->size : 0);
    }
    return n;
}

// The definitions go out with the settings the fields have now, not as they were given, so a field
// made read-only or hidden since opening is so in the packet too.
DataPacket Dataset::fieldsPacket() const
{
    DataPacket p;
    p.delta = m_showDeleted;
    for (size_t i = 0; i < m_defs.size(); ++i) {
        PacketField pf;
        pf.def = m_defs[i];
        if (i < m_dataFields.size()) {
            const Field& f = *m_dataFields[i];
            pf.def.required = f.required();
            pf.readOnly = f.readOnly();
            pf.hidden = !f.visible();
            pf.providerFlags = std::uint8_t(f.providerFlags().toInt());
        }
        p.fields.push_back(pf);
    }
    return p;
}

// Goes by the natural order, so filter, sort and master range have no say in what a packet holds.
// Emptied slots are passed over. Rows are shared with the packet, not copied.
DataPacket Dataset::toPacket(bool withChangeLog) const
{
    DataPacket p = fieldsPacket();
    p.changeLog = withChangeLog;
    if (!active())
        return p;
    p.rows.reserve(m_natural.size());
    for (std::uint32_t id : m_natural) {
        const Slot& s = m_slots[id];
        if (!s.cur)
            continue;
        DataPacket::Row r;
        if (s.chg) {
            // Without the log a packet has no way to mark the row as deleted, so the row is left
            // out. With the log it goes along under its status, and with it the change that is
            // still pending.
            if (!withChangeLog && s.chg->status == UpdateStatus::Deleted && !m_showDeleted)
                continue;
            if (withChangeLog) {
                r.status = std::uint8_t(s.chg->status);
                r.seq = s.chg->seq;
                r.original = s.chg->original;
            }
        }
        // A dataset loaded from a change set has its statuses here, one per slot, and they replace
        // the one taken from the log.
        if (!m_packetStatus.empty())
            r.status = m_packetStatus[id];
        r.row = s.cur;
        p.rows.push_back(std::move(r));
    }
    return p;
}

// Moves the rows out of the other dataset, which must not go on being used as if it still had
// them. The columns are not compared, so both must already have the same layout, or the rows would
// be read wrongly. Building the view is left to the caller.
void Dataset::takeRowsFrom(Dataset& from)
{
    if (!from.active())
        return;
    // Rows as read (no change log, no statuses, natural order the store's
    // order) go over as whole arrays.
    bool plain = m_slots.empty() && from.m_packetStatus.empty() && !from.m_showDeleted &&
                 from.m_natural.size() == from.m_slots.size();
    for (std::size_t i = 0; plain && i < from.m_natural.size(); ++i)
        plain = from.m_natural[i] == i && from.m_slots[i].cur && !from.m_slots[i].chg;
    if (plain) {
        // Swapped instead of assigned, so the other dataset receives this one's emptied arrays
        // with their capacity and can fill them at its next read.
        m_slots.swap(from.m_slots);
        m_natural.swap(from.m_natural);
        from.m_slots.clear();
        from.m_natural.clear();
        ++m_storeVersion;
        ++from.m_storeVersion;
        return;
    }
    reserveRows(m_slots.size() + from.m_natural.size());
    for (std::uint32_t id : from.m_natural) {
        Slot& s = from.m_slots[id];
        if (!s.cur)
            continue;
        // The row deleted in the other dataset ends here: only the rows are taken over, not the
        // change log that would have kept track of the deletion.
        if (s.chg && s.chg->status == UpdateStatus::Deleted && !from.m_showDeleted)
            continue;
        const std::uint8_t status = from.m_packetStatus.empty() ? 0 : from.m_packetStatus[id];
        addRow(std::move(s.cur));
        if (from.m_showDeleted)
            m_packetStatus.push_back(status);
    }
}

void Dataset::loadRowsFromPacket(const DataPacket& p)
{
    setFieldDefs(p.fieldDefs());
    for (size_t i = 0; i < p.fields.size() && i < m_dataFields.size(); ++i) {
        // A field that was reused keeps the settings it has, so that loading new data does not
        // undo what the program has set.
        if (!m_newFields[i])
            continue;
        Field& f = *m_dataFields[i];
        f.setReadOnly(p.fields[i].readOnly);
        f.setVisible(!p.fields[i].hidden);
        f.setProviderFlags(ProviderFlags::fromInt(p.fields[i].providerFlags));
    }
    reserveRows(p.rows.size());
    m_showDeleted = p.delta;
    std::uint32_t maxSeq = 0;
    for (const DataPacket::Row& r : p.rows) {
        const std::uint32_t id = addRow(r.row);
        if (p.delta) {
            // Kept in step with the slots: the status at a given place belongs to the id of that
            // place, which is why rows are added in the packet's order.
            m_packetStatus.push_back(r.status);
        } else if (p.changeLog && r.status != 0) {
            auto chg = std::make_unique<ChangeInfo>();
            chg->status = UpdateStatus(r.status);
            chg->seq = r.seq;
            chg->original = r.original;
            // A packet may mark a row as changed without sending its original. The row itself then
            // serves as one, so that code asking for the old value finds something to read.
            if ((chg->status == UpdateStatus::Modified || chg->status == UpdateStatus::Deleted) && !chg->original)
                chg->original = r.row;
            maxSeq = std::max(maxSeq, r.seq);
            m_slots[id].chg = std::move(chg);
        }
    }
    // Raised to the highest number loaded, so that changes made from now on can be numbered after
    // those in the packet.
    m_seq = std::max(m_seq, maxSeq);
}

// --- lifecycle ---------------------------------------------------------------

void Dataset::setState(DatasetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notifyState();
}

// Opening an open dataset does nothing. beforeOpen runs ahead of the try block, so an error from
// it leaves the closed dataset as it was. An error while reading or building the view closes the
// dataset, clears the rows and is passed on. afterOpen and afterScroll come last, when the dataset
// is already open, and an error from them leaves it open.
void Dataset::open()
{
    if (active())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    try {
        clearRows();
        doOpen();
        // Set before finishLoad, because compileFilter and currentId treat an inactive dataset as
        // having nothing to work on.
        m_state = DatasetState::Browse;
        finishLoad();
    } catch (...) {
        m_state = DatasetState::Inactive;
        clearRows();
        throw;
    }
    notifyState();
    notifyDataChanged();
    if (afterOpen)
        afterOpen(*this);
    if (!m_view.empty() && afterScroll)
        afterScroll(*this);
}

void Dataset::close()
{
    if (!active())
        return;
    if (beforeClose)
        beforeClose(*this);
    // An edit in progress is dropped without being posted or cancelled, so no post or cancel
    // handler runs. Who wants to keep it must post before closing.
    m_edit.clear();
    m_state = DatasetState::Inactive;
    doClose();
    clearRows();
    m_calc.clear();
    m_bof = m_eof = true;
    notifyState();
    notifyDataChanged();
    if (afterClose)
        afterClose(*this);
}

namespace {

// Rows kept from before a read fit the dataset again only while its columns
// are the same.
bool readSameColumns(const std::vector<FieldDef>& a, const std::vector<FieldDef>& b)
{
    // Lists of different length are unequal too, since both ends are given. Whether a column is
    // required is left out: it does not change how a stored row is read.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FieldDef& x, const FieldDef& y) {
        return x.name == y.name && x.type == y.type && x.size == y.size && x.scale == y.scale;
    });
}

} // namespace

// A read's result set aside, so that it can be shown again without reading. The rows are held by
// slot, emptied slots included, because the ids in natural and view are slot numbers and would
// otherwise point at the wrong rows.
struct Dataset::KeptRows {
    std::vector<RowRef> rows; // by slot
    std::vector<std::uint32_t> natural, view;
    std::vector<FieldDef> defs;
    int cur = -1;
};

std::shared_ptr<Dataset::KeptRows> Dataset::keepRows() const
{
    // Gives nullptr whenever the rows alone would not tell the state: while a record is edited,
    // for a change set with statuses, and below as soon as one row has a pending change.
    // restoreRows makes slots without a change log, so that change would be lost.
    if (!active() || editing() || !m_packetStatus.empty() || m_showDeleted)
        return nullptr;
    auto kept = std::make_shared<KeptRows>();
    kept->rows.reserve(m_slots.size());
    for (const Slot& s : m_slots) {
        if (s.chg && s.chg->status != UpdateStatus::Unmodified)
            return nullptr;
        kept->rows.push_back(s.cur);
    }
    kept->natural = m_natural;
    kept->view = m_view;
    kept->defs = m_defs;
    kept->cur = m_cur;
    return kept;
}

// Opens a closed dataset on the kept rows. doOpen, beforeOpen and afterOpen do not run, and the
// view is taken over as it was instead of being filtered and sorted again. It gives false,
// changing nothing, when the dataset is open or its columns differ; the caller must then open it
// in the usual way. The kept rows are shared, so they can be restored more than once.
bool Dataset::restoreRows(const std::shared_ptr<KeptRows>& kept)
{
    if (!kept || active() || !readSameColumns(kept->defs, m_defs))
        return false;
    clearRows();
    m_slots.reserve(kept->rows.size());
    for (const RowRef& r : kept->rows)
        m_slots.push_back(Slot{r, nullptr});
    m_natural = kept->natural;
    m_view = kept->view;
    ++m_viewVersion;
    m_state = DatasetState::Browse;
    if (!m_view.empty()) {
        // The position is clamped to the view before it is used, and calcCurrent needs it in place
        // because calculated values are not among the things kept.
        m_cur = std::clamp(kept->cur, 0, int(m_view.size()) - 1);
        m_bof = m_eof = false;
        calcCurrent();
    }
    notifyState();
    notifyDataChanged();
    if (!m_view.empty() && afterScroll)
        afterScroll(*this);
    return true;
}

void Dataset::refresh()
{
    if (!active())
        return;
    // A pending edit is posted or cancelled first, as the rows it belongs to are about to be
    // replaced. An error from the post stops the refresh before anything is closed.
    checkBrowseMode();
    // The place is remembered as a number. The rows read anew get new ids, so the old id would say
    // nothing; after the read the same position is taken, or the last one if there are fewer rows.
    const int pos = m_cur;
    doClose();
    // While a step the user may stop runs, the rows read before wait aside
    // until the new ones are in: a stopped read gives them back and the page
    // stays as it was. (Both are held meanwhile; without a step nothing can
    // stop the read halfway, and the old rows go first.)
    std::vector<Slot> keptSlots;
    std::vector<std::uint32_t> keptNatural, keptView;
    std::vector<std::uint8_t> keptStatus;
    const bool keptShowDeleted = m_showDeleted;
    const bool keep = LongStep::running();
    const std::vector<FieldDef> keptDefs = keep ? m_defs : std::vector<FieldDef>{};
    if (keep) {
        // Swapping empties the members, so the clearRows that follows has no rows left to drop.
        // The state stays as it is throughout, which finishLoad needs to build the filter.
        keptSlots.swap(m_slots);
        keptNatural.swap(m_natural);
        keptView.swap(m_view);
        keptStatus.swap(m_packetStatus);
    }
    clearRows();
    try {
        doOpen();
        finishLoad();
    } catch (const Abort&) {
        clearRows();
        // The stopped read may already have set new columns. The old rows can then no longer be
        // read by the layout, and closing is the only consistent state left.
        if (!keep || !readSameColumns(keptDefs, m_defs)) {
            m_state = DatasetState::Inactive;
            notifyState();
            notifyDataChanged();
            throw;
        }
        m_slots.swap(keptSlots);
        m_natural.swap(keptNatural);
        m_view.swap(keptView);
        ++m_viewVersion;
        // clearRows and the broken-off read have moved the counters since the old rows were in
        // place. Moving them once more keeps values cached in between from being matched to the
        // rows put back.
        ++m_storeVersion;
        m_packetStatus.swap(keptStatus);
        m_showDeleted = keptShowDeleted;
        if (!m_view.empty()) {
            m_cur = std::clamp(pos, 0, int(m_view.size()) - 1);
            m_bof = m_eof = false;
            calcCurrent();
        }
        notifyDataChanged();
        // Passed on although the old rows are back, so that the caller learns that nothing new was
        // read.
        throw;
    } catch (...) {
        m_state = DatasetState::Inactive;
        clearRows();
        notifyState();
        notifyDataChanged();
        throw;
    }
    if (!m_view.empty()) {
        m_cur = std::clamp(pos, 0, int(m_view.size()) - 1);
        m_bof = m_eof = false;
        calcCurrent();
    }
    notifyDataChanged();
}

// --- values ------------------------------------------------------------------

QVariant Dataset::readValue(std::uint32_t id, const Field& f) const
{
    // Calculated values are not stored by record, so the id plays no part for them. They come from
    // the set worked out for the record being read, or from that of the current record; outside
    // what has been worked out the value is null.
    if (f.isCalculated())
        return m_reading ? m_readCalc[size_t(f.column())] : (size_t(f.column()) < m_calc.size() ? m_calc[size_t(f.column())] : QVariant());
    if (id == kNoId || id >= m_slots.size() || !m_slots[id].cur)
        return QVariant();
    return m_layout.value(m_slots[id].cur.get(), f.column());
}

// Goes over the records shown and then, if asked, over the deleted ones still held in their slots.
// Those are taken without asking the filter or the master range. A dataset that shows its deleted
// rows already has them in the view, so the second pass is left out and they are not visited
// twice.
void Dataset::forEachStoredValue(const Field& f, bool withDeleted,
                                 const std::function<void(const QVariant&)>& fn) const
{
    if (f.isCalculated() || m_state == DatasetState::Inactive)
        return;
    for (std::uint32_t id : m_view)
        fn(readValue(id, f));
    if (!withDeleted || m_showDeleted)
        return;
    for (std::uint32_t id = 0; id < m_slots.size(); ++id) {
        const Slot& s = m_slots[id];
        if (s.cur && s.chg && s.chg->status == UpdateStatus::Deleted)
            fn(readValue(id, f));
    }
}

namespace {
// Gives -1 for null and for text that is not a whole number as such: "007" gives 7, "12A" gives
// -1. The caller looks for a maximum, so -1 simply does not count.
int wholeNumberIn(const QVariant& v)
{
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : -1;
}
} // namespace

// Reads every stored value once and keeps the result by column with the two version counts it was
// found under. It is good as long as neither count has moved; keepHeldNumbers carries it over a
// post. -1 means that there is no whole number in the column.
int Dataset::highestNumberHeld(const Field& f) const
{
    if (f.isCalculated())
        return -1; // nothing of it is stored
    auto it = std::find_if(m_heldNumbers.begin(), m_heldNumbers.end(),
        [&](const HeldNumber& h) { return h.column == f.column(); });
    if (it != m_heldNumbers.end() && it->store == m_storeVersion && it->view == m_viewVersion)
        return it->highest;
    int highest = -1;
    forEachStoredValue(f, true, [&](const QVariant& v) { highest = std::max(highest, wholeNumberIn(v)); });
    if (it == m_heldNumbers.end())
        it = m_heldNumbers.insert(m_heldNumbers.end(), HeldNumber{f.column()});
    it->store = m_storeVersion;
    it->view = m_viewVersion;
    it->highest = highest;
    return highest;
}

// A post brings one record's numbers: each number kept before it takes the
// record's in. Only a record that no longer shows, or whose number was the
// highest and went down, needs every record read again.
void Dataset::keepHeldNumbers(quint64 storeBefore, quint64 viewBefore, std::uint32_t id, const RowRef& before, bool shown)
{
    for (HeldNumber& h : m_heldNumbers) {
        // A number that was out of date before the post stays so. Stamping it with the new counts
        // would make an old result look current.
        if (h.store != storeBefore || h.view != viewBefore)
            continue;
        const int now = wholeNumberIn(m_layout.value(m_slots[id].cur.get(), h.column));
        const int was = before ? wholeNumberIn(m_layout.value(before.get(), h.column)) : -1;
        // With 12 as the highest, changing that record to 15 gives 15 at once. Changing it to 9
        // leaves open whether another record also has 12 or which number is next, so the entry
        // keeps its old counts and the next question reads all records.
        if (!shown || (was == h.highest && now < was))
            continue;
        h.highest = std::max(h.highest, now);
        h.store = m_storeVersion;
        h.view = m_viewVersion;
    }
}

QVariant Dataset::fieldValue(const Field& f) const
{
    if (m_state == DatasetState::Inactive)
        return QVariant();
    // The record being read comes before the edit buffer, which belongs to the current record
    // alone. Without this order a filter or a grid asking for another row would be given the
    // values being typed.
    if (m_reading)
        return readValue(m_readId, f);
    if (f.isCalculated())
        return size_t(f.column()) < m_calc.size() ? m_calc[size_t(f.column())] : QVariant();
    if (!m_edit.empty())
        return m_edit[size_t(f.column())];
    return readValue(currentId(), f);
}

bool Dataset::fieldIsNull(const Field& f) const
{
    // The usual case asks the stored row directly and so makes no QVariant. During an edit, while
    // another record is read, or for a calculated field, the answer has to come from fieldValue.
    if (!f.isCalculated() && !m_reading && m_edit.empty()) {
        const std::uint32_t id = currentId();
        if (id == kNoId || !m_slots[id].cur)
            return true;
        return m_layout.isNull(m_slots[id].cur.get(), f.column());
    }
    const QVariant v = fieldValue(f);
    return !v.isValid() || v.isNull();
}

bool Dataset::fieldStoredText(const Field& f, QStringView& text) const
{
    // False means that this shortcut does not apply and the caller has to take fieldValue; a null
    // is answered with true and an empty text. The text points into the stored row, so it is good
    // only while that row is held, not beyond a post or a refresh.
    if (m_state == DatasetState::Inactive || m_reading || f.isCalculated() || !m_edit.empty())
        return false;
    const FieldType t = f.dataType();
    if (t != FieldType::String && t != FieldType::FixedChar && t != FieldType::Memo)
        return false;
    text = QStringView();
    const std::uint32_t id = currentId();
    if (id == kNoId || !m_slots[id].cur || m_layout.isNull(m_slots[id].cur.get(), f.column()))
        return true;
    int n = 0;
    const char16_t* s = m_layout.text(m_slots[id].cur.get(), f.column(), &n);
    text = QStringView(s, n);
    return true;
}

QVariant Dataset::fieldOldValue(const Field& f) const
{
    return valueBefore(f, m_state == DatasetState::Edit);
}

QVariant Dataset::fieldStoredValue(const Field& f) const
{
    return valueBefore(f, false);
}

// The two callers differ only during an edit. A field fetched as A, posted as B and now being
// changed to C gives B as its old value and A as its stored value; once back in browsing both give
// A. A record inserted and not yet merged has no stored value, so null comes back for it.
QVariant Dataset::valueBefore(const Field& f, bool beforeThisEdit) const
{
    if (f.isCalculated())
        return fieldValue(f);
    if (m_state == DatasetState::Insert)
        return QVariant();
    const std::uint32_t id = m_reading ? m_readId : currentId();
    if (id == kNoId)
        return QVariant();
    const Slot& s = m_slots[id];
    if (!beforeThisEdit && s.chg) {
        if (s.chg->status == UpdateStatus::Inserted)
            return QVariant();
        if (s.chg->original)
            return m_layout.value(s.chg->original.get(), f.column());
    }
    return m_layout.value(s.cur.get(), f.column());
}

void Dataset::setFieldValue(Field& f, const QVariant& v)
{
    if (f.isCalculated()) {
        // The state is the permission: calcCurrent and the other places that run the handler set
        // it for as long as the handler runs, and a calculated value set at another time is
        // refused.
        if (m_state != DatasetState::CalcFields)
            throw DataError(QStringLiteral("计算字段“%1”只能在计算事件中赋值").arg(f.fieldName()));
        // The handler does not know which record it works for. The values go to the set of the
        // record being read, if there is one, else to that of the current record.
        std::vector<QVariant>& target = m_reading ? m_readCalc : m_calc;
        target[size_t(f.column())] = coerceValue(v, f.dataType(), f.scale(), f.displayLabel());
        return;
    }
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        throw DataError(QStringLiteral("%1: 数据集不在编辑或新增状态").arg(displayName()));
    if (f.readOnly())
        throw DataError(QStringLiteral("字段“%1”只读,不能修改").arg(f.displayLabel()));
    QVariant c = coerceValue(v, f.dataType(), f.scale(), f.displayLabel());
    QVariant& slot = m_edit[size_t(f.column())];
    QVariant old = slot;
    // Stored before the check, so that onValidate reads the new value through the field as usual.
    // If the handler throws, the old value goes back and the error passes on, with none of the
    // steps below having run.
    slot = c;
    if (f.onValidate) {
        try {
            f.onValidate(f);
        } catch (...) {
            m_edit[size_t(f.column())] = old;
            throw;
        }
    }
    // Set only after the value has passed. Calculated fields come next, so that onChange,
    // afterValueChange and the controls already see them worked out from the new value.
    m_modified = true;
    calcCurrent();
    if (f.onChange)
        f.onChange(f);
    if (afterValueChange)
        afterValueChange(f);
    notifyRecord(&f);
}

// Works out all calculated fields of the current record anew. They start as null each time, so a
// handler that skips a field leaves it null and not at the value of the record before. The handler
// runs in the CalcFields state, which lets setFieldValue accept them, and the state is put back
// also when the handler throws.
void Dataset::calcCurrent()
{
    const size_t n = m_calcDefs.size();
    m_calc.assign(n, QVariant());
    if (n == 0 || !onCalcFields || (currentId() == kNoId && m_edit.empty()))
        return;
    const DatasetState prev = m_state;
    m_state = DatasetState::CalcFields;
    try {
        onCalcFields(*this);
    } catch (...) {
        m_state = prev;
        throw;
    }
    m_state = prev;
}

// Makes every field read inside body answer for the given record while the current one stays where
// it is. The redirection before it and its calculated values are saved and put back, on an error
// too, so calls can nest, as when a handler asks for a value of a further record. The calculated
// values start as null; body has to run the handler if it needs them.
template <typename Body>
void Dataset::readingRecord(std::uint32_t id, Body&& body) const
{
    const bool prevReading = m_reading;
    const std::uint32_t prevId = m_readId;
    std::vector<QVariant> prevCalc;
    prevCalc.swap(m_readCalc);
    m_reading = true;
    m_readId = id;
    try {
        m_readCalc.assign(m_calcDefs.size(), QVariant());
        body();
    } catch (...) {
        m_reading = prevReading;
        m_readId = prevId;
        m_readCalc.swap(prevCalc);
        throw;
    }
    m_reading = prevReading;
    m_readId = prevId;
    m_readCalc.swap(prevCalc);
}

// Evaluates calculated fields, the filter and the handler for one stored row.
bool Dataset::recordAccepted(std::uint32_t id) const
{
    // A filter's plain equalities are tried on the stored row first: a
    // filter over a large cache refuses most rows without building values.
    if (m_filterExpr && id < m_slots.size() && m_slots[id].cur) {
        const RowBuf* row = m_slots[id].cur.get();
        const Qt::CaseSensitivity cs = m_filterExpr->caseInsensitive() ? Qt::CaseInsensitive : Qt::CaseSensitive;
        for (const FilterExpr::Equality& e : m_filterExpr->equalities()) {
            const Field& f = *m_fields[size_t(e.field)];
            // An equality that cannot be tried on the stored form is left to the full expression
            // below, which judges the entire filter anyway. This loop may only refuse rows early,
            // not accept them.
            if (f.isCalculated() || f.dataType() != e.type)
                continue;
            const int col = f.column();
            // A null meets none of these equalities, so the row is out at once.
            if (m_layout.isNull(row, col))
                return false;
            if (e.numeric) {
                if (!(Decimal(m_layout.intValue(row, col), 0) == e.number))
                    return false;
            } else {
                int n = 0;
                const char16_t* t = m_layout.text(row, col, &n);
                if (QStringView(t, n).compare(e.text, cs) != 0)
                    return false;
            }
        }
    }
    // The handlers take a dataset they may write to, while this method is const. What they change
    // is the state and the calculated values of the redirected record, and both are put back.
    auto* self = const_cast<Dataset*>(this);
    bool ok = true;
    readingRecord(id, [&] {
        // Calculated fields come first because the expression and the filter handler may both read
        // them. The handler is asked last and only for rows the expression has let through.
        if (!m_calcDefs.empty() && onCalcFields) {
            const DatasetState prev = m_state;
            self->m_state = DatasetState::CalcFields;
            try {
                self->onCalcFields(*self);
            } catch (...) {
                self->m_state = prev;
                throw;
            }
            self->m_state = prev;
        }
        if (m_filterExpr)
            ok = m_filterExpr->accept([this](int fi) { return readValue(m_readId, *m_fields[size_t(fi)]); });
        if (ok && onFilterRecord)
            ok = onFilterRecord(*self);
    });
    return ok;
}

void Dataset::readAt(int recNo, const std::function<void()>& read, bool stored) const
{
    const int pos = recNo - 1;
    // The current record is read without redirection and so shows the values being edited; with
    // stored it is redirected too and shows what was last posted. A number outside the view runs
    // read on the current record's values, which is what the line of a record being appended
    // needs.
    if ((pos == m_cur && !stored) || pos < 0 || pos >= int(m_view.size())) {
        read();
        return;
    }
    auto* self = const_cast<Dataset*>(this);
    const DatasetState prevState = m_state;
    readingRecord(m_view[size_t(pos)], [&] {
        try {
            if (!m_calcDefs.empty() && onCalcFields) {
                self->m_state = DatasetState::CalcFields;
                self->onCalcFields(*self);
                self->m_state = prevState;
            }
            read();
        } catch (...) {
            self->m_state = prevState;
            throw;
        }
    });
}

namespace {

// A text key: the first twelve UTF-16 units (folded where case is ignored)
// packed so that comparing the numbers orders as comparing the texts does
// whenever they differ. Codes and numbers share their first units (SO26…,
// SB000…), so four or eight would seldom decide. When the packed units are
// equal and either text ends within them, the shorter text comes first (the
// unit past its end packs as 0, as a 0 of the longer would); only longer
// texts compare the rest of their units.
struct TextKey {
    quint64 prefix[3] = {0, 0, 0};
    const char16_t* text = nullptr;
    int length = 0;
    // The position has 31 bits, as the flag shares its word, so it must stay below 2^31.
    std::uint32_t pos : 31 = 0;
    std::uint32_t packed : 1 = 1; // 0 when a surrogate stands in the first twelve units
};
constexpr int kPackedUnits = 12;

// Packs four units from the given place, the first one highest, so that comparing numbers compares
// unit by unit. With case ignored "AB" gives 0x0061006200000000: a and b, then zeros for the units
// past its end. A surrogate gives up the packing, since its order by character is not that of its
// units.
inline quint64 packPrefix(QStringView v, int from, bool ci, bool* packed)
{
    quint64 p = 0;
    for (int i = from; i < from + 4; ++i) {
        char16_t u = i < v.size() ? v[i].unicode() : 0;
        if (u < 0x80) {
            // Of the ASCII letters only A to Z fold (to a to z).
            if (ci && char16_t(u - u'A') < 26)
                u = char16_t(u + 32);
        } else if (QChar::isSurrogate(u)) {
            *packed = false;
            return 0;
        } else if (ci) {
            u = char16_t(QChar::toCaseFolded(char32_t(u)));
        }
        p = (p << 16) | u;
    }
    *packed = true;
    return p;
}

// Runs part(0, from, to) and part(1, from, to) over the two halves of n rows,
// at once where a second core is there and the rows are many (the window
// waits for a click's sort), else one after the other.
template <typename Part>
void inHalves(std::size_t n, Part part)
{
    // Below 65536 rows the halves run one after the other. From there on part may run on two
    // threads at once, so it must write only to what belongs to its own half.
    constexpr std::size_t kSplitFrom = 1 << 16;
    const std::size_t mid = n / 2;
    if (n < kSplitFrom || !several_processors()) {
        part(0, 0, mid);
        part(1, mid, n);
        return;
    }
    std::exception_ptr failed;
    std::thread other;
    try {
        other = std::thread([&] {
            try {
                part(1, mid, n);
            } catch (...) {
                // An exception that left the thread's function would end the program. It is
                // carried over and thrown again on the calling thread after the join.
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the second half after the first.
    }
    try {
        part(0, 0, mid);
    } catch (...) {
        // The other half still uses the caller's locals, and destroying a thread that has not been
        // joined ends the program, so it is waited for before the error goes on.
        if (other.joinable())
            other.join();
        throw;
    }
    // If no thread could be started there is nothing to join, and the second half is done here.
    if (other.joinable())
        other.join();
    else
        part(1, mid, n);
    if (failed)
        std::rethrow_exception(failed);
}

// The records of the view in the order of their keys, nulls first, equal
// keys in the view's order (sorting by key and place keeps them so without a
// stable sort's extra buffer and moves). make(i) gives the key of the view's
// i-th record, whose null-ness isNull(i) tells first. A long view is keyed
// and sorted in two halves at once where a second core is there (the
// window waits for the click's sort); the halves' keys are then walked
// together, which is the order one sort of all of them gives.
template <typename Key, typename IsNull, typename Make, typename Compare>
void orderByKeys(std::size_t n, IsNull isNull, Make make, Compare compare, std::vector<int>& recNos,
                 std::vector<std::uint8_t>& sameAsBefore)
{
    // Ties are settled by place, so no two keys count as equal and the result does not depend on
    // the sort being stable.
    auto less = [&](const Key& a, const Key& b) {
        const int c = compare(a, b);
        return c < 0 || (c == 0 && a.pos < b.pos);
    };
    struct Part {
        std::vector<Key> keys;
        std::vector<std::uint32_t> nulls;
    };
    auto fill = [&](Part& part, std::size_t from, std::size_t to) {
        part.keys.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            if (isNull(i))
                part.nulls.push_back(std::uint32_t(i));
            else
                part.keys.push_back(make(i));
        }
        std::sort(part.keys.begin(), part.keys.end(), less);
    };
    Part parts[2];
    inHalves(n, [&](int half, std::size_t from, std::size_t to) { fill(parts[half], from, to); });
    recNos.clear();
    sameAsBefore.clear();
    recNos.reserve(n);
    sameAsBefore.reserve(n);
    for (const Part& part : parts)
        for (std::uint32_t i : part.nulls) {
            // All nulls count as one value: only the first of them starts a group.
            sameAsBefore.push_back(recNos.empty() ? 0 : 1);
            recNos.push_back(int(i) + 1);
        }
    const Key* prev = nullptr;
    auto take = [&](const Key& k) {
        recNos.push_back(int(k.pos) + 1);
        sameAsBefore.push_back(prev && compare(*prev, k) == 0 ? 1 : 0);
        prev = &k;
    };
    const std::vector<Key>& x = parts[0].keys;
    const std::vector<Key>& y = parts[1].keys;
    std::size_t i = 0, j = 0;
    // On a tie the first half wins, as its places are lower. Halves 3, 7 and 3, 5 give 3, 3, 5, 7
    // with the first half's 3 in front. take keeps a pointer to the last key, which stays good
    // because the key arrays no longer change.
    while (i < x.size() && j < y.size())
        take(less(y[j], x[i]) ? y[j++] : x[i++]);
    while (i < x.size())
        take(x[i++]);
    while (j < y.size())
        take(y[j++]);
}

template <typename T>
int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

TextKey textKey(const char16_t* text, int length, bool fixedChar, bool ci, std::uint32_t pos)
{
    TextKey k;
    k.text = text;
    // A fixed text is cut to its content before packing, so "AB" and "AB" padded with blanks give
    // the same key. The key points at the text and does not hold it, so the text must stay in
    // place while keys are sorted.
    k.length = fixedChar ? int(withoutPadding(QStringView(text, length)).size()) : length;
    bool packed = true;
    for (int part = 0; part < 3 && packed; ++part)
        k.prefix[part] = packPrefix(QStringView(k.text, k.length), part * 4, ci, &packed);
    k.packed = packed ? 1 : 0;
    k.pos = pos;
    return k;
}

int compareTextKeys(const TextKey& a, const TextKey& b, Qt::CaseSensitivity cs)
{
    // The packed words may be used only if both keys have them. If one text has a surrogate among
    // its first units, both are compared in full, because its words were left unfinished.
    if (a.packed && b.packed) {
        for (int part = 0; part < 3; ++part)
            if (a.prefix[part] != b.prefix[part])
                return a.prefix[part] < b.prefix[part] ? -1 : 1;
        // The packed units agree: a text that ends within them is the start
        // of the other.
        if (a.length <= kPackedUnits || b.length <= kPackedUnits)
            return threeWay(a.length, b.length);
        // The first twelve units are known to be equal here and both texts go on past them, so
        // only the rest can decide.
        return QStringView(a.text + kPackedUnits, a.length - kPackedUnits)
            .compare(QStringView(b.text + kPackedUnits, b.length - kPackedUnits), cs);
    }
    return QStringView(a.text, a.length).compare(QStringView(b.text, b.length), cs);
}

} // namespace

namespace {

// The keys of the non-null rows of [0, n) and the places of the null ones,
// both in the rows' order; key(i, k) fills the key of row i and says false
// for a row the keys cannot order (then so says this). ahead(i) asks for row
// i from memory some rows before it is keyed. goOn is asked now and then on
// the calling thread; a stop throws Abort.
template <int W, typename IsNull, typename Ahead, typename Key>
bool keysOf(std::size_t n, IsNull isNull, Ahead ahead, Key key, const std::function<bool()>& goOn,
            std::vector<keyorder::Keyed<W>>& keys, std::vector<std::uint32_t>& nulls)
{
    using K = keyorder::Keyed<W>;
    // Written in place, each half from where it starts, the second then
    // moved down to the first: no growing and no second buffer.
    keys.resize(n);
    // Each half counts its own keys and collects its own nulls; only the two flags are shared, and
    // either half can stop the other with them at the next chunk.
    std::size_t counted[2] = {0, 0};
    std::vector<std::uint32_t> partNulls[2];
    std::atomic<bool> stop{false}, unkeyed{false};
    inHalves(n, [&](int part, std::size_t from, std::size_t to) {
        K* out = keys.data() + from;
        std::vector<std::uint32_t>& outNulls = partNulls[part];
        constexpr std::size_t kChunk = 1 << 14, kAhead = 8;
        for (std::size_t at = from; at < to; at += kChunk) {
            if (stop || unkeyed)
                return;
            // Asked once per 16384 rows and only by the first half, which runs on the calling
            // thread, so goOn need not stand being called from another one.
            if (part == 0 && goOn && !goOn()) {
                stop = true;
                return;
            }
            const std::size_t end = std::min(to, at + kChunk);
            for (std::size_t i = at; i < end; ++i) {
                if (i + kAhead < to)
                    ahead(i + kAhead);
                if (isNull(i)) {
                    outNulls.push_back(std::uint32_t(i));
                    continue;
                }
                K& k = *out;
                k.pos = std::uint32_t(i);
                if (!key(i, k)) {
                    unkeyed = true;
                    return;
                }
                ++out;
            }
        }
        counted[part] = std::size_t(out - (keys.data() + from));
    });
    // A stop comes before the answer that the keys do not fit, so the caller does not start the
    // slower way after the user has given up. After either the arrays hold unfinished content and
    // must not be used.
    if (stop)
        throw Abort();
    if (unkeyed)
        return false;
    const std::size_t mid = n / 2;
    // Closes the gap the first half's nulls have left. With ten rows and two nulls in the first
    // half, keys 5 to 9 move to 3 to 7 and the array shrinks to 8. The target lies before the
    // source, so copying forward is right where they overlap.
    std::copy(keys.begin() + std::ptrdiff_t(mid), keys.begin() + std::ptrdiff_t(mid + counted[1]),
              keys.begin() + std::ptrdiff_t(counted[0]));
    keys.resize(counted[0] + counted[1]);
    nulls.clear();
    nulls.reserve(partNulls[0].size() + partNulls[1].size());
    nulls.insert(nulls.end(), partNulls[0].begin(), partNulls[0].end());
    nulls.insert(nulls.end(), partNulls[1].begin(), partNulls[1].end());
    return true;
}

// The order of the rows: the nulls, then the keys as sorted; same(a, b)
// tells whether two neighbours hold one value.
template <int W, typename Same>
void emitOrder(const std::vector<std::uint32_t>& nulls, const std::vector<keyorder::Keyed<W>>& keys, Same same,
               std::vector<int>& recNos, std::vector<std::uint8_t>& sameAsBefore)
{
    recNos.clear();
    sameAsBefore.clear();
    recNos.reserve(nulls.size() + keys.size());
    sameAsBefore.reserve(nulls.size() + keys.size());
    for (std::uint32_t i : nulls) {
        sameAsBefore.push_back(recNos.empty() ? 0 : 1);
        recNos.push_back(int(i) + 1);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Comparing with the neighbour before is enough, as equal keys stand together after
        // sorting. Positions count from 0 and record numbers from 1, hence the added one.
        sameAsBefore.push_back(i > 0 && same(keys[i - 1], keys[i]) ? 1 : 0);
        recNos.push_back(int(keys[i].pos) + 1);
    }
}

// Sorts by one 64-bit word per row. value must give a word whose unsigned order is that of the
// column's values; nulls are kept apart by keysOf and come first. A stop during the sort throws
// Abort before the result lists are filled.
template <typename IsNull, typename Ahead, typename Value>
void orderNumbers(std::size_t n, IsNull isNull, Ahead ahead, Value value, const std::function<bool()>& goOn,
                  std::vector<int>& recNos, std::vector<std::uint8_t>& sameAsBefore)
{
    std::vector<keyorder::Keyed<1>> keys;
    std::vector<std::uint32_t> nulls;
    keysOf<1>(
        n, isNull, ahead,
        [&](std::size_t i, keyorder::Keyed<1>& k) {
            k.k[0] = value(i);
            return true;
        },
        goOn, keys, nulls);
    if (!keyorder::sortKeyed(keys, goOn))
        throw Abort();
    emitOrder<1>(nulls, keys, [](const auto& a, const auto& b) { return a.k == b.k; }, recNos, sameAsBefore);
}

// Texts by their first twelve units packed in three words and how many of
// them there are (thirteen: more), so that the words order as compareTextKeys
// does; only texts whose words are all equal and that go on past them
// compare the rest. Texts with a surrogate among their first units (whose
// order by character is not that of their units) are sorted by comparing
// them all. text(i) gives row i's text, without a fixed text's padding.
template <typename IsNull, typename Ahead, typename Text>
void orderTexts(std::size_t n, IsNull isNull, Ahead ahead, Text text, bool ci, const std::function<bool()>& goOn,
                std::vector<int>& recNos, std::vector<std::uint8_t>& sameAsBefore)
{
    using K = keyorder::Keyed<4>;
    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::vector<K> keys;
    std::vector<std::uint32_t> nulls;
    const bool keyed = keysOf<4>(
        n, isNull, ahead,
        [&](std::size_t i, K& k) {
            const QStringView t = text(i);
            bool packed = true;
            for (int part = 0; part < 3 && packed; ++part)
                k.k[size_t(part)] = packPrefix(t, part * 4, ci, &packed);
            // The fourth word settles what the first three cannot: "A" and "A" followed by a 0
            // unit pack alike but count 1 and 2. Texts of 13 and of 40 units both get 13, which
            // marks them as undecided until their rest is compared.
            k.k[3] = quint64(std::min<qsizetype>(t.size(), kPackedUnits + 1));
            return packed;
        },
        goOn, keys, nulls);
    if (!keyed) {
        keys = {};
        nulls = {};
        // One text without a packed key sends all rows this way, since keys of two kinds could not
        // be sorted together. The padding of fixed texts is already off in text, so textKey is
        // told not to look for it.
        orderByKeys<TextKey>(
            n, isNull,
            [&](std::size_t i) {
                const QStringView t = text(i);
                return textKey(reinterpret_cast<const char16_t*>(t.utf16()), int(t.size()), false, ci,
                               std::uint32_t(i));
            },
            [cs](const TextKey& a, const TextKey& b) { return compareTextKeys(a, b, cs); }, recNos, sameAsBefore);
        return;
    }
    if (!keyorder::sortKeyed(keys, goOn))
        throw Abort();
    auto rest = [&](const K& k) { return text(k.pos).mid(kPackedUnits); };
    auto long_ = [](const K& k) { return k.k[3] > quint64(kPackedUnits); };
    // Equal words of texts longer than them: ordered by the rest.
    for (std::size_t begin = 0; begin < keys.size();) {
        std::size_t end = begin + 1;
        while (end < keys.size() && keys[end].k == keys[begin].k)
            ++end;
        // Asking the first of the run is enough: the words are equal across it and the length is
        // one of them. Runs of short texts are equal in full and already in the order of their
        // keys.
        if (end - begin > 1 && long_(keys[begin])) {
            auto less = [&](const K& a, const K& b) {
                const int c = rest(a).compare(rest(b), cs);
                return c < 0 || (c == 0 && a.pos < b.pos);
            };
            // Tested first so that a run which is already in order, as many equal texts would be,
            // costs one pass instead of a sort.
            if (!std::is_sorted(keys.begin() + std::ptrdiff_t(begin), keys.begin() + std::ptrdiff_t(end), less))
                std::sort(keys.begin() + std::ptrdiff_t(begin), keys.begin() + std::ptrdiff_t(end), less);
        }
        begin = end;
    }
    emitOrder<4>(
        nulls, keys,
        [&](const K& a, const K& b) { return a.k == b.k && (!long_(a) || rest(a).compare(rest(b), cs) == 0); },
        recNos, sameAsBefore);
}

} // namespace

// Gives the records shown in the order of one column, as record numbers from 1, without touching
// the view or the current record. The second list marks each record that has the same value as the
// one before it. False means that the field is calculated or belongs to another dataset, and the
// caller has to sort by values instead. When goOn says no, Abort is thrown.
bool Dataset::storedOrder(const Field& f, bool ci, std::vector<int>& recNos, std::vector<std::uint8_t>& sameAsBefore,
                          const std::function<bool()>& goOn) const
{
    if (f.dataset() != this || f.isCalculated() || f.column() < 0 || f.column() >= m_layout.count())
        return false;
    const int col = f.column();
    const RowLayout::Column& c = m_layout.column(col);
    const std::size_t n = m_view.size();
    // The row is used without a test because shownInView lets no emptied slot into the view.
    auto row = [&](std::size_t i) { return m_slots[m_view[i]].cur.get(); };
    auto isNull = [&](std::size_t i) { return m_layout.isNull(row(i), col); };
    // The rows lie apart in memory: each is asked for a few rows early.
    auto ahead = [&](std::size_t i) { __builtin_prefetch(row(i)); };
    if (c.type == FieldType::Float || c.type == FieldType::Double) {
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::doubleKey(m_layout.doubleValue(row(i), col)); }, goOn,
            recNos, sameAsBefore);
        return true;
    }
    if (c.type == FieldType::Blob) {
        // Rare in a grid's sort: compared where stored.
        struct K {
            const RowBuf* r;
            std::uint32_t pos;
        };
        orderByKeys<K>(
            n, isNull, [&](std::size_t i) { return K{row(i), std::uint32_t(i)}; },
            [&](const K& a, const K& b) { return m_layout.compare(a.r, b.r, col); }, recNos, sameAsBefore);
        return true;
    }
    // What is left with a fixed size is kept as an integer. Decimals can go by it as well, because
    // all values of a column share the column's scale.
    if (!c.variable) {
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::intKey(m_layout.intValue(row(i), col)); }, goOn, recNos,
            sameAsBefore);
        return true;
    }
    const bool fixedChar = c.type == FieldType::FixedChar;
    orderTexts(
        n, isNull, ahead,
        [&](std::size_t i) {
            int length = 0;
            const char16_t* text = m_layout.text(row(i), col, &length);
            const QStringView t(text, length);
            return fixedChar ? withoutPadding(t) : t;
        },
        ci, goOn, recNos, sameAsBefore);
    return true;
}

// Does for values in hand what storedOrder does for a stored column, so that both sort alike. The
// order gives places in the list of values, counted from 0. The keys are made from each value
// converted to the given type, so the values must be of that type or convert to it.
void orderOfValues(const std::vector<QVariant>& values, FieldType type, bool ci, std::vector<int>& order,
                   std::vector<std::uint8_t>& sameAsBefore, const std::function<bool()>& goOn)
{
    const std::size_t n = values.size();
    auto isNull = [&](std::size_t i) { return !values[i].isValid() || values[i].isNull(); };
    auto ahead = [](std::size_t) {};
    // Positions, not record numbers.
    auto positions = [&] {
        // The sorting helpers give record numbers from 1, so each is taken down by one. The way
        // through compareValues below fills in places itself and must not pass through here.
        for (int& p : order)
            --p;
    };
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::Boolean:
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::intKey(values[i].toLongLong()); }, goOn, order,
            sameAsBefore);
        positions();
        return;
    case FieldType::Float:
    case FieldType::Double:
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::doubleKey(values[i].toDouble()); }, goOn, order,
            sameAsBefore);
        positions();
        return;
    case FieldType::Date:
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::intKey(values[i].toDate().toJulianDay()); }, goOn,
            order, sameAsBefore);
        positions();
        return;
    case FieldType::Time:
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::intKey(values[i].toTime().msecsSinceStartOfDay()); },
            goOn, order, sameAsBefore);
        positions();
        return;
    case FieldType::DateTime:
        orderNumbers(
            n, isNull, ahead, [&](std::size_t i) { return keyorder::intKey(timestampTicks(values[i])); }, goOn, order,
            sameAsBefore);
        positions();
        return;
    default:
        break;
    }
    if (!isTextType(type)) {
        // Decimals of a calculated field may differ in their scale: compared
        // as values.
        order.resize(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return compareValues(values[size_t(a)], values[size_t(b)], type, ci) < 0;
        });
        sameAsBefore.assign(n, 0);
        // Equal values stand together after the sort, so a comparison with the one before finds
        // the groups.
        for (std::size_t i = 1; i < n; ++i)
            sameAsBefore[i] = compareValues(values[size_t(order[i - 1])], values[size_t(order[i])], type, ci) == 0;
        return;
    }
    // The texts held apart while their keys point into them.
    std::vector<QString> texts(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!isNull(i))
            texts[i] = values[i].toString();
    const bool fixedChar = type == FieldType::FixedChar;
    orderTexts(
        n, isNull, ahead,
        [&](std::size_t i) {
            const QStringView t(texts[i]);
            return fixedChar ? withoutPadding(t) : t;
        },
        ci, goOn, order, sameAsBefore);
    positions();
}

QString Dataset::displayTextAt(int recNo, const Field& f, bool stored) const
{
    QString text;
    readAt(recNo, [&] { text = f.displayText(); }, stored);
    return text;
}

// A bookmark holds the record's id and not its place, so it still finds the record after sorting,
// filtering or inserting, until the rows are cleared and read again.
Bookmark Dataset::bookmarkAt(int recNo) const
{
    const int pos = recNo - 1;
    if (!active() || pos < 0 || pos >= int(m_view.size()))
        return Bookmark{};
    return Bookmark{qint64(m_view[size_t(pos)])};
}

// Gives 0 for a record that is not shown, for instance one the filter hides. It searches the view
// from the start; for many bookmarks recNosOf is the better choice.
int Dataset::recNoOf(const Bookmark& b) const
{
    if (!b.isValid() || !active())
        return 0;
    auto it = std::find(m_view.begin(), m_view.end(), std::uint32_t(b.id));
    return it == m_view.end() ? 0 : int(it - m_view.begin()) + 1;
}

std::vector<int> Dataset::recNosOf(const std::vector<Bookmark>& bookmarks) const
{
    std::vector<int> out(bookmarks.size(), 0);
    if (!active() || bookmarks.empty())
        return out;
    // Turns the view round once, from id to record number, and then looks each bookmark up
    // directly. A thousand bookmarks over a long view cost one pass and not a thousand. 0 stays
    // for ids that are not shown.
    std::vector<int> posOf(m_slots.size(), 0);
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_view[i] < posOf.size())
            posOf[m_view[i]] = int(i) + 1;
    for (size_t i = 0; i < bookmarks.size(); ++i) {
        const qint64 id = bookmarks[i].id;
        if (id >= 0 && quint64(id) < posOf.size())
            out[i] = posOf[size_t(id)];
    }
    return out;
}

// The current record answers through fieldValue and so with the values being edited, also when it
// is being appended and has no place in the view yet. Other records give what is stored; for a
// calculated field the handler is run for that record alone.
QVariant Dataset::valueAt(int recNo, int fieldIndex) const
{
    const int pos = recNo - 1;
    Field* f = field(fieldIndex);
    if (pos == m_cur || pos < 0 || pos >= int(m_view.size()))
        return pos == m_cur ? fieldValue(*f) : QVariant();
    const std::uint32_t id = m_view[size_t(pos)];
    if (!f->isCalculated())
        return m_layout.value(m_slots[id].cur.get(), f->column());
    // compute the calculated fields of that record
    auto* self = const_cast<Dataset*>(this);
    QVariant result;
    readingRecord(id, [&] {
        if (onCalcFields) {
            const DatasetState prev = m_state;
            self->m_state = DatasetState::CalcFields;
            try {
                self->onCalcFields(*self);
            } catch (...) {
                self->m_state = prev;
                throw;
            }
            self->m_state = prev;
        }
        result = m_readCalc[size_t(f->column())];
    });
    return result;
}

UpdateStatus Dataset::updateStatus() const
{
    if (m_state == DatasetState::Insert)
        return UpdateStatus::Inserted;
    const std::uint32_t id = currentId();
    if (id == kNoId)
        return UpdateStatus::Unmodified;
    // Statuses that came with a loaded change set take precedence over the log, which such a load
    // does not fill.
    if (!m_packetStatus.empty())
        return UpdateStatus(m_packetStatus[id]);
    const Slot& s = m_slots[id];
    return s.chg ? s.chg->status : UpdateStatus::Unmodified;
}

// --- editing -----------------------------------------------------------------

void Dataset::updateRecord()
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return;
    takeOpenEditors();
}

void Dataset::takeOpenEditors()
{
    // A writer starting the edit comes back here through edit(): once is
    // enough.
    if (m_state == DatasetState::Inactive || m_takingEditors)
        return;
    m_takingEditors = true;
    try {
        // A writer may move a source away (a control destroyed): iterate a copy.
        const QList<DataSource*> sources = m_sources;
        // The list is asked before the source is touched: a writer run earlier may have destroyed
        // it, and the pointer in the copy would then lead nowhere.
        for (DataSource* ds : sources)
            if (m_sources.contains(ds) && ds->enabled())
                ds->runEditWriters();
    } catch (...) {
        m_takingEditors = false;
        throw;
    }
    m_takingEditors = false;
}

// Brings the dataset to rest before the current record or the rows change: a modified record is
// posted, an untouched one cancelled. An error from the post passes through, so the move that
// asked for it does not take place and the user stays on the record.
void Dataset::checkBrowseMode()
{
    if (m_state == DatasetState::Inactive)
        throw DataError(QStringLiteral("%1: 数据集没有打开").arg(displayName()));
    // A cell typed into while the record still browses holds the user's
    // value: leaving the record takes it, as it does in edit state.
    if (m_state == DatasetState::Browse)
        takeOpenEditors();
    // The state is read again, not carried over from above: a writer that ran in browsing may have
    // started an edit.
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) {
        updateRecord();
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Dataset::loadEditBuffer()
{
    // One place per stored column, addressed by column and not by field index. A buffer that is
    // not empty is what tells fieldValue that an edit is on, so each end of an edit clears it.
    m_edit.assign(size_t(m_layout.count()), QVariant());
    const std::uint32_t id = currentId();
    if (m_state == DatasetState::Edit && id != kNoId)
        for (int i = 0; i < m_layout.count(); ++i)
            m_edit[size_t(i)] = m_layout.value(m_slots[id].cur.get(), i);
}

void Dataset::beginInsertAppend(bool append)
{
    checkBrowseMode();
    if (!canModify())
        throw DataError(QStringLiteral("%1: 数据集只读,不能修改").arg(displayName()));
    if (beforeInsert)
        beforeInsert(*this);
    if (beforeScroll)
        beforeScroll(*this);
    const std::uint32_t id = currentId();
    // Remembers where in the natural order the new record goes; -1 stands for the end. It is taken
    // now as an id's place, because the view position alone does not give the natural one when a
    // sort or filter is on.
    m_insertNatural = -1;
    if (!append && id != kNoId) {
        auto it = std::find(m_natural.begin(), m_natural.end(), id);
        if (it != m_natural.end())
            m_insertNatural = int(it - m_natural.begin());
    }
    m_state = DatasetState::Insert;
    m_edit.assign(size_t(m_layout.count()), QVariant());
    // This place past the end makes currentId give no record, and post then puts the record at the
    // end of an unsorted view.
    if (append)
        m_cur = int(m_view.size()); // past the last record while appending
    m_bof = m_eof = false;
    try {
        // a detail record starts with its master's link values
        if (m_masterSource && m_masterSource->dataset() && m_masterSource->dataset()->active()) {
            const QStringList mf = splitNames(m_masterFields);
            const std::vector<int> idx = m_indexCols;
            for (int i = 0; i < mf.size(); ++i) {
                Field* src = m_masterSource->dataset()->findField(mf[i]);
                // Link fields pair up by place: the first master field with the first index
                // column, and so on. With index "DOC;LINE" and one master field ID, DOC is filled
                // from ID. Where there is no index column at that place, the detail's field of the
                // same name is used. masterRange pairs them the same way and has to, or a new
                // record would not show under its master.
                Field* dst = i < int(idx.size()) ? m_fields[size_t(idx[size_t(i)])] : findField(mf[i]);
                // Written straight into the buffer, so that neither a read-only link field nor its
                // handlers stand in the way.
                if (src && dst && !dst->isCalculated())
                    m_edit[size_t(dst->column())] = coerceValue(src->value(), dst->dataType(), dst->scale(), dst->displayLabel());
            }
        }
        notifyState();
        if (onNewRecord)
            onNewRecord(*this);
    } catch (...) {
        // A failed start leaves no half-made record: the buffer goes, and after an append the last
        // record is current again.
        m_edit.clear();
        m_state = DatasetState::Browse;
        if (append)
            m_cur = m_view.empty() ? -1 : int(m_view.size()) - 1;
        notifyState();
        throw;
    }
    // Cleared after onNewRecord, so default values set there do not count as input. If the user
    // leaves the new record untouched, checkBrowseMode cancels it instead of posting it.
    m_modified = false;
    calcCurrent();
    notifyDataChanged();
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::insert() { beginInsertAppend(false); }
void Dataset::append() { beginInsertAppend(true); }

void Dataset::edit()
{
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return;
    // With nothing to edit, editing means a new record.
    if (isEmpty()) {
        insert();
        return;
    }
    checkBrowseMode();
    if (!canModify())
        throw DataError(QStringLiteral("%1: 数据集只读,不能修改").arg(displayName()));
    if (beforeEdit)
        beforeEdit(*this);
    // The state comes first because loadEditBuffer copies the current row only in edit state and
    // would otherwise leave all values null.
    m_state = DatasetState::Edit;
    loadEditBuffer();
    m_modified = false;
    notifyState();
    if (afterEdit)
        afterEdit(*this);
}

void Dataset::post()
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return;
    // Controls hand in what is still being typed before beforePost and the check of required
    // fields look at the buffer.
    updateRecord();
    if (beforePost)
        beforePost(*this);
    // Throws while the edit is still on and before a row is stored, so the user can fill in the
    // missing value. The error carries the field's name along with the message.
    for (const auto& f : m_fields) {
        if (f->isCalculated() || !f->required())
            continue;
        const QVariant& v = m_edit[size_t(f->column())];
        if (!v.isValid() || v.isNull())
            throw MissingValueError(QStringLiteral("字段“%1”必须有值").arg(f->displayLabel()), f->fieldName());
    }
    // Kept as a function because the row may be needed twice: beforePostChange may still set
    // fields, and the row built before it would lack them.
    const auto build = [this] {
        RowBuilder b(m_layout);
        for (int i = 0; i < m_layout.count(); ++i)
            b.setVariant(i, m_edit[size_t(i)]);
        return b.finish();
    };
    RowRef row = build();
    std::uint32_t id;
    RowRef before;
    // The counts from before this post, by which keepHeldNumbers tells numbers that were current
    // from those already out of date.
    const quint64 storeBefore = m_storeVersion, viewBefore = m_viewVersion;
    if (m_state == DatasetState::Insert) {
        id = std::uint32_t(m_slots.size());
        std::unique_ptr<ChangeInfo> chg;
        if (recordChanges()) {
            chg = std::make_unique<ChangeInfo>();
            chg->seq = nextSeq();
            chg->status = UpdateStatus::Inserted;
        }
        m_slots.push_back(Slot{std::move(row), std::move(chg)});
        // In front of the record that was current when the insert began, else at the end. The slot
        // itself is added at the end either way, as ids are places in m_slots.
        if (m_insertNatural >= 0 && m_insertNatural <= int(m_natural.size()))
            m_natural.insert(m_natural.begin() + m_insertNatural, id);
        else
            m_natural.push_back(id);
        if (!m_packetStatus.empty())
            m_packetStatus.push_back(std::uint8_t(UpdateStatus::Inserted));
    } else {
        id = currentId();
        bool same = true;
        // An edit that ends with the same values writes nothing: the stored row stays, no change
        // is logged and beforePostChange does not run.
        for (int i = 0; i < m_layout.count() && same; ++i)
            same = m_layout.sameValue(m_slots[id].cur.get(), row.get(), i);
        if (!same && beforePostChange) {
            beforePostChange(*this);
            row = build();
        }
        Slot& s = m_slots[id];
        if (!same) {
            // Only the first change saves the original. Later ones leave it, so the log leads back
            // to the row as fetched however often it is edited, and a record inserted here stays
            // an insert.
            if (!s.chg && recordChanges()) {
                s.chg = std::make_unique<ChangeInfo>();
                s.chg->original = s.cur;
                s.chg->seq = nextSeq();
                s.chg->status = UpdateStatus::Modified;
            }
            before = s.cur;
            s.cur = std::move(row);
        }
    }
    ++m_storeVersion;
    const bool inserted = m_state == DatasetState::Insert;
    m_edit.clear();
    m_modified = false;
    m_state = DatasetState::Browse;
    // Without order, filter or range the view is the natural order: a posted
    // record goes where it was inserted, an edited one stays.
    const bool plain = m_indexCols.empty() && !(m_filtered && (m_filterExpr || onFilterRecord))
        && !(m_masterSource && m_masterSource->dataset() && !m_masterFields.trimmed().isEmpty());
    if (plain) {
        if (inserted) {
            // An insert at place 3 takes that place and moves the record there to 4; an append
            // stands one past the end and goes last. In an empty view m_cur is -1 and is raised to
            // 0.
            const int pos = std::clamp(m_cur, 0, int(m_view.size()));
            m_view.insert(m_view.begin() + pos, id);
            ++m_viewVersion;
            m_cur = pos;
        }
        m_bof = m_eof = false;
        calcCurrent();
    }
    // If the whole view had to be built again, placePosted gives false and the held numbers are
    // left to be read anew. Otherwise they take in this record; the last argument tells whether it
    // still shows, since settling elsewhere means that it fell out of the view.
    if (plain || placePosted(id))
        keepHeldNumbers(storeBefore, viewBefore, id, before, currentId() == id);
    afterStoreChange();
    notifyState();
    notifyDataChanged();
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel()
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return;
    if (beforeCancel)
        beforeCancel(*this);
    const bool wasInsert = m_state == DatasetState::Insert;
    m_edit.clear();
    m_modified = false;
    m_state = DatasetState::Browse;
    if (wasInsert) {
        // An append stood one past the end, so step back to the last record, or to -1 if there is
        // none. A cancelled insert in the middle did not move the position.
        if (m_cur >= int(m_view.size()))
            m_cur = int(m_view.size()) - 1;
        m_bof = m_view.empty();
        m_eof = m_view.empty();
    }
    calcCurrent();
    notifyState();
    notifyDataChanged();
    if (afterCancel)
        afterCancel(*this);
}

void Dataset::deleteRecord()
{
    if (m_state == DatasetState::Inactive)
        throw DataError(QStringLiteral("%1: 数据集没有打开").arg(displayName()));
    // A record not posted yet has no slot, so deleting it is the same as cancelling it.
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (isEmpty())
        throw DataError(QStringLiteral("%1: 数据集为空,无法删除").arg(displayName()));
    if (!canModify())
        throw DataError(QStringLiteral("%1: 数据集只读,不能修改").arg(displayName()));
    if (beforeDelete)
        beforeDelete(*this);
    if (beforeScroll)
        beforeScroll(*this);
    m_edit.clear();
    m_modified = false;
    m_state = DatasetState::Browse;
    const std::uint32_t id = currentId();
    Slot& s = m_slots[id];
    ++m_storeVersion;
    // A record inserted here and not yet sent leaves no trace, as there is nothing to take back
    // elsewhere. The same goes for a dataset without a log. The slot stays, emptied, so that the
    // ids of the other records do not shift.
    if ((s.chg && s.chg->status == UpdateStatus::Inserted && !s.chg->applied) || !recordChanges()) {
        s.cur.reset();
        s.chg.reset();
        auto it = std::find(m_natural.begin(), m_natural.end(), id);
        if (it != m_natural.end())
            m_natural.erase(it);
    } else {
        // The row stays in its slot under the status Deleted: the view hides it, while the log can
        // still send or undo it. A record changed before keeps its first original and its number.
        if (!s.chg) {
            s.chg = std::make_unique<ChangeInfo>();
            s.chg->original = s.cur;
            s.chg->seq = nextSeq();
        }
        if (s.chg->status == UpdateStatus::Inserted)
            s.chg->wasInserted = true; // its insert was already sent
        s.chg->status = UpdateStatus::Deleted;
    }
    const int pos = m_cur;
    rebuildView(kNoId);
    // The next record moves up into the place of the deleted one. Deleting the last of five leaves
    // position 3 and sets the end mark, so a loop that deletes until the end stops.
    m_cur = m_view.empty() ? -1 : std::min(pos, int(m_view.size()) - 1);
    m_bof = m_eof = m_view.empty();
    if (!m_view.empty() && pos >= int(m_view.size()))
        m_eof = true;
    calcCurrent();
    afterStoreChange();
    notifyState();
    notifyDataChanged();
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

// The values go by field in order, from the first. A calculated field uses up one value without
// taking it; fields past the end of the list keep what the new record began with. Being posted at
// once, the record has to pass the required check.
void Dataset::appendRecord(const QVariantList& values)
{
    append();
    try {
        int i = 0;
        for (const auto& f : m_fields) {
            if (i >= values.size())
                break;
            if (!f->isCalculated())
                setFieldValue(*f, values[i]);
            ++i;
        }
        post();
    } catch (...) {
        // If append itself failed the dataset is already browsing, and cancel does nothing.
        cancel();
        throw;
    }
}

// --- navigation --------------------------------------------------------------

int Dataset::recordCount() const
{
    return active() ? int(m_view.size()) : 0;
}

int Dataset::recNo() const
{
    if (!active())
        return 0;
    // Gives 0 for an empty view, where m_cur is -1, and one more than the count while a record is
    // being appended.
    return m_cur + 1;
}

void Dataset::notifyScroll()
{
    notifySources([](DataSource* ds) { emit ds->scrolled(); });
}

// The one way to move: place sets m_cur and the marks, and the rest is done around it in a fixed
// order. beforeScroll can prevent the move by throwing, as nothing has changed yet. Calculated
// fields are worked out before the sources are told, since controls read them at once. afterScroll
// runs only after a move that has held.
template <typename Place>
void Dataset::scroll(Place place)
{
    if (beforeScroll)
        beforeScroll(*this);
    const int cur = m_cur;
    const bool bof = m_bof, eof = m_eof;
    place();
    calcCurrent();
    try {
        notifyScroll();
    } catch (...) {
        // A move its followers could not follow (a detail's read of the new
        // row cut off) is not made: the row before stays current, and every
        // control told of the move is told it back. The details still hold
        // that row's rows.
        if (m_cur != cur) {
            m_cur = cur;
            m_bof = bof;
            m_eof = eof;
            calcCurrent();
            // While this is set, details of this dataset ignore the signal in masterChanged, so
            // that going back does not make them read again.
            m_movingBack = true;
            try {
                notifyScroll();
            } catch (...) {
            }
            m_movingBack = false;
        }
        // The error of the first notice goes on; one raised while telling the controls to go back
        // is dropped, as it would hide the cause.
        throw;
    }
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::placeAtFirst()
{
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

void Dataset::first()
{
    checkBrowseMode();
    scroll([this] { placeAtFirst(); });
}

void Dataset::last()
{
    checkBrowseMode();
    // The remaining rows are fetched first, or the last record would only be the last of those
    // read so far.
    if (canFetchMore())
        fetchMore(true);
    scroll([this] {
        m_cur = int(m_view.size()) - 1;
        m_eof = true;
        m_bof = m_view.empty();
    });
}

int Dataset::moveBy(int distance)
{
    checkBrowseMode();
    // Fetches further rows until the target lies within the view, the source is exhausted or a
    // fetch brings nothing.
    while (distance > 0 && m_cur + distance >= int(m_view.size()) && canFetchMore()) {
        if (fetchMore() == 0)
            break;
        // More rows have come in, so an end mark from before no longer holds and must not stop the
        // move below.
        m_eof = false;
    }
    // The marks mean that a move past that end has already been tried. The first next on the last
    // record moves nothing but sets the end mark, which ends loops that run until the end; another
    // one returns here without telling anyone.
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    int moved = 0;
    scroll([&] {
        m_bof = m_eof = false;
        // A target outside the view is brought to its edge and the mark for that side set. From
        // the eighth of ten records a move by 5 goes from position 7 to 9, gives back 2 and marks
        // the end.
        int target = m_cur + distance;
        if (target >= int(m_view.size())) {
            target = int(m_view.size()) - 1;
            m_eof = true;
        }
        if (target < 0) {
            target = m_view.empty() ? -1 : 0;
            m_bof = true;
        }
        if (m_view.empty())
            m_bof = m_eof = true;
        moved = target - m_cur;
        m_cur = target;
    });
    return moved;
}

void Dataset::next() { moveBy(1); }
void Dataset::prior() { moveBy(-1); }

// For a place that is known to be in the view: it is not checked here. The marks are cleared even
// on the first or last record, as only a move against an edge sets them.
void Dataset::doScrollTo(int pos)
{
    scroll([&] {
        m_cur = pos;
        m_bof = m_eof = false;
    });
}

void Dataset::setRecNo(int recNo)
{
    checkBrowseMode();
    // Checked after checkBrowseMode, because posting may add, move or hide a record. A number
    // outside the view is ignored without an error.
    if (recNo < 1 || recNo > int(m_view.size()))
        return;
    doScrollTo(recNo - 1);
}

std::vector<int> Dataset::resolveFieldList(const QString& names) const
{
    std::vector<int> out;
    for (const QString& n : splitNames(names))
        out.push_back(fieldByName(n)->index());
    return out;
}

namespace {
bool matchValue(const QVariant& have, const QVariant& want, const Field& f, LocateOptions opt)
{
    const bool hn = !have.isValid() || have.isNull();
    const bool wn = !want.isValid() || want.isNull();
    // Null matches null only, so an empty text does not find a null.
    if (hn || wn)
        return hn && wn;
    if (isTextType(f.dataType())) {
        const QString h = have.toString(), w = want.toString();
        const Qt::CaseSensitivity cs = opt.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (opt.testFlag(LocateOption::PartialKey))
            return h.startsWith(w, cs);
        return f.dataType() == FieldType::FixedChar ? withoutPadding(h).compare(withoutPadding(w), cs) == 0
                                                    : h.compare(w, cs) == 0;
    }
    QVariant c;
    try {
        c = coerceValue(want, f.dataType(), f.scale(), f.fieldName());
    } catch (const DataError&) {
        // A value that cannot be turned into the field's type cannot be in the field, so the
        // search goes on without finding it instead of failing.
        return false;
    }
    return compareValues(have, c, f.dataType()) == 0;
}
} // namespace

// The position of the first visible record whose key fields match the key
// values (one value, or a list of one per field), or -1.
int Dataset::findRecord(const std::vector<int>& keyIndexes, const QVariant& keyValues, LocateOptions options,
                        const QString& countError) const
{
    // With one key field the value is taken as it is, even if it is a list; with several there
    // must be one value per field. The text for a wrong count comes from the caller, as locate and
    // lookup word it differently.
    QVariantList want;
    if (keyIndexes.size() == 1)
        want << keyValues;
    else
        want = keyValues.toList();
    if (want.size() != int(keyIndexes.size()))
        throw DataError(countError);
    for (int pos = 0; pos < int(m_view.size()); ++pos) {
        bool ok = true;
        for (size_t k = 0; k < keyIndexes.size() && ok; ++k) {
            const Field& f = *m_fields[size_t(keyIndexes[k])];
            // Read through valueAt, so calculated fields can be searched, and the current record
            // is compared with what is being edited. Only records in the view are looked at, one
            // after another.
            ok = matchValue(valueAt(pos + 1, f.index()), want[int(k)], f, options);
        }
        if (ok)
            return pos;
    }
    return -1;
}

bool Dataset::locate(const QString& keyFields, const QVariant& keyValues, LocateOptions options)
{
    checkBrowseMode();
    const std::vector<int> idx = resolveFieldList(keyFields);
    if (idx.empty())
        return false;
    // Looked up after checkBrowseMode, as posting may change the order. If nothing matches the
    // current record stays as it is and no scroll event runs.
    const int pos = findRecord(idx, keyValues, options, QStringLiteral("定位的字段数与值的个数不一致"));
    if (pos < 0)
        return false;
    doScrollTo(pos);
    return true;
}

// Reads without moving and without ending an edit. One result field gives its value, several give
// a list in the order named, and no match gives an invalid value.
QVariant Dataset::lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields)
{
    const std::vector<int> idx = resolveFieldList(keyFields);
    const std::vector<int> res = resolveFieldList(resultFields);
    const int pos = findRecord(idx, keyValues, {}, QStringLiteral("查找的字段数与值的个数不一致"));
    if (pos < 0)
        return QVariant();
    if (res.size() == 1)
        return valueAt(pos + 1, res[0]);
    QVariantList out;
    for (int r : res)
        out << valueAt(pos + 1, r);
    return out;
}

// Invalid in an empty dataset and while a record is being appended, since that one has no id
// before it is posted.
Bookmark Dataset::bookmark() const
{
    const std::uint32_t id = currentId();
    return Bookmark{id == kNoId ? -1 : qint64(id)};
}

bool Dataset::bookmarkValid(const Bookmark& b) const
{
    if (!b.isValid() || !active() || b.id >= qint64(m_slots.size()))
        return false;
    // A record hidden by the filter or the master range does not count as valid, although its slot
    // is still there, because one cannot go to it.
    return std::find(m_view.begin(), m_view.end(), std::uint32_t(b.id)) != m_view.end();
}

void Dataset::gotoBookmark(const Bookmark& b)
{
    checkBrowseMode();
    auto it = b.isValid() ? std::find(m_view.begin(), m_view.end(), std::uint32_t(b.id)) : m_view.end();
    // Throws, where setRecNo ignores a bad number: here the caller names a certain record, and
    // staying on another would go unnoticed.
    if (it == m_view.end())
        throw DataError(QStringLiteral("书签所指的记录不存在"));
    doScrollTo(int(it - m_view.begin()));
}

int Dataset::compareBookmarks(const Bookmark& a, const Bookmark& b) const
{
    // Compares by place in the view and not by id, since ids follow the order of loading. A record
    // that is not shown counts as standing after those that are.
    if (a.id == b.id)
        return 0;
    auto pa = std::find(m_view.begin(), m_view.end(), std::uint32_t(a.id));
    auto pb = std::find(m_view.begin(), m_view.end(), std::uint32_t(b.id));
    return pa < pb ? -1 : 1;
}

// --- controls ----------------------------------------------------------------

void Dataset::disableControls()
{
    // Counted, so that calls can nest: the controls come back only with the last of as many
    // enableControls.
    ++m_disableCount;
}

void Dataset::enableControls()
{
    // A call too many is ignored, so the count cannot go below zero and leave a later
    // disableControls without effect.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingChange) {
        m_pendingChange = false;
        // Which kind of change was held back is not noted, so both signals are sent. Details of
        // this dataset take their rows from the new current record at this point, however many
        // moves there were in between.
        notifyState();
        notifyDataChanged();
    }
}

// While controls are disabled a change is only noted; enableControls sends
// one for all.
template <typename Emit>
void Dataset::notifySources(Emit emitOne)
{
    if (m_disableCount > 0) {
        m_pendingChange = true;
        return;
    }
    for (DataSource* ds : std::as_const(m_sources))
        if (ds->enabled())
            emitOne(ds);
}

void Dataset::notifyDataChanged()
{
    notifySources([](DataSource* ds) { emit ds->dataChanged(); });
}

void Dataset::notifyState()
{
    notifySources([](DataSource* ds) { emit ds->stateChanged(); });
}

void Dataset::notifyRecord(Field* f)
{
    notifySources([f](DataSource* ds) { emit ds->recordChanged(f); });
}

void Dataset::addDataSource(DataSource* ds)
{
    if (!m_sources.contains(ds))
        m_sources << ds;
}

void Dataset::removeDataSource(DataSource* ds)
{
    m_sources.removeAll(ds);
}

// --- filter, index, master ---------------------------------------------------

void Dataset::compileFilter()
{
    // Dropped first, so a filter text made blank, or a closed dataset, leaves no expression
    // behind. The expression is bound to the fields as they are now and has to be built again at
    // each load.
    m_filterExpr.reset();
    if (!active() || m_filterText.trimmed().isEmpty())
        return;
    m_filterExpr = std::make_unique<FilterExpr>(m_filterText, *this, m_filterOptions.testFlag(FilterOption::CaseInsensitive),
        !m_filterOptions.testFlag(FilterOption::NoPartialCompare));
}

void Dataset::setFilter(const QString& text)
{
    if (text == m_filterText)
        return;
    const QString prev = m_filterText;
    m_filterText = text;
    // While closed the text is only stored, and an error in it shows at the next opening.
    if (!active())
        return;
    try {
        compileFilter();
    } catch (...) {
        // A text that does not compile is taken back and the one before compiled again, so the
        // dataset goes on with a filter that matches its text.
        m_filterText = prev;
        compileFilter();
        throw;
    }
    // With filtering switched off the expression waits, and the view stays as it is until
    // setFiltered.
    if (m_filtered)
        resync();
}

void Dataset::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (active())
        resync();
}

void Dataset::setFilterOptions(FilterOptions o)
{
    if (o == m_filterOptions)
        return;
    m_filterOptions = o;
    if (active()) {
        // The options are built into the expression, so it has to be made again even while
        // filtering is off.
        compileFilter();
        if (m_filtered)
            resync();
    }
}

void Dataset::rebuildIndexColumns()
{
    m_indexCols.clear();
    if (!active() && m_fields.empty())
        return;
    for (const QString& n : splitNames(m_indexFieldNames)) {
        Field* f = findField(n);
        if (!f)
            throw DataError(QStringLiteral("索引字段“%1”不存在").arg(n));
        // Holds indexes into m_fields and not columns, so an index may name a calculated field;
        // sortColumns decides what that means for the order.
        m_indexCols.push_back(f->index());
    }
}

void Dataset::setIndexFieldNames(const QString& names)
{
    const QString prev = m_indexFieldNames;
    m_indexFieldNames = names;
    if (!active())
        return;
    try {
        rebuildIndexColumns();
    } catch (...) {
        // An unknown name leaves the old index in force and passes the error on; only an order
        // that could be resolved reaches the view. The current record stays current at its new
        // place.
        m_indexFieldNames = prev;
        rebuildIndexColumns();
        throw;
    }
    checkBrowseMode();
    rebuildView(currentId());
    notifyDataChanged();
}

void Dataset::setMasterSource(DataSource* source)
{
    if (source == m_masterSource)
        return;
    // Connections to the old source go first, or it would go on moving this dataset's rows.
    for (auto& c : m_masterConns)
        disconnect(c);
    m_masterConns.clear();
    m_masterSource = source;
    if (source) {
        m_masterConns.push_back(connect(source, &DataSource::dataChanged, this, [this] { masterChanged(); }));
        m_masterConns.push_back(connect(source, &DataSource::scrolled, this, [this] { masterChanged(); }));
        m_masterConns.push_back(connect(source, &DataSource::recordChanged, this, [this](Field* f) {
            // A change of one master field matters only if the link uses it. No field stands for
            // the entire record and counts as a change.
            if (!f || splitNames(m_masterFields).contains(f->fieldName(), Qt::CaseInsensitive))
                masterChanged();
        }));
    }
    if (active())
        masterChanged();
}

void Dataset::setMasterFields(const QString& names)
{
    m_masterFields = names;
    if (active())
        masterChanged();
}

void Dataset::masterChanged()
{
    if (!active())
        return;
    // The master is going back to a row whose details are still here, because the move away from
    // it failed. Reading them again would be wasted and could fail in the same way.
    if (const Dataset* master = m_masterSource ? m_masterSource->dataset() : nullptr; master && master->m_movingBack)
        return;
    // The pending detail record is settled before the rows change, as it belongs to the master
    // record that is being left.
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        checkBrowseMode();
    // A subclass may fetch the rows of the new master record here, so this has to run before the
    // view is built from them.
    onMasterChanged();
    rewindView();
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::resync()
{
    if (!active())
        return;
    checkBrowseMode();
    rewindView();
}

// The view built anew, on its first record.
void Dataset::rewindView()
{
    // No record is kept current, since after a new filter or master the place before has no
    // meaning; afterScroll is left to the caller.
    rebuildView(kNoId);
    placeAtFirst();
    calcCurrent();
    notifyDataChanged();
}

// The link values worked out once for a pass over many records. The two lists run in step, field
// index beside value. With empty set no record can match, and both lists may be incomplete.
struct Dataset::MasterRange {
    bool on = false;
    bool empty = false;
    std::vector<int> cols;
    std::vector<QVariant> vals;
};

// A detail shows the records whose link fields equal the master's current
// values.
Dataset::MasterRange Dataset::masterRange() const
{
    MasterRange r;
    Dataset* master = m_masterSource ? m_masterSource->dataset() : nullptr;
    const QStringList mf = splitNames(m_masterFields);
    if (!master || mf.isEmpty())
        return r;
    r.on = true;
    // A master without records shows no details, unless its first record is being inserted: its
    // link values then come from the edit buffer.
    if (!master->active() || (master->isEmpty() && master->state() != DatasetState::Insert)) {
        r.empty = true;
        return r;
    }
    for (int i = 0; i < mf.size(); ++i) {
        Field* src = master->findField(mf[i]);
        Field* dst = i < int(m_indexCols.size()) ? m_fields[size_t(m_indexCols[size_t(i)])] : findField(mf[i]);
        if (!src || !dst)
            throw DataError(QStringLiteral("主从关系的字段“%1”不存在").arg(mf[i]));
        QVariant v;
        try {
            v = coerceValue(src->value(), dst->dataType(), dst->scale(), dst->fieldName());
        } catch (const DataError&) {
            // A master value that does not fit the detail's type cannot equal any value there, so
            // the detail shows nothing instead of raising an error with every move of the master.
            r.empty = true;
        }
        if (!v.isValid())
            r.empty = true;
        r.cols.push_back(dst->index());
        r.vals.push_back(v);
    }
    return r;
}

bool Dataset::shownInView(const MasterRange& range, std::uint32_t id) const
{
    const Slot& s = m_slots[id];
    // The tests go from cheap to dear: an emptied slot, the deletion mark, the link values, and
    // last the filter, which may run handlers for the record.
    if (!s.cur || range.empty)
        return false;
    if (!m_showDeleted && s.chg && s.chg->status == UpdateStatus::Deleted)
        return false;
    for (size_t k = 0; k < range.cols.size(); ++k) {
        const Field& f = *m_fields[size_t(range.cols[k])];
        if (compareValues(readValue(id, f), range.vals[k], f.dataType()) != 0)
            return false;
    }
    const bool filtering = m_filtered && (m_filterExpr || onFilterRecord);
    return !filtering || recordAccepted(id);
}

// The stored columns the view is sorted by; none when there is no index or
// it holds a calculated field (such a view keeps the natural order).
std::vector<int> Dataset::sortColumns() const
{
    std::vector<int> cols;
    for (int fi : m_indexCols) {
        const Field& f = *m_fields[size_t(fi)];
        if (f.isCalculated())
            return {};
        cols.push_back(f.column());
    }
    return cols;
}

int Dataset::compareSorted(const std::vector<int>& cols, std::uint32_t a, std::uint32_t b) const
{
    // Zero means equal in all sort columns. Callers settle such ties by the natural order, and
    // rebuildView and placePosted have to agree on that.
    for (int c : cols) {
        const int r = m_layout.compare(m_slots[a].cur.get(), m_slots[b].cur.get(), c);
        if (r != 0)
            return r;
    }
    return 0;
}

void Dataset::rebuildView(std::uint32_t keepId)
{
    const MasterRange range = masterRange();
    // Kept so that placePosted can tell whether the view still belongs to the master's present
    // values.
    m_viewRange = range.vals;
    m_view.clear();
    ++m_viewVersion;
    const std::vector<int> cols = sortColumns();
    bool sorted = false;
    if (!range.empty) {
        std::size_t from = 0, to = 0;
        if (filteredSlice(cols, from, to)) {
            // Taken in the order of the index: a part of every record
            // sorted stably is the part sorted stably.
            for (std::size_t i = from; i < to; ++i)
                if (shownInView(range, m_sorted.ids[i]))
                    m_view.push_back(m_sorted.ids[i]);
            sorted = true;
        } else {
            m_view.reserve(m_natural.size());
            for (std::uint32_t id : m_natural) {
                if (shownInView(range, id))
                    m_view.push_back(id);
            }
        }
    }
    if (!cols.empty() && !sorted) {
        // Must be stable: m_view was filled in natural order, and records with equal sort values
        // are to keep it.
        std::stable_sort(m_view.begin(), m_view.end(),
            [&](std::uint32_t a, std::uint32_t b) { return compareSorted(cols, a, b) < 0; });
    }
    int pos = -1;
    if (keepId != kNoId) {
        auto it = std::find(m_view.begin(), m_view.end(), keepId);
        if (it != m_view.end())
            pos = int(it - m_view.begin());
    }
    // -1 stands for a record that is not to be kept or no longer shows; settleAt then stays as
    // near the old position as it can.
    settleAt(pos);
}

// Finds the part of the sorted ids whose first index column has the value the filter asks for, so
// that only those records are tested in full. False means that there is no such shortcut and the
// caller goes over all records. The part found may still hold records that are hidden, so
// shownInView has to be asked for each.
bool Dataset::filteredSlice(const std::vector<int>& cols, std::size_t& from, std::size_t& to)
{
    if (!m_filtered || !m_filterExpr || cols.empty())
        return false;
    // An equality every passed record meets, on the first index column
    // (an integer column: its order is that of the numbers, nulls first).
    const int col = cols.front();
    qint64 wanted = 0;
    bool found = false;
    for (const FilterExpr::Equality& e : m_filterExpr->equalities()) {
        const Field& f = *m_fields[size_t(e.field)];
        if (!e.numeric || f.isCalculated() || f.dataType() != e.type || f.column() != col)
            continue;
        bool ok = false;
        // Brought to no decimals and compared with the number as written: 5.00 becomes 5 and is
        // used, 5.5 is passed over, as an integer column cannot be searched for it.
        const Decimal whole = e.number.rescaled(0, &ok);
        if (ok && whole == e.number) {
            wanted = whole.value;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    if (m_sorted.store != m_storeVersion || m_sorted.natural != m_natural.size() || m_sorted.cols != cols) {
        // A store filtered once is gone over as before: sorting all of it
        // pays only where it is filtered again.
        m_sorted = SortedStore{m_storeVersion, m_natural.size(), cols, {}, false};
        return false;
    }
    if (!m_sorted.built) {
        m_sorted.ids.reserve(m_natural.size());
        for (std::uint32_t id : m_natural)
            if (m_slots[id].cur)
                m_sorted.ids.push_back(id);
        std::stable_sort(m_sorted.ids.begin(), m_sorted.ids.end(),
            [&](std::uint32_t a, std::uint32_t b) { return compareSorted(cols, a, b) < 0; });
        m_sorted.built = true;
    }
    // Nulls become a pair that is less than any value, which matches their place at the front of
    // the sorted ids. A plain 0 would mix them up with records that hold 0.
    const auto key = [&](std::uint32_t id) {
        const RowBuf* r = m_slots[id].cur.get();
        return m_layout.isNull(r, col) ? std::pair<bool, qint64>(false, 0)
                                       : std::pair<bool, qint64>(true, m_layout.intValue(r, col));
    };
    const std::pair<bool, qint64> value(true, wanted);
    const auto& ids = m_sorted.ids;
    // Two binary searches give the first id that is not below the value and the first one above
    // it. For null, 3, 5, 5, 8 and the value 5 that is from 2 to 4, the end not included. If the
    // value does not occur both are the same and the part is empty.
    const auto lo = std::partition_point(ids.begin(), ids.end(), [&](std::uint32_t id) { return key(id) < value; });
    const auto hi = std::partition_point(lo, ids.end(), [&](std::uint32_t id) { return !(value < key(id)); });
    from = std::size_t(lo - ids.begin());
    to = std::size_t(hi - ids.begin());
    return true;
}

// The record just posted is the only one whose place may change: it is taken
// out of the view and put back where building the view anew would put it
// (sorted, the equal ones in natural order), so that adding the lines of a
// long document one by one does not sort them all again with each line.
bool Dataset::placePosted(std::uint32_t id)
{
    const MasterRange range = masterRange();
    // A master that moved while its controls were disabled has not yet
    // brought its records into the view: that takes the whole view.
    if (range.empty || range.vals != m_viewRange) {
        rebuildView(id);
        return false;
    }
    int was = -1;
    // Taken out before its new place is looked for: with changed sort values it may stand out of
    // order, and the binary searches need a view that is sorted.
    if (auto it = std::find(m_view.begin(), m_view.end(), id); it != m_view.end()) {
        was = int(it - m_view.begin());
        m_view.erase(it);
    }
    int pos = -1;
    if (shownInView(range, id)) {
        // The view is its records in natural order, sorted stably: the
        // record goes after every shown record of equal sort values that
        // comes before it in the natural order.
        auto lo = m_view.begin();
        auto hi = m_view.end();
        const std::vector<int> cols = sortColumns();
        if (!cols.empty()) {
            // Narrows the view to the shown records with the same sort values. Without sort
            // columns the whole view is that range, and the natural order alone decides.
            lo = std::lower_bound(m_view.begin(), m_view.end(), id,
                [&](std::uint32_t a, std::uint32_t b) { return compareSorted(cols, a, b) < 0; });
            hi = std::upper_bound(lo, m_view.end(), id,
                [&](std::uint32_t a, std::uint32_t b) { return compareSorted(cols, a, b) < 0; });
        }
        auto at = lo;
        // Walks the natural order up to the posted record and steps past each equal one met on the
        // way. With 4, 7 and 9 equal in the view and a natural order of 4, 7, 12, 9, the record 12
        // goes behind 7. Both lists have the same order within the range, so one pass is enough.
        for (std::uint32_t n : m_natural) {
            if (n == id || at == hi)
                break;
            if (n == *at)
                ++at;
        }
        pos = int(at - m_view.begin());
        m_view.insert(at, id);
    }
    // A record that stays where it was leaves the view as it was: a grid
    // over it keeps its own order.
    if (pos != was)
        ++m_viewVersion;
    settleAt(pos);
    return true;
}

// With a negative position the old one is kept as far as the view allows: from place 9 in a view
// now five long it goes to 4, and in an empty one to -1. Both marks are set only for an empty
// view; callers that want the begin mark set it afterwards.
void Dataset::settleAt(int pos)
{
    if (pos < 0)
        pos = std::min(std::max(m_cur, 0), int(m_view.size()) - 1);
    m_cur = m_view.empty() ? -1 : pos;
    m_bof = m_eof = m_view.empty();
    calcCurrent();
}

// --- DataSource --------------------------------------------------------------

DataSource::DataSource(QObject* parent) : QObject(parent) {}

// Takes itself off the dataset's list, which holds plain pointers and would otherwise be gone over
// with a dead one. A dataset destroyed first has already cleared the pointer.
DataSource::~DataSource()
{
    if (m_dataset)
        m_dataset->removeDataSource(this);
}

// One writer per owner: adding again replaces the old one and puts it last. The owner serves only
// as a key and is not called, but it has to remove its writer before it goes, since the function
// would still be run.
void DataSource::addEditWriter(const QObject* owner, std::function<void()> write)
{
    removeEditWriter(owner);
    m_editWriters.emplace_back(owner, std::move(write));
}

void DataSource::removeEditWriter(const QObject* owner)
{
    std::erase_if(m_editWriters, [owner](const auto& w) { return w.first == owner; });
}

void DataSource::runEditWriters()
{
    // A writer's change may destroy another control: call only those still
    // registered.
    std::vector<const QObject*> owners;
    // Only the keys are copied. Each is looked up again when its turn comes, as the list may have
    // changed with the writer before.
    for (const auto& w : m_editWriters)
        owners.push_back(w.first);
    for (const QObject* owner : owners) {
        auto it = std::find_if(m_editWriters.begin(), m_editWriters.end(),
                               [owner](const auto& w) { return w.first == owner; });
        if (it != m_editWriters.end()) {
            // Copied before the call: a writer that removes itself would otherwise destroy the
            // function while it runs.
            const std::function<void()> write = it->second;
            write();
        }
    }
}

void DataSource::setDataset(Dataset* ds)
{
    if (ds == m_dataset)
        return;
    if (m_dataset)
        m_dataset->removeDataSource(this);
    m_dataset = ds;
    if (ds)
        ds->addDataSource(this);
    // Sent directly to this source's listeners, past the dataset's count of disabled controls, and
    // also when the dataset is taken away, so that controls and details do not go on showing the
    // old one's values.
    emit stateChanged();
    emit dataChanged();
}

} // namespace rv

#include "moc_dataset.cpp"
