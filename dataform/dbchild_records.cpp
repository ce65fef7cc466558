// TF_dbchild: the table and field records from the metadata caches and the
// four live reads (titles, field-group rights, range rights, saved order).

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"

#include "shell/dataset_helpers.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/query_params.h"
#include "core/sys_data.h"
#include "platform/data/rowstore.h"

#include <QHash>
#include <QMetaObject>

#include <algorithm>

namespace {

// A column the load cannot do without: a missing one raises the dataset's error.
QString col(const rv::Dataset& ds, const char* name)
{
    return ds.fieldByName(QString::fromLatin1(name))->asString();
}
// The columns of a cache as a load reads them row after row: each name is
// looked up once, when first read (a missing column raises as above).
class Columns {
public:
    // Both the dataset and the field pointers are borrowed, so an object of this class must not
    // outlive the dataset or a rebuilding of its fields.
    explicit Columns(const rv::Dataset& ds) : m_ds(ds) {}
    const rv::Field* operator()(const char* name)
    {
        // Names are compared by address, not letter by letter. A literal read in a loop is found
        // again on the next row; the same word at another address merely costs one more look-up.
        // Names passed in must outlive this object, as literals do.
        for (const auto& [n, f] : m_seen)
            if (n == name)
                return f;
        const rv::Field* f = m_ds.fieldByName(QString::fromLatin1(name));
        m_seen.emplace_back(name, f);
        return f;
    }

private:
    const rv::Dataset& m_ds;
    std::vector<std::pair<const char*, const rv::Field*>> m_seen;
};

QString col(Columns& c, const char* name)
{
    return c(name)->asString();
}
int col_int(Columns& c, const char* name)
{
    const rv::Field* f = c(name);
    // A null number is read as 0, so the load does not tell an empty column from a stored zero.
    return f->isNull() ? 0 : f->asInteger();
}
// A flag read where the cache stores it: a load reads a score of them for
// each field of the form.
bool flag(Columns& c, const char* name, bool otherwise)
{
    const rv::Field* f = c(name);
    // The view reads the stored text without making a string. Where the dataset cannot offer it,
    // the ordinary text is read, with the same case-sensitive test.
    QStringView text;
    if (f->dataset()->fieldStoredText(*f, text))
        return rv::yes_no(text, Qt::CaseSensitive, otherwise);
    return rv::yes_no(f->asString(), Qt::CaseSensitive, otherwise);
}
bool y_flag(Columns& c, const char* name)
{
    // False is the fallback answer, so the column has to say yes before the property is switched
    // on.
    return flag(c, name, false);
}
bool n_flag(Columns& c, const char* name)
{
    // True is the fallback answer. This suits permissions such as can_edit or can_delete, which
    // hold unless the column denies them.
    return flag(c, name, true);
}

// A field's place among the columns: its column order and its place in the
// cache, three digits each, then "=" and its number.
QString sort_key(int col_order, int n, const QString& field_no)
{
    // Numbers that do not fit three digits take the general formatting, which widens the key
    // instead of cutting it. The fast path below would write wrong characters for them.
    if (col_order < 0 || col_order > 999 || n < 0 || n > 999)
        return QStringLiteral("%1%2=%3")
            .arg(col_order, 3, 10, QLatin1Char('0'))
            .arg(n, 3, 10, QLatin1Char('0'))
            .arg(field_no);
    // Seven is two numbers of three digits and the equals sign. Column order 12 at place 5 for
    // BILL_NO gives "012005=BILL_NO".
    QString key(7 + field_no.size(), Qt::Uninitialized);
    QChar* p = key.data();
    for (const int v : {col_order, n}) {
        *p++ = QLatin1Char(char('0' + v / 100));
        *p++ = QLatin1Char(char('0' + v / 10 % 10));
        *p++ = QLatin1Char(char('0' + v % 10));
    }
    *p++ = u'=';
    std::copy(field_no.cbegin(), field_no.cend(), p);
    return key;
}

bool is_report_form(const QObject* form)
{
    // The class is recognised by its name along the whole chain of base classes, so forms derived
    // from TF_report count too and its header is not needed here.
    for (const QMetaObject* m = form->metaObject(); m; m = m->superClass())
        if (qstrcmp(m->className(), "TF_report") == 0)
            return true;
    return false;
}

} // namespace

Ttable_property_rec* TF_dbchild::get_table_property(const QString& table_no)
{
    return find_table_property(table_props.get(), table_no);
}

