/*
 * Colours the editor by running the SQL highlighter over whole lines and turning each token into
 * style bytes. The highlighter counts UTF-16 units and Scintilla counts bytes, so token lengths
 * are converted on the way. The range left open at a line's end is stored as that line's state,
 * which lets a later call start at any line whose predecessor has been styled. The same walk can
 * hand identifiers and line ends to a sink. applyAttributes gives the style numbers their look and
 * has to run again when fonts or colours change.
 */
#include "script/editor/sql_lexer.h"

#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include <QByteArray>

namespace rvs {

// There is no Qt parent to delete the lexer, and both pointers are borrowed: the editor and the
// highlighter must outlive its use.
SqlLexer::SqlLexer(TSynEdit* editor, TSynSQLSyn* highlighter)
    : QsciLexerCustom(nullptr)
    , m_editor(editor)
    , m_highlighter(highlighter)
{
}

QString SqlLexer::description(int style) const
{
    if (style == PlainStyle)
        return QStringLiteral("Default");
    if (style >= 1 && style <= TSynSQLSyn::AttributeCount)
        return m_highlighter->Attri(TSynSQLSyn::Attribute(style - 1)).StorageName;
    return QString();
}

int SqlLexer::styleOfKind(int tokenKind)
{
    // Attribute 0 becomes style 1, since style 0 is the plain text; a kind without an attribute
    // falls back to plain.
    const int a = TSynSQLSyn::AttributeOfKind(TtkTokenKind(tokenKind));
    return a < 0 ? PlainStyle : a + 1;
}

void SqlLexer::applyAttributes()
{
    const QFont base = m_editor->font();
    const QColor text = m_editor->palette().color(QPalette::Text);
    const QColor paper = m_editor->palette().color(QPalette::Base);
    // The background of the space attribute, when set, becomes the paper of the whole line, so
    // blanks, line ends and tokens without a background of their own match.
    const QColor spaceBack = m_highlighter->Attri(TSynSQLSyn::SpaceAttri).Background;
    const QColor lineBack = spaceBack.isValid() ? spaceBack : paper;
    setDefaultFont(base);
    setDefaultColor(text);
    setDefaultPaper(lineBack);
    setFont(base, PlainStyle);
    setColor(text, PlainStyle);
    setPaper(lineBack, PlainStyle);
    for (int a = 0; a < TSynSQLSyn::AttributeCount; ++a) {
        const TSynHighlighterAttributes& at = m_highlighter->Attri(TSynSQLSyn::Attribute(a));
        QFont f = base;
        f.setBold(at.Bold);
        f.setItalic(at.Italic);
        setFont(f, a + 1);
        setColor(at.Foreground.isValid() ? at.Foreground : text, a + 1);
        setPaper(at.Background.isValid() ? at.Background : lineBack, a + 1);
    }
    // Scintilla fills the line's end with the default style's background.
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, QsciScintillaBase::STYLE_DEFAULT, lineBack);
}

// Styles whole lines from the line of start to the line of end, reading the
// document's bytes once and setting all styles with one call.
void SqlLexer::styleText(int start, int end)
{
    styleLines(start, end, nullptr);
}

