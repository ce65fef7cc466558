// Long work in a window that goes on answering: the demo's programs opened
// from their menu items, 刷新 clicked, on a business database holding tens
// of thousands of orders. While a step runs, a timer of the test looks at
// the window: the hourglass, the status bar's progress bar and its count,
// the session clock running on. The stop button and Esc stop a refresh, and
// the page keeps the rows it had; they stop a grid's export too, which then
// leaves no file.

#include "dataform/record_fixture.h"
#include "dataform/script_fixture.h"

#include "forms/install.h"
#include "forms/multi_forms.h"
#include "forms/params.h"
#include "forms/report_forms.h"

#include "shell/main_window.h"
#include "shell/menu.h"
#include "shell/status.h"
#include "shell/toolbar.h"

#include "core/globals.h"
#include "platform/grid/grid_view.h"
#include "platform/report/file_choice.h"
#include "platform/sys/long_step.h"
#include "script/object_store.h"

#include "support/python_workbooks.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// What the test's timer saw of the window while a step ran.
struct Tseen {
    int looks = 0;         // timer shots
    int hourglass = 0;     // of them with the wait cursor
    int bar_shown = 0;     // of them with the main progress bar on view
    QList<int> counts;     // the bar's distinct positions, in order
    int clock_ticks = 0;   // the session clock's timer shots
    int clock_paints = 0;  // the clock's panel painted
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class LongSteps : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        install_forms();
        // The session's values as the login leaves them; the report's
        // "init" runs a stored script procedure.
        global_params << S("sys_id=5") << S("user_no=admin");
        testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("01"));
        main = new TF_main;
        main->session_loaded = true;
        session_lists()->load_bill_types();
        main->setWindowState(Qt::WindowNoState);
        main->resize(1300, 800);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        QApplication::setActiveWindow(main);
        // The bar and the repainting start at once here, not after 2 s: the
        // steps of a test's database are short.
        old_delay = rv::LongStep::set_delay(0);
        // The clock runs fast, so that a short step sees it tick.
        main->sttb_m->Timer2.setInterval(10);
        main->sttb_m->Timer2.start();
    }

    void TearDown() override
    {
        rv::LongStep::set_delay(old_delay);
        delete main.data();
        flush();
        testsupport::stop_script_engine();
        uninstall_forms();
        RecordTest::TearDown();
    }

    // Orders copied from the demo's first one, each with its lines, under
    // numbers of their own starting at `from`.
    // The columns of a table that a copy of its row takes over: all but the
    // key and those computed.
    QString copied_columns(const char* table, const char* key)
    {
        return dm->morvi_erp
            .scalar(S("select list(trim(r.rdb$field_name), ',') from rdb$relation_fields r "
                      "join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                      "where r.rdb$relation_name = '%1' and r.rdb$field_name <> '%2' "
                      "and f.rdb$computed_blr is null")
                        .arg(QString::fromLatin1(table), QString::fromLatin1(key)))
            .toString();
    }

    void add_orders(int from, int count)
    {
        const QString m = copied_columns("DEMO_ORDER_M", "DOC_NO");
        const QString d = copied_columns("DEMO_ORDER_D", "DOC_NO");
        erp_exec(S("execute block as declare i integer = %1; declare n varchar(11); begin "
                   "while (i < %2) do begin n = 'SX' || lpad(i, 9, '0'); "
                   "insert into demo_order_m (doc_no, %3) select :n, %3 from demo_order_m where doc_no = 'SO260001'; "
                   "insert into demo_order_d (doc_no, %4) select :n, %4 from demo_order_d where doc_no = 'SO260001'; "
                   "i = i + 1; end end")
                     .arg(from)
                     .arg(from + count)
                     .arg(m, d));
    }

    // Products copied from the demo's first one under numbers of their own.
    void add_items(int count)
    {
        const QString c = copied_columns("DEMO_ITEM", "ITEM_NO");
        erp_exec(S("execute block as declare i integer = 0; begin "
                   "while (i < %1) do begin "
                   "insert into demo_item (item_no, %2) select 'PX' || lpad(:i, 9, '0'), %2 from demo_item "
                   "where item_no = 'P001'; "
                   "i = i + 1; end end")
                     .arg(count)
                     .arg(c));
    }

    // The demo's program as the login lists it, with its menu item.
    QAction* menu_item(const char* no)
    {
        Tprogram_rec* p = main->get_program(S(no));
        if (!p)
            return nullptr;
        const QString where = S(" from p_program_perpty where sys_id=5 and program_no=%1").arg(S(no));
        p->program_nm = dm->morvi_sys.scalar(S("select program_nm") + where).toString();
        p->form_class = dm->morvi_sys.scalar(S("select form_class") + where).toString().trimmed();
        p->group_no = dm->morvi_sys.scalar(S("select group_no") + where).toString().trimmed();
        p->data = dm->morvi_sys.scalar(S("select data") + where).toString().split(u';', Qt::SkipEmptyParts);
        p->form_name = S("F_") + S(no);
        p->can_show = p->can_query = p->can_edit_rpt = p->can_print = true;
        p->can_insert = p->can_edit = p->can_delete = true;
        Tprogram_rec* group = main->get_program(S("200"));
        if (!group)
            return nullptr;
        group->program_nm = S("销售管理");
        group->parent_no = cur_sys_id;
        p->parent_no = S("200");
        if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
            fill_caches();
        return add_program_menu(main->m_main, *main->program_list, p, cur_sys_id,
                                [this](QAction* a) { main->M_Menuclick(a); });
    }

    enum Tstop { by_button, by_escape };
    // The user's stop: the status bar's button, or Esc where the focus is.
    void stop_step(Tstop how)
    {
        if (how == by_button) {
            ASSERT_TRUE(main->sttb_m->bt_stop->isVisible());
            QTest::mouseClick(main->sttb_m->bt_stop, Qt::LeftButton);
        } else {
            QWidget* w = QApplication::focusWidget();
            QTest::keyClick(w ? w : main.data(), Qt::Key_Escape);
        }
    }

    // 销售订单 opened from its menu item; nullptr where it did not open.
    TF_multi_ext3* open_orders()
    {
        QAction* item = menu_item("201");
        if (!item)
            return nullptr;
        item->trigger();
        flush();
        return qobject_cast<TF_multi_ext3*>(main->active_page_form());
    }

    // Runs what the user does while a timer of the test looks at the window
    // every few milliseconds; `look` may act on what it sees.
    Tseen watch(const std::function<void()>& user, const std::function<void(const Tseen&)>& look = {})
    {
        Tseen seen;
        PaintCounter painted;
        QLabel* clock = main->sttb_m->panel(4);
        QProgressBar* bar = main->sttb_m->pb_main;
        auto ticks = QObject::connect(&main->sttb_m->Timer2, &QTimer::timeout, [&] { ++seen.clock_ticks; });
        QTimer eye;
        eye.setInterval(5);
        QObject::connect(&eye, &QTimer::timeout, [&] {
            ++seen.looks;
            const QCursor* c = QApplication::overrideCursor();
            if (c && c->shape() == Qt::WaitCursor)
                ++seen.hourglass;
            if (bar->isVisible()) {
                ++seen.bar_shown;
                if (seen.counts.isEmpty() || seen.counts.last() != bar->value())
                    seen.counts << bar->value();
            }
            seen.clock_paints = painted.paints;
            if (look)
                look(seen);
        });
        // Only what happens inside the step counts.
        flush();
        seen.clock_ticks = 0;
        clock->installEventFilter(&painted);
        eye.start();
        user();
        eye.stop();
        clock->removeEventFilter(&painted);
        QObject::disconnect(ticks);
        return seen;
    }

    int rows_of(TF_dbchild* f) { return f->dbc_m->recordCount(); }

    rvs::ObjectStore store;
    QPointer<TF_main> main;
    int old_delay = 1000;
};

