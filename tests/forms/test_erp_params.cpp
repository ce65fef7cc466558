// The parameter forms: the designed edit panels bound to the master table,
// the quality parameters' spin edits, and the saves that make the running
// session take the new values (common parameters, bill types, program
// parameters pushed into the global parameters and local variables).

#include "installed_forms.h"

#include "forms/erp_forms.h"

#include "core/helpers_params.h"
#include "core/query_params.h"
#include "platform/ui/data_controls.h"
#include "platform/sys/text_util.h"

#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>

#include <tuple>

namespace {

// Turns plain C strings into a QStringList by passing each through S, so an expected list can be
// compared with == against what names() returns.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out << S(s);
    return out;
}

// Fixture shared by the parameter form tests. A test opens a form with open(), finds a row with
// go_to(), starts editing with edit(), changes fields with set(), and reads the stored result back
// with erp_text(), which does not go through the form's dataset.
class ErpParams : public formstest::InstalledForms {
protected:
    void TearDown() override
    {
        // This global outlives a single test. Left alone, it would still point at a form of this
        // test when the next one starts, and the program parameters form picks its rows by the
        // form that was active before it.
        active_child_form = nullptr;
        InstalledForms::TearDown();
    }

    // Opens a program's form under a given group. The default group 03 is also the one the tests
    // use when they look up "#" variables with local_rec_find. The result may be null, so callers
    // assert on it before using it.
    template <class T = TF_dbchild>
    T* open(const char* no, const char* cls, const char* group = "03")
    {
        Tprogram_rec* p = program(S(no), S(cls));
        // The group has to be set before the form opens, because opening the program loads the
        // variables of its group.
        p->group_no = S(group);
        T* f = open_form<T>(p, S(cls));
        if (f)
            f->resize(1200, 760);
        return f;
    }

    // Makes every change of the table fail in the database.
    void refuse_changes(const char* table)
    {
        // The table name becomes part of the exception's and the trigger's names, so calling this
        // twice for one table in the same database would clash. The exception is created first
        // because the trigger body refers to it. Selects are not affected, so a test can still
        // read the stored value after a refused save.
        const QString t = S(table);
        erp_exec(QStringLiteral("CREATE EXCEPTION E_REFUSED_%1 'refused'").arg(t));
        // One arg() call fills every %1, so the same name serves for the trigger, the table and
        // the exception.
        erp_exec(QStringLiteral("CREATE TRIGGER T_REFUSE_%1 FOR %1 BEFORE INSERT OR UPDATE OR DELETE AS "
                                "BEGIN EXCEPTION E_REFUSED_%1; END")
                     .arg(t));
    }

    QString erp_text(const QString& sql)
    {
        // Runs its own query on the ERP connection, so it sees what the database holds and not
        // what the form's dataset still has in memory.
        rv::SqlQuery q(&dm->morvi_erp);
        q.setSql(sql);
        q.open();
        // Only the first field of the first row is read. No row gives an empty string, the same as
        // an empty column, so a comparison with a non-empty text also proves that the row exists.
        // Trimming removes the padding of fixed-width columns.
        const QString v = q.eof() ? QString() : q.field(0)->asString().trimmed();
        q.close();
        return v;
    }

