#pragma once
// What a report is made of: the page, its bands and the views placed on them.
// Geometry is in report units of 1/96 inch; a view's left edge is measured
// from the page's left margin and its top from the top of its band.

#include "platform/sys/error.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace rv::report {

class Band;
class TRMReport;

// Errors of report files and report evaluation.
class ReportError : public Error {
public:
    using Error::Error;
};

constexpr double kUnitsPerInch = 96.0;
constexpr double kUnitsPerMm = kUnitsPerInch / 25.4;
inline double mm_to_units(double mm) { return mm * kUnitsPerMm; }
inline double units_to_mm(double units) { return units / kUnitsPerMm; }

enum class BandType {
    ReportTitle,
    PageHeader,
    PageFooter,
    MasterData,
    DetailData,
    GroupHeader,
    GroupFooter,
    ReportSummary,
};
QString band_type_name(BandType t);
bool band_type_from_name(const QString& name, BandType& out);
// The caption the designer shows for a band type.
QString band_type_caption(BandType t);

enum class ViewKind { Memo, Picture, Line, Frame, BarCode, BarCode2D };
QString view_kind_name(ViewKind k);
bool view_kind_from_name(const QString& name, ViewKind& out);

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// Lines around a view and its fill.
struct FrameStyle {
    bool left = false, top = false, right = false, bottom = false;
    double width = 1.0; // units
    QColor color = Qt::black;
    QColor fill = Qt::transparent;
    bool any() const { return left || top || right || bottom; }
    friend bool operator==(const FrameStyle&, const FrameStyle&) = default;
};

