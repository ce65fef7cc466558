/*
 * Builds the module matrix of a QR symbol and scores finished matrices for mask choice.
 * build_matrix starts with every cell unset, lays down the fixed patterns, the format bits and the
 * version bits, and then pours the data into whatever is still unset. That unset mark is the only
 * record of which modules belong to data, so the data step has to come last. The mask condition is
 * applied as each data bit is placed, and the penalty functions only read a matrix.
 */
#include "report/qr_matrix.h"

#include <cstdlib>

namespace rv::report {

// --- bits and matrix -------------------------------------------------------

void TBitArray::append_bits(std::uint32_t value, int num_bits)
{
    // Value 5 in 4 bits appends 0, 1, 0, 1; a count of 0 appends nothing.
    for (int i = num_bits - 1; i >= 0; --i)
        bits_.push_back(((value >> i) & 1u) != 0);
}

void TBitArray::append(const TBitArray& other)
{
    bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
}

std::vector<std::uint8_t> TBitArray::to_bytes() const
{
    std::vector<std::uint8_t> bytes(std::size_t(size_in_bytes()), 0);
    // Bit 9 goes to byte 1 under mask 0x40, so ten bits make two bytes with the low six bits of
    // the second left at 0.
    for (int i = 0; i < size(); ++i)
        if (bits_[std::size_t(i)])
            bytes[std::size_t(i / 8)] |= std::uint8_t(0x80u >> (i % 8));
    return bytes;
}

TByteMatrix::TByteMatrix(int width, int height)
    : width_(width), height_(height), cells_(std::size_t(width) * std::size_t(height), empty_cell)
{
}

// --- masks and penalty -----------------------------------------------------

bool TMaskUtil::data_mask_bit(int pattern, int x, int y)
{
    // i is the row, j the column, as the standard writes the conditions.
    const int i = y, j = x;
    // Coordinates count from 0 at the top left. In pattern 5 both remainders must be 0, so it
    // inverts where i * j is a multiple of 6. A pattern outside 0 to 7 inverts nothing.
    switch (pattern) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default: return false;
    }
}

namespace {

// One loop serves both directions: with rows set, a is the row and b the column, otherwise the
// reverse. The starting colour -2 equals no cell value, not even the -1 of an unset cell, so the
// first cell always opens a new run.
int runs_along(const TByteMatrix& m, bool rows)
{
    const int outer = rows ? m.height() : m.width();
    const int inner = rows ? m.width() : m.height();
    int penalty = 0;
    for (int a = 0; a < outer; ++a) {
        int run = 0;
        int colour = -2;
        for (int b = 0; b < inner; ++b) {
            const int c = rows ? m.get(b, a) : m.get(a, b);
            if (c == colour) {
                ++run;
            } else {
                if (run >= 5)
                    penalty += 3 + (run - 5);
                colour = c;
                run = 1;
            }
        }
        // A run that reaches the edge meets no colour change, so it is scored here. Seven equal
        // modules give 3 + 2 = 5.
        if (run >= 5)
            penalty += 3 + (run - 5);
    }
    return penalty;
}

} // namespace

int TMaskUtil::rule1_runs(const TByteMatrix& m)
{
    return runs_along(m, true) + runs_along(m, false);
}

int TMaskUtil::rule2_blocks(const TByteMatrix& m)
{
    int penalty = 0;
    // A 3 x 3 area of one colour holds four such squares and scores 12.
    for (int y = 0; y + 1 < m.height(); ++y)
        for (int x = 0; x + 1 < m.width(); ++x) {
            const int c = m.get(x, y);
            if (c == m.get(x + 1, y) && c == m.get(x, y + 1) && c == m.get(x + 1, y + 1))
                penalty += 3;
        }
    return penalty;
}