    // Puts the form into the modify state and then starts the record edit, in that order. A
    // failing ASSERT_TRUE returns from this helper only; the calling test records the failure but
    // carries on with its next line.
    static void edit(TF_dbchild* f)
    {
        set_edit_state(f, es_modify);
        ASSERT_TRUE(f->record_edit());
    }
    static void set(TF_dbchild* f, const char* field, const QString& value)
    {
        rv::ClientDataset* ds = f->dbc_m;
        // A dataset that is already editing or inserting is left as it is, so several fields can
        // be set in one edit. The row is not posted here; that is left to the save or to an
        // explicit post().
        if (ds->state() == rv::DatasetState::Browse)
            ds->edit();
        ds->findField(S(field))->setAsString(value);
    }
    // Moves the dataset's cursor to the first row whose trimmed field equals the value and leaves
    // it there, so that a following set() changes that row. Without a match the cursor ends up
    // past the last row and the result is false.
    static bool go_to(TF_dbchild* f, const char* field, const char* value)
    {
        rv::ClientDataset* ds = f->dbc_m;
        for (ds->first(); !ds->eof(); ds->next())
            if (ds->findField(S(field))->asString().trimmed() == S(value))
                return true;
        return false;
    }
    // Lists the rows as AC001/AC002, for example "03/credit_days". The walk leaves the cursor at
    // the end of the dataset, so call go_to() before changing a row afterwards.
    static QStringList names(TF_dbchild* f)
    {
        QStringList out;
        rv::ClientDataset* ds = f->dbc_m;
        for (ds->first(); !ds->eof(); ds->next())
            out << ds->findField(S("AC001"))->asString().trimmed() + u'/' + ds->findField(S("AC002"))->asString().trimmed();
        // Sorting makes the result independent of the row order, so expected lists must be written
        // sorted too. "0/tax_rate" comes before "03/credit_days" because the slash sorts before
        // the digit 3.
        out.sort();
        return out;
    }
};

// --- designed panels ------------------------------------------------------------

struct Tcontrol_case {
    const char* name;
    const char* kind;    // edit, combo, check, radio, memo, label
    QStringList texts;   // caption (check, radio title, label) or items
    QStringList values;  // radio values
};

// What a designed control shows: its class, field and texts.
QString describe(QWidget* w)
{
    // Parts are joined by colons and lists by bars. An untitled radio group with two items in two
    // columns gives "radio::加日数|加月数:1|2:2@NA004": empty title, items, values, column count, field.
    // A check box puts its checked and unchecked values together, as in "YN". A widget of no
    // listed class leaves the text empty, which matches no expected description.
    QString out;
    if (auto* c = qobject_cast<rv::DataComboBox*>(w))
        out = QStringLiteral("combo:") + c->items().join(u'|') + (c->itemsCoded() ? QStringLiteral(":coded") : QString());
    else if (auto* c = qobject_cast<rv::DataCheckBox*>(w))
        out = QStringLiteral("check:") + c->text() + u':' + c->checkedValue() + c->uncheckedValue();
    else if (auto* g = qobject_cast<rv::DataRadioGroup*>(w))
        out = QStringLiteral("radio:") + g->title() + u':' + g->items().join(u'|') + u':' + g->values().join(u'|') + u':'
              + QString::number(g->columns());
    else if (qobject_cast<rv::DataMemo*>(w))
        out = QStringLiteral("memo");
    else if (qobject_cast<rv::DataLineEdit*>(w))
        out = QStringLiteral("edit");
    else if (auto* l = qobject_cast<QLabel*>(w))
        return QStringLiteral("label:") + l->text();
    // Adds the bound field after an @. Labels have already returned above, so their descriptions
    // end with the caption.
    if (rv::DataControl* dc = rv::DataControl::of(w))
        out += u'@' + dc->fieldName();
    return out;
}

