#include "updater/update_files.h"

#include "core/cipher.h"
#include "core/config.h"
#include "platform/db/connection.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"
#include "support/bounded_child.h"
#include "support/file_writes.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using rv::updater::updater_main;

namespace {

const QString kConnectFailed = QStringLiteral("连接设置有误,请在连接设置之中重新设置正确!\n连接错误:");

QString schema_dir()
{
    const QString env = qEnvironmentVariable("RV_SCHEMA_DIR");
    if (!env.isEmpty())
        return env;
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../schema"));
}

// Runs a DDL file: statements end with the terminator at a line end ("--"
// comments to the line end), "SET TERM x ;" changes the terminator.
void run_sql_file(rv::db::Connection& db, const QString& fileName)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << fileName.toStdString();
    QString terminator = QStringLiteral(";");
    QString statement;
    QTextStream in(&file);
    while (!in.atEnd()) {
        QString line = in.readLine();
        const qsizetype comment = line.indexOf(QStringLiteral("--"));
        if (comment >= 0 && line.left(comment).count(QLatin1Char('\'')) % 2 == 0)
            line = line.left(comment);
        statement += line + QLatin1Char('\n');
        const QString trimmed = line.trimmed();
        if (!trimmed.endsWith(terminator))
            continue;
        QString sql = statement.trimmed();
        sql.chop(terminator.size());
        statement.clear();
        if (sql.startsWith(QStringLiteral("SET TERM"), Qt::CaseInsensitive)) {
            terminator = sql.mid(8).trimmed();
            continue;
        }
        db.execute(sql);
    }
    ASSERT_TRUE(statement.trimmed().isEmpty()) << statement.toStdString();
}

