// Barcode input of the data form: the scanning and scan-query rules, cutting
// a scanned code and applying it to the form's rows.

#include "dataform/barcode.h"
#include "dataform/dbchild.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "platform/data/column_text.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/messages.h"

#include <cmath>
#include <exception>

// --- the rule record ----------------------------------------------------------------------

QString Tbar_rec::value(const QString& name) const
{
    // Values are stored padded, so trimming turns the single space that load_bar_rule writes for
    // an empty column back into an empty string. Callers can therefore test isEmpty() directly.
    return list_value(row, name).trimmed();
}

// Clears what was read from the rule row and what the last scan left behind, but keeps bar_no and
// edit_mode. load_barcode_rule depends on that: it resets the rule first and then queries by the
// bar_no still in it.
void Tbar_rec::reset()
{
    bar_nm.clear();
    save_type.clear();
    change_kind = 0;
    batch_num = 1;
    save_code = cancel_code = false;
    accepted = failed = kept = processed = 0;
    part_count = 0;
    is_rep.clear();
    is_sum.clear();
    check.clear();
    table.clear();
    row.clear();
    parts.clear();
    key_fields.clear();
    key_tables.clear();
    key_values.clear();
}

void load_bar_rule(Tbar_rec& rule, const QList<QPair<QString, QVariant>>& view_row)
{
    rule.reset();
    // No row means the number names no rule. Clearing bar_no switches the rule off, because
    // open_barcode_window and load_barcode_rules test bar_no for emptiness.
    if (view_row.isEmpty()) {
        rule.bar_no.clear();
        return;
    }
    // Each column becomes a "name=value" entry with the name in lower case, so the lookups below
    // work whatever case the database reports. A null or blank value is stored as one space.
    for (const auto& [name, v] : view_row) {
        const QString text = v.toString().trimmed();
        rule.row << name.toLower() + u'=' + (text.isEmpty() ? QStringLiteral(" ") : text);
    }
    rule.bar_nm = rule.value(QStringLiteral("bar_nm"));
    bool number = false;
    // Text that is not a number gives 0 instead of the default 1. process_barcode then refuses a
    // batch part with a message, so no quantity is multiplied by a wrong factor.
    const double batch = rule.value(QStringLiteral("batch_num")).toDouble(&number);
    rule.batch_num = number ? batch : 0;
    rule.save_type = rule.value(QStringLiteral("save_type"));
    rule.is_rep = rule.value(QStringLiteral("is_rep"));
    rule.is_sum = rule.value(QStringLiteral("is_sum")).toUpper();
    rule.check = rule.value(QStringLiteral("check")).toUpper();
    for (int n = 1; n <= bar_max_parts; ++n) {
        const QString table = rule.value("table", n);
        // Key parts are kept as "part number=field" and "part number=table", for example
        // "2=item_no". The number lets find_barcode_row go from the field back to the scanned
        // piece with the same position.
        if (rv::yes_no(rule.value("is_key", n), Qt::CaseInsensitive)) {
            rule.key_fields << QString::number(n) + u'=' + rule.value("field", n);
            if (!table.isEmpty())
                rule.key_tables << QString::number(n) + u'=' + table;
        }
        // The first part that names a table decides the rule's main table, which
        // open_barcode_window compares with the form's current table.
        if (rule.table.isEmpty() && !table.isEmpty())
            rule.table = table;
        const QString chg = rule.value("is_chg", n).toUpper();
        if (chg == QLatin1String("Y") || chg == QLatin1String("C") || chg == QLatin1String("R"))
            rule.change_kind = 1;
        // Ends as the highest part number that has a field, not as a count of such parts: fields
        // at 1, 2 and 5 give 5. split_barcode pads up to it and process_barcode ignores parts
        // beyond it.
        if (!rule.value("field", n).isEmpty())
            rule.part_count = n;
    }
    // change_kind combines two settings: 0 for neither, 1 for a part with is_chg Y, C or R, 2 for
    // check alone, 3 for both. input_barcode branches on 2 and 3.
    if (!rule.check.isEmpty())
        rule.change_kind = rule.change_kind == 1 ? 3 : 2;
}

QString bar_value_key(const QString& value_type, const QString& code)
{
    // Loading and looking up both build the key here, so they trim alike: type "A" and code " 01 "
    // give "A 01". Case is kept, so codes that differ in case are different keys.
    return value_type.trimmed() + u' ' + code.trimmed();
}

