// The one-dimensional barcode: bars measured in millimetres against the
// device's resolution, fitted to the frame when printing, turned with the
// view, and read back by zbarimg from images and from PDF files.

#include "platform/sys/messages.h"
#include "readback.h"
#include "report/barcode2d.h"
#include "report/stbarcode.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace rv::report;

namespace {

// Compared character for character with the recorded message, so the two texts must change
// together.
const QString too_wide = QStringLiteral("条码宽度大于可视区域,请调整区域大小");

// The resolution is stored in dots per metre, rounded: 600 dpi becomes 23622. The grey fill
// differs from both the white background and the black bars.
QImage image_at(int w, int h, int dpi)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::gray);
    const int dpm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
}

// Ratio 1 makes bars and spaces equally wide, so one number describes a module in most tests.
TStBarCode code128(const QString& code = QStringLiteral("RV-2024-0001"))
{
    TStBarCode b;
    b.BarCodeType = bcCode128;
    b.Code = code;
    b.setBarWidth(0.33);
    b.BarToSpaceRatio = 1;
    return b;
}

// The bars and spaces the pattern gives at a narrow bar and space width.
std::vector<int> expected_runs(TStBarCode& b, int narrow, int space)
{
    std::vector<int> runs;
    const auto& p = b.pattern();
    // The pattern counts in modules and starts with a bar, so even entries are bars and odd ones
    // spaces. It holds no quiet zones.
    for (std::size_t i = 0; i < p.runs.size(); ++i)
        runs.push_back(p.runs[i] * (i % 2 == 0 ? narrow : space));
    return runs;
}

TStBarCode::Metrics paint(TStBarCode& b, QImage& img, const QRectF& frame, bool printing,
                          const TStPaintOptions& options = {})
{
    QPainter p(&img);
    const QFont font = p.font();
    const TStBarCode::Metrics m = b.PaintToCanvas(p, frame, printing, options);
    // The canvas is left as it was found.
    EXPECT_EQ(p.transform(), QTransform());
    EXPECT_EQ(p.font(), font);
    return m;
}

} // namespace

TEST(BarcodeFitting, BarAndSpaceWidths)
{
    struct Case {
        double bar_width, ratio, dpi;
        int narrow, space;
    };
    // The width in millimetres is divided by the size of a pixel and cut: 0.33 / 0.0423 = 7.8
    // gives 7 at 600 dpi, 0.33 / 0.2646 = 1.2 gives 1 at 96. The space is that width divided by
    // the ratio, rounded: 7 / 1.5 gives 5. Where this would round to nothing, as 1 / 2.5 does, the
    // space is held at one pixel and the bar is widened to the ratio instead.
    const QList<Case> cases{
        {0.33, 1, 600, 7, 7},
        {0.33, 1, 96, 1, 1},
        {0.33, 1, 0, 1, 1},     // no resolution: 0.264 mm per pixel
        {0.33, 2.5, 96, 2, 1},  // Round(2.5) = 2, halves to even
        {0.33, 3.5, 96, 4, 1},  // Round(3.5) = 4
        {0.33, 1.5, 600, 7, 5},
        {0.33, 2, 600, 7, 4},   // Round(3.5) = 4
        {0.33, 0.5, 600, 7, 14},
        {1.0, 1, 300, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bar_width << " mm, ratio " << c.ratio << ", " << c.dpi << " dpi");
        TStBarCode b = code128();
        b.setBarWidth(c.bar_width);
        b.BarToSpaceRatio = c.ratio;
        const TStBarCode::Metrics m = b.bar_metrics(c.dpi);
        EXPECT_EQ(m.narrow, c.narrow);
        EXPECT_EQ(m.space, c.space);
        EXPECT_EQ(m.width, b.drawn_width(c.narrow, c.space));
    }
    // An inch is 25.4 mm, so 600 dpi gives 25.4 / 600 = 0.0423. A resolution that is not positive
    // falls back to 0.264, close to the 96 dpi value.
    EXPECT_NEAR(TStBarCode::mm_per_pixel(600), 0.0423, 0.0001);
    EXPECT_NEAR(TStBarCode::mm_per_pixel(96), 0.2646, 0.0001);
    EXPECT_DOUBLE_EQ(TStBarCode::mm_per_pixel(-5), 0.264);

    TStBarCode b;
    // 10 mm is the widest bar accepted; anything above is replaced by 0.264 rather than cut to 10.
    for (const auto& [set, stored] : std::vector<std::pair<double, double>>{{12, 0.264}, {10, 10}, {0.5, 0.5}, {10.01, 0.264}}) {
        b.setBarWidth(set);
        EXPECT_DOUBLE_EQ(b.BarWidth(), stored) << set;
    }

    struct Font {
        int size;
        double device, screen;
        int scaled;
    };
    // The size grows with the ratio of the resolutions: 9 * 600 / 96 = 56.25 gives 56. It never
    // shrinks, so 72 dpi keeps 9 instead of 6.75, and an unknown screen resolution of 0 leaves the
    // size alone.
    for (const Font& f : {Font{9, 600, 96, 56}, Font{9, 96, 96, 9}, Font{9, 72, 96, 9}, Font{9, 300, 96, 28},
                          Font{10, 600, 0, 10}}) {
        EXPECT_EQ(TStBarCode::scaled_font_size(f.size, f.device, f.screen), f.scaled)
            << f.size << " " << f.device << " " << f.screen;
    }
}

