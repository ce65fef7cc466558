// The string cipher and the scrambled stream. The first byte gives the key's
// length in UTF-16 units (raw, so keys without encoded bytes are reachable);
// the rest is deciphered as text, and enciphered and read back.

#include "fuzz_common.h"

#include "core/cipher.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t key_units = std::min<size_t>(data[0], (size - 1) / 2);
    const QString key = fuzz::utf16(data + 1, key_units * 2);
    const uint8_t* rest = data + 1 + key_units * 2;
    const size_t rest_size = size - 1 - key_units * 2;
    const QString text = fuzz::text(rest, rest_size);

    QString plain;
    const bool ok = str_decrypt_checked(text, key, plain);
    const QString loose = str_decrypt(text, key);
    if (ok && loose != plain)
        std::abort();

    // Any bytes come back as they went in (bytes 0 and 255 included).
    const QByteArray bytes(reinterpret_cast<const char*>(rest), qsizetype(rest_size));
    QByteArray back;
    if (!str_decrypt_bytes(str_encrypt_bytes(bytes, key), key, back) || back != bytes)
        std::abort();

    Tsecurity_stream s;
    s.key = key;
    s.Write(bytes);
    s.SetPosition(0);
    if (s.Read(bytes.size()) != bytes)
        std::abort();
    return 0;
}
