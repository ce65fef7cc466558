#pragma once
// TF_child: the base of every program form. The main window creates one per
// program (by class name from the form registry), docks it as a page and
// drives it from its toolbar through the virtual operations below; the data
// form overrides most of them.
//
// Creation is two-phase because virtual calls in a C++ constructor do not
// reach the subclass: the factory makes the instance, create_for_program
// (owner, program) then reads the program data, loads the lookups and runs
// FormCreate (both virtual). create_registered_form does both steps.

#include "shell/records.h"

#include "platform/db/params.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class TF_child;

// ---------------------------------------------------------------------------
// What a program form needs of the main window that hosts it. The main
// window implements this and registers itself with set_child_host.
class TChild_host {
public:
    virtual ~TChild_host() = default;
    // The document toolbar. Its children are the buttons bt_insert, bt_edit,
    // bt_delete, bt_save, bt_cancel, bt_query, bt_refresh, bt_check,
    // bt_print, bt_extend1..3, bt_exit (QAbstractButton) and the separators
    // bt_separator1, bt_separator2, found by object name and placed by
    // geometry (no layout manager), so that the extension buttons, the
    // run-time separator "bt_separator3" and bt_exit can be placed after
    // bt_separator2. nullptr when there is none.
    virtual QWidget* child_toolbar() = 0;
    // The main window's client size below its toolbar.
    virtual QSize child_client_size() = 0;
    // The form's page is the only page whose tab is visible.
    virtual bool child_page_only_visible(TF_child* form) = 0;
    // The form was hidden: its page tab goes out of view; the form stays in
    // open_forms with all its data.
    virtual void child_hidden(TF_child* form) = 0;
    // The form is about to be freed: it leaves open_forms with its page.
    virtual void child_freed(TF_child* form) = 0;
};
TChild_host* child_host();
void set_child_host(TChild_host* host);

// ---------------------------------------------------------------------------
// Edit states (edit_state). 0 to 2 are the editing states.
enum : quint8 {
    es_modify = 0,
    es_insert = 1,
    es_delete = 2,
    es_browse = 3,
    es_page_change = 4,
    es_query_only = 5,
};

// The rights the toolbar table reads.
struct Tchild_rights {
    bool can_insert = false;
    bool can_edit = false;
    bool can_delete = false;
    bool can_query = false;
    bool can_print = false;
    bool can_edit_rpt = false;
};

// Enabled state of the document buttons for a button state. check is only
// meaningful outside the browse state (in browse the form's set_check_button
// decides); check_set tells whether the table sets it.
struct Tbutton_enables {
    bool insert = false, edit = false, del = false, save = false, cancel = false;
    bool query = false, refresh = false, check = false, print = false;
    bool check_set = true;
    friend bool operator==(const Tbutton_enables&, const Tbutton_enables&) = default;
};
Tbutton_enables button_enables(int button_state, const Tchild_rights& rights);

// ---------------------------------------------------------------------------
class TF_child : public QWidget {
    Q_OBJECT
public:
    explicit TF_child(QWidget* owner = nullptr);
    ~TF_child() override;

    // --- fields ----------------------------------------------------------------
    std::unique_ptr<Textend_list> extend_list; // null once freed
    quint8 edit_state = 0;
    quint8 button_state = 0;
    bool can_edit_rpt = false;
    bool can_print = false;
    bool can_query = false;
    bool can_insert = false; // set by the data form
    bool can_delete = false; // set by the data form
    bool can_edit = false;   // set by the data form
    bool created = false;
    quint8 focus_button = 0; // 0 edit, 1 insert, 2 delete, 3 none
    Tprogram_rec* program = nullptr; // not owned
    bool force_close = false;
    std::unique_ptr<Tparam_list> param_list;
    int main_client_height = 0;
    int main_client_width = 0;
    std::unique_ptr<Tselect_list> select_list;

    Tchild_rights rights() const;

    // --- virtual operations, in slot order ----------------------------------
    virtual void init_rights();
    virtual void load_user_purview();
    virtual void load_extend();
    virtual void load_check_property() {}
    virtual void add_extend_menu(Textend_rec* /*extension*/) {}
    virtual void set_check_button() {}
    virtual void free_form() {}
    virtual void init_form() {}
    virtual void refresh_buttons(int state);
    virtual void state_changed(int /*state*/) {}
    virtual void init_state();
    virtual void show_extend_buttons(bool hide);
    virtual void set_font_size();
    virtual bool check_control(QWidget* /*control*/) { return true; }
    virtual void free_extend();
    virtual void get_var_value(const QString& name, bool& found, QString& value);
    virtual void read_program_data();
    virtual void create_for_program(QWidget* owner, Tprogram_rec* program);
    virtual bool data_print();
    virtual bool data_query();
    virtual bool run_extend(const QString& extend_no);
    virtual void load_params();
    virtual void activate_form();
    virtual void main_closing() {}
    virtual void get_param_default(const QString& name, bool& found, QString& value);
    virtual void fill_parameters(rv::db::Params& parameters);
    virtual void fill_params(rv::db::Params& params);
    virtual void get_report_value(const QString& name, bool& found, QString& value);

    // Runs once the form is made: rights, the form's own build, the "open"
    // log row. Overriders call this first.
    virtual void FormCreate();
    // A form whose creation failed closes itself (and is freed) when shown.
    // Runs whenever the form is shown, and again when its program is chosen
    // while the form is open; program forms may add to it.
    virtual void FormShow();
    // The close request: refused while unsaved, else the form is hidden, or
    // freed with force_close or Ctrl held. False when refused.
    bool FormClose();
    // The form is in an editing state and the user may change its data: its
    // close is refused. A form that only works on its rows in place, with
    // nothing for the toolbar to save, answers false.
    virtual bool unsaved_edits() const { return edit_state < es_browse && (can_insert || can_edit || can_delete); }

    // --- lookups ----------------------------------------------------------------
    void free_selects();
    // The form's own definition for the field, else the session's global one.
    Tselect_rec* find_select(const QString& field, const QString& table);

    // --- extensions, parameters, local variables --------------------------
    Textend_rec* find_extend(const QString& extend_no) const;
    Textend_rec* get_extend(const QString& extend_no);
    Tparam_rec* find_param(const QString& name, const QString& extend_no) const;
    Tparam_rec* find_user_param(const QString& name, const QString& extend_no, const QString& opr) const;
    Tparam_rec* get_param(const QString& name, const QString& extend_no, bool from_program);
    void load_local_vars(const QString& sql);
    void load_qmsma_vars();
    void load_cmsac_vars();

    // The form's share of a key (after the main window's): F1 opens the
    // form's help page, Ctrl+P clicks the print button when it is enabled.
    // True when the key was used. The main window passes every key of its
    // own here, so the keys work wherever the focus is.
    bool child_key(int key, Qt::KeyboardModifiers modifiers);

    // The help file of the form: exe_path + "help/" + caption + ".htm".
    QString help_file() const;
    void show_help();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // A toolbar control of the host by object name; nullptr when none.
    QWidget* toolbar_control(const QString& name) const;
    QAbstractButton* toolbar_button(const QString& name) const;

private:
    void fill_by_name(rv::db::Params& params);
    void release_lists();
};

// Stores edit_state and calls state_changed.
void set_edit_state(TF_child* form, int state);
// Stores button_state and calls refresh_buttons.
void set_button_state(TF_child* form, int state);

// Sets the session clock from the computer's clock.
void child_sync_clock();
// Moves the session clock on by the time that really passed since it was
// last set, so that it shows the time as it runs (milliseconds included).
// A value set from elsewhere since then is taken as the new starting point.
void advance_session_clock();
