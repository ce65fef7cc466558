// The report chooser on the demo's sales order: its lists from the table's
// report settings or the program's report query, the repeated names that
// stop a list, the order that follows a report's name, the query each
// report prints with, the user's own report files inside the report folder
// only, and the files remembered per program.

#include "installed_forms.h"

#include "forms/report_set.h"

#include "core/helpers.h"
#include "platform/report/file_choice.h"
#include "platform/report/preview.h"
#include "platform/report/print_dialog.h"
#include "platform/report/report.h"
#include "report/install.h"
#include "platform/sys/text_util.h"
#include "support/child_test.h"
#include "support/peak_memory.h"
#include "support/picture_reports.h"
#include "support/bounded_child.h"
#include "support/x_display.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using namespace rv::report;

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A report file whose title names it, over the master data.
void write_report(const QString& path, const QString& title)
{
    TRMReport r;
    auto band = std::make_unique<Band>(BandType::ReportTitle);
    band->name = QStringLiteral("Title");
    band->height = 30;
    auto memo = std::make_unique<MemoView>();
    memo->name = QStringLiteral("T");
    memo->rect = QRectF(0, 0, 400, 24);
    memo->memo = QStringList{title};
    band->addView(std::move(memo));
    r.design().addBand(std::move(band));
    r.saveToFile(path);
}

class ReportSet : public formstest::InstalledForms {
protected:
    void SetUp() override
    {
        InstalledForms::SetUp();
        report_path = demo->path(QStringLiteral("report")) + u'/';
        ini_path = ini_dir.path() + u'/';
        QFile::remove(ini_path + QStringLiteral("rept_other_list.ini"));
        for (const char* n : {"so_a", "so_b", "my_own"})
            write_report(report_path + S(n) + QStringLiteral(".rmf"), S(n));
        write_report(other.filePath(QStringLiteral("outside.rmf")), S("outside"));
    }
    void TearDown() override
    {
        set_file_choice_hook({});
        InstalledForms::TearDown();
    }

    TF_dbchild* order_form(const QStringList& data = {})
    {
        TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class), data));
        if (f && f->dbc_m->active())
            f->dbc_m->first();
        return f;
    }
    Ttable_property_rec* table_of(TF_dbchild* f, const char* files, const char* queries = "",
                                  const char* orders = "", const char* groups = "")
    {
        Ttable_property_rec* t = f->get_table_property(QStringLiteral("01"));
        t->report_filename = S(files);
        t->report_sqltext = S(queries);
        t->report_order = S(orders);
        t->report_group = S(groups);
        t->cur_report_order.clear();
        t->cur_report_group.clear();
        return t;
    }

    // What one press of "打印" showed: the report file and the text of the
    // master query ("" when the master data was the form's own).
    struct Printed {
        QString file;
        QString sql;
    };
    Printed press_print(TF_report_set& d)
    {
        Printed out;
        dm->dbs_print.close();
        dm->dbs_print.setSql(QString());
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* p = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
                poll.stop();
                out.file = QFileInfo(p->report().fileName()).fileName();
                p->close();
            }
        });
        poll.start();
        d.bt_print->click();
        poll.stop();
        out.sql = dm->dbs_print.sql().simplified();
        return out;
    }

    QTemporaryDir other;
};

} // namespace

