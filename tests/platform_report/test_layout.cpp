// Preparation: bands over real datasets, page breaks, groups and totals,
// rendered positions and the barcode painters.

#include "helpers.h"

#include "platform/data/sqlquery.h"
#include "platform/report/report_expr.h"
#include "platform/report/report_render.h"
#include "support/db.h"

#include <QPdfWriter>
#include <QTemporaryDir>

using namespace rpt;

namespace {

// Bounding box of the pixels darker than mid-grey.
QRect dark_box(const QImage& img)
{
    // Starts inside out, with the low corner past the image and the high one before it, so the
    // first dark pixel sets all four. If x2 is still -1 after the scan, no pixel was dark and the
    // box is null.
    int x1 = img.width(), y1 = img.height(), x2 = -1, y2 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
    // Both corners belong to the box, so its width is x2 - x1 + 1.
    return x2 < 0 ? QRect() : QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// The darkest grey level within two pixels of a point.
int darkest_near(const QImage& img, int x, int y)
{
    // Looks at a square of five by five pixels, which allows for an edge rounded to a neighbouring
    // pixel. The point has to lie at least two pixels inside the image, as the reads are not
    // clipped.
    int g = 255;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            g = std::min(g, qGray(img.pixel(x + dx, y + dy)));
    return g;
}

// Gives the test that needs a database a suite name of its own, with the connection coming from
// the base class.
class PagedReport : public testsupport::DbTest {};

} // namespace

TEST_F(PagedReport, RowsFlowOverPagesWithHeadersFootersAndTotals)
{
    conn->execute(QStringLiteral("create table items (id integer not null primary key, name varchar(20), "
                                 "amount numeric(18,2))"));
    conn->startTransaction();
    // The amounts run from 1.25 to 100.25, so their sum is 5050 + 100 * 0.25 = 5075.00, the total
    // expected in the summary.
    for (int i = 1; i <= 100; ++i)
        conn->execute(QStringLiteral("insert into items values (:id, :name, :amount)"),
                      testsupport::params({{QStringLiteral("id"), i},
                                           {QStringLiteral("name"), QStringLiteral("物品%1").arg(i)},
                                           {QStringLiteral("amount"), QStringLiteral("%1.25").arg(i)}}));
    conn->commit();
    rv::SqlQuery q(conn.get());
    // The order is part of the test, since the rows are checked by number from page to page.
    q.setSql(QStringLiteral("select id, name, amount from items order by id"));
    q.open();
    // The band refers to the dataset by this name only. It is declared before the report, so it is
    // still there when the report is destroyed.
    ReportDataSet ds(QStringLiteral("RMdbs_M"), &q);

    TRMReport r;
    ReportDesign& d = r.design(); // A4, 10 mm margins
    memo(band(d, BandType::ReportTitle, QStringLiteral("Title"), 50), QStringLiteral("T"), QRectF(0, 0, 300, 30),
         QStringLiteral("物品清单"));
    memo(band(d, BandType::PageHeader, QStringLiteral("Header"), 40), QStringLiteral("H"), QRectF(0, 0, 300, 30),
         QStringLiteral("编号 名称"));
    memo(band(d, BandType::MasterData, QStringLiteral("Rows"), 20, QStringLiteral("RMdbs_M")),
         QStringLiteral("Row"), QRectF(0, 0, 300, 20), QStringLiteral("[ID] [NAME]"));
    // The totals stand in a band that prints once after the last row, so they cover all pages and
    // not just the last one.
    memo(band(d, BandType::ReportSummary, QStringLiteral("Summary"), 25), QStringLiteral("S"), QRectF(0, 0, 300, 20),
         QStringLiteral("合计 [SUM(AMOUNT)] 共[COUNT()]行"));
    // The first page's footer already has to show 3, a number known only when every page has been
    // laid out.
    memo(band(d, BandType::PageFooter, QStringLiteral("Footer"), 30), QStringLiteral("F"), QRectF(0, 0, 300, 20),
         QStringLiteral("第[PAGE#]页/共[TOTALPAGES]页"));
    // Moves to a row in the middle, so that the check at the end can tell a restored position from
    // one left at the first or last row.
    q.setRecNo(40);
    r.prepareReport();

    const PreparedReport& out = r.preparedReport();
    ASSERT_EQ(out.pages.size(), 3u);
    // A4 is 297 mm high. Less the bottom margin of 10 that is 287, and the footer takes the last
    // 30 units above it.
    const double limit = mm_to_units(287) - 30;
    // Title then header on page 1; header alone on the later pages; 46, 48
    // and 6 rows; footer at the foot of every page.
    const int rowsPerPage[] = {46, 48, 6};
    // Runs on across the pages, so a row lost or printed twice at a page break shifts all that
    // follow.
    int next = 1;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const QStringList t = page_texts(out.pages[p]);
        int i = 0;
        if (p == 0) {
            EXPECT_EQ(t[i++], QStringLiteral("物品清单"));
        }
        EXPECT_EQ(t[i++], QStringLiteral("编号 名称"));
        for (int k = 0; k < rowsPerPage[p]; ++k, ++next)
            EXPECT_EQ(t[i++], QStringLiteral("%1 物品%1").arg(next));
        if (p == 2) {
            EXPECT_EQ(t[i++], QStringLiteral("合计 5075.00 共100行"));
        }
        EXPECT_EQ(t[i++], QStringLiteral("第%1页/共3页").arg(p + 1));
        // Every text of the page has been accounted for, so nothing extra was printed.
        EXPECT_EQ(i, t.size());
        for (const PreparedItem& it : out.pages[p].items) {
            if (it.viewName == u"F") {
                // The footer keeps its place at the bottom margin even on the last page, where six
                // rows and the summary leave most of the page blank.
                EXPECT_NEAR(it.rect.top(), mm_to_units(287) - 30, 0.01);
            } else {
                // No other item may reach into the space kept for the footer. The hundredth allows
                // for rounding.
                EXPECT_LE(it.rect.bottom(), limit + 0.01) << it.text.toStdString();
            }
        }
    }
    // The dataset is back where it was.
    EXPECT_EQ(q.recNo(), 40);
}

