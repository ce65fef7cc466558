// Preparing a report: the bands run over their data sets and fill pages.
//
// The design's band order gives the structure: a master band runs over its
// data set; the detail bands after it (up to the next master band) run over
// theirs for each master row; group headers right before a data band group
// its rows by their condition, and group footers after it close the groups,
// innermost first. The report title opens the first page, the page header
// and footer frame every page, the summary ends the report.

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report.h"
#include "platform/report/report_expr.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <map>

namespace rv::report {

namespace {

// Texts are measured as they print on a device of 96 dots per inch, where a
// device pixel is one report unit.
const QImage& measuring_device()
{
    // An inch is 0.0254 m, so the division gives the dots per metre that QImage takes: 96 per inch
    // is 3779.5, rounded to 3780.
    static const QImage img = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(qRound(kUnitsPerInch / 0.0254));
        i.setDotsPerMeterY(qRound(kUnitsPerInch / 0.0254));
        return i;
    }();
    return img;
}

// The text of a 2D code: every line followed by CR LF, then blanks and
// control characters trimmed from both ends.
QString join_2d_lines(const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    QString t;
    for (const QString& l : lines)
        t += l + QStringLiteral("\r\n");
    // The CR LF after the last line goes here too, as both codes are below 32: lines A and B give
    // A, CR LF, B. When only blanks were joined, a meets b and the result is empty.
    int a = 0, b = int(t.size());
    while (a < b && t[a].unicode() <= 32)
        ++a;
    while (b > a && t[b - 1].unicode() <= 32)
        --b;
    return t.mid(a, b - a);
}

// A data band with the groups around its rows and, for a top-level band, the detail bands to run
// for each row. headers and footers keep the same length, so one index means the same group level
// in both.
struct DataNode {
    Band* band = nullptr;
    std::vector<Band*> headers; // outermost first
    std::vector<Band*> footers; // footers[i] closes headers[i]; may be null
    std::vector<DataNode> details;
};

// Running totals of one aggregate call as printed in one band. dataBand is the band whose rows
// feed the totals, not the one that prints them; an invalid sum, min or max means no value has
// come yet.
struct Accumulator {
    QString kind;
    const ExprNode* arg = nullptr;
    Band* dataBand = nullptr;
    QVariant sum;
    qint64 count = 0;
    QVariant min, max;
    void reset()
    {
        sum = QVariant();
        count = 0;
        min = max = QVariant();
    }
};

// The state of a view before the run. memo serves memos and 2D codes, text serves 1D codes; fields
// that do not apply to the view's kind stay empty.
struct ViewSnapshot {
    ReportView* view;
    bool visible;
    QStringList memo;
    QString text;
    QImage picture;
};

// Lays out one report from top to bottom, with m_y as the print position on the last page.
// runData() walks the band tree and prints through showBand(), which evaluates a band into items,
// turns the page if needed and places them. Expressions read their surroundings from the parser
// (view, bandDataset, page, line), so these are set before each evaluation. An engine can run
// again: run() starts the pages, tree and totals afresh, while the style and memo caches carry
// over.
class Engine {
public:
    Engine(TRMReport& report, ExprParser& parser) : m_r(report), m_d(report.design()), m_p(parser) {}