TEST_F(ReportSet, ListsFromTheTableSettingsAndTheirRepeatedNames)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    const struct {
        const char* name;
        const char* files;
        const char* orders;
        const char* groups;
        QStringList reports, order_items, group_items;
        QStringList messages;
    } cases[] = {
        {"a plain file and a named one", "so_a.rmf;送货单=so_b.rmf", "", "",
         {S("默认报表"), S("送货单")}, {S("")}, {S("")}, {}},
        {"repeated report name", "甲=so_a.rmf;甲=so_b.rmf;乙=so_b.rmf", "", "",
         {S("甲")}, {S("")}, {S("")}, {S("报表名称重复")}},
        {"repeated order stops the rest", "so_a.rmf", "按单号=DOC_NO;按客户=CUST_NO;按单号=DOC_DATE;按日期=DOC_DATE",
         "", {S("默认报表")}, {S(""), S("按单号"), S("按客户")}, {S("")}, {S("排序方式重复")}},
        {"an unnamed order and groups", "so_a.rmf", "DOC_NO;按客户=CUST_NO", "CUST_NO;按币别=CUR_NO",
         {S("默认报表")}, {S(""), S("默认排序"), S("按客户")}, {S(""), S("默认分组"), S("按币别")}, {}},
        {"repeated group", "so_a.rmf", "", "甲=CUST_NO;甲=CUR_NO", {S("默认报表")}, {S("")}, {S(""), S("甲")},
         {S("分组方式重复")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        TF_report_set d(f, table_of(f, c.files, "", c.orders, c.groups), f);
        EXPECT_EQ(items(d.cmb_report_name), c.reports);
        EXPECT_EQ(items(d.cmb_order_style), c.order_items);
        EXPECT_EQ(items(d.cmb_group_style), c.group_items);
        EXPECT_EQ(rec.texts(), c.messages);
        EXPECT_EQ(d.windowTitle(), S("报表格式"));
    }
}

TEST_F(ReportSet, CurrentChoicesAndTheOrderNamedLikeTheReport)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* t = table_of(f, "so_b.rmf", "", "按单号=DOC_NO;送货单=CUST_NO", "按客户=CUST_NO;按币别=CUR_NO");
    t->cur_report_order = S("DOC_NO");
    t->cur_report_group = S("CUR_NO");
    {
        TF_report_set d(f, t, f);
        EXPECT_EQ(d.cmb_report_name->currentText(), S("默认报表")); // the table's own file
        EXPECT_EQ(d.cmb_order_style->currentText(), S("按单号"));
        EXPECT_EQ(d.cmb_group_style->currentText(), S("按币别"));
    }
    t = table_of(f, "so_a.rmf;送货单=so_b.rmf", "", "按单号=DOC_NO;送货单=CUST_NO");
    TF_report_set d(f, t, f);
    EXPECT_EQ(d.cmb_report_name->currentText(), S("默认报表"));
    EXPECT_EQ(d.cmb_order_style->currentText(), S(""));
    d.cmb_report_name->setCurrentIndex(1);
    EXPECT_EQ(d.cmb_order_style->currentText(), S("送货单"));
    // A report without an order of its name leaves the order alone.
    d.cmb_report_name->setCurrentIndex(0);
    EXPECT_EQ(d.cmb_order_style->currentText(), S("送货单"));
}

TEST_F(ReportSet, EachReportPrintsWithItsFileQueryAndOrder)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    const QString q1 = S("SELECT * FROM DEMO_ORDER_M WHERE 1=1");
    const QString q2 = S("SELECT * FROM DEMO_ORDER_M WHERE CUST_NO='C001'");
    const struct {
        const char* name;
        const char* queries;
        int report;
        const char* order;
        QString file;
        QString sql;
    } cases[] = {
        {"one unnamed query serves the default report", "SELECT * FROM DEMO_ORDER_M WHERE 1=1", 0, "", S("so_a.rmf"),
         q1},
        {"and the named one", "SELECT * FROM DEMO_ORDER_M WHERE 1=1", 1, "", S("so_b.rmf"), q1},
        {"two named queries: the default's", "默认报表=SELECT * FROM DEMO_ORDER_M WHERE 1=1;送货单=SELECT * FROM "
                                             "DEMO_ORDER_M WHERE CUST_NO='C001'",
         0, "", S("so_a.rmf"), q1},
        {"two named queries: its own", "默认报表=SELECT * FROM DEMO_ORDER_M WHERE 1=1;送货单=SELECT * FROM "
                                        "DEMO_ORDER_M WHERE CUST_NO='C001'",
         1, "", S("so_b.rmf"), q2},
        {"a query naming another's", "默认报表=SELECT * FROM DEMO_ORDER_M WHERE CUST_NO='C001';送货单=默认报表", 1, "",
         S("so_b.rmf"), q2},
        {"the order chosen goes after the query", "SELECT * FROM DEMO_ORDER_M WHERE 1=1", 0, "按客户", S("so_a.rmf"),
         q1 + S(" ORDER BY CUST_NO")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.calls.clear();
        TF_report_set d(f, table_of(f, "so_a.rmf;送货单=so_b.rmf", c.queries, "按客户=ORDER BY CUST_NO"), f);
        d.cmb_report_name->setCurrentIndex(c.report);
        d.cmb_order_style->setCurrentIndex(d.cmb_order_style->findText(S(c.order)));
        const Printed p = press_print(d);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.sql, c.sql);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        // The dialog stays open for the next print; the form's table keeps
        // its own settings.
        EXPECT_EQ(f->get_table_property(S("01"))->report_sqltext, S(c.queries));
    }
}

