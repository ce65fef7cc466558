// The databases the tests make are copies of ones their program made once
// and kept: each copy is a database of its own, scripts changed make
// another, a failing script fails as it did, and programs making one kept
// thing at once each see all of it.

#include "support/child_test.h"
#include "support/schema_db.h"

#include "tools/schema_loader/schema_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace keptbuilds {

void write_text(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(text), text.size());
}

qint64 count(const QString& db, const QString& sql)
{
    return testsupport::open_db(db)->scalar(sql).toLongLong();
}

const QString own_tables = QStringLiteral("select count(*) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0");

// The files the kept folder of the race holds, each of its own bytes.
constexpr int race_files = 10;
constexpr int race_file_size = 64 * 1024;
const char* const cache_env = "RV_TEST_KEPT_CACHE";
const char* const side_env = "RV_TEST_KEPT_SIDE";

bool write_race_file(const QString& folder, int i)
{
    QFile f(QStringLiteral("%1/part%2").arg(folder).arg(i));
    const QByteArray bytes(race_file_size, char('a' + i));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace keptbuilds

// Each test's database is a copy of the kept one: what one test writes into
// its own is in no database made after it, from the schema's scripts or
// empty.
TEST(KeptBuilds, EachDatabaseIsACopyOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("t.sql"));
    keptbuilds::write_text(script, "CREATE TABLE T (N INTEGER);\n");
    struct Case {
        const char* what;
        std::function<QString(const QString&)> make;
        QString write;
        QString read;
        qint64 made; // what a new one holds
    };
    const Case cases[] = {
        {"from the scripts",
         [&](const QString& path) { return testsupport::create_schema_db(path, {script}); },
         QStringLiteral("insert into T values (1)"), QStringLiteral("select count(*) from T"), 0},
        {"empty", [](const QString& path) { return testsupport::create_db(path); },
         QStringLiteral("create table U (N integer)"), keptbuilds::own_tables, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString first = c.make(dir.filePath(QStringLiteral("first-%1.fdb").arg(QString::fromLatin1(c.what))));
        testsupport::open_db(first)->execute(c.write);
        EXPECT_EQ(keptbuilds::count(first, c.read), c.made + 1);
        const QString second = c.make(dir.filePath(QStringLiteral("second-%1.fdb").arg(QString::fromLatin1(c.what))));
        EXPECT_NE(first, second);
        EXPECT_EQ(keptbuilds::count(second, c.read), c.made);
        EXPECT_EQ(keptbuilds::count(first, c.read), c.made + 1);
        // A file there already is not overwritten.
        EXPECT_ANY_THROW(c.make(second));
        EXPECT_EQ(keptbuilds::count(second, c.read), c.made);
    }
}

// A script changed gives a database of the new script, and the old script
// again one of the old; a script that fails raises the loader's error and
// leaves no file, as the loader does.
TEST(KeptBuilds, TheScriptsAsTheyAreNowMakeTheDatabase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("t.sql"));
    const auto tables = [](const QString& db) {
        rv::db::Connection c;
        testsupport::connect(c, db);
        return testsupport::sorted_rows(
                   c, QStringLiteral("select RDB$RELATION_NAME from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0"))
            .join(u' ')
            .toStdString();
    };
    keptbuilds::write_text(script, "CREATE TABLE A (N INTEGER);\n");
    EXPECT_EQ(tables(testsupport::create_schema_db(dir.filePath(QStringLiteral("1.fdb")), {script})),
              "A");
    // Of the same length, so that the bytes alone tell them apart.
    keptbuilds::write_text(script, "CREATE TABLE B (N INTEGER);\n");
    EXPECT_EQ(tables(testsupport::create_schema_db(dir.filePath(QStringLiteral("2.fdb")), {script})),
              "B");
    keptbuilds::write_text(script, "CREATE TABLE B (N INTEGER);\nCREATE TABLE B (N INTEGER);\n");
    const QString failed = dir.filePath(QStringLiteral("3.fdb"));
    try {
        testsupport::create_schema_db(failed, {script});
        ADD_FAILURE() << "a script creating a table twice made a database";
    } catch (const SchemaError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("第2行"))) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(failed));
    keptbuilds::write_text(script, "CREATE TABLE A (N INTEGER);\n");
    EXPECT_EQ(tables(testsupport::create_schema_db(dir.filePath(QStringLiteral("4.fdb")), {script})),
              "A");
}

// Run as a child by the test below: takes the kept folder of the race from
// the cache named, making it where it is missing (half its files, a mark
// that it is making them, a wait for the parent's word, the rest), and says
// which folder it was given and how many of its files are whole.
TEST(DISABLED_KeptBuildsChild, TakesTheKeptFolder)
{
    const QString side = qEnvironmentVariable(keptbuilds::side_env);
    QCryptographicHash key(QCryptographicHash::Sha1);
    testsupport::add_program(key, "race");
    const QString kept = testsupport::kept_folder(
        key,
        [&](const QString& folder) {
            for (int i = 0; i < keptbuilds::race_files / 2; ++i)
                if (!keptbuilds::write_race_file(folder, i))
                    return false;
            QFile mark(QStringLiteral("%1/making-%2").arg(side).arg(QCoreApplication::applicationPid()));
            if (!mark.open(QIODevice::WriteOnly))
                return false;
            mark.close();
            if (!testsupport::wait_on_clock(QStringLiteral("the word to go on"),
                                            [&] { return QFileInfo::exists(side + QStringLiteral("/go")); })
                     .ended)
                return false;
            for (int i = keptbuilds::race_files / 2; i < keptbuilds::race_files; ++i)
                if (!keptbuilds::write_race_file(folder, i))
                    return false;
            return true;
        },
        qEnvironmentVariable(keptbuilds::cache_env));
    int whole = 0;
    for (int i = 0; i < keptbuilds::race_files; ++i) {
        QFile f(QStringLiteral("%1/part%2").arg(kept).arg(i));
        const QByteArray bytes(keptbuilds::race_file_size, char('a' + i));
        if (!kept.isEmpty() && f.open(QIODevice::ReadOnly) && f.readAll() == bytes)
            ++whole;
    }
    std::printf("KEPT %s\nWHOLE %d\n", kept.toUtf8().constData(), whole);
    std::fflush(stdout);
}