    PreparedReport run(int totalPages)
    {
        m_out = PreparedReport();
        m_out.page = m_d.page;
        m_p.report = &m_r;
        m_p.totalPages = totalPages;
        m_p.page = 0;
        // Without this, a second run would take the page whose number equals the first run's page
        // count as ended already and leave out its footer.
        m_pageEnded = 0;
        m_pageW = mm_to_units(m_d.page.paperWidthMm());
        m_pageH = mm_to_units(m_d.page.paperHeightMm());
        m_left = mm_to_units(m_d.page.leftMm);
        m_top = mm_to_units(m_d.page.topMm);
        // Has to come before the main data set is chosen, which is read from the first band of the
        // tree.
        buildTree();
        m_p.aggregate = [this](const ExprNode* node, QVariant& out) { return aggregateValue(node, out); };
        Band* title = m_d.bandOfType(BandType::ReportTitle);
        Band* summary = m_d.bandOfType(BandType::ReportSummary);
        m_pageHeader = m_d.bandOfType(BandType::PageHeader);
        m_pageFooter = m_d.bandOfType(BandType::PageFooter);
        // The lowest y a body band may reach; endPage() starts the footer at exactly this y. A
        // page 1000 high with a bottom margin of 40 and a footer of 60 gives 900.
        m_limit = m_pageH - mm_to_units(m_d.page.bottomMm) - (m_pageFooter ? m_pageFooter->height : 0);
        // Title, summary, page header and page footer have no rows of their own, so their fields
        // are read from the data set of the first data band.
        m_mainDataset = m_tree.empty() ? nullptr : datasetOf(m_tree.front().band);

        // With a title the page starts without its header, so that the title stands on top and the
        // header follows it. m_bodyTop then moves below both.
        newPage(title == nullptr);
        if (title) {
            showBand(title, m_mainDataset);
            if (m_pageHeader)
                showBand(m_pageHeader, m_mainDataset);
            m_bodyTop = m_y;
        }
        for (DataNode& n : m_tree)
            runData(n);
        if (summary)
            showBand(summary, m_mainDataset);
        // newPage() closes only the page before the one it adds, so the last page gets its footer
        // here.
        endPage();
        // The callback holds this engine, which the parser may outlive, so it is taken out when
        // the run is done.
        m_p.aggregate = nullptr;
        return std::move(m_out);
    }

private:
    // Null covers both a band that names no data set and a name with nothing bound to it;
    // runData() tells the two apart by looking at the name.
    Dataset* datasetOf(const Band* b) const
    {
        if (!b || b->dataSet.isEmpty())
            return nullptr;
        ReportDataSet* ds = ReportDataSet::find(b->dataSet);
        return ds ? ds->dataset() : nullptr;
    }

    void buildTree()
    {
        m_tree.clear();
        // Group headers wait here for the next data band, which takes them all. Headers with no
        // data band after them are dropped.
        std::vector<Band*> pending;
        // Indexes rather than pointers, because the vectors move their nodes as they grow.
        std::vector<std::pair<int, int>> order; // (master index, detail index or -1) of the data bands seen
        for (const auto& bp : m_d.bands()) {
            Band* b = bp.get();
            switch (b->type) {
            case BandType::GroupHeader:
                pending.push_back(b);
                break;
            case BandType::MasterData:
            case BandType::DetailData: {
                DataNode n;
                n.band = b;
                n.headers = pending;
                n.footers.assign(pending.size(), nullptr);
                pending.clear();
                // A detail band that comes before any master band becomes a top-level node itself,
                // and the detail bands after it run for each of its rows.
                if (b->type == BandType::DetailData && !m_tree.empty()) {
                    m_tree.back().details.push_back(std::move(n));
                    order.push_back({int(m_tree.size()) - 1, int(m_tree.back().details.size()) - 1});
                } else {
                    m_tree.push_back(std::move(n));
                    order.push_back({int(m_tree.size()) - 1, -1});
                }
                break;
            }
            case BandType::GroupFooter: {
                // Closes the innermost open group of the latest data band
                // that still has one.
                for (auto it = order.rbegin(); it != order.rend(); ++it) {
                    // With headers G1 and G2 before the data band, the first footer takes index 1
                    // (G2) and the second takes index 0 (G1). A third one tries earlier data bands
                    // and is ignored if none has an open group.
                    DataNode& n = it->second < 0 ? m_tree[it->first] : m_tree[it->first].details[it->second];
                    int open = -1;
                    for (int i = int(n.headers.size()) - 1; i >= 0; --i)
                        if (!n.footers[i]) {
                            open = i;
                            break;
                        }
                    if (open >= 0) {
                        n.footers[open] = b;
                        m_footerOwner[b] = n.band;
                        break;
                    }
                }
                break;
            }
            default:
                break;
            }
        }
        // Leaves m_lastData at the last data band of the tree, which aggregates in the summary and
        // page footer count when they name no band.
        for (const DataNode& n : m_tree) {
            m_lastData = n.band;
            for (const DataNode& d : n.details)
                m_lastData = d.band;
        }
        buildAccumulators();
    }