TEST_F(ReportSet, ReportsFromTheProgramsReportQuery)
{
    // First column the name, second the file: without "." the ".rmf" is
    // added; an empty name is the file's; the table's row feeds parameters.
    TF_dbchild* f = order_form(
        {S("rpt_file_with_sql=select cast(:DOC_NO as varchar(20)), cast('so_b' as varchar(20)) from rdb$database "
           "union all select cast('' as varchar(20)), cast('so_a.rmf' as varchar(20)) from rdb$database")});
    ASSERT_NE(f, nullptr);
    const QString doc = f->dbc_m->fieldByName(S("DOC_NO"))->asString().trimmed();
    TF_report_set d(f, table_of(f, "ignored.rmf"), f);
    EXPECT_EQ(d.reports, (QStringList{doc + S("=so_b.rmf"), S("so_a=so_a.rmf")}));
    EXPECT_EQ(items(d.cmb_report_name), (QStringList{doc, S("so_a")}));
    EXPECT_EQ(press_print(d).file, S("so_b.rmf"));

    // A query that is not a plain read leaves the dialog empty: refused by
    // the guard, or (in lower case, which the guard lets pass) failing in a
    // read-only transaction, the rows untouched.
    const int orders = dm->morvi_erp.scalar(S("select count(*) from demo_order_m")).toInt();
    ASSERT_GT(orders, 0);
    for (const char* sql : {"DELETE FROM DEMO_ORDER_M", "delete from demo_order_m"}) {
        SCOPED_TRACE(sql);
        rec.calls.clear();
        TF_dbchild* g = order_form({S("rpt_file_with_sql=") + S(sql)});
        ASSERT_NE(g, nullptr);
        TF_report_set e(g, table_of(g, "so_a.rmf"), g);
        EXPECT_TRUE(e.reports.isEmpty());
        EXPECT_EQ(e.cmb_report_name->count(), 0);
        EXPECT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(dm->morvi_erp.scalar(S("select count(*) from demo_order_m")).toInt(), orders);
    }
}

TEST_F(ReportSet, OwnReportFilesOnlyFromTheReportFolderAndRemembered)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    QString chosen;
    set_file_choice_hook([&](bool, const QString&, const QString&, QString*) { return chosen; });
    {
        TF_report_set d(f, table_of(f, "so_a.rmf"), f);
        d.show();
        EXPECT_EQ(d.cmb_report_other->count(), 0);
        // Outside the folder: the warning naming the folder, nothing added.
        chosen = other.filePath(QStringLiteral("outside.rmf"));
        d.btn_open->click();
        EXPECT_EQ(rec.texts(), QStringList{S("所选的报表不在当前报表目录下,请移到当前报表目录下:\n") + report_path});
        EXPECT_EQ(d.cmb_report_other->count(), 0);
        // Inside: added once and chosen; printing takes that file.
        rec.calls.clear();
        chosen = report_path + QStringLiteral("my_own.rmf");
        d.btn_open->click();
        d.btn_open->click();
        EXPECT_EQ(items(d.cmb_report_other), QStringList{S("my_own")});
        EXPECT_EQ(d.cmb_report_other->currentText(), S("my_own"));
        EXPECT_EQ(press_print(d).file, S("my_own.rmf"));
        // A typed name outside the folder: the warning, nothing printed.
        d.cmb_report_other->setEditText(other.filePath(QStringLiteral("outside")));
        EXPECT_EQ(press_print(d).file, QString());
        EXPECT_EQ(rec.texts(), QStringList{S("所选的报表不在当前报表目录下,请移到当前报表目录下:\n") + report_path});
        rec.calls.clear();
        d.cmb_report_other->setEditText(S("../") + QFileInfo(other.path()).fileName() + S("/outside"));
        EXPECT_NE(press_print(d).file, S("outside.rmf"));
        d.cmb_report_other->setEditText(S("my_own"));
        d.close();
    }
    rv::IniFile ini(ini_path + QStringLiteral("rept_other_list.ini"));
    EXPECT_EQ(ini.readSection(S("201")), QStringList{S("my_own")});
    // The next dialog of the program offers it again.
    TF_report_set d(f, table_of(f, "so_a.rmf"), f);
    d.show();
    EXPECT_EQ(items(d.cmb_report_other), QStringList{S("my_own")});
    EXPECT_EQ(d.cmb_report_other->currentText(), S(""));
}

