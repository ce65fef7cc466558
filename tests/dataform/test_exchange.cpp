// The data exchange file on the demo's sales orders: a document written,
// removed from the database and read back is restored exactly; the import
// modes against present, absent and keyless rows; damaged or foreign files
// are refused without a trace; a failing row takes the whole import back.

#include "record_fixture.h"

#include "dataform/exchange_file.h"
#include "platform/data/datapacket.h"
#include "platform/data/sqlquery.h"
#include "support/child_test.h"
#include "support/exchange_files.h"
#include "support/long_steps.h"
#include "support/peak_memory.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

using rctest::RecordTest;
using testsupport::padded_to;
using testsupport::wide_packet;

class Exchange : public RecordTest {
protected:
    // Every column of the orders and their lines that the form carries
    // (COMPANY is no field of it), as text (blobs in hex).
    QStringList dump()
    {
        QStringList out;
        for (const char* sql : {"select * from DEMO_ORDER_M order by DOC_NO",
                                "select * from DEMO_ORDER_D order by DOC_NO, REC_ID"}) {
            rv::SqlQuery q(&dm->morvi_erp);
            q.setSql(QString::fromLatin1(sql));
            q.open();
            for (q.first(); !q.eof(); q.next()) {
                QStringList row;
                for (rv::Field* f : q.fields())
                    if (f->fieldName() != QLatin1String("COMPANY"))
                        row << f->fieldName() + u'='
                               + (f->isNull() ? QStringLiteral("<null>")
                                  : f->isBlob() ? QString::fromLatin1(f->value().toByteArray().toHex())
                                                : f->asString());
                out << row.join(u'|');
            }
            q.close();
        }
        return out;
    }

    // The demo's orders made to hold what a file must carry: a third order
    // without lines, Chinese text, exact decimals, nulls and a picture.
    void prepare_orders()
    {
        erp_exec(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, REMARK, EX_RATE, "
                                "CREATOR, CREATE_DATE, FLAG) values ('SO01', 'SO260003', '2026-03-05', 'C002', "
                                "'空明细的订单：测试“引号”', 6.123457, '系统管理员', '2026-03-05 10:11:12.345', 2)"));
        erp_exec(QStringLiteral("update DEMO_ORDER_M set REMARK=null, EX_RATE=0.000001 where DOC_NO='SO260002'"));
        erp_exec(QStringLiteral("update DEMO_ORDER_D set QTY=12345678.91, PRICE=0.0001, ITEM_NO=null "
                                "where DOC_NO='SO260001' and REC_ID='0002'"));
        rv::db::Params p;
        QByteArray photo("\x89PNG\r\n\x1a\n", 8);
        photo.append(QByteArray(3000, '\0'));
        photo.append("^&^ end");
        p.add(QStringLiteral("P")).setValue(photo);
        dm->morvi_erp.execute(
            QStringLiteral("update DEMO_ORDER_D set PHOTO=:P where DOC_NO='SO260001' and REC_ID='0001'"), p);
    }

    TF_dbchild* import_form()
    {
        TF_dbchild* f = order_form();
        if (f)
            f->can_import = true;
        return f;
    }

    // Reads the header and imports; false with the message recorded.
    bool import(TF_dbchild* f, const QString& file, int mode, bool show = false)
    {
        QString header, error;
        if (!f->read_data_file_header(file, header, error)) {
            last = error;
            return false;
        }
        rec.calls.clear();
        const bool ok = f->import_data_file(show, mode);
        last = rec.calls.isEmpty() ? QString() : rec.calls.last().text;
        return ok;
    }

    QString export_orders()
    {
        TF_dbchild* f = order_form();
        const QString file = work.filePath(QStringLiteral("orders.xbt"));
        EXPECT_TRUE(f->export_data_file(file)) << rec.texts().join(u'|').toStdString();
        return file;
    }

    static QByteArray read_all(const QString& file)
    {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        return in.readAll();
    }

    QString write_file(const QString& name, const QByteArray& bytes)
    {
        const QString file = work.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(bytes);
        return file;
    }

    qint64 orders() { return erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M")); }
    qint64 lines() { return erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D")); }

    static void expect_same(const QStringList& now, const QStringList& before)
    {
        ASSERT_EQ(now.size(), before.size());
        for (int i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i].toStdString(), before[i].toStdString());
    }

    QString last;
};

