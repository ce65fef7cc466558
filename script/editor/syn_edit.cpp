/*
 * Turns a Scintilla text view into an SQL editor with line colours, gutter marks, search and live
 * reporting of the names in the text. Callers use 1-based lines and columns in UTF-16 units,
 * Scintilla 0-based lines and byte offsets; two converters bridge them. Marks hold marker handles,
 * so Scintilla moves them with their lines. For names, each edit arrives twice: the notice before
 * it saves the old text, the notice after it reports the difference, at once for edits over
 * several lines, through a queued flush for edits inside one line. Both rely on a cache of the
 * highlighter's range at each line's end.
 */
#include "script/editor/syn_edit.h"

#include "script/editor/sql_lexer.h"
#include "script/editor/sql_syn.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace rvs {

namespace {

using Sci = QsciScintillaBase;

// Marker numbers. Bookmarks 0 to 9 show their digit; the background markers
// sit above the glyphs because Scintilla paints a line with the background
// marker of the highest number, which gives the priority of the colours.
constexpr int MarkerBookmarkLast = 9;
// Markers 10 to 12 follow the ten digit glyphs directly, so that GlyphMask, bits 0 to 12, covers
// all the gutter glyphs and leaves out the background markers at 20 to 22.
constexpr int MarkerBreakpoint = 10;
constexpr int MarkerHidden = 11;
constexpr int MarkerBookmark = 12;
constexpr int MarkerActiveBack = 20;
constexpr int MarkerMarkBack = 21;
constexpr int MarkerExecBack = 22;
constexpr int GlyphMask = (1 << 13) - 1;

// GetMarksForLine stops collecting at this many marks, so further marks on the same line are
// missing from its result.
constexpr int MaxMarksOfLine = 16;

QImage bookmark_image(int number)
{
    QImage img(14, 14, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 128));
    // The half-pixel offset below puts the one-pixel outline on pixel centres; its 13-pixel extent
    // then fills the 14-pixel image without being cut off.
    p.setBrush(QColor(255, 255, 200));
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::number(number));
    return img;
}

} // namespace

TSynEdit::TSynEdit(QWidget* parent)
    : QsciScintilla(parent)
{
    // onModified decodes the inserted bytes as UTF-8, and the column conversions assume that one
    // character may take several bytes, so the document has to stay in this mode.
    setUtf8(true);
    WordBreakChars = QStringLiteral(".,;:\"'`^!?&%~[](){}<>=+*/\\|");

    // Gutter: line numbers, then the marks; a click in either is a gutter click.
    setMarginType(0, NumberMargin);
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 16);
    // The number margin shows no markers and the symbol margin only those of GlyphMask. Scintilla
    // paints a background marker across the line's text only while no margin's mask includes it,
    // so markers 20 to 22 must stay out of both masks.
    setMarginMarkerMask(0, 0);
    setMarginMarkerMask(1, GlyphMask);
    setMarginSensitivity(0, true);
    setMarginSensitivity(1, true);
    for (int n = 0; n <= MarkerBookmarkLast; ++n)
        markerDefine(bookmark_image(n), n);
    SendScintilla(SCI_MARKERDEFINE, MarkerBreakpoint, SC_MARK_CIRCLE);
    SendScintilla(SCI_MARKERSETFORE, MarkerBreakpoint, QColor(Qt::darkRed));
    SendScintilla(SCI_MARKERSETBACK, MarkerBreakpoint, QColor(Qt::red));
    SendScintilla(SCI_MARKERDEFINE, MarkerHidden, SC_MARK_EMPTY);
    SendScintilla(SCI_MARKERDEFINE, MarkerBookmark, SC_MARK_BOOKMARK);
    SendScintilla(SCI_MARKERSETBACK, MarkerBookmark, QColor(0, 0, 128));
    for (int n : {MarkerActiveBack, MarkerMarkBack, MarkerExecBack})
        SendScintilla(SCI_MARKERDEFINE, n, SC_MARK_BACKGROUND);

    // Scintilla's margin line is 0-based; the signal carries the 1-based line that the other
    // public methods take.
    connect(this, &QsciScintilla::marginClicked, this,
            [this](int, int line, Qt::KeyboardModifiers mods) { emit GutterClick(line + 1, mods); });
    connect(this, &QsciScintilla::cursorPositionChanged, this, &TSynEdit::onCursorMoved);
    connect(this, &QsciScintilla::linesChanged, this, [this] {
        // The margin is as wide as the digits of the line count plus one, with at least four
        // digits assumed: 999 lines give five zeros, the same as the initial width, and 12345
        // lines give six.
        const int digits = QString::number(lines()).size();
        setMarginWidth(0, QString(qMax(4, digits) + 1, u'0'));
    });
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length, int linesAdded, int, int, int, int, int) {
                onModified(position, type, text, length, linesAdded);
            });
}

TSynEdit::~TSynEdit()
{
    // The lexer must go before the editor's Scintilla object.
    if (m_lexer) {
        setLexer(nullptr);
        m_lexer.reset();
    }
}

// ---- text and columns ----------------------------------------------------

int TSynEdit::LineCount() const { return lines(); }

