#pragma once
// The bit buffer and the byte matrix the QR encoder builds its symbols in.

#include <cstdint>
#include <vector>

namespace rv::report {

// A growable sequence of bits; appended values go most significant bit first.
class TBitArray {
public:
    int size() const { return int(bits_.size()); }
    int size_in_bytes() const { return (size() + 7) / 8; }
    bool get(int i) const { return bits_[std::size_t(i)]; }
    void append_bit(bool bit) { bits_.push_back(bit); }
    // The low `num_bits` bits of `value`, highest first (0 to 32 bits).
    void append_bits(std::uint32_t value, int num_bits);
    void append(const TBitArray& other);
    // The bits packed into bytes, the first bit in the top of the first byte;
    // a last partial byte is filled with 0 bits.
    std::vector<std::uint8_t> to_bytes() const;

private:
    std::vector<bool> bits_;
};

// A square or rectangular matrix of modules held as bytes: 0 light, 1 dark,
// 255 not yet set (read as -1). Row-major.
class TByteMatrix {
public:
    static constexpr std::uint8_t empty_cell = 255;

    TByteMatrix() = default;
    TByteMatrix(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // -1 for a cell not yet set, else 0 or 1.
    int get(int x, int y) const
    {
        const std::uint8_t v = cells_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
        return v == empty_cell ? -1 : v;
    }
    void set(int x, int y, int value)
    {
        cells_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] =
            value < 0 ? empty_cell : std::uint8_t(value != 0);
    }
    void set(int x, int y, bool value) { set(x, y, value ? 1 : 0); }
    void clear(std::uint8_t value) { cells_.assign(cells_.size(), value); }
    const std::vector<std::uint8_t>& cells() const { return cells_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> cells_;
};

} // namespace rv::report
