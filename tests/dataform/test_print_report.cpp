// Printing from a data form on the demo's sales orders: the report chosen
// by the table's settings, the document field or the caller, the preview,
// the designer or the export, the print permission through the preview's
// print command, the print row and the print count.

#include "fixture.h"

#include "dataform/report_chooser.h"
#include "platform/report/file_choice.h"
#include "platform/report/preview.h"
#include "platform/report/print_dialog.h"
#include "platform/report/designer.h"
#include "platform/grid/grid_control.h"
#include "shell/menu.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/process.h"
#include "support/bounded_child.h"
#include "support/python_workbooks.h"
#include "tools/mkdemo/demo_reports.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QScopeGuard>

namespace {

using namespace rv::report;

void add_memo(Band* b, const QString& name, QRectF r, const QString& text)
{
    auto v = std::make_unique<MemoView>();
    v->name = name;
    v->rect = r;
    v->memo = QStringList{text};
    b->addView(std::move(v));
}

Band* add_band(ReportDesign& d, BandType t, const QString& name, double h, const QString& data = {})
{
    auto b = std::make_unique<Band>(t);
    b->name = name;
    b->height = h;
    b->dataSet = data;
    return d.addBand(std::move(b));
}

// A report file of the sales order: a title naming the file, the order
// header per master row and its lines.
void write_report(const QString& path, const QString& title)
{
    TRMReport r;
    add_memo(add_band(r.design(), BandType::ReportTitle, QStringLiteral("Title"), 30), QStringLiteral("T"),
             QRectF(0, 0, 500, 24), title);
    add_memo(add_band(r.design(), BandType::MasterData, QStringLiteral("Master"), 30, QStringLiteral("RMdbs_M")),
             QStringLiteral("No"), QRectF(0, 0, 600, 24), QStringLiteral("订单 [DOC_NO] 客户 [CUST_NO]"));
    add_memo(add_band(r.design(), BandType::DetailData, QStringLiteral("Detail"), 24, QStringLiteral("RMdbs_D")),
             QStringLiteral("Line"), QRectF(20, 0, 600, 20), QStringLiteral("[RMdbs_D.ITEM_NO] [RMdbs_D.AMOUNT]"));
    r.saveToFile(path);
}

// Runs a script of the distribution's interpreter (where its spreadsheet
// reader lives) on a file; what it prints.
QString python_out(const char* script, const QString& file)
{
    return testsupport::run_python(QString::fromUtf8(script), {file});
}

// What pdftotext prints of a PDF.
QString pdftotext(const QStringList& args)
{
    const testsupport::Ran r = testsupport::run_bounded(QStringLiteral("pdftotext"), args, QStringLiteral("pdftotext"));
    EXPECT_TRUE(r.ended) << r.failure.toStdString();
    return r.out;
}

QString pdf_text(const QString& pdf)
{
    return pdftotext({QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// The words of a PDF's first page with their boxes, as pdftotext finds them.
struct PdfWord {
    QString text;
    QRectF box;
};
QList<PdfWord> pdf_words(const QString& pdf)
{
    const QString html = pdftotext({QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                    QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"RE(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)RE"));
    QList<PdfWord> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF a(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF b(m.captured(3).toDouble(), m.captured(4).toDouble());
        out << PdfWord{m.captured(5), QRectF(a, b)};
    }
    return out;
}

class PrintReport : public dftest::DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        report_path = demo->path(QStringLiteral("report")) + u'/';
        write_report(report_path + QStringLiteral("so_default.rmf"), QStringLiteral("默认报表 [@user_nm]"));
        write_report(report_path + QStringLiteral("SO260001.rmf"), QStringLiteral("单据报表"));
        QFile bad(report_path + QStringLiteral("broken.rmf"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("<rv-report version=\"1\"><band");
        bad.close();
        erp_exec(QStringLiteral("update demo_order_m set prt_num = 0"));
        // SO01 prints checked orders only; the demo leaves SO260001 unchecked.
        erp_exec(QStringLiteral("update demo_order_m set checked = 'Y' where doc_no = 'SO260001'"));
        sys_exec(QStringLiteral("delete from p_print"));
        lists->load_bill_types();
        dm->part<TDm_report>().RMgrid_M.clear();
    }
    void TearDown() override
    {
        TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
        set_file_choice_hook({});
        PrintDialog::setExecHook({});
        set_active_report_form({});
        set_report_chooser({});
        DataFormTest::TearDown();
    }

    TF_dbchild* order_form()
    {
        TF_dbchild* f = open_form(program(QStringLiteral("201")));
        if (!f)
            return nullptr;
        f->bill_type_field = f->get_field_property(QStringLiteral("01"), QStringLiteral("BILL_TYPE"));
        f->bill_no_field = f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"));
        count_rec.table_no = QStringLiteral("01");
        count_rec.field_no = QStringLiteral("PRT_NUM");
        f->print_count_field = &count_rec;
        f->table_props->at(0)->cur_report_file = QStringLiteral("so_default.rmf");
        set_active_report_form([f] { return static_cast<Treport_form*>(f); });
        return f;
    }

    // What the print did: "preview:<file>", "designer", "export"; the
    // preview's texts; with print_to, the preview prints into that PDF first.
    struct Outcome {
        QStringList what;
        QStringList texts;
    };
    Outcome run_print(TF_dbchild* f, Qt::KeyboardModifiers keys, const QString& print_to = {},
                      const std::function<void()>& call = {})
    {
        Outcome out;
        TF_dbchild::print_key_state() = [keys] { return keys; };
        set_file_choice_hook([&out](bool, const QString&, const QString&, QString*) {
            out.what << QStringLiteral("export");
            return QString();
        });
        PrintDialog::setExecHook([print_to](PrintDialog& d) {
            d.cmb_printer->setCurrentIndex(d.cmb_printer->findText(PrintDialog::pdfEntryText()));
            d.edt_file->setText(print_to);
            d.bt_ok->click();
            return d.result();
        });
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* p = qobject_cast<PreviewWindow*>(w)) {
                poll.stop();
                out.what << QStringLiteral("preview:") + QFileInfo(p->report().fileName()).fileName();
                for (const auto& page : p->report().preparedReport().pages)
                    for (const auto& it : page.items)
                        if (!it.text.isEmpty())
                            out.texts << it.text;
                if (!print_to.isEmpty())
                    p->printCommand();
                p->close();
            } else if (auto* d = qobject_cast<Designer*>(w)) {
                poll.stop();
                out.what << QStringLiteral("designer");
                d->reject();
            }
        });
        poll.start();
        if (call)
            call();
        else
            f->data_print();
        poll.stop();
        return out;
    }

    int print_rows(const QString& bill_no)
    {
        return dm->morvi_sys.scalar(QStringLiteral("select count(*) from p_print where bill_no='") + bill_no + u'\'')
            .toInt();
    }

    int stored_count(const QString& bill_no)
    {
        return dm->morvi_erp.scalar(QStringLiteral("select prt_num from demo_order_m where doc_no='") + bill_no + u'\'')
            .toInt();
    }

    static bool goto_doc(TF_dbchild* f, const QString& doc)
    {
        for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
            if (f->dbc_m->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed() == doc)
                return true;
        return false;
    }

    TField_property_rec count_rec;
};

TEST_F(PrintReport, OrderPrintedToPdfThenReprintRefused)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->dbc_m->first();
    const QString pdf = ini_dir.filePath(QStringLiteral("order.pdf"));
    const Outcome first = run_print(f, {}, pdf);
    EXPECT_EQ(first.what, QStringList{QStringLiteral("preview:so_default.rmf")});
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    const QString text = pdf_text(pdf);
    for (const char* s : {"默认报表 系统管理员", "订单 SO260001", "C001", "P001 3200.00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    // The demo's report query prints the current order only.
    EXPECT_FALSE(text.contains(QStringLiteral("SO260002"))) << text.toStdString();
    EXPECT_EQ(print_rows(QStringLiteral("SO260001")), 1);
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral(
                  "select count(*) from p_print where sys_id='5' and bill_type='SO01' and bill_no='SO260001' and "
                  "rec_id='*' and prt_num=1 and user_nm='系统管理员'")).toInt(), 1);
    EXPECT_EQ(f->dbc_m->fieldByName(QStringLiteral("PRT_NUM"))->asInteger(), 1);
    // The count is stored with the print row, not only shown.
    EXPECT_EQ(stored_count(QStringLiteral("SO260001")), 1);
    EXPECT_EQ(f->dbc_m->changeCount(), 0);

