// The import dialog on the demo's item master with databases of the test's
// own: workbooks written by outside tools (openpyxl, xlwt), the automatic
// mapping, constants and the sheet number, the date, month and time cells,
// the modes, the range, several sheets, import relations, a failing
// automatic save, the result copy read back by openpyxl, the exchange-file
// road and F2.

#include "dataform/record_fixture.h"

#include "forms/import.h"
#include "forms/install.h"

#include "core/sys_data.h"
#include "support/crafted_workbooks.h"
#include "support/child_test.h"
#include "support/exchange_files.h"
#include "support/peak_memory.h"
#include "support/python_workbooks.h"
#include "platform/data/sqlquery.h"
#include "platform/grid/grid_export.h"
#include "platform/grid/grid_view.h"
#include "platform/sheet/workbook.h"
#include "platform/sys/long_step.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

using testsupport::run_python;
using testsupport::write_xlsx;

QByteArray file_hash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class Import : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        install_forms();
    }
    void TearDown() override
    {
        uninstall_forms();
        RecordTest::TearDown();
    }

    // The item master, its only table current, the import right given.
    TF_dbchild* item_form()
    {
        TF_dbchild* f = open_form(program(QStringLiteral("102")));
        if (!f)
            return nullptr;
        f->can_import = true;
        f->set_cur_table(f->get_table_property(QStringLiteral("01")));
        return f;
    }

    std::unique_ptr<TF_import> dialog(TF_dbchild* f)
    {
        auto d = std::make_unique<TF_import>(&host, f);
        d->FormShow();
        return d;
    }

    static int row_of(TF_import& d, const char* field_no)
    {
        for (int i = 0; i < int(d.fields.size()); ++i)
            if (d.fields[size_t(i)].field_no == QString::fromLatin1(field_no))
                return i;
        return -1;
    }
    static void map(TF_import& d, const char* field_no, const QString& text)
    {
        d.dgrid_importDBTableView1xls_column_nmPropertiesChange(row_of(d, field_no), text);
    }
    QString item_value(const char* item_no, const char* column)
    {
        rv::db::Params p;
        p.add(QStringLiteral("P")).setValue(QString::fromLatin1(item_no));
        const QVariant v = dm->morvi_erp.scalar(
            QStringLiteral("select cast(%1 as varchar(200)) from DEMO_ITEM where ITEM_NO=:P").arg(QString::fromLatin1(column)), p);
        return v.isValid() ? v.toString().trimmed() : QStringLiteral("<null>");
    }
    qint64 items() { return erp_count(QStringLiteral("select count(*) from DEMO_ITEM")); }
    QString memo(TF_import& d) { return d.mem_msg->toPlainText(); }
};

TEST_F(Import, CellTextsInMaskedFields)
{
    struct Case {
        const char* mask;
        const char* text;
        bool ok;
        const char* stored; // or the reason
    };
    const Case cases[] = {
        {"9999-99-99", "2024/3/5", true, "2024-03-05"},
        {"9999-99-99", "2024-03-05", true, "2024-03-05"},
        {"9999-99-99", "abc", false, "无效日期格式"},
        {"9999-99-99", "2024-02-30", false, "无效日期格式"},
        {"9999-99", "2024/3", true, "2024-03"},
        {"9999-99", "2024-13", false, "无效月份格式"},
        {"9999", "9:30", true, "0930"},
        {"9999", "09:30", true, "0930"},
        {"9999", "0930", true, "0930"},
        {"9999", "930", false, "无效时间格式"},
        {"9999", "12:3x", true, "123x"}, // a colon at the third place: taken as it stands
        {"9999", "1234:5", false, "无效时间格式"},
        {"", "自由文本", true, "自由文本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        QString what;
        const QString out = import_mask_text(QString::fromLatin1(c.mask), QString::fromUtf8(c.text), &ok, &what);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(ok ? out : what, QString::fromUtf8(c.stored));
    }
}

TEST_F(Import, MapsHeaderNamesAndAddsRowsUntilTheFirstEmptyRow)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(QStringLiteral("items.xlsx"));
    write_xlsx(book, QStringLiteral(R"([[["编号", "产品名称", "单价", "备注"],
        ["T001", "螺丝", 1.5, "2024/3/5"],
        ["T002", "螺母", 2, "abc"],
        [null, null, null, null],
        ["T009", "不导入", 9, null]]])"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    EXPECT_EQ(d->column_list, (QStringList{"编号", "产品名称", "单价", "备注", "@页序"}));
    // 产品名称 and 单价 by name; 编号 is no field's name.
    EXPECT_EQ(d->fields[size_t(row_of(*d, "ITEM_NM"))].xls_column_id.toInt(), 2);
    EXPECT_EQ(d->fields[size_t(row_of(*d, "PRICE"))].xls_column_id.toInt(), 3);
    EXPECT_TRUE(d->fields[size_t(row_of(*d, "ITEM_NO"))].xls_column_id.isNull());
    map(*d, "ITEM_NO", QStringLiteral("编号"));
    map(*d, "REMARK", QStringLiteral("备注"));
    map(*d, "UNIT", QStringLiteral("2024")); // a constant
    EXPECT_EQ(d->fields[size_t(row_of(*d, "ITEM_NO"))].xls_column_id.toInt(), 1);
    EXPECT_TRUE(d->fields[size_t(row_of(*d, "UNIT"))].xls_column_id.isNull());
    f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"))->tfield->setEditMask(QStringLiteral("9999-99-99"));
    EXPECT_EQ(d->cmb_type->currentText(), QStringLiteral("增加"));
    d->ck_auto_save->setChecked(true);
    const qint64 before = items();
    d->bt_importClick();
    EXPECT_EQ(items(), before + 2) << memo(*d).toStdString();
    EXPECT_EQ(item_value("T001", "REMARK"), QStringLiteral("2024-03-05"));
    EXPECT_EQ(item_value("T001", "PRICE"), QStringLiteral("1.5000"));
    EXPECT_EQ(item_value("T001", "UNIT"), QStringLiteral("2024"));
    EXPECT_EQ(item_value("T002", "UNIT"), QStringLiteral("2024"));
    EXPECT_EQ(item_value("T002", "REMARK"), QStringLiteral("<null>"));
    EXPECT_EQ(item_value("T009", "ITEM_NM"), QStringLiteral("<null>"));
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("行号:3 abc 无效日期格式!"))) << memo(*d).toStdString();
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("第1页,成功导入:新增(2)记录,修改(0)记录!")));
    // The map is kept for the next time.
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("select xls_column_id from P_field_perpty where sys_id=5 and "
                                                  "program_no=102 and table_no='01' and field_no='ITEM_NO'")).toInt(), 1);
    EXPECT_EQ(dm->morvi_sys.scalar(QStringLiteral("select xls_column_nm from P_field_perpty where sys_id=5 and "
                                                  "program_no=102 and table_no='01' and field_no='UNIT'")).toString(),
              QStringLiteral("2024"));
    EXPECT_FALSE(d->bt_import->isEnabled());
    // Nothing was to be written back: no copy.
    EXPECT_TRUE(d->result_file.isEmpty());
}

