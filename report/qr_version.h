#pragma once
// The QR Code version table at the one error-correction level the symbols use
// (L): symbol size, alignment-pattern centres, codeword counts and the
// error-correction block structure of each of the 40 versions.

#include <vector>

namespace rv::report {

// The error-correction level. Only L exists here: format bits 01, table
// index 0.
class TErrorCorrectionLevel {
public:
    static const TErrorCorrectionLevel& L();
    int bits() const { return bits_; }
    int ordinal() const { return ordinal_; }

private:
    TErrorCorrectionLevel(int bits, int ordinal) : bits_(bits), ordinal_(ordinal) {}
    int bits_;
    int ordinal_;
};

// A group of blocks of equal length.
struct TECB {
    int count = 0;          // blocks in the group
    int data_codewords = 0; // data codewords of each block
};

// The blocks of one version at one level.
struct TECBlocks {
    int ec_codewords_per_block = 0;
    std::vector<TECB> groups; // shorter blocks first

    int num_blocks() const;
    int total_ec_codewords() const;
};

class TVersion {
public:
    // Version 1 to 40; nullptr outside that range.
    static const TVersion* get(int number);

    int number() const { return number_; }
    int dimension() const { return 17 + 4 * number_; }
    const std::vector<int>& alignment_centres() const { return alignment_; }
    int total_codewords() const { return total_codewords_; }
    const TECBlocks& ec_blocks(const TErrorCorrectionLevel& level) const;
    // Data codewords at the level: total minus the error-correction codewords.
    int data_codewords(const TErrorCorrectionLevel& level) const;

    TVersion(int number, std::vector<int> alignment, int total_codewords, TECBlocks l_blocks);

private:
    int number_;
    std::vector<int> alignment_;
    int total_codewords_;
    TECBlocks l_blocks_;
};

} // namespace rv::report