    // Collects the aggregate calls before any row is read, so that each row can be added as it
    // passes. An aggregate in another kind of band gets no accumulator. Texts must be cut just as
    // evaluateBand() evaluates them, a memo joined by line feeds and a 2D code line by line:
    // totals are found by the address of the parsed node, and a different text leads to a
    // different node.
    void buildAccumulators()
    {
        m_acc.clear();
        for (const auto& bp : m_d.bands()) {
            Band* b = bp.get();
            if (b->type != BandType::GroupFooter && b->type != BandType::ReportSummary &&
                b->type != BandType::PageFooter)
                continue;
            for (const auto& vp : b->views()) {
                QStringList texts;
                if (vp->kind() == ViewKind::Memo)
                    texts << static_cast<MemoView*>(vp.get())->memo.join(u'\n');
                else if (vp->kind() == ViewKind::BarCode)
                    texts << static_cast<BarCodeView*>(vp.get())->memo;
                else if (vp->kind() == ViewKind::BarCode2D)
                    texts << static_cast<TRM2DBarCodeView*>(vp.get())->memo;
                for (const QString& t : texts) {
                    const MemoTemplate* tpl = nullptr;
                    try {
                        tpl = &m_p.memoTemplate(t);
                    } catch (const ReportError& e) {
                        throw ReportError(QStringLiteral("报表对象 %1: %2").arg(vp->name, e.message()));
                    }
                    std::vector<const ExprNode*> found;
                    for (const auto& part : tpl->parts)
                        ExprParser::collectAggregates(part.node, found);
                    for (const ExprNode* node : found) {
                        Accumulator a;
                        a.kind = ExprParser::aggregateName(*node);
                        a.arg = ExprParser::aggregateArgument(*node);
                        const QString bandName = ExprParser::aggregateBand(*node).remove(u'\'').remove(u'"');
                        // A band named in the call wins. Otherwise a group footer counts the rows
                        // of the data band it closes, and the other two count those of the last
                        // data band.
                        if (!bandName.isEmpty())
                            a.dataBand = m_d.findBand(bandName);
                        else if (b->type == BandType::GroupFooter)
                            a.dataBand = m_footerOwner.value(b);
                        else
                            a.dataBand = m_lastData;
                        // The band is part of the key so that the same text printed in two bands
                        // keeps separate totals.
                        m_acc[{node, b}] = a;
                    }
                }
            }
        }
    }

    // Answers the parser for a call in the view being evaluated. It returns false and leaves out
    // alone when no view is set or the call was not collected. Before any row, SUM, COUNT and AVG
    // give 0, while MIN and MAX give an invalid value.
    bool aggregateValue(const ExprNode* node, QVariant& out)
    {
        const Band* b = m_p.view ? m_p.view->band() : nullptr;
        auto it = m_acc.find({node, b});
        if (it == m_acc.end())
            return false;
        const Accumulator& a = it->second;
        if (a.kind == u"SUM")
            out = a.sum.isValid() ? a.sum : QVariant(qint64(0));
        else if (a.kind == u"COUNT")
            out = a.count;
        else if (a.kind == u"AVG")
            out = a.count ? QVariant(value_to_double(a.sum) / double(a.count)) : QVariant(qint64(0));
        else if (a.kind == u"MIN")
            out = a.min;
        else
            out = a.max;
        return true;
    }

