#pragma once
// A data-aware tree list: the dataset's records as nodes under their parent
// (the record whose key field equals the node's parent field; a parent equal
// to the root value, or one that no record has, puts the node at the top).
// The focused node is the dataset's current record. The model keeps only the
// tree's shape (positions of parents and children) and the nodes' keys, never
// other values. While editing, the chosen nodes stay chosen through reloads.

#include "platform/grid/grid_column.h"

#include "platform/data/dataset.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <vector>

class QTreeView;
class QLabel;
class QMouseEvent;

namespace rv {

class GridNavigator;

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
    void setDataSource(DataSource* source);
    Dataset* dataset() const { return m_source ? m_source->dataset() : nullptr; }
    DataSource* dataSource() const { return m_source; }
    QString keyField, parentField, rootValue;
    std::vector<GridColumn*> columns;
    const StyleRepository* styles = nullptr;
    int contentStyle = -1, evenStyle = -1, oddStyle = -1;
    bool editing = false;
    std::function<QColor(int recNo, GridColumn* column)> customDraw;
    std::function<int(int recNo, GridColumn* column)> styleOfCell;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    int recNoOf(const QModelIndex& index) const;
    QModelIndex indexOfRecNo(int recNo, int column = 0) const;
    // The node's key (the key field's value, trimmed) as of the last
    // reload, and the record of a key; empty and 0 when unknown.
    QString keyOfRecNo(int recNo) const;
    int recNoOfKey(const QString& key) const;
    void reload();
    Field* fieldOf(const GridColumn* c) const;

signals:
    void reloaded();

private:
    QPointer<DataSource> m_source;
    std::vector<int> m_parent;              // recNo - 1 -> parent recNo (0: top)
    std::vector<int> m_row;                 // recNo - 1 -> row under its parent
    std::vector<std::vector<int>> m_children; // recNo (0: top) -> children recNos
    std::vector<QString> m_keys;            // recNo - 1 -> key
    QHash<QString, int> m_recOfKey;
    QList<QMetaObject::Connection> m_conns;
};

class TreeList : public QWidget {
    Q_OBJECT
public:
    explicit TreeList(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    TreeModel* model() const { return m_model; }
    QTreeView* treeView() const { return m_tree; }
    GridNavigator* navigator() const { return m_navigator; }
    int tag = 0;

    void setKeyField(const QString& name);
    void setParentField(const QString& name);
    void setRootValue(const QString& value);
    QString keyField() const { return m_model->keyField; }
    QString parentField() const { return m_model->parentField; }
    QString rootValue() const { return m_model->rootValue; }

    GridColumn* addColumn(const QString& fieldName, const QString& caption = {});
    int columnCount() const { return int(m_model->columns.size()); }
    GridColumn* column(int i) const;
    const std::vector<GridColumn*>& columns() const { return m_model->columns; }
    int columnIndex(const GridColumn* c) const;
    void setColumnIndex(GridColumn* c, int index);
    void setColumnVisible(GridColumn* c, bool on);
    void setColumnWidth(GridColumn* c, int width);
    int columnWidth(const GridColumn* c) const;
    void columnChanged(GridColumn* c);
    void setFooterVisible(bool on);
    bool footerVisible() const { return m_footerOn; }
    QString footerText(const GridColumn* c) const;
    int defaultRowHeight() const;
    void setDefaultRowHeight(int h);
    void setEditing(bool on);
    void setStyles(const StyleRepository* s) { m_model->styles = s; }
    // The column under an x position of the tree's viewport.
    GridColumn* columnAt(int x) const;
    void expandAll();

signals:
    void focusedColumnChanged(rv::GridColumn* previous, rv::GridColumn* current);
    void mouseReleased(const QPoint& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void columnSizeChanged(rv::GridColumn* column);
    void entered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncCurrent();
    void updateFooter();
    void keepSelection();
    void restoreSelection();
    bool pressKeepsSelection(const QMouseEvent* e) const;
    TreeModel* m_model;
    QTreeView* m_tree;
    QLabel* m_footer;
    GridNavigator* m_navigator;
    bool m_footerOn = false;
    bool m_syncing = false;
    // The cells chosen before a reload, by node key and column.
    std::vector<std::pair<QString, int>> m_kept;
};

} // namespace rv
