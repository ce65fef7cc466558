// Opening, activating and closing program forms; run-time packages; closing
// the main window with the exit dialog and the logout row.

#include "test_main_window_fixture.h"

#include "shell/menu.h"
#include "shell/packages.h"

#include "core/globals.h"
#include "core/helpers_ui.h"
#include "core/main_window_seam.h"
#include "platform/sys/process.h"

#include "support/bounded_child.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QLibraryInfo>
#include <QTemporaryDir>

using namespace shelltest;

TEST_F(MainWindowTest, OpeningRefusedUnknownClassAndReportRight)
{
    rv::msg::Recorder rec;
    Tprogram_rec* p = program(QStringLiteral("40"));
    p->can_query = false;
    p->can_edit_rpt = false;
    main->open_program_safe(p, nullptr);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("无该模块的查询权限!")});
    EXPECT_EQ(main->pg_main->count(), 0);

    // The report-editing right alone opens the form.
    p->can_edit_rpt = true;
    rec.calls.clear();
    main->open_program_safe(p, nullptr);
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_EQ(main->pg_main->count(), 1);

    // An unregistered class: the keyed text, a colon and the program's name.
    lang_list << QStringLiteral("form_noclass=没有注册的窗体类");
    Tprogram_rec* q = program(QStringLiteral("41"), QStringLiteral("TF_nowhere"));
    main->open_program_safe(q, nullptr);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("没有注册的窗体类:程序41")});
    EXPECT_EQ(main->pg_main->count(), 1);
    EXPECT_EQ(open_forms->size(), 1);
}

TEST_F(MainWindowTest, HiddenFormReopensAsTheSameInstance)
{
    TF_child* a = open(QStringLiteral("42"));
    TF_child* b = open(QStringLiteral("43"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(main->pg_main->currentIndex(), 1);
    EXPECT_EQ(*open_forms, (QList<TF_child*>{a, b}));

    // The exit button closes the form on view: it is only hidden.
    main->tb_main->bt_exit->click();
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(main->visible_page_count(), 1);
    EXPECT_EQ(open_forms->size(), 2);
    EXPECT_EQ(main->active_page_form(), a);
    EXPECT_EQ(active_child_form, a);

    // Editing on the other page, then opening the hidden program again: the
    // same instance on its old page, with its own toolbar state.
    main->tb_main->bt_edit->click();
    EXPECT_EQ(a->button_state, 0);
    main->open_program(main->find_program(QStringLiteral("43")));
    EXPECT_EQ(main->active_page_form(), b);
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(main->pg_main->currentIndex(), 1);
    EXPECT_EQ(main->visible_page_count(), 2);
    EXPECT_TRUE(main->tb_main->bt_insert->isEnabled());
    EXPECT_FALSE(main->tb_main->bt_save->isEnabled());
    // Back to the editing page: its toolbar state returns.
    main->pg_main->setCurrentIndex(0);
    EXPECT_TRUE(main->tb_main->bt_save->isEnabled());
    EXPECT_FALSE(main->tb_main->bt_insert->isEnabled());
}

namespace {

// A program form that counts how often its show handler runs.
class TF_showcount : public TF_testplain {
public:
    using TF_testplain::TF_testplain;
    int shows = 0;
    void FormShow() override
    {
        ++shows;
        TF_testplain::FormShow();
    }
};

} // namespace

// Choosing a program whose form is open runs the form's show handler again,
// whether the form was on view, on another page or hidden.
TEST_F(MainWindowTest, ChoosingAnOpenProgramRunsItsShowHandlerAgain)
{
    register_form_class(QStringLiteral("TF_showcount"),
                        [](QWidget* owner) -> TF_child* { return new TF_showcount(owner); });
    auto* form = dynamic_cast<TF_showcount*>(open(QStringLiteral("60"), QStringLiteral("TF_showcount")));
    ASSERT_NE(form, nullptr);
    const int first = form->shows;
    EXPECT_GE(first, 1);

    main->open_program(main->find_program(QStringLiteral("60"))); // on view
    EXPECT_GT(form->shows, first);
    int before = form->shows;
    open(QStringLiteral("61"));
    main->open_program(main->find_program(QStringLiteral("60"))); // on another page
    EXPECT_GT(form->shows, before);
    EXPECT_EQ(main->active_page_form(), form);
    before = form->shows;
    main->tb_main->bt_exit->click(); // hidden
    main->open_program(main->find_program(QStringLiteral("60")));
    EXPECT_GT(form->shows, before);
    EXPECT_TRUE(form->isVisible());
    unregister_form_class(QStringLiteral("TF_showcount"));
}

TEST_F(MainWindowTest, FailedCreationLeavesNoPageAndReactivatesTheCurrentForm)
{
    TF_child* a = open(QStringLiteral("44"));
    ASSERT_NE(a, nullptr);
    TF_testdb::fail_create = true;
    rv::msg::Recorder rec;
    main->open_program(program(QStringLiteral("45")));
    flush();
    EXPECT_EQ(main->pg_main->count(), 1);
    EXPECT_EQ(open_forms->size(), 1);
    EXPECT_EQ(active_child_form, a);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("建立窗体失败")});
}

