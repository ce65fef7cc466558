/*
 * Turns a report name stored in data into the canonical path of an existing file below the report
 * folder, or an empty string.
 */
#include "dataform/report_files.h"

#include <QDir>
#include <QFileInfo>

QString resolve_report_file(const QString& report_dir, const QString& name, bool add_extension)
{
    QString n = name.trimmed();
    if (n.isEmpty() || report_dir.isEmpty())
        return QString();
    if (add_extension)
        n += QStringLiteral(".rmf");
    // Names stored in data may use either separator.
    n.replace(u'\\', u'/');
    const QString root = QFileInfo(report_dir).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    const QFileInfo file(QDir(root).filePath(n));
    if (QDir::isAbsolutePath(n) || !file.exists() || !file.isFile())
        return QString();
    // Links and ".." are resolved before the prefix test; its "/" keeps a sibling folder
    // "reports2" from matching "reports".
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(root + u'/'))
        return QString();
    return real;
}
