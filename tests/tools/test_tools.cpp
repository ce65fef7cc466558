/*
 * Checks the demo installation builder, the metadata cache writer and the program code that reads
 * their results, by producing real files and databases in temporary folders and reading them back.
 * DemoTest builds one installation for its whole suite and looks at it from several sides: files,
 * maps, configuration, databases, cache and login. DemoFailureTest and CacheWriterTest give each
 * test a folder of its own, since they spoil scripts, drop tables or provoke errors. The free
 * helpers turn files into bytes, bytes into typed blocks, and blocks into column texts. Tests that
 * set program globals put them back or free them at the end, because the whole process shares
 * them.
 */
#include "support/moved_away.h"
#include "support/program.h"
#include "support/schema_db.h"

#include "core/cipher.h"
#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "tools/schema_loader/schema_loader.h"
#include "core/sys_data.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/data/field.h"
#include "platform/db/connection.h"
#include "tools/mkcache/cache_writer.h"
#include "tools/mkdemo/demo_builder.h"
#include "shell/nav_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>

namespace {

using testsupport::open_db;
using testsupport::params;
using testsupport::schema_dir;

// A file that cannot be opened reads as empty bytes, the same as an empty file. A comparison with
// non-empty expected content therefore fails on a missing file without a separate existence check.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the content of an existing file, since opening with WriteOnly truncates. The helper has
// to return void because ASSERT_TRUE expands to a plain return; that return leaves this function
// and not the calling test, which goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The blocks of a cache file by type; fails the test on broken framing or a
// type that occurs twice.
std::map<int, QByteArray> readBlocks(const QByteArray& file)
{
    // Each block is a 4-byte little-endian type, a 4-byte little-endian length and then that many
    // payload bytes. A block at 0 with length 10 has its payload at bytes 8 to 17, so the next
    // header starts at 18. An empty file gives an empty map and no failure here, so callers check
    // the number of blocks themselves.
    std::map<int, QByteArray> blocks;
    qsizetype pos = 0;
    while (pos < file.size()) {
        EXPECT_LE(pos + 8, file.size()) << "header runs past the end";
        // EXPECT_LE records the failure but does not stop, so this break is what keeps the two
        // header reads below inside the buffer.
        if (pos + 8 > file.size())
            break;
        const qint32 type = qFromLittleEndian<qint32>(file.constData() + pos);
        const qint32 length = qFromLittleEndian<qint32>(file.constData() + pos + 4);
        EXPECT_GE(length, 0);
        EXPECT_LE(pos + 8 + length, file.size()) << "block " << type << " runs past the end";
        // Leaving the loop on a bad length also guarantees progress: a length of -8 would make pos
        // advance by 0 and read the same header for ever. The sum is done in qsizetype because pos
        // is one, not in 32 bits.
        if (length < 0 || pos + 8 + length > file.size())
            break;
        // Has to come before the assignment, which creates the entry. On a repeated type the later
        // payload replaces the earlier one after the failure is recorded.
        EXPECT_EQ(blocks.count(type), 0u) << "type " << type << " twice";
        blocks[type] = file.mid(pos + 8, length);
        pos += 8 + length;
    }
    return blocks;
}

// The values of one column of a packet, as trimmed texts.
QStringList packetColumn(const QByteArray& packet, const QString& column)
{
    // Decodes the packet with the program's own dataset class, so a packet that class cannot read
    // shows up here. The list has one entry per row in the dataset's order, which lets callers use
    // its size as a row count; those who compare several values sort first.
    rv::ClientDataset ds;
    ds.loadFromBytes(packet);
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << ds.fieldByName(column)->asString().trimmed();
    return out;
}

// ---------------------------------------------------------------------------
// The demo installation

class DemoTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so what it makes must be static. The tests
    // share the result and must leave it as they found it, or a later one sees the change.
    static void SetUpTestSuite()
    {
        // One installation for the read-only checks: building takes a while.
        dir = new QTemporaryDir;
        bin = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid() && bin->isValid());
        // Stand-ins for the programs, executable like the real ones.
        for (const char* name : {"RV_ERP", "rv_urp", "rv_sheet_read"}) {
            const QString p = bin->filePath(QString::fromLatin1(name));
            writeFile(p, QByteArray("program ") + name);
            // A newly written file has no execute bit, so it is added to the permissions already
            // there. The test on the folder's contents expects the copies in the installation to
            // be executable too.
            QFile::setPermissions(p, QFile::permissions(p) | QFile::ExeOwner | QFile::ExeUser);
        }
        // The installation goes into a subfolder that does not exist yet, so the build has to
        // create it.
        folder = new QString(dir->filePath("inst"));
        DemoOptions o;
        o.folder = *folder;
        o.schema_dir = schema_dir();
        o.program_dir = bin->path();
        // Turns the builder's exception into a test failure that carries its message.
        try {
            build_demo_installation(o);
        } catch (const DemoError& e) {
            FAIL() << e.message().toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the two QTemporaryDir objects removes their trees from disk. If the setup
        // stopped early, folder is still null and deleting it does nothing.
        delete folder;
        delete bin;
        delete dir;
    }
    static QString path(const QString& rel) { return QDir(*folder).filePath(rel); }

