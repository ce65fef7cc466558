// The report engine draws its barcode views through the report extensions
// once they are installed: a report with a QR view and a Code 128 view goes
// to PDF, is rasterised by pdftoppm and read back by zbarimg.

#include "platform/report/report.h"
#include "platform/report/report_env.h"
#include "readback.h"
#include "report/install.h"
#include "report/stbarcode.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rv::report;
using rv::test::zbar_file;

namespace {

struct CodesReport {
    TRMReport report;
    TRM2DBarCodeView* qr = nullptr;
    BarCodeView* code = nullptr;

    CodesReport()
    {
        auto band = std::make_unique<Band>(BandType::ReportTitle);
        band->name = QStringLiteral("Title");
        band->height = 220;
        Band* b = report.design().addBand(std::move(band));
        auto q = std::make_unique<TRM2DBarCodeView>();
        q->name = QStringLiteral("QR");
        q->BarCodeType = rmbtQRCode;
        q->rect = QRectF(10, 10, 150, 150);
        q->memo = QStringList{QStringLiteral("SO-[20240000+1]")};
        qr = static_cast<TRM2DBarCodeView*>(b->addView(std::move(q)));
        auto c = std::make_unique<BarCodeView>();
        c->name = QStringLiteral("Code");
        c->symbology = QStringLiteral("Code128");
        c->rect = QRectF(200, 20, 400, 90);
        c->memo = QStringLiteral("SO[20240000+1]");
        c->setBarWidth(0.33);
        code = static_cast<BarCodeView*>(b->addView(std::move(c)));
    }
};

QList<rv::test::Decoded> read_pdf(const QString& pdf)
{
    const QString png = rv::test::pdf_to_png(pdf, 300);
    EXPECT_FALSE(png.isEmpty()) << pdf.toStdString();
    return zbar_file(png);
}

} // namespace

TEST(EnginePainters, QrAndCode128ReadBackFromEveryPdfRoad)
{
    install_report();
    CodesReport r;
    r.report.prepareReport();
    QTemporaryDir dir;

    struct Road {
        const char* name;
        std::function<void(TRMReport&, const QString&)> write;
    };
    const std::vector<Road> roads{
        {"export", [](TRMReport& rep, const QString& path) { rep.exportToPdf(path); }},
        {"print to file",
         [](TRMReport& rep, const QString& path) {
             PrintSettings s;
             s.outputFile = path;
             rep.printPreparedReport(s);
             EXPECT_TRUE(rep.isPrinted);
         }},
    };
    BarcodeState* qrState = nullptr;
    BarcodeState* codeState = nullptr;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        TStBarCode::set_report_printer_resolution(0);
        const QString pdf = dir.filePath(QString::fromLatin1(road.name) + QStringLiteral(".pdf"));
        road.write(r.report, pdf);
        // The PDF writer's resolution reached the barcodes' printer setting.
        EXPECT_EQ(TStBarCode::report_printer_resolution(), 600);

        const auto found = read_pdf(pdf);
        QStringList got;
        for (const auto& d : found)
            got << QString::fromLatin1(d.type) + u':' + QString::fromUtf8(d.data);
        got.sort();
        EXPECT_EQ(got, (QStringList{QStringLiteral("CODE-128:SO20240001"), QStringLiteral("QR-Code:SO-20240001")}));

        // Each view keeps one drawing state across outputs.
        ASSERT_TRUE(r.qr->slot->state);
        ASSERT_TRUE(r.code->slot->state);
        if (qrState) {
            EXPECT_EQ(r.qr->slot->state.get(), qrState);
            EXPECT_EQ(r.code->slot->state.get(), codeState);
        }
        qrState = r.qr->slot->state.get();
        codeState = r.code->slot->state.get();
        EXPECT_NE(qrState, codeState);
    }
}

TEST(EnginePainters, ScreenRenderingDrawsTheCodesToo)
{
    install_report();
    CodesReport r;
    r.report.prepareReport();
    QTemporaryDir dir;
    // A preview-like picture at screen resolution: the codes are there, at a
    // size zbarimg can read when drawn at 192 dpi.
    const QString png = dir.filePath(QStringLiteral("screen.jpg"));
    ASSERT_TRUE(r.report.exportToJpeg(png, 192).size() == 1);
    QStringList got;
    for (const auto& d : zbar_file(png))
        got << QString::fromLatin1(d.type);
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("CODE-128"), QStringLiteral("QR-Code")}));
}