// The own report chosen in the chooser that 打印 opened is offered again
// however the user leaves the chooser: its 关闭, the Esc key, the window's
// close button.
TEST_F(ReportSet, OwnReportRememberedHoweverTheChooserIsLeft)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    set_file_choice_hook(
        [this](bool, const QString&, const QString&, QString*) { return report_path + S("my_own.rmf"); });
    const QString list = ini_path + QStringLiteral("rept_other_list.ini");
    struct Way {
        const char* name;
        std::function<void(TF_report_set&)> leave;
    };
    const Way ways[] = {
        {"关闭", [](TF_report_set& d) { QTest::mouseClick(d.bt_cancel, Qt::LeftButton); }},
        {"Esc",
         [](TF_report_set& d) {
             QWidget* focus = QApplication::focusWidget();
             QTest::keyClick(focus && d.isAncestorOf(focus) ? focus : &d, Qt::Key_Escape);
         }},
        {"window close", [](TF_report_set& d) { d.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QFile::remove(list);
        QStringList offered;
        bool left = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<TF_report_set*>(QApplication::activeModalWidget());
            if (!d || left)
                return;
            left = true;
            poll.stop();
            offered = items(d->cmb_report_other);
            QTest::mouseClick(d->btn_open, Qt::LeftButton);
            way.leave(*d);
        });
        poll.start();
        table_of(f, "so_a.rmf;乙=so_b.rmf")->show_report_set = true;
        f->data_print();
        poll.stop();
        ASSERT_TRUE(left);
        EXPECT_EQ(offered, QStringList());
        EXPECT_EQ(rv::IniFile(list).readSection(S("201")), QStringList{S("my_own")});
    }
}

// Enter in the chooser prints, with the format picked by the keys; the
// file dialog of "..." opens only by its own button.
TEST_F(ReportSet, EnterPrintsTheFormatChosenByKeys)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    int dialogs = 0;
    set_file_choice_hook([&](bool, const QString&, const QString&, QString*) {
        ++dialogs;
        return QString();
    });
    QStringList printed;
    bool pressed = false;
    int focus_waits = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* p = qobject_cast<PreviewWindow*>(w)) {
            printed << QFileInfo(p->report().fileName()).fileName();
            p->close();
        } else if (auto* d = qobject_cast<TF_report_set*>(w)) {
            if (pressed) {
                d->close();
                return;
            }
            // The format list takes the focus once the dialog is active,
            // which a busy machine may show a few turns later: waited for,
            // within a bound.
            if (QApplication::focusWidget() != d->cmb_report_name && ++focus_waits < 1000)
                return;
            pressed = true;
            // The format list has the focus: Down picks "乙", then Enter,
            // sent after this turn so that the timer can answer the preview.
            QWidget* focus = QApplication::focusWidget();
            EXPECT_EQ(focus, d->cmb_report_name);
            QTest::keyClick(d->cmb_report_name, Qt::Key_Down);
            EXPECT_EQ(d->cmb_report_name->currentText(), S("乙"));
            QTimer::singleShot(0, d, [d] { QTest::keyClick(d->cmb_report_name, Qt::Key_Return); });
        }
    });
    table_of(f, "so_a.rmf;乙=so_b.rmf")->show_report_set = true;
    poll.start();
    f->data_print();
    poll.stop();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(printed, QStringList{S("so_b.rmf")});
}

namespace {

QString run_tool(const QString& program, const QStringList& args)
{
    const testsupport::Ran r = testsupport::run_bounded(program, args, program);
    EXPECT_TRUE(r.ended) << r.failure.toStdString();
    return r.out;
}

} // namespace

