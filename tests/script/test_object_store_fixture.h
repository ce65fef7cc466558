#pragma once
// The script engine over a real data module: system and business databases
// made from schema/ in a temporary folder, the engine's object store reading
// p_object of the business database (or object files of a temporary dll/
// folder), and print output caught through the main window's text-command
// sink.

#include "script/dm_wrappers.h"
#include "script/entry.h"

#include "support/schema_db.h"
#include "support/script_run.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_commands.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace objtest {

using testsupport::db_pwd;
using testsupport::db_user;

// One pair of databases per test process.
struct Databases : testsupport::SchemaDatabases {
    Databases() : SchemaDatabases(Sys | Erp) {}
};

class CaptureSink : public rv::TextCommandSink {
public:
    QStringList lines;
    void text(const QString& t) override { lines << t; }
    void number(qint64 n) override { lines << QStringLiteral("#%1").arg(n); }
};

class EngineDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        db_read_only = false;
        dbs = &testsupport::per_process<Databases>();
        Dm_Data = dm_data_create();
        testsupport::connect_data_module(*Dm_Data, *dbs);
        Dm_Data->morvi_erp.execute(QStringLiteral("delete from p_object"));

        rvs::engine_shutdown();
        rvs::script_engine_start();
        store.mode = rvs::ObjectStore::Mode::table;
        store.folder = dll.path() + QStringLiteral("/");
        store.sys_id = QStringLiteral("01");
        store.key = rvs::object_file_key_from(QString());
        rvs::set_object_source(&store);
        rvs::engine().cur_connection = &Dm_Data->morvi_erp;
        rv::set_text_command_sink(&sink);
    }

    void TearDown() override
    {
        rv::set_text_command_sink(nullptr);
        rvs::engine_shutdown();
        rvs::set_object_source(nullptr);
        rvs::clear_print_sink();
        rvs::engine().cur_connection = nullptr;
        db_read_only = false;
        dm_data_free();
        globals_free();
    }

    // Stores (or replaces) an object row of p_object.
    void put(const QString& name, const QString& source, const QVariant& flag = QStringLiteral("1"))
    {
        Dm_Data->morvi_erp.execute(QStringLiteral("delete from p_object where obj_name = :n"),
                                   testsupport::params({{"n", name}}));
        Dm_Data->morvi_erp.execute(QStringLiteral("insert into p_object (obj_name, data, flag) values (:n, :d, :f)"),
                                   testsupport::params({{"n", name}, {"d", source}, {"f", flag}}));
    }

    // Runs an anonymous script text; the printed lines joined with "|", a
    // failure appended as "!" and its text (line breaks as "\n").
    std::string run(const QString& source) { return testsupport::run_script(source, &Dm_Data->morvi_erp, sink.lines); }

    // Runs a stored object by name; what it printed, or "!" and the error.
    std::string run_named(const QString& name)
    {
        sink.lines.clear();
        try {
            rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("test"), name, &Dm_Data->morvi_erp, QString());
            rvs::fun_run(f);
        } catch (const rvs::ScriptError& e) {
            return testsupport::script_failure(e).toStdString();
        }
        return sink.lines.join('|').toStdString();
    }

    Databases* dbs = nullptr;
    QTemporaryDir dll;
    rvs::ObjectStore store;
    CaptureSink sink;
};

} // namespace objtest
