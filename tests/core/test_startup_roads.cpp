/*
 * Takes start_application through its outcomes with real databases in a temporary installation. A
 * hook replaces the message loop and notes what it was handed, because the window and the
 * connections can be examined only while the program is still inside that call. Three endings are
 * told apart: the login window reduced to connection settings, no window at all, and a main window
 * after a login. The login dialog is modal, so a timer must be queued before the start to operate
 * it from within.
 */
#include "test_login_fixture.h"

#include "support/file_lock.h"
#include "support/login.h"

#include "core/login_dialog.h"
#include "core/startup.h"
#include "platform/data/clientdataset.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtEndian>

using namespace logintest;

namespace {

// What the message loop was handed.
struct LoopSeen {
    // Separates two endings that both show no window: a start-up that stops before the loop leaves
    // this false, while a cancelled login reaches the loop with a null window.
    bool ran = false;
    bool got_window = false;
    QString class_name;
    QString title;
    QString object_name;
    // Connection-settings mode
    bool login_tab_visible = true;
    // These flags start at the opposite of what the connection-settings test expects, so a hook
    // that never looked at the window can't pass for a correct one.
    bool conn_tab_current = false;
    QString login_caption, save_caption;
    QStringList test_messages;
    bool still_open_after_cancel = false;
    // Session mode, while the session lives
    QString business_context;
    // The database texts the connections were given
    QString sys_database;
    QString tested_database;
};

using testsupport::FileLock;

// A metadata cache holding one program row, as the cache writer lays out a
// block: its type and length, then the data packet.
QByteArray program_cache()
{
    rv::ClientDataset ds;
    ds.addFieldDef(QStringLiteral("PARENT_NO"), rv::FieldType::String, 10);
    ds.addFieldDef(QStringLiteral("ORD_ID"), rv::FieldType::Integer);
    ds.addFieldDef(QStringLiteral("PROGRAM_NO"), rv::FieldType::String, 10);
    ds.createDataSet();
    ds.appendRecord({QStringLiteral("5"), 1, QStringLiteral("101")});
    const QByteArray payload = ds.saveToBytes(false);
    // Eight header bytes: the type in the first four, the payload length in the last four, both
    // little-endian. Type 1 with a payload of 300 bytes gives 01 00 00 00 2C 01 00 00.
    QByteArray head(8, '\0');
    qToLittleEndian<qint32>(1, head.data());
    qToLittleEndian<qint32>(qint32(payload.size()), head.data() + 4);
    return head + payload;
}

class StartupRoads : public ::testing::Test {
protected:
    Installation inst;
    rv::msg::Recorder rec;
    LoopSeen seen;
    // A member, because the step queues itself again and so needs a name that outlives
    // driveLogin().
    std::function<void()> step;
    int attempts = 0;

    void SetUp() override
    {
        // Names no server, so the start-up works with local files unless a test overwrites this.
        // SYS_ID=5 also decides the cache file name, data50.vzd.
        inst.writeFile("ini/sys.ini", "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\nSYS_ID=5\n");
        set_message_loop_hook([this](QWidget* w) {
            seen.ran = true;
            seen.got_window = w != nullptr;
            // A null window is a valid ending and leaves the remaining fields at their defaults.
            if (!w)
                return 0;
            seen.class_name = QString::fromLatin1(w->metaObject()->className());
            seen.title = w->windowTitle();
            seen.object_name = w->objectName();
            if (Dm_Data)
                seen.sys_database = Dm_Data->morvi_sys.database();
            // A login window here means that connecting failed. Any other window is taken as a
            // running session, and its business connection is asked for the user.
            if (auto* login = qobject_cast<TF_login*>(w))
                lookAtConnectionMode(login);
            else if (Dm_Data && Dm_Data->morvi_erp.connected())
                seen.business_context =
                    Dm_Data->morvi_erp.scalar("select rdb$get_context('USER_SESSION','USER_NO') from rdb$database")
                        .toString();
            return 0;
        });
    }
    void TearDown() override { set_message_loop_hook({}); }

