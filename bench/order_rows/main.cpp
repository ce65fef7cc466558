// bench_order_rows: the demo's sales order (program 201) in its main window
// as a user works in it over many orders: the last order (one of the
// demo's own) typed into, a letter at a time, in its remark's grid cell
// after 修改, then 保存 clicked. The same is done first on the demo's own few
// orders, the reference, then with 100,000 orders added by SQL ("1m": a
// million as well), read by 刷新. With "sorted" the orders' grid is sorted
// by a click on 订单号's header first (the sort's own time is printed). For
// each: the processor time of one typed letter (the median of those after
// the one that opens the cell's editor), the clock and processor time of
// the save, and the longest stretch the save held the event loop (the
// largest gap between the shots of a 5 ms timer), each the best of three
// rounds after one that warms up, with its ratio to the reference. Over
// the many orders also: the 刷新 that reads them and Ctrl+A in the orders'
// grid, each with the longest the window's loop was held and (刷新) the
// longest its bar stood still.
//
//   QT_QPA_PLATFORM=offscreen bench_order_rows [1m] [sorted]

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "support/clicks.h"
#include "forms/install.h"
#include "forms/multi_forms.h"

#include "shell/main_window.h"
#include "shell/records.h"
#include "shell/session_lists.h"
#include "shell/toolbar.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "core/sys_data.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

using rv::bench::fail;
using rv::bench::say;
using rv::bench::Usage;

void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QStringList& told()
{
    static QStringList texts;
    return texts;
}

struct Figures {
    double letter_cpu_ms = 0;
    double save_ms = 0, save_cpu_ms = 0, held_ms = 0;
};

rv::GridView* grid_of(TF_dbchild* f, const char* table_no)
{
    Ttable_property_rec* t = f->get_table_property(QString::fromLatin1(table_no));
    return t ? TF_dbchild::grid_view(t->grid) : nullptr;
}

int column_of(rv::GridView* view, const char* field)
{
    const auto& columns = view->model()->columns();
    return int(std::find(columns.begin(), columns.end(), view->columnByField(QString::fromLatin1(field)))
               - columns.begin());
}

void click_cell(rv::GridView* view, int row, const char* field)
{
    const int column = column_of(view, field);
    QTableView* table = view->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(view->model()->index(row, column)).center());
    flush();
}

void click(QToolButton* b)
{
    if (!b->isEnabled())
        fail(QStringLiteral("%1 is off").arg(b->objectName()));
    QTest::mouseClick(b, Qt::LeftButton);
    flush();
}

// The sales order opened from the window, as its menu item opens it.
TF_multi_ext3* open_orders(TF_main* main, TDm_Data* dm)
{
    Tprogram_rec* p = main->get_program(QStringLiteral("201"));
    p->program_nm = QStringLiteral("销售订单");
    p->form_name = QStringLiteral("F_201");
    p->form_class = QStringLiteral("TF_multi_ext3");
    p->group_no = QStringLiteral("02");
    p->can_show = p->can_query = p->can_insert = p->can_edit = p->can_delete = p->can_print = true;
    p->data = dm->morvi_sys.scalar(QStringLiteral("select data from p_program_perpty where sys_id=5 and program_no=201"))
                  .toString()
                  .split(u';', Qt::SkipEmptyParts);
    main->open_program(p);
    flush();
    return qobject_cast<TF_multi_ext3*>(main->active_page_form());
}