    // SO01 forbids a second print: refused with the first print's user.
    const QString again = ini_dir.filePath(QStringLiteral("again.pdf"));
    run_print(f, {}, again);
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.texts().first().startsWith(QStringLiteral("该单据已打印，参考信息(系统管理员 ")))
        << rec.texts().first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(again));
    EXPECT_EQ(print_rows(QStringLiteral("SO260001")), 1);
    // Releasing the earlier print allows the next one, which counts on.
    sys_exec(QStringLiteral("update p_print set can_prt='Y'"));
    rec.calls.clear();
    run_print(f, {}, again);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(again));
    EXPECT_EQ(print_rows(QStringLiteral("SO260001")), 2);
    EXPECT_EQ(stored_count(QStringLiteral("SO260001")), 2);
    EXPECT_EQ(stored_count(QStringLiteral("SO260002")), 0);
}

TEST_F(PrintReport, UncheckedOrderIsNotPrinted)
{
    erp_exec(QStringLiteral("update demo_order_m set checked = null where doc_no = 'SO260001'"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    const QString pdf = ini_dir.filePath(QStringLiteral("unchecked.pdf"));
    // The preview of an unchecked order of SO01 shows without its print
    // command: nothing reaches the printer and nothing is recorded.
    const Outcome o = run_print(f, {}, pdf);
    EXPECT_EQ(o.what, QStringList{QStringLiteral("preview:so_default.rmf")});
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_EQ(print_rows(QStringLiteral("SO260001")), 0);
    EXPECT_EQ(stored_count(QStringLiteral("SO260001")), 0);
    // The before-print check refuses it aloud.
    EXPECT_FALSE(f->check_print_allowed());
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("不能打印未审核的单据!")});

    // The checked order beside it prints.
    rec.calls.clear();
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260002")));
    run_print(f, {}, pdf);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(print_rows(QStringLiteral("SO260002")), 1);
}

