// The two-dimensional barcode view's drawing: where the QR symbol lands in
// the view, when it is rebuilt, the text it encodes (read back by zbarimg),
// and PDF417 through libzint.

#include "readback.h"
#include "report/barcode2d.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace rv::report;

namespace {

// Grey 200 counts as light in dark() and also differs from the white of a quiet zone, so a pixel
// check can tell an untouched pixel from a painted light one.
const QRgb backdrop = qRgb(200, 200, 200);

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(backdrop);
    return img;
}

// The painter ends when this helper returns, so the image is finished before a test compares it or
// hands it to the reader.
void draw(TRM2DBarCodeDrawing& d, QImage& img, const QRectF& frame, const QStringList& memo,
          const TRMMaxiCodeSettings& s = {}, TRM2DBarcodeType type = rmbtQRCode)
{
    QPainter p(&img);
    d.DrawBarCode2D(p, frame, type, s, memo);
}

bool dark(const QImage& img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

// With the default quiet zone of 4, a version 1 symbol of 21 modules gives a bitmap of 21 + 2 * 4
// = 29, the size used through most of these tests.
TRMMaxiCodeSettings settings(bool auto_scale, TRMMaxiCodeSettings::Alignment a = TRMMaxiCodeSettings::Centre,
                             int quiet = 4)
{
    TRMMaxiCodeSettings s;
    s.AutoScale = auto_scale;
    s.alignment = a;
    s.QuietZone = quiet;
    return s;
}

} // namespace

TEST(QrView, Placement)
{
    using A = TRMMaxiCodeSettings;
    struct Case {
        const char* name;
        int W, H, bitmap;
        TRMMaxiCodeSettings s;
        QRect rect;
        double scale;
    };
    // One pixel of the smaller side is held back: 100 leaves 99, and 99 / 29 = 3.4 is cut to scale
    // 3, or kept as a fraction under AutoScale. Whole scale 3 gives 87 pixels, centred at (100 -
    // 87) / 2 = 6; left starts at 1 and right at 100 - 87 - 1 = 12. The scale never falls below 1
    // in whole steps, so a 20 pixel view gets an offset of -4, the half of -9 cut towards zero. A
    // view of no size gets scale 1 even under AutoScale.
    const QList<Case> cases{
        {"square, whole scale", 100, 100, 29, settings(false), QRect(6, 6, 87, 87), 3},
        {"square, fractional scale", 100, 100, 29, settings(true), QRect(0, 0, 99, 99), 99.0 / 29},
        {"left", 100, 100, 29, settings(false, A::Left), QRect(1, 6, 87, 87), 3},
        {"right", 100, 100, 29, settings(false, A::Right), QRect(12, 6, 87, 87), 3},
        {"taller than wide", 80, 120, 29, settings(false), QRect(11, 31, 58, 58), 2},
        {"wider than tall", 120, 80, 29, settings(false), QRect(31, 11, 58, 58), 2},
        {"narrower than the symbol", 20, 20, 29, settings(false), QRect(-4, -4, 29, 29), 1},
        {"narrower, fractional", 20, 20, 29, settings(true), QRect(0, 0, 19, 19), 19.0 / 29},
        {"no size", 0, 0, 29, settings(true), QRect(-14, -14, 29, 29), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QrPlacement p = qr_placement(c.W, c.H, c.bitmap, c.bitmap, c.s);
        EXPECT_EQ(p.rect, c.rect);
        EXPECT_DOUBLE_EQ(p.scale, c.scale);
    }
    // A bitmap without size has no scale to divide out and gives the null rectangle.
    EXPECT_TRUE(qr_placement(100, 100, 0, 0, settings(true)).rect.isNull());
}

TEST(QrView, DrawnWhereThePlacementSaysAndReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        TRMMaxiCodeSettings s;
        int left; // of the symbol's picture inside the frame
    };
    for (const Case& c : {Case{"centre", settings(false), 6}, Case{"left", settings(false, TRMMaxiCodeSettings::Left), 1},
                          Case{"right", settings(false, TRMMaxiCodeSettings::Right), 12}}) {
        SCOPED_TRACE(c.name);
        TRM2DBarCodeDrawing d;
        // The frame covers 20 to 119 of 140 pixels, which leaves a margin on each side.
        QImage img = canvas(140, 140);
        const QRectF frame(20, 20, 100, 100);
        draw(d, img, frame, {QStringLiteral("SO-0001")}, c.s);
        // Asserted rather than expected, because the loops below index 29 by 29 pixels.
        ASSERT_EQ(d.bitmap().width(), 29);
        // Colour index 1 is the dark one. The bitmap is addressed by column then row, is_dark by
        // row then column, hence the swapped arguments.
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 29; ++x)
                ASSERT_EQ(d.bitmap().pixelIndex(x, y) == 1, d.qr().is_dark(y, x));

        // Alignment moves the picture only sideways; vertically it stays centred, 6 pixels below
        // the frame's top at 20.
        const int x0 = 20 + c.left, y0 = 26;
        EXPECT_EQ(img.pixel(x0 - 1, y0), backdrop);       // outside the picture
        EXPECT_EQ(img.pixel(x0, y0), qRgb(255, 255, 255)); // quiet zone
        // The quiet zone is 4 modules of 3 pixels, so offset 11 is its last pixel and 12 the
        // finder's first. The finder's top edge is 7 modules or 21 pixels long: offset 12 + 20 is
        // still dark and 12 + 21 is light.
        EXPECT_FALSE(dark(img, x0 + 11, y0 + 11));
        EXPECT_TRUE(dark(img, x0 + 12, y0 + 12));         // the finder's corner, 3 pixels per module
        EXPECT_TRUE(dark(img, x0 + 12 + 20, y0 + 12));
        EXPECT_FALSE(dark(img, x0 + 12 + 21, y0 + 12));
        // The picture is 87 pixels wide, so offset 86 is its last. Offset 87 lies inside the frame
        // even when aligned right (20 + 12 + 87 = 119) and keeps the backdrop: the rest of the
        // frame is not painted.
        EXPECT_EQ(img.pixel(x0 + 86, y0 + 86), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(x0 + 87, y0 + 86), backdrop);
        EXPECT_EQ(rv::test::zbar_raw(img, dir, QString::fromLatin1(c.name)), QByteArray("SO-0001"));
    }
}

