/*
 * Connects the barcode classes to the report engine by registering one painter per view kind. When
 * a painter runs, it fetches the view's kept state through state_of, copies the engine's settings
 * into the drawing object and lets that object paint. QR Code and PDF417 share a painter and a
 * state type and differ only in the type passed on. Nothing is drawn through these classes until
 * install_report has run.
 */
#include "report/install.h"

#include "platform/report/report_env.h"
#include "report/barcode2d.h"
#include "report/stbarcode.h"

#include <QPainter>

namespace rv::report {
namespace {

// What a one-dimensional barcode view keeps between drawings.
struct OneDState : BarcodeState {
    TStBarCode barcode;
};

// What a two-dimensional view keeps: its encoder and bitmap.
struct TwoDState : BarcodeState {
    TRM2DBarCodeDrawing drawing;
};

// The engine's symbology names (case and separators ignored).
TStBarCodeType symbology_type(const QString& name)
{
    // "UPC-A", "upc_a" and "Upc A" all reduce to "upca". A name that matches nothing below is
    // drawn as Code 128.
    QString key = name.toLower();
    key.remove(u'-');
    key.remove(u'_');
    key.remove(u' ');
    if (key == u"upca")
        return bcUPC_A;
    if (key == u"upce")
        return bcUPC_E;
    if (key == u"ean8")
        return bcEAN_8;
    if (key == u"ean13")
        return bcEAN_13;
    if (key == u"interleaved2of5" || key == u"itf" || key == u"i2of5")
        return bcInterleaved2of5;
    if (key == u"codabar")
        return bcCodabar;
    if (key == u"code11")
        return bcCode11;
    if (key == u"code39")
        return bcCode39;
    if (key == u"code93")
        return bcCode93;
    return bcCode128;
}

// Returns the state kept in the view's slot. An empty slot, or one holding another kind of state,
// gets a fresh State, which discards what was there. Without a slot the caller's fallback is used,
// so nothing lasts beyond that one drawing.
template <class State>
State& state_of(const BarcodeDraw& d, State& fallback)
{
    if (!d.slot)
        return fallback;
    if (!dynamic_cast<State*>(d.slot->state.get()))
        d.slot->state = std::make_unique<State>();
    return static_cast<State&>(*d.slot->state);
}

void paint_1d(QPainter& painter, const BarcodeDraw& d)
{
    // Declared here because the reference from state_of may point into it and has to stay valid
    // until painting ends.
    OneDState scratch;
    TStBarCode& b = state_of(d, scratch).barcode;
    // The barcode object outlives the call, so each property is set again from d rather than left
    // at the last drawing's value.
    b.BarCodeType = symbology_type(d.symbology);
    b.Code = d.text;
    b.setBarWidth(d.barWidthMm);
    b.BarToSpaceRatio = d.barToSpaceRatio;
    b.ShowCode = d.showText;
    QFont font = d.font.toFont();
    b.Font = font;
    b.Color = d.background;
    TStPaintOptions options;
    // When printing, the resolution is rounded to the nearest whole number, 299.7 becoming 300;
    // otherwise printer_resolution keeps its default.
    options.units_per_inch = d.deviceDpi;
    // A printer or a PDF file is measured at its own resolution.
    if (d.printing)
        options.printer_resolution = int(d.deviceDpi + 0.5);
    b.PaintToCanvas(painter, d.rect, d.printing, options);
}

TRMMaxiCodeSettings maxi_settings(const MaxiCodeSettings& m)
{
    TRMMaxiCodeSettings s;
    s.QuietZone = m.quietZone;
    s.AutoScale = m.autoScale;
    // Any alignment other than left or right is taken as centre.
    s.alignment = m.alignment == HAlign::Left    ? TRMMaxiCodeSettings::Left
                  : m.alignment == HAlign::Right ? TRMMaxiCodeSettings::Right
                                                 : TRMMaxiCodeSettings::Centre;
    return s;
}

void paint_2d(QPainter& painter, const BarcodeDraw& d, TRM2DBarcodeType type)
{
    TwoDState scratch;
    TRM2DBarCodeDrawing& drawing = state_of(d, scratch).drawing;
    drawing.DrawBarCode2D(painter, d.rect, type, maxi_settings(d.maxi), d.lines);
}

} // namespace
} // namespace rv::report

void install_report()
{
    using namespace rv::report;
    register_barcode_painter(QStringLiteral("1d"), paint_1d);
    register_barcode_painter(QStringLiteral("qrcode"),
                             [](QPainter& p, const BarcodeDraw& d) { paint_2d(p, d, rmbtQRCode); });
    register_barcode_painter(QStringLiteral("pdf417"),
                             [](QPainter& p, const BarcodeDraw& d) { paint_2d(p, d, rmbtPDF417); });
    // The resolution is set through a static function, so it belongs to the class and not to one
    // view's barcode.
    set_printer_resolution_hook([](int dpi) { TStBarCode::set_report_printer_resolution(dpi); });
}
