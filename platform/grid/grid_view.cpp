/*
 * Shows a dataset as a table with sorting, filtering, bands, a fixed band, footer sums and
 * navigation buttons. A DatasetGridModel gives rows and columns to the main table, and a second
 * table laid over it shows the fixed band with the same model and selection model. The dataset's
 * position and the table's current row follow each other through syncCurrent and viewRowChanged,
 * with m_syncing stopping the echo. The selection is kept as bookmarks, so it outlives a sort or a
 * re-read. m_arranging tells the view's own header changes from the user's, and beginUpdate and
 * endUpdate gather the costly work of a run of changes into one pass.
 */
#include "platform/grid/grid_view.h"

#include "platform/grid/cell_typing.h"
#include "platform/grid/grid_delegate.h"

#include "platform/data/field.h"
#include "platform/sys/measured_sizes.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace rv {

// --- the column headers ----------------------------------------------------------------

namespace {
// The widest a filter button gets. GridHeader::buttonRect and GridView::filterButtonRect both take
// the smaller of this and half the section, and give up below 6 pixels: a section of 100 gets 16,
// one of 20 gets 10, one of 11 would get 5 and shows none. The two must keep the same rule,
// because the popup is placed by one and the press is tested by the other.
constexpr int FilterButtonWidth = 16;
}

// A header that measures a caption once. The header's height is that of its
// tallest caption, and Qt lays each caption out again (shaping its text) for
// every section whenever the sections change: for the columns of each grid a
// form builds, and for the first and last hundred rows of the row header
// whenever the row count changes. A section's size depends only on the
// style, the font, the text and the sort indicator, so the sizes measured
// are kept for the process, for every grid with the same captions; a section
// with a size, font or picture of its model's own is measured as Qt does.
class MeasuredHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

    // The header's size measures every section (the first and last hundred):
    // where its sizes are kept is found once for all of them.
    QSize sizeHint() const override
    {
        // While m_pass is set, sectionSizeFromContents takes its store from here and skips the
        // check of style and font for each section. It must be null again afterwards: a later
        // single measurement may come after a change of font, and has to look the store up anew.
        m_pass = &measures();
        const QSize size = QHeaderView::sizeHint();
        m_pass = nullptr;
        return size;
    }

protected:
    QSize sectionSizeFromContents(int logical) const override
    {
        QAbstractItemModel* m = model();
        if (!m)
            return QHeaderView::sectionSizeFromContents(logical);
        const Qt::Orientation o = orientation();
        // The key built below knows nothing of a size, font or picture given by the model. If one
        // of these were let through, two sections with equal captions but different fonts would
        // share one kept size.
        for (int role : {int(Qt::SizeHintRole), int(Qt::FontRole), int(Qt::DecorationRole)})
            if (m->headerData(logical, o, role).isValid())
                return QHeaderView::sectionSizeFromContents(logical);
        const QVariant align = m->headerData(logical, o, Qt::TextAlignmentRole);
        const int alignment = align.isValid() ? align.toInt() : int(defaultAlignment());
        // A caption wrapped to its section's width depends on that width too.
        if (alignment & Qt::TextWordWrap)
            return QHeaderView::sectionSizeFromContents(logical);
        rv::MeasuredSizes& sizes = m_pass ? *m_pass : measures();
        // The key joins what can differ between sections of one store: alignment, indicator state
        // and caption. Centred text is 132, so a caption "Name" gives "132SName" in the sorted
        // section, "132sName" in the others and "132-Name" with no indicator. The letter or dash
        // also parts the number from a caption that begins with digits.
        const QString key = QString::number(alignment)
            + (isSortIndicatorShown() ? QLatin1Char(sortIndicatorSection() == logical ? 'S' : 's') : QLatin1Char('-'))
            + m->headerData(logical, o, Qt::DisplayRole).toString();
        // An invalid size means the caption has not been measured yet; the code below then
        // measures it and keeps the result.
        if (const QSize kept = sizes.find(this, key); kept.isValid())
            return kept;
        const QSize size = QHeaderView::sectionSizeFromContents(logical);
        // Measuring polishes a header not yet polished, which may change its
        // font or style: the size is kept with those it was measured in.
        rv::MeasuredSizes& measured = measures();
        // When measuring changed the style or font in the middle of a sizeHint pass, the sections
        // still to come must use the new store as well, not the one found at the start of the
        // pass.
        if (m_pass)
            m_pass = &measured;
        measured.keep(key, size);
        return size;
    }

private:
    // The store of the style, orientation, font and resolution the header
    // measures in now: found again only when one of them changes.
    rv::MeasuredSizes& measures() const
    {
        // The pointer is held from one call to the next, so it relies on the store that
        // MeasuredSizes::of returns staying in place. The two orientations have separate stores,
        // as row and column headers are drawn with different style options.
        if (!m_measured || !m_measured->fits(this))
            m_measured = &rv::MeasuredSizes::of(this, orientation() == Qt::Horizontal
                                                          ? rv::MeasuredSizes::Use::HorizontalHeader
                                                          : rv::MeasuredSizes::Use::VerticalHeader);
        return *m_measured;
    }

    // Both pointers are mutable because the measuring functions are const. This one remembers the
    // last store used and is checked again with fits before each use.
    mutable rv::MeasuredSizes* m_measured = nullptr;
    // Null outside sizeHint, which is how sectionSizeFromContents knows that it must find the
    // store for itself.
    mutable rv::MeasuredSizes* m_pass = nullptr;
};

// Column headers with a filter button at the right edge of each section that
// may filter. A press on the button opens the filter popup and is neither a
// click (sorting) nor the start of a move.
class GridHeader : public MeasuredHeader {
public:
    GridHeader(GridView* owner, QWidget* parent) : MeasuredHeader(Qt::Horizontal, parent), m_owner(owner)
    {
        // A header made by hand takes no clicks until told to. Without this, sectionClicked would
        // not be sent and GridView::headerClicked could not sort.
        setSectionsClickable(true);
    }

    // In the header's coordinates; empty when the section shows no button.
    QRect buttonRect(int logical) const
    {
        // The model may have no column for this section; filterButtonShown answers false for null,
        // so that case ends here as well.
        if (!m_owner->filterButtonShown(m_owner->m_model->column(logical)) || isSectionHidden(logical))
            return {};
        const int size = sectionSize(logical);
        const int w = std::min(FilterButtonWidth, size / 2);
        if (w < 6)
            return {};
        // sectionViewportPosition already takes the scroll offset into account, so the rectangle
        // can be compared directly with mouse positions in the header's viewport.
        return QRect(sectionViewportPosition(logical) + size - w, 0, w, height());
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        const QRect button = buttonRect(logical);
        if (button.isEmpty()) {
            QHeaderView::paintSection(p, rect, logical);
            return;
        }
        // QRect::right is the last pixel inside, hence the + 1. A section from 0 to 99 with a
        // button 16 wide gives 99 - 16 + 1 = 84, so the button covers 84 to 99.
        const QRect area(rect.right() - button.width() + 1, rect.top(), button.width(), rect.height());
        p->save();
        // The base class draws the section in what is left beside the button, so neither the
        // caption nor the sort mark runs under it. The painter is saved around the call because
        // the base may change its pen, font or clip, and the button is drawn with the same
        // painter.
        QHeaderView::paintSection(p, rect.adjusted(0, 0, -area.width(), 0), logical);
        p->restore();
        const bool active = !m_owner->columnFilter(m_owner->m_model->column(logical)).isEmpty();
        p->save();
        // A column with a filter in force has its button in the highlight colour, and the arrow
        // below changes to the matching text colour so that it stays readable on it.
        p->fillRect(area, active ? palette().color(QPalette::Highlight) : palette().color(QPalette::Button));
        p->setPen(palette().color(QPalette::Mid));
        p->drawRect(area.adjusted(0, 0, -1, -1));
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = QRect(area.left() + 3, area.center().y() - 3, area.width() - 6, 7);
        if (active)
            arrow.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, p, this);
        p->restore();
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            const QPoint pos = e->position().toPoint();
            const int logical = logicalIndexAt(pos);
            if (logical >= 0 && buttonRect(logical).contains(pos)) {
                // Set before the popup opens, so that moves and the release belonging to this
                // press are kept from the base class, which has not seen the press and must not
                // start a sort or a section move from the rest of it.
                m_buttonPressed = true;
                e->accept();
                m_owner->showFilterPopup(m_owner->m_model->column(logical));
                return;
            }
        }
        // Any other press starts fresh. The popup may have taken the release that would have
        // cleared the flag, and a flag left over would swallow the release of the next ordinary
        // click, and the sort with it.
        m_buttonPressed = false;
        QHeaderView::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (m_buttonPressed) {
            m_buttonPressed = false;
            e->accept();
            return;
        }
        QHeaderView::mouseReleaseEvent(e);
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_buttonPressed) {
            e->accept();
            return;
        }
        QHeaderView::mouseMoveEvent(e);
    }

private:
    GridView* m_owner;
    bool m_buttonPressed = false;
};

// The filter popup: a click on a value toggles it and leaves the popup open
// for more; "(全部)" closes it.
class FilterPopup : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A menu closes when an entry is released on, so a checkable entry is triggered here
        // without handing the event on. The trigger flips its tick, and the toggled signal applies
        // the filter at once while the menu stays open. Entries without a tick go the usual way
        // and close it.
        QAction* a = actionAt(e->position().toPoint());
        if (e->button() == Qt::LeftButton && a && a->isCheckable() && a->isEnabled()) {
            a->trigger();
            e->accept();
            return;
        }
        QMenu::mouseReleaseEvent(e);
    }
};

// --- the table -----------------------------------------------------------------------

class GridTable : public CellTyping<QTableView> {
public:
    GridTable(GridView* owner, QWidget* parent) : CellTyping<QTableView>(parent), m_owner(owner)
    {
        // The headers are set up before the table takes them: each change
        // of a header the table holds lays the table out again.
        auto* columns = new GridHeader(owner, this);
        columns->setSectionsMovable(true);
        columns->setHighlightSections(false);
        columns->setDefaultAlignment(Qt::AlignCenter);
        setHorizontalHeader(columns);
        // As the table's own row header: a click on it selects the row.
        auto* rows = new MeasuredHeader(Qt::Vertical, this);
        rows->setSectionsClickable(true);
        // Rows cannot be resized by the user until GridView::setRowSizing makes the sections
        // interactive.
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(fontMetrics().height() + 6);
        rows->setFixedWidth(12);
        rows->setHighlightSections(false);
        setVerticalHeader(rows);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Scrolling by item makes the vertical scroll bar count rows. The fixed band's table is
        // also a GridTable, so handing the value of one scroll bar to the other in updateFrozen
        // puts both on the same first row. Horizontally the scroll is by pixel, which lets band
        // captions and footer boxes follow smoothly.
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setWordWrap(false);
        setTabKeyNavigation(true);
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                        | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    }

