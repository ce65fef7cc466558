// The demo programs built by the data form on the demo installation: both
// open, their edit panels show the records, the detail follows the master,
// and the ordinary user sees a restricted field group as "*".

#include "fixture.h"

#include "platform/db/connection.h"
#include "platform/grid/grid_export.h"
#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/ui/data_controls.h"
#include "support/python_workbooks.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

using dftest::DataFormTest;

QString shown(TF_dbchild* f, const QString& name)
{
    QWidget* w = f->findChild<QWidget*>(name);
    if (!w)
        return QStringLiteral("<none>");
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().trimmed();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QStringLiteral("<widget>");
}

class DemoForms : public DataFormTest {};

TEST_F(DemoForms, ItemFileShowsEveryControlClass)
{
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->created);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    f->dbc_m->first();
    EXPECT_EQ(shown(f, QStringLiteral("dedt_ITEM_NO")), QStringLiteral("P001"));
    EXPECT_EQ(shown(f, QStringLiteral("dedt_ITEM_NM")), QStringLiteral("办公椅"));
    EXPECT_EQ(shown(f, QStringLiteral("dcmb_ITEM_KIND")), QStringLiteral("C:成品"));
    EXPECT_EQ(shown(f, QStringLiteral("dmm_REMARK")), QStringLiteral("人体工学靠背"));
    EXPECT_EQ(shown(f, QStringLiteral("lb_ITEM_NM")), QStringLiteral("产品名称"));
    auto* check = f->findChild<rv::DataCheckBox*>(QStringLiteral("dck_IS_ACTIVE"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isChecked());
    auto* secret = f->findChild<rv::DataLineEdit*>(QStringLiteral("dedt_SECRET_NO"));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->passwordChar(), QChar(u'*'));
    EXPECT_NE(f->findChild<rv::DataImage*>(QStringLiteral("dimg_PICTURE")), nullptr);
    EXPECT_NE(f->findChild<rv::ImageBox*>(QStringLiteral("img_PIC_FILE")), nullptr);
    EXPECT_NE(f->findChild<rv::DataLineEdit*>(QStringLiteral("dedt_DOC_NAME")), nullptr);
    // Required and labelled: a red mark beside the control.
    int marks = 0;
    for (QLabel* l : f->findChildren<QLabel*>())
        if (l->text() == QLatin1String("*"))
            ++marks;
    EXPECT_EQ(marks, 2); // ITEM_NO, ITEM_NM
    f->dbc_m->next();
    EXPECT_EQ(shown(f, QStringLiteral("dedt_ITEM_NO")), QStringLiteral("P002"));
    EXPECT_FALSE(check->isChecked());
    // Audit columns are not shown, the key comes first.
    EXPECT_EQ(f->findChild<QWidget*>(QStringLiteral("dedt_CREATOR")), nullptr);
    EXPECT_EQ(f->table_props->at(0)->first_ctrl, f->findChild<QWidget*>(QStringLiteral("dedt_ITEM_NO")));
}