TEST_F(PrintReport, PreviewButtonsFollowTheBillTypeAndTheRight)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    erp_exec(QStringLiteral("update demo_order_m set bill_type='SO02' where doc_no='SO260002'"));
    f->data_refresh();
    const struct {
        const char* name;
        const char* doc;
        bool can_print;
        bool print, save, xls, exp;
    } cases[] = {
        {"strict type: print only", "SO260001", true, true, false, false, false},
        {"lenient type: everything", "SO260002", true, true, true, true, true},
        {"no print right: show only", "SO260002", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->can_print = c.can_print;
        ASSERT_TRUE(goto_doc(f, QString::fromLatin1(c.doc)));
        TRMGridReport& r = dm->part<TDm_report>().RMgrid_M;
        PreviewButtons shown;
        run_print(f, {}, {}, [&] {
            f->data_print();
            shown = r.previewButtons;
        });
        EXPECT_EQ(shown.testFlag(PreviewButton::Print), c.print);
        EXPECT_EQ(shown.testFlag(PreviewButton::Save), c.save);
        EXPECT_EQ(shown.testFlag(PreviewButton::SaveToXls), c.xls);
        EXPECT_EQ(shown.testFlag(PreviewButton::Export), c.exp);
    }
    erp_exec(QStringLiteral("update demo_order_m set bill_type='SO01'"));
}

