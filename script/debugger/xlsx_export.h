#pragma once
// A grid's rows as a spreadsheet file (.xlsx): a header row of the column
// captions, then one row per record; numbers as numbers, the rest as text.

#include <QString>

class QAbstractItemModel;

namespace rvs {

// The file name the export writes: a name without extension, or ending in
// ".xls", gets ".xlsx" (the only spreadsheet format written here).
QString export_file_name(const QString& chosen);

// Writes the model; false with *error set on failure.
bool write_xlsx(const QAbstractItemModel& model, const QString& file, QString* error);

} // namespace rvs
