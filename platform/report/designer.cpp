/*
 * Lets a user edit a report's layout on a canvas, with a property table and a tree of data fields
 * beside it. The designer dialog owns these three panes and wires them by signals: a new selection
 * on the canvas rebuilds the property rows, and an edit in the canvas or the table marks the
 * report as modified. The edits go straight into the report's own design, to which the canvas
 * holds a reference, so the dialog keeps a copy to return to. The canvas and the property rows
 * hold plain pointers to bands and views, so the selection has to be dropped whenever those
 * objects are destroyed or replaced.
 */
#include "platform/report/designer.h"

#include "platform/report/file_choice.h"
#include "platform/report/preview.h"
#include "platform/sys/messages.h"

#include <QFileInfo>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace rv::report {

namespace {

// Side of the drawn resize handle. The area that reacts to the mouse is twice as wide and high,
// centred on the same corner.
constexpr double kHandle = 6;

// Gives the text that parse_bool reads back, so a value shown in the property table can be entered
// again as it stands.
QString yes_no(bool b)
{
    return b ? QStringLiteral("是") : QStringLiteral("否");
}

// Leaves out as it was when the text is not understood. The property setters pass the live field
// directly and rely on this: a bad entry must not change the report.
bool parse_bool(const QString& t, bool& out)
{
    const QString s = t.trimmed().toLower();
    if (s == u"是" || s == u"1" || s == u"true" || s == u"y") {
        out = true;
        return true;
    }
    if (s == u"否" || s == u"0" || s == u"false" || s == u"n") {
        out = false;
        return true;
    }
    return false;
}

// Accepts a number within lo and hi, both included, and writes out only on success. For 0 to 100,
// "100" is taken, while "100.5", "1,5" and an empty text are refused.
bool parse_number(const QString& t, double lo, double hi, double& out)
{
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

QString halign_text(HAlign a)
{
    return a == HAlign::Center ? QStringLiteral("中") : a == HAlign::Right ? QStringLiteral("右") : QStringLiteral("左");
}

// Compares the text exactly, so callers trim it first. On any other text out keeps its value.
bool parse_halign(const QString& t, HAlign& out)
{
    if (t == u"左")
        out = HAlign::Left;
    else if (t == u"中")
        out = HAlign::Center;
    else if (t == u"右")
        out = HAlign::Right;
    else
        return false;
    return true;
}

QString valign_text(VAlign a)
{
    return a == VAlign::Center ? QStringLiteral("中") : a == VAlign::Bottom ? QStringLiteral("下") : QStringLiteral("上");
}

bool parse_valign(const QString& t, VAlign& out)
{
    if (t == u"上")
        out = VAlign::Top;
    else if (t == u"中")
        out = VAlign::Center;
    else if (t == u"下")
        out = VAlign::Bottom;
    else
        return false;
    return true;
}

// Builds the text in the fixed order left, top, right, bottom. A frame without sides gives an
// empty text, which parse_frame reads back as no sides.
QString frame_text(const FrameStyle& f)
{
    QString s;
    if (f.left)
        s += u'左';
    if (f.top)
        s += u'上';
    if (f.right)
        s += u'右';
    if (f.bottom)
        s += u'下';
    return s;
}

// The characters may come in any order and may repeat: "下左" sets left and bottom and is shown
// afterwards as "左下". An empty text clears all four sides.
bool parse_frame(const QString& t, FrameStyle& f)
{
    // The whole text is checked before any side is set, so one wrong character leaves the frame
    // untouched.
    for (QChar c : t)
        if (!QStringLiteral("左上右下").contains(c))
            return false;
    f.left = t.contains(u'左');
    f.top = t.contains(u'上');
    f.right = t.contains(u'右');
    f.bottom = t.contains(u'下');
    return true;
}

// Takes what QColor::fromString takes, which covers both forms that shown_color_text gives as well
// as names such as "red". An invalid text leaves out unchanged.
bool parse_color(const QString& t, QColor& out)
{
    const QColor c = QColor::fromString(t.trimmed());
    if (!c.isValid())
        return false;
    out = c;
    return true;
}

// A colour as the designer shows it: its name, with its alpha only when not opaque.
QString shown_color_text(const QColor& c)
{
    // A half transparent red (alpha 128) shows as "#80ff0000" and an opaque one as "#ff0000".
    // Without the alpha, entering the shown text again would make the colour opaque.
    return c.alpha() == 255 ? c.name() : c.name(QColor::HexArgb);
}

// Memo lines as one line of text: a line break shows as "\n".
QString lines_text(const QStringList& l)
{
    return l.join(QStringLiteral("\\n"));
}

// Undoes lines_text: the typed characters A\nB become the two lines A and B. An empty text gives
// one empty line, not an empty list. A backslash followed by n within a line's own text also
// counts as a break.
QStringList text_lines(const QString& t)
{
    return t.split(QStringLiteral("\\n"));
}

QString view_caption(const ReportView& v)
{
    switch (v.kind()) {
    case ViewKind::Memo: return static_cast<const MemoView&>(v).memo.join(u' ');
    case ViewKind::Picture: return QStringLiteral("图片");
    case ViewKind::BarCode: return QStringLiteral("条码 ") + static_cast<const BarCodeView&>(v).memo;
    case ViewKind::BarCode2D:
        return (static_cast<const TRM2DBarCodeView&>(v).BarCodeType == rmbtQRCode ? QStringLiteral("QR ")
                                                                                  : QStringLiteral("PDF417 ")) +
               static_cast<const TRM2DBarCodeView&>(v).memo.join(u' ');
    default: return {};
    }
}

} // namespace

// --- canvas ---------------------------------------------------------------------

DesignCanvas::DesignCanvas(ReportDesign& design, QWidget* parent) : QWidget(parent), m_design(design)
{
    // The Delete and arrow keys are handled in keyPressEvent, which needs the canvas to be able to
    // take the keyboard focus.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is down, and the cursor could not
    // change when it passes over a band's edge.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
    refresh();
}

// Top left corner of the paper within the widget; kPad is the grey border left around the paper.
// Page positions in this class start from here.
QPointF DesignCanvas::origin() const
{
    return QPointF(kPad, kPad);
}

// One report unit is drawn as one pixel. The height is the larger of the paper's height and the
// sum of the margins and bands, so bands that together exceed a page can still be reached by
// scrolling.
QSize DesignCanvas::sizeHint() const
{
    double h = mm_to_units(m_design.page.topMm + m_design.page.bottomMm);
    for (const auto& b : m_design.bands())
        h += b->height;
    h = std::max(h, mm_to_units(m_design.page.paperHeightMm()));
    return QSize(int(mm_to_units(m_design.page.paperWidthMm())) + 2 * kPad, int(h) + 2 * kPad);
}

// Has to be called after a change to the band list, a band's height or the page size, as these
// decide the widget's size. For changes within a band update() is enough.
void DesignCanvas::refresh()
{
    // The scroll area does not resize its widget unless told to, so the canvas sets its own size.
    resize(sizeHint());
    setMinimumSize(sizeHint());
    update();
}

// Bands are stacked without gaps from the top margin down, so the position is the sum of the
// heights before this one. With a first band at 100 and heights 40 and 60, the third starts at
// 200. A band that is not in the design gives the bottom of the last one.
double DesignCanvas::bandTop(const Band* band) const
{
    double y = origin().y() + mm_to_units(m_design.page.topMm);
    for (const auto& b : m_design.bands()) {
        if (b.get() == band)
            return y;
        y += b->height;
    }
    return y;
}

// All bands span the width between the side margins and share the same left edge.
// mouseReleaseEvent relies on this when it moves a view between bands and converts only the
// vertical position.
QRectF DesignCanvas::bandRect(const Band* band) const
{
    const PageSettings& p = m_design.page;
    return QRectF(origin().x() + mm_to_units(p.leftMm), bandTop(band),
                  mm_to_units(p.paperWidthMm() - p.leftMm - p.rightMm), band->height);
}

// A view's rect is stored relative to the top left corner of its band. This turns it into widget
// coordinates, so the view must belong to a band when this is called.
QRectF DesignCanvas::viewRect(const ReportView* view) const
{
    const QRectF b = bandRect(view->band());
    return view->rect.translated(b.x(), b.y());
}

// Looks at the height only, so a point in the side margins next to a band counts as that band.
// Returns null above the first band and below the last.
Band* DesignCanvas::bandAt(QPointF p) const
{
    for (const auto& b : m_design.bands()) {
        const QRectF r = bandRect(b.get());
        // The bottom edge is left out, so a point on a shared edge belongs to the lower band. A
        // band without height could never be hit, so it gets 3 pixels; it comes earlier in the
        // list and therefore wins them from the band below.
        if (p.y() >= r.top() && p.y() < r.bottom() + (b->height <= 0 ? 3 : 0))
            return b.get();
    }
    return nullptr;
}

ReportView* DesignCanvas::viewAt(QPointF p) const
{
    // Goes through bands and views backwards. Later ones are painted on top, so where views
    // overlap the one the user sees is found first.
    for (auto b = m_design.bands().rbegin(); b != m_design.bands().rend(); ++b)
        for (auto v = (*b)->views().rbegin(); v != (*b)->views().rend(); ++v) {
            // A line has no area: a few pixels around it count.
            const QRectF r = viewRect(v->get()).adjusted(-2, -2, 2, 2);
            if (r.contains(p))
                return v->get();
        }
    return nullptr;
}

// A selected view brings its own band with it, whatever band is passed; with a null view the band
// alone is selected, and two nulls select nothing. The signal makes the designer rebuild the
// property rows, so pointers to the previous selection do not stay in use there.
void DesignCanvas::select(Band* band, ReportView* view)
{
    m_view = view;
    m_band = view ? view->band() : band;
    update();
    emit selectionChanged();
}

// Rounds to the nearest multiple of kGrid. If the grid were 4, 9 would become 8 and 10 would
// become 12.
double DesignCanvas::snap(double v) const
{
    return m_snapOff ? v : std::round(v / kGrid) * kGrid;
}

// Creates a view of the given kind with a unique name but does not add it to a band; the caller
// owns it until addView. A rect without a usable size keeps its position and gets the kind's
// default size.
std::unique_ptr<ReportView> DesignCanvas::makeView(ViewKind kind, QRectF rect) const
{
    std::unique_ptr<ReportView> v;
    QSizeF size;
    switch (kind) {
    case ViewKind::Memo: {
        auto m = std::make_unique<MemoView>();
        // The memo starts with one empty line, the same content an empty text gives in the
        // property table.
        m->memo = QStringList{QString()};
        v = std::move(m);
        size = {100, 20};
        break;
    }
    case ViewKind::Picture:
        v = std::make_unique<PictureView>();
        size = {80, 60};
        break;
    case ViewKind::Line:
        v = std::make_unique<LineView>();
        size = {100, 0};
        break;
    case ViewKind::Frame:
        v = std::make_unique<FrameView>();
        size = {100, 40};
        break;
    case ViewKind::BarCode:
        v = std::make_unique<BarCodeView>();
        size = {160, 48};
        break;
    case ViewKind::BarCode2D: {
        auto q = std::make_unique<TRM2DBarCodeView>();
        q->BarCodeType = rmbtQRCode;
        v = std::move(q);
        size = {80, 80};
        break;
    }
    }
    v->name = m_design.uniqueName(view_kind_name(kind));
    // isEmpty is true as soon as one side is 0, which is normal for a horizontal or vertical line.
    // So lines are left out here and get their default size below only when both sides are 0: a
    // line of 50 by 0 stays as given.
    v->rect = QRectF(rect.topLeft(), rect.size().isEmpty() && kind != ViewKind::Line ? size : rect.size());
    if (kind == ViewKind::Line && rect.size().isNull())
        v->rect.setSize(size);
    return v;
}

// Paints from back to front: paper, margins, then each band with its views, and the selection last
// so that nothing covers it. Positions come from bandRect and viewRect, the same functions the
// mouse handling uses, so what is drawn is also what can be hit.
void DesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const PageSettings& ps = m_design.page;
    const QSize hint = sizeHint();
    p.fillRect(QRectF(origin(), QSizeF(hint.width() - 2 * kPad, hint.height() - 2 * kPad)), Qt::white);
    // Margins.
    QPen dotted(QColor(180, 180, 180));
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    const double left = origin().x() + mm_to_units(ps.leftMm);
    const double right = origin().x() + mm_to_units(ps.paperWidthMm() - ps.rightMm);
    p.drawLine(QPointF(left, origin().y()), QPointF(left, hint.height() - kPad));
    p.drawLine(QPointF(right, origin().y()), QPointF(right, hint.height() - kPad));
    QFont small = font();
    small.setPointSizeF(7);
    for (const auto& b : m_design.bands()) {
        const QRectF r = bandRect(b.get());
        // m_band is also set while a view is selected, so the band is highlighted only when there
        // is no selected view.
        p.fillRect(r, b.get() == m_band && !m_view ? QColor(230, 240, 255) : QColor(250, 250, 250));
        QPen bandPen(QColor(120, 150, 200));
        bandPen.setStyle(Qt::DashLine);
        p.setPen(bandPen);
        // This line marks the edge that can be dragged to change the band's height.
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.setFont(small);
        p.setPen(QColor(90, 110, 160));
        // The caption stands in the left margin, where it does not cover the band's views.
        p.drawText(QRectF(origin().x(), r.top(), mm_to_units(ps.leftMm) - 2, 12), Qt::AlignRight | Qt::AlignTop,
                   band_type_caption(b->type));
        for (const auto& v : b->views()) {
            const QRectF vr = viewRect(v.get());
            // A pen of width 0 is always one pixel wide in Qt. The outline is there for the
            // designer only, so that views without a frame can still be seen.
            p.setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            switch (v->kind()) {
            case ViewKind::Line: {
                const auto* l = static_cast<const LineView*>(v.get());
                QPen pen(l->color);
                pen.setWidthF(l->penWidth);
                p.setPen(pen);
                p.drawLine(vr.topLeft(), vr.bottomRight());
                break;
            }
            case ViewKind::Picture: {
                const auto* pv = static_cast<const PictureView*>(v.get());
                p.drawRect(vr);
                if (!pv->picture.isNull())
                    p.drawImage(vr, pv->picture);
                else
                    p.drawText(vr, Qt::AlignCenter, pv->dataField.isEmpty() ? QStringLiteral("图片") : pv->dataField);
                break;
            }
            default: {
                // A fill with alpha 0 stands for no fill, so the band's colour stays visible
                // behind the view.
                if (v->frame.fill.alpha() > 0)
                    p.fillRect(vr, v->frame.fill);
                p.drawRect(vr);
                if (v->kind() == ViewKind::Memo)
                    p.setFont(static_cast<const MemoView*>(v.get())->font.toFont());
                else
                    p.setFont(small);
                p.setPen(Qt::black);
                p.drawText(vr.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           view_caption(*v));
                break;
            }
            }
            // Only the sides that are switched on are drawn, over the dotted outline. Lines are
            // skipped here, just as the property table offers them no frame rows.
            if (v->frame.any() && v->kind() != ViewKind::Line) {
                p.setPen(QPen(v->frame.color, v->frame.width));
                if (v->frame.left)
                    p.drawLine(vr.topLeft(), vr.bottomLeft());
                if (v->frame.top)
                    p.drawLine(vr.topLeft(), vr.topRight());
                if (v->frame.right)
                    p.drawLine(vr.topRight(), vr.bottomRight());
                if (v->frame.bottom)
                    p.drawLine(vr.bottomLeft(), vr.bottomRight());
            }
        }
    }
    if (m_view) {
        const QRectF vr = viewRect(m_view);
        p.setPen(QPen(QColor(0, 90, 200), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(vr.adjusted(-1, -1, 1, 1));
        p.fillRect(QRectF(vr.right() - kHandle / 2, vr.bottom() - kHandle / 2, kHandle, kHandle), QColor(0, 90, 200));
    }
}

// The order of the tests decides what a press means: a pending insert comes first, then the resize
// handle of the selected view, a view under the mouse, a band's lower edge and last the band
// itself. What a drag will need is stored here and used by mouseMoveEvent.
void DesignCanvas::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    setFocus();
    const QPointF pos = e->position();
    // Read only at the press, so Alt turns the grid off for the whole drag; pressing or releasing
    // it on the way changes nothing.
    m_snapOff = e->modifiers().testFlag(Qt::AltModifier);
    m_pressPos = pos;
    m_drag = Drag::None;
    // A press outside the bands adds nothing and leaves the insert pending, so the user can click
    // again. After one view has been added the canvas is back to selecting.
    if (m_insert) {
        if (Band* b = bandAt(pos)) {
            const QRectF br = bandRect(b);
            // The position is made relative to the band before it is snapped, so the grid starts
            // at each band's corner. The size of 0 by 0 makes makeView use the kind's default.
            auto v = makeView(*m_insert, QRectF(snap(pos.x() - br.x()), snap(pos.y() - br.y()), 0, 0));
            ReportView* added = b->addView(std::move(v));
            m_insert.reset();
            select(b, added);
            emit changed();
        }
        return;
    }
    if (m_view) {
        const QRectF vr = viewRect(m_view);
        // With kHandle at 6 this is a square of 12 by 12 around the corner. Half of it lies
        // outside the view, so it has to be tested before viewAt, which could find another view
        // there.
        if (QRectF(vr.right() - kHandle, vr.bottom() - kHandle, 2 * kHandle, 2 * kHandle).contains(pos)) {
            m_drag = Drag::Resize;
            m_startRect = m_view->rect;
            return;
        }
    }
    if (ReportView* v = viewAt(pos)) {
        select(v->band(), v);
        m_drag = Drag::Move;
        m_startRect = v->rect;
        return;
    }
    for (const auto& b : m_design.bands()) {
        const QRectF r = bandRect(b.get());
        // The edge can be caught 3 pixels above or below. Views were tested before, so a view
        // lying across the edge is moved instead of the band being resized.
        if (std::abs(pos.y() - r.bottom()) <= 3 && pos.x() >= r.left() && pos.x() <= r.right()) {
            select(b.get(), nullptr);
            m_drag = Drag::BandHeight;
            m_startHeight = b->height;
            return;
        }
    }
    // On empty paper bandAt gives null, which clears the selection.
    select(bandAt(pos), nullptr);
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e)
{
    // The distance is taken from the press and added to the values stored there, not to the last
    // position. Otherwise each small move could be rounded away by the grid and the view would
    // stay put.
    const QPointF d = e->position() - m_pressPos;
    switch (m_drag) {
    case Drag::None: {
        bool onEdge = false;
        for (const auto& b : m_design.bands())
            onEdge = onEdge || std::abs(e->position().y() - bandRect(b.get()).bottom()) <= 3;
        setCursor(onEdge ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    case Drag::Move:
        m_view->rect.moveTopLeft(QPointF(snap(m_startRect.x() + d.x()), snap(m_startRect.y() + d.y())));
        break;
    case Drag::Resize:
        // Dragging past the left or top side stops at 0 instead of giving a negative size: a width
        // of 100 dragged by -130 becomes 0.
        m_view->rect.setWidth(std::max(0.0, snap(m_startRect.width() + d.x())));
        m_view->rect.setHeight(std::max(0.0, snap(m_startRect.height() + d.y())));
        break;
    case Drag::BandHeight:
        m_band->height = std::max(0.0, snap(m_startHeight + d.y()));
        // A new band height moves the bands below and can change the canvas's own size, so
        // update() would not be enough.
        refresh();
        break;
    }
    update();
    // Sent on every move of a drag. The property table is not refilled by it; that happens once,
    // at the release.
    emit changed();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent*)
{
    // During the drag the view stays in its old band, even when its rect lies far outside it. Only
    // here is it decided whether the view changes band.
    if (m_drag == Drag::Move && m_view) {
        // A view dropped on another band moves into it, keeping its place on the page.
        const QRectF vr = viewRect(m_view);
        // The point tested is in the middle of the view and at most 5 below its top. A view of
        // height 20 is tested 5 below, one of height 6 is tested 3 below and a flat line at its
        // top. So a tall view belongs to the band in which it begins.
        Band* target = bandAt(QPointF(vr.center().x(), vr.top() + std::min(vr.height() / 2, 5.0)));
        if (target && target != m_view->band()) {
            Band* from = m_view->band();
            std::unique_ptr<ReportView> v = from->takeView(m_view);
            // vr was taken before takeView, while the view still had its old band. A view at 130
            // on the page that moves to a band starting at 100 gets a top of 30, before snapping.
            // The left position needs no change.
            v->rect.moveTop(snap(vr.top() - bandRect(target).top()));
            m_view = target->addView(std::move(v));
            select(target, m_view);
            emit changed();
        }
    }
    if (m_drag != Drag::None)
        emit selectionChanged(); // the panel shows the new place
    m_drag = Drag::None;
}

// Delete removes the selected view, or the band if no view is selected. The arrow keys move a
// selected view; other keys go on to the base class.
void DesignCanvas::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) {
        if (m_view) {
            // takeView hands the view over and the unused result destroys it at once. m_view and
            // the property rows still point to it then, so the selection has to be cleared
            // directly after.
            m_view->band()->takeView(m_view);
            select(nullptr, nullptr);
            emit changed();
        } else if (m_band) {
            m_design.removeBand(m_band);
            select(nullptr, nullptr);
            // Removing a band changes the total height, which removing a view does not.
            refresh();
            emit changed();
        }
        return;
    }
    if (!m_view) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Arrow keys move by one unit and do not use the grid, so they allow finer placing than the
    // mouse does with snapping on.
    QPointF step;
    switch (e->key()) {
    case Qt::Key_Left: step = {-1, 0}; break;
    case Qt::Key_Right: step = {1, 0}; break;
    case Qt::Key_Up: step = {0, -1}; break;
    case Qt::Key_Down: step = {0, 1}; break;
    default: QWidget::keyPressEvent(e); return;
    }
    m_view->rect.translate(step);
    update();
    emit changed();
    emit selectionChanged();
}

// --- property panel ---------------------------------------------------------------

PropertyPanel::PropertyPanel(QWidget* parent) : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // cellChanged is also sent when the program itself sets a cell; m_filling lets cellEdited tell
    // the two apart.
    connect(this, &QTableWidget::cellChanged, this, &PropertyPanel::cellEdited);
}

