// Lookup and multi-select definitions, and the registry of the session lists.

#include "shell/session_lists.h"

#include "shell/dataset_helpers.h"
#include "shell/select_dialog.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QLineEdit>
#include <QWidget>

#include <exception>

namespace {

using shell_data::filter_literal;
using shell_data::text_of;

// Not owned: set_session_lists only stores the pointer, and the object's own destructor clears it.
// Code that runs before registration or after destruction gets nullptr from session_lists, which
// is why run_select tests for it.
TSession_lists* g_lists = nullptr;

// "SELECT" occurs in the text and only blanks stand before it.
bool is_plain_select(const QString& upper_text)
{
    // The caller passes upper-cased text, since this search is case-sensitive. "  SELECT A FROM B"
    // passes; "BEGIN SELECT A" fails because letters stand before the first match. Tabs and line
    // breaks count as blanks too, as they sort below the space character.
    const int pos = upper_text.indexOf(QLatin1String("SELECT"));
    if (pos < 0)
        return false;
    for (int i = 0; i < pos; ++i)
        if (upper_text[i] > QLatin1Char(' '))
            return false;
    return true;
}

// The edits inside parent (at any depth) whose name after its first "_"
// names a field of the dataset.
QList<QPair<QLineEdit*, rv::Field*>> sibling_edits(QWidget* parent, const rv::Dataset& ds)
{
    // The search starts at the parent, so the edit that started the lookup is in the result as
    // well when its own name fits. An edit named "edt_cust_no" pairs with the field cust_no. The
    // field pointers belong to the dataset and are used only while it is still open.
    QList<QPair<QLineEdit*, rv::Field*>> out;
    if (!parent)
        return out;
    for (QLineEdit* edit : parent->findChildren<QLineEdit*>()) {
        const QString name = str_after_underscore(edit->objectName());
        if (name.isEmpty())
            continue;
        if (rv::Field* f = ds.findField(name))
            out.append({edit, f});
    }
    return out;
}

// Used after a message box to put the cursor back into the edit. Qt remembers a focus request on a
// hidden widget and grants it once the widget is shown, so the visibility test keeps the focus
// from jumping later.
void focus_if_possible(QWidget* control)
{
    if (control && control->isEnabled() && control->isVisible())
        control->setFocus();
}

} // namespace

// ---------------------------------------------------------------------------

TSession_lists* session_lists()
{
    return g_lists;
}

void set_session_lists(TSession_lists* lists)
{
    g_lists = lists;
}

TSession_lists::TSession_lists()
    : global_selects(std::make_unique<Tselect_list>()),
      multi_selects(std::make_unique<Tmulti_select_list>()),
      bill_types(std::make_unique<Tbill_property_list>()),
      code_rules(std::make_unique<Tcode_list>()),
      user_logos(std::make_unique<Tuser_logo_list>())
{
}

TSession_lists::~TSession_lists()
{
    // Only the registered object takes itself out. If another TSession_lists has been registered
    // in the meantime, destroying this one leaves that registration alone.
    if (g_lists == this)
        g_lists = nullptr;
}

void TSession_lists::load_global_selects()
{
    load_select_list(global_selects.get(), QStringLiteral("0"));
}

// --- lookup definitions -----------------------------------------------------------

Tselect_rec* get_select(Tselect_list* list, const QString& sel_no)
{
    return rec_get(list, &Tselect_rec::sel_no, sel_no.toLower());
}

Tselect_rec* find_select_by_no(const Tselect_list* list, const QString& sel_no)
{
    return rec_find(list, &Tselect_rec::sel_no, sel_no.toLower());
}

// Three passes from the most to the least specific, so a definition named after the field wins
// over any ref_field entry. Within a pass the first record in list order wins.
Tselect_rec* find_select_in(const Tselect_list* list, const QString& field, const QString& table)
{
    if (!list || field.isEmpty())
        return nullptr;
    const QString f = field.toLower();
    const QString t = table.trimmed().toLower();
    if (Tselect_rec* rec = find_select_by_no(list, f))
        return rec;
    // load_select_list puts a comma before and after the whole ref_field, so searching with both
    // commas matches complete entries only: ",no," is not found in ",cust_no,ord.cust_no,". With
    // an empty table, as run_select passes it, this text becomes ",.cust_no," and the search
    // normally goes on to the bare field.
    const QString qualified = QLatin1Char(',') + t + QLatin1Char('.') + f + QLatin1Char(',');
    for (const auto& rec : *list)
        if (rec->ref_field.contains(qualified))
            return rec.get();
    const QString bare = QLatin1Char(',') + f + QLatin1Char(',');
    for (const auto& rec : *list)
        if (rec->ref_field.contains(bare))
            return rec.get();
    return nullptr;
}

void free_select_list(std::unique_ptr<Tselect_list>& list)
{
    // Each definition's compiled script goes with it (its deleter).
    list.reset();
}

