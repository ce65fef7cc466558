#pragma once
// The demo's report files, designed here and saved by the report engine into
// the installation's report/ folder: the sales order (order number as QR
// code and Code 128, lines, totals, who checked it with the checker's
// signature) and its delivery note.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes the files into the folder; their paths. Raises rv::Error when one
// cannot be written.
QStringList write_demo_reports(const QString& folder);

// The audit flow of the sales order whose checker the order report prints.
inline constexpr int demo_order_check_id = 2011;

// A signature picture (JPEG) for a demo user's logo.
QByteArray demo_signature_jpeg();
