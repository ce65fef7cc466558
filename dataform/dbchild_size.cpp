// Sizes: size codes shown as the text of a size system, the columns that
// stand for one size each, the report's values by row, and the opening of
// the floating sub-table editors with the size query they fill from.

#include "dataform/dbchild.h"
#include "dataform/float_window.h"
#include "dataform/script_slot.h"

#include "shell/session_lists.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"
#include "script/dm_wrappers.h"

#include <map>

namespace {

// The column of cmsnu holding a size system's text; empty for an unknown system.
QString size_column(const QString& type)
{
    static const char* const columns[] = {"nu003", "nu004", "nu005", "nu006", "nu007"};
    const QString t = type.trimmed();
    // Only a single digit from "1" to "5" passes, which keeps the index inside the five entries:
    // "2" gives index 1 and so nu004, while "10" or an empty type gives no column. A new size
    // system needs both a new entry and a wider range here.
    if (t.size() != 1 || t[0] < u'1' || t[0] > u'5')
        return QString();
    return QString::fromLatin1(columns[t[0].unicode() - u'1']);
}

// The text of a size in a size system, read from the size table without
// moving it (it is shared by every form); found tells whether the row exists.
QString size_text_of(const QString& series, const QString& code, const QString& type, Qt::CaseSensitivity cs,
                     bool& found)
{
    // Cleared before the first return, so a caller gets a defined answer even when the size table
    // is closed.
    found = false;
    if (!Dm_Data || !Dm_Data->dbs_cmsnu.active())
        return QString();
    rv::Dataset& ds = Dm_Data->dbs_cmsnu;
    const QList<rv::Field*> fields = ds.fields();
    // Works with positions in the field list, since valueAt reads by row and column number; -1
    // stands for a column the table lacks.
    auto index = [&](const char* name) {
        rv::Field* f = ds.findField(QString::fromLatin1(name));
        return f ? fields.indexOf(f) : -1;
    };
    // The code is matched against nu004, which is also the text column of system "2"; in that
    // system a found size therefore shows its own stored code.
    const int i_series = index("nu001"), i_code = index("nu004");
    if (i_series < 0 || i_code < 0)
        return QString();
    const QString column = size_column(type);
    // An unknown size system does not stop the search: the row can still be found, and the text
    // then comes back empty.
    const int i_text = column.isEmpty() ? -1 : index(column.toLatin1().constData());
    const int n = ds.recordCount();
    // Rows count from 1 and the first match wins, so a later duplicate of the same series and code
    // is ignored.
    for (int r = 1; r <= n; ++r) {
        // Only the stored side is trimmed here; callers must pass series and code already trimmed,
        // or nothing will match.
        if (ds.valueAt(r, i_series).toString().trimmed().compare(series, cs) != 0
            || ds.valueAt(r, i_code).toString().trimmed().compare(code, cs) != 0)
            continue;
        found = true;
        return i_text < 0 ? QString() : ds.valueAt(r, i_text).toString().trimmed();
    }
    return QString();
}

// Ordering without regard to case makes names that differ only in case the same key in the map.
struct NoCase {
    bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
};

std::map<QString, Tfloat_factory, NoCase>& float_classes()
{
    // Built on the first call, so a class can be registered during static initialisation of
    // another source file without depending on the order.
    static std::map<QString, Tfloat_factory, NoCase> classes;
    return classes;
}

} // namespace

void register_float_class(const QString& name, Tfloat_factory factory)
{
    // Registering a name again replaces its factory. The name is stored as given while the lookup
    // trims, so it must come without outer blanks.
    float_classes()[name] = std::move(factory);
}

void unregister_float_class(const QString& name)
{
    float_classes().erase(name);
}

Tfloat_factory find_float_class(const QString& name)
{
    // An unknown name yields an empty factory, which the caller has to test before calling it.
    auto it = float_classes().find(name.trimmed());
    return it == float_classes().end() ? Tfloat_factory() : it->second;
}

// --- size texts ----------------------------------------------------------------------------

QString TF_dbchild::convert_size_text(const QString& series, const QString& type, const QString& prefix,
                                      const QString& value) const
{
    const QString s = series.trimmed(), t = type.trimmed(), p = prefix.trimmed(), v = value.trimmed();
    // Without a series, a system or a prefix nothing is looked up and the trimmed value comes back
    // unmarked.
    if (s.isEmpty() || t.isEmpty() || p.isEmpty())
        return v;
    bool found = false;
    const QString text = size_text_of(s, v, t, Qt::CaseInsensitive, found);
    // The text decides, not found: a row whose text is empty is treated like a missing row. With
    // prefix "*", code "M" then reads "*M".
    if (!text.isEmpty())
        return text;
    return v.isEmpty() ? v : p + v;
}

