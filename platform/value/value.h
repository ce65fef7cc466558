#pragma once
// Value types shared by the database layer and the datasets.

#include "platform/sys/error.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <stdexcept>

namespace rv {

// Errors of the dataset layer (state, conversion, packet, update errors). The
// message is Chinese text meant for the user.
class DataError : public Error {
public:
    using Error::Error;
    // A failure of the database behind it keeps the engine's error code, so
    // callers can tell a concurrent user's conflict from a refusal.
    DataError(const QString& message, int engineCode) : Error(message), m_engineCode(engineCode) {}
    int engineCode() const { return m_engineCode; }

private:
    int m_engineCode = 0;
};

enum class FieldType : std::uint8_t {
    Unknown = 0,
    String,    // VARCHAR
    FixedChar, // CHAR: kept padded with blanks
    SmallInt,
    Integer,
    BigInt,
    Float,
    Double,
    Decimal,   // NUMERIC/DECIMAL: scaled 64-bit integer, see rv::Decimal
    Boolean,
    Date,      // QDate
    Time,      // QTime
    DateTime,  // QDateTime, local time; rv::Timestamp below a millisecond
    Memo,      // text blob (QString)
    Blob,      // binary blob (QByteArray)
};

QString fieldTypeName(FieldType t);

// An exact decimal: value / 10^scale. Never passes through double on its way
// between the database and the program.
struct Decimal {
    qint64 value = 0;
    int scale = 0; // 0..18

    Decimal() = default;
    Decimal(qint64 v, int s) : value(v), scale(s) {}

    // Parses "-12.3456", "12", " 1.5 " (blanks around ignored). The result keeps
    // the text's own scale unless targetScale >= 0, then it is rounded half away
    // from zero to that scale. ok=false on anything that is not a number or
    // does not fit in 64 bits.
    static Decimal fromString(QStringView text, int targetScale = -1, bool* ok = nullptr);
    static Decimal fromDouble(double d, int scale);
    QString toString() const; // plain digits, exactly `scale` decimals
    double toDouble() const;
    // Rescales, rounding half away from zero; ok=false on overflow.
    Decimal rescaled(int newScale, bool* ok = nullptr) const;

    friend bool operator==(const Decimal& a, const Decimal& b); // equal by value, any scale
    friend bool operator<(const Decimal& a, const Decimal& b);
};

// A TIMESTAMP at the database's resolution: the date and the tenths of a
// millisecond since midnight. A value on a whole millisecond travels as a
// QDateTime; one with a finer part travels as this type, which converts to
// QDateTime (the finer part dropped) and to text where one is asked for.
struct Timestamp {
    QDate date;
    qint64 tenthMs = 0; // 0 .. kTenthMsPerDay - 1

    static constexpr qint64 kTenthMsPerDay = 864000000;
    QDateTime toDateTime() const;
    // "yyyy-MM-dd HH:mm:ss.zzzz"
    QString toString() const;
    // Parses "yyyy-MM-dd HH:mm:ss" with up to four decimals ("T" may stand
    // for the blank); false on anything else.
    static bool fromString(QStringView text, Timestamp* out);

    friend bool operator==(const Timestamp& a, const Timestamp& b)
    {
        return a.date == b.date && a.tenthMs == b.tenthMs;
    }
};

// The value of a timestamp: QDateTime on a whole millisecond, else Timestamp.
QVariant timestampValue(const QDate& date, qint64 tenthMs);
// The local date-time of a date and milliseconds since midnight, as
// QDateTime(date, time) makes it; the same ones made again within a moment
// come without another look at the zone.
QDateTime localDateTime(const QDate& date, int msecs);
// The date and tenths of a millisecond of a QDateTime or Timestamp value;
// false for any other value.
bool timestampParts(const QVariant& v, QDate* date, qint64* tenthMs);

// Description of one column of a result or a dataset.
struct FieldDef {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;       // characters for text, bytes for binary
    int scale = 0;      // decimals of Decimal
    bool required = false;
    QString relation;   // source table name when the driver knows it
    QString origin;     // source column name when the driver knows it
};

} // namespace rv

Q_DECLARE_METATYPE(rv::Decimal)
Q_DECLARE_METATYPE(rv::Timestamp)
