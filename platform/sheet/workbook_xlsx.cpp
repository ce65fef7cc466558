// .xlsx files: a zip of XML parts. The workbook part lists the sheets and
// the active tab, its relations name each sheet's part, the shared strings
// hold the texts, and the styles tell which numbers are shown as dates.

#include "platform/sheet/workbook_p.h"

#include "platform/sheet/zip_reader.h"
#include "platform/sys/sheet_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace rv::sheet {

// Built-in number formats that show a date, a time or both.
Workbook::DateShows builtin_shows(int id, bool& is_date)
{
    is_date = true;
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return Workbook::DateShows::Date;
    if (id == 19 || id == 21 || (id >= 45 && id <= 47))
        return Workbook::DateShows::TimeSeconds;
    if ((id >= 18 && id <= 20) || (id >= 32 && id <= 35))
        return Workbook::DateShows::Time;
    if (id == 22)
        return Workbook::DateShows::DateTime;
    is_date = false;
    return Workbook::DateShows::Date;
}

// What a custom format code shows: its date and time letters outside quoted
// texts, escaped characters and bracketed parts (colours, conditions); a
// bracketed elapsed-time part ([h], [mm], [ss]) counts as time.
Workbook::DateShows code_shows(const QString& code, bool& is_date)
{
    bool date = false, time = false, month = false, seconds = false;
    // Only the first section (positive numbers) decides.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? code.size() : close;
            continue;
        }
        // "General" shows a number as it is, though its letters hold an e.
        if (QStringView(code).mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            i += 6;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QString inner = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            if (!inner.isEmpty() && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's')
                && inner.count(inner[0]) == inner.size()) {
                time = true;
                seconds = seconds || inner[0] == u's';
            }
            i = close < 0 ? code.size() : close;
            continue;
        }
        if (c == u'y' || c == u'd' || c == u'e')
            date = true;
        else if (c == u'h' || c == u's') {
            time = true;
            seconds = seconds || c == u's';
        }
        else if (c == u'm')
            month = true;
    }
    if (month && !time)
        date = true;
    is_date = date || time;
    if (date && time)
        return seconds ? Workbook::DateShows::DateTimeSeconds : Workbook::DateShows::DateTime;
    if (time)
        return seconds ? Workbook::DateShows::TimeSeconds : Workbook::DateShows::Time;
    return Workbook::DateShows::Date;
}

Ref parse_ref(QStringView ref, int& row, int& column)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > Sheet::max_columns)
            return Ref::Outside;
        ++i;
    }
    if (c == 0 || i == ref.size())
        return Ref::None;
    bool ok = false;
    const qlonglong r = ref.mid(i).toLongLong(&ok);
    if (!ok || r < 1) {
        // digits too many for a number are a row past the last as well
        const QStringView digits = ref.mid(i);
        const bool all_digits = std::all_of(digits.begin(), digits.end(), [](QChar d) { return d.isDigit(); });
        return all_digits && !ok ? Ref::Outside : Ref::None;
    }
    if (r > Sheet::max_rows)
        return Ref::Outside;
    row = int(r);
    column = c;
    return Ref::Cell;
}

QString unreadable_sheet(const QString& sheet, const QString& fault)
{
    return fault.isEmpty() ? QStringLiteral("工作表无法读取:") + sheet
                           : QStringLiteral("工作表无法读取:%1(%2)").arg(sheet, fault);
}

bool CellPlace::refuse(QStringView cell, int row)
{
    m_fault = cell.isEmpty() ? QStringLiteral("第%1行").arg(row)
                             : QStringLiteral("第%1行,单元格%2").arg(row).arg(cell.toString());
    return false;
}

bool CellPlace::row(QStringView r)
{
    if (m_in_row && !end_row())
        return false;
    m_in_row = true;
    m_column = 0;
    bool numbered = false;
    const qlonglong n = r.toLongLong(&numbered);
    if (!numbered || n <= 0) {
        m_known = false;
        return true;
    }
    // A row number repeated adds to the row; one going back would put its
    // cells among rows already passed, where the copy could not follow.
    if (n > Sheet::max_rows || n < m_last)
        return refuse({}, int(qMin<qlonglong>(n, Sheet::max_rows + 1)));
    m_row = int(n);
    m_known = true;
    return true;
}

bool CellPlace::end_row()
{
    if (!m_in_row)
        return true;
    if (!m_known)
        m_row = m_last + 1;
    m_in_row = false;
    // A row without a number after the last row a sheet can have has no
    // place: its cells, and all after it, would be lost.
    if (m_row > Sheet::max_rows)
        return refuse_at(m_row, QStringLiteral("超过工作表最多的%1行").arg(Sheet::max_rows));
    m_last = m_row;
    m_known = true;
    return true;
}

bool CellPlace::refuse(const QString& what)
{
    m_fault = what;
    return false;
}

bool CellPlace::refuse_at(int row, const QString& what)
{
    m_fault = QStringLiteral("第%1行,").arg(row) + what;
    return false;
}

bool CellPlace::cell(QStringView r)
{
    // Outside any row a cell has no place: neither the reader nor the
    // copy takes it.
    if (!m_in_row)
        return true;
    int row = this->row(), column = m_column + 1;
    switch (parse_ref(r, row, column)) {
    case Ref::Cell:
        if (!m_known) {
            if (row < m_last)
                return refuse(r, row);
            m_row = row;
            m_known = true;
        } else if (row != m_row) {
            // A cell of another row than its own: the reader would follow
            // the cell and a copy the row.
            return refuse(r, m_row);
        }
        break;
    case Ref::None:
        column = m_column + 1;
        break;
    case Ref::Outside:
        return refuse(r, this->row());
    }
    if (row > Sheet::max_rows || column > Sheet::max_columns)
        return refuse(r, this->row());
    m_column = column;
    return true;
}