// One system database with the real schema, made once and copied for every
// test. The version trigger is switched off so each test sets its versions.
class Template {
public:
    static const QString& path()
    {
        static Template t;
        return t.m_path;
    }

private:
    Template()
    {
        m_path = m_dir.filePath(QStringLiteral("rv_sys.fdb"));
        rv::db::Connection::createDatabase(m_path, QStringLiteral("sysdba"), QString());
        rv::db::Connection db;
        db.setDatabase(m_path);
        db.setUser(QStringLiteral("sysdba"));
        db.open();
        run_sql_file(db, schema_dir() + QStringLiteral("/sys.sql"));
        if (db.scalar(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name='P_SYS_UPDATE'"))
                .toInt() == 0)
            db.execute(QStringLiteral("create table p_sys_update (sys_id integer not null, file_name varchar(255) "
                                      "not null, file_data blob sub_type binary, file_ver integer, "
                                      "primary key (sys_id, file_name))"));
        if (db.scalar(QStringLiteral("select count(*) from rdb$triggers where rdb$trigger_name='P_SYS_UPDATE_BIU'"))
                .toInt() > 0)
            db.execute(QStringLiteral("alter trigger P_SYS_UPDATE_BIU inactive"));
        db.close();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

struct Row {
    int sysId;
    QString name;
    std::optional<int> version;
    QByteArray data;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        program = m_dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("db")));
        ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("ini")));
        ASSERT_TRUE(QFile::copy(Template::path(), program + QStringLiteral("db/rv_sys.fdb")));
        QFile::setPermissions(program + QStringLiteral("db/rv_sys.fdb"),
                              QFile::ReadOwner | QFile::WriteOwner);
        writeFile(QStringLiteral("RV_ERP"), "main program");
        sysIni().writeString(QStringLiteral("SYS"), QStringLiteral("DBUSER_NO"), QStringLiteral("sysdba"));
        rv::set_process_hook([this](const QString& p, const QStringList& a) {
            // The embedded engine lets one process hold the file: the
            // updater must have let go of it by now.
            started.append({p, a, !rv::file_in_use(program + QStringLiteral("db/rv_sys.fdb"))});
            return true;
        });
    }

    void TearDown() override { rv::set_process_hook({}); }

    void insert(const QList<Row>& rows)
    {
        rv::db::Connection db;
        db.setDatabase(program + QStringLiteral("db/rv_sys.fdb"));
        db.setUser(QStringLiteral("sysdba"));
        db.open();
        for (const Row& r : rows) {
            rv::db::Params p;
            p.add(QStringLiteral("sys_id")).setValue(r.sysId);
            p.add(QStringLiteral("file_name")).setValue(r.name);
            if (r.version)
                p.add(QStringLiteral("file_ver")).setValue(*r.version);
            else
                p.add(QStringLiteral("file_ver")).clear();
            p.add(QStringLiteral("file_data")).setValue(r.data);
            db.execute(QStringLiteral("insert into p_sys_update (sys_id, file_name, file_ver, file_data) "
                                      "values (:sys_id, :file_name, :file_ver, :file_data)"),
                       p);
        }
        db.close();
    }

    rv::IniFile sysIni() const { return rv::IniFile(program + QStringLiteral("ini/sys.ini")); }
    rv::IniFile updateIni() const { return rv::IniFile(program + QStringLiteral("ini/update.ini")); }
    void record(const QString& name, int version) { updateIni().writeInteger("update", name, version); }
    QString recorded(const QString& name) const { return updateIni().readString("update", name, "none"); }

    void writeFile(const QString& relative, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(program + relative).absolutePath());
        QFile f(program + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray readFile(const QString& path) const
    {
        QFile f(QFileInfo(path).isAbsolute() ? path : program + path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    struct Start {
        QString program;
        QStringList arguments;
        bool databaseFree = false;
    };

    QTemporaryDir m_dir;
    QString program;
    QList<Start> started;
    rv::msg::Recorder messages;
};

TEST_F(UpdaterTest, WritesNewerFilesRecordsThemAndStartsTheMainProgram)
{
    writeFile(QStringLiteral("same.txt"), "installed same");
    writeFile(QStringLiteral("older.txt"), "installed older");
    writeFile(QStringLiteral("report/a.rmf"), "old report");
    writeFile(QStringLiteral("rv_urp"), "own program");
    record(QStringLiteral("report\\a.rmf"), 2);
    record(QStringLiteral("same.txt"), 5);
    record(QStringLiteral("older.txt"), 7);
    record(QStringLiteral("zero.txt"), 1);
    insert({
        {5, QStringLiteral("report\\a.rmf"), 3, "new report"},      // newer: replaced
        {5, QStringLiteral("same.txt"), 5, "stored same"},          // same version: kept
        {5, QStringLiteral("older.txt"), 4, "stored older"},        // older: kept
        {0, QStringLiteral("new\\deep\\d.bin"), 1, QByteArray("\x00\x01\xff", 3)}, // no key: fetched
        {0, QStringLiteral("root\\e.txt"), 2, "into the root"},
        {5, QStringLiteral("zero.txt"), 0, "never"},
        {5, QStringLiteral("null.txt"), std::nullopt, "never"},
        {0, QStringLiteral("root\\rv_urp.exe"), 9, "never"},
        {0, QStringLiteral("ini\\update.ini"), 9, "never"},
        {0, QStringLiteral("rv_urp.exe"), 4, "own program, not written"},
        {9, QStringLiteral("  padded.txt  "), 6, "padded"},
    });

    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_EQ(readFile("report/a.rmf"), "new report");
    EXPECT_EQ(readFile("same.txt"), "installed same");
    EXPECT_EQ(readFile("older.txt"), "installed older");
    EXPECT_EQ(readFile("new/deep/d.bin"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(readFile("e.txt"), "into the root");
    EXPECT_EQ(readFile("zero.txt"), "<missing>");
    EXPECT_EQ(readFile("null.txt"), "<missing>");
    EXPECT_EQ(readFile("rv_urp"), "own program");
    EXPECT_EQ(readFile("rv_urp.exe"), "<missing>");

    EXPECT_EQ(recorded("report\\a.rmf"), "3");
    EXPECT_EQ(recorded("same.txt"), "5");
    EXPECT_EQ(recorded("older.txt"), "7");
    EXPECT_EQ(recorded("new\\deep\\d.bin"), "1");
    EXPECT_EQ(recorded("root\\e.txt"), "2");
    EXPECT_EQ(recorded("zero.txt"), "1");
    EXPECT_EQ(recorded("null.txt"), "none");
    EXPECT_EQ(recorded("root\\rv_urp.exe"), "none");
    EXPECT_EQ(recorded("rv_urp.exe"), "4"); // recorded though not written
    // The trimmed name matches no row: nothing written, nothing recorded.
    EXPECT_EQ(readFile("padded.txt"), "<missing>");
    EXPECT_EQ(recorded("padded.txt"), "none");

    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, program + QStringLiteral("RV_ERP"));
    EXPECT_EQ(started[0].arguments, QStringList{QStringLiteral("succ")});
    EXPECT_TRUE(started[0].databaseFree);
}

TEST_F(UpdaterTest, NewProgramsAreWrittenExecutableAndExistingFilesKeepTheirMode)
{
    using P = QFile::Permissions;
    const P plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const P run = plain | QFile::ExeOwner | QFile::ExeUser;
    writeFile(QStringLiteral("old_plain"), "installed");
    ASSERT_TRUE(QFile::setPermissions(program + QStringLiteral("old_plain"), plain));
    writeFile(QStringLiteral("tools/old_run.sh"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(program + QStringLiteral("tools/old_run.sh"), run));
    struct Case {
        QString name;
        QByteArray data;
        bool executable;
    } cases[] = {
        {QStringLiteral("bin\\rv_tool"), QByteArray("\x7f" "ELF\x02\x01\x01\0", 8), true},
        {QStringLiteral("tools\\start.sh"), "#!/bin/sh\necho started\n", true},
        {QStringLiteral("notes.txt"), "plain text #!", false},
        {QStringLiteral("half.bin"), "\x7f" "EL", false},
        {QStringLiteral("old_plain"), "#!/bin/sh\n", false},        // kept as it was
        {QStringLiteral("tools\\old_run.sh"), "echo no longer", true}, // kept as it was
    };
    QList<Row> rows;
    for (const Case& c : cases)
        rows.append({5, c.name, 1, c.data});
    insert(rows);

    // The installed updater itself, as a process of its own, starting a main
    // program that says it was started.
    const QString bin = qEnvironmentVariable("RV_BIN_DIR");
    if (bin.isEmpty())
        GTEST_SKIP() << "RV_BIN_DIR names the built programs";
    ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/rv_urp"), program + QStringLiteral("rv_urp")));
    QFile::remove(program + QStringLiteral("RV_ERP"));
    writeFile(QStringLiteral("RV_ERP"), "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
    ASSERT_TRUE(QFile::setPermissions(program + QStringLiteral("RV_ERP"), run));
    QProcess urp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    urp.setProcessEnvironment(env);
    urp.start(program + QStringLiteral("rv_urp"), {});
    const testsupport::Waited updated = testsupport::wait_bounded(urp, QStringLiteral("the updater"));
    ASSERT_TRUE(updated.ended) << updated.failure.toStdString();
    EXPECT_EQ(urp.exitCode(), 0) << urp.readAllStandardError().toStdString();
    // The main program runs on its own once the updater is gone.
    const testsupport::Waited started = testsupport::wait_on_clock(
        QStringLiteral("the main program the updater started to write started.txt"),
        [&] { return readFile(QStringLiteral("started.txt")) != "<missing>"; });
    EXPECT_TRUE(started.ended) << started.failure.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("started.txt")), "succ\n");
    for (const Case& c : cases) {
        const QString path = program + QString(c.name).replace(u'\\', u'/');
        EXPECT_EQ(readFile(path), c.data) << c.name.toStdString();
        EXPECT_EQ(QFileInfo(path).isExecutable(), c.executable) << c.name.toStdString();
    }
    EXPECT_EQ(QFile::permissions(program + QStringLiteral("old_plain")), plain);
    // A new program can be started at once.
    const QString script = program + QStringLiteral("tools/start.sh");
    QProcess p;
    p.start(script, {});
    const testsupport::Waited ran = testsupport::wait_bounded(p, script);
    ASSERT_TRUE(ran.ended) << ran.failure.toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), "started\n");
}

TEST_F(UpdaterTest, NothingNewerStartsTheMainProgramAtOnce)
{
    record(QStringLiteral("a.txt"), 3);
    insert({{5, QStringLiteral("a.txt"), 3, "stored"}});
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    EXPECT_EQ(readFile("a.txt"), "<missing>");
    EXPECT_TRUE(messages.texts().isEmpty());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].arguments, QStringList{QStringLiteral("succ")});
    EXPECT_TRUE(started[0].databaseFree);
}

