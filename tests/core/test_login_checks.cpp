/*
 * Runs the login checks against real system and log databases and compares the texts, flags and
 * global settings they leave behind. The fixture builds one installation for its whole suite,
 * while a session and a fixed clock are set up again before each test. Rows written by one test
 * therefore stay visible to the tests after it, which is why tests add users under their own
 * numbers and count log rows relative to a starting figure. The cipher key, log level, clock and
 * current system are globals that the checks read, so a test sets those it depends on before it
 * calls them. The database list is tested on an installation of its own, because that test drops a
 * table.
 */
#include "test_login_fixture.h"

#include "core/login_checks.h"

#include <QDate>
#include <QDateTime>

using namespace logintest;

namespace {

// Midnight exactly, because the user rows sit on the edges of the limits counted from it. A
// password changed on 2024-02-14 00:00:00 with 30 days to run ends at this very moment (February
// 2024 has 29 days) and is refused; one changed a second later still passes. Moving this date
// means moving the dates in the rows too.
const QDateTime fixed_now(QDate(2024, 3, 15), QTime(0, 0));

QVariant date(int y, int m, int d)
{
    return QDate(y, m, d);
}

// One installation for the suite (the databases take a while to make); every
// test gets a fresh session and uses users of its own.
class LoginChecks : public ::testing::Test {
protected:
    // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite, so it outlives
    // the session of each test. Being static, it can also be used in lambdas that capture nothing.
    static Installation* inst;

    static void SetUpTestSuite()
    {
        inst = new Installation;
        inst->writeFile("ini/sys.ini", "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\n");
        inst->makeSys();
        inst->makeLog();
        auto sys = inst->open("db/rv_sys.fdb");
        inst->fillSys(*sys);
        sys->execute("INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM, ENABLE) VALUES (6, '六号', 'Y')");
        sys->execute("INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM, ENABLE) VALUES (7, '停用', 'N')");

        // One user for each rule or edge. The days_over and days_left users both start on
        // 2024-03-05: 10 days end on the fixed day and refuse, 11 end on the 16th and admit. The
        // left_lock user breaks two rules at once, to show which is reported. The number 3 in the
        // row of user three is how many wrong passwords are let pass before the lock.
        const QList<UserRow> users = {
            {"adm", "管理员", "秘密1", "Y", {}, {}, {}, {}, {}, {}, {}, {}},
            {"plain", "普通", "p", "", {}, {}, {}, {}, {}, {}, {}, {}},
            {"empty_pw", "空密码", "", "N", {}, {}, {}, {}, {}, {}, {}, {}},
            {"locked", "锁定", "p", "N", "Y", {}, {}, {}, {}, {}, {}, {}},
            {"future", "未生效", "p", "N", {}, {}, date(2024, 3, 16), {}, {}, {}, {}, {}},
            {"today", "今天", "p", "N", {}, {}, date(2024, 3, 15), {}, {}, {}, {}, {}},
            {"left", "离职", "p", "N", {}, {}, {}, date(2024, 1, 2), {}, {}, {}, {}},
            {"left_lock", "离职锁定", "p", "N", "Y", {}, {}, date(2024, 1, 2), {}, {}, {}, {}},
            {"days_over", "天数到", "p", "N", {}, {}, date(2024, 3, 5), {}, 10, {}, {}, {}},
            {"days_left", "天数余", "p", "N", {}, {}, date(2024, 3, 5), {}, 11, {}, {}, {}},
            {"pwd_nodate", "无改期", "p", "N", {}, {}, {}, {}, {}, 30, {}, {}},
            {"pwd_due", "密码到期", "p", "N", {}, {}, {}, {}, {}, 30,
             QDateTime(QDate(2024, 2, 14), QTime(0, 0)), {}},
            {"pwd_ok", "密码未到", "p", "N", {}, {}, {}, {}, {}, 30,
             QDateTime(QDate(2024, 2, 14), QTime(0, 0, 1)), {}},
            {"three", "三次", "right", "N", "N", 3, {}, {}, {}, {}, {}, {}},
            {"chg", "改密码", "old", "N", {}, {}, {}, {}, {}, {}, {}, {}},
            {"pv_no", "无权限", "p", "N", {}, {}, {}, {}, {}, {}, {}, "N"},
            {"pv_yes", "有权限", "p", "N", {}, {}, {}, {}, {}, {}, {}, "Y"},
            {"pv_adm", "管理权限", "p", "Y", {}, {}, {}, {}, {}, {}, {}, {}},
        };
        // The key must be the default one before the users are added, since addUser enciphers
        // passwords with the key in force. Rows stored under another key would fail every login
        // that follows.
        set_cipher_default_key(QString());
        for (const UserRow& u : users)
            Installation::addUser(*sys, u);
    }
    static void TearDownTestSuite()
    {
        delete inst;
        inst = nullptr;
    }