TEST_F(PrintReport, ReportChoiceKeysAndFiles)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* t = f->table_props->at(0).get();
    const auto with_field = [t](const QString& field) {
        t->data = std::make_unique<QStringList>();
        if (!field.isEmpty())
            *t->data << QStringLiteral("rpt_file_with_field=") + field;
    };
    const struct {
        const char* name;
        const char* doc;
        const char* field;     // rpt_file_with_field
        const char* default_file;
        Qt::KeyboardModifiers keys;
        bool editor;
        QList<rv::msg::Result> answers;
        QStringList what;
        QStringList messages;
    } cases[] = {
        {"default report", "SO260001", "", "so_default.rmf", {}, true, {}, {"preview:so_default.rmf"}, {}},
        {"Shift exports although a report exists", "SO260001", "", "so_default.rmf", Qt::ShiftModifier, true, {},
         {"export"}, {}},
        {"no report file: export", "SO260001", "", "none.rmf", {}, true, {}, {"export"}, {}},
        {"Ctrl designs for an editor", "SO260001", "", "so_default.rmf", Qt::ControlModifier, true, {},
         {"designer"}, {}},
        {"Ctrl without the right previews, even without a file", "SO260001", "", "none.rmf",
         Qt::ControlModifier, false, {}, {"preview:"}, {}},
        {"file named by the document", "SO260001", "DOC_NO", "so_default.rmf", {}, true, {},
         {"preview:SO260001.rmf"}, {}},
        {"document's file missing, default declined", "SO260002", "DOC_NO", "so_default.rmf", {}, true,
         {rv::msg::Result::No}, {"export"}, {"指定的报表不存在,是否使用默认报表?"}},
        {"document's file missing, default taken", "SO260002", "DOC_NO", "so_default.rmf", {}, true,
         {rv::msg::Result::Yes}, {"preview:so_default.rmf"}, {"指定的报表不存在,是否使用默认报表?"}},
        {"a name leaving the folder is missing", "SO260001", "REMARK", "../so_default.rmf", {}, true, {},
         {"export"}, {}},
        {"a damaged file is refused by name", "SO260001", "", "broken.rmf", {}, true, {}, {},
         {"broken.rmf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(goto_doc(f, QString::fromLatin1(c.doc)));
        with_field(QString::fromLatin1(c.field));
        t->cur_report_file = QString::fromLatin1(c.default_file);
        cur_is_admin = c.editor;
        f->can_edit_rpt = false;
        rec.calls.clear();
        rec.answers = c.answers;
        const Outcome out = run_print(f, c.keys);
        EXPECT_EQ(out.what, c.what);
        const QStringList texts = rec.texts();
        ASSERT_EQ(texts.size(), c.messages.size()) << texts.join(u'|').toStdString();
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(texts[i].contains(c.messages[i])) << texts[i].toStdString();
    }
    cur_is_admin = true;
}

TEST_F(PrintReport, VariablesQueriesAndOrders)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    Ttable_property_rec* t = f->table_props->at(0).get();
    // The master data is the form's own (no report query, no order yet).
    t->report_sqltext.clear();
    t->report_order.clear();
    t->cur_report_order.clear();
    f->program->data << QStringLiteral("rpt_var=select cust_nm from demo_customer where cust_no=:cust_no");
    global_params << QStringLiteral("tax_rate=0.13");
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    write_report(report_path + QStringLiteral("vars.rmf"),
                 QStringLiteral("[~cust_nm]|[@doc_no]|[tax_rate]|[@yymmdd]|[group_value]"));
    t->cur_report_file = QStringLiteral("vars.rmf");
    t->cur_report_group = QStringLiteral("g1");
    session_clock = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    Outcome out = run_print(f, {});
    ASSERT_FALSE(out.texts.isEmpty());
    EXPECT_EQ(out.texts.first(), QStringLiteral("华南贸易有限公司|SO260001|0.13|2026-03-04|g1"));

    // Two orders without the chooser: the first item's order, "," read as ";".
    t->report_order = QStringLiteral("按客户=CUST_NO,DOC_NO;按单号=DOC_NO");
    t->cur_report_file = QStringLiteral("so_default.rmf");
    const QString index_before = f->dbc_m->indexFieldNames();
    out = run_print(f, {});
    EXPECT_EQ(t->cur_report_order, QStringLiteral("CUST_NO,DOC_NO"));
    EXPECT_EQ(out.what, QStringList{QStringLiteral("preview:so_default.rmf")});
    EXPECT_EQ(f->dbc_m->indexFieldNames(), index_before) << "restored after the print";

    // A failing query shows its error and previews nothing.
    t->report_sqltext = QStringLiteral("SELECT NO_SUCH FROM DEMO_ORDER_M");
    t->report_order.clear();
    t->cur_report_order.clear();
    rec.calls.clear();
    out = run_print(f, {});
    EXPECT_TRUE(out.what.isEmpty());
    EXPECT_EQ(rec.calls.size(), 1);
}

