// Sizes on the sales order: size codes shown in a size system, the columns
// standing for one size, values of a row for the reports, the opening of a
// floating editor and the size query it fills from.

#include "record_fixture.h"
#include "script_fixture.h"

#include "dataform/float_window.h"

#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"

#include "core/dm_data.h"
#include "platform/grid/grid_column.h"
#include "platform/grid/grid_view.h"
#include "shell/session_lists.h"
#include "platform/sys/text_util.h"

#include <QWidget>

namespace {

// The script engine reading its objects from the business database's P_OBJECT.
struct Tscript_objects {
    // Both members are already built when this body runs, because they are declared below as
    // fields. The engine therefore receives a finished store and an existing temporary directory.
    explicit Tscript_objects(rv::db::Connection* erp)
    {
        testsupport::start_script_engine(store, *erp, QStringLiteral("5"), dll.path());
    }
    // The body runs before the members are destroyed, so the engine stops while its store and
    // directory still exist.
    ~Tscript_objects()
    {
        testsupport::stop_script_engine();
    }
    QTemporaryDir dll;
    rvs::ObjectStore store;
};

// A floating editor of the test's own: it records what it was made for.
class Tprobe_window : public QWidget, public Tfloat_window {
public:
    // Being a child of the form ties the widget's lifetime to it, while Qt::Window still makes it
    // a separate top-level window.
    Tprobe_window(TF_dbchild* owner, TField_property_rec* f, Ttable_property_rec* t)
        : QWidget(owner, Qt::Window), field(f), table(t)
    {
        f->float_form = this;
        ++made;
    }
    // The link is cleared only if it still points here, so a window that has since taken over the
    // field keeps its own link. The field record must still be alive at this point, since it is
    // read through the raw pointer.
    ~Tprobe_window() override
    {
        if (field && field->float_form == this)
            field->float_form = nullptr;
    }
    void owner_state_changed(int state) override { states << state; }
    void owner_record_edit(rv::Dataset* ds) override { edits << ds; }
    // The handler is kept but not run; the tests only ask whether one was given.
    void set_lookup_handler(Tlookup_handler h, TF_dbchild*) override { handler = std::move(h); }

    TField_property_rec* field;
    Ttable_property_rec* table;
    Tlookup_handler handler;
    QList<int> states;
    QList<rv::Dataset*> edits;
    // Counts constructions and never goes down when a window closes, so it tells "made again"
    // apart from "shown again". Being static, it outlives a test and has to be reset.
    static inline int made = 0;
};

// Adds to the record fixture the size database connection and the probe window's class
// registration, both undone after each test. The helpers below build the order form and put its
// fields into the state a test needs.
class Sizes : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        dm->open_cmsnu();
        Tprobe_window::made = 0;
        // The name must match the float_obj_class option set in qty_opening, which is how the form
        // finds this factory. The cast gives the lambda the plain widget pointer as its return
        // type.
        register_float_class(S("TF_probe"), [](TF_dbchild* o, TField_property_rec* f, Ttable_property_rec* t) {
            return static_cast<QWidget*>(new Tprobe_window(o, f, t));
        });
    }
    // Undoes SetUp in reverse, with the base fixture last because dm is still needed here. Some
    // tests have closed the connection themselves, so this close may be the second one.
    void TearDown() override
    {
        unregister_float_class(S("TF_probe"));
        dm->dbs_cmsnu.close();
        RecordTest::TearDown();
    }

    // The sales order with its size roles (the line's series, the order's
    // size system, the size rows' size), on the order SO260001.
    TF_dbchild* sized_order(const QStringList& more = {})
    {
        lists->load_bill_types();
        // Each option ties a role to a column, such as size_type to SIZE_TYPE; a test's extra
        // options go at the end of the same list.
        TF_dbchild* f = open_form(program(S("208"), QString::fromLatin1(demo_dbform_class),
                                          QStringList{S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO"),
                                                      S("series_type=SERIES_NO"), S("size_type=SIZE_TYPE"),
                                                      S("size_field=SIZE_NO")}
                                              + more));
        // A form that failed to open is still returned, without moving to the order, so callers
        // must check both the pointer and created before using it.
        if (f && f->created)
            go_to(f, S("SO260001"));
        return f;
    }
    static rv::ClientDataset* sizes(TF_dbchild* f) { return table(f, "03")->dataset; }
    // Written past the browse state's read-only switch.
    static void set_master(TF_dbchild* f, const char* field, const QString& value)
    {
        // The switch is remembered rather than assumed to be on, so the helper leaves it as found
        // whichever state the form is in.
        const bool ro = f->dbc_m->readOnly();
        f->dbc_m->setReadOnly(false);
        f->dbc_m->edit();
        f->dbc_m->findField(QString::fromLatin1(field))->setAsString(value);
        f->dbc_m->post();
        f->dbc_m->setReadOnly(ro);
    }
    // The line's quantity opening the probe window from table 03.
    static TField_property_rec* qty_opening(TF_dbchild* f, const QStringList& extra = {})
    {
        TField_property_rec* rec = f->get_field_property(S("02"), S("QTY"));
        // This replaces the field's whole option list, so options it had before no longer apply.
        rec->options = std::make_unique<QStringList>(
            QStringList{S("float_table_no=03"), S("float_obj_class=TF_probe"), S("size_sql=p_demo_size_data")} + extra);
        return rec;
    }
};