// The demo as installed: the sales order's print command opens the chooser
// with the demo's two formats and orders; the order format printed to a PDF
// file shows the current order only, with its lines and totals, in texts a
// reader can search, and its number as QR code and Code 128 that a reader
// decodes; the print dialog offers the order's copies and the file holds
// them; the print is recorded and counted on that order.
TEST_F(ReportSet, DemoOrderReportPrintsCodesAndTotals)
{
    install_report();
    // SO01 prints checked orders only; the demo leaves SO260001 unchecked.
    erp_exec(S("update demo_order_m set checked = 'Y' where doc_no = 'SO260001'"));
    erp_exec(S("update demo_order_m set copies = 2 where doc_no = 'SO260001'"));
    TF_dbchild* f = order_form({S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO"), S("print_num=PRT_NUM")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QFileInfo::exists(report_path + S("so_order.rmf")));
    lists->load_bill_types();
    erp_exec(S("update demo_order_m set prt_num = 0"));
    sys_exec(S("delete from p_print"));
    set_active_report_form([f] { return static_cast<Treport_form*>(f); });
    // The order report prints its checker through the report functions.
    register_report_functions();
    const QString pdf = ini_dir.filePath(S("demo_order.pdf"));
    int copies = 0;
    PrintDialog::setExecHook([pdf, &copies](PrintDialog& d) {
        copies = d.spn_copies->value();
        d.cmb_printer->setCurrentIndex(d.cmb_printer->findText(PrintDialog::pdfEntryText()));
        d.edt_file->setText(pdf);
        d.bt_ok->click();
        return d.result();
    });
    QStringList reports, orders;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* p = qobject_cast<PreviewWindow*>(w)) {
            p->printCommand();
            p->close();
        } else if (auto* d = qobject_cast<TF_report_set*>(w)) {
            if (reports.isEmpty()) {
                reports = items(d->cmb_report_name);
                orders = items(d->cmb_order_style);
                d->cmb_report_name->setCurrentIndex(0);
                d->cmb_order_style->setCurrentIndex(d->cmb_order_style->findText(S("按单号")));
                // Queued: the preview runs outside this timer's slot, so
                // the timer can answer it.
                QMetaObject::invokeMethod(d->bt_print, &QPushButton::click, Qt::QueuedConnection);
            } else {
                d->close();
            }
        }
    });
    poll.start();
    f->data_print();
    poll.stop();
    PrintDialog::setExecHook({});
    set_active_report_form({});
    unregister_report_functions();

    EXPECT_EQ(reports, (QStringList{S("默认报表"), S("送货单")}));
    EXPECT_EQ(orders, (QStringList{S(""), S("按单号"), S("按客户")}));
    ASSERT_TRUE(QFileInfo::exists(pdf)) << rec.texts().join(u'|').toStdString();
    const QString text = run_tool(S("pdftotext"), {S("-layout"), pdf, S("-")});
    for (const char* s : {"销售订单", "订单号: SO260001", "订单日期: ", "客户编号: C001", "P002", "3,200.00",
                          "共 2 行", "合计金额: 4,920.00", "合计税额: 566.02", "打印日期: "})
        EXPECT_EQ(text.count(S(s)), 2) << s << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(S("SO260002"))) << text.toStdString();
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(text.count(u'\f'), 2); // one page, two copies
    const QString prefix = ini_dir.filePath(S("page"));
    run_tool(S("pdftoppm"), {S("-r"), S("200"), S("-png"), pdf, prefix});
    QStringList codes;
    for (const QString& png : QDir(ini_dir.path()).entryList({S("page*.png")}))
        codes << run_tool(S("zbarimg"), {S("-q"), ini_dir.filePath(png)}).split(u'\n', Qt::SkipEmptyParts);
    codes.sort();
    EXPECT_EQ(codes, (QStringList{S("CODE-128:SO260001"), S("CODE-128:SO260001"), S("QR-Code:SO260001"),
                                  S("QR-Code:SO260001")}));
    // The print is recorded and counted on the order that was current.
    EXPECT_EQ(dm->morvi_sys.scalar(S("select count(*) from p_print where bill_no='SO260001'")).toInt(), 1);
    EXPECT_EQ(dm->morvi_erp.scalar(S("select prt_num from demo_order_m where doc_no='SO260001'")).toInt(), 1);
    erp_exec(S("update demo_order_m set prt_num = 0, copies = null"));
    erp_exec(S("update demo_order_m set checked = null where doc_no = 'SO260001'"));
    sys_exec(S("delete from p_print"));
}

