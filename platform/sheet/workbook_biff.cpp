// The compound file (OLE2) around an .xls workbook, read by this program
// itself: enough to find the workbook stream, tell a damaged file and read
// the active tab, which the cell reader does not report; and the cells of a
// BIFF8 workbook stream, which that reader gives wrong for formulas,
// booleans and errors and cannot read at all past a text of some 16,000
// characters.

#include "platform/sheet/workbook_p.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

namespace rv::sheet {

namespace {

quint32 u32(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 4 > b.size())
        return 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16(const QByteArray& b, qint64 at)
{
    if (at < 0 || at + 2 > b.size())
        return 0xFFFF;
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

constexpr quint32 end_of_chain = 0xFFFFFFFEu;

// The compound file's streams, enough to find one stream by name.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& file) : f(file) {}

    // False when the file is not a compound file or its tables cannot be
    // read; damaged() then tells whether a chain of sectors ran in a loop or
    // the allocation table claims more sectors than the file holds (a
    // damaged file, not merely one this reader cannot place).
    bool load()
    {
        if (f.size() < 512 || !f.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
            return false;
        const int shift = u16(f, 0x1E);
        const int mini_shift = u16(f, 0x20);
        if (shift < 7 || shift > 16 || mini_shift < 1 || mini_shift >= shift)
            return false;
        sector = 1 << shift;
        mini_sector = 1 << mini_shift;
        mini_cutoff = u32(f, 0x38);
        // No table or chain can name more sectors than the file holds.
        const qint64 sectors = f.size() / sector;
        // The sectors of the allocation table: 109 in the header, then the
        // chain of extra index sectors.
        QList<quint32> fat_sectors;
        for (int i = 0; i < 109; ++i) {
            const quint32 s = u32(f, 0x4C + 4 * i);
            if (s < 0xFFFFFFFAu)
                fat_sectors << s;
        }
        QSet<quint32> dif_seen;
        for (quint32 dif = u32(f, 0x44); dif < 0xFFFFFFFAu;) {
            if (dif_seen.contains(dif) || dif_seen.size() >= sectors) {
                m_damaged = true;
                return false;
            }
            dif_seen.insert(dif);
            const qint64 at = offset(dif);
            const int per = sector / 4 - 1;
            for (int i = 0; i < per; ++i) {
                const quint32 s = u32(f, at + 4 * i);
                if (s < 0xFFFFFFFAu)
                    fat_sectors << s;
            }
            if (fat_sectors.size() > sectors) {
                m_damaged = true;
                return false;
            }
            dif = u32(f, at + 4 * per);
        }
        if (fat_sectors.size() > sectors) {
            m_damaged = true;
            return false;
        }
        for (quint32 s : fat_sectors) {
            const qint64 at = offset(s);
            if (at + sector > f.size())
                return false;
            for (int i = 0; i < sector / 4; ++i)
                fat << u32(f, at + 4 * i);
        }
        const auto file_offset = [this](quint32 s) { return offset(s); };
        directory = chain(u32(f, 0x30), fat, sector, f, file_offset);
        if (m_damaged || directory.size() < 128)
            return false;
        mini_fat_data = chain(u32(f, 0x3C), fat, sector, f, file_offset);
        for (qint64 i = 0; i + 4 <= mini_fat_data.size(); i += 4)
            mini_fat << u32(mini_fat_data, i);
        // The root entry's stream holds the small streams.
        root_stream = chain(u32(directory, 0x74), fat, sector, f, file_offset);
        return !m_damaged;
    }

    bool damaged() const { return m_damaged; }

    // The stream of the first entry with one of the names; empty when none.
    QByteArray stream(const QStringList& names) const
    {
        for (qint64 at = 0; at + 128 <= directory.size(); at += 128) {
            const int type = quint8(directory[at + 0x42]);
            if (type != 2)
                continue;
            const int bytes = qMin<int>(u16(directory, at + 0x40), 64);
            const QString name = QString::fromUtf16(
                reinterpret_cast<const char16_t*>(directory.constData() + at), qMax(0, bytes / 2 - 1));
            if (!names.contains(name, Qt::CaseInsensitive))
                continue;
            const quint32 start = u32(directory, at + 0x74);
            const quint32 size = u32(directory, at + 0x78);
            QByteArray data;
            if (size < mini_cutoff)
                data = chain(start, mini_fat, mini_sector, root_stream,
                             [this](quint32 s) { return qint64(s) * mini_sector; });
            else
                data = chain(start, fat, sector, f, [this](quint32 s) { return offset(s); });
            return data.left(size);
        }
        return QByteArray();
    }

private:
    qint64 offset(quint32 s) const { return (qint64(s) + 1) * sector; }

    // The sectors of a chain, joined. It stops at the first sector outside
    // the data; a sector met a second time is a loop, which marks the file
    // as damaged.
    template <class Offset>
    QByteArray chain(quint32 start, const QList<quint32>& table, int size, const QByteArray& from,
                     Offset offset_of) const
    {
        QByteArray out;
        std::vector<bool> seen(size_t(table.size()), false);
        for (quint32 s = start; s != end_of_chain && s < quint32(table.size()); s = table[s]) {
            if (seen[s]) {
                m_damaged = true;
                break;
            }
            seen[s] = true;
            const qint64 at = offset_of(s);
            if (at < 0 || at > from.size() - size)
                break;
            out.append(from.constData() + at, size);
        }
        return out;
    }

    const QByteArray& f;
    int sector = 512;
    int mini_sector = 64;
    quint32 mini_cutoff = 4096;
    QList<quint32> fat, mini_fat;
    QByteArray directory, mini_fat_data, root_stream;
    mutable bool m_damaged = false;
};

} // namespace

BiffTabs biff_tabs(const QByteArray& file)
{
    BiffTabs tabs;
    CompoundFile cf(file);
    if (!cf.load()) {
        tabs.damaged = cf.damaged();
        return tabs;
    }
    const QByteArray book = cf.stream({QStringLiteral("Workbook"), QStringLiteral("Book")});
    tabs.damaged = cf.damaged();
    // The workbook globals run from the first BOF record to the first EOF.
    qint64 at = 0;
    for (int guard = 0; at + 4 <= book.size() && guard < 1 << 20; ++guard) {
        const quint16 type = u16(book, at);
        const quint16 length = u16(book, at + 2);
        const qint64 data = at + 4;
        if (data + length > book.size())
            break;
        if (type == 0x000A) // EOF
            break;
        if (type == 0x0085 && length >= 6) // BOUNDSHEET
            tabs.sheet_kinds << quint8(book[data + 5]);
        else if (type == 0x003D && length >= 12) // WINDOW1
            tabs.active_tab = u16(book, data + 10);
        at = data + length;
    }
    return tabs;
}

} // namespace rv::sheet

// ---------------------------------------------------------------------------
// The cells of a BIFF8 workbook stream

namespace rv::sheet {

namespace {

// One record with the data of the CONTINUE records after it joined on;
// breaks holds where each continuation starts, as a text's characters split
// there begin again with a byte of flags.
struct BiffRecord {
    quint16 type = 0;
    QByteArray data;
    std::vector<qint64> breaks;
};

constexpr quint16 record_continue = 0x003C;

// The records of a substream from a position of the stream, one at a time.
class BiffRecords {
public:
    BiffRecords(const QByteArray& stream, qint64 at) : s(stream), pos(at) {}
    // False at the stream's end or at a record cut short.
    bool next(BiffRecord& r)
    {
        if (pos < 0 || pos + 4 > s.size())
            return false;
        r.type = u16(s, pos);
        const quint16 length = u16(s, pos + 2);
        if (pos + 4 + length > s.size())
            return false;
        r.data = s.mid(pos + 4, length);
        r.breaks.clear();
        pos += 4 + length;
        while (pos + 4 <= s.size() && u16(s, pos) == record_continue) {
            const quint16 more = u16(s, pos + 2);
            if (pos + 4 + more > s.size())
                return false;
            r.breaks.push_back(r.data.size());
            r.data.append(s.constData() + pos + 4, more);
            pos += 4 + more;
        }
        return true;
    }

private:
    const QByteArray& s;
    qint64 pos;
};

// Reads through a record's data.
class BiffCursor {
public:
    explicit BiffCursor(const BiffRecord& record, qint64 at = 0) : r(record), pos(at) {}
    bool left(qint64 n) const { return n >= 0 && pos + n <= r.data.size(); }
    bool skip(qint64 n)
    {
        if (!left(n))
            return false;
        pos += n;
        return true;
    }
    bool byte(quint8& v)
    {
        if (!left(1))
            return false;
        v = quint8(r.data[pos++]);
        return true;
    }
    bool word(quint16& v)
    {
        if (!left(2))
            return false;
        v = u16(r.data, pos);
        pos += 2;
        return true;
    }
    bool dword(quint32& v)
    {
        if (!left(4))
            return false;
        v = u32(r.data, pos);
        pos += 4;
        return true;
    }
    // A text with a length of the given width (1 or 2 bytes), then its flags,
    // runs and extension, as the workbook writes it.
    bool text(int length_bytes, QString& out)
    {
        quint16 count = 0;
        quint8 flags = 0, one = 0;
        if (length_bytes == 1) {
            if (!byte(one))
                return false;
            count = one;
        } else if (!word(count)) {
            return false;
        }
        if (!byte(flags))
            return false;
        quint16 runs = 0;
        quint32 extension = 0;
        if ((flags & 0x08) && !word(runs))
            return false;
        if ((flags & 0x04) && !dword(extension))
            return false;
        if (!characters(count, flags & 0x01, out))
            return false;
        return skip(qint64(runs) * 4) && skip(qint64(extension));
    }

private:
    // count characters, one or two bytes each; where a continuation starts
    // amid them, a byte of flags tells the width of the rest.
    bool characters(int count, bool wide, QString& out)
    {
        out.clear();
        out.reserve(count);
        while (count > 0) {
            // Characters that start a continuation, also right after a
            // text's header that ended the record before, begin with the
            // byte of flags.
            if (std::binary_search(r.breaks.begin(), r.breaks.end(), pos)) {
                quint8 flags = 0;
                if (!byte(flags))
                    return false;
                wide = flags & 0x01;
            }
            // The next continuation's start, or the data's end.
            const auto next = std::upper_bound(r.breaks.begin(), r.breaks.end(), pos);
            const qint64 end = next == r.breaks.end() ? r.data.size() : *next;
            const int width = wide ? 2 : 1;
            const int here = int(qMin<qint64>(count, (end - pos) / width));
            for (int i = 0; i < here; ++i) {
                out.append(QChar(wide ? u16(r.data, pos) : char16_t(quint8(r.data[pos]))));
                pos += width;
            }
            count -= here;
            if (count == 0)
                break;
            // Only at a continuation's start do the characters go on.
            if (pos != end || end == r.data.size())
                return false;
        }
        return true;
    }

