// Prepared reports on disk: a magic, a version and the pages, written with
// QDataStream. Styles are written once and referred to by number.

#include "platform/report/report_expr.h"
#include "platform/report/report_render.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QSaveFile>

namespace rv::report {

namespace {

constexpr quint32 kMagic = 0x52565250; // "RVRP"
// load_prepared() accepts this version alone, so a change to the order or type of the fields below
// needs a new number.
constexpr quint16 kVersion = 1;

// The fields carry no names in the stream: read_font() has to take them in the same order and
// types, and the same holds for the frame and for the two functions below.
void write_font(QDataStream& s, const FontSpec& f)
{
    s << f.family << f.size << f.bold << f.italic << f.underline << f.color;
}

void read_font(QDataStream& s, FontSpec& f)
{
    s >> f.family >> f.size >> f.bold >> f.italic >> f.underline >> f.color;
}

void write_frame(QDataStream& s, const FrameStyle& f)
{
    s << f.left << f.top << f.right << f.bottom << f.width << f.color << f.fill;
}

void read_frame(QDataStream& s, FrameStyle& f)
{
    s >> f.left >> f.top >> f.right >> f.bottom >> f.width >> f.color >> f.fill;
}

} // namespace

// Throws ReportError when the file cannot be opened or written; a file that was there before
// stays, because QSaveFile replaces it only on commit(). Each item must have a style, since its
// fields are read without a check.
void save_prepared(const PreparedReport& r, const QString& path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("无法写入文件 %1: %2").arg(path, f.errorString()));
    QDataStream s(&f);
    // Fixes how Qt types such as QColor and QImage are encoded, so the Qt release in use does not
    // change the format; load_prepared() sets the same value.
    s.setVersion(QDataStream::Qt_6_4);
    s << kMagic << kVersion;
    const PageSettings& p = r.page;
    s << p.widthMm << p.heightMm << p.landscape << p.leftMm << p.topMm << p.rightMm << p.bottomMm;
    QHash<const ItemStyle*, qint32> styleIds;
    std::vector<const ItemStyle*> styles;
    // Styles are told apart by address, not by content: items that share one refer to one number,
    // given in the order of first use, and two equal but separate styles are written twice.
    for (const PreparedPage& page : r.pages)
        for (const PreparedItem& it : page.items)
            if (!styleIds.contains(it.style.get())) {
                styleIds.insert(it.style.get(), qint32(styles.size()));
                styles.push_back(it.style.get());
            }
    s << qint32(styles.size());
    for (const ItemStyle* st : styles) {
        write_font(s, st->font);
        s << qint8(st->hAlign) << qint8(st->vAlign) << st->wordWrap;
        write_frame(s, st->frame);
        s << st->penWidth << st->lineColor << qint8(st->pictureMode);
    }
    s << qint32(r.pages.size());
    for (const PreparedPage& page : r.pages) {
        s << page.size << qint32(page.items.size());
        for (const PreparedItem& it : page.items) {
            s << qint8(it.kind) << it.rect << styleIds.value(it.style.get()) << it.text << it.viewName;
            // The flag keeps a memo without a value apart from one whose value is 0.
            s << (value_is_number(it.value) ? value_to_double(it.value) : 0.0) << it.value.isValid();
            s << it.image;
            const bool code = bool(it.barcode);
            s << code;
            if (code) {
                const BarcodeDraw& b = *it.barcode;
                s << b.kind << b.symbology << b.text << b.lines << b.barWidthMm << b.barToSpaceRatio << b.showText
                  << b.background << qint32(b.maxi.quietZone) << b.maxi.autoScale << qint8(b.maxi.alignment);
                write_font(s, b.font);
            }
        }
    }
    // QDataStream keeps its first error, so one look at the end covers all the writes; commit()
    // does not run when one failed.
    if (s.status() != QDataStream::Ok || !f.commit())
        throw ReportError(QStringLiteral("无法写入文件 %1: %2").arg(path, f.errorString()));
}

