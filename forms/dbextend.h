#pragma once
// Extension forms: batch work on the rows of a program's table.
//
//   TF_dbextend         query tab (the docked query dialog), browse tab with
//                       the rows to tick, information tab; "执行" runs the
//                       program's "init" extensions, the row extensions once
//                       per ticked row and the "free" extensions
//   TF_dbextend_prc     runs extension "00" through the procedure runner
//                       and closes without ever showing itself
//   TF_dbextend_copy    works on a copy of the rows ticked in the opening form
//   TF_dbextend_multi   a page per table; check boxes choose the tables
//   TF_dbextend_next    a wizard: each "执行" runs the current page's
//                       extensions and moves to the next page
//   TF_dbextend_import  F2 on the browse tab imports rows from a spreadsheet
//
// Without "跳过错误" a run is one transaction over every phase. With it each
// "init"/"free" run and each row is a transaction of its own, so a failed row
// leaves nothing half done; the failed rows are listed on the information
// tab with their number, key values and error.

#include "dataform/dbchild.h"

#include <QPointer>

#include <functional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TF_import;
class TF_params;

class TF_dbextend : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_dbextend(QWidget* owner = nullptr);
    ~TF_dbextend() override;

    // --- components ------------------------------------------------------------------
    QTabWidget* pg_main = nullptr;
    QWidget* TabSheet1 = nullptr; // 查询
    QWidget* TabSheet2 = nullptr; // 浏览
    QWidget* TabSheet3 = nullptr; // 信息
    QWidget* pnl_m = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* lb_record = nullptr;
    QLabel* lb_record_num = nullptr;
    QCheckBox* ck_ignore_error = nullptr;
    QProgressBar* pb_process = nullptr;
    QPushButton* btn_exec = nullptr;
    QPlainTextEdit* mm_rmk = nullptr;
    TF_params* query_dialog = nullptr;

    // The 1-based number of the row the row phase works on.
    int cur_row_no = 0;
    // OK in the docked query dialog runs data_query.
    bool query_on_ok = false;
    // The data form that opened this one (null when opened from the menu).
    QPointer<TF_dbchild> owner_form;

    // --- virtual operations ------------------------------------------------------------
    void create_for_program(QWidget* owner, Tprogram_rec* program) override;
    void load_extend() override;
    void free_extend() override {}
    void get_var_value(const QString& name, bool& found, QString& value) override;
    bool data_query() override;
    void get_param_default(const QString& name, bool& found, QString& value) override;
    void set_grid_data_options(Ttable_property_rec* table) override;
    void show_record_count(rv::Dataset* dataset) override;
    // 取消 takes back the rows and edits of the page, not the ticks.
    bool record_cancel() override;
    void bind_table_components(Ttable_property_rec* table) override;
    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    void FormCreate() override;
    // Runs the phases over the current table. With a name only the
    // extensions whose data give it that value take part (a row extension
    // without data always does). True when the run went through to its end.
    virtual bool execute_extend(const QString& name, const QString& value, bool ask);

    // --- handlers ----------------------------------------------------------------------
    virtual void btn_execClick();
    void FormCloseQuery();
    bool FormClose_extend();
    // Its edit state only lets the grids edit in place: nothing waits for a
    // save, so it never holds the program open.
    bool unsaved_edits() const override { return false; }
    // The rows are ticked in the grid itself, which edits in place.
    bool sel_edits_in_place() const override { return true; }

    // The rows the row phase would work on: ticked, or every row without a
    // selection column.
    int ticked_count();
    // Whether the current row of the table is ticked.
    static bool row_ticked(Ttable_property_rec* table);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Sets up the query tab (docked dialog, or the query at once).
    void setup_query_tab();
    // The selection and result columns of the table's open dataset.
    void bind_sel_fields(Ttable_property_rec* table);

private:
    void apply_place();
    QString place_key(const char* what) const;
    bool passes(Textend_rec* ext, const QString& name, const QString& value) const;
    // One "init" or "free" extension.
    void run_phase_ext(Textend_rec* ext);
    void run_phase(const QString& phase, const QString& name, const QString& value, bool skip);
    void run_row_phase(const QString& name, const QString& value, bool skip);
    void run_rows_prc(Textend_rec* ext, bool skip);
    void run_rows_sql(Textend_rec* ext, bool skip);
    void note_row(Ttable_property_rec* table, int row_no, const QString& text);
    // The results written into rows during a run of one transaction, put
    // back when the run is undone.
    std::vector<std::pair<rv::Bookmark, QVariant>> result_writes;
    void put_back_results();
    // No place stored for the window yet: it is centred at its first showing.
    bool centre_when_shown = false;
};

class TF_dbextend_prc : public TF_dbchild {
    Q_OBJECT
public:
    explicit TF_dbextend_prc(QWidget* owner = nullptr);
    // Runs extension "00" through the data form's procedure runner (which
    // asks or shows the parameter dialog); true when it succeeded.
    // Replaceable where nobody answers the dialogs.
    static std::function<bool(TF_dbchild&, Textend_rec*)>& prc_runner();
    void FormShow_prc();
    bool succeeded = false;

protected:
    void showEvent(QShowEvent* event) override;
};

class TF_dbextend_copy : public TF_dbextend {
    Q_OBJECT
public:
    explicit TF_dbextend_copy(QWidget* owner = nullptr);

    // The table that was current in the opening data form.
    Ttable_property_rec* source_table = nullptr;

    void create_for_program(QWidget* owner, Tprogram_rec* program) override;
    bool data_query() override;
    void load_params() override;
    void build_data_form() override;
    // The rows are the copy's own: there is nothing to read.
    void open_all_tables() override {}

private:
    void take_field_display(rv::ClientDataset* source);
};

class TF_dbextend_multi : public TF_dbextend {
    Q_OBJECT
public:
    explicit TF_dbextend_multi(QWidget* owner = nullptr);

    QWidget* pnl_check = nullptr;
    QTabWidget* pgctrl_M = nullptr;
    std::vector<QCheckBox*> table_checks;

    void open_all_tables() override;
    void bind_table_components(Ttable_property_rec* table) override;
    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
    virtual void create_table_checks();

    void FormShow_multi();
    void pgctrl_MChange();
    void CheckBox1Click(QCheckBox* box);
    // The page of a table; nullptr when none.
    QWidget* table_page(const QString& table_no) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shown_once = false;
};

class TF_dbextend_next : public TF_dbextend_multi {
    Q_OBJECT
public:
    explicit TF_dbextend_next(QWidget* owner = nullptr);

    bool data_query() override;
    void open_all_tables() override;
    void create_table_checks() override {}
    void btn_execClick() override;
};

class TF_dbextend_import : public TF_dbextend {
    Q_OBJECT
public:
    explicit TF_dbextend_import(QWidget* owner = nullptr);

    void child_key_hook(QKeyEvent* key) override;
    // Shows the import dialog modally; replaceable where nobody answers it.
    static std::function<void(TF_import&)>& import_exec();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

extern const char* const dbextend_form_classes[6];
