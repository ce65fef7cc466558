// The floating sub-table editors on the demo's sales order in its own
// layout: the order's total quantity over its lines (the grid editor) and
// the size breakdown of a line (the size editor), opened as the data form
// opens them.

#include "dataform/record_fixture.h"
#include "dataform/script_fixture.h"

#include "forms/float_forms.h"
#include "forms/install.h"
#include "forms/multi_forms.h"

#include "core/globals.h"
#include "platform/sys/ini_file.h"
#include "script/engine.h"
#include "script/entry.h"
#include "script/object_store.h"
#include "platform/sys/text_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utility>
#include <vector>

namespace {

// Quantities are compared as decimals rather than as text, so an expectation does not depend on
// how many places asString() prints, and a sum such as 0.1 + 0.1 + 0.1 is held to exactly 0.3.
rv::Decimal dec(const QString& text)
{
    return rv::Decimal::fromString(text);
}

// Fixture for both editors. A test gets its form from order(), puts a table into modify state with
// edit_table() if it wants to save, then opens the editor with open_on(); size_rows() and boxes()
// turn the dataset and the dialog into string lists that can be compared in one step.
class FloatForms : public rctest::RecordTest {
protected:
    // The base set-up comes first because dm and the work directory are used right after it. The
    // form classes must be installed before order() asks for one by its class name.
    void SetUp() override
    {
        RecordTest::SetUp();
        install_forms();
        dm->open_cmsnu();
        // The editors keep their window places in this global ini file; pointing it into the work
        // directory lets TheWindowReopensWhereItWasClosed read back what a close wrote.
        float_set_ini = std::make_unique<rv::IniFile>(work.filePath(QStringLiteral("float_set.ini")));
    }
    // Undoes SetUp in reverse: the forms go first, while the ini file, the size texts and the
    // installed classes they may use are still there, and the base fixture goes last.
    void TearDown() override
    {
        // The list holds QPointers, so a form that a test has deleted itself, as
        // F1FillsTheBoxesFromTheSizeQuery does, reads as null here and the delete does nothing.
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        // Closed editors are freed by deferred deletion; this lets them go before the ini file is
        // released.
        flush();
        float_set_ini.reset();
        dm->dbs_cmsnu.close();
        uninstall_forms();
        RecordTest::TearDown();
    }

