// The demo installation end to end: built by the demo builder into a
// temporary folder, started as RV_ERP starts with "succ", logged in through
// the login dialog as each demo user, the main window shown with the
// session loaded from the demo data, the demo page opened from its menu item
// and closed again, and the program left through the exit dialog.

#include "support/clicks.h"
#include "support/login.h"
#include "support/menus.h"
#include "support/kept_demo.h"
#include "support/schema_db.h"

#include "tools/demo_page/demo_page.h"
#include "dataform/dbchild.h"
#include "forms/erp_forms.h"
#include "forms/install.h"
#include "script/debugger/debug_window.h"
#include "script/debugger/install.h"
#include "script/editor/syn_edit.h"
#include "script/install.h"
#include "shell/script_list.h"
#include "shell/form_registry.h"
#include "shell/main_window.h"
#include "shell/navigate.h"
#include "shell/session_lists.h"

#include "core/cipher.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "core/login_dialog.h"
#include "core/main_window_seam.h"
#include "core/script_tools.h"
#include "core/startup.h"
#include "platform/db/connection.h"
#include "platform/sys/messages.h"
#include "tools/mkdemo/demo_builder.h"
#include "script/dm_wrappers.h"
#include "script/engine.h"
#include "script/entry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QIcon>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every program menu item by tag (fixed entries left out), with whether it
// is shown and can be clicked.
struct MenuItem {
    QAction* action = nullptr;
    bool shown = false;
    bool enabled = false;
};
void collect_items(const QList<QAction*>& actions, bool parent_shown, std::map<int, MenuItem>& out)
{
    for (QAction* a : actions) {
        const QVariant tag = a->property("tag");
        const bool shown = parent_shown && a->isVisible();
        if (tag.isValid() && !is_fixed_menu_tag(tag.toInt()))
            out[tag.toInt()] = {a, shown, a->isEnabled()};
        if (a->menu())
            collect_items(a->menu()->actions(), shown, out);
    }
}
std::map<int, MenuItem> program_items(TF_main* main)
{
    std::map<int, MenuItem> out;
    collect_items(main->m_main->actions(), true, out);
    return out;
}
QList<int> shown_tags(TF_main* main)
{
    QList<int> tags;
    for (const auto& [tag, item] : program_items(main))
        if (item.shown)
            tags << tag;
    return tags;
}

QString global_param(const QString& name)
{
    for (const QString& line : global_params)
        if (line.section(u'=', 0, 0) == name)
            return line.section(u'=', 1);
    return QStringLiteral("<none>");
}
QString user_var(const QString& name)
{
    for (const QString& line : user_vars)
        if (line.section(u'=', 0, 0) == name)
            return line.section(u'=', 1);
    return QStringLiteral("<none>");
}

// The bill-type rights as "query edit check uncheck", e.g. "YYNN".
QString bill_rights(const QString& bill_type)
{
    TSession_lists* lists = session_lists();
    const Tbill_property_rec* b = lists ? lists->find_bill_property(bill_type) : nullptr;
    if (!b)
        return QStringLiteral("<none>");
    QString out;
    for (bool on : {b->can_query, b->can_edit, b->can_check, b->can_uncheck})
        out += on ? u'Y' : u'N';
    return out;
}

