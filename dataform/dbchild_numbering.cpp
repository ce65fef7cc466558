// TF_dbchild: automatic numbers of fields, the bill number that follows the
// bill type, running line numbers of detail rows and the released numbers of
// gap-free bill types.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"

#include "shell/session_lists.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/data/column_text.h"
#include "platform/sys/messages.h"

#include <algorithm>
#include <functional>

namespace {

// Stands in a number field until a real number is drawn. The code below treats it like an empty
// field, so it must stay the same text wherever it is written and compared.
constexpr const char* auto_text = "自动生成";

} // namespace

// A whole number written with a number format: "0" a digit always shown,
// "#" a digit shown when there is one, "," thousands separators, "." the
// decimal point; other characters (and quoted texts) stand as they are.
QString format_whole_number(qint64 n, const QString& format)
{
    // The format is cut into three parts: literal text before the digits, the digit pattern, and
    // literal text after it. Once the pattern has ended it can't start again.
    QString prefix, suffix, pattern;
    bool in_pattern = false, after_pattern = false;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            // Only the character that opened the quotation closes it, so a double quote inside
            // single quotes stands as text.
            if (c == quote)
                quote = QChar();
            else
                (after_pattern ? suffix : prefix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            // Quoted text after the first placeholder ends the pattern, just as a plain literal
            // does.
            after_pattern = after_pattern || in_pattern;
            continue;
        }
        const bool placeholder = c == u'0' || c == u'#' || c == u',' || c == u'.';
        // A placeholder met after the pattern has ended is plain text: "00-00" with 7 gives
        // "07-00".
        if (placeholder && !after_pattern) {
            in_pattern = true;
            pattern += c;
        } else {
            after_pattern = after_pattern || in_pattern;
            (after_pattern ? suffix : prefix) += c;
        }
    }
    // Without any placeholder the number goes in unpadded after the literal text, so "No" with 5
    // gives "No5".
    if (pattern.isEmpty())
        return prefix + QString::number(n) + suffix;
    const qsizetype point = pattern.indexOf(u'.');
    const QString whole = point < 0 ? pattern : pattern.left(point);
    const QString fraction = point < 0 ? QString() : pattern.mid(point + 1);
    // The digits are built without the sign, so that padding and grouping count digits alone. The
    // sign is put back at the end.
    QString digits = QString::number(n < 0 ? -n : n);
    // Each "0" before the point demands a digit, while "#" demands none: "000" with 7 gives "007",
    // "###" gives "7". Longer numbers are never cut.
    const qsizetype least = whole.count(u'0');
    if (digits.size() < least)
        digits = QString(least - digits.size(), u'0') + digits;
    // A zero under a pattern of "#" alone shows no digit at all.
    if (n == 0 && least == 0)
        digits.clear();
    // One comma anywhere before the point turns on grouping by threes. It runs after the padding,
    // so filled zeros are grouped too: "0,000" with 5 gives "0,005".
    if (whole.contains(u','))
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, u',');
    // The value has no fraction, so each "0" after the point becomes a zero and a "#" there adds
    // nothing: "0.00" with 5 gives "5.00".
    const qsizetype decimals = fraction.count(u'0');
    if (decimals > 0)
        digits += u'.' + QString(decimals, u'0');
    // The minus sign stands between the prefix and the digits: "A000" with -7 gives "A-007".
    return prefix + (n < 0 ? QStringLiteral("-") : QString()) + digits + suffix;
}

// The procedure call of a "GET_INVOICE_NO:..." text: its name and the
// argument text (at most two arguments). Exposed for the tests through the
// declaration in dbchild.h's unit functions.
void split_unique_call(const QString& upper, QString& name, QString& args)
{
    // Without a colon the whole text is the name and the arguments stay empty. This is also how a
    // select text that holds no colon comes back to get_unique_no.
    name = upper;
    args.clear();
    const int colon = upper.indexOf(u':');
    if (colon < 0)
        return;
    name = upper.left(colon);
    const int comma1 = upper.indexOf(u',', colon);
    if (comma1 < 0)
        return;
    // The cut starts at the colon itself, because the colon marks a named SQL parameter.
    // "GET_INVOICE_NO:BT,:BD,X" gives ":BT" here and ":BT,:BD" after the second comma is found;
    // the rest is dropped.
    args = upper.mid(colon, comma1 - colon);
    const int comma2 = upper.indexOf(u',', comma1 + 1);
    if (comma2 >= 0)
        args += u',' + upper.mid(comma1 + 1, comma2 - comma1 - 1);
}