    const BiffRecord& r;
    qint64 pos;
};

QString biff_error_text(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    default:
        break;
    }
    return QStringLiteral("#N/A");
}

double rk_value(quint32 rk)
{
    double v = 0;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

double ieee(const QByteArray& data, qint64 at)
{
    quint64 bits = quint64(u32(data, at)) | quint64(u32(data, at + 4)) << 32;
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace

struct BiffBook::Data {
    QByteArray stream;
    std::vector<qint64> sheets; // where each worksheet's substream starts
    QStringList names;          // and its name
    // The shared texts, one after another: where each ends.
    QString sst;
    std::vector<quint32> sst_ends;
    std::vector<int> xf_formats; // per cell format, its number format
    QHash<int, Workbook::DateShows> date_codes;
    bool date1904 = false;

    QStringView sst_at(quint32 i) const
    {
        const quint32 start = i == 0 ? 0 : sst_ends[i - 1];
        return QStringView(sst).mid(start, sst_ends[i] - start);
    }

    QString number(double v, quint16 xf) const
    {
        const int id = xf < xf_formats.size() ? xf_formats[xf] : 0;
        bool is_date = false;
        Workbook::DateShows shows = builtin_shows(id, is_date);
        if (!is_date) {
            const auto it = date_codes.constFind(id);
            if (it != date_codes.cend()) {
                shows = *it;
                is_date = true;
            }
        }
        return is_date ? Workbook::serial_text(v, shows, date1904) : Workbook::number_text(v);
    }

    bool read_sst(const BiffRecord& r)
    {
        BiffCursor c(r);
        quint32 total = 0, unique = 0;
        if (!c.dword(total) || !c.dword(unique))
            return false;
        // Each text takes at least three bytes. The count claimed is no
        // measure of what is there: every text the record holds is read, as
        // a cell naming one past the count would otherwise come out empty.
        (void)unique;
        while (c.left(3)) {
            QString t;
            if (!c.text(2, t))
                return false;
            if (sst.size() > qsizetype(0x7FFFFFFF) - t.size())
                return false;
            sst += t;
            sst_ends.push_back(quint32(sst.size()));
        }
        return true;
    }
};

BiffBook::BiffBook() = default;
BiffBook::~BiffBook() = default;

int BiffBook::worksheet_count() const
{
    return d ? int(d->sheets.size()) : 0;
}

BiffBook::Load BiffBook::load(const QByteArray& file)
{
    d.reset();
    CompoundFile cf(file);
    if (!cf.load())
        return Load::Damaged;
    auto data = std::make_unique<Data>();
    data->stream = cf.stream({QStringLiteral("Workbook")});
    if (cf.damaged())
        return Load::Damaged;
    // Excel 5 and 95 name their stream "Book".
    if (data->stream.isEmpty())
        return cf.stream({QStringLiteral("Book")}).isEmpty() || cf.damaged() ? Load::Damaged : Load::Other;
    BiffRecords records(data->stream, 0);
    BiffRecord r;
    // A stream that does not begin with the workbook's first record was not
    // found where its directory entry places it (a size below the small
    // streams' cutoff for a stream kept in the large sectors, say): what the
    // entry says of it cannot be trusted, and neither can its length.
    if (!records.next(r) || r.type != 0x0809 || r.data.size() < 4)
        return Load::Damaged;
    if (u16(r.data, 0) != 0x0600)
        return Load::Other;
    bool ended = false;
    while (!ended && records.next(r)) {
        BiffCursor c(r);
        switch (r.type) {
        case 0x000A: // EOF
            ended = true;
            break;
        case 0x002F: // FILEPASS: what follows is encrypted
            return Load::Protected;
        case 0x0085: { // BOUNDSHEET: the worksheets are listed, other sheets not
            quint32 at = 0;
            quint8 visible = 0, kind = 0;
            QString name;
            if (!c.dword(at) || !c.byte(visible) || !c.byte(kind) || !c.text(1, name))
                return Load::Damaged;
            if (kind == 0) {
                data->sheets.push_back(qint64(at));
                data->names << name;
            }
            break;
        }
        case 0x0022: // DATEMODE
            data->date1904 = u16(r.data, 0) == 1;
            break;
        case 0x041E: { // FORMAT
            quint16 id = 0;
            QString code;
            if (!c.word(id) || !c.text(2, code))
                break;
            bool is_date = false;
            builtin_shows(id, is_date);
            if (is_date)
                break;
            const Workbook::DateShows shows = code_shows(code, is_date);
            if (is_date)
                data->date_codes.insert(id, shows);
            else
                data->date_codes.remove(id);
            break;
        }
        case 0x00E0: // XF
            if (r.data.size() >= 4)
                data->xf_formats.push_back(u16(r.data, 2));
            break;
        case 0x00FC: // SST
            if (!data->read_sst(r))
                return Load::Damaged;
            break;
        default:
            break;
        }
    }
    // Globals cut short are a damaged file.
    if (!ended)
        return Load::Damaged;
    d = std::move(data);
    return Load::Read;
}

QStringList BiffBook::names() const
{
    return d ? d->names : QStringList();
}

bool BiffBook::read(int index, Sheet& sheet, bool& damaged) const
{
    damaged = false;
    if (!d || index < 0 || size_t(index) >= d->sheets.size())
        return false;
    BiffRecords records(d->stream, d->sheets[size_t(index)]);
    BiffRecord r;
    if (!records.next(r) || r.type != 0x0809)
        return false;
    const auto put = [&sheet](quint16 row, quint16 column, const QString& text) {
        sheet.set_cell(int(row) + 1, int(column) + 1, text);
    };
    // A formula whose value is a text: the text comes in the record after it.
    int text_row = -1, text_column = -1;
    for (;;) {
        // A sheet cut short before its end is damaged.
        if (!records.next(r))
            return false;
        if (r.type == 0x000A)
            break;
        const QByteArray& b = r.data;
        const quint16 row = u16(b, 0), column = u16(b, 2), xf = u16(b, 4);
        // Shared and array formulas may stand between a formula and its text.
        if (r.type != 0x0207 && r.type != 0x04BC && r.type != 0x0221 && r.type != 0x0236)
            text_row = -1;
        switch (r.type) {
        case 0x0203: // NUMBER
            if (b.size() >= 14)
                put(row, column, d->number(ieee(b, 6), xf));
            break;
        case 0x027E: // RK
            if (b.size() >= 10)
                put(row, column, d->number(rk_value(u32(b, 6)), xf));
            break;
        case 0x00BD: // MULRK: several numbers in a row
            for (qint64 at = 4, c = column; at + 6 <= b.size() - 2; at += 6, ++c)
                put(row, quint16(c), d->number(rk_value(u32(b, at + 2)), u16(b, at)));
            break;
        case 0x00FD: { // LABELSST
            if (b.size() < 10)
                break;
            const quint32 i = u32(b, 6);
            // A text the file does not hold: the cell's text is lost.
            if (i >= d->sst_ends.size()) {
                damaged = true;
                return false;
            }
            sheet.set_cell(int(row) + 1, int(column) + 1, d->sst_at(i), qint64(i));
            break;
        }
        case 0x0204: // LABEL
        case 0x00D6: { // RSTRING
            BiffCursor c(r, 6);
            QString t;
            if (c.text(2, t))
                put(row, column, t);
            break;
        }
        case 0x0205: // BOOLERR
            if (b.size() >= 8)
                put(row, column,
                    quint8(b[7]) ? biff_error_text(quint8(b[6]))
                                 : (quint8(b[6]) ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
            break;
        case 0x0006: { // FORMULA: its value as last calculated
            if (b.size() < 14)
                break;
            if (u16(b, 12) != 0xFFFF) {
                put(row, column, d->number(ieee(b, 6), xf));
                break;
            }
            switch (quint8(b[6])) {
            case 0: // a text, in the STRING record next
                text_row = row;
                text_column = column;
                break;
            case 1:
                put(row, column, quint8(b[8]) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                break;
            case 2:
                put(row, column, biff_error_text(quint8(b[8])));
                break;
            default: // the empty text
                break;
            }
            break;
        }
        case 0x0207: { // STRING: the text of the formula before
            BiffCursor c(r);
            QString t;
            if (text_row >= 0 && c.text(2, t))
                put(quint16(text_row), quint16(text_column), t);
            text_row = -1;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

} // namespace rv::sheet
