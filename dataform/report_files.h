#pragma once
// Report files of a program live in the installation's report/ folder. A
// name that comes from document data, is typed by the user or is passed by a
// caller is taken only when it resolves, links followed, to a file inside
// that folder; anything else counts as a missing report.

#include <QString>

// The absolute path of `name` (".rmf" appended when `add_extension`) inside
// `report_dir`, or empty when the name is blank, the file does not exist or
// it lies outside the folder.
QString resolve_report_file(const QString& report_dir, const QString& name, bool add_extension = false);
