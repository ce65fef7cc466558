#pragma once
// The dataset model: a cursor over rows held in memory, with the states,
// navigation, events, filter, index, master/detail link, calculated fields and
// bookmarks that the rest of the program relies on. Rows are stored compactly
// (see rowstore.h); QVariant appears only at the field edge.

#include "platform/data/field.h"
#include "platform/data/rowstore.h"
#include "platform/value/value.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace rv {

class DataSource;
class DataPacket;
class FilterExpr;

enum class DatasetState { Inactive, Browse, Edit, Insert, CalcFields };
enum class UpdateStatus : std::uint8_t { Unmodified = 0, Modified = 1, Inserted = 2, Deleted = 3 };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
enum class FilterOption { CaseInsensitive = 0x1, NoPartialCompare = 0x2 };
Q_DECLARE_FLAGS(FilterOptions, FilterOption)

// Identifies a record while the dataset stays open (survives sorting,
// filtering and changes of other records).
struct Bookmark {
    qint64 id = -1;
    bool isValid() const { return id >= 0; }
    friend bool operator==(const Bookmark& a, const Bookmark& b) { return a.id == b.id; }
};

// A row posted without a value its field requires; names the field.
class MissingValueError : public DataError {
public:
    MissingValueError(const QString& message, const QString& fieldName) : DataError(message), m_fieldName(fieldName) {}
    const QString& fieldName() const { return m_fieldName; }

private:
    QString m_fieldName;
};