    // A session that could not reach either database stops the test here, instead of showing up
    // later as a puzzling refusal.
    void SetUp() override
    {
        session = std::make_unique<Session>(*inst);
        ASSERT_TRUE(session->sys_error.isEmpty()) << session->sys_error.toStdString();
        ASSERT_TRUE(session->log_error.isEmpty()) << session->log_error.toStdString();
        set_login_clock([] { return fixed_now; });
        cur_sys_id = "5";
    }
    // Ends the session after each test, so none is left referring to the installation when the
    // suite deletes it.
    void TearDown() override { session.reset(); }

    std::unique_ptr<Session> session;
};

Installation* LoginChecks::inst = nullptr;

// For an admitted user the flag is the stored administrator mark, Y or N, or P where that mark was
// stored empty.
struct LoginCase {
    const char* user_no;
    const char* password;
    const char* output; // name or refusal
    const char* flag;   // empty: refused
};

TEST_F(LoginChecks, RefusalsAndTheirOrder)
{
    // The order of the checks shows where two reasons apply. A wrong password is reported before a
    // lock, so a locked user learns of the lock only with the right password, and a lock is
    // reported before the leaving date. A trailing blank makes a password wrong, and an unknown
    // user gets the same text as a wrong password.
    const LoginCase cases[] = {
        {"adm", "秘密1", "管理员", "Y"},
        {"plain", "p", "普通", "P"},
        {"empty_pw", "", "空密码", "N"},
        {"adm", "秘密", "密码不正确!", ""},
        {"adm", "秘密1 ", "密码不正确!", ""},
        {"nobody", "p", "密码不正确!", ""},
        {"adm' or '1'='1", "秘密1", "密码不正确!", ""}, // longer than any user number
        {"' or ''='", "秘密1", "密码不正确!", ""},
        {"locked", "p", "该用户已锁定,请知会管理员解锁!", ""},
        {"locked", "wrong", "密码不正确!", ""},
        {"future", "p", "该用户未到生效日期!", ""},
        {"today", "p", "今天", "N"},
        {"left", "p", "该用户已离职,离职日期:2024-01-02", ""},
        {"left_lock", "p", "该用户已锁定,请知会管理员解锁!", ""},
        {"days_over", "p", "该用户已过生效天数!", ""},
        {"days_left", "p", "天数余", "N"},
        {"pwd_nodate", "p", "密码已过期,请更改密码!", ""},
        {"pwd_due", "p", "密码已过期,请更改密码!", ""},
        {"pwd_ok", "p", "密码未到", "N"},
        {"pv_no", "p", "无权限", "N"}, // outside the permission-management system
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(std::string(c.user_no) + " / " + c.password);
        // Both start with a leftover value, so a refusal that merely left the flag alone would
        // fail instead of passing as empty.
        QString out = "old", flag = "old";
        check_login("5", QString::fromUtf8(c.user_no), QString::fromUtf8(c.password), out, flag);
        EXPECT_EQ(out.trimmed(), QString::fromUtf8(c.output));
        EXPECT_EQ(flag, QString::fromUtf8(c.flag));
        // The system database has to be closed again after each check, whether the user was
        // admitted or refused.
        EXPECT_FALSE(Dm_Data->dbs_sys.active());
    }
}

TEST_F(LoginChecks, PermissionManagementSystemNeedsTheRightOrAdministrator)
{
    // With this on, an otherwise valid login also needs the purview mark. The pv_no user, admitted
    // by the test above, is now refused, while pv_adm has no mark at all and gets in as
    // administrator.
    is_purview_sys = true;
    const LoginCase cases[] = {
        {"pv_no", "p", "该用户无权限登陆权限管理系统!", ""},
        {"pv_yes", "p", "有权限", "N"},
        {"pv_adm", "p", "管理权限", "Y"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.user_no);
        QString out, flag;
        check_login("5", c.user_no, c.password, out, flag);
        EXPECT_EQ(out.trimmed(), QString::fromUtf8(c.output));
        EXPECT_EQ(flag, QString::fromUtf8(c.flag));
    }
}

TEST_F(LoginChecks, FailCountLocksAfterTheAllowedNumberAndRefusalsAreLogged)
{
    // Other tests of the suite log to the same database.
    const qsizetype logged_before = logRows(*inst).filter("login/").size();
    // At level 0 nothing is logged, so the row count below needs a level above it.
    cur_log_level = 1;
    QString out, flag;
    check_login("5", "nobody", "x", out, flag);
    EXPECT_EQ(pwd_fail_count, 0) << "an unknown user is not counted";

    // Opens a connection of its own at each call, so it sees what the login really stored and not
    // a value held in the session.
    auto locked = [] {
        auto sys = inst->open("db/rv_sys.fdb");
        return sys->scalar("SELECT IS_LOCKED FROM P_USERS WHERE SYS_ID=5 AND USER_NO='three'").toString();
    };
    // The allowance of 3 is used up without a lock; only the fourth wrong password, the first
    // beyond it, sets the mark.
    for (int i = 1; i <= 3; ++i) {
        check_login("5", "three", "bad-guess", out, flag);
        EXPECT_EQ(out, QStringLiteral("密码不正确!"));
        EXPECT_EQ(pwd_fail_count, i);
        EXPECT_EQ(locked(), "N") << "attempt " << i;
    }
    check_login("5", "three", "bad-guess", out, flag);
    EXPECT_EQ(locked(), "Y");
    // The right password no longer helps once the lock is set. This refusal adds no login row: the
    // five counted below are one for the unknown user and four for the wrong guesses.
    check_login("5", "three", "right", out, flag);
    EXPECT_EQ(out, QStringLiteral("该用户已锁定,请知会管理员解锁!"));
    EXPECT_TRUE(flag.isEmpty());

    // One "login" row per refused password; no password reaches the log.
    EXPECT_EQ(logRows(*inst).filter("login/").size() - logged_before, 5);
    const QString text = allLogText(*inst);
    EXPECT_FALSE(text.contains("bad-guess"));
    EXPECT_FALSE(text.contains("right"));
}

// A stored password that is no cipher text matches nothing, least of all the
// text the decipher gives for malformed input.
TEST_F(LoginChecks, StoredPasswordThatDoesNotDecipherMatchesNothing)
{
    // These are inserted directly, because addUser would encipher them into valid text. All are
    // administrators, so a wrongly accepted one would return the flag Y.
    const struct {
        const char* user_no;
        const char* stored;
    } rows[] = {
        {"bad_plain", "admin123"},
        {"bad_cut", "7"},
        {"bad_hex", "10ZZ95C9"},
        {"bad_space", "10 395C9"},
    };
    {
        auto sys = inst->open("db/rv_sys.fdb");
        for (const auto& r : rows)
            sys->execute("INSERT INTO P_USERS (SYS_ID, USER_NO, USER_NM, PASSWORD, IS_ADMINISTRATOR) "
                         "VALUES (5, :user_no, :user_no, :password, 'Y')",
                         testsupport::params({{"user_no", r.user_no}, {"password", r.stored}}));
    }
    for (const auto& r : rows) {
        // Each typed text would get in by a different mistake: the fallback text if it were
        // compared as a deciphered password, the stored text if it were compared undeciphered, and
        // the empty one if a failed decipher counted as an empty password.
        for (const QString& typed : {QString::fromLatin1(cipher_fallback_text), QString::fromLatin1(r.stored),
                                     QString()}) {
            SCOPED_TRACE(std::string(r.user_no) + " / " + typed.toStdString());
            QString out, flag;
            check_login("5", QString::fromLatin1(r.user_no), typed, out, flag);
            EXPECT_EQ(out, QStringLiteral("密码不正确!"));
            EXPECT_TRUE(flag.isEmpty());
        }
    }
}

TEST_F(LoginChecks, NothingIsLoggedAtLogLevelZero)
{
    // Counts all rows, not just the login ones, so any row written by the refused login fails the
    // test.
    const int before = int(logRows(*inst).size());
    cur_log_level = 0;
    QString out, flag;
    check_login("5", "adm", "wrong", out, flag);
    EXPECT_EQ(logRows(*inst).size(), before);
}

TEST_F(LoginChecks, PasswordsAreDecipheredWithTheConfiguredKey)
{
    // Set before the user is added, so that the password is stored under this key. The built-in
    // key must then not give the password back.
    set_cipher_default_key("another-key");
    {
        auto sys = inst->open("db/rv_sys.fdb");
        Installation::addUser(*sys, {"keyed", "换钥", "钥匙", "N", {}, {}, {}, {}, {}, {}, {}, {}});
        const QString stored = sys->scalar("SELECT PASSWORD FROM P_USERS WHERE USER_NO='keyed'").toString();
        EXPECT_NE(str_decrypt(stored, cipher_builtin_key), QStringLiteral("钥匙"));
    }
    QString out, flag;
    check_login("5", "keyed", "钥匙", out, flag);
    EXPECT_EQ(flag, "N");
    // Back to the default key, which the other users of the suite were stored with. The login that
    // just worked must now fail, which shows that the key in force at login is the one used.
    set_cipher_default_key(QString());
    check_login("5", "keyed", "钥匙", out, flag);
    EXPECT_TRUE(flag.isEmpty());
}

TEST_F(LoginChecks, ChangePasswordStoresCipherTextAndTheChangeTime)
{
    // A time other than the fixed login clock, so the stored change time can be traced to the
    // session clock.
    session_clock = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15));
    EXPECT_EQ(change_password("5", "chg", "新的密码"), QString());

    auto sys = inst->open("db/rv_sys.fdb");
    rv::db::Statement st(sys.get());
    st.setSql("SELECT PASSWORD, CHANGEPASSWORD_DATE FROM P_USERS WHERE SYS_ID=5 AND USER_NO='chg'");
    st.execute();
    ASSERT_TRUE(st.fetch());
    const QString stored = st.stringValue(0);
    EXPECT_FALSE(stored.contains("新的密码"));
    EXPECT_EQ(str_decrypt(stored, QString()), QStringLiteral("新的密码"));
    EXPECT_EQ(st.dateTimeValue(1), session_clock);
    st.close();

    QString out, flag;
    check_login("5", "chg", "新的密码", out, flag);
    EXPECT_EQ(flag, "N");
    check_login("5", "chg", "old", out, flag);
    EXPECT_TRUE(flag.isEmpty());

    // The result is empty on success and a text for the user otherwise; an unknown user is
    // reported, not created.
    EXPECT_EQ(change_password("5", "nobody", "x"), QStringLiteral("该用户不存在"));
}

