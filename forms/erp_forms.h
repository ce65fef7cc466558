#pragma once
// The forms named after the main tables of the business database. Each is a
// layout class with, at most, a few business rules on top; the program
// metadata names them like any other form class. The design-time containers
// they add (page controls, top strips) are found by name by the metadata,
// which places edit controls into them.

#include "forms/multi_forms.h"
#include "forms/one_forms.h"

#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <exception>

#include <utility>
#include <vector>

class QFrame;
class QSpinBox;
class QSplitter;
class QTabWidget;

// One-row tables and master files on the one-table grid layout.
class TF_CMSMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSMA(QWidget* owner = nullptr);
    // After a successful save the session takes the new common parameters.
    bool record_save(bool show_messages) override;
};
class TF_CMSNA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSNA(QWidget* owner = nullptr);

private:
    // The edit panel drawn control by control, bound to dsr_M.
    void design_panel();
};
class TF_COPMH : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_COPMH(QWidget* owner = nullptr);

private:
    // The edit panel drawn control by control, bound to dsr_M.
    void design_panel();
};
class TF_COPMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_COPMA(QWidget* owner = nullptr);
    // The code kind of the common parameters ("2": codes are generated).
    QString code_type;
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_MPSMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_MPSMA(QWidget* owner = nullptr);

private:
    // The edit panel drawn control by control, bound to dsr_M.
    void design_panel();
};
class TF_PURMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_PURMA(QWidget* owner = nullptr);
    // The code kind of the common parameters ("2": codes are generated).
    QString code_type;
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_QMSMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_QMSMA(QWidget* owner = nullptr);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    // The switching rules' counts; not data-aware (see spin_columns).
    QSpinBox *SpinEdit1 = nullptr, *SpinEdit5 = nullptr, *SpinEdit6 = nullptr, *SpinEdit7 = nullptr,
             *SpinEdit8 = nullptr, *SpinEdit9 = nullptr, *SpinEdit10 = nullptr, *SpinEdit11 = nullptr,
             *SpinEdit12 = nullptr, *SpinEdit13 = nullptr;

    // Each spin edit with the column it holds.
    std::vector<std::pair<QSpinBox*, const char*>> spin_columns() const;
    // The spin edits from the current row's columns.
    void load_spin_edits();

    void FormShow() override;
    void data_refresh() override;
    bool record_save(bool show_messages) override;
    bool record_cancel() override;
    void state_changed(int state) override;

private:
    void design_panel();
    // The spin edits take typing only while the row is modified or added.
    void set_spin_edits_writable();
};
class TF_MPSTB : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_MPSTB(QWidget* owner = nullptr);
};
class TF_CMSMQ : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSMQ(QWidget* owner = nullptr);
    // After a successful save of the bill types the session reloads them.
    bool record_save(bool show_messages) override;
};
class TF_CMSMV : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSMV(QWidget* owner = nullptr);
    // The code kind of the common parameters ("2": codes are generated).
    QString code_type;
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_CMSAC : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSAC(QWidget* owner = nullptr);
    // Lists the parameters of the program form that was active before.
    void activate_form() override;
    void open_table(Ttable_property_rec* table) override;
    // After a successful save the rows become the running session's global
    // parameters and local variables.
    bool record_save(bool show_messages) override;

private:
    void push_params();
};
class TF_BOMMR : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_BOMMR(QWidget* owner = nullptr);
    // The code kind of materials; the code is given when the row is checked.
    QString code_type;
    void init_form() override;
    bool run_check_begin(Tcheck_property_rec* flow) override;
};

// Documents on the master/detail page layout.
class TF_BOMMC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_BOMMC(QWidget* owner = nullptr);
};
class TF_COPTC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_COPTC(QWidget* owner = nullptr);
};
class TF_ACRTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_ACRTA(QWidget* owner = nullptr);
    // The dates and rebate of the payment condition follow the condition
    // and the bill date (erp_finance.cpp).
    void init_form() override;
    void on_calculate_field_change(TField_property_rec* source) override;
};
class TF_COPTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_COPTA(QWidget* owner = nullptr);
};
class TF_COPTG : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_COPTG(QWidget* owner = nullptr);
    // Delivery inspection switches its audit flow (erp_inspect.cpp).
    void FormShow() override;
};
class TF_COPTI : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_COPTI(QWidget* owner = nullptr);
};
class TF_PURTC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_PURTC(QWidget* owner = nullptr);

    // "qty1:n", "qty2:n", "size:n" ... read the n-th row of the size run.
    void get_report_value(const QString& name, bool& found, QString& value) override;
};
class TF_PURTG : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_PURTG(QWidget* owner = nullptr);
    // Receipt inspection switches its audit flow (erp_inspect.cpp).
    void FormShow() override;
};
class TF_PURTI : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_PURTI(QWidget* owner = nullptr);
};
class TF_MOCTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MOCTA(QWidget* owner = nullptr);

    // "qty1:n", "qty2:n", "size:n" ... read the n-th row of the size run.
    void get_report_value(const QString& name, bool& found, QString& value) override;
};
class TF_MOCTR : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MOCTR(QWidget* owner = nullptr);

    // "qty1:n", "qty2:n", "size:n" ... read the n-th row of the size run.
    void get_report_value(const QString& name, bool& found, QString& value) override;