TEST_F(Import, ModifyWritesItsResultsIntoACopy)
{
    TF_dbchild* f = item_form();
    const QString book = work.filePath(QStringLiteral("prices.xlsx"));
    write_xlsx(book, QStringLiteral(R"([[["产品编号", "单价", "产品名称", "x", "结果"],
        ["P001", 7.25, "改名", null, null],
        ["NONE", 1, "无此产品", null, null],
        ["p002", 8, "改名二", null, null]]])"));
    const QByteArray hash = file_hash(book);
    sys_exec(QStringLiteral("update P_field_perpty set can_import_edit='Y' where sys_id=5 and program_no=102 and "
                            "table_no='01' and field_no='PRICE'"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    d->cmb_type->setCurrentIndex(1);
    d->sp_result_column->setValue(5);
    d->ck_auto_save->setChecked(true);
    d->bt_importClick();
    // Only the price may change; the key is found without regard to case.
    EXPECT_EQ(item_value("P001", "PRICE"), QStringLiteral("7.2500"));
    EXPECT_EQ(item_value("P002", "PRICE"), QStringLiteral("8.0000"));
    EXPECT_NE(item_value("P001", "ITEM_NM"), QStringLiteral("改名"));
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("修改(2)记录"))) << memo(*d).toStdString();
    EXPECT_EQ(file_hash(book), hash); // the workbook itself is untouched
    const QString copy = work.filePath(QStringLiteral("prices_结果.xlsx"));
    ASSERT_EQ(d->result_file, copy);
    const QString cells = run_python(QStringLiteral("import sys, openpyxl\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                    "for r in range(1, 5):\n"
                                                    "    print('%s|%s' % (ws.cell(row=r, column=1).value, "
                                                    "ws.cell(row=r, column=5).value))\n"),
                                     {copy});
    EXPECT_EQ(cells, QStringLiteral("产品编号|结果\nP001|None\nNONE|未找到记录!\np002|None\n"));

    // Without key fields the modify mode refuses.
    sys_exec(QStringLiteral("update P_field_perpty set can_where='N' where sys_id=5 and program_no=102 and table_no='01'"));
    auto e = dialog(f);
    ASSERT_TRUE(e->open_file(book, false));
    e->cmb_type->setCurrentIndex(1);
    rec.calls.clear();
    e->bt_importClick();
    EXPECT_TRUE(rec.texts().contains(QStringLiteral("该模模未指定关建字段,不能以修改模式导入!")));
}

// Texts holding line ends, control characters and underscores that look
// like the workbook's escapes (_xHHHH_ stands for a character there) go out
// through the grid's export and come back through 打开 and 导入 as they
// were; a row's message holding such a text goes into the result copy as a
// text openpyxl reads (escaped as the format wants, not as a raw control
// character XML cannot hold).
TEST_F(Import, ExportedTextsComeBackAsTheyWere)
{
    const QStringList names{QStringLiteral("回车\r换行"),     QStringLiteral("a\r\nb"),
                            QStringLiteral("a\nb"),           QStringLiteral("\x01起\x1f"),
                            QStringLiteral("编号 _x0041_"),   QStringLiteral("_x005F_x0041_"),
                            QStringLiteral("_xABCD\x01"),     QStringLiteral("_x000d_\r尾")};
    for (int i = 0; i < names.size(); ++i) {
        rv::db::Params p;
        p.add(QStringLiteral("NO")).setValue(QStringLiteral("E%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        p.add(QStringLiteral("NM")).setValue(names[i]);
        p.add(QStringLiteral("RM")).setValue(i == 3 ? QStringLiteral("日期\x01") : QStringLiteral("2024-03-05"));
        dm->morvi_erp.execute(QStringLiteral("insert into DEMO_ITEM(ITEM_NO, ITEM_NM, REMARK) values(:NO, :NM, :RM)"), p);
    }
    const QString book = work.filePath(QStringLiteral("items.xlsx"));
    {
        TF_dbchild* f = item_form();
        ASSERT_NE(f, nullptr);
        rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(QStringLiteral("01"))->grid);
        ASSERT_NE(view, nullptr);
        QString error;
        ASSERT_TRUE(rv::export_grid_xlsx(*view, book, &error)) << error.toStdString();
    }
    erp_exec(QStringLiteral("delete from DEMO_ITEM where ITEM_NO starting with 'E'"));

    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    f->get_field_property(QStringLiteral("01"), QStringLiteral("REMARK"))->tfield->setEditMask(QStringLiteral("9999-99-99"));
    auto d = dialog(f);
    d->show();
    auto keep = TF_import::choose_file();
    auto restore = qScopeGuard([&] { TF_import::choose_file() = keep; });
    TF_import::choose_file() = [&](QWidget*, bool* exchange) {
        *exchange = false;
        return book;
    };
    QTest::mouseClick(d->bt_open, Qt::LeftButton);
    ASSERT_TRUE(d->column_list.contains(QStringLiteral("产品名称"))) << d->column_list.join(u'|').toStdString();
    ASSERT_EQ(d->cmb_type->currentText(), QStringLiteral("增加"));
    const int result_column = int(d->column_list.size()) + 1;
    d->sp_result_column->setValue(result_column);
    QTest::mouseClick(d->ck_auto_save, Qt::LeftButton, Qt::NoModifier, QPoint(4, d->ck_auto_save->height() / 2));
    ASSERT_TRUE(d->ck_auto_save->isChecked());
    QTest::mouseClick(d->bt_import, Qt::LeftButton);
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray no = QStringLiteral("E%1").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1();
        rv::db::Params p;
        p.add(QStringLiteral("P")).setValue(QString::fromLatin1(no));
        EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral("select ITEM_NM from DEMO_ITEM where ITEM_NO=:P"), p).toString().toStdString(),
                  names[i].toStdString())
            << no.constData() << "\n" << memo(*d).toStdString();
    }
    const QString message = QStringLiteral("日期\x01 无效日期格式");
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("日期\x01 无效日期格式!"))) << memo(*d).toStdString();
    ASSERT_FALSE(d->result_file.isEmpty()) << rec.texts().join(u'|').toStdString();
    const QString cells = run_python(QStringLiteral("import sys, openpyxl\n"
                                                    "from openpyxl.utils.escape import unescape\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                    "for r in ws.iter_rows(min_row=2, values_only=True):\n"
                                                    "    if r[0] == 'E04': print(repr(unescape(r[int(sys.argv[2]) - 1])))\n"),
                                     {d->result_file, QString::number(result_column)});
    EXPECT_EQ(cells.trimmed().toStdString(), "'日期\\x01 无效日期格式'");
}

// A result aimed into an array formula is refused for its cell and the
// memo names the cell; the formula keeps its range and the other results
// are written.
TEST_F(Import, AResultInsideAnArrayFormulaIsNamedInTheMemo)
{
    TF_dbchild* f = item_form();
    const QString book = work.filePath(QStringLiteral("array.xlsx"));
    run_python(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in [['产品编号', '单价', '产品名称', 'x', '结果'], ['P001', 7.25, '改名', None, None],
            ['NONE', 1, '无此产品', None, None], ['p002', 8, '改名二', None, None], ['NONE2', 1, '无此产品', None, None]]:
    ws.append(row)
ws['E3'] = '=B3:B4*2'
ws.formula_attributes['E3'] = {'t': 'array', 'ref': 'E3:E4'}
wb.save(sys.argv[1])
)PY"),
               {book});
    sys_exec(QStringLiteral("update P_field_perpty set can_import_edit='Y' where sys_id=5 and program_no=102 and "
                            "table_no='01' and field_no='PRICE'"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    d->cmb_type->setCurrentIndex(1);
    d->sp_result_column->setValue(5);
    d->ck_auto_save->setChecked(true);
    d->bt_importClick();
    const QString copy = work.filePath(QStringLiteral("array_结果.xlsx"));
    ASSERT_EQ(d->result_file, copy) << memo(*d).toStdString();
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("工作表Sheet的单元格E3在数组公式E3:E4的范围内,电子表格不能只改其中一格,结果没有写入")))
        << memo(*d).toStdString();
    EXPECT_EQ(run_python(QStringLiteral("import sys, openpyxl\n"
                                        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                        "print(ws['E3'].value, ws.formula_attributes.get('E3'), ws['E5'].value)\n"),
                         {copy}),
              QStringLiteral("=B3:B4*2 {'t': 'array', 'ref': 'E3:E4'} 未找到记录!\n"));
}

