#pragma once
// The table model of a grid: rows are the dataset's records, read where they
// are stored (no copy of values), columns the grid's columns. The model keeps
// a row map only while the grid sorts or filters by itself (4 bytes per
// shown row); otherwise row r is record r + 1. In insert state the new record
// shows where the dataset puts it.

#include "platform/grid/grid_column.h"

#include "platform/data/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

namespace rv {

class DatasetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetGridModel(QObject* parent = nullptr);
    ~DatasetGridModel() override;

    DataSource* dataSource() const { return m_source; }
    // Without readRows the rows are left as they were, to be read by the
    // setColumns or reload that follows.
    void setDataSource(DataSource* source, bool readRows = true);
    Dataset* dataset() const;

    // Columns (owned by the caller, usually the view); the model's column i
    // is columns[i].
    void setColumns(const std::vector<GridColumn*>& columns);
    // Adds a column at the end without reading the rows again: for a run of
    // added columns that ends with setColumns.
    void appendColumn(GridColumn* c);
    const std::vector<GridColumn*>& columns() const { return m_columns; }
    GridColumn* column(int i) const;
    // The dataset field of a column, or nullptr.
    Field* fieldOf(const GridColumn* c) const;

    // --- rows ----------------------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Dataset position (1-based) of a row; 0 for none. The record an insert
    // pushed down keeps its position while the new record is pending.
    int recNoOfRow(int row) const;
    // Runs read with the dataset's fields reading the row's record.
    void readRow(int row, const std::function<void()>& read) const;
    // Row of a dataset position; -1 when the grid does not show it.
    int rowOfRecNo(int recNo) const;
    // The row of the dataset's current record, -1 when none.
    int currentRow() const;

    // A dataset that reads its rows in packets gives the next one as the view
    // scrolls to its end; fetchAll reads every remaining row (the grid goes
    // to its last row). Rows read are added below, where the view stands.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void fetchAll();

    // --- sorting and filtering inside the grid -------------------------------
    // Sorts the rows by a column (the dataset keeps its own order); -1 ends it.
    // Over many rows the order is made in a long step, the grid showing the
    // rows as they were meanwhile; false when the user stopped it, the rows
    // and their order then left as they were.
    bool sortByColumn(int column, Qt::SortOrder order);
    // Called in the worker as it starts making an order in a long step: a
    // test holds it there to watch the window go on meanwhile. Empty: none.
    static void setOrderingHook(std::function<void()> hook);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // Keeps the rows whose display text of the column equals one of the
    // values, case ignored; an empty list removes the column's filter.
    void setColumnFilter(int column, const QStringList& values);
    QStringList columnFilter(int column) const;
    void clearFilters();
    bool rowsMapped() const { return m_mapped; }

    // --- values ----------------------------------------------------------------
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Whether a value written since the last call was refused (the refusal
    // was shown); clears it.
    bool takeRefusal() { return std::exchange(m_refused, false); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The text a cell shows.
    QString displayText(int row, int column) const;
    // The stored value of a cell (invalid for null).
    QVariant rawValue(int row, int column) const;

    // --- looks -----------------------------------------------------------------
    void setStyles(const StyleRepository* styles) { m_styles = styles; }
    const StyleRepository* styles() const { return m_styles; }
    int contentStyle = -1;            // the view's content style
    int evenStyle = -1, oddStyle = -1; // alternating rows, when both are set
    bool cellHints = true;
    bool editing = true; // the grid may edit at all (the view's edit mode)
    // Background of a cell before any style (custom draw): an invalid colour
    // leaves the styles to decide. stored: the row shows its stored values,
    // not the pending edit at the dataset's position (a row an insert
    // pushed down, or any other row while an insert is pending).
    std::function<QColor(int recNo, GridColumn* column, bool stored)> customDraw;
    // Style of a cell (content-style handler): a position, or -1.
    std::function<int(int recNo, GridColumn* column)> styleOfCell;
    // The style a cell is painted with (-1: none).
    int cellStyle(int row, int column) const;

    // Re-reads everything (after the columns or the dataset changed as a
    // whole); with columns, in the same reset, the model's columns become
    // those.
    void reload(const std::vector<GridColumn*>* columns = nullptr);

signals:
    // Rows were re-read: the view puts its focus on the current record again.
    void reloaded();
    void currentRecordMoved(int row);

private:
    void rebuildMap();
    void datasetChanged();
    // Whether a record shows under the grid's own filters.
    bool passesFilters(int recNo) const;
    // Two values of the sort column in the grid's sort order.
    int compareKeys(const QVariant& a, const QVariant& b, FieldType type) const;
    // Whether the current record, as stored, still belongs where the map
    // has it: under the filters, between its neighbours in the sort.
    bool currentStaysInPlace() const;
    void recordChanged(Field* f);
    // The row of a pending insert, -1 when none.
    int insertRow() const;
    int storedRows() const;
    void fetchRows(bool all);

    QPointer<DataSource> m_source;
    std::vector<GridColumn*> m_columns;
    const StyleRepository* m_styles = nullptr;
    std::vector<int> m_map;     // row -> recNo, while mapped
    std::vector<int> m_inverse; // recNo - 1 -> row, while mapped
    bool m_mapped = false;
    // The dataset and its records as they were when the map was made.
    QPointer<Dataset> m_mapOf;
    quint64 m_mapVersion = 0;
    bool m_refused = false;
    int m_rows = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<std::pair<int, QStringList>> m_filters;
    QList<QMetaObject::Connection> m_conns;
    bool m_fetching = false;
    // The order of a data field's stored values, made once per field and
    // kept while the dataset holds the same records with the same values: a
    // second click on the header (descending), a click back, or a filter
    // over a sorted grid reuses it instead of sorting every row again.
    struct SortIndex {
        Field* field = nullptr;
        std::vector<int> recNos;              // ascending
        std::vector<std::uint8_t> sameAsBefore; // the value of the record before
    };
    const SortIndex* sortIndex(Field* f);
    // The kept order of a field when it still holds (the records and their
    // values unchanged since), else nullptr; keepSortIndex keeps one made.
    const SortIndex* keptSortIndex(Field* f);
    void keepSortIndex(SortIndex&& made);
    // Makes, in a long step where the rows are many, the order a sort by the
    // column needs, for the reload that follows; false when the user stopped.
    bool prepareSort(int column);
    std::vector<SortIndex> m_sortIndexes;
    QPointer<Dataset> m_sortIndexOf;
    quint64 m_sortIndexView = 0, m_sortIndexStore = 0;
    // A calculated field's order made by prepareSort for the reload right
    // after it (its values may follow other tables: not kept longer), with
    // the dataset's versions it was made at.
    SortIndex m_calcOrder;
    quint64 m_calcOrderView = 0, m_calcOrderStore = 0;
    // While an order is made away from the window's thread, the rows it
    // reads stay as they are: no more of them fetched.
    bool m_ordering = false;
};

} // namespace rv
