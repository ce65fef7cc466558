#pragma once
// The script editor: a Scintilla editor with what the debugger and the
// completion popup need on top of it: an execution line, line background
// colours with a fixed priority, plain painting (no syntax colours) of the
// execution line and of lines whose first mark is a breakpoint, an ordered
// list of marks (bookmarks and breakpoint marks) that follow the text,
// a word lookup that records the word's bounds, an identifier test that
// records the character it refused, and tracking of the names in the text.
//
// Lines and columns are 1-based. Columns count characters (UTF-16 code units,
// as in QString), never Scintilla's UTF-8 bytes.

#include "script/editor/sql_keywords.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace rvs {

class TSynSQLSyn;
class SqlLexer;

// A mark of the gutter. A bookmark has a number from 0; a breakpoint mark
// has a negative number.
struct TSynEditMark {
    int Line = 0; // follows the text as lines are inserted and removed
    int Char = 0;
    int BookmarkNumber = -1;
    int ImageIndex = 0;
    bool Visible = true;
    bool IsBookmark() const { return BookmarkNumber >= 0; }
};

class TSynEdit : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSynEdit(QWidget* parent = nullptr);
    ~TSynEdit() override;

    // ---- text, lines and character columns
    int LineCount() const;
    QString LineText(int line) const; // without its line break; empty beyond the text
    // The caret as (column, line).
    QPoint CaretXY() const;
    void SetCaretXY(const QPoint& columnLine);
    // Scintilla byte position <-> (column, line).
    QPoint PositionToColumnLine(int bytePosition) const;
    int ColumnLineToPosition(const QPoint& columnLine) const; // clamped to the line

    // ---- highlighter (not owned); null paints plain text
    void SetHighlighter(TSynSQLSyn* highlighter);
    TSynSQLSyn* Highlighter() const { return m_highlighter; }

    // ---- execution line and line colours (an invalid colour means none)
    int ExecLine() const { return m_execLine; }
    void SetExecLine(int line); // -1: none
    QColor ExecLineColor() const { return m_execLineColor; }
    void SetExecLineColor(const QColor& color);
    QColor MarkLineColor() const { return m_markLineColor; }
    void SetMarkLineColor(const QColor& color); // takes effect at the next repaint of a line
    QColor ActiveLineColor() const { return m_activeLineColor; }
    void SetActiveLineColor(const QColor& color);
    // Background of a line: the execution line's colour, the mark line's
    // colour, the active line's colour, the highlighter's space background,
    // the editor's colour: the first of them that applies.
    QColor GetLineBackColor(int line) const;
    // The line is painted without syntax colours.
    bool IsPlainLine(int line) const;

    // ---- marks, in the order they were added
    int MarkCount() const { return int(m_marks.size()); }
    TSynEditMark Mark(int index) const;
    QList<TSynEditMark> Marks() const;
    // Appends a mark; returns its index.
    int AddMark(const TSynEditMark& mark);
    void DeleteMark(int index);
    void ClearMarks();
    // The marks of a line in list order, at most 16.
    QList<TSynEditMark> GetMarksForLine(int line) const;
    // Removes the breakpoint marks (not the bookmarks) of a line.
    void ClearBreakpointMarks(int line);
    // The line's first mark exists and is a breakpoint mark.
    bool FirstMarkIsBreakpoint(int line) const;
    // Bookmarks by number: setting one moves it; -1 when the number is unset.
    void SetBookMark(int number, int column, int line);
    void ClearBookMark(int number);
    int BookMarkLine(int number) const;

    // ---- words
    // The identifier at (column, line); records WordStartCol, WordEndCol and
    // LastNonIdentChar.
    QString WordAtPosBounds(const QPoint& columnLine);
    int WordStartCol() const { return m_wordStartCol; }
    int WordEndCol() const { return m_wordEndCol; }
    QChar LastNonIdentChar() const { return m_lastNonIdentChar; }
    virtual bool CheckIdentChar(QChar c);
    // Characters that end a word (in addition to the highlighter's rules).
    QString WordBreakChars;
    // Identifier characters of an editor without a highlighter, besides
    // every character above the space.
    QString AdditionalIdentChars;

    // ---- name tracking: occurrences of identifiers and variables reported
    // as lines change
    bool TrackNames() const { return m_trackNames; }
    void SetTrackNames(bool on); // switching on reports every name of the text
    void ReportAllNames();
    // Reports the changes of the line being edited now instead of when the
    // event loop next turns (a replace reaches the editor as a deletion and
    // an insertion, which are compared as one change of the line).
    void FlushNameChanges();
    QString LineEntryText() const { return m_lineEntryText; }
    using NameEvent = std::function<void(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count)>;
    NameEvent OnAddName;
    NameEvent OnRemoveName;

signals:
    // A click in the gutter (line numbers or marks) on a line.
    void GutterClick(int line, Qt::KeyboardModifiers modifiers);

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class SqlLexer;
    struct MarkSlot {
        TSynEditMark mark;
        int handle = -1; // Scintilla marker handle that carries the line
    };
    int markerFor(const TSynEditMark& mark) const;
    int lineOfSlot(const MarkSlot& slot) const;
    void placeMarker(MarkSlot& slot, int line);
    void refreshPlainLines();
    void restyleLine(int line);
    void moveActiveLine();
    void onModified(int position, int type, const char* text, int length, int linesAdded);
    void onCursorMoved(int line, int index);

    // name tracking
    int rangeBefore(int line0); // range state at the end of line0 - 1
    void namesOf(const QString& text, int range, QStringList& out, int* endRange = nullptr);
    void reportLines(const QStringList& texts, int firstLine0, int range, bool added);
    void compareLine(const QString& oldText, const QString& newText, int line0, int range);

    TSynSQLSyn* m_highlighter = nullptr;
    std::unique_ptr<SqlLexer> m_lexer;

    int m_execLine = -1;
    QColor m_execLineColor, m_markLineColor, m_activeLineColor;
    int m_activeLine = -1; // 0-based line carrying the active-line marker

    std::vector<MarkSlot> m_marks;
    std::vector<int> m_plainLines; // 1-based lines whose first mark is a breakpoint, sorted

    int m_wordStartCol = 0, m_wordEndCol = 0;
    QChar m_lastNonIdentChar;

    bool m_trackNames = false;
    QString m_lineEntryText;
    int m_caretLine0 = -1;
    std::vector<unsigned char> m_trackRanges; // range at the end of each line
    int m_trackValid = 0; // lines whose range is known
    struct Pending {
        int firstLine0 = -1;
        bool wholeLines = false;
        QStringList oldTexts;
        int range = 0;
    } m_pending;
    // The line changed within itself and its text before the first change.
    int m_dirtyLine0 = -1;
    QString m_dirtyOld;
    bool m_flushQueued = false;
};

} // namespace rvs
