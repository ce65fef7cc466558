// The command-line runner against a database named on its command line.

#include "support/db.h"
#include "support/program.h"

#include "platform/db/connection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Result = testsupport::Ran;

QString script_runner_path() { return testsupport::program_path(QStringLiteral("rv_script_run")); }

// The password goes in through the environment; insert replaces an inherited value, so the
// caller's shell cannot change the outcome.
Result run_runner(const QStringList& args, const QByteArray& input, const QString& password_env)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_DB_PASSWORD"), password_env);
    return testsupport::run_bounded(script_runner_path(), args, QStringLiteral("rv_script_run"), {60000, 60000}, input, env);
}

TEST(ScriptDbRunner, SelectsUpdatesAndPrintsAgainstTheGivenDatabase)
{
    // A build without the runner skips the test rather than failing it.
    if (!QFile::exists(script_runner_path()))
        GTEST_SKIP() << "rv_script_run not built";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.fdb"));
    {
        // The block ends this connection's life before the runner process starts.
        rv::db::Connection c;
        testsupport::connect(c, testsupport::create_db(path));
        c.execute(QStringLiteral("create table goods (code varchar(10), price numeric(15,2))"));
        c.execute(QStringLiteral("insert into goods values ('G1', 1.10)"));
        c.execute(QStringLiteral("insert into goods values ('G2', 2.25)"));
        c.close(); // the embedded engine lets one process at a time use the file
    }
    // G2 becomes 2.25 * 2 = 4.50, so @@rowcount is 1, the count is 2 and the sum is 1.10 + 4.50 =
    // 5.60, which comes out as 5.6 because print drops the trailing zero.
    const QByteArray script = "declare @total numeric(18,2), @n int\n"
                              "update goods set price = price * 2 where code = 'G2'\n"
                              "print @@rowcount\n"
                              "select @total = sum(price), @n = count(*) from goods\n"
                              "print @n\n"
                              "print @total\n";
    Result r = run_runner({QStringLiteral("--database"), path}, script, QStringLiteral("masterkey"));
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), "1\n2\n5.6\n");

    // the update reached the database
    rv::db::Connection c;
    // A new connection sees only what the runner committed, and it is opened after that process
    // has ended and let go of the file.
    testsupport::connect(c, path);
    // Read straight from the column, the value keeps its scale of 2, hence 4.50 and not 4.5.
    EXPECT_EQ(c.scalar(QStringLiteral("select price from goods where code = 'G2'")).value<rv::Decimal>().toString(),
              QStringLiteral("4.50"));
    c.close();

    // a database that cannot be opened is reported, nothing runs
    Result bad = run_runner({QStringLiteral("--database"), dir.filePath(QStringLiteral("missing.fdb")),
                             QStringLiteral("--user"), QStringLiteral("SYSDBA")},
                            "print 'x'\n", QString());
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("连接数据库失败:"))) << bad.err.toStdString();
    // The script would print x, so empty output proves that it never started.
    EXPECT_TRUE(bad.out.isEmpty());
}

} // namespace
