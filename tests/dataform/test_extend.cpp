// Extension operations and plug-in libraries of the data form on copies of
// the demo's databases: the plug-ins the tests build (plugin_fixtures/ of
// the build's bin folder) copied into the installation's dll/ folder, and
// procedures, statements and programs run as the sales order's extensions.

#include "record_fixture.h"
#include "script_fixture.h"

#include "dataform/extend_run.h"
#include "dataform/plugin_host.h"

#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"

#include "core/config.h"
#include "platform/grid/grid_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>

namespace {

using rctest::RecordTest;

// Adds to the record fixture what extensions need: a running script engine, the session values and
// the EXT_LOG table. Tests set up an extension record on the sales order form, run it, then judge
// it by three traces: messages gathered in rec, rows in EXT_LOG and rows in the operation log.
class Extend : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // Needs the base SetUp first, since the engine works on the morvi_erp connection that dm
        // holds. The "5" is the same system number the p_associate query below selects.
        testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("5"), scripts.path());
        // The test procedures each insert one row here, so the row count tells how many runs were
        // carried out and kept; a run that is rolled back leaves no row.
        erp_exec(QStringLiteral("CREATE TABLE EXT_LOG (DOC_NO VARCHAR(20))"));
        // The session values the login gives, and the assist definitions.
        set_global_param(QStringLiteral("sys_id"), cur_sys_id, true);
        set_global_param(QStringLiteral("user_no"), cur_user_no, true);
        fill_caches();
        fill(dm->part<TDm_sys_data>().dbc_associate, QStringLiteral("select * from p_associate where sys_id=5"),
             QString());
    }
    void TearDown() override
    {
        // The forms go first, while the engine and the databases they work with still exist. A
        // form a test has already deleted reads as null through its QPointer, and deleting null
        // does nothing.
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        testsupport::stop_script_engine();
        RecordTest::TearDown();
    }

    void add_procedure(const QString& name, const QString& text)
    {
        // Quotes inside the procedure text are doubled to fit the SQL literal, so 'no' is stored
        // through ''no''. Both values go into one arg() call, which fills the places in a single
        // pass; a "%1" inside the text would stay as it is. The name is inserted without doubling.
        erp_exec(QStringLiteral("INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('%1', '%2', '1')")
                     .arg(name, QString(text).replace(u'\'', QStringLiteral("''"))));
    }

    // An extension of the form set up as the metadata would give it.
    static Textend_rec* extension(TF_dbchild* f, const QString& no, const QString& kind, const QString& prc,
                                  const QStringList& data = {})
    {
        // The record belongs to the form, and run_extend later finds it by the same number, so
        // tests may go on changing it through the returned pointer. The argument kind goes to
        // extend_type; the record's own kind field, which marks an audit run, is left untouched
        // here.
        Textend_rec* e = f->get_extend(no);
        e->extend_nm = QStringLiteral("扩展") + no;
        e->may_run = true;
        e->interactive = false;
        e->show_form = false;
        e->extend_type = kind;
        e->prc_nm = prc;
        e->data = data;
        return e;
    }

    // The fixture library of a kind copied into the installation's dll/.
    static QString plugin(const char* kind)
    {
        // Only the bare file name is returned, such as rv_fx_full.so for "full", because an
        // extension names its library without a folder.
        const QString name = QStringLiteral("rv_fx_") + QString::fromLatin1(kind) + QStringLiteral(".so");
        const QString from = qEnvironmentVariable("RV_BIN_DIR") + QStringLiteral("/plugin_fixtures/") + name;
        const QString to = exe_path + QStringLiteral("dll/") + name;
        // QFile::copy refuses to overwrite, so a second call for the same kind would fail without
        // this test. EXPECT is used because ASSERT can't be used in a function that returns a
        // value.
        if (!QFileInfo::exists(to)) {
            EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
        }
        return name;
    }

    qint64 ext_rows() { return erp_count(QStringLiteral("SELECT COUNT(*) FROM EXT_LOG")); }
    qint64 extend_logs()
    {
        return log_count(QStringLiteral("SELECT COUNT(*) FROM P_SYS_LOGM WHERE OPR_TYPE='extend'"));
    }

    // The engine started in SetUp uses this folder and the store below. Members are destroyed only
    // after TearDown has stopped the engine, so both outlive it.
    QTemporaryDir scripts;
    rvs::ObjectStore store;
};

