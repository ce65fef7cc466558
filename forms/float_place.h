#pragma once
// Where a floating window was last left: float_set.ini, section "SYS", the
// window's own key followed by "_left", "_top", "_width" and "_height".
// Nothing is read or written without the file or a key.

#include <QString>

class QWidget;

void restore_float_place(QWidget* window, const QString& key);
void save_float_place(const QWidget* window, const QString& key);