// Three programs want one kept folder; the first is still making it when
// the other two come. Each is given all of it, all three the same folder,
// and nothing half made is left in the cache.
TEST(KeptBuilds, ProgramsMakingOneAtOnceEachGetAllOfIt)
{
    QTemporaryDir cache, side;
    ASSERT_TRUE(cache.isValid());
    ASSERT_TRUE(side.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(keptbuilds::cache_env), cache.path());
    env.insert(QString::fromLatin1(keptbuilds::side_env), side.path());
    const QString child = QStringLiteral("DISABLED_KeptBuildsChild.TakesTheKeptFolder");
    const auto marks = [&] {
        return QDir(side.path()).entryList({QStringLiteral("making-*")}, QDir::Files).size();
    };
    std::unique_ptr<QProcess> programs[3];
    for (auto& p : programs) {
        p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    testsupport::start_child_test(*programs[0], env, child);
    ASSERT_TRUE(programs[0]->waitForStarted(-1));
    const testsupport::Waited first =
        testsupport::wait_until(*programs[0], QStringLiteral("the first program to start making the folder"),
                                [&] { return marks() == 1; });
    ASSERT_TRUE(first.ended) << first.failure.toStdString();
    for (int i : {1, 2}) {
        testsupport::start_child_test(*programs[i], env, child);
        ASSERT_TRUE(programs[i]->waitForStarted(-1));
    }
    // Each of the two comes to a folder being made: it ends or makes its own.
    const auto settled = [&](QProcess& p) { return p.state() == QProcess::NotRunning; };
    const testsupport::Waited came = testsupport::wait_on_clock(
        QStringLiteral("the other two programs to end or start making"),
        [&] { return marks() + int(settled(*programs[1])) + int(settled(*programs[2])) >= 3; }, 120,
        [&] {
            programs[1]->waitForFinished(10);
            programs[2]->waitForFinished(10);
        });
    ASSERT_TRUE(came.ended) << came.failure.toStdString();
    keptbuilds::write_text(side.filePath(QStringLiteral("go")), "go");
    QStringList kept;
    for (auto& p : programs) {
        const testsupport::Waited w = testsupport::wait_bounded(*p, QStringLiteral("a program taking the folder"));
        ASSERT_TRUE(w.ended) << w.failure.toStdString();
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        EXPECT_EQ(p->exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("WHOLE %1\n").arg(keptbuilds::race_files))) << out.toStdString();
        kept << out.section(QStringLiteral("KEPT "), 1).section(u'\n', 0, 0);
    }
    EXPECT_EQ(kept.size(), 3);
    EXPECT_FALSE(kept.first().isEmpty());
    EXPECT_EQ(kept.count(kept.first()), 3) << kept.join(u' ').toStdString();
    EXPECT_EQ(QDir(cache.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QFileInfo(kept.first()).fileName()});
}

// Once this build of the program keeps something, what an earlier build
// kept beside it is removed; what this build kept under other keys stays,
// and so does a folder another program is still writing (it has no stamp
// yet). What is kept is taken, not made again.
TEST(KeptBuilds, WhatAnEarlierBuildKeptGoesOnceThisOneKeepsSomething)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const auto folder = [&](const QString& name, const QByteArray& stamp) {
        ASSERT_TRUE(QDir().mkpath(cache.filePath(name)));
        keptbuilds::write_text(cache.filePath(name + QStringLiteral("/part")), "x");
        if (!stamp.isEmpty())
            keptbuilds::write_text(cache.filePath(name + QStringLiteral("/.program")), stamp);
    };
    folder(QStringLiteral("earlier"), testsupport::program_identity() + " of an earlier build");
    folder(QStringLiteral("this"), testsupport::program_identity());
    folder(QStringLiteral("writing-elsewhere"), QByteArray());
    QCryptographicHash key(QCryptographicHash::Sha1);
    testsupport::add_program(key, "pruning");
    const QString kept = testsupport::kept_folder(
        key, [](const QString& f) { return QFile(f + QStringLiteral("/made")).open(QIODevice::WriteOnly); },
        cache.path());
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/made")));
    QStringList left = QDir(cache.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected{QFileInfo(kept).fileName(), QStringLiteral("this"), QStringLiteral("writing-elsewhere")};
    expected.sort();
    EXPECT_EQ(left.join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_EQ(testsupport::kept_folder(
                  key,
                  [](const QString&) {
                      ADD_FAILURE() << "what is kept was made again";
                      return false;
                  },
                  cache.path()),
              kept);
}