TEST_F(LoginChecks, SystemsTitlesAndUserNames)
{
    // System 7 was inserted with ENABLE set to N and is left out.
    EXPECT_EQ(get_sys_list(), QStringLiteral("5:测试系统;6:六号"));

    QString title = "before";
    EXPECT_EQ(get_sys_title("5", title), QString());
    EXPECT_EQ(title, QStringLiteral("测试系统"));
    // An unknown system is no error: the result is empty and the title falls back to the general
    // one. An id that is not a number does return an error, and then leaves the title as it was.
    EXPECT_EQ(get_sys_title("8", title), QString());
    EXPECT_EQ(title, QStringLiteral("泓岫ERP"));
    title = "kept";
    EXPECT_FALSE(get_sys_title("5 or 1=1", title).isEmpty());
    EXPECT_EQ(title, "kept");

    EXPECT_EQ(get_user_name("5", "adm").trimmed(), QStringLiteral("管理员"));
    // User numbers belong to a system, so adm of system 5 is nobody in system 6.
    EXPECT_EQ(get_user_name("6", "adm"), QString());
    EXPECT_EQ(get_user_name("5", "adm' or '1'='1"), QString());
    EXPECT_EQ(get_user_name("5", "' or ''='"), QString());
}

TEST_F(LoginChecks, SystemPropertiesAndTheirDefaults)
{
    load_sys_perpty("5");
    EXPECT_EQ(cur_last_version, "2.1");
    EXPECT_EQ(cur_log_level, 3);
    EXPECT_EQ(cur_edit_model, 1);
    EXPECT_FALSE(email_server_on);

    // System 5 is loaded first because its values differ from the defaults. A system without a row
    // must reset them, log level 3 to 0 and edit model 1 to 2, and not keep those of the system
    // before.
    load_sys_perpty("99");
    EXPECT_EQ(cur_last_version, QString());
    EXPECT_EQ(cur_log_level, 0);
    EXPECT_EQ(cur_edit_model, 2);

    load_sys_perpty("6"); // log level and edit model not set
    EXPECT_EQ(cur_log_level, 0);
    EXPECT_EQ(cur_edit_model, 2);
}

