/*
 * Draws a navigation map as many light items on one panel, and sets it beside a bar of program
 * groups, a searchable program list and a mail pane. A map name is resolved to a file, then shown
 * from a kept copy if file, rights, palette and font still match, or else parsed and built item by
 * item. The panel asks its owner which item lies under the mouse and calls that item's handlers; a
 * click loads another map or opens a program. Items, their position index, the hover frames and
 * the panel's pointers to items describe one map, so they have to be dropped or moved together. A
 * list of visited names with a current position drives the back and forward buttons.
 */
#include "shell/navigate.h"

#include "shell/icons.h"
#include "shell/menu.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_ui.h"
#include "core/query_params.h"

#include "platform/data/field.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Set at the end of the constructor. The destructor clears it only if it still points to the panel
// being destroyed, so a later panel is not forgotten when an earlier one goes.
TF_navigate* F_navigate = nullptr;

// The picture of the items over a part of the map panel: what of it is
// drawn, and where.
struct Tmap_layer {
    QPixmap picture;  // transparent between the items
    QRect rect;       // the part of the panel it shows
    QRegion valid;    // what of that part it holds
};

// A map file as it was when read; a map is read again when its file differs
// in any of these.
struct Tmap_file_stamp {
    // Stays -1 for a file that does not exist, which keeps it apart from an empty file, whose size
    // is 0.
    qint64 size = -1;
    QDateTime modified;
    QDateTime changed; // the file's metadata: a rewrite that restores the
                       // modification time still changes this
    bool operator==(const Tmap_file_stamp&) const = default;

    // Takes the three marks without opening the file. A missing file gives the default stamp, so
    // it compares unequal to the stamp of a file that was there.
    static Tmap_file_stamp of(const QString& path)
    {
        const QFileInfo info(path);
        Tmap_file_stamp s;
        if (!info.exists())
            return s;
        s.size = info.size();
        s.modified = info.lastModified().toUTC();
        s.changed = info.metadataChangeTime().toUTC();
        return s;
    }
};

// A map as it was built: its items, where they lie and their picture, with
// what went into building them besides the file: the panel's palette and
// font, and the user's rights on the programs its items link to.
struct Tkept_map {
    QString path;
    Tmap_file_stamp stamp;
    // Applied again before the palettes are compared, since the panel colour in it is part of the
    // palette that was kept.
    Tmap_header_rec header;
    // Recorded after the header was applied, so it already holds the map's own panel colour.
    QPalette palette;
    QFont font;
    // Keyed by the link as stored in the file, with the answer can_open_program gave while the
    // items were built. Links to other maps are not in it.
    QHash<QString, bool> link_rights;
    // The order is the stacking order, the last item on top. The index names items by their
    // position here, so the two have to travel together.
    std::vector<std::unique_ptr<Tmap_control>> items;
    Tmap_index index;
    Tmap_layer layer;
    // Worked out when the map is put away; while the map is on show it is still 0.
    qint64 bytes = 0; // what it holds, by estimate
};

