#pragma once
// A table widget whose editable current cell takes a typed character as a
// user means it, however soon it follows a click.

#include "platform/grid/cell_typing.h"

#include <QKeyEvent>
#include <QTableWidget>

class Ttyping_table : public rv::CellTyping<QTableWidget> {
public:
    using rv::CellTyping<QTableWidget>::CellTyping;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (state() != EditingState && (editTriggers() & AnyKeyPressed) && startsCellEditor(e, false)) {
            e->accept();
            return;
        }
        QTableWidget::keyPressEvent(e);
    }
};
