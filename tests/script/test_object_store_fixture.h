#pragma once
// The script engine over a real data module: system and business databases
// made from schema/ in a temporary folder, the engine's object store reading
// p_object of the business database (or object files of a temporary dll/
// folder), and print output caught through the main window's text-command
// sink.

#include "script/dm_wrappers.h"
#include "script/entry.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/schema_loader.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_commands.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace objtest {

inline QString schema_file(const char* name)
{
    QString dir = qEnvironmentVariable("RV_SCHEMA_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("schema");
    return QDir(dir).filePath(QString::fromLatin1(name));
}

inline const QString db_user = QStringLiteral("SYSDBA");
inline const QString db_pwd = QStringLiteral("masterkey");

// One pair of databases per test process.
class Databases {
public:
    static Databases& get()
    {
        static Databases d;
        return d;
    }
    QString sys, erp;
    QTemporaryDir dir;

private:
    Databases()
    {
        EXPECT_TRUE(dir.isValid());
        sys = dir.filePath(QStringLiteral("rv_sys.fdb"));
        erp = dir.filePath(QStringLiteral("erp.fdb"));
        create_schema_database(sys, db_user, db_pwd, {schema_file("sys.sql")});
        create_schema_database(erp, db_user, db_pwd, {schema_file("business.sql")});
    }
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
        dbs = &Databases::get();
        Dm_Data = dm_data_create();
        connect(Dm_Data->morvi_sys, dbs->sys);
        connect(Dm_Data->morvi_erp, dbs->erp);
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

    static void connect(rv::db::Connection& c, const QString& path)
    {
        c.setDatabase(path);
        c.setUser(db_user);
        c.setPassword(db_pwd);
        c.open();
    }

    // Stores (or replaces) an object row of p_object.
    void put(const QString& name, const QString& source, const QVariant& flag = QStringLiteral("1"))
    {
        rv::db::Params p;
        p.add(QStringLiteral("n")).setValue(name);
        Dm_Data->morvi_erp.execute(QStringLiteral("delete from p_object where obj_name = :n"), p);
        rv::db::Params q;
        q.add(QStringLiteral("n")).setValue(name);
        q.add(QStringLiteral("d")).setValue(source);
        q.add(QStringLiteral("f")).setValue(flag);
        Dm_Data->morvi_erp.execute(QStringLiteral("insert into p_object (obj_name, data, flag) values (:n, :d, :f)"), q);
    }

    // Runs an anonymous script text; the printed lines joined with "|", a
    // failure appended as "!" and its text (line breaks as "\n").
    std::string run(const QString& source)
    {
        sink.lines.clear();
        QString tail;
        rvs::Tfun_rec* f = nullptr;
        try {
            f = rvs::fun_get(QStringLiteral("test"), QString(), &Dm_Data->morvi_erp, source);
            rvs::fun_run(f);
        } catch (const rvs::ScriptError& e) {
            tail = QStringLiteral("!") + QString(e.text()).replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
        }
        if (f)
            rvs::fun_free(f);
        return (sink.lines.join('|') + tail).toStdString();
    }

    // Runs a stored object by name; what it printed, or "!" and the error.
    std::string run_named(const QString& name)
    {
        sink.lines.clear();
        try {
            rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("test"), name, &Dm_Data->morvi_erp, QString());
            rvs::fun_run(f);
        } catch (const rvs::ScriptError& e) {
            return (QStringLiteral("!") + QString(e.text()).replace(QStringLiteral("\r\n"), QStringLiteral("\\n")))
                .toStdString();
        }
        return sink.lines.join('|').toStdString();
    }

    Databases* dbs = nullptr;
    QTemporaryDir dll;
    rvs::ObjectStore store;
    CaptureSink sink;
};

} // namespace objtest