namespace {

// Geometry read from a map is kept inside what a widget can take.
constexpr int max_extent = 16384;
// A position of 20000 becomes 16384 and one of -20000 becomes -16384.
int clamp_pos(qint32 v) { return std::clamp<qint32>(v, -max_extent, max_extent); }
// A negative size becomes 0, so the item has an empty rectangle.
int clamp_size(qint32 v) { return std::clamp<qint32>(v, 0, max_extent); }

// A colour value of the platform: red in the low byte; a value with the high
// byte set names a system colour.
QColor tcolor(qint32 v, const QPalette& palette)
{
    // The cast to unsigned lets the mask work on negative values as well. For example 0x000080FF
    // is red 255, green 128, blue 0, while 0x80000005 has its high byte set and gives the
    // palette's Base colour.
    if ((quint32(v) & 0xFF000000u) != 0) {
        switch (v & 0xFF) {
        case 5: return palette.color(QPalette::Base);        // window
        case 8: return palette.color(QPalette::Text);        // window text
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 18: return palette.color(QPalette::ButtonText);
        case 24: return palette.color(QPalette::ToolTipBase);
        default: return palette.color(QPalette::Window);     // button face and the rest
        }
    }
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Only the low byte counts, and a value outside 1 to 5 gives a solid line.
Qt::PenStyle pen_style_of(int style)
{
    switch (style & 0xFF) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// The panel that carries the map: it draws the items and the hover frames
// and gives the mouse to the topmost item under it, as child widgets would
// have had it.
class Tmap_panel : public QWidget {
public:
    explicit Tmap_panel(TF_navigate* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        // Without tracking, move events arrive only while a button is held, and hovering would not
        // be noticed.
        setMouseTracking(true);
    }

    // The map is about to change: no item is under the mouse or pressed.
    void forget_items()
    {
        // The leave handler is not called here, since callers clear the hover frames themselves.
        // The cursor is put back on the item because a kept item may be shown again later. This
        // has to run while the item still exists.
        if (m_hovered)
            m_hovered->cursor = Qt::ArrowCursor;
        m_hovered = nullptr;
        m_pressed = nullptr;
        m_layer_valid = QRegion();
        unsetCursor();
    }

    // The picture of the items on show, taken away with them.
    Tmap_layer take_layer()
    {
        // The picture, its place and its valid part leave together. The panel is left with an
        // empty rectangle, so the next repaint starts a new picture.
        Tmap_layer out{std::move(m_layer), m_layer_rect, m_layer_valid};
        m_layer = QPixmap();
        m_layer_rect = QRect();
        m_layer_valid = QRegion();
        return out;
    }

    // The items shown again bring their picture back; a repaint draws only
    // what it lacks.
    void put_layer(Tmap_layer layer)
    {
        m_layer = std::move(layer.picture);
        m_layer_rect = layer.rect;
        m_layer_valid = layer.valid;
    }

    // What the items show in r changed.
    void items_changed(const QRect& r)
    {
        // Taken out of the valid part before the repaint is asked for; otherwise the repaint would
        // copy the old pixels from the kept picture.
        m_layer_valid -= r;
        update(r);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QRegion exposed = event->region();
        QPainter p(this);
        QPen pen(QColor(0, 0x80, 0));
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Frames are drawn before the items, so an item that overlaps a neighbour's frame covers
        // that part of it.
        for (const QRect& r : m_owner->hover_frames)
            p.drawRect(r);

        // The items of the part on show are kept as a picture, drawn again
        // only where they changed: a hover frame drawn or erased over a pile
        // of items costs no item's drawing.
        QRegion direct = exposed;
        if (keep_layer()) {
            // When one item of 100 by 20 changed in an otherwise valid picture, only that
            // rectangle is missing and redrawn, and the rest of the exposed part is copied.
            const QRegion wanted = exposed & m_layer_rect;
            const QRegion missing = wanted - m_layer_valid;
            if (!missing.isEmpty()) {
                QPainter lp(&m_layer);
                // Moves the origin so that the clip and the items can go on using panel
                // coordinates. It has to come before the clip is set.
                lp.translate(-m_layer_rect.topLeft());
                // The fill below covers the bounding rectangle of what is missing. If that
                // consists of separate pieces, the clip keeps the valid pixels between them from
                // being wiped.
                lp.setClipRegion(missing);
                // Source mode replaces the old pixels with transparent ones; blending a
                // transparent colour over them would change nothing.
                lp.setCompositionMode(QPainter::CompositionMode_Source);
                lp.fillRect(missing.boundingRect(), Qt::transparent);
                lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
                draw_items(lp, missing);
                m_layer_valid += missing;
            }
            p.save();
            p.setClipRegion(wanted);
            p.drawPixmap(m_layer_rect.topLeft(), m_layer);
            p.restore();
            // What the picture does not reach is drawn straight to the panel. If no picture is
            // kept, that is the whole exposed region.
            direct = exposed - m_layer_rect;
        }
        if (!direct.isEmpty())
            draw_items(p, direct);
    }

    void changeEvent(QEvent* event) override
    {
        // Colours, fonts and styles the items draw with.
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            // Borders and arrows look up their colours in the palette while painting, so pixels
            // drawn before the change can no longer be trusted to match.
            m_layer_valid = QRegion();
            break;
        default:
            break;
        }
        QWidget::changeEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        hover(m_owner->map_item_at(event->position().toPoint()));
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        // Leaving the panel counts as moving onto no item, which removes the frame of the last
        // one.
        hover(nullptr);
        QWidget::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        Tmap_control* item = m_owner->map_item_at(event->position().toPoint());
        // Only the left button on an enabled item starts a click. A press anywhere else, or with
        // another button, forgets an earlier press.
        m_pressed = item && item->enabled && event->button() == Qt::LeftButton ? item : nullptr;
        QWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The press ends with this release whatever comes of it. A click needs the left button and
        // a release inside the rectangle of the item that was pressed, so dragging off an item
        // cancels it.
        Tmap_control* item = m_pressed;
        m_pressed = nullptr;
        if (event->button() != Qt::LeftButton || !item || !item->enabled
            || !item->geometry.contains(event->position().toPoint()) || !item->on_click)
            return;
        // The click may load another map, which frees this item and its
        // handler.
        const auto click = item->on_click;
        click(item);
    }

private:
    // The picture of the items matches the part of the panel on show, keeping
    // what it held of that part; false where none is kept (nothing on show,
    // or more than a screen of it).
    bool keep_layer()
    {
        // The picture covers the bounding rectangle of what is visible, not the whole panel, so a
        // large map in a small scroll area needs little memory. The limit is 4096 * 2160 = 8847360
        // pixels, counted before the device pixel ratio is applied.
        const QRect visible = visibleRegion().boundingRect() & rect();
        if (visible.isEmpty() || qint64(visible.width()) * visible.height() > max_layer_pixels)
            return false;
        const qreal dpr = devicePixelRatioF();
        // A screen with another pixel ratio needs a picture of another resolution, even if the
        // visible rectangle is the same.
        if (visible == m_layer_rect && qFuzzyCompare(m_layer.devicePixelRatio(), dpr))
            return true;
        QPixmap layer(visible.size() * dpr);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        QRegion valid;
        if (!m_layer.isNull() && qFuzzyCompare(m_layer.devicePixelRatio(), dpr)) {
            // After scrolling from (0, 0) to (0, 100) in a view of 800 by 600, the shared 800 by
            // 500 part stays valid and only the 100 rows at the bottom must be drawn.
            valid = m_layer_valid & visible;
            QPainter lp(&layer);
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            // The new picture has its origin at the visible corner, so the region is moved there
            // first. Pixels outside the clip stay transparent.
            lp.setClipRegion(valid.translated(-visible.topLeft()));
            // Places the old picture relative to the new one: with the scroll from (0, 0) to (0,
            // 100) it is drawn at (0, -100).
            lp.drawPixmap(m_layer_rect.topLeft() - visible.topLeft(), m_layer);
        }
        m_layer = layer;
        m_layer_rect = visible;
        m_layer_valid = valid;
        return true;
    }

    // Draws the items under a region, each clipped to its own rectangle as a
    // widget would be. From the top down, an item wholly under opaque ones
    // above it is left out, and nothing below once the region is covered.
    void draw_items(QPainter& p, const QRegion& exposed) const
    {
        const QRect bounds = exposed.boundingRect();
        const auto& items = m_owner->map_items;
        // The walk below starts at the back of this list to meet the topmost item first, so it
        // relies on the positions being in ascending order.
        const std::vector<int> under = m_owner->item_index().intersecting(bounds);
        std::vector<std::pair<const Tmap_control*, QRegion>> shown;
        QRegion covered;
        for (auto it = under.rbegin(); it != under.rend(); ++it) {
            const Tmap_control* item = items[std::size_t(*it)].get();
            const QRect r = item->geometry;
            // Shrinks to what is both exposed and not hidden by opaque items above. It later
            // serves as the item's clip.
            QRegion visible = exposed.intersected(r);
            if (!covered.isEmpty())
                visible -= covered;
            if (visible.isEmpty())
                continue;
            shown.emplace_back(item, visible);
            if (item->opaque()) {
                covered += r;
                if ((exposed - covered).isEmpty())
                    break;
            }
        }
        // The items were gathered from the top down, so they are walked backward here to draw the
        // lowest first and let translucent ones blend over it.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            p.save();
            // Set before the origin moves, because the region is in panel coordinates. After the
            // move the item paints itself from (0, 0).
            p.setClipRegion(it->second);
            p.translate(it->first->geometry.topLeft());
            it->first->paint(p);
            p.restore();
        }
    }

    void hover(Tmap_control* item)
    {
        if (item == m_hovered)
            return;
        Tmap_control* left = m_hovered;
        // Updated before the handlers run, so that the panel already knows the new item when they
        // do. The leave handler comes before the enter handler, which removes the old frame before
        // the new one is added.
        m_hovered = item;
        if (left && left->on_mouse_leave)
            left->on_mouse_leave(left);
        if (item && item->on_mouse_enter)
            item->on_mouse_enter(item);
        // Read after the enter handler, because mouse_enter is what sets the hand cursor on the
        // item.
        if (item && item->cursor != Qt::ArrowCursor)
            setCursor(item->cursor);
        else
            unsetCursor();
    }

    // About a screen of 32-bit pixels.
    static constexpr qint64 max_layer_pixels = 4096 * 2160;

    TF_navigate* m_owner;
    // Both pointers lead into the owner's map_items and own nothing. forget_items has to run
    // before those items are freed or handed on.
    Tmap_control* m_hovered = nullptr;
    Tmap_control* m_pressed = nullptr;
    QPixmap m_layer;     // the items, transparent between them
    QRect m_layer_rect;  // the part of the panel it shows
    QRegion m_layer_valid;
};

// Wraps any number into the table of six icons. Adding n before the second remainder handles
// negative numbers: -1 gives 5, and 7 gives 1.
QIcon group_icon(int index)
{
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_DirIcon, QStyle::SP_FileDialogDetailedView, QStyle::SP_ComputerIcon,
        QStyle::SP_DriveHDIcon, QStyle::SP_FileDialogInfoView, QStyle::SP_DesktopIcon,
    };
    const int n = int(std::size(icons));
    return QApplication::style()->standardIcon(icons[((index % n) + n) % n]);
}

// The type text has to match exactly; any other text gives an empty icon.
QIcon program_type_icon(const QString& type)
{
    if (type == QStringLiteral("基础"))
        return QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (type == QStringLiteral("日常"))
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    if (type == QStringLiteral("报表"))
        return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
    if (type == QStringLiteral("设置"))
        return QApplication::style()->standardIcon(QStyle::SP_FileDialogListView);
    return QIcon();
}

// Tells links to other maps from links that hold a program number.
bool has_map_link(const QString& link)
{
    return link.contains(QStringLiteral(".map"));
}

} // namespace

// ---------------------------------------------------------------------------
// Timage

void Tmap_control::update()
{
    // A map panel has to drop its kept pixels as well as repaint, which a plain widget does not
    // need. An item whose panel is gone does nothing.
    if (auto* map = dynamic_cast<Tmap_panel*>(m_panel.data()))
        map->items_changed(geometry);
    else if (m_panel)
        m_panel->update(geometry);
}

// paint prefers a picture to an arrow, so the picture must go for a changed arrow to show. An item
// that is no arrow keeps its picture.
void Timage::changed()
{
    if (arrow_on) {
        picture = QPixmap();
        update();
    }
}

// Like the two setters below, returns early on an equal value, so that nothing is dropped or
// repainted for no change.
void Timage::set_arrow_kind(int v)
{
    if (v == arrow_kind)
        return;
    arrow_kind = v;
    changed();
}

