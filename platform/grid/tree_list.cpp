/*
 * Shows a flat dataset as a tree: the model looks up each record's parent by key and keeps parent,
 * row and child lists indexed by record number. A model index carries its record number as
 * internal id, which ties cells, focus and selection to the dataset. Each reload rebuilds the
 * lists inside a model reset. The widget notes the selection by key before the reset; afterwards
 * it expands the nodes, focuses the current record, and restores the selection and footer, in that
 * order. Focus moves travel both ways between tree and dataset, with m_syncing stopping the echo.
 */
#include "platform/grid/tree_list.h"

#include "platform/grid/grid_delegate.h"
#include "platform/grid/grid_view.h"

#include "platform/data/field.h"
#include "platform/sys/messages.h"

#include <QBrush>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace rv {

// --- the model ---------------------------------------------------------------------------

void TreeModel::setDataSource(DataSource* source)
{
    // The old source's connections go first, or it would go on reloading a model that no longer
    // shows it.
    for (const auto& c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
    m_source = source;
    if (source) {
        m_conns << connect(source, &DataSource::dataChanged, this, &TreeModel::reload);
        // States other than Browse are passed over, so the tree is not rebuilt under a record
        // still being edited or inserted.
        m_conns << connect(source, &DataSource::stateChanged, this, [this] {
            if (dataset() && dataset()->state() == DatasetState::Browse)
                reload();
        });
        // Repaints just the current record's row. The lists are left alone, so a node whose parent
        // field changed moves only at the next reload.
        m_conns << connect(source, &DataSource::recordChanged, this, [this] {
            Dataset* ds = dataset();
            if (!ds || columns.empty())
                return;
            const QModelIndex i = indexOfRecNo(ds->recNo());
            if (i.isValid())
                emit dataChanged(i, i.siblingAtColumn(int(columns.size()) - 1));
        });
    }
    reload();
}

// A non-null result also proves that the dataset exists and is active; data() and setData() use
// the dataset on the strength of that check alone.
Field* TreeModel::fieldOf(const GridColumn* c) const
{
    Dataset* ds = dataset();
    return c && ds && ds->active() && !c->fieldName.isEmpty() ? ds->findField(c->fieldName) : nullptr;
}

// Rebuilds all lists from scratch. For example, record 1 with key A and no known parent and record
// 2 with key B and parent A give m_parent {0, 1}, m_children[0] {1}, m_children[1] {2} and m_row
// {0, 0}.
void TreeModel::reload()
{
    beginResetModel();
    m_parent.clear();
    m_row.clear();
    m_children.clear();
    m_keys.clear();
    m_recOfKey.clear();
    Dataset* ds = dataset();
    const int n = ds && ds->active() ? ds->recordCount() : 0;
    // Slot 0 holds the top-level nodes and slot r the children of record r, hence one slot more
    // than there are records. Slot 0 exists even for an empty dataset.
    m_children.resize(size_t(n) + 1);
    if (n > 0) {
        Field* key = ds->findField(keyField);
        Field* parent = ds->findField(parentField);
        m_parent.assign(size_t(n), 0);
        // Without a key field all parents stay 0: the records form a flat list and m_keys stays
        // empty.
        if (key) {
            m_keys.resize(size_t(n));
            m_recOfKey.reserve(n);
            std::vector<QString> parents;
            parents.resize(size_t(n));
            // All keys are read before any parent is looked up, because a child may stand before
            // its parent in the dataset.
            for (int r = 1; r <= n; ++r)
                ds->readAt(r, [&] {
                    m_keys[size_t(r - 1)] = key->asString().trimmed();
                    // When several records share a key, the last one read takes it, and children
                    // naming that key hang below that record.
                    m_recOfKey.insert(m_keys[size_t(r - 1)], r);
                    if (parent)
                        parents[size_t(r - 1)] = parent->isNull() ? QString() : parent->asString().trimmed();
                }, true);
            for (int r = 1; r <= n && parent; ++r) {
                const QString& p = parents[size_t(r - 1)];
                // Compared trimmed on both sides; the node keeps the 0 assigned above and so stays
                // at the top level.
                if (p == rootValue.trimmed())
                    continue;
                // A parent key no record holds gives 0, a top-level node. The walk below follows
                // the links set so far, so a cycle is cut at the link that would close it: if 1
                // names 2 and 2 names 1, record 1 goes below 2, then record 2 finds itself above 1
                // and becomes top-level. Parent() would otherwise never reach a root.
                int up = m_recOfKey.value(p, 0);
                // A node never hangs below itself or its own descendants.
                for (int walk = up, steps = 0; walk > 0 && steps <= n; walk = m_parent[size_t(walk - 1)], ++steps)
                    if (walk == r) {
                        up = 0;
                        break;
                    }
                m_parent[size_t(r - 1)] = up;
            }
        }
        m_row.assign(size_t(n), 0);
        // Going by record number keeps siblings in dataset order. The list's size before the push
        // is the node's row among them.
        for (int r = 1; r <= n; ++r) {
            auto& list = m_children[size_t(m_parent[size_t(r - 1)])];
            m_row[size_t(r - 1)] = int(list.size());
            list.push_back(r);
        }
    }
    endResetModel();
    // Sent only after the reset has ended, so that listeners can already ask for indexes of the
    // new tree.
    emit reloaded();
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const int up = parent.isValid() ? int(parent.internalId()) : 0;
    if (size_t(up) >= m_children.size() || row < 0 || row >= int(m_children[size_t(up)].size()) || column < 0
        || column >= int(columns.size()))
        return {};
    // The id is the record number of the node itself, not of its parent; parent() finds the way up
    // through m_parent.
    return createIndex(row, column, quintptr(m_children[size_t(up)][size_t(row)]));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int recNo = int(child.internalId());
    const int up = m_parent[size_t(recNo - 1)];
    if (up == 0)
        return {};
    // The parent's index is always in column 0, matching rowCount(), which gives children to that
    // column alone.
    return createIndex(m_row[size_t(up - 1)], 0, quintptr(up));
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const int up = parent.isValid() ? int(parent.internalId()) : 0;
    return size_t(up) < m_children.size() ? int(m_children[size_t(up)].size()) : 0;
}

int TreeModel::columnCount(const QModelIndex&) const
{
    return int(columns.size());
}

// Record numbers start at 1, so 0 can stand for no record.
int TreeModel::recNoOf(const QModelIndex& index) const
{
    return index.isValid() ? int(index.internalId()) : 0;
}

// Goes straight from a record to its index through m_row, without searching the children of its
// parent.
QModelIndex TreeModel::indexOfRecNo(int recNo, int column) const
{
    if (recNo <= 0 || size_t(recNo) > m_row.size() || column < 0 || column >= int(columns.size()))
        return {};
    return createIndex(m_row[size_t(recNo - 1)], column, quintptr(recNo));
}

QString TreeModel::keyOfRecNo(int recNo) const
{
    return recNo > 0 && size_t(recNo) <= m_keys.size() ? m_keys[size_t(recNo - 1)] : QString();
}

int TreeModel::recNoOfKey(const QString& key) const
{
    return m_recOfKey.value(key, 0);
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= int(columns.size()))
        return {};
    GridColumn* c = columns[size_t(index.column())];
    // Answered before the field is looked up, so it also works for a column without a field or a
    // closed dataset.
    if (role == GridColumnRole)
        return QVariant::fromValue<QObject*>(c);
    Field* f = fieldOf(c);
    Dataset* ds = dataset();
    const int recNo = recNoOf(index);
    // An error while reading leaves the cell empty instead of escaping into Qt's painting code,
    // which does not support exceptions passing through it.
    try {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            if (!f || c->editor == EditorKind::Check || c->editor == EditorKind::Image)
                return {};
            if (c->displayFormat == QLatin1String("*")) // a mark only where a value is held
                return ds->displayTextAt(recNo, *f).isEmpty() ? QString() : QStringLiteral("*");
            return ds->displayTextAt(recNo, *f);
        }
        case Qt::EditRole: {
            QString t;
            if (f)
                ds->readAt(recNo, [&] { t = f->text(); });
            return t;
        }
        case Qt::CheckStateRole: {
            if (!f || c->editor != EditorKind::Check)
                return {};
            const QString v = ds->valueAt(recNo, f->index()).toString().trimmed();
            // With checkedValue "Y", uncheckedValue "N" and allowGrayed on, an empty value shows
            // as partially checked; with allowGrayed off it shows as unchecked.
            return v == c->checkedValue ? Qt::Checked
                 : (v == c->uncheckedValue || !c->allowGrayed) ? Qt::Unchecked
                                                                : Qt::PartiallyChecked;
        }
        // The first that applies wins: a valid colour from customDraw, a style from styleOfCell,
        // the column's own style, then the tree's. A style number outside the repository gives no
        // background.
        case Qt::BackgroundRole: {
            if (customDraw) {
                const QColor colour = customDraw(recNo, c);
                if (colour.isValid())
                    return QBrush(colour);
            }
            int s = styleOfCell ? styleOfCell(recNo, c) : -1;
            if (s < 0)
                s = c->contentStyle >= 0 ? c->contentStyle : contentStyle;
            if (styles && s >= 0 && s < int(styles->size()))
                return QBrush((*styles)[size_t(s)].color);
            return {};
        }
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() >= int(columns.size()))
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    GridColumn* c = columns[size_t(index.column())];
    Field* f = fieldOf(c);
    // The tree, the column and the field must all allow editing. setData() tests this same flag,
    // so it refuses writes from code as well.
    if (editing && c->editable && c->focusable && f && !f->readOnly() && c->editor != EditorKind::Image)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    GridColumn* c = index.isValid() ? columns[size_t(index.column())] : nullptr;
    Field* f = fieldOf(c);
    Dataset* ds = dataset();
    if (!f || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        // The field is written without naming a record, so the dataset must first stand on the
        // cell's record.
        if (ds->recNo() != recNoOf(index))
            ds->setRecNo(recNoOf(index));
        // A record already being edited or inserted is carried on with rather than opened again.
        if (ds->state() == DatasetState::Browse)
            ds->edit();
        // Any state but Checked, partially checked included, writes uncheckedValue. For coded
        // items only the part before the first colon is stored: "3:Open" writes "3", and a text
        // without a colon is written whole.
        if (role == Qt::CheckStateRole)
            f->setValue(Qt::CheckState(value.toInt()) == Qt::Checked ? c->checkedValue : c->uncheckedValue);
        else
            f->setText(c->codedItems ? value.toString().section(QLatin1Char(':'), 0, 0) : value.toString());
    } catch (const Abort&) {
        // Abort ends the write without a message; other errors are shown to the user.
        return false;
    } catch (const std::exception& e) {
        msg::error(error_text(e));
        return false;
    }
    return true;
}