// Each program opened from its menu item reads long: the hourglass, the
// bar on view (counting the rows read, or busy while one statement of the
// report's "init" fills its table), and the clock running on and painted.
TEST_F(LongSteps, OpeningAProgramFromItsMenuShowsTheHourglassTheBarAndTheRunningClock)
{
    add_orders(0, 30000);
    struct Tcase {
        const char* no;
        bool counts; // the bar counts the rows read
    };
    for (const Tcase& c : {Tcase{"201", true}, Tcase{"205", false}}) {
        SCOPED_TRACE(c.no);
        QAction* item = menu_item(c.no);
        ASSERT_NE(item, nullptr);
        const Tseen seen = watch([&] { item->trigger(); });
        auto* f = qobject_cast<TF_dbchild*>(main->active_page_form());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->program, main->get_program(S(c.no)));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_GT(seen.looks, 1);
        EXPECT_EQ(seen.hourglass, seen.looks);
        EXPECT_GT(seen.bar_shown, 0);
        EXPECT_GT(seen.clock_ticks, 1);
        EXPECT_GT(seen.clock_paints, 0);
        if (c.counts) {
            // Each table read counts from its start: the bar moved on
            // while the orders were read.
            bool moved = false;
            for (qsizetype i = 1; i < seen.counts.size(); ++i)
                moved = moved || seen.counts[i] > seen.counts[i - 1];
            EXPECT_TRUE(moved) << seen.counts.size();
            EXPECT_GT(rows_of(f), 30000);
        }
        // Over: the cursor, the bar and the stop button are gone.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
        EXPECT_FALSE(main->sttb_m->bt_stop->isVisible());
    }
    // The report's table was filled from the orders added.
    EXPECT_EQ(dm->morvi_erp.scalar(S("select orders from demo_sales_sum where cust_no='C001'")).toInt(), 30001);
}

