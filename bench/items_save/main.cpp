// bench_items_save: the demo's 产品资料 (program 102) in its main window,
// many new items entered as 数据导入 enters them (each a new row through the
// form's record cycle, its codes looked up, in the import's step) and then
// saved by a click on the toolbar's 保存: the window's own save, in its step
// with the bar, the demo's log level and every check the save makes. Against
// it, in the same run, the same rows (the columns the save writes, as the
// form holds them) written by one prepared INSERT in one transaction; and,
// as a second reference, every row the save wrote (those items, the log's
// master row and its detail rows, one for each value of each new row, read
// back from the log) by prepared INSERTs in one transaction over the three
// databases, committed together as the save commits; and, as the floor the
// log's rows set, the engine alone writing the log's detail rows again by one
// INSERT … SELECT of them. The rows each side
// wrote are deleted again before the next side runs (not timed). Each round
// prints all three; at the end the medians, the ratios (clock and processor
// time of every thread), and the longest the save's bar stood still once
// shown.
//
//   QT_QPA_PLATFORM=offscreen bench_items_save [rows (100000)] [rounds (3)]

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "bench/plain_inserts.h"
#include "forms/install.h"

#include "shell/child.h"
#include "shell/main_window.h"
#include "shell/records.h"
#include "shell/session_lists.h"
#include "shell/toolbar.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "core/sys_data.h"
#include "dataform/dbchild.h"
#include "platform/data/clientdataset.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

using rv::bench::fail;
using rv::bench::median;
using rv::bench::say;
using rv::bench::Usage;

void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The bar as the status bar would show it: when it first showed and the
// longest it then stood on one thing until the step ended.
class BarWatch : public rv::LongStepView {
public:
    BarWatch() : m_before(rv::long_step_view()) { rv::set_long_step_view(this); }
    ~BarWatch() override { rv::set_long_step_view(m_before); }
    void start()
    {
        m_clock.start();
        m_first = m_last = -1;
        m_still = 0;
        m_seen.clear();
        m_moves = 0;
    }
    void stop()
    {
        if (m_last >= 0 && m_clock.nsecsElapsed() - m_last > m_still) {
            m_still = m_clock.nsecsElapsed() - m_last;
            m_still_between = m_seen + QStringLiteral(" → the end");
        }
    }
    // What the bar showed at each end of its longest stand.
    QString stillBetween() const { return m_still_between; }
    double firstMs() const { return double(m_first) / 1e6; }
    double stillMs() const { return double(m_still) / 1e6; }
    int moves() const { return m_moves; }

    void show_step(const QString& what, qint64 done, qint64 total, bool) override
    {
        const QString now = QStringLiteral("%1 %2/%3").arg(what).arg(done).arg(total);
        if (now == m_seen)
            return;
        const qint64 t = m_clock.nsecsElapsed();
        if (m_first < 0) {
            m_first = t;
        } else if (t - m_last > m_still) {
            m_still = t - m_last;
            m_still_between = m_seen + QStringLiteral(" → ") + now;
        }
        m_last = t;
        m_seen = now;
        ++m_moves;
    }
    void end_step() override {}

private:
    rv::LongStepView* m_before;
    QElapsedTimer m_clock;
    qint64 m_first = -1, m_last = -1, m_still = 0;
    int m_moves = 0;
    QString m_seen, m_still_between;
};

// 产品资料 opened from the window as its menu item opens it, with the
// rights to add rows.
TF_dbchild* open_items(TF_main* main)
{
    Tprogram_rec* p = main->get_program(QStringLiteral("102"));
    if (!p)
        fail(QStringLiteral("program 102 is missing"));
    p->program_nm = QStringLiteral("产品资料");
    p->form_name = QStringLiteral("F_102");
    p->form_class = QStringLiteral("TF_one_Cxgrid");
    p->group_no = QStringLiteral("01");
    p->can_show = p->can_query = p->can_insert = p->can_edit = p->can_delete = true;
    main->open_program(p);
    flush();
    return qobject_cast<TF_dbchild*>(main->active_page_form());
}

