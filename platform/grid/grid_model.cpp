/*
 * Shows a dataset's records to Qt item views as a table, in the dataset's own order or through a
 * map of record numbers made for a sort or filter. The source's signals lead to datasetChanged,
 * which repaints while the rows hold their places and otherwise calls reload; that resets the
 * model and has rebuildMap make the map and its inverse anew. Cell values come through readRow,
 * which finds the record behind a row, and a record being inserted takes one row more than are
 * stored. A column sort passes through prepareSort first, so a long one can run in a worker and be
 * stopped before the shown order changes. While m_fetching or m_ordering is set, canFetchMore
 * answers false.
 */
#include "platform/grid/grid_model.h"

#include "platform/data/field.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QScopedValueRollback>

#include <algorithm>
#include <numeric>

namespace rv {

DatasetGridModel::DatasetGridModel(QObject* parent) : QAbstractTableModel(parent) {}

DatasetGridModel::~DatasetGridModel() = default;

Dataset* DatasetGridModel::dataset() const
{
    return m_source ? m_source->dataset() : nullptr;
}

// The old source's connections are cut first, or its signals would go on reloading this model.
// With readRows false and no rows shown, the model stays empty until something else calls reload,
// such as the source's next signal.
void DatasetGridModel::setDataSource(DataSource* source, bool readRows)
{
    for (const auto& c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
    m_source = source;
    if (source) {
        m_conns << connect(source, &DataSource::dataChanged, this, &DatasetGridModel::datasetChanged);
        m_conns << connect(source, &DataSource::stateChanged, this, &DatasetGridModel::datasetChanged);
        m_conns << connect(source, &DataSource::recordChanged, this, &DatasetGridModel::recordChanged);
        m_conns << connect(source, &DataSource::scrolled, this, [this] { emit currentRecordMoved(currentRow()); });
        m_conns << connect(source, &QObject::destroyed, this, [this] { reload(); });
    }
    // Rows shown of another source are never left to be read from this one.
    if (readRows || m_rows > 0)
        reload();
}

void DatasetGridModel::setColumns(const std::vector<GridColumn*>& columns)
{
    // One reset with the new columns and the rows read again: the views lay
    // their headers out once.
    reload(&columns);
}

// Added at the end, so the column numbers held in m_sortColumn and m_filters still mean the same
// columns. The rows are not read again.
void DatasetGridModel::appendColumn(GridColumn* c)
{
    const int at = int(m_columns.size());
    beginInsertColumns(QModelIndex(), at, at);
    m_columns.push_back(c);
    endInsertColumns();
}

GridColumn* DatasetGridModel::column(int i) const
{
    return i >= 0 && i < int(m_columns.size()) ? m_columns[size_t(i)] : nullptr;
}

// Null when there is no column, no open dataset, or the column names no field. Callers take null
// as a cell without a value, and a non-null result also proves that dataset() is not null.
Field* DatasetGridModel::fieldOf(const GridColumn* c) const
{
    Dataset* ds = dataset();
    if (!c || !ds || !ds->active() || c->fieldName.isEmpty())
        return nullptr;
    return ds->findField(c->fieldName);
}

// --- rows ------------------------------------------------------------------------

int DatasetGridModel::storedRows() const
{
    Dataset* ds = dataset();
    return ds && ds->active() ? ds->recordCount() : 0;
}

// The row of the record being inserted, or -1 when none is pending. Sorted or filtered, it comes
// after the mapped rows, as it has no place in the map yet; otherwise it stands at its own
// position. With 10 stored rows and recNo 3 it is row 2; the clamp keeps it within 0 to the stored
// count.
int DatasetGridModel::insertRow() const
{
    Dataset* ds = dataset();
    if (!ds || ds->state() != DatasetState::Insert)
        return -1;
    if (m_mapped)
        return int(m_map.size());
    return std::clamp(ds->recNo() - 1, 0, storedRows());
}

int DatasetGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Record numbers start at 1, and 0 means the row has none. Take an insert pending at row 2 without
// a map: row 1 gives record 2, row 2 the dataset's current recNo, and row 3 gives record 3, since
// the new row above it uses up the offset of one.
int DatasetGridModel::recNoOfRow(int row) const
{
    if (row < 0 || row >= m_rows)
        return 0;
    const int ins = insertRow();
    if (ins >= 0) {
        if (row == ins)
            return dataset()->recNo();
        if (row > ins && !m_mapped)
            return row; // pushed down by the insert
    }
    if (m_mapped)
        return row < int(m_map.size()) ? m_map[size_t(row)] : 0;
    return row + 1;
}

// Runs read with the dataset placed on the row's record. When the row has no record, read is not
// called at all, so callers set their result to an empty value beforehand.
void DatasetGridModel::readRow(int row, const std::function<void()>& read) const
{
    Dataset* ds = dataset();
    if (!ds)
        return;
    const int ins = insertRow();
    if (ins >= 0 && row == ins) {
        read(); // the pending record
        return;
    }
    const int recNo = recNoOfRow(row);
    if (recNo <= 0)
        return;
    // While an insert is pending every other row shows what is stored (the
    // current position is the new record's).
    ds->readAt(recNo, read, ins >= 0);
}

// The reverse of recNoOfRow for stored records. -1 means the record is not shown: filtered out, or
// beyond the rows the model has counted.
int DatasetGridModel::rowOfRecNo(int recNo) const
{
    if (recNo <= 0)
        return -1;
    if (m_mapped) {
        if (size_t(recNo - 1) >= m_inverse.size())
            return -1;
        return m_inverse[size_t(recNo - 1)];
    }
    const int row = recNo - 1;
    return row < m_rows ? row : -1;
}

// The pending record is asked for first, as it has no entry in m_inverse. An empty dataset still
// has a current row while its first record is being inserted.
int DatasetGridModel::currentRow() const
{
    Dataset* ds = dataset();
    if (!ds || !ds->active() || (ds->isEmpty() && ds->state() != DatasetState::Insert))
        return -1;
    const int ins = insertRow();
    if (ins >= 0)
        return ins;
    return rowOfRecNo(ds->recNo());
}

// The order matters: the columns go in first because rebuildMap finds the sort and filter fields
// through them, and the map comes before the row count because insertRow and the count both depend
// on m_mapped. All of it lies between begin and end of the reset, so views don't ask for rows by
// the old count.
void DatasetGridModel::reload(const std::vector<GridColumn*>* columns)
{
    beginResetModel();
    if (columns)
        m_columns = *columns;
    rebuildMap();
    const int stored = m_mapped ? int(m_map.size()) : storedRows();
    m_rows = stored + (insertRow() >= 0 ? 1 : 0);
    endResetModel();
    emit reloaded();
}

bool DatasetGridModel::canFetchMore(const QModelIndex& parent) const
{
    Dataset* ds = dataset();
    return !parent.isValid() && !m_fetching && !m_ordering && ds && ds->canFetchMore();
}

void DatasetGridModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    // Called by the view while it scrolls: a failed read is told, not thrown
    // through the event loop.
    try {
        fetchRows(false);
    } catch (const std::exception& e) {
        msg::error(error_text(e));
    }
}

void DatasetGridModel::fetchAll()
{
    fetchRows(true);
}

// Reads more records and adds them as rows. m_fetching stops a nested fetch and makes
// datasetChanged ignore the signals sent meanwhile, so the new rows are not announced twice.
void DatasetGridModel::fetchRows(bool all)
{
    Dataset* ds = dataset();
    if (m_fetching || !ds || !ds->canFetchMore())
        return;
    m_fetching = true;
    int added = 0;
    try {
        added = ds->fetchMore(all);
    } catch (...) {
        // Some records may have arrived before the failure, so the flag is cleared and the rows
        // counted again before the error goes on to the caller.
        m_fetching = false;
        reload();
        throw;
    }
    m_fetching = false;
    const int stored = storedRows();
    // New records can belong anywhere in a sorted or filtered view, a pending insert shifts the
    // rows, and a smaller count means rows are gone. None of these is a plain append, so the model
    // is reset.
    if (m_mapped || insertRow() >= 0 || stored < m_rows) {
        reload();
        return;
    }
    // With 100 rows shown and 150 now stored, rows 100 to 149 are announced. The rows above keep
    // their places, and with them the view's scroll position and selection.
    if (added > 0 && stored > m_rows) {
        beginInsertRows({}, m_rows, stored - 1);
        m_rows = stored;
        endInsertRows();
    }
}

void DatasetGridModel::datasetChanged()
{
    if (m_fetching)
        return; // fetchRows adds the rows itself
    // A change that keeps the rows where they are repaints; anything else
    // (rows added, removed, reordered, a new record pending) reads them again.
    // Rows this model sorted or filtered keep their places while the
    // dataset holds the same records in the same order and the current one
    // (the one a change is made to) still belongs where it is: a row's edit
    // starting, its values typed and saved repaint it, where sorting every
    // row again would cost each keystroke and each save the whole table
    // (and take the cell's open editor away).
    Dataset* ds = dataset();
    const bool same_records =
        !m_mapped || (ds && ds == m_mapOf && ds->viewVersion() == m_mapVersion && currentStaysInPlace());
    // The pending record counts as a row: with 10 rows shown, starting an insert makes wanted 11
    // and leads to a reload, and cancelling it goes from 11 back to 10 and does the same.
    const int stored = m_mapped ? int(m_map.size()) : storedRows();
    const int wanted = stored + (insertRow() >= 0 ? 1 : 0);
    if (same_records && wanted == m_rows && !m_columns.empty() && m_rows > 0) {
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
        emit currentRecordMoved(currentRow());
        return;
    }
    reload();
}

// A record passes when, for each filtered column, its display text equals one of the chosen
// values, letter case aside. A filter whose column has no field at the moment is skipped rather
// than hiding every row.
bool DatasetGridModel::passesFilters(int recNo) const
{
    Dataset* ds = dataset();
    for (const auto& [col, values] : m_filters) {
        Field* f = fieldOf(column(col));
        if (!f)
            continue;
        const QString text = ds->displayTextAt(recNo, *f, true);
        if (std::none_of(values.begin(), values.end(),
                         [&](const QString& v) { return v.compare(text, Qt::CaseInsensitive) == 0; }))
            return false;
    }
    return true;
}

// Turning the sign round leaves 0 as it is, so equal values still tie in a descending sort and the
// record number can decide.
int DatasetGridModel::compareKeys(const QVariant& a, const QVariant& b, FieldType type) const
{
    const int c = compareValues(a, b, type, true);
    return m_sortOrder == Qt::DescendingOrder ? -c : c;
}

// Tells whether the current record may keep its row under the sort and filters. Needs a dataset
// and a built map. Comparing it with the rows just above and below is enough while the other
// records are unchanged: with 10, 20, 30 shown, 20 becoming 25 stays, but 35 no longer comes
// before 30 and the answer is false.
bool DatasetGridModel::currentStaysInPlace() const
{
    Dataset* ds = dataset();
    if (!ds->active() || ds->isEmpty())
        return true;
    const int recNo = ds->recNo();
    const int row = rowOfRecNo(recNo);
    if (row < 0 || !passesFilters(recNo))
        return false;
    // Without a sort field the map is in record order, so passing the filters was all there was to
    // check.
    Field* f = fieldOf(column(m_sortColumn));
    if (!f)
        return true;
    // Equal values keep the dataset's order, as the sort left them.
    auto key = [&](int r) {
        QVariant v;
        ds->readAt(r, [&] { v = f->value(); }, true);
        return v;
    };
    const QVariant mine = key(recNo);
    // The same order the map has: by value in the chosen direction, then by lower record number,
    // which holds for descending sorts too.
    auto before = [&](int a, const QVariant& va, int b, const QVariant& vb) {
        const int c = compareKeys(va, vb, f->dataType());
        return c < 0 || (c == 0 && a < b);
    };
    if (row > 0) {
        const int prev = m_map[size_t(row - 1)];
        if (!before(prev, key(prev), recNo, mine))
            return false;
    }
    if (row + 1 < int(m_map.size())) {
        const int next = m_map[size_t(row + 1)];
        if (!before(recNo, mine, next, key(next)))
            return false;
    }
    return true;
}

// Repaints the whole current row whichever field changed, and does not check whether the row still
// belongs where it is; that is left to datasetChanged.
void DatasetGridModel::recordChanged(Field* /*f*/)
{
    const int row = currentRow();
    if (row < 0 || m_columns.empty())
        return;
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

// Finds a ready ascending order for the field. The kept orders share one dataset and one pair of
// versions, so a change in any of these drops them together. The pointer points into m_sortIndexes
// and must not be used after that list changes.
const DatasetGridModel::SortIndex* DatasetGridModel::keptSortIndex(Field* f)
{
    Dataset* ds = dataset();
    if (!ds || !f)
        return nullptr;
    if (m_sortIndexOf != ds || m_sortIndexView != ds->viewVersion() || m_sortIndexStore != ds->storeVersion()) {
        m_sortIndexes.clear();
        m_sortIndexOf = ds;
        m_sortIndexView = ds->viewVersion();
        m_sortIndexStore = ds->storeVersion();
    }
    for (const SortIndex& i : m_sortIndexes)
        if (i.field == f)
            return &i;
    return nullptr;
}

// Stores the order without noting versions: the caller must have gone through keptSortIndex, which
// sets them, and must know that the dataset has not changed since. With four kept, the one made
// earliest is dropped.
void DatasetGridModel::keepSortIndex(SortIndex&& made)
{
    // A few fields' orders at most: each costs five bytes a row.
    if (m_sortIndexes.size() >= 4)
        m_sortIndexes.erase(m_sortIndexes.begin());
    m_sortIndexes.push_back(std::move(made));
}

// Null also when the dataset can't give the order from its stored values; rebuildMap then sorts
// values it reads row by row.
const DatasetGridModel::SortIndex* DatasetGridModel::sortIndex(Field* f)
{
    if (const SortIndex* kept = keptSortIndex(f))
        return kept;
    Dataset* ds = dataset();
    if (!ds || !f)
        return nullptr;
    SortIndex made;
    made.field = f;
    if (!ds->storedOrder(*f, true, made.recNos, made.sameAsBefore))
        return nullptr;
    keepSortIndex(std::move(made));
    return &m_sortIndexes.back();
}

// Makes m_map, from row to record number, and m_inverse, from record number less one to row.
// m_mapped stays false until both are complete, and the dataset and its view version are noted so
// that datasetChanged can tell whether the map still fits.
void DatasetGridModel::rebuildMap()
{
    m_map.clear();
    m_inverse.clear();
    m_mapped = false;
    Dataset* ds = dataset();
    m_mapOf = ds;
    m_mapVersion = ds ? ds->viewVersion() : 0;
    // The order prepareSort made of a calculated field serves this once.
    SortIndex calcOrder = std::exchange(m_calcOrder, SortIndex{});
    // With no sort and no filter, rows follow the record numbers directly and no map is needed, so
    // its memory and that of the kept orders is given back.
    if (!ds || !ds->active() || (m_sortColumn < 0 && m_filters.empty())) {
        m_map.shrink_to_fit();
        m_inverse.shrink_to_fit();
        m_sortIndexes.clear();
        m_sortIndexes.shrink_to_fit();
        return;
    }
    const int n = ds->recordCount();
    m_map.reserve(size_t(n));
    Field* f = fieldOf(column(m_sortColumn));
    const SortIndex* index = sortIndex(f);
    // A prepared order for a calculated field is taken when it was made for this field, at these
    // versions and for this many records. Otherwise the values are read and sorted again below.
    if (!index && f && calcOrder.field == f && m_calcOrderView == ds->viewVersion()
        && m_calcOrderStore == ds->storeVersion() && calcOrder.recNos.size() == size_t(n))
        index = &calcOrder;
    // The order covers the whole dataset and the filters are applied while copying it. That is why
    // one kept order serves both directions and any filters.
    if (index) {
        const std::vector<int>& asc = index->recNos;
        if (m_sortOrder == Qt::AscendingOrder) {
            for (int r : asc)
                if (m_filters.empty() || passesFilters(r))
                    m_map.push_back(r);
        } else {
            // Descending: the runs of equal values in reverse, each run in
            // the dataset's order, as the ascending sort left it.
            size_t end = asc.size();
            // Walks back from the end, one run at a time. Take records 4, 1, 3, 2 in ascending
            // order, with sameAsBefore set for 3 because it equals 1: the runs are 4, then 1 and
            // 3, then 2, and the result is 2, 1, 3, 4. Reversing the list outright would put 3
            // before 1 and break the tie rule that currentStaysInPlace checks.
            while (end > 0) {
                size_t begin = end - 1;
                while (begin > 0 && index->sameAsBefore[begin])
                    --begin;
                for (size_t i = begin; i < end; ++i)
                    if (m_filters.empty() || passesFilters(asc[i]))
                        m_map.push_back(asc[i]);
                end = begin;
            }
        }
    } else {
        for (int r = 1; r <= n; ++r)
            if (passesFilters(r))
                m_map.push_back(r);
    }
    // At this point m_map holds the records that passed the filters, in record order, so values
    // are read for those alone.
    if (f && !index) {
        // A calculated field: its values exist only as the rows are read.
        // Values read once; equal values keep the dataset's order.
        std::vector<QVariant> keys(m_map.size());
        for (size_t i = 0; i < m_map.size(); ++i)
            ds->readAt(m_map[i], [&] { keys[i] = f->value(); }, true);
        std::vector<int> asc;
        std::vector<std::uint8_t> same;
        orderOfValues(keys, f->dataType(), true, asc, same);
        std::vector<int> order;
        if (m_sortOrder == Qt::AscendingOrder) {
            order.swap(asc);
        } else {
            // The runs of equal values in reverse, each in the dataset's order.
            order.reserve(asc.size());
            size_t end = asc.size();
            while (end > 0) {
                size_t begin = end - 1;
                while (begin > 0 && same[begin])
                    --begin;
                order.insert(order.end(), asc.begin() + std::ptrdiff_t(begin), asc.begin() + std::ptrdiff_t(end));
                end = begin;
            }
        }
        std::vector<int> sorted(m_map.size());
        // The order holds positions in m_map, not record numbers. With m_map 2, 5, 9 and values
        // 30, 10, 20 the ascending order is 1, 2, 0, which gives 5, 9, 2.
        for (size_t i = 0; i < order.size(); ++i)
            sorted[i] = m_map[size_t(order[i])];
        m_map.swap(sorted);
    }
    // Made last, from the final order. Records the filters hide keep -1, which rowOfRecNo passes
    // on as not shown.
    m_inverse.assign(size_t(n), -1);
    for (size_t i = 0; i < m_map.size(); ++i)
        m_inverse[size_t(m_map[i] - 1)] = int(i);
    m_mapped = true;
}

namespace {

// Below this many rows a sort takes a few milliseconds: made in place.
constexpr int sort_step_from = 20000;

// One hook shared by all models. As a static inside the function it is made on first use, whatever
// order other statics are set up in.
std::function<void()>& ordering_hook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void DatasetGridModel::setOrderingHook(std::function<void()> hook)
{
    ordering_hook() = std::move(hook);
}

// Makes the order for a sort beforehand, with progress shown, so the reload that follows finds it
// ready. True means go ahead, also when there was nothing to prepare: no field, few rows, or an
// order already kept. False means the user stopped it.
bool DatasetGridModel::prepareSort(int col)
{
    Dataset* ds = dataset();
    Field* f = fieldOf(column(col));
    if (!ds || !ds->active() || !f || ds->recordCount() < sort_step_from || keptSortIndex(f))
        return true;
    const int n = ds->recordCount();
    // Noted before the work starts and compared after it, so an order made from older data is not
    // stored as current.
    const quint64 view = ds->viewVersion(), store = ds->storeVersion();
    LongStep step(QStringLiteral("正在排序"));
    // The window repaints the rows in their old order meanwhile; the order
    // is made from the stored rows in the worker, which nothing changes
    // while the step runs (clicks and commands wait, no rows are fetched).
    const QScopedValueRollback ordering(m_ordering, true);
    auto goOn = [] { return !LongStep::stop_requested(); };
    SortIndex made;
    made.field = f;
    bool stored = false;
    try {
        // The worker fills made and stored while this call waits, so capturing them by reference
        // is sound. The hook, if set, runs in the worker ahead of the sort.
        LongStep::run([&] {
            if (ordering_hook())
                ordering_hook()();
            stored = ds->storedOrder(*f, true, made.recNos, made.sameAsBefore, goOn);
        });
        if (!stored) {
            // A calculated field's values come from its handler, on this
            // thread, row by row; only their sort goes to the worker.
            std::vector<QVariant> values(static_cast<size_t>(n));
            // Record r goes to place r - 1. Progress is told at rows 1024, 2048 and so on, as
            // telling it for every row would slow the reading.
            for (int r = 1; r <= n; ++r) {
                ds->readAt(r, [&] { values[size_t(r - 1)] = f->value(); }, true);
                if (r % 1024 == 0)
                    step.tick(r, n);
            }
            LongStep::run([&] { orderOfValues(values, f->dataType(), true, made.recNos, made.sameAsBefore, goOn); });
            // orderOfValues gives positions from 0, while rebuildMap expects record numbers from
            // 1: position 0 becomes record 1.
            for (int& r : made.recNos)
                ++r;
        }
    } catch (const Abort&) {
        return false;
    }
    // Esc pressed as the work ended stops it all the same.
    if (!step.progress(n, n))
        return false;
    if (ds->viewVersion() != view || ds->storeVersion() != store)
        return true; // changed meanwhile after all: the reload sorts what is there now
    // An order from stored values joins the kept ones for later sorts. One from calculated values
    // is held apart with its own versions, and the next rebuildMap takes it out whether it uses it
    // or not.
    if (stored) {
        keepSortIndex(std::move(made));
    } else {
        m_calcOrder = std::move(made);
        m_calcOrderView = view;
        m_calcOrderStore = store;
    }
    return true;
}

// A column outside the range turns sorting off. The new column and direction are set after
// prepareSort has succeeded, so a stopped sort leaves the old order and its settings as they were.
bool DatasetGridModel::sortByColumn(int col, Qt::SortOrder order)
{
    const int to = col >= 0 && col < int(m_columns.size()) ? col : -1;
    if (to >= 0 && !prepareSort(to))
        return false;
    m_sortColumn = to;
    m_sortOrder = order;
    reload();
    return true;
}

// Replaces the column's filter, so a column has one entry at most. An empty list removes the
// filter; it does not mean that no value passes.
void DatasetGridModel::setColumnFilter(int col, const QStringList& values)
{
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [col](const auto& p) { return p.first == col; });
    if (it != m_filters.end())
        m_filters.erase(it);
    if (!values.isEmpty())
        m_filters.emplace_back(col, values);
    reload();
}

QStringList DatasetGridModel::columnFilter(int col) const
{
    for (const auto& [c, values] : m_filters)
        if (c == col)
            return values;
    return {};
}

void DatasetGridModel::clearFilters()
{
    m_filters.clear();
    reload();
}

// --- values ----------------------------------------------------------------------------

QVariant DatasetGridModel::rawValue(int row, int col) const
{
    Field* f = fieldOf(column(col));
    if (!f)
        return {};
    QVariant v;
    readRow(row, [&] { v = f->value(); });
    return v;
}

// The text a cell shows, chosen in this order: the hidden mark, nothing for images and check
// boxes, the currency format, the column's number format, and last the field's own display text. A
// text hook on the field outranks both number formats.
QString DatasetGridModel::displayText(int row, int col) const
{
    GridColumn* c = column(col);
    Field* f = fieldOf(c);
    if (!f)
        return {};
    if (c->displayFormat == QLatin1String("*")) {
        // A hidden value shows as a mark only where one is held: an empty
        // one shows empty.
        bool held = false;
        readRow(row, [&] { held = !f->isNull() && !f->asString().isEmpty(); });
        return held ? QStringLiteral("*") : QString();
    }
    QString text;
    readRow(row, [&] {
        if (c->editor == EditorKind::Image || c->editor == EditorKind::Check)
            return;
        if (c->editor == EditorKind::Currency && !f->onGetText) {
            const QVariant v = f->value();
            if (!v.isValid() || v.isNull())
                return;
            const QString fmt = c->displayFormat.isEmpty() ? QStringLiteral("#,##0.000000") : c->displayFormat;
            // Decimal values have a formatting path of their own, so their digits don't pass
            // through a double and pick up rounding errors.
            text = f->dataType() == FieldType::Decimal ? formatDecimal(fmt, v.value<Decimal>())
                                                       : formatNumber(fmt, v.toDouble());
            return;
        }
        if (!c->displayFormat.isEmpty() && !f->onGetText && isNumericType(f->dataType())) {
            const QVariant v = f->value();
            if (!v.isValid() || v.isNull())
                return;
            text = f->dataType() == FieldType::Decimal ? formatDecimal(c->displayFormat, v.value<Decimal>())
                                                       : formatNumber(c->displayFormat, v.toDouble());
            return;
        }
        text = f->displayText();
    });
    return text;
}

// The first rule that gives a style wins: the callback, where a negative answer passes the choice
// on, then the column's style, then the even and odd pair if both are set, then the grid's. Even
// and odd go by the shown row, so the stripes stay regular after a sort.
int DatasetGridModel::cellStyle(int row, int col) const
{
    GridColumn* c = column(col);
    const int recNo = recNoOfRow(row);
    if (styleOfCell) {
        const int s = styleOfCell(recNo, c);
        if (s >= 0)
            return s;
    }
    if (c && c->contentStyle >= 0)
        return c->contentStyle;
    if (evenStyle >= 0 && oddStyle >= 0)
        return row % 2 == 0 ? evenStyle : oddStyle;
    return contentStyle;
}

QVariant DatasetGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    GridColumn* c = column(index.column());
    if (!c)
        return {};
    if (role == GridColumnRole)
        return QVariant::fromValue<QObject*>(c);
    // Views ask for data while they paint, and Qt does not support exceptions passing through its
    // event handling. A cell whose read fails is therefore left blank.
    try {
        switch (role) {
        case Qt::DisplayRole:
            return displayText(index.row(), index.column());
        // The editor gets the field's edit text, not the formatted one, since setData hands what
        // is typed back to setText.
        case Qt::EditRole: {
            Field* f = fieldOf(c);
            if (!f)
                return {};
            QString text;
            readRow(index.row(), [&] { text = f->text(); });
            return text;
        }
        case Qt::ToolTipRole:
            if (!cellHints || c->editor == EditorKind::Image)
                return {};
            return displayText(index.row(), index.column());
        case Qt::CheckStateRole: {
            if (c->editor != EditorKind::Check)
                return {};
            // Trimmed because fixed-width texts come with padding that would spoil the comparison.
            // A value matching neither text shows as grayed if the column allows it, otherwise as
            // unchecked.
            const QString v = rawValue(index.row(), index.column()).toString().trimmed();
            if (v == c->checkedValue)
                return Qt::Checked;
            if (v == c->uncheckedValue || !c->allowGrayed)
                return Qt::Unchecked;
            return Qt::PartiallyChecked;
        }
        case Qt::DecorationRole: {
            if (c->editor != EditorKind::Image)
                return {};
            const QByteArray bytes = rawValue(index.row(), index.column()).toByteArray();
            if (bytes.isEmpty())
                return {};
            return QImage::fromData(bytes);
        }
        case Qt::BackgroundRole: {
            // A colour from customDraw goes before any style. Its last argument is true for the
            // other rows while an insert is pending, when those rows show stored values and the
            // dataset's current position is the new record's.
            if (customDraw) {
                const int ins = insertRow();
                const QColor colour = customDraw(recNoOfRow(index.row()), c, ins >= 0 && index.row() != ins);
                if (colour.isValid())
                    return QBrush(colour);
            }
            const int s = cellStyle(index.row(), index.column());
            // A style number outside the list, or no list at all, gives no brush, and the view
            // falls back to its own background.
            if (m_styles && s >= 0 && s < int(m_styles->size()))
                return QBrush((*m_styles)[size_t(s)].color);
            return {};
        }
        case Qt::ForegroundRole:
        case Qt::FontRole: {
            const int s = cellStyle(index.row(), index.column());
            if (!m_styles || s < 0 || s >= int(m_styles->size()))
                return {};
            const GridStyle& st = (*m_styles)[size_t(s)];
            if (role == Qt::ForegroundRole)
                return st.textColor.isValid() ? QVariant(QBrush(st.textColor)) : QVariant();
            if (!st.bold)
                return {};
            QFont font;
            font.setBold(true);
            return font;
        }
        case Qt::TextAlignmentRole: {
            Field* f = fieldOf(c);
            if (f && isNumericType(f->dataType()))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

// A column that can't take focus is still enabled and selectable, but not editable.
Qt::ItemFlags DatasetGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    GridColumn* c = column(index.column());
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    if (!c || !c->focusable)
        return fl | Qt::ItemIsSelectable;
    fl |= Qt::ItemIsSelectable;
    Field* f = fieldOf(c);
    // Each condition has to hold, and setData relies on this flag for its own check. dataset()
    // needs no null test here because a field was found.
    if (editing && c->editable && f && !f->readOnly() && !f->isCalculated() && c->editor != EditorKind::Image
        && dataset()->canModify()) {
        fl |= Qt::ItemIsEditable;
        if (c->editor == EditorKind::Check)
            fl |= Qt::ItemIsUserCheckable;
    }
    return fl;
}

// Writes a cell's new value to the field. False means nothing was accepted; m_refused is set as
// well when the dataset or field raised an error, which tells a refusal from a cell that simply
// can't be edited.
bool DatasetGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    GridColumn* c = column(index.column());
    Field* f = fieldOf(c);
    Dataset* ds = dataset();
    if (!f || !ds || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // The grid edits the dataset's current record, which is the focused row.
    const int recNo = recNoOfRow(index.row());
    try {
        // The record is moved to before edit(), which opens the current one. Without autoEdit the
        // grid may not start an edit by itself, so the value is turned down.
        if (ds->state() == DatasetState::Browse) {
            if (recNo != ds->recNo())
                ds->setRecNo(recNo);
            if (!m_source || !m_source->autoEdit())
                return false;
            ds->edit();
        }
        if (role == Qt::CheckStateRole) {
            const auto state = Qt::CheckState(value.toInt());
            // Two values can be written, so a partly checked state is stored as the unchecked
            // value.
            f->setValue(state == Qt::Checked ? c->checkedValue : c->uncheckedValue);
        } else if (role == Qt::EditRole) {
            QString text = value.toString();
            // A coded list item carries its code before the first colon: "2:Closed" stores "2".
            // Text without a colon is taken whole.
            if (c->editor == EditorKind::List && c->codedItems) {
                const qsizetype colon = text.indexOf(QLatin1Char(':'));
                if (colon >= 0)
                    text = text.left(colon);
            }
            f->setText(text);
        } else {
            return false;
        }
    } catch (const Abort&) {
        // An Abort ends the edit without a message; other errors are shown to the user below.
        m_refused = true;
        return false;
    } catch (const std::exception& e) {
        m_refused = true;
        msg::error(error_text(e));
        return false;
    }
    return true;
}

// Captions and alignment for the column headers. Row headers get nothing from here.
QVariant DatasetGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    GridColumn* c = column(section);
    if (!c)
        return {};
    if (role == Qt::DisplayRole)
        return c->caption;
    if (role == Qt::TextAlignmentRole)
        return int(c->headerAlignment);
    return {};
}

} // namespace rv

#include "moc_grid_model.cpp"
