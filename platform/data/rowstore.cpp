/*
 * Keeps dataset rows as single reference-counted memory blocks and converts between those blocks
 * and QVariant values. RowBuilder assembles a row in a buffer at the offsets RowLayout computed
 * from the field definitions, finish copies it into a block from RowBuf::alloc, and RowLayout
 * reads and compares it there in place. Small blocks are carved from a chunk of the thread's
 * innermost RowArenaScope, others come from the heap, and a word ahead of the block tells release
 * which it was. Scopes belong to one thread, while the stock of idle chunks is shared by the
 * process under a mutex. coerceValue brings outside values to a column's type first, because
 * setVariant does not rescale or report bad input.
 */
#include "platform/data/rowstore.h"

#include "platform/data/rowarena.h"
#include "platform/sys/process.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

namespace rv {

// Every row block is preceded by one word: the chunk it was carved from
// (see rowarena.h), or null for a block of its own from the heap.
namespace {
// Eight bytes whatever the pointer size, so a RowBuf starts at the same distance from its block on
// each platform.
constexpr std::size_t kWord = 8;
static_assert(sizeof(RowChunk*) <= kWord, "the chunk word holds a pointer");
static_assert(sizeof(RowBuf) % 4 == 0, "row blocks stay aligned after the chunk word");

// Takes the start of the block, that is the address kWord bytes before the RowBuf, not the RowBuf
// itself.
RowChunk* chunkOf(const void* mem)
{
    RowChunk* c;
    std::memcpy(&c, mem, sizeof c);
    return c;
}
} // namespace

// Returns a block with a reference count of one and its data bytes uninitialized; the caller fills
// them. Throws bad_alloc when the heap has no memory.
RowBuf* RowBuf::alloc(std::uint32_t size)
{
    const std::size_t total = kWord + sizeof(RowBuf) + std::size_t(size);
    RowChunk* chunk = nullptr;
    // The total is summed in size_t because a size near 4 GB plus the two heads would wrap in 32
    // bits and yield a block far too small. Such a row skips the arena and goes straight to
    // malloc.
    void* mem = total <= 0xFFFFFFFFu ? RowArenaScope::take(std::uint32_t(total), &chunk) : nullptr;
    if (!mem) {
        mem = std::malloc(total);
        if (!mem)
            throw std::bad_alloc();
    }
    // chunk is still null when take gave nothing, and that null is what later sends the block to
    // free instead of to a chunk.
    std::memcpy(mem, &chunk, sizeof chunk);
    auto* r = reinterpret_cast<RowBuf*>(static_cast<char*>(mem) + kWord);
    new (&r->ref) std::atomic<std::uint32_t>(1);
    r->size = size;
    return r;
}

// The last reference frees the row. A row from a chunk does not return its own bytes: it only
// lowers the chunk's count, and the memory becomes usable again when the whole chunk is recycled.
void RowBuf::release()
{
    if (ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ref.~atomic();
        char* mem = reinterpret_cast<char*>(this) - kWord;
        if (RowChunk* c = chunkOf(mem))
            RowArenaScope::release(c);
        else
            std::free(mem);
    }
}

// --- chunks of row blocks -------------------------------------------------------

struct RowRegion;

// Sits at the head of its own chunk, with the row blocks behind it. The count is atomic because
// rows may be released in threads other than the one that carves.
struct RowChunk {
    // Rows of the chunk still alive; while a scope still carves from the
    // chunk it also holds kHold minus the rows it has handed out.
    std::atomic<std::uint32_t> live;
    // The region the chunk was cut from, null for a chunk of the heap.
    RowRegion* region = nullptr;
};

namespace {

// RowChunk has to fit into these 16 bytes, since the first row block begins right after them; a
// multiple of 8 also keeps that block aligned.
constexpr std::size_t kChunkHead = 16;
// 65520 bytes for rows, so that head and data together make exactly 64 KB.
constexpr std::uint32_t kChunkBytes = 64 * 1024 - kChunkHead;
constexpr std::uint32_t kLargestShared = 2048; // larger blocks come from the heap
// Far more than the number of rows a chunk can hold, so the count cannot reach zero through
// released rows while a scope is still carving.
constexpr std::uint32_t kHold = 1u << 31;
constexpr std::size_t kStockMost = 128;        // 8 MB of idle chunks at most
// The first rows of a read come from the heap: a result of a few rows would
// otherwise hold a whole chunk for as long as its dataset lives.
constexpr std::uint32_t kHeapFirst = 64;

char* chunkData(RowChunk* c) { return reinterpret_cast<char*>(c) + kChunkHead; }

// A large read takes its chunks from regions of 2 MB that the system may
// back with huge pages: each page of memory touched for the first time costs
// a fault, and on a virtual machine a fault of a small page can cost as much
// as reading several rows, so a read of a hundred thousand rows would spend
// more on its fresh memory than on the rows. A region goes back to the system
// when its last chunk does; the first chunks of a read stay on the heap, so
// that a short result takes no region.
constexpr std::size_t kRegionBytes = std::size_t(2) << 20;
// 2 MB divided by 64 KB gives 32 chunks, with no remainder.
constexpr std::uint32_t kRegionChunks = std::uint32_t(kRegionBytes / (kChunkHead + kChunkBytes));
// Chunks from the stock count too, so the ninth chunk a scope asks for is the first that may be
// cut from a region.
constexpr std::uint32_t kHeapChunks = 8; // chunks of a read before it takes regions

// Idle chunks, kept for the next read, and the region chunks are being cut
// from. Never destroyed: rows may still be released while static objects are
// torn down at exit.
struct ChunkStock {
    // Guards the list, the cutting pointer and the cut and out counts of every region; regionChunk
    // and recycle touch those only while holding it.
    std::mutex lock;
    std::vector<RowChunk*> chunks;
    RowRegion* cutting = nullptr;
};

ChunkStock& stock()
{
    static ChunkStock* s = new ChunkStock;
    return *s;
}

} // namespace

// Bookkeeping for one mapped region, held outside the mapping. Chunks waiting in the stock still
// count in out, so a region is not unmapped while the stock points into it.
struct RowRegion {
    char* base = nullptr;
    std::uint32_t cut = 0; // chunks cut from it so far
    std::uint32_t out = 0; // of those, not given back to it
};

namespace {

// A chunk of a new region, under the stock's lock; nullptr where the system
// gives no aligned region.
RowChunk* regionChunk(ChunkStock& st)
{
    // A new region is mapped only when none exists yet or all 32 chunks of the present one have
    // been cut.
    if (!st.cutting || st.cutting->cut == kRegionChunks) {
        char* base = static_cast<char*>(map_aligned_region(kRegionBytes));
        if (!base)
            return nullptr;
        // recycle spares the region being cut from, so one whose chunks all came back in the
        // meantime must be unmapped here or nobody would do it. If some are still out, replacing
        // st.cutting lets recycle unmap it with the last of them.
        if (st.cutting && st.cutting->out == 0) {
            unmap_aligned_region(st.cutting->base, kRegionBytes);
            delete st.cutting;
        }
        st.cutting = new RowRegion{base, 0, 0};
    }
    RowRegion* r = st.cutting;
    // Chunks lie back to back: the third one, with cut at 2, starts 131072 bytes into the region.
    void* mem = r->base + std::size_t(r->cut) * (kChunkHead + kChunkBytes);
    ++r->cut;
    ++r->out;
    auto* c = new (mem) RowChunk{};
    c->region = r;
    return c;
}

// Tries the stock, then a region if large is set, then the heap. The caller must set live before
// use, because a chunk from the stock comes back with a count of zero.
RowChunk* newChunk(bool large)
{
    {
        ChunkStock& st = stock();
        std::lock_guard<std::mutex> g(st.lock);
        // The chunk returned last is handed out first, as its memory is the most likely to be
        // still in the cache. Its region pointer stays as it was, so recycle can still find where
        // it belongs.
        if (!st.chunks.empty()) {
            RowChunk* c = st.chunks.back();
            st.chunks.pop_back();
            return c;
        }
        if (large)
            if (RowChunk* c = regionChunk(st))
                return c;
    }
    void* mem = std::malloc(kChunkHead + kChunkBytes);
    if (!mem)
        throw std::bad_alloc();
    return new (mem) RowChunk{};
}

// Takes a chunk with no live rows and no scope on it. It is kept while the stock has room; beyond
// 128 idle chunks it goes back to the heap or to its region.
void recycle(RowChunk* c)
{
    ChunkStock& st = stock();
    std::lock_guard<std::mutex> g(st.lock);
    if (st.chunks.size() < kStockMost) {
        st.chunks.push_back(c);
        return;
    }
    // Read before the chunk is destroyed, since the pointer lives inside the chunk.
    RowRegion* r = c->region;
    c->~RowChunk();
    if (!r) {
        std::free(c);
        return;
    }
    // The region being cut from stays until it is cut whole.
    if (--r->out == 0 && r != st.cutting) {
        unmap_aligned_region(r->base, kRegionBytes);
        delete r;
    }
}

// Scopes of a thread form a stack linked through m_outer, so they must end in reverse order of
// their start and in the thread that began them.
thread_local RowArenaScope* innermost = nullptr;

} // namespace

RowArenaScope::RowArenaScope() : m_outer(innermost)
{
    innermost = this;
}

RowArenaScope::~RowArenaScope()
{
    leaveChunk();
    innermost = m_outer;
}

// Gives up the scope's hold on its chunk. Rows taken were counted only in m_taken, which spares an
// atomic step per row; the difference is settled here.
void RowArenaScope::leaveChunk()
{
    if (!m_chunk)
        return;
    // With 300 rows taken and 100 already released, live stands at kHold - 100; subtracting kHold
    // - 300 leaves 200, the rows still alive. Had all 300 been released, live would equal drop,
    // the result would be zero and the chunk is recycled here.
    const std::uint32_t drop = kHold - m_taken;
    if (m_chunk->live.fetch_sub(drop, std::memory_order_acq_rel) == drop)
        recycle(m_chunk);
    // Cleared before take asks for another chunk, so if that request throws, the scope holds
    // nothing and its destructor does not settle the old chunk twice.
    m_chunk = nullptr;
}

void* RowArenaScope::take(std::uint32_t bytes, RowChunk** chunk)
{
    RowArenaScope* s = innermost;
    // Oversized blocks leave before the count of heap rows, so they do not use up the first 64.
    if (!s || bytes > kLargestShared)
        return nullptr;
    if (s->m_heapRows < kHeapFirst) {
        ++s->m_heapRows;
        return nullptr;
    }
    // Rounded up to a multiple of 8 so that the next block starts aligned: 45 bytes take 48. The
    // limit of 2048 is itself a multiple of 8, so rounding cannot pass it.
    bytes = (bytes + 7u) & ~7u;
    // A row that does not fit abandons the tail of the chunk, at most one row's worth of bytes;
    // the chunk then lives on only through its rows.
    if (!s->m_chunk || s->m_used + bytes > kChunkBytes) {
        s->leaveChunk();
        RowChunk* c = newChunk(s->m_chunks >= kHeapChunks);
        ++s->m_chunks;
        // Relaxed order is enough because no other thread knows a row of this chunk yet.
        c->live.store(kHold, std::memory_order_relaxed);
        s->m_chunk = c;
        s->m_used = 0;
        s->m_taken = 0;
    }
    void* p = chunkData(s->m_chunk) + s->m_used;
    s->m_used += bytes;
    ++s->m_taken;
    *chunk = s->m_chunk;
    return p;
}

// May run in any thread, also after the scope has ended. The count falls to zero here only once
// leaveChunk has removed the hold; before that the scope does the recycling.
void RowArenaScope::release(RowChunk* chunk)
{
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        recycle(chunk);
}

// Unknown counts as text, so a column of unrecognized type is stored and read as a string. Memo is
// text here and also a blob for isBlobType.
bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::Memo || t == FieldType::Unknown;
}

