#pragma once
// The data form's table and field records: what a form knows of each of its
// tables and of each field of those tables, filled from the metadata caches
// while the form is built. The option grammars of the metadata's data texts
// and the select text of a table are pure functions here, so they can be
// read and tested without a form.

#include "dataform/grid_rules.h"

#include "core/dataform_services.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QObject;
class QWidget;
struct Tcheck_property_rec;

namespace rv {
class ClientDataset;
class DataSource;
class Field;
class SqlQuery;
} // namespace rv

struct TField_property_rec;

// ---------------------------------------------------------------------------
// One table of a data form ("01" the master, "02" ... the details).
struct Ttable_property_rec : Ttable_property_base {
    QString table_name; // upper case; the providers' update table
    QString table_desc;
    bool can_cross_edit = true;
    bool can_cross_query = true;
    bool bill_type_filter = false;
    QString report_filename;
    bool show_report_set = false;
    bool can_edit_printed = true;
    QString report_sqltext;
    QString report_order;
    QString report_group;
    QString cur_report_file;
    QString cur_report_order, cur_report_group;
    QString query_sql; // upper case, program variables substituted
    QString param_sql;
    QString master_where;
    QString rang_sql;
    QString params_where;
    QString params_order;
    QString order_sql;
    QString extra_where;
    QString query_where_m, cur_order, query_where_s;
    // The query dialog's choices, shown again at its next opening.
    bool show_today = false, show_mine = false;
    bool check_today = false, check_mine = false;
    int check_status_index = -1; // -1: no choice yet
    bool use_cust_query = false, detail_show_all = false;
    QString key_where;
    bool auto_refresh = false;
    int pnl_width = 0, pnl_height = 0;
    // The client dataset lives in the base (client_dataset, which the log reads).
    rv::ClientDataset*& dataset = client_dataset;
    rv::SqlQuery* sql_dataset = nullptr;
    QWidget* grid = nullptr;
    rv::DataSource* data_source = nullptr;
    TField_property_rec* chg_opr_field = nullptr;
    QWidget* first_ctrl = nullptr;
    QWidget* last_ctrl = nullptr;
    rv::Field* first_edit_column = nullptr;
    rv::Field* last_edit_column = nullptr;
    QWidget* edit_panel = nullptr;
    QWidget* grid_host = nullptr;
    QMenu* column_menu = nullptr;
    std::unique_ptr<QStringList> data; // data options; null when the column is empty
    int col_num = 1;
    bool is_readonly = false;
    bool can_insert = false, can_edit = false, can_delete = false;
    int last_recno = 0;
    bool can_row_move = false;
    TField_property_rec* order_field = nullptr;
    std::unique_ptr<QStringList> key_fields;
    QString key_field_names;
    bool is_key_field(const QString& field_name) const override
    {
        return key_fields && key_fields->contains(field_name, Qt::CaseInsensitive);
    }
    bool can_group = false;
    TField_property_rec* sel_field = nullptr;
    rv::Field* return_data_field = nullptr;
    rv::Field* flag_field = nullptr;
    bool can_import = false;
    QString stat_key;
    QObject* check_user_column = nullptr;
    QObject* check_date_column = nullptr;
    QObject* check_status_column = nullptr;
    QObject* check_memo_column = nullptr;
    Tcheck_property_rec* cur_check = nullptr;
    QWidget* check_user_ctrl = nullptr;
    QWidget* check_date_ctrl = nullptr;
    QWidget* check_status_ctrl = nullptr;
    QWidget* check_memo_ctrl = nullptr;
    TField_property_rec* tree_key_field = nullptr;
    TField_property_rec* tree_parent_field = nullptr;
    TField_property_rec* rec_id_field = nullptr;
    // log_level is in the base.
    bool data_insert = false;
    int import_state = 0;
    qint64 data_size = 0;
    std::unique_ptr<QStringList> import_list;
    std::unique_ptr<QObject> assist_menu;
    std::shared_ptr<void> script_obj; // its deleter releases the compiled script
    bool is_script = false;

    // Colour rules of the grid, in the order they were read.
    Tcolor_rules row_colors, cell_colors;
    // The grid's band menu (banded views).
    QMenu* band_menu = nullptr;

    // Values bound to the parameters that conditions of our own put into the
    // select text (the own-records condition): name, value.
    std::vector<std::pair<QString, QVariant>> bound_params;

    // A data option's value (name compared without case); empty when none.
    QString data_value(const QString& name) const;
    bool has_data(const QString& name) const;
};

// ---------------------------------------------------------------------------
// One field of a table.
struct TField_property_rec {
    TField_property_rec() = default;
    TField_property_rec(const TField_property_rec&) = delete;
    TField_property_rec& operator=(const TField_property_rec&) = delete;
    ~TField_property_rec();