// Works on the metadata cache, not on the database, and leaves the list as it is while the cache
// is closed. Records are fetched by name through get_select, so loading again updates existing
// definitions in place and pointers to them stay usable.
void load_select_list(Tselect_list* list, const QString& program_no)
{
    if (!list || !Dm_Data)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_select;
    if (!cache.active())
        return;
    shell_data::with_filter(cache, QStringLiteral(" program_no=") + filter_literal(program_no), [&] {
        // These two columns are looked up once before the loop. Where one is missing, the record
        // keeps the value it already had instead of being read from a field that does not exist.
        const bool has_null = cache.findField(QStringLiteral("param_can_null")) != nullptr;
        const bool has_multi = cache.findField(QStringLiteral("can_multi")) != nullptr;
        for (cache.first(); !cache.eof(); cache.next()) {
            Tselect_rec* rec = get_select(list, rv::column_text(cache, QStringLiteral("sel_no")).toLower());
            QString sql = text_of(cache, QStringLiteral("sel_sql")).toUpper();
            // Decides how the text is treated later: a plain query goes through
            // translate_select_sql, anything else is marked as a script and only gets its field
            // placeholder replaced. The placeholder is searched as "%S" because the whole text was
            // upper-cased above.
            if (is_plain_select(sql)) {
                rec->is_script = false;
                sql = translate_select_sql(sql);
            } else {
                rec->is_script = true;
                sql = str_replace_all(QStringLiteral("%S"), QStringLiteral("CUR__FIELD"), sql);
            }
            rec->sel_sql = sql;
            bool ok = false;
            const int kind = rv::column_text(cache, QStringLiteral("sel_kind")).toInt(&ok);
            // Text that is not a number and numbers outside 1 to 5 fall back to 0, the plain row
            // list: "3" stays 3, while "7", "-1" and "abc" become 0.
            rec->sel_kind = ok && kind >= 1 && kind <= 5 ? kind : 0;
            rec->format_str = text_of(cache, QStringLiteral("format_str"));
            // The record may come from an earlier load, so the old captions are dropped before the
            // new ones are split into it. upd_list below is cleared for the same reason, and also
            // when the new text is empty.
            rec->sel_caption.clear();
            str_split(text_of(cache, QStringLiteral("sel_caption")).toLower(), rec->sel_caption,
                      QLatin1Char(','), true, QLatin1Char('='));
            rec->show_form = rv::yes_no(rv::column_text(cache, QStringLiteral("show_form")), Qt::CaseSensitive, true);
            rec->ref_field = QLatin1Char(',') + text_of(cache, QStringLiteral("ref_field")).toLower()
                             + QLatin1Char(',');
            const QString upd = text_of(cache, QStringLiteral("upd_list"));
            rec->upd_list.clear();
            if (!upd.isEmpty())
                str_split(upd, rec->upd_list, QLatin1Char(','), true);
            if (has_null)
                rec->param_can_null = rv::yes_no(rv::column_text(cache, QStringLiteral("param_can_null")));
            if (has_multi)
                rec->can_multi = rv::yes_no(rv::column_text(cache, QStringLiteral("can_multi")));
            // Kind 5 joins several values and so needs multi-pick whatever the column says. This
            // has to stay after the can_multi column is read, or the column would overwrite it.
            if (rec->sel_kind == 5)
                rec->can_multi = true;
        }
    });
}

// Terms are combined with "and", fields with "or": with the terms "ab" and "12", a row showing
// "abc" and "x12" passes, a row showing "abc" and "x3" does not. The comparison is case-sensitive
// and uses the displayed text, not the raw value.
bool dbsFilterRecord(rv::Dataset& dataset)
{
    if (filter_terms.isEmpty())
        return true;
    for (const QString& raw : filter_terms) {
        const QString term = raw.trimmed();
        bool hit = false;
        for (rv::Field* f : dataset.fields()) {
            if (f->visible() && f->text().contains(term)) {
                hit = true;
                break;
            }
        }
        if (!hit)
            return false;
    }
    return true;
}