// 修改 on the last order, its remark typed into in the grid, then 保存.
Figures edit_and_save(TF_main* main, TF_multi_ext3* f, int round)
{
    rv::GridView* grid = grid_of(f, "01");
    if (!grid)
        fail(QStringLiteral("the orders' grid is missing"));
    // The last order (one of the demo's own, after the numbers added):
    // Ctrl+End in the grid.
    click_cell(grid, 0, "REMARK");
    QTest::keyClick(grid->tableView(), Qt::Key_End, Qt::ControlModifier);
    flush();
    const int row = grid->model()->currentRow();
    click_cell(grid, row, "REMARK");
    click(main->tb_main->bt_edit);
    click_cell(grid, row, "REMARK");
    // The next key goes to the cell once the click can no longer be the
    // first of a double-click.
    testsupport::wait_past_double_click(200);
    Figures fig;
    std::vector<double> letters;
    // Each round's text differs from the last: each save writes a change.
    QString typed;
    for (int i = 0; i < 10; ++i)
        typed += QChar(u'a' + (round * 3 + i) % 26);
    for (int i = 0; i < typed.size(); ++i) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            fail(QStringLiteral("nothing has the focus"));
        const Usage u = Usage::now();
        QTest::keyClick(w, typed[i].toLatin1());
        flush();
        // The first letter opens the cell's editor.
        if (i > 0)
            letters.push_back(Usage::now().since(u).cpuMs);
    }
    fig.letter_cpu_ms = rv::bench::median(letters);

    // The window's loop watched while the save runs.
    QElapsedTimer clock;
    qint64 last = 0, held = 0;
    QTimer eye;
    eye.setInterval(5);
    QObject::connect(&eye, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        held = std::max(held, now - last);
        last = now;
    });
    eye.start();
    const Usage u = Usage::now();
    clock.start();
    QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
    const qint64 end = clock.nsecsElapsed();
    const Usage used = Usage::now().since(u);
    eye.stop();
    held = std::max(held, end - last);
    flush();
    fig.save_ms = double(end) / 1e6;
    fig.save_cpu_ms = used.cpuMs;
    fig.held_ms = double(held) / 1e6;
    const QString remark = f->dbc_m->fieldByName(QStringLiteral("REMARK"))->asString();
    if (remark != typed || f->edit_state != es_browse || !told().isEmpty())
        fail(QStringLiteral("round %1: the typing was not saved (%2): %3").arg(round).arg(remark, told().join(u'|')));
    return fig;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool big = app.arguments().contains(QStringLiteral("1m"));
    const bool sorted = app.arguments().contains(QStringLiteral("sorted"));
    QTemporaryDir dir;
    auto lists = rv::bench::open_demo_session(dir);
    TDm_Data* dm = Dm_Data;
    rv::bench::load_metadata_caches(dm);
    // The demo system's settings as the login reads them (its log level).
    load_sys_perpty(QStringLiteral("5"));
    trans_connection_add(QStringLiteral("morvi_sys"), &dm->morvi_sys);
    trans_connection_add(QStringLiteral("morvi_log"), &dm->morvi_log);
    session_clock = QDateTime::currentDateTime();
    install_forms();
    // The demo's orders as documents being worked on, not yet audited.
    dm->morvi_erp.execute(QStringLiteral("update DEMO_ORDER_M set CHECKED=null, CHECK_USER=null, CHECK_DATE=null"));
    rv::msg::set_hook([&](rv::msg::Call& c) {
        told() << c.text;
        return rv::msg::Result::Ok;
    });

    QPointer<TF_main> main = new TF_main;
    main->session_loaded = true;
    session_lists()->load_bill_types();
    main->setWindowState(Qt::WindowNoState);
    main->resize(1300, 800);
    main->show();
    if (!QTest::qWaitForWindowExposed(main))
        fail(QStringLiteral("the window did not show"));
    QApplication::setActiveWindow(main);

    TF_multi_ext3* f = open_orders(main, dm);
    if (!f)
        fail(QStringLiteral("the sales order did not open: ") + told().join(u'|'));
    auto run = [&] {
        const int rows = f->dbc_m->recordCount();
        if (sorted) {
            rv::GridView* orders = grid_of(f, "01");
            QHeaderView* h = orders->tableView()->horizontalHeader();
            const int column = column_of(orders, "DOC_NO");
            const Usage u = Usage::now();
            QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
            flush();
            if (orders->model()->sortColumn() != column)
                fail(QStringLiteral("the click did not sort the orders"));
            say(QStringLiteral("%1 orders sorted by 订单号: %2 ms cpu").arg(rows).arg(Usage::now().since(u).cpuMs, 0, 'f', 0));
            // The next click on the header must not be a double-click.
            testsupport::wait_past_double_click(200);
        }
        // One round first: statement plans and caches warm up.
        edit_and_save(main, f, 0);
        std::vector<Figures> rounds;
        for (int r = 1; r <= 3; ++r)
            rounds.push_back(edit_and_save(main, f, r));
        auto best = [&](double Figures::*m) {
            double v = rounds[0].*m;
            for (const Figures& x : rounds)
                v = std::min(v, x.*m);
            return v;
        };
        Figures fig;
        fig.letter_cpu_ms = best(&Figures::letter_cpu_ms);
        fig.save_ms = best(&Figures::save_ms);
        fig.save_cpu_ms = best(&Figures::save_cpu_ms);
        fig.held_ms = best(&Figures::held_ms);
        return std::make_pair(rows, fig);
    };

    const auto [few, ref] = run();
    say(QStringLiteral("reference, the demo's %1 orders: a letter %2 ms cpu; 保存 %3 ms (cpu %4 ms), loop held %5 ms")
            .arg(few)
            .arg(ref.letter_cpu_ms, 0, 'f', 2)
            .arg(ref.save_ms, 0, 'f', 1)
            .arg(ref.save_cpu_ms, 0, 'f', 1)
            .arg(ref.held_ms, 0, 'f', 1));
    int have = 0;
    for (const int rows : big ? std::vector<int>{100000, 1000000} : std::vector<int>{100000}) {
        // The orders beyond the demo's own, numbered apart from them.
        rv::bench::add_orders(dm, have, rows);
        have = rows;
        // 刷新 reads them, the window's loop and bar watched; then Ctrl+A in
        // the orders' grid.
        double refresh_ms = 0, refresh_held = 0, refresh_bar = 0, select_ms = 0, select_held = 0;
        {
            rv::bench::StillWatch watch;
            QElapsedTimer t;
            t.start();
            watch.start();
            click(main->tb_main->bt_refresh);
            watch.stop();
            refresh_ms = rv::bench::elapsedMs(t);
            refresh_held = watch.loopHeldMs();
            refresh_bar = watch.barStillMs();
        }
        {
            rv::GridView* orders = grid_of(f, "01");
            click_cell(orders, 0, "REMARK");
            rv::bench::StillWatch watch;
            QElapsedTimer t;
            t.start();
            watch.start();
            QTest::keyClick(orders->tableView(), Qt::Key_A, Qt::ControlModifier);
            flush();
            watch.stop();
            select_ms = rv::bench::elapsedMs(t);
            select_held = watch.loopHeldMs();
            if (orders->selectedRecNos().size() < size_t(rows))
                fail(QStringLiteral("Ctrl+A selected %1 rows").arg(orders->selectedRecNos().size()));
            click_cell(orders, 0, "REMARK");
        }
        const auto [shown, fig] = run();
        say(QStringLiteral("orders: %1").arg(shown));
        say(QStringLiteral("  刷新: %1 ms; the loop held at most %2 ms, the bar still at most %3 ms")
                .arg(refresh_ms, 0, 'f', 0)
                .arg(refresh_held, 0, 'f', 0)
                .arg(refresh_bar, 0, 'f', 0));
        say(QStringLiteral("  Ctrl+A in the orders' grid: %1 ms; the loop held at most %2 ms")
                .arg(select_ms, 0, 'f', 0)
                .arg(select_held, 0, 'f', 0));
        say(QStringLiteral("  a typed letter: %1 ms cpu (%2x the reference)")
                .arg(fig.letter_cpu_ms, 0, 'f', 2)
                .arg(fig.letter_cpu_ms / ref.letter_cpu_ms, 0, 'f', 2));
        say(QStringLiteral("  保存: %1 ms (%2x), cpu %3 ms (%4x); the loop held at most %5 ms (%6x)")
                .arg(fig.save_ms, 0, 'f', 1)
                .arg(fig.save_ms / ref.save_ms, 0, 'f', 2)
                .arg(fig.save_cpu_ms, 0, 'f', 1)
                .arg(fig.save_cpu_ms / ref.save_cpu_ms, 0, 'f', 2)
                .arg(fig.held_ms, 0, 'f', 1)
                .arg(fig.held_ms / ref.held_ms, 0, 'f', 2));
    }
    rv::msg::set_hook({});
    delete main.data();
    flush();
    uninstall_forms();
    rv::bench::close_session(lists);
    return 0;
}
