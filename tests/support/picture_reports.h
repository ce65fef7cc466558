#pragma once
// Report files holding large pictures in a small file: a PNG of one colour
// written by an outside tool packs hundreds of megabytes of pixels into a
// few kilobytes, which the report file carries once per picture.

#include "support/python_workbooks.h"

#include "platform/report/report.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

namespace testsupport {

// A PNG of width × height pixels, each channel `bits` deep (8 or 16), of
// the given PNG colour type (0 grey, 2 RGB, 6 RGBA); or of type 3, a
// palette of two colours, each pixel `bits` deep (1 to 8).
inline void write_flat_png(const QString& path, int width, int height, int bits, int colour)
{
    run_python(QStringLiteral(R"PY(
import sys, zlib, struct
path, w, h, bits, colour = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
palette = b''
if colour == 3:
    row = b'\x00' + b'\x00' * ((w * bits + 7) // 8)
    palette = chunk(b'PLTE', b'\x10\x80\xf0\xff\xff\xff')
else:
    channels = {0: 1, 2: 3, 6: 4}[colour]
    pixel = bytes([0x10, 0x80, 0xf0, 0xff][:channels] * (bits // 8))
    row = b'\x00' + pixel * w
with open(path, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, bits, colour, 0, 0, 0))
            + palette + chunk(b'IDAT', zlib.compress(row * h, 9)) + chunk(b'IEND', b''))
)PY"),
               {path, QString::number(width), QString::number(height), QString::number(bits),
                QString::number(colour)});
}

// A report file `name` in `dir` whose master band holds one picture for
// each PNG file of `pngs`, in their order, side by side; returns its path.
inline QString write_picture_report(const QString& dir, const QString& name, const QStringList& pngs)
{
    QStringList base64;
    for (const QString& png : pngs) {
        QFile in(png);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << png.toStdString();
        base64 << QString::fromLatin1(in.readAll().toBase64());
    }
    rv::report::ReportDesign d;
    auto band = std::make_unique<rv::report::Band>(rv::report::BandType::MasterData);
    band->name = QStringLiteral("Band1");
    band->height = 40;
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        auto pic = std::make_unique<rv::report::PictureView>();
        pic->name = QStringLiteral("Picture%1").arg(i + 1);
        pic->rect = QRectF(10 * i, 0, 10, 10);
        pic->picture = QImage(2, 2, QImage::Format_RGB32);
        pic->picture.fill(Qt::red);
        band->addView(std::move(pic));
    }
    d.addBand(std::move(band));
    // The placeholders give way to the files' own bytes: the pictures go
    // in as the outside tool wrote them, never decoded here.
    QString xml = QString::fromUtf8(rv::report::report_to_xml(d));
    static const QRegularExpression placeholder(QStringLiteral("<picture>[^<]*</picture>"));
    QString filled;
    qsizetype from = 0;
    int i = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(xml); it.hasNext(); ++i) {
        const QRegularExpressionMatch m = it.next();
        filled += xml.mid(from, m.capturedStart() - from) + QStringLiteral("<picture>") + base64.value(i)
                  + QStringLiteral("</picture>");
        from = m.capturedEnd();
    }
    filled += xml.mid(from);
    const QString path = QDir(dir).filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    out.write(filled.toUtf8());
    return path;
}

// A report file `name` in `dir` whose master band holds `pictures` copies
// of the PNG file `png`, side by side; returns its path.
inline QString write_picture_report(const QString& dir, const QString& name, const QString& png, int pictures)
{
    QStringList pngs;
    for (int i = 0; i < pictures; ++i)
        pngs << png;
    return write_picture_report(dir, name, pngs);
}

} // namespace testsupport