    static QTemporaryDir* dir;
    static QTemporaryDir* bin;
    static QString* folder;
};
QTemporaryDir* DemoTest::dir = nullptr;
QTemporaryDir* DemoTest::bin = nullptr;
QString* DemoTest::folder = nullptr;

TEST_F(DemoTest, FolderHoldsProgramsAndTheInstallationFolders)
{
    for (const char* f : {"ini", "db", "data", "temp", "report", "dll", "bpl", "help", "Map"})
        EXPECT_TRUE(QFileInfo(path(f)).isDir()) << f;
    for (const char* p : {"RV_ERP", "rv_urp", "rv_sheet_read"}) {
        EXPECT_EQ(readFile(path(p)), QByteArray("program ") + p);
        EXPECT_TRUE(QFileInfo(path(p)).isExecutable()) << p;
    }
    for (const char* f : {"db/rv_sys.fdb", "db/rv_log.fdb", "db/001.fdb", "data/data50.vzd", "ini/sys.ini", "ini/lang.ini"})
        EXPECT_TRUE(QFileInfo(path(f)).isFile()) << f;
}

TEST_F(DemoTest, MapsAndMailAreReady)
{
    // The index map and the sales map, whole, linking each other and programs.
    QStringList links;
    for (const char* name : {"Map/erp.map", "Map/销售管理.map"}) {
        const Tmap_file map = parse_map(readFile(path(name)));
        EXPECT_TRUE(map.has_header) << name;
        EXPECT_FALSE(map.damaged || map.pictures_damaged) << name;
        EXPECT_FALSE(map.pictures.isEmpty()) << name;
        // Links of both maps go into one list, so the check below shows that a target can be
        // reached from one of the two maps, not from which. Items without a link are skipped.
        for (const Tmap_item_rec& item : map.items)
            if (!item.link.isEmpty())
                links << item.link;
    }
    for (const char* link : {"101", "102", "201", "901", "销售管理.map", "erp.map"})
        EXPECT_TRUE(links.contains(QString::fromUtf8(link))) << link;
    // The permission-management system's map (the login's default for it)
    // leads to each of its programs.
    const Tmap_file sys_map = parse_map(readFile(path("Map/sys.map")));
    EXPECT_TRUE(sys_map.has_header);
    EXPECT_FALSE(sys_map.damaged || sys_map.pictures_damaged);
    QStringList sys_links;
    for (const Tmap_item_rec& item : sys_map.items)
        sys_links << item.link;
    for (int no = 911; no <= 920; ++no)
        EXPECT_TRUE(sys_links.contains(QString::number(no))) << no;
    for (const char* f : {"dll/email", "dll/email_ret", "db/rv_mail.fdb"})
        EXPECT_TRUE(QFileInfo(path(f)).isFile()) << f;
    auto sys = open_db(path("db/rv_sys.fdb"));
    // Joins two columns into one text, so a single comparison covers both: the path
    // 'db/rv_mail.fdb' followed by the flag 'Y'. If either column is NULL the whole concatenation
    // is NULL, and the comparison fails.
    EXPECT_EQ(sys->scalar("SELECT TRIM(EMAIL_SERVER_DB) || TRIM(OPEN_EMAIL_SERVER) FROM P_SYS_PERPTY WHERE SYS_ID = 5")
                  .toString(),
              QStringLiteral("db/rv_mail.fdbY"));
    EXPECT_EQ(sys->scalar("SELECT COUNT(*) FROM P_USERS WHERE SYS_ID = 5 AND EMAIL_DIR = 'email'").toInt(), 2);
    auto mail = open_db(path("db/rv_mail.fdb"));
    EXPECT_EQ(mail->scalar("SELECT COUNT(*) FROM P_USERS WHERE EMAIL_USER = 'Y'").toInt(), 2);
    EXPECT_EQ(mail->scalar("SELECT TRIM(DOC_DIR) FROM USER_SET WHERE USER_NO = 'admin'").toString(),
              QStringLiteral("email/project"));
}

TEST_F(DemoTest, ConfigurationFilesAreForTheOwnerAlone)
{
    for (const char* f : {"ini/sys.ini", "ini/lang.ini"}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path(f)).constData(), &st), 0) << f;
        // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
        // file with mode 0100600 gives 0600, read and write for the owner. Group or other access,
        // or an execute bit, makes the comparison fail.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    }
}