// Cuts by separator if the rule has one, otherwise by fixed lengths, then translates the pieces
// through the value table. Returns the number of pieces cut before padding, so a caller can tell
// real pieces from blanks added to reach part_count.
int split_barcode(const QString& code, Tbar_rec& rule, const QHash<QString, QString>& values)
{
    rule.parts.clear();
    const QString separator = rule.value(QStringLiteral("bar_split"));
    if (!separator.isEmpty()) {
        for (const QString& p : code.split(separator))
            rule.parts << p.trimmed();
    } else {
        // With lengths 3 and 5, "ABC12345X" gives "ABC" and "12345", and the leftover "X" is
        // dropped. A code that is too short still yields a piece per length, the last ones short
        // or empty.
        QString rest = code;
        for (int n = 1; n <= bar_max_parts; ++n) {
            const int len = rule.value("len", n).toInt();
            if (len <= 0)
                continue;
            rule.parts << rest.left(len);
            rest = rest.mid(len);
        }
    }
    for (int i = 0; i < rule.parts.size(); ++i) {
        const QString type = rule.value("value", i + 1);
        if (type.isEmpty())
            continue;
        // A piece with no entry in the value table stays as scanned; a missing translation is not
        // an error here.
        const auto it = values.constFind(bar_value_key(type, rule.parts[i]));
        if (it != values.constEnd())
            rule.parts[i] = it.value();
    }
    const int cut = int(rule.parts.size());
    // Two pieces with a part_count of 4 get two blanks appended. process_barcode walks the parts
    // list, so a reference part that the code does not carry is still reached.
    while (rule.parts.size() < rule.part_count)
        rule.parts << QStringLiteral(" ");
    return cut;
}

// --- the form ------------------------------------------------------------------------------

Tbarcode_window*& TF_dbchild::barcode_window()
{
    // One pointer is shared by all forms and starts as null. It is returned by reference so that a
    // caller can set or clear it; users in this code test it for null first.
    static Tbarcode_window* window = nullptr;
    return window;
}

void TF_dbchild::load_barcode_rule(Tbar_rec& rule)
{
    // Resetting before the connection test means that without Dm_Data the rule keeps its number
    // but has no columns or parts.
    rule.reset();
    if (!Dm_Data)
        return;
    rv::SqlQuery q(&Dm_Data->morvi_erp);
    q.setSql(QStringLiteral("select * from v_cmsnt where bar_no=:bar_no"));
    q.params().setValue(QStringLiteral("bar_no"), rule.bar_no);
    q.open();
    QList<QPair<QString, QVariant>> row;
    // Takes the first row at most. A null field becomes an invalid QVariant, which load_bar_rule
    // reads as empty text; with no row at all the list stays empty and the rule is switched off.
    if (!q.eof())
        for (rv::Field* f : q.fields())
            row.append({f->fieldName(), f->isNull() ? QVariant() : QVariant(f->asString())});
    q.close();
    load_bar_rule(rule, row);
}

bool TF_dbchild::load_barcode_rules()
{
    if (!program)
        return false;
    // Both rule numbers come from the program's own settings. The translations and the barcode
    // flag are cleared as well, so calling this again does not mix in values from an earlier load.
    scan_rule.bar_no = list_value(program->data, QStringLiteral("bar_no")).trimmed();
    query_rule.bar_no = list_value(program->data, QStringLiteral("query_bar_no")).trimmed();
    bar_values.clear();
    has_barcode_fields = false;
    if (field_props)
        for (const auto& f : *field_props)
            if (rv::yes_no(f->option(QStringLiteral("is_barcode")), Qt::CaseInsensitive))
                add_barcode_item(f.get());
    // A form without rules is a normal case and counts as success. The barcode fields have been
    // noted by then, so has_barcode_fields is valid either way.
    if (scan_rule.bar_no.isEmpty() && query_rule.bar_no.isEmpty())
        return true;
    try {
        if (!scan_rule.bar_no.isEmpty())
            load_barcode_rule(scan_rule);
        if (!query_rule.bar_no.isEmpty())
            load_barcode_rule(query_rule);
        // The value types come from the rules' own rows; each is bound.
        QStringList types;
        // Collects each value type once over both rules, since one bar_values table serves them
        // both. A rule whose number was cleared because no row was found is passed over.
        for (const Tbar_rec* rule : {&query_rule, &scan_rule})
            if (!rule->bar_no.isEmpty())
                for (int n = 1; n <= bar_max_parts; ++n)
                    if (!rule->value("value", n).isEmpty() && !types.contains(rule->value("value", n)))
                        types << rule->value("value", n);
        if (!types.isEmpty() && Dm_Data) {
            rv::SqlQuery q(&Dm_Data->morvi_erp);
            QStringList marks;
            // Builds one placeholder per type, so three types give ":T0,:T1,:T2". The loop after
            // setSql binds the same names in the same order.
            for (int i = 0; i < types.size(); ++i)
                marks << QStringLiteral(":T%1").arg(i);
            q.setSql(QStringLiteral("select value1,value2,value_type from v_cmsno where value_type in (")
                     + marks.join(u',') + QStringLiteral(") order by value_type,value1 "));
            for (int i = 0; i < types.size(); ++i)
                q.params().setValue(QStringLiteral("T%1").arg(i), types[i]);
            q.open();
            // Maps type plus value2 to value1, so a scanned value2 is replaced by value1. If a
            // type has the same value2 twice, the later insert replaces the earlier one, and the
            // query's order makes that the row with the later value1.
            for (q.first(); !q.eof(); q.next())
                bar_values.insert(bar_value_key(q.field(2)->asString(), q.field(1)->asString()),
                                  q.field(0)->asString().trimmed());
            q.close();
        }
    } catch (const std::exception& e) {
        // A failure in either load switches both rules off, so scanning cannot start on a
        // half-loaded rule or without its translations.
        scan_rule.bar_no.clear();
        query_rule.bar_no.clear();
        rv::msg::error(rv::error_text(e));
        return false;
    }
    return true;
}

