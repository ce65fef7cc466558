#pragma once
// Writes the metadata cache file of a system (data/data<SYS_ID>0.vzd) from
// the metadata tables of a system database: one block per table, each a
// 32-bit little-endian type, a 32-bit little-endian length and that many
// bytes of a data packet in our own format.

#include "platform/sys/error.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <stdexcept>

namespace rv::db {
class Connection;
}

class CacheWriteError : public rv::Error {
public:
    using rv::Error::Error;
};

struct CacheBlockDef {
    int type;
    const char* table;
};

// The nineteen block types and the tables they copy, in type order.
extern const std::array<CacheBlockDef, 19> cache_block_defs;

// The cache file name of a system: "data" + system number + "0.vzd".
QString metadata_cache_file_name(const QString& sys_id);

// The blocks of the system's metadata as one byte string. A table with a
// SYS_ID column contributes the rows of that system, one without (the module
// table) all its rows; a table the database lacks contributes no block.
// sys_id must be a whole number. Raises CacheWriteError.
QByteArray build_metadata_cache(rv::db::Connection& sys_db, const QString& sys_id);

// Writes build_metadata_cache to out_file through a temporary file that
// replaces it only when complete. Raises CacheWriteError.
void write_metadata_cache(rv::db::Connection& sys_db, const QString& sys_id, const QString& out_file);

// The same, opening the system database itself (user and password as the
// connection takes them; the embedded engine ignores the password).
void write_metadata_cache_file(const QString& sys_database, const QString& user,
                               const QString& password, const QString& sys_id,
                               const QString& out_file);
