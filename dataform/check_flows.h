#pragma once
// The audit flows of a data form: one record per flow of the program, the
// user's rights on it and the fields of its table that keep its state.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TF_dbchild;
class Tbind_sink;
struct Ttable_property_rec;
struct TField_property_rec;
namespace rv {
class Field;
}

struct Tcheck_property_rec {
    int check_id_num = 0;
    QString table_no;
    QString check_id;
    QString check_nm;
    QString check_date_field;
    QString check_user_field;
    QString check_field;
    QString check_memo;
    rv::Field* date_field = nullptr;
    TField_property_rec* date_field_rec = nullptr;
    rv::Field* user_field = nullptr;
    TField_property_rec* user_field_rec = nullptr;
    rv::Field* status_field = nullptr;
    TField_property_rec* status_field_rec = nullptr;
    rv::Field* memo_field = nullptr;
    bool can_check = false;
    bool can_uncheck = false;
    bool can_showuncheck = false;
    bool can_checkuncheck = false;
    bool can_cross_check = false;
    int ord_no = 0;
    Tcheck_property_rec* prior_check = nullptr;
    Tcheck_property_rec* next_check = nullptr;
    bool has_right = false;
    QString prc_nm;
    bool show_form = false;
    QString extend_type;
    Ttable_property_rec* table = nullptr;
    bool is_spec = false;
    std::unique_ptr<QStringList> data;
    bool has_edit_field = false;
    bool limit_Trans = false;
};

// The null check columns a multi-level form's master select starts with.
QString multilevel_null_columns();

// The check condition of a flow for the query dialog: status "Y", "D", any
// other non-empty text (not checked), or empty (no status part); today and
// mine restrict to the session's date and the user's name. Every value is
// bound through the sink. Empty without a flow that has a check field.
QString get_check_filter(TF_dbchild* form, Ttable_property_rec* table, Tcheck_property_rec* flow,
                         const QString& status, bool today, bool mine, Tbind_sink& sink);

