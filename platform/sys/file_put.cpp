#include "platform/sys/file_put.h"

#include <QFile>

#include <cstdio>

namespace rv {

bool put_in_place(const QString& part, const QString& target)
{
    // rename() replaces the target at once, where removing it first would
    // leave a moment (and, after a crash, for good) with no file at all.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(part);
    return false;
}

} // namespace rv
