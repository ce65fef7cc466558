/*
 * Gives typed access to one column of a dataset's current record and turns values into text. A
 * field holds settings but no data: reads and writes go to the dataset with the field itself as
 * the key, and the typed getters start from value() and convert what it returns. displayText()
 * picks a formatter by the field's type; formatNumber and formatDecimal meet in formatWith, which
 * chooses a section and the scale, and formatSection lays out the digits. setText() takes edited
 * text and can notify the dataset afterwards.
 */
#include "platform/data/field.h"

#include "platform/data/dataset.h"
#include "platform/data/rowstore.h"

#include <QLocale>
#include <cmath>

namespace rv {

// The dataset pointer is borrowed and has to outlive the field. m_index stays 0 here, and with no
// public setter it is left to Dataset, a friend, to assign.
Field::Field(Dataset* dataset, const FieldDef& def, FieldKind kind, int column)
    : m_dataset(dataset), m_def(def), m_kind(kind), m_column(column)
{
}

bool Field::isBlob() const
{
    return isBlobType(m_def.type);
}

QVariant Field::value() const
{
    return m_dataset->fieldValue(*this);
}

void Field::setValue(const QVariant& v)
{
    m_dataset->setFieldValue(*this, v);
}

QVariant Field::oldValue() const
{
    return m_dataset->fieldOldValue(*this);
}

QVariant Field::storedValue() const
{
    return m_dataset->fieldStoredValue(*this);
}

bool Field::isNull() const
{
    return m_dataset->fieldIsNull(*this);
}

// Two conditions have to hold together: the field is not marked read-only and the dataset itself
// accepts changes.
bool Field::canModify() const
{
    return !m_readOnly && m_dataset->canModify();
}

// Works on a value passed in rather than the current one, so it also serves old or stored values.
// Null gives an empty string, which for a text field looks the same as an empty value.
QString Field::plainText(const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (m_def.type) {
    case FieldType::Decimal:
        return v.value<Decimal>().toString();
    case FieldType::Float:
    case FieldType::Double:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as 0.3, not
        // 0.30000000000000004.
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldType::Time:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case FieldType::DateTime: {
        // A DateTime field can carry either a Timestamp or a QDateTime; the first writes itself,
        // and the rules below apply to the second.
        if (v.metaType() == QMetaType::fromType<Timestamp>())
            return v.value<Timestamp>().toString();
        const QDateTime dt = v.toDateTime();
        // Midnight is written as a bare date, so 2024-05-01 00:00:00 becomes "2024-05-01".
        // Milliseconds appear when they are not zero.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldType::Blob:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

QString Field::asString() const
{
    return plainText(value());
}

void Field::setAsString(const QString& s)
{
    // Empty input means null for numbers, dates and the like, which have no empty value. A text
    // field keeps the empty string as a value distinct from null.
    if (s.isEmpty() && !isTextType(m_def.type)) {
        clear();
        return;
    }
    setValue(QVariant(s));
}

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.metaType() == QMetaType::fromType<Decimal>()) {
        bool ok = false;
        return v.value<Decimal>().rescaled(0, &ok).value;
    }
    if (v.typeId() == QMetaType::QString) {
        const QVariant c = coerceValue(v, FieldType::BigInt, 0, m_def.name);
        return c.toLongLong();
    }
    // llround goes to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3,
    // where a plain cast would cut both to 2 and -2.
    if (v.typeId() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toDouble();
    if (v.typeId() == QMetaType::QString)
        return coerceValue(v, FieldType::Double, 0, m_def.name).toDouble();
    return v.toDouble();
}

Decimal Field::asDecimal() const
{
    const QVariant v = value();
    // Null counts as zero, but with the field's own scale, so a Decimal field of scale 2 still
    // yields a two-decimal zero.
    if (!v.isValid() || v.isNull())
        return Decimal(0, m_def.type == FieldType::Decimal ? m_def.scale : 0);
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    // Integers, doubles and text have no scale of their own here; a field that is not Decimal gets
    // four decimal places.
    const QVariant c = coerceValue(v, FieldType::Decimal, m_def.type == FieldType::Decimal ? m_def.scale : 4, m_def.name);
    return c.value<Decimal>();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return false;
    return coerceValue(v, FieldType::Boolean, 0, m_def.name).toBool();
}

QDate Field::asDate() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QDate();
    return coerceValue(v, FieldType::Date, 0, m_def.name).toDate();
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QDateTime();
    // A time needs a day to become a QDateTime. 1899-12-30 is day zero of OLE dates, and
    // displayText() uses the same base day.
    if (m_def.type == FieldType::Time)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return coerceValue(v, FieldType::DateTime, 0, m_def.name).toDateTime();
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Text is encoded as UTF-8, the encoding plainText() assumes when it decodes a blob.
    return v.toString().toUtf8();
}

QString Field::text() const
{
    QString t;
    if (onGetText) {
        // The hook takes a non-const Field, hence the cast. Its text is final, even when left
        // empty, and it is called for null values too; false tells it the text is for editing.
        onGetText(const_cast<Field&>(*this), t, false);
        return t;
    }
    return asString();
}

QString Field::displayText() const
{
    QString t;
    if (onGetText) {
        onGetText(const_cast<Field&>(*this), t, true);
        return t;
    }
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QString();
    // The value goes to the formatter in its native type. Text, Boolean and blob fields fall out
    // of the switch, so a display format has no effect on them.
    if (!m_displayFormat.isEmpty()) {
        switch (m_def.type) {
        case FieldType::Decimal:
            return formatDecimal(m_displayFormat, v.value<Decimal>());
        case FieldType::Float:
        case FieldType::Double:
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt:
            return formatNumber(m_displayFormat, v.toDouble());
        case FieldType::Date:
            return formatDateTime(m_displayFormat, QDateTime(v.toDate(), QTime(0, 0)));
        case FieldType::DateTime:
            return formatDateTime(m_displayFormat, v.toDateTime());
        case FieldType::Time:
            return formatDateTime(m_displayFormat, QDateTime(QDate(1899, 12, 30), v.toTime()));
        default:
            break;
        }
    }
    // A memo shows its text (a log's old and new values, remarks); only
    // binary data has nothing to show.
    if (m_def.type == FieldType::Blob)
        return QStringLiteral("(BLOB)");
    return plainText(v);
}

void Field::setText(const QString& text)
{
    // The old text is read only when someone listens, which saves a read and a conversion for
    // plain edits.
    const bool watched = m_dataset && m_dataset->afterTextChange;
    const QString before = watched ? asString() : QString();
    if (onSetText)
        onSetText(*this, text);
    else
        setAsString(text);
    // The handler is tested again because the set-text hook or the store may have removed it.
    // Comparing texts keeps it quiet when the edit changed nothing, such as clearing a field that
    // was already null.
    if (watched && m_dataset->afterTextChange && asString() != before)
        m_dataset->afterTextChange(*this);
}

// --- formats ----------------------------------------------------------------

namespace {

// One section of a number format.
QString formatSection(const QString& fmt, const QString& digits /* plain positive, with '.' */)
{
    // Split the format into prefix, number pattern and suffix.
    qsizetype first = -1, lastPos = -1;
    // The number pattern runs from the first placeholder to the last. Quoted text is jumped over,
    // so a comma or zero inside quotes is not taken for a placeholder.
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
            if (first < 0)
                first = i;
            lastPos = i;
        } else if (c == u'"' || c == u'\'') {
            const qsizetype e = fmt.indexOf(c, i + 1);
            if (e < 0)
                break;
            i = e;
        }
    }
    // Drops the quotes and keeps what they enclose; an unclosed quote takes the rest of the
    // string.
    auto literal = [](const QString& s) {
        QString out;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i] == u'"' || s[i] == u'\'') {
                const qsizetype e = s.indexOf(s[i], i + 1);
                if (e < 0) {
                    out += s.mid(i + 1);
                    break;
                }
                out += s.mid(i + 1, e - i - 1);
                i = e;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    // A section without placeholders is fixed text and ignores the digits, as in a zero section
    // that just prints a dash.
    if (first < 0)
        return literal(fmt);
    const QString prefix = literal(fmt.left(first));
    const QString suffix = literal(fmt.mid(lastPos + 1));
    const QString pat = fmt.mid(first, lastPos - first + 1);
    const qsizetype dot = pat.indexOf(u'.');
    const QString intPat = dot >= 0 ? pat.left(dot) : pat;
    const QString fracPat = dot >= 0 ? pat.mid(dot + 1) : QString();
    const bool thousands = intPat.contains(u',');
    const int minInt = int(intPat.count(u'0'));
    const int minFrac = int(fracPat.count(u'0'));

    const qsizetype ddot = digits.indexOf(u'.');
    QString ip = ddot >= 0 ? digits.left(ddot) : digits;
    QString fp = ddot >= 0 ? digits.mid(ddot + 1) : QString();
    // Zeros that a "#" stands for are dropped, those a "0" stands for stay: "0.0#" turns 1.50 into
    // 1.5.
    while (fp.size() > minFrac && fp.endsWith(u'0'))
        fp.chop(1);
    while (ip.size() > 1 && ip.startsWith(u'0'))
        ip.remove(0, 1);
    // Without a "0" before the point the lone zero goes too, so "#.##" writes 0.5 as ".5".
    if (ip == u"0" && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(u'0');
    // Padding comes before grouping, so "0,000" writes 7 as "0,007". Inserting from the right
    // keeps the remaining positions valid: 1234567 gets commas at 4 and then at 1.
    if (thousands) {
        for (qsizetype i = ip.size() - 3; i > 0; i -= 3)
            ip.insert(i, u',');
    }
    QString out = prefix + ip;
    if (!fp.isEmpty())
        out += u'.' + fp;
    return out + suffix;
}

// Splits at semicolons outside quotes. The quotes stay in the pieces because formatSection still
// needs them, and the last piece is appended unconditionally, so secs[0] exists even for an empty
// format.
QStringList sections(const QString& fmt)
{
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype e = fmt.indexOf(c, i + 1);
            const qsizetype end = e < 0 ? fmt.size() - 1 : e;
            cur += fmt.mid(i, end - i + 1);
            i = end;
        } else if (c == u';') {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Counts optional and required places alike: "0.0#" gives 2 and "#,##0" gives 0.
int fracDigits(const QString& sec)
{
    const qsizetype dot = sec.indexOf(u'.');
    if (dot < 0)
        return 0;
    int n = 0;
    for (qsizetype i = dot + 1; i < sec.size() && (sec[i] == u'0' || sec[i] == u'#'); ++i)
        ++n;
    return n;
}

QString formatWith(const QString& format, const Decimal& value)
{
    const QStringList secs = sections(format);
    const bool neg = value.value < 0;
    const bool zero = value.value == 0;
    QString sec = secs[0];
    bool useSign = neg;
    // A negative section replaces the minus sign, so "0.00;(0.00)" writes -5 as "(5.00)". An empty
    // one falls back to the first section with a minus.
    if (neg && secs.size() > 1 && !secs[1].isEmpty()) {
        sec = secs[1];
        useSign = false;
    }
    // Zero is judged before rescaling; 0.001 under "0.00" stays in the positive section though it
    // prints as 0.00.
    if (zero && secs.size() > 2 && !secs[2].isEmpty())
        sec = secs[2];
    bool ok = false;
    const Decimal r = value.rescaled(fracDigits(sec), &ok);
    QString digits = (ok ? r : value).toString();
    if (digits.startsWith(u'-'))
        digits.remove(0, 1);
    // A negative value that comes down to zero loses its sign: -0.001 under "0.00" prints "0.00".
    // The minus goes before any prefix, as in "-$5.00".
    const bool roundedZero = ok && r.value == 0;
    return (useSign && !roundedZero ? QStringLiteral("-") : QString()) + formatSection(sec, digits);
}

} // namespace

QString formatNumber(const QString& format, double value)
{
    // Infinity and NaN have no decimal digits to lay out, so they bypass the format.
    if (!std::isfinite(value))
        return QString::number(value);
    bool ok = false;
    const Decimal d = Decimal::fromString(QString::number(value, 'f', 10), -1, &ok);
    if (!ok)
        return QString::number(value, 'g', 15);
    return formatWith(format, d);
}

QString formatDecimal(const QString& format, const Decimal& value)
{
    return formatWith(format, value);
}

// Reads runs of one letter, ignoring case, and lets the run's length choose between plain and
// padded output: for March, "m" gives 3 and "mm" gives 03.
QString formatDateTime(const QString& format, const QDateTime& value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    bool afterHour = false;
    const QString f = format;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i].toLower();
        qsizetype n = 1;
        while (i + n < f.size() && f[i + n].toLower() == c)
            ++n;
        // Quoted text is copied as it stands, so its letters are not read as date codes; without a
        // closing quote it reaches the end.
        if (c == u'"' || c == u'\'') {
            const qsizetype e = f.indexOf(f[i], i + 1);
            const qsizetype end = e < 0 ? f.size() : e;
            out += f.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        switch (c.unicode()) {
        case 'y':
            out += n <= 2 ? QString::number(d.year() % 100).rightJustified(2, u'0') : QString::number(d.year()).rightJustified(4, u'0');
            break;
        case 'm':
            // An "m" run means minutes only if an hour came since the previous "m" run. In "hh:mm
            // dd/mm" the first is minutes and the second the month.
            if (afterHour && n <= 2)
                out += n == 1 ? QString::number(t.minute()) : QString::number(t.minute()).rightJustified(2, u'0');
            else
                out += n == 1 ? QString::number(d.month()) : QString::number(d.month()).rightJustified(2, u'0');
            afterHour = false;
            break;
        case 'd':
            out += n == 1 ? QString::number(d.day()) : QString::number(d.day()).rightJustified(2, u'0');
            break;
        case 'h':
            out += n == 1 ? QString::number(t.hour()) : QString::number(t.hour()).rightJustified(2, u'0');
            afterHour = true;
            i += n;
            continue;
        case 'n':
            out += n == 1 ? QString::number(t.minute()) : QString::number(t.minute()).rightJustified(2, u'0');
            break;
        case 's':
            out += n == 1 ? QString::number(t.second()) : QString::number(t.second()).rightJustified(2, u'0');
            break;
        case 'z':
            out += n >= 3 ? QString::number(t.msec()).rightJustified(3, u'0') : QString::number(t.msec());
            break;
        default:
            // Separators and unknown letters come from the original string, not the lower-cased
            // character, so their case survives.
            out += f.mid(i, n);
            break;
        }
        i += n;
    }
    return out;
}

} // namespace rv
