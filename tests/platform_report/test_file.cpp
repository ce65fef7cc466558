// Report files: what is saved comes back the same, and anything that is not a
// report file of ours is refused with a message naming the file.

#include "helpers.h"

#include "support/child_test.h"
#include "support/peak_memory.h"
#include "support/picture_reports.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace rpt;

namespace {

// A design using every band type and view kind with settings off their defaults.
ReportDesign full_design()
{
    // RefusesWhatIsNotOurs alters the saved form of this design by replacing pieces of its text,
    // such as height="21", left="5.5" and type="PageHeader". A value changed here has to be
    // changed there too, or the replacement finds nothing and the file stays good.
    ReportDesign d;
    d.page.widthMm = 241;
    d.page.heightMm = 140;
    d.page.landscape = true;
    d.page.leftMm = 5.5;
    d.page.topMm = 6;
    d.page.rightMm = 7;
    d.page.bottomMm = 8;
    // The order matters to the tests: index 2 is looked up as the group header and index 3 as the
    // master band.
    const BandType types[] = {BandType::ReportTitle,  BandType::PageHeader,  BandType::GroupHeader,
                              BandType::MasterData,   BandType::DetailData,  BandType::GroupFooter,
                              BandType::ReportSummary, BandType::PageFooter};
    int n = 0;
    for (BandType t : types) {
        ++n;
        // The count starts at 1, so the names run from Band1 to Band8 and the heights from 21 to
        // 28. No two bands share a height.
        Band* b = band(d, t, QStringLiteral("Band%1").arg(n), 20 + n);
        if (t == BandType::MasterData)
            b->dataSet = QStringLiteral("RMdbs_M");
        if (t == BandType::GroupHeader)
            b->condition = QStringLiteral("[RMdbs_M.\"CUST\"]");
        if (t == BandType::MasterData)
            b->newPageAfter = true;
    }
    // The fourth type of the list, the master band. It carries one view of each kind.
    Band* b = d.findBand(QStringLiteral("Band4"));
    // The line break, angle brackets, ampersand and both quotes all need care in XML and have to
    // come back unchanged.
    MemoView* m = memo(b, QStringLiteral("Memo1"), QRectF(1.5, 2, 100, 18), QStringLiteral("单号 [BILL_NO]\n<&>\"'"));
    m->font.family = QStringLiteral("Noto Serif CJK SC");
    m->font.size = 12.5;
    m->font.bold = m->font.italic = m->font.underline = true;
    m->font.color = QColor(10, 20, 30);
    m->hAlign = HAlign::Right;
    m->vAlign = VAlign::Bottom;
    m->wordWrap = false;
    m->stretch = true;
    m->displayFormat = QStringLiteral("#,##0.00");
    // The sides alternate between on and off, so sides swapped on the way would show. The fill is
    // half transparent, which a colour saved without its alpha would lose.
    m->frame = FrameStyle{true, false, true, false, 2.5, QColor(1, 2, 3), QColor(200, 100, 50, 128)};
    m->script = QStringLiteral("if [BILL_NO] = 'x' then Visible := false");
    m->visible = false;
    auto pic = std::make_unique<PictureView>();
    pic->name = QStringLiteral("Picture1");
    pic->rect = QRectF(120, 0, 40, 20);
    // A tiny image of pure red. The pixel is compared exactly after loading, so the picture has to
    // be stored without loss.
    pic->picture = QImage(4, 3, QImage::Format_RGB32);
    pic->picture.fill(QColor(255, 0, 0));
    pic->mode = PictureMode::Center;
    pic->dataField = QStringLiteral("RMdbs_M.LOGO");
    b->addView(std::move(pic));
    auto line = std::make_unique<LineView>();
    line->name = QStringLiteral("Line1");
    // A line lying flat has no height, and a rectangle that counts as empty must still be saved
    // with its position and width.
    line->rect = QRectF(0, 19, 300, 0);
    line->penWidth = 3;
    line->color = Qt::blue;
    b->addView(std::move(line));
    auto frame = std::make_unique<FrameView>();
    frame->name = QStringLiteral("Frame1");
    frame->rect = QRectF(0, 0, 50, 10);
    b->addView(std::move(frame));
    auto code = std::make_unique<BarCodeView>();
    code->name = QStringLiteral("BarCode1");
    code->rect = QRectF(200, 0, 100, 20);
    code->symbology = QStringLiteral("Code39");
    code->memo = QStringLiteral("[BILL_NO]");
    // Goes through the setter, which keeps 0.33 because it is not above the limit of 10.
    code->setBarWidth(0.33);
    code->barToSpaceRatio = 2;
    code->showText = false;
    code->background = QColor(250, 250, 240);
    b->addView(std::move(code));
    auto qr = std::make_unique<TRM2DBarCodeView>();
    qr->name = QStringLiteral("QR1");
    qr->rect = QRectF(310, 0, 60, 60);
    qr->BarCodeType = rmbtQRCode;
    // All three settings are read back one by one in the round trip: the quiet zone, the automatic
    // scaling and the alignment.
    qr->MaxiCodeBarcode = MaxiCodeSettings{2, false, HAlign::Left};
    qr->memo = QStringList{QStringLiteral("[BILL_NO]"), QStringLiteral("第二行")};
    b->addView(std::move(qr));
    return d;
}

// Puts the bytes in a file of the test's directory and returns its full path. The file is closed
// when f goes out of scope, so the content is on disk before the caller loads it.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

} // namespace