TEST_F(Sizes, CodesShowAsTheTextOfTheSizeSystem)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    struct Case {
        const char* what;
        const char* series;
        const char* type;
        const char* code;
        const char* shown;
    };
    // The "*" passed to the call marks a code that has no text: 56 in system 3 becomes "*56". An
    // empty series or system means there is nothing to convert, so 36 comes back bare, without the
    // mark.
    const Case cases[] = {
        {"system 3 with a text", "A", "3", "36", "4"},
        {"system 2 is the code itself", "A", "2", "36.5", "36.5"},
        {"code case ignored", "b", "3", "48", "M"},
        {"unknown code", "A", "3", "56", "*56"},
        {"system 5 without a text", "A", "5", "35", "*35"},
        {"system outside 1 to 5", "A", "6", "36", "*36"},
        {"no series: the code", "", "3", "36", "36"},
        {"no system: the code", "A", "", "36", "36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f->convert_size_text(S(c.series), S(c.type), S("*"), S(c.code)), S(c.shown));
    }
    // Code 36 gave "4" in the first case and now gives "*36", so a text found earlier is not
    // reused once the connection is closed.
    dm->dbs_cmsnu.close();
    EXPECT_EQ(f->convert_size_text(S("A"), S("3"), S("*"), S("36")), S("*36")) << "no size table";
}

TEST_F(Sizes, TheSizeFieldFollowsTheOrdersSystemAndTheLinesSeries)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    rv::ClientDataset* sz = sizes(f);
    ASSERT_TRUE(sz->active());
    ASSERT_EQ(sz->recordCount(), 4);
    rv::Field* size = sz->findField(S("SIZE_NO"));
    // Reads the display text of each row, counted from 1, and not the stored value. Calling it
    // again after a change of system shows the new conversion of the same unchanged codes.
    auto shown = [&] {
        QStringList l;
        for (int r = 1; r <= sz->recordCount(); ++r)
            l << sz->displayTextAt(r, *size);
        return l;
    };
    EXPECT_EQ(shown(), (QStringList{S("36"), S("36.5"), S("37"), S("38")}));
    set_master(f, "SIZE_TYPE", S("3"));
    EXPECT_EQ(shown(), (QStringList{S("4"), S("4.5"), S("5"), S("6")}));
    set_master(f, "SIZE_TYPE", S("5"));
    // A missing text affects only its own row: 36.5 is marked while its neighbours still get
    // theirs.
    EXPECT_EQ(shown(), (QStringList{S("23"), S("*36.5"), S("24"), S("24.5")}));
    set_master(f, "SIZE_TYPE", QString());
    EXPECT_EQ(shown(), (QStringList{S("36"), S("36.5"), S("37"), S("38")})) << "no system: the codes";
}