QStringDecoder part_decoder(QByteArrayView head, bool& utf8, QString& unknown)
{
    utf8 = true;
    unknown.clear();
    const QStringConverter::Encoding laid_out =
        QStringConverter::encodingForData(head, u'<').value_or(QStringConverter::Utf8);
    // The declaration is read in the encoding the head shows; the one it
    // names then decodes the whole part, as the parser does.
    QString name;
    const QString text = QStringDecoder(laid_out)(head);
    const qsizetype close = text.indexOf(QLatin1String("?>"));
    if (text.startsWith(QLatin1String("<?xml")) && close >= 0) {
        static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*(['\"])([^'\"]*)\\1"));
        const QRegularExpressionMatch m = encoding.match(QStringView(text).first(close));
        if (m.hasMatch())
            name = m.captured(2).trimmed();
    }
    if (name.isEmpty()) {
        utf8 = laid_out == QStringConverter::Utf8;
        return QStringDecoder(laid_out);
    }
    const std::optional<QStringConverter::Encoding> named = QStringConverter::encodingForName(name.toLatin1().constData());
    utf8 = named == QStringConverter::Utf8;
    QStringDecoder decoder(name.toLatin1().constData());
    if (!decoder.isValid())
        unknown = name;
    return decoder;
}

namespace {

// The text a walk keeps for a copy: the newest bytes in memory and, once
// more than a window of them is kept (a token of hundreds of megabytes, or
// a row the copy holds until its end), the older ones in a temporary file.
// The parser holds such a token whole anyway; the copy then costs what the
// reader costs and a window besides, never the token once more. The file
// has no name from the start, so that it goes however this process ends,
// killed at its limits included; where none can be made the bytes stay in
// memory, as they did before there was a file.
class KeptText {
public:
    explicit KeptText(qint64 window) : m_window(qMax<qint64>(window, 1)) {}
    ~KeptText()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KeptText(const KeptText&) = delete;
    KeptText& operator=(const KeptText&) = delete;

    qint64 end() const { return m_mem_base + m_mem.size(); }

    void append(QByteArrayView bytes)
    {
        m_mem.append(bytes);
        if (m_mem.size() > 2 * m_window)
            spill(m_mem.size() - m_window);
    }

    // The text before from is no longer wanted.
    void drop(qint64 from)
    {
        m_base = qMax(m_base, from);
        const qint64 passed = m_base - m_mem_base;
        if (passed > (qint64(1) << 20) && passed > m_mem.size() / 2) {
            m_mem.remove(0, passed);
            m_mem_base = m_base;
        }
        if (m_file_size > 0 && m_base >= m_mem_base) {
            // Nothing kept is in the file any more: its blocks go back.
            if (::ftruncate(m_fd, 0) == 0)
                m_file_size = 0;
        }
    }

    // The kept bytes from at on, as many as lie together up to to (at
    // least one when at < to): a view valid until the next call.
    QByteArrayView piece(qint64 at, qint64 to) const
    {
        if (at >= to)
            return {};
        if (at >= m_mem_base)
            return QByteArrayView(m_mem).sliced(at - m_mem_base, to - at);
        const qint64 n = qMin(qMin(to, m_mem_base) - at, read_size);
        m_read.resize(qsizetype(n));
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, m_read.data() + got, size_t(n - got), off_t(at - m_file_origin + got));
            if (r <= 0)
                break;
            got += r;
        }
        return QByteArrayView(m_read).first(qsizetype(got));
    }

    // The kept bytes from..to, read whole.
    QByteArray bytes(qint64 from, qint64 to) const
    {
        QByteArray out;
        out.reserve(qsizetype(qMax<qint64>(to - from, 0)));
        for (qint64 at = from; at < to;) {
            const QByteArrayView p = piece(at, to);
            if (p.isEmpty())
                break;
            out.append(p);
            at += p.size();
        }
        return out;
    }

    // Where the last c before to is, from from on; -1 when none is.
    qint64 last_of(char c, qint64 from, qint64 to) const
    {
        if (from >= m_mem_base) {
            const qsizetype i = QByteArrayView(m_mem).sliced(from - m_mem_base, to - from).lastIndexOf(c);
            return i < 0 ? -1 : from + i;
        }
        while (to > from) {
            const qint64 at = qMax(from, to - read_size);
            const QByteArray b = bytes(at, to);
            const qsizetype i = b.lastIndexOf(c);
            if (i >= 0)
                return at + i;
            if (b.size() != to - at)
                return -1;
            to = at;
        }
        return -1;
    }

    // The kept bytes from..to begin, or end, with these.
    bool starts_with(qint64 from, qint64 to, QByteArrayView s) const { return to - from >= s.size() && same(from, s); }
    bool ends_with(qint64 from, qint64 to, QByteArrayView s) const
    {
        return to - from >= s.size() && same(to - s.size(), s);
    }

private:
    static constexpr qint64 read_size = qint64(1) << 20;

    // The kept bytes at at are s.
    bool same(qint64 at, QByteArrayView s) const
    {
        if (at >= m_mem_base)
            return QByteArrayView(m_mem).sliced(at - m_mem_base, s.size()) == s;
        return bytes(at, at + s.size()) == s;
    }

    // Moves the first n bytes held in memory to the file.
    void spill(qint64 n)
    {
        if (m_no_file)
            return;
        if (m_fd < 0 && !open_file()) {
            m_no_file = true;
            return;
        }
        // What was dropped need not be written.
        const qint64 from = qMax(m_base, m_mem_base), to = m_mem_base + n;
        if (m_file_size == 0)
            m_file_origin = from;
        for (qint64 at = from; at < to;) {
            const ssize_t w = ::pwrite(m_fd, m_mem.constData() + (at - m_mem_base), size_t(to - at), off_t(at - m_file_origin));
            if (w <= 0) {
                // A full disk: the rest stays in memory, as it would
                // without a file.
                m_no_file = true;
                if (at > from) {
                    m_mem.remove(0, at - m_mem_base);
                    m_mem_base = at;
                    m_file_size = at - m_file_origin;
                }
                return;
            }
            at += w;
        }
        m_mem.remove(0, n);
        m_mem_base = to;
        m_file_size = to - m_file_origin;
    }

    bool open_file()
    {
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
#ifdef O_TMPFILE
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return true;
#endif
        // A file system without nameless files: named, and unnamed at once.
        QByteArray name = folder + "/rv_sheet_kept_XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0)
            return false;
        ::unlink(name.constData());
        return true;
    }

    const qint64 m_window;
    QByteArray m_mem;
    qint64 m_mem_base = 0;    // where m_mem starts in the whole text
    qint64 m_base = 0;        // what is before it is dropped
    int m_fd = -1;
    qint64 m_file_origin = 0; // the whole text's place of the file's first byte
    qint64 m_file_size = 0;   // the file holds m_file_origin..m_mem_base
    bool m_no_file = false;
    mutable QByteArray m_read;
};

} // namespace