QString pointer_text(void* p)
{
    // The text of "%p" depends on the C library, and null has its own spelling there. Building the
    // expected text with the same format keeps the comparisons free of that spelling.
    char text[64];
    std::snprintf(text, sizeof text, "%p", p);
    return QString::fromLatin1(text);
}

// --- plug-ins ---------------------------------------------------------------------

TEST_F(Extend, PluginLibraries)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    // The library asks for bill_no: a parameter record of the extension gives it.
    Tparam_rec* bill = f->get_param(QStringLiteral("bill_no"), QStringLiteral("09"), true);
    bill->default_value = QStringLiteral("B-77");
    bill->default_type = QStringLiteral("3");

    struct Case {
        const char* name; // library file name (a fixture kind when it has no "/" and no ".")
        bool fixture;
        bool result;       // exec_extend_dll's result
        const char* shown; // the one message shown, its beginning; empty: none
    };
    // The refusals come in two sorts. A name with a path in it, or "..", is turned down as a name;
    // "missing.so" is a valid name and gets as far as the failed load, which gives a different
    // message.
    const Case cases[] = {
        {"full", true, true, "单号:B-77 客户:\n用时(秒): 0"},
        {"noversion", true, false, "no find version"},
        {"badversion", true, false, "error version"},
        {"paramserror", true, false, "参数步骤出错"},
        {"resulterror", true, false, "结果步骤出错"},
        {"throws", true, false, "thrown inside"},
        // Without get_params nothing is asked and get_result still answers.
        {"noparams", true, true, "单号: 客户:"},
        // Without get_result the filled list is the answer: no $result.
        {"noresult", true, true, ""},
        {"../x.so", false, false, "插件名称无效"},
        {"a/b", false, false, "插件名称无效"},
        {"..", false, false, "插件名称无效"},
        {"missing.so", false, false, "无法加载插件 missing.so: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixture kinds are copied and turned into their file name; the other names are passed on
        // exactly as written, since their odd form is what is being tested.
        const QString name = c.fixture ? plugin(c.name) : QString::fromLatin1(c.name);
        Textend_rec* e = extension(f, QStringLiteral("09"), QStringLiteral("dll"), name);
        rec.calls.clear();
        EXPECT_EQ(f->exec_extend_dll(e), c.result);
        // An empty text demands silence: the "noresult" run succeeds and must not show even a
        // success message.
        if (!*c.shown) {
            EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        } else {
            ASSERT_EQ(rec.calls.size(), 1) << rec.texts().join(u'|').toStdString();
            // Only the beginning is compared, because the loader's own words follow the colon
            // after "missing.so" and differ between systems.
            EXPECT_TRUE(rec.calls[0].text.startsWith(QString::fromUtf8(c.shown)))
                << rec.calls[0].text.toStdString();
            EXPECT_EQ(rec.calls[0].kind, c.result ? rv::msg::Kind::Information : rv::msg::Kind::Error);
        }
    }

    // The "!" lines: the business connection's attachment, nothing for an
    // unknown component; the lines keep their order.
    Textend_rec* e = extension(f, QStringLiteral("09"), QStringLiteral("dll"), plugin("full"));
    // Run again on its own because the last case of the loop named a library that can't be loaded,
    // and the lines read below must come from "full".
    ASSERT_TRUE(f->exec_extend_dll(e));
    const Tplugin_lines& lines = *f->dll_params;
    // The plug-in answers with the pointer it was handed for "!morvi_erp", written as text. Equal
    // texts mean it received the very handle the connection holds.
    EXPECT_EQ(lines.value(QStringLiteral("$att")), pointer_text(dm->morvi_erp.attachmentHandle()));
    // Without this the comparison above would also hold if both sides were null.
    EXPECT_NE(dm->morvi_erp.attachmentHandle(), nullptr);
    EXPECT_EQ(lines.value(QStringLiteral("$none")), pointer_text(nullptr));
    // The four lines the library asks for come first in their own order, then the answers it
    // added; "$lines" doesn't list itself.
    EXPECT_EQ(lines.value(QStringLiteral("$lines")), QStringLiteral("bill_no,cust_no,!morvi_erp,!no_such_component,$att,$none"));
}