// Reads the fields in the order save_prepared() writes them and throws ReportError when they do
// not fit. Counts, enum values and style numbers are checked before use, because a damaged file
// can hold any number there.
PreparedReport load_prepared(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("无法打开文件 %1: %2").arg(path, f.errorString()));
    const auto bad = [&path] {
        return ReportError(QStringLiteral("文件 %1 不是本程序保存的报表").arg(path));
    };
    QDataStream s(&f);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    s >> magic >> version;
    if (s.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        throw bad();
    PreparedReport r;
    PageSettings& p = r.page;
    s >> p.widthMm >> p.heightMm >> p.landscape >> p.leftMm >> p.topMm >> p.rightMm >> p.bottomMm;
    qint32 styleCount = 0;
    s >> styleCount;
    // The limit stops a damaged count before the loop starts to allocate for it.
    if (s.status() != QDataStream::Ok || styleCount < 0 || styleCount > 1000000)
        throw bad();
    std::vector<std::shared_ptr<const ItemStyle>> styles;
    for (qint32 i = 0; i < styleCount && s.status() == QDataStream::Ok; ++i) {
        auto st = std::make_shared<ItemStyle>();
        qint8 h = 0, v = 0, pm = 0;
        read_font(s, st->font);
        s >> h >> v >> st->wordWrap;
        read_frame(s, st->frame);
        s >> st->penWidth >> st->lineColor >> pm;
        if (h < 0 || h > 2 || v < 0 || v > 2 || pm < 0 || pm > 2)
            throw bad();
        st->hAlign = HAlign(h);
        st->vAlign = VAlign(v);
        st->pictureMode = PictureMode(pm);
        // The QFont is not in the file and is made again from the stored fields.
        st->qfont = st->font.toFont();
        styles.push_back(st);
    }
    qint32 pageCount = 0;
    s >> pageCount;
    if (s.status() != QDataStream::Ok || pageCount < 0 || pageCount > 10000000)
        throw bad();
    for (qint32 pi = 0; pi < pageCount; ++pi) {
        PreparedPage page;
        qint32 itemCount = 0;
        s >> page.size >> itemCount;
        if (s.status() != QDataStream::Ok || itemCount < 0 || itemCount > 10000000)
            throw bad();
        for (qint32 ii = 0; ii < itemCount; ++ii) {
            PreparedItem it;
            qint8 kind = 0;
            qint32 styleId = 0;
            double number = 0;
            bool hasValue = false, code = false;
            s >> kind >> it.rect >> styleId >> it.text >> it.viewName >> number >> hasValue >> it.image >> code;
            // Style numbers run from 0 to one below the count, so with no styles even 0 is
            // refused.
            if (s.status() != QDataStream::Ok || kind < 0 || kind > int(ViewKind::BarCode2D) || styleId < 0 ||
                styleId >= qint32(styles.size()))
                throw bad();
            it.kind = ViewKind(kind);
            it.style = styles[styleId];
            if (hasValue)
                it.value = number;
            if (code) {
                auto b = std::make_shared<BarcodeDraw>();
                qint32 quiet = 0;
                qint8 align = 0;
                s >> b->kind >> b->symbology >> b->text >> b->lines >> b->barWidthMm >> b->barToSpaceRatio >>
                    b->showText >> b->background >> quiet >> b->maxi.autoScale >> align;
                read_font(s, b->font);
                if (align < 0 || align > 2)
                    throw bad();
                b->maxi.quietZone = quiet;
                b->maxi.alignment = HAlign(align);
                // The slot is not stored, so each code gets a new one. The drawing holds a plain
                // pointer to it while the item owns it, so the two must be kept together.
                it.barcodeSlot = std::make_shared<BarcodeSlot>();
                b->slot = it.barcodeSlot.get();
                it.barcode = b;
            }
            page.items.push_back(std::move(it));
        }
        r.pages.push_back(std::move(page));
    }
    // Also catches a read that failed in the last barcode, and bytes left over after the last
    // page.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        throw bad();
    return r;
}

} // namespace rv::report
