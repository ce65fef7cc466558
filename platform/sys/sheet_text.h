#pragma once
// A workbook's text cannot hold most control characters as they are (XML
// does not allow them), so the format writes a character as _xHHHH_ (its
// UTF-16 code in hex); an underscore that would be read as the start of
// such a sequence is itself written _x005F_. Writer and reader use the
// same rule, so a text read back is the text written.

#include <QString>

namespace rv {

namespace sheet_text_detail {

inline bool is_hex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The characters that go into a cell as _xHHHH_, by this writer or by the
// spreadsheet library: a carriage return among them, which the library
// escapes (this module's own writer puts it in as a character reference
// instead).
inline bool escaped_control(QChar c)
{
    return c.unicode() < 0x20 && c != u'\t' && c != u'\n';
}

// Whether the text at i reads as _xHHHH_ once written: the closing
// underscore may also be the first one of a control character's sequence.
inline bool starts_sequence(const QString& text, qsizetype i)
{
    if (text[i] != u'_' || i + 6 >= text.size() || text[i + 1] != u'x')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!is_hex(text[k]))
            return false;
    return text[i + 6] == u'_' || escaped_control(text[i + 6]);
}

} // namespace sheet_text_detail

// The text as a workbook cell holds it. With escape_controls the control
// characters a workbook cannot hold (below 0x20, tab, line feed and
// carriage return excepted) become _xHHHH_; without it they are left to
// a writer that escapes them itself. Underscores that would start a
// sequence are escaped either way.
inline QString sheet_text_escape(const QString& text, bool escape_controls)
{
    using namespace sheet_text_detail;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_' && starts_sequence(text, i))
            out += QLatin1String("_x005F_");
        else if (escape_controls && escaped_control(c) && c != u'\r')
            out += QLatin1String("_x") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u'_';
        else
            out += c;
    }
    return out;
}

// The text a workbook cell stands for: every _xHHHH_ read as its character.
inline QString sheet_text_unescape(const QString& text)
{
    using sheet_text_detail::is_hex;
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_' && is_hex(text[i + 2])
            && is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5])) {
            out += QChar(char16_t(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace rv