// An out-of-range line yields an empty string, which SearchReplace relies on when it steps past
// the first or last line. The line break is cut off, so columns and scans see the line's own
// characters.
QString TSynEdit::LineText(int line) const
{
    if (line < 1 || line > lines())
        return QString();
    QString t = text(line - 1);
    while (t.endsWith(u'\n') || t.endsWith(u'\r'))
        t.chop(1);
    return t;
}

void TSynEdit::setText(const QString& text)
{
    // With a highlighter the new text is styled at once, and its names are
    // reported from the same reading of it.
    m_loadingText = m_lexer != nullptr;
    // Points at the caller's string, so it is set just for the duration of the call below and
    // cleared before anything else runs.
    m_settingText = &text;
    // This call triggers onModified before it returns. Removal of the old text is tracked there as
    // usual, while with a lexer m_loadingText makes it pass over the insertion, whose names the
    // sink below reports; without that flag they would be reported twice.
    QsciScintilla::setText(text);
    m_settingText = nullptr;
    m_loadingText = false;
    if (!m_lexer)
        return;
    const bool tracking = m_trackNames && m_highlighter;
    struct Sink : SqlLexer::NameSink {
        TSynEdit* ed;
        void name(QStringView n, int line0) override
        {
            // The same filter that scanNames applies, so loading a text and editing it report the
            // same set of names.
            if (ed->OnAddName && (!ed->NameFilter || ed->NameFilter(n, ed->m_highlighter)))
                ed->OnAddName(n.toString(), line0, ed->m_highlighter, 1);
        }
        // Stores the range at the end of each line while styling, which fills the cache that
        // rangeBefore would otherwise have to build by scanning again.
        void lineEnd(int line0, int range) override { ed->m_trackRanges[size_t(line0)] = uchar(range); }
    } sink;
    sink.ed = this;
    if (tracking) {
        // A one-line text being edited went with the old text: its names
        // as they were before the edit are gone.
        if (m_dirtyLine0 >= 0)
            reportLines({m_dirtyOld}, m_dirtyLine0, 0, false);
        m_dirtyLine0 = -1;
        // Must be sized for the new text before styling starts, because the sink writes into it by
        // line index.
        m_trackRanges.assign(size_t(lines() + 1), 0);
    }
    m_lexer->styleLines(0, int(SendScintilla(SCI_GETLENGTH)), tracking ? &sink : nullptr);
    if (tracking)
        m_trackValid = lines();
}

// Counts code units rather than bytes: in a line starting with "é", two bytes in UTF-8, the
// position two bytes after the line start gives column 2. A character outside the basic plane
// counts as two columns.
QPoint TSynEdit::PositionToColumnLine(int bytePosition) const
{
    const int line0 = int(SendScintilla(SCI_LINEFROMPOSITION, bytePosition));
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, line0));
    const int col = int(SendScintilla(SCI_COUNTCODEUNITS, start, bytePosition));
    return QPoint(col + 1, line0 + 1);
}

// The inverse of PositionToColumnLine, with clamping: lines outside the document go to the first
// or last line, columns below 1 to the line start, and columns past the text to the line end.
int TSynEdit::ColumnLineToPosition(const QPoint& columnLine) const
{
    const int line0 = qBound(0, columnLine.y() - 1, qMax(0, lines() - 1));
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, line0));
    const int end = int(SendScintilla(SCI_GETLINEENDPOSITION, line0));
    const int units = qMax(0, columnLine.x() - 1);
    if (units == 0)
        return start;
    const int length = int(SendScintilla(SCI_COUNTCODEUNITS, start, end));
    // Counting on from here would run over the line break into the next line, so a column beyond
    // the text stops before the break.
    if (units >= length)
        return end;
    return int(SendScintilla(SCI_POSITIONRELATIVECODEUNITS, start, units));
}

QPoint TSynEdit::CaretXY() const
{
    return PositionToColumnLine(int(SendScintilla(SCI_GETCURRENTPOS)));
}

void TSynEdit::SetCaretXY(const QPoint& columnLine)
{
    const int pos = ColumnLineToPosition(columnLine);
    SendScintilla(SCI_GOTOPOS, pos);
}

// ---- highlighter -----------------------------------------------------------

void TSynEdit::SetHighlighter(TSynSQLSyn* highlighter)
{
    if (highlighter == m_highlighter)
        return;
    // Drops both connections made below for the old highlighter; their handlers use m_lexer, which
    // is about to be replaced.
    if (m_highlighter)
        disconnect(m_highlighter, nullptr, this, nullptr);
    if (m_lexer) {
        // The editor lets go of the lexer before the object is destroyed, so it holds no pointer
        // to a dead lexer. The destroyed handler below keeps the same order.
        setLexer(nullptr);
        m_lexer.reset();
    }
    m_highlighter = highlighter;
    // Cached ranges came from the old highlighter's scanning and mean nothing for the new one.
    m_trackValid = 0;
    if (!highlighter)
        return;
    m_lexer = std::make_unique<SqlLexer>(this, highlighter);
    setLexer(m_lexer.get());
    m_lexer->applyAttributes();
    connect(highlighter, &TSynSQLSyn::changed, this, [this] {
        m_lexer->applyAttributes();
        SendScintilla(SCI_COLOURISE, 0, -1);
        // Changed attributes may come with a changed dialect or words, so the cached ranges are
        // dropped and computed again when rangeBefore next needs them.
        m_trackValid = 0;
    });
    connect(highlighter, &QObject::destroyed, this, [this] {
        m_highlighter = nullptr;
        setLexer(nullptr);
        m_lexer.reset();
    });
    if (m_trackNames)
        ReportAllNames();
}