    // The column headers show no selection, yet a header asks its selection
    // model of each section it paints whether the whole column is selected,
    // and that question walks every selected row: after Ctrl+A over a
    // million rows each repaint of the header held the window for the best
    // part of a second. The headers get a selection model of their own that
    // never holds a selection; the rows' selection stays the table's.
    void setSelectionModel(QItemSelectionModel* selection) override
    {
        // The header made a selection model of its own when the table gave
        // it the model, and the table's selection model replaces it: that
        // one, unshared and empty, serves as the headers' own.
        QItemSelectionModel* made = horizontalHeader()->selectionModel();
        // The base hands the new selection model to both headers, which is why the header's own
        // one is read before this call and put back into the column header at the end. The row
        // header keeps the table's, so it goes on showing selected rows.
        QTableView::setSelectionModel(selection);
        if (!model())
            return;
        // The headers' model is tied to the data model it was made for, so it is renewed when that
        // changes. When only the selection model changes, as for the fixed band, which takes over
        // the main table's after setModel, the one already made is used again.
        if (!m_headerSelection || m_headerSelection->model() != model()) {
            delete m_headerSelection;
            // Each condition guards the reuse: the model must not be the one the table selects
            // with, must belong to the present data model and to this header, and must be empty.
            // Otherwise the header would again walk a real selection when it paints.
            if (made && made != selection && made->model() == model() && made->parent() == horizontalHeader()
                && !made->hasSelection() && !made->currentIndex().isValid())
                m_headerSelection = made;
            else
                m_headerSelection = new QItemSelectionModel(model(), this);
        }
        horizontalHeader()->setSelectionModel(m_headerSelection);
    }

    // Writes what the open cell editor holds into the row: a toolbar button
    // takes no focus, so 保存 clicked while a cell is edited would otherwise
    // save the row without the text typed into it.
    //
    // True when the field refused the text (and said why): the text stays in
    // the editor to be put right, though the row's notifications on the way
    // showed the field's value there again.
    bool commitOpenEditor()
    {
        // False means there is nothing that stops the caller: no cell is being edited, or the
        // value was taken. GridView's edit writer turns true into an Abort, which ends whatever
        // wanted the record.
        if (state() != EditingState)
            return false;
        QWidget* editor = indexWidget(currentIndex());
        if (!editor)
            return false;
        // The editor may be a line edit or hold one among its children. The pointer is guarded
        // because the commit sends notifications, and the editor may be gone when it returns.
        QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            line = editor->findChild<QLineEdit*>();
        const QString typed = line ? line->text() : QString();
        // The flag is sticky until read. Reading it once before the commit throws away a refusal
        // from an earlier write, so the second read tells of this commit alone.
        m_owner->m_model->takeRefusal();
        commitData(editor);
        if (!m_owner->m_model->takeRefusal())
            return false;
        if (line && line->text() != typed)
            line->setText(typed);
        return true;
    }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex cur = currentIndex();
        if (cur.isValid() && !m_owner->cycleAtRowEnds && (action == MoveNext || action == MovePrevious)) {
            // Tab stays in its row: no cycling at the row's ends.
            const int step = action == MoveNext ? 1 : -1;
            // The walk goes by visual position, since the user may have moved columns, and passes
            // over hidden or unfocusable ones. With the cursor at visual 2, column 3 hidden and
            // column 4 focusable, Tab lands on 4. When the walk runs off the row, the current cell
            // is returned and the cursor stays.
            int visual = horizontalHeader()->visualIndex(cur.column()) + step;
            while (visual >= 0 && visual < model()->columnCount()) {
                const int logical = horizontalHeader()->logicalIndex(visual);
                GridColumn* c = m_owner->m_model->column(logical);
                if (!isColumnHidden(logical) && c && c->focusable)
                    return model()->index(cur.row(), logical);
                visual += step;
            }
            return cur;
        }
        // The remaining packets must be read before the base class works out the last row, or
        // Ctrl+End would stop at the end of the rows read so far. If reading fails the message is
        // shown and the cursor goes to the last row there is.
        if (action == MoveEnd && modifiers.testFlag(Qt::ControlModifier)) {
            // The last row of a dataset read in packets is the last of all.
            try {
                m_owner->m_model->fetchAll();
            } catch (const std::exception& e) {
                msg::error(error_text(e));
            }
        }
        return QTableView::moveCursor(action, modifiers);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Enter takes the same road as Tab, through moveCursor, so it obeys cycleAtRowEnds and
        // skips unfocusable columns. The key is used up even when there is nowhere to go. While a
        // cell is being edited, the delegate's enterMovesNext decides about Enter instead.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_owner->enterMovesCells
            && e->modifiers() == Qt::NoModifier && state() != EditingState) {
            const QModelIndex next = moveCursor(MoveNext, Qt::NoModifier);
            if (next.isValid() && next != currentIndex())
                setCurrentIndex(next);
            e->accept();
            return;
        }
        if (e->matches(QKeySequence::Copy)) {
            m_owner->copyToClipboard();
            e->accept();
            return;
        }
        if (!m_owner->tabMovesCells && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
            // Left unaccepted, the key does not move the current cell and is free to go on to the
            // parent.
            e->ignore();
            return;
        }
        // Tried before the editor is opened by typing, because a Space would otherwise start an
        // entry in the current cell. tickMarkBox answers false where the key has another meaning,
        // and the handler then goes on below.
        if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier && state() != EditingState) {
            // Nothing thrown may leave a key handler.
            bool ticked = false;
            try {
                ticked = tickMarkBox();
            } catch (const std::exception& ex) {
                msg::error(error_text(ex));
                // A failed tick still counts as handled, so the Space that caused the message does
                // not go on to open an editor.
                ticked = true;
            }
            if (ticked) {
                e->accept();
                return;
            }
        }
        // Ctrl+V is typing too: the editor opens and pastes, where right
        // after a click the key was lost.
        if (state() != EditingState && m_owner->editing() && startsCellEditor(e, true)) {
            e->accept();
            return;
        }
        QTableView::keyPressEvent(e);
    }

    // While rows are edited a typed letter is an entry, never a search that
    // moves the current row.
    void keyboardSearch(const QString& search) override
    {
        if (m_owner->editing())
            return;
        QTableView::keyboardSearch(search);
    }

    // The current row's mark box ticked or cleared as a click on it would;
    // on the box's own cell the box answers Space itself.
    bool tickMarkBox()
    {
        const QModelIndex cur = currentIndex();
        GridColumn* mark = m_owner->markField.isEmpty() ? nullptr : m_owner->columnByField(m_owner->markField);
        if (!cur.isValid() || !mark)
            return false;
        const auto& columns = m_owner->m_model->columns();
        // The position in the model's list of columns is the column number that model()->index
        // needs. A mark column the model does not hold gives the list's size and is turned away
        // below.
        const int column = int(std::find(columns.begin(), columns.end(), mark) - columns.begin());
        if (column >= int(columns.size()) || column == cur.column())
            return false;
        const QModelIndex box = model()->index(cur.row(), column);
        // Only an editable check box is written to; anything not fully checked, a partial state
        // included, becomes checked. The click signal below is sent either way, as a mouse click
        // on the box would send it, so a receiver that does the marking itself also hears of
        // Space.
        if (mark->editor == EditorKind::Check && (box.flags() & Qt::ItemIsEditable)) {
            const auto state = Qt::CheckState(box.data(Qt::CheckStateRole).toInt());
            model()->setData(box, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        bool handled = false;
        emit m_owner->cellClicked(cur.row(), mark, Qt::NoModifier, &handled);
        return true;
    }

    // Mouse and context events of the cells come in the viewport's
    // coordinates (below the header), which is what the view's hit test
    // needs mapped.
    void mousePressEvent(QMouseEvent* e) override
    {
        const QPoint at = viewport()->mapTo(m_owner, e->position().toPoint());
        // Sent before the base class handles the press, so a receiver still finds the current row
        // and the selection as they were before the click.
        emit m_owner->mousePressed(at, e->button());
        QTableView::mousePressEvent(e);
        // Remembered so that the release can tell a click from a drag. It is -1 when the press was
        // below the last row.
        if (e->button() == Qt::LeftButton)
            m_pressRow = indexAt(e->position().toPoint()).row();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QTableView::mouseReleaseEvent(e);
        if (e->button() != Qt::LeftButton)
            return;
        // A click means pressed and released on the same row; the column may differ, and the one
        // under the release is reported. The base class has already handled the release, so the
        // receiver sees the selection in its final form.
        const QModelIndex index = indexAt(e->position().toPoint());
        if (!index.isValid() || index.row() != m_pressRow)
            return;
        bool handled = false;
        emit m_owner->cellClicked(index.row(), m_owner->m_model->column(index.column()), e->modifiers(), &handled);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        emit m_owner->doubleClicked(viewport()->mapTo(m_owner, e->position().toPoint()));
        QTableView::mouseDoubleClickEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        bool handled = false;
        emit m_owner->contextPopup(viewport()->mapTo(m_owner, e->pos()), &handled);
        if (!handled)
            QTableView::contextMenuEvent(e);
    }

    void startDrag(Qt::DropActions actions) override
    {
        if (!m_owner->dragRows)
            return;
        // Sent first because the base call runs the whole drag and returns after the drop; sent
        // later, it would reach the receiver after rowsDropped.
        emit m_owner->dragStarted();
        QTableView::startDrag(actions);
    }

    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Rows are taken only from this very table, so nothing from another grid or program can be
        // dropped here.
        if (m_owner->dragRows && e->source() == this)
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (!m_owner->dragRows || e->source() != this) {
            e->ignore();
            return;
        }
        const int row = indexAt(e->position().toPoint()).row();
        // Below the last row the question is asked with row -1, so canDropOn must be ready for a
        // row that does not exist.
        if (m_owner->canDropOn && !m_owner->canDropOn(row)) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        if (!m_owner->dragRows || e->source() != this)
            return;
        // The two values sent are of different kinds: the dragged records are dataset positions in
        // the order they were picked, the target is a row of the grid, or -1 below the last row.
        // In a sorted or filtered grid the receiver has to turn the row into a position before
        // comparing them.
        const int target = indexAt(e->position().toPoint()).row();
        const std::vector<int> recNos = m_owner->selectedRecNos();
        // Not a move for the view: it must not take rows out of the model;
        // the rows move by what the receiver writes into the dataset.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        emit m_owner->rowsDropped(recNos, target);
    }

    void updateGeometries() override
    {
        // During an update the call is only noted, and endUpdate makes it once at the end. Qt asks
        // for this after nearly every change to headers, model or scroll settings, and each run
        // lays the table out.
        if (m_owner->m_updating > 0) {
            m_owner->m_geometryPending = true;
            return;
        }
        QTableView::updateGeometries();
    }

    using QTableView::sizeHintForRow;
    int m_pressRow = -1;

private:
    GridView* m_owner;
    // Guarded because the model may be the one the header made, which belongs to the header and
    // can go before this pointer does.
    QPointer<QItemSelectionModel> m_headerSelection;
};

