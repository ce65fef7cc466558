// bench_dataform_rows: the demo's sales order (program 201, the order
// headers with their lines as detail) opened as a data form over many
// orders (100,000; "1m" for 1,000,000 as well) added to the demo by SQL,
// then 刷新, in a session with the demo's settings (its opens are logged):
// each against the client library's own fetch of the same header rows
// (IStatement/IResultSet, every row into its message buffer) in the same
// run (the mean of one fetch just before the open and one just after), with
// the rise of the peak resident size over each (VmHWM, reset before each
// step). 刷新 and Ctrl+A in the orders' grid are also weighed by the longest
// the loop was held (and, 刷新, the bar stood still).
//
//   QT_QPA_PLATFORM=offscreen bench_dataform_rows [1m]

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "dataform/dbchild.h"
#include "dataform/demo_dbform.h"

#include "shell/form_registry.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "platform/grid/grid_view.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "platform/data/clientdataset.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace Firebird;

namespace {

using rv::bench::say;

using rv::bench::Peak;
using rv::bench::statusKb;

using rv::bench::plainFetch;

struct Step {
    double ms = 0, mb = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool big = argc > 1 && std::strcmp(argv[1], "1m") == 0;
    QTemporaryDir dir;
    auto lists = rv::bench::open_demo_session(dir);
    TDm_Data* dm = Dm_Data;
    rv::bench::load_metadata_caches(dm);
    // The demo system's settings as the login reads them: its log level
    // has every open written to the log database, between the form's read
    // of its tables and the refresh that follows it.
    load_sys_perpty(QStringLiteral("5"));
    const QString business = dir.filePath(QStringLiteral("demo/db/001.fdb"));
    const QString password = qEnvironmentVariable("RV_DB_PASSWORD");

    Tprogram_rec program;
    rv::bench::describe_sales_order(program);

    int have = 0;
    for (const int rows : big ? std::vector<int>{100000, 1000000} : std::vector<int>{100000}) {
        // The orders beyond the demo's own, numbered apart from them.
        rv::bench::add_orders(dm, have, rows);
        have = rows;
        const char* sql = "select * from DEMO_ORDER_M";
        plainFetch(business, password, sql); // the page cache warm
        QElapsedTimer t;
        Step fetch, open, refresh;
        qint64 fetched = 0;
        QWidget host;
        TF_dbchild* form = nullptr;
        // The fetch and the open take turns three times, and each is weighed
        // by its best: on a busy machine the load changes from second to
        // second, and whichever ran while it was busiest is slowed. The peak
        // rises are those of the first turn, before anything is reused.
        double fetch_worst = 0;
        for (int turn = 0; turn < 3; ++turn) {
            {
                const Peak peak;
                t.start();
                fetched = plainFetch(business, password, sql);
                const Step s{rv::bench::elapsedMs(t), peak.riseMb()};
                fetch_worst = std::max(fetch_worst, s.ms);
                if (turn == 0)
                    fetch = s;
                else
                    fetch.ms = std::min(fetch.ms, s.ms);
            }
            delete form;
            form = nullptr;
            {
                const Peak peak;
                t.start();
                form = dynamic_cast<TF_dbchild*>(create_registered_form(program.form_class, &host, &program));
                const Step s{rv::bench::elapsedMs(t), peak.riseMb()};
                if (turn == 0)
                    open = s;
                else
                    open.ms = std::min(open.ms, s.ms);
            }
            if (!form || !form->dbc_m || form->dbc_m->recordCount() < rows) {
                say(QStringLiteral("the form did not open its %1 orders").arg(rows));
                return 1;
            }
        }
        // The window's loop and bar watched over 刷新 and over Ctrl+A in the
        // orders' grid.
        double refresh_held = 0, refresh_bar = 0, select_ms = 0, select_held = 0;
        {
            rv::bench::StillWatch watch;
            const Peak peak;
            t.start();
            watch.start();
            form->data_refresh();
            watch.stop();
            refresh = {rv::bench::elapsedMs(t), peak.riseMb()};
            refresh_held = watch.loopHeldMs();
            refresh_bar = watch.barStillMs();
        }
        if (rv::GridView* grid = TF_dbchild::grid_view(form->get_table_property(QStringLiteral("01"))->grid)) {
            rv::bench::StillWatch watch;
            t.start();
            watch.start();
            QTest::keyClick(grid->tableView(), Qt::Key_A, Qt::ControlModifier);
            watch.stop();
            select_ms = rv::bench::elapsedMs(t);
            select_held = watch.loopHeldMs();
            if (grid->selectedRecNos().size() < size_t(rows))
                say(QStringLiteral("Ctrl+A selected %1 rows").arg(grid->selectedRecNos().size()));
        }
        const int shown = form->dbc_m->recordCount();
        delete form;
        say(QStringLiteral("orders: %1 (form %2, fetch %3)").arg(rows).arg(shown).arg(fetched));
        say(QStringLiteral("  client library's fetch: best %1 ms, worst %2 ms of 3, peak rise %3 MB")
                .arg(fetch.ms, 0, 'f', 0)
                .arg(fetch_worst, 0, 'f', 0)
                .arg(fetch.mb, 0, 'f', 1));
        say(QStringLiteral("  open:  best %1 ms of 3 (%2x the fetch), peak rise %3 MB (%4 KB a row)")
                .arg(open.ms, 0, 'f', 0)
                .arg(open.ms / fetch.ms, 0, 'f', 2)
                .arg(open.mb, 0, 'f', 1)
                .arg(open.mb * 1024 / rows, 0, 'f', 2));
        say(QStringLiteral("  刷新:  %1 ms (%2x the fetch), peak rise %3 MB")
                .arg(refresh.ms, 0, 'f', 0)
                .arg(refresh.ms / fetch.ms, 0, 'f', 2)
                .arg(refresh.mb, 0, 'f', 1));
        say(QStringLiteral("  刷新:  the loop held at most %1 ms, the bar still at most %2 ms")
                .arg(refresh_held, 0, 'f', 0)
                .arg(refresh_bar, 0, 'f', 0));
        say(QStringLiteral("  Ctrl+A in the grid: %1 ms, the loop held at most %2 ms")
                .arg(select_ms, 0, 'f', 0)
                .arg(select_held, 0, 'f', 0));
    }
    rv::bench::close_session(lists);
    return 0;
}
