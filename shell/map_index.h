#pragma once
// Where the items of a navigation map lie, so that the item under the mouse
// and the items a repaint touches are found without walking all of them.

#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Levels of square buckets, each level's four times as wide as the one
// below. An item goes to the lowest level whose buckets are at least as wide
// and as high as the item, where it lies in at most four of them; a point
// looks at one bucket a level, a rectangle at the buckets it covers.
class Tmap_index {
public:
    // Indexes rects[i] as item i; a later item lies above an earlier one.
    void build(const std::vector<QRect>& rects);
    void clear();
    int count() const { return m_count; }
    // Bytes it holds.
    qint64 memory() const { return qint64(m_entries.capacity() * sizeof(Entry)); }
    // The last item whose rectangle contains pos; -1 when there is none.
    int topmost_at(QPoint pos) const;
    // The items whose rectangles intersect r, in ascending order.
    std::vector<int> intersecting(const QRect& r) const;

private:
    static constexpr int levels = 7;
    // The rectangle is kept beside its bucket's key: a bucket is read as
    // one run of memory.
    struct Entry {
        std::uint64_t key;
        QRect rect;
        int item;
    };
    using Iter = std::vector<Entry>::const_iterator;
    static std::uint64_t key_of(int level, int cx, int cy);
    static bool key_below(const Entry& e, std::uint64_t key);
    // The entries of a level, in key order.
    std::pair<Iter, Iter> level_entries(int level) const;
    int m_count = 0;
    std::vector<Entry> m_entries;                // by key, then item
    std::array<std::size_t, levels + 1> m_level{}; // where each level's entries begin
};