void TSynEdit::changeEvent(QEvent* event)
{
    // The base class runs first so that the attributes are applied on top of the new font or
    // palette.
    QsciScintilla::changeEvent(event);
    if (m_lexer && (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange))
        m_lexer->applyAttributes();
}

// ---- execution line and colours -------------------------------------------

void TSynEdit::restyleLine(int line)
{
    if (!m_lexer || line < 1 || line > lines())
        return;
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, line - 1));
    // Lines past the styled part are styled with their state when they are shown.
    if (start >= int(SendScintilla(SCI_GETENDSTYLED)))
        return;
    m_lexer->styleText(start, start);
}

void TSynEdit::SetExecLine(int line)
{
    if (line == m_execLine)
        return;
    const int old = m_execLine;
    // The new line is stored before the two restyle calls at the end, since IsPlainLine answers
    // from m_execLine: the old line must already count as ordinary and the new one as plain. A
    // line outside the document clears the marker and is ignored by restyleLine.
    m_execLine = line;
    SendScintilla(SCI_MARKERDELETEALL, MarkerExecBack);
    if (m_execLineColor.isValid() && line >= 1 && line <= lines())
        SendScintilla(SCI_MARKERADD, line - 1, MarkerExecBack);
    restyleLine(old);
    restyleLine(line);
}

// Only markers change here, with no restyling, because IsPlainLine depends on the line and not on
// whether a colour is set.
void TSynEdit::SetExecLineColor(const QColor& color)
{
    m_execLineColor = color;
    SendScintilla(SCI_MARKERDELETEALL, MarkerExecBack);
    if (color.isValid()) {
        SendScintilla(SCI_MARKERSETBACK, MarkerExecBack, color);
        if (m_execLine >= 1 && m_execLine <= lines())
            SendScintilla(SCI_MARKERADD, m_execLine - 1, MarkerExecBack);
    }
}

void TSynEdit::SetMarkLineColor(const QColor& color)
{
    m_markLineColor = color;
    SendScintilla(SCI_MARKERDELETEALL, MarkerMarkBack);
    if (color.isValid()) {
        SendScintilla(SCI_MARKERSETBACK, MarkerMarkBack, color);
        for (int l : m_plainLines)
            SendScintilla(SCI_MARKERADD, l - 1, MarkerMarkBack);
    }
}

void TSynEdit::SetActiveLineColor(const QColor& color)
{
    m_activeLineColor = color;
    if (color.isValid())
        SendScintilla(SCI_MARKERSETBACK, MarkerActiveBack, color);
    moveActiveLine();
}

// Keeps m_activeLine as the 0-based line that carries the marker, or -1 when no colour is set.
// onCursorMoved compares against it to avoid moving the marker while the caret stays on its line.
void TSynEdit::moveActiveLine()
{
    SendScintilla(SCI_MARKERDELETEALL, MarkerActiveBack);
    m_activeLine = -1;
    if (!m_activeLineColor.isValid())
        return;
    m_activeLine = CaretXY().y() - 1;
    SendScintilla(SCI_MARKERADD, m_activeLine, MarkerActiveBack);
}

// Asks in the same order as the background markers rank: execution line, then breakpoint line,
// then caret line. An unset colour falls through to the next choice, then to the highlighter's
// space background and at last to the paper colour.
QColor TSynEdit::GetLineBackColor(int line) const
{
    if (m_execLineColor.isValid() && line == m_execLine)
        return m_execLineColor;
    if (m_markLineColor.isValid() && FirstMarkIsBreakpoint(line))
        return m_markLineColor;
    if (m_activeLineColor.isValid() && line == CaretXY().y())
        return m_activeLineColor;
    if (m_highlighter && m_highlighter->Attri(TSynSQLSyn::SpaceAttri).Background.isValid())
        return m_highlighter->Attri(TSynSQLSyn::SpaceAttri).Background;
    return paper();
}

bool TSynEdit::IsPlainLine(int line) const
{
    // The binary search needs m_plainLines in ascending order, which refreshPlainLines ensures.
    return line == m_execLine || std::binary_search(m_plainLines.begin(), m_plainLines.end(), line);
}

// ---- marks ---------------------------------------------------------------

int TSynEdit::markerFor(const TSynEditMark& mark) const
{
    // An invisible mark still gets a marker, one without a picture, so that it has a handle and
    // moves with its line like the others.
    if (!mark.Visible)
        return MarkerHidden;
    // Bookmark 3 uses digit marker 3, while bookmark 27 has no digit picture and gets the general
    // bookmark glyph.
    if (mark.IsBookmark())
        return mark.BookmarkNumber <= MarkerBookmarkLast ? mark.BookmarkNumber : MarkerBookmark;
    return MarkerBreakpoint;
}