// A result file that cannot be written leaves the import done: the user is
// told that the rows are in and why only the file of results is missing.
// The first empty row ends the data; the user learns where, and that the
// rows after it were not taken.
TEST_F(Import, AResultFileNotWrittenAndRowsAfterAGapAreTold)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(QStringLiteral("gap.xlsx"));
    write_xlsx(book, QStringLiteral(R"([[["产品编号", "单价", "产品名称", "x", "结果"],
        ["P001", 7.25, "改名", null, null],
        ["NONE", 1, "无此产品", null, null],
        [null, null, null, null, null],
        ["p002", 8, "改名二", null, null]]])"));
    // Something else already has the copy's name.
    const QString copy = work.filePath(QStringLiteral("gap_结果.xlsx"));
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("gap_结果.xlsx")));
    sys_exec(QStringLiteral("update P_field_perpty set can_import_edit='Y' where sys_id=5 and program_no=102 and "
                            "table_no='01' and field_no='PRICE'"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    d->cmb_type->setCurrentIndex(1);
    d->sp_result_column->setValue(5);
    d->ck_auto_save->setChecked(true);
    rec.calls.clear();
    d->bt_importClick();
    EXPECT_EQ(item_value("P001", "PRICE"), QStringLiteral("7.2500"));
    EXPECT_NE(item_value("P002", "PRICE"), QStringLiteral("8.0000"));
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("第1页第4行是空行,导入到此为止,其后的行没有导入!")))
        << memo(*d).toStdString();
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("修改(1)记录"))) << memo(*d).toStdString();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导入已完成,只是结果文件gap_结果.xlsx没有写入:\n创建文件失败:")
                                       + copy});
    EXPECT_TRUE(d->result_file.isEmpty());
    EXPECT_TRUE(QFileInfo(copy).isDir());
}

// A key cell merged over two rows leaves the lower row's key empty: that
// row is reported and passed over, the rows after it still come in. The
// result copy is the source with the result column added: its merged range,
// formula with its cached value, number format and cell types stay.
TEST_F(Import, MergedKeyCellAndAFaithfulResultCopy)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(QStringLiteral("merged.xlsx"));
    run_python(QStringLiteral(R"PY(
import sys, zipfile, shutil, openpyxl
path = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '产品'
for row in [['产品编号', '产品名称', '单价', '合计', '说明'],
            ['M001', '甲', 1.5, None, '00012'],
            ['M002', '乙', 2, None, None],
            [None, '丙', 3, None, None],
            ['M005', '戊', 3200, None, None]]:
    ws.append(row)
ws.merge_cells('A3:A4')
ws['D2'] = '=C2*2'
ws['C5'].number_format = '#,##0.00'
wb.save(path)
# The cached value a spreadsheet program keeps beside the formula.
tmp = path + '.tmp'
with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == 'xl/worksheets/sheet1.xml':
            data = data.replace(b'<f>C2*2</f><v></v>', b'<f>C2*2</f><v>3</v>').replace(b'<f>C2*2</f><v/>', b'<f>C2*2</f><v>3</v>')
            assert b'<v>3</v>' in data, data
        dst.writestr(item, data)
shutil.move(tmp, path)
)PY"),
               {book});
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    map(*d, "ITEM_NO", QStringLiteral("产品编号"));
    d->ck_auto_save->setChecked(true);
    d->sp_result_column->setValue(6);
    const qint64 before = items();
    d->bt_importClick();
    EXPECT_EQ(items(), before + 3) << memo(*d).toStdString();
    EXPECT_EQ(item_value("M002", "ITEM_NM"), QStringLiteral("乙"));
    EXPECT_EQ(item_value("M005", "PRICE"), QStringLiteral("3200.0000"));
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("行号:4 ITEM_NO 不能为空!"))) << memo(*d).toStdString();
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("新增(3)记录"))) << memo(*d).toStdString();

    const QString copy = work.filePath(QStringLiteral("merged_结果.xlsx"));
    ASSERT_EQ(d->result_file, copy);
    const QString cells = run_python(QStringLiteral(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['产品']
cached = openpyxl.load_workbook(sys.argv[1], data_only=True)['产品']
print([str(r) for r in ws.merged_cells.ranges])
print(ws['D2'].value, cached['D2'].value)
print(repr(ws['C5'].value), ws['C5'].number_format, repr(ws['C2'].value), repr(ws['E2'].value))
for r in range(1, 6):
    print(r, ws.cell(r, 6).value)
)PY"),
                                     {copy});
    EXPECT_EQ(cells, QStringLiteral("['A3:A4']\n=C2*2 3\n3200 #,##0.00 1.5 '00012'\n"
                                    "1 None\n2 None\n3 None\n4 ITEM_NO 不能为空!\n5 None\n"));
}

// The stock by size: its size columns are offered under their captions in
// the query's size system, so the sheet's headers map to them; a size the
// series lacks is not offered.
TEST_F(Import, SizeColumnsTakeTheirSizeCaptions)
{
    dm->open_cmsnu();
    // The program's data as the demo gives it.
    TF_dbchild* f = open_form(program(QStringLiteral("211"), QString::fromLatin1(demo_dbform_class),
                                      {QStringLiteral("tran_size_column=Y")}));
    ASSERT_NE(f, nullptr);
    f->can_import = true;
    f->set_cur_table(f->get_table_property(QStringLiteral("01")));
    for (const auto& [name, value] : {std::pair{"series_no", "A"}, std::pair{"size_type", "3"}}) {
        Tparam_rec* p = f->find_param(QString::fromLatin1(name), QStringLiteral("00"));
        ASSERT_NE(p, nullptr) << name;
        p->value = QString::fromLatin1(value);
    }
    f->open_all_tables();
    auto d = dialog(f);
    QStringList offered;
    for (const TF_import::Tfield_row& r : d->fields)
        offered << r.field_no + u'=' + r.field_nm;
    EXPECT_EQ(offered, (QStringList{"ITEM_NO=产品编号", "SERIES_NO=码系列", "Q35=3", "Q36=4", "Q37=5", "Q38=6"}));
    const QString book = work.filePath(QStringLiteral("stock.xlsx"));
    write_xlsx(book, QStringLiteral(R"([[["产品编号", "4", "6", "3"], ["X101", 2, 3, 1]]])"));
    ASSERT_TRUE(d->open_file(book, false));
    map(*d, "ITEM_NO", QStringLiteral("产品编号"));
    d->ck_auto_save->setChecked(true);
    d->bt_importClick();
    rv::db::Params p;
    const QVariant q = dm->morvi_erp.scalar(
        QStringLiteral("select cast(q35 as integer) || '/' || cast(q36 as integer) || '/' || cast(q38 as integer) "
                       "from DEMO_SIZE_STOCK where ITEM_NO='X101'"), p);
    EXPECT_EQ(q.toString(), QStringLiteral("1/2/3")) << memo(*d).toStdString();
}

