// The debugger window on real stored objects of an embedded business
// database: sessions, steps, grids, result pages, messages, errors, the close
// guard, breakpoints, stepped-into calls, the stop key, saving in both store
// modes, the export read back by openpyxl, the replace question.

#include "../script/test_object_store_fixture.h"

#include "script/debugger/debug_window.h"
#include "script/debugger/xlsx_export.h"
#include "script/editor/completion.h"
#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include "platform/data/clientdataset.h"
#include "platform/data/field.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMainWindow>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include "platform/grid/grid_view.h"
#include "support/python_workbooks.h"
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using rvs::TF_debug;

// Fixture for the tests below: a small table, a debugger window opened on a stored procedure, and
// readers for what its grids show. The tests call the window's click handlers directly or send
// real keys. In both cases they judge the outcome by debug_state, the marked line and the message
// text.
class DebugWindowTest : public objtest::EngineDbTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since everything after it works on the connection in
        // Dm_Data.
        EngineDbTest::SetUp();
        TF_debug::install();
        rv::msg::set_hook(nullptr);
        auto& c = Dm_Data->morvi_erp;
        // The drop fails when no earlier test left the table behind, so its error is swallowed.
        // The create below stands outside the try, so a real database failure still fails the
        // test.
        try {
            c.execute(QStringLiteral("drop table t_dbg"));
        } catch (const rv::Error&) {
        }
        // Two rows with known values. Several expectations rest on them: the row count 2, the
        // affected-row message of the update, and the exported sheet.
        c.execute(QStringLiteral("create table t_dbg (id integer, nm varchar(20), amt numeric(18,2))"));
        c.execute(QStringLiteral("insert into t_dbg values (1, '甲', 12.50)"));
        c.execute(QStringLiteral("insert into t_dbg values (2, 'b', 3.25)"));
    }

    // The hooks outlive a single test, and the tests set them to lambdas that capture locals by
    // reference. Left in place, they would let a later test call into a stack frame that is gone.
    void TearDown() override
    {
        TF_debug::nested_opened_hook = nullptr;
        TF_debug::save_file_hook = nullptr;
        rvs::TConfirmReplaceDialog::answer_hook = nullptr;
        rvs::set_debug_window_factory(nullptr);
        rvs::set_debug_idle_hook(nullptr);
        // The base goes down last, the reverse of SetUp, after the hooks have been released.
        EngineDbTest::TearDown();
    }

    // A window on a stored object with a session begun.
    std::unique_ptr<TF_debug> open(const QString& name)
    {
        // The record returned here is what the window later gives back as entry(). A window for an
        // object not stored yet is made with a null record instead.
        rvs::Tfun_rec* f = rvs::fun_get(name, name, &Dm_Data->morvi_erp, QString());
        auto w = std::make_unique<TF_debug>(f, name, false);
        // Without this right save_object() refuses with a message, so the saving tests need it set
        // before they begin.
        w->can_save = true;
        w->show();
        // On return debug_state is "debug" but nothing has run: no line is marked until the first
        // step or continue, and parameters can still be filled in.
        w->p_beg_debugClick();
        return w;
    }

    // The session ended and the editor focused in the active window, as a
    // user about to type finds it.
    static void ready_for_typing(TF_debug* w)
    {
        // The session is ended first because save_object() returns false while one is open, and
        // the tests using this helper edit or save the text.
        w->p_end_debugClick();
        QApplication::setActiveWindow(w);
        w->edt_text->setFocus();
        // A failed ASSERT_ leaves just this helper. A test that must stop as well wraps the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    static QString cell(rv::ClientDataset* ds, const QString& var, const char* field = "var_value")
    {
        if (!ds->locate(QStringLiteral("var_no"), var))
            return QStringLiteral("<none>");
        return ds->fieldByName(QLatin1String(field))->asString();
    }

    // Sets a parameter through the dataset, bypassing the grid and its cell editors; the tests
    // about typing go through the grid instead. It returns void because ASSERT_ macros need that.
    static void type_input(TF_debug* w, const QString& var, const QString& value)
    {
        ASSERT_TRUE(w->dbc_input->locate(QStringLiteral("var_no"), var));
        w->dbc_input->edit();
        w->dbc_input->fieldByName(QStringLiteral("var_value"))->setAsString(value);
        w->dbc_input->post();
    }

    // The captions of the lower pages from left to right, so that one comparison checks their
    // number, names and order.
    static QStringList tabs(TF_debug* w)
    {
        QStringList t;
        for (int i = 0; i < w->pgc_bottom->count(); ++i)
            t << w->pgc_bottom->tabText(i);
        return t;
    }
};

const char* const p_dbg = "create procedure p_dbg (@n int, @out int output) as\n"  // 1
                          "declare @i int\n"                                          // 2
                          "set @i = 0\n"                                              // 3
                          "while @i < @n\n"                                           // 4
                          "begin\n"                                                   // 5
                          "  set @i = @i + 1\n"                                       // 6
                          "end\n"                                                     // 7
                          "set @out = @i * 10\n"                                      // 8
                          "select id, nm, amt from t_dbg order by id\n"               // 9
                          "select count(*) as c from t_dbg\n"                         // 10
                          "update t_dbg set nm = nm where id > 0\n"                   // 11
                          "print 'done'";                                             // 12

