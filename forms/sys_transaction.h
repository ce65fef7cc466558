#pragma once
// Writes of the query dialogs go through the system connection in one
// transaction with the other connected databases.

#include "core/dm_data.h"
#include "core/login_checks.h"
#include "platform/sys/messages.h"

#include <exception>

// Runs body inside a transaction over the system database (and the other
// connected ones); rolled back and shown on an error. False when it failed.
template <class Body>
bool in_sys_transaction(Body body)
{
    TTransactionDesc desc;
    if (!Dm_Data || !Dm_Data->start_trans(desc, &Dm_Data->morvi_sys))
        return false;
    try {
        body();
        Dm_Data->commit_trans(desc, &Dm_Data->morvi_sys);
        return true;
    } catch (const std::exception& e) {
        try {
            Dm_Data->rollback_trans(desc, &Dm_Data->morvi_sys);
        } catch (...) {
        }
        rv::msg::error(login_error_text(e));
        return false;
    }
}
