/*
 * Builds metadata cache files byte by byte and checks what loading them does to the datasets. A
 * file is a row of blocks, each with a type, a length and a data packet; the small helpers below
 * stack up in that order. The type selects the dataset that receives the packet, and types without
 * one are passed over. A missing file is reported to the user and gives false, while damage throws
 * DataError and must leave the earlier contents in place. The fixture points the global exe_path
 * at a temporary folder, so loading finds the test's files there.
 */
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/clientdataset.h"
#include "platform/sys/messages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using rv::FieldType;

// A data packet in our format, as the cache writer produces it.
QByteArray packet(const std::vector<std::pair<QString, FieldType>>& fields, const QList<QVariantList>& rows)
{
    rv::ClientDataset ds;
    for (const auto& [name, type] : fields)
        ds.addFieldDef(name, type, type == FieldType::String ? 40 : 0);
    ds.createDataSet();
    for (const QVariantList& r : rows)
        ds.appendRecord(r);
    return ds.saveToBytes(false);
}

QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    // Fixes the byte order whatever the machine uses: 7 becomes 07 00 00 00 and -1 becomes FF FF
    // FF FF.
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray block(qint32 type, const QByteArray& payload)
{
    // The length covers the payload alone, not the eight header bytes: a payload of 5 bytes makes
    // a block of 13.
    return le32(type) + le32(qint32(payload.size())) + payload;
}

// Rows of the program cache: PARENT_NO and ORD_ID in the cache's order.
QByteArray programs(const QList<std::pair<QString, int>>& rows)
{
    QList<QVariantList> r;
    for (const auto& [parent, ord] : rows)
        r.push_back({parent, ord, parent + QString::number(ord)});
    return packet({{"PARENT_NO", FieldType::String}, {"ORD_ID", FieldType::Integer}, {"PROGRAM_NM", FieldType::String}}, r);
}

// The smallest valid packet used here, with one text column. It also serves as a packet with the
// wrong columns for a cache that sorts by PARENT_NO.
QByteArray selects(const QStringList& names)
{
    QList<QVariantList> r;
    for (const QString& n : names)
        r.push_back({n});
    return packet({{"SEL_NO", FieldType::String}}, r);
}

QStringList column(rv::ClientDataset& ds, const QString& field)
{
    QStringList out;
    // A closed dataset gives an empty list, just like an open one without rows. Tests that need
    // the difference ask active() instead.
    if (!ds.active())
        return out;
    // Walks the rows in the dataset's current order, which is what the sorting checks rely on, and
    // leaves its cursor at the end.
    ds.first();
    while (!ds.eof()) {
        out << ds.fieldByName(field)->asString();
        ds.next();
    }
    return out;
}

class SysDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved_exe_path = exe_path;
        // File names are appended to exe_path directly, so it has to end in a slash.
        exe_path = dir.path() + u'/';
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        // Points into dm, so it is usable only as long as dm lives.
        caches = &dm.part<TDm_sys_data>();
    }
    void TearDown() override { exe_path = saved_exe_path; }

    QString write_file(const QString& sys_id, const QByteArray& bytes)
    {
        // A 0 follows the system number: "5" gives data50.vzd and "12" gives data120.vzd.
        const QString path = dir.path() + "/data/data" + sys_id + "0.vzd";
        QFile f(path);
        // EXPECT, because an ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed as the function returns, so a following load sees all the bytes.
        return path;
    }

    QString load_error(const QString& sys_id)
    {
        try {
            caches->load_sys_data(sys_id);
        } catch (const rv::DataError& e) {
            return e.message();
        }
        // Reached only when the load did not throw. The empty text then fails the caller's checks
        // as well.
        ADD_FAILURE() << "no DataError";
        return QString();
    }

    // Every cache, for checks that none was opened.
    std::vector<rv::ClientDataset*> all_caches()
    {
        std::vector<rv::ClientDataset*> out;
        for (int t = 1; t <= 19; ++t)
            if (rv::ClientDataset* c = caches->sys_cache_dataset(t).dataset)
                out.push_back(c);
        return out;
    }

    QTemporaryDir dir;
    QString saved_exe_path;
    TDm_Data dm;
    TDm_sys_data* caches = nullptr;
};