TEST_F(LoginChecks, MailSettingsOfTheUser)
{
    {
        auto sys = inst->open("db/rv_sys.fdb");
        Installation::addUser(*sys, {"mail", "邮件", "p", "N", {}, {}, {}, {}, {}, {}, {}, {}});
        sys->execute("UPDATE P_USERS SET EMAIL_DIR='\\mail', EMAIL_GAP=0, EMAIL_SIZE=7 WHERE USER_NO='mail'");
    }
    // The user's gap of 0 lies below this minimum, so the login must give 9. The size of 7 is
    // taken as stored, and the backslash folder becomes a path under the program folder ending in
    // a slash.
    cur_email_gap_min = 9;
    QString out, flag;
    check_login("5", "mail", "p", out, flag);
    ASSERT_EQ(flag, "N");
    EXPECT_EQ(cur_email_dir, "\\mail");
    EXPECT_EQ(email_path, exe_path + "mail/");
    EXPECT_EQ(cur_email_gap, 9);
    EXPECT_EQ(cur_email_size, 7);
}

// A new user, whose mail folder nobody set yet, gets the installation's.
TEST_F(LoginChecks, MailFolderOfANewUserIsTheDefault)
{
    {
        auto sys = inst->open("db/rv_sys.fdb");
        Installation::addUser(*sys, {"fresh", "新用户", "p", "N", {}, {}, {}, {}, {}, {}, {}, {}});
    }
    // Cleared so that a folder left by an earlier login cannot pass for the default.
    cur_email_dir.clear();
    email_path.clear();
    QString out, flag;
    check_login("5", "fresh", "p", out, flag);
    ASSERT_EQ(flag, "N");
    EXPECT_EQ(email_path, exe_path + "email/");
}