class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(QObject* parent = nullptr);
    ~Dataset() override;

    // --- fields -------------------------------------------------------------
    int fieldCount() const { return int(m_fields.size()); }
    Field* field(int i) const; // raises DataError when out of range
    Field* findField(const QString& name) const; // case ignored; nullptr when absent
    Field* fieldByName(const QString& name) const; // raises DataError when absent
    QList<Field*> fields() const;
    QStringList fieldNames() const;
    // Field definitions of the data columns (valid while open, or as defined).
    const std::vector<FieldDef>& fieldDefs() const { return m_defs; }
    // Adds a calculated field (before open); its value comes from onCalcFields.
    Field* addCalculatedField(const QString& name, FieldType type, int size = 0, int scale = 0);

    // --- state and lifecycle ------------------------------------------------
    DatasetState state() const { return m_state; }
    bool active() const { return m_state != DatasetState::Inactive; }
    // A row is being edited or inserted and not yet posted.
    bool editing() const { return m_state == DatasetState::Edit || m_state == DatasetState::Insert; }
    void open();
    void close();
    void setActive(bool on) { on ? open() : close(); }
    // Re-reads the rows (close and open, keeping the position when it can).
    // A read the user stops (rv::Abort in a long step) gives back the rows
    // read before.
    virtual void refresh();
    // The rows of an open dataset without pending changes, kept so that a
    // close and a new read the user stops can give them back; null when
    // there is nothing to keep.
    struct KeptRows;
    std::shared_ptr<KeptRows> keepRows() const;
    // A closed dataset open again on the kept rows, when its columns are the
    // same as they were; false otherwise.
    bool restoreRows(const std::shared_ptr<KeptRows>& kept);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    virtual bool canModify() const { return !m_readOnly; }
    bool modified() const { return m_modified; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    // --- editing ------------------------------------------------------------
    void insert(); // before the current record
    void append(); // at the end
    void edit();
    void post();
    void cancel();
    void deleteRecord(); // "delete" is a keyword
    // Takes what the controls still hold, then posts or cancels a pending
    // edit.
    void checkBrowseMode();
    // Has the data-aware controls write the edits they still hold (in edit or
    // insert state); post and checkBrowseMode do it first.
    void updateRecord();
    // The same in any state: a cell editor typed into while the record is
    // still browsing starts its edit. Whatever takes the record away from
    // the user calls it first; a text a field refuses stops it (the refusal
    // already told the user).
    void takeOpenEditors();
    // Appends a record with the given values in field order (then posts).
    void appendRecord(const QVariantList& values);

    // --- navigation ---------------------------------------------------------
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return recordCount() == 0; }
    int recordCount() const;
    int recNo() const; // 1-based; 0 when empty
    // Changes each time the records shown, or their order, may have changed
    // (an open, a close, an insert, a deletion, a new order or filter); the
    // values of a record changing leave it. A grid that sorted or filtered
    // the records itself keeps its order while this stays.
    quint64 viewVersion() const { return m_viewVersion; }
    void setRecNo(int recNo);

    // A dataset that reads its rows in packets (a ClientDataset with
    // packetRecords > 0) holds the rows read so far: whether more remain, and
    // reading them (the next packet, or with all every remaining row), which
    // keeps the current record. last() reads every row first and next() or
    // moveBy() beyond the rows read reads on. Returns the rows added.
    virtual bool canFetchMore() const { return false; }
    virtual int fetchMore(bool all = false) { (void)all; return 0; }

    bool locate(const QString& keyFields, const QVariant& keyValues, LocateOptions options = {});
    QVariant lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);

    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark& b) const;
    void gotoBookmark(const Bookmark& b); // raises DataError when the record is not visible
    int compareBookmarks(const Bookmark& a, const Bookmark& b) const;

    // --- controls -----------------------------------------------------------
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // --- filter, index, master/detail --------------------------------------
    QString filter() const { return m_filterText; }
    void setFilter(const QString& text); // parsed at once; raises DataError on bad text
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on);
    FilterOptions filterOptions() const { return m_filterOptions; }
    void setFilterOptions(FilterOptions o);
    QString indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString& names); // "a;b;c"
    DataSource* masterSource() const { return m_masterSource; }
    void setMasterSource(DataSource* source);
    QString masterFields() const { return m_masterFields; }
    void setMasterFields(const QString& names); // matched with the first index fields
    // Re-evaluates filter, range and order (e.g. after a filter handler changed its mind).
    void resync();

    // --- current record -----------------------------------------------------
    // Status of the current record in the change log.
    UpdateStatus updateStatus() const;
    // Value of a field at another position of the view (grids), without moving.
    QVariant valueAt(int recNo, int fieldIndex) const;
    // Runs read with the fields reading the record at recNo (its calculated
    // fields computed), without moving: a grid takes display texts through
    // the fields' text hooks this way. The current record reads as usual,
    // unless stored is set: then its stored values, not the pending edit (a
    // grid shows the record an insert pushed down).
    void readAt(int recNo, const std::function<void()>& read, bool stored = false) const;
    // Display text of a field at another position, through its hooks.
    QString displayTextAt(int recNo, const Field& f, bool stored = false) const;
    // The positions 1..recordCount() in the order of a data field's stored
    // values (nulls first, compared as compareValues compares them), equal
    // values in the view's order; sameAsBefore[i] is 1 where the record at
    // recNos[i] holds the value of the one before it. Read where the rows are
    // stored, as plain keys sorted once, so that a million rows sort in a
    // fraction of a second. False for a field the rows do not hold (a
    // calculated one): its values exist only through readAt.
    // It only reads the rows: a worker thread may run it while nothing
    // changes them. goOn is asked now and then on the calling thread; false
    // from it throws Abort.
    bool storedOrder(const Field& f, bool caseInsensitive, std::vector<int>& recNos,
                     std::vector<std::uint8_t>& sameAsBefore, const std::function<bool()>& goOn = {}) const;
    // Changes with every change of the stored records (a post, a load, a
    // merge); with viewVersion, whether an order made from them still holds.
    quint64 storeVersion() const { return m_storeVersion; }
    // Bookmark of the record at a position of the view (invalid when none),
    // and the position of a bookmarked record (0 when not visible).
    Bookmark bookmarkAt(int recNo) const;
    int recNoOf(const Bookmark& b) const;
    // The positions of many bookmarks at once, in their order (0 where a
    // record is not visible): one pass over the view, not one per bookmark.
    std::vector<int> recNosOf(const std::vector<Bookmark>& bookmarks) const;
    // Runs fn with a field's stored value in each record in view and, with
    // withDeleted, in each record deleted since the change log was last
    // merged: a deletion not yet saved still holds its key in the database.
    void forEachStoredValue(const Field& f, bool withDeleted, const std::function<void(const QVariant&)>& fn) const;
    // The highest whole number a field's text holds over those same records
    // (with the deleted ones), -1 when none does. Kept from one call to the
    // next while only posts change the records, so that numbering the lines
    // of a long document one by one does not read every line each time.
    int highestNumberHeld(const Field& f) const;

    // --- events (one handler each; a handler may raise Abort or DataError) --
    using Event = std::function<void(Dataset&)>;
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, beforeEdit, afterEdit;
    Event beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeDelete, afterDelete, beforeScroll, afterScroll;
    Event onNewRecord, onCalcFields;
    // Runs in post when an edited record differs from what is stored, before
    // it is stored: what it writes (who changed the record, and when) goes
    // with the change, and a record edited without a change stays as it was.
    Event beforePostChange;
    // Runs when a control changed a field's value through its text
    // (Field::setText): the user's own entry, as against what the program
    // writes, so that a rule bound to what the user typed (a code to look
    // up) follows every control that edits the field.
    std::function<void(Field&)> afterTextChange;
    // Runs after every change of a field's value, whoever made it (a
    // control, a scan, an import, a script), so that a rule bound to the
    // value itself follows every way it is written.
    std::function<void(Field&)> afterValueChange;
    std::function<bool(Dataset&)> onFilterRecord; // true: record accepted

    // --- for fields and data sources ---------------------------------------
    QVariant fieldValue(const Field& f) const;
    QVariant fieldOldValue(const Field& f) const;
    QVariant fieldStoredValue(const Field& f) const;
    bool fieldIsNull(const Field& f) const;
    // The current record's text of a text field as it is stored, without a
    // copy (a null one empty); the view holds until the record or the
    // dataset changes. False where the value is not read from the stored
    // record: a calculated field, a record being edited, another type.
    bool fieldStoredText(const Field& f, QStringView& text) const;
    void setFieldValue(Field& f, const QVariant& v);
    void addDataSource(DataSource* ds);
    void removeDataSource(DataSource* ds);

    // The rows (shared, not copied) with field definitions; with the change
    // log: statuses, originals and deleted rows too.
    DataPacket toPacket(bool withChangeLog = true) const;
    // The field definitions and attributes of toPacket, without rows.
    DataPacket fieldsPacket() const;

    // Memory held by the rows (blocks and bookkeeping), for measurements.
    std::size_t rowCapacityBytes() const;
    const RowLayout& layout() const { return m_layout; }