// --- the band captions --------------------------------------------------------------

class BandHeader : public QWidget {
public:
    explicit BandHeader(GridView* owner) : QWidget(owner), m_owner(owner)
    {
        setFixedHeight(fontMetrics().height() + 8);
        // Without tracking, moves arrive only while a button is held, and the cursor could not
        // change over a band's edge.
        setMouseTracking(true);
    }

    // Left and right edge of a band, in this widget.
    std::pair<int, int> span(const GridBand* b) const
    {
        // The edges start beyond any real value, so a left edge still at INT_MAX means the band
        // has no visible column and {0, 0} is returned. The right edge is one past the last pixel:
        // columns at 12 to 111 and 112 to 191 give 12 and 192, which callers test as l <= x < r.
        int left = INT_MAX, right = INT_MIN;
        for (GridColumn* c : m_owner->bandColumns(b)) {
            if (!c->visible)
                continue;
            const QRect r = m_owner->columnHeaderRect(c);
            left = std::min(left, r.left());
            right = std::max(right, r.right() + 1);
        }
        if (left == INT_MAX)
            return {0, 0};
        return {left - x(), right - x()};
    }

    GridBand* bandAt(int px) const
    {
        // The fixed band lies over the others.
        if (m_owner->m_fixed && m_owner->m_fixed->visible) {
            const auto [l, r] = span(m_owner->m_fixed);
            if (px >= l && px < r)
                return m_owner->m_fixed;
        }
        for (const auto& b : m_owner->m_bands) {
            if (!b->visible || b.get() == m_owner->m_fixed)
                continue;
            const auto [l, r] = span(b.get());
            if (px >= l && px < r)
                return b.get();
        }
        return nullptr;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOptionHeader opt;
        opt.initFrom(this);
        const StyleRepository* styles = m_owner->styles();
        auto paintBand = [&](const GridBand* b) {
            const auto [l, r] = span(b);
            if (r <= l)
                return;
            opt.rect = QRect(l, 0, r - l, height());
            opt.text = b->caption;
            opt.textAlignment = Qt::AlignCenter;
            style()->drawControl(QStyle::CE_Header, &opt, &p, this);
            // The style's header is drawn first as a base for the frame. The fill, one pixel in,
            // then covers the inside together with the caption already drawn there, so the caption
            // has to be drawn a second time on top.
            if (styles && m_owner->m_headerStyle >= 0 && m_owner->m_headerStyle < int(styles->size())) {
                const GridStyle& st = (*styles)[size_t(m_owner->m_headerStyle)];
                p.fillRect(opt.rect.adjusted(1, 1, -1, -1), st.color);
                p.drawText(opt.rect, Qt::AlignCenter, b->caption);
            }
        };
        // Scrolled bands may reach under the fixed one. They are clipped at its right edge, and
        // the fixed band is painted last without the clip.
        const int fixedRight = m_owner->m_fixed ? span(m_owner->m_fixed).second : 0;
        p.save();
        p.setClipRect(QRect(fixedRight, 0, width() - fixedRight, height()));
        for (const auto& b : m_owner->m_bands)
            if (b->visible && b.get() != m_owner->m_fixed)
                paintBand(b.get());
        p.restore();
        if (m_owner->m_fixed && m_owner->m_fixed->visible)
            paintBand(m_owner->m_fixed);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        emit m_owner->mousePressed(mapTo(m_owner, e->position().toPoint()), e->button());
        const int px = e->position().toPoint().x();
        // Both are cleared on any button, so a right press in the middle of things cannot leave a
        // band that the next release would move or report as resized.
        m_drag = nullptr;
        m_resize = nullptr;
        if (e->button() != Qt::LeftButton)
            return;
        // The edge is tried before the band, since the last pixels of a band belong to both. With
        // band sizing off, a press there starts a move like anywhere else.
        if (GridBand* b = edgeAt(px); b && m_owner->bandSizing) {
            m_resize = b;
            m_startX = px;
            m_startWidth = m_owner->bandWidth(b);
            return;
        }
        m_drag = bandAt(px);
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const int px = e->position().toPoint().x();
        if (m_resize) {
            // The width is worked out from where the drag began, not added up from move to move,
            // so going past the minimum and back loses nothing. Start width 200, pressed at 300
            // and now at 280: 200 + 280 - 300 = 180. Ten pixels is the least.
            m_owner->setBandWidth(m_resize, std::max(10, m_startWidth + px - m_startX));
            return;
        }
        setCursor(m_owner->bandSizing && edgeAt(px) ? Qt::SplitHCursor : Qt::ArrowCursor);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (m_resize) {
            // The width was already applied during the moves; the signal goes out once, at the end
            // of the drag.
            GridBand* b = m_resize;
            m_resize = nullptr;
            emit m_owner->bandSizeChanged(b);
            return;
        }
        GridBand* target = bandAt(e->position().toPoint().x());
        // The moved band takes the target's index: with A, B, C, dragging A onto C gives B, C, A,
        // and dragging C onto A gives C, A, B. The fixed band has to stay first, so it can be
        // neither moved nor pushed aside.
        if (m_drag && target && target != m_drag && m_drag != m_owner->m_fixed && target != m_owner->m_fixed) {
            GridBand* moved = m_drag;
            m_owner->setBandIndex(moved, m_owner->bandIndex(target));
            emit m_owner->bandPosChanged(moved);
        }
        m_drag = nullptr;
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        bool handled = false;
        emit m_owner->contextPopup(mapTo(m_owner, e->pos()), &handled);
        if (!handled && m_owner->quickCustomization)
            m_owner->chooserMenu()->exec(e->globalPos());
    }

private:
    GridBand* edgeAt(int px) const
    {
        // A band can be grabbed up to 3 pixels on either side of its right edge: with the edge at
        // 192, from 189 to 195. Where two edges are that close, the band earlier in the order
        // wins.
        for (const auto& b : m_owner->m_bands) {
            if (!b->visible)
                continue;
            const auto [l, r] = span(b.get());
            if (r > l && std::abs(px - r) <= 3)
                return b.get();
        }
        return nullptr;
    }

    GridView* m_owner;
    GridBand* m_drag = nullptr;
    GridBand* m_resize = nullptr;
    int m_startX = 0, m_startWidth = 0;
};

// --- the footer -----------------------------------------------------------------------

class GridFooter : public QWidget {
public:
    explicit GridFooter(GridView* owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("footer"));
        setFixedHeight(fontMetrics().height() + 8);
    }
    void invalidate()
    {
        // The sums are only marked as stale. Several changes in a row then cost one pass over the
        // rows, made at the next paint or the next question for a value.
        m_valid = false;
        update();
    }
    // Brings the sums up to date first, so the answer is right even if the footer is hidden and
    // never painted. A column without a summary gives an invalid value.
    QVariant value(const GridColumn* c)
    {
        compute();
        for (const auto& [col, v] : m_values)
            if (col == c)
                return v;
        return {};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        compute();
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        // The right edge of the fixed band in the footer's own coordinates. Boxes of scrolled
        // columns lying wholly left of it are skipped, those partly under it are clipped, and the
        // fixed band's own boxes are drawn in full.
        const int fixedRight = m_owner->m_fixed ? m_owner->bandHeaderRect(m_owner->m_fixed).right() + 1 - x() : 0;
        for (const auto& [c, v] : m_values) {
            if (!c->visible)
                continue;
            QRect r = m_owner->columnHeaderRect(c);
            r = QRect(r.left() - x(), 1, r.width(), height() - 2);
            const bool fixed = m_owner->m_fixed && c->band == m_owner->m_fixed;
            if (!fixed && r.right() < fixedRight)
                continue;
            p.save();
            if (!fixed)
                p.setClipRect(QRect(fixedRight, 0, width() - fixedRight, height()));
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r.adjusted(1, 0, -2, -1));
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(r.adjusted(3, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, boxText(c, v, r.width()));
            p.restore();
        }
    }

    // A number wider than its box never shows its last digits alone: it
    // ends in "…" where it is cut.
    QString fitted(const QString& text, int width) const
    {
        return fontMetrics().horizontalAdvance(text) <= width ? text
                                                              : fontMetrics().elidedText(text, Qt::ElideRight, width);
    }
    // What the box of a column as wide as `width` shows: the text sits
    // within the box's frame (3 pixels in from the left, 4 from the right).
    QString boxText(const GridColumn* c, const QVariant& v, int width) const
    {
        return fitted(summaryText(v, c->summary), width - 7);
    }
public:
    QString shownText(const GridColumn* c)
    {
        return boxText(c, value(c), m_owner->columnHeaderRect(c).width());
    }

private:
    void compute()
    {
        if (m_valid)
            return;
        m_values.clear();
        DatasetGridModel* model = m_owner->m_model;
        for (GridColumn* c : m_owner->m_columns) {
            if (!c->summary.present)
                continue;
            QVariant v;
            // A summary may name a field of its own; otherwise it sums the field its column shows.
            const QString name = c->summary.fieldName.isEmpty() ? c->fieldName : c->summary.fieldName;
            Dataset* ds = model->dataset();
            Field* f = ds && ds->active() ? ds->findField(name) : nullptr;
            if (f) {
                try {
                    // The rows gone through are those of the model, so the grid's own filter
                    // narrows the sum along with the display. readRow sets the dataset's fields to
                    // the row's record while the value is read and so leaves the current record
                    // out of it.
                    v = summarise(*f, model->rowCount(),
                                  [&](int row) {
                                      QVariant x;
                                      model->readRow(row, [&] { x = f->value(); });
                                      return x;
                                  },
                                  c->summary.kind);
                } catch (const std::exception&) {
                    // This runs inside a paint event, which no exception may leave. The column
                    // keeps an empty value, and as m_valid is set at the end all the same, the
                    // failing read is not tried again at each repaint.
                    v = QVariant();
                }
            }
            m_values.emplace_back(c, v);
        }
        m_valid = true;
    }

    GridView* m_owner;
    bool m_valid = false;
    std::vector<std::pair<GridColumn*, QVariant>> m_values;
};

// --- the navigator -----------------------------------------------------------------

GridNavigator::GridNavigator(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(1);
    static const char* const texts[] = {"|<", "<<", "<", ">", ">>", ">|", "+", "-", "^", "✓", "✗", "↻"};
    static const char* const names[] = {"nav_first", "nav_prior_page", "nav_prior", "nav_next", "nav_next_page",
                                        "nav_last", "nav_insert", "nav_delete", "nav_edit", "nav_post",
                                        "nav_cancel", "nav_refresh"};
    // One number ties the parts together: button i is NavButton(i), and it indexes the texts, the
    // names, m_buttons, m_allowed and the conditions listed in update. A button added or moved in
    // one of them has to be added or moved in all.
    for (int i = 0; i < 12; ++i) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(texts[i]));
        b->setObjectName(QString::fromLatin1(names[i]));
        // Without focus of its own a button leaves the focus in the grid, so a cell editor stays
        // open when it is clicked. Its text is then brought in by the edit writer that
        // GridView::setDataSource registers.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, i] { press(NavButton(i)); });
        row->addWidget(b);
        m_buttons.push_back(b);
        m_allowed.push_back(true);
    }
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("nav_position"));
    row->addWidget(m_position);
    row->addStretch(1);
}

