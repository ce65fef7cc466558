#pragma once
// The records the main window and the program forms build from the metadata
// and the user's rights: programs, lookup and multi-select definitions, bill
// types, coding-rule segments, user logos, extension operations and query
// parameters. Records built from metadata are owned by the list or form that
// built them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QLibrary;

namespace rv {
class Field;
}

// ---------------------------------------------------------------------------
// One program (one screen and one menu entry), built by the main window from
// the program metadata and the user's program rights. Owned by the main
// window's program list; program forms keep a reference.
struct Tprogram_rec {
    Tprogram_rec() = default;
    Tprogram_rec(const Tprogram_rec&) = delete;
    Tprogram_rec& operator=(const Tprogram_rec&) = delete;

    QString program_no;   // also the tag of its menu item
    QString menu_name;    // "M_" + program number
    QString form_name;    // "F_" + program number; cleared for a menu group
    QString program_nm;   // caption of the menu item and of the form
    QString form_class;   // registered class name; cleared for a menu group
    QString bpl_filename; // run-time package in bpl/ holding the class; empty when none
    QString group_no;     // trimmed
    QString group_nm;
    QString model_no;     // trimmed
    QString model_nm;
    QString program_type;
    QString parent_no;    // parent entry's number; the system number at top level
    QLibrary* package = nullptr; // the loaded run-time package; unloaded by free_programs
    bool package_loaded = false;
    int ord_id = 0;
    bool can_show = false;
    bool can_query = false;
    bool can_check = false;
    bool can_edit = false;
    bool can_delete = false;
    bool can_insert = false;
    bool can_uncheck = false;
    bool can_edit_rpt = false;
    bool can_print = false;
    bool can_cust_query = false; // true when the column is missing
    bool opened = true;          // set at creation and whenever its form opens
    // The user's rights as the program's data form last loaded them (the
    // user's right combined with the program's); false until then.
    bool user_edit = false;
    bool user_delete = false;
    bool user_insert = false;
    bool user_check = false;
    bool user_uncheck = false;
    bool is_multi = false;       // data key is_multi = "Y" (any case)
    // The program's screens (grids and their columns included) are built
    // from metadata at run time.
    bool auto_build = true;
    // The multi-select definition the query dialog's "设置" link opens.
    QString msel_no = QStringLiteral("01");
    // P_program_perpty.can_void = "Y": the check action may void and restore.
    bool can_void = false;
    QAction* menu_item = nullptr; // not owned (the menu owns it)
    QStringList data;            // data keys: name=value lines
    // Summary definitions (sum_no keyed name=value lines); null until a
    // summary row of the program creates them.
    std::unique_ptr<QStringList> sum_captions;
    std::unique_ptr<QStringList> sums;
    std::unique_ptr<QStringList> sum_types;
    std::unique_ptr<QStringList> sum_orders;
    std::unique_ptr<QStringList> sum_groups;
    std::unique_ptr<QStringList> sum_columns;
    std::unique_ptr<QStringList> sum_column_orders;
    std::unique_ptr<QStringList> sum_dst_fields;
    std::unique_ptr<QStringList> sum_dsts;
    std::unique_ptr<QStringList> sum_total_fields;
};

// ---------------------------------------------------------------------------
// One lookup definition (a row of the lookup metadata).
struct Tselect_rec {
    Tselect_rec() = default;
    Tselect_rec(const Tselect_rec&) = delete;
    Tselect_rec& operator=(const Tselect_rec&) = delete;

    QString sel_no;          // lower case
    QString sel_sql;         // upper-cased lookup text (translated when it is a plain select)
    QString format_str;
    QString ref_field;       // "," + lower-cased field list + ","
    QString typed_text;      // the data form's
    QString sel_text;        // exchanged with the selection dialog, both ways
    bool exact_check = false; // strict check while a related field is validated
    QStringList sel_caption; // column captions: name=value lines
    QStringList upd_list;    // fields a choice fills, one per element
    bool show_form = false;  // show the selection dialog
    int sel_kind = 0;        // 0..5
    bool param_can_null = false;
    bool can_multi = false;  // always true for kind 5
    rv::Field* field_in_use = nullptr; // the data form's
    bool is_script = false;  // sel_sql is a script, not a plain select
    // The data form's compiled script with its prepared parameters; the
    // data form gives it a deleter that releases the compiled object, so
    // freeing the definition frees it.
    std::shared_ptr<void> script;
};

// One multi-select definition (a row of p_multi_select), read by the query
// dialog's multi-value selection.
struct Tmulti_select_rec {
    QString msel_no;
    QString msel_nm;
    QString key_field_no;
    QString key_field_nm;
    QString key_table;
    QString rang_fields;
    QString show_fields;
    QString show_fields_nm;
    QString inhr_fields;
};