TEST(BarcodeFitting, NarrowedUntilTheCodeFits)
{
    TStBarCode b = code128();
    ASSERT_TRUE(b.pattern().valid);
    // The quiet zones count in the width: ten modules on each side.
    int modules = 20;
    for (int r : b.pattern().runs)
        modules += r;
    EXPECT_EQ(b.drawn_width(1, 1), modules);
    EXPECT_EQ(b.drawn_width(3, 3), 3 * modules);

    // Fitting starts from the width the resolution gives, here 7, and only goes down: ten times
    // the modules in room still yields 7.
    const TStBarCode::Metrics at600 = b.bar_metrics(600);
    struct Case {
        const char* name;
        int available;
        int narrow;
        bool fits;
    };
    // A width fits when it equals the room exactly, and one pixel less costs a whole step. If
    // narrow 1 is still too wide, it is returned with fits false, so the caller can report it and
    // draw anyway.
    const QList<Case> cases{
        {"room to spare", 10 * modules, 7, true},
        {"exactly narrow 7", 7 * modules, 7, true},
        {"one short of narrow 7", 7 * modules - 1, 6, true},
        {"exactly narrow 5", 5 * modules, 5, true},
        {"between 5 and 6", 6 * modules - 1, 5, true},
        {"narrow 1", modules, 1, true},
        {"not even narrow 1", modules - 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TStBarCode::Metrics m = b.fit(at600, c.available);
        EXPECT_EQ(m.narrow, c.narrow);
        EXPECT_EQ(m.space, c.narrow);
        EXPECT_EQ(m.fits, c.fits);
    }

    // Bars twice as wide as spaces: narrow 1 would give spaces of no width,
    // which would merge the bars; they keep one pixel.
    b.BarToSpaceRatio = 2;
    // Room for a single pixel forces the loop down to its last step.
    const TStBarCode::Metrics tight = b.fit(b.bar_metrics(600), 1);
    EXPECT_EQ(tight.narrow, 1);
    EXPECT_EQ(tight.space, 1);
}

// Painting: the message only when printing and even narrow 1 overflows; the
// screen is never fitted.
TEST(BarcodeFitting, PaintingFitsOnlyForThePrinter)
{
    TStBarCode b = code128();
    int modules = b.drawn_width(1, 1);
    struct Case {
        const char* name;
        bool printing;
        int frame_width;
        int narrow;
        QStringList messages;
    };
    // The screen case comes last on purpose of order: it uses the same barcode that was just
    // narrowed to 1 and must be back at 7, so a fitted width may not stick to the object.
    const QList<Case> cases{
        {"printer, room for 7", true, 8 * modules, 7, {}},
        {"printer, room for 5", true, 5 * modules + 3, 5, {}},
        {"printer, no room", true, modules - 10, 1, {too_wide}},
        {"screen, no room", false, modules - 10, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder must exist before painting to catch the message; a new one for each case
        // keeps the messages apart.
        rv::msg::Recorder recorder;
        QImage img = image_at(c.frame_width + 40, 300, 600);
        const TStBarCode::Metrics m = paint(b, img, QRectF(20, 20, c.frame_width, 200), c.printing, {0, 0, 600});
        EXPECT_EQ(m.narrow, c.narrow);
        EXPECT_EQ(b.isprint, c.printing);
        EXPECT_EQ(recorder.texts(), c.messages);
        for (const rv::msg::Call& call : recorder.calls)
            EXPECT_EQ(call.kind, rv::msg::Kind::Error);
    }
}

TEST(BarcodeFitting, DrawnBarsAndReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TStBarCode b = code128();
    const int modules = b.drawn_width(1, 1);
    struct Case {
        const char* name;
        bool printing;
        int frame_width;
        int narrow;
    };
    // The screen frame has room for 9 and the bars still stop at 7, the width 600 dpi gives. The
    // spare 4 pixels in the second frame are too few for a step to 6.
    for (const Case& c : {Case{"screen at 600 dpi", false, 9 * modules, 7},
                          Case{"printer, fitted to 5", true, 5 * modules + 4, 5}}) {
        SCOPED_TRACE(c.name);
        rv::msg::Recorder recorder;
        QImage img = image_at(c.frame_width + 40, 400, 600);
        const QRectF frame(20, 20, c.frame_width, 300);
        paint(b, img, frame, c.printing, {0, 0, 600});
        // The bars at mid-height of the bar area, left to right.
        const int y = 20 + 30 + 60;
        // The scan crosses the whole frame, so this checks each bar and space to the pixel, not
        // just that a reader accepts the code.
        EXPECT_EQ(rv::test::runs_along(img, QPoint(20, y), QPoint(1, 0), c.frame_width),
                  expected_runs(b, c.narrow, c.narrow));
        // Background over the frame; bars from 10 % of the height down.
        const int first_bar = 20 + (c.frame_width - c.narrow * modules) / 2 + 10 * c.narrow;
        // The corner pixels show that the background fills the frame and stops at its edge at 20.
        EXPECT_EQ(img.pixel(21, 21), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(19, 21), QColor(Qt::gray).rgb());
        // The first bar begins after half the spare width and ten quiet modules. The bar area
        // starts 10 % of 300, or 30 pixels, below the frame's top, so the row above it is still
        // white.
        EXPECT_EQ(img.pixel(first_bar, 20 + 30 - 1), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(first_bar, 20 + 30), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(first_bar - 1, 20 + 30), qRgb(255, 255, 255));
        EXPECT_EQ(rv::test::zbar_raw(img, dir, QString::fromLatin1(c.name)), QByteArray("RV-2024-0001"));
    }
}

TEST(BarcodeFitting, TurnedWithTheView)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TStBarCode b = code128();
    const int modules = b.drawn_width(1, 1);
    const int len = 4 * modules + 20; // narrow 3 at 300 dpi, fits
    const int thick = 200;
    struct Case {
        int angle;
        QPoint from, step; // a line along the code, from its start
    };
    // The angle turns the code anticlockwise: at 90 it reads from the bottom up, at 180 from right
    // to left, at 270 from the top down. Scans that run backwards start at the last pixel, hence
    // the - 1.
    const QList<Case> cases{
        {0, QPoint(10, 10 + thick / 2), QPoint(1, 0)},
        {90, QPoint(10 + thick / 2, 10 + len - 1), QPoint(0, -1)},
        {180, QPoint(10 + len - 1, 10 + thick / 2), QPoint(-1, 0)},
        {270, QPoint(10 + thick / 2, 10), QPoint(0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        // At 90 and 270 the length of the code runs down the image, so the frame's sides are
        // exchanged.
        const bool upright = c.angle % 180 != 0;
        const QRectF frame(10, 10, upright ? thick : len, upright ? len : thick);
        QImage img = image_at(int(frame.width()) + 20, int(frame.height()) + 20, 300);
        b.ShowCode = false;
        // With no resolution in the options the image's own 300 dpi counts: 0.33 / 0.0847 = 3.9,
        // cut to 3.
        const TStBarCode::Metrics m = paint(b, img, frame, false, {c.angle, 0, 0});
        EXPECT_EQ(m.narrow, 3);
        EXPECT_EQ(rv::test::runs_along(img, c.from, c.step, len), expected_runs(b, 3, 3));
        EXPECT_EQ(rv::test::zbar_raw(img, dir, QStringLiteral("turned%1").arg(c.angle)), QByteArray("RV-2024-0001"));
    }
}

TEST(BarcodeFitting, CommonSymbologiesReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        TStBarCodeType type;
        QString code;
        QByteArray zbar_type;
        QByteArray read;
    };
    // Where a symbology has a check digit of its own, the code is given without it and read back
    // with it: 590123412345 returns as 5901234123457.
    const QList<Case> cases{
        {"code 128", bcCode128, "RV-2024-0001", "CODE-128", "RV-2024-0001"},
        {"code 128 small letters", bcCode128, "so/2024 a", "CODE-128", "so/2024 a"},
        {"code 39", bcCode39, "SO2024-01", "CODE-39", "SO2024-01"},
        {"code 93", bcCode93, "SO-2024", "CODE-93", "SO-2024"},
        {"ean-13", bcEAN_13, "590123412345", "EAN-13", "5901234123457"},
        {"ean-8", bcEAN_8, "9638507", "EAN-8", "96385074"},
        {"upc-a", bcUPC_A, "03600029145", "UPC-A", "036000291452"},
        {"upc-e", bcUPC_E, "0123456", "UPC-E", "01234565"},
        {"interleaved 2 of 5", bcInterleaved2of5, "12345678", "I2/5", "12345678"},
        {"codabar", bcCodabar, "A40156B", "Codabar", "A40156B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStBarCode b;
        b.BarCodeType = c.type;
        b.Code = c.code;
        b.setBarWidth(0.33);
        ASSERT_TRUE(b.pattern().valid) << b.pattern().error.toStdString();
        // The frame is sized for four pixels per module while 300 dpi gives three, so the quiet
        // zones are kept in full although the screen is not fitted.
        QImage img = image_at(b.drawn_width(4, 4) + 60, 260, 300);
        paint(b, img, QRectF(20, 20, b.drawn_width(4, 4) + 20, 220), false);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".png");
        ASSERT_TRUE(img.save(path));
        // These symbologies have to be switched on for the reader; with UPC-A off, such a code
        // would be reported as an EAN-13 with a leading zero.
        const QList<rv::test::Decoded> found = rv::test::zbar_file(
            path, {"-Supca.enable", "-Supce.enable", "-Si25.enable", "-Scodabar.enable", "-Scode93.enable"});
        // Exactly one result is required, which also rules out a second reading of the same bars
        // as another symbology.
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].type, c.zbar_type);
        EXPECT_EQ(found[0].data, c.read);
    }

    // Codes the symbology cannot hold draw the background alone.
    struct Bad {
        TStBarCodeType type;
        QString code;
    };
    // A letter among digits, too many digits, letters where only digit pairs are allowed, no text
    // at all, and characters outside the set.
    for (const Bad& bad : {Bad{bcEAN_13, "59012341234X"}, Bad{bcEAN_8, "590123412345"}, Bad{bcInterleaved2of5, "12AB"},
                           Bad{bcCode128, ""}, Bad{bcCode128, QStringLiteral("中文")}}) {
        SCOPED_TRACE(bad.code.toStdString());
        TStBarCode b;
        b.BarCodeType = bad.type;
        b.Code = bad.code;
        EXPECT_FALSE(b.pattern().valid);
        QImage img = image_at(300, 100, 96);
        paint(b, img, QRectF(10, 10, 280, 80), true);
        QImage expected = image_at(300, 100, 96);
        // The temporary painter ends with this statement, before the images are compared.
        QPainter(&expected).fillRect(QRectF(10, 10, 280, 80), Qt::white);
        EXPECT_EQ(img, expected);
    }
}