TEST_F(Import, SheetsRangesAndTheSheetNumber)
{
    TF_dbchild* f = item_form();
    const QString book = work.filePath(QStringLiteral("sheets.xlsx"));
    write_xlsx(book, QStringLiteral(R"([
        [["产品编号", "产品名称"], ["S101", "一"]],
        [["产品编号", "产品名称"], ["S201", "二"], ["S202", "二"]],
        [["产品编号", "产品名称"], ["S301", "三"]],
        [["产品编号", "产品名称"], ["S401", "四"], ["S402", "四"], ["S403", "四"]]])"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    map(*d, "UNIT", QStringLiteral("@页序"));
    d->ck_auto_save->setChecked(true);
    d->ck_all_sheet->setChecked(true);
    EXPECT_TRUE(d->edt_beg_sheet->isEnabled());
    d->edt_beg_sheet->setValue(2);
    d->bt_importClick();
    EXPECT_EQ(item_value("S101", "UNIT"), QStringLiteral("<null>"));
    EXPECT_EQ(item_value("S202", "UNIT"), QStringLiteral("2"));
    EXPECT_EQ(item_value("S301", "UNIT"), QStringLiteral("3"));
    EXPECT_EQ(item_value("S403", "UNIT"), QStringLiteral("4"));
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("第4页,成功导入:新增(3)记录")));

    // A range of rows of the first sheet.
    auto e = dialog(f);
    ASSERT_TRUE(e->open_file(book, false));
    e->ck_auto_save->setChecked(true);
    e->ck_rang->setChecked(true);
    e->edt_beg->setValue(2);
    e->edt_end->setValue(2);
    e->bt_importClick();
    EXPECT_EQ(item_value("S101", "ITEM_NM"), QStringLiteral("一"));
}

TEST_F(Import, RelationsFillOrClearTheRow)
{
    sys_exec(QStringLiteral("insert into P_TABLE_IMPORT (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, FIELD_NM, RESULT, "
                            "IS_CLEAR) values (5, 102, '01', 'ITEM_KIND', '产品类别', "
                            "'select cast(''由类别'' as varchar(20)) as REMARK from rdb$database where :%s = ''A''', 'Y')"));
    fill(dm->part<TDm_sys_data>().dbc_import, QStringLiteral("select * from p_table_import where sys_id=5"), QString());
    TF_dbchild* f = item_form();
    const QString book = work.filePath(QStringLiteral("kinds.xlsx"));
    write_xlsx(book, QStringLiteral(R"([[["产品编号", "产品名称", "产品类别"], ["K001", "甲", "A"], ["K002", "乙", "B"]]])"));
    auto d = dialog(f);
    ASSERT_TRUE(d->has_relations);
    ASSERT_TRUE(d->open_file(book, false));
    d->ck_auto_save->setChecked(true);
    d->sp_result_column->setValue(4);
    d->bt_importClick();
    EXPECT_EQ(item_value("K001", "REMARK"), QStringLiteral("由类别"));
    EXPECT_EQ(item_value("K001", "ITEM_KIND"), QStringLiteral("A"));
    EXPECT_EQ(item_value("K002", "ITEM_KIND"), QStringLiteral("<null>"));
    EXPECT_EQ((d->results[0][{3, 4}]), QStringLiteral("产品类别未关联到值"));
}

TEST_F(Import, AFailedSaveIsUndoneAndTheImportGoesOn)
{
    TF_dbchild* f = item_form();
    const QString book = work.filePath(QStringLiteral("dup.xlsx"));
    // P001 exists: its insert fails at the save. D003's kind is none of
    // the list's: refused with a message of two lines.
    write_xlsx(book, QStringLiteral(R"([[["产品编号", "产品名称", "产品类别"], ["D001", "新", "C"], ["P001", "重复", "C"],
        ["D002", "新二", "C"], ["D003", "类别不存在", "ZZ"]]])"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(book, false));
    d->ck_auto_save->setChecked(true);
    d->sp_result_column->setValue(4);
    rec.calls.clear();
    QTest::mouseClick(d->bt_import, Qt::LeftButton);
    EXPECT_EQ(item_value("D001", "ITEM_NM"), QStringLiteral("新"));
    EXPECT_EQ(item_value("D002", "ITEM_NM"), QStringLiteral("新二"));
    EXPECT_NE(item_value("P001", "ITEM_NM"), QStringLiteral("重复"));
    EXPECT_EQ(item_value("D003", "ITEM_NM"), QStringLiteral("<null>"));
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("错误:3 "))) << memo(*d).toStdString();
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("错误:5 "))) << memo(*d).toStdString();
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("新增(2)记录"))) << memo(*d).toStdString();
    EXPECT_FALSE((d->results[0][{3, 4}].isEmpty()));
    EXPECT_EQ(f->dbc_m->changeCount(), 0);
    // The results go into the copy whatever their line breaks, read back by
    // openpyxl as the import wrote them.
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    const QString copy = work.filePath(QStringLiteral("dup_结果.xlsx"));
    ASSERT_TRUE(QFileInfo::exists(copy));
    // Line breaks shown as <CR> and <LF>, an empty cell as <none>.
    const QString cells = run_python(QStringLiteral("import sys, openpyxl\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                    "for r in range(2, 6):\n"
                                                    "    v = ws.cell(row=r, column=4).value\n"
                                                    "    print('<none>' if v is None else "
                                                    "v.replace('\\r', '<CR>').replace('\\n', '<LF>'))\n"),
                                     {copy});
    QStringList expected;
    for (int r = 2; r <= 5; ++r) {
        QString t = d->results[0][{r, 4}];
        expected << (t.isEmpty() ? QStringLiteral("<none>")
                                 : t.replace(u'\r', QStringLiteral("<CR>")).replace(u'\n', QStringLiteral("<LF>")));
    }
    EXPECT_EQ(cells, expected.join(u'\n') + u'\n');
    EXPECT_TRUE((d->results[0][{5, 4}].contains(u'\n'))) << d->results[0][{5, 4}].toStdString();
}

TEST_F(Import, OldWorkbooksAndUnreadableFiles)
{
    TF_dbchild* f = item_form();
    const QString xls = work.filePath(QStringLiteral("old.xls"));
    run_python(QStringLiteral("import sys, xlwt\n"
                              "wb = xlwt.Workbook(encoding='utf-8')\n"
                              "ws = wb.add_sheet('产品')\n"
                              "for r, row in enumerate([['产品编号', '产品名称', '单价'], ['X001', '旧表_x0041_', 3], "
                              "['X002', '旧表二', 4.5], ['X001', '重复', 5]]):\n"
                              "    for c, v in enumerate(row):\n"
                              "        ws.write(r, c, v)\n"
                              "wb.save(sys.argv[1])\n"),
               {xls});
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(xls, false));
    d->ck_auto_save->setChecked(true);
    d->sp_result_column->setValue(4);
    d->bt_importClick();
    EXPECT_EQ(item_value("X001", "PRICE"), QStringLiteral("3.0000"));
    EXPECT_EQ(item_value("X001", "ITEM_NM"), QStringLiteral("旧表_x0041_"));
    EXPECT_EQ(item_value("X002", "ITEM_NM"), QStringLiteral("旧表二"));
    // The copy of an old workbook is a new .xlsx of its texts: a text that
    // looks like that format's escape for a character stays as it was.
    ASSERT_EQ(d->result_file, work.filePath(QStringLiteral("old_结果.xlsx"))) << memo(*d).toStdString();
    const QString copied = run_python(QStringLiteral("import sys, zipfile, xml.etree.ElementTree as ET\n"
                                                     "from openpyxl.utils.escape import unescape\n"
                                                     "ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
                                                     "z = zipfile.ZipFile(sys.argv[1])\n"
                                                     "root = ET.fromstring(z.read('xl/sharedStrings.xml'))\n"
                                                     "for si in root.iter(ns + 'si'):\n"
                                                     "    t = unescape(''.join(x.text or '' for x in si.iter(ns + 't')))\n"
                                                     "    if t.startswith('旧表'): print(t)\n"),
                                      {d->result_file});
    EXPECT_EQ(copied.toStdString(), "旧表_x0041_\n旧表二\n");
    rv::sheet::Workbook back;
    ASSERT_TRUE(back.open(d->result_file)) << back.error_text().toStdString();
    rv::sheet::Sheet sheet;
    ASSERT_TRUE(back.read_sheet(0, sheet));
    EXPECT_EQ(sheet.cell(2, 2).toStdString(), "旧表_x0041_");
    EXPECT_FALSE(sheet.cell(4, 4).isEmpty());

    const QString bad = work.filePath(QStringLiteral("bad.xlsx"));
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("PK\x03\x04 not really a workbook");
    out.close();
    auto e = dialog(f);
    rec.calls.clear();
    EXPECT_FALSE(e->open_file(bad, false));
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("打开文件:bad.xlsx 有误!\n"))) << rec.calls[0].text.toStdString();
    // A mode of "全部" is refused for workbooks.
    auto g = dialog(f);
    ASSERT_TRUE(g->open_file(xls, false));
    g->cmb_type->setCurrentIndex(2);
    rec.calls.clear();
    g->bt_importClick();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("系统暂只支持修改或增加两种方式,请重新选择[方式]!")});
}

