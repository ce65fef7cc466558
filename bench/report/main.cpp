// Benchmark of the report engine: a 1,000-page report of a master band over
// an in-memory dataset (a page header, five memos per row, a page footer with
// the page number) prepared and written to PDF, against plain QPdfWriter
// drawing of the same texts at the same places with one font.
//
//   QT_QPA_PLATFORM=offscreen bench_report [rounds]
//
// A first round of each side is not counted (the font database, the glyph
// caches and the file system warm up there, and whichever side ran first
// would pay for both). Then the two sides take turns, each round starting
// with the other one, so that a busy spell of a shared machine falls on both
// alike; each round's ratio is taken between its own two runs, and the
// figures printed are medians over the rounds, with the processor time's
// ratio beside the clock's.

#include "bench/bench_util.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/report/report.h"
#include "platform/report/report_render.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rv::report;

namespace {

constexpr int kPages = 1000;
constexpr double kRowHeight = 24;
constexpr int kResolution = 600;

rv::report::MemoView* add_memo(Band* b, const QString& name, QRectF r, const QString& text, HAlign align = HAlign::Left)
{
    auto v = std::make_unique<MemoView>();
    v->name = name;
    v->rect = r;
    v->memo = QStringList{text};
    v->hAlign = align;
    v->font.size = 9;
    return static_cast<MemoView*>(b->addView(std::move(v)));
}

Band* add_band(ReportDesign& d, BandType t, const QString& name, double h, const QString& ds = {})
{
    auto b = std::make_unique<Band>(t);
    b->name = name;
    b->height = h;
    b->dataSet = ds;
    return d.addBand(std::move(b));
}

// Plain drawing of the same texts: one font, one pen, drawText per item.
double plain_pdf(const PreparedReport& r, const QString& path)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter w(path);
    w.setResolution(kResolution);
    w.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPointSizeF(9);
    f.setStyleStrategy(QFont::PreferNoShaping);
    p.setFont(f);
    p.setPen(Qt::black);
    const double s = kResolution / kUnitsPerInch;
    bool first = true;
    for (const PreparedPage& page : r.pages) {
        if (!first)
            w.newPage();
        first = false;
        for (const PreparedItem& it : page.items) {
            const QRectF rect(it.rect.x() * s, it.rect.y() * s, it.rect.width() * s, it.rect.height() * s);
            int flags = Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip;
            flags |= it.style->hAlign == HAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
            p.drawText(rect.adjusted(s, 0, -s, 0), flags, it.text);
        }
    }
    p.end();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;

    // Rows per page: A4 with 10 mm margins, a 40-unit header and a 30-unit footer.
    const double body = mm_to_units(297 - 20) - 40 - 30;
    const int rowsPerPage = int(body / kRowHeight);
    const int rows = rowsPerPage * kPages;

    rv::ClientDataset data;
    data.addFieldDef(QStringLiteral("ID"), rv::FieldType::Integer);
    data.addFieldDef(QStringLiteral("CODE"), rv::FieldType::String, 20);
    data.addFieldDef(QStringLiteral("NAME"), rv::FieldType::String, 40);
    data.addFieldDef(QStringLiteral("QTY"), rv::FieldType::Decimal, 18, false, 4);
    data.addFieldDef(QStringLiteral("PRICE"), rv::FieldType::Decimal, 18, false, 4);
    data.createDataSet();
    data.disableControls();
    for (int i = 1; i <= rows; ++i)
        data.appendRecord({i, QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0')),
                           QStringLiteral("物品名称%1号").arg(i), QStringLiteral("%1.5").arg(i % 97),
                           QStringLiteral("%1.25").arg(i % 13)});
    data.enableControls();
    ReportDataSet ds(QStringLiteral("RMdbs_M"), &data);

