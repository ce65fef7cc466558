// The byte layouts of the navigation map files and the local mail store,
// against records built by hand byte for byte.

#include "shell/nav_files.h"

#include "platform/sys/text_codec.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

QByteArray gb(const QString& s)
{
    return rv::to_gb18030(s);
}

// Overwrites bytes in place and checks no bounds, so the buffer must already reach past offset
// plus the length of v. Tests build a zeroed record first and then patch it with this.
void put_bytes(QByteArray& b, int offset, const QByteArray& v)
{
    std::memcpy(b.data() + offset, v.constData(), size_t(v.size()));
}

// Writes a length byte followed by the text. The length counts bytes, not characters: "客户资料" in
// GB18030 is four characters and gets the length 8. The rest of the field is left as it was, so in
// a zeroed record it stays 0.
void put_string(QByteArray& b, int offset, const QByteArray& v)
{
    b[offset] = char(v.size());
    put_bytes(b, offset + 1, v);
}

void put_le32(QByteArray& b, int offset, qint32 v)
{
    qToLittleEndian(v, b.data() + offset);
}

// The limit is in bytes, but a character is kept whole or dropped. "中文" is four bytes, so a limit
// of 3 keeps "中" and wastes one byte. In "a😀b" a limit of 5 holds the letter and the emoji, while
// 4 leaves just "a". Sixty two-byte characters against 100 keep fifty.
TEST(NavFiles, ShortStringsAreCutOnACharacterBoundary)
{
    // "😀" takes four bytes in GB18030, "中" two.
    struct Case {
        QString text;
        int max;
        QString kept;
    } cases[] = {
        {QStringLiteral("abc"), 10, QStringLiteral("abc")},
        {QStringLiteral("abcdefghijkl"), 10, QStringLiteral("abcdefghij")},
        {QStringLiteral("中文"), 3, QStringLiteral("中")},
        {QStringLiteral("a中"), 2, QStringLiteral("a")},
        {QStringLiteral("😀"), 3, QString()},
        {QStringLiteral("a😀b"), 5, QStringLiteral("a😀")},
        {QStringLiteral("a😀b"), 4, QStringLiteral("a")},
        {QString(60, QChar(0x4E2D)), 100, QString(50, QChar(0x4E2D))},
    };
    for (const Case& c : cases) {
        const QByteArray cut = gb_cut(c.text, c.max);
        EXPECT_LE(cut.size(), c.max) << c.text.toStdString();
        EXPECT_EQ(rv::from_gb18030(cut), c.kept) << c.text.toStdString() << " max " << c.max;
        // Filling the record with 0x7f beforehand makes every byte that put_short_string() fails
        // to write visible. The extra byte is for the length.
        QByteArray rec(c.max + 1, '\x7f');
        put_short_string(rec, 0, c.max, c.text);
        EXPECT_EQ(uchar(rec[0]), cut.size());
        for (qsizetype i = cut.size() + 1; i < rec.size(); ++i)
            EXPECT_EQ(rec[i], '\0') << "unused bytes are written as 0";
    }
}

// Day 0 is 1899-12-30 and the fraction is the time of day, so noon on 2020-05-01 is 43952.5. Below
// zero the two parts have opposite directions: -1.25 is day -1, 1899-12-29, plus a quarter of a
// day forward, which is 06:00. Each case is checked both ways.
TEST(NavFiles, DayCountsOfDates)
{
    struct Case {
        QDateTime at;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {QDateTime(QDate(2020, 5, 1), QTime(12, 0)), 43952.5},
        {QDateTime(QDate(2026, 3, 4), QTime(6, 0)), 46085.25},
        // Before day 0 the fraction still counts forward from midnight.
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(to_day_count(c.at), c.days) << c.at.toString().toStdString();
        QDateTime back;
        ASSERT_TRUE(from_day_count(c.days, back));
        EXPECT_EQ(back, c.at);
    }
    QDateTime ignored;
    // Values that are no date must be refused before they are turned into one. The last of them is
    // the first day of the year 10000, just past the range.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e9, 2958466.0})
        EXPECT_FALSE(from_day_count(bad, ignored)) << bad;
}

