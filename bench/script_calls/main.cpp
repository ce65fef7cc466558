// bench_script_calls: 10,000 calls of a cached stored script object against
// the same work in PSQL, on one embedded business database made in a
// temporary folder.
//
// The object and the PSQL procedure both take an integer and a NUMERIC, add a
// product to an output NUMERIC and count in an output integer.
//  ours, nested:   one script calls the cached object 10,000 times in a loop;
//  ours, wrapper:  10,000 runs through the data module's procedure wrapper
//                  (prepare_prc + run_prc: the change stamp is read from
//                  p_object at each preparation);
//  PSQL, db layer: the stored procedure executed 10,000 times through our
//                  database layer (one prepared EXECUTE PROCEDURE);
//  PSQL, block:    one EXECUTE BLOCK looping 10,000 times over the procedure.
// Prints the times (median of 5 runs) and ours/PSQL.

#include "script/dm_wrappers.h"
#include "script/entry.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "tools/schema_loader/schema_loader.h"
#include "platform/db/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int calls = 10000;

void say(const QString& s)
{
    QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

double median_ms(const std::function<QString()>& run, QString* result)
{
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        *result = run();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

const char* object_text =
    "create procedure p_bench (@i int, @price numeric(18,4), @total numeric(18,4) output, @n int output) as\n"
    "set @total = @total + @i * @price\n"
    "set @n = @n + 1\n";

const char* psql_procedure =
    "create procedure p_bench_psql (i integer, price numeric(18,4), total_in numeric(18,4), n_in integer)\n"
    "returns (total numeric(18,4), n integer) as\n"
    "begin\n"
    "  total = total_in + i * price;\n"
    "  n = n_in + 1;\n"
    "end";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString schema = qEnvironmentVariable("RV_SCHEMA_DIR", QStringLiteral(RV_SCHEMA_DIR_DEFAULT));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    const QString user = QStringLiteral("SYSDBA"), pwd = QStringLiteral("masterkey");
    try {
        create_schema_database(path, user, pwd, {QDir(schema).filePath(QStringLiteral("business.sql"))});
    } catch (const SchemaError& e) {
        say(e.message());
        return 1;
    }

    globals_init();
    Dm_Data = dm_data_create();
    rv::db::Connection& erp = Dm_Data->morvi_erp;
    erp.setDatabase(path);
    erp.setUser(user);
    erp.setPassword(pwd);
    erp.open();
    erp.execute(QString::fromLatin1(psql_procedure));
    rv::db::Params p;
    p.add(QStringLiteral("d")).setValue(QString::fromLatin1(object_text));
    erp.execute(QStringLiteral("insert into p_object (obj_name, data, flag) values ('p_bench', :d, '1')"), p);

    cfg_is_dll = QStringLiteral("N"); // objects from p_object
    rvs::script_engine_start();
    rvs::engine().cur_connection = &erp;

    QString r_nested, r_wrapper, r_layer, r_block;

    // ours: a script calling the cached object in a loop
    const QString loop = QStringLiteral("declare @i int, @t numeric(18,4), @n int\n"
                                        "set @i = 0\nset @t = 0\nset @n = 0\n"
                                        "while @i < %1 begin\n"
                                        "  set @i = @i + 1\n"
                                        "  exec p_bench @i, 1.25, @t output, @n output\n"
                                        "end\n"
                                        "print @t\n")
                             .arg(calls);
    QStringList printed;
    rvs::PrintSink sink;
    sink.text = [&](const QString& t) { printed << t; };
    rvs::set_print_sink(sink);
    rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("bench"), QString(), &erp, loop);
    const double ours_nested = median_ms(
        [&] {
            printed.clear();
            rvs::fun_reset(f->object.get(), nullptr, nullptr);
            rvs::fun_run(f);
            return printed.join(' ');
        },
        &r_nested);
    rvs::fun_free(f);

    // ours: through the data module's procedure wrapper
    const double ours_wrapper = median_ms(
        [&] {
            QString total = QStringLiteral("0"), n = QStringLiteral("0");
            for (int i = 1; i <= calls; ++i) {
                rvs::Tfun_rec* e = prepare_prc(QStringLiteral("bench"), QStringLiteral("p_bench"));
                rv::db::Params& ps = Dm_Data->prc.params();
                ps[0].setValue(QString::number(i));
                ps[1].setValue(QStringLiteral("1.25"));
                ps[2].setValue(total);
                ps[3].setValue(n);
                run_prc(e);
                total = ps[2].asString();
                n = ps[3].asString();
            }
            return total;
        },
        &r_wrapper);

    // PSQL: the stored procedure through our database layer
    const double psql_layer = median_ms(
        [&] {
            rv::db::Statement st(&erp);
            st.setSql(QStringLiteral("execute procedure p_bench_psql(:i, :price, :total, :n)"));
            rv::Decimal total(0, 4);
            qint64 n = 0;
            for (int i = 1; i <= calls; ++i) {
                st.params()[0].setValue(i);
                st.params()[1].setValue(QVariant::fromValue(rv::Decimal(125, 2)));
                st.params()[2].setValue(QVariant::fromValue(total));
                st.params()[3].setValue(n);
                st.execute();
                total = st.decimalValue(0);
                n = st.int64Value(1);
            }
            return total.toString();
        },
        &r_layer);

    // PSQL: one EXECUTE BLOCK calling the procedure in a loop
    const double psql_block = median_ms(
        [&] {
            return erp
                .scalar(QStringLiteral("execute block returns (t numeric(18,4)) as\n"
                                       "declare i integer = 0;\n"
                                       "declare n integer = 0;\n"
                                       "begin\n"
                                       "  t = 0;\n"
                                       "  while (i < %1) do\n"
                                       "  begin\n"
                                       "    i = i + 1;\n"
                                       "    execute procedure p_bench_psql(:i, 1.25, :t, :n) returning_values :t, :n;\n"
                                       "  end\n"
                                       "  suspend;\n"
                                       "end")
                            .arg(calls))
                .value<rv::Decimal>()
                .toString();
        },
        &r_block);

    say(QStringLiteral("%1 calls of a cached stored object (median of 5 runs)").arg(calls));
    say(QStringLiteral("results: ours nested %1, ours wrapper %2, PSQL db layer %3, PSQL block %4")
            .arg(r_nested, r_wrapper, r_layer, r_block));
    say(QStringLiteral("ours, nested calls in a script loop: %1 ms").arg(ours_nested, 0, 'f', 1));
    say(QStringLiteral("ours, prepare_prc + run_prc each:    %1 ms").arg(ours_wrapper, 0, 'f', 1));
    say(QStringLiteral("PSQL, EXECUTE PROCEDURE via db layer: %1 ms").arg(psql_layer, 0, 'f', 1));
    say(QStringLiteral("PSQL, EXECUTE BLOCK loop:             %1 ms").arg(psql_block, 0, 'f', 1));
    say(QStringLiteral("ours/PSQL: nested / db layer %1, nested / block %2, wrapper / db layer %3, wrapper / block %4")
            .arg(ours_nested / psql_layer, 0, 'f', 2)
            .arg(ours_nested / psql_block, 0, 'f', 2)
            .arg(ours_wrapper / psql_layer, 0, 'f', 2)
            .arg(ours_wrapper / psql_block, 0, 'f', 2));

    rvs::script_engine_shutdown();
    dm_data_free();
    globals_free();
    return 0;
}