void GridNavigator::setDataSource(DataSource* source)
{
    // Only the links to the old source are cut. Those to the grid's model, made by setRows, stay,
    // as the model lives on when its source changes.
    for (const auto& c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
    m_source = source;
    if (source) {
        m_conns << connect(source, &DataSource::scrolled, this, &GridNavigator::update);
        m_conns << connect(source, &DataSource::dataChanged, this, &GridNavigator::update);
        m_conns << connect(source, &DataSource::stateChanged, this, &GridNavigator::update);
    }
    update();
}

QToolButton* GridNavigator::button(NavButton b) const
{
    return m_buttons[size_t(b)];
}

void GridNavigator::setButtonVisible(NavButton b, bool on)
{
    m_buttons[size_t(b)]->setVisible(on);
    m_buttons[size_t(b)]->setHidden(!on);
}

bool GridNavigator::buttonVisible(NavButton b) const
{
    // isHidden tells whether the button itself was hidden. isVisible would answer false for each
    // button as long as the window is not on screen.
    return !m_buttons[size_t(b)]->isHidden();
}

void GridNavigator::setButtonEnabled(NavButton b, bool on)
{
    // What the owner allows is kept apart from what the dataset's state permits. A button is
    // enabled when both agree, so a change of state cannot bring back one that was switched off.
    m_allowed[size_t(b)] = on;
    update();
}

QString GridNavigator::positionText() const
{
    return m_position->text();
}

void GridNavigator::update()
{
    Dataset* ds = m_source ? m_source->dataset() : nullptr;
    const bool active = ds && ds->active();
    const bool browsing = active && ds->state() == DatasetState::Browse;
    const bool editing = active && (ds->state() == DatasetState::Edit || ds->state() == DatasetState::Insert);
    const bool any = active && !ds->isEmpty();
    // Listed in the order of the buttons. Moving, deleting and editing need a record; inserting
    // and refreshing need only browsing; post and cancel need an edit or insert under way. An
    // empty dataset in browse state therefore leaves just "+" and "↻" enabled.
    const bool moves[] = {browsing && any, browsing && any, browsing && any, browsing && any,
                          browsing && any, browsing && any, browsing, browsing && any, browsing && any,
                          editing, editing, browsing};
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setEnabled(m_allowed[i] && moves[i]);
    // A record being inserted counts among the records it is shown among.
    const int count = active ? ds->recordCount() + (ds->state() == DatasetState::Insert ? 1 : 0) : 0;
    // The place is the row in the grid when the model works on the same source, else the dataset's
    // position: record 5 sorted to the top of 40 reads "1/40". The second number counts the
    // dataset's records, so it does not shrink when the grid filters by itself.
    int place = active ? ds->recNo() : 0;
    if (active && m_rows && m_rows->dataSource() == m_source)
        if (const int row = m_rows->currentRow(); row >= 0)
            place = row + 1;
    m_position->setText(active ? QStringLiteral("%1/%2").arg(place).arg(count) : QString());
}

void GridNavigator::setRows(DatasetGridModel* rows)
{
    m_rows = rows;
    if (!rows)
        return;
    // A sort moves the current row without moving the dataset.
    connect(rows, &QAbstractItemModel::layoutChanged, this, &GridNavigator::update);
    connect(rows, &QAbstractItemModel::modelReset, this, &GridNavigator::update);
}

void GridNavigator::press(NavButton b)
{
    Dataset* ds = m_source ? m_source->dataset() : nullptr;
    if (!ds || !ds->active())
        return;
    // The buttons act on the dataset alone; the grid's focus follows through the model's signals.
    // An Abort passes without a message, because whoever threw it has already told the user, as
    // the edit writer does after a refused text.
    try {
        switch (b) {
        case NavButton::First: ds->first(); break;
        case NavButton::PriorPage: ds->moveBy(-m_page); break;
        case NavButton::Prior: ds->prior(); break;
        case NavButton::Next: ds->next(); break;
        case NavButton::NextPage: ds->moveBy(m_page); break;
        case NavButton::Last: ds->last(); break;
        case NavButton::Insert: ds->insert(); break;
        case NavButton::Delete: ds->deleteRecord(); break;
        case NavButton::Edit: ds->edit(); break;
        case NavButton::Post: ds->post(); break;
        case NavButton::Cancel: ds->cancel(); break;
        case NavButton::Refresh: ds->refresh(); break;
        }
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        msg::error(error_text(e));
    }
}

// --- the view ----------------------------------------------------------------------------

GridView::GridView(ViewKind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    // The table is set up step by step (scrolling, headers, model): its
    // geometry is worked out once, when it is whole.
    beginUpdate();
    m_model = new DatasetGridModel(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Only a banded view has this widget, which is why the rest of the class tests m_bandHeader
    // before touching it.
    if (kind == ViewKind::Banded) {
        m_bandHeader = new BandHeader(this);
        column->addWidget(m_bandHeader);
    }
    m_table = new GridTable(this, this);
    auto* delegate = new GridDelegate(m_table);
    delegate->enterMovesNext = [this] { return enterMovesCells; };
    m_table->setItemDelegate(delegate);
    m_table->setModel(m_model);
    column->addWidget(m_table, 1);
    m_footer = new GridFooter(this);
    m_footer->hide();
    column->addWidget(m_footer);
    m_navigator = new GridNavigator(this);
    m_navigator->setRows(m_model);
    column->addWidget(m_navigator);
    setFocusProxy(m_table);
    // The table and its viewport are both watched: focus arriving at the table sends entered, and
    // a resize of either has the fixed band laid out again in eventFilter.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    setMultiSelect(true);

    QHeaderView* header = m_table->horizontalHeader();
    // Sent for the user's dragging and for the view's own changes alike. m_arranging is set around
    // the latter where they must not count as a choice of the user, so a section hidden to width 0
    // does not overwrite the column's width.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (m_bandHeader)
            m_bandHeader->update();
        m_footer->update();
        if (GridColumn* c = m_model->column(logical); c && !m_arranging) {
            c->width = m_table->columnWidth(logical);
            emit columnSizeChanged(c);
        }
        updateFrozen();
    });
    // A column dropped by the user outside its band is drawn back next to its band by arrangeBands
    // before the new position is reported. The moves made there come through here again and are
    // ignored by m_arranging.
    connect(header, &QHeaderView::sectionMoved, this, [this](int logical, int, int) {
        if (m_arranging)
            return;
        arrangeBands();
        if (m_bandHeader)
            m_bandHeader->update();
        m_footer->update();
        if (GridColumn* c = m_model->column(logical))
            emit columnPosChanged(c);
    });
    connect(header, &QHeaderView::sectionClicked, this, &GridView::headerClicked);
    watchHeader(header);
    connect(m_table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_bandHeader)
            m_bandHeader->update();
        m_footer->update();
    });
    // A user drags one row, and the height is given to them all. setRowHeight makes the new size
    // the default, and the test against the default stops the signals this causes from calling it
    // again.
    connect(m_table->verticalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int size) {
        // One height for every row.
        if (m_rowSizing && size != m_table->verticalHeader()->defaultSectionSize())
            setRowHeight(size);
    });
    // The order counts: syncCurrent looks at m_selection to decide whether moving the focus may
    // replace the selection, so the selection has to be matched to the new rows before it runs.
    connect(m_model, &DatasetGridModel::reloaded, this, [this] {
        m_footer->invalidate();
        reapplySelection();
        syncCurrent();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { m_footer->invalidate(); });
    connect(m_model, &DatasetGridModel::currentRecordMoved, this, [this] { syncCurrent(); });
    // Connected after setModel, which gives the table a new selection model. One set later would
    // have to be connected again, or the dataset would no longer follow the focus.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &GridView::viewRowChanged);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &GridView::selectionChanged);
    // Lays the table out once, if a change above asked for it.
    endUpdate();
}

GridView::~GridView()
{
    // The tables ask this view on every update of their geometry, which they
    // also get while they are taken apart: they go first, while the view is
    // whole, and no signal of theirs or of the model reaches it meanwhile.
    if (m_writerSource)
        m_writerSource->removeEditWriter(this);
    m_table->selectionModel()->disconnect(this);
    m_model->disconnect(this);
    m_table->removeEventFilter(this);
    m_table->viewport()->removeEventFilter(this);
    m_table->horizontalHeader()->viewport()->removeEventFilter(this);
    if (m_frozen)
        m_frozen->horizontalHeader()->viewport()->removeEventFilter(this);
    // The fixed band's table is a child of the main one and would be destroyed with it. Deleting
    // it first and clearing the pointer means that whatever asks this view while the main table
    // comes down finds no half-destroyed table.
    delete m_frozen;
    m_frozen = nullptr;
    delete m_table;
    m_table = nullptr;
}

QTableView* GridView::tableView() const
{
    return m_table;
}

void GridView::setDataSource(DataSource* source)
{
    // The writer is registered under this view, so the old source has to forget it first; it would
    // otherwise go on committing this grid's editor for a dataset the grid no longer shows.
    if (m_writerSource)
        m_writerSource->removeEditWriter(this);
    m_writerSource = source;
    if (source)
        source->addEditWriter(this, [this] {
            // The field refused the typed text and said why: what wanted
            // the record stops.
            if (m_table->commitOpenEditor() || (m_frozen && m_frozen->commitOpenEditor()))
                throw Abort();
        });
    // Bound while columns are being added: the rows are read once, with
    // the columns, when the run ends.
    if (m_updating > 0) {
        m_model->setDataSource(source, false);
        m_columnsPending = true;
    } else {
        m_model->setDataSource(source);
    }
    m_navigator->setDataSource(source);
}

int GridView::logical(const GridColumn* c) const
{
    // A column's place in m_columns is also its column number in the model and its logical index
    // in the headers. Much of this class rests on that; moving a column changes only its visual
    // index. -1 stands for a column the view does not hold, null included.
    auto it = std::find(m_columns.begin(), m_columns.end(), c);
    return it == m_columns.end() ? -1 : int(it - m_columns.begin());
}

