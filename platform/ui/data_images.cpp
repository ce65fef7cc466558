// Pictures: the plain picture box and the data-aware JPEG picture.

#include "platform/data/dataset.h"
#include "platform/ui/data_controls.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>

namespace rv {

// --- ImageBox ----------------------------------------------------------------

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

ImageBox::~ImageBox() = default;

// The picture setters all end here, so a new picture, even a null one, also removes the
// placeholder. With both gone the box paints nothing of its own.
void ImageBox::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_placeholder.clear();
    update();
}

bool ImageBox::setPictureBytes(const QByteArray& bytes)
{
    QImage img;
    // Empty bytes leave the image null, as undecodable ones do. Either way the old picture is
    // replaced and the result is false.
    if (!bytes.isEmpty())
        img.loadFromData(bytes);
    setPicture(img);
    return !img.isNull();
}

bool ImageBox::loadPicture(const QString& path)
{
    QImage img;
    const bool ok = img.load(path);
    // A failed load blanks the box rather than leaving the previous picture beside a false result.
    setPicture(ok ? img : QImage());
    return ok;
}

bool ImageBox::savePicture(const QString& path) const
{
    if (m_picture.isNull())
        return false;
    // The suffix picks the format: "a.PNG" is written as png, while "a.xyz" or a bare "a" gets
    // JPEG data under the name as given.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpg")
        format = "jpeg";
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        format = "jpeg";
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // encoding leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!m_picture.save(&out, format.constData()))
        return false;
    return out.commit();
}

void ImageBox::clearPicture()
{
    setPicture(QImage());
}

void ImageBox::showPlaceholder(const QString& text)
{
    // Text and picture exclude each other: the picture is dropped here, and setPicture drops the
    // text.
    m_picture = QImage();
    m_placeholder = text;
    update();
}

void ImageBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_placeholder.isEmpty() && m_picture.isNull()) {
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        return;
    }
    if (m_picture.isNull())
        return;
    // Stretched to the box keeping its proportions, centred in what is left.
    const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
    // A 200x100 picture in a 100x100 box is scaled to 100x50 and drawn at (0, 25).
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_picture);
}

void ImageBox::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton;
    emit mousePressed(e->button(), e->modifiers(), false);
    QWidget::mousePressEvent(e);
}

void ImageBox::mouseReleaseEvent(QMouseEvent* e)
{
    // A click needs the left button pressed and released inside the box; dragging out before
    // letting go cancels it. The answer is taken before m_pressed is reset.
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(e);
    // Emitted last, so nothing here touches the box after the slots have run.
    if (click)
        emit clicked(e->modifiers());
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    m_pressed = false;
    emit mousePressed(e->button(), e->modifiers(), true);
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(e);
}

// --- DataImage ---------------------------------------------------------------

DataImage::DataImage(QWidget* parent) : ImageBox(parent), DataControl(this) {}

DataImage::~DataImage() = default;

// An empty result means there was nothing to encode or the encoding failed; callers test for that
// before they write the field.
QByteArray DataImage::encodeJpeg(const QImage& picture, int quality)
{
    QByteArray bytes;
    if (picture.isNull())
        return bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel: flatten onto white as a viewer would show it.
    QImage rgb = picture;
    if (rgb.hasAlphaChannel()) {
        // Format_RGB32 has no alpha, so a fully transparent pixel ends up white and a half
        // transparent one is mixed with white.
        QImage flat(rgb.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, rgb);
        p.end();
        rgb = flat;
    }
    // A failed save may have left part of a picture in the buffer, so it is emptied to report the
    // failure.
    if (!rgb.save(&buf, "JPEG", quality))
        bytes.clear();
    return bytes;
}

// No field and a null field both give empty bytes, which showField turns into a blank box.
QByteArray DataImage::value() const
{
    const Field* f = field();
    if (!f || f->isNull())
        return QByteArray();
    return f->asBytes();
}

bool DataImage::writeBytes(const QByteArray& bytes)
{
    // The dataset must accept the edit first; on refusal neither the pending bytes nor the record
    // is touched.
    if (!dataLink().edit())
        return false;
    // writeField takes its bytes from this member, so it is set before updateRecord() and emptied
    // on both ways out.
    m_pendingBytes = bytes;
    dataLink().setModified();
    try {
        updateRecord();
    } catch (...) {
        m_pendingBytes.clear();
        // A failed update resets the link before the exception goes on to the caller.
        dataLink().reset();
        throw;
    }
    m_pendingBytes.clear();
    return true;
}

bool DataImage::loadFromFile(const QString& path)
{
    if (!canEdit())
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // The format is asked before read(), while the reader still stands at the start of the data.
    // It is judged by content, not by the file's suffix.
    const QByteArray format = reader.format();
    const QImage img = reader.read();
    // A file that cannot be decoded stops here, before the record is put into edit.
    if (img.isNull())
        return false;
    // A JPEG is kept as it is (no second lossy pass); other pictures become JPEG.
    if (format != "jpeg" && format != "jpg")
        bytes = encodeJpeg(img, m_quality);
    if (bytes.isEmpty())
        return false;
    return writeBytes(bytes);
}

bool DataImage::setPictureValue(const QImage& picture)
{
    if (!canEdit() || picture.isNull())
        return false;
    const QByteArray bytes = encodeJpeg(picture, m_quality);
    if (bytes.isEmpty())
        return false;
    return writeBytes(bytes);
}

bool DataImage::clearValue()
{
    if (!canEdit())
        return false;
    // Empty bytes make writeField clear the field to null.
    return writeBytes(QByteArray());
}

// Writes the stored bytes unchanged, whatever the suffix says, whereas savePicture encodes the
// shown picture again.
bool DataImage::saveToFile(const QString& path) const
{
    const QByteArray bytes = value();
    if (bytes.isEmpty())
        return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

void DataImage::showField()
{
    setPictureBytes(value());
}

void DataImage::writeField(Field& f)
{
    // Empty stands for null here; a picture of zero length is not stored.
    if (m_pendingBytes.isEmpty())
        f.clear();
    else
        f.setValue(QVariant(m_pendingBytes));
}

// Nothing to switch: loadFromFile, setPictureValue and clearValue ask canEdit() at each call.
void DataImage::editableChanged(bool) {}

} // namespace rv
