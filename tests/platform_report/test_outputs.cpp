// Outputs read back by tools the program did not write: pdftotext and
// pdftoppm for PDF, ImageMagick's identify for JPEG, openpyxl for xlsx; and
// prepared reports saved and loaded.

#include "helpers.h"

#include "platform/report/report_render.h"

#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <QTextLayout>

using namespace rpt;

namespace {

// The helper scripts run with the interpreter at this fixed path, so openpyxl has to be installed
// for that Python, whatever python3 comes first on the PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");

// A master/detail report with two bills, already prepared when a test body starts. Google Test
// builds a new fixture for each test, so a test may add lines or prepare again without touching
// the others.
struct OutputFixture : ::testing::Test {
    BillData data;
    TRMReport report;
    // Holds the files a test writes and is deleted with them when the fixture is destroyed.
    QTemporaryDir dir;

    void SetUp() override
    {
        data.addBill(QStringLiteral("SO-2024-0007"), QStringLiteral("华东贸易公司"));
        data.addBill(QStringLiteral("SO-2024-0008"), QStringLiteral("北方机械厂"));
        // The figures are chosen so that every amount can be checked by hand: 12 * 3.5 = 42, 4 *
        // 0.25 = 1 and 2 * 88 = 176, which sum to 219.
        data.addLine(QStringLiteral("SO-2024-0007"), 1, QStringLiteral("不锈钢螺丝"), QStringLiteral("12"),
                     QStringLiteral("3.5"));
        data.addLine(QStringLiteral("SO-2024-0007"), 2, QStringLiteral("垫片"), QStringLiteral("4"),
                     QStringLiteral("0.25"));
        data.addLine(QStringLiteral("SO-2024-0008"), 1, QStringLiteral("轴承"), QStringLiteral("2"),
                     QStringLiteral("88"));
        data.link();
        ReportDesign& d = report.design();
        memo(band(d, BandType::ReportTitle, QStringLiteral("Title"), 40), QStringLiteral("T"), QRectF(0, 0, 400, 30),
             QStringLiteral("销售单"));
        Band* m = band(d, BandType::MasterData, QStringLiteral("Bill"), 30, QStringLiteral("RMdbs_M"));
        // Gives each bill its own page. With two bills the report has exactly two pages, and the
        // page counts, the form feeds and the JPEG file names expected below all depend on it.
        m->newPageAfter = true;
        memo(m, QStringLiteral("No"), QRectF(0, 0, 200, 24), QStringLiteral("[BILL_NO]"));
        memo(m, QStringLiteral("Cust"), QRectF(200, 0, 300, 24), QStringLiteral("客户:[CUST]"));
        Band* l = band(d, BandType::DetailData, QStringLiteral("Line"), 24, QStringLiteral("RMdbs_D"));
        memo(l, QStringLiteral("Item"), QRectF(0, 0, 200, 24), QStringLiteral("[ITEM]"));
        MemoView* amount = memo(l, QStringLiteral("Amount"), QRectF(200, 0, 120, 24), QStringLiteral("[QTY*PRICE]"));
        // The format governs the printed text only: the PDF test looks for "42.00", while the
        // spreadsheet test expects the same cell to hold the number 42.
        amount->displayFormat = QStringLiteral("0.00");
        amount->hAlign = HAlign::Right;
        // A black line on all four sides. The PDF test looks for the left one in the rendered
        // page, so moving or removing it breaks that test.
        amount->frame = FrameStyle{true, true, true, true, 1, Qt::black, Qt::transparent};
        memo(band(d, BandType::ReportSummary, QStringLiteral("Sum"), 24), QStringLiteral("Total"),
             QRectF(200, 0, 120, 24), QStringLiteral("[SUM(QTY*PRICE)]"));
        // The prepared pages reflect the data as it stands at this call; a test that adds lines
        // afterwards has to link and prepare again before it exports.
        report.prepareReport();
    }
};

} // namespace