int PropertyPanel::rowOf(const QString& name) const
{
    for (int i = 0; i < int(m_props.size()); ++i)
        if (m_props[i].name == name)
            return i;
    return -1;
}

// Gives the text as shown in the table. An unknown name gives an empty text, which cannot be told
// from an empty value.
QString PropertyPanel::value(const QString& name) const
{
    const int r = rowOf(name);
    return r < 0 ? QString() : item(r, 1)->text();
}

// Does from code what an edit in the table does, but without a message: false means that the
// property is unknown, read-only or refused the value.
bool PropertyPanel::setValue(const QString& name, const QString& value)
{
    const int r = rowOf(name);
    if (r < 0 || !m_props[r].set)
        return false;
    const bool ok = m_props[r].set(value);
    if (ok)
        emit changed();
    // Refilled after a refusal too, so the table shows what the report really holds.
    fill();
    return ok;
}

void PropertyPanel::cellEdited(int row, int column)
{
    // Ignores the cells that fill() writes. Without this, filling the table would run every setter
    // and mark the report as modified.
    if (m_filling || column != 1 || row < 0 || row >= int(m_props.size()))
        return;
    const QString name = m_props[row].name;
    const QString text = item(row, 1)->text();
    if (!m_props[row].set || !m_props[row].set(text)) {
        msg::warning(QStringLiteral("属性 %1 的值\"%2\"无效").arg(name, text));
        // The setters leave the old value in place when they refuse, so filling again brings it
        // back into the cell.
        fill();
        return;
    }
    emit changed();
    // Shows the value in its standard form: after typing "y" for a yes or no property the cell
    // reads "是".
    fill();
}