TEST(QrView, OverflowIsClippedToTheFrame)
{
    TRM2DBarCodeDrawing d;
    QImage img = canvas(60, 60);
    const QRectF frame(20, 20, 20, 20);
    draw(d, img, frame, {QStringLiteral("SO-0001")}, settings(false));
    // Placed at (-4, -4) one pixel per module: the frame's corner shows the
    // finder's corner; nothing outside the frame is touched.
    EXPECT_TRUE(dark(img, 20, 20));
    // The finder's outer ring is one module thick, here one pixel, so the next pixel on the
    // diagonal is already light.
    EXPECT_FALSE(dark(img, 21, 21));
    for (int i = 0; i < 60; ++i) {
        // The frame covers 20 to 39, which makes 19 and 40 the nearest lines outside it.
        EXPECT_EQ(img.pixel(19, i), backdrop);
        EXPECT_EQ(img.pixel(40, i), backdrop);
        EXPECT_EQ(img.pixel(i, 19), backdrop);
        EXPECT_EQ(img.pixel(i, 40), backdrop);
    }
}

TEST(QrView, RebuiltOnlyWhenTextOrQuietZoneChange)
{
    TRM2DBarCodeDrawing d;
    QImage img = canvas(120, 120);
    const QRectF frame(0, 0, 120, 120);
    // A fresh view with an empty memo has never built a symbol: nothing drawn.
    draw(d, img, frame, {});
    EXPECT_EQ(d.qr().generations(), 0);
    EXPECT_TRUE(d.bitmap().isNull());
    EXPECT_EQ(img, canvas(120, 120));

    struct Step {
        const char* name;
        QStringList memo;
        int quiet;
        int generations;
        int bitmap;
    };
    // The steps run in order on one drawing, so each count includes the builds before it. The
    // bitmap is 21 modules plus two quiet zones: 29 for 4, 25 for 2. A zone of 101 is refused and
    // the stored 2 stays, so nothing is rebuilt. Blanks around the text are trimmed before the
    // comparison. The emptied memo does build, unlike the fresh view's, because its text differs
    // from the last one.
    const QList<Step> steps{
        {"first text", {"SO-0001"}, 4, 1, 29},
        {"redrawn unchanged", {"SO-0001"}, 4, 1, 29},
        {"quiet zone only", {"SO-0001"}, 2, 2, 25},
        {"quiet zone out of range", {"SO-0001"}, 101, 2, 25},
        {"same text, other blanks", {"  SO-0001  "}, 2, 2, 25},
        {"emptied memo", {}, 2, 3, 25},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        draw(d, img, frame, s.memo, settings(true, TRMMaxiCodeSettings::Centre, s.quiet));
        EXPECT_EQ(d.qr().generations(), s.generations);
        EXPECT_EQ(d.bitmap().width(), s.bitmap);
    }
    // The empty memo's symbol: the byte-order mark alone.
    QTemporaryDir dir;
    // The picture is the one left by the last step.
    EXPECT_EQ(rv::test::zbar_raw(img, dir, "empty"), QByteArray("\xEF\xBB\xBF"));
}

