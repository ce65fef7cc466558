#pragma once
// The name "导出" writes a grid to: .xlsx is the only spreadsheet format
// written here.

#include <QString>

namespace rvs {

// A name without extension, or ending in ".xls", gets ".xlsx".
QString export_file_name(const QString& chosen);

} // namespace rvs