TEST_F(MainWindowTest, ForceClosedFormLeavesItsPage)
{
    TF_child* a = open(QStringLiteral("46"));
    QPointer<TF_child> b = open(QStringLiteral("47"));
    b->force_close = true;
    main->tb_main->bt_exit->click();
    flush();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(main->pg_main->count(), 1);
    EXPECT_EQ(*open_forms, QList<TF_child*>{a});
    // Opening it again builds a new instance.
    TF_child* c = open(QStringLiteral("47"));
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(open_forms->size(), 2);
}

TEST_F(MainWindowTest, LastPageClosedLeavesTheToolbarOff)
{
    open(QStringLiteral("48"));
    main->tb_main->bt_exit->click();
    EXPECT_EQ(main->visible_page_count(), 0);
    EXPECT_EQ(enabled_buttons(), QStringList());
    EXPECT_TRUE(main->tb_main->bt_exit->isEnabled());
    EXPECT_TRUE(main->isVisible());
}

namespace {

struct ProcessCalls {
    QList<QPair<QString, QStringList>> calls;
    ProcessCalls()
    {
        rv::set_process_hook([this](const QString& program, const QStringList& args) {
            calls.append({program, args});
            return true;
        });
    }
    ~ProcessCalls() { rv::set_process_hook(nullptr); }
};

int logout_rows(TDm_Data* dm)
{
    return dm->morvi_log.scalar(QStringLiteral("SELECT COUNT(*) FROM P_SYS_LOGM WHERE OPR_TYPE='logout'")).toInt();
}

} // namespace

