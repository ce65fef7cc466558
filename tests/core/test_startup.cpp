/*
 * Runs the program's entry point inside a temporary program folder and checks which way it goes. A
 * first argument of exactly "succ" leads into the start-up itself; anything else hands over to the
 * updater rv_urp, which gets the program's name. Hooks record process starts and stand in for the
 * message loop, while a message recorder collects what the user would be told. No usable database
 * exists here, so a start-up that passes the lock test ends with a connection error, and the tests
 * take that message as proof of how far it came.
 */
#include "support/bounded_child.h"
#include "support/file_lock.h"
#include "support/full_disk.h"

#include "core/config.h"
#include "core/main_window_seam.h"
#include "core/startup.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Started {
    QString program;
    QStringList arguments;
};

// A program folder of its own; process starts are recorded, not made.
class StartupTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QList<Started> started;

    void SetUp() override
    {
        // A platform already chosen in the environment is kept. Qt reads the variable when the
        // application object is created, so it has to be set before run().
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ASSERT_TRUE(QDir(dir.path()).mkpath("ini"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("db"));
        // Returning true reports a successful start. The hook captures this fixture, so it must be
        // taken out again before the fixture is destroyed.
        rv::set_process_hook([this](const QString& p, const QStringList& a) {
            started.append({p, a});
            return true;
        });
        // The start-up's windows are not shown and no message loop runs.
        set_message_loop_hook([](QWidget*) { return 0; });
    }
    void TearDown() override
    {
        // The hooks outlive a single test. With an empty process hook, starts are real again,
        // which one test below uses on purpose.
        rv::set_process_hook({});
        set_message_loop_hook({});
    }

    // Only the path is used: its folder tells where ini, db and the updater are, and its last part
    // is the name passed to the updater. No file is created under it.
    QString program() const { return dir.filePath("RV_ERP"); }
    QString updater() const { return dir.filePath("rv_urp"); }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The execute bit is what lets a script written as rv_urp be started as a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    int run(QList<QByteArray> args)
    {
        // The name goes in before the pointers are taken, because changing the list afterwards
        // could leave them dangling.
        args.prepend(QFile::encodeName(program()));
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        // The closing null pointer belongs to argv but is not counted: run({"succ"}) passes an
        // argc of 2 with three entries in the vector.
        argv.push_back(nullptr);
        return program_main_as(program(), int(args.size()), argv.data());
    }
};

TEST_F(StartupTest, AnythingButSuccStartsTheUpdaterWithTheProgramName)
{
    writeFile("rv_urp", "#!/bin/sh\n");
    // The word must match in case, carry no extra characters and come first: {"x", "succ"} still
    // leads to the updater.
    const QList<QList<QByteArray>> roads = {{}, {"SUCC"}, {"Succ"}, {"succ2"}, {" succ"}, {"x", "succ"}};
    for (const auto& args : roads) {
        SCOPED_TRACE((args.isEmpty() ? QByteArray("(none)") : args.join(' ')).toStdString());
        // All cases share one fixture, so the starts of the previous case have to be dropped
        // before counting.
        started.clear();
        rv::msg::Recorder rec;
        EXPECT_EQ(run(args), 0);
        ASSERT_EQ(started.size(), 1);
        EXPECT_EQ(started[0].program, updater());
        EXPECT_EQ(started[0].arguments, QStringList({"RV_ERP"}));
        EXPECT_TRUE(rec.calls.isEmpty());
        // The start-up did not run: it would have written IS_JM into sys.ini.
        EXPECT_FALSE(QFile::exists(dir.filePath("ini/sys.ini")));
    }
}

TEST_F(StartupTest, MissingUpdaterIsReported)
{
    rv::msg::Recorder rec;
    EXPECT_EQ(run({"SUCC"}), 0);
    // No rv_urp was written, and the empty list shows that its absence is noticed before a start
    // is attempted.
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("指定的启始程序有误:\r\n") + updater());
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Yes);
}

TEST_F(StartupTest, UpdaterThatCannotBeStartedIsReported)
{
    writeFile("rv_urp", "");
    // The file exists this time, so the start is attempted and fails. The user sees the same text
    // as for a missing updater.
    rv::set_process_hook([](const QString&, const QStringList&) { return false; });
    rv::msg::Recorder rec;
    launch_updater(program());
    EXPECT_EQ(rec.texts(), QStringList({QStringLiteral("指定的启始程序有误:\r\n") + updater()}));
}

TEST_F(StartupTest, RealUpdaterProcessReceivesTheProgramName)
{
    rv::set_process_hook({});
    const QString record = dir.filePath("args.txt");
    // The script writes to a .tmp name and then renames it. The wait below looks only for the
    // final name, so it can't catch the file while it is still empty. Each argument is printed
    // with a bar behind it: one argument gives "RV_ERP|", two would give "a|b|".
    writeFile("rv_urp", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + QFile::encodeName(record)
                            + ".tmp\" && mv \"" + QFile::encodeName(record) + ".tmp\" \""
                            + QFile::encodeName(record) + "\"\n");
    rv::msg::Recorder rec;
    EXPECT_EQ(run({}), 0);
    // Left running on its own, not a child to measure: a generous bound.
    const testsupport::Waited w = testsupport::wait_on_clock(QStringLiteral("the updater to record its arguments"),
                                                             [&] { return QFile::exists(record); });
    ASSERT_TRUE(w.ended) << w.failure.toStdString();
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("RV_ERP|"));
    EXPECT_TRUE(rec.calls.isEmpty());
}