// ---------------------------------------------------------------------------
// One bill type with the user's rights on it.
struct Tbill_property_rec {
    QString bill_class;
    QString bill_type;       // trimmed; the key
    QString code_type;
    bool can_print_uncheck = false;
    bool can_uncheck_print = false;
    bool can_print_double = false;
    QString can_edit_price = QStringLiteral("N"); // upper-cased column
    bool can_query = false;
    bool can_edit = false;
    bool can_check = false;
    bool can_uncheck = false;
    bool is_size = false;
    bool has_limit = false;
    QString bar_no;          // trimmed
    int amount_digits = 0;   // money_digits at loading
    int amount_digits2 = 0;
    bool is_serial = false;
    bool data_form_flag = false; // read by the data form
    bool reloaded = false;   // set whenever get_bill_property returns the record
};

// One segment of a coding rule (a row of CMSMM), in the order of mm001, mm002.
struct Tcode_rec {
    QString rule;       // mm001
    QString seg_kind;   // mm003: "1" constant, "2" field, "3" date part, sequence or variable
    QString seg_value;  // mm004
    int seg_start = 0;  // mm005
    int seg_length = 0; // mm006
};

// One cached user logo.
struct Tuser_rec {
    QString user_nm;
    std::unique_ptr<QByteArray> logo; // the picture (JPEG); null until the data form loads it
};

// ---------------------------------------------------------------------------
// One extension operation of a program that the user may run.
struct Textend_rec {
    Textend_rec() = default;
    Textend_rec(const Textend_rec&) = delete;
    Textend_rec& operator=(const Textend_rec&) = delete;

    QString extend_no;      // "01", "02" ...; "00" is the program's own query (the data form's)
    QString extend_nm;      // caption
    QAbstractButton* button = nullptr; // bt_extend1..3 for "01".."03"; not owned
    bool may_run = false;
    QString prc_nm;         // procedure, SQL text, plug-in library or form class, by kind
    bool show_form = false; // show a parameter form before running
    QString extend_type;    // dll, prc, sql or obj
    bool limit_Trans = false; // run outside the data form's transaction
    bool interactive = false;
    rv::Field* status_field = nullptr; // the data form's
    QString table_no;
    QStringList data;       // data keys: name=value lines; empty when the column is empty
    QString kind;           // the data form's
    std::shared_ptr<void> prepared; // the data form's cached prepared statement
};

// One query parameter of a program, of one of its extensions, or one of the
// user's quick parameters.
struct Tparam_rec {
    QString extend_no;     // "00" = the program's own query
    QString param_no;      // lower case
    QString param_nm;
    QString value;         // set by the query-parameter dialog
    QString value_text;    // companion text of the value
    int param_type = 0;    // 0, 2, 3, 4; 5 for the user's quick parameters
    QString default_value; // a field reference loses its leading ":"
    bool can_show = false;
    QStringList items;
    QString field_no;
    QString table_no;
    QString sel_no;
    int param_size = 0;
    QString opr;           // operator of a user quick parameter
    bool from_program = false; // false for the user's quick parameters
    QString default_type;  // "1" system value, "2" field, "3" literal, "4" variable
};

// Lists that own their records, in list order.
template <class T>
using Trec_list = std::vector<std::unique_ptr<T>>;
using Tselect_list = Trec_list<Tselect_rec>;
using Tmulti_select_list = Trec_list<Tmulti_select_rec>;
using Tbill_property_list = Trec_list<Tbill_property_rec>;
using Tcode_list = Trec_list<Tcode_rec>;
using Tuser_logo_list = Trec_list<Tuser_rec>;
using Textend_list = Trec_list<Textend_rec>;
using Tparam_list = Trec_list<Tparam_rec>;

// The record whose key member equals key (compared with cs), or nullptr;
// nullptr without a list.
template <class T>
T* rec_find(const Trec_list<T>* list, QString T::*member, const QString& key,
            Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    if (!list)
        return nullptr;
    for (const auto& rec : *list)
        if (((*rec).*member).compare(key, cs) == 0)
            return rec.get();
    return nullptr;
}

// That record, or a new one with the key appended; nullptr without a list.
template <class T>
T* rec_get(Trec_list<T>* list, QString T::*member, const QString& key, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    if (!list)
        return nullptr;
    if (T* rec = rec_find(list, member, key, cs))
        return rec;
    auto rec = std::make_unique<T>();
    (*rec).*member = key;
    list->push_back(std::move(rec));
    return list->back().get();
}