void TF_dbchild::size_display_text(rv::Field& field, QString& text)
{
    // The plain value is set first, so each early return below leaves the field showing its
    // untranslated code.
    text = field.asString();
    TField_property_rec* series_rec = series_field();
    TField_property_rec* type_rec = size_type_field();
    rv::Field* series_f = series_rec ? series_rec->tfield : nullptr;
    rv::Field* type_f = type_rec ? type_rec->tfield : nullptr;
    // A role field of another table is read from the displayed table when
    // that has a field of the same name (a line's own series, say).
    auto same_table = [&](rv::Field* f) {
        if (f && field.dataset() && f->dataset() != field.dataset())
            if (rv::Field* own = field.dataset()->findField(f->fieldName()))
                return own;
        return f;
    };
    QString series, type;
    // A series field takes precedence over size_series. The type field is moved to the displayed
    // table only in this branch, and a blank type there ends the translation without trying
    // size_type.
    if (series_f) {
        series_f = same_table(series_f);
        type_f = same_table(type_f);
        if (type_f && type_f->asString().trimmed().isEmpty())
            return;
        series = series_f->asString();
    } else {
        if (size_series.isEmpty())
            return;
        series = size_series;
    }
    // The type is chosen separately from the series: a series field without a type field still
    // works with the form's size_type.
    if (type_f) {
        if (series.trimmed().isEmpty())
            return;
        type = type_f->asString();
    } else {
        if (size_type.isEmpty())
            return;
        type = size_type;
    }
    text = convert_size_text(series, type, QStringLiteral("*"), text);
}

void TF_dbchild::OnGetText_for_tran_size(rv::Field& field, QString& text, bool /*display*/)
{
    size_display_text(field, text);
}

void TF_dbchild::set_size_type(const QString& value)
{
    // An unchanged value skips the walk over the columns. When series and type are set one after
    // the other on a fresh form, the first call finds the other still empty and the second does
    // the work, in either order.
    if (value == size_type)
        return;
    size_type = value;
    refresh_size_columns();
}

void TF_dbchild::set_size_series(const QString& value)
{
    if (value == size_series)
        return;
    size_series = value;
    refresh_size_columns();
}

void TF_dbchild::refresh_size_columns()
{
    if (!tran_size_column || size_series.isEmpty() || size_type.isEmpty() || !field_props)
        return;
    for (const auto& rec : *field_props) {
        // The "size" option holds the code of the one size its column stands for.
        if (!rec->has_option(QStringLiteral("size")))
            continue;
        auto* column = qobject_cast<rv::GridColumn*>(rec->column);
        if (!column)
            continue;
        bool found = false;
        // Case matters in this lookup, unlike in convert_size_text, so codes "m" and "M" can be
        // separate columns.
        const QString caption = size_text_of(size_series.trimmed(), rec->option(QStringLiteral("size")).trimmed(),
                                             size_type, Qt::CaseSensitive, found);
        const bool shown = !caption.isEmpty();
        // "N" records a size the series has no text for; keys are trimmed and in upper case. The
        // hidden column itself keeps its former caption.
        size_captions.insert(rec->field_no.trimmed().toUpper(), shown ? caption : QStringLiteral("N"));
        if (shown)
            column->caption = caption;
        // Visibility goes through the owning view or tree, followed by a change notice; the bare
        // flag is set only when the parent is neither.
        if (auto* view = qobject_cast<rv::GridView*>(column->parent())) {
            view->setColumnVisible(column, shown);
            view->columnChanged(column);
        } else if (auto* tree = qobject_cast<rv::TreeList*>(column->parent())) {
            tree->setColumnVisible(column, shown);
            tree->columnChanged(column);
        } else {
            column->visible = shown;
        }
    }
}

// --- values by row -------------------------------------------------------------------------

void TF_dbchild::get_field_value_at(const QString& table_no, int row, QString& text, const QString& field)
{
    // Cleared first, so an unknown table or field, a closed dataset or a row outside 1 to
    // recordCount gives an empty text.
    text.clear();
    Ttable_property_rec* table = find_table_property(table_props.get(), table_no.trimmed());
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active() || row < 1 || row > ds->recordCount())
        return;
    rv::Field* f = ds->findField(field.trimmed());
    if (!f)
        return;
    TField_property_rec* rec = get_field_property(table->table_no, f->fieldName());
    // Read in place: the report may be walking this very dataset, and moving
    // the master would refresh its details.
    QString converted;
    // Both texts are taken inside the same read, so they describe the same row.
    ds->readAt(row, [&] {
        text = f->displayText();
        if (rec && rec->is_size_text)
            size_display_text(*f, converted);
    });
    // Compares what the field displays with a translation made directly, before trimming. If the
    // field showed "M" where the translation gives "*M", the report stops instead of printing a
    // doubtful size.
    if (rec && rec->is_size_text && converted != text)
        throw rv::Error(S("码数转换有误！"));
    text = text.trimmed();
}

