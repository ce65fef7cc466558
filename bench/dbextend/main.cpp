// bench_dbextend: 5,000 ticked rows through a row-phase script procedure of
// the extension form (TF_dbextend::execute_extend, one transaction) against a
// plain loop over the same rows of the same dataset that sets the
// procedure's parameters and runs the same compiled procedure (fun_get once,
// fun_run per row) in one transaction. The procedure writes one log row per
// call. Both run in the same process on the demo installation; each figure
// is the median of the rounds. Prints both times and form / plain.
//
//   QT_QPA_PLATFORM=offscreen bench_dbextend [rounds]

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "forms/dbextend.h"
#include "forms/install.h"

#include "shell/form_registry.h"
#include "shell/records.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "script/engine.h"
#include "script/entry.h"
#include "script/model.h"
#include "script/object_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The seeding loop, the check of the built form and the checks of the log all rest on this one
// number.
constexpr int row_count = 5000;

using rv::bench::fail;
using rv::bench::say;

// Each call of the procedure inserts one row, so this count tells how many calls got through since
// the log was last emptied.
int log_count(TDm_Data* dm)
{
    return dm->morvi_erp.scalar(QStringLiteral("select count(*) from bench_log")).toInt();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // An unreadable argument counts as 0 and is raised to 3, so the medians below always have
    // samples.
    const int rounds = std::max(3, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 7);
    QTemporaryDir dir;
    auto lists = rv::bench::open_demo_session(dir);
    TDm_Data* dm = Dm_Data;
    global_params << QStringLiteral("sys_id=5") << QStringLiteral("user_no=admin");

    rvs::script_engine_start();
    rvs::ObjectStore store;
    store.mode = rvs::ObjectStore::Mode::table;
    store.sys_id = QStringLiteral("01");
    store.key = rvs::object_file_key_from(QString());
    // The engine is handed the address of a local object, so the source has to be unset again
    // before main returns.
    rvs::set_object_source(&store);
    rvs::engine().cur_connection = &dm->morvi_erp;

    dm->morvi_erp.execute(QStringLiteral("create table bench_rows (k varchar(10) not null primary key, qty integer,"
                                         " sel char(1))"));
    dm->morvi_erp.execute(QStringLiteral("create table bench_log (k varchar(10), qty integer, n integer)"));
    // One statement fills the table inside the database. Row 7 becomes '000007', 7, 'Y'; the zero
    // padding makes ORDER BY K follow the numbers, and the Y has every row ticked from the start.
    dm->morvi_erp.execute(QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin"
                                         " insert into bench_rows (k, qty, sel) values (lpad(:i, 6, '0'), :i, 'Y');"
                                         " i = i + 1; end end")
                              .arg(row_count));
    // The procedure's source goes in as a parameter, so its line breaks and any quotes need no
    // escaping in the SQL.
    dm->morvi_erp.execute(
        QStringLiteral("insert into p_object (obj_name, data, flag) values ('p_bench_row', :d, '1')"),
        [] {
            rv::db::Params p;
            p.add(QStringLiteral("d")).setValue(QStringLiteral(
                "create procedure p_bench_row (@k varchar(10), @qty int, @recno int) as\n"
                "insert into bench_log (k, qty, n) values (@k, @qty * 2, @recno)"));
            return p;
        }());
    dm->morvi_sys.execute(QStringLiteral(
        "insert into p_table_perpty (sys_id, program_no, table_no, visible, table_name, table_desc, query_sql,"
        " order_sql, can_insert, can_edit, can_delete, is_readonly) values (5, 991, '01', 'Y', 'BENCH_ROWS', '行',"
        " 'SELECT K, QTY, SEL FROM BENCH_ROWS WHERE 1=1', 'ORDER BY K', 'N', 'Y', 'N', 'N')"));
    // The extension's name and procedure name here are the ones run_plain passes to fun_get, which
    // is what makes both sides run the same procedure. Its program number must match the program
    // record below.
    dm->morvi_sys.execute(QStringLiteral(
        "insert into p_program_extend (sys_id, program_no, extend_no, extend_nm, can_show, prc_nm, extend_type,"
        " show_form, data) values (5, 991, '01', '逐行', 'Y', 'p_bench_row', 'prc', 'N', '')"));
    // Has to come after the records above are written, or the caches would lack them.
    rv::bench::load_metadata_caches(dm);
    install_forms();

    Tprogram_rec program;
    program.program_no = QStringLiteral("991");
    program.program_nm = QStringLiteral("基准");
    program.form_class = QStringLiteral("TF_dbextend");
    program.group_no = QStringLiteral("01");
    program.can_query = program.can_insert = program.can_edit = program.can_delete = program.can_print = true;
    QWidget host;
    auto* form = dynamic_cast<TF_dbextend*>(create_registered_form(program.form_class, &host, &program));
    // Requires all 5,000 rows to be both loaded and ticked; with fewer ticks the form would do
    // less work than the count printed at the end.
    if (!form || !form->created || form->dbc_m->recordCount() != row_count || form->ticked_count() != row_count)
        fail(QStringLiteral("the extension form was not built"));
    rv::ClientDataset* ds = form->dbc_m;

    auto run_form = [&] {
        if (!form->execute_extend(QString(), QString(), false))
            fail(QStringLiteral("the run failed"));
    };
    // The reference: the same compiled procedure over the same rows.
    auto run_plain = [&] {
        // Looked up once per run and inside the timed part, so its cost is spread over all the
        // rows.
        rvs::Tfun_rec* entry = rvs::fun_get(QStringLiteral("逐行"), QStringLiteral("p_bench_row"), &dm->morvi_erp,
                                            QString());
        if (!entry)
            fail(QStringLiteral("no procedure"));
        TTransactionDesc desc;
        if (!dm->start_trans(desc))
            fail(QStringLiteral("no transaction"));
        // The fields are fetched once before the loop, which saves a lookup by name on every row.
        rv::Field* k = ds->fieldByName(QStringLiteral("K"));
        rv::Field* qty = ds->fieldByName(QStringLiteral("QTY"));
        rv::Field* sel = ds->fieldByName(QStringLiteral("SEL"));
        int n = 1;
        // Keeps the form's bound controls from following each of the 5,000 moves; it has to be
        // paired with the enableControls after the loop.
        ds->disableControls();
        for (ds->first(); !ds->eof(); ds->next()) {
            // Skipped rows do not raise n, so the numbers passed as @recno run without gaps.
            if (sel->asString() != QLatin1String("Y"))
                continue;
            // The parameters form a linked list in the order the procedure declares them: @k,
            // @qty, @recno. For the seventh row they are set to "000007", "7" and "7", and the
            // procedure logs 000007, 14, 7.
            rvs::Tvar_rec* v = entry->object->params;
            rvs::value_set_text(v, k->asString());
            rvs::value_set_text(v->next, qty->asString());
            rvs::value_set_text(v->next->next, QString::number(n++));
            rvs::fun_run(entry);
        }
        ds->enableControls();
        dm->commit_trans(desc);
    };

    // One of each first: plans, caches and the compiled object warm up.
    run_form();
    run_plain();
    // One run of each side on an empty log must leave 10,000 rows; a shortfall on either side
    // stops the benchmark before anything is timed.
    if (log_count(dm) != 2 * row_count)
        fail(QStringLiteral("the runs did not write every row"));

    std::vector<double> form_ms, plain_ms;
    for (int r = 0; r < rounds; ++r) {
        // The log is emptied before each timed run and outside its timing, so neither side pays
        // for the delete or starts with the other's rows.
        dm->morvi_erp.execute(QStringLiteral("delete from bench_log"));
        QElapsedTimer t;
        t.start();
        run_form();
        form_ms.push_back(double(t.nsecsElapsed()) / 1e6);
        dm->morvi_erp.execute(QStringLiteral("delete from bench_log"));
        t.restart();
        run_plain();
        plain_ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The last delete came just before the last plain run, so only that run's 5,000 rows should be
    // here.
    if (log_count(dm) != row_count)
        fail(QStringLiteral("the reference did not write every row"));
    // Works on a copy and takes the upper middle value when the count is even, such as the third
    // smallest of 4.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double f = median(form_ms), p = median(plain_ms);
    say(QStringLiteral("%1 ticked rows through a row procedure (median of %2 rounds)").arg(row_count).arg(rounds));
    say(QStringLiteral("extension form: %1 ms").arg(f, 0, 'f', 1));
    say(QStringLiteral("plain loop:     %1 ms").arg(p, 0, 'f', 1));
    say(QStringLiteral("form / plain:   %1 (target at most 1.5)").arg(f / p, 0, 'f', 2));
    // The form goes first, while its class, the engine and the session are still in place. The
    // connection and the object source are then detached before the engine shuts down, and the
    // local store outlives all of this.
    delete form;
    uninstall_forms();
    rvs::engine().cur_connection = nullptr;
    rvs::set_object_source(nullptr);
    rvs::engine_shutdown();
    set_session_lists(nullptr);
    return 0;
}