// The part as the parser is given it, for the reader and the copy alike:
// decoded by the encoding part_decoder tells from its head (read whole,
// however far its declaration runs) and handed on as UTF-8 in whole
// characters, its declaration then naming UTF-8. The parser never sees a
// character cut between two reads, so where it tells a token ends does
// not depend on the pieces the part comes in; the copy keeps what it was
// given and passes on the text between the places the parser tells, in
// characters of that text (UTF-16 units, as the parser counts).
class SheetWalk::Text : public QIODevice {
public:
    Text(QIODevice* in, qint64 piece, bool keep)
        : m_in(in), m_piece(piece > 0 ? piece : qint64(1) << 16), m_keep(keep), m_kept(SheetWalk::kept_window())
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

    // Where, in bytes of the kept text, the text's character at is; -1
    // when the text does not reach it. Asked of places that never go back.
    qint64 byte_at(qint64 at)
    {
        const qint64 end = m_kept.end();
        while (m_chars < at && m_byte < end) {
            const QByteArrayView p = m_kept.piece(m_byte, end);
            if (p.isEmpty())
                return -1;
            qsizetype i = 0;
            while (i < p.size() && m_chars < at) {
                const uchar c = uchar(p[i]);
                i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                m_chars += c < 0xF0 ? 1 : 2;
            }
            // A character's last bytes may lie in the next piece.
            m_byte += i;
        }
        return m_chars == at && m_byte <= end ? m_byte : -1;
    }
    const KeptText& kept() const { return m_kept; }
    qint64 kept_end() const { return m_kept.end(); }
    // The text before from is no longer wanted.
    void drop(qint64 from) { m_kept.drop(from); }
    // The part can be decoded at all: an encoding this program knows.
    bool sound() const { return !m_failed; }
    // A token begins where the parser is: the bound on one token counts
    // from here (with what the parser has read ahead, a piece at most).
    void mark() { m_mark = m_handed; }
    bool too_long() const { return m_too_long; }
    // Every byte of the part was of its encoding: the parser, ended where
    // the first that was not stood, read no part that was whole.
    bool whole() const { return !m_bad; }
    bool utf8() const { return m_utf8; }
    QString unknown() const { return m_unknown; }

protected:
    qint64 readData(char* data, qint64 max_size) override
    {
        // The parser tells the encoding from its first read, which must
        // hold the part's first four bytes when it has them.
        if (m_handed - m_mark > SheetWalk::max_token) {
            // The parser is handed a character no XML holds: it stops
            // there. Ended instead, it would keep what it had read of the
            // token to go on with it, four bytes a character.
            m_too_long = true;
            if (max_size < 1)
                return 0;
            data[0] = '\x01';
            return 1;
        }
        const qsizetype least = m_handed == 0 ? 4 : 1;
        while (m_ready.size() - m_ready_at < least && fill()) {
        }
        const qint64 n = qMin<qint64>(max_size, m_ready.size() - m_ready_at);
        if (n <= 0) {
            // Bytes that are not of the encoding end the part where they
            // stand: the parser takes all before them, wherever the pieces
            // the part came in ended, and finds it cut short there.
            return m_failed ? -1 : 0;
        }
        std::memcpy(data, m_ready.constData() + m_ready_at, size_t(n));
        m_ready_at += n;
        m_handed += n;
        if (m_ready_at == m_ready.size()) {
            m_ready.clear();
            m_ready_at = 0;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Reads one more piece of the part into what the parser is given;
    // false at its end or at bytes that are not of its encoding.
    bool fill()
    {
        if (m_ended || m_failed || m_bad)
            return false;
        QByteArray piece(qsizetype(m_piece), Qt::Uninitialized);
        const qint64 got = m_in->read(piece.data(), m_piece);
        if (got <= 0) {
            m_ended = true;
            if (!m_chosen)
                choose();
            // A character cut short at the end is lost to the text.
            m_bad = m_bad || m_decoder.pending() || !m_held.isEmpty();
            return false;
        }
        piece.truncate(qsizetype(got));
        if (m_chosen) {
            decode(piece);
            return true;
        }
        m_raw += piece;
        if (!head_read())
            return true;
        choose();
        return true;
    }

    // The head holds the declaration whole, or shows there is none.
    bool head_read()
    {
        if (m_raw.size() < 4)
            return false;
        // No declaration runs on without a '>' (in any encoding its byte).
        const qsizetype close = m_raw.indexOf('>', m_searched);
        m_searched = close < 0 ? m_raw.size() : close + 1;
        const QStringConverter::Encoding laid_out =
            QStringConverter::encodingForData(m_raw, u'<').value_or(QStringConverter::Utf8);
        const QString text =
            QStringDecoder(laid_out)(QByteArrayView(m_raw).first(close < 0 ? qMin<qsizetype>(m_raw.size(), 64) : m_searched));
        const QLatin1String declaration("<?xml");
        if (close < 0 && text.size() < declaration.size() && declaration.startsWith(text))
            return false;
        return !text.startsWith(declaration) || text.contains(QLatin1String("?>"));
    }

    void choose()
    {
        m_chosen = true;
        m_decoder = Decoder(part_decoder(m_raw, m_utf8, m_unknown));
        if (!m_decoder.isValid()) {
            m_failed = true;
            return;
        }
        const QByteArray head = std::move(m_raw);
        m_raw = QByteArray();
        decode(head, true);
    }

    // Decodes the next bytes of the part for the parser, up to the first
    // that are not of its encoding.
    void decode(QByteArrayView bytes, bool head = false)
    {
        QString text;
        if (m_utf8) {
            const qsizetype sound = m_utf8_check.sound_bytes(bytes);
            text = m_decoder.decode(bytes.first(sound));
            m_bad = sound < bytes.size();
        } else {
            text = m_held + m_decoder.decode(bytes);
            m_held.clear();
            qsizetype end = text.size();
            if (m_decoder.hasError()) {
                // The decoder puts a replacement for what it could not
                // decode: the text ends before the first.
                const qsizetype replaced = text.indexOf(QChar::ReplacementCharacter);
                end = replaced < 0 ? end : replaced;
                m_bad = true;
            }
            // A surrogate without its other half is no character either
            // (the first half of a pair may wait for the next piece).
            for (qsizetype i = 0; i < end; ++i) {
                const QChar c = text[i];
                if (c.isHighSurrogate() && i + 1 == text.size() && !m_bad) {
                    m_held = c;
                    end = i;
                } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                    ++i;
                } else if (c.isSurrogate()) {
                    end = i;
                    m_bad = true;
                }
            }
            text.truncate(end);
        }
        if (head && !m_utf8) {
            // The parser is given UTF-8: its declaration says so. Only the
            // declaration is matched, whatever the text after it holds.
            static const QRegularExpression declared(
                QStringLiteral("^(<\\?xml[^>]*?\\sencoding\\s*=\\s*)(['\"])[^'\"]*\\2"));
            const qsizetype close = text.startsWith(QLatin1String("<?xml")) ? text.indexOf(QLatin1String("?>")) : -1;
            if (close >= 0)
                text = text.first(close).replace(declared, QStringLiteral("\\1\"UTF-8\"")) + text.sliced(close);
        }
        const QByteArray out = text.toUtf8();
        m_ready += out;
        if (m_keep)
            m_kept.append(out);
    }

    // Where UTF-8 stops being sound, followed across pieces.
    struct Utf8Check {
        int need = 0;          // continuation bytes still to come
        uchar low = 0x80, high = 0xBF; // the next one's bounds
        // How many of the bytes come before the first sequence that is not
        // UTF-8 (0 when one begun in an earlier piece is not).
        qsizetype sound_bytes(QByteArrayView b)
        {
            qsizetype start = 0; // of the sequence under way
            for (qsizetype i = 0; i < b.size(); ++i) {
                const uchar c = uchar(b[i]);
                if (need > 0) {
                    if (c < low || c > high)
                        return start;
                    low = 0x80;
                    high = 0xBF;
                    --need;
                    continue;
                }
                start = i;
                if (c < 0x80)
                    continue;
                if (c < 0xC2 || c > 0xF4)
                    return start;
                need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
                low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
                high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
            }
            return b.size();
        }
    };

    QIODevice* m_in;
    const qint64 m_piece;
    const bool m_keep;
    QByteArray m_raw;   // the head, read before the encoding is chosen
    qsizetype m_searched = 0;
    QByteArray m_ready; // decoded, not yet handed to the parser
    qsizetype m_ready_at = 0;
    qint64 m_handed = 0;
    qint64 m_mark = 0;
    bool m_too_long = false;
    KeptText m_kept;
    qint64 m_chars = 0; // a place in characters ...
    qint64 m_byte = 0;  // ... and in bytes
    // Tells whether bytes of a character are held for the next piece.
    struct Decoder : QStringDecoder {
        Decoder() = default;
        explicit Decoder(QStringDecoder&& d) : QStringDecoder(std::move(d)) {}
        bool pending() const { return state.remainingChars != 0; }
    };
    Decoder m_decoder;
    Utf8Check m_utf8_check;
    QString m_held; // the first half of a surrogate pair, for the next piece
    bool m_chosen = false;
    bool m_ended = false;
    bool m_bad = false;    // the bytes after what is ready are not of the encoding
    bool m_failed = false; // the encoding is not one this program decodes
    bool m_utf8 = true;
    QString m_unknown;
};

SheetWalk::SheetWalk(QIODevice* in, bool keep_text, qint64 piece)
    : m_text(std::make_unique<Text>(in, piece, keep_text)), m_keep(keep_text)
{
    m_xml.setDevice(m_text.get());
}

SheetWalk::~SheetWalk()
{
    m_xml.setDevice(nullptr);
}

QByteArray SheetWalk::before() const
{
    return kept(before_span());
}

QByteArray SheetWalk::token() const
{
    return kept(token_span());
}

QByteArray SheetWalk::kept(Span s) const
{
    return m_keep ? m_text->kept().bytes(s.from, s.to) : QByteArray();
}

bool SheetWalk::kept_starts_with(Span s, QByteArrayView start) const
{
    return m_keep && m_text->kept().starts_with(s.from, s.to, start);
}

bool SheetWalk::kept_ends_with(Span s, QByteArrayView end) const
{
    return m_keep && m_text->kept().ends_with(s.from, s.to, end);
}

bool SheetWalk::write_kept(Span s, const std::function<bool(QByteArrayView)>& out) const
{
    if (!m_keep)
        return s.size() == 0;
    for (qint64 at = s.from; at < s.to;) {
        const QByteArrayView p = m_text->kept().piece(at, s.to);
        if (p.isEmpty() || !out(p))
            return false;
        at += p.size();
    }
    return true;
}

void SheetWalk::hold(qint64 from)
{
    m_hold = from;
}

qint64& SheetWalk::kept_window()
{
    static qint64 bytes = qint64(4) << 20;
    return bytes;
}

bool SheetWalk::utf8() const
{
    return m_text->utf8();
}

QString SheetWalk::unknown_encoding() const
{
    return m_text->unknown();
}

bool SheetWalk::too_long() const
{
    return m_text->too_long();
}

QString SheetWalk::refusal(const QString& sheet) const
{
    if (too_long())
        return QStringLiteral("工作表%1中有一段内容超过%2MB,本程序无法读取:可在电子表格程序中删去或缩短它,再导入")
            .arg(sheet)
            .arg(max_token >> 20);
    const QString unknown = unknown_encoding();
    return unknown.isEmpty() ? unreadable_sheet(sheet, fault())
                             : QStringLiteral("工作表%1的文字编码%2无法识别").arg(sheet, unknown);
}

// The tag the parser has just read: from its '<' to where the parser is,
// its name after the '<' (and the '/' of an end tag). -1 when the kept
// text does not hold it so, which sound input never gives.
qint64 SheetWalk::tag_start(qint64 end, bool closing)
{
    const KeptText& kept = m_text->kept();
    const qint64 open = kept.last_of('<', m_done, end);
    const QByteArray name = m_xml.qualifiedName().toUtf8();
    if (open < 0 || !kept.ends_with(open, end, ">")
        || !kept.starts_with(open, end, (closing ? QByteArray("</") : QByteArray("<")) + name))
        return -1;
    return open;
}

SheetWalk::Event SheetWalk::take(Event e, qint64 start)
{
    if (!m_text->sound() || (e == End && !m_text->whole()))
        return failed();
    if (!m_keep)
        return e;
    const QXmlStreamReader::TokenType type = m_xml.tokenType();
    qint64 end = type == QXmlStreamReader::EndDocument ? m_text->kept_end() : m_text->byte_at(m_xml.characterOffset());
    if (end < m_done)
        return failed();
    if (start < 0) {
        start = m_done;
        if (type == QXmlStreamReader::StartElement || (type == QXmlStreamReader::EndElement && end > m_done)) {
            if ((start = tag_start(end, type == QXmlStreamReader::EndElement)) < 0)
                return failed();
        } else if (type == QXmlStreamReader::StartDocument) {
            // Without a declaration the parser has read past the document's
            // start: nothing of it is its own.
            if (!m_text->kept().starts_with(m_done, end, "<?xml"))
                end = m_done;
        } else if (type == QXmlStreamReader::EndDocument) {
            start = end;
        } else if (end > m_done && !m_text->kept().ends_with(m_done, end, ">")) {
            return failed();
        }
    }
    m_before_from = m_done;
    m_token_from = start;
    m_token_to = end;
    m_done = end;
    return e;
}

// The number of a row element found where no row belongs: its own, else
// the one after the row it is in.
int SheetWalk::nested_row() const
{
    bool numbered = false;
    const qlonglong n = m_xml.attributes().value(QLatin1String("r")).toLongLong(&numbered);
    if (numbered && n > 0)
        return int(qMin<qlonglong>(n, Sheet::max_rows + 1));
    return m_place.in_row() ? m_place.row() + 1 : m_place.row();
}

bool SheetWalk::read_cell()
{
    const QXmlStreamAttributes a = m_xml.attributes();
    if (m_keep) {
        const qint64 end = m_text->byte_at(m_xml.characterOffset());
        if (end < m_done || (m_cell_from = tag_start(end, false)) < 0)
            return false;
    }
    if (!m_place.cell(a.value(QLatin1String("r"))))
        return false;
    m_cell = CellData();
    m_cell.type = a.value(QLatin1String("t")).toString();
    m_cell.style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
    const int depth = m_xml.depth();
    int phonetic = 0;
    // The cell's children: <v>, <f>, <is><t>…</t></is>; a phonetic run's
    // text (<rPh><t>) is the reading, not the cell's text.
    for (;;) {
        m_text->mark();
        const QXmlStreamReader::TokenType t = m_xml.next();
        if (m_xml.hasError() || m_xml.atEnd())
            return false;
        if (t == QXmlStreamReader::EndElement) {
            if (m_xml.depth() < depth)
                return true;
            if (m_xml.name() == QLatin1String("rPh") && is_main_namespace(m_xml.namespaceUri()))
                --phonetic;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        // Elements of another namespace are not the cell's, whatever
        // their names (nor what they hold of the sheet's).
        if (!is_main_namespace(m_xml.namespaceUri())) {
            for (const int foreign = m_xml.depth(); m_xml.depth() >= foreign;) {
                m_xml.next();
                if (m_xml.hasError() || m_xml.atEnd())
                    return false;
            }
            continue;
        }
        const QStringView name = m_xml.name();
        if (name == QLatin1String("c"))
            return m_place.refuse_at(m_place.row(), QStringLiteral("单元格内有c"));
        if (name == QLatin1String("row"))
            return m_place.refuse_at(nested_row(), QStringLiteral("单元格内有row"));
        if (name == QLatin1String("v")) {
            m_cell.value = m_xml.element_text();
        } else if (name == QLatin1String("rPh")) {
            ++phonetic;
        } else if (name == QLatin1String("t")) {
            if (phonetic == 0 && (!m_text_wanted || m_text_wanted(m_place.known() ? m_place.row() : -1, m_place.column()))) {
                m_cell.inline_text += m_xml.element_text();
                m_cell.has_inline = true;
            } else if (!m_xml.skip_text()) {
                return false;
            } else {
                m_cell.has_inline = m_cell.has_inline || phonetic == 0;
            }
        } else if (name == QLatin1String("f")) {
            m_cell.formula = true;
            const QXmlStreamAttributes f = m_xml.attributes();
            m_cell.shared = f.value(QLatin1String("t")) == QLatin1String("shared");
            m_cell.shared_index = f.value(QLatin1String("si")).toString();
            m_cell.shared_ref = f.value(QLatin1String("ref")).toString();
            const QStringView kind = f.value(QLatin1String("t"));
            if (kind == QLatin1String("array") || kind == QLatin1String("dataTable")) {
                m_cell.over_range = true;
                m_cell.range_ref = m_cell.shared_ref;
                m_cell.data_table = kind == QLatin1String("dataTable");
            }
            const qint64 from = m_keep ? tag_start(m_text->byte_at(m_xml.characterOffset()), false) : -1;
            m_cell.formula_text = m_xml.element_text();
            if (m_keep && from >= m_cell_from) {
                m_cell.formula_from = from - m_cell_from;
                m_cell.formula_to = m_text->byte_at(m_xml.characterOffset()) - m_cell_from;
            }
        }
    }
}

SheetWalk::Event SheetWalk::next()
{
    if (m_failed)
        return Failed;
    if (m_keep)
        m_text->drop(m_hold < 0 ? m_done : qMin(m_done, m_hold));
    for (;;) {
        m_text->mark();
        const QXmlStreamReader::TokenType t = m_xml.next();
        if (m_xml.hasError())
            return failed();
        switch (t) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::NoToken:
            // Its end is told by the next token's start.
            continue;
        case QXmlStreamReader::EndDocument:
            return take(End);
        case QXmlStreamReader::DTD:
            // An entity's text is parsed where it is named: rows and cells
            // that stand nowhere in the part, which a copy cannot follow.
            if (!m_xml.entityDeclarations().isEmpty()) {
                m_place.refuse(QStringLiteral("文档类型中定义了实体"));
                return failed();
            }
            return take(Other);
        case QXmlStreamReader::StartElement: {
            // Only the main namespace's elements are the sheet's.
            const QStringView name = is_main_namespace(m_xml.namespaceUri()) ? m_xml.name() : QStringView();
            const int depth = m_xml.depth();
            if (name == QLatin1String("sheetData")) {
                if (m_data_seen) {
                    m_place.refuse_at(m_place.row(), QStringLiteral("工作表的行数据出现了两次"));
                    return failed();
                }
                m_data_seen = true;
                m_data_depth = depth;
                return take(Data);
            }
            if (m_data_depth > 0 && name == QLatin1String("row")) {
                if (depth != m_data_depth + 1) {
                    m_place.refuse_at(nested_row(), QStringLiteral("行不在工作表的行数据下"));
                    return failed();
                }
                m_in_row = true;
                if (!m_place.row(m_xml.attributes().value(QLatin1String("r"))))
                    return failed();
                return take(Row);
            }
            if (m_data_depth > 0 && name == QLatin1String("c")) {
                if (!m_in_row || depth != m_data_depth + 2) {
                    m_place.refuse_at(m_place.row(), QStringLiteral("单元格不在行下"));
                    return failed();
                }
                if (!read_cell())
                    return failed();
                return take(Cell, m_cell_from);
            }
            return take(Other);
        }
        case QXmlStreamReader::EndElement:
            if (m_data_depth > 0 && m_in_row && m_xml.depth() == m_data_depth) {
                m_in_row = false;
                if (!m_place.end_row())
                    return failed();
                return take(RowEnd);
            }
            if (m_data_depth > 0 && m_xml.depth() == m_data_depth - 1) {
                m_data_depth = 0;
                return take(DataEnd);
            }
            return take(Other);
        default:
            return take(Other);
        }
    }
}

namespace {

// The part's path inside the zip from a relation's target, relative to the
// folder of the part that holds the relation; empty (no part) when the
// target climbs above the package's root.
QString resolve(const QString& folder, const QString& target)
{
    const QStringList parts = (target.startsWith(u'/') ? target : folder + target).split(u'/', Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& p : parts) {
        if (p == QLatin1String("..")) {
            if (out.isEmpty())
                return QString();
            out.removeLast();
        } else if (p != QLatin1String(".")) {
            out << p;
        }
    }
    return out.join(u'/');
}

// The shared strings, one after another in one text: an empty string or a
// short one costs four bytes besides its characters.
struct SharedTexts {
    QString chars;
    std::vector<quint32> ends; // [i]: where string i ends in chars

