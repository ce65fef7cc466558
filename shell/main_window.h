#pragma once
// TF_main, the main window (single instance F_main): the document toolbar
// that drives the program form on the active page, the page control of open
// program forms, the program menus and the fixed menu, the status bar with the
// session clock and the text commands of scripts, and the session loading
// when it is first shown. It hosts the program forms (TChild_host) and
// receives the text commands (rv::TextCommandSink).
//
// The start-up creates it through the main-window factory that
// install_main_window registers.

#include "shell/child.h"
#include "shell/menu.h"
#include "shell/records.h"
#include "shell/session_lists.h"
#include "shell/status.h"
#include "shell/toolbar.h"

#include "core/db_helpers.h"

#include "platform/sys/text_commands.h"
#include "platform/ui/enter_as_tab.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QStackedLayout;
class QTabWidget;

// What the main window calls on the navigation panel while the toolbar drives
// the internal mail. The navigation panel implements it.
class Tnavigate_mail_ops {
public:
    virtual ~Tnavigate_mail_ops() = default;
    virtual void mail_new() = 0;
    virtual void mail_reply() = 0;
    virtual void mail_delete() = 0;
    virtual void mail_send_receive(const QString& argument) = 0;
    virtual void mail_favourite() = 0;
};

// Makes the navigation panel (parent: the main window's left panel). The
// navigation panel registers it; without one no panel is made.
using Tnavigate_factory = std::function<QWidget*(QWidget* parent)>;
void set_navigate_factory(Tnavigate_factory factory);
// Shows the upgrade dialog modally (owner: the main window). The upgrade
// registers it; without one the menu entry does nothing.
using Tupgrade_dialog = std::function<void(QWidget* owner)>;
void set_upgrade_dialog(Tupgrade_dialog dialog);

class Tdata_form_ops;

class TF_main : public QMainWindow, public TChild_host, public rv::TextCommandSink {
    Q_OBJECT
public:
    explicit TF_main(QWidget* parent = nullptr);
    ~TF_main() override;

    // --- controls ----------------------------------------------------------------
    Tmain_toolbar* tb_main = nullptr;
    QTabWidget* pg_main = nullptr;
    QWidget* pnl_left = nullptr;
    Tmain_status* sttb_m = nullptr;
    QMenuBar* m_main = nullptr;
    QPointer<QWidget> F_navigate;
    // The Enter-as-Tab switch the data form sets; the save button clears it.
    rv::EnterAsTab* DosMove1 = nullptr; // owned by the window

    // Fixed menu entries.
    QMenu* mi_about = nullptr;      // "关于", tag 99
    QAction* mi_help = nullptr;     // "帮助", 9906
    QAction* mi_support = nullptr;  // "支助", 9907
    QAction* mi_update = nullptr;   // "升级", 9909
    QAction* mi_settings = nullptr; // "设置", 9908
    QAction* mi_save_columns = nullptr; // "保存栏位顺序", 9904
    QAction* mi_exit = nullptr;     // "退出", 9901

    // --- state -----------------------------------------------------------------
    int mail_mode = 0;
    bool mail_page = false;
    std::unique_ptr<QStringList> association_results;
    QDateTime open_time;
    std::unique_ptr<Tprogram_list> program_list;
    std::unique_ptr<TSession_lists> lists;
    std::unique_ptr<QStringList> sys_data;
    QString sys_data_no; // the system number the settings belong to
    // Set once the session was loaded (the first show runs the loading).
    bool session_loaded = false;

    // --- start-up loading ----------------------------------------------------------
    void FormShow();
    void load_programs();
    void load_round_rules();
    void load_system_settings();
    void load_sums();
    void free_programs();
    Tprogram_rec* find_program(const QString& program_no) const;
    Tprogram_rec* get_program(const QString& program_no);
    void dock_navigate();

    // --- programs and pages --------------------------------------------------------
    void open_program(Tprogram_rec* program);
    void open_program_safe(Tprogram_rec* program, QAction* item);
    void M_Menuclick(QAction* item);
    bool can_open_program(const QString& program_no) const;
    int visible_page_count() const;
    void close_children();
    void pg_mainChange(int index);
    void M_assitemClick(QAction* item);
    // The program form on the active page (its first control), or nullptr.
    TF_child* active_page_form() const;
    // The same, only when the active page holds exactly that one control.
    TF_child* active_single_form() const;
    // The page of a form (-1 when none).
    int page_of(TF_child* form) const;

    // --- toolbar ---------------------------------------------------------------------
    void bt_insertClick();
    void bt_editClick();
    void bt_deleteClick();
    void bt_saveClick();
    void bt_cancelClick();
    void bt_queryClick();
    void bt_refreshClick();
    void bt_checkClick();
    void bt_printClick();
    void bt_extendClick(const QString& extend_no);
    void bt_exitClick();
    // With no page on view (the last one closed, or an opening stopped):
    // the program buttons off and the navigation map shown again.
    void show_without_pages();
    void set_mail_mode(bool on);
    void set_mail_page(bool on);
    void open_splitter();
    void close_splitter();
    bool splitter_open() const { return m_splitter_open; }
    // The main window's share of a key that reaches it from any control:
    // true when the key is used up here.
    bool handle_key(int key, Qt::KeyboardModifiers modifiers);

