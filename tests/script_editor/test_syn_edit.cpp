// The script editor widget, offscreen: execution line and plain painting,
// line background priority, marks, word bounds, character columns and the
// reports of name tracking.

#include "script/editor/sql_lexer.h"
#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rvs;

namespace {

// The highlighter is declared before the editor and so destroyed after it: the editor was given
// its address and must not outlive it.
struct Editor {
    TSynSQLSyn syn;
    TSynEdit ed;
    Editor(const QString& text, bool highlighter = true)
    {
        if (highlighter)
            ed.SetHighlighter(&syn);
        ed.setText(text);
        ed.resize(400, 300);
    }
    // Styles of a line, one letter per character: 'p' plain, 'k' reserved
    // word, 'i' identifier, 'v' variable, ' ' space, other kinds '*'.
    std::string styles(int line)
    {
        // Styles the whole document now (-1 means to its end). Offscreen nothing else guarantees
        // that the lines are styled before their styles are read.
        ed.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        std::string out;
        const QString text = ed.LineText(line);
        for (int col = 1; col <= text.size(); ++col) {
            // Columns and lines count from 1, x being the column, while Scintilla wants a byte
            // position. For a character of several bytes this is its first byte.
            const int pos = ed.ColumnLineToPosition(QPoint(col, line));
            const int style = int(ed.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
            char c = '*';
            if (style == SqlLexer::PlainStyle)
                c = 'p';
            else if (style == SqlLexer::styleOfKind(tkKey))
                c = 'k';
            else if (style == SqlLexer::styleOfKind(tkIdentifier))
                c = 'i';
            else if (style == SqlLexer::styleOfKind(tkVariable))
                c = 'v';
            else if (style == SqlLexer::styleOfKind(tkSpace))
                c = ' ';
            out += c;
        }
        return out;
    }
    // A breakpoint and a bookmark differ only in the third and fourth values: -1 and 0 here, the
    // bookmark's number twice there.
    TSynEditMark breakpoint(int line) { return TSynEditMark{line, 0, -1, 0, true}; }
    TSynEditMark bookmark(int line, int number) { return TSynEditMark{line, 0, number, number, true}; }
};

} // namespace

TEST(SynEdit, ExecutionAndBreakpointLinesLoseTheirSyntaxColours)
{
    Editor e(QStringLiteral("select @a\nselect @b\nselect @c\n"));
    EXPECT_EQ(e.styles(2), "kkkkkk vv");
    EXPECT_EQ(e.ed.ExecLine(), -1);

    // Lines count from 1 here, and -1 means that there is no execution line.
    e.ed.SetExecLine(2);
    EXPECT_EQ(e.styles(2), "ppppppppp");
    e.ed.SetExecLine(3);
    EXPECT_EQ(e.styles(2), "kkkkkk vv") << "the old execution line is painted again";
    EXPECT_EQ(e.styles(3), "ppppppppp");
    e.ed.SetExecLine(-1);
    EXPECT_EQ(e.styles(3), "kkkkkk vv");

    // A breakpoint as the first mark makes the line plain; a bookmark before it does not.
    e.ed.AddMark(e.breakpoint(1));
    EXPECT_EQ(e.styles(1), "ppppppppp");
    e.ed.AddMark(e.bookmark(2, 3));
    e.ed.AddMark(e.breakpoint(2));
    EXPECT_EQ(e.styles(2), "kkkkkk vv");
    EXPECT_FALSE(e.ed.FirstMarkIsBreakpoint(2));
    e.ed.ClearBreakpointMarks(1);
    EXPECT_EQ(e.styles(1), "kkkkkk vv");
    EXPECT_EQ(e.ed.MarkCount(), 2) << "the bookmark and the breakpoint of line 2 stay";
}

TEST(SynEdit, LineBackgroundTakesTheFirstColourThatApplies)
{
    const QColor exec(Qt::yellow), mark(Qt::red), active(Qt::cyan), space(Qt::lightGray);
    // The flags say which colours are set. Each row takes away the strongest one left, so the
    // expected colour moves down one step: execution line, mark, active line, space background,
    // paper.
    struct Case {
        const char* what;
        bool execColour, markColour, activeColour, spaceColour;
        int line;
        QColor expected;
    };
    // Line 2 is the execution line, holds a breakpoint and the caret.
    const QColor paper = TSynEdit().paper();
    const std::vector<Case> cases = {
        {"all set: execution colour", true, true, true, true, 2, exec},
        {"no execution colour: mark colour", false, true, true, true, 2, mark},
        {"neither: active line", false, false, true, true, 2, active},
        {"only the space background", false, false, false, true, 2, space},
        {"nothing set: the editor's colour", false, false, false, false, 2, paper},
        {"a line without anything: space background", true, true, true, true, 3, space},
    };
    for (const Case& c : cases) {
        Editor e(QStringLiteral("a\nb\nc\n"));
        e.ed.SetExecLine(2);
        e.ed.AddMark(e.breakpoint(2));
        e.ed.SetCaretXY(QPoint(1, 2));
        // An invalid QColor switches a colour off, and the next one in the order applies.
        e.ed.SetExecLineColor(c.execColour ? exec : QColor());
        e.ed.SetMarkLineColor(c.markColour ? mark : QColor());
        e.ed.SetActiveLineColor(c.activeColour ? active : QColor());
        // Changed directly on the highlighter's attribute without telling the editor, so
        // GetLineBackColor has to use the value as it is now.
        e.syn.Attri(TSynSQLSyn::SpaceAttri).Background = c.spaceColour ? space : QColor();
        EXPECT_EQ(e.ed.GetLineBackColor(c.line), c.expected) << c.what;
    }
}

TEST(SynEdit, MarksFollowTheTextInListOrder)
{
    Editor e(QStringLiteral("l1\nl2\nl3\nl4\n"));
    e.ed.AddMark(e.breakpoint(3));
    e.ed.AddMark(e.bookmark(3, 1));
    e.ed.AddMark(e.breakpoint(1));
    e.ed.setCursorPosition(0, 0);
    e.ed.insert(QStringLiteral("new\nnew\n"));
    ASSERT_EQ(e.ed.GetMarksForLine(5).size(), 2);
    EXPECT_FALSE(e.ed.GetMarksForLine(5)[0].IsBookmark()) << "list order kept";
    EXPECT_TRUE(e.ed.GetMarksForLine(5)[1].IsBookmark());
    EXPECT_EQ(e.ed.Mark(2).Line, 3);
    EXPECT_TRUE(e.ed.IsPlainLine(5));
    EXPECT_TRUE(e.ed.IsPlainLine(3));
    EXPECT_FALSE(e.ed.IsPlainLine(1)) << "plain painting moved with the mark";
    e.ed.SetBookMark(1, 0, 4);
    EXPECT_EQ(e.ed.BookMarkLine(1), 4) << "setting a bookmark again moves it";
    EXPECT_EQ(e.ed.GetMarksForLine(5).size(), 1);
}

TEST(SynEdit, WordAtPosBounds)
{
    Editor e(QStringLiteral("select a.code,@qty from t\n\n  x--y\n"));
    struct Case {
        int col, line;
        const char* word;
        int start, end;
        char16_t lastNonIdent;
    };
    // The right end is looked for first, then the left, and each character tested replaces the
    // last non-identifier one, or clears it if accepted. From column 10 the right walk stops at
    // "," and the left walk then at ".", so "." remains. A delimiter gives an empty word with both
    // columns at the position; a place outside the text gives 0 for both.
    const std::vector<Case> cases = {
        {1, 1, "select", 1, 6, u' '},   // left walk stops at column 1 after an accepted call
        {4, 1, "select", 1, 6, 0},      // the left walk's last call accepted "s"
        {7, 1, "", 7, 7, u' '},         // a delimiter: empty word, columns at the position
        {9, 1, "", 9, 9, u'.'},
        {10, 1, "code", 10, 13, u'.'},
        {15, 1, "", 15, 15, u'@'},      // "@" is no identifier character of the standard dialect
        {16, 1, "qty", 16, 18, u'@'},
        {25, 1, "t", 25, 25, u' '},
        {26, 1, "", 26, 26, 0},         // just past the end: character 0
        {27, 1, "", 0, 0, 0},           // beyond that: outside the text
        {1, 2, "", 0, 0, 0},            // empty line
        {1, 9, "", 0, 0, 0},            // no such line
        {4, 3, "x--y", 3, 6, u' '},     // "-" is an identifier character of the standard dialect
    };
    for (const Case& c : cases) {
        // The start, the end and the last character are kept in the editor by this call, so they
        // must be read before the next one.
        const QString w = e.ed.WordAtPosBounds(QPoint(c.col, c.line));
        const std::string where = std::to_string(c.col) + "," + std::to_string(c.line);
        EXPECT_EQ(w.toStdString(), c.word) << where;
        EXPECT_EQ(e.ed.WordStartCol(), c.start) << where;
        EXPECT_EQ(e.ed.WordEndCol(), c.end) << where;
        EXPECT_EQ(e.ed.LastNonIdentChar().unicode(), c.lastNonIdent) << where;
    }
}

TEST(SynEdit, ColumnsCountCharactersNotBytes)
{
    Editor e(QStringLiteral("print '中文';\nselect 名称 from t\n"));
    struct Case {
        int bytePos;
        QPoint columnLine;
    };
    // "print '" is 7 bytes, each Chinese character 3.
    const std::vector<Case> cases = {
        {0, {1, 1}}, {7, {8, 1}}, {10, {9, 1}}, {13, {10, 1}}, {14, {11, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e.ed.PositionToColumnLine(c.bytePos), c.columnLine) << c.bytePos;
        EXPECT_EQ(e.ed.ColumnLineToPosition(c.columnLine), c.bytePos) << c.bytePos;
    }
    e.ed.SetCaretXY(QPoint(10, 2));
    EXPECT_EQ(e.ed.CaretXY(), QPoint(10, 2));
    EXPECT_EQ(e.ed.ColumnLineToPosition(QPoint(99, 1)), e.ed.ColumnLineToPosition(QPoint(12, 1)))
        << "a column beyond the line is its end";
    EXPECT_EQ(e.ed.WordAtPosBounds(QPoint(8, 2)), QString()) << "a Chinese character is no identifier character";
    EXPECT_EQ(e.ed.WordAtPosBounds(QPoint(12, 2)), QStringLiteral("from"));
    // Seven characters, the two Chinese ones and a blank come before "from", hence 11; counted in
    // bytes it would be 15.
    EXPECT_EQ(e.ed.WordStartCol(), 11);
}