TEST_F(Extend, PluginVersionRefusedBeforeAnyQuestion)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Textend_rec* e = extension(f, QStringLiteral("09"), QStringLiteral("dll"), plugin("badversion"));
    // With interactive on, a run would normally begin with a question. Exactly one message, of
    // kind Error, shows that the version was checked before anything was asked.
    e->interactive = true;
    EXPECT_FALSE(f->exec_extend_dll(e));
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Error);
}

TEST_F(Extend, PluginNumbering)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The current row matters: its customer C001 is what turns into the expected number PX-C001.
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    TField_property_rec* no = f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"));
    rv::Field* field = f->dbc_m->findField(QStringLiteral("DOC_NO"));
    struct Case {
        const char* library;
        const char* number; // empty: raises
        const char* error;
    };
    const Case cases[] = {
        // The line named like the field, from the row's cust_no.
        {"full", "PX-C001", ""},
        {"resulterror", "", "结果步骤出错"},
        {"missing.so", "", "无法加载插件 missing.so"},
        {"../full", "", "插件名称无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // A dot decides: "full" has none and becomes rv_fx_full.so through plugin(), while
        // "missing.so" and "../full" contain one and are used unchanged.
        const QString lib = QString::fromLatin1(c.library).contains(u'.') ? QString::fromLatin1(c.library)
                                                                           : plugin(c.library);
        no->options = std::make_unique<QStringList>(
            QStringList{QStringLiteral("unique_type=dll"), QStringLiteral("unique_data=") + lib});
        // Both start empty for each case. When get_unique_no raises, number keeps its empty value
        // and error gets the text, so one pair of checks serves success and failure alike.
        QString number, error;
        try {
            number = f->get_unique_no(no, field);
        } catch (const std::exception& e) {
            error = rv::error_text(e);
        }
        EXPECT_EQ(number, QString::fromUtf8(c.number)) << error.toStdString();
        EXPECT_TRUE(*c.error ? error.startsWith(QString::fromUtf8(c.error)) : error.isEmpty()) << error.toStdString();
    }
}

// --- procedures, statements and programs ---------------------------------------------

TEST_F(Extend, RowModeRunsOncePerSelectedRowWithoutQuestionOrLog)
{
    // Inserted before the form is opened, so that its first query already loads them and at least
    // three rows can be selected.
    for (const char* no : {"SO269001", "SO269002"})
        erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_M (DOC_NO, CUST_NO, COMPANY) VALUES ('%1', 'C001', 'DEMO')")
                     .arg(QString::fromLatin1(no)));
    add_procedure(QStringLiteral("p_fx_row"),
                  QStringLiteral("create procedure p_fx_row (@doc_no varchar(20)) as "
                                 "insert into ext_log (doc_no) values (@doc_no)"));
    // The level stays the same for both halves of the test. The ordinary run at the end writes one
    // log row at this level, so the zero for the row mode comes from the mode and not from the
    // level.
    cur_log_level = 3;
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_GE(f->dbc_m->recordCount(), 3);
    Textend_rec* e = extension(f, QStringLiteral("02"), QStringLiteral("prc"), QStringLiteral("p_fx_row"),
                               {QStringLiteral("exec_type=row")});
    // Question and form are both switched on deliberately: with several rows selected the row mode
    // must pass over them, and rec has to stay empty.
    e->interactive = true;
    e->show_form = true;
    rv::GridView* view = TF_dbchild::grid_view(table(f, "01")->grid);
    ASSERT_NE(view, nullptr);
    // The second argument adds to the selection. It is false for row 0, which starts a new
    // selection, and true for rows 1 and 2, which extend it to three.
    for (int row = 0; row < 3; ++row)
        view->selectRow(row, row > 0);
    ASSERT_EQ(view->selectedRecNos().size(), 3u);
    EXPECT_TRUE(f->run_extend(QStringLiteral("02")));
    EXPECT_EQ(ext_rows(), 3);
    // Three different numbers show that each run took its parameter from its own row; three runs
    // on the current row would also give three rows, but only one number.
    EXPECT_EQ(erp_count(QStringLiteral("SELECT COUNT(DISTINCT DOC_NO) FROM EXT_LOG")), 3);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(extend_logs(), 0);

    // One selected row: the ordinary run, asked and logged.
    view->selectRow(0, false);
    e->show_form = false;
    rec.answers = {rv::msg::Result::Yes};
    EXPECT_TRUE(f->run_extend(QStringLiteral("02")));
    // The three rows of the first run are still there, so one more run makes four.
    EXPECT_EQ(ext_rows(), 4);
    EXPECT_EQ(extend_logs(), 1);
}