    QString table_no;
    QString table_name;
    QString field_no;
    QString field_alias;
    QString field_nm;
    bool can_edit = true;
    bool can_null = false;
    QString data_type;
    QString ctrl_class;
    bool inherit_value = false;
    QString default_value;
    std::unique_ptr<QStringList> options;
    std::unique_ptr<QStringList> items;
    bool can_update = false;
    bool can_where = false;
    bool can_chg = false;
    QPointer<QWidget> ctrl;
    bool visible = false;
    bool enabled = false;
    bool show_label = false;
    int ctrl_top = 0, ctrl_left = 0, ctrl_width = 0, ctrl_height = 0;
    QString is_numeric;
    QString parent_ctrl_name;
    bool is_force_update = false;
    bool can_show = true;
    bool blob_shown = false;
    bool items_coded = false;
    bool show_column = false;
    int col_width = 0;
    rv::Field* tfield = nullptr;
    QString sum_kind;
    int last_rec_id = 0;
    TField_property_rec* calc_base = nullptr;
    bool enabled_now = false;
    bool hide_zero = false;
    // The field's open floating editor and the sub-table it edits.
    QPointer<QWidget> float_form;
    rv::ClientDataset* float_dataset = nullptr;
    QObject* column = nullptr;
    int column_index = 0;
    bool can_filter = false;
    bool can_sort = false;
    int col_order = 0;
    QString can_import_edit;
    bool can_show_def = false;
    bool enabled_def = false;
    bool edit_when_checked = false;
    std::unique_ptr<QStringList> depends;
    bool calc_other_table = false;
    bool select_open = false;
    bool is_size_text = false;
    std::shared_ptr<void> calc_script, calc_script2;
    std::shared_ptr<void> size_script; // the compiled size_sql procedure

    // An option's value (name compared without case); empty when none.
    QString option(const QString& name) const;
    bool has_option(const QString& name) const;
};

using Ttable_list = std::vector<std::unique_ptr<Ttable_property_rec>>;
using Tfield_list = std::vector<std::unique_ptr<TField_property_rec>>;

// ---------------------------------------------------------------------------
// Lookups over a form's lists (names compared without case). A null list
// finds nothing.
Ttable_property_rec* find_table_property(const Ttable_list* list, const QString& table_no);
// The existing record or a new one with the defaults, appended.
Ttable_property_rec* add_table_property(Ttable_list* list, const QString& table_no);
// "T.F" finds F: the text up to and including the first "." is dropped.
TField_property_rec* find_field_property(const Tfield_list* list, const QString& table_no,
                                         const QString& field_no);
TField_property_rec* add_field_property(Tfield_list* list, const QString& table_no, const QString& field_no);

// Freeing: the records with what they own; safe on a list already freed
// (the reference is cleared).
void free_table_properties(std::unique_ptr<Ttable_list>& list);
void free_field_property(std::unique_ptr<TField_property_rec> rec);
void free_field_properties(std::unique_ptr<Tfield_list>& list);

// ---------------------------------------------------------------------------
// Grammars of the metadata's data texts.

// A table's data options: the text split at ",", each item trimmed, one
// line per item (values cannot hold commas); empty items are dropped.
QStringList parse_table_data(const QString& text);

// A field's data text: items (codes or code=name pairs) and options
// (name=value lines, or plain lines). items_coded is set for code:name
// items unless the control class is ct_rgroup. Both lists stay null when
// the text is empty and the class is neither ct_vimg nor ct_blob.
struct Tfield_data {
    std::unique_ptr<QStringList> options;
    std::unique_ptr<QStringList> items;
    bool items_coded = false;
};
Tfield_data parse_field_data(const QString& text, const QString& ctrl_class);

// Substitutes the program's "@name=expression" data lines in a text holding
// "@": every occurrence of the name (case ignored) becomes the value of the
// expression, a built-in or global parameter's value when the expression
// names one, else var_value(expression).
QString expand_program_vars(const QString& text, const QStringList& program_data,
                            const std::function<QString(const QString&)>& var_value);

// ---------------------------------------------------------------------------
// Select text of a table.

struct Tselect_text {
    QString sql;
    // Parameters our own conditions bind (never spliced into the text).
    std::vector<std::pair<QString, QVariant>> params;
};

// The parameter the own-records condition binds the user's name to.
inline constexpr const char* creator_param_name = "RV_CREATOR_NM";

// Adds the own-records condition (table.CREATOR = the user's name, bound)
// to the table's master_where, once.
void add_creator_where(Ttable_property_rec& table, const QString& user_nm);
// The bill types a user may see, as a condition of the master where text:
// none allowed gives " 1=0 ", a shorter allowed list "<table>.<field> in
// (...)", else "not <table>.<field> in (...)" over the denied ones. The
// types are bound (RV_BT1, RV_BT2 ...), never spliced; the lengths compared
// are those of the quoted, comma-joined lists. False (nothing added) when no
// type is denied or the field is no plain name.
// A column or table named by metadata goes into a statement's text only as
// a plain name.
bool plain_sql_name(const QString& name);

bool add_bill_type_where(Ttable_property_rec& table, const QString& field, const QStringList& allowed,
                         const QStringList& denied);

// query_sql followed by " and (cond)" for param_sql (when asked for),
// master_where, params_where, rang_sql and extra_where, then (when asked
// for) the order; CR LF pairs become blanks. A script table whose compiled
// script exists gives an empty text. The translation to the engine's SQL
// is the caller's.
Tselect_text compose_table_sql(const Ttable_property_rec& table, bool with_param_sql, bool with_order);

// The range condition from the user's range rows: (rang_sql, exclude) pairs
// in order, blank conditions skipped; included rules give "(A)", excluded
// ones "not (B)", joined by " or ".
QString range_condition(const std::vector<std::pair<QString, bool>>& rules);

// query_sql is a script: no "SELECT", or non-blank text before the first.
bool is_script_text(const QString& query_sql);