TEST_F(OutputFixture, PdfReadsBackWithItsTextsAndPages)
{
    ASSERT_EQ(report.preparedReport().pages.size(), 2u);
    const QString pdf = dir.filePath(QStringLiteral("bill.pdf"));
    report.exportToPdf(pdf);
    // The final "-" makes pdftotext write to standard output, which is where the result's text
    // comes from; -layout keeps the columns in their printed arrangement.
    const ToolResult text = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.code, 0);
    const QString s = QString::fromUtf8(text.out);
    // The last three amounts cover a line, another bill's line and the total: 176.00 is 2 * 88,
    // and 219.00 also includes the 1.00 of the line that is not listed here.
    for (const char* expected :
         {"销售单", "SO-2024-0007", "客户:华东贸易公司", "不锈钢螺丝", "42.00", "SO-2024-0008", "客户:北方机械厂",
          "轴承", "176.00", "219.00"})
        EXPECT_TRUE(s.contains(QString::fromUtf8(expected))) << expected;
    // pdftotext ends each page with a form feed, the last one too, so the count equals the number
    // of pages and not one less.
    EXPECT_EQ(s.count(u'\f'), 2); // two pages

    // The page size and the text's place survive a rendering by another program.
    const ToolResult info = run_tool(QStringLiteral("pdfinfo"), {pdf});
    // A4 is 210 by 297 mm, about 595.3 by 841.9 points; the check wants the size in whole points.
    EXPECT_TRUE(QString::fromUtf8(info.out).contains(QStringLiteral("595 x 842 pts"))) << info.out.toStdString();
    const QString png = dir.filePath(QStringLiteral("page"));
    // Only page 1 is rendered. pdftoppm takes a name prefix and appends the page number itself,
    // hence "page-1.png" below; for a document of ten or more pages it would pad the number with
    // zeros.
    ASSERT_EQ(run_tool(QStringLiteral("pdftoppm"),
                       {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"), QStringLiteral("1"),
                        QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), pdf, png})
                  .code,
              0);
    QImage page(png + QStringLiteral("-1.png"));
    ASSERT_FALSE(page.isNull());
    // 210 mm at 96 dots per inch is 210 / 25.4 * 96 = 793.7 pixels; the tolerance absorbs the
    // rounding of the page size.
    EXPECT_NEAR(page.width(), 794, 2);
    // The frame of the first amount: its left line at margin + 200 units.
    const int x = qRound(mm_to_units(10) + 200);
    // Skips the title band (40) and the bill band (30), then goes half way down the 24 high line
    // band. At mid-height the samples cross only the vertical line and miss the horizontal ones.
    // At 96 dots per inch a report unit is one pixel, so the point is about (238, 120).
    const int y = qRound(mm_to_units(10) + 40 + 30 + 12);
    // Starts at white and keeps the darkest of five neighbouring pixels, since the other program
    // may place or smooth the line a pixel or so away from the computed column.
    int darkest = 255;
    for (int dx = -2; dx <= 2; ++dx)
        darkest = std::min(darkest, qGray(page.pixel(x + dx, y)));
    EXPECT_LT(darkest, 128);
}