GridColumn* GridView::addColumn(const QString& fieldName, const QString& caption, GridBand* band)
{
    auto* c = new GridColumn(this);
    c->fieldName = fieldName;
    c->caption = caption.isEmpty() ? fieldName : caption;
    // Without a band given, the column joins the first one. A banded view that has none yet makes
    // one with an empty caption, so that none of its columns is left outside a band.
    c->band = band ? band : (m_bands.empty() ? nullptr : m_bands.front().get());
    if (m_kind == ViewKind::Banded && !c->band)
        c->band = addBand(QString());
    // The view's list and the model's grow together at the end, which keeps the new column's
    // number the same in both.
    m_columns.push_back(c);
    m_model->appendColumn(c);
    if (m_updating > 0) {
        // The rows and the focus are read again once, when the run ends.
        m_columnsPending = true;
    } else {
        // The rows stay as they are: read again, every row would be laid
        // out in the row header anew for each column added. The selected
        // rows take in the new column, and the first column gets the focus.
        m_footer->invalidate();
        reapplySelection();
        syncCurrent();
    }
    const int l = int(m_columns.size()) - 1;
    m_table->setColumnWidth(l, c->width);
    // Keeps the place the column was created at, which stays the same when it is moved.
    c->buildIndex = l;
    arrangeBands();
    return c;
}

void GridView::beginUpdate()
{
    ++m_updating;
}

void GridView::endUpdate()
{
    if (m_updating <= 0)
        return;
    // Done while the count is still 1, so the layouts that the reset of the model asks for are
    // held back too and end up in the single one below.
    if (m_updating == 1 && std::exchange(m_columnsPending, false))
        m_model->setColumns(m_columns);
    if (--m_updating > 0)
        return;
    // Comes after the count has dropped to 0, because applySelectionStyle would otherwise postpone
    // itself again. The geometry is last, as a new palette or new columns may affect it.
    if (std::exchange(m_palettePending, false))
        applySelectionStyle();
    if (!std::exchange(m_geometryPending, false))
        return;
    m_table->updateGeometries();
    if (m_frozen)
        m_frozen->updateGeometries();
}

void GridView::removeColumns()
{
    // The model lets go of the columns before they are deleted, so its reset does not touch
    // pointers that are already dead.
    m_model->setColumns({});
    qDeleteAll(m_columns);
    m_columns.clear();
}

GridColumn* GridView::column(int i) const
{
    return i >= 0 && i < int(m_columns.size()) ? m_columns[size_t(i)] : nullptr;
}

GridColumn* GridView::columnByField(const QString& fieldName) const
{
    // Field names are compared without regard to case, and the first column wins where several
    // show the same field.
    for (GridColumn* c : m_columns)
        if (c->fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

int GridView::columnIndex(const GridColumn* c) const
{
    const int l = logical(c);
    return l < 0 ? -1 : m_table->horizontalHeader()->visualIndex(l);
}

void GridView::setColumnIndex(GridColumn* c, int index)
{
    const int l = logical(c);
    if (l < 0)
        return;
    QHeaderView* h = m_table->horizontalHeader();
    index = std::clamp(index, 0, int(m_columns.size()) - 1);
    // Keeps the sectionMoved handler from arranging the bands and reporting a user's move in the
    // middle of this one. arrangeBands afterwards may pull the column back: the index holds only
    // within the column's own band.
    m_arranging = true;
    h->moveSection(h->visualIndex(l), index);
    m_arranging = false;
    arrangeBands();
}

std::vector<GridColumn*> GridView::orderedColumns() const
{
    // Visual indexes are a reordering of the logical ones, hidden sections included, so each slot
    // is filled once. Columns 0, 1, 2 shown at places 2, 0, 1 come out as 1, 2, 0. The header must
    // already know as many sections as there are columns.
    std::vector<GridColumn*> out(m_columns.size());
    for (size_t l = 0; l < m_columns.size(); ++l)
        out[size_t(m_table->horizontalHeader()->visualIndex(int(l)))] = m_columns[l];
    return out;
}

void GridView::setColumnVisible(GridColumn* c, bool on)
{
    const int l = logical(c);
    if (l < 0)
        return;
    c->visible = on;
    // Hiding shrinks the section to nothing: not a width the user chose.
    const bool arranging = std::exchange(m_arranging, true);
    m_table->setColumnHidden(l, !on);
    m_arranging = arranging;
    if (m_frozen)
        updateFrozen();
    if (m_bandHeader)
        m_bandHeader->update();
    m_footer->update();
}

void GridView::setColumnWidth(GridColumn* c, int width)
{
    const int l = logical(c);
    if (l < 0)
        return;
    c->width = width;
    m_arranging = true;
    m_table->setColumnWidth(l, width);
    m_arranging = false;
    if (m_bandHeader)
        m_bandHeader->update();
    updateFrozen();
}

int GridView::columnWidth(const GridColumn* c) const
{
    const int l = logical(c);
    // A hidden section measures 0 in the header, so for a hidden column the width it will have
    // when shown again is returned.
    return l < 0 ? 0 : (c->visible ? m_table->columnWidth(l) : c->width);
}

void GridView::setColumnFocusable(GridColumn* c, bool on)
{
    c->focusable = on;
    columnChanged(c);
}

void GridView::columnChanged(GridColumn* c)
{
    const int l = logical(c);
    if (l < 0)
        return;
    // Columns being added: the model is reset with all of them when the run
    // ends, which reads every caption and cell again.
    if (m_updating > 0 && m_columnsPending) {
        // The captions and cells will be read again anyway, but the footer keeps sums of its own
        // and has to be told.
        m_footer->invalidate();
        return;
    }
    emit m_model->headerDataChanged(Qt::Horizontal, l, l);
    // One range from the first to the last row covers the column. Without rows there is no valid
    // index to send.
    if (m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, l), m_model->index(m_model->rowCount() - 1, l));
    m_footer->invalidate();
}

// --- bands --------------------------------------------------------------------------

GridBand* GridView::addBand(const QString& caption)
{
    // Bands are held by pointer, so the address given out, which the columns keep, stays good when
    // the list grows or is put in another order.
    auto b = std::make_unique<GridBand>();
    b->caption = caption;
    m_bands.push_back(std::move(b));
    if (m_bandHeader)
        m_bandHeader->update();
    return m_bands.back().get();
}

GridBand* GridView::band(int i) const
{
    return i >= 0 && i < int(m_bands.size()) ? m_bands[size_t(i)].get() : nullptr;
}

int GridView::bandIndex(const GridBand* b) const
{
    for (size_t i = 0; i < m_bands.size(); ++i)
        if (m_bands[i].get() == b)
            return int(i);
    return -1;
}

void GridView::setBandIndex(GridBand* b, int index)
{
    const int from = bandIndex(b);
    if (from < 0)
        return;
    // The index is the place the band has when all is done, as it is taken out before being put
    // in. From A, B, C, moving A to 2 leaves B, C and then inserts at 2: B, C, A.
    index = std::clamp(index, 0, int(m_bands.size()) - 1);
    auto owned = std::move(m_bands[size_t(from)]);
    m_bands.erase(m_bands.begin() + from);
    m_bands.insert(m_bands.begin() + index, std::move(owned));
    arrangeBands();
}

std::vector<GridColumn*> GridView::bandColumns(const GridBand* b) const
{
    std::vector<GridColumn*> out;
    // In the order shown and with hidden columns included; callers that need widths or edges test
    // visible for themselves.
    for (GridColumn* c : orderedColumns())
        if (c->band == b)
            out.push_back(c);
    return out;
}

void GridView::setColumnBand(GridColumn* c, GridBand* b)
{
    c->band = b;
    arrangeBands();
}

void GridView::setBandVisible(GridBand* b, bool on)
{
    b->visible = on;
    const bool arranging = std::exchange(m_arranging, true);
    // Each column keeps its own visible flag, and only the table's sections are hidden. Showing
    // the band again therefore brings back just the columns that were visible before.
    for (GridColumn* c : m_columns)
        if (c->band == b)
            m_table->setColumnHidden(logical(c), !on || !c->visible);
    m_arranging = arranging;
    updateFrozen();
    if (m_bandHeader)
        m_bandHeader->update();
    m_footer->update();
}

int GridView::bandWidth(const GridBand* b) const
{
    int w = 0;
    for (GridColumn* c : m_columns)
        if (c->band == b && c->visible)
            w += columnWidth(c);
    return w;
}

void GridView::setBandWidth(GridBand* b, int width)
{
    const std::vector<GridColumn*> cols = bandColumns(b);
    GridColumn* last = nullptr;
    for (GridColumn* c : cols)
        if (c->visible)
            last = c;
    b->width = width;
    if (!last)
        return;
    // The last visible column takes up the difference and the others keep their widths. For
    // columns of 100, 80 and 60 and a wanted width of 300, the last becomes 300 - 180 = 120. A
    // wanted 150 would make it negative, so it stops at 8 and the band is 188 wide.
    const int others = bandWidth(b) - columnWidth(last);
    setColumnWidth(last, std::max(8, width - others));
}

int GridView::fixedBand() const
{
    return m_fixed ? bandIndex(m_fixed) : -1;
}

void GridView::setFixedBand(GridBand* b, bool fixed)
{
    if (fixed) {
        // Set before the band is moved, because setBandIndex ends in updateFrozen, which reads it.
        // One band can be fixed at a time, and it goes to the front, where the table laid over the
        // left edge shows it. Released again, it stays in first place.
        m_fixed = b;
        setBandIndex(b, 0);
    } else if (m_fixed == b) {
        m_fixed = nullptr;
    }
    updateFrozen();
    if (m_bandHeader)
        m_bandHeader->update();
    m_footer->update();
}

// Keeps the columns of one band next to each other, the bands in their order.
void GridView::arrangeBands()
{
    if (m_kind != ViewKind::Banded || m_columns.empty())
        return;
    std::vector<GridColumn*> order = orderedColumns();
    // A stable sort by band keeps the order the user gave the columns within a band. A column
    // without a band has index -1 and comes first. Shown as A1, B1, A2, the columns come out as
    // A1, A2, B1.
    std::stable_sort(order.begin(), order.end(),
                     [this](GridColumn* a, GridColumn* b) { return bandIndex(a->band) < bandIndex(b->band); });
    QHeaderView* h = m_table->horizontalHeader();
    m_arranging = true;
    // Places are settled from left to right: what lies before i is final, so the section wanted at
    // i is still to its right and moving it does not disturb the earlier ones. The place is asked
    // of the header each time, since every move shifts others.
    for (int i = 0; i < int(order.size()); ++i) {
        const int l = logical(order[size_t(i)]);
        if (h->visualIndex(l) != i)
            h->moveSection(h->visualIndex(l), i);
    }
    m_arranging = false;
    updateFrozen();
    if (m_bandHeader)
        m_bandHeader->update();
    m_footer->update();
}

void GridView::updateFrozen()
{
    // Without a visible fixed band, or with one that has no width, the extra table is only hidden.
    // It is kept for the next time.
    if (!m_fixed || !m_fixed->visible || bandWidth(m_fixed) == 0) {
        if (m_frozen)
            m_frozen->hide();
        return;
    }
    // Made when first needed, as a child of the main table, so it lies above its cells and moves
    // with it.
    if (!m_frozen) {
        m_frozen = new GridTable(this, m_table);
        m_frozen->setObjectName(QStringLiteral("fixed_band"));
        m_frozen->setItemDelegate(new GridDelegate(m_frozen));
        m_frozen->setModel(m_model);
        // Must follow setModel, which gives the table a selection model of its own. Sharing the
        // main table's makes current row and selection one thing for both, whichever of them is
        // clicked.
        m_frozen->setSelectionModel(m_table->selectionModel());
        // Keys stay with the main table, which knows all the visible columns; a click in the fixed
        // band leaves the focus where it is.
        m_frozen->setFocusPolicy(Qt::NoFocus);
        m_frozen->verticalHeader()->hide();
        m_frozen->horizontalHeader()->setSectionsMovable(false);
        watchHeader(m_frozen->horizontalHeader());
        m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_frozen->setStyleSheet(m_table->styleSheet());
        m_frozen->setFrameShape(QFrame::NoFrame);
        // The bars are hidden but still hold the position. Linking them both ways does not go
        // round in circles, because a scroll bar set to the value it already has sends no signal.
        connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, m_table->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(),
                &QScrollBar::setValue);
    }
    QHeaderView* h = m_table->horizontalHeader();
    // Both tables have the same columns under the same numbers. Here all but the fixed band's are
    // hidden, and widths and places are copied from the main header, so indexes can pass between
    // the tables unchanged.
    for (size_t l = 0; l < m_columns.size(); ++l) {
        GridColumn* c = m_columns[l];
        const bool shown = c->band == m_fixed && c->visible && m_fixed->visible;
        m_frozen->setColumnHidden(int(l), !shown);
        m_frozen->setColumnWidth(int(l), m_table->columnWidth(int(l)));
        const int want = h->visualIndex(int(l));
        if (m_frozen->horizontalHeader()->visualIndex(int(l)) != want)
            m_frozen->horizontalHeader()->moveSection(m_frozen->horizontalHeader()->visualIndex(int(l)), want);
    }
    m_frozen->verticalHeader()->setDefaultSectionSize(m_table->verticalHeader()->defaultSectionSize());
    m_frozen->horizontalHeader()->setFixedHeight(h->height());
    const int fw = m_table->frameWidth();
    // Placed inside the frame and right of the row header: with a row header of 12 and a frame of
    // 1, at x = 13, y = 1. The height is column header plus viewport, so it leaves a horizontal
    // scroll bar of the main table uncovered.
    m_frozen->setGeometry(m_table->verticalHeader()->width() + fw, fw, bandWidth(m_fixed),
                          m_table->viewport()->height() + h->height());
    m_frozen->show();
    m_frozen->raise();
}

