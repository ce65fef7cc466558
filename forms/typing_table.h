#pragma once
// A table widget whose editable current cell takes a typed character as a
// user means it, however soon it follows a click.

#include <QApplication>
#include <QKeyEvent>
#include <QTableWidget>

// A click on the current cell arms the view's delayed edit for the
// double-click time; in that time the view takes the keys for a row search
// and they are lost (or move the current row). A character typed into an
// editable current cell opens its editor with that key instead.
class Ttyping_table : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (state() != EditingState && opens_editor(e)) {
            e->accept();
            return;
        }
        QTableWidget::keyPressEvent(e);
    }

private:
    bool opens_editor(QKeyEvent* e)
    {
        const QString text = e->text();
        if (text.isEmpty() || !text.at(0).isPrint()
            || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QModelIndex cur = currentIndex();
        if (!cur.isValid() || !(cur.flags() & Qt::ItemIsEditable) || !(editTriggers() & AnyKeyPressed))
            return false;
        if (edit(cur, AnyKeyPressed, e))
            return true;
        // The pending delayed edit refused: a double-click's edit ends it
        // and opens the editor, which then takes the key.
        if (!edit(cur, DoubleClicked, nullptr) || state() != EditingState)
            return false;
        QWidget* editor = QApplication::focusWidget();
        if (!editor || !viewport()->isAncestorOf(editor))
            editor = indexWidget(cur);
        if (editor) {
            QKeyEvent again(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), e->count());
            QApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, &again);
        }
        return true;
    }
};