QVariant TreeModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= int(columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return columns[size_t(section)]->caption;
    if (role == Qt::TextAlignmentRole)
        return int(columns[size_t(section)]->headerAlignment);
    return {};
}

// --- the widget ----------------------------------------------------------------------------

TreeList::TreeList(QWidget* parent) : QWidget(parent)
{
    m_model = new TreeModel(this);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_tree = new QTreeView(this);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new GridDelegate(m_tree));
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view measures one row and takes its height for the rest, which keeps long trees quick
    // but rules out rows of differing heights.
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->header()->setSectionsMovable(true);
    m_tree->header()->setStretchLastSection(false);
    rows->addWidget(m_tree, 1);
    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("tree_footer"));
    m_footer->hide();
    rows->addWidget(m_footer);
    m_navigator = new GridNavigator(this);
    rows->addWidget(m_navigator);
    setFocusProxy(m_tree);
    // Focus events arrive at the tree, but mouse events at its viewport, so both are watched.
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    // Every post reloads the model; while the user edits, the nodes he has
    // chosen stay chosen (the popup's commands act on them).
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TreeList::keepSelection);
    // The order matters: a reset collapses the nodes, and syncCurrent() selects the current
    // record's row alone, so the kept selection can only be put back after it.
    connect(m_model, &TreeModel::reloaded, this, [this] {
        m_tree->expandAll();
        syncCurrent();
        restoreSelection();
        updateFooter();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TreeList::updateFooter);
    // Must be connected after setModel(), which gives the view a new selection model.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur, const QModelIndex& prev) {
                // An invalid index has column -1, for which column() returns null; the signal may
                // therefore carry a null column.
                if (cur.column() != prev.column())
                    emit focusedColumnChanged(column(prev.column()), column(cur.column()));
                if (m_syncing || !cur.isValid())
                    return;
                Dataset* ds = m_model->dataset();
                const int recNo = m_model->recNoOf(cur);
                if (!ds || recNo == ds->recNo())
                    return;
                // While the dataset moves, its scrolled signal would call syncCurrent(), which
                // would replace the user's selection; the flag makes it return at once.
                m_syncing = true;
                try {
                    ds->setRecNo(recNo);
                } catch (const Abort&) {
                } catch (const std::exception& e) {
                    msg::error(error_text(e));
                }
                m_syncing = false;
            });
    // Fires for widths changed by setColumnWidth() as well as by dragging, so both report
    // columnSizeChanged.
    connect(m_tree->header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (GridColumn* c = column(logical)) {
            c->width = size;
            emit columnSizeChanged(c);
        }
    });
}

