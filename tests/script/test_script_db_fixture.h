/*
 * Gives each test two freshly built embedded databases and a script engine wired to them. SetUp
 * creates the files, fills tables with rows, registers the second connection under its name,
 * restarts the engine and points it at the first. A test then calls run, which hands the source
 * and that first connection to the support code and gets the printed lines back as one string. The
 * engine and the connection list outlive a test and are given raw pointers into the fixture, so
 * TearDown clears them while the connections still exist.
 */
#pragma once
// Scripts against real embedded databases: a business database ("morvi_erp",
// the connection objects compile and run on) and a second connected database
// ("morvi_sys", listed in trans_connections) in a temporary folder.

#include "support/db.h"
#include "support/script_run.h"

#include "core/dm_data.h"
#include "platform/db/connection.h"
#include "script/db_backend.h"
#include "script/engine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class ScriptDbTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir, so both are destroyed before the directory holding their files is
    // removed.
    std::unique_ptr<rv::db::Connection> erp, other;
    rvs::DbBackend backend;
    QStringList printed;

    static std::unique_ptr<rv::db::Connection> make_db(const QString& path, const char* component)
    {
        auto c = std::make_unique<rv::db::Connection>();
        c->setObjectName(QString::fromLatin1(component));
        testsupport::connect(*c, testsupport::create_db(path));
        return c;
    }

    void SetUp() override
    {
        // A failure leaves SetUp at once, but TearDown still runs, with both connections null.
        ASSERT_TRUE(dir.isValid());
        erp = make_db(dir.filePath(QStringLiteral("erp.fdb")), "morvi_erp");
        other = make_db(dir.filePath(QStringLiteral("sys.fdb")), "morvi_sys");
        erp->execute(QStringLiteral("create table item (code varchar(10) not null primary key, qty integer, "
                                    "price numeric(15,2), note varchar(40), made timestamp)"));
        // The rows differ in their nulls: A has none, B lacks note and made, C lacks only made.
        erp->execute(QStringLiteral("insert into item values ('A', 1, 10.25, 'first', '2026-01-02 03:04:05')"));
        erp->execute(QStringLiteral("insert into item values ('B', 2, 0.10, null, null)"));
        erp->execute(QStringLiteral("insert into item values ('C', 3, 7.05, 'third', null)"));
        erp->execute(QStringLiteral("create procedure p_add (a integer, b integer) returns (s integer, d integer) "
                                    "as begin s = a + b; d = a - b; end"));
        other->execute(QStringLiteral("create table stock (code varchar(10), qty integer)"));
        other->execute(QStringLiteral("create table copy_target (code varchar(10), qty integer)"));
        other->execute(QStringLiteral("insert into stock values ('A', 40)"));
        other->execute(QStringLiteral("insert into stock values ('B', 2)"));

        trans_connections.clear();
        trans_connection_add(QStringLiteral("morvi_sys"), other.get());
        rvs::engine_shutdown();
        rvs::engine_start();
        rvs::set_script_db(&backend);
        rvs::engine().cur_connection = erp.get();
        testsupport::print_into(printed);
    }

    void TearDown() override
    {
        rvs::engine_shutdown();
        rvs::engine().cur_connection = nullptr;
        rvs::clear_print_sink();
        rvs::set_script_db(nullptr);
        trans_connections.clear();
    }

    // What the script printed, joined with "|"; a failure appends "!" and its
    // text (line breaks as "\n").
    std::string run(const QString& source) { return testsupport::run_script(source, erp.get(), printed); }
};