    // --- status bar, clock, text commands -------------------------------------------
    bool sync_clock() { return sttb_m->sync_clock(); }
    void show_clock() { sttb_m->show_clock(); }
    void show_user_status() { sttb_m->show_user_status(); }
    void show_progress(bool main_on, int main_value, bool child_on, int child_value)
    {
        sttb_m->show_progress(main_on, main_value, child_on, child_value);
    }
    void clear_status_message() { sttb_m->clear_status_message(); }
    void set_mail_alert(bool on) { sttb_m->set_mail_alert(on); }
    // The text commands of scripts: a text (WM_COPYDATA) and a number
    // (WM_USER+1).
    void ipc_text(const QString& text) { sttb_m->command_text(text); }
    void ipc_number(qint64 value) { sttb_m->command_number(value); }
    void text(const QString& text) override { ipc_text(text); }
    void number(qint64 value) override { ipc_number(value); }

    // --- fixed menu ------------------------------------------------------------------
    void show_help_dialog();
    void show_support_dialog();
    void show_settings_dialog();
    // Keeps the grid layouts of the data form on the active page.
    void save_column_layouts();
    void show_upgrade_dialog();

    // --- TChild_host ------------------------------------------------------------------
    QWidget* child_toolbar() override { return tb_main; }
    QSize child_client_size() override;
    bool child_page_only_visible(TF_child* form) override;
    void child_hidden(TF_child* form) override;
    void child_freed(TF_child* form) override;
    // Activates the page on view after the form gone closed.
    void show_current_page_again(TF_child* gone);

    // The exit dialog; tests replace it (the result of TF_exit).
    std::function<int(QWidget* owner)> exit_dialog;

    // Closing the window goes through every program form's close guard
    // first: the first form holding unsaved edits is brought into view, the
    // user is told, and false is returned (nothing closes then).
    bool forms_may_close();
    // A termination signal: every form's unsaved edits are cancelled, so the
    // close goes on without asking.
    void drop_unsaved_edits();
    // Set for a close that must not be held up by the guard (for example on
    // a termination signal).
    bool unconditional_close = false;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_fixed_menu();
    // Clears the status the active form wrote (record position, audit text)
    // when that form closes.
    void clear_form_status(TF_child* form);
    void close_main(); // the close itself: children, lists, the logout row
    // Runs a toolbar command, showing the text of any error it raises. A
    // command that uses the database first has the connections the server
    // dropped attached again (session_attached); while the server does not
    // answer it does not run.
    void guarded(const std::function<void()>& command, bool uses_database = true);
    // The session's connections that the server no longer answers for are
    // attached again (a loss not told yet is told then); false, after
    // telling the user, when the server does not answer.
    bool session_attached();
    Tdata_form_ops* editing_target(void (Tnavigate_mail_ops::*mail_command)(), TF_child*& form);
    bool run_editing_command(TF_child* form, Tdata_form_ops* ops, int state, const std::function<bool()>& command,
                             bool cancel_on_refusal);
    void refuse_in_mail_mode();
    // Makes the page current without the page change's activation of its
    // form, for the callers that activate the form themselves.
    void set_current_page(int index);

    QList<TF_child*> m_open_forms;
    QStackedLayout* m_body = nullptr;
    bool m_splitter_open = false;
    bool m_splitter_hidden = false;
    bool m_closing_done = false;
    bool m_children_closed = false;
    // The key press last taken by the shortcut handling, until its release:
    // a box it opened takes the focus, and once the box is gone the same
    // press passes on up the parents of the control it was taken at.
    struct Ttaken_key {
        const QEvent* event = nullptr;
        QPointer<QWidget> at;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp = 0;
    } m_taken_key;
    bool m_activating = false;
};

// The single main window; nullptr while there is none.
extern TF_main* F_main;
// Every program form that exists (shown or hidden), in creation order; the
// index of a form is the index of its page. nullptr while there is no main
// window.
extern QList<TF_child*>* open_forms;

// Registers the main window with the start-up: the start-up then creates a
// TF_main where it would show its plain window.
void install_main_window();

// Starts the program again, without arguments, when the exit dialog asked for
// it ("退出系统用其它用户登陆"). The new process begins with the updater,
// which opens the same database files, so this runs once this process has let
// go of them: after the start-up returned (program_main's caller). True when
// a start was due.
bool run_pending_restart();
// Marks the restart as due and takes the running program's file while the
// application object still exists (run_pending_restart runs after it is gone).
void schedule_restart();
bool restart_pending();
