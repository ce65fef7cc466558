#pragma once
// The barcode window TF_INPUT_BARCODE ("条码扫描") and the scan-query dialog
// TF_input_query ("扫描查询").
//
// A scanner types a code and Enter: the code is taken from the box at once
// and queued; queued codes are applied one at a time on the user-interface
// thread, and wait while the edit panel asks the user. So no code is lost or
// applied twice, and no other thread touches a widget.

#include "dataform/barcode.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TF_dbchild;
struct TField_property_rec;

class TF_INPUT_BARCODE : public QWidget, public Tbarcode_window {
    Q_OBJECT
public:
    explicit TF_INPUT_BARCODE(QWidget* owner = nullptr);
    ~TF_INPUT_BARCODE() override;

    // --- components ------------------------------------------------------------------
    QWidget* PNL_TOP = nullptr;
    QLineEdit* edt_input = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lb_num = nullptr;
    QPlainTextEdit* mem_input = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* status_panels[5] = {};
    QWidget* pnl_edit = nullptr;
    QWidget* lay_bottom = nullptr;
    QPushButton* btn_input = nullptr;

    // --- state -------------------------------------------------------------------------
    QPointer<TF_dbchild> owner_form;
    Tbar_rec* rule = nullptr;
    QString last_code;
    bool busy = false;
    QStringList queue; // codes taken from the box, waiting their turn
    QString save_id, cancel_id, batch_id;
    struct Tedit_entry {
        QWidget* edit = nullptr;
        int part = -1; // change kind 1: the part index
        TField_property_rec* field = nullptr;
    };
    std::vector<Tedit_entry> edits;
    QWidget* first_edit = nullptr;
    QList<QWidget*> entry_panels;
    Tbar_rec* panel_rule = nullptr; // the rule the panel was built for

    // --- Tbarcode_window ------------------------------------------------------------
    void open_for(TF_dbchild* form, Tbar_rec* rule) override;
    void show_edit_panel(const QString& message) override;

    void set_owner(TF_dbchild* form);
    void set_rule(Tbar_rec* rule);
    // Enter in the scan box: the code joins the queue.
    void edt_inputKeyPress();
    // Runs queued codes until the queue is empty or the edit panel waits.
    void run_queue();
    // One code, as the scanner gave it.
    void handle_code(const QString& text);
    void btn_inputClick();
    void reset_scan_field();
    void FormShow();

    // The counter text and the log lines (newest first).
    QString count_text() const;
    QStringList log_lines() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_code(const QString& code);
    void process_code(const QString& code);
    void log_result(const QString& code, const QString& message);
    void build_edit_panel();
    void reset();
    void read_control_codes();
    bool panel_open() const;
};

// The one barcode window of the program: made on first use.
TF_INPUT_BARCODE* barcode_window_instance();
void install_barcode_window();
void uninstall_barcode_window();

class TF_input_query : public QDialog {
    Q_OBJECT
public:
    TF_input_query(TF_dbchild* form, const QString& field_name, QStringList* result);
    QPlainTextEdit* mem_input = nullptr;
    QPushButton* btn_ok = nullptr;
    void btn_okClick();

private:
    TF_dbchild* m_form;
    QString m_field;
    QStringList* m_result;
};
