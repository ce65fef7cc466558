#pragma once
// Export of a grid to a spreadsheet file (.xlsx): the captions of the shown
// columns in their order, then every row the grid shows. Exact numbers are
// written as numbers when a double holds them exactly as shown, else as text,
// so no digit is changed on the way.

#include <QString>

namespace rv {

class GridView;

// False with a Chinese message in error when the file cannot be written.
bool export_grid_xlsx(const GridView& view, const QString& path, QString* error = nullptr);

} // namespace rv
