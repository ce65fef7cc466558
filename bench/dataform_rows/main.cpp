// bench_dataform_rows: the demo's sales order (program 201, the order
// headers with their lines as detail) opened as a data form over many
// orders (100,000; "1m" for 1,000,000 as well) added to the demo by SQL,
// then 刷新, in a session with the demo's settings (its opens are logged):
// each against the client library's own fetch of the same header rows
// (IStatement/IResultSet, every row into its message buffer) in the same
// run (the mean of one fetch just before the open and one just after), with
// the rise of the peak resident size over each (VmHWM, reset before each
// step). 刷新 and Ctrl+A in the orders' grid are also weighed by the longest
// the loop was held (and, 刷新, the bar stood still). Then the first click on
// the header of each text column of the orders' grid (订单号, 客户编号, 客户名称,
// 单别) and a second one (descending), each against std::sort of the same
// keys (the texts the grid shows, case ignored) in a vector of their own,
// with the longest the loop was held.
// A count such as "200k" opens that many orders alone, without the header
// clicks: a run short enough to profile.
// With "--server <port>" the same runs a second time in the same run, over
// the loopback network to the demo's databases on a Firebird server of
// their own started on that port (the demo's server command, in a temporary
// folder), the plain fetch attaching to the same server.
//
//   QT_QPA_PLATFORM=offscreen bench_dataform_rows [1m | <n>k] [--server <port>]

#include "bench/bench_util.h"
#include "bench/demo_server.h"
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
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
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