// Looks up each field's "unique_no" in the number definitions and copies the definition's text and
// type into the field's own options. get_unique_no and apply_unique_numbers read them from there,
// so this has to run before them.
void TF_dbchild::load_unique_defs()
{
    if (!field_props || !Dm_Data)
        return;
    rv::ClientDataset& defs = Dm_Data->part<TDm_sys_data>().dbc_unique;
    for (const auto& rec : *field_props) {
        const QString no = rec->option(QStringLiteral("unique_no"));
        if (no.isEmpty())
            continue;
        // One missing definition, or a closed definition table, ends the whole loop: the fields
        // after it get no definition either.
        if (!defs.active() || !defs.locate(QStringLiteral("un_no"), no, rv::LocateOption::CaseInsensitive)) {
            rv::msg::error(QStringLiteral("序列不存在，请检查是否已同步:") + no);
            return;
        }
        if (!rec->options)
            rec->options = std::make_unique<QStringList>();
        // Overwrites the option line of the same name, ignoring case, and appends one only when
        // there is none. Running the load again therefore leaves no duplicate lines.
        auto put = [&](const QString& name, const QString& value) {
            for (QString& line : *rec->options)
                if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                    line = name + u'=' + value;
                    return;
                }
            rec->options->append(name + u'=' + value);
        };
        put(QStringLiteral("unique_data"), defs.findField(QStringLiteral("un_data"))->asString());
        put(QStringLiteral("unique_type"), defs.findField(QStringLiteral("un_type"))->asString().trimmed());
    }
}

// Draws a number for one field. Type "dll" is passed on to get_dll_unique_no; type "sql" runs
// either the GET_INVOICE_NO procedure or a select text. Any other type gives an empty string.
QString TF_dbchild::get_unique_no(TField_property_rec* rec, rv::Field* field)
{
    if (!rec)
        return QString();
    // The caller may leave the field out; it is then looked up by name in the current table.
    if (!field && cur_table && cur_table->dataset)
        field = cur_table->dataset->findField(rec->field_no);
    if (!field)
        return QString();
    const QString type = rec->option(QStringLiteral("unique_type")).trimmed().toLower();
    if (type == QLatin1String("dll"))
        return get_dll_unique_no(rec, field);
    if (type != QLatin1String("sql") || !Dm_Data)
        return QString();
    const QString upper = rec->option(QStringLiteral("unique_data")).toUpper();
    QString name, args;
    split_unique_call(upper, name, args);
    if (name.trimmed() == QLatin1String("GET_INVOICE_NO")) {
        // The query datasets are shared through Dm_Data. When the first is open, somebody may
        // still be reading it, so the second is taken instead.
        rv::ClientDataset& q = Dm_Data->dbs.active() ? Dm_Data->dbs1 : Dm_Data->dbs;
        q.close();
        q.setCommandText(QStringLiteral("select INVOICE_NO from GET_INVOICE_NO(") + args + u')');
        // The parameters named in the argument text must have their values before the open. They
        // are filled from the system values, the form and the fields of the record that gets the
        // number.
        params_clear(q.params(), false);
        params_fill_sys(q.params());
        fill_params(q.params());
        params_from_fields(q.params(), fields_of(field->dataset()), false);
        try {
            q.open();
        } catch (...) {
            // The shared dataset is closed on failure too, before the error goes on to the caller.
            q.close();
            throw;
        }
        // No row or no column gives an empty number rather than an error. The value is read before
        // the close, which takes the row away.
        const QString number = q.isEmpty() || q.fieldCount() == 0 ? QString() : q.field(0)->asString().trimmed();
        q.close();
        return number;
    }
    // A select text: its one row goes into the record's fields by name.
    rv::ClientDataset& q = Dm_Data->dbs.active() ? Dm_Data->dbs1 : Dm_Data->dbs;
    q.close();
    q.setCommandText(upper);
    params_clear(q.params(), false);
    params_fill_sys(q.params());
    fill_params(q.params());
    params_from_fields(q.params(), fields_of(field->dataset()), false);
    q.open();
    rv::Dataset* target = field->dataset();
    // Only a result of exactly one row is copied. With none or several the record stays as it was
    // and isn't put into edit state.
    if (q.recordCount() == 1) {
        if (target->state() != rv::DatasetState::Insert && target->state() != rv::DatasetState::Edit)
            target->edit();
        // Columns are matched to fields by name; those with no such field, or with one that can't
        // be modified, are passed over. One select can thus fill several fields besides the
        // numbered one.
        for (rv::Field* src : q.fields())
            if (rv::Field* dst = target->findField(src->fieldName()))
                if (dst->canModify())
                    dst->setValue(src->value());
    }
    q.close();
    // The result is read back from the field, not from the query. If the select didn't set this
    // field, its previous value is returned.
    return field->asString().trimmed();
}