    // Adds the current row of ds to the totals fed by this data band, whichever band prints them.
    // Groups that open with the row must be reset before this, or they would lose their first row.
    void accumulate(Band* dataBand, Dataset* ds)
    {
        for (auto& [key, a] : m_acc) {
            if (a.dataBand != dataBand)
                continue;
            // Counted before the argument is looked at, so COUNT and the divisor of AVG are rows,
            // not values: 10, no value and 20 average to 10.
            ++a.count;
            if (!a.arg)
                continue;
            m_p.bandDataset = ds;
            m_p.view = nullptr;
            const QVariant v = m_p.eval(*a.arg);
            if (!v.isValid())
                continue;
            // Only numbers are summed; the minimum and maximum below take any valid value, such as
            // a text.
            if (value_is_number(v))
                a.sum = a.sum.isValid() ? value_add(a.sum, v) : v;
            if (!a.min.isValid() || value_compare(v, a.min) < 0)
                a.min = v;
            if (!a.max.isValid() || value_compare(v, a.max) > 0)
                a.max = v;
        }
    }

    // Selects by the band that prints the totals, so a group that opens clears its own footer and
    // leaves outer groups and the summary running.
    void resetAccumulators(const Band* ownerBand)
    {
        for (auto& [key, a] : m_acc)
            if (key.second == ownerBand)
                a.reset();
    }

    // --- pages ---------------------------------------------------------------

    void newPage(bool withHeader = true)
    {
        // The footer has to print before the new page is added and the page number goes up, since
        // place() writes to the last page.
        if (!m_out.pages.empty())
            endPage();
        // A page mostly holds as many items as the one before it.
        const size_t before = m_out.pages.empty() ? 0 : m_out.pages.back().items.size();
        m_out.pages.emplace_back();
        m_out.pages.back().size = QSizeF(m_pageW, m_pageH);
        m_out.pages.back().items.reserve(before);
        ++m_p.page;
        m_y = m_top;
        if (m_pageFooter)
            resetAccumulators(m_pageFooter);
        if (withHeader && m_pageHeader)
            placeBand(m_pageHeader, m_mainDataset);
        // While m_y still equals this, no body band has taken up room on the page.
        m_bodyTop = m_y;
    }

    void endPage()
    {
        // m_pageEnded holds the number of the page last closed, so a repeated call prints no
        // second footer.
        if (!m_pageFooter || m_out.pages.empty() || m_pageEnded == int(m_out.pages.size()))
            return;
        m_pageEnded = int(m_out.pages.size());
        m_y = m_pageH - mm_to_units(m_d.page.bottomMm) - m_pageFooter->height;
        placeBand(m_pageFooter, m_mainDataset);
    }

    // Prints a band at the current position, on a new page when it does not fit.
    void showBand(Band* b, Dataset* ds)
    {
        // Tested with the design height first, so that a band that cannot fit is evaluated with
        // the new page's number. The m_bodyTop test lets a band taller than the page print at the
        // top of an empty one instead of leaving blank pages before it; 0.001 absorbs rounding.
        if (m_y + b->height > m_limit + 0.001 && m_y > m_bodyTop)
            newPage();
        std::vector<PreparedItem> items;
        const double h = evaluateBand(b, ds, items);
        // Stretched memos may have made the band higher than designed. The items are not evaluated
        // again, so scripts run once per printing.
        if (m_y + h > m_limit + 0.001 && m_y > m_bodyTop)
            newPage();
        place(items, h);
    }

    // Prints a band where the page keeps it (page header and footer).
    void placeBand(Band* b, Dataset* ds)
    {
        // There is no test for room here, as newPage() itself prints the header this way and must
        // not start another page from within.
        std::vector<PreparedItem> items;
        const double h = evaluateBand(b, ds, items);
        place(items, h);
    }

