/*
 * Draws prepared pages with QPainter and writes them to a paged device, a PDF, JPEG files or a
 * spreadsheet. render_page is the shared core: it scales items from report units to device dots,
 * and page images, printing and PDF output go through it. print_pages and write_pdf take 1-based
 * page numbers, such as page_sequence builds, and skip those out of range. write_xlsx instead
 * rebuilds the layout as cells from the items' edges and uses render_page only for barcodes. A
 * device that cannot be started or an output file that cannot be written ends in a ReportError.
 */
#include "platform/report/report_render.h"

#include "platform/report/pdf_text.h"
#include "platform/report/report_expr.h"

#include "platform/data/excel_format.h"
#include "platform/sys/sheet_text.h"
#include "platform/sys/text_util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPageSize>
#include <QPdfWriter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <xlsxwriter.h>

namespace rv::report {

int text_flags(const ItemStyle& s)
{
    int f = 0;
    switch (s.hAlign) {
    case HAlign::Left: f |= Qt::AlignLeft; break;
    case HAlign::Center: f |= Qt::AlignHCenter; break;
    case HAlign::Right: f |= Qt::AlignRight; break;
    }
    switch (s.vAlign) {
    case VAlign::Top: f |= Qt::AlignTop; break;
    case VAlign::Center: f |= Qt::AlignVCenter; break;
    case VAlign::Bottom: f |= Qt::AlignBottom; break;
    }
    // Without this flag text still breaks at its newlines, since Qt::TextSingleLine is not set.
    if (s.wordWrap)
        f |= Qt::TextWordWrap;
    return f;
}

namespace {

void draw_frame(QPainter& p, const FrameStyle& f, const QRectF& r, double scale)
{
    if (f.fill.alpha() > 0)
        p.fillRect(r, f.fill);
    if (!f.any())
        return;
    QPen pen(f.color);
    // A width of 0 gives Qt's cosmetic pen, one device pixel at any scale; a negative width is
    // treated as 0.
    pen.setWidthF(std::max(0.0, f.width * scale));
    p.setPen(pen);
    // Four sides are drawn as one rectangle, which joins the corners. The brush is cleared because
    // drawRect would fill with whatever brush the painter holds.
    if (f.left && f.top && f.right && f.bottom) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        return;
    }
    if (f.left)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (f.top)
        p.drawLine(r.topLeft(), r.topRight());
    if (f.right)
        p.drawLine(r.topRight(), r.bottomRight());
    if (f.bottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

void draw_picture(QPainter& p, const QImage& img, const QRectF& r, PictureMode mode, double scale)
{
    if (img.isNull())
        return;
    p.save();
    // Matters for Center, where a picture larger than r would run over its neighbours. The save
    // and restore keep the clip from the items that follow.
    p.setClipRect(r);
    switch (mode) {
    case PictureMode::Stretch:
        p.drawImage(r, img);
        break;
    case PictureMode::KeepAspect: {
        // The largest size that fits, then centred: a 200 by 100 image in a 100 by 100 rectangle
        // becomes 100 by 50, placed 25 down.
        QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(),
                           s.height()),
                    img);
        break;
    }
    case PictureMode::Center: {
        // One image pixel counts as one report unit, so the size on paper does not depend on the
        // device: at 192 dpi a 100 pixel wide image covers 200 dots.
        const QSizeF s(img.width() * scale, img.height() * scale);
        p.drawImage(QRectF(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(),
                           s.height()),
                    img);
        break;
    }
    }
    p.restore();
}

void draw_barcode(QPainter& p, const PreparedItem& it, const QRectF& r, const RenderTarget& t)
{
    const BarcodeDraw& src = *it.barcode;
    if (BarcodePainter painter = barcode_painter(src.kind)) {
        // The prepared item is const, so the device values go into a copy. rect is in device dots;
        // unitRect is the item's place in report units, without the origin.
        BarcodeDraw d = src;
        d.rect = r;
        d.unitRect = it.rect;
        d.printing = t.printing;
        d.deviceDpi = t.dpi;
        d.screenDpi = t.screenDpi;
        p.save();
        p.setClipRect(r);
        painter(p, d);
        p.restore();
        return;
    }
    // Nothing registered for the kind: a plain frame with the text in it.
    p.save();
    QPen pen(Qt::black);
    pen.setWidthF(t.dpi / 96.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    QFont f = it.style ? it.style->qfont : QFont();
    f.setPointSizeF(7);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, src.text);
    p.restore();
}

} // namespace

