// The engine's entry points: parameter lists as text, source-text entries,
// print output through the main window's text commands, and the shutdown
// report.

#include "script/entry.h"
#include "script/internal.h"
#include "script_support.h"

#include "platform/db/connection.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_commands.h"

#include <stdexcept>

namespace {

// Checks the script engine by calling its fun_* functions directly. Most cases run on the
// ScriptTest fixture, whose db supplies stored objects and whose printed collects output; the
// engine-run case has no fixture, so it starts and stops the engine itself and collects output in
// Sink. An entry comes from fun_get or fun_load_params, is run, and goes back through fun_free.
// Sink marks numbers with "#", so a joined result shows which of its two calls carried each value.
class Sink : public rv::TextCommandSink {
public:
    QStringList lines;
    void text(const QString& t) override { lines << t; }
    void number(qint64 n) override { lines << QStringLiteral("#%1").arg(n); }
};

} // namespace

TEST_F(ScriptTest, ParameterListsCrossAsText)
{
    db.put("p_io", "create procedure p_io (@a int, @s varchar(10), @d datetime, @r numeric(10,2) output) as\n"
                   "if @s is null set @s = 'null'\n"
                   "set @r = @a / 4.0\nprint @s\nprint @d");
    rv::db::Params list;
    // Returns the entry and fills the list from the declaration, one item for each of the four
    // parameters, in declared order.
    rvs::Tfun_rec* f = rvs::fun_load_params(nullptr, QStringLiteral("t"), QStringLiteral("p_io"), &list);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list[1].type, rv::FieldType::String);
    EXPECT_EQ(list[3].direction, rv::db::ParamDirection::Output);
    // by position in, by name back; an empty text is null
    list[0].setValue(QStringLiteral("5"));
    list[1].setValue(QString());
    list[2].setValue(QStringLiteral("2026-12-13 08:05:09"));
    rvs::fun_exec_params(f, &list);
    // The first "null" is the four-letter text the procedure assigns after its null test succeeds.
    // The datetime prints with milliseconds although the input had none.
    EXPECT_EQ(printed.join('|').toStdString(), "null|2026-12-13 08:05:09.000");
    // 5 / 4.0 gives 1.25, which fits the two decimals of @r.
    EXPECT_EQ(list.byName(QStringLiteral("@r")).asString().toStdString(), "1.25");
    // @s is not declared output, yet the list still receives the value the procedure gave it.
    EXPECT_EQ(list.byName(QStringLiteral("@s")).asString().toStdString(), "null");

    // a list that lacks a parameter's name cannot take the values back
    rv::db::Params short_list;
    short_list.add(QStringLiteral("@a")).setValue(QStringLiteral("1"));
    EXPECT_THROW(rvs::fun_exec_params(f, &short_list), rv::db::DbError);
    // nothing to run without an entry or a list
    rvs::fun_exec_params(nullptr, &list);
    rvs::fun_exec_params(f, nullptr);
}