void Timage::set_pen_width(int v)
{
    if (v == pen_width)
        return;
    pen_width = v;
    changed();
}

void Timage::set_pen_color(int v)
{
    if (v == pen_color)
        return;
    pen_color = v;
    changed();
}

// Kinds 0 to 3 are arrows pointing right, left, up and down with a head of 10 pixels; 4 and 5 are
// plain horizontal and vertical lines. In an item of 100 by 23, h is 10 and kind 0 runs from (0,
// 10) to (100, 10). For an unknown kind the outputs are left as they were.
bool Timage::arrow_line(int kind, int width, int height, QPoint& start, QPoint& end, int& head)
{
    const int h = (height - 3) / 2;
    const int w = (width - 3) / 2;
    switch (kind) {
    case 0: start = {0, h}; end = {width, h}; head = 10; return true;
    case 1: start = {width, h}; end = {0, h}; head = 10; return true;
    case 2: start = {w, height}; end = {w, 0}; head = 10; return true;
    case 3: start = {w, 0}; end = {w, height}; head = 10; return true;
    case 4: start = {0, h}; end = {width, h}; head = 0; return true;
    case 5: start = {w, 0}; end = {w, height}; head = 0; return true;
    default: return false;
    }
}

// Works out the triangle of the head, its corners 30 degrees to either side of the line. From (0,
// 10) to (100, 10) with a = 10 the tip is (99, 10), and the corners lie at x = 90, about 5 pixels
// below and above the line.
bool Timage::arrow_head(QPoint s, QPoint e, int a, QPoint& tip, QPoint& c1, QPoint& c2)
{
    const double dx = e.x() - s.x();
    const double dy = e.y() - s.y();
    const double len = std::hypot(dx, dy);
    // Also keeps the divisions below from dividing by zero. The caller then draws the whole line
    // without a head.
    if (a < 1 || len == 0.0)
        return false;
    const double ux = dx / len, uy = dy / len;
    // The line stops two pixels short of the end; the head's tip one further.
    QPointF t(e.x() - 2 * ux, e.y() - 2 * uy);
    t += QPointF(ux, uy);
    tip = QPoint(int(std::trunc(t.x())), int(std::trunc(t.y())));
    const double r30 = M_PI / 6.0;
    // A vertical line has no finite slope for atan, so its corners are computed apart. With uy
    // below 0 the arrow points up and the base of the head lies below the tip.
    if (std::fabs(t.x() - s.x()) < 1e-9) {
        const double y = uy < 0 ? t.y() + std::cos(r30) * a : t.y() - std::cos(r30) * a;
        c1 = QPoint(int(std::trunc(t.x() - std::sin(r30) * a)), int(std::trunc(y)));
        c2 = QPoint(int(std::trunc(t.x() + std::sin(r30) * a)), int(std::trunc(y)));
        return true;
    }
    const double theta = std::atan((t.y() - s.y()) / (t.x() - s.x()));
    // atan gives the same angle for a line and its reverse, so the sign turns the head's base back
    // toward the start.
    const double sign = t.x() > s.x() ? -1.0 : 1.0;
    c1 = QPoint(int(std::trunc(t.x() + sign * std::cos(theta - r30) * a)),
                int(std::trunc(t.y() + sign * std::sin(theta - r30) * a)));
    c2 = QPoint(int(std::trunc(t.x() + sign * std::cos(theta + r30) * a)),
                int(std::trunc(t.y() + sign * std::sin(theta + r30) * a)));
    return true;
}

// May be true only if paint fills the whole rectangle, because draw_items leaves out what lies
// below an opaque item. It follows paint's own order: a picture without alpha, or an arrow of a
// known kind, which is painted on white.
bool Timage::opaque() const
{
    if (!picture.isNull())
        return !picture.hasAlphaChannel();
    QPoint s, e;
    int a = 0;
    return arrow_on && arrow_line(arrow_kind, width(), height(), s, e, a);
}

void Timage::paint(QPainter& p) const
{
    if (!picture.isNull()) {
        // The picture is stretched to the item's rectangle, whatever its own size.
        p.drawPixmap(rect(), picture);
        return;
    }
    if (!arrow_on)
        return;
    QPoint s, e;
    int a = 0;
    if (!arrow_line(arrow_kind, width(), height(), s, e, a))
        return;
    // The white ground is what lets opaque answer true for arrows, so the two have to change
    // together.
    p.fillRect(rect(), Qt::white);
    const QColor c = tcolor(pen_color, palette());
    QPen pen(c);
    // The width comes from the file and can be any number, so it is held between 0 and 64.
    pen.setWidth(std::clamp(pen_width, 0, 64));
    p.setPen(pen);
    QPoint tip, c1, c2;
    if (!arrow_head(s, e, a, tip, c1, c2)) {
        p.drawLine(s, e);
        return;
    }
    const double len = std::hypot(double(e.x() - s.x()), double(e.y() - s.y()));
    // The line ends two pixels short so that a thick pen does not show past the tip: on a line
    // from (0, 10) to (100, 10) it ends at (98, 10) and the tip is at (99, 10). The length cannot
    // be 0 here, as arrow_head would have refused it.
    const QPointF line_end(e.x() - 2.0 * (e.x() - s.x()) / len, e.y() - 2.0 * (e.y() - s.y()) / len);
    p.drawLine(QPointF(s), line_end);
    // The head is outlined with one pixel whatever the line's width, so its size stays that of the
    // computed triangle.
    pen.setWidth(1);
    p.setPen(pen);
    p.setBrush(c);
    const QPoint head[] = {tip, c1, c2};
    p.drawPolygon(head, 3);
}

// ---------------------------------------------------------------------------
// Tlabel_