    // Expects Dm_Data to exist, since the click tests one of its connections.
    void lookAtConnectionMode(TF_login* login)
    {
        seen.login_tab_visible = login->pgctrl_P->isTabVisible(0);
        seen.conn_tab_current = login->pgctrl_P->currentWidget() == login->TabSheet2;
        seen.login_caption = login->bt_login->text();
        seen.save_caption = login->bt_repassword->text();
        // The start-up's own connection error is already recorded. Only messages beyond this count
        // come from the click.
        const qsizetype before = rec.calls.size();
        login->bt_login->click(); // test the connection
        seen.tested_database = Dm_Data->morvi_erp.database();
        for (qsizetype i = before; i < rec.calls.size(); ++i)
            seen.test_messages << rec.calls[i].text;
        // The window must be visible before it is cancelled. One that was never shown would report
        // invisible in any case, and the check would say nothing about the button.
        login->show();
        login->bt_cancel->click();
        seen.still_open_after_cancel = login->isVisible();
    }

    void makeDatabases()
    {
        inst.makeSys();
        inst.makeLog();
        inst.makeBusiness("001");
        auto sys = inst.open("db/rv_sys.fdb");
        inst.fillSys(*sys);
        set_cipher_default_key(QString());
        // This is the user and password that the login tests type in.
        Installation::addUser(*sys, {"adm", "管理员", "pw", "Y", {}, {}, {}, {}, {}, {}, {}, {}});
    }

    // Drives the modal login dialog once it is up: types the user and the
    // password and logs in, or cancels.
    void driveLogin(const QString& user, const QString& password, bool cancel = false)
    {
        attempts = 0;
        step = [=, this] {
            // The dialog may not be up yet, so the search repeats every 10 ms and gives up after
            // about 500 tries, roughly five seconds. That also ends it when the start-up stops
            // before a login appears.
            TF_login* login = testsupport::login_shown();
            if (!login) {
                if (++attempts < 500)
                    QTimer::singleShot(10, step);
                return;
            }
            if (cancel) {
                login->bt_cancel->click();
                return;
            }
            testsupport::log_in(login, user, password);
            if (login->isVisible()) // refused: end the dialog so the test goes on
                login->reject();
        };
        // Nothing happens until an event loop runs, which is why this is called before run(): the
        // dialog's own loop then delivers the step.
        QTimer::singleShot(0, step);
    }

    int run()
    {
        QByteArray name = QFile::encodeName(inst.path("RV_ERP"));
        QByteArray succ("succ");
        // The strings are writable local arrays that last for the whole call, and the closing null
        // is not counted in argc.
        char* argv[] = {name.data(), succ.data(), nullptr};
        int argc = 2;
        return start_application(argc, argv, inst.root());
    }
};

TEST_F(StartupRoads, LockedSystemDatabaseEndsTheStartUp)
{
    inst.makeSys();
    FileLock lock(inst.path("db/rv_sys.fdb"));
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("本地数据文件已被占用,请关闭其它相关程序."));
    EXPECT_EQ(rec.calls[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    // The program ends before the message loop, unlike a cancelled login, which still reaches it.
    EXPECT_FALSE(seen.ran);
}

TEST_F(StartupRoads, FailingSystemConnectionOpensOnlyTheConnectionSettings)
{
    // No database was made, so the first connection already fails and the later test from the
    // settings page fails the same way.
    EXPECT_EQ(run(), 0);
    ASSERT_FALSE(rec.calls.isEmpty());
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("连接错误:"))) << rec.calls[0].text.toStdString();
    EXPECT_EQ(rec.calls[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);

    ASSERT_TRUE(seen.got_window);
    EXPECT_EQ(seen.class_name, "TF_login");
    EXPECT_FALSE(seen.login_tab_visible);
    EXPECT_TRUE(seen.conn_tab_current);
    EXPECT_EQ(seen.login_caption, QStringLiteral("测试连接"));
    EXPECT_EQ(seen.save_caption, QStringLiteral("保存更改"));
    ASSERT_EQ(seen.test_messages.size(), 1);
    EXPECT_TRUE(seen.test_messages[0].startsWith(QStringLiteral("连接错误:")));
    // In this mode the cancel button does not close the window.
    EXPECT_TRUE(seen.still_open_after_cancel);
}

// A configured server is reached on its configured port, at the start-up
// and by the connection test alike (nothing listens on port 1).
TEST_F(StartupRoads, AServerIsConnectedOnTheConfiguredPort)
{
    inst.writeFile("ini/sys.ini", "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\nSYS_ID=5\n"
                                  "server_ip=127.0.0.1\nserver_port=1\nDATABASE_NAME=rv_sys\n");
    EXPECT_EQ(run(), 0);
    ASSERT_FALSE(rec.calls.isEmpty());
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("连接错误:"))) << rec.calls[0].text.toStdString();
    EXPECT_EQ(seen.class_name, "TF_login");
    EXPECT_EQ(seen.sys_database, QStringLiteral("127.0.0.1/1:rv_sys"));
    EXPECT_EQ(seen.tested_database, QStringLiteral("127.0.0.1/1:rv_sys"));
}

