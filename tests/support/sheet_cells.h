#pragma once
// A sheet's cells as text, for comparing what the reader read with what a
// copy reads back.

#include "platform/sheet/workbook.h"

#include <QString>
#include <QStringList>

#include <map>
#include <utility>

namespace testsupport {

// "B12" for row 12, column 2.
inline QString cell_name(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// The cells of a sheet as "A1=text" joined by blanks, row by row, with the
// texts put over them.
inline QString cells_with(const rv::sheet::Sheet& sheet, const std::map<std::pair<int, int>, QString>& texts = {})
{
    std::map<std::pair<int, int>, QString> all;
    sheet.for_each_cell([&](int row, int column, QStringView text) {
        if (!text.isEmpty())
            all[{row, column}] = text.toString();
    });
    for (const auto& [at, text] : texts)
        all[at] = text;
    QStringList out;
    for (const auto& [at, text] : all)
        out << cell_name(at.first, at.second) + u'=' + text;
    return out.join(u' ');
}

// The texts as "A2=甲 B3=乙", as the Python readers of a copy take them.
inline QString texts_arg(const std::map<std::pair<int, int>, QString>& texts)
{
    QStringList put;
    for (const auto& [at, text] : texts)
        put << cell_name(at.first, at.second) + u'=' + text;
    return put.join(u' ');
}

} // namespace testsupport