TEST_F(DemoTest, ConfigurationReadsAsALocalInstallation)
{
    // The order matters: the globals must exist before they are filled, and init_paths gives the
    // folder that load_language and read_sys_config, which take no arguments, have to work from.
    // globals_free at the end is the counterpart of this call.
    globals_init();
    init_paths(*folder);
    load_language();
    read_sys_config();
    EXPECT_TRUE(is_standalone);
    EXPECT_TRUE(is_local_db);
    // Canonical paths are compared because the configuration may spell the same file differently,
    // through a symbolic link or a relative step.
    EXPECT_EQ(QFileInfo(sys_db_name).canonicalFilePath(), QFileInfo(path("db/rv_sys.fdb")).canonicalFilePath());
    EXPECT_EQ(QFileInfo(log_db_name).canonicalFilePath(), QFileInfo(path("db/rv_log.fdb")).canonicalFilePath());
    EXPECT_EQ(cur_sys_id, QStringLiteral("5"));
    EXPECT_EQ(cfg_dbuser_no, QStringLiteral("SYSDBA"));
    EXPECT_EQ(cfg_dbuser_pwd, QStringLiteral("masterkey"));
    // The password is kept enciphered in the file.
    const rv::IniFile ini(path("ini/sys.ini"));
    EXPECT_EQ(ini.readString("SYS", "IS_JM"), QStringLiteral("Y"));
    // The raw entry in the file must differ from the password, while cfg_dbuser_pwd above already
    // holds it in plain form. Together they show that read_sys_config deciphers the value.
    EXPECT_NE(ini.readString("SYS", "DBUSER_PWD"), QStringLiteral("masterkey"));
    EXPECT_EQ(ini.readString("5", "DATABASE_NAME"), QStringLiteral("001"));
    // The update server of the upgrade, on this machine.
    EXPECT_EQ(ini.readString("UPDATE", "host"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.readInteger("UPDATE", "port", 0), 3719);
    EXPECT_EQ(ini.readString("UPDATE", "ca_file"), QStringLiteral("ini/update_ca.pem"));
    EXPECT_FALSE(ini.readString("UPDATE", "install_id").isEmpty());
    // Every keyed message has a text in the configured language's section.
    for (const QString& line : demo_lang_lines()) {
        // A line has the form key=text; the part before the first '=' is the key that lang_msg
        // looks up.
        const QString key = line.left(line.indexOf(u'='));
        EXPECT_FALSE(lang_msg(key).isEmpty()) << key.toStdString();
    }
    for (const char* key : {"call_prc_err", "load_sys_data_err", "user_noexists", "database_nosel", "Panels01",
                            "Panels02", "user_password_dif", "user_password_same", "bt_repassword",
                            "form_noclass", "field_not_null", "pointer_null", "record_count"})
        EXPECT_FALSE(lang_msg(key).isEmpty()) << key;
    globals_free();
}

TEST_F(DemoTest, SystemDatabaseHoldsTheDemoUsersSystemAndRights)
{
    auto db = open_db(path("db/rv_sys.fdb"));
    for (const DemoUser& u : demo_users()) {
        rv::db::Statement st(db.get());
        st.setSql("SELECT PASSWORD, IS_ADMINISTRATOR, USER_NM FROM P_USERS WHERE SYS_ID = 5 AND USER_NO = :u");
        st.params().setValue("u", u.user_no);
        st.execute();
        // Stops the test when the user has no row, since the value() calls below need a fetched
        // one.
        ASSERT_TRUE(st.fetch()) << u.user_no.toStdString();
        const QString stored = st.value(0).toString();
        EXPECT_NE(stored, u.password) << "stored in the clear";
        // Deciphering the stored text must give back exactly the password from demo_users(), so
        // the value is not merely different from the password but also usable by the login.
        EXPECT_EQ(str_decrypt(stored, QString()), u.password) << u.user_no.toStdString();
        EXPECT_EQ(st.value(1).toString(), u.administrator ? QStringLiteral("Y") : QStringLiteral("N"));
        EXPECT_FALSE(st.value(2).toString().trimmed().isEmpty());
    }
    // The login's system list and title.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM P_sys_perpty WHERE ENABLE='Y' AND sys_id = 5").toInt(), 1);
    EXPECT_GE(db->scalar("SELECT log_level FROM P_sys_perpty WHERE sys_id = 5").toInt(), 1)
        << "the login row is written only at log level 1 or above";
    // The login's database list for the ordinary user (with the rights table).
    const QVariant listed = db->scalar(
        "select a.database_no FROM p_database a LEFT JOIN (SELECT * FROM  p_database_purview bb WHERE bb.user_no= :user_no)  b "
        "ON  a.sys_id=b.sys_id AND a.database_no=b.database_no where a.sys_id = :sys_id   AND ((coalesce(a.db_type,'')='1' "
        "OR coalesce(a.db_type,'')='') AND coalesce(b.can_show,'')<>'N' OR coalesce(b.can_show,'')='Y') order by a.sys_id,a.database_no",
        params({{"user_no", "demo"}, {"sys_id", 5}}));
    // AND binds before OR in the query: a database of type '1' or of no type is listed unless
    // can_show is 'N', and another type is listed when can_show is 'Y'. A user without a rights
    // row gets NULL from the LEFT JOIN, which coalesce turns into '', so an ordinary database is
    // still listed.
    EXPECT_EQ(listed.toString().trimmed(), QStringLiteral("001"));
    // The ordinary user's rights reach some programs only.
    auto rights = [&](int program) {
        // The inner join makes a right count only if its program exists in the same system. A
        // result of 0 can thus mean no rights row, can_show other than 'Y', or a right for an
        // unknown program.
        return db->scalar("select count(*) from p_purview a INNER JOIN P_program_perpty b ON a.sys_id=b.sys_id "
                          "AND a.program_no=b.program_no where a.user_no=:u and a.sys_id=5 and a.can_show='Y' "
                          "and a.program_no=:p",
                          params({{"u", "demo"}, {"p", program}}))
            .toInt();
    };
    EXPECT_EQ(rights(101), 1);
    EXPECT_EQ(rights(201), 1);
    EXPECT_EQ(rights(102), 0);
    EXPECT_EQ(rights(901), 1); // the demo page
    // Both layouts are there: a one-table program and a master/detail one.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM P_TABLE_PERPTY WHERE SYS_ID=5 AND PROGRAM_NO=101").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM P_TABLE_PERPTY WHERE SYS_ID=5 AND PROGRAM_NO=201").toInt(), 2);
}

TEST_F(DemoTest, ProgramTablesAndFieldsMatchTheBusinessDatabase)
{
    // Every metadata field is a column of its table, and every select text runs.
    auto sys = open_db(path("db/rv_sys.fdb"));
    auto biz = open_db(path("db/001.fdb"));
    // This statement stays open on the system database while the loop runs a second one on the
    // same connection for the fields of the current table.
    rv::db::Statement t(sys.get());
    t.setSql("SELECT PROGRAM_NO, TABLE_NO, TABLE_NAME, QUERY_SQL FROM P_TABLE_PERPTY WHERE SYS_ID = 5");
    t.execute();
    int tables = 0;
    while (t.fetch()) {
        ++tables;
        const int program = t.value(0).toInt();
        const QString tableNo = t.value(1).toString();
        const QString tableName = t.value(2).toString().trimmed();
        QString sql = t.value(3).toString();
        rv::db::Params p;
        // A parameter is added only if the text names its marker. These four get values that look
        // like real keys of the demo data, in place of the general "1" given further down. The
        // match is case-sensitive, so a marker in another spelling falls through to that value.
        if (sql.contains(":DOC_NO"))
            p.add("DOC_NO").setValue("SO260001");
        if (sql.contains(":REC_ID"))
            p.add("REC_ID").setValue("0001");
        if (sql.contains(":group_no"))
            p.add("group_no").setValue("03");
        if (sql.contains(":program_no"))
            p.add("program_no").setValue("361");
        // Any other master value: a text every key column takes.
        QStringList markers;
        // Called for the list of marker names; the rewritten text it returns is not used. Names
        // that already have a value are left alone by the find() test.
        rv::db::positionalSql(sql, &markers);
        for (const QString& m : markers)
            if (!p.find(m))
                p.add(m).setValue("1");
        // Wrapping the text as a derived table makes the database prepare it and count its rows,
        // whatever columns it returns. The stored text therefore has to be a bare SELECT: a
        // trailing semicolon inside the parentheses would be a syntax error.
        EXPECT_NO_THROW(biz->scalar("SELECT COUNT(*) FROM (" + sql + ")", p)) << sql.toStdString();

        rv::db::Statement f(sys.get());
        f.setSql("SELECT FIELD_NO FROM P_FIELD_PERPTY WHERE SYS_ID = 5 AND PROGRAM_NO = :p AND TABLE_NO = :t");
        f.params().setValue("p", program);
        f.params().setValue("t", tableNo);
        f.execute();
        int fields = 0;
        while (f.fetch()) {
            ++fields;
            const QString field = f.value(0).toString().trimmed();
            // RDB$RELATION_FIELDS is Firebird's own list of table and view columns, so 1 means the
            // column exists and 0 that it is missing or spelt differently. The system table pads
            // its names with blanks, hence the TRIM.
            EXPECT_EQ(biz->scalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :t "
                                  "AND TRIM(RDB$FIELD_NAME) = :f",
                                  params({{"t", tableName}, {"f", field}}))
                          .toInt(),
                      1)
                << tableName.toStdString() << "." << field.toStdString();
        }
        // Without this a table with no field rows at all would pass, because the loop above would
        // have nothing to check.
        EXPECT_GT(fields, 0) << program << "/" << tableNo.toStdString();
    }
    // The same 97 is expected of the cache file and of the start-up loader further down, so adding
    // a table to the demo data means changing all three places.
    EXPECT_EQ(tables, 97);
    EXPECT_EQ(biz->scalar("SELECT COUNT(*) FROM V_CMSMB").toInt(), 1);
}