Ttable_property_rec* TF_dbchild::add_table_property(const QString& table_no)
{
    // The leading colons pick the free function; without them the member would hide it.
    return ::add_table_property(table_props.get(), table_no);
}

TField_property_rec* TF_dbchild::get_field_property(const QString& table_no, const QString& field_no)
{
    return find_field_property(field_props.get(), table_no, field_no);
}

TField_property_rec* TF_dbchild::add_field_property(const QString& table_no, const QString& field_no)
{
    return ::add_field_property(field_props.get(), table_no, field_no);
}

Ttable_property_rec* TF_dbchild::get_table_property_by_dataset(const rv::Dataset* dataset) const
{
    if (!dataset || !table_props)
        return nullptr;
    // Matches by pointer against the `dataset` member alone; the record's other dataset pointers
    // are not looked at.
    for (const auto& t : *table_props)
        if (t->dataset == dataset)
            return t.get();
    return nullptr;
}

Ttable_property_rec* TF_dbchild::get_table_property_by_grid(const QWidget* grid) const
{
    if (!grid || !table_props)
        return nullptr;
    for (const auto& t : *table_props)
        if (t->grid == grid)
            return t.get();
    return nullptr;
}

TField_property_rec* TF_dbchild::get_field_property_by_field(const rv::Field* field) const
{
    // A current table is required even though the second search below does not use it.
    if (!field || !cur_table || !field_props)
        return nullptr;
    // The current table is asked by name first, even if the field comes from another dataset. The
    // table owning the field's dataset is tried after that, so a column name found in both gives
    // the current table's record.
    if (TField_property_rec* f = find_field_property(field_props.get(), cur_table->table_no, field->fieldName()))
        return f;
    if (const Ttable_property_rec* other = get_table_property_by_dataset(field->dataset()))
        return find_field_property(field_props.get(), other->table_no, field->fieldName());
    return nullptr;
}

QString TF_dbchild::expand_vars(const QString& text)
{
    if (!program)
        return text;
    // A name that get_var_value does not know is replaced by whatever it leaves in `value`, which
    // starts out empty; `found` is not looked at.
    return expand_program_vars(text, program->data, [this](const QString& name) {
        bool found = false;
        QString value;
        get_var_value(name, found, value);
        return value;
    });
}

// --- tables ----------------------------------------------------------------------