// --- floating editors -----------------------------------------------------------------------

bool TF_dbchild::show_float_form(rv::Field* field, Ttable_property_rec* table, bool force)
{
    // The result is false on every path, even after a window has opened, so it cannot be used to
    // tell whether one did.
    if (!field || !table)
        return false;
    TField_property_rec* rec = get_field_property(table->table_no, field->fieldName());
    if (!rec)
        return false;
    // On a change form, a CHG_NUM of zero or less blocks the size entry with a message.
    if (is_chg_form && dbc_m)
        if (rv::Field* chg = dbc_m->findField(QStringLiteral("CHG_NUM")); chg && chg->asFloat() <= 0) {
            rv::msg::info(S("请先保存，再在修改状态下输入分码数量!"));
            return false;
        }
    Tbill_property_rec* bill_type = nullptr;
    if (bill_type_field && bill_type_field->tfield && session_lists())
        bill_type = session_lists()->find_bill_property(bill_type_field->tfield->asString().trimmed());
    // The sub-table rows carry the bill number: a new bill gets its real
    // number before its first size row.
    const bool master_editing = dbc_m
                                && (dbc_m->state() == rv::DatasetState::Insert
                                    || dbc_m->state() == rv::DatasetState::Edit);
    if (master_editing && bill_no_field && bill_no_field->tfield) {
        const QString no = bill_no_field->tfield->asString().trimmed();
        // A number is drawn only for a blank or placeholder number, and only for a bill type with
        // sizes whose code_type is not "4". An empty result leaves the field as it was.
        if ((no.isEmpty() || no == S("自动生成")) && bill_type && bill_type->code_type.trimmed() != QLatin1String("4")
            && bill_type->is_size) {
            const QString drawn = get_unique_no(bill_no_field, bill_no_field->tfield);
            if (!drawn.isEmpty())
                bill_no_field->tfield->setAsString(drawn);
        }
    }
    // Without "force" in the "show" option, a form that has a bill type field needs a known bill
    // type with sizes. With it the bill type is not asked, but the caller must pass force.
    if (rec->option(QStringLiteral("show")).compare(QLatin1String("force"), Qt::CaseInsensitive) != 0) {
        if (bill_type_field && bill_type_field->tfield && (!bill_type || !bill_type->is_size))
            return false;
    } else if (!force) {
        return false;
    }
    // An editor already open for this field is brought to the front instead of making a second
    // one.
    if (QWidget* open = rec->float_form) {
        open->show();
        open->raise();
        open->activateWindow();
        open->setFocus();
        return false;
    }
    Ttable_property_rec* sub = get_table_property(rec->option(QStringLiteral("float_table_no")).trimmed());
    if (!sub)
        return false;
    Tfloat_factory make = find_float_class(rec->option(QStringLiteral("float_obj_class")));
    if (!make) {
        rv::msg::error(S("没有找到对象!"));
        return false;
    }
    QWidget* window = make(this, rec, sub);
    if (!window)
        return false;
    window->show();
    // A factory may return some other kind of widget; only a Tfloat_window gets the handler that
    // leads to get_size_data.
    if (auto* fw = dynamic_cast<Tfloat_window*>(window))
        fw->set_lookup_handler([this](rv::Dataset*& ds, TField_property_rec* f) { get_size_data(ds, f); }, this);
    window->raise();
    window->activateWindow();
    window->setFocus();
    return false;
}

void TF_dbchild::get_size_data(rv::Dataset*& dataset, TField_property_rec* field)
{
    // Refused unless the current table is writable and edit_state lies below es_browse.
    if (!cur_table || !cur_table->dataset || cur_table->dataset->readOnly() || edit_state >= es_browse) {
        rv::msg::error(S("不在编辑状态,不能刷获取数据!"));
        return;
    }
    const QString name = field ? field->option(QStringLiteral("size_sql")).trimmed() : QString();
    if (name.isEmpty())
        return;
    // The slot belongs to the field record and is handed over by address, so prepare_fun can fill
    // it; that is why *slot is tested only afterwards.
    rvs::Tfun_rec** slot = owned_script_slot(field->size_script);
    rv::db::Params* list = prepare_fun(field->field_no, QString(), name, slot);
    if (!list || !*slot)
        return;
    if (Ttable_property_rec* lines = get_table_property(QStringLiteral("02")); lines && lines->dataset
                                                                               && lines->dataset->active())
        params_from_fields(*list, lines->dataset->fields(), false);
    if (dbc_m && dbc_m->active())
        params_from_fields(*list, dbc_m->fields(), false);
    // The caller's dataset pointer is changed only here; each early return leaves it as it was.
    dataset = run_fun(list, *slot);
}
