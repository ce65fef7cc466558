#pragma once
// Writes of the query dialogs go through the system connection in one
// transaction with the other connected databases.

#include "core/dm_data.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <exception>

// Runs body inside a transaction over the system database (and the other
// connected ones); rolled back and shown on an error. False when it failed.
template <class Body>
bool in_sys_transaction(Body body)
{
    TTransactionDesc desc;
    if (!Dm_Data)
        return false;
    if (!Dm_Data->start_trans(desc, &Dm_Data->morvi_sys)) {
        rv::msg::plain(trans_busy_text());
        return false;
    }
    try {
        body();
        Dm_Data->commit_trans(desc, &Dm_Data->morvi_sys);
        return true;
    } catch (const std::exception& e) {
        try {
            Dm_Data->rollback_trans(desc, &Dm_Data->morvi_sys);
        } catch (...) {
        }
        rv::msg::error(rv::error_text(e));
        return false;
    }
}