TEST_F(Exchange, StatementTextsFollowTheFieldFlags)
{
    rv::ClientDataset ds;
    ds.addFieldDef(QStringLiteral("DOC_NO"), rv::FieldType::String, 20);
    ds.addFieldDef(QStringLiteral("QTY"), rv::FieldType::Decimal, 0, false, 2);
    ds.addFieldDef(QStringLiteral("NOTE"), rv::FieldType::String, 20);
    ds.addFieldDef(QStringLiteral("CALC"), rv::FieldType::String, 20);
    ds.addFieldDef(QStringLiteral("FLAG"), rv::FieldType::Integer);
    ds.createDataSet();
    const rv::ProviderFlags both = rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere;
    ds.findField(QStringLiteral("DOC_NO"))->setProviderFlags(both);
    ds.findField(QStringLiteral("QTY"))->setProviderFlags(rv::ProviderFlag::InUpdate);
    ds.findField(QStringLiteral("NOTE"))->setProviderFlags(rv::ProviderFlag::InUpdate);
    ds.findField(QStringLiteral("CALC"))->setProviderFlags({});
    ds.findField(QStringLiteral("FLAG"))->setProviderFlags(both);
    // NOTE may not be changed by an import.
    const auto edit = [](const QString& f) { return f == QLatin1String("NOTE") ? QStringLiteral("N") : QString(); };
    const Texchange_columns c = exchange_columns(&ds, edit, ds.findField(QStringLiteral("FLAG")));
    EXPECT_EQ(c.columns, (QStringList{"DOC_NO", "QTY", "FLAG"}));
    EXPECT_EQ(c.keys, (QStringList{"DOC_NO"}));
    EXPECT_EQ(c.sets, (QStringList{"QTY"}));
    const Texchange_texts t = exchange_texts(QStringLiteral("T_A"), c);
    EXPECT_EQ(t.update, QStringLiteral(" update T_A set QTY=:QTY"));
    EXPECT_EQ(t.where, QStringLiteral(" where DOC_NO=:DOC_NO"));
    EXPECT_EQ(t.insert, QStringLiteral(" insert into T_A(DOC_NO,QTY,FLAG) values(:DOC_NO,:QTY,:FLAG)"));
    EXPECT_EQ(exchange_statement(QStringLiteral("T_A"), c, 1).sql,
              QStringLiteral("update \"T_A\" set \"QTY\"=:P2 where \"DOC_NO\"=:P1"));

    // Without keys: the where text matches nothing, an update has no statement.
    Texchange_columns keyless = c;
    keyless.keys.clear();
    EXPECT_EQ(exchange_texts(QStringLiteral("T_A"), keyless).where, QStringLiteral(" where 1=0"));
    EXPECT_TRUE(exchange_statement(QStringLiteral("T_A"), keyless, 1).sql.isEmpty());
    EXPECT_TRUE(exchange_statement(QStringLiteral("T_A"), keyless, 2).sql.startsWith(QStringLiteral("insert into")));
    // Nothing to set: no texts, no statement.
    Texchange_columns nothing = c;
    nothing.sets.clear();
    EXPECT_TRUE(exchange_texts(QStringLiteral("T_A"), nothing).update.isEmpty());
    EXPECT_TRUE(exchange_statement(QStringLiteral("T_A"), nothing, 2).sql.isEmpty());
}

TEST_F(Exchange, ExportedDocumentsComeBackExactly)
{
    prepare_orders();
    const QStringList before = dump();
    ASSERT_EQ(orders(), 3);
    const QString file = export_orders();
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    ASSERT_EQ(lines(), 0);

    TF_dbchild* g = import_form();
    QString header, error;
    ASSERT_TRUE(g->read_data_file_header(file, header, error)) << error.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("导出用户:系统管理员"))) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral("文件名称:") + file));
    g->close_data_file();
    ASSERT_TRUE(import(g, file, 0)) << last.toStdString();
    expect_same(dump(), before);
    // Once more in mode 2: the same rows, nothing doubled.
    ASSERT_TRUE(import(g, file, 2)) << last.toStdString();
    expect_same(dump(), before);
}

