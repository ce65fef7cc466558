// Calculated and size fields of the data form on copies of the demo's
// databases: copies of another field, procedures with their result
// parameter, cycles, chains that go too deep, missing sources and the size
// of a picture.

#include "record_fixture.h"
#include "script_fixture.h"

#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"

#include "core/config.h"

#include <functional>

namespace {

using rctest::RecordTest;

// The tests change field definitions in the system database by SQL first and open the form
// afterwards. From then on they only set source fields and read back what the form calculated by
// itself. Messages the form shows are collected in rec, so an empty rec.calls means it had nothing
// to complain about.
class Calc : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // Started after the base fixture, because the engine works on the ERP connection in dm.
        testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("5"), dll.path());
    }
    void TearDown() override
    {
        // Forms go before the engine they may still call. A QPointer turns null when its form was
        // deleted elsewhere, and deleting null does nothing.
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        testsupport::stop_script_engine();
        RecordTest::TearDown();
    }

    // Sets a detail field's data text of the sales order.
    void detail_data(const char* field, const QString& data)
    {
        // Quotes are doubled because the text lands inside an SQL literal. Both values go into one
        // arg() call, so a percent sign with a digit in the data is not taken for a placeholder.
        sys_exec(QStringLiteral("UPDATE P_FIELD_PERPTY SET DATA = '%1' WHERE SYS_ID=5 AND PROGRAM_NO=201 "
                                "AND TABLE_NO='02' AND FIELD_NO='%2'")
                     .arg(QString(data).replace(u'\'', QStringLiteral("''")), QString::fromLatin1(field)));
    }

    // The order form on a new detail line.
    TF_dbchild* on_new_line()
    {
        TF_dbchild* f = order_form();
        if (!f)
            return nullptr;
        // The insert works on the current table, so the detail page and the insert state are set
        // before it. A refused insert gives null, just like a form that did not open, and callers
        // assert on that.
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_insert);
        return f->record_insert() ? f : nullptr;
    }

    // Trimmed, so padding of fixed-width columns does not count. The field must exist, as the
    // pointer is used without a test.
    static QString text(rv::Dataset* ds, const char* field)
    {
        return ds->findField(QString::fromLatin1(field))->asString().trimmed();
    }

    QTemporaryDir dll;
    // The engine is given this store and the directory above. As members they outlive the stop in
    // TearDown.
    rvs::ObjectStore store;
};