TEST(QrView, MemoText)
{
    struct Case {
        QStringList lines;
        QString text;
    };
    // Lines are joined with CR LF first and the whole is trimmed afterwards, control characters
    // included. So "  SO-0001 " with two empty lines becomes "SO-0001", and "\t x" with "y\x01"
    // becomes "x\r\ny". Blanks inside the text stay.
    const QList<Case> cases{
        {{}, ""},
        {{"SO-0001"}, "SO-0001"},
        {{"SO-0001", "客户A"}, "SO-0001\r\n客户A"},
        {{"  SO-0001 ", "", ""}, "SO-0001"},
        {{"\t x", "y\x01"}, "x\r\ny"},
        {{"", ""}, ""},
        {{"a  b"}, "a  b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join('|').toStdString());
        EXPECT_EQ(qr_memo_text(c.lines), c.text);
    }
    // Through the 8-bit code page: characters it lacks become "?".
    EXPECT_EQ(through_ansi_code_page(QStringLiteral("单号€é")), QStringLiteral("单号€é"));
    EXPECT_EQ(through_ansi_code_page(QStringLiteral("单ÿ号")), QStringLiteral("单?号"));
}

TEST(QrView, EncodedTextReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QStringList memo;
        QByteArray bytes;
    };
    // Text that fits Latin-1 is encoded without a mark, so "café" comes back with the single byte
    // E9. Text beyond it comes back as UTF-8 behind the byte-order mark, after characters the code
    // page lacks have turned into "?".
    const QList<Case> cases{
        {"digits", {"20240001"}, "20240001"},
        {"two lines", {"SO-0001", "客户A"}, "\xEF\xBB\xBF" + QStringLiteral("SO-0001\r\n客户A").toUtf8()},
        {"outside the code page", {"单号ÿ€"}, "\xEF\xBB\xBF" + QStringLiteral("单号?€").toUtf8()},
        {"latin-1 the code page keeps", {"café"}, "caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRM2DBarCodeDrawing d;
        QImage img = canvas(260, 260);
        draw(d, img, QRectF(0, 0, 260, 260), c.memo, settings(false));
        EXPECT_EQ(rv::test::zbar_raw(img, dir, QString::fromLatin1(c.name)), c.bytes);
    }
    // Beyond version 40: no symbol, nothing drawn.
    TRM2DBarCodeDrawing d;
    QImage img = canvas(100, 100);
    // At level L, version 40 holds 2953 bytes, fewer than these 3000 small letters.
    draw(d, img, QRectF(0, 0, 100, 100), {QString(3000, QLatin1Char('a'))});
    EXPECT_TRUE(d.bitmap().isNull());
    EXPECT_EQ(img, canvas(100, 100));
}

TEST(QrView, Pdf417FittedToTheFrame)
{
    TRM2DBarCodeDrawing d;
    QImage img = canvas(460, 260);
    const QRectF frame(30, 30, 400, 200);
    draw(d, img, frame, {QStringLiteral("销售单 SO-0001")}, {}, rmbtPDF417);
    const auto& rows = d.pdf417_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(d.bitmap().isNull()); // no QR drawn
    const int cols = int(rows.front().size());
    const double rh = d.pdf417_row_height();
    // The quiet zone is two modules on each side, which adds 4 to both totals. Heights are counted
    // in module widths, so each row adds rh.
    const double total_w = cols + 4, total_h = rows.size() * rh + 4;
    // The smaller ratio lets the symbol fit both ways without distortion; the slack in the other
    // direction is split evenly by the two lines below, which then step over the quiet zone.
    const double scale = std::min(400 / total_w, 200 / total_h);
    const double left = 30 + (400 - total_w * scale) / 2 + 2 * scale;
    const double top = 30 + (200 - total_h * scale) / 2 + 2 * scale;
    // Every module's centre has the module's colour.
    int wrong = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < cols; ++c) {
            // Sampling at the centre of a module keeps a fractional scale from putting the sample
            // on an edge.
            const int x = int(left + (c + 0.5) * scale);
            const int y = int(top + (r + 0.5) * rh * scale);
            wrong += dark(img, x, y) != rows[r][std::size_t(c)];
        }
    EXPECT_EQ(wrong, 0);
    // The quiet zone is white, the frame outside the symbol untouched.
    EXPECT_EQ(img.pixel(int(left - scale), int(top + 5)), qRgb(255, 255, 255));
    // The frame starts at 30, so 29 is the first column outside it.
    EXPECT_EQ(img.pixel(29, 100), backdrop);

    // An empty memo draws nothing.
    TRM2DBarCodeDrawing e;
    QImage blank = canvas(100, 100);
    draw(e, blank, QRectF(0, 0, 100, 100), {}, {}, rmbtPDF417);
    EXPECT_EQ(blank, canvas(100, 100));
}