// --- options ---------------------------------------------------------------------------

void GridView::setSorting(bool on)
{
    m_sorting = on;
    // Switching sorting off also ends a sort in force, so the rows go back to the dataset's order
    // together with the mark.
    if (!on && m_model->sortColumn() >= 0)
        m_model->sortByColumn(-1, Qt::AscendingOrder);
    m_table->horizontalHeader()->setSortIndicatorShown(on);
}

void GridView::headerClicked(int section)
{
    if (!m_sorting)
        return;
    // A click on the column already sorted upwards turns it downwards; any other click sorts
    // upwards. Clicking goes on between the two and does not end the sort.
    const Qt::SortOrder order = m_model->sortColumn() == section && m_model->sortOrder() == Qt::AscendingOrder
                                  ? Qt::DescendingOrder
                                  : Qt::AscendingOrder;
    // A sort the user stopped leaves the rows as they were, and the
    // header's mark, which the header turned on the click, with them.
    m_model->sortByColumn(section, order);
    m_table->horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

void GridView::setFiltering(bool on)
{
    m_filtering = on;
    m_table->horizontalHeader()->viewport()->update();
    if (m_frozen)
        m_frozen->horizontalHeader()->viewport()->update();
}

QStringList GridView::columnFilter(const GridColumn* c) const
{
    const int l = logical(c);
    if (l < 0)
        return {};
    // In the grid's own mode the model holds the chosen values. When the dataset filters, they are
    // remembered in a property of the column, because the dataset knows only the finished
    // condition.
    return filterMode == FilterMode::InGrid ? m_model->columnFilter(l) : c->property("rv_filter").toStringList();
}

bool GridView::filterButtonShown(const GridColumn* c) const
{
    return m_filtering && c && c->filterable && m_model->fieldOf(c);
}

QRect GridView::filterButtonRect(const GridColumn* c) const
{
    const QRect header = columnHeaderRect(c);
    if (header.isEmpty() || !filterButtonShown(c))
        return {};
    const int w = std::min(FilterButtonWidth, header.width() / 2);
    if (w < 6)
        return {};
    return QRect(header.right() - w + 1, header.top(), w, header.height());
}

QStringList GridView::filterValues(const GridColumn* c) const
{
    Dataset* ds = dataset();
    Field* f = m_model->fieldOf(c);
    QStringList out;
    if (!ds || !f || !ds->active())
        return out;
    // The texts the filter compares with. The dataset filtering itself shows
    // only the records it keeps, so the column's chosen values are added.
    const int n = ds->recordCount();
    // Goes over the records and not the shown rows, so values that the grid's own filter hides at
    // the moment are still offered and can be ticked again.
    for (int r = 1; r <= n; ++r)
        out << ds->displayTextAt(r, *f, true);
    if (filterMode == FilterMode::Dataset)
        out << columnFilter(c);
    // Sorting and removing duplicates must use the same comparison, as unique only drops equal
    // neighbours. "Abc" and "ABC" become one entry, the one met first.
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
              out.end());
    return out;
}

void GridView::showFilterPopup(GridColumn* c)
{
    if (!filterButtonShown(c))
        return;
    if (!m_filterPopup)
        m_filterPopup = new FilterPopup(this);
    QMenu* menu = m_filterPopup;
    menu->hide();
    // The menu object is used again for each column. Clearing it deletes the old actions, and
    // their connections to the former column with them.
    menu->clear();
    // The popup stays open while the program goes on, so the column may be deleted in the
    // meantime; the handlers test the guarded pointer before using it.
    QPointer<GridColumn> column(c);
    connect(menu->addAction(QStringLiteral("(全部)")), &QAction::triggered, this, [this, column] {
        if (column)
            setColumnFilter(column, {});
    });
    const QStringList current = columnFilter(c);
    // Pairs each entry with its real value, since the text shown can differ from it: an empty
    // value is listed as "(空白)" but must be filtered as empty.
    std::vector<std::pair<QAction*, QString>> entries;
    for (const QString& v : filterValues(c)) {
        QAction* a = menu->addAction(v.isEmpty() ? QStringLiteral("(空白)") : v);
        a->setCheckable(true);
        a->setChecked(current.contains(v, Qt::CaseInsensitive));
        entries.emplace_back(a, v);
    }
    // A second loop, because each handler takes its own copy of entries and has to get the
    // complete list. Connecting after the ticks were set also means that filling the menu does not
    // set off a filter.
    for (const auto& [a, v] : entries)
        connect(a, &QAction::toggled, this, [this, column, entries] {
            if (!column)
                return;
            QStringList chosen;
            // The ticks are gathered anew each time. When the last one is taken away the list is
            // empty, which removes the filter rather than hiding every row.
            for (const auto& [e, value] : entries)
                if (e->isChecked())
                    chosen << value;
            setColumnFilter(column, chosen);
        });
    const QRect r = filterButtonRect(c);
    menu->popup(mapToGlobal(r.isEmpty() ? columnHeaderRect(c).bottomLeft() : r.bottomLeft()));
}

void GridView::setColumnFilter(GridColumn* c, const QStringList& values)
{
    const int l = logical(c);
    if (l < 0)
        return;
    m_table->horizontalHeader()->viewport()->update();
    if (m_frozen)
        m_frozen->horizontalHeader()->viewport()->update();
    // Within the grid the model does the filtering alone, and the dataset keeps its records and
    // its own filter untouched.
    if (filterMode == FilterMode::InGrid) {
        m_model->setColumnFilter(l, values);
        // The focused row is the current record: when the filter hides it,
        // the first row shown becomes current.
        Dataset* ds = dataset();
        if (ds && ds->state() == DatasetState::Browse && m_model->currentRow() < 0 && m_model->rowCount() > 0)
            ds->setRecNo(m_model->recNoOfRow(0));
        return;
    }
    // The dataset filters: one condition per filtered column, values compared
    // ignoring case, quotes doubled.
    Dataset* ds = dataset();
    if (!ds)
        return;
    m_model->setColumnFilter(l, {}); // remembered below, not applied in the grid
    std::vector<std::pair<int, QStringList>> all;
    // The condition is rebuilt for all columns, as the dataset takes a single one. The other
    // columns give what they remember; this one gives the new values, which are stored just
    // afterwards.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const QStringList v = int(i) == l ? values : m_columns[i]->property("rv_filter").toStringList();
        if (!v.isEmpty())
            all.emplace_back(int(i), v);
    }
    c->setProperty("rv_filter", values);
    QStringList parts;
    for (const auto& [col, vals] : all) {
        QStringList ors;
        const QString& field = m_columns[size_t(col)]->fieldName;
        for (QString v : vals) {
            // A blank cell is an empty text or no value at all.
            if (v.isEmpty())
                ors << field + QStringLiteral(" is null");
            // For a field NAME with the values O'Neil and blank, the part becomes (NAME =
            // 'O''Neil' or NAME is null or NAME = ''). v is a copy, so doubling the quotes does
            // not change the remembered value.
            ors << field + QStringLiteral(" = '") + v.replace(QLatin1Char('\''), QStringLiteral("''"))
                       + QLatin1Char('\'');
        }
        parts << QLatin1Char('(') + ors.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    ds->setFilterOptions(FilterOption::CaseInsensitive);
    // The columns' parts are joined with "and", the values within one with "or". This takes the
    // place of whatever filter text the dataset had, and with no part left the filtering is
    // switched off.
    ds->setFilter(parts.join(QStringLiteral(" and ")));
    ds->setFiltered(!parts.isEmpty());
}