TEST_F(PrintReport, FieldValueByKeyLeavesTheRowAlone)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    auto* detail = f->findChild<rv::ClientDataset*>(QStringLiteral("dbc_02"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    detail->first();
    const struct {
        const char* table;
        const char* keys;
        const char* values;
        const char* field;
        const char* expected;
    } cases[] = {
        {"02", "REC_ID", "0002", "ITEM_NO", "P002"},
        {"02", "DOC_NO;REC_ID", "SO260001;0001", "ITEM_NO", "P001"},
        {"02", "REC_ID", "0009", "ITEM_NO", ""},
        {"02", "REC_ID", "0002", "NO_SUCH", ""},
        {"07", "REC_ID", "0002", "ITEM_NO", ""},
        {"02", "DOC_NO;REC_ID", "SO260001", "ITEM_NO", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(f->get_field_value_by_key(QString::fromLatin1(c.table), QString::fromLatin1(c.keys),
                                            QString::fromLatin1(c.values), QString::fromLatin1(c.field)),
                  QString::fromLatin1(c.expected));
        EXPECT_EQ(detail->fieldByName(QStringLiteral("REC_ID"))->asString().trimmed(), QStringLiteral("0001"));
    }
}

} // namespace

namespace {

// Shift with print on the item master exports its grid: the price, a money
// field with a display format, comes as numbers in that format (one whose
// digits no spreadsheet number holds as its text), the stamp as
// a date (a day before 1900 as its text), the creator without the blanks of
// its fixed width and the remark, a text blob, as its text.
TEST_F(PrintReport, ShiftExportOfTheItemMasterKeepsNumbersAndDates)
{
    erp_exec(QStringLiteral("update demo_item set price = -12345678901234.5678 where item_no = 'P002'"));
    erp_exec(QStringLiteral("update demo_item set create_date = '2024-03-05 10:11:12' where item_no = 'P001'"));
    // A spreadsheet has no serial number for a day before 1900.
    erp_exec(QStringLiteral("update demo_item set create_date = '1850-06-01 08:00:00' where item_no = 'P003'"));
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    const QString file = demo->path(QStringLiteral("产品.xlsx"));
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
    set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* chosen) {
        if (chosen)
            *chosen = filter.split(QStringLiteral(";;")).first();
        return file;
    });
    f->data_print();
    const QString out = python_out(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
head = [c.value for c in ws[1]]
for name in ('单价', '建档人', '建档日期', '备注'):
    col = head.index(name) + 1
    for r in range(2, ws.max_row + 1):
        c = ws.cell(r, col)
        print(name, repr(c.value), c.number_format)
)PY", file);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("单价 320 #,##0.0000"))) << out.toStdString();
    // Eighteen digits are more than a spreadsheet's number holds (fifteen):
    // the price goes in as its text, every digit kept, rather than as a
    // number that is another price.
    EXPECT_TRUE(lines.contains(QStringLiteral("单价 '-12345678901234.5678' General"))) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("单价 19.99 #,##0.0000"))) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("建档人 '系统管理员' General"))) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("建档日期 datetime.datetime(2024, 3, 5, 10, 11, 12) yyyy-mm-dd hh:mm:ss")))
        << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("建档日期 '1850-06-01 08:00:00' General"))) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("备注 '人体工学靠背' General"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("(MEMO)"))) << out.toStdString();
}

// Shift with print into a workbook that is already there: the file dialog
// asks about replacing the name as typed, so the program asks only about a
// name it gave the ".xlsx" itself; either way the user is asked once, and No
// keeps the old file.
TEST_F(PrintReport, ShiftExportOverAnExistingBookAsksOnce)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString book = out.filePath(QStringLiteral("订单.xlsx"));
    const struct {
        const char* typed;
        bool replace;
        bool asked_here; // else the dialog asked
    } cases[] = {{"订单.xlsx", true, false}, {"订单", true, true}, {"订单", false, true}};
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ShiftModifier); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.replace ? " replaced" : " kept"));
        {
            QFile old(book);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* chosen) {
            if (chosen)
                *chosen = filter.split(QStringLiteral(";;")).first();
            return out.filePath(QString::fromUtf8(c.typed));
        });
        rec.calls.clear();
        rec.answers = {c.replace ? rv::msg::Result::Yes : rv::msg::Result::No};
        f->data_print();
        set_file_choice_hook({});
        EXPECT_EQ(rec.texts().join(u'|').toStdString(),
                  c.asked_here ? (book + QStringLiteral(" 已存在,是否覆盖?")).toStdString() : std::string());
        QFile now(book);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.read(2) == "PK", c.replace);
    }
}

