/*
 * Puts together the text a connection opens, testing for a local host first, so port and path
 * rules touch servers only.
 */
#include "core/db_address.h"

QString database_address(const QString& host, int port, const QString& path)
{
    const QString server = host.trimmed();
    if (server.isEmpty() || server.compare(QLatin1String("LOCAL"), Qt::CaseInsensitive) == 0)
        return path;
    if (port == 0 || server.contains(u'/'))
        return server + u':' + path;
    return server + u'/' + QString::number(port) + u':' + path;
}