void SqlLexer::styleLines(int start, int end, NameSink* sink)
{
    TSynEdit* ed = m_editor;
    const int docLength = int(ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    // The range is widened to whole lines because the highlighter can start at a line's beginning
    // only, from the state of the line above.
    if (end > docLength)
        end = docLength;
    const int firstLine = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
    int lastLine = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end));
    const int from = int(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine));
    int to = int(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1));
    // After the document's last line there is no next line start to take, so the end of the text
    // stands in for it.
    if (to < 0 || to > docLength)
        to = docLength;
    if (to <= from)
        return;
    // This points into Scintilla's own text, so a sink must not edit the document during the walk.
    const char* bytes = reinterpret_cast<const char*>(
        ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, from, to - from));
    // Styles go to the editor in pieces of this size, so that a long text
    // needs no buffer as large as itself.
    constexpr int Chunk = 64 * 1024;
    int range = firstLine > 0 ? int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, firstLine - 1)) : 0;
    const int savedRange = m_highlighter->GetRange();
    const int total = to - from;
    startStyling(from);
    m_styles.resize(0);
    const auto flush = [&] {
        if (!m_styles.isEmpty())
            ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, m_styles.size(), m_styles.constData());
        m_styles.resize(0);
    };
    int pos = 0;
    for (int line = firstLine; pos < total; ++line) {
        int eol = pos;
        while (eol < total && bytes[eol] != '\n' && bytes[eol] != '\r')
            ++eol;
        int next = eol;
        if (next < total && bytes[next] == '\r')
            ++next;
        if (next < total && bytes[next] == '\n')
            ++next;
        // Flushing comes before the line is added, so a line is not split between pieces; one
        // longer than Chunk makes the buffer grow to its length.
        if (m_styles.size() + (next - pos) > Chunk)
            flush();
        const qsizetype base = m_styles.size();
        m_styles.resize(base + (next - pos));
        // The pointer is taken after the resize, which may move the data.
        char* out = m_styles.data() + base;
        memset(out, PlainStyle, size_t(next - pos));

        // The line's characters, without a string of its own per line.
        const int n = eol - pos;
        // n units are enough for any line: UTF-8 decodes to no more UTF-16 units than it has
        // bytes.
        if (int(m_buffer.size()) < n)
            m_buffer.resize(size_t(n));
        QChar* chars = m_buffer.data();
        bool ascii = true;
        for (int k = 0; k < n && ascii; ++k) {
            const uchar b = uchar(bytes[pos + k]);
            ascii = b < 0x80;
            chars[k] = QChar(b);
        }
        int length = n;
        if (!ascii)
            length = int(m_decoder.appendToBuffer(chars, QByteArrayView(bytes + pos, n)) - chars);
        const QStringView text(chars, length);
        // IsPlainLine counts from 1, line from 0. A plain line is still scanned, because its names
        // and its closing range matter to the sink and to the lines below; just the colours are
        // left out.
        const bool plain = ed->IsPlainLine(line + 1);
        // The range has to be set first, as SetLineView already reads the first token with it.
        m_highlighter->SetRange(range);
        m_highlighter->SetLineView(text, line);
        int bytePos = 0;
        int charPos = 0;
        while (!m_highlighter->GetEol()) {
            const int len = m_highlighter->GetTokenLen();
            int byteLen = len;
            // For example é is one unit and two bytes, and a character outside the basic plane is
            // two units and four bytes.
            if (!ascii) {
                byteLen = 0;
                for (int i = charPos; i < charPos + len; ++i) {
                    const ushort u = text[i].unicode();
                    if (u < 0x80)
                        byteLen += 1;
                    else if (u < 0x800)
                        byteLen += 2;
                    else if (QChar::isSurrogate(u))
                        byteLen += 2; // each half of a pair: four bytes in all
                    else
                        byteLen += 3;
                }
            }
            const TtkTokenKind kind = m_highlighter->GetTokenKind();
            if (!plain)
                memset(out + bytePos, styleOfKind(kind), size_t(byteLen));
            // The view points into m_buffer, which the next line overwrites, so a sink that keeps
            // the name must copy it.
            if (sink && (kind == tkIdentifier || kind == tkVariable))
                sink->name(m_highlighter->GetTokenView(), line);
            bytePos += byteLen;
            charPos += len;
            m_highlighter->Next();
        }
        range = m_highlighter->GetRange();
        // The line break takes the style of a comment or string that runs on.
        if (!plain && range != TSynSQLSyn::rsUnknown) {
            const int kind = range == TSynSQLSyn::rsString ? tkString
                : range == TSynSQLSyn::rsConditionalComment ? tkConditionalComment : tkComment;
            memset(out + n, styleOfKind(kind), size_t(next - eol));
        }
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, range);
        if (sink)
            sink->lineEnd(line, range);
        pos = next;
        if (next == eol) // last line without a break
            break;
    }
    flush();
    // The highlighter is shared, so its range is put back. Its line still refers to m_buffer, so
    // other users must set a line of their own before reading tokens.
    m_highlighter->SetRange(savedRange);
}

} // namespace rvs

#include "moc_sql_lexer.cpp"
