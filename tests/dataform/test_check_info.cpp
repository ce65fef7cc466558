// Check information of the demo's sales orders as reports read it: the
// plain flow's columns of the current order, a multi-level flow's CMSCK
// rows, the checker's signature in a picture view, and the order report
// printed to PDF with its checker.

#include "fixture.h"

#include "tools/mkdemo/demo_reports.h"

#include "platform/report/preview.h"
#include "platform/report/print_dialog.h"
#include "platform/report/report.h"
#include "support/bounded_child.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QTimer>

namespace {

using namespace rv::report;

// The form's check functions take the flow's id as text.
const QString flow_id = QString::number(demo_order_check_id);

// Encodes a plain picture in memory, to be stored as a user's logo. JPEG does not keep colours
// exactly but does keep the dimensions, so the tests recognise a signature by its size.
QByteArray jpeg_of(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray data;
    QBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG");
    return data;
}

// The tests put the check state into the databases by SQL, open the order form and ask it what a
// report would be told. The answers depend on the row the master dataset stands on, so goto_doc
// comes before each reading of an order.
class CheckInfo : public dftest::DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        // All orders are reset and only SO260002 is checked again, which leaves SO260001 as the
        // unchecked counterpart. The blanks around the memo are deliberate: the form is expected
        // to return it trimmed.
        erp_exec(QStringLiteral("update demo_order_m set checked=null, check_user=null, check_date=null, "
                                "check_memo=null"));
        erp_exec(QStringLiteral("update demo_order_m set checked='Y', check_user='系统管理员', "
                                "check_date='2026-03-05 10:20:30', check_memo='  同意 ' where doc_no='SO260002'"));
        erp_exec(QStringLiteral("delete from cmsck"));
        // The demo user starts without a signature; the signature test stores one halfway through.
        sys_exec(QStringLiteral("update p_users set user_logo=null where sys_id=5 and user_no='demo'"));
    }
    void TearDown() override
    {
        // The report functions, the active form and the dialog hook are set outside the fixture
        // object and would reach into the next test. The active form's getter also holds a plain
        // pointer to the form, so it is cleared before the base fixture is torn down.
        unregister_report_functions();
        erp_exec(QStringLiteral("delete from cmsck"));
        set_active_report_form({});
        PrintDialog::setExecHook({});
        DataFormTest::TearDown();
    }

    TF_dbchild* order_form()
    {
        register_report_functions();
        TF_dbchild* f = open_form(program(QStringLiteral("201")));
        // Reports ask for their form through this getter. It is set only when the form opened, so
        // it never returns null.
        if (f)
            set_active_report_form([f] { return static_cast<Treport_form*>(f); });
        return f;
    }

    // On success the master dataset is left on the order found; on failure it stands at the end.
    // The number is compared without padding.
    static bool goto_doc(TF_dbchild* f, const QString& doc)
    {
        for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
            if (f->dbc_m->fieldByName(QStringLiteral("DOC_NO"))->asString().trimmed() == doc)
                return true;
        return false;
    }

    // The order is user, date, memo, stored status and printed status, and the expected lists
    // below follow it. Kind 4 of get_check_info is the stored status.
    static QStringList info(TF_dbchild* f, const QString& check_id)
    {
        return {f->get_check_user(check_id), f->get_check_date(check_id), f->get_check_memo(check_id),
                f->get_check_info(4, check_id), f->get_check_status(check_id)};
    }
};