class DemoSession : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        try {
            testsupport::demo_copy(dir->filePath(QStringLiteral("demo")));
        } catch (const DemoError& e) {
            FAIL() << e.message().toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString folder() { return dir->filePath(QStringLiteral("demo")); }

    void SetUp() override
    {
        // The suite shares one installation; each test reads only its own
        // log rows.
        auto log = testsupport::open_db(QDir(folder()).filePath(QStringLiteral("db/rv_log.fdb")));
        log->execute(QStringLiteral("DELETE FROM P_SYS_LOGD"));
        log->execute(QStringLiteral("DELETE FROM P_SYS_LOGM"));
        install_main_window();
        register_demo_forms();
    }
    void TearDown() override
    {
        set_message_loop_hook({});
        set_main_window_factory({});
        unregister_form_class(QString::fromLatin1(demo_page_class));
        set_cipher_default_key(QString());
    }

    // Runs the start-up as RV_ERP does with "succ": the login dialog is
    // answered with the user and password, and once the main window is
    // there, `look` runs on it (shown, session loaded) and the window is
    // left through the exit dialog. Messages are recorded in rec.
    void run_session(const QString& user, const QString& password, const std::function<void(TF_main*)>& look)
    {
        looked = false;
        set_message_loop_hook([&](QWidget* w) -> int {
            auto* main = qobject_cast<TF_main*>(w);
            if (!main)
                return 0;
            main->show();
            flush();
            look(main);
            looked = true;
            // Leave through the exit dialog: "exit".
            main->exit_dialog = [](QWidget*) { return 1; };
            main->close();
            flush();
            return 0;
        });
        int attempts = 0;
        std::function<void()> step = [&] {
            TF_login* login = testsupport::login_shown();
            if (!login) {
                if (++attempts < 500)
                    QTimer::singleShot(10, step);
                return;
            }
            testsupport::log_in(login, user, password);
            if (login->isVisible())
                login->reject();
        };
        QTimer::singleShot(0, step);

        QByteArray name = QFile::encodeName(QDir(folder()).filePath(QStringLiteral("RV_ERP")));
        QByteArray succ("succ");
        char* argv[] = {name.data(), succ.data(), nullptr};
        int argc = 2;
        EXPECT_EQ(start_application(argc, argv, folder()), 0);
        EXPECT_TRUE(looked) << "no main window after the login";
    }

    // opr_type/program_no of the log rows of a user, in order.
    static QStringList log_rows(const QString& user)
    {
        auto log = testsupport::open_db(QDir(folder()).filePath(QStringLiteral("db/rv_log.fdb")), true);
        rv::db::Statement st(log.get());
        st.setSql(QStringLiteral("SELECT OPR_TYPE, PROGRAM_NO FROM P_SYS_LOGM WHERE USER_NO = :u ORDER BY LOG_SEQ"));
        st.params().setValue(QStringLiteral("u"), user);
        st.execute();
        QStringList out;
        while (st.fetch())
            out << st.stringValue(0).trimmed() + u'/' + st.stringValue(1).trimmed();
        return out;
    }

    static QTemporaryDir* dir;
    rv::msg::Recorder rec;
    bool looked = false;
};
QTemporaryDir* DemoSession::dir = nullptr;

