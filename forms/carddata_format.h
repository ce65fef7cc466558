#pragma once
// TF_carddata_format: one layout per kind of time clock in
// C_CARDDATA_FORMAT. A text layout gives each part of a punch line (card
// number, year, month, day, hour, minute, clock number) as start and length;
// a spreadsheet layout gives each part's column. A sample file shows how its
// lines are cut.

#include "shell/child.h"

#include <QList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace rv {
class IniFile;
}

class TF_carddata_format : public TF_child {
    Q_OBJECT
public:
    explicit TF_carddata_format(QWidget* owner = nullptr);
    ~TF_carddata_format() override;

    QComboBox* cmb_machine_nm = nullptr;
    QSpinBox* edt_beg_line = nullptr;
    QPushButton* bt_open = nullptr;
    QPushButton* bt_save = nullptr;
    QPushButton* bt_delete = nullptr;
    QPushButton* bt_close = nullptr;
    QLabel* lb_filename = nullptr;
    QTabWidget* pgc_format = nullptr; // pages "文本格式" and "xls格式"
    // Text page: start and length of each part, in cut order.
    QSpinBox* edt_beg[7] = {};
    QSpinBox* edt_end[7] = {};
    // Spreadsheet page: each part's column, in cut order.
    QSpinBox* edt_col[7] = {};
    QPlainTextEdit* mem_top = nullptr;
    QTreeWidget* lv_bottom = nullptr;
    std::unique_ptr<rv::IniFile> format_ini; // ini/carddata_format.ini

    // The file dialog: start file -> chosen file. Tests replace it.
    std::function<QString(const QString& start)> choose_file;

    void FormShow() override;
    void init_form() override;
    void free_form() override;

    void load_kind(const QString& machine_nm);
    // The fourteen text values in cut order.
    QList<int> text_cut() const;
    void preview();
    void bt_openClick();
    void load_sample(const QString& path);
    void bt_saveClick();
    void bt_deleteClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_preview_on = true;
};

inline constexpr const char* carddata_format_class = "TF_carddata_format";
