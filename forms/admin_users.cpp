/*
 * Puts rights checks and password handling around the edit, insert, delete and save commands of
 * the base forms. An edit hides the left panel and deciphers the password fields in the row; the
 * save requires that panel to be hidden, checks the plain texts, enciphers them, calls the base
 * save and puts the plain texts back if it fails. Hooks set in build_data_form check detail rows
 * as they are posted or deleted, using the caches of TDm_manager_rights. They throw Trule_refusal,
 * while the commands show a message and return false. An administrator passes these rights checks
 * untested.
 */
#include "forms/admin_users.h"

#include "forms/admin_purview.h"

#include "dataform/rule_refusal.h"

#include "core/cipher.h"
#include "core/globals.h"
#include "core/manager_rights.h"

#include "platform/data/clientdataset.h"
#include "platform/data/column_text.h"
#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"
#include "platform/sys/text_util.h"

#include <QFrame>
#include <QRegularExpression>

namespace {

// One list serves masking, deciphering and enciphering, so the three cannot drift apart. The check
// password is in it because the save compares both fields as plain text.
const QStringList& user_password_fields()
{
    static const QStringList f{S("password"), S("check_password")};
    return f;
}

const QStringList& database_password_fields()
{
    static const QStringList f{S("database_pwd")};
    return f;
}

// A null dataset, a missing field and a null value all read as an empty text. A null password and
// an empty check password therefore count as equal.
QString text_of(const rv::Dataset* ds, const char* name)
{
    const rv::Field* f = ds ? ds->findField(S(name)) : nullptr;
    return f && !f->isNull() ? f->asString() : QString();
}

// Tells whether the command is aimed at the master table. For the other tables the forms skip the
// panel and password steps.
bool is_table_01(const TF_dbchild* form)
{
    return form->cur_table && form->cur_table->table_no == QLatin1String("01");
}

bool jm_on(const rv::Dataset* ds)
{
    return rv::yes_no(text_of(ds, "is_jm"), Qt::CaseInsensitive);
}

// The text goes to a message box or into last_error, not to both.
void refuse(bool show_messages, QString& last_error, const QString& text)
{
    if (show_messages)
        rv::msg::error(text);
    else
        last_error = text;
}

} // namespace

// The number is tested without its surrounding blanks: " db_1 " passes, "db-1" does not, and
// neither does an empty text, as at least one character is needed.
bool database_no_valid(const QString& database_no)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(database_no.trimmed()).hasMatch();
}

// The dataset must stand on a row, and the fields must hold plain text: nothing here notices a
// cipher text, which would be enciphered a second time.
Tplain_texts encipher_fields(rv::Dataset& dataset, const QStringList& names)
{
    Tplain_texts plain;
    if (!dataset.editing())
        dataset.edit();
    for (const QString& n : names) {
        rv::Field* f = dataset.findField(n);
        // A missing column is left out of both lists, so names and values stay parallel for
        // restore_plain_texts.
        if (!f)
            continue;
        // A null is enciphered as an empty text, and a later restore puts back the empty text, not
        // the null.
        const QString text = f->isNull() ? QString() : f->asString();
        plain.names << n;
        plain.values << text;
        f->setValue(str_encrypt(text, QString()));
    }
    dataset.post();
    return plain;
}

void restore_plain_texts(rv::Dataset& dataset, const Tplain_texts& plain)
{
    // With nothing enciphered, as when deleting, this returns before touching the row, so the
    // saves can call it after each failure without asking what happened before.
    if (plain.names.isEmpty() || !dataset.active() || dataset.isEmpty())
        return;
    if (!dataset.editing())
        dataset.edit();
    for (qsizetype i = 0; i < plain.names.size(); ++i)
        if (rv::Field* f = dataset.findField(plain.names[i]))
            f->setValue(plain.values[i]);
    dataset.post();
}

void decipher_fields(rv::Dataset& dataset, const QStringList& names)
{
    if (!dataset.active() || dataset.isEmpty())
        return;
    if (!dataset.editing())
        dataset.edit();
    for (const QString& n : names) {
        rv::Field* f = dataset.findField(n);
        if (!f || f->isNull())
            continue;
        QString plain;
        // Fields that are null or do not decipher keep their value, so a password stored in clear
        // can still be edited. The check covers each field by itself, and one failure does not
        // stop the others.
        if (str_decrypt_checked(f->asString().trimmed(), QString(), plain))
            f->setValue(plain);
    }
}