struct FontSpec {
    QString family = QStringLiteral("Noto Sans CJK SC");
    double size = 10; // points
    bool bold = false, italic = false, underline = false;
    QColor color = Qt::black;
    QFont toFont() const;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Holder of what a barcode painter keeps between drawings of one view (an
// encoder that regenerates only when its input changed). Created with the
// view, shared with the pages prepared from it.
struct BarcodeState {
    virtual ~BarcodeState() = default;
};
struct BarcodeSlot {
    std::unique_ptr<BarcodeState> state;
};

class ReportView {
public:
    explicit ReportView(ViewKind kind) : m_kind(kind) {}
    virtual ~ReportView() = default;
    ReportView(const ReportView&) = delete;
    ReportView& operator=(const ReportView&) = delete;
    virtual std::unique_ptr<ReportView> clone() const = 0;

    ViewKind kind() const { return m_kind; }
    Band* band() const { return m_band; }

    QString name;
    QRectF rect; // x from the left margin, y from the band's top
    bool visible = true;
    FrameStyle frame;
    // Run before the view is printed, once per printing (see report_expr.h).
    QString script;

protected:
    void copyBase(ReportView& to) const;

private:
    friend class Band;
    ViewKind m_kind;
    Band* m_band = nullptr;
};

class MemoView : public ReportView {
public:
    MemoView() : ReportView(ViewKind::Memo) {}
    std::unique_ptr<ReportView> clone() const override;
    // Lines of text; "[expression]" parts are replaced by their values.
    QStringList memo;
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    // Grows the band so that all of its text shows.
    bool stretch = false;
    // Format of numbers and dates given by expressions ("#,##0.00", "yyyy-mm-dd").
    QString displayFormat;
};

enum class PictureMode { Stretch, KeepAspect, Center };

class PictureView : public ReportView {
public:
    PictureView() : ReportView(ViewKind::Picture) {}
    std::unique_ptr<ReportView> clone() const override;
    QImage picture;
    // "dataset.field" of a blob holding the picture; empty: the picture above.
    QString dataField;
    PictureMode mode = PictureMode::KeepAspect;
};

// A line from the top-left to the bottom-right corner of its rectangle: a
// rectangle of height 0 draws a horizontal line, of width 0 a vertical one.
class LineView : public ReportView {
public:
    LineView() : ReportView(ViewKind::Line) {}
    std::unique_ptr<ReportView> clone() const override;
    double penWidth = 1.0;
    QColor color = Qt::black;
};

// A rectangle drawn with the view's frame lines and fill.
class FrameView : public ReportView {
public:
    FrameView() : ReportView(ViewKind::Frame) { frame.left = frame.top = frame.right = frame.bottom = true; }
    std::unique_ptr<ReportView> clone() const override;
};

// One-dimensional barcode; bars measured in millimetres at the device's
// resolution and fitted to the frame when printing.
class BarCodeView : public ReportView {
public:
    BarCodeView() : ReportView(ViewKind::BarCode) {}
    std::unique_ptr<ReportView> clone() const override;
    QString symbology = QStringLiteral("Code128");
    QString memo; // text of the code; "[expression]" parts evaluated
    double barWidth() const { return m_barWidth; }
    // A width above 10 mm is taken for a slip and stores 0.264.
    void setBarWidth(double mm) { m_barWidth = mm > 10 ? 0.264 : mm; }
    double barToSpaceRatio = 1.0;
    bool showText = true;
    FontSpec font;
    QColor background = Qt::white;
    std::shared_ptr<BarcodeSlot> slot = std::make_shared<BarcodeSlot>();

private:
    double m_barWidth = 0.264;
};

enum TRM2DBarcodeType { rmbtPDF417 = 0, rmbtQRCode = 1 };

// Settings the QR drawing takes from the view's MaxiCode object.
struct MaxiCodeSettings {
    int quietZone = 4;
    bool autoScale = true;
    HAlign alignment = HAlign::Center;
};

class TRM2DBarCodeView : public ReportView {
public:
    TRM2DBarCodeView() : ReportView(ViewKind::BarCode2D) {}
    std::unique_ptr<ReportView> clone() const override;
    TRM2DBarcodeType BarCodeType = rmbtPDF417;
    MaxiCodeSettings MaxiCodeBarcode;
    QStringList memo;
    std::shared_ptr<BarcodeSlot> slot = std::make_shared<BarcodeSlot>();
};

class Band {
public:
    explicit Band(BandType type) : type(type) {}
    std::unique_ptr<Band> clone() const;

    QString name;
    BandType type;
    double height = 30; // units
    // Master and detail bands: the report data set they run over.
    QString dataSet;
    // Group headers: the expression whose change starts a new group.
    QString condition;
    bool newPageAfter = false;

    const std::vector<std::unique_ptr<ReportView>>& views() const { return m_views; }
    ReportView* addView(std::unique_ptr<ReportView> view);
    std::unique_ptr<ReportView> takeView(ReportView* view);
    ReportView* findView(const QString& name) const;

private:
    std::vector<std::unique_ptr<ReportView>> m_views;
};

struct PageSettings {
    double widthMm = 210, heightMm = 297;
    bool landscape = false;
    double leftMm = 10, topMm = 10, rightMm = 10, bottomMm = 10;
    // Paper size as printed (landscape swaps the sides).
    double paperWidthMm() const { return landscape ? heightMm : widthMm; }
    double paperHeightMm() const { return landscape ? widthMm : heightMm; }
    friend bool operator==(const PageSettings&, const PageSettings&) = default;
};

// The design of a report: page settings and bands in design order.
class ReportDesign {
public:
    ReportDesign() = default;
    ReportDesign(const ReportDesign& other);
    ReportDesign& operator=(const ReportDesign& other);

    PageSettings page;
    const std::vector<std::unique_ptr<Band>>& bands() const { return m_bands; }
    Band* addBand(std::unique_ptr<Band> band, int position = -1);
    void removeBand(Band* band);
    void moveBand(Band* band, int position);
    int bandIndex(const Band* band) const;
    Band* findBand(const QString& name) const;
    ReportView* findView(const QString& name) const;
    void clear() { m_bands.clear(); }
    // A name of the given stem not yet used by a band or view ("Memo3").
    QString uniqueName(const QString& stem) const;
    // The first band of a type, or nullptr.
    Band* bandOfType(BandType t) const;

private:
    std::vector<std::unique_ptr<Band>> m_bands;
};

} // namespace rv::report
