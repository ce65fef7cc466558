#pragma once
// The database text both programs connect with (the main program's data
// module and the updater): one rule, so a configured server port means the
// same thing to both.

#include <QString>

// The text a connection opens:
// - no host (empty, blank or "LOCAL" in any case): the path alone, which the
//   connection opens with the embedded engine;
// - a host and a port that is not 0: "host/port:path";
// - a host and port 0: "host:path" (the server's default port).
// A host that already names its port ("host/port") keeps it.
QString database_address(const QString& host, int port, const QString& path);