    // Turns the y relative to the band into a y on the page and moves the position down by h. The
    // items are moved out, so the caller's vector must not be read afterwards.
    void place(std::vector<PreparedItem>& items, double h)
    {
        PreparedPage& page = m_out.pages.back();
        for (PreparedItem& it : items) {
            it.rect.translate(0, m_y);
            page.items.push_back(std::move(it));
        }
        m_y += h;
    }

    // Builds the style when the view first prints and shares it among all its items, in a second
    // run as well. What a script does to a font or frame after that does not reach the style.
    std::shared_ptr<const ItemStyle> styleOf(const ReportView* v)
    {
        auto it = m_styles.constFind(v);
        if (it != m_styles.constEnd())
            return *it;
        auto s = std::make_shared<ItemStyle>();
        s->frame = v->frame;
        switch (v->kind()) {
        case ViewKind::Memo: {
            const auto* m = static_cast<const MemoView*>(v);
            s->font = m->font;
            s->hAlign = m->hAlign;
            s->vAlign = m->vAlign;
            s->wordWrap = m->wordWrap;
            break;
        }
        case ViewKind::Line: {
            const auto* l = static_cast<const LineView*>(v);
            s->penWidth = l->penWidth;
            s->lineColor = l->color;
            break;
        }
        case ViewKind::Picture:
            s->pictureMode = static_cast<const PictureView*>(v)->mode;
            break;
        case ViewKind::BarCode:
            s->font = static_cast<const BarCodeView*>(v)->font;
            break;
        default:
            break;
        }
        s->qfont = s->font.toFont();
        m_styles.insert(v, s);
        return s;
    }

    // A memo's compiled text, kept by the view for the next row: joining its
    // lines and finding them among the parser's templates would otherwise be
    // done for every cell. The lines are compared on each use (at once while
    // the memo keeps the same list), so a text a script gave the memo is the
    // one compiled.
    const MemoTemplate& templateOf(const MemoView& m)
    {
        MemoOf& known = m_memoOf[&m];
        // The null test is needed for an empty memo, whose lines equal those of a fresh entry. The
        // template is kept by address, so the parser has to outlive the engine and keep its
        // templates in place.
        if (!known.tpl || known.lines != m.memo) {
            known.tpl = &m_p.memoTemplate(m.memo.join(u'\n'));
            known.lines = m.memo;
        }
        return *known.tpl;
    }

