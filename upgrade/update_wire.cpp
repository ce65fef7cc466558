/*
 * Turns update calls and their answers into bytes and back, without doing any I/O itself. Encoding
 * appends a magic number and then length-prefixed fields to a QByteArray; decoding walks the same
 * fields in the same order through a Reader, so a layout change has to be made on both sides
 * together. The framing functions are separate from this: frame wraps an encoded payload, and
 * take_frame recovers it from a receive buffer before a decoder sees it.
 */
#include "upgrade/update_wire.h"

#include <QtEndian>

namespace update_wire {

namespace {

enum Tag : quint8 { tag_text = 1, tag_integer = 2, tag_bytes = 3 };
// Written little-endian, the low byte 0x52 ('R') goes out first, so the bytes on the wire read in
// the order of the quoted text.
constexpr quint32 request_magic = 0x31525652; // "RVR1"
constexpr quint32 reply_magic = 0x31415652;   // "RVA1"

void put_u32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put_i64(QByteArray& out, qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

void put_blob(QByteArray& out, const QByteArray& bytes)
{
    put_u32(out, quint32(bytes.size()));
    out.append(bytes);
}

// The tag follows the variant's stored type, and integer widths are not kept: an Int 5 is decoded
// as a qint64 5. Types without a case fall to text, so a bool true arrives as the string "true"
// and an invalid variant as an empty string.
void put_value(QByteArray& out, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        out.append(char(tag_bytes));
        put_blob(out, v.toByteArray());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        out.append(char(tag_integer));
        put_i64(out, v.toLongLong());
        break;
    default:
        out.append(char(tag_text));
        put_blob(out, v.toString().toUtf8());
        break;
    }
}

// Reads from a payload; every read checks what is left.
class Reader {
public:
    explicit Reader(QByteArrayView data) : m_data(data) {}
    bool u32(quint32& v)
    {
        if (m_data.size() - m_pos < 4)
            return false;
        v = qFromLittleEndian<quint32>(m_data.data() + m_pos);
        m_pos += 4;
        return true;
    }
    bool i64(qint64& v)
    {
        if (m_data.size() - m_pos < 8)
            return false;
        v = qFromLittleEndian<qint64>(m_data.data() + m_pos);
        m_pos += 8;
        return true;
    }
    bool byte(quint8& v)
    {
        if (m_data.size() - m_pos < 1)
            return false;
        v = quint8(m_data[m_pos++]);
        return true;
    }
    bool blob(QByteArray& v)
    {
        quint32 n = 0;
        // u32 has already moved m_pos past the prefix when the right side runs, so n is compared
        // with the bytes after it. With 10 bytes left and a prefix of 7, only 6 remain and the
        // read fails.
        if (!u32(n) || qint64(n) > m_data.size() - m_pos)
            return false;
        v = m_data.sliced(m_pos, n).toByteArray();
        m_pos += n;
        return true;
    }
    bool text(QString& v)
    {
        QByteArray b;
        if (!blob(b))
            return false;
        v = QString::fromUtf8(b);
        return true;
    }
    bool value(QVariant& v)
    {
        quint8 tag = 0;
        if (!byte(tag))
            return false;
        switch (tag) {
        case tag_text: {
            QString s;
            if (!text(s))
                return false;
            v = s;
            return true;
        }
        case tag_integer: {
            qint64 i = 0;
            if (!i64(i))
                return false;
            v = i;
            return true;
        }
        case tag_bytes: {
            QByteArray b;
            if (!blob(b))
                return false;
            v = b;
            return true;
        }
        default:
            return false;
        }
    }
    bool values(QList<QVariant>& out)
    {
        quint32 n = 0;
        if (!u32(n))
            return false;
        out.clear();
        // The count is not used to reserve memory. Each value consumes at least its tag byte, so
        // an inflated count fails once the payload runs out.
        for (quint32 i = 0; i < n; ++i) {
            QVariant v;
            if (!value(v))
                return false;
            out.append(v);
        }
        return true;
    }
    bool at_end() const { return m_pos == m_data.size(); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

void put_values(QByteArray& out, const QList<QVariant>& values)
{
    put_u32(out, quint32(values.size()));
    for (const QVariant& v : values)
        put_value(out, v);
}

} // namespace

QByteArray encode_request(const Request& request)
{
    QByteArray out;
    put_u32(out, request_magic);
    put_blob(out, request.class_id.toUtf8());
    put_blob(out, request.server.toUtf8());
    put_blob(out, request.method.toUtf8());
    put_values(out, request.args);
    return out;
}

QByteArray encode_reply(const Reply& reply)
{
    QByteArray out;
    put_u32(out, reply_magic);
    // Status byte: 0 announces a value list, 1 an error text.
    out.append(char(reply.ok ? 0 : 1));
    if (reply.ok)
        put_values(out, reply.out);
    else
        put_blob(out, reply.error.toUtf8());
    return out;
}

bool decode_request(QByteArrayView payload, Request& request, QString& reason)
{
    Reader r(payload);
    quint32 magic = 0;
    if (!r.u32(magic) || magic != request_magic) {
        reason = QStringLiteral("不是升级请求");
        return false;
    }
    // Short-circuiting keeps the reads in encode_request's order and stops at the first failure,
    // which can leave request partly filled. Leftover bytes also count as damage.
    if (!r.text(request.class_id) || !r.text(request.server) || !r.text(request.method) || !r.values(request.args)
        || !r.at_end()) {
        reason = QStringLiteral("升级请求已损坏");
        return false;
    }
    return true;
}

bool decode_reply(QByteArrayView payload, Reply& reply, QString& reason)
{
    Reader r(payload);
    quint32 magic = 0;
    quint8 status = 0;
    if (!r.u32(magic) || magic != reply_magic || !r.byte(status) || status > 1) {
        reason = QStringLiteral("更新服务器的回复无法识别");
        return false;
    }
    // Only the member selected by the status is written; the other keeps whatever the caller
    // passed in.
    reply.ok = status == 0;
    const bool read = reply.ok ? r.values(reply.out) : r.text(reply.error);
    if (!read || !r.at_end()) {
        reason = QStringLiteral("更新服务器的回复已损坏");
        return false;
    }
    return true;
}

// The length excludes its own 4 bytes: a 10-byte payload becomes 14 bytes starting with the number
// 10.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out;
    out.reserve(payload.size() + 4);
    put_u32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

// Buffer and payload change only when Frame is returned, so after Incomplete the caller can append
// more bytes and call again. One buffer may hold several frames, each needing its own call.
Take take_frame(QByteArray& buffer, QByteArray& payload)
{
    if (buffer.size() < 4)
        return Take::Incomplete;
    const quint32 n = qFromLittleEndian<quint32>(buffer.constData());
    // Tested before completeness, so an oversized length is reported from the first 4 bytes
    // instead of waiting for the rest.
    if (qint64(n) > max_frame)
        return Take::TooLarge;
    if (buffer.size() - 4 < qint64(n))
        return Take::Incomplete;
    // With 20 bytes buffered and n = 10, bytes 4 to 13 are copied out, 14 are removed and 6 stay
    // for the next frame. A length of 0 is a valid frame with an empty payload.
    payload = buffer.mid(4, n);
    buffer.remove(0, 4 + n);
    return Take::Frame;
}

} // namespace update_wire
