/*
 * Enciphers text to hexadecimal and back, and keeps a byte buffer in memory that is enciphered as
 * it is written and deciphered as it is read. The text functions turn a string into GB18030 bytes,
 * chain each byte to the cipher byte before it, starting from a salt, and combine it with a
 * repeating key. The stream uses a simpler scheme, adding key bytes modulo 256, and its loading
 * and saving move the stored bytes as they are. An empty key means the default key for the text
 * functions but no enciphering for the stream. The default key and the salt source are shared by
 * the whole process and have no lock, so set them before other threads use the cipher.
 */
#include "core/cipher.h"

#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>
#include <stdexcept>

namespace {

QString g_default_key = QString::fromLatin1(cipher_builtin_key);
// While this is empty, draw_salt takes its salts from Qt's global random generator.
std::function<int()> g_salt_source;

QByteArray gb_bytes(const QString& text)
{
    QStringEncoder encoder("GB18030");
    // Not every build of Qt offers GB18030. The local encoding then stands in, and gb_text makes
    // the same choice, so a round trip on one machine stays consistent.
    if (!encoder.isValid())
        return text.toLocal8Bit();
    return encoder.encode(text);
}

QString gb_text(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid())
        return QString::fromLocal8Bit(bytes);
    return decoder.decode(bytes);
}

// Never empty: a key that gives no bytes would leave nothing to combine
// with, so it counts as no key and the default key is used.
QByteArray key_bytes(const QString& key)
{
    // Tries the caller's key, then the default key, then the built-in one. The cipher loops index
    // k without checking for an empty array, so they depend on this.
    QByteArray k = gb_bytes(key);
    if (k.isEmpty())
        k = gb_bytes(g_default_key);
    if (k.isEmpty())
        k = QByteArray(cipher_builtin_key);
    return k;
}

int draw_salt()
{
    // The mask keeps a supplied salt within 0 to 255, the range that fits the two digits in front
    // of the cipher text.
    if (g_salt_source)
        return g_salt_source() & 0xFF;
    return int(QRandomGenerator::global()->bounded(256));
}

// Accepts both cases, though append_hex writes capitals.
int hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Value of the one or two hex digits at index i (0-based); -1 when there is no
// digit there or a character is not hexadecimal.
int hex_at(const QString& text, qsizetype i)
{
    if (i >= text.size())
        return -1;
    int v = hex_digit(text[i]);
    if (v < 0)
        return -1;
    // A lone last digit counts as a value of its own: "A" at the end gives 10, while "1F" gives
    // 31.
    if (i + 1 < text.size()) {
        const int lo = hex_digit(text[i + 1]);
        if (lo < 0)
            return -1;
        v = v * 16 + lo;
    }
    return v;
}

void append_hex(QString& out, int v)
{
    // Always two digits, with a leading zero where needed (10 gives "0A"), because decryption
    // finds the bytes by stepping two characters at a time.
    static const char digits[] = "0123456789ABCDEF";
    out += QChar(digits[(v >> 4) & 0xF]);
    out += QChar(digits[v & 0xF]);
}

} // namespace

QString cipher_default_key()
{
    return g_default_key;
}

bool cipher_key_usable(const QString& key)
{
    return !gb_bytes(key).isEmpty();
}

QString cipher_key_setting(const QString& configured)
{
    return cipher_key_usable(configured) ? configured : QString::fromLatin1(cipher_builtin_key);
}

void set_cipher_default_key(const QString& key)
{
    // An unusable key puts the built-in one back. Texts enciphered with an empty key argument
    // depend on this value, so they read back only while the same default is set.
    g_default_key = cipher_key_usable(key) ? key : QString::fromLatin1(cipher_builtin_key);
}

void set_cipher_salt_source(std::function<int()> source)
{
    // An empty function brings back the random salts; a source that returns a constant makes the
    // result repeatable for a given text and key.
    g_salt_source = std::move(source);
}

