// The document roles of the sales order: bound from program parameters and,
// on price forms, from field aliases; parameters naming a role that no
// field plays stop the form; the bill type decides which price and source
// fields are open and which handlers of the amounts they drive.

#include "record_fixture.h"

#include "shell/session_lists.h"

#include "core/helpers.h"
#include "platform/sys/text_util.h"

namespace {

// The test layout, recording the handlers of the amounts as they are called.
class TF_bill_test : public TF_demo_dbform {
public:
    using TF_demo_dbform::TF_demo_dbform;
    static inline QStringList calls;

    void on_qty_price_change(rv::Field& f) override { note("qty_price", f); }
    void on_money_change(rv::Field& f) override { note("money", f); }
    void on_tax_amount_change(rv::Field& f) override { note("tax_amount", f); }
    void on_untaxed_change(rv::Field& f) override { note("untaxed", f); }
    void on_row_rate_change(rv::Field& f) override { note("row_rate", f); }
    void on_bill_factor_change(rv::Field& f) override { note("factor", f); }
    void calc_bill_row(rv::Field* f) override
    {
        if (f)
            note("row", *f);
    }

private:
    static void note(const char* what, rv::Field& f) { calls << S(what) + u'@' + f.fieldName(); }
};

constexpr const char* bill_test_class = "TF_bill_test";

class BillFields : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        register_form_class(S(bill_test_class), [](QWidget* owner) -> TF_child* { return new TF_bill_test(owner); });
        TF_bill_test::calls.clear();
        lists->load_bill_types();
    }
    void TearDown() override
    {
        unregister_form_class(S(bill_test_class));
        RecordTest::TearDown();
    }

    // Aliases of the order's fields as a price form names them.
    void alias_price_roles()
    {
        const char* aliases[][3] = {
            {"01", "CUST_NO", "cust_no"}, {"01", "CUR_NO", "cur_no"}, {"01", "EX_RATE", "cur_rate"},
            {"01", "DOC_DATE", "date"},   {"02", "ITEM_NO", "mat_no"}, {"02", "QTY", "pay_qty"},
            {"02", "PRICE", "price"},     {"02", "AMOUNT", "money"},   {"02", "TAX_RATE", "tax_rate"},
            {"02", "TAX", "otax"},        {"02", "UNTAXED", "omoney"},
        };
        for (const auto& a : aliases)
            sys_exec(QStringLiteral("update P_FIELD_PERPTY set FIELD_ALIAS='%1' where SYS_ID=5 and PROGRAM_NO=201 "
                                    "and TABLE_NO='%2' and FIELD_NO='%3'")
                         .arg(S(a[2]), S(a[0]), S(a[1])));
    }

    TF_dbchild* order_with(const QStringList& data)
    {
        return open_form(program(S("201"), S(bill_test_class),
                                 QStringList{S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO")} + data),
                         S(bill_test_class));
    }

    static QString role_of(TF_dbchild* f, const char* role)
    {
        TField_property_rec* rec = f->bill_role(S(role));
        return rec ? rec->table_no + u'.' + rec->field_no : S("-");
    }
};

TEST_F(BillFields, ParametersNamingNoFieldStopTheForm)
{
    alias_price_roles();
    struct Case {
        const char* what;
        QStringList data;
        const char* message; // "" when the form opens
    };
    const Case cases[] = {
        {"extension field 3", {S("oth3=OTH3")}, "扩展字段3设置有误!"},
        {"lock price", {S("lock_price=NO_SUCH")}, "锁定单价字段设置有误!"},
        {"size field, as the check's parameter is spelt", {S("size_feild=SIZE")}, "码数字段设置有误!"},
        {"size field, as the binding parameter is spelt", {S("size_field=SIZE")}, "码数字段设置有误!"},
        {"quantity without a price form", {S("qty=QTY")}, "数量字段设置有误!"},
        {"quantity on a price form", {S("is_price_form=Y"), S("qty=QTY")}, ""},
        {"unit satisfied by the date", {S("is_price_form=Y"), S("dw=DW")}, ""},
        {"customer or supplier by the customer alias", {S("is_price_form=Y"), S("obj_no=CUST")}, ""},
        {"supplier item missing", {S("is_price_form=Y"), S("obj_mat_no=X")}, "客户品号或厂商品号字段设置有误!"},
        {"item by its field number in the lines", {S("mat_no=ITEM_NO")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.calls.clear();
        TF_dbchild* f = order_with(c.data);
        ASSERT_NE(f, nullptr);
        if (*c.message) {
            EXPECT_FALSE(f->created);
            EXPECT_TRUE(rec.texts().join(u'|').contains(S(c.message))) << rec.texts().join(u'|').toStdString();
        } else {
            EXPECT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        }
    }
}

TEST_F(BillFields, PriceFormRolesComeFromTheFirstTableWithTheAlias)
{
    alias_price_roles();
    // The lines' price is aliased once more in the header: the header comes
    // first, so it keeps the role.
    sys_exec(S("update P_FIELD_PERPTY set FIELD_ALIAS='price' where SYS_ID=5 and PROGRAM_NO=201 and TABLE_NO='01' "
               "and FIELD_NO='EX_RATE'"));
    sys_exec(S("update P_FIELD_PERPTY set FIELD_ALIAS='cur_rate_d' where SYS_ID=5 and PROGRAM_NO=201 and "
               "TABLE_NO='02' and FIELD_NO='UNTAXED'"));
    TF_dbchild* f = order_with({S("is_price_form=Y"), S("bill_src_no=REMARK")});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(role_of(f, "price"), S("01.EX_RATE"));
    EXPECT_EQ(role_of(f, "pay_qty"), S("02.QTY"));
    EXPECT_EQ(role_of(f, "sup_no"), S("01.CUST_NO"));
    EXPECT_EQ(role_of(f, "mat_no"), S("02.ITEM_NO"));
    EXPECT_EQ(role_of(f, "bill_src_no"), S("01.REMARK"));
    EXPECT_EQ(role_of(f, "wht"), S("-"));
    EXPECT_EQ(f->price_field, f->bill_role(S("price")));
    // The row dataset is that of the last bound row role, the lines; the
    // sums are the header's.
    EXPECT_EQ(f->bill_row_dataset, detail(f));
    EXPECT_EQ(f->bill_sum_dataset, f->dbc_m);

    // Each role field's change runs its handler of the amounts. The
    // customer is looked up first (a related field), and the end of that
    // lookup recomputes the order's two lines.
    const struct {
        const char* table;
        const char* field;
        const char* call;
    } changes[] = {
        {"02", "QTY", "qty_price@QTY"},     {"02", "AMOUNT", "money@AMOUNT"},
        {"02", "TAX_RATE", "factor@TAX_RATE"},
        {"01", "CUST_NO", "row@EX_RATE,money@AMOUNT,row@EX_RATE,money@AMOUNT,factor@CUST_NO"},
        {"01", "DOC_DATE", "factor@DOC_DATE"}, {"02", "UNTAXED", "row_rate@UNTAXED"},
        {"02", "ITEM_NO", "row@ITEM_NO"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.field);
        TField_property_rec* r = f->get_field_property(S(c.table), S(c.field));
        ASSERT_TRUE(r && r->tfield && r->tfield->onChange);
        TF_bill_test::calls.clear();
        r->tfield->onChange(*r->tfield);
        EXPECT_EQ(TF_bill_test::calls.join(u','), S(c.call));
    }
}

TEST_F(BillFields, TreeFieldsComeFromTheDataOptions)
{
    sys_exec(S("update P_TABLE_PERPTY set DATA='keyfield=REC_ID,ParentField=ITEM_NO,' || DATA where SYS_ID=5 and "
               "PROGRAM_NO=201 and TABLE_NO='02'"));
    TF_dbchild* f = order_with({});
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
    Ttable_property_rec* lines = table(f, "02");
    EXPECT_EQ(lines->tree_key_field, f->get_field_property(S("02"), S("REC_ID")));
    EXPECT_EQ(lines->tree_parent_field, f->get_field_property(S("02"), S("ITEM_NO")));
    EXPECT_EQ(table(f, "01")->tree_key_field, nullptr);
}

// The bill type decides which price fields are open and which handler each
// drives; a type that must come from a source document takes the item from
// there.
TEST_F(BillFields, BillTypeOpensThePriceAndSourceFields)
{
    alias_price_roles();
    struct Case {
        const char* what;
        bool act_form;
        const char* edit_price;
        bool has_limit;
        const char* open;      // fields enabled afterwards
        const char* closed;    // fields disabled afterwards
        const char* handlers;  // field:handler called on its change, "-" none
    };
    const Case cases[] = {
        {"price fixed", false, "N", false, "ITEM_NO", "PRICE REMARK",
         "QTY:qty_price PRICE:qty_price AMOUNT:money"},
        {"price typed", false, "Y", false, "PRICE ITEM_NO", "REMARK", "QTY:qty_price PRICE:qty_price"},
        {"price and amount from quantity", false, "P", false, "QTY PRICE", "AMOUNT UNTAXED",
         "QTY:qty_price PRICE:qty_price AMOUNT:money UNTAXED:- TAX:tax_amount"},
        {"accounting, untaxed typed", true, "Y", false, "UNTAXED", "QTY PRICE AMOUNT",
         "QTY:- PRICE:- AMOUNT:- UNTAXED:untaxed TAX:untaxed"},
        {"accounting, money typed", true, "N", false, "AMOUNT", "QTY PRICE UNTAXED",
         "QTY:- PRICE:- AMOUNT:money UNTAXED:- TAX:tax_amount"},
        {"from a source document", false, "Y", true, "REMARK PRICE", "ITEM_NO", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList data{S("is_price_form=Y"), S("bill_src_no=REMARK")};
        if (c.act_form)
            data << S("is_act_form=Y");
        TF_dbchild* f = order_with(data);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        Tbill_property_rec* so01 = session_lists()->find_bill_property(S("SO01"));
        ASSERT_NE(so01, nullptr);
        so01->can_edit_price = S(c.edit_price);
        so01->has_limit = c.has_limit;
        so01->data_form_flag = true; // the bill type counts as changed
        f->bill_type_changed(f->bill_type_field);
        auto field = [&](const QString& name) {
            TField_property_rec* r = f->get_field_property(S("02"), name);
            return r ? r : f->get_field_property(S("01"), name);
        };
        for (const QString& name : S(c.open).split(u' ', Qt::SkipEmptyParts)) {
            TField_property_rec* r = field(name);
            ASSERT_TRUE(r && r->ctrl) << name.toStdString();
            EXPECT_TRUE(r->ctrl->isEnabled()) << name.toStdString() << " should be open";
        }
        for (const QString& name : S(c.closed).split(u' ', Qt::SkipEmptyParts)) {
            TField_property_rec* r = field(name);
            ASSERT_TRUE(r && r->ctrl) << name.toStdString();
            EXPECT_FALSE(r->ctrl->isEnabled()) << name.toStdString() << " should be closed";
        }
        for (const QString& pair : S(c.handlers).split(u' ', Qt::SkipEmptyParts)) {
            const QString name = pair.section(u':', 0, 0);
            const QString call = pair.section(u':', 1);
            TField_property_rec* r = field(name);
            ASSERT_TRUE(r && r->tfield) << name.toStdString();
            TF_bill_test::calls.clear();
            // The tax is checked as it is typed, the others run once changed.
            auto& handler = name == QLatin1String("TAX") ? r->tfield->onValidate : r->tfield->onChange;
            if (handler)
                handler(*r->tfield);
            EXPECT_EQ(TF_bill_test::calls.join(u','), call == QLatin1String("-") ? QString() : call + u'@' + name)
                << name.toStdString();
        }
        so01->can_edit_price = S("N");
        so01->has_limit = false;
        delete f;
    }
}

} // namespace