TEST_F(Sizes, SizeColumnsTakeTheSizeTextOrHide)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created);
    f->tran_size_column = true;
    TField_property_rec* price = f->get_field_property(S("02"), S("PRICE"));
    TField_property_rec* amount = f->get_field_property(S("02"), S("AMOUNT"));
    // The size option binds a column to one size code, so this price column stands for size 36 and
    // the amount column for 35.
    price->options = std::make_unique<QStringList>(QStringList{S("size=36")});
    amount->options = std::make_unique<QStringList>(QStringList{S("size=35")});
    auto* c_price = qobject_cast<rv::GridColumn*>(price->column);
    auto* c_amount = qobject_cast<rv::GridColumn*>(amount->column);
    // The casts give null for any other kind of column, and both pointers are dereferenced below.
    ASSERT_TRUE(c_price && c_amount);
    f->set_size_series(S("A"));
    f->set_size_type(S("3"));
    EXPECT_EQ(c_price->caption, S("4"));
    EXPECT_TRUE(c_price->visible);
    EXPECT_EQ(c_amount->caption, S("3"));
    // Changing the system alone recomputes the columns: 36 goes from "4" to "23", and 35, which
    // was "3", loses its column.
    f->set_size_type(S("5"));
    EXPECT_TRUE(c_price->visible);
    EXPECT_EQ(c_price->caption, S("23"));
    EXPECT_FALSE(c_amount->visible) << "size 35 has no text in system 5";
    dm->dbs_cmsnu.close();
    // Closing the connection does not touch the form, so the columns have to be recomputed
    // explicitly.
    f->refresh_size_columns();
    EXPECT_FALSE(c_price->visible) << "no size table hides every size column";
    EXPECT_FALSE(c_amount->visible);
}

TEST_F(Sizes, TheQueryParametersSetTheFormsSizeSystem)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created);
    auto add_param = [&](const char* name, const char* value) {
        auto p = std::make_unique<Tparam_rec>();
        p->extend_no = S("00");
        p->param_no = S(name);
        p->value = S(value);
        p->from_program = true;
        // Ownership passes to the form's parameter list; p is empty afterwards.
        f->param_list->push_back(std::move(p));
    };
    add_param("series_no", "B");
    add_param("size_type", "3");
    // The parameters are put in the list before this call, and the series and system are read from
    // the form only after it.
    f->open_all_tables();
    EXPECT_EQ(f->size_series, S("B"));
    EXPECT_EQ(f->size_type, S("3"));
}

TEST_F(Sizes, ReportValuesByRowLeaveTheDatasetWhereItWas)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created);
    set_master(f, "SIZE_TYPE", S("3"));
    rv::ClientDataset* sz = sizes(f);
    // Row 2 is one that no case below asks for, so a cursor left on the requested row would be
    // noticed.
    sz->setRecNo(2);
    struct Case {
        const char* row;
        const char* field;
        const char* text;
    };
    // With four rows, only 1 to 4 are valid. Row 0, -1, 5, a non-number and an unknown field all
    // give empty text instead of an error. QTY comes back formatted, as "2.00".
    const Case cases[] = {
        {"1", "SIZE_NO", "4"}, {"3", "SIZE_NO", "5"}, {"4", "QTY", "2.00"},   {"0", "SIZE_NO", ""},
        {"-1", "SIZE_NO", ""}, {"5", "SIZE_NO", ""},  {"x", "SIZE_NO", ""},   {"1", "NO_SUCH", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(f->get_field_value_at(S("03"), S(c.row), S(c.field)), S(c.text));
        EXPECT_EQ(sz->recNo(), 2);
    }
    EXPECT_EQ(f->get_field_value_at(S("09"), S("1"), S("SIZE_NO")), QString()) << "no such table";
    // A size field shown without its conversion is refused.
    sz->findField(S("SIZE_NO"))->onGetText = nullptr;
    // Caught by hand because the message itself is compared. FAIL returns from the test without
    // throwing, so it cannot land in the catch below.
    try {
        f->get_field_value_at(S("03"), S("1"), S("SIZE_NO"));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), S("码数转换有误！"));
    }
}