// Each byte is added to the previous cipher byte modulo 255, which folds the
// plain bytes 0 and 255 onto one value; the one value that sum can never take
// (255) is used to carry the byte that would otherwise be lost. Texts without
// such a byte encipher exactly as before, and every earlier cipher text reads
// back unchanged.
QString str_encrypt_bytes(const QByteArray& plain, const QString& key)
{
    if (plain.isEmpty())
        return QString();
    const QByteArray k = key_bytes(key);
    const qsizetype klen = k.size();
    const int salt = draw_salt();

    QString out;
    out.reserve(2 + 2 * plain.size());
    append_hex(out, salt);
    int prev = salt;
    qsizetype ki = 0;
    for (char ch : plain) {
        // ki counts from 1 and wraps after klen: a three-byte key is used as 1, 2, 3, 1, hence the
        // ki - 1 below.
        ki = ki < klen ? ki + 1 : 1;
        const int c = static_cast<unsigned char>(ch);
        int u;
        // With prev 100, both 0 and 255 would give 100, so 0 is sent as 255. With prev 255, both
        // would give 0, so there 255 is sent as 255.
        if ((prev < 255 && c == 0) || (prev == 255 && c == 255))
            u = 255;
        else
            u = (prev + c) % 255;
        // For example, prev 100 and plain byte 200 give 300 % 255 = 45 (2D); with key byte 31 hex
        // this becomes 1C. That 1C, not 2D, is the prev of the next byte.
        const int t = u ^ static_cast<unsigned char>(k[ki - 1]);
        append_hex(out, t);
        prev = t;
    }
    return out;
}

bool str_decrypt_bytes(const QString& text, const QString& key, QByteArray& out)
{
    // Matches encryption, which writes no salt for empty input.
    if (text.isEmpty()) {
        out.clear();
        return true;
    }
    const QByteArray k = key_bytes(key);
    const qsizetype klen = k.size();

    int prev = hex_at(text, 0);
    if (prev < 0)
        return false;
    // Collected apart from out, so a failure halfway leaves the caller's array untouched.
    QByteArray result;
    // A salt with nothing after it is valid and gives no bytes.
    if (text.size() == 2) {
        out = result;
        return true;
    }
    qsizetype pos = 2; // 0-based index of the pair at position 3
    qsizetype ki = 0;
    // The body runs at least once, so a single character fails here, as nothing stands at index 2.
    // After the first pair a leftover odd digit is ignored: of five characters, the fifth is not
    // read.
    do {
        const int a = hex_at(text, pos);
        if (a < 0)
            return false;
        ki = ki < klen ? ki + 1 : 1;
        const int b = a ^ static_cast<unsigned char>(k[ki - 1]);
        int c;
        // Undoes the special value first. Otherwise a b not above prev means that the sum wrapped:
        // b 45 with prev 100 gives 45 + 255 - 100 = 200.
        if (b == 255)
            c = prev == 255 ? 255 : 0;
        else if (b > prev)
            c = b - prev;
        else
            c = b + 255 - prev;
        result.append(char(c));
        // The chain goes on from the cipher byte as read, before the key is taken off, just as in
        // encryption.
        prev = a;
        pos += 2;
    } while (pos + 1 < text.size());
    out = result;
    return true;
}

QString str_encrypt(const QString& text, const QString& key)
{
    if (text.isEmpty())
        return QString();
    return str_encrypt_bytes(gb_bytes(text), key);
}

QString str_decrypt(const QString& text, const QString& key)
{
    if (text.isEmpty())
        return QString();
    QString plain;
    // Malformed input yields a fixed text here; a caller that has to tell failure from content
    // should use str_decrypt_checked.
    if (!str_decrypt_checked(text, key, plain))
        return QString::fromLatin1(cipher_fallback_text);
    return plain;
}

bool str_decrypt_checked(const QString& text, const QString& key, QString& out)
{
    QByteArray plain;
    // True means that the hexadecimal was well formed. A wrong key is not noticed and gives other
    // text.
    if (!str_decrypt_bytes(text, key, plain))
        return false;
    out = gb_text(plain);
    return true;
}

// ---------------------------------------------------------------------------