// Fills the numbers of the current table's fields whose "unique_before" option names the given
// moment, ignoring case. Fields without a loaded type and text are skipped.
void TF_dbchild::apply_unique_numbers(const QString& when)
{
    if (!cur_table || !cur_table->dataset || !field_props)
        return;
    rv::ClientDataset* ds = cur_table->dataset;
    for (const auto& rec : *field_props) {
        if (rec->table_no != cur_table->table_no)
            continue;
        // An enabled field whose control has a help button is skipped; the same field gets its
        // number here when it is disabled.
        if (ctrl_class_of(rec.get()).help_button && rec->enabled)
            continue;
        if (!rec->options || rec->option(QStringLiteral("unique_type")).isEmpty()
            || rec->option(QStringLiteral("unique_data")).isEmpty())
            continue;
        if (rec->option(QStringLiteral("unique_before")).toUpper() != when.toUpper())
            continue;
        rv::Field* f = ds->findField(rec->field_no);
        if (!f)
            continue;
        // Empty, "0" and the placeholder count as not yet numbered. A real number is kept, so a
        // second call doesn't draw another, unless "edit_refresh" asks for a new one.
        const QString now = f->asString().trimmed();
        if (!now.isEmpty() && now != QLatin1String("0") && now != QString::fromUtf8(auto_text)
            && !rv::yes_no(rec->option(QStringLiteral("edit_refresh")), Qt::CaseInsensitive))
            continue;
        // The edit state is entered only once a field is known to need a number, so a record with
        // nothing to fill stays in browse state.
        if (ds->state() != rv::DatasetState::Insert && ds->state() != rv::DatasetState::Edit)
            ds->edit();
        const QString number = get_unique_no(rec.get(), f);
        // A select text may already have set this field inside get_unique_no; the same value is
        // then written again, trimmed.
        f->setAsString(number);
    }
}

