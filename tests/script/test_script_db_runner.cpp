// The command-line runner against a database named on its command line.

#include "platform/db/connection.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString runner_path()
{
    QString dir = qEnvironmentVariable("RV_BIN_DIR");
    if (dir.isEmpty())
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return dir + "/rv_script_run";
}

struct Result {
    int code;
    QString out, err;
};

Result run_runner(const QStringList& args, const QByteArray& input, const QString& password_env)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_DB_PASSWORD"), password_env);
    p.setProcessEnvironment(env);
    p.start(runner_path(), args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(ScriptDbRunner, SelectsUpdatesAndPrintsAgainstTheGivenDatabase)
{
    if (!QFile::exists(runner_path()))
        GTEST_SKIP() << "rv_script_run not built";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.fdb"));
    {
        rv::db::Connection::createDatabase(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        rv::db::Connection c;
        c.setDatabase(path);
        c.setUser(QStringLiteral("SYSDBA"));
        c.setPassword(QStringLiteral("masterkey"));
        c.open();
        c.execute(QStringLiteral("create table goods (code varchar(10), price numeric(15,2))"));
        c.execute(QStringLiteral("insert into goods values ('G1', 1.10)"));
        c.execute(QStringLiteral("insert into goods values ('G2', 2.25)"));
        c.close(); // the embedded engine lets one process at a time use the file
    }
    const QByteArray script = "declare @total numeric(18,2), @n int\n"
                              "update goods set price = price * 2 where code = 'G2'\n"
                              "print @@rowcount\n"
                              "select @total = sum(price), @n = count(*) from goods\n"
                              "print @n\n"
                              "print @total\n";
    Result r = run_runner({QStringLiteral("--database"), path}, script, QStringLiteral("masterkey"));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), "1\n2\n5.6\n");

    // the update reached the database
    rv::db::Connection c;
    c.setDatabase(path);
    c.setUser(QStringLiteral("SYSDBA"));
    c.setPassword(QStringLiteral("masterkey"));
    c.open();
    EXPECT_EQ(c.scalar(QStringLiteral("select price from goods where code = 'G2'")).value<rv::Decimal>().toString(),
              QStringLiteral("4.50"));
    c.close();

    // a database that cannot be opened is reported, nothing runs
    Result bad = run_runner({QStringLiteral("--database"), dir.filePath(QStringLiteral("missing.fdb")),
                             QStringLiteral("--user"), QStringLiteral("SYSDBA")},
                            "print 'x'\n", QString());
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("连接数据库失败:"))) << bad.err.toStdString();
    EXPECT_TRUE(bad.out.isEmpty());
}

} // namespace
