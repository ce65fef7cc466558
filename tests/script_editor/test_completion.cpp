// The completion popup: the SQL context of the caret, the lists it offers,
// typing into a served editor, and the items of a real table.

#include "script/editor/completion.h"
#include "script/editor/sql_catalog.h"
#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include "support/db.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace rvs;

namespace {

// The options the script editor's window gives the popup.
constexpr TSynCompletionOptions window_options = sco(scoLimitToMatchedText) | sco(scoUsePrettyText)
    | sco(scoConsiderWordBreakChars) | sco(scoCompleteWithTab) | sco(scoCompleteWithEnter);

// Hosts one SQL editor with the popup attached, plus a fake host that answers from items and logs
// each request in asked. The callback captures this, so a Fixture has to stay where it was built.
// The window owns ed as its Qt parent; comp is declared after the window, so it is destroyed
// before the editor goes.
struct Fixture {
    QWidget window;
    TSynSQLSyn syn;
    TSynEdit* ed;
    TSynCompletionProposal comp;
    std::map<QString, QString> items; // host's answers by title
    std::vector<std::string> asked;

    Fixture()
    {
        ed = new TSynEdit(&window);
        ed->resize(600, 300);
        window.resize(600, 300);
        ed->SetHighlighter(&syn);
        // The highlighter knows "t" as a table, but tableList and items below leave it out. That
        // gives the tests a table that resolves while the host has no columns for it.
        syn.SetTableNames({QStringLiteral("item"), QStringLiteral("u"), QStringLiteral("t")});
        syn.SetProcedureNames({QStringLiteral("p_add")});
        comp.Options = window_options;
        comp.tableList = QStringList{QStringLiteral("item"), QStringLiteral("u")};
        comp.OnGetTableItems = [this](const QString& title, TtkTokenKind kind, QString& answer) {
            // The answer is logged before it is overwritten, because on entry it carries the
            // request: a refresh arrives here with "rest=yes" in it. The log entry reads
            // title/kind/request, with the kind as a number.
            asked.push_back(title.toStdString() + "/" + std::to_string(kind) + "/" + answer.toStdString());
            const auto it = items.find(title);
            // A title missing from items gets a null string, which is how a host without columns
            // for a name looks to the popup. The lookup is case-sensitive.
            answer = it == items.end() ? QString() : it->second;
        };
        items[QStringLiteral("item")] = QStringLiteral("code\nqty\nprice");
        items[QStringLiteral("u")] = QStringLiteral("k\nm");
        comp.SetEditor(ed);
    }
    // Text with "|" at the caret.
    void setText(const QString& withCaret)
    {
        // The text must contain a "|"; its index is both the caret position and the character to
        // take out.
        const int at = int(withCaret.indexOf(u'|'));
        QString text = withCaret;
        text.remove(at, 1);
        ed->setText(text);
        const QString before = withCaret.left(at);
        const int line = int(before.count(u'\n')) + 1;
        // Columns are 1-based. Without a line break before the caret lastIndexOf gives -1, so
        // "print |" has at = 6 and column 7. In "a\nb|" at is 3 and the break is at 1, which gives
        // column 2.
        const int col = at - int(before.lastIndexOf(u'\n'));
        ed->SetCaretXY(QPoint(col, line));
        // Names on the line being edited are held back until flushed, so without this call the
        // variable list could lack those of the caret's line.
        ed->FlushNameChanges();
    }
    void activate()
    {
        // Shows the window and moves the focus to the editor, for tests that send real keys. The
        // result of the wait is dropped, so a test that depends on activation has to assert it
        // itself.
        window.show();
        QApplication::setActiveWindow(&window);
        ed->setFocus();
        (void)QTest::qWaitForWindowActive(&window);
    }
};

// An empty list gives "", so a table row expecting "" means that nothing is offered.
std::string joined(const QStringList& l) { return l.join(u',').toStdString(); }

} // namespace

