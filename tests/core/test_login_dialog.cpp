#include "test_login_fixture.h"

#include "core/login_dialog.h"
#include "core/manager_rights.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/process.h"
#include "support/full_disk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

using namespace logintest;

namespace {

// Types the text into the widget key by key, as a user would.
void typeInto(QWidget* w, const QString& text)
{
    w->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// A left click in the middle of the widget, as the mouse gives it.
void clickOn(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void clearAndType(QLineEdit* e, const QString& text)
{
    e->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(e, &del);
    typeInto(e, text);
}

// An installation with system 5, its business database 001 with two
// factories, and the users adm (administrator), clerk and typist.
class LoginDialog : public ::testing::Test {
protected:
    static Installation* inst;

    static void SetUpTestSuite()
    {
        inst = new Installation;
        inst->makeSys();
        inst->makeLog();
        inst->makeBusiness("001");
        auto sys = inst->open("db/rv_sys.fdb");
        inst->fillSys(*sys);
        sys->execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE) VALUES (5, '002', '无文件', '1')");
        set_cipher_default_key(QString());
        Installation::addUser(*sys, {"adm", "管理员", "秘密", "Y", {}, {}, {}, {}, {}, {}, {}, {}});
        Installation::addUser(*sys, {"clerk", "职员", "c1", "N", {}, {}, {}, {}, {}, {}, {}, {}});
        // Changes his password: no other test logs in as him.
        Installation::addUser(*sys, {"typist", "打字员", "c1", "N", {}, {}, {}, {}, {}, {}, {}, {}});
        // Passwords of 30 days, changed long ago (or never); a locked user
        // whose password is as old.
        Installation::addUser(*sys, {"stale", "旧密码", "s1", "N", {}, {}, {}, {}, {}, 30, QDate(2020, 1, 1), {}});
        Installation::addUser(*sys, {"never", "未改过", "v1", "N", {}, {}, {}, {}, {}, 30, {}, {}});
        Installation::addUser(*sys, {"shut", "已锁", "k1", "N", "Y", {}, {}, {}, {}, 30, {}, {}});
        sys->execute("INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM, ENABLE) VALUES (9, '权限管理', 'Y')");
        Installation::addUser(*sys, {"mgr", "主管", "m1", "N", {}, {}, {}, {}, {}, {}, {}, "Y"}, "9");
        auto biz = inst->open("db/001.fdb");
        biz->execute("INSERT INTO CMSMB (FACT_NO, FACT_NM) VALUES ('01', '总厂')");
        biz->execute("INSERT INTO CMSMB (FACT_NO, FACT_NM) VALUES ('02', '分厂')");
    }
    static void TearDownTestSuite()
    {
        delete inst;
        inst = nullptr;
    }

    void SetUp() override
    {
        inst->writeFile("ini/sys.ini",
                        "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\nSYS_ID=5\nuser_list=demo,other\nfact_no=02\n");
        session = std::make_unique<Session>(*inst);
        ASSERT_TRUE(session->sys_error.isEmpty()) << session->sys_error.toStdString();
        dlg = std::make_unique<TF_login>();
        dlg->show();
    }
    void TearDown() override
    {
        dlg.reset();
        session.reset();
    }

    rv::IniFile sysIni() const { return rv::IniFile(inst->path("ini/sys.ini")); }

    // Chooses the user and types the password on the login page.
    void enter(const QString& user, const QString& password)
    {
        clearAndType(dlg->cmb_user_no->lineEdit(), user);
        clearAndType(dlg->edt_password, password);
    }

    // The business database 001 read-only (its CAN_EDIT 'N') while this
    // lives, writable again after it.
    struct ReadOnlyDatabase {
        explicit ReadOnlyDatabase(const Installation& inst) : sys(inst.open("db/rv_sys.fdb"))
        {
            sys->execute("UPDATE P_DATABASE SET CAN_EDIT='N' WHERE SYS_ID=5 AND DATABASE_NO='001'");
        }
        ~ReadOnlyDatabase() { sys->execute("UPDATE P_DATABASE SET CAN_EDIT=NULL WHERE SYS_ID=5 AND DATABASE_NO='001'"); }
        std::unique_ptr<rv::db::Connection> sys;
    };

    QString businessContext() const
    {
        return Dm_Data->morvi_erp
            .scalar("select rdb$get_context('USER_SESSION','USER_NO') from rdb$database")
            .toString();
    }

    rv::msg::Recorder rec; // no real message box ever blocks a test
    std::unique_ptr<Session> session;
    std::unique_ptr<TF_login> dlg;
};

Installation* LoginDialog::inst = nullptr;

// On a server the business database is reached on the configured port, as
// the system database is (nothing listens on port 1).
TEST_F(LoginDialog, TheBusinessDatabaseOfAServerIsReachedOnTheConfiguredPort)
{
    is_standalone = false;
    is_local_db = false;
    sys_db_host = QStringLiteral("127.0.0.1");
    erp_db_host = sys_db_host;
    cfg_server_port = 1;
    dlg->cmb_databsae->clear();
    dlg->database_list.clear();
    cur_database_no = QStringLiteral("001");
    EXPECT_FALSE(dlg->connect_erp_db());
    EXPECT_EQ(Dm_Data->morvi_erp.database(), QStringLiteral("127.0.0.1/1:001"));
}

TEST_F(LoginDialog, ShowsTheSystemsAndRememberedUsers)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("用户登陆"));
    EXPECT_EQ(dlg->pgctrl_P->currentWidget(), dlg->TabSheet1);
    EXPECT_FALSE(dlg->pgctrl_P->isTabVisible(1));
    EXPECT_EQ(dlg->cmb_sys->currentText(), QStringLiteral("测试系统"));
    EXPECT_EQ(cur_sys_id, "5");
    ASSERT_EQ(dlg->cmb_user_no->count(), 2);
    EXPECT_EQ(dlg->cmb_user_no->currentText(), "demo");
    EXPECT_TRUE(dlg->edt_user_nm->text().isEmpty());
    for (QLineEdit* e : {dlg->edt_password, dlg->edt_password1, dlg->edt_check_password, dlg->edt_dblogin_pwd})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password) << e->objectName().toStdString();

    // Typing a known number shows the name and lists the databases; the one
    // without a local file is left out, and its factories are offered.
    clearAndType(dlg->cmb_user_no->lineEdit(), "clerk");
    EXPECT_EQ(dlg->edt_user_nm->text().trimmed(), QStringLiteral("职员"));
    ASSERT_EQ(dlg->cmb_databsae->count(), 1);
    EXPECT_EQ(dlg->cmb_databsae->currentText(), QStringLiteral("账套一"));
    EXPECT_TRUE(Dm_Data->morvi_erp.connected());
    ASSERT_EQ(dlg->cmb_fact->count(), 2);
    EXPECT_EQ(dlg->cmb_fact->currentText(), QStringLiteral("02=分厂"));
    EXPECT_TRUE(dlg->cmb_fact->isEnabled());
}