// Opens each designed form in turn and compares the controls on its master panel with a table of
// object names and descriptions, in the format describe() produces.
TEST_F(ErpParams, DesignedPanelsCarryTheirControls)
{
    struct Case {
        const char* no;
        const char* cls;
        // Whether the left panel, pnl_left, is expected to be shown beside the master panel; of
        // these four forms only TF_CMSNA has it.
        bool grid_shown;
        std::vector<std::pair<const char*, const char*>> controls; // object name, description
    };
    const Case cases[] = {
        {"361",
         "TF_CMSNA",
         true,
         {{"dcmb_NA001", "combo:1:采购 / 托工|2:销售:coded@NA001"},
          {"lb_NA001", "label:类别"},
          {"dedt_NA002", "edit@NA002"},
          {"lb_NA002", "label:代号"},
          {"dedt_NA003", "edit@NA003"},
          {"lb_NA003", "label:名称"},
          {"dck_NA020", "check:分期 :YN@NA020"},
          {"dck_NA021", "check:手工输入:YN@NA021"},
          {"dgrp_NA004", "radio::加日数|加月数:1|2:2@NA004"},
          {"lb_NA005", "label:结帐后"},
          {"dedt_NA005", "edit@NA005"},
          {"lb_NA005_2", "label:天"},
          {"dcmb_NA018", "combo:1:结帐日|2:次月初:coded@NA018"},
          {"lb_NA018", "label:起算日 "},
          {"lb_NA006", "label:结帐加"},
          {"dedt_NA006", "edit@NA006"},
          {"lb_NA007", "label:个月后逢"},
          {"dedt_NA007", "edit@NA007"},
          {"lb_NA007_2", "label:日"},
          {"dgrp_NA008", "radio::加日数|加月数:1|2:2@NA008"},
          {"lb_NA009", "label:付款后"},
          {"dedt_NA009", "edit@NA009"},
          {"dcmb_NA019", "combo:1:付款日|2:次月初:coded@NA019"},
          {"lb_NA010", "label:付款加"},
          {"dedt_NA010", "edit@NA010"},
          {"dedt_NA011", "edit@NA011"},
          {"dck_NA012", "check:取得折扣:YN@NA012"},
          {"dgrp_NA013", "radio::提前付款|缩短票期:1|2:2@NA013"},
          {"lb_NA014", "label:取得折扣收(付)款日需提早"},
          {"dedt_NA014", "edit@NA014"},
          {"lb_NA015", "label:票期需提早"},
          {"lb_NA015_2", "label:天兑现"},
          {"dedt_NA015", "edit@NA015"},
          {"lb_NA016", "label:折扣"},
          {"dedt_NA016", "edit@NA016"},
          {"lb_NA017", "label:备注"},
          {"dmm_NA017", "memo@NA017"}}},
        {"362",
         "TF_COPMH",
         false,
         {{"dgrp_MH001", "radio:订单确认时,订单信用查核方式:不检查|警告|拒绝:1|2|3:3@MH001"},
          {"dgrp_MH002", "radio:销货单确认时,信用查核超限处理方式:不检查|警告|拒绝:1|2|3:3@MH002"},
          {"lb_MH004", "label:未兑现应收票据比率"},
          {"dedt_MH004", "edit@MH004"},
          {"lb_MH005", "label:应收帐款比率"},
          {"dedt_MH005", "edit@MH005"},
          {"lb_MH006", "label:未结帐销货金额比率"},
          {"dedt_MH006", "edit@MH006"},
          {"lb_MH007", "label:未出货订单金额比率"},
          {"dedt_MH007", "edit@MH007"}}},
        {"363",
         "TF_MPSMA",
         false,
         {{"dgrp_MA002", "radio:需求计算方式 :净需求|毛需求:1|2:2@MA002"},
          {"dck_MA003", "check:计算库存可用量 :YN@MA003"},
          {"lb_MA004", "label:排程优先级 "},
          {"dcmb_MA004", "combo:1:预交日|2:生产天数|3:最晚开工日:coded@MA004"},
          {"lb_MA006", "label:来源资料筛选 "},
          {"dcmb_MA006", "combo:1:一个月内|2:二个月|3:三个月|4:六个月|5:一年内|6:全部:coded@MA006"},
          {"lb_MA007", "label:排程计算时间 "},
          {"dcmb_MA007", "combo:1:一个月内|2:二个月|3:三个月|4:六个月|5:一年内|6:全部:coded@MA007"},
          {"lb_MA008", "label:生产工单发放"},
          {"dcmb_MA008", "combo:1:一周|2:二周|3:三周|4:四周|5:五周|6:全部:coded@MA008"},
          {"lb_MA005", "label:生产件开单日延迟"},
          {"dedt_MA005", "edit@MA005"},
          {"lb_MA005_2", "label:天(含)以上者视为急单处理   "}}},
        {"364",
         "TF_QMSMA",
         false,
         {{"dck_MA011", "check:启动检验方式转换规则:YN@MA011"},
          {"lb_MA012", "label:判定之取决方式"},
          {"dcmb_MA012", "combo:1:依检验项目自动判定|2:人工判定:coded@MA012"},
          {"dck_MA013", "check:执行进货检验程序:YN@MA013"},
          {"dck_MA014", "check:执行制程移转检验程序:YN@MA014"},
          {"dck_MA015", "check:执行出库检验程序:YN@MA015"},
          {"dck_MA016", "check:执行托外进货检验程序:YN@MA016"},
          {"lb_MA018", "label:采购进货检验方式"},
          {"dcmb_MA018", "combo:1:按来源单;|2:按品号;|3:其它;:coded@MA018"},
          {"lb_MA019", "label:托外进货检验方式"},
          {"dcmb_MA019", "combo:1:按来源单;|2:按品号;|3:其它;:coded@MA019"},
          {"lb_MA020", "label:工序转移检验方式"},
          {"dcmb_MA020", "combo:1:按来源单;|2:按制令单;|3:按流传单;|4:按品号;|5:其它;:coded@MA020"},
          {"lb_MA021", "label:成品出库检验方式"},
          {"dcmb_MA021", "combo:1:按来源单;|2:按品号;|3:其它;:coded@MA021"},
          {"lb_MA022", "label:取最近几次不良率"},
          {"dedt_MA022", "edit@MA022"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        TF_dbchild* f = open(c.no, c.cls);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        auto* pnl_M = f->findChild<QFrame*>(S("pnl_M"));
        ASSERT_NE(pnl_M, nullptr);
        // isHidden() reports whether the panel itself was hidden, whereas isVisible() would also
        // depend on its parents being on screen.
        EXPECT_EQ(!f->findChild<QFrame*>(S("pnl_left"))->isHidden(), c.grid_shown);
        for (const auto& [name, expected] : c.controls) {
            SCOPED_TRACE(name);
            // The search covers pnl_M and everything nested in it, but not the rest of the form.
            // Asserting exactly one match also protects the calls to first() below from an empty
            // list.
            const QList<QWidget*> found = pnl_M->findChildren<QWidget*>(S(name));
            ASSERT_EQ(found.size(), 1); // the metadata made no control of its own beside it
            EXPECT_EQ(describe(found.first()), S(expected));
            if (rv::DataControl* dc = rv::DataControl::of(found.first())) {
                // The description holds only a field name, so this separately checks that the
                // control is bound to this form's own master data source.
                EXPECT_EQ(dc->dataSource(), f->dsr_M);
            }
        }
    }
}

// Checks both directions on one row: the stored codes appear in the controls, and a changed code
// reaches the database.
TEST_F(ErpParams, DesignedControlsShowAndWriteTheRow)
{
    TF_dbchild* f = open("361", "TF_CMSNA");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, "NA002", "S60"));
    auto* kind = f->findChild<rv::DataComboBox*>(S("dcmb_NA001"));
    auto* receipt = f->findChild<rv::DataRadioGroup*>(S("dgrp_NA004"));
    auto* discount = f->findChild<rv::DataCheckBox*>(S("dck_NA012"));
    auto* name = f->findChild<rv::DataLineEdit*>(S("dedt_NA003"));
    ASSERT_TRUE(kind && receipt && discount && name);
    EXPECT_EQ(kind->currentText(), S("2:销售"));
    // Item indexes count from zero while the stored codes here start at 1, so index 1 stands for
    // code 2. Setting NA004 to 1 below therefore moves the group to index 0, already before the
    // save.
    EXPECT_EQ(receipt->itemIndex(), 1);
    EXPECT_TRUE(discount->isChecked());
    EXPECT_EQ(name->text(), S("次月结60天"));

    // The radio group writes the code of the item the column holds.
    edit(f);
    set(f, "NA004", S("1"));
    EXPECT_EQ(receipt->itemIndex(), 0);
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(erp_text(S("SELECT NA004 FROM CMSNA WHERE NA002='S60'")), S("1"));

    // The quality parameters' page and the switching rules' texts.
    auto* q = open<TF_QMSMA>("364", "TF_QMSMA");
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->PageControl1, nullptr);
    EXPECT_EQ(q->PageControl1->objectName(), S("PageControl1"));
    ASSERT_EQ(q->PageControl1->count(), 1);
    EXPECT_EQ(q->PageControl1->widget(0)->objectName(), S("TabSheet1"));
    EXPECT_EQ(q->PageControl1->tabText(0), S("品质控管参数"));
    QStringList labels;
    // Captions are gathered from all levels below Panel1 and compared as whole texts, line breaks
    // included.
    for (QLabel* l : q->findChild<QFrame*>(S("Panel1"))->findChildren<QLabel*>())
        labels << l->text();
    for (const char* t : {"减量", "正常", "加严", "终止\n交易", "连续", "批中,", "批以上(含)被拒收", "批以下(含)被拒收",
                          "-------------------->", "<--------------------"})
        EXPECT_TRUE(labels.contains(S(t))) << t;
    // The loop above only proves that each arrow occurs at least once; these counts fix how many
    // there are.
    EXPECT_EQ(labels.count(S("-------------------->")), 3);
    EXPECT_EQ(labels.count(S("<--------------------")), 2);
}