    // The sales order as the demo defines it, on SO260001.
    TF_dbchild* order()
    {
        lists->load_bill_types();
        // The last list names the columns that play each role: document type and number, size
        // series, size system and size. The size editor depends on them to read its rows and to
        // label its boxes.
        TF_dbchild* f = open_form(program(S("208"), S("TF_multi_ext3"),
                                          {S("bill_type=BILL_TYPE"), S("bill_no=DOC_NO"), S("series_type=SERIES_NO"),
                                           S("size_type=SIZE_TYPE"), S("size_field=SIZE_NO")}),
                                  S("TF_multi_ext3"));
        // A form that failed to build is returned without being positioned, so callers check both
        // the pointer and created before they use it.
        if (f && f->created)
            go_to(f, S("SO260001"));
        return f;
    }
    static rv::Field* field(rv::Dataset* ds, const char* name) { return ds->findField(QString::fromLatin1(name)); }
    // Editing a table as from the toolbar: current, modify state, writable.
    static void edit_table(TF_dbchild* f, const char* table_no)
    {
        // The order matters: the table is made current first, so that the new state applies to it,
        // and state_changed() then announces a state that is already set.
        f->set_cur_table(table(f, table_no));
        set_edit_state(f, es_modify);
        f->state_changed(es_modify);
    }
    static TField_property_rec* rec_of(TF_dbchild* f, const char* t, const char* name)
    {
        return f->get_field_property(QString::fromLatin1(t), QString::fromLatin1(name));
    }
    // Opens the editor of a field through the owner and returns it as W. The result is null if no
    // editor was made or if it is of another class, which is why tests assert it. The field must
    // exist in the given table, since its record is used unchecked.
    template <class W>
    static W* open_on(TF_dbchild* f, const char* t, const char* name)
    {
        TField_property_rec* r = rec_of(f, t, name);
        f->show_float_form(r->tfield, table(f, t), true);
        return dynamic_cast<W*>(r->float_form.data());
    }
    // The size rows of the current line: "size=quantity".
    static QStringList size_rows(TF_dbchild* f)
    {
        rv::ClientDataset* sz = table(f, "03")->dataset;
        QStringList l;
        // Rows count from 1. The quantity is taken as display text, so 3 appears as "3.00" and a
        // null quantity as nothing after the equals sign.
        for (int r = 1; r <= sz->recordCount(); ++r)
            l << sz->valueAt(r, sz->fields().indexOf(field(sz, "SIZE_NO"))).toString().trimmed() + u'='
                     + sz->displayTextAt(r, *field(sz, "QTY"), true);
        return l;
    }
    // Lists the filled boxes in the order of the size run. A box is addressed by ten times its
    // size, so 365 is the box of 36.5 and comes out as "36.5=...".
    static QStringList boxes(TF_float_coptc* w)
    {
        QStringList l;
        for (int t : TF_float_coptc::size_run())
            if (!w->box(t)->text().isEmpty())
                l << TF_float_coptc::size_text(t) + u'=' + w->box(t)->text();
        return l;
    }
};

// --- the grid editor -----------------------------------------------------------------------------

TEST_F(FloatForms, TheTotalFollowsEachEditExactlyAndTheGridComesBack)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    Ttable_property_rec* lines = table(f, "02");
    // The editor borrows the form's own grid instead of making one, so its first parent is
    // remembered to check that closing puts it back.
    QWidget* home = lines->grid->parentWidget();
    edit_table(f, "01");
    auto* w = open_on<TF_float_grid>(f, "01", "TOTAL_QTY");
    ASSERT_TRUE(w) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(lines->grid->parentWidget(), w->pnl_client);
    EXPECT_TRUE(w->btn_save->isEnabled());

    rv::ClientDataset* d = lines->dataset;
    // The table in modify state is the master, 01, so the lines are made writable here by hand.
    d->setReadOnly(false);
    rv::Field* total = field(f->dbc_m, "TOTAL_QTY");
    for (int r = 1; r <= 2; ++r) {
        d->setRecNo(r);
        d->edit();
        field(d, "QTY")->setAsString(S("0.1"));
        // The lines start at 10 and 2. With the first set to 0.1 the total is 0.1 + 2 = 2.1, with
        // the second 0.1 + 0.1 = 0.2. The check stands before post(), so the total must react to
        // the field change and not to the posting.
        EXPECT_EQ(dec(total->asString()), dec(r == 1 ? S("2.1") : S("0.2"))) << "the sum follows the edit at once";
        d->post();
    }
    // A third line of 0.1 must give 0.3; summing in binary floating point would give
    // 0.30000000000000004.
    d->append();
    field(d, "REC_ID")->setAsString(S("0003"));
    field(d, "QTY")->setAsString(S("0.1"));
    d->post();
    EXPECT_EQ(dec(total->asString()), dec(S("0.3"))) << total->asString().toStdString();

    // Ctrl+S totals again.
    total->setAsString(S("99"));
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dec(total->asString()), dec(S("0.3")));

    while (d->recordCount() > 0)
        d->deleteRecord();
    w->btn_saveClick();
    EXPECT_EQ(dec(total->asString()), dec(S("0"))) << "no rows: 0";

    w->close();
    EXPECT_EQ(lines->grid->parentWidget(), home);
    // Closing also clears the field's link to its editor, which is what makes the next opening
    // build a new one.
    EXPECT_TRUE(rec_of(f, "01", "TOTAL_QTY")->float_form.isNull());
    // Closed, it no longer totals.
    d->append();
    field(d, "REC_ID")->setAsString(S("0004"));
    field(d, "QTY")->setAsString(S("5"));
    d->post();
    EXPECT_EQ(dec(total->asString()), dec(S("0")));
}

