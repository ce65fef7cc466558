// The QR Code encoder: modes, versions and counts of real texts, read back
// by zbarimg; the symbol's function patterns and whole symbols against
// libzint's encoder; the mask penalty on small matrices.

#include "readback.h"
#include "report/qr_matrix.h"
#include "report/qrcode.h"
#include "report/reed_solomon.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zint.h>

#include <memory>

using namespace rv::report;

namespace {

// Whole units are appended and the excess is cut, so the last unit may be partial: "AB1 " to 25
// characters ends in "A". The unit must not be empty, or the loop would not end.
QString repeat_to(const QString& unit, int length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

QByteArray bom(const QByteArray& utf8)
{
    return QByteArray("\xEF\xBB\xBF") + utf8;
}

// A module matrix from rows of '1' (dark) and '0' (light).
TByteMatrix matrix_of(const std::vector<const char*>& rows)
{
    // The width comes from the first row, so there must be at least one row and the others must be
    // as long.
    TByteMatrix m(int(strlen(rows[0])), int(rows.size()));
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            m.set(x, y, rows[std::size_t(y)][x] == '1' ? 1 : 0);
    return m;
}

using ZintPtr = std::unique_ptr<zint_symbol, void (*)(zint_symbol*)>;

// libzint's QR symbol at level L, a given version and mask.
ZintPtr zint_qr(const QByteArray& data, int version, int mask)
{
    // The pointer carries libzint's own delete function, so the symbol is freed wherever the
    // caller lets go of it.
    ZintPtr s(ZBarcode_Create(), ZBarcode_Delete);
    s->symbology = BARCODE_QRCODE;
    // Data mode takes the bytes as given, without reading them as UTF-8.
    s->input_mode = DATA_MODE;
    s->option_1 = 1;
    s->option_2 = version;
    // libzint takes the mask plus one in the bits from 8 up, because zero there leaves the choice
    // to the library: mask 0 becomes 0x100, mask 7 becomes 0x800.
    s->option_3 = (mask + 1) << 8;
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    // Warnings stay below ZINT_ERROR and are accepted. A failure is only recorded here; callers
    // compare the width before they read modules.
    EXPECT_LT(rc, ZINT_ERROR) << s->errtxt;
    return s;
}

// libzint packs eight modules into a byte, the leftmost in the lowest bit: x = 10 is bit 2 of byte
// 1.
bool zint_dark(const zint_symbol& s, int x, int y)
{
    return ((s.encoded_data[y][x >> 3] >> (x & 7)) & 1) != 0;
}

} // namespace

struct ModeCase {
    const char* name;
    QString text;
    int encoding;
    TMode mode;
    int version; // 0: beyond version 40, the empty symbol
    // Counted in the unit of the mode: characters for digits and capitals, bytes in byte mode,
    // where the byte-order mark adds 3.
    int count;
    // Left empty, the expected bytes are worked out from the text in the test.
    QByteArray bytes; // what a reader gets back
};

TEST(QrEncoder, ModesVersionsAndCountsReadBack)
{
    const QString chinese = QStringLiteral("销售单 SO-0001");
    const QString han = QStringLiteral("单");
    // Pairs of cases sit on either side of a capacity limit. Version 1 at level L has 19 data
    // codewords, 152 bits: 41 digits take 4 + 10 + 13 * 10 + 7 = 151, while 42 take 4 + 10 + 140 =
    // 154 and need version 2. Versions 9 and 10 are paired because the character count field
    // widens there. For Chinese, 983 characters make 3 + 2949 = 2952 bytes, within the 2953 of
    // version 40, and one more makes 2955. An explicit mode drops the characters it cannot hold,
    // so the count is that of the filtered text.
    const QList<ModeCase> cases{
        {"digits", "0123456789012345", qeAuto, TMode::Numeric, 1, 16, "0123456789012345"},
        {"digits v1 full", repeat_to("0123456789", 41), qeAuto, TMode::Numeric, 1, 41, {}},
        {"digits v2", repeat_to("0123456789", 42), qeAuto, TMode::Numeric, 2, 42, {}},
        {"digits v9 full", repeat_to("9876543210", 552), qeAuto, TMode::Numeric, 9, 552, {}},
        {"digits v10", repeat_to("9876543210", 553), qeAuto, TMode::Numeric, 10, 553, {}},
        {"digits v40", repeat_to("31415926535", 7089), qeAuto, TMode::Numeric, 40, 7089, {}},
        {"digits beyond v40", repeat_to("31415926535", 7090), qeAuto, TMode::Numeric, 0, 7090, {}},
        {"capitals", "HELLO WORLD $%*+-./:", qeAuto, TMode::Alphanumeric, 1, 20, "HELLO WORLD $%*+-./:"},
        {"capitals v1 full", repeat_to("AB1 ", 25), qeAuto, TMode::Alphanumeric, 1, 25, {}},
        {"capitals v2", repeat_to("AB1 ", 26), qeAuto, TMode::Alphanumeric, 2, 26, {}},
        {"capitals v9 full", repeat_to("RV-ERP/", 335), qeAuto, TMode::Alphanumeric, 9, 335, {}},
        {"capitals v10", repeat_to("RV-ERP/", 336), qeAuto, TMode::Alphanumeric, 10, 336, {}},
        {"capitals v40", repeat_to("QR CODE:", 4296), qeAuto, TMode::Alphanumeric, 40, 4296, {}},
        {"capitals beyond v40", repeat_to("QR CODE:", 4297), qeAuto, TMode::Alphanumeric, 0, 4297, {}},
        {"small letters", "hello world", qeAuto, TMode::Byte, 1, 11, "hello world"},
        {"latin-1", QString::fromUtf8("Grüße, señor ©"), qeAuto, TMode::Byte, 1, 14,
         QString::fromUtf8("Grüße, señor ©").toLatin1()},
        {"latin-1 v1 full", repeat_to("abc", 17), qeAuto, TMode::Byte, 1, 17, {}},
        {"latin-1 v2", repeat_to("abc", 18), qeAuto, TMode::Byte, 2, 18, {}},
        {"latin-1 v9 full", repeat_to("invoice ", 230), qeAuto, TMode::Byte, 9, 230, {}},
        {"latin-1 v10", repeat_to("invoice ", 231), qeAuto, TMode::Byte, 10, 231, {}},
        {"latin-1 v40", repeat_to("order no ", 2953), qeAuto, TMode::Byte, 40, 2953, {}},
        {"latin-1 beyond v40", repeat_to("order no ", 2954), qeAuto, TMode::Byte, 0, 2954, {}},
        {"chinese", chinese, qeAuto, TMode::Byte, 2, 3 + int(chinese.toUtf8().size()), bom(chinese.toUtf8())},
        {"chinese v40", repeat_to(han, 983), qeAuto, TMode::Byte, 40, 3 + 983 * 3, {}},
        {"chinese beyond v40", repeat_to(han, 984), qeAuto, TMode::Byte, 0, 3 + 984 * 3, {}},
        {"empty", "", qeAuto, TMode::Byte, 1, 3, "\xEF\xBB\xBF"},
        {"numeric keeps digits", "12a34", qeNumeric, TMode::Numeric, 1, 4, "1234"},
        {"alphanumeric keeps its set", "ab-CD", qeAlphanumeric, TMode::Alphanumeric, 1, 3, "-CD"},
        {"latin-1 keeps below 256", QStringLiteral("a中b"), qeISO88591, TMode::Byte, 1, 2, "ab"},
        {"utf-8 with mark", "123", qeUTF8BOM, TMode::Byte, 1, 6, "\xEF\xBB\xBF" "123"},
        {"utf-8 without mark", han, qeUTF8, TMode::Byte, 1, 3, han.toUtf8()},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TQRCode qr = TEncoder::encode(c.text, c.encoding);
        EXPECT_EQ(qr.mode, c.mode);
        EXPECT_EQ(qr.count, c.count);
        EXPECT_EQ(qr.version, c.version);

        // The same text then goes through the front class, whose bordered symbol is the one
        // rendered and read back.
        TXQRCode front;
        front.set_qr_encoding(std::uint8_t(c.encoding));
        front.set_qr_text(c.text);
        if (front.generations() == 0)
            front.qr_regenerate(); // the empty text changed nothing
        // Text too long leaves no modules, and the row count is then 0 rather than the 8 of a bare
        // border. There is nothing to render, so the case ends here.
        if (c.version == 0) {
            EXPECT_TRUE(front.qr_modules().empty());
            EXPECT_EQ(front.row_count(), 0);
            continue;
        }
        // A symbol has 17 + 4 * version modules a side, from 21 to 177; the border of 4 on each
        // side adds the 8 below.
        ASSERT_EQ(int(front.qr_modules().size()), 17 + 4 * c.version);
        EXPECT_EQ(front.row_count(), 17 + 4 * c.version + 8);
        EXPECT_EQ(front.col_count(), front.row_count());

        QByteArray expected = c.bytes;
        // Text whose Latin-1 and UTF-8 forms differ is expected as marked UTF-8. That is wrong for
        // accented Latin-1 text, which is encoded without a mark, so such a case must give its own
        // bytes, as "latin-1" does.
        if (expected.isEmpty())
            expected = c.mode == TMode::Byte && c.text.toLatin1() != c.text.toUtf8()
                           ? bom(c.text.toUtf8())
                           : c.text.toLatin1();
        // Version 40 with its border is 185 modules wide: 555 pixels at 3 per module, 740 at 4.
        const int px = c.version > 20 ? 3 : 4;
        EXPECT_EQ(rv::test::zbar_raw(rv::test::render_symbol(front, px), dir, QString::fromLatin1(c.name)),
                  expected);
    }
}

TEST(QrEncoder, FrontClassEdgeCases)
{
    // Created: nothing generated, and the empty text changes nothing.
    TXQRCode fresh;
    EXPECT_EQ(fresh.row_count(), 0);
    EXPECT_EQ(fresh.quiet_zone(), 4);
    fresh.set_qr_text(QString());
    EXPECT_EQ(fresh.row_count(), 0);
    EXPECT_EQ(fresh.generations(), 0);
    // Forcing the build gives the empty text's symbol: version 1.
    fresh.qr_regenerate();
    EXPECT_EQ(fresh.row_count(), 21 + 8);

    TXQRCode qr;
    qr.set_qr_text(QStringLiteral("SO-0001"));
    // Setting the same text again must not build the symbol again.
    qr.set_qr_text(QStringLiteral("SO-0001"));
    EXPECT_EQ(qr.generations(), 1);
    EXPECT_EQ(qr.row_count(), 29);

    struct Zone {
        int value;
        int stored;
        int rows;
    };
    // The zones are set one after another on the same object. Accepted values run from 0 to 100
    // and a refused one leaves the stored value alone, so 101 and -1 keep 4. The side is 21 plus
    // twice the zone: 21, 221 and 25.
    for (const Zone& z : {Zone{101, 4, 29}, Zone{-1, 4, 29}, Zone{0, 0, 21}, Zone{100, 100, 221}, Zone{2, 2, 25}}) {
        SCOPED_TRACE(z.value);
        qr.set_quiet_zone(z.value);
        EXPECT_EQ(qr.quiet_zone(), z.stored);
        EXPECT_EQ(qr.row_count(), z.rows);
        EXPECT_EQ(qr.col_count(), z.rows);
    }
    // One build for the text and one each for 0, 100 and 2.
    EXPECT_EQ(qr.generations(), 4); // 101 and -1 were ignored

    // Reading the bordered symbol: light border, the top-left finder's
    // corner dark, nothing outside.
    qr.set_quiet_zone(4);
    // Positions are row then column and count from the border's corner, so (3, 3) is its last
    // module on the diagonal and (4, 4) the symbol's first. The side is 29, which puts index 29
    // just outside, and positions outside read as light.
    EXPECT_FALSE(qr.is_dark(3, 3));
    EXPECT_TRUE(qr.is_dark(4, 4));
    EXPECT_TRUE(qr.is_dark(4, 4 + 20));  // top-right finder
    EXPECT_TRUE(qr.is_dark(4 + 20, 4));  // bottom-left finder
    EXPECT_FALSE(qr.is_dark(-1, 5));
    EXPECT_FALSE(qr.is_dark(5, 29));
    // The same text as another encoding regenerates.
    qr.set_qr_encoding(qeUTF8BOM);
    // Capitals, digits and the hyphen would fit the alphanumeric set; asking for marked UTF-8
    // forces byte mode all the same.
    EXPECT_EQ(TEncoder::encode(QStringLiteral("SO-0001"), qeUTF8BOM).mode, TMode::Byte);
}

// The function patterns, format and version information of every version
// against libzint's symbols (level L, mask 0), and the modules left for the
// data: the codewords and the remainder bits exactly.
TEST(QrEncoder, FunctionPatternsOfEveryVersionMatchLibzint)
{
    // Indexed by version, so entry 0 only fills the place. These are the bits left over when the
    // data area is not a whole number of codewords.
    const int remainder[41] = {0, 0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
                               4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};
    for (int v = 1; v <= 40; ++v) {
        SCOPED_TRACE(v);
        const TVersion& version = *TVersion::get(v);
        TByteMatrix m(version.dimension(), version.dimension());
        TMatrixUtil::embed_basic_patterns(version, m);
        TMatrixUtil::embed_format_info(TErrorCorrectionLevel::L(), 0, m);
        TMatrixUtil::embed_version_info(version, m);
        int free_cells = 0;
        // What the three calls above leave empty must be exactly the data area. Version 1 has 26
        // codewords and no remainder, 208 cells; version 2 has 44 and 7 bits over, 359 cells.
        for (std::uint8_t c : m.cells())
            free_cells += c == TByteMatrix::empty_cell;
        EXPECT_EQ(free_cells, version.total_codewords() * 8 + remainder[v]);

        // The text does not matter, since data cells are skipped in the comparison, but the mask
        // does: it is part of the format information and must be 0 on both sides.
        const ZintPtr z = zint_qr("1", v, 0);
        ASSERT_EQ(z->width, version.dimension());
        int mismatches = 0;
        // A cell still empty reads as -1 and is passed over; the others must agree in colour.
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                if (m.get(x, y) != -1 && (m.get(x, y) == 1) != zint_dark(*z, x, y))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

// Whole symbols: where libzint encodes the same single segment, it must give
// the same modules at our version and mask (blocks, interleaving, Reed-
// Solomon codewords and placement).
TEST(QrEncoder, WholeSymbolsMatchLibzint)
{
    const QList<QString> texts{
        "01234567",
        repeat_to("0123456789", 300),  // several blocks
        repeat_to("HELLO WORLD ", 1000), // blocks of two lengths
        repeat_to("8", 7089),
        "HELLO WORLD",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString() + " / " + std::to_string(text.size()));
        const TQRCode qr = TEncoder::encode(text, qeAuto);
        // An empty symbol has no version or mask to hand to libzint, so the test stops here in
        // that case.
        ASSERT_FALSE(qr.is_empty());
        // Version and mask are taken from our own result, so a different choice by libzint cannot
        // cause a mismatch. The texts are plain ASCII, for which Latin-1 gives the right bytes.
        const ZintPtr z = zint_qr(text.toLatin1(), qr.version, qr.mask_pattern);
        ASSERT_EQ(z->width, qr.matrix.width());
        // Mismatches are counted and checked once, which avoids a failure message for every module
        // of a large symbol.
        int mismatches = 0;
        for (int y = 0; y < qr.matrix.height(); ++y)
            for (int x = 0; x < qr.matrix.width(); ++x)
                if ((qr.matrix.get(x, y) == 1) != zint_dark(*z, x, y))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(QrEncoder, ReedSolomonCodewords)
{
    // The worked example of the standard: "01234567" at version 1, level M.
    TReedSolomonEncoder rs(TGenericGF::qr_code_field_256());
    const std::vector<std::uint8_t> data{0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                         0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    // The encoder returns the check bytes alone, without the data in front. The same encoder
    // object is asked for 10 of them here and for 7 below.
    const std::vector<std::uint8_t> ec{0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    EXPECT_EQ(rs.encode(data, 10), ec);
    // Data that is all zero has all-zero codewords.
    EXPECT_EQ(rs.encode(std::vector<std::uint8_t>(5, 0), 7), std::vector<std::uint8_t>(7, 0));
}

TEST(QrEncoder, FormatAndVersionBits)
{
    // Level L with masks 0 and 7, and version 7's information.
    EXPECT_EQ(TMatrixUtil::format_info_bits(TErrorCorrectionLevel::L(), 0), 0x77C4);
    // The 15 bits are stored after an exclusive or with 0x5412. Undone, 0x77C4 gives 0x23D6, whose
    // top five bits 01000 are level L and mask 0; 0x6976 gives 0x3D64, with 01111 for mask 7.
    EXPECT_EQ(TMatrixUtil::format_info_bits(TErrorCorrectionLevel::L(), 7), 0x6976);
    // Version 7 is the first to carry this information. The number is 18 bits long with the
    // version in the top six: 0x07C94 >> 12 is 7 and 0x28C69 >> 12 is 40.
    EXPECT_EQ(TMatrixUtil::version_info_bits(7), 0x07C94);
    EXPECT_EQ(TMatrixUtil::version_info_bits(40), 0x28C69);
}

struct PenaltyCase {
    const char* name;
    std::vector<const char*> rows;
    // The four terms are checked one by one, so a failure names its rule, and then as the sum that
    // penalty() returns.
    int runs, blocks, finder, proportion;
};

TEST(QrEncoder, PenaltyTermsOnSmallMatrices)
{
    // A run scores from five modules on: 3, plus 1 for each module more, so seven give 5. Each 2
    // by 2 block of one colour gives 3 and blocks may overlap: a plain 3 by 3 square holds four,
    // 12. In "01111" over "11110" the dark runs are 4 long and must not join across the row's end,
    // while the two shared blocks give 6. The finder-like 1011101 needs four light modules on at
    // least one side inside the matrix and gives 40 once, even with room on both.
    const QList<PenaltyCase> cases{
        {"run of five", {"11111"}, 3, 0, 0, 1},
        {"run of seven", {"1111111"}, 5, 0, 0, 1},
        {"runs end at the row's end", {"01111", "11110"}, 0, 6, 0, 1},
        {"column runs", {"1", "1", "1", "1", "1", "1", "0", "0"}, 4, 0, 0, 0},
        {"light runs count too", {"0000011"}, 3, 0, 0, 0},
        {"one block", {"11", "11"}, 0, 3, 0, 1},
        {"overlapping blocks", {"000", "000", "000"}, 0, 12, 0, 1},
        {"finder-like, light after", {"10111010000"}, 0, 0, 40, 0},
        {"finder-like, light before", {"00001011101"}, 0, 0, 40, 0},
        {"finder-like, light both sides counts once", {"000010111010000"}, 0, 0, 40, 0},
        {"finder-like without room on either side", {"1011101"}, 0, 0, 0, 0},
        {"finder-like, three light after only", {"1011101000"}, 0, 0, 0, 0},
        {"finder-like down a column", {"1", "0", "1", "1", "1", "0", "1", "0", "0", "0", "0"}, 0, 0, 40, 0},
    };
    for (const PenaltyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TByteMatrix m = matrix_of(c.rows);
        EXPECT_EQ(TMaskUtil::rule1_runs(m), c.runs);
        EXPECT_EQ(TMaskUtil::rule2_blocks(m), c.blocks);
        EXPECT_EQ(TMaskUtil::rule3_finder_like(m), c.finder);
        EXPECT_EQ(TMaskUtil::rule4_dark_proportion(m), c.proportion);
        EXPECT_EQ(TMaskUtil::penalty(m), c.runs + c.blocks + c.finder + c.proportion);
    }
}

// The ties are the point: 25 and 75 dark modules give 25 / 50 = 0.5, which rounds to 0, while 24
// and 76 give 0.52 and round to 1. Rounding halves up would give 1 in all four cases.
TEST(QrEncoder, DarkProportionRoundsHalfToEven)
{
    struct Case {
        int dark;
        int expected;
    };
    // 100 modules: the term is |dark - 50| / 50 rounded halves to even.
    for (const Case& c : {Case{0, 1}, Case{24, 1}, Case{25, 0}, Case{50, 0}, Case{75, 0}, Case{76, 1}, Case{100, 1}}) {
        SCOPED_TRACE(c.dark);
        TByteMatrix m(10, 10);
        // The dark modules are filled row by row; their arrangement does not matter, since the
        // term depends only on their number.
        for (int i = 0; i < 100; ++i)
            m.set(i % 10, i / 10, i < c.dark);
        EXPECT_EQ(TMaskUtil::rule4_dark_proportion(m), c.expected);
    }
}

TEST(QrEncoder, EqualLowestPenaltiesKeepTheLowerMask)
{
    // Texts whose symbols have two masks at the lowest penalty.
    int ties = 0;
    // The search stops after three ties or 400 numbers. The largest, 399 * 7919 = 3159681, stays
    // well inside an int.
    for (int n = 0; n < 400 && ties < 3; ++n) {
        const QString text = QString::number(n * 7919);
        const TQRCode qr = TEncoder::encode(text, qeAuto);
        int bits_count = 0;
        TBitArray bits;
        // The bit stream is put together again from the encoder's own parts, in the order a reader
        // expects: mode, count, data, terminator and padding, then the error correction. The width
        // of the count field depends on both mode and version, so the version chosen by encode()
        // is reused.
        bits.append_bits(std::uint32_t(TEncoder::mode_indicator(qr.mode)), 4);
        bits.append_bits(std::uint32_t(qr.count), TEncoder::character_count_bits(qr.mode, qr.version));
        bits.append(TEncoder::data_bits(text, qr.mode, qeUTF8BOM, &bits_count));
        const TVersion& version = *TVersion::get(qr.version);
        TEncoder::terminate_bits(version.data_codewords(TErrorCorrectionLevel::L()), bits);
        const TBitArray final_bits = TEncoder::interleave_with_ec_bytes(bits, version);
        int penalties[8];
        for (int mask = 0; mask < 8; ++mask) {
            TByteMatrix m;
            // Each mask gets a matrix of its own, since masking changes the data modules and the
            // penalty must be that of the finished symbol.
            TMatrixUtil::build_matrix(final_bits, TErrorCorrectionLevel::L(), version, mask, m);
            penalties[mask] = TMaskUtil::penalty(m);
        }
        const int lowest = *std::min_element(penalties, penalties + 8);
        int first = -1, holders = 0;
        for (int mask = 0; mask < 8; ++mask)
            if (penalties[mask] == lowest) {
                ++holders;
                // Only the first holder is kept, so the result is the lowest mask number among
                // equals.
                if (first < 0)
                    first = mask;
            }
        // Checked for each text, tied or not: the encoder must pick the lowest penalty in either
        // case.
        EXPECT_EQ(qr.mask_pattern, first) << text.toStdString();
        if (holders > 1)
            ++ties;
    }
    // Without a tie the loop would pass without having tested the rule in this test's name.
    EXPECT_GT(ties, 0) << "no text with two masks at the lowest penalty was found";
}
