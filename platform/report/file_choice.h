#pragma once
// File choices of the preview and the designer. A hook stands in for the
// file dialog where there is nobody to answer it (tests).

#include <QString>
#include <functional>

class QWidget;

namespace rv::report {

// Returns the chosen file, or empty when none was chosen. `selectedFilter`,
// when given, receives the filter the user chose; `fileName` is the name the
// dialog offers.
QString choose_save_file(QWidget* parent, const QString& caption, const QString& filter,
                         QString* selectedFilter = nullptr, const QString& fileName = QString());
// The name the last save choice offered (empty when none): what the user
// saw in the dialog, also where a hook answers it.
QString offered_save_file_name();
// The chosen file (empty: none) with the extension of its kind, such as
// ".rmf", added when the name ends in none of `extensions` (compared without
// case; the first is the one added). The file dialog asked only about
// replacing the name as typed, so a file already there under the name with
// the extension is asked about here: empty when the user keeps it.
QString with_extension(const QString& chosen, const QStringList& extensions);
QString choose_open_file(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& dir = QString());
// The folder the last open choice started in (empty: the current one).
QString offered_open_folder();

// (save, caption, filter, selected filter) -> file name
using FileChoiceHook = std::function<QString(bool save, const QString& caption, const QString& filter,
                                             QString* selectedFilter)>;
void set_file_choice_hook(FileChoiceHook hook);

} // namespace rv::report
