/*
 * Turns parameter values into text, keeps the ordered parameter list, and converts SQL texts
 * between ":name" and "?" markers. Both rewriters walk the text once and ask skippable() at each
 * position, so that a marker look-alike inside a literal, quoted identifier or comment is copied
 * as it stands. Statement prepares the result of positionalSql() and rebuilds its Params from the
 * returned names in the same order, because values are bound by position. For batched reads it
 * passes that positional text on to namedMarkers(), which names the markers again for use inside
 * an EXECUTE BLOCK.
 */
#include "platform/db/params.h"

#include "platform/db/connection.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace rv::db {

QString Param::asString() const
{
    if (isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A time of exactly midnight is dropped, so 2024-03-05 00:00:00.000 reads "2024-03-05",
        // the same as a plain date.
        if (dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3", not
        // "0.30000000000000004".
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::Float:
        return QString::number(double(value.toFloat()), 'g', 7);
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        break;
    }
    // Decimal is the program's own type with no QMetaType constant, so it cannot be a case of the
    // switch above.
    if (value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>().toString();
    return value.toString();
}

// The reference points into the list's storage: a later add() may move the items and leave it
// dangling. The new parameter stays unassigned until setValue() or clear() is called on it.
Param& Params::add(const QString& name, FieldType type, ParamDirection dir)
{
    Param p;
    p.name = name;
    p.type = type;
    p.direction = dir;
    m_items.append(p);
    return m_items.last();
}

Param* Params::find(const QString& name)
{
    for (Param& p : m_items)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Param* Params::find(const QString& name) const
{
    for (const Param& p : m_items)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Param& Params::byName(const QString& name)
{
    if (Param* p = find(name))
        return *p;
    throw DbError(QStringLiteral("参数'%1'不存在").arg(name));
}

// A name that matches nothing is no error here, unlike byName(): the result is 0. A null value
// still marks the parameter as assigned.
int Params::setValue(const QString& name, const QVariant& value)
{
    int n = 0;
    for (Param& p : m_items) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.setValue(value);
            ++n;
        }
    }
    return n;
}

// ---------------------------------------------------------------------------
// ":name" markers

namespace {

// Letters of any script count, so a Chinese parameter name is read whole.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Length of the literal, quoted identifier or comment starting at i, or 0.
qsizetype skippable(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                // In 'it''s' the quotes at offsets 3 and 4 are stepped over as a pair, and the one
                // at 6 ends the literal with length 7.
                if (j + 1 < n && s[j + 1] == c) { // doubled quote inside
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        return n - i;
    }
    // q'{...}' literals: the delimiter follows the quote; brackets pair up.
    if ((c == u'q' || c == u'Q') && i + 2 < n && s[i + 1] == u'\''
        && (i == 0 || !isNameChar(s[i - 1]))) {
        // A lone quote does not end this form: q'{it's}' runs on to the brace followed by a quote,
        // 9 characters in all.
        QChar open = s[i + 2];
        QChar close = open;
        if (open == u'(') close = u')';
        else if (open == u'[') close = u']';
        else if (open == u'{') close = u'}';
        else if (open == u'<') close = u'>';
        for (qsizetype j = i + 3; j + 1 < n; ++j)
            if (s[j] == close && s[j + 1] == u'\'')
                return j + 2 - i;
        return n - i;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        // The newline is not counted in, so the caller still meets it as ordinary text.
        qsizetype j = s.indexOf(u'\n', i);
        return (j < 0 ? n : j) - i;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        qsizetype j = s.indexOf(QStringLiteral("*/"), i + 2);
        return (j < 0 ? n : j + 2) - i;
    }
    return 0;
}

// The first words of the text, comments skipped, upper-cased.
QStringList leadingWords(const QString& s, int count)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && words.size() < count) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        // skippable() also reports quoted text, which must not be passed over here: it ends the
        // word scan below.
        if (qsizetype k = skippable(s, i); k > 0 && s[i] != u'\'' && s[i] != u'"') {
            i += k;
            continue;
        }
        qsizetype j = i;
        while (j < n && isNameChar(s[j]))
            ++j;
        if (j == i)
            break;
        words << s.mid(i, j - i).toUpper();
        i = j;
    }
    return words;
}

} // namespace

QString positionalSql(const QString& sql, QStringList* names)
{
    if (names)
        names->clear();
    const QStringList head = leadingWords(sql, 2);
    const QString first = head.value(0);
    static const QStringList ddl = {QStringLiteral("CREATE"), QStringLiteral("ALTER"),
        QStringLiteral("RECREATE"), QStringLiteral("DROP"), QStringLiteral("DECLARE"),
        QStringLiteral("COMMENT"), QStringLiteral("GRANT"), QStringLiteral("REVOKE")};
    // The names stay empty here, and Statement's rebuildParams() takes an empty list as leave to
    // keep the caller's parameters.
    if (ddl.contains(first))
        return sql;
    const bool block = first == QLatin1String("EXECUTE") && head.value(1) == QLatin1String("BLOCK");

    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    int depth = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (qsizetype k = skippable(sql, i); k > 0) {
            out += QStringView(sql).mid(i, k);
            i += k;
            continue;
        }
        // Only an AS outside parentheses starts the body; the one in an input default such as (n
        // integer = cast(:x as integer)) is at depth 2 and is passed by.
        if (block) {
            if (c == u'(') ++depth;
            else if (c == u')') --depth;
            else if (depth == 0 && (c == u'a' || c == u'A') && i + 1 < n
                     && (sql[i + 1] == u's' || sql[i + 1] == u'S')
                     && (i == 0 || !isNameChar(sql[i - 1]))
                     && (i + 2 >= n || !isNameChar(sql[i + 2]))) {
                out += QStringView(sql).mid(i); // the block's body: its own variables
                break;
            }
        }
        if (c == u':') {
            // Both colons are consumed together, or the second would start a marker with the word
            // after it.
            if (i + 1 < n && sql[i + 1] == u':') {
                out += QStringLiteral("::");
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            // The "@" belongs to the name: ":@id" is listed as "@id".
            if (j < n && sql[j] == u'@')
                ++j;
            const qsizetype nameStart = j;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // A colon with no name after it, as in ":=", falls through and is copied unchanged.
            if (j > nameStart) {
                if (names)
                    names->append(sql.mid(i + 1, j - i - 1));
                out += u'?';
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// With prefix "RVB$I", "a = ? and b = '?'" becomes "a = :RVB$I0 and b = '?'" with a count of 1.
// buildBatch() compares that count with the statement's inputs and gives up the batch when they
// differ.
QString namedMarkers(const QString& sql, const QString& prefix, int* count)
{
    QString out;
    out.reserve(sql.size() + 16);
    int k = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        if (qsizetype len = skippable(sql, i); len > 0) {
            out += QStringView(sql).mid(i, len);
            i += len;
            continue;
        }
        if (sql[i] == u'?') {
            out += u':';
            out += prefix;
            out += QString::number(k++);
        } else {
            out += sql[i];
        }
        ++i;
    }
    if (count)
        *count = k;
    return out;
}

} // namespace rv::db
