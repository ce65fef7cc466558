// The data form's answers to the report hooks: print permission, the print
// record and the values report texts read.

#include "dataform/dbchild.h"

#include "core/dm_data.h"
#include "dataform/print_log.h"
#include "platform/sys/messages.h"
#include "platform/report/report_env.h"
#include "platform/report/report_expr.h"
#include "shell/session_lists.h"

namespace {

// The current text of a bill field in the master dataset; `absent` when the
// form has no such field.
QString bill_field_text(rv::ClientDataset* master, const TField_property_rec* field, const QString& absent)
{
    // An empty column comes back as empty text, not as `absent`. That answer is kept for a missing
    // field record, a missing or closed dataset, or a column the dataset lacks.
    if (!field || !master || !master->active())
        return absent;
    rv::Field* f = master->findField(field->field_no);
    return f ? f->asString().trimmed() : absent;
}

} // namespace

void TF_dbchild::get_report_value(const QString& name, bool& found, QString& value)
{
    // The base form answers first. A report variable of the same name then replaces its value, so
    // report variables win over the form's own values.
    TF_child::get_report_value(name, found, value);
    const rv::report::TRMVariables& vars = rv::report::RMVariables();
    if (vars.contains(name)) {
        found = true;
        value = rv::report::value_text(vars.value(name));
    }
}

// The document key as checks and prints use it.
static Tprint_key print_key_of(TF_dbchild& form)
{
    Tprint_key key;
    key.bill_type = bill_field_text(form.dbc_m, form.bill_type_field, QStringLiteral("*"));
    // Without a bill number field the program's number stands in, so a form with none of the three
    // fields gets the key "*", program number, "*".
    key.bill_no = bill_field_text(form.dbc_m, form.bill_no_field, form.program ? form.program->program_no : QString());
    key.rec_id = bill_field_text(form.dbc_m, form.rec_id_bill_field, QStringLiteral("*"));
    return key;
}

bool TF_dbchild::check_print_allowed()
{
    if (!Dm_Data)
        return true;
    Tprint_document doc;
    doc.key = print_key_of(*this);
    // Reset before the look-up, so that a form without a bill type field, or a session without
    // lists, does not keep the type of the document checked before.
    cur_bill_type = nullptr;
    if (bill_type_field && session_lists())
        cur_bill_type = session_lists()->find_bill_property(doc.key.bill_type);
    doc.bill = cur_bill_type;
    current_check_status(doc.has_status, doc.status);
    return print_allowed(*Dm_Data, doc);
}

bool TF_dbchild::log_bill_print()
{
    if (!Dm_Data)
        return true;
    const Tprint_key key = print_key_of(*this);
    // The count may belong to a detail table, so its dataset is found through the count field's
    // own table number and not taken to be the master.
    Ttable_property_rec* table =
        print_count_field ? find_table_property(table_props.get(), print_count_field->table_no) : nullptr;
    rv::ClientDataset* ds = table ? table->client_dataset : nullptr;
    rv::Field* count_field = ds && ds->active() ? ds->findField(print_count_field->field_no) : nullptr;
    // A stored 4 is recorded as 5. Without a count field, or with its dataset closed, 0 goes to
    // the print record and the callback below writes nothing.
    const int count = count_field ? count_field->asInteger() + 1 : 0;

    // These states are read before the callback changes them; `restore` puts them back on the
    // normal path and on an exception alike.
    const bool was_read_only = ds ? ds->readOnly() : false;
    const bool field_read_only = count_field ? count_field->readOnly() : false;
    // The count is written whether or not users may change the field: a
    // field outside the update list would leave the stored count as it was.
    const rv::ProviderFlags field_flags = count_field ? count_field->providerFlags() : rv::ProviderFlags();
    const auto restore = [&] {
        if (ds)
            ds->setReadOnly(was_read_only);
        if (count_field) {
            count_field->setReadOnly(field_read_only);
            count_field->setProviderFlags(field_flags);
        }
        internal_edit = false;
    };
    bool ok = false;
    try {
        // The dataset write is handed over as a callback, so record_print decides when it happens
        // relative to its own write and reports on both through `ok`.
        ok = record_print(*Dm_Data, key, count, [&] {
            if (!count_field)
                return;
            // Raised before edit() and lowered in `restore`, so it covers the whole programmatic
            // change, including the post and the apply.
            internal_edit = true;
            ds->setReadOnly(false);
            count_field->setReadOnly(false);
            count_field->setProviderFlags(field_flags | rv::ProviderFlag::InUpdate);
            ds->edit();
            count_field->setValue(count);
            ds->post();
            ds->applyUpdates();
        });
        if (count_field) {
            // The count reaches the dataset's log only once both writes stood.
            if (ok)
                ds->mergeChangeLog();
            else
                ds->cancelUpdates();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return true;
}

QString TF_dbchild::get_field_value_at(const QString& table_no, const QString& row, const QString& field)
{
    bool ok = false;
    // Text that is not a whole number, such as "abc" or an empty one, is read as row 0; " 3 "
    // gives 3.
    const int n = row.trimmed().toInt(&ok);
    QString text;
    get_field_value_at(table_no, ok ? n : 0, text, field);
    return text;
}

QString TF_dbchild::get_field_value_by_key(const QString& table_no, const QString& key_fields,
                                           const QString& key_values, const QString& field)
{
    Ttable_property_rec* table = find_table_property(table_props.get(), table_no.trimmed());
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    // A missing or closed table and an empty key list end silently with empty text, whereas the
    // later failures go through the message.
    if (!ds || !ds->active() || key_fields.trimmed().isEmpty())
        return QString();
    auto not_found = [&] {
        rv::msg::error(QStringLiteral("关键值末找到:") + key_values);
        return QString();
    };
    rv::Field* wanted = ds->findField(field.trimmed());
    if (!wanted)
        return not_found();
    const QStringList names = key_fields.split(u';');
    const QStringList values = key_values.split(u';');
    // Names and values pair by position: "a;b" with "1;2" looks for a=1 and b=2. A value that
    // itself holds a semicolon splits in two and makes the counts differ.
    if (names.size() != values.size())
        return not_found();
    // All names are tested once here, because the row loop below uses the result of findField
    // without a null test.
    for (const QString& n : names)
        if (!ds->findField(n.trimmed()))
            return not_found();
    // Looked up without moving the form's current row.
    QString text;
    bool found = false;
    const rv::Bookmark here = ds->bookmark();
    ds->disableControls();
    for (ds->first(); !ds->eof(); ds->next()) {
        bool match = true;
        for (int i = 0; i < names.size() && match; ++i)
            match = ds->findField(names[i].trimmed())->asString().trimmed().compare(values[i].trimmed(),
                                                                                   Qt::CaseInsensitive) == 0;
        if (match) {
            // The text returned is the formatted display text, while the comparison uses the raw
            // text. The first matching row ends the search, so later duplicates are not seen.
            text = wanted->displayText().trimmed();
            found = true;
            break;
        }
    }
    if (ds->bookmarkValid(here))
        ds->gotoBookmark(here);
    ds->enableControls();
    if (!found)
        rv::msg::error(QStringLiteral("关键值末找到:") + key_values);
    return text;
}