// The product's 内部码 is masked in the edit panel (passwordchar): its grid
// column shows stars, and so does a workbook exported from the grid (read
// back by a spreadsheet reader).
TEST_F(DemoForms, MaskedFieldIsMaskedInTheGridAndItsExport)
{
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(QStringLiteral("01"))->grid);
    ASSERT_NE(view, nullptr);
    rv::GridColumn* secret = view->columnByField(QStringLiteral("SECRET_NO"));
    ASSERT_NE(secret, nullptr);
    f->dbc_m->first();
    const QString value = f->dbc_m->fieldByName(QStringLiteral("SECRET_NO"))->asString().trimmed();
    ASSERT_FALSE(value.isEmpty());
    const auto& columns = view->model()->columns();
    const int col = int(std::find(columns.begin(), columns.end(), secret) - columns.begin());
    EXPECT_EQ(view->model()->index(0, col).data(Qt::DisplayRole).toString(), QStringLiteral("*"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("产品.xlsx"));
    QString error;
    ASSERT_TRUE(rv::export_grid_xlsx(*view, path, &error)) << error.toStdString();
    const QString sheet = testsupport::run_python(
        QStringLiteral("import openpyxl,sys\n"
                       "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                       "for r in ws.iter_rows(values_only=True): print('|'.join(str(v) for v in r))\n"),
        {path});
    EXPECT_TRUE(sheet.contains(QStringLiteral("内部码"))) << sheet.toStdString();
    EXPECT_FALSE(sheet.contains(value)) << sheet.toStdString();
}

TEST_F(DemoForms, SalesOrderDetailFollowsTheMaster)
{
    TF_dbchild* f = open_form(program(QStringLiteral("201")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->created);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_EQ(f->table_props->size(), 2u);
    auto* detail = f->findChild<rv::ClientDataset*>(QStringLiteral("dbc_02"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(f->dbc_m->recordCount(), 2);
    f->dbc_m->first();
    EXPECT_EQ(shown(f, QStringLiteral("dedt_DOC_NO")), QStringLiteral("SO260001"));
    EXPECT_EQ(detail->recordCount(), 2);
    EXPECT_EQ(shown(f, QStringLiteral("dedt_ITEM_NO")), QStringLiteral("P001"));
    f->dbc_m->next();
    EXPECT_EQ(shown(f, QStringLiteral("dedt_DOC_NO")), QStringLiteral("SO260002"));
    EXPECT_EQ(detail->recordCount(), 1);
    EXPECT_EQ(shown(f, QStringLiteral("dedt_ITEM_NO")), QStringLiteral("P002"));
    EXPECT_EQ(shown(f, QStringLiteral("dedt_CUR_NO")), QStringLiteral("JPY"));
    // One page per table, captioned by the table.
    auto* pages = f->findChild<QTabWidget*>(QStringLiteral("pgctrl_M"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(1), QStringLiteral("订单明细"));
    // Disabled controls show the info colour; the audit column is disabled.
    QWidget* creator = f->findChild<QWidget*>(QStringLiteral("dedt_CREATOR"));
    ASSERT_NE(creator, nullptr);
    EXPECT_FALSE(creator->isEnabled());
    EXPECT_EQ(creator->palette().color(QPalette::Base), rv::infoBackgroundColour());
}

// Opening a program reads its definitions, rights and the check flows of
// the other programs from the system database in many short reads: once its
// statements are prepared (by a first opening), all of them share one
// read-only transaction; none starts and commits its own.
TEST_F(DemoForms, OpeningTheSalesOrderReadsTheSystemDatabaseInOneTransaction)
{
    // Each look at the counter takes a transaction of its own.
    auto last_transaction = [&] {
        rv::db::Statement st(&dm->morvi_sys);
        st.setSql(QStringLiteral("select current_transaction from rdb$database"));
        st.execute();
        EXPECT_TRUE(st.fetch());
        return st.stringValue(0).toLongLong();
    };
    Tprogram_rec* order = program(QStringLiteral("201"));
    for (int opening = 1; opening <= 2; ++opening) {
        const qint64 before = last_transaction();
        TF_dbchild* f = open_form(order);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        const qint64 started = last_transaction() - before - 1;
        if (opening == 2) {
            EXPECT_EQ(started, 1);
        }
        delete f;
    }
}

// The field cache is filtered for each form that opens; a cache changed in
// the session (a field's row moved to another program and back) shows as it
// now is in each following opening, the first after the change and those
// after it alike.
TEST_F(DemoForms, AFieldCacheChangedInTheSessionShowsInTheFormsOpenedAfter)
{
    rv::ClientDataset& cache = dm->part<TDm_sys_data>().dbc_field_perty;
    const auto move_field = [&](int from, int to) {
        cache.setFiltered(false);
        ASSERT_TRUE(cache.locate(QStringLiteral("PROGRAM_NO;TABLE_NO;FIELD_NO"),
                                 QVariantList{from, QStringLiteral("01"), QStringLiteral("ITEM_NM")}));
        cache.edit();
        cache.fieldByName(QStringLiteral("PROGRAM_NO"))->setValue(to);
        cache.post();
    };
    Tprogram_rec* items = program(QStringLiteral("102"));
    // The controls of the name in each opening: its box and its label.
    const auto open_and_look = [&](const char* when, bool shown) {
        for (int opening = 1; opening <= 3; ++opening) {
            SCOPED_TRACE(std::string(when) + ", opening " + std::to_string(opening));
            TF_dbchild* f = open_form(items);
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(f->created);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(f->findChild<rv::DataLineEdit*>(QStringLiteral("dedt_ITEM_NM")) != nullptr, shown);
            auto* label = f->findChild<QLabel*>(QStringLiteral("lb_ITEM_NM"));
            EXPECT_EQ(label ? label->text() : QString(), shown ? QStringLiteral("产品名称") : QString());
            EXPECT_NE(f->findChild<rv::DataLineEdit*>(QStringLiteral("dedt_ITEM_NO")), nullptr);
            delete f;
        }
    };
    open_and_look("as loaded", true);
    move_field(102, 999);
    open_and_look("moved to another program", false);
    move_field(999, 102);
    open_and_look("moved back", true);
}

TEST_F(DemoForms, OrdinaryUserSeesOwnOrdersAndTheHiddenGroupAsStars)
{
    login(QStringLiteral("demo"), QStringLiteral("演示用户"), false);
    TF_dbchild* f = open_form(program(QStringLiteral("201")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->created);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_FALSE(f->can_cross_query);
    EXPECT_TRUE(f->dbs_m->sql().contains(QStringLiteral(":RV_CREATOR_NM"), Qt::CaseInsensitive)) << f->dbs_m->sql().toStdString();
    EXPECT_EQ(f->dbc_m->recordCount(), 1);
    EXPECT_EQ(shown(f, QStringLiteral("dedt_DOC_NO")), QStringLiteral("SO260001"));
    EXPECT_EQ(shown(f, QStringLiteral("dedt_CUR_NO")), QStringLiteral("*"));
    EXPECT_EQ(shown(f, QStringLiteral("dedt_EX_RATE")), QStringLiteral("*"));
    EXPECT_FALSE(f->findChild<QWidget*>(QStringLiteral("dedt_CUR_NO"))->isEnabled());
    EXPECT_TRUE(f->findChild<QWidget*>(QStringLiteral("dedt_CUST_NO"))->isEnabled());
    // The detail is reached through its master: no own-records condition.
    auto* detail_sql = f->findChild<rv::SqlQuery*>(QStringLiteral("dbs_02"));
    ASSERT_NE(detail_sql, nullptr);
    EXPECT_FALSE(detail_sql->sql().contains(QStringLiteral("CREATOR"), Qt::CaseInsensitive));
    EXPECT_EQ(f->findChild<rv::ClientDataset*>(QStringLiteral("dbc_02"))->recordCount(), 2);
}

} // namespace