// Workbooks made to break the reader (climbing relation targets, zip64
// offsets at the end of their range, cells past the sheet's limits, a zip
// bomb, looping sector chains) give the dialog's message on opening; the
// dialog then opens a sound workbook as usual.
TEST_F(Import, CraftedWorkbooksGiveTheOpenMessage)
{
    TF_dbchild* f = item_form();
    const QString error = crafted::write_all(work.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const QString& name : crafted::damaged_files()) {
        SCOPED_TRACE(name.toStdString());
        auto d = dialog(f);
        rec.calls.clear();
        EXPECT_FALSE(d->open_file(work.filePath(name), false));
        ASSERT_EQ(rec.calls.size(), 1);
        EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("打开文件:") + name + QStringLiteral(" 有误!\n")))
            << rec.calls[0].text.toStdString();
        EXPECT_FALSE(d->workbook.is_open());
    }
    auto d = dialog(f);
    rec.calls.clear();
    EXPECT_TRUE(d->open_file(work.filePath(QStringLiteral("good.xlsx")), false));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(d->column_list, (QStringList{QStringLiteral("a"), QStringLiteral("@页序")}));
}

TEST_F(Import, ExchangeFilesGoThroughTheForm)
{
    TF_dbchild* f = item_form();
    const QString file = work.filePath(QStringLiteral("items.xbt"));
    ASSERT_TRUE(f->export_data_file(file));
    const qint64 count = items();
    erp_exec(QStringLiteral("delete from DEMO_ITEM"));
    auto d = dialog(f);
    ASSERT_TRUE(d->open_file(file, true));
    EXPECT_EQ(d->ck_auto_save->text(), QStringLiteral("显示数据"));
    EXPECT_EQ(d->cmb_type->currentText(), QStringLiteral("全部"));
    // The form still shows its rows: showing the file's is refused.
    d->ck_auto_save->setChecked(true);
    rec.calls.clear();
    d->bt_importClick();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("当前模块已存在数据,不能勾选[显示数据]项!")});
    EXPECT_EQ(items(), 0);
    // Answered No: nothing happens and the file is closed.
    d->ck_auto_save->setChecked(false);
    rec.calls.clear();
    rec.answers = {rv::msg::Result::No};
    d->bt_importClick();
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls[0].text.startsWith(QStringLiteral("是否导入该文件?\r导出时间:")));
    EXPECT_FALSE(f->data_file);
    EXPECT_EQ(items(), 0);
    rec.calls.clear();
    rec.answers = {rv::msg::Result::Yes};
    d->bt_importClick();
    EXPECT_EQ(rec.texts().last(), QStringLiteral("导入完成!"));
    EXPECT_EQ(items(), count);
}

// "导入完成!" is said only when rows went to the database; otherwise the
// user is told why nothing did.
TEST_F(Import, AnExchangeFileThatStoresNothingSaysWhy)
{
    const QString full = work.filePath(QStringLiteral("items.xbt"));
    ASSERT_TRUE(item_form()->export_data_file(full));
    const qint64 count = items();
    erp_exec(QStringLiteral("delete from DEMO_ITEM"));
    const QString empty = work.filePath(QStringLiteral("no_items.xbt"));
    ASSERT_TRUE(item_form()->export_data_file(empty));
    struct Case {
        const char* name;
        QString file;
        int mode;
        bool keyless; // the form's items have no key fields
        QString told;
        qint64 items;
    };
    const Case cases[] = {
        {"a file without rows", empty, 2, false, QStringLiteral("文件中没有记录,没有导入任何数据!"), 0},
        {"修改 without keys", full, 1, true,
         QStringLiteral("没有导入任何数据:文件中的 %1 条记录没有可以[修改]方式导入的栏位!").arg(count), 0},
        {"全部", full, 2, false, QStringLiteral("导入完成!"), count},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp_exec(QStringLiteral("delete from DEMO_ITEM"));
        TF_dbchild* f = item_form();
        ASSERT_NE(f, nullptr);
        if (c.keyless)
            for (rv::Field* field : f->dbc_m->fields())
                field->setProviderFlags(field->providerFlags() & ~rv::ProviderFlags(rv::ProviderFlag::InWhere));
        auto d = dialog(f);
        ASSERT_TRUE(d->open_file(c.file, true));
        d->cmb_type->setCurrentIndex(c.mode);
        rec.calls.clear();
        rec.answers = {rv::msg::Result::Yes};
        d->bt_importClick();
        ASSERT_FALSE(rec.texts().isEmpty());
        EXPECT_EQ(rec.texts().last(), c.told);
        EXPECT_EQ(items(), c.items);
    }
}

// Run as a child by the test below: imports the exchange file named in the
// environment into the item master through the dialog (方式 全部, 显示数据
// not ticked), closes the dialog and tells what the user was told, how far
// the process's memory rose, what it kept after the dialog closed and how
// many items there are.
TEST_F(Import, DISABLED_WideExchangeFileChild)
{
    erp_exec(QStringLiteral("delete from DEMO_ITEM"));
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const testsupport::PeakMemory memory;
    {
        auto d = dialog(f);
        ASSERT_TRUE(d->open_file(qEnvironmentVariable("RV_TEST_XBT_FILE"), true));
        ASSERT_EQ(d->cmb_type->currentText(), QStringLiteral("全部"));
        ASSERT_FALSE(d->ck_auto_save->isChecked());
        rec.calls.clear();
        rec.answers = {rv::msg::Result::Yes};
        d->bt_importClick();
    }
    printf("RISE %ld\nKEPT %ld\nITEMS %lld\n", memory.rise_kb(),
           testsupport::PeakMemory::status_kb("VmRSS:") - memory.start, items());
    for (const QString& text : rec.texts())
        printf("TOLD %s\n", QString(text).replace(u'\n', u' ').toUtf8().constData());
    fflush(stdout);
}

