#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"
#include "platform/sys/termination.h"
#include "platform/sys/text_commands.h"
#include "support/bounded_child.h"
#include "support/child_test.h"
#include "support/peak_memory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Any lock another holder keeps means in use: the engine's exclusive one, or
// the shared one it takes when several processes share the database.
TEST(FileInUse, ExclusiveOrSharedFlockOfAnotherHolderMeansInUse)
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

    for (const int kind : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(kind == LOCK_EX ? "exclusive" : "shared");
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, kind | LOCK_NB), 0);
        EXPECT_TRUE(rv::file_in_use(path));
        ::close(fd);
        EXPECT_FALSE(rv::file_in_use(path));
    }
}

// The engine opens a database with a non-blocking flock and gives the attach
// up when that fails: a look at the file at that instant must not be what
// makes it fail. Here a thread opens and locks the file as the engine does,
// over and over, while the test looks at it as fast as it can.
TEST(FileInUse, LookingNeverMakesAnotherOpenersLockFail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rv_sys.fdb");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray name = QFile::encodeName(path);
    std::atomic<bool> done{false};
    std::atomic<int> refused{0}, opened{0};
    std::thread opener([&] {
        for (int i = 0; i < 20000; ++i) {
            const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                ++refused;
            else
                ++opened;
            ::close(fd);
        }
        done = true;
    });
    int looks = 0, seen = 0;
    while (!done) {
        ++looks;
        seen += rv::file_in_use(path) ? 1 : 0;
    }
    opener.join();
    EXPECT_EQ(refused.load(), 0) << looks << " looks";
    EXPECT_EQ(opened.load(), 20000);
    EXPECT_GT(looks, 0);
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
    const testsupport::Waited w = testsupport::wait_on_clock(QStringLiteral("the program started to record its arguments"),
                                                             [&] { return QFile::exists(out); });
    ASSERT_TRUE(w.ended) << w.failure.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("a b|中文|"));

    EXPECT_FALSE(rv::start_process(dir.filePath("missing"), {}));
}