void Tlabel_::paint(QPainter& p) const
{
    const QRect r = rect();
    if (!transparent)
        p.fillRect(r, background);
    if (!text.isEmpty()) {
        p.setFont(font);
        p.setPen(text_color);
        p.drawText(r, int(alignment), text);
    }
    // Style 5 means no border. As in pen_style_of, only the low byte is looked at.
    if ((pen_style & 0xFF) == 5)
        return;
    QPen pen(tcolor(pen_color, palette()));
    pen.setWidth(std::clamp(pen_width, 0, 64));
    pen.setStyle(pen_style_of(pen_style));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // drawRect with a pen reaches one pixel past the given width and height. Without the -1, the
    // right and bottom edges would fall outside the item's clip.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------
// The panel

TF_navigate::TF_navigate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("F_navigate"));
    setWindowTitle(QStringLiteral("操作向导"));
    shift_held = [] { return shift_pressed(); };
    ctrl_held = [] { return ctrl_pressed(); };

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    pnl_left_part = new QWidget(splitter);
    auto* left = new QVBoxLayout(pnl_left_part);
    left->setContentsMargins(0, 0, 0, 0);
    ol_list = new QToolBox(pnl_left_part);
    ol_list->setObjectName(QStringLiteral("ol_list"));
    left->addWidget(ol_list);
    tree_email = new QTreeWidget;
    tree_email->setObjectName(QStringLiteral("tree_email"));
    tree_email->setHeaderHidden(true);
    tree_email->hide();
    // Adding and removing pages in build_outlook changes the current page too. The flag keeps
    // those changes from being taken for clicks by the user.
    connect(ol_list, &QToolBox::currentChanged, this, [this](int page) {
        if (!m_filling_outlook)
            page_button_click(page);
    });

    auto* right = new QWidget(splitter);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(right);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(2, 2, 2, 2);
    bt_mainpage = new QPushButton(QStringLiteral("主画面"), Panel1);
    bt_mainpage->setObjectName(QStringLiteral("bt_mainpage"));
    btn_bck = new QPushButton(QStringLiteral("后退"), Panel1);
    btn_bck->setObjectName(QStringLiteral("btn_bck"));
    btn_bck->setEnabled(false);
    btn_prv = new QPushButton(QStringLiteral("向前"), Panel1);
    btn_prv->setObjectName(QStringLiteral("btn_prv"));
    btn_prv->setEnabled(false);
    buttons->addWidget(bt_mainpage);
    buttons->addWidget(btn_bck);
    buttons->addWidget(btn_prv);
    buttons->addStretch(1);
    rl->addWidget(Panel1);
    connect(bt_mainpage, &QPushButton::clicked, this, [this] { bt_mainpageClick(); });
    connect(btn_bck, &QPushButton::clicked, this, [this] { btn_bckClick(); });
    connect(btn_prv, &QPushButton::clicked, this, [this] { btn_prvClick(); });

    PageControl1 = new QTabWidget(right);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    rl->addWidget(PageControl1, 1);

    TabSheet1 = new QWidget;
    auto* t1 = new QVBoxLayout(TabSheet1);
    t1->setContentsMargins(0, 0, 0, 0);
    pnl_parent_map = new QScrollArea(TabSheet1);
    pnl_parent_map->setObjectName(QStringLiteral("pnl_parent_map"));
    // The panel keeps the size its map header gives it, and the area scrolls when that is larger
    // than the view.
    pnl_parent_map->setWidgetResizable(false);
    // Made without a parent, since setWidget below hands it to the scroll area, which then owns
    // it.
    pnl_map = new Tmap_panel(this, nullptr);
    pnl_map->setObjectName(QStringLiteral("pnl_map"));
    pnl_map->setAutoFillBackground(true);
    pnl_parent_map->setWidget(pnl_map);
    pnl_parent_map->setAutoFillBackground(true);
    t1->addWidget(pnl_parent_map);
    // Shares the first tab with the map; set_mail_pane_visible shows one of the two and hides the
    // other.
    pnl_email = new QWidget(TabSheet1);
    pnl_email->setObjectName(QStringLiteral("pnl_email"));
    pnl_email->hide();
    t1->addWidget(pnl_email);
    PageControl1->addTab(TabSheet1, QStringLiteral("导航图"));

    TabSheet2 = new QWidget;
    auto* t2 = new QVBoxLayout(TabSheet2);
    t2->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    edt_program = new QLineEdit(TabSheet2);
    edt_program->setObjectName(QStringLiteral("edt_program"));
    bt_view_style = new QToolButton(TabSheet2);
    bt_view_style->setText(QStringLiteral("  显示方式"));
    bt_view_style->setPopupMode(QToolButton::InstantPopup);
    view_style_menu = new QMenu(bt_view_style);
    auto* styles = new QActionGroup(view_style_menu);
    const QString captions[] = {QStringLiteral("大型图示"), QStringLiteral("小型图示"), QStringLiteral("清单"),
                                QStringLiteral("详细资料")};
    // The tag is the position in captions and the number set_view_style switches on, so the order
    // of the captions must not change alone. Tag 3, the detailed list, is the one checked at the
    // start.
    for (int tag = 0; tag < 4; ++tag) {
        QAction* a = view_style_menu->addAction(captions[tag]);
        a->setCheckable(true);
        a->setProperty("tag", tag);
        a->setChecked(tag == 3);
        styles->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { set_view_style(tag); });
    }
    bt_view_style->setMenu(view_style_menu);
    bar->addWidget(edt_program, 1);
    bar->addWidget(bt_view_style);
    t2->addLayout(bar);
    // The columns are group, program, type, position in the program list and program number. The
    // last has no title, is hidden, and is what a double click reads.
    lv_model = new QStandardItemModel(0, 5, this);
    lv_model->setHorizontalHeaderLabels({QStringLiteral("程序组"), QStringLiteral("程序"), QStringLiteral("类型"),
                                         QStringLiteral("序号"), QString()});
    lv_report = new QTreeView(TabSheet2);
    lv_report->setObjectName(QStringLiteral("lv_list"));
    lv_report->setModel(lv_model);
    lv_report->setRootIsDecorated(false);
    lv_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv_report->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv_report->header()->resizeSection(0, 80);
    lv_report->header()->resizeSection(1, 200);
    lv_report->header()->resizeSection(3, 100);
    lv_report->setColumnHidden(4, true);
    lv_icons = new QListView(TabSheet2);
    lv_icons->setModel(lv_model);
    lv_icons->setModelColumn(0);
    lv_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Both views share one selection, so lv_listDblClick can ask the tree for the current row even
    // when the icon view was clicked.
    lv_icons->setSelectionModel(lv_report->selectionModel());
    lv_icons->hide();
    t2->addWidget(lv_report);
    t2->addWidget(lv_icons);
    PageControl1->addTab(TabSheet2, QStringLiteral("程式列表"));
    connect(lv_report, &QAbstractItemView::doubleClicked, this, [this] { lv_listDblClick(); });
    connect(lv_icons, &QAbstractItemView::doubleClicked, this, [this] { lv_listDblClick(); });
    connect(edt_program, &QLineEdit::textChanged, this, [this] { edt_programChange(); });

    // Extra width goes to the right side, and the group bar keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({130, 600});
    build_mail_pane();
    F_navigate = this;
}

TF_navigate::~TF_navigate()
{
    // The timer is started only after the archives were opened, and it is stopped before they are
    // freed.
    time_email.stop();
    free_archives();
    if (F_navigate == this)
        F_navigate = nullptr;
}

void TF_navigate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show builds the bar and loads the main map. Hiding the window and showing it
    // again leaves the map and the history alone.
    if (!m_shown_once) {
        m_shown_once = true;
        FormShow();
    }
}

void TF_navigate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reset_map_position();
}

void TF_navigate::FormShow()
{
    mail_check_due = false;
    time_email.stop();
    build_outlook();
    PageControl1->setCurrentWidget(TabSheet1);
    bt_mainpageClick();
    // disconnect without arguments drops the connections made from this action's signals, so
    // choosing the entry no longer reaches the slots that were tied to it.
    if (is_purview_sys && F_main)
        if (QAction* a = find_menu_by_tag(F_main->m_main, 9106))
            a->disconnect();
    mail_page_ready = false;
}

// A number that belongs to no program ends here without a message. For a known one, either the
// query right or the report edit right is enough.
void TF_navigate::open_program(int program_no)
{
    if (!F_main)
        return;
    Tprogram_rec* p = F_main->find_program(QString::number(program_no));
    if (!p)
        return;
    if (!p->can_query && !p->can_edit_rpt) {
        rv::msg::error(QStringLiteral("无该模块的查询权限!"));
        return;
    }
    // A program with a menu entry but no form of its own is run by triggering that entry; the
    // others are opened by the main window.
    if (p->menu_item && p->form_class.isEmpty()) {
        p->menu_item->trigger();
        return;
    }
    F_main->close_splitter();
    F_main->open_program_safe(p, nullptr);
}