TEST_F(UpdaterTest, NamesOutsideTheInstallationAreRefusedAndTheRestIsWritten)
{
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    insert({
        {5, QStringLiteral("first.txt"), 1, "first"},
        {5, QStringLiteral("..\\evil.txt"), 1, "evil"},
        {5, QStringLiteral("report\\..\\..\\evil2.txt"), 1, "evil"},
        {5, QStringLiteral("root\\..\\evil3.txt"), 1, "evil"},
        {5, outside, 1, "evil"},
        {5, QStringLiteral("\\etc\\evil4.txt"), 1, "evil"},
        {5, QStringLiteral("C:\\evil5.txt"), 1, "evil"},
        {5, QStringLiteral("last\\z.txt"), 2, "last"},
    });

    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

    EXPECT_EQ(readFile("first.txt"), "first");
    EXPECT_EQ(readFile("last/z.txt"), "last");
    EXPECT_EQ(recorded("first.txt"), "1");
    EXPECT_EQ(recorded("last\\z.txt"), "2");
    const QStringList outsideFiles = QDir(m_dir.path()).entryList(QDir::Files);
    EXPECT_TRUE(outsideFiles.isEmpty()) << outsideFiles.join(',').toStdString();
    for (const QString& name : {QStringLiteral("..\\evil.txt"), QStringLiteral("report\\..\\..\\evil2.txt"),
                                QStringLiteral("root\\..\\evil3.txt"), outside,
                                QStringLiteral("\\etc\\evil4.txt"), QStringLiteral("C:\\evil5.txt")})
        EXPECT_EQ(recorded(name), "none") << name.toStdString();

    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_EQ(messages.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_EQ(messages.calls[0].text,
              QStringLiteral("以下文件的路径指向安装目录之外,未写入:\n..\\evil.txt\nreport\\..\\..\\evil2.txt\n"
                             "root\\..\\evil3.txt\n")
                  + outside + QStringLiteral("\n\\etc\\evil4.txt\nC:\\evil5.txt"));
    EXPECT_EQ(started.size(), 1);
}

// Links inside the installation: one that leads out of it (a folder on the
// way, or the file itself, also a dangling one) is refused and listed; one
// that stays inside is followed, the file replaced where the link leads and
// the link kept.
TEST_F(UpdaterTest, LinksLeadingOutOfTheInstallationAreRefused)
{
    const QString outside = m_dir.filePath(QStringLiteral("outside")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile(outside + "target.txt").open(QIODevice::WriteOnly));
    writeFile(QStringLiteral("data/v1.txt"), "installed v1");
    ASSERT_TRUE(QDir().mkpath(program + "report"));
    const auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, program + name)) << name.toStdString();
    };
    link(outside, "folder_out");                     // folder link out
    link(QStringLiteral(".."), "up");                // relative folder link out
    link(outside + "target.txt", "file_out.txt");    // file link out
    link(outside + "new.txt", "dangling_out.txt");   // dangling file link out
    link(QStringLiteral("loop"), "loop");            // goes round
    link(QStringLiteral("report"), "reports");       // folder link inside
    link(QStringLiteral("data/v1.txt"), "current.txt"); // file link inside
    link(QStringLiteral("data/v2.txt"), "next.txt");    // dangling file link inside

    insert({
        {5, QStringLiteral("first.txt"), 1, "first"},
        {5, QStringLiteral("folder_out\\evil.txt"), 1, "evil"},
        {5, QStringLiteral("up\\evil.txt"), 1, "evil"},
        {5, QStringLiteral("up\\app\\back_in.txt"), 1, "back inside"}, // out and in again
        {5, QStringLiteral("file_out.txt"), 1, "evil"},
        {5, QStringLiteral("dangling_out.txt"), 1, "evil"},
        {5, QStringLiteral("loop\\x.txt"), 1, "evil"},
        {5, QStringLiteral("reports\\a.rmf"), 2, "report a"},
        {5, QStringLiteral("current.txt"), 3, "new v1"},
        {5, QStringLiteral("next.txt"), 4, "new v2"},
        {5, QStringLiteral("last.txt"), 1, "last"},
    });

    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

    // Nothing outside changed or appeared.
    EXPECT_EQ(readFile(outside + "target.txt"), "");
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("target.txt")});
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
    // Inside links are followed; the links stay links.
    EXPECT_EQ(readFile("first.txt"), "first");
    EXPECT_EQ(readFile("last.txt"), "last");
    EXPECT_EQ(readFile("report/a.rmf"), "report a");
    EXPECT_EQ(readFile("data/v1.txt"), "new v1");
    EXPECT_EQ(readFile("data/v2.txt"), "new v2");
    EXPECT_TRUE(QFileInfo(program + "current.txt").isSymLink());
    EXPECT_TRUE(QFileInfo(program + "next.txt").isSymLink());
    EXPECT_TRUE(QFileInfo(program + "file_out.txt").isSymLink());
    EXPECT_EQ(recorded("reports\\a.rmf"), "2");
    EXPECT_EQ(recorded("current.txt"), "3");
    EXPECT_EQ(recorded("next.txt"), "4");
    EXPECT_EQ(readFile("back_in.txt"), "back inside");
    EXPECT_EQ(recorded("up\\app\\back_in.txt"), "1");
    for (const char* name : {"folder_out\\evil.txt", "up\\evil.txt", "file_out.txt",
                             "dangling_out.txt", "loop\\x.txt"})
        EXPECT_EQ(recorded(name), "none") << name;

    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_EQ(messages.calls[0].text,
              QStringLiteral("以下文件的路径指向安装目录之外,未写入:\nfolder_out\\evil.txt\nup\\evil.txt\n"
                             "file_out.txt\ndangling_out.txt\nloop\\x.txt"));
    EXPECT_EQ(started.size(), 1);
}