// --- quality parameters' spin edits ---------------------------------------------------

TEST_F(ErpParams, SpinEditsAreClampedAndSavedWithTheRow)
{
    auto* f = open<TF_QMSMA>("364", "TF_QMSMA");
    ASSERT_NE(f, nullptr);
    struct Range {
        const char* spin;
        const char* column;
        int low, high;
    };
    // The spin edits' numbers do not follow the column numbers: SpinEdit6 belongs to MA001 and
    // SpinEdit1 to MA005. The ranges alternate between 1 to 30 and 0 to 31.
    const Range ranges[] = {{"SpinEdit1", "MA005", 1, 30},  {"SpinEdit5", "MA006", 0, 31},  {"SpinEdit6", "MA001", 1, 30},
                            {"SpinEdit7", "MA002", 0, 31},  {"SpinEdit11", "MA003", 1, 30}, {"SpinEdit8", "MA004", 0, 31},
                            {"SpinEdit9", "MA007", 1, 30},  {"SpinEdit10", "MA008", 0, 31}, {"SpinEdit13", "MA009", 1, 30},
                            {"SpinEdit12", "MA010", 0, 31}};
    // Together with the loop below this pins the pairing completely: ten entries in the form, and
    // each of ten different expected pairs must be among them, which leaves no room for an extra
    // one.
    ASSERT_EQ(f->spin_columns().size(), 10u);
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.spin);
        auto* spin = f->findChild<QSpinBox*>(S(r.spin));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->minimum(), r.low);
        EXPECT_EQ(spin->maximum(), r.high);
        bool paired = false;
        for (const auto& [s, column] : f->spin_columns()) {
            // The widget must be the same object, while the column names are compared by their
            // text and not by address.
            if (s == spin && qstrcmp(column, r.column) == 0)
                paired = true;
        }
        EXPECT_TRUE(paired);
    }

    // Shown: the demo row's numbers.
    f->FormShow();
    EXPECT_EQ(f->SpinEdit6->value(), 10); // MA001
    EXPECT_EQ(f->SpinEdit1->value(), 5);  // MA005

    // Columns outside the ranges show the nearest bound after a refresh.
    erp_exec(S("UPDATE QMSMA SET MA005 = 0, MA006 = 99, MA001 = 99, MA002 = -3, MA009 = NULL"));
    f->data_refresh();
    EXPECT_EQ(f->SpinEdit1->value(), 1);
    EXPECT_EQ(f->SpinEdit5->value(), 31);
    EXPECT_EQ(f->SpinEdit6->value(), 30);
    EXPECT_EQ(f->SpinEdit7->value(), 0);
    EXPECT_EQ(f->SpinEdit13->value(), 1);

    // A save while editing writes every spin edit; the program's "#"
    // variables are read again from V_QMSMA.
    edit(f);
    f->SpinEdit1->setValue(7);
    f->SpinEdit12->setValue(99); // typed beyond the range: the bound
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    set_edit_state(f, es_browse);
    EXPECT_EQ(erp_text(S("SELECT MA005 FROM QMSMA")), S("7"));
    // MA006 was never touched by hand. It still changes from 99 to 31, because the save writes
    // what each spin edit shows, so bounds applied on display become stored values. The same holds
    // for MA001, MA002 and MA009 below.
    EXPECT_EQ(erp_text(S("SELECT MA006 FROM QMSMA")), S("31"));
    EXPECT_EQ(erp_text(S("SELECT MA001 FROM QMSMA")), S("30"));
    EXPECT_EQ(erp_text(S("SELECT MA002 FROM QMSMA")), S("0"));
    EXPECT_EQ(erp_text(S("SELECT MA009 FROM QMSMA")), S("1"));
    EXPECT_EQ(erp_text(S("SELECT MA010 FROM QMSMA")), S("31"));
    // The variable is named after the column, in lower case with a # in front, and is found under
    // the program number and the group that open() assigned. Its value is text, hence "7".
    Tlocal_rec* var = local_rec_find(S("364"), S("03"), S("#ma005"));
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->var_value, S("7"));
    Tlocal_rec* enable = local_rec_find(S("364"), S("03"), S("#pur_qms_enable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->var_value, S("Y"));

    // Cancelling shows the stored numbers again.
    edit(f);
    // The 12 is never saved, so cancelling has to bring back 7, the number stored by the save
    // above.
    f->SpinEdit1->setValue(12);
    ASSERT_TRUE(f->record_cancel());
    set_edit_state(f, es_browse);
    EXPECT_EQ(f->SpinEdit1->value(), 7);

    // A save in the delete state writes no spin value.
    f->SpinEdit1->setValue(20);
    set_edit_state(f, es_delete);
    f->record_save(true);
    set_edit_state(f, es_browse);
    EXPECT_EQ(erp_text(S("SELECT MA005 FROM QMSMA")), S("7"));
    // The dataset is checked as well as the table, since a spin value could be left in the row
    // without having reached the database.
    EXPECT_EQ(f->dbc_m->findField(S("MA005"))->asInteger(), 7);
}

// The save must fail before the "#" variables are read again; otherwise the session would get
// values from a save that did not happen.
TEST_F(ErpParams, AFailedQualitySaveReloadsNoVariable)
{
    auto* f = open<TF_QMSMA>("364", "TF_QMSMA");
    ASSERT_NE(f, nullptr);
    f->FormShow();
    Tlocal_rec* var = local_rec_add(S("03"), S("#ma005"));
    // A marker that matches neither the stored 5 nor the typed 9, so any reload would be noticed.
    var->var_value = S("old");
    refuse_changes("QMSMA");
    edit(f);
    f->SpinEdit1->setValue(9);
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(local_rec_find(S("364"), S("03"), S("#ma005"))->var_value, S("old"));
    EXPECT_EQ(erp_text(S("SELECT MA005 FROM QMSMA")), S("5"));
}

// --- common parameters and bill types ----------------------------------------------

TEST_F(ErpParams, SavedCommonParametersReplaceTheGlobalOnes)
{
    // Loads the session's parameters from the database first, so the test starts from a known
    // value, 2, and the later 1 can only come from the save.
    load_cmsma_params(true);
    EXPECT_EQ(sys_param_value(S("@cop_code_type")), S("2"));
    TF_dbchild* f = open("360", "TF_CMSMA");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->findChild<QFrame*>(S("pnl_left"))->isHidden());
    ASSERT_EQ(f->dbc_m->recordCount(), 1);
    edit(f);
    set(f, "COP_CODE_TYPE", S("1"));
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    set_edit_state(f, es_browse);
    EXPECT_EQ(erp_text(S("SELECT COP_CODE_TYPE FROM V_CMSMA")), S("1"));
    // The test does not reload the parameters itself, so the new value in the session is the work
    // of record_save().
    EXPECT_EQ(sys_param_value(S("@cop_code_type")), S("1"));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString(); // no "repeated name" warning

    // A failed save keeps the session's parameters.
    refuse_changes("CMSMA");
    edit(f);
    set(f, "COP_CODE_TYPE", S("2"));
    EXPECT_FALSE(f->record_save(true));
    // The refused edit asked for 2. The session must keep 1, the value of the last successful
    // save, to stay in step with the database.
    EXPECT_EQ(sys_param_value(S("@cop_code_type")), S("1"));
}