double screen_dpi()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        if (s->logicalDotsPerInchX() > 0)
            return s->logicalDotsPerInchX();
    return 96;
}

void render_page(QPainter& p, const PreparedPage& page, const RenderTarget& t, QPointF origin)
{
    // Device dots per report unit: 2 at 192 dpi, so an item at x 50 lands 100 dots right of the
    // origin.
    const double s = t.dpi / kUnitsPerInch;
    // The last font and text colour are remembered to save painter calls. Code in this loop that
    // changes the painter's pen or font for anything else must reset penSet or fontOf, or the next
    // memo is drawn with the wrong colour or font.
    const ItemStyle* fontOf = nullptr;
    QColor penColor;
    bool penSet = false;
    for (const PreparedItem& it : page.items) {
        const QRectF r(origin.x() + it.rect.x() * s, origin.y() + it.rect.y() * s, it.rect.width() * s,
                       it.rect.height() * s);
        const ItemStyle& st = *it.style;
        switch (it.kind) {
        case ViewKind::Memo: {
            if (st.frame.fill.alpha() > 0 || st.frame.any()) {
                draw_frame(p, st.frame, r, s);
                penSet = false;
            }
            if (it.text.isEmpty())
                break;
            if (fontOf != &st) {
                // Styles at different addresses can hold the same font, so the fonts are compared
                // before setFont is called.
                if (!fontOf || fontOf->qfont != st.qfont)
                    p.setFont(st.qfont);
                fontOf = &st;
            }
            if (!penSet || penColor != st.font.color) {
                p.setPen(st.font.color);
                penColor = st.font.color;
                penSet = true;
            }
            // A unit of padding keeps text off the frame lines.
            p.drawText(r.adjusted(s, 0, -s, 0), text_flags(st) | Qt::TextDontClip, it.text);
            break;
        }
        case ViewKind::Line: {
            QPen pen(st.lineColor);
            pen.setWidthF(st.penWidth * s);
            p.setPen(pen);
            penSet = false;
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case ViewKind::Frame:
            draw_frame(p, st.frame, r, s);
            penSet = false;
            break;
        case ViewKind::Picture:
            draw_picture(p, it.image, r, st.pictureMode, s);
            // The same frame but with a transparent fill: it is drawn after the picture, which a
            // real fill would cover.
            draw_frame(p, FrameStyle{st.frame.left, st.frame.top, st.frame.right, st.frame.bottom, st.frame.width,
                                     st.frame.color, Qt::transparent},
                       r, s);
            penSet = false;
            break;
        case ViewKind::BarCode:
        case ViewKind::BarCode2D:
            if (it.barcode)
                draw_barcode(p, it, r, t);
            draw_frame(p, st.frame, r, s);
            penSet = false;
            // With fontOf null the next memo sets its font again, even if it has the same style as
            // the memo before the barcode.
            fontOf = nullptr;
            p.setFont(QFont());
            break;
        }
    }
}

double page_image_dpi(const QSizeF& pageSize, double dpi)
{
    constexpr double most_pixels = 32.0 * 1024 * 1024;
    constexpr double longest_side = 32767;
    const double s = dpi / kUnitsPerInch;
    const double w = std::max(1.0, std::ceil(pageSize.width() * s));
    const double h = std::max(1.0, std::ceil(pageSize.height() * s));
    double f = std::min({1.0, longest_side / w, longest_side / h});
    // The pixel count left after the limit on the sides. An A4 page at 600 dpi is 4961 by 7016,
    // about 34.8 million pixels against 33.5 million allowed, so f becomes about 0.982 and the
    // result about 588.5 dpi.
    if (w * h * f * f > most_pixels)
        f = std::sqrt(most_pixels / (w * h));
    // the sides are rounded up: a little under keeps them within the bounds
    return f < 1 ? dpi * f * 0.999 : dpi;
}

QImage render_page_image(const PreparedPage& page, double asked_dpi, bool printing)
{
    const double dpi = page_image_dpi(page.size, asked_dpi);
    const double s = dpi / kUnitsPerInch;
    QImage img(std::max(1, int(std::ceil(page.size.width() * s))), std::max(1, int(std::ceil(page.size.height() * s))),
               QImage::Format_RGB32);
    // QImage stores its resolution per metre: 96 dpi is 96 / 0.0254, rounded to 3780. The reduced
    // dpi is used, so the image keeps the page's physical size.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels, and render_page draws items only, no background.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    render_page(p, page, RenderTarget{dpi, printing, screen_dpi()});
    p.end();
    return img;
}

QList<int> page_sequence(int pageCount, const QList<int>& pages, int copies, bool collate)
{
    QList<int> chosen;
    for (int i : pages)
        if (i >= 1 && i <= pageCount)
            chosen << i;
    // Tests the request, not what was chosen: a request with only numbers out of range gives an
    // empty sequence, not every page.
    if (pages.isEmpty())
        for (int i = 1; i <= pageCount; ++i)
            chosen << i;
    copies = std::max(1, copies);
    QList<int> out;
    // For pages 1 and 2 in two copies, collated gives 1, 2, 1, 2 and uncollated 1, 1, 2, 2.
    if (collate) {
        for (int c = 0; c < copies; ++c)
            out += chosen;
    } else {
        for (int i : chosen)
            for (int c = 0; c < copies; ++c)
                out << i;
    }
    return out;
}

void print_pages(const PreparedReport& r, QPagedPaintDevice& device, const QList<int>& sequence, bool printing)
{
    // Set before the painter begins, so that it applies to the first page. The paper sizes already
    // have their sides swapped for landscape, so no orientation is given. ExactMatch keeps Qt from
    // replacing a size with a standard one close to it.
    device.setPageSize(QPageSize(QSizeF(r.page.paperWidthMm(), r.page.paperHeightMm()), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch));
    device.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&device))
        throw ReportError(QStringLiteral("无法开始打印"));
    const double dpi = device.logicalDpiX();
    const RenderTarget t{dpi, printing, screen_dpi()};
    bool first = true;
    for (int n : sequence) {
        if (n < 1 || n > int(r.pages.size()))
            continue;
        // begin has already opened the first page, so newPage comes only between pages and no
        // blank one follows the last. Skipped numbers leave no gap.
        if (!first)
            device.newPage();
        first = false;
        render_page(p, r.pages[n - 1], t);
    }
    p.end();
}