TEST_F(CheckInfo, PlainFlowReadsTheCurrentOrder)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->get_check_property(QStringLiteral("01"), flow_id), nullptr);
    // A flow of a detail table is not one reports read.
    f->add_check_property(QStringLiteral("02"), QStringLiteral("2012"))->table =
        f->get_table_property(QStringLiteral("02"));
    // The cases run in order and their changes add up. The last one sets only the status, so the
    // user and date of the case before it are still expected. A stored D prints as Y, while N
    // prints as N.
    const struct {
        const char* name;
        const char* change; // run and refreshed before the case
        const char* doc;
        QString check_id;
        QStringList expected; // user, date, memo, status, status as printed
    } cases[] = {
        {"checked", "", "SO260002", flow_id, {dftest::admin_nm, "2026-03-05 10:20:30", "同意", "Y", "Y"}},
        {"not checked", "", "SO260001", flow_id, {"", "", "", "", ""}},
        {"no such flow", "", "SO260002", "9999", {"", "", "", "", ""}},
        {"a detail table's flow", "", "SO260002", "2012", {"", "", "", "", ""}},
        {"void counts as checked",
         "update demo_order_m set checked='D', check_user='演示用户', check_date='2026-04-01' "
         "where doc_no='SO260001'",
         "SO260001", flow_id, {dftest::demo_nm, "2026-04-01", "", "D", "Y"}},
        {"another status is no check", "update demo_order_m set checked='N' where doc_no='SO260001'", "SO260001",
         flow_id, {dftest::demo_nm, "2026-04-01", "", "N", "N"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.change) {
            erp_exec(QString::fromUtf8(c.change));
            // The update went past the dataset, which shows it only after a refresh. The order is
            // looked up again afterwards.
            f->data_refresh();
        }
        ASSERT_TRUE(goto_doc(f, QString::fromLatin1(c.doc)));
        EXPECT_EQ(info(f, c.check_id), c.expected);
    }
    // Kinds outside 1..4 read nothing.
    EXPECT_EQ(f->get_check_info(0, flow_id), QString());
    EXPECT_EQ(f->get_check_info(5, flow_id), QString());
}