void TF_dbchild::load_table_property()
{
    if (!program || !Dm_Data)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_table_perty;
    // The filter stays on the shared cache after this call, so any other reader has to set its own
    // before reading.
    cache.setFilter(QStringLiteral("program_no=") + shell_data::filter_literal(program->program_no)
                    + QStringLiteral(" and visible<>'N' "));
    // Set once: setting it again would only order the cache anew.
    if (const QString order = QStringLiteral("program_no;table_no"); cache.indexFieldNames() != order)
        cache.setIndexFieldNames(order);
    cache.setFiltered(true);
    // This column may be missing from the cache, so it is looked for once; the other columns raise
    // an error when they are absent.
    const bool has_log_level = cache.findField(QStringLiteral("log_level")) != nullptr;
    Columns cols(cache);
    for (cache.first(); !cache.eof(); cache.next()) {
        Ttable_property_rec* t = add_table_property(col(cols, "table_no").trimmed());
        t->table_name = col(cols, "table_name").toUpper();
        t->table_desc = col(cols, "table_desc").trimmed();
        t->can_cross_edit = y_flag(cols, "can_cross_edit");
        t->can_cross_query = y_flag(cols, "can_cross_query");
        t->can_edit_printed = y_flag(cols, "can_edit_printed");
        t->report_filename = col(cols, "report_filename");
        t->cur_report_file = t->report_filename;
        t->report_sqltext = col(cols, "report_sqltext");
        t->report_order = col(cols, "report_order");
        t->report_group = col(cols, "report_group");
        t->show_report_set = y_flag(cols, "show_report_set");
        t->query_sql = expand_vars(col(cols, "query_sql"));
        t->pnl_width = col_int(cols, "pnl_width");
        t->pnl_height = col_int(cols, "pnl_height");
        t->can_group = n_flag(cols, "can_group");
        t->auto_refresh = y_flag(cols, "auto_refresh");
        t->can_edit = n_flag(cols, "can_edit");
        t->can_delete = n_flag(cols, "can_delete");
        t->can_insert = n_flag(cols, "can_insert");
        t->can_import = n_flag(cols, "can_import");
        // The key list starts empty; load_field_property fills it from the fields marked
        // can_where.
        t->key_fields = std::make_unique<QStringList>();
        t->key_field_names.clear();
        t->key_where.clear();
        const QString data = col(cols, "data");
        if (!data.isEmpty()) {
            t->data = std::make_unique<QStringList>(parse_table_data(data));
            t->data_insert = rv::yes_no(t->data_value(QStringLiteral("insert")), Qt::CaseInsensitive);
        }
        const int col_count = col_int(cols, "col_num");
        // Zero, null and negative counts become one column, so code that divides the panel by this
        // number has at least 1.
        t->col_num = col_count > 0 ? col_count : 1;
        t->is_readonly = y_flag(cols, "is_readonly");

        // Done after the variables are expanded, so their values end up in capitals too. The
        // case-sensitive searches for SELECT and WHERE in the flow code depend on this.
        t->query_sql = t->query_sql.toUpper();
        // Report forms get the server variable as an ordinary bind parameter named SPID, so its
        // value can be supplied from outside.
        if (is_report_form(this))
            t->query_sql.replace(QLatin1String("@@SPID"), QLatin1String(":SPID"));
        t->order_sql = col(cols, "order_sql").trimmed().toUpper();
        t->param_sql = col(cols, "param_sql").trimmed().toUpper();
        if (has_log_level)
            t->log_level = col_int(cols, "log_level");
        // This runs a query of its own for each table row, so the number of tables adds directly
        // to the time the form takes to open.
        t->rang_sql = get_range_sql(t->table_no);

        // In a script the condition and the order have to be part of the text itself. The separate
        // copies are cleared so they are not added a second time, and custom queries are switched
        // off for the whole program.
        if (is_script_text(t->query_sql)) {
            t->is_script = true;
            if (!t->param_sql.trimmed().isEmpty())
                t->query_sql += QStringLiteral(" and ") + t->param_sql;
            t->query_sql += u' ' + t->order_sql;
            t->param_sql.clear();
            t->order_sql.clear();
            program->can_cust_query = false;
        }
        // A single table without a name is enough to switch custom queries off for the program,
        // and a later table does not switch them on again.
        if (program->can_cust_query && t->table_name.isEmpty())
            program->can_cust_query = false;

        // The record holds metadata alone at this point; these pointers start as null until
        // something attaches datasets and controls.
        t->dataset = nullptr;
        t->sql_dataset = nullptr;
        t->grid = nullptr;
        t->data_source = nullptr;
        t->edit_panel = nullptr;
        t->first_ctrl = nullptr;
        t->last_ctrl = nullptr;
    }

    // The user's default saved order of the master table.
    rv::ClientDataset& sys = Dm_Data->dbs_sys;
    try {
        sys.close();
        sys.setCommandText(QStringLiteral("select ord_sql from p_program_order where sys_id=:sys_id and "
                                          "program_no=:program_no and user_no=:user_no and is_def='Y'  "));
        // The general fill goes first, so the three values set by name after it are the ones that
        // stand.
        params_fill_sys(sys.params());
        sys.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
        sys.params().setValue(QStringLiteral("program_no"), program->program_no);
        sys.params().setValue(QStringLiteral("user_no"), cur_user_no);
        shell_data::open_read_only(sys);
        // One row is expected; if several orders are marked as default, none of them is used.
        if (sys.recordCount() == 1)
            if (Ttable_property_rec* master = get_table_property(QStringLiteral("01")))
                master->cur_order = sys.field(0)->asString();
    } catch (...) {
        // The saved order is a convenience; without it the table's own order holds.
    }
    // Outside the try block, so the shared dataset is closed after a failure as well.
    sys.close();
}

// Opens one of the shared rights datasets for the current user and program. `program` is used
// without a test, so callers check it first, and they also close the dataset when they have read
// it. Parameters are filled from general to specific: the session's, the form's, then the named
// ones, which stand over both.
void TF_dbchild::open_rights_query(rv::ClientDataset& ds, const QString* table_no)
{
    ds.close();
    params_fill_sys(ds.params());
    fill_params(ds.params());
    ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    ds.params().setValue(QStringLiteral("program_no"), program->program_no);
    ds.params().setValue(QStringLiteral("user_no"), cur_user_no);
    if (table_no)
        ds.params().setValue(QStringLiteral("table_no"), *table_no);
    ds.open();
}