    qsizetype size() const { return qsizetype(ends.size()); }
    QStringView at(qsizetype i) const
    {
        const quint32 start = i == 0 ? 0 : ends[size_t(i) - 1];
        return QStringView(chars).mid(start, ends[size_t(i)] - start);
    }
    void add(const QString& text)
    {
        chars += text;
        ends.push_back(quint32(chars.size()));
    }
};

struct XlsxReader : Workbook::Reader {
    ZipReader zip;
    QString path;
    QStringList sheet_parts;       // per sheet, the part's path
    SharedTexts shared;
    std::vector<int> style_formats;                // per cell style, its number format id
    QHash<int, Workbook::DateShows> date_codes;    // custom number formats that show dates or times
    bool date1904 = false;
    // A part that several sheets name is read once: the last such sheet.
    // Parts are told by where their bytes lie, as zip entries of different
    // names can share them.
    QHash<qint64, int> place_sheets; // place in the file -> how many sheets name it
    qint64 cached_place = -1;
    Sheet cached_sheet;
    // What each sheet may inflate: what the workbook's own parts left.
    qint64 sheet_budget = 0;

    bool part(const QString& name, QByteArray& data) { return zip.read(name, data); }
    // A part the package lists but whose bytes cannot be read (its checksum
    // fails, it inflates past the limits, it is cut short): the workbook is
    // damaged, not without that part.
    bool unreadable(const QString& name, QByteArray& data) { return !part(name, data) && zip.contains(name); }
    QString sheet_part(int index) const override { return sheet_parts.value(index); }
    qint64 part_budget() const override { return sheet_budget; }
    qint64 shared_count() const override { return shared.size(); }

