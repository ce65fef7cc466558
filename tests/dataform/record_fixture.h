#pragma once
// The sales order of the demo installation on databases of the test's own:
// every test copies the system, log and business databases of the demo and
// attaches the data module to the copies, so saves, triggers and metadata
// changes stay with the test. Faults are injected by triggers that raise
// while the attachment's session switch RV_FAULT names them.

#include "fixture.h"

#include "support/db.h"

#include "core/oplog.h"
#include "shell/child.h"

#include <QDate>
#include <QFile>

namespace rctest {

inline QString period_prefix(const QString& bill_type)
{
    return bill_type + QDate::currentDate().toString(QStringLiteral("yyMM"));
}

class RecordTest : public dftest::DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        ASSERT_TRUE(work.isValid());
        // The data form's fixture has attached the module to this test's own
        // copies already (or to the folder a child process was given);
        // copying them again would only double the writes.
        trans_connection_add(QStringLiteral("morvi_sys"), &dm->morvi_sys);
        trans_connection_add(QStringLiteral("morvi_log"), &dm->morvi_log);
        cur_log_level = 3;
        session_clock = QDateTime::currentDateTime();
        // Orders are changed here as documents, not as audited ones: the
        // audit has tests of its own.
        erp_exec(QStringLiteral("update DEMO_ORDER_M set CHECKED=null, CHECK_USER=null, CHECK_DATE=null"));
    }

    void TearDown() override
    {
        if (fault_triggers) {
            set_fault(dm->morvi_erp, QString());
            set_fault(dm->morvi_log, QString());
        }
        DataFormTest::TearDown();
    }

    QString erp_path() const { return db_path(QStringLiteral("001.fdb")); }

    void make_fault_triggers()
    {
        fault_triggers = true;
        erp_exec(QStringLiteral("CREATE EXCEPTION E_TEST_FAULT 'injected'"));
        auto trigger = [&](const char* name, const char* on, const char* when, const char* text) {
            erp_exec(QStringLiteral("CREATE TRIGGER %1 FOR %2 %3 AS BEGIN "
                                    "IF (RDB$GET_CONTEXT('USER_SESSION', 'RV_FAULT') = '%1') THEN "
                                    "EXCEPTION E_TEST_FAULT '%4'; END")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(on), QString::fromLatin1(when),
                              QString::fromLatin1(text)));
        };
        trigger("T_DRAW", "INVOICE_COUNTER", "BEFORE INSERT OR UPDATE", "fault at the number draw");
        trigger("T_DETAIL", "DEMO_ORDER_D", "BEFORE INSERT OR UPDATE", "fault at a detail row");
        trigger("T_MASTER", "DEMO_ORDER_M", "BEFORE UPDATE", "fault at the master row");
        dm->morvi_log.execute(QStringLiteral("CREATE EXCEPTION E_TEST_FAULT 'injected'"));
        dm->morvi_log.execute(QStringLiteral(
            "CREATE TRIGGER T_COMMIT ON TRANSACTION COMMIT AS BEGIN "
            "IF (RDB$GET_CONTEXT('USER_SESSION', 'RV_FAULT') = 'T_COMMIT') THEN "
            "EXCEPTION E_TEST_FAULT 'fault at the log commit'; END"));
    }
    static void set_fault(rv::db::Connection& c, const QString& name)
    {
        c.scalar(QStringLiteral("select rdb$set_context('USER_SESSION', 'RV_FAULT', ?) from rdb$database"),
                 params_of({name.isEmpty() ? QVariant() : QVariant(name)}));
    }
    static rv::db::Params params_of(const QVariantList& values)
    {
        rv::db::Params p;
        int i = 0;
        for (const QVariant& v : values)
            p.add(QStringLiteral("P%1").arg(++i)).setValue(v);
        return p;
    }

    qint64 erp_count(const QString& sql) { return dm->morvi_erp.scalar(sql).toLongLong(); }
    qint64 log_count(const QString& sql) { return dm->morvi_log.scalar(sql).toLongLong(); }

    // The sales order with its bill type and bill number roles; its number
    // is drawn at save by GET_INVOICE_NO.
    TF_dbchild* order_form(const QStringList& extra_options = {})
    {
        lists->load_bill_types();
        dm->dbc_cmsnx.close();
        dm->dbc_cmsnx.params().setValue(QStringLiteral("nx001"), QString());
        dm->dbc_cmsnx.params().setValue(QStringLiteral("nx002"), QString());
        dm->dbc_cmsnx.open();
        TF_dbchild* f = open_form(program(QStringLiteral("201"), QString::fromLatin1(demo_dbform_class),
                                          {QStringLiteral("bill_type=BILL_TYPE"), QStringLiteral("bill_no=DOC_NO")}));
        if (!f)
            return nullptr;
        TField_property_rec* no = f->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"));
        no->options = std::make_unique<QStringList>(
            QStringList{QStringLiteral("unique_type=sql"),
                        QStringLiteral("unique_data=get_invoice_no:bill_type,:doc_date,")}
            + extra_options);
        return f;
    }
    static Ttable_property_rec* table(TF_dbchild* f, const char* no)
    {
        return f->get_table_property(QString::fromLatin1(no));
    }
    static rv::ClientDataset* detail(TF_dbchild* f) { return table(f, "02")->dataset; }
    // The order's row (bill numbers are blank-padded in the database).
    static bool go_to(TF_dbchild* f, const QString& doc_no)
    {
        return f->dbc_m->locate(QStringLiteral("DOC_NO"), doc_no, rv::LocateOption::PartialKey);
    }

    // A new order entered as from the toolbar: the header, then `lines`
    // lines on the detail page.
    static void enter_order(TF_dbchild* f, int lines, const QDate& date = QDate::currentDate())
    {
        f->set_cur_table(table(f, "01"));
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert());
        f->dbc_m->findField(QStringLiteral("CUST_NO"))->setAsString(QStringLiteral("C001"));
        f->dbc_m->findField(QStringLiteral("DOC_DATE"))->setValue(date);
        f->dbc_m->post();
        if (lines == 0)
            return;
        f->set_cur_table(table(f, "02"));
        set_edit_state(f, es_insert);
        for (int i = 0; i < lines; ++i) {
            ASSERT_TRUE(f->record_insert());
            rv::ClientDataset* d = detail(f);
            d->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("P001"));
            d->findField(QStringLiteral("QTY"))->setAsString(QString::number(i + 1));
            d->post();
        }
    }

    QString last_error_text() const
    {
        return rec.calls.isEmpty() ? QString() : rec.calls.last().text;
    }

    QTemporaryDir work;
    bool fault_triggers = false;
};

} // namespace rctest