// The signals the program takes for its own orderly end stay blocked in its
// threads; a program it starts must not inherit that, or SIGTERM, SIGINT and
// SIGHUP would never reach it. Each way the client starts a program, after
// the handler is installed: the program is sent SIGTERM and must end of it.
// Run in a child: the handler stays for the process's life.
TEST(TerminationSignals, DISABLED_ChildrenCanBeEndedByThem)
{
    QTemporaryDir dir;
    rv::install_termination_handler({});
    // A program that tells its process id and then waits far longer than
    // the test: only a signal ends it.
    const auto waiter = [&](const QString& name) {
        const QString out = dir.filePath(name);
        return QStringList{QStringLiteral("-c"),
                           QStringLiteral("echo $$ > '%1.tmp' && mv '%1.tmp' '%1' && exec sleep 600").arg(out)};
    };
    // The detached one is no child of the test: both are waited for as a
    // program left running on its own.
    const auto pid_told = [&](const QString& name) -> pid_t {
        const QString path = dir.filePath(name);
        testsupport::wait_on_clock(QStringLiteral("the program to tell its process id"),
                                   [&] { return QFile::exists(path); });
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return pid_t(f.readAll().trimmed().toLong());
    };
    // Gone, or a zombie nobody waits for (a detached program's parent is
    // whatever the system gives it).
    const auto ended = [](pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    };
    const auto ends_on_sigterm = [&](pid_t pid) -> std::string {
        if (pid <= 0)
            return "the program never told its process id (timed out after 120 s)";
        ::kill(pid, SIGTERM);
        const testsupport::Waited w =
            testsupport::wait_on_clock(QStringLiteral("the program to end of SIGTERM"), [&] { return ended(pid); });
        if (w.ended)
            return "";
        ::kill(pid, SIGKILL);
        return w.failure.toStdString();
    };

    ASSERT_TRUE(rv::start_process(QStringLiteral("bash"), waiter(QStringLiteral("detached"))));
    EXPECT_EQ(ends_on_sigterm(pid_told(QStringLiteral("detached"))), "") << "started detached";

    rv::ChildProcess p;
    p.start(QStringLiteral("bash"), waiter(QStringLiteral("started")));
    EXPECT_EQ(ends_on_sigterm(pid_told(QStringLiteral("started"))), "") << "started and waited for";
    const testsupport::Waited seen = testsupport::wait_bounded(p, QStringLiteral("the child's end to be seen"));
    ASSERT_TRUE(seen.ended) << seen.failure.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(p.exitCode(), SIGTERM);

    // And the program itself still keeps them from its other threads.
    QFile self(QStringLiteral("/proc/thread-self/status"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const auto m = QRegularExpression(QStringLiteral("SigBlk:\\s*([0-9a-f]+)")).match(QString::fromLatin1(self.readAll()));
    ASSERT_TRUE(m.hasMatch());
    const qulonglong mask = m.captured(1).toULongLong(nullptr, 16);
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_TRUE(mask & (1ull << (signo - 1))) << signo;
}

TEST(TerminationSignals, ChildrenCanBeEndedByThem)
{
    const auto r = testsupport::run_child_test(QStringLiteral("TerminationSignals.DISABLED_ChildrenCanBeEndedByThem"), {}, 300000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
}

// The orderly close after a signal has a grace period of the process's own
// work, not of the clock. Run in a child (the handler stays for the
// process's life) told by RV_TEST_CLOSE what its close does: keeps working
// well past the grace period and then ends as it means to, does nothing
// more, or spins.
TEST(TerminationSignals, DISABLED_TheCloseHasAGracePeriodOfItsWork)
{
    const QByteArray close = qgetenv("RV_TEST_CLOSE");
    std::atomic<bool> asked{false};
    rv::install_termination_handler([&](int) { asked = true; }, 300);
    std::printf("ready\n");
    std::fflush(stdout);
    while (!asked)
        QThread::msleep(5);
    const auto processor_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    if (close == "works") {
        const qint64 from = processor_ms();
        while (processor_ms() - from < 1500) {
        }
        std::_Exit(0);
    }
    if (close == "hangs")
        QThread::sleep(600);
    for (;;) {
    }
}

TEST(TerminationSignals, TheCloseHasAGracePeriodOfItsWork)
{
    const struct {
        const char* close;
        int exit_code;
    } cases[] = {{"works", 0}, {"hangs", 128 + SIGTERM}, {"spins", 128 + SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RV_TEST_CLOSE"), QString::fromLatin1(c.close));
        testsupport::start_child_test(p, env, QStringLiteral("TerminationSignals.DISABLED_TheCloseHasAGracePeriodOfItsWork"));
        ASSERT_TRUE(p.waitForStarted(-1));
        const testsupport::Waited ready = testsupport::wait_until(
            p, QStringLiteral("the child to install its handler"),
            [&] { return p.peek(p.bytesAvailable()).contains("ready\n"); });
        ASSERT_TRUE(ready.ended) << ready.failure.toStdString();
        ::kill(pid_t(p.processId()), SIGTERM);
        const testsupport::Waited w =
            testsupport::wait_bounded(p, QStringLiteral("the child to end on SIGTERM"), {120000, 120000});
        ASSERT_TRUE(w.ended) << w.failure.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exit_code);
    }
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

// What a step let go goes back to the system when it ends, also when the
// step ended before its bar showed: blocks freed between others still in
// use stay with the process until the allocator is asked to hand them
// back (freed at the heap's end they would go back on their own).
TEST(LongStepMemory, WhatAStepLetGoGoesBackAtItsEnd)
{
    if (testsupport::under_address_sanitizer)
        GTEST_SKIP() << "the sanitizer keeps freed memory for itself";
    constexpr std::size_t block = 64 * 1024; // below the size the allocator maps on its own
    constexpr int blocks = 1024;
    std::vector<std::unique_ptr<char[]>> pinned;
    const qint64 before = rv::resident_bytes();
    ASSERT_GT(before, 0);
    qint64 held = 0;
    {
        rv::LongStep step(QStringLiteral("正在测试"));
        std::vector<std::unique_ptr<char[]>> all;
        for (int i = 0; i < blocks; ++i) {
            all.push_back(std::make_unique<char[]>(block));
            std::memset(all.back().get(), 1, block);
        }
        held = rv::resident_bytes() - before;
        // One block in eight stays in use, between the freed ones.
        for (int i = 0; i < blocks; i += 8)
            pinned.push_back(std::move(all[std::size_t(i)]));
        all.clear();
    }
    const qint64 kept = rv::resident_bytes() - before;
    EXPECT_GT(held, qint64(48) << 20) << "the blocks were not all resident";
    EXPECT_LT(kept, qint64(24) << 20) << "held " << (held >> 20) << " MiB, kept " << (kept >> 20) << " MiB";
}