// Names the version file cannot hold as keys, and names that end in no file,
// are refused and listed; the version file gets no line of them, and the
// rest of the pass goes on.
TEST_F(UpdaterTest, NamesTheVersionFileCannotHoldAreRefused)
{
    ASSERT_TRUE(QDir().mkpath(program + "report"));
    insert({
        {5, QStringLiteral("first.txt"), 1, "first"},
        {5, QStringLiteral("a\n[SYS]\nserver_ip=10.0.0.9"), 1, "x"},
        {5, QStringLiteral("b\r\nc.txt"), 1, "x"},
        {5, QStringLiteral("ver=99.txt"), 1, "x"},
        {5, QStringLiteral("[other]"), 1, "x"},
        {5, QStringLiteral(";note.txt"), 1, "x"},
        {5, QStringLiteral("."), 1, "x"},
        {5, QStringLiteral("root\\"), 1, "x"},
        {5, QStringLiteral("report\\"), 1, "x"},
        {5, QStringLiteral("report\\."), 1, "x"},
        {5, QStringLiteral("last.txt"), 2, "last"},
    });

    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

    EXPECT_EQ(readFile("first.txt"), "first");
    EXPECT_EQ(readFile("last.txt"), "last");
    const rv::IniFile versions = updateIni();
    EXPECT_EQ(versions.readSections(), QStringList{QStringLiteral("update")});
    QStringList keys = versions.readSection(QStringLiteral("update"));
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("first.txt"), QStringLiteral("last.txt")}));
    QStringList files = QDir(program).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("RV_ERP"), QStringLiteral("first.txt"), QStringLiteral("last.txt")}));

    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_EQ(messages.calls[0].text,
              QStringLiteral("以下文件的路径指向安装目录之外,未写入:\na\\n[SYS]\\nserver_ip=10.0.0.9\n"
                             "b\\r\\nc.txt\nver=99.txt\n[other]\n;note.txt\n.\nroot\\\nreport\\\nreport\\."));

    // The next start goes through the same way: nothing stops the pass.
    messages.calls.clear();
    insert({{5, QStringLiteral("later.txt"), 1, "later"}});
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    EXPECT_EQ(readFile("later.txt"), "later");
    EXPECT_EQ(started.size(), 2);
}

