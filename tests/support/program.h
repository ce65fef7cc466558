#pragma once
// Where the built programs (runner, packer, ...) are; run_bounded
// (bounded_child.h) runs them.

#include "support/bounded_child.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString program_path(const QString& name)
{
    // Every program lands in one folder; the test program's own folder is the
    // fallback when the environment does not name it.
    QString dir = qEnvironmentVariable("RV_BIN_DIR");
    if (dir.isEmpty())
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return QDir(dir).filePath(name);
}

} // namespace testsupport
