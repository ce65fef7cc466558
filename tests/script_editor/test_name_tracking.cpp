// Name tracking: the reports the editor gives as its text changes.

#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rvs;

namespace {

struct Tracked {
    TSynSQLSyn syn;
    TSynEdit ed;
    std::vector<std::string> reports;
    explicit Tracked(const QString& text, bool highlighter = true)
    {
        if (highlighter)
            ed.SetHighlighter(&syn);
        ed.setText(text);
        ed.OnAddName = [this](const QString& n, int line, TSynSQLSyn*, int count) {
            reports.push_back("+" + n.toStdString() + "@" + std::to_string(line) + "x" + std::to_string(count));
        };
        ed.OnRemoveName = [this](const QString& n, int line, TSynSQLSyn*, int count) {
            reports.push_back("-" + n.toStdString() + "@" + std::to_string(line) + "x" + std::to_string(count));
        };
    }
    // The reports so far, the changes of the line being edited included.
    std::string take()
    {
        // Changes of the line being edited are held back until flushed; without this a test would
        // miss its latest edit.
        ed.FlushNameChanges();
        std::string s;
        for (const std::string& r : reports)
            s += (s.empty() ? "" : " ") + r;
        // Each call returns just what was reported since the one before.
        reports.clear();
        return s;
    }
    // Replaces the text of a whole line (without its break).
    void replaceLine(int line, const QString& text)
    {
        // Takes a 1-based line, while selections count from 0. The break stays outside the
        // selection, so the next line does not move up unless the new text brings breaks of its
        // own.
        ed.setSelection(line - 1, 0, line - 1, int(ed.LineText(line).toUtf8().size()));
        ed.replaceSelectedText(text);
    }
};

} // namespace

TEST(NameTracking, SwitchingOnReportsEveryName)
{
    // The comment runs over the line end and hides @hidden and "still". The doubled quote does not
    // end the string, so @no stays inside it. Keywords are not reported.
    Tracked t(QStringLiteral("select @a, x from t /* @hidden\n still */ where @b = 'it''s @no'\n"));
    t.ed.SetTrackNames(true);
    EXPECT_EQ(t.take(), "+@a@0x1 +x@0x1 +t@0x1 +@b@1x1");
}

TEST(NameTracking, Reports)
{
    struct Case {
        const char* what;
        const char* text;
        int line; // 1-based line the edit works on
        const char* edit; // r: replace the line with arg; d: delete the line; i: insert arg before the line; u: undo
        const char* arg;
        const char* reports;
    };
    // A report is the difference between old and new line: going from one @a to two gives x1, not
    // x2. Names whose count stays the same are left out. Only the edited text is compared, so
    // opening a comment on the first line reports nothing for @x on the second.
    const std::vector<Case> cases = {
        {"one @a becomes two: one added", "set @a = 1\nprint @b\n", 1, "r", "set @a = @a + 1", "+@a@0x1"},
        {"a name replaced", "set @a = 1\n", 1, "r", "set @c = 1", "-@a@0x1 +@c@0x1"},
        {"counting is case-insensitive", "set @a = 1\n", 1, "r", "set @A = @a", "+@A@0x1"},
        {"deleting a line removes its names", "x\nset @a = @b\ny\n", 2, "d", "", "-@a@1x1 -@b@1x1"},
        {"inserting lines adds their names", "x\ny\n", 2, "i", "print @p\nprint @q\n", "+print@1x1 +@p@1x1 +print@2x1 +@q@2x1"},
        {"a line break inside a line", "set @a = @b\n", 1, "r", "set @a\n= @b", "-@a@0x1 -@b@0x1 +@a@0x1 +@b@1x1"},
        {"a comment opened on the line", "a\n@x\n", 1, "r", "/* a",
         "-a@0x1"},
        {"names inside strings and comments do not count", "print 'x'\n", 1, "r", "print '@s' -- @t", ""},
    };
    for (const Case& c : cases) {
        Tracked t(QString::fromUtf8(c.text));
        t.ed.SetTrackNames(true);
        // Switching on has reported every name of the text; dropping those leaves the edit's own
        // reports.
        t.take();
        const std::string e = c.edit;
        if (e == "r") {
            t.replaceLine(c.line, QString::fromUtf8(c.arg));
        } else if (e == "d") {
            // Ends at the start of the next line, so the break goes too and the line disappears.
            t.ed.setSelection(c.line - 1, 0, c.line, 0);
            t.ed.removeSelectedText();
        } else if (e == "i") {
            t.ed.setCursorPosition(c.line - 1, 0);
            t.ed.insert(QString::fromUtf8(c.arg));
        }
        EXPECT_EQ(t.take(), c.reports) << c.what;
    }
}

TEST(NameTracking, UndoReportsTheReverse)
{
    Tracked t(QStringLiteral("set @a = 1\n"));
    t.ed.SetTrackNames(true);
    t.take();
    t.replaceLine(1, QStringLiteral("set @z = 1"));
    EXPECT_EQ(t.take(), "-@a@0x1 +@z@0x1");
    // Undo passes through the same comparison as typing, so removals again come before additions.
    t.ed.undo();
    EXPECT_EQ(t.take(), "-@z@0x1 +@a@0x1");
}

// Both conditions are needed: off has a highlighter but tracking was not switched on, bare has
// tracking but no highlighter to tell names from other text.
TEST(NameTracking, NothingWithoutTrackingOrHighlighter)
{
    Tracked off(QStringLiteral("set @a = 1\n"));
    off.replaceLine(1, QStringLiteral("set @b = 1"));
    EXPECT_EQ(off.take(), "");

    Tracked bare(QStringLiteral("set @a = 1\n"), false);
    bare.ed.SetTrackNames(true);
    bare.replaceLine(1, QStringLiteral("set @b = 1"));
    EXPECT_EQ(bare.take(), "");
}
