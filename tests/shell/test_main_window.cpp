// Opening, activating and closing program forms; run-time packages; closing
// the main window with the exit dialog and the logout row.

#include "test_main_window_fixture.h"

#include "shell/packages.h"

#include "core/globals.h"
#include "platform/sys/process.h"

#include <QFile>
#include <QFileInfo>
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
