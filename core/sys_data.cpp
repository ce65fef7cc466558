/*
 * Turns a system's metadata cache file, or a stream with the same content, into filled in-memory
 * datasets. The table cache_defs drives all of it: the constructor takes each dataset's name and
 * order from it, and sys_cache_dataset turns a block type into the dataset to fill. load_sys_data
 * walks the blocks through that lookup and works in two passes, first checking and collecting
 * packets, then handing them to the caches. A block that fails in the first pass therefore ends
 * the load by an exception before the second begins.
 */
#include "core/sys_data.h"

#include "core/globals.h"
#include "platform/data/datapacket.h"
#include "platform/sys/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <array>
#include <vector>

namespace {

// The cache is a pointer to member because the table is one constant shared by the class; it
// becomes a real dataset only when joined to an instance with this->*.
struct Tcache_def {
    int type;
    const char* table;
    rv::ClientDataset TDm_sys_data::*cache; // nullptr: the block is skipped
    const char* name;
    const char* order;
};

// Rows must stand in type order without gaps, since sys_cache_dataset finds a row by position and
// does not look at its type: type 11 is read from index 10. Skipped types keep a row for that
// reason, and a new type goes at the end.
const std::array<Tcache_def, 19> cache_defs = {{
    {1, "p_program_perpty", &TDm_sys_data::dbc_program_perty, "dbc_program_perty", "parent_no;ord_id"},
    {2, "p_table_perpty", &TDm_sys_data::dbc_table_perty, "dbc_table_perty", "program_no;table_no"},
    {3, "p_field_perpty", &TDm_sys_data::dbc_field_perty, "dbc_field_perty", "program_no;table_no;tab_order"},
    {4, "p_program_extend", &TDm_sys_data::dbc_program_extend, "dbc_program_extend", "program_no;extend_no"},
    {5, "p_program_param", &TDm_sys_data::dbc_program_param, "dbc_program_param", "sort_no"},
    {6, "p_program_report", &TDm_sys_data::dbc_program_report, "dbc_program_report", ""},
    {7, "P_select", &TDm_sys_data::dbc_select, "dbc_select", ""},
    {8, "P_associate", &TDm_sys_data::dbc_associate, "dbc_associate", ""},
    {9, "p_table_collect", &TDm_sys_data::dbc_table_collect, "dbc_table_collect", ""},
    {10, "p_collect_m", nullptr, nullptr, nullptr},
    {11, "p_collect_d", &TDm_sys_data::dbc_collect_d, "dbc_collect_d", ""},
    {12, "p_table_import", &TDm_sys_data::dbc_import, "dbc_import", ""},
    {13, "p_table_flow", nullptr, nullptr, nullptr},
    {14, "p_check_m", &TDm_sys_data::dbc_check_m, "dbc_check_m", ""},
    {15, "p_check_d", &TDm_sys_data::dbc_check_d, "dbc_check_d", ""},
    {16, "p_sys_model", nullptr, nullptr, nullptr},
    {17, "P_sys_group", &TDm_sys_data::dbc_sys_group, "dbc_sys_group", ""},
    {18, "p_unique", &TDm_sys_data::dbc_unique, "dbc_unique", ""},
    {19, "p_varibles", &TDm_sys_data::dbc_varibles, "dbc_varibles", ""},
}};

// Four bytes of type and four of length.
constexpr qsizetype block_header_size = 8;

QString damaged(const QString& source)
{
    return QStringLiteral("元数据缓存文件已损坏:%1 ").arg(source);
}

} // namespace

TDm_sys_data::TDm_sys_data(TDm_Data& dm)
{
    for (const Tcache_def& d : cache_defs) {
        if (!d.cache)
            continue;
        rv::ClientDataset& c = this->*d.cache;
        c.setObjectName(QString::fromLatin1(d.name));
        c.setIndexFieldNames(QString::fromLatin1(d.order));
    }
    // These two are also edited and applied by the administration forms.
    dbc_program_extend.setProvider(&dm.prd_program_extend);
    dbc_program_param.setProvider(&dm.prd_program_param);
}

TDm_sys_data::~TDm_sys_data() = default;

