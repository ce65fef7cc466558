#pragma once
// A command run as it would run with some folders moved away: an empty file
// system is mounted over each in a mount namespace of the command's own
// (unshare), so the folders stay where they are for everything else that
// runs meanwhile. Root gets the namespace as it is; another user gets it in a
// user namespace of its own. can_move_away() says whether the machine
// allows either.

#include "support/bounded_child.h"

#include <QString>
#include <QStringList>

#include <unistd.h>

namespace testsupport {

// The command line that runs `command` (program and arguments) with the
// folders hidden. A folder that cannot be hidden ends it with status 97.
inline QStringList with_folders_moved_away(const QStringList& hidden, const QStringList& command)
{
    QStringList argv{QStringLiteral("unshare"), ::geteuid() == 0 ? QStringLiteral("-m") : QStringLiteral("-rm"),
                     QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("n=$1; shift; while [ \"$n\" -gt 0 ]; do "
                                    "mount -t tmpfs -o size=4k,mode=0755 moved_away \"$1\" || exit 97; "
                                    "shift; n=$((n - 1)); done; exec \"$@\""),
                     QStringLiteral("sh"), QString::number(hidden.size())};
    return argv + hidden + command;
}

inline bool can_move_away(QString* why)
{
    const Ran r = run_bounded(QStringLiteral("unshare"),
                              with_folders_moved_away({QStringLiteral("/tmp")}, {QStringLiteral("true")}).mid(1),
                              QStringLiteral("a mount namespace"));
    if (r.ended && r.exit_code == 0)
        return true;
    *why = QStringLiteral("folders cannot be hidden in a mount namespace here: ") + r.err + r.failure;
    return false;
}

} // namespace testsupport