// The marker's position counts before the stored line, which goes stale once lines are inserted or
// deleted above it. The stored line serves when no marker was placed or Scintilla no longer knows
// the handle.
int TSynEdit::lineOfSlot(const MarkSlot& slot) const
{
    if (slot.handle < 0)
        return slot.mark.Line;
    const int line0 = int(SendScintilla(SCI_MARKERLINEFROMHANDLE, slot.handle));
    return line0 < 0 ? slot.mark.Line : line0 + 1;
}

// A line outside the document leaves the slot with handle -1; the mark is kept and goes on
// reporting its stored line.
void TSynEdit::placeMarker(MarkSlot& slot, int line)
{
    if (slot.handle >= 0)
        SendScintilla(SCI_MARKERDELETEHANDLE, slot.handle);
    slot.handle = -1;
    slot.mark.Line = line;
    if (line >= 1 && line <= lines())
        slot.handle = int(SendScintilla(SCI_MARKERADD, line - 1, markerFor(slot.mark)));
}

// Returns a copy with the current line filled in. An index out of range makes at() throw, unlike
// DeleteMark, which ignores it.
TSynEditMark TSynEdit::Mark(int index) const
{
    TSynEditMark m = m_marks.at(size_t(index)).mark;
    m.Line = lineOfSlot(m_marks[size_t(index)]);
    return m;
}

QList<TSynEditMark> TSynEdit::Marks() const
{
    QList<TSynEditMark> out;
    for (int i = 0; i < MarkCount(); ++i)
        out << Mark(i);
    return out;
}

// The returned index holds until a mark before it is deleted, since deletion closes the gap in
// m_marks.
int TSynEdit::AddMark(const TSynEditMark& mark)
{
    MarkSlot slot;
    slot.mark = mark;
    placeMarker(slot, mark.Line);
    m_marks.push_back(slot);
    refreshPlainLines();
    return MarkCount() - 1;
}

void TSynEdit::DeleteMark(int index)
{
    if (index < 0 || index >= MarkCount())
        return;
    if (m_marks[size_t(index)].handle >= 0)
        SendScintilla(SCI_MARKERDELETEHANDLE, m_marks[size_t(index)].handle);
    m_marks.erase(m_marks.begin() + index);
    refreshPlainLines();
}

void TSynEdit::ClearMarks()
{
    for (const MarkSlot& s : m_marks)
        if (s.handle >= 0)
            SendScintilla(SCI_MARKERDELETEHANDLE, s.handle);
    m_marks.clear();
    refreshPlainLines();
}

QList<TSynEditMark> TSynEdit::GetMarksForLine(int line) const
{
    QList<TSynEditMark> out;
    for (int i = 0; i < MarkCount() && out.size() < MaxMarksOfLine; ++i)
        if (lineOfSlot(m_marks[size_t(i)]) == line)
            out << Mark(i);
    return out;
}

void TSynEdit::ClearBreakpointMarks(int line)
{
    bool changed = false;
    // Runs from the end so that an erase does not shift marks still to be looked at; the lines are
    // refreshed once after the loop.
    for (int i = MarkCount() - 1; i >= 0; --i) {
        const MarkSlot& s = m_marks[size_t(i)];
        if (!s.mark.IsBookmark() && lineOfSlot(s) == line) {
            if (s.handle >= 0)
                SendScintilla(SCI_MARKERDELETEHANDLE, s.handle);
            m_marks.erase(m_marks.begin() + i);
            changed = true;
        }
    }
    if (changed)
        refreshPlainLines();
}

bool TSynEdit::FirstMarkIsBreakpoint(int line) const
{
    // The order of m_marks decides, which is the order of adding: a bookmark set on a line before
    // its breakpoint makes the answer false.
    for (const MarkSlot& s : m_marks)
        if (lineOfSlot(s) == line)
            return !s.mark.IsBookmark();
    return false;
}

void TSynEdit::SetBookMark(int number, int column, int line)
{
    if (number < 0)
        return;
    // A bookmark number exists at most once, so setting it again moves it. No refresh is needed
    // after the erase because AddMark below does one.
    for (int i = MarkCount() - 1; i >= 0; --i)
        if (m_marks[size_t(i)].mark.BookmarkNumber == number) {
            if (m_marks[size_t(i)].handle >= 0)
                SendScintilla(SCI_MARKERDELETEHANDLE, m_marks[size_t(i)].handle);
            m_marks.erase(m_marks.begin() + i);
        }
    TSynEditMark m;
    m.Line = line;
    m.Char = column;
    m.BookmarkNumber = number;
    m.ImageIndex = number;
    AddMark(m);
}

void TSynEdit::ClearBookMark(int number)
{
    // The test on number keeps a negative argument from matching marks that are not bookmarks but
    // carry a negative number.
    for (int i = MarkCount() - 1; i >= 0; --i)
        if (m_marks[size_t(i)].mark.BookmarkNumber == number && number >= 0)
            DeleteMark(i);
}

int TSynEdit::BookMarkLine(int number) const
{
    for (const MarkSlot& s : m_marks)
        if (number >= 0 && s.mark.BookmarkNumber == number)
            return lineOfSlot(s);
    return -1;
}