// Each text field takes one length byte plus its maximum, which gives the offsets: the kind fills
// 0 to 10, the caption 11 to 111, and eleven integers follow from 112 to 155. The top comes before
// the left. Most integers differ from their neighbours, so fields that were swapped would show.
// Encoding must then give back the same bytes, zeros in the unused parts included.
TEST(NavFiles, MapItemMatchesItsByteLayout)
{
    QByteArray b(map_item_size, '\0');
    put_string(b, 0, "label");
    put_string(b, 11, gb(QStringLiteral("客户资料")));
    const qint32 ints[] = {10, 20, 120, 24, 2, 5, 1, 0x00FF00, 1, 12, 0x0000FF};
    for (int i = 0; i < 11; ++i)
        put_le32(b, 112 + 4 * i, ints[i]);
    put_string(b, 156, gb(QStringLiteral("宋体")));
    put_string(b, 207, "1010");
    put_le32(b, 212, 1);
    put_le32(b, 216, 2);
    put_le32(b, 220, 0x008000);
    put_le32(b, 224, 5);
    put_string(b, 228, gb(QStringLiteral("销售管理.map")));

    Tmap_item_rec m;
    ASSERT_TRUE(decode_map_item(b, m));
    EXPECT_EQ(m.kind, QStringLiteral("label"));
    EXPECT_EQ(m.caption, QStringLiteral("客户资料"));
    EXPECT_EQ(m.top, 10);
    EXPECT_EQ(m.left, 20);
    EXPECT_EQ(m.width, 120);
    EXPECT_EQ(m.height, 24);
    EXPECT_EQ(m.alignment, 2);
    EXPECT_EQ(m.align, 5);
    EXPECT_EQ(m.layout, 1);
    EXPECT_EQ(m.color, 0x00FF00);
    EXPECT_EQ(m.transparent, 1);
    EXPECT_EQ(m.font_size, 12);
    EXPECT_EQ(m.font_color, 0x0000FF);
    EXPECT_EQ(m.font_name, QStringLiteral("宋体"));
    EXPECT_EQ(m.font_style, QStringLiteral("1010"));
    EXPECT_EQ(m.picture_flag, 1);
    EXPECT_EQ(m.pen_width, 2);
    EXPECT_EQ(m.pen_color, 0x008000);
    EXPECT_EQ(m.pen_style, 5);
    EXPECT_EQ(m.link, QStringLiteral("销售管理.map"));
    EXPECT_EQ(encode_map_item(m), b);

    // A length byte beyond its field makes the record damaged, in every field.
    for (const auto& [offset, max] : {std::pair{0, 10}, {11, 100}, {156, 50}, {207, 4}, {228, 79}}) {
        QByteArray bad = b;
        bad[offset] = char(max + 1);
        EXPECT_FALSE(decode_map_item(bad, m)) << offset;
    }
}

TEST(NavFiles, MapFilesReadUpToTheirFirstDamage)
{
    Tmap_item_rec image;
    image.kind = QStringLiteral("image");
    image.picture_flag = 1;
    Tmap_item_rec label;
    label.kind = QStringLiteral("label");
    label.caption = QStringLiteral("标签");
    Tmap_header_rec h;
    h.panel_color = 0x123456;
    h.panel_width = 640;
    h.panel_height = 480;
    // Sizes behind the offsets used below: a 16-byte header, then two picture entries of 8 + 4
    // bytes, so the first item starts at 40. The header's first integer is the block size, 24, and
    // each entry's length sits 4 bytes into it, at 20 for the first.
    const QByteArray good = write_map(h, {"BMxx", "\x89PNG"}, {image, label, image});
    // Header, then the block of two entries (8 + 4 bytes each), then 3 items.
    ASSERT_EQ(good.size(), 16 + 24 + 3 * map_item_size);
    EXPECT_EQ(qFromLittleEndian<qint32>(good.constData()), 24);
    EXPECT_EQ(qFromLittleEndian<qint32>(good.constData() + 20), 4); // first entry's length

    QByteArray bad_string = good;
    bad_string[16 + 24 + map_item_size + 11] = char(101); // the label's caption
    QByteArray negative_entry = good;
    put_le32(negative_entry, 16 + 4, -5);
    QByteArray huge_block = good;
    put_le32(huge_block, 0, 0x7FFFFFFF);

    // What survives depends on whether the reader still knows where the items start. A negative
    // entry length spoils the pictures, but the block size is intact, so all three items are read
    // and just pictures_damaged is set. A block size past the end leaves no place to look, so
    // nothing is read. A bad caption in the second item ends the reading there, and the whole item
    // after it is lost too.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool header, damaged, pictures_damaged;
        int pictures, items;
    } cases[] = {
        {"whole", good, true, false, false, 2, 3},
        {"empty", QByteArray(), false, true, false, 0, 0},
        {"cut header", good.left(10), false, true, false, 0, 0},
        {"header only", good.left(16 + 24), true, false, false, 2, 0},
        {"cut picture block", good.left(16 + 20), true, true, false, 0, 0},
        {"cut last item", good.left(good.size() - 1), true, true, false, 2, 2},
        {"caption too long", bad_string, true, true, false, 2, 1},
        {"negative entry", negative_entry, true, false, true, 0, 3},
        {"block past the end", huge_block, true, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Tmap_file f = parse_map(c.bytes);
        EXPECT_EQ(f.has_header, c.header) << c.name;
        EXPECT_EQ(f.damaged, c.damaged) << c.name;
        EXPECT_EQ(f.pictures_damaged, c.pictures_damaged) << c.name;
        EXPECT_EQ(f.pictures.size(), c.pictures) << c.name;
        EXPECT_EQ(f.items.size(), c.items) << c.name;
    }
    const Tmap_file f = parse_map(good);
    EXPECT_EQ(f.header.panel_color, 0x123456);
    EXPECT_EQ(f.pictures.value(1), QByteArray("\x89PNG"));
    EXPECT_EQ(f.items.value(1).caption, QStringLiteral("标签"));
}