// Follows one run of p_dbg from the first step to its end, then begins a second session to see
// that the breakpoint has survived and the run starts from the top.
TEST_F(DebugWindowTest, StepsShowTheVariablesAtEachPause)
{
    put("p_dbg", QString::fromUtf8(p_dbg));
    auto w = open("p_dbg");
    ASSERT_EQ(w->debug_state.toStdString(), "debug");
    // The number in brackets is the call depth: 0 for a window opened directly, 1 for the callee's
    // window in the trace-into test.
    EXPECT_EQ(w->windowTitle().toStdString(), "p_dbg(0)");
    EXPECT_EQ(cell(w->dbc_input, "@n", "var_nm").toStdString(), "");
    EXPECT_EQ(cell(w->dbc_local, "@i").toStdString(), "");
    type_input(w.get(), "@n", "2");

    // F8 from the start: line, @i and @n at each pause
    QStringList seen;
    for (int i = 0; i < 12 && w->debug_state == "debug" && w->edt_text->ExecLine() != 9; ++i) {
        w->p_stepClick();
        seen << QStringLiteral("%1:%2").arg(w->edt_text->ExecLine()).arg(cell(w->dbc_local, "@i"));
    }
    EXPECT_EQ(seen.join(" ").toStdString(), "2: 3: 4:0 5:0 6:0 4:1 5:1 6:1 4:2 8:2 9:2");
    EXPECT_EQ(cell(w->dbc_input, "@out").toStdString(), "20");
    EXPECT_EQ(cell(w->dbc_input, "@n").toStdString(), "2");

    // a breakpoint on the print, then continue: both selects and the update run
    w->gutter_click(12);
    w->p_continueClick();
    EXPECT_EQ(w->edt_text->ExecLine(), 12);
    // The variables and messages pages come first, followed by one data page for each select that
    // has run.
    EXPECT_EQ(tabs(w.get()).join(",").toStdString(), "变量,消息,数据1,数据2");
    ASSERT_EQ(w->result_grids().size(), 2);
    // Row 0 is id 1 and row 1 is id 2 because the select orders by id, so the cells can be checked
    // by position.
    QAbstractItemModel* first = w->result_grids()[0]->model();
    EXPECT_EQ(first->rowCount(), 2);
    EXPECT_EQ(first->data(first->index(0, 1)).toString().toStdString(), "甲");
    EXPECT_EQ(first->data(first->index(1, 2)).toString().toStdString(), "3.25");
    // The line comes from the update, which touches both rows. The two selects add no message of
    // their own, and the print is still waiting.
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "影响行数:2");

    // the last step ends the run and the session; the breakpoint stays
    w->p_continueClick();
    // An empty debug_state means no session is open; reaching the end of the procedure closes it
    // without a call to p_end_debugClick().
    EXPECT_EQ(w->debug_state.toStdString(), "");
    EXPECT_EQ(w->edt_text->ExecLine(), -1);
    EXPECT_TRUE(w->edt_text->FirstMarkIsBreakpoint(12));
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "影响行数:2\ndone");
    // The end of the run has to undo what the session set up in the engine: the call depth goes
    // back to 0 and the engine no longer points at this window for its messages.
    EXPECT_EQ(w->entry()->depth, 0);
    EXPECT_EQ(rvs::engine().msg_form, nullptr);
    // a new session starts from the top again
    w->p_beg_debugClick();
    w->p_continueClick();
    EXPECT_EQ(w->edt_text->ExecLine(), 12);
    w->p_end_debugClick();
    EXPECT_EQ(w->debug_state.toStdString(), "");
    EXPECT_EQ(w->edt_text->ExecLine(), -1);
}

// Values typed into the grid of "变量" with real keys are what the run gets;
// the names are not editable there, nor anything in the local grid.
TEST_F(DebugWindowTest, ParametersTypedIntoTheInputGrid)
{
    // @a is changed before it is printed and @b is printed as it came, so the output shows both
    // that a number can be calculated with and that a Chinese text arrives whole.
    put("p_in", "create procedure p_in (@a int, @b varchar(10)) as\nset @a = @a + 1\nprint @a\nprint @b");
    auto w = open("p_in");
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTableView* t = w->grd_input->tableView();
    QAbstractItemModel* m = t->model();
    QStringList heads;
    for (int c = 0; c < m->columnCount(); ++c)
        heads << m->headerData(c, Qt::Horizontal).toString();
    // Column 2 is the value column, the one the typing below aims at.
    EXPECT_EQ(heads.join(",").toStdString(), "传入参数,参数名称,参数值");
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    QAbstractItemModel* local = w->grd_local->tableView()->model();
    // Column 2 is checked here because it is the column that can be edited in the input grid.
    EXPECT_FALSE(local->flags(local->index(0, 2)) & Qt::ItemIsEditable);

    // the first value is ended with Return, the second is still in its cell
    // editor when F5 is pressed
    struct Typed {
        // Row 0 is @a and row 1 is @b. The end key is part of the case because F5 on the second
        // row has to commit the open cell editor before the run reads the parameters.
        int row;
        const char* keys;
        Qt::Key end;
    } typed[] = {{0, "41", Qt::Key_Return}, {1, "中x", Qt::Key_F5}};
    for (const Typed& k : typed) {
        t->setFocus();
        t->setCurrentIndex(m->index(k.row, 2));
        for (QChar ch : QString::fromUtf8(k.keys)) {
            // The event is built by hand because a Chinese character has no Qt key code; the text
            // carried by the event is what the editor inserts.
            QKeyEvent press(QEvent::KeyPress, ch == u'中' ? Qt::Key_unknown : Qt::Key(ch.toUpper().unicode()),
                            Qt::NoModifier, QString(ch));
            // The focus widget is asked for again at each character: the first one opens the cell
            // editor, which takes the focus from the table.
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        QTest::keyClick(QApplication::focusWidget(), k.end);
    }
    // 41 + 1 = 42 from the value ended with Return, and the second value from the editor that was
    // still open at F5.
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "42\n中x");
    EXPECT_EQ(w->debug_state.toStdString(), "");
}