void write_pdf(const PreparedReport& r, const QString& path, const QList<int>& sequence, int resolution)
{
    QPdfWriter w(path);
    // Has to come before print_pages, which takes its scale from the device's logical dpi.
    w.setResolution(resolution);
    w.setCreator(QStringLiteral("RV_ERP"));
    const QList<int> seq = sequence.isEmpty() ? page_sequence(int(r.pages.size()), {}, 1, true) : sequence;
    print_pages(r, w, seq, true);
    if (!QFileInfo::exists(path))
        throw ReportError(QStringLiteral("无法写入文件 %1").arg(path));
    // The text read from the file gives the characters drawn, not radicals
    // that share their glyphs.
    PdfTextMap drawn;
    // Copies repeat page numbers; the texts of a page need adding only once.
    QSet<int> seen;
    for (int n : seq) {
        if (n < 1 || n > int(r.pages.size()) || seen.contains(n))
            continue;
        seen.insert(n);
        for (const PreparedItem& it : r.pages[size_t(n - 1)].items) {
            if (it.kind == ViewKind::Memo && it.style)
                drawn.addText(it.style->qfont, it.text);
            else if (it.barcode && it.style)
                drawn.addText(it.style->qfont, it.barcode->text);
        }
    }
    // Has to come after print_pages, where ending the painter completes the file that is changed
    // here.
    if (!fix_pdf_text_map(path, drawn.replacements()))
        throw ReportError(QStringLiteral("无法写入文件 %1").arg(path));
}

