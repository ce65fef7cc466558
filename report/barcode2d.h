#pragma once
// The drawing of the report's two-dimensional barcode view: a QR Code made by
// TXQRCode, or PDF417 through libzint, from the text of the view's memo.
//
// The report engine keeps one TRM2DBarCodeDrawing per view (it holds the
// view's encoder and bitmap, so a symbol is rebuilt only when its text or
// quiet zone changed) and calls DrawBarCode2D with the view's frame in the
// report's pixel units after it has drawn the frame's fill:
//
//     drawing.DrawBarCode2D(painter, frame, view.BarCodeType,
//                           view.MaxiCodeBarcode, memo_lines);

#include "platform/report/report_model.h"
#include "report/qrcode.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QStringList>

#include <vector>

class QPainter;

namespace rv::report {

// The settings object the view stores as MaxiCodeBarcode; the QR drawing
// reads its quiet zone, auto-scale switch and alignment.
struct TRMMaxiCodeSettings {
    enum Alignment { Left = 0, Right = 1, Centre = 2 };
    int QuietZone = 4;
    bool AutoScale = true;
    Alignment alignment = Centre;
};

// The text of a memo as the QR drawing encodes it: the lines joined with CR
// LF after each, then blanks and control characters trimmed from both ends.
QString qr_memo_text(const QStringList& lines);
// The text after a trip through the 8-bit code page (GBK): characters the
// code page lacks become "?".
QString through_ansi_code_page(const QString& text);

// Where a bitmap of `bitmap_w` x `bitmap_h` pixels lands in a view of W x H
// report units: the integer rectangle (x, y, w, h) and the scale used.
struct QrPlacement {
    QRect rect;
    double scale = 0;
};
QrPlacement qr_placement(int W, int H, int bitmap_w, int bitmap_h, const TRMMaxiCodeSettings& settings);

class TRM2DBarCodeDrawing {
public:
    TRM2DBarCodeDrawing() = default;

    void DrawBarCode2D(QPainter& painter, const QRectF& frame, TRM2DBarcodeType type,
                       const TRMMaxiCodeSettings& settings, const QStringList& memo);

    const TXQRCode& qr() const { return qr_; }
    // One pixel per module, quiet zone included; empty before the first
    // symbol and for a text beyond version 40.
    const QImage& bitmap() const { return bitmap_; }

    // PDF417 modules of the last text drawn as PDF417 (rows of booleans,
    // quiet zone excluded) and the height of a row in modules.
    const std::vector<std::vector<bool>>& pdf417_rows() const { return pdf_rows_; }
    double pdf417_row_height() const { return pdf_row_height_; }

private:
    void draw_qr(QPainter& painter, const QRectF& frame, const TRMMaxiCodeSettings& settings, const QString& text);
    void draw_pdf417(QPainter& painter, const QRectF& frame, const QString& text);
    void encode_pdf417(const QString& text);

    TXQRCode qr_;
    QImage bitmap_;
    int bitmap_generation_ = -1;

    QString pdf_text_;
    bool pdf_encoded_ = false;
    std::vector<std::vector<bool>> pdf_rows_;
    double pdf_row_height_ = 3;
};

} // namespace rv::report