    // Evaluates a band's views into items (y relative to the band) and
    // returns the band's height, grown for stretching memos.
    double evaluateBand(Band* b, Dataset* ds, std::vector<PreparedItem>& items)
    {
        // Starting from the design height, a band can grow but not shrink.
        double height = b->height;
        m_p.bandDataset = ds;
        items.reserve(b->views().size());
        for (const auto& vp : b->views()) {
            ReportView* v = vp.get();
            // aggregateValue() takes the band from this view, so it must be set before any text is
            // evaluated.
            m_p.view = v;
            try {
                // Comes before the visibility test because the script may show or hide its own
                // view. A hidden view adds neither an item nor height.
                if (!v->script.trimmed().isEmpty())
                    m_p.runScript(v->script);
                if (!v->visible)
                    continue;
                PreparedItem it;
                it.kind = v->kind();
                it.rect = QRectF(m_left + v->rect.x(), v->rect.y(), v->rect.width(), v->rect.height());
                it.style = styleOf(v);
                it.viewName = v->name;
                switch (v->kind()) {
                case ViewKind::Memo: {
                    auto* m = static_cast<MemoView*>(v);
                    const MemoTemplate& t = templateOf(*m);
                    it.text = m_p.evalTemplate(t, m->displayFormat, &it.value);
                    // The value and its format go along only for numbers; for anything else the
                    // item carries just the text.
                    if (!value_is_number(it.value))
                        it.value = QVariant();
                    else
                        it.displayFormat = m->displayFormat;
                    if (m->stretch && !it.text.isEmpty()) {
                        QFontMetricsF fm(it.style->qfont, const_cast<QImage*>(&measuring_device()));
                        // Measures the wrapped text in the memo's width with practically no limit
                        // on height. A need of 30 in a memo 20 high gives 32; if the memo starts
                        // at y 5, the band becomes at least 37 high. Other views of the band keep
                        // their size.
                        const QRectF need = fm.boundingRect(QRectF(0, 0, it.rect.width(), 1e6),
                                                            text_flags(*it.style), it.text);
                        if (need.height() + 2 > it.rect.height())
                            it.rect.setHeight(need.height() + 2);
                        height = std::max(height, v->rect.y() + it.rect.height());
                    }
                    // A memo with no text, frame or fill would draw nothing, so it leaves no item
                    // on the page.
                    if (it.text.isEmpty() && !v->frame.any() && v->frame.fill.alpha() == 0)
                        continue;
                    break;
                }
                case ViewKind::Picture: {
                    auto* pv = static_cast<PictureView*>(v);
                    it.image = pictureOf(*pv);
                    break;
                }
                case ViewKind::BarCode: {
                    auto* bv = static_cast<BarCodeView*>(v);
                    auto d = std::make_shared<BarcodeDraw>();
                    d->kind = QStringLiteral("1d");
                    d->symbology = bv->symbology;
                    d->text = m_p.evalText(bv->memo);
                    d->barWidthMm = bv->barWidth();
                    d->barToSpaceRatio = bv->barToSpaceRatio;
                    d->showText = bv->showText;
                    d->font = bv->font;
                    d->background = bv->background;
                    d->slot = bv->slot.get();
                    it.text = d->text;
                    it.barcode = d;
                    it.barcodeSlot = bv->slot;
                    break;
                }
                case ViewKind::BarCode2D: {
                    auto* bv = static_cast<TRM2DBarCodeView*>(v);
                    auto d = std::make_shared<BarcodeDraw>();
                    d->kind = bv->BarCodeType == rmbtQRCode ? QStringLiteral("qrcode") : QStringLiteral("pdf417");
                    // Each line is evaluated by itself, which matches the texts collected by
                    // buildAccumulators(), and only the results are joined.
                    for (const QString& line : bv->memo)
                        d->lines << m_p.evalText(line);
                    d->text = join_2d_lines(d->lines);
                    d->maxi = bv->MaxiCodeBarcode;
                    d->slot = bv->slot.get();
                    it.text = d->text;
                    it.barcode = d;
                    it.barcodeSlot = bv->slot;
                    break;
                }
                case ViewKind::Line:
                case ViewKind::Frame:
                    break;
                }
                items.push_back(std::move(it));
            } catch (const ReportError& e) {
                throw ReportError(QStringLiteral("报表对象 %1: %2").arg(v->name, e.message()));
            }
        }
        // Group conditions and aggregate arguments are evaluated between bands and must not pass
        // for part of the last view.
        m_p.view = nullptr;
        return height;
    }

    QImage pictureOf(const PictureView& pv)
    {
        if (pv.dataField.isEmpty())
            return pv.picture;
        // "Photos.Image" reads the field Image of the data set Photos; a name without a dot is
        // looked up in the data set of the band being printed.
        const int dot = pv.dataField.indexOf(u'.');
        Dataset* d = nullptr;
        QString fieldName = pv.dataField;
        if (dot > 0) {
            ReportDataSet* ds = ReportDataSet::find(pv.dataField.left(dot));
            d = ds ? ds->dataset() : nullptr;
            fieldName = pv.dataField.mid(dot + 1).remove(u'"');
        } else {
            d = m_p.bandDataset;
        }
        Field* f = d && d->active() ? d->findField(fieldName) : nullptr;
        if (!f || f->isNull() || ReportDataSet::isHidden(f))
            return {};
        QImage img;
        // Qt detects the format from the bytes. Bytes that are no image leave a null image rather
        // than raise an error.
        img.loadFromData(f->asBytes());
        return img;
    }