// The updater knows itself by its file, not by its name: renamed, or started
// through a link, it never replaces itself, and a file that merely carries
// the usual name is written like any other.
TEST_F(UpdaterTest, ARenamedUpdaterNeverOverwritesItself)
{
    writeFile(QStringLiteral("urp_new"), "running updater");
    writeFile(QStringLiteral("rv_urp"), "old updater");
    ASSERT_TRUE(QFile::link(QStringLiteral("urp_new"), program + "urp_link"));
    insert({
        {5, QStringLiteral("urp_new"), 2, "replacement"},
        {5, QStringLiteral("URP_NEW.exe"), 2, "windows name"},
        {5, QStringLiteral("urp_link"), 2, "replacement"},
        {5, QStringLiteral("rv_urp"), 2, "new updater"},
    });

    EXPECT_EQ(updater_main(program + QStringLiteral("urp_link")), 0);

    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
    EXPECT_EQ(readFile("urp_new"), "running updater");
    EXPECT_TRUE(QFileInfo(program + "urp_link").isSymLink());
    EXPECT_EQ(readFile("URP_NEW.exe"), "<missing>");
    EXPECT_EQ(readFile("rv_urp"), "new updater");
    for (const char* name : {"urp_new", "URP_NEW.exe", "urp_link", "rv_urp"})
        EXPECT_EQ(recorded(name), "2") << name; // recorded though not written
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, program + QStringLiteral("RV_ERP"));
}

// The version file is the updater's own as much as its program: a stored
// row naming it, however spelled or reached, is recorded but never written
// over it, so the versions already recorded stay. A file that merely
// carries the usual name, while the configuration names another version
// file, is written like any other.
TEST_F(UpdaterTest, TheVersionFileIsNeverOverwritten)
{
    ASSERT_TRUE(QFile::link(QStringLiteral("ini/update.ini"), program + QStringLiteral("verlink")));
    struct Case {
        const char* verFile; // the ver_file setting; null: not set
        const char* stored;  // the row's name
        const char* versionFile;
        bool guarded;
    };
    const Case cases[] = {
        {nullptr, "root\\ini\\update.ini", "update.ini", true},
        {nullptr, "INI/UPDATE.INI", "update.ini", true},
        {nullptr, "root\\ini\\Update.INI", "update.ini", true},
        {nullptr, "root/ini//./update.ini", "update.ini", true},
        {nullptr, "Ini\\update.ini", "update.ini", true},
        {nullptr, "verlink", "update.ini", true},
        {"other.ini", "ini\\OTHER.ini", "other.ini", true},
        {"", "root\\ini\\sys.ini", "sys.ini", true},
        {"other.ini", "root\\ini\\update.ini", "other.ini", false},
    };
    const QByteArray stored = "[update]\nhacked.txt=1\njunk without a key\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            rv::db::Connection db;
            db.setDatabase(program + QStringLiteral("db/rv_sys.fdb"));
            db.setUser(QStringLiteral("sysdba"));
            db.open();
            db.execute(QStringLiteral("delete from p_sys_update"));
            db.close();
        }
        for (const char* ini : {"update.ini", "other.ini"})
            QFile::remove(program + QStringLiteral("ini/") + QLatin1String(ini));
        rv::IniFile sys = sysIni();
        sys.eraseSection(QStringLiteral("update"));
        if (c.verFile)
            sys.writeString(QStringLiteral("sys"), QStringLiteral("ver_file"), QString::fromLatin1(c.verFile));
        else
            sys.deleteKey(QStringLiteral("sys"), QStringLiteral("ver_file"));
        rv::IniFile versions(program + QStringLiteral("ini/") + QLatin1String(c.versionFile));
        versions.writeInteger("update", "a.txt", 4);
        versions.writeInteger("update", "b.txt", 5);
        const QString name = QString::fromUtf8(c.stored);
        insert({{5, name, 3, stored}});

        EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
        messages.calls.clear();
        const QByteArray text = readFile(QStringLiteral("ini/") + QLatin1String(c.versionFile));
        EXPECT_FALSE(text.contains("junk")) << text.toStdString();
        EXPECT_EQ(versions.readString("update", "a.txt"), "4");
        EXPECT_EQ(versions.readString("update", "b.txt"), "5");
        EXPECT_EQ(versions.readString("update", "hacked.txt", "none"), "none");
        EXPECT_EQ(versions.readString("update", name), "3"); // recorded though not written
        if (QLatin1String(c.versionFile) == QLatin1String("sys.ini")) {
            EXPECT_EQ(sysIni().readString("SYS", "DBUSER_NO"), "sysdba");
        }
        if (!c.guarded) {
            EXPECT_EQ(readFile("ini/update.ini"), stored);
        }
        EXPECT_TRUE(QFileInfo(program + QStringLiteral("verlink")).isSymLink());
    }
    EXPECT_EQ(started.size(), std::size(cases));
}