// The order format with the largest page the reader accepts (10,000 mm
// square, a picture of 5.7 GB at the preview's resolution): 打印, the
// chooser's 默认报表 and its print show the page, drawn at a lower
// resolution, with no message.
TEST_F(ReportSet, APageTooLargeForItsPictureIsPreviewedSmaller)
{
    install_report();
    const QString path = report_path + S("so_order.rmf");
    QFile demo_file(path);
    ASSERT_TRUE(demo_file.open(QIODevice::ReadOnly));
    const QByteArray demo_bytes = demo_file.readAll();
    demo_file.close();
    // the demo's own file comes back whatever the test meets
    const auto restore = qScopeGuard([&] {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(demo_bytes);
    });
    {
        TRMReport r;
        r.loadFromFile(path);
        r.design().page.widthMm = 10000;
        r.design().page.heightMm = 10000;
        r.saveToFile(path);
        TRMReport back;
        back.loadFromFile(path);
        ASSERT_EQ(back.design().page.paperWidthMm(), 10000);
        ASSERT_EQ(back.design().page.paperHeightMm(), 10000);
    }
    TF_dbchild* f = order_form({S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO"), S("print_num=PRT_NUM")});
    ASSERT_NE(f, nullptr);
    set_active_report_form([f] { return static_cast<Treport_form*>(f); });
    register_report_functions();
    QString file;
    QImage shown, picture;
    bool chosen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* p = qobject_cast<PreviewWindow*>(w)) {
            file = QFileInfo(p->report().fileName()).fileName();
            if (auto* area = p->findChild<QScrollArea*>())
                if (auto* label = qobject_cast<QLabel*>(area->widget()))
                    shown = label->pixmap().toImage();
            picture = p->pageImage();
            p->close();
        } else if (auto* d = qobject_cast<TF_report_set*>(w)) {
            if (!chosen) {
                chosen = true;
                d->cmb_report_name->setCurrentIndex(d->cmb_report_name->findText(S("默认报表")));
                QMetaObject::invokeMethod(d->bt_print, &QPushButton::click, Qt::QueuedConnection);
            } else {
                d->close();
            }
        }
    });
    poll.start();
    f->data_print();
    poll.stop();
    set_active_report_form({});
    unregister_report_functions();

    EXPECT_EQ(file, S("so_order.rmf"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), picture.size());
    // square as the page, within the bound, and far below the page's own 37,795 pixels
    EXPECT_EQ(shown.width(), shown.height());
    EXPECT_LE(qint64(shown.width()) * shown.height(), qint64(32) << 20);
    EXPECT_GT(shown.width(), 1000);
    // the order's header is drawn in its corner
    int inked = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            inked += qGray(shown.pixel(x, y)) < 160;
    EXPECT_GT(inked, 20);
}

// Run as a child by the test below: prints the report file named in the
// environment from the order's chooser (打印), closes the preview and the
// chooser, and tells what the user was told, the file previewed, how far
// the process's memory rose and what it kept once both were closed.
TEST_F(ReportSet, DISABLED_PicturesPreviewedChild)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    const QString name = qEnvironmentVariable("RV_TEST_RMF");
    Printed p;
    // A session that has already let go of a block of some megabytes (a
    // page at a high zoom, a read buffer) has raised the allocator's bound
    // for blocks mapped apart to that block's size (up to 32 MB): pictures
    // below it then come from the allocator's own pages, as they do in a
    // program that has run a while.
    if (const int freed_mb = qEnvironmentVariableIntValue("RV_TEST_FREED_MB"); freed_mb > 0) {
        QByteArray block(qsizetype(freed_mb) << 20, Qt::Uninitialized);
        block[0] = 1;
    }
    const testsupport::PeakMemory memory;
    {
        TF_report_set d(f, table_of(f, name.toUtf8().constData()), f);
        rec.calls.clear();
        p = press_print(d);
    }
    printf("FILE %s\nRISE %ld\nKEPT %ld\n", p.file.toUtf8().constData(), memory.rise_kb(),
           testsupport::PeakMemory::status_kb("VmRSS:") - memory.start);
    for (const QString& text : rec.texts())
        printf("TOLD %s\n", QString(text).replace(u'\n', u' ').toUtf8().constData());
    fflush(stdout);
}