// An 8 MB exchange file whose table section lists no table, then two
// blocks of the item table, each as many 4,096-field rows as one block may
// build: strangers to the table, or the item's fields (numbered items, all
// else null). The first is refused for its fields before a row is built
// (it was loaded block after block, held 500 MB and said "导入完成!" for
// nothing stored); the second comes in one block at a time. Either way the
// client stays well within half a gigabyte above where it was and gives
// the memory back once the dialog is closed.
TEST_F(Import, WideExchangeBlocksStayWithinTheirBound)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString exported = work.filePath(QStringLiteral("items.xbt"));
    ASSERT_TRUE(f->export_data_file(exported));
    QFile in(exported);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const testsupport::ExchangeParts parts(in.readAll());
    const QStringList padded = testsupport::padded_to(parts.fields(), 4096);
    const QStringList strangers = testsupport::padded_to({}, 4096);
    const int most = int(rv::DataPacket::maxBuiltBytes
                         / rv::DataPacket::headOf(testsupport::wide_packet(padded, 1)).builtBytes);
    const QStringList numbered{QStringLiteral("ITEM_NO"), QStringLiteral("ITEM_NM")};
    struct Case {
        const char* name;
        QList<QByteArray> packets;
        const char* told; // how the last message begins
        qint64 items;
        long most_mb; // the rise at most
    };
    const Case cases[] = {
        {"strangers", {testsupport::wide_packet(strangers, most), testsupport::wide_packet(strangers, most)},
         "导入的数据缺少栏位:", 0, 96},
        {"numbered items",
         {testsupport::wide_packet(padded, most, numbered, 0), testsupport::wide_packet(padded, most, numbered, most)},
         "导入完成!", 2 * qint64(most), 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = work.filePath(QStringLiteral("wide.xbt"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(parts.file(false, c.packets));
        out.close();
        EXPECT_LT(QFileInfo(file).size(), 12'000'000);
        const testsupport::ChildTest child = testsupport::run_child_test(
            QStringLiteral("Import.DISABLED_WideExchangeFileChild"),
            {{QString::fromLatin1(dftest::demo_folder_env), demo->folder}, {QStringLiteral("RV_TEST_XBT_FILE"), file}},
            300000);
        ASSERT_TRUE(child.ended) << "timed out after 300 s waiting for the import";
        ASSERT_EQ(child.exit_code, 0) << child.out.right(2000).toStdString();
        const QMap<QString, QStringList> told = child.told();
        const QStringList texts = told.value(QStringLiteral("TOLD"));
        ASSERT_FALSE(texts.isEmpty()) << child.out.right(2000).toStdString();
        EXPECT_TRUE(texts.last().startsWith(QString::fromUtf8(c.told))) << texts.join(u'|').toStdString();
        EXPECT_EQ(told.value(QStringLiteral("ITEMS")).value(0).toLongLong(), c.items);
        if (!testsupport::under_address_sanitizer) {
            const long rise_kb = told.value(QStringLiteral("RISE")).value(0).toLong();
            const long kept_kb = told.value(QStringLiteral("KEPT")).value(0).toLong();
            EXPECT_GT(rise_kb, 0);
            EXPECT_LT(rise_kb, c.most_mb * 1024) << rise_kb / 1024 << " MB";
            EXPECT_LT(kept_kb, 32 * 1024) << kept_kb / 1024 << " MB kept after the dialog closed";
        }
    }
}

TEST_F(Import, CardNumbersBecomeWorkNumbersThroughTheProcedure)
{
    // The site's own procedure: a card or id number in, the work number out.
    erp_exec(QStringLiteral("CREATE PROCEDURE PRC_GET_PER_ID (PER_ID VARCHAR(20)) RETURNS (PER_NO VARCHAR(20)) AS "
                            "BEGIN SELECT FIRST 1 PER_NO FROM C_PERSON WHERE CARD_NO = :PER_ID INTO :PER_NO; END"));
    erp_exec(QStringLiteral("delete from C_MONTH_CLASS_CARD"));
    TF_dbchild* f = open_form(program(QStringLiteral("705")));
    ASSERT_NE(f, nullptr);
    f->can_import = true;
    f->set_cur_table(f->get_table_property(QStringLiteral("01")));
    const auto rows = [&] {
        QStringList out;
        rv::SqlQuery q(&dm->morvi_erp);
        q.setSql(QStringLiteral("select PER_NO, YYYYMM, DAY01 from C_MONTH_CLASS_CARD order by PER_NO"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            out << q.fields()[0]->asString().trimmed() + u'|' + q.fields()[1]->asString().trimmed() + u'|'
                       + q.fields()[2]->asString().trimmed();
        q.close();
        return out;
    };
    const auto run = [&](const QString& book, bool convert) {
        auto d = dialog(f);
        EXPECT_TRUE(d->open_file(book, false));
        map(*d, "PER_NO", QStringLiteral("工号"));
        map(*d, "YYYYMM", QStringLiteral("月份"));
        map(*d, "DAY01", QStringLiteral("一日"));
        d->ck_tran_per_no->setChecked(convert);
        d->ck_auto_save->setChecked(true);
        rec.calls.clear();
        d->bt_importClick();
        return rec.texts().join(u'|');
    };

    const QString cards = work.filePath(QStringLiteral("cards.xlsx"));
    write_xlsx(cards, QStringLiteral(R"([[["工号", "月份", "一日"], ["10002", "2026-01", "A"], ["10003", "2026-01", "B"]]])"));
    EXPECT_EQ(run(cards, true), QString());
    EXPECT_EQ(rows(), (QStringList{"P002|2026-01|A", "P003|2026-01|B"}));

    // Unticked, the cell is taken as it stands.
    erp_exec(QStringLiteral("delete from C_MONTH_CLASS_CARD"));
    EXPECT_EQ(run(cards, false), QString());
    EXPECT_EQ(rows(), (QStringList{"10002|2026-01|A", "10003|2026-01|B"}));

    // A card nobody holds ends the whole import with its number, shown.
    erp_exec(QStringLiteral("delete from C_MONTH_CLASS_CARD"));
    const QString unknown = work.filePath(QStringLiteral("unknown.xlsx"));
    write_xlsx(unknown, QStringLiteral(R"([[["工号", "月份", "一日"], ["10001", "2026-02", "A"], ["99999", "2026-02", "B"]]])"));
    const QString error = run(unknown, true);
    EXPECT_TRUE(error.contains(QStringLiteral("对应工号的ID号末找到:99999"))) << error.toStdString();
    EXPECT_FALSE(rows().contains(QStringLiteral("99999|2026-02|B")));
}

TEST_F(Import, F2OpensTheDialogOnlyWithTheRights)
{
    TF_dbchild* f = item_form();
    QStringList seen;
    const auto press_f2 = [&] {
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TF_import*>(w); d && d->isVisible()) {
                    seen << d->windowTitle() + u':' + QString::number(int(d->fields.size()) > 0);
                    d->reject();
                }
        });
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        EXPECT_TRUE(f->child_key_message(&key));
        QCoreApplication::processEvents();
    };
    f->cur_table->can_import = true;
    f->can_import = false;
    press_f2();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(rec.texts().last(), QStringLiteral("你没有该模块的导入权限!"));
    f->can_import = true;
    f->cur_table->can_import = false;
    press_f2();
    EXPECT_EQ(rec.texts().last(), QStringLiteral("该模块不能批量导入!"));
    f->cur_table->can_import = true;
    press_f2();
    EXPECT_EQ(seen, QStringList{QStringLiteral("数据导入:1")});
}

} // namespace

namespace {

// A workbook whose first sheet has the header 产品编号, 产品名称 and then
// `rows` rows holding a name but no item number (a cell the table
// requires), or with `numbered` an item number each, so that they go in;
// with `sheets` above 1 every further sheet has the header and one sound
// row. Written as parts with shared strings, so a million rows take a few
// megabytes.
void write_refused_rows(const QString& path, int rows, int sheets = 1, bool numbered = false)
{
    run_python(QStringLiteral(R"PY(
import sys, zipfile
path, rows, sheets, numbered = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
def sheet(body):
    return '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (M, body)
head = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (P, R))
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>'
               % (M, R, ''.join('<sheet name="s%d" sheetId="%d" r:id="rId%d"/>' % (i, i, i) for i in range(1, sheets + 1))))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="%s">%s<Relationship Id="rS" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
               % (P, ''.join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i, R, i) for i in range(1, sheets + 1)), R))
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="%s"><si><t>产品编号</t></si><si><t>产品名称</t></si><si><t>无编号</t></si></sst>' % M)
    number = lambda r: '<c r="A%d" t="inlineStr"><is><t>Q%07d</t></is></c>' % (r, r) if numbered else ''
    z.writestr('xl/worksheets/sheet1.xml', sheet(head + ''.join('<row r="%d">%s<c r="B%d" t="s"><v>2</v></c></row>' % (r, number(r), r) for r in range(2, rows + 2))))
    for i in range(2, sheets + 1):
        z.writestr('xl/worksheets/sheet%d.xml' % i, sheet(head + '<row r="2"><c r="A2" t="inlineStr"><is><t>Q%04d</t></is></c><c r="B2" t="s"><v>2</v></c></row>' % i))
)PY"),
               {path, QString::number(rows), QString::number(sheets), numbered ? QStringLiteral("1") : QStringLiteral("0")});
}

} // namespace

