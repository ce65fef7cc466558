// The demo's sales order as the save benchmarks use it: the form built as
// its program opens it (its number drawn at save by GET_INVOICE_NO), and an
// order entered through the form's record cycle, a header and its lines.
#pragma once

#include "bench/bench_util.h"
#include "bench/demo_session.h"
#include "dataform/dbchild.h"
#include "dataform/demo_dbform.h"

#include "shell/child.h"
#include "shell/form_registry.h"
#include "shell/records.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "shell/session_lists.h"
#include "platform/data/clientdataset.h"

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace rv::bench {

struct OrderForm {
    Tprogram_rec program;
    TF_dbchild* form = nullptr;
    Ttable_property_rec* master = nullptr;
    Ttable_property_rec* detail = nullptr;
};

// The session set for saving orders as the benchmarks weigh them (the
// system and log databases in the save's transaction, no operation log),
// then the form.
inline void open_order_form(OrderForm& o, QWidget& host, TSession_lists& lists)
{
    TDm_Data* dm = Dm_Data;
    trans_connection_add(QStringLiteral("morvi_sys"), &dm->morvi_sys);
    trans_connection_add(QStringLiteral("morvi_log"), &dm->morvi_log);
    cur_log_level = 0;
    session_clock = QDateTime::currentDateTime();
    lists.load_bill_types();
    load_metadata_caches(dm);
    Tprogram_rec& p = o.program;
    describe_sales_order(p);
    o.form = dynamic_cast<TF_dbchild*>(create_registered_form(p.form_class, &host, &p));
    if (!o.form || !o.form->created)
        fail(QStringLiteral("the data form was not built"));
    o.form->get_field_property(QStringLiteral("01"), QStringLiteral("DOC_NO"))->options = std::make_unique<QStringList>(
        QStringList{QStringLiteral("unique_type=sql"), QStringLiteral("unique_data=get_invoice_no:bill_type,:doc_date,")});
    o.master = o.form->get_table_property(QStringLiteral("01"));
    o.detail = o.form->get_table_property(QStringLiteral("02"));
}

// A new order of `lines` lines, each a new line through the record cycle
// (its defaults and stamps), then its cells; with controls_off the grid is
// not told of each line, as an import enters its rows. The session's clock
// moves on a second, so the next order's stamps differ.
inline void enter_order(OrderForm& o, int lines, bool controls_off)
{
    TF_dbchild* form = o.form;
    form->set_cur_table(o.master);
    set_edit_state(form, es_insert);
    if (!form->record_insert())
        fail(QStringLiteral("the order was not inserted"));
    form->dbc_m->findField(QStringLiteral("CUST_NO"))->setAsString(QStringLiteral("C001"));
    form->dbc_m->findField(QStringLiteral("DOC_DATE"))->setValue(QDate::currentDate());
    form->dbc_m->post();
    form->set_cur_table(o.detail);
    set_edit_state(form, es_insert);
    rv::ClientDataset* d = o.detail->dataset;
    if (controls_off)
        d->disableControls();
    for (int i = 0; i < lines; ++i) {
        if (!form->record_insert())
            fail(QStringLiteral("a line was not inserted"));
        d->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("P001"));
        d->findField(QStringLiteral("QTY"))->setAsString(QString::number(i % 9 + 1));
        d->findField(QStringLiteral("PRICE"))->setAsString(QStringLiteral("320"));
        d->findField(QStringLiteral("AMOUNT"))->setAsString(QString::number((i % 9 + 1) * 320));
        // The code is looked up as the import looks up each row it enters,
        // so that the save finds what it finds after an import.
        QString refused;
        if (!form->look_up_written_codes(*d, refused))
            fail(QStringLiteral("the line's code was refused: ") + refused);
        d->post();
    }
    if (controls_off)
        d->enableControls();
    session_clock = session_clock.addSecs(1);
}

// The order saved silently, as an import saves it; the form back to browsing.
inline void save_order(OrderForm& o)
{
    if (!o.form->record_save(false))
        fail(QStringLiteral("the save failed: ") + last_error);
    set_edit_state(o.form, es_browse);
}

} // namespace rv::bench