// Fits the form to the chosen bill type: the bill number, which price fields can be edited, the
// handlers behind them and the source document fields. Change forms are left alone.
void TF_dbchild::bill_type_changed(TField_property_rec* bill_type_rec)
{
    if (!bill_type_rec || is_chg_form || !bill_type_rec->tfield || !session_lists())
        return;
    const QString value = bill_type_rec->tfield->asString().trimmed();
    // A type already in force isn't applied twice, unless its data_form_flag is set. The flag is
    // cleared below, so one setting of it forces one new pass.
    if (cur_bill_type && cur_bill_type->bill_type == value && !cur_bill_type->data_form_flag)
        return;
    cur_bill_type = session_lists()->find_bill_property(value);
    // With an unknown type the bill number is locked. cur_bill_type is now null, so the next call
    // goes through the lookup again.
    if (!cur_bill_type) {
        set_field_enabled(bill_no_field, 2);
        return;
    }
    cur_bill_type->data_form_flag = false;
    // The bill type's own bar_no goes first; the program's setting is used only when that is
    // empty.
    bar_no = !cur_bill_type->bar_no.isEmpty() ? cur_bill_type->bar_no
                                             : (program ? list_value(program->data, QStringLiteral("bar_no")) : QString());
    // The number is touched only while the master is being edited, so merely showing a bill
    // doesn't change it.
    if (bill_no_field && bill_no_field->tfield && dbc_m
        && dbc_m->editing()) {
        rv::Field* f = bill_no_field->tfield;
        const QString no = f->asString().trimmed();
        // A real number stays when the type changes; only an empty field or the placeholder is
        // reset.
        if (no.isEmpty() || no == QString::fromUtf8(auto_text)) {
            // Code type "4" unlocks the field and empties it for typing. The other types lock it
            // and show the placeholder until a number is drawn.
            if (cur_bill_type->code_type.trimmed() != QLatin1String("4")) {
                set_field_enabled(bill_no_field, 2);
                f->setAsString(QString::fromUtf8(auto_text));
            } else {
                set_field_enabled(bill_no_field, 1);
                f->setAsString(QString());
            }
        }
    }
    // Price fields: editable as the bill type allows, with the handlers of
    // the amounts they drive.
    auto role = [this](const char* name) { return bill_role(QString::fromLatin1(name)); };
    // State 1 is editable, 2 is locked. The bill type can only narrow the field's definition: a
    // field with enabled_def off stays locked even when "on" is true. Roles without a field are
    // ignored.
    auto as_defined = [this](TField_property_rec* rec, bool on) {
        if (rec)
            set_field_enabled(rec, on && rec->enabled_def ? 1 : 2);
    };
    // Replaces whatever handler the field had; a null handler detaches it. Each branch below must
    // therefore also clear the handlers left by the previous bill type.
    auto on_change = [this](TField_property_rec* rec, void (TF_dbchild::*handler)(rv::Field&)) {
        if (rec && rec->tfield)
            rec->tfield->onChange = handler ? std::function<void(rv::Field&)>(
                                                  [this, handler](rv::Field& f) { (this->*handler)(f); })
                                            : nullptr;
    };
    auto on_validate = [this](TField_property_rec* rec, void (TF_dbchild::*handler)(rv::Field&)) {
        if (rec && rec->tfield)
            rec->tfield->onValidate = [this, handler](rv::Field& f) { (this->*handler)(f); };
    };
    const QString edit_price = cur_bill_type->can_edit_price.trimmed().toUpper();
    // Here the amounts are entered directly and "pay_qty" and "price" are locked without handlers.
    // With "Y" the user edits "omoney", otherwise "money". The locked one of the two loses its
    // handler, so just one of them drives the calculation.
    if (is_act_form && edit_price != QLatin1String("P")) {
        as_defined(role("omoney"), edit_price == QLatin1String("Y"));
        for (const char* r : {"pay_qty", "price"}) {
            as_defined(role(r), false);
            on_change(role(r), nullptr);
        }
        if (edit_price == QLatin1String("Y")) {
            on_change(role("omoney"), &TF_dbchild::on_untaxed_change);
            on_validate(role("otax"), &TF_dbchild::on_untaxed_change);
            as_defined(role("money"), false);
            on_change(role("money"), nullptr);
        } else {
            on_change(role("omoney"), nullptr);
            on_change(role("money"), &TF_dbchild::on_money_change);
            on_validate(role("otax"), &TF_dbchild::on_tax_amount_change);
            as_defined(role("money"), true);
        }
    } else {
        // "P" works from quantity and price: both run on_qty_price_change, and the two amounts are
        // locked. "money" keeps a handler even so, while "omoney" loses its own.
        if (edit_price == QLatin1String("P")) {
            on_change(role("pay_qty"), &TF_dbchild::on_qty_price_change);
            as_defined(role("pay_qty"), true);
            as_defined(role("omoney"), false);
            on_change(role("omoney"), nullptr);
            on_change(role("money"), &TF_dbchild::on_money_change);
            as_defined(role("money"), false);
            on_validate(role("otax"), &TF_dbchild::on_tax_amount_change);
            on_change(role("price"), &TF_dbchild::on_qty_price_change);
        }
        // "price" opens for "Y" and "P", the other two for "Y" alone. Any other value locks all
        // three.
        as_defined(role("price"), edit_price == QLatin1String("Y") || edit_price == QLatin1String("P"));
        as_defined(role("opr_price"), edit_price == QLatin1String("Y"));
        as_defined(role("mat_price"), edit_price == QLatin1String("Y"));
    }
    // Source documents: a bill type that must come from one takes its item
    // from there.
    as_defined(role("mat_no"), !cur_bill_type->has_limit);
    // The opposite of "mat_no": these open when has_limit is set and are locked otherwise.
    for (const char* r : {"bill_src_type", "bill_src_no", "bill_src_id"})
        as_defined(role(r), cur_bill_type->has_limit);
}

