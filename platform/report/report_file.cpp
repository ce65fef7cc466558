// Report files: our own XML, versioned. The root element names the format and
// its version; a file that is not well-formed, belongs to another format, is
// of a later version or holds values out of range is refused as a whole.

#include "platform/report/report.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace rv::report {

namespace {

// How the text of a picture too large to hold begins.
const QString too_large = QStringLiteral("报表的图片过大:");

// Bytes as megabytes, rounded up: a picture just past a limit is never
// told as needing no more than it.
qint64 megabytes_up(qint64 bytes)
{
    // Adding one byte less than a megabyte before the shift does the rounding: 67108864 bytes stay
    // 64, while 67108865 bytes become 65. The message can then not show the need and the limit as
    // the same number.
    return (bytes + (qint64(1) << 20) - 1) >> 20;
}

// The writer stamps this number on the root and the reader refuses a higher one. The reader fails
// on elements it does not know but does not look at unknown attributes, so an added attribute goes
// unnoticed by a reader that lacks it unless this number is raised with it.
constexpr int kFormatVersion = 1;
const char* const kRoot = "rv-report";

// --- writing -------------------------------------------------------------------

QString num(double v)
{
    return QString::number(v, 'g', 10);
}

QString color_text(const QColor& c)
{
    // The form is #AARRGGBB, so alpha survives the round trip: a transparent fill does not come
    // back as opaque black.
    return c.name(QColor::HexArgb);
}

const char* halign_name(HAlign a)
{
    // The words here and in the functions below must stay equal to the lists given to choice() in
    // readView. A word changed on one side alone makes the reader refuse the file.
    return a == HAlign::Center ? "center" : a == HAlign::Right ? "right" : "left";
}

const char* valign_name(VAlign a)
{
    return a == VAlign::Center ? "center" : a == VAlign::Bottom ? "bottom" : "top";
}

const char* picture_mode_name(PictureMode m)
{
    return m == PictureMode::Stretch ? "stretch" : m == PictureMode::Center ? "center" : "keepaspect";
}

void write_font(QXmlStreamWriter& w, const FontSpec& f)
{
    w.writeStartElement(QStringLiteral("font"));
    w.writeAttribute(QStringLiteral("family"), f.family);
    w.writeAttribute(QStringLiteral("size"), num(f.size));
    w.writeAttribute(QStringLiteral("bold"), f.bold ? "1" : "0");
    w.writeAttribute(QStringLiteral("italic"), f.italic ? "1" : "0");
    w.writeAttribute(QStringLiteral("underline"), f.underline ? "1" : "0");
    w.writeAttribute(QStringLiteral("color"), color_text(f.color));
    w.writeEndElement();
}

void write_lines(QXmlStreamWriter& w, const QStringList& lines)
{
    // One element per entry keeps empty lines: the list "a", "", "b" gives three elements and is
    // read back as three entries.
    for (const QString& l : lines)
        w.writeTextElement(QStringLiteral("line"), l);
}

void write_view(QXmlStreamWriter& w, const ReportView& v)
{
    // The order of writing is fixed by the stream writer, which takes attributes only until the
    // first child element is begun. That is why the kind is switched on twice: once for
    // attributes, then, after the frame, for child elements.
    w.writeStartElement(QStringLiteral("view"));
    w.writeAttribute(QStringLiteral("kind"), view_kind_name(v.kind()));
    w.writeAttribute(QStringLiteral("name"), v.name);
    w.writeAttribute(QStringLiteral("x"), num(v.rect.x()));
    w.writeAttribute(QStringLiteral("y"), num(v.rect.y()));
    w.writeAttribute(QStringLiteral("width"), num(v.rect.width()));
    w.writeAttribute(QStringLiteral("height"), num(v.rect.height()));
    w.writeAttribute(QStringLiteral("visible"), v.visible ? "1" : "0");
    switch (v.kind()) {
    case ViewKind::Memo: {
        const auto& m = static_cast<const MemoView&>(v);
        w.writeAttribute(QStringLiteral("halign"), halign_name(m.hAlign));
        w.writeAttribute(QStringLiteral("valign"), valign_name(m.vAlign));
        w.writeAttribute(QStringLiteral("wordwrap"), m.wordWrap ? "1" : "0");
        w.writeAttribute(QStringLiteral("stretch"), m.stretch ? "1" : "0");
        w.writeAttribute(QStringLiteral("format"), m.displayFormat);
        break;
    }
    case ViewKind::Picture: {
        const auto& p = static_cast<const PictureView&>(v);
        w.writeAttribute(QStringLiteral("field"), p.dataField);
        w.writeAttribute(QStringLiteral("mode"), picture_mode_name(p.mode));
        break;
    }
    case ViewKind::Line: {
        const auto& l = static_cast<const LineView&>(v);
        w.writeAttribute(QStringLiteral("pen"), num(l.penWidth));
        w.writeAttribute(QStringLiteral("color"), color_text(l.color));
        break;
    }
    case ViewKind::BarCode: {
        const auto& b = static_cast<const BarCodeView&>(v);
        w.writeAttribute(QStringLiteral("symbology"), b.symbology);
        w.writeAttribute(QStringLiteral("barwidth"), num(b.barWidth()));
        w.writeAttribute(QStringLiteral("ratio"), num(b.barToSpaceRatio));
        w.writeAttribute(QStringLiteral("showtext"), b.showText ? "1" : "0");
        w.writeAttribute(QStringLiteral("background"), color_text(b.background));
        break;
    }
    case ViewKind::BarCode2D: {
        const auto& b = static_cast<const TRM2DBarCodeView&>(v);
        // A type other than rmbtQRCode is written as pdf417, which is also what readView assumes
        // when the attribute is absent.
        w.writeAttribute(QStringLiteral("type"), b.BarCodeType == rmbtQRCode ? "qrcode" : "pdf417");
        w.writeAttribute(QStringLiteral("quietzone"), QString::number(b.MaxiCodeBarcode.quietZone));
        w.writeAttribute(QStringLiteral("autoscale"), b.MaxiCodeBarcode.autoScale ? "1" : "0");
        w.writeAttribute(QStringLiteral("alignment"), halign_name(b.MaxiCodeBarcode.alignment));
        break;
    }
    case ViewKind::Frame:
        break;
    }
    // The frame is the first child, so an attribute of the view itself has to be written above
    // this point.
    const FrameStyle& f = v.frame;
    w.writeStartElement(QStringLiteral("frame"));
    w.writeAttribute(QStringLiteral("left"), f.left ? "1" : "0");
    w.writeAttribute(QStringLiteral("top"), f.top ? "1" : "0");
    w.writeAttribute(QStringLiteral("right"), f.right ? "1" : "0");
    w.writeAttribute(QStringLiteral("bottom"), f.bottom ? "1" : "0");
    w.writeAttribute(QStringLiteral("width"), num(f.width));
    w.writeAttribute(QStringLiteral("color"), color_text(f.color));
    w.writeAttribute(QStringLiteral("fill"), color_text(f.fill));
    w.writeEndElement();
    switch (v.kind()) {
    case ViewKind::Memo:
        write_font(w, static_cast<const MemoView&>(v).font);
        write_lines(w, static_cast<const MemoView&>(v).memo);
        break;
    case ViewKind::BarCode:
        write_font(w, static_cast<const BarCodeView&>(v).font);
        w.writeTextElement(QStringLiteral("code"), static_cast<const BarCodeView&>(v).memo);
        break;
    case ViewKind::BarCode2D:
        write_lines(w, static_cast<const TRM2DBarCodeView&>(v).memo);
        break;
    // The image is encoded as PNG in memory and stored as base64, since raw bytes cannot stand in
    // XML text. A null picture writes no element, and the reader then leaves the picture of the
    // new view as constructed.
    case ViewKind::Picture: {
        const QImage& img = static_cast<const PictureView&>(v).picture;
        if (!img.isNull()) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
            w.writeTextElement(QStringLiteral("picture"), QString::fromLatin1(png.toBase64()));
        }
        break;
    }
    default:
        break;
    }
    if (!v.script.isEmpty())
        w.writeTextElement(QStringLiteral("script"), v.script);
    w.writeEndElement();
}