// Runs the popup's steps by hand without showing it: set caret and trigger, let PrepareProposal()
// find the typed word, title and start column, then build the list and narrow it by that word.
TEST(Completion, PrepareAndResolve)
{
    struct Case {
        const char* what;
        const char* text; // "|" is the caret; the trigger has not been inserted yet
        // 0 stands for the shortcut, which has no character of its own and is passed on as a null
        // QChar.
        char16_t trigger;
        const char* title;
        TtkTokenKind kind; // of the title, when there is one
        const char* typed;
        // 0 leaves the column unchecked. The others count the trigger as if it were already in the
        // text: in the first row the caret is at column 31, the dot will take that place, and
        // completion starts at 32.
        int start; // completion start column
        const char* shown;
    };
    // With a letter as trigger the word starts before the caret: "co" at column 26 plus "d" gives
    // "cod" starting at 26. After a dot or comma the word is empty and the whole list is shown.
    // Rows with an empty title fall back to the general lists, or to nothing inside a string.
    const std::vector<Case> cases = {
        {"alias after where", "select a.x from item a where a|", u'.', "item", tkTableName, "", 32,
         "code,qty,price"},
        {"host without items: the general lists", "set @v = 1;\nselect a.x from t a where a|", u'.', "", tkTableName,
         "", 29, "item,u,@v"},
        {"dot after a keyword", "set @v = 1;\nselect|", u'.', "", tkComment, "", 7, "@v"},
        {"dot after a procedure", "set @v = 1;\nexecute p_add|", u'.', "", tkComment, "", 14, "@v"},
        {"dot after a table name", "select item|", u'.', "item", tkTableName, "", 13, "code,qty,price"},
        {"a column typed in a where clause", "select * from item where co|", u'd', "item", tkTableName, "cod", 26,
         "code"},
        {"the alias of an enclosing statement", "select * from item b where b.code in (select k from u where b|",
         u'.', "item", tkTableName, "", 63, "code,qty,price"},
        {"an alias at another parenthesis depth", "select * from (select k from u b) x where b|", u'.', "",
         tkComment, "", 45, ""},
        {"a semicolon ends the search", "select * from u where k = 1;\n it|", u'e', "", tkComment, "ite", 2,
         "item"},
        {"inside a string", "print '|", u'x', "", tkComment, "", 0, ""},
        {"typing a quote", "print |", u'\'', "", tkComment, "", 0, ""},
        {"variables while typing", "set @abc = 1;\nset @abd = 2;\nprint @ab|", u'c', "", tkComment, "@abc", 7,
         "@abc"},
        {"a comma after a select list without from", "select code|", u',', "", tkComment, "", 13, "item,u"},
        {"a comma in a select list", "select code| from item", u',', "item", tkTableName, "", 13,
         "code,qty,price"},
        {"the shortcut after where", "select * from item where |", 0, "item", tkTableName, "", 26,
         "code,qty,price"},
        {"set finds the updated table", "update u set |", u'k', "u", tkTableName, "k", 14, "k"},
        {"join on", "select * from item i join u x on x|", u'.', "u", tkTableName, "", 36, "k,m"},
    };
    for (const Case& c : cases) {
        // A new fixture for each row keeps the variables and title of one text out of the next.
        Fixture f;
        f.setText(QString::fromUtf8(c.text));
        // Has to come before PrepareProposal(), which adds this character to the word left of the
        // caret.
        f.comp.SetTriggerChar(c.trigger ? QChar(c.trigger) : QChar());
        const QString typed = f.comp.PrepareProposal(f.ed);
        EXPECT_EQ(f.comp.Title.toStdString(), c.title) << c.what;
        // The kind has a meaning only together with a title, so the value in rows without one is a
        // filler.
        if (*c.title) {
            EXPECT_EQ(f.comp.Title_kind, c.kind) << c.what;
        }
        EXPECT_EQ(typed.toStdString(), c.typed) << c.what;
        if (c.start) {
            EXPECT_EQ(f.comp.CompletionStart(), c.start) << c.what;
        }
        QStringList shown = f.comp.BuildItemList();
        // An empty list is compared as it stands. Otherwise the typed word narrows it: "cod"
        // leaves "code" out of "code,qty,price".
        if (!shown.isEmpty())
            shown = f.comp.MatchedItems(typed);
        EXPECT_EQ(joined(shown), c.shown) << c.what;
    }
}

