#include "platform/sys/messages.h"
#include "platform/sys/process.h"
#include "platform/sys/termination.h"
#include "platform/sys/text_commands.h"
#include "support/child_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST(FileInUse, ExclusiveFlockOfAnotherHolderMeansInUse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rv_sys.fdb");
    EXPECT_FALSE(rv::file_in_use(path)); // missing file

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_FALSE(rv::file_in_use(path));
    EXPECT_FALSE(rv::file_in_use(path)); // the test itself leaves no lock behind

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(rv::file_in_use(path));
    ::close(fd);
    EXPECT_FALSE(rv::file_in_use(path));
}

TEST(StartProcess, HookReceivesProgramAndArguments)
{
    QString program;
    QStringList args;
    rv::set_process_hook([&](const QString& p, const QStringList& a) {
        program = p;
        args = a;
        return false;
    });
    EXPECT_FALSE(rv::start_process("/x/rv_urp", {"RV_ERP"}));
    rv::set_process_hook({});
    EXPECT_EQ(program, "/x/rv_urp");
    EXPECT_EQ(args, QStringList({"RV_ERP"}));
}

TEST(StartProcess, StartsADetachedProgramWithItsArguments)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("record.sh");
    const QString out = dir.filePath("args.txt");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + out.toUtf8() + "\"\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(rv::start_process(script, {"a b", "中文"}));
    // The program runs on its own; wait (generously) for its record.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("a b|中文|"));

    EXPECT_FALSE(rv::start_process(dir.filePath("missing"), {}));
}

// The signals the program takes for its own orderly end stay blocked in its
// threads; a program it starts must not inherit that, or SIGTERM, SIGINT and
// SIGHUP would never reach it. Run in a child: the handler stays for the
// process's life.
TEST(TerminationSignals, DISABLED_ChildrenCanBeEndedByThem)
{
    QTemporaryDir dir;
    // The handled signals among those a status text (of /proc) says are blocked.
    const auto blocked_in = [](const QByteArray& status) -> QString {
        const auto m = QRegularExpression(QStringLiteral("SigBlk:\\s*([0-9a-f]+)")).match(QString::fromLatin1(status));
        if (!m.hasMatch())
            return QStringLiteral("no mask");
        const qulonglong mask = m.captured(1).toULongLong(nullptr, 16);
        QStringList names;
        for (const auto& [signo, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
            if (mask & (1ull << (signo - 1)))
                names << QString::fromLatin1(name);
        return names.join(u' ');
    };
    const auto blocked = [&](const QString& path) -> QString {
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(path) && !deadline.hasExpired())
            QThread::msleep(20);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("no record");
        return blocked_in(f.readAll());
    };
    // Records its own mask; written whole before it is seen.
    const auto recorder = [&](const QString& name) {
        const QString out = dir.filePath(name);
        return QStringList{QStringLiteral("-c"),
                           QStringLiteral("grep SigBlk /proc/self/status > '%1.tmp' && mv '%1.tmp' '%1'").arg(out)};
    };
    rv::install_termination_handler({});

    ASSERT_TRUE(rv::start_process(QStringLiteral("bash"), recorder(QStringLiteral("detached"))));
    EXPECT_EQ(blocked(dir.filePath(QStringLiteral("detached"))).toStdString(), "") << "started detached";

    QProcess p;
    p.setChildProcessModifier(rv::restore_signals_in_child);
    p.start(QStringLiteral("bash"), recorder(QStringLiteral("started")));
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(blocked(dir.filePath(QStringLiteral("started"))).toStdString(), "") << "started and waited for";

    // And the program itself still keeps them from its other threads.
    QFile self(QStringLiteral("/proc/thread-self/status"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    EXPECT_EQ(blocked_in(self.readAll()).toStdString(), "SIGTERM SIGINT SIGHUP");
}

TEST(TerminationSignals, ChildrenCanBeEndedByThem)
{
    const auto r = testsupport::run_child_test(QStringLiteral("TerminationSignals.DISABLED_ChildrenCanBeEndedByThem"), {}, 60000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
}

TEST(ShellOpen, HookReceivesThePath)
{
    QString opened;
    rv::set_shell_open_hook([&](const QString& p) {
        opened = p;
        return true;
    });
    EXPECT_TRUE(rv::shell_open("/tmp/help/系统使用向导.htm"));
    rv::set_shell_open_hook({});
    EXPECT_EQ(opened, QStringLiteral("/tmp/help/系统使用向导.htm"));
}

struct RecordingSink : rv::TextCommandSink {
    QStringList texts;
    QList<qint64> numbers;
    void text(const QString& t) override { texts.append(t); }
    void number(qint64 n) override { numbers.append(n); }
};

TEST(TextCommands, GoToTheRegisteredSinkAndAreDroppedWithoutOne)
{
    rv::send_text_command("dropped");
    rv::send_number_command(1);

    RecordingSink sink;
    rv::set_text_command_sink(&sink);
    EXPECT_EQ(rv::text_command_sink(), &sink);
    rv::send_text_command("@show progress1");
    rv::send_text_command("@set_progress1_max");
    rv::send_number_command(5000000000LL);
    rv::set_text_command_sink(nullptr);
    rv::send_text_command("dropped too");

    EXPECT_EQ(sink.texts, QStringList({"@show progress1", "@set_progress1_max"}));
    EXPECT_EQ(sink.numbers, QList<qint64>({5000000000LL}));
}

TEST(Messages, RecorderSeesEveryKindWithItsButtonsAndAnswers)
{
    rv::msg::Recorder rec;
    rec.answers = {rv::msg::Result::Yes, rv::msg::Result::No};
    EXPECT_TRUE(rv::msg::confirm("q1"));
    EXPECT_FALSE(rv::msg::confirm("q2"));
    EXPECT_FALSE(rv::msg::confirm("q3")); // answers used up: No
    rv::msg::error("e");
    rv::msg::warning("w");
    rv::msg::info("i");
    rv::msg::plain("p");
    EXPECT_EQ(rv::msg::box("b", "提示", rv::msg::Kind::Error), rv::msg::Result::Ok);

    ASSERT_EQ(rec.calls.size(), 8);
    EXPECT_EQ(rec.texts(), QStringList({"q1", "q2", "q3", "e", "w", "i", "p", "b"}));
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Question);
    EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::YesNo);
    for (int i = 3; i <= 5; ++i)
        EXPECT_EQ(rec.calls[i].buttons, rv::msg::Buttons::Yes) << i;
    EXPECT_EQ(rec.calls[3].kind, rv::msg::Kind::Error);
    EXPECT_EQ(rec.calls[4].kind, rv::msg::Kind::Warning);
    EXPECT_EQ(rec.calls[5].kind, rv::msg::Kind::Information);
    EXPECT_EQ(rec.calls[6].kind, rv::msg::Kind::Plain);
    EXPECT_EQ(rec.calls[6].buttons, rv::msg::Buttons::Ok);
    EXPECT_EQ(rec.calls[7].caption, QStringLiteral("提示"));
    EXPECT_EQ(rec.calls[7].kind, rv::msg::Kind::Error);
}

} // namespace
