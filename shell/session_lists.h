#pragma once
// The lists the whole session shares, loaded once when the main window is
// shown and read by the program forms, the data form and the form library:
// lookup and multi-select definitions, bill types with the user's rights,
// coding-rule segments and the user-logo cache. The main window owns one
// TSession_lists and registers it with set_session_lists; the global
// parameters, user variables and currency digits live in the session globals
// and are filled by the free functions at the end of this header.
//
// Start-up order (main window, when first shown):
//   load_audit_columns(); load_session_params(); load_user_vars(); load_ini_vars();
//   ... lists->load_global_selects(); lists->load_multi_selects(); ...
//   lists->load_bill_types(); ... lists->load_code_rules();

#include "core/sql_translation.h"
#include "shell/records.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace rv {
class Dataset;
}

// ---------------------------------------------------------------------------
// Lookup definitions

// Loads the definitions of a program ("0" for the global ones) from the
// lookup metadata cache into the list. Nothing without a list.
void load_select_list(Tselect_list* list, const QString& program_no);
// The definition with the lower-cased name, or a new empty one appended;
// nullptr without a list.
Tselect_rec* get_select(Tselect_list* list, const QString& sel_no);
// The definition whose sel_no equals the lower-cased name, or nullptr.
Tselect_rec* find_select_by_no(const Tselect_list* list, const QString& sel_no);
// The definition for a field of a table: the one named after the field, else
// the first whose ref_field lists "table.field", else the first listing the
// bare field; nullptr for an empty field name or a missing list.
Tselect_rec* find_select_in(const Tselect_list* list, const QString& field, const QString& table);
// Frees the definitions (and their compiled scripts) and the list.
void free_select_list(std::unique_ptr<Tselect_list>& list);

// The translation of lookup texts for the database: core/sql_translation.h.

// A complete lookup for a plain edit (Algorithms of the lookup dialog): finds
// the definition by the part after the first "_" of name (or of the control's
// object name), runs its text with the system values, filters with the given
// text (else the edit's text), shows the selection dialog when it should, and
// fills the sibling edits named after the result's fields, or value.
void run_select(QWidget* control, const QString& name, QString& value, const QString& filter_text,
                const QString& result_field);

// The record filter of lookup datasets: accepted when every quick-filter term
// (filter_terms) occurs in the text of at least one visible field.
bool dbsFilterRecord(rv::Dataset& dataset);

// ---------------------------------------------------------------------------
// Lists owned by the main window

class TSession_lists {
public:
    TSession_lists();
    ~TSession_lists();
    TSession_lists(const TSession_lists&) = delete;
    TSession_lists& operator=(const TSession_lists&) = delete;

    std::unique_ptr<Tselect_list> global_selects;
    std::unique_ptr<Tmulti_select_list> multi_selects;
    std::unique_ptr<Tbill_property_list> bill_types;
    std::unique_ptr<Tcode_list> code_rules;
    std::unique_ptr<Tuser_logo_list> user_logos;

    // load_select_list (global_selects, "0").
    void load_global_selects();

    // --- multi-select definitions ---------------------------------------------
    void load_multi_selects();
    Tmulti_select_rec* get_multi_select(const QString& msel_no);
    Tmulti_select_rec* find_multi_select(const QString& msel_no) const;
    void free_multi_selects();

    // --- bill types -----------------------------------------------------------
    // (Re)loads the bill types with the user's rights on them.
    void load_bill_types();
    Tbill_property_rec* find_bill_property(const QString& bill_type) const;
    Tbill_property_rec* get_bill_property(const QString& bill_type);
    void free_bill_types();

    // --- coding rules ---------------------------------------------------------
    void load_code_rules();
    // Builds a code from the segments of a rule. dataset (may be null) gives
    // the field segments; field and table name the column the sequence
    // segment reads its largest code from (on the business connection, so
    // inside the caller's transaction when it has one). Raises rv::DataError
    // with the rule's error texts, and when a sequence would outgrow its
    // length.
    void build_rule_code(const QString& rule, rv::Dataset* dataset, QString& code, const QString& field,
                         const QString& table);
    void free_code_rules();

    // --- user logos -----------------------------------------------------------
    Tuser_rec* get_user_logo(const QString& user_nm);
    Tuser_rec* find_user_logo(const QString& user_nm) const;
    void free_user_logos();
};

// The main window's lists; nullptr until it registers them.
TSession_lists* session_lists();
void set_session_lists(TSession_lists* lists);

// ---------------------------------------------------------------------------
// Global parameters, user variables and currency digits

// Sets a global parameter (name lower-cased, an empty value stored as " ").
// Without overwrite an existing name keeps its value and the warning
// "全局参数名称重复:" + name is shown. Nothing for a blank name.
void set_global_param(const QString& name, const QString& value, bool overwrite);

void load_audit_columns();
// The session values, then the company and factory data.
void load_session_params();
void load_cmsma_params(bool overwrite);
void load_fact_params();
void load_currency_digits(bool overwrite);
void load_user_vars();
void load_ini_vars();

int get_money_digit(const QString& cur_no);
int get_price_digit(const QString& cur_no);
