/*
 * Collects the characters a report draws and patches the finished PDF so that its glyph-to-text
 * maps name those characters. addText() gathers them per font, and replacements() compares each
 * one with the lowest code point its font has for the same glyph. fix_pdf_text_map() takes that
 * table, rebuilds the text maps through corrected_cmap() and shifts the cross-reference offsets by
 * the change in length. The PDF has to be complete by then, since the offsets are found from its
 * end.
 */
#include "platform/report/pdf_text.h"

#include <QFile>
#include <QGlyphRun>
#include <QRawFont>
#include <QSaveFile>
#include <QSet>
#include <QTextLayout>
#include <map>
#include <vector>

namespace rv::report {

namespace {

// The glyph a character is drawn with, and the font (after fallback) that
// holds it.
struct DrawnGlyph {
    QRawFont font;
    quint32 glyph = 0;
};

// Lays the character out on a line of its own, because the layout also picks the fallback font
// when the asked one lacks it. Anything but one run with one glyph gives an empty result, whose
// invalid raw font makes replacements() skip the character.
DrawnGlyph glyph_of(const QFont& font, char32_t c)
{
    const QString s = QString::fromUcs4(&c, 1);
    QTextLayout layout(s, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1)
        return {};
    return {runs.first().rawFont(), runs.first().glyphIndexes().first()};
}

// The pixel size is left out: glyph numbers do not depend on it, so the sizes of one face share
// one table in replacements().
QString raw_font_key(const QRawFont& f)
{
    return f.familyName() + u'|' + f.styleName() + u'|' + QString::number(f.weight()) + u'|' +
           QString::number(int(f.style()));
}

// Per glyph of the font, the lowest code point of the basic plane the font
// gives it: the one the PDF writer puts in the text map.
QHash<quint32, char32_t> first_code_points(const QRawFont& f)
{
    // Surrogates are skipped, so an index here is not a code point: glyphs[i] belongs to chars[i].
    // Without halves to join, each character gives one glyph number, which keeps the two arrays in
    // step.
    std::vector<QChar> chars;
    chars.reserve(0x10000);
    for (char32_t u = 1; u < 0x10000; ++u)
        if (u < 0xD800 || u > 0xDFFF)
            chars.push_back(QChar(char16_t(u)));
    std::vector<quint32> glyphs(chars.size());
    int n = int(glyphs.size());
    QHash<quint32, char32_t> first;
    if (!f.glyphIndexesForChars(chars.data(), int(chars.size()), glyphs.data(), &n))
        return first;
    // The characters run upwards, so the first one met for a glyph is the lowest. Glyph 0 stands
    // for a character the font lacks and is passed over.
    for (int i = 0; i < n; ++i)
        if (glyphs[size_t(i)] && !first.contains(glyphs[size_t(i)]))
            first.insert(glyphs[size_t(i)], chars[size_t(i)].unicode());
    return first;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parse_hex(const QByteArray& hex, QByteArray& out)
{
    out.clear();
    if (hex.size() % 2)
        return false;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.append(char(hi * 16 + lo));
    }
    return true;
}

quint32 code_of(const QByteArray& bytes)
{
    // Most significant byte first: the bytes 01 2F give 1 * 256 + 47 = 303.
    quint32 v = 0;
    for (char b : bytes)
        v = v * 256 + quint8(b);
    return v;
}

// UTF-16BE bytes to text and back.
QString utf16_text(const QByteArray& bytes)
{
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(char16_t(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]))));
    return s;
}

