/*
 * Turns a DataPacket into one flat run of bytes and back. Writing goes header, field definitions,
 * row count, then each row through writeRow; reading takes the same steps in the same order
 * through one bounds-checked Reader, so both sides must change together. headOf and fromBytes
 * share readPacketHead, which stops in front of the first row; fromBytes then weighs the memory
 * the rows would take before it builds them. Input that breaks a rule ends in a DataError.
 */
#include "platform/data/datapacket.h"

#include <QtEndian>
#include <cstring>

namespace rv {

namespace {

constexpr char kMagic[4] = {'R', 'V', 'D', 'P'};
// Version 2 keeps timestamps in tenths of a millisecond; version 1 (whole
// milliseconds) is still read.
constexpr quint16 kVersion = 2;
// Tested before the field loop, so a damaged count is refused before the loop starts.
constexpr int kMaxFields = 4096;

class Writer {
public:
    QByteArray out;
    // T alone decides the width in the packet, so callers name it: put<qint16> writes two bytes
    // whatever type the argument had.
    template <typename T> void put(T v)
    {
        T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    // The bits are copied into an integer of the same width, so that put can settle the byte
    // order. A plain cast would convert the value: 1.5f would go out as 1 instead of 0x3FC00000.
    void putF(float v)
    {
        quint32 b;
        std::memcpy(&b, &v, 4);
        put<quint32>(b);
    }
    void putD(double v)
    {
        quint64 b;
        std::memcpy(&b, &v, 8);
        put<quint64>(b);
    }
    void bytes(const char* p, qsizetype n) { out.append(p, n); }
};

[[noreturn]] void corrupt(const QString& why)
{
    throw DataError(QStringLiteral("数据包已损坏或不是本系统的数据包: %1").arg(why));
}

// Holds only a view: the bytes must outlive the reader and the pointers that take hands out. The
// position moves only after need has agreed.
class Reader {
public:
    explicit Reader(QByteArrayView b) : m_b(b) {}
    qint64 tickScale = 1; // DateTime ticks of the packet's version to ours
    qsizetype remaining() const { return m_b.size() - m_pos; }
    // Compares with what is left instead of adding n to the position, so a huge n cannot overflow
    // the sum.
    void need(qsizetype n) const
    {
        if (n < 0 || n > remaining())
            corrupt(QStringLiteral("数据不完整(位置 %1 需要 %2 字节,只剩 %3 字节)").arg(m_pos).arg(n).arg(remaining()));
    }
    template <typename T> T get()
    {
        need(qsizetype(sizeof(T)));
        T v;
        // Copied out because a value may start at any offset, where reading it through a typed
        // pointer would be misaligned.
        std::memcpy(&v, m_b.data() + m_pos, sizeof v);
        m_pos += qsizetype(sizeof v);
        return qFromLittleEndian(v);
    }
    float getF()
    {
        const quint32 b = get<quint32>();
        float v;
        std::memcpy(&v, &b, 4);
        return v;
    }
    double getD()
    {
        const quint64 b = get<quint64>();
        double v;
        std::memcpy(&v, &b, 8);
        return v;
    }
    const char* take(qsizetype n)
    {
        need(n);
        const char* p = m_b.data() + m_pos;
        m_pos += n;
        return p;
    }
    qsizetype pos() const { return m_pos; }

private:
    QByteArrayView m_b;
    qsizetype m_pos = 0;
};

// The values carry no tags, so they can only be read back with the same layout. Ten fields take
// (10 + 7) / 8 = 2 bitmap bytes, and a null in field 9 sets bit 1 of the second byte.
void writeRow(Writer& w, const RowLayout& layout, const RowBuf* r)
{
    const int n = layout.count();
    QByteArray bitmap((n + 7) / 8, '\0');
    for (int i = 0; i < n; ++i)
        if (layout.isNull(r, i))
            bitmap[i >> 3] = char(bitmap[i >> 3] | (1 << (i & 7)));
    w.bytes(bitmap.constData(), bitmap.size());
    for (int i = 0; i < n; ++i) {
        if (layout.isNull(r, i))
            continue;
        const RowLayout::Column& c = layout.column(i);
        switch (c.type) {
        case FieldType::SmallInt: w.put<qint16>(qint16(layout.intValue(r, i))); break;
        case FieldType::Integer: w.put<qint32>(qint32(layout.intValue(r, i))); break;
        case FieldType::BigInt:
        case FieldType::Decimal:
        case FieldType::DateTime: w.put<qint64>(layout.intValue(r, i)); break;
        case FieldType::Float: w.putF(float(layout.doubleValue(r, i))); break;
        case FieldType::Double: w.putD(layout.doubleValue(r, i)); break;
        case FieldType::Boolean: w.put<quint8>(layout.intValue(r, i) ? 1 : 0); break;
        case FieldType::Date:
        case FieldType::Time: w.put<qint32>(qint32(layout.intValue(r, i))); break;
        case FieldType::Blob: {
            int len = 0;
            const char* b = layout.bytes(r, i, &len);
            w.put<quint32>(quint32(len));
            w.bytes(b, len);
            break;
        }
        default: {
            int len = 0;
            const char16_t* s = layout.text(r, i, &len);
            // The length written is that of the UTF-8 bytes, not of the UTF-16 units in memory:
            // one common Chinese character is one unit there and three bytes here.
            const QByteArray u = QStringView(s, len).toUtf8();
            w.put<quint32>(quint32(u.size()));
            w.bytes(u.constData(), u.size());
            break;
        }
        }
    }
}

// Takes the bitmap, then a value for each clear bit, in writeRow's order. One builder serves all
// rows of a packet, so it is reset for each of them; dates, times and flags are range-checked
// before they reach it.
RowRef readRow(Reader& rd, const RowLayout& layout, RowBuilder& b)
{
    const int n = layout.count();
    const char* bitmap = rd.take((n + 7) / 8);
    // unused bits of the last bitmap byte must be clear
    if (n % 8 != 0 && (quint8(bitmap[n / 8]) >> (n % 8)) != 0)
        corrupt(QStringLiteral("空值位图无效"));
    b.reset();
    for (int i = 0; i < n; ++i) {
        if ((quint8(bitmap[i >> 3]) >> (i & 7)) & 1) {
            b.setNull(i);
            continue;
        }
        const RowLayout::Column& c = layout.column(i);
        switch (c.type) {
        case FieldType::SmallInt: b.setInt(i, rd.get<qint16>()); break;
        case FieldType::Integer: b.setInt(i, rd.get<qint32>()); break;
        case FieldType::BigInt:
        case FieldType::Decimal: b.setInt(i, rd.get<qint64>()); break;
        case FieldType::DateTime: {
            // The range is tested in the packet's own unit, before the tick is scaled, so the
            // multiplication cannot overflow. For version 1 a day is 864000000 / 10 = 86400000
            // ticks, and an accepted tick is then multiplied by 10.
            const qint64 t = rd.get<qint64>();
            // Julian days of years 1..9999
            const qint64 perDay = Timestamp::kTenthMsPerDay / rd.tickScale;
            if (t < 1721426LL * perDay || t >= 5373485LL * perDay)
                corrupt(QStringLiteral("时间戳超出范围"));
            b.setInt(i, t * rd.tickScale);
            break;
        }
        case FieldType::Float: b.setDouble(i, rd.getF()); break;
        case FieldType::Double: b.setDouble(i, rd.getD()); break;
        case FieldType::Boolean: {
            const quint8 v = rd.get<quint8>();
            if (v > 1)
                corrupt(QStringLiteral("逻辑值无效"));
            b.setInt(i, v);
            break;
        }
        case FieldType::Date: {
            const qint32 d = rd.get<qint32>();
            if (d < 1721426 || d >= 5373485)
                corrupt(QStringLiteral("日期超出范围"));
            b.setInt(i, d);
            break;
        }
        case FieldType::Time: {
            const qint32 t = rd.get<qint32>();
            if (t < 0 || t >= 86400000)
                corrupt(QStringLiteral("时间超出范围"));
            b.setInt(i, t);
            break;
        }
        case FieldType::Blob: {
            const quint32 len = rd.get<quint32>();
            // Compared as 64 bits before the cast to qsizetype, so a length that a narrower type
            // would turn negative is refused here.
            if (qint64(len) > rd.remaining())
                corrupt(QStringLiteral("长度超出数据末尾"));
            const char* p = rd.take(qsizetype(len));
            b.setBytes(i, p, qsizetype(len));
            break;
        }
        default: {
            const quint32 len = rd.get<quint32>();
            if (qint64(len) > rd.remaining())
                corrupt(QStringLiteral("长度超出数据末尾"));
            const char* p = rd.take(qsizetype(len));
            const QString s = QString::fromUtf8(p, qsizetype(len));
            b.setText(i, s.constData(), s.size());
            break;
        }
        }
    }
    return b.finish();
}

// Rests on the FieldType values between String and Blob having no gaps; a type placed outside that
// span would be refused on reading.
bool validType(quint8 t)
{
    return t >= quint8(FieldType::String) && t <= quint8(FieldType::Blob);
}

} // namespace

std::vector<FieldDef> DataPacket::fieldDefs() const
{
    std::vector<FieldDef> out;
    out.reserve(fields.size());
    for (const PacketField& f : fields)
        out.push_back(f.def);
    return out;
}

// The status, sequence and has-original flag go out only with a change log or a delta. An original
// follows directly after its current row, which is where fromBytes looks for it.
QByteArray DataPacket::toBytes() const
{
    Writer w;
    w.bytes(kMagic, 4);
    w.put<quint16>(kVersion);
    w.put<quint16>(quint16((changeLog ? 1 : 0) | (delta ? 2 : 0)));
    w.put<quint32>(quint32(fields.size()));
    for (const PacketField& f : fields) {
        const QByteArray name = f.def.name.toUtf8();
        w.put<quint16>(quint16(name.size()));
        w.bytes(name.constData(), name.size());
        w.put<quint8>(quint8(f.def.type));
        w.put<qint32>(f.def.size);
        w.put<qint16>(qint16(f.def.scale));
        // Three attributes share one byte: a required, hidden field gives 1 | 4 = 5.
        w.put<quint8>(quint8((f.def.required ? 1 : 0) | (f.readOnly ? 2 : 0) | (f.hidden ? 4 : 0)));
        w.put<quint8>(f.providerFlags);
    }
    const RowLayout lay = layout();
    const bool withStatus = changeLog || delta;
    w.put<quint32>(quint32(rows.size()));
    for (const Row& r : rows) {
        if (withStatus) {
            w.put<quint8>(r.status);
            w.put<quint32>(r.seq);
            w.put<quint8>(r.original ? 1 : 0);
        }
        writeRow(w, lay, r.row.get());
        if (withStatus && r.original)
            writeRow(w, lay, r.original.get());
    }
    return w.out;
}

namespace {

// The fields and the row count, the reader left at the first row.
DataPacket readPacketHead(Reader& rd, QByteArrayView bytes, quint32& nr)
{
    // The size is tested first, so the comparison of the mark stays within the bytes. Eight bytes
    // cover mark, version and flags.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        throw DataError(QStringLiteral("不是本系统的数据包(标识不符),无法读取"));
    rd.take(4);
    const quint16 version = rd.get<quint16>();
    if (version != kVersion && version != 1)
        throw DataError(QStringLiteral("数据包版本 %1 不受支持(本程序读取版本 %2)").arg(version).arg(kVersion));
    // Must be set before a row is read, since readRow both checks and scales timestamps by it.
    if (version == 1)
        rd.tickScale = 10;
    const quint16 flags = rd.get<quint16>();
    if (flags & ~quint16(3))
        corrupt(QStringLiteral("标志位无效"));
    DataPacket p;
    p.changeLog = flags & 1;
    p.delta = flags & 2;
    // With an empty name a field takes 2 bytes of name length, 1 of type, 4 of size, 2 of scale, 1
    // of attributes and 1 of provider flags, which makes the 11 used below.
    const quint32 nf = rd.get<quint32>();
    if (nf > quint32(kMaxFields))
        corrupt(QStringLiteral("字段数 %1 过大").arg(nf));
    // every field needs at least 11 bytes of definition
    if (qint64(nf) * 11 > rd.remaining())
        corrupt(QStringLiteral("字段定义超出数据末尾"));
    for (quint32 i = 0; i < nf; ++i) {
        PacketField f;
        const quint16 nlen = rd.get<quint16>();
        const char* name = rd.take(nlen);
        f.def.name = QString::fromUtf8(name, nlen);
        if (f.def.name.trimmed().isEmpty())
            corrupt(QStringLiteral("字段名为空"));
        const quint8 type = rd.get<quint8>();
        if (!validType(type))
            corrupt(QStringLiteral("字段“%1”的类型 %2 无效").arg(f.def.name).arg(type));
        f.def.type = FieldType(type);
        f.def.size = rd.get<qint32>();
        f.def.scale = rd.get<qint16>();
        if (f.def.size < 0 || f.def.scale < 0 || f.def.scale > 18)
            corrupt(QStringLiteral("字段“%1”的长度或小数位无效").arg(f.def.name));
        const quint8 attrs = rd.get<quint8>();
        if (attrs & ~quint8(7))
            corrupt(QStringLiteral("字段属性无效"));
        f.def.required = attrs & 1;
        f.readOnly = attrs & 2;
        f.hidden = attrs & 4;
        f.providerFlags = rd.get<quint8>();
        if (f.providerFlags & ~quint8(0xF))
            corrupt(QStringLiteral("字段的提交标志无效"));
        p.fields.push_back(f);
    }
    nr = rd.get<quint32>();
    const bool withStatus = p.changeLog || p.delta;
    // The least a row can take is its bitmap, with all values null, plus 1 + 4 + 1 bytes of status
    // where present. Ten fields with a change log need 8 bytes, so 1000 rows need 8000. Without
    // fields the least would be 0 and would let a huge count pass, hence the separate test.
    const qint64 minRow = qint64((nf + 7) / 8) + (withStatus ? 6 : 0);
    if (nr > 0 && (nf == 0 || qint64(nr) * minRow > rd.remaining()))
        corrupt(QStringLiteral("记录数 %1 与数据长度不符").arg(nr));
    return p;
}

// What the rows take once built: every row holds a slot per field even
// when all its values are null, so a few bytes of file can stand for tens
// of kilobytes.
qint64 packetBuiltBytes(const DataPacket& p, quint32 nr)
{
    // Multiplied in 64 bits. With a change log or a delta each row may bring an original of the
    // same shape, so the sum is doubled.
    const qint64 perRow = qint64(p.layout().fixedSize()) + qint64(sizeof(RowBuf)) + 16
                          + qint64(sizeof(DataPacket::Row));
    return qint64(nr) * perRow * (p.changeLog || p.delta ? 2 : 1);
}

} // namespace

DataPacket::Head DataPacket::headOf(QByteArrayView bytes)
{
    Reader rd(bytes);
    quint32 nr = 0;
    DataPacket p = readPacketHead(rd, bytes, nr);
    Head h;
    h.rows = nr;
    // Must come before the fields are moved out: the layout it measures is built from them.
    h.builtBytes = packetBuiltBytes(p, nr);
    h.fields = std::move(p.fields);
    return h;
}

DataPacket DataPacket::fromBytes(QByteArrayView bytes)
{
    Reader rd(bytes);
    quint32 nr = 0;
    DataPacket p = readPacketHead(rd, bytes, nr);
    const bool withStatus = p.changeLog || p.delta;
    // Tested before reserve and before the first row, so an oversized packet costs no more than
    // its head.
    if (const qint64 built = packetBuiltBytes(p, nr); built > maxBuiltBytes)
        throw DataError(QStringLiteral("数据包的 %1 条记录需要约 %2 MB 内存,超过上限 %3 MB,无法读取")
                            .arg(nr)
                            .arg(built >> 20)
                            .arg(maxBuiltBytes >> 20));
    const RowLayout lay = p.layout();
    RowBuilder b(lay);
    p.rows.reserve(nr);
    for (quint32 i = 0; i < nr; ++i) {
        Row r;
        bool hasOriginal = false;
        if (withStatus) {
            r.status = rd.get<quint8>();
            // Statuses are later cast to UpdateStatus unchecked when a dataset loads the packet,
            // so larger numbers must stop here.
            if (r.status > 3)
                corrupt(QStringLiteral("记录状态无效"));
            r.seq = rd.get<quint32>();
            const quint8 ho = rd.get<quint8>();
            if (ho > 1)
                corrupt(QStringLiteral("记录标志无效"));
            hasOriginal = ho == 1;
        }
        r.row = readRow(rd, lay, b);
        if (hasOriginal)
            r.original = readRow(rd, lay, b);
        p.rows.push_back(std::move(r));
    }
    // The bytes must come out exactly; a rest means that counts and content disagree.
    if (rd.remaining() != 0)
        corrupt(QStringLiteral("数据末尾有 %1 字节多余的内容").arg(rd.remaining()));
    return p;
}

} // namespace rv