    // --- data bands --------------------------------------------------------------

    void printFooters(DataNode& n, int downTo, Dataset* ds)
    {
        // Goes from the innermost group out to level downTo, skipping groups without a footer; 0
        // closes them all.
        for (int i = int(n.headers.size()) - 1; i >= downTo; --i)
            if (Band* f = n.footers[i])
                showBand(f, ds);
    }

    // Prints the band for each row of its data set and calls itself for the detail bands after
    // each one. Where a data set is read, its position and the line number are put back at the
    // end, so that an outer loop goes on where it was.
    void runData(DataNode& n)
    {
        Dataset* ds = datasetOf(n.band);
        if (!ds) {
            // A data band without a data set prints once; one whose data set
            // is not bound prints nothing.
            if (!n.band->dataSet.isEmpty())
                return;
            m_p.line = 1;
            accumulate(n.band, nullptr);
            showBand(n.band, nullptr);
            for (DataNode& d : n.details)
                runData(d);
            return;
        }
        if (!ds->active())
            return;
        const int savedRec = ds->recNo();
        const int savedLine = m_p.line;
        ds->first();
        std::vector<QString> groupValues(n.headers.size());
        int line = 0;
        while (!ds->eof()) {
            ++line;
            if (!n.headers.empty()) {
                std::vector<QString> values(n.headers.size());
                m_p.bandDataset = ds;
                for (size_t i = 0; i < n.headers.size(); ++i) {
                    m_p.view = nullptr;
                    try {
                        // An empty condition gives the same text for every row, so its group opens
                        // at the first row and closes only with an outer group or at the end.
                        values[i] = n.headers[i]->condition.trimmed().isEmpty()
                                        ? QString()
                                        : value_text(m_p.calc(n.headers[i]->condition));
                    } catch (const ReportError& e) {
                        throw ReportError(QStringLiteral("报表带 %1: %2").arg(n.headers[i]->name, e.message()));
                    }
                }
                // The outermost level whose value differs; all levels inside it close and open
                // again too. From (A, 1) to (A, 2) it is 1, from (A, 1) to (B, 1) it is 0. The
                // first row opens every level.
                int changed = -1;
                if (line == 1)
                    changed = 0;
                else
                    for (size_t i = 0; i < values.size(); ++i)
                        if (values[i] != groupValues[i]) {
                            changed = int(i);
                            break;
                        }
                if (changed >= 0) {
                    if (line > 1) {
                        // The cursor is already on the new group's first row. Footers belong to
                        // the old group, so they are printed from its last row before the cursor
                        // returns.
                        ds->prior();
                        printFooters(n, changed, ds);
                        ds->next();
                    }
                    for (size_t i = size_t(changed); i < n.headers.size(); ++i) {
                        // The old footer has printed its totals by now, and the new row is not yet
                        // added.
                        if (n.footers[i])
                            resetAccumulators(n.footers[i]);
                        showBand(n.headers[i], ds);
                    }
                }
                groupValues = std::move(values);
            }
            m_p.line = line;
            accumulate(n.band, ds);
            m_p.line = line;
            showBand(n.band, ds);
            for (DataNode& d : n.details)
                runData(d);
            // A detail band without a data set leaves the line at 1. The row's own number is
            // needed again by group footers, which print before the next row sets it.
            m_p.line = line;
            ds->next();
            // Tested after the step to the next row, so the last row does not leave an empty page
            // behind.
            if (n.band->newPageAfter && !ds->eof())
                newPage();
        }
        // The loop ended past the last row, so the cursor goes back to it for the remaining
        // footers. A data set without rows opened no groups and prints none.
        if (line > 0 && !n.headers.empty()) {
            ds->last();
            printFooters(n, 0, ds);
        }
        // The old position is restored only if it still lies within the records.
        if (savedRec > 0 && savedRec <= ds->recordCount())
            ds->setRecNo(savedRec);
        m_p.line = savedLine;
    }