QByteArray hex_of_text(const QString& s)
{
    QByteArray out;
    for (QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

QByteArray hex_of_code(quint32 code, int bytes)
{
    return QByteArray::number(code, 16).rightJustified(bytes * 2, '0').toUpper();
}

// The tokens of a CMap body: "<hex>", "[", "]" and words.
QList<QByteArray> tokens_of(const QByteArray& text)
{
    QList<QByteArray> out;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            const qsizetype e = text.indexOf('>', i);
            if (e < 0)
                break;
            out << text.mid(i, e - i + 1);
            i = e + 1;
        } else if (c == '[' || c == ']') {
            out << QByteArray(1, c);
            ++i;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++i;
        } else {
            qsizetype e = i;
            while (e < text.size() && !QByteArray(" \n\r\t<[]").contains(text[e]))
                ++e;
            out << text.mid(i, e - i);
            i = e;
        }
    }
    return out;
}

// The map is ordered by code, so write_bfchars() puts the codes out in rising order. codeBytes is
// the width of the last code read and serves for writing them all.
struct CMapEntries {
    std::map<quint32, QString> texts; // code -> text
    int codeBytes = 2;
};

// Reads the bfchar and bfrange sections; false when something is not
// understood (the map is then left as it is).
bool read_cmap(const QByteArray& body, CMapEntries& out)
{
    const QList<QByteArray> t = tokens_of(body);
    QByteArray a, b, c;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == "beginbfchar") {
            for (++i; i < t.size() && t[i] != "endbfchar"; i += 2) {
                if (i + 1 >= t.size() || !t[i].startsWith('<') || !t[i + 1].startsWith('<'))
                    return false;
                if (!parse_hex(t[i].mid(1, t[i].size() - 2), a) || !parse_hex(t[i + 1].mid(1, t[i + 1].size() - 2), b))
                    return false;
                out.codeBytes = int(a.size());
                out.texts[code_of(a)] = utf16_text(b);
            }
        } else if (t[i] == "beginbfrange") {
            for (++i; i < t.size() && t[i] != "endbfrange";) {
                if (i + 2 >= t.size() || !t[i].startsWith('<') || !t[i + 1].startsWith('<'))
                    return false;
                if (!parse_hex(t[i].mid(1, t[i].size() - 2), a) || !parse_hex(t[i + 1].mid(1, t[i + 1].size() - 2), b))
                    return false;
                out.codeBytes = int(a.size());
                const quint32 lo = code_of(a), hi = code_of(b);
                // Bounds the work for a damaged range: it may span 65536 codes at most.
                if (hi < lo || hi - lo > 0xFFFF)
                    return false;
                i += 2;
                if (t[i] == "[") {
                    quint32 code = lo;
                    for (++i; i < t.size() && t[i] != "]"; ++i, ++code) {
                        if (!parse_hex(t[i].mid(1, t[i].size() - 2), c))
                            return false;
                        out.texts[code] = utf16_text(c);
                    }
                    if (i >= t.size())
                        return false;
                    ++i;
                } else {
                    if (!t[i].startsWith('<') || !parse_hex(t[i].mid(1, t[i].size() - 2), c) || c.size() < 2)
                        return false;
                    QString first = utf16_text(c);
                    // One text stands for the whole range, its last unit rising with the code: the
                    // range 0010 to 0012 with the text 0041 gives A for 16, B for 17 and C for 18.
                    for (quint32 code = lo; code <= hi; ++code) {
                        out.texts[code] = first;
                        first.back() = QChar(char16_t(first.back().unicode() + 1));
                    }
                    ++i;
                }
            }
        }
    }
    return true;
}

QByteArray write_bfchars(const CMapEntries& m)
{
    QByteArray out;
    std::vector<std::pair<quint32, QString>> all(m.texts.begin(), m.texts.end());
    // A CMap section may hold 100 entries at most, so 250 codes become sections of 100, 100 and
    // 50.
    for (size_t start = 0; start < all.size(); start += 100) {
        const size_t end = std::min(all.size(), start + 100);
        out += QByteArray::number(qulonglong(end - start)) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i)
            out += '<' + hex_of_code(all[i].first, m.codeBytes) + "> <" + hex_of_text(all[i].second) + ">\n";
        out += "endbfchar\n";
    }
    return out;
}