// Strips trailing spaces only, not tabs or other white space. The result is a view into the
// caller's text and must not outlive it.
QStringView withoutPadding(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return text.first(n);
}

bool isNumericType(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::Float:
    case FieldType::Double:
    case FieldType::Decimal:
        return true;
    default:
        return false;
    }
}

bool isBlobType(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::Blob;
}

// Bytes a column takes in the fixed part of a row. For variable types that is a slot of two 32-bit
// numbers, the offset of the data from the row's start and its length in bytes.
int RowLayout::fixedWidth(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt: return 2;
    case FieldType::Integer: return 4;
    case FieldType::BigInt: return 8;
    case FieldType::Float: return 4;
    case FieldType::Double: return 8;
    case FieldType::Decimal: return 8;
    case FieldType::Boolean: return 1;
    case FieldType::Date: return 4;
    case FieldType::Time: return 4;
    case FieldType::DateTime: return 8;
    default: return 8; // variable: offset + length
    }
}

bool RowLayout::isVariable(FieldType t)
{
    return isTextType(t) || t == FieldType::Blob;
}

// Lays out a row as null bitmap, then fixed slots, then variable data. For SmallInt, Integer and
// String the bitmap takes 1 byte, the slots start at 1, 3 and 7, and the fixed part ends at 15.
RowLayout::RowLayout(const std::vector<FieldDef>& defs)
{
    const std::uint32_t bitmap = std::uint32_t((defs.size() + 7) / 8);
    std::uint32_t off = bitmap;
    m_cols.reserve(defs.size());
    for (const FieldDef& d : defs) {
        Column c;
        c.type = d.type;
        c.scale = d.scale;
        c.width = std::uint8_t(fixedWidth(d.type));
        c.variable = isVariable(d.type);
        c.offset = off;
        off += c.width;
        m_cols.push_back(c);
    }
    m_fixed = off;
}

