#include "platform/sheet/zip_writer.h"

#include <QSaveFile>

#include <zlib.h>

namespace rv::sheet {

namespace {

void put(QByteArray& out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// 1980-01-01 00:00 in the zip's MS-DOS time and date fields.
constexpr quint16 dos_time = 0;
constexpr quint16 dos_date = (0 << 9) | (1 << 5) | 1;

} // namespace

void ZipWriter::add(const QString& name, const QByteArray& data)
{
    Entry e;
    e.name = name.toUtf8();
    e.size = quint32(data.size());
    e.crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    e.packed.resize(qsizetype(deflateBound(&z, uLong(data.size()))));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(e.packed.data());
    z.avail_out = uInt(e.packed.size());
    deflate(&z, Z_FINISH);
    e.packed.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    m_entries << e;
}

bool ZipWriter::write(const QString& path) const
{
    QByteArray out, directory;
    for (const Entry& e : m_entries) {
        const quint64 local = quint64(out.size());
        put(out, 0x04034b50, 4);
        put(out, 20, 2);      // version needed
        put(out, 1 << 11, 2); // names in UTF-8
        put(out, 8, 2);       // deflated
        put(out, dos_time, 2);
        put(out, dos_date, 2);
        put(out, e.crc, 4);
        put(out, quint64(e.packed.size()), 4);
        put(out, e.size, 4);
        put(out, quint64(e.name.size()), 2);
        put(out, 0, 2);
        out += e.name;
        out += e.packed;

        put(directory, 0x02014b50, 4);
        put(directory, 20, 2); // made by
        put(directory, 20, 2);
        put(directory, 1 << 11, 2);
        put(directory, 8, 2);
        put(directory, dos_time, 2);
        put(directory, dos_date, 2);
        put(directory, e.crc, 4);
        put(directory, quint64(e.packed.size()), 4);
        put(directory, e.size, 4);
        put(directory, quint64(e.name.size()), 2);
        put(directory, 0, 2); // extra
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, 0, 4); // external attributes
        put(directory, local, 4);
        directory += e.name;
    }
    const quint64 directory_at = quint64(out.size());
    out += directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, quint64(m_entries.size()), 2);
    put(out, quint64(m_entries.size()), 2);
    put(out, quint64(directory.size()), 4);
    put(out, directory_at, 4);
    put(out, 0, 2);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(out);
    return file.commit();
}

} // namespace rv::sheet