TEST_F(DemoSession, AdministratorSeesEveryVisibleProgramAndTheSessionLoadsCleanly)
{
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(cur_is_admin);
        EXPECT_EQ(main->windowTitle(), QStringLiteral("ERP演示系统(演示账套)"));

        // Every visible program, groups first in their order, the system's
        // own row (not visible) left out.
        EXPECT_EQ(shown_tags(main),
                  QList<int>({100, 101, 102, 103, 104, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 300, 301,
                              302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 320, 321, 322, 323, 324, 330, 331, 332,
                              333, 334, 340, 341, 342, 343, 344, 345, 346, 347, 348, 349, 350, 351, 352, 360, 361, 362,
                              363, 364, 365, 366, 700, 701, 702, 703, 704, 705, 900, 901, 902}));
        const auto items = program_items(main);
        for (const auto& [tag, item] : items)
            EXPECT_TRUE(item.enabled) << tag;
        QStringList groups;
        for (QAction* a : main->m_main->actions())
            if (a->isVisible() && !is_fixed_menu_tag(a->property("tag").toInt()))
                groups << a->text();
        EXPECT_EQ(groups, QStringList({QStringLiteral("基础资料"), QStringLiteral("销售管理"), QStringLiteral("ERP"),
                                       QStringLiteral("考勤管理"), QStringLiteral("系统演示")}));
        // A program with children is a menu group and opens no form.
        EXPECT_TRUE(main->find_program(QStringLiteral("900"))->form_class.isEmpty());

        // Company, accounting rule, currency digits.
        EXPECT_EQ(local_cur_no, QStringLiteral("RMB"));
        EXPECT_EQ(global_param(QStringLiteral("@cur_no")), QStringLiteral("RMB"));
        EXPECT_EQ(global_param(QStringLiteral("@acc_rule")), QStringLiteral("01"));
        EXPECT_EQ(price_digits, 3);
        EXPECT_EQ(money_digits, 2);
        EXPECT_EQ(get_money_digit(QStringLiteral("JPY")), 0);
        EXPECT_EQ(get_price_digit(QStringLiteral("USD")), 4);
        // Company parameters and the factory chosen at login.
        EXPECT_EQ(global_param(QStringLiteral("@company_nm")), QStringLiteral("演示贸易有限公司"));
        EXPECT_EQ(global_param(QStringLiteral("@fact_no")), QStringLiteral("01"));
        EXPECT_EQ(global_param(QStringLiteral("fact_nm")), QStringLiteral("总厂"));
        EXPECT_EQ(cur_fact_nm, QStringLiteral("总厂"));
        EXPECT_EQ(user_var(QStringLiteral("$price_level")), QStringLiteral("A"));
        EXPECT_EQ(user_var(QStringLiteral("$report_title")), QStringLiteral("演示贸易有限公司"));

        // The administrator holds his own rows on the limited bill types.
        EXPECT_EQ(bill_rights(QStringLiteral("SO01")), QStringLiteral("YYYY"));
        EXPECT_EQ(bill_rights(QStringLiteral("SO02")), QStringLiteral("YYYY"));
        EXPECT_EQ(bill_rights(QStringLiteral("PO01")), QStringLiteral("YYYY"));
        const Tbill_property_rec* so01 = session_lists()->find_bill_property(QStringLiteral("SO01"));
        EXPECT_TRUE(so01->is_serial);
        EXPECT_EQ(so01->amount_digits, 2);
        EXPECT_TRUE(Dm_Data->dbc_cmsnx.active()) << "a serial bill type opens the released-number cache";

        // The coding rules continue the demo's master-file codes.
        QString code;
        session_lists()->build_rule_code(QStringLiteral("CUST"), nullptr, code, QStringLiteral("CUST_NO"),
                                         QStringLiteral("DEMO_CUSTOMER"));
        EXPECT_EQ(code, QStringLiteral("C003"));
        session_lists()->build_rule_code(QStringLiteral("ITEM"), nullptr, code, QStringLiteral("ITEM_NO"),
                                         QStringLiteral("DEMO_ITEM"));
        EXPECT_EQ(code, QStringLiteral("P004")); // after the pen, P003
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    });
    EXPECT_EQ(log_rows(QStringLiteral("admin")), QStringList({QStringLiteral("login/"), QStringLiteral("logout/")}));
}

TEST_F(DemoSession, OrdinaryUserSeesOnlyGrantedProgramsAndHisOwnRights)
{
    run_session(QStringLiteral("demo"), QStringLiteral("demo123"), [&](TF_main* main) {
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_FALSE(cur_is_admin);
        // No right on the product file: no item, and it cannot be opened.
        // The parameter programs he may look at and the ERP documents.
        EXPECT_EQ(shown_tags(main),
                  QList<int>({100, 101, 200, 201, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 320, 321,
                              322, 323, 324, 330, 331, 332, 333, 334, 340, 341, 342, 343, 344, 345, 346, 347, 348, 349,
                              350, 351, 352, 360, 361, 362, 363, 364, 365, 366, 900, 901}));
        EXPECT_EQ(program_items(main).count(102), 0u);
        EXPECT_FALSE(main->can_open_program(QStringLiteral("102")));
        EXPECT_TRUE(main->can_open_program(QStringLiteral("901")));

        // His own value of a user variable; the system's value of the other.
        EXPECT_EQ(user_var(QStringLiteral("$price_level")), QStringLiteral("B"));
        EXPECT_EQ(user_var(QStringLiteral("$report_title")), QStringLiteral("演示贸易有限公司"));
        EXPECT_EQ(global_param(QStringLiteral("user_no")), QStringLiteral("demo"));

        // Sales orders to look at, edit and audit (level 1 of their flows);
        // no row for returns; purchase orders are not limited.
        EXPECT_EQ(bill_rights(QStringLiteral("SO01")), QStringLiteral("YYYY"));
        EXPECT_EQ(bill_rights(QStringLiteral("SO02")), QStringLiteral("NNNN"));
        EXPECT_EQ(bill_rights(QStringLiteral("PO01")), QStringLiteral("YYYY"));
        EXPECT_EQ(price_digits, 3);
    });
}

