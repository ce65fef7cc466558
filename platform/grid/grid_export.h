#pragma once
// Export of a grid to a spreadsheet file (.xlsx): the captions of the shown
// columns in their order, then every row the grid shows. Numbers and dates
// are written as numbers and dates with the number format the grid shows
// them in (so the sheet can sum them); hidden values, list texts and texts a
// field's text hook makes of a number stay texts, fixed-width texts lose
// their padding, memo fields give their text.

#include <QString>
#include <QtGlobal>

#include <functional>

namespace rv {

class GridView;

// Told how many of the rows are written, now and then while they are
// written; returns false to stop the export.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// False with a Chinese message in error when the file cannot be written.
// The rows stream to the file as they are written, so the memory the export
// needs does not grow with them. Stopped through progress, it returns false
// with an empty error and leaves no file behind (a file of that name that was
// there before stays as it was).
bool export_grid_xlsx(const GridView& view, const QString& path, QString* error = nullptr,
                      const ExportProgress& progress = {});

} // namespace rv