namespace {
// Slots are packed without gaps and can fall on odd offsets, so values are copied with memcpy; a
// direct cast and read would be misaligned access.
template <typename T> T rd(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <typename T> void wr(std::uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}
} // namespace

// Picks the read by slot width alone, which serves integers, decimals, booleans and date types
// alike. It does not look at the null bit; callers test isNull first.
qint64 RowLayout::intValue(const RowBuf* r, int col) const
{
    const Column& c = m_cols[size_t(col)];
    const std::uint8_t* p = r->data() + c.offset;
    switch (c.width) {
    case 1: return rd<std::int8_t>(p);
    case 2: return rd<std::int16_t>(p);
    case 4: return rd<std::int32_t>(p);
    default: return rd<std::int64_t>(p);
    }
}

double RowLayout::doubleValue(const RowBuf* r, int col) const
{
    const Column& c = m_cols[size_t(col)];
    const std::uint8_t* p = r->data() + c.offset;
    if (c.type == FieldType::Float)
        return double(rd<float>(p));
    return rd<double>(p);
}

// Points into the row, so it is valid only while the row is. The length comes out in UTF-16 units,
// half the stored byte count.
const char16_t* RowLayout::text(const RowBuf* r, int col, int* length) const
{
    const Column& c = m_cols[size_t(col)];
    const std::uint8_t* p = r->data() + c.offset;
    const std::uint32_t off = rd<std::uint32_t>(p), len = rd<std::uint32_t>(p + 4);
    *length = int(len / 2);
    return reinterpret_cast<const char16_t*>(r->data() + off);
}

const char* RowLayout::bytes(const RowBuf* r, int col, int* length) const
{
    const Column& c = m_cols[size_t(col)];
    const std::uint8_t* p = r->data() + c.offset;
    const std::uint32_t off = rd<std::uint32_t>(p), len = rd<std::uint32_t>(p + 4);
    *length = int(len);
    return reinterpret_cast<const char*>(r->data() + off);
}

qint64 dateToTicks(const QDate& d) { return d.toJulianDay(); }
QDate ticksToDate(qint64 t) { return QDate::fromJulianDay(t); }
qint64 timeToTicks(const QTime& t) { return t.msecsSinceStartOfDay(); }
QTime ticksToTime(qint64 t) { return QTime::fromMSecsSinceStartOfDay(int(t)); }
// Ticks are tenths of a millisecond counted from Julian day 0: noon adds 43,200,000 ms times 10,
// or 432,000,000, to the ticks of its day.
qint64 dateTimeToTicks(const QDateTime& dt)
{
    return dt.date().toJulianDay() * Timestamp::kTenthMsPerDay + qint64(dt.time().msecsSinceStartOfDay()) * 10;
}
QDateTime ticksToDateTime(qint64 t)
{
    QDate date;
    qint64 tenth = 0;
    timestampValue(t, &date, &tenth);
    // A QDateTime holds whole milliseconds, so the last tenths digit is cut off: 12345 tenths
    // become 1234 ms.
    return localDateTime(date, int(tenth / 10));
}
QVariant timestampValue(qint64 t, QDate* date, qint64* tenthMs)
{
    qint64 jd = t / Timestamp::kTenthMsPerDay, rest = t % Timestamp::kTenthMsPerDay;
    // Division truncates toward zero, so ticks before day 0 give a negative rest. For t = -1 this
    // turns day 0, rest -1 into day -1 with the rest one tenth short of a full day.
    if (rest < 0) {
        rest += Timestamp::kTenthMsPerDay;
        --jd;
    }
    *date = QDate::fromJulianDay(jd);
    *tenthMs = rest;
    return rv::timestampValue(*date, rest);
}
// Values that timestampParts cannot split go through QDateTime and so keep milliseconds only.
qint64 timestampTicks(const QVariant& v)
{
    QDate date;
    qint64 tenth = 0;
    if (timestampParts(v, &date, &tenth))
        return date.toJulianDay() * Timestamp::kTenthMsPerDay + tenth;
    return dateTimeToTicks(v.toDateTime());
}

// Text and blob data are copied out, so the result may outlive the row. SmallInt and Integer both
// come back as int, Float as double, and FixedChar keeps its padding.
QVariant RowLayout::value(const RowBuf* r, int col) const
{
    if (isNull(r, col))
        return QVariant();
    const Column& c = m_cols[size_t(col)];
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        return QVariant(int(intValue(r, col)));
    case FieldType::BigInt:
        return QVariant(intValue(r, col));
    case FieldType::Float:
    case FieldType::Double:
        return QVariant(doubleValue(r, col));
    case FieldType::Decimal:
        return QVariant::fromValue(Decimal(intValue(r, col), c.scale));
    case FieldType::Boolean:
        return QVariant(intValue(r, col) != 0);
    case FieldType::Date:
        return QVariant(ticksToDate(intValue(r, col)));
    case FieldType::Time:
        return QVariant(ticksToTime(intValue(r, col)));
    case FieldType::DateTime: {
        QDate date;
        qint64 tenth = 0;
        return timestampValue(intValue(r, col), &date, &tenth);
    }
    case FieldType::Blob: {
        int n = 0;
        const char* b = bytes(r, col, &n);
        return QVariant(QByteArray(b, n));
    }
    default: {
        int n = 0;
        const char16_t* s = text(r, col, &n);
        return QVariant(QString(reinterpret_cast<const QChar*>(s), n));
    }
    }
}

