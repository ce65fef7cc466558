#include "script/editor/sql_lexer.h"

#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include <QByteArray>

namespace rvs {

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
    const int a = TSynSQLSyn::AttributeOfKind(TtkTokenKind(tokenKind));
    return a < 0 ? PlainStyle : a + 1;
}

void SqlLexer::applyAttributes()
{
    const QFont base = m_editor->font();
    const QColor text = m_editor->palette().color(QPalette::Text);
    const QColor paper = m_editor->palette().color(QPalette::Base);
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
    TSynEdit* ed = m_editor;
    const int docLength = int(ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    if (end > docLength)
        end = docLength;
    const int firstLine = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
    int lastLine = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end));
    const int from = int(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine));
    int to = int(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1));
    if (to < 0 || to > docLength)
        to = docLength;
    if (to <= from)
        return;
    const char* bytes = reinterpret_cast<const char*>(
        ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, from, to - from));
    QByteArray styles(to - from, char(PlainStyle));
    char* out = styles.data();

    int range = firstLine > 0 ? int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, firstLine - 1)) : 0;
    const int savedRange = m_highlighter->GetRange();
    int pos = 0;
    const int total = to - from;
    for (int line = firstLine; pos < total; ++line) {
        int eol = pos;
        while (eol < total && bytes[eol] != '\n' && bytes[eol] != '\r')
            ++eol;
        int next = eol;
        if (next < total && bytes[next] == '\r')
            ++next;
        if (next < total && bytes[next] == '\n')
            ++next;
        const QString text = QString::fromUtf8(bytes + pos, eol - pos);
        const bool plain = ed->IsPlainLine(line + 1);
        const bool ascii = text.size() == eol - pos;
        m_highlighter->SetRange(range);
        m_highlighter->SetLine(text, line);
        int bytePos = pos;
        int charPos = 0;
        while (!m_highlighter->GetEol()) {
            const int len = m_highlighter->GetTokenLen();
            int byteLen = len;
            if (!ascii) {
                byteLen = 0;
                for (int i = charPos; i < charPos + len; ++i) {
                    const ushort u = text[i].unicode();
                    if (u < 0x80)
                        byteLen += 1;
                    else if (u < 0x800)
                        byteLen += 2;
                    else if (QChar::isHighSurrogate(u))
                        byteLen += 2; // with its low half: four bytes in all
                    else if (QChar::isLowSurrogate(u))
                        byteLen += 2;
                    else
                        byteLen += 3;
                }
            }
            if (!plain)
                memset(out + bytePos, styleOfKind(m_highlighter->GetTokenKind()), size_t(byteLen));
            bytePos += byteLen;
            charPos += len;
            m_highlighter->Next();
        }
        range = m_highlighter->GetRange();
        // The line break takes the style of a comment or string that runs on.
        if (!plain && range != TSynSQLSyn::rsUnknown) {
            const int kind = range == TSynSQLSyn::rsString ? tkString
                : range == TSynSQLSyn::rsConditionalComment ? tkConditionalComment : tkComment;
            memset(out + eol, styleOfKind(kind), size_t(next - eol));
        }
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, range);
        pos = next;
        if (next == eol) // last line without a break
            break;
    }
    m_highlighter->SetRange(savedRange);
    startStyling(from);
    ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, total, styles.constData());
}

} // namespace rvs