qint64 Tsecurity_stream::plain_read(void* buffer, qint64 count)
{
    // The position may lie beyond the end after a Seek, which reads as nothing left.
    if (count <= 0 || m_position >= m_data.size())
        return 0;
    const qint64 n = qMin(count, qint64(m_data.size()) - m_position);
    std::memcpy(buffer, m_data.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

qint64 Tsecurity_stream::plain_write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 end = m_position + count;
    // Writing beyond the end fills the gap with zeros: three bytes at position 10 of a four-byte
    // buffer make it 13 long, with bytes 4 to 9 zero.
    if (end > m_data.size())
        m_data.resize(end, '\0');
    std::memcpy(m_data.data() + m_position, buffer, size_t(count));
    m_position = end;
    return count;
}

qint64 Tsecurity_stream::Read(void* buffer, qint64 count)
{
    const QByteArray k = gb_bytes(key);
    if (k.isEmpty())
        return plain_read(buffer, count);
    if (count <= 0)
        return 0;
    const qint64 available = qMax<qint64>(0, qint64(m_data.size()) - m_position);
    // Sized by what is left, not by count, so a huge count does not allocate a huge buffer.
    QByteArray temp(qsizetype(qMin(count, available)), '\0');
    const qint64 r = plain_read(temp.data(), temp.size());
    auto* dst = static_cast<unsigned char*>(buffer);
    // The key starts again at its first byte on each call, whatever the position. Data therefore
    // has to be read in the same pieces as it was written, or in pieces split at multiples of the
    // key length.
    for (qint64 i = 0; i < r; ++i)
        dst[i] = static_cast<unsigned char>(static_cast<unsigned char>(temp[i]) - static_cast<unsigned char>(k[i % k.size()]));
    return r;
}

qint64 Tsecurity_stream::Write(const void* buffer, qint64 count)
{
    const QByteArray k = gb_bytes(key);
    if (k.isEmpty())
        return plain_write(buffer, count);
    if (count <= 0)
        return 0;
    // Enciphers into a copy, so the caller's buffer stays as it was. Sums wrap at 256: 250 + 10 is
    // stored as 4, and Read gets 250 back from 4 - 10.
    QByteArray temp(qsizetype(count), '\0');
    const auto* src = static_cast<const unsigned char*>(buffer);
    for (qint64 i = 0; i < count; ++i)
        temp[i] = char(static_cast<unsigned char>(src[i] + static_cast<unsigned char>(k[i % k.size()])));
    return plain_write(temp.constData(), count);
}

QByteArray Tsecurity_stream::Read(qint64 count)
{
    const qint64 available = qMax<qint64>(0, qint64(m_data.size()) - m_position);
    if (count <= 0 || available == 0)
        return QByteArray();
    QByteArray out(qsizetype(qMin(count, available)), '\0');
    // Goes through the other Read in a single call, so the key lines up with the first byte
    // returned.
    const qint64 r = Read(out.data(), out.size());
    out.resize(r);
    return out;
}

qint64 Tsecurity_stream::Write(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

qint64 Tsecurity_stream::Seek(qint64 offset, Tseek_origin origin)
{
    qint64 base = 0;
    switch (origin) {
    case Tseek_origin::from_beginning: base = 0; break;
    case Tseek_origin::from_current: base = m_position; break;
    case Tseek_origin::from_end: base = m_data.size(); break;
    }
    // Stops at zero but not at the end. The offset is added for every origin, so -3 from the end
    // of ten bytes gives 7.
    m_position = qMax<qint64>(0, base + offset);
    return m_position;
}

void Tsecurity_stream::SetSize(qint64 size)
{
    m_data.resize(qMax<qint64>(0, size), '\0');
    // Unlike Seek, shrinking does not leave the position beyond the end.
    if (m_position > m_data.size())
        m_position = m_data.size();
}

void Tsecurity_stream::Clear()
{
    m_data.clear();
    m_position = 0;
}

void Tsecurity_stream::LoadFromBytes(const QByteArray& bytes)
{
    // The bytes are taken as already enciphered: a key does not act on them until Read.
    m_data = bytes;
    m_position = 0;
}

void Tsecurity_stream::LoadFromStream(QIODevice& device)
{
    // Takes what is left from the device's current position on, not necessarily its whole content.
    LoadFromBytes(device.readAll());
}

void Tsecurity_stream::LoadFromFile(const QString& file_name)
{
    QFile f(file_name);
    // Throws before the buffer is touched, so the earlier content survives a file that cannot be
    // opened.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("无法打开文件 %1: %2").arg(file_name, f.errorString()).toStdString());
    LoadFromBytes(f.readAll());
}

void Tsecurity_stream::SaveToStream(QIODevice& device) const
{
    // Writes the whole buffer whatever the position, and does not move it.
    device.write(m_data);
}

void Tsecurity_stream::SaveToFile(const QString& file_name) const
{
    QFile f(file_name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("无法创建文件 %1: %2").arg(file_name, f.errorString()).toStdString());
    // A short write, as on a full disk, is an error too; by then the old content of the file is
    // already gone.
    if (f.write(m_data) != m_data.size())
        throw std::runtime_error(QStringLiteral("写入文件出错 %1: %2").arg(file_name, f.errorString()).toStdString());
}
