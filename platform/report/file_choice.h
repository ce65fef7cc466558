#pragma once
// File choices of the preview and the designer. A hook stands in for the
// file dialog where there is nobody to answer it (tests).

#include <QString>
#include <functional>

class QWidget;

namespace rv::report {

// Returns the chosen file, or empty when none was chosen. `selectedFilter`,
// when given, receives the filter the user chose.
QString choose_save_file(QWidget* parent, const QString& caption, const QString& filter,
                         QString* selectedFilter = nullptr);
QString choose_open_file(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& dir = QString());

// (save, caption, filter, selected filter) -> file name
using FileChoiceHook = std::function<QString(bool save, const QString& caption, const QString& filter,
                                             QString* selectedFilter)>;
void set_file_choice_hook(FileChoiceHook hook);

} // namespace rv::report