// Follows one bill type, PO01, through a successful and a refused save, and compares the list kept
// in memory each time.
TEST_F(ErpParams, SavedBillTypesAreReloaded)
{
    lists->load_bill_types();
    ASSERT_NE(lists->find_bill_property(S("PO01")), nullptr);
    EXPECT_EQ(lists->find_bill_property(S("PO01"))->code_type.trimmed(), S("1"));
    TF_dbchild* f = open("365", "TF_CMSMQ");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(go_to(f, "BILL_TYPE", "PO01"));
    edit(f);
    set(f, "CODE_TYPE", S("4"));
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    set_edit_state(f, es_browse);
    // The entry is looked up again after the save, so the check does not rely on a pointer taken
    // before the list was reloaded.
    EXPECT_EQ(lists->find_bill_property(S("PO01"))->code_type.trimmed(), S("4"));

    refuse_changes("CMSMQ");
    // Places the cursor on PO01 again, so that the second edit does not depend on where the save
    // left it.
    ASSERT_TRUE(go_to(f, "BILL_TYPE", "PO01"));
    edit(f);
    set(f, "CODE_TYPE", S("2"));
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(lists->find_bill_property(S("PO01"))->code_type.trimmed(), S("4"));
}

// --- program parameters --------------------------------------------------------------------

