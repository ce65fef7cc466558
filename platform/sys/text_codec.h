#pragma once
// Conversions between program text and the bytes of the Chinese code page
// (GB18030), for the places that work on bytes: the string cipher, byte
// lengths in which a Chinese character counts two, and files kept in that
// code page.

#include <QByteArray>
#include <QString>

namespace rv {

QByteArray to_gb18030(const QString& text);
QString from_gb18030(const QByteArray& bytes);
// Number of bytes the text takes in GB18030.
qsizetype gb18030_length(const QString& text);

// True when the bytes are well-formed UTF-8 (an empty array is).
bool is_valid_utf8(const QByteArray& bytes);

} // namespace rv