protected:
    // Subclasses fill the row store in doOpen (field definitions + rows).
    virtual void doOpen() = 0;
    virtual void doClose() {}
    // Called after a record was posted or deleted in the store.
    virtual void afterStoreChange() {}
    // False: posts and deletes change the rows without keeping a change log.
    virtual bool recordChanges() const { return true; }
    // The master moved (before the detail's range is re-applied).
    virtual void onMasterChanged() {}
    // Fills the store from a packet (inside doOpen); fields created anew take
    // the packet's attributes.
    void loadRowsFromPacket(const DataPacket& p);
    // After loadRowsFromPacket(from.fieldsPacket()): the rows toPacket(false)
    // would give, moved over from `from` (left without rows, to be closed)
    // instead of shared, so that no row block is touched.
    void takeRowsFrom(Dataset& from);
    // The name errors are reported under: the object name, else "数据集".
    QString displayName() const;

    struct ChangeInfo {
        RowRef original;   // row as fetched (Modified, Deleted)
        std::uint32_t seq = 0;
        UpdateStatus status = UpdateStatus::Unmodified;
        bool wasInserted = false;   // Deleted after being inserted here
        // Already sent in the caller's still open transaction: the row as
        // sent, or that the deletion was sent.
        RowRef applied;
        bool appliedDelete = false;
    };
    struct Slot {
        RowRef cur;
        std::unique_ptr<ChangeInfo> chg;
    };

    // Store management for subclasses.
    void setFieldDefs(const std::vector<FieldDef>& defs); // rebuilds layout and data fields
    void clearRows();
    void storeChanged() { ++m_storeVersion; }
    std::uint32_t addRow(RowRef row); // appended to the natural order; returns its id
    void reserveRows(std::size_t n);
    void finishLoad(); // after doOpen: builds the view
    // After rows were added to an open dataset: the view takes them in, the
    // current record stays.
    void rowsAdded();
    std::vector<Slot>& rowSlots() { return m_slots; }
    const std::vector<Slot>& rowSlots() const { return m_slots; }
    const std::vector<std::uint32_t>& naturalOrder() const { return m_natural; }
    std::vector<std::uint32_t>& naturalOrder() { return m_natural; }
    std::uint32_t nextSeq() { return ++m_seq; }
    std::uint32_t currentId() const; // UINT32_MAX when none
    void rebuildView(std::uint32_t keepId);
    void notifyDataChanged();
    std::vector<bool> m_newFields; // per data field: created by the last setFieldDefs
    bool m_showDeleted = false; // delta packets show their deleted rows
    std::vector<std::uint8_t> m_packetStatus; // status per slot for delta packets
    RowLayout m_layout;