// --- reading -------------------------------------------------------------------

class Reader {
public:
    // The stream reader is held by reference and must outlive this object. The read methods share
    // its position: each is entered on the start tag of its element and leaves on the matching end
    // tag, which the loops over siblings rely on.
    Reader(QXmlStreamReader& x) : m_x(x) {}

    // Throwing drops the half-built design, whose parts are held by locals and unique_ptrs. The
    // noreturn mark also lets choice() end in a call to this without a return value.
    [[noreturn]] void fail(const QString& why) { throw ReportError(why); }

    // The pixels of the pictures read so far, in bytes once decoded.
    qint64 m_pictureBytes = 0;

    // A missing attribute and an empty one both give an empty string, so callers treat them alike.
    // The attributes belong to the current start tag and are gone once the stream moves on, so
    // they must be read before children or skipCurrentElement().
    QString attr(const char* name) const { return m_x.attributes().value(QLatin1String(name)).toString(); }

    // Both bounds are inclusive. The default is returned without being checked against them.
    double number(const char* name, double def, double lo, double hi)
    {
        const QString t = attr(name);
        if (t.isEmpty())
            return def;
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < lo || v > hi)
            fail(QStringLiteral("第 %1 行的 %2 值 \"%3\" 无效").arg(m_x.lineNumber()).arg(QLatin1String(name), t));
        return v;
    }

    bool flag(const char* name, bool def)
    {
        const QString t = attr(name);
        if (t.isEmpty())
            return def;
        // Just the two digits the writer uses are taken; "true" or "yes" fails instead of being
        // read as false.
        if (t != u"0" && t != u"1")
            fail(QStringLiteral("第 %1 行的 %2 值 \"%3\" 无效").arg(m_x.lineNumber()).arg(QLatin1String(name), t));
        return t == u"1";
    }

    QColor color(const char* name, const QColor& def)
    {
        const QString t = attr(name);
        if (t.isEmpty())
            return def;
        // Besides the #AARRGGBB form the writer uses, this takes #RRGGBB, which is opaque, and
        // colour names.
        const QColor c = QColor::fromString(t);
        if (!c.isValid())
            fail(QStringLiteral("第 %1 行的颜色 \"%2\" 无效").arg(m_x.lineNumber()).arg(t));
        return c;
    }

    template <typename E>
    E choice(const char* name, E def, std::initializer_list<std::pair<const char*, E>> items)
    {
        const QString t = attr(name);
        if (t.isEmpty())
            return def;
        // The match is exact and case-sensitive, so "Center" is refused where "center" is listed.
        for (const auto& [n, e] : items)
            if (t == QLatin1String(n))
                return e;
        fail(QStringLiteral("第 %1 行的 %2 值 \"%3\" 无效").arg(m_x.lineNumber()).arg(QLatin1String(name), t));
    }

    void readFont(FontSpec& f)
    {
        // Family and size fall back to what the view already holds, whereas the style flags and
        // the colour fall back to fixed values whatever the view was constructed with.
        f.family = attr("family").isEmpty() ? f.family : attr("family");
        f.size = number("size", f.size, 1, 1000);
        f.bold = flag("bold", false);
        f.italic = flag("italic", false);
        f.underline = flag("underline", false);
        f.color = color("color", Qt::black);
        // Moves to the end tag so that the caller's loop goes on with the next sibling. Anything
        // nested inside the element is passed over without being refused.
        m_x.skipCurrentElement();
    }

    void readFrame(FrameStyle& f)
    {
        f.left = flag("left", false);
        f.top = flag("top", false);
        f.right = flag("right", false);
        f.bottom = flag("bottom", false);
        f.width = number("width", 1, 0, 100);
        f.color = color("color", Qt::black);
        f.fill = color("fill", Qt::transparent);
        m_x.skipCurrentElement();
    }

    QString text()
    {
        // A nested element here does not throw at once. It puts the stream into its error state,
        // the surrounding loops end, and read() reports it after them.
        return m_x.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    }

    // Builds one view in three steps: the kind's own attributes, the attributes shared by all
    // kinds, then the children. The first two must come before the child loop, which moves the
    // stream off the view's start tag.
    std::unique_ptr<ReportView> readView()
    {
        ViewKind kind;
        if (!view_kind_from_name(attr("kind"), kind))
            fail(QStringLiteral("第 %1 行的对象类型 \"%2\" 未知").arg(m_x.lineNumber()).arg(attr("kind")));
        std::unique_ptr<ReportView> v;
        switch (kind) {
        case ViewKind::Memo: {
            auto m = std::make_unique<MemoView>();
            m->hAlign = choice("halign", HAlign::Left,
                               {{"left", HAlign::Left}, {"center", HAlign::Center}, {"right", HAlign::Right}});
            m->vAlign = choice("valign", VAlign::Top,
                               {{"top", VAlign::Top}, {"center", VAlign::Center}, {"bottom", VAlign::Bottom}});
            m->wordWrap = flag("wordwrap", true);
            m->stretch = flag("stretch", false);
            m->displayFormat = attr("format");
            v = std::move(m);
            break;
        }
        case ViewKind::Picture: {
            auto p = std::make_unique<PictureView>();
            p->dataField = attr("field");
            p->mode = choice("mode", PictureMode::KeepAspect,
                             {{"stretch", PictureMode::Stretch},
                              {"keepaspect", PictureMode::KeepAspect},
                              {"center", PictureMode::Center}});
            v = std::move(p);
            break;
        }
        case ViewKind::Line: {
            auto l = std::make_unique<LineView>();
            l->penWidth = number("pen", 1, 0, 100);
            l->color = color("color", Qt::black);
            v = std::move(l);
            break;
        }
        case ViewKind::Frame:
            v = std::make_unique<FrameView>();
            break;
        case ViewKind::BarCode: {
            auto b = std::make_unique<BarCodeView>();
            // Without the attribute the symbology set by the constructor stays. The text is not
            // checked against a list here, unlike the other choices.
            if (!attr("symbology").isEmpty())
                b->symbology = attr("symbology");
            b->setBarWidth(number("barwidth", 0.264, 0, 1000));
            // The lower bound of 0.01 keeps the ratio above zero, while the bar width before it
            // may be zero.
            b->barToSpaceRatio = number("ratio", 1, 0.01, 100);
            b->showText = flag("showtext", true);
            b->background = color("background", Qt::white);
            v = std::move(b);
            break;
        }
        case ViewKind::BarCode2D: {
            auto b = std::make_unique<TRM2DBarCodeView>();
            b->BarCodeType = choice("type", rmbtPDF417, {{"pdf417", rmbtPDF417}, {"qrcode", rmbtQRCode}});
            // The value is read as a real number and cut to a whole one, so 4.9 gives 4.
            b->MaxiCodeBarcode.quietZone = int(number("quietzone", 4, 0, 100));
            b->MaxiCodeBarcode.autoScale = flag("autoscale", true);
            b->MaxiCodeBarcode.alignment = choice(
                "alignment", HAlign::Center,
                {{"left", HAlign::Left}, {"center", HAlign::Center}, {"right", HAlign::Right}});
            v = std::move(b);
            break;
        }
        }
        // Set before the children are read because the messages about pictures name the view.
        v->name = attr("name");
        constexpr double lim = 1e6;
        // The position may be negative but the size may not: x = -5 is accepted, width = -5 is
        // refused.
        v->rect = QRectF(number("x", 0, -lim, lim), number("y", 0, -lim, lim), number("width", 0, 0, lim),
                         number("height", 0, 0, lim));
        v->visible = flag("visible", true);
        QStringList lines;
        // Ends at the view's end tag, and also on a stream error, which is left for read() to
        // find. Each branch has to consume its element up to the end tag, or the next round would
        // step into its contents.
        while (m_x.readNextStartElement()) {
            // The name is a view into the stream reader's own storage, so it is compared before a
            // branch reads on. The tests on kind make the static_casts valid and also refuse a
            // known element in the wrong view, such as "code" in a memo.
            const auto n = m_x.name();
            if (n == u"frame")
                readFrame(v->frame);
            else if (n == u"font" && kind == ViewKind::Memo)
                readFont(static_cast<MemoView*>(v.get())->font);
            else if (n == u"font" && kind == ViewKind::BarCode)
                readFont(static_cast<BarCodeView*>(v.get())->font);
            else if (n == u"line" && (kind == ViewKind::Memo || kind == ViewKind::BarCode2D))
                lines << text();
            else if (n == u"code" && kind == ViewKind::BarCode)
                static_cast<BarCodeView*>(v.get())->memo = text();
            else if (n == u"script")
                v->script = text();
            else if (n == u"picture" && kind == ViewKind::Picture) {
                // The bytes need a variable of their own: the buffer below refers to them, and the
                // image reader to the buffer, until the picture is decoded.
                QByteArray data = QByteArray::fromBase64(text().toLatin1());
                // Each picture is weighed from its header before it is
                // decoded: a small file can hold pictures of a gigabyte.
                QBuffer buffer(&data);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer, "PNG");
                const QSize size = reader.size();
                if (!size.isValid())
                    fail(QStringLiteral("对象 %1 的图片无法读取").arg(v->name));
                // At the size the decoder makes it: 16 bits a channel take
                // twice the bytes of 8, a grey or palette picture a quarter.
                // A format the header does not tell is weighed at the most.
                const QImage::Format format = reader.imageFormat();
                const int bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
                // The image library refuses a picture past its own limit,
                // weighing one of fewer bits a pixel at 32: told as too
                // large, not as unreadable.
                const qint64 library_limit = qint64(QImageReader::allocationLimit()) << 20;
                // Widening the width first keeps the product out of int range: 40000×40000 at 4
                // bytes is 6.4 thousand million. A one-bit picture of 20000×10000 counts 4 bytes a
                // pixel, thus 800000000 bytes, told as 763 MB.
                const qint64 library_bytes = qint64(size.width()) * (qMax(bits, 32) / 8) * size.height();
                // A limit of 0 means that the image library has its check switched off, so there
                // is nothing to compare with.
                if (library_limit > 0 && library_bytes > library_limit)
                    fail(too_large + QStringLiteral("对象 %1 (%2×%3) 需要约 %4 MB 内存,超过单张图片的上限 %5 MB")
                             .arg(v->name)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(megabytes_up(library_bytes))
                             .arg(library_limit >> 20));
                // QImage pads each row to whole 32-bit words. A row of 33 one-bit pixels takes (33
                // + 31) / 32 * 4 = 8 bytes, and one of 10 pixels at 24 bits takes 32 instead of
                // 30.
                const qint64 line = (qint64(size.width()) * bits + 31) / 32 * 4;
                // The sum runs over all views of the report, as one Reader reads the whole
                // document. It is raised before decoding, so the picture that crosses the limit is
                // refused without its pixels being allocated. A sum equal to the limit passes.
                m_pictureBytes += line * size.height();
                if (m_pictureBytes > max_report_picture_bytes)
                    fail(too_large + QStringLiteral("到对象 %1 (%2×%3) 为止图片合计需要约 %4 MB 内存,超过上限 %5 MB")
                             .arg(v->name)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(megabytes_up(m_pictureBytes))
                             .arg(max_report_picture_bytes >> 20));
                // Pixels are allocated only from here on, after both limits have been checked. A
                // picture with a sound header can still fail here through damaged data, which
                // gives a null image.
                const QImage img = reader.read();
                if (img.isNull())
                    fail(QStringLiteral("对象 %1 的图片无法读取").arg(v->name));
                static_cast<PictureView*>(v.get())->picture = img;
            } else
                fail(QStringLiteral("第 %1 行有未知的元素 %2").arg(m_x.lineNumber()).arg(n.toString()));
        }
        // The lines were gathered apart because two kinds share the element. A view without any
        // gets an empty list, replacing whatever its constructor put there.
        if (kind == ViewKind::Memo)
            static_cast<MemoView*>(v.get())->memo = lines;
        else if (kind == ViewKind::BarCode2D)
            static_cast<TRM2DBarCodeView*>(v.get())->memo = lines;
        return v;
    }

    // Reads the band's attributes while the stream is on its start tag, then its views in file
    // order. The data set and condition are empty when absent, which matches the writer leaving
    // empty ones out.
    std::unique_ptr<Band> readBand()
    {
        BandType type;
        if (!band_type_from_name(attr("type"), type))
            fail(QStringLiteral("第 %1 行的报表带类型 \"%2\" 未知").arg(m_x.lineNumber()).arg(attr("type")));
        auto b = std::make_unique<Band>(type);
        b->name = attr("name");
        b->height = number("height", 30, 0, 1e6);
        b->dataSet = attr("dataset");
        b->condition = attr("condition");
        b->newPageAfter = flag("newpageafter", false);
        while (m_x.readNextStartElement()) {
            if (m_x.name() != u"view")
                fail(QStringLiteral("第 %1 行有未知的元素 %2").arg(m_x.lineNumber()).arg(m_x.name().toString()));
            b->addView(readView());
        }
        return b;
    }

    void readPage(PageSettings& p)
    {
        p.widthMm = number("width", 210, 10, 10000);
        p.heightMm = number("height", 297, 10, 10000);
        p.landscape = flag("landscape", false);
        p.leftMm = number("left", 10, 0, 1000);
        p.topMm = number("top", 10, 0, 1000);
        p.rightMm = number("right", 10, 0, 1000);
        p.bottomMm = number("bottom", 10, 0, 1000);
        // Checked last because the paper size is asked of the settings after width, height and
        // landscape are filled in. Equality is refused as well: margins of 100 and 110 on paper
        // 210 wide leave no room to print.
        if (p.leftMm + p.rightMm >= p.paperWidthMm() || p.topMm + p.bottomMm >= p.paperHeightMm())
            fail(QStringLiteral("页边距大于纸张"));
        m_x.skipCurrentElement();
    }

    // Checks the root and version first, then hands each child to readPage or readBand. A report
    // without a page element keeps the settings of a new ReportDesign; with several, the last one
    // holds.
    ReportDesign read()
    {
        ReportDesign d;
        // Input that is not XML at all also ends here, since no start element is found in it.
        if (!m_x.readNextStartElement() || m_x.name() != QLatin1String(kRoot))
            fail(QStringLiteral("不是本程序的报表格式"));
        bool ok = false;
        const int version = attr("version").toInt(&ok);
        if (!ok || version < 1)
            fail(QStringLiteral("没有有效的版本号"));
        // Tested before the children, so a file of a later version is told as such and not as one
        // with an unknown element.
        if (version > kFormatVersion)
            fail(QStringLiteral("版本 %1 高于本程序能读的版本 %2").arg(version).arg(kFormatVersion));
        while (m_x.readNextStartElement()) {
            if (m_x.name() == u"page")
                readPage(d.page);
            else if (m_x.name() == u"band")
                d.addBand(readBand());
            else
                fail(QStringLiteral("第 %1 行有未知的元素 %2").arg(m_x.lineNumber()).arg(m_x.name().toString()));
        }
        // Anything after the root, or a document cut short, is an error.
        while (!m_x.atEnd() && !m_x.hasError())
            if (m_x.readNext() == QXmlStreamReader::StartElement)
                fail(QStringLiteral("根元素之后还有内容"));
        // Malformed input makes the loops above and in the nested readers end quietly, as if their
        // element were complete. For a file cut off inside a band, this test is what keeps the
        // half-read design from being returned.
        if (m_x.hasError())
            fail(m_x.errorString());
        return d;
    }