QStringList write_jpeg(const PreparedReport& r, const QString& path, double dpi, int quality)
{
    QStringList out;
    const QFileInfo fi(path);
    for (int i = 0; i < int(r.pages.size()); ++i) {
        QString name = path;
        // A single page keeps the path as given; three pages of "out.jpg" become "out_1.jpg" to
        // "out_3.jpg". A missing suffix becomes "jpg" only in numbered names.
        if (r.pages.size() > 1)
            name = fi.dir().filePath(fi.completeBaseName() + QStringLiteral("_%1.").arg(i + 1) +
                                     (fi.suffix().isEmpty() ? QStringLiteral("jpg") : fi.suffix()));
        const QImage img = render_page_image(r.pages[i], dpi, false);
        // The format is named, so the file is a JPEG whatever its suffix. On a failure the files
        // of earlier pages stay on disk.
        if (!img.save(name, "JPEG", quality))
            throw ReportError(QStringLiteral("无法写入文件 %1").arg(name));
        out << name;
    }
    return out;
}

// --- spreadsheet ------------------------------------------------------------------

namespace {

struct Workbook {
    lxw_workbook* wb = nullptr;
    ~Workbook()
    {
        if (wb)
            workbook_close(wb); // only on a failure path: the normal path closes and clears it
    }
};

// Positions within 2 units count as one grid line.
std::vector<double> grid_lines(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    for (double x : v)
        if (out.empty() || x - out.back() > 2)
            out.push_back(x);
    return out;
}

int line_index(const std::vector<double>& lines, double x)
{
    // Mirrors the tolerance of grid_lines: an edge dropped there lies at most 2 above a kept line,
    // so the first line at or above x - 2 is the right one, and 1.5 finds the line at 0. The lines
    // must not be empty, which write_xlsx checks first.
    auto it = std::lower_bound(lines.begin(), lines.end(), x - 2);
    return int(std::min<size_t>(size_t(it - lines.begin()), lines.size() - 1));
}

// The spreadsheet format that shows a memo's number as the page shows it:
// the view's display format, else the decimals an exact number has.
QString number_format(const PreparedItem& it)
{
    if (!it.displayFormat.isEmpty())
        return excel_format(it.displayFormat);
    if (it.value.userType() == qMetaTypeId<Decimal>()) {
        const int scale = it.value.value<Decimal>().scale;
        // A scale of 2 gives "0.00". Scale 0 gives no format, which leaves the cell with the
        // general one.
        return scale > 0 ? QStringLiteral("0.") + QString(scale, u'0') : QString();
    }
    return QString();
}

// A memo's text as a cell holds it: each line without the blanks that pad
// CHAR values, as the grid's export leaves them out.
QString cell_text(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = trim_right(line);
    return lines.join(u'\n');
}

QByteArray image_bytes(const QImage& img, const char* fmt)
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, fmt, 90);
    return data;
}

} // namespace

