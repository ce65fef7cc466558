/*
 * Makes navigation maps by filling a header, a list of pictures and a list of items and handing
 * the three to write_map, which returns the file's bytes. The contents come either from a
 * tab-separated description, parsed line by line, or from the demo maps laid out in code. Both
 * ways build their items with the label and image helpers, which hold the shared defaults. The
 * order of both lists matters, because picture items take their pictures in sequence. Failures
 * found here are raised as MapWriteError.
 */
#include "tools/mapwrite/map_writer.h"

#include "shell/nav_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <iterator>

namespace {

// Takes values from INT32_MIN to UINT32_MAX, so a 32-bit value may be written signed or unsigned;
// the bits are kept, and both 0xFFFFFFFF and 4294967295 become -1. Empty text and trailing letters
// are refused with the line number.
qint32 number(const QString& text, int line)
{
    bool ok = false;
    const QString t = text.trimmed();
    const qint64 v = t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                             : t.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > UINT32_MAX)
        throw MapWriteError(QStringLiteral("第%1行: 不是数字: %2").arg(line).arg(text));
    return qint32(quint32(v));
}

// A plain picture: a filled rounded box with a lighter band (no text, so it
// is drawn the same everywhere).
QByteArray box_picture(const QColor& colour, int width, int height)
{
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(140), 2));
    p.setBrush(colour);
    // The 2 pixel pen is centred on the edge, so the box is inset by 2 to keep its outline inside
    // the image.
    p.drawRoundedRect(QRectF(2, 2, width - 4, height - 4), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.lighter(150));
    // The band is a quarter of the height: in a picture 80 high it runs from y 10 to y 30.
    p.drawRoundedRect(QRectF(10, 10, width - 20, height / 4.0), 5, 5);
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// The defaults for font size, font style and pen style are repeated in map_from_description for
// fields left out; change them in both places.
Tmap_item_rec label(int top, int left, int width, int height, const QString& caption, const QString& link = {},
                    int font_size = 10, const QString& style = QStringLiteral("0000"), int pen_style = 5)
{
    Tmap_item_rec m;
    m.kind = QStringLiteral("label");
    m.caption = caption;
    m.top = top;
    m.left = left;
    m.width = width;
    m.height = height;
    m.alignment = 2;
    m.layout = 1;
    m.color = 0xFFFFFF;
    m.transparent = 1;
    m.font_size = font_size;
    // With red in the low byte this is red 0x00, green 0x20, blue 0x40, a dark blue.
    m.font_color = 0x402000;
    m.font_style = style;
    m.pen_width = 1;
    m.pen_color = 0x808080;
    m.pen_style = pen_style;
    m.link = link;
    return m;
}

// Image items keep their arrow kind in the alignment field, which labels use for a fixed value.
// The pen values set here are defaults that a description overrides.
Tmap_item_rec image(int top, int left, int width, int height, int arrow, bool picture, const QString& link = {})
{
    Tmap_item_rec m;
    m.kind = QStringLiteral("image");
    m.top = top;
    m.left = left;
    m.width = width;
    m.height = height;
    m.alignment = arrow;
    m.pen_width = 3;
    m.pen_color = 0x008000;
    m.picture_flag = picture ? 1 : 0;
    m.link = link;
    return m;
}

// QSaveFile writes to a temporary file and replaces the target at commit, so a short write or a
// failed commit leaves the old map in place.
void save(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw MapWriteError(QStringLiteral("无法写入文件: ") + path);
}

} // namespace

