#pragma once
// A grid view over a data source: a table view, or a banded table view (a
// row of band captions above the column headers, a band fixed at the left,
// band and column choosers). The focused row is always the dataset's current
// record, also while the grid sorts or filters. Below the rows: a footer with
// the columns' summaries, aligned with them and scrolled with them, and a
// navigator.

#include "platform/grid/grid_column.h"
#include "platform/grid/grid_model.h"

#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QToolButton;
class QHeaderView;
class QLabel;
class QMenu;

namespace rv {

class BandHeader;
class GridHeader;
class GridFooter;
class GridNavigator;
class GridTable;

enum class ViewKind { Table, Banded };

// What lies under a point of a view.
struct GridHit {
    enum Kind { None, BandHeader, ColumnHeader, Cell } kind = None;
    int band = -1;                 // band index (band header, banded column header or cell)
    GridColumn* column = nullptr;  // column header or cell
    int row = -1;                  // cell
};

// How the grid filters: rows hidden by the grid alone, or the filter handed
// to the dataset (its filter text, case ignored).
enum class FilterMode { InGrid, Dataset };

enum class NavButton { First, PriorPage, Prior, Next, NextPage, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

class GridNavigator : public QWidget {
    Q_OBJECT
public:
    explicit GridNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setButtonVisible(NavButton b, bool on);
    bool buttonVisible(NavButton b) const;
    void setButtonEnabled(NavButton b, bool on);
    QToolButton* button(NavButton b) const;
    void setPageSize(int n) { m_page = n; }
    QString positionText() const;
    // The rows as the grid shows them: the position counts the current
    // row's place among them (a sorted grid's order), not its place in the
    // dataset.
    void setRows(DatasetGridModel* rows);

private:
    void press(NavButton b);
    void update();
    QPointer<DataSource> m_source;
    QPointer<DatasetGridModel> m_rows;
    std::vector<QToolButton*> m_buttons;
    std::vector<bool> m_allowed;
    QLabel* m_position = nullptr;
    int m_page = 20;
    QList<QMetaObject::Connection> m_conns;
};

class GridView : public QWidget {
    Q_OBJECT
public:
    explicit GridView(ViewKind kind, QWidget* parent = nullptr);
    ~GridView() override;

    ViewKind kind() const { return m_kind; }
    DataSource* dataSource() const { return m_model->dataSource(); }
    void setDataSource(DataSource* source);
    Dataset* dataset() const { return m_model->dataset(); }
    DatasetGridModel* model() const { return m_model; }
    QTableView* tableView() const;
    GridNavigator* navigator() const { return m_navigator; }
    int tag = 0;

    // --- columns, in the view's collection order ------------------------------
    GridColumn* addColumn(const QString& fieldName = {}, const QString& caption = {}, GridBand* band = nullptr);
    void removeColumns();
    // Between these the view's geometry (header height, scroll ranges) is
    // worked out once, at the end, instead of after every column added:
    // measuring the header lays out every caption again. Columns added
    // between them are read (rows, focus, selection) once, at the end, too,
    // and so is the palette of the content and selection styles.
    void beginUpdate();
    void endUpdate();
    int columnCount() const { return int(m_columns.size()); }
    GridColumn* column(int i) const;
    GridColumn* columnByField(const QString& fieldName) const;
    const std::vector<GridColumn*>& columns() const { return m_columns; }
    // Position of a column in the view (its place among all columns).
    int columnIndex(const GridColumn* c) const;
    void setColumnIndex(GridColumn* c, int index);
    // The columns in their positions.
    std::vector<GridColumn*> orderedColumns() const;
    void setColumnVisible(GridColumn* c, bool on);
    void setColumnWidth(GridColumn* c, int width);
    int columnWidth(const GridColumn* c) const;
    void setColumnFocusable(GridColumn* c, bool on);
    // Re-reads a column's settings (caption, editor, summary) after a change.
    void columnChanged(GridColumn* c);