void TF_navigate::build_outlook()
{
    m_filling_outlook = true;
    while (ol_list->count() > 0) {
        // removeItem takes the page out but does not delete it. The mail tree is put back further
        // down and must survive; the other pages are made anew and can go.
        QWidget* w = ol_list->widget(0);
        ol_list->removeItem(0);
        if (w != tree_email)
            delete w;
    }
    m_mail_page = -1;
    int rows = 0;
    if (Dm_Data) {
        rv::ClientDataset& ds = Dm_Data->dbs_sys;
        ds.close();
        // The join with the user's rights leaves only groups that hold a program this user has
        // been given. Sorting by model number brings the rows of one model together, which the
        // loop below needs to start a page just once per model.
        ds.setCommandText(QStringLiteral(
            " select distinct A.sys_id,D.sys_nm,c.model_no,C.model_nm,e.big_img_id,E.group_no,E.group_nm,e.group_en,e.ord_id  "
            "from (select * from P_program_perpty where  sys_id= :sys_id  and parent_no<>0) A   "
            "inner join p_purview B on A.sys_id=B.sys_id and A.program_no=B.program_no  "
            "inner join p_sys_group E    on A.group_no=E.group_no    "
            "inner join p_sys_model C    on e.model_no=C.model_no and a.sys_id=e.sys_id   "
            "inner join P_sys_perpty D   on A.sys_id=D.sys_id        "
            "where B.user_no=:user_no  order by A.sys_id,c.model_no,e.ord_id "));
        params_fill_sys(ds.params());
        ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id.toInt());
        ds.params().setValue(QStringLiteral("user_no"), cur_user_no);
        try {
            ds.open();
            QString last_model;
            bool first = true;
            QListWidget* page = nullptr;
            for (ds.first(); !ds.eof(); ds.next()) {
                ++rows;
                const QString model_nm = ds.fieldByName(QStringLiteral("model_nm"))->asString();
                // A new page starts when the model name changes, so rows of models A, A, B give
                // two pages. The separate flag starts the first page even if its model name is
                // empty.
                if (first || model_nm != last_model) {
                    if (page) {
                        // Ends the finished page with an empty row that cannot be chosen. It is
                        // added when the next page starts, so the last page gets none.
                        auto* spacer = new QListWidgetItem(page);
                        spacer->setFlags(Qt::NoItemFlags);
                    }
                    page = new QListWidget;
                    page->setViewMode(QListView::IconMode);
                    page->setFlow(QListView::TopToBottom);
                    page->setWrapping(false);
                    page->setIconSize(QSize(32, 32));
                    page->setMouseTracking(true);
                    connect(page, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
                        if (item && (item->flags() & Qt::ItemIsEnabled))
                            outlook_item_click(item->data(Qt::UserRole).toString(), item->text());
                    });
                    ol_list->addItem(page, model_nm);
                    last_model = model_nm;
                    first = false;
                }
                const QString group_nm = ds.fieldByName(QStringLiteral("group_nm"))->asString().trimmed();
                if (!group_nm.isEmpty()) {
                    auto* item = new QListWidgetItem(group_icon(ds.fieldByName(QStringLiteral("big_img_id"))->asInteger()),
                                                     group_nm, page);
                    // The group number travels with the item, as the click handler needs it to
                    // look for a program of that number.
                    item->setData(Qt::UserRole, ds.fieldByName(QStringLiteral("group_no"))->asString().trimmed());
                }
            }
            ds.close();
        } catch (const std::exception& e) {
            // Closed on this path as well. Pages built before the error stay in the bar.
            ds.close();
            rv::msg::error(rv::error_text(e));
        }
    }
    if (email_server_on) {
        // The flag now tells whether the archives opened. The mail page is added in either case,
        // but the timer starts only on success.
        email_server_on = open_mail_archives();
        m_mail_page = ol_list->addItem(tree_email, QStringLiteral("邮件管理"));
        if (email_server_on && cur_email_gap > 0) {
            // The gap is in seconds and the timer counts milliseconds, so 30 becomes 30000.
            time_email.setInterval(cur_email_gap * 1000);
            time_email.start();
        }
    }
    // Still under the filling flag, so choosing the first page does not count as a click.
    if (ol_list->count() > 0)
        ol_list->setCurrentIndex(0);
    m_filling_outlook = false;
    // The left side is hidden when the query gave no rows and there is no mail page.
    pnl_left_part->setVisible(rows > 0 || m_mail_page >= 0);
    // A click on the button of the page on show changes no page, yet it is a
    // page-button click all the same: it brings the mail back after 主画面
    // showed the map, and opens the mail page of a bar that has no other.
    for (QAbstractButton* b : ol_list->findChildren<QAbstractButton*>(QStringLiteral("qt_toolbox_toolboxbutton"))) {
        // The page is noted on the press, before the tool box can switch it. If the click then
        // finds the same page, currentChanged was not sent and the call has to be made here; if
        // the page did change, it has already been made.
        connect(b, &QAbstractButton::pressed, this, [this] { m_page_at_press = ol_list->currentIndex(); });
        connect(b, &QAbstractButton::clicked, this, [this, b] {
            const int page = ol_list->currentIndex();
            if (page >= 0 && page == m_page_at_press && ol_list->itemText(page) == b->text())
                page_button_click(page);
        });
    }
}

// Starts a new trail, so the history is emptied first. A group number that belongs to a program
// with a form opens that program; otherwise the group's caption names both the map and the filter
// of the program list.
void TF_navigate::outlook_item_click(const QString& group_no, const QString& text)
{
    map_history.clear();
    btn_bck->setEnabled(false);
    btn_prv->setEnabled(false);
    if (F_main)
        if (Tprogram_rec* p = F_main->find_program(group_no); p && !p->form_class.isEmpty()) {
            open_program(p->program_no.toInt());
            return;
        }
    load_map(text + QStringLiteral(".Map"));
    fill_program_list(text);
}

// Switches the main window and both panes between mail and navigation. Mail mode and the mail
// panes are turned on only after init_mail_page succeeds; a failure leaves the panes as they were.
void TF_navigate::page_button_click(int page)
{
    if (page < 0) {
        tree_email->hide();
        set_mail_pane_visible(false);
        return;
    }
    if (page == m_mail_page) {
        if (mail_unavailable)
            rv::msg::error(QStringLiteral("邮件数据库无法连接,邮件功能暂不可用!"));
        if (F_main)
            F_main->set_mail_page(true);
        if (init_mail_page()) {
            tree_email->show();
            set_mail_pane_visible(true);
            // The mail pane is on the map's tab: brought to the front, or the
            // program list would stay on view while the toolbar drives mail.
            PageControl1->setCurrentWidget(TabSheet1);
            if (F_main)
                F_main->set_mail_mode(true);
        }
        return;
    }
    if (F_main)
        F_main->set_mail_page(false);
    tree_email->hide();
    set_mail_pane_visible(false);
    if (F_main)
        F_main->set_mail_mode(false);
}

void TF_navigate::set_mail_pane_visible(bool on)
{
    pnl_email->setVisible(on);
    pnl_parent_map->setVisible(!on);
}

void TF_navigate::fill_program_list(const QString& filter)
{
    const QString s = edt_program->text().trimmed();
    // A typed text takes precedence over the group filter and searches the program names of all
    // groups. The filter is remembered only when no text is typed.
    if (s.isEmpty()) {
        if (filter == last_group_filter)
            return;
        last_group_filter = filter;
    }
    lv_model->removeRows(0, lv_model->rowCount());
    rv::WaitCursor busy;
    if (F_main && F_main->program_list) {
        const Tprogram_list& list = *F_main->program_list;
        for (int i = 0; i < int(list.size()); ++i) {
            const Tprogram_rec& p = *list[size_t(i)];
            bool ok;
            // The filter "*" accepts any group. Without a search text, entries named "-" and
            // programs with a blank group are left out.
            if (!s.isEmpty())
                ok = str_like_parts(s, p.program_nm);
            else
                ok = (p.group_nm == filter || filter == QStringLiteral("*")) && p.program_nm != QStringLiteral("-")
                     && !p.group_nm.trimmed().isEmpty();
            // Applies to both ways of filtering: a program the user may neither query nor edit
            // reports for is not listed.
            if (!ok || (!p.can_query && !p.can_edit_rpt))
                continue;
            QList<QStandardItem*> row;
            row << new QStandardItem(program_type_icon(p.program_type), p.group_nm)
                << new QStandardItem(p.program_nm) << new QStandardItem(p.program_type)
                << new QStandardItem(QString::number(i)) << new QStandardItem(p.program_no);
            lv_model->appendRow(row);
        }
    }
}

void TF_navigate::edt_programChange()
{
    fill_program_list(last_group_filter);
}

void TF_navigate::lv_listDblClick()
{
    const QModelIndex current = lv_report->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    // Column 4 is the hidden program number; the visible columns hold nothing that identifies the
    // program for open_program.
    const QString no = lv_model->item(current.row(), 4)->text();
    open_program(no.toInt());
}