TEST_F(DemoSession, DemoPageOpensFromItsMenuItemAndClosesAgain)
{
    for (const DemoUser& u : demo_users()) {
        SCOPED_TRACE(u.user_no.toStdString());
        rec.calls.clear();
        run_session(u.user_no, u.password, [&](TF_main* main) {
            const auto items = program_items(main);
            ASSERT_EQ(items.count(901), 1u);
            const MenuItem item = items.at(901);
            EXPECT_TRUE(item.shown && item.enabled);
            EXPECT_EQ(item.action->text(), QStringLiteral("演示页面"));

            item.action->trigger();
            flush();
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            ASSERT_EQ(main->pg_main->count(), 1);
            EXPECT_EQ(main->pg_main->tabText(0), QStringLiteral("演示页面"));
            auto* page = qobject_cast<TF_demo_page*>(main->active_page_form());
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisible());
            EXPECT_EQ(page->objectName(), QStringLiteral("F_901"));
            EXPECT_EQ(page->lbl_caption->text(), QStringLiteral("演示页面"));
            EXPECT_EQ(page->lbl_text->text(), TF_demo_page::demo_text());
            EXPECT_TRUE(page->can_query);
            // The program parameters of the business database reached the
            // session (system-wide) and the form's group (local).
            EXPECT_EQ(global_param(QStringLiteral("@tax_rate")), QStringLiteral("0.13"));
            bool found = false;
            QString value;
            page->get_var_value(QStringLiteral("#page_note"), found, value);
            EXPECT_TRUE(found);
            EXPECT_EQ(value, QStringLiteral("演示程序组的参数"));

            // "退出(O)" closes the page: hidden, kept for the next opening.
            const QPointer<TF_demo_page> kept(page);
            main->tb_main->bt_exit->click();
            flush();
            EXPECT_EQ(main->visible_page_count(), 0);
            ASSERT_FALSE(kept.isNull());
            EXPECT_FALSE(kept->isVisible());

            item.action->trigger();
            flush();
            EXPECT_EQ(main->visible_page_count(), 1);
            EXPECT_EQ(main->active_page_form(), kept.data()) << "the hidden page is shown again";
            EXPECT_TRUE(kept->isVisible());

            // Freed when forced.
            kept->force_close = true;
            main->tb_main->bt_exit->click();
            flush();
            EXPECT_TRUE(kept.isNull());
            EXPECT_EQ(main->pg_main->count(), 0);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        });
        EXPECT_EQ(log_rows(u.user_no).filter(QStringLiteral("open/")), QStringList({QStringLiteral("open/901")}));
    }
}

// The title as the desktop shows it: Qt puts " — " and the application's
// display name after a window's title unless the title already ends with it.
// Whether a display name was set is seen by renaming the application: an
// unset display name follows the application's name.
QString shown_title(QWidget* window)
{
    const QString name = QCoreApplication::applicationName();
    const QString probe = name + QStringLiteral("#probe");
    QCoreApplication::setApplicationName(probe);
    const QString display = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    QString title = window->windowTitle();
    if (display != probe && !title.endsWith(display))
        title += QStringLiteral(" \u2014 ") + display;
    return title;
}

TEST_F(DemoSession, TitleToolbarAndMenusShowAsTheUserSeesThem)
{
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        EXPECT_EQ(shown_title(main), QStringLiteral("ERP演示系统(演示账套)"));
        // Plain message boxes still carry the system's title.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("ERP演示系统"));

        for (QToolButton* b : main->tb_main->findChildren<QToolButton*>()) {
            EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
            EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << b->objectName().toStdString();
        }
        // Entries inside the menus show icons; the menu bar shows captions.
        int entries = 0;
        std::function<void(QMenu*)> walk = [&](QMenu* menu) {
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                ++entries;
                EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
                if (a->menu())
                    walk(a->menu());
            }
        };
        for (QAction* top : main->m_main->actions()) {
            EXPECT_TRUE(top->icon().isNull()) << top->text().toStdString();
            if (top->menu())
                walk(top->menu());
        }
        EXPECT_EQ(entries, 69); // six fixed entries and the sixty-three programs under the groups
    });
}