// The fields leave gaps: the sender ends at 20 and the date starts at 24, the title ends at 282
// and the integers start at 284, and bytes 314 and 315 lie between the attachment count and size.
// Encoding must write these as 0 to match the record. The last flag, at 331, is a bare character
// without a length byte.
TEST(NavFiles, IndexRecordMatchesItsByteLayout)
{
    QByteArray b(email_index_size, '\0');
    put_le32(b, 0, 4711);
    put_string(b, 4, "2");
    put_string(b, 6, "1");
    put_string(b, 8, "Y");
    put_string(b, 10, gb(QStringLiteral("系统管理员")));
    const double date = 43952.5; // 2020-05-01 12:00
    QByteArray d(8, '\0');
    std::memcpy(d.data(), &date, 8);
    put_bytes(b, 24, d);
    put_string(b, 32, gb(QStringLiteral("本月销售简报")));
    const quint32 words[] = {100, 6, 106, 8, 114, 2000, 300};
    for (int i = 0; i < 7; ++i)
        qToLittleEndian(words[i], b.data() + 284 + 4 * i);
    qToLittleEndian(quint16(2), b.data() + 312);
    qToLittleEndian(quint32(77), b.data() + 316);
    put_string(b, 320, "admin");
    b[331] = 'N';

    Temail_index_rec r;
    ASSERT_TRUE(decode_index_record(b, r));
    EXPECT_EQ(r.email_id, 4711);
    EXPECT_EQ(r.email_type, QStringLiteral("2"));
    EXPECT_EQ(r.email_grade, QStringLiteral("1"));
    EXPECT_EQ(r.has_att, QStringLiteral("Y"));
    EXPECT_EQ(r.send_nm, QStringLiteral("系统管理员"));
    EXPECT_EQ(r.create_date, QDateTime(QDate(2020, 5, 1), QTime(12, 0)));
    EXPECT_EQ(r.email_title, QStringLiteral("本月销售简报"));
    EXPECT_EQ(r.user_rec_addr, 100u);
    EXPECT_EQ(r.user_rec_size, 6u);
    EXPECT_EQ(r.user_to_addr, 106u);
    EXPECT_EQ(r.user_to_size, 8u);
    EXPECT_EQ(r.data_addr, 114u);
    EXPECT_EQ(r.data_size, 2000u);
    EXPECT_EQ(r.att_addr, 300u);
    EXPECT_EQ(r.att_num, 2);
    EXPECT_EQ(r.att_size, 77u);
    EXPECT_EQ(r.user_no, QStringLiteral("admin"));
    EXPECT_EQ(r.read, 'N');
    EXPECT_EQ(encode_index_record(r), b);

    // Long names and titles are stored cut.
    Temail_index_rec longer = r;
    longer.send_nm = QStringLiteral("一二三四五六七八");  // 16 bytes
    longer.email_title = QString(200, QChar(0x6807)); // 400 bytes
    Temail_index_rec back;
    ASSERT_TRUE(decode_index_record(encode_index_record(longer), back));
    EXPECT_EQ(back.send_nm, QStringLiteral("一二三四五"));
    EXPECT_EQ(back.email_title, QString(125, QChar(0x6807)));

    // Each entry spoils one field of a good record. The text lengths are just over their limits,
    // for example 0xfb, which is 251 against 250. The date's bytes contain zeros, so their count
    // has to be given explicitly.
    struct Damage {
        const char* name;
        int offset;
        QByteArray bytes;
    } damages[] = {
        {"type longer than 1", 4, "\x02"},
        {"sender longer than 10", 10, "\x0b"},
        {"title longer than 250", 32, "\xfb"},
        {"owner longer than 10", 320, "\x0c"},
        {"date not a number", 24, QByteArray("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8)},
    };
    for (const Damage& dmg : damages) {
        QByteArray bad = b;
        put_bytes(bad, dmg.offset, dmg.bytes);
        EXPECT_FALSE(decode_index_record(bad, r)) << dmg.name;
    }
    EXPECT_FALSE(decode_index_record(b.left(335), r));
}

TEST(NavFiles, AttachmentBlocksAreCheckedAgainstBlockAndFile)
{
    const QList<Tattachment_entry> entries = {{QStringLiteral("说明.txt"), '1', "hello"},
                                              {QStringLiteral("chart.png"), '2', "\x89PNGdata"}};
    const QByteArray block = encode_attachment_block(9, entries);
    // guard, count, then per attachment: name length, name, type, data length, data
    ASSERT_EQ(qFromLittleEndian<qint32>(block.constData()), 9);
    ASSERT_EQ(qFromLittleEndian<qint32>(block.constData() + 4), 2);
    ASSERT_EQ(qFromLittleEndian<qint32>(block.constData() + 8), 8); // "说明.txt" in GB18030
    ASSERT_EQ(block.mid(12, 8), gb(QStringLiteral("说明.txt")));
    ASSERT_EQ(block.at(20), '1');
    ASSERT_EQ(qFromLittleEndian<qint32>(block.constData() + 21), 5);

    // Ten bytes in front of the block make positions in the file differ from positions in the
    // block. The first attachment's data start 25 bytes into the block, so data_pos must be 35.
    const QByteArray prefix("0123456789");
    auto read = [&](const QByteArray& bytes, qint64 addr, qint64 size, qint32 id, Tattachment_block& out) {
        QByteArray data = bytes;
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        return read_attachment_block(buf, addr, size, id, out);
    };
    Tattachment_block out;
    ASSERT_TRUE(read(prefix + block, 10, block.size(), 9, out));
    EXPECT_TRUE(out.guard_ok);
    ASSERT_EQ(out.entries.size(), 2);
    EXPECT_EQ(out.entries[0].name, QStringLiteral("说明.txt"));
    EXPECT_EQ(out.entries[0].data_pos, 10 + 25);
    EXPECT_EQ(out.entries[0].data_size, 5);
    EXPECT_TRUE(out.entries[0].data.isEmpty()) << "file data stay in the file";
    EXPECT_EQ(out.entries[1].type, '2');
    EXPECT_EQ(out.entries[1].data, QByteArray("\x89PNGdata"));

    EXPECT_TRUE(read(block, 0, block.size(), 10, out));
    EXPECT_FALSE(out.guard_ok) << "another mail's block: lost, not damaged";

    auto with = [&](int offset, qint32 v) {
        QByteArray b = block;
        put_le32(b, offset, v);
        return b;
    };
    // The limit that counts is the size passed in, not just the end of the file: in the last case
    // the file is whole, but a block one byte smaller no longer holds the second attachment's
    // data. A size of 7 cannot even hold the guard and the count, 8 bytes together.
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 addr, size;
    } bad[] = {
        {"size past the file", block, 0, block.size() + 1},
        {"address past the file", block, block.size() + 5, 8},
        {"negative address", block, -1, 8},
        {"shorter than its head", block, 0, 7},
        {"negative count", with(4, -1), 0, block.size()},
        {"count beyond the block", with(4, 1000000), 0, block.size()},
        {"negative name length", with(8, -3), 0, block.size()},
        {"name past the block", with(8, 100000), 0, block.size()},
        {"data past the block", with(21, 100000), 0, block.size()},
        {"block cut short", block, 0, block.size() - 1},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(read(c.bytes, c.addr, c.size, 9, out)) << c.name;
}

// Both kinds of slash end a folder name, whatever the platform. When nothing usable remains, as
// with "dir/", an empty name or "..", the result is "_", so a caller always gets a name to save
// under.
TEST(NavFiles, AttachmentNamesLoseTheirFolders)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a.txt"), QStringLiteral("a.txt")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("C:\\Windows\\x.dll"), QStringLiteral("x.dll")},
        {QStringLiteral("/abs/y"), QStringLiteral("y")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("dir/"), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
    };
    for (const auto& [stored, saved] : cases)
        EXPECT_EQ(attachment_file_name(stored), saved) << stored.toStdString();
}

} // namespace