// Calls the resolution directly, with the word and column given by the row instead of taken from
// the editor. This separates finding the table from finding the typed word.
TEST(Completion, ResolveSqlContextTitles)
{
    struct Case {
        const char* text;
        // It may differ from the caret, which setText() puts at the end. In "insert into item"
        // column 12 is the blank before the table name, and the name after it is still found.
        int col; // position given to the resolution (the caret's line)
        const char* word;
        char16_t trigger;
        const char* title;
    };
    // The rows cover an alias, the second table of a comma list, and clauses with no word at all.
    // In the last one the semicolon has ended the statement before, and the title is the dot
    // itself.
    const std::vector<Case> cases = {
        {"select x.a from item x where x", 30, "x", u'.', "item"},
        {"select * from item x, u y where y", 33, "y", u'.', "u"},
        {"delete from item where ", 23, "", 0, "item"},
        {"select * from item group by ", 28, "", 0, "item"},
        {"insert into item", 12, "", 0, "item"},
        {"select * from t1 a where a", 26, "a", u'.', "t1"}, // the word before the alias, whatever its kind
        {"select 1;\n.", 1, "", u'.', "."},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.setText(QString::fromUtf8(c.text) + u'|');
        // Passed because the call needs a variable for the kind; the value that comes back is not
        // checked here.
        TtkTokenKind k = tkComment;
        QString title;
        f.comp.ResolveSqlContext(f.ed, c.col, f.ed->CaretXY().y(), false, k, title, QString::fromUtf8(c.word),
                                 c.trigger ? QChar(c.trigger) : QChar());
        EXPECT_EQ(title.toStdString(), c.title) << c.text;
    }
}

// Follows the variable list through edits. The popup counts each name's occurrences, ignoring
// case, and drops a name when its count reaches zero.
TEST(Completion, VariablesFollowTheText)
{
    Fixture f;
    f.setText(QStringLiteral("set @abc = 1;\nprint @abc;\nprint @x, y|\n"));
    EXPECT_EQ(joined(f.comp.ParamList()), "@abc,@x") << "identifiers are no variables";
    EXPECT_EQ(f.comp.ParamCount(QStringLiteral("@ABC")), 2);
    // Selection lines and columns are 0-based. This takes the second line with its break, so one
    // of the two @abc goes and the count falls from 2 to 1.
    f.ed->setSelection(1, 0, 2, 0);
    f.ed->removeSelectedText();
    f.ed->FlushNameChanges();
    EXPECT_EQ(f.comp.ParamCount(QStringLiteral("@abc")), 1);
    // The 13 characters are the whole of "set @abc = 1;", which holds the last @abc.
    f.ed->setSelection(0, 0, 0, 13);
    f.ed->replaceSelectedText(QStringLiteral("set @other = 1;"));
    f.ed->FlushNameChanges();
    // The list keeps the order in which names were added, not their order in the text: @other
    // stands on the first line but comes after @x.
    EXPECT_EQ(joined(f.comp.ParamList()), "@x,@other") << "the last occurrence deleted takes the name away";

    // Firebird's dialect keeps the names ending in "$".
    TSynCompletionProposal ib;
    TSynSQLSyn fb;
    fb.SetSQLDialect(sqlInterbase6);
    // The arguments are name, line, highlighter and count. Under this dialect "@a" is refused, and
    // so are a bare "$" and a name with a count of 0. Without a highlighter there is no dialect to
    // ask, and "plain" is taken.
    ib.AddParamName(QStringLiteral("@a"), 0, &fb, 1);
    ib.AddParamName(QStringLiteral("v$"), 0, &fb, 1);
    ib.AddParamName(QStringLiteral("$"), 0, &fb, 1);
    ib.AddParamName(QStringLiteral("w$"), 0, &fb, 0);
    ib.AddParamName(QStringLiteral("plain"), 0, nullptr, 1);
    EXPECT_EQ(joined(ib.ParamList()), "v$,plain");
}

