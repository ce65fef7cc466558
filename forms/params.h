#pragma once
// TF_params: the query-parameter dialog of a data form. In query mode
// (extension "00") it asks for the form's query parameters, the audit status,
// today/mine filters, custom conditions and orders, saved queries, custom
// columns and a summary method, turns them into the where and order texts
// of the form's tables (every value bound, never spliced) and reopens them.
// In parameter mode (any other extension) it only fills the caller's
// parameters. It is a modal dialog, or a page of a form when docked.

#include "dataform/safe_condition.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class TF_dbchild;
class TF_param_sql;
struct Tcheck_property_rec;
struct Tparam_rec;
struct Ttable_property_rec;
namespace rv {
class ClientDataset;
class Provider;
class SqlQuery;
namespace db {
class Params;
}
} // namespace rv

class TF_params : public QDialog {
    Q_OBJECT
public:
    TF_params(QWidget* owner, const QString& extend_no, rv::db::Params* params, TF_dbchild* form);
    ~TF_params() override;

    // The dialog the saved-query list reaches (the last one created).
    static TF_params* current();

    // Shows the dialog modally: 1 after a successful OK, -1 otherwise.
    int run();
    // Makes the dialog a page inside a container (the query tab of an
    // extension form) instead of a window.
    void dock_into(QWidget* page);

    // --- state ---------------------------------------------------------------------
    TF_dbchild* form = nullptr;
    rv::db::Params* params = nullptr;
    QString extend_no;
    int result_code = -1;
    Ttable_property_rec* t1 = nullptr;
    bool columns_changed = false;
    // The multi-value selection's condition and its bound values.
    QString msel_condition, msel_key;
    std::vector<std::pair<QString, QVariant>> msel_binds;
    // Caption maps of the custom conditions (master, detail) and the
    // caption-to-field maps of the quick-parameter set-up.
    Tcaption_map master_columns, detail_columns;
    QHash<QString, QString> master_fields, detail_fields;
    bool query_mode() const { return extend_no == QLatin1String("00"); }

    // --- components ------------------------------------------------------------------
    QTabWidget* pgctrl_client = nullptr;
    QWidget* tbs_query = nullptr;
    QTableWidget* Sgrid_query = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* tbs_fgroup = nullptr;
    QTabWidget* pgctrl_fgroup = nullptr;
    QPushButton* bt_OK = nullptr;
    QPushButton* bt_close = nullptr;
    QWidget* pnl_query = nullptr;
    QWidget* pnl_check = nullptr;
    QCheckBox* ck_default = nullptr;
    QComboBox* cmb_check = nullptr;
    QComboBox* cmb_check_status = nullptr;
    QLabel* lb_set = nullptr;
    QLineEdit* edt_record = nullptr;
    QCheckBox* ck_barcode = nullptr;
    QCheckBox* ck_cust_query = nullptr;
    QCheckBox* ck_check_now = nullptr;
    QCheckBox* ck_check_user = nullptr;
    QCheckBox* ck_show_now = nullptr;
    QCheckBox* ck_show_user = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cmb_group = nullptr;
    QCheckBox* ck_show_detail_all = nullptr;
    QWidget* pnl_values = nullptr;
    QPlainTextEdit* mem_values = nullptr;
    QPushButton* btn_save_values = nullptr;
    // page "自定查询"
    QComboBox* cmb_table = nullptr;
    QComboBox* cmb_field_M = nullptr;
    QComboBox* cmb_field_s = nullptr;
    QComboBox* cmb_opr_M = nullptr;
    QLineEdit* edt_value_M = nullptr;
    QComboBox* cmb_relation = nullptr;
    QPlainTextEdit* mm_where_M = nullptr;
    QPlainTextEdit* mm_where_s = nullptr;
    QComboBox* cmd_ord = nullptr;
    QCheckBox* ck_is_def = nullptr;
    QCheckBox* ck_show_self = nullptr;
    QPlainTextEdit* mm_order = nullptr;
    QMenu* P_param = nullptr;
    QMenu* p_order = nullptr;
    QMenu* p_sql = nullptr;
    // The saved queries of the program (Part of the saved-query list).
    rv::SqlQuery* ado_sql = nullptr;
    rv::Provider* prd_sql = nullptr;
    rv::ClientDataset* dbc_sql = nullptr;

    // --- handlers --------------------------------------------------------------------
    void FormShow();
    void bt_OKClick();
    void bt_closeClick();
    void cmb_checkSelect(int index);
    void Sgrid_queryDblClick(int row, bool ctrl);
    void btn_save_valuesClick();
    // F1 in the value list: the scan query adds the scanned codes' part for
    // the parameter. False when there is no scan-query rule.
    bool open_scan_query();
    void lb_setClick();
    // custom conditions and orders
    void cmb_tableChange();
    void edt_value_MKeyPress();
    void cmb_opr_MSelect();
    void P_add_paramClick();
    void P_del_paramClick();
    void p_get_orderClick();
    void cmd_ordSelect();
    void p_save_orderClick();
    void CheckListBox1ClickCheck();
    bool save_custom_columns();
    // saved queries
    void open_saved_queries();
    void p_get_sqlClick();
    void p_save_sqlClick();
    void p_edit_sqlClick();

    // The grid's values into the parameter records.
    void take_grid_values();
    // False, after naming the parameter and the length, when a value is
    // longer than what receives it.
    bool check_value_lengths();
    // The caller's parameters from the grid (and the flow numbers).
    void fill_caller_params();
    // The grid row of a parameter name (full name, base name, base name
    // with suffix); -1 when none.
    int grid_row_of(const QString& name) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_ui();
    void fill_grid();
    void fill_check_panel();
    void build_custom_query();
    void build_fgroup_pages();
    bool quick_condition(Tparam_rec* rec, Tbind_sink& sink, QString& out, QString& error);
    bool run_query();
    void finish(int code);

    QList<Tcheck_property_rec*> check_items;
    Tcheck_property_rec* last_check = nullptr;
    int last_check_index = -1;
    Tparam_rec* values_param = nullptr;
    bool shown_once = false;
    bool docked = false;
};

// The quick-parameter condition of one parameter record (value list,
// user quick parameter on a text or numeric column), values bound through
// the sink. False with the message in error when a value is refused.
bool quick_param_condition(TF_dbchild* form, Tparam_rec* rec, Tbind_sink& sink, QString& out, QString& error);

// Registers TF_params as the data form's query dialog.
void install_query_dialog();