void TF_navigate::set_view_style(int tag)
{
    view_style = tag;
    // The check marks are set here too, so they are right even if the style is set by a call and
    // not from the menu.
    for (QAction* a : view_style_menu->actions())
        a->setChecked(a->property("tag").toInt() == tag);
    lv_report->setVisible(tag == 3);
    lv_icons->setVisible(tag != 3);
    switch (tag) {
    case 0:
        lv_icons->setViewMode(QListView::IconMode);
        lv_icons->setIconSize(QSize(32, 32));
        break;
    case 1:
        lv_icons->setViewMode(QListView::IconMode);
        lv_icons->setIconSize(QSize(16, 16));
        break;
    case 2:
        lv_icons->setViewMode(QListView::ListMode);
        lv_icons->setIconSize(QSize(16, 16));
        break;
    default:
        break;
    }
}

void TF_navigate::bt_mainpageClick()
{
    map_history.clear();
    btn_bck->setEnabled(false);
    btn_prv->setEnabled(false);
    set_mail_pane_visible(false);
    load_map(cfg_index_map);
    // Added after loading: if the main map is already on show, load_map refuses and takes off the
    // last history entry, which must not be this one.
    map_history << cfg_index_map;
    history_index = int(map_history.size()) - 1;
    fill_program_list(QStringLiteral("*"));
}

void TF_navigate::btn_bckClick()
{
    if (map_history.isEmpty()) {
        btn_bck->setEnabled(false);
        btn_prv->setEnabled(false);
        return;
    }
    // With A, B, C visited and C on show, the index goes from 2 to 1 and B is loaded. A second
    // step reaches 0 and turns the button off. The entries ahead stay in the list for the forward
    // button.
    if (history_index > 0) {
        --history_index;
        load_map(map_history.value(history_index));
        btn_prv->setEnabled(true);
        if (history_index == 0)
            btn_bck->setEnabled(false);
    }
}

void TF_navigate::btn_prvClick()
{
    if (map_history.isEmpty()) {
        btn_bck->setEnabled(false);
        btn_prv->setEnabled(false);
        return;
    }
    // The mirror of going back: the button goes off once the index reaches the last entry.
    if (history_index < map_history.size() - 1) {
        ++history_index;
        load_map(map_history.value(history_index));
        btn_bck->setEnabled(true);
        if (history_index == map_history.size() - 1)
            btn_prv->setEnabled(false);
    }
}

void TF_navigate::imgclick(Tmap_control* item)
{
    const QString link = item->hint;
    if (!has_map_link(link)) {
        // A link that is neither a map nor a number is passed on as program 0, and open_program
        // does nothing if no such program is found.
        bool ok = false;
        const int n = link.trimmed().toInt(&ok);
        open_program(ok ? n : 0);
        return;
    }
    // Following a link drops what lay ahead. With A, B, C visited and B on show, a click on D
    // leaves A, B, D.
    while (map_history.size() > history_index + 1)
        map_history.removeLast();
    // Added before loading, because a refused load removes the last entry again. The index is
    // taken from the list's size afterwards and so fits both outcomes.
    map_history << link;
    load_map(link);
    btn_bck->setEnabled(true);
    btn_prv->setEnabled(false);
    history_index = int(map_history.size()) - 1;
}

// The frame lies just outside the item, so the item's own drawing does not cover it. An item at
// (10, 10) of 100 by 20 gets corners at (9, 9) and (112, 32).
QRect TF_navigate::hover_frame(const Tmap_control* item)
{
    const QRect& g = item->geometry;
    return QRect(QPoint(g.left() - 1, g.top() - 1), QPoint(g.left() + g.width() + 2, g.top() + g.height() + 2));
}

// Only a ring around the edges is repainted, not the item inside. For a very small frame the inner
// rectangle is empty and the whole area is taken.
QRegion TF_navigate::hover_frame_outline(const QRect& frame)
{
    // The pen of 2 pixels lies across the rectangle's edges.
    return QRegion(frame.adjusted(-3, -3, 3, 3)) - QRegion(frame.adjusted(3, 3, -3, -3));
}

// The first call adds the frame and the next one removes it, so enter and leave have to alternate,
// as hover sees to. The item's geometry must not change in between, or the old frame would not be
// found and a second one would be added.
void TF_navigate::toggle_hover_frame(Tmap_control* item)
{
    const QRect r = hover_frame(item);
    if (!hover_frames.removeOne(r))
        hover_frames << r;
    pnl_map->update(hover_frame_outline(r));
}

void TF_navigate::mouse_enter(Tmap_control* item)
{
    item->cursor = Qt::PointingHandCursor;
    toggle_hover_frame(item);
}

void TF_navigate::mouse_leave(Tmap_control* item)
{
    item->cursor = Qt::ArrowCursor;
    toggle_hover_frame(item);
}

const Tmap_index& TF_navigate::item_index() const
{
    // Built on first use after the items changed, not for each item added. Only the count is
    // compared, so code that moves an item without adding or removing one has to clear the index
    // itself.
    if (m_item_index.count() != int(map_items.size())) {
        std::vector<QRect> rects;
        rects.reserve(map_items.size());
        for (const auto& item : map_items)
            rects.push_back(item->geometry);
        m_item_index.build(rects);
    }
    return m_item_index;
}

Tmap_control* TF_navigate::map_item_at(QPoint pos) const
{
    // The pointer is valid until the map changes, since map_items owns the item.
    const int i = item_index().topmost_at(pos);
    return i < 0 ? nullptr : map_items[std::size_t(i)].get();
}

void TF_navigate::reset_map_position()
{
    pnl_map->move(0, 0);
}

// Turns a name from a link or the settings into a path below the Map folder, or gives an empty
// string. Map files may spell the separators and letter case otherwise than the disk does:
// "Sub\A.Map" also finds "sub/a.map".
QString TF_navigate::map_file(const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    // Absolute names and names with a colon, such as those with a drive letter, are refused; the
    // check below does the same for names that climb with "..".
    if (n.trimmed().isEmpty() || n.startsWith(u'/') || n.contains(u':'))
        return QString();
    const QStringList parts = n.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return QString();
    // Each part is found as named, else in any letter case.
    QString dir = exe_path + QStringLiteral("Map");
    if (!QFileInfo(dir).isDir()) {
        dir.clear();
        const QDir root(exe_path);
        for (const QString& e : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (e.compare(QStringLiteral("Map"), Qt::CaseInsensitive) == 0)
                dir = root.filePath(e);
        if (dir.isEmpty())
            return QString();
    }
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        QString next = dir + u'/' + parts[i];
        const QFileInfo exact(next);
        // The last part has to be a file and the earlier ones folders. The folder is listed only
        // if the exact name fails.
        if (!(last ? exact.isFile() : exact.isDir())) {
            next.clear();
            const QDir d(dir);
            const QStringList entries = d.entryList(last ? QDir::Files : QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& e : entries)
                if (e.compare(parts[i], Qt::CaseInsensitive) == 0) {
                    next = d.filePath(e);
                    break;
                }
            if (next.isEmpty())
                return QString();
        }
        dir = next;
    }
    return dir;
}

void TF_navigate::history_step_back_after_refusal()
{
    if (map_history.isEmpty())
        return;
    // The entry removed is the newest one. If others remain, the buttons are left to the caller.
    map_history.removeLast();
    history_index = int(map_history.size()) - 1;
    if (map_history.isEmpty()) {
        btn_bck->setEnabled(false);
        btn_prv->setEnabled(false);
    }
}

void TF_navigate::clear_map_items()
{
    // Frames and the panel's pointers go first, while the items still exist; the index goes with
    // them, as its positions would no longer mean anything.
    hover_frames.clear();
    static_cast<Tmap_panel*>(pnl_map)->forget_items();
    m_item_index.clear();
    while (!map_items.empty())
        map_items.pop_back();
    pnl_map->update();
}

