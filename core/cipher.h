#pragma once
// The string cipher that keeps passwords and a few constants in a reversible
// upper-case hexadecimal form, and a memory stream that scrambles its bytes
// with a repeating key. Stored values written by earlier installations must
// decipher to the same texts, so both work on the bytes of the Chinese code
// page (GB18030) exactly as those installations did.

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// ---------------------------------------------------------------------------
// String cipher

// The key used wherever a caller passes an empty key. It is a setting (sys.ini
// may override it at start-up); this is its default value.
inline constexpr const char* cipher_builtin_key = "2016.04.23.08.42.51.306.q";

// What str_decrypt returns for malformed input. Anyone can type this text, so
// a comparison with a deciphered secret must use str_decrypt_checked and
// treat malformed cipher text as matching nothing.
inline constexpr const char* cipher_fallback_text = "!#(qq#55%%~41926=07";

// The key in use where callers pass none; cipher_builtin_key until set.
QString cipher_default_key();
// Sets that key; an empty text (or one without a single encoded byte)
// restores cipher_builtin_key.
void set_cipher_default_key(const QString& key);
// True for a key the cipher can use: one that gives at least one GB18030
// byte. Settings that name a key fall back to cipher_builtin_key otherwise.
bool cipher_key_usable(const QString& key);
// The key a setting names, refused (cipher_builtin_key instead) when it is
// not usable: an empty "cipher_key=" line must not leave the cipher keyless.
QString cipher_key_setting(const QString& configured);

// Source of the salt byte of each enciphering (only its value mod 256 is
// used). Without one (the default, or after passing an empty function) a
// random generator is used. Tests fix it to get fixed cipher texts.
void set_cipher_salt_source(std::function<int()> source);

// Enciphers the text's GB18030 bytes with key (the default key when key is
// empty): a salt byte, then one byte per text byte, all as upper-case hex.
QString str_encrypt(const QString& text, const QString& key);
// Deciphers a text made by str_encrypt with the same key (the default key
// when key is empty); malformed input gives cipher_fallback_text.
QString str_decrypt(const QString& text, const QString& key);
// The same, but malformed input gives false (out untouched) instead of the
// fallback text: for comparisons with what a user typed.
bool str_decrypt_checked(const QString& text, const QString& key, QString& out);

// The same on raw bytes. str_decrypt_bytes returns false for malformed input
// (and leaves out untouched).
QString str_encrypt_bytes(const QByteArray& plain, const QString& key);
bool str_decrypt_bytes(const QString& text, const QString& key, QByteArray& out);

// ---------------------------------------------------------------------------
// Scrambled memory stream

enum class Tseek_origin { from_beginning, from_current, from_end };

// A memory stream; with a non-empty key every Write adds the key bytes to the
// bytes it writes and every Read subtracts them. The key position restarts at
// the first key byte with every call: a block comes back unchanged when it is
// read in one call from where the writing call started. Loading and saving the
// content copy the bytes as they are.
class Tsecurity_stream {
public:
    Tsecurity_stream() = default;
    virtual ~Tsecurity_stream() = default;

    // Key bytes are taken from the text's GB18030 bytes; empty (or a text
    // that gives no bytes): no scrambling.
    QString key;

    // Reads up to count bytes at the position into buffer (unscrambled when a
    // key is set); returns the count read.
    virtual qint64 Read(void* buffer, qint64 count);
    // Writes count bytes at the position (scrambled when a key is set),
    // growing the stream as needed; returns the count written.
    virtual qint64 Write(const void* buffer, qint64 count);

    // Convenience forms of Read and Write (one call each).
    QByteArray Read(qint64 count);
    qint64 Write(const QByteArray& bytes);

    qint64 Seek(qint64 offset, Tseek_origin origin);
    qint64 Position() const { return m_position; }
    void SetPosition(qint64 position) { Seek(position, Tseek_origin::from_beginning); }
    qint64 Size() const { return m_data.size(); }
    void SetSize(qint64 size);
    void Clear();

    // The raw (scrambled) content.
    const QByteArray& Memory() const { return m_data; }

    // Raw copies in and out; loading replaces the content and puts the
    // position at 0. The file forms raise std::runtime_error when the file
    // cannot be opened, read or written.
    void LoadFromBytes(const QByteArray& bytes);
    void LoadFromStream(QIODevice& device);
    void LoadFromFile(const QString& file_name);
    void SaveToStream(QIODevice& device) const;
    void SaveToFile(const QString& file_name) const;

protected:
    // The plain memory-stream operations.
    qint64 plain_read(void* buffer, qint64 count);
    qint64 plain_write(const void* buffer, qint64 count);

private:
    QByteArray m_data;
    qint64 m_position = 0;
};
