/*
 * Maps doubles to words whose unsigned order is the numbers' order, and sorts packed keys by
 * counting passes from the least significant differing byte to the most. Each pass is stable, so
 * equal keys end in the order they came in. Input already in order returns before a buffer is
 * allocated.
 */
#include "platform/data/key_order.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace rv::keyorder {

quint64 doubleKey(double v)
{
    if (std::isnan(v))
        return ~quint64(0);
    // Minus zero equals zero, so this clears its sign bit; otherwise it would get a key just below
    // that of plus zero.
    if (v == 0)
        v = 0.0;
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // For example 1.0 has bits 0x3FF0... and key 0xBFF0..., while -1.0 has bits 0xBFF0... and key
    // 0x400F..., which is smaller.
    constexpr quint64 sign = quint64(1) << 63;
    // Negative numbers count down as their bits count up.
    return (bits & sign) ? ~bits : bits ^ sign;
}

template <int W>
bool sortKeyed(std::vector<Keyed<W>>& keys, const std::function<bool()>& goOn)
{
    const size_t n = keys.size();
    if (n < 2)
        return true;
    {
        size_t i = 1;
        while (i < n && !keysLess(keys[i], keys[i - 1]))
            ++i;
        if (i == n)
            return true;
    }
    // Only the bytes in which some keys differ decide: codes share their
    // first units, numbers their high bytes, texts their units' high bytes.
    std::array<quint64, W> ors{}, ands;
    ands.fill(~quint64(0));
    for (const Keyed<W>& e : keys)
        for (size_t w = 0; w < size_t(W); ++w) {
            ors[w] |= e.k[w];
            ands[w] &= e.k[w];
        }
    struct Digit {
        int word, shift;
    };
    std::vector<Digit> digits; // the least significant first
    for (int w = W - 1; w >= 0; --w) {
        // A bit set here is 1 in some key and 0 in another. Bytes 0x41 and 0x43 give 0x02, so that
        // byte gets a pass.
        const quint64 differ = ors[size_t(w)] ^ ands[size_t(w)];
        for (int b = 0; b < 8; ++b)
            if ((differ >> (8 * b)) & 0xff)
                digits.push_back({w, 8 * b});
    }
    if (goOn && !goOn())
        return false;
    std::vector<std::array<std::uint32_t, 256>> counts(digits.size());
    for (const Keyed<W>& e : keys)
        for (size_t d = 0; d < digits.size(); ++d)
            ++counts[d][(e.k[size_t(digits[d].word)] >> digits[d].shift) & 0xff];
    std::unique_ptr<Keyed<W>[]> other(new Keyed<W>[n]);
    Keyed<W>* from = keys.data();
    Keyed<W>* to = other.get();
    for (size_t d = 0; d < digits.size(); ++d) {
        if (goOn && !goOn())
            return false;
        std::array<std::uint32_t, 256> at;
        std::uint32_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            at[size_t(b)] = sum;
            sum += counts[d][size_t(b)];
        }
        const size_t word = size_t(digits[d].word);
        const int shift = digits[d].shift;
        for (size_t i = 0; i < n; ++i) {
            const Keyed<W>& e = from[i];
            to[at[(e.k[word] >> shift) & 0xff]++] = e;
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in the second buffer.
    if (from != keys.data())
        std::copy(from, from + n, keys.data());
    return true;
}

template bool sortKeyed<1>(std::vector<Keyed<1>>&, const std::function<bool()>&);
template bool sortKeyed<4>(std::vector<Keyed<4>>&, const std::function<bool()>&);

} // namespace rv::keyorder