// The CMap with the replacements made; empty when nothing changes.
QByteArray corrected_cmap(const QByteArray& body, const QHash<char32_t, char32_t>& replacements)
{
    // Goes back to the start of the line, because the entry count stands before the section word
    // and must be replaced with it.
    const qsizetype mapStart = [&] {
        const qsizetype a = body.indexOf("beginbfrange"), b = body.indexOf("beginbfchar");
        const qsizetype first = a < 0 ? b : b < 0 ? a : std::min(a, b);
        return first < 0 ? first : body.lastIndexOf('\n', first) + 1;
    }();
    const qsizetype mapEnd = body.indexOf("endcmap");
    // Covers a map without sections (-1) as well as one whose first section starts on the first
    // line (0), with no header before it.
    if (mapStart <= 0 || mapEnd < mapStart)
        return {};
    CMapEntries m;
    if (!read_cmap(body.mid(mapStart, mapEnd - mapStart), m))
        return {};
    bool changed = false;
    for (auto& [code, text] : m.texts) {
        // Replacement keys are code points of the basic plane, one UTF-16 unit each, so a
        // ligature's several letters or a surrogate pair cannot match.
        if (text.size() != 1)
            continue;
        const auto it = replacements.constFind(text.front().unicode());
        if (it == replacements.constEnd())
            continue;
        const char32_t c = *it;
        text = QString::fromUcs4(&c, 1);
        changed = true;
    }
    if (!changed)
        return {};
    // Everything from the first section to "endcmap" is replaced, so ranges come back as single
    // bfchar entries.
    return body.left(mapStart) + write_bfchars(m) + body.mid(mapEnd);
}

} // namespace

// Files each visible character under its font. m_last points into m_drawn, where an insertion can
// move the entries; the pointer holds because the lookup below is the only insertion and sets
// m_last again at once.
void PdfTextMap::addText(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return;
    if (!m_last || !(m_lastFont == font)) {
        Drawn& d = m_drawn[font.key()];
        if (d.chars.isEmpty())
            d.font = font;
        m_last = &d;
        m_lastFont = font;
    }
    Drawn& d = *m_last;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = QChar::ReplacementCharacter; // as QString::toUcs4() reads a lone half
        if (c <= 0x20)
            continue;
        if (c < 0x10000) {
            // 日 (U+65E5, 26085) is bit 37 of word 407. A set bit means the set already has the
            // character; those beyond the basic plane have no bit and go to the set each time.
            quint64& word = d.seen[c / 64];
            const quint64 bit = quint64(1) << (c % 64);
            if (word & bit)
                continue;
            word |= bit;
        }
        d.chars.insert(c);
    }
}

QHash<char32_t, char32_t> PdfTextMap::replacements() const
{
    // The characters of all fonts together: the replacements are applied to every text map in the
    // file, so a code point drawn in one font must not be replaced on account of another.
    QSet<char32_t> all;
    for (const Drawn& d : m_drawn)
        all.unite(d.chars);
    QHash<QString, QHash<quint32, char32_t>> firsts; // raw font -> glyph -> first code point
    QHash<char32_t, char32_t> out;
    for (const Drawn& d : m_drawn) {
        const QFont& font = d.font;
        for (char32_t c : d.chars) {
            const DrawnGlyph g = glyph_of(font, c);
            if (!g.font.isValid() || !g.glyph)
                continue;
            const QString fk = raw_font_key(g.font);
            auto f = firsts.find(fk);
            if (f == firsts.end())
                f = firsts.insert(fk, first_code_points(g.font));
            // For 日 (U+65E5) in a font that shares its glyph with U+2F47, u is U+2F47 and the
            // entry U+2F47 to U+65E5 is made. When two drawn characters lead to the same u, the
            // one met first stays.
            const char32_t u = f->value(g.glyph, 0);
            // A code point drawn itself keeps its place in the map.
            if (u && u != c && !all.contains(u) && !out.contains(u))
                out.insert(u, c);
        }
    }
    return out;
}

