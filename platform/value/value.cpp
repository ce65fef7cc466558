#include "platform/value/value.h"

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace rv {

__extension__ typedef __int128 i128;

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("String");
    case FieldType::FixedChar: return QStringLiteral("FixedChar");
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::BigInt: return QStringLiteral("BigInt");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Double: return QStringLiteral("Double");
    case FieldType::Decimal: return QStringLiteral("Decimal");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::Blob: return QStringLiteral("Blob");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

namespace {
constexpr qint64 kPow10[19] = {1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL,
    100000000LL, 1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
    100000000000000LL, 1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL};

// a * 10^k with overflow check
bool mulPow10(i128 a, int k, i128& out)
{
    out = a;
    for (int i = 0; i < k; ++i) {
        out *= 10;
        if (out > std::numeric_limits<qint64>::max() || out < std::numeric_limits<qint64>::min())
            return false;
    }
    return true;
}
} // namespace

Decimal Decimal::fromString(QStringView text, int targetScale, bool* ok)
{
    if (ok)
        *ok = false;
    QStringView t = text.trimmed();
    if (t.isEmpty())
        return {};
    bool neg = false;
    qsizetype i = 0;
    if (t[0] == u'-' || t[0] == u'+') {
        neg = t[0] == u'-';
        ++i;
    }
    i128 mant = 0;
    int scale = 0;
    bool seenDot = false, digits = false;
    // Decimals past what can be kept are still read, so that a long text is
    // the number it shows, not a failure: rounded to a target scale only the
    // first dropped digit counts; kept at the text's own scale, zeros past
    // the 18 places a value holds change nothing and any other digit there
    // makes the text no value.
    const int keep = targetScale >= 0 ? targetScale + 1 : 18;
    for (; i < t.size(); ++i) {
        QChar c = t[i];
        if (c == u'.' && !seenDot) {
            seenDot = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return {};
        digits = true;
        if (seenDot && scale >= keep) {
            if (targetScale < 0 && c != u'0')
                return {};
            continue;
        }
        if (mant > (i128(1) << 100))
            return {}; // far beyond 64 bits
        mant = mant * 10 + (c.unicode() - u'0');
        if (seenDot)
            ++scale;
    }
    if (!digits)
        return {};
    if (neg)
        mant = -mant;
    if (targetScale >= 0 && targetScale != scale) {
        if (targetScale > scale) {
            i128 out;
            if (!mulPow10(mant, targetScale - scale, out))
                return {};
            mant = out;
        } else {
            i128 div = 1;
            for (int k = 0; k < scale - targetScale; ++k)
                div *= 10;
            i128 q = mant / div, r = mant % div;
            if ((r < 0 ? -r : r) * 2 >= div)
                q += (mant < 0 ? -1 : 1);
            mant = q;
        }
        scale = targetScale;
    }
    if (scale > 18 || mant > std::numeric_limits<qint64>::max() || mant < std::numeric_limits<qint64>::min())
        return {};
    if (ok)
        *ok = true;
    return Decimal(static_cast<qint64>(mant), scale);
}

Decimal Decimal::fromDouble(double d, int scale)
{
    bool ok = false;
    Decimal r = fromString(QString::number(d, 'f', scale), scale, &ok);
    return ok ? r : Decimal(0, scale);
}

QString Decimal::toString() const
{
    const bool neg = value < 0;
    // magnitude as unsigned to survive INT64_MIN
    unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    QString digits = QString::number(mag);
    if (scale > 0) {
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, u'0') + digits;
        digits.insert(digits.size() - scale, u'.');
    }
    return neg ? u'-' + digits : digits;
}

double Decimal::toDouble() const
{
    return static_cast<double>(value) / static_cast<double>(kPow10[scale < 0 ? 0 : (scale > 18 ? 18 : scale)]);
}

Decimal Decimal::rescaled(int newScale, bool* ok) const
{
    return fromString(toString(), newScale, ok);
}

bool operator==(const Decimal& a, const Decimal& b)
{
    const int s = std::max(a.scale, b.scale);
    i128 x, y;
    bool okx = mulPow10(a.value, s - a.scale, x);
    bool oky = mulPow10(b.value, s - b.scale, y);
    if (!okx || !oky) {
        // fall back to exact 128-bit arithmetic without the 64-bit guard
        x = a.value;
        y = b.value;
        for (int i = a.scale; i < s; ++i) x *= 10;
        for (int i = b.scale; i < s; ++i) y *= 10;
    }
    return x == y;
}

bool operator<(const Decimal& a, const Decimal& b)
{
    const int s = std::max(a.scale, b.scale);
    i128 x = a.value, y = b.value;
    for (int i = a.scale; i < s; ++i) x *= 10;
    for (int i = b.scale; i < s; ++i) y *= 10;
    return x < y;
}

// --- timestamps --------------------------------------------------------------

QDateTime Timestamp::toDateTime() const
{
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(tenthMs / 10)));
}