// Which lines are painted plain because their first mark is a breakpoint;
// lines that change either way are painted again.
void TSynEdit::refreshPlainLines()
{
    // Each line is judged by the first mark met on it; later marks on a line already in seen are
    // skipped.
    std::vector<int> seen, plain;
    for (const MarkSlot& s : m_marks) {
        const int line = lineOfSlot(s);
        if (std::find(seen.begin(), seen.end(), line) != seen.end())
            continue;
        seen.push_back(line);
        if (!s.mark.IsBookmark())
            plain.push_back(line);
    }
    std::sort(plain.begin(), plain.end());
    std::vector<int> changed;
    std::set_symmetric_difference(plain.begin(), plain.end(), m_plainLines.begin(), m_plainLines.end(),
                                  std::back_inserter(changed));
    // The new list must be in place before restyleLine runs, so that IsPlainLine gives the new
    // answer for the changed lines.
    m_plainLines.swap(plain);
    SendScintilla(SCI_MARKERDELETEALL, MarkerMarkBack);
    if (m_markLineColor.isValid())
        for (int l : m_plainLines)
            if (l >= 1 && l <= lines())
                SendScintilla(SCI_MARKERADD, l - 1, MarkerMarkBack);
    for (int l : changed)
        restyleLine(l);
}

// ---- search and replace ----------------------------------------------------

QPoint TSynEdit::ColumnLineToPixels(const QPoint& columnLine) const
{
    const int pos = ColumnLineToPosition(columnLine);
    return QPoint(int(SendScintilla(SCI_POINTXFROMPOSITION, 0, pos)), int(SendScintilla(SCI_POINTYFROMPOSITION, 0, pos)));
}

int TSynEdit::LineHeightPixels() const { return int(SendScintilla(SCI_TEXTHEIGHT, 0)); }

// Returns the number of matches handled: 0 or 1 for a plain search, the count of replacements
// otherwise. Matching works inside one line's text, so a search string with a line break finds
// nothing.
int TSynEdit::SearchReplace(const QString& search, const QString& replace, const TSynSearchOptions& options)
{
    if (search.isEmpty())
        return 0;
    const Qt::CaseSensitivity cs = options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool replacing = options.Replace || options.ReplaceAll;
    const auto wordChar = [this](QChar c) { return CheckIdentChar(c); };
    // A match of a whole word has no identifier character on either side.
    const auto wholeWord = [&](const QString& text, int at) {
        if (!options.WholeWord)
            return true;
        const int end = at + int(search.size());
        return (at == 0 || !wordChar(text[at - 1])) && (end >= text.size() || !wordChar(text[end]));
    };

    int line = 1, col = 1; // where the search goes on (column of the next character to look at)
    if (options.EntireScope) {
        line = options.Backwards ? LineCount() : 1;
        col = options.Backwards ? int(LineText(line).size()) + 1 : 1;
    } else {
        const QPoint caret = CaretXY();
        line = caret.y();
        col = caret.x();
        // After a match is found the caret stands at its end, so a repeated backward search starts
        // from the selection's start; from the caret it would find the same match again.
        if (options.Backwards && hasSelectedText()) {
            const QPoint from = PositionToColumnLine(int(SendScintilla(SCI_GETSELECTIONSTART)));
            line = from.y();
            col = from.x();
        }
    }
    int count = 0;
    bool askEach = options.Prompt;
    bool all = options.ReplaceAll;
    // All replacements form one undo step. The loop below is left through break alone, so the
    // closing endUndoAction is reached on each path.
    if (replacing)
        beginUndoAction();
    while (line >= 1 && line <= LineCount()) {
        const QString text = LineText(line);
        int at = -1;
        if (options.Backwards) {
            // The match must end before col: with col 8 and three characters, the search starts at
            // index 4, which covers columns 5 to 7. A negative index has to end the loop, as
            // lastIndexOf would count it from the end of the text.
            for (int from = col - 1 - int(search.size()); from >= 0; --from) {
                from = int(text.lastIndexOf(search, from, cs));
                if (from < 0)
                    break;
                if (wholeWord(text, from)) {
                    at = from;
                    break;
                }
            }
        } else {
            for (int from = col - 1; from <= int(text.size());) {
                from = int(text.indexOf(search, from, cs));
                if (from < 0)
                    break;
                if (wholeWord(text, from)) {
                    at = from;
                    break;
                }
                // A match that failed the whole-word test is passed by one character, so an
                // overlapping match is still found.
                ++from;
            }
        }
        if (at < 0) {
            line += options.Backwards ? -1 : 1;
            col = options.Backwards ? int(LineText(line).size()) + 1 : 1;
            continue;
        }
        const int start = ColumnLineToPosition(QPoint(at + 1, line));
        const int end = ColumnLineToPosition(QPoint(at + 1 + int(search.size()), line));
        // The selection shows the match to the user or the prompt handler and is also what
        // replaceSelectedText replaces below.
        SendScintilla(SCI_SETSEL, start, end);
        if (!replacing) {
            ++count;
            break;
        }
        // This default stands when there is no prompt or no handler.
        TSynReplaceAction action = raReplace;
        if (askEach && OnReplaceText)
            OnReplaceText(search, replace, line, at + 1, action);
        if (action == raCancel)
            break;
        if (action == raReplaceAll) {
            askEach = false;
            all = true;
        }
        if (action == raSkip) {
            // Skipping forward goes on one character after the start of the match; skipping
            // backward looks for matches that end before it.
            col = options.Backwards ? at + 1 : at + 2;
        } else {
            replaceSelectedText(replace);
            ++count;
            // Going forward continues behind the inserted text, so replacing "a" with "aa" at
            // column 1 resumes at column 3 and does not find its own result for ever.
            col = options.Backwards ? at + 1 : at + 1 + int(replace.size());
        }
        if (!all)
            break;
        if (options.Backwards && col <= 1) {
            --line;
            col = int(LineText(line).size()) + 1;
        }
    }
    if (replacing)
        endUndoAction();
    return count;
}