    bool open(const QString& file_path, QString& error) override
    {
        path = file_path;
        const QString damaged = QStringLiteral("工作簿文件已损坏:") + file_path;
        if (!zip.open(file_path)) {
            error = damaged;
            return false;
        }
        // Every part read as a stream tells how far it is.
        zip.set_progress([this](qint64 done, qint64 total) {
            if (progress)
                progress(done, total);
        });
        // The workbook part, named by the package's relations.
        QString book = QStringLiteral("xl/workbook.xml");
        QByteArray data;
        if (unreadable(QStringLiteral("_rels/.rels"), data)) {
            error = damaged;
            return false;
        }
        if (!data.isEmpty()) {
            PartXml x(data);
            while (!x.atEnd()) {
                x.next();
                if (x.isStartElement() && x.name() == QLatin1String("Relationship")
                    && x.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument")))
                    book = resolve(QString(), x.attributes().value(QLatin1String("Target")).toString());
            }
        }
        const qsizetype slash = book.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : book.left(slash + 1);
        const QString rels_name = folder + QStringLiteral("_rels/") + book.mid(slash + 1) + QStringLiteral(".rels");

        QHash<QString, QString> targets; // relation id -> part
        QString shared_part, styles_part;
        if (unreadable(rels_name, data)) {
            error = damaged;
            return false;
        }
        if (!data.isEmpty()) {
            PartXml x(data);
            while (!x.atEnd()) {
                x.next();
                if (!x.isStartElement() || x.name() != QLatin1String("Relationship"))
                    continue;
                const auto a = x.attributes();
                const QString target = resolve(folder, a.value(QLatin1String("Target")).toString());
                targets.insert(a.value(QLatin1String("Id")).toString(), target);
                const QStringView type = a.value(QLatin1String("Type"));
                if (type.endsWith(QLatin1String("/sharedStrings")))
                    shared_part = target;
                else if (type.endsWith(QLatin1String("/styles")))
                    styles_part = target;
            }
        }
        if (!part(book, data)) {
            error = damaged;
            return false;
        }
        {
            PartXml x(data);
            while (!x.atEnd()) {
                x.next();
                if (!x.isStartElement())
                    continue;
                const auto a = x.attributes();
                if (x.name() == QLatin1String("sheet")) {
                    QString id;
                    for (const QXmlStreamAttribute& at : a)
                        if (at.name() == QLatin1String("id"))
                            id = at.value().toString();
                    names << a.value(QLatin1String("name")).toString();
                    sheet_parts << targets.value(id, QStringLiteral("%1worksheets/sheet%2.xml").arg(folder).arg(names.size()));
                } else if (x.name() == QLatin1String("workbookView") && a.hasAttribute(QLatin1String("activeTab"))) {
                    active = a.value(QLatin1String("activeTab")).toInt();
                } else if (x.name() == QLatin1String("workbookPr")) {
                    const QStringView d = a.value(QLatin1String("date1904"));
                    date1904 = d == QLatin1String("1") || d == QLatin1String("true");
                }
            }
            if (x.hasError()) {
                error = damaged;
                return false;
            }
        }
        for (const QString& p : std::as_const(sheet_parts))
            ++place_sheets[zip.place(p)];
        if (shared_part.isEmpty())
            shared_part = folder + QStringLiteral("sharedStrings.xml");
        if (styles_part.isEmpty())
            styles_part = folder + QStringLiteral("styles.xml");
        // The shared strings are held whole while the sheets are read: past
        // that bound a sound book is refused, and told so.
        if (zip.size(shared_part) > ZipReader::max_entry_size) {
            error = QStringLiteral("工作簿的共享字符串超过%1MB,本程序无法读取:%2\n"
                                   "可在电子表格程序中把它分成几个较小的工作簿,再逐个导入")
                        .arg(ZipReader::max_entry_size >> 20)
                        .arg(file_path);
            return false;
        }
        // Without these parts cells hold no shared texts and numbers show
        // no dates; with them damaged, reading on would give such cells
        // empty or plain as if the file were sound.
        if (!read_whole(shared_part, [this](PartXml& x) { return read_shared(x); })
            || !read_whole(styles_part, [this](PartXml& x) { return read_styles(x); })) {
            error = damaged;
            return false;
        }
        sheet_budget = zip.budget();
        return true;
    }

    // Parses a part of the workbook's own whose parsed form is kept whole,
    // under the limit of a part read whole; true when the package does not
    // hold it or it is empty, false when it cannot be read.
    template <class Parse> bool read_whole(const QString& name, Parse parse)
    {
        if (!zip.contains(name))
            return true;
        const std::unique_ptr<ZipStream> s = zip.stream(name, ZipReader::max_entry_size);
        if (!s)
            return false;
        if (s->entry_size() == 0)
            return s->finish();
        PartXml x(s.get());
        return parse(x) && s->finish();
    }

    bool read_shared(PartXml& x)
    {
        QString text;
        int depth_phonetic = 0;
        // The counts the element declares are not trusted: every string
        // there is read, as a cell naming a later one would otherwise come
        // out empty.
        while (!x.atEnd()) {
            x.next();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("si"))
                    text.clear();
                else if (x.name() == QLatin1String("rPh"))
                    ++depth_phonetic;
                else if (x.name() == QLatin1String("t")) {
                    const QString t = x.element_text();
                    if (depth_phonetic == 0)
                        text += t;
                }
            } else if (x.isEndElement()) {
                if (x.name() == QLatin1String("si")) {
                    shared.add(sheet_text_unescape(text));
                } else if (x.name() == QLatin1String("rPh")) {
                    --depth_phonetic;
                }
            }
        }
        return !x.hasError();
    }