// A PDF page drawn in report pixels (96 to the inch) by a writer at 600 dpi:
// the barcode is fitted at the writer's resolution, and both symbols read
// back from the rasterised page.
TEST(BarcodeFitting, PdfOutputReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("page.pdf");
    TStBarCode b = code128();
    const int modules = b.drawn_width(1, 1);
    // A frame in report pixels that holds narrow 5 at 600 dpi, not 6.
    const double frame_width = (5 * modules + 2) * 96.0 / 600;
    // Declared outside the block, because it is checked after the writer is gone. The frame's
    // width is (5 * modules + 2) * 0.16 report pixels, which the painter's scale of 6.25 turns
    // back into 5 * modules + 2 device pixels.
    TStBarCode::Metrics m;
    {
        // The block ends painter and writer, in that order, so the PDF is complete before pdftoppm
        // opens it.
        QPdfWriter writer(pdf);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QSizeF(5, 6), QPageSize::Inch)); // a small page keeps the raster small
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.scale(600.0 / 96, 600.0 / 96);
        TRM2DBarCodeDrawing qr;
        TRMMaxiCodeSettings s;
        s.AutoScale = false;
        qr.DrawBarCode2D(p, QRectF(96, 96, 150, 150), rmbtQRCode, s, {QStringLiteral("销售单"), QStringLiteral("SO-0001")});
        rv::msg::Recorder recorder;
        // The writer's 600 dpi is passed beside the 96 of the report pixels, so bars are fitted in
        // device pixels. Fitted in report pixels, a module could be no finer than 6.25 device
        // pixels and the code would not fit.
        m = b.PaintToCanvas(p, QRectF(96, 384, frame_width, 96), true, {0, 96, writer.resolution()});
        EXPECT_TRUE(recorder.calls.isEmpty());
    }
    EXPECT_EQ(m.narrow, 5);
    // Rasterised at the writer's own resolution, one image pixel is one device pixel, which the
    // exact scan below relies on.
    const QString png = rv::test::pdf_to_png(pdf, 600);
    ASSERT_FALSE(png.isEmpty());
    // Each symbology on its own, the bytes as they are.
    EXPECT_EQ(rv::test::zbar_raw(png, {"-Sdisable", "-Sqrcode.enable"}),
              "\xEF\xBB\xBF" + QStringLiteral("销售单\r\nSO-0001").toUtf8());
    EXPECT_EQ(rv::test::zbar_raw(png, {"-Sdisable", "-Scode128.enable"}), QByteArray("RV-2024-0001"));

    // The bars on the page are five device pixels per module.
    QImage page(png);
    ASSERT_FALSE(page.isNull());
    // The frame starts at 384 * 6.25 = 2400 and is 600 high; the scan runs at 2660, a little above
    // its middle.
    const int y = 384 * 600 / 96 + 96 * 600 / 96 / 2 - 40;
    // The scan starts at the frame's left edge, 96 * 6.25 = 600.
    EXPECT_EQ(rv::test::runs_along(page, QPoint(600, y), QPoint(1, 0), 5 * modules), expected_runs(b, 5, 5));

    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    // The wait is bounded, so a hanging pdftotext fails the test instead of blocking it.
    const testsupport::Waited w = testsupport::wait_bounded(text, QStringLiteral("pdftotext"));
    ASSERT_TRUE(w.ended) << w.failure.toStdString();
    // The caption must be in the PDF as text that can be extracted, not just as drawn shapes.
    EXPECT_TRUE(text.readAllStandardOutput().contains("RV-2024-0001"));
}