// Returns -1, 0 or 1, with null before any value and two nulls equal. Both rows must have this
// layout; decimals can then be compared as raw integers because they share the column's scale. ci
// affects text columns only.
int RowLayout::compare(const RowBuf* a, const RowBuf* b, int col, bool ci) const
{
    const bool na = isNull(a, col), nb = isNull(b, col);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    const Column& c = m_cols[size_t(col)];
    switch (c.type) {
    case FieldType::Float:
    case FieldType::Double: {
        const double x = doubleValue(a, col), y = doubleValue(b, col);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Blob: {
        int la = 0, lb = 0;
        const char* x = bytes(a, col, &la);
        const char* y = bytes(b, col, &lb);
        const int m = std::memcmp(x, y, size_t(std::min(la, lb)));
        // When the common part is equal the shorter blob comes first.
        return m != 0 ? (m < 0 ? -1 : 1) : (la < lb ? -1 : (la > lb ? 1 : 0));
    }
    default:
        if (c.variable) {
            int la = 0, lb = 0;
            const char16_t* x = text(a, col, &la);
            const char16_t* y = text(b, col, &lb);
            QStringView vx(x, la), vy(y, lb);
            if (c.type == FieldType::FixedChar) {
                vx = withoutPadding(vx);
                vy = withoutPadding(vy);
            }
            const int r = vx.compare(vy, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else {
            const qint64 x = intValue(a, col), y = intValue(b, col);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
}

// Exact equality of the stored bytes, stricter than compare: "A" and "A " in a FixedChar column
// compare as equal but are not the same value here, nor are texts that differ only in case.
bool RowLayout::sameValue(const RowBuf* a, const RowBuf* b, int col) const
{
    const bool na = isNull(a, col), nb = isNull(b, col);
    if (na || nb)
        return na == nb;
    const Column& c = m_cols[size_t(col)];
    if (!c.variable)
        return std::memcmp(a->data() + c.offset, b->data() + c.offset, c.width) == 0;
    int la = 0, lb = 0;
    const char* x = bytes(a, col, &la);
    const char* y = bytes(b, col, &lb);
    return la == lb && std::memcmp(x, y, size_t(la)) == 0;
}

// Counts the values alone, without bitmap and slots of variable columns: an Integer and the text
// "abc" give 4 + 6 = 10, and nulls add nothing.
std::uint32_t RowLayout::valueBytes(const RowBuf* r) const
{
    std::uint32_t n = 0;
    for (int i = 0; i < count(); ++i) {
        if (isNull(r, i))
            continue;
        const Column& c = m_cols[size_t(i)];
        if (c.variable) {
            int len = 0;
            bytes(r, i, &len);
            n += std::uint32_t(len);
        } else {
            n += c.width;
        }
    }
    return n;
}

RowBuilder::RowBuilder(const RowLayout& layout) : m_layout(layout)
{
    // everything starts null
    m_blank.assign(m_layout.m_fixed, 0);
    const int n = m_layout.count();
    // A set bit means null. Column 10 is bit 2 of byte 1.
    for (int i = 0; i < n; ++i)
        m_blank[size_t(i >> 3)] |= std::uint8_t(1u << (i & 7));
    m_buf.resize(std::max<std::size_t>(m_blank.size() + 256, 1024));
    reset();
}

// Any type but Float gets the full 8 bytes, so the column has to be a Double. A Float column loses
// digits beyond single precision.
void RowBuilder::setDouble(int col, double v)
{
    const RowLayout::Column& c = m_layout.m_cols[size_t(col)];
    std::uint8_t* p = m_buf.data() + c.offset;
    if (c.type == FieldType::Float)
        wr<float>(p, float(v));
    else
        wr<double>(p, v);
    setPresent(col);
}

void RowBuilder::setVariant(int col, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        setNull(col);
        return;
    }
    const RowLayout::Column& c = m_layout.m_cols[size_t(col)];
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
        setInt(col, v.toLongLong());
        break;
    case FieldType::Boolean:
        setInt(col, v.toBool() ? 1 : 0);
        break;
    case FieldType::Float:
    case FieldType::Double:
        setDouble(col, v.toDouble());
        break;
    case FieldType::Decimal:
        // The unscaled number is stored as it is, so the Decimal must already have the column's
        // scale, as coerceValue gives it. 12.5 held as 125 with scale 1 would read back as 1.25
        // from a column of scale 2.
        setInt(col, v.value<Decimal>().value);
        break;
    case FieldType::Date:
        setInt(col, dateToTicks(v.toDate()));
        break;
    case FieldType::Time:
        setInt(col, timeToTicks(v.toTime()));
        break;
    case FieldType::DateTime:
        setInt(col, timestampTicks(v));
        break;
    case FieldType::Blob: {
        const QByteArray b = v.toByteArray();
        setBytes(col, b.constData(), b.size());
        break;
    }
    default: {
        const QString s = v.toString();
        setText(col, s.constData(), s.size());
        break;
    }
    }
}

// The row must have this builder's layout, since fixed slots are copied from the same offset.
// Variable data goes through setBytes instead, because its stored offset holds only within the old
// row.
void RowBuilder::copyFrom(const RowBuf* r, int col)
{
    if (m_layout.isNull(r, col)) {
        setNull(col);
        return;
    }
    const RowLayout::Column& c = m_layout.m_cols[size_t(col)];
    if (c.variable) {
        int n = 0;
        const char* b = m_layout.bytes(r, col, &n);
        setBytes(col, b, n);
    } else {
        std::memcpy(m_buf.data() + c.offset, r->data() + c.offset, c.width);
        setPresent(col);
    }
}

// Copies only the m_size bytes in use. The buffer is not cleared here, so the builder still holds
// this row's values until reset.
RowRef RowBuilder::finish()
{
    RowBuf* r = RowBuf::alloc(m_size);
    if (m_size > 0)
        std::memcpy(r->data(), m_buf.data(), m_size);
    return RowRef(r);
}

// --- value conversion -------------------------------------------------------

namespace {
// The three texts go into one arg call, which fills all places at once; a "%1" inside the user's
// value is therefore not replaced in turn.
[[noreturn]] void convError(const QVariant& v, const QString& what, const QString& field)
{
    throw DataError(QStringLiteral("字段“%1”的值“%2”不是有效的%3").arg(field, v.toString(), what));
}

// Returns false for a value that does not fit or cannot be read; out must then not be used.
bool toInt64(const QVariant& v, qint64& out)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
        out = v.toLongLong();
        return true;
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = v.toLongLong();
        return true;
    case QMetaType::Bool:
        out = v.toBool() ? 1 : 0;
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // The limit lies a little under 2^63, so llround cannot overflow. Halves round away from
        // zero: 2.5 gives 3 and -2.5 gives -3.
        if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18)
            return false;
        out = qint64(std::llround(d));
        return true;
    }
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<Decimal>()) {
        bool ok = false;
        const Decimal d = v.value<Decimal>().rescaled(0, &ok);
        out = d.value;
        return ok;
    }
    bool ok = false;
    const QString s = v.toString().trimmed();
    out = s.toLongLong(&ok);
    if (!ok) {
        bool okd = false;
        const Decimal d = Decimal::fromString(s, 0, &okd);
        // Text that is no plain integer is accepted as a decimal only if it has a point, so a
        // digit string too long for 64 bits is still refused.
        if (okd && s.contains(u'.')) {
            out = d.value;
            return true;
        }
    }
    return ok;
}
} // namespace