TEST_F(DemoTest, SessionDataOfBothDatabasesFitTogether)
{
    // What the main window reads at start-up refers across the two
    // databases: bill-type rights to bill types, program parameters to
    // program groups, the company's currency to a currency row.
    auto sys = open_db(path("db/rv_sys.fdb"));
    auto biz = open_db(path("db/001.fdb"));
    // Gives the first column of a query as trimmed texts, so that values from fixed-width columns
    // of the two databases compare equal whatever their padding.
    auto column = [](rv::db::Connection* db, const char* sql) {
        rv::db::Statement st(db);
        st.setSql(QString::fromUtf8(sql));
        st.execute();
        QStringList out;
        while (st.fetch())
            out << st.value(0).toString().trimmed();
        return out;
    };
    const QStringList types = column(biz.get(), "SELECT BILL_TYPE FROM V_CMSMQ");
    for (const QString& t : column(sys.get(), "SELECT BILL_TYPE FROM P_BILL_PURVIEW WHERE SYS_ID = 5"))
        EXPECT_TRUE(types.contains(t)) << t.toStdString();
    // Limited types are read per user, the administrator included.
    const QStringList limited = column(biz.get(), "SELECT BILL_TYPE FROM V_CMSMQ WHERE UPPER(USER_LIMIT) = 'Y'");
    // Guards the loop below, which would pass without checking anything if no bill type were
    // limited.
    EXPECT_FALSE(limited.isEmpty());
    for (const QString& t : limited)
        EXPECT_EQ(sys->scalar("SELECT COUNT(*) FROM P_BILL_PURVIEW WHERE SYS_ID = 5 AND USER_NO = 'admin' "
                              "AND BILL_TYPE = :t AND CAN_QUERY = 'Y'",
                              params({{"t", t}}))
                      .toInt(),
                  1)
            << t.toStdString();
    const QStringList groups = column(sys.get(), "SELECT GROUP_NO FROM P_SYS_GROUP WHERE SYS_ID = 5");
    // Rows with the program number '00' are left out, so they need no group of that number.
    for (const QString& owner : column(biz.get(), "SELECT PROGRAM_NO FROM V_CMSAC WHERE PROGRAM_NO <> '00'"))
        EXPECT_TRUE(groups.contains(owner)) << owner.toStdString();
    const QString cur = biz->scalar("SELECT CUR_NO FROM V_CMSMA").toString().trimmed();
    // Counting instead of asking contains() also catches a currency that is listed twice.
    EXPECT_EQ(column(biz.get(), "SELECT CUR_NO FROM V_CMSMF").count(cur), 1) << cur.toStdString();
    // Every user variable name carries its "$", every coding-rule segment a known kind.
    for (const QString& v : column(sys.get(), "SELECT VAR_NO FROM P_VARIBLES WHERE SYS_ID = 5"))
        EXPECT_TRUE(v.startsWith(u'$')) << v.toStdString();
    for (const QString& k : column(biz.get(), "SELECT MM003 FROM CMSMM"))
        EXPECT_TRUE(k == "1" || k == "2" || k == "3") << k.toStdString();
}