TEST_F(Extend, ProcedureOutcomes)
{
    // The insert comes before the failure is reported, so an empty EXT_LOG afterwards proves a
    // rollback and not merely a run that never started. With no @return_data set, the general
    // failure text is shown.
    add_procedure(QStringLiteral("p_fx_fail"),
                  QStringLiteral("create procedure p_fx_fail (@doc_no varchar(20), @return_succ varchar(10) output, "
                                 "@return_data varchar(100) output) as "
                                 "insert into ext_log (doc_no) values (@doc_no) "
                                 "set @return_succ = 'no'"));
    // Here the procedure gives its own text in @return_data, and that text is shown in place of
    // the general one.
    add_procedure(QStringLiteral("p_fx_msg"),
                  QStringLiteral("create procedure p_fx_msg (@doc_no varchar(20), @return_succ varchar(10) output, "
                                 "@return_data varchar(100) output) as "
                                 "insert into ext_log (doc_no) values (@doc_no) "
                                 "set @return_succ = 'x' set @return_data = '库存不足'"));
    // Has no output parameters at all: an ordinary run takes that as success, an audit run as
    // failure, since nothing reported "succ".
    add_procedure(QStringLiteral("p_fx_plain"),
                  QStringLiteral("create procedure p_fx_plain (@doc_no varchar(20)) as "
                                 "insert into ext_log (doc_no) values (@doc_no)"));
    add_procedure(QStringLiteral("p_fx_raise"),
                  QStringLiteral("create procedure p_fx_raise (@doc_no varchar(20), @return_data varchar(100) output) "
                                 "as insert into ext_log (doc_no) values (@doc_no) "
                                 "set @return_data = '请检查' raiserror('出错了', 16, 1)"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    struct Case {
        const char* procedure;
        const char* kind; // "check": an audit run
        bool result;
        qint64 rows;       // EXT_LOG rows afterwards
        const char* shown; // the error shown (empty on success)
    };
    const Case cases[] = {
        // A reported failure undoes the procedure's work.
        {"p_fx_fail", "", false, 0, "执行过程失败"},
        {"p_fx_msg", "", false, 0, "库存不足"},
        {"p_fx_plain", "", true, 1, ""},
        // An audit step must report "succ".
        {"p_fx_plain", "check", false, 0, "执行过程失败"},
        {"p_fx_raise", "", false, 0, "出错了"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.procedure) + " " + c.kind);
        // Emptied for each case, so the expected row counts stand alone and don't add up over the
        // loop.
        erp_exec(QStringLiteral("DELETE FROM EXT_LOG"));
        Textend_rec* e = extension(f, QStringLiteral("02"), QStringLiteral("prc"), QString::fromLatin1(c.procedure));
        // Set in every case, also back to empty, because extension() doesn't reset it; otherwise
        // the "check" of the fourth case could still hold for the fifth.
        e->kind = QString::fromLatin1(c.kind);
        rec.calls.clear();
        EXPECT_EQ(f->exec_extend_prc(e), c.result);
        EXPECT_EQ(ext_rows(), c.rows);
        if (*c.shown) {
            ASSERT_EQ(rec.calls.size(), 1) << rec.texts().join(u'|').toStdString();
            EXPECT_TRUE(rec.calls[0].text.contains(QString::fromUtf8(c.shown))) << rec.calls[0].text.toStdString();
        } else {
            EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        }
    }
    // The error of a raising procedure carries its @return_data.
    Textend_rec* e = extension(f, QStringLiteral("02"), QStringLiteral("prc"), QStringLiteral("p_fx_raise"));
    rec.calls.clear();
    EXPECT_FALSE(f->exec_extend_prc(e));
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls[0].text.contains(QStringLiteral("参考信息:请检查"))) << rec.calls[0].text.toStdString();
}