void TreeList::setDataSource(DataSource* source)
{
    m_model->setDataSource(source);
    m_navigator->setDataSource(source);
    // A source set twice still calls syncCurrent() once per scroll. UniqueConnection works with a
    // member function like this one, not with a lambda.
    if (source)
        connect(source, &DataSource::scrolled, this, &TreeList::syncCurrent, Qt::UniqueConnection);
}

DataSource* TreeList::dataSource() const
{
    return m_model->dataSource();
}

void TreeList::setKeyField(const QString& name)
{
    // This setter and the two after it each rebuild the whole tree, so they cost least while the
    // dataset is closed.
    m_model->keyField = name;
    m_model->reload();
}

void TreeList::setParentField(const QString& name)
{
    m_model->parentField = name;
    m_model->reload();
}

void TreeList::setRootValue(const QString& value)
{
    m_model->rootValue = value;
    m_model->reload();
}

GridColumn* TreeList::addColumn(const QString& fieldName, const QString& caption)
{
    auto* c = new GridColumn(this);
    c->fieldName = fieldName;
    c->caption = caption.isEmpty() ? fieldName : caption;
    m_model->columns.push_back(c);
    // The column's logical section number, which stays the same when the user moves the column.
    c->buildIndex = int(m_model->columns.size()) - 1;
    // The header gets a section for the new column only through this reset, so the width has to be
    // set after it.
    m_model->reload();
    m_tree->setColumnWidth(c->buildIndex, c->width);
    return c;
}