TEST_F(DemoTest, LogDatabaseOpensEmpty)
{
    // The installation is shared by the suite, so this also relies on the other tests, the login
    // checks among them, writing no log rows.
    auto log = open_db(path("db/rv_log.fdb"));
    EXPECT_EQ(log->scalar("SELECT COUNT(*) FROM P_SYS_LOGM").toInt(), 0);
}

TEST_F(DemoTest, CacheFileHoldsEveryMetadataTableOfTheSystem)
{
    const auto blocks = readBlocks(readFile(path("data/data50.vzd")));
    // Stops here on a wrong count, since at() below throws for a missing type. The map has 19
    // distinct keys, and the loop finds 1 to 19 among them, so no other type can be present.
    ASSERT_EQ(blocks.size(), 19u);
    for (int type = 1; type <= 19; ++type)
        EXPECT_EQ(blocks.count(type), 1u) << type;
    QStringList programs = packetColumn(blocks.at(1), "PROGRAM_NO");
    // The numbers are sorted as texts, which is why "5" stands between "366" and "700" in the
    // expected list. That list has 69 entries, the record count the loader test expects as well.
    programs.sort();
    EXPECT_EQ(programs, QStringList({"100", "101", "102", "103", "104", "200", "201", "202", "203", "204", "205", "206", "207", "208",
                                      "209", "210", "211", "300", "301", "302", "303", "304", "305", "306", "307", "308", "309", "310", "311",
                                      "320", "321", "322", "323", "324", "330", "331", "332", "333", "334", "340", "341", "342", "343",
                                      "344", "345", "346", "347", "348", "349", "350", "351", "352", "360", "361", "362", "363", "364",
                                      "365", "366", "5", "700", "701", "702", "703", "704", "705", "900", "901", "902"}));
    EXPECT_EQ(packetColumn(blocks.at(2), "TABLE_NAME").size(), 97);
    EXPECT_TRUE(packetColumn(blocks.at(3), "FIELD_NO").contains("DOC_NO"));
    EXPECT_EQ(packetColumn(blocks.at(16), "MODEL_NO"), QStringList({"01"})); // a table without SYS_ID
    EXPECT_EQ(packetColumn(blocks.at(17), "GROUP_NO").size(), 5);
    QStringList vars = packetColumn(blocks.at(19), "VAR_NO");
    vars.sort();
    EXPECT_EQ(vars, QStringList({"$price_level", "$report_title"}));
}