private:
    friend class Field;
    friend class FilterExpr;
    void setState(DatasetState s);
    void beginInsertAppend(bool append);
    void loadEditBuffer();
    void calcCurrent();
    // The current record's value before this edit (the record the edit
    // started from), or as stored (the original of a pending change).
    QVariant valueBefore(const Field& f, bool beforeThisEdit) const;
    bool recordAccepted(std::uint32_t id) const;
    // Runs body with the fields reading stored record id (its calculated
    // fields blank), then reads the current record again, also on a throw.
    template <typename Body>
    void readingRecord(std::uint32_t id, Body&& body) const;
    struct MasterRange;
    MasterRange masterRange() const;
    bool shownInView(const MasterRange& range, std::uint32_t id) const;
    std::vector<int> sortColumns() const;
    int compareSorted(const std::vector<int>& cols, std::uint32_t a, std::uint32_t b) const;
    bool placePosted(std::uint32_t id); // false when it built the whole view
    // The records the filter may pass, in the order of the index, as the
    // range [from, to) of m_sorted.ids; false when the view is to be made by
    // going over every record.
    bool filteredSlice(const std::vector<int>& cols, std::size_t& from, std::size_t& to);
    void settleAt(int pos);
    std::vector<QVariant> m_viewRange; // the master's values the view was built for
    void doScrollTo(int pos);
    // Runs the scroll events around place, which sets the position.
    template <typename Place>
    void scroll(Place place);
    void placeAtFirst();
    void rewindView();
    int findRecord(const std::vector<int>& keyIndexes, const QVariant& keyValues, LocateOptions options,
                   const QString& countError) const;
    void masterChanged();
    void compileFilter();
    void rebuildIndexColumns();
    template <typename Emit>
    void notifySources(Emit emitOne);
    void notifyScroll();
    void notifyState();
    void notifyRecord(Field* f);
    QVariant readValue(std::uint32_t id, const Field& f) const;
    std::vector<int> resolveFieldList(const QString& names) const;

    std::vector<FieldDef> m_defs;
    std::vector<Field*> m_fields;                    // data fields then calculated ones
    std::vector<std::unique_ptr<Field>> m_dataFields; // owned data fields
    std::vector<std::unique_ptr<Field>> m_calcDefs; // calculated fields defined before open
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_natural;
    std::vector<std::uint32_t> m_view;
    quint64 m_viewVersion = 0;
    quint64 m_storeVersion = 0; // changes with every change of the stored records
    // Every stored record in the order of the index columns, for a store
    // filtered more than once by an integer equality on the first of them (a
    // metadata cache filtered for each form that opens): the view is then
    // the slice of the records holding that value, not a pass over all.
    // Made at the second such filtering of the same store; any change of
    // the store (its version or its count) or of the columns drops it.
    struct SortedStore {
        quint64 store = 0;
        std::size_t natural = 0;
        std::vector<int> cols;
        std::vector<std::uint32_t> ids;
        bool built = false;
    };
    SortedStore m_sorted;
    struct HeldNumber {
        int column = -1;
        quint64 store = 0, view = 0;
        int highest = -1;
    };
    mutable std::vector<HeldNumber> m_heldNumbers;
    void keepHeldNumbers(quint64 storeBefore, quint64 viewBefore, std::uint32_t id, const RowRef& before, bool shown);
    int m_cur = -1;
    bool m_bof = true, m_eof = true;
    DatasetState m_state = DatasetState::Inactive;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_takingEditors = false;
    int m_tag = 0;
    std::uint32_t m_seq = 0;

    // edit buffer (edit and insert states)
    std::vector<QVariant> m_edit;
    int m_insertNatural = -1; // natural index to insert before; -1 = end
    // calculated values of the current record, and of the record being read
    std::vector<QVariant> m_calc;
    mutable std::uint32_t m_readId = UINT32_MAX; // record override while filtering / valueAt
    mutable std::vector<QVariant> m_readCalc;
    mutable bool m_reading = false;

    QString m_filterText;
    bool m_filtered = false;
    FilterOptions m_filterOptions;
    std::unique_ptr<FilterExpr> m_filterExpr;
    QString m_indexFieldNames;
    std::vector<int> m_indexCols; // field indices
    QPointer<DataSource> m_masterSource;
    QString m_masterFields;
    std::vector<QMetaObject::Connection> m_masterConns;
    QList<DataSource*> m_sources;
    int m_disableCount = 0;
    // A move being taken back: its details keep the rows they hold.
    bool m_movingBack = false;
    bool m_pendingChange = false;
};