// Counts in the order the columns were added, unlike columnIndex(), which gives the place on
// screen. With A, B and C added and C dragged to the front, column(0) is A while columnIndex(C) is
// 0.
GridColumn* TreeList::column(int i) const
{
    return i >= 0 && i < int(m_model->columns.size()) ? m_model->columns[size_t(i)] : nullptr;
}

int TreeList::columnIndex(const GridColumn* c) const
{
    for (size_t i = 0; i < m_model->columns.size(); ++i)
        if (m_model->columns[i] == c)
            return m_tree->header()->visualIndex(int(i));
    return -1;
}

void TreeList::setColumnIndex(GridColumn* c, int index)
{
    const int from = columnIndex(c);
    // A found column means there is at least one, so the upper bound of the clamp is never below
    // 0. An index past the end moves the column to the last place.
    if (from >= 0)
        m_tree->header()->moveSection(from, std::clamp(index, 0, columnCount() - 1));
}

void TreeList::setColumnVisible(GridColumn* c, bool on)
{
    for (size_t i = 0; i < m_model->columns.size(); ++i)
        if (m_model->columns[i] == c)
            m_tree->setColumnHidden(int(i), !on);
    c->visible = on;
}

void TreeList::setColumnWidth(GridColumn* c, int width)
{
    for (size_t i = 0; i < m_model->columns.size(); ++i)
        if (m_model->columns[i] == c)
            m_tree->setColumnWidth(int(i), width);
    c->width = width;
}

int TreeList::columnWidth(const GridColumn* c) const
{
    for (size_t i = 0; i < m_model->columns.size(); ++i)
        if (m_model->columns[i] == c)
            return m_tree->columnWidth(int(i));
    return 0;
}

void TreeList::columnChanged(GridColumn*)
{
    // Announces the whole header, whichever column changed.
    emit m_model->headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
    updateFooter();
}

void TreeList::setFooterVisible(bool on)
{
    m_footerOn = on;
    m_footer->setVisible(on);
    // The text is not kept up while the footer is off, so it is worked out anew when shown.
    updateFooter();
}

QString TreeList::footerText(const GridColumn* c) const
{
    if (!c || !c->summary.present)
        return {};
    Field* f = m_model->fieldOf(c);
    Dataset* ds = m_model->dataset();
    if (!f || !ds)
        return {};
    try {
        // The summary counts rows from 0 and the dataset records from 1, hence row + 1. Records of
        // all levels count, also those below collapsed nodes.
        const QVariant v = summarise(*f, ds->recordCount(),
                                     [&](int row) { return ds->valueAt(row + 1, f->index()); }, c->summary.kind);
        return summaryText(v, c->summary);
    } catch (const std::exception&) {
        return {};
    }
}

void TreeList::updateFooter()
{
    // Spares the summaries, which run over the dataset's records, while nobody sees them.
    if (!m_footerOn)
        return;
    QStringList parts;
    // Goes by the order the columns were added, not their places on screen; the result reads like
    // "Qty: 5    Price: 20".
    for (GridColumn* c : m_model->columns)
        if (c->summary.present && c->visible)
            parts << c->caption + QStringLiteral(": ") + footerText(c);
    m_footer->setText(parts.join(QStringLiteral("    ")));
}