private:
    // The report run in which the missing BOM version was last reported.
    quint64 bom_ver_warned_run = 0;
};
class TF_MOCTC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MOCTC(QWidget* owner = nullptr);
    // Issue inspection and the pre-issue variable switch its flows (erp_inspect.cpp).
    void FormShow() override;
};
class TF_SFCTB : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_SFCTB(QWidget* owner = nullptr);
    // Transfer inspection switches its flows; the price columns follow
    // "#money_from"; transfer kind "3" clears the row's quantities (erp_inspect.cpp).
    void init_form() override;
    void FormShow() override;
    void on_calculate_field_change(TField_property_rec* source) override;
};
class TF_INVMB : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_INVMB(QWidget* owner = nullptr);
    // The code kinds of items, their models (规格) and their colours.
    QString code_type, gg_type, color_type;
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
    // Extension "02" rebuilds the item's two description columns from its materials.
    bool open_program_form(Textend_rec* extension) override;
};
class TF_QMSTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_QMSTA(QWidget* owner = nullptr);
    // Results derived from the inspection figures (erp_inspect.cpp).
    void init_form() override;
    void FormShow() override;
    void on_calculate_field_change(TField_property_rec* source) override;
    bool record_save(bool show_messages) override;

    // "1": item and batch results are derived, not typed ("#JUD_TYPE").
    QString judge_type;
    // The inspection kind of the program's bill class.
    QString test_type;
};
class TF_MPSTE : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MPSTE(QWidget* owner = nullptr);

    // Every change of a detail row totals its quantity columns into tf031.
    void on_calculate_field_change(TField_property_rec* source) override;
};
class TF_ACPTC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_ACPTC(QWidget* owner = nullptr);
    // Converted amounts per row and in the header, totals at save, the
    // conversion fields switched by the accounting parameter (erp_finance.cpp).
    bool io_acc = false;
    void init_form() override;
    void FormShow() override;
    void on_calculate_field_change(TField_property_rec* source) override;
    bool show_float_form(rv::Field* field, Ttable_property_rec* table, bool force) override;
    bool record_save(bool show_messages) override;
};
class TF_ACRTC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_ACRTC(QWidget* owner = nullptr);
    // Converted amounts per row and in the header, totals at save, the
    // conversion fields switched by the accounting parameter (erp_finance.cpp).
    bool io_acc = false;
    void init_form() override;
    void FormShow() override;
    void on_calculate_field_change(TField_property_rec* source) override;
    bool show_float_form(rv::Field* field, Ttable_property_rec* table, bool force) override;
    bool record_save(bool show_messages) override;
};
class TF_ACTTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_ACTTA(QWidget* owner = nullptr);
    // Converted amounts per row and in the header, totals at save, the
    // conversion fields switched by the accounting parameter (erp_finance.cpp).
    bool io_acc = false;
    // The bill type gives the header its first amount (ta007) when set,
    // its second (ta008) when cleared.
    bool amount1_manual = false;
    void init_form() override;
    void FormShow() override;
    void on_calculate_field_change(TField_property_rec* source) override;
    bool show_float_form(rv::Field* field, Ttable_property_rec* table, bool force) override;
    bool record_save(bool show_messages) override;
    void bill_type_changed(TField_property_rec* type_field) override;
};
class TF_LRPTA_CHG : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_LRPTA_CHG(QWidget* owner = nullptr);
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_PURTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_PURTA(QWidget* owner = nullptr);
};
class TF_BOMMI : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_BOMMI(QWidget* owner = nullptr);
    // The code kind of the common parameters ("2": codes are generated).
    QString code_type;
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_ASTMB : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_ASTMB(QWidget* owner = nullptr);
    // The code kind of the common parameters ("2": codes are generated).
    QString code_type;
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};

// Master beside its edit panel, lines below.
class TF_ACPTA : public TF_two_ext2 {
    Q_OBJECT
public:
    explicit TF_ACPTA(QWidget* owner = nullptr);
    // The dates and rebate of the payment condition follow the condition
    // and the bill date (erp_finance.cpp).
    void init_form() override;
    void on_calculate_field_change(TField_property_rec* source) override;
};
class TF_MPSTA : public TF_two_ext2 {
    Q_OBJECT
public:
    explicit TF_MPSTA(QWidget* owner = nullptr);
};

// Change orders and the tree variant build on their document's form.
class TF_BOMMC_CHG : public TF_BOMMC {
    Q_OBJECT
public:
    explicit TF_BOMMC_CHG(QWidget* owner = nullptr);
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_COPTC_CHG : public TF_COPTC {
    Q_OBJECT
public:
    explicit TF_COPTC_CHG(QWidget* owner = nullptr);
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_PURTC_CHG : public TF_PURTC {
    Q_OBJECT
public:
    explicit TF_PURTC_CHG(QWidget* owner = nullptr);
    void init_form() override;
    void draw_form_values(std::vector<Tsave_write>& written) override;
};
class TF_BOMMC_TREE : public TF_BOMMC {
    Q_OBJECT
public:
    explicit TF_BOMMC_TREE(QWidget* owner = nullptr);

    // Tables "01" and "02" in the two left panels, the rest in pgctrl_D.
    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override;
};

// Every class name of the family with the caption its design gives it.
struct Terp_form_class {
    const char* name;
    const char* design_caption;
};
const std::vector<Terp_form_class>& erp_form_classes();

void install_erp_forms();
void uninstall_erp_forms();

// Runs one of the forms' rules; its failure (a value that is no number, an
// amount out of range, the parameter view missing) is shown in the error box
// and leaves the values as they were.
template <class Fn>
void guarded(Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}