void TF_dbchild::add_barcode_item(TField_property_rec* /*field*/)
{
    has_barcode_fields = true;
}

bool TF_dbchild::open_barcode_window()
{
    if (scan_rule.bar_no.isEmpty() || !cur_table || !cur_table->dataset)
        return false;
    // Either sign of insertion is enough: the dataset itself inserting, or the form being in
    // insert state with its row already posted.
    if (cur_table->dataset->state() != rv::DatasetState::Insert && edit_state != es_insert)
        return false;
    if (scan_rule.table != cur_table->table_no)
        return false;
    // Mode 1 tells process_barcode that a row for the scan already exists. The first scan then
    // fills the current row instead of searching for one or inserting another.
    scan_rule.edit_mode = 1;
    if (!barcode_window())
        return false;
    barcode_window()->open_for(this, &scan_rule);
    return true;
}

namespace {

QString error_or(const QString& error, const char* fallback)
{
    return error.trimmed().isEmpty() ? QString::fromUtf8(fallback) : error;
}

QString number_text(double v)
{
    // Six decimals are written and trailing zeros removed, then the bare point: 2.5 gives
    // "2.500000" and then "2.5", 3 gives "3". Once the point is gone the loop stops, so 100 keeps
    // its zeros.
    QString t = QString::number(v, 'f', 6);
    while (t.contains(u'.') && (t.endsWith(u'0') || t.endsWith(u'.')))
        t.chop(1);
    return t;
}

} // namespace

// Whether the table's current row is the one a scan adds to; otherwise a new
// row is to be made (is_sum other than "N").
bool TF_dbchild::find_barcode_row(Tbar_rec& rule, Ttable_property_rec* table)
{
    rv::ClientDataset* ds = table->dataset;
    // The row the previous scan filled is complete: it is compared as stored.
    ds->checkBrowseMode();
    if (rule.key_fields.isEmpty() || ds->isEmpty())
        return false;
    rule.key_values.clear();
    QStringList names;
    bool match = true;
    for (int i = 0; i < rule.key_fields.size(); ++i) {
        const QString n = list_name_at(rule.key_fields, i);
        const QString field = list_value_at(rule.key_fields, i);
        // The rule may have keys in several tables; those of other tables take no part in the
        // comparison.
        if (list_value(rule.key_tables, n) != table->table_no)
            continue;
        QString part = rule.parts.value(n.toInt() - 1);
        if (part.trimmed().isEmpty())
            part = QStringLiteral(" ");
        rv::Field* col = ds->findField(field);
        // Comparison ignores case and outer blanks, so a blank part matches an empty column. The
        // loop goes on after a mismatch because locate below needs the full set of names and
        // values.
        if (!col || col->asString().trimmed().toUpper() != part.trimmed().toUpper())
            match = false;
        names << field;
        rule.key_values << part;
    }
    if (match)
        return true;
    // With is_sum "Y" the whole dataset is searched and a hit becomes the current row. Other
    // values reaching this point compare with the current row alone, so the same item scanned
    // again after a different one gets a new row.
    if (rule.is_sum != QLatin1String("Y") || names.isEmpty())
        return false;
    QVariantList values;
    for (const QString& v : rule.key_values)
        values << v.trimmed();
    // A single key is passed as a plain value, several as a list in the same order as the field
    // names.
    return ds->locate(names.join(u';'), values.size() == 1 ? values.first() : QVariant(values),
                      rv::LocateOption::CaseInsensitive);
}