// Run as a child by the test below: imports the workbook named in the
// environment into the item master and tells what the memo holds and how
// far the process's memory rose.
TEST_F(Import, DISABLED_ManyRefusedRowsChild)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString book = qEnvironmentVariable("RV_TEST_IMPORT_BOOK");
    const testsupport::PeakMemory memory;
    {
        auto d = dialog(f);
        ASSERT_TRUE(d->open_file(book, false));
        d->ck_auto_save->setChecked(true);
        d->bt_importClick();
        const QStringList lines = memo(*d).split(u'\n');
        printf("LINES %lld\n", qlonglong(lines.size()));
        for (const QString& line : lines.mid(lines.size() - 3))
            printf("TAIL %s\n", line.toUtf8().constData());
    }
    printf("RISE %ld\nITEMS %lld\nKEPT %ld\n", memory.rise_kb(), items(),
           testsupport::PeakMemory::status_kb("VmRSS:") - memory.start);
    fflush(stdout);
}

// 100,000 rows each without its required item number: the memo lists the
// first few hundred refusals and counts the others, no row comes in, and
// the client's memory stays near where it was (one line per row took it up
// by hundreds of megabytes and held the window for minutes).
TEST_F(Import, ManyRefusedRowsListTheFirstAndCountTheRest)
{
    const QString book = work.filePath(QStringLiteral("refused.xlsx"));
    write_refused_rows(book, 100000);
    const testsupport::ChildTest child = testsupport::run_child_test(
        QStringLiteral("Import.DISABLED_ManyRefusedRowsChild"), {{QString::fromLatin1(dftest::demo_folder_env), demo->folder}, {QStringLiteral("RV_TEST_IMPORT_BOOK"), book}}, 300000);
    ASSERT_TRUE(child.ended) << "the import did not end";
    const QString out = child.out;
    ASSERT_EQ(child.exit_code, 0) << out.right(2000).toStdString();
    QMap<QString, QStringList> told = child.told();
    ASSERT_EQ(told.value(QStringLiteral("LINES")).size(), 1) << out.right(2000).toStdString();
    // 300 refusals, the page's line and the count.
    EXPECT_EQ(told[QStringLiteral("LINES")][0].toInt(), TF_import::max_listed_notes + 2);
    EXPECT_EQ(told.value(QStringLiteral("TAIL")),
              QStringList({QStringLiteral("行号:301 ITEM_NO 不能为空!"),
                           QStringLiteral("第1页,成功导入:新增(0)记录,修改(0)记录!"),
                           QStringLiteral("……另有 99700 条信息未列出")}));
    EXPECT_EQ(told.value(QStringLiteral("ITEMS")), QStringList{QString::number(items())});
    if (!testsupport::under_address_sanitizer) {
        const long rise_kb = told.value(QStringLiteral("RISE")).value(0).toLong();
        EXPECT_GT(rise_kb, 0);
        EXPECT_LT(rise_kb, 64 * 1024);
        // Closed, the dialog gives its rows back.
        EXPECT_LT(told.value(QStringLiteral("KEPT")).value(0).toLong(), 16 * 1024) << out.toStdString();
    }
}

// The long runs stopped by the user: a suite of their own, so that a part of
// the program can run them beside the other imports instead of after them.
class ImportSteps : public Import {};

// A long run shows in the dialog what it does and how far, over all its
// sheets when 逐页导入 is ticked, even when each sheet reads and imports at
// once; the dialog's 取消 or Esc ends the run there, the dialog staying up.
TEST_F(ImportSteps, ALongRunShowsItsProgressAndIsStoppedWithCancelOrEsc)
{
    enum Stop { by_button, by_escape };
    struct Case {
        const char* name;
        int rows, sheets;
        bool all_sheets;
        Stop how;
    };
    // The rows are read when the file is opened: a run is long for its
    // rows going in, each saved, not for its reading.
    const Case cases[] = {
        {"one sheet of many rows, 取消", 300000, 1, false, by_button},
        {"one sheet of many rows, Esc", 300000, 1, false, by_escape},
        {"many sheets that read quickly, Esc", 1, 400, true, by_escape},
    };
    // The step shows at once, not after a second.
    const int old_delay = rv::LongStep::set_delay(0);
    const auto restore = qScopeGuard([&] { rv::LongStep::set_delay(old_delay); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TF_dbchild* f = item_form();
        ASSERT_NE(f, nullptr);
        const QString book = work.filePath(QStringLiteral("long.xlsx"));
        write_refused_rows(book, c.rows, c.sheets, !c.all_sheets);
        auto d = dialog(f);
        d->show();
        QApplication::setActiveWindow(d.get());
        ASSERT_TRUE(d->open_file(book, false));
        d->ck_auto_save->setChecked(true);
        d->ck_all_sheet->setChecked(c.all_sheets);
        bool seen = false;
        int bar_value = -1, bar_maximum = -1;
        QString said;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (seen || !d->bt_stop->isVisible())
                return;
            // Stopped while rows go in, not while the sheet is read.
            if (!d->lb_step->text().startsWith(QStringLiteral("正在导入")))
                return;
            seen = true;
            said = d->lb_step->text();
            bar_value = d->ProgressBar1->value();
            bar_maximum = d->ProgressBar1->maximum();
            if (c.how == by_button) {
                QTest::mouseClick(d->bt_stop, Qt::LeftButton);
            } else {
                QWidget* w = QApplication::focusWidget();
                QTest::keyClick(w ? w : d.get(), Qt::Key_Escape);
            }
        });
        watch.start(20);
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
        watch.stop();
        ASSERT_TRUE(seen) << memo(*d).right(500).toStdString() << rec.texts().join(u'|').toStdString();
        // The step is over; Esc did not close the dialog under it.
        EXPECT_FALSE(d->bt_stop->isVisible());
        EXPECT_FALSE(d->ProgressBar1->isVisible());
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->bt_import->isEnabled());
        if (c.all_sheets) {
            EXPECT_TRUE(memo(*d).contains(QStringLiteral("已取消,逐页导入已停止"))) << memo(*d).right(500).toStdString();
            // The page it stopped at, from its first row: the pages before it
            // are in, but the first, whose row has no number.
            const QRegularExpressionMatch stopped =
                QRegularExpression(QStringLiteral("导入已取消,第(\\d+)页第2行及其后的行没有导入\n")).match(memo(*d));
            ASSERT_TRUE(stopped.hasMatch()) << memo(*d).right(500).toStdString();
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ITEM where ITEM_NO starting with 'Q'")),
                      stopped.captured(1).toInt() - 2);
            EXPECT_LT(erp_count(QStringLiteral("select count(*) from DEMO_ITEM where ITEM_NO starting with 'Q'")),
                      c.sheets - 1);
        } else {
            // The bar runs over the sheet's rows, not up to them, and the
            // text says which rows of which page.
            EXPECT_EQ(bar_maximum, c.rows);
            EXPECT_GE(bar_value, 0);
            EXPECT_LT(bar_value, c.rows);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^正在导入第1页:\\d+ / %1 行$").arg(c.rows)).match(said).hasMatch())
                << said.toStdString();
            // Stopped before the last row (perhaps before the first):
            // fewer rows in than the sheet holds.
            // The memo names the row it stopped at: the rows above it are in.
            const QRegularExpressionMatch stopped =
                QRegularExpression(QStringLiteral("^导入已取消,第1页第(\\d+)行及其后的行没有导入$"),
                                   QRegularExpression::MultilineOption)
                    .match(memo(*d));
            ASSERT_TRUE(stopped.hasMatch()) << memo(*d).right(500).toStdString();
            EXPECT_LE(stopped.captured(1).toInt(), c.rows + 1);
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ITEM where ITEM_NO starting with 'Q'")),
                      stopped.captured(1).toInt() - 2);
        }
        d->hide();
        erp_exec(QStringLiteral("delete from DEMO_ITEM where ITEM_NO starting with 'Q'"));
    }
}

