// The demo installation's clock kinds and sample files: each sample imports
// with its bad lines listed.

#include "fixture.h"
#include "support/kept_demo.h"

#include "forms/tempcarddata.h"

#include "tools/mkdemo/demo_builder.h"

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

struct DemoFolder {
    DemoFolder()
    {
        EXPECT_TRUE(dir.isValid());
        testsupport::demo_copy(dir.filePath(QStringLiteral("demo")));
    }
    QString path(const QString& rel) const { return QDir(dir.filePath(QStringLiteral("demo"))).filePath(rel); }
    QTemporaryDir dir;
};

class DemoSamples : public formstest::FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        demo = &testsupport::per_process<DemoFolder>();
        dm->morvi_erp.close();
        testsupport::connect(dm->morvi_erp, demo->path(QStringLiteral("db/001.fdb")));
        erp_exec(QStringLiteral("delete from C_TEMPCARDDATA"));
    }
    DemoFolder* demo = nullptr;
};

TEST_F(DemoSamples, EachSampleImportsWithItsBadLines)
{
    rv::IniFile ini(demo->path(QStringLiteral("ini/carddata_format.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("CARDDATA_FORMAT"), QStringLiteral("cardata_path")),
              demo->path(QStringLiteral("sample/punch.txt")));
    auto* f = open_form<TF_tempcarddata>(tempcarddata_class);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->cmb_machine_nm->count(), 2);

    f->cmb_machine_nm->setCurrentText(QStringLiteral("文本卡钟"));
    f->set_files({demo->path(QStringLiteral("sample/punch.txt"))});
    f->bt_load->click();
    ASSERT_TRUE(wait_until([f] { return f->worker.isNull(); }, QStringLiteral("the import's worker to end")));
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导入完成!")});
    EXPECT_EQ(card_rows().size(), 50);
    EXPECT_EQ(card_rows().first(), QStringLiteral("2026-03-02|10001|2026-03-02 07:51|01"));
    EXPECT_EQ(f->mem_bottom->toPlainText().split(u'\n'),
              (QStringList{QStringLiteral("1>9: 日期格式不对->原数据：10003 26/13/02 08:01 01 日期:26-13-02"),
                           QStringLiteral("1>18: 时间格式不对->原数据：10004 26/03/03 25:10 02 时间:25:10"),
                           QStringLiteral("1>35: 日期格式不对->原数据：10005 26/03 日期:26-03-")}));

    rec.calls.clear();
    f->mem_bottom->clear();
    erp_exec(QStringLiteral("delete from C_TEMPCARDDATA"));
    f->cmb_machine_nm->setCurrentText(QStringLiteral("表格卡钟"));
    f->set_files({demo->path(QStringLiteral("sample/punch.xls")), demo->path(QStringLiteral("sample/punch.xlsx"))});
    f->bt_load->click();
    ASSERT_TRUE(wait_until([f] { return f->worker.isNull(); }, QStringLiteral("the import's worker to end")));
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("成功导入记录数:50"), QStringLiteral("成功导入记录数:50")}));
    const QStringList rows = card_rows();
    ASSERT_EQ(rows.size(), 100);
    EXPECT_EQ(rows.first(), QStringLiteral("2026-03-02|10001|2026-03-02 07:51|1"));
    EXPECT_EQ(rows.mid(0, 50), rows.mid(50));
    EXPECT_EQ(f->mem_bottom->toPlainText().split(u'\n'),
              (QStringList{QStringLiteral("22: 日期格式不对->原数据：2026-02-30 08:00"),
                           QStringLiteral("22: 日期格式不对->原数据：2026-02-30 08:00")}));
}

} // namespace
