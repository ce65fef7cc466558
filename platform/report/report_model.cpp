/*
 * Looks up the names and captions of band types and view kinds, and handles ownership and copying
 * within a report design. A design owns its bands and a band owns its views; the raw pointers
 * handed out are borrowed and go stale once their object is destroyed. Copying a design clones
 * each band, which clones each view and adds it through addView, so a copied view points back to
 * its own new band. Searches walk bands and views in stored order and return the first match.
 */
#include "platform/report/report_model.h"

#include <algorithm>

namespace rv::report {

namespace {

struct BandTypeInfo {
    BandType type;
    const char* name;
    const char* caption;
};

// Searched by value, so the order of the rows is free, but a type without a row gets an empty name
// and caption. Names are read as Latin-1, captions as UTF-8.
const BandTypeInfo kBandTypes[] = {
    {BandType::ReportTitle, "ReportTitle", "报表标题"},
    {BandType::PageHeader, "PageHeader", "页眉"},
    {BandType::PageFooter, "PageFooter", "页脚"},
    {BandType::MasterData, "MasterData", "主项数据"},
    {BandType::DetailData, "DetailData", "明细数据"},
    {BandType::GroupHeader, "GroupHeader", "分组头"},
    {BandType::GroupFooter, "GroupFooter", "分组尾"},
    {BandType::ReportSummary, "ReportSummary", "报表合计"},
};

// Indexed by the value of ViewKind in both directions, so the order must follow the enum: "Line"
// sits at index 2 because ViewKind::Line is 2.
const char* const kViewKinds[] = {"Memo", "Picture", "Line", "Frame", "BarCode", "BarCode2D"};

} // namespace

QString band_type_name(BandType t)
{
    for (const auto& i : kBandTypes)
        if (i.type == t)
            return QString::fromLatin1(i.name);
    return {};
}

QString band_type_caption(BandType t)
{
    for (const auto& i : kBandTypes)
        if (i.type == t)
            return QString::fromUtf8(i.caption);
    return {};
}

// The match is exact, including case. Without one the result is false and out keeps its old value.
bool band_type_from_name(const QString& name, BandType& out)
{
    for (const auto& i : kBandTypes)
        if (name == QLatin1String(i.name)) {
            out = i.type;
            return true;
        }
    return false;
}

QString view_kind_name(ViewKind k)
{
    return QString::fromLatin1(kViewKinds[int(k)]);
}

bool view_kind_from_name(const QString& name, ViewKind& out)
{
    for (int i = 0; i < int(std::size(kViewKinds)); ++i)
        if (name == QLatin1String(kViewKinds[i])) {
            out = ViewKind(i);
            return true;
        }
    return false;
}

QFont FontSpec::toFont() const
{
    QFont f(family);
    // Qt refuses a point size of zero or less, so such a size becomes 10 points. The colour has no
    // place in a QFont; render_page sets it as the pen.
    f.setPointSizeF(size > 0 ? size : 10);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    // Shaped runs of the CJK fonts put digits after a letter as alternate
    // glyphs that a PDF's text map does not name: "SO-2024" read back from
    // the file as "SO-". Report texts are Chinese and Latin, which need no
    // shaping.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// The kind is left out because the copy's constructor sets it, and the band because a copy belongs
// to none until addView takes it.
void ReportView::copyBase(ReportView& to) const
{
    to.name = name;
    to.rect = rect;
    to.visible = visible;
    to.frame = frame;
    to.script = script;
}

std::unique_ptr<ReportView> MemoView::clone() const
{
    auto v = std::make_unique<MemoView>();
    copyBase(*v);
    v->memo = memo;
    v->font = font;
    v->hAlign = hAlign;
    v->vAlign = vAlign;
    v->wordWrap = wordWrap;
    v->stretch = stretch;
    v->displayFormat = displayFormat;
    return v;
}

std::unique_ptr<ReportView> PictureView::clone() const
{
    auto v = std::make_unique<PictureView>();
    copyBase(*v);
    v->picture = picture;
    v->dataField = dataField;
    v->mode = mode;
    return v;
}

std::unique_ptr<ReportView> LineView::clone() const
{
    auto v = std::make_unique<LineView>();
    copyBase(*v);
    v->penWidth = penWidth;
    v->color = color;
    return v;
}

std::unique_ptr<ReportView> FrameView::clone() const
{
    auto v = std::make_unique<FrameView>();
    // The constructor turns all four sides on; copyBase then overwrites them, so a side switched
    // off stays off in the copy.
    copyBase(*v);
    return v;
}

std::unique_ptr<ReportView> BarCodeView::clone() const
{
    // The copy keeps the new slot made by its constructor, so cloning does not make two views
    // share painter state.
    auto v = std::make_unique<BarCodeView>();
    copyBase(*v);
    v->symbology = symbology;
    v->memo = memo;
    v->m_barWidth = m_barWidth;
    v->barToSpaceRatio = barToSpaceRatio;
    v->showText = showText;
    v->font = font;
    v->background = background;
    return v;
}

std::unique_ptr<ReportView> TRM2DBarCodeView::clone() const
{
    auto v = std::make_unique<TRM2DBarCodeView>();
    copyBase(*v);
    v->BarCodeType = BarCodeType;
    v->MaxiCodeBarcode = MaxiCodeBarcode;
    v->memo = memo;
    return v;
}

std::unique_ptr<Band> Band::clone() const
{
    auto b = std::make_unique<Band>(type);
    b->name = name;
    b->height = height;
    b->dataSet = dataSet;
    b->condition = condition;
    b->newPageAfter = newPageAfter;
    for (const auto& v : m_views)
        b->addView(v->clone());
    return b;
}

ReportView* Band::addView(std::unique_ptr<ReportView> view)
{
    // Must happen while view still holds the object; the move below leaves it null.
    view->m_band = this;
    m_views.push_back(std::move(view));
    return m_views.back().get();
}

std::unique_ptr<ReportView> Band::takeView(ReportView* view)
{
    auto it = std::find_if(m_views.begin(), m_views.end(), [view](const auto& v) { return v.get() == view; });
    if (it == m_views.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the view.
    std::unique_ptr<ReportView> out = std::move(*it);
    m_views.erase(it);
    out->m_band = nullptr;
    return out;
}

ReportView* Band::findView(const QString& name) const
{
    for (const auto& v : m_views)
        if (v->name.compare(name, Qt::CaseInsensitive) == 0)
            return v.get();
    return nullptr;
}

ReportDesign::ReportDesign(const ReportDesign& other) : page(other.page)
{
    for (const auto& b : other.m_bands)
        m_bands.push_back(b->clone());
}

ReportDesign& ReportDesign::operator=(const ReportDesign& other)
{
    // Assigning a design to itself would clear the very bands it is about to copy.
    if (this != &other) {
        page = other.page;
        m_bands.clear();
        for (const auto& b : other.m_bands)
            m_bands.push_back(b->clone());
    }
    return *this;
}

Band* ReportDesign::addBand(std::unique_ptr<Band> band, int position)
{
    // A negative position, the default, or one past the end appends.
    if (position < 0 || position > int(m_bands.size()))
        position = int(m_bands.size());
    m_bands.insert(m_bands.begin() + position, std::move(band));
    return m_bands[position].get();
}

void ReportDesign::removeBand(Band* band)
{
    m_bands.erase(std::remove_if(m_bands.begin(), m_bands.end(), [band](const auto& b) { return b.get() == band; }),
                  m_bands.end());
}

void ReportDesign::moveBand(Band* band, int position)
{
    const int from = bandIndex(band);
    if (from < 0)
        return;
    std::unique_ptr<Band> b = std::move(m_bands[from]);
    m_bands.erase(m_bands.begin() + from);
    // The position counts after the band has been taken out: with A, B, C, moving A to 2 first
    // leaves B, C and then gives B, C, A.
    position = std::clamp(position, 0, int(m_bands.size()));
    m_bands.insert(m_bands.begin() + position, std::move(b));
}

int ReportDesign::bandIndex(const Band* band) const
{
    for (int i = 0; i < int(m_bands.size()); ++i)
        if (m_bands[i].get() == band)
            return i;
    return -1;
}

Band* ReportDesign::findBand(const QString& name) const
{
    for (const auto& b : m_bands)
        if (b->name.compare(name, Qt::CaseInsensitive) == 0)
            return b.get();
    return nullptr;
}

ReportView* ReportDesign::findView(const QString& name) const
{
    for (const auto& b : m_bands)
        if (ReportView* v = b->findView(name))
            return v;
    return nullptr;
}

Band* ReportDesign::bandOfType(BandType t) const
{
    for (const auto& b : m_bands)
        if (b->type == t)
            return b.get();
    return nullptr;
}

// Bands and views share one set of names and case is ignored: with a band "memo1" and a view
// "Memo2", the stem "Memo" gives "Memo3".
QString ReportDesign::uniqueName(const QString& stem) const
{
    for (int i = 1;; ++i) {
        const QString n = stem + QString::number(i);
        if (!findBand(n) && !findView(n))
            return n;
    }
}

} // namespace rv::report
