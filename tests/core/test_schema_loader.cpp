/*
 * Checks two stages of loading an SQL script: cutting its text into statements, and running those
 * statements against a database. The splitting tests work on strings alone and compare each
 * statement's text and starting line. The database tests create real files in a temporary folder,
 * open their own connection to each and look at the result through Firebird's system tables.
 * Refusals are expected as SchemaError, and the tests search its message for the script name and
 * line, since that is what leads a user to the faulty statement.
 */
#include "support/schema_db.h"

#include "tools/schema_loader/schema_loader.h"
#include "platform/db/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using testsupport::schema_dir;

// Hands the message back so that the caller can search it. If f returns normally, a non-fatal
// failure is recorded and the empty result makes the caller's contains() check fail too. An
// exception of another type is not caught here and ends the test.
QString expectSchemaError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const SchemaError& e) {
        return e.message();
    }
    ADD_FAILURE() << "no SchemaError";
    return QString();
}

// ---------------------------------------------------------------------------
// Splitting

struct SplitCase {
    const char* name;
    const char* script;
    // The line counts from 1 and is the one where the statement's own text begins, after any
    // comments, blank lines or SET TERM lines before it.
    std::vector<std::pair<const char*, int>> statements; // text, line
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Statements)
{
    const SplitCase& c = GetParam();
    const QList<SqlStatement> got = split_sql_script(QString::fromUtf8(c.script), "t.sql");
    // Stops here on a wrong count, because the loop below indexes got by the expected size and
    // could run past its end.
    ASSERT_EQ(got.size(), qsizetype(c.statements.size())) << c.name;
    for (size_t i = 0; i < c.statements.size(); ++i) {
        EXPECT_EQ(got[qsizetype(i)].text.toStdString(), c.statements[i].first) << c.name << " #" << i;
        EXPECT_EQ(got[qsizetype(i)].line, c.statements[i].second) << c.name << " #" << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"plain", "CREATE TABLE A (X INTEGER);\nCREATE TABLE B (Y INTEGER);\n",
                  {{"CREATE TABLE A (X INTEGER)", 1}, {"CREATE TABLE B (Y INTEGER)", 2}}},
        SplitCase{"comments dropped, lines counted",
                  "-- head; with a semicolon\n\nCREATE TABLE A (\n  X INTEGER -- the x; column\n);\n",
                  {{"CREATE TABLE A (\n  X INTEGER \n)", 3}}},
        SplitCase{"literal keeps terminator, comment marks and doubled quotes",
                  "INSERT INTO T VALUES ('a;b -- c', 'it''s');\nINSERT INTO T VALUES ('x');",
                  {{"INSERT INTO T VALUES ('a;b -- c', 'it''s')", 1}, {"INSERT INTO T VALUES ('x')", 2}}},
        SplitCase{"quoted name with a semicolon", "CREATE TABLE \"A;B\" (X INTEGER);",
                  {{"CREATE TABLE \"A;B\" (X INTEGER)", 1}}},
        SplitCase{"block comment", "/* one; two\nthree */ SELECT 1 FROM RDB$DATABASE;",
                  {{"SELECT 1 FROM RDB$DATABASE", 2}}},
        SplitCase{"set term around a PSQL body",
                  "CREATE SEQUENCE G;\nSET TERM ^ ;\nCREATE TRIGGER T FOR X AS\nBEGIN\n  NEW.A = 1; -- x\nEND^\n\nSET TERM ; ^\nCREATE TABLE C (Z INTEGER);\n",
                  {{"CREATE SEQUENCE G", 1},
                   {"CREATE TRIGGER T FOR X AS\nBEGIN\n  NEW.A = 1; \nEND", 3},
                   {"CREATE TABLE C (Z INTEGER)", 9}}},
        SplitCase{"CR LF line ends and a last statement without terminator",
                  "SELECT 1 FROM RDB$DATABASE;\r\n\r\nSELECT 2 FROM RDB$DATABASE",
                  {{"SELECT 1 FROM RDB$DATABASE", 1}, {"SELECT 2 FROM RDB$DATABASE", 3}}},
        SplitCase{"empty statements and blank text give nothing", " ;\n;\n-- only a comment\n", {}}));