TEST_F(FloatForms, TheTotalGoesToTheReturnField)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    // With a return field set, the sum of the lines, 10 + 2 = 12, is written to REMARK, and
    // TOTAL_QTY must keep the text it had before the save.
    rec_of(f, "01", "TOTAL_QTY")->options->append(S("return_field=REMARK"));
    edit_table(f, "01");
    auto* w = open_on<TF_float_grid>(f, "01", "TOTAL_QTY");
    ASSERT_TRUE(w);
    const QString before = field(f->dbc_m, "TOTAL_QTY")->asString();
    w->btn_saveClick();
    EXPECT_EQ(dec(field(f->dbc_m, "REMARK")->asString()), dec(S("12")));
    EXPECT_EQ(field(f->dbc_m, "TOTAL_QTY")->asString(), before);
}

TEST_F(FloatForms, GridEditingFollowsTheOwnersState)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    // Makes the master current without entering modify state, so the editor opens on a browsing
    // owner.
    f->set_cur_table(table(f, "01"));
    auto* w = open_on<TF_float_grid>(f, "01", "TOTAL_QTY");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->btn_save->isEnabled()) << "the owner browses";
    EXPECT_FALSE(w->btn_delete->isEnabled());
    set_edit_state(f, es_modify);
    // Ties the open editor to its owner; from here state_changed() is expected to switch the save
    // button on and off again without reopening the editor.
    f->set_float_editor(w);
    f->state_changed(es_modify);
    EXPECT_TRUE(w->btn_save->isEnabled());
    set_edit_state(f, es_browse);
    f->state_changed(es_browse);
    EXPECT_FALSE(w->btn_save->isEnabled());
    // The base check refuses while browsing.
    rec.calls.clear();
    // The qualified name runs the base class's check directly, even where the grid editor has its
    // own version. The button is disabled at this point, so a click would not get there.
    w->TF_float::btn_saveClick();
    EXPECT_EQ(rec.texts().join(u'|'), S("当前表不在编辑状态!"));
}

TEST_F(FloatForms, AValueFieldNamingNoColumnLeavesNoSaveOrDelete)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    TField_property_rec* r = rec_of(f, "01", "TOTAL_QTY");
    // The demo's own setting is removed first, so that the unknown column is the one value_field
    // left in the options.
    r->options->removeIf([](const QString& l) { return l.startsWith(S("value_field=")); });
    r->options->append(S("value_field=NO_SUCH"));
    edit_table(f, "01");
    auto* w = open_on<TF_float_grid>(f, "01", "TOTAL_QTY");
    ASSERT_TRUE(w);
    // The joined texts must equal this one message, so it is told once. The editor still opens,
    // but without the means to change anything.
    EXPECT_EQ(rec.texts().join(u'|'), S("参数设置不全!"));
    EXPECT_FALSE(w->btn_save->isEnabled());
    EXPECT_FALSE(w->btn_delete->isEnabled());
}

TEST_F(FloatForms, TheWindowReopensWhereItWasClosed)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    auto* w = open_on<TF_float_grid>(f, "01", "TOTAL_QTY");
    ASSERT_TRUE(w);
    w->move(130, 90);
    w->resize(500, 300);
    w->close();
    // The keys are the field's name plus a suffix, so each field remembers its own window place.
    EXPECT_EQ(float_set_ini->readInteger(S("SYS"), S("TOTAL_QTY_width"), 0), 500);
    // Compared with the window's actual position and not with 130, since the platform may place a
    // window elsewhere than asked.
    EXPECT_EQ(float_set_ini->readInteger(S("SYS"), S("TOTAL_QTY_left"), 0), w->x());
    auto* again = open_on<TF_float_grid>(f, "01", "TOTAL_QTY");
    ASSERT_TRUE(again);
    // flush() has not run since the close, so the old window still exists; that makes the pointer
    // comparison meaningful and lets its position be read below.
    EXPECT_NE(again, w) << "a closed grid editor is made anew";
    EXPECT_EQ(again->size(), QSize(500, 300));
    EXPECT_EQ(again->pos(), w->pos());
}

// --- the size editor -----------------------------------------------------------------------------

