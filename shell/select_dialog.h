#pragma once
// TF_select: the selection dialog "选择窗体" of a lookup. The caller runs the
// lookup beforehand and hands in its result; the dialog only shows and
// collects. By the definition's kind it shows one page:
//    0, 5  the rows of the dataset, filtered by the text typed into its
//          filter box (5: several values joined into one text);
//    1     a calendar;
//    2     a text editor.
// It ends with
//    1  a value was chosen: sel_text holds it (kind 0 without multi-pick:
//       the dataset is positioned on the chosen row); with two or more rows
//       chosen, multi_select_recnos holds their record numbers;
//   -1  "清除": sel_text emptied;
//    2  closed any other way: nothing changed.

#include <QDialog>
#include <QList>
#include <QString>

class QCalendarWidget;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
struct Tselect_rec;

namespace rv {
class Dataset;
}

class TF_select : public QDialog {
    Q_OBJECT
public:
    TF_select(QWidget* owner, const QString& filter_text, Tselect_rec* definition, rv::Dataset* dataset);
    ~TF_select() override;

    // The widgets by their form names.
    QPushButton* bt_ok = nullptr;
    QPushButton* bt_cancel = nullptr; // "清除"
    QPushButton* bt_close = nullptr;
    QPushButton* btn_save = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QLineEdit* edt_filter = nullptr;
    QTableWidget* dgrid_m = nullptr;
    QCalendarWidget* MonthCalendar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QLineEdit* filter_edit() const { return edt_filter; }
    QTableWidget* grid() const { return dgrid_m; }
    int result_code() const { return m_result; }

    // "确定": takes the value and closes with 1 (stays open with the warning
    // when several rows are to be chosen from a sorted grid).
    void bt_okClick();
    // "清除": -1, the text emptied.
    void bt_cancelClick();
    // "关闭": 2.
    void bt_closeClick();
    // "保存设置": every column width above 45 under "Width".
    void btn_saveClick();
    // The filter box's key release (key: a Qt key code).
    void edt_filterKeyUp(int key);
    // Sorts the grid by a column (-1: unsorted), as a click on its header does.
    void sort_by(int column);
    // Selects the grid rows of these record numbers, in this order.
    void select_records(const QList<int>& rec_nos);
    // Kept for older callers: choose and clear.
    void choose() { bt_okClick(); }
    void clear_value() { bt_cancelClick(); }

    // The file of the stored sizes: ini/select_width.ini under the program.
    static QString width_file();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Esc and the window's close box: 2.
    void reject() override;

private:
    void build_columns();
    void fill_grid();
    void apply_filter();
    void watch_keys(QWidget* root);
    bool key_pressed(QObject* watched, QKeyEvent* key);
    int row_of_rec(int rec_no) const;
    int rec_of_row(int row) const;
    QString key_prefix() const;

    Tselect_rec* m_def;
    rv::Dataset* m_dataset;
    int m_result = 2;
    int m_sort_column = -1;
    bool m_sort_descending = false;
    bool m_store_size = false;
    bool m_showing = false;
    QString m_clicked_text;
    QList<int> m_columns;       // dataset field index of each grid column
    QList<int> m_selection;     // record numbers in the order they were selected
};