TEST_F(LoginDialog, LoginFillsTheSessionAndTheBusinessContext)
{
    rec.calls.clear();
    enter("adm", QStringLiteral("秘密"));
    dlg->bt_login->click();
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    EXPECT_EQ(cur_user_no, "adm");
    EXPECT_EQ(cur_user_nm, QStringLiteral("管理员"));
    EXPECT_TRUE(cur_is_admin);
    EXPECT_EQ(cur_database_no, "001");
    EXPECT_EQ(cur_database_nm, QStringLiteral("账套一"));
    EXPECT_EQ(cur_fact_no, "02");
    EXPECT_EQ(cur_log_level, 3);
    EXPECT_EQ(cfg_index_map, "erp.map");
    EXPECT_GT(session_id, 1);
    EXPECT_EQ(businessContext(), "adm");
    EXPECT_EQ(logRows(*inst).filter("login/").last(), "login/adm");
    EXPECT_FALSE(allLogText(*inst).contains(QStringLiteral("秘密")));

    auto sys = inst->open("db/rv_sys.fdb");
    EXPECT_EQ(sys->scalar("SELECT SPID FROM P_USERS WHERE USER_NO='adm'").toLongLong(), session_id);

    const rv::IniFile ini = sysIni();
    EXPECT_EQ(ini.readString("SYS", "SYS_ID"), "5");
    EXPECT_EQ(ini.readString("5", "DATABASE_NAME"), "001");
    EXPECT_EQ(ini.readString("SYS", "user_list"), "demo,other"); // typed, not asked to remember
    EXPECT_EQ(ini.readString("SYS", "fact_no"), "02");

    // A second login in the same run does not list the connections twice.
    ASSERT_EQ(trans_connections.size(), 2);
    dlg->bt_login->click();
    ASSERT_EQ(trans_connections.size(), 2);
    EXPECT_EQ(trans_connections[0].name, "morvi_sys");
    EXPECT_EQ(trans_connections[1].name, "morvi_log");
}