    bool read_styles(PartXml& x)
    {
        // As with the strings, every format and style there is read,
        // whatever count the elements declare.
        bool in_xfs = false, in_formats = false;
        while (!x.atEnd()) {
            x.next();
            if (x.isStartElement()) {
                const auto a = x.attributes();
                if (x.name() == QLatin1String("numFmts")) {
                    in_formats = true;
                } else if (in_formats && x.name() == QLatin1String("numFmt")) {
                    // Only what a cell's text needs: whether, and how, the
                    // format shows a date or a time. A built-in date format
                    // keeps its own meaning.
                    const int id = a.value(QLatin1String("numFmtId")).toInt();
                    bool is_date = false;
                    builtin_shows(id, is_date);
                    if (is_date)
                        continue;
                    const Workbook::DateShows shows = code_shows(a.value(QLatin1String("formatCode")).toString(), is_date);
                    if (is_date)
                        date_codes.insert(id, shows);
                    else
                        date_codes.remove(id);
                } else if (x.name() == QLatin1String("cellXfs")) {
                    in_xfs = true;
                } else if (in_xfs && x.name() == QLatin1String("xf")) {
                    style_formats.push_back(a.value(QLatin1String("numFmtId")).toInt());
                }
            } else if (x.isEndElement()) {
                if (x.name() == QLatin1String("cellXfs"))
                    in_xfs = false;
                else if (x.name() == QLatin1String("numFmts"))
                    in_formats = false;
            }
        }
        return !x.hasError();
    }

