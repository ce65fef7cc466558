#pragma once
// Compact row storage shared by every dataset.
//
// A row is one heap block: a small header, a null bitmap, one fixed-width slot
// per column (numbers, dates, or offset+length of variable data) and the
// variable data itself (text as UTF-16, binary as bytes). Blocks are immutable
// once built and reference counted, so a dataset, its change log and a packet
// taken from it share rows instead of copying them; a change builds a new block.

#include "platform/value/value.h"

#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rv {

struct RowBuf {
    std::atomic<std::uint32_t> ref;
    std::uint32_t size; // bytes of data after the header

    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }

    static RowBuf* alloc(std::uint32_t size);
    void addRef() { ref.fetch_add(1, std::memory_order_relaxed); }
    void release();
};

// Intrusive shared pointer to a row block.
class RowRef {
public:
    RowRef() = default;
    explicit RowRef(RowBuf* adopt) : m_p(adopt) {} // takes over one reference
    RowRef(const RowRef& o) : m_p(o.m_p) { if (m_p) m_p->addRef(); }
    RowRef(RowRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    RowRef& operator=(const RowRef& o)
    {
        if (o.m_p) o.m_p->addRef();
        if (m_p) m_p->release();
        m_p = o.m_p;
        return *this;
    }
    RowRef& operator=(RowRef&& o) noexcept
    {
        if (this != &o) {
            if (m_p) m_p->release();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    ~RowRef() { if (m_p) m_p->release(); }
    const RowBuf* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() { if (m_p) m_p->release(); m_p = nullptr; }

private:
    RowBuf* m_p = nullptr;
};

// Where each column of a row lives.
class RowLayout {
public:
    struct Column {
        FieldType type = FieldType::Unknown;
        int scale = 0;
        std::uint32_t offset = 0; // of the fixed slot, from the start of data
        std::uint8_t width = 0;   // bytes of the fixed slot
        bool variable = false;    // slot holds offset (u32) + length in bytes (u32)
    };

    RowLayout() = default;
    explicit RowLayout(const std::vector<FieldDef>& defs);

    int count() const { return int(m_cols.size()); }
    const Column& column(int i) const { return m_cols[size_t(i)]; }
    std::uint32_t fixedSize() const { return m_fixed; }
    static int fixedWidth(FieldType t);
    static bool isVariable(FieldType t);

    bool isNull(const RowBuf* r, int col) const
    {
        return (r->data()[col >> 3] >> (col & 7)) & 1;
    }
    QVariant value(const RowBuf* r, int col) const;
    // Raw access for the hot paths (sorting, filtering, packets).
    qint64 intValue(const RowBuf* r, int col) const;   // integer-like columns, Decimal mantissa, Date/Time/DateTime ticks
    double doubleValue(const RowBuf* r, int col) const; // Float, Double
    const char16_t* text(const RowBuf* r, int col, int* length) const; // String, FixedChar, Memo
    const char* bytes(const RowBuf* r, int col, int* length) const;    // Blob (and raw text bytes)
    // Nulls first; text compared by code unit, optionally ignoring case.
    int compare(const RowBuf* a, const RowBuf* b, int col, bool caseInsensitive = false) const;
    bool sameValue(const RowBuf* a, const RowBuf* b, int col) const;
    // Bytes the values of a row hold themselves (8 for 64-bit numbers, 4 for
    // 32-bit ones and dates, 2 per UTF-16 unit of text, blob bytes); nulls cost 0.
    std::uint32_t valueBytes(const RowBuf* r) const;

private:
    std::vector<Column> m_cols;
    std::uint32_t m_fixed = 0; // bitmap + fixed slots
    friend class RowBuilder;
};

// Builds one row block. Values must already have the column's type (see
// coerceValue); the builder only lays them out. It runs for every cell of
// every row read, so the row is built in one buffer (fixed part, then the
// variable data) that keeps its room from row to row and is copied out whole.
class RowBuilder {
public:
    explicit RowBuilder(const RowLayout& layout);
    void reset()
    {
        // A layout of no columns has an empty blank row, whose data() may be null.
        if (!m_blank.empty())
            std::memcpy(m_buf.data(), m_blank.data(), m_blank.size());
        m_size = std::uint32_t(m_blank.size());
    }
    void setNull(int col) { m_buf[std::size_t(col >> 3)] |= std::uint8_t(1u << (col & 7)); }
    // SmallInt, Integer, BigInt, Boolean, Decimal mantissa, Date, Time, DateTime ticks
    void setInt(int col, qint64 v)
    {
        const RowLayout::Column& c = m_layout.m_cols[std::size_t(col)];
        std::uint8_t* p = m_buf.data() + c.offset;
        switch (c.width) {
        case 1: put(p, std::int8_t(v)); break;
        case 2: put(p, std::int16_t(v)); break;
        case 4: put(p, std::int32_t(v)); break;
        default: put(p, v); break;
        }
        setPresent(col);
    }
    void setDouble(int col, double v);
    void setText(int col, const QChar* s, qsizetype n) { setBytes(col, reinterpret_cast<const char*>(s), n * 2); }
    void setBytes(int col, const char* s, qsizetype n)
    {
        const RowLayout::Column& c = m_layout.m_cols[std::size_t(col)];
        // offsets are relative to the start of data; variable data follows
        // the fixed part, each value starting on an even byte
        const std::uint32_t off = m_size;
        const std::size_t end = std::size_t(off) + std::size_t(n);
        if (end + 1 > m_buf.size())
            m_buf.resize(std::max(end + 1, m_buf.size() * 2));
        std::uint8_t* p = m_buf.data() + c.offset;
        put(p, off);
        put(p + 4, std::uint32_t(n));
        if (n > 0)
            std::memcpy(m_buf.data() + off, s, std::size_t(n));
        m_size = std::uint32_t(end);
        if (m_size & 1)
            m_buf[m_size++] = 0;
        setPresent(col);
    }
    void setVariant(int col, const QVariant& v); // already coerced
    void copyFrom(const RowBuf* r, int col);     // same layout
    RowRef finish();

private:
    template <typename T> static void put(std::uint8_t* p, T v) { std::memcpy(p, &v, sizeof(T)); }
    void setPresent(int col) { m_buf[std::size_t(col >> 3)] &= std::uint8_t(~(1u << (col & 7))); }

    const RowLayout& m_layout;
    std::vector<std::uint8_t> m_blank; // the fixed part of a row of nulls
    std::vector<std::uint8_t> m_buf;   // the row being built: its first m_size bytes
    std::uint32_t m_size = 0;
};

// Ticks used in the fixed slots.
qint64 dateToTicks(const QDate& d);            // Julian day
QDate ticksToDate(qint64 t);
qint64 timeToTicks(const QTime& t);            // ms since midnight
QTime ticksToTime(qint64 t);
qint64 dateTimeToTicks(const QDateTime& dt);   // Julian day * 864000000 + tenths of a ms of day
QDateTime ticksToDateTime(qint64 t);           // the tenths of a ms dropped
// The value of DateTime ticks (QDateTime or rv::Timestamp) and its parts.
QVariant timestampValue(qint64 t, QDate* date, qint64* tenthMs);
// Ticks of a QDateTime or rv::Timestamp value.
qint64 timestampTicks(const QVariant& v);

// Converts a value to what a column of that type holds (QString, qint64/int,
// double, rv::Decimal at that scale, bool, QDate, QTime, QDateTime, QByteArray).
// A null or invalid variant gives an invalid QVariant. Raises DataError with a
// Chinese text naming the field when the value does not fit.
QVariant coerceValue(const QVariant& v, FieldType type, int scale, const QString& fieldName);

// Compares two values already coerced to the same type (invalid = null, first).
// CHAR values compare as the database compares them: trailing blanks do not
// count, so a value typed into a new row equals the padded one stored.
int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive = false);

bool isTextType(FieldType t);
// A CHAR value without the blanks that pad it.
QStringView withoutPadding(QStringView text);
bool isNumericType(FieldType t);
bool isBlobType(FieldType t);

} // namespace rv