TEST_F(LoginDialog, RememberedUsersKeepTheTypedOneFirstAndAtMostEightOthers)
{
    inst->writeFile("ini/sys.ini",
                    "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\nSYS_ID=5\nuser_list=u1,u2,u3,u4,u5,u6,u7,u8,u9,u10\n");
    dlg = std::make_unique<TF_login>();
    dlg->show();
    rec.calls.clear();
    dlg->ck_save_user_no->setChecked(true);
    enter("clerk", "c1");
    dlg->bt_login->click();
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(sysIni().readString("SYS", "user_list"), "clerk,u1,u2,u3,u4,u5,u6,u7,u8");
    EXPECT_FALSE(cur_is_admin);
    EXPECT_EQ(businessContext(), "clerk");
}

TEST_F(LoginDialog, RefusedPasswordKeepsTheDialogOpenAndIsLogged)
{
    rec.calls.clear();
    enter("adm", "wrong");
    dlg->bt_login->click();
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("密码不正确!"));
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(cur_user_no.isEmpty());

    // The log row of the refusal carries the session as it stood: no user yet.
    cur_log_level = 1;
    dlg->bt_login->click();
    EXPECT_EQ(logRows(*inst).last(), "login/");

    rec.calls.clear();
    clearAndType(dlg->edt_password, QStringLiteral("秘密"));
    dlg->bt_login->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(logRows(*inst).last(), "login/adm");
    EXPECT_FALSE(allLogText(*inst).contains("wrong"));
}

TEST_F(LoginDialog, LoginWithoutDatabaseAsksForOne)
{
    rec.calls.clear();
    enter("nobody", "x"); // no name, so no database list
    dlg->bt_login->click();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("请选择数据库")});
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Information);
}

TEST_F(LoginDialog, PasswordChange)
{
    rec.calls.clear();
    enter("typist", "c1");
    dlg->bt_repassword->click();
    ASSERT_EQ(dlg->Pgctrl_M->currentWidget(), dlg->page_change) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(dlg->edt_user_no1->text(), "typist");
    EXPECT_EQ(dlg->edt_user_nm1->text(), QStringLiteral("打字员"));
    EXPECT_EQ(dlg->bt_repassword->text(), QStringLiteral("保存更改"));

    clearAndType(dlg->edt_password1, "n1");
    clearAndType(dlg->edt_check_password, "n2");
    dlg->bt_repassword->click();
    clearAndType(dlg->edt_password1, "c1");
    clearAndType(dlg->edt_check_password, "c1");
    dlg->bt_repassword->click();
    ASSERT_EQ(rec.calls.size(), 2);
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("两次输入的密码不一致"));
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Information);
    EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Ok);
    EXPECT_EQ(rec.calls[1].text, QStringLiteral("新密码与旧密码相同"));
    EXPECT_EQ(rec.calls[1].kind, rv::msg::Kind::Error);

    cur_log_level = 1;
    clearAndType(dlg->edt_password1, QStringLiteral("新密码9"));
    clearAndType(dlg->edt_check_password, QStringLiteral("新密码9"));
    dlg->bt_repassword->click();
    ASSERT_EQ(rec.calls.size(), 3);
    EXPECT_EQ(rec.calls[2].text, QStringLiteral("更改成功!"));
    EXPECT_EQ(dlg->Pgctrl_M->currentWidget(), dlg->page_change);

    auto sys = inst->open("db/rv_sys.fdb");
    const QString stored = sys->scalar("SELECT PASSWORD FROM P_USERS WHERE USER_NO='typist'").toString();
    EXPECT_EQ(str_decrypt(stored, QString()), QStringLiteral("新密码9"));
    EXPECT_EQ(logRows(*inst).last(), "chg_pwd/typist");
    EXPECT_FALSE(allLogText(*inst).contains(QStringLiteral("新密码9")));
}