// ---- words -----------------------------------------------------------------

bool TSynEdit::CheckIdentChar(QChar c)
{
    bool ok;
    if (m_highlighter)
        ok = m_highlighter->IsIdentChar(c) || m_highlighter->AdditionalIdentChars.contains(c);
    else
        ok = c.unicode() > ' ' || AdditionalIdentChars.contains(c);
    if (ok && WordBreakChars.contains(c))
        ok = false;
    m_lastNonIdentChar = ok ? QChar() : c;
    return ok;
}

// Leaves 1-based inclusive bounds in m_wordStartCol and m_wordEndCol. In "a.name" with column 4
// they become 3 and 6 and "name" is returned. Outside the text both are 0; on a character that
// belongs to no word both equal the column and the result is empty.
QString TSynEdit::WordAtPosBounds(const QPoint& columnLine)
{
    m_wordStartCol = m_wordEndCol = 0;
    m_lastNonIdentChar = QChar();
    const int line = columnLine.y();
    if (line < 1 || line > lines())
        return QString();
    const QString text = LineText(line);
    const int len = int(text.size());
    const int col = columnLine.x();
    // The column just after the last character is accepted, as the caret can stand there; at()
    // gives a null character for it.
    if (len == 0 || col < 1 || col > len + 1)
        return QString();
    m_wordStartCol = m_wordEndCol = col;
    const auto at = [&](int c) { return c >= 1 && c <= len ? text[c - 1] : QChar(); };
    if (!CheckIdentChar(at(col)))
        return QString();
    int end = col;
    while (end < len && CheckIdentChar(at(end + 1)))
        ++end;
    int start = col;
    while (start > 1 && CheckIdentChar(at(start - 1)))
        --start;
    m_wordStartCol = start;
    m_wordEndCol = end;
    return text.mid(start - 1, end - start + 1);
}

// ---- name tracking ---------------------------------------------------------

template <typename F>
int TSynEdit::scanNames(QStringView text, int range, F&& onName)
{
    TSynSQLSyn* hl = m_highlighter;
    // The highlighter is shared, so its range is put back at the end; its current line and token
    // are not restored. Names are passed as views, and callbacks that keep them make a copy.
    const int saved = hl->GetRange();
    hl->SetRange(range);
    hl->SetLineView(text);
    while (!hl->GetEol()) {
        const TtkTokenKind k = hl->GetTokenKind();
        if (k == tkIdentifier || k == tkVariable) {
            const QStringView name = hl->GetTokenView();
            if (!NameFilter || NameFilter(name, hl))
                onName(name);
        }
        hl->Next();
    }
    const int end = hl->GetRange();
    hl->SetRange(saved);
    return end;
}

void TSynEdit::namesOf(const QString& text, int range, QStringList& out, int* endRange)
{
    const int end = scanNames(text, range, [&out](QStringView n) { out << n.toString(); });
    if (endRange)
        *endRange = end;
}

int TSynEdit::rangeBefore(int line0)
{
    if (line0 <= 0)
        return 0;
    if (int(m_trackRanges.size()) < lines() + 1)
        m_trackRanges.resize(size_t(lines() + 1), 0);
    for (int l = m_trackValid; l < line0; ++l) {
        const QString text = LineText(l + 1);
        m_trackRanges[size_t(l)] = uchar(scanNames(text, l > 0 ? m_trackRanges[size_t(l - 1)] : 0, [](QStringView) {}));
    }
    m_trackValid = qMax(m_trackValid, line0);
    return m_trackRanges[size_t(line0 - 1)];
}

// Passes the range from line to line, so a comment or string opened in one text hides the words in
// the next. The texts must therefore be consecutive lines.
void TSynEdit::reportLines(const QStringList& texts, int firstLine0, int range, bool added)
{
    const NameEvent& event = added ? OnAddName : OnRemoveName;
    for (int i = 0; i < texts.size(); ++i)
        range = scanNames(texts[i], range, [&](QStringView n) {
            if (event)
                event(n.toString(), firstLine0 + i, m_highlighter, 1);
        });
}

