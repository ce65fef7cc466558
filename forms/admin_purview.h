#pragma once
// The rights administration forms of the permission-management system.
//
//   TF_PURVIEW         one user or role (table "01") with its program rights
//                      ("02", a tree list keyed by program_no), extension
//                      rights ("03") and check rights ("04"), filled row by
//                      row or by the grid popup's commands
//   TF_BILL_PURVIEW    bill-type rights, row by row
//   TF_FGROUP_PURVIEW  field-group rights, row by row
//   TF_RANG_PURVIEW    range rights, row by row
//
// Administrators are never limited. A manager (a user who is not one) sees
// and grants only what he holds himself: a right he does not hold falls
// back to its previous value when the row is posted, and rows for users,
// roles, bill types, field groups or ranges outside his own are refused.

#include "forms/multi_forms.h"
#include "forms/one_forms.h"

#include <QStringList>
#include <QVariant>

namespace rv {
class ClientDataset;
class Dataset;
} // namespace rv

// --- the granting rule, without widgets ---------------------------------------------

// Whether a right column's new value must fall back to its old one: it is
// granted (anything but "N", null and empty included) and the manager does
// not hold it ("Y" in his row; no row at all holds nothing).
bool purview_refused(const QVariant& new_value, bool manager_has_row, const QVariant& manager_value);

// Puts every column of `columns` that the rule refuses back to its old value
// in the row being posted. manager: the manager's row of that key (the
// cache positioned on it), or nullptr when he has none.
void restore_unheld_rights(rv::Dataset& row, const rv::Dataset* manager, const QStringList& columns);

// The right columns of the permission tables, in the order the checks run.
const QStringList& program_right_columns();   // p_purview
const QStringList& check_right_columns();     // p_check_purview
const QStringList& bill_right_columns();      // p_bill_purview
const QStringList& fgroup_right_columns();    // p_fgroup_purview

// A select text of tables "02" to "04" for the logged-in user: cut right
// after its first "1=1" for an administrator; otherwise its two "%s" filled
// with the database number (a checked integer) and the quoted user number
// (quotes doubled). A number that is no integer gives an empty text (the
// table then shows nothing rather than an unchecked condition).
QString purview_select_text(const QString& query_sql, bool admin, const QString& database_no,
                            const QString& user_no);

// Letters of the grid popup's commands.
enum class Tpurview_letter : char { All = 'A', Clear = 'C', Default = 'D', Query = 'Q', Edit = 'E', Check = 'H' };

// Sets the columns the letter gives on the current row of a table ("02",
// "03", "04"; another table only edits and posts), editing and posting it.
void apply_purview_letter(rv::Dataset& row, const QString& table_no, Tpurview_letter letter);

// --- forms ---------------------------------------------------------------------------

class TF_PURVIEW : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_PURVIEW(QWidget* owner = nullptr);

    void load_table_property() override;
    void data_refresh() override;
    void build_data_form() override;
    void FormShow() override;

    // The grid popup's commands (only in the modify state).
    void P_selClick() { apply_to_selection(Tpurview_letter::All); }
    void p_clrClick() { apply_to_selection(Tpurview_letter::Clear); }
    void P_defClick() { apply_to_selection(Tpurview_letter::Default); }
    void P_queryClick() { apply_to_selection(Tpurview_letter::Query); }
    void P_editClick() { apply_to_selection(Tpurview_letter::Edit); }
    void p_checkedClick() { apply_to_selection(Tpurview_letter::Check); }
    void apply_to_selection(Tpurview_letter letter);

    // The granting limits, before a row of "02", "03" or "04" is posted.
    void dbc_DBeforePost(rv::Dataset& dataset);
    void dbc_03BeforePost(rv::Dataset& dataset);
    void dbc_04BeforePost(rv::Dataset& dataset);

    // The refresh procedure for table "01"'s current row: users or roles.
    QString refresh_procedure() const;

private:
    void attach_before_posts();
    void run_refresh_procedure();
};

// The one-table rights forms share the row limits; each names its key, its
// manager cache, its refusal and its rule for the manager's row.
class TF_one_purview : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_one_purview(QWidget* owner = nullptr);

    void build_data_form() override;
    void dbc_mBeforePost(rv::Dataset& dataset);

protected:
    virtual QString key_field() const = 0;
    virtual rv::ClientDataset& manager_cache() const = 0;
    virtual QString refusal() const = 0;
    // Applied on the manager's row of the key (the cache positioned on it).
    virtual void limit_row(rv::Dataset& row, const rv::Dataset& manager) = 0;
};

class TF_BILL_PURVIEW : public TF_one_purview {
    Q_OBJECT
public:
    explicit TF_BILL_PURVIEW(QWidget* owner = nullptr) : TF_one_purview(owner) {}

protected:
    QString key_field() const override { return QStringLiteral("bill_type"); }
    rv::ClientDataset& manager_cache() const override;
    QString refusal() const override { return QStringLiteral("该用户无权限分配该单别!"); }
    void limit_row(rv::Dataset& row, const rv::Dataset& manager) override;
};

class TF_FGROUP_PURVIEW : public TF_one_purview {
    Q_OBJECT
public:
    explicit TF_FGROUP_PURVIEW(QWidget* owner = nullptr) : TF_one_purview(owner) {}

protected:
    QString key_field() const override { return QStringLiteral("fgroup_no"); }
    rv::ClientDataset& manager_cache() const override;
    QString refusal() const override { return QStringLiteral("该用户无权限分配该字段分组!"); }
    void limit_row(rv::Dataset& row, const rv::Dataset& manager) override;
};

class TF_RANG_PURVIEW : public TF_one_purview {
    Q_OBJECT
public:
    explicit TF_RANG_PURVIEW(QWidget* owner = nullptr) : TF_one_purview(owner) {}

protected:
    QString key_field() const override { return QStringLiteral("rang_no"); }
    rv::ClientDataset& manager_cache() const override;
    QString refusal() const override { return QStringLiteral("该用户无权限分配该范围!"); }
    void limit_row(rv::Dataset& row, const rv::Dataset& manager) override;
};

// Whether a value is among the values of a cache's first field, case ignored
// (the manager's roles and managed users).
bool cache_holds(rv::ClientDataset& cache, const QString& field, const QString& value);
// The cache's row whose fields hold these values (trimmed, case ignored):
// true with the cache positioned on it.
bool cache_find(rv::ClientDataset& cache, const QStringList& fields, const QStringList& values);
