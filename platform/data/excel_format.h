#pragma once
// The number format a spreadsheet cell needs to show a value the way a
// display format of ours shows it. Our formats are the platform's
// ("#,##0.00", "yyyy-mm-dd hh:nn:ss"); spreadsheets read the same codes
// except for the letters of minutes and milliseconds and the am/pm marker.

#include <QString>

namespace rv {

// The spreadsheet's format code for a display format; empty for an empty
// format.
QString excel_format(const QString& display_format);

} // namespace rv