TEST_F(FloatForms, SizeBoxesShowTheLinesRows)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(w->windowTitle(), S("订单分码明细"));
    EXPECT_EQ(int(TF_float_coptc::size_run().size()), 60);
    // The first line's rows add up to 2 + 3 + 3 + 2 = 10, the total expected in edt_00.
    EXPECT_EQ(boxes(w), (QStringList{S("36=2"), S("36.5=3"), S("37=3"), S("38=2")}));
    EXPECT_EQ(w->edt_00->text(), S("10"));
    EXPECT_TRUE(w->ck_hide->isChecked());
    // Another line follows; back again reloads.
    detail(f)->setRecNo(2);
    // The second line has no size rows: its boxes are empty and the total shows "0", although the
    // line itself has a quantity of 2.
    EXPECT_TRUE(boxes(w).isEmpty());
    EXPECT_EQ(w->edt_00->text(), S("0"));
    detail(f)->setRecNo(1);
    EXPECT_EQ(w->edt_00->text(), S("10"));
}

TEST_F(FloatForms, ASizeWithoutABoxIsReported)
{
    erp_exec(S("INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260001', '0001', '56', 1)"));
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    // Size 56 has no box in the run, so its row is named in a message and its quantity of 1 is
    // left out: the total stays 10, not 11.
    EXPECT_TRUE(rec.texts().contains(S("未找到对象:56"))) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(w->edt_00->text(), S("10"));
}

TEST_F(FloatForms, SavedSizesBecomeRowsAndTheirTotalTheQuantity)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    detail(f)->setRecNo(2);
    edit_table(f, "02");
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    w->box(360)->setText(S("3"));
    w->box(365)->setText(S("2"));
    EXPECT_EQ(w->edt_00->text(), S("5"));
    // Watches the dialog, because the save closes it and the plain pointer must not be used once
    // it is freed.
    QPointer<TF_float_coptc> alive(w);
    w->btn_saveClick();
    EXPECT_EQ(size_rows(f), (QStringList{S("36=3.00"), S("36.5=2.00")}));
    EXPECT_EQ(dec(field(detail(f), "QTY")->asString()), dec(S("5")));
    // The dialog is freed by a deferred delete, so the pointer turns null after pending deletions
    // have run.
    flush();
    EXPECT_TRUE(alive.isNull()) << "closed after the save (关闭 ticked) and freed";

    // The editor's save fills the datasets; the rows are counted in the database after the form's
    // own save. The last count shows that the new rows also carry the order's BILL_TYPE, which
    // nobody typed.
    ASSERT_TRUE(f->record_save(false)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_SZ where DOC_NO='SO260001' and REC_ID='0002'")), 2);
    EXPECT_EQ(erp_count(S("select cast(sum(QTY) as integer) from DEMO_ORDER_SZ where DOC_NO='SO260001' and "
                          "REC_ID='0002'")),
              5);
    EXPECT_EQ(erp_count(S("select count(*) from DEMO_ORDER_SZ where DOC_NO='SO260001' and REC_ID='0002' and "
                          "BILL_TYPE='SO01'")),
              2);
}

// The demo's 分码订单 as its program data makes it (a price form): sizes
// saved for a line change its quantity, its amount and the order's totals.
TEST_F(FloatForms, SavedSizesRefreshTheOrdersTotals)
{
    lists->load_bill_types();
    const QString data = dm->morvi_sys.scalar(S("select data from p_program_perpty where sys_id=5 and program_no=208"))
                             .toString();
    // The stored program data is one text with its entries separated by semicolons; it replaces
    // the short role list that order() uses.
    TF_dbchild* f = open_form(program(S("208"), S("TF_multi_ext3"), data.split(u';', Qt::SkipEmptyParts)),
                              S("TF_multi_ext3"));
    ASSERT_TRUE(f && f->created) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(go_to(f, S("SO260001")));
    EXPECT_EQ(dec(field(f->dbc_m, "SUM_QTY")->asString()), dec(S("12")));
    detail(f)->setRecNo(2);
    edit_table(f, "02");
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w) << rec.texts().join(u'|').toStdString();
    w->box(360)->setText(S("3"));
    w->box(365)->setText(S("2"));
    w->btn_saveClick();
    flush();
    EXPECT_EQ(dec(field(detail(f), "QTY")->asString()), dec(S("5")));
    EXPECT_EQ(dec(field(detail(f), "AMOUNT")->asString()), dec(S("4300")));
    // The second line goes from 2 to 5, so the order has 10 + 5 = 15. Of the 7500, the second line
    // gives 4300, which leaves 3200 for the first.
    EXPECT_EQ(field(f->dbc_m, "SUM_QTY")->asString().toDouble(), 15.0);
    EXPECT_EQ(field(f->dbc_m, "SUM_MONEY")->asString().toDouble(), 7500.0);
    ASSERT_TRUE(f->record_save(false)) << last_error.toStdString();
    EXPECT_EQ(erp_count(S("select cast(SUM_QTY as integer) from DEMO_ORDER_M where DOC_NO='SO260001'")), 15);
}