int TMaskUtil::rule3_finder_like(const TByteMatrix& m)
{
    static const int pattern[7] = {1, 0, 1, 1, 1, 0, 1};
    int penalty = 0;
    for (int dir = 0; dir < 2; ++dir) {
        const bool rows = dir == 0;
        const int outer = rows ? m.height() : m.width();
        const int inner = rows ? m.width() : m.height();
        auto at = [&](int a, int b) { return rows ? m.get(b, a) : m.get(a, b); };
        // A range that leaves the symbol fails, so the area outside does not count as light.
        auto light_run = [&](int a, int from, int to) { // [from, to), inside the symbol
            if (from < 0 || to > inner)
                return false;
            for (int b = from; b < to; ++b)
                if (at(a, b) != 0)
                    return false;
            return true;
        };
        for (int a = 0; a < outer; ++a)
            for (int b = 0; b + 7 <= inner; ++b) {
                bool match = true;
                for (int k = 0; k < 7 && match; ++k)
                    match = at(a, b + k) == pattern[k];
                // A match with light modules on both sides still scores 40 once.
                if (match && (light_run(a, b + 7, b + 11) || light_run(a, b - 4, b)))
                    penalty += 40;
            }
    }
    return penalty;
}

int TMaskUtil::rule4_dark_proportion(const TByteMatrix& m)
{
    // Integers keep the threshold exact: of 441 modules, 331 dark gives 2 * 221 = 442 and scores
    // 1, while 330 gives 438 and scores 0.
    long long dark = 0;
    const long long total = (long long)m.width() * m.height();
    if (total == 0)
        return 0;
    for (std::uint8_t c : m.cells())
        if (c == 1)
            ++dark;
    // |dark/total*100 - 50| / 50 = |2*dark - total| / total, which lies in
    // [0, 1]; rounded half to even it is 1 exactly when it exceeds one half.
    const long long twice_deviation = 2 * std::llabs(2 * dark - total);
    return twice_deviation > total ? 1 : 0;
}

int TMaskUtil::penalty(const TByteMatrix& m)
{
    return rule1_runs(m) + rule2_blocks(m) + rule3_finder_like(m) + rule4_dark_proportion(m);
}

// --- building the matrix ---------------------------------------------------

namespace {

// Remainder of a polynomial division over single bits, where subtraction is XOR. The generator's
// degree is the position of its top bit, 10 for 0x537 and 12 for 0x1F25; value is shifted up by
// that much, leaving room for the caller to OR the remainder in.
int bch_code(int value, int generator)
{
    int gen_degree = 0;
    for (int g = generator; g > 1; g >>= 1)
        ++gen_degree;
    int v = value << gen_degree;
    // Each set bit from the top down is cancelled by the generator aligned to it, until only bits
    // below the degree remain.
    for (int bit = 31; bit >= gen_degree; --bit)
        if (v & (1 << bit))
            v ^= generator << (bit - gen_degree);
    return v;
}

void embed_finder(int left, int top, TByteMatrix& m)
{
    // The range runs one module past the 7 x 7 pattern on each side to set the light separator as
    // well, which keeps data out of it. Parts beyond the symbol's edge are skipped.
    for (int dy = -1; dy <= 7; ++dy)
        for (int dx = -1; dx <= 7; ++dx) {
            const int x = left + dx, y = top + dy;
            if (x < 0 || y < 0 || x >= m.width() || y >= m.height())
                continue;
            bool dark = false;
            if (dx >= 0 && dx <= 6 && dy >= 0 && dy <= 6) {
                const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
                dark = ring != 2; // 3: outer ring, 2: light ring, 0-1: centre
            }
            m.set(x, y, dark);
        }
}

void embed_alignment(int cx, int cy, TByteMatrix& m)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            m.set(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
}

} // namespace

int TMatrixUtil::format_info_bits(const TErrorCorrectionLevel& level, int mask_pattern)
{
    // For level L, whose bits are 01, and mask 0, data is 8, the remainder is 0x3D6, and 0x23D6 ^
    // 0x5412 gives 0x77C4.
    const int data = (level.bits() << 3) | (mask_pattern & 7);
    return ((data << 10) | bch_code(data, 0x537)) ^ 0x5412;
}

int TMatrixUtil::version_info_bits(int version)
{
    return (version << 12) | bch_code(version, 0x1F25);
}