TEST_F(SysDataTest, BlockTypesNameTheirTableAndCache)
{
    // Nineteen types less the three without a dataset (10, 13 and 16).
    EXPECT_EQ(all_caches().size(), 16u);
    // An empty order means that no index is set. For the others the sort columns are part of what
    // a packet must contain, as the damage test shows for type 1.
    const struct {
        int type;
        const char* table;
        rv::ClientDataset* cache;
        const char* order;
    } cases[] = {
        {1, "p_program_perpty", &caches->dbc_program_perty, "parent_no;ord_id"},
        {2, "p_table_perpty", &caches->dbc_table_perty, "program_no;table_no"},
        {3, "p_field_perpty", &caches->dbc_field_perty, "program_no;table_no;tab_order"},
        {4, "p_program_extend", &caches->dbc_program_extend, "program_no;extend_no"},
        {5, "p_program_param", &caches->dbc_program_param, "sort_no"},
        {6, "p_program_report", &caches->dbc_program_report, ""},
        {7, "P_select", &caches->dbc_select, ""},
        {8, "P_associate", &caches->dbc_associate, ""},
        {9, "p_table_collect", &caches->dbc_table_collect, ""},
        {10, "p_collect_m", nullptr, ""},
        {11, "p_collect_d", &caches->dbc_collect_d, ""},
        {12, "p_table_import", &caches->dbc_import, ""},
        {13, "p_table_flow", nullptr, ""},
        {14, "p_check_m", &caches->dbc_check_m, ""},
        {15, "p_check_d", &caches->dbc_check_d, ""},
        {16, "p_sys_model", nullptr, ""},
        {17, "P_sys_group", &caches->dbc_sys_group, ""},
        {18, "p_unique", &caches->dbc_unique, ""},
        {19, "p_varibles", &caches->dbc_varibles, ""},
    };
    for (const auto& c : cases) {
        const Tsys_cache_entry e = caches->sys_cache_dataset(c.type);
        EXPECT_EQ(e.table_name, QString::fromLatin1(c.table)) << c.type;
        EXPECT_EQ(e.dataset, c.cache) << c.type;
        if (c.cache) {
            EXPECT_EQ(c.cache->indexFieldNames(), QString::fromLatin1(c.order)) << c.type;
        }
    }
    // Numbers just outside 1 to 19 and far beyond must give an empty entry, since a type is read
    // straight from a file.
    for (int t : {0, -1, 20, 1000}) {
        const Tsys_cache_entry e = caches->sys_cache_dataset(t);
        EXPECT_EQ(e.dataset, nullptr) << t;
        EXPECT_TRUE(e.table_name.isEmpty()) << t;
    }
    // The extension and parameter caches apply their edits through the module's providers.
    EXPECT_EQ(caches->dbc_program_extend.provider(), &dm.prd_program_extend);
    EXPECT_EQ(caches->dbc_program_param.provider(), &dm.prd_program_param);
}