// What a user types into the input grid and what the procedure reads from
// the database come out right in the messages after F5: a numeric compared
// with a finer literal, the last bytes of a Chinese text, a timestamp that
// Firebird keeps to a ten-thousandth of a second.
TEST_F(DebugWindowTest, TypedAndFetchedValuesComeOutRightAfterF5)
{
    auto& c = Dm_Data->morvi_erp;
    // As in SetUp, a missing table is not an error here.
    try {
        c.execute(QStringLiteral("drop table t_stamp"));
    } catch (const rv::Error&) {
    }
    c.execute(QStringLiteral("create table t_stamp (id integer, t timestamp)"));
    // The fraction .9996 lies above the last whole millisecond of the year, so the way it is
    // rounded shows in every part of the date.
    c.execute(QStringLiteral("insert into t_stamp values (1, '2020-12-31 23:59:59.9996')"));
    // Each print checks one conversion. Were 4.6 brought to the scale of @q, it would become 5,
    // and 5 > 5 would print 'not more'. The last four bytes of the text begin inside a Chinese
    // character, which is why four are asked for and not three.
    put("p_vals", "create procedure p_vals (@q numeric(10,0), @s varchar(20)) as\n"
                  "declare @r varchar(20), @d datetime\n"
                  "if @q > 4.6 print 'more' else print 'not more'\n"
                  "set @r = right(@s, 4)\n"
                  "print @r\n"
                  "select @d = t from t_stamp where id = 1\n"
                  "print @d");
    auto w = open("p_vals");
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTableView* t = w->grd_input->tableView();
    QAbstractItemModel* m = t->model();
    const struct {
        int row;
        const char* keys;
    } typed[] = {{0, "5"}, {1, "中文测试abc"}};
    for (const auto& k : typed) {
        t->setFocus();
        t->setCurrentIndex(m->index(k.row, 2));
        for (QChar ch : QString::fromUtf8(k.keys)) {
            // Latin letters and digits get their key code; for the Chinese characters the event's
            // text alone has to be enough.
            const bool latin = ch.unicode() < 128;
            QKeyEvent press(QEvent::KeyPress, latin ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown,
                            Qt::NoModifier, QString(ch));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    // Both values were ended with Return, so here F5 starts the run with no cell editor left open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    // 5 > 4.6 gives "more". The byte left over from the cut character is dropped, leaving "abc".
    // Rounding .9996 to milliseconds carries through the seconds, minutes and hours into the next
    // day and year.
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "more\nabc\n2021-01-01 00:00:00.000");
    EXPECT_EQ(w->debug_state.toStdString(), "");
}

// The values typed for one run are there again when F9 begins the next
// session: not the values the run left in the grid, and not emptied.
TEST_F(DebugWindowTest, TypedParametersStayForTheNextSession)
{
    // Three kinds of parameter in one procedure: @a is typed, @b has a default, and @c is output
    // and is filled by the run. The next session must treat each in its own way.
    put("p_again", "create procedure p_again (@a int, @b varchar(10) = 'dflt', @c int output) as\n"
                   "set @a = @a + 1\nset @c = @a * 2\nprint @a\nprint @b");
    auto w = open("p_again");
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // each key goes where the focus is after the one before: the first opens the cell's editor
    const auto type = [](const char* keys) {
        for (const char* k = keys; *k; ++k)
            QTest::keyClick(QApplication::focusWidget(), *k);
    };
    QTableView* t = w->grd_input->tableView();
    t->setFocus();
    t->setCurrentIndex(t->model()->index(0, 2));
    type("41");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    // @b was not touched, so the run takes its default.
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "42\ndflt");
    // the grid shows what the run made of the parameters
    EXPECT_EQ(cell(w->dbc_input, "@a").toStdString(), "42");
    // (41 + 1) * 2 = 84, written back into the grid by the run.
    EXPECT_EQ(cell(w->dbc_input, "@c").toStdString(), "84");

    // Messages are cleared before each run so that the comparison after it sees that run alone.
    w->mem_message->clear();
    QTest::keyClick(w->edt_text, Qt::Key_F9);
    ASSERT_EQ(w->debug_state.toStdString(), "debug");
    // The value is the typed 41 and not the 42 left by the run. Keeping 42 would make each
    // repeated run count one higher.
    EXPECT_EQ(cell(w->dbc_input, "@a").toStdString(), "41");
    EXPECT_EQ(cell(w->dbc_input, "@b").toStdString(), "dflt");
    // A result is not an input: @c is empty again although the grid showed 84.
    EXPECT_EQ(cell(w->dbc_input, "@c").toStdString(), "");
    QTest::keyClick(w->edt_text, Qt::Key_F5);
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "42\ndflt");

    // a value changed before the next run is the one kept after it
    w->mem_message->clear();
    QTest::keyClick(w->edt_text, Qt::Key_F9);
    t->setFocus();
    t->setCurrentIndex(t->model()->index(1, 2));
    // F2 opens the editor on the existing text and Ctrl+A selects it, so the typed "xy" replaces
    // "dflt".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    type("xy");
    // F5 is sent to the open cell editor, so the value has to be committed both for this run and
    // for the next session.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "42\nxy");
    w->mem_message->clear();
    QTest::keyClick(w->edt_text, Qt::Key_F9);
    EXPECT_EQ(cell(w->dbc_input, "@b").toStdString(), "xy");
    QTest::keyClick(w->edt_text, Qt::Key_F5);
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "42\nxy");
}

// Three ways a command can be turned down or cut short: a parameter list that does not fit, a
// window closed during a session, and a statement the database rejects.
TEST_F(DebugWindowTest, ErrorsMissingParametersAndTheCloseGuard)
{
    put("p_err", "create procedure p_err (@a int) as\nset @a = 1\nselect nm from no_such_table\nprint 'never'");
    // Collects the message boxes and supplies their answers, so that the texts can be compared and
    // no box waits for a user.
    rv::msg::Recorder rec;
    auto w = open("p_err");

    // more input rows than parameters: the command stops before running
    w->dbc_input->append();
    w->dbc_input->fieldByName("var_no")->setAsString("@extra");
    w->dbc_input->post();
    w->p_stepClick();
    // The mismatch is reported as a message box and the session stays open with no line marked, so
    // the user can still end it.
    EXPECT_EQ(rec.texts().join("|").toStdString(), "系统错误:参数丢失!");
    EXPECT_EQ(w->debug_state.toStdString(), "debug");
    EXPECT_EQ(w->edt_text->ExecLine(), -1);

    // the close guard
    rec.calls.clear();
    // close() returns false when the window refuses, and the window has to remain visible.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(rec.texts().join("|").toStdString(), "调试状态不能关闭窗体!");
    EXPECT_TRUE(w->isVisible());

    // a new session without the extra row; the failing select ends it
    w->p_end_debugClick();
    // Beginning again rebuilds the input rows from the procedure's own parameters, which drops
    // "@extra".
    w->p_beg_debugClick();
    for (int i = 0; i < 5 && w->debug_state == "debug"; ++i)
        w->p_stepClick();
    EXPECT_EQ(w->debug_state.toStdString(), "");
    // The message page is brought to the front so that the error is seen.
    EXPECT_EQ(w->pgc_bottom->currentWidget(), w->tab_message);
    const QString text = w->mem_message->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("p_err 第3行"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第3行:"))) << text.toStdString();
    // The object keeps the same error text as the window shows. The line ends are made equal first
    // because the text widget gives back plain "\n".
    EXPECT_EQ(QString(w->entry()->object->error_text).replace("\r\n", "\n"), text);
    EXPECT_EQ(w->edt_text->ExecLine(), -1);
    rec.calls.clear();
    // With the session ended by the error, the same call closes the window without a message.
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(rec.texts().isEmpty());
}

// A breakpoint lives in two places, the editor's mark and the object's list. Both are compared
// after each click, since the run obeys it and the user sees it.
TEST_F(DebugWindowTest, GutterClicksToggleBreakpoints)
{
    put("p_bp", "create procedure p_bp as\nprint 'a'\nprint 'b'\nprint 'c'\nprint 'd'");
    auto w = open("p_bp");
    rvs::Tuser_fun* o = w->entry()->object.get();
    // The clicks build on one another: list is the whole content of the object's breakpoints after
    // that click, and the second click on a line removes it.
    struct Click {
        int line;
        bool marked;
        const char* list;
    } clicks[] = {{3, true, "3"}, {5, true, "3,5"}, {3, false, "5"}, {5, false, ""}};
    for (const Click& c : clicks) {
        w->gutter_click(c.line);
        EXPECT_EQ(w->edt_text->FirstMarkIsBreakpoint(c.line), c.marked) << c.line;
        EXPECT_EQ(o->breakpoints.join(",").toStdString(), c.list) << c.line;
    }
    // a bookmark as the line's first mark is not a breakpoint: a click adds one
    w->edt_text->SetBookMark(0, 1, 4);
    // The check goes to the object through is_breakpoint() because FirstMarkIsBreakpoint() looks
    // at the line's first mark, which is the bookmark here.
    w->gutter_click(4);
    EXPECT_TRUE(rvs::is_breakpoint(o, 4));
    EXPECT_EQ(w->edt_text->BookMarkLine(0), 4);
    // continue stops at it
    w->p_continueClick();
    EXPECT_EQ(w->edt_text->ExecLine(), 4);
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "a\nb");
}

