/*
 * Runs the start-up sequence in a temporary program folder and checks the globals it fills. A test
 * writes ini/sys.ini, and lang.ini where it matters, then calls init_paths, load_language and
 * read_sys_config in that order, mostly through start. Because the results are global variables,
 * globals_init runs before each test and globals_free after it, and some tests reset between two
 * starts. What start-up writes back into sys.ini is read again from disk through a separate
 * IniFile or as raw bytes.
 */
#include "core/cipher.h"
#include "core/config.h"
#include "core/db_helpers.h"
#include "core/globals.h"
#include "platform/sys/text_codec.h"
#include "support/file_writes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A program folder of its own with an ini/ folder.
class ConfigTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + u'/'; }

    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("ini"));
        globals_init();
    }
    void TearDown() override
    {
        globals_free();
        // read_sys_config makes the cipher_key setting the cipher's default key, so that has to be
        // put back as well.
        set_cipher_default_key(QString());
    }

    void writeIni(const QString& name, const QByteArray& bytes) const
    {
        // The file closes when the function returns, so its bytes are on disk before a start reads
        // them.
        QFile f(dir.filePath("ini/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString iniValue(const QString& key) const
    {
        // The default text tells a missing key from one that is present but empty.
        return rv::IniFile(dir.filePath("ini/sys.ini")).readString("SYS", key, "<absent>");
    }
    // Takes bytes rather than text so that a test decides the encoding of sys.ini. It overwrites
    // the file, so a test that wants to keep what an earlier start wrote back must make the three
    // calls itself.
    void start(const QByteArray& sysIni)
    {
        writeIni("sys.ini", sysIni);
        init_paths(dir.path());
        load_language();
        read_sys_config();
    }
};

TEST_F(ConfigTest, FoldersAndConfigurationObjectsFollowTheProgramFolder)
{
    start("");
    const QString f = folder();
    EXPECT_EQ(exe_path, f);
    EXPECT_EQ(ini_path, f + "ini/");
    EXPECT_EQ(report_path, f + "report/");
    EXPECT_EQ(temp_path, f + "temp/");
    EXPECT_EQ(dll_path, f + "dll/");
    // The two mail folders have no trailing slash, unlike the folders above.
    EXPECT_EQ(email_dll_path, f + "dll/email");
    EXPECT_EQ(email_ret_dll_path, f + "dll/email_ret");
    EXPECT_EQ(email_res_url, "res://" + f + "dll/email/html/email");
    EXPECT_EQ(email_ret_res_url, "res://" + f + "dll/email_ret/html/email");

    ASSERT_TRUE(sys_ini && ime_ini && column_width_ini && panel_width_ini && column_visible_ini
                && column_order_ini && select_width_ini && report_set_ini && float_set_ini && user_ini
                && rept_other_list_ini);
    EXPECT_EQ(sys_ini->fileName(), f + "ini/sys.ini");
    EXPECT_EQ(ime_ini->fileName(), f + "ini/iMM_.ini");
    EXPECT_EQ(rept_other_list_ini->fileName(), f + "ini/rept_other_list.ini");
}

TEST_F(ConfigTest, DefaultsOfAnEmptySysIni)
{
    // Set beforehand to show that a start clears it rather than leaving it alone.
    db_read_only = true;
    start("");
    EXPECT_FALSE(db_read_only);
    EXPECT_EQ(cfg_lang_nm, "ch");
    EXPECT_EQ(cfg_server_ip, "");
    EXPECT_EQ(cfg_server_port, 0);
    EXPECT_EQ(cfg_is_dll, "Y");
    EXPECT_EQ(cur_sys_id, "5");
    EXPECT_EQ(cfg_dbuser_no, "");
    EXPECT_EQ(cfg_dbuser_pwd, "");
    EXPECT_EQ(cfg_lb_space, 5);
    EXPECT_FALSE(cfg_grid_cross_color);
    EXPECT_FALSE(cfg_column_default_pos);
    EXPECT_FALSE(cfg_hint_one);
    EXPECT_EQ(cfg_lock_wait, 40);
    EXPECT_EQ(cfg_cipher_key, QString::fromLatin1(cipher_builtin_key));
}

TEST_F(ConfigTest, KeysAreReadWhateverTheirCase)
{
    start("[sys]\nLANG_NM=en\nServer_Ip=db.example\nserver_port=3050\nis_dll=N\nsys_id=9\n"
          "dbuser_no=SYSDBA\nIS_JM=Y\nLB_SPACE=8\ngrid_cross_color=1\ncolumn_default_pos=1\nhint_one=1\n"
          "Lock_Wait=12\n");
    EXPECT_EQ(cfg_lang_nm, "en");
    EXPECT_EQ(cfg_server_ip, "db.example");
    EXPECT_EQ(cfg_server_port, 3050);
    EXPECT_EQ(cfg_is_dll, "N");
    EXPECT_EQ(cur_sys_id, "9");
    EXPECT_EQ(cfg_dbuser_no, "SYSDBA");
    // The configured database user also becomes the login name for the ERP database.
    EXPECT_EQ(erp_db_user, "SYSDBA");
    EXPECT_EQ(cfg_lb_space, 8);
    EXPECT_TRUE(cfg_grid_cross_color);
    EXPECT_TRUE(cfg_column_default_pos);
    EXPECT_TRUE(cfg_hint_one);
    EXPECT_EQ(cfg_lock_wait, 12);
    // What a command that gave up says names the figure it waited.
    EXPECT_TRUE(lock_wait_text().contains(QStringLiteral("等候 12 秒"))) << lock_wait_text().toStdString();
}

// A bound of no time or less would give up at the first held row.
TEST_F(ConfigTest, ALockWaitOfNoTimeWaitsASecond)
{
    start("[SYS]\nlock_wait=0\n");
    // Zero and negative values are raised to 1; the default of 40 applies when the key is absent.
    EXPECT_EQ(cfg_lock_wait, 1);
    start("[SYS]\nlock_wait=-5\n");
    EXPECT_EQ(cfg_lock_wait, 1);
}

// standalone and localDb are separate answers: a program may have a server configured and still
// use local database files.
struct ModeCase {
    const char* name;
    const char* sysIni;
    bool standalone;
    bool localDb;
    const char* host;
    const char* sysDb; // "@" stands for the program folder
    const char* logDb;
};

// A server counts when its address is not blank and its port is a number other than 0.
// database_IP=Local then makes just the databases local, and DATABASE_NAME is ignored, as the row
// with the name x shows; without a server, database_IP changes nothing.
const ModeCase modeCases[] = {
    {"nothing configured", "[SYS]\n", true, true, "", "@db/rv_sys.fdb", "@db/rv_log.fdb"},
    {"server", "[SYS]\nserver_ip=10.0.0.1\nserver_port=3050\n", false, false, "10.0.0.1", "rv_sys", "rv_log"},
    {"server with names",
     "[SYS]\nserver_ip=10.0.0.1\nserver_port=3050\nDATABASE_NAME=/srv/s.fdb\nLOGBASE_NAME=/srv/l.fdb\n",
     false, false, "10.0.0.1", "/srv/s.fdb", "/srv/l.fdb"},
    {"port 0 is local whatever database_IP says",
     "[SYS]\nserver_ip=10.0.0.1\nserver_port=0\ndatabase_IP=10.0.0.1\n", true, true, "", "@db/rv_sys.fdb",
     "@db/rv_log.fdb"},
    {"non-numeric port is 0", "[SYS]\nserver_ip=10.0.0.1\nserver_port=abc\n", true, true, "",
     "@db/rv_sys.fdb", "@db/rv_log.fdb"},
    {"blank server address", "[SYS]\nserver_ip=\" \"\nserver_port=3050\n", true, true, "", "@db/rv_sys.fdb",
     "@db/rv_log.fdb"},
    {"database_IP local with a server",
     "[SYS]\nserver_ip=10.0.0.1\nserver_port=3050\ndatabase_IP=Local\nDATABASE_NAME=x\n", false, true, "",
     "@db/rv_sys.fdb", "@db/rv_log.fdb"},
    {"database_IP other with a server", "[SYS]\nserver_ip=h\nserver_port=1\ndatabase_IP=remote\n", false,
     false, "h", "rv_sys", "rv_log"},
};

TEST_F(ConfigTest, LocalOrServerDecisions)
{
    for (const ModeCase& c : modeCases) {
        SCOPED_TRACE(c.name);
        // SetUp ran once for the whole table, so each row needs its own reset.
        globals_init();
        // Planted to show that a start overwrites the host even when the new value is empty.
        erp_db_host = "stale";
        start(c.sysIni);
        EXPECT_EQ(is_standalone, c.standalone);
        EXPECT_EQ(is_local_db, c.localDb);
        EXPECT_EQ(sys_db_host, QString::fromUtf8(c.host));
        EXPECT_EQ(erp_db_host, sys_db_host);
        EXPECT_EQ(sys_db_name, QString::fromUtf8(c.sysDb).replace("@", folder()));
        EXPECT_EQ(log_db_name, QString::fromUtf8(c.logDb).replace("@", folder()));
    }
}

TEST_F(ConfigTest, PlainPasswordIsEncipheredInTheFileOnce)
{
    start("[SYS]\nDBUSER_NO=SYSDBA\nDBUSER_PWD=masterkey\n");
    EXPECT_EQ(cfg_dbuser_pwd, "masterkey");
    EXPECT_EQ(erp_db_pwd, "masterkey");
    EXPECT_EQ(iniValue("IS_JM"), "Y");
    const QString stored = iniValue("DBUSER_PWD");
    EXPECT_NE(stored, "masterkey");
    // Nine password bytes give 2 + 2 * 9 = 20 digits. The salt is not pinned here, so the exact
    // text cannot be compared.
    EXPECT_EQ(stored.size(), 2 + 2 * 9);
    EXPECT_EQ(str_decrypt(stored, QString::fromLatin1(cipher_builtin_key)), "masterkey");
    EXPECT_EQ(iniValue("cipher_key"), "<absent>"); // the default is not written into the file

    // The next start deciphers it and leaves the file alone.
    globals_init();
    // Not start, which would write sys.ini afresh and lose the enciphered password.
    init_paths(dir.path());
    read_sys_config();
    EXPECT_EQ(cfg_dbuser_pwd, "masterkey");
    // Enciphering the stored text a second time would change it, and the password with it.
    EXPECT_EQ(iniValue("DBUSER_PWD"), stored);
    EXPECT_EQ(iniValue("IS_JM"), "Y");
}

// The cipher text and IS_JM reach the file in one write: a program starting
// from the same folder meanwhile, or a copy of the folder made meanwhile,
// never reads cipher text unmarked and takes it for the password (its login
// then refused as an unknown user). Every replacement of the file is counted.
TEST_F(ConfigTest, PlainPasswordAndItsMarkReachTheFileInOneWrite)
{
    writeIni("sys.ini", "[SYS]\nDBUSER_NO=RV_CLIENT\nDBUSER_PWD=masterkey\nlang_nm=ch\n");
    // Begins watching after writeIni, so that the test's own write is not counted; the three calls
    // are written out below because start would write the file again.
    testsupport::FileWrites writes(dir.filePath("ini"));
    // Without a working watcher the count would say nothing about the writes.
    ASSERT_TRUE(writes.watching());
    init_paths(dir.path());
    load_language();
    read_sys_config();
    EXPECT_EQ(writes.of(QStringLiteral("sys.ini")), 1);
    EXPECT_EQ(iniValue("IS_JM"), "Y");
    EXPECT_EQ(str_decrypt(iniValue("DBUSER_PWD"), QString::fromLatin1(cipher_builtin_key)), "masterkey");
}

TEST_F(ConfigTest, PlainPasswordIsTakenUnlessIsJmIsExactlyY)
{
    start("[SYS]\nDBUSER_PWD=secret\nIS_JM=N\n");
    EXPECT_EQ(cfg_dbuser_pwd, "secret");
    // An "N" is treated like a missing mark: the password is taken as plain, then enciphered and
    // marked.
    EXPECT_EQ(iniValue("IS_JM"), "Y");
    EXPECT_EQ(str_decrypt(iniValue("DBUSER_PWD"), QString()), "secret");
}

TEST_F(ConfigTest, EncipheredPasswordIsDeciphered)
{
    const QString cipher = str_encrypt("pa55 word", QString::fromLatin1(cipher_builtin_key));
    start("[SYS]\nDBUSER_PWD=" + cipher.toLatin1() + "\nIS_JM=Y\n");
    EXPECT_EQ(cfg_dbuser_pwd, "pa55 word");
    EXPECT_EQ(erp_db_pwd, "pa55 word");
    // Text already marked is left as it stands, not enciphered again under a new salt.
    EXPECT_EQ(iniValue("DBUSER_PWD"), cipher);
}

TEST_F(ConfigTest, MalformedCipherTextGivesTheFallbackPassword)
{
    // The mark announces cipher text, but these are not hex digits. The start still completes,
    // with the fallback text as the password.
    start("[SYS]\nDBUSER_PWD=XYZ\nIS_JM=Y\n");
    EXPECT_EQ(cfg_dbuser_pwd, QString::fromLatin1(cipher_fallback_text));
}

// The key from the file has to be in force before the plain password is enciphered; otherwise the
// stored text would belong to the built-in key.
TEST_F(ConfigTest, CipherKeySettingReplacesTheBuiltInKey)
{
    start("[SYS]\ncipher_key=another.key\nDBUSER_PWD=masterkey\n");
    EXPECT_EQ(cfg_cipher_key, "another.key");
    EXPECT_EQ(cipher_default_key(), "another.key");
    const QString stored = iniValue("DBUSER_PWD");
    EXPECT_EQ(str_decrypt(stored, "another.key"), "masterkey");
    EXPECT_NE(str_decrypt(stored, QString::fromLatin1(cipher_builtin_key)), "masterkey");
}

TEST_F(ConfigTest, Gb18030SysIniStaysGb18030AfterTheWriteBack)
{
    start(rv::to_gb18030(QStringLiteral("; 系统设置\r\n[SYS]\r\nDBUSER_PWD=masterkey\r\n")));
    QFile f(dir.filePath("ini/sys.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The Chinese comment line would be valid UTF-8 had the write-back converted the file.
    EXPECT_FALSE(rv::is_valid_utf8(bytes));
    // Also shows that the comment and the CR LF line ends survive. Just the beginning is compared,
    // since the digits that follow depend on the salt.
    EXPECT_TRUE(rv::from_gb18030(bytes).startsWith(QStringLiteral("; 系统设置\r\n[SYS]\r\nDBUSER_PWD=")));
    EXPECT_EQ(iniValue("IS_JM"), "Y");
}

TEST_F(ConfigTest, LanguageTableFromTheConfiguredSection)
{
    writeIni("lang.ini", QStringLiteral("[ch]\ncall_prc_err=调用过程出错\nload_sys_data_err=\n"
                                        "Panels01=计算机:\n[en]\ncall_prc_err=call failed\n")
                             .toUtf8());
    start("[SYS]\n");
    EXPECT_EQ(lang_msg("call_prc_err"), QStringLiteral("调用过程出错"));
    EXPECT_EQ(lang_msg("CALL_PRC_ERR"), QStringLiteral("调用过程出错"));
    EXPECT_EQ(lang_msg("panels01"), QStringLiteral("计算机:"));
    EXPECT_EQ(lang_msg("load_sys_data_err"), ""); // present but empty
    EXPECT_EQ(lang_msg("user_noexists"), "");     // absent

    // Clears the table of the first start; lang.ini stays, as start writes sys.ini alone.
    globals_init();
    start("[SYS]\nlang_nm=en\n");
    EXPECT_EQ(lang_msg("call_prc_err"), "call failed");
    // Panels01 exists in [ch] but not in [en], and a missing text is not borrowed from another
    // language.
    EXPECT_EQ(lang_msg("Panels01"), "");
}

TEST_F(ConfigTest, UnknownLanguageOrMissingFileLeavesTheTableEmpty)
{
    writeIni("lang.ini", "[ch]\nk=v\n");
    // The file is there but has no [fr] section, and [ch] does not step in.
    start("[SYS]\nlang_nm=fr\n");
    EXPECT_TRUE(lang_list.isEmpty());

    QFile::remove(dir.filePath("ini/lang.ini"));
    globals_init();
    // With no lang_nm the language is "ch", whose section the file did have, so the empty table
    // comes from the missing file.
    start("[SYS]\n");
    EXPECT_TRUE(lang_list.isEmpty());
    EXPECT_EQ(lang_msg("k"), "");
}

} // namespace
