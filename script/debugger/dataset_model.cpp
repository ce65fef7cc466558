/*
 * Presents the rows of a dataset as a table whose columns stand for its visible fields. The list
 * of field indexes built in reset() maps a column to its field, and signals of the data source
 * lead back to reset(), so the list follows the dataset. Reading asks for a value by record
 * number, while writing first makes that record current, then edits and posts it.
 */
#include "script/debugger/dataset_model.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace rvs {

DatasetModel::DatasetModel(rv::Dataset* dataset, QObject* parent)
    : QAbstractTableModel(parent), m_dataset(dataset), m_source(new rv::DataSource(this))
{
    m_source->setDataset(dataset);
    connect(m_source, &rv::DataSource::dataChanged, this, &DatasetModel::reset);
    connect(m_source, &rv::DataSource::stateChanged, this, &DatasetModel::reset);
    connect(m_source, &rv::DataSource::recordChanged, this, &DatasetModel::reset);
    reset();
}

DatasetModel::~DatasetModel() = default;

// A full model reset makes views drop their old indexes, as the set of columns itself may have
// changed. With field indexes 0, 1 and 2 and field 1 hidden, m_columns becomes {0, 2}, so column 1
// shows field 2.
void DatasetModel::reset()
{
    beginResetModel();
    m_columns.clear();
    if (m_dataset)
        for (rv::Field* f : m_dataset->fields())
            if (f->visible())
                m_columns << f->index();
    endResetModel();
}

rv::Field* DatasetModel::fieldOfColumn(int column) const
{
    if (!m_dataset || column < 0 || column >= m_columns.size())
        return nullptr;
    return m_dataset->field(m_columns[column]);
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataset || !m_dataset->active())
        return 0;
    return m_dataset->recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QString DatasetModel::cellText(int row, int column) const
{
    rv::Field* f = fieldOfColumn(column);
    if (!f || row < 0 || row >= rowCount())
        return QString();
    // Model rows count from 0 and records from 1: row 0 reads record 1.
    const QVariant v = m_dataset->valueAt(row + 1, f->index());
    return v.isValid() && !v.isNull() ? f->plainText(v) : QString();
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cellText(index.row(), index.column());
    return QVariant();
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    rv::Field* f = fieldOfColumn(section);
    return f ? f->displayLabel() : QVariant();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    rv::Field* f = fieldOfColumn(index.column());
    // A field found here implies a live dataset, because fieldOfColumn gives null without one.
    if (f && m_editable.contains(f->fieldName(), Qt::CaseInsensitive) && m_dataset->canModify())
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    rv::Field* f = fieldOfColumn(index.column());
    if (role != Qt::EditRole || !f || !(flags(index) & Qt::ItemIsEditable))
        return false;
    m_dataset->setRecNo(index.row() + 1);
    m_dataset->edit();
    f->setAsString(value.toString());
    m_dataset->post();
    return true;
}

} // namespace rvs