TEST_F(ErpParams, ProgramParametersListThePreviousProgramsRows)
{
    // Two programs of different groups, 03 and 09, so that the listed rows show which of them was
    // active before the parameters form.
    TF_dbchild* erp = open("361", "TF_CMSNA", "03");
    TF_dbchild* demo = open("102", "TF_one_Cxgrid", "09");
    ASSERT_TRUE(erp && demo);
    // The order of activation matters: this form has to be the active one when the parameters form
    // comes up, since its group decides which rows are listed beside those of owner 0.
    erp->activate_form();
    TF_dbchild* f = open("366", "TF_CMSAC");
    ASSERT_NE(f, nullptr);
    f->activate_form();
    EXPECT_EQ(active_child_form, f);
    EXPECT_EQ(names(f), L({"0/cmsna_note", "0/tax_rate", "03/credit_days", "03/moc_pre_out", "03/money_from"}));

    // Back from a third form in browse state: that form's rows.
    demo->activate_form();
    f->activate_form();
    EXPECT_EQ(names(f), L({"0/cmsna_note", "0/tax_rate", "09/page_note"}));

    // While editing the list stays as it is.
    erp->activate_form();
    // The other form was activated just before, so only the edit state keeps the list on group 09.
    // Reading group 03 now would replace the rows being edited.
    edit(f);
    f->activate_form();
    EXPECT_EQ(names(f), L({"0/cmsna_note", "0/tax_rate", "09/page_note"}));
    f->record_cancel();
    set_edit_state(f, es_browse);

    // Without a program form before it, only the system's rows.
    active_child_form = nullptr;
    // The table is reopened directly, because the point is what it lists while active_child_form
    // is null.
    f->open_table(f->cur_table);
    EXPECT_EQ(names(f), L({"0/cmsna_note", "0/tax_rate"}));
}

