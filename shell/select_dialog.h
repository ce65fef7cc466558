#pragma once
// TF_select: the selection dialog "选择窗体" of a lookup. It lists the rows of
// the lookup's dataset (filtered by the text typed into its filter box) and
// ends with
//    1  a row was chosen: the dataset is positioned on it;
//   -1  the user cleared the value;
//    0  cancelled.

#include <QDialog>
#include <QString>

class QLineEdit;
class QTableWidget;
struct Tselect_rec;

namespace rv {
class Dataset;
}

class TF_select : public QDialog {
    Q_OBJECT
public:
    TF_select(QWidget* owner, const QString& filter_text, Tselect_rec* definition, rv::Dataset* dataset);

    QLineEdit* filter_edit() const { return m_filter; }
    QTableWidget* grid() const { return m_grid; }

    // Chooses the grid's current row (ends with 1 when there is one).
    void choose();
    // Ends with -1: the value is to be cleared.
    void clear_value();

private:
    void apply_filter();
    void fill_grid();

    Tselect_rec* m_def;
    rv::Dataset* m_dataset;
    QLineEdit* m_filter = nullptr;
    QTableWidget* m_grid = nullptr;
};