QString TF_dbchild::get_range_sql(const QString& table_no)
{
    if (table_no.isEmpty() || !Dm_Data || !program)
        return QString();
    rv::ClientDataset& ds = Dm_Data->dbc_rang_purview;
    open_rights_query(ds, &table_no);
    // The rules are copied out so that the shared dataset can be closed before they are combined
    // into one condition.
    std::vector<std::pair<QString, bool>> rules;
    for (ds.first(); !ds.eof(); ds.next())
        rules.emplace_back(col(ds, "rang_sql"), rv::yes_no(col(ds, "exclude")));
    ds.close();
    return range_condition(rules);
}

// --- fields --------------------------------------------------------------------------

rv::ClientDataset& TF_dbchild::select_field_perty(const QString& table_no)
{
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_field_perty;
    // The result is the shared cache itself, narrowed to one table. It holds these rows until the
    // next filter is set, so it should be read before another table is selected.
    cache.setFilter(QStringLiteral("program_no=") + (program ? program->program_no : QString())
                    + QStringLiteral(" and table_no=") + shell_data::filter_literal(table_no));
    cache.setFiltered(true);
    load_field_collections(cache, table_no);
    return cache;
}

// Fills the table's field records from a cache already narrowed to that table, and adds one sort
// key for each row to `sort_list`. Titles and group rights come last, because they look up and
// change the records made here.
void TF_dbchild::load_field_property(Ttable_property_rec* table, rv::Dataset* cache, QStringList& sort_list)
{
    if (!table || !cache)
        return;
    // Two separate switches lock fields: chg_enable on the table locks all its fields, while
    // is_chg_form on the program locks master fields that are not marked as changeable.
    const bool chg_enable = rv::yes_no(table->data_value(QStringLiteral("chg_enable")), Qt::CaseInsensitive);
    const bool chg_form = program
        && rv::yes_no(list_value(program->data, QStringLiteral("is_chg_form")), Qt::CaseInsensitive);
    const bool has_alias = cache->findField(QStringLiteral("field_alias")) != nullptr;
    if (!table->key_fields)
        table->key_fields = std::make_unique<QStringList>();
    // Counting starts at 1 and follows the cache order, so fields with the same column order keep
    // that order when the keys are sorted.
    int n = 1;
    Columns cols(*cache);
    for (cache->first(); !cache->eof(); cache->next(), ++n) {
        const QString field_no = col(cols, "field_no").trimmed();
        const int col_order = col_int(cols, "col_order");
        sort_list << sort_key(col_order, n, field_no);
        TField_property_rec* f = add_field_property(table->table_no, field_no);
        f->can_edit = n_flag(cols, "can_edit");
        f->can_null = n_flag(cols, "can_null");
        // Captions made by a union of literals come padded to the longest.
        f->field_nm = col(cols, "field_nm").trimmed();
        f->default_value = expand_vars(col(cols, "default_value"));
        f->inherit_value = y_flag(cols, "inherit_value");
        f->data_type = col(cols, "data_type");
        // The grammar depends on the class the row gives (radio groups keep
        // their items uncoded, pictures always get lists).
        const QString ctrl_class = col(cols, "ctrl_class").trimmed();
        Tfield_data parsed = parse_field_data(expand_vars(col(cols, "data")), ctrl_class);
        f->options = std::move(parsed.options);
        f->items = std::move(parsed.items);
        f->items_coded = parsed.items_coded;
        f->can_update = y_flag(cols, "can_update");
        f->can_where = y_flag(cols, "can_where");
        // A field joins the key list once, whatever its case. The joined names are renewed on each
        // addition, so after BILL_TYPE and BILL_NO they read "BILL_TYPE;BILL_NO".
        if (f->can_where && !table->key_fields->contains(field_no, Qt::CaseInsensitive)) {
            table->key_fields->append(field_no);
            table->key_field_names = table->key_fields->join(QLatin1Char(';'));
        }
        f->ctrl_class = ctrl_class;
        // A check box has no empty state to show, so without a default of its own it starts as
        // "N".
        if (ctrl_class_of(ctrl_class).kind == CtrlKind::Check && f->default_value.isEmpty())
            f->default_value = QStringLiteral("N");
        f->visible = y_flag(cols, "visible");
        f->show_column = y_flag(cols, "show_column");
        f->enabled = y_flag(cols, "enabled");
        f->can_chg = y_flag(cols, "can_chg");
        f->hide_zero = y_flag(cols, "hide_zero");
        // Taken before the two change switches below, so it keeps what the row itself says.
        f->enabled_now = f->enabled;
        f->can_show_def = f->can_show;
        // In a change form the reason for the change stays enabled even if it is not marked, since
        // the user has to fill it in there.
        if (chg_form && table->table_no == QLatin1String("01")
            && field_no.compare(QLatin1String("chg_reason"), Qt::CaseInsensitive) != 0
            && !rv::yes_no(col(cols, "can_chg")))
            f->enabled = false;
        if (chg_enable)
            f->enabled = false;
        // Taken after both switches. load_fgroup_rights uses it as the upper limit, so a right
        // granted to a group cannot open a field that was locked here.
        f->enabled_def = f->enabled;
        if (has_alias)
            f->field_alias = col(cols, "field_alias").trimmed();
        f->show_label = y_flag(cols, "show_label");
        f->ctrl_left = col_int(cols, "ctrl_left");
        f->ctrl_top = col_int(cols, "ctrl_top");
        f->ctrl_width = col_int(cols, "ctrl_width");
        f->ctrl_height = col_int(cols, "ctrl_height");
        f->table_name = col(cols, "table_name");
        // A field without a table name belongs to the table it is listed under.
        if (f->table_name.isEmpty())
            f->table_name = table->table_name;
        f->is_numeric = col(cols, "is_numeric");
        f->parent_ctrl_name = col(cols, "parent_ctrl_name");
        f->is_force_update = y_flag(cols, "is_force_update");
        f->col_width = col_int(cols, "col_width");
        f->sum_kind = col(cols, "sum_kind");
        f->col_order = col_order;
        f->can_filter = y_flag(cols, "can_filter");
        f->can_sort = n_flag(cols, "can_sort");
        f->can_import_edit = col(cols, "can_import_edit");
        f->ctrl = nullptr;
    }
    load_field_titles(table->table_no);
    load_fgroup_rights(table->table_no);
}