// A password past its days is refused at the login with "change your
// password", so 更改密码 must let its owner do just that: the right password
// opens the change page, the new one is stored, and the login then goes
// through. Only the age is passed over: a wrong password or a locked user
// still cannot reach the page. As a user works: the boxes typed into, the
// buttons clicked.
TEST_F(LoginDialog, AnExpiredPasswordCanBeChangedAndThenLogsIn)
{
    auto click = [](QWidget* b) { clickOn(b); };
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {{"stale", "s1"}, {"never", "v1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        dlg = std::make_unique<TF_login>();
        dlg->show();
        rec.calls.clear();
        enter(c.user, c.password);
        click(dlg->bt_login);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("密码已过期,请更改密码!")});
        EXPECT_NE(dlg->result(), QDialog::Accepted);

        // A wrong password does not open the page.
        rec.calls.clear();
        clearAndType(dlg->edt_password, QStringLiteral("wrong"));
        click(dlg->bt_repassword);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("密码不正确!")});
        EXPECT_EQ(dlg->Pgctrl_M->currentWidget(), dlg->page_login);

        rec.calls.clear();
        clearAndType(dlg->edt_password, QString::fromLatin1(c.password));
        click(dlg->bt_repassword);
        ASSERT_EQ(dlg->Pgctrl_M->currentWidget(), dlg->page_change) << rec.texts().join('|').toStdString();
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join('|').toStdString();
        clearAndType(dlg->edt_password1, QStringLiteral("新的") + QString::fromLatin1(c.password));
        clearAndType(dlg->edt_check_password, QStringLiteral("新的") + QString::fromLatin1(c.password));
        click(dlg->bt_repassword);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("更改成功!")});

        // 登陆 right from the change page logs in with the new password:
        // the old one, which the page hides, would be refused (and counted
        // towards the lock).
        rec.calls.clear();
        click(dlg->bt_login);
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('|').toStdString();
        EXPECT_EQ(cur_user_no, QString::fromLatin1(c.user));

        // A new dialog, as at the next start: the new password logs in.
        dlg = std::make_unique<TF_login>();
        dlg->show();
        rec.calls.clear();
        enter(c.user, QStringLiteral("新的") + QString::fromLatin1(c.password));
        click(dlg->bt_login);
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('|').toStdString();
        EXPECT_EQ(cur_user_no, QString::fromLatin1(c.user));
    }

    // Locked: neither the login nor the change page.
    dlg = std::make_unique<TF_login>();
    dlg->show();
    rec.calls.clear();
    enter("shut", "k1");
    click(dlg->bt_repassword);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("该用户已锁定,请知会管理员解锁!")});
    EXPECT_EQ(dlg->Pgctrl_M->currentWidget(), dlg->page_login);
}