// The observer through which data-aware controls and grids (and detail
// datasets) follow a dataset.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;
    Dataset* dataset() const { return m_dataset; }
    void setDataset(Dataset* ds);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    // Puts the dataset into edit state when the user starts typing (auto edit).
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }
    DatasetState state() const { return m_dataset ? m_dataset->state() : DatasetState::Inactive; }

    // A data-aware control registers how to write the edit it may still hold;
    // the dataset runs the writers before it posts or leaves an edited record.
    // A writer may raise DataError, which stops the post.
    void addEditWriter(const QObject* owner, std::function<void()> write);
    void removeEditWriter(const QObject* owner);
    void runEditWriters();

signals:
    void dataChanged();               // rows, order or content changed as a whole
    void recordChanged(rv::Field* f); // a field of the current record (nullptr: all)
    void stateChanged();
    void scrolled();                  // the current record moved

private:
    friend class Dataset;
    QPointer<Dataset> m_dataset;
    bool m_enabled = true;
    bool m_autoEdit = true;
    std::vector<std::pair<const QObject*, std::function<void()>>> m_editWriters;
};

// The order of values read row by row (a calculated field's), as
// compareValues orders them (nulls first), equal values in their order
// here: order gets the positions in values, sameAsBefore as
// Dataset::storedOrder gives it. Texts are keyed and sorted as storedOrder
// sorts a stored text.
// goOn as for storedOrder.
void orderOfValues(const std::vector<QVariant>& values, FieldType type, bool caseInsensitive,
                   std::vector<int>& order, std::vector<std::uint8_t>& sameAsBefore,
                   const std::function<bool()>& goOn = {});

} // namespace rv

Q_DECLARE_OPERATORS_FOR_FLAGS(rv::LocateOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(rv::FilterOptions)
