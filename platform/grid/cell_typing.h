#pragma once
// Typing into a table's current cell right after a click on it.

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace rv {

// A view (QTableView, QTableWidget) whose editable current cell takes a
// typed character as the user means it, however soon it follows a click. A
// click on the current row arms the view's delayed edit for the
// double-click time, and in that time the view would take the key for a
// row search: the key was lost, or the current row jumped to another line
// and the next keys went into that line's cell.
template <class View>
class CellTyping : public View {
public:
    using View::View;

protected:
    // Opens the current cell's editor with the key when the key types a
    // character (Ctrl+V too when paste_types: the editor opens and pastes).
    bool startsCellEditor(QKeyEvent* e, bool paste_types)
    {
        const QString text = e->text();
        if (!(paste_types && e->matches(QKeySequence::Paste))
            && (text.isEmpty() || !text.at(0).isPrint()
                || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))))
            return false;
        const QModelIndex cur = this->currentIndex();
        if (!cur.isValid() || !(cur.flags() & Qt::ItemIsEditable))
            return false;
        if (this->edit(cur, QAbstractItemView::AnyKeyPressed, e))
            return true;
        // The pending delayed edit is what refused: a double-click's edit
        // ends it and opens the editor, which then takes the key as it
        // would have at once.
        if (!this->edit(cur, QAbstractItemView::DoubleClicked, nullptr)
            || this->state() != QAbstractItemView::EditingState)
            return false;
        QWidget* editor = QApplication::focusWidget();
        if (!editor || !this->viewport()->isAncestorOf(editor))
            editor = this->indexWidget(cur);
        if (editor) {
            QKeyEvent again(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
            QApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, &again);
        }
        return true;
    }
};

} // namespace rv
