// rv_script_run: compiles a script text (a file, or standard input) as an
// anonymous object, runs it, and prints what it prints and its output
// parameters. With a database its statements run there.
//
//   rv_script_run [--database <path | host:path>] [--user <name>] [--password <pwd>]
//                 [-p @name=value ...] [file]
//
// The password comes from --password or the environment variable
// RV_DB_PASSWORD; the user is SYSDBA unless given.

#include "platform/db/connection.h"
#include "script/db_backend.h"
#include "script/engine.h"
#include "platform/sys/termination.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <new>

namespace {

void out(const QString& s)
{
    QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& s)
{
    QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The database client would otherwise swallow SIGTERM and SIGINT: a
    // command-line tool ends at once, as it did before that library loaded.
    rv::install_termination_handler({}, 0);
    QStringList args = app.arguments().mid(1);
    QString file;
    QString database;
    QString user = QStringLiteral("SYSDBA");
    QString password = qEnvironmentVariable("RV_DB_PASSWORD");
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == "--database" || a == "-d") && i + 1 < args.size()) {
            database = args[++i];
        } else if ((a == "--user" || a == "-u") && i + 1 < args.size()) {
            user = args[++i];
        } else if (a == "--password" && i + 1 < args.size()) {
            password = args[++i];
        } else if (a == "-p" && i + 1 < args.size()) {
            QString kv = args[++i];
            int eq = int(kv.indexOf('='));
            values.append({kv.left(eq).toLower(), eq < 0 ? QString() : kv.mid(eq + 1)});
        } else if (a == "-h" || a == "--help") {
            out(QStringLiteral("用法: rv_script_run [--database <数据库>] [--user <用户>] [--password <密码>] "
                               "[-p @参数=值 ...] [脚本文件]\n"
                               "密码也可由环境变量 RV_DB_PASSWORD 给出\n"));
            return 0;
        } else {
            file = a;
        }
    }

    QString source;
    if (file.isEmpty() || file == "-") {
        QTextStream in(stdin);
        in.setEncoding(QStringConverter::Utf8);
        source = in.readAll();
    } else {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            err(QStringLiteral("无法打开文件:") + file + "\n");
            return 2;
        }
        source = QString::fromUtf8(f.readAll());
    }

    // The business connection the script's statements run on.
    rv::db::Connection connection;
    connection.setObjectName(QStringLiteral("morvi_erp"));
    if (!database.isEmpty()) {
        connection.setDatabase(database);
        connection.setUser(user);
        connection.setPassword(password);
        try {
            connection.open();
        } catch (const rv::db::DbError& e) {
            err(QStringLiteral("连接数据库失败:") + e.message() + "\n");
            return 2;
        }
    }
    rv::db::Connection* conn = database.isEmpty() ? nullptr : &connection;

    // Both outlive every compiled object (freed by engine_shutdown below).
    rvs::DbBackend backend;
    rvs::MemoryScriptDb memory;
    rvs::engine_start();
    rvs::engine().cur_connection = conn;
    rvs::PrintSink sink;
    sink.text = [](const QString& t) { out(t + "\n"); };
    sink.number = [](qint64 n) { out(QString::number(n) + "\n"); };
    rvs::set_print_sink(sink);
    int rc = 0;
    try {
        // A procedure or function text is put into an object store under its own
        // name, so that it can call itself; anything else runs as an anonymous text.
        rvs::MemoryScriptDb& store = conn ? backend.memory_store() : memory;
        if (conn)
            rvs::set_script_db(&backend);
        else
            rvs::set_script_db(&memory);
        QString name;
        QRegularExpression header(
            QStringLiteral("^\\s*(?:create|alter)\\s+(?:procedure|function)\\s+([^\\s(]+)"),
            QRegularExpression::CaseInsensitiveOption);
        auto m = header.match(source);
        if (m.hasMatch()) {
            name = rvs::name_split(m.captured(1)).name.toLower();
            store.put(name, source);
        }
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("rv_script_run"), name, conn, name.isEmpty() ? source : QString());
        if (f) {
            for (const auto& kv : values) {
                for (rvs::Tvar_rec* v = f->object->params; v; v = v->next)
                    if (v->name == kv.first) {
                        if (kv.second.isEmpty())
                            v->is_null = 1;
                        else
                            rvs::value_set_text(v, kv.second);
                    }
            }
            rvs::fun_run(f);
            for (rvs::Tvar_rec* v = f->object->params; v; v = v->next)
                if (v->is_output)
                    out(v->name + "=" + (v->is_null ? QStringLiteral("null") : rvs::value_get_text(v)) + "\n");
            rvs::fun_free(f);
        }
    } catch (const rvs::ScriptError& e) {
        err(e.text() + "\n");
        rc = 1;
    } catch (const std::bad_alloc&) {
        // outside any statement (while compiling): the run ends with a message
        err(QStringLiteral("内存不足,操作未完成。\n"));
        rc = 1;
    }
    rvs::engine_shutdown();
    rvs::engine().cur_connection = nullptr;
    rvs::set_script_db(nullptr);
    connection.close();
    return rc;
}