// The CJK font draws many ideographs with the glyph of a radical (日 and ⽇
// U+2F47, 页 and ⻚ U+2EDA): the text read from the PDF gives the ideographs
// the report drew, not the radicals, while the file stays well formed.
TEST(PdfText, IdeographsSharingARadicalsGlyphReadBackAsDrawn)
{
    // The font the report draws an ideograph with, and every ideograph of
    // its cmap whose glyph is also a radical's.
    TRMReport probe;
    memo(band(probe.design(), BandType::ReportTitle, QStringLiteral("T"), 30), QStringLiteral("M"),
         QRectF(0, 0, 100, 24), QStringLiteral("日"));
    probe.prepareReport();
    ASSERT_FALSE(probe.preparedReport().pages.empty());
    const QFont font = probe.preparedReport().pages[0].items.at(0).style->qfont;
    // A QFont only states a request, and Qt may take an ideograph from a fallback font. Laying the
    // character out and asking its glyph run gives the font that really supplies the glyph.
    QTextLayout layout(QStringLiteral("日"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    ASSERT_EQ(layout.glyphRuns().size(), 1);
    const QRawFont raw = layout.glyphRuns().first().rawFont();
    // Returns one glyph index per code point of the inclusive range, so entry i belongs to from +
    // i, and 0 means the font has no glyph. The cast to char16_t limits it to ranges below
    // U+10000.
    const auto glyphs_of = [&](char32_t from, char32_t to) {
        QList<QChar> chars;
        for (char32_t u = from; u <= to; ++u)
            chars << QChar(char16_t(u));
        QList<quint32> g(chars.size());
        int n = int(g.size());
        raw.glyphIndexesForChars(chars.constData(), int(chars.size()), g.data(), &n);
        return g;
    };
    const QList<quint32> radicals = glyphs_of(0x2E80, 0x2FDF);
    // The ranges contain unassigned code points, so glyph 0 can be in this set. The loop below
    // therefore tests g[i] first; otherwise every ideograph the font lacks would count as shared.
    const QSet<quint32> radical_glyphs(radicals.begin(), radicals.end());
    QString shared;
    // Extension A and the basic block of unified ideographs. Both lie below U+10000, so each
    // ideograph is one QChar and the size of the string is the number of ideographs.
    for (const auto& [from, to] : {std::pair<char32_t, char32_t>{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}}) {
        const QList<quint32> g = glyphs_of(from, to);
        for (int i = 0; i < g.size(); ++i)
            if (g[i] && radical_glyphs.contains(g[i]))
                shared += QChar(char16_t(from + char32_t(i)));
    }
    // Keeps the test from passing on nothing: with a font that shares no glyphs, the loops over
    // the text read back would have no ideograph to check. The family name in the message tells
    // which font was used.
    ASSERT_GT(shared.size(), 100) << raw.familyName().toStdString();
    ASSERT_TRUE(shared.contains(QStringLiteral("日")) && shared.contains(QStringLiteral("页")));

    // Printed twenty to a line, separated by blanks.
    TRMReport report;
    QStringList lines;
    // mid() returns what is left when fewer than twenty remain, so 45 characters would give rows
    // of 20, 20 and 5.
    for (qsizetype i = 0; i < shared.size(); i += 20) {
        QStringList row;
        for (QChar c : shared.mid(i, 20))
            row << QString(c);
        lines << row.join(u' ');
    }
    // One memo takes all the rows, with the band and the memo made tall enough to keep them
    // together on a single page.
    MemoView* all = memo(band(report.design(), BandType::ReportTitle, QStringLiteral("T"), 700), QStringLiteral("M"),
                         QRectF(0, 0, 700, 690), lines.join(u'\n'));
    all->vAlign = VAlign::Top;
    report.prepareReport();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("radicals.pdf"));
    report.exportToPdf(pdf);
    const ToolResult text = run_tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_EQ(text.code, 0);
    const QString s = QString::fromUtf8(text.out);
    // Collects every ideograph that is lost, so that one failure message shows the whole extent
    // instead of the first case.
    QString missing;
    for (QChar c : shared)
        if (!s.contains(c))
            missing += c;
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " of " << shared.size() << ": " << missing.toStdString();
    // The other half of the check: a text that held an ideograph in one place and its radical in
    // another would pass the loop above.
    for (QChar c : s)
        EXPECT_FALSE(c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) << "radical U+" << std::hex << int(c.unicode());

    // Every entry of the cross-reference table still points at its object.
    const QString check = QStringLiteral(
        "import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "sx=d.rfind(b'startxref'); x=int(d[sx+9:].split()[0]); assert d[x:x+4]==b'xref'\n"
        "ls=d[x:].split(b'\\n'); n=int(ls[1].split()[1]); bad=0\n"
        "for i in range(n):\n"
        "  e=ls[2+i]\n"
        "  if e[17:18]==b'n' and not d[int(e[:10]):].startswith(b'%d 0 obj'%i): bad+=1\n"
        "print(bad)\n");
    // The script follows the last startxref to the table and, for each entry in use ("n"), checks
    // that its ten-digit offset leads to "i 0 obj". It prints the number of wrong entries. If one
    // of its asserts fails there is no count, and the comparison with "0" fails as well.
    const ToolResult xref = run_tool(kPython, {QStringLiteral("-c"), check, pdf});
    EXPECT_EQ(xref.out.trimmed(), QByteArray("0"));
}

TEST_F(OutputFixture, JpegPagesReadBack)
{
    // The given name is a pattern: the page number goes in before the extension, so bill.jpg
    // yields bill_1.jpg and bill_2.jpg, and the written names come back in page order.
    const QStringList files = report.exportToJpeg(dir.filePath(QStringLiteral("bill.jpg")), 96);
    ASSERT_EQ(files, (QStringList{dir.filePath(QStringLiteral("bill_1.jpg")), dir.filePath(QStringLiteral("bill_2.jpg"))}));
    for (const QString& f : files) {
        const ToolResult r = run_tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), f});
        ASSERT_EQ(r.code, 0);
        // A4 at 96 dots per inch: 210 mm gives 793.7 and 297 mm gives 1122.5 pixels, rounded to
        // 794 and 1123.
        EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), QStringLiteral("JPEG 794 1123"));
    }
}