// 刷新 on many orders, stopped by the status bar's button or by Esc: the
// page keeps the rows and the current order it had, says nothing, and the
// window's other buttons took no clicks meanwhile. Not stopped, it reads
// the orders added since.
TEST_F(LongSteps, AStoppedRefreshLeavesThePageAsItWas)
{
    add_orders(0, 30000);
    auto* f = open_orders();
    ASSERT_NE(f, nullptr);
    const int before = rows_of(f);
    ASSERT_GT(before, 30000);
    ASSERT_TRUE(f->dbc_m->locate(S("DOC_NO"), S("SX000012345")));
    add_orders(30000, 50);

    int other_clicks = 0;
    QObject::connect(main->tb_main->bt_query, &QToolButton::clicked, [&] { ++other_clicks; });
    for (Tstop how : {by_button, by_escape}) {
        SCOPED_TRACE(how == by_button ? "button" : "Esc");
        bool asked = false;
        const Tseen seen = watch([&] { QTest::mouseClick(main->tb_main->bt_refresh, Qt::LeftButton); },
                                 [&](const Tseen& s) {
                                     if (asked || s.bar_shown == 0)
                                         return;
                                     asked = true;
                                     // A click elsewhere waits for the step.
                                     QTest::mouseClick(main->tb_main->bt_query, Qt::LeftButton);
                                     stop_step(how);
                                 });
        flush();
        EXPECT_TRUE(asked);
        EXPECT_GT(seen.hourglass, 0);
        EXPECT_EQ(rows_of(f), before);
        EXPECT_EQ(f->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed(), S("SX000012345"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(other_clicks, 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
        EXPECT_FALSE(main->sttb_m->bt_stop->isVisible());
    }

    QTest::mouseClick(main->tb_main->bt_refresh, Qt::LeftButton);
    flush();
    EXPECT_EQ(rows_of(f), before + 50);
    EXPECT_EQ(f->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed(), S("SX000012345"));
}

// 查询's dialog confirmed on many orders and stopped with Esc: the page
// keeps the rows read with the conditions before.
TEST_F(LongSteps, AStoppedQueryKeepsTheRowsReadBefore)
{
    add_orders(0, 30000);
    auto* f = open_orders();
    ASSERT_NE(f, nullptr);
    const int before = rows_of(f);
    ASSERT_GT(before, 30000);
    add_orders(30000, 50);

    // The dialog is confirmed from its own loop; should it stay, it is
    // closed after a while, which fails the test rather than hanging it.
    bool confirmed = false;
    bool asked = false;
    int dialog_looks = 0;
    const Tseen seen = watch([&] { QTest::mouseClick(main->tb_main->bt_query, Qt::LeftButton); },
                             [&](const Tseen& s) {
                                 if (auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
                                     d && !rv::LongStep::running()) {
                                     if (++dialog_looks > 2000) {
                                         d->bt_closeClick();
                                         return;
                                     }
                                     if (!confirmed) {
                                         confirmed = true;
                                         QTimer::singleShot(0, d, [d] { QTest::mouseClick(d->bt_OK, Qt::LeftButton); });
                                     }
                                     return;
                                 }
                                 if (asked || s.bar_shown == 0)
                                     return;
                                 asked = true;
                                 stop_step(by_escape);
                             });
    flush();
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(asked);
    EXPECT_GT(seen.hourglass, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(rows_of(f), before);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Opening a program stopped on its way leaves no page behind, says nothing
// and leaves the window as it was: 订单汇总报表 stopped with Esc while it
// reads or while the engine runs the fill of the report's table (the stop
// cancels that statement, and the script running it ends with the step, not
// with an error of its own) on a window with no page, whose toolbar stays
// off and whose navigation map comes back; 销售订单 stopped by the button
// while it reads its orders, over the report's page, which keeps its page
// and its buttons.
TEST_F(LongSteps, AStoppedOpenLeavesTheWindowAsItWas)
{
    add_orders(0, 30000);
    // The navigation map on view, as the login leaves it.
    main->F_navigate = new QWidget(main->pnl_left);
    main->open_splitter();
    auto enabled = [&] {
        QStringList on;
        for (QToolButton* b : main->tb_main->document_buttons())
            if (b->isEnabled())
                on << b->objectName();
        return on;
    };
    struct Tcase {
        const char* no;
        Tstop how;
    };
    for (const Tcase& c : {Tcase{"205", by_escape}, Tcase{"201", by_button}}) {
        SCOPED_TRACE(c.no);
        QAction* item = menu_item(c.no);
        ASSERT_NE(item, nullptr);
        const int pages = main->pg_main->count();
        const QStringList buttons = enabled();
        const bool map = main->splitter_open();
        TF_child* const current = main->active_page_form();
        bool asked = false;
        watch([&] { item->trigger(); },
              [&](const Tseen& s) {
                  if (!asked && s.bar_shown > 0) {
                      asked = true;
                      stop_step(c.how);
                  }
              });
        flush();
        EXPECT_TRUE(asked);
        EXPECT_EQ(main->pg_main->count(), pages);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(enabled(), buttons);
        EXPECT_EQ(main->splitter_open(), map);
        EXPECT_EQ(main->pnl_left->isVisible(), map);
        EXPECT_EQ(main->active_page_form(), current);
        // 查询, 刷新 and 打印 clicked: off with no page, they do nothing.
        if (!current)
            for (QToolButton* b : {main->tb_main->bt_query, main->tb_main->bt_refresh, main->tb_main->bt_print}) {
                QTest::mouseClick(b, Qt::LeftButton);
                flush();
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << b->objectName().toStdString();
                EXPECT_EQ(main->pg_main->count(), pages);
                EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            }
        // Asked again, it opens.
        item->trigger();
        flush();
        EXPECT_EQ(main->pg_main->count(), pages + 1);
        auto* f = qobject_cast<TF_dbchild*>(main->active_page_form());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->program, main->get_program(S(c.no)));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_FALSE(main->splitter_open());
    }
}

// 销售订单 opened, closed from the toolbar, then opened again with Esc
// pressed while it reads its orders, then opened once more: this last
// opening lays its page out as the first did, its orders grid as wide.
TEST_F(LongSteps, AnOpeningStoppedWithEscLeavesTheNextOneWhole)
{
    add_orders(0, 30000);
    auto orders_width = [](TF_dbchild* f) {
        rv::GridView* v = f ? TF_dbchild::grid_view(f->get_table_property(S("01"))->grid) : nullptr;
        return v ? v->width() : -1;
    };
    TF_multi_ext3* f = open_orders();
    ASSERT_NE(f, nullptr);
    const int whole = orders_width(f);
    ASSERT_GT(whole, 300);
    // Closed and freed (Ctrl with 退出), so that the next opening builds the page anew.
    QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton, Qt::ControlModifier);
    flush();
    ASSERT_EQ(main->pg_main->count(), 0);
    QAction* item = menu_item("201");
    ASSERT_NE(item, nullptr);
    bool asked = false;
    watch([&] { item->trigger(); },
          [&](const Tseen& s) {
              if (!asked && s.bar_shown > 0) {
                  asked = true;
                  stop_step(by_escape);
              }
          });
    flush();
    ASSERT_TRUE(asked);
    ASSERT_EQ(main->pg_main->count(), 0);
    f = open_orders();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(orders_width(f), whole);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// 产品资料 opened by the order's toolbar button (an extension of the
// order's: a window of its own, not a page the menu opens) over many
// products reads them as a program opened from its menu does: the
// hourglass, the bar counting the rows read, the clock running on. Stopped
// with Esc, it leaves no window and says nothing; asked again, it opens
// with every product.
TEST_F(LongSteps, AProgramWindowAnExtensionOpensReadsInAStep)
{
    add_items(30000);
    const int items = dm->morvi_erp.scalar(S("select count(*) from demo_item")).toInt();
    ASSERT_GT(items, 30000);
    ASSERT_NE(menu_item("102"), nullptr);
    TF_multi_ext3* order = open_orders();
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(main->tb_main->bt_extend3->text(), S("产品资料"));
    auto opened = [&] {
        TF_dbchild* window = nullptr;
        for (TF_child* c : order->findChildren<TF_child*>())
            if (c->isWindow() && c->isVisible())
                window = qobject_cast<TF_dbchild*>(c);
        return window;
    };
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        bool asked = false;
        const Tseen seen = watch([&] { QTest::mouseClick(main->tb_main->bt_extend3, Qt::LeftButton); },
                                 [&](const Tseen& s) {
                                     if (stop && !asked && s.bar_shown > 0) {
                                         asked = true;
                                         stop_step(by_escape);
                                     }
                                 });
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_GT(seen.hourglass, 0);
        EXPECT_GT(seen.bar_shown, 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
        TF_dbchild* window = opened();
        if (stop) {
            EXPECT_TRUE(asked);
            EXPECT_EQ(window, nullptr);
        } else {
            EXPECT_GT(seen.clock_ticks, 1);
            bool moved = false;
            for (qsizetype i = 1; i < seen.counts.size(); ++i)
                moved = moved || seen.counts[i] > seen.counts[i - 1];
            EXPECT_TRUE(moved) << seen.counts.size();
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->program, main->get_program(S("102")));
            EXPECT_EQ(rows_of(window), items);
            window->close();
            flush();
        }
    }
}

// Shift with 打印 exports the order list's grid to a workbook, a long step
// on many orders. Stopped by the status bar's button or by Esc, it leaves no
// file and says nothing, and the page keeps its rows; not stopped, the
// workbook holds the captions and every order.
TEST_F(LongSteps, AStoppedExportLeavesNoFile)
{
    add_orders(0, 30000);
    auto* f = open_orders();
    ASSERT_NE(f, nullptr);
    const int before = rows_of(f);
    ASSERT_GT(before, 30000);
    ASSERT_TRUE(f->dbc_m->locate(S("DOC_NO"), S("SX000012345")));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString chosen;
    int asked_for_file = 0;
    // The save dialog answered with the workbook type and the test's file.
    rv::report::set_file_choice_hook([&](bool save, const QString&, const QString& filter, QString* selected) {
        ++asked_for_file;
        if (selected)
            *selected = filter.split(S(";;")).first();
        return save ? chosen : QString();
    });
    // Shift held while 打印 is clicked.
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
    auto restore = qScopeGuard([] {
        rv::report::set_file_choice_hook({});
        TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    });
    auto shift_print = [&] { QTest::mouseClick(main->tb_main->bt_print, Qt::LeftButton, Qt::ShiftModifier); };

    for (Tstop how : {by_button, by_escape}) {
        SCOPED_TRACE(how == by_button ? "button" : "Esc");
        chosen = dir.filePath(how == by_button ? S("按钮停止.xlsx") : S("Esc停止.xlsx"));
        asked_for_file = 0;
        bool asked = false;
        const Tseen seen = watch(shift_print, [&](const Tseen& s) {
            if (asked || s.bar_shown == 0)
                return;
            asked = true;
            stop_step(how);
        });
        flush();
        EXPECT_EQ(asked_for_file, 1);
        EXPECT_TRUE(asked);
        EXPECT_GT(seen.hourglass, 0);
        EXPECT_FALSE(QFileInfo::exists(chosen));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
        EXPECT_FALSE(main->sttb_m->bt_stop->isVisible());
        EXPECT_EQ(rows_of(f), before);
        EXPECT_EQ(f->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed(), S("SX000012345"));
    }

    // Not stopped: the bar counted the rows written, and the workbook has
    // the grid's captions and one row per order.
    chosen = dir.filePath(S("订单.xlsx"));
    const Tseen seen = watch(shift_print);
    flush();
    EXPECT_GT(seen.bar_shown, 0);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
    ASSERT_TRUE(QFileInfo::exists(chosen));
    QStringList captions;
    QString doc_caption;
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(S("01"))->grid);
    ASSERT_NE(view, nullptr);
    for (const rv::GridColumn* c : view->orderedColumns()) {
        if (!c->visible || (c->band && !c->band->visible) || c->editor == rv::EditorKind::Image)
            continue;
        captions << c->caption;
        if (c->fieldName.compare(S("DOC_NO"), Qt::CaseInsensitive) == 0)
            doc_caption = c->caption;
    }
    ASSERT_FALSE(doc_caption.isEmpty());
    const QStringList out = testsupport::run_python(S("import sys, openpyxl\n"
                                                      "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active\n"
                                                      "rows = ws.iter_rows(values_only=True)\n"
                                                      "head = list(next(rows))\n"
                                                      "print('|'.join(str(h) for h in head))\n"
                                                      "at = head.index(sys.argv[2])\n"
                                                      "n = 0\n"
                                                      "added = set()\n"
                                                      "for r in rows:\n"
                                                      "    n += 1\n"
                                                      "    if str(r[at]).startswith('SX'):\n"
                                                      "        added.add(r[at])\n"
                                                      "print(n)\n"
                                                      "print(len(added))\n"),
                                                    {chosen, doc_caption})
                                .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 3) << out.join(u'\n').toStdString();
    EXPECT_EQ(out[0], captions.join(u'|'));
    EXPECT_EQ(out[1].toInt(), before);
    EXPECT_EQ(out[2].toInt(), 30000);
    EXPECT_EQ(rows_of(f), before);
}

} // namespace
