#pragma once
// Rows ordered by keys packed into 64-bit words (a number's bits, the first
// units of a text), compared as unsigned numbers word by word. A click on a
// grid's header orders a million of them: sorting by the bytes that differ
// (a radix sort) costs a few passes over the keys where a comparison sort
// costs twenty compares a row, and keys that come in order already (rows
// read "order by" that column) cost one look.

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace rv::keyorder {

// One row's key; pos is its place among the rows, which decides between
// equal keys.
template <int W>
struct Keyed {
    std::array<quint64, W> k;
    std::uint32_t pos;
};

template <int W>
inline bool keysLess(const Keyed<W>& a, const Keyed<W>& b)
{
    for (int i = 0; i < W; ++i)
        if (a.k[size_t(i)] != b.k[size_t(i)])
            return a.k[size_t(i)] < b.k[size_t(i)];
    return false;
}

template <int W>
inline bool keysEqual(const Keyed<W>& a, const Keyed<W>& b)
{
    return a.k == b.k;
}

// Orders keyed rows, given in the order of their pos, by key, equal keys
// keeping that order. goOn is asked between the passes over the keys (each
// a few milliseconds at a million rows); false from it leaves the keys in
// some order and returns false.
template <int W>
bool sortKeyed(std::vector<Keyed<W>>& keys, const std::function<bool()>& goOn = {});

extern template bool sortKeyed<1>(std::vector<Keyed<1>>&, const std::function<bool()>&);
extern template bool sortKeyed<4>(std::vector<Keyed<4>>&, const std::function<bool()>&);

// The key of a number: its order as an unsigned word.
inline quint64 intKey(qint64 v)
{
    return quint64(v) ^ (quint64(1) << 63);
}
// Zero of either sign is one key; a NaN, which compares with nothing,
// comes last.
quint64 doubleKey(double v);

} // namespace rv::keyorder