    // What the cell style shows, false when it shows no date or time.
    bool style_shows(int style, Workbook::DateShows& shows) const
    {
        const int id = style >= 0 && size_t(style) < style_formats.size() ? style_formats[size_t(style)] : 0;
        bool is_date = false;
        shows = builtin_shows(id, is_date);
        if (is_date)
            return true;
        const auto it = date_codes.constFind(id);
        if (it == date_codes.cend())
            return false;
        shows = *it;
        return true;
    }

    QString number_cell(const QString& value, int style) const
    {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            return value;
        Workbook::DateShows shows;
        if (!style_shows(style, shows))
            return Workbook::number_text(v);
        return Workbook::serial_text(v, shows, date1904);
    }

    // A date cell's ISO text as the cell's format shows it; without a date
    // format, its date, and its time when it has one.
    QString date_cell(const QString& value, int style) const
    {
        const QDateTime dt = QDateTime::fromString(value, Qt::ISODate);
        if (!dt.isValid())
            return value;
        Workbook::DateShows shows;
        if (!style_shows(style, shows))
            shows = dt.time() == QTime(0, 0) ? Workbook::DateShows::Date
                : dt.time().second() != 0    ? Workbook::DateShows::DateTimeSeconds
                                             : Workbook::DateShows::DateTime;
        const QString date = dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        switch (shows) {
        case Workbook::DateShows::Date:
            return date;
        case Workbook::DateShows::Time:
            return dt.time().toString(QStringLiteral("hh:mm"));
        case Workbook::DateShows::TimeSeconds:
            return dt.time().toString(QStringLiteral("hh:mm:ss"));
        case Workbook::DateShows::DateTimeSeconds:
            return date + u' ' + dt.time().toString(QStringLiteral("hh:mm:ss"));
        case Workbook::DateShows::DateTime:
            break;
        }
        return date + u' ' + dt.time().toString(QStringLiteral("hh:mm"));
    }

