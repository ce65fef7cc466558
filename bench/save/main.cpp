// bench_save: one sales order of the demo (a header and 200 lines) saved
// through the data form, against a plain loop of prepared INSERTs of the
// same rows in one transaction over the same three databases (business,
// system and log, committed together). The log is off, so both write the
// same rows; the data form's figure includes drawing the bill number.
// Entering the order is not timed. Each figure is the median of the rounds.
// Prints both times and data form / plain. With "--server <port>" both go
// over the loopback network to the demo's databases on a Firebird server of
// their own started on that port (the demo's server command, in a temporary
// folder).
//
//   QT_QPA_PLATFORM=offscreen bench_save [rounds] [--server <port>]

#include "bench/bench_util.h"
#include "dataform/dbchild.h"
#include "dataform/demo_dbform.h"
#include "bench/demo_server.h"
#include "bench/demo_session.h"
#include "bench/order_form.h"
#include "bench/plain_inserts.h"

#include "shell/child.h"
#include "shell/form_registry.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/clientdataset.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/ini_file.h"
#include "tools/mkdemo/demo_builder.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int lines = 200;

using rv::bench::fail;
using rv::bench::say;
using rv::bench::insert_plain;
using rv::bench::Rows;
using rv::bench::rows_of;

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const std::optional<int> port = rv::bench::takeServerPort(args);
    const int rounds = std::max(3, args.size() > 1 ? args[1].toInt() : 11);
    QTemporaryDir dir;
    std::optional<rv::bench::DemoServer> server;
    std::unique_ptr<TSession_lists> lists;
    if (port) {
        server.emplace(*port);
        const rv::bench::DemoServer& s = *server;
        lists = rv::bench::open_session(
            dir, s.clientFolder(), [&](const QString& name) { return s.database(name); }, s.password());
        say(QStringLiteral("over the network: %1 (loopback), the plain inserts over the same connections")
                .arg(s.database(QStringLiteral("001"))));
    } else {
        lists = rv::bench::open_demo_session(dir);
    }
    TDm_Data* dm = Dm_Data;

    QWidget host;
    rv::bench::OrderForm order;
    rv::bench::open_order_form(order, host, *lists);
    TF_dbchild* form = order.form;
    Ttable_property_rec* detail = order.detail;
    auto enter_order = [&] { rv::bench::enter_order(order, lines, false); };
    auto save = [&] { rv::bench::save_order(order); };

    // The rows the reference writes: those of one entered order.
    enter_order();
    const std::vector<Rows> reference{rows_of(form->dbc_m, QStringLiteral("DEMO_ORDER_M"), true),
                                      rows_of(detail->dataset, QStringLiteral("DEMO_ORDER_D"), false)};
    if (reference[1].values.size() != size_t(lines))
        fail(QStringLiteral("the lines were not entered"));
    // One of each first: statement plans and caches warm up.
    save();
    insert_plain(dm, reference, QStringLiteral("R000"));

    std::vector<qint64> form_ns, plain_ns;
    std::vector<double> form_cpu, plain_cpu;
    long form_waits = 0, plain_waits = 0;
    for (int r = 1; r <= rounds; ++r) {
        enter_order();
        QElapsedTimer t;
        t.start();
        rv::bench::Usage u = rv::bench::Usage::now();
        save();
        const rv::bench::Usage form_used = rv::bench::Usage::now().since(u);
        form_ns.push_back(t.nsecsElapsed());
        form_cpu.push_back(form_used.cpuMs);
        form_waits += form_used.waits;
        t.restart();
        u = rv::bench::Usage::now();
        insert_plain(dm, reference, QStringLiteral("R%1").arg(r, 3, 10, QLatin1Char('0')));
        const rv::bench::Usage plain_used = rv::bench::Usage::now().since(u);
        plain_ns.push_back(t.nsecsElapsed());
        plain_cpu.push_back(plain_used.cpuMs);
        plain_waits += plain_used.waits;
    }
    const qint64 saved = dm->morvi_erp.scalar(QStringLiteral("select count(*) from DEMO_ORDER_D")).toLongLong();
    if (saved < qint64(2 * (rounds + 1) * lines))
        fail(QStringLiteral("rows are missing: %1").arg(saved));
    const double form_ms = median(form_ns) / 1e6;
    const double plain_ms = median(plain_ns) / 1e6;
    say(QStringLiteral("data form save, 1 + %1 rows: %2 ms (median of %3)").arg(lines).arg(form_ms, 0, 'f', 2).arg(rounds));
    say(QStringLiteral("plain prepared inserts, same rows: %1 ms").arg(plain_ms, 0, 'f', 2));
    say(QStringLiteral("ratio data form / plain: %1 (target at most 1.5)").arg(form_ms / plain_ms, 0, 'f', 2));
    // The processor time of each side, every thread of the process counted:
    // on a crowded machine the clock of both sides stretches unevenly.
    const double form_cpu_ms = rv::bench::median(form_cpu);
    const double plain_cpu_ms = rv::bench::median(plain_cpu);
    say(QStringLiteral("processor time: data form %1 ms, plain %2 ms, ratio %3")
            .arg(form_cpu_ms, 0, 'f', 2)
            .arg(plain_cpu_ms, 0, 'f', 2)
            .arg(form_cpu_ms / plain_cpu_ms, 0, 'f', 2));
    say(QStringLiteral("waits (voluntary context switches) per round: data form %1, plain %2")
            .arg(double(form_waits) / rounds, 0, 'f', 1)
            .arg(double(plain_waits) / rounds, 0, 'f', 1));

    delete form;
    set_session_lists(nullptr);
    lists.reset();
    dm_data_free();
    globals_free();
    return 0;
}