TEST_F(Extend, CancelToTheQuestionRunsNothingButLogs)
{
    add_procedure(QStringLiteral("p_fx_plain"),
                  QStringLiteral("create procedure p_fx_plain (@doc_no varchar(20)) as "
                                 "insert into ext_log (doc_no) values (@doc_no)"));
    cur_log_level = 2;
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Textend_rec* e = extension(f, QStringLiteral("02"), QStringLiteral("prc"), QStringLiteral("p_fx_plain"));
    e->interactive = true;
    rec.answers = {rv::msg::Result::No};
    EXPECT_FALSE(f->run_extend(QStringLiteral("02")));
    // One message means the question alone: after No there is neither a result nor an error to
    // show. The attempt is still logged, as the count below requires.
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_EQ(rec.calls[0].text, lang_msg(QStringLiteral("opr_ask")));
    EXPECT_EQ(ext_rows(), 0);
    EXPECT_EQ(extend_logs(), 1);

    // Yes runs it and reports the time.
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    EXPECT_TRUE(f->run_extend(QStringLiteral("02")));
    EXPECT_EQ(ext_rows(), 1);
    // The question comes first, the report second. The report is compared as a whole, so the run
    // has to finish within a time shown as 0.
    ASSERT_EQ(rec.calls.size(), 2);
    EXPECT_EQ(rec.calls[1].text, lang_msg(QStringLiteral("opr_succ")) + QStringLiteral("\n")
                                     + lang_msg(QStringLiteral("opr_time")) + QStringLiteral(": 0"));
}