TEST_F(Exchange, ShownRowsAppearInTheEmptyForm)
{
    const QString file = export_orders();
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    TF_dbchild* g = import_form();
    ASSERT_TRUE(g->form_is_empty());
    ASSERT_TRUE(import(g, file, 0, true)) << last.toStdString();
    EXPECT_EQ(g->dbc_m->recordCount(), 2);
    EXPECT_EQ(g->dbc_m->changeCount(), 0);
    ASSERT_TRUE(go_to(g, QStringLiteral("SO260001")));
    EXPECT_EQ(detail(g)->recordCount(), 2);
    EXPECT_FALSE(g->form_is_empty());
    EXPECT_EQ(orders(), 2);
}

TEST_F(Exchange, ModesAgainstPresentAbsentAndKeylessRows)
{
    const QString file = export_orders();
    struct Case {
        const char* name;
        int mode;
        bool present; // the orders are in the database, with another remark and quantity
        bool keyless; // the importing form's master has no key fields
        qint64 orders, lines;
        const char* remark; // of SO260001 afterwards ("" the exported one)
    };
    const Case cases[] = {
        {"add, present", 0, true, false, 2, 3, "changed"},
        {"update, present", 1, true, false, 2, 3, ""},
        {"all, present", 2, true, false, 2, 3, ""},
        {"add, absent", 0, false, false, 2, 3, ""},
        {"update, absent", 1, false, false, 0, 0, nullptr},
        {"all, absent", 2, false, false, 2, 3, ""},
        {"add, no keys", 0, false, true, 2, 3, ""},
        {"update, no keys", 1, false, true, 0, 0, nullptr},
        {"all, no keys", 2, false, true, 2, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
        if (c.present) {
            erp_exec(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, CUST_NO, REMARK, FLAG) values "
                                    "('SO01', 'SO260001', 'C001', 'changed', 0)"));
            erp_exec(QStringLiteral("insert into DEMO_ORDER_M (BILL_TYPE, DOC_NO, CUST_NO, REMARK, FLAG) values "
                                    "('SO01', 'SO260002', 'C001', 'changed', 0)"));
            for (const char* l : {"'SO260001', '0001'", "'SO260001', '0002'", "'SO260002', '0001'"})
                erp_exec(QStringLiteral("insert into DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY) values (%1, 'P009', 99)")
                             .arg(QString::fromLatin1(l)));
        }
        TF_dbchild* g = import_form();
        if (c.keyless) {
            // Lines without master rows would break the foreign key: the
            // keyless master goes in alone, lines keep their keys.
            for (rv::Field* f : g->dbc_m->fields())
                f->setProviderFlags(f->providerFlags() & ~rv::ProviderFlags(rv::ProviderFlag::InWhere));
        }
        const bool ok = import(g, file, c.mode);
        EXPECT_TRUE(ok) << last.toStdString();
        EXPECT_EQ(orders(), c.orders);
        EXPECT_EQ(lines(), c.lines);
        if (c.remark) {
            const QString remark = dm->morvi_erp.scalar(
                QStringLiteral("select coalesce(REMARK,'') from DEMO_ORDER_M where DOC_NO='SO260001'")).toString();
            EXPECT_EQ(remark, *c.remark ? QString::fromUtf8(c.remark) : QStringLiteral("演示订单"));
        }
        if (c.present) {
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_D where QTY=99")), c.mode == 0 ? 3 : 0);
        }
        made.removeAll(g);
        delete g;
    }
}

