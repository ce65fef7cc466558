#pragma once
// The login dialog: the first window a user sees. In session mode the
// start-up shows it modally: choose a system, a user number, a business
// database and a factory, type the password and log in, or change the
// password. In connection-settings mode (the system or log database could not
// be reached) it is the program's only window and shows only its connection
// page, where the database server settings of sys.ini are tested and saved.
//
// A successful login leaves the session globals filled, the business
// connection open with the user number in its session context, the session id
// recorded and the login logged, and ends the dialog with Accepted ("Yes").

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QWidget;

namespace rv {
class StepBar;
}
namespace rv::db {
class Connection;
}

class TF_login : public QDialog {
    Q_OBJECT
public:
    explicit TF_login(QWidget* parent = nullptr);
    ~TF_login() override;

    // Shown first: a database user's missing rights found as the dialog
    // shows (before QDialog::exec's loop runs, which a done() then would
    // not end) end it at once.
    int exec() override;

    // Connection-settings mode: only the connection page, filled from the
    // configuration; Cancel does nothing, closing the window ends the program.
    void enter_connection_mode();
    bool connection_mode() const { return m_connection_mode; }

    // --- controls (object names as the handlers know them) ----------------
    QTabWidget* pgctrl_P = nullptr;
    QWidget* TabSheet1 = nullptr;      // "系统登陆"
    QWidget* TabSheet2 = nullptr;      // "连接设置"
    QStackedWidget* Pgctrl_M = nullptr;
    QWidget* page_login = nullptr;
    QWidget* page_change = nullptr;

    QComboBox* cmb_sys = nullptr;
    QComboBox* cmb_user_no = nullptr;
    QLineEdit* edt_user_nm = nullptr;
    QLineEdit* edt_password = nullptr;
    QCheckBox* ck_save_user_no = nullptr;
    QComboBox* cmb_databsae = nullptr;
    QComboBox* cmb_fact = nullptr;

    QLineEdit* edt_user_no1 = nullptr;
    QLineEdit* edt_user_nm1 = nullptr;
    QLineEdit* edt_password1 = nullptr;
    QLineEdit* edt_check_password = nullptr;

    QLineEdit* edt_server_ip = nullptr;
    QSpinBox* edt_server_port = nullptr;
    QLineEdit* edt_database_name = nullptr;
    QLineEdit* edt_dblogin_name = nullptr;
    QLineEdit* edt_dblogin_pwd = nullptr;
    QCheckBox* ck_has_jm = nullptr;

    QPushButton* bt_login = nullptr;
    QPushButton* bt_repassword = nullptr;
    QPushButton* bt_cancel = nullptr;
    QStatusBar* sttb_m = nullptr;
    QLabel* sttb_panel0 = nullptr;
    QLabel* sttb_panel1 = nullptr;
    // What the dialog waits for (the database server's answer), shown
    // while it waits; 取消 then stops the wait.
    rv::StepBar* step_bar = nullptr;

    // name=value entries behind cmb_sys and cmb_databsae, index-aligned.
    QStringList system_list;
    QStringList database_list;

    // --- handlers ------------------------------------------------------------
    void FormShow();
    void cmb_sysChange();
    void cmb_user_noChange();
    void cmb_databsaeChange();
    void edt_passwordEnter();
    void edt_check_passwordExit();
    void ck_has_jmClick();
    void pgctrl_PChange();
    void bt_loginClick();
    void bt_repasswordClick();
    void bt_cancelClick();

    // --- operations ------------------------------------------------------------
    bool check_password(bool to_change_it = false);
    bool connect_erp_db();
    void load_database_list();
    void load_user_list();
    void load_fact_list();
    void save_login_choices();
    void show_change_password();
    void save_new_password();
    void fill_conn_set();
    void save_conn_set();
    void test_conn_set();
    void align_labels();

    QString login_db_name;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void FormCreate();
    void FormClose();
    // Runs a handler; an unexpected failure is shown after call_prc_err, so
    // the dialog stays usable.
    template <class F>
    void guarded(F&& f);
    // The system, log and business connections a server that kept still
    // past the bound had closed are attached again before the next step;
    // false (after the message) while it still does not answer.
    bool attached_again();
    void open_help();
    // The database's user may not read one of its tables: said once, and
    // the login ends (true) rather than failing at every choice and page.
    bool rights_refused(rv::db::Connection& connection);

    QString checked_password;
    bool m_rights_refused = false;
    bool m_looping = false;
    bool m_connection_mode = false;
    QList<QPair<QLabel*, QWidget*>> m_label_pairs;
};