void TF_dbchild::load_field_titles(const QString& table_no)
{
    if (!Dm_Data || !program)
        return;
    rv::ClientDataset& ds = Dm_Data->dbc_field_nm;
    ds.close();
    ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    ds.params().setValue(QStringLiteral("program_no"), program->program_no);
    ds.params().setValue(QStringLiteral("table_no"), table_no);
    ds.open();
    // Columns are read by position, number first and title second. Titles for numbers the form
    // does not have are skipped; the others replace the caption from the cache, even with an empty
    // text.
    for (ds.first(); !ds.eof(); ds.next())
        if (TField_property_rec* f = get_field_property(table_no, ds.field(0)->asString().trimmed()))
            f->field_nm = ds.field(1)->asString().trimmed();
    ds.close();
}

void TF_dbchild::load_fgroup_rights(const QString& table_no)
{
    if (!Dm_Data || !program || !field_props)
        return;
    rv::ClientDataset& ds = Dm_Data->dbc_fgroup_purview;
    open_rights_query(ds, &table_no);
    // Each field's row as a case-insensitive look-up of its number finds
    // it (the first of the same number), found in one pass over the rows
    // rather than a search of them all for each field.
    struct Right {
        bool can_edit = false, can_show = false;
    };
    QHash<QString, Right> rights;
    if (rv::Field* no = ds.findField(QStringLiteral("field_no"))) {
        // Fixed-width columns come padded with blanks, which would keep "QTY   " from matching the
        // field QTY, so the padding is removed before the number becomes a key.
        const bool fixed = no->dataType() == rv::FieldType::FixedChar;
        for (ds.first(); !ds.eof(); ds.next()) {
            if (no->isNull())
                continue;
            const QString text = no->asString();
            const QString key = (fixed ? rv::withoutPadding(text).toString() : text).toCaseFolded();
            if (!rights.contains(key))
                rights.insert(key, {rv::yes_no(col(ds, "can_edit")), rv::yes_no(col(ds, "can_show"))});
        }
    }
    for (const auto& f : *field_props) {
        if (f->table_no != table_no)
            continue;
        const auto it = rights.constFind(f->field_no.toCaseFolded());
        if (it != rights.constEnd()) {
            // A right can take editing away but not add it: with enabled_def false, a row with
            // can_edit set changes nothing.
            if (f->enabled_def)
                f->enabled = it->can_edit;
            f->can_show = it->can_show;
            // A field the user may not see is not editable either, even if its row grants editing.
            if (!f->can_show)
                f->enabled = false;
        } else {
            // Without a row for the field its default holds again, which undoes what an earlier
            // call may have set; can_show is left as it is.
            f->enabled = f->enabled_def;
        }
    }
    ds.close();
}