// Runs on the shared dataset Dm_Data->dbs, so whatever was open there is closed. With an edit, the
// chosen row goes into the edits beside it and value is left alone; without a control it goes into
// value. Each exit after the dataset has been touched clears filter_terms and resets the dataset,
// so that neither the terms nor the query carry over to its next user.
void run_select(QWidget* control, const QString& name, QString& value, const QString& filter_text,
                const QString& result_field)
{
    if (!control && name.isEmpty())
        return;
    if (!Dm_Data)
        return;
    const QString sel_name = str_after_underscore(name.isEmpty() ? control->objectName() : name);
    TSession_lists* lists = session_lists();
    Tselect_rec* def = lists ? find_select_in(lists->global_selects.get(), sel_name, QString()) : nullptr;
    if (!def || def->sel_sql.isEmpty())
        return;

    rv::ClientDataset& ds = Dm_Data->dbs;
    auto* edit = qobject_cast<QLineEdit*>(control);
    try {
        ds.close();
        QString sql = def->sel_sql;
        if (sql.contains(QLatin1String("%s")))
            sql = str_replace_all(QStringLiteral("%s"), sel_name, sql);
        ds.setCommandText(sql);
        params_clear(ds.params(), false);
        params_fill_sys(ds.params());
        // Checked after the system values are filled in, so what is still unset here has no
        // source. The query is then not run; the user is told the parameter's name, put in place
        // of "%s" in the message or appended when the message has none.
        const QString unset = param_first_unset(ds, QString());
        if (!unset.isEmpty()) {
            QString text = lang_msg(QStringLiteral("field_not_null"));
            text = text.contains(QLatin1String("%s")) ? text.replace(QLatin1String("%s"), unset) : text + unset;
            rv::msg::info(text);
            focus_if_possible(control);
            filter_terms.clear();
            dataset_reset(ds);
            return;
        }
        try {
            // Has its own handler so that a failing query also returns the focus to the control,
            // which the outer handler does not do.
            ds.open();
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
            focus_if_possible(control);
            filter_terms.clear();
            dataset_reset(ds);
            return;
        }
        // Text passed by the caller takes precedence over what stands in the edit. The same text
        // goes to the dialog, so its filter box and the filtered rows start out alike.
        const QString filter = !filter_text.isEmpty() ? filter_text : (edit ? edit->text() : QString());
        dataset_quick_filter(ds, filter);

        int outcome = 0;
        // With exactly one row left there is nothing to choose, and the dialog is skipped. It does
        // open for zero rows, where the user can still change the filter or clear the value.
        if (def->show_form && ds.recordCount() != 1) {
            TF_select dialog(control ? control->window() : nullptr, filter, def, &ds);
            outcome = dialog.exec();
        } else {
            // The row count doubles as the dialog's result code: 1 means the single row is taken
            // as chosen. With no row or several rows, neither branch below applies and nothing
            // changes.
            outcome = ds.recordCount();
        }

        if (outcome == -1) {
            value.clear();
            if (edit)
                for (const auto& [sib, field] : sibling_edits(control->parentWidget(), ds)) {
                    Q_UNUSED(field);
                    sib->setText(QString());
                }
        } else if (outcome == 1) {
            if (edit) {
                // Reads the dataset's current row, which is the single row or the one the dialog
                // left it on. It must therefore run before dataset_reset.
                for (const auto& [sib, field] : sibling_edits(control->parentWidget(), ds))
                    sib->setText(field->asString());
            } else if (!control) {
                const rv::Field* rf = result_field.isEmpty() ? nullptr : ds.findField(result_field);
                if (rf) {
                    value = rf->asString();
                } else {
                    // Without a usable result field the whole row is returned, each value trimmed
                    // and separated by one blank: "A01 " and "Bolt" become "A01 Bolt".
                    QStringList parts;
                    for (const rv::Field* f : ds.fields())
                        parts << f->asString().trimmed();
                    value = parts.join(QLatin1Char(' '));
                }
            }
        }
        filter_terms.clear();
        dataset_reset(ds);
    } catch (const std::exception& e) {
        filter_terms.clear();
        dataset_reset(ds);
        rv::msg::error(rv::error_text(e));
    }
}

// --- multi-select definitions ------------------------------------------------------

Tmulti_select_rec* TSession_lists::find_multi_select(const QString& msel_no) const
{
    return rec_find(multi_selects.get(), &Tmulti_select_rec::msel_no, msel_no);
}

Tmulti_select_rec* TSession_lists::get_multi_select(const QString& msel_no)
{
    return rec_get(multi_selects.get(), &Tmulti_select_rec::msel_no, msel_no);
}

// Leaves multi_selects null, not empty. load_multi_selects then returns at once until a new list
// is assigned.
void TSession_lists::free_multi_selects()
{
    multi_selects.reset();
}

void TSession_lists::load_multi_selects()
{
    if (!Dm_Data || !multi_selects)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs_sys;
    try {
        ds.close();
        ds.setCommandText(QStringLiteral(" select * from p_multi_select where sys_id= :sys_id"));
        ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
        ds.open();
        for (ds.first(); !ds.eof(); ds.next()) {
            // Fetches or appends by msel_no, so a repeated number overwrites the earlier row's
            // values instead of adding a second record.
            Tmulti_select_rec* rec = get_multi_select(text_of(ds, QStringLiteral("msel_no")));
            rec->msel_nm = text_of(ds, QStringLiteral("msel_nm"));
            rec->key_field_no = rv::column_text(ds, QStringLiteral("key_field_no"));
            rec->key_field_nm = rv::column_text(ds, QStringLiteral("key_field_nm"));
            rec->key_table = rv::column_text(ds, QStringLiteral("key_table"));
            rec->rang_fields = rv::column_text(ds, QStringLiteral("rang_fields"));
            rec->show_fields = rv::column_text(ds, QStringLiteral("show_fields"));
            rec->show_fields_nm = rv::column_text(ds, QStringLiteral("show_fields_nm"));
            rec->inhr_fields = rv::column_text(ds, QStringLiteral("inhr_fields"));
        }
    } catch (...) {
        // The dataset is shared, so it is closed before the error goes on to the caller.
        // Definitions read up to that point stay in the list.
        ds.close();
        throw;
    }
    ds.close();
}
