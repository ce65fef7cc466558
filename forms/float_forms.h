#pragma once
// Floating sub-table editors: a stay-on-top window that edits the rows of
// another table of a data form belonging to the current row, the field it
// was opened from holding their total.
//   TF_float        the base window (buttons, keys, position per field)
//   TF_float_grid   borrows the sub-table's grid and totals one of its columns
//   TF_float_coptc  "订单分码明细": one box per size of the size run

#include "dataform/float_window.h"

#include "platform/value/value.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TF_dbchild;
struct TField_property_rec;
struct Ttable_property_rec;
namespace rv {
class ClientDataset;
class DataSource;
class EnterAsTab;
class Field;
} // namespace rv

// An exact decimal as a number text: "5.50" is "5.5", "5.00" is "5".
QString decimal_plain_text(const rv::Decimal& d);

class TF_float : public QWidget, public Tfloat_window {
    Q_OBJECT
public:
    TF_float(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table);
    ~TF_float() override;

    QFrame* pnl_client = nullptr;
    QFrame* pnl_bottom = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_delete = nullptr;
    rv::DataSource* dsr_m = nullptr;
    rv::EnterAsTab* DosMove1 = nullptr;

    TF_dbchild* owner_form() const { return owner; }
    TField_property_rec* field_rec() const { return field; }
    Ttable_property_rec* table_rec() const { return table; }

    // --- virtual operations, in slot order ------------------------------------------
    virtual void before_lookup(rv::Dataset* /*dataset*/) {}
    virtual void after_lookup(rv::Dataset* /*dataset*/) {}
    virtual void load_captions() {}
    // What the construction does beyond the widgets (the derived windows add theirs).
    virtual void create_for_field(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table);
    void owner_state_changed(int /*state*/) override {}
    virtual void spare1() {}
    void owner_record_edit(rv::Dataset* /*dataset*/) override {}
    virtual void spare2() {}

    void set_lookup_handler(Tlookup_handler handler, TF_dbchild* form) override;

    // --- published handlers ----------------------------------------------------------
    virtual void btn_saveClick();
    virtual void btn_deleteClick();
    virtual void FormShow();
    virtual void FormClose();
    void FormActivate();
    void FormDeactivate();
    // The window's keys; true when the key was used.
    bool child_key(int key, Qt::KeyboardModifiers modifiers);

protected:
    // The base window's save and delete check: false after the warning
    // "当前表不在编辑状态!" (the owner browses or another table is current).
    bool edit_state_check();
    int owner_state() const;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

    QPointer<TF_dbchild> owner;
    TField_property_rec* field = nullptr;
    Ttable_property_rec* table = nullptr;
    Tlookup_handler lookup_handler;
    QString position_key; // the field's number: the keys of its position
};

class TF_float_grid : public TF_float {
    Q_OBJECT
public:
    TF_float_grid(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table);
    ~TF_float_grid() override;

    void create_for_field(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table) override;
    void owner_state_changed(int state) override;
    // The total of the value column into the return field.
    void btn_saveClick() override;
    void btn_deleteClick() override;
    void FormClose() override;
    // Whether editing is on (buttons, navigator, grid) for the owner's state.
    void set_editing();
    // The exact sum of the value column over the sub-table's rows.
    rv::Decimal total() const;

    QWidget* grid = nullptr;
    QPointer<QWidget> grid_parent;
    rv::Field* value_field = nullptr;
    rv::Field* return_field = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void write_total(bool post_first);
    void give_grid_back();
    std::function<void(rv::Field&)> value_change_before; // the value field's own handler
    bool value_hooked = false;
    // The borrowed grid's own settings, given back with it.
    std::vector<bool> nav_visible_before;
    bool multi_select_before = false;
};

class TF_float_coptc : public TF_float {
    Q_OBJECT
public:
    TF_float_coptc(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table);

    void after_lookup(rv::Dataset* dataset) override;
    void load_captions() override;
    void create_for_field(TF_dbchild* owner, TField_property_rec* field, Ttable_property_rec* table) override;
    void btn_saveClick() override;
    void btn_deleteClick() override;
    void FormShow() override;
    void FormClose() override;
    void edt_210Change();
    void dsr_mDataChange();

    // The quantities of a dataset's rows into the boxes; by default the
    // sub-table's with its configured columns.
    void load_quantities();
    void load_quantities(rv::Dataset* dataset, rv::Field* size, rv::Field* qty);
    void write_quantities();

    // The box of a size in tenths (360 for 36, 365 for 36.5), or nullptr.
    QLineEdit* box(int tenths) const;
    QLabel* label(int tenths) const;
    // Every size in tenths, in box order (210, 215, ... 550; halves from 305).
    static std::vector<int> size_run();
    // "36" for 360, "36.5" for 365.
    static QString size_text(int tenths);
    // A size text in tenths; -1 when it is not a size of a tenth's precision.
    static int size_tenths(const QString& text);

    QLineEdit* edt_00 = nullptr;
    QCheckBox* ck_hide = nullptr;

    QString last_bill_type, last_bill_no, last_rec_id;
    rv::Field* bill_type_col = nullptr;
    rv::Field* bill_no_col = nullptr;
    rv::Field* rec_id_col = nullptr;
    rv::Field* size_col = nullptr;
    rv::Field* qty_col = nullptr;
    rv::Field* return_field = nullptr;
    bool no_return = false;
    TField_property_rec* series_field = nullptr;
    TField_property_rec* size_type_field = nullptr;
    TField_property_rec* size_field = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<int, QLineEdit*> boxes;
    std::map<int, QLabel*> labels;
    bool following = true;
};

// Registers the floating editor classes with the data form.
void install_float_forms();
void uninstall_float_forms();