// Tracing into a call opens a second window for the callee. The first part follows a call that
// completes and checks that its results return; the second stops the callee and checks that the
// failure reaches the caller.
TEST_F(DebugWindowTest, TraceIntoOpensTheCalleeWindowAndTheOutputReturns)
{
    put("p_inner", "create procedure p_inner (@a int, @b int output) as\nset @b = @a * 2\nprint 'inner'");
    put("p_outer", "create procedure p_outer as\ndeclare @x int\nset @x = 1\nexec p_inner 21, @x output\nprint @x");
    auto w = open("p_outer");
    QStringList callee;
    bool caller_hidden = false;
    // Called while the callee's window is open, from inside one of the caller's p_traceClick()
    // calls. It has to bring the nested session to its end, because the caller's step returns
    // after that.
    TF_debug::nested_opened_hook = [&](TF_debug* n) {
        caller_hidden = !w->isVisible();
        // @b starts as 1, not empty: an output argument also carries the caller's value in, and @x
        // was set to 1.
        callee << n->windowTitle() << cell(n->dbc_input, "@a") + "/" + cell(n->dbc_input, "@b");
        EXPECT_FALSE(n->close()); // in session: refused
        for (int i = 0; i < 10 && n->debug_state == "debug"; ++i) {
            n->p_stepClick();
            // The last step ends the nested session, and then there is no marked line worth
            // recording.
            if (n->debug_state == "debug")
                callee << QString::number(n->edt_text->ExecLine()) + ":" + cell(n->dbc_input, "@b");
        }
    };
    rv::msg::Recorder rec;
    for (int i = 0; i < 10 && w->debug_state == "debug"; ++i)
        w->p_traceClick();
    EXPECT_EQ(callee.join(" ").toStdString(), "p_inner(1) 21/1 2:1 3:42");
    EXPECT_TRUE(caller_hidden);
    EXPECT_TRUE(w->isVisible());
    // The callee's print lands in the caller's messages, and the 42 proves that @b was copied back
    // into @x.
    EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "inner\n42");
    EXPECT_EQ(w->debug_state.toStdString(), "");

    // This one message comes from the n->close() tried inside the hook; nothing else may have been
    // reported.
    EXPECT_EQ(rec.texts().join("|").toStdString(), "调试状态不能关闭窗体!");
    rec.calls.clear();

    // F6 in the callee's window fails the caller's call
    TF_debug::nested_opened_hook = [&](TF_debug* n) { n->p_end_debugClick(); };
    w->mem_message->clear();
    w->p_beg_debugClick();
    for (int i = 0; i < 10 && w->debug_state == "debug"; ++i)
        w->p_traceClick();
    const QString text = w->mem_message->toPlainText();
    // The stop text carries the callee's name, so the caller's messages tell where the run was
    // broken off.
    EXPECT_TRUE(text.contains(QStringLiteral("p_inner.") + rvs::stop_text())) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("inner\n"))) << text.toStdString();
    // A depth left above 0 would mean a call that was never unwound, so the whole cache is checked
    // and not just the two procedures.
    for (rvs::Tfun_rec* e : rvs::engine().fun_cache)
        EXPECT_EQ(e->depth, 0) << e->name.toStdString();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join("|").toStdString();
}

// The loop never ends by itself, so this test returns only if a key handled during the run can
// break it.
TEST_F(DebugWindowTest, F6StopsALongRun)
{
    put("p_loop", "create procedure p_loop as\ndeclare @i int\nset @i = 0\nwhile 1 = 1\n  set @i = @i + 1");
    auto w = open("p_loop");
    // keys pressed while the loop runs: a letter, then F6
    int rounds = 0;
    // The run calls this hook again and again, which is the one chance to press keys while
    // p_continueClick() has not returned. The letter comes before F6 so that the run is still
    // going when it arrives.
    rvs::set_debug_idle_hook([&] {
        ++rounds;
        if (rounds == 2)
            QTest::keyClick(w->edt_text, Qt::Key_A);
        if (rounds == 3)
            QTest::keyClick(w->edt_text, Qt::Key_F6);
        QCoreApplication::processEvents();
    });
    w->p_continueClick();
    EXPECT_EQ(w->debug_state.toStdString(), "");
    EXPECT_EQ(w->mem_message->toPlainText(), rvs::stop_text());
    // The request is used up by the stop; if it stayed set, the next run would end at once.
    EXPECT_FALSE(rvs::stop_requested());
    // the loop had run before the stop
    rvs::Tvar_rec* i = w->entry()->object->locals;
    // The locals form a linked list, so @i is found by walking it. The null check keeps the loop
    // from running past the end when it is absent.
    while (i && i->name != "@i")
        i = i->next;
    ASSERT_NE(i, nullptr);
    EXPECT_GT(rvs::value_get_text(i).toInt(), 0);
    // the typed key went nowhere
    EXPECT_FALSE(w->edt_text->isModified());
    // The third round pressed F6 and no further round followed, so the run stopped right at that
    // request.
    EXPECT_EQ(rounds, 3);
}