// Converts to the type a column holds or raises DataError naming the field. Null gives an invalid
// QVariant, and so does blank text for numbers, booleans and dates; text and blob columns keep an
// empty string as a value.
QVariant coerceValue(const QVariant& v, FieldType type, int scale, const QString& field)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        qint64 x = 0;
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return QVariant();
        if (!toInt64(v, x))
            convError(v, QStringLiteral("整数"), field);
        // Checked before the cast to int below, which would otherwise wrap: 40000 is refused for
        // SmallInt but passes for Integer.
        if ((type == FieldType::SmallInt && (x < -32768 || x > 32767))
            || (type == FieldType::Integer && (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max())))
            throw DataError(QStringLiteral("字段“%1”的值 %2 超出范围").arg(field).arg(x));
        return type == FieldType::BigInt ? QVariant(x) : QVariant(int(x));
    }
    case FieldType::Float:
    case FieldType::Double: {
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return QVariant(v.value<Decimal>().toDouble());
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok)
            convError(v, QStringLiteral("数字"), field);
        return QVariant(d);
    }
    case FieldType::Decimal: {
        bool ok = false;
        Decimal d;
        if (v.metaType() == QMetaType::fromType<Decimal>()) {
            d = v.value<Decimal>().rescaled(scale, &ok);
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double x = v.toDouble();
            ok = std::isfinite(x);
            // Printing at the column's scale drops binary noise: 0.1 + 0.2 at scale 2 becomes
            // "0.30" and then exactly 0.30.
            if (ok)
                d = Decimal::fromString(QString::number(x, 'f', scale), scale, &ok);
        } else if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            d = Decimal::fromString(s, scale, &ok);
        } else {
            // If toInt64 fails, ok stays false from its start value and the common check below
            // raises the error.
            qint64 x = 0;
            if (toInt64(v, x))
                d = Decimal(x, 0).rescaled(scale, &ok);
        }
        if (!ok)
            convError(v, QStringLiteral("数字"), field);
        return QVariant::fromValue(d);
    }
    case FieldType::Boolean: {
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            if (s == u"true" || s == u"1" || s == u"y" || s == u"yes")
                return QVariant(true);
            if (s == u"false" || s == u"0" || s == u"n" || s == u"no")
                return QVariant(false);
            if (s.isEmpty())
                return QVariant();
            convError(v, QStringLiteral("逻辑值"), field);
        }
        return QVariant(v.toBool());
    }
    case FieldType::Date: {
        if (v.typeId() == QMetaType::QDateTime || v.metaType() == QMetaType::fromType<Timestamp>())
            return QVariant(v.toDateTime().date());
        if (v.typeId() == QMetaType::QDate)
            return v;
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QVariant();
        // The first ten characters cover ISO text with a time behind it, such as "2024-03-05
        // 10:20:30"; the second form takes "2024/3/5".
        QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (!d.isValid())
            d = QDate::fromString(s, QStringLiteral("yyyy/M/d"));
        if (!d.isValid())
            convError(v, QStringLiteral("日期"), field);
        return QVariant(d);
    }
    case FieldType::Time: {
        if (v.typeId() == QMetaType::QDateTime || v.metaType() == QMetaType::fromType<Timestamp>())
            return QVariant(v.toDateTime().time());
        if (v.typeId() == QMetaType::QTime)
            return v;
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QVariant();
        QTime t = QTime::fromString(s, Qt::ISODateWithMs);
        if (!t.isValid())
            convError(v, QStringLiteral("时间"), field);
        return QVariant(t);
    }
    case FieldType::DateTime: {
        if (v.typeId() == QMetaType::QDateTime || v.metaType() == QMetaType::fromType<Timestamp>())
            return v;
        if (v.typeId() == QMetaType::QDate)
            return QVariant(QDateTime(v.toDate(), QTime(0, 0)));
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QVariant();
        // The database keeps four decimals of a second.
        if (Timestamp ts; Timestamp::fromString(s, &ts))
            return rv::timestampValue(ts.date, ts.tenthMs);
        // Reached only when Timestamp cannot read the text. A date without a time becomes midnight
        // of that day.
        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        if (!dt.isValid())
            convError(v, QStringLiteral("日期时间"), field);
        return QVariant(dt);
    }
    case FieldType::Blob:
        if (v.typeId() == QMetaType::QByteArray)
            return v;
        return QVariant(v.toString().toUtf8());
    default:
        if (v.typeId() == QMetaType::QString)
            return v;
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return QVariant(v.value<Decimal>().toString());
        if (v.typeId() == QMetaType::QByteArray)
            return QVariant(QString::fromUtf8(v.toByteArray()));
        if (v.typeId() == QMetaType::QDate)
            return QVariant(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        // Written to the whole second; any fraction is left out of the text.
        if (v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (v.metaType() == QMetaType::fromType<Timestamp>())
            return QVariant(v.value<Timestamp>().toString());
        return QVariant(v.toString());
    }
}