// Compares twice on purpose. Equal XML covers all that is written, but a setting the writer leaves
// out would be missing from both sides, so the loaded objects are also checked directly.
TEST(ReportFile, RoundTripKeepsEverySetting)
{
    QTemporaryDir dir;
    TRMReport r;
    r.design() = full_design();
    const QString path = dir.filePath(QStringLiteral("bill.rmf"));
    r.saveToFile(path);

    TRMReport back;
    back.loadFromFile(path);
    EXPECT_EQ(back.fileName(), path);
    EXPECT_EQ(report_to_xml(back.design()), report_to_xml(r.design()));
    const ReportDesign& d = back.design();
    EXPECT_EQ(d.page, r.design().page);
    // Stops the test here if bands are missing, as the next lines index into the list.
    ASSERT_EQ(d.bands().size(), 8u);
    EXPECT_EQ(d.bands()[2]->condition, QStringLiteral("[RMdbs_M.\"CUST\"]"));
    EXPECT_TRUE(d.bands()[3]->newPageAfter);
    // The lookup gives the base type. The cast relies on full_design, where Memo1 is a memo.
    auto* m = static_cast<MemoView*>(d.findView(QStringLiteral("Memo1")));
    const auto* orig = static_cast<MemoView*>(r.design().findView(QStringLiteral("Memo1")));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->memo, orig->memo);
    EXPECT_EQ(m->font, orig->font);
    EXPECT_EQ(m->frame, orig->frame);
    EXPECT_EQ(m->rect, orig->rect);
    EXPECT_EQ(m->script, orig->script);
    EXPECT_FALSE(m->visible);
    EXPECT_TRUE(m->stretch);
    auto* pic = static_cast<PictureView*>(d.findView(QStringLiteral("Picture1")));
    // Any pixel would do, since the picture was filled with one colour.
    EXPECT_EQ(pic->picture.pixelColor(1, 1), QColor(255, 0, 0));
    EXPECT_EQ(pic->mode, PictureMode::Center);
    auto* code = static_cast<BarCodeView*>(d.findView(QStringLiteral("BarCode1")));
    EXPECT_DOUBLE_EQ(code->barWidth(), 0.33);
    EXPECT_EQ(code->symbology, QStringLiteral("Code39"));
    auto* qr = static_cast<TRM2DBarCodeView*>(d.findView(QStringLiteral("QR1")));
    EXPECT_EQ(qr->BarCodeType, rmbtQRCode);
    EXPECT_EQ(qr->MaxiCodeBarcode.quietZone, 2);
    EXPECT_FALSE(qr->MaxiCodeBarcode.autoScale);
    EXPECT_EQ(qr->MaxiCodeBarcode.alignment, HAlign::Left);
    EXPECT_EQ(qr->memo.size(), 2);
}

// The bound itself is allowed: 10 is kept as it is, while 12 is not taken and the width reads
// 0.264.
TEST(ReportFile, BarWidthAboveTenMillimetresIsTakenForASlip)
{
    BarCodeView v;
    v.setBarWidth(12);
    EXPECT_DOUBLE_EQ(v.barWidth(), 0.264);
    v.setBarWidth(10);
    EXPECT_DOUBLE_EQ(v.barWidth(), 10);
}