void TMatrixUtil::embed_basic_patterns(const TVersion& version, TByteMatrix& m)
{
    const int n = m.width();
    embed_finder(0, 0, m);
    embed_finder(n - 7, 0, m);
    embed_finder(0, n - 7, m);
    // Timing lines run between the finder separators, dark on even positions. Alignment patterns
    // centred on row or column 6 overwrite part of them with the same colours, since the centres
    // are even numbers.
    for (int i = 8; i < n - 8; ++i) {
        m.set(i, 6, i % 2 == 0);
        m.set(6, i, i % 2 == 0);
    }
    // Alignment patterns on every pair of centres except the three that
    // would cover a finder pattern.
    const auto& centres = version.alignment_centres();
    // Version 1 has no centres, so last is -1 and the loops do not run. Version 2 has 6 and 18,
    // and only the pair (18, 18) survives the exceptions.
    const int last = int(centres.size()) - 1;
    for (int i = 0; i <= last; ++i)
        for (int j = 0; j <= last; ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0))
                continue;
            embed_alignment(centres[std::size_t(i)], centres[std::size_t(j)], m);
        }
    m.set(8, n - 8, true); // the dark module
}

void TMatrixUtil::embed_format_info(const TErrorCorrectionLevel& level, int mask_pattern, TByteMatrix& m)
{
    const int n = m.width();
    const int bits = format_info_bits(level, mask_pattern);
    // Bit 0 is the lowest. The first copy steps over row 6 and column 6, which belong to the
    // timing lines: bits 6 and 7 land in rows 7 and 8, bit 8 in column 7, and bits 9 to 14 in
    // columns 5 to 0. The second copy resumes at row n - 7 with bit 8, leaving the dark module at
    // n - 8 alone.
    for (int i = 0; i < 15; ++i) {
        const bool bit = (bits >> i) & 1;
        // Around the top-left finder: up column 8, then along row 8.
        if (i < 6)
            m.set(8, i, bit);
        else if (i < 8)
            m.set(8, i + 1, bit);
        else if (i == 8)
            m.set(7, 8, bit);
        else
            m.set(14 - i, 8, bit);
        // The second copy: row 8 at the top right, column 8 at the bottom left.
        if (i < 8)
            m.set(n - 1 - i, 8, bit);
        else
            m.set(8, n - 15 + i, bit);
    }
}

void TMatrixUtil::embed_version_info(const TVersion& version, TByteMatrix& m)
{
    // Symbols below version 7 carry no version information, and these modules stay free for data.
    if (version.number() < 7)
        return;
    const int n = m.width();
    const int bits = version_info_bits(version.number());
    for (int i = 0; i < 18; ++i) {
        const bool bit = (bits >> i) & 1;
        // Each block is 3 modules by 6. For version 7, n is 45 and a runs from 34 to 36, ending
        // just before the separator at 37.
        const int a = n - 11 + i % 3;
        const int b = i / 3;
        m.set(a, b, bit); // the block left of the top-right finder
        m.set(b, a, bit); // the block above the bottom-left finder
    }
}

// Fills the unset modules in column pairs from the right edge, alternately upward and downward,
// taking the right module of a pair before the left.
void TMatrixUtil::embed_data_bits(const TBitArray& data_bits, int mask_pattern, TByteMatrix& m)
{
    const int n = m.width();
    int index = 0;
    bool upward = true;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5; // the vertical timing pattern is skipped as a whole column
        for (int step = 0; step < n; ++step) {
            const int y = upward ? n - 1 - step : step;
            for (int k = 0; k < 2; ++k) {
                const int x = right - k;
                // Modules set earlier are passed over without using up a data bit.
                if (m.get(x, y) != -1)
                    continue;
                // Modules left after the last codeword take a 0 bit, which is still masked.
                // Version 2 has 359 free modules for 44 * 8 = 352 bits, so seven are filled this
                // way.
                bool bit = index < data_bits.size() ? data_bits.get(index) : false;
                ++index;
                if (TMaskUtil::data_mask_bit(mask_pattern, x, y))
                    bit = !bit;
                m.set(x, y, bit);
            }
        }
        upward = !upward;
    }
}

void TMatrixUtil::build_matrix(const TBitArray& data_bits, const TErrorCorrectionLevel& level,
                               const TVersion& version, int mask_pattern, TByteMatrix& matrix)
{
    // A new matrix drops whatever the caller's object held, so the same object can be reused for
    // one mask after another.
    matrix = TByteMatrix(version.dimension(), version.dimension());
    embed_basic_patterns(version, matrix);
    embed_format_info(level, mask_pattern, matrix);
    embed_version_info(version, matrix);
    embed_data_bits(data_bits, mask_pattern, matrix);
}

} // namespace rv::report