// Saving compiles the text first, and a large text takes long enough to need the same stop key as
// a run. The stored object must be left as it was.
TEST_F(DebugWindowTest, F6StopsALongCompileThatShowsTheWaitCursor)
{
    put("p_long", "create procedure p_long as\ndeclare @i int\nset @i = 0");
    auto w = open("p_long");
    ready_for_typing(w.get());
    QString text = QStringLiteral("create procedure p_long as\ndeclare @i int\nset @i = 0\n");
    // The size makes the compile long enough to call the idle hook at least twice, which the two
    // key presses below depend on.
    for (int i = 0; i < 300000; ++i)
        text += QStringLiteral("set @i = @i + 1\n");
    w->edt_text->setText(text);
    // the window paints while the text compiles; a key other than F6 goes nowhere
    int rounds = 0;
    bool waiting = true;
    rvs::set_debug_idle_hook([&] {
        ++rounds;
        const QCursor* c = QApplication::overrideCursor();
        // Stays true only if the wait cursor was up in each round, so a cursor lost halfway is
        // noticed too.
        waiting = waiting && c && c->shape() == Qt::WaitCursor;
        if (rounds == 1)
            QTest::keyClick(w->edt_text, Qt::Key_A);
        if (rounds == 2)
            QTest::keyClick(w->edt_text, Qt::Key_F6);
        QCoreApplication::processEvents();
    });
    // Returns when the compile has been stopped; both rounds of the hook run inside this one key
    // press.
    QTest::keyClick(w->edt_text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(rounds, 2);
    EXPECT_TRUE(waiting);
    // The override cursor has to be taken off on the stopped path as well, or the whole program
    // would keep the wait cursor.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w->mem_message->toPlainText(), rvs::compile_stop_text());
    EXPECT_FALSE(rvs::stop_requested());
    // nothing was stored, the typed key did not reach the text
    EXPECT_TRUE(w->edt_text->isModified());
    // The editor's source comes back without the final line end, hence the one character cut from
    // the text put in.
    EXPECT_EQ(w->source_of_editor(), text.chopped(1));
    rvs::set_debug_idle_hook(nullptr);
    // The hook is off by now, so no keys are pressed during this run. The stored three-line text
    // is the one that runs, and it prints nothing.
    EXPECT_EQ(run_named("p_long"), "");
}

// A text doubled in a loop stops at the bound with its line in the messages,
// and the session ends as after any other failure.
TEST_F(DebugWindowTest, ATextPastTheBoundEndsTheRunWithItsLine)
{
    // The text doubles from one character, so 28 rounds bring it to 2^28 characters, the size of
    // the 256MB bound, well before the 40 rounds are over. The declared length of 10 does not stop
    // the growth.
    put("p_double", "create procedure p_double as\n"
                    "declare @s varchar(10)\n"
                    "declare @i int\n"
                    "set @s = 'x'\n"
                    "set @i = 0\n"
                    "while @i < 40\n"
                    "begin\n"
                    "  set @s = @s + @s\n"
                    "  set @i = @i + 1\n"
                    "end\n"
                    "print 'never'");
    auto w = open("p_double");
    w->p_continueClick();
    EXPECT_EQ(w->debug_state.toStdString(), "");
    const QString text = w->mem_message->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("第8行"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("字符串长度超过256MB的上限,已停止运行"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("never"))) << text.toStdString();
}

// Runs the same sequence against objects kept in the table and objects kept in files. The caller
// p_caller is run after each save, so the test sees the version the engine uses and not just what
// was stored.
TEST_F(DebugWindowTest, SavingCompilesFirstInBothStoreModes)
{
    const QString inner = QStringLiteral("create procedure p_s (@v int output) as\nset @v = 1");
    put("p_caller", "create procedure p_caller as\ndeclare @v int\nexec p_s @v output\nprint @v");
    for (auto mode : {rvs::ObjectStore::Mode::table, rvs::ObjectStore::Mode::files}) {
        store.mode = mode;
        // Switching the store needs a fresh engine; an object already loaded under the former mode
        // could otherwise answer for this one.
        rvs::engine_shutdown();
        // The third argument puts "7" into the row's flag, a value the save is expected to
        // replace.
        if (mode == rvs::ObjectStore::Mode::table)
            put("p_s", inner, QStringLiteral("7"));
        if (mode == rvs::ObjectStore::Mode::files) {
            // In file mode each object is a file named after it, holding the packed source. Both
            // the callee and the caller are needed, since the rows of the table are not used in
            // this mode.
            QFile f(dll.path() + "/p_s.dll");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(rvs::pack_object_source(inner, store.key));
            f.close();
            QFile c(dll.path() + "/p_caller.dll");
            ASSERT_TRUE(c.open(QIODevice::WriteOnly));
            c.write(rvs::pack_object_source(
                QStringLiteral("create procedure p_caller as\ndeclare @v int\nexec p_s @v output\nprint @v"), store.key));
        }
        // The starting point: the caller prints 1 before anything is edited.
        EXPECT_EQ(run_named("p_caller"), "#1");
        auto w = open("p_s");
        // save_object() refuses during a session, so the one begun by open() has to go first.
        w->p_end_debugClick();
        rv::msg::Recorder rec;

        // a text that does not compile is not saved; its line is shown
        w->edt_text->setText(QStringLiteral("create procedure p_s (@v int output) as\nset @v = \n"));
        EXPECT_FALSE(w->save_object());
        EXPECT_TRUE(w->mem_message->toPlainText().contains(QStringLiteral("第2行"))) << w->mem_message->toPlainText().toStdString();
        // The caret is moved to the faulty line, so the user can correct it at once.
        EXPECT_EQ(w->edt_text->CaretXY().y(), 2);
        // A failed compile must leave the stored text alone; the caller still gets the first
        // version.
        EXPECT_EQ(run_named("p_caller"), "#1");

        // a good text is saved, and the caller runs it
        w->edt_text->setText(QStringLiteral("create procedure p_s (@v int output) as\nset @v = 2\n"));
        EXPECT_TRUE(w->save_object());
        EXPECT_FALSE(w->edt_text->isModified());
        // The caller was already loaded with the old callee, so this also shows that a save makes
        // the engine take the new text without a restart.
        EXPECT_EQ(run_named("p_caller"), "#2");
        if (mode == rvs::ObjectStore::Mode::table) {
            const QVariant flag = Dm_Data->morvi_erp.scalar(QStringLiteral("select flag from p_object where obj_name = 'p_s'"));
            EXPECT_NE(flag.toString().trimmed().toStdString(), "7");
            // The stored text lacks the final line end that the editor had.
            EXPECT_EQ(Dm_Data->morvi_erp.scalar(QStringLiteral("select data from p_object where obj_name = 'p_s'")).toString(),
                      QStringLiteral("create procedure p_s (@v int output) as\nset @v = 2"));
        } else {
            QFile f(dll.path() + "/p_s.dll");
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The file is unpacked with the same key, so the check covers the packing done by the
            // save as well as the text.
            EXPECT_EQ(rvs::unpack_object_source(f.readAll(), store.key),
                      QStringLiteral("create procedure p_s (@v int output) as\nset @v = 2"));
        }

        // F9 with unsaved edits asks; no begins nothing, yes saves and begins
        w->edt_text->setText(QStringLiteral("create procedure p_s (@v int output) as\nset @v = 3\n"));
        rec.calls.clear();
        // Answers are given in advance; the next question takes this one.
        rec.answers = {rv::msg::Result::No};
        w->p_beg_debugClick();
        EXPECT_EQ(rec.texts().join("|").toStdString(), "是否需要保存所做更改?");
        EXPECT_EQ(w->debug_state.toStdString(), "");
        rec.answers = {rv::msg::Result::Yes};
        w->p_beg_debugClick();
        EXPECT_EQ(w->debug_state.toStdString(), "debug");
        // no save during a session, nor without the right
        EXPECT_FALSE(w->save_object());
        w->p_end_debugClick();
        // The 3 proves that the Yes really saved, since the No just before had left the edit
        // unsaved.
        EXPECT_EQ(run_named("p_caller"), "#3");
        w->can_save = false;
        rec.calls.clear();
        EXPECT_FALSE(w->save_object());
        EXPECT_EQ(rec.texts().join("|").toStdString(), "没有修改权限,不能保存!");
    }
}

// Starts from a window without a record and follows it until the first save has made one. From
// then on it behaves like a window opened on a stored object.
TEST_F(DebugWindowTest, ANewObjectIsStoredByItsFirstSaveAndThenDebugged)
{
    TF_debug w(nullptr, QStringLiteral("p_new"), false);
    w.can_save = true;
    rv::msg::Recorder rec;
    // There is nothing to step through yet, so the command answers with a message.
    w.p_stepClick();
    EXPECT_EQ(rec.texts().join("|").toStdString(), "传入的参数为空!");
    w.edt_text->setText(QStringLiteral("create procedure p_new as\nprint 'n1'\nprint 'n2'\n"));
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    w.p_beg_debugClick(); // asks, saves, begins
    EXPECT_EQ(rec.texts().join("|").toStdString(), "是否需要保存所做更改?");
    // The save has to fill in the entry before the session can begin on it.
    ASSERT_NE(w.entry(), nullptr);
    EXPECT_EQ(w.debug_state.toStdString(), "debug");
    EXPECT_EQ(Dm_Data->morvi_erp.scalar(QStringLiteral("select data from p_object where obj_name = 'p_new'")).toString(),
              QStringLiteral("create procedure p_new as\nprint 'n1'\nprint 'n2'"));
    w.p_stepClick();
    EXPECT_EQ(w.edt_text->ExecLine(), 2);
    w.p_end_debugClick();
    EXPECT_EQ(run_named("p_new"), "n1|n2");
}

// Checks the exported file with a separate reader, so an error shared by writing and reading in
// the same code could not hide.
TEST_F(DebugWindowTest, ExportWritesASpreadsheetReadBackByOpenpyxl)
{
    put("p_sel", "create procedure p_sel as\nselect id, nm, amt from t_dbg order by id\nprint 'x'");
    auto w = open("p_sel");
    // With no breakpoint this runs to the end. The result page stays after the session has closed,
    // so it can still be exported.
    w->p_continueClick();
    ASSERT_EQ(w->result_grids().size(), 1);
    QTemporaryDir dir;
    // The name written always ends in .xlsx: it is added to "rows", takes the place of .xls in
    // "old.xls", and is not doubled for "mine.xlsx".
    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {{"rows", "rows.xlsx"}, {"old.xls", "old.xlsx"}, {"mine.xlsx", "mine.xlsx"}};
    for (const Case& c : cases) {
        // Stands in for the file dialog: it receives the filter the user would see and returns the
        // chosen path.
        TF_debug::save_file_hook = [&](QWidget*, const QString& filter) {
            EXPECT_EQ(filter.toStdString(), "文本 (*.xls *.xlsx);;全部 (*.*)");
            return dir.filePath(QString::fromUtf8(c.chosen));
        };
        w->export_grid(w->result_grids()[0]);
        const QString file = dir.filePath(QString::fromUtf8(c.written));
        ASSERT_TRUE(QFile::exists(file)) << c.written;
        const QString read = testsupport::run_python("import sys, openpyxl\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                     "print('|'.join(','.join('' if v is None else str(v) for v in r) "
                                                     "for r in ws.iter_rows(values_only=True)))",
                                                     {file});
        // The first row holds the field names in upper case. The amount 12.50 reads as 12.5
        // because the cell is a number and not a text.
        EXPECT_EQ(read.trimmed().toStdString(), "ID,NM,AMT|1,甲,12.5|2,b,3.25");
    }
    // an existing file is overwritten only after yes
    QFile marker(dir.filePath("keep.xlsx"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("keep");
    marker.close();
    // "keep" has no extension, so the question about overwriting has to be asked for the completed
    // name keep.xlsx.
    TF_debug::save_file_hook = [&](QWidget*, const QString&) { return dir.filePath("keep"); };
    rv::msg::Recorder rec;
    rec.answers = {rv::msg::Result::No};
    w->export_grid(w->result_grids()[0]);
    EXPECT_EQ(rec.texts().join("|").toStdString(), "文件已存在,是否覆盖?");
    // Four bytes are the word "keep", so the refused export did not touch the file.
    EXPECT_EQ(QFileInfo(dir.filePath("keep.xlsx")).size(), 4);
}

// Covers the answers to the question in turn, then the position of the question box as plain
// arithmetic without opening it.
TEST_F(DebugWindowTest, PromptedReplaceAsksAtEachMatch)
{
    put("p_r", "create procedure p_r as\nprint 'ab'\nprint 'ab'\nprint 'ab'\nprint 'ab'\nprint 'xy'");
    auto w = open("p_r");
    w->p_end_debugClick();
    // One answer for each question: the first 'ab' is passed, the second replaced, and the third
    // answer covers the third and fourth without asking again.
    QList<rvs::ReplaceAction> answers = {rvs::ReplaceAction::skip, rvs::ReplaceAction::replace,
                                         rvs::ReplaceAction::replace_all};
    QStringList prompts;
    // Takes the place of the dialog. takeFirst() needs an answer left in the list, so the number
    // of questions must not exceed the answers prepared.
    rvs::TConfirmReplaceDialog::answer_hook = [&](const QString& prompt, const QPoint&) {
        prompts << prompt;
        return answers.takeFirst();
    };
    // Of four matches one was skipped, which leaves three replacements; it also took three
    // questions, as the fourth match needed none.
    EXPECT_EQ(w->replace_text("'ab'", "'中'"), 3);
    EXPECT_EQ(prompts.size(), 3);
    EXPECT_EQ(prompts.value(0).toStdString(), "把当前字符替换为:\"'中'\"?");
    EXPECT_EQ(w->source_of_editor().toStdString(),
              "create procedure p_r as\nprint 'ab'\nprint '中'\nprint '中'\nprint '中'\nprint 'xy'");
    // a match equal to its replacement is passed without a question; cancel stops
    prompts.clear();
    // This cancel is not used by the first call below, which asks nothing; it is still there for
    // the search for 'xy'.
    answers = {rvs::ReplaceAction::cancel};
    EXPECT_EQ(w->replace_text("print", "print"), 0);
    EXPECT_TRUE(prompts.isEmpty());
    // Cancel at the single match gives a count of 0, though the question was asked once.
    EXPECT_EQ(w->replace_text("'xy'", "'z'"), 0);
    EXPECT_EQ(prompts.size(), 1);

    // placement against the window's client area
    struct Place {
        // A gap of 4 separates the box from the match: below it y is 50 + 16 + 4 = 70, above it
        // 250 - 98 - 4 = 148. At the right edge x is 600 - 328 = 272, and for a box wider than the
        // area (300 - 328) / 2 = -14.
        QRect area, match;
        QSize size;
        QPoint expected;
    } places[] = {
        {{0, 0, 600, 300}, {100, 50, 1, 16}, {328, 98}, {100, 70}},   // below the line
        {{0, 0, 600, 300}, {100, 250, 1, 16}, {328, 98}, {100, 148}}, // lower third: above it
        {{0, 0, 600, 300}, {500, 50, 1, 16}, {328, 98}, {272, 70}},   // kept inside on the right
        {{0, 0, 300, 300}, {100, 50, 1, 16}, {328, 98}, {-14, 70}},   // wider than the area: centred
    };
    for (const Place& p : places)
        EXPECT_EQ(rvs::TConfirmReplaceDialog::placement(p.area, p.match, p.size), p.expected) << p.match.y();
}

// The column has to count characters. The two Chinese ones before the click take several bytes
// each in the editor, so a byte count would show a larger number.
TEST_F(DebugWindowTest, StatusBarShowsCharacterLineAndColumn)
{
    put("p_st", "create procedure p_st as\nprint '中文abc'");
    auto w = open("p_st");
    // a press at the character after "中文" on line 2
    const int pos = w->edt_text->ColumnLineToPosition(QPoint(10, 2));
    // Scintilla turns the text position into pixels, so the click hits the right character
    // whatever the font.
    const int x = int(w->edt_text->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, long(pos)));
    const int y = int(w->edt_text->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0, long(pos)));
    // One pixel to the right stays in the left half of the character, so the caret lands before it
    // and not after.
    QTest::mouseClick(w->edt_text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x + 1, y + 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->status_line->text().toStdString(), "行:2");
    // The word print, a blank and the quote fill columns 1 to 7, the two Chinese characters 8 and
    // 9, so the letter a is at 10.
    EXPECT_EQ(w->status_col->text().toStdString(), "列:10");
}

// The window's completion popup, typed into with real keys: the names and
// columns come from the database the object runs on.
TEST_F(DebugWindowTest, CompletionOffersTheObjectsDatabase)
{
    auto& c = Dm_Data->morvi_erp;
    // A procedure of the database itself, not one of the stored script objects. Its two arguments
    // and its result are the names expected after the comma in the cases below.
    c.execute(QStringLiteral("create procedure p_fb_sum (a integer, b integer) returns (s integer) "
                             "as begin s = a + b; suspend; end"));
    put("p_cmp", "create procedure p_cmp (@qty int) as\nprint 1");
    auto w = open("p_cmp");
    ASSERT_NO_FATAL_FAILURE(ready_for_typing(w.get()));
    rvs::TSynCompletionProposal* comp = w->SynCompletionProposal1;
    EXPECT_EQ(comp->Options, rvs::sco(rvs::scoLimitToMatchedText) | rvs::sco(rvs::scoUsePrettyText)
                                 | rvs::sco(rvs::scoConsiderWordBreakChars) | rvs::sco(rvs::scoCompleteWithTab)
                                 | rvs::sco(rvs::scoCompleteWithEnter));
    // The highlighter knows the same database names as the completion, so a table and a procedure
    // get their own kinds.
    EXPECT_EQ(w->SynSQLSyn1->IdentKind(u"t_dbg"), rvs::tkTableName);
    EXPECT_EQ(w->SynSQLSyn1->IdentKind(u"p_fb_sum"), rvs::tkProcedure);

    // A closed popup gives "<closed>", which differs from an open one with no items.
    auto shown = [&] { return comp->Active() ? comp->ShownItems().join(",").toStdString() : std::string("<closed>"); };
    struct Case {
        const char* what;
        const char* typed;  // typed on a new last line
        bool ctrl_space;    // then Ctrl+Space
        const char* title;
        const char* offered;
        Qt::Key finish;     // then this key (Qt::Key_unknown: none)
        const char* line;   // the line afterwards
    };
    const Case cases[] = {
        {"an alias and a dot: the table's columns", "select * from t_dbg a where a.", false, "t_dbg", "id,nm,amt",
         Qt::Key_unknown, "select * from t_dbg a where a."},
        {"typing narrows, Enter completes", "select * from t_dbg a where a.n", false, "t_dbg", "nm", Qt::Key_Return,
         "select * from t_dbg a where a.nm"},
        {"Ctrl+Space offers the database's names", "select * from t_d", true, "", "t_dbg", Qt::Key_Tab,
         "select * from t_dbg"},
        {"a comma after an argument: the procedure's parameters", "select s from p_fb_sum(1,", false, "p_fb_sum",
         "a,b,s", Qt::Key_unknown, "select s from p_fb_sum(1,"},
        {"a variable of the text", "print @q", false, "", "@qty", Qt::Key_Tab, "print @qty"},
        {"inside a string: nothing", "print 'a", true, "", "<closed>", Qt::Key_unknown, "print 'a"},
    };
    // Each case starts with the popup closed and an empty second line, so nothing offered by the
    // case before can leak in.
    for (const Case& k : cases) {
        comp->CancelCompletion();
        w->edt_text->setText(QStringLiteral("create procedure p_cmp (@qty int) as\n"));
        w->edt_text->SetCaretXY(QPoint(1, 2));
        QTest::keyClicks(w->edt_text, QString::fromUtf8(k.typed));
        if (k.ctrl_space)
            QTest::keyClick(w->edt_text, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(shown(), k.offered) << k.what;
        // The title belongs to an open popup, so it is left out for the case inside a string.
        if (comp->Active()) {
            EXPECT_EQ(comp->Title.toStdString(), k.title) << k.what;
        }
        if (k.finish != Qt::Key_unknown)
            QTest::keyClick(w->edt_text, k.finish);
        // Checked in every case: without a finishing key the line must be just what was typed, so
        // opening the popup alone changes nothing.
        EXPECT_EQ(w->edt_text->LineText(2).toStdString(), k.line) << k.what;
    }

    // "重新获取" reads the table's columns anew; without it they are kept
    c.execute(QStringLiteral("alter table t_dbg add note varchar(10)"));
    comp->CancelCompletion();
    w->edt_text->setText(QStringLiteral("select * from t_dbg a where a"));
    w->edt_text->SetCaretXY(QPoint(31, 1));
    QTest::keyClick(w->edt_text, Qt::Key_Period);
    // The column list was read before the alter, and the popup goes on using it: note is missing.
    EXPECT_EQ(shown(), "id,nm,amt");
    // The action works on the popup while it is open, and the new column appears in the list
    // without typing again.
    comp->Form()->RefreshItemAction()->trigger();
    EXPECT_EQ(shown(), "id,nm,amt,note");
    comp->CancelCompletion();
}

// The window opens centred on the program's main window, whichever window
// was active when it was made (a dialog that asked for the object's name,
// or none).
TEST_F(DebugWindowTest, OpensCentredOnTheMainWindow)
{
    put("p_place", "create procedure p_place as\nprint 1");
    QMainWindow main;
    // The centre lies near (750, 500), while the dialog's below lies near (120, 70), so centring
    // on the wrong window can't pass unnoticed.
    main.setGeometry(300, 200, 900, 600);
    main.show();
    // The frame is measured later, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QDialog asked;
    asked.setGeometry(20, 20, 200, 100);
    for (const char* active : {"main window", "a dialog", "none"}) {
        SCOPED_TRACE(active);
        if (QLatin1String(active) == QLatin1String("a dialog")) {
            asked.show();
            QApplication::setActiveWindow(&asked);
        } else if (QLatin1String(active) == QLatin1String("main window")) {
            QApplication::setActiveWindow(&main);
        } else {
            asked.hide();
            QApplication::setActiveWindow(nullptr);
        }
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("p_place"), QStringLiteral("p_place"), &Dm_Data->morvi_erp,
                                        QString());
        // The window is never shown here; its place is already settled when the constructor
        // returns.
        TF_debug w(f, QStringLiteral("p_place"), false);
        const QPoint off = w.frameGeometry().center() - main.frameGeometry().center();
        // Halving odd widths and heights can move a centre by a pixel in each direction, hence the
        // tolerance of 2.
        EXPECT_LE(off.manhattanLength(), 2) << "centre " << w.frameGeometry().center().x() << ","
                                            << w.frameGeometry().center().y();
    }
}

// The list opens by itself on every typed letter; Enter after a word ends the
// line unless the user went into the list.
TEST_F(DebugWindowTest, EnterAfterATypedWordStartsANewLine)
{
    // The name begins with "as", so the keyword and the table both match the first letters typed
    // in the cases.
    Dm_Data->morvi_erp.execute(QStringLiteral("create table astmb (id integer)"));
    put("p_ent", "create procedure p_ent as\nprint 1");
    auto w = open("p_ent");
    ASSERT_NO_FATAL_FAILURE(ready_for_typing(w.get()));
    rvs::TSynCompletionProposal* comp = w->SynCompletionProposal1;
    // If the list did not know astmb, the cases would fail for a reason that has nothing to do
    // with Enter.
    ASSERT_TRUE(comp->tableList.contains(QStringLiteral("astmb"), Qt::CaseInsensitive));

    // An empty last entry in lines stands for the new line that Enter began; a single entry means
    // Enter completed the word and the text kept its two lines.
    struct Case {
        const char* what;
        const char* typed;        // typed at the end of line 2
        QList<Qt::Key> keys;      // then these keys
        QStringList lines;        // lines 2 and after
    };
    const Case cases[] = {
        {"a keyword the list matches", "select 1 as", {Qt::Key_Return}, {"select 1 as", ""}},
        {"a name's beginning", "select * from ast", {Qt::Key_Return}, {"select * from ast", ""}},
        {"a whole name, the keypad's Enter", "select * from astmb", {Qt::Key_Enter}, {"select * from astmb", ""}},
        {"moved into the list: Enter takes the item", "select * from astm", {Qt::Key_Down, Qt::Key_Return},
         {"select * from astmb"}},
        {"Escape closes the list, Enter ends the line", "select * from astm", {Qt::Key_Escape, Qt::Key_Return},
         {"select * from astm", ""}},
    };
    for (const Case& k : cases) {
        comp->CancelCompletion();
        w->edt_text->setText(QStringLiteral("create procedure p_ent as\n"));
        w->edt_text->SetCaretXY(QPoint(1, 2));
        QTest::keyClicks(w->edt_text, QString::fromUtf8(k.typed));
        // Confirms that the popup was open when the keys arrive; otherwise Enter would begin a new
        // line in any case.
        EXPECT_TRUE(comp->Active()) << k.what << ": the list opened while typing";
        for (Qt::Key key : k.keys)
            QTest::keyClick(w->edt_text, key);
        EXPECT_FALSE(comp->Active()) << k.what;
        QStringList lines;
        for (int i = 2; i <= w->edt_text->lines(); ++i)
            lines << w->edt_text->LineText(i);
        EXPECT_EQ(lines, k.lines) << k.what;
        // Where Enter began a line, the caret has to stand at its start.
        if (k.lines.size() > 1) {
            EXPECT_EQ(w->edt_text->CaretXY(), QPoint(1, 3)) << k.what;
        }
    }

    // The shortcut opens the list on purpose: Enter completes.
    comp->CancelCompletion();
    w->edt_text->setText(QStringLiteral("create procedure p_ent as\nselect * from astm"));
    // "select * from " has 14 characters and "astm" 4, so column 19 is the end of the word.
    w->edt_text->SetCaretXY(QPoint(19, 2));
    QTest::keyClick(w->edt_text, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(comp->Active());
    // The same key as in the cases above, with no move into the list before it: how the popup was
    // opened decides what Enter does.
    QTest::keyClick(w->edt_text, Qt::Key_Return);
    EXPECT_EQ(w->edt_text->LineText(2), QStringLiteral("select * from astmb"));
    EXPECT_EQ(w->edt_text->lines(), 2);
}

} // namespace
