/*
 * Holds the table of the 40 QR versions with their alignment centres, codeword totals and level L
 * block layout. TVersion::get builds the table on first use and hands out pointers into it. The
 * remaining figures are derived from a row: the block counts give the error correction total, and
 * subtracting that from all codewords gives the room for data.
 */
#include "report/qr_version.h"

namespace rv::report {

const TErrorCorrectionLevel& TErrorCorrectionLevel::L()
{
    // Built on the first call and shared afterwards; 0b01 is the level's two-bit value in the
    // format information.
    static const TErrorCorrectionLevel level(0b01, 0);
    return level;
}

int TECBlocks::num_blocks() const
{
    // Groups differ in block length, so their counts are added: {2, 68} and {2, 69} make 4 blocks.
    int n = 0;
    for (const TECB& g : groups)
        n += g.count;
    return n;
}

int TECBlocks::total_ec_codewords() const
{
    return ec_codewords_per_block * num_blocks();
}

TVersion::TVersion(int number, std::vector<int> alignment, int total_codewords, TECBlocks l_blocks)
    : number_(number), alignment_(std::move(alignment)), total_codewords_(total_codewords),
      l_blocks_(std::move(l_blocks))
{
}

const TECBlocks& TVersion::ec_blocks(const TErrorCorrectionLevel&) const
{
    // A version stores the blocks of level L alone, so the argument has no influence on the
    // result.
    return l_blocks_;
}

int TVersion::data_codewords(const TErrorCorrectionLevel& level) const
{
    // Version 10 has 346 codewords and 4 blocks with 18 for error correction each: 346 - 72 = 274,
    // which equals 2 * 68 + 2 * 69.
    return total_codewords_ - ec_blocks(level).total_ec_codewords();
}

namespace {

std::vector<TVersion> build_versions()
{
    // version, alignment centres, total codewords, level L: EC codewords per
    // block, then (block count, data codewords) per group.
    std::vector<TVersion> v;
    v.reserve(40);
    auto add = [&v](std::vector<int> align, int total, int ec, std::vector<TECB> groups) {
        // The version number comes from the position in the table, so the rows below must stay in
        // order with none left out.
        v.emplace_back(int(v.size()) + 1, std::move(align), total, TECBlocks{ec, std::move(groups)});
    };
    add({}, 26, 7, {{1, 19}});
    add({6, 18}, 44, 10, {{1, 34}});
    add({6, 22}, 70, 15, {{1, 55}});
    add({6, 26}, 100, 20, {{1, 80}});
    add({6, 30}, 134, 26, {{1, 108}});
    add({6, 34}, 172, 18, {{2, 68}});
    add({6, 22, 38}, 196, 20, {{2, 78}});
    add({6, 24, 42}, 242, 24, {{2, 97}});
    add({6, 26, 46}, 292, 30, {{2, 116}});
    // Where a row has two groups, blocks of the second hold one data codeword more. In every row
    // the total must equal the sum of count * (data + EC); here 2 * 86 + 2 * 87 = 346.
    add({6, 28, 50}, 346, 18, {{2, 68}, {2, 69}});
    add({6, 30, 54}, 404, 20, {{4, 81}});
    add({6, 32, 58}, 466, 24, {{2, 92}, {2, 93}});
    add({6, 34, 62}, 532, 26, {{4, 107}});
    add({6, 26, 46, 66}, 581, 30, {{3, 115}, {1, 116}});
    add({6, 26, 48, 70}, 655, 22, {{5, 87}, {1, 88}});
    add({6, 26, 50, 74}, 733, 24, {{5, 98}, {1, 99}});
    add({6, 30, 54, 78}, 815, 28, {{1, 107}, {5, 108}});
    add({6, 30, 56, 82}, 901, 30, {{5, 120}, {1, 121}});
    add({6, 30, 58, 86}, 991, 28, {{3, 113}, {4, 114}});
    add({6, 34, 62, 90}, 1085, 28, {{3, 107}, {5, 108}});
    add({6, 28, 50, 72, 94}, 1156, 28, {{4, 116}, {4, 117}});
    add({6, 26, 50, 74, 98}, 1258, 28, {{2, 111}, {7, 112}});
    add({6, 30, 54, 78, 102}, 1364, 30, {{4, 121}, {5, 122}});
    add({6, 28, 54, 80, 106}, 1474, 30, {{6, 117}, {4, 118}});
    add({6, 32, 58, 84, 110}, 1588, 26, {{8, 106}, {4, 107}});
    add({6, 30, 58, 86, 114}, 1706, 28, {{10, 114}, {2, 115}});
    add({6, 34, 62, 90, 118}, 1828, 30, {{8, 122}, {4, 123}});
    add({6, 26, 50, 74, 98, 122}, 1921, 30, {{3, 117}, {10, 118}});
    add({6, 30, 54, 78, 102, 126}, 2051, 30, {{7, 116}, {7, 117}});
    add({6, 26, 52, 78, 104, 130}, 2185, 30, {{5, 115}, {10, 116}});
    add({6, 30, 56, 82, 108, 134}, 2323, 30, {{13, 115}, {3, 116}});
    add({6, 34, 60, 86, 112, 138}, 2465, 30, {{17, 115}});
    add({6, 30, 58, 86, 114, 142}, 2611, 30, {{17, 115}, {1, 116}});
    add({6, 34, 62, 90, 118, 146}, 2761, 30, {{13, 115}, {6, 116}});
    add({6, 30, 54, 78, 102, 126, 150}, 2876, 30, {{12, 121}, {7, 122}});
    add({6, 24, 50, 76, 102, 128, 154}, 3034, 30, {{6, 121}, {14, 122}});
    add({6, 28, 54, 80, 106, 132, 158}, 3196, 30, {{17, 122}, {4, 123}});
    add({6, 32, 58, 84, 110, 136, 162}, 3362, 30, {{4, 122}, {18, 123}});
    add({6, 26, 54, 82, 110, 138, 166}, 3532, 30, {{20, 117}, {4, 118}});
    add({6, 30, 58, 86, 114, 142, 170}, 3706, 30, {{19, 118}, {6, 119}});
    return v;
}

} // namespace

const TVersion* TVersion::get(int number)
{
    // The table is constant once built, so returned pointers stay valid until the program's static
    // objects are destroyed. Numbers outside 1 to 40 give nullptr, which callers have to check.
    static const std::vector<TVersion> versions = build_versions();
    if (number < 1 || number > int(versions.size()))
        return nullptr;
    return &versions[number - 1];
}

} // namespace rv::report
