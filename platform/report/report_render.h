#pragma once
// Drawing prepared pages on any paint device, and the outputs built on it:
// printer, PDF file, JPEG pictures, spreadsheet.

#include "platform/report/prepared.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

namespace rv::report {

struct RenderTarget {
    double dpi = 96;       // device pixels per inch
    bool printing = false; // for a printer or a file that stands for one
    double screenDpi = 96;
};

// Draws a page with its top-left corner at `origin` (device pixels).
void render_page(QPainter& p, const PreparedPage& page, const RenderTarget& t, QPointF origin = {});
// The resolution a page's picture is drawn at when asked for dpi: dpi itself,
// or lower for a page whose picture would pass 32 M pixels (128 MB) or
// 32,767 pixels on a side, so that the largest page a report may have is
// still drawn.
double page_image_dpi(const QSizeF& pageSize, double dpi);
// The page as a picture at the given resolution (lowered by
// page_image_dpi), on white.
QImage render_page_image(const PreparedPage& page, double dpi, bool printing = false);

// Pages in print order: the chosen pages (1-based; all when empty), each
// taken `copies` times, collated or not.
QList<int> page_sequence(int pageCount, const QList<int>& pages, int copies, bool collate);

// Prints the page sequence on a paged device (a printer or a PDF writer).
void print_pages(const PreparedReport& r, QPagedPaintDevice& device, const QList<int>& sequence, bool printing);
void write_pdf(const PreparedReport& r, const QString& path, const QList<int>& sequence = {}, int resolution = 600);
// One JPEG per page: the name itself for a single page, else name_1.jpg,
// name_2.jpg ... Returns the files written.
QStringList write_jpeg(const PreparedReport& r, const QString& path, double dpi = 150, int quality = 90);
// A spreadsheet of the pages' texts, numbers and pictures in cells placed as
// on the page; pagesPerSheet pages on each sheet.
void write_xlsx(const PreparedReport& r, const QString& path, int pagesPerSheet = 100);

// A prepared report saved as it is, to show or print later (raises
// ReportError naming the file when it cannot be written or is not ours).
void save_prepared(const PreparedReport& r, const QString& path);
PreparedReport load_prepared(const QString& path);

// The screen resolution barcodes and fonts are measured against.
double screen_dpi();

} // namespace rv::report