TEST_F(Extend, DemoOrderExtensions)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, QStringLiteral("SO260001")));
    // Four extensions; more than three, so all four are items of the order's menu.
    auto* menu = qobject_cast<QMenu*>(table(f, "01")->assist_menu.get());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->objectName();
    EXPECT_EQ(items, (QStringList{QStringLiteral("P_01"), QStringLiteral("P_02"), QStringLiteral("P_03"),
                                  QStringLiteral("P_04")}));

    // A right click on a row of the order's grid opens that menu.
    {
        rv::GridView* view = TF_dbchild::grid_view(table(f, "01")->grid);
        ASSERT_NE(view, nullptr);
        // A widget counts as visible only when its ancestors are shown and its tab page is the
        // current one. The cell rectangle used for the click also depends on a real size and
        // layout.
        host.resize(900, 600);
        f->resize(900, 600);
        host.show();
        f->show();
        f->findChild<QTabWidget*>(QStringLiteral("pgctrl_M"))->setCurrentIndex(0);
        ASSERT_TRUE(view->tableView()->isVisible());
        QTableView* grid = view->tableView();
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, cell.center());
        // A simulated mouse click delivers only press and release. The context menu event normally
        // comes from the window system, so it is sent by hand with both the local and the global
        // position.
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(grid->viewport(), &menu_event);
        // The order's grid has the selection popup: the order's own
        // commands are its first items.
        QMenu* shown = menu->isVisible() ? menu : f->p_select;
        EXPECT_TRUE(shown->isVisible());
        ASSERT_GE(shown->actions().size(), 4);
        EXPECT_EQ(shown->actions()[0]->objectName(), QStringLiteral("P_01"));
        EXPECT_EQ(shown->actions()[3]->objectName(), QStringLiteral("P_04"));
        // An open popup holds mouse and keyboard input, so it is closed before the commands are
        // run.
        shown->hide();
    }

    // 01: the procedure totals the order; 02: the statement marks it.
    rec.answers = {rv::msg::Result::Yes};
    // Triggering the action tests the way from the menu item to the extension; the later runs call
    // run_extend directly.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(erp_count(QStringLiteral("SELECT COUNT(*) FROM DEMO_ORDER_M WHERE DOC_NO='SO260001' AND "
                                         "MEMO_TIP STARTING WITH '合计'"))
                == 1)
        << rec.texts().join(u'|').toStdString();
    rec.calls.clear();
    EXPECT_TRUE(f->run_extend(QStringLiteral("02")));
    EXPECT_EQ(erp_count(QStringLiteral("SELECT COUNT(*) FROM DEMO_ORDER_M WHERE DOC_NO='SO260001' AND "
                                       "MEMO_TIP='已处理'")),
              1)
        << rec.texts().join(u'|').toStdString();
    // Counts over all orders: together with the check above, the single hit proves that the
    // statement marked this order and no other.
    EXPECT_EQ(erp_count(QStringLiteral("SELECT COUNT(*) FROM DEMO_ORDER_M WHERE MEMO_TIP='已处理'")), 1);
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls[0].text.startsWith(lang_msg(QStringLiteral("opr_succ"))));

    // An order without lines: the procedure's own message, nothing changed.
    erp_exec(QStringLiteral("INSERT INTO DEMO_ORDER_M (DOC_NO, CUST_NO, COMPANY) VALUES ('SO269009', 'C001', 'DEMO')"));
    // The row was inserted behind the form's back, so the form must read its data again before
    // go_to can find it.
    f->data_refresh();
    ASSERT_TRUE(go_to(f, QStringLiteral("SO269009")));
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    EXPECT_FALSE(f->run_extend(QStringLiteral("01")));
    EXPECT_TRUE(rec.texts().join(u'|').contains(QStringLiteral("没有明细"))) << rec.texts().join(u'|').toStdString();
}

TEST_F(Extend, ProgramsOpenedByExtensions)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Textend_rec* e = extension(f, QStringLiteral("03"), QStringLiteral("obj"), QStringLiteral("TF_no_such_form"));
    QString error;
    try {
        // The return value doesn't matter here, since an unknown class must raise. If nothing were
        // raised, error would stay empty and the comparison below would fail.
        f->run_extend(QStringLiteral("03"));
    } catch (const std::exception& x) {
        error = rv::error_text(x);
    }
    EXPECT_EQ(error, lang_msg(QStringLiteral("form_noclass")) + QStringLiteral(":TF_no_such_form"));

    // A class without program: a window of its own owned by the form.
    e->prc_nm = QString::fromLatin1(demo_dbform_class);
    EXPECT_TRUE(f->run_extend(QStringLiteral("03")));
    TF_child* opened = nullptr;
    // findChildren searches the whole tree, which can include forms embedded in this one; isWindow
    // picks out the one with a window of its own.
    for (TF_child* c : f->findChildren<TF_child*>())
        if (c->isWindow())
            opened = c;
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(opened->windowFlags() & Qt::WindowStaysOnTopHint);
    // The window is a child of the form. Deleting it here takes it out of its parent, so the form
    // won't delete it a second time.
    delete opened;
}

// --- the runners and the assist menus ------------------------------------------------