TEST_F(DemoTest, StartUpLoaderReadsTheCacheFile)
{
    // The writer and the program's loader agree on the file: every block
    // reaches its cache, in the cache's own order.
    const QString saved = exe_path;
    exe_path = *folder + u'/';
    {
        // The inner block destroys the data module before exe_path gets its old value back.
        TDm_Data dm;
        TDm_sys_data& caches = dm.part<TDm_sys_data>();
        EXPECT_TRUE(caches.load_sys_data("5"));
        EXPECT_EQ(caches.dbc_program_perty.recordCount(), 69);
        EXPECT_EQ(caches.dbc_table_perty.recordCount(), 97);
        EXPECT_TRUE(caches.dbc_field_perty.active());
        EXPECT_EQ(caches.dbc_sys_group.recordCount(), 5);
        caches.dbc_program_perty.first();
        // The file's own row order is not relied on elsewhere in these tests; here the first
        // record must be one whose parent is "0", which shows that the cache applies its own order
        // after loading.
        EXPECT_EQ(caches.dbc_program_perty.fieldByName("PARENT_NO")->asString().trimmed(), QStringLiteral("0"));
    }
    exe_path = saved;
}

TEST_F(DemoTest, DemoUsersPassTheLoginCheck)
{
    globals_init();
    TDm_Data dm;
    TDm_Data* saved = Dm_Data;
    // check_login takes no connection, so the global module pointer is aimed at the local one. It
    // must be set back before dm goes out of scope, or it would point to a destroyed object.
    Dm_Data = &dm;
    dm.morvi_sys.setDatabase(path("db/rv_sys.fdb"));
    dm.morvi_sys.setUser("SYSDBA");
    dm.morvi_sys.open();
    for (const DemoUser& u : demo_users()) {
        QString name, flag;
        // The last two arguments are results. With the right password flag is 'Y' or 'N' for
        // administrator or not; with a wrong one flag is empty and name carries the error text, so
        // a caller has to look at flag before using name as a name.
        check_login(demo_sys_id, u.user_no, u.password, name, flag);
        EXPECT_EQ(flag, u.administrator ? QStringLiteral("Y") : QStringLiteral("N")) << name.toStdString();
        check_login(demo_sys_id, u.user_no, u.password + "x", name, flag);
        EXPECT_TRUE(flag.isEmpty());
        EXPECT_EQ(name, QStringLiteral("密码不正确!"));
    }
    dm.morvi_sys.close();
    Dm_Data = saved;
    globals_free();
}

TEST_F(DemoTest, SecondBuildIsRefusedAndChangesNothing)
{
    // The state is taken before the second attempt: the configuration byte for byte, the database
    // by its size. The folder from the suite's setup is already filled, which is what the builder
    // must refuse.
    const QByteArray ini = readFile(path("ini/sys.ini"));
    const qint64 size = QFileInfo(path("db/rv_sys.fdb")).size();
    DemoOptions o;
    o.folder = *folder;
    o.schema_dir = schema_dir();
    try {
        build_demo_installation(o);
        FAIL() << "no error";
    } catch (const DemoError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("不覆盖"))) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(path("ini/sys.ini")), ini);
    EXPECT_EQ(QFileInfo(path("db/rv_sys.fdb")).size(), size);
}

// ---------------------------------------------------------------------------
// Failing builds leave nothing behind

class DemoFailureTest : public ::testing::Test {
protected:
    // GoogleTest creates a new fixture object for each test, so each one starts with an empty
    // folder that is removed afterwards.
    QTemporaryDir dir;

    // A copy of the schema folder in which one file can be spoilt.
    QString schemaCopy()
    {
        // QFile::copy does not overwrite, so a second call within one test would fail its
        // expectations. The originals stay untouched, and a test can restore a spoilt script from
        // them.
        const QString to = dir.filePath("schema");
        EXPECT_TRUE(QDir().mkpath(to));
        for (const char* f : {"sys.sql", "log.sql", "business.sql", "demo_sys.sql", "demo_business.sql", "mail.sql",
                              "demo_mail.sql"})
            EXPECT_TRUE(QFile::copy(QDir(schema_dir()).filePath(f), QDir(to).filePath(f))) << f;
        return to;
    }
    QString expectDemoError(const DemoOptions& o)
    {
        try {
            build_demo_installation(o);
        } catch (const DemoError& e) {
            return e.message();
        }
        // ADD_FAILURE is used because FAIL() contains a plain return and cannot stand in a
        // function that returns a value. The caller goes on with an empty message.
        ADD_FAILURE() << "no DemoError";
        return QString();
    }
    // The folders the build made go with its files: a folder that was not
    // there before is not there after (a retry would find it not empty).
    void expectNoFilesLeft(const QString& folder)
    {
        // The named files come first so that a failure tells which one remained; the check on the
        // folder itself then covers whatever is not in the list and prints what it still holds.
        for (const char* f : {"db/rv_sys.fdb", "db/rv_log.fdb", "db/001.fdb", "db/rv_mail.fdb", "data/data50.vzd",
                              "ini/sys.ini", "ini/lang.ini", "RV_ERP", "rv_urp", "rv_sheet_read", "Map/erp.map", "dll/email"})
            EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(f))) << f;
        EXPECT_FALSE(QFileInfo::exists(folder)) << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
};