// The demo's script objects live in p_object, and its configuration says so:
// they run through the data module's wrappers on a fresh installation.
TEST_F(DemoSession, StoredObjectsRunThroughTheDataModuleWrappers)
{
    install_script(); // as RV_ERP's main() does
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main*) {
        EXPECT_EQ(cfg_is_dll, QStringLiteral("N"));
        rvs::Tfun_rec* total = prepare_prc(QStringLiteral("合计"), QStringLiteral("p_demo_order_total"));
        ASSERT_NE(total, nullptr) << rec.texts().join(u'|').toStdString();
        rv::db::Params& list = Dm_Data->prc.params();
        list.byName(QStringLiteral("@doc_no")).setValue(QStringLiteral("SO260001"));
        run_prc(total);
        EXPECT_EQ(list.byName(QStringLiteral("@rows")).asString(), QStringLiteral("2"));
        EXPECT_EQ(list.byName(QStringLiteral("@total")).asString().toDouble(), 4920.0);

        // A procedure calling a stored function of the demo.
        rvs::Tfun_rec* slot = nullptr;
        rv::db::Params* check = prepare_fun(QStringLiteral("审核"), QString(), QStringLiteral("p_demo_check_order"), &slot);
        ASSERT_NE(check, nullptr) << rec.texts().join(u'|').toStdString();
        check->byName(QStringLiteral("@doc_no")).setValue(QStringLiteral("SO260001"));
        run_fun(check, slot);
        EXPECT_EQ(check->byName(QStringLiteral("@cust_nm")).asString(), QStringLiteral("华南贸易有限公司"));
        EXPECT_TRUE(rec.texts().filter(QStringLiteral("对象不存在")).isEmpty()) << rec.texts().join(u'|').toStdString();
    });
    set_startup_hooks({});
    set_select_sql_translator(nullptr);
}

TEST_F(DemoSession, AdministratorDebugsAStoredObjectFromTheScriptList)
{
    install_script(); // as RV_ERP's main() does
    install_script_debugger();
    register_script_list_form();
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        const auto items = program_items(main);
        ASSERT_EQ(items.count(902), 1u);
        EXPECT_EQ(items.at(902).action->text(), QStringLiteral("脚本调试"));
        items.at(902).action->trigger();
        flush();
        auto* list = qobject_cast<TF_script_list*>(main->active_page_form());
        ASSERT_NE(list, nullptr) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(list->can_edit);
        QStringList names;
        for (int i = 0; i < list->lst_objects->count(); ++i)
            names << list->lst_objects->item(i)->text();
        EXPECT_EQ(names.join(u',').toStdString(),
                  "f_demo_cust_name,p_demo_check_level1,p_demo_check_level2,p_demo_check_order,p_demo_order_batch,"
                  "p_demo_order_total,p_demo_rpt_init,p_demo_size_data,p_demo_sum_order,prc_get_pay_con_date,"
                  "prc_program_checked");

        // the order total opens with a session begun; a parameter typed in
        // "变量", F5 to a breakpoint inside the loop, F8, then the end
        list->lst_objects->setCurrentRow(int(names.indexOf(QStringLiteral("p_demo_order_total"))));
        list->open_selected();
        flush();
        rvs::TF_debug* w = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<rvs::TF_debug*>(t); d && d->isVisible())
                w = d;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->debug_state.toStdString(), "debug");
        EXPECT_TRUE(w->can_save);
        ASSERT_TRUE(w->dbc_input->locate(QStringLiteral("var_no"), QStringLiteral("@doc_no")));
        w->dbc_input->edit();
        w->dbc_input->fieldByName(QStringLiteral("var_value"))->setAsString(QStringLiteral("SO260001"));
        w->dbc_input->post();
        w->gutter_click(11);
        w->p_continueClick();
        EXPECT_EQ(w->edt_text->ExecLine(), 11);
        w->p_stepClick();
        EXPECT_EQ(w->edt_text->ExecLine(), 12);
        w->gutter_click(11);
        w->p_continueClick();
        EXPECT_EQ(w->debug_state.toStdString(), "");
        ASSERT_TRUE(w->dbc_input->locate(QStringLiteral("var_no"), QStringLiteral("@rows")));
        EXPECT_EQ(w->dbc_input->fieldByName(QStringLiteral("var_value"))->asString().toStdString(), "2");
        EXPECT_EQ(w->mem_message->toPlainText().toStdString(), "合计:4920");
        EXPECT_TRUE(w->close());
        flush();
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    });
    set_startup_hooks({});
    set_select_sql_translator(nullptr);
    rvs::set_debug_window_factory(nullptr);
    rvs::set_debug_idle_hook(nullptr);
    set_script_object_tools({});
    unregister_form_class(QStringLiteral("TF_script_list"));
}