TEST_F(UpdaterTest, NoConnectionShowsTheMessageAndStartsNothing)
{
    QFile::remove(program + QStringLiteral("db/rv_sys.fdb"));
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 1);
    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_EQ(messages.calls[0].kind, rv::msg::Kind::Error);
    EXPECT_TRUE(messages.calls[0].text.startsWith(kConnectFailed)) << messages.calls[0].text.toStdString();
    EXPECT_GT(messages.calls[0].text.size(), kConnectFailed.size()); // the driver's own text follows
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("ini/update.ini")));
}

TEST_F(UpdaterTest, ADatabaseErrorWhileListingWritesNothingAndStartsNothing)
{
    // A database without the table: connecting works, listing fails.
    QFile::remove(program + QStringLiteral("db/rv_sys.fdb"));
    rv::db::Connection::createDatabase(program + QStringLiteral("db/rv_sys.fdb"), QStringLiteral("sysdba"),
                                       QString());
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 1);
    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_FALSE(messages.calls[0].text.isEmpty());
    EXPECT_TRUE(started.isEmpty());
}

// An entry whose file is not exactly one row when fetched (the name is held by
// two systems) is not written and loses its recorded version.
TEST_F(UpdaterTest, AListedFileWithoutASingleRowLosesItsRecordedVersion)
{
    writeFile(QStringLiteral("dup.txt"), "installed");
    record(QStringLiteral("dup.txt"), 1);
    insert({
        {5, QStringLiteral("dup.txt"), 3, "system five"},
        {9, QStringLiteral("dup.txt"), 2, "system nine"},
        {5, QStringLiteral("ok.txt"), 1, "ok"},
    });
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    EXPECT_EQ(readFile("dup.txt"), "installed");
    EXPECT_EQ(recorded("dup.txt"), "none");
    EXPECT_EQ(readFile("ok.txt"), "ok");
    EXPECT_EQ(recorded("ok.txt"), "1");
    EXPECT_EQ(started.size(), 1);
}

TEST_F(UpdaterTest, AFailedWriteStopsThePassAndLeavesNoHalfFile)
{
    // A folder in the way of a file: it cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("blocked.txt/inner")));
    insert({
        {5, QStringLiteral("before.txt"), 1, "before"},
        {5, QStringLiteral("blocked.txt"), 1, "blocked"},
        {5, QStringLiteral("after.txt"), 1, "after"},
    });
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

    EXPECT_EQ(readFile("before.txt"), "before");
    EXPECT_EQ(recorded("before.txt"), "1");
    EXPECT_EQ(recorded("blocked.txt"), "none");
    EXPECT_EQ(readFile("after.txt"), "<missing>");
    EXPECT_EQ(recorded("after.txt"), "none");
    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_TRUE(messages.calls[0].text.startsWith(QStringLiteral("无更新文件:") + program
                                                  + QStringLiteral("blocked.txt ")))
        << messages.calls[0].text.toStdString();
    // No temporary file is left beside the files.
    QStringList left = QDir(program).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("RV_ERP"), QStringLiteral("before.txt")}));
    EXPECT_EQ(started.size(), 1);
}

TEST_F(UpdaterTest, ExistingFoldersAreMatchedWithoutRegardToCase)
{
    writeFile(QStringLiteral("Report/old.rmf"), "old");
    insert({{5, QStringLiteral("REPORT\\New.rmf"), 1, "new"}});
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    EXPECT_EQ(readFile("Report/New.rmf"), "new");
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("REPORT")));
}

TEST_F(UpdaterTest, OnlyTheExactNamesOfTheUpdaterAndTheVersionFileAreNeverListed)
{
    insert({
        {0, QStringLiteral("root\\rv_urp.exe"), 9, "x"},
        {0, QStringLiteral("ini\\update.ini"), 9, "x"},
        {5, QStringLiteral("ROOT\\RV_URP.EXE"), 1, "x"},
        {5, QStringLiteral("ini\\Update.ini"), 1, "x"},
        {5, QStringLiteral("twice.txt"), 2, "x"},
        {9, QStringLiteral("twice.txt"), 3, "x"},
    });
    rv::updater::Tdm_data dm(program + QStringLiteral("rv_urp"));
    ASSERT_TRUE(dm.read_update_config());
    dm.read_update_list();
    QStringList listed;
    for (const rv::updater::UpdateEntry& e : dm.update_list())
        listed.append(e.name + QLatin1Char('=') + QString::number(e.version));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("ROOT\\RV_URP.EXE=1"), QStringLiteral("ini\\Update.ini=1"),
                                   QStringLiteral("twice.txt=3")}));
}