// Ctrl with print for a table without a report file opens the designer on a
// new report: its open and save dialogs start in the installation's report
// folder, and a name typed there saves the report where the print finds it.
TEST_F(PrintReport, DesignerDialogsStartInTheReportFolder)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    f->table_props->at(0)->cur_report_file = QStringLiteral("none.rmf");
    cur_is_admin = true;
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(Qt::ControlModifier); };
    const QString folder = QDir(report_path).canonicalPath();
    QStringList started_in;
    set_file_choice_hook([&](bool save, const QString&, const QString&, QString*) {
        const QString offered = save ? offered_save_file_name() : offered_open_folder();
        started_in << QDir(offered).canonicalPath();
        // A bare name typed in the dialog lands in the folder it shows.
        return save ? QDir(offered).filePath(QStringLiteral("新格式")) : QString();
    });
    int step = 0;
    const auto click_bar = [](QDialog* d, const QString& text) {
        auto* bar = d->findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        for (QAction* a : bar->actions())
            if (a->text() == text) {
                QWidget* b = bar->widgetForAction(a);
                QMetaObject::invokeMethod(
                    b, [b] { QTest::mouseClick(b, Qt::LeftButton); }, Qt::QueuedConnection);
                return;
            }
        FAIL() << text.toStdString();
    };
    // Open (nothing chosen), Save as (a name typed), then closed.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<Designer*>(QApplication::activeModalWidget());
        if (!d)
            return;
        if (step == 0) {
            step = 1;
            click_bar(d, QStringLiteral("打开"));
        } else if (step == 1 && started_in.size() == 1) {
            step = 2;
            click_bar(d, QStringLiteral("另存为"));
        } else if (step == 2 && started_in.size() == 2) {
            step = 3;
            QMetaObject::invokeMethod(d, [d] { d->reject(); }, Qt::QueuedConnection);
        }
    });
    poll.start();
    f->data_print();
    poll.stop();
    set_file_choice_hook({});
    EXPECT_EQ(step, 3);
    EXPECT_EQ(started_in.join(u'|').toStdString(), QStringList({folder, folder}).join(u'|').toStdString());
    EXPECT_TRUE(QFileInfo::exists(report_path + QStringLiteral("新格式.rmf")));
}

// The order report saved from the preview as a spreadsheet: the amounts keep
// the views' display format; the file name comes from and goes back to the
// report settings file, and the file is opened by the desktop's program.
TEST_F(PrintReport, ReportSpreadsheetKeepsFormatsAndTheExportName)
{
    write_demo_reports(report_path);
    register_report_functions();
    report_set_ini = std::make_unique<rv::IniFile>(demo->path(QStringLiteral("report_set.ini")));
    const QString last = demo->path(QStringLiteral("上次订单.xlsx"));
    const QString file = demo->path(QStringLiteral("订单.xlsx"));
    report_set_ini->writeString(cur_sys_id, QStringLiteral("201"), last);
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    f->table_props->at(0)->cur_report_file = QStringLiteral("so_order.rmf");
    QString offered;
    set_file_choice_hook([&](bool, const QString&, const QString&, QString*) {
        offered = offered_save_file_name();
        return file;
    });
    QStringList opened;
    rv::set_shell_open_hook([&](const QString& path) {
        opened << path;
        return true;
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* p = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
            poll.stop();
            p->saveToXlsCommand();
            p->close();
        }
    });
    poll.start();
    f->data_print();
    poll.stop();
    rv::set_shell_open_hook({});
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(offered, last);
    EXPECT_EQ(opened, QStringList{file});
    EXPECT_EQ(report_set_ini->readString(cur_sys_id, QStringLiteral("201")), file);
    const QString out = python_out(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows():
    for c in row:
        if isinstance(c.value, (int, float)):
            print(repr(c.value), c.number_format)
)PY", file);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_FALSE(line.endsWith(QStringLiteral(" General"))) << line.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(" #,##0.00\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(" #,##0.0000\n"))) << out.toStdString();
    // Texts as the grid's export writes them: CHAR values without their padding.
    const QStringList texts = python_out(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows():
    for c in row:
        if isinstance(c.value, str):
            for line in c.value.split('\n'):
                print(repr(line))
)PY", file).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(texts.contains(QStringLiteral("'订单号: SO260001'"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("'客户编号: C001'"))) << texts.join(u'|').toStdString();
    for (const QString& t : texts)
        EXPECT_FALSE(t.endsWith(QStringLiteral(" '"))) << t.toStdString();
    report_set_ini.reset();
    unregister_report_functions();
}