TEST(ReportLayout, GroupsCloseWithTheirTotals)
{
    rv::ClientDataset sales;
    sales.addFieldDef(QStringLiteral("CUST"), rv::FieldType::String, 10);
    sales.addFieldDef(QStringLiteral("AREA"), rv::FieldType::String, 10);
    sales.addFieldDef(QStringLiteral("AMOUNT"), rv::FieldType::Decimal, 18, false, 2);
    sales.createDataSet();
    // The rows come sorted by customer and area. The area stays the same from the third row to the
    // fourth while the customer changes, so the inner group has to close with the outer one and
    // not only on a change of its own value.
    const char* rows[][3] = {{"甲", "东", "1.10"}, {"甲", "东", "2.20"}, {"甲", "西", "3.30"},
                             {"乙", "西", "4.40"}, {"乙", "西", "5.50"}, {"丙", "南", "6.60"}};
    for (const auto& row : rows)
        sales.appendRecord({QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), QString::fromUtf8(row[2])});
    ReportDataSet ds(QStringLiteral("RMdbs_M"), &sales);

    TRMReport r;
    ReportDesign& d = r.design();
    Band* outer = band(d, BandType::GroupHeader, QStringLiteral("G1"), 20);
    // Written as a bare name here and in brackets for the inner group: both forms have to work as
    // a condition.
    outer->condition = QStringLiteral("CUST");
    memo(outer, QStringLiteral("GH1"), QRectF(0, 0, 200, 20), QStringLiteral("客户 [CUST]"));
    Band* inner = band(d, BandType::GroupHeader, QStringLiteral("G2"), 20);
    inner->condition = QStringLiteral("[AREA]");
    memo(inner, QStringLiteral("GH2"), QRectF(0, 0, 200, 20), QStringLiteral("地区 [AREA]"));
    memo(band(d, BandType::MasterData, QStringLiteral("Rows"), 20, QStringLiteral("RMdbs_M")), QStringLiteral("R"),
         QRectF(0, 0, 200, 20), QStringLiteral("[AMOUNT]"));
    // The footers stand in the reverse order of the headers, inner first, as the groups close from
    // the inside out.
    memo(band(d, BandType::GroupFooter, QStringLiteral("GF2"), 20), QStringLiteral("F2"), QRectF(0, 0, 200, 20),
         QStringLiteral("地区小计 [SUM(AMOUNT)]"));
    // Printed when the next customer's row is already known, yet CUST must still be that of the
    // group being closed. The sum and the count start again for each customer: 6.60 over three
    // rows, then 9.90 over two.
    memo(band(d, BandType::GroupFooter, QStringLiteral("GF1"), 20), QStringLiteral("F1"), QRectF(0, 0, 200, 20),
         QStringLiteral("[CUST]小计 [SUM(AMOUNT)] [COUNT()]笔 最大[MAX(AMOUNT)]"));
    // The totals of the whole report are not reset by the groups: 23.10 over six rows, an average
    // of 3.85.
    memo(band(d, BandType::ReportSummary, QStringLiteral("S"), 20), QStringLiteral("S1"), QRectF(0, 0, 200, 20),
         QStringLiteral("总计 [SUM(AMOUNT)] 平均[FORMATFLOAT('0.00', AVG(AMOUNT))]"));
    r.prepareReport();
    // One line for each printed text, so the whole order of headers, rows and footers is checked
    // in one comparison.
    EXPECT_EQ(all_texts(r.preparedReport()).join(u'\n'), QStringLiteral(R"(客户 甲
地区 东
1.10
2.20
地区小计 3.30
地区 西
3.30
地区小计 3.30
甲小计 6.60 3笔 最大3.30
客户 乙
地区 西
4.40
5.50
地区小计 9.90
乙小计 9.90 2笔 最大5.50
客户 丙
地区 南
6.60
地区小计 6.60
丙小计 6.60 1笔 最大6.60
总计 23.10 平均3.85)"));
}

