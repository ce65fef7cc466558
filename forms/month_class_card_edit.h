#pragma once
// "班次批量修改": sets the shift and the day kind of a range of days on every
// row of the shift calendar at once, with one pair of values for normal days,
// one for Sundays and one for public holidays. Rows whose audit status reads
// "Y" are left as they are.

#include <QDate>
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class TF_dbchild;

inline constexpr const char* month_class_card_edit_class = "TF_month_class_card_edit";

class TF_month_class_card_edit : public QDialog {
    Q_OBJECT
public:
    // The owner is kept when it is a data form; with any other owner the
    // dialog does nothing.
    explicit TF_month_class_card_edit(QWidget* owner = nullptr);

    TF_dbchild* owner_form = nullptr;

    QDateEdit* DateTimePicker1 = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    // Shift and kind of normal days (1, 2), Sundays (3, 4), holidays (5, 6).
    QComboBox* ComboBox[7] = {};
    QCheckBox* CheckBox[7] = {};
    QPushButton* bt_ok = nullptr;
    QPushButton* bt_close = nullptr;
    QStringList holiday_list;

    // Fills the pickers, the lists and the holidays from the owner's row.
    void FormShow();
    void bt_okClick();
    void bt_closeClick() { close(); }
    // Sets the range's days of the owner's current row.
    void process_row();
    // The value of a combo's selection: its text before the first blank, a
    // null value for an item without one (the empty item).
    static QVariant item_value(const QComboBox* combo);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_filled = false;
};