    TRMReport report;
    ReportDesign& d = report.design();
    Band* header = add_band(d, BandType::PageHeader, QStringLiteral("Header"), 40);
    add_memo(header, QStringLiteral("H1"), QRectF(0, 0, 400, 20), QStringLiteral("物品价格清单"));
    add_memo(header, QStringLiteral("H2"), QRectF(0, 20, 60, 20), QStringLiteral("编号"));
    add_memo(header, QStringLiteral("H3"), QRectF(60, 20, 100, 20), QStringLiteral("代码"));
    add_memo(header, QStringLiteral("H4"), QRectF(160, 20, 260, 20), QStringLiteral("名称"));
    add_memo(header, QStringLiteral("H5"), QRectF(420, 20, 140, 20), QStringLiteral("数量×单价"));
    Band* rowsBand = add_band(d, BandType::MasterData, QStringLiteral("Rows"), kRowHeight, QStringLiteral("RMdbs_M"));
    add_memo(rowsBand, QStringLiteral("R1"), QRectF(0, 0, 60, 20), QStringLiteral("[LINE#]"));
    add_memo(rowsBand, QStringLiteral("R2"), QRectF(60, 0, 100, 20), QStringLiteral("[CODE]"));
    add_memo(rowsBand, QStringLiteral("R3"), QRectF(160, 0, 260, 20), QStringLiteral("[NAME]"));
    add_memo(rowsBand, QStringLiteral("R4"), QRectF(420, 0, 140, 20), QStringLiteral("[QTY]"), HAlign::Right);
    add_memo(rowsBand, QStringLiteral("R5"), QRectF(560, 0, 140, 20), QStringLiteral("[PRICE]"), HAlign::Right)
        ->displayFormat = QStringLiteral("#,##0.00");
    Band* footer = add_band(d, BandType::PageFooter, QStringLiteral("Footer"), 30);
    add_memo(footer, QStringLiteral("F1"), QRectF(0, 5, 700, 20), QStringLiteral("第 [PAGE#] 页"), HAlign::Right);

    const QString enginePdf = dir.filePath(QStringLiteral("engine.pdf"));
    const QString plainPdf = dir.filePath(QStringLiteral("plain.pdf"));
    struct Run {
        double ms = 0, cpuMs = 0, prepareMs = 0;
    };
    const auto engine = [&] {
        Run r;
        const auto u = rv::bench::Usage::now();
        QElapsedTimer t;
        t.start();
        report.prepareReport();
        r.prepareMs = rv::bench::elapsedMs(t);
        report.exportToPdf(enginePdf);
        r.ms = rv::bench::elapsedMs(t);
        r.cpuMs = rv::bench::Usage::now().since(u).cpuMs;
        return r;
    };
    const auto plain = [&] {
        Run r;
        const auto u = rv::bench::Usage::now();
        r.ms = plain_pdf(report.preparedReport(), plainPdf);
        r.cpuMs = rv::bench::Usage::now().since(u).cpuMs;
        return r;
    };

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    engine();
    plain();
    std::vector<double> engineMs, prepareMs, plainMs, ratio, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        Run e, p;
        if (i % 2) {
            p = plain();
            e = engine();
        } else {
            e = engine();
            p = plain();
        }
        engineMs.push_back(e.ms);
        prepareMs.push_back(e.prepareMs);
        plainMs.push_back(p.ms);
        ratio.push_back(e.ms / p.ms);
        cpuRatio.push_back(e.cpuMs / p.cpuMs);
        std::printf("round %d: engine %.0f ms (prepare %.0f ms), plain %.0f ms, ratio %.2f, processor %.2f\n", i + 1,
                    e.ms, e.prepareMs, p.ms, ratio.back(), cpuRatio.back());
    }

    std::printf("report: %d pages, %d rows, %zu texts\n", int(report.preparedReport().pages.size()), rows,
                [&] {
                    size_t n = 0;
                    for (const auto& p : report.preparedReport().pages)
                        n += p.items.size();
                    return n;
                }());
    const auto [loRatio, hiRatio] = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("engine: median %.0f ms (prepare %.0f ms), %lld bytes\n", rv::bench::median(engineMs),
                rv::bench::median(prepareMs), QFileInfo(enginePdf).size());
    std::printf("plain QPdfWriter: median %.0f ms, %lld bytes\n", rv::bench::median(plainMs),
                QFileInfo(plainPdf).size());
    std::printf("ratio engine / plain over %d rounds: median %.2f (%.2f-%.2f), processor %.2f (target <= 1.5)\n",
                rounds, rv::bench::median(ratio), *loRatio, *hiRatio, rv::bench::median(cpuRatio));
    return 0;
}