TEST(ReportFile, RefusesWhatIsNotOurs)
{
    QTemporaryDir dir;
    const QByteArray good = report_to_xml(full_design());
    QByteArray random(4000, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator gen(7);
    for (char& c : random)
        c = char(gen.bounded(256));
    // Each bad file starts as a copy of the good one and differs in one place, so the refusal can
    // only come from that place. The replacement works on the copy and leaves good as it was.
    QByteArray later = good;
    later.replace("version=\"1\"", "version=\"9\"");
    QByteArray badNumber = good;
    badNumber.replace("height=\"21\"", "height=\"abc\"");
    QByteArray infinite = good;
    // Qt reads inf as a number, so a check that the text parses is not enough. The value has to be
    // finite as well.
    infinite.replace("height=\"21\"", "height=\"inf\"");
    QByteArray badBand = good;
    badBand.replace("type=\"PageHeader\"", "type=\"Sideways\"");
    QByteArray badKind = good;
    badKind.replace("kind=\"Frame\"", "kind=\"Hologram\"");
    QByteArray margins = good;
    // The page is 241 by 140 mm, so a left margin of 500 leaves no room on it whichever way it
    // lies. The number is well formed, and only its size against the page is wrong.
    margins.replace("left=\"5.5\"", "left=\"500\"");
    // The third member is a piece of the message that names the cause, such as the bad value
    // itself, so that a refusal for some other reason does not pass.
    struct Case {
        const char* name;
        QByteArray data;
        const char* why;
    } cases[] = {
        {"empty.rmf", QByteArray(), ""},
        {"half.rmf", good.left(good.size() / 2), ""},
        {"cut.rmf", good.left(good.size() - 3), ""},
        {"random.rmf", random, ""},
        {"html.rmf", "<html><body>report</body></html>", "不是本程序的报表格式"},
        {"nover.rmf", "<rv-report><page/></rv-report>", "版本"},
        {"later.rmf", later, "版本 9"},
        {"badnumber.rmf", badNumber, "abc"},
        {"infinite.rmf", infinite, "inf"},
        {"badband.rmf", badBand, "Sideways"},
        {"badkind.rmf", badKind, "Hologram"},
        {"margins.rmf", margins, "页边距"},
        {"trailing.rmf", good + "<rv-report version=\"1\"/>", ""},
        {"foreignchild.rmf", "<rv-report version=\"1\"><script>x</script></rv-report>", "script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(dir, QString::fromLatin1(c.name), c.data);
        TRMReport r;
        // Loading into a report that already holds eight bands shows whether a failed load has
        // touched it. Into an empty report such damage would go unseen.
        r.design() = full_design();
        QString message;
        try {
            r.loadFromFile(path);
        } catch (const ReportError& e) {
            message = e.message();
        }
        // A load that raised nothing leaves message empty, so this check fails for a file wrongly
        // accepted.
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.why))) << message.toStdString();
        // A refused file leaves the report as it was.
        EXPECT_EQ(r.design().bands().size(), 8u);
    }
    TRMReport r;
    try {
        r.loadFromFile(dir.filePath(QStringLiteral("absent.rmf")));
        // Reached only when loading a file that does not exist raised no error.
        ADD_FAILURE();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("absent.rmf")));
    }
}

// Run as a child by the test below: loads the report named in the
// environment and tells what it was told and how far its memory rose.
TEST(ReportFile, DISABLED_LargePicturesChild)
{
    // Made before the report is, so that the rise is counted from a start without one.
    const testsupport::PeakMemory memory;
    // Declared outside the block, because the report inside it is gone by the time the result is
    // printed.
    QString told;
    {
        TRMReport r;
        try {
            r.loadFromFile(qEnvironmentVariable("RV_TEST_RMF"));
            told = QStringLiteral("loaded");
        } catch (const ReportError& e) {
            told = e.message();
        }
    }
    // The parent finds these two lines by the words at their start, among whatever else the test
    // program prints. A change to either word has to be made on both sides.
    printf("TOLD %s\nRISE %ld\n", told.toUtf8().constData(), memory.rise_kb());
    // Output to a pipe is buffered, so the lines are pushed out at once and do not wait for the
    // process to end.
    fflush(stdout);
}

