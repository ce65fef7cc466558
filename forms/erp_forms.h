#pragma once
// The forms named after the main tables of the business database. Each is a
// layout class with, at most, a few business rules on top; the program
// metadata names them like any other form class. The design-time containers
// they add (page controls, top strips) are found by name by the metadata,
// which places edit controls into them.

#include "forms/multi_forms.h"
#include "forms/one_forms.h"

#include <vector>

class QFrame;
class QSplitter;
class QTabWidget;

// One-row tables and master files on the one-table grid layout.
class TF_CMSMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSMA(QWidget* owner = nullptr);
};
class TF_CMSNA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSNA(QWidget* owner = nullptr);
};
class TF_COPMH : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_COPMH(QWidget* owner = nullptr);
};
class TF_COPMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_COPMA(QWidget* owner = nullptr);
};
class TF_MPSMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_MPSMA(QWidget* owner = nullptr);
};
class TF_PURMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_PURMA(QWidget* owner = nullptr);
};
class TF_QMSMA : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_QMSMA(QWidget* owner = nullptr);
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
};
class TF_CMSMV : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSMV(QWidget* owner = nullptr);
};
class TF_CMSAC : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_CMSAC(QWidget* owner = nullptr);
};
class TF_BOMMR : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_BOMMR(QWidget* owner = nullptr);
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
};
class TF_PURTG : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_PURTG(QWidget* owner = nullptr);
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
};
class TF_MOCTR : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MOCTR(QWidget* owner = nullptr);
};
class TF_MOCTC : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MOCTC(QWidget* owner = nullptr);
};
class TF_SFCTB : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_SFCTB(QWidget* owner = nullptr);
};
class TF_INVMB : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_INVMB(QWidget* owner = nullptr);
};
class TF_QMSTA : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_QMSTA(QWidget* owner = nullptr);
};
class TF_MPSTE : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_MPSTE(QWidget* owner = nullptr);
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
};
class TF_ASTMB : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_ASTMB(QWidget* owner = nullptr);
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
};
class TF_COPTC_CHG : public TF_COPTC {
    Q_OBJECT
public:
    explicit TF_COPTC_CHG(QWidget* owner = nullptr);
};
class TF_PURTC_CHG : public TF_PURTC {
    Q_OBJECT
public:
    explicit TF_PURTC_CHG(QWidget* owner = nullptr);
};
class TF_BOMMC_TREE : public TF_BOMMC {
    Q_OBJECT
public:
    explicit TF_BOMMC_TREE(QWidget* owner = nullptr);
};

// Every class name of the family with the caption its design gives it.
struct Terp_form_class {
    const char* name;
    const char* design_caption;
};
const std::vector<Terp_form_class>& erp_form_classes();

void install_erp_forms();
void uninstall_erp_forms();
