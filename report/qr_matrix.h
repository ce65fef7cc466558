#pragma once
// Building the module matrix of a QR Code symbol: function patterns, format
// and version information, data bits under a mask, and the mask penalty.

#include "report/qr_bits.h"
#include "report/qr_version.h"

namespace rv::report {

class TMaskUtil {
public:
    // Whether the data mask `pattern` (0 to 7) inverts the module at column
    // x, row y.
    static bool data_mask_bit(int pattern, int x, int y);

    // The penalty terms of a complete matrix. Runs of five or more modules of
    // one colour along rows, then along columns: 3 plus 1 per module beyond
    // five.
    static int rule1_runs(const TByteMatrix& m);
    // Every 2 x 2 square of one colour: 3 (overlapping squares each count).
    static int rule2_blocks(const TByteMatrix& m);
    // Dark-light-dark-dark-dark-light-dark with four light modules inside the
    // symbol after it or, failing that, before it: 40 per position and
    // direction.
    static int rule3_finder_like(const TByteMatrix& m);
    // Round(|dark percentage - 50| / 50), halves to even: 1 below 25 % or
    // above 75 % dark, else 0.
    static int rule4_dark_proportion(const TByteMatrix& m);
    static int penalty(const TByteMatrix& m);
};

class TMatrixUtil {
public:
    // The whole symbol for the interleaved codewords `data_bits`.
    static void build_matrix(const TBitArray& data_bits, const TErrorCorrectionLevel& level,
                             const TVersion& version, int mask_pattern, TByteMatrix& matrix);

    // The 15 format bits of a level and mask: BCH(15,5), generator 0x537,
    // masked with 0x5412.
    static int format_info_bits(const TErrorCorrectionLevel& level, int mask_pattern);
    // The 18 version bits: BCH(18,6), generator 0x1F25.
    static int version_info_bits(int version);

    // The steps of build_matrix, usable one by one.
    static void embed_basic_patterns(const TVersion& version, TByteMatrix& matrix);
    static void embed_format_info(const TErrorCorrectionLevel& level, int mask_pattern, TByteMatrix& matrix);
    static void embed_version_info(const TVersion& version, TByteMatrix& matrix);
    static void embed_data_bits(const TBitArray& data_bits, int mask_pattern, TByteMatrix& matrix);
};

} // namespace rv::report