TEST_F(LoginChecks, BusinessDatabaseSettings)
{
    {
        auto sys = inst->open("db/rv_sys.fdb");
        // Each value needs some treatment: the marks are in lower case, the user has blanks around
        // it, the password is enciphered and the host is empty, which stands for the host of the
        // system database.
        sys->execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE, CAN_EDIT, "
                     "DATABASE_IP, DATABASE_USER, DATABASE_PWD, IS_JM) "
                     "VALUES (5, 'RO', '只读', '1', 'n', '', ' dbuser ', :pwd, 'y')",
                     params({{"pwd", str_encrypt("库密码", QString())}}));
    }
    rv::msg::Recorder rec;
    cur_database_no = "RO";
    load_database_set();
    EXPECT_TRUE(db_read_only);
    EXPECT_EQ(erp_db_host, sys_db_host);
    EXPECT_EQ(erp_db_user, "dbuser");
    EXPECT_EQ(erp_db_pwd, QStringLiteral("库密码"));
    // Read without a word: the login names a read-only database when the
    // user enters, not each time the settings are read on the way.
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join('\n').toStdString();

    // Loading a second database after the read-only one shows that the flag, user and password are
    // all replaced and none carried over.
    rec.calls.clear();
    cur_database_no = "001";
    load_database_set();
    EXPECT_FALSE(db_read_only);
    EXPECT_EQ(erp_db_user, "SYSDBA");
    EXPECT_EQ(erp_db_pwd, "masterkey");
    EXPECT_TRUE(rec.calls.isEmpty());
}