TEST_F(DemoFailureTest, BrokenDemoScriptIsNamedAndRemovesWhatWasMade)
{
    DemoOptions o;
    o.schema_dir = schemaCopy();
    o.folder = dir.filePath("inst");
    writeFile(QDir(o.schema_dir).filePath("demo_business.sql"),
              "CREATE TABLE X (A INTEGER);\nINSERT INTO NO_SUCH_TABLE VALUES (1);\n");
    const QString msg = expectDemoError(o);
    EXPECT_TRUE(msg.contains(QStringLiteral("demo_business.sql 第2行"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("INSERT INTO NO_SUCH_TABLE"))) << msg.toStdString();
    expectNoFilesLeft(o.folder);
    // Fixed, the same folder builds.
    writeFile(QDir(o.schema_dir).filePath("demo_business.sql"), readFile(QDir(schema_dir()).filePath("demo_business.sql")));
    EXPECT_NO_THROW(build_demo_installation(o));
}

TEST_F(DemoFailureTest, MissingProgramOrScriptIsReported)
{
    DemoOptions o;
    o.schema_dir = schema_dir();
    o.folder = dir.filePath("a");
    // This folder exists but holds no programs, so the error has to be about the missing RV_ERP
    // and not about the schema, which is complete.
    o.program_dir = dir.filePath("empty");
    QDir().mkpath(o.program_dir);
    EXPECT_TRUE(expectDemoError(o).contains(QStringLiteral("RV_ERP")));
    expectNoFilesLeft(o.folder);

    // With no program folder given, the build does not ask for programs, and the missing schema
    // folder becomes the reason for the failure. The target folder can be used again because the
    // first attempt left nothing behind.
    o.program_dir.clear();
    o.schema_dir = dir.filePath("nothing");
    EXPECT_TRUE(expectDemoError(o).contains(QStringLiteral("sys.sql")));
    expectNoFilesLeft(o.folder);
}

// ---------------------------------------------------------------------------
// rv_mkdemo copied away from the build, as a site copies it

// The programs copied to a folder of their own as the README's set-up says,
// with or without the schema/ the build put beside them; the source's
// schema/ and the build's are moved away while rv_mkdemo runs. With its
// schema beside it, it lays the demo out; without, it says where it looked
// and leaves nothing behind. (It read the source folder it was built in,
// a path compiled into it, and failed with that folder moved.)
TEST(DemoProgramCopiedAway, LaysOutFromTheSchemaBesideItWhereverItIs)
{
    QString why;
    // Where folders cannot be moved away the test is skipped with the reason, since a run with
    // them in place could find a schema it should not see.
    if (!testsupport::can_move_away(&why))
        GTEST_SKIP() << why.toStdString();
    const QString built = QFileInfo(testsupport::program_path(QStringLiteral("rv_mkdemo"))).absolutePath();
    const QString built_schema = QDir(built).filePath(QStringLiteral("schema"));
    ASSERT_TRUE(QFileInfo(QDir(built_schema).filePath(QStringLiteral("sys.sql"))).isFile())
        << "the build puts schema/ beside the programs: " << built_schema.toStdString();
    const QStringList moved = {QFileInfo(schema_dir()).canonicalFilePath(), built_schema};

    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool schema_beside;
    };
    for (const Case& c : {Case{"with schema/", true}, Case{"without schema/", false}}) {
        SCOPED_TRACE(c.name);
        // The case name becomes a folder name: "with schema/" loses its slash and gets an
        // underscore, giving "with_schema", and the demo goes to "with_schema_demo". The two cases
        // so share the temporary folder without touching each other.
        const QString bin = dir.filePath(QString::fromLatin1(c.name).remove(u'/').replace(u' ', u'_'));
        const QString folder = bin + QStringLiteral("_demo");
        QStringList copied = {QStringLiteral("rv_mkdemo"), QStringLiteral("RV_ERP"), QStringLiteral("rv_urp"),
                              QStringLiteral("rv_sheet_read")};
        if (c.schema_beside)
            copied << QStringLiteral("schema");
        QStringList cp{QStringLiteral("-r")};
        for (const QString& name : copied)
            cp << QDir(built).filePath(name);
        ASSERT_TRUE(QDir().mkpath(bin));
        // The target folder is appended last, as cp expects with several sources, and must exist
        // already. The copy is made while the build's schema folder is still in its place.
        const testsupport::Ran copy = testsupport::run_bounded(QStringLiteral("cp"), cp << bin, QStringLiteral("cp"));
        ASSERT_TRUE(copy.ended && copy.exit_code == 0) << copy.err.toStdString() << copy.failure.toStdString();

        // Wraps the command in one that runs it with the folders out of the way; the first element
        // of the result is the program to start and the rest are its arguments.
        const QStringList argv = testsupport::with_folders_moved_away(
            moved, {QDir(bin).filePath(QStringLiteral("rv_mkdemo")), folder});
        const testsupport::Ran r = testsupport::run_bounded(argv[0], argv.mid(1), QStringLiteral("rv_mkdemo"));
        ASSERT_TRUE(r.ended) << r.failure.toStdString();
        if (c.schema_beside) {
            EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
            for (const char* f : {"db/rv_sys.fdb", "db/rv_log.fdb", "db/001.fdb", "ini/sys.ini", "RV_ERP"})
                EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(f)))) << f;
        } else {
            EXPECT_EQ(r.exit_code, 1);
            // The message must name the schema folder beside the copied program, which shows that
            // the program searches from its own location.
            EXPECT_TRUE(r.err.contains(QStringLiteral("找不到脚本文件夹: ") + bin + QStringLiteral("/schema")))
                << r.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder));
        }
    }
}

