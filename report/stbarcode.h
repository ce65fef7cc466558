#pragma once
// The one-dimensional barcode of the report's barcode view. The bar patterns
// come from libzint; the bars are measured in millimetres against the
// resolution of the device drawn on and, when printing, narrowed until the
// whole code fits its frame.
//
// The report engine's barcode view keeps one TStBarCode with the view's
// properties and calls, for each drawing,
//
//     barcode.PaintToCanvas(painter, frame, printing, {angle, units_per_inch, dpi});
//
// with `printing` true while a page is drawn for the printer or a PDF file.
// When it shows or prints a report it tells the printer's resolution with
// TStBarCode::set_report_printer_resolution; for a PDF file it passes the
// writer's resolution in the options instead.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace rv::report {

enum TStBarCodeType {
    bcUPC_A,
    bcUPC_E,
    bcEAN_8,
    bcEAN_13,
    bcInterleaved2of5,
    bcCodabar,
    bcCode11,
    bcCode39,
    bcCode93,
    bcCode128,
};

// How the view's frame relates to the device.
struct TStPaintOptions {
    // Direction of the code: 0, 90, 180 or 270 degrees anticlockwise.
    int angle = 0;
    // Logical units of the frame per inch; 0: the painter's device pixels.
    double units_per_inch = 0;
    // Resolution used when printing; 0: the report's printer
    // (set_report_printer_resolution), else the device's.
    int printer_resolution = 0;
};

class TStBarCode {
public:
    // The bars of a code: alternating bar and space widths in modules,
    // starting with a bar, and the quiet zones in modules.
    struct Pattern {
        bool valid = false;
        QString error;
        std::vector<int> runs;
        int quiet_left = 0;
        int quiet_right = 0;
        QString text; // human-readable text
    };
    // Bar and space widths in device pixels and the code's drawn width.
    struct Metrics {
        int narrow = 1;
        int space = 1;
        int width = 0;
        bool fits = true;
    };

    TStBarCode();

    bool isprint = false;
    TStBarCodeType BarCodeType = bcCode128;
    QString Code;
    double BarToSpaceRatio = 1.0;
    bool ShowCode = true;
    QFont Font;
    QColor Color = Qt::white;   // background
    QColor BarColor = Qt::black;

    double BarWidth() const { return bar_width_; }
    // Millimetres; a value above 10 stores 0.264.
    void setBarWidth(double mm);

    // The pattern of Code in BarCodeType; invalid when libzint refuses the
    // code (nothing but the background is drawn then).
    const Pattern& pattern();

    // 25.4 / resolution; 0.264 for a resolution of 0 or less.
    static double mm_per_pixel(double resolution);
    // The narrow bar and the space at a resolution, before any fitting.
    Metrics bar_metrics(double resolution);
    int drawn_width(int narrow, int space);
    // Narrows the bars until the code fits `available` pixels; `fits` false
    // when even narrow bars of one pixel do not.
    Metrics fit(Metrics m, int available);

    // The font size on a device: Floor(size x device / screen) when that
    // factor is above 1 (sizes are counted in points of the screen).
    static int scaled_font_size(int size, double device_resolution, double screen_resolution);

    // The printer of the report that was last shown or printed.
    static void set_report_printer_resolution(int dpi);
    static int report_printer_resolution();

    // Paints the view: background over the whole frame, the bars in the
    // frame less 10 % of its height at the top and at the bottom, and the
    // code's text under them. When printing and even one-pixel bars overflow
    // the frame, the error message is shown and the code drawn overflowing.
    // Returns the metrics the bars were drawn with.
    Metrics PaintToCanvas(QPainter& painter, const QRectF& rect, bool printing, const TStPaintOptions& options = {});

private:
    int space_for(int narrow) const;

    double bar_width_ = 0.264;
    Pattern pattern_;
    bool pattern_ready_ = false;
    TStBarCodeType pattern_type_ = bcCode128;
    QString pattern_code_;
};

} // namespace rv::report