TEST_F(OutputFixture, SpreadsheetReadsBackWithNumbersAsNumbers)
{
    const QString xlsx = dir.filePath(QStringLiteral("bill.xlsx"));
    report.exportToXlsx(xlsx);
    // Prints each filled cell row by row with a tag for its type. float() makes a whole number
    // read as 42 or as 42.0 print alike, so the comparison does not depend on how openpyxl types
    // it.
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "ws = wb.worksheets[0]\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is not None:\n"
        "            n = isinstance(c.value, (int, float))\n"
        "            print('num' if n else 'str', float(c.value) if n else c.value)\n");
    const ToolResult r = run_tool(kPython, {QStringLiteral("-c"), script, xlsx});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    // Both bills are on the first worksheet although they print on two pages. The amounts have to
    // be numbers: a cell holding the formatted text "42.00" would be tagged str and fail.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("str 销售单"), QStringLiteral("str SO-2024-0007"),
                                  QStringLiteral("str 客户:华东贸易公司"), QStringLiteral("str 不锈钢螺丝"),
                                  QStringLiteral("num 42.0"), QStringLiteral("str 垫片"), QStringLiteral("num 1.0"),
                                  QStringLiteral("str SO-2024-0008"), QStringLiteral("str 客户:北方机械厂"),
                                  QStringLiteral("str 轴承"), QStringLiteral("num 176.0"),
                                  QStringLiteral("num 219.0")}));
}

// A text that looks like the workbook's escape for a character (_x0041_
// stands for "A" there) keeps its underscores: the spreadsheet program, and
// openpyxl's reading of the escape, give back the text the report shows.
TEST_F(OutputFixture, SpreadsheetTextsThatLookLikeEscapesStayAsTheyAre)
{
    // Written as they are, the first would be read as "螺丝A" and the second as "_x0041_", because
    // _x005F_ stands for an underscore. The third holds U+0001, which XML 1.0 does not allow as a
    // character, so it can only be stored as an escape.
    const QStringList items{QStringLiteral("螺丝_x0041_"), QStringLiteral("_x005F_x0041_"), QStringLiteral("垫\x01片")};
    for (int i = 0; i < items.size(); ++i)
        data.addLine(QStringLiteral("SO-2024-0008"), 2 + i, items[i], QStringLiteral("1"), QStringLiteral("1"));
    // SetUp prepared the report before these lines existed, so both steps are repeated; the export
    // writes the prepared pages.
    data.link();
    report.prepareReport();
    const QString xlsx = dir.filePath(QStringLiteral("escapes.xlsx"));
    report.exportToXlsx(xlsx);
    // openpyxl folds the underscore's escape of shared strings in its own
    // way before its escape module sees them: the strings are read from the
    // file's XML as the spreadsheet program reads them.
    const QString script = QStringLiteral(
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "from openpyxl.utils.escape import unescape\n"
        "ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
        "root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml'))\n"
        "for si in root.iter(ns + 'si'):\n"
        "    t = unescape(''.join(x.text or '' for x in si.iter(ns + 't')))\n"
        "    if '_' in t or '\\x01' in t:\n"
        "        print(repr(t))\n");
    const ToolResult r = run_tool(kPython, {QStringLiteral("-c"), script, xlsx});
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    // repr() puts each text in quotes and shows U+0001 as the four characters \x01, which is why
    // the backslash is doubled here. The other strings of the report contain neither mark and are
    // filtered out by the script.
    EXPECT_EQ(QString::fromUtf8(r.out).trimmed().toStdString(), "'螺丝_x0041_'\n'_x005F_x0041_'\n'垫\\x01片'");
}

TEST_F(OutputFixture, PreparedReportSavedAndLoaded)
{
    const QString path = dir.filePath(QStringLiteral("bill.rvp"));
    save_prepared(report.preparedReport(), path);
    const PreparedReport back = load_prepared(path);
    EXPECT_EQ(all_texts(back), all_texts(report.preparedReport()));
    ASSERT_EQ(back.pages.size(), 2u);
    // Equal texts say nothing about positions, fonts or frames, so the first page is also drawn
    // from both reports and compared pixel by pixel.
    const QImage a = render_page_image(report.preparedReport().pages[0], 96);
    const QImage b = render_page_image(back.pages[0], 96);
    EXPECT_EQ(a, b);

    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray whole = f.readAll();
    f.close();
    // Two truncated files, one of a foreign kind and one with a single byte too many. The last
    // requires the loader to notice that data remains after the report's end.
    for (const QByteArray& broken : {whole.left(whole.size() / 2), whole.left(10), QByteArray("not a report"),
                                     whole + QByteArray("x")}) {
        const QString p = dir.filePath(QStringLiteral("broken.rvp"));
        QFile out(p);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(broken);
        out.close();
        // Only a ReportError that names the file is accepted. An exception of another type leaves
        // the test body and fails it, and a load that succeeds is reported with the size of the
        // data, which tells the cases apart.
        try {
            load_prepared(p);
            ADD_FAILURE() << broken.size();
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(p));
        }
    }
}
