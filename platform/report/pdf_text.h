#pragma once
// The text layer of the PDF files the report writes. Qt's PDF writer maps
// each glyph of an embedded font back to the lowest code point the font
// gives that glyph; CJK fonts share the glyphs of many ideographs with the
// radicals (日 with ⽇ U+2F47, 页 with ⻚ U+2EDA), so the text read from the
// file, searched or copied, would hold the radicals instead of what the
// report drew. The glyphs stay as they are; only the map from glyphs to text
// is corrected.

#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

namespace rv::report {

// Collects the characters drawn in each font and tells which code points the
// PDF writer would put in their place.
class PdfTextMap {
public:
    PdfTextMap() = default;
    PdfTextMap(const PdfTextMap&) = delete;
    PdfTextMap& operator=(const PdfTextMap&) = delete;

    void addText(const QFont& font, const QString& text);
    // Code point the writer picks -> the character drawn with that glyph, for
    // every drawn character whose glyph the writer maps to another code point
    // that was not drawn itself.
    QHash<char32_t, char32_t> replacements() const;

private:
    // The characters drawn in one font; a bit per character of the basic
    // plane answers "seen already" for the many texts of a long report
    // without a set lookup.
    struct Drawn {
        QFont font;
        std::vector<quint64> seen = std::vector<quint64>(0x10000 / 64);
        QSet<char32_t> chars;
    };
    QHash<QString, Drawn> m_drawn; // by QFont::key()
    // The font of the last text and its entry: the items of one view share
    // one font, and QFont::key() builds a string on each call.
    QFont m_lastFont;
    Drawn* m_last = nullptr;
};

// Rewrites the glyph-to-text maps of the PDF file at `path` with the
// replacements. A file that is not laid out as the writer writes it is left
// alone. Returns false when the file could not be read or written.
bool fix_pdf_text_map(const QString& path, const QHash<char32_t, char32_t>& replacements);

} // namespace rv::report