namespace {

// Two bytes for each character of capacity plus 32 for the allocation, so a capacity of 10 counts
// as 52. An empty string counts as nothing.
qint64 string_bytes(const QString& s)
{
    return s.isEmpty() ? 0 : 32 + 2 * qint64(s.capacity());
}

// A picture of 100 by 50 with 32 bits counts as 20000 bytes. A depth below 8 is counted as 8.
qint64 pixmap_bytes(const QPixmap& p)
{
    return p.isNull() ? 0 : qint64(p.width()) * p.height() * std::max(p.depth(), 8) / 8;
}

// What a kept map holds: its items with their texts and pictures, its index
// and its picture. Fonts are shared by the labels that use them, and are
// left out; a link shared by many items counts once.
qint64 kept_bytes(const Tkept_map& m)
{
    qint64 n = qint64(sizeof(Tkept_map)) + m.index.memory() + pixmap_bytes(m.layer.picture)
               + qint64(m.items.capacity()) * qint64(sizeof(void*));
    QSet<const QChar*> hints;
    for (const auto& item : m.items) {
        // Each item is an allocation of its own, with the allocator's head.
        n += 16;
        // Sharing is recognised by the address of the text, which works because create_map_item
        // gives items with equal links copies of one string.
        if (!item->hint.isEmpty() && !hints.contains(item->hint.constData())) {
            hints.insert(item->hint.constData());
            n += string_bytes(item->hint);
        }
        if (const auto* label = dynamic_cast<const Tlabel_*>(item.get()))
            n += qint64(sizeof(Tlabel_)) + string_bytes(label->text);
        else if (const auto* image = dynamic_cast<const Timage*>(item.get()))
            n += qint64(sizeof(Timage)) + pixmap_bytes(image->picture);
        else
            n += qint64(sizeof(Tmap_control));
    }
    return n;
}

} // namespace

// Puts the map on show away for a later visit. A map without a record in m_shown_map, such as a
// damaged one, has its items freed instead.
void TF_navigate::keep_shown_map()
{
    std::unique_ptr<Tkept_map> kept = std::move(m_shown_map);
    if (kept) {
        auto* panel = static_cast<Tmap_panel*>(pnl_map);
        // Has to come before forget_items, which empties the valid part; the picture would
        // otherwise come back with nothing in it counted as drawn.
        kept->layer = panel->take_layer();
        panel->forget_items();
        // Moving the vector moves only the owning pointers. The items stay where they are in
        // memory.
        kept->items = std::move(map_items);
        map_items.clear();
        kept->index = std::move(m_item_index);
        m_item_index.clear();
        // Counted last, when the items, the index and the picture are all in place.
        kept->bytes = kept_bytes(*kept);
    }
    clear_map_items();
    // A map that is larger than the whole budget is freed on return and pushes no other map out.
    if (!kept || kept->bytes > kept_maps_budget)
        return;
    // One copy a file: the one left last.
    std::erase_if(m_kept_maps, [&](const auto& m) { return m->path == kept->path; });
    // The newest map is at the back, so the front is the one left longest ago.
    m_kept_maps.push_back(std::move(kept));
    // The maps left longest ago go first.
    qint64 total = kept_map_bytes();
    // With a budget of 100 and maps of 40, 50 and 30, the total of 120 drops to 80 when the first
    // goes. The loop stops at the latest with the newest map alone, which is known to fit.
    while (total > kept_maps_budget) {
        total -= m_kept_maps.front()->bytes;
        m_kept_maps.erase(m_kept_maps.begin());
    }
}

// The caller becomes the owner and the map leaves the list, whether or not it can then be shown.
std::unique_ptr<Tkept_map> TF_navigate::take_kept_map(const QString& path)
{
    const auto found = std::find_if(m_kept_maps.begin(), m_kept_maps.end(),
                                    [&](const auto& m) { return m->path == path; });
    if (found == m_kept_maps.end())
        return nullptr;
    std::unique_ptr<Tkept_map> kept = std::move(*found);
    m_kept_maps.erase(found);
    return kept;
}

// Needs the former map already put away, since the items and the index are overwritten. On false
// the kept map is destroyed with the argument.
bool TF_navigate::show_kept_map(std::unique_ptr<Tkept_map> kept)
{
    // A map that cannot be shown as kept is dropped, and read anew.
    if (!kept || kept->stamp != Tmap_file_stamp::of(kept->path))
        return false;
    // Rights decide which items react to the mouse and were fixed when the items were built, so
    // one changed answer makes the whole map out of date. Without a main window the right counts
    // as refused, as it does when building.
    for (auto r = kept->link_rights.cbegin(); r != kept->link_rights.cend(); ++r)
        if ((F_main && F_main->can_open_program(r.key())) != r.value())
            return false;
    // Done before the comparison because the kept palette includes the panel colour. If the
    // comparison then fails, load_map reads the file and applies the header anew.
    apply_map_header(kept->header);
    if (pnl_map->palette() != kept->palette || pnl_map->font() != kept->font)
        return false;
    map_items = std::move(kept->items);
    kept->items.clear();
    m_item_index = std::move(kept->index);
    kept->index.clear();
    static_cast<Tmap_panel*>(pnl_map)->put_layer(std::move(kept->layer));
    // From here on the map on show has a record again, so that leaving it keeps it once more.
    m_shown_map = std::move(kept);
    return true;
}

QStringList TF_navigate::kept_map_paths() const
{
    QStringList out;
    for (const auto& m : m_kept_maps)
        out << m->path;
    return out;
}

qint64 TF_navigate::kept_map_bytes() const
{
    qint64 n = 0;
    for (const auto& m : m_kept_maps)
        n += m->bytes;
    return n;
}

void TF_navigate::apply_map_header(const Tmap_header_rec& header)
{
    // The size comes from the file and is held between 0 and 16384 in each direction.
    pnl_map->resize(clamp_size(header.panel_width), clamp_size(header.panel_height));
    QPalette pal = pnl_map->palette();
    pal.setColor(QPalette::Window, tcolor(header.panel_color, pal));
    pnl_map->setPalette(pal);
    reset_map_position();
    // The area around the panel takes the same colour, so a map smaller than the view shows no
    // border.
    pnl_parent_map->setPalette(pal);
    pnl_parent_map->viewport()->setPalette(pal);
}