TEST_F(UpdaterTest, MissingMainProgramIsReported)
{
    QFile::remove(program + QStringLiteral("RV_ERP"));
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    ASSERT_EQ(messages.calls.size(), 1);
    EXPECT_EQ(messages.calls[0].text,
              QStringLiteral("指定的启始程序有误:\n") + program + QStringLiteral("RV_ERP"));
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(UpdaterTest, VersionFileNamedByTheConfiguration)
{
    insert({{5, QStringLiteral("a.txt"), 4, "a"}});

    sysIni().writeString(QStringLiteral("sys"), QStringLiteral("ver_file"), QStringLiteral("other.ini"));
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    EXPECT_EQ(rv::IniFile(program + QStringLiteral("ini/other.ini")).readString("update", "a.txt"), "4");
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("ini/update.ini")));

    // Present but empty: sys.ini itself keeps the versions.
    sysIni().writeString(QStringLiteral("sys"), QStringLiteral("ver_file"), QString());
    EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
    EXPECT_EQ(sysIni().readString("update", "a.txt"), "4");
    EXPECT_EQ(sysIni().readString("SYS", "DBUSER_NO"), "sysdba");
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("ini/update.ini")));
}

TEST_F(UpdaterTest, PlainPasswordIsEncipheredOnce)
{
    struct Case {
        const char* pwd;   // nullptr: absent
        const char* isJm;  // nullptr: absent
        const char* plain; // the password in effect
    };
    const Case cases[] = {
        {"secret", nullptr, "secret"},
        {"secret", "N", "secret"},
        {nullptr, nullptr, "plumfroth"},
    };
    for (const Case& c : cases) {
        rv::IniFile ini = sysIni();
        ini.deleteKey("SYS", "DBUSER_PWD");
        ini.deleteKey("SYS", "IS_JM");
        if (c.pwd)
            ini.writeString("SYS", "DBUSER_PWD", c.pwd);
        if (c.isJm)
            ini.writeString("SYS", "IS_JM", c.isJm);
        EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
        const QString stored = ini.readString("SYS", "DBUSER_PWD");
        EXPECT_EQ(ini.readString("SYS", "IS_JM"), "Y");
        EXPECT_NE(stored, QString::fromLatin1(c.plain));
        EXPECT_EQ(str_decrypt(stored, QString()), QString::fromLatin1(c.plain));

        // The next run deciphers and leaves the file alone.
        EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);
        EXPECT_EQ(ini.readString("SYS", "DBUSER_PWD"), stored);
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Mode and root folder are settled before the connection: a server that
// cannot be reached shows them through the failed attempt.
TEST_F(UpdaterTest, RootFolderAndDatabaseByMode)
{
    const QString other = m_dir.filePath(QStringLiteral("other"));
    struct Case {
        QString serverIp;
        QString port;
        QString databaseIp;
        QString root;
        QString expectRoot;
        QString expectDatabase;
    };
    const QString local = program + QStringLiteral("db/rv_sys.fdb");
    const QList<Case> cases = {
        {"127.0.0.1", "1", "", other, other + "/", "127.0.0.1/1:rv_sys"},
        {"127.0.0.1", "1", "", other + "/", other + "/", "127.0.0.1/1:rv_sys"},
        {"127.0.0.1", "1", "local", other, program, local},
        {"127.0.0.1", "0", "", other, program, local},
        {"  ", "1", "", other, program, local},
    };
    for (const Case& c : cases) {
        rv::IniFile ini = sysIni();
        ini.writeString("SYS", "server_ip", c.serverIp);
        ini.writeString("SYS", "server_port", c.port);
        ini.writeString("SYS", "database_IP", c.databaseIp);
        ini.writeString("sys", "root", c.root);
        ini.writeString("SYS", "DATABASE_NAME", "rv_sys");
        rv::updater::Tdm_data dm(program + QStringLiteral("rv_urp"));
        dm.read_update_config();
        EXPECT_EQ(dm.rootDir(), c.expectRoot) << c.root.toStdString();
        EXPECT_EQ(dm.database(), c.expectDatabase);
    }
}

// The updater enciphers a plain password with its mark in one write of
// sys.ini, so the main program starting meanwhile never reads cipher text
// unmarked. Every replacement of the file is counted.
TEST_F(UpdaterTest, PlainPasswordAndItsMarkReachTheFileInOneWrite)
{
    rv::IniFile ini = sysIni();
    ini.deleteKey("SYS", "IS_JM");
    ini.writeString("SYS", "DBUSER_PWD", "secret");
    testsupport::FileWrites writes(program + QStringLiteral("ini"));
    ASSERT_TRUE(writes.watching());
    rv::updater::Tdm_data dm(program + QStringLiteral("rv_urp"));
    dm.read_update_config();
    EXPECT_EQ(writes.of(QStringLiteral("sys.ini")), 1);
    EXPECT_EQ(ini.readString("SYS", "IS_JM"), "Y");
    EXPECT_EQ(str_decrypt(ini.readString("SYS", "DBUSER_PWD"), QString()), "secret");
}

// The updater's attach keeps the site's bound on a silent server, read from
// the same key as the program's (at least a second; 30 s where none is set).
TEST_F(UpdaterTest, TheSitesAnswerBoundHoldsForItsAttach)
{
    struct Case {
        const char* value; // nullptr: no key
        int seconds;
    };
    for (const Case& c : {Case{"7", 7}, Case{"0", 1}, Case{nullptr, 30}, Case{"12", 12}}) {
        rv::IniFile ini = sysIni();
        if (c.value)
            ini.writeString("SYS", "server_answer_wait", QString::fromLatin1(c.value));
        else
            ini.deleteKey("SYS", "server_answer_wait");
        rv::db::set_server_answer_wait(99);
        rv::updater::Tdm_data dm(program + QStringLiteral("rv_urp"));
        dm.read_update_config();
        EXPECT_EQ(rv::db::server_answer_wait(), c.seconds) << (c.value ? c.value : "none");
    }
}

// The installation's ini/ on a disk that is full, or that takes no new file:
// the updater cannot encipher the plain password nor record a version. Both
// files stay exactly as they were, each failure is told, the password of the
// file still connects, the file fetched stays in place (fetched again next
// time) and the main program is started.
TEST_F(UpdaterTest, AFullDiskLeavesTheSettingsFilesWholeAndSaysSo)
{
    const QByteArray sys = "[SYS]\nserver_ip=\nDBUSER_NO=sysdba\nDBUSER_PWD=plumfroth\nIS_JM=N\n"
                           "[UPDATE]\ninstall_id=3e1d2c\n";
    const QByteArray versions = "[update]\nold.txt=3\n";
    insert({{5, QStringLiteral("a.txt"), 1, "a"}, {5, QStringLiteral("b.txt"), 1, "b"}});
    struct Case {
        const char* name;
        int inodes; // 0: the blocks are filled, else the inodes
    };
    for (const Case& c : {Case{"full disk", 0}, Case{"no new file in ini/", 8}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(program + QStringLiteral("a.txt"));
        messages.calls.clear();
        started.clear();
        testsupport::FullDisk disk(program + QStringLiteral("ini"), 64 * 1024, c.inodes);
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        writeFile(QStringLiteral("ini/sys.ini"), sys);
        writeFile(QStringLiteral("ini/update.ini"), versions);
        ASSERT_TRUE(c.inodes ? disk.fill_inodes() : disk.fill_blocks());

        EXPECT_EQ(updater_main(program + QStringLiteral("rv_urp")), 0);

        EXPECT_EQ(readFile("ini/sys.ini"), sys);
        EXPECT_EQ(readFile("ini/update.ini"), versions);
        EXPECT_EQ(disk.files(), (QStringList{QStringLiteral("sys.ini"), QStringLiteral("update.ini")}));
        const QString full = QStringLiteral("(磁盘已满)\n");
        ASSERT_EQ(messages.calls.size(), 2) << messages.texts().join('|').toStdString();
        EXPECT_EQ(messages.calls[0].kind, rv::msg::Kind::Warning);
        EXPECT_EQ(messages.calls[0].text, QStringLiteral("无法写入配置文件:") + program + QStringLiteral("ini/sys.ini")
                                              + full + password_left_plain_text());
        EXPECT_EQ(messages.calls[1].kind, rv::msg::Kind::Error);
        EXPECT_TRUE(messages.calls[1].text.startsWith(QStringLiteral("无法写入配置文件:") + program
                                                      + QStringLiteral("ini/update.ini") + full))
            << messages.calls[1].text.toStdString();
        EXPECT_FALSE(messages.texts().join('|').contains(QStringLiteral("已保存")));
        // The first file is in place; the pass stopped before the second.
        EXPECT_EQ(readFile("a.txt"), "a");
        EXPECT_EQ(readFile("b.txt"), "<missing>");
        ASSERT_EQ(started.size(), 1);
        EXPECT_TRUE(started[0].databaseFree);
    }
}

TEST(UpdatePath, StoredNamesBelowTheRoot)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    struct Case {
        QString name;
        QString path; // empty: refused
    };
    const QList<Case> cases = {
        {"a.txt", root + "a.txt"},
        {"root\\a.txt", root + "a.txt"},
        {"root/a.txt", root + "a.txt"},
        {"Root\\a.txt", root + "Root/a.txt"},
        {"report\\sub/x.rmf", root + "report/sub/x.rmf"},
        {"report\\\\.\\x.rmf", root + "report/x.rmf"},
        {"..\\a.txt", ""},
        {"a\\..\\b.txt", ""},
        {"root\\..\\a.txt", ""},
        {"\\a.txt", ""},
        {"/etc/passwd", ""},
        {"root\\/etc/passwd", ""},
        {"C:\\a.txt", ""},
        {"a:b.txt", ""},
        {"", ""},
        {".", ""},
        {"root\\", ""},
        {"report\\", ""},
        {"report\\.", ""},
        {"report\\./x.rmf", root + "report/x.rmf"},
    };
    for (const Case& c : cases) {
        const rv::updater::TargetPath t = rv::updater::resolve_update_path(root, c.name);
        EXPECT_EQ(t.refused, c.path.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(t.path, c.path) << c.name.toStdString();
    }
}

} // namespace