// The exit dialog's answer × the business connection → what happens.
TEST_F(MainWindowTest, ClosingTheMainWindow)
{
    struct Row {
        const char* name;
        bool connected;
        int answer;      // of the exit dialog
        bool asked, closed, restart;
    };
    const Row rows[] = {
        {"cancel keeps the window", true, 3, true, false, false},
        {"exit", true, 1, true, true, false},
        {"exit and log in again", true, 2, true, true, true},
        {"connection down: no dialog", false, 0, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (!main) {
            main = new TF_main;
            main->session_loaded = true;
            main->show();
        }
        if (r.connected && !dm->morvi_erp.connected())
            dm->morvi_erp.open();
        if (!r.connected)
            dm->morvi_erp.close();
        dm->morvi_log.execute(QStringLiteral("DELETE FROM P_SYS_LOGM"));
        int asked = 0;
        main->exit_dialog = [&](QWidget*) {
            ++asked;
            return r.answer;
        };
        ProcessCalls processes;
        main->close();
        flush();
        EXPECT_EQ(asked, r.asked ? 1 : 0);
        EXPECT_EQ(main.isNull(), r.closed);
        if (r.closed) {
            EXPECT_FALSE(dm->morvi_erp.connected());
            EXPECT_FALSE(dm->close_main_on_disconnect_set());
            EXPECT_EQ(logout_rows(dm), 1);
        } else {
            EXPECT_TRUE(dm->morvi_erp.connected());
            EXPECT_EQ(logout_rows(dm), 0);
        }
        // The new process starts only once this one has let go of its
        // databases, and without arguments.
        EXPECT_TRUE(processes.calls.isEmpty());
        EXPECT_EQ(restart_pending(), r.restart);
        EXPECT_EQ(run_pending_restart(), r.restart);
        if (r.restart) {
            ASSERT_EQ(processes.calls.size(), 1);
            EXPECT_EQ(processes.calls[0].first, QCoreApplication::applicationFilePath());
            EXPECT_TRUE(processes.calls[0].second.isEmpty());
        }
    }
}

// Unsaved edits on any page hold the window open, however it is closed: the
// page is brought into view and the user told; no exit dialog, no logout, no
// restart. A forced close goes through.
TEST_F(MainWindowTest, UnsavedEditsHoldTheMainWindowOpen)
{
    struct Way {
        const char* name;
        std::function<void(TF_main*)> close;
        int answer; // of the exit dialog, were it asked
    };
    const Way ways[] = {
        {"window close", [](TF_main* m) { m->close(); }, 1},
        {"menu exit", [](TF_main* m) { m->mi_exit->trigger(); }, 1},
        {"log in as another user", [](TF_main* m) { m->close(); }, 2},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (!main) {
            main = new TF_main;
            main->session_loaded = true;
            main->show();
        }
        if (!dm->morvi_erp.connected())
            dm->morvi_erp.open();
        dm->morvi_log.execute(QStringLiteral("DELETE FROM P_SYS_LOGM"));
        TF_child* editing = open(QStringLiteral("80"));
        main->tb_main->bt_edit->click();
        ASSERT_EQ(editing->edit_state, 0);
        TF_child* other = open(QStringLiteral("81"));
        ASSERT_EQ(main->active_page_form(), other);
        int asked = 0;
        main->exit_dialog = [&](QWidget*) {
            ++asked;
            return way.answer;
        };
        rv::msg::Recorder rec;
        way.close(main);
        flush();
        ASSERT_FALSE(main.isNull());
        EXPECT_TRUE(main->isVisible());
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("数据没有保存,请先保存或取消!")});
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(main->active_page_form(), editing);
        EXPECT_EQ(active_child_form, editing);
        EXPECT_TRUE(main->tb_main->bt_save->isEnabled());
        EXPECT_TRUE(dm->morvi_erp.connected());
        EXPECT_EQ(logout_rows(dm), 0);
        EXPECT_FALSE(restart_pending());

        // Saved: the window closes as it always did.
        main->tb_main->bt_save->click();
        rec.calls.clear();
        way.close(main);
        flush();
        EXPECT_TRUE(main.isNull());
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(restart_pending(), way.answer == 2);
        ProcessCalls quiet;
        run_pending_restart();
    }

    // A forced close does not wait for the edits.
    main = new TF_main;
    main->session_loaded = true;
    main->show();
    dm->morvi_erp.open();
    open(QStringLiteral("82"));
    main->tb_main->bt_insert->click();
    dm->morvi_erp.close();
    rv::msg::Recorder rec;
    main->unconditional_close = true;
    main->close();
    flush();
    EXPECT_TRUE(main.isNull());
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// The restart starts the program's own file, taken while the application
// object lived: a real child process, started after the application object
// is gone (as RV_ERP does), leaves its mark.
TEST(Restart, StartsTheProgramAgainAfterTheApplicationIsGone)
{
    const QString probe = qEnvironmentVariable("RV_BIN_DIR") + QStringLiteral("/rv_restart_probe");
    ASSERT_TRUE(QFileInfo(probe).isExecutable()) << probe.toStdString();
    QTemporaryDir dir;
    // The stand-in program, in a folder of its own.
    const QString program = dir.filePath(QStringLiteral("RV_ERP"));
    ASSERT_TRUE(QFile::copy(probe, program));
    const QString marker = dir.filePath(QStringLiteral("restarted"));
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RV_RESTART_MARKER"), marker);
    first.setProcessEnvironment(env);
    first.start(program, {QStringLiteral("succ")});
    const testsupport::Waited w = testsupport::wait_bounded(first, program);
    ASSERT_TRUE(w.ended) << w.failure.toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    QElapsedTimer waited;
    waited.start();
    // Left running on its own, not a child to measure: a generous bound.
    while (!QFileInfo::exists(marker) && waited.elapsed() < 120000)
        QThread::msleep(20);
    QFile mark(marker);
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly))
        << "the program was not started again (timed out after 120 s waiting for its mark)";
    // Started without arguments, from the program's own file.
    EXPECT_EQ(QString::fromUtf8(mark.readAll()).trimmed(),
              QStringLiteral("0 ") + QFileInfo(program).canonicalFilePath());
}

