#pragma once
// TF_report_set ("报表格式"): before a table of a data form is printed, the
// user picks the report format, grouping and order, or a report file of his
// own from the program's report folder, and prints as often as he likes.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;
class TF_dbchild;
struct Ttable_property_rec;

class TF_report_set : public QDialog {
    Q_OBJECT
public:
    TF_report_set(QWidget* owner, Ttable_property_rec* table, TF_dbchild* form);

    QComboBox* cmb_report_name = nullptr;
    QComboBox* cmb_group_style = nullptr;
    QComboBox* cmb_order_style = nullptr;
    QComboBox* cmb_report_other = nullptr;
    QPushButton* btn_open = nullptr;
    QPushButton* bt_print = nullptr;
    QPushButton* bt_cancel = nullptr;

    // name=value lines: reports (name=file), report queries, orders, groups.
    QStringList reports, report_queries, orders, groups;

    void FormShow();
    void FormClose();
    void cmb_report_nameChange();
    void btn_openClick();
    void bt_printClick();
    void bt_cancelClick() { close(); }

protected:
    void showEvent(QShowEvent* event) override;
    // Every way out (关闭, Esc, the window's close button) ends here, so the
    // own reports are remembered whichever the user takes.
    void done(int result) override;

private:
    void build_report_list();
    void fill_combos();
    QString other_list_file() const;

    Ttable_property_rec* m_table = nullptr;
    TF_dbchild* m_form = nullptr;
};

// Makes the data forms' print command open the chooser.
void install_report_set();