TEST(SchemaSplit, UnterminatedPiecesAreRefusedWithTheirLine)
{
    EXPECT_TRUE(expectSchemaError([] { split_sql_script("SELECT 1 FROM RDB$DATABASE;\nINSERT INTO T VALUES ('abc);\n", "x.sql"); })
                    .contains(QStringLiteral("x.sql 第2行")));
    EXPECT_TRUE(expectSchemaError([] { split_sql_script("/* never closed", "x.sql"); })
                    .contains(QStringLiteral("注释")));
    // The semicolon is still the terminator in force, so it ends the command before a new
    // terminator has been named.
    EXPECT_TRUE(expectSchemaError([] { split_sql_script("SET TERM ;", "x.sql"); })
                    .contains(QStringLiteral("SET TERM")));
}

// ---------------------------------------------------------------------------
// Applying to real databases

class SchemaDbTest : public ::testing::Test {
protected:
    // Each test gets a new folder, so file names may repeat between tests. Connections are locals
    // of the test body and therefore close before the folder is removed.
    QTemporaryDir dir;

    std::unique_ptr<rv::db::Connection> open(const QString& path) { return testsupport::open_db(path); }
    // RDB$RELATIONS lists views as well as tables, so this serves both. Firebird folds unquoted
    // names to upper case, so the name has to be given in upper case; the result is 1 if it exists
    // and 0 if not.
    int tableCount(rv::db::Connection& c, const QString& name)
    {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :n"),
                        [&] { rv::db::Params p; p.add("n").setValue(name); return p; }())
            .toInt();
    }
};

TEST_F(SchemaDbTest, EverySchemaFileAppliesToAFreshDatabase)
{
    struct {
        const char* file;
        std::vector<const char*> tables;
    } cases[] = {
        {"sys.sql", {"P_USERS", "P_SYS_PERPTY", "P_DATABASE", "P_PROGRAM_PERPTY", "P_VARIBLES", "P_SYS_UPDATE"}},
        {"log.sql", {"P_SYS_LOGM", "P_SYS_LOGD"}},
        {"business.sql", {"CMSCK", "CMSNU", "V_CMSMB", "P_OBJECT"}},
    };
    for (const auto& c : cases) {
        const QString db = dir.filePath(QString::fromLatin1(c.file) + ".fdb");
        ASSERT_NO_THROW(create_schema_database(db, "SYSDBA", "masterkey", {schema_dir() + "/" + c.file}))
            << c.file;
        auto conn = open(db);
        // Page size and default character set are properties of the database itself, so they are
        // checked besides the objects the script creates.
        EXPECT_GE(conn->scalar("SELECT MON$PAGE_SIZE FROM MON$DATABASE").toInt(), 8192) << c.file;
        // The system column is padded with blanks, which TRIM removes before the comparison.
        EXPECT_EQ(conn->scalar("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE").toString(),
                  QStringLiteral("UTF8"))
            << c.file;
        for (const char* t : c.tables)
            EXPECT_EQ(tableCount(*conn, t), 1) << c.file << " " << t;
    }
}

TEST_F(SchemaDbTest, TriggerOfTheSystemSchemaWorks)
{
    // The PSQL body between the SET TERM lines reaches the database whole.
    const QString db = dir.filePath("sys.fdb");
    create_schema_database(db, "SYSDBA", "masterkey", {schema_dir() + "/sys.sql"});
    auto conn = open(db);
    conn->execute("INSERT INTO P_SYS_UPDATE (SYS_ID, FILE_NAME, FILE_DATA) VALUES (5, 'a.txt', 'x')");
    conn->execute("INSERT INTO P_SYS_UPDATE (SYS_ID, FILE_NAME, FILE_DATA) VALUES (5, 'b.txt', 'y')");
    // Neither insert gives a FILE_VER. Comparing the second with the first plus one leaves the
    // starting number open.
    EXPECT_EQ(conn->scalar("SELECT FILE_VER FROM P_SYS_UPDATE WHERE FILE_NAME = 'b.txt'").toInt(),
              conn->scalar("SELECT FILE_VER FROM P_SYS_UPDATE WHERE FILE_NAME = 'a.txt'").toInt() + 1);
}

