#pragma once
// Reading the program's barcodes back with tools it did not write: zbarimg
// on PNG files, pdftoppm to rasterise PDF files first.

#include "report/qrcode.h"
#include "support/bounded_child.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace rv::test {

struct Decoded {
    QByteArray type;  // "QR-Code", "CODE-128", ...
    QByteArray data;
};

// Runs zbarimg on an image file: each symbol it finds, with its type.
inline QList<Decoded> zbar_file(const QString& path, const QStringList& extra = {})
{
    QProcess p;
    QStringList args{QStringLiteral("-q")};
    args += extra;
    args << path;
    p.start(QStringLiteral("zbarimg"), args);
    if (const testsupport::Waited w = testsupport::wait_bounded(p, p.program()); !w.ended)
        ADD_FAILURE() << w.failure.toStdString();
    QList<Decoded> out;
    const QByteArray all = p.readAllStandardOutput();
    // Data may hold line breaks: each symbol starts with its type.
    static const QList<QByteArray> types{"QR-Code:", "CODE-128:", "CODE-39:", "CODE-93:", "EAN-13:",
                                         "EAN-8:",   "UPC-A:",    "UPC-E:",   "I2/5:",    "Codabar:"};
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype best = -1;
        QByteArray best_type;
        for (const QByteArray& t : types) {
            if (all.mid(pos, t.size()) == t) {
                best = pos;
                best_type = t;
                break;
            }
        }
        if (best < 0)
            break;
        qsizetype next = all.size();
        for (const QByteArray& t : types) {
            const qsizetype at = all.indexOf("\n" + t, pos + best_type.size() - 1);
            if (at >= 0 && at < next)
                next = at;
        }
        QByteArray data = all.mid(pos + best_type.size(), next - pos - best_type.size());
        if (data.endsWith('\n'))
            data.chop(1);
        out.append({best_type.chopped(1), data});
        pos = next + 1;
    }
    return out;
}

// The raw bytes of the one symbol zbarimg --raw finds in an image file;
// empty when it finds none.
inline QByteArray zbar_raw(const QString& path, const QStringList& extra = {})
{
    QProcess p;
    p.start(QStringLiteral("zbarimg"),
            QStringList{QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary")} + extra + QStringList{path});
    if (const testsupport::Waited w = testsupport::wait_bounded(p, p.program()); !w.ended)
        ADD_FAILURE() << w.failure.toStdString();
    QByteArray data = p.readAllStandardOutput();
    if (data.endsWith('\n'))
        data.chop(1);
    return data;
}

inline QByteArray zbar_raw(const QImage& image, const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return zbar_raw(path);
}

// The symbol of a TXQRCode, `px` pixels per module, quiet zone included.
inline QImage render_symbol(const rv::report::TXQRCode& qr, int px)
{
    QImage img(qr.col_count() * px, qr.row_count() * px, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int r = 0; r < qr.row_count(); ++r)
        for (int c = 0; c < qr.col_count(); ++c)
            if (qr.is_dark(r, c))
                p.fillRect(c * px, r * px, px, px, Qt::black);
    return img;
}

// Rasterises the first page of a PDF file at `dpi` into a PNG and returns
// its path (empty on failure).
inline QString pdf_to_png(const QString& pdf, int dpi)
{
    const QString base = pdf + QStringLiteral(".page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-singlefile"), pdf, base});
    if (const testsupport::Waited w = testsupport::wait_bounded(p, p.program()); !w.ended)
        ADD_FAILURE() << w.failure.toStdString();
    if (p.exitCode() != 0)
        return QString();
    return base + QStringLiteral(".png");
}

// Widths of the dark and light runs along a line of pixels, from the first
// dark pixel to the last.
inline std::vector<int> runs_along(const QImage& img, QPoint from, QPoint step, int count)
{
    std::vector<int> runs;
    bool in_code = false;
    bool dark = false;
    int run = 0;
    QPoint at = from;
    for (int i = 0; i < count; ++i, at += step) {
        if (!img.rect().contains(at))
            break;
        const bool d = qGray(img.pixel(at)) < 128;
        if (!in_code) {
            if (!d)
                continue;
            in_code = true;
            dark = true;
            run = 1;
            continue;
        }
        if (d == dark) {
            ++run;
        } else {
            runs.push_back(run);
            dark = d;
            run = 1;
        }
    }
    if (in_code && dark)
        runs.push_back(run);
    return runs;
}

} // namespace rv::test