// Entries may come in mixed order; pictures and items keep the order of their own lines. A second
// panel line replaces the first, and without one the header keeps its initial values.
QByteArray map_from_description(const QString& text, const QString& base_dir)
{
    Tmap_header_rec header;
    QList<QByteArray> pictures;
    QList<Tmap_item_rec> items;
    int line_no = 0;
    for (const QString& raw : text.split(u'\n')) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the one in a text editor.
        ++line_no;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Trimming drops the carriage return of Windows line ends and tabs at the end of the line,
        // but empty fields in the middle survive. A label whose caption is followed by two tabs
        // and 12 has an empty link and font size 12.
        const QStringList f = raw.trimmed().split(u'\t');
        const QString kind = f[0];
        // The count includes the kind itself, so a panel with its three values needs 4 fields.
        auto need = [&](int n) {
            if (f.size() < n)
                throw MapWriteError(QStringLiteral("第%1行: 字段不足").arg(line_no));
        };
        if (kind == QStringLiteral("panel")) {
            need(4);
            header.panel_color = number(f[1], line_no);
            header.panel_width = number(f[2], line_no);
            header.panel_height = number(f[3], line_no);
        } else if (kind == QStringLiteral("picture")) {
            need(2);
            QFile file(QDir(base_dir).filePath(f[1]));
            if (!file.open(QIODevice::ReadOnly))
                throw MapWriteError(QStringLiteral("第%1行: 无法读取图片: %2").arg(line_no).arg(f[1]));
            pictures << file.readAll();
        } else if (kind == QStringLiteral("image")) {
            need(9);
            // The false is a placeholder: the flag is set from field 8 below, which keeps the
            // number as written instead of reducing it to 0 or 1. A missing link becomes an empty
            // string.
            Tmap_item_rec m = image(number(f[1], line_no), number(f[2], line_no), number(f[3], line_no),
                                    number(f[4], line_no), number(f[5], line_no), false, f.value(9));
            m.pen_width = number(f[6], line_no);
            m.pen_color = number(f[7], line_no);
            m.picture_flag = number(f[8], line_no);
            items << m;
        } else if (kind == QStringLiteral("label")) {
            need(6);
            // A default applies when the field is absent. An empty number field between tabs is
            // refused by number(), so whoever gives a font style must also give a font size.
            items << label(number(f[1], line_no), number(f[2], line_no), number(f[3], line_no), number(f[4], line_no),
                           f[5], f.value(6), f.size() > 7 ? number(f[7], line_no) : 10, f.value(8, QStringLiteral("0000")),
                           f.size() > 9 ? number(f[9], line_no) : 5);
        } else {
            throw MapWriteError(QStringLiteral("第%1行: 未知的项目: %2").arg(line_no).arg(kind));
        }
    }
    return write_map(header, pictures, items);
}

