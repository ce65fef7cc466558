#include "core/db_address.h"

#include <QList>
#include <gtest/gtest.h>

TEST(DatabaseAddress, HostPortAndPath)
{
    const QString file = QStringLiteral("/opt/rv/db/rv_sys.fdb");
    struct Case {
        QString host;
        int port;
        QString path;
        QString address;
    };
    const QList<Case> cases = {
        // No host: the embedded engine opens the path itself.
        {"", 0, file, file},
        {"", 3050, file, file},
        {"   ", 3051, file, file},
        {"LOCAL", 3050, file, file},
        {"local", 0, file, file},
        // A server: its default port, or the configured one.
        {"10.0.0.5", 0, "rv_sys", "10.0.0.5:rv_sys"},
        {"10.0.0.5", 3051, "rv_sys", "10.0.0.5/3051:rv_sys"},
        {" db.example ", 3050, "rv_sys", "db.example/3050:rv_sys"},
        {"db.example", 3051, "/srv/fb/rv_sys.fdb", "db.example/3051:/srv/fb/rv_sys.fdb"},
        {"db.example", 3051, "C:\\fb\\rv_sys.fdb", "db.example/3051:C:\\fb\\rv_sys.fdb"},
        // A host that names its own port keeps it.
        {"db.example/3052", 3051, "rv_sys", "db.example/3052:rv_sys"},
        {"db.example/3052", 0, "rv_sys", "db.example/3052:rv_sys"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(database_address(c.host, c.port, c.path), c.address)
            << c.host.toStdString() << " " << c.port;
}
