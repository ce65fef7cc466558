/*
 * Reduces a column's values to one summary value and turns that value into display text, with a
 * helper that unpacks packed colours. The summary pulls its values row by row through a callback
 * and skips nulls, and its result may be an integer, a Decimal, a double or whatever type the
 * callback returned. The text step therefore picks its formatting by the type it receives, and
 * gives an empty string for a null result.
 */
#include "platform/grid/grid_column.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/rowstore.h"

namespace rv {

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor colorFromWindows(quint32 bgr)
{
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
}

namespace {

__extension__ typedef __int128 int128;

// 10^n for the scales a Decimal holds.
int128 power10(int n)
{
    int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// A total beyond 64 bits can't be held as a Decimal's integer, so it comes back as an approximate
// double; callers must accept either type.
QVariant decimalOf(int128 v, int scale)
{
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        return QVariant(double(v) / double(power10(scale)));
    return QVariant::fromValue(Decimal(qint64(v), scale));
}

} // namespace

QVariant summarise(const Field& field, int rowCount, const std::function<QVariant(int)>& valueOfRow,
                   SummaryKind kind)
{
    if (kind == SummaryKind::None)
        return {};
    const Field* f = &field;
    const FieldType type = f->dataType();
    qint64 count = 0;
    if (kind == SummaryKind::Count) {
        for (int r = 0; r < rowCount; ++r) {
            const QVariant v = valueOfRow(r);
            if (v.isValid() && !v.isNull())
                ++count;
        }
        return QVariant(count);
    }
    if (kind == SummaryKind::Max || kind == SummaryKind::Min) {
        QVariant best;
        for (int r = 0; r < rowCount; ++r) {
            const QVariant v = valueOfRow(r);
            if (!v.isValid() || v.isNull())
                continue;
            const int c = best.isValid() ? compareValues(v, best, type) : 1;
            // Strict comparison keeps the earliest of equal values; with no non-null row the
            // result stays invalid.
            if (!best.isValid() || (kind == SummaryKind::Max ? c > 0 : c < 0))
                best = v;
        }
        return best;
    }
    // Sum and average. Exact numbers add as integers at the field's scale.
    const bool exact = type == FieldType::Decimal || type == FieldType::SmallInt || type == FieldType::Integer
                    || type == FieldType::BigInt;
    int128 total = 0;
    double dtotal = 0;
    const int scale = type == FieldType::Decimal ? f->scale() : 0;
    for (int r = 0; r < rowCount; ++r) {
        const QVariant v = valueOfRow(r);
        if (!v.isValid() || v.isNull())
            continue;
        // Only non-null rows count, so nulls don't pull the average down.
        ++count;
        if (type == FieldType::Decimal)
            total += v.value<Decimal>().rescaled(scale).value;
        else if (exact)
            total += v.toLongLong();
        else
            dtotal += v.toDouble();
    }
    if (kind == SummaryKind::Sum)
        return exact ? decimalOf(total, scale) : QVariant(dtotal);
    // An average of nothing is invalid, whereas the sum above gives zero.
    if (count == 0)
        return {};
    if (!exact)
        return QVariant(dtotal / double(count));
    // The average kept to 8 more decimals, rounded half away from zero.
    const int outScale = std::min(scale + 8, 18);
    // Integers 1, 1 and 0 total 2: 200000000 / 3 gives 66666666 remainder 2, which rounds up to
    // 0.66666667.
    const int128 num = total * power10(outScale - scale);
    int128 q = num / count;
    const int128 rem = num % count;
    // The sign comes from num because q may already have truncated to zero.
    if ((rem < 0 ? -rem : rem) * 2 >= count)
        q += num < 0 ? -1 : 1;
    return decimalOf(q, outScale);
}

QString summaryText(const QVariant& value, const ColumnSummary& summary)
{
    if (!value.isValid() || value.isNull())
        return {};
    const QString fmt = summary.format.isEmpty() ? QStringLiteral("0.0000") : summary.format;
    // Exact sums and averages arrive here, integer columns included, with scale 0 for their sums.
    if (value.userType() == qMetaTypeId<Decimal>())
        return formatDecimal(fmt, value.value<Decimal>());
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return formatNumber(fmt, value.toDouble());
    case QMetaType::Double:
        return formatNumber(fmt, value.toDouble());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return value.toString();
    }
}

} // namespace rv

#include "moc_grid_column.cpp"
