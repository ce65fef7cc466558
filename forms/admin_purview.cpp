/*
 * Holds a non-administrator to the rights he has himself. The select texts of the detail tables
 * are cut or filled when the table properties load; later, hand edits and popup commands alike end
 * in a dataset post, where a beforePost hook steps in. The hook looks up the row's key in a cached
 * table of the manager's own rights, and then either puts single columns back or throws to refuse
 * the row. The lookup hands over its result as the cache's cursor position, so nothing may move
 * that cache between finding the row and reading the rights from it.
 */
#include "forms/admin_purview.h"

#include "dataform/rule_refusal.h"

#include "core/globals.h"
#include "core/manager_rights.h"
#include "script/dm_wrappers.h"

#include "platform/data/clientdataset.h"
#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>

namespace {

// Reads the global on each call, so a hook attached earlier still judges by the value at the time
// of the post.
bool is_admin()
{
    return cur_is_admin;
}

// The caches are shared by the forms here, cursor included: a lookup from one hook moves the
// position another lookup left behind.
TDm_manager_rights& manager_caches()
{
    return Dm_Data->part<TDm_manager_rights>();
}

bool editing(const rv::Dataset& ds)
{
    return ds.editing();
}

} // namespace

// --- the granting rule --------------------------------------------------------------

bool purview_refused(const QVariant& new_value, bool manager_has_row, const QVariant& manager_value)
{
    // The match is exact: "n" or "N " counts as granted, just as null does. Taking a right away
    // therefore passes at once, whatever the manager holds.
    const bool granted = new_value.isNull() || new_value.toString() != QLatin1String("N");
    if (!granted)
        return false;
    if (!manager_has_row)
        return true;
    // Just an exact "Y" holds the right. A new "Y" against a manager's "N" or null is refused; a
    // new "Y" against "Y" stands.
    return manager_value.isNull() || manager_value.toString() != QLatin1String("Y");
}

// Works column by column, so one refused right does not stop the others from being posted. With
// old "N", new "Y" and a manager's "N" the column returns to "N"; with old "Y" and new "N" it
// stays "N", since a withdrawal is not refused.
void restore_unheld_rights(rv::Dataset& row, const rv::Dataset* manager, const QStringList& columns)
{
    for (const QString& name : columns) {
        rv::Field* f = row.findField(name);
        if (!f)
            continue;
        // A column the manager's row lacks yields a null value, which the rule treats as not held.
        const rv::Field* m = manager ? manager->findField(name) : nullptr;
        const QVariant held = m ? m->value() : QVariant();
        // The old value is put back unjudged: a right that was already "Y" stays "Y" even if the
        // manager does not hold it.
        if (purview_refused(f->isNull() ? QVariant() : f->value(), manager != nullptr, held))
            f->setValue(f->oldValue());
    }
}

const QStringList& program_right_columns()
{
    static const QStringList c{S("can_query"),      S("can_show"),        S("can_insert"),   S("can_edit"),
                               S("can_delete"),     S("can_check"),       S("can_uncheck"),  S("can_print"),
                               S("can_cross_edit"), S("can_cross_query"), S("can_edit_rpt"), S("can_import"),
                               S("can_cross_check")};
    return c;
}

const QStringList& check_right_columns()
{
    static const QStringList c{S("can_showuncheck"), S("can_checkuncheck"), S("can_check"), S("can_uncheck")};
    return c;
}

const QStringList& bill_right_columns()
{
    static const QStringList c{S("can_query"), S("can_edit"), S("can_check"), S("can_uncheck")};
    return c;
}

const QStringList& fgroup_right_columns()
{
    static const QStringList c{S("can_show"), S("can_edit")};
    return c;
}