void write_xlsx(const PreparedReport& r, const QString& path, int pagesPerSheet)
{
    Workbook book;
    const QByteArray file = QFile::encodeName(path);
    book.wb = workbook_new(file.constData());
    if (!book.wb)
        throw ReportError(QStringLiteral("无法写入文件 %1").arg(path));
    pagesPerSheet = std::max(1, pagesPerSheet);
    // One cell format per style and number format.
    QHash<QPair<const ItemStyle*, QString>, lxw_format*> formats;
    // The key holds the address of the style, so styles must stay in place during the export. The
    // number format is part of it because memos of one style can show numbers differently. The
    // formats belong to the workbook and are freed with it.
    const auto format_of = [&](const ItemStyle& st, const QString& number = QString()) {
        auto it = formats.constFind({&st, number});
        if (it != formats.constEnd())
            return *it;
        lxw_format* f = workbook_add_format(book.wb);
        if (!number.isEmpty())
            format_set_num_format(f, number.toUtf8().constData());
        const QByteArray family = st.font.family.toUtf8();
        format_set_font_name(f, family.constData());
        format_set_font_size(f, st.font.size);
        if (st.font.bold)
            format_set_bold(f);
        if (st.font.italic)
            format_set_italic(f);
        if (st.font.underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        // The mask drops the alpha byte, since the library takes colours as 0xRRGGBB.
        format_set_font_color(f, lxw_color_t(st.font.color.rgb() & 0xFFFFFF));
        format_set_align(f, st.hAlign == HAlign::Center ? LXW_ALIGN_CENTER
                            : st.hAlign == HAlign::Right ? LXW_ALIGN_RIGHT
                                                          : LXW_ALIGN_LEFT);
        format_set_align(f, st.vAlign == VAlign::Center ? LXW_ALIGN_VERTICAL_CENTER
                            : st.vAlign == VAlign::Bottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                           : LXW_ALIGN_VERTICAL_TOP);
        if (st.wordWrap)
            format_set_text_wrap(f);
        if (st.frame.left)
            format_set_left(f, LXW_BORDER_THIN);
        if (st.frame.top)
            format_set_top(f, LXW_BORDER_THIN);
        if (st.frame.right)
            format_set_right(f, LXW_BORDER_THIN);
        if (st.frame.bottom)
            format_set_bottom(f, LXW_BORDER_THIN);
        if (st.frame.fill.alpha() > 0) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, lxw_color_t(st.frame.fill.rgb() & 0xFFFFFF));
        }
        formats.insert({&st, number}, f);
        return f;
    };

    const int pageCount = int(r.pages.size());
    // The max gives an empty report one sheet, as a workbook needs at least one. Five pages at two
    // per sheet go to three sheets: pages 1 and 2, 3 and 4, and 5.
    for (int first = 0, sheetNo = 1; first < std::max(pageCount, 1); first += pagesPerSheet, ++sheetNo) {
        const QByteArray sheetName = QStringLiteral("Sheet%1").arg(sheetNo).toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(book.wb, sheetName.constData());
        const int last = std::min(pageCount, first + pagesPerSheet);
        // One set of columns for the sheet, from every item's left and right edge.
        std::vector<double> xs;
        for (int pi = first; pi < last; ++pi)
            for (const PreparedItem& it : r.pages[pi].items)
                if (it.kind != ViewKind::Line && it.kind != ViewKind::Frame) {
                    xs.push_back(it.rect.left());
                    xs.push_back(it.rect.right());
                }
        // Column 0 starts at the leftmost edge found, so the page's left margin is not reproduced.
        // Lines and frames add no edges because they become no cells.
        const std::vector<double> cols = grid_lines(xs);
        // A column lies between two neighbouring lines, so n lines make n - 1 columns. One report
        // unit is taken as one pixel.
        for (size_t c = 0; c + 1 < cols.size(); ++c)
            worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c), uint32_t(std::max(1.0, cols[c + 1] - cols[c])),
                                        nullptr);
        int rowBase = 0;
        for (int pi = first; pi < last; ++pi) {
            const PreparedPage& page = r.pages[pi];
            std::vector<double> ys;
            for (const PreparedItem& it : page.items)
                if (it.kind != ViewKind::Line && it.kind != ViewKind::Frame) {
                    ys.push_back(it.rect.top());
                    ys.push_back(it.rect.bottom());
                }
            const std::vector<double> rows = grid_lines(ys);
            for (size_t rr = 0; rr + 1 < rows.size(); ++rr)
                worksheet_set_row_pixels(ws, lxw_row_t(rowBase + rr), uint32_t(std::max(1.0, rows[rr + 1] - rows[rr])),
                                         nullptr);
            // Cells taken on this page, with rows counted from the page's own first row, not from
            // rowBase.
            std::set<std::pair<int, int>> used;
            for (const PreparedItem& it : page.items) {
                if (it.kind == ViewKind::Line || it.kind == ViewKind::Frame || rows.empty() || cols.empty())
                    continue;
                const int c1 = line_index(cols, it.rect.left());
                // The right edge is the line after the last column, hence the - 1: with lines at
                // 0, 100 and 200, an item from 0 to 200 covers columns 0 and 1. The max leaves one
                // column when both edges fall on the same line.
                const int c2 = std::max(c1, line_index(cols, it.rect.right()) - 1);
                const int r1 = line_index(rows, it.rect.top());
                const int r2 = std::max(r1, line_index(rows, it.rect.bottom()) - 1);
                const lxw_row_t row = lxw_row_t(rowBase + r1);
                if (it.kind == ViewKind::Memo) {
                    // The whole range is tested before a cell is marked, because merged ranges in
                    // a sheet must not overlap, not even in part.
                    bool free = true;
                    for (int a = r1; a <= r2 && free; ++a)
                        for (int b = c1; b <= c2 && free; ++b)
                            free = !used.count({a, b});
                    if (!free)
                        continue; // an overlapped cell keeps the first text
                    for (int a = r1; a <= r2; ++a)
                        for (int b = c1; b <= c2; ++b)
                            used.insert({a, b});
                    const bool number = it.value.isValid() && value_is_number(it.value);
                    lxw_format* f = format_of(*it.style, number ? number_format(it) : QString());
                    // The library escapes control characters itself, not an
                    // underscore a reader would take for such an escape.
                    const QByteArray text = sheet_text_escape(cell_text(it.text), false).toUtf8();
                    // A merge needs at least two cells, so a single cell is written directly
                    // below.
                    if (r2 > r1 || c2 > c1)
                        worksheet_merge_range(ws, row, lxw_col_t(c1), lxw_row_t(rowBase + r2), lxw_col_t(c2),
                                              text.constData(), f);
                    // In a merged range this replaces the text just put in the first cell, so the
                    // sheet holds a number it can calculate with.
                    if (number)
                        worksheet_write_number(ws, row, lxw_col_t(c1), value_to_double(it.value), f);
                    else if (r2 == r1 && c2 == c1)
                        worksheet_write_string(ws, row, lxw_col_t(c1), text.constData(), f);
                    continue;
                }
                // Pictures and codes go in as JPEG pictures at their place.
                QImage img;
                if (it.kind == ViewKind::Picture) {
                    img = it.image;
                } else {
                    // The item is copied to a page of its own size and moved to 0, 0, so the image
                    // shows that item alone.
                    PreparedPage one;
                    one.size = it.rect.size();
                    PreparedItem copy = it;
                    copy.rect.moveTo(0, 0);
                    one.items.push_back(copy);
                    img = render_page_image(one, 192, true);
                }
                if (img.isNull())
                    continue;
                const QByteArray data = image_bytes(img.convertToFormat(QImage::Format_RGB32), "JPEG");
                lxw_image_options opt{};
                // What the grid's tolerance took away, from 0 to 2 units: a left edge at 101.5 on
                // a line at 100 gives 1 after truncation.
                opt.x_offset = int32_t(it.rect.left() - cols[c1]);
                opt.y_offset = int32_t(it.rect.top() - rows[r1]);
                opt.x_scale = it.rect.width() / std::max(1, img.width());
                opt.y_scale = it.rect.height() / std::max(1, img.height());
                worksheet_insert_image_buffer_opt(ws, row, lxw_col_t(c1),
                                                  reinterpret_cast<const unsigned char*>(data.constData()),
                                                  size_t(data.size()), &opt);
            }
            // Leaves two empty rows between pages: 5 lines fill rows 0 to 3 and the next page
            // starts at row 6. A page without cells still advances by 2.
            rowBase += std::max<int>(1, int(rows.size())) + 1;
        }
    }
    lxw_workbook* wb = book.wb;
    // Cleared before the close, because workbook_close frees the workbook even when it fails, and
    // the throw below would make the destructor close it a second time.
    book.wb = nullptr;
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw ReportError(QStringLiteral("无法写入文件 %1").arg(path));
}

} // namespace rv::report