TEST_F(StartupTest, SuccRunsTheStartUp)
{
    writeFile("rv_urp", "#!/bin/sh\n");
    writeFile("ini/sys.ini", "[SYS]\nDBUSER_PWD=masterkey\n");
    rv::msg::Recorder rec;
    EXPECT_EQ(run({"succ"}), 0);
    EXPECT_TRUE(started.isEmpty());
    // There is no database here, so the start-up reaches the connection step.
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("连接错误:")));
    // The flag is written before the connection is tried, so it is there although this start-up
    // failed to connect.
    EXPECT_EQ(rv::IniFile(dir.filePath("ini/sys.ini")).readString("SYS", "IS_JM"), "Y");
}

using testsupport::FileLock;

struct LockCase {
    const char* name;
    const char* sysIni;
    // lockFile tells whether the test holds the lock while the program runs; refused tells whether
    // the start-up must stop because of it.
    bool lockFile;
    bool refused;
};

TEST_F(StartupTest, LocalSystemDatabaseHeldByAnotherProcessEndsTheStartUp)
{
    // The lock matters only when the system database is opened as a local file. That is so without
    // a server_ip, with port 0 even if server_ip is filled in, and with database_IP set to LOCAL
    // even if server and port are filled in. With server h and port 3050 alone the same locked
    // file is ignored.
    const LockCase cases[] = {
        {"local, locked", "[SYS]\n", true, true},
        {"local, free", "[SYS]\n", false, false},
        {"port 0, database_IP not local, locked", "[SYS]\nserver_ip=h\nserver_port=0\ndatabase_IP=h\n", true,
         true},
        {"server, file locked but not used", "[SYS]\nserver_ip=h\nserver_port=3050\n", true, false},
        {"server with database_IP local, locked",
         "[SYS]\nserver_ip=h\nserver_port=3050\ndatabase_IP=LOCAL\n", true, true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("ini/sys.ini", c.sysIni);
        QFile::remove(dir.filePath("db/rv_sys.fdb"));
        writeFile("db/rv_sys.fdb", "db");
        // Declared inside the loop so that the lock is released before the next case removes and
        // rewrites the file.
        std::unique_ptr<FileLock> lock;
        if (c.lockFile) {
            lock = std::make_unique<FileLock>(dir.filePath("db/rv_sys.fdb"));
            ASSERT_TRUE(lock->held());
        }
        rv::msg::Recorder rec;
        EXPECT_EQ(run({"succ"}), 0);
        if (c.refused) {
            ASSERT_EQ(rec.calls.size(), 1);
            EXPECT_EQ(rec.calls[0].text, QStringLiteral("本地数据文件已被占用,请关闭其它相关程序."));
            EXPECT_EQ(rec.calls[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
        } else {
            // Past the lock test: the file is no database, so the connection fails.
            ASSERT_FALSE(rec.calls.isEmpty());
            EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("连接错误:")));
        }
    }
}

TEST_F(StartupTest, MissingSystemDatabaseFilePassesTheLockTest)
{
    writeFile("ini/sys.ini", "[SYS]\n");
    rv::msg::Recorder rec;
    EXPECT_EQ(run({"succ"}), 0);
    // A file that is not there must not be mistaken for one in use, so the first message is
    // already the connection error.
    ASSERT_FALSE(rec.calls.isEmpty());
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("连接错误:")));
}

// A plain password in sys.ini on a disk that is full, or in a folder that
// takes no new file: the start cannot encipher it, leaves the file exactly as
// it was, says so, and goes on to the connection with the plain password.
TEST_F(StartupTest, APasswordThatCannotBeEncipheredStaysAsItWasAndTheStartGoesOn)
{
    writeFile("rv_urp", "#!/bin/sh\n");
    const QByteArray original = "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\nIS_JM=N\nSYS_ID=5\n"
                                "[UPDATE]\ninstall_id=3e1d2c\n";
    const QString ini = dir.filePath("ini/sys.ini");
    struct Case {
        const char* name;
        int inodes; // 0: the blocks are filled, else the inodes
    };
    for (const Case& c : {Case{"full disk", 0}, Case{"no new file in ini/", 8}}) {
        SCOPED_TRACE(c.name);
        // The small disk is mounted over ini/, so sys.ini has to be written after this line to end
        // up on it. It goes out of scope with each pass, before the next disk takes the same
        // folder.
        testsupport::FullDisk disk(dir.filePath("ini"), 64 * 1024, c.inodes);
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        writeFile("ini/sys.ini", original);
        // The file goes in while there is still room; filling comes second, so that only the
        // program's own write meets the full disk.
        ASSERT_TRUE(c.inodes ? disk.fill_inodes() : disk.fill_blocks());

        rv::msg::Recorder rec;
        EXPECT_EQ(run({"succ"}), 0);
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), original);
        // Besides the unchanged contents, no partly written copy may remain next to the file.
        EXPECT_EQ(disk.files(), QStringList{QStringLiteral("sys.ini")});
        ASSERT_EQ(rec.calls.size(), 2) << rec.texts().join('|').toStdString();
        EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Warning);
        EXPECT_EQ(rec.calls[0].text, QStringLiteral("无法写入配置文件:") + ini + QStringLiteral("(磁盘已满)\n")
                                         + password_left_plain_text());
        // The start went on with the password as it was: to the connection,
        // which finds no database in this folder.
        EXPECT_TRUE(rec.calls[1].text.startsWith(QStringLiteral("连接错误:"))) << rec.calls[1].text.toStdString();
        // No message may claim that something was saved.
        EXPECT_FALSE(rec.texts().join('|').contains(QStringLiteral("已保存")));
    }
}

} // namespace
