// The sales order (TF_multi_ext3) used as a user uses it: docked in a main
// window, its rows chosen by mouse, the toolbar's buttons clicked and the
// cells of the detail grid typed into with key presses, on databases of the
// test's own. What the toolbar leaves behind is read back from the business
// and log databases.

#include "dataform/record_fixture.h"
#include "dataform/script_fixture.h"

#include "forms/carddata_format.h"
#include "forms/dbextend.h"
#include "forms/erp_forms.h"
#include "forms/import.h"
#include "forms/float_forms.h"
#include "forms/input_barcode.h"
#include "forms/install.h"
#include "forms/multi_forms.h"
#include "forms/params.h"
#include "forms/report_set.h"

#include "shell/main_window.h"
#include "shell/menu.h"
#include "core/helpers_ui.h"
#include "shell/select_dialog.h"
#include "shell/session_lists.h"
#include "shell/status.h"

#include "core/globals.h"
#include "core/login_checks.h"
#include "shell/toolbar.h"

#include "core/dm_report.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/report/file_choice.h"
#include "platform/report/preview.h"
#include "platform/report/print_dialog.h"
#include "report/install.h"
#include "platform/sys/long_step.h"
#include "platform/sys/text_util.h"

#include "script/object_store.h"

#include "support/crafted_workbooks.h"
#include "core/oplog.h"
#include "support/child_test.h"
#include "support/clicks.h"
#include "support/peak_memory.h"
#include "support/python_workbooks.h"

#include <QApplication>
#include <QListWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QDialog>
#include <QPushButton>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QWindow>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QAction>
#include <QContextMenuEvent>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include <csignal>
#include <sys/resource.h>

namespace {

class DocumentWindow : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        install_forms();
        main = new TF_main;
        // The session lists are the window's own; the tests load what they read.
        main->session_loaded = true;
        session_lists()->load_bill_types();
        dm->dbc_cmsnx.close();
        dm->dbc_cmsnx.params().setValue(S("nx001"), QString());
        dm->dbc_cmsnx.params().setValue(S("nx002"), QString());
        dm->dbc_cmsnx.open();
        main->setWindowState(Qt::WindowNoState);
        main->resize(1300, 800);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        QApplication::setActiveWindow(main);
    }

    void TearDown() override
    {
        delete main.data();
        flush();
        uninstall_forms();
        RecordTest::TearDown();
    }

    // A new order from the toolbar with the customer typed into its edit
    // control; the control is returned for further typing.
    QLineEdit* new_order_for_customer(TF_multi_ext3* f, const QString& customer_no)
    {
        click_row(view_of(f, "01"), 0);
        click(main->tb_main->bt_insert);
        auto* customer = f->findChild<QLineEdit*>(S("dedt_CUST_NO"));
        if (!customer)
            return nullptr;
        customer->setFocus(Qt::MouseFocusReason);
        customer->selectAll();
        type(customer_no);
        key(Qt::Key_Tab);
        return customer;
    }

    // A program of the window's list as the demo's metadata names it, shown
    // and queried.
    Tprogram_rec* set_program(const char* no, const char* name, const char* form_class, const char* group)
    {
        Tprogram_rec* p = main->get_program(S(no));
        if (!p)
            return nullptr;
        p->program_nm = S(name);
        p->form_name = S("F_") + S(no);
        p->form_class = S(form_class);
        p->group_no = S(group);
        p->can_show = p->can_query = true;
        return p;
    }

    // A document program of the demo opened from the window with the
    // settings the demo's program row gives it.
    TF_multi_ext3* open_demo_program(const char* no, const char* name)
    {
        Tprogram_rec* p = set_program(no, name, "TF_multi_ext3", "02");
        if (!p)
            return nullptr;
        p->can_insert = p->can_edit = p->can_delete = true;
        p->data = dm->morvi_sys
                      .scalar(S("select data from p_program_perpty where sys_id=5 and program_no=%1").arg(S(no)))
                      .toString()
                      .split(u';', Qt::SkipEmptyParts);
        if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
            fill_caches();
        main->open_program(p);
        flush();
        return qobject_cast<TF_multi_ext3*>(main->active_page_form());
    }

    // The sales order opened from the window, as its menu item opens it,
    // with further settings of the program's when given.
    TF_multi_ext3* open_order(const QStringList& settings = {})
    {
        Tprogram_rec* p = set_program("201", "销售订单", "TF_multi_ext3", "02");
        p->can_insert = p->can_edit = p->can_delete = p->can_print = true;
        p->data = QStringList{S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO")} + settings;
        if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
            fill_caches();
        main->open_program(p);
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        return qobject_cast<TF_multi_ext3*>(main->active_page_form());
    }

    // A program of the demo opened from the window with the rights to
    // change its rows.
    TF_dbchild* open_editable(const char* no, const char* name, const char* form_class, const char* group,
                              const QStringList& data = {})
    {
        Tprogram_rec* p = set_program(no, name, form_class, group);
        if (!p)
            return nullptr;
        p->can_insert = p->can_edit = p->can_delete = true;
        p->data = data;
        return qobject_cast<TF_dbchild*>(open_page(p));
    }
    // A program opened from the window as its menu item opens it: its page.
    TF_child* open_page(Tprogram_rec* p)
    {
        if (!p)
            return nullptr;
        if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
            fill_caches();
        main->open_program(p);
        flush();
        return main->active_page_form();
    }
    // What F2 数据导入 did with a workbook: the dialog showed, its memo after
    // 导入, and whether it still held a workbook then.
    struct Imported {
        bool seen = false;
        QString memo;
        bool open = false;
    };
    // The F2 数据导入 round: F2 where the focus is, with the workbook chosen
    // for 打开; once the dialog shows, in_dialog clicks and types through it
    // (打开 ... 导入), its memo is read and 关闭 is clicked. The file chooser
    // is the test's own again after it.
    Imported f2_import(const QString& book, const std::function<void(TF_import*)>& in_dialog)
    {
        Imported done;
        const auto chooser = TF_import::choose_file();
        TF_import::choose_file() = [&](QWidget*, bool* exchange) {
            *exchange = false;
            return book;
        };
        // Polled: a page of many rows paints before the dialog shows.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TF_import*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            poll.stop();
            done.seen = true;
            in_dialog(d);
            done.memo = d->mem_msg->toPlainText();
            QTest::mouseClick(d->bt_close, Qt::LeftButton);
        });
        poll.start();
        key(Qt::Key_F2);
        poll.stop();
        TF_import::choose_file() = chooser;
        return done;
    }
    // A tick box of the import dialog set as a user sets it: a click on its box.
    static void tick(QCheckBox* box, bool on)
    {
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    }
    // 打开, 自动保存 as given, 导入.
    static void open_and_import(TF_import* d, bool auto_save)
    {
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        tick(d->ck_auto_save, auto_save);
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
    }
    // F2 on the page's first row, the workbook chosen for 打开, 自动保存
    // ticked, 导入 and 关闭, all clicked. A test of a workbook that must not
    // open gives import_when_open false: should it open all the same, its
    // rows are not saved one by one for hours before the test can fail.
    Imported import_with_f2(TF_dbchild* f, const QString& book, bool import_when_open = true)
    {
        QApplication::setActiveWindow(main);
        click_row(view_of(f, "01"), 0);
        bool open = false;
        Imported done = f2_import(book, [&](TF_import* d) {
            QTest::mouseClick(d->bt_open, Qt::LeftButton);
            open = d->workbook.is_open();
            tick(d->ck_auto_save, true);
            if (import_when_open || !open)
                QTest::mouseClick(d->bt_import, Qt::LeftButton);
        });
        done.open = open;
        return done;
    }
    TF_dbextend* open_batch()
    {
        return qobject_cast<TF_dbextend*>(open_page(set_program("206", "订单批处理", "TF_dbextend", "02")));
    }

    static rv::GridView* view_of(TF_dbchild* f, const char* table_no)
    {
        Ttable_property_rec* t = f->get_table_property(S(table_no));
        return t ? TF_dbchild::grid_view(t->grid) : nullptr;
    }

    // A click on a row of a grid (on its first visible column).
    static void click_row(rv::GridView* view, int row)
    {
        QTableView* table = view->tableView();
        int column = 0;
        while (table->isColumnHidden(column))
            ++column;
        const QRect cell = table->visualRect(view->model()->index(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        flush();
    }
    // A click on an order's row in the orders grid.
    static void click_order(TF_dbchild* f, const QString& doc_no)
    {
        rv::GridView* orders = view_of(f, "01");
        int row = -1;
        for (int r = 0; r < orders->model()->rowCount(); ++r)
            if (orders->model()->index(r, column_of(orders, "DOC_NO")).data().toString().trimmed() == doc_no)
                row = r;
        ASSERT_GE(row, 0) << doc_no.toStdString();
        click_row(orders, row);
    }
    // The model column of a field's grid column (the column count when none).
    static int column_of(rv::GridView* view, const char* field)
    {
        const auto& columns = view->model()->columns();
        return int(std::find(columns.begin(), columns.end(), view->columnByField(S(field))) - columns.begin());
    }
    // The mark boxes of a grid's rows as it shows them, "Y" or "N" a row.
    static QString ticks_of(rv::GridView* view, int column)
    {
        QString out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out += Qt::CheckState(view->model()->index(r, column).data(Qt::CheckStateRole).toInt()) == Qt::Checked
                       ? u'Y'
                       : u'N';
        return out;
    }
    // A click on the cell of a field in a row of a grid.
    // A cell's editor opened as the user opens it: the cell clicked, then,
    // once that click can no longer be the first of a double-click,
    // double-clicked.
    static void open_cell_editor(rv::GridView* view, int row, const char* field)
    {
        QTableView* grid = view->tableView();
        click_cell(view, row, field);
        testsupport::wait_past_double_click(200);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                           grid->visualRect(view->model()->index(row, column_of(view, field))).center());
        flush();
    }
    // A line's size editor opened as the user opens it: the quantity's cell
    // double-clicked opens its editor, whose "…" button opens the sizes.
    TF_float_coptc* open_size_editor(TF_dbchild* f, rv::GridView* lines, int row)
    {
        QTableView* grid = lines->tableView();
        open_cell_editor(lines, row, "QTY");
        QToolButton* dots = nullptr;
        for (QToolButton* b : grid->viewport()->findChildren<QToolButton*>())
            if (b->isVisible() && b->text() == S("…"))
                dots = b;
        EXPECT_NE(dots, nullptr) << rec.texts().join(u'|').toStdString();
        if (!dots)
            return nullptr;
        QTest::mouseClick(dots, Qt::LeftButton);
        flush();
        TField_property_rec* qty = f->get_field_property(S("02"), S("QTY"));
        return qty ? qobject_cast<TF_float_coptc*>(qty->float_form.data()) : nullptr;
    }
    // 分码订单 on SO260001's second line: 修改, the size editor opened and
    // brought to the front, then 取消 on the page, the editor left open.
    void size_editor_left_open(TF_multi_ext3*& f, QPointer<QWidget>& editor)
    {
        f = open_demo_program("208", "分码订单");
        ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
        ASSERT_TRUE(go_to(f, S("SO260001")));
        flush();
        rv::GridView* lines = view_of(f, "02");
        click_row(lines, 1);
        click(main->tb_main->bt_edit);
        editor = open_size_editor(f, lines, 1);
        ASSERT_TRUE(editor && editor->isVisible());
        editor->activateWindow();
        flush();
        click(main->tb_main->bt_cancel);
        rec.calls.clear();
    }
    static void click_cell(rv::GridView* view, int row, const char* field)
    {
        const int column = column_of(view, field);
        ASSERT_LT(column, int(view->model()->columns().size()));
        QTableView* table = view->tableView();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualRect(view->model()->index(row, column)).center());
        flush();
    }
    // A click into the empty part of a grid, below its rows.
    static void click_below_rows(rv::GridView* view)
    {
        QWidget* vp = view->tableView()->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(vp->width() / 2, vp->height() - 5));
        flush();
    }
    void click(QToolButton* button)
    {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        flush();
    }
    // 复制处理 in the orders' popup, opening program 290: a copy form over
    // the orders' rows; with `with_step` its 复制记录 writes a row of
    // demo_batch_log for each row it is run on.
    void add_copy_form(bool with_step)
    {
        sys_exec(S("insert into p_program_extend (sys_id, program_no, extend_no, extend_nm, can_show, prc_nm,"
                   " extend_type, show_form, data) values (5, 201, '05', '复制处理', 'Y', 'TF_dbextend_copy', 'obj',"
                   " 'N', 'program_no=290')"));
        if (with_step)
            sys_exec(S("insert into p_program_extend (sys_id, program_no, extend_no, extend_nm, can_show, prc_nm,"
                       " extend_type, show_form) values (5, 290, '01', '复制记录', 'Y',"
                       " 'insert into demo_batch_log (kind, doc_no, row_no) values (''copy'', :doc_no, :recno)',"
                       " 'sql', 'N')"));
        global_params << S("sys_id=5") << S("user_no=admin");
        fill_caches();
        ASSERT_NE(set_program("290", "复制处理", "TF_dbextend_copy", "02"), nullptr);
    }
    // 查询 with a summary picked in the query dialog's 汇总方式 by keys, as
    // many Down presses as it stands below the dialog's first choice; true
    // when the dialog showed `name` picked before its 确定.
    bool query_with_summary(int downs, const QString& name)
    {
        if (!main->tb_main->bt_query->isEnabled())
            return false;
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
            if (!d)
                return;
            QTest::mouseClick(d->cmb_group, Qt::LeftButton);
            flush();
            const auto press = [d](Qt::Key k) {
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d->cmb_group, k);
            };
            for (int i = 0; i < downs; ++i)
                press(Qt::Key_Down);
            press(Qt::Key_Return);
            flush();
            chosen = d->cmb_group->currentText() == name;
            QTest::mouseClick(d->bt_OK, Qt::LeftButton);
        });
        QTest::mouseClick(main->tb_main->bt_query, Qt::LeftButton);
        flush();
        return chosen;
    }
    // A program put in the main menu under its group, as the login puts it there.
    void put_in_menu(const char* group_no, const char* group_nm, Tprogram_rec* program)
    {
        Tprogram_rec* group = main->get_program(S(group_no));
        ASSERT_NE(group, nullptr);
        ASSERT_NE(program, nullptr);
        group->program_nm = S(group_nm);
        group->parent_no = cur_sys_id;
        program->parent_no = S(group_no);
        ASSERT_NE(add_program_menu(main->m_main, *main->program_list, program, cur_sys_id,
                                   [this](QAction* a) { main->M_Menuclick(a); }),
                  nullptr);
    }

    // Keys go where the focus is, as the keyboard sends them: the first
    // letter typed on a cell opens its editor, the next ones reach it.
    static void type(const QString& text)
    {
        for (const QChar c : text) {
            QWidget* w = QApplication::focusWidget();
            ASSERT_NE(w, nullptr);
            QTest::keyClick(w, c.toLatin1());
        }
    }
    // Characters no key of a Latin keyboard gives, as an input method
    // hands them over: a key event carrying the text.
    static void type_text(const QString& text)
    {
        for (const QChar c : text) {
            QWidget* w = QApplication::focusWidget();
            ASSERT_NE(w, nullptr);
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
        }
    }
    // Text typed into a widget: Latin keys pressed, Chinese committed as an
    // input method commits it.
    static void type_text(QWidget* w, const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(w, c.toLatin1());
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(w->focusProxy() ? w->focusProxy() : w, &commit);
        }
    }
    static void key(Qt::Key k)
    {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, k);
        flush();
    }
    // The cells of a line typed one after the other, Tab between them.
    // The one row a lookup finds is taken without asking, as the demo's
    // settings have it, until the guard goes.
    static auto hint_one_as_the_demo()
    {
        const bool was = cfg_hint_one;
        cfg_hint_one = true;
        return qScopeGuard([was] { cfg_hint_one = was; });
    }
    static void type_cells(const QStringList& cells)
    {
        // A product code is left with Tab, which looks it up.
        const auto hint_one = hint_one_as_the_demo();
        for (const QString& c : cells) {
            type(c);
            key(Qt::Key_Tab);
        }
    }

    static bool within(QWidget* area)
    {
        QWidget* w = QApplication::focusWidget();
        return w && (w == area || area->isAncestorOf(w));
    }
    static QString cell(rv::ClientDataset* ds, const char* field)
    {
        return ds->fieldByName(S(field))->asString().trimmed();
    }
    // The order's lines in the business database, "rec_id item qty price".
    QStringList stored_lines(const QString& doc_no)
    {
        rv::db::Statement st(&dm->morvi_erp);
        st.setSql(S("select REC_ID, ITEM_NO, QTY, PRICE from DEMO_ORDER_D where DOC_NO=:d order by REC_ID"));
        st.params().setValue(S("d"), doc_no);
        st.execute();
        QStringList out;
        while (st.fetch())
            out << QStringList{st.stringValue(0).trimmed(), st.stringValue(1).trimmed(), st.stringValue(2),
                               st.stringValue(3)}
                       .join(u' ');
        return out;
    }
    // The lines a grid shows, "rec_id item qty price" a row, as its cells
    // read on the screen but for the commas that group the thousands.
    static QStringList shown_lines(rv::GridView* view)
    {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            QStringList cells;
            for (const char* field : {"REC_ID", "ITEM_NO", "QTY", "PRICE"})
                cells << view->model()->index(r, column_of(view, field)).data(Qt::DisplayRole).toString().remove(u',').trimmed();
            out << cells.join(u' ');
        }
        return out;
    }
    // The first column of a select on the business database, trimmed.
    QStringList erp_rows(const QString& sql)
    {
        rv::db::Statement st(&dm->morvi_erp);
        st.setSql(sql);
        st.execute();
        QStringList out;
        while (st.fetch())
            out << st.stringValue(0).trimmed();
        return out;
    }
    // The grid shows the dataset's current record as its focused, highlighted row.
    static void expect_row_shown(rv::GridView* view, const char* what)
    {
        SCOPED_TRACE(what);
        rv::Dataset* ds = view->dataset();
        const int row = view->model()->currentRow();
        EXPECT_EQ(view->focusedRow(), row);
        EXPECT_EQ(view->model()->recNoOfRow(row), ds->recNo());
        EXPECT_TRUE(view->tableView()->selectionModel()->isRowSelected(row, QModelIndex()))
            << "row " << row << " is not highlighted";
    }

    // A new order entered from the toolbar (a click on the orders, 增加, the
    // customer typed, 保存): its number.
    QString new_order(TF_multi_ext3* f)
    {
        click_row(view_of(f, "01"), 0);
        click(main->tb_main->bt_insert);
        auto* customer = f->findChild<QLineEdit*>(S("dedt_CUST_NO"));
        if (!customer)
            return QString();
        customer->setFocus(Qt::MouseFocusReason);
        customer->selectAll();
        type(S("C001"));
        key(Qt::Key_Tab);
        click(main->tb_main->bt_save);
        return cell(f->dbc_m, "DOC_NO");
    }
    // The quantity of a line of an order typed over while modifying, then
    // 保存 clicked.
    void change_quantity(TF_multi_ext3* f, const QString& doc_no, int line, const QString& qty)
    {
        ASSERT_TRUE(go_to(f, doc_no));
        flush();
        retype_quantity(f, view_of(f, "02"), line, qty);
    }
    // A line clicked, 修改, its quantity cell clicked and typed over, 保存.
    void retype_quantity(TF_dbchild* f, rv::GridView* lines, int line, const QString& qty)
    {
        ASSERT_NO_FATAL_FAILURE(type_quantity(f, lines, line, qty));
        click(main->tb_main->bt_save);
    }
    // A line clicked, 修改, its quantity cell clicked and typed over, left with Tab.
    void type_quantity(TF_dbchild* f, rv::GridView* lines, int line, const QString& qty)
    {
        click_row(lines, line);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        click_cell(lines, line, "QTY");
        testsupport::wait_past_double_click(200);
        type(qty);
        key(Qt::Key_Tab);
    }
    // The number after a number of the same bill type and period.
    static QString next_number(const QString& no)
    {
        return no.left(no.size() - 3) + QStringLiteral("%1").arg(no.right(3).toInt() + 1, 3, 10, QLatin1Char('0'));
    }

    QPointer<TF_main> main;
};

// The status line shows the record count of the form whose page is active.
TEST_F(DocumentWindow, ActivePageShowsItsRecordCount)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    QLabel* count = main->sttb_m->panel(3);
    ASSERT_NE(count, nullptr);
    ASSERT_GT(f->dbc_m->recordCount(), 1);
    f->dbc_m->last();
    const QString shown = S(": %1/%1").arg(f->dbc_m->recordCount());
    EXPECT_TRUE(count->text().endsWith(shown)) << count->text().toStdString();
    count->clear();
    main->open_program(main->get_program(S("201"))); // its page again
    flush();
    EXPECT_TRUE(count->text().endsWith(shown)) << count->text().toStdString();
}

TEST_F(DocumentWindow, LineAddedFromTheToolbarIsTypedIntoTheGridAndSaved)
{
    // The code typed is left with Tab, which looks it up.
    const auto hint_one = hint_one_as_the_demo();
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_NE(lines, nullptr);
    // The lines show from their first column.
    EXPECT_EQ(lines->tableView()->horizontalScrollBar()->value(), 0);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    ASSERT_EQ(detail(f)->recordCount(), 2);

    // A click on a line makes the lines the current table.
    click_row(lines, 1);
    ASSERT_NE(f->cur_table, nullptr);
    EXPECT_EQ(f->cur_table->table_no, S("02"));
    EXPECT_TRUE(f->grid_focused);

    click(main->tb_main->bt_insert);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_insert);
    EXPECT_EQ(detail(f)->state(), rv::DatasetState::Insert);
    EXPECT_EQ(cell(detail(f), "REC_ID"), S("0003"));
    EXPECT_TRUE(lines->editing());
    EXPECT_TRUE(within(lines)) << "the new line's grid has the focus";
    EXPECT_EQ(lines->model()->rowCount(), 3);
    expect_row_shown(lines, "new line");

    // The first editable cell is the product: typed, Tab, quantity, Tab, price.
    type_cells({S("P003"), S("5"), S("100")});
    EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P003"));
    EXPECT_EQ(cell(detail(f), "QTY"), S("5.00"));
    EXPECT_EQ(cell(detail(f), "PRICE"), S("100.0000"));

    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_FALSE(lines->editing());
    EXPECT_EQ(stored_lines(S("SO260001")),
              QStringList({S("0001 P001 10.00 320.0000"), S("0002 P002 2.00 860.0000"), S("0003 P003 5.00 100.0000")}));
    // The saved line stays the current one, focused and highlighted.
    EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P003"));
    expect_row_shown(lines, "saved line");
    EXPECT_EQ(detail(f)->changeCount(), 0);
}

TEST_F(DocumentWindow, ChangedLineStaysCurrentAfterTheSave)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    click_row(lines, 1);
    click(main->tb_main->bt_edit);
    EXPECT_EQ(f->edit_state, es_modify);
    EXPECT_TRUE(lines->editing());
    // The quantity cell of the second line, clicked and typed over.
    click_cell(lines, 1, "QTY");
    // A click on the focused row's cell opens its editor once no double
    // click can follow.
    testsupport::wait_past_double_click(200);
    type(S("7"));
    key(Qt::Key_Tab);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0002 P002 7.00 860.0000"));
    EXPECT_EQ(cell(detail(f), "REC_ID"), S("0002"));
    expect_row_shown(lines, "changed line");

    // The log of the change names the line by its key fields besides what
    // changed; the fields that stayed are left out.
    QStringList logged;
    rv::db::Statement st(&dm->morvi_log);
    st.setSql(S("select d.FIELD_NAME, d.OLD_VALUE, d.NEW_VALUE from P_SYS_LOGD d join P_SYS_LOGM m on "
                "m.LOG_ID=d.LOG_ID where m.OPR_TYPE='edit' and m.TABLE_NO='02' and m.PROGRAM_NO=201 "
                "order by d.FIELD_NAME"));
    st.execute();
    while (st.fetch())
        logged << st.stringValue(0).trimmed() + u'=' + st.stringValue(1).trimmed() + u'>' + st.stringValue(2).trimmed();
    EXPECT_TRUE(logged.contains(S("DOC_NO=SO260001>SO260001"))) << logged.join(u' ').toStdString();
    EXPECT_TRUE(logged.contains(S("REC_ID=0002>0002"))) << logged.join(u' ').toStdString();
    EXPECT_TRUE(logged.contains(S("QTY=2.00>7.00")) || logged.contains(S("QTY=2>7"))) << logged.join(u' ').toStdString();
    EXPECT_FALSE(logged.join(u' ').contains(S("ITEM_NO"))) << logged.join(u' ').toStdString();
}

// While the header is edited the lines, not the current table, take no
// typing: their grid only shows.
TEST_F(DocumentWindow, LinesTakeNoTypingWhileTheHeaderIsEdited)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    click_row(orders, orders->model()->currentRow());
    click(main->tb_main->bt_edit);
    EXPECT_EQ(f->cur_table->table_no, S("01"));
    EXPECT_FALSE(lines->editing());
    click_cell(lines, 0, "QTY");
    EXPECT_EQ(f->cur_table->table_no, S("01"));
    testsupport::wait_past_double_click(200);
    type(S("9"));
    key(Qt::Key_Tab);
    EXPECT_EQ(detail(f)->changeCount(), 0);
    EXPECT_EQ(cell(detail(f), "QTY"), S("10.00"));
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
}

// While an order is modified its closed fields (单别 and 订单号 may not be
// edited) take no typing in the header grid either; an open one does.
TEST_F(DocumentWindow, ClosedHeaderFieldsTakeNoTypingInTheGrid)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* after; // the field's value after the typing
    };
    const Case cases[] = {
        {"DOC_NO", "X9", "SO260001"},
        {"BILL_TYPE", "SO02", "SO01"},
        {"REMARK", "ab", "ab"},
    };
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    ASSERT_EQ(cell(f->dbc_m, "BILL_TYPE"), S("SO01"));
    const QString remark = cell(f->dbc_m, "REMARK");
    click_row(orders, orders->model()->currentRow());
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    ASSERT_TRUE(orders->editing());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        click_cell(orders, orders->model()->currentRow(), c.field);
        testsupport::wait_past_double_click(200);
        type(S(c.typed));
        key(Qt::Key_Tab);
        EXPECT_EQ(cell(f->dbc_m, c.field), S(c.after));
    }
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    EXPECT_EQ(cell(f->dbc_m, "REMARK"), remark);
    // A new order opens the type again, in the grid as in the panel.
    click(main->tb_main->bt_insert);
    EXPECT_EQ(f->edit_state, es_insert);
    EXPECT_TRUE(orders->columnByField(S("BILL_TYPE"))->editable);
    click(main->tb_main->bt_cancel);
}

// Over thousands of orders sorted by clicks on a column's header, an order
// typed into in the grid and saved keeps the rows where the sort put them:
// neither a letter nor a step of the save sorts every order again (each
// such pass would cost the whole table), and what was typed is stored.
TEST_F(DocumentWindow, TypingAndSavingInASortedGridOfManyOrdersSortsNoRowsAgain)
{
    erp_exec(S("execute block as declare i integer = 0; begin while (i < 3000) do begin "
               "insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, "
               "COMPANY, CREATOR) values ('SO01', 'SB' || lpad(:i, 9, '0'), dateadd(mod(:i, 365) day to date "
               "'2024-01-01'), 'C001', 'RMB', 1, '1', '批量订单' || :i, 'CO', 'admin'); i = i + 1; end end"));
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    ASSERT_GT(orders->model()->rowCount(), 3000);
    // 订单号 clicked twice: descending, the demo's own orders first.
    QHeaderView* header = orders->tableView()->horizontalHeader();
    const int doc_no = column_of(orders, "DOC_NO");
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(doc_no) + header->sectionSize(doc_no) / 2,
                                 header->height() / 2));
        testsupport::wait_past_double_click(200);
    }
    ASSERT_EQ(orders->model()->sortColumn(), doc_no);
    ASSERT_EQ(orders->model()->sortOrder(), Qt::DescendingOrder);
    click_row(orders, 0);
    const QString order = cell(f->dbc_m, "DOC_NO");
    ASSERT_TRUE(order.startsWith(S("SO"))) << order.toStdString();

    int sorts = 0;
    QObject::connect(orders->model(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++sorts; });
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(orders, 0, "REMARK");
    testsupport::wait_past_double_click(200);
    type(S("xyz"));
    click(main->tb_main->bt_save);
    EXPECT_EQ(sorts, 0);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(orders->model()->currentRow(), 0);
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), order);
    EXPECT_EQ(dm->morvi_erp.scalar(S("select REMARK from DEMO_ORDER_M where DOC_NO='%1'").arg(order)).toString().trimmed(),
              S("xyz"));
}

// Where 增加 puts the new line: appended; with Shift held, on a table with an
// order field, before the line the cursor is on; with Ctrl and Shift, after
// it (on the last line there is no next one: before it); an insert table
// always at the cursor.
TEST_F(DocumentWindow, InsertPositionsFollowShiftAndCtrl)
{
    struct Case {
        const char* what;
        int row;                          // the line clicked first
        Qt::KeyboardModifiers modifiers;  // held while 增加 is clicked
        bool order_field;
        bool insert_table;
        const char* lines;                // the product column after the insert, "-" the new line
    };
    const Case cases[] = {
        {"plain", 0, Qt::NoModifier, true, false, "P001 P002 -"},
        {"shift on the first", 0, Qt::ShiftModifier, true, false, "- P001 P002"},
        {"shift on the second", 1, Qt::ShiftModifier, true, false, "P001 - P002"},
        {"ctrl+shift on the first", 0, Qt::ShiftModifier | Qt::ControlModifier, true, false, "P001 - P002"},
        {"ctrl+shift on the last", 1, Qt::ShiftModifier | Qt::ControlModifier, true, false, "P001 - P002"},
        {"ctrl alone", 0, Qt::ControlModifier, true, false, "P001 P002 -"},
        {"shift without an order field", 0, Qt::ShiftModifier, false, false, "P001 P002 -"},
        {"insert table", 1, Qt::NoModifier, false, true, "P001 - P002"},
    };
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    Ttable_property_rec* t = table(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    const auto& columns = lines->model()->columns();
    const int item = int(std::find(columns.begin(), columns.end(), lines->columnByField(S("ITEM_NO"))) - columns.begin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t->order_field = c.order_field ? f->get_field_property(S("02"), S("REC_ID")) : nullptr;
        t->data_insert = c.insert_table;
        click_row(lines, c.row);
        ASSERT_EQ(f->cur_table, t);
        QTest::mouseClick(main->tb_main->bt_insert, Qt::LeftButton, c.modifiers);
        flush();
        ASSERT_EQ(f->edit_state, es_insert);
        QStringList shown;
        for (int r = 0; r < lines->model()->rowCount(); ++r) {
            const QString text = lines->model()->displayText(r, item).trimmed();
            shown << (text.isEmpty() ? S("-") : text);
        }
        EXPECT_EQ(shown.join(u' '), S(c.lines));
        // The new line is the grid's focused, highlighted row.
        EXPECT_EQ(lines->model()->displayText(lines->focusedRow(), item).trimmed(), QString());
        expect_row_shown(lines, c.what);
        click(main->tb_main->bt_cancel);
        EXPECT_EQ(detail(f)->recordCount(), 2);
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The check procedures run on the script engine of the business database,
// started for the test that checks and stopped with it.
class CheckProcedures {
public:
    explicit CheckProcedures(rv::db::Connection& erp)
    {
        testsupport::start_script_engine(store, erp, QStringLiteral("5"), folder.path());
    }
    ~CheckProcedures() { testsupport::stop_script_engine(); }

private:
    QTemporaryDir folder;
    rvs::ObjectStore store;
};

// 审核 on an order hands the check procedure the number of rows the check
// covers: the order's lines, and the rows of the table the lines name as
// bound to them (here the orders listed).
TEST_F(DocumentWindow, CheckFromTheToolbarTellsTheProcedureTheRowsItCovers)
{
    erp_exec(S("CREATE TABLE CHECK_COUNTS (DOC_NO VARCHAR(20), CHG_COUNT INTEGER, BIND1 INTEGER)"));
    erp_exec(S("INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_fx_check_counts', "
               "'create procedure p_fx_check_counts (@doc_no varchar(20), @checked char(1), @chg_count int, "
               "@chk_bind1 int, @return_succ varchar(10) output) as\n"
               "insert into check_counts (doc_no, chg_count, bind1) values (@doc_no, @chg_count, @chk_bind1)\n"
               "set @return_succ = ''succ''', '1')"));
    sys_exec(S("update p_check_d set prc_nm='p_fx_check_counts' where sys_id=5 and check_id=2011"));
    sys_exec(S("update p_table_perpty set data=coalesce(data,'') || ',chk_bind1=01' "
               "where sys_id=5 and program_no=201 and table_no='02'"));
    CheckProcedures engine(dm->morvi_erp);
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    ASSERT_EQ(detail(f)->recordCount(), 2);
    const int orders = f->dbc_m->recordCount();
    rv::GridView* view = view_of(f, "01");
    click_row(view, view->model()->currentRow());
    ASSERT_EQ(f->cur_check, f->get_check_property(S("01"), S("2011")));
    EXPECT_EQ(main->tb_main->bt_check->text(), S("审核(H)"));
    click(main->tb_main->bt_check);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M where DOC_NO='SO260001' and CHECKED='Y'")), 1);
    EXPECT_EQ(erp_count(S("select count(*) from CHECK_COUNTS")), 1);
    EXPECT_EQ(erp_count(S("select CHG_COUNT from CHECK_COUNTS where DOC_NO='SO260001'")), 2);
    EXPECT_EQ(erp_count(S("select BIND1 from CHECK_COUNTS where DOC_NO='SO260001'")), orders);
}

// The lines with an audit level of their own: a click on a line makes that
// level the check button's, so 审核 checks the line; a click on the header
// gives the button back to the order's level.
TEST_F(DocumentWindow, ClickedLinesMakeTheirAuditLevelTheCheckButtons)
{
    erp_exec(S("ALTER TABLE DEMO_ORDER_D ADD CHECKED CHAR(1), ADD CHECK_USER VARCHAR(20), ADD CHECK_DATE TIMESTAMP"));
    sys_exec(S("INSERT INTO P_CHECK_D (SYS_ID, CHECK_ID, PROGRAM_NO, TABLE_NO, CHECK_NM, CHECK_DATE_FIELD, "
               "CHECK_USER_FIELD, CHECK_FIELD, CHECK_MEMO, ORD_NO, PRC_NM, SHOW_FORM, EXTEND_TYPE, IS_SPEC, ENABLE) "
               "VALUES (5, 2013, 201, '02', '明细审核', 'CHECK_DATE', 'CHECK_USER', 'CHECKED', 'CHECK_MEMO', 3, "
               "'prc_program_checked', 'N', 'prc', 'N', 'Y')"));
    // The lines' check columns are described as the order's are.
    const QString columns = S("SYS_ID, PROGRAM_NO, FIELD_NO, TAB_ORDER, FIELD_NM, FIELD_NM_NEW, FIELD_ALIAS, TABLE_NAME, "
                              "DATA_TYPE, CTRL_CLASS, DATA, DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, "
                              "CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL, CTRL_LEFT, CTRL_TOP, "
                              "CTRL_WIDTH, CTRL_HEIGHT, IS_NUMERIC, PARENT_CTRL_NAME, IS_FORCE_UPDATE, SHOW_COLUMN, "
                              "COL_WIDTH, COL_ORDER, SUM_KIND, CAN_FILTER, CAN_SORT, HIDE_ZERO");
    sys_exec(S("INSERT INTO P_FIELD_PERPTY (TABLE_NO, %1) SELECT '02', %1 FROM P_FIELD_PERPTY WHERE SYS_ID=5 "
               "AND PROGRAM_NO=201 AND TABLE_NO='01' AND FIELD_NO IN ('CHECKED', 'CHECK_USER', 'CHECK_DATE')")
                 .arg(columns));
    CheckProcedures engine(dm->morvi_erp);
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    Tcheck_property_rec* order_level = f->get_check_property(S("01"), S("2011"));
    Tcheck_property_rec* line_level = f->get_check_property(S("02"), S("2013"));
    ASSERT_NE(order_level, nullptr);
    ASSERT_NE(line_level, nullptr);
    const QString line_checked = S("select count(*) from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0002' "
                                   "and CHECKED='Y'");
    const QString order_checked = S("select count(*) from DEMO_ORDER_M where DOC_NO='SO260001' and CHECKED='Y'");

    // The product cell of the second line (the first column marks the line).
    click_cell(view_of(f, "02"), 1, "ITEM_NO");
    ASSERT_EQ(f->cur_table->table_no, S("02"));
    ASSERT_EQ(detail(f)->changeCount(), 0);
    EXPECT_EQ(f->cur_check, line_level);
    click(main->tb_main->bt_check);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(line_checked), 1);
    EXPECT_EQ(erp_count(order_checked), 0);
    EXPECT_EQ(main->tb_main->bt_check->text(), S("撤消(H)"));

    // The header again: the order's level, asked as a header's check.
    rv::GridView* orders = view_of(f, "01");
    click_row(orders, orders->model()->currentRow());
    EXPECT_EQ(f->cur_check, order_level);
    EXPECT_EQ(main->tb_main->bt_check->text(), S("审核(H)"));
    rec.answers << rv::msg::Result::Yes;
    click(main->tb_main->bt_check);
    EXPECT_EQ(rec.texts(), QStringList{S("是否要审核或撤销主表单据？")});
    EXPECT_EQ(erp_count(order_checked), 1);
}

// 产品资料 opened from 销售订单, from a line's popup (查看产品资料) as a page
// then closed from the toolbar, kept or freed, and from the toolbar's button
// as a window of its own then closed: the order's page comes back with the
// buttons of its current row, 审核 among them, before any click.
TEST_F(DocumentWindow, OrdersButtonsComeBackWhenTheItemFileCloses)
{
    // The session's values as the login leaves them: the order's toolbar
    // buttons of its extensions follow the user's rights.
    global_params << S("sys_id=5") << S("user_no=admin");
    fill_caches();
    fill(dm->part<TDm_sys_data>().dbc_associate, S("select * from p_associate where sys_id=5"), QString());
    TF_multi_ext3* order = open_order();
    ASSERT_NE(order, nullptr);
    Tprogram_rec* items = set_program("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(items, nullptr);
    ASSERT_NO_FATAL_FAILURE(put_in_menu("100", "基础资料", items));
    // The toolbar's 产品资料 (an extension of the order's): a window of its
    // own, closed by its title bar.
    click_order(order, S("SO260001"));
    ASSERT_TRUE(main->tb_main->bt_check->isEnabled());
    ASSERT_EQ(main->tb_main->bt_extend3->text(), S("产品资料"));
    click(main->tb_main->bt_extend3);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    QPointer<TF_child> opened;
    for (TF_child* c : order->findChildren<TF_child*>())
        if (c->isWindow() && c->isVisible())
            opened = c;
    ASSERT_FALSE(opened.isNull());
    EXPECT_FALSE(main->tb_main->bt_check->isEnabled());
    opened->close();
    flush();
    EXPECT_TRUE(opened.isNull() || !opened->isVisible());
    EXPECT_EQ(main->active_page_form(), order);
    EXPECT_TRUE(main->tb_main->bt_check->isEnabled());
    for (const bool free_page : {false, true}) {
        SCOPED_TRACE(free_page ? "freed" : "kept");
        click_order(order, S("SO260001"));
        click_row(view_of(order, "02"), 0);
        ASSERT_TRUE(main->tb_main->bt_check->isEnabled());
        auto* menu = qobject_cast<QMenu*>(table(order, "02")->assist_menu.get());
        ASSERT_NE(menu, nullptr);
        ASSERT_FALSE(menu->actions().isEmpty());
        ASSERT_EQ(menu->actions()[0]->text(), S("查看产品资料"));
        menu->actions()[0]->trigger();
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_NE(main->active_page_form(), order);
        EXPECT_FALSE(main->tb_main->bt_check->isEnabled());
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton, free_page ? Qt::ControlModifier : Qt::NoModifier);
        flush();
        ASSERT_EQ(main->active_page_form(), order);
        EXPECT_TRUE(main->tb_main->bt_check->isEnabled());
        EXPECT_TRUE(main->tb_main->bt_insert->isEnabled());
    }
}

// An assist menu opens the orders of the customer it was chosen on. The
// order date range it leaves open is remembered as no value: the query
// dialog opened afterwards starts from the customer alone.
TEST_F(DocumentWindow, AssistMenuRemembersAnOpenRangeAsNoValue)
{
    sys_exec(S("INSERT INTO P_ASSOCIATE (SYS_ID, PROGRAM_NO, TABLE_NO, MENU_NO, MENU_NM, LIMIT_PARAMS, ASS_PROGRAM) "
               "VALUES (5, 101, '01', '01', '客户订单', 'cust_no', 201)"));
    fill_caches();
    fill(dm->part<TDm_sys_data>().dbc_associate, S("select * from p_associate where sys_id=5"), QString());
    TF_multi_ext3* order = open_order();
    ASSERT_NE(order, nullptr);
    ASSERT_NO_FATAL_FAILURE(put_in_menu("200", "销售管理", main->get_program(S("201"))));
    Tprogram_rec* customers = set_program("101", "客户资料", "TF_one_Cxgrid_band", "01");
    ASSERT_NE(customers, nullptr);
    main->open_program(customers);
    flush();
    auto* source = qobject_cast<TF_dbchild*>(main->active_page_form());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source, order);
    ASSERT_TRUE(source->dbc_m->locate(S("CUST_NO"), S("C002")));
    auto* menu = qobject_cast<QMenu*>(table(source, "01")->assist_menu.get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(main->active_page_form(), order);
    ASSERT_GT(order->dbc_m->recordCount(), 0);
    for (order->dbc_m->first(); !order->dbc_m->eof(); order->dbc_m->next())
        EXPECT_EQ(cell(order->dbc_m, "CUST_NO"), S("C002"));

    QStringList shown; // customer, date from, date to: in the grid, then as the parameters hold them
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
        if (!d)
            return;
        for (const char* name : {"cust_no", "doc_date1", "doc_date2"}) {
            const int r = d->grid_row_of(S(name));
            shown << (r >= 0 && d->Sgrid_query->item(r, 3) ? d->Sgrid_query->item(r, 3)->text() : S("?"));
        }
        for (const char* name : {"cust_no", "doc_date1", "doc_date2"}) {
            const Tparam_rec* p = order->find_param(S(name), S("00"));
            shown << (p ? p->value : S("?"));
        }
        d->bt_closeClick();
    });
    click(main->tb_main->bt_query);
    EXPECT_EQ(shown, (QStringList{S("C002"), QString(), QString(), S("C002"), QString(), QString()}));
}

// 销售统计 with a row colour rule on its lines (customer C002 in red) and a
// summary chosen in 查询: the summary's rows are coloured by their own
// customer, not by the line that happens to share their row number.
TEST_F(DocumentWindow, SummaryRowsAreColouredByTheirOwnValues)
{
    sys_exec(S("update p_table_perpty set data='row_color_name=CUST_NO,row_color_value=C002,row_color_color=9' "
               "where sys_id=5 and program_no=207 and table_no='01'"));
    Tprogram_rec* p = set_program("207", "销售统计", "TF_one_Cxgrid", "02");
    ASSERT_NE(p, nullptr);
    main->load_sums();
    ASSERT_TRUE(p->sums && !p->sums->isEmpty());
    auto* f = qobject_cast<TF_dbchild*>(open_page(p));
    sys_exec(S("update p_table_perpty set data=null where sys_id=5 and program_no=207 and table_no='01'"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_table_property(S("01"))->row_colors.size(), 1u);
    // 汇总方式: the second summary, "客户产品交叉".
    ASSERT_TRUE(query_with_summary(2, S("客户产品交叉")));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    auto* grid = qobject_cast<rv::GridControl*>(f->get_table_property(S("01"))->grid);
    ASSERT_NE(grid, nullptr);
    rv::GridView* summary = grid->level(1);
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(grid->activeLevel(), 1);
    rv::GridColumn* cust = summary->columnByField(S("CUST_NO"));
    ASSERT_NE(cust, nullptr);
    const int column = summary->columnIndex(cust);
    QStringList red, plain;
    ASSERT_GE(summary->rowCount(), 2);
    for (int r = 0; r < summary->rowCount(); ++r) {
        const QModelIndex at = summary->model()->index(r, column);
        const QString customer = at.data(Qt::DisplayRole).toString().trimmed();
        const QVariant brush = at.data(Qt::BackgroundRole);
        (brush.isValid() && brush.value<QBrush>().color() == QColor(Qt::red) ? red : plain) << customer;
    }
    EXPECT_EQ(red, QStringList{S("C002")});
    EXPECT_EQ(plain, QStringList{S("C001")});
}

// 销售统计 summed 按客户产品 while one customer's product stands on two
// lines: the footer of the count column adds the counted lines up, as many
// as the database holds. A line saved meanwhile by another user is summed
// in by 刷新, on the level the user has in front of him.
TEST_F(DocumentWindow, SummaryCountsAndRefreshFollowTheStoredLines)
{
    erp_exec(S("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT) "
               "values ('SO260001', '0003', 'P001', 5, 320, 1600)"));
    Tprogram_rec* p = set_program("207", "销售统计", "TF_one_Cxgrid", "02");
    ASSERT_NE(p, nullptr);
    main->load_sums();
    auto* f = qobject_cast<TF_dbchild*>(open_page(p));
    ASSERT_NE(f, nullptr);
    // 汇总方式: the first summary, "按客户产品".
    ASSERT_TRUE(query_with_summary(1, S("按客户产品")));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    auto* grid = qobject_cast<rv::GridControl*>(f->get_table_property(S("01"))->grid);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->activeLevel(), 1);
    // The summary's rows and footers as shown: "customer product qty amount count".
    const auto shown = [&] {
        rv::GridView* summary = grid->level(1);
        QStringList rows;
        if (!summary)
            return rows;
        const auto& columns = summary->model()->columns();
        for (int r = 0; r < summary->rowCount(); ++r) {
            QStringList cells;
            for (size_t c = 0; c < columns.size(); ++c)
                cells << summary->model()->index(r, int(c)).data(Qt::DisplayRole).toString().remove(u',').trimmed();
            rows << cells.join(u' ');
        }
        QStringList footer;
        for (rv::GridColumn* c : columns)
            footer << summary->footerText(c).remove(u',');
        rows << S("footer ") + footer.join(u' ').trimmed();
        return rows;
    };
    const auto stored = [&] {
        return erp_rows(S("select cast(count(*) as varchar(10)) from V_DEMO_SALES_LINES")).value(0);
    };
    ASSERT_EQ(stored(), S("4"));
    EXPECT_EQ(shown(), (QStringList{S("C001 P001 15.00 4800.00 2"), S("C001 P002 2.00 1720.00 1"),
                                    S("C002 P002 1.00 18000.00 1"), S("footer 18.00 24520.00 4")}));

    // Another user's line, then 刷新 on the summary.
    erp_exec(S("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT) "
               "values ('SO260002', '0002', 'P001', 1, 320, 320)"));
    ASSERT_EQ(stored(), S("5"));
    click(main->tb_main->bt_refresh);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(grid->activeLevel(), 1);
    EXPECT_EQ(shown(), (QStringList{S("C001 P001 15.00 4800.00 2"), S("C001 P002 2.00 1720.00 1"),
                                    S("C002 P001 1.00 320.00 1"), S("C002 P002 1.00 18000.00 1"),
                                    S("footer 19.00 24840.00 5")}));

    // On 明细 (its tab clicked), 刷新 keeps the detail in front and still
    // sums the summary anew.
    QTabBar* tabs = grid->tabs();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    flush();
    ASSERT_EQ(grid->activeLevel(), 0);
    erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260002' and REC_ID='0002'"));
    click(main->tb_main->bt_refresh);
    EXPECT_EQ(grid->activeLevel(), 0);
    EXPECT_EQ(grid->level(0)->rowCount(), 4);
    EXPECT_EQ(shown().last(), S("footer 18.00 24520.00 4"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The colours a grid's rows show in a field's column, "text:colour" a row,
// the colour named by its place in the form's styles (6, the grid's own
// content colour, where no rule paints; "-" for a colour not among them).
static QString shown_colours(TF_dbchild* f, rv::GridView* view, const char* field)
{
    const auto& columns = view->model()->columns();
    const int column =
        int(std::find(columns.begin(), columns.end(), view->columnByField(QString::fromUtf8(field))) - columns.begin());
    QStringList out;
    for (int r = 0; r < view->rowCount(); ++r) {
        const QModelIndex at = view->model()->index(r, column);
        const QVariant brush = at.data(Qt::BackgroundRole);
        QString colour = QStringLiteral("-");
        if (brush.isValid())
            for (size_t i = 0; i < f->StyleRepository.size(); ++i)
                if (f->StyleRepository[i].color == brush.value<QBrush>().color()) {
                    colour = QString::number(i);
                    break;
                }
        const QString text = at.data(Qt::DisplayRole).toString().trimmed();
        out << (text.isEmpty() ? QStringLiteral("_") : text) + u':' + colour;
    }
    return out.join(u' ');
}

// The order's lines with a row rule (product P001 in style 9): a line
// shows the colour of its own values while a new line is entered above it
// and while a line is changed, before anything is saved; 取消 brings the
// colours back.
TEST_F(DocumentWindow, LineColoursFollowTheValuesWhileLinesAreEntered)
{
    sys_exec(S("update p_table_perpty set data=data || ',row_color_name=ITEM_NO,row_color_value=p001,"
               "row_color_color=9' where sys_id=5 and program_no=201 and table_no='02'"));
    TF_multi_ext3* f = open_order();
    sys_exec(S("update p_table_perpty set data='mastersource=dsr_M,masterfields=DOC_NO,indexfieldnames=DOC_NO,"
               "dbgrid_class=band' where sys_id=5 and program_no=201 and table_no='02'"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_table_property(S("02"))->row_colors.size(), 1u);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    ASSERT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P001:9 P002:6"));

    // Shift+增加 on the first line: the new, empty line above it.
    click_row(lines, 0);
    QTest::mouseClick(main->tb_main->bt_insert, Qt::LeftButton, Qt::ShiftModifier);
    flush();
    ASSERT_EQ(f->edit_state, es_insert);
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("_:6 P001:9 P002:6"));
    EXPECT_EQ(shown_colours(f, lines, "QTY"), S("_:6 10.00:9 2.00:6")) << "every cell of the line";
    type_cells({S("P002")});
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P002:6 P001:9 P002:6"));
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P001:9 P002:6"));

    // 修改 on the second line, P001 typed over its product: red at once.
    click_row(lines, 1);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(lines, 1, "ITEM_NO");
    testsupport::wait_past_double_click(200);
    type_cells({S("P001")});
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P001:9 P001:9"));
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P001:9 P002:6"));

    // Sorted by quantity (a click on its header): the colours go with their
    // lines, also while a new line waits at the end.
    click_row(lines, 0);
    QHeaderView* header = lines->tableView()->horizontalHeader();
    const int qty = column_of(lines, "QTY");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(qty) + header->sectionSize(qty) / 2, header->height() / 2));
    testsupport::wait_past_double_click(200);
    ASSERT_EQ(lines->model()->sortColumn(), qty);
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P002:6 P001:9"));
    click_row(lines, 1);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P002:6 P001:9 _:6"));
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P002:6 P001:9"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// A cell rule (the quantity of a P001 line in style 7) colours its cell
// over the row rule (the P001 line in style 9) that colours the rest of the
// line.
TEST_F(DocumentWindow, CellRuleColoursItsCellOverTheRowRule)
{
    sys_exec(S("update p_table_perpty set data=data || ',row_color_name=ITEM_NO,row_color_value=P001,"
               "row_color_color=9,cell_color_name=ITEM_NO,cell_color_value=P001,cell_field_name=QTY,"
               "cell_color_color=7' where sys_id=5 and program_no=201 and table_no='02'"));
    TF_multi_ext3* f = open_order();
    sys_exec(S("update p_table_perpty set data='mastersource=dsr_M,masterfields=DOC_NO,indexfieldnames=DOC_NO,"
               "dbgrid_class=band' where sys_id=5 and program_no=201 and table_no='02'"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_table_property(S("02"))->row_colors.size(), 1u);
    ASSERT_EQ(f->get_table_property(S("02"))->cell_colors.size(), 1u);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    EXPECT_EQ(shown_colours(f, lines, "ITEM_NO"), S("P001:9 P002:6"));
    EXPECT_EQ(shown_colours(f, lines, "QTY"), S("10.00:7 2.00:6"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// A line's amount follows its quantity however the quantity comes: pasted
// with Ctrl+V into the cell of a changed line, typed into a second, new
// line, and typed again after a 取消; 保存 stores what the grid showed.
TEST_F(DocumentWindow, LineAmountFollowsAPastedAndATypedQuantity)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    const auto amount = [&] { return cell(detail(f), "AMOUNT"); };

    // 修改 on the second line (P002, 860 each), 5 pasted into its quantity.
    click_row(lines, 1);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(lines, 1, "QTY");
    testsupport::wait_past_double_click(200);
    QApplication::clipboard()->setText(S("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    flush();
    key(Qt::Key_Tab);
    EXPECT_EQ(cell(detail(f), "QTY"), S("5.00"));
    EXPECT_EQ(amount(), S("4300.00"));

    // 取消 brings the line back; typed again, the amount follows again.
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(amount(), S("1720.00"));
    click(main->tb_main->bt_edit);
    click_cell(lines, 1, "QTY");
    testsupport::wait_past_double_click(200);
    type(S("3"));
    key(Qt::Key_Tab);
    EXPECT_EQ(amount(), S("2580.00"));
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_rows(S("select cast(QTY as varchar(20)) || ' ' || cast(AMOUNT as varchar(20)) from DEMO_ORDER_D "
                         "where DOC_NO='SO260001' order by REC_ID")),
              (QStringList{S("10.00 3200.00"), S("3.00 2580.00")}));

    // A new line: the product looked up gives the price, the quantity the amount.
    click_row(lines, 1);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    type_cells({S("P001"), S("4")});
    EXPECT_EQ(amount(), S("1280.00"));
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_rows(S("select cast(QTY as varchar(20)) || ' ' || cast(AMOUNT as varchar(20)) from DEMO_ORDER_D "
                         "where DOC_NO='SO260001' order by REC_ID")),
              (QStringList{S("10.00 3200.00"), S("3.00 2580.00"), S("4.00 1280.00")}));
}

// A custom column ticked on 自定义列 and saved: the box says to close the
// page and open it again, and 退出 then the menu's 销售订单 do show it.
TEST_F(DocumentWindow, ASavedCustomColumnShowsWhenThePageIsOpenedAgain)
{
    sys_exec(S("insert into p_table_collect (sys_id, collect_no, program_no, table_no, collect_nm, table_name) "
               "values (5, 'C201', 201, '01', '客户资料', 'DEMO_ORDER_M')"));
    sys_exec(S("insert into p_collect_d (sys_id, collect_no, field_no, field_nm, data) values (5, 'C201', "
               "'CUST_PHONE', '客户电话', '(select c.PHONE from DEMO_CUSTOMER c where c.CUST_NO=DEMO_ORDER_M.CUST_NO)')"));
    const auto undo = qScopeGuard([this] {
        sys_exec(S("delete from p_user_collect"));
        sys_exec(S("delete from p_collect_d where collect_no='C201'"));
        sys_exec(S("delete from p_table_collect where collect_no='C201'"));
    });
    fill_caches();
    TDm_sys_data& s = dm->part<TDm_sys_data>();
    fill(s.dbc_table_collect, S("select * from p_table_collect where sys_id=5"), QString());
    fill(s.dbc_collect_d, S("select * from p_collect_d where sys_id=5"), QString());
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->dbc_m->findField(S("CUST_PHONE")), nullptr);
    bool ticked = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
        if (!d)
            return;
        QTabBar* pages = d->pgctrl_client->tabBar();
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(d->pgctrl_client->indexOf(d->tbs_fgroup)).center());
        auto* list = d->findChild<QListWidget*>(S("clb_C201"));
        if (!list || list->count() != 1)
            return;
        const QRect item = list->visualItemRect(list->item(0));
        // the item's check box, at its left
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(item.left() + item.height() / 2, item.center().y()));
        ticked = list->item(0)->checkState() == Qt::Checked;
        rec.answers = {rv::msg::Result::Yes};
        QTest::mouseClick(d->bt_OK, Qt::LeftButton);
    });
    click(main->tb_main->bt_query);
    flush();
    ASSERT_TRUE(ticked);
    ASSERT_TRUE(rec.texts().contains(S("保存成功!,关闭当前窗体重新进入生效!"))) << rec.texts().join(u'|').toStdString();
    click(main->tb_main->bt_exit);
    flush();
    // The menu's 销售订单 again.
    main->open_program(main->get_program(S("201")));
    flush();
    auto* again = qobject_cast<TF_dbchild*>(main->active_page_form());
    ASSERT_NE(again, nullptr);
    rv::Field* phone = again->dbc_m->findField(S("CUST_PHONE"));
    ASSERT_NE(phone, nullptr);
    again->dbc_m->first();
    EXPECT_FALSE(phone->asString().trimmed().isEmpty());
}

// 订单批处理 edits its rows in place but has nothing to save: opened and
// left alone it does not hold the program open; 退出 ends it at once, and
// so does closing the window with its page open.
TEST_F(DocumentWindow, BatchFormLeftAloneLetsTheProgramExit)
{
    for (const bool by_window : {false, true}) {
        SCOPED_TRACE(by_window ? "the window closed" : "退出 clicked");
        if (!main) {
            main = new TF_main;
            main->session_loaded = true;
            main->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        }
        ASSERT_NE(open_batch(), nullptr);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(main->pg_main->count(), 1);
        int asked = 0;
        main->exit_dialog = [&](QWidget*) {
            ++asked;
            return 1;
        };
        if (by_window) {
            main->close();
            flush();
        } else {
            for (int i = 0; i < 3 && main && main->isVisible(); ++i) {
                QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
                flush();
            }
        }
        EXPECT_FALSE(rec.texts().contains(S("数据没有保存,请先保存或取消!")))
            << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(main.isNull() || !main->isVisible());
        rec.calls.clear();
        delete main.data();
        flush();
        // The exit let go of the business database; the test's cleanup uses it.
        if (!dm->morvi_erp.connected())
            dm->morvi_erp.open();
    }
}

// 订单批处理's rows are ticked in its grid as a user ticks them: a click on
// the 选择 box, Space on the focused row. 执行 works on the ticked orders
// alone, as the form opened and after 修改; with 跳过错误 ticked the held order
// is listed and the other one done. 退出 then closes the page.
TEST_F(DocumentWindow, BatchRowsAreTickedByClickAndSpace)
{
    CheckProcedures engine(dm->morvi_erp);
    TF_dbextend* f = open_batch();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    rv::GridView* view = view_of(f, "01");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 2);
    const int sel = column_of(view, "SEL");
    ASSERT_LT(sel, int(view->model()->columns().size()));
    const auto ticks = [&] { return ticks_of(view, sel); };
    const auto click_box = [&](int row) {
        QTableView* table = view->tableView();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualRect(view->model()->index(row, sel)).center());
        flush();
    };
    const auto batch_log = [&] {
        return testsupport::sorted_rows(dm->morvi_erp, S("select kind, doc_no, row_no from demo_batch_log"));
    };
    const auto run = [&] {
        rec.answers = {rv::msg::Result::Yes, rv::msg::Result::Yes};
        QTest::mouseClick(f->btn_exec, Qt::LeftButton);
        flush();
    };
    EXPECT_EQ(ticks(), S("NN"));
    for (const bool modified : {false, true}) {
        SCOPED_TRACE(modified ? "after 修改" : "as opened");
        erp_exec(S("delete from demo_batch_log"));
        rec.calls.clear();
        if (modified)
            click(main->tb_main->bt_edit);
        click_box(0);
        EXPECT_EQ(ticks(), S("YN"));
        // Down to the next row's box, Space there.
        key(Qt::Key_Down);
        key(Qt::Key_Space);
        EXPECT_EQ(ticks(), S("YY"));
        key(Qt::Key_Space);
        EXPECT_EQ(ticks(), S("YN"));
        run();
        EXPECT_EQ(batch_log(), (QStringList{S("free||0"), S("init||0"), S("row|SO260001|1")}))
            << rec.texts().join(u'|').toStdString();
        click_box(0);
        EXPECT_EQ(ticks(), S("NN"));
    }

    // Both ticked, the held order refused: with 跳过错误 the other is done and
    // the held one listed on 信息.
    erp_exec(S("delete from demo_batch_log"));
    rec.calls.clear();
    click_box(0);
    click_box(1);
    EXPECT_EQ(ticks(), S("YY"));
    QTest::mouseClick(f->ck_ignore_error, Qt::LeftButton);
    ASSERT_TRUE(f->ck_ignore_error->isChecked());
    run();
    EXPECT_EQ(batch_log(), (QStringList{S("free||0"), S("init||0"), S("row|SO260001|1")}));
    ASSERT_EQ(rec.calls.size(), 3) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(rec.calls[1].kind, rv::msg::Kind::Error);
    EXPECT_TRUE(rec.calls[1].text.contains(S("SO260002"))) << rec.calls[1].text.toStdString();
    EXPECT_TRUE(f->mm_rmk->toPlainText().contains(S("订单已冻结,不能批处理!")));

    // 退出 closes the page at once.
    rec.calls.clear();
    QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(main->visible_page_count(), 0);
}

// The status line follows 订单批处理's own grid: opened after the sales
// order, a click on its second row shows 2/2 there, without the order's
// stamps.
TEST_F(DocumentWindow, BatchStatusLineFollowsItsGrid)
{
    TF_multi_ext3* order = open_order();
    ASSERT_NE(order, nullptr);
    click_row(view_of(order, "01"), 0);
    ASSERT_FALSE(main->sttb_m->panel(5)->text().trimmed().isEmpty());
    TF_dbextend* f = open_batch();
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f, "01");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_TRUE(main->sttb_m->panel(3)->text().endsWith(S(": 1/2"))) << main->sttb_m->panel(3)->text().toStdString();
    click_row(view, 1);
    EXPECT_EQ(f->lb_record_num->text(), S("2/2"));
    EXPECT_TRUE(main->sttb_m->panel(3)->text().endsWith(S(": 2/2"))) << main->sttb_m->panel(3)->text().toStdString();
    EXPECT_EQ(main->sttb_m->panel(5)->text().trimmed(), QString());
    // Back on the order's page, the order's position again.
    main->pg_main->setCurrentIndex(0);
    flush();
    EXPECT_TRUE(main->sttb_m->panel(3)->text().endsWith(
        S(": 1/") + QString::number(order->dbc_m->recordCount())))
        << main->sttb_m->panel(3)->text().toStdString();
}

// While the copy form ("复制处理") is open over the orders, the main
// toolbar goes on showing what the orders' page allows: opening the copy,
// working in it and closing it leave the buttons as the page set them.
TEST_F(DocumentWindow, TheToolbarKeepsThePagesButtonsWhileTheCopyFormIsOpen)
{
    float_set_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(S("float_set.ini")));
    const auto reset_ini = qScopeGuard([] { float_set_ini.reset(); });
    ASSERT_NO_FATAL_FAILURE(add_copy_form(true));
    TF_multi_ext3* order = open_order();
    ASSERT_NE(order, nullptr);
    click_row(view_of(order, "01"), 0);
    const auto buttons = [this] {
        QStringList out;
        for (QAbstractButton* b : {(QAbstractButton*)main->tb_main->bt_insert, (QAbstractButton*)main->tb_main->bt_edit,
                                   (QAbstractButton*)main->tb_main->bt_delete, (QAbstractButton*)main->tb_main->bt_save,
                                   (QAbstractButton*)main->tb_main->bt_cancel, (QAbstractButton*)main->tb_main->bt_query,
                                   (QAbstractButton*)main->tb_main->bt_refresh, (QAbstractButton*)main->tb_main->bt_print,
                                   (QAbstractButton*)main->tb_main->bt_check, (QAbstractButton*)main->tb_main->bt_extend1})
            out << b->text() + (b->isEnabled() ? S(":on") : S(":off")) + (b->isVisible() ? S("") : S(":hidden"));
        return out.join(u' ').toStdString();
    };
    const std::string page = buttons();
    QMenu* menu = order->table_popup(S("01"));
    QAction* item = menu ? menu->findChild<QAction*>(S("P_05")) : nullptr;
    ASSERT_NE(item, nullptr);
    item->trigger();
    flush();
    TF_dbextend_copy* copy = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TF_dbextend_copy*>(w); f && f->isVisible())
            copy = f;
    ASSERT_NE(copy, nullptr) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(buttons(), page) << "opened";
    click_row(view_of(copy, "01"), 1);
    EXPECT_EQ(buttons(), page) << "a row of the copy clicked";
    erp_exec(S("delete from demo_batch_log"));
    rec.answers = {rv::msg::Result::Yes, rv::msg::Result::Yes};
    QTest::mouseClick(copy->btn_exec, Qt::LeftButton);
    flush();
    EXPECT_EQ(buttons(), page) << "执行";
    copy->close();
    flush();
    EXPECT_EQ(buttons(), page) << "closed";
}

// The copy form ("复制处理") over the orders shows the copied rows as the
// orders' grid showed them: the names with the codes of 单别 and 课税别, the
// rate and amounts in their formats, the date as there.
TEST_F(DocumentWindow, CopyFormShowsTheRowsAsTheOrdersGridShowsThem)
{
    float_set_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(S("float_set.ini")));
    const auto reset_ini = qScopeGuard([] { float_set_ini.reset(); });
    ASSERT_NO_FATAL_FAILURE(add_copy_form(false));
    TF_multi_ext3* order = open_order();
    ASSERT_NE(order, nullptr);
    rv::GridView* orders = view_of(order, "01");
    ASSERT_NE(orders, nullptr);
    click_row(orders, 0);
    QMenu* menu = order->table_popup(S("01"));
    QAction* item = menu ? menu->findChild<QAction*>(S("P_05")) : nullptr;
    ASSERT_NE(item, nullptr);
    item->trigger();
    flush();
    TF_dbextend_copy* copy = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TF_dbextend_copy*>(w); f && f->isVisible())
            copy = f;
    ASSERT_NE(copy, nullptr) << rec.texts().join(u'|').toStdString();
    rv::GridView* copied = view_of(copy, "01");
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->model()->rowCount(), orders->model()->rowCount());
    ASSERT_GT(copied->model()->rowCount(), 0);
    const auto row_of = [](rv::GridView* view, const QString& doc_no) {
        for (int r = 0; r < view->model()->rowCount(); ++r)
            if (view->model()->displayText(r, column_of(view, "DOC_NO")).trimmed() == doc_no)
                return r;
        return -1;
    };
    int compared = 0;
    for (int r = 0; r < copied->model()->rowCount(); ++r) {
        const QString doc_no = copied->model()->displayText(r, column_of(copied, "DOC_NO")).trimmed();
        const int at = row_of(orders, doc_no);
        ASSERT_GE(at, 0) << doc_no.toStdString();
        for (const char* field : {"BILL_TYPE", "TAX_TYPE", "DOC_DATE", "EX_RATE", "SUM_MONEY"}) {
            SCOPED_TRACE(doc_no.toStdString() + " " + field);
            const int in_orders = column_of(orders, field);
            const int in_copy = column_of(copied, field);
            ASSERT_LT(in_orders, int(orders->model()->columns().size()));
            ASSERT_LT(in_copy, int(copied->model()->columns().size()));
            EXPECT_EQ(copied->model()->displayText(r, in_copy).toStdString(),
                      orders->model()->displayText(at, in_orders).toStdString());
            ++compared;
        }
        EXPECT_TRUE(copied->model()->displayText(r, column_of(copied, "BILL_TYPE")).contains(S("销售")))
            << copied->model()->displayText(r, column_of(copied, "BILL_TYPE")).toStdString();
    }
    EXPECT_GT(compared, 0);
    copy->close();
    flush();
}

// An extension form opened from the sales order's popup menu ("复制处理",
// a copy form over the order's rows) is a window of its own: the first time
// over the middle of the main window, after that where the user left it.
TEST_F(DocumentWindow, ExtensionFormFromTheOrderOpensOverTheMainWindow)
{
    CheckProcedures engine(dm->morvi_erp);
    float_set_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(S("float_set.ini")));
    const auto reset_ini = qScopeGuard([] { float_set_ini.reset(); });
    ASSERT_NO_FATAL_FAILURE(add_copy_form(true));
    main->move(40, 30);
    flush();
    TF_multi_ext3* order = open_order();
    ASSERT_NE(order, nullptr);
    click_row(view_of(order, "01"), 0);
    const auto open_copy = [&]() -> TF_dbextend_copy* {
        // The order's popup menu lists its extensions.
        QMenu* menu = order->table_popup(S("01"));
        QAction* item = menu ? menu->findChild<QAction*>(S("P_05")) : nullptr;
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        item->trigger();
        flush();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TF_dbextend_copy*>(w); f && f->isVisible())
                return f;
        return nullptr;
    };
    TF_dbextend_copy* copy = open_copy();
    ASSERT_NE(copy, nullptr) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(copy->dbc_m->recordCount(), order->dbc_m->recordCount());
    const QPoint off = copy->geometry().center() - main->geometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << "copy at " << copy->x() << ',' << copy->y() << " main at " << main->x()
                                        << ',' << main->y();
    // 执行 runs the copy's row statement over the copied orders.
    erp_exec(S("delete from demo_batch_log"));
    rec.answers = {rv::msg::Result::Yes, rv::msg::Result::Yes};
    QTest::mouseClick(copy->btn_exec, Qt::LeftButton);
    flush();
    EXPECT_EQ(testsupport::sorted_rows(dm->morvi_erp, S("select kind, doc_no, row_no from demo_batch_log")),
              (QStringList{S("copy|SO260001|1"), S("copy|SO260002|2")}))
        << rec.texts().join(u'|').toStdString();
    // With the window up over the main window, a box the order raises (the
    // question before its 订单合计) is not hidden beneath it.
    QApplication::setActiveWindow(main);
    click_row(view_of(order, "01"), 0);
    rv::msg::set_hook({});
    QString asked;
    bool box_on_top = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        asked = box->text();
        box_on_top = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QAbstractButton* no = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::NoRole || box->buttonRole(b) == QMessageBox::RejectRole)
                no = b;
        QTest::mouseClick(no ? no : box->buttons().first(), Qt::LeftButton);
    });
    poll.start(20);
    ASSERT_EQ(main->tb_main->bt_extend1->text(), S("订单合计"));
    click(main->tb_main->bt_extend1);
    poll.stop();
    rv::msg::set_hook([this](const rv::msg::Call& c) {
        rec.calls.append(c);
        return c.buttons == rv::msg::Buttons::YesNo ? rv::msg::Result::No : rv::msg::Result::Yes;
    });
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_TRUE(box_on_top) << asked.toStdString();
    EXPECT_EQ(order->dbc_m->recordCount(), copy->dbc_m->recordCount());
    // Moved by the user and closed: the next opening is where it was left.
    copy->move(70, 90);
    copy->close();
    flush();
    copy = open_copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pos(), QPoint(70, 90));
    copy->close();
    flush();
}

// 产品资料's F2 imports a workbook with one new item through the dialog's
// own buttons. Saved at once (自动保存 ticked), the page is left as the
// import found it: 保存 and 取消 grey and 退出 closing it without a word.
// Left to the user, the row waits with 保存 and 取消 offered.
TEST_F(DocumentWindow, AnImportThatSavedLeavesThePageAsItFoundIt)
{
    const QString book = work.filePath(S("items.xlsx"));
    testsupport::write_xlsx(book, S(R"([[["产品编号", "产品名称"], ["X901", "导入品"]]])"));
    for (const bool auto_save : {true, false}) {
        SCOPED_TRACE(auto_save ? "自动保存" : "saved by the user");
        erp_exec(S("delete from DEMO_ITEM where ITEM_NO='X901'"));
        rec.calls.clear();
        Tprogram_rec* p = set_program("102", "产品资料", "TF_one_Cxgrid", "01");
        ASSERT_NE(p, nullptr);
        p->can_insert = p->can_edit = p->can_delete = true;
        auto* f = qobject_cast<TF_dbchild*>(open_page(p));
        ASSERT_NE(f, nullptr);
        // The window active again after the last round's dialog.
        QApplication::setActiveWindow(main);
        click_row(view_of(f, "01"), 0);
        const QString memo = f2_import(book, [&](TF_import* d) { open_and_import(d, auto_save); }).memo;
        EXPECT_TRUE(memo.contains(S("新增(1)"))) << memo.toStdString();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        if (auto_save) {
            EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='X901'")), 1);
            EXPECT_EQ(f->edit_state, es_browse);
            EXPECT_FALSE(main->tb_main->bt_save->isEnabled());
            EXPECT_FALSE(main->tb_main->bt_cancel->isEnabled());
        } else {
            EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='X901'")), 0);
            EXPECT_TRUE(main->tb_main->bt_cancel->isEnabled());
            click(main->tb_main->bt_save);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='X901'")), 1);
            EXPECT_FALSE(main->tb_main->bt_save->isEnabled());
        }
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(main->visible_page_count(), 0);
    }
}

// The import variant of the extension form, opened from its menu item: F2
// in its grid imports a workbook's rows into its table (saved at once, the
// dialog's 自动保存 ticked and locked), and 执行 then works on them.
TEST_F(DocumentWindow, ImportFormTakesAWorkbookAndRunsOverItsRows)
{
    CheckProcedures engine(dm->morvi_erp);
    erp_exec(S("create table dbx_imp (k varchar(10) not null primary key, sel char(1), return_data varchar(100))"));
    erp_exec(S("insert into dbx_imp (k, sel) values ('A', 'N')"));
    sys_exec(S("insert into p_table_perpty (sys_id, program_no, table_no, visible, table_name, table_desc, query_sql,"
               " order_sql, can_insert, can_edit, can_delete, can_import, is_readonly) values (5, 295, '01', 'Y',"
               " 'DBX_IMP', '导入行', 'SELECT K, SEL, RETURN_DATA FROM DBX_IMP WHERE 1=1', 'ORDER BY K', 'Y', 'Y',"
               " 'N', 'Y', 'N')"));
    const struct {
        const char* field;
        const char* name;
        const char* ctrl;
    } fields[] = {{"SEL", "选择", "ct_check"}, {"K", "键", "ct_edit"}, {"RETURN_DATA", "结果", "ct_edit"}};
    int order = 1;
    for (const auto& f : fields)
        dm->morvi_sys.execute(S("insert into p_field_perpty (sys_id, program_no, table_no, field_no, tab_order,"
                                " field_nm, data_type, ctrl_class, can_edit, can_update, enabled, can_where, visible,"
                                " show_column) values (5, 295, '01', :f, :o, :n, 'char', :c, 'Y', 'Y', 'Y', :w, 'Y',"
                                " 'Y')"),
                              testsupport::params({{"f", S(f.field)}, {"o", order++}, {"n", S(f.name)},
                                                   {"c", S(f.ctrl)}, {"w", S(std::strcmp(f.field, "K") == 0 ? "Y" : "N")}}));
    sys_exec(S("insert into p_program_extend (sys_id, program_no, extend_no, extend_nm, can_show, prc_nm,"
               " extend_type, show_form) values (5, 295, '01', '记录', 'Y',"
               " 'insert into demo_batch_log (kind, doc_no, row_no) values (''imp'', :k, :recno)', 'sql', 'N')"));
    fill_caches();
    auto* f = qobject_cast<TF_dbextend_import*>(open_page(set_program("295", "导入处理", "TF_dbextend_import", "02")));
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(f->pg_main->currentWidget(), f->TabSheet2);
    const QString book = work.filePath(S("rows.xlsx"));
    testsupport::write_xlsx(book, S(R"([[["键", "选择"], ["B", "Y"], ["C", "Y"]]])"));
    // F2 with the focus in a cell that edits in place.
    click_cell(view_of(f, "01"), 0, "K");
    bool locked = false;
    const QString memo = f2_import(book, [&](TF_import* d) {
                             locked = d->ck_auto_save->isChecked() && !d->ck_auto_save->isEnabled();
                             QTest::mouseClick(d->bt_open, Qt::LeftButton);
                             QTest::mouseClick(d->bt_import, Qt::LeftButton);
                         }).memo;
    EXPECT_TRUE(locked);
    EXPECT_TRUE(memo.contains(S("新增(2)"))) << memo.toStdString() << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(testsupport::sorted_rows(dm->morvi_erp, S("select k, sel from dbx_imp")),
              (QStringList{S("A|N"), S("B|Y"), S("C|Y")}));
    erp_exec(S("delete from demo_batch_log"));
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes, rv::msg::Result::Yes};
    QTest::mouseClick(f->btn_exec, Qt::LeftButton);
    flush();
    EXPECT_EQ(testsupport::sorted_rows(dm->morvi_erp, S("select kind, doc_no, row_no from demo_batch_log")),
              (QStringList{S("imp|B|1"), S("imp|C|2")}))
        << rec.texts().join(u'|').toStdString();
}

// 保存 of the rows an import left to the user writes them with the wait
// cursor and the status bar's bar over the rows written, the window
// painted meanwhile (it stood still for half a minute without a sign).
// Stopped with Esc it stores nothing in any database and the rows wait to
// be saved again.
TEST_F(DocumentWindow, SavingManyImportedRowsShowsItsProgressAndIsStoppedWithEsc)
{
    constexpr int rows = 3000;
    QString json = S(R"([[["产品编号", "产品名称"])");
    for (int i = 0; i < rows; ++i)
        json += QStringLiteral(R"(, ["MX%1", "导入%1"])").arg(i, 5, 10, QLatin1Char('0'));
    json += S("]]");
    const QString book = work.filePath(S("many.xlsx"));
    testsupport::write_xlsx(book, json);
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    QApplication::setActiveWindow(main);
    click_row(view_of(f, "01"), 0);
    const QString memo = f2_import(book, [&](TF_import* d) { open_and_import(d, false); }).memo;
    ASSERT_TRUE(memo.contains(QStringLiteral("新增(%1)").arg(rows))) << memo.right(300).toStdString();
    ASSERT_TRUE(main->tb_main->bt_save->isEnabled());
    // The save's step shows at once, not after a second.
    const int old_delay = rv::LongStep::set_delay(0);
    const auto restore = qScopeGuard([&] { rv::LongStep::set_delay(old_delay); });

    // Esc once the bar shows: the save is undone whole.
    const QString logged_sql = S("select count(*) from P_SYS_LOGM m join P_SYS_LOGD d on d.LOG_ID=m.LOG_ID");
    const qint64 logged_before = log_count(logged_sql);
    bool stopped = false;
    {
        QTimer stop;
        QObject::connect(&stop, &QTimer::timeout, [&] {
            if (stopped || !main->sttb_m->pb_main->isVisible())
                return;
            stopped = true;
            QWidget* w = QApplication::focusWidget();
            QTest::keyClick(w ? w : main.data(), Qt::Key_Escape);
        });
        stop.start(5);
        click(main->tb_main->bt_save);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO starting with 'MX'")), 0);
    EXPECT_EQ(log_count(logged_sql), logged_before);
    EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_m->changeCount(), rows);
    EXPECT_TRUE(main->tb_main->bt_save->isEnabled());

    bool waiting = false;
    int bar_maximum = -1, bar_value = -1;
    // The operation log of the rows is written before the rows themselves
    // and takes as long: the window answered through the writing only.
    bool shown_while_logged = false;
    const rv::ClientDataset& logged = Dm_Data->part<TDm_log>().dbc_log;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!main->sttb_m->pb_main->isVisible())
            return;
        shown_while_logged = shown_while_logged || logged.active();
        // A commit that keeps the count standing for most of a second (a
        // busy disk) turns the bar into a moving one at its end: the rows
        // were counted before it.
        bar_maximum = qMax(bar_maximum, main->sttb_m->pb_main->maximum());
        bar_value = qMax(bar_value, main->sttb_m->pb_main->value());
        waiting = waiting || (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    });
    watch.start(5);
    click(main->tb_main->bt_save);
    watch.stop();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO starting with 'MX'")), rows);
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(shown_while_logged);
    EXPECT_EQ(bar_maximum, rows);
    EXPECT_GT(bar_value, 0);
    EXPECT_LE(bar_value, rows);
    EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(DocumentWindow, NewOrderWithThreeLinesFromTheToolbar)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);

    // The header: a click on the master grid, 增加, the customer typed into
    // the edit panel, 保存; the number is drawn at the save.
    click_row(orders, 0);
    EXPECT_EQ(f->cur_table->table_no, S("01"));
    click(main->tb_main->bt_insert);
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("自动生成"));
    expect_row_shown(orders, "new order");
    auto* customer = f->findChild<QLineEdit*>(S("dedt_CUST_NO"));
    ASSERT_NE(customer, nullptr);
    customer->setFocus(Qt::MouseFocusReason);
    customer->selectAll();
    type(S("C001"));
    key(Qt::Key_Tab);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    const QString number = cell(f->dbc_m, "DOC_NO");
    EXPECT_TRUE(number.startsWith(rctest::period_prefix(S("SO01")))) << number.toStdString();
    expect_row_shown(orders, "saved order");

    // Three lines: each added from the toolbar, typed and saved.
    click_below_rows(lines);
    EXPECT_EQ(f->cur_table->table_no, S("02"));
    const QStringList typed[] = {{S("P001"), S("3"), S("10")}, {S("P002"), S("4"), S("20")},
                                 {S("P001"), S("5"), S("30")}};
    for (const QStringList& line : typed) {
        SCOPED_TRACE(line.join(u' ').toStdString());
        click(main->tb_main->bt_insert);
        EXPECT_TRUE(within(lines));
        type_cells(line);
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        expect_row_shown(lines, "saved line");
        EXPECT_EQ(cell(detail(f), "ITEM_NO"), line[0]);
    }
    EXPECT_EQ(stored_lines(number), QStringList({S("0001 P001 3.00 10.0000"), S("0002 P002 4.00 20.0000"),
                                                 S("0003 P001 5.00 30.0000")}));
    EXPECT_EQ(erp_count(S("select FLAG from DEMO_ORDER_M where DOC_NO='%1'").arg(number)), 4);

    // The last line deleted from the toolbar (the question answered 确定).
    click_row(lines, 2);
    rec.answers << rv::msg::Result::Ok;
    click(main->tb_main->bt_delete);
    EXPECT_EQ(stored_lines(number).size(), 2);

    // The log holds the order's add, the lines' adds and the line's delete,
    // each with its field values.
    EXPECT_EQ(log_count(S("select count(*) from P_SYS_LOGM where OPR_TYPE='add' and TABLE_NO='01' and BILL_NO='%1'")
                            .arg(number)),
              1);
    EXPECT_EQ(log_count(S("select count(*) from P_SYS_LOGM where OPR_TYPE='add' and TABLE_NO='02' and BILL_NO='%1'")
                            .arg(number)),
              3);
    EXPECT_EQ(log_count(S("select count(*) from P_SYS_LOGD d join P_SYS_LOGM m on m.LOG_ID=d.LOG_ID where "
                          "m.OPR_TYPE='add' and m.TABLE_NO='02' and m.BILL_NO='%1' and d.FIELD_NAME='ITEM_NO'")
                            .arg(number)),
              3);
    EXPECT_EQ(log_count(S("select count(*) from P_SYS_LOGD d join P_SYS_LOGM m on m.LOG_ID=d.LOG_ID where "
                          "m.OPR_TYPE='delete' and m.BILL_NO='%1' and d.FIELD_NAME='REC_ID' and "
                          "cast(d.OLD_VALUE as varchar(10))='0003'")
                            .arg(number)),
              1);
}

// A deletion the database refuses gives no number back: after 取消, a save
// of another order and the next new order are numbered as usual.
TEST_F(DocumentWindow, RefusedDeleteReleasesNoNumber)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    const QString first = new_order(f);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(first.startsWith(rctest::period_prefix(S("SO01")))) << first.toStdString();
    erp_exec(S("CREATE EXCEPTION E_KEEP_ORDER 'order kept'"));
    erp_exec(S("CREATE TRIGGER T_KEEP_ORDER FOR DEMO_ORDER_M BEFORE DELETE AS BEGIN EXCEPTION E_KEEP_ORDER; END"));

    rec.answers << rv::msg::Result::Ok;
    click(main->tb_main->bt_delete);
    // The question, then the refusal.
    ASSERT_EQ(rec.texts().size(), 2) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts()[1].contains(S("order kept"))) << rec.texts()[1].toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M where DOC_NO='%1'").arg(first)), 1);
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_TRUE(go_to(f, first));

    rec.calls.clear();
    change_quantity(f, S("SO260001"), 1, S("7"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0002 P002 7.00 860.0000"));
    EXPECT_EQ(erp_count(S("select count(*) from CMSNX where NX002='%1'").arg(first)), 0);

    const QString second = new_order(f);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(second, next_number(first));
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M where DOC_NO='%1'").arg(second)), 1);

    // A deletion that the database takes gives its number back.
    erp_exec(S("DROP TRIGGER T_KEEP_ORDER"));
    ASSERT_TRUE(go_to(f, second));
    rec.answers << rv::msg::Result::Ok;
    click(main->tb_main->bt_delete);
    EXPECT_EQ(rec.texts().size(), 1) << "only the question: " << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M where DOC_NO='%1'").arg(second)), 0);
    EXPECT_EQ(erp_count(S("select count(*) from CMSNX where NX002='%1'").arg(second)), 1);
    EXPECT_EQ(new_order(f), second);
}

// A line change of a priced order (the demo's order is one) that the
// database refuses: the save wrote the header's sums for it, and they go
// back with the failure. Only the user's edit stays pending, on the line
// the user edited; 取消 then shows the stored order again, and the next
// save stores the sums of the lines it saves.
TEST_F(DocumentWindow, RefusedLineSaveLeavesTheHeaderUnchanged)
{
    TF_multi_ext3* f = open_order({S("bill_class=SO"), S("is_price_form=Y")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->is_price_form);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    const QString stored_sum = S("select cast(SUM_MONEY as varchar(30)) from DEMO_ORDER_M where DOC_NO='SO260001'");
    const QString sum_before = cell(f->dbc_m, "SUM_MONEY");
    const QString sum_stored = dm->morvi_erp.scalar(stored_sum).toString().trimmed();
    erp_exec(S("CREATE EXCEPTION E_KEEP_LINE 'line kept'"));
    erp_exec(S("CREATE TRIGGER T_KEEP_LINE FOR DEMO_ORDER_D BEFORE UPDATE AS BEGIN EXCEPTION E_KEEP_LINE; END"));
    change_quantity(f, S("SO260001"), 1, S("7"));
    EXPECT_FALSE(rec.texts().isEmpty()) << "the refusal is shown";
    EXPECT_EQ(f->edit_state, es_modify);
    EXPECT_EQ(detail(f)->changeCount(), 1);
    EXPECT_EQ(cell(detail(f), "QTY"), S("7.00"));
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
    EXPECT_EQ(cell(f->dbc_m, "SUM_MONEY"), sum_before);

    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(detail(f)->changeCount(), 0);
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
    EXPECT_EQ(cell(f->dbc_m, "SUM_MONEY"), sum_before);
    EXPECT_EQ(dm->morvi_erp.scalar(stored_sum).toString().trimmed(), sum_stored);

    // Once the database takes the change, the stored sum is that of the lines.
    erp_exec(S("DROP TRIGGER T_KEEP_LINE"));
    rec.calls.clear();
    change_quantity(f, S("SO260001"), 1, S("7"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
    EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0002 P002 7.00 860.0000"));
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M m where m.DOC_NO='SO260001' and m.SUM_MONEY = "
                          "(select sum(d.AMOUNT) from DEMO_ORDER_D d where d.DOC_NO=m.DOC_NO)")),
              1);
    EXPECT_NE(dm->morvi_erp.scalar(stored_sum).toString().trimmed(), sum_stored);
}

// A log master row that cannot be written leaves no detail rows without
// one; the next save logs under a master row again.
TEST_F(DocumentWindow, FailedLogMasterRowLeavesNoDetailRows)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    dm->morvi_log.execute(S("CREATE EXCEPTION E_NO_LOG 'no log'"));
    dm->morvi_log.execute(S("CREATE TRIGGER T_NO_LOGM FOR P_SYS_LOGM BEFORE INSERT AS BEGIN EXCEPTION E_NO_LOG; END"));
    const QString orphans = S("select count(*) from P_SYS_LOGD d where not exists "
                              "(select 1 from P_SYS_LOGM m where m.LOG_ID = d.LOG_ID)");
    const qint64 details_before = log_count(S("select count(*) from P_SYS_LOGD"));
    change_quantity(f, S("SO260001"), 1, S("7"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0002 P002 7.00 860.0000"));
    EXPECT_EQ(log_count(orphans), 0);
    EXPECT_EQ(log_count(S("select count(*) from P_SYS_LOGD")), details_before);

    dm->morvi_log.execute(S("DROP TRIGGER T_NO_LOGM"));
    change_quantity(f, S("SO260001"), 1, S("8"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(log_count(orphans), 0);
    EXPECT_GT(log_count(S("select count(*) from P_SYS_LOGD d join P_SYS_LOGM m on m.LOG_ID = d.LOG_ID "
                          "where m.OPR_TYPE='edit' and m.BILL_NO='SO260001' and d.FIELD_NAME='QTY'")),
              0);
}

// A line number format of the lines' number field is honoured as a number
// format: "0" digits always, "#" only where there is one.
TEST_F(DocumentWindow, NewLineNumbersFollowTheirFormat)
{
    const struct {
        const char* format;
        const char* number; // of the third line
    } cases[] = {{"0000", "0003"}, {"#000", "003"}, {"#", "3"}, {"#,##0", "3"}, {"00", "03"}};
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    TField_property_rec* rec_id = f->get_field_property(S("02"), S("REC_ID"));
    ASSERT_NE(rec_id, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        if (!rec_id->options)
            rec_id->options = std::make_unique<QStringList>();
        rec_id->options->removeIf([](const QString& l) { return l.section(u'=', 0, 0).trimmed() == S("format"); });
        rec_id->options->append(S("format=") + S(c.format));
        click_row(view_of(f, "02"), 1);
        click(main->tb_main->bt_insert);
        EXPECT_EQ(cell(detail(f), "REC_ID"), S(c.number));
        click(main->tb_main->bt_cancel);
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// An order holding line 9999, whose number above every line no longer fits
// the four characters of 序号: 增加 proposes the lowest number no line
// holds, and the line typed into it is stored. With every number held, 增加
// says so at once and adds no line.
TEST_F(DocumentWindow, NewLineTakesAFreeNumberOnceTheNextOneNoLongerFits)
{
    erp_exec(S("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT) "
               "values ('SO260001', '9999', 'P002', 1, 860, 860)"));
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    click_order(f, S("SO260001"));
    rv::GridView* lines = view_of(f, "02");
    ASSERT_EQ(lines->model()->rowCount(), 3);
    click_row(lines, 2);
    click(main->tb_main->bt_insert);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(f->edit_state, es_insert);
    type_cells({S("P003"), S("5"), S("100")});
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(stored_lines(S("SO260001")),
              QStringList({S("0001 P001 10.00 320.0000"), S("0002 P002 2.00 860.0000"), S("0003 P003 5.00 100.0000"),
                           S("9999 P002 1.00 860.0000")}));
}

TEST_F(DocumentWindow, NewLineIsRefusedAtOnceWhenNoNumberIsFree)
{
    erp_exec(S("execute block as declare i integer = 3; begin while (i <= 9999) do begin "
               "insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT) values ('SO260001', "
               "lpad(:i, 4, '0'), 'P001', 1, 1, 1); i = i + 1; end end"));
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    click_order(f, S("SO260001"));
    rv::GridView* lines = view_of(f, "02");
    ASSERT_EQ(lines->model()->rowCount(), 9999);
    click_row(lines, 0);
    click(main->tb_main->bt_insert);
    EXPECT_EQ(rec.texts(), QStringList{S("【序号】已用完,不能再增加明细!")});
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(detail(f)->recordCount(), 9999);
    EXPECT_EQ(detail(f)->state(), rv::DatasetState::Browse);
    EXPECT_EQ(erp_rows(S("select count(*) from DEMO_ORDER_D where DOC_NO='SO260001'")), QStringList{S("9999")});
}

// Where the user types a line's number (物品资料维护's materials), a number
// longer than the field is refused in the cell as it is left, not only by
// 保存; the number retyped to fit is stored.
TEST_F(DocumentWindow, TypedLineNumberThatDoesNotFitIsRefusedAtTheCell)
{
    TF_dbchild* f = open_editable("306", "物品资料维护", "TF_INVMB", "03");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    rv::GridView* items = view_of(f, "01");
    rv::GridView* materials = view_of(f, "04");
    ASSERT_NE(items, nullptr);
    ASSERT_NE(materials, nullptr);
    int row = -1;
    for (int r = 0; r < items->model()->rowCount(); ++r)
        if (items->model()->index(r, column_of(items, "MB001")).data().toString().trimmed() == S("M0002"))
            row = r;
    ASSERT_GE(row, 0);
    click_row(items, row);
    ASSERT_EQ(materials->model()->rowCount(), 1);
    click_row(materials, 0);
    rec.calls.clear();
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
    click_cell(materials, 1, "MD002");
    testsupport::wait_past_double_click(200);
    type(S("10000"));
    key(Qt::Key_Tab);
    EXPECT_EQ(rec.texts(), QStringList{S("【序号】的长度不能超过 4 个字符!")});
    EXPECT_NE(f->get_table_property(S("04"))->dataset->fieldByName(S("MD002"))->asString().trimmed(), S("10000"));
    // Typed again to fit, with a material, and saved.
    rec.calls.clear();
    click_cell(materials, 1, "MD002");
    testsupport::wait_past_double_click(200);
    type(S("0002"));
    key(Qt::Key_Tab);
    type(S("mesh"));
    key(Qt::Key_Tab);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_rows(S("select MD002 || ' ' || MAT_NM from INVMD where MB001='M0002' order by MD002")),
              QStringList({S("0001 网布"), S("0002 mesh")}));
}

// A line's price emptied through its cell and saved: the log's row for the
// change names the field with its old value and the empty new one.
TEST_F(DocumentWindow, LogHoldsAFieldChangedToEmpty)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    click_order(f, S("SO260001"));
    rv::GridView* lines = view_of(f, "02");
    click_row(lines, 0);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    open_cell_editor(lines, 0, "PRICE");
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    key(Qt::Key_Tab);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(erp_rows(S("select coalesce(cast(PRICE as varchar(20)), 'null') from DEMO_ORDER_D "
                         "where DOC_NO='SO260001' and REC_ID='0001'")),
              QStringList{S("null")});
    EXPECT_EQ(log_count(S("select count(*) from P_SYS_LOGD d join P_SYS_LOGM m on m.LOG_ID=d.LOG_ID where "
                          "m.OPR_TYPE='edit' and m.TABLE_NO='02' and d.FIELD_NAME='PRICE' and "
                          "cast(d.OLD_VALUE as varchar(20))='320.0000' and "
                          "coalesce(cast(d.NEW_VALUE as varchar(20)), '')=''")),
              1);
}

// A silent save whose transaction cannot start (the log database's
// connection was lost) says so in last_error and raises nothing.
TEST_F(DocumentWindow, SilentSaveOnALostConnectionReturnsItsError)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(new_order_for_customer(f, S("C001")), nullptr);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    // The log connection is ended from outside, as a server does.
    const qint64 id = log_count(S("select current_connection from rdb$database"));
    {
        auto other = testsupport::open_db(db_path(S("rv_log.fdb")));
        other->execute(S("delete from mon$attachments where mon$attachment_id = %1").arg(id));
    }
    last_error.clear();
    bool saved = true;
    EXPECT_NO_THROW(saved = f->record_save(false));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(last_error.startsWith(S("与数据库服务器的连接已断开"))) << last_error.toStdString();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("自动生成"));
    EXPECT_EQ(f->dbc_m->updateStatus(), rv::UpdateStatus::Inserted);
}

// The scanner's save code saves silently while another save holds the
// transaction: no box of the save's own comes up; the refusal is in
// last_error, and so in the scan window's log line and its one message.
TEST_F(DocumentWindow, SilentSaveWhileATransactionIsOpenShowsNothingAndSetsLastError)
{
    TF_multi_ext3* f = open_order({S("bar_no=01")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    const qint64 lines_before = erp_count(S("select count(*) from DEMO_ORDER_D where DOC_NO='SO260001'"));
    click_row(view_of(f, "02"), 0);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->cur_table, table(f, "02"));
    ASSERT_EQ(f->edit_state, es_insert);
    key(Qt::Key_F3);
    TF_INPUT_BARCODE* w = barcode_window_instance();
    ASSERT_TRUE(w && w->isVisible() && w->owner_form == f) << rec.texts().join(u'|').toStdString();
    auto scan = [&](const QString& code) {
        w->edt_input->setFocus();
        QTest::keyClicks(w->edt_input, code);
        QTest::keyClick(w->edt_input, Qt::Key_Return);
        for (int i = 0; i < 50 && (!w->queue.isEmpty() || w->busy); ++i)
            QCoreApplication::processEvents();
        flush();
    };
    scan(S("P001-2"));
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    TTransactionDesc other;
    ASSERT_TRUE(dm->start_trans(other));
    last_error = S("left over");
    scan(S("SAVE"));
    dm->rollback_trans(other);
    EXPECT_EQ(last_error, trans_busy_text());
    for (const rv::msg::Call& c : rec.calls)
        EXPECT_NE(c.kind, rv::msg::Kind::Plain) << c.text.toStdString();
    EXPECT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts().value(0).contains(trans_busy_text())) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(w->log_lines().last().contains(trans_busy_text())) << w->log_lines().join(u'|').toStdString();
    // Nothing was lost: with the transaction free the same code saves.
    rec.calls.clear();
    scan(S("SAVE"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_D where DOC_NO='SO260001'")), lines_before + 1);
    w->close();
}

// An item code typed into a new line's product cell and one Enter: the
// value help fills the line and the next cell takes the typing.
TEST_F(DocumentWindow, ItemCodeAndOneEnterFillTheLine)
{
    const bool hint_one = cfg_hint_one;
    cfg_hint_one = true; // as the demo's settings have it
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    click_row(lines, 1);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    // The new line counts among the lines it is shown with.
    EXPECT_EQ(lines->navigator()->positionText(), S("3/3"));
    EXPECT_TRUE(main->sttb_m->panel(3)->text().endsWith(S(": 3/3"))) << main->sttb_m->panel(3)->text().toStdString();
    type(S("P002"));
    key(Qt::Key_Return);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P002"));
    EXPECT_EQ(cell(detail(f), "ITEM_NM"), S("办公桌"));
    EXPECT_EQ(cell(detail(f), "UNIT"), S("张"));
    EXPECT_EQ(cell(detail(f), "PRICE"), S("860.0000"));
    // The focus moved on: the quantity takes what is typed next, the code stays.
    EXPECT_TRUE(within(lines));
    EXPECT_EQ(lines->model()->column(lines->tableView()->currentIndex().column()), lines->columnByField(S("QTY")));
    type(S("3"));
    key(Qt::Key_Tab);
    EXPECT_EQ(cell(detail(f), "QTY"), S("3.00"));
    EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P002"));
    click(main->tb_main->bt_cancel);
    cfg_hint_one = hint_one;
}

// The cell's "…" looks up what the editor holds, not the value stored
// before the typing; what it finds stays when the cell is left.
TEST_F(DocumentWindow, CellButtonLooksUpTheTypedText)
{
    const bool hint_one = cfg_hint_one;
    cfg_hint_one = true;
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    click_row(lines, 1);
    struct Case {
        const char* typed;
        int rows; // in the lookup's dialog; -1: none shown
        const char* code;
        const char* name;
    };
    // The dialog, when it opens, takes its second row.
    const Case cases[] = {{"P003", -1, "P003", "签字笔"}, {"P00", 3, "P002", "办公桌"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert);
        type(S(c.typed));
        QWidget* editor = QApplication::focusWidget() ? QApplication::focusWidget()->parentWidget() : nullptr;
        ASSERT_NE(editor, nullptr);
        auto* button = editor->findChild<QToolButton*>();
        ASSERT_NE(button, nullptr);
        int rows = -1;
        QTimer::singleShot(0, [&rows] {
            auto* d = qobject_cast<TF_select*>(QApplication::activeModalWidget());
            if (!d)
                return;
            rows = d->grid()->rowCount();
            d->grid()->setCurrentCell(1, 0);
            d->bt_okClick();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        flush();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cell(detail(f), "ITEM_NO"), S(c.code));
        EXPECT_EQ(cell(detail(f), "ITEM_NM"), S(c.name));
        if (QApplication::focusWidget() && within(lines))
            key(Qt::Key_Tab);
        EXPECT_EQ(cell(detail(f), "ITEM_NO"), S(c.code)) << "leaving the cell keeps what was found";
        click(main->tb_main->bt_cancel);
    }
    cfg_hint_one = hint_one;
}

// 退出系统 with pages open: the forms close while the business database is
// still attached, and no page that comes on view as the pages go reads from
// it afterwards (the time-card import reads its formats when shown).
TEST_F(DocumentWindow, ExitWithPagesOpenReadsNothingFromTheDetachedDatabase)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    Tprogram_rec* card = main->get_program(S("702"));
    ASSERT_NE(card, nullptr);
    card->program_nm = S("卡钟数据导入");
    card->form_name = S("F_702");
    card->form_class = S("TF_tempcarddata");
    card->can_show = card->can_query = true;
    main->open_program(card);
    flush();
    ASSERT_EQ(main->pg_main->count(), 2);
    main->open_program(main->get_program(S("201"))); // the order's page, the first, on view again
    flush();
    ASSERT_EQ(main->pg_main->currentIndex(), 0);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    main->exit_dialog = [](QWidget*) { return 1; };
    main->close();
    flush();
    EXPECT_FALSE(dm->morvi_erp.connected());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// A customer cleared in a new order's header takes its name with it and the
// save says once that it is missing.
TEST_F(DocumentWindow, ClearedCustomerIsReportedOnceAtTheSave)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    QLineEdit* customer = new_order_for_customer(f, S("C001"));
    ASSERT_NE(customer, nullptr);
    ASSERT_EQ(f->edit_state, es_insert);
    ASSERT_EQ(cell(f->dbc_m, "CUST_NM"), S("华南贸易有限公司"));
    customer->setFocus(Qt::MouseFocusReason);
    customer->selectAll();
    key(Qt::Key_Delete);
    key(Qt::Key_Tab);
    EXPECT_EQ(cell(f->dbc_m, "CUST_NO"), QString());
    EXPECT_EQ(cell(f->dbc_m, "CUST_NM"), QString());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    click(main->tb_main->bt_save);
    EXPECT_EQ(rec.texts(), QStringList{S("【客户编号】不能为空!")});
    click(main->tb_main->bt_cancel);
}

// A code longer than its column typed into a cell with value help: one
// message naming the field and its length, no database text, and neither
// the code nor what it filled before stays in the row.
TEST_F(DocumentWindow, OverLongCodeInACellIsNamedAndLeavesNothingBehind)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    const QString code = S("C0012345678901234567890XYZ"); // 26 characters, the columns hold 20
    struct Case {
        const char* table;
        const char* field;
        const char* filled; // the field the lookup had filled
        Qt::Key leave;
        const char* message;
    };
    const Case cases[] = {
        // the related customer of the header, left with Tab
        {"01", "CUST_NO", "CUST_NM", Qt::Key_Tab, "【客户编号】的长度不能超过 20 个字符!"},
        // the item of a line, left with Enter
        {"02", "ITEM_NO", "ITEM_NM", Qt::Key_Return, "【产品编号】的长度不能超过 20 个字符!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        rv::GridView* view = view_of(f, c.table);
        rv::ClientDataset* ds = table(f, c.table)->dataset;
        click_row(view, 0);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        ASSERT_FALSE(cell(ds, c.filled).isEmpty());
        click_cell(view, 0, c.field);
        testsupport::wait_past_double_click(200);
        rec.calls.clear();
        type(code);
        key(c.leave);
        EXPECT_EQ(rec.texts(), QStringList{S(c.message)});
        for (const QString& t : rec.texts())
            EXPECT_FALSE(t.contains(S("truncation")) || t.contains(S("Malformed"))) << t.toStdString();
        EXPECT_EQ(cell(ds, c.field), QString());
        EXPECT_EQ(cell(ds, c.filled), QString());
        click(main->tb_main->bt_cancel);
    }
}

// The position the status line shows ("记录: n/m", panel 3).
QString shown_position()
{
    const QString text = F_main && F_main->sttb_m ? F_main->sttb_m->panel(3)->text() : QString();
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.mid(colon + 2);
}
QString position_of(rv::Dataset* ds)
{
    return QStringLiteral("%1/%2").arg(ds->recNo()).arg(ds->recordCount());
}

// The status line shows the position in the grid that is current, as its
// navigator does: the header's while the header is current, the lines'
// while they are, the new order counted while it is entered and no longer
// once it is cancelled.
TEST_F(DocumentWindow, StatusLineShowsTheCurrentGridsPosition)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    const int count = f->dbc_m->recordCount();
    ASSERT_EQ(orders->model()->rowCount(), count);
    for (int row = 0; row < count; ++row) {
        SCOPED_TRACE(row);
        click_row(orders, row);
        EXPECT_EQ(f->cur_table, table(f, "01"));
        EXPECT_EQ(shown_position().toStdString(), position_of(f->dbc_m).toStdString());
        EXPECT_EQ(orders->navigator()->positionText(), position_of(f->dbc_m));
        // A click on the order's last line: the lines' position.
        if (lines->model()->rowCount() == 0)
            continue;
        click_row(lines, lines->model()->rowCount() - 1);
        EXPECT_EQ(f->cur_table, table(f, "02"));
        EXPECT_EQ(shown_position().toStdString(), position_of(detail(f)).toStdString());
        EXPECT_EQ(lines->navigator()->positionText(), position_of(detail(f)));
        // Back on the same order (no move): the header's again.
        click_row(orders, row);
        EXPECT_EQ(f->cur_table, table(f, "01"));
        EXPECT_EQ(shown_position().toStdString(), position_of(f->dbc_m).toStdString());
    }
    // A new order: counted while it is entered, its empty lines not shown.
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    const QString entering = QStringLiteral("%1/%1").arg(count + 1);
    EXPECT_EQ(shown_position().toStdString(), entering.toStdString());
    EXPECT_EQ(orders->navigator()->positionText(), entering);
    click(main->tb_main->bt_cancel);
    ASSERT_EQ(f->dbc_m->recordCount(), count);
    EXPECT_EQ(shown_position().toStdString(), position_of(f->dbc_m).toStdString());
    EXPECT_EQ(orders->navigator()->positionText(), position_of(f->dbc_m));
    // A new line cancelled: the lines' count again.
    click_row(lines, 0);
    const QString lines_before = position_of(detail(f));
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(position_of(detail(f)), lines_before);
    EXPECT_EQ(shown_position().toStdString(), lines_before.toStdString());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The lines sorted by 数量 from their header: the position the status line
// and the grid's counter show is the clicked row's place in the sorted grid.
TEST_F(DocumentWindow, PositionCountsTheRowsPlaceInASortedGrid)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    click_order(f, S("SO260001"));
    rv::GridView* lines = view_of(f, "02");
    ASSERT_EQ(lines->model()->rowCount(), 2);
    click_row(lines, 0);
    QHeaderView* header = lines->tableView()->horizontalHeader();
    const int qty = column_of(lines, "QTY");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(qty) + header->sectionSize(qty) / 2, header->height() / 2));
    testsupport::wait_past_double_click(200);
    ASSERT_EQ(lines->model()->sortColumn(), qty);
    // The sort moved the current line 0001 below line 0002: both counters
    // follow it at once.
    ASSERT_EQ(cell(detail(f), "REC_ID"), S("0001"));
    EXPECT_EQ(shown_position().toStdString(), "2/2");
    EXPECT_EQ(lines->navigator()->positionText().toStdString(), "2/2");
    // Ascending: line 0002 (2 pieces) above line 0001 (10).
    const char* shown[] = {"0002", "0001"};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        click_row(lines, row);
        ASSERT_EQ(cell(detail(f), "REC_ID"), S(shown[row]));
        const QString place = QStringLiteral("%1/2").arg(row + 1);
        EXPECT_EQ(shown_position().toStdString(), place.toStdString());
        EXPECT_EQ(lines->navigator()->positionText().toStdString(), place.toStdString());
    }
}

// Rows added and removed behind the page, then 刷新 clicked: the status
// line counts the rows read again, with the lines grid current and with the
// header's.
TEST_F(DocumentWindow, RefreshShowsThePositionOfTheRowsReadAgain)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    click_row(orders, 0);
    ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
    ASSERT_GE(lines->model()->rowCount(), 2);
    const int line_count = lines->model()->rowCount();

    // A line of this order removed elsewhere; 刷新 with the lines current.
    click_row(lines, 0);
    ASSERT_EQ(f->cur_table, table(f, "02"));
    erp_exec(S("DELETE FROM DEMO_ORDER_D WHERE DOC_NO='SO260001' AND REC_ID='0002'"));
    click(main->tb_main->bt_refresh);
    ASSERT_EQ(detail(f)->recordCount(), line_count - 1);
    EXPECT_EQ(shown_position().toStdString(), position_of(detail(f)).toStdString());
    EXPECT_EQ(lines->navigator()->positionText(), position_of(detail(f)));

    // An order added elsewhere; 刷新 with the header current.
    const int order_count = f->dbc_m->recordCount();
    click_row(orders, 0);
    ASSERT_EQ(f->cur_table, table(f, "01"));
    erp_exec(S("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, COMPANY) "
               "SELECT BILL_TYPE, 'SO269999', DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, COMPANY "
               "FROM DEMO_ORDER_M WHERE DOC_NO='SO260001'"));
    click(main->tb_main->bt_refresh);
    ASSERT_EQ(f->dbc_m->recordCount(), order_count + 1);
    EXPECT_EQ(shown_position().toStdString(), position_of(f->dbc_m).toStdString());
    EXPECT_EQ(orders->navigator()->positionText(), position_of(f->dbc_m));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// An over-long code in the header's cell is named, answered 是, and the
// edit cancelled: the status line shows the header's position again, not
// the lines' that the refused code left behind.
TEST_F(DocumentWindow, CancelAfterAnOverLongHeaderCodeShowsTheHeadersPosition)
{
    TF_multi_ext3* f = open_demo_program("201", "销售订单");
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    click_row(orders, 1);
    ASSERT_NE(position_of(f->dbc_m), position_of(detail(f))) << "the two positions tell apart";
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(orders, 1, "CUST_NO");
    testsupport::wait_past_double_click(200);
    type(S("C0012345678901234567890XYZ"));
    // The message as the user meets it: a box, answered with its 确定.
    QString told;
    rv::msg::set_hook({});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        told = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == S("确定"))
                QTest::mouseClick(b, Qt::LeftButton);
    });
    poll.start(20);
    key(Qt::Key_Tab);
    poll.stop();
    rv::msg::set_hook([this](const rv::msg::Call& c) {
        rec.calls.append(c);
        return c.buttons == rv::msg::Buttons::YesNo ? rv::msg::Result::No : rv::msg::Result::Yes;
    });
    ASSERT_EQ(told, S("【客户编号】的长度不能超过 20 个字符!"));
    // The window system gives the main window its activation back.
    QApplication::setActiveWindow(main);
    flush();
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(f->cur_table, table(f, "01"));
    EXPECT_EQ(shown_position().toStdString(), position_of(f->dbc_m).toStdString());
    EXPECT_EQ(orders->navigator()->positionText(), position_of(f->dbc_m));
    // The lines keep their own position for when they are clicked.
    click_row(lines, 0);
    EXPECT_EQ(shown_position().toStdString(), position_of(detail(f)).toStdString());
}

// A quantity whose amount the line cannot hold, typed into a size box of
// 分码订单's size editor and saved with 保存: the editor gives the message
// 销售订单's quantity cell gives for the same value and leaves the line,
// its sizes and the order's totals as they were; the program goes on and
// the editor saves a right value.
TEST_F(DocumentWindow, SizeEditorRefusesAnAmountOutOfRangeAsTheCellDoes)
{
    const QString huge = S("9999999999999");
    // 销售订单's cell first: its message.
    TF_multi_ext3* order = open_demo_program("201", "销售订单");
    ASSERT_NE(order, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(order, S("SO260001")));
    flush();
    rv::GridView* order_lines = view_of(order, "02");
    click_row(order_lines, 1);
    click(main->tb_main->bt_edit);
    click_cell(order_lines, 1, "QTY");
    testsupport::wait_past_double_click(200);
    rec.calls.clear();
    type(huge);
    key(Qt::Key_Tab);
    const QStringList cell_message = rec.texts();
    ASSERT_EQ(cell_message.size(), 1) << cell_message.join(u'|').toStdString();
    click(main->tb_main->bt_cancel);
    click(main->tb_main->bt_exit);
    rec.calls.clear();

    // The size table, as the window's session load opens it.
    ASSERT_TRUE(dm->open_cmsnu());
    struct Close_sizes {
        TDm_Data* dm;
        ~Close_sizes() { dm->dbs_cmsnu.close(); }
    } close_sizes{dm};
    TF_multi_ext3* f = open_demo_program("208", "分码订单");
    ASSERT_TRUE(f && f != order) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    rv::GridView* lines = view_of(f, "02");
    click_row(lines, 1);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    rv::ClientDataset* line = detail(f);
    const QStringList line_before{cell(line, "QTY"), cell(line, "AMOUNT"), cell(f->dbc_m, "SUM_QTY"),
                                  cell(f->dbc_m, "SUM_MONEY")};
    const QStringList sizes_before = erp_rows(S("select SIZE_NO || '=' || coalesce(QTY, '') from DEMO_ORDER_SZ "
                                                "where DOC_NO='SO260001' and REC_ID='0002' order by SIZE_NO"));
    TF_float_coptc* w = open_size_editor(f, lines, 1);
    ASSERT_TRUE(w && w->isVisible()) << rec.texts().join(u'|').toStdString();
    // The first size the line's series has.
    QLineEdit* box = nullptr;
    for (int t : TF_float_coptc::size_run())
        if (!box && w->box(t) && w->box(t)->isEnabled())
            box = w->box(t);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClicks(QApplication::focusWidget(), huge);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    flush();
    QTest::mouseClick(w->btn_save, Qt::LeftButton);
    flush();
    EXPECT_EQ(rec.texts(), cell_message);
    EXPECT_EQ((QStringList{cell(line, "QTY"), cell(line, "AMOUNT"), cell(f->dbc_m, "SUM_QTY"),
                           cell(f->dbc_m, "SUM_MONEY")}),
              line_before);
    EXPECT_EQ(erp_rows(S("select SIZE_NO || '=' || coalesce(QTY, '') from DEMO_ORDER_SZ "
                         "where DOC_NO='SO260001' and REC_ID='0002' order by SIZE_NO")),
              sizes_before);
    ASSERT_TRUE(w->isVisible()) << "kept open to put the value right";
    // Put right and saved: the editor and the page go on.
    rec.calls.clear();
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, S("3"));
    QTest::keyClick(box, Qt::Key_Tab);
    QTest::mouseClick(w->btn_save, Qt::LeftButton);
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(line->fieldByName(S("QTY"))->asString().toDouble(), 3.0);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select cast(sum(QTY) as integer) from DEMO_ORDER_SZ where DOC_NO='SO260001' and "
                          "REC_ID='0002'")),
              3);
}

// A quantity typed into 分码订单's size editor counts in the total as the
// size row stores it, rounded to the column's places however long the text
// is; a text the column cannot take is refused with a box before anything
// is written. The line is the sum of its sizes on the page and once stored.
TEST_F(DocumentWindow, SizeEditorTotalsWhatItStores)
{
    ASSERT_TRUE(dm->open_cmsnu());
    struct Close_sizes {
        TDm_Data* dm;
        ~Close_sizes() { dm->dbs_cmsnu.close(); }
    } close_sizes{dm};
    TF_multi_ext3* f = open_demo_program("208", "分码订单");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    const QString sizes_sql = S("select SIZE_NO || '=' || coalesce(cast(QTY as varchar(20)), '') from DEMO_ORDER_SZ "
                                "where DOC_NO='SO260001' and REC_ID='0001' order by SIZE_NO");
    const QStringList stored_before = erp_rows(sizes_sql);
    ASSERT_EQ(stored_before, (QStringList{S("36=2.00"), S("36.5=3.00"), S("37=3.00"), S("38=2.00")}));
    struct Case {
        const char* typed;
        const char* total;  // "##" after Tab
        const char* line;   // the line's quantity after the editor's 保存
        const char* size39; // the page's row for 39 ("" without one)
        bool refused;       // a box, the editor kept open
        bool stored;        // the page's 保存 then
    };
    const Case cases[] = {
        {"0.9950000000000000000000000000000000001", "11", "11.00", "1.00", false, false},
        {"1.2.3", "10", "10.00", "", true, false},
        {"1.12345678901234567890123456789", "11.12", "11.12", "1.12", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(go_to(f, S("SO260001")));
        flush();
        rv::GridView* lines = view_of(f, "02");
        click_row(lines, 0);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        rv::ClientDataset* line = detail(f);
        ASSERT_EQ(cell(line, "REC_ID"), S("0001"));
        ASSERT_EQ(cell(line, "QTY"), S("10.00"));
        TF_float_coptc* w = open_size_editor(f, lines, 0);
        ASSERT_TRUE(w && w->isVisible()) << rec.texts().join(u'|').toStdString();
        QLineEdit* box39 = w->box(390);
        ASSERT_TRUE(box39 && box39->isEnabled());
        rec.calls.clear();
        QTest::mouseClick(box39, Qt::LeftButton);
        QTest::keyClicks(box39, S(c.typed));
        QTest::keyClick(box39, Qt::Key_Tab);
        EXPECT_EQ(w->edt_00->text(), S(c.total));
        QTest::mouseClick(w->btn_save, Qt::LeftButton);
        flush();
        if (c.refused) {
            ASSERT_EQ(rec.texts().size(), 1);
            EXPECT_TRUE(rec.texts().first().contains(S(c.typed))) << rec.texts().first().toStdString();
            EXPECT_TRUE(w->isVisible());
            w->close();
            flush();
        } else {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        }
        EXPECT_EQ(cell(line, "QTY"), S(c.line));
        rv::ClientDataset* sizes = table(f, "03")->dataset;
        QString shown39;
        qint64 cents = 0;
        for (sizes->first(); !sizes->eof(); sizes->next()) {
            cents += sizes->fieldByName(S("QTY"))->asDecimal().rescaled(2).value;
            if (cell(sizes, "SIZE_NO") == S("39"))
                shown39 = cell(sizes, "QTY");
        }
        EXPECT_EQ(shown39, S(c.size39));
        EXPECT_EQ(rv::Decimal(cents, 2).toString(), S(c.line)) << "the line is the sum of its sizes";
        if (!c.stored) {
            click(main->tb_main->bt_cancel);
            EXPECT_EQ(erp_rows(sizes_sql), stored_before);
            continue;
        }
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(erp_rows(sizes_sql), stored_before + QStringList{S("39=1.12")});
        EXPECT_EQ(erp_rows(S("select cast(QTY as varchar(20)) from DEMO_ORDER_D where DOC_NO='SO260001' and "
                             "REC_ID='0001'")),
                  QStringList{S("11.12")});
    }
}

// The size editor left open and the edit cancelled. 退出 keeps the page for
// the next opening: the editor leaves the screen with it. Opened again, 退出
// with Ctrl held frees the page (the main window's close frees hidden pages
// the same way): the page, its editor and its records go down cleanly.
TEST_F(DocumentWindow, SizeEditorLeftOpenGoesWithItsPage)
{
    ASSERT_TRUE(dm->open_cmsnu());
    struct Close_sizes {
        TDm_Data* dm;
        ~Close_sizes() { dm->dbs_cmsnu.close(); }
    } close_sizes{dm};
    for (const bool free_page : {false, true}) {
        SCOPED_TRACE(free_page ? "freed" : "kept");
        TF_multi_ext3* f = nullptr;
        QPointer<QWidget> editor;
        size_editor_left_open(f, editor);
        ASSERT_TRUE(f && editor);
        QPointer<TF_multi_ext3> form = f;
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton, free_page ? Qt::ControlModifier : Qt::NoModifier);
        if (!free_page) {
            flush();
            ASSERT_FALSE(form.isNull());
            EXPECT_FALSE(f->isVisible());
            EXPECT_TRUE(editor.isNull() || !editor->isVisible());
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            continue;
        }
        // The records are freed as the page closes: the editor, which reads
        // them, is gone with them, before the form itself goes.
        EXPECT_TRUE(editor.isNull());
        flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        flush();
        EXPECT_TRUE(form.isNull());
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    }
}

// 查询 on the sales order, an order number typed into its fuzzy parameter
// ("<可模糊查询>") and 确定: the order is found as typed, with "%" after
// it, and "%" alone keeps every order. The column is blank padded to its
// width, which a pattern without a wildcard must not trip over.
TEST_F(DocumentWindow, FuzzyOrderNumberFindsTheOrderAsTyped)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    const int all = f->dbc_m->recordCount();
    ASSERT_GT(all, 1);
    f->dbc_m->first();
    const QString doc_no = cell(f->dbc_m, "DOC_NO");
    ASSERT_FALSE(doc_no.isEmpty());
    int same_prefix = 0;
    for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
        same_prefix += cell(f->dbc_m, "DOC_NO").startsWith(doc_no.left(4)) ? 1 : 0;
    f->dbc_m->first();
    struct Case {
        QString typed;
        int rows;
    };
    const Case cases[] = {{doc_no, 1}, {doc_no + S("%"), 1}, {doc_no.left(4) + S("%"), same_prefix}, {S("%"), all},
                          {S("NOSUCH"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QString hint;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
            if (!d)
                return;
            QTableWidget* grid = d->Sgrid_query;
            const int r = d->grid_row_of(S("doc_no"));
            if (r < 0 || !grid->item(r, 3)) {
                QTest::mouseClick(d->bt_close, Qt::LeftButton);
                return;
            }
            hint = grid->item(r, 4) ? grid->item(r, 4)->text() : QString();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualItemRect(grid->item(r, 3)).center());
            flush();
            QWidget* editor = QApplication::focusWidget();
            if (!editor || !grid->isAncestorOf(editor)) {
                ADD_FAILURE() << "no editor in the value cell";
                QTest::mouseClick(d->bt_close, Qt::LeftButton);
                return;
            }
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            type_text(editor, c.typed);
            QTest::mouseClick(d->bt_OK, Qt::LeftButton);
            if (d->isVisible())
                QTest::mouseClick(d->bt_close, Qt::LeftButton);
        });
        click(main->tb_main->bt_query);
        EXPECT_EQ(hint, S("<可模糊查询>"));
        ASSERT_TRUE(f->dbc_m->active());
        EXPECT_EQ(f->dbc_m->recordCount(), c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), doc_no);
        }
    }
}

// A custom condition the database cannot run (a text compared with a
// number), typed into 自定查询 and confirmed with 确定: the message names
// the field as the user wrote it, the dialog stays to put it right, and the
// form keeps its rows, its position and its commands.
TEST_F(DocumentWindow, FailedCustomQueryKeepsTheDialogAndTheRows)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    main->get_program(S("201"))->can_cust_query = true; // as the demo's program row has it
    rv::GridView* orders = view_of(f, "01");
    click_row(orders, 1);
    const int rows = f->dbc_m->recordCount();
    const QString doc_no = cell(f->dbc_m, "DOC_NO");
    const QString position = position_of(f->dbc_m);
    ASSERT_GT(rows, 1);
    QStringList told;
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
        if (!d)
            return;
        QTabBar* tabs = d->pgctrl_client->tabBar();
        const int page = d->pgctrl_client->indexOf(d->TabSheet1);
        if (!tabs->isTabVisible(page)) {
            QTest::mouseClick(d->bt_close, Qt::LeftButton);
            return;
        }
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(page).center());
        QTest::mouseClick(d->mm_where_M->viewport(), Qt::LeftButton);
        type_text(d->mm_where_M, S("([汇率] > 'abc')"));
        rec.calls.clear();
        QTest::mouseClick(d->bt_OK, Qt::LeftButton);
        told = rec.texts();
        stayed = d->isVisible();
        QTest::mouseClick(d->bt_close, Qt::LeftButton);
    });
    click(main->tb_main->bt_query);
    ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
    EXPECT_TRUE(told.first().contains(S("汇率"))) << told.first().toStdString();
    EXPECT_FALSE(told.first().contains(S("rv_q"), Qt::CaseInsensitive)) << told.first().toStdString();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(f->dbc_m->active());
    EXPECT_EQ(f->dbc_m->recordCount(), rows);
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), doc_no);
    EXPECT_EQ(shown_position().toStdString(), position.toStdString());
    EXPECT_EQ(orders->navigator()->positionText(), position);
    EXPECT_TRUE(orders->navigator()->isVisible());
    // Its commands work: 修改 edits the order it is on.
    rec.calls.clear();
    click(main->tb_main->bt_edit);
    EXPECT_EQ(f->edit_state, es_modify);
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The boxes 自定查询 raises open above 查询参数设置, which stays on top:
// each belongs to the dialog and is the window the user answers. Two boxes
// on the user's path: a value that is no number for 汇率 typed and ended
// with Enter, and a condition the database cannot run confirmed with 确定.
TEST_F(DocumentWindow, BoxesOfTheQueryDialogOpenAboveIt)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    main->get_program(S("201"))->can_cust_query = true;
    struct Seen {
        QString text;
        bool owned = false;     // the box's parent is the dialog
        bool transient = false; // and its window stands on the dialog's
        bool active = false;    // the window the keys go to
        bool on_top = false;    // in the dialog's stays-on-top layer
    };
    QList<Seen> seen;
    QPointer<TF_params> dialog;
    // The real boxes, answered as the user answers them.
    rv::msg::set_hook({});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        // The window system hands the activation over once the box is up.
        (void)QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }, 20000);
        Seen s;
        s.text = box->text();
        s.owned = dialog && box->parentWidget() == dialog.data();
        s.transient = dialog && box->windowHandle() && box->windowHandle()->transientParent() == dialog->windowHandle();
        s.active = QApplication::activeWindow() == box;
        s.on_top = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen << s;
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        poll.start();
    });
    poll.start(20);
    QTimer::singleShot(0, [&] {
        dialog = qobject_cast<TF_params*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        TF_params* d = dialog;
        QTabBar* tabs = d->pgctrl_client->tabBar();
        const int page = d->pgctrl_client->indexOf(d->TabSheet1);
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(page).center());
        // 汇率 chosen in the field list, "=" as it stands, abc typed, Enter.
        QTest::mouseClick(d->cmb_field_M, Qt::LeftButton);
        QAbstractItemView* list = d->cmb_field_M->view();
        QTRY_VERIFY(list->isVisible());
        // The list takes a release only after a double-click's time.
        testsupport::wait_past_double_click(100);
        const QModelIndex rate = list->model()->index(d->cmb_field_M->findText(S("汇率")), 0);
        list->scrollTo(rate);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(rate).center());
        if (d->cmb_field_M->currentText() != S("汇率")) {
            ADD_FAILURE() << "汇率 not chosen: " << d->cmb_field_M->currentText().toStdString();
            QTest::mouseClick(d->bt_close, Qt::LeftButton);
            return;
        }
        QTest::mouseClick(d->edt_value_M, Qt::LeftButton);
        type_text(d->edt_value_M, S("abc"));
        QTest::keyClick(d->edt_value_M, Qt::Key_Return);
        // The condition written by hand and confirmed.
        QTest::mouseClick(d->mm_where_M->viewport(), Qt::LeftButton);
        type_text(d->mm_where_M, S("([汇率] = 'abc')"));
        QTest::mouseClick(d->bt_OK, Qt::LeftButton);
        QTest::mouseClick(d->bt_close, Qt::LeftButton);
    });
    click(main->tb_main->bt_query);
    poll.stop();
    rv::msg::set_hook([this](const rv::msg::Call& c) {
        rec.calls.append(c);
        return c.buttons == rv::msg::Buttons::YesNo ? rv::msg::Result::No : rv::msg::Result::Yes;
    });
    QStringList texts;
    for (const Seen& s : seen)
        texts << s.text;
    ASSERT_EQ(seen.size(), 2) << texts.join(u'|').toStdString() << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(seen[0].text, S("【汇率】\r\n请输入数字!"));
    EXPECT_TRUE(seen[1].text.contains(S("汇率"))) << seen[1].text.toStdString();
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.text.toStdString());
        EXPECT_TRUE(s.owned);
        EXPECT_TRUE(s.transient);
        EXPECT_TRUE(s.active);
        EXPECT_TRUE(s.on_top);
    }
}

// 退出 closes the order's page: nothing of it stays in the status line; the
// page that comes on view shows its own position.
TEST_F(DocumentWindow, ClosedFormLeavesNoPositionInTheStatusLine)
{
    Tprogram_rec* customers = main->get_program(S("101"));
    ASSERT_NE(customers, nullptr);
    customers->program_nm = S("客户资料");
    customers->form_name = S("F_101");
    customers->form_class = S("TF_one_Cxgrid_band");
    customers->group_no = S("01");
    customers->can_show = customers->can_query = true;
    struct Case {
        const char* what;
        bool other_page; // the customers' page open behind the order's
    };
    for (const Case c : {Case{"only page", false}, Case{"a page behind", true}}) {
        SCOPED_TRACE(c.what);
        TF_dbchild* other = nullptr;
        if (c.other_page) {
            if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
                fill_caches();
            main->open_program(customers);
            flush();
            other = qobject_cast<TF_dbchild*>(main->active_page_form());
            ASSERT_NE(other, nullptr);
        }
        TF_multi_ext3* f = open_order();
        ASSERT_NE(f, nullptr);
        click_row(view_of(f, "01"), 0);
        ASSERT_FALSE(shown_position().isEmpty());
        ASSERT_FALSE(main->sttb_m->panel(5)->text().trimmed().isEmpty());
        click(main->tb_main->bt_exit);
        EXPECT_FALSE(f->isVisible());
        if (!other) {
            EXPECT_EQ(main->sttb_m->panel(3)->text().toStdString(), "");
            EXPECT_EQ(main->sttb_m->panel(5)->text().toStdString(), "");
            continue;
        }
        ASSERT_EQ(main->active_page_form(), other);
        EXPECT_EQ(shown_position().toStdString(), position_of(other->dbc_m).toStdString());
        click(main->tb_main->bt_exit);
        EXPECT_EQ(main->sttb_m->panel(3)->text().toStdString(), "");
        EXPECT_EQ(main->sttb_m->panel(5)->text().toStdString(), "");
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// After an edit that scrolled the lines sideways to the cell being typed,
// the saved (or cancelled) lines show from their first column again, the
// mark column "选" among them.
TEST_F(DocumentWindow, LinesShowTheirMarkColumnAgainAfterAnEdit)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    QScrollBar* bar = lines->tableView()->horizontalScrollBar();
    rv::GridColumn* mark = lines->columnByField(S("SEL"));
    ASSERT_NE(mark, nullptr);
    for (QToolButton* end : {main->tb_main->bt_save, main->tb_main->bt_cancel}) {
        SCOPED_TRACE(end->objectName().toStdString());
        ASSERT_TRUE(go_to(f, S("SO260001")));
        flush();
        click_row(lines, 0);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        click_cell(lines, 0, "PRICE");
        testsupport::wait_past_double_click(200);
        type(S("330"));
        // Enter and Tab take the focus to the cells on the right.
        for (int i = 0; i < 4; ++i)
            key(Qt::Key_Tab);
        ASSERT_GT(bar->value(), 0) << "the lines did not scroll: the test shows nothing";
        click(end);
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(bar->value(), 0);
        const int at = int(std::find(lines->model()->columns().begin(), lines->model()->columns().end(), mark)
                           - lines->model()->columns().begin());
        const QRect cell = lines->tableView()->visualRect(lines->model()->index(0, at));
        EXPECT_GE(cell.left(), 0) << "选 is scrolled out of sight";
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// A saved order's 单别 and 订单号 cannot be changed any more: after the save
// (or the cancel) of a new order they look closed, as they do after the
// save of a change.
TEST_F(DocumentWindow, ClosedFieldsLookClosedAfterTheSave)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    QWidget* type_box = f->findChild<QWidget*>(S("dcmb_BILL_TYPE"));
    QWidget* number = f->findChild<QWidget*>(S("dedt_DOC_NO"));
    QWidget* remark = f->findChild<QWidget*>(S("dedt_REMARK"));
    ASSERT_TRUE(type_box && number && remark);
    struct Case {
        const char* what;
        bool insert; // a new order, else a change of the first
        QToolButton* end;
    };
    const Case cases[] = {
        {"change saved", false, main->tb_main->bt_save},
        {"new order saved", true, main->tb_main->bt_save},
        {"new order cancelled", true, main->tb_main->bt_cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.insert) {
            ASSERT_NE(new_order_for_customer(f, S("C001")), nullptr);
            ASSERT_EQ(f->edit_state, es_insert);
            EXPECT_TRUE(type_box->isEnabled()) << "a new order takes its type";
        } else {
            click_row(view_of(f, "01"), 0);
            click(main->tb_main->bt_edit);
            ASSERT_EQ(f->edit_state, es_modify);
            remark->setFocus(Qt::MouseFocusReason);
            type(S("x"));
            key(Qt::Key_Tab);
        }
        click(c.end);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(f->edit_state, es_browse);
        EXPECT_FALSE(type_box->isEnabled());
        EXPECT_FALSE(number->isEnabled());
        EXPECT_TRUE(remark->isEnabled());
    }
}

// Ctrl+double-click on an order gives the orders the whole form and back;
// the order stays the highlighted current row through both.
TEST_F(DocumentWindow, CtrlDoubleClickKeepsTheCurrentOrderHighlighted)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    click_row(orders, 1);
    ASSERT_EQ(f->dbc_m->recNo(), 2);
    expect_row_shown(orders, "clicked");
    QWidget* vp = orders->tableView()->viewport();
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "whole form" : "back");
        const QPoint at = orders->tableView()->visualRect(orders->model()->index(1, 1)).center();
        // Through the window, as the mouse sends it: the second press
        // becomes the double-click.
        QTest::mouseDClick(main->windowHandle(), Qt::LeftButton, Qt::ControlModifier, vp->mapTo(main, at));
        flush();
        EXPECT_EQ(f->pnl_right->isHidden(), hidden);
        EXPECT_EQ(f->dbc_m->recNo(), 2);
        expect_row_shown(orders, "after the switch");
    }
    // The modifiers the application remembers go back to none.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, main->sttb_m->mapTo(main, QPoint(5, 5)));
}

// Where a typed cell of the demo stands: the program, the table, the row
// (by its key) and the field, and what the database holds for it.
struct TypedCell {
    const char* program;
    const char* table_no;
    const char* key_field;
    const char* key;
    const char* field;
    const char* stored; // select of the stored value, as text
};

// The demo's programs as the session lists them (their own metadata, the
// system's settings, the administrator's menus), and one of them opened from
// its menu item.
class DemoMenuWindow : public DocumentWindow {
protected:
    void SetUp() override
    {
        DocumentWindow::SetUp();
        if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
            fill_caches();
        fill(dm->part<TDm_sys_data>().dbc_program_perty, S("select * from p_program_perpty where sys_id=5"),
             S("parent_no;ord_id"));
        saved = {cur_edit_model, cur_log_level, cur_is_admin};
        load_sys_perpty(S("5"));
        cur_is_admin = true;
        main->load_programs();
    }
    void TearDown() override
    {
        DocumentWindow::TearDown();
        cur_edit_model = saved.edit_model;
        cur_log_level = saved.log_level;
        cur_is_admin = saved.is_admin;
    }
    struct {
        int edit_model = 0;
        int log_level = 0;
        bool is_admin = false;
    } saved;

    static QAction* menu_item(const QList<QAction*>& actions, const QString& tag)
    {
        for (QAction* a : actions) {
            if (a->menu()) {
                if (QAction* found = menu_item(a->menu()->actions(), tag))
                    return found;
            } else if (a->property("tag").toString() == tag) {
                return a;
            }
        }
        return nullptr;
    }
    TF_dbchild* open_from_menu(const char* program_no)
    {
        QAction* item = menu_item(main->m_main->actions(), S(program_no));
        if (!item)
            return nullptr;
        item->trigger();
        flush();
        return dynamic_cast<TF_dbchild*>(main->active_page_form());
    }
    // The page of a form brought into view by a click on its tab.
    void click_tab_of(TF_child* form)
    {
        QTabBar* tabs = main->pg_main->tabBar();
        const int page = int(open_forms->indexOf(form));
        ASSERT_GE(page, 0);
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(page).center());
        flush();
        ASSERT_EQ(main->active_page_form(), form);
    }
    // A layout that keeps its tables on pages: the page holding the widget
    // brought into view by a click on its tab.
    static void bring_into_view(QWidget* w)
    {
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
            auto* pages = qobject_cast<QTabWidget*>(up);
            if (!pages)
                continue;
            for (int i = 0; i < pages->count(); ++i) {
                if (pages->widget(i)->isAncestorOf(w) && pages->currentIndex() != i) {
                    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                      pages->tabBar()->tabRect(i).center());
                    flush();
                }
            }
        }
    }
    // The first order (SO260001) clicked, then one of its lines, 修改, the
    // line's quantity typed over and 保存 clicked.
    void change_line_quantity(TF_dbchild* f, int line, const QString& qty)
    {
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 0);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        retype_quantity(f, lines, line, qty);
    }
    // "qty amount untaxed tax" of a stored line of SO260001.
    QString stored_line(const char* rec_id)
    {
        return dm->morvi_erp
            .scalar(S("select cast(QTY as varchar(20)) || ' ' || cast(AMOUNT as varchar(20)) || ' ' || "
                      "cast(UNTAXED as varchar(20)) || ' ' || cast(TAX as varchar(20)) from DEMO_ORDER_D "
                      "where DOC_NO='SO260001' and REC_ID='%1'")
                        .arg(QString::fromLatin1(rec_id)))
            .toString();
    }
    // The typed cell's text saved by 保存 clicked from the open editor: no
    // box, the page back to browsing.
    void save_typed_cell(const TypedCell& at, const QString& text, TF_dbchild*& f, rv::GridView*& view)
    {
        ASSERT_NO_FATAL_FAILURE(type_into_open_cell(at, text, f, view));
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(f->edit_state, es_browse);
    }
    // A typed cell's program opened from the menu (its lines on the first
    // order, SO260001), the cell's row clicked, 修改, the cell clicked and
    // the text typed: the cell's editor is left open, holding the text.
    void type_into_open_cell(const TypedCell& at, const QString& text, TF_dbchild*& f, rv::GridView*& view)
    {
        f = open_from_menu(at.program);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->program->program_no, S(at.program));
        Ttable_property_rec* master = table(f, "01");
        Ttable_property_rec* t = table(f, at.table_no);
        ASSERT_NE(t, nullptr);
        if (t != master && t->dataset->masterSource()) {
            rv::GridView* orders = view_of(f, "01");
            bring_into_view(orders->tableView());
            click_row(orders, 0);
            ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        }
        view = view_of(f, at.table_no);
        ASSERT_NE(view, nullptr);
        bring_into_view(view->tableView());
        const int key_column = column_of(view, at.key_field);
        int row = 0;
        while (row < view->model()->rowCount() && view->model()->displayText(row, key_column).trimmed() != S(at.key))
            ++row;
        ASSERT_LT(row, view->model()->rowCount()) << at.key;
        click_row(view, row);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        ASSERT_EQ(f->cur_table, t);
        click_cell(view, row, at.field);
        testsupport::wait_past_double_click(200);
        type(text);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor && view->tableView()->isAncestorOf(editor)) << "the cell's editor is open";
        ASSERT_EQ(editor->text(), text);
        ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    }
    // A program opened from its menu (a page opened before is read again
    // with 刷新) and SO260001 clicked: the grid of its lines, in view.
    rv::GridView* lines_of_first_order(TF_dbchild*& f, const char* program, int refreshes)
    {
        f = open_from_menu(program);
        EXPECT_NE(f, nullptr);
        if (!f)
            return nullptr;
        for (int i = 0; i < refreshes; ++i)
            click(main->tb_main->bt_refresh);
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 0);
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        return lines;
    }
    // 订单变更 opened from the menu on the change of SO260001: its lines.
    rv::GridView* open_order_change(TF_dbchild*& f)
    {
        f = open_from_menu("209");
        EXPECT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
        if (!f)
            return nullptr;
        click_row(view_of(f, "01"), 0);
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        return view_of(f, "02");
    }
    // 显示变更 chosen from the menu a right click on the first line opens.
    void choose_change_history(TF_dbchild* f, rv::GridView* lines)
    {
        QTableView* grid = lines->tableView();
        const QPoint at = grid->visualRect(lines->model()->index(0, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &menu_event);
        ASSERT_TRUE(f->p_select->isVisible());
        ASSERT_TRUE(f->p_show_chg->isVisible());
        QTest::mouseClick(f->p_select, Qt::LeftButton, {}, f->p_select->actionGeometry(f->p_show_chg).center());
        f->p_select->hide();
        flush();
        // The window the menu went from takes the keys again.
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    }
    // A new line of the change: its grid clicked below the rows, 增加.
    void new_change_line(TF_dbchild* f, rv::GridView* lines)
    {
        bring_into_view(lines->tableView());
        click_below_rows(lines);
        ASSERT_EQ(f->cur_table, f->get_table_property(S("02")));
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
        ASSERT_TRUE(within(lines->tableView()));
    }
    // Tab pressed until the focused cell of the grid is the field's.
    static void tab_to(rv::GridView* grid, const char* field)
    {
        const int column = column_of(grid, field);
        for (int tabs = 0; tabs < 2 * column && grid->tableView()->currentIndex().column() != column; ++tabs)
            key(Qt::Key_Tab);
        ASSERT_EQ(grid->tableView()->currentIndex().column(), column) << field;
    }
    // "qty money untaxed tax" of SO260001's stored header sums.
    QString stored_sums()
    {
        return dm->morvi_erp
            .scalar(S("select cast(SUM_QTY as varchar(20)) || ' ' || cast(SUM_MONEY as varchar(20)) || ' ' || "
                      "cast(SUM_OMONEY as varchar(20)) || ' ' || cast(SUM_OTAX as varchar(20)) from DEMO_ORDER_M "
                      "where DOC_NO='SO260001'"))
            .toString();
    }
};

// Every layout of the sales order that edits its lines computes them as the
// sales order does: in 订单维护 the quantity 7 typed over the desks' 2 makes
// the line's money 7 × 860 split into untaxed amount and tax (13% included),
// and the header's sums follow the lines.
TEST_F(DemoMenuWindow, OrderMaintenanceComputesTheLineAndTheHeaderSums)
{
    for (const char* program : {"201", "202", "204"}) {
        SCOPED_TRACE(program);
        erp_exec(S("update DEMO_ORDER_D set QTY=2, AMOUNT=1720, UNTAXED=1522.12, TAX=197.88 "
                   "where DOC_NO='SO260001' and REC_ID='0002'"));
        erp_exec(S("update DEMO_ORDER_M set SUM_QTY=12, SUM_MONEY=4920, SUM_OMONEY=4353.98, SUM_OTAX=566.02 "
                   "where DOC_NO='SO260001'"));
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->program->program_no, S(program));
        EXPECT_TRUE(f->is_price_form);
        change_line_quantity(f, 1, S("7"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(stored_line("0002"), S("7.00 6020.00 5327.43 692.57"));
        EXPECT_EQ(stored_sums(), S("17.00 9220.00 8159.29 1060.71"));
        click(main->tb_main->bt_exit);
    }
}

// 销售订单 and 订单维护 open on the same order. A line changed and saved in
// 订单维护 makes 销售订单's save of that order's line refused (the header
// changed under it); 刷新 clicked while the lines grid is current reads the
// header again, so the next save goes through.
TEST_F(DemoMenuWindow, RefreshFromTheLinesLetsTheNextSaveThrough)
{
    TF_dbchild* order = open_from_menu("201");
    ASSERT_NE(order, nullptr);
    TF_dbchild* maintenance = open_from_menu("202");
    ASSERT_NE(maintenance, nullptr);
    ASSERT_NE(order, maintenance);

    change_line_quantity(maintenance, 0, S("11"));
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(stored_lines(S("SO260001")).value(0), S("0001 P001 11.00 320.0000"));

    click_tab_of(order);
    change_line_quantity(order, 1, S("5"));
    EXPECT_EQ(rec.texts(), QStringList{S("该主记录已被其它用户更改!")});
    click(main->tb_main->bt_cancel);
    ASSERT_EQ(order->edit_state, es_browse);

    // 刷新 with a line clicked: the lines grid is the current one.
    rv::GridView* lines = view_of(order, "02");
    click_row(lines, 1);
    ASSERT_EQ(order->cur_table, order->get_table_property(S("02")));
    click(main->tb_main->bt_refresh);
    EXPECT_EQ(cell(order->dbc_m, "DOC_NO"), S("SO260001"));
    rec.calls.clear();
    change_line_quantity(order, 1, S("5"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(order->edit_state, es_browse);
    EXPECT_EQ(stored_lines(S("SO260001")),
              (QStringList{S("0001 P001 11.00 320.0000"), S("0002 P002 5.00 860.0000")}));
}

// The lines grid's popup offers 赋值 while the lines are edited, not while
// they are browsed (they cannot change then), in 销售订单 and 订单维护.
TEST_F(DemoMenuWindow, FillIsOfferedOnlyWhileTheLinesAreEdited)
{
    for (const char* program : {"201", "202"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 0);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        QAction* fill = f->p_select->findChild<QAction*>(S("P_set_value"));
        ASSERT_NE(fill, nullptr);
        for (const bool editing : {false, true}) {
            SCOPED_TRACE(editing ? "editing" : "browsing");
            click_row(lines, 0);
            if (editing) {
                click(main->tb_main->bt_edit);
                ASSERT_EQ(f->edit_state, es_modify);
            }
            QTableView* grid = lines->tableView();
            const QPoint at = grid->visualRect(lines->model()->index(0, 1)).center();
            QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
            QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(grid->viewport(), &menu_event);
            EXPECT_TRUE(f->p_select->isVisible());
            EXPECT_EQ(fill->isEnabled(), editing);
            f->p_select->hide();
            flush();
        }
        click(main->tb_main->bt_cancel);
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    }
}

// While SO260001 is modified, a Ctrl+click takes another order into the
// orders grid's selection (the click itself is refused and the grid goes
// back to SO260001, the selection stays); 赋值 on the 备注 column and 保存
// then change SO260001 alone: an order the user may not change (checked, or
// another user's without the cross-edit right) is not written through the
// selection either, and the user is told why.
TEST_F(DemoMenuWindow, FillOverSelectedOrdersLeavesThoseTheUserMayNotChange)
{
    struct Case {
        const char* name;
        bool admin;
        const char* boxes; // the click's refusal, the fill's input box, its refusal
    };
    const Case cases[] = {
        {"checked order", true, "不能编辑已审核的记录!|输入值|该记录已审核,不能修改或删除!"},
        {"another user's order", false, "不能编辑其它用户的记录!|输入值|不能修改或删除其他用户建立的记录!"},
    };
    const QString remark_sql = S("select list(trim(DOC_NO) || ' ' || coalesce(trim(REMARK), '-'), ', ') from "
                                 "(select DOC_NO, REMARK from DEMO_ORDER_M order by DOC_NO)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.admin) {
            erp_exec(S("update DEMO_ORDER_M set CHECKED='Y', CHECK_USER='系统管理员', CHECK_DATE=CURRENT_TIMESTAMP "
                       "where DOC_NO='SO260002'"));
            login(S("admin"), S("系统管理员"), true);
        } else {
            // The clerk sees the administrator's (unchecked) order but may
            // not change it.
            erp_exec(S("update DEMO_ORDER_M set CHECKED=null, CHECK_USER=null, CHECK_DATE=null "
                       "where DOC_NO='SO260002'"));
            sys_exec(S("update p_purview set can_cross_query='Y', can_cross_edit='N' where sys_id=5 and "
                       "user_no='demo' and program_no=201"));
            login(S("demo"), S("演示用户"), false);
        }
        erp_exec(S("update DEMO_ORDER_M set REMARK='演示订单' where DOC_NO='SO260001'"));
        erp_exec(S("update DEMO_ORDER_M set REMARK='日元订单' where DOC_NO='SO260002'"));
        const QString before = dm->morvi_erp.scalar(remark_sql).toString();
        ASSERT_EQ(before, S("SO260001 演示订单, SO260002 日元订单"));
        TF_dbchild* f = open_from_menu("201");
        ASSERT_NE(f, nullptr);
        rv::GridView* orders = view_of(f, "01");
        ASSERT_EQ(orders->model()->rowCount(), 2);
        click_order(f, S("SO260001"));
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        QTableView* grid = orders->tableView();
        const int remark = column_of(orders, "REMARK");
        int other = -1;
        for (int r = 0; r < orders->model()->rowCount(); ++r)
            if (orders->model()->index(r, column_of(orders, "DOC_NO")).data().toString().trimmed() == S("SO260002"))
                other = r;
        ASSERT_GE(other, 0);
        rec.calls.clear();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          grid->visualRect(orders->model()->index(other, remark)).center());
        flush();
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001")) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(orders->selectedRecNos().size(), 2u);
        const QPoint at = grid->visualRect(orders->model()->index(1 - other, remark)).center();
        QTest::mouseClick(grid->viewport(), Qt::RightButton, Qt::ControlModifier, at);
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &menu_event);
        flush();
        QAction* fill = f->p_select->findChild<QAction*>(S("P_set_value"));
        ASSERT_NE(fill, nullptr);
        ASSERT_TRUE(fill->isEnabled());
        rec.typed = {S("已改")};
        fill->trigger();
        f->p_select->hide();
        flush();
        click(main->tb_main->bt_save);
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(rec.texts().join(u'|'), S(c.boxes));
        EXPECT_EQ(dm->morvi_erp.scalar(remark_sql).toString(), S("SO260001 已改, SO260002 日元订单"));
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton, Qt::ControlModifier);
        flush();
    }
}

// A line changed and saved in 订单维护; 销售订单, already showing that order,
// is refreshed with its lines current, and its other line is deleted from
// the toolbar: the delete goes through, and only that line goes.
TEST_F(DemoMenuWindow, LineDeletedAfterARefreshFromTheLinesGoesThrough)
{
    TF_dbchild* order = open_from_menu("201");
    ASSERT_NE(order, nullptr);
    TF_dbchild* maintenance = open_from_menu("202");
    ASSERT_NE(maintenance, nullptr);

    click_tab_of(order);
    rv::GridView* orders = view_of(order, "01");
    click_row(orders, 0);
    ASSERT_EQ(cell(order->dbc_m, "DOC_NO"), S("SO260001"));

    click_tab_of(maintenance);
    change_line_quantity(maintenance, 0, S("11"));
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();

    click_tab_of(order);
    rv::GridView* lines = view_of(order, "02");
    click_row(lines, 0);
    ASSERT_EQ(order->cur_table, order->get_table_property(S("02")));
    click(main->tb_main->bt_refresh);
    EXPECT_EQ(cell(order->dbc_m, "DOC_NO"), S("SO260001"));
    click_row(lines, 1);
    rec.calls.clear();
    rec.answers << rv::msg::Result::Ok << rv::msg::Result::Yes;
    click(main->tb_main->bt_delete);
    EXPECT_FALSE(rec.texts().join(u'|').contains(S("失败"))) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(order->edit_state, es_browse);
    EXPECT_EQ(stored_lines(S("SO260001")), QStringList{S("0001 P001 11.00 320.0000")});
}

// 销售订单: a new order saved is the grid's last row and the current one;
// 刷新 reads the orders back sorted by number, and the new order stays the
// current one where it now stands, so 修改 edits the order on screen.
TEST_F(DemoMenuWindow, RefreshKeepsTheNewOrderCurrentWhereverItIsSorted)
{
    auto* f = dynamic_cast<TF_multi_ext3*>(open_from_menu("201"));
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    ASSERT_NE(new_order_for_customer(f, S("C001")), nullptr);
    click(main->tb_main->bt_save);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(f->edit_state, es_browse);
    const QString doc_no = cell(f->dbc_m, "DOC_NO");
    ASSERT_EQ(position_of(f->dbc_m), S("3/3"));
    ASSERT_LT(doc_no, S("SO260001")) << "the new number sorts first";

    click(main->tb_main->bt_refresh);
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), doc_no);
    EXPECT_EQ(position_of(f->dbc_m), S("1/3"));
    EXPECT_EQ(orders->focusedRow(), 0);
    EXPECT_EQ(orders->navigator()->positionText(), S("1/3"));
    EXPECT_EQ(shown_position(), S("1/3"));

    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), doc_no);
    EXPECT_EQ(f->findChild<QLineEdit*>(S("dedt_DOC_NO"))->text().trimmed(), doc_no);
    click(main->tb_main->bt_cancel);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Orders added and removed by another user, then 刷新 in each layout of the
// sales order: the order on screen stays the current one wherever its row
// now stands; when it is gone, the first order is current (not the one that
// took its place).
TEST_F(DemoMenuWindow, RefreshKeepsTheCurrentOrderInEveryLayout)
{
    const auto add_order = [&](const char* doc_no) {
        erp_exec(S("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, "
                   "COMPANY) SELECT BILL_TYPE, '%1', DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, COMPANY "
                   "FROM DEMO_ORDER_M WHERE DOC_NO='SO260001'")
                     .arg(QString::fromLatin1(doc_no)));
    };
    for (const char* program : {"201", "202", "203", "204", "208"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->program->program_no, S(program));
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 1);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260002"));

        add_order("SO250001");
        add_order("SO250002");
        click(main->tb_main->bt_refresh);
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260002"));
        EXPECT_EQ(position_of(f->dbc_m), S("4/4"));
        EXPECT_EQ(orders->focusedRow(), 3);
        EXPECT_EQ(shown_position(), S("4/4"));

        click_row(orders, 1);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO250002"));
        erp_exec(S("DELETE FROM DEMO_ORDER_M WHERE DOC_NO='SO250002'"));
        click(main->tb_main->bt_refresh);
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO250001"));
        EXPECT_EQ(position_of(f->dbc_m), S("1/3"));
        EXPECT_EQ(orders->focusedRow(), 0);
        EXPECT_EQ(shown_position(), S("1/3"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();

        erp_exec(S("DELETE FROM DEMO_ORDER_M WHERE DOC_NO='SO250001'"));
        click(main->tb_main->bt_exit);
    }
}

// 刷新 with a line current, in each layout that shows the lines: another
// user added an order before this one and lines around the current line.
// The order stays current, so does the line where it now stands, and the
// lines stay the current table; a line gone leaves the first line current.
TEST_F(DemoMenuWindow, RefreshFromTheLinesKeepsTheOrderAndTheLine)
{
    const auto add_line = [&](const char* rec_id) {
        // In the line order the demo gives (ORD_NO, the number times ten).
        erp_exec(S("INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, "
                   "COMPANY, ORD_NO) SELECT DOC_NO, '%1', ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, "
                   "COMPANY, %2 FROM DEMO_ORDER_D WHERE DOC_NO='SO260001' AND REC_ID='0001'")
                     .arg(QString::fromLatin1(rec_id))
                     .arg(QString::fromLatin1(rec_id).toInt() * 10));
    };
    for (const char* program : {"201", "202", "204", "208"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        rv::GridView* orders = view_of(f, "01");
        rv::GridView* lines = view_of(f, "02");
        rv::ClientDataset* ds = detail(f);
        bring_into_view(orders->tableView());
        click_row(orders, 0);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        bring_into_view(lines->tableView());
        click_row(lines, 1);
        ASSERT_EQ(f->cur_table, table(f, "02"));
        ASSERT_EQ(cell(ds, "REC_ID"), S("0002"));

        erp_exec(S("INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, "
                   "COMPANY) SELECT BILL_TYPE, 'SO250001', DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, COMPANY "
                   "FROM DEMO_ORDER_M WHERE DOC_NO='SO260001'"));
        add_line("0000");
        add_line("0003");
        click(main->tb_main->bt_refresh);
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        EXPECT_EQ(position_of(f->dbc_m), S("2/3"));
        EXPECT_EQ(f->cur_table, table(f, "02"));
        EXPECT_EQ(cell(ds, "REC_ID"), S("0002"));
        EXPECT_EQ(position_of(ds), S("3/4"));
        EXPECT_EQ(lines->focusedRow(), 2);
        EXPECT_EQ(shown_position(), S("3/4"));

        click_row(lines, 3);
        ASSERT_EQ(cell(ds, "REC_ID"), S("0003"));
        erp_exec(S("DELETE FROM DEMO_ORDER_D WHERE DOC_NO='SO260001' AND REC_ID='0003'"));
        click(main->tb_main->bt_refresh);
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        EXPECT_EQ(f->cur_table, table(f, "02"));
        EXPECT_EQ(cell(ds, "REC_ID"), S("0000"));
        EXPECT_EQ(position_of(ds), S("1/3"));
        EXPECT_EQ(shown_position(), S("1/3"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();

        erp_exec(S("DELETE FROM DEMO_ORDER_D WHERE DOC_NO='SO260001' AND REC_ID='0000'"));
        erp_exec(S("DELETE FROM DEMO_ORDER_M WHERE DOC_NO='SO250001'"));
        click(main->tb_main->bt_exit);
    }
}

// 资料一览 keeps the three master files on pages, each read on its own,
// none following another. 刷新 with the products' page current reads every
// page again, not only the first and the current one, and the product on
// screen stays current where it now stands.
TEST_F(DemoMenuWindow, RefreshFromAPageReadsEveryPageAgain)
{
    TF_dbchild* f = open_from_menu("104");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->program->program_no, S("104"));
    rv::GridView* items = view_of(f, "02");
    ASSERT_NE(items, nullptr);
    bring_into_view(items->tableView());
    click_row(items, 1);
    rv::ClientDataset* item_rows = table(f, "02")->dataset;
    ASSERT_EQ(f->cur_table, table(f, "02"));
    ASSERT_EQ(cell(item_rows, "ITEM_NO"), S("P002"));

    erp_exec(S("UPDATE DEMO_ITEM_CAT SET CAT_NM='纸张' WHERE CAT_NO='0201'"));
    erp_exec(S("UPDATE DEMO_CUSTOMER SET CUST_NM='华南贸易集团' WHERE CUST_NO='C001'"));
    erp_exec(S("INSERT INTO DEMO_ITEM (ITEM_NO, ITEM_NM, UNIT, PRICE, ITEM_KIND, IS_ACTIVE, COMPANY) "
               "VALUES ('P000', '文件柜', '个', 500, 'C', 'Y', 'DEMO')"));
    click(main->tb_main->bt_refresh);
    EXPECT_EQ(f->cur_table, table(f, "02"));
    EXPECT_EQ(cell(item_rows, "ITEM_NO"), S("P002"));
    EXPECT_EQ(item_rows->recNo(), 3);
    EXPECT_EQ(shown_position(), position_of(item_rows));
    const auto shown_name = [&](const char* table_no, const char* key, const char* value, const char* name) {
        return table(f, table_no)->dataset->lookup(S(key), S(value), S(name)).toString().trimmed();
    };
    EXPECT_EQ(shown_name("01", "CUST_NO", "C001", "CUST_NM"), S("华南贸易集团"));
    EXPECT_EQ(shown_name("03", "CAT_NO", "0201", "CAT_NM"), S("纸张"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// 修改 with the header current, a line clicked meanwhile (the header stays
// the table being edited, and the user is told so), 取消, then another line
// clicked: the lines are the current table though their grid kept the
// focus, so the status line counts the lines and the next 修改 edits the
// line clicked.
TEST_F(DemoMenuWindow, LineClickedAfterACancelledHeaderEditIsEdited)
{
    for (const char* program : {"201", "202", "208"}) {
        SCOPED_TRACE(program);
        erp_exec(S("update DEMO_ORDER_D set QTY=2 where DOC_NO='SO260001' and REC_ID='0002'"));
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        rv::GridView* orders = view_of(f, "01");
        rv::GridView* lines = view_of(f, "02");
        click_row(orders, 0);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260001"));
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        rec.calls.clear();
        click_row(lines, 0);
        ASSERT_EQ(f->cur_table, table(f, "01"));
        EXPECT_EQ(rec.texts(), QStringList{S("数据没有保存,请先保存或取消!")});
        rec.calls.clear();
        click(main->tb_main->bt_cancel);
        ASSERT_EQ(f->edit_state, es_browse);

        click_row(lines, 1);
        ASSERT_EQ(cell(detail(f), "REC_ID"), S("0002"));
        EXPECT_EQ(f->cur_table, table(f, "02"));
        EXPECT_EQ(shown_position(), S("2/2"));

        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        if (S(program) == S("208")) {
            QPointer<TF_float_coptc> editor = open_size_editor(f, lines, 1);
            EXPECT_TRUE(editor && editor->isVisible()) << "the quantity opens the line's sizes";
            if (editor)
                editor->close();
            flush();
            click(main->tb_main->bt_cancel);
        } else {
            click_cell(lines, 1, "QTY");
            testsupport::wait_past_double_click(200);
            type(S("7"));
            key(Qt::Key_Tab);
            click(main->tb_main->bt_save);
            EXPECT_EQ(f->edit_state, es_browse);
            EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0002 P002 7.00 860.0000"));
        }
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        click(main->tb_main->bt_exit);
    }
}

// The lines grid clicked while the header is being modified keeps the
// focus when the edit is cancelled, the header still current; a row moved
// there with a key makes the lines current, as a click does.
TEST_F(DemoMenuWindow, KeyMovingTheLinesRowAfterACancelledHeaderEditMakesThemCurrent)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    click_row(orders, 0);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    rec.calls.clear();
    click_row(lines, 0);
    ASSERT_EQ(f->cur_table, table(f, "01"));
    EXPECT_EQ(rec.texts(), QStringList{S("数据没有保存,请先保存或取消!")});
    rec.calls.clear();
    click(main->tb_main->bt_cancel);
    ASSERT_EQ(f->edit_state, es_browse);
    ASSERT_EQ(QApplication::focusWidget(), lines->tableView());
    ASSERT_EQ(cell(detail(f), "REC_ID"), S("0001"));

    QTest::keyClick(lines->tableView(), Qt::Key_Down);
    flush();
    EXPECT_EQ(f->cur_table, table(f, "02"));
    EXPECT_EQ(cell(detail(f), "REC_ID"), S("0002"));
    EXPECT_EQ(shown_position(), S("2/2"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// 修改, a cell clicked and typed into, then 保存 clicked while the cell's
// editor is still open (a toolbar button takes no focus): what was typed
// is what is stored, whether the cell is in a banded master grid, in an
// order's lines or in a grid on a page, and whatever the row's first typed
// field is.
TEST_F(DemoMenuWindow, SaveStoresTheTextOfTheCellStillOpen)
{
    struct Case {
        TypedCell cell;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {{"101", "01", "CUST_NO", "C002", "PHONE", "select PHONE from DEMO_CUSTOMER where CUST_NO='C002'"},
         "021-11112222",
         "021-11112222"},
        {{"201", "02", "REC_ID", "0001", "QTY",
          "select cast(QTY as varchar(20)) from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0001'"},
         "9",
         "9.00"},
        {{"104", "02", "ITEM_NO", "P002", "PRICE", "select cast(PRICE as varchar(20)) from DEMO_ITEM where ITEM_NO='P002'"},
         "990",
         "990.0000"},
        {{"204", "02", "REC_ID", "0002", "QTY",
          "select cast(QTY as varchar(20)) from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0002'"},
         "6",
         "6.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.program);
        TF_dbchild* f = nullptr;
        rv::GridView* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(save_typed_cell(c.cell, S(c.typed), f, view));
        EXPECT_EQ(dm->morvi_erp.scalar(S(c.cell.stored)).toString().trimmed(), S(c.expected));
        click(main->tb_main->bt_exit);
    }
}

// The edit panel the same way: 修改, the phone's box clicked and typed
// over, 保存 clicked with the focus still in the box.
TEST_F(DemoMenuWindow, SaveStoresTheTextOfThePanelBoxStillFocused)
{
    TF_dbchild* f = open_from_menu("101");
    ASSERT_NE(f, nullptr);
    rv::GridView* customers = view_of(f, "01");
    click_row(customers, 1);
    ASSERT_EQ(cell(f->dbc_m, "CUST_NO"), S("C002"));
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    auto* phone = f->findChild<QLineEdit*>(S("dedt_PHONE"));
    ASSERT_NE(phone, nullptr);
    QTest::mouseClick(phone, Qt::LeftButton);
    QTest::keyClick(phone, Qt::Key_A, Qt::ControlModifier);
    type(S("021-11112222"));
    ASSERT_EQ(QApplication::focusWidget(), phone);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp.scalar(S("select PHONE from DEMO_CUSTOMER where CUST_NO='C002'")).toString().trimmed(),
              S("021-11112222"));
}

// SO260001's lines as a document that has had a line deleted: 0001, last
// changed by the ordinary user, and 0003, never changed; the header sums
// them. Stamps read back as "rec_id creator|modifier|modi_date".
class DocumentLines : public DemoMenuWindow {
protected:
    void lines_0001_and_0003()
    {
        erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID not in ('0001', '0002', '0003')"));
        erp_exec(S("update DEMO_ORDER_D set REC_ID='0003' where DOC_NO='SO260001' and REC_ID='0002'"));
        erp_exec(S("update DEMO_ORDER_D set QTY=10, PRICE=320, AMOUNT=3200, TAX=368.14, UNTAXED=2831.86, "
                   "MODIFIER='演示用户', MODI_DATE=timestamp '2026-01-02 03:04:05' "
                   "where DOC_NO='SO260001' and REC_ID='0001'"));
        erp_exec(S("update DEMO_ORDER_D set ITEM_NO='P002', QTY=2, PRICE=860, AMOUNT=1720, TAX=197.88, "
                   "UNTAXED=1522.12, MODIFIER=null, MODI_DATE=null where DOC_NO='SO260001' and REC_ID='0003'"));
        // The local amounts, marks, order values and sums as the demo makes them.
        erp_exec(S("update DEMO_ORDER_D D set SEL='N', ORD_NO=cast(D.REC_ID as integer) * 10, "
                   "CMONEY=(select cast(D.UNTAXED * M.EX_RATE as numeric(18,2)) from DEMO_ORDER_M M "
                   "where M.DOC_NO=D.DOC_NO), CTAX=(select cast(D.TAX * M.EX_RATE as numeric(18,2)) "
                   "from DEMO_ORDER_M M where M.DOC_NO=D.DOC_NO) where D.DOC_NO='SO260001'"));
        erp_exec(S("update DEMO_ORDER_M M set SUM_QTY=(select sum(QTY) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO), "
                   "SUM_OMONEY=(select sum(UNTAXED) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO), "
                   "SUM_OTAX=(select sum(TAX) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO), "
                   "SUM_CMONEY=(select sum(CMONEY) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO), "
                   "SUM_CTAX=(select sum(CTAX) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO), "
                   "SUM_MONEY=(select sum(AMOUNT) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO) "
                   "where M.DOC_NO='SO260001'"));
    }
    // A line clicked on its number (a click on its mark "选" would tick it).
    static void click_line(rv::GridView* lines, int row) { click_cell(lines, row, "REC_ID"); }
    QString stamps_of(const char* rec_id)
    {
        return dm->morvi_erp
            .scalar(S("select trim(REC_ID) || ' ' || coalesce(trim(CREATOR), '-') || '|' || "
                      "coalesce(trim(MODIFIER), '-') || '|' || coalesce(cast(MODI_DATE as varchar(30)), '-') "
                      "from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='%1'")
                        .arg(QString::fromLatin1(rec_id)))
            .toString();
    }
    // The program from its menu (刷新 for a page left open by a case
    // before), on SO260001, a line of it clicked.
    TF_dbchild* open_on_line(const char* program, int line)
    {
        TF_dbchild* f = nullptr;
        rv::GridView* lines = lines_of_first_order(f, program, 2);
        if (!lines)
            return nullptr;
        click_line(lines, line);
        return f;
    }
    QString user_stamp() const { return cur_user_nm.trimmed(); }
};

// A line added to a document whose lines are 0001 and 0003, with the first
// line current: it takes a number above every line (0004), not the count
// (which names 0003 again and made the save fail as a duplicate). A second
// line added with the first line current again takes 0005. The lines nobody
// touched keep their stamps (the ordinary user's on 0001, none on 0003);
// the new lines carry their creator only. A line then changed carries the
// modifier, and the others still keep theirs.
TEST_F(DocumentLines, NewLinesTakeANumberAboveEveryLineAndOnlyChangedLinesAreStamped)
{
    for (const char* program : {"201", "202"}) {
        SCOPED_TRACE(program);
        lines_0001_and_0003();
        TF_dbchild* f = open_on_line(program, 0);
        ASSERT_NE(f, nullptr);
        rv::GridView* lines = view_of(f, "02");
        ASSERT_EQ(cell(detail(f), "REC_ID"), S("0001"));

        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert);
        EXPECT_EQ(cell(detail(f), "REC_ID"), S("0004"));
        type_cells({S("P001"), S("1")});
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(stored_lines(S("SO260001")),
                  (QStringList{S("0001 P001 10.00 320.0000"), S("0003 P002 2.00 860.0000"),
                               S("0004 P001 1.00 320.0000")}));
        EXPECT_EQ(stamps_of("0001"), S("0001 演示用户|演示用户|2026-01-02 03:04:05.0000"));
        EXPECT_EQ(stamps_of("0003"), S("0003 演示用户|-|-"));
        EXPECT_EQ(stamps_of("0004"), S("0004 %1|-|-").arg(user_stamp()));

        // Another line current, a second line added.
        click_line(lines, 0);
        ASSERT_EQ(cell(detail(f), "REC_ID"), S("0001"));
        click(main->tb_main->bt_insert);
        EXPECT_EQ(cell(detail(f), "REC_ID"), S("0005"));
        type_cells({S("P002"), S("3")});
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(stored_lines(S("SO260001")).value(3), S("0005 P002 3.00 860.0000"));
        EXPECT_EQ(stamps_of("0001"), S("0001 演示用户|演示用户|2026-01-02 03:04:05.0000"));
        EXPECT_EQ(stamps_of("0003"), S("0003 演示用户|-|-"));
        EXPECT_EQ(stamps_of("0004"), S("0004 %1|-|-").arg(user_stamp()));

        // 0003 changed: only it carries this user as its modifier.
        int row = 0;
        while (row < lines->model()->rowCount()
               && lines->model()->displayText(row, column_of(lines, "REC_ID")).trimmed() != S("0003"))
            ++row;
        retype_quantity(f, lines, row, S("4"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0003 P002 4.00 860.0000"));
        EXPECT_TRUE(stamps_of("0003").startsWith(S("0003 演示用户|%1|").arg(user_stamp()))) << stamps_of("0003").toStdString();
        EXPECT_EQ(stamps_of("0001"), S("0001 演示用户|演示用户|2026-01-02 03:04:05.0000"));
        EXPECT_EQ(stamps_of("0004"), S("0004 %1|-|-").arg(user_stamp()));
        EXPECT_EQ(stamps_of("0005"), S("0005 %1|-|-").arg(user_stamp()));
        click(main->tb_main->bt_exit);
    }
}

// The mark "选" of a line, ticked while the order is browsed, is the user's
// choice of rows, no change of the order: the order clicked again keeps
// them; another order clicked then shows its own lines, 修改 there goes
// into editing at once, and nothing is stamped or stored for the ticked
// line. Ticked by a click on its box, and by 全选 of
// the lines' popup. A line then changed and saved is the only one that
// carries the user as its modifier.
TEST_F(DocumentLines, ALinesMarkIsNoChangeOfTheOrder)
{
    const auto lines_of = [&](const char* doc_no) {
        return erp_rows(S("select trim(REC_ID) from DEMO_ORDER_D where DOC_NO='%1' order by REC_ID").arg(S(doc_no)));
    };
    const auto shown = [&](rv::GridView* lines) {
        QStringList out;
        for (int r = 0; r < lines->model()->rowCount(); ++r)
            out << lines->model()->displayText(r, column_of(lines, "REC_ID")).trimmed();
        out.sort();
        return out;
    };
    const auto stored = [&] {
        return erp_rows(S("select trim(REC_ID) || ' ' || coalesce(SEL, '-') || ' ' || coalesce(FLAG, 0) || ' ' || "
                          "coalesce(trim(MODIFIER), '-') || ' ' || coalesce(cast(MODI_DATE as varchar(30)), '-') "
                          "from DEMO_ORDER_D where DOC_NO='SO260001' order by REC_ID"));
    };
    struct Way {
        const char* what;
        std::function<void(TF_dbchild*, rv::GridView*)> tick;
        const char* ticks; // the boxes of 0001 and 0003 as shown after it
    };
    const Way ways[] = {
        {"a click on 选", [&](TF_dbchild*, rv::GridView* lines) { click_cell(lines, 0, "SEL"); }, "YN"},
        {"全选 of the popup",
         [&](TF_dbchild* f, rv::GridView* lines) {
             QTableView* grid = lines->tableView();
             const QPoint at = grid->visualRect(lines->model()->index(0, column_of(lines, "REC_ID"))).center();
             QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
             QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
             QCoreApplication::sendEvent(grid->viewport(), &menu_event);
             ASSERT_TRUE(f->p_select->isVisible());
             QAction* all = f->p_select->findChild<QAction*>(S("P_sel"));
             ASSERT_NE(all, nullptr);
             QTest::mouseClick(f->p_select, Qt::LeftButton, {}, f->p_select->actionGeometry(all).center());
             flush();
             // The closed popup gives the window back, as the window manager does.
             QApplication::setActiveWindow(main);
             flush();
         },
         "YY"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        lines_0001_and_0003();
        erp_exec(S("update DEMO_ORDER_D set FLAG=0 where DOC_NO='SO260001'"));
        const QStringList before = stored();
        TF_dbchild* f = open_on_line("201", 0);
        ASSERT_NE(f, nullptr);
        rv::GridView* lines = view_of(f, "02");
        ASSERT_EQ(shown(lines), lines_of("SO260001"));
        rec.calls.clear();
        ASSERT_NO_FATAL_FAILURE(way.tick(f, lines));
        EXPECT_EQ(ticks_of(lines, column_of(lines, "SEL")), S(way.ticks));
        EXPECT_EQ(f->edit_state, es_browse);
        // The order clicked again keeps them.
        bring_into_view(view_of(f, "01")->tableView());
        click_order(f, S("SO260001"));
        bring_into_view(lines->tableView());
        EXPECT_EQ(ticks_of(lines, column_of(lines, "SEL")), S(way.ticks));

        // Another order shows its own lines; back, the first one's, unticked.
        bring_into_view(view_of(f, "01")->tableView());
        click_order(f, S("SO260002"));
        bring_into_view(lines->tableView());
        EXPECT_EQ(shown(lines), lines_of("SO260002"));
        click(main->tb_main->bt_edit);
        EXPECT_EQ(f->edit_state, es_modify);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        rec.calls.clear();
        click(main->tb_main->bt_cancel);
        EXPECT_EQ(f->edit_state, es_browse);
        bring_into_view(view_of(f, "01")->tableView());
        click_order(f, S("SO260001"));
        bring_into_view(lines->tableView());
        EXPECT_EQ(shown(lines), lines_of("SO260001"));
        EXPECT_EQ(ticks_of(lines, column_of(lines, "SEL")), S("NN"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(stored(), before);

        // Ticked again and 修改: editing at once; 0003's quantity
        // changed and saved stamps 0003 alone.
        ASSERT_NO_FATAL_FAILURE(way.tick(f, lines));
        int row = 0;
        while (row < lines->model()->rowCount()
               && lines->model()->displayText(row, column_of(lines, "REC_ID")).trimmed() != S("0003"))
            ++row;
        retype_quantity(f, lines, row, S("4"));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        const QStringList after = stored();
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(after.value(0), before.value(0));
        EXPECT_TRUE(after.value(1).startsWith(S("0003 N 1 %1 ").arg(user_stamp()))) << after.value(1).toStdString();
        EXPECT_EQ(stored_lines(S("SO260001")).value(1), S("0003 P002 4.00 860.0000"));
        click(main->tb_main->bt_exit);
    }
}

// A code typed into a new line's product cell and left with Tab is looked
// up, whatever came before on the page: a save refused for a letter in the
// quantity, or because another user took the line's number meanwhile (then
// 刷新), and the page's 取消 after it; the header's remark typed and saved.
// The line shows the product's name and price, and is stored with them.
TEST_F(DocumentLines, TypedCodeIsLookedUpWhateverCameBefore)
{
    const QString name = dm->morvi_erp.scalar(S("select ITEM_NM from DEMO_ITEM where ITEM_NO='P001'")).toString().trimmed();
    ASSERT_FALSE(name.isEmpty());
    // A new line refused at 保存 for what `before_save` does, then 取消.
    const auto refused_line = [&](TF_dbchild* f, const char* quantity, const std::function<void()>& before_save) {
        click(main->tb_main->bt_insert);
        type_cells({S("P001")});
        type(S(quantity));
        before_save();
        click(main->tb_main->bt_save);
        EXPECT_FALSE(rec.texts().isEmpty()) << "the save is refused";
        ASSERT_NE(f->edit_state, es_browse);
        rec.calls.clear();
        click(main->tb_main->bt_cancel);
        ASSERT_EQ(f->edit_state, es_browse);
        rec.calls.clear();
    };
    struct Before {
        const char* what;
        std::function<void(TF_dbchild*)> steps;
    };
    const Before befores[] = {
        {"a letter in the quantity", [&](TF_dbchild* f) { refused_line(f, "1x", [] {}); }},
        {"the number taken",
         [&](TF_dbchild* f) {
             refused_line(f, "1", [&] {
                 erp_exec(S("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, COMPANY) "
                            "values ('SO260001', '%1', 'P003', 1, 1, 1, 'DEMO')")
                              .arg(cell(detail(f), "REC_ID")));
             });
             // The other user's line is read in.
             click(main->tb_main->bt_refresh);
         }},
        {"the header typed into and saved",
         [&](TF_dbchild* f) {
             rv::GridView* orders = view_of(f, "01");
             bring_into_view(orders->tableView());
             click_row(orders, 0);
             click(main->tb_main->bt_edit);
             auto* remark = f->findChild<QLineEdit*>(S("dedt_REMARK"));
             ASSERT_NE(remark, nullptr);
             bring_into_view(remark);
             QTest::mouseClick(remark, Qt::LeftButton);
             type(S("abc"));
             click(main->tb_main->bt_save);
             EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
             ASSERT_EQ(f->edit_state, es_browse);
             bring_into_view(view_of(f, "02")->tableView());
         }},
    };
    for (const char* program : {"201", "202"}) {
        for (const Before& b : befores) {
            SCOPED_TRACE(std::string(program) + ": " + b.what);
            lines_0001_and_0003();
            TF_dbchild* f = open_on_line(program, 0);
            ASSERT_NE(f, nullptr);
            rv::GridView* lines = view_of(f, "02");
            ASSERT_NO_FATAL_FAILURE(b.steps(f));

            click_line(lines, lines->model()->rowCount() - 1);
            click(main->tb_main->bt_insert);
            ASSERT_EQ(f->edit_state, es_insert);
            const QString no = cell(detail(f), "REC_ID");
            type_cells({S("P001")});
            EXPECT_EQ(cell(detail(f), "ITEM_NM"), name);
            EXPECT_EQ(cell(detail(f), "PRICE"), S("320.0000"));
            type_cells({S("1")});
            click(main->tb_main->bt_save);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_TRUE(stored_lines(S("SO260001")).contains(no + S(" P001 1.00 320.0000")))
                << stored_lines(S("SO260001")).join(u',').toStdString();
            click(main->tb_main->bt_exit);
        }
    }
}

// 保存 clicked while the product's cell still holds the typed code: the
// code is looked up before the line is stored, as Tab would.
TEST_F(DocumentLines, CodeStillBeingTypedIsLookedUpBeforeTheSave)
{
    for (const char* program : {"201", "202"}) {
        SCOPED_TRACE(program);
        lines_0001_and_0003();
        TF_dbchild* f = open_on_line(program, 1);
        ASSERT_NE(f, nullptr);
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert);
        const auto hint_one = hint_one_as_the_demo();
        type(S("P001"));
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        const QStringList stored = erp_rows(S("select trim(ITEM_NO) || ' ' || cast(PRICE as varchar(20)) from DEMO_ORDER_D "
                                              "where DOC_NO='SO260001' and REC_ID='0004'"));
        EXPECT_EQ(stored, QStringList{S("P001 320.0000")});
        click(main->tb_main->bt_exit);
    }
}

// The keys after a click on another line: SO260001's lines as the demo
// makes them, 修改 on the first, its product's code typed over in the open
// cell.
class ClickedLineKeys : public DemoMenuWindow {
protected:
    void SetUp() override
    {
        DemoMenuWindow::SetUp();
        hint_one.emplace(hint_one_as_the_demo());
    }
    void TearDown() override
    {
        hint_one.reset();
        DemoMenuWindow::TearDown();
    }
    void demo_lines()
    {
        erp_exec(S("update DEMO_ORDER_D set ITEM_NO='P001', QTY=10, PRICE=320, AMOUNT=3200 "
                   "where DOC_NO='SO260001' and REC_ID='0001'"));
        erp_exec(S("update DEMO_ORDER_D set ITEM_NO='P002', QTY=2, PRICE=860, AMOUNT=1720 "
                   "where DOC_NO='SO260001' and REC_ID='0002'"));
    }
    // The program from its menu on SO260001, 修改 on its first line and
    // `code` typed over the product's code, left open: in the line's cell
    // (the first key opens the cell's editor) or in the line's box of the
    // edit panel.
    rv::GridView* code_typed_into_first_line(TF_dbchild*& f, const char* program, const QString& code,
                                             bool in_panel = false)
    {
        demo_lines();
        rv::GridView* lines = lines_of_first_order(f, program, 2);
        if (!lines)
            return nullptr;
        click_cell(lines, 0, "REC_ID");
        click(main->tb_main->bt_edit);
        EXPECT_EQ(f->edit_state, es_modify);
        if (in_panel) {
            QLineEdit* box = nullptr;
            for (auto* b : f->findChildren<QLineEdit*>(S("dedt_ITEM_NO")))
                if (b->isVisible() && table(f, "02")->edit_panel->isAncestorOf(b))
                    box = b;
            EXPECT_NE(box, nullptr) << "the line's box of the product";
            if (!box)
                return nullptr;
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            type(code);
            EXPECT_EQ(box->text(), code);
            return lines;
        }
        click_cell(lines, 0, "ITEM_NO");
        testsupport::wait_past_double_click(200);
        type(code);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_TRUE(editor && lines->tableView()->isAncestorOf(editor)) << "the code's editor is open";
        return lines;
    }
    // A click on a line's cell (the grid scrolled to it first, as the user
    // scrolls it) and, at once or once the click is past, a key where the
    // focus then is.
    static void click_then_key(rv::GridView* lines, int row, const char* field, char typed, bool pause)
    {
        QTableView* grid = lines->tableView();
        const QModelIndex at = lines->model()->index(row, column_of(lines, field));
        grid->scrollTo(at);
        const QPoint where = grid->visualRect(at).center();
        QWidget* window = grid->window();
        ASSERT_EQ(window->childAt(grid->viewport()->mapTo(window, where)), grid->viewport()) << "the cell is in sight";
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, where);
        if (pause)
            testsupport::wait_past_double_click(300);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, typed);
        flush();
    }
    std::optional<decltype(hint_one_as_the_demo())> hint_one;
};

// The code typed into line 0001 (its cell, or in 订单分页 its box of the
// edit panel too) is left by a click on line 0002's quantity and a 5
// typed, at once or after a pause: the 5 is line 0002's quantity, and line
// 0001 keeps its quantity with the new code's product and price.
TEST_F(ClickedLineKeys, KeyAfterAClickOnAnotherLineGoesToThatLine)
{
    struct Case {
        const char* program;
        bool in_panel;
    };
    for (const Case& c : {Case{"201", false}, Case{"202", false}, Case{"204", false}, Case{"204", true}}) {
        for (const bool pause : {false, true}) {
            SCOPED_TRACE(std::string(c.program) + (c.in_panel ? " panel" : " cell")
                         + (pause ? " after a pause" : " at once"));
            TF_dbchild* f = nullptr;
            rv::GridView* lines = code_typed_into_first_line(f, c.program, S("P003"), c.in_panel);
            ASSERT_NE(lines, nullptr);
            ASSERT_NO_FATAL_FAILURE(click_then_key(lines, 1, "QTY", '5', pause));
            EXPECT_EQ(cell(detail(f), "REC_ID"), S("0002"));
            click(main->tb_main->bt_save);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(f->edit_state, es_browse);
            EXPECT_EQ(stored_lines(S("SO260001")),
                      (QStringList{S("0001 P003 10.00 19.9900"), S("0002 P002 5.00 860.0000")}));
            rec.calls.clear();
            click(main->tb_main->bt_exit);
        }
    }
}

// A code typed into line 0001's cell and left by a click on the header's
// remark box: the code is looked up then (the line shows the new product's
// name and price before any 保存), and the box, which takes no typing while
// a line is edited, says so instead of swallowing the keys without a word.
// 保存 stores the line with its product and leaves the remark as it was.
TEST_F(ClickedLineKeys, CodeLeftForAHeaderBoxIsLookedUpAndTheBoxSaysWhyItTakesNoKeys)
{
    for (const char* program : {"201", "202"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = nullptr;
        rv::GridView* lines = code_typed_into_first_line(f, program, S("P003"));
        ASSERT_NE(lines, nullptr);
        const QString remark_before = cell(f->dbc_m, "REMARK");
        auto* remark = f->findChild<QLineEdit*>(S("dedt_REMARK"));
        ASSERT_NE(remark, nullptr);
        QTest::mouseClick(remark, Qt::LeftButton);
        type(S("xy"));
        flush();
        EXPECT_EQ(cell(detail(f), "REC_ID"), S("0001"));
        EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P003"));
        EXPECT_EQ(cell(detail(f), "ITEM_NM"), S("签字笔"));
        EXPECT_EQ(cell(detail(f), "PRICE"), S("19.9900"));
        EXPECT_EQ(rec.texts(), QStringList{S("数据没有保存,请先保存或取消!")});
        EXPECT_EQ(cell(f->dbc_m, "REMARK"), remark_before);
        {
            // The box closed with 确定 gives the focus back to the header's
            // box, as a real message box does: no new entry, no new box.
            QDialog box(main);
            auto* ok = new QPushButton(S("确定"), &box);
            box.show();
            QApplication::setActiveWindow(&box);
            ok->setFocus();
            flush();
            box.hide();
            QApplication::setActiveWindow(main);
            remark->setFocus();
            flush();
            EXPECT_EQ(QApplication::focusWidget(), remark);
        }
        EXPECT_EQ(rec.texts(), QStringList{S("数据没有保存,请先保存或取消!")});
        rec.calls.clear();
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(stored_lines(S("SO260001")),
                  (QStringList{S("0001 P003 10.00 19.9900"), S("0002 P002 2.00 860.0000")}));
        EXPECT_EQ(dm->morvi_erp.scalar(S("select coalesce(REMARK, '') from DEMO_ORDER_M where DOC_NO='SO260001'"))
                      .toString()
                      .trimmed(),
                  remark_before);
        rec.calls.clear();
        click(main->tb_main->bt_exit);
    }
}

// 分码订单: a code typed into line 0001's cell and left by a click on the
// tab of the sizes page: looked up then, not at the save.
TEST_F(ClickedLineKeys, CodeLeftForAnotherPageIsLookedUpThen)
{
    TF_dbchild* f = nullptr;
    rv::GridView* lines = code_typed_into_first_line(f, "208", S("P003"));
    ASSERT_NE(lines, nullptr);
    auto* pages = f->findChild<QTabWidget*>(S("pgctrl_D"));
    ASSERT_NE(pages, nullptr);
    const int sizes = pages->indexOf(f->findChild<QWidget*>(S("tabsheet03")));
    ASSERT_GE(sizes, 0);
    const int own = pages->currentIndex();
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier, pages->tabBar()->tabRect(sizes).center());
    flush();
    ASSERT_EQ(pages->currentIndex(), sizes);
    EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P003"));
    EXPECT_EQ(cell(detail(f), "ITEM_NM"), S("签字笔"));
    EXPECT_EQ(cell(detail(f), "PRICE"), S("19.9900"));
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier, pages->tabBar()->tabRect(own).center());
    flush();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(stored_lines(S("SO260001")).value(0), S("0001 P003 10.00 19.9900"));
}

// Enter in every layout, decided by where the focus is: 修改 on the first
// row of the main table; in a box of its edit panel Enter moves on to
// another box of the panel, in a cell of its grid the grid keeps Enter
// (the focus stays in the grid), whichever was clicked first.
TEST_F(DemoMenuWindow, EnterMovesOnInPanelsAndStaysInGridsInEveryLayout)
{
    for (const char* program : {"101", "102", "104", "201", "202", "204"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        Ttable_property_rec* t = table(f, "01");
        rv::GridView* rows = view_of(f, "01");
        ASSERT_NE(rows, nullptr);
        bring_into_view(rows->tableView());
        click_row(rows, 0);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify) << rec.texts().join(u'|').toStdString();
        QLineEdit* box = nullptr;
        if (t->edit_panel && t->edit_panel->isVisible())
            for (auto* b : t->edit_panel->findChildren<QLineEdit*>())
                if (!box && b->isVisible() && b->isEnabled() && b->focusPolicy() != Qt::NoFocus)
                    box = b;
        rv::GridColumn* column = nullptr;
        for (rv::GridColumn* c : rows->model()->columns())
            if (!column && c->visible && c->editable && c->focusable && !c->fieldName.isEmpty())
                column = c;
        ASSERT_NE(column, nullptr);
        // The focus in the area, or in the list a box of the area dropped
        // down (the next box or cell may be a list that opens on entry);
        // the list closed again.
        const auto focus_in = [](QWidget* area) {
            bool in = false;
            for (QWidget* w = QApplication::focusWidget(); w && !in; w = w->parentWidget())
                in = w == area;
            if (QApplication::activePopupWidget())
                key(Qt::Key_Escape);
            return in;
        };
        const auto enter_in_grid = [&] {
            click_cell(rows, rows->model()->currentRow(), column->fieldName.toLatin1().constData());
            testsupport::wait_past_double_click(200);
            key(Qt::Key_Return);
            EXPECT_TRUE(focus_in(t->grid)) << "Enter left the grid";
        };
        const auto enter_in_panel = [&] {
            QTest::mouseClick(box, Qt::LeftButton);
            ASSERT_EQ(QApplication::focusWidget(), box);
            key(Qt::Key_Return);
            EXPECT_NE(QApplication::focusWidget(), box) << box->objectName().toStdString();
            EXPECT_TRUE(focus_in(t->edit_panel)) << "Enter left the panel";
        };
        enter_in_grid();
        if (box) {
            enter_in_panel();
            enter_in_grid();
            enter_in_panel();
        }
        rec.calls.clear();
        click(main->tb_main->bt_cancel);
        rec.calls.clear();
        click(main->tb_main->bt_exit);
    }
}

// A line's product code must name a product, and the line carries that
// product's name, unit and price, whatever put the code there.
class LineCodes : public DocumentLines {
protected:
    // The stored lines of SO260001 other than 0001 and 0003 as the demo has
    // them, "rec_id item qty price", each followed by "!" when its code names
    // no product or its name, unit or price are not its product's.
    QStringList stored_new_lines()
    {
        return erp_rows(S("select trim(D.REC_ID) || ' ' || coalesce(trim(D.ITEM_NO), '-') || ' ' || "
                          "cast(D.QTY as varchar(20)) || ' ' || cast(D.PRICE as varchar(20)) || case when "
                          "I.ITEM_NO is null or D.ITEM_NM is distinct from I.ITEM_NM or D.UNIT is distinct from "
                          "I.UNIT or D.PRICE is distinct from I.PRICE then '!' else '' end from DEMO_ORDER_D D "
                          "left join DEMO_ITEM I on I.ITEM_NO=D.ITEM_NO where D.DOC_NO='SO260001' and "
                          "not (D.REC_ID='0001' and D.ITEM_NO='P001' and D.QTY=10) and "
                          "not (D.REC_ID='0003' and D.ITEM_NO='P002' and D.QTY=2) order by D.REC_ID"));
    }
    // SO260001's stored lines from `from` on, "rec_id item qty price amount
    // untaxed+tax name unit", and the order's total after them.
    QStringList stored_lines_from(const char* from)
    {
        return erp_rows(S("select trim(REC_ID) || ' ' || coalesce(trim(ITEM_NO), '-') || ' ' || QTY || ' ' || PRICE "
                          "|| ' ' || AMOUNT || ' ' || (UNTAXED + TAX) || ' ' || coalesce(trim(ITEM_NM), '-') || ' ' || "
                          "coalesce(trim(UNIT), '-') from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID >= '%1' "
                          "order by REC_ID")
                            .arg(QString::fromLatin1(from)))
               + erp_rows(S("select 'total ' || SUM_MONEY from DEMO_ORDER_M where DOC_NO='SO260001'"));
    }
    // "item name unit price" of the lines the page shows.
    static QStringList page_lines(TF_dbchild* f)
    {
        QStringList out;
        rv::ClientDataset* d = detail(f);
        rv::GridView* lines = view_of(f, "02");
        for (int row = 0; row < lines->model()->rowCount(); ++row)
            lines->model()->readRow(row, [&] {
                out << QStringList{cell(d, "ITEM_NO"), cell(d, "ITEM_NM"), cell(d, "UNIT"), cell(d, "PRICE")}.join(u' ');
            });
        return out;
    }
    // F3 on a new line of SO260001 in 销售订单: the scanning window.
    TF_INPUT_BARCODE* scan_into_new_line(TF_dbchild*& f)
    {
        lines_0001_and_0003();
        f = open_on_line("201", 0);
        EXPECT_NE(f, nullptr);
        if (!f)
            return nullptr;
        click(main->tb_main->bt_insert);
        EXPECT_EQ(f->edit_state, es_insert);
        key(Qt::Key_F3);
        TF_INPUT_BARCODE* w = barcode_window_instance();
        EXPECT_TRUE(w && w->isVisible() && w->owner_form == f) << rec.texts().join(u'|').toStdString();
        return w && w->isVisible() ? w : nullptr;
    }
    // A code typed into the scanning window's box and Enter, as a scanner
    // sends it; the wait ends when the window has applied it.
    static void scan(TF_INPUT_BARCODE* w, const QString& code)
    {
        QTest::mouseClick(w->edt_input, Qt::LeftButton);
        QTest::keyClicks(w->edt_input, code);
        QTest::keyClick(w->edt_input, Qt::Key_Return);
        QDeadlineTimer bound(10000);
        while ((!w->queue.isEmpty() || w->busy) && !bound.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(!w->queue.isEmpty() || w->busy) << "the scan was not applied in time";
        flush();
    }
};

// Codes scanned into an order's lines: a known code makes a line with its
// product's name, unit and price; a code several products start with, or
// one no product has, is refused with its reason and leaves no line behind,
// the lines scanned before it kept. SAVE stores the order, and scanning goes
// on after it: a code adds to the saved line, a new product makes a line,
// and an unknown code is refused again.
TEST_F(LineCodes, ScannedCodesAreLookedUpAndAFailedScanLeavesNoLine)
{
    erp_exec(S("insert into DEMO_ITEM (ITEM_NO, ITEM_NM, UNIT, PRICE, ITEM_KIND, IS_ACTIVE, COMPANY, FLAG) "
               "values ('Q001', '订书机', '个', 25, 'C', 'Y', 'DEMO', 0)"));
    TF_dbchild* f = nullptr;
    TF_INPUT_BARCODE* w = scan_into_new_line(f);
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(scan(w, S("P003-2")));
    ASSERT_NO_FATAL_FAILURE(scan(w, S("P00-1")));
    ASSERT_NO_FATAL_FAILURE(scan(w, S("ZZZ-1")));
    const QStringList log = w->log_lines();
    ASSERT_EQ(log.size(), 3) << log.join(u'|').toStdString();
    EXPECT_EQ(log.value(0), S("003>ZZZ-1:未找到关联值!"));
    EXPECT_EQ(log.value(1), S("002>P00-1:存在多个值!"));
    EXPECT_EQ(log.value(2), S("001>P003-2"));
    EXPECT_EQ(page_lines(f), (QStringList{S("P001 办公椅 把 320.0000"), S("P002 办公桌 张 860.0000"),
                                          S("P003 签字笔 支 19.9900")}));
    rec.calls.clear();
    ASSERT_NO_FATAL_FAILURE(scan(w, S("SAVE")));
    EXPECT_EQ(w->log_lines().last(), S("4>SAVE:保存")) << w->log_lines().join(u'|').toStdString();
    EXPECT_EQ(stored_new_lines(), QStringList{S("0004 P003 2.00 19.9900")});

    rec.calls.clear();
    ASSERT_NO_FATAL_FAILURE(scan(w, S("P003-1")));
    ASSERT_NO_FATAL_FAILURE(scan(w, S("Q001-4")));
    ASSERT_NO_FATAL_FAILURE(scan(w, S("ZZZ-1")));
    EXPECT_EQ(w->log_lines().mid(0, 3), (QStringList{S("007>ZZZ-1:未找到关联值!"), S("006>Q001-4"), S("005>P003-1")}))
        << w->log_lines().join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(scan(w, S("SAVE")));
    EXPECT_EQ(stored_new_lines(), (QStringList{S("0004 P003 3.00 19.9900"), S("0005 Q001 4.00 25.0000")}))
        << w->log_lines().join(u'|').toStdString();
    w->close();
    flush();
}

// 数据导入 (F2) into an order's lines of a book whose rows are a known code,
// a code several products start with, one no product has and one longer
// than the product code holds: the known code's line takes its product's
// name, unit and price; the others are refused, each with its reason, and
// make no line. With 自动保存 the import
// stores the line; without it the user's 保存 does. 订单维护 imports as
// 销售订单 does.
// A clerk who may import (F2) but not add lines, or not change them, is told
// which right the import's mode needs, and no line comes in or changes.
TEST_F(LineCodes, AWorkbookImportSaysWhichRightItsModeLacks)
{
    const QString book = work.filePath(S("lines.xlsx"));
    testsupport::write_xlsx(book, S(R"([[["序号", "产品编号", "数量"], ["0001", "P001", "7"], ["0009", "P003", "2"]]])"));
    const struct {
        const char* name;
        const char* right; // taken away
        int downs;         // Down keys on 方式 from 增加
        const char* refusal;
    } cases[] = {
        {"增加 without the insert right", "can_insert", 0, "你没有该模块的新增权限,不能以该方式导入!"},
        {"修改 without the edit right", "can_edit", 1, "你没有该模块的修改权限,不能以该方式导入!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sys_exec(S("update p_purview set can_import='Y', can_insert='Y', can_edit='Y' where sys_id=5 and "
                   "user_no='demo' and program_no=201"));
        sys_exec(S("update p_purview set %1='N' where sys_id=5 and user_no='demo' and program_no=201").arg(S(c.right)));
        login(S("demo"), S("演示用户"), false);
        lines_0001_and_0003();
        const QStringList before = stored_lines_from("0001");
        QApplication::setActiveWindow(main);
        TF_dbchild* f = open_on_line("201", 0);
        ASSERT_NE(f, nullptr);
        rec.calls.clear();
        const QString memo = f2_import(book, [&](TF_import* d) {
                                 QTest::mouseClick(d->bt_open, Qt::LeftButton);
                                 for (int i = 0; i < c.downs; ++i)
                                     QTest::keyClick(d->cmb_type, Qt::Key_Down);
                                 tick(d->ck_auto_save, true);
                                 QTest::mouseClick(d->bt_import, Qt::LeftButton);
                             }).memo;
        EXPECT_EQ(rec.texts(), QStringList{S(c.refusal)}) << memo.toStdString();
        EXPECT_EQ(stored_lines_from("0001"), before);
        EXPECT_TRUE(stored_new_lines().isEmpty());
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton, Qt::ControlModifier);
        flush();
    }
}

TEST_F(LineCodes, ImportedCodesAreLookedUpAndUnknownOnesRefusedPerRow)
{
    const QString book = work.filePath(S("lines.xlsx"));
    const QString too_long = QString(30, u'P');
    testsupport::write_xlsx(book, S(R"([[["产品编号", "数量"], ["P003", "2"], ["P0", "1"], ["ZZZ", "1"], ["%1", "1"]]])")
                                      .arg(too_long));
    const struct {
        const char* program;
        bool auto_save;
    } cases[] = {{"201", false}, {"201", true}, {"202", false}};
    for (const auto& c : cases) {
        const bool auto_save = c.auto_save;
        SCOPED_TRACE(std::string(c.program) + (auto_save ? " 自动保存" : " saved by the user"));
        lines_0001_and_0003();
        // The window active again after the last round's dialog.
        QApplication::setActiveWindow(main);
        TF_dbchild* f = open_on_line(c.program, 0);
        ASSERT_NE(f, nullptr);
        rec.calls.clear();
        const QString memo = f2_import(book, [&](TF_import* d) { open_and_import(d, auto_save); }).memo;
        EXPECT_TRUE(memo.contains(S("新增(1)"))) << memo.toStdString();
        EXPECT_TRUE(memo.contains(S("行号:3 【产品编号】的“P0”输入的数据存在多个数值!"))) << memo.toStdString();
        EXPECT_TRUE(memo.contains(S("行号:4 【产品编号】的“ZZZ”输入的数据无效!"))) << memo.toStdString();
        EXPECT_TRUE(memo.contains(S("行号:5 【产品编号】的“%1”长度不能超过 20 个字符!").arg(too_long)))
            << memo.toStdString();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(page_lines(f), (QStringList{S("P001 办公椅 把 320.0000"), S("P002 办公桌 张 860.0000"),
                                              S("P003 签字笔 支 19.9900")}));
        if (!auto_save) {
            EXPECT_TRUE(stored_new_lines().isEmpty());
            click(main->tb_main->bt_save);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        }
        EXPECT_EQ(stored_new_lines(), QStringList{S("0004 P003 2.00 19.9900")});
        click(main->tb_main->bt_exit);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    }
}

// A rule of the program's metadata writes a line's product code (a
// calculated field's select, run when the quantity changes), as a script or
// an extension may: the code is looked up before the line is stored, so the
// line carries its product's name, unit and price; a code no product has
// refuses the save, naming the line and the field, and nothing is written.
TEST_F(LineCodes, ACodeWrittenByAScriptIsLookedUpAtTheSave)
{
    TDm_sys_data& sys = dm->part<TDm_sys_data>();
    const QString where = S(" where SYS_ID=5 and PROGRAM_NO=201 and TABLE_NO='02' and FIELD_NO='ITEM_NM'");
    const QString was = dm->morvi_sys.scalar(S("select coalesce(DATA, '') from P_FIELD_PERPTY") + where).toString();
    const auto reload = [&] {
        fill(sys.dbc_field_perty, S("select * from p_field_perpty where sys_id=5"), S("program_no;table_no;tab_order"));
    };
    const auto restore = qScopeGuard([&] {
        dm->morvi_sys.execute(S("update P_FIELD_PERPTY set DATA='%1'").arg(QString(was).replace(u'\'', S("''"))) + where);
        reload();
    });
    dm->morvi_sys.execute(S("update P_FIELD_PERPTY set DATA='sql=SELECT ''P003'' AS ITEM_NO FROM RDB$DATABASE "
                            "WHERE CAST(:QTY AS INTEGER) = 9 UNION ALL SELECT ''ZZZ'' AS ITEM_NO FROM RDB$DATABASE "
                            "WHERE CAST(:QTY AS INTEGER) = 8'")
                          + where);
    reload();
    lines_0001_and_0003();
    TF_dbchild* f = open_on_line("201", 0);
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    retype_quantity(f, lines, 0, S("9"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(stored_new_lines(), QStringList{S("0001 P003 9.00 19.9900")});

    retype_quantity(f, lines, 0, S("8"));
    EXPECT_EQ(rec.texts(), QStringList{S("第 0001 行【产品编号】的“ZZZ”输入的数据无效,请重新输入!")});
    EXPECT_NE(f->edit_state, es_browse);
    rec.calls.clear();
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(stored_new_lines(), QStringList{S("0001 P003 9.00 19.9900")});
    click(main->tb_main->bt_exit);
}

// 数据导入 (F2) of a book whose rows give their own quantities and prices
// beside the code: the code's look-up gives each line its product's name and
// unit, and what the row gives stays as the book has it, wherever its
// column stands in the book; a book without prices gives the products'.
// Codes no product has, or several, are still refused row by row.
TEST_F(LineCodes, AnImportedRowKeepsThePriceItGivesBesideItsCode)
{
    struct Case {
        const char* what;
        const char* book;
        bool auto_save;
        QStringList said;   // in the import's memo
        QStringList stored; // the new lines, then the order's total
    };
    const QStringList own = {S("0004 P003 2.00 5.0000 10.00 10.00 签字笔 支"),
                             S("0005 P001 1.00 111.0000 111.00 111.00 办公椅 把"), S("total 5041.00")};
    const Case cases[] = {
        {"单价 after 产品编号", R"([[["产品编号", "数量", "单价"], ["P003", "2", "5"], ["P001", "1", "111"]]])", false,
         {S("新增(2)")}, own},
        {"单价 left of 产品编号, 自动保存", R"([[["单价", "数量", "产品编号"], ["5", "2", "P003"], ["111", "1", "P001"]]])",
         true, {S("新增(2)")}, own},
        {"no 单价", R"([[["产品编号", "数量"], ["P003", "2"], ["P001", "1"]]])", false, {S("新增(2)")},
         {S("0004 P003 2.00 19.9900 39.98 39.98 签字笔 支"), S("0005 P001 1.00 320.0000 320.00 320.00 办公椅 把"),
          S("total 5279.98")}},
        {"an unknown and an ambiguous code between them",
         R"([[["产品编号", "数量", "单价"], ["P003", "2", "5"], ["ZZZ", "1", "7"], ["P0", "1", "8"], ["P001", "1", "111"]]])",
         false,
         {S("新增(2)"), S("行号:3 【产品编号】的“ZZZ”输入的数据无效!"), S("行号:4 【产品编号】的“P0”输入的数据存在多个数值!")},
         own},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString book = work.filePath(S("priced%1.xlsx").arg(++n));
        testsupport::write_xlsx(book, S(c.book));
        lines_0001_and_0003();
        QApplication::setActiveWindow(main);
        TF_dbchild* f = open_on_line("201", 0);
        ASSERT_NE(f, nullptr);
        rec.calls.clear();
        const QString memo = f2_import(book, [&](TF_import* d) { open_and_import(d, c.auto_save); }).memo;
        for (const QString& said : c.said)
            EXPECT_TRUE(memo.contains(said)) << said.toStdString() << " not in " << memo.toStdString();
        if (!c.auto_save)
            click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(stored_lines_from("0004"), c.stored);
        click(main->tb_main->bt_exit);
    }
}

// A rule of the program's metadata (a calculated field's select, run when
// the quantity changes, as a script or an extension may) writes a line's
// product code and then its price, or its tax: the code's look-up at the
// save fills only what the rule did not give. A price given stays, with
// the amounts it makes; a tax given that does not add up with the line's
// amount refuses the save, and nothing is written.
TEST_F(LineCodes, WhatARuleWritesAfterACodeStaysAtTheSave)
{
    TDm_sys_data& sys = dm->part<TDm_sys_data>();
    const auto reload = [&] {
        fill(sys.dbc_field_perty, S("select * from p_field_perpty where sys_id=5"), S("program_no;table_no;tab_order"));
    };
    // Two rules of the lines, one per quantity: 7 x 5 is 35.00; a tax of 1
    // on 6 x 320 does not add up.
    const struct {
        const char* field;
        const char* rule;
    } rules[] = {
        {"ITEM_NM", "sql=SELECT ''P003'' AS ITEM_NO, 5 AS PRICE FROM RDB$DATABASE WHERE CAST(:QTY AS INTEGER) = 7"},
        {"UNIT", "sql=SELECT ''P003'' AS ITEM_NO, 1 AS TAX FROM RDB$DATABASE WHERE CAST(:QTY AS INTEGER) = 6"},
    };
    QStringList kept;
    for (const auto& r : rules) {
        const QString where = S(" where SYS_ID=5 and PROGRAM_NO=201 and TABLE_NO='02' and FIELD_NO='%1'").arg(S(r.field));
        kept << S("update P_FIELD_PERPTY set DATA='%1'")
                        .arg(dm->morvi_sys.scalar(S("select coalesce(DATA, '') from P_FIELD_PERPTY") + where)
                                 .toString()
                                 .replace(u'\'', S("''")))
                    + where;
        dm->morvi_sys.execute(S("update P_FIELD_PERPTY set DATA='%1'").arg(S(r.rule)) + where);
    }
    const auto restore = qScopeGuard([&] {
        for (const QString& sql : kept)
            dm->morvi_sys.execute(sql);
        reload();
    });
    reload();
    struct Case {
        const char* what;
        const char* qty;
        QStringList said;
        QStringList stored; // line 0001, the order's total
    };
    const Case cases[] = {
        {"a price", "7", {}, {S("0001 P003 7.00 5.0000 35.00 35.00 签字笔 支"), S("total 1755.00")}},
        {"a tax that does not add up", "6", {S("未税+税额与金额不一致!")},
         {S("0001 P001 10.00 320.0000 3200.00 3200.00 办公椅 把"), S("total 4920.00")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_0001_and_0003();
        erp_exec(S("update DEMO_ORDER_D set ITEM_NO='P001', ITEM_NM='办公椅', UNIT='把' where DOC_NO='SO260001' and "
                   "REC_ID='0001'"));
        TF_dbchild* f = open_on_line("201", 0);
        ASSERT_NE(f, nullptr);
        rec.calls.clear();
        retype_quantity(f, view_of(f, "02"), 0, S(c.qty));
        EXPECT_EQ(rec.texts(), c.said);
        if (f->edit_state != es_browse) {
            rec.calls.clear();
            click(main->tb_main->bt_cancel);
        }
        const QStringList stored = stored_lines_from("0001");
        EXPECT_EQ(stored.mid(0, 1) + stored.mid(2), c.stored);
        click(main->tb_main->bt_exit);
    }
}

// Rules of the lines whose select writes two fields of the row, the first
// of which has a rule of its own: the quantity's rule (on 单位) gives the
// price and then the tax; the price's rule (on 排序) gives the order value
// and a tax of 1, which the quantity's rule then writes over. Run in a
// child (the price's rule reopened the scratch query the quantity's rule
// was still copying from: std::bad_alloc, a crash, or the price's rule's
// tax): line 0001 of SO260001 in 销售订单 given the quantity 5, what the
// page shows, what the boxes said and what 保存 stored.
TEST_F(LineCodes, DISABLED_NestedRulesOfALineChild)
{
    const auto rule = [&](const char* field, const char* select) {
        dm->morvi_sys.execute(S("update P_FIELD_PERPTY set DATA='sql=%1' where SYS_ID=5 and PROGRAM_NO=201 and "
                                "TABLE_NO='02' and FIELD_NO='%2'")
                                  .arg(S(select), S(field)));
    };
    // 5 x 300 is 1500.00: 1327.43 untaxed and 172.57 tax at 13% included.
    rule("UNIT", "SELECT 300 AS PRICE, 172.57 AS TAX FROM RDB$DATABASE WHERE CAST(:QTY AS INTEGER) = 5");
    rule("ORD_NO", "SELECT CAST(:PRICE AS NUMERIC(18,4)) / 100 AS ORD_NO, 1 AS TAX FROM RDB$DATABASE");
    fill(dm->part<TDm_sys_data>().dbc_field_perty, S("select * from p_field_perpty where sys_id=5"),
         S("program_no;table_no;tab_order"));
    lines_0001_and_0003();
    TF_dbchild* f = open_on_line("201", 0);
    ASSERT_NE(f, nullptr);
    ASSERT_NO_FATAL_FAILURE(type_quantity(f, view_of(f, "02"), 0, S("5")));
    rv::ClientDataset* d = detail(f);
    printf("SHOWN %s\n", QStringList{cell(d, "QTY"), cell(d, "PRICE"), cell(d, "AMOUNT"), cell(d, "UNTAXED"),
                                     cell(d, "TAX"), cell(d, "ORD_NO")}
                             .join(u' ')
                             .toUtf8()
                             .constData());
    click(main->tb_main->bt_save);
    for (const QString& text : rec.texts())
        printf("BOX %s\n", QString(text).replace(u'\n', u' ').toUtf8().constData());
    for (const QString& line : erp_rows(S("select QTY || ' ' || PRICE || ' ' || AMOUNT || ' ' || UNTAXED || ' ' || TAX "
                                          "|| ' ' || ORD_NO from DEMO_ORDER_D where DOC_NO='SO260001' and "
                                          "REC_ID='0001'")))
        printf("STORED %s\n", line.toUtf8().constData());
    fflush(stdout);
}

TEST_F(LineCodes, NestedRulesOfALineRunInTheirOrder)
{
    const testsupport::ChildTest child = testsupport::run_child_test(
        S("LineCodes.DISABLED_NestedRulesOfALineChild"), {{QString::fromLatin1(dftest::demo_folder_env), demo->folder}},
        300000);
    ASSERT_TRUE(child.ended) << child.failure.toStdString();
    EXPECT_EQ(child.exit_code, 0) << child.out.right(3000).toStdString();
    const QMap<QString, QStringList> told = child.told();
    EXPECT_EQ(told.value(S("SHOWN")), QStringList{S("5.00 300.0000 1500.00 1327.43 172.57 3.000000")})
        << child.out.right(3000).toStdString();
    EXPECT_TRUE(told.value(S("BOX")).isEmpty()) << told.value(S("BOX")).join(u'|').toStdString();
    EXPECT_EQ(told.value(S("STORED")), QStringList{S("5.00 300.0000 1500.00 1327.43 172.57 3.000000")});
}

// A data exchange file of the orders, whose customer's name and lines'
// prices and names are not those of the customer and product files now,
// read back with 数据导入 (F2) and 显示数据 into an empty 销售订单: the
// order then changed (its remark typed over, 保存) keeps what the file gave.
TEST_F(LineCodes, RowsReadFromAnExchangeFileKeepTheirValuesAtTheNextSave)
{
    lines_0001_and_0003();
    erp_exec(S("update DEMO_ORDER_M set CUST_NM='改名前的客户' where DOC_NO='SO260001'"));
    const QString customer = S("select CUST_NO || ' ' || CUST_NM from DEMO_ORDER_M where DOC_NO='SO260001'");
    erp_exec(S("update DEMO_ORDER_D set PRICE=300, AMOUNT=3000, TAX=345.13, UNTAXED=2654.87, ITEM_NM='办公椅', UNIT='把' "
               "where DOC_NO='SO260001' and REC_ID='0001'"));
    erp_exec(S("update DEMO_ORDER_D set ITEM_NM='特价办公桌', UNIT='张' where DOC_NO='SO260001' and REC_ID='0003'"));
    erp_exec(S("update DEMO_ORDER_M M set SUM_MONEY=(select sum(AMOUNT) from DEMO_ORDER_D D where D.DOC_NO=M.DOC_NO) "
               "where M.DOC_NO='SO260001'"));
    const QStringList before = stored_lines_from("0001");
    ASSERT_EQ(before, (QStringList{S("0001 P001 10.00 300.0000 3000.00 3000.00 办公椅 把"),
                                   S("0003 P002 2.00 860.0000 1720.00 1720.00 特价办公桌 张"), S("total 4720.00")}));
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    const QString file = work.filePath(S("orders.xbt"));
    ASSERT_TRUE(f->export_data_file(file)) << rec.texts().join(u'|').toStdString();
    click(main->tb_main->bt_exit);
    erp_exec(S("delete from DEMO_ORDER_M"));

    f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    click(main->tb_main->bt_refresh);
    ASSERT_EQ(view_of(f, "01")->model()->rowCount(), 0);
    QApplication::setActiveWindow(main);
    QTest::mouseClick(view_of(f, "01")->tableView()->viewport(), Qt::LeftButton);
    const auto chooser = TF_import::choose_file();
    TF_import::choose_file() = [&](QWidget*, bool* exchange) {
        *exchange = true;
        return file;
    };
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TF_import*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll.stop();
        seen = true;
        open_and_import(d, true); // 显示数据
        QTest::mouseClick(d->bt_close, Qt::LeftButton);
    });
    poll.start();
    key(Qt::Key_F2);
    poll.stop();
    TF_import::choose_file() = chooser;
    EXPECT_EQ(rec.texts().value(1), S("导入完成!")) << rec.texts().join(u'|').toStdString() << " seen " << seen;
    ASSERT_EQ(stored_lines_from("0001"), before);
    ASSERT_EQ(erp_rows(customer), QStringList{S("C001 改名前的客户")});

    QApplication::setActiveWindow(main);
    rv::GridView* orders = view_of(f, "01");
    int row = 0;
    while (row < orders->model()->rowCount()
           && orders->model()->displayText(row, column_of(orders, "DOC_NO")).trimmed() != S("SO260001"))
        ++row;
    ASSERT_LT(row, orders->model()->rowCount());
    click_row(orders, row);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify) << rec.texts().join(u'|').toStdString();
    auto* remark = f->findChild<QLineEdit*>(S("dedt_REMARK"));
    ASSERT_NE(remark, nullptr);
    QTest::mouseClick(remark, Qt::LeftButton);
    remark->selectAll();
    type(S("K7 changed"));
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(erp_rows(S("select REMARK from DEMO_ORDER_M where DOC_NO='SO260001'")), QStringList{S("K7 changed")});
    EXPECT_EQ(stored_lines_from("0001"), before);
    EXPECT_EQ(erp_rows(customer), QStringList{S("C001 改名前的客户")});
    click(main->tb_main->bt_exit);
}

// The save's refusal names the line by its number (序号), as the grid shows
// it, not by the record's place in the data: in lines sorted by quantity,
// line 0003 stands in the first row and is the second record.
TEST_F(LineCodes, ARefusedLineIsNamedByItsNumber)
{
    lines_0001_and_0003();
    TF_dbchild* f = open_on_line("201", 0);
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    QHeaderView* header = lines->tableView()->horizontalHeader();
    const int qty = column_of(lines, "QTY");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(qty) + header->sectionSize(qty) / 2, header->height() / 2));
    testsupport::wait_past_double_click(200);
    ASSERT_EQ(lines->model()->displayText(0, column_of(lines, "REC_ID")).trimmed(), S("0003"));
    click_line(lines, 0);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(lines, 0, "ITEM_NO");
    testsupport::wait_past_double_click(200);
    type(S("ZZZ"));
    key(Qt::Key_Tab);
    EXPECT_EQ(rec.texts(), QStringList{S("输入的数据无效!")});
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_EQ(rec.texts(), QStringList{S("第 0003 行【产品编号】的“ZZZ”输入的数据无效,请重新输入!")});
    rec.calls.clear();
    click(main->tb_main->bt_cancel);
    EXPECT_TRUE(stored_new_lines().isEmpty()) << stored_new_lines().join(u',').toStdString();
    click(main->tb_main->bt_exit);
}

// 修改, a cell typed into and 保存: the stored row names who changed it and
// when, in the master files as in the orders, and the grid shows who in its
// row (the customers' programs had no such column: who changed a customer
// could not be seen).
TEST_F(DemoMenuWindow, SaveOfAModifiedRowStoresItsModifierAndDate)
{
    struct Case {
        TypedCell cell;
        const char* typed;
        const char* stamps; // select of the stored modifier and date
    };
    const Case cases[] = {
        {{"101", "01", "CUST_NO", "C002", "PHONE", ""},
         "021-11112222",
         "select MODIFIER, MODI_DATE from DEMO_CUSTOMER where CUST_NO='C002'"},
        {{"104", "01", "CUST_NO", "C001", "PHONE", ""},
         "021-33334444",
         "select MODIFIER, MODI_DATE from DEMO_CUSTOMER where CUST_NO='C001'"},
        {{"102", "01", "ITEM_NO", "P002", "PRICE", ""}, "990", "select MODIFIER, MODI_DATE from DEMO_ITEM where ITEM_NO='P002'"},
        {{"201", "02", "REC_ID", "0001", "QTY", ""},
         "9",
         "select MODIFIER, MODI_DATE from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0001'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.program);
        TF_dbchild* f = nullptr;
        rv::GridView* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(save_typed_cell(c.cell, S(c.typed), f, view));
        rv::db::Statement st(&dm->morvi_erp);
        st.setSql(S(c.stamps));
        st.execute();
        ASSERT_TRUE(st.fetch());
        EXPECT_EQ(st.stringValue(0).trimmed(), cur_user_nm);
        EXPECT_FALSE(st.isNull(1)) << "no modification date stored";
        if (!st.isNull(1)) {
            EXPECT_LE(std::abs(st.dateTimeValue(1).secsTo(session_clock)), 1)
                << st.dateTimeValue(1).toString(Qt::ISODate).toStdString();
        }
        st.close();
        // The grid's row shows who changed it.
        const int column = column_of(view, "MODIFIER");
        ASSERT_LT(column, view->model()->columnCount()) << "the grid has no column 修改人";
        const int key_column = column_of(view, c.cell.key_field);
        int row = 0;
        while (row < view->model()->rowCount() && view->model()->displayText(row, key_column).trimmed() != S(c.cell.key))
            ++row;
        ASSERT_LT(row, view->model()->rowCount()) << c.cell.key;
        EXPECT_EQ(view->model()->displayText(row, column).trimmed(), cur_user_nm);
        click(main->tb_main->bt_exit);
    }
}

// Letters typed into an open number cell and 保存 clicked: the field's
// refusal is shown, nothing is saved, the page stays in 修改 with the text
// still in the cell; the quantity typed over it then goes through.
TEST_F(DemoMenuWindow, LettersInAnOpenNumberCellStopTheSave)
{
    const TypedCell qty{"201", "02", "REC_ID", "0001", "QTY",
                        "select cast(QTY as varchar(20)) from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0001'"};
    const QString before = dm->morvi_erp.scalar(S(qty.stored)).toString().trimmed();
    TF_dbchild* f = nullptr;
    rv::GridView* lines = nullptr;
    ASSERT_NO_FATAL_FAILURE(type_into_open_cell(qty, S("9x"), f, lines));
    click(main->tb_main->bt_save);
    ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts().first().contains(S("9x"))) << rec.texts().first().toStdString();
    EXPECT_EQ(f->edit_state, es_modify);
    EXPECT_EQ(dm->morvi_erp.scalar(S(qty.stored)).toString().trimmed(), before);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor && lines->tableView()->isAncestorOf(editor)) << "the cell's editor stays open";
    EXPECT_EQ(editor->text(), S("9x"));

    rec.calls.clear();
    editor->selectAll();
    type(S("8"));
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp.scalar(S(qty.stored)).toString().trimmed(), S("8.00"));
}

// A text longer than its column, typed into a cell of the orders and saved:
// the save is refused for the length, in the user's words (the field's
// caption and length), neither as a malformed string nor in the engine's.
TEST_F(DocumentWindow, OverLongRemarkTypedIntoTheOrdersIsRefusedForItsLength)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    const int row = orders->model()->currentRow();
    click_row(orders, row);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(orders, row, "REMARK");
    testsupport::wait_past_double_click(200);
    // More bytes than the column's 200 characters take at their widest.
    const QString remark = S("长").repeated(300);
    type_text(remark);
    key(Qt::Key_Tab);
    ASSERT_EQ(cell(f->dbc_m, "REMARK"), remark);
    rec.calls.clear();
    click(main->tb_main->bt_save);
    const QString shown = rec.texts().join(u'|');
    EXPECT_EQ(shown, S("【备注】的长度不能超过 200 个字符!"));
    EXPECT_FALSE(shown.contains(S("Malformed")) || shown.contains(S("truncation"))) << shown.toStdString();
    EXPECT_NE(f->edit_state, es_browse);
    click(main->tb_main->bt_cancel);
    EXPECT_NE(dm->morvi_erp.scalar(S("select REMARK from DEMO_ORDER_M where DOC_NO='SO260001'")).toString(), remark);
}

// The imports of workbooks into the document window: a suite of their own,
// so that a parallel run can put them beside the window's other tests
// instead of after them.
class DocumentImports : public DocumentWindow {};

// F2 on the item master opens 数据导入; a workbook row whose name is longer
// than the name's column is refused for its length and the import goes on.
TEST_F(DocumentImports, ImportedNameLongerThanItsColumnIsRefusedForItsLength)
{
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(S("long_names.xlsx"));
    const QString long_name = S("名").repeated(150);
    const testsupport::Ran py = testsupport::run_bounded(testsupport::python_interpreter(),
                                                         {S("-c"), S("import sys, openpyxl\n"
                                                                     "wb = openpyxl.Workbook()\n"
                                                                     "ws = wb.active\n"
                                                                     "ws.append(['产品编号', '产品名称', '单位'])\n"
                                                                     "ws.append(['L001', sys.argv[2], 'PCS'])\n"
                                                                     "ws.append(['L002', '短名', 'PCS'])\n"
                                                                     "wb.save(sys.argv[1])\n"),
                                                          book, long_name},
                                                         S("openpyxl writing the workbook"));
    ASSERT_TRUE(py.ended) << py.failure.toStdString();
    ASSERT_EQ(py.exit_code, 0) << py.err.toStdString();
    const Imported done = import_with_f2(f, book);
    ASSERT_TRUE(done.seen) << rec.texts().join(u'|').toStdString();
    const QString& memo = done.memo;
    EXPECT_TRUE(memo.contains(S("【产品名称】的长度不能超过 100 个字符!"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(S("Malformed")) || memo.contains(S("truncation"))) << memo.toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='L001'")), 0);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='L002'")), 1) << memo.toStdString();
}

// The reader programs this process started and that still run.
// The workbook readers this process started; with alive_only, not those
// that have ended and wait to be reaped (a kill would not reach them).
QList<int> running_readers(bool alive_only = false)
{
    QList<int> found;
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(S("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(S("/proc/") + pid + S("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent ..."; the name may hold blanks.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == "rv_sheet_read" && rest.value(1) == me
            && !(alive_only && (rest.value(0) == "Z" || rest.value(0) == "X")))
            found << pid.toInt();
    }
    return found;
}

// Workbooks whose reader does not finish, opened with F2 数据导入 on 产品资料
// as a user does: one whose reading needs more memory than the reader may
// take, one that reads longer than the reader's time, and one whose reader
// is killed while the wait dialog shows. Each gives "打开文件:<name> 有误!",
// 导入 then adds no row, and no reader is left running.
TEST_F(DocumentImports, AWorkbookWhoseReaderFailsImportsNothing)
{
    // slow.xlsx: 400,000 rows of new items, seconds of reading.
    // long_text.xlsx: one new item with a cell of 100 MB of text (2.4 MB packed).
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
head = b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>'
one_sheet(sys.argv[1] + '/slow.xlsx', [head] + [
    b'<row r="%d">' % r + inline('A%d' % r, b'T%06d' % r) + inline('B%d' % r, b'N%d' % r) + b'</row>'
    for r in range(2, 400002)])
one_sheet(sys.argv[1] + '/long_text.xlsx', [head, b'<row r="2">' + inline('A2', b'M001') + inline('B2', b'N1')
                                            + inline('C2', long_text(100)) + b'</row>'])
)PY", work.path()),
              QString());
    using rv::sheet::ChildWorkbook;
    struct Limits {
        ~Limits()
        {
            ChildWorkbook::address_limit() = ChildWorkbook::default_address_limit;
            ChildWorkbook::time_limit_ms() = ChildWorkbook::default_time_limit_ms;
        }
    } restore;
    struct Case {
        const char* name;
        const char* file;
        qint64 address_limit;
        int time_limit_ms;
        bool killed;
        QStringList reasons; // one of them follows the message
    };
    const Case cases[] = {
        // The reader tells the limit it met, or just ends.
        {"over its memory", "long_text.xlsx", qint64(384) << 20, ChildWorkbook::default_time_limit_ms, false,
         {S("工作表s超过本程序可用的内存,本程序无法读取"), S("读取程序异常结束")}},
        {"over its time", "slow.xlsx", ChildWorkbook::default_address_limit, 1000, false, {S("读取超过1秒")}},
        {"killed", "slow.xlsx", ChildWorkbook::default_address_limit, ChildWorkbook::default_time_limit_ms, true,
         {S("读取程序异常结束")}},
    };
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const qint64 items = erp_count(S("select count(*) from DEMO_ITEM"));
    // The reading shows at once, not after a second.
    const int old_delay = rv::LongStep::set_delay(0);
    const auto restore_delay = qScopeGuard([&] { rv::LongStep::set_delay(old_delay); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sanitizer's reader runs without the address limit.
        if (c.address_limit != ChildWorkbook::default_address_limit && testsupport::under_address_sanitizer)
            continue;
        ChildWorkbook::address_limit() = c.address_limit;
        ChildWorkbook::time_limit_ms() = c.time_limit_ms;
        rec.calls.clear();
        bool waited = false;
        QList<int> killed;
        int most_at_once = 0;
        // Runs while the reader reads: the dialog shows the reading, the
        // reader is killed from outside. One opening runs the reader more than once,
        // and a reader caught as it ends dies of its own accord: every
        // reader of the opening is killed, one at a time, until it ends.
        QTimer killer;
        killer.setInterval(20);
        QObject::connect(&killer, &QTimer::timeout, [&] {
            auto* reading = qobject_cast<TF_import*>(QApplication::activeModalWidget());
            if (!reading || !reading->lb_step->isVisible())
                return;
            waited = true;
            const QList<int> alive = running_readers(true);
            most_at_once = qMax(most_at_once, int(alive.size()));
            for (const int pid : alive)
                ::kill(pid, SIGKILL);
            killed += alive;
        });
        if (c.killed)
            killer.start();
        const Imported done = import_with_f2(f, work.filePath(S(c.file)), false);
        killer.stop();
        ASSERT_TRUE(done.seen);
        if (c.killed) {
            EXPECT_TRUE(waited);
            EXPECT_FALSE(killed.isEmpty());
            EXPECT_EQ(most_at_once, 1);
        }
        ASSERT_FALSE(rec.calls.isEmpty());
        const QString said = rec.calls.first().text;
        EXPECT_TRUE(said.startsWith(S("打开文件:") + S(c.file) + S(" 有误!\n"))) << said.toStdString();
        EXPECT_TRUE(c.reasons.contains(said.section(u'\n', 1))) << said.toStdString();
        EXPECT_FALSE(done.open);
        EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM")), items) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO in ('M001', 'T000002')")), 0);
        EXPECT_TRUE(running_readers().isEmpty());
    }
}

// A workbook whose imported sheet holds three million numbers in columns
// the import does not use, below a title row, imported with F2 数据导入 on
// 产品资料 as a user does: 起始行 typed as 2 after 打开 reads the captions
// of that row, and the two items come in. Only the header row and the
// mapped columns of the data rows reach the client, so its memory stays
// where it was however many other cells the sheet holds.
TEST_F(DocumentImports, CellsTheImportDoesNotUseNeverReachTheClient)
{
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def rows():
    yield b'<row r="1">' + inline('A1', '产品清单'.encode()) + b'</row>'
    yield b'<row r="2">' + inline('A2', '产品编号'.encode()) + inline('B2', '产品名称'.encode()) + b'</row>'
    for r, no in ((3, b'W000001'), (4, b'W000002')):
        yield b'<row r="%d">' % r + inline('A%d' % r, no) + inline('B%d' % r, b'N' + no) + b'</row>'
    yield from numbers(5, 1000000, 'DEF')
one_sheet(sys.argv[1] + '/wide.xlsx', rows())
)PY", work.path()),
              QString());
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(S("wide.xlsx"));
    rec.calls.clear();
    QStringList captions;
    QApplication::setActiveWindow(main);
    click_row(view_of(f, "01"), 0);
    const testsupport::PeakMemory memory;
    const QString memo = f2_import(book, [&](TF_import* d) {
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        d->edt_beg_line->setFocus();
        QTest::keyClick(d->edt_beg_line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(d->edt_beg_line, Qt::Key_2);
        captions = d->column_list;
        tick(d->ck_auto_save, true);
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
    }).memo;
    const long rise_kb = memory.rise_kb();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(captions, (QStringList{S("产品编号"), S("产品名称"), S("@页序")}));
    EXPECT_TRUE(memo.contains(S("新增(2)"))) << memo.toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO in ('W000001', 'W000002')")), 2);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='W000002' and ITEM_NM='NW000002'")), 1);
    if (!testsupport::under_address_sanitizer) {
        EXPECT_GE(rise_kb, 0);
        EXPECT_LT(rise_kb, 32 * 1024);
    }
}

// Run as a child by the test below, so that the memory it weighs is the
// import's alone: F2 数据导入 on 产品资料 with the workbook named in the
// environment and the import's memory bound lowered to what it names,
// 自动保存 left off; then 保存 on the toolbar.
TEST_F(DocumentWindow, DISABLED_AnImportHeldInTheGridChild)
{
    const QString book = qEnvironmentVariable("RV_TEST_IMPORT_BOOK");
    const qint64 limit_before = TF_import::memory_limit();
    TF_import::memory_limit() = qEnvironmentVariable("RV_TEST_IMPORT_LIMIT_MB").toLongLong() << 20;
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    rec.calls.clear();
    bool import_again = false;
    int stop_row = 0;
    QApplication::setActiveWindow(main);
    click_row(view_of(f, "01"), 0);
    const long start_kb = testsupport::PeakMemory::status_kb("VmRSS:");
    const testsupport::PeakMemory memory;
    const QString memo = f2_import(book, [&](TF_import* d) {
        open_and_import(d, false);
        import_again = d->bt_import->isEnabled();
        stop_row = d->stop_row;
    }).memo;
    const long held_kb = testsupport::PeakMemory::status_kb("VmRSS:") - start_kb;
    TF_import::memory_limit() = limit_before;
    const QStringList lines = memo.split(u'\n');
    for (const QString& line : lines.mid(qMax(0, int(lines.size()) - 4)))
        printf("MEMO %s\n", line.toUtf8().constData());
    for (const QString& text : rec.texts())
        printf("BOX %s\n", QString(text).replace(u'\n', u' ').toUtf8().constData());
    printf("AGAIN %d\nSHOWN %d\nHELD %ld\nPEAK %ld\n", import_again ? 1 : 0, f->dbc_m->recordCount(), held_kb,
           memory.rise_kb());
    fflush(stdout);
    if (qEnvironmentVariableIsSet("RV_TEST_IMPORT_ONCE"))
        return;
    click(main->tb_main->bt_save);
    printf("SAVED %lld\n", erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO starting with 'MY'")));
    printf("LAST %lld\n", erp_count(S("select max(cast(substring(ITEM_NO from 3) as integer)) from DEMO_ITEM "
                                      "where ITEM_NO starting with 'MY'")));

    // The rest, as the box says: from its row to the last a sheet can hold,
    // typed into 范围导入, then saved.
    rec.calls.clear();
    int range_end = 0;
    QApplication::setActiveWindow(main);
    // The grid stands on the last row saved: a row in sight is clicked.
    click_row(view_of(f, "01"), view_of(f, "01")->tableView()->currentIndex().row());
    const QString rest = f2_import(book, [&](TF_import* d) {
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        tick(d->ck_auto_save, false);
        tick(d->ck_rang, true);
        const std::pair<QSpinBox*, QString> typed[] = {{d->edt_end, S("1048576")},
                                                       {d->edt_beg, QString::number(stop_row)}};
        for (const auto& [box, text] : typed) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, text);
            QTest::keyClick(box, Qt::Key_Tab);
        }
        range_end = d->edt_end->value();
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
    }).memo;
    click(main->tb_main->bt_save);
    printf("END %d\n", range_end);
    for (const QString& line : rest.split(u'\n'))
        printf("REST %s\n", line.toUtf8().constData());
    for (const QString& text : rec.texts())
        printf("BOX2 %s\n", QString(text).replace(u'\n', u' ').toUtf8().constData());
    printf("ALL %lld\n", erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO starting with 'MY'")));
    fflush(stdout);
}

// The imports run up to their memory bound: a suite of their own, the
// longest of the imports, so that a part of the program can run them beside
// the other imports instead of after them.
class DocumentImportBounds : public DocumentImports {};

// Rows imported without 自动保存 stay in the grid until they are saved:
// a sound workbook of many rows took the client up by about half a
// kilobyte a row, past any bound for a wide enough file. The import stops
// where it has raised the client's memory by its bound, says from which row
// on nothing came in, leaves 导入 usable, and every row it took is saved.
TEST_F(DocumentImportBounds, AnImportStopsAtItsMemoryBoundAndKeepsWhatCameIn)
{
    // A bound of 8 MB stops the import after 18,000 to 24,000 of these rows.
    constexpr int rows = 32000, limit_mb = 8;
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def rows():
    yield b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>'
    for r in range(2, 32002):
        no = b'MY%07d' % r
        yield b'<row r="%d">' % r + inline('A%d' % r, no) + inline('B%d' % r, b'N' + no) + b'</row>'
one_sheet(sys.argv[1] + '/many.xlsx', rows())
)PY", work.path()),
              QString());
    const qint64 items = erp_count(S("select count(*) from DEMO_ITEM"));
    const testsupport::ChildTest child = testsupport::run_child_test(
        S("DocumentWindow.DISABLED_AnImportHeldInTheGridChild"),
        {{QString::fromLatin1(dftest::demo_folder_env), demo->folder},
         {S("RV_TEST_IMPORT_BOOK"), work.filePath(S("many.xlsx"))},
         {S("RV_TEST_IMPORT_LIMIT_MB"), QString::number(limit_mb)}},
        600000);
    ASSERT_TRUE(child.ended) << "the import did not end";
    const QString out = child.out;
    ASSERT_EQ(child.exit_code, 0) << out.right(3000).toStdString();
    QMap<QString, QStringList> told = child.told();
    const QStringList boxes = told.value(S("BOX"));
    ASSERT_EQ(boxes.size(), 1) << out.right(3000).toStdString();
    const QRegularExpressionMatch m = QRegularExpression(
        S("^打开的文件和导入的记录已使内存增加超过%1MB,为免内存耗尽,导入已停止:第1页第(\\d+)行起的记录未导入。 "
          "请先保存已导入的记录,再从该行起导入其余的记录。$").arg(limit_mb)).match(boxes.first());
    ASSERT_TRUE(m.hasMatch()) << boxes.first().toStdString();
    const int stop_row = m.captured(1).toInt();
    // Some rows came in, not all.
    EXPECT_GT(stop_row, 2);
    EXPECT_LE(stop_row, rows);
    const int imported = stop_row - 2;
    EXPECT_TRUE(told.value(S("MEMO")).contains(S("第1页,成功导入:新增(%1)记录,修改(0)记录!").arg(imported)))
        << out.right(3000).toStdString();
    EXPECT_EQ(told.value(S("AGAIN")), QStringList{S("1")});
    EXPECT_EQ(told.value(S("SHOWN")), QStringList{QString::number(items + imported)});
    EXPECT_EQ(told.value(S("SAVED")), QStringList{QString::number(imported)});
    EXPECT_EQ(told.value(S("LAST")), QStringList{QString::number(stop_row - 1)});
    if (!testsupport::under_address_sanitizer) {
        EXPECT_LT(told.value(S("HELD")).value(0).toLong(), (limit_mb + 32) * 1024) << out.right(3000).toStdString();
    }
    // The rest came in from the row named, to the last row a sheet can hold.
    EXPECT_EQ(told.value(S("END")), QStringList{S("1048576")});
    EXPECT_EQ(told.value(S("REST")), QStringList{S("第1页,成功导入:新增(%1)记录,修改(0)记录!").arg(rows + 2 - stop_row)});
    EXPECT_TRUE(told.value(S("BOX2")).isEmpty()) << told.value(S("BOX2")).join(u'|').toStdString();
    EXPECT_EQ(told.value(S("ALL")), QStringList{QString::number(rows)});
}

// The import's memory bound counts from before 打开, which for a long
// sheet holds much of it already (the rows to import, read at once): a
// workbook of 250,000 rows whose names are long, imported under a bound
// of 96 MB, raises the client from before 打开 by the bound and a little
// over at its peak, and the box says the file is counted. Counted from 导入
// instead, the client stood the rows 打开 held above the bound.
TEST_F(DocumentImportBounds, AnImportsMemoryBoundCountsFromBeforeOpening)
{
    constexpr int limit_mb = 96;
    ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
def rows():
    yield b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>'
    for r in range(2, 250002):
        no = b'MY%07d' % r
        yield b'<row r="%d">' % r + inline('A%d' % r, no) + inline('B%d' % r, b'N' + no + b'x' * 80) + b'</row>'
one_sheet(sys.argv[1] + '/long.xlsx', rows())
)PY", work.path()),
              QString());
    const testsupport::ChildTest child = testsupport::run_child_test(
        S("DocumentWindow.DISABLED_AnImportHeldInTheGridChild"),
        {{QString::fromLatin1(dftest::demo_folder_env), demo->folder},
         {S("RV_TEST_IMPORT_BOOK"), work.filePath(S("long.xlsx"))},
         {S("RV_TEST_IMPORT_LIMIT_MB"), QString::number(limit_mb)},
         {S("RV_TEST_IMPORT_ONCE"), S("1")}},
        600000);
    ASSERT_TRUE(child.ended) << "the import did not end";
    const QString out = child.out;
    ASSERT_EQ(child.exit_code, 0) << out.right(3000).toStdString();
    const QMap<QString, QStringList> told = child.told();
    const QStringList boxes = told.value(S("BOX"));
    ASSERT_EQ(boxes.size(), 1) << out.right(3000).toStdString();
    EXPECT_TRUE(QRegularExpression(
                    S("^打开的文件和导入的记录已使内存增加超过%1MB,为免内存耗尽,导入已停止:第1页第\\d+行起的记录未导入。 ")
                        .arg(limit_mb))
                    .match(boxes.first())
                    .hasMatch())
        << boxes.first().toStdString();
    const long peak_kb = told.value(S("PEAK")).value(0).toLong();
    printf("the client's peak over its size before 打开: %ld MB\n", peak_kb / 1024);
    if (!testsupport::under_address_sanitizer) {
        EXPECT_LT(peak_kb, (limit_mb + 24) * 1024) << out.right(3000).toStdString();
    }
}

// Python after the one-sheet prelude: parts_book(path, rows, shared, styles,
// listed, stored, same) writes an .xlsx whose first sheet "s1" holds the
// rows (bytes of sheetData), with a shared strings part and a styles part
// when given (stored unpacked when stored is true, so that a test can damage
// their bytes in place), listing `listed` sheets s1, s2, ... of which only
// the first has a part (with same, every one names that part);
// shared_text(ref) a cell naming shared string 0, sst(texts) the part.
const char* parts_prelude = R"PY(
def parts_book(path, rows, shared=None, styles=None, listed=1, stored=False, same=False):
    main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CT)
        z.writestr('_rels/.rels', rels('xl/workbook.xml', 'officeDocument'))
        z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>%s'
                   '</sheets></workbook>' % (main, REL, ''.join('<sheet name="s%d" sheetId="%d" r:id="rId%d"/>'
                                                                 % (i, i, i) for i in range(1, listed + 1))))
        items = [('rId%d' % i, 'worksheet', 'worksheets/sheet1.xml') for i in range(1, (listed if same else 1) + 1)]
        if shared is not None:
            items.append(('rIdS', 'sharedStrings', 'sharedStrings.xml'))
        if styles is not None:
            items.append(('rIdT', 'styles', 'styles.xml'))
        z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships '
                   'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
                   % ''.join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, REL, k, t) for i, k, t in items))
        kind = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
        if shared is not None:
            z.writestr('xl/sharedStrings.xml', shared, compress_type=kind)
        if styles is not None:
            z.writestr('xl/styles.xml', styles, compress_type=kind)
        z.writestr('xl/worksheets/sheet1.xml', b'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="'
                   + main.encode() + b'"><sheetData>' + b''.join(rows) + b'</sheetData></worksheet>')
def shared_text(ref):
    return b'<c r="' + ref.encode() + b'" t="s"><v>0</v></c>'
def sst(*texts):
    return ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            + ''.join('<si><t>%s</t></si>' % t for t in texts) + '</sst>').encode()
)PY";

QString run_parts_script(const char* text, const QString& folder)
{
    return crafted::run_one_sheet_script((QByteArray(parts_prelude) + text).constData(), folder);
}

// A header row of 16,384 cells that all name one shared text of 32,767
// characters (a file of a few hundred kilobytes), opened with F2 数据导入 on
// 产品资料 and imported: the text crosses from the reader once and is kept
// once, so the captions come in and the client's memory stays where it was;
// the list of captions of a field opens without measuring every one (that
// took two minutes); no field maps to such a caption and nothing is
// imported.
TEST_F(DocumentImports, AHeaderOfOneSharedTextRepeatedIsKeptOnce)
{
    ASSERT_EQ(run_parts_script(R"PY(
parts_book(sys.argv[1] + '/header.xlsx', [b'<row r="1">' + b'<c t="s"><v>0</v></c>' * 16384 + b'</row>'],
           shared=sst('x' * 32767))
)PY", work.path()),
              QString());
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const qint64 items = erp_count(S("select count(*) from DEMO_ITEM"));
    const QString book = work.filePath(S("header.xlsx"));
    rec.calls.clear();
    QStringList captions;
    double popup_seconds = -1;
    bool popup_shown = false;
    const auto cpu_seconds = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    QApplication::setActiveWindow(main);
    click_row(view_of(f, "01"), 0);
    const testsupport::PeakMemory memory;
    const QString memo = f2_import(book, [&](TF_import* d) {
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        captions = d->column_list;
        auto* combo = qobject_cast<QComboBox*>(d->dgrid_import->cellWidget(0, 2));
        if (combo) {
            const double before = cpu_seconds();
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxArrow, combo);
            QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, arrow.center());
            flush();
            popup_seconds = cpu_seconds() - before;
            popup_shown = combo->view()->isVisible();
            combo->hidePopup();
        }
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
    }).memo;
    const long rise_kb = memory.rise_kb();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(captions.size(), 16385);
    EXPECT_EQ(captions.first(), QString(32767, u'x'));
    EXPECT_EQ(captions.last(), S("@页序"));
    EXPECT_TRUE(popup_shown);
    EXPECT_GE(popup_seconds, 0);
    EXPECT_LT(popup_seconds, 20);
    EXPECT_TRUE(memo.contains(S("第1页,成功导入:新增(0)记录,修改(0)记录!"))) << memo.left(200).toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM")), items);
    if (!testsupport::under_address_sanitizer) {
        EXPECT_GE(rise_kb, 0);
        EXPECT_LT(rise_kb, 128 * 1024);
    }
}

// Workbooks whose shared strings or styles part is there but cannot be read
// (its bytes fail their checksum, or it inflates past what a part read
// whole may hold), imported with F2 数据导入 on 产品资料: each is refused, as
// damaged or as past that limit, never read as a sound file without those
// parts, and adds no row.
// The sound ones beside them import their row with the shared name, one of
// them a part that packs a thousand to one, which is no damage.
TEST_F(DocumentImports, AWorkbookWithADamagedPartIsRefused)
{
    ASSERT_EQ(run_parts_script(R"PY(
rows = [b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>',
        b'<row r="2">' + inline('A2', b'D001') + shared_text('B2') + b'</row>']
styles = (b'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
          b'<cellXfs count="1"><xf numFmtId="0"/></cellXfs><!-- MARK --></styleSheet>')
folder = sys.argv[1]
parts_book(folder + '/sound.xlsx', rows, shared=sst('共享名称 MARK'), styles=styles)
def damage(name, **parts):
    path = folder + '/' + name
    parts_book(path, rows, stored=True, **parts)
    data = open(path, 'rb').read()
    assert data.count(b'MARK') == 1
    open(path, 'wb').write(data.replace(b'MARK', b'MARX'))
damage('shared_crc.xlsx', shared=sst('共享名称 MARK'), styles=styles.replace(b'MARK', b'-'))
damage('styles_crc.xlsx', shared=sst('共享名称'), styles=styles)
# 5 MB of blanks between the strings: packs to a few kilobytes, and is sound
parts_book(folder + '/shared_blanks.xlsx', rows, shared=sst('共享名称 MARK').replace(b'</sst>', b' ' * (5 << 20) + b'</sst>'))
# past the 128 MB a part read whole may be
parts_book(folder + '/shared_past_limit.xlsx', rows, shared=sst('共享名称').replace(b'</sst>', b' ' * (129 << 20) + b'</sst>'))
)PY", work.path()),
              QString());
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const struct {
        const char* file;
        bool sound;
    } cases[] = {{"shared_crc.xlsx", false}, {"styles_crc.xlsx", false}, {"shared_past_limit.xlsx", false},
                 {"shared_blanks.xlsx", true}, {"sound.xlsx", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rec.calls.clear();
        const Imported done = import_with_f2(f, work.filePath(S(c.file)));
        ASSERT_TRUE(done.seen);
        if (c.sound) {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_TRUE(done.memo.contains(S("新增(1)"))) << done.memo.toStdString();
            EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='D001' and ITEM_NM='共享名称 MARK'")), 1);
            erp_exec(S("delete from DEMO_ITEM where ITEM_NO='D001'"));
            continue;
        }
        // A part past the limit is no damage: the limit is told, and what to do.
        const QString why = S(c.file) == S("shared_past_limit.xlsx")
                                ? S("工作簿的共享字符串超过128MB,本程序无法读取:%1\n可在电子表格程序中把它分成几个较小的工作簿,再逐个导入")
                                : S("工作簿文件已损坏:%1");
        EXPECT_EQ(rec.texts(), QStringList{S("打开文件:") + S(c.file) + S(" 有误!\n") + why.arg(work.filePath(S(c.file)))});
        EXPECT_FALSE(done.open);
        EXPECT_FALSE(done.memo.contains(S("行号:"))) << done.memo.toStdString();
        EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='D001'")), 0);
    }
}

// An .xls whose cells hold a formula (its last result 3), a boolean, an
// error and a text of 20,000 characters, imported with F2 数据导入 on
// 产品资料: each field gets the text the cell shows, as from an .xlsx; the
// error is no price; the long text comes whole.
TEST_F(DocumentImports, XlsCellsImportAsTheyShow)
{
    ASSERT_EQ(crafted::run_script(R"PY(
import sys, struct, xlwt
from xlwt import BIFFRecords
# xlwt writes formulas without their result; a spreadsheet program saves it.
def formula_record(self, row, col, xf_index, rpn, calc_flags=0):
    self._rec_data = struct.pack('<3HdHL', row, col, xf_index, 3.0, calc_flags & 3, 0) + rpn
BIFFRecords.FormulaRecord.__init__ = formula_record
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('s')
for c, caption in enumerate(['产品编号', '产品名称', '单位', '单价', '备注']):
    ws.write(0, c, caption)
ws.write(1, 0, 'X001')
ws.write(1, 1, '公式')
ws.write(1, 2, True)
ws.write(1, 3, xlwt.Formula('1+2'))
ws.write(1, 4, '长' * 20000)
ws.write(2, 0, 'X002')
ws.write(2, 1, '错误')
ws.write(2, 2, 'PCS')
ws.row(2).set_cell_error(3, '#DIV/0!')
wb.save(sys.argv[1] + '/values.xls')
)PY", work.path()),
              QString());
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    rec.calls.clear();
    const Imported done = import_with_f2(f, work.filePath(S("values.xls")));
    ASSERT_TRUE(done.seen);
    EXPECT_TRUE(done.open) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='X001' and UNIT='TRUE' and PRICE=3")), 1)
        << done.memo.toStdString();
    EXPECT_EQ(dm->morvi_erp.scalar(S("select char_length(REMARK) from DEMO_ITEM where ITEM_NO='X001'")).toInt(), 20000);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='X002' and PRICE=1")), 0);
    EXPECT_TRUE(done.memo.contains(S("#DIV/0!"))) << done.memo.toStdString();
}

// 逐页导入 from sheet 2 of a workbook listing 300 sheets of which only the
// first exists, with F2 数据导入 on 产品资料: one box names the sheet that
// cannot be read and the pages stop there, saying no page was imported;
// from sheet 1, the first is imported and the stop names it.
TEST_F(DocumentImports, PagesStopAtTheFirstSheetThatCannotBeRead)
{
    ASSERT_EQ(run_parts_script(R"PY(
parts_book(sys.argv[1] + '/listed.xlsx', [
    b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>',
    b'<row r="2">' + inline('A2', b'Q001') + inline('B2', b'N1') + b'</row>'], listed=300)
)PY", work.path()),
              QString());
    ASSERT_LT(QFileInfo(work.filePath(S("listed.xlsx"))).size(), 8 * 1024);
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(S("listed.xlsx"));
    const struct {
        int first;
        const char* said;
        const char* stop;
        qint64 imported;
    } cases[] = {{2, "打开文件:listed.xlsx 有误!\n工作表无法读取:s2", "第2页未导入,逐页导入已停止;没有导入任何页", 0},
                 {1, "打开文件:listed.xlsx 有误!\n工作表无法读取:s2", "第2页未导入,逐页导入已停止;已导入第1页", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        rec.calls.clear();
        QApplication::setActiveWindow(main);
        click_row(view_of(f, "01"), 0);
        const QString memo = f2_import(book, [&](TF_import* d) {
            QTest::mouseClick(d->bt_open, Qt::LeftButton);
            tick(d->ck_auto_save, true);
            tick(d->ck_all_sheet, true);
            d->edt_beg_sheet->setFocus();
            QTest::keyClick(d->edt_beg_sheet, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(d->edt_beg_sheet, QString::number(c.first));
            QTest::mouseClick(d->bt_import, Qt::LeftButton);
        }).memo;
        EXPECT_EQ(rec.texts(), QStringList{S(c.said)});
        EXPECT_TRUE(memo.contains(S(c.stop))) << memo.toStdString();
        EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='Q001'")), c.imported);
    }
}

// A 导入 that stops at a sheet it cannot read took no row of that sheet: the
// button is there again, and the pages are taken from the first on the
// second try, in the same dialog.
TEST_F(DocumentImports, AFailedImportLeavesTheButtonForAnotherTry)
{
    ASSERT_EQ(run_parts_script(R"PY(
parts_book(sys.argv[1] + '/listed.xlsx', [
    b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>',
    b'<row r="2">' + inline('A2', b'Q001') + inline('B2', b'N1') + b'</row>'], listed=3)
)PY", work.path()),
              QString());
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(S("listed.xlsx"));
    rec.calls.clear();
    bool after_failure = false, after_second = true;
    QApplication::setActiveWindow(main);
    click_row(view_of(f, "01"), 0);
    const QString memo = f2_import(book, [&](TF_import* d) {
        const auto from_sheet = [&](int first) {
            d->edt_beg_sheet->setFocus();
            QTest::keyClick(d->edt_beg_sheet, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(d->edt_beg_sheet, QString::number(first));
        };
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        tick(d->ck_auto_save, true);
        tick(d->ck_all_sheet, true);
        from_sheet(2);
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
        after_failure = d->bt_import->isEnabled();
        from_sheet(1);
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
        after_second = d->bt_import->isEnabled();
    }).memo;
    EXPECT_TRUE(after_failure);
    // The second try stopped at sheet 2 again, after taking sheet 1.
    EXPECT_TRUE(after_second);
    EXPECT_EQ(rec.texts(), (QStringList{S("打开文件:listed.xlsx 有误!\n工作表无法读取:s2"),
                                        S("打开文件:listed.xlsx 有误!\n工作表无法读取:s2")}));
    EXPECT_TRUE(memo.contains(S("第2页未导入,逐页导入已停止;没有导入任何页"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(S("第2页未导入,逐页导入已停止;已导入第1页"))) << memo.toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM where ITEM_NO='Q001'")), 1);
}

// 取消 in the dialog while the first of two slow sheets is imported with
// 逐页导入: the pages stop there, no second reading starts and the result
// says that nothing was imported.
TEST_F(DocumentImports, CancellingASheetStopsThePages)
{
    ASSERT_EQ(run_parts_script(R"PY(
head = b'<row r="1">' + inline('A1', '产品编号'.encode()) + inline('B1', '产品名称'.encode()) + b'</row>'
parts_book(sys.argv[1] + '/slow_pages.xlsx', [head] + [
    b'<row r="%d">' % r + inline('A%d' % r, b'C%06d' % r) + inline('B%d' % r, b'N%d' % r) + b'</row>'
    for r in range(2, 400002)], listed=2, same=True)
)PY", work.path()),
              QString());
    TF_dbchild* f = open_editable("102", "产品资料", "TF_one_Cxgrid", "01");
    ASSERT_NE(f, nullptr);
    const qint64 items = erp_count(S("select count(*) from DEMO_ITEM"));
    const QString book = work.filePath(S("slow_pages.xlsx"));
    rec.calls.clear();
    int boxes = 0;
    // The run, which shows in the dialog while the first sheet's rows go
    // in, is stopped with the dialog's 取消. The main window's bar shows the
    // run too, without the stop the window under the dialog cannot take.
    bool main_bar = false, main_stop = true;
    QTimer canceller;
    canceller.setInterval(20);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TF_import*>(QApplication::activeModalWidget());
        if (!d || !d->bt_stop->isVisible() || !d->lb_step->text().startsWith(S("正在导入")) || boxes > 0)
            return;
        ++boxes;
        main_bar = main->sttb_m->pb_main->isVisible();
        main_stop = main->sttb_m->bt_stop->isVisible();
        QTest::mouseClick(d->bt_stop, Qt::LeftButton);
    });
    QApplication::setActiveWindow(main);
    click_row(view_of(f, "01"), 0);
    const QString memo = f2_import(book, [&](TF_import* d) {
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        tick(d->ck_auto_save, true);
        tick(d->ck_all_sheet, true);
        canceller.start();
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
        canceller.stop();
    }).memo;
    canceller.stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(main_bar);
    EXPECT_FALSE(main_stop);
    EXPECT_FALSE(main->sttb_m->pb_main->isVisible());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    // The first page's rows are held from 打开 on, so the stop falls among
    // them: the rows saved before it stay and are counted, the page is not
    // called done and the second page is never started.
    EXPECT_TRUE(memo.contains(S("第1页已取消,逐页导入已停止;没有导入任何页"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(S("第2页"))) << memo.toStdString();
    const QRegularExpressionMatch taken = QRegularExpression(S("第1页,成功导入:新增\\((\\d+)\\)记录")).match(memo);
    ASSERT_TRUE(taken.hasMatch()) << memo.toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ITEM")), items + taken.captured(1).toLongLong());
    EXPECT_TRUE(running_readers().isEmpty());
}

// A caption is shown without the blanks its metadata column pads it with.
TEST_F(DocumentWindow, EmptyNumberOfAPaymentIsNamedByItsBareCaption)
{
    TF_dbchild* f =
        open_editable("322", "付款单建立作业", "TF_ACPTC", "03", {S("bill_type=TC001"), S("bill_no=TC002")});
    ASSERT_NE(f, nullptr);
    click_row(view_of(f, "01"), 0);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().contains(S("【单号】不能为空!"))) << rec.texts().join(u'|').toStdString();
    click(main->tb_main->bt_cancel);
}

} // namespace

// A clerk whose field group hides the order's currency and rate saves a new
// order: the fields are not his to write, yet the order is stored in the
// local currency at rate 1 and its lines' local amounts follow, as the
// administrator's orders are.
TEST_F(DemoMenuWindow, NewOrderOfAClerkWithoutTheCurrencyFieldsIsStoredInTheLocalCurrency)
{
    // The code typed is left with Tab, which looks it up.
    const auto hint_one = hint_one_as_the_demo();
    login(S("demo"), S("演示用户"), false);
    auto* f = dynamic_cast<TF_multi_ext3*>(open_from_menu("201"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->is_price_form);
    TField_property_rec* rate = f->get_field_property(S("01"), S("EX_RATE"));
    ASSERT_NE(rate, nullptr);
    ASSERT_FALSE(rate->can_show) << "the demo user's field group hides the rate";
    ASSERT_NE(new_order_for_customer(f, S("C001")), nullptr);
    click(main->tb_main->bt_save);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(f->edit_state, es_browse);
    const QString doc_no = cell(f->dbc_m, "DOC_NO");
    EXPECT_EQ(dm->morvi_erp
                  .scalar(S("select coalesce(CUR_NO, '-') || ' ' || coalesce(cast(EX_RATE as varchar(20)), '-') "
                            "from DEMO_ORDER_M where DOC_NO='%1'")
                              .arg(doc_no))
                  .toString(),
              S("RMB 1.000000"));

    // A line added to it: its local amounts are the order's at rate 1.
    rv::GridView* lines = view_of(f, "02");
    QTest::mouseClick(lines->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    flush();
    click(main->tb_main->bt_insert);
    type_cells({S("P003"), S("5"), S("100")});
    click(main->tb_main->bt_save);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(dm->morvi_erp
                  .scalar(S("select cast(UNTAXED as varchar(20)) || ' ' || cast(CMONEY as varchar(20)) "
                            "from DEMO_ORDER_D where DOC_NO='%1'")
                              .arg(doc_no))
                  .toString(),
              S("442.48 442.48"));
}

// The sales order's other layouts number nothing at the save: a new order
// saved without its 订单号 is refused by the form's own check, in the words
// every form uses, before the row reaches the table.
TEST_F(DemoMenuWindow, ANewOrderWithoutItsNumberIsRefusedInTheFormsOwnWordsInEveryLayout)
{
    for (const char* program : {"202", "203", "204"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        rec.calls.clear();
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert);
        click(main->tb_main->bt_save);
        EXPECT_EQ(rec.texts(), QStringList{S("【订单号】不能为空!")});
        EXPECT_EQ(f->edit_state, es_insert);
        click(main->tb_main->bt_cancel);
        EXPECT_EQ(f->edit_state, es_browse);
    }
}

// An order deleted by another user while its header is being changed in
// 订单维护: the refused save names the table as the program shows it.
TEST_F(DemoMenuWindow, ARowGoneUnderTheSaveIsNamedByItsCaption)
{
    TF_dbchild* f = open_from_menu("202");
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    ASSERT_NE(orders, nullptr);
    int row = -1;
    for (int r = 0; r < orders->model()->rowCount() && row < 0; ++r) {
        click_row(orders, r);
        if (cell(f->dbc_m, "DOC_NO") == S("SO260002"))
            row = r;
    }
    ASSERT_GE(row, 0);
    click(main->tb_main->bt_edit);
    auto* remark = f->findChild<QLineEdit*>(S("dedt_REMARK"));
    ASSERT_NE(remark, nullptr);
    remark->setFocus(Qt::MouseFocusReason);
    remark->selectAll();
    type(S("gone"));
    erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260002'"));
    erp_exec(S("delete from DEMO_ORDER_M where DOC_NO='SO260002'"));
    rec.calls.clear();
    click(main->tb_main->bt_save);
    ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts()[0].startsWith(S("订单表头的记录已被其他用户修改或删除"))) << rec.texts()[0].toStdString();
    EXPECT_FALSE(rec.texts()[0].contains(S("DEMO_ORDER_M"))) << rec.texts()[0].toStdString();
    EXPECT_EQ(f->edit_state, es_modify);
    click(main->tb_main->bt_cancel);
}

// A refusal names a field by its caption as its column shows it, without
// the band above it: an amount too large for 客户资料's 信用额度 (under 财务),
// and a new line of 销售订单 (序号 under 明细) whose number another user took
// meanwhile.
TEST_F(DemoMenuWindow, RefusalsNameAFieldWithoutItsBand)
{
    const TypedCell credit{"101", "01", "CUST_NO", "C001", "CREDIT_LIMIT", ""};
    TF_dbchild* f = nullptr;
    rv::GridView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(type_into_open_cell(credit, S("99999999999999999999"), f, view));
    click(main->tb_main->bt_save);
    ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts().first().contains(S("“信用额度”"))) << rec.texts().first().toStdString();
    EXPECT_FALSE(rec.texts().first().contains(u'|')) << rec.texts().first().toStdString();
    click(main->tb_main->bt_cancel);
    click(main->tb_main->bt_exit);

    f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    rv::GridView* lines = view_of(f, "02");
    ASSERT_EQ(lines->model()->rowCount(), 2);
    click_row(lines, 1);
    erp_exec(S("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, COMPANY, FLAG) "
               "values ('SO260001', '0003', 'P003', 1, 19.99, 19.99, 'DEMO', 0)"));
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    ASSERT_EQ(cell(detail(f), "REC_ID"), S("0003"));
    rec.calls.clear();
    type_cells({S("P001"), S("1")});
    click(main->tb_main->bt_save);
    EXPECT_EQ(rec.texts(), QStringList{S("【订单号】SO260001、【序号】0003 已存在,不能重复保存!")});
    click(main->tb_main->bt_cancel);
}

// A line another user deleted while it is modified here: the refused save
// says in Chinese what happened and what to do (取消, then 刷新), and the
// status line goes on showing the line's makers as stored, not a modifier
// of the save that failed; after 取消 and 刷新 the other user's change shows.
TEST_F(DemoMenuWindow, ASaveOverAnotherUsersChangeSaysWhatToDo)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    rv::GridView* lines = view_of(f, "02");
    click_row(lines, 0);
    ASSERT_EQ(cell(detail(f), "REC_ID"), S("0001"));
    const auto authors = [&] { return main->sttb_m->panel(5)->text().trimmed(); };
    const QString stored_authors = authors();
    ASSERT_FALSE(stored_authors.isEmpty());
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(lines, 0, "QTY");
    testsupport::wait_past_double_click(200);
    type(S("7"));
    key(Qt::Key_Tab);
    erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0001'"));
    rec.calls.clear();
    click(main->tb_main->bt_save);
    ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    const QString said = rec.texts().first();
    EXPECT_FALSE(said.contains(QRegularExpression(S("[A-Za-z]")))) << said.toStdString();
    for (const char* part : {"订单明细", "其他用户", "取消", "刷新"})
        EXPECT_TRUE(said.contains(S(part))) << part << ": " << said.toStdString();
    EXPECT_EQ(f->edit_state, es_modify);
    EXPECT_EQ(authors(), stored_authors);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0001'")), 0);
    rec.calls.clear();
    click(main->tb_main->bt_cancel);
    click(main->tb_main->bt_refresh);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(f, S("SO260001")));
    EXPECT_EQ(lines->model()->rowCount(), 1);
    click_row(lines, 0);
    EXPECT_EQ(cell(detail(f), "REC_ID"), S("0002"));
}

// The orders' own export imported back as new orders (方式 增加), their
// 课税别 turned to 外加 in the workbook so that each row recalculates the
// stored order's lines it is shown with: every row is refused as existing,
// and the page goes on showing what is stored: each order with its stored
// sums and lines, the current one at once.
TEST_F(DemoMenuWindow, TheOrdersOwnExportImportedAgainLeavesTheStoredOrdersShown)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    const QString book = work.filePath(S("订单导出.xlsx"));
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
    rv::report::set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* chosen) {
        if (chosen)
            *chosen = filter.split(S(";;")).first();
        return book;
    });
    click_row(orders, 0);
    click(main->tb_main->bt_print);
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    rv::report::set_file_choice_hook({});
    testsupport::run_python(S("import sys, openpyxl\n"
                              "wb = openpyxl.load_workbook(sys.argv[1])\n"
                              "ws = wb.active\n"
                              "column = [c.value for c in ws[1]].index('课税别') + 1\n"
                              "for row in range(2, ws.max_row + 1):\n"
                              "    ws.cell(row, column).value = '2:外加'\n"
                              "wb.save(sys.argv[1])\n"),
                            {book});
    const qint64 stored_orders = erp_count(S("select count(*) from DEMO_ORDER_M"));
    const Imported done = import_with_f2(f, book);
    ASSERT_TRUE(done.seen);
    ASSERT_TRUE(done.memo.contains(S("已存在"))) << done.memo.toStdString();
    flush();
    const auto shows_stored = [&] {
        const QString doc = cell(f->dbc_m, "DOC_NO");
        SCOPED_TRACE(doc.toStdString());
        EXPECT_EQ(cell(f->dbc_m, "SUM_QTY"),
                  dm->morvi_erp.scalar(S("select cast(SUM_QTY as varchar(20)) from DEMO_ORDER_M where DOC_NO='%1'")
                                           .arg(doc))
                      .toString()
                      .trimmed());
        EXPECT_EQ(shown_lines(lines), stored_lines(doc));
    };
    shows_stored();
    ASSERT_EQ(orders->model()->rowCount(), stored_orders);
    for (int row = 0; row < orders->model()->rowCount(); ++row) {
        click_row(orders, row);
        shows_stored();
    }
}

// The orders written to an exchange file (Shift with 打印) while SO260002 was
// checked and SO260001 was not, read back with F2 (全部, as the dialog
// offers): the file neither checks SO260002 again once it was unchecked, nor
// changes SO260001 or takes its check back once it was checked; that import
// is refused whole, naming the order.
TEST_F(DemoMenuWindow, AnExchangeFileNeitherGivesNorTakesAChecksNorChangesACheckedOrder)
{
    CheckProcedures engine(dm->morvi_erp);
    const QString state_sql = S("select list(trim(DOC_NO) || ' ' || coalesce(trim(CHECKED), '-') || ' ' || "
                                "coalesce(trim(REMARK), '-'), ', ') from (select * from DEMO_ORDER_M order by DOC_NO)");
    erp_exec(S("update DEMO_ORDER_M set CHECKED=null, CHECK_USER=null, CHECK_DATE=null where DOC_NO='SO260001'"));
    erp_exec(S("update DEMO_ORDER_M set CHECKED='Y', CHECK_USER='系统管理员', CHECK_DATE=CURRENT_TIMESTAMP "
               "where DOC_NO='SO260002'"));
    ASSERT_EQ(dm->morvi_erp.scalar(state_sql).toString(), S("SO260001 - 演示订单, SO260002 Y 日元订单"));
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    const QString file = work.filePath(S("订单.xbt"));
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
    rv::report::set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* chosen) {
        if (chosen)
            *chosen = filter.split(S(";;")).value(1);
        return file;
    });
    click_order(f, S("SO260001"));
    click(main->tb_main->bt_print);
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    rv::report::set_file_choice_hook({});
    ASSERT_TRUE(QFileInfo::exists(file)) << rec.texts().join(u'|').toStdString();

    // F2, the file opened as an exchange file, 导入 with the mode it offers,
    // the question answered 是, 关闭.
    const auto import_file = [&] {
        QApplication::setActiveWindow(main);
        click_order(f, S("SO260001"));
        const auto chooser = TF_import::choose_file();
        TF_import::choose_file() = [&](QWidget*, bool* exchange) {
            *exchange = true;
            return file;
        };
        rec.calls.clear();
        rec.answers = {rv::msg::Result::Yes};
        QString mode;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TF_import*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            poll.stop();
            QTest::mouseClick(d->bt_open, Qt::LeftButton);
            mode = d->cmb_type->currentText();
            QTest::mouseClick(d->bt_import, Qt::LeftButton);
            QTest::mouseClick(d->bt_close, Qt::LeftButton);
        });
        poll.start();
        key(Qt::Key_F2);
        poll.stop();
        TF_import::choose_file() = chooser;
        EXPECT_EQ(mode, S("全部"));
        return rec.texts().mid(1).join(u'|');
    };

    // SO260002's check taken back by its checker: the file's old "Y" does
    // not come back with the import.
    click_order(f, S("SO260002"));
    click(main->tb_main->bt_check);
    ASSERT_EQ(dm->morvi_erp.scalar(state_sql).toString(), S("SO260001 - 演示订单, SO260002 N 日元订单"))
        << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(import_file(), S("导入完成!"));
    EXPECT_EQ(dm->morvi_erp.scalar(state_sql).toString(), S("SO260001 - 演示订单, SO260002 N 日元订单"));

    // SO260001 given another remark and checked: the file's older remark and
    // its unchecked state do not reach it, and nothing of the file stays.
    erp_exec(S("update DEMO_ORDER_M set REMARK='改过的订单' where DOC_NO='SO260001'"));
    erp_exec(S("update DEMO_ORDER_M set CHECKED='N', CHECK_USER=null, CHECK_DATE=null where DOC_NO='SO260002'"));
    click(main->tb_main->bt_refresh);
    click_order(f, S("SO260001"));
    click(main->tb_main->bt_check);
    ASSERT_EQ(dm->morvi_erp.scalar(state_sql).toString(), S("SO260001 Y 改过的订单, SO260002 N 日元订单"))
        << rec.texts().join(u'|').toStdString();
    erp_exec(S("update DEMO_ORDER_M set REMARK='已导出的日元订单' where DOC_NO='SO260002'"));
    EXPECT_EQ(import_file(), S("该记录已审核,不能修改或删除!(SO260001)"));
    EXPECT_EQ(dm->morvi_erp.scalar(state_sql).toString(),
              S("SO260001 Y 改过的订单, SO260002 N 已导出的日元订单"));
}

// While a row is edited, a click the page does not follow says why, as 退出
// does: a line's cell of 销售订单 and of 订单维护 clicked while the header is
// modified, another page's tab of 资料一览 clicked while a row is modified.
TEST_F(DemoMenuWindow, AClickTheEditDoesNotFollowSaysWhy)
{
    const QStringList unsaved{S("数据没有保存,请先保存或取消!")};
    for (const char* program : {"201", "202"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        rv::GridView* orders = view_of(f, "01");
        rv::GridView* lines = view_of(f, "02");
        click_row(orders, 0);
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        ASSERT_EQ(f->cur_table, f->get_table_property(S("01")));
        rec.calls.clear();
        click_cell(lines, 0, "QTY");
        EXPECT_EQ(rec.texts(), unsaved);
        EXPECT_EQ(f->cur_table, f->get_table_property(S("01")));
        // A click on the header's own grid is no refusal.
        rec.calls.clear();
        click_row(orders, 0);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        click(main->tb_main->bt_cancel);
        EXPECT_EQ(f->edit_state, es_browse);
        click(main->tb_main->bt_exit);
    }

    TF_dbchild* f = open_from_menu("104");
    ASSERT_NE(f, nullptr);
    auto* pages = f->findChild<QTabWidget*>(S("pgctrl_M"));
    ASSERT_NE(pages, nullptr);
    ASSERT_GE(pages->count(), 2);
    const int page = pages->currentIndex();
    click_row(view_of(f, "01"), 0);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    rec.calls.clear();
    const int other = page == 0 ? 1 : 0;
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier, pages->tabBar()->tabRect(other).center());
    flush();
    EXPECT_EQ(rec.texts(), unsaved);
    EXPECT_EQ(pages->currentIndex(), page);
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->edit_state, es_browse);
}

// 产品文档 while 产品资料 is modified: a click on its box loads the chosen
// file; the box shows none of the file's bytes as text, and 保存 stores them
// with their extension.
TEST_F(DemoMenuWindow, ALoadedDocumentShowsNoTextInItsBox)
{
    const QString file = work.filePath(S("manual.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("desk manual: assemble the legs first\n");
    }
    const auto dialog = TF_dbchild::blob_file_dialog();
    TF_dbchild::blob_file_dialog() = [&](QWidget*, const QString&, bool) { return file; };
    const auto restore = qScopeGuard([&] { TF_dbchild::blob_file_dialog() = dialog; });
    TF_dbchild* f = open_from_menu("102");
    ASSERT_NE(f, nullptr);
    click_row(view_of(f, "01"), 0);
    const QString item = cell(f->dbc_m, "ITEM_NO");
    ASSERT_FALSE(item.isEmpty());
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    auto* box = f->findChild<QLineEdit*>(S("dedt_DOC_BLOB"));
    ASSERT_NE(box, nullptr);
    bring_into_view(box);
    ASSERT_TRUE(box->isVisible());
    rec.calls.clear();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(box->text(), QString());
    key(Qt::Key_Tab);
    EXPECT_EQ(box->text(), QString());
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp
                  .scalar(S("select trim(DOC_EXT) || ' ' || octet_length(DOC_BLOB) from DEMO_ITEM where ITEM_NO='%1'")
                              .arg(item))
                  .toString(),
              S(".txt %1").arg(QFileInfo(file).size()));
    EXPECT_EQ(box->text(), QString());
}

// 订单变更: the lines as they were before the change, shown through the
// lines' row menu (显示变更), are no lines of the change: 修改 puts them away
// before anything is edited, and the quantity typed into the first line and
// saved is that line's.
TEST_F(DemoMenuWindow, LinesBeforeTheChangeAreNotEditedWithIt)
{
    TF_dbchild* f = nullptr;
    rv::GridView* lines = open_order_change(f);
    ASSERT_NE(lines, nullptr);
    bring_into_view(lines->tableView());
    click_row(lines, 0);
    rv::ClientDataset* ds = detail(f);
    ASSERT_EQ(ds->recordCount(), 3);
    ASSERT_NE(f->p_show_chg, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose_change_history(f, lines));
    ASSERT_EQ(ds->recordCount(), 4) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(f->p_show_chg->isChecked());
    click_row(lines, 0);
    ASSERT_EQ(cell(ds, "CHG_OPR"), S("4"));

    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_FALSE(f->p_show_chg->isChecked());

    click_cell(lines, 0, "QTY");
    testsupport::wait_past_double_click(200);
    ASSERT_EQ(cell(ds, "REC_ID"), S("0001"));
    ASSERT_EQ(cell(ds, "CHG_OPR"), S("1"));
    type(S("15"));
    key(Qt::Key_Tab);
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp
                  .scalar(S("select cast(QTY as varchar(20)) from DEMO_ORDCHG_DTL where DOC_NO='SO260001' "
                            "and REC_ID='0001'"))
                  .toString(),
              S("15.00"));
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDCHG_DTL where DOC_NO='SO260001'")), 3);
}

// 订单变更: the lines before the change are shown again by the next
// 显示变更 after 刷新 (or another change chosen) read the lines anew, and a
// second 显示变更 then puts them away.
TEST_F(DemoMenuWindow, ChangeHistoryFollowsLinesReadAgain)
{
    TF_dbchild* f = nullptr;
    rv::GridView* lines = open_order_change(f);
    ASSERT_NE(lines, nullptr);
    bring_into_view(lines->tableView());
    click_row(lines, 0);
    rv::ClientDataset* ds = detail(f);
    ASSERT_EQ(ds->recordCount(), 3);
    ASSERT_NO_FATAL_FAILURE(choose_change_history(f, lines));
    ASSERT_EQ(ds->recordCount(), 4) << rec.texts().join(u'|').toStdString();
    click(main->tb_main->bt_refresh);
    click_row(view_of(f, "01"), 0);
    bring_into_view(lines->tableView());
    click_row(lines, 0);
    ASSERT_EQ(ds->recordCount(), 3);
    ASSERT_NO_FATAL_FAILURE(choose_change_history(f, lines));
    EXPECT_EQ(ds->recordCount(), 4);
    EXPECT_TRUE(f->p_show_chg->isChecked());
    ASSERT_NO_FATAL_FAILURE(choose_change_history(f, lines));
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_FALSE(f->p_show_chg->isChecked());
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
}

// 订单变更: a line entered as new (新增) and then marked 变更 before it names
// its product takes the product typed into its cell, and is saved with it.
TEST_F(DemoMenuWindow, AChangedLineTakesItsTypedProduct)
{
    const auto hint_one = hint_one_as_the_demo();
    TF_dbchild* f = nullptr;
    rv::GridView* lines = open_order_change(f);
    ASSERT_NE(lines, nullptr);
    ASSERT_NO_FATAL_FAILURE(new_change_line(f, lines));
    const int row = lines->model()->currentRow();
    ASSERT_GE(row, 0);
    ASSERT_EQ(cell(detail(f), "CHG_OPR"), S("2"));
    // 变更方式 opened and turned from 新增 to 变更 with the arrow key.
    QTableView* grid = lines->tableView();
    open_cell_editor(lines, row, "CHG_OPR");
    QComboBox* combo = nullptr;
    for (QComboBox* c : grid->viewport()->findChildren<QComboBox*>())
        if (c->isVisible())
            combo = c;
    ASSERT_NE(combo, nullptr) << "the list cell's editor is open: "
                              << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                              : "no focus");
    if (combo->view()->isVisible()) {
        QTest::keyClick(combo->view(), Qt::Key_Up);
        QTest::keyClick(combo->view(), Qt::Key_Return);
    } else {
        QTest::keyClick(combo, Qt::Key_Up);
    }
    flush();
    key(Qt::Key_Tab);
    ASSERT_EQ(cell(detail(f), "CHG_OPR"), S("1"));
    // The product's cell takes the code typed.
    ASSERT_NO_FATAL_FAILURE(tab_to(lines, "ITEM_NO"));
    type(S("P002"));
    key(Qt::Key_Tab);
    EXPECT_EQ(cell(detail(f), "ITEM_NO"), S("P002"));
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDCHG_DTL where DOC_NO='SO260001' and CHG_OPR='1' "
                          "and ITEM_NO='P002'")),
              1);
}

// The status line shows who made and last changed the current order, also
// right after it was checked and the check taken back.
TEST_F(DemoMenuWindow, TheStatusLineKeepsTheOrdersAuthorsThroughTheCheck)
{
    CheckProcedures engine(dm->morvi_erp);
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    rv::GridView* view = view_of(f, "01");
    click_row(view, view->model()->currentRow());
    const auto authors = [&] { return main->sttb_m->panel(5)->text().trimmed(); };
    const QString before = authors();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_EQ(main->tb_main->bt_check->text(), S("审核(H)"));
    click(main->tb_main->bt_check);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(cell(f->dbc_m, "CHECKED"), S("Y"));
    EXPECT_EQ(authors(), before);
    ASSERT_EQ(main->tb_main->bt_check->text(), S("撤消(H)"));
    // Printed, the order refuses 撤消: the makers stay shown.
    sys_exec(S("insert into p_print (sys_id, bill_type, bill_no, rec_id, prt_num, user_nm, prt_date) "
               "values ('5', 'SO01', 'SO260001', '*', 1, '演示用户', '2026-03-05 10:20:30')"));
    click(main->tb_main->bt_check);
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.texts()[0].startsWith(S("该单据已打印,不能撤消"))) << rec.texts()[0].toStdString();
    EXPECT_EQ(cell(f->dbc_m, "CHECKED"), S("Y"));
    EXPECT_EQ(authors(), before);
    sys_exec(S("delete from p_print where sys_id='5' and bill_no='SO260001'"));
    rec.calls.clear();
    click(main->tb_main->bt_check);
    EXPECT_EQ(cell(f->dbc_m, "CHECKED"), S("N"));
    EXPECT_EQ(authors(), before);
}

// 销售订单's own export (Shift with 打印) shows 单别 and 课税别 as the grid
// does, "SO01:销售订单"; F2 数据导入 of that file, after the orders were
// taken away, offers the order's fields (not the edit panel's hint label)
// and brings every order back as it was stored.
TEST_F(DemoMenuWindow, TheOrdersOwnExportImportsBack)
{
    const QString orders_sql = S(
        "select list(r, ' / ') from (select trim(BILL_TYPE) || ' ' || trim(DOC_NO) || ' ' || "
        "coalesce(cast(DOC_DATE as varchar(30)), '-') || ' ' || coalesce(trim(CUST_NO), '-') || ' ' || "
        "coalesce(trim(TAX_TYPE), '-') || ' ' || coalesce(trim(PAY_KIND), '-') || ' ' || coalesce(trim(CUR_NO), '-') "
        "|| ' ' || coalesce(trim(REMARK), '-') as r from DEMO_ORDER_M order by DOC_NO)");
    const QString before = dm->morvi_erp.scalar(orders_sql).toString();
    ASSERT_TRUE(before.contains(S("SO01 SO260001"))) << before.toStdString();
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(S("订单导出.xlsx"));
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
    rv::report::set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* chosen) {
        if (chosen)
            *chosen = filter.split(S(";;")).first();
        return book;
    });
    click_row(view_of(f, "01"), 0);
    click(main->tb_main->bt_print);
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    rv::report::set_file_choice_hook({});
    const QString shown = testsupport::run_python(S("import sys, openpyxl\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                    "head = [c.value for c in ws[1]]\n"
                                                    "print(ws.cell(2, head.index('单别') + 1).value)\n"),
                                                  {book});
    EXPECT_EQ(shown.trimmed(), S("SO01:销售订单"));

    erp_exec(S("delete from DEMO_ORDER_D"));
    erp_exec(S("delete from DEMO_ORDER_M"));
    click(main->tb_main->bt_refresh);
    ASSERT_EQ(f->dbc_m->recordCount(), 0);
    QStringList offered;
    QTest::mouseClick(view_of(f, "01")->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    const QString memo = f2_import(book, [&](TF_import* d) {
        for (int i = 0; i < d->dgrid_import->rowCount(); ++i)
            offered << d->dgrid_import->item(i, 1)->text();
        open_and_import(d, true);
    }).memo;
    EXPECT_TRUE(offered.contains(S("单别"))) << offered.join(u'|').toStdString();
    EXPECT_FALSE(offered.contains(S("带红色*号者为必填项"))) << offered.join(u'|').toStdString();
    EXPECT_FALSE(memo.contains(S("错误"))) << memo.toStdString();
    EXPECT_EQ(dm->morvi_erp.scalar(orders_sql).toString().toStdString(), before.toStdString()) << memo.toStdString();
}

// A clerk who may design reports but not print keeps the 打印 button (for
// the designer, Ctrl) and sees a preview without its print, save and export
// commands; Shift with 打印 must not hand him the orders as a workbook or an
// exchange file either: no file is offered, none is written.
TEST_F(DemoMenuWindow, ShiftPrintExportsNothingForAUserWithoutThePrintRight)
{
    sys_exec(S("update p_purview set can_print='N', can_edit_rpt='Y' where sys_id=5 and user_no='demo' "
               "and program_no=201"));
    login(S("demo"), S("演示用户"), false);
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    ASSERT_FALSE(f->can_print);
    ASSERT_TRUE(main->tb_main->bt_print->isEnabled()) << "the report-design right keeps the button";
    struct Case {
        const char* name;
        int filter; // the save dialog's entry the user would pick
        const char* file;
    };
    const Case cases[] = {{"spreadsheet", 0, "订单.xlsx"}, {"exchange file", 1, "订单.xbt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        const QString file = work.filePath(S(c.file));
        bool offered = false;
        TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
        rv::report::set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* chosen) {
            offered = true;
            if (chosen)
                *chosen = filter.split(S(";;")).value(c.filter);
            return file;
        });
        click_row(view_of(f, "01"), 0);
        click(main->tb_main->bt_print);
        TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
        rv::report::set_file_choice_hook({});
        EXPECT_FALSE(offered);
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(rec.texts(), QStringList{S("你没有该模块的打印权限!")});
    }
}

// An import into 销售订单 whose every row the save refuses (a 单别 longer
// than its column) leaves the page as it was: the order that was current
// with its lines, and the status line's position among the stored orders.
TEST_F(DemoMenuWindow, ARefusedImportLeavesTheOrdersAsTheyWere)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    const int count = f->dbc_m->recordCount();
    ASSERT_GE(count, 2);
    click_row(orders, 1);
    const QString doc = cell(f->dbc_m, "DOC_NO");
    const int shown_lines = lines->model()->rowCount();
    ASSERT_GT(shown_lines, 0);
    const QString position = shown_position();
    ASSERT_EQ(position, QStringLiteral("2/%1").arg(count));
    const qint64 stored = erp_count(S("select count(*) from DEMO_ORDER_M"));

    const QString book = work.filePath(S("refused_orders.xlsx"));
    testsupport::write_xlsx(book, S(R"([[["单别", "订单号", "订单日期", "客户编号"],
        ["SO0199", "SO269901", "2026-03-01", "C001"],
        ["SO0199", "SO269902", "2026-03-02", "C001"]]])"));
    const QString memo = f2_import(book, [&](TF_import* d) { open_and_import(d, true); }).memo;
    flush();
    EXPECT_TRUE(memo.contains(S("新增(0)"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(S("错误:2 "))) << memo.toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M")), stored);
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(f->dbc_m->recordCount(), count);
    EXPECT_EQ(orders->model()->rowCount(), count);
    EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), doc);
    EXPECT_EQ(lines->model()->rowCount(), shown_lines);
    EXPECT_EQ(shown_position(), position);
}

// 自定查询 offers the order's fields to ask by, and nothing else: the edit
// panel's hint label is no field.
TEST_F(DemoMenuWindow, TheCustomQueryOffersFieldsOnly)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
        if (!d)
            return;
        for (int i = 0; i < d->cmb_field_M->count(); ++i)
            offered << d->cmb_field_M->itemText(i);
        d->bt_closeClick();
    });
    click(main->tb_main->bt_query);
    EXPECT_TRUE(offered.contains(S("订单号"))) << offered.join(u'|').toStdString();
    EXPECT_TRUE(offered.contains(S("客户编号"))) << offered.join(u'|').toStdString();
    EXPECT_FALSE(offered.contains(S("带红色*号者为必填项"))) << offered.join(u'|').toStdString();
}

// In 订单批处理 Space ticks the focused row whichever of its cells has the
// focus, and ticks it off again.
TEST_F(DemoMenuWindow, SpaceTicksTheBatchRowFromAnyColumn)
{
    TF_dbchild* f = open_from_menu("206");
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f, "01");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 2);
    const int sel = column_of(view, "SEL");
    const auto ticks = [&] { return ticks_of(view, sel); };
    ASSERT_EQ(ticks(), S("NN"));
    for (const char* column : {"DOC_NO", "CUST_NM"}) {
        SCOPED_TRACE(column);
        click_cell(view, 1, column);
        key(Qt::Key_Space);
        EXPECT_EQ(ticks(), S("NY"));
        key(Qt::Key_Space);
        EXPECT_EQ(ticks(), S("NN"));
    }
}

// In 订单批处理 a row added with 增加 and left blank counts as one more row
// while it stands; 保存 refuses it, 取消 takes it away and keeps the rows
// the user ticked.
TEST_F(DemoMenuWindow, CancelInTheBatchKeepsTheTicks)
{
    TF_dbextend* f = qobject_cast<TF_dbextend*>(open_from_menu("206"));
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f, "01");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 2);
    const int sel = column_of(view, "SEL");
    const auto ticks = [&] { return ticks_of(view, sel); };
    click_cell(view, 1, "SEL");
    ASSERT_EQ(ticks(), S("NY"));
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->dbc_m->state(), rv::DatasetState::Insert) << rec.texts().join(u'|').toStdString();
    const QString count = f->lb_record_num->text();
    EXPECT_TRUE(count.endsWith(S("/3"))) << count.toStdString();
    EXPECT_LE(count.section(u'/', 0, 0).toInt(), 3) << count.toStdString();
    EXPECT_TRUE(main->sttb_m->panel(3)->text().endsWith(count)) << main->sttb_m->panel(3)->text().toStdString();
    // 保存 refuses the blank row; 取消 then takes it away.
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_EQ(rec.texts(), QStringList{S("【订单号】不能为空!")});
    EXPECT_EQ(ticks().left(2), S("NY"));
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(ticks(), S("NY"));
    EXPECT_TRUE(f->lb_record_num->text().endsWith(S("/2"))) << f->lb_record_num->text().toStdString();
    EXPECT_EQ(f->ticked_count(), 1);
}

// 订单变更 from the menu: 增加 makes a change of an order whose number, date
// and reason are typed into the edit panel; 保存 stores it.
TEST_F(DemoMenuWindow, ANewOrderChangeIsTypedAndSaved)
{
    TF_dbchild* f = open_from_menu("209");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    rv::GridView* changes = view_of(f, "01");
    ASSERT_NE(changes, nullptr);
    click_row(changes, 0);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
    const auto typed_into = [&](const char* name, const QString& text) {
        auto* edit = f->findChild<QLineEdit*>(S(name));
        ASSERT_NE(edit, nullptr) << name;
        ASSERT_TRUE(edit->isEnabled()) << name;
        ASSERT_FALSE(edit->isReadOnly()) << name;
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        type_text(edit, text);
        key(Qt::Key_Tab);
    };
    typed_into("dedt_DOC_NO", S("SO260002"));
    typed_into("dedt_REASON", S("客户改期"));
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp.scalar(S("select REASON from DEMO_ORDCHG_MST where DOC_NO='SO260002'")).toString(),
              S("客户改期"));
}

// A line added to an order change is a new line (新增): it names its
// product, typed and left with Tab or picked through the item lookup, which
// brings the item's price; a line that names none is refused before
// anything is stored.
TEST_F(DemoMenuWindow, ANewChangeLineNamesItsProduct)
{
    const auto hint_one = hint_one_as_the_demo();
    TF_dbchild* f = nullptr;
    rv::GridView* lines = open_order_change(f);
    ASSERT_NE(lines, nullptr);
    const auto new_line = [&] { new_change_line(f, lines); };
    const QString lines_stored = S("select count(*) from DEMO_ORDCHG_DTL where DOC_NO='SO260001'");
    const qint64 before = dm->morvi_erp.scalar(lines_stored).toLongLong();

    ASSERT_NO_FATAL_FAILURE(new_line());
    EXPECT_EQ(lines->dataset()->fieldByName(S("CHG_OPR"))->asString().trimmed(), S("2"));
    ASSERT_NO_FATAL_FAILURE(tab_to(lines, "ITEM_NO"));
    type(S("P002"));
    key(Qt::Key_Tab);
    ASSERT_NO_FATAL_FAILURE(tab_to(lines, "QTY"));
    type(S("4"));
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp
                  .scalar(S("select count(*) from DEMO_ORDCHG_DTL d join DEMO_ITEM i on i.ITEM_NO=d.ITEM_NO "
                            "and i.PRICE=d.PRICE where d.DOC_NO='SO260001' and d.ITEM_NO='P002' and d.CHG_OPR='2' "
                            "and d.QTY=4"))
                  .toLongLong(),
              1);

    // No product: the save says which field is missing and stores nothing.
    rec.calls.clear();
    ASSERT_NO_FATAL_FAILURE(new_line());
    ASSERT_NO_FATAL_FAILURE(tab_to(lines, "QTY"));
    type(S("1"));
    click(main->tb_main->bt_save);
    ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts().first().contains(S("产品编号"))) << rec.texts().first().toStdString();
    EXPECT_NE(f->edit_state, es_browse);
    EXPECT_EQ(dm->morvi_erp.scalar(lines_stored).toLongLong(), before + 1);
    click(main->tb_main->bt_cancel);
}

// An order entered in any layout of the sales order stores its customer's
// name: the other layouts and 订单批处理 show it.
TEST_F(DemoMenuWindow, EveryLayoutStoresTheCustomersName)
{
    struct Case {
        const char* program;
        const char* doc_no;
    };
    for (const Case c : {Case{"201", "SO269001"}, Case{"202", "SO269002"}, Case{"204", "SO269004"}}) {
        SCOPED_TRACE(c.program);
        TF_dbchild* f = open_from_menu(c.program);
        ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 0);
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
        for (const auto& [name, text] : {std::pair{"dedt_DOC_NO", S(c.doc_no)}, std::pair{"dedt_CUST_NO", S("C002")}}) {
            auto* edit = f->findChild<QLineEdit*>(S(name));
            ASSERT_NE(edit, nullptr) << name;
            if (!edit->isEnabled() || edit->isReadOnly())
                continue; // numbered by the form
            bring_into_view(edit);
            edit->setFocus(Qt::MouseFocusReason);
            edit->selectAll();
            type(text);
            key(Qt::Key_Tab);
        }
        rec.calls.clear();
        click(main->tb_main->bt_save);
        EXPECT_EQ(f->edit_state, es_browse) << rec.texts().join(u'|').toStdString();
        const QString saved = cell(f->dbc_m, "DOC_NO");
        EXPECT_EQ(dm->morvi_erp.scalar(S("select CUST_NM from DEMO_ORDER_M where DOC_NO='%1'").arg(saved))
                      .toString()
                      .trimmed(),
                  dm->morvi_erp.scalar(S("select CUST_NM from DEMO_CUSTOMER where CUST_NO='C002'")).toString().trimmed());
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
        flush();
    }
}

// 卡钟数据格式 keeps no record position: opened after the sales order, the
// status line shows nothing of the order's.
TEST_F(DemoMenuWindow, APageWithoutRecordsShowsNoOtherPagesPosition)
{
    TF_dbchild* order = open_from_menu("201");
    ASSERT_NE(order, nullptr);
    click_row(view_of(order, "01"), 0);
    ASSERT_FALSE(main->sttb_m->panel(3)->text().isEmpty());
    ASSERT_FALSE(main->sttb_m->panel(5)->text().trimmed().isEmpty());
    QAction* item = menu_item(main->m_main->actions(), S("701"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    flush();
    ASSERT_NE(qobject_cast<TF_carddata_format*>(main->active_page_form()), nullptr);
    EXPECT_EQ(main->sttb_m->panel(3)->text(), QString());
    EXPECT_EQ(main->sttb_m->panel(5)->text().trimmed(), QString());
    // Back on the order, its own position again.
    click_tab_of(order);
    EXPECT_FALSE(main->sttb_m->panel(3)->text().isEmpty());
}

// 打印 of the first order from 销售订单's toolbar, the demo's order format
// chosen and printed to a PDF file read back with pdftotext: the clerk whose
// field group hides the currency and rate sees them printed as "*", as his
// grid shows them; the administrator sees their values.
TEST_F(DemoMenuWindow, PrintedOrderShowsOnlyWhatTheUserMaySee)
{
    install_report();
    register_report_functions();
    report_path = demo->path(S("report")) + u'/';
    // SO01 prints checked orders only; the demo leaves SO260001 unchecked.
    erp_exec(S("update demo_order_m set checked = 'Y' where doc_no = 'SO260001'"));
    struct Case {
        const char* user_no;
        const char* user_nm;
        bool admin;
        const char* currency; // as printed
        const char* rate;
        const char* grid; // the grid's 币别 cell
    };
    const Case cases[] = {
        {"demo", "演示用户", false, "币别: *", "汇率: *", "*"},
        {"admin", "系统管理员", true, "币别: RMB", "汇率: 1.000000", "RMB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user_no);
        login(S(c.user_no), S(c.user_nm), c.admin);
        auto* f = dynamic_cast<TF_multi_ext3*>(open_from_menu("201"));
        ASSERT_NE(f, nullptr);
        set_active_report_form([f] { return static_cast<Treport_form*>(f); });
        ASSERT_TRUE(go_to(f, S("SO260001")));
        flush();
        rv::GridView* orders = view_of(f, "01");
        EXPECT_EQ(orders->model()
                      ->index(orders->model()->currentRow(), column_of(orders, "CUR_NO"))
                      .data()
                      .toString()
                      .trimmed(),
                  S(c.grid));
        const QString pdf = ini_dir.filePath(S("order_%1.pdf").arg(S(c.user_no)));
        rv::report::PrintDialog::setExecHook([pdf](rv::report::PrintDialog& d) {
            d.cmb_printer->setCurrentIndex(d.cmb_printer->findText(rv::report::PrintDialog::pdfEntryText()));
            d.edt_file->setText(pdf);
            d.bt_ok->click();
            return d.result();
        });
        bool chosen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* p = qobject_cast<rv::report::PreviewWindow*>(w)) {
                p->printCommand();
                p->close();
            } else if (auto* d = qobject_cast<TF_report_set*>(w)) {
                if (chosen) {
                    d->close();
                    return;
                }
                chosen = true;
                d->cmb_report_name->setCurrentIndex(d->cmb_report_name->findText(S("默认报表")));
                QMetaObject::invokeMethod(d->bt_print, &QPushButton::click, Qt::QueuedConnection);
            }
        });
        poll.start();
        click(main->tb_main->bt_print);
        poll.stop();
        rv::report::PrintDialog::setExecHook({});
        set_active_report_form({});
        ASSERT_TRUE(QFileInfo::exists(pdf)) << rec.texts().join(u'|').toStdString();
        const testsupport::Ran tool =
            testsupport::run_bounded(S("pdftotext"), {S("-layout"), pdf, S("-")}, S("pdftotext reading the report"));
        ASSERT_TRUE(tool.ended) << tool.failure.toStdString();
        const QString text = tool.out;
        EXPECT_TRUE(text.contains(S("订单号: SO260001"))) << text.toStdString();
        EXPECT_TRUE(text.contains(S(c.currency))) << text.toStdString();
        EXPECT_TRUE(text.contains(S(c.rate))) << text.toStdString();
        if (!c.admin) {
            EXPECT_FALSE(text.contains(S("RMB"))) << text.toStdString();
            EXPECT_FALSE(text.contains(S("1.000000"))) << text.toStdString();
        }
        // The page freed (Ctrl), so that the next user opens his own; the
        // order printed afresh.
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton, Qt::ControlModifier);
        flush();
        sys_exec(S("delete from p_print"));
        erp_exec(S("update demo_order_m set prt_num = 0"));
    }
    unregister_report_functions();
    erp_exec(S("update demo_order_m set checked = null, prt_num = 0 where doc_no = 'SO260001'"));
}

// A new document of the demo's document programs, entered as a user enters
// it: 增加, its number typed, 保存; at once a line added in the lines grid
// (增加, a cell typed, 保存) goes through, though the programs leave the
// change counter and the maker out of their fields (340-352) and a number
// shorter than its CHAR column is stored padded (330-334, 346-349, 352, 209).
// 刷新 then keeps the document on screen with its line, and 修改 reaches that
// line, also for the ordinary user, who may change only his own documents;
// a change of the header by another user still refuses the next line's save.
TEST_F(DemoMenuWindow, ANewDocumentTakesItsLinesAndStaysCurrent)
{
    struct Typed {
        const char* field;
        const char* text;
    };
    struct Case {
        const char* user;
        const char* program;
        const char* header_table;
        std::vector<Typed> header; // the document's number, typed into the edit panel
        Typed line;                // a cell of the new line
        Typed first{};             // a cell the line needs typed before it, if any
    };
    const std::vector<Case> cases = {
        {"demo", "330", "COPTG", {{"TG002", "Z1"}}, {"TH004", "P001"}},
        {"demo", "331", "PURTG", {{"TG002", "Z1"}}, {"TH004", "P001"}},
        {"demo", "332", "MOCTC", {{"TC002", "Z1"}}, {"TE004", "P001"}},
        {"demo", "333", "SFCTB", {{"TB002", "Z1"}}, {"TC004", "P001"}},
        {"demo", "334", "QMSTA", {{"TA002", "Z1"}}, {"TB004", "X1"}},
        {"demo", "340", "PURTC", {{"TC002", "Z1"}}, {"TD003", "1"}},
        {"demo", "341", "MOCTA", {{"TA002", "Z1"}}, {"TE003", "1"}},
        {"demo", "342", "MOCTR", {{"TR002", "Z1"}}, {"TB003", "1"}},
        {"demo", "343", "MPSTE", {{"TE001", "Z1"}}, {"TF002", "1"}},
        {"demo", "345", "BOMMC", {{"MC001", "Z1"}, {"MC009", "1"}}, {"MD002", "1"}},
        {"demo", "346", "COPTC", {{"TC001", "T1"}, {"TC002", "Z1"}}, {"TD003", "1"}},
        {"demo", "347", "COPTA", {{"TA001", "T1"}, {"TA002", "Z1"}}, {"TB003", "1"}},
        {"demo", "348", "COPTI", {{"TI001", "T1"}, {"TI002", "Z1"}}, {"TJ003", "1"}},
        {"demo", "349", "PURTI", {{"TI001", "T1"}, {"TI002", "Z1"}}, {"TJ003", "1"}},
        {"demo", "350", "MPSTA", {{"TA001", "Z1"}}, {"TG002", "1"}},
        {"demo", "352", "PURTA", {{"TA001", "T1"}, {"TA002", "Z1"}}, {"TB003", "1"}},
        {"admin", "209", "DEMO_ORDCHG_MST", {{"DOC_NO", "SO260002"}}, {"QTY", "3.00"}, {"ITEM_NO", "P001"}},
    };
    const auto boxes = [&] { return rec.texts().join(u'|').toStdString(); };
    const auto hint_one = hint_one_as_the_demo();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.program);
        if (S(c.user) == S("demo")) {
            login(S("demo"), S("演示用户"), false);
            cur_usr_group = S("SALES");
            cur_company = S("DEMO");
        } else {
            login(S("admin"), S("系统管理员"), true);
        }
        rec.calls.clear();
        TF_dbchild* f = open_from_menu(c.program);
        ASSERT_NE(f, nullptr) << boxes();
        ASSERT_EQ(f->program->program_no, S(c.program));
        rv::GridView* heads = view_of(f, "01");
        rv::GridView* lines = view_of(f, "02");
        ASSERT_TRUE(heads && lines);
        bring_into_view(heads->tableView());
        // The ordinary user may see only his own documents: none yet.
        click_below_rows(heads);
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert) << boxes();
        for (const Typed& t : c.header) {
            auto* edit = f->findChild<QLineEdit*>(S("dedt_") + S(t.field));
            ASSERT_NE(edit, nullptr) << t.field;
            bring_into_view(edit);
            edit->setFocus(Qt::MouseFocusReason);
            edit->selectAll();
            type(S(t.text));
            key(Qt::Key_Tab);
        }
        click(main->tb_main->bt_save);
        ASSERT_EQ(f->edit_state, es_browse) << boxes();
        ASSERT_TRUE(rec.texts().isEmpty()) << boxes();

        // A line of the document just saved.
        const auto add_line = [&](const QString& text) {
            bring_into_view(lines->tableView());
            click_below_rows(lines);
            ASSERT_EQ(f->cur_table, f->get_table_property(S("02")));
            click(main->tb_main->bt_insert);
            ASSERT_EQ(f->edit_state, es_insert) << boxes();
            // Tab from the new line's first cell to fill to the one typed.
            ASSERT_TRUE(within(lines->tableView()));
            const auto tab_to = [&](const char* field) {
                const int column = column_of(lines, field);
                for (int tabs = 0; tabs < column && lines->tableView()->currentIndex().column() != column; ++tabs)
                    key(Qt::Key_Tab);
                ASSERT_EQ(lines->tableView()->currentIndex().column(), column) << field;
            };
            if (c.first.field) {
                ASSERT_NO_FATAL_FAILURE(tab_to(c.first.field));
                type(S(c.first.text));
                key(Qt::Key_Tab);
            }
            ASSERT_NO_FATAL_FAILURE(tab_to(c.line.field));
            type(text);
            key(Qt::Key_Tab);
            click(main->tb_main->bt_save);
        };
        add_line(S(c.line.text));
        EXPECT_TRUE(rec.texts().isEmpty()) << boxes();
        ASSERT_EQ(f->edit_state, es_browse) << boxes();

        click(main->tb_main->bt_refresh);
        for (const Typed& t : c.header)
            EXPECT_EQ(cell(f->dbc_m, t.field), S(t.text)) << t.field;
        EXPECT_EQ(heads->focusedRow(), heads->model()->currentRow());
        ASSERT_EQ(lines->dataset()->recordCount(), 1);
        EXPECT_EQ(lines->dataset()->fieldByName(S(c.line.field))->asString().trimmed(), S(c.line.text));

        click(main->tb_main->bt_edit);
        EXPECT_EQ(f->edit_state, es_modify) << boxes();
        EXPECT_TRUE(rec.texts().isEmpty()) << boxes();
        click(main->tb_main->bt_cancel);

        // Another user's change of the header: the next line is refused.
        QStringList keys;
        for (const Typed& t : c.header)
            keys << S("%1='%2'").arg(S(t.field), S(t.text));
        ASSERT_EQ(erp_exec(S("update %1 set FLAG=coalesce(FLAG,0)+1 where %2")
                               .arg(S(c.header_table), keys.join(S(" and ")))),
                  1);
        add_line(S(c.line.text) + u'2');
        EXPECT_EQ(rec.texts(), QStringList{S("该主记录已被其它用户更改!")});
        click(main->tb_main->bt_cancel);
        click(main->tb_main->bt_exit);
    }
}

// The sales order's customer lookups list the customers for an empty or
// partial code, so that a user who does not know the codes can pick one:
// 查询's 客户编号 double-clicked while empty lists every customer and its
// filter narrows them; in the order's own 客户编号 a partial code left with
// Enter offers the customers it starts, and the one picked fills the order.
// A code that names no customer is still refused at once.
TEST_F(DemoMenuWindow, CustomerLookupsListTheCustomersForAnEmptyOrPartialCode)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    const int customers = dm->morvi_erp.scalar(S("select count(*) from DEMO_CUSTOMER")).toInt();
    ASSERT_GT(customers, 1);
    const int starting_c =
        dm->morvi_erp.scalar(S("select count(*) from DEMO_CUSTOMER where CUST_NO starting with 'C'")).toInt();
    ASSERT_GT(starting_c, 1);

    // 查询: the value of 客户编号 double-clicked, "002" typed into the
    // filter, Enter.
    struct Seen {
        int listed = -1;   // rows the selection window opened with
        int filtered = -1; // after the filter's typing
        QString value;     // the parameter's value after the choice
    } query;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TF_params*>(QApplication::activeModalWidget());
        if (!d)
            return;
        QTableWidget* g = d->Sgrid_query;
        int row = -1;
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 2) && g->item(r, 2)->text().trimmed() == S("客户编号"))
                row = r;
        if (row >= 0) {
            // The first click opens the value's editor; the double-click
            // lands on it, where the mouse is.
            const QPoint at(g->columnViewportPosition(3) + 5, g->rowViewportPosition(row) + g->rowHeight(row) / 2);
            QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            flush();
            QWidget* target = g->viewport()->childAt(at);
            QTimer::singleShot(0, [&] {
                auto* s = qobject_cast<TF_select*>(QApplication::activeModalWidget());
                if (!s)
                    return;
                query.listed = s->grid()->rowCount();
                QTest::mouseClick(s->filter_edit(), Qt::LeftButton);
                for (const char c : {'0', '0', '2'})
                    QTest::keyClick(s->filter_edit(), c);
                query.filtered = s->grid()->rowCount();
                QTest::keyClick(s->filter_edit(), Qt::Key_Return);
                if (s->isVisible())
                    s->reject();
            });
            QTest::mouseDClick(target ? target : g->viewport(), Qt::LeftButton, Qt::NoModifier,
                               target ? target->mapFrom(g->viewport(), at) : at);
            flush();
            query.value = g->item(row, 3) ? g->item(row, 3)->text().trimmed() : QString();
        }
        QTest::mouseClick(d->bt_close, Qt::LeftButton);
    });
    click(main->tb_main->bt_query);
    QApplication::setActiveWindow(main);
    flush();
    EXPECT_EQ(query.listed, customers);
    EXPECT_EQ(query.filtered, 1);
    EXPECT_EQ(query.value, S("C002"));

    // The order's 客户编号: a partial code and Enter offer the customers it
    // starts; the filter narrowed to C002, Enter picks it.
    rv::GridView* orders = view_of(f, "01");
    bring_into_view(orders->tableView());
    click_row(orders, 0);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
    auto* customer = f->findChild<QLineEdit*>(S("dedt_CUST_NO"));
    ASSERT_NE(customer, nullptr);
    struct Case {
        const char* typed;
        int offered; // rows the selection window opened with; -1: none opened
        const char* code;
        const char* name;
        const char* told;
    };
    const QString c002 = dm->morvi_erp.scalar(S("select CUST_NM from DEMO_CUSTOMER where CUST_NO='C002'")).toString();
    const Case cases[] = {
        {"C", starting_c, "C002", "东方百货商店", ""},
        {"C001", -1, "C001", "华南贸易有限公司", ""},
        {"ZZZ", -1, "ZZZ", "", "输入的数据无效!"},
    };
    ASSERT_EQ(c002.trimmed(), S("东方百货商店"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int offered = -1;
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<TF_select*>(QApplication::activeModalWidget());
            if (!s)
                return;
            offered = s->grid()->rowCount();
            QTest::keyClick(s->filter_edit(), Qt::Key_A, Qt::ControlModifier);
            for (const char k : {'C', '0', '0', '2'})
                QTest::keyClick(s->filter_edit(), k);
            QTest::keyClick(s->filter_edit(), Qt::Key_Return);
            if (s->isVisible())
                s->reject();
        });
        rec.calls.clear();
        QApplication::setActiveWindow(main);
        customer->setFocus(Qt::MouseFocusReason);
        customer->selectAll();
        type(S(c.typed));
        key(Qt::Key_Return);
        flush();
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(rec.texts().join(u'|'), S(c.told));
        EXPECT_EQ(cell(f->dbc_m, "CUST_NO"), S(c.code));
        EXPECT_EQ(cell(f->dbc_m, "CUST_NM"), S(c.name));
    }
    click(main->tb_main->bt_cancel);
}

// A product code typed into a new line and left with Tab brings what the
// lookup's window brings (name, unit, price), in every layout that enters
// the lines, and the line is stored with them.
TEST_F(DemoMenuWindow, ATypedProductCodeFillsTheLineAsItsLookupDoes)
{
    const auto hint_one = hint_one_as_the_demo();
    for (const char* program : {"201", "208"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 0);
        const QString doc_no = cell(f->dbc_m, "DOC_NO");
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        click_row(lines, 0);
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
        const int column = column_of(lines, "ITEM_NO");
        for (int tabs = 0; tabs < 20 && lines->tableView()->currentIndex().column() != column; ++tabs)
            key(Qt::Key_Tab);
        ASSERT_EQ(lines->tableView()->currentIndex().column(), column);
        rec.calls.clear();
        type(S("P003"));
        key(Qt::Key_Tab);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(cell(detail(f), "ITEM_NM"), S("签字笔"));
        EXPECT_EQ(cell(detail(f), "UNIT"), S("支"));
        EXPECT_EQ(cell(detail(f), "PRICE"), S("19.9900"));
        const QString rec_id = cell(detail(f), "REC_ID");
        click(main->tb_main->bt_save);
        EXPECT_EQ(f->edit_state, es_browse) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(dm->morvi_erp
                      .scalar(S("select cast(PRICE as varchar(20)) from DEMO_ORDER_D where DOC_NO='%1' and REC_ID='%2'")
                                  .arg(doc_no, rec_id))
                      .toString(),
                  S("19.9900"));
        QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
        flush();
    }
}

// A workbook whose 订单号 the business database already holds, imported as
// new orders (方式 增加): each such row is named in the memo in the form's
// own words, its field and value, with nothing of the engine's text; the
// new number beside them is stored.
TEST_F(DemoMenuWindow, AnImportedNumberThatExistsIsNamedInChinese)
{
    TF_dbchild* f = open_from_menu("201");
    ASSERT_NE(f, nullptr);
    const QString bill_type =
        dm->morvi_erp.scalar(S("select BILL_TYPE from DEMO_ORDER_M where DOC_NO='SO260001'")).toString().trimmed();
    const QString book = work.filePath(S("existing_orders.xlsx"));
    testsupport::write_xlsx(book, S(R"([[["单别", "订单号", "订单日期", "客户编号"],
        ["%1", "SO260001", "2026-03-01", "C001"],
        ["%1", "SO269911", "2026-03-02", "C001"],
        ["%1", "SO260002", "2026-03-03", "C002"]]])")
                                      .arg(bill_type));
    const Imported done = import_with_f2(f, book);
    ASSERT_TRUE(done.seen);
    for (const char* existing : {"SO260001", "SO260002"})
        EXPECT_TRUE(done.memo.contains(S("【订单号】%1 已存在").arg(S(existing)))) << done.memo.toStdString();
    for (const char* engine : {"system error", "violation", "PRIMARY", "提交表"})
        EXPECT_FALSE(done.memo.contains(S(engine), Qt::CaseInsensitive)) << done.memo.toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_M where DOC_NO='SO269911'")), 1);
}

// A product code typed into a line as users type it: a key at once after the
// click on the cell, 增加 right after 保存, a code typed over an existing
// line's code in its current cell, the cell left with Tab, Enter or 保存
// from the open editor, a panel's box. Whatever the way, what the line stores
// beside its code is the product's own row, read back from the database and
// compared with the product table (never with values the test computes from
// the code), and no line the user did not touch changes.
class TypedCodes : public DemoMenuWindow {
protected:
    // Lines of SO260001 whose name, unit or price are not those of the
    // product their code names (or whose code names no product).
    QString lines_off_their_product()
    {
        return erp_rows(S("select d.REC_ID || ':' || coalesce(d.ITEM_NO, '-') from DEMO_ORDER_D d "
                          "left join DEMO_ITEM i on i.ITEM_NO = d.ITEM_NO where d.DOC_NO='SO260001' and "
                          "(i.ITEM_NO is null or d.ITEM_NM is distinct from i.ITEM_NM or d.UNIT is distinct from "
                          "i.UNIT or d.PRICE is distinct from i.PRICE) order by d.REC_ID"))
            .join(u',');
    }
    // "line code qty" of each stored line of SO260001, in line order.
    QString stored_lines()
    {
        return erp_rows(S("select REC_ID || ' ' || coalesce(ITEM_NO, '-') || ' ' || cast(QTY as varchar(20)) from "
                          "DEMO_ORDER_D where DOC_NO='SO260001' order by REC_ID"))
            .join(u',');
    }
    rv::GridView* order_lines(TF_dbchild*& f, const char* program) { return lines_of_first_order(f, program, 1); }
    static int current_row(rv::GridView* view) { return view->tableView()->currentIndex().row(); }
    // The page closed with 退出, then SO260001 put back as the demo has it
    // (a program opened again reads its rows with 刷新).
    void close_and_restore(TF_dbchild* /*f*/)
    {
        click(main->tb_main->bt_exit);
        flush();
        erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID>'0002'"));
        erp_exec(S("update DEMO_ORDER_D set ITEM_NO='P001', ITEM_NM='办公椅', UNIT='把', PRICE=320, QTY=10 "
                   "where DOC_NO='SO260001' and REC_ID='0001'"));
    }
    // Keys with no pause between them and the click before.
    static void keys_at_once(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
};

TEST_F(TypedCodes, AKeyRightAfterTheClickGoesIntoTheClickedCell)
{
    const auto hint_one = hint_one_as_the_demo();
    for (const char* program : {"201", "202", "208"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = nullptr;
        rv::GridView* lines = order_lines(f, program);
        ASSERT_NE(lines, nullptr);
        const QString before = stored_lines();
        click_row(lines, 0);
        click(main->tb_main->bt_insert);
        ASSERT_EQ(f->edit_state, es_insert);
        const int row = current_row(lines);
        // The new line's code cell clicked and the code typed at once: the
        // click on the current row must not turn the first key into a
        // search that moves to another line.
        QTest::mouseClick(lines->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          lines->tableView()->visualRect(lines->model()->index(row, column_of(lines, "ITEM_NO"))).center());
        keys_at_once(S("P002"));
        EXPECT_EQ(current_row(lines), row);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        flush();
        keys_at_once(S("3"));
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(stored_lines(), before + S(",0003 P002 3.00"));
        EXPECT_EQ(lines_off_their_product(), QString());
        close_and_restore(f);
    }
}

// While lines are edited a typed letter is an entry: it never moves the
// current line, even on a column that takes no typing.
TEST_F(TypedCodes, ALetterTypedWhileEditingMovesNoLine)
{
    TF_dbchild* f = nullptr;
    rv::GridView* lines = order_lines(f, "201");
    ASSERT_NE(lines, nullptr);
    click_row(lines, 1);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    click_cell(lines, 1, "REC_ID"); // the line's number: closed to typing once stored
    ASSERT_EQ(current_row(lines), 1);
    keys_at_once(S("0"));
    flush();
    EXPECT_EQ(current_row(lines), 1);
    EXPECT_EQ(cell(detail(f), "REC_ID"), S("0002"));
    click(main->tb_main->bt_cancel);
}

TEST_F(TypedCodes, EveryWayOfEnteringACodeStoresTheProductsRow)
{
    const auto hint_one = hint_one_as_the_demo();
    enum class Leave { Tab, Enter, Save, ClickElsewhere };
    struct Case {
        const char* what;
        const char* program;
        bool existing; // typed over line 0001's code, else into a new line
        Leave leave;
        const char* expected; // the stored lines
    };
    const Case cases[] = {
        {"new line, Tab", "201", false, Leave::Tab, "0001 P001 10.00,0002 P002 2.00,0003 P003 1.00"},
        {"new line, Enter", "202", false, Leave::Enter, "0001 P001 10.00,0002 P002 2.00,0003 P003 1.00"},
        {"new line, 保存 from the open cell", "201", false, Leave::Save, "0001 P001 10.00,0002 P002 2.00,0003 P003 0.00"},
        {"new line, a click on another line", "208", false, Leave::ClickElsewhere,
         "0001 P001 10.00,0002 P002 2.00,0003 P003 0.00"},
        {"existing line, Tab", "201", true, Leave::Tab, "0001 P003 10.00,0002 P002 2.00"},
        {"existing line, 保存 from the open cell", "202", true, Leave::Save, "0001 P003 10.00,0002 P002 2.00"},
        {"existing line, a click on another line", "201", true, Leave::ClickElsewhere, "0001 P003 10.00,0002 P002 2.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.program);
        TF_dbchild* f = nullptr;
        rv::GridView* lines = order_lines(f, c.program);
        ASSERT_NE(lines, nullptr);
        rec.calls.clear();
        int row = 0;
        (void)row;
        if (c.existing) {
            // The code's cell current before 修改, then double-clicked and
            // typed over.
            click_cell(lines, 0, "ITEM_NO");
            click(main->tb_main->bt_edit);
            ASSERT_EQ(f->edit_state, es_modify);
            QTest::mouseDClick(lines->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                               lines->tableView()->visualRect(lines->model()->index(0, column_of(lines, "ITEM_NO"))).center());
            flush();
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            keys_at_once(S("P003"));
        } else {
            click_row(lines, 1);
            click(main->tb_main->bt_insert);
            ASSERT_EQ(f->edit_state, es_insert);
            row = current_row(lines);
            keys_at_once(S("P003"));
        }
        switch (c.leave) {
        case Leave::Tab:
        case Leave::Enter:
            QTest::keyClick(QApplication::focusWidget(), c.leave == Leave::Tab ? Qt::Key_Tab : Qt::Key_Return);
            flush();
            if (!c.existing)
                keys_at_once(S("1"));
            break;
        case Leave::ClickElsewhere: {
            const int left = c.existing ? 0 : row;
            click_cell(lines, c.existing ? 1 : 0, "QTY");
            flush();
            // Left, the line shows the product's name before any save.
            EXPECT_EQ(lines->model()->displayText(left, column_of(lines, "ITEM_NM")).trimmed(),
                      erp_rows(S("select ITEM_NM from DEMO_ITEM where ITEM_NO='P003'")).value(0));
            break;
        }
        case Leave::Save:
            break;
        }
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(stored_lines(), S(c.expected));
        EXPECT_EQ(lines_off_their_product(), QString());
        close_and_restore(f);
    }
}

// 增加 right after 保存, no line clicked between: the code typed into the new
// line is looked up as any other.
TEST_F(TypedCodes, ALineAddedRightAfterASaveIsLookedUp)
{
    const auto hint_one = hint_one_as_the_demo();
    TF_dbchild* f = nullptr;
    rv::GridView* lines = order_lines(f, "201");
    ASSERT_NE(lines, nullptr);
    click_row(lines, 1);
    click(main->tb_main->bt_insert);
    keys_at_once(S("P002"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    flush();
    keys_at_once(S("2"));
    click(main->tb_main->bt_save);
    ASSERT_EQ(f->edit_state, es_browse) << rec.texts().join(u'|').toStdString();
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    keys_at_once(S("P001"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    flush();
    keys_at_once(S("1"));
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored_lines(), S("0001 P001 10.00,0002 P002 2.00,0003 P002 2.00,0004 P001 1.00"));
    EXPECT_EQ(lines_off_their_product(), QString());
}

// 订单分页: the line's 产品编号 typed into the panel's box and left with Tab
// or Enter is looked up as the grid's cell is; an existing line's code
// changed there brings the new product's name and price.
TEST_F(TypedCodes, APanelsBoxIsLookedUpAsTheGridsCell)
{
    const auto hint_one = hint_one_as_the_demo();
    for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
        SCOPED_TRACE(leave == Qt::Key_Tab ? "Tab" : "Enter");
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "existing line" : "new line");
            TF_dbchild* f = nullptr;
            rv::GridView* lines = order_lines(f, "204");
            ASSERT_NE(lines, nullptr);
            rec.calls.clear();
            click_row(lines, 0);
            click(existing ? main->tb_main->bt_edit : main->tb_main->bt_insert);
            ASSERT_EQ(f->edit_state, existing ? es_modify : es_insert);
            QLineEdit* box = nullptr;
            for (QLineEdit* e : f->findChildren<QLineEdit*>(S("dedt_ITEM_NO")))
                if (lines->tableView()->window() == e->window() && e->isVisibleTo(f))
                    box = e;
            ASSERT_NE(box, nullptr);
            bring_into_view(box);
            ASSERT_TRUE(box->isVisible());
            QTest::mouseClick(box, Qt::LeftButton);
            box->selectAll();
            keys_at_once(S("P003"));
            QTest::keyClick(box, leave);
            flush();
            // Left, the box's line shows the product before any save.
            EXPECT_EQ(cell(detail(f), "ITEM_NM"), erp_rows(S("select ITEM_NM from DEMO_ITEM where ITEM_NO='P003'")).value(0));
            EXPECT_NE(QApplication::focusWidget(), box);
            click(main->tb_main->bt_save);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(f->edit_state, es_browse);
            EXPECT_EQ(stored_lines(), S(existing ? "0001 P003 10.00,0002 P002 2.00"
                                                 : "0001 P001 10.00,0002 P002 2.00,0003 P003 0.00"));
            EXPECT_EQ(lines_off_their_product(), QString());
            close_and_restore(f);
        }
    }
}

// A code the product file does not hold: refused at once, the line's name,
// unit and price cleared, and 保存 refused naming the line and the field
// until the code is put right; nothing of it is stored.
TEST_F(TypedCodes, AnUnknownCodeIsRefusedAndKeepsTheOrderFromBeingSaved)
{
    const auto hint_one = hint_one_as_the_demo();
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing line" : "new line");
        TF_dbchild* f = nullptr;
        rv::GridView* lines = order_lines(f, "201");
        ASSERT_NE(lines, nullptr);
        const QString before = stored_lines();
        rec.calls.clear();
        if (existing) {
            click_cell(lines, 0, "ITEM_NO");
            click(main->tb_main->bt_edit);
            QTest::mouseDClick(lines->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                               lines->tableView()->visualRect(lines->model()->index(0, column_of(lines, "ITEM_NO"))).center());
            flush();
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
        } else {
            click_row(lines, 1);
            click(main->tb_main->bt_insert);
        }
        keys_at_once(S("P009"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        flush();
        EXPECT_EQ(rec.texts(), QStringList{S("输入的数据无效!")});
        EXPECT_EQ(cell(detail(f), "ITEM_NM"), QString());
        EXPECT_EQ(cell(detail(f), "UNIT"), QString());
        rec.calls.clear();
        click(main->tb_main->bt_save);
        ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(rec.texts()[0].contains(S("【产品编号】"))) << rec.texts()[0].toStdString();
        EXPECT_TRUE(rec.texts()[0].contains(S("P009"))) << rec.texts()[0].toStdString();
        EXPECT_NE(f->edit_state, es_browse);
        EXPECT_EQ(stored_lines(), before);
        // Put right, the line goes through.
        rec.calls.clear();
        click_cell(lines, current_row(lines), "ITEM_NO");
        QTest::mouseDClick(lines->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           lines->tableView()->visualRect(lines->model()->index(current_row(lines), column_of(lines, "ITEM_NO"))).center());
        flush();
        if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            editor->selectAll();
        keys_at_once(S("P003"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        flush();
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(lines_off_their_product(), QString());
        close_and_restore(f);
    }
}

// The order's customer code, checked at once against the customer file: an
// unknown code clears the customer's name and keeps the order from being
// saved, naming the field.
TEST_F(TypedCodes, AnUnknownCustomerIsRefusedAndClearsItsName)
{
    TF_dbchild* f = nullptr;
    ASSERT_NE(order_lines(f, "201"), nullptr);
    const QStringList before = erp_rows(S("select CUST_NO || ' ' || CUST_NM from DEMO_ORDER_M where DOC_NO='SO260001'"));
    rv::GridView* orders = view_of(f, "01");
    click_row(orders, 0);
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    auto* box = f->findChild<QLineEdit*>(S("dedt_CUST_NO"));
    ASSERT_NE(box, nullptr);
    bring_into_view(box);
    rec.calls.clear();
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    keys_at_once(S("C999"));
    QTest::keyClick(box, Qt::Key_Tab);
    flush();
    EXPECT_EQ(rec.texts(), QStringList{S("输入的数据无效!")});
    EXPECT_EQ(cell(f->dbc_m, "CUST_NM"), QString());
    rec.calls.clear();
    click(main->tb_main->bt_save);
    ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(rec.texts()[0].contains(S("【客户编号】"))) << rec.texts()[0].toStdString();
    EXPECT_TRUE(rec.texts()[0].contains(S("C999"))) << rec.texts()[0].toStdString();
    EXPECT_EQ(f->edit_state, es_modify);
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(erp_rows(S("select CUST_NO || ' ' || CUST_NM from DEMO_ORDER_M where DOC_NO='SO260001'")), before);
}

// A yen order (no decimals in its money): a line whose quantity times price
// has cents stores its money rounded to whole yen, and untaxed amount and tax
// add up to it; a second line saved later leaves the first as it was stored.
TEST_F(TypedCodes, AYenLinesMoneyIsInWholeYenAndAddsUp)
{
    const auto hint_one = hint_one_as_the_demo();
    // The currencies' decimals, as the session reads them at login.
    const QStringList params = global_params;
    const auto restore = qScopeGuard([params] { global_params = params; });
    load_currency_digits(true);
    for (const char* program : {"201", "202", "204"}) {
        SCOPED_TRACE(program);
        TF_dbchild* f = open_from_menu(program);
        ASSERT_NE(f, nullptr);
        click(main->tb_main->bt_refresh);
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_row(orders, 1);
        ASSERT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260002"));
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        click_row(lines, 0);
        for (const char* qty : {"2", "3"}) {
            click(main->tb_main->bt_insert);
            ASSERT_EQ(f->edit_state, es_insert) << rec.texts().join(u'|').toStdString();
            keys_at_once(S("P003"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            flush();
            keys_at_once(S(qty));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            flush();
            click(main->tb_main->bt_save);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        }
        EXPECT_EQ(erp_rows(S("select cast(QTY as varchar(20)) || ' ' || cast(AMOUNT as varchar(20)) || ' ' || "
                             "cast(UNTAXED as varchar(20)) || ' ' || cast(TAX as varchar(20)) || ' ' || "
                             "coalesce(MODIFIER, '-') from DEMO_ORDER_D where DOC_NO='SO260002' and REC_ID>'0001' "
                             "order by REC_ID")),
                  (QStringList{S("2.00 40.00 40.00 0.00 -"), S("3.00 60.00 60.00 0.00 -")}));
        click(main->tb_main->bt_exit);
        flush();
        erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260002' and REC_ID>'0001'"));
    }
}

// The demo's SO260002, stored checked by 销售订单's audit, in every layout
// of the sales order: 销售订单 (201), 订单维护 (202), 订单浮动明细 (203),
// 订单分页 (204) and 分码订单 (208); only 201 keeps the audit flow.
class CheckedOrder : public DemoMenuWindow {
protected:
    void SetUp() override
    {
        DemoMenuWindow::SetUp();
        erp_exec(S("update DEMO_ORDER_M set CHECKED='Y', CHECK_USER='系统管理员', CHECK_DATE=CURRENT_TIMESTAMP "
                   "where DOC_NO='SO260002'"));
    }
    static constexpr const char* layouts[] = {"201", "202", "203", "204", "208"};
    // The order as stored: its header's changeable columns, then its lines.
    QStringList stored_order()
    {
        return erp_rows(S("select coalesce(CHECKED, '-') || '|' || coalesce(REMARK, '-') || '|' || "
                          "coalesce(cast(SUM_MONEY as varchar(20)), '-') || '|' || "
                          "coalesce(cast(FLAG as varchar(10)), '-') from DEMO_ORDER_M where DOC_NO='SO260002'"))
               + stored_lines(S("SO260002"));
    }
    // The page of a layout read again (刷新) with SO260002 clicked.
    TF_dbchild* on_checked_order(const char* program)
    {
        TF_dbchild* f = open_from_menu(program);
        EXPECT_NE(f, nullptr);
        if (!f)
            return nullptr;
        click(main->tb_main->bt_refresh);
        rv::GridView* orders = view_of(f, "01");
        bring_into_view(orders->tableView());
        click_order(f, S("SO260002"));
        EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260002"));
        rec.calls.clear();
        return f;
    }
    // The order's row clicked, then the toolbar's button.
    void on_order(TF_dbchild* f, QToolButton* button)
    {
        bring_into_view(view_of(f, "01")->tableView());
        click_order(f, S("SO260002"));
        rec.calls.clear();
        click(button);
    }
    // The order's first line clicked, then the toolbar's button (or F2).
    void on_line(TF_dbchild* f, QToolButton* button)
    {
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        click_row(lines, 0);
        EXPECT_EQ(f->cur_table, f->get_table_property(S("02")));
        rec.calls.clear();
        if (button)
            click(button);
    }
    // F2 on the order's first line: whether the import dialog showed (it is
    // closed at once).
    bool import_into_lines(TF_dbchild* f)
    {
        on_line(f, nullptr);
        const bool seen = f2_import(S("none.xlsx"), [](TF_import*) {}).seen;
        QApplication::setActiveWindow(main);
        flush();
        return seen;
    }
    bool imported = false;
    // 撤消 in 销售订单 on SO260002, as the user unchecks it.
    void uncheck_in_the_sales_order()
    {
        TF_dbchild* f = on_checked_order("201");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(main->tb_main->bt_check->text(), S("撤消(H)"));
        click(main->tb_main->bt_check);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(erp_rows(S("select CHECKED from DEMO_ORDER_M where DOC_NO='SO260002'")), QStringList{S("N")});
    }
    struct Command {
        const char* name;
        std::function<void(CheckedOrder*, TF_dbchild*)> run;
        const char* refusal;
        bool on_lines;
    };
    // Each command, on SO260002 in each layout: refused with its text while
    // the order is checked, the page and the stored order as they were; else
    // going through (a deletion asks, answered 取消; the import dialog shows,
    // closed at once), the page showing the order's lines as before.
    void every_command_in_every_layout(bool checked)
    {
        const QStringList stored = stored_order();
        for (const char* program : layouts) {
            TF_dbchild* f = on_checked_order(program);
            ASSERT_NE(f, nullptr);
            rv::GridView* lines = view_of(f, "02");
            const QStringList shown = shown_lines(lines);
            for (const Command& c : commands()) {
                SCOPED_TRACE(std::string(program) + " " + c.name + (checked ? "" : " once unchecked"));
                if (c.on_lines && !lines_shown(f))
                    continue;
                imported = false;
                rec.answers << rv::msg::Result::Cancel;
                c.run(this, f);
                rec.answers.clear();
                const bool deletion = QString::fromUtf8(c.name).startsWith(S("删除"));
                const bool import = QString::fromUtf8(c.name).contains(S("导入"));
                if (checked) {
                    EXPECT_EQ(rec.texts(), QStringList{S(c.refusal)});
                    EXPECT_FALSE(imported) << "the import dialog showed";
                    EXPECT_EQ(f->edit_state, es_browse);
                } else {
                    EXPECT_EQ(rec.texts(), deletion ? QStringList{lang_msg(S("rocord_del"))} : QStringList());
                    EXPECT_EQ(imported, import);
                    if (!deletion && !import) {
                        EXPECT_NE(f->edit_state, es_browse);
                    }
                }
                if (f->edit_state != es_browse)
                    click(main->tb_main->bt_cancel);
                EXPECT_EQ(shown_lines(lines), shown);
                EXPECT_EQ(cell(f->dbc_m, "DOC_NO"), S("SO260002"));
                EXPECT_EQ(stored_order(), stored);
            }
        }
    }
    // 订单浮动明细 keeps its lines in a panel it does not show: its user
    // reaches the header alone.
    bool lines_shown(TF_dbchild* f)
    {
        rv::GridView* lines = view_of(f, "02");
        bring_into_view(lines->tableView());
        return lines->tableView()->isVisible();
    }
    static std::vector<Command> commands()
    {
        const char* checked = "该记录已审核,不能修改或删除!";
        const char* no_delete = "不能修改或删除已审核的记录!";
        return {
            {"修改 of the header", [](CheckedOrder* t, TF_dbchild* f) { t->on_order(f, t->main->tb_main->bt_edit); },
             checked, false},
            {"删除 of the order", [](CheckedOrder* t, TF_dbchild* f) { t->on_order(f, t->main->tb_main->bt_delete); },
             no_delete, false},
            {"修改 of a line", [](CheckedOrder* t, TF_dbchild* f) { t->on_line(f, t->main->tb_main->bt_edit); },
             checked, true},
            {"增加 of a line", [](CheckedOrder* t, TF_dbchild* f) { t->on_line(f, t->main->tb_main->bt_insert); },
             checked, true},
            {"删除 of a line", [](CheckedOrder* t, TF_dbchild* f) { t->on_line(f, t->main->tb_main->bt_delete); },
             no_delete, true},
            {"数据导入 into the lines", [](CheckedOrder* t, TF_dbchild* f) { t->imported = t->import_into_lines(f); },
             checked, true},
        };
    }
};

// Each command that would change the checked order is refused at once with
// its text, in every layout: no confirmation first, the page shows the
// order and its lines as before, and nothing is written. Once 销售订单's
// 撤消 unchecked it, the same commands go through in every layout, and a
// line added in 订单分页 is stored.
TEST_F(CheckedOrder, EveryLayoutRefusesEveryChangeUntilTheOrderIsUnchecked)
{
    const auto hint_one = hint_one_as_the_demo();
    CheckProcedures engine(dm->morvi_erp);
    const QStringList stored = stored_order();
    ASSERT_TRUE(stored.value(0).startsWith(S("Y|"))) << stored.join(u',').toStdString();
    ASSERT_NO_FATAL_FAILURE(every_command_in_every_layout(true));
    ASSERT_NO_FATAL_FAILURE(uncheck_in_the_sales_order());
    ASSERT_NO_FATAL_FAILURE(every_command_in_every_layout(false));
    TF_dbchild* f = on_checked_order("204");
    on_line(f, main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    type_cells({S("P003"), S("1")});
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_rows(S("select ITEM_NO from DEMO_ORDER_D where DOC_NO='SO260002' and REC_ID>'0001'")),
              QStringList{S("P003")});
    erp_exec(S("delete from DEMO_ORDER_D where DOC_NO='SO260002' and REC_ID>'0001'"));
}

// 订单维护 and 订单分页 showing the checked order when 销售订单's 撤消 takes
// its check back: their pages still say checked, the stored order no
// longer does, and 修改 of the header and of a line goes through without
// 刷新. The edits given up, nothing is written.
TEST_F(CheckedOrder, AnUncheckInTheSalesOrderLetsTheOtherLayoutsChangeWithoutARefresh)
{
    CheckProcedures engine(dm->morvi_erp);
    std::vector<std::pair<const char*, TF_dbchild*>> shown;
    for (const char* program : {"202", "204"}) {
        TF_dbchild* f = on_checked_order(program);
        ASSERT_NE(f, nullptr);
        shown.emplace_back(program, f);
    }
    ASSERT_NO_FATAL_FAILURE(uncheck_in_the_sales_order());
    const QStringList stored = stored_order();
    for (const auto& [program, f] : shown) {
        for (const bool line : {false, true}) {
            SCOPED_TRACE(std::string(program) + (line ? " 修改 of a line" : " 修改 of the header"));
            click_tab_of(f);
            EXPECT_EQ(cell(f->dbc_m, "CHECKED"), S("Y"));
            if (line)
                on_line(f, main->tb_main->bt_edit);
            else
                on_order(f, main->tb_main->bt_edit);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(f->edit_state, es_modify);
            if (f->edit_state != es_browse)
                click(main->tb_main->bt_cancel);
            EXPECT_EQ(stored_order(), stored);
        }
    }
}

// Lines on the page without their header (as a read cut off halfway left
// them, the header's table emptied and the lines' kept): each change of a
// line of the checked order is refused as the stored order is checked,
// whatever the page holds of it, and nothing is written.
TEST_F(CheckedOrder, LinesWithoutTheirHeaderOnThePageAreRefusedByTheStoredOrder)
{
    CheckProcedures engine(dm->morvi_erp);
    const QStringList stored = stored_order();
    for (const char* program : {"201", "202", "204"}) {
        TF_dbchild* f = on_checked_order(program);
        ASSERT_NE(f, nullptr);
        rv::GridView* lines = view_of(f, "02");
        const QStringList shown = shown_lines(lines);
        ASSERT_FALSE(shown.isEmpty());
        // The header's table emptied under its lines.
        rv::ClientDataset* line_rows = f->get_table_property(S("02"))->dataset;
        line_rows->setMasterSource(nullptr);
        f->dbc_m->close();
        ASSERT_EQ(shown_lines(lines), shown);
        for (const Command& c : commands()) {
            if (!c.on_lines || QString::fromUtf8(c.name).contains(S("导入")))
                continue;
            SCOPED_TRACE(std::string(program) + " " + c.name);
            rec.answers << rv::msg::Result::Cancel;
            c.run(this, f);
            rec.answers.clear();
            EXPECT_EQ(rec.texts(), QStringList{S(c.refusal)});
            EXPECT_EQ(f->edit_state, es_browse);
            if (f->edit_state != es_browse)
                click(main->tb_main->bt_cancel);
            EXPECT_EQ(stored_order(), stored);
        }
    }
}

// A document checked in 销售订单 while another layout has it open for a
// change: that layout's 保存 is refused and writes nothing, whether it
// changed a line (订单维护, "该主记录已审核!") or the header (订单分页), and
// the refusal names the check, not a change by another user.
TEST_F(CheckedOrder, ASaveOfAnOrderCheckedMeanwhileInAnotherLayoutIsRefusedAsChecked)
{
    CheckProcedures engine(dm->morvi_erp);
    TF_dbchild* sales = open_from_menu("201");
    ASSERT_NE(sales, nullptr);
    struct Case {
        const char* program;
        bool line;
        const char* refusal;
    };
    for (const Case& c : {Case{"202", true, "该主记录已审核!"}, Case{"204", false, "该记录已审核,不能修改或删除!"}}) {
        SCOPED_TRACE(c.program);
        TF_dbchild* f = open_from_menu(c.program);
        ASSERT_NE(f, nullptr);
        click(main->tb_main->bt_refresh);
        bring_into_view(view_of(f, "01")->tableView());
        click_order(f, S("SO260001"));
        const QStringList lines_before = stored_lines(S("SO260001"));
        const QStringList header_before = erp_rows(S("select coalesce(REMARK, '-') from DEMO_ORDER_M where DOC_NO='SO260001'"));
        if (c.line) {
            rv::GridView* lines = view_of(f, "02");
            bring_into_view(lines->tableView());
            ASSERT_NO_FATAL_FAILURE(type_quantity(f, lines, 0, S("7")));
        } else {
            click(main->tb_main->bt_edit);
            ASSERT_EQ(f->edit_state, es_modify);
            auto* remark = f->findChild<QLineEdit*>(S("dedt_REMARK"));
            ASSERT_NE(remark, nullptr);
            bring_into_view(remark);
            QTest::mouseClick(remark, Qt::LeftButton);
            remark->selectAll();
            type(S("changed"));
            key(Qt::Key_Tab);
        }
        ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        // 审核 in 销售订单, on its own page.
        click_tab_of(sales);
        click(main->tb_main->bt_refresh);
        click_order(sales, S("SO260001"));
        ASSERT_EQ(main->tb_main->bt_check->text(), S("审核(H)"));
        click(main->tb_main->bt_check);
        ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ASSERT_EQ(erp_rows(S("select CHECKED from DEMO_ORDER_M where DOC_NO='SO260001'")), QStringList{S("Y")});
        click_tab_of(f);
        ASSERT_EQ(f->edit_state, es_modify);
        click(main->tb_main->bt_save);
        EXPECT_EQ(rec.texts(), QStringList{S(c.refusal)});
        EXPECT_EQ(f->edit_state, es_modify);
        EXPECT_EQ(stored_lines(S("SO260001")), lines_before);
        EXPECT_EQ(erp_rows(S("select coalesce(REMARK, '-') from DEMO_ORDER_M where DOC_NO='SO260001'")),
                  header_before);
        click(main->tb_main->bt_cancel);
        rec.calls.clear();
        erp_exec(S("update DEMO_ORDER_M set CHECKED=null, CHECK_USER=null, CHECK_DATE=null where DOC_NO='SO260001'"));
    }
}

// 订单分页 given the sales order's barcode rule: lines scanned (F3) into an
// order that 销售订单 checks meanwhile are refused one by one in the scan
// window's log, and the page keeps the lines it had.
TEST_F(CheckedOrder, ScansIntoAnOrderCheckedMeanwhileAreRefusedInALayoutWithoutTheAudit)
{
    CheckProcedures engine(dm->morvi_erp);
    TF_dbchild* sales = open_from_menu("201");
    ASSERT_NE(sales, nullptr);
    Tprogram_rec* paged = main->get_program(S("204"));
    ASSERT_NE(paged, nullptr);
    paged->data << S("bar_no=01");
    TF_dbchild* f = open_from_menu("204");
    ASSERT_NE(f, nullptr);
    bring_into_view(view_of(f, "01")->tableView());
    click_order(f, S("SO260001"));
    rv::GridView* lines = view_of(f, "02");
    bring_into_view(lines->tableView());
    click_row(lines, 0);
    const QStringList shown = shown_lines(lines);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    key(Qt::Key_F3);
    TF_INPUT_BARCODE* w = barcode_window_instance();
    ASSERT_TRUE(w->isVisible() && w->owner_form == f);
    // 审核 in 销售订单, on its own page.
    click_tab_of(sales);
    click(main->tb_main->bt_refresh);
    click_order(sales, S("SO260001"));
    click(main->tb_main->bt_check);
    ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(erp_rows(S("select CHECKED from DEMO_ORDER_M where DOC_NO='SO260001'")), QStringList{S("Y")});
    click_tab_of(f);
    w->activateWindow();
    QTest::keyClicks(w->edt_input, S("P003-2"));
    QTest::keyClick(w->edt_input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->queue.isEmpty() && !w->busy; }, 60000));
    EXPECT_EQ(w->log_lines(), QStringList{S("001>P003-2:") + lang_msg(S("record_del_checked"))});
    w->close();
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(shown_lines(lines), shown);
    EXPECT_EQ(stored_lines(S("SO260001")), shown);
}

// What the user does while a step of the window runs, by the time from the
// step's start: keys typed (as the keyboard sends them, to the window with
// the focus) and clicks.
struct Twhile_step {
    int at_ms;
    std::function<void()> act;
};

// A step of the window's own that runs for `ms` unless stopped (as a long
// read or a save does, or a wait that the mail check starts from its timer
// while the user types), its bar shown at once; `acts` run at their times
// meanwhile, through the window's event loop. Returns how long it ran.
qint64 run_step_while(int ms, const QList<Twhile_step>& acts)
{
    const int old_delay = rv::LongStep::set_delay(0);
    const auto restore = qScopeGuard([&] { rv::LongStep::set_delay(old_delay); });
    QElapsedTimer clock;
    qsizetype next = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        while (next < acts.size() && clock.isValid() && clock.elapsed() >= acts[next].at_ms)
            acts[next++].act();
    });
    user.start(5);
    rv::LongStep step(S("正在读取数据"));
    clock.start();
    qint64 n = 0;
    while (clock.elapsed() < ms && rv::long_step_progress(++n))
        QThread::msleep(2);
    return clock.elapsed();
}

// A key typed where the keyboard's focus is, through the window.
void press(Qt::Key k)
{
    QWindow* w = QGuiApplication::focusWindow();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k);
}

// Keys typed while a step runs (0.5 s, 1.5 s, 5 s) into a line's quantity
// cell or the header's 备注 box of 销售订单 reach that cell or box in order
// when the step ends, and 保存 stores what was typed; 保存 clicked meanwhile
// is refused and the bar says so. Esc stops the step: the keys typed before
// it still arrive, and it reaches nothing itself.
TEST_F(DocumentWindow, KeysTypedWhileAStepRunsReachTheirBoxInOrder)
{
    struct Case {
        const char* what;
        bool cell;        // the second line's quantity, else the header's 备注 box
        int step_ms;
        int gap_ms;       // between the keys typed during the step
        bool esc;         // Esc after the keys
    };
    const Case cases[] = {
        {"cell, 0.5 s", true, 500, 100, false},   {"box, 0.5 s", false, 500, 100, false},
        {"cell, 1.5 s", true, 1500, 400, false},  {"box, 1.5 s", false, 1500, 400, false},
        {"cell, 5 s, Esc", true, 5000, 400, true}, {"box, 5 s", false, 5000, 400, false},
    };
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* orders = view_of(f, "01");
    rv::GridView* lines = view_of(f, "02");
    auto* remark = f->findChild<QLineEdit*>(S("dedt_REMARK"));
    ASSERT_NE(remark, nullptr);
    int saves = 0;
    QObject::connect(main->tb_main->bt_save, &QToolButton::clicked, [&] { ++saves; });
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        ASSERT_TRUE(go_to(f, S("SO260001")));
        flush();
        // The digits or letters of this round: the first typed before the
        // step, the others during it.
        const QString typed = c.cell ? QString::number(round) + S("37") : S("r") + QString::number(round) + S("xy");
        if (c.cell) {
            click_row(lines, 1);
            click(main->tb_main->bt_edit);
            click_cell(lines, 1, "QTY");
            testsupport::wait_past_double_click(200);
        } else {
            click_row(orders, orders->model()->currentRow());
            click(main->tb_main->bt_edit);
            QTest::mouseClick(remark, Qt::LeftButton);
            QTest::keyClick(remark, Qt::Key_A, Qt::ControlModifier);
        }
        ASSERT_EQ(f->edit_state, es_modify);
        press(Qt::Key(typed.at(0).toUpper().unicode()));
        saves = 0;
        QString bar_said;
        QList<Twhile_step> acts;
        int at = c.gap_ms / 2;
        for (const QChar k : typed.mid(1)) {
            acts << Twhile_step{at, [k] { press(Qt::Key(k.toUpper().unicode())); }};
            at += c.gap_ms;
        }
        acts << Twhile_step{at, [&] {
            QTest::mouseClick(main->tb_main->bt_save, Qt::LeftButton);
            bar_said = main->sttb_m->lb_step->text();
        }};
        if (c.esc)
            acts << Twhile_step{at + c.gap_ms, [] { press(Qt::Key_Escape); }};
        const qint64 ran = run_step_while(c.step_ms, acts);
        if (c.esc) {
            EXPECT_LT(ran, c.step_ms);
        } else {
            EXPECT_GE(ran, c.step_ms);
        }
        EXPECT_EQ(saves, 0) << "保存 ran inside the step";
        EXPECT_TRUE(bar_said.contains(S("完成前不接受点击和命令"))) << bar_said.toStdString();
        flush();
        EXPECT_EQ(f->edit_state, es_modify);
        // The keys typed reach their cell or box, and 保存 stores them.
        if (c.cell) {
            EXPECT_EQ(lines->model()->currentRow(), 1);
        } else {
            EXPECT_EQ(QApplication::focusWidget(), remark);
            EXPECT_EQ(remark->text(), typed);
        }
        // The cell is left with Tab; the box keeps the focus as 保存 is
        // clicked (Tab would drop the next box's list down).
        if (c.cell)
            press(Qt::Key_Tab);
        flush();
        click(main->tb_main->bt_save);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        if (c.cell) {
            EXPECT_EQ(erp_count(S("select cast(QTY as integer) from DEMO_ORDER_D where DOC_NO='SO260001' and "
                                  "REC_ID='0002'")),
                      typed.toLongLong());
        } else {
            EXPECT_EQ(dm->morvi_erp.scalar(S("select REMARK from DEMO_ORDER_M where DOC_NO='SO260001'"))
                          .toString()
                          .trimmed()
                          .toLower(),
                      typed);
        }
    }
}

// A scanner's keys in 条码扫描 while a step runs (its codes come as fast as
// it types, each ended by Enter): every code arrives whole and in order once
// the step ends, each a line, and the save code stores them.
TEST_F(DocumentWindow, AScannersKeysDuringAStepAllArriveInOrder)
{
    TF_multi_ext3* f = open_order({S("bar_no=01")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    const QString total_sql = S("select cast(sum(QTY) as integer) from DEMO_ORDER_D where DOC_NO='SO260001'");
    const qint64 total_before = erp_count(total_sql);
    click_row(view_of(f, "02"), 0);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    key(Qt::Key_F3);
    TF_INPUT_BARCODE* w = barcode_window_instance();
    ASSERT_TRUE(w && w->isVisible() && w->owner_form == f) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(QApplication::focusWidget(), w->edt_input);
    QWindow* scanner_window = w->windowHandle();
    ASSERT_NE(scanner_window, nullptr);
    // The scanner types a key every 10 ms.
    QList<Twhile_step> acts;
    int at = 100;
    for (const QString& code : {S("P001-2"), S("P003-1")}) {
        for (const QChar c : code) {
            acts << Twhile_step{at, [=] { QTest::keyClick(scanner_window, c.toLatin1()); }};
            at += 10;
        }
        acts << Twhile_step{at, [=] { QTest::keyClick(scanner_window, Qt::Key_Return); }};
        at += 10;
    }
    run_step_while(1500, acts);
    for (int i = 0; i < 50 && (!w->queue.isEmpty() || w->busy); ++i)
        QCoreApplication::processEvents();
    flush();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(w->log_lines(), (QStringList{S("002>P003-1"), S("001>P001-2")}));
    QTest::keyClicks(w->edt_input, S("SAVE"));
    QTest::keyClick(w->edt_input, Qt::Key_Return);
    for (int i = 0; i < 50 && (!w->queue.isEmpty() || w->busy); ++i)
        QCoreApplication::processEvents();
    flush();
    EXPECT_EQ(f->edit_state, es_browse) << w->log_lines().join(u'|').toStdString();
    EXPECT_EQ(erp_count(total_sql), total_before + 3);
    w->close();
}

// What the user did in a step of half a second, before its bar showed (the
// window reading nothing yet, the system holding the click and the keys):
// read at the step's end by the same rule. The click on 保存 is refused, not
// run on what the step left; the keys reach the quantity cell.
TEST_F(DocumentWindow, WhatTheUserDidBeforeAStepsBarShowedFollowsTheSameRule)
{
    TF_multi_ext3* f = open_order();
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    click_row(lines, 1);
    click(main->tb_main->bt_edit);
    click_cell(lines, 1, "QTY");
    testsupport::wait_past_double_click(200);
    press(Qt::Key_4);
    QWidget* cell_editor = QApplication::focusWidget();
    ASSERT_NE(cell_editor, nullptr);
    QToolButton* save = main->tb_main->bt_save;
    int saves = 0;
    QObject::connect(save, &QToolButton::clicked, [&] { ++saves; });
    {
        rv::LongStep step(S("正在读取数据"));
        const QPointF at = QRectF(save->rect()).center();
        for (const QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(save, new QMouseEvent(t, at, save->mapToGlobal(at), Qt::LeftButton,
                                                              t == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                            : Qt::NoButton,
                                                              Qt::NoModifier));
        for (const QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(cell_editor, new QKeyEvent(t, Qt::Key_2, Qt::NoModifier, S("2")));
        QElapsedTimer clock;
        clock.start();
        qint64 n = 0;
        while (clock.elapsed() < 500 && rv::long_step_progress(++n))
            QThread::msleep(2);
    }
    flush();
    EXPECT_EQ(saves, 0) << "保存 ran after the step";
    EXPECT_EQ(f->edit_state, es_modify);
    press(Qt::Key_Tab);
    flush();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select cast(QTY as integer) from DEMO_ORDER_D where DOC_NO='SO260001' and REC_ID='0002'")),
              42);
}

// 分码订单: 总数量 double-clicked while a line is being modified is refused
// and keeps the focus; after 取消 the same box clicked again is the header
// the user turns to: 修改 edits the header and the double-click opens the
// floating window that totals the lines.
TEST_F(DocumentWindow, HeaderBoxRefusedDuringALineEditTakesTheHeaderAfterTheCancel)
{
    TF_multi_ext3* f = open_demo_program("208", "分码订单");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    TField_property_rec* total = f->get_field_property(S("01"), S("TOTAL_QTY"));
    ASSERT_TRUE(total && total->ctrl);
    const QPoint mid = total->ctrl->rect().center();
    auto double_click_total = [&] {
        testsupport::wait_past_double_click(200);
        QTest::mouseClick(total->ctrl, Qt::LeftButton, Qt::NoModifier, mid);
        QTest::mouseDClick(total->ctrl, Qt::LeftButton, Qt::NoModifier, mid);
        flush();
    };
    click_cell(view_of(f, "02"), 0, "QTY");
    click(main->tb_main->bt_edit);
    double_click_total();
    EXPECT_EQ(rec.texts(), QStringList{S("数据没有保存,请先保存或取消!")});
    EXPECT_TRUE(total->float_form.isNull());
    click(main->tb_main->bt_cancel);
    rec.calls.clear();

    testsupport::wait_past_double_click(200);
    QTest::mouseClick(total->ctrl, Qt::LeftButton, Qt::NoModifier, mid);
    flush();
    ASSERT_NE(f->cur_table, nullptr);
    EXPECT_EQ(f->cur_table->table_no, S("01"));
    click(main->tb_main->bt_edit);
    double_click_total();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    auto* w = qobject_cast<TF_float_grid*>(total->float_form.data());
    ASSERT_NE(w, nullptr) << "cur=" << f->cur_table->table_no.toStdString();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(table(f, "02")->grid->parentWidget(), w->pnl_client);
    w->close();
    flush();
}

// 分码订单: the lines' grid borrowed by 总数量's floating window while the
// header is modified comes back as it was: after the window is closed and
// the edit cancelled, its navigator offers no + - ^ on the browsed lines
// (whose + told the user "dbc_D: 数据集只读,不能修改").
TEST_F(DocumentWindow, LinesGridComesBackFromTheTotalsWindowAsItWas)
{
    TF_multi_ext3* f = open_demo_program("208", "分码订单");
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(f, S("SO260001")));
    flush();
    rv::GridView* lines = view_of(f, "02");
    rv::GridNavigator* nav = lines->navigator();
    ASSERT_NE(nav, nullptr);
    const std::vector<rv::NavButton> edits{rv::NavButton::Insert, rv::NavButton::Delete, rv::NavButton::Edit,
                                           rv::NavButton::Post};
    for (rv::NavButton b : edits)
        ASSERT_FALSE(nav->button(b)->isVisible()) << int(b);
    const bool multi = lines->multiSelect();

    TField_property_rec* total = f->get_field_property(S("01"), S("TOTAL_QTY"));
    ASSERT_TRUE(total && total->ctrl);
    const QPoint mid = total->ctrl->rect().center();
    QTest::mouseClick(total->ctrl, Qt::LeftButton, Qt::NoModifier, mid);
    flush();
    click(main->tb_main->bt_edit);
    testsupport::wait_past_double_click(200);
    QTest::mouseClick(total->ctrl, Qt::LeftButton, Qt::NoModifier, mid);
    QTest::mouseDClick(total->ctrl, Qt::LeftButton, Qt::NoModifier, mid);
    flush();
    auto* w = qobject_cast<TF_float_grid*>(total->float_form.data());
    ASSERT_NE(w, nullptr) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(nav->button(rv::NavButton::Insert)->isVisible()) << "the window's grid appends lines";
    w->close();
    flush();
    click(main->tb_main->bt_cancel);

    for (rv::NavButton b : edits)
        EXPECT_FALSE(nav->button(b)->isVisible()) << int(b);
    EXPECT_FALSE(lines->editing());
    EXPECT_EQ(lines->multiSelect(), multi);
    const int rows = f->dbc_D->recordCount();
    if (nav->button(rv::NavButton::Insert)->isVisible()) {
        QTest::mouseClick(nav->button(rv::NavButton::Insert), Qt::LeftButton);
        flush();
    }
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->dbc_D->recordCount(), rows);
}

// 品管参数设置: the switching rules' spin edits, bound to no field, take
// typing only while the row is modified, as the page's other boxes do;
// typed while browsed, the number shown would be none stored (and the next
// 修改 and 保存 would store it unseen).
TEST_F(DocumentWindow, QualitySpinEditsTakeTypingOnlyWhileModified)
{
    Tprogram_rec* p = set_program("364", "品管参数设置", "TF_QMSMA", "03");
    ASSERT_NE(p, nullptr);
    p->can_edit = true;
    if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
        fill_caches();
    main->open_program(p);
    flush();
    auto* f = qobject_cast<TF_QMSMA*>(main->active_page_form());
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    QSpinBox* spin = f->SpinEdit1;
    const auto stored = [this] {
        return dm->morvi_erp.scalar(S("SELECT MA005 FROM QMSMA")).toString().trimmed();
    };
    const QString before = stored();
    ASSERT_EQ(QString::number(spin->value()), before);
    const auto type_into_spin = [spin](const char* text) {
        QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, QPoint(8, spin->height() / 2));
        flush();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), S(text));
        flush();
    };

    type_into_spin("3");
    EXPECT_EQ(QString::number(spin->value()), before) << "browsed: the keys change nothing";

    click(main->tb_main->bt_edit);
    type_into_spin("7");
    EXPECT_EQ(spin->value(), 7);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored(), S("7"));

    type_into_spin("4");
    EXPECT_EQ(spin->value(), 7) << "saved, browsed again";
}

// New people put in together (a workbook's rows, imported without 自动保存
// and then saved by 保存) are each held against the blacklist, whichever of
// them is current at the 保存; imported with 自动保存, the blacklisted row
// alone stays out.
TEST_F(DocumentWindow, EveryNewPersonOfASaveIsHeldAgainstTheBlacklist)
{
    const QString book = work.filePath(S("people.xlsx"));
    testsupport::write_xlsx(book, S(R"([[["工号", "姓名", "身份证号", "卡号", "部门"],
        ["P010", "赵六", "110101199404044567", "10010", "生产部"],
        ["P011", "钱七", "110101198505051111", "10011", "生产部"],
        ["P012", "孙八", "110101199606066789", "10012", "品管部"]]])"));
    const QString stored_new = S("select count(*) from C_PERSON where PER_NO in ('P010', 'P011', 'P012')");
    auto* f = open_editable("703", "人事资料", "TF_person", "07");
    ASSERT_NE(f, nullptr);
    f->can_import = true;
    rv::GridView* view = view_of(f, "01");
    ASSERT_NE(view, nullptr);
    const int before = f->dbc_m->recordCount();

    // Imported into the page, the first new row clicked, 保存.
    QApplication::setActiveWindow(main);
    click_row(view, 0);
    const QString memo = f2_import(book, [&](TF_import* d) { open_and_import(d, false); }).memo;
    ASSERT_TRUE(memo.contains(S("新增(3)"))) << memo.toStdString();
    click_row(view, before);
    ASSERT_EQ(f->dbc_m->findField(S("PER_NO"))->asString().trimmed(), S("P010"));
    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_EQ(rec.texts(), QStringList{S("该员工的身份证已存在于黑名单之中!")});
    EXPECT_EQ(erp_count(stored_new), 0);
    EXPECT_EQ(f->edit_state, es_insert);
    EXPECT_EQ(f->dbc_m->findField(S("PER_NO"))->asString().trimmed(), S("P011")) << "the refused row is shown";
    click(main->tb_main->bt_cancel);
    EXPECT_EQ(f->dbc_m->recordCount(), before);

    // Imported with 自动保存: each row saved on its own.
    rec.calls.clear();
    QApplication::setActiveWindow(main);
    click_row(view, 0);
    const QString saved = f2_import(book, [&](TF_import* d) { open_and_import(d, true); }).memo;
    EXPECT_EQ(erp_count(stored_new), 2) << saved.toStdString();
    // Told in the dialog's memo with its row, no box stopping the run.
    EXPECT_TRUE(saved.contains(S("错误:3 该员工的身份证已存在于黑名单之中!"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(S("新增(2)"))) << saved.toStdString();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from C_PERSON where PER_NO = 'P011'")), 0);
}

// The times of a new shift typed into its panel as a user types them: short
// forms are kept as clock times "hh:mm", and a text that is no time of day
// is refused at the box with its reason, left in the box to be put right
// and refused again by 保存 until it is.
TEST_F(DocumentWindow, ShiftTimesAreKeptAsClockTimesAndNonTimesAreRefused)
{
    auto* f = open_editable("704", "班次设置", "TF_class_card_ext", "07");
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f, "01");
    ASSERT_NE(view, nullptr);
    QApplication::setActiveWindow(main);
    click_row(view, 0);
    click(main->tb_main->bt_insert);
    ASSERT_EQ(f->edit_state, es_insert);
    auto type_into = [&](const char* box, const QString& text) {
        auto* edit = f->findChild<QLineEdit*>(S("ed_") + S(box));
        ASSERT_NE(edit, nullptr) << box;
        QTest::mouseClick(edit, Qt::LeftButton);
        testsupport::wait_past_double_click();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        type_text(edit, text);
        key(Qt::Key_Tab);
    };
    type_into("classcard_no", S("T9"));
    type_into("classcard_nm", S("早班"));

    struct Case {
        const char* box;
        const char* typed;
        const char* kept; // nullptr: refused
    };
    const Case cases[] = {
        {"time1_1", "8:00", "08:00"},  {"time1_2", "8", "08:00"},     {"time1_3", "0730", "07:30"},
        {"time1_4", "930", "09:30"},   {"time1_5", "23:59", "23:59"}, {"time1_6", "00:00", "00:00"},
        {"time2_1", "25:00", nullptr}, {"time2_2", "abc", nullptr},   {"time2_3", "8:75", nullptr},
        {"time2_4", "24", nullptr},    {"time2_5", "8:0", nullptr},   {"min_time", "7：30", "07:30"},
        {"max_time", " 6:00", "06:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " typed \"" + c.typed + "\"");
        rec.calls.clear();
        ASSERT_NO_FATAL_FAILURE(type_into(c.box, S(c.typed)));
        auto* edit = f->findChild<QLineEdit*>(S("ed_") + S(c.box));
        rv::Field* field = f->dbc_m->findField(S(c.box));
        ASSERT_NE(field, nullptr);
        if (c.kept) {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(field->asString(), S(c.kept));
            EXPECT_EQ(edit->text(), S(c.kept));
        } else {
            ASSERT_EQ(rec.texts().size(), 1);
            EXPECT_TRUE(rec.texts().first().contains(S(c.typed).trimmed())) << rec.texts().first().toStdString();
            EXPECT_TRUE(rec.texts().first().contains(S("不是有效的时间"))) << rec.texts().first().toStdString();
            EXPECT_TRUE(field->isNull()) << field->asString().toStdString();
            EXPECT_EQ(edit->text(), S(c.typed));
        }
    }

    rec.calls.clear();
    click(main->tb_main->bt_save);
    ASSERT_FALSE(rec.texts().isEmpty());
    EXPECT_TRUE(rec.texts().first().contains(S("不是有效的时间"))) << rec.texts().first().toStdString();
    EXPECT_EQ(f->edit_state, es_insert);
    EXPECT_EQ(erp_rows(S("select CLASSCARD_NO from C_CLASS_CARD where CLASSCARD_NO = 'T9'")), QStringList{});

    // The refused times typed over with nothing, and a kept one too: no
    // time at all.
    for (const char* box : {"time2_1", "time2_2", "time2_3", "time2_4", "time2_5", "time1_6"}) {
        SCOPED_TRACE(box);
        rec.calls.clear();
        ASSERT_NO_FATAL_FAILURE(type_into(box, QString()));
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(f->dbc_m->findField(S(box))->isNull());
    }

    rec.calls.clear();
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(erp_rows(S("select coalesce(TIME1_1, '-') || ' ' || coalesce(TIME1_2, '-') || ' ' || "
                         "coalesce(TIME1_3, '-') || ' ' || coalesce(TIME1_4, '-') || ' ' || coalesce(TIME1_5, '-') "
                         "|| ' ' || coalesce(TIME1_6, '-') || ' ' || coalesce(TIME2_1, '-') || ' ' || "
                         "coalesce(TIME2_2, '-') || ' ' || coalesce(TIME2_3, '-') || ' ' || coalesce(TIME2_4, '-') "
                         "|| ' ' || coalesce(TIME2_5, '-') || ' ' || MIN_TIME || ' ' || MAX_TIME "
                         "from C_CLASS_CARD where CLASSCARD_NO = 'T9'")),
              QStringList{S("08:00 08:00 07:30 09:30 23:59 - - - - - - 07:30 06:00")});
}

// The category tree changed as a user changes it: a category given itself
// or one below it as its parent is refused at 保存 (it would vanish from the
// tree with all below it), and a category that still has categories below
// it is not deleted from under them; once they are gone it is.
TEST_F(DocumentWindow, CategoryTreeKeepsEveryCategoryUnderTheTop)
{
    auto* f = open_editable("103", "产品类别", "TF_one_cxdbTreelist", "01");
    ASSERT_NE(f, nullptr);
    auto* tree = qobject_cast<rv::TreeList*>(f->get_table_property(S("01"))->grid);
    ASSERT_NE(tree, nullptr);
    QApplication::setActiveWindow(main);
    tree->treeView()->expandAll();
    flush();
    auto click_node = [&](const char* key) {
        const int rec_no = tree->model()->recNoOfKey(S(key));
        ASSERT_GT(rec_no, 0) << key;
        const QModelIndex at = tree->model()->indexOfRecNo(rec_no);
        const QRect cell = tree->treeView()->visualRect(at);
        ASSERT_TRUE(cell.isValid()) << key;
        QTest::mouseClick(tree->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        flush();
        testsupport::wait_past_double_click();
        ASSERT_EQ(f->dbc_m->findField(S("CAT_NO"))->asString().trimmed(), S(key));
    };
    auto parent_stored = [&](const char* key) {
        return erp_rows(S("select PARENT_NO from DEMO_ITEM_CAT where CAT_NO = '%1'").arg(S(key)));
    };
    auto* parent_box = f->findChild<QLineEdit*>(S("dedt_PARENT_NO"));
    ASSERT_NE(parent_box, nullptr);

    // 文具 (02) holds 纸品 (0201), which holds 复印纸 (020101).
    struct Case {
        const char* node;
        const char* parent;
        bool refused;
    };
    const Case cases[] = {
        {"02", "02", true},       // itself
        {"02", "020101", true},   // its grandchild
        {"0201", "020101", true}, // its child
        {"0201", "01", false},    // another branch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " under " + c.parent);
        ASSERT_NO_FATAL_FAILURE(click_node(c.node));
        click(main->tb_main->bt_edit);
        ASSERT_EQ(f->edit_state, es_modify);
        QTest::mouseClick(parent_box, Qt::LeftButton);
        testsupport::wait_past_double_click();
        QTest::keyClick(parent_box, Qt::Key_A, Qt::ControlModifier);
        type(S(c.parent));
        key(Qt::Key_Tab);
        rec.calls.clear();
        click(main->tb_main->bt_save);
        if (c.refused) {
            ASSERT_EQ(rec.texts().size(), 1);
            EXPECT_TRUE(rec.texts().first().contains(S("上级不能是它自己或它的下级"))) << rec.texts().first().toStdString();
            EXPECT_EQ(f->edit_state, es_modify) << "the edit stays for the user to put right";
            click(main->tb_main->bt_cancel);
        } else {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        }
        EXPECT_EQ(f->edit_state, es_browse);
    }
    EXPECT_EQ(parent_stored("02"), QStringList{S("-1")});
    EXPECT_EQ(parent_stored("0201"), QStringList{S("01")});
    tree->treeView()->expandAll();
    flush();

    // 家具 (01) now holds 0101, 0102 and 0201 (with 020101 below it).
    for (const char* node : {"01", "0201"}) {
        SCOPED_TRACE(node);
        ASSERT_NO_FATAL_FAILURE(click_node(node));
        rec.calls.clear();
        click(main->tb_main->bt_delete);
        ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(rec.texts().first().contains(S("下还有下级记录"))) << rec.texts().first().toStdString();
        EXPECT_EQ(f->edit_state, es_browse);
        EXPECT_EQ(erp_rows(S("select CAT_NO from DEMO_ITEM_CAT where CAT_NO = '%1'").arg(S(node))),
                  QStringList{S(node)});
    }
    // A leaf goes, and then the category it hung from.
    for (const char* node : {"020101", "0201"}) {
        SCOPED_TRACE(node);
        ASSERT_NO_FATAL_FAILURE(click_node(node));
        rec.calls.clear();
        click(main->tb_main->bt_delete);
        if (f->edit_state != es_browse)
            click(main->tb_main->bt_save);
        EXPECT_EQ(erp_rows(S("select CAT_NO from DEMO_ITEM_CAT where CAT_NO = '%1'").arg(S(node))), QStringList{});
        tree->treeView()->expandAll();
        flush();
    }
}

// The lines of an order change as they were before the change ("原始",
// shown by the lines' 显示变更) are there to compare with: 修改 puts them
// away and does not offer them again, and a line of them deleted is refused
// in those words at once, instead of a save that then fails for another
// user's change; the change's own lines are still changed and saved.
TEST_F(DemoMenuWindow, OriginalLinesOfAChangeAreOnlyShown)
{
    TF_dbchild* f = open_from_menu("209");
    ASSERT_NE(f, nullptr);
    rv::GridView* lines = view_of(f, "02");
    ASSERT_NE(lines, nullptr);
    bring_into_view(lines->tableView());
    rv::ClientDataset* rows = table(f, "02")->dataset;
    const auto show_history = [&] {
        click_row(lines, 0);
        testsupport::wait_past_double_click();
        QTableView* grid = lines->tableView();
        const QPoint at = grid->visualRect(lines->model()->index(0, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &menu_event);
        ASSERT_TRUE(f->p_select->isVisible());
        ASSERT_TRUE(f->p_show_chg->isEnabled());
        QTest::mouseClick(f->p_select, Qt::LeftButton, {}, f->p_select->actionGeometry(f->p_show_chg).center());
        flush();
        // The closed menu gives the window back its keys.
        QApplication::setActiveWindow(main);
        flush();
    };
    // The grid row of the line of that number and change way.
    const auto row_of = [&](const char* rec_id, const char* opr) {
        const rv::Field* id = rows->findField(S("REC_ID"));
        const rv::Field* way = rows->findField(S("CHG_OPR"));
        for (int r = 0; r < lines->model()->rowCount(); ++r) {
            const int n = lines->model()->recNoOfRow(r);
            if (rows->valueAt(n, id->index()).toString().trimmed() == S(rec_id)
                && rows->valueAt(n, way->index()).toString().trimmed() == S(opr))
                return r;
        }
        return -1;
    };
    const auto stored = [&] {
        return erp_rows(S("select REC_ID || ' ' || coalesce(CHG_OPR, '-') || ' ' || QTY from DEMO_ORDCHG_DTL "
                          "where DOC_NO = 'SO260001' order by REC_ID"));
    };
    const QStringList before = stored();
    ASSERT_EQ(before, (QStringList{S("0001 1 12.00"), S("0002 - 2.00"), S("0003 2 5.00")}));

    // 修改 puts away the lines shown as they were, and they are not shown
    // again while the document is being changed: there is no line before
    // its change to type into.
    ASSERT_NO_FATAL_FAILURE(show_history());
    ASSERT_GE(row_of("0001", "4"), 0) << "no line before its change shown";
    click(main->tb_main->bt_edit);
    ASSERT_EQ(f->edit_state, es_modify);
    ASSERT_LT(row_of("0001", "4"), 0) << "修改 left the lines before the change in the grid";
    {
        QTableView* grid = lines->tableView();
        const QPoint at = grid->visualRect(lines->model()->index(0, 1)).center();
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &menu_event);
        flush();
        EXPECT_FALSE(f->p_show_chg->isEnabled()) << "显示变更 offered while the document is being changed";
        if (f->p_select->isVisible())
            QTest::keyClick(f->p_select, Qt::Key_Escape);
        QApplication::setActiveWindow(main);
        flush();
    }

    // The changed line itself takes the new quantity and saves.
    rec.calls.clear();
    const int changed = row_of("0001", "1");
    ASSERT_GE(changed, 0);
    click_cell(lines, changed, "QTY");
    testsupport::wait_past_double_click(200);
    type(S("15"));
    key(Qt::Key_Tab);
    click(main->tb_main->bt_save);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(f->edit_state, es_browse);
    EXPECT_EQ(stored(), (QStringList{S("0001 1 15.00"), S("0002 - 2.00"), S("0003 2 5.00")}));

    // Deleting a line before its change.
    if (row_of("0001", "4") < 0)
        ASSERT_NO_FATAL_FAILURE(show_history());
    ASSERT_GE(row_of("0001", "4"), 0);
    click_row(lines, row_of("0001", "4"));
    rec.calls.clear();
    click(main->tb_main->bt_delete);
    if (f->edit_state != es_browse)
        click(main->tb_main->bt_save);
    ASSERT_FALSE(rec.texts().isEmpty());
    EXPECT_EQ(rec.texts().first(), S("“原始”行是变更前的数据,只供对照,不能删除!")) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored(), (QStringList{S("0001 1 15.00"), S("0002 - 2.00"), S("0003 2 5.00")}));
}
