#pragma once
// The two readers every metadata load and helper query uses: a column's text
// and a Y/N flag. The system's CHAR columns come back padded with blanks, so
// both trim.

#include "platform/data/dataset.h"
#include "platform/data/field.h"

#include <QString>

namespace rv {

// The text of a column of the current row, blanks around it removed; empty
// when the column is null or the dataset has no such column.
inline QString column_text(const Dataset& ds, const QString& name)
{
    const Field* f = ds.findField(name);
    return f ? f->asString().trimmed() : QString();
}

// A Y/N flag: "Y" is yes and "N" is no, blanks around ignored; anything
// else, empty included, is `otherwise`. Most flags are compared exactly (a
// lower-case "y" is no yes); some the system reads in either case.
inline bool yes_no(QStringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive, bool otherwise = false)
{
    const QStringView t = text.trimmed();
    if (t.compare(QLatin1String("Y"), cs) == 0)
        return true;
    if (t.compare(QLatin1String("N"), cs) == 0)
        return false;
    return otherwise;
}
inline bool yes_no(const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive, bool otherwise = false)
{
    return yes_no(QStringView(text), cs, otherwise);
}

} // namespace rv
