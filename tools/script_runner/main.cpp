// rv_script_run: compiles a script text (a file, or standard input) as an
// anonymous object, runs it, and prints what it prints and its output
// parameters.
//
//   rv_script_run [--database <db>] [-p @name=value ...] [file]

#include "script/engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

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
    QStringList args = app.arguments().mid(1);
    QString file;
    QString database;
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == "--database" || a == "-d") && i + 1 < args.size()) {
            database = args[++i];
        } else if (a == "-p" && i + 1 < args.size()) {
            QString kv = args[++i];
            int eq = int(kv.indexOf('='));
            values.append({kv.left(eq).toLower(), eq < 0 ? QString() : kv.mid(eq + 1)});
        } else if (a == "-h" || a == "--help") {
            out(QStringLiteral("用法: rv_script_run [--database <数据库>] [-p @参数=值 ...] [脚本文件]\n"));
            return 0;
        } else {
            file = a;
        }
    }
    if (!database.isEmpty())
        err(QStringLiteral("数据库参数暂不支持:") + database + QStringLiteral(" (脚本不连接数据库运行)\n"));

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

    rvs::engine_start();
    rvs::PrintSink sink;
    sink.text = [](const QString& t) { out(t + "\n"); };
    sink.number = [](qint64 n) { out(QString::number(n) + "\n"); };
    rvs::set_print_sink(sink);
    int rc = 0;
    try {
        // A procedure or function text is put into an object store under its own
        // name, so that it can call itself; anything else runs as an anonymous text.
        static rvs::MemoryScriptDb store;
        rvs::set_script_db(&store);
        QString name;
        QRegularExpression header(
            QStringLiteral("^\\s*(?:create|alter)\\s+(?:procedure|function)\\s+([^\\s(]+)"),
            QRegularExpression::CaseInsensitiveOption);
        auto m = header.match(source);
        if (m.hasMatch()) {
            name = rvs::name_split(m.captured(1)).name.toLower();
            store.put(name, source);
        }
        rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("rv_script_run"), name, nullptr, name.isEmpty() ? source : QString());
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
    }
    rvs::engine_shutdown();
    return rc;
}