// Grid columns and edit boxes are handled separately, since a field may have either, both or
// neither. An unknown table number changes nothing.
void mask_password_fields(TF_dbchild* form, const QString& table_no, const QStringList& names)
{
    Ttable_property_rec* t = form->get_table_property(table_no);
    if (!t)
        return;
    auto masked = [&](const QString& field) {
        for (const QString& n : names)
            if (field.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    std::vector<rv::GridColumn*> columns;
    // A tree list keeps its columns in its model, a grid in its view. With any other control the
    // list stays empty and just the edit boxes are masked.
    if (auto* tree = qobject_cast<rv::TreeList*>(t->grid))
        columns = tree->model()->columns;
    else if (rv::GridView* view = TF_dbchild::grid_view(t->grid))
        columns = view->columns();
    for (rv::GridColumn* c : columns) {
        if (!c || !masked(c->fieldName))
            continue;
        c->displayFormat = S("*");
        // The cell shows "*" in place of the value, so typing is left to the edit panel.
        c->editable = false;
        c->filterable = false;
    }
    // Field properties are asked for by upper-case name, while the columns above are compared
    // without regard to case. A control of another type fails the cast and is left as it is.
    for (const QString& n : names)
        if (TField_property_rec* f = form->get_field_property(table_no, n.toUpper()))
            if (auto* e = qobject_cast<rv::DataLineEdit*>(f->ctrl.data()))
                e->setPasswordChar(S("*"));
}

// --- TF_user ---------------------------------------------------------------------------

TF_user::TF_user(QWidget* owner) : TF_multi_ext3(owner) {}

void TF_user::build_data_form()
{
    // The base goes first because it sets up the table properties and controls that the masking
    // looks up.
    TF_multi_ext3::build_data_form();
    mask_password_fields(this, S("01"), user_password_fields());
    if (dbc_m)
        dbc_m->beforePost = [this](rv::Dataset& ds) { dbc_mBeforePost(ds); };
    if (dbc_D) {
        dbc_D->beforePost = [this](rv::Dataset& ds) { dbc_DBeforePost(ds); };
        dbc_D->beforeDelete = [this](rv::Dataset& ds) { dbc_DBeforeDelete(ds); };
    }
}

// The administrator test comes first, so a manager is refused an administrator's row even if that
// user is among those he manages. With no active dataset or no row there is nothing to protect,
// and the command goes on to the base class.
bool TF_user::master_row_allowed(bool check_managed)
{
    if (cur_is_admin || !dbc_m || !dbc_m->active() || dbc_m->isEmpty())
        return true;
    if (rv::yes_no(text_of(dbc_m, "is_administrator"))) {
        rv::msg::error(QStringLiteral("不能修改管理员用户!"));
        return false;
    }
    if (check_managed && !cache_holds(Dm_Data->part<TDm_manager_rights>().dbc_user_opr, S("user_no"), text_of(dbc_m, "user_no"))) {
        rv::msg::error(QStringLiteral("当前用户无权限分配该用户!"));
        return false;
    }
    return true;
}

// Rights are tested before the base class changes any state, so a refusal leaves the form as it
// was.
bool TF_user::record_edit()
{
    if (!master_row_allowed(true))
        return false;
    if (!TF_multi_ext3::record_edit())
        return false;
    if (is_table_01(this)) {
        // Kept for the save, which refuses a changed user number.
        old_user_no = text_of(dbc_m, "user_no");
        grid_focused = false;
        // The hidden panel is also the sign by which record_save recognises an edit begun here.
        pnl_left->hide();
        arrange();
        // Comes after the base has begun the edit. From here until the save the row holds plain
        // passwords.
        decipher_fields(*dbc_m, user_password_fields());
    }
    return true;
}

bool TF_user::record_insert()
{
    // A new user is nobody's yet; a role for a user needs the user.
    if (!master_row_allowed(!is_table_01(this)))
        return false;
    if (!TF_multi_ext3::record_insert())
        return false;
    // Nothing to decipher in a new row, and no old number to note: the save compares it just when
    // modifying.
    if (is_table_01(this)) {
        grid_focused = false;
        pnl_left->hide();
        arrange();
    }
    return true;
}

// Applies to the role table too: taking a role from a user needs the right to that user here, and
// the right to the role in dbc_DBeforeDelete.
bool TF_user::record_delete()
{
    if (!master_row_allowed(true))
        return false;
    return TF_multi_ext3::record_delete();
}

// The panel comes back even if the base reports failure; the result is passed on unchanged.
bool TF_user::record_cancel()
{
    const bool ok = TF_multi_ext3::record_cancel();
    if (is_table_01(this)) {
        pnl_left->show();
        arrange();
        grid_focused = true;
    }
    return ok;
}

// The order matters: post what was typed, check it as plain text, encipher, then let the base
// save. The argument is ignored and the base is told to show its messages.
bool TF_user::record_save(bool /*show_messages*/)
{
    Tplain_texts plain;
    if (is_table_01(this) && dbc_m && dbc_m->active()) {
        // Ends a pending edit so that the checks below read what will be saved. dbc_mBeforePost
        // may throw here, before anything is enciphered.
        if (dbc_m->editing())
            dbc_m->post();
        if (edit_state != es_delete) {
            if (!pnl_left->isHidden()) {
                refuse(true, last_error, QStringLiteral("编辑状态有误!"));
                return false;
            }
            // This works because record_edit deciphered both fields. Comparing a typed text with a
            // stored cipher text would fail even for the same password.
            if (text_of(dbc_m, "password") != text_of(dbc_m, "check_password")) {
                refuse(true, last_error, QStringLiteral("[密码]与[核对密码]不一致!"));
                return false;
            }
        }
        // Checked before the texts are enciphered: a refusal leaves them plain.
        if (edit_state == es_modify && text_of(dbc_m, "user_no").trimmed() != old_user_no.trimmed()) {
            refuse(true, last_error, QStringLiteral("不能修改用户编号!"));
            return false;
        }
        // A deletion has no texts to store, and without a row encipher_fields would have nothing
        // to edit.
        if (edit_state != es_delete && !dbc_m->isEmpty())
            plain = encipher_fields(*dbc_m, user_password_fields());
    }
    bool ok = false;
    try {
        ok = TF_multi_ext3::record_save(true);
    } catch (...) {
        // Both ways of failing need this. With "abc" typed, the row now holds its cipher; left
        // there, the next save would encipher that cipher.
        restore_plain_texts(*dbc_m, plain);
        throw;
    }
    if (!ok) {
        restore_plain_texts(*dbc_m, plain);
        return false;
    }
    pnl_left->show();
    arrange();
    grid_focused = true;
    return true;
}

// Tests the value about to be posted, whereas master_row_allowed tests the row as it was before
// the command. Together they keep a manager from editing an administrator and from making one.
void TF_user::dbc_mBeforePost(rv::Dataset& dataset)
{
    if (cur_is_admin)
        return;
    const rv::Field* f = dataset.findField(S("is_administrator"));
    if (f && !f->isNull() && rv::yes_no(f->asString()))
        throw Trule_refusal(QStringLiteral("不能修改管理员用户!"));
}

// Runs when a role row is posted, so it sees the role finally chosen, which the command's own test
// could not know yet.
void TF_user::dbc_DBeforePost(rv::Dataset& dataset)
{
    if (cur_is_admin)
        return;
    if (!cache_holds(Dm_Data->part<TDm_manager_rights>().dbc_user_roles, S("role_no"), text_of(&dataset, "role_no")))
        throw Trule_refusal(QStringLiteral("该用户无权限分配该角色!"));
}

void TF_user::dbc_DBeforeDelete(rv::Dataset& dataset)
{
    // Taking a role away needs the same right as giving it; the row still holds its role_no at
    // this point.
    dbc_DBeforePost(dataset);
}

// --- TF_role ------------------------------------------------------------------------------

TF_role::TF_role(QWidget* owner) : TF_two_ext2(owner) {}

// Here the master is the role and the detail rows are users, so the hooks check user_no where
// TF_user checks role_no.
void TF_role::build_data_form()
{
    TF_two_ext2::build_data_form();
    if (dbc_D) {
        dbc_D->beforePost = [this](rv::Dataset& ds) { dbc_DBeforePost(ds); };
        dbc_D->beforeDelete = [this](rv::Dataset& ds) { dbc_DBeforeDelete(ds); };
    }
}

void TF_role::dbc_DBeforePost(rv::Dataset& dataset)
{
    if (cur_is_admin)
        return;
    if (!cache_holds(Dm_Data->part<TDm_manager_rights>().dbc_user_opr, S("user_no"), text_of(&dataset, "user_no")))
        throw Trule_refusal(QStringLiteral("当前用户无权限分配该用户!"));
}

void TF_role::dbc_DBeforeDelete(rv::Dataset& dataset)
{
    dbc_DBeforePost(dataset);
}

// --- TF_database --------------------------------------------------------------------------

TF_database::TF_database(QWidget* owner) : TF_multi_ext3(owner) {}

void TF_database::build_data_form()
{
    TF_multi_ext3::build_data_form();
    mask_password_fields(this, S("01"), database_password_fields());
    // Nothing the user sets there is kept (see record_save): the box is closed.
    set_field_and_column_enabled(get_field_property(S("01"), S("IS_JM")), false);
}

bool TF_database::record_edit()
{
    if (!TF_multi_ext3::record_edit())
        return false;
    if (is_table_01(this)) {
        old_database_no = text_of(dbc_m, "database_no");
        grid_focused = false;
        pnl_left->hide();
        arrange();
        // The flag must be read before show_always_enciphered sets it to "Y". With "N" stored, the
        // password is already plain: it is left alone here and enciphered by the save.
        if (jm_on(dbc_m))
            decipher_fields(*dbc_m, database_password_fields());
        show_always_enciphered();
    }
    return true;
}

bool TF_database::record_insert()
{
    if (!TF_multi_ext3::record_insert())
        return false;
    if (is_table_01(this)) {
        grid_focused = false;
        pnl_left->hide();
        arrange();
        show_always_enciphered();
    }
    return true;
}

// The save enciphers the password whatever the box says: the row being
// edited says so.
void TF_database::show_always_enciphered()
{
    // Needs both columns, the same condition under which record_save enciphers; otherwise the box
    // would announce something the save does not do.
    rv::Field* jm = dbc_m ? dbc_m->findField(S("is_jm")) : nullptr;
    if (!jm || !dbc_m->findField(S("database_pwd")))
        return;
    if (!dbc_m->editing())
        dbc_m->edit();
    jm->setValue(S("Y"));
}

bool TF_database::record_cancel()
{
    const bool ok = TF_multi_ext3::record_cancel();
    if (is_table_01(this)) {
        pnl_left->show();
        arrange();
        grid_focused = true;
    }
    return ok;
}

bool TF_database::record_save(bool /*show_messages*/)
{
    // Other tables have no password or number to check and go straight to the base.
    if (!is_table_01(this) || !dbc_m || !dbc_m->active())
        return TF_multi_ext3::record_save(true);
    if (dbc_m->editing())
        dbc_m->post();
    Tplain_texts plain;
    if (edit_state != es_delete) {
        if (!pnl_left->isHidden()) {
            refuse(true, last_error, QStringLiteral("编辑状态有误!"));
            return false;
        }
        // Tested on insert and modify but not on delete, so a row with an unusual number can still
        // be removed.
        if (!database_no_valid(text_of(dbc_m, "database_no"))) {
            refuse(true, last_error, QStringLiteral("数据库编号只能由字母、数字和下划线组成!"));
            return false;
        }
    }
    if (edit_state == es_modify && text_of(dbc_m, "database_no").trimmed() != old_database_no.trimmed()) {
        refuse(true, last_error, QStringLiteral("不能修改数据库名称!"));
        return false;
    }
    if (edit_state != es_delete && !dbc_m->isEmpty()) {
        // The login reads both forms; a password is never stored in clear.
        if (!dbc_m->findField(S("is_jm")) || !dbc_m->findField(S("database_pwd"))) {
            // Without the columns there is nothing to encipher.
        } else {
            if (!dbc_m->editing())
                dbc_m->edit();
            // The row is left in editing, so encipher_fields posts the flag and the cipher text
            // together.
            dbc_m->findField(S("is_jm"))->setValue(S("Y"));
            plain = encipher_fields(*dbc_m, database_password_fields());
        }
    }
    bool ok = false;
    try {
        ok = TF_multi_ext3::record_save(true);
    } catch (...) {
        // Just the password goes back to plain. The flag stays "Y", which is what the row showed
        // during the edit.
        restore_plain_texts(*dbc_m, plain);
        throw;
    }
    if (!ok) {
        restore_plain_texts(*dbc_m, plain);
        return false;
    }
    pnl_left->show();
    arrange();
    grid_focused = true;
    return true;
}

// --- TF_sys_log --------------------------------------------------------------------------

TF_sys_log::TF_sys_log(QWidget* owner) : TF_two_ext2(owner)
{
    // Both tables read the log database.
    if (dbs_m)
        dbs_m->setConnection(&Dm_Data->morvi_log);
    // Set in the constructor, so that the first open already reads the log. Dm_Data must exist
    // before this form is created.
    if (dbs_d)
        dbs_d->setConnection(&Dm_Data->morvi_log);
}

void TF_sys_log::open_table(Ttable_property_rec* table)
{
    // The master reads the log newest first a packet at a time, its cursor in
    // a read-only transaction of its own while the grid asks for more.
    if (table && table->dataset == dbc_m && dbc_m && !table->is_script) {
        // Packet size and transaction mode must be in place before the base opens the table.
        // Detail and script tables, and a null table, are passed on without them.
        dbc_m->setPacketRecords(log_packet_records);
        if (table->sql_dataset)
            table->sql_dataset->setReadOnlyTransaction(true);
    }
    TF_two_ext2::open_table(table);
}

#include "moc_admin_users.cpp"