// The rows as the import enters them, in its step: a new row through the
// record cycle (its defaults and stamps), its cells as texts, its codes
// looked up; past the first hundred the grid is no longer told of each.
void enter_items(TF_dbchild* f, int rows, int round)
{
    Ttable_property_rec* t = f->get_table_property(QStringLiteral("01"));
    rv::ClientDataset* ds = t->dataset;
    f->set_cur_table(t);
    rv::LongStep step(QStringLiteral("正在导入"));
    bool suspended = false;
    for (int i = 0; i < rows; ++i) {
        set_edit_state(f, es_insert);
        if (!f->record_insert())
            fail(QStringLiteral("row %1 was not inserted").arg(i));
        ds->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("M%1-%2").arg(round).arg(i, 6, 10, QLatin1Char('0')));
        ds->findField(QStringLiteral("ITEM_NM"))->setAsString(QStringLiteral("导入产品%1").arg(i));
        ds->findField(QStringLiteral("PRICE"))->setAsString(QString::number(i % 97 + 1) + QStringLiteral(".5"));
        ds->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("第%1行").arg(i));
        QString refused;
        if (!f->look_up_written_codes(*ds, refused))
            fail(QStringLiteral("row %1 refused: %2").arg(i).arg(refused));
        ds->post();
        step.progress(i, rows);
        if (i > 99 && !suspended) {
            ds->disableControls();
            suspended = true;
        }
    }
    if (suspended)
        ds->enableControls();
}

