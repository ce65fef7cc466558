/*
 * Draws a view's memo as a QR Code or a PDF417 symbol. DrawBarCode2D turns the memo into one
 * string and passes it through the 8-bit code page; from there the two kinds part. The QR path
 * keeps a one-pixel-per-module bitmap and places it with qr_placement, while the PDF417 path keeps
 * rows of booleans and fits them to the frame. Both end in module_path, which turns dark modules
 * into rectangles for a black fill over white. The encoded symbol stays in the object between
 * drawings, so a repaint with the same input only repeats placement and painting.
 */
#include "report/barcode2d.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QStringEncoder>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rv::report {

namespace {

// The 8-bit code page of the program.
constexpr const char* ansi_code_page = "GBK";

QByteArray to_ansi(const QString& text)
{
    QStringEncoder encoder(ansi_code_page);
    return encoder.encode(text);
}

QString from_ansi(const QByteArray& bytes)
{
    QStringDecoder decoder(ansi_code_page);
    return decoder.decode(bytes);
}

// A path of the dark cells of a module grid, neighbouring dark cells of a
// row joined, so a fill leaves no seams between them.
template <typename IsDark>
QPainterPath module_path(int rows, int cols, const QRectF& target, IsDark is_dark)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const double cw = target.width() / cols;
    const double rh = target.height() / rows;
    for (int r = 0; r < rows; ++r) {
        int c = 0;
        while (c < cols) {
            if (!is_dark(r, c)) {
                ++c;
                continue;
            }
            // A run is [start, c): dark cells 2, 3 and 4 leave c at 5 and give one rectangle from
            // 2 * cw to 5 * cw.
            const int start = c;
            while (c < cols && is_dark(r, c))
                ++c;
            // Edges from the cell index, not from summed widths, so every
            // row and column keeps the same edges.
            const double x0 = target.left() + start * cw;
            const double x1 = target.left() + c * cw;
            const double y0 = target.top() + r * rh;
            const double y1 = target.top() + (r + 1) * rh;
            path.addRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
        }
    }
    return path;
}

} // namespace

