#pragma once
// TF_multi_select ("多选设置"): the user states ranges over a multi-select
// definition's table and lists of keys, previews the matching rows, unticks
// some and confirms; the definition then yields a condition selecting the
// ticked keys.
//
// The previewed rows live in the business database's global temporary table
// RV_MSEL_TEMP (KEY_TABLE, KEY_VAL, SEL), whose rows belong to the
// connection that wrote them and last as long as it: the condition is a
// sub-select on that table, so the query using it must run on the same
// connection. The previewed rows are filed under the key table's name; OK
// files a copy of the ticked ones under a name of their own, which the
// condition reads, so that later previews leave it alone. Values are bound; the definition's table and columns are
// checked against the database's columns before any statement is built.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
struct Tmulti_select_rec;

class TF_multi_select : public QDialog {
    Q_OBJECT
public:
    TF_multi_select(QWidget* owner, Tmulti_select_rec* definition);

    // The result of OK: the condition (with ":RV_Mn" markers) and the values.
    QString condition;
    std::vector<std::pair<QString, QVariant>> condition_binds;
    int result_code = -1;

    QComboBox* cmb_rang_fields = nullptr;
    QLineEdit* edt_rang_field_value = nullptr;
    QComboBox* cmb_opr = nullptr;
    QListWidget* clb_rang_fields = nullptr;
    QLabel* lb_key_field_nm = nullptr;
    QPlainTextEdit* mem_key_field = nullptr;
    QTableWidget* Dgrid_M = nullptr;
    QLabel* lb_count = nullptr;
    QCheckBox* ck_exclude = nullptr;
    QComboBox* cmb_select = nullptr;
    QPushButton* bt_refresh = nullptr;
    QPushButton* bt_OK = nullptr;
    QPushButton* bt_close = nullptr;

    void FormShow();
    void cmb_rang_fieldsChange();
    void edt_rang_field_valueKeyPress();
    void edt_rang_field_valueDblClick();
    bool bt_refreshClick();
    void cmb_selectChange(int index);
    void bt_OKClick();
    void bt_closeClick();

    // The definition names a table and columns the database has.
    bool definition_valid() const { return valid; }

private:
    struct Term {
        QString field, op, value;
    };
    void show_rows();
    bool check_definition();
    // False, after naming the column and its length, when the value is
    // longer than the text column holds.
    bool fits_column(const QString& column, const QString& caption, const QString& value) const;
    Tmulti_select_rec* def;
    QStringList show_fields;
    std::map<QString, int> text_lengths; // declared length of each text column, by upper-case name
    std::vector<std::vector<Term>> lines;
    bool new_line = false;
    bool valid = false;
    bool shown = false;
    QStringList row_keys;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