// The first click on a text column's header and the second, against
// std::sort of the column's texts; the loop's longest hold over the first.
void sort_by_headers(TF_dbchild* form, int rows)
{
    rv::GridView* grid = TF_dbchild::grid_view(form->get_table_property(QStringLiteral("01"))->grid);
    if (!grid)
        return;
    QTableView* table = grid->tableView();
    QHeaderView* header = table->horizontalHeader();
    const auto& columns = grid->model()->columns();
    auto click = [&](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QElapsedTimer c;
        c.start();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
        return rv::bench::elapsedMs(c);
    };
    for (const char* name : {"DOC_NO", "CUST_NO", "CUST_NM", "BILL_TYPE"}) {
        rv::GridColumn* column = grid->columnByField(QString::fromLatin1(name));
        const int section = int(std::find(columns.begin(), columns.end(), column) - columns.begin());
        if (!column || section >= int(columns.size())) {
            say(QStringLiteral("  no column %1 in the orders' grid").arg(QString::fromLatin1(name)));
            continue;
        }
        table->scrollTo(table->model()->index(0, section));
        QApplication::processEvents();
        std::vector<QString> keys;
        keys.reserve(size_t(rows));
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            keys.push_back(grid->model()->index(r, section).data().toString());
        QElapsedTimer t;
        t.start();
        std::sort(keys.begin(), keys.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        const double ref = rv::bench::elapsedMs(t);
        // Past a double-click's interval from any click before.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        rv::bench::StillWatch watch;
        watch.start();
        const double first = click(section);
        watch.stop();
        if (grid->model()->sortColumn() != section || grid->model()->sortOrder() != Qt::AscendingOrder)
            rv::bench::fail(QStringLiteral("the click did not sort by %1").arg(QString::fromLatin1(name)));
        // The grid's first and last rows as the sort put them.
        const QString top = grid->model()->index(0, section).data().toString();
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const double second = click(section);
        if (grid->model()->sortOrder() != Qt::DescendingOrder)
            rv::bench::fail(QStringLiteral("the second click did not turn the order of %1").arg(QString::fromLatin1(name)));
        if (top.compare(keys.front(), Qt::CaseInsensitive) != 0)
            rv::bench::fail(QStringLiteral("%1: the sorted grid begins with %2, not %3")
                                .arg(QString::fromLatin1(name), top, keys.front()));
        say(QStringLiteral("  first click on %1 (%2)'s header: %3 ms against std::sort of its %4 texts %5 ms "
                           "(%6x), the loop held %7 ms; the second click %8 ms")
                .arg(header->model()->headerData(section, Qt::Horizontal).toString(), QString::fromLatin1(name))
                .arg(first, 0, 'f', 0)
                .arg(keys.size())
                .arg(ref, 0, 'f', 0)
                .arg(first / ref, 0, 'f', 2)
                .arg(watch.loopHeldMs(), 0, 'f', 0)
                .arg(second, 0, 'f', 0));
    }
}

// The orders added, opened and read again in the session open now, its
// business database at business.
void run(const QString& business, const QString& password, const std::vector<int>& counts, bool sorts)
{
    TDm_Data* dm = Dm_Data;
    rv::bench::load_metadata_caches(dm);
    // The demo system's settings as the login reads them: its log level
    // has every open written to the log database, between the form's read
    // of its tables and the refresh that follows it.
    load_sys_perpty(QStringLiteral("5"));

    Tprogram_rec program;
    rv::bench::describe_sales_order(program);

    int have = 0;
    for (const int rows : counts) {
        // The orders beyond the demo's own, numbered apart from them.
        rv::bench::add_orders(dm, have, rows);
        have = rows;
        QWidget host;
        host.resize(1200, 800);
        host.show();
        // The plain fetch runs the select the form runs for its orders: one
        // opening first, which also warms the page cache and what is kept
        // between openings.
        TF_dbchild* form = dynamic_cast<TF_dbchild*>(create_registered_form(program.form_class, &host, &program));
        if (!form || !form->dbc_m || !form->get_table_property(QStringLiteral("01"))->sql_dataset)
            rv::bench::fail(QStringLiteral("the form did not open"));
        rv::SqlQuery* query = form->get_table_property(QStringLiteral("01"))->sql_dataset;
        for (const rv::db::Param& p : query->params())
            if (p.assigned && !p.value.isNull())
                rv::bench::fail(QStringLiteral("the form gave %1 a value").arg(p.name));
        // Its parameters are all null: "?" for the client library.
        const QByteArray form_sql =
            QString(query->sql()).replace(QRegularExpression(QStringLiteral(":[A-Za-z_@][A-Za-z0-9_@$]*")), QStringLiteral("?")).toUtf8();
        const char* sql = form_sql.constData();
        if (rows == 100000)
            say(QStringLiteral("the form's select: %1").arg(QString::fromUtf8(form_sql)));
        plainFetch(business, password, sql);
        QElapsedTimer t;
        Step fetch, open, refresh;
        qint64 fetched = 0;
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
                std::exit(1);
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
        form->resize(host.size());
        form->show();
        QApplication::processEvents();
        const int shown = form->dbc_m->recordCount();
        if (sorts && rows == counts.back())
            sort_by_headers(form, rows);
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
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const std::optional<int> port = rv::bench::takeServerPort(args);
    std::vector<int> counts{100000};
    bool sorts = true;
    for (const QString& a : args) {
        if (a == QStringLiteral("1m")) {
            counts = {100000, 1000000};
        } else if (a.size() > 1 && a.endsWith(u'k') && a.chopped(1).toInt() > 0) {
            counts = {a.chopped(1).toInt() * 1000};
            sorts = false;
        }
    }
    {
        QTemporaryDir dir;
        auto lists = rv::bench::open_demo_session(dir);
        say(QStringLiteral("embedded"));
        run(dir.filePath(QStringLiteral("demo/db/001.fdb")), qEnvironmentVariable("RV_DB_PASSWORD"), counts, sorts);
        rv::bench::close_session(lists);
    }
    if (port) {
        QTemporaryDir dir;
        rv::bench::DemoServer server(*port);
        auto lists = rv::bench::open_session(
            dir, server.clientFolder(), [&](const QString& name) { return server.database(name); }, server.password());
        say(QStringLiteral("over the network: %1 (loopback), the plain fetch attaching to the same server")
                .arg(server.database(QStringLiteral("001"))));
        run(server.database(QStringLiteral("001")), server.password(), counts, sorts);
        rv::bench::close_session(lists);
    }
    return 0;
}