void GridView::setMultiSelect(bool on)
{
    m_multiSelect = on;
    m_table->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void GridView::setEditing(bool on)
{
    m_model->editing = on;
    if (!on)
        m_table->closePersistentEditor(m_table->currentIndex());
}

void GridView::setRowSizing(bool on)
{
    m_rowSizing = on;
    m_table->verticalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
}

int GridView::rowHeight() const
{
    return m_table->verticalHeader()->defaultSectionSize();
}

void GridView::setRowHeight(int h)
{
    if (h <= 0)
        return;
    QHeaderView* v = m_table->verticalHeader();
    v->setDefaultSectionSize(h);
    // Rows a user sized one by one take the common height again.
    v->resizeSections(QHeaderView::Fixed);
    if (m_rowSizing)
        v->setSectionResizeMode(QHeaderView::Interactive);
    if (m_frozen)
        m_frozen->verticalHeader()->setDefaultSectionSize(h);
}

void GridView::setDragRows(bool on)
{
    dragRows = on;
    m_table->setDragEnabled(on);
    m_table->setAcceptDrops(on);
    // InternalMove limits dragging to the table itself. GridTable::dropEvent then reports the drop
    // and turns it into a copy, so Qt does not remove the rows from the model.
    m_table->setDragDropMode(on ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
}

// --- looks ---------------------------------------------------------------------------------

void GridView::setStyles(const StyleRepository* styles)
{
    m_model->setStyles(styles);
    applySelectionStyle();
}

void GridView::setContentStyle(int s)
{
    m_model->contentStyle = s;
    applySelectionStyle();
}

void GridView::setHeaderStyle(int s)
{
    // The style reaches the two headers by different ways: band captions read this index when they
    // paint, while the column header gets its colour through the palette.
    m_headerStyle = s;
    const StyleRepository* st = styles();
    if (st && s >= 0 && s < int(st->size())) {
        QPalette p = m_table->horizontalHeader()->palette();
        p.setColor(QPalette::Button, (*st)[size_t(s)].color);
        p.setColor(QPalette::Window, (*st)[size_t(s)].color);
        m_table->horizontalHeader()->setPalette(p);
        if (m_bandHeader)
            m_bandHeader->update();
    }
}

void GridView::setSelectionStyle(int s)
{
    m_selectionStyle = s;
    applySelectionStyle();
}

void GridView::applySelectionStyle()
{
    // A palette set is handed down to every part of the table: the content
    // and selection styles set in one update are set together, once.
    if (m_updating > 0) {
        m_palettePending = true;
        return;
    }
    const StyleRepository* st = styles();
    if (!st)
        return;
    const int content = m_model->contentStyle;
    const bool hasContent = content >= 0 && content < int(st->size());
    const bool hasSelection = m_selectionStyle >= 0 && m_selectionStyle < int(st->size());
    if (!hasContent && !hasSelection)
        return;
    // Starts from the palette in force and changes just the roles the styles speak of. The content
    // style colours the background, the selection style the highlight, and the highlight's text
    // only if the style names a text colour.
    QPalette p = m_table->palette();
    if (hasContent)
        p.setColor(QPalette::Base, (*st)[size_t(content)].color);
    if (hasSelection) {
        const GridStyle& style = (*st)[size_t(m_selectionStyle)];
        p.setColor(QPalette::Highlight, style.color);
        if (style.textColor.isValid())
            p.setColor(QPalette::HighlightedText, style.textColor);
    }
    m_table->setPalette(p);
}

void GridView::setAlternatingStyles(int even, int odd)
{
    m_model->evenStyle = even;
    m_model->oddStyle = odd;
}

void GridView::setFooterVisible(bool on)
{
    m_footer->setVisible(on);
}

bool GridView::footerVisible() const
{
    // Asks whether the footer itself was hidden, so the answer is right before the window is shown
    // as well.
    return !m_footer->isHidden();
}

QVariant GridView::footerValue(const GridColumn* c) const
{
    return m_footer->value(c);
}

QString GridView::footerText(const GridColumn* c) const
{
    // The whole text of the sum, whatever the column's width; footerShownText gives it as cut to
    // fit its box.
    return c && c->summary.present ? summaryText(m_footer->value(c), c->summary) : QString();
}

QString GridView::footerShownText(const GridColumn* c) const
{
    return c && c->summary.present ? m_footer->shownText(c) : QString();
}

// --- rows ----------------------------------------------------------------------------------

int GridView::focusedRow() const
{
    return m_table->currentIndex().row();
}

// The dataset moved (or the rows were read again): the focus follows it.
void GridView::syncCurrent()
{
    // Set while either side is moving the other. Without it, setting the current index here would
    // call viewRowChanged, which would move the dataset, which would call this again.
    if (m_syncing)
        return;
    const int row = m_model->currentRow();
    const QModelIndex cur = m_table->currentIndex();
    // Nothing to do when the focus is already on the record, or when there is neither a record nor
    // a focus.
    if (row == cur.row() && (row < 0 || cur.isValid()))
        return;
    m_syncing = true;
    if (row < 0) {
        m_table->selectionModel()->clearCurrentIndex();
    } else {
        // The focus keeps its column as long as that is shown. Otherwise it goes to the first
        // visible and focusable column in the order on screen, or to column 0 if there is none.
        int col = cur.isValid() ? cur.column() : -1;
        if (col < 0 || m_table->isColumnHidden(col)) {
            col = 0;
            for (GridColumn* c : orderedColumns())
                if (c->visible && c->focusable) {
                    col = logical(c);
                    break;
                }
        }
        const QModelIndex at = m_model->index(row, col);
        // Not on view yet the grid has no real width: bringing the column
        // into sight there would leave the first columns scrolled away.
        const int left = m_table->horizontalScrollBar()->value();
        // With several rows selected, only the focus moves and the selection stays; with one or
        // none, the new row becomes the selection. This is what lets a selection of many rows live
        // through a sort.
        m_table->selectionModel()->setCurrentIndex(at, m_multiSelect && m_selection.size() > 1
                                                           ? QItemSelectionModel::NoUpdate
                                                           : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_table->scrollTo(at);
        if (!m_table->isVisible())
            m_table->horizontalScrollBar()->setValue(left);
    }
    // Released before the signal, so a receiver that moves the dataset in answer is followed
    // again.
    m_syncing = false;
    emit focusedRecordChanged(row);
}

void GridView::viewRowChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Column changes are reported whoever caused the move. What follows concerns the row alone and
    // is skipped while the view is only following the dataset.
    if (current.column() != previous.column() || !previous.isValid())
        emit focusedItemChanged(m_model->column(previous.column()), m_model->column(current.column()));
    if (m_syncing || !current.isValid() || current.row() == previous.row())
        return;
    Dataset* ds = dataset();
    if (!ds || !ds->active())
        return;
    const int recNo = m_model->recNoOfRow(current.row());
    // The row of a record being inserted is already where the dataset stands, so there is nothing
    // to move to.
    if (ds->state() == DatasetState::Insert && current.row() == m_model->currentRow())
        return;
    m_syncing = true;
    try {
        // Moving the dataset may first have to save a changed record, which can be refused. An
        // Abort was explained where it was thrown; other errors are shown here, since nothing
        // thrown may leave a slot.
        if (recNo > 0 && recNo != ds->recNo())
            ds->setRecNo(recNo);
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        msg::error(error_text(e));
    }
    // If the dataset did not go along, the focus is put back by a queued call: the selection model
    // is still in the middle of the change that called this slot, and setting its current index
    // from inside would nest the two.
    m_syncing = false;
    // A refused move (a post that failed) leaves the focus on the record.
    if (m_model->currentRow() != current.row())
        QMetaObject::invokeMethod(this, [this] { syncCurrent(); }, Qt::QueuedConnection);
    else
        emit focusedRecordChanged(current.row());
}

void GridView::setSelectedId(qint64 id, bool on)
{
    if (id < 0)
        return;
    // Bookmark ids serve as indexes into a list of flags, so asking whether a record is selected
    // costs no search. The list at least doubles when it grows: at size 100, id 100 makes it 200
    // and id 1000 makes it 1001. Clearing a flag beyond the end needs no growth.
    if (quint64(id) >= m_selectedIds.size()) {
        if (!on)
            return;
        m_selectedIds.resize(std::max(size_t(id) + 1, m_selectedIds.size() * 2));
    }
    m_selectedIds[size_t(id)] = on;
}

void GridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    Dataset* ds = dataset();
    // While reapplySelection sets the rows, it fills the lists itself, in the order the records
    // were picked. Working them out here from the rows would lose that order.
    if (!ds || m_reapplying)
        return;
    bool dropped = false;
    for (const QItemSelectionRange& r : deselected)
        for (int row = r.top(); row <= r.bottom(); ++row) {
            const Bookmark b = ds->bookmarkAt(m_model->recNoOfRow(row));
            if (isSelectedId(b.id)) {
                setSelectedId(b.id, false);
                dropped = true;
            }
        }
    if (dropped) {
        // One pass closes the gaps and keeps the order, moving both lists in step, since entry i
        // of m_selectionAt belongs to entry i of m_selection. Taking B out of A, B, C leaves A, C.
        // Erasing one by one would be slow when many rows are deselected at once.
        size_t kept = 0;
        for (size_t i = 0; i < m_selection.size(); ++i)
            if (isSelectedId(m_selection[i].id)) {
                m_selection[kept] = m_selection[i];
                m_selectionAt[kept] = m_selectionAt[i];
                ++kept;
            }
        m_selection.resize(kept);
        m_selectionAt.resize(kept);
    }
    // Selected rows, in the order the user picked them.
    size_t count = 0;
    for (const QItemSelectionRange& r : selected)
        count += size_t(std::max(0, r.bottom() - r.top() + 1));
    std::vector<int> rows;
    rows.reserve(count);
    for (const QItemSelectionRange& r : selected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    if (!std::is_sorted(rows.begin(), rows.end()))
        std::sort(rows.begin(), rows.end());
    // Ranges may overlap, and a row should be looked up once. Rows taken in one step are therefore
    // added from top to bottom, and later steps follow behind them.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Asking for exactly what is needed would copy the lists at each single row added. Doubling
    // avoids that: full at 100 entries, one more row makes room for 200.
    if (m_selection.capacity() < m_selection.size() + rows.size()) {
        m_selection.reserve(std::max(m_selection.size() + rows.size(), m_selection.capacity() * 2));
        m_selectionAt.reserve(m_selection.capacity());
    }
    for (int row : rows) {
        const int recNo = m_model->recNoOfRow(row);
        const Bookmark b = ds->bookmarkAt(recNo);
        // A record already in the selection keeps its earlier place and is not added twice.
        if (b.isValid() && !isSelectedId(b.id)) {
            setSelectedId(b.id, true);
            m_selection.push_back(b);
            m_selectionAt.push_back(recNo);
        }
    }
}

std::vector<int> GridView::selectionRecNos() const
{
    Dataset* ds = dataset();
    std::vector<int> out(m_selection.size(), 0);
    if (!ds)
        return out;
    for (size_t i = 0; i < m_selection.size(); ++i) {
        const int at = m_selectionAt[i];
        // The remembered position is only a hint, and it holds if the same bookmark is still
        // there. At the first one that does not match, records have moved, and the dataset is
        // asked for the positions of the whole selection at once.
        if (at <= 0 || ds->bookmarkAt(at).id != m_selection[i].id)
            return ds->recNosOf(m_selection);
        out[i] = at;
    }
    return out;
}

void GridView::reapplySelection()
{
    Dataset* ds = dataset();
    std::vector<Bookmark> keep;
    std::vector<int> keepAt;
    const size_t rowCount = size_t(std::max(0, m_model->rowCount()));
    // The rows that show a selected record. Many of them (Ctrl+A, then a
    // sort) are marked where they stand and need no sort of their own; a
    // few (the current row, as the rows are read again for a column added)
    // are sorted, so that the rows read again cost no pass over every row.
    const bool few = m_selection.size() * 32 < rowCount;
    // The limit is one row in 32: of 1,000,000 rows, up to 31,249 selected ones are sorted, and
    // from 31,250 on they are marked. The marks are only set up in the second case, as they take
    // one byte for each row.
    std::vector<std::uint8_t> marked;
    std::vector<int> rows;
    if (ds && !m_selection.empty()) {
        if (!few)
            marked.assign(rowCount, 0);
        keep.reserve(m_selection.size());
        keepAt.reserve(m_selection.size());
        const std::vector<int> recNos = selectionRecNos();
        for (size_t i = 0; i < m_selection.size(); ++i) {
            const int row = m_model->rowOfRecNo(recNos[i]);
            // A record the grid no longer shows, filtered away or deleted, is left out of the new
            // lists and so drops out of the selection for good.
            if (row < 0 || size_t(row) >= rowCount)
                continue;
            keep.push_back(m_selection[i]);
            keepAt.push_back(recNos[i]);
            if (few)
                rows.push_back(row);
            else
                marked[size_t(row)] = 1;
        }
    }
    if (few) {
        std::sort(rows.begin(), rows.end());
    } else {
        for (size_t i = 0; i < marked.size(); ++i)
            if (marked[i])
                rows.push_back(int(i));
    }
    // Neighbouring rows go in as one range: the view asks the selection of
    // every cell it paints, at a cost that grows with the ranges.
    QItemSelection sel;
    const int lastColumn = std::max(0, m_model->columnCount() - 1);
    for (size_t i = 0; i < rows.size();) {
        // Finds the end of a run of neighbouring rows: 2, 3, 4 and 7 give the ranges 2 to 4 and 7
        // to 7. The rows must be in ascending order, which both ways above provide.
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        sel.append(QItemSelectionRange(m_model->index(rows[i], 0), m_model->index(rows[j], lastColumn)));
        i = j + 1;
    }
    // The old lists and flags are dropped before the rows are selected, and the new ones put in
    // afterwards. In between, selectionChanged is held off, and the guard lets it work again even
    // if something is thrown.
    m_selection.clear();
    m_selectionAt.clear();
    m_selectedIds.clear();
    {
        const QScopedValueRollback reapplying(m_reapplying, true);
        m_table->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    }
    m_selection = std::move(keep);
    m_selectionAt = std::move(keepAt);
    for (const Bookmark& b : m_selection)
        setSelectedId(b.id, true);
}

std::vector<int> GridView::selectedRecNos() const
{
    std::vector<int> out;
    Dataset* ds = dataset();
    if (!ds)
        return out;
    // A position of 0 stands for a record that is no longer found; it is left out, so the result
    // may be shorter than the selection.
    for (int r : selectionRecNos())
        if (r > 0)
            out.push_back(r);
    return out;
}

void GridView::selectRow(int row, bool add)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex at = m_model->index(row, 0);
    // Changes the selection without moving the current row; selectionChanged then takes the record
    // into the lists.
    m_table->selectionModel()->select(
        at, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
}

void GridView::clearSelection()
{
    m_table->selectionModel()->clearSelection();
    // Emptied outright and not left to selectionChanged, which returns early when there is no
    // dataset and would leave the old bookmarks behind.
    m_selection.clear();
    m_selectionAt.clear();
    m_selectedIds.clear();
}

QString GridView::selectionText() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows())
        rows.push_back(i.row());
    // With nothing selected, the current row is copied instead.
    if (rows.empty() && m_table->currentIndex().isValid())
        rows.push_back(m_table->currentIndex().row());
    // The selection model gives its rows in no fixed order; the text follows the grid from top to
    // bottom.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    // Columns come in the order on screen, and those hidden themselves or by their band are left
    // out. Cells are parted by tabs and rows by line breaks, with none after the last row, so two
    // rows of two cells read a, tab, b, line break, c, tab, d.
    const std::vector<GridColumn*> cols = orderedColumns();
    for (int row : rows) {
        QStringList cells;
        for (GridColumn* c : cols)
            if (c->visible && (!c->band || c->band->visible))
                cells << m_model->displayText(row, logical(c));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QStringLiteral("\r\n"));
}

