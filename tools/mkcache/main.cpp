// rv_mkcache <sys.fdb> <sys_id> <out.vzd>: writes the metadata cache file of a
// system from a system database. The database user is SYSDBA unless ISC_USER
// says otherwise; a server database takes its password from ISC_PASSWORD
// (never from the command line, where other users could read it).

#include "tools/mkcache/cache_writer.h"
#include "platform/sys/termination.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The database client would otherwise swallow SIGTERM and SIGINT: a
    // command-line tool ends at once, as it did before that library loaded.
    rv::install_termination_handler({}, 0);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("用法: rv_mkcache <系统数据库> <系统编号> <输出文件.vzd>").toLocal8Bit().constData());
        return 2;
    }
    QString user = qEnvironmentVariable("ISC_USER");
    if (user.isEmpty())
        user = QStringLiteral("SYSDBA");
    try {
        write_metadata_cache_file(args[1], user, qEnvironmentVariable("ISC_PASSWORD"), args[2], args[3]);
    } catch (const CacheWriteError& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