TEST(LoginEntries, TextFormAndSplit)
{
    const Tlogin_entries e = {{" 01 ", " 甲 "}, {"02", "乙"}};
    EXPECT_EQ(login_entries_text(e), QStringLiteral("01:甲;02:乙"));
    EXPECT_EQ(login_entries_text({}), QString());
    // Only the first colon parts number from name, so a name may hold colons itself, and an entry
    // without a colon gets an empty name.
    const Tlogin_entries back = login_entries_split(QStringLiteral("01:甲;02:乙:丙;03"));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1], (Tlogin_entry{"02", QStringLiteral("乙:丙")}));
    EXPECT_EQ(back[2], (Tlogin_entry{"03", QString()}));
}

// The database list with and without the database-rights table.
TEST(LoginDatabaseList, RightsDecideWhatIsListed)
{
    Installation inst;
    inst.writeFile("ini/sys.ini", "[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\n");
    inst.makeSys();
    inst.makeLog();
    {
        auto sys = inst.open("db/rv_sys.fdb");
        inst.fillSys(*sys);
        sys->execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM) VALUES (5, '002', '无类型')");
        sys->execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE) VALUES (5, '003', '类型二', '2')");
        sys->execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE) VALUES (5, '004', '禁止', '1')");
        sys->execute("INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE) VALUES (6, '601', '别的系统', '1')");
        sys->execute("INSERT INTO P_DATABASE_PURVIEW (SYS_ID, DATABASE_NO, USER_NO, CAN_SHOW) VALUES (5, '004', 'u', 'N')");
        sys->execute("INSERT INTO P_DATABASE_PURVIEW (SYS_ID, DATABASE_NO, USER_NO, CAN_SHOW) VALUES (5, '003', 'u', 'Y')");
    }
    {
        Session s(inst);
        // A database of type 2 is listed only with a CAN_SHOW of Y, the others unless it is N. So
        // u sees 003 but not 004, and v, who has no rights rows, sees 004 but not 003. Database
        // 601 belongs to system 6 and appears for neither.
        EXPECT_EQ(get_database_list("5", "u"), QStringLiteral("001:账套一;002:无类型;003:类型二"));
        EXPECT_TRUE(has_database_purview);
        EXPECT_EQ(get_database_list("5", "v"), QStringLiteral("001:账套一;002:无类型;004:禁止"));
        EXPECT_EQ(get_database_list("5", "' or ''='"), QStringLiteral("001:账套一;002:无类型;004:禁止"));
    }
    {
        auto sys = inst.open("db/rv_sys.fdb");
        sys->execute("DROP TABLE P_DATABASE_PURVIEW");
    }
    // A new session, begun after the table is gone. Without rights to consult, every database of
    // the system is listed, type 2 included.
    Session s(inst);
    EXPECT_EQ(get_database_list("5", "u"), QStringLiteral("001:账套一;002:无类型;003:类型二;004:禁止"));
    EXPECT_FALSE(has_database_purview);
}

} // namespace