bool TF_dbchild::process_barcode(const QString& code, Tbar_rec* rule, QString& message)
{
    // Applies the pieces already in rule->parts; the code itself is just tested for blankness.
    // split_barcode therefore has to run on the same rule first.
    if (code.trimmed().isEmpty()) {
        message = QStringLiteral("扫描值为空");
        return false;
    }
    if (!rule) {
        message = QStringLiteral("传入的参数为空");
        return false;
    }
    // Save and cancel codes act on the whole document and return before any part is read. If both
    // flags are set, saving wins.
    if (rule->save_code || rule->cancel_code) {
        try {
            last_error.clear();
            const bool ok = rule->save_code ? record_save(false) : record_cancel();
            if (!ok) {
                message = error_or(last_error, rule->save_code ? "保存失败" : "取消失败");
                return false;
            }
            rule->edit_mode = 5;
            // The toolbar follows: the document is back to browsing.
            set_edit_state(this, es_browse);
            set_button_state(this, es_browse);
        } catch (const std::exception& e) {
            message = rv::error_text(e);
            return false;
        }
        return true;
    }
    // A checked document takes no lines, new or added to, as the record
    // cycle refuses them (it may have been checked since the scanning began).
    if (document_check_state(nullptr) != 0) {
        message = lang_msg(QStringLiteral("record_del_checked"));
        return false;
    }
    // After the document was saved by a scan the page browses, its tables
    // read-only: the next scan goes on with the document as the user's 增加
    // or 修改 would.
    if (edit_state == es_browse) {
        set_edit_state(this, es_insert);
        set_button_state(this, es_insert);
    }
    Ttable_property_rec* table = nullptr;
    QString table_no;
    bool is_new = false;
    // A scan that fails leaves nothing of its own on the page: the row it
    // made or was filling goes, the lines scanned before it stay.
    rv::ClientDataset* filling = nullptr;
    bool done = false;
    // The guard runs on each way out, including exceptions, and does nothing once done is true.
    // Going back to mode 5 makes the next scan look for or insert its own row, since the one in
    // use has been dropped.
    auto drop_filling = qScopeGuard([&] {
        if (done || !filling || !filling->active())
            return;
        drop_row_begun(*filling);
        rule->edit_mode = 5;
    });
    for (int n = 1; n <= rule->parts.size(); ++n) {
        if (n > rule->part_count)
            continue;
        QString part = rule->parts[n - 1];
        const bool is_ref = rv::yes_no(rule->value("is_ref", n), Qt::CaseInsensitive);
        // A blank part leaves its field untouched, except for a reference part, which goes on so
        // that its lookup can still fill the row.
        if (part.trimmed().isEmpty() && !is_ref)
            continue;
        const QString field = rule->value("field", n);
        if (field.isEmpty())
            continue;
        const QString this_table = rule->value("table", n);
        // Parts that follow each other in the same table share one row, so the row is chosen only
        // when the table changes. The row of the previous table is posted before moving on.
        if (!table || this_table != table_no) {
            if (table && table->dataset
                && (table->dataset->state() == rv::DatasetState::Edit
                    || table->dataset->state() == rv::DatasetState::Insert))
                table->dataset->post();
            table_no = this_table;
            table = get_table_property(table_no);
            if (!table || !table->dataset) {
                message = QStringLiteral("表名设置有误:") + table_no;
                return false;
            }
            rv::ClientDataset* ds = table->dataset;
            // In mode 1 the row was prepared earlier, by the window's opening or by the insert
            // after the last scan. It counts as new, so parts are written into it instead of being
            // added up.
            if (rule->edit_mode == 1) {
                set_cur_table(table);
                if (ds->state() == rv::DatasetState::Browse) {
                    if (ds->isEmpty()) {
                        message = QStringLiteral("新增失败");
                        return false;
                    }
                    ds->edit();
                }
                is_new = true;
                filling = ds;
            } else {
                // is_sum "N" skips the search, so each such scan gets a row of its own. Otherwise
                // find_barcode_row also moves the dataset to the matching row, which the edit
                // below relies on.
                is_new = rule->is_sum == QLatin1String("N") || !find_barcode_row(*rule, table);
                if (is_new) {
                    set_cur_table(table);
                    try {
                        if (!record_insert()) {
                            message = QStringLiteral("新增失败");
                            return false;
                        }
                    } catch (const std::exception& e) {
                        message = rv::error_text(e);
                        return false;
                    }
                    filling = ds;
                    rule->edit_mode = 1;
                    edit_state = es_insert;
                    set_button_state(this, es_insert);
                } else {
                    // Stored directly: the state change would make the
                    // dataset read-only. The toolbar offers the save.
                    edit_state = 5;
                    if (ds->state() == rv::DatasetState::Browse)
                        ds->edit();
                    filling = ds;
                    set_button_state(this, es_modify);
                }
            }
        }
        TField_property_rec* rec = get_field_property(table_no, field);
        if (!rec) {
            message = QStringLiteral("字段设置有误!");
            return false;
        }
        const bool batch = rv::yes_no(rule->value("batch", n), Qt::CaseInsensitive);
        if (batch) {
            if (rule->batch_num > 0) {
                // The scanned quantity counts batches: a part "2" with batch_num 12 becomes "24".
                part = number_text(part.trimmed().toDouble() * rule->batch_num);
            } else {
                // A quantity times nothing would be written as scanned.
                message = QStringLiteral("批量有误:") + number_text(rule->batch_num);
                return false;
            }
        }
        if (!rec->tfield) {
            message = QStringLiteral("字段初始有误!");
            return false;
        }
        if (is_new) {
            if (!part.trimmed().isEmpty())
                rec->tfield->setAsString(part.trimmed());
            // The lookup comes after the part is written to the field. A message from it ends the
            // scan, and the guard then drops the row.
            if (is_ref) {
                try {
                    QString ref_message;
                    get_ref_value(table, rec, ref_message);
                    if (!ref_message.isEmpty()) {
                        message = ref_message;
                        return false;
                    }
                } catch (const std::exception& e) {
                    message = rv::error_text(e);
                    return false;
                }
            }
        } else if (batch) {
            // On an existing row the batch parts alone change, the other fields keep their values.
            // A row holding 5 that receives "24" ends at 29, and a null quantity counts as 0.
            const double now = rec->tfield->isNull() ? 0 : rec->tfield->asString().toDouble();
            rec->tfield->setAsString(number_text(now + part.toDouble()));
        }
    }
    // A code the rule wrote without its reference lookup is looked up now,
    // without a dialog: one no row answers is this scan's failure.
    if (table && table->dataset) {
        QString refused;
        if (!look_up_written_codes(*table->dataset, refused)) {
            message = refused;
            return false;
        }
    }
    done = true;
    return true;
}

