#pragma once
// TF_import ("数据导入"): loads rows into the current table of a data form
// from a workbook (.xls, .xlsx) through the form's own insert, edit and save,
// or hands a data exchange file (.xbt) to the form.
//
// The workbook itself is never changed: texts of the result column go into
// a copy "<name>_结果.xlsx" beside it.

#include "platform/sheet/child_workbook.h"
#include "platform/sys/long_step.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TF_dbchild;

// While it is up, the long steps it runs (reading the workbook, the rows
// going in) show in the dialog itself, where the user looks and where the
// stop can be clicked: the main window under it takes no clicks meanwhile,
// and its status bar shows them without the stop.
class TF_import : public QDialog, public rv::LongStepView {
    Q_OBJECT
public:
    TF_import(QWidget* owner, TF_dbchild* target);
    ~TF_import() override;

    // One row of the field map.
    struct Tfield_row {
        QString field_no, field_nm;
        bool can_where = false;
        QString can_import_edit;
        QString xls_column_nm;
        QVariant xls_column_id; // null: a constant (or nothing)
    };

    // --- components ------------------------------------------------------------------
    QTableWidget* dgrid_import = nullptr;
    QPlainTextEdit* mem_msg = nullptr;
    QPushButton* bt_open = nullptr;
    QPushButton* bt_import = nullptr;
    QPushButton* bt_close = nullptr;
    QSpinBox* edt_beg_line = nullptr;
    QSpinBox* sp_result_column = nullptr;
    QComboBox* cmb_type = nullptr;
    QCheckBox* ck_auto_save = nullptr;
    QCheckBox* ck_rang = nullptr;
    QSpinBox* edt_beg = nullptr;
    QSpinBox* edt_end = nullptr;
    QCheckBox* ck_all_sheet = nullptr;
    QSpinBox* edt_beg_sheet = nullptr;
    QCheckBox* ck_tran_per_no = nullptr;
    QLabel* lb_num = nullptr;
    // A long step of the dialog: what it does, how far, and its stop.
    QLabel* lb_step = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* bt_stop = nullptr;

    // --- state -----------------------------------------------------------------------
    TF_dbchild* target = nullptr;
    std::vector<Tfield_row> fields;
    QStringList column_list; // the header row's names, then "@页序"
    QString file_name;
    bool exchange = false; // the open file is a data exchange file
    // Read by a reader process of its own, in a long step whose stop ends
    // the reader.
    rv::sheet::ChildWorkbook workbook;
    bool has_keys = false;
    bool has_relations = false;
    // Texts written into result cells: sheet index (0-based) -> (row, column) -> text.
    std::map<int, std::map<std::pair<int, int>, QString>> results;
    // The copy holding the results, once written.
    QString result_file;
    int added = 0, modified = 0;
    // Rows posted and left to the user to save (automatic saving off).
    bool rows_left_unsaved = false;
    // The most message lines the memo lists in one import; the others are
    // counted, and the count closes the list.
    static constexpr int max_listed_notes = 300;
    int notes_listed = 0;
    qint64 notes_left_out = 0;
    // The import's long step, over all its sheets, with the rows done; its
    // stop ends the run after the row in hand (undone when it was being
    // saved).
    std::optional<rv::LongStep> run_step;
    bool importing = false;
    bool run_cancelled = false;
    // The rows an import puts into the grid stay in the client until they
    // are saved and the page let go: a run stops once it has raised the
    // client's memory by this much (every row already in stays, and the
    // user is told from which row on nothing came in). Saving the rows then
    // takes about as much again for a while; both together stay well under
    // half a gigabyte.
    static constexpr qint64 default_memory_limit = qint64(192) << 20;
    static qint64& memory_limit();
    bool run_out_of_memory = false;
    int stop_sheet = 0, stop_row = 0; // the first row the stopped run left out

    // Chooses the file to open: the file name, and whether the exchange
    // filter was chosen. Replaceable where no dialog can be shown.
    static std::function<QString(QWidget* parent, bool* exchange)>& choose_file();

    // --- published handlers ------------------------------------------------------------
    void FormShow();
    void FormClose();
    void bt_openClick();
    void bt_importClick();
    void bt_closeClick() { reject(); }
    void edt_beg_lineChange();
    void ck_rangClick();
    void ck_all_sheetClick();
    void dgrid_importDBTableView1xls_column_nmPropertiesChange(int row, const QString& text);

    // Opens a workbook (reads its columns and maps the fields) or takes an
    // exchange file; what bt_openClick does after the file dialog.
    bool open_file(const QString& path, bool as_exchange);
    // Imports one sheet (1-based number n, read from the workbook's sheet
    // index). False when the sheet could not be read (or its reading was
    // cancelled) or no sheet can be imported so: the pages stop there.
    bool import_sheet(int n, int index);

    void show_step(const QString& what, qint64 done, qint64 total, bool can_stop) override;
    void end_step() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // False when the reader could not read the header row.
    bool read_column_list();
    void map_fields();
    void fill_grid();
    // "打开文件:<name> 有误!" with the reader's reason.
    void open_failed();
    // "正在读取文件:<name>": the step of a reading outside an import.
    QString reading_text() const;
    // A line of the memo, or one more counted when enough are listed.
    void note(const QString& line);
    void close_notes();
    // The run's step told how far it is (rows done of total on sheet n, or
    // the sheet being read), its memory looked at every 50 ms; false once
    // the user stopped it or the memory bound was reached.
    bool keep_importing(qint64 done, qint64 total);
    // What the memo says of a run the user stopped: where it stopped.
    QString cancelled_at() const;
    int run_sheet = 0;
    int lb_row = 0;
    // The sheet row the import starts at (the range's first with 导入范围).
    int first_import_row() const;
    QSet<QString> result_texts;
    void end_run();
    QElapsedTimer run_clock;
    qint64 last_pump_ms = 0;
    qint64 run_start_resident = -1;
    // The client's memory before the file was opened (打开): the first run
    // after it counts from there, the rows 打开 read for it being part of
    // what the run holds; -1 once a run has counted from it.
    qint64 open_start_resident = -1;
    bool run_counts_opening = false;
    void write_result(int index, int row, const QString& text);
    bool write_result_copy();
    // After the rows: the target as the import found it (edit state
    // before), or, with rows left unsaved, editing with 保存 and 取消 offered.
    void settle_target(int state_before);
    // The cells of the sheet being imported: its imported rows in its mapped
    // columns. Read once the file is opened and the fields mapped, and read
    // again for an import only when it needs rows or columns this does not
    // hold, another sheet, or the file changed since.
    rv::sheet::Sheet current_sheet;
    int current_index = 0;
    int loaded_index = -1; // the sheet current_sheet holds; -1 none
    rv::sheet::SheetPart loaded_part;
    QString loaded_stamp; // the file's size and time when it was read
    QString file_stamp() const;
    // Reads the rows below the header in the mapped columns into
    // current_sheet and starts the range's last row at the sheet's last
    // row; false when the sheet cannot be read.
    bool load_rows();
    // The rows to import from sheet index in the mapped columns.
    rv::sheet::SheetPart import_part() const;
    bool shown_once = false;
};

// --- the texts a cell becomes in a field of a given edit mask ----------------------------

// "9999-99-99": a date written "yyyy-mm-dd"; "9999-99": a month "yyyy-mm";
// "9999": a time of day "hhmm". ok false when the text is no such value;
// other masks take the text as it is.
QString import_mask_text(const QString& mask, const QString& text, bool* ok, QString* what = nullptr);