// Report files of a few hundred kilobytes holding pictures each under the
// image reader's own limit, which decoded would take up to a gigabyte. The
// pictures are weighed at the size the decoder makes of them (16 bits a
// channel take twice the bytes of 8, grey a quarter), and the file is
// refused once those read pass the report's total, before the next is
// decoded.
TEST(ReportFile, PicturesAreBoundedInTotal)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int side, bits, colour; // of each picture: PNG depth and colour type
        int pictures;
        // Either the word loaded or the end of the refusal message. A QString and not a literal,
        // as some messages are built with the library's limit in them.
        QString told;
    };
    // Qt's limit for one decoded image, in megabytes. It is asked for at run time because it can
    // be set from the environment, and the messages name it.
    const qint64 library_mb = QImageReader::allocationLimit();
    // Sizes are bytes over 1048576, rounded up. A 5700 square at 4 bytes a pixel is just under 124
    // MB, so one loads and the second brings 248, past 192. A 3500 square at 8 bytes is about 93.5
    // MB: two make 187 and pass, the third makes 281. Grey at one byte is 31 MB each, so four stay
    // at 124. For a single picture, 12000 squared at 4 bytes gives 550 and 4400 squared at 8 bytes
    // gives 148.
    const Case cases[] = {
        {"eight of 5700 RGB", 5700, 8, 2, 8,
         "报表的图片过大:到对象 Picture2 (5700×5700) 为止图片合计需要约 248 MB 内存,超过上限 192 MB"},
        {"one of 5700 RGB", 5700, 8, 2, 1, "loaded"},
        {"four of 3500 RGB at 16 bits", 3500, 16, 2, 4,
         "报表的图片过大:到对象 Picture3 (3500×3500) 为止图片合计需要约 281 MB 内存,超过上限 192 MB"},
        {"four of 3500 RGBA at 16 bits", 3500, 16, 6, 4,
         "报表的图片过大:到对象 Picture3 (3500×3500) 为止图片合计需要约 281 MB 内存,超过上限 192 MB"},
        {"four of 5700 grey", 5700, 8, 0, 4, "loaded"},
        // Counted at 17 MB, at a bit a pixel, but refused by the image
        // library, which weighs every picture at four bytes a pixel.
        {"one of 12000 palette at 1 bit", 12000, 1, 3, 1,
         QStringLiteral("报表的图片过大:对象 Picture1 (12000×12000) 需要约 550 MB 内存,超过单张图片的上限 %1 MB").arg(library_mb)},
        {"one of 4000 palette at 1 bit", 4000, 1, 3, 1, "loaded"},
        // And at eight bytes a pixel, as decoded, one of 16 bits a channel.
        {"one of 4400 RGB at 16 bits", 4400, 16, 2, 1,
         QStringLiteral("报表的图片过大:对象 Picture1 (4400×4400) 需要约 148 MB 内存,超过单张图片的上限 %1 MB").arg(library_mb)},
        // Just past the library's limit: told as past it, rounded up.
        {"one of 5793 RGB", 5793, 8, 2, 1,
         QStringLiteral("报表的图片过大:对象 Picture1 (5793×5793) 需要约 %1 MB 内存,超过单张图片的上限 %2 MB")
             .arg((qint64(5793) * 4 * 5793 + (1 << 20) - 1) >> 20)
             .arg(library_mb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString png = dir.filePath(QStringLiteral("picture.png"));
        // A picture of one flat colour packs down to very little, which is how a small file comes
        // to hold so much.
        testsupport::write_flat_png(png, c.side, c.side, c.bits, c.colour);
        const QString file = testsupport::write_picture_report(dir.path(), QStringLiteral("pictures.rmf"), png,
                                                               c.pictures);
        // Keeps the case honest: the file must be small, so that its pictures are refused for
        // their decoded size and not for the file's length.
        EXPECT_LT(QFileInfo(file).size(), 3'000'000);
        // Each load runs in a process of its own. In a shared one, memory used by an earlier case
        // would hide or swell the rise of a later one.
        const testsupport::ChildTest child = testsupport::run_child_test(
            QStringLiteral("ReportFile.DISABLED_LargePicturesChild"), {{QStringLiteral("RV_TEST_RMF"), file}}, 180000);
        ASSERT_TRUE(child.ended) << "the load did not end";
        const QString out = child.out;
        // Only the end of the output is shown, where the cause of a failed child is likely to be.
        ASSERT_EQ(child.exit_code, 0) << out.right(2000).toStdString();
        QString told;
        // Stays at -1 when the child printed no RISE line, and the check for zero or more below
        // then fails.
        long rise_kb = -1;
        for (const QString& line : out.split(u'\n')) {
            if (line.startsWith(QStringLiteral("TOLD ")))
                told = line.mid(5);
            else if (line.startsWith(QStringLiteral("RISE ")))
                rise_kb = line.mid(5).toLong();
        }
        // Only the end is compared, so the message may begin with other words.
        EXPECT_TRUE(told.endsWith(c.told)) << told.toStdString();
        // A file that is only too large is not told as unreadable.
        EXPECT_FALSE(told.contains(QStringLiteral("无法读取"))) << told.toStdString();
        // The sanitizer needs much memory for its own records, so the rise would say nothing about
        // the pictures.
        if (!testsupport::under_address_sanitizer) {
            EXPECT_GE(rise_kb, 0);
            // Within the report's total, and a little over for the reading.
            EXPECT_LT(rise_kb, 200 * 1024);
        }
    }
}