    TRMReport& m_r;
    const ReportDesign& m_d;
    ExprParser& m_p;
    PreparedReport m_out;
    std::vector<DataNode> m_tree;
    QHash<const Band*, Band*> m_footerOwner; // group footer -> its data band
    Band* m_lastData = nullptr;
    // Keyed by the parsed aggregate call and the band that prints it.
    std::map<std::pair<const ExprNode*, const Band*>, Accumulator> m_acc;
    QHash<const ReportView*, std::shared_ptr<const ItemStyle>> m_styles;
    struct MemoOf {
        QStringList lines;
        const MemoTemplate* tpl = nullptr;
    };
    QHash<const MemoView*, MemoOf> m_memoOf;
    Band* m_pageHeader = nullptr;
    Band* m_pageFooter = nullptr;
    Dataset* m_mainDataset = nullptr;
    // All in report units; m_limit is where the body ends and m_y where the next band goes.
    double m_pageW = 0, m_pageH = 0, m_left = 0, m_top = 0, m_limit = 0, m_y = 0, m_bodyTop = 0;
    int m_pageEnded = 0;
};

// A plain search in the memo texts, so the word in ordinary text counts as well and costs a second
// run.
bool uses_total_pages(const ReportDesign& d)
{
    for (const auto& b : d.bands())
        for (const auto& v : b->views())
            if (v->kind() == ViewKind::Memo &&
                static_cast<MemoView*>(v.get())->memo.join(u'\n').contains(u"TOTALPAGES", Qt::CaseInsensitive))
                return true;
    return false;
}

} // namespace

void TRMReport::prepareReport()
{
    ++s_run_count;
    // Scripts may change texts, visibility and pictures while the report
    // runs; the design gets them back afterwards.
    std::vector<ViewSnapshot> snaps;
    for (const auto& b : m_design.bands())
        for (const auto& v : b->views()) {
            ViewSnapshot s{v.get(), v->visible, {}, {}, {}};
            if (v->kind() == ViewKind::Memo)
                s.memo = static_cast<MemoView*>(v.get())->memo;
            else if (v->kind() == ViewKind::BarCode2D)
                s.memo = static_cast<TRM2DBarCodeView*>(v.get())->memo;
            else if (v->kind() == ViewKind::BarCode)
                s.text = static_cast<BarCodeView*>(v.get())->memo;
            else if (v->kind() == ViewKind::Picture)
                s.picture = static_cast<PictureView*>(v.get())->picture;
            snaps.push_back(std::move(s));
        }
    // Copies the saved values instead of moving them, because it may run twice: between the two
    // runs and at the end.
    const auto restore = [&] {
        for (ViewSnapshot& s : snaps) {
            s.view->visible = s.visible;
            if (s.view->kind() == ViewKind::Memo)
                static_cast<MemoView*>(s.view)->memo = s.memo;
            else if (s.view->kind() == ViewKind::BarCode2D)
                static_cast<TRM2DBarCodeView*>(s.view)->memo = s.memo;
            else if (s.view->kind() == ViewKind::BarCode)
                static_cast<BarCodeView*>(s.view)->memo = s.text;
            else if (s.view->kind() == ViewKind::Picture)
                static_cast<PictureView*>(s.view)->picture = s.picture;
        }
    };
    ExprParser parser;
    try {
        Engine engine(*this, parser);
        PreparedReport out = engine.run(0);
        // The number of pages is known only after a full run, so the first one works with 0 and
        // its page count is handed to the second. The design is restored in between, so that
        // scripts start from the same texts.
        if (uses_total_pages(m_design)) {
            const int total = int(out.pages.size());
            restore();
            out = engine.run(total);
        }
        // Reached only when every run succeeded; after an error the earlier prepared report stays.
        m_prepared = std::move(out);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

} // namespace rv::report