TEST_F(LoginDialog, ConnectionPageTestsAndSavesTheSettings)
{
    dlg = std::make_unique<TF_login>();
    dlg->enter_connection_mode();
    dlg->show();
    EXPECT_EQ(dlg->pgctrl_P->currentWidget(), dlg->TabSheet2);
    EXPECT_FALSE(dlg->pgctrl_P->isTabVisible(0));
    EXPECT_TRUE(dlg->pgctrl_P->isTabVisible(1));
    EXPECT_EQ(dlg->bt_login->text(), QStringLiteral("测试连接"));
    EXPECT_EQ(dlg->bt_repassword->text(), QStringLiteral("保存更改"));
    EXPECT_EQ(dlg->edt_database_name->text(), sys_db_name);
    EXPECT_EQ(dlg->edt_dblogin_name->text(), "SYSDBA");
    // The start-up enciphered the plain password of the file.
    EXPECT_TRUE(dlg->ck_has_jm->isChecked());
    EXPECT_EQ(str_decrypt(dlg->edt_dblogin_pwd->text(), QString()), "masterkey");
    EXPECT_EQ(dlg->edt_dblogin_pwd->echoMode(), QLineEdit::Password);

    rec.calls.clear();
    dlg->bt_login->click();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("连接成功!")});

    // Cancel does nothing here; only closing the window ends this mode.
    dlg->bt_cancel->click();
    EXPECT_TRUE(dlg->isVisible());

    rec.calls.clear();
    dlg->ck_has_jm->click();
    EXPECT_FALSE(dlg->ck_has_jm->isChecked());
    EXPECT_EQ(dlg->edt_dblogin_pwd->echoMode(), QLineEdit::Password);
    clearAndType(dlg->edt_dblogin_pwd, "newpw");
    clearAndType(dlg->edt_server_ip, "10.0.0.7");
    dlg->edt_server_port->setValue(3051);
    dlg->bt_repassword->click();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("已保存!")});
    EXPECT_TRUE(dlg->ck_has_jm->isChecked());
    const rv::IniFile ini = sysIni();
    EXPECT_EQ(ini.readString("SYS", "IS_JM"), "Y");
    EXPECT_NE(ini.readString("SYS", "DBUSER_PWD"), "newpw");
    EXPECT_EQ(str_decrypt(ini.readString("SYS", "DBUSER_PWD"), QString()), "newpw");
    EXPECT_EQ(ini.readString("SYS", "server_ip"), "10.0.0.7");
    EXPECT_EQ(ini.readString("SYS", "server_port"), "3051");
    // The running program keeps its settings.
    EXPECT_EQ(cfg_server_ip, QString());
}

// 保存更改 on a disk that is full, or whose ini/ takes no new file: the file
// keeps every setting it had, the user is told that nothing was saved, and
// nothing says "已保存!".
TEST_F(LoginDialog, SavingTheConnectionSettingsOnAFullDiskKeepsTheFileAndSaysSo)
{
    const QString ini = inst->path("ini/sys.ini");
    QByteArray original;
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        original = f.readAll();
    }
    struct Case {
        const char* name;
        int inodes; // 0: the blocks are filled, else the inodes
    };
    for (const Case& c : {Case{"full disk", 0}, Case{"no new file in ini/", 8}}) {
        SCOPED_TRACE(c.name);
        testsupport::FullDisk disk(inst->path("ini"), 64 * 1024, c.inodes);
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(original), original.size());
        }
        ASSERT_TRUE(c.inodes ? disk.fill_inodes() : disk.fill_blocks());

        dlg = std::make_unique<TF_login>();
        dlg->enter_connection_mode();
        dlg->show();
        rec.calls.clear();
        clearAndType(dlg->edt_server_ip, "10.0.0.7");
        clickOn(dlg->ck_has_jm);
        clearAndType(dlg->edt_dblogin_pwd, "newpw");
        clickOn(dlg->bt_repassword);

        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), original);
        EXPECT_EQ(disk.files(), QStringList{QStringLiteral("sys.ini")});
        ASSERT_EQ(rec.calls.size(), 1) << rec.texts().join('|').toStdString();
        EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
        EXPECT_EQ(rec.calls[0].text, QStringLiteral("无法写入配置文件:") + ini
                                         + QStringLiteral("(磁盘已满)\n设置未保存,文件仍是原样。"));
        dlg.reset();
    }
}

TEST_F(LoginDialog, PermissionManagementSystemOpensTheSystemDatabase)
{
    dlg->cmb_sys->setCurrentIndex(1);
    ASSERT_EQ(dlg->cmb_sys->currentText(), QStringLiteral("权限管理"));
    dlg->cmb_sysChange();
    EXPECT_TRUE(is_purview_sys);
    enter("mgr", "m1");
    // The database choice lists the systems.
    ASSERT_EQ(dlg->cmb_databsae->count(), 2);
    EXPECT_EQ(dlg->cmb_databsae->itemText(1), QStringLiteral("权限管理"));
    dlg->bt_login->click();
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(Dm_Data->morvi_erp.database(), inst->path("db/rv_sys.fdb"));
    EXPECT_EQ(cur_manager_no, "mgr");
    EXPECT_EQ(cur_manager_nm, QStringLiteral("主管"));
    EXPECT_EQ(cfg_index_map, "sys.map");
    EXPECT_EQ(businessContext(), "mgr");
    // A manager who is not an administrator works from the rights caches.
    TDm_manager_rights& rights = Dm_Data->part<TDm_manager_rights>();
    EXPECT_TRUE(rights.dbc_manager_purview.active());
    EXPECT_TRUE(rights.dbc_user_opr.active());
}

