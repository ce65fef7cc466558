#pragma once
// Four small data forms that change what a data form may do rather than how
// it is laid out:
//
//   TF_report  a report program: the grid fills the form, every extension
//              of the program is known, those marked "init" run before the
//              form is built; open range bounds as parameter defaults
//   TF_print   a data form without insert, edit and delete rights
//   TF_query   a query-only window over table "01" whose parameters come
//              from the opening form's master row; its place is remembered
//   TF_check   the check dialog "审核": a second program's record in an edit
//              panel, or only the memo of the check
//
// TF_report, TF_print and TF_query are registered at start; TF_check is
// made by the checking directly.

#include "dataform/check_flows.h"
#include "dataform/dbchild.h"

class QEventLoop;
class QFrame;
class QPushButton;
class QTabWidget;

namespace rv {
class DataMemo;
}

class TF_report : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_report(QWidget* owner = nullptr);

    void bind_table_components(Ttable_property_rec* table) override;
    void load_extend() override;
    void init_form() override;
    void FormCreate() override;
    void get_param_default(const QString& name, bool& found, QString& value) override;
};

class TF_print : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_print(QWidget* owner = nullptr);

    void load_user_purview() override;
};

class TF_query : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_query(QWidget* owner = nullptr);

    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    void bind_table_components(Ttable_property_rec* table) override;
    bool data_query() override;
    // The window leaves the main window's toolbar and extension list alone.
    void refresh_buttons(int /*state*/) override {}
    void show_extend_buttons(bool /*hide*/) override {}
    void free_extend() override {}

    void FormShow_query();
    void FormCloseQuery();
    // The close rule, then the place is written back; false when refused.
    bool FormClose_query();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString place_key(const char* what) const;
};

class TF_check : public TF_dbchild {
    Q_OBJECT
public:
    // With a program the dialog is that program's data form (owned by the
    // calling form); without one it builds nothing.
    TF_check(TF_dbchild* owner, Tcheck_property_rec* check, Tprogram_rec* program_rec);

    QFrame* Panel1 = nullptr;
    QPushButton* bt_OK = nullptr;
    QPushButton* btn_cancel = nullptr;
    QTabWidget* pctrl_main = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QFrame* pnl_M = nullptr;
    rv::DataMemo* dbedt_memo = nullptr;

    // 1 after OK, 2 after Cancel, 0 when closed otherwise.
    int modal_result = 0;
    Tcheck_property_rec* check_rec = nullptr;
    Ttable_property_rec* check_table = nullptr; // the audited table of the owner form

    // Shows the dialog and waits until it closes; the modal result.
    int exec();

    void bind_table_components(Ttable_property_rec* table) override;
    void open_table(Ttable_property_rec* table) override;
    void FormShow_check();
    void bt_OKClick();
    void btn_cancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QEventLoop* m_loop = nullptr;
};

extern const char* const report_form_classes[3];