void TF_navigate::load_map(const QString& name)
{
    const QString path = map_file(name);
    // Asking for the map already on show is refused silently, and a name without a file with a
    // message. Both leave the map as it is and undo the history entry the caller may have added.
    const bool same = name.toLower() == current_map.toLower();
    if (same || path.isEmpty()) {
        if (!same)
            rv::msg::error(lang_msg(QStringLiteral("path_error")));
        history_step_back_after_refusal();
        return;
    }
    current_map = name;
    // Hidden while its items are exchanged. Each way out below has to show it again.
    pnl_map->hide();
    // Out of the kept maps before the map on show joins them, so that it is
    // not the one that makes room.
    std::unique_ptr<Tkept_map> again = take_kept_map(path);
    keep_shown_map();
    if (show_kept_map(std::move(again))) {
        pnl_map->show();
        return;
    }
    auto shown = std::make_unique<Tkept_map>();
    shown->path = path;
    // Taken before the file is read: a change while it is read makes the
    // next visit read it again.
    shown->stamp = Tmap_file_stamp::of(path);
    // These three tables serve one load. The rights gathered in the first move into the kept map
    // at the end; the fonts and hints are only for sharing among the items.
    m_link_rights.clear();
    m_label_fonts.clear();
    m_item_hints.clear();
    QFile file(path);
    Tmap_file map;
    // Reads at most 64 MB (67108864 bytes); what lies beyond is not looked at.
    if (file.open(QIODevice::ReadOnly))
        map = parse_map(file.read(64 * 1024 * 1024));
    else
        map.damaged = true;
    bool damaged = map.damaged;
    // Has to come before the items: their alignment uses the panel's size, and their system
    // colours its palette.
    if (map.has_header)
        apply_map_header(map.header);
    map_items.reserve(size_t(map.items.size()));
    // Pictures carry no item number; they belong, in file order, to the image items whose flag is
    // above 0. With an image flagged 1, a label, an image flagged 0 and an image flagged 1, the
    // first and the last image take pictures 0 and 1.
    int next_picture = 0;
    for (const Tmap_item_rec& item : map.items) {
        Timage* image = create_map_item(item, pnl_map);
        if (image && item.picture_flag > 0) {
            if (next_picture < map.pictures.size()) {
                const QByteArray data = map.pictures[next_picture++];
                image->picture = QPixmap();
                // An item with a picture entry is no arrow, even if the picture cannot be decoded;
                // it then draws nothing.
                image->arrow_on = false;
                // The format is told from the first bytes of the data; what starts neither as BMP
                // nor as PNG is tried as JPG.
                const char* format = data.startsWith("BM") ? "BMP" : data.startsWith("\x89P") ? "PNG" : "JPG";
                QImage img;
                if (img.loadFromData(data, format))
                    image->picture = QPixmap::fromImage(img);
            } else if (map.pictures_damaged) {
                // The pictures after a damaged entry are lost; the items are
                // not, and the load goes on without them.
                damaged = true;
            }
        }
    }
    // The items hold their own shared copies of fonts and hints, so the tables can go.
    m_label_fonts.clear();
    m_item_hints.clear();
    pnl_map->show();
    if (damaged) {
        // Read again at every visit, so that it is reported each time.
        rv::msg::error(QStringLiteral("导航图文件已损坏:") + name);
        return;
    }
    shown->header = map.header;
    // Taken after the header was applied, to match the state show_kept_map compares with.
    shown->palette = pnl_map->palette();
    shown->font = pnl_map->font();
    shown->link_rights = std::move(m_link_rights);
    m_link_rights.clear();
    // Set only after a complete load. This is what allows keep_shown_map to keep the map when it
    // is left.
    m_shown_map = std::move(shown);
}

// Builds one item and adds it on top of the others in map_items, which owns it. The result is the
// image, so that the caller can give it a picture, and null for a label or an unknown kind; an
// unknown kind adds nothing.
Timage* TF_navigate::create_map_item(const Tmap_item_rec& item, QWidget* panel)
{
    std::unique_ptr<Tmap_control> control;
    Timage* image = nullptr;
    Tlabel_* label = nullptr;
    if (item.kind == QStringLiteral("image")) {
        auto made = std::make_unique<Timage>(panel);
        image = made.get();
        control = std::move(made);
    } else if (item.kind == QStringLiteral("label")) {
        auto made = std::make_unique<Tlabel_>(panel);
        label = made.get();
        control = std::move(made);
    } else {
        return nullptr;
    }
    QRect& g = control->geometry;
    g = QRect(clamp_pos(item.left), clamp_pos(item.top), clamp_size(item.width), clamp_size(item.height));
    // Control alignment: the item takes a strip of the panel's client area.
    switch (item.align & 0xFF) {
    case 1: g = QRect(0, 0, panel->width(), g.height()); break;
    case 2: g = QRect(0, panel->height() - g.height(), panel->width(), g.height()); break;
    case 3: g = QRect(0, 0, g.width(), panel->height()); break;
    case 4: g = QRect(panel->width() - g.width(), 0, g.width(), panel->height()); break;
    case 5: g = QRect(0, 0, panel->width(), panel->height()); break;
    default: break;
    }
    if (label) {
        // Labels of one look share their font: the key is the size, the
        // four style marks and the name.
        bool marks[4];
        // Size 9, bold only, in Arial gives the key "9|1000Arial". The bar keeps the size apart
        // from the marks, and the marks have a fixed length, so the name needs no separator.
        QString font_key = QString::number(item.font_size) + u'|';
        for (int m = 0; m < 4; ++m) {
            // A style string shorter than four characters yields empty text here, so the missing
            // marks count as off.
            marks[m] = item.font_style.mid(m, 1) == QStringLiteral("1");
            font_key += marks[m] ? u'1' : u'0';
        }
        font_key += item.font_name;
        auto font = m_label_fonts.constFind(font_key);
        if (font == m_label_fonts.cend()) {
            QFont f = panel->font();
            // A size outside 1 to 400 leaves the panel's own font size in place, as a blank name
            // leaves its family.
            if (item.font_size > 0 && item.font_size <= 400)
                f.setPointSize(item.font_size);
            if (!item.font_name.trimmed().isEmpty())
                f.setFamily(item.font_name);
            f.setBold(marks[0]);
            f.setItalic(marks[1]);
            f.setUnderline(marks[2]);
            f.setStrikeOut(marks[3]);
            font = m_label_fonts.insert(font_key, f);
        }
        label->font = *font;
        const QPalette pal = panel->palette();
        // Label colours are resolved while building and stay fixed, which is one reason why a kept
        // map is shown only under an equal palette.
        label->text_color = tcolor(item.font_color, pal);
        label->background = tcolor(item.color, pal);
        label->transparent = (item.transparent & 0xFF) != 0;
        label->pen_color = item.pen_color;
        label->pen_width = item.pen_width;
        label->pen_style = item.pen_style;
        label->text = item.caption;
        Qt::Alignment a;
        switch (item.alignment & 0xFF) {
        case 1: a = Qt::AlignRight; break;
        case 2: a = Qt::AlignHCenter; break;
        default: a = Qt::AlignLeft; break;
        }
        switch (item.layout & 0xFF) {
        case 1: a |= Qt::AlignVCenter; break;
        case 2: a |= Qt::AlignBottom; break;
        default: a |= Qt::AlignTop; break;
        }
        label->alignment = a;
    } else {
        image->pen_color = item.pen_color;
        image->pen_width = item.pen_width;
        // For an image the alignment field holds the arrow kind. The fields are set directly, not
        // through the setters, as nothing has been drawn yet.
        image->arrow_kind = item.alignment;
        // An image starts as an arrow; load_map turns this off if the item has a picture entry.
        image->arrow_on = true;
    }
    // The link is the item's hint; hints are not shown.
    if (!item.link.isEmpty()) {
        // Items linking to one place share their hint.
        auto hint = m_item_hints.constFind(item.link);
        if (hint == m_item_hints.cend())
            hint = m_item_hints.insert(item.link, item.link.toLower());
        control->hint = *hint;
        bool allowed = has_map_link(item.link);
        if (!allowed) {
            // Many items link to a few programs: each is looked up once.
            auto right = m_link_rights.constFind(item.link);
            // A missing main window counts as no right. The answer is kept with the map, so that a
            // later visit can tell whether the rights have changed.
            if (right == m_link_rights.cend())
                right = m_link_rights.insert(item.link, F_main && F_main->can_open_program(item.link));
            allowed = *right;
        }
        if (!allowed) {
            // The item is still drawn and still lies over those below it, but it gets no handlers,
            // and so neither frame nor hand cursor, and a press on it is ignored.
            control->enabled = false;
        } else {
            // The handlers take the item as an argument and capture only the form, so they still
            // work when the item goes into a kept map and comes back.
            control->on_mouse_enter = [this](Tmap_control* c) { mouse_enter(c); };
            control->on_mouse_leave = [this](Tmap_control* c) { mouse_leave(c); };
            control->on_click = [this](Tmap_control* c) { imgclick(c); };
        }
    }
    control->update();
    // The position in the list is the stacking order, so later records lie over earlier ones. The
    // image pointer stays valid after the move, since only the ownership changes hands.
    map_items.push_back(std::move(control));
    return image;
}

// Registers how the panel is made, so that the code asking for it needs only a QWidget and not
// this class. The parent passed to the factory owns the new panel.
void install_navigate()
{
    set_navigate_factory([](QWidget* parent) -> QWidget* { return new TF_navigate(parent); });
}

#include "moc_navigate.cpp"