TEST(ReportLayout, MasterDetailBillsEachOnTheirPage)
{
    BillData data;
    data.addBill(QStringLiteral("SO-001"), QStringLiteral("甲"));
    data.addBill(QStringLiteral("SO-002"), QStringLiteral("乙"));
    // The lines are added out of order and mixed between the bills. They have to print under their
    // own bill and by line number.
    data.addLine(QStringLiteral("SO-002"), 1, QStringLiteral("螺母"), QStringLiteral("10"), QStringLiteral("0.5"));
    data.addLine(QStringLiteral("SO-001"), 2, QStringLiteral("垫片"), QStringLiteral("1"), QStringLiteral("2"));
    data.addLine(QStringLiteral("SO-001"), 1, QStringLiteral("螺丝"), QStringLiteral("3"), QStringLiteral("1.5"));
    // Comes after all rows are in. From here on the lines follow the current bill, which the two
    // pages below show.
    data.link();

    TRMReport r;
    ReportDesign& d = r.design();
    Band* m = band(d, BandType::MasterData, QStringLiteral("Bill"), 30, QStringLiteral("RMdbs_M"));
    // The break comes after the bill's detail lines, not straight after the master band. The last
    // bill must not leave an empty page behind it, so two bills give two pages.
    m->newPageAfter = true;
    memo(m, QStringLiteral("No"), QRectF(0, 0, 300, 20), QStringLiteral("单号 [BILL_NO] [CUST]"));
    // LINE# counts the rows of the detail band and starts again at 1 for the second bill.
    memo(band(d, BandType::DetailData, QStringLiteral("Line"), 20, QStringLiteral("RMdbs_D")), QStringLiteral("L"),
         QRectF(0, 0, 300, 20), QStringLiteral("[LINE#]. [ITEM] [QTY*PRICE]"));
    r.prepareReport();
    ASSERT_EQ(r.preparedReport().pages.size(), 2u);
    EXPECT_EQ(page_texts(r.preparedReport().pages[0]),
              (QStringList{QStringLiteral("单号 SO-001 甲"), QStringLiteral("1. 螺丝 4.50000000"),
                           QStringLiteral("2. 垫片 2.00000000")}));
    EXPECT_EQ(page_texts(r.preparedReport().pages[1]),
              (QStringList{QStringLiteral("单号 SO-002 乙"), QStringLiteral("1. 螺母 5.00000000")}));
}

