#include "platform/sys/text_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace rv {

QByteArray to_gb18030(const QString& text)
{
    // Opening the converter costs more than encoding a caption: grid columns
    // measure every caption while a form opens. Stateless, so nothing is
    // carried from one text to the next.
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return text.toLocal8Bit();
    return encoder.encode(text);
}

QString from_gb18030(const QByteArray& bytes)
{
    // Opened once, as the encoder is: a large map file decodes a few hundred
    // thousand texts. Each starts from a clean state, as with a new decoder.
    thread_local QStringDecoder decoder("GB18030");
    if (!decoder.isValid())
        return QString::fromLocal8Bit(bytes);
    decoder.resetState();
    return decoder.decode(bytes);
}

qsizetype gb18030_length(const QString& text)
{
    return to_gb18030(text).size();
}

bool is_valid_utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

} // namespace rv