    // --- bands (banded views), in their positions ------------------------------
    GridBand* addBand(const QString& caption);
    int bandCount() const { return int(m_bands.size()); }
    GridBand* band(int i) const;
    int bandIndex(const GridBand* b) const;
    void setBandIndex(GridBand* b, int index);
    std::vector<GridColumn*> bandColumns(const GridBand* b) const; // in position order
    void setColumnBand(GridColumn* c, GridBand* b);
    void setBandVisible(GridBand* b, bool on);
    // The sum of the widths of the band's visible columns.
    int bandWidth(const GridBand* b) const;
    // Sets a band's width by its last visible column.
    void setBandWidth(GridBand* b, int width);
    // The band fixed at the left (-1 none); fixing moves it to the first place.
    int fixedBand() const;
    void setFixedBand(GridBand* b, bool fixed);
    bool bandSizing = false;

    // --- options ------------------------------------------------------------------
    void setSorting(bool on);
    bool sorting() const { return m_sorting; }
    void setFiltering(bool on);
    bool filtering() const { return m_filtering; }
    FilterMode filterMode = FilterMode::InGrid;
    // Filters a column to the given values (case ignored); empty removes it.
    void setColumnFilter(GridColumn* c, const QStringList& values);
    QStringList columnFilter(const GridColumn* c) const;
    // Whether a column's header shows its filter button now.
    bool filterButtonShown(const GridColumn* c) const;
    // The filter button of a column's header (in this widget; empty: none).
    QRect filterButtonRect(const GridColumn* c) const;
    // The entries the filter popup offers for a column: the distinct display
    // texts, sorted, case ignored; "" stands for blank cells.
    QStringList filterValues(const GridColumn* c) const;
    // Opens the filter popup of a column below its button.
    void showFilterPopup(GridColumn* c);
    // The filter popup last opened (nullptr before the first).
    QMenu* filterPopup() const { return m_filterPopup; }
    void setMultiSelect(bool on);
    bool multiSelect() const { return m_multiSelect; }
    void setCellHints(bool on) { m_model->cellHints = on; }
    void setEditing(bool on);
    bool editing() const { return m_model->editing; }
    void setRowSizing(bool on);
    bool rowSizing() const { return m_rowSizing; }
    int rowHeight() const;
    void setRowHeight(int h);
    bool tabMovesCells = true, enterMovesCells = true, cycleAtRowEnds = false, focusFirstCellOnNewRecord = true;
    // The field of the rows' mark box: Space in any cell of a row does what
    // a click on the row's box does.
    QString markField;
    bool quickCustomization = true; // the column (and band) chooser in the header
    bool newItemRow = false;
    void setNewItemRowVisible(bool on) { newItemRow = on; }

    // --- looks --------------------------------------------------------------------
    void setStyles(const StyleRepository* styles);
    const StyleRepository* styles() const { return m_model->styles(); }
    void setContentStyle(int s);
    void setHeaderStyle(int s);
    void setSelectionStyle(int s);
    void setAlternatingStyles(int even, int odd);
    void setFooterVisible(bool on);
    bool footerVisible() const;
    // Text the footer shows under a column ("" when none).
    QString footerText(const GridColumn* c) const;
    // The footer's text as it is drawn in the column's width.
    QString footerShownText(const GridColumn* c) const;
    QVariant footerValue(const GridColumn* c) const;

    // --- rows -----------------------------------------------------------------------
    int rowCount() const { return m_model->rowCount(); }
    int focusedRow() const;
    // The records selected, in the order they were selected.
    std::vector<Bookmark> selectedBookmarks() const { return m_selection; }
    std::vector<int> selectedRecNos() const;
    void selectRow(int row, bool add);
    void clearSelection();
    // The selected rows as text, tab between cells, no captions.
    QString selectionText() const;
    void copyToClipboard() const;