// A remark as long as its column, printed with the demo's order report: its
// text stays in its box, clear of the customer, the currency and the
// checker, and all of it is there.
TEST_F(PrintReport, LongRemarkStaysInItsBoxInTheDemosOrderReport)
{
    write_demo_reports(report_path);
    register_report_functions();
    const QString cycle = QStringLiteral("甲乙丙丁戊己庚辛壬癸");
    const QString remark = cycle.repeated(19) + QStringLiteral("WWWWWMMMMM");
    erp_exec(QStringLiteral("update demo_order_m set remark = '%1' where doc_no = 'SO260001'").arg(remark));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    f->table_props->at(0)->cur_report_file = QStringLiteral("so_order.rmf");
    const QString pdf = ini_dir.filePath(QStringLiteral("remark.pdf"));
    run_print(f, {}, pdf);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    const QList<PdfWord> words = pdf_words(pdf);
    ASSERT_FALSE(words.isEmpty());
    QList<QRectF> neighbours;
    QRectF remark_box;
    QString printed;
    double page_right = 0;
    for (const PdfWord& w : words) {
        if (w.text.startsWith(QStringLiteral("客户编号")) || w.text.startsWith(QStringLiteral("币别"))
            || w.text.startsWith(QStringLiteral("审核人")))
            neighbours << w.box;
        if (std::all_of(w.text.begin(), w.text.end(), [&](QChar c) { return remark.contains(c); })) {
            remark_box = remark_box.united(w.box);
            printed += w.text;
        }
        page_right = std::max(page_right, w.box.right());
    }
    EXPECT_EQ(neighbours.size(), 3);
    EXPECT_EQ(printed, remark);
    for (const QRectF& n : neighbours)
        EXPECT_FALSE(n.intersects(remark_box)) << "remark " << remark_box.top() << ".." << remark_box.bottom()
                                               << " over a neighbour at " << n.top() << ".." << n.bottom();
    // A4 is 595 points wide; the report keeps 10 mm (28 points) each side.
    EXPECT_LE(remark_box.right(), 595 - 28 + 1);
    unregister_report_functions();
}

} // namespace