// Rows of owner 0 go to the global parameters, named with @, and rows of a program's group go to
// its local variables, named with #. The test covers a replaced value, a new global one, an
// updated local one and a name that matches no variable.
TEST_F(ErpParams, SavedProgramParametersArePushed)
{
    TF_dbchild* erp = open("361", "TF_CMSNA", "03");
    ASSERT_NE(erp, nullptr);
    erp->activate_form();
    // The group's variable was loaded when its program opened.
    ASSERT_NE(local_rec_find(S("361"), S("03"), S("#credit_days")), nullptr);

    TF_dbchild* f = open("366", "TF_CMSAC");
    ASSERT_NE(f, nullptr);
    f->activate_form();
    // Gives the session a value other than the 0.17 saved below, so the replacement can be seen.
    set_global_param(S("@tax_rate"), S("0.20"), true);
    // Local variables may only be updated by the push. The count is compared after the save to
    // show that no entry was added.
    const int locals_before = int(local_rec_list.size());

    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    ASSERT_TRUE(go_to(f, "AC002", "tax_rate"));
    set(f, "AC004", S("0.17"));
    ASSERT_TRUE(go_to(f, "AC002", "credit_days"));
    set(f, "AC004", S("45"));
    // Posts the changed row before the loop appends new ones.
    f->dbc_m->post();
    // The first name carries spaces and capitals on purpose: "  Demo_Rate " has to arrive as
    // @demo_rate. The second names a variable that the group does not have.
    for (const auto& [owner, name, value] : {std::tuple{"0", "  Demo_Rate ", "7"}, std::tuple{"03", "no_such_var", "x"}}) {
        f->dbc_m->append();
        f->dbc_m->findField(S("AC001"))->setAsString(S(owner));
        f->dbc_m->findField(S("AC002"))->setAsString(S(name));
        f->dbc_m->findField(S("AC003"))->setAsString(S("1"));
        f->dbc_m->findField(S("AC004"))->setAsString(S(value));
        f->dbc_m->post();
    }
    // Chooses a row that is neither edited nor newly appended, so that finding the cursor on it
    // after the save means record_save() brought it back.
    ASSERT_TRUE(go_to(f, "AC002", "cmsna_note"));
    const QString current = f->dbc_m->findField(S("AC002"))->asString();
    ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
    set_edit_state(f, es_browse);

    EXPECT_EQ(sys_param_value(S("@tax_rate")), S("0.17"));  // replaced
    EXPECT_EQ(sys_param_value(S("@demo_rate")), S("7"));    // trimmed, lower case
    EXPECT_EQ(local_rec_find(S("361"), S("03"), S("#credit_days"))->var_value, S("45"));
    EXPECT_EQ(local_rec_find(S("03"), S("03"), S("#no_such_var")), nullptr); // skipped, not made
    EXPECT_EQ(int(local_rec_list.size()), locals_before);
    EXPECT_EQ(f->dbc_m->findField(S("AC002"))->asString(), current); // back on its row
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();

    // A failed save pushes nothing.
    refuse_changes("CMSAC");
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    ASSERT_TRUE(go_to(f, "AC002", "tax_rate"));
    set(f, "AC004", S("0.99"));
    // Posting only completes the row in the client dataset. The trigger's refusal is expected from
    // record_save(), and the global parameter must still hold 0.17 afterwards.
    f->dbc_m->post();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(sys_param_value(S("@tax_rate")), S("0.17"));
}

} // namespace
