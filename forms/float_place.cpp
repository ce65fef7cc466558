/*
 * Keeps a window's position and size in an ini file, one function writing four numbers and the
 * other applying them, so both must agree on section and suffixes.
 */
#include "forms/float_place.h"

#include "core/globals.h"
#include "platform/sys/ini_file.h"

#include <QWidget>

void restore_float_place(QWidget* window, const QString& key)
{
    if (!window || !float_set_ini || key.isEmpty())
        return;
    const QString s = QStringLiteral("SYS");
    // The window's present geometry is the default: with no "_left" stored, a window at x 40 stays
    // there.
    const int left = float_set_ini->readInteger(s, key + QStringLiteral("_left"), window->x());
    const int top = float_set_ini->readInteger(s, key + QStringLiteral("_top"), window->y());
    const int width = float_set_ini->readInteger(s, key + QStringLiteral("_width"), window->width());
    const int height = float_set_ini->readInteger(s, key + QStringLiteral("_height"), window->height());
    window->move(left, top);
    window->resize(width, height);
}

void save_float_place(const QWidget* window, const QString& key)
{
    if (!window || !float_set_ini || key.isEmpty())
        return;
    const QString s = QStringLiteral("SYS");
    // For a top-level window x() and y() count the frame, as move() does; width() and height()
    // leave it out, as resize() does.
    float_set_ini->writeInteger(s, key + QStringLiteral("_left"), window->x());
    float_set_ini->writeInteger(s, key + QStringLiteral("_top"), window->y());
    float_set_ini->writeInteger(s, key + QStringLiteral("_width"), window->width());
    float_set_ini->writeInteger(s, key + QStringLiteral("_height"), window->height());
}