TEST_F(ScriptTest, SourceTextsGetEntriesOfTheirOwn)
{
    rvs::Tfun_rec* a = rvs::fun_get(QStringLiteral("t"), QString(), nullptr, QStringLiteral("print 'x'"));
    rvs::Tfun_rec* b = rvs::fun_get(QStringLiteral("t"), QString(), nullptr, QStringLiteral("print 'x'"));
    ASSERT_NE(a, nullptr);
    // Identical texts are not shared: each call builds a separate entry, so each needs its own
    // fun_free.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->run_mode, 2);
    // With neither a name nor a source text there is nothing to build an entry from.
    EXPECT_EQ(rvs::fun_get(QStringLiteral("t"), QString(), nullptr, QString()), nullptr);
    EXPECT_EQ(rvs::fun_open(nullptr, nullptr), nullptr);
    EXPECT_EQ(rvs::fun_open(nullptr, a), nullptr); // no result set
    // One "x" from two entries: fun_get only prepares the text, and fun_open ran a even though it
    // returned no result set.
    EXPECT_EQ(printed.join('|').toStdString(), "x");
    rvs::fun_free(a);
    rvs::fun_free(b);
    rvs::fun_free(b); // not in the cache any more: left alone

    db.put("p_s", "create procedure p_s as print 1", "1");
    rvs::Tfun_rec* s = rvs::fun_get(QStringLiteral("t"), QStringLiteral("p_s"), nullptr, QString());
    EXPECT_FALSE(rvs::fun_stamp_differs(s));
    // Same text, new stamp: the comparison looks at the stamp alone.
    db.put("p_s", "create procedure p_s as print 1", "2");
    EXPECT_TRUE(rvs::fun_stamp_differs(s));
    EXPECT_EQ(s->stamp.toStdString(), "1"); // nothing stored
    EXPECT_FALSE(rvs::fun_stamp_differs(nullptr));

    EXPECT_TRUE(rvs::sql_translate(QString()).isEmpty());
    EXPECT_TRUE(rvs::sql_translate(QStringLiteral("  -- nothing\n /* at all */ ")).isEmpty());
}

TEST(ScriptEngineRun, PrintGoesToTheTextCommandsAndShutdownReportsLeaks)
{
    // Ends any engine left running earlier in the process, so that the counts checked below start
    // fresh.
    rvs::engine_shutdown();
    rvs::script_engine_start();
    Sink sink;
    rv::set_text_command_sink(&sink);
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QString(), nullptr,
                                    QStringLiteral("print '@set_progress1_max'\nprint 100\nprint ''\nprint 2.50\n"
                                                   "declare @f float\nset @f = 0.1\nprint @f"));
    rvs::fun_run(f);
    rvs::fun_free(f);
    // The whole number 100 arrives through number(), the fractions as text without trailing zeros,
    // and the empty print sends nothing.
    EXPECT_EQ(sink.lines.join('|').toStdString(), "@set_progress1_max|#100|2.5|0.1");
    // The sink is a local object, so it is unregistered before it goes out of scope.
    rv::set_text_command_sink(nullptr);

    {
        rv::msg::Recorder rec;
        EXPECT_TRUE(rvs::script_engine_shutdown().isEmpty());
        EXPECT_TRUE(rec.calls.isEmpty());
    }
    rvs::script_engine_start();
    rvs::Tvar_rec* head = nullptr;
    rvs::Tvar_rec* tail = nullptr;
    rvs::new_arg(&head, &tail); // a record nobody frees
    {
        rv::msg::Recorder rec;
        // The one live record is counted under "var", and a report that is not empty also raises a
        // message box.
        EXPECT_EQ(rvs::script_engine_shutdown().toStdString(), "var:1\r\n");
        ASSERT_EQ(rec.calls.size(), 1);
        EXPECT_EQ(rec.calls[0].caption.toStdString(), "提示");
        EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Ok);
    }
    // Shutdown counts the record but does not release it, so head is still valid here.
    rvs::free_arg_chain(head);
}

TEST_F(ScriptTest, AFailedReleaseNamesTheEntryAndStillDropsIt)
{
    db.put("p_rel", "create procedure p_rel as print 1");
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("t"), QStringLiteral("p_rel"), nullptr, QString());
    ASSERT_NE(f, nullptr);
    // The hook belongs to the shared engine, so it is kept and put back for later tests.
    auto saved = rvs::engine().entry_released;
    rvs::engine().entry_released = [](rvs::Tfun_rec*) { throw std::runtime_error("boom"); };
    try {
        rvs::fun_free(f);
        ADD_FAILURE() << "the failed release was not reported";
    } catch (const rvs::ScriptError& e) {
        // The caller gets a ScriptError led by the entry's name; the hook's own "boom" does not
        // appear in it.
        EXPECT_EQ(e.text().toStdString(), "p_rel \r\n释放对象失败!");
    }
    rvs::engine().entry_released = saved;
    EXPECT_EQ(rvs::fun_find(nullptr, QStringLiteral("p_rel")), nullptr);
}