// A report of 16-bit pictures, a few hundred kilobytes of file: four of
// them were counted at half their size and previewed with 400 MB more, and
// two held their 187 MB after the preview and the chooser were closed, to
// the next print. Now the four are refused before they are decoded, and the
// two, within the bound, are previewed and let go when the preview closes.
TEST_F(ReportSet, PicturesPreviewedWithinTheirBoundAndLetGo)
{
    const QString png = other.filePath(QStringLiteral("deep.png"));
    testsupport::write_flat_png(png, 3500, 3500, 16, 2);
    // the report folder is the demo's, which the next tests list
    const auto remove = qScopeGuard([&] { QFile::remove(report_path + S("pictures.rmf")); });
    struct Case {
        int pictures;
        const char* file; // previewed ("" none)
        const char* told; // how the message ends ("" none)
        long most_mb;     // the rise at most
    };
    const Case cases[] = {
        {4, "", "报表的图片过大:到对象 Picture3 (3500×3500) 为止图片合计需要约 281 MB 内存,超过上限 192 MB", 224},
        {2, "pictures.rmf", "", 224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures);
        testsupport::write_picture_report(report_path, S("pictures.rmf"), png, c.pictures);
        const testsupport::ChildTest child = testsupport::run_child_test(
            S("ReportSet.DISABLED_PicturesPreviewedChild"),
            {{QString::fromLatin1(dftest::demo_folder_env), demo->folder}, {S("RV_TEST_RMF"), S("pictures.rmf")}},
            300000);
        ASSERT_TRUE(child.ended) << "timed out after 300 s waiting for the preview";
        ASSERT_EQ(child.exit_code, 0) << child.out.right(2000).toStdString();
        const QMap<QString, QStringList> told = child.told();
        EXPECT_EQ(told.value(S("FILE")).value(0), S(c.file));
        const QStringList texts = told.value(S("TOLD"));
        if (*c.told) {
            ASSERT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
            EXPECT_TRUE(texts[0].endsWith(S(c.told))) << texts[0].toStdString();
        } else {
            EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
        }
        if (!testsupport::under_address_sanitizer) {
            const long rise_kb = told.value(S("RISE")).value(0).toLong();
            const long kept_kb = told.value(S("KEPT")).value(0).toLong();
            EXPECT_GT(rise_kb, 0);
            EXPECT_LT(rise_kb, c.most_mb * 1024) << rise_kb / 1024 << " MB";
            EXPECT_LT(kept_kb, 32 * 1024) << kept_kb / 1024 << " MB kept after the preview and the chooser closed";
        }
    }
}

// A report of one 16-bit and six palette pictures (about 160 MB decoded),
// printed under the X platform by a session whose allocator had already
// been given a large block back: the preview rose by some 170 MB and about
// 78 MB stayed with the process after the preview and the chooser were
// closed, until the next print (offscreen, 6 MB).
TEST_F(ReportSet, PicturesLetGoUnderTheXPlatform)
{
    const QString deep = other.filePath(QStringLiteral("deep.png"));
    const QString palette = other.filePath(QStringLiteral("palette.png"));
    testsupport::write_flat_png(deep, 3500, 3500, 16, 2);
    testsupport::write_flat_png(palette, 3400, 3400, 8, 3);
    const auto remove = qScopeGuard([&] { QFile::remove(report_path + S("pictures.rmf")); });
    testsupport::write_picture_report(report_path, S("pictures.rmf"),
                                      {deep, palette, palette, palette, palette, palette, palette});
    const testsupport::XDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << display.failure().toStdString();
    const testsupport::ChildTest child = testsupport::run_child_test(
        S("ReportSet.DISABLED_PicturesPreviewedChild"),
        {{QString::fromLatin1(dftest::demo_folder_env), demo->folder},
         {S("RV_TEST_RMF"), S("pictures.rmf")},
         {S("RV_TEST_FREED_MB"), S("24")},
         {S("QT_QPA_PLATFORM"), S("xcb")},
         {S("DISPLAY"), display.name()}},
        300000);
    ASSERT_TRUE(child.ended) << "timed out after 300 s waiting for the preview";
    ASSERT_EQ(child.exit_code, 0) << child.out.right(2000).toStdString();
    const QMap<QString, QStringList> told = child.told();
    EXPECT_EQ(told.value(S("FILE")).value(0), S("pictures.rmf"));
    EXPECT_TRUE(told.value(S("TOLD")).isEmpty()) << told.value(S("TOLD")).join(u'|').toStdString();
    if (!testsupport::under_address_sanitizer) {
        const long rise_kb = told.value(S("RISE")).value(0).toLong();
        const long kept_kb = told.value(S("KEPT")).value(0).toLong();
        // the pictures were decoded and drawn
        EXPECT_GT(rise_kb, 150 * 1024) << rise_kb / 1024 << " MB";
        EXPECT_LT(kept_kb, 10 * 1024) << kept_kb / 1024 << " MB kept after the preview and the chooser closed";
    }
}