// A checked document is changed by no import: a file whose rows would
// modify it or add a line to it is refused with the record cycle's words
// and nothing of the file stays; rows that leave it as it is pass, and a
// checked document the database lacks comes in whole but for its check,
// which is the checker's to give.
TEST_F(Exchange, ACheckedDocumentIsNotChangedByAnImport)
{
    const QString check =
        QStringLiteral("update DEMO_ORDER_M set CHECKED='Y', CHECK_USER='系统管理员' where DOC_NO='SO260002'");
    erp_exec(check);
    const QString file = export_orders();
    const QStringList exported = dump();
    const QString refused = lang_msg(QStringLiteral("record_del_checked"));
    ASSERT_FALSE(refused.isEmpty());
    struct Case {
        const char* name;
        int mode;
        const char* change; // made to the stored orders before the import
        bool imported;
    };
    const Case cases[] = {
        {"update of its header", 1, "update DEMO_ORDER_M set REMARK='改过' where DOC_NO='SO260002'", false},
        {"update of its line", 2, "update DEMO_ORDER_D set QTY=99 where DOC_NO='SO260002'", false},
        {"a line added to it", 0, "delete from DEMO_ORDER_D where DOC_NO='SO260002'", false},
        {"nothing of it changes", 0, "delete from DEMO_ORDER_M where DOC_NO='SO260001'", true},
        {"it is not there", 2, "delete from DEMO_ORDER_M where DOC_NO='SO260002'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The orders as exported, SO260002 checked, then the case's change.
        erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
        TF_dbchild* g = import_form();
        ASSERT_TRUE(import(g, file, 0)) << last.toStdString();
        made.removeAll(g);
        delete g;
        erp_exec(check);
        expect_same(dump(), exported);
        erp_exec(QString::fromUtf8(c.change));
        const QStringList before = dump();
        g = import_form();
        const bool ok = import(g, file, c.mode);
        EXPECT_EQ(ok, c.imported) << last.toStdString();
        if (c.imported) {
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where CHECKED is not null")),
                      c.change[0] == 'd' && QByteArray(c.change).contains("SO260002") ? 0 : 1);
            erp_exec(check);
            expect_same(dump(), exported);
        } else {
            EXPECT_TRUE(last.startsWith(refused)) << last.toStdString();
            EXPECT_TRUE(last.contains(QStringLiteral("SO260002"))) << last.toStdString();
            expect_same(dump(), before);
        }
        made.removeAll(g);
        delete g;
    }
}

TEST_F(Exchange, DamagedOrForeignFilesImportNothing)
{
    prepare_orders();
    const QString good = export_orders();
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    // Offsets: the header is 28 + U + 8 + H bytes.
    const qint64 u = qFromLittleEndian<qint64>(bytes.constData() + 20);
    const qint64 h = qFromLittleEndian<qint64>(bytes.constData() + 28 + u);
    const qint64 tables = 36 + u + h; // N
    const qint64 first_entry = tables + 8;
    qint64 block = -1;
    {
        // The data section starts after the last entry's insert text.
        qint64 pos = first_entry;
        for (int i = 0; i < 2; ++i) {
            pos += 5;
            for (int k = 0; k < 3; ++k)
                pos += 8 + 3 + qFromLittleEndian<qint64>(bytes.constData() + pos) + 3;
        }
        block = pos;
    }
    ASSERT_EQ(bytes.mid(block, 5), QByteArray("01^&^"));

    const auto with_int64 = [&](qint64 at, qint64 v) {
        QByteArray b = bytes;
        qToLittleEndian<qint64>(v, b.data() + at);
        return b;
    };
    const auto with_bytes = [&](qint64 at, const QByteArray& what) {
        QByteArray b = bytes;
        b.replace(at, what.size(), what);
        return b;
    };
    QByteArray random(4000, '\0');
    QRandomGenerator gen(21);
    for (char& c : random)
        c = char(gen.bounded(256));

    struct Case {
        const char* name;
        QByteArray file;
        const char* message; // what the user is told
    };
    const Case cases[] = {
        {"bad separator in the table section", with_bytes(first_entry + 2, "^&X"), "导入的数据格式被损坏!"},
        {"bad separator after a packet", with_bytes(bytes.size() - 3, "^^^"), "导入的数据格式被损坏!"},
        {"negative table count", with_int64(tables, -1), "导入的数据格式被损坏!"},
        {"huge table count", with_int64(tables, qint64(1) << 60), "导入的数据格式被损坏!"},
        {"too many tables", with_int64(tables, 100), "导入的数据格式被损坏!"},
        {"negative text length", with_int64(first_entry + 5, -8), "导入的数据格式被损坏!"},
        {"huge text length", with_int64(first_entry + 5, qint64(1) << 40), "导入的数据格式被损坏!"},
        {"huge packet size", with_int64(block + 5, qint64(1) << 50), "导入的数据格式被损坏!"},
        {"packet size past the end", with_int64(block + 5, bytes.size() - block), "导入的数据格式被损坏!"},
        {"short packet size", with_int64(block + 5, 40), "导入的数据格式被损坏!"},
        {"cut in the last packet", bytes.left(bytes.size() - 20), "导入的数据格式被损坏!"},
        {"cut in the header", bytes.left(30), "导入的数据格式被损坏!"},
        {"cut in the table section", bytes.left(first_entry + 20), "导入的数据格式被损坏!"},
        {"unknown table in an entry", with_bytes(first_entry, "09"), "导入出错，存在无效的表编号:09"},
        {"unknown table in a block", with_bytes(block, "07"), "导入出错，存在无效的表编号:07"},
        {"huge user name", with_int64(20, qint64(1) << 62), "导入的数据格式被损坏!"},
        {"other program", with_bytes(8, "9999"), "数据来源不一致!"},
        {"random bytes", random, nullptr},
        {"empty file", QByteArray(), "导入的数据格式被损坏!"},
    };
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    TF_dbchild* g = import_form();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = work.filePath(QStringLiteral("bad.xbt"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.file);
        out.close();
        EXPECT_FALSE(import(g, file, 2));
        if (c.message)
            EXPECT_EQ(last, QString::fromUtf8(c.message));
        else
            EXPECT_FALSE(last.isEmpty());
        EXPECT_EQ(orders(), 0);
        EXPECT_EQ(lines(), 0);
        EXPECT_FALSE(g->data_file);
        EXPECT_FALSE(dm->morvi_erp.inTransaction());
    }
    // The form still imports a good file afterwards.
    EXPECT_TRUE(import(g, good, 2)) << last.toStdString();
    EXPECT_EQ(orders(), 3);
}