    bool read(int index, Sheet& sheet, QString& error) override
    {
        const qint64 place = zip.place(sheet_parts.value(index));
        if (place >= 0 && place == cached_place) {
            const QString name = sheet.name;
            sheet = cached_sheet;
            sheet.name = name;
            return true;
        }
        if (!read_part(index, sheet, error))
            return false;
        // A sheet read in part is no copy for the others.
        if (place >= 0 && place_sheets.value(place) > 1 && last_row >= Sheet::max_rows) {
            cached_place = place;
            cached_sheet = sheet;
        }
        return true;
    }

    bool read_part(int index, Sheet& sheet, QString& error)
    {
        // Inflated as it is parsed: the part of a sheet of a million rows
        // is many times the file's size.
        zip.set_budget(sheet_budget);
        const std::unique_ptr<ZipStream> data = zip.stream(sheet_parts.value(index));
        if (!data) {
            error = QStringLiteral("工作表无法读取:") + names.value(index);
            return false;
        }
        SheetWalk walk(data.get(), false);
        const QString damaged = QStringLiteral("工作表无法读取:") + names.value(index);
        const CellPlace& place = walk.place();
        // The cells of a row whose number its cells have not named yet:
        // put once it is known. A shared string is kept as its number.
        struct Pending {
            int column;
            QString text;
            qint64 shared;
        };
        std::vector<Pending> pending;
        const auto put = [&](int column, const QString& text, qint64 shared_index) {
            if (column > 0 && !place.in_row())
                return;
            if (!place.known()) {
                pending.push_back({column, text, shared_index});
                return;
            }
            const int r = place.row();
            for (const Pending& p : pending) {
                if (p.shared >= 0)
                    sheet.set_cell(r, p.column, shared.at(p.shared), p.shared);
                else
                    sheet.set_cell(r, p.column, p.text);
            }
            pending.clear();
            if (shared_index >= 0)
                sheet.set_cell(r, column, shared.at(shared_index), shared_index);
            else if (column > 0)
                sheet.set_cell(r, column, text);
        };
        for (bool more = true; more;) {
            switch (walk.next()) {
            case SheetWalk::Failed:
                error = walk.refusal(names.value(index));
                return false;
            case SheetWalk::End:
                more = false;
                break;
            case SheetWalk::RowEnd:
                if (place.row() > last_row)
                    return true;
                put(0, QString(), -1);
                break;
            case SheetWalk::Row:
                // Rows never go back: none after this one is wanted.
                if (place.known() && place.row() > last_row)
                    return true;
                break;
            case SheetWalk::Cell: {
                if (place.known() && place.row() > last_row)
                    return true;
                const SheetWalk::CellData& d = walk.cell();
                const int c = place.column();
                if (d.type == QLatin1String("s")) {
                    // A cell of the kind that names no string holds nothing.
                    if (d.value.isEmpty())
                        break;
                    const qint64 i = shared_string_index(d.value, shared.size());
                    // A string the file does not hold: the cell's text is
                    // lost, so the workbook is damaged, not the cell empty.
                    if (i < 0) {
                        error = QStringLiteral("工作簿文件已损坏:") + path;
                        return false;
                    }
                    put(c, QString(), i);
                    break;
                }
                QString text;
                // Texts hold the format's escapes (_x000D_ for a carriage
                // return), a formula's text result as well.
                if (d.type == QLatin1String("inlineStr")) {
                    text = sheet_text_unescape(d.inline_text);
                } else if (d.type == QLatin1String("str") || d.type == QLatin1String("e")) {
                    text = sheet_text_unescape(d.has_inline ? d.inline_text : d.value);
                } else if (d.type == QLatin1String("b")) {
                    text = d.value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (d.type == QLatin1String("d")) {
                    text = date_cell(d.value, d.style);
                } else if (!d.value.isEmpty()) {
                    text = number_cell(d.value, d.style);
                }
                put(c, text, -1);
                break;
            }
            default:
                break;
            }
        }
        if (!data->finish()) {
            error = damaged;
            return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<Workbook::Reader> make_xlsx_reader()
{
    return std::make_unique<XlsxReader>();
}

} // namespace rv::sheet
