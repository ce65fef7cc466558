/*
 * Copies a system's metadata tables into one byte string of typed, length-prefixed blocks and
 * saves it as a file. The writing functions are layered: write_metadata_cache_file opens the
 * database and calls write_metadata_cache, which gets the bytes from build_metadata_cache. The
 * bytes are complete before the output file is opened, so a failed read leaves an existing cache
 * as it was. Database errors while connecting or reading a table are turned into CacheWriteError
 * with the database or table named.
 */
#include "tools/mkcache/cache_writer.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"

#include <QSaveFile>
#include <QtEndian>
#include <limits>

// The number is written in front of the block, so renumbering an entry changes what a reader takes
// the block for. Names must be in upper case, because they are compared with the database's
// catalog as they stand.
const std::array<CacheBlockDef, 19> cache_block_defs = {{
    {1, "P_PROGRAM_PERPTY"},
    {2, "P_TABLE_PERPTY"},
    {3, "P_FIELD_PERPTY"},
    {4, "P_PROGRAM_EXTEND"},
    {5, "P_PROGRAM_PARAM"},
    {6, "P_PROGRAM_REPORT"},
    {7, "P_SELECT"},
    {8, "P_ASSOCIATE"},
    {9, "P_TABLE_COLLECT"},
    {10, "P_COLLECT_M"},
    {11, "P_COLLECT_D"},
    {12, "P_TABLE_IMPORT"},
    {13, "P_TABLE_FLOW"},
    {14, "P_CHECK_M"},
    {15, "P_CHECK_D"},
    {16, "P_SYS_MODEL"},
    {17, "P_SYS_GROUP"},
    {18, "P_UNIQUE"},
    {19, "P_VARIBLES"},
}};

namespace {

rv::db::Params one_param(const QString& name, const QVariant& value)
{
    rv::db::Params p;
    p.add(name).setValue(value);
    return p;
}

bool table_exists(rv::db::Connection& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :t"),
                     one_param(QStringLiteral("t"), table))
               .toInt()
        > 0;
}

// Decides whether table_packet filters by system; without this test the WHERE clause would fail on
// a table that lacks the column.
bool has_sys_id(rv::db::Connection& db, const QString& table)
{
    rv::db::Params p;
    p.add(QStringLiteral("t")).setValue(table);
    p.add(QStringLiteral("f")).setValue(QStringLiteral("SYS_ID"));
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS "
                                    "WHERE RDB$RELATION_NAME = :t AND TRIM(RDB$FIELD_NAME) = :f"),
                     p)
               .toInt()
        > 0;
}

// The rows of one table, saved by a client dataset: every column, in the
// table's order, without a change log.
QByteArray table_packet(rv::db::Connection& db, const QString& table, bool filter, int sys_id)
{
    // The dataset points to the provider and the provider to the query. Declared in this order,
    // they are destroyed in reverse, so neither pointer outlives its target.
    rv::SqlQuery query(&db);
    rv::Provider provider;
    provider.setDataset(&query);
    rv::ClientDataset data;
    data.setProvider(&provider);
    // The table name comes from the fixed list above, never from outside.
    QString sql = QStringLiteral("SELECT * FROM ") + table;
    if (filter)
        sql += QStringLiteral(" WHERE SYS_ID = :sys_id");
    data.setCommandText(sql);
    // Set under the same condition as the WHERE clause, since the unfiltered statement has no such
    // parameter.
    if (filter)
        data.params().setValue(QStringLiteral("sys_id"), sys_id);
    data.open();
    const QByteArray bytes = data.saveToBytes(false);
    data.close();
    return bytes;
}

// Fixes the byte order whatever the machine: 258 is written as 02 01 00 00.
void append_le32(QByteArray& out, qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

// The number is inserted as given: "01" makes data010.vzd and "1" makes data10.vzd.
QString metadata_cache_file_name(const QString& sys_id)
{
    return QStringLiteral("data") + sys_id + QStringLiteral("0.vzd");
}

QByteArray build_metadata_cache(rv::db::Connection& sys_db, const QString& sys_id)
{
    bool ok = false;
    // Surrounding blanks are accepted, so " 12 " means 12. Empty text or "1a" is refused before
    // the database is asked anything.
    const int id = sys_id.trimmed().toInt(&ok);
    if (!ok)
        throw CacheWriteError(QStringLiteral("系统编号无效: ") + sys_id);

    QByteArray out;
    for (const CacheBlockDef& block : cache_block_defs) {
        const QString table = QString::fromLatin1(block.table);
        try {
            // A skipped table shifts the blocks after it, so a block is known by its type and not
            // by its position.
            if (!table_exists(sys_db, table))
                continue;
            const QByteArray payload = table_packet(sys_db, table, has_sys_id(sys_db, table), id);
            // The length field is a signed 32-bit number; the check comes before the cast below,
            // which would otherwise store a wrong length and make the following blocks unreadable.
            if (payload.size() > std::numeric_limits<qint32>::max())
                throw CacheWriteError(QStringLiteral("数据表 ") + table + QStringLiteral(" 的数据过大"));
            append_le32(out, block.type);
            // Counts the payload without the 8 bytes of type and length: a packet of 100 bytes
            // makes a block of 108.
            append_le32(out, qint32(payload.size()));
            out.append(payload);
        } catch (const rv::db::DbError& e) {
            throw CacheWriteError(QStringLiteral("读取数据表 ") + table + QStringLiteral(" 失败: ") + e.message());
        } catch (const rv::DataError& e) {
            throw CacheWriteError(QStringLiteral("读取数据表 ") + table + QStringLiteral(" 失败: ") + e.message());
        }
    }
    return out;
}

void write_metadata_cache(rv::db::Connection& sys_db, const QString& sys_id, const QString& out_file)
{
    const QByteArray bytes = build_metadata_cache(sys_db, sys_id);
    QSaveFile f(out_file);
    if (!f.open(QIODevice::WriteOnly))
        throw CacheWriteError(QStringLiteral("无法写入文件: ") + out_file + QStringLiteral(" (") + f.errorString()
                              + QLatin1Char(')'));
    // The target is replaced at commit, so a short write or a failed commit keeps the previous
    // file.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw CacheWriteError(QStringLiteral("写入文件失败: ") + out_file + QStringLiteral(" (") + f.errorString()
                              + QLatin1Char(')'));
}

void write_metadata_cache_file(const QString& sys_database, const QString& user,
                               const QString& password, const QString& sys_id,
                               const QString& out_file)
{
    rv::db::Connection db;
    db.setDatabase(sys_database);
    db.setUser(user);
    db.setPassword(password);
    // The tables are just read here, so the connection is set read-only before it is opened.
    db.setReadOnly(true);
    // Covers the opening alone; errors while reading a table are converted in
    // build_metadata_cache, where the table's name is known.
    try {
        db.open();
    } catch (const rv::db::DbError& e) {
        throw CacheWriteError(QStringLiteral("无法连接系统数据库: ") + sys_database + QLatin1Char('\n') + e.message());
    }
    write_metadata_cache(db, sys_id, out_file);
    db.close();
}
