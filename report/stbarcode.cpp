/*
 * Draws one-dimensional barcodes whose modules come from zint but whose bars are painted here in
 * whole pixels. pattern() encodes the code into run lengths of alternating bars and spaces and
 * caches them. bar_metrics turns the wanted bar width into pixel sizes for a resolution, and
 * PaintToCanvas sets up a rotated pixel frame, applies both and adds the text. For printing, fit
 * narrows the bars to suit the area. The printer resolution is shared by all objects and serves
 * when the paint options give none.
 */
#include "report/stbarcode.h"

#include "platform/sys/messages.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rv::report {

namespace {

// 0 means that none has been set; PaintToCanvas then keeps the resolution it worked out from the
// painter.
int printer_dpi = 0;

struct Symbology {
    int zint;
    int quiet_left;  // modules, as each symbology's standard asks
    int quiet_right;
};

Symbology symbology_of(TStBarCodeType type)
{
    switch (type) {
    case bcUPC_A: return {BARCODE_UPCA, 9, 9};
    case bcUPC_E: return {BARCODE_UPCE, 9, 7};
    case bcEAN_8: return {BARCODE_EANX, 7, 7};
    case bcEAN_13: return {BARCODE_EANX, 11, 7};
    case bcInterleaved2of5: return {BARCODE_C25INTER, 10, 10};
    case bcCodabar: return {BARCODE_CODABAR, 10, 10};
    case bcCode11: return {BARCODE_CODE11, 10, 10};
    case bcCode39: return {BARCODE_CODE39, 10, 10};
    case bcCode93: return {BARCODE_CODE93, 10, 10};
    case bcCode128: break;
    }
    return {BARCODE_CODE128, 10, 10};
}

// Round as the bar arithmetic does it: halves to the even neighbour.
int round_half_even(double v)
{
    return int(std::nearbyint(v));
}

double screen_resolution()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 0;
}

} // namespace

TStBarCode::TStBarCode()
{
    Font.setPointSize(9);
}

void TStBarCode::setBarWidth(double mm)
{
    bar_width_ = mm > 10 ? 0.264 : mm;
}

void TStBarCode::set_report_printer_resolution(int dpi)
{
    printer_dpi = dpi;
}

int TStBarCode::report_printer_resolution()
{
    return printer_dpi;
}

const TStBarCode::Pattern& TStBarCode::pattern()
{
    // The type and code are compared with those of the last encoding. Failures are cached too, so
    // the same bad code is not encoded again.
    if (pattern_ready_ && pattern_type_ == BarCodeType && pattern_code_ == Code)
        return pattern_;
    pattern_ready_ = true;
    pattern_type_ = BarCodeType;
    pattern_code_ = Code;
    pattern_ = Pattern();

    const Symbology sym = symbology_of(BarCodeType);
    pattern_.quiet_left = sym.quiet_left;
    pattern_.quiet_right = sym.quiet_right;
    const QByteArray data = Code.toUtf8();
    if (data.isEmpty()) {
        pattern_.error = QStringLiteral("empty code");
        return pattern_;
    }
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> s(ZBarcode_Create(), ZBarcode_Delete);
    if (!s)
        return pattern_;
    s->symbology = sym.zint;
    s->input_mode = UNICODE_MODE;
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                   int(data.size()));
    // Results below ZINT_ERROR are at most warnings and leave a usable symbol. The row test also
    // protects the index rows - 1 below.
    if (rc >= ZINT_ERROR || s->rows < 1 || s->width < 1) {
        pattern_.error = QString::fromUtf8(s->errtxt);
        return pattern_;
    }
    // EAN-8 and EAN-13 share one symbology: the length tells which it made.
    if ((BarCodeType == bcEAN_8 && s->width != 67) || (BarCodeType == bcEAN_13 && s->width != 95)) {
        // An EAN-8 symbol is 3 + 28 + 5 + 28 + 3 = 67 modules wide, an EAN-13 one 3 + 42 + 5 + 42
        // + 3 = 95.
        pattern_.error = QStringLiteral("wrong length");
        return pattern_;
    }
    const int row = s->rows - 1;
    // zint packs eight modules to a byte, lowest bit first: module 10 is bit 2 of byte 1.
    auto module = [&](int c) { return ((s->encoded_data[row][c >> 3] >> (c & 7)) & 1) != 0; };
    int c = 0;
    while (c < s->width && !module(c))
        ++c; // a symbol starts with a bar
    // Even indices in runs are bars and odd ones spaces, which drawn_width and PaintToCanvas rely
    // on. Modules 1101 give {2, 1, 1}.
    while (c < s->width) {
        const bool dark = module(c);
        int run = 0;
        while (c < s->width && module(c) == dark) {
            ++run;
            ++c;
        }
        pattern_.runs.push_back(run);
    }
    if (pattern_.runs.size() % 2 == 0 && !pattern_.runs.empty()) {
        // A trailing space belongs to the quiet zone.
        pattern_.quiet_right += pattern_.runs.back();
        pattern_.runs.pop_back();
    }
    pattern_.text = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
    pattern_.valid = !pattern_.runs.empty();
    return pattern_;
}