TEST_F(SchemaDbTest, BrokenStatementIsNamedAndEarlierOnesStay)
{
    const QString db = dir.filePath("b.fdb");
    rv::db::Connection::createDatabase(db, "SYSDBA", "masterkey");
    auto conn = open(db);
    // Counted by line, GOOD is on 1, the comment on 2, the INSERT on 3 and 4, and NEVER on 5. The
    // error must point to 3, where the failing statement starts, not to the comment or the VALUES
    // line.
    const QString script = QStringLiteral(
        "CREATE TABLE GOOD (X INTEGER);\n"
        "-- the next one names a table that does not exist\n"
        "INSERT INTO MISSING_TABLE (X)\n  VALUES (1);\n"
        "CREATE TABLE NEVER (Y INTEGER);\n");
    const QString msg = expectSchemaError([&] { apply_sql_script(*conn, script, "demo.sql"); });
    EXPECT_TRUE(msg.contains(QStringLiteral("demo.sql 第3行"))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("INSERT INTO MISSING_TABLE (X)"))) << msg.toStdString();
    EXPECT_FALSE(msg.contains(QStringLiteral("VALUES (1)"))) << "only the first line is quoted";
    EXPECT_TRUE(msg.contains(QStringLiteral("MISSING_TABLE"), Qt::CaseInsensitive));
    EXPECT_EQ(tableCount(*conn, "GOOD"), 1);
    // Execution stops at the first failing statement, so the valid one after it is not run.
    EXPECT_EQ(tableCount(*conn, "NEVER"), 0);
}

TEST_F(SchemaDbTest, LaterStatementsSeeObjectsOfEarlierOnes)
{
    const QString db = dir.filePath("c.fdb");
    rv::db::Connection::createDatabase(db, "SYSDBA", "masterkey");
    auto conn = open(db);
    // Firebird lets a new table be used by an INSERT only once its creation is committed, so this
    // script passes only if the definitions are committed before the data arrives. The literal
    // also carries a semicolon between non-ASCII characters, which must neither split the
    // statement nor be altered on the way.
    apply_sql_script(*conn,
                     "CREATE DOMAIN D_X AS VARCHAR(10);\n"
                     "CREATE TABLE T (A D_X, B INTEGER);\n"
                     "CREATE VIEW V AS SELECT A FROM T;\n"
                     "INSERT INTO T (A, B) VALUES ('一;二', 2);\n",
                     "c.sql");
    EXPECT_EQ(conn->scalar("SELECT A FROM V").toString(), QStringLiteral("一;二"));
}

TEST_F(SchemaDbTest, ExistingFileIsNeverOverwrittenAndFailuresLeaveNoFile)
{
    const QString existing = dir.filePath("old.fdb");
    {
        // The inner block closes the file, so its bytes are on disk before the loader meets it.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    EXPECT_TRUE(expectSchemaError([&] { create_schema_database(existing, "SYSDBA", "masterkey", {}); })
                    .contains(existing));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));

    const QString bad = dir.filePath("bad.sql");
    {
        QFile s(bad);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("CREATE TABLE A (X INTEGER);\nCREATE TABLE A (X INTEGER);\n");
    }
    const QString db = dir.filePath("new.fdb");
    EXPECT_TRUE(expectSchemaError([&] { create_schema_database(db, "SYSDBA", "masterkey", {bad}); })
                    .contains(QStringLiteral("bad.sql 第2行")));
    EXPECT_FALSE(QFileInfo::exists(db));

    // Uses the same target path again, which works only because the failure before it left no file
    // there.
    EXPECT_TRUE(expectSchemaError([&] { create_schema_database(db, "SYSDBA", "masterkey", {dir.filePath("nope.sql")}); })
                    .contains(QStringLiteral("nope.sql")));
    EXPECT_FALSE(QFileInfo::exists(db));
}

} // namespace
