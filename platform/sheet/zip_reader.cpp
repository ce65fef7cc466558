#include "platform/sheet/zip_reader.h"

#include <QFile>

#include <zlib.h>

#include <cstring>
#include <limits>

namespace rv::sheet {

namespace {

// Bytes of the file from base on, read from it: the file is never held
// whole, only its directory and the heads of the entries read.
struct Window {
    QByteArray data;
    qint64 base = 0;
    qint64 end() const { return base + data.size(); }
};

Window window(QFile& file, qint64 at, qint64 size)
{
    Window w;
    w.base = at;
    if (at < 0 || size <= 0 || !file.seek(at))
        return w;
    w.data = file.read(size);
    return w;
}

// The little-endian number of the given width at a position of the file;
// all ones when it does not lie wholly inside the window (checked without
// an addition that could overflow on a crafted offset).
quint64 le(const Window& w, qint64 at, int bytes)
{
    if (at < w.base || at - w.base > w.data.size() - bytes)
        return ~quint64(0);
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | quint8(w.data[at - w.base + i]);
    return v;
}

} // namespace

bool ZipReader::open(const QString& path)
{
    m_entries.clear();
    m_names.clear();
    m_budget = max_total_size;
    m_path = path;
    m_source = std::make_unique<QFile>(path);
    if (!m_source->open(QIODevice::ReadOnly)) {
        m_source.reset();
        return false;
    }
    QFile& file = *m_source;
    m_size = file.size();
    // The end record: at most 64 KiB of comment after it.
    const Window tail = window(file, qMax<qint64>(0, m_size - 22 - 65535), qMin<qint64>(m_size, 22 + 65535));
    qint64 end = -1;
    for (qint64 at = m_size - 22; at >= 0 && at >= m_size - 22 - 65535; --at) {
        if (le(tail, at, 4) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    quint64 count = le(tail, end + 10, 2);
    quint64 dir_size = le(tail, end + 12, 4);
    quint64 dir_at = le(tail, end + 16, 4);
    if (count == 0xFFFF || dir_size == 0xFFFFFFFFu || dir_at == 0xFFFFFFFFu) {
        // zip64: the locator just before the end record names the zip64 end record.
        const qint64 locator = end - 20;
        const Window l = window(file, locator, 20);
        if (le(l, locator, 4) != 0x07064b50)
            return false;
        const quint64 end64_at = le(l, locator + 8, 8);
        if (end64_at > quint64(m_size))
            return false;
        const qint64 end64 = qint64(end64_at);
        const Window e64 = window(file, end64, 56);
        if (le(e64, end64, 4) != 0x06064b50)
            return false;
        count = le(e64, end64 + 32, 8);
        dir_size = le(e64, end64 + 40, 8);
        dir_at = le(e64, end64 + 48, 8);
    }
    if (dir_at > quint64(m_size) || dir_size > quint64(m_size) - dir_at || dir_size > quint64(max_entry_size))
        return false;
    // The directory is read whole: it is all the reader keeps of the file.
    const Window f = window(file, qint64(dir_at), qint64(dir_size));
    if (f.data.size() != qsizetype(dir_size))
        return false;
    qint64 at = qint64(dir_at);
    for (quint64 i = 0; i < count; ++i) {
        if (le(f, at, 4) != 0x02014b50)
            return false;
        Entry e;
        e.method = quint16(le(f, at + 10, 2));
        e.crc = quint32(le(f, at + 16, 4));
        e.packed = qint64(le(f, at + 20, 4));
        e.size = qint64(le(f, at + 24, 4));
        const int name_length = int(le(f, at + 28, 2));
        const int extra_length = int(le(f, at + 30, 2));
        const int comment_length = int(le(f, at + 32, 2));
        e.local = qint64(le(f, at + 42, 4));
        if (at + 46 + name_length + extra_length + comment_length > f.end())
            return false;
        // Each directory record takes at least 46 bytes of the directory,
        // so a crafted count cannot keep the loop going past its end.
        const QString name = QString::fromUtf8(f.data.constData() + (at - f.base) + 46, name_length);
        // Sizes and offset too large for their fields are in the zip64 extra field.
        qint64 x = at + 46 + name_length;
        const qint64 x_end = x + extra_length;
        while (x + 4 <= x_end) {
            const quint64 id = le(f, x, 2), length = le(f, x + 2, 2);
            if (id == 0x0001) {
                // Values past what a qint64 holds are kept as -1: refused when read.
                const auto wide = [&f](qint64 p) {
                    const quint64 v = le(f, p, 8);
                    return v > quint64(std::numeric_limits<qint64>::max()) ? qint64(-1) : qint64(v);
                };
                qint64 p = x + 4;
                if (e.size == 0xFFFFFFFF) {
                    e.size = wide(p);
                    p += 8;
                }
                if (e.packed == 0xFFFFFFFF) {
                    e.packed = wide(p);
                    p += 8;
                }
                if (e.local == 0xFFFFFFFF)
                    e.local = wide(p);
            }
            x += 4 + qint64(length);
        }
        // Two parts of one name: which of them is the part depends on who
        // reads the file, so it is no sound workbook.
        if (m_entries.contains(name.toLower()))
            return false;
        m_entries.insert(name.toLower(), e);
        m_names << name;
        at += 46 + name_length + extra_length + comment_length;
    }
    return true;
}

qint64 ZipReader::place(const QString& name) const
{
    const auto it = m_entries.constFind(name.toLower());
    return it == m_entries.cend() ? -1 : it->local;
}

qint64 ZipReader::packed_start(const Entry& e, bool any_method) const
{
    if (!m_source || e.size < 0 || e.packed < 0 || e.local < 0)
        return -1;
    const Window head = window(*m_source, e.local, 30);
    if (le(head, e.local, 4) != 0x04034b50)
        return -1;
    const quint64 name_length = le(head, e.local + 26, 2), extra_length = le(head, e.local + 28, 2);
    if (name_length > 0xFFFF || extra_length > 0xFFFF)
        return -1;
    // e.local lies inside the file (its signature was read), so this cannot overflow
    const qint64 start = e.local + 30 + qint64(name_length) + qint64(extra_length);
    if (start > m_size || e.packed > m_size - start)
        return -1;
    if (e.method == 0 ? e.packed != e.size : e.method != 8 && !any_method)
        return -1;
    return start;
}

qint64 ZipReader::data_start(const Entry& e, qint64 most) const
{
    if (e.size > most || e.size > m_budget)
        return -1;
    const qint64 start = packed_start(e);
    if (start >= 0)
        m_budget -= e.size;
    return start;
}

bool ZipReader::packed(const QString& name, Packed& out) const
{
    const auto it = m_entries.constFind(name.toLower());
    if (it == m_entries.cend())
        return false;
    // A part the reader never reads goes over as it is, whatever packed
    // it: the reader does not judge it at 打开 either.
    const qint64 start = packed_start(*it, true);
    if (start < 0)
        return false;
    out.method = it->method;
    out.crc = it->crc;
    out.size = it->size;
    out.start = start;
    out.length = it->packed;
    return true;
}

std::unique_ptr<QIODevice> ZipReader::packed_bytes(const Packed& packed) const
{
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::ReadOnly) || !file->seek(packed.start))
        return nullptr;
    return file;
}

qint64 ZipReader::size(const QString& name) const
{
    const auto it = m_entries.constFind(name.toLower());
    return it == m_entries.cend() ? -1 : it->size;
}

bool ZipReader::read(const QString& name, QByteArray& data) const
{
    data.clear();
    const auto it = m_entries.constFind(name.toLower());
    if (it == m_entries.cend())
        return false;
    // Read whole through the same checks as a stream, under the lower limit.
    const std::unique_ptr<ZipStream> s = open_stream(*it, max_entry_size);
    if (!s)
        return false;
    QByteArray bytes(it->size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const qint64 n = s->read(bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            return false;
        got += n;
    }
    if (!s->finish())
        return false;
    data = std::move(bytes);
    return true;
}

std::unique_ptr<ZipStream> ZipReader::stream(const QString& name) const
{
    return stream(name, max_streamed_size);
}

std::unique_ptr<ZipStream> ZipReader::stream(const QString& name, qint64 most) const
{
    const auto it = m_entries.constFind(name.toLower());
    if (it == m_entries.cend())
        return nullptr;
    std::unique_ptr<ZipStream> s = open_stream(*it, qMin(most, max_streamed_size));
    if (s)
        s->m_progress = m_progress;
    return s;
}

std::unique_ptr<ZipStream> ZipReader::open_stream(const Entry& e, qint64 most) const
{
    const qint64 start = data_start(e, most);
    if (start < 0)
        return nullptr;
    std::unique_ptr<ZipStream> s(new ZipStream(m_path, start, e.packed, e.size, e.crc, e.method == 8));
    if (s->m_failed || !s->open(QIODevice::ReadOnly))
        return nullptr;
    return s;
}

struct ZipStream::Inflate {
    z_stream z{};
    bool ready = false;
    ~Inflate()
    {
        if (ready)
            inflateEnd(&z);
    }
};

ZipStream::ZipStream(const QString& path, qint64 start, qint64 packed, qint64 size, quint32 crc, bool deflated)
    : m_source(path), m_file_left(packed), m_size(size), m_crc_expected(crc), m_crc(quint32(crc32(0L, Z_NULL, 0))),
      m_deflated(deflated)
{
    m_failed = !m_source.open(QIODevice::ReadOnly) || !m_source.seek(start);
    if (m_deflated) {
        m_z = std::make_unique<Inflate>();
        m_z->ready = inflateInit2(&m_z->z, -MAX_WBITS) == Z_OK;
        m_failed = m_failed || !m_z->ready;
        m_in.resize(qsizetype(qMin<qint64>(packed, qint64(256) << 10)));
    }
}

ZipStream::~ZipStream() = default;

bool ZipStream::refill()
{
    z_stream& z = m_z->z;
    const qint64 n = qMin<qint64>(m_file_left, m_in.size());
    if (z.avail_in > 0 || n <= 0)
        return true;
    if (m_source.read(m_in.data(), n) != n)
        return false;
    m_file_left -= n;
    z.next_in = reinterpret_cast<Bytef*>(m_in.data());
    z.avail_in = uInt(n);
    return true;
}

qint64 ZipStream::readData(char* data, qint64 max_size)
{
    if (m_failed)
        return -1;
    if (m_ended || max_size <= 0)
        return 0;
    // Never more than the directory gives: a stream that would run past it
    // is damaged, and stops here rather than inflating on.
    const qint64 room = qMin(max_size, m_size - m_out);
    qint64 got = 0;
    if (!m_deflated) {
        got = qMin(room, m_file_left);
        if (got > 0 && m_source.read(data, got) != got) {
            m_failed = true;
            return -1;
        }
        m_file_left -= got;
    } else if (room > 0) {
        z_stream& z = m_z->z;
        z.next_out = reinterpret_cast<Bytef*>(data);
        z.avail_out = uInt(qMin<qint64>(room, 1 << 30));
        while (z.avail_out > 0) {
            // Packed bytes all taken without the stream's end: cut short.
            if (!refill() || z.avail_in == 0) {
                m_failed = true;
                return -1;
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                break;
            if (rc != Z_OK) {
                m_failed = true;
                return -1;
            }
        }
        got = room - qint64(z.avail_out);
    }
    m_crc = quint32(crc32(m_crc, reinterpret_cast<const Bytef*>(data), uInt(got)));
    m_out += got;
    if (m_progress && m_out - m_told >= (qint64(1) << 20) && m_out < m_size) {
        m_told = m_out;
        m_progress(m_out, m_size);
    }
    if (m_out == m_size || got == 0) {
        m_ended = true;
        bool whole = m_out == m_size && m_crc == m_crc_expected;
        if (whole && m_deflated) {
            // The deflate stream must end here too, not run on past the
            // size, and its packed bytes end with it: bytes after the
            // stream's end would count as packed size that inflates to
            // nothing.
            char extra = 0;
            z_stream& z = m_z->z;
            for (;;) {
                z.next_out = reinterpret_cast<Bytef*>(&extra);
                z.avail_out = 1;
                if (!refill()) {
                    whole = false;
                    break;
                }
                const int rc = inflate(&z, Z_FINISH);
                if (rc == Z_STREAM_END) {
                    whole = z.avail_out == 1 && z.avail_in == 0 && m_file_left == 0;
                    break;
                }
                if (z.avail_out == 0 || z.avail_in > 0 || m_file_left == 0 || (rc != Z_OK && rc != Z_BUF_ERROR)) {
                    whole = false;
                    break;
                }
            }
        } else if (whole && m_file_left != 0) {
            whole = false;
        }
        if (!whole) {
            m_failed = true;
            return -1;
        }
    }
    return got;
}

bool ZipStream::finish()
{
    char buffer[64 * 1024];
    while (!m_ended && !m_failed)
        if (readData(buffer, sizeof buffer) < 0)
            break;
    return m_ended && !m_failed;
}

} // namespace rv::sheet
