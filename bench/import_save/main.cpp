// bench_import_save: the save of many rows an import leaves in a form (the
// demo's sales order: one header and N lines entered as the import enters
// them, a new line at a time through the form's record cycle) against plain
// prepared INSERTs of the same rows in one transaction over the same three
// databases (business, system and log, committed together). The log is off,
// so both write the same rows. Entering the rows is not timed. Prints the
// clock and the processor time (every thread of the process) of each side,
// their ratios, and the voluntary context switches of each side; each
// figure is the median of the rounds.
//
//   QT_QPA_PLATFORM=offscreen bench_import_save [rows (5000)] [rounds (3)]

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "bench/order_form.h"
#include "bench/plain_inserts.h"
#include "dataform/dbchild.h"
#include "dataform/demo_dbform.h"

#include "shell/child.h"
#include "shell/form_registry.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/clientdataset.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using rv::bench::fail;
using rv::bench::insert_plain;
using rv::bench::median;
using rv::bench::Rows;
using rv::bench::rows_of;
using rv::bench::say;
using rv::bench::Usage;

struct Side {
    std::vector<double> ms, cpu;
    std::vector<double> waits;
    void add(double wall_ms, const Usage& used)
    {
        ms.push_back(wall_ms);
        cpu.push_back(used.cpuMs);
        waits.push_back(double(used.waits));
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = std::max(1, args.size() > 1 ? args[1].toInt() : 5000);
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 3);
    QTemporaryDir dir;
    std::unique_ptr<TSession_lists> lists = rv::bench::open_demo_session(dir);
    TDm_Data* dm = Dm_Data;

    QWidget host;
    rv::bench::OrderForm order;
    rv::bench::open_order_form(order, host, *lists);
    TF_dbchild* form = order.form;
    Ttable_property_rec* detail = order.detail;
    // The rows as the import enters them.
    auto enter_rows = [&] { rv::bench::enter_order(order, lines, true); };
    auto save = [&] { rv::bench::save_order(order); };

    Side ours, plain;
    for (int r = 1; r <= rounds; ++r) {
        enter_rows();
        const std::vector<Rows> reference{rows_of(form->dbc_m, QStringLiteral("DEMO_ORDER_M"), true),
                                          rows_of(detail->dataset, QStringLiteral("DEMO_ORDER_D"), false)};
        if (reference[1].values.size() != size_t(lines))
            fail(QStringLiteral("the lines were not entered"));
        QElapsedTimer t;
        t.start();
        Usage u = Usage::now();
        save();
        ours.add(rv::bench::elapsedMs(t), Usage::now().since(u));
        t.restart();
        u = Usage::now();
        insert_plain(dm, reference, QStringLiteral("I%1").arg(r, 3, 10, QLatin1Char('0')));
        plain.add(rv::bench::elapsedMs(t), Usage::now().since(u));
    }
    const qint64 saved = dm->morvi_erp.scalar(QStringLiteral("select count(*) from DEMO_ORDER_D")).toLongLong();
    if (saved < qint64(2) * rounds * lines)
        fail(QStringLiteral("rows are missing: %1").arg(saved));
    const double ms = median(ours.ms), plain_ms = median(plain.ms);
    const double cpu = median(ours.cpu), plain_cpu = median(plain.cpu);
    say(QStringLiteral("import save through the data form, 1 + %1 rows: %2 ms, processor %3 ms (median of %4)")
            .arg(lines)
            .arg(ms, 0, 'f', 1)
            .arg(cpu, 0, 'f', 1)
            .arg(rounds));
    say(QStringLiteral("plain prepared inserts, same rows: %1 ms, processor %2 ms").arg(plain_ms, 0, 'f', 1).arg(plain_cpu, 0, 'f', 1));
    say(QStringLiteral("ratio data form / plain: clock %1, processor %2")
            .arg(ms / plain_ms, 0, 'f', 2)
            .arg(cpu / plain_cpu, 0, 'f', 2));
    say(QStringLiteral("waits (voluntary context switches): data form %1, plain %2")
            .arg(median(ours.waits), 0, 'f', 0)
            .arg(median(plain.waits), 0, 'f', 0));

    delete form;
    set_session_lists(nullptr);
    lists.reset();
    dm_data_free();
    globals_free();
    return 0;
}