// Reads every value again through its getter, since one edit can change how a value is written. It
// keeps the rows as they are; show() is what builds a new list of them.
void PropertyPanel::fill()
{
    m_filling = true;
    setRowCount(int(m_props.size()));
    for (int i = 0; i < int(m_props.size()); ++i) {
        auto* n = new QTableWidgetItem(m_props[i].name);
        n->setFlags(Qt::ItemIsEnabled);
        setItem(i, 0, n);
        auto* v = new QTableWidgetItem(m_props[i].get());
        // A property without a setter is read-only: with only ItemIsEnabled the cell cannot be
        // edited.
        if (!m_props[i].set)
            v->setFlags(Qt::ItemIsEnabled);
        setItem(i, 1, v);
    }
    m_filling = false;
}

// Builds the rows for the view if there is one, otherwise for the band; with neither the table is
// empty. The getters and setters keep pointers to the object and run long after this returns, so
// show() must be called again once that object is gone.
void PropertyPanel::show(ReportDesign* design, Band* band, ReportView* view)
{
    m_props.clear();
    // Makes a setter that keeps names unique across views and bands together. Entering the
    // object's own name again is allowed, which is why the match is compared with self; an empty
    // name is refused.
    const auto nameSetter = [design](QString* target, const void* self) {
        return [design, target, self](const QString& t) {
            const QString n = t.trimmed();
            if (n.isEmpty())
                return false;
            const void* other = design->findView(n);
            if (!other)
                other = design->findBand(n);
            if (other && other != self)
                return false;
            *target = n;
            return true;
        };
    };
    if (view) {
        ReportView* v = view;
        m_props.push_back({QStringLiteral("名称"), [v] { return v->name; }, nameSetter(&v->name, v)});
        m_props.push_back({QStringLiteral("类型"), [v] { return view_kind_name(v->kind()); }, {}});
        // Adds one row for a side of the rect. The outer lambda runs only within show(), so it may
        // capture by reference; the inner ones are stored and must copy v and which.
        const auto geometry = [&](const char* label, int which) {
            m_props.push_back({QString::fromUtf8(label),
                               [v, which] {
                                   const QRectF& r = v->rect;
                                   return QString::number(which == 0 ? r.x() : which == 1 ? r.y() : which == 2 ? r.width() : r.height());
                               },
                               [v, which](const QString& t) {
                                   double x = 0;
                                   // Positions may be negative, as a view can reach out of its
                                   // band, but a width or height may not.
                                   if (!parse_number(t, which >= 2 ? 0 : -1e5, 1e5, x))
                                       return false;
                                   QRectF& r = v->rect;
                                   if (which == 0)
                                       r.moveLeft(x);
                                   else if (which == 1)
                                       r.moveTop(x);
                                   else if (which == 2)
                                       r.setWidth(x);
                                   else
                                       r.setHeight(x);
                                   return true;
                               }});
        };
        geometry("左", 0);
        geometry("上", 1);
        geometry("宽", 2);
        geometry("高", 3);
        m_props.push_back({QStringLiteral("可见"), [v] { return yes_no(v->visible); },
                           [v](const QString& t) { return parse_bool(t, v->visible); }});
        // Shared by the kinds that have a font. The stored lambdas keep the pointer to the
        // FontSpec, which is part of the view and lives as long as it does.
        const auto fontProps = [&](FontSpec* f) {
            m_props.push_back({QStringLiteral("字体"), [f] { return f->family; }, [f](const QString& t) {
                                   if (t.trimmed().isEmpty())
                                       return false;
                                   f->family = t.trimmed();
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("字号"), [f] { return QString::number(f->size); },
                               [f](const QString& t) { return parse_number(t, 1, 1000, f->size); }});
            m_props.push_back({QStringLiteral("粗体"), [f] { return yes_no(f->bold); },
                               [f](const QString& t) { return parse_bool(t, f->bold); }});
            m_props.push_back({QStringLiteral("斜体"), [f] { return yes_no(f->italic); },
                               [f](const QString& t) { return parse_bool(t, f->italic); }});
            m_props.push_back({QStringLiteral("下划线"), [f] { return yes_no(f->underline); },
                               [f](const QString& t) { return parse_bool(t, f->underline); }});
            m_props.push_back({QStringLiteral("文字颜色"), [f] { return shown_color_text(f->color); },
                               [f](const QString& t) { return parse_color(t, f->color); }});
        };
        switch (v->kind()) {
        case ViewKind::Memo: {
            auto* m = static_cast<MemoView*>(v);
            m_props.push_back({QStringLiteral("文本"), [m] { return lines_text(m->memo); }, [m](const QString& t) {
                                   m->memo = text_lines(t);
                                   return true;
                               }});
            fontProps(&m->font);
            m_props.push_back({QStringLiteral("水平对齐"), [m] { return halign_text(m->hAlign); },
                               [m](const QString& t) { return parse_halign(t.trimmed(), m->hAlign); }});
            m_props.push_back({QStringLiteral("垂直对齐"), [m] { return valign_text(m->vAlign); },
                               [m](const QString& t) { return parse_valign(t.trimmed(), m->vAlign); }});
            m_props.push_back({QStringLiteral("自动换行"), [m] { return yes_no(m->wordWrap); },
                               [m](const QString& t) { return parse_bool(t, m->wordWrap); }});
            m_props.push_back({QStringLiteral("自动伸展"), [m] { return yes_no(m->stretch); },
                               [m](const QString& t) { return parse_bool(t, m->stretch); }});
            m_props.push_back({QStringLiteral("显示格式"), [m] { return m->displayFormat; }, [m](const QString& t) {
                                   m->displayFormat = t;
                                   return true;
                               }});
            break;
        }
        case ViewKind::Picture: {
            auto* pv = static_cast<PictureView*>(v);
            m_props.push_back({QStringLiteral("数据字段"), [pv] { return pv->dataField; }, [pv](const QString& t) {
                                   pv->dataField = t.trimmed();
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("图片方式"),
                               [pv] {
                                   return pv->mode == PictureMode::Stretch  ? QStringLiteral("拉伸")
                                          : pv->mode == PictureMode::Center ? QStringLiteral("居中")
                                                                            : QStringLiteral("保持比例");
                               },
                               [pv](const QString& t) {
                                   if (t == u"拉伸")
                                       pv->mode = PictureMode::Stretch;
                                   else if (t == u"居中")
                                       pv->mode = PictureMode::Center;
                                   else if (t == u"保持比例")
                                       pv->mode = PictureMode::KeepAspect;
                                   else
                                       return false;
                                   return true;
                               }});
            break;
        }
        case ViewKind::Line: {
            auto* l = static_cast<LineView*>(v);
            m_props.push_back({QStringLiteral("线宽"), [l] { return QString::number(l->penWidth); },
                               [l](const QString& t) { return parse_number(t, 0, 100, l->penWidth); }});
            m_props.push_back({QStringLiteral("线条颜色"), [l] { return shown_color_text(l->color); },
                               [l](const QString& t) { return parse_color(t, l->color); }});
            break;
        }
        case ViewKind::BarCode: {
            auto* b = static_cast<BarCodeView*>(v);
            m_props.push_back({QStringLiteral("文本"), [b] { return b->memo; }, [b](const QString& t) {
                                   b->memo = t;
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("条码类型"), [b] { return b->symbology; }, [b](const QString& t) {
                                   if (t.trimmed().isEmpty())
                                       return false;
                                   b->symbology = t.trimmed();
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("条宽(毫米)"), [b] { return QString::number(b->barWidth()); },
                               [b](const QString& t) {
                                   // The bar width is reached through functions and not as a
                                   // field, so the number goes into a local first and is set only
                                   // when it is valid.
                                   double w = 0;
                                   if (!parse_number(t, 0.01, 1000, w))
                                       return false;
                                   b->setBarWidth(w);
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("宽窄比"), [b] { return QString::number(b->barToSpaceRatio); },
                               [b](const QString& t) { return parse_number(t, 0.01, 100, b->barToSpaceRatio); }});
            m_props.push_back({QStringLiteral("显示文字"), [b] { return yes_no(b->showText); },
                               [b](const QString& t) { return parse_bool(t, b->showText); }});
            m_props.push_back({QStringLiteral("背景色"), [b] { return shown_color_text(b->background); },
                               [b](const QString& t) { return parse_color(t, b->background); }});
            fontProps(&b->font);
            break;
        }
        case ViewKind::BarCode2D: {
            auto* q = static_cast<TRM2DBarCodeView*>(v);
            m_props.push_back({QStringLiteral("文本"), [q] { return lines_text(q->memo); }, [q](const QString& t) {
                                   q->memo = text_lines(t);
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("二维码类型"),
                               [q] { return q->BarCodeType == rmbtQRCode ? QStringLiteral("QR") : QStringLiteral("PDF417"); },
                               [q](const QString& t) {
                                   if (t.trimmed().compare(u"QR", Qt::CaseInsensitive) == 0)
                                       q->BarCodeType = rmbtQRCode;
                                   else if (t.trimmed().compare(u"PDF417", Qt::CaseInsensitive) == 0)
                                       q->BarCodeType = rmbtPDF417;
                                   else
                                       return false;
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("静区"), [q] { return QString::number(q->MaxiCodeBarcode.quietZone); },
                               [q](const QString& t) {
                                   double z = 0;
                                   // The quiet zone is a whole number: "2" and "2.0" are accepted,
                                   // "2.5" is refused instead of being cut to 2.
                                   if (!parse_number(t, 0, 100, z) || z != std::floor(z))
                                       return false;
                                   q->MaxiCodeBarcode.quietZone = int(z);
                                   return true;
                               }});
            m_props.push_back({QStringLiteral("自动缩放"), [q] { return yes_no(q->MaxiCodeBarcode.autoScale); },
                               [q](const QString& t) { return parse_bool(t, q->MaxiCodeBarcode.autoScale); }});
            m_props.push_back({QStringLiteral("对齐"), [q] { return halign_text(q->MaxiCodeBarcode.alignment); },
                               [q](const QString& t) { return parse_halign(t.trimmed(), q->MaxiCodeBarcode.alignment); }});
            break;
        }
        case ViewKind::Frame:
            break;
        }
        if (v->kind() != ViewKind::Line) {
            m_props.push_back({QStringLiteral("边框"), [v] { return frame_text(v->frame); },
                               [v](const QString& t) { return parse_frame(t.trimmed(), v->frame); }});
            m_props.push_back({QStringLiteral("边框宽度"), [v] { return QString::number(v->frame.width); },
                               [v](const QString& t) { return parse_number(t, 0, 100, v->frame.width); }});
            m_props.push_back({QStringLiteral("边框颜色"), [v] { return shown_color_text(v->frame.color); },
                               [v](const QString& t) { return parse_color(t, v->frame.color); }});
            m_props.push_back({QStringLiteral("填充色"), [v] { return shown_color_text(v->frame.fill); },
                               [v](const QString& t) { return parse_color(t, v->frame.fill); }});
        }
        // The script is stored as one string with real line breaks, while a table cell holds one
        // line. It is split and joined here so that breaks show as the same \n characters as in
        // memo texts.
        m_props.push_back({QStringLiteral("脚本"), [v] { return lines_text(v->script.split(u'\n')); },
                           [v](const QString& t) {
                               v->script = text_lines(t).join(u'\n');
                               return true;
                           }});
    } else if (band) {
        Band* b = band;
        m_props.push_back({QStringLiteral("名称"), [b] { return b->name; }, nameSetter(&b->name, b)});
        m_props.push_back({QStringLiteral("类型"), [b] { return band_type_caption(b->type); }, {}});
        m_props.push_back({QStringLiteral("高度"), [b] { return QString::number(b->height); },
                           [b](const QString& t) { return parse_number(t, 0, 1e5, b->height); }});
        // The data set is offered only for the two data bands and the condition only for group
        // headers; on other bands these rows do not appear.
        if (b->type == BandType::MasterData || b->type == BandType::DetailData)
            m_props.push_back({QStringLiteral("数据集"), [b] { return b->dataSet; }, [b](const QString& t) {
                                   b->dataSet = t.trimmed();
                                   return true;
                               }});
        if (b->type == BandType::GroupHeader)
            m_props.push_back({QStringLiteral("分组条件"), [b] { return b->condition; }, [b](const QString& t) {
                                   b->condition = t;
                                   return true;
                               }});
        m_props.push_back({QStringLiteral("打印后换页"), [b] { return yes_no(b->newPageAfter); },
                           [b](const QString& t) { return parse_bool(t, b->newPageAfter); }});
    }
    fill();
}

// --- fields ----------------------------------------------------------------------

FieldTree::FieldTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderLabel(QStringLiteral("数据集"));
    reload();
}

// Lists each registered data set with its fields below it. A set without a dataset behind it still
// appears, but has no fields.
void FieldTree::reload()
{
    clear();
    for (ReportDataSet* ds : ReportDataSet::all()) {
        auto* top = new QTreeWidgetItem(this, {ds->name()});
        if (Dataset* d = ds->dataset())
            for (const QString& f : d->fieldNames()) {
                auto* item = new QTreeWidgetItem(top, {f});
                // The text to insert is kept with the item, apart from the shown field name. A
                // field NAME of the set RMdbs_M gives [RMdbs_M."NAME"]. Passing both values to one
                // arg() call keeps a percent sign in the first from being taken as a place for the
                // second.
                item->setData(0, Qt::UserRole, QStringLiteral("[%1.\"%2\"]").arg(ds->name(), f));
            }
    }
    expandAll();
}

// Only field items carry an expression. A null item or a data set's own item gives an empty text,
// which the double click handler uses to do nothing.
QString FieldTree::expressionOf(QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// --- the designer -------------------------------------------------------------------

Designer::Designer(TRMReport& report, QWidget* parent) : QDialog(parent), m_report(report), m_saved(report.design())
{
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1200, 800);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    root->addWidget(bar);
    bar->addAction(QStringLiteral("新建"), this, &Designer::newReport);
    bar->addAction(QStringLiteral("打开"), this, &Designer::openCommand);
    bar->addAction(QStringLiteral("保存"), this, &Designer::saveCommand);
    bar->addAction(QStringLiteral("另存为"), this, &Designer::saveAsCommand);
    bar->addAction(QStringLiteral("预览"), this, &Designer::previewCommand);
    bar->addSeparator();
    auto* bandMenu = new QMenu(this);
    for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::DetailData,
                       BandType::GroupHeader, BandType::GroupFooter, BandType::ReportSummary, BandType::PageFooter})
        bandMenu->addAction(band_type_caption(t), this, [this, t] { addBand(t); });
    auto* bandButton = new QToolButton(this);
    bandButton->setText(QStringLiteral("添加报表带"));
    bandButton->setMenu(bandMenu);
    bandButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(bandButton);
    const struct {
        ViewKind kind;
        const char* text;
    } kinds[] = {{ViewKind::Memo, "文本"},  {ViewKind::Picture, "图片"}, {ViewKind::Line, "线条"},
                 {ViewKind::Frame, "方框"}, {ViewKind::BarCode, "条码"}, {ViewKind::BarCode2D, "二维码"}};
    for (const auto& k : kinds)
        bar->addAction(QString::fromUtf8(k.text), this, [this, kind = k.kind] { m_canvas->setInsertKind(kind); });
    bar->addAction(QStringLiteral("删除"), this, &Designer::deleteSelection);

    auto* split = new QSplitter(this);
    root->addWidget(split, 1);
    m_fields = new FieldTree(split);
    auto* scroll = new QScrollArea(split);
    m_canvas = new DesignCanvas(m_report.design(), scroll);
    scroll->setWidget(m_canvas);
    m_properties = new PropertyPanel(split);
    // Only the middle pane, with the canvas, takes up extra width when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 760, 240});

    connect(m_canvas, &DesignCanvas::selectionChanged, this, &Designer::selectionChanged);
    connect(m_canvas, &DesignCanvas::changed, this, &Designer::designChanged);
    // The panel fills itself again after an edit, so only the canvas and the title are left to do.
    // refresh() and not update(), as the edit may have been a band's height.
    connect(m_properties, &PropertyPanel::changed, this, [this] {
        m_canvas->refresh();
        designChanged();
    });
    connect(m_fields, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QString e = FieldTree::expressionOf(item);
        if (!e.isEmpty())
            addFieldMemo(e);
    });
    updateTitle();
    // Nothing has been selected yet and no signal was sent, so the panel is brought to its empty
    // state by hand.
    selectionChanged();
}

Designer::~Designer() = default;

void Designer::updateTitle()
{
    const QString name = m_report.fileName().isEmpty() ? QStringLiteral("未命名") : m_report.fileName();
    setWindowTitle(QStringLiteral("报表设计 - %1%2").arg(name, m_modified ? QStringLiteral(" *") : QString()));
}

// Runs on every selection signal, also at the end of a drag when the selection is the same, so
// that the new position and size show.
void Designer::selectionChanged()
{
    m_properties->show(&m_report.design(), m_canvas->selectedBand(), m_canvas->selectedView());
}

// The edits made by the canvas, the panel and the commands below end here.
void Designer::designChanged()
{
    m_modified = true;
    updateTitle();
}

// Adds a band with a unique name and selects it, so several bands added in a row follow each other
// in the order they were added.
Band* Designer::addBand(BandType type)
{
    auto b = std::make_unique<Band>(type);
    b->name = m_report.design().uniqueName(band_type_name(type));
    // A starting value only; the property table offers the data set for this kind of band.
    if (type == BandType::MasterData)
        b->dataSet = QStringLiteral("RMdbs_M");
    // Bands go where they print: after the selected band, or at the end.
    int pos = -1;
    if (Band* sel = m_canvas->selectedBand())
        pos = m_report.design().bandIndex(sel) + 1;
    Band* added = m_report.design().addBand(std::move(b), pos);
    // The canvas must first grow by the new band; select() alone only repaints.
    m_canvas->refresh();
    m_canvas->select(added, nullptr);
    designChanged();
    return added;
}

// Uses the selected band, or the first one if none is selected. An empty report gets a title band
// first, so there is a band for the view in every case.
ReportView* Designer::addView(ViewKind kind)
{
    Band* b = m_canvas->selectedBand();
    if (!b && !m_report.design().bands().empty())
        b = m_report.design().bands().front().get();
    if (!b)
        b = addBand(BandType::ReportTitle);
    // The empty rect puts the view at the band's top left corner with its kind's default size.
    ReportView* v = b->addView(m_canvas->makeView(kind, QRectF(0, 0, 0, 0)));
    m_canvas->select(b, v);
    designChanged();
    return v;
}

// Adds a memo holding the expression. Without a selected band it goes to the first MasterData
// band, since a field has a value per record there; if there is none, one is added.
ReportView* Designer::addFieldMemo(const QString& expression)
{
    Band* b = m_canvas->selectedBand();
    if (!b) {
        for (const auto& band : m_report.design().bands())
            if (band->type == BandType::MasterData) {
                b = band.get();
                break;
            }
    }
    if (!b)
        b = addBand(BandType::MasterData);
    // To the right of the band's last view.
    double x = 0;
    // Takes the furthest right edge, whatever the order of the views: with right edges at 260 and
    // 100 the new memo starts at 260. In an empty band it starts at 0.
    for (const auto& v : b->views())
        x = std::max(x, v->rect.right());
    // The height follows the band but stays between 4 and 20: a band of 12 gives 12, one of 60
    // gives 20 and one of 0 gives 4, so the memo can still be seen and caught.
    auto v = m_canvas->makeView(ViewKind::Memo, QRectF(x, 0, 100, std::min(20.0, std::max(4.0, b->height))));
    static_cast<MemoView*>(v.get())->memo = QStringList{expression};
    ReportView* added = b->addView(std::move(v));
    m_canvas->select(b, added);
    designChanged();
    return added;
}

// The same as the Delete key on the canvas: a selected view goes before its band. With nothing
// selected the report is not marked as modified.
void Designer::deleteSelection()
{
    if (ReportView* v = m_canvas->selectedView()) {
        v->band()->takeView(v);
    } else if (Band* b = m_canvas->selectedBand()) {
        m_report.design().removeBand(b);
    } else {
        return;
    }
    // Comes right after the removal, before anything is painted, since the canvas would otherwise
    // still point to the deleted object.
    m_canvas->clearSelection();
    m_canvas->refresh();
    designChanged();
}

void Designer::newReport()
{
    // If the user wants to save and the save fails or is cancelled, the report stays open.
    // Answering no goes on without saving.
    if (m_modified && msg::confirm(QStringLiteral("报表已修改,是否先保存?")) && !saveCommand())
        return;
    // Cleared before the report is emptied, while the selected objects still exist.
    m_canvas->clearSelection();
    m_report.clear();
    m_modified = false;
    m_canvas->refresh();
    updateTitle();
}

void Designer::openCommand()
{
    const QString f = choose_open_file(this, QStringLiteral("打开报表"), QStringLiteral("报表文件 (*.rmf)"),
                                       m_report.fileName().isEmpty() ? m_report.reportFolder
                                                                     : QFileInfo(m_report.fileName()).absolutePath());
    if (f.isEmpty())
        return;
    // Loading replaces the bands and views, so nothing may point to the old ones when it starts.
    m_canvas->clearSelection();
    try {
        m_report.loadFromFile(f);
    } catch (const std::exception& e) {
        msg::error(error_text(e));
        return;
    }
    m_modified = false;
    // Reached only after a successful load; the copy for reject() is now the loaded design.
    m_saved = m_report.design();
    m_canvas->refresh();
    m_fields->reload();
    updateTitle();
}

bool Designer::saveCommand()
{
    // A report without a name goes through saveAsCommand, which sets one and calls back here. The
    // name is then no longer empty, so the two do not call each other again.
    if (m_report.fileName().isEmpty())
        return saveAsCommand();
    try {
        m_report.saveToFile(m_report.fileName());
    } catch (const std::exception& e) {
        msg::error(error_text(e));
        return false;
    }
    // A failed save has returned before this, so the report stays marked as modified and m_saved
    // keeps the older design.
    m_modified = false;
    m_saved = m_report.design();
    updateTitle();
    return true;
}

// Returns false when no file was chosen, which callers treat like a failed save: they do not go on
// to discard the report.
bool Designer::saveAsCommand()
{
    const QString f = with_extension(
        choose_save_file(this, QStringLiteral("保存报表"), QStringLiteral("报表文件 (*.rmf)"), nullptr,
                         m_report.fileName().isEmpty() ? m_report.reportFolder : m_report.fileName()),
        {QStringLiteral(".rmf")});
    if (f.isEmpty())
        return false;
    m_report.setFileName(f);
    return saveCommand();
}

void Designer::previewCommand()
{
    try {
        m_report.prepareReport();
        // The pointer deletes the window at the end of the block, although it also has the
        // designer as its parent. Otherwise each preview would stay in memory until the designer
        // is closed.
        std::unique_ptr<PreviewWindow> w(m_report.createPreview(this));
        w->exec();
    } catch (const std::exception& e) {
        msg::error(error_text(e));
    }
}

// Qt brings both the Escape key and the window's close button here, so this one place guards the
// unsaved changes. Returning without calling the base class keeps the designer open.
void Designer::reject()
{
    if (m_modified) {
        const msg::Result r = msg::box(QStringLiteral("报表已修改,是否保存?"), msg::caption_of(msg::Kind::Question),
                                       msg::Kind::Question, msg::Buttons::YesNoCancel);
        if (r == msg::Result::Cancel)
            return;
        // A save that fails or is cancelled keeps the designer open, so the changes are not lost.
        if (r == msg::Result::Yes && !saveCommand())
            return;
        if (r == msg::Result::No) {
            // The report goes back to what was last loaded or saved.
            m_canvas->clearSelection();
            // Edits were made in the report itself, so closing alone would not undo them. The
            // assignment replaces the content of the same design object and the canvas's reference
            // to it stays valid, but the old bands and views are gone, hence the cleared selection
            // before it.
            m_report.design() = m_saved;
            m_modified = false;
        }
    }
    QDialog::reject();
}

} // namespace rv::report

#include "moc_designer.cpp"
