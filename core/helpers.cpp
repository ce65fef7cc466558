/*
 * Stateless text helpers: name=value lists kept in a QStringList, marker texts for the ends of a
 * range, and splitting, cutting, searching and replacing. The list functions that take a name all
 * go through list_index_of_name, and str_split can feed such a list through split_item and
 * list_set_value.
 */
#include "core/helpers.h"

#include <QStringEncoder>

// ---------------------------------------------------------------------------
// Name=value lists

int list_index_of_name(const QStringList& list, const QString& name)
{
    // Names compare without regard to case but with their blanks, and lines without '=' are passed
    // over. With duplicates the first line wins.
    for (int i = 0; i < list.size(); ++i) {
        const QString& line = list[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool list_has_name(const QStringList& list, const QString& name)
{
    return list_index_of_name(list, name) >= 0;
}

// Splits at the first '=', so "A=b=c" gives "b=c". A missing name and an empty value look the same
// here; list_has_name tells them apart.
QString list_value(const QStringList& list, const QString& name)
{
    const int i = list_index_of_name(list, name);
    if (i < 0)
        return QString();
    const QString& line = list[i];
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

// An empty value removes the line. Otherwise the first match is replaced in place and takes the
// new spelling of the name, or a line is appended.
void list_set_value(QStringList& list, const QString& name, const QString& value)
{
    const int i = list_index_of_name(list, name);
    if (value.isEmpty()) {
        if (i >= 0)
            list.removeAt(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    if (i >= 0)
        list[i] = line;
    else
        list.append(line);
}

QString list_name_at(const QStringList& list, int i)
{
    if (i < 0 || i >= list.size())
        return QString();
    const QString& line = list[i];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

QString list_value_at(const QStringList& list, int i)
{
    if (i < 0 || i >= list.size())
        return QString();
    const QString& line = list[i];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// ---------------------------------------------------------------------------

QString range_low_text()
{
    // One character with code 0, which is not the same as an empty text; is_range_low_text
    // therefore tests the length too.
    return QString(QChar(0));
}

QString range_high_text()
{
    return QString(QChar(0xFFFF));
}

bool is_range_low_text(const QString& text)
{
    return text.size() == 1 && text[0].unicode() == 0;
}

bool is_range_high_text(const QString& text)
{
    return text.size() == 1 && text[0].unicode() == 0xFFFF;
}

// ---------------------------------------------------------------------------
// Texts

namespace {

// With ':' as name_value_char, "a : 1" is stored as "a=1". A repeated name replaces the earlier
// line, and "a:" removes it, since list_set_value gets an empty value.
void split_item(QStringList& list, const QString& item, QChar name_value_char)
{
    if (name_value_char.isNull()) {
        list.append(item);
        return;
    }
    const qsizetype at = item.indexOf(name_value_char);
    if (at < 0) {
        list.append(item);
        return;
    }
    list_set_value(list, item.left(at).trimmed(), item.mid(at + 1).trimmed());
}

} // namespace

// Empty pieces inside the text are kept, an empty last one is dropped: "a,,b," gives "a", "", "b".
void str_split(const QString& text, QStringList& list, QChar sep, bool clear_first,
               QChar name_value_char)
{
    if (clear_first)
        list.clear();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (at < 0)
            break;
        split_item(list, text.mid(from, at - from).trimmed(), name_value_char);
        from = at + 1;
    }
    const QString rest = text.mid(from).trimmed();
    if (!rest.isEmpty())
        split_item(list, rest, name_value_char);
}

// With "--" as separator, "a----b--" gives "a", "", "b" when trimming, else "a", " ", "b", " ". An
// empty separator splits into single characters.
void str_split_by(const QString& text, QStringList& list, const QString& sep, bool trim)
{
    list.clear();
    if (sep.isEmpty()) {
        for (QChar c : text)
            list.append(QString(c));
        return;
    }
    const QString blank(QLatin1Char(' '));
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (at < 0)
            break;
        const QString piece = text.mid(from, at - from);
        if (trim)
            list.append(piece.trimmed());
        else
            list.append(piece.isEmpty() ? blank : piece);
        from = at + sep.size();
    }
    const QString rest = text.mid(from);
    if (trim) {
        const QString t = rest.trimmed();
        if (!t.isEmpty())
            list.append(t);
    } else {
        list.append(rest.isEmpty() ? blank : rest);
    }
}

// Below 1, n counts the characters to skip at the front: "abcdef" with -2 gives "cdef", with 0 the
// whole text.
QString str_left(const QString& text, int n)
{
    if (n >= 1)
        return text.left(n);
    // Widened before the sign change, because the lowest int has no positive counterpart.
    return text.mid(qMin<qsizetype>(-qint64(n), text.size()));
}

// Below 1, n counts the characters to drop at the end: "abcdef" with -2 gives "abcd".
QString str_right(const QString& text, int n)
{
    if (n >= 1)
        return text.right(n);
    return text.left(qMax<qsizetype>(0, text.size() + n));
}

QString str_after_underscore(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('_'));
    if (at < 0)
        return text;
    return text.mid(at + 1, 256);
}

QString str_replace_all(const QString& old_text, const QString& new_text, const QString& source)
{
    if (source.isEmpty())
        return QString();
    // QString::replace would insert the new text around every character if the old text were
    // empty.
    if (old_text.isEmpty())
        return source;
    QString out = source;
    out.replace(old_text, new_text, Qt::CaseInsensitive);
    return out;
}

// The parts between '%' signs are searched in order and with case. An empty part, as from a
// leading '%', gives false; a trailing '%' adds no part.
bool str_like_parts(const QString& pattern, const QString& text)
{
    if (pattern.isEmpty() || text.isEmpty())
        return false;
    QStringList parts;
    str_split(pattern, parts, QLatin1Char('%'), true);
    qsizetype from = 0;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return false;
        const qsizetype at = text.indexOf(part, from);
        if (at < 0)
            return false;
        from = at + 1;
    }
    return true;
}

// Positions count from 1 and 0 means not found: "ab" in "abcab" from start 2 gives 4.
int wstr_pos_ex(const QString& pattern, const QString& text, int start)
{
    if (pattern.isEmpty())
        return 0;
    const qsizetype from = start < 2 ? 0 : start - 1;
    if (from >= text.size())
        return 0;
    return int(text.indexOf(pattern, from) + 1);
}

bool is_lead_byte(const QString& text)
{
    if (text.isEmpty())
        return false;
    QStringEncoder encoder("GB18030");
    // Two code units are encoded so that a surrogate pair stays whole; only the first byte is
    // tested.
    const QByteArray bytes = encoder.isValid() ? encoder.encode(QStringView(text).left(2))
                                               : text.left(2).toLocal8Bit();
    if (bytes.isEmpty())
        return false;
    const auto b = static_cast<unsigned char>(bytes[0]);
    return b >= 0x81 && b <= 0xFE;
}

// Positions are pairs of start, counted from 1, and length; an odd last start takes the rest.
// "ABCDEF" with 1, 2, 4 gives "AB" and "DEF". The list is not cleared, so later lines stay.
void str_cut_fixed(const QString& text, QStringList* list, const QList<int>& positions)
{
    if (!list || text.trimmed().isEmpty() || positions.isEmpty())
        return;
    const int pairs = int(positions.size() / 2);
    auto set_line = [list](int i, const QString& value) {
        while (list->size() <= i)
            list->append(QString());
        (*list)[i] = value;
    };
    for (int i = 0; i < pairs; ++i) {
        const int start = qMax(1, positions[2 * i]);
        // A negative length would make mid() run to the end of the text.
        const int length = qMax(0, positions[2 * i + 1]);
        set_line(i, text.mid(start - 1, length));
    }
    if (positions.size() % 2 == 1) {
        const int start = qMax(1, positions.last());
        set_line(pairs, text.mid(start - 1));
    }
}
