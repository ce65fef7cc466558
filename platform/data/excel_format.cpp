/*
 * Rewrites a date and time format as a spreadsheet one in a single pass, translating minutes,
 * milliseconds, AM/PM markers and quotes and copying other characters.
 */
#include "platform/data/excel_format.h"

namespace rv {

QString excel_format(const QString& format)
{
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // Quoted texts and escaped characters pass as they are.
        if (c == u'"' || c == u'\'') {
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() : close + 1;
            // Either quote mark comes out as a double one. An unclosed text runs to the end and
            // gets its closing mark here: for "ab without its end, the length is 3 - 0 - 2 + 1 =
            // 2.
            out += u'"' + format.mid(i + 1, end - i - 2 + (close < 0 ? 1 : 0)) + u'"';
            i = end - 1;
            continue;
        }
        const QChar l = c.toLower();
        if (l == u'n') { // minutes
            out += u'm';
            if (i + 1 < format.size() && format[i + 1].toLower() == u'n') {
                out += u'm';
                ++i;
            }
            continue;
        }
        if (l == u'z') { // milliseconds: as many digits after the seconds' point
            qsizetype n = 0;
            while (i + n < format.size() && format[i + n].toLower() == u'z')
                ++n;
            // So ss.zzz gives ss.000; n is at least 1, so i never steps back.
            out += QString(n, u'0');
            i += n - 1;
            continue;
        }
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AM/PM");
            i += 4;
            continue;
        }
        if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AM/PM");
            i += 3;
            continue;
        }
        // An m is copied too, so it looks like a translated n in the result.
        out += c;
    }
    return out;
}

} // namespace rv