TEST_F(CheckInfo, MultiLevelFlowReadsItsCmsckRow)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The multi-level flow is put together by hand. is_spec sends the reading to CMSCK instead of
    // the order's own columns, and the two bill fields supply the type and number to look for.
    Tcheck_property_rec* flow = f->add_check_property(QStringLiteral("01"), QStringLiteral("3001"));
    flow->check_id_num = 3001;
    flow->is_spec = true;
    flow->table = f->get_table_property(QStringLiteral("01"));
    f->bill_type_field = f->get_field_property(QStringLiteral("01"), QStringLiteral("BILL_TYPE"));
    f->bill_no_field = f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"));
    // The form has no row-id field: its key part is "*".
    erp_exec(QStringLiteral("insert into cmsck (ck001,ck002,ck003,ck004,ck005,ck006,ck007,ck008) values "
                            "(3001,'SO01','SO260002','*','复核员','2026-05-06 07:08:09','复核通过','Y')"));
    // Rows of another flow, bill type or row id are not this document's.
    erp_exec(QStringLiteral("insert into cmsck (ck001,ck002,ck003,ck004,ck005,ck006,ck007,ck008) values "
                            "(3002,'SO01','SO260001','*','别人','2026-05-06 07:08:09','','Y')"));
    erp_exec(QStringLiteral("insert into cmsck (ck001,ck002,ck003,ck004,ck005,ck006,ck007,ck008) values "
                            "(3001,'SO02','SO260001','*','别人','2026-05-06 07:08:09','','Y')"));
    erp_exec(QStringLiteral("insert into cmsck (ck001,ck002,ck003,ck004,ck005,ck006,ck007,ck008) values "
                            "(3001,'SO01','SO260001','0001','别人','2026-05-06 07:08:09','','D')"));
    const struct {
        const char* doc;
        QStringList expected;
    } cases[] = {
        {"SO260002", {"复核员", "2026-05-06 07:08:09", "复核通过", "Y", "Y"}},
        {"SO260001", {"", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        ASSERT_TRUE(goto_doc(f, QString::fromLatin1(c.doc)));
        EXPECT_EQ(info(f, QStringLiteral("3001")), c.expected);
    }
    // The plain flow beside it still reads the order's own columns.
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260002")));
    EXPECT_EQ(f->get_check_user(flow_id), dftest::admin_nm);
}

TEST_F(CheckInfo, SignatureFollowsTheChecker)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The views are plain objects here; no report has to be loaded for them.
    PictureView view;
    view.name = QStringLiteral("Sign");
    MemoView memo;

    // Not a picture view, or no view: nothing happens.
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260002")));
    f->show_check_user_logo(flow_id, &memo);
    f->show_check_user_logo(flow_id, nullptr);
    // The calls above did not even load the checker's logo into the session lists.
    EXPECT_EQ(lists->find_user_logo(dftest::admin_nm), nullptr);

    // The checked order shows the administrator's signature of the demo.
    EXPECT_GT(dm->morvi_sys.scalar(QStringLiteral("select octet_length(user_logo) from p_users where sys_id=5 and "
                                                  "user_no='admin'")).toInt(), 1000);
    f->show_check_user_logo(flow_id, &view);
    ASSERT_FALSE(view.picture.isNull());
    EXPECT_EQ(view.picture.size(), QSize(300, 112));
    // The logo is now kept in the session lists under the checker's name.
    ASSERT_NE(lists->find_user_logo(dftest::admin_nm), nullptr);

    // An unchecked order clears it.
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    f->show_check_user_logo(flow_id, &view);
    EXPECT_TRUE(view.picture.isNull());

    // A checker without a logo leaves the view empty, and the empty logo is
    // kept for the session: one stored later is not read.
    erp_exec(QStringLiteral("update demo_order_m set checked='D', check_user='演示用户' where doc_no='SO260001'"));
    f->data_refresh();
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    f->show_check_user_logo(flow_id, &view);
    EXPECT_TRUE(view.picture.isNull());
    ASSERT_NE(lists->find_user_logo(dftest::demo_nm), nullptr);
    ASSERT_NE(lists->find_user_logo(dftest::demo_nm)->logo, nullptr);
    EXPECT_TRUE(lists->find_user_logo(dftest::demo_nm)->logo->isEmpty());
    // The picture is binary, so it goes in as a parameter and not as part of the statement.
    rv::db::Params p;
    p.add(QStringLiteral("logo")).setValue(jpeg_of(40, 20));
    dm->morvi_sys.execute(QStringLiteral("update p_users set user_logo=:logo where sys_id=5 and user_no='demo'"), p);
    f->show_check_user_logo(flow_id, &view);
    EXPECT_TRUE(view.picture.isNull());

    // In a new session the void order shows its checker's signature.
    auto next_session = std::make_unique<TSession_lists>();
    // The new lists are made current before the old ones are destroyed by the assignment below, so
    // the global pointer never refers to deleted lists. Moving the unique_ptr does not move the
    // object, and the pointer stays valid.
    set_session_lists(next_session.get());
    lists = std::move(next_session);
    f->show_check_user_logo(flow_id, &view);
    ASSERT_FALSE(view.picture.isNull());
    EXPECT_EQ(view.picture.size(), QSize(40, 20));

    // The next order of the same checker keeps the picture; another
    // checker's replaces it.
    const qint64 demo_key = view.picture.cacheKey();
    f->show_check_user_logo(flow_id, &view);
    EXPECT_EQ(view.picture.cacheKey(), demo_key);
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260002")));
    f->show_check_user_logo(flow_id, &view);
    EXPECT_EQ(view.picture.size(), QSize(300, 112));

    // A picture the view had of its own stays.
    PictureView designed;
    designed.picture = QImage(10, 10, QImage::Format_RGB32);
    // Filled before the key is taken, since painting changes the key.
    designed.picture.fill(Qt::red);
    const qint64 designed_key = designed.picture.cacheKey();
    f->show_check_user_logo(flow_id, &designed);
    // The current order's checker does have a logo, so only the view's own picture keeps it out.
    EXPECT_EQ(designed.picture.cacheKey(), designed_key);
}