TEST_F(FloatForms, AStoredSizeIsUpdatedByItsNumberAndAnEmptiedBoxKeepsItsRow)
{
    // The stored size is written "36.0" while the box stands for 36. Compared as text they would
    // differ, and the save would add a second row for the same size.
    erp_exec(S("INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260001', '0002', '36.0', 1)"));
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    detail(f)->setRecNo(2);
    edit_table(f, "02");
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    EXPECT_EQ(boxes(w), QStringList{S("36=1")});
    // Unticked, the box keeps the dialog open after a save, so the same editor can save a second
    // time below.
    w->ck_hide->setChecked(false);
    w->box(360)->setText(S("4"));
    w->btn_saveClick();
    EXPECT_EQ(size_rows(f), QStringList{S("36=4.00")}) << "updated in place, not a second row";
    w->box(360)->clear();
    w->btn_saveClick();
    EXPECT_EQ(size_rows(f), QStringList{S("36=")}) << "the row stays with no quantity";
    EXPECT_EQ(dec(field(detail(f), "QTY")->asString()), dec(S("0")));
}

TEST_F(FloatForms, RefusedOrNoReturnSavesLeaveTheQuantity)
{
    struct Case {
        const char* what;
        bool editing;
        bool no_return;
        const char* message;
        QStringList rows;
    };
    // The first case is refused with a message and writes no row. The second is accepted silently
    // and writes the row 40 = 7, but does not hand the total back, so both leave the line's
    // quantity at 2.
    const Case cases[] = {
        {"the owner browses", false, false, "当前表不在编辑状态!", {}},
        {"is_return=N", true, true, "", {S("40=7.00")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.calls.clear();
        TF_dbchild* f = order();
        ASSERT_TRUE(f && f->created);
        if (c.no_return)
            rec_of(f, "02", "QTY")->options->append(S("is_return=N"));
        detail(f)->setRecNo(2);
        if (c.editing)
            edit_table(f, "02");
        else
            f->set_cur_table(table(f, "02"));
        auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
        ASSERT_TRUE(w);
        w->ck_hide->setChecked(false);
        w->box(400)->setText(S("7"));
        w->btn_saveClick();
        EXPECT_EQ(rec.texts().join(u'|'), S(c.message));
        EXPECT_EQ(dec(field(detail(f), "QTY")->asString()), dec(S("2"))) << "the quantity stays";
        EXPECT_EQ(size_rows(f), c.rows);
    }
}

TEST_F(FloatForms, LabelsFollowTheSizeSystem)
{
    erp_exec(S("UPDATE DEMO_ORDER_M SET SIZE_TYPE='3'"));
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->label(360)->text(), S("4"));
    EXPECT_EQ(w->box(360)->objectName(), S("edt_360"));
    EXPECT_EQ(w->label(365)->text(), S("4.5"));
    // Not in series A: the label keeps the size, its empty box is closed.
    EXPECT_EQ(w->label(300)->text(), S("30"));
    EXPECT_FALSE(w->box(300)->isEnabled());
    EXPECT_TRUE(w->box(360)->isEnabled());
    w->close();

    erp_exec(S("UPDATE DEMO_ORDER_M SET SIZE_TYPE='5'"));
    // The size system was changed in the database, so a fresh form is opened to read it; the first
    // one was loaded under system 3.
    TF_dbchild* g = order();
    ASSERT_TRUE(g && g->created);
    auto* v = open_on<TF_float_coptc>(g, "02", "QTY");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->label(370)->text(), S("24"));
    EXPECT_EQ(v->label(350)->text(), S("35")) << "system 5 has no text for 35";
    EXPECT_FALSE(v->box(350)->isEnabled());
    // The current line has 3 pairs in 36.5. Closing that box would lock a quantity the user can
    // see, so a box without a text is closed just when it is empty, as 35 is.
    EXPECT_TRUE(v->box(365)->isEnabled()) << "no text, but the box holds a quantity";
}