TEST(ReportLayout, StretchingMemoGrowsItsBand)
{
    TRMReport r;
    ReportDesign& d = r.design();
    // No dataset is named, and the band prints once, which gives one item here and one from the
    // summary.
    Band* b = band(d, BandType::MasterData, QStringLiteral("B"), 20);
    // The text is far wider than 60 units and holds no spaces, so it has to break between Chinese
    // characters.
    MemoView* m = memo(b, QStringLiteral("Long"), QRectF(0, 0, 60, 20),
                       QStringLiteral("很长的一段文字需要换行显示才能全部看到其中的内容"));
    m->stretch = true;
    memo(band(d, BandType::ReportSummary, QStringLiteral("S"), 20), QStringLiteral("After"), QRectF(0, 0, 60, 20),
         QStringLiteral("后"));
    r.prepareReport();
    const auto& items = r.preparedReport().pages[0].items;
    ASSERT_EQ(items.size(), 2u);
    // More than twice the height of 20 it has in the design.
    EXPECT_GT(items[0].rect.height(), 40);
    // The summary starts where the grown memo ends. Had the band kept its height of 20, the two
    // would overlap.
    EXPECT_NEAR(items[1].rect.top(), items[0].rect.bottom(), 0.01);
}

TEST(ReportLayout, AViewMovedAndSavedRendersMoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("moved.rmf"));
    {
        // This report is gone before the first render, so all that is drawn has to come from the
        // file.
        TRMReport r;
        Band* b = band(r.design(), BandType::ReportTitle, QStringLiteral("T"), 100);
        auto f = std::make_unique<FrameView>();
        f->name = QStringLiteral("Box");
        f->rect = QRectF(50, 30, 40, 20);
        // Filled black, so that dark_box finds the whole frame and not just thin lines.
        f->frame.fill = Qt::black;
        b->addView(std::move(f));
        r.saveToFile(path);
    }
    // Loads the file afresh each time, so the second picture shows what was saved and not an
    // object still in memory.
    const auto render = [&] {
        TRMReport r;
        r.loadFromFile(path);
        r.prepareReport();
        // At 96 dots per inch a pixel is one report unit, so design positions can be compared with
        // pixels directly.
        return dark_box(render_page_image(r.preparedReport().pages[0], 96));
    };
    const QRect before = render();
    // 10 mm are 37.8 units, rounded to 38. The title is the first band and starts at the margin,
    // so the box is expected near 38 + 50 = 88 from the left and 38 + 30 = 68 from the top.
    const int margin = qRound(mm_to_units(10));
    EXPECT_NEAR(before.left(), margin + 50, 1);
    EXPECT_NEAR(before.top(), margin + 30, 1);
    EXPECT_NEAR(before.width(), 40, 2);
    {
        TRMReport r;
        r.loadFromFile(path);
        r.design().findView(QStringLiteral("Box"))->rect.translate(25, 15);
        r.saveToFile(path);
    }
    const QRect after = render();
    EXPECT_NEAR(after.left() - before.left(), 25, 1);
    EXPECT_NEAR(after.top() - before.top(), 15, 1);
    // The move changes the place only. A size that differs would mean the rectangle was altered on
    // saving or loading.
    EXPECT_EQ(after.size(), before.size());
}