// Lines inserted whole: their text as it came, read line by line.
void TSynEdit::reportInserted(const QString& text, int firstLine0, int range)
{
    const QChar* p = text.constData();
    const int n = int(text.size());
    int line0 = firstLine0;
    for (int pos = 0; pos < n; ++line0) {
        int eol = pos;
        while (eol < n && p[eol] != u'\n' && p[eol] != u'\r')
            ++eol;
        range = scanNames(QStringView(p + pos, eol - pos), range, [&](QStringView name) {
            if (OnAddName)
                OnAddName(name.toString(), line0, m_highlighter, 1);
        });
        // A carriage return followed by a line feed counts as one break. A break at the very end
        // starts no further line, so "a\r\nb\r\n" reports lines firstLine0 and firstLine0 + 1.
        if (eol < n && p[eol] == u'\r')
            ++eol;
        if (eol < n && p[eol] == u'\n')
            ++eol;
        pos = eol;
    }
}

// The changed line against its text before the change: names that lost an
// occurrence are reported removed as they are met, then names with more
// occurrences than before are reported added with the number of new ones.
void TSynEdit::compareLine(const QString& oldText, const QString& newText, int line0, int range)
{
    // Worked example: from "a b" to "b b c" the new counts are b 2 and c 1. The old a has no count
    // left and is reported removed, the old b lowers its count to 1, and then b and c are added
    // once each. Upper and lower case count as the same name.
    QStringList now, before;
    namesOf(newText, range, now);
    namesOf(oldText, range, before);
    QStringList names; // NameCounts: names in order of first occurrence
    std::vector<int> counts;
    const auto indexOf = [&](const QString& n) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(n, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    for (const QString& n : now) {
        const int i = indexOf(n);
        if (i < 0) {
            names << n;
            counts.push_back(1);
        } else {
            ++counts[size_t(i)];
        }
    }
    for (const QString& n : before) {
        const int i = indexOf(n);
        if (i >= 0 && counts[size_t(i)] > 0)
            --counts[size_t(i)];
        else if (OnRemoveName)
            OnRemoveName(n, line0, m_highlighter, 1);
    }
    for (int i = 0; i < names.size(); ++i)
        if (counts[size_t(i)] > 0 && OnAddName)
            OnAddName(names[i], line0, m_highlighter, counts[size_t(i)]);
}

void TSynEdit::ReportAllNames()
{
    if (!m_trackNames || !m_highlighter)
        return;
    // Whatever edit was waiting is already part of the text read here; comparing it later would
    // report its names again.
    m_dirtyLine0 = -1;
    const int n = lines();
    m_trackRanges.assign(size_t(n + 1), 0);
    int range = 0;
    for (int l = 0; l < n; ++l) {
        const QString text = LineText(l + 1);
        range = scanNames(text, range, [&](QStringView name) {
            if (OnAddName)
                OnAddName(name.toString(), l, m_highlighter, 1);
        });
        m_trackRanges[size_t(l)] = uchar(range);
    }
    m_trackValid = n;
}

void TSynEdit::SetTrackNames(bool on)
{
    if (on == m_trackNames)
        return;
    m_trackNames = on;
    if (on) {
        // Cursor moves are not recorded while tracking is off in the same way, so the caret's line
        // and its text are taken afresh before the first report.
        m_caretLine0 = CaretXY().y() - 1;
        m_lineEntryText = LineText(m_caretLine0 + 1);
        ReportAllNames();
    }
}

void TSynEdit::onCursorMoved(int line, int)
{
    if (m_activeLineColor.isValid() && line != m_activeLine)
        moveActiveLine();
    if (line != m_caretLine0) {
        m_caretLine0 = line;
        if (m_trackNames)
            m_lineEntryText = LineText(line + 1);
    }
}

void TSynEdit::FlushNameChanges()
{
    if (m_dirtyLine0 < 0)
        return;
    const int line0 = m_dirtyLine0;
    // The pending state is copied and cleared before any handler is called, so a handler that
    // flushes again finds nothing to do.
    const QString old = m_dirtyOld;
    m_dirtyLine0 = -1;
    m_dirtyOld.clear();
    // The line may have gone since the edit, or tracking may have been turned off; then there is
    // nothing to compare with.
    if (!m_trackNames || !m_highlighter || line0 >= lines())
        return;
    const QString now = LineText(line0 + 1);
    if (now != old)
        compareLine(old, now, line0, rangeBefore(line0));
    if (line0 == m_caretLine0)
        m_lineEntryText = now;
}

void TSynEdit::onModified(int position, int type, const char* text, int length, int linesAdded)
{
    const bool before = type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
    const bool after = type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT);
    // Other notifications stop here, among them those for the marker changes that this class makes
    // itself.
    if (!before && !after)
        return;
    const int line0 = int(SendScintilla(SCI_LINEFROMPOSITION, position));
    const bool tracking = m_trackNames && m_highlighter;

    if (before) {
        m_pending = Pending();
        if (!tracking) {
            m_trackValid = qMin(m_trackValid, line0);
            return;
        }
        Pending& p = m_pending;
        p.firstLine0 = line0;
        int lastLine0 = line0;
        if (type & SC_MOD_BEFOREDELETE) {
            lastLine0 = int(SendScintilla(SCI_LINEFROMPOSITION, position + length));
            const int lineStart = int(SendScintilla(SCI_POSITIONFROMLINE, line0));
            const int lastStart = int(SendScintilla(SCI_POSITIONFROMLINE, lastLine0));
            // True when the deletion runs from one line start to another, so the lines vanish
            // whole and the line behind them merely moves up. Otherwise the rest of the last line
            // joins the first, and its text belongs to the old texts as well.
            p.wholeLines = position == lineStart && position + length == lastStart && lastLine0 > line0;
        }
        // Another line's pending change is reported before this one.
        if (m_dirtyLine0 >= 0 && (m_dirtyLine0 != line0 || lastLine0 != line0))
            FlushNameChanges();
        const int last = p.wholeLines ? lastLine0 - 1 : lastLine0;
        for (int l = line0; l <= last; ++l)
            p.oldTexts << LineText(l + 1);
        // Taken before the change, as the lines above line0 keep their ranges. The cache is then
        // cut back to line0, because that line's own end range may differ afterwards.
        p.range = rangeBefore(line0);
        m_trackValid = qMin(m_trackValid, line0);
        return;
    }

    m_trackValid = qMin(m_trackValid, line0);
    // Scintilla has moved the mark handles with their lines, so the line numbers in m_plainLines
    // have to be worked out again.
    if (linesAdded != 0 && !m_marks.empty())
        refreshPlainLines();
    // The execution line is a line number, as the debugger gave it: its
    // colour stays on that number when lines come and go above it.
    if (linesAdded != 0 && m_execLineColor.isValid() && m_execLine >= 1) {
        SendScintilla(SCI_MARKERDELETEALL, MarkerExecBack);
        if (m_execLine <= lines())
            SendScintilla(SCI_MARKERADD, m_execLine - 1, MarkerExecBack);
    }
    // Without a matching notice before the change there is no old text to compare with. An
    // insertion made by setText with a lexer is left to the sink there.
    if (!tracking || m_pending.firstLine0 != line0 || ((type & SC_MOD_INSERTTEXT) && m_loadingText)) {
        m_pending = Pending();
        return;
    }
    Pending p = std::move(m_pending);
    m_pending = Pending();
    if (type & SC_MOD_INSERTTEXT) {
        const int lineStart = int(SendScintilla(SCI_POSITIONFROMLINE, line0));
        const bool wholeLines = linesAdded > 0 && position == lineStart && length > 0 && text
            && (text[length - 1] == '\n' || text[length - 1] == '\r');
        // Lines inserted into the line being edited: its text before the
        // edit is what they replace; lines inserted before it move it down.
        if (m_dirtyLine0 == line0 && linesAdded > 0) {
            if (wholeLines) {
                m_dirtyLine0 += linesAdded;
            } else {
                // The names reported so far are those of the text before the waiting edit. If "ab"
                // became "abc" and is then split, "ab" must be reported removed; "abc" was not
                // reported at all.
                p.oldTexts = QStringList{m_dirtyOld};
                m_dirtyLine0 = -1;
                m_dirtyOld.clear();
            }
        }
        // setText inserts the whole text into an empty document.
        const bool wholeText = m_settingText && position == 0 && p.oldTexts.size() <= 1
            && p.oldTexts.value(0).isEmpty();
        QStringList added;
        if (wholeLines || (wholeText && linesAdded > 0)) {
            reportInserted(wholeText ? *m_settingText : QString::fromUtf8(text, length), line0, p.range);
        } else if (linesAdded == 0) {
            // The first edit of a line saves its text and later ones before the flush leave it
            // alone. Replacing a word, a deletion followed by an insertion, thus becomes one
            // comparison of the first text with the last.
            if (m_dirtyLine0 < 0) {
                m_dirtyLine0 = line0;
                m_dirtyOld = p.oldTexts.value(0);
            }
        } else {
            // The line was split: its single old text gives way to linesAdded + 1 lines. Breaking
            // a line in the middle adds one line and so reads two.
            for (int l = line0; l <= line0 + linesAdded; ++l)
                added << LineText(l + 1);
            reportLines(p.oldTexts, line0, p.range, false);
            reportLines(added, line0, p.range, true);
        }
    } else {
        // Whole lines are reported removed and nothing is added, since no remaining line changed
        // its text.
        if (p.wholeLines) {
            reportLines(p.oldTexts, line0, p.range, false);
        } else if (p.oldTexts.size() == 1) {
            if (m_dirtyLine0 < 0) {
                m_dirtyLine0 = line0;
                m_dirtyOld = p.oldTexts[0];
            }
        } else {
            // Several lines were joined into one: all their old names are removed first, then
            // those of the remaining line are added, both starting from the same range.
            reportLines(p.oldTexts, line0, p.range, false);
            reportLines({LineText(line0 + 1)}, line0, p.range, true);
        }
    }
    if (m_dirtyLine0 >= 0 && !m_flushQueued) {
        // One queued call serves all edits made before the event loop runs again, and it runs
        // after Scintilla has finished its notification. Clearing the flag before the flush lets
        // edits made by a handler queue another.
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                FlushNameChanges();
            },
            Qt::QueuedConnection);
    }
    m_trackValid = qMin(m_trackValid, line0);
}

} // namespace rvs

#include "moc_syn_edit.cpp"