// An existing folder is accepted. The maps are saved one after another, so a failure leaves the
// earlier ones written.
QStringList write_demo_maps(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw MapWriteError(QStringLiteral("无法建立文件夹: ") + folder);
    const QColor blue(70, 130, 200), green(80, 160, 90), orange(220, 140, 60), grey(140, 140, 160);

    // The index map: the master files, the sales map and the demo page.
    Tmap_header_rec index_header;
    index_header.panel_color = 0xF5EEE6; // a pale blue (red in the low byte)
    index_header.panel_width = 720;
    index_header.panel_height = 460;
    // One picture for each image item below whose picture flag is true, in the same order: 101,
    // 102, the sales map, 901. The two arrows have the flag false and take no picture.
    const QList<QByteArray> index_pictures = {box_picture(blue, 120, 80), box_picture(blue, 120, 80),
                                              box_picture(orange, 120, 80), box_picture(grey, 120, 80)};
    // Positions are top, left, width, height. Captions are centred under their boxes: the box at
    // left 60, width 120 and its label at left 40, width 160 share the middle x = 120.
    const QList<Tmap_item_rec> index_items = {
        label(16, 20, 680, 34, QStringLiteral("ERP演示系统 · 操作导航"), {}, 16, QStringLiteral("1000")),
        image(80, 60, 120, 80, 0, true, QStringLiteral("101")),
        label(164, 40, 160, 24, QStringLiteral("客户资料"), QStringLiteral("101")),
        image(250, 60, 120, 80, 0, true, QStringLiteral("102")),
        label(334, 40, 160, 24, QStringLiteral("产品资料"), QStringLiteral("102")),
        image(110, 210, 140, 24, 0, false),
        image(80, 380, 120, 80, 0, true, QStringLiteral("销售管理.map")),
        label(164, 350, 180, 24, QStringLiteral("销售管理 ▶"), QStringLiteral("销售管理.map"), 10,
              QStringLiteral("1010")),
        image(280, 410, 60, 40, 3, false),
        image(250, 560, 120, 80, 0, true, QStringLiteral("901")),
        label(334, 530, 180, 24, QStringLiteral("演示页面"), QStringLiteral("901"), 10, QStringLiteral("0000"), 0),
        label(410, 20, 680, 22, QStringLiteral("点击图片或文字打开程序;灰色项目表示没有权限。"), {}, 9,
              QStringLiteral("0100")),
    };
    // The sales group's map: the order and the way back to the master files.
    Tmap_header_rec sales_header;
    sales_header.panel_color = 0xF0F8EE;
    sales_header.panel_width = 620;
    sales_header.panel_height = 360;
    const QList<QByteArray> sales_pictures = {box_picture(green, 140, 90), box_picture(blue, 120, 80)};
    // A link is a program number or a map's file name. The way back names erp.map, and the index
    // map names this one, so these links must match the file names chosen at the end.
    const QList<Tmap_item_rec> sales_items = {
        label(16, 20, 580, 34, QStringLiteral("销售管理"), {}, 16, QStringLiteral("1000")),
        image(90, 60, 140, 90, 0, true, QStringLiteral("201")),
        label(184, 40, 180, 24, QStringLiteral("销售订单"), QStringLiteral("201")),
        image(125, 230, 140, 24, 1, false),
        image(90, 400, 120, 80, 0, true, QStringLiteral("101")),
        label(184, 380, 160, 24, QStringLiteral("客户资料"), QStringLiteral("101")),
        label(260, 40, 300, 24, QStringLiteral("◀ 回到导航首页"), QStringLiteral("erp.map"), 10,
              QStringLiteral("0010")),
    };
    // The permission-management system's map: one box per program.
    Tmap_header_rec sys_header;
    sys_header.panel_color = 0xF4F0F0;
    sys_header.panel_width = 760;
    sys_header.panel_height = 420;
    // Each picture item shows the next picture of the list.
    QList<QByteArray> sys_pictures;
    QList<Tmap_item_rec> sys_items = {
        label(16, 20, 720, 34, QStringLiteral("权限管理 · 操作导航"), {}, 16, QStringLiteral("1000")),
    };
    // The names hold Chinese text and are decoded as UTF-8 below, while the numbers are plain
    // ASCII.
    const struct {
        const char* no;
        const char* name;
    } sys_programs[] = {{"911", "用户建立"},     {"912", "角色建立"}, {"913", "用户权限"},   {"914", "角色权限"},
                        {"915", "单别权限"},     {"916", "字段分组权限"}, {"917", "范围权限"}, {"918", "数据库管理"},
                        {"919", "操作日志"},     {"920", "程序上传"}};
    for (int i = 0; i < int(std::size(sys_programs)); ++i) {
        // Five boxes to a row, 145 apart, with rows 160 apart: i = 7 is row 1, column 2, giving
        // top 230 and left 310. Ten programs fill two rows inside the 760 by 420 panel; a longer
        // list needs a higher panel.
        const int top = 70 + (i / 5) * 160, left = 20 + (i % 5) * 145;
        const QString no = QString::fromLatin1(sys_programs[i].no);
        // The picture is added together with its item, which keeps the two lists in step.
        sys_pictures << box_picture(blue, 110, 70);
        sys_items << image(top + 30, left, 110, 70, 0, true, no)
                  << label(top, left, 130, 24, QString::fromUtf8(sys_programs[i].name), no);
    }
    const QString index = QDir(folder).filePath(QStringLiteral("erp.map"));
    const QString sales = QDir(folder).filePath(QStringLiteral("销售管理.map"));
    const QString sys = QDir(folder).filePath(QStringLiteral("sys.map"));
    save(index, write_map(index_header, index_pictures, index_items));
    save(sales, write_map(sales_header, sales_pictures, sales_items));
    save(sys, write_map(sys_header, sys_pictures, sys_items));
    return {index, sales, sys};
}