// Opening a sheet of many rows keeps the reader busy for a while: the
// dialog shows which file it reads and how far through the sheet it is,
// not only that it waits; 取消 or Esc stops the reading, and the file is
// then not open, without a word.
TEST_F(ImportSteps, TheReadingShowsHowFarItIsAndIsStoppedWithCancelOrEsc)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(QStringLiteral("many.xlsx"));
    write_refused_rows(book, 600000, 1, true);
    const int old_delay = rv::LongStep::set_delay(0);
    const auto restore = qScopeGuard([&] { rv::LongStep::set_delay(old_delay); });
    enum Stop { none, by_button, by_escape };
    for (const Stop how : {none, by_button, by_escape}) {
        SCOPED_TRACE(how == none ? "read" : how == by_button ? "取消" : "Esc");
        auto d = dialog(f);
        d->show();
        QApplication::setActiveWindow(d.get());
        int maximum = -1, most = -1;
        QString said;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!d->ProgressBar1->isVisible() || d->ProgressBar1->maximum() == 0)
                return;
            said = d->lb_step->text();
            maximum = qMax(maximum, d->ProgressBar1->maximum());
            most = qMax(most, d->ProgressBar1->value());
            if (how == by_button && d->bt_stop->isVisible()) {
                QTest::mouseClick(d->bt_stop, Qt::LeftButton);
            } else if (how == by_escape) {
                QWidget* w = QApplication::focusWidget();
                QTest::keyClick(w ? w : d.get(), Qt::Key_Escape);
            }
        });
        watch.start(10);
        const bool opened = d->open_file(book, false);
        watch.stop();
        EXPECT_EQ(said, QStringLiteral("正在读取文件:many.xlsx"));
        EXPECT_EQ(maximum, 1000);
        EXPECT_FALSE(d->ProgressBar1->isVisible());
        EXPECT_TRUE(d->isVisible());
        if (how == none) {
            EXPECT_TRUE(opened);
            EXPECT_GT(most, 0);
            EXPECT_LT(most, 1000);
            EXPECT_EQ(d->edt_end->value(), 600001);
        } else {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(d->workbook.cancelled());
            EXPECT_FALSE(d->workbook.is_open());
        }
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    }
}

namespace {

// How many times a reader run by the stand-in below read a sheet's rows:
// runs for a sheet's cells, but not for its header row alone (first and
// last row the same) nor for the list of sheets or a copy.
int row_readings(const QString& log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    int readings = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 4 && words[1] != "copy" && words[1].toInt() >= 0 && words[3].toInt() > words[2].toInt())
            ++readings;
    }
    return readings;
}

} // namespace

// The sheet is read once for an opening: 打开 reads the rows to import, and
// 导入 takes them as read unless it needs other rows or columns, another
// sheet, or the file changed since. The range's last row starts at the
// sheet's last row, so that typing only its first row (as the memory stop's
// text advises) imports to the end; a range that is empty is said.
TEST_F(Import, TheSheetIsReadOnceAndTheRangeEndsWhereItDoes)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    const QString book = work.filePath(QStringLiteral("once.xlsx"));
    QString rows = QStringLiteral(R"([["产品编号", "产品名称", "单价", "备注"])");
    for (int r = 1; r <= 30; ++r)
        rows += QStringLiteral(R"(, ["R%1", "第%2行", %2, "x"])").arg(r, 3, 10, QLatin1Char('0')).arg(r);
    write_xlsx(book, QStringLiteral("[") + rows + QStringLiteral("]]"));
    // Each run of the reader is logged with its arguments.
    const QString log = work.filePath(QStringLiteral("readings.log"));
    const QString stand_in = work.filePath(QStringLiteral("reader"));
    {
        QFile s(stand_in);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexec '%2' \"$@\"\n")
                    .arg(log, rv::sheet::ChildWorkbook::program())
                    .toUtf8());
        s.close();
        ASSERT_TRUE(s.setPermissions(s.permissions() | QFile::ExeOwner));
    }
    const QString program = rv::sheet::ChildWorkbook::program();
    rv::sheet::ChildWorkbook::program() = stand_in;
    struct Restore {
        QString program;
        ~Restore() { rv::sheet::ChildWorkbook::program() = program; }
    } restore{program};

    auto d = dialog(f);
    d->show();
    ASSERT_TRUE(d->open_file(book, false));
    EXPECT_EQ(row_readings(log), 1);
    EXPECT_EQ(d->edt_end->value(), 31);
    d->ck_auto_save->setChecked(true);

    // Rows 10 on, only the first row typed.
    QTest::mouseClick(d->ck_rang, Qt::LeftButton);
    ASSERT_TRUE(d->ck_rang->isChecked());
    d->edt_beg->setFocus();
    d->edt_beg->selectAll();
    QTest::keyClicks(d->edt_beg, QStringLiteral("10"));
    QTest::mouseClick(d->bt_import, Qt::LeftButton);
    EXPECT_TRUE(memo(*d).contains(QStringLiteral("第1页,成功导入:新增(22)记录,修改(0)记录!"))) << memo(*d).toStdString();
    EXPECT_EQ(item_value("R030", "ITEM_NM"), QStringLiteral("第30行"));
    // Row 10 holds R009.
    EXPECT_EQ(item_value("R009", "ITEM_NM"), QStringLiteral("第9行"));
    EXPECT_EQ(item_value("R008", "ITEM_NM"), QStringLiteral("<null>"));
    EXPECT_EQ(row_readings(log), 1);

    // A range after its own end is said, and nothing is imported or read.
    auto e = dialog(f);
    e->show();
    ASSERT_TRUE(e->open_file(book, false));
    EXPECT_EQ(row_readings(log), 2);
    QTest::mouseClick(e->ck_rang, Qt::LeftButton);
    e->edt_beg->setFocus();
    e->edt_beg->selectAll();
    QTest::keyClicks(e->edt_beg, QStringLiteral("40"));
    rec.calls.clear();
    const qint64 before = items();
    QTest::mouseClick(e->bt_import, Qt::LeftButton);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导入范围为空:起始行40在结束行31之后,请重新输入[范围导入]的行号!")});
    EXPECT_EQ(items(), before);
    // A range past the sheet's rows says it found nothing there.
    e->edt_end->setFocus();
    e->edt_end->selectAll();
    QTest::keyClicks(e->edt_end, QStringLiteral("50"));
    QTest::mouseClick(e->bt_import, Qt::LeftButton);
    EXPECT_TRUE(memo(*e).contains(QStringLiteral("第1页第40至50行没有可导入的数据!"))) << memo(*e).toStdString();
    EXPECT_EQ(items(), before);
    EXPECT_EQ(row_readings(log), 2);

    // The file changed since it was read: the import reads it again.
    auto g = dialog(f);
    g->show();
    ASSERT_TRUE(g->open_file(book, false));
    EXPECT_EQ(row_readings(log), 3);
    write_xlsx(book, QStringLiteral(R"([[["产品编号", "产品名称"], ["R101", "改过"]]])"));
    {
        QFile changed(book);
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    }
    g->ck_auto_save->setChecked(true);
    QTest::mouseClick(g->bt_import, Qt::LeftButton);
    EXPECT_EQ(row_readings(log), 4);
    EXPECT_EQ(item_value("R101", "ITEM_NM"), QStringLiteral("改过"));
}
