#pragma once
// The demo's report files, designed here and saved by the report engine into
// the installation's report/ folder: the sales order (order number as QR
// code and Code 128, lines, totals) and its delivery note.

#include <QString>
#include <QStringList>

// Writes the files into the folder; their paths. Raises rv::Error when one
// cannot be written.
QStringList write_demo_reports(const QString& folder);