// --- the parameter programs, as a user chooses them ------------------------------------------

// Chooses the program's menu entry with the mouse.
bool choose(TF_main* main, int tag)
{
    const auto items = program_items(main);
    if (items.count(tag) != 1 || !testsupport::click_menu_item(main->m_main, items.at(tag).action))
        return false;
    flush();
    return true;
}

// Clicks the tab of the page with the caption.
bool click_tab(TF_main* main, const QString& caption)
{
    QTabBar* bar = main->pg_main->tabBar();
    for (int i = 0; i < main->pg_main->count(); ++i) {
        if (main->pg_main->tabText(i) != caption)
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        flush();
        return main->pg_main->currentIndex() == i;
    }
    return false;
}

// The rows the program parameters' grid lists, as "owner/name".
std::string parameter_rows(TF_child* form)
{
    auto* data = qobject_cast<TF_dbchild*>(form);
    if (!data || !data->dbc_m || !data->dbc_m->active())
        return "(no rows)";
    QStringList out;
    rv::ClientDataset* ds = data->dbc_m;
    for (ds->first(); !ds->eof(); ds->next())
        out << ds->fieldByName(QStringLiteral("AC001"))->asString().trimmed() + u'/'
                   + ds->fieldByName(QStringLiteral("AC002"))->asString().trimmed();
    ds->first();
    return out.join(u' ').toStdString();
}

// 程序参数设置 lists the parameters of the program that was on view when it
// was chosen, whatever group it belongs to itself: chosen from the menu over
// 销售订单 (group 02, which has no parameters of its own) it lists only the
// system's; a click on another program's tab and back lists that program's,
// and so does choosing it again from the menu while another program is on
// view, also once it was closed with 退出.
TEST_F(DemoSession, ProgramParametersListTheProgramOnView)
{
    install_forms();
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        const std::string system_rows = "0/cmsna_note 0/tax_rate";
        ASSERT_TRUE(choose(main, 201));
        ASSERT_EQ(main->active_page_form()->windowTitle(), QStringLiteral("销售订单"));
        ASSERT_TRUE(choose(main, 366));
        TF_child* params = main->active_page_form();
        ASSERT_NE(params, nullptr);
        ASSERT_EQ(params->windowTitle(), QStringLiteral("程序参数设置"));
        EXPECT_EQ(parameter_rows(params), system_rows);

        // 退出 on the parameters' page, another program's tab, the menu.
        const auto closed_then_chosen_over = [&](const QString& caption) {
            QTest::mouseClick(main->tb_main->bt_exit, Qt::LeftButton);
            flush();
            return !params->isVisible() && click_tab(main, caption) && choose(main, 366);
        };
        struct Step {
            const char* what;
            std::function<bool()> act;
            std::string rows;
        };
        const Step steps[] = {
            {"销售订单's tab and back",
             [&] { return click_tab(main, QStringLiteral("销售订单")) && click_tab(main, QStringLiteral("程序参数设置")); },
             system_rows},
            {"演示页面 chosen, then the tab",
             [&] { return choose(main, 901) && click_tab(main, QStringLiteral("程序参数设置")); },
             system_rows + " 09/page_note"},
            {"付款条件设置 (group 03) chosen, then the tab",
             [&] { return choose(main, 361) && click_tab(main, QStringLiteral("程序参数设置")); },
             system_rows + " 03/credit_days 03/moc_pre_out 03/money_from"},
            {"销售订单's tab, then the menu",
             [&] { return click_tab(main, QStringLiteral("销售订单")) && choose(main, 366); },
             system_rows},
            {"演示页面's tab, then the menu",
             [&] { return click_tab(main, QStringLiteral("演示页面")) && choose(main, 366); },
             system_rows + " 09/page_note"},
            {"closed with 退出, 付款条件设置's tab, then the menu",
             [&] { return closed_then_chosen_over(QStringLiteral("付款条件设置")); },
             system_rows + " 03/credit_days 03/moc_pre_out 03/money_from"},
            {"closed with 退出 again, 销售订单's tab, then the menu",
             [&] { return closed_then_chosen_over(QStringLiteral("销售订单")); }, system_rows},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            ASSERT_TRUE(s.act());
            ASSERT_EQ(main->active_page_form(), params);
            EXPECT_EQ(parameter_rows(params), s.rows);
        }
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    });
    uninstall_forms();
}

