#pragma once
// A table model over a dataset for the debugger's grids: one column per
// visible field, values read from the dataset's rows. Columns named editable
// write through the dataset (edit, set text, post).

#include "platform/data/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace rvs {

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(rv::Dataset* dataset, QObject* parent = nullptr);
    ~DatasetModel() override;

    rv::Dataset* dataset() const { return m_dataset; }
    rv::Field* fieldOfColumn(int column) const;
    // Fields whose cells may be edited (by name, case ignored).
    void setEditableFields(const QStringList& names) { m_editable = names; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The text of a cell as the grid shows it.
    QString cellText(int row, int column) const;

private:
    void reset();
    QPointer<rv::Dataset> m_dataset;
    rv::DataSource* m_source = nullptr;
    QList<int> m_columns; // field indexes of the visible fields
    QStringList m_editable;
};

} // namespace rvs