// For example, "where d=%s and u=%s" with database 3 and user ab becomes "where d=3 and u='ab'"
// for a manager.
QString purview_select_text(const QString& query_sql, bool admin, const QString& database_no, const QString& user_no)
{
    if (admin) {
        // The 3 is the length of "1=1". Whatever follows it is dropped, placeholders included:
        // "where 1=1 and d=%s" becomes "where 1=1". A text without the mark is returned whole,
        // with its placeholders unfilled.
        const qsizetype at = query_sql.indexOf(QLatin1String("1=1"));
        return at < 0 ? query_sql : query_sql.left(at + 3);
    }
    bool numeric = false;
    // The parsed number is what gets written, not the text it came from, so " 007 " ends up as 7
    // in the select.
    const qlonglong db = database_no.trimmed().toLongLong(&numeric);
    if (!numeric)
        return QString();
    // Doubling the quotes keeps the value inside its literal: a'b becomes 'a''b'.
    const QString quoted = u'\'' + QString(user_no).replace(u'\'', QLatin1String("''")) + u'\'';
    // Both placeholders are filled in one pass, so the values themselves are
    // never searched for further placeholders.
    static const QRegularExpression marker(QStringLiteral("%[sS]"));
    QString out;
    qsizetype from = 0;
    int n = 0;
    for (auto it = marker.globalMatch(query_sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += query_sql.mid(from, m.capturedStart() - from);
        // Markers are counted from 0: the first takes the database number, the second the user
        // number, and further ones are copied as they stand.
        out += n == 0 ? QString::number(db) : n == 1 ? quoted : m.captured();
        from = m.capturedEnd();
        ++n;
    }
    // Adds the text behind the last marker, or the entire text when there was no marker.
    out += query_sql.mid(from);
    return out;
}

// Makes no check of the manager's rights itself. It writes the letter's values and relies on the
// beforePost hook, run by the final post, to take back what he may not grant.
void apply_purview_letter(rv::Dataset& row, const QString& table_no, Tpurview_letter letter)
{
    if (!editing(row))
        row.edit();
    // A column the dataset does not have is skipped, so one list of names serves tables with
    // differing columns.
    auto set = [&](const QStringList& names, const QVariant& value) {
        for (const QString& n : names)
            if (rv::Field* f = row.findField(n))
                f->setValue(value);
    };
    const QVariant Y = S("Y"), N = S("N");
    const QStringList g1{S("can_show"), S("can_query")};
    const QStringList g2{S("can_insert"), S("can_delete"), S("can_edit"), S("can_print")};
    const QStringList g3{S("can_check"), S("can_uncheck")};
    if (table_no == QLatin1String("02")) {
        // These eight columns are all the letters reach in "02"; the other five of
        // program_right_columns, such as can_import, keep their values.
        const QStringList all = g1 + g2 + g3;
        switch (letter) {
        case Tpurview_letter::All: set(all, Y); break;
        case Tpurview_letter::Clear: set(all, N); break;
        // Default writes null, which the granting rule counts as granted. For a manager without
        // the right, the column thus falls back to its old value on posting.
        case Tpurview_letter::Default: set(all, QVariant()); break;
        // Query, Edit and Check add "Y" and clear nothing. Edit followed by Check leaves all eight
        // columns at "Y"; a narrower set needs Clear first.
        case Tpurview_letter::Query: set(g1, Y); break;
        case Tpurview_letter::Edit: set(g1 + g2, Y); break;
        case Tpurview_letter::Check: set(g1 + g3, Y); break;
        }
    } else if (table_no == QLatin1String("03")) {
        // The remaining letters change no column here, nor in "04" below, yet the row is still
        // posted.
        if (letter == Tpurview_letter::All)
            set({S("can_show")}, Y);
        else if (letter == Tpurview_letter::Clear)
            set({S("can_show")}, N);
    } else if (table_no == QLatin1String("04")) {
        const QStringList four{S("can_check"), S("can_uncheck"), S("can_showuncheck"), S("can_checkuncheck")};
        if (letter == Tpurview_letter::All)
            set(four, Y);
        else if (letter == Tpurview_letter::Clear)
            set(four, N);
    }
    row.post();
}

// Scans from the first row and stops on the first match, so of duplicate keys the earlier row
// counts. After a miss the cursor is at the end, and callers must not read rights from the cache
// then.
bool cache_find(rv::ClientDataset& cache, const QStringList& fields, const QStringList& values)
{
    // A cache that is not open finds nothing, which the hooks treat as the manager holding
    // nothing.
    if (!cache.active() || fields.size() != values.size())
        return false;
    std::vector<const rv::Field*> fs;
    for (const QString& n : fields) {
        const rv::Field* f = cache.findField(n);
        if (!f)
            return false;
        fs.push_back(f);
    }
    // Key columns are CHAR: compared trimmed, case ignored.
    for (cache.first(); !cache.eof(); cache.next()) {
        bool all = true;
        // A null key field matches no value, not even an empty one. The loop ends at the first
        // field that differs.
        for (size_t i = 0; i < fs.size() && all; ++i)
            all = !fs[i]->isNull()
                  && fs[i]->asString().trimmed().compare(values[int(i)].trimmed(), Qt::CaseInsensitive) == 0;
        if (all)
            return true;
    }
    return false;
}

// Moves the cursor as cache_find does; dbc_mBeforePost depends on that to hand the found row to
// limit_row.
bool cache_holds(rv::ClientDataset& cache, const QString& field, const QString& value)
{
    return cache_find(cache, {field}, {value});
}

// --- TF_PURVIEW ----------------------------------------------------------------------

TF_PURVIEW::TF_PURVIEW(QWidget* owner) : TF_multi_ext3(owner)
{
    // The popup's commands; "反选" and "赋值" have no use here.
    if (p_select) {
        if (QAction* a = p_select->findChild<QAction*>(S("p_unsel")))
            a->setVisible(false);
        if (QAction* a = p_select->findChild<QAction*>(S("P_set_value")))
            a->setVisible(false);
        auto hook = [this](const char* name, void (TF_PURVIEW::*handler)()) {
            QAction* a = p_select->findChild<QAction*>(QString::fromLatin1(name));
            if (!a)
                return;
            // Drops every receiver already connected to the action, so that one click does not run
            // an earlier handler as well as the new one.
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            // Exceptions are caught here because they must not travel through Qt's signal
            // delivery. An Abort ends the command without a message.
            connect(a, &QAction::triggered, this, [this, handler] {
                try {
                    (this->*handler)();
                } catch (const rv::Abort&) {
                } catch (const std::exception& e) {
                    rv::msg::error(rv::error_text(e));
                }
            });
        };
        hook("P_sel", &TF_PURVIEW::P_selClick);
        hook("p_clr", &TF_PURVIEW::p_clrClick);
        // The new commands go in front of this hidden action, in the order they are added. If it
        // is absent, the pointer is null and insertAction appends them instead.
        QAction* before = p_select->findChild<QAction*>(S("p_unsel"));
        auto add = [&](const QString& caption, const char* name, void (TF_PURVIEW::*handler)()) {
            auto* a = new QAction(caption, p_select);
            // The name must be set before hook runs, since hook finds the action by name among the
            // popup's children.
            a->setObjectName(QString::fromLatin1(name));
            p_select->insertAction(before, a);
            hook(name, handler);
        };
        add(QStringLiteral("默认"), "P_def", &TF_PURVIEW::P_defClick);
        add(QStringLiteral("查询"), "P_query", &TF_PURVIEW::P_queryClick);
        add(QStringLiteral("编辑"), "P_edit", &TF_PURVIEW::P_editClick);
        add(QStringLiteral("审核"), "p_checked", &TF_PURVIEW::p_checkedClick);
    }
}

void TF_PURVIEW::load_table_property()
{
    // The base call comes first: the loop rewrites query_sql of the properties as they stand after
    // loading.
    TF_multi_ext3::load_table_property();
    for (const char* nn : {"02", "03", "04"}) {
        Ttable_property_rec* t = get_table_property(S(nn));
        if (!t)
            continue;
        t->query_sql = purview_select_text(t->query_sql, is_admin(), cur_database_no, cur_user_no);
    }
}

// The master table's own columns decide: one with user_no is taken as the user form, otherwise the
// role procedure is named.
QString TF_PURVIEW::refresh_procedure() const
{
    return dbc_m && dbc_m->findField(S("user_no")) ? S("p_refresh_user_purview") : S("p_refresh_role_purview");
}

void TF_PURVIEW::run_refresh_procedure()
{
    if (!dbc_m || !dbc_m->active() || dbc_m->isEmpty())
        return;
    rvs::Tfun_rec* entry = prepare_prc(QString(), refresh_procedure());
    if (!entry)
        return;
    // The procedure receives the current row's values by name.
    rv::db::Params& list = Dm_Data->prc.params();
    for (rv::db::Param& p : list) {
        QString name = p.name;
        // A parameter "@user_no" is filled from the field user_no. A parameter with no field of
        // its name is left as prepared, and a null field is passed as an empty string.
        if (name.startsWith(u'@'))
            name.remove(0, 1);
        if (rv::Field* f = dbc_m->findField(name))
            p.setValue(f->isNull() ? QString() : f->asString().trimmed());
    }
    TTransactionDesc desc;
    // When no transaction can be started, the procedure is skipped after a message, and
    // data_refresh still goes on to reload the rows.
    if (!Dm_Data->start_trans(desc)) {
        rv::msg::plain(trans_busy_text());
        return;
    }
    try {
        run_prc(entry);
        Dm_Data->commit_trans(desc);
    } catch (...) {
        // A failing rollback is swallowed so that the caller sees the error that caused it. A
        // failed commit also comes through here.
        try {
            Dm_Data->rollback_trans(desc);
        } catch (...) {
        }
        throw;
    }
}

void TF_PURVIEW::data_refresh()
{
    try {
        // Runs before the reload so that the rows read afterwards include what the procedure
        // changed. An Abort lets the reload go on; another error is shown and the old rows stay.
        run_refresh_procedure();
    } catch (const rv::Abort&) {
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return;
    }
    TF_multi_ext3::data_refresh();
}

void TF_PURVIEW::build_data_form()
{
    TF_multi_ext3::build_data_form();
    attach_before_posts();
    if (Ttable_property_rec* t = get_table_property(S("02")))
        if (auto* tree = qobject_cast<rv::TreeList*>(t->grid))
            tree->treeView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TF_PURVIEW::FormShow()
{
    TF_multi_ext3::FormShow();
    if (pgctrl_D && pgctrl_D->count() > 0)
        pgctrl_D->setCurrentIndex(0);
    attach_before_posts();
}

// Each hook is assigned, not added, so calling this from both build_data_form and FormShow leaves
// one hook per dataset and replaces whatever was set there in between.
void TF_PURVIEW::attach_before_posts()
{
    if (dbc_D)
        dbc_D->beforePost = [this](rv::Dataset& ds) { dbc_DBeforePost(ds); };
    if (Ttable_property_rec* t = get_table_property(S("03")); t && t->dataset)
        t->dataset->beforePost = [this](rv::Dataset& ds) { dbc_03BeforePost(ds); };
    if (Ttable_property_rec* t = get_table_property(S("04")); t && t->dataset)
        t->dataset->beforePost = [this](rv::Dataset& ds) { dbc_04BeforePost(ds); };
}

void TF_PURVIEW::apply_to_selection(Tpurview_letter letter)
{
    if (edit_state != es_modify || !cur_table || !cur_table->dataset)
        return;
    rv::ClientDataset* ds = cur_table->dataset;
    const QString nn = cur_table->table_no;
    // Every way out of the block below must reach enableControls once, hence the rethrow in the
    // catch.
    ds->disableControls();
    try {
        if (auto* tree = qobject_cast<rv::TreeList*>(cur_table->grid)) {
            // The program numbers first: applying a letter may move rows.
            // While editing the tree chooses cells: a node counts once
            // whichever of its cells were chosen.
            QStringList programs;
            if (QItemSelectionModel* sel = tree->treeView()->selectionModel()) {
                const rv::Field* f = ds->findField(S("program_no"));
                for (const QModelIndex& i : sel->selectedIndexes()) {
                    const int rec = tree->model()->recNoOf(i);
                    if (!f || rec <= 0)
                        continue;
                    // Keys are read by record number without moving the dataset, so the selection
                    // is complete before the first row is changed.
                    const QString no = ds->valueAt(rec, f->index()).toString().trimmed();
                    if (!programs.contains(no))
                        programs << no;
                }
            }
            for (auto it = programs.rbegin(); it != programs.rend(); ++it) {
                bool ok = false;
                const int no = it->toInt(&ok);
                // Each row is looked up again by its key, as posting the previous one may have
                // shifted record numbers. A number that is not an integer or is no longer found is
                // passed over.
                if (ok && ds->locate(S("program_no"), no, rv::LocateOption::CaseInsensitive))
                    apply_purview_letter(*ds, nn, letter);
            }
        } else if (rv::GridView* view = grid_view(cur_table->grid)) {
            // Bookmarks replace the record numbers for the same reason: they still identify their
            // rows after others have been posted.
            std::vector<rv::Bookmark> marks;
            for (int rec : view->selectedRecNos())
                marks.push_back(ds->bookmarkAt(rec));
            for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
                if (!ds->bookmarkValid(*it))
                    continue;
                ds->gotoBookmark(*it);
                apply_purview_letter(*ds, nn, letter);
            }
        }
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
}

void TF_PURVIEW::dbc_DBeforePost(rv::Dataset& dataset)
{
    if (is_admin())
        return;
    rv::ClientDataset& cache = manager_caches().dbc_manager_purview;
    const rv::Field* program = dataset.findField(S("program_no"));
    // Without a program number, or with one missing from the cache, a null manager is passed on,
    // and every granted column falls back to its old value.
    const bool found = program && !program->isNull()
                       && cache_find(cache, {S("program_no")}, {QString::number(program->asInteger())});
    restore_unheld_rights(dataset, found ? &cache : nullptr, program_right_columns());
}

void TF_PURVIEW::dbc_03BeforePost(rv::Dataset& dataset)
{
    if (is_admin())
        return;
    rv::ClientDataset& cache = manager_caches().dbc_manager_extend;
    const rv::Field* program = dataset.findField(S("program_no"));
    const rv::Field* extend = dataset.findField(S("extend_no"));
    bool found = false;
    // Both parts of the key must match in the same cache row; holding the program under another
    // extension does not count.
    if (program && extend && !program->isNull())
        found = cache_find(cache, {S("program_no"), S("extend_no")},
                           {QString::number(program->asInteger()), extend->asString()});
    restore_unheld_rights(dataset, found ? &cache : nullptr, {S("can_show")});
}

void TF_PURVIEW::dbc_04BeforePost(rv::Dataset& dataset)
{
    if (is_admin())
        return;
    rv::ClientDataset& cache = manager_caches().dbc_manager_check;
    const rv::Field* check = dataset.findField(S("check_id"));
    const bool found = check && !check->isNull()
                       && cache_find(cache, {S("check_id")}, {QString::number(check->asInteger())});
    restore_unheld_rights(dataset, found ? &cache : nullptr, check_right_columns());
}

// --- the one-table rights forms ------------------------------------------------------

TF_one_purview::TF_one_purview(QWidget* owner) : TF_one_Cxgrid(owner) {}

void TF_one_purview::build_data_form()
{
    TF_one_Cxgrid::build_data_form();
    if (dbc_m)
        dbc_m->beforePost = [this](rv::Dataset& ds) { dbc_mBeforePost(ds); };
}

// Throwing from here keeps the row from being posted. The role and user tests apply just to tables
// with those columns, and they come before the key test, so their message wins when several would
// fail.
void TF_one_purview::dbc_mBeforePost(rv::Dataset& dataset)
{
    if (is_admin())
        return;
    TDm_manager_rights& r = manager_caches();
    if (const rv::Field* role = dataset.findField(S("role_no")))
        if (!cache_holds(r.dbc_user_roles, S("role_no"), role->asString()))
            throw Trule_refusal(QStringLiteral("该用户无权限分配该角色!"));
    if (const rv::Field* user = dataset.findField(S("user_no")))
        if (!cache_holds(r.dbc_user_opr, S("user_no"), user->asString()))
            throw Trule_refusal(QStringLiteral("该用户无权限分配该用户!"));
    const rv::Field* key = dataset.findField(key_field());
    rv::ClientDataset& cache = manager_cache();
    // This call also places the cache on the manager's row for the key, which limit_row reads
    // next. No other lookup in that cache may come between.
    if (!key || !cache_holds(cache, key_field(), key->asString()))
        throw Trule_refusal(refusal());
    limit_row(dataset, cache);
}

rv::ClientDataset& TF_BILL_PURVIEW::manager_cache() const
{
    return manager_caches().dbc_manager_bill;
}

void TF_BILL_PURVIEW::limit_row(rv::Dataset& row, const rv::Dataset& manager)
{
    restore_unheld_rights(row, &manager, bill_right_columns());
}

rv::ClientDataset& TF_FGROUP_PURVIEW::manager_cache() const
{
    return manager_caches().dbc_manager_fgroup;
}

void TF_FGROUP_PURVIEW::limit_row(rv::Dataset& row, const rv::Dataset& manager)
{
    restore_unheld_rights(row, &manager, fgroup_right_columns());
}

rv::ClientDataset& TF_RANG_PURVIEW::manager_cache() const
{
    return manager_caches().dbc_manager_rang;
}

void TF_RANG_PURVIEW::limit_row(rv::Dataset& row, const rv::Dataset& manager)
{
    // The manager's own choice for the range, whatever was entered.
    rv::Field* f = row.findField(S("exclude"));
    const rv::Field* m = manager.findField(S("exclude"));
    // Unlike the rights columns, this one does not fall back to its old value: if the manager's
    // row has no such column, the field is set to null.
    if (f)
        f->setValue(m ? m->value() : QVariant());
}

#include "moc_admin_purview.cpp"