int TreeList::defaultRowHeight() const
{
    const QModelIndex first = m_model->index(0, 0);
    // Without a first node the height is estimated from the font: a font 16 pixels high gives 22.
    return first.isValid() ? m_tree->visualRect(first).height() : m_tree->fontMetrics().height() + 6;
}

void TreeList::setDefaultRowHeight(int h)
{
    if (h <= 0)
        return;
    // Replaces any style sheet set on the tree before, so other rules for it would have to be
    // added to this text.
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(h));
}

void TreeList::setEditing(bool on)
{
    // This also decides whether the selection outlives a reload, since keepSelection() notes
    // nothing while editing is off.
    m_model->editing = on;
}

GridColumn* TreeList::columnAt(int x) const
{
    // Right of the last column the header returns -1, which column() turns into null.
    return column(m_tree->header()->logicalIndexAt(x));
}

void TreeList::expandAll()
{
    m_tree->expandAll();
}

void TreeList::syncCurrent()
{
    if (m_syncing)
        return;
    Dataset* ds = m_model->dataset();
    if (!ds || !ds->active())
        return;
    const QModelIndex cur = m_tree->currentIndex();
    // Keeps the focus in the column the user was in; only the row follows the dataset.
    const QModelIndex want = m_model->indexOfRecNo(ds->recNo(), cur.isValid() ? cur.column() : 0);
    // When the record is already current, the selection stays as it is, including further rows the
    // user has chosen.
    if (!want.isValid() || want == cur)
        return;
    m_syncing = true;
    m_tree->selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->scrollTo(want);
    m_syncing = false;
}

// Runs as the reset begins, while m_keys and the old indexes still hold. Keys are noted rather
// than record numbers, as the same record may have another number after the reload. Nodes with an
// empty key are not kept.
void TreeList::keepSelection()
{
    m_kept.clear();
    if (!m_model->editing)
        return;
    for (const QModelIndex& i : m_tree->selectionModel()->selectedIndexes()) {
        const QString key = m_model->keyOfRecNo(m_model->recNoOf(i));
        if (!key.isEmpty())
            m_kept.emplace_back(key, i.column());
    }
}

void TreeList::restoreSelection()
{
    if (m_kept.empty())
        return;
    // A node's cells side by side make one range (whole rows one each).
    QItemSelection chosen;
    QModelIndex from, to;
    auto flush = [&] {
        if (from.isValid())
            chosen.select(from, to);
        from = to = QModelIndex();
    };
    // Cells 0, 1 and 2 of a node, noted in that order, become one range; cells 0 and 2 alone
    // become two. Records that are gone are skipped.
    for (const auto& [key, column] : m_kept) {
        const QModelIndex i = m_model->indexOfRecNo(m_model->recNoOfKey(key), column);
        if (!i.isValid())
            continue;
        if (from.isValid() && i.internalId() == to.internalId() && i.column() == to.column() + 1) {
            to = i;
            continue;
        }
        flush();
        from = to = i;
    }
    // The loop writes a range only when the next one starts, so the last is still open here.
    flush();
    m_kept.clear();
    // If none of the kept nodes exists any more, the row selected by syncCurrent() stays.
    if (!chosen.isEmpty())
        m_tree->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
}

// A right click on a node that is chosen in another cell keeps the choice:
// the popup it opens acts on the chosen nodes.
bool TreeList::pressKeepsSelection(const QMouseEvent* e) const
{
    if (e->button() != Qt::RightButton || e->modifiers() != Qt::NoModifier)
        return false;
    const QModelIndex at = m_tree->indexAt(e->position().toPoint());
    QItemSelectionModel* sel = m_tree->selectionModel();
    // A press on a selected cell needs no help: the tree itself keeps the selection then.
    if (!at.isValid() || sel->isSelected(at))
        return false;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (sel->isSelected(at.siblingAtColumn(c)))
            return true;
    return false;
}

bool TreeList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::FocusIn)
        emit entered();
    // Swallowing the press keeps the tree from selecting the clicked cell in place of the chosen
    // ones; the focused cell does not move either.
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonPress
        && pressKeepsSelection(static_cast<QMouseEvent*>(event)))
        return true;
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        // The position is in the viewport's coordinates. The event then goes on to the tree, which
        // handles the release after the listeners.
        emit mouseReleased(e->position().toPoint(), e->button(), e->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace rv

#include "moc_tree_list.cpp"
