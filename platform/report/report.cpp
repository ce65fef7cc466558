/*
 * Shows a prepared report and sends it to a printer or a file, leaving the drawing to the render
 * functions. Showing, creating a preview and printing start alike: isPrinted is cleared and the
 * report becomes the current one. The previews then announce the default printer's resolution
 * before the window exists, while printing announces that of its real target. The exports only
 * read m_prepared and touch neither flag nor current report. The export filter and the click
 * counter are state shared by the whole process.
 */
#include "platform/report/report.h"

#include "platform/report/designer.h"
#include "platform/report/preview.h"
#include "platform/report/report_env.h"
#include "platform/report/report_render.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>

namespace rv::report {

namespace {
constexpr int kPdfResolution = 600;

// A QPointer turns null when its report is destroyed, so current() can return null but not a
// dangling pointer.
QPointer<TRMReport>& current_report()
{
    static QPointer<TRMReport> r;
    return r;
}

// The default printer's resolution for what is about to be shown.
void tell_default_printer_resolution()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return;
    // HighResolution is needed to get the printer's own resolution; the default mode would give
    // the screen's.
    QPrinter printer(info, QPrinter::HighResolution);
    notify_printer_resolution(printer.resolution());
}
} // namespace

TRMReport::TRMReport(QObject* parent) : TRMCustomReport(parent)
{
    previewButtons = PreviewButton::Zoom | PreviewButton::Load | PreviewButton::Save | PreviewButton::Print |
                     PreviewButton::Find | PreviewButton::PageSetup | PreviewButton::Exit | PreviewButton::SaveToXls |
                     PreviewButton::Export | PreviewButton::Navigator;
}

TRMReport::~TRMReport() = default;

TRMReport* TRMReport::current()
{
    return current_report().data();
}

quint64 TRMReport::runNumber()
{
    return s_run_count;
}

void TRMReport::clear()
{
    // These go before the final call, which can only return memory already freed. Print control
    // settings such as Printed keep their values.
    m_design = ReportDesign();
    m_fileName.clear();
    m_prepared.clear();
    // The decoded pictures are the bulk of a report: blocks of some
    // megabytes that the allocator, once a session has given such blocks
    // back before, keeps among its own pages rather than mapping apart. What
    // the preview takes for good after them (the caches of fonts and icons
    // made when it first shows, under the X platform) pins those pages, and
    // they stayed with the process (about 80 MB) until the next print.
    give_back_free_memory();
}

void TRMReport::showReport()
{
    prepareReport();
    showPreparedReport();
}

void TRMReport::showPreparedReport()
{
    isPrinted = false;
    current_report() = this;
    tell_default_printer_resolution();
    PreviewWindow w(*this);
    w.exec();
}

PreviewWindow* TRMReport::createPreview(QWidget* parent)
{
    isPrinted = false;
    current_report() = this;
    tell_default_printer_resolution();
    // The window keeps a reference to this report, which must therefore outlive it.
    return new PreviewWindow(*this, parent);
}

void TRMReport::designReport(QWidget* parent)
{
    Designer d(*this, parent);
    d.exec();
}

void TRMReport::printPreparedReport(const PrintSettings& settings)
{
    // Cleared ahead of every exit, so a refusal, an empty sequence or an exception leaves it
    // false; callers learn of a refusal only this way.
    isPrinted = false;
    current_report() = this;
    if (!Printed) {
        msg::box(DisplayMsgName, msg::caption_of(msg::Kind::Question), msg::Kind::Question, msg::Buttons::Ok);
        return;
    }
    // Copies and collation go into the sequence and are not set on the printer here, which would
    // multiply them.
    const QList<int> seq = page_sequence(int(m_prepared.pages.size()), settings.pages, settings.copies,
                                         settings.collate);
    if (seq.isEmpty())
        return;
    if (!settings.outputFile.isEmpty()) {
        notify_printer_resolution(kPdfResolution);
        write_pdf(m_prepared, settings.outputFile, seq, kPdfResolution);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        const QString name = settings.printerName.isEmpty() ? QPrinterInfo::defaultPrinterName() : settings.printerName;
        // Must be caught here, since QPrinter given an empty name switches to PDF output.
        if (name.isEmpty())
            throw ReportError(QStringLiteral("没有可用的打印机"));
        printer.setPrinterName(name);
        if (!printer.isValid())
            throw ReportError(QStringLiteral("打印机 %1 不可用").arg(name));
        // Puts the origin at the paper's corner instead of that of the printable area.
        printer.setFullPage(true);
        printer.setDocName(m_fileName.isEmpty() ? QStringLiteral("报表") : m_fileName);
        notify_printer_resolution(printer.resolution());
        print_pages(m_prepared, printer, seq, true);
    }
    isPrinted = true;
}

void TRMReport::exportToPdf(const QString& path) const
{
    notify_printer_resolution(kPdfResolution);
    write_pdf(m_prepared, path, {}, kPdfResolution);
}

QStringList TRMReport::exportToJpeg(const QString& path, double dpi) const
{
    return write_jpeg(m_prepared, path, dpi);
}

void TRMReport::exportToXlsx(const QString& path) const
{
    write_xlsx(m_prepared, path, 100);
}

namespace {
// A plain pointer, unlike current_report: nothing resets it when the filter is destroyed.
TRMXLSExport*& xlsx_filter_slot()
{
    static TRMXLSExport* filter = nullptr;
    return filter;
}
} // namespace

void set_xlsx_export_filter(TRMXLSExport* filter)
{
    xlsx_filter_slot() = filter;
}

TRMXLSExport* xlsx_export_filter()
{
    return xlsx_filter_slot();
}

int& print_click_counter()
{
    static int counter = 0;
    return counter;
}

QList<int> parse_page_ranges(const QString& text, int max, bool* ok)
{
    QList<int> out;
    bool good = !text.trimmed().isEmpty();
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        bool ok1 = false, ok2 = false;
        int a = 0, b = 0;
        // A single number is a range of one. "1-2-3" has three ends and "-3" an empty first one,
        // so both fail the check below.
        if (ends.size() == 1) {
            a = b = ends[0].trimmed().toInt(&ok1);
            ok2 = ok1;
        } else if (ends.size() == 2) {
            a = ends[0].trimmed().toInt(&ok1);
            b = ends[1].trimmed().toInt(&ok2);
        }
        // With max 5, "1-3,5" gives 1, 2, 3, 5, while "4-6" and "3-1" are refused. The upper bound
        // also limits the loop below.
        if (!ok1 || !ok2 || a < 1 || b < a || b > max) {
            good = false;
            continue;
        }
        // Keeps the typed order and drops repeats: "3,1-3" gives 3, 1, 2.
        for (int i = a; i <= b; ++i)
            if (!out.contains(i))
                out << i;
    }
    if (ok)
        *ok = good;
    // One bad part voids the whole text, so "1-3,x" gives nothing rather than the first three
    // pages.
    return good ? out : QList<int>();
}

} // namespace rv::report

#include "moc_report.cpp"