// A field the user's field group hides prints as "*", as his grid shows it,
// wherever a report reads it: the form's own master data or the report
// query's result, a line's data set, the report variables of the master
// fields and those of rpt_var. The administrator prints the values.
TEST_F(PrintReport, FieldsTheUserMayNotSeePrintMasked)
{
    // The group that hides the currency and rate hides the line's price too.
    sys_exec(QStringLiteral("INSERT INTO P_FGROUP_D (SYS_ID, FGROUP_NO, PROGRAM_NO, TABLE_NO, FIELD_NO) "
                            "VALUES (5, 'G201', 201, '02', 'PRICE')"));
    {
        TRMReport r;
        add_memo(add_band(r.design(), BandType::MasterData, QStringLiteral("Master"), 30, QStringLiteral("RMdbs_M")),
                 QStringLiteral("Head"), QRectF(0, 0, 700, 24),
                 QStringLiteral("[CUR_NO]|[RMdbs_M.\"EX_RATE\"]|[@CUR_NO]|[~CUR_NO]|[CUST_NO]"));
        add_memo(add_band(r.design(), BandType::DetailData, QStringLiteral("Detail"), 24, QStringLiteral("RMdbs_D")),
                 QStringLiteral("Line"), QRectF(20, 0, 600, 20), QStringLiteral("[RMdbs_D.ITEM_NO] [RMdbs_D.PRICE]"));
        r.saveToFile(report_path + QStringLiteral("masked.rmf"));
    }
    struct Case {
        const char* user_no;
        const char* user_nm;
        bool admin;
        bool own_master; // the form's master data, not the report query's
        const char* head;
        const char* line;
    };
    const Case cases[] = {
        {"demo", "演示用户", false, true, "*|*|*|*|C001", "P001 *"},
        {"demo", "演示用户", false, false, "*|*|*|*|C001", "P001 *"},
        {"admin", "系统管理员", true, false, "RMB|1.000000|RMB|RMB|C001", "P001 320.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user_no) + (c.own_master ? " own master" : " report query"));
        login(QString::fromUtf8(c.user_no), QString::fromUtf8(c.user_nm), c.admin);
        TF_dbchild* f = order_form();
        ASSERT_NE(f, nullptr);
        Ttable_property_rec* t = f->table_props->at(0).get();
        if (c.own_master)
            t->report_sqltext.clear();
        ASSERT_EQ(t->report_sqltext.isEmpty(), c.own_master);
        t->report_order.clear();
        t->cur_report_order.clear();
        t->cur_report_file = QStringLiteral("masked.rmf");
        f->program->data.removeIf([](const QString& l) { return l.startsWith(QLatin1String("rpt_var=")); });
        f->program->data << QStringLiteral("rpt_var=select cur_no from demo_order_m where doc_no=:doc_no");
        ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
        const Outcome out = run_print(f, {});
        EXPECT_EQ(out.what, QStringList{QStringLiteral("preview:masked.rmf")});
        EXPECT_TRUE(out.texts.contains(QString::fromUtf8(c.head))) << out.texts.join(u'\n').toStdString();
        EXPECT_TRUE(out.texts.contains(QString::fromUtf8(c.line))) << out.texts.join(u'\n').toStdString();
        sys_exec(QStringLiteral("delete from p_print"));
        erp_exec(QStringLiteral("update demo_order_m set prt_num = 0"));
    }
}

// 销售统计 showing its summary ("汇总", here the demo's statistic per
// customer crossed by item: one row a customer) prints and exports the
// summary the user sees, not the lines under "明细"; back on "明细" the
// lines print again.
TEST_F(PrintReport, TheSummaryShownIsWhatPrintsAndExports)
{
    Tprogram_rec* p = program(QStringLiteral("207"));
    load_sums(programs, dm->morvi_sys, QStringLiteral("5"));
    ASSERT_TRUE(p->sums && !p->sums->isEmpty());
    TF_dbchild* f = open_form(p);
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    f->resize(1000, 600);
    f->show();
    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    auto* grid = qobject_cast<rv::GridControl*>(t1->grid);
    ASSERT_NE(grid, nullptr);
    // The query dialog's "汇总方式" 客户产品交叉, then its 确定.
    t1->stat_key = QStringLiteral("02");
    f->stat_prefix = QStringLiteral(" with temp_207 as (") + t1->sql_dataset->sql() + u')';
    f->open_all_tables();
    f->build_stat_view(t1);
    ASSERT_EQ(grid->activeLevel(), 1);
    ASSERT_TRUE(f->dbc_rpt && f->dbc_rpt->active());
    const int customers = dm->morvi_erp.scalar(QStringLiteral("select count(distinct cust_no) from v_demo_sales_lines")).toInt();
    const int lines = dm->morvi_erp.scalar(QStringLiteral("select count(*) from v_demo_sales_lines")).toInt();
    ASSERT_LT(customers, lines);

    // No report file: the export, read back.
    const QString book = ini_dir.filePath(QStringLiteral("summary.xlsx"));
    const char* rows_of = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = [r for r in ws.iter_rows(values_only=True) if any(v is not None for v in r)]
print(len(rows) - 1)
print('|'.join('' if v is None else str(v) for v in rows[0]))
)PY";
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    set_file_choice_hook([&book](bool, const QString&, const QString&, QString*) { return book; });
    f->data_print();
    set_file_choice_hook({});
    ASSERT_TRUE(QFileInfo::exists(book)) << rec.texts().join(u'|').toStdString();
    QStringList out = python_out(rows_of, book).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].toInt(), customers);
    EXPECT_FALSE(out[1].contains(QStringLiteral("订单号"))) << out[1].toStdString();

    // A report over the master data prints a row a customer.
    TRMReport r;
    add_memo(add_band(r.design(), BandType::MasterData, QStringLiteral("Master"), 24, QStringLiteral("RMdbs_M")),
             QStringLiteral("Cust"), QRectF(0, 0, 400, 20), QStringLiteral("客户 [CUST_NO]"));
    r.saveToFile(report_path + QStringLiteral("stat.rmf"));
    t1->cur_report_file = QStringLiteral("stat.rmf");
    Outcome shown = run_print(f, {});
    EXPECT_EQ(shown.what, QStringList{QStringLiteral("preview:stat.rmf")});
    EXPECT_EQ(shown.texts.filter(QStringLiteral("客户 ")).size(), customers) << shown.texts.join(u'|').toStdString();

    // The user clicks "明细": the lines print.
    QTabBar* tabs = grid->tabs();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    ASSERT_EQ(grid->activeLevel(), 0);
    shown = run_print(f, {});
    EXPECT_EQ(shown.texts.filter(QStringLiteral("客户 ")).size(), lines) << shown.texts.join(u'|').toStdString();
    QFile::remove(book);
    t1->cur_report_file.clear();
    set_file_choice_hook([&book](bool, const QString&, const QString&, QString*) { return book; });
    f->data_print();
    set_file_choice_hook({});
    out = python_out(rows_of, book).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].toInt(), lines);
    EXPECT_TRUE(out[1].contains(QStringLiteral("订单号"))) << out[1].toStdString();
}
