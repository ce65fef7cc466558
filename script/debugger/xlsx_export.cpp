/*
 * Settles the name of an export file from its suffix alone, whatever its case: "a.XLS" becomes
 * "a.XLSx", "a.csv" stays.
 */
#include "script/debugger/xlsx_export.h"

#include <QFileInfo>

namespace rvs {

QString export_file_name(const QString& chosen)
{
    const QString suffix = QFileInfo(chosen).suffix();
    if (suffix.isEmpty())
        return chosen + QStringLiteral(".xlsx");
    if (suffix.compare(QStringLiteral("xls"), Qt::CaseInsensitive) == 0)
        return chosen + QStringLiteral("x");
    return chosen;
}

} // namespace rvs