// Follows the rules of RowLayout::compare for values outside a row: nulls first, padding ignored
// for FixedChar, ci for text only. The two should change together, or the same data would sort
// differently as variants and as rows.
int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool ci)
{
    const bool na = !a.isValid() || a.isNull(), nb = !b.isValid() || b.isNull();
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    auto sgn = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::Boolean:
        return sgn(a.toLongLong(), b.toLongLong());
    case FieldType::Float:
    case FieldType::Double:
        return sgn(a.toDouble(), b.toDouble());
    case FieldType::Decimal: {
        const Decimal x = a.value<Decimal>(), y = b.value<Decimal>();
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    case FieldType::Date:
        return sgn(a.toDate().toJulianDay(), b.toDate().toJulianDay());
    case FieldType::Time:
        return sgn(a.toTime().msecsSinceStartOfDay(), b.toTime().msecsSinceStartOfDay());
    case FieldType::DateTime:
        return sgn(timestampTicks(a), timestampTicks(b));
    case FieldType::Blob: {
        const int r = a.toByteArray().compare(b.toByteArray());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    default: {
        // Named locals, because withoutPadding returns views into them that have to stay valid
        // through the comparison.
        const QString x = a.toString(), y = b.toString();
        const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const int r = type == FieldType::FixedChar ? withoutPadding(x).compare(withoutPadding(y), cs) : x.compare(y, cs);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    }
}

} // namespace rv