QString qr_memo_text(const QStringList& lines)
{
    if (lines.isEmpty())
        return QString();
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    qsizetype first = 0;
    qsizetype last = text.size();
    // Everything up to U+0020 is trimmed, so the CR LF added after the last line goes too, while
    // breaks between lines stay: "A", "", "B " becomes "A", two line breaks, "B". A memo of blank
    // lines gives an empty text.
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QString through_ansi_code_page(const QString& text)
{
    return from_ansi(to_ansi(text));
}

QrPlacement qr_placement(int W, int H, int bitmap_w, int bitmap_h, const TRMMaxiCodeSettings& settings)
{
    QrPlacement p;
    if (bitmap_w <= 0 || bitmap_h <= 0)
        return p;
    // The shorter side of the view sets the scale, with one unit held back: W = 101, H = 200 and a
    // bitmap 25 wide give 100 / 25 = 4. A view one unit across gives 0 and falls back to 1.
    double scale = W < H ? double(W - 1) / bitmap_w : double(H - 1) / bitmap_h;
    if (scale <= 0)
        scale = 1;
    if (!settings.AutoScale) {
        // Without auto-scale each module covers a whole number of units, 4.8 becoming 4. The floor
        // of 1 means a symbol can be larger than its view; x or y may then be negative and draw_qr
        // clips the overhang.
        scale = std::trunc(scale);
        if (scale < 1)
            scale = 1;
    }
    const int w = int(bitmap_w * scale);
    const int h = int(bitmap_h * scale);
    // Left and right alignment keep one unit from the edge. With W = 101 and w = 75, x is 1 for
    // left, 25 for right and 13 for centre.
    int x;
    switch (settings.alignment) {
    case TRMMaxiCodeSettings::Left: x = 1; break;
    case TRMMaxiCodeSettings::Right: x = W - w - 1; break;
    default: x = (W - w) / 2; break;
    }
    const int y = (H - h) / 2;
    p.rect = QRect(x, y, w, h);
    p.scale = scale;
    return p;
}

void TRM2DBarCodeDrawing::DrawBarCode2D(QPainter& painter, const QRectF& frame, TRM2DBarcodeType type,
                                        const TRMMaxiCodeSettings& settings, const QStringList& memo)
{
    const QString text = through_ansi_code_page(qr_memo_text(memo));
    if (type == rmbtQRCode)
        draw_qr(painter, frame, settings, text);
    else
        draw_pdf417(painter, frame, text);
}

void TRM2DBarCodeDrawing::draw_qr(QPainter& painter, const QRectF& frame, const TRMMaxiCodeSettings& settings,
                                  const QString& text)
{
    // The encoder gets its input before generations() is read below, so the comparison is made
    // against the symbol for this text and quiet zone. The bitmap is rebuilt only when that number
    // differs from the one it was made from.
    qr_.set_qr_text(text);
    qr_.set_qr_encoding(qeAuto);
    qr_.set_quiet_zone(settings.QuietZone);

    if (bitmap_generation_ != qr_.generations()) {
        bitmap_generation_ = qr_.generations();
        if (qr_.row_count() <= 0) {
            bitmap_ = QImage();
        } else {
            bitmap_ = QImage(qr_.col_count(), qr_.row_count(), QImage::Format_Mono);
            // Index 1 must stay the dark colour, because the path built further down tests
            // pixelIndex against 1.
            bitmap_.setColor(0, qRgb(255, 255, 255));
            bitmap_.setColor(1, qRgb(0, 0, 0));
            for (int y = 0; y < bitmap_.height(); ++y)
                for (int x = 0; x < bitmap_.width(); ++x)
                    bitmap_.setPixel(x, y, qr_.is_dark(y, x) ? 1 : 0);
        }
    }
    if (bitmap_.isNull())
        return;

    // Placement works in whole units relative to the frame; the frame's own, possibly fractional,
    // origin is added back when target is formed.
    const int W = qRound(frame.width());
    const int H = qRound(frame.height());
    const QrPlacement place = qr_placement(W, H, bitmap_.width(), bitmap_.height(), settings);
    const QRectF target(frame.left() + place.rect.x(), frame.top() + place.rect.y(), place.rect.width(),
                        place.rect.height());
    const QImage& bm = bitmap_;
    const QPainterPath path = module_path(bm.height(), bm.width(), target,
                                          [&bm](int r, int c) { return bm.pixelIndex(c, r) == 1; });
    // The clip and the render hint are undone by restore, so they do not reach whatever the caller
    // paints next. White goes down first, since the path holds dark modules only.
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(target, Qt::white);
    painter.fillPath(path, Qt::black);
    painter.restore();
}

void TRM2DBarCodeDrawing::encode_pdf417(const QString& text)
{
    // The flag tells "nothing encoded yet" from "an empty text was encoded", as pdf_text_ starts
    // out empty. Text and flag are stored before encoding, so a text that fails is not tried again
    // at each repaint; it leaves pdf_rows_ empty and nothing is drawn.
    if (pdf_encoded_ && text == pdf_text_)
        return;
    pdf_encoded_ = true;
    pdf_text_ = text;
    pdf_rows_.clear();
    const QByteArray bytes = to_ansi(text);
    if (bytes.isEmpty())
        return;
    // The deleter frees the symbol on every return below.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        return;
    sym->symbology = BARCODE_PDF417;
    sym->input_mode = DATA_MODE;
    const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   int(bytes.size()));
    // Codes below ZINT_ERROR are warnings and still come with a usable symbol.
    if (rc >= ZINT_ERROR || sym->rows <= 0 || sym->width <= 0)
        return;
    // Height is that of the whole symbol in modules, so 30 over 10 rows makes each row 3 modules
    // high.
    pdf_row_height_ = sym->height > 0 ? double(sym->height) / sym->rows : 3.0;
    for (int r = 0; r < sym->rows; ++r) {
        std::vector<bool> row(std::size_t(sym->width));
        // Modules are packed eight to a byte, lowest bit first: column 10 is bit 2 of byte 1.
        for (int c = 0; c < sym->width; ++c)
            row[std::size_t(c)] = ((sym->encoded_data[r][c >> 3] >> (c & 7)) & 1) != 0;
        pdf_rows_.push_back(std::move(row));
    }
}

void TRM2DBarCodeDrawing::draw_pdf417(QPainter& painter, const QRectF& frame, const QString& text)
{
    encode_pdf417(text);
    if (pdf_rows_.empty())
        return;
    // Fitted into the frame with its quiet zone of two modules on every
    // side, the modules keeping their proportions, centred.
    constexpr int quiet = 2;
    const int rows = int(pdf_rows_.size());
    const int cols = int(pdf_rows_.front().size());
    // Worked example: 120 columns and 20 rows of height 3 total 124 x 64 modules. A frame of 248 x
    // 200 allows min(2, 3.125) = 2, so outer is 248 x 128, starting 36 below the frame's top, and
    // target lies 4 units inside it.
    const double total_w = cols + 2 * quiet;
    const double total_h = rows * pdf_row_height_ + 2 * quiet;
    const double scale = std::min(frame.width() / total_w, frame.height() / total_h);
    if (scale <= 0)
        return;
    const QRectF outer(frame.left() + (frame.width() - total_w * scale) / 2,
                       frame.top() + (frame.height() - total_h * scale) / 2, total_w * scale, total_h * scale);
    const QRectF target = outer.adjusted(quiet * scale, quiet * scale, -quiet * scale, -quiet * scale);
    const auto& data = pdf_rows_;
    const QPainterPath path = module_path(rows, cols, target, [&data](int r, int c) {
        return bool(data[std::size_t(r)][std::size_t(c)]);
    });
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(outer, Qt::white);
    painter.fillPath(path, Qt::black);
    painter.restore();
}

} // namespace rv::report