// A read-only business database chosen first must not leave the connection
// read-only when the user then logs into the permission-management system,
// whose work is writing rights.
TEST_F(LoginDialog, ReadOnlyDatabaseChosenFirstLeavesNothingReadOnlyBehind)
{
    const ReadOnlyDatabase read_only(*inst);

    rec.calls.clear();
    enter("adm", QStringLiteral("秘密"));
    ASSERT_TRUE(db_read_only);
    EXPECT_TRUE(Dm_Data->morvi_erp.readOnly());
    // Choosing says nothing yet: the notice belongs to entering.
    EXPECT_FALSE(rec.texts().contains(QStringLiteral("你当前进入的是只读数据库,请知悉!")));

    dlg->cmb_sys->setCurrentIndex(1);
    dlg->cmb_sysChange();
    enter("mgr", "m1");
    dlg->bt_login->click();
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(Dm_Data->morvi_erp.database(), inst->path("db/rv_sys.fdb"));
    EXPECT_FALSE(db_read_only);
    EXPECT_FALSE(Dm_Data->morvi_erp.readOnly());
    EXPECT_EQ(Dm_Data->morvi_erp.execute("UPDATE P_SYS_PERPTY SET SYS_NM=SYS_NM WHERE SYS_ID=9"), 1);
}

// A read-only business database is named once per login, at 登陆: choosing
// the user (which reads the database's settings) says nothing while the
// password is still being typed, and every key of it arrives.
TEST_F(LoginDialog, ReadOnlyDatabaseIsNamedOnceAtTheLogin)
{
    const ReadOnlyDatabase read_only(*inst);

    rec.calls.clear();
    enter("adm", QStringLiteral("秘密"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(dlg->edt_password->text(), QStringLiteral("秘密"));
    clickOn(dlg->bt_login);
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('\n').toStdString();
    EXPECT_TRUE(db_read_only);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("你当前进入的是只读数据库,请知悉!")});
}

// Without SYS_ID in sys.ini the system "5" is chosen, and the login writes it.
TEST_F(LoginDialog, SystemFiveIsChosenWhenTheConfigurationNamesNone)
{
    dlg.reset();
    session.reset();
    inst->writeFile("ini/sys.ini", "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\nuser_list=adm\n");
    session = std::make_unique<Session>(*inst);
    dlg = std::make_unique<TF_login>();
    dlg->show();
    EXPECT_EQ(dlg->cmb_sys->currentText(), QStringLiteral("测试系统"));
    EXPECT_EQ(cur_sys_id, "5");
    enter("adm", QStringLiteral("秘密"));
    dlg->bt_login->click();
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << rec.texts().join('\n').toStdString();
    EXPECT_EQ(sysIni().readString("SYS", "SYS_ID"), "5");
}

TEST_F(LoginDialog, F1OpensTheHelpPageOfTheDialog)
{
    QStringList opened;
    rv::set_shell_open_hook([&](const QString& path) {
        opened << path;
        return true;
    });
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &f1);
    EXPECT_TRUE(opened.isEmpty()) << "no help file yet";
    inst->writeFile(QStringLiteral("help/用户登陆.htm"), "<html></html>");
    QApplication::sendEvent(dlg.get(), &f1);
    rv::set_shell_open_hook({});
    EXPECT_EQ(opened, QStringList{inst->path(QStringLiteral("help/用户登陆.htm"))});
}

TEST_F(LoginDialog, EnterMovesTheFocusLikeTab)
{
    dlg->activateWindow();
    dlg->edt_password->setFocus();
    ASSERT_EQ(dlg->focusWidget(), dlg->edt_password);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dlg->edt_password, &enter);
    EXPECT_EQ(dlg->focusWidget(), dlg->ck_save_user_no);
    EXPECT_NE(dlg->result(), QDialog::Accepted);
}

} // namespace