// Drives the popup with real key events, so each step depends on the text and caret left by the
// one before.
TEST(Completion, TypingOpensMatchesAndCompletes)
{
    Fixture f;
    f.activate();
    // Stops the test here if the platform did not activate the window, instead of letting the key
    // steps below fail for that reason.
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    f.setText(QStringLiteral("set @abc = 1;\nset @abd = 2;\nprint |"));
    QTest::keyClicks(f.ed, QStringLiteral("@ab"));
    ASSERT_TRUE(f.comp.Active());
    EXPECT_EQ(joined(f.comp.ShownItems()), "@abc,@abd");
    QTest::keyClick(f.ed, Qt::Key_D);
    EXPECT_EQ(joined(f.comp.ShownItems()), "@abd");
    QTest::keyClick(f.ed, Qt::Key_Backspace);
    EXPECT_EQ(joined(f.comp.ShownItems()), "@abc,@abd");
    // Down moves from @abc to @abd, and Return replaces the typed part: the line becomes "print
    // @abd", not "print @ab@abd".
    QTest::keyClick(f.ed, Qt::Key_Down);
    QTest::keyClick(f.ed, Qt::Key_Return);
    EXPECT_FALSE(f.comp.Active());
    EXPECT_EQ(f.ed->LineText(3), QStringLiteral("print @abd"));

    // No match closes the popup; Escape closes it too.
    QTest::keyClicks(f.ed, QStringLiteral(" @q"));
    EXPECT_FALSE(f.comp.Active());
    QTest::keyClick(f.ed, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(f.comp.Active()) << "nothing starts with @q";

    // A table's items after its name and a dot, in position order.
    f.setText(QStringLiteral("select * from item where item|"));
    QTest::keyClick(f.ed, Qt::Key_Period);
    ASSERT_TRUE(f.comp.Active());
    EXPECT_EQ(f.comp.Form()->TitleLabel()->text(), QStringLiteral("item"));
    EXPECT_EQ(joined(f.comp.ShownItems()), "code,qty,price");
    QTest::keyClicks(f.ed, QStringLiteral("q"));
    EXPECT_EQ(joined(f.comp.ShownItems()), "qty");
    // Tab completes as well, through scoCompleteWithTab. The word being replaced starts after the
    // dot, so "item." stays.
    QTest::keyClick(f.ed, Qt::Key_Tab);
    EXPECT_EQ(f.ed->LineText(1), QStringLiteral("select * from item where item.qty"));

    // A dot typed while the popup is open ends the word and opens it again.
    f.items[QStringLiteral("t")] = QStringLiteral("x\ny\nz");
    // The highlighter already knows "t"; this puts it into the offered names too, and the items
    // entry gives it columns for the step after the dot.
    f.comp.tableList << QStringLiteral("t");
    f.setText(QStringLiteral("select * from t where |"));
    QTest::keyClick(f.ed, Qt::Key_T);
    ASSERT_TRUE(f.comp.Active());
    EXPECT_EQ(joined(f.comp.ShownItems()), "t");
    QTest::keyClick(f.ed, Qt::Key_Period);
    ASSERT_TRUE(f.comp.Active());
    EXPECT_EQ(joined(f.comp.ShownItems()), "x,y,z");

    // "全部获取": every item, qualified after the first.
    f.comp.Form()->CheckAllAction()->trigger();
    // The text already ends in "t.", so the first item goes in bare and the others bring their own
    // "t.".
    EXPECT_EQ(f.ed->LineText(1), QStringLiteral("select * from t where t.x,t.y,t.z"));
}

TEST(Completion, RefreshAsksTheHostAgain)
{
    Fixture f;
    f.activate();
    f.setText(QStringLiteral("select * from item where |"));
    f.comp.ActivateCompletion(f.ed);
    ASSERT_TRUE(f.comp.Active());
    // The host's answer changes while the popup is open, so a list of four can only come from a
    // new request.
    f.items[QStringLiteral("item")] = QStringLiteral("code\nqty\nprice\nnote");
    // Drops the requests made while opening, so that the count below covers the refresh alone.
    f.asked.clear();
    f.comp.Form()->RefreshItemAction()->trigger();
    ASSERT_EQ(f.asked.size(), 1u);
    // The middle part is the numeric value of the title's TtkTokenKind, so renumbering that enum
    // changes this text.
    EXPECT_EQ(f.asked[0], "item/17/rest=yes");
    EXPECT_EQ(joined(f.comp.ShownItems()), "code,qty,price,note");
    // The click goes to the viewport because a scroll area receives its mouse events there.
    QTest::mouseClick(f.ed->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(f.comp.Active()) << "a click into the text closes the list";
}

TEST(Completion, ReadOnlyEditorAndShortcutTrigger)
{
    Fixture f;
    f.activate();
    f.setText(QStringLiteral("print @abc, @a|"));
    f.ed->setReadOnly(true);
    QTest::keyClick(f.ed, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(f.comp.Active());
    f.ed->setReadOnly(false);
    // A key typed earlier is not taken into the word by the shortcut.
    f.comp.SetTriggerChar(u'z');
    QTest::keyClick(f.ed, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(f.comp.Active());
    // With the leftover "z" taken in, the word would be "@az" and nothing would match.
    EXPECT_EQ(f.comp.CurrentString(), QStringLiteral("@a"));
    // "@a" under the caret is listed itself, since setText() flushed it into the variable names.
    EXPECT_EQ(joined(f.comp.ShownItems()), "@abc,@a");
}

// A real database: names for the highlighter and the lists, a table's
// columns and a procedure's parameters in position order.
class CompletionDb : public testsupport::DbTest {};

// Checks SqlCatalog against a live schema first, then its cached items, and last the popup fed
// from it. The order matters: later parts rely on lists read and columns added earlier.
TEST_F(CompletionDb, ColumnsOfARealTable)
{
    conn->execute(QStringLiteral("create table item (code varchar(10) not null primary key, qty integer, "
                                 "price numeric(15,2))"));
    conn->execute(QStringLiteral("create view v_item as select code, qty from item"));
    // Quoted names must come back with their case kept, while the unquoted "plain" beside them
    // comes back in lower case.
    conn->execute(QStringLiteral("create table \"MixedCase\" (\"Mixed\" integer, plain integer)"));
    conn->execute(QStringLiteral("create procedure p_add (a integer, b integer) returns (s integer, d integer) "
                                 "as begin s = a + b; d = a - b; end"));
    conn->execute(QStringLiteral("create function f_tax (a integer) returns integer as begin return a; end"));

    SqlCatalog catalog(conn.get());
    // Views are listed along with the tables.
    EXPECT_EQ(joined(catalog.TableNames()), "item,MixedCase,v_item");
    EXPECT_EQ(joined(catalog.ProcedureNames()), "p_add");
    EXPECT_EQ(joined(catalog.FunctionNames()), "f_tax");

    struct Case {
        const char* title;
        TtkTokenKind kind;
        const char* items;
    };
    // An unquoted name is found in either case, and a procedure lists its inputs before its
    // outputs. A title that matches nothing, even one too long for a name or with a quote in it,
    // gives an empty list and no error.
    const std::vector<Case> cases = {
        {"item", tkTableName, "code\nqty\nprice"},
        {"ITEM", tkTableName, "code\nqty\nprice"},
        {"v_item", tkTableName, "code\nqty"},
        {"MixedCase", tkTableName, "Mixed\nplain"},
        {"p_add", tkProcedure, "a\nb\ns\nd"},
        {"nothing", tkTableName, ""},
        {"a_name_much_longer_than_any_name_the_database_can_hold", tkTableName, ""},
        {"x' or 1=1 --", tkTableName, ""},
    };
    for (const Case& c : cases) {
        // Starts empty for each row, because GetTableItems() reads the incoming text as a request
        // before it writes the answer.
        QString items;
        catalog.GetTableItems(QString::fromUtf8(c.title), c.kind, items);
        EXPECT_EQ(items.toStdString(), c.items) << c.title;
    }

    // Items are kept until asked for anew.
    conn->execute(QStringLiteral("alter table item add note varchar(40)"));
    QString items;
    // The loop above has already read this table, so an empty request returns the kept three
    // columns although the table now has four.
    catalog.GetTableItems(QStringLiteral("item"), tkTableName, items);
    EXPECT_EQ(items, QStringLiteral("code\nqty\nprice"));
    items = QStringLiteral("rest=yes");
    catalog.GetTableItems(QStringLiteral("item"), tkTableName, items);
    EXPECT_EQ(items, QStringLiteral("code\nqty\nprice\nnote"));

    // The editor with these names: an alias resolved to the real table.
    TSynSQLSyn syn;
    syn.SetTableNames(catalog.TableNames());
    syn.SetProcedureNames(catalog.ProcedureNames());
    syn.SetFunctionNames(catalog.FunctionNames());
    TSynEdit ed;
    ed.SetHighlighter(&syn);
    TSynCompletionProposal comp;
    comp.Options = window_options;
    comp.SetEditor(&ed);
    // Passing i by reference in both directions lets a request such as "rest=yes" reach the
    // catalog and the answer come back.
    comp.OnGetTableItems = [&catalog](const QString& t, TtkTokenKind k, QString& i) { catalog.GetTableItems(t, k, i); };
    ed.setText(QStringLiteral("select a.code from item a where a"));
    // The text has 33 characters, so column 34 is just behind the last "a", where the dot would be
    // typed.
    ed.SetCaretXY(QPoint(34, 1));
    comp.SetTriggerChar(u'.');
    comp.PrepareProposal(&ed);
    EXPECT_EQ(comp.Title, QStringLiteral("item"));
    // "note" is included because the "rest=yes" call above replaced the kept list.
    EXPECT_EQ(joined(comp.BuildItemList()), "code,qty,price,note");
    EXPECT_EQ(syn.IdentKind(u"f_tax"), tkFunction);
}