// Notes the line number in the current row, for next_rec_id to use as a lower bound. Only the
// first field whose default is "rec_id" is noted.
void TF_dbchild::remember_last_rec_id(const QString& table_no, rv::Dataset* dataset)
{
    if (!dataset || !dataset->active())
        return;
    for (rv::Field* f : dataset->fields()) {
        TField_property_rec* rec = get_field_property(table_no, f->fieldName());
        if (!rec || rec->default_value.compare(QLatin1String("rec_id"), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        // An empty dataset or a text that isn't a plain whole number is noted as 0, which raises
        // no later number.
        const int n = dataset->isEmpty() ? 0 : f->asString().trimmed().toInt(&ok);
        rec->last_rec_id = ok ? n : 0;
        return;
    }
}

QString TF_dbchild::next_rec_id(TField_property_rec* rec, rv::Dataset* dataset)
{
    // Above every number the document's lines hold, whichever line is
    // current: after a deletion the record count can name a line that
    // still exists, and a line deleted but not yet saved keeps its number
    // in the database until the save.
    rv::Field* f = dataset ? dataset->findField(rec->field_no) : nullptr;
    // Stays negative when no number is found; the record count is used only in that case.
    int highest = -1;
    if (f)
        highest = dataset->highestNumberHeld(*f);
    const int count = dataset ? dataset->recordCount() : 0;
    const qint64 n = qint64(std::max({highest, rec->last_rec_id, highest < 0 ? count : 0})) + 1;
    const QString format = rec->option(QStringLiteral("format"));
    auto written = [&](qint64 k) { return format.isEmpty() ? QString::number(k) : format_whole_number(k, format); };
    // The limit applies to the formatted text, not to the bare number. Zero or less means no
    // limit.
    const int limit = text_field_length(f);
    auto fits = [&](const QString& text) { return limit <= 0 || text_length(text) <= limit; };
    // With format "000" and a column of 3 characters, 998 is followed by "999", but after 999
    // comes "1000", which doesn't fit, and the search for a gap starts.
    const QString above = written(n);
    if (fits(above))
        return above;
    // The number above them all no longer fits its column: the lowest one
    // no line holds (those deleted but not saved hold theirs too).
    std::vector<qint64> held;
    dataset->forEachStoredValue(*f, true, [&](const QVariant& v) {
        bool ok = false;
        const qint64 k = v.toString().trimmed().toLongLong(&ok);
        // Only numbers from 1 to n - 1 can close a gap, so others and texts that aren't numbers
        // are left out.
        if (ok && k > 0 && k < n)
            held.push_back(k);
    });
    // The scan relies on ascending order. Held 1, 1, 2, 4 moves lowest to 2, passes the duplicate,
    // moves to 3 and stops at 4, so 3 is free.
    std::sort(held.begin(), held.end());
    qint64 lowest = 1;
    for (const qint64 k : held)
        if (k == lowest)
            ++lowest;
        else if (k > lowest)
            break;
    // If every number below n is held, lowest ends at n, which has already proved too long.
    if (lowest < n) {
        const QString text = written(lowest);
        if (fits(text))
            return text;
    }
    // Empty means that no number is left; rec_ids_left relies on this.
    return QString();
}

// Tells whether another detail line can still get a number in each of the table's "rec_id" fields,
// and warns about the first that can't. next_rec_id reserves nothing, so asking has no effect on
// the numbers. With nothing to check the answer is true.
bool TF_dbchild::rec_ids_left(Ttable_property_rec* table, rv::Dataset* dataset)
{
    if (!table || !dataset || !field_props)
        return true;
    for (const auto& rec : *field_props) {
        if (rec->table_no != table->table_no
            || rec->default_value.compare(QLatin1String("rec_id"), Qt::CaseInsensitive) != 0
            || !dataset->findField(rec->field_no))
            continue;
        if (next_rec_id(rec.get(), dataset).isEmpty()) {
            rv::msg::warning(QStringLiteral("【%1】已用完,不能再增加明细!").arg(caption_without_band(rec->field_nm)));
            return false;
        }
    }
    return true;
}

// Enters the numbers of deleted bills in the released-number table, for gap-free bill types of
// master table "01" only. The rows are posted to the local dataset; sending them to the database
// isn't done here.
void TF_dbchild::release_deleted_numbers()
{
    if (!cur_table || cur_table->table_no != QLatin1String("01") || !Dm_Data || !session_lists())
        return;
    rv::ClientDataset* ds = cur_table->dataset;
    if (!ds || !ds->active() || !bill_type_field || !bill_no_field)
        return;
    rv::ClientDataset& nx = Dm_Data->dbc_cmsnx;
    // The bills this save deletes, from the change log: a deletion that was
    // refused once and is saved again still gives its number back, and
    // every row of a multiple deletion gives its own.
    const rv::DataPacket delta = ds->delta();
    const rv::RowLayout layout = delta.layout();
    int type_col = -1, no_col = -1;
    for (int i = 0; i < int(delta.fields.size()); ++i) {
        // The columns are found by name, since the change packet has its own column order.
        const QString& name = delta.fields[size_t(i)].def.name;
        if (name.compare(bill_type_field->field_no, Qt::CaseInsensitive) == 0)
            type_col = i;
        if (name.compare(bill_no_field->field_no, Qt::CaseInsensitive) == 0)
            no_col = i;
    }
    if (type_col < 0 || no_col < 0)
        return;
    std::vector<std::pair<QString, QString>> released;
    for (const rv::DataPacket::Row& r : delta.rows) {
        if (r.status != std::uint8_t(rv::UpdateStatus::Deleted) || !r.row)
            continue;
        const QString type = layout.value(r.row.get(), type_col).toString().trimmed();
        const QString no = layout.value(r.row.get(), no_col).toString().trimmed();
        // The type is looked up for each row, because the deleted bills can be of different types
        // and cur_bill_type covers just one.
        const Tbill_property_rec* bill = session_lists()->find_bill_property(type);
        // The placeholder was never an issued number, so there is nothing to give back.
        if (!bill || !bill->is_serial || no.isEmpty() || no == QString::fromUtf8(auto_text))
            continue;
        released.emplace_back(type, no);
    }
    // This comes before the check of the table, so a save that releases nothing doesn't fail when
    // the table is closed.
    if (released.empty())
        return;
    if (!nx.active())
        throw rv::DataError(QStringLiteral("维护单别顺序码出错！"));
    // Drops entries still pending from an earlier attempt; otherwise a repeated save would enter
    // the same number twice.
    nx.cancelUpdates();
    for (const auto& [type, no] : released) {
        nx.append();
        nx.findField(QStringLiteral("nx001"))->setAsString(type);
        nx.findField(QStringLiteral("nx002"))->setAsString(no);
        nx.post();
    }
}

// Keeps the released-number table in step for the current bill of a gap-free type: deleting adds
// its number, any other call takes the number out because it is in use again. As a side effect
// cur_bill_type is set anew, to null for an unknown type.
void TF_dbchild::maint_bill_seq(bool deleting)
{
    if (!cur_table || cur_table->table_no != QLatin1String("01") || !Dm_Data || !session_lists())
        return;
    if (!bill_type_field || !bill_type_field->tfield)
        return;
    cur_bill_type = session_lists()->find_bill_property(bill_type_field->tfield->asString().trimmed());
    if (!cur_bill_type || !cur_bill_type->is_serial)
        return;
    rv::ClientDataset& nx = Dm_Data->dbc_cmsnx;
    // The error stops the caller, so a gap-free number isn't lost without notice.
    if (!nx.active())
        throw rv::DataError(QStringLiteral("维护单别顺序码出错！"));
    if (!bill_no_field || !bill_no_field->tfield)
        return;
    nx.cancelUpdates();
    const QString type = bill_type_field->tfield->asString().trimmed();
    const QString no = bill_no_field->tfield->asString().trimmed();
    if (deleting) {
        nx.append();
        nx.findField(QStringLiteral("nx001"))->setAsString(type);
        nx.findField(QStringLiteral("nx002"))->setAsString(no);
        nx.post();
    } else {
        // The table is reopened with this type and number as its parameters, which needs a close
        // first. Pending changes were already dropped above.
        nx.close();
        nx.params().setValue(QStringLiteral("nx001"), type);
        nx.params().setValue(QStringLiteral("nx002"), no);
        nx.open();
        // A number that was never released has no row here, and then there is nothing to remove.
        if (!nx.isEmpty())
            nx.deleteRecord();
    }
}
