#pragma once
// TF_tempcarddata: imports punch records from time-clock files into
// C_tempcarddata with the layout of a clock kind (TF_carddata_format). Text
// files and spreadsheets are both read by the worker Tload_data; the form
// shows the file being read, the progress and the lines that could not be
// read, and its import button stops a running import.

#include "forms/load_data.h"

#include "shell/child.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace rv {
class IniFile;
}

class TF_tempcarddata : public TF_child {
    Q_OBJECT
public:
    explicit TF_tempcarddata(QWidget* owner = nullptr);
    ~TF_tempcarddata() override;

    QComboBox* cmb_machine_nm = nullptr;
    QPushButton* bt_open = nullptr;
    QPushButton* bt_load = nullptr;
    QPushButton* bt_close = nullptr;
    QLabel* lb_filename = nullptr;
    QProgressBar* pgb_bottom = nullptr;
    QPlainTextEdit* mem_bottom = nullptr;
    QPlainTextEdit* mem_top = nullptr;
    QListWidget* ltb_files = nullptr;

    // The selected kind's layout; fourteen 1s after showing, empty once the
    // form is closed.
    Tcard_layout layout;
    bool layout_loaded = false;
    QString last_file;
    std::unique_ptr<rv::IniFile> format_ini; // ini/carddata_format.ini

    // The running import, null when none.
    QPointer<Tload_data> worker;

    // The file dialog: (filter, start file) -> chosen files. Tests replace it.
    std::function<QStringList(const QString& filter, const QString& start)> choose_files;

    void FormShow() override;
    void init_form() override;
    void free_form() override;
    void main_closing() override;

    void load_layout(const QString& machine_nm);
    void bt_openClick();
    void bt_loadClick();
    void bt_closeClick();
    // Shows the chosen files in the list and keeps the first in cardata_path.
    void set_files(const QStringList& files);
    // Stops a running import and waits for it to end.
    void end_worker();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void worker_finished(Tload_data* finished);
    void worker_message(Tload_data* from, const QString& text, bool is_error);
    void refresh_kinds();
};

inline constexpr const char* tempcarddata_class = "TF_tempcarddata";