Tsys_cache_entry TDm_sys_data::sys_cache_dataset(int block_type)
{
    Tsys_cache_entry e;
    // The type may come straight from a file and be any number, so it is checked before it becomes
    // an index; 0 or 20 gives the empty entry.
    if (block_type < 1 || block_type > int(cache_defs.size()))
        return e;
    const Tcache_def& d = cache_defs[size_t(block_type - 1)];
    e.table_name = QString::fromLatin1(d.table);
    if (d.cache)
        e.dataset = &(this->*d.cache);
    return e;
}

QString TDm_sys_data::sys_data_file(const QString& sys_id)
{
    return exe_path + QStringLiteral("data/data") + sys_id + QStringLiteral("0.vzd");
}

bool TDm_sys_data::load_sys_data(const QString& sys_id, QIODevice* stream)
{
    QByteArray bytes;
    QString source;
    if (!stream) {
        source = sys_data_file(sys_id);
        if (!QFileInfo::exists(source)) {
            rv::msg::error(QStringLiteral("文件不存在:") + source);
            return false;
        }
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly))
            throw rv::DataError(QStringLiteral("读取文件失败:%1 %2").arg(source, f.errorString()));
        bytes = f.readAll();
    } else {
        source = QStringLiteral("(数据流)");
        // A sequential device cannot seek, so it is read from where it stands.
        if (!stream->isSequential())
            stream->seek(0);
        bytes = stream->readAll();
    }

    // Every block is read into a packet and opened in a scratch dataset with
    // its cache's order first, so that a damaged file leaves the caches as
    // they were.
    struct Tloaded {
        rv::ClientDataset* cache;
        rv::DataPacket packet;
    };
    std::vector<Tloaded> loaded;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    int block = 0;
    // Empty input never enters the loop and counts as a successful load. In a file of 30 bytes
    // whose first block has length 10, the payload covers bytes 8 to 17 and the next header starts
    // at 18.
    while (pos < size) {
        ++block;
        const qsizetype start = pos;
        if (size - pos < block_header_size)
            throw rv::DataError(damaged(source)
                                + QStringLiteral("第%1块的块头不完整(位置%2,文件大小%3)").arg(block).arg(start).arg(size));
        const qint32 type = qFromLittleEndian<qint32>(data + pos);
        const qint32 length = qFromLittleEndian<qint32>(data + pos + 4);
        pos += block_header_size;
        // Must come before the test against the end: a negative length would pass that one and
        // move pos backwards.
        if (length < 0)
            throw rv::DataError(damaged(source)
                                + QStringLiteral("第%1块(类型%2)的长度%3无效(位置%4)").arg(block).arg(type).arg(length).arg(start));
        // Compared with the bytes that remain, not by adding length to pos; the header check above
        // keeps size - pos from going below zero.
        if (qsizetype(length) > size - pos)
            throw rv::DataError(damaged(source)
                                + QStringLiteral("第%1块(类型%2)的长度%3超出文件末尾(位置%4,文件大小%5)")
                                      .arg(block)
                                      .arg(type)
                                      .arg(length)
                                      .arg(start)
                                      .arg(size));
        // A view into bytes, not a copy, so bytes must stay alive and unchanged while it is used.
        const QByteArrayView payload(data + pos, length);
        // Moved on before the type is looked up, so that a skipped block still leaves pos at the
        // next header.
        pos += length;

        const Tsys_cache_entry entry = sys_cache_dataset(type);
        if (!entry.dataset)
            continue;
        Tloaded item{entry.dataset, {}};
        try {
            item.packet = rv::DataPacket::fromBytes(payload);
            rv::ClientDataset scratch;
            scratch.setIndexFieldNames(entry.dataset->indexFieldNames());
            scratch.setData(item.packet);
        } catch (const rv::DataError& e) {
            throw rv::DataError(damaged(source)
                                + QStringLiteral("第%1块(类型%2,%3)无法读取:%4")
                                      .arg(block)
                                      .arg(type)
                                      .arg(entry.table_name, e.message()));
        }
        // Keeps at most one entry per cache: a later block of the same type takes the earlier
        // one's place, so each cache is filled once below.
        bool replaced = false;
        for (Tloaded& l : loaded) {
            if (l.cache == item.cache) {
                l.packet = std::move(item.packet);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            loaded.push_back(std::move(item));
    }

    for (Tloaded& l : loaded) {
        l.cache->close();
        l.cache->setData(l.packet);
    }
    return true;
}