// The stored switching rule of the quality parameters (QMSMA.MA005).
QString stored_batches()
{
    rv::db::Statement st(&Dm_Data->morvi_erp);
    st.setSql(QStringLiteral("SELECT MA005 FROM QMSMA"));
    st.execute();
    return st.fetch() ? st.stringValue(0).trimmed() : QStringLiteral("(no row)");
}

// 品管参数设置's spin edits are not bound to the row: 取消 shows the stored
// numbers again, so a later 修改 and 保存 with nothing touched stores them
// as they were, not the numbers dropped.
TEST_F(DemoSession, QualityParametersShowTheStoredNumbersAfterCancel)
{
    install_forms();
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        ASSERT_TRUE(choose(main, 364));
        auto* form = qobject_cast<TF_QMSMA*>(main->active_page_form());
        ASSERT_NE(form, nullptr);
        QSpinBox* spin = form->SpinEdit1;
        ASSERT_EQ(stored_batches().toStdString(), "5");
        EXPECT_EQ(spin->value(), 5);
        const auto click = [&](QToolButton* b) {
            ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
            QTest::mouseClick(b, Qt::LeftButton);
            flush();
        };
        // Types the number into the spin edit: clicked, all its text
        // selected, the digits typed at once.
        const auto type = [&](const char* digits) {
            auto* box = spin->findChild<QLineEdit*>();
            ASSERT_NE(box, nullptr);
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QString::fromLatin1(digits));
            flush();
        };
        struct Step {
            const char* what;
            const char* typed; // nothing typed when null
            bool saved;        // 保存, else 取消
            int shown;         // afterwards
            const char* stored;
        };
        const Step steps[] = {
            {"7 typed, 取消", "7", false, 5, "5"},
            {"nothing typed, 保存", nullptr, true, 5, "5"},
            {"7 typed, 保存", "7", true, 7, "7"},
            {"12 typed, 取消", "12", false, 7, "7"},
            {"nothing typed, 保存 again", nullptr, true, 7, "7"},
            // The demo's number again, for the tests after this one.
            {"5 typed, 保存", "5", true, 5, "5"},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            click(main->tb_main->bt_edit);
            if (s.typed) {
                type(s.typed);
                EXPECT_EQ(spin->value(), QString::fromLatin1(s.typed).toInt());
            }
            click(s.saved ? main->tb_main->bt_save : main->tb_main->bt_cancel);
            EXPECT_EQ(form->edit_state, es_browse);
            EXPECT_EQ(spin->value(), s.shown);
            EXPECT_EQ(stored_batches().toStdString(), s.stored);
        }
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    });
    uninstall_forms();
}