double TStBarCode::mm_per_pixel(double resolution)
{
    if (resolution <= 0)
        return 0.264;
    return 1000.0 / resolution * 0.0254;
}

// With ratio 2, a narrow bar of 5 gives 2.5, rounded to the even 2; a bar of 1 gives 0.5, which
// rounds to 0 and is raised to 1.
int TStBarCode::space_for(int narrow) const
{
    const double ratio = BarToSpaceRatio > 0 ? BarToSpaceRatio : 1.0;
    // Spaces of no width would merge the bars: one pixel at least.
    return std::max(1, round_half_even(narrow / ratio));
}

TStBarCode::Metrics TStBarCode::bar_metrics(double resolution)
{
    Metrics m;
    const double ratio = BarToSpaceRatio > 0 ? BarToSpaceRatio : 1.0;
    int narrow = int(std::floor(bar_width_ / mm_per_pixel(resolution)));
    // A bar narrower than the ratio would need a space of less than one pixel. 0.264 mm at 300 dpi
    // gives 3 pixels; at 96 dpi the floor is 0, and a ratio of 1 lifts it to 1.
    if (narrow < ratio)
        narrow = round_half_even(ratio);
    if (narrow < 1)
        narrow = 1;
    m.narrow = narrow;
    m.space = space_for(narrow);
    m.width = drawn_width(m.narrow, m.space);
    return m;
}

int TStBarCode::drawn_width(int narrow, int space)
{
    const Pattern& p = pattern();
    if (!p.valid)
        return 0;
    // Quiet zones are measured in space widths, as when PaintToCanvas places the first bar. Runs
    // {2, 1, 1} with narrow 3, space 2 and 20 quiet modules give 40 + 6 + 2 + 3 = 51.
    int width = (p.quiet_left + p.quiet_right) * space;
    for (std::size_t i = 0; i < p.runs.size(); ++i)
        width += p.runs[i] * (i % 2 == 0 ? narrow : space);
    return width;
}

TStBarCode::Metrics TStBarCode::fit(Metrics m, int available)
{
    // Shrinks by whole pixels and derives the space anew, so the ratio holds as far as rounding
    // allows. It stops at one pixel, where fits may still be false.
    while (m.width > available && m.narrow > 1) {
        --m.narrow;
        m.space = space_for(m.narrow);
        m.width = drawn_width(m.narrow, m.space);
    }
    m.fits = m.width <= available;
    return m;
}

int TStBarCode::scaled_font_size(int size, double device_resolution, double screen_resolution)
{
    if (screen_resolution <= 0)
        return size;
    const double factor = device_resolution / screen_resolution;
    if (factor > 1)
        return int(std::floor(size * factor));
    return size;
}

