#pragma once
// Each test gets its own embedded database files in a temporary folder.

#include "support/db.h"

#include "platform/db/connection.h"

namespace rvtest {

using testsupport::DbTest;

// Runs a statement and returns its message, or an empty text when it worked.
template <typename F>
QString errorOf(F&& f)
{
    try {
        f();
    } catch (const rv::db::DbError& e) {
        return e.message();
    }
    return QString();
}

} // namespace rvtest