TEST_F(Sizes, TheFloatingEditorOpensByItsRules)
{
    struct Case {
        const char* what;
        const char* bill_type;
        QStringList options;
        bool force;
        int made;
        const char* message;
    };
    // SO01 opens even without force. SO02 opens only when the show=force option and the force
    // argument come together; either one alone makes no window. An unregistered class is reported,
    // whereas an unknown table number is passed over silently.
    const Case cases[] = {
        {"bill type entered by size", "SO01", {}, false, 1, ""},
        {"bill type without sizes", "SO02", {}, true, 0, ""},
        {"forced option, Enter", "SO02", {S("show=force")}, false, 0, ""},
        {"forced option, the button", "SO02", {S("show=force")}, true, 1, ""},
        {"unregistered class", "SO01", {S("float_obj_class=TF_nothing")}, true, 0, "没有找到对象!"},
        {"no such table", "SO01", {S("float_table_no=09")}, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded messages and the counter carry over between rounds of the loop, so each
        // case starts by clearing them.
        rec.calls.clear();
        Tprobe_window::made = 0;
        TF_dbchild* f = sized_order();
        ASSERT_TRUE(f && f->created);
        set_master(f, "BILL_TYPE", S(c.bill_type));
        TField_property_rec* qty = qty_opening(f);
        // Later options of the same name win over the first ones.
        for (const QString& o : c.options) {
            const QString name = o.section(u'=', 0, 0);
            // The "=" is part of the prefix so that a longer option name starting the same way is
            // not removed. For TF_nothing this drops the TF_probe line; for show=force there is
            // nothing to drop and the option is simply added.
            qty->options->removeIf([&](const QString& l) { return l.startsWith(name + u'='); });
            qty->options->append(o);
        }
        // The result is false even when a window is opened, so success is judged by the counter
        // and not by the return value.
        EXPECT_FALSE(f->show_float_form(qty->tfield, table(f, "02"), c.force));
        EXPECT_EQ(Tprobe_window::made, c.made);
        EXPECT_EQ(rec.texts().join(u'|'), S(c.message));
        if (c.made) {
            ASSERT_TRUE(qty->float_form);
            auto* w = dynamic_cast<Tprobe_window*>(qty->float_form.data());
            EXPECT_EQ(w->table, table(f, "03"));
            EXPECT_TRUE(bool(w->handler)) << "the size query is its F1 hook";
            // Open already: shown again, not made again.
            f->show_float_form(qty->tfield, table(f, "02"), c.force);
            EXPECT_EQ(Tprobe_window::made, 1);
        }
    }
}

TEST_F(Sizes, AChangeOrderWithoutAChangeNumberAsksForASaveFirst)
{
    // The column must exist before the form opens its tables, and zero in every order stands for
    // "no change number yet".
    erp_exec(S("ALTER TABLE DEMO_ORDER_M ADD CHG_NUM INTEGER"));
    erp_exec(S("UPDATE DEMO_ORDER_M SET CHG_NUM = 0"));
    TF_dbchild* f = sized_order({S("is_chg_form=Y")});
    ASSERT_TRUE(f && f->created);
    TField_property_rec* qty = qty_opening(f);
    f->show_float_form(qty->tfield, table(f, "02"), true);
    EXPECT_EQ(Tprobe_window::made, 0);
    EXPECT_EQ(rec.texts().join(u'|'), S("请先保存，再在修改状态下输入分码数量!"));
    // Only the number changes here; the same call that was refused with 0 opens the window with 1.
    set_master(f, "CHG_NUM", S("1"));
    rec.calls.clear();
    f->show_float_form(qty->tfield, table(f, "02"), true);
    EXPECT_EQ(Tprobe_window::made, 1);
}

TEST_F(Sizes, ANewOrderIsNumberedWhenItsSizesAreFirstOpened)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created);
    TField_property_rec* no = f->get_field_property(S("01"), S("DOC_NO"));
    no->options = std::make_unique<QStringList>(
        QStringList{S("unique_type=sql"), S("unique_data=get_invoice_no:bill_type,:doc_date,")});
    f->set_cur_table(table(f, "01"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    // The bill type and date are filled in first because unique_data names both as inputs for
    // drawing the number.
    f->dbc_m->findField(S("BILL_TYPE"))->setAsString(S("SO01"));
    f->dbc_m->findField(S("DOC_DATE"))->setValue(QDate::currentDate());
    f->dbc_m->findField(S("DOC_NO"))->setAsString(S("自动生成"));
    TField_property_rec* qty = qty_opening(f);
    // Opening the size window is what draws the number: the text put into DOC_NO above is replaced
    // without the order being saved.
    f->show_float_form(qty->tfield, table(f, "02"), true);
    const QString drawn = f->dbc_m->findField(S("DOC_NO"))->asString().trimmed();
    // Only the prefix is compared, as the rest of the number is not fixed by this test.
    EXPECT_TRUE(drawn.startsWith(rctest::period_prefix(S("SO01")))) << drawn.toStdString();
    // A bill type not entered by size keeps its number for the save.
    f->dbc_m->findField(S("BILL_TYPE"))->setAsString(S("SO02"));
    // The text is put back so that a second draw would be visible; with SO02 it must still be
    // there after the call.
    f->dbc_m->findField(S("DOC_NO"))->setAsString(S("自动生成"));
    f->show_float_form(qty->tfield, table(f, "02"), true);
    EXPECT_EQ(f->dbc_m->findField(S("DOC_NO"))->asString().trimmed(), S("自动生成"));
}

TEST_F(Sizes, TheSizeQueryRunsOnlyWhileEditing)
{
    // Declared before the form so that the engine is running for as long as the form uses it.
    Tscript_objects objects(&dm->morvi_erp);
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created);
    TField_property_rec* qty = qty_opening(f);
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_browse);
    // Starts as null because get_size_data fills it by reference; a refused call leaves it that
    // way and only reports a message.
    rv::Dataset* result = nullptr;
    f->get_size_data(result, qty);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(rec.texts().join(u'|'), S("不在编辑状态,不能刷获取数据!"));

    rec.calls.clear();
    // The state is the only thing changed between the two calls, so it alone decides whether the
    // query runs.
    set_edit_state(f, es_modify);
    f->get_size_data(result, qty);
    ASSERT_NE(result, nullptr) << rec.texts().join(u'|').toStdString();
    // Collected as an ordered list, so the comparison below covers the order of the sizes as well
    // as their quantities.
    QStringList got;
    for (result->first(); !result->eof(); result->next())
        got << result->findField(S("size_no"))->asString().trimmed() + u'=' + result->findField(S("qty"))->asString();
    EXPECT_EQ(got, (QStringList{S("35=1"), S("36=2"), S("36.5=2"), S("37=2"), S("38=2"), S("39=2"), S("40=2"),
                                S("41=1")}));
    EXPECT_TRUE(rec.texts().isEmpty());
    delete f; // its compiled query goes before the engine does
}

TEST_F(Sizes, TheActiveFloatingWindowHearsStateChangesAndEdits)
{
    TF_dbchild* f = sized_order();
    ASSERT_TRUE(f && f->created);
    TField_property_rec* qty = qty_opening(f);
    f->show_float_form(qty->tfield, table(f, "02"), true);
    auto* w = dynamic_cast<Tprobe_window*>(qty->float_form.data());
    ASSERT_TRUE(w);
    // The form reports to the window set here; the two calls that follow reach it through its
    // Tfloat_window methods.
    f->set_float_editor(w);
    f->state_changed(es_modify);
    detail(f)->edit();
    // Exactly one entry is expected in each list, so a notice delivered twice fails as well as one
    // that is lost.
    EXPECT_EQ(w->states, QList<int>{es_modify});
    EXPECT_EQ(w->edits, QList<rv::Dataset*>{detail(f)});
    detail(f)->cancel();
    // The window is deleted without telling the form, whose float_editor must become null by
    // itself.
    delete w;
    EXPECT_TRUE(f->float_editor.isNull()) << "a closed window is no longer told";
    // There is nothing to compare here: the call passes by completing without reaching the deleted
    // window.
    f->state_changed(es_browse);
}

} // namespace