// The rows a save wrote to one table of the log, read back.
rv::bench::Rows log_rows(rv::db::Connection& log, const QString& table, const QStringList& columns, qint64 after)
{
    rv::bench::Rows r;
    r.table = table;
    r.columns = columns;
    r.conn = &log;
    rv::db::Statement st(&log);
    st.setSql(QStringLiteral("select ") + columns.join(u',') + QStringLiteral(" from ") + table
              + QStringLiteral(" where LOG_SEQ > %1 order by LOG_SEQ").arg(after));
    st.execute();
    while (st.fetch()) {
        QVariantList v;
        for (int i = 0; i < columns.size(); ++i)
            v << st.value(i);
        r.values.push_back(v);
    }
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = std::max(1, args.size() > 1 ? args[1].toInt() : 100000);
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 3);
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
    QStringList told;
    rv::msg::set_hook([&](rv::msg::Call& c) {
        told << c.text;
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
    TF_dbchild* f = open_items(main);
    if (!f)
        fail(QStringLiteral("产品资料 did not open: ") + told.join(u'|'));
    Ttable_property_rec* table = f->get_table_property(QStringLiteral("01"));
    const qint64 items_before = dm->morvi_erp.scalar(QStringLiteral("select count(*) from DEMO_ITEM")).toLongLong();
    const QString log_count = QStringLiteral("select (select count(*) from P_SYS_LOGM) + (select count(*) from P_SYS_LOGD) from rdb$database");
    const QString last_seq = QStringLiteral("select coalesce(max(LOG_SEQ), 0) from %1");
    const QStringList logm_columns = QStringList{"LOG_ID", "SYS_ID", "DATABASE_NO", "USER_NO", "USER_NM", "OPR_DATETIME",
                                                 "PROGRAM_NO", "TABLE_NO", "OPR_TYPE", "LEVEL", "HOST_IP", "HOST_NAME",
                                                 "BILL_TYPE", "BILL_NO", "CHECK_ID", "OPR_DATE"};
    const QStringList logd_columns = QStringList{"LOG_ID", "OPR_DATETIME", "SYS_ID", "PROGRAM_NO", "TABLE_NO",
                                                 "FIELD_NAME", "OLD_VALUE", "NEW_VALUE", "USER_NO"};

    std::vector<double> ours_ms, ours_cpu, plain_ms, plain_cpu, all_ms, all_cpu, still_ms, first_ms, engine_ms, engine_cpu;
    for (int r = 1; r <= rounds; ++r) {
        enter_items(f, rows, r);
        flush();
        const std::vector<rv::bench::Rows> reference{rv::bench::rows_of(table->dataset, table->table_name, false)};
        if (reference[0].values.size() < size_t(rows))
            fail(QStringLiteral("the rows were not entered"));
        // The import leaves 保存 to the user.
        if (!main->tb_main->bt_save->isEnabled())
            set_button_state(f, es_insert);
        const qint64 log_before = dm->morvi_log.scalar(log_count).toLongLong();
        const qint64 logm_seq = dm->morvi_log.scalar(last_seq.arg(QStringLiteral("P_SYS_LOGM"))).toLongLong();
        const qint64 logd_seq = dm->morvi_log.scalar(last_seq.arg(QStringLiteral("P_SYS_LOGD"))).toLongLong();
        BarWatch bar;
        told.clear();
        QElapsedTimer t;
        t.start();
        bar.start();
        Usage u = Usage::now();
        QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
        const Usage used = Usage::now().since(u);
        const double ms = rv::bench::elapsedMs(t);
        bar.stop();
        flush();
        const qint64 saved = dm->morvi_erp.scalar(QStringLiteral("select count(*) from DEMO_ITEM")).toLongLong() - items_before;
        if (saved != rows || f->edit_state != es_browse)
            fail(QStringLiteral("round %1: %2 rows saved: %3").arg(r).arg(saved).arg(told.join(u'|')));
        const qint64 logged = dm->morvi_log.scalar(log_count).toLongLong() - log_before;
        const rv::bench::Rows logm = log_rows(dm->morvi_log, QStringLiteral("P_SYS_LOGM"), logm_columns, logm_seq);
        const rv::bench::Rows logd = log_rows(dm->morvi_log, QStringLiteral("P_SYS_LOGD"), logd_columns, logd_seq);
        if (qint64(logm.values.size() + logd.values.size()) != logged)
            fail(QStringLiteral("the log rows were not read back"));
        // The engine alone writing the same detail rows: one INSERT … SELECT
        // of them, the read of the rows it copies included, committed.
        const QString cols = logd_columns.join(u',');
        QElapsedTimer te;
        te.start();
        Usage ue = Usage::now();
        dm->morvi_log.execute(QStringLiteral("insert into P_SYS_LOGD (%1) select %1 from P_SYS_LOGD where LOG_SEQ > %2 order by LOG_SEQ")
                                  .arg(cols)
                                  .arg(logd_seq));
        engine_cpu.push_back(Usage::now().since(ue).cpuMs);
        engine_ms.push_back(rv::bench::elapsedMs(te));
        const auto drop_log = [&] {
            dm->morvi_log.execute(QStringLiteral("delete from P_SYS_LOGD where LOG_SEQ > %1").arg(logd_seq));
            dm->morvi_log.execute(QStringLiteral("delete from P_SYS_LOGM where LOG_SEQ > %1").arg(logm_seq));
        };
        drop_log();
        ours_ms.push_back(ms);
        ours_cpu.push_back(used.cpuMs);
        still_ms.push_back(bar.stillMs());
        first_ms.push_back(bar.firstMs());
        dm->morvi_erp.execute(QStringLiteral("delete from DEMO_ITEM where ITEM_NO starting with 'M%1-'").arg(r));
        // Only the new rows, as the plain inserts write them.
        std::vector<rv::bench::Rows> plain_rows = reference;
        auto& values = plain_rows[0].values;
        const int key = int(plain_rows[0].columns.indexOf(QStringLiteral("ITEM_NO")));
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&](const QVariantList& v) { return !v[key].toString().startsWith(QStringLiteral("M%1-").arg(r)); }),
                     values.end());
        t.restart();
        u = Usage::now();
        rv::bench::insert_plain(dm, plain_rows, QString());
        const Usage plain_used = Usage::now().since(u);
        plain_ms.push_back(rv::bench::elapsedMs(t));
        plain_cpu.push_back(plain_used.cpuMs);
        dm->morvi_erp.execute(QStringLiteral("delete from DEMO_ITEM where ITEM_NO starting with 'M%1-'").arg(r));
        // Every row the save wrote.
        t.restart();
        u = Usage::now();
        rv::bench::insert_plain(dm, {plain_rows[0], logm, logd}, QString());
        const Usage all_used = Usage::now().since(u);
        all_ms.push_back(rv::bench::elapsedMs(t));
        all_cpu.push_back(all_used.cpuMs);
        dm->morvi_erp.execute(QStringLiteral("delete from DEMO_ITEM where ITEM_NO starting with 'M%1-'").arg(r));
        drop_log();
        say(QStringLiteral("round %1: 保存 %2 ms (cpu %3 ms, %4 log rows), bar first at %5 ms, then still at most %6 ms "
                           "(%7 moves: %12); plain %8 ms (cpu %9 ms); with the log's rows %10 ms (cpu %11 ms); "
                           "the engine alone copying the log's detail rows %13 ms (cpu %14 ms)")
                .arg(r)
                .arg(ms, 0, 'f', 0)
                .arg(used.cpuMs, 0, 'f', 0)
                .arg(logged)
                .arg(bar.firstMs(), 0, 'f', 0)
                .arg(bar.stillMs(), 0, 'f', 0)
                .arg(bar.moves())
                .arg(plain_ms.back(), 0, 'f', 0)
                .arg(plain_cpu.back(), 0, 'f', 0)
                .arg(all_ms.back(), 0, 'f', 0)
                .arg(all_cpu.back(), 0, 'f', 0)
                .arg(bar.stillBetween())
                .arg(engine_ms.back(), 0, 'f', 0)
                .arg(engine_cpu.back(), 0, 'f', 0));
        // The page reads its rows again, as after a save and a refresh.
        f->dbc_m->close();
        f->dbc_m->open();
        flush();
    }
    const double o = median(ours_ms), p = median(plain_ms);
    say(QStringLiteral("产品资料 保存 of %1 imported rows: %2 ms, processor %3 ms (median of %4)")
            .arg(rows)
            .arg(o, 0, 'f', 0)
            .arg(median(ours_cpu), 0, 'f', 0)
            .arg(rounds));
    say(QStringLiteral("plain prepared inserts, same rows, one transaction: %1 ms, processor %2 ms")
            .arg(p, 0, 'f', 0)
            .arg(median(plain_cpu), 0, 'f', 0));
    say(QStringLiteral("ratio 保存 / plain: clock %1, processor %2 (target <= 3)")
            .arg(o / p, 0, 'f', 2)
            .arg(median(ours_cpu) / median(plain_cpu), 0, 'f', 2));
    const double a = median(all_ms);
    say(QStringLiteral("plain prepared inserts of every row the save wrote (the log's too), one transaction: %1 ms, processor %2 ms")
            .arg(a, 0, 'f', 0)
            .arg(median(all_cpu), 0, 'f', 0));
    say(QStringLiteral("ratio 保存 / every row the save wrote: clock %1, processor %2")
            .arg(o / a, 0, 'f', 2)
            .arg(median(ours_cpu) / median(all_cpu), 0, 'f', 2));
    const double e = median(engine_ms);
    say(QStringLiteral("the engine alone writing the log's detail rows (INSERT … SELECT of them, one statement): %1 ms, processor %2 ms, "
                       "%3 / %4 of the plain inserts: the floor the log's rows set under the save")
            .arg(e, 0, 'f', 0)
            .arg(median(engine_cpu), 0, 'f', 0)
            .arg(e / p, 0, 'f', 2)
            .arg(median(engine_cpu) / median(plain_cpu), 0, 'f', 2));
    say(QStringLiteral("the bar stood still at most %1 ms once shown (worst round %2 ms; target < 1000)")
            .arg(median(still_ms), 0, 'f', 0)
            .arg(*std::max_element(still_ms.begin(), still_ms.end()), 0, 'f', 0));
    rv::msg::set_hook({});
    delete main.data();
    flush();
    uninstall_forms();
    rv::bench::close_session(lists);
    return 0;
}