TEST_F(Exchange, AFailingRowTakesEverythingBack)
{
    const QString file = export_orders();
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    make_fault_triggers();
    TF_dbchild* g = import_form();
    set_fault(dm->morvi_erp, QStringLiteral("T_DETAIL"));
    EXPECT_FALSE(import(g, file, 0));
    set_fault(dm->morvi_erp, QString());
    EXPECT_TRUE(last.contains(QStringLiteral("fault at a detail row"))) << last.toStdString();
    EXPECT_EQ(orders(), 0);
    EXPECT_EQ(lines(), 0);
    EXPECT_FALSE(dm->morvi_erp.inTransaction());
}

// The export and the import run in a step the user sees: the import's bar
// goes through the file. A stop asked for on the way leaves no file of the
// export, takes back every row the import put in, and says nothing.
TEST_F(Exchange, AStoppedExportOrImportLeavesNothing)
{
    testsupport::SeenSteps view;
    const testsupport::StepsShownIn shown_in(&view);

    view.stop = true;
    const QString stopped = work.filePath(QStringLiteral("stopped.xbt"));
    rec.calls.clear();
    EXPECT_FALSE(order_form()->export_data_file(stopped));
    EXPECT_GT(view.shows, 0);
    EXPECT_FALSE(QFile::exists(stopped));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    // Over a file the user agreed to replace, the stop leaves that file as
    // it was: it is replaced only by a whole export.
    const QString older = write_file(QStringLiteral("older.xbt"), QByteArrayLiteral("the file exported before"));
    EXPECT_FALSE(order_form()->export_data_file(older));
    EXPECT_EQ(read_all(older), QByteArrayLiteral("the file exported before"));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), (QStringList{QStringLiteral("older.xbt")}));

    view.stop = false;
    const QString file = export_orders();
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    TF_dbchild* g = import_form();
    view.shows = 0;
    ASSERT_TRUE(import(g, file, 0)) << last.toStdString();
    EXPECT_GT(view.shows, 0);
    EXPECT_EQ(view.total, QFileInfo(file).size());
    EXPECT_LE(view.done, view.total);
    EXPECT_EQ(orders(), 2);
    const qint64 lines_in_file = lines();

    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    ASSERT_GT(lines_in_file, 0);
    view.stop = true;
    view.shows = 0;
    EXPECT_FALSE(import(g, file, 0));
    EXPECT_GT(view.shows, 0);
    EXPECT_EQ(last, QString());
    EXPECT_EQ(orders(), 0);
    EXPECT_EQ(lines(), 0);
    EXPECT_FALSE(dm->morvi_erp.inTransaction());
}