bool fix_pdf_text_map(const QString& path, const QHash<char32_t, char32_t>& replacements)
{
    if (replacements.isEmpty())
        return true;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pdf = in.readAll();
    in.close();

    // The writer puts each text map uncompressed in an object of its own:
    // "N 0 obj\n<< /Length L >>\nstream\n<CMap>\nendstream\nendobj".
    struct Edit {
        qsizetype from, to;
        QByteArray with;
    };
    std::vector<Edit> edits;
    static const QByteArray marker = "stream\n/CIDInit /ProcSet findresource begin";
    for (qsizetype at = pdf.indexOf(marker); at >= 0; at = pdf.indexOf(marker, at + marker.size())) {
        const qsizetype dict = pdf.lastIndexOf("<<", at);
        const qsizetype obj = pdf.lastIndexOf(" 0 obj\n", at);
        const qsizetype bodyStart = at + qsizetype(sizeof("stream\n") - 1);
        const qsizetype end = pdf.indexOf("endstream", at);
        if (dict < 0 || obj < 0 || obj > dict || end < 0 || !pdf.mid(dict, at - dict).contains("/Length"))
            return true;
        qsizetype bodyEnd = end;
        if (bodyEnd > bodyStart && pdf[bodyEnd - 1] == '\n')
            --bodyEnd;
        const QByteArray cmap = corrected_cmap(pdf.mid(bodyStart, bodyEnd - bodyStart), replacements);
        if (cmap.isEmpty())
            continue;
        // Replaces everything from the dictionary to "endstream", since /Length must name the new
        // size. The search runs forward, so the edits are in file order, as the copy below needs.
        edits.push_back({dict, end + qsizetype(sizeof("endstream") - 1),
                         "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"});
    }
    if (edits.empty())
        return true;

    // The cross-reference table of the single section the writer makes.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return true;
    bool ok = false;
    const qsizetype xrefAt = pdf.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= sx || !pdf.mid(xrefAt).startsWith("xref"))
        return true;
    // The new place of an old offset: the growth of every edit that starts before it is added. An
    // object header comes before its own edit, so with an edit at 1000 that adds 40 bytes, offset
    // 990 stays and 2000 becomes 2040.
    const auto moved = [&](qsizetype offset) {
        qsizetype shift = 0;
        for (const Edit& e : edits)
            if (e.from < offset)
                shift += e.with.size() - (e.to - e.from);
        return offset + shift;
    };

    QByteArray out;
    out.reserve(pdf.size() + 4096);
    qsizetype pos = 0;
    for (const Edit& e : edits) {
        out += pdf.mid(pos, e.from - pos);
        out += e.with;
        pos = e.to;
    }
    out += pdf.mid(pos, xrefAt - pos);
    // xref entries: "0000000123 00000 n \n" after each "first count" line.
    QList<QByteArray> lines = pdf.mid(xrefAt, sx - xrefAt).split('\n');
    QByteArray xref;
    for (const QByteArray& line : lines) {
        // Ten digits of offset, a space, five of generation, a space and "n" for an object in use.
        // Free entries and the trailer pass unchanged, and padding the offset to ten digits keeps
        // each entry's fixed length.
        if (line.size() >= 18 && line[10] == ' ' && line[16] == ' ' && line.mid(17, 1) == "n") {
            bool num = false;
            const qsizetype off = line.left(10).toLongLong(&num);
            if (!num)
                return true;
            xref += QByteArray::number(qlonglong(moved(off))).rightJustified(10, '0') + line.mid(10) + '\n';
        } else {
            xref += line + '\n';
        }
    }
    // split() gives an empty last piece after the final line break, for which the loop added one
    // break too many.
    xref.chop(1);
    out += xref;
    out += "startxref\n" + QByteArray::number(qlonglong(moved(xrefAt))) + "\n%%EOF\n";

    // The old file stays until commit() puts the new one in its place, so a failed write leaves it
    // whole.
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size())
        return false;
    return save.commit();
}

} // namespace rv::report