TStBarCode::Metrics TStBarCode::PaintToCanvas(QPainter& painter, const QRectF& rect, bool printing,
                                             const TStPaintOptions& options)
{
    isprint = printing;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect, Color);

    // The code's own frame: its length along x, turned by the angle.
    const int angle = ((options.angle % 360) + 360) % 360;
    // An angle of -90 is 270 by now. Length and thickness swap at the two quarter turns alone.
    const bool upright = angle == 90 || angle == 270;
    const double len = upright ? rect.height() : rect.width();
    const double thick = upright ? rect.width() : rect.height();
    painter.translate(rect.center());
    painter.rotate(-angle);
    painter.translate(-len / 2, -thick / 2);

    // Resolution: device pixels per inch along the code, or the printer's.
    const QTransform device = painter.deviceTransform();
    // The length of the transformed x unit vector is the scale along the code, whatever the
    // rotation. It has to be read before painter.scale changes it.
    const double sx = std::hypot(device.m11(), device.m12());
    const double units_per_inch = options.units_per_inch > 0 ? options.units_per_inch
                                                             : (painter.device() ? painter.device()->logicalDpiX() : 96);
    double resolution = sx * units_per_inch;
    if (isprint) {
        const int dpi = options.printer_resolution > 0 ? options.printer_resolution : printer_dpi;
        if (dpi > 0)
            resolution = dpi;
    }
    // From here on one unit is one pixel at that resolution.
    const double unit = resolution > 0 ? units_per_inch / resolution : 1.0;
    // With 96 units per inch and 300 dpi a unit is 0.32, so a length of 192 is 600 pixels.
    painter.scale(unit, unit);
    const double width_px = len / unit;
    const int height_px = int(std::floor(thick / unit + 1e-6));

    Metrics m = bar_metrics(resolution);
    const Pattern& p = pattern();
    if (!p.valid) {
        painter.restore();
        return m;
    }
    if (isprint) {
        // The small constant keeps 599.9999999 from being floored to 599. A symbol that still does
        // not fit is reported and painted all the same.
        m = fit(m, int(std::floor(width_px + 1e-6)));
        if (!m.fits)
            rv::msg::error(QStringLiteral("条码宽度大于可视区域,请调整区域大小"));
    } else {
        m.fits = m.width <= width_px + 1e-6;
    }

    const int margin = height_px * 10 / 100;
    double bar_top = margin;
    double bar_bottom = height_px - margin;

    QFont font = Font;
    const double screen = screen_resolution();
    int size = Font.pointSize();
    if (size <= 0) // a font given in pixels: its size in points of the screen
        size = Font.pixelSize() > 0 ? int(std::lround(Font.pixelSize() * 72.0 / (screen > 0 ? screen : 96))) : 9;
    const int scaled = scaled_font_size(size, resolution, screen);
    // A size in points of the screen takes size x screen / 72 pixels.
    const double pixels = scaled * (screen > 0 ? screen : resolution) / 72.0;
    // Set in pixels because the painter now works in pixels. With a 96 dpi screen, 9 points at 300
    // dpi scale to 28, and 28 * 96 / 72 rounds to 37.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    const bool show_text = ShowCode && !p.text.isEmpty();
    double text_height = 0;
    if (show_text) {
        painter.setFont(font);
        text_height = QFontMetricsF(font, painter.device()).height();
        // The text takes its height from the bars; the lower limit keeps their height from going
        // negative.
        bar_bottom = std::max(bar_top, bar_bottom - text_height);
    }

    // Centred when it fits, else from the left edge, overflowing right.
    const double x0 = m.width <= width_px ? std::floor((width_px - m.width) / 2) : 0;
    double x = x0 + p.quiet_left * m.space;
    for (std::size_t i = 0; i < p.runs.size(); ++i) {
        const int w = p.runs[i] * (i % 2 == 0 ? m.narrow : m.space);
        if (i % 2 == 0)
            painter.fillRect(QRectF(x, bar_top, w, bar_bottom - bar_top), BarColor);
        x += w;
    }
    if (show_text) {
        painter.setPen(BarColor);
        painter.drawText(QRectF(0, bar_bottom, width_px, text_height), Qt::AlignHCenter | Qt::AlignTop, p.text);
    }
    painter.restore();
    return m;
}

} // namespace rv::report