TEST_F(Exchange, RightsAndMissingFiles)
{
    const QString file = export_orders();
    TF_dbchild* g = order_form();
    QString header, error;
    EXPECT_FALSE(g->read_data_file_header(work.filePath(QStringLiteral("none.xbt")), header, error));
    EXPECT_EQ(error, QStringLiteral("传入的文件不存在:") + work.filePath(QStringLiteral("none.xbt")));

    struct Case {
        const char* name;
        bool import, insert, edit, read_only;
        int mode;
        const char* message;
    };
    const Case cases[] = {
        {"no import right", false, true, true, false, 0, "你没有该模块的导入权限!"},
        {"add without insert right", true, false, true, false, 0, "你没有该模块的新增权限,不能以该方式导入!"},
        {"all without edit right", true, true, false, false, 2, "你没有该模块的修改权限,不能以该方式导入!"},
        {"read-only database", true, true, true, true, 1, "当前数据库为只读模块,不进行相关操作!"},
    };
    erp_exec(QStringLiteral("update DEMO_ORDER_M set REMARK='x'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g->can_import = c.import;
        g->can_insert = c.insert;
        g->can_edit = c.edit;
        db_read_only = c.read_only;
        EXPECT_FALSE(import(g, file, c.mode));
        db_read_only = false;
        EXPECT_EQ(last, QString::fromUtf8(c.message));
        EXPECT_FALSE(g->data_file);
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from DEMO_ORDER_M where REMARK='x'")), 2);
    }
}

TEST_F(Exchange, AnEmptyFormWritesNoBlocksAndImportsNothing)
{
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    TF_dbchild* f = order_form();
    const QString file = work.filePath(QStringLiteral("empty.xbt"));
    ASSERT_TRUE(f->export_data_file(file));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll().count("^&^"), 2 * 7); // entries only: 7 separators each
    in.close();
    TF_dbchild* g = import_form();
    EXPECT_TRUE(import(g, file, 2)) << last.toStdString();
    EXPECT_EQ(orders(), 0);
}

} // namespace

// Run as a child by the tests below: imports the file named in the
// environment (a name ending in "+show" with 显示数据) into an empty order
// table and tells what the user was told, how far the process's memory
// rose and how many rows came in.
TEST_F(Exchange, DISABLED_WideNullPacketsChild)
{
    TF_dbchild* g = import_form();
    ASSERT_NE(g, nullptr);
    erp_exec(QStringLiteral("delete from DEMO_ORDER_M"));
    QString file = qEnvironmentVariable("RV_TEST_XBT_FILE");
    const bool show = file.endsWith(QStringLiteral("+show"));
    if (show)
        file.chop(5);
    const testsupport::PeakMemory memory;
    import(g, file, 2, show);
    printf("TOLD %s\nRISE %ld\nROWS %lld\n", QString(last).replace(u'\n', u' ').toUtf8().constData(),
           memory.rise_kb(), orders() + lines());
    fflush(stdout);
}

namespace {

struct Wide_import {
    QString told;
    long rise_kb = -1;
    qint64 rows = -1;
};

// The file imported by the child above, in a process of its own: what the
// memory of one import left behind does not hide the rise of the next.
Wide_import import_in_child(const QString& demo_folder, const QString& file)
{
    const testsupport::ChildTest child = testsupport::run_child_test(
        QStringLiteral("Exchange.DISABLED_WideNullPacketsChild"),
        {{QString::fromLatin1(dftest::demo_folder_env), demo_folder}, {QStringLiteral("RV_TEST_XBT_FILE"), file}},
        300000);
    EXPECT_TRUE(child.ended) << "timed out after 300 s waiting for the import of " << file.toStdString();
    EXPECT_EQ(child.exit_code, 0) << child.out.right(2000).toStdString();
    const QMap<QString, QStringList> told = child.told();
    EXPECT_EQ(told.value(QStringLiteral("TOLD")).size(), 1) << child.out.right(2000).toStdString();
    Wide_import out;
    out.told = told.value(QStringLiteral("TOLD")).value(0);
    out.rise_kb = told.value(QStringLiteral("RISE")).value(0, QStringLiteral("-1")).toLong();
    out.rows = told.value(QStringLiteral("ROWS")).value(0, QStringLiteral("-1")).toLongLong();
    return out;
}

} // namespace

