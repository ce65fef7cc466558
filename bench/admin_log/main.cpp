// bench_admin_log: the log viewer on a log of 100,000 operations. With the
// form already built, opening its tables (the query and the first packet of
// the newest operations into the grid) against `select count(*) from
// P_SYS_LOGM` on the same database. Both run in the same process; each
// figure is the median of the rounds. Prints both times and open / count.
//
//   QT_QPA_PLATFORM=offscreen bench_admin_log [rounds]

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "forms/admin_users.h"
#include "forms/install.h"

#include "shell/form_registry.h"
#include "shell/records.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Filled into the insert block below as its loop limit. It must not drop below
// TF_sys_log::log_packet_records, or the opened viewer could not hold the full packet that
// open_tables insists on.
constexpr int log_rows = 100000;

using rv::bench::say;

// Works on its own copy, so sorting leaves the caller's samples in the order they were taken. For
// 15 samples the index is 15 / 2 = 7, the eighth smallest; an even count gives the upper of the
// two middle values. The vector must not be empty, which the lower bound on rounds ensures.
double median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return double(v[v.size() / 2]);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // An argument that is not a number converts to 0 and is raised to 3, as are smaller and
    // negative values; 15 applies only when none is given.
    const int rounds = std::max(3, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 15);
    QTemporaryDir dir;
    auto lists = rv::bench::open_demo_session(dir);
    TDm_Data* dm = Dm_Data;

    // As the login of the permission-management system: its database is also
    // the business connection, the administered system is 5.
    dm->morvi_erp.close();
    rv::bench::connect_demo_db(dm->morvi_erp, dir.filePath(QStringLiteral("demo/db/rv_sys.fdb")));
    // These two must agree with the rest of the setup: the cache queries below select sys_id=9,
    // and the generated log rows carry sys_id 5.
    cur_sys_id = QStringLiteral("9");
    cur_database_no = QStringLiteral("5");
    TDm_sys_data& s = dm->part<TDm_sys_data>();
    rv::bench::fill_cache(dm, s.dbc_table_perty, QStringLiteral("select * from p_table_perpty where sys_id=9"),
                          QStringLiteral("program_no;table_no"));
    rv::bench::fill_cache(dm, s.dbc_field_perty, QStringLiteral("select * from p_field_perpty where sys_id=9"),
                          QStringLiteral("program_no;table_no;tab_order"));
    rv::bench::fill_cache(dm, s.dbc_program_param, QStringLiteral("select * from p_program_param where sys_id=9"),
                          QStringLiteral("sort_no"));
    rv::bench::fill_cache(dm, s.dbc_program_extend, QStringLiteral("select * from p_program_extend where sys_id=9"),
                          QStringLiteral("program_no;extend_no"));
    rv::bench::fill_cache(dm, s.dbc_select, QStringLiteral("select * from p_select where sys_id=9"), QString());
    rv::bench::fill_cache(dm, s.dbc_sys_group, QStringLiteral("select * from p_sys_group where sys_id=9"), QString());
    install_forms();

    // The loop runs inside the engine, so all rows go in with a single call instead of one
    // statement each. The counter is raised before each insert and tested against the limit first,
    // which gives exactly log_rows rows, all with the same contents.
    dm->morvi_log.execute(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < %1) do begin i = i + 1; "
        "insert into p_sys_logm (log_id, sys_id, database_no, user_no, user_nm, opr_datetime, program_no, table_no, "
        "opr_type, bill_type, bill_no, host_name) values ('20260101000000000', 5, '001', 'demo', '演示用户', "
        "current_timestamp, 201, '01', 'edit', 'SO', 'SO0001', 'bench-host'); end end")
                              .arg(log_rows));
    // Read back rather than taken as log_rows, so rows already in the table are counted too. Each
    // timed count is compared with this figure.
    const int counted = dm->morvi_log.scalar(QStringLiteral("select count(*) from P_SYS_LOGM")).toInt();

    Tprogram_rec program;
    program.program_no = QStringLiteral("919");
    program.program_nm = QStringLiteral("操作日志");
    // The key by which create_registered_form finds the form, so install_forms has to run before
    // the lookup.
    program.form_class = QStringLiteral("TF_sys_log");
    program.group_no = QStringLiteral("91");
    program.can_query = program.can_print = true;
    program.can_cust_query = true;

    QWidget host;
    // The cast gives null both when no form came back and when it is of another class; the test
    // below also refuses a form that did not finish building or has no master dataset.
    auto* form = dynamic_cast<TF_sys_log*>(create_registered_form(program.form_class, &host, &program));
    if (!form || !form->created || !form->dbc_m) {
        say(QStringLiteral("the log viewer was not built"));
        return 1;
    }
    form->resize(1200, 700);
    form->show();
    // Handles the events that showing the form has queued, so the first layout and painting do not
    // fall into a timed round.
    QCoreApplication::processEvents();

    // The event pass belongs to the measured work: whatever the opening queues for the grid is
    // handled before the clock is read.
    auto open_tables = [&] {
        form->open_all_tables();
        QCoreApplication::processEvents();
        if (form->dbc_m->recordCount() != TF_sys_log::log_packet_records) {
            say(QStringLiteral("the log viewer holds %1 rows, not one packet").arg(form->dbc_m->recordCount()));
            std::exit(1);
        }
    };
    auto count = [&] { return dm->morvi_log.scalar(QStringLiteral("select count(*) from P_SYS_LOGM")).toInt(); };

    // One of each first: the statement plans and the page cache warm up.
    open_tables();
    count();

    std::vector<qint64> open_ns, count_ns;
    // Both measurements alternate within a round, so a slow spell of the machine tends to touch
    // both series and not just one.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        open_tables();
        open_ns.push_back(t.nsecsElapsed());
        t.restart();
        if (count() != counted)
            return 1;
        count_ns.push_back(t.nsecsElapsed());
    }
    // Samples are in nanoseconds; dividing by 1e6 gives milliseconds, so 2,500,000 becomes 2.5.
    const double open_ms = median(open_ns) / 1e6;
    const double count_ms = median(count_ns) / 1e6;
    say(QStringLiteral("log viewer, tables opened on %1 log rows (first packet of %2 into the grid): %3 ms (median of %4)")
            .arg(counted)
            .arg(TF_sys_log::log_packet_records)
            .arg(open_ms, 0, 'f', 2)
            .arg(rounds));
    say(QStringLiteral("select count(*) from P_SYS_LOGM: %1 ms").arg(count_ms, 0, 'f', 2));
    say(QStringLiteral("ratio open / count: %1 (target at most 2)").arg(open_ms / count_ms, 0, 'f', 2));

    // Deleted by hand while the host window, the registrations and the data module still exist.
    // The deletion also takes the form off its parent's child list, so the host does not delete it
    // again when main returns.
    delete form;
    uninstall_forms();
    // The session lists are unhooked before their holder lets go of them, so that nothing keeps
    // pointing at released lists during the remaining teardown.
    set_session_lists(nullptr);
    lists.reset();
    dm_data_free();
    globals_free();
    return 0;
}