void GridView::copyToClipboard() const
{
    QApplication::clipboard()->setText(selectionText());
}

// --- geometry -------------------------------------------------------------------------------

QRect GridView::columnHeaderRect(const GridColumn* c) const
{
    const int l = logical(c);
    if (l < 0 || m_table->isColumnHidden(l))
        return {};
    QHeaderView* h = m_table->horizontalHeader();
    // A column of the fixed band is measured in the table lying on top, because its section in the
    // main header may have been scrolled away.
    const bool fixed = m_frozen && m_frozen->isVisible() && c->band == m_fixed;
    const QHeaderView* hh = fixed ? m_frozen->horizontalHeader() : h;
    const QPoint origin = hh->mapTo(this, QPoint(0, 0));
    return QRect(origin.x() + hh->sectionViewportPosition(l), origin.y(), hh->sectionSize(l), hh->height());
}

QRect GridView::bandHeaderRect(const GridBand* b) const
{
    if (!m_bandHeader || !b || !b->visible)
        return {};
    const auto [l, r] = m_bandHeader->span(b);
    if (r <= l)
        return {};
    return QRect(m_bandHeader->x() + l, m_bandHeader->y(), r - l, m_bandHeader->height());
}

QRect GridView::cellRect(int row, const GridColumn* c) const
{
    const int l = logical(c);
    if (l < 0)
        return {};
    const bool fixed = m_frozen && m_frozen->isVisible() && c->band == m_fixed;
    // The same choice as in columnHeaderRect, so a cell and its header agree on where the column
    // is.
    const GridTable* t = fixed ? m_frozen : m_table;
    const QRect r = t->visualRect(m_model->index(row, l));
    return QRect(t->viewport()->mapTo(this, r.topLeft()), r.size());
}

GridHit GridView::hitTest(const QPoint& pos) const
{
    GridHit hit;
    // The areas are tried from the top down: bands, column headers, cells. What is found nowhere
    // comes back as the default hit.
    if (m_bandHeader && m_bandHeader->geometry().contains(pos)) {
        if (GridBand* b = m_bandHeader->bandAt(pos.x() - m_bandHeader->x())) {
            hit.kind = GridHit::BandHeader;
            hit.band = bandIndex(b);
        }
        return hit;
    }
    for (GridColumn* c : m_columns) {
        if (!c->visible || (c->band && !c->band->visible))
            continue;
        if (columnHeaderRect(c).contains(pos)) {
            // The fixed band's header lies over the scrolled ones.
            if (m_fixed && c->band != m_fixed && bandHeaderRect(m_fixed).isValid()
                && pos.x() <= bandHeaderRect(m_fixed).right())
                continue;
            hit.kind = GridHit::ColumnHeader;
            hit.column = c;
            hit.band = bandIndex(c->band);
            return hit;
        }
    }
    // The fixed band's table covers part of the main one, so it is asked first; the main table
    // would name the scrolled column lying underneath.
    const bool onFrozen = m_frozen && m_frozen->isVisible()
                       && m_frozen->viewport()->rect().contains(m_frozen->viewport()->mapFrom(this, pos));
    const GridTable* t = onFrozen ? m_frozen : m_table;
    const QPoint vp = t->viewport()->mapFrom(this, pos);
    if (t->viewport()->rect().contains(vp)) {
        const QModelIndex i = t->indexAt(vp);
        if (i.isValid()) {
            hit.kind = GridHit::Cell;
            hit.row = i.row();
            hit.column = m_model->column(i.column());
            hit.band = hit.column ? bandIndex(hit.column->band) : -1;
        }
    }
    return hit;
}

int GridView::leftPos() const
{
    return m_table->horizontalScrollBar()->value();
}

void GridView::setLeftPos(int x)
{
    m_table->horizontalScrollBar()->setValue(x);
}

// --- choosers --------------------------------------------------------------------------------

QMenu* GridView::chooserMenu()
{
    if (!m_chooser)
        m_chooser = new QMenu(this);
    // The menu is filled anew each time, so captions, order and ticks are those of the moment.
    // Each tick is set before its signal is connected, so building the menu hides or shows
    // nothing.
    m_chooser->clear();
    if (m_kind == ViewKind::Banded) {
        for (const auto& b : m_bands) {
            QAction* a = m_chooser->addAction(b->caption.trimmed().isEmpty() ? QStringLiteral("空白") : b->caption);
            a->setCheckable(true);
            a->setChecked(b->visible);
            GridBand* band = b.get();
            connect(a, &QAction::toggled, this, [this, band](bool on) { setBandVisible(band, on); });
        }
        m_chooser->addSeparator();
    }
    for (GridColumn* c : orderedColumns()) {
        if (!c->inChooser)
            continue;
        QAction* a = m_chooser->addAction(c->caption);
        a->setCheckable(true);
        a->setChecked(c->visible);
        connect(a, &QAction::toggled, this, [this, c](bool on) { setColumnVisible(c, on); });
    }
    return m_chooser;
}

// --- events ------------------------------------------------------------------------------------

void GridView::watchHeader(QHeaderView* header)
{
    // A header is a scroll area: its mouse events and the point of its
    // context menu are its viewport's.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Used for the main header and for the fixed band's, so both offer the same menu. A receiver
    // that sets handled keeps the column chooser from opening.
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& p) {
        bool handled = false;
        emit contextPopup(header->viewport()->mapTo(this, p), &handled);
        if (!handled && quickCustomization)
            chooserMenu()->exec(header->viewport()->mapToGlobal(p));
    });
    // Lets eventFilter report presses on a header, including those on a filter button that
    // GridHeader does not pass to its base class.
    header->viewport()->installEventFilter(this);
}

bool GridView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched == m_table)
        emit entered();
    // The viewport can change size while the table does not, for instance when a scroll bar
    // appears, so both have the fixed band fitted again.
    if (event->type() == QEvent::Resize && (watched == m_table || watched == m_table->viewport()))
        updateFrozen();
    if (event->type() == QEvent::MouseButtonPress
        && (watched == m_table->horizontalHeader()->viewport()
            || (m_frozen && watched == m_frozen->horizontalHeader()->viewport()))) {
        auto* e = static_cast<QMouseEvent*>(event);
        // The event is only reported and then passed on, so sorting, moving and resizing of
        // sections go on as usual. The position is turned into the view's coordinates, which
        // hitTest expects.
        emit mousePressed(static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint()), e->button());
    }
    return QWidget::eventFilter(watched, event);
}

void GridView::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
}

} // namespace rv

#include "moc_grid_view.cpp"