TEST_F(StartupRoads, FailingLogConnectionTakesTheSameRoad)
{
    // Only the system database exists, so the first connection works and the log connection is the
    // one that fails.
    inst.makeSys();
    EXPECT_EQ(run(), 0);
    ASSERT_FALSE(rec.calls.isEmpty());
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("连接错误:")));
    EXPECT_EQ(seen.class_name, "TF_login");
    EXPECT_FALSE(seen.login_tab_visible);
    // The system database is there, so the connection test succeeds.
    EXPECT_EQ(seen.test_messages, QStringList{QStringLiteral("连接成功!")});
}

TEST_F(StartupRoads, CancelledLoginEndsTheProgram)
{
    makeDatabases();
    driveLogin(QString(), QString(), true);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join('\n').toStdString();
    EXPECT_TRUE(seen.ran);
    // The loop was called, but without a window to show.
    EXPECT_FALSE(seen.got_window);
}

TEST_F(StartupRoads, MissingCacheFileIsReportedAndEndsTheProgram)
{
    makeDatabases();
    driveLogin("adm", "pw");
    EXPECT_EQ(run(), 0);
    // A missing file gives two messages, its path first and then the general load failure; the
    // damaged file in the next test gives only one.
    EXPECT_EQ(rec.texts(), QStringList({QStringLiteral("文件不存在:") + inst.root() + "/data/data50.vzd",
                                        QStringLiteral("加载系统资料出错")}));
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(seen.got_window);
}

// A cache file without the program list (empty, or holding other blocks
// only) is damaged: the start-up says so and opens no window.
TEST_F(StartupRoads, ACacheFileWithoutProgramsIsRefusedAsDamaged)
{
    makeDatabases();
    // The file exists but has no blocks. Loading it raises no error by itself, so the missing
    // program list has to be noticed separately.
    inst.writeFile("data/data50.vzd", QByteArray());
    driveLogin("adm", "pw");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rec.texts(),
              QStringList{QStringLiteral("元数据缓存文件已损坏:") + inst.root() + "/data/data50.vzd 没有程序资料"});
    EXPECT_TRUE(seen.ran);
    EXPECT_FALSE(seen.got_window);
}

TEST_F(StartupRoads, SuccessfulLoginShowsTheMainWindowWithTheSystemTitle)
{
    makeDatabases();
    inst.writeFile("data/data50.vzd", program_cache());
    driveLogin("adm", "pw");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join('\n').toStdString();
    ASSERT_TRUE(seen.got_window);
    EXPECT_EQ(seen.class_name, "QMainWindow");
    EXPECT_EQ(seen.object_name, "F_main");
    EXPECT_EQ(seen.title, QStringLiteral("测试系统"));
    EXPECT_EQ(seen.business_context, "adm");
    // Exactly one login is written to the log database, under the user's number.
    EXPECT_EQ(logRows(inst), QStringList{"login/adm"});
}

TEST_F(StartupRoads, TheShellCanReplaceThePlainMainWindow)
{
    makeDatabases();
    inst.writeFile("data/data50.vzd", program_cache());
    set_main_window_factory([] {
        auto* w = new QWidget;
        w->setObjectName("shell_main");
        return w;
    });
    driveLogin("adm", "pw");
    EXPECT_EQ(run(), 0);
    // The factory stays set for the whole process, so it is cleared before the check. An ASSERT
    // between setting and clearing it could leave the replacement in place for later tests.
    set_main_window_factory({});
    EXPECT_EQ(seen.object_name, "shell_main");
}

} // namespace