// ---------------------------------------------------------------------------
// The cache writer on a system database of its own

class CacheWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString sysDb;
    // Declared after dir and so destroyed before it: the connection is closed by the time the
    // temporary folder and the database file in it are removed.
    std::unique_ptr<rv::db::Connection> db;

    void SetUp() override
    {
        sysDb = dir.filePath("sys.fdb");
        testsupport::create_schema_db(sysDb, {"sys.sql"});
        db = open_db(sysDb);
        // Systems 5 and 12 get one program each, and only 12 gets a variable, so a row of the
        // wrong system in a cache is noticed at once.
        db->execute("INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM) VALUES (5, 1, '五号系统')");
        db->execute("INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM) VALUES (12, 2, '十二号系统')");
        db->execute("INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_VALUE) VALUES (12, '$x', 'y')");
    }
};

TEST_F(CacheWriterTest, OnlyTheAskedSystemsRowsAreWritten)
{
    const auto five = readBlocks(build_metadata_cache(*db, "5"));
    EXPECT_EQ(packetColumn(five.at(1), "PROGRAM_NM"), QStringList({"五号系统"}));
    // A table that has no rows for the system still yields a block, with an empty dataset in it;
    // without the block, at(19) would throw.
    EXPECT_TRUE(packetColumn(five.at(19), "VAR_NO").isEmpty());
    const auto twelve = readBlocks(build_metadata_cache(*db, "12"));
    EXPECT_EQ(packetColumn(twelve.at(1), "PROGRAM_NM"), QStringList({"十二号系统"}));
    EXPECT_EQ(packetColumn(twelve.at(19), "VAR_VALUE"), QStringList({"y"}));
    // The name is "data", the system number and "0.vzd": 12 gives data120.vzd, and 5 gives the
    // data50.vzd of the demo installation.
    EXPECT_EQ(metadata_cache_file_name("12"), QStringLiteral("data120.vzd"));
}

TEST_F(CacheWriterTest, MissingTableGivesNoBlock)
{
    db->execute("DROP TABLE P_TABLE_FLOW");
    const auto blocks = readBlocks(build_metadata_cache(*db, "5"));
    // One table less gives 18 blocks instead of 19, and it is type 13 that is absent. A missing
    // table is thus tolerated and not reported as an error.
    EXPECT_EQ(blocks.size(), 18u);
    EXPECT_EQ(blocks.count(13), 0u);
}

TEST_F(CacheWriterTest, BadInputIsRefusedAndNoFileIsLeft)
{
    // The system number is passed as text, and one that is not a plain number, or is empty, must
    // raise CacheWriteError before a cache is produced.
    EXPECT_THROW(build_metadata_cache(*db, "5; DROP TABLE P_USERS"), CacheWriteError);
    EXPECT_THROW(build_metadata_cache(*db, ""), CacheWriteError);

    const QString out = dir.filePath("no_such_folder/data50.vzd");
    EXPECT_THROW(write_metadata_cache(*db, "5", out), CacheWriteError);
    EXPECT_FALSE(QFileInfo::exists(out));

    // An existing file is replaced only by a complete one.
    const QString good = dir.filePath("data50.vzd");
    writeFile(good, "old");
    EXPECT_THROW(write_metadata_cache(*db, "x", good), CacheWriteError);
    EXPECT_EQ(readFile(good), QByteArray("old"));
    write_metadata_cache(*db, "5", good);
    // Compares the file with a second build from the same database, so the writer must produce
    // identical bytes for identical data.
    EXPECT_EQ(readFile(good), build_metadata_cache(*db, "5"));

    // This variant opens the database itself from a file name; a failure to open must also arrive
    // as CacheWriteError, so callers have one exception type to handle.
    EXPECT_THROW(write_metadata_cache_file(dir.filePath("missing.fdb"), "SYSDBA", "", "5", good), CacheWriteError);
}

} // namespace
