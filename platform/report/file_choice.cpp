/*
 * Asks the user for a file to save or open, through Qt's file dialog or through a hook when one is
 * set. Each choice first records the name or folder it offers in a function-local static, which
 * the offered_ functions read back afterwards. with_extension() then completes the name that a
 * save choice returned.
 */
#include "platform/report/file_choice.h"

#include "platform/sys/messages.h"

#include <QFileDialog>
#include <QFileInfo>

namespace rv::report {

namespace {
FileChoiceHook& hook()
{
    static FileChoiceHook h;
    return h;
}

QString& offered_name()
{
    static QString name;
    return name;
}

QString& offered_folder()
{
    static QString folder;
    return folder;
}
} // namespace

void set_file_choice_hook(FileChoiceHook h)
{
    hook() = std::move(h);
}


QString choose_save_file(QWidget* parent, const QString& caption, const QString& filter, QString* selectedFilter,
                         const QString& fileName)
{
    // Recorded before the hook is asked, so a hook's answer leaves the offer readable as well.
    offered_name() = fileName;
    if (hook())
        return hook()(true, caption, filter, selectedFilter);
    return QFileDialog::getSaveFileName(parent, caption, fileName, filter, selectedFilter);
}

QString offered_save_file_name()
{
    return offered_name();
}

QString offered_open_folder()
{
    return offered_folder();
}

QString with_extension(const QString& chosen, const QStringList& extensions)
{
    if (chosen.isEmpty() || extensions.isEmpty())
        return chosen;
    // With ".xlsx" alone, "a.XLSX" is kept and "a.xls" becomes "a.xls.xlsx".
    for (const QString& e : extensions)
        if (chosen.endsWith(e, Qt::CaseInsensitive))
            return chosen;
    const QString file = chosen + extensions.first();
    if (QFileInfo::exists(file) && !msg::confirm(file + QStringLiteral(" 已存在,是否覆盖?")))
        return QString();
    return file;
}

QString choose_open_file(QWidget* parent, const QString& caption, const QString& filter, const QString& dir)
{
    offered_folder() = dir;
    if (hook())
        return hook()(false, caption, filter, nullptr);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

} // namespace rv::report