// A 10 MB file whose packet declares 4,096 fields and rows in which all are
// null: a row built takes a slot per field, some 33 KB, though the file
// gives it 512 bytes. Lacking the order's fields it is refused for that
// before a row is built; with them, for the memory its rows would take.
// Either way nothing comes in and the client's memory stays near where it
// was (it rose by more than 600 MB).
TEST_F(Exchange, WideNullPacketsAreRefusedBeforeTheirRows)
{
    const testsupport::ExchangeParts parts(read_all(export_orders()));
    const QStringList order_fields = parts.fields();
    ASSERT_TRUE(order_fields.contains(QStringLiteral("DOC_NO")));
    const auto with_packet = [&](const QString& name, const QByteArray& packet) {
        return write_file(name, parts.file(true, {packet}) + parts.tail);
    };
    const QStringList files{
        with_packet(QStringLiteral("strangers.xbt"), wide_packet(padded_to({}, 4096), 20000)),
        with_packet(QStringLiteral("padded.xbt"), wide_packet(padded_to(order_fields, 4096), 20000))};
    EXPECT_GT(QFileInfo(files[0]).size(), 10'000'000);

    std::vector<Wide_import> done;
    for (const QString& file : files)
        done.push_back(import_in_child(demo->folder, file));
    EXPECT_TRUE(done[0].told.startsWith(QStringLiteral("导入的数据缺少栏位:"))) << done[0].told.toStdString();
    EXPECT_TRUE(done[0].told.endsWith(QStringLiteral(",表编号:01"))) << done[0].told.toStdString();
    EXPECT_TRUE(done[1].told.startsWith(QStringLiteral("导入的数据过大:表编号 01 的 20000 条记录需要约 ")))
        << done[1].told.toStdString();
    for (const Wide_import& d : done) {
        // Nothing came in.
        EXPECT_EQ(d.rows, 0);
        if (!testsupport::under_address_sanitizer) {
            EXPECT_GT(d.rise_kb, 0);
            EXPECT_LT(d.rise_kb, 96 * 1024);
        }
    }
}

// Blocks of the order table, each as many 4,096-field rows as one block
// may build (8 MB of file for a quarter gigabyte of rows), in a file whose
// table section lists the table or none. Every block's fields are checked
// against the table whatever that section says, a block's rows go before
// the next one's are built, and the rows kept for the form (显示数据) count
// with the block being applied against the same bound.
TEST_F(Exchange, BlocksAreCheckedAndBoundedWhateverTheTableSectionLists)
{
    const testsupport::ExchangeParts parts(read_all(export_orders()));
    const QStringList order_fields = parts.fields();
    const QStringList strangers = padded_to({}, 4096);
    const QStringList padded = padded_to(order_fields, 4096);
    const rv::DataPacket::Head one = rv::DataPacket::headOf(wide_packet(padded, 1));
    // As many rows as just fit the bound of a block.
    const int most = int(rv::DataPacket::maxBuiltBytes / one.builtBytes);
    ASSERT_GT(most, 1000);
    struct Case {
        const char* name;
        bool listed, show;
        QList<QByteArray> packets;
        const char* told; // how the message begins
        qint64 rows;      // that came in
        long most_mb;     // the process's rise at most
    };
    const Case cases[] = {
        {"strangers, unlisted", false, false,
         {wide_packet(strangers, most), wide_packet(strangers, most)},
         "导入的数据缺少栏位:", 0, 96},
        {"numbered, unlisted", false, false,
         {wide_packet(padded, most, {QStringLiteral("DOC_NO")}, 0),
          wide_packet(padded, most, {QStringLiteral("DOC_NO")}, most)},
         "", 2 * qint64(most), 384},
        {"numbered, listed, shown", true, true,
         {wide_packet(padded, most, {QStringLiteral("DOC_NO")}, 0)},
         "导入的数据过大:显示数据要留下文件的全部记录,到表编号 01 为止的", 0, 96},
    };
    QStringList files;
    for (const Case& c : cases) {
        const QString file =
            write_file(QStringLiteral("wide%1.xbt").arg(files.size()), parts.file(c.listed, c.packets));
        EXPECT_LT(QFileInfo(file).size(), 12'000'000);
        files << file + (c.show ? QStringLiteral("+show") : QString());
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Wide_import done = import_in_child(demo->folder, files[qsizetype(i)]);
        EXPECT_TRUE(done.told.startsWith(QString::fromUtf8(c.told))) << done.told.toStdString();
        EXPECT_EQ(done.rows, c.rows);
        if (!testsupport::under_address_sanitizer) {
            EXPECT_LT(done.rise_kb, c.most_mb * 1024) << done.rise_kb / 1024 << " MB";
        }
    }
}