TEST_F(Extend, AssistValuesReachTheTargetForm)
{
    // Returns through an output parameter the same maximum that the statement below returns as a
    // column, so the two ways can be checked against each other.
    add_procedure(QStringLiteral("p_fx_item"),
                  QStringLiteral("create procedure p_fx_item (@doc_no varchar(20), @item varchar(20) output) as "
                                 "select @item = max(item_no) from demo_order_d where doc_no = @doc_no"));
    TF_dbchild* order = order_form();
    ASSERT_NE(order, nullptr);
    ASSERT_TRUE(go_to(order, QStringLiteral("SO260001")));
    // The demo's assist item of the detail.
    auto* menu = qobject_cast<QMenu*>(table(order, "02")->assist_menu.get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* item = menu->actions()[0];
    EXPECT_EQ(item->text(), QStringLiteral("查看产品资料"));
    // This text is also the key under which get_ass_rec finds the item's definition below.
    EXPECT_EQ(item->statusTip(), QStringLiteral("01_02"));
    EXPECT_EQ(item->objectName(), QStringLiteral("P_201_01_02"));
    EXPECT_EQ(item->property("tag").toInt(), 102);
    Tass_rec* ass = order->get_ass_rec(QStringLiteral("01_02"));
    ASSERT_NE(ass, nullptr);
    EXPECT_EQ(ass->limit_params, QStringLiteral("item_no"));

    // The statements' values, named "#" + column or output parameter.
    rv::Dataset* lines = detail(order);
    std::unique_ptr<rv::Dataset> sel = order->open_sql_with_fields(
        QStringLiteral("create procedure q (@doc_no varchar(20)) as "
                       "select max(item_no) as top_item from demo_order_d where doc_no = @doc_no"), order->dbc_m);
    ASSERT_NE(sel, nullptr);
    sel->first();
    const QString top = sel->findField(QStringLiteral("top_item"))->asString().trimmed();
    EXPECT_FALSE(top.isEmpty());
    const rv::db::Params out = order->exec_prc_with_fields(QStringLiteral("p_fx_item"), order->dbc_m);
    ASSERT_NE(out.find(QStringLiteral("@item")), nullptr);
    EXPECT_EQ(out.find(QStringLiteral("@item"))->asString().trimmed(), top);

    TF_dbchild* items = open_form(program(QStringLiteral("102")));
    ASSERT_NE(items, nullptr);
    // With at least three items loaded at the start, a later count of one shows that the limit was
    // applied.
    ASSERT_GE(items->dbc_m->recordCount(), 3);
    struct Case {
        const char* mapping;
        QStringList values;
        const char* item; // the one row the item file shows; empty: closed
    };
    // The mapping reads the line's current row through assist_fields, so the position is fixed
    // before the expected item is noted.
    lines->first();
    const QString line_item = lines->findField(QStringLiteral("ITEM_NO"))->asString().trimmed();
    const Case cases[] = {
        // The line's own item by name.
        {"item_no", {}, ""},
        // A "#" value of a statement.
        {"item_no=#top_item", {QStringLiteral("#top_item=P003")}, "P003"},
        // Nothing usable: the form stays closed.
        {"item_no=#none", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        Tass_rec a;
        a.key = QStringLiteral("01_02");
        a.limit_params = QString::fromLatin1(c.mapping);
        // A global pointer that requery_with relies on for the line's fields, so it has to be set
        // before the call.
        assist_fields = lines;
        items->requery_with(&a, nullptr, c.values);
        // The plain "item_no" case also has an empty item in the table, but expects the line's own
        // item, known only at run time. For "item_no=#none" the expected text stays empty, which
        // means closed.
        const QString expected = *c.item ? QString::fromLatin1(c.item)
                                 : QString::fromLatin1(c.mapping) == QLatin1String("item_no") ? line_item
                                                                                               : QString();
        if (expected.isEmpty()) {
            // The case before this one left the data set open with one row, so an inactive data
            // set here shows that it was actually closed.
            EXPECT_FALSE(items->dbc_m->active());
        } else {
            ASSERT_TRUE(items->dbc_m->active());
            ASSERT_EQ(items->dbc_m->recordCount(), 1);
            EXPECT_EQ(items->dbc_m->findField(QStringLiteral("ITEM_NO"))->asString().trimmed(), expected);
        }
    }
    // The lines belong to the order form, which TearDown deletes; without the reset the global
    // would go on pointing at a destroyed data set.
    assist_fields = nullptr;
}

} // namespace