TEST_F(CheckInfo, OrderReportPrintsTheChecker)
{
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The report's file name is appended to this path, hence the closing slash.
    report_path = demo->path(QStringLiteral("report")) + u'/';
    Ttable_property_rec* t = f->get_table_property(QStringLiteral("01"));
    ASSERT_NE(t, nullptr);
    t->cur_report_file = QStringLiteral("so_order.rmf");
    lists->load_bill_types();
    sys_exec(QStringLiteral("delete from p_print"));
    // Printing asks for the keyboard state through this function. A fixed answer keeps a key held
    // down on the test machine from changing what happens.
    TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260002")));

    const QString pdf = ini_dir.filePath(QStringLiteral("order.pdf"));
    // Runs in place of the dialog's own loop: it picks the PDF entry, sets the file, presses OK
    // and hands back the result. The path is captured by value because the hook stays set until
    // TearDown, when this test's variables are gone.
    PrintDialog::setExecHook([pdf](PrintDialog& d) {
        d.cmb_printer->setCurrentIndex(d.cmb_printer->findText(PrintDialog::pdfEntryText()));
        d.edt_file->setText(pdf);
        d.bt_ok->click();
        return d.result();
    });
    // The signatures the preview's pages hold, by order number.
    QStringList signed_docs;
    // data_print does not return while the modal preview is open, so the preview has to be
    // operated from a timer running inside its event loop.
    QTimer poll;
    poll.setInterval(5);
    const QMetaObject::Connection printing = QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* p = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
            // Stopped before anything else, so that no further tick handles the same window while
            // it prints.
            poll.stop();
            for (const auto& page : p->report().preparedReport().pages) {
                // Starts empty on each page. DocNo has to come before CheckSign among the page's
                // items for the signature to be listed under its order.
                QString doc;
                for (const auto& it : page.items) {
                    if (it.viewName == QLatin1String("DocNo"))
                        doc = it.text.trimmed();
                    if (it.viewName == QLatin1String("CheckSign") && !it.image.isNull())
                        signed_docs << doc;
                }
            }
            p->printCommand();
            p->close();
        }
    });
    poll.start();
    f->data_print();
    // Also ends the polling when no preview appeared.
    poll.stop();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    // One entry means one signed page, that of the current order. The text includes the label
    // printed with the number.
    EXPECT_EQ(signed_docs, QStringList{QStringLiteral("订单号: SO260002")});

    // The "-" sends the text to standard output, and -layout keeps what stands side by side on one
    // line. Runs of blanks are then reduced to one, so the expected line can be written plainly.
    const testsupport::Ran read = testsupport::run_bounded(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, QStringLiteral("pdftotext"));
    ASSERT_TRUE(read.ended) << read.failure.toStdString();
    const QString text = read.out.simplified();
    // The order printed is the current one, with its checker.
    EXPECT_TRUE(text.contains(QStringLiteral("审核人: 系统管理员 审核日期: 2026-03-05 10:20:30"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SO260001"))) << text.toStdString();

    // The unchecked order shows an empty checker in its own preview.
    ASSERT_TRUE(goto_doc(f, QStringLiteral("SO260001")));
    // The first handler would otherwise answer the same tick and print this order too. The new one
    // only reads the checker and closes the window.
    QObject::disconnect(printing);
    QString checker;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget())) {
            poll.stop();
            for (const auto& page : w->report().preparedReport().pages)
                for (const auto& it : page.items)
                    if (it.viewName == QLatin1String("Checker"))
                        checker += it.text.simplified();
            w->close();
        }
    });
    poll.start();
    f->data_print();
    poll.stop();
    // The labels are still printed, with nothing after them.
    EXPECT_EQ(checker, QStringLiteral("审核人: 审核日期:"));
}

} // namespace
