#pragma once
// Export of a grid to a spreadsheet file (.xlsx): the captions of the shown
// columns in their order, then every row the grid shows. Numbers and dates
// are written as numbers and dates with the number format the grid shows
// them in (so the sheet can sum them); hidden values, list texts and texts a
// field's text hook makes of a number stay texts, fixed-width texts lose
// their padding, memo fields give their text.

#include <QString>

namespace rv {

class GridView;

// False with a Chinese message in error when the file cannot be written.
bool export_grid_xlsx(const GridView& view, const QString& path, QString* error = nullptr);

} // namespace rv