private:
    QXmlStreamReader& m_x;
};

} // namespace

// The counterpart of Reader::read(): names and nesting here must be the ones it accepts, since it
// refuses an element it does not know.
QByteArray report_to_xml(const ReportDesign& d)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The line breaks and indents fall between elements, where readNextStartElement() passes over
    // them; the text inside an element is not changed.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QLatin1String(kRoot));
    w.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    w.writeStartElement(QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("width"), num(d.page.widthMm));
    w.writeAttribute(QStringLiteral("height"), num(d.page.heightMm));
    w.writeAttribute(QStringLiteral("landscape"), d.page.landscape ? "1" : "0");
    w.writeAttribute(QStringLiteral("left"), num(d.page.leftMm));
    w.writeAttribute(QStringLiteral("top"), num(d.page.topMm));
    w.writeAttribute(QStringLiteral("right"), num(d.page.rightMm));
    w.writeAttribute(QStringLiteral("bottom"), num(d.page.bottomMm));
    w.writeEndElement();
    for (const auto& b : d.bands()) {
        w.writeStartElement(QStringLiteral("band"));
        w.writeAttribute(QStringLiteral("type"), band_type_name(b->type));
        w.writeAttribute(QStringLiteral("name"), b->name);
        w.writeAttribute(QStringLiteral("height"), num(b->height));
        // Left out when empty, as are the condition and a false newpageafter below; readBand gives
        // the same values for absent attributes.
        if (!b->dataSet.isEmpty())
            w.writeAttribute(QStringLiteral("dataset"), b->dataSet);
        if (!b->condition.isEmpty())
            w.writeAttribute(QStringLiteral("condition"), b->condition);
        if (b->newPageAfter)
            w.writeAttribute(QStringLiteral("newpageafter"), "1");
        for (const auto& v : b->views())
            write_view(w, *v);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

ReportDesign report_from_xml(const QByteArray& data)
{
    // The stream reader lives on this stack frame for as long as the Reader refers to it; the
    // returned design holds no reference to it.
    QXmlStreamReader x(data);
    return Reader(x).read();
}

void TRMReport::loadFromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("无法打开报表文件 %1: %2").arg(path, f.errorString()));
    // Report files are small; anything huge is not one of ours.
    if (f.size() > 64 * 1024 * 1024)
        throw ReportError(QStringLiteral("报表文件 %1 无法读取: 文件过大").arg(path));
    const QByteArray data = f.readAll();
    try {
        // The assignment happens only once the whole document has been read. If parsing throws,
        // the report keeps its former design, file name and prepared content.
        m_design = report_from_xml(data);
    } catch (const ReportError& e) {
        // A file whose pictures are too large is sound: it is told as such.
        if (e.message().startsWith(too_large))
            throw ReportError(QStringLiteral("报表文件 %1: %2").arg(path, e.message()));
        // Rethrown with the path, which the parser does not know as it sees only the bytes.
        throw ReportError(QStringLiteral("报表文件 %1 无法读取: %2").arg(path, e.message()));
    }
    m_fileName = path;
    m_prepared.clear();
}

void TRMReport::saveToFile(const QString& path) const
{
    // QSaveFile writes to a temporary file and puts it in place of the target at commit(). If
    // opening, writing or committing fails, the chain stops, the error is thrown and an existing
    // file at the path keeps its contents.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(report_to_xml(m_design)) < 0 || !f.commit())
        throw ReportError(QStringLiteral("无法保存报表文件 %1: %2").arg(path, f.errorString()));
}

} // namespace rv::report