QString Timestamp::toString() const
{
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(tenthMs / 10));
    return date.toString(QStringLiteral("yyyy-MM-dd ")) + t.toString(QStringLiteral("HH:mm:ss.")) +
           QString::number(tenthMs % 10000).rightJustified(4, u'0');
}

bool Timestamp::fromString(QStringView text, Timestamp* out)
{
    const QStringView s = text.trimmed();
    if (s.size() < 19 || (s[10] != u' ' && s[10] != u'T'))
        return false;
    const QDate d = QDate::fromString(s.left(10).toString(), QStringLiteral("yyyy-MM-dd"));
    const QTime t = QTime::fromString(s.mid(11, 8).toString(), QStringLiteral("HH:mm:ss"));
    if (!d.isValid() || !t.isValid())
        return false;
    qint64 fraction = 0;
    if (s.size() > 19) {
        const QStringView f = s.mid(20);
        if (s[19] != u'.' || f.isEmpty() || f.size() > 4)
            return false;
        for (QChar c : f)
            if (!c.isDigit())
                return false;
        fraction = f.toString().leftJustified(4, u'0').toLongLong();
    }
    out->date = d;
    out->tenthMs = qint64(t.msecsSinceStartOfDay()) * 10 + fraction;
    return true;
}

namespace {

// The last local date-times made from a date and a time of day, kept for a
// moment. Each one asks the C library for the zone's offset, and without TZ
// set it looks at the zone file on every call: the rows of a save or a read
// carry the same few stamps over and over (every line of an order its
// creation time), each of which is made once here. A change of the
// machine's zone still reaches the values made a second later.
struct LocalStamps {
    struct Entry {
        qint64 jd = 0;
        int msecs = -1;
        QDateTime value;
    };
    static constexpr std::size_t size = 16;
    std::array<Entry, size> entries;
    std::chrono::steady_clock::time_point since;
};

thread_local LocalStamps local_stamps;

} // namespace

QDateTime localDateTime(const QDate& date, int msecs)
{
    LocalStamps& c = local_stamps;
    const auto now = std::chrono::steady_clock::now();
    if (now - c.since >= std::chrono::seconds(1)) {
        for (LocalStamps::Entry& e : c.entries)
            e = LocalStamps::Entry{};
        c.since = now;
    }
    const qint64 jd = date.isValid() ? date.toJulianDay() : std::numeric_limits<qint64>::min();
    LocalStamps::Entry& e = c.entries[std::size_t(quint64(jd) * 31u + quint64(msecs)) % LocalStamps::size];
    if (e.msecs != msecs || e.jd != jd) {
        e.jd = jd;
        e.msecs = msecs;
        e.value = QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecs));
    }
    return e.value;
}

QVariant timestampValue(const QDate& date, qint64 tenthMs)
{
    if (tenthMs % 10 == 0)
        return QVariant(localDateTime(date, int(tenthMs / 10)));
    return QVariant::fromValue(Timestamp{date, tenthMs});
}

bool timestampParts(const QVariant& v, QDate* date, qint64* tenthMs)
{
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        *date = dt.date();
        *tenthMs = qint64(dt.time().msecsSinceStartOfDay()) * 10;
        return dt.isValid();
    }
    if (v.metaType() == QMetaType::fromType<Timestamp>()) {
        const Timestamp t = v.value<Timestamp>();
        *date = t.date;
        *tenthMs = t.tenthMs;
        return t.date.isValid();
    }
    return false;
}

namespace {
// Code that asks a value for a QDateTime or a text gets one from a Timestamp.
const bool timestamp_converters = [] {
    QMetaType::registerConverter<Timestamp, QDateTime>(&Timestamp::toDateTime);
    QMetaType::registerConverter<Timestamp, QString>(&Timestamp::toString);
    QMetaType::registerConverter<Timestamp, QDate>([](const Timestamp& t) { return t.date; });
    return true;
}();
} // namespace

} // namespace rv