TEST_F(FloatForms, BoxesTakeOnlyNumbers)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    QLineEdit* b = w->box(410);
    b->setFocus();
    QTest::keyClicks(b, S("1a2.5-x"));
    // Typing is filtered character by character: letters are dropped, while digits, the point and
    // the minus pass wherever they stand, so "12.5-" is accepted although it is not a number.
    EXPECT_EQ(b->text(), S("12.5-"));
    // Setting the text from code goes past the key filter, so the total has to cope with such text
    // itself.
    b->setText(S("abc"));
    EXPECT_EQ(w->edt_00->text(), S("10")) << "text that is no number counts 0";
}

// A quantity longer than a box's width scrolls in its box: the dialog keeps
// its width and the other boxes their places; the box holds the whole text.
TEST_F(FloatForms, ALongNumberScrollsInItsBoxAndMovesNothing)
{
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    w->show();
    // The sizes measured below are settled once the window has really been shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QLineEdit* b = w->box(410);
    const int narrow = b->width();
    const int dialog_width = w->width();
    std::vector<std::pair<QLineEdit*, QRect>> others;
    for (int t : {360, 420, 450, 500})
        others.emplace_back(w->box(t), w->box(t)->geometry());
    const QRect total = w->edt_00->geometry();
    b->setFocus();
    b->selectAll();
    const QString typed = S("87654321099965.4222");
    QTest::keyClicks(b, typed);
    // Lets pending layout work run first; without it the geometry checks could pass before a
    // resize had taken place.
    QApplication::processEvents();
    EXPECT_EQ(b->text(), typed);
    EXPECT_EQ(b->width(), narrow);
    EXPECT_EQ(w->width(), dialog_width);
    for (const auto& [box, place] : others)
        EXPECT_EQ(box->geometry(), place) << box->objectName().toStdString();
    EXPECT_EQ(w->edt_00->geometry(), total);
    // The end of the number is in view while it is typed.
    EXPECT_EQ(b->cursorPosition(), int(typed.size()));
}

TEST_F(FloatForms, F1FillsTheBoxesFromTheSizeQuery)
{
    QTemporaryDir dll;
    rvs::ObjectStore store;
    testsupport::start_script_engine(store, dm->morvi_erp, QStringLiteral("5"), dll.path());
    // Stops the engine on leaving the test, also when an assertion returns early. Declared after
    // the store and the directory, it is destroyed before them, so the engine ends while both
    // still exist.
    struct Shutdown {
        ~Shutdown()
        {
            testsupport::stop_script_engine();
        }
    } shutdown;
    TF_dbchild* f = order();
    ASSERT_TRUE(f && f->created);
    detail(f)->setRecNo(2);
    edit_table(f, "02");
    auto* w = open_on<TF_float_coptc>(f, "02", "QTY");
    ASSERT_TRUE(w);
    QTest::keyClick(w, Qt::Key_F1);
    EXPECT_EQ(boxes(w), (QStringList{S("35=1"), S("36=2"), S("36.5=2"), S("37=2"), S("38=2"), S("39=2"), S("40=2"),
                                     S("41=1")}))
        << rec.texts().join(u'|').toStdString();
    // 35 and 41 have one pair each and the six sizes between them two: 1 + 6 * 2 + 1 = 14.
    EXPECT_EQ(w->edt_00->text(), S("14"));
    EXPECT_TRUE(size_rows(f).isEmpty()) << "nothing written before the save";
    delete f; // its compiled query goes before the engine does
}

} // namespace