    // --- geometry ---------------------------------------------------------------------
    GridHit hitTest(const QPoint& pos) const; // pos in this widget
    QRect cellRect(int row, const GridColumn* c) const; // in this widget
    QRect columnHeaderRect(const GridColumn* c) const;
    QRect bandHeaderRect(const GridBand* b) const;
    int leftPos() const;
    void setLeftPos(int x); // the horizontal scroll position in pixels

    // --- choosers ----------------------------------------------------------------------
    QMenu* chooserMenu(); // the columns (and bands) with check marks

signals:
    void cellClicked(int row, rv::GridColumn* column, Qt::KeyboardModifiers modifiers, bool* handled);
    void focusedItemChanged(rv::GridColumn* previous, rv::GridColumn* current);
    void focusedRecordChanged(int row);
    void mousePressed(const QPoint& pos, Qt::MouseButton button);
    void doubleClicked(const QPoint& pos);
    // The user asks for a popup at pos; set *handled to suppress the default one.
    void contextPopup(const QPoint& pos, bool* handled);
    void columnSizeChanged(rv::GridColumn* column);
    void bandSizeChanged(rv::GridBand* band);
    void bandPosChanged(rv::GridBand* band);
    void columnPosChanged(rv::GridColumn* column);
    void entered();
    // Rows dragged onto a row of this grid (dragging must be on).
    void rowsDropped(const std::vector<int>& recNos, int targetRow);
    // A drag of the selected rows begins.
    void dragStarted();

public:
    bool dragRows = false;
    void setDragRows(bool on);
    // Asked while rows are dragged over a row of this grid (-1: no row);
    // without it every row takes the drop.
    std::function<bool(int row)> canDropOn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    friend class BandHeader;
    friend class GridFooter;
    friend class GridTable;
    friend class GridHeader;
    void syncCurrent();
    void viewRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void arrangeBands();
    void updateFrozen();
    // A header's presses and context menu reach the view.
    void watchHeader(QHeaderView* header);
    void applySelectionStyle();
    void headerClicked(int section);
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void reapplySelection();
    int logical(const GridColumn* c) const;
    void refreshHeights();

    ViewKind m_kind;
    DatasetGridModel* m_model;
    GridTable* m_table;
    GridTable* m_frozen = nullptr; // the band fixed at the left
    // The source this view writes an open cell editor to when a row is
    // written (a save, a post).
    QPointer<DataSource> m_writerSource;
    BandHeader* m_bandHeader = nullptr;
    GridFooter* m_footer = nullptr;
    GridNavigator* m_navigator = nullptr;
    std::vector<GridColumn*> m_columns;
    std::vector<std::unique_ptr<GridBand>> m_bands;
    GridBand* m_fixed = nullptr;
    bool m_sorting = true, m_filtering = false, m_multiSelect = true, m_rowSizing = false;
    bool m_syncing = false;
    // reapplySelection puts back the selection it knows: what the table
    // reports of it meanwhile is nothing new.
    bool m_reapplying = false;
    bool m_arranging = false;
    int m_updating = 0;
    bool m_geometryPending = false;
    bool m_columnsPending = false;
    bool m_palettePending = false;
    int m_headerStyle = -1, m_selectionStyle = -1;
    std::vector<Bookmark> m_selection;
    // Where each selected record stood when it was selected or last found
    // (its recNo), looked at first: the selection put back over a column
    // added, or over rows read again where no record moved, costs no pass
    // over every record.
    std::vector<int> m_selectionAt;
    // The recNos of the selected records now (0 where one is not shown).
    std::vector<int> selectionRecNos() const;
    // Which records m_selection holds, by record id: the selection model
    // reports whole ranges (Ctrl+A), so membership must not cost a search.
    std::vector<bool> m_selectedIds;
    bool isSelectedId(qint64 id) const { return id >= 0 && quint64(id) < m_selectedIds.size() && m_selectedIds[size_t(id)]; }
    void setSelectedId(qint64 id, bool on);
    QMenu* m_chooser = nullptr;
    QMenu* m_filterPopup = nullptr;
};

} // namespace rv