TEST_F(Calc, CopyOfAnotherFieldAndOfItself)
{
    // TAX copies AMOUNT, while UNTAXED names itself as its source.
    detail_data("TAX", QStringLiteral("sql=:AMOUNT"));
    detail_data("UNTAXED", QStringLiteral("sql=:UNTAXED"));
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    rv::ClientDataset* d = detail(f);
    d->findField(QStringLiteral("UNTAXED"))->setAsString(QStringLiteral("7"));
    d->findField(QStringLiteral("AMOUNT"))->setAsString(QStringLiteral("12.5"));
    // The values come back with the two decimals of the columns: 12.5 reads as 12.50. UNTAXED
    // keeps the 7 typed into it, so naming itself neither clears it nor loops.
    EXPECT_EQ(text(d, "TAX"), QStringLiteral("12.50"));
    EXPECT_EQ(text(d, "UNTAXED"), QStringLiteral("7.00"));
    // Its own source is no dependent of its own.
    TField_property_rec* untaxed = f->get_field_property(QStringLiteral("02"), QStringLiteral("UNTAXED"));
    EXPECT_TRUE(!untaxed->depends || untaxed->depends->isEmpty());
    TField_property_rec* amount = f->get_field_property(QStringLiteral("02"), QStringLiteral("AMOUNT"));
    ASSERT_TRUE(amount->depends);
    // A source field lists its dependents as field name, equals sign and table number.
    EXPECT_TRUE(amount->depends->contains(QStringLiteral("TAX=02")));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(Calc, ACycleComputesEachFieldOnce)
{
    detail_data("TAX", QStringLiteral("sql=:UNTAXED"));
    detail_data("UNTAXED", QStringLiteral("sql=:TAX"));
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    rv::ClientDataset* d = detail(f);
    int changes = 0;
    rv::Field* untaxed = d->findField(QStringLiteral("UNTAXED"));
    // The form's own handler is kept and called from the counting one. Without that call the
    // calculation behind UNTAXED would no longer run.
    auto keep = untaxed->onChange;
    untaxed->onChange = [&](rv::Field& fld) {
        ++changes;
        keep(fld);
    };
    // TAX = 5 puts 5 into UNTAXED, whose change leads back to TAX. The round ends there, so
    // UNTAXED changes once and not again.
    d->findField(QStringLiteral("TAX"))->setAsString(QStringLiteral("5"));
    EXPECT_EQ(text(d, "UNTAXED"), QStringLiteral("5.00"));
    EXPECT_EQ(text(d, "TAX"), QStringLiteral("5.00"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(f->busy_fields.isEmpty());
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(Calc, MissingSourceIsReportedByTheBuild)
{
    // The statement itself is valid, but its parameter matches no field of the form.
    detail_data("TAX", QStringLiteral("sql=SELECT :NO_SUCH AS TAX FROM RDB$DATABASE"));
    TF_dbchild* f = order_form();
    ASSERT_NE(f, nullptr);
    // The message is there once the form has been built, before a line is inserted or a value
    // changes, and the form still opens.
    EXPECT_TRUE(rec.texts().join(u'|').contains(QStringLiteral("计算字段未找到:NO_SUCH")))
        << rec.texts().join(u'|').toStdString();
}

TEST_F(Calc, ProcedureResultParameter)
{
    // The result parameter is looked up by the field's name (the demo's alias set aside).
    sys_exec(QStringLiteral("update P_FIELD_PERPTY set FIELD_ALIAS=null where SYS_ID=5 and PROGRAM_NO=201 and "
                            "TABLE_NO='02' and FIELD_NO='TAX'"));
    // The procedure is stored as source text in P_OBJECT. It returns twice @amount through its
    // output parameter @x.
    erp_exec(QStringLiteral("INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_tax', 'create procedure p_tax "
                            "(@amount numeric(18,2), @x numeric(18,2) output) as set @x = @amount * 2', '1')"));
    struct Case {
        const char* data;
        const char* error; // empty: TAX receives twice the amount
    };
    // The parameter may be named with or without its @. With no "out" part the field's own name,
    // TAX, is looked up, which p_tax does not have; y is missing as well.
    const Case cases[] = {
        {"prc=p_tax;out=x", ""},
        {"prc=p_tax;out=@x", ""},
        {"prc=p_tax", "未指定返回参数,或指定的参数不存在:TAX"},
        {"prc=p_tax;out=y", "未指定返回参数,或指定的参数不存在:y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        detail_data("TAX", QString::fromUtf8(c.data));
        // DATA has just changed, so the caches are filled again before the next form opens.
        fill_caches();
        // The new row's default amount already runs the calculation.
        QString error;
        // Declared outside the try block for the checks below. It stays null when on_new_line
        // itself throws.
        TF_dbchild* f = nullptr;
        try {
            f = on_new_line();
            ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
            detail(f)->findField(QStringLiteral("AMOUNT"))->setAsString(QStringLiteral("3.5"));
        } catch (const std::exception& e) {
            error = rv::error_text(e);
        }
        // The field reports the failure of its change with its own prefix.
        EXPECT_TRUE(*c.error ? error.endsWith(QString::fromUtf8(c.error)) : error.isEmpty()) << error.toStdString();
        if (!*c.error) {
            // 3.5 * 2 = 7.00.
            EXPECT_EQ(text(detail(f), "TAX"), QStringLiteral("7.00"));
        }
        if (f) {
            // A calculation that failed must release its fields as well.
            EXPECT_TRUE(f->busy_fields.isEmpty());
        }
    }
}

TEST_F(Calc, ChainsDeeperThanSixteenStop)
{
    QStringList columns{QStringLiteral("ID INTEGER")};
    // Nineteen text columns, F0 to F18, which allow a chain of eighteen calculated fields.
    for (int i = 0; i <= 18; ++i)
        columns << QStringLiteral("F%1 VARCHAR(10)").arg(i);
    erp_exec(QStringLiteral("CREATE TABLE T_CHAIN (%1)").arg(columns.join(u',')));
    sys_exec(QStringLiteral(
        "INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC, QUERY_SQL, "
        "CAN_CROSS_EDIT, CAN_CROSS_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, IS_READONLY) VALUES (5, 9901, '01', 'Y', "
        "'T_CHAIN', '链', 'SELECT * FROM T_CHAIN WHERE 1=1', 'Y', 'Y', 'Y', 'Y', 'Y', 'N')"));
    // The data text is pasted in unquoted, so it must not contain a single quote.
    auto field = [&](const QString& no, int order, const QString& data) {
        sys_exec(QStringLiteral(
                     "INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, "
                     "CTRL_CLASS, DATA, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, VISIBLE, ENABLED, SHOW_COLUMN) "
                     "VALUES (5, 9901, '01', '%1', %2, '%1', 'char', 'ct_edit', '%3', 'Y', 'Y', 'Y', 'N', 'Y', 'Y', 'Y')")
                     .arg(no)
                     .arg(order)
                     .arg(data));
    };
    field(QStringLiteral("ID"), 0, QString());
    field(QStringLiteral("F0"), 1, QString());
    // Each field copies the one before it: F1 takes F0, and so on up to F18, which takes F17.
    for (int i = 1; i <= 18; ++i)
        field(QStringLiteral("F%1").arg(i), i + 1, QStringLiteral("sql=:F%1").arg(i - 1));
    TF_dbchild* f = open_form(program(QStringLiteral("9901")));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    // F0 sets off F1 to F16, sixteen calculated fields. F17 would be the seventeenth and stays
    // empty.
    f->dbc_m->findField(QStringLiteral("F0"))->setAsString(QStringLiteral("x"));
    EXPECT_EQ(text(f->dbc_m, "F16"), QStringLiteral("x"));
    EXPECT_EQ(text(f->dbc_m, "F17"), QString());
    // The stop is reported once for the whole chain, with the path listed from the field that was
    // changed.
    ASSERT_EQ(rec.calls.size(), 1);
    EXPECT_TRUE(rec.calls.first().text.startsWith(QStringLiteral("字段联动层次过深,已停止:F0,F1,")))
        << rec.calls.first().text.toStdString();
    EXPECT_TRUE(f->busy_fields.isEmpty());
    // The next change runs again.
    rec.calls.clear();
    // From F10 to F18 there are only eight steps, so this chain reaches its end. It also shows
    // that the earlier stop left nothing blocked.
    f->dbc_m->findField(QStringLiteral("F10"))->setAsString(QStringLiteral("y"));
    EXPECT_EQ(text(f->dbc_m, "F18"), QStringLiteral("y"));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

TEST_F(Calc, SizeFields)
{
    auto size_field = [&](const char* table_no, const char* no) {
        sys_exec(QStringLiteral(
                     "INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, "
                     "CTRL_CLASS, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, VISIBLE, ENABLED, SHOW_COLUMN) "
                     "VALUES (5, 201, '%1', '%2', 90, '大小', 'float', 'ct_calc', 'N', 'Y', 'N', 'N', 'N', 'N', 'Y')")
                     .arg(QString::fromLatin1(table_no), QString::fromLatin1(no)));
    };
    // In both names the source field comes first, followed by one character, here "_" or "X", and
    // then SIZE.
    size_field("02", "PHOTO_SIZE");
    size_field("01", "REMARKXSIZE");
    TF_dbchild* f = on_new_line();
    ASSERT_NE(f, nullptr) << rec.texts().join(u'|').toStdString();
    rv::ClientDataset* d = detail(f);
    ASSERT_NE(d->findField(QStringLiteral("PHOTO_SIZE")), nullptr);
    d->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("P001"));
    // 2500 bytes give 2.5, so the size counts in units of 1000 bytes.
    d->findField(QStringLiteral("PHOTO"))->setValue(QByteArray(2500, 'x'));
    d->post();
    EXPECT_DOUBLE_EQ(d->findField(QStringLiteral("PHOTO_SIZE"))->value().toDouble(), 2.5);

    rv::ClientDataset* m = f->dbc_m;
    m->setReadOnly(false); // the master, while the detail page is current
    m->edit();
    m->findField(QStringLiteral("REMARK"))->setAsString(QStringLiteral("/no/such/file"));
    m->post();
    EXPECT_DOUBLE_EQ(m->findField(QStringLiteral("REMARKXSIZE"))->value().toDouble(), 0.0);
    m->edit();
    // A text field's content is taken as a file path. The database file exists and gives 1.0,
    // where the missing path above gave 0.0.
    m->findField(QStringLiteral("REMARK"))->setAsString(erp_path());
    m->post();
    EXPECT_DOUBLE_EQ(m->findField(QStringLiteral("REMARKXSIZE"))->value().toDouble(), 1.0);
}

} // namespace