TEST_F(SysDataTest, GoodFileFillsTheCachesInTheirOrder)
{
    // The programs arrive as B2, A9, B1, A3 and must come out by PARENT_NO and then ORD_ID: A3,
    // A9, B1, B2. Types 99, 13 and 0 are stepped over by their length without looking at the
    // payload, so the blocks after them must still be found. Of the two type 7 blocks the later
    // one wins entirely; "first" is not kept beside the new rows.
    const QByteArray file =
        block(7, selects({"first"}))
        + block(1, programs({{"B", 2}, {"A", 9}, {"B", 1}, {"A", 3}}))
        + block(99, "ignored bytes of an unknown type")
        + block(13, "a table without cache: never parsed")
        + block(0, QByteArray())
        + block(5, packet({{"SORT_NO", FieldType::Integer}, {"PARAM_NO", FieldType::String}},
                          {{3, "c"}, {1, "a"}, {2, "b"}}))
        + block(7, selects({"second", "third"})); // replaces the first type-7 block
    write_file("5", file);

    rv::msg::Recorder rec;
    ASSERT_TRUE(caches->load_sys_data("5"));
    EXPECT_TRUE(rec.calls.isEmpty());

    EXPECT_EQ(column(caches->dbc_program_perty, "PROGRAM_NM"), QStringList({"A3", "A9", "B1", "B2"}));
    EXPECT_EQ(column(caches->dbc_program_param, "PARAM_NO"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(column(caches->dbc_select, "SEL_NO"), QStringList({"second", "third"}));
    EXPECT_FALSE(caches->dbc_table_perty.active()); // no block: untouched
    EXPECT_FALSE(caches->dbc_varibles.active());
}

TEST_F(SysDataTest, SystemNumberNamesTheFileAndAStreamIsReadFromItsStart)
{
    EXPECT_EQ(TDm_sys_data::sys_data_file("12"), exe_path + "data/data120.vzd");
    write_file("12", block(17, packet({{"GROUP_NO", FieldType::String}}, {{"g12"}})));
    ASSERT_TRUE(caches->load_sys_data("12"));
    EXPECT_EQ(column(caches->dbc_sys_group, "GROUP_NO"), QStringList({"g12"}));

    // The upgrade hands a stream it has just written: read from its start, left to the caller.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    // Writing leaves the position at the end, so a load that read on from there would find
    // nothing. The stream also takes precedence over the system number, for which no file exists.
    buf.write(block(17, packet({{"GROUP_NO", FieldType::String}}, {{"s1"}, {"s2"}})));
    ASSERT_TRUE(caches->load_sys_data("ignored", &buf));
    EXPECT_TRUE(buf.isOpen());
    // The two rows replace g12 from the load before.
    EXPECT_EQ(column(caches->dbc_sys_group, "GROUP_NO"), QStringList({"s1", "s2"}));
}

TEST_F(SysDataTest, EmptyFileAndSkippedBlocksOpenNothing)
{
    // An empty file counts as valid, and a negative type such as -4 is skipped like an unknown
    // one. Only a negative length is treated as damage.
    for (const QByteArray& content : {QByteArray(), block(13, "x"), block(10, "") + block(16, "y") + block(-4, "z")}) {
        write_file("5", content);
        ASSERT_TRUE(caches->load_sys_data("5"));
        for (rv::ClientDataset* c : all_caches())
            EXPECT_FALSE(c->active()) << c->objectName().toStdString();
    }
}

TEST_F(SysDataTest, MissingFileIsReportedWithItsPath)
{
    rv::msg::Recorder rec;
    // The caller gets false and the user a message; no exception is thrown for a missing file.
    EXPECT_FALSE(caches->load_sys_data("7"));
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("文件不存在:") + dir.path() + "/data/data70.vzd");
    for (rv::ClientDataset* c : all_caches())
        EXPECT_FALSE(c->active());
}

// A damaged file is refused as a whole: even the good blocks before the
// damage leave the caches as the previous load left them.
TEST_F(SysDataTest, DamagedFileIsRefusedAndNothingIsHalfLoaded)
{
    // Gives the caches known contents, so that a refused load can be seen to have changed nothing.
    write_file("5", block(1, programs({{"OLD", 1}})) + block(7, selects({"old"})));
    ASSERT_TRUE(caches->load_sys_data("5"));

    // Two good blocks, so the damage in each tail is in block 3, the number the message must give.
    // Had they been applied, type 1 would have replaced OLD1 and type 19 would have opened
    // dbc_varibles.
    const QByteArray good = block(1, programs({{"NEW", 1}, {"NEW", 2}})) + block(19, selects({"v"}));
    const QByteArray sel = selects({"new"});
    // The lengths probe the bounds check: one byte too many is the closest miss, and 0x7fffffff
    // would overflow a signed 32-bit sum as soon as an offset was added. The short header has its
    // four type bytes but only two of the length. In the last case the packet itself is valid but
    // lacks the column its cache sorts by, so it has to be checked against the cache before it
    // replaces anything.
    const struct {
        const char* name;
        QByteArray tail;
        const char* expect;
    } cases[] = {
        {"negative length", le32(7) + le32(-1) + sel, "长度-1无效"},
        {"length past the end", le32(7) + le32(qint32(sel.size() + 1)) + sel, "超出文件末尾"},
        {"huge length", le32(7) + le32(0x7fffffff) + sel, "超出文件末尾"},
        {"header cut short", le32(7) + QByteArray("\x02\x00", 2), "块头不完整"},
        {"payload not a packet", block(7, "this is not a data packet"), "P_select"},
        {"packet cut short", block(7, sel.left(sel.size() - 3)), "P_select"},
        {"order column missing", block(1, selects({"x"})), "PARENT_NO"},
    };
    for (const auto& c : cases) {
        const QString path = write_file("5", good + c.tail);
        const QString msg = load_error("5");
        EXPECT_TRUE(msg.startsWith(QStringLiteral("元数据缓存文件已损坏:") + path)) << c.name << ": " << msg.toStdString();
        // Ignores case because the index names its columns in lower case while the packets use
        // upper case.
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expect), Qt::CaseInsensitive)) << c.name << ": " << msg.toStdString();
        EXPECT_TRUE(msg.contains(QStringLiteral("第3块"))) << c.name << ": " << msg.toStdString();

        EXPECT_EQ(column(caches->dbc_program_perty, "PROGRAM_NM"), QStringList({"OLD1"})) << c.name;
        EXPECT_EQ(column(caches->dbc_select, "SEL_NO"), QStringList({"old"})) << c.name;
        EXPECT_FALSE(caches->dbc_varibles.active()) << c.name;
    }
}

} // namespace
