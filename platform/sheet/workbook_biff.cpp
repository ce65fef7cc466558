// The compound file (OLE2) around an .xls workbook, read by this program
// itself: enough to find the workbook stream, tell a damaged file and read
// the active tab, which the cell reader does not report.

#include "platform/sheet/workbook_p.h"

#include <QSet>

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