// Ctrl+O while the page is being edited: the page is not closed, and the one
// key press says so once.
TEST_F(DemoSession, ExitKeyOnAPageBeingEditedSaysOnceThatItIsUnsaved)
{
    install_forms();
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        ASSERT_TRUE(choose(main, 101));
        auto* form = qobject_cast<TF_dbchild*>(main->active_page_form());
        ASSERT_NE(form, nullptr);
        rv::GridView* view = TF_dbchild::grid_view(form->cur_table->grid);
        ASSERT_NE(view, nullptr);
        // With the focus in each column's cell in turn.
        int tried = 0;
        for (rv::GridColumn* column : view->columns()) {
            if (!column->visible)
                continue;
            SCOPED_TRACE(column->caption.toStdString());
            ++tried;
            testsupport::wait_past_double_click();
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->cellRect(0, column).center());
            flush();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
            flush();
            ASSERT_EQ(form->edit_state, es_modify);
            testsupport::wait_past_double_click();
            // The box shows for real, modal, and the user closes it with
            // Enter: the focus leaves the page meanwhile.
            QStringList said;
            rv::msg::set_hook([&said](rv::msg::Call& call) {
                said << call.text;
                QTimer::singleShot(0, [] {
                    if (QWidget* box = QApplication::activeModalWidget())
                        QTest::keyClick(box, Qt::Key_Return);
                });
                QMessageBox box(QMessageBox::Warning, call.caption, call.text, QMessageBox::Yes);
                box.exec();
                return rv::msg::Result::Yes;
            });
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier);
            flush();
            rv::msg::set_hook({});
            EXPECT_EQ(said, QStringList{QStringLiteral("数据没有保存,请先保存或取消!")})
                << focus->metaObject()->className();
            EXPECT_EQ(main->active_page_form(), form);
            // The window is active again, as the window manager makes it once
            // the box is gone, and Ctrl+N cancels.
            main->activateWindow();
            flush();
            QWidget* after = QApplication::focusWidget();
            QTest::keyClick(after ? after : static_cast<QWidget*>(main), Qt::Key_N, Qt::ControlModifier);
            flush();
            EXPECT_EQ(form->edit_state, es_browse);
        }
        EXPECT_GT(tried, 3);
    });
    uninstall_forms();
}

} // namespace

// A program that closes itself with a button of its own (关闭 of the
// time-card programs) leaves the window as 退出 does: with no page on view
// the navigation map is the window's content again and the data buttons
// are off; with another page left, that page stays on view.
TEST_F(DemoSession, AProgramClosedByItsOwnButtonLeavesTheNavigationOnView)
{
    install_forms();
    // The session with its navigation map, as the program starts it.
    install_navigate();
    const auto no_map = qScopeGuard([] { set_navigate_factory({}); });
    run_session(QStringLiteral("admin"), QStringLiteral("admin123"), [&](TF_main* main) {
        ASSERT_TRUE(main->splitter_open());
        for (const int tag : {701, 702}) {
            SCOPED_TRACE(tag);
            ASSERT_TRUE(choose(main, tag));
            TF_child* form = main->active_page_form();
            ASSERT_NE(form, nullptr);
            EXPECT_FALSE(main->splitter_open());
            auto* close = form->findChild<QPushButton*>(QStringLiteral("bt_close"));
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            flush();
            EXPECT_FALSE(form->isVisible());
            EXPECT_EQ(main->visible_page_count(), 0);
            EXPECT_TRUE(main->splitter_open());
            ASSERT_FALSE(main->F_navigate.isNull());
            EXPECT_TRUE(main->F_navigate->isVisible());
            EXPECT_FALSE(main->tb_main->bt_query->isEnabled());
        }
        // Another program still open: its page stays, the map does not come.
        ASSERT_TRUE(choose(main, 201));
        ASSERT_TRUE(choose(main, 701));
        TF_child* format = main->active_page_form();
        ASSERT_NE(format, nullptr);
        QTest::mouseClick(format->findChild<QPushButton*>(QStringLiteral("bt_close")), Qt::LeftButton);
        flush();
        EXPECT_EQ(main->visible_page_count(), 1);
        EXPECT_FALSE(main->splitter_open());
        ASSERT_NE(main->active_page_form(), nullptr);
        EXPECT_EQ(main->active_page_form()->windowTitle(), QStringLiteral("销售订单"));
        EXPECT_TRUE(main->active_page_form()->isVisible());
    });
}