void TF_dbchild::input_barcode(const QString& code, Tbar_rec* rule, QString& message)
{
    // Runs one scan and decides what follows: show the edit panel, save, or prepare the next row.
    // An empty message on return means success. Exceptions from process_barcode become message
    // text, but a missing window with change_kind 2 is thrown to the caller.
    QString msg;
    bool ok = false;
    try {
        ok = process_barcode(code, rule, msg);
    } catch (const std::exception& e) {
        ok = false;
        msg = rv::error_text(e);
    }
    // With change_kind 2 the window's edit panel is shown after failures too, with the error text.
    // This path returns early, so it neither saves nor prepares a new row.
    if (rule && rule->change_kind == 2) {
        if (!barcode_window())
            throw rv::Error(QStringLiteral("系统错误:0005"));
        barcode_window()->show_edit_panel(msg);
        message = ok ? QString() : msg;
        return;
    }
    if (ok && rule && !rule->save_code && !rule->cancel_code) {
        // save_type "1" saves the document after each successful scan. A failed save turns the
        // scan into a failure, which also skips the insert below.
        if (scan_rule.save_type == QLatin1String("1")) {
            last_error.clear();
            bool saved = false;
            try {
                saved = record_save(false);
            } catch (const std::exception& e) {
                last_error = rv::error_text(e);
            }
            if (!saved) {
                ok = false;
                msg = error_or(last_error, "保存失败");
            } else {
                rule->edit_mode = 5;
                set_edit_state(this, es_browse);
                set_button_state(this, es_browse);
            }
        } else {
            rule->edit_mode = 5;
        }
        // Prepares an empty row for the next scan. Mode 1 is set only if the insert worked, so
        // that the next scan fills this row instead of searching.
        if (ok && (has_barcode_fields || rule->change_kind == 3)) {
            bool inserted = false;
            try {
                // An exception here is reported the same way as a refused insert, with the fixed
                // message below and not the exception's own text.
                inserted = record_insert();
            } catch (const std::exception&) {
            }
            if (inserted)
                rule->edit_mode = 1;
            else {
                ok = false;
                msg = QStringLiteral("新增失败");
            }
        }
    }
    message = ok ? QString() : msg;
}