TEST_F(MainWindowTest, ExitButtonWithoutPagesClosesAndFreesTheForms)
{
    QPointer<TF_child> a = open(QStringLiteral("49"));
    main->tb_main->bt_exit->click(); // hides the form
    ASSERT_FALSE(a.isNull());
    main->exit_dialog = [](QWidget*) { return 1; };
    main->tb_main->bt_exit->click(); // no page on view: the window closes
    flush();
    EXPECT_TRUE(main.isNull());
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(F_main, nullptr);
    EXPECT_EQ(open_forms, nullptr);
}

TEST_F(MainWindowTest, RunTimePackages)
{
    QTemporaryDir dir;
    exe_path = dir.path() + QLatin1Char('/');
    QDir(dir.path()).mkdir(QStringLiteral("bpl"));
    rv::msg::Recorder rec;

    Tprogram_rec* missing = program(QStringLiteral("50"));
    missing->bpl_filename = QStringLiteral("none.so");
    main->open_program_safe(missing, nullptr);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("动态包文件路径无效：") + exe_path + QStringLiteral("bpl/none.so")});
    EXPECT_EQ(main->pg_main->count(), 0);

    // A file that is no library.
    QFile junk(dir.filePath(QStringLiteral("bpl/junk.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    Tprogram_rec* bad = program(QStringLiteral("51"));
    bad->bpl_filename = QStringLiteral("junk.so");
    rec.calls.clear();
    main->open_program_safe(bad, nullptr);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("加载动态包出错:") + exe_path + QStringLiteral("bpl/junk.so")});
    EXPECT_FALSE(bad->package_loaded);

    // A real library loads once for every program naming it and goes when
    // the last record lets go.
    // (a plain C library stands in for a package here.)
    const QString lib = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libz.so.1");
    ASSERT_TRUE(QFile::copy(QFileInfo(lib).canonicalFilePath(), dir.filePath(QStringLiteral("bpl/pkg.so"))));
    Tprogram_rec* one = program(QStringLiteral("52"));
    Tprogram_rec* two = program(QStringLiteral("53"));
    one->bpl_filename = two->bpl_filename = QStringLiteral("pkg.so");
    rec.calls.clear();
    main->open_program_safe(one, nullptr);
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_TRUE(one->package_loaded);
    load_package(*two);
    EXPECT_EQ(one->package, two->package);
    unload_package(*one);
    EXPECT_TRUE(two->package_loaded);
    unload_package(*two);
    EXPECT_FALSE(two->package_loaded);
    EXPECT_TRUE(rec.calls.isEmpty());
}

