#pragma once
// Shared by the fuzz entry points: the input as text, and messages answered
// without dialogs.

#include "platform/sys/messages.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// UTF-8 input as text (invalid sequences become replacement characters).
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Raw UTF-16 code units, so that lone surrogates and other text UTF-8 cannot
// carry are reachable too.
inline QString utf16(const uint8_t* data, size_t size)
{
    QString out;
    out.reserve(qsizetype(size / 2));
    for (size_t i = 0; i + 1 < size; i += 2)
        out += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return out;
}

inline void quiet_messages()
{
    static const bool once = [] {
        rv::msg::set_hook([](const rv::msg::Call&) { return rv::msg::Result::Cancel; });
        return true;
    }();
    (void)once;
}

} // namespace fuzz
