#include "platform/report/file_choice.h"

#include <QFileDialog>

namespace rv::report {

namespace {
FileChoiceHook& hook()
{
    static FileChoiceHook h;
    return h;
}
} // namespace

void set_file_choice_hook(FileChoiceHook h)
{
    hook() = std::move(h);
}

QString choose_save_file(QWidget* parent, const QString& caption, const QString& filter, QString* selectedFilter)
{
    if (hook())
        return hook()(true, caption, filter, selectedFilter);
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter, selectedFilter);
}

QString choose_open_file(QWidget* parent, const QString& caption, const QString& filter, const QString& dir)
{
    if (hook())
        return hook()(false, caption, filter, nullptr);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

} // namespace rv::report