TEST(ReportLayout, BarcodesDrawThroughTheRegisteredPainter)
{
    TRMReport r;
    Band* b = band(r.design(), BandType::ReportTitle, QStringLiteral("T"), 100);
    auto qr = std::make_unique<TRM2DBarCodeView>();
    qr->name = QStringLiteral("QR");
    qr->BarCodeType = rmbtQRCode;
    qr->rect = QRectF(10, 10, 80, 60);
    // Blanks at both ends and an empty last line, to tell the trimmed text apart from the lines,
    // which are handed on as they are.
    qr->memo = QStringList{QStringLiteral(" 单号"), QStringLiteral("[1+1]  "), QString()};
    qr->MaxiCodeBarcode.quietZone = 2;
    // The pointer is kept to compare the slot below with that of the view in the design.
    auto* qrView = static_cast<TRM2DBarCodeView*>(b->addView(std::move(qr)));
    auto code = std::make_unique<BarCodeView>();
    code->name = QStringLiteral("C");
    code->rect = QRectF(100, 10, 120, 40);
    code->memo = QStringLiteral("AB-[1+2]");
    code->setBarWidth(0.33);
    b->addView(std::move(code));
    // Prepared once, before any painter is set. The same pages are then drawn with and without
    // painters, so the painter is chosen when drawing.
    r.prepareReport();

    // Nothing registered: a plain frame where each code goes.
    register_barcode_painter(QStringLiteral("qrcode"), {});
    register_barcode_painter(QStringLiteral("1d"), {});
    QImage plain = render_page_image(r.preparedReport().pages[0], 96);
    const int m = qRound(mm_to_units(10));
    EXPECT_LT(darkest_near(plain, m + 10, m + 40), 128);  // left edge of the QR frame
    EXPECT_LT(darkest_near(plain, m + 100, m + 30), 128); // left edge of the 1D frame
    // The frame ends at m + 70 and the square looked at begins at m + 73, so it must be white
    // throughout.
    EXPECT_EQ(darkest_near(plain, m + 50, m + 75), 255);  // under the QR frame

    std::vector<BarcodeDraw> seen;
    // Keeps a copy of each request and fills its rectangle. The list is captured by reference, so
    // the painters must be taken out before this test ends.
    const auto record = [&](QPainter& p, const BarcodeDraw& d) {
        seen.push_back(d);
        p.fillRect(d.rect, Qt::black);
    };
    register_barcode_painter(QStringLiteral("qrcode"), record);
    register_barcode_painter(QStringLiteral("1d"), record);
    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("codes.pdf")));
    pdf.setResolution(600);
    // Draws the page to the PDF first and to an image after it, and the checks on seen rely on
    // that order.
    print_pages(r.preparedReport(), pdf, {1}, true);
    render_page_image(r.preparedReport().pages[0], 96);
    register_barcode_painter(QStringLiteral("qrcode"), {});
    register_barcode_painter(QStringLiteral("1d"), {});

    // Two codes drawn twice: indexes 0 and 1 are the QR and the 1D code of the PDF, 2 and 3 the
    // same two of the image.
    ASSERT_EQ(seen.size(), 4u);
    const BarcodeDraw& q = seen[0];
    EXPECT_EQ(q.kind, QStringLiteral("qrcode"));
    // The text joins the lines with a carriage return and line feed, and the blanks and the empty
    // line at the ends are gone. The field [1+1] was already worked out to 2.
    EXPECT_EQ(q.text, QStringLiteral("单号\r\n2"));
    EXPECT_EQ(q.lines, (QStringList{QStringLiteral(" 单号"), QStringLiteral("2  "), QString()}));
    EXPECT_EQ(q.maxi.quietZone, 2);
    // The same slot as in the design, not a copy, so what a painter reaches through it belongs to
    // the view itself.
    EXPECT_EQ(q.slot, qrView->slot.get());
    EXPECT_TRUE(q.printing);
    EXPECT_DOUBLE_EQ(q.deviceDpi, 600);
    // The rectangle is in device dots: 80 units at 600 dots per inch are 80 * 600 / 96 = 500. The
    // unit rectangle keeps the design size of 80 by 60 on any device.
    EXPECT_NEAR(q.rect.width(), 80 * 600 / 96.0, 0.01);
    EXPECT_EQ(q.unitRect.size(), QSizeF(80, 60));
    const BarcodeDraw& c = seen[1];
    EXPECT_EQ(c.kind, QStringLiteral("1d"));
    // The symbology was never set above, so this is the default of a new view.
    EXPECT_EQ(c.symbology, QStringLiteral("Code128"));
    EXPECT_EQ(c.text, QStringLiteral("AB-3"));
    EXPECT_DOUBLE_EQ(c.barWidthMm, 0.33);
    // The same page drawn to an image is not a print, so a painter can tell the two apart and gets
    // the image's 96 dots per inch.
    EXPECT_FALSE(seen[2].printing);
    EXPECT_DOUBLE_EQ(seen[2].deviceDpi, 96);
}
