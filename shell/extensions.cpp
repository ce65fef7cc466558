// The per-program lists of a program form: extension operations, query
// parameters and local variables, and the name resolution that fills SQL and
// script parameters from them.

#include "shell/child.h"

#include "shell/dataset_helpers.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QAbstractButton>

#include <exception>

namespace {

using shell_data::filter_literal;
using shell_data::relation_count;
using shell_data::text_of;

bool has_field(const rv::Dataset& ds, const QString& name)
{
    return ds.findField(name) != nullptr;
}

// Returns 0 for text that is not a whole number, empty text included: "12" gives 12, "1.5" gives
// 0. A caller that must tell this from a real 0 passes ok.
int int_of(const rv::Dataset& ds, const QString& name, bool* ok = nullptr)
{
    const QString t = rv::column_text(ds, name);
    bool good = false;
    const int v = t.toInt(&good);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

} // namespace

// --- extensions ----------------------------------------------------------------

void TF_child::free_extend()
{
    extend_list.reset();
}

Textend_rec* TF_child::find_extend(const QString& extend_no) const
{
    return rec_find(extend_list.get(), &Textend_rec::extend_no, extend_no, Qt::CaseInsensitive);
}

Textend_rec* TF_child::get_extend(const QString& extend_no)
{
    return rec_get(extend_list.get(), &Textend_rec::extend_no, extend_no, Qt::CaseInsensitive);
}

// Builds the extension list from the user's rights and completes each entry from the cached
// program_extend rows. It does nothing on a read-only database. An exception is passed on after
// the rights dataset is closed, and entries added before it stay in the list.
void TF_child::load_extend()
{
    if (db_read_only || !Dm_Data || !program)
        return;
    rv::ClientDataset& ds = Dm_Data->dbc_extend_purview;
    ds.close();
    // The order matters: program values are written second and win over system values, while
    // fill_params() leaves a parameter it cannot resolve as it is.
    params_fill_sys(ds.params());
    fill_params(ds.params());
    ds.open();
    // Counted before the can_show test, so hidden rows count as well: four rows with one hidden
    // leave three entries, yet all three still go into the menu.
    const int rows = ds.recordCount();
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_program_extend;
    static const char* const buttons[] = {"bt_extend1", "bt_extend2", "bt_extend3"};
    try {
        for (ds.first(); !ds.eof(); ds.next()) {
            if (!cur_is_admin && !rv::yes_no(rv::column_text(ds, QStringLiteral("can_show"))))
                continue;
            const QString extend_no = rv::column_text(ds, QStringLiteral("extend_no"));
            Textend_rec* ext = get_extend(extend_no);
            if (!ext)
                break;
            ext->extend_nm = text_of(ds, QStringLiteral("extend_nm"));
            // These values stand when the cache is closed or has no row for this program and
            // extension.
            ext->may_run = true;
            ext->limit_Trans = false;
            ext->interactive = true;
            if (cache.active()
                && cache.locate(QStringLiteral("program_no;extend_no"),
                                QVariantList{program->program_no, extend_no})) {
                ext->prc_nm = text_of(cache, QStringLiteral("prc_nm"));
                ext->show_form = rv::yes_no(rv::column_text(cache, QStringLiteral("show_form")));
                ext->extend_type = rv::column_text(cache, QStringLiteral("extend_type"));
                const QString data = text_of(cache, QStringLiteral("data"));
                // The text holds name=value pairs parted by commas, such as
                // "limit_Trans=Y,table_no=T1". Both names are looked up in the split list, so the
                // split must come first.
                if (!data.trimmed().isEmpty()) {
                    str_split(data, ext->data, QLatin1Char(','), true, QLatin1Char('='));
                    ext->limit_Trans = rv::yes_no(list_value(ext->data, QStringLiteral("limit_Trans")), Qt::CaseInsensitive);
                    ext->table_no = list_value(ext->data, QStringLiteral("table_no"));
                }
            }
            bool ok = false;
            const int n = extend_no.toInt(&ok);
            // Numbers 1 to 3 written with two characters get a fixed button: "02" gives n = 2 and
            // so buttons[1], "bt_extend2". "2" and "002" have the same value but fail the length
            // test.
            if (ok && n >= 1 && n <= 3 && extend_no.size() == 2)
                ext->button = toolbar_button(QString::fromLatin1(buttons[n - 1]));
            if (rows > 3)
                add_extend_menu(ext);
        }
    } catch (...) {
        ds.close();
        throw;
    }
    ds.close();
}

// --- parameters ----------------------------------------------------------------

Tparam_rec* TF_child::find_param(const QString& name, const QString& extend_no) const
{
    // A parameter stored as "is_over" is found as "is_over" and as "@IS_OVER", since case is
    // ignored and a leading @ is optional in the name asked for. extend_no must match exactly,
    // case included.
    if (!param_list)
        return nullptr;
    for (const auto& p : *param_list) {
        if (p->extend_no != extend_no)
            continue;
        if (p->param_no.compare(name, Qt::CaseInsensitive) == 0
            || (QLatin1Char('@') + p->param_no).compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

// Matches names as find_param() does but passes over the program's own parameters and also demands
// the same opr, which load_params() sets for the user's rows.
Tparam_rec* TF_child::find_user_param(const QString& name, const QString& extend_no, const QString& opr) const
{
    if (!param_list)
        return nullptr;
    for (const auto& p : *param_list) {
        if (p->from_program || p->opr != opr || p->extend_no != extend_no)
            continue;
        if (p->param_no.compare(name, Qt::CaseInsensitive) == 0
            || (QLatin1Char('@') + p->param_no).compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

// Finds the parameter or appends a new one, and returns null when there is no list. An existing
// record comes back unchanged, so from_program counts just for a new one. The list owns each
// record through a unique_ptr, so the returned pointer stays valid when the list grows.
Tparam_rec* TF_child::get_param(const QString& name, const QString& extend_no, bool from_program)
{
    if (!param_list)
        return nullptr;
    if (Tparam_rec* p = find_param(name, extend_no))
        return p;
    auto rec = std::make_unique<Tparam_rec>();
    rec->param_no = name.toLower();
    rec->extend_no = extend_no;
    rec->from_program = from_program;
    param_list->push_back(std::move(rec));
    return param_list->back().get();
}

// Works in two passes: the cached parameters of the program, then the rows read for this user. The
// second pass skips a name already present under the same extend_no, so the program's definition
// wins.
void TF_child::load_params()
{
    if (!program || !Dm_Data)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_program_param;
    if (cache.active()) {
        shell_data::with_filter(cache, QStringLiteral("program_no=") + filter_literal(program->program_no), [&] {
            // These two columns may be absent. They are checked once before the loop, and without
            // them the record keeps its own values.
            const bool has_size = has_field(cache, QStringLiteral("param_size"));
            const bool has_default_type = has_field(cache, QStringLiteral("default_type"));
            for (cache.first(); !cache.eof(); cache.next()) {
                Tparam_rec* p = get_param(rv::column_text(cache, QStringLiteral("param_no")),
                                          rv::column_text(cache, QStringLiteral("extend_no")), true);
                if (!p)
                    break;
                p->param_nm = text_of(cache, QStringLiteral("param_nm"));
                p->can_show = rv::yes_no(rv::column_text(cache, QStringLiteral("can_show")));
                p->default_value = text_of(cache, QStringLiteral("default_value"));
                p->field_no = rv::column_text(cache, QStringLiteral("field_no"));
                p->table_no = rv::column_text(cache, QStringLiteral("table_no"));
                p->sel_no = rv::column_text(cache, QStringLiteral("sel_no"));
                if (has_size)
                    p->param_size = int_of(cache, QStringLiteral("param_size"));
                if (has_default_type)
                    p->default_type = rv::column_text(cache, QStringLiteral("default_type"));
                // A non-empty default decides default_type itself and overrides what the column
                // gave. The tests run in order: a leading colon, a system parameter, a known
                // variable, and last a plain value. For example, ":CUST" is stored as "CUST" with
                // type "2". Local variables must be loaded before this point, or their names are
                // taken for plain values.
                if (!p->default_value.isEmpty()) {
                    bool found = false;
                    QString value;
                    if (p->default_value.startsWith(QLatin1Char(':'))) {
                        p->default_value.remove(0, 1);
                        p->default_type = QStringLiteral("2");
                    } else if (is_sys_param(p->default_value)) {
                        p->default_type = QStringLiteral("1");
                    } else if (get_var_value(p->default_value, found, value), found) {
                        // get_var_value() returns nothing; the comma in the condition lets the
                        // flag it has just set choose this branch.
                        p->default_type = QStringLiteral("4");
                    } else {
                        p->default_type = QStringLiteral("3");
                    }
                }
                // Empty or unreadable text comes back from int_of() as 0 and is stored as 0. A
                // number outside the list leaves the record's param_type alone. The user's rows
                // below accept 5 as well.
                const int type = int_of(cache, QStringLiteral("param_type"));
                if (type == 0 || type == 2 || type == 3 || type == 4)
                    p->param_type = type;
            }
        });
    }

    rv::ClientDataset& ext = Dm_Data->dbc_param_ext;
    ext.close();
    rv::db::Params& ps = ext.params();
    ps.setValue(QStringLiteral("sys_id"), cur_sys_id);
    ps.setValue(QStringLiteral("user_no"), cur_user_no);
    ps.setValue(QStringLiteral("program_no"), program->program_no);
    ps.setValue(QStringLiteral("extend_no"), QStringLiteral("00"));
    // Open bounds, so every param_no lies between them.
    ps.setValue(QStringLiteral("param_no1"), range_low_text());
    ps.setValue(QStringLiteral("param_no2"), range_high_text());
    ext.open();
    try {
        for (ext.first(); !ext.eof(); ext.next()) {
            const QString param_no = rv::column_text(ext, QStringLiteral("param_no"));
            const QString extend_no = rv::column_text(ext, QStringLiteral("extend_no"));
            if (find_param(param_no, extend_no))
                continue;
            // Marked as not from the program, which is what makes the record visible to
            // find_user_param().
            Tparam_rec* p = get_param(param_no, extend_no, false);
            if (!p)
                break;
            p->param_nm = text_of(ext, QStringLiteral("param_nm"));
            p->can_show = rv::yes_no(rv::column_text(ext, QStringLiteral("can_show")));
            p->default_value = text_of(ext, QStringLiteral("default_value"));
            p->field_no = rv::column_text(ext, QStringLiteral("field_no"));
            p->table_no = rv::column_text(ext, QStringLiteral("table_no"));
            p->opr = rv::column_text(ext, QStringLiteral("opr"));
            const int type = int_of(ext, QStringLiteral("param_type"));
            if (type == 0 || type == 2 || type == 3 || type == 4 || type == 5)
                p->param_type = type;
        }
    } catch (...) {
        // The dataset is shared through Dm_Data, so it is closed on failure as well before the
        // exception goes on.
        ext.close();
        throw;
    }
    ext.close();
}

// --- name resolution -----------------------------------------------------------

void TF_child::get_var_value(const QString& name, bool& found, QString& value)
{
    // Both results are reset first, so a caller can reuse the same variables for several attempts,
    // as fill_by_name() does.
    value.clear();
    found = false;
    const QString key = name.toLower();
    if (key == QLatin1String("program_no")) {
        if (program) {
            value = program->program_no;
            found = true;
        }
        // The name is settled here even without a program: it is not looked up among the local
        // variables. group_no below follows the same rule.
        return;
    }
    if (key == QLatin1String("group_no")) {
        if (program) {
            value = program->group_no;
            found = true;
        }
        return;
    }
    if (!program)
        return;
    // A local variable that holds just blanks counts as found, with an empty value. fill_by_name()
    // turns that into a null parameter instead of trying another name.
    if (const Tlocal_rec* local = local_rec_find(program->program_no, program->group_no, key)) {
        value = local->var_value.trimmed();
        found = true;
    }
}

// Tries up to three names for each parameter, the closest first: the full name, the base name with
// its suffix, and the base name alone. A parameter that none of them resolves is skipped and keeps
// its type and value, which lets callers fill in system values beforehand.
void TF_child::fill_by_name(rv::db::Params& params)
{
    for (rv::db::Param& p : params) {
        const Tparam_structure s = param_name_parse(p.name, true);
        bool found = false;
        QString value;
        get_var_value(p.name, found, value);
        if (!found && !s.suffix.isEmpty())
            get_var_value(s.base_name + s.suffix, found, value);
        if (!found)
            get_var_value(s.base_name, found, value);
        if (!found)
            continue;
        // The type is set before the value, so that a parameter cleared to null still has one.
        if (p.type == rv::FieldType::Unknown)
            p.type = rv::FieldType::String;
        if (value.isEmpty())
            p.clear();
        else
            p.setValue(value);
    }
}

// Does the same as fill_params(); both lead to fill_by_name(), so a change there reaches the
// callers of either.
void TF_child::fill_parameters(rv::db::Params& parameters)
{
    fill_by_name(parameters);
}

void TF_child::fill_params(rv::db::Params& params)
{
    fill_by_name(params);
}

// --- local variables -------------------------------------------------------------

void TF_child::read_program_data()
{
    if (!program)
        return;
    if (Dm_Data) {
        rv::ClientDataset& groups = Dm_Data->part<TDm_sys_data>().dbc_sys_group;
        if (groups.active()) {
            // The group dataset is shared, so its position is noted before the search and restored
            // afterwards, provided the bookmark is still valid.
            const rv::Bookmark mark = groups.bookmark();
            for (groups.first(); !groups.eof(); groups.next())
                if (rv::column_text(groups, QStringLiteral("group_no")) == program->group_no) {
                    program->group_nm = text_of(groups, QStringLiteral("group_nm"));
                    break;
                }
            if (mark.isValid() && groups.bookmarkValid(mark))
                groups.gotoBookmark(mark);
        }
    }
    // The program's data list may carry a query under "local", whose single result row supplies
    // local variables. Blank text means there is none.
    const QString local_sql = list_value(program->data, QStringLiteral("local"));
    if (!local_sql.trimmed().isEmpty())
        load_local_vars(local_sql);
    load_cmsac_vars();
}

void TF_child::load_local_vars(const QString& sql)
{
    if (!Dm_Data || !program)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs1;
    try {
        ds.close();
        ds.setCommandText(sql);
        ds.open();
        // The variables are set when the query gives exactly one row; no row or several rows leave
        // them as they were. Each column becomes a variable of the program's group, so CUST_NO is
        // stored as "#cust_no".
        if (ds.recordCount() == 1) {
            for (int i = 0; i < ds.fieldCount(); ++i) {
                const rv::Field* f = ds.field(i);
                if (is_system_column(f->fieldName()))
                    continue;
                Tlocal_rec* local = local_rec_add(program->group_no,
                                                  QLatin1Char('#') + f->fieldName().trimmed().toLower());
                local->var_value = f->asString().trimmed();
            }
        }
    } catch (const std::exception& e) {
        // The error is shown and not passed on, so the caller continues without these variables.
        rv::msg::error(rv::error_text(e));
    }
    ds.close();
}

void TF_child::load_qmsma_vars()
{
    if (!Dm_Data)
        return;
    // The catalogue is asked first because load_local_vars() reports a failed query to the user,
    // and a database without this view would raise that message.
    if (relation_count(Dm_Data->dbs1,
                       QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='V_QMSMA'  "))
        != 0)
        load_local_vars(QStringLiteral("SELECT * FROM V_QMSMA"));
}

void TF_child::load_cmsac_vars()
{
    if (!Dm_Data || !program)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs1;
    ds.close();
    // The view's program_no column is compared with the group number, not with the program's own
    // number. fill_params() below supplies :group_no from program->group_no.
    ds.setCommandText(QStringLiteral(
        "select program_no, var_no,var_value,var_type from v_cmsac where program_no='00' or program_no= :group_no"));
    params_clear(ds.params(), false);
    params_fill_sys(ds.params());
    fill_params(ds.params());
    // The system's view over its parameter table: a read. A database without
    // the view has no such variables. The read itself tells, rather than a
    // look at the catalogue before it on every opening: the view is there
    // in most databases, and its prepared read is kept between openings.
    try {
        shell_data::open_read_only(ds);
    } catch (const rv::db::DbError& e) {
        ds.close();
        // Both the code and the view's name must match before the error is taken to mean that the
        // view is absent. Other database errors go on to the caller.
        if (e.sqlCode() == -204 && e.message().contains(QLatin1String("V_CMSAC"), Qt::CaseInsensitive))
            return;
        throw;
    }
    try {
        for (ds.first(); !ds.eof(); ds.next()) {
            const QString owner = rv::column_text(ds, QStringLiteral("program_no"));
            const QString var_no = rv::column_text(ds, QStringLiteral("var_no")).toLower();
            const QString value = rv::column_text(ds, QStringLiteral("var_value"));
            // Rows owned by "00" become global parameters and the rest local variables of the
            // owner, here the group. A var_no of "RATE" is thus stored as "@rate" in the first
            // case and "#rate" in the second.
            if (owner.toUpper() == QLatin1String("00"))
                set_global_param(QLatin1Char('@') + var_no, value, true);
            else
                local_rec_add(owner, QLatin1Char('#') + var_no)->var_value = value;
        }
    } catch (...) {
        // dbs1 also serves load_local_vars() and the view check, so it must not stay open when a
        // row fails.
        ds.close();
        throw;
    }
    ds.close();
}