// A real package, built with the tests: copied into the installation's bpl/,
// its form class opens from the program's menu item and is gone once the
// package is unloaded with the program list.
TEST_F(MainWindowTest, PackageFormOpensFromItsMenuAndGoesWithThePackage)
{
    const QString built = qEnvironmentVariable("RV_BIN_DIR") + QStringLiteral("/rv_test_package.so");
    ASSERT_TRUE(QFileInfo::exists(built)) << built.toStdString();
    QTemporaryDir dir;
    exe_path = dir.path() + QLatin1Char('/');
    QDir(dir.path()).mkdir(QStringLiteral("bpl"));
    ASSERT_TRUE(QFile::copy(built, dir.filePath(QStringLiteral("bpl/sales.so"))));
    const QString cls = QStringLiteral("TF_package_form");
    ASSERT_FALSE(form_class_registered(cls));

    Tprogram_rec* p = program(QStringLiteral("90"), cls);
    p->bpl_filename = QStringLiteral("sales.so");
    build_program_menus(main->m_main, *main->program_list, cur_sys_id,
                        [m = main.data()](QAction* item) { m->M_Menuclick(item); });
    QAction* item = find_menu_by_tag(main->m_main, 90);
    ASSERT_NE(item, nullptr);
    rv::msg::Recorder rec;
    item->trigger();
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(p->package_loaded);
    EXPECT_TRUE(form_class_registered(cls));
    TF_child* form = main->active_page_form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("F_90"));
    auto* caption = form->findChild<QLabel*>(QStringLiteral("lbl_package"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("来自动态包的窗体"));
    EXPECT_TRUE(form->isVisible());

    // Leaving frees the form first, then the program list unloads the package.
    dm->morvi_erp.close();
    main->close();
    flush();
    EXPECT_TRUE(main.isNull());
    EXPECT_FALSE(form_class_registered(cls));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(MainWindowTest, ClockAndTitleWhenShown)
{
    rv::msg::Recorder quiet;
    app_title = QStringLiteral("ERP");
    cur_database_nm = QStringLiteral("演示库");
    session_clock = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    is_standalone = false;
    main->FormShow();
    EXPECT_EQ(main->windowTitle(), QStringLiteral("ERP(演示库)"));
    EXPECT_GT(session_clock.date().year(), 2000);
    EXPECT_TRUE(main->sttb_m->Timer2.isActive());
    EXPECT_TRUE(main->sttb_m->panel(4)->text().startsWith(QStringLiteral("系统时间:")));
    EXPECT_TRUE(main->association_results != nullptr);
    // Support only in standalone mode, upgrade only for a networked administrator.
    EXPECT_FALSE(main->mi_support->isVisible());
    EXPECT_TRUE(main->mi_update->isVisible());
}

TEST_F(MainWindowTest, F1WithoutPagesOpensTheGuide)
{
    QTemporaryDir dir;
    exe_path = dir.path() + QLatin1Char('/');
    QStringList opened;
    rv::set_shell_open_hook([&](const QString& path) {
        opened << path;
        return true;
    });
    main->handle_key(Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(opened.isEmpty()); // no guide file
    QDir(dir.path()).mkdir(QStringLiteral("help"));
    const QString guide = dir.filePath(QStringLiteral("help/系统使用向导.htm"));
    QFile f(guide);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    main->handle_key(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(opened, QStringList{guide});
    // With a page on view F1 belongs to the program form.
    open(QStringLiteral("70"));
    rv::msg::Recorder rec;
    main->handle_key(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("没有找到相关帮助!")});
    rv::set_shell_open_hook(nullptr);
}

namespace {

void press(QWidget* w, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(w, &up);
    // The application keeps the modifiers of the last key press it saw: a
    // press of no key lets go of Ctrl, or later closes in the process count
    // as closes with Ctrl held.
    if (modifiers != Qt::NoModifier) {
        QKeyEvent none(QEvent::KeyPress, 0, Qt::NoModifier);
        QApplication::sendEvent(w, &none);
    }
}

} // namespace

// F1 and Ctrl+P reach the program form on view wherever the focus is: on a
// control of the form, on the toolbar, or nowhere.
TEST_F(MainWindowTest, FormKeysWorkWhereverTheFocusIs)
{
    QTemporaryDir dir;
    exe_path = dir.path() + QLatin1Char('/');
    QDir(dir.path()).mkdir(QStringLiteral("help"));
    TF_child* form = open(QStringLiteral("71"));
    ASSERT_NE(form, nullptr);
    QFile help(form->help_file());
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    auto* edit = new QLineEdit(form);
    edit->show();
    QApplication::setActiveWindow(main);
    QStringList opened;
    rv::set_shell_open_hook([&](const QString& path) {
        opened << path;
        return true;
    });
    int prints = 0;
    QObject::connect(main->tb_main->bt_print, &QToolButton::clicked, [&] { ++prints; });
    ASSERT_TRUE(main->tb_main->bt_print->isEnabled());

    struct Place {
        const char* name;
        QWidget* focus; // nullptr: no control has the focus
    };
    const Place places[] = {{"a control of the form", edit},
                            {"the toolbar", main->tb_main->bt_exit},
                            {"nowhere", nullptr}};
    rv::msg::Recorder rec;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        opened.clear();
        prints = 0;
        QWidget* target = place.focus;
        if (target) {
            target->setFocus();
        } else if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        if (QApplication::focusWidget() != target)
            GTEST_SKIP() << "the platform gives no keyboard focus here";
        if (!target)
            target = main;
        press(target, Qt::Key_F1, Qt::NoModifier);
        EXPECT_EQ(opened, QStringList{form->help_file()});
        press(target, Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(prints, 1);
    }
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    rv::set_shell_open_hook(nullptr);
}

// The data form's association record, as far as this test needs one.
struct Tass_rec {
    QStringList statements;
};

namespace {

// A data form with an association to another program.
class TF_assoc : public TF_testdb {
public:
    using TF_testdb::TF_testdb;
    Tass_rec ass{{QStringLiteral("SELECT cust_no, 12 AS qty FROM rdb$database"), QString(), QStringLiteral("prc_next")}};
    static inline QStringList requeried;
    static inline QList<rv::Dataset*> fields_seen;
    rv::ClientDataset table;
    Ttable_property_base table_rec;

    Ttable_property_base* get_table_property(const QString& table_no) override
    {
        table_rec.table_no = table_no;
        table_rec.client_dataset = &table;
        return table_no == QLatin1String("02") ? &table_rec : nullptr;
    }
    Tass_rec* get_ass_rec(const QString& ass_no) override { return ass_no == QLatin1String("A1") ? &ass : nullptr; }
    QStringList ass_statements(const Tass_rec* a) const override { return a->statements; }
    std::unique_ptr<rv::Dataset> open_sql_with_fields(const QString& sql, rv::Dataset* fields) override
    {
        fields_seen << fields;
        auto ds = std::make_unique<rv::ClientDataset>();
        ds->addFieldDef(QStringLiteral("CUST_NO"), rv::FieldType::String, 10);
        ds->addFieldDef(QStringLiteral("QTY"), rv::FieldType::Integer);
        ds->createDataSet();
        if (sql.startsWith(QLatin1String("SELECT")))
            ds->appendRecord({QStringLiteral("C01"), 12});
        return ds;
    }
    rv::db::Params exec_prc_with_fields(const QString&, rv::Dataset* fields) override
    {
        fields_seen << fields;
        rv::db::Params p;
        p.add(QStringLiteral("@in_no"));
        p.add(QStringLiteral("@out_no"), rv::FieldType::String, rv::db::ParamDirection::Output).setValue(QStringLiteral("N9"));
        p.add(QStringLiteral("@both"), rv::FieldType::String, rv::db::ParamDirection::InputOutput).setValue(QStringLiteral("B"));
        return p;
    }
    void requery_with(Tass_rec*, const QStringList* names, const QStringList& values) override
    {
        requeried = values;
        requeried << (names ? QStringLiteral("names") : QStringLiteral("no names"));
    }
};

} // namespace

TEST_F(MainWindowTest, AssociationMenuRequeriesTheTargetWithTheResults)
{
    register_form_class(QStringLiteral("TF_assoc"), [](QWidget* owner) -> TF_child* { return new TF_assoc(owner); });
    TF_assoc::requeried.clear();
    TF_assoc::fields_seen.clear();
    Tprogram_rec* target = program(QStringLiteral("81"), QStringLiteral("TF_assoc"));
    add_program_menu(main->m_main, *main->program_list, target, cur_sys_id,
                     [this](QAction* a) { main->M_Menuclick(a); });
    auto* source = static_cast<TF_assoc*>(open(QStringLiteral("80"), QStringLiteral("TF_assoc")));
    ASSERT_NE(source, nullptr);

    QAction item(QStringLiteral("关联"));
    item.setObjectName(QStringLiteral("M_ass_02"));
    item.setStatusTip(QStringLiteral("A1"));
    item.setProperty("tag", 81);
    main->M_assitemClick(&item);

    EXPECT_EQ(main->active_page_form()->objectName(), QStringLiteral("F_81"));
    EXPECT_EQ(TF_assoc::requeried, (QStringList{"#CUST_NO=C01", "#QTY=12", "#out_no=N9", "#both=B", "no names"}));
    EXPECT_EQ(TF_assoc::fields_seen, (QList<rv::Dataset*>{&source->table, &source->table}));
    EXPECT_TRUE(main->association_results->isEmpty());

    // An unknown association does nothing.
    TF_assoc::requeried.clear();
    main->pg_main->setCurrentIndex(0);
    item.setStatusTip(QStringLiteral("A9"));
    main->M_assitemClick(&item);
    EXPECT_TRUE(TF_assoc::requeried.isEmpty());
    unregister_form_class(QStringLiteral("TF_assoc"));
}

TEST_F(MainWindowTest, StartUpCreatesTheMainWindowThroughItsFactory)
{
    delete main.data();
    install_main_window();
    QPointer<QWidget> made = create_main_window();
    set_main_window_factory(nullptr);
    auto* window = qobject_cast<TF_main*>(made.data());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(F_main, window);
    EXPECT_EQ(window->objectName(), QStringLiteral("F_main"));
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(child_host(), window);
    delete made.data();
    EXPECT_EQ(F_main, nullptr);
}
