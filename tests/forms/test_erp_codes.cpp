// Codes from the coding rules and change numbers of the ERP forms, on the
// demo's programs 301 to 311: the master files give a new row its code when
// the common parameters say codes of that kind are generated, the change
// forms number each change of a document, both inside the save's
// transaction; the item form rebuilds its descriptions from its materials
// and the material request gets its code when it is checked.

#include "dataform/record_fixture.h"
#include "dataform/script_fixture.h"
#include "dataform/toolbar_host.h"

#include "forms/erp_forms.h"
#include "forms/install.h"

#include "core/helpers.h"
#include "support/bounded_child.h"
#include "platform/sys/text_util.h"

#include <QFrame>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// The sales order change form with a moment between its draw and its rows
// being written, where another client can save.
class TF_COPTC_CHG_race : public TF_COPTC_CHG {
public:
    using TF_COPTC_CHG::TF_COPTC_CHG;
    static inline std::function<void(TF_dbchild*)> after_draw;
    void draw_form_values(std::vector<Tsave_write>& written) override
    {
        TF_COPTC_CHG::draw_form_values(written);
        if (auto run = std::exchange(after_draw, nullptr))
            run(this);
    }
};

class ErpCodes : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        install_forms();
        register_form_class(QStringLiteral("TF_COPTC_CHG_race"),
                            [](QWidget* owner) -> TF_child* { return new TF_COPTC_CHG_race(owner); });
        lists->load_code_rules();
    }
    void TearDown() override
    {
        TF_COPTC_CHG_race::after_draw = nullptr;
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        unregister_form_class(QStringLiteral("TF_COPTC_CHG_race"));
        uninstall_forms();
        RecordTest::TearDown();
    }

    static void kind(const char* name, const char* value)
    {
        list_set_value(global_params, QString::fromLatin1(name), QString::fromLatin1(value));
    }
    TF_dbchild* open(const char* no, const char* cls, const QStringList& data = {})
    {
        TF_dbchild* f = open_form(program(S(no), S(cls), data), S(cls));
        if (f)
            f->resize(1200, 700);
        return f;
    }
    void reload_rules()
    {
        lists->code_rules->clear();
        lists->load_code_rules();
    }
    QString text(const QString& sql) { return dm->morvi_erp.scalar(sql).toString().trimmed(); }
    static rv::Field* field(TF_dbchild* f, const char* name) { return f->dbc_m->findField(S(name)); }
    // A new master row on page "01" with the given values.
    static void insert(TF_dbchild* f, std::initializer_list<std::pair<const char*, QString>> values)
    {
        f->set_cur_table(table(f, "01"));
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert());
        for (const auto& [name, value] : values)
            if (!value.isNull())
                field(f, name)->setAsString(value);
    }
    bool save(TF_dbchild* f)
    {
        last_error.clear();
        const bool ok = f->record_save(false);
        if (ok)
            set_edit_state(f, es_browse);
        return ok;
    }
};

// Every master file, by its code kind, on insert and on edit, with an empty
// code, the placeholder and a typed code.
TEST_F(ErpCodes, MasterFilesCodeTheirNewRows)
{
    struct Form {
        const char* no;
        const char* cls;
        const char* kind;
        const char* table;
        const char* code;
        const char* name; // a column of the form's own, told apart per case
        const char* next; // the rule's next code
        bool always;      // the staff file codes whatever the field holds
    };
    const Form forms[] = {
        {"301", "TF_COPMA", "@cop_code_type", "COPMA", "MA001", "MA002", "KH0003", false},
        {"302", "TF_PURMA", "@pur_code_type", "PURMA", "MA001", "MA002", "GY0003", false},
        {"303", "TF_CMSMV", "@per_code_type", "CMSMV", "MV001", "MV002", "E0003", true},
        {"304", "TF_BOMMI", "@eng_code_type", "BOMMI", "MI001", "MI002", "BM0002", false},
        {"305", "TF_ASTMB", "@ast_code_type", "ASTMB", "MB001", "MB002", "ZC0002", false},
        {"306", "TF_INVMB", "@inv_code_type", "INVMB", "MB001", "MB004", "M0003", false},
    };
    struct Case {
        const char* kind;
        bool insert;
        const char* typed;  // nullptr: left empty
        const char* stored; // nullptr: the rule's next code
        const char* stored_always;
    };
    const Case cases[] = {
        {"2", true, nullptr, nullptr, nullptr},
        {"2", true, "自动生成", nullptr, nullptr},
        {"2", true, "T1", "T1", nullptr},
        {"1", true, "T1", "T1", "T1"},
        {"1", true, "自动生成", "自动生成", "自动生成"},
        {"2", false, nullptr, "", ""}, // an edited row whose code is empty keeps it
    };
    for (const Form& fm : forms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fm.cls) + " kind " + c.kind + (c.insert ? " insert " : " edit ")
                         + (c.typed ? c.typed : "(empty)"));
            const QString table = S(fm.table), code = S(fm.code), name = S(fm.name);
            erp_exec(QStringLiteral("delete from %1 where %2 not in ('KH0001','KH0002','GY0001','GY0002','E0001',"
                                    "'E0002','BM0001','ZC0001','M0001','M0002')")
                         .arg(table, code));
            kind(fm.kind, c.kind);
            TF_dbchild* f = open(fm.no, fm.cls);
            ASSERT_NE(f, nullptr);
            TField_property_rec* rec = f->get_field_property(QStringLiteral("01"), code);
            ASSERT_NE(rec, nullptr);
            const bool generated = qstrcmp(c.kind, "2") == 0;
            EXPECT_EQ(rec->enabled, !generated);
            EXPECT_EQ(rec->enabled_def, !generated);
            if (c.insert) {
                insert(f, {{fm.code, c.typed ? S(c.typed) : QString()}, {fm.name, S("新行")}});
                if (rec->ctrl) {
                    EXPECT_EQ(rec->ctrl->isEnabled(), !generated);
                }
            } else {
                erp_exec(QStringLiteral("insert into %1 (%2, %3) values ('', '旧行')").arg(table, code, name));
                f->data_refresh();
                ASSERT_TRUE(f->dbc_m->locate(code, QString(), rv::LocateOption::CaseInsensitive));
                set_edit_state(f, es_modify);
                ASSERT_TRUE(f->record_edit());
                f->dbc_m->edit();
                field(f, fm.name)->setAsString(S("新行"));
            }
            ASSERT_TRUE(save(f)) << last_error.toStdString();
            const char* want = fm.always ? c.stored_always : c.stored;
            EXPECT_EQ(text(QStringLiteral("select %1 from %2 where %3='新行'").arg(code, table, name)),
                      want ? S(want) : S(fm.next));
            EXPECT_EQ(field(f, fm.code)->asString().trimmed(), want ? S(want) : S(fm.next));
            delete f;
            made.clear();
        }
    }
}

// The first change of a document is 1, the next the largest plus one; a
// line saved on the detail page numbers nothing.
TEST_F(ErpCodes, ChangeFormsNumberTheirChanges)
{
    struct Form {
        const char* no;
        const char* cls;
        const char* table;
        const char* k1;
        const char* k2;
        const char* extra; // a required column of the change, or nullptr
        const char* existing; // the demo's document with change 1
    };
    const Form forms[] = {
        {"308", "TF_BOMMC_CHG", "BOMMC_CHG", "MC001", "MC009", nullptr, "M0001"},
        {"309", "TF_COPTC_CHG", "COPTC_CHG", "TC001", "TC002", nullptr, "SO260001"},
        {"310", "TF_PURTC_CHG", "PURTC_CHG", "TC001", "TC002", nullptr, "PO260001"},
        {"311", "TF_LRPTA_CHG", "LRPTA_CHG", "TA001", "TA002", nullptr, "P2601"},
    };
    for (const Form& fm : forms) {
        SCOPED_TRACE(fm.cls);
        TF_dbchild* f = open(fm.no, fm.cls);
        ASSERT_NE(f, nullptr);
        const QString first = qstrcmp(fm.table, "BOMMC_CHG") == 0 || qstrcmp(fm.table, "LRPTA_CHG") == 0
                                  ? S("M0002")
                                  : S("X01");
        auto count = [&](const QString& k2) {
            return erp_count(QStringLiteral("select count(*) from %1 where %2='%3' and %4='%5'")
                                 .arg(S(fm.table), S(fm.k1), first, S(fm.k2), k2));
        };
        for (int n = 1; n <= 2; ++n) {
            insert(f, {{fm.k1, first}, {fm.k2, S("0009")}});
            ASSERT_TRUE(save(f)) << last_error.toStdString();
            EXPECT_EQ(field(f, "CHG_NUM")->asInteger(), n);
            EXPECT_EQ(count(S("0009")), n);
        }
        // Another document's changes do not count; a document with change 1 gets 2.
        insert(f, {{fm.k1, first}, {fm.k2, S("0008")}});
        ASSERT_TRUE(save(f)) << last_error.toStdString();
        EXPECT_EQ(field(f, "CHG_NUM")->asInteger(), 1);
        const QString key1 = text(QStringLiteral("select %1 from %2 where %3='%4' or %1='%4'")
                                      .arg(S(fm.k1), S(fm.table), S(fm.k2), S(fm.existing)));
        ASSERT_FALSE(key1.isEmpty());
        const QString key2 = text(QStringLiteral("select %1 from %2 where %3='%4' and chg_num=1")
                                      .arg(S(fm.k2), S(fm.table), S(fm.k1), key1));
        insert(f, {{fm.k1, key1}, {fm.k2, key2}});
        ASSERT_TRUE(save(f)) << last_error.toStdString();
        EXPECT_EQ(field(f, "CHG_NUM")->asInteger(), 2);
    }

    // A line of the change, saved from the detail page: no new number.
    TF_dbchild* f = open("309", "TF_COPTC_CHG");
    ASSERT_NE(f, nullptr);
    insert(f, {{"TC001", S("SO01")}, {"TC002", S("SO269999")}});
    ASSERT_TRUE(save(f)) << last_error.toStdString();
    ASSERT_EQ(field(f, "CHG_NUM")->asInteger(), 1);
    f->set_cur_table(table(f, "02"));
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    rv::ClientDataset* lines = detail(f);
    lines->findField(S("TD003"))->setAsString(S("0001"));
    lines->findField(S("TD004"))->setAsString(S("M0002"));
    ASSERT_TRUE(save(f)) << last_error.toStdString();
    EXPECT_EQ(field(f, "CHG_NUM")->asInteger(), 1);
    EXPECT_EQ(erp_count(S("select count(*) from COPTC_CHG where TC002='SO269999'")), 1);
    EXPECT_EQ(erp_count(S("select count(*) from COPTD_CHG where TC002='SO269999' and CHG_NUM=1")), 1);
}

// Two clients that drew one number cannot both save it: the second save
// meets the other's row, gives its number back and draws the next, and
// each number is stored once.
TEST_F(ErpCodes, TwoSavesOfOneChangeNumberCommitOnce)
{
    TF_dbchild* f = open("309", "TF_COPTC_CHG_race");
    ASSERT_NE(f, nullptr);
    rv::db::Connection other;
    testsupport::connect(other, erp_path());
    int drawn = 0;
    TF_COPTC_CHG_race::after_draw = [&](TF_dbchild* form) {
        drawn = form->dbc_m->findField(S("CHG_NUM"))->asInteger();
        // The other client drew the same number and saves first.
        other.execute(QStringLiteral("insert into COPTC_CHG (TC001, TC002, CHG_NUM, TC005) "
                                     "values ('SO01', 'SO260001', %1, '另一客户端')")
                          .arg(drawn));
    };
    insert(f, {{"TC001", S("SO01")}, {"TC002", S("SO260001")}, {"TC005", S("本客户端")}});
    ASSERT_TRUE(save(f)) << last_error.toStdString();
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(field(f, "CHG_NUM")->asInteger(), 3);
    EXPECT_EQ(erp_count(S("select count(*) from COPTC_CHG where TC002='SO260001' and CHG_NUM in (2, 3)")), 2);
    EXPECT_EQ(text(S("select TC005 from COPTC_CHG where TC002='SO260001' and CHG_NUM=2")), S("另一客户端"));
    EXPECT_EQ(text(S("select TC005 from COPTC_CHG where TC002='SO260001' and CHG_NUM=3")), S("本客户端"));
    other.close();
}

// Another user drawing by the same rule holds it until his commit; this
// draw waits for that commit and gives the code after his, instead of
// failing with the engine's update conflict.
TEST_F(ErpCodes, DrawWaitingForAnotherUsersCommitGivesTheNextCode)
{
    rv::db::Connection other;
    testsupport::connect(other, erp_path());
    other.startTransaction();
    other.execute(S("update CMSMM set MM001 = MM001 where MM001 = '7'"));
    other.execute(S("update BOMMR set MR003 = 'MR0002' where MR001 = 'SQ0002'"));
    // Commits once this draw is waiting for the rule (or after a generous
    // bound, so that the draw never waits for ever).
    testsupport::Waited waiting;
    std::thread committer([&] {
        rv::db::Connection watch;
        testsupport::connect(watch, erp_path());
        waiting = testsupport::wait_on_clock(S("the draw to wait for the other user's rule"), [&] {
            return watch.scalar(S("select count(*) from MON$STATEMENTS where MON$STATE = 1 "
                                  "and MON$SQL_TEXT containing 'CMSMM'"))
                       .toInt() > 0;
        }, 120, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        watch.close();
        other.commit();
    });
    QString code, error;
    dm->morvi_erp.startTransaction();
    try {
        lists->build_rule_code(S("7"), nullptr, code, S("mr003"), S("bommr"));
    } catch (const std::exception& e) {
        error = rv::error_text(e);
    }
    committer.join();
    dm->morvi_erp.rollback();
    other.close();
    EXPECT_TRUE(waiting.ended) << waiting.failure.toStdString();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(code, S("MR0003"));
}

// A coding rule set up wrongly stops the save with its own text; the row
// stays in editing and saves once the rule is right.
TEST_F(ErpCodes, RuleErrorLeavesTheRowInEditing)
{
    kind("@cop_code_type", "2");
    erp_exec(S("insert into CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) values ('3', 3, '2', 'NO_SUCH', 0, 0)"));
    reload_rules();
    TF_dbchild* f = open("301", "TF_COPMA");
    ASSERT_NE(f, nullptr);
    insert(f, {{"MA002", S("规则错")}});
    rec.calls.clear();
    EXPECT_FALSE(f->record_save(true));
    EXPECT_EQ(rec.texts(), QStringList{S("编码原则设置错误,字段不存在:NO_SUCH")});
    EXPECT_EQ(f->edit_state, es_insert);
    EXPECT_TRUE(field(f, "MA001")->asString().isEmpty());
    EXPECT_EQ(erp_count(S("select count(*) from COPMA where MA002='规则错'")), 0);

    erp_exec(S("delete from CMSMM where MM001='3' and MM002=3"));
    reload_rules();
    ASSERT_TRUE(save(f)) << last_error.toStdString();
    EXPECT_EQ(text(S("select MA001 from COPMA where MA002='规则错'")), S("KH0003"));
}

// A save that fails after the draw gives the row back as it was: the
// placeholder again, and the retry draws the same code anew.
TEST_F(ErpCodes, RollbackClearsTheDrawnCode)
{
    kind("@cop_code_type", "2");
    erp_exec(S("alter table COPMA add constraint CK_COPMA_TEST check (MA005 is null or MA005 <> 'bad')"));
    TF_dbchild* f = open("301", "TF_COPMA");
    ASSERT_NE(f, nullptr);
    insert(f, {{"MA001", S("自动生成")}, {"MA002", S("回滚")}, {"MA005", S("bad")}});
    EXPECT_FALSE(save(f));
    EXPECT_TRUE(last_error.contains(S("CK_COPMA_TEST"))) << last_error.toStdString();
    EXPECT_EQ(f->edit_state, es_insert);
    EXPECT_EQ(field(f, "MA001")->asString(), S("自动生成"));

    f->dbc_m->edit();
    field(f, "MA005")->setAsString(S("good"));
    f->dbc_m->post();
    ASSERT_TRUE(save(f)) << last_error.toStdString();
    EXPECT_EQ(text(S("select MA001 from COPMA where MA002='回滚'")), S("KH0003"));
}

// Extension "02" joins the item's materials and cuts the text at 60 bytes
// of the Chinese code page, never inside a character.
TEST_F(ErpCodes, ItemDescriptionsFromTheMaterials)
{
    TF_dbchild* f = open("306", "TF_INVMB");
    ASSERT_NE(f, nullptr);
    // The main window's edit button puts the form into edit.
    testsupport::ToolbarHost host("bt_edit");
    QObject::connect(host.button, &QToolButton::clicked, [f] {
        set_edit_state(f, es_modify);
        if (!f->record_edit())
            set_edit_state(f, es_browse);
    });
    Textend_rec rebuild;
    rebuild.extend_no = S("02");
    const QString zh25 = QString(25, QChar(0x6728));  // 25 Chinese characters, 50 bytes
    const QString zh30 = QString(30, QChar(0x94A2));  // 60 bytes
    struct Case {
        QStringList names;
        QString mb002, mb003;
    };
    const Case cases[] = {
        {{S("橡木"), S(" 钢管 ")}, S("橡木+钢管"), QString()},
        {{zh25, S("ABCDEFGHIJ")}, zh25 + S("+ABCDEFGHI"), S("J")},
        {{S("A") + zh30}, S("A") + zh30.left(29), zh30.right(1)}, // the 30th would cross byte 60
        {{zh30, S("B")}, zh30, S("+B")},
        {{}, QString(), QString()}, // no materials: both empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(u'|').toStdString());
        erp_exec(S("delete from INVMD where MB001='M0002'"));
        int line = 0;
        for (const QString& n : c.names)
            erp_exec(QStringLiteral("insert into INVMD (MB001, MD002, MAT_NM) values ('M0002', '%1', '%2')")
                         .arg(++line, 4, 10, QLatin1Char('0'))
                         .arg(n));
        set_edit_state(f, es_browse);
        f->data_refresh();
        ASSERT_TRUE(f->dbc_m->locate(S("MB001"), S("M0002"), rv::LocateOption::CaseInsensitive));
        rec.calls.clear();
        EXPECT_TRUE(f->open_program_form(&rebuild))
            << rec.texts().join(u'|').toStdString() << " edit button " << host.button->isEnabled();
        EXPECT_EQ(f->edit_state, es_modify);
        EXPECT_EQ(field(f, "MB002")->asString(), c.mb002);
        EXPECT_EQ(field(f, "MB003")->asString(), c.mb003);
        ASSERT_TRUE(save(f)) << last_error.toStdString();
        EXPECT_EQ(text(S("select coalesce(MB002,'') || '/' || coalesce(MB003,'') from INVMB where MB001='M0002'")),
                  c.mb002 + u'/' + c.mb003);
    }

    // Only from the browse state.
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    f->dbc_m->edit();
    field(f, "MB002")->setAsString(S("手工"));
    EXPECT_FALSE(f->open_program_form(&rebuild));
    EXPECT_EQ(field(f, "MB002")->asString(), S("手工"));
}

// The item and asset forms as change forms number their changes and code
// nothing; as master files they code and number nothing. The item form's
// data keys name the fields its model (规格) and colour kinds disable.
TEST_F(ErpCodes, ItemAndAssetChangeMode)
{
    for (const char* t : {"INVMB_CHG", "ASTMB_CHG"})
        erp_exec(QStringLiteral("create table %1 (MB001 varchar(20) not null, CHG_NUM integer, MB002 varchar(60), "
                                "MB004 varchar(60), MB005 varchar(10), FLAG integer, unique (MB001, CHG_NUM))")
                     .arg(S(t)));
    struct Prog {
        const char* no;
        const char* cls;
        const char* table;
        const char* kind;
        const char* next;
    };
    const Prog progs[] = {{"3061", "TF_INVMB", "INVMB_CHG", "@inv_code_type", "M0003"},
                          {"3051", "TF_ASTMB", "ASTMB_CHG", "@ast_code_type", "ZC0002"}};
    for (const Prog& p : progs) {
        sys_exec(QStringLiteral("insert into P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, "
                                "TABLE_DESC, QUERY_SQL, ORDER_SQL, CAN_INSERT, CAN_EDIT, CAN_DELETE, PNL_WIDTH, "
                                "PNL_HEIGHT, COL_NUM) values (5, %1, '01', 'Y', '%2', '变更', 'SELECT * FROM %2 WHERE 1=1', "
                                "'ORDER BY MB001, CHG_NUM', 'Y', 'Y', 'Y', 560, 100, 2)")
                     .arg(S(p.no), S(p.table)));
        int order = 0;
        for (const char* col : {"MB001", "CHG_NUM", "MB002", "MB004", "MB005", "FLAG"}) {
            ++order;
            const bool key = qstrcmp(col, "MB001") == 0 || qstrcmp(col, "CHG_NUM") == 0;
            sys_exec(QStringLiteral("insert into P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, "
                                    "FIELD_NM, DATA_TYPE, CTRL_CLASS, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, "
                                    "VISIBLE, ENABLED, CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN) "
                                    "values (5, %1, '01', '%2', %3, '%2', '%4', 'ct_edit', 'Y', 'Y', 'Y', '%5', "
                                    "'Y', 'Y', 80, %6, 160, 21, 'Y')")
                         .arg(S(p.no), S(col))
                         .arg(order)
                         .arg(S(qstrcmp(col, "CHG_NUM") == 0 || qstrcmp(col, "FLAG") == 0 ? "int" : "char"),
                              S(key ? "Y" : "N"))
                         .arg(order * 26));
        }
    }
    for (const Prog& p : progs) {
        SCOPED_TRACE(p.cls);
        kind(p.kind, "2");
        // A change form: the typed item, numbered 1 and 2.
        TF_dbchild* chg = open(p.no, p.cls, {S("is_chg_form=Y")});
        ASSERT_NE(chg, nullptr);
        for (int n = 1; n <= 2; ++n) {
            insert(chg, {{"MB001", S("M0001")}, {"MB002", S("变更%1").arg(n)}});
            ASSERT_TRUE(save(chg)) << last_error.toStdString();
            EXPECT_EQ(text(QStringLiteral("select MB001 || '/' || CHG_NUM from %1 where MB002='变更%2'")
                               .arg(S(p.table))
                               .arg(n)),
                      QStringLiteral("M0001/%1").arg(n));
        }
        if (qstrcmp(p.cls, "TF_INVMB") == 0) {
            // Only the master's edit panel shows.
            auto* ext3 = dynamic_cast<TF_multi_ext3*>(chg);
            ASSERT_NE(ext3, nullptr);
            EXPECT_TRUE(ext3->Splitter2->isHidden());
            EXPECT_TRUE(ext3->pnl_bottom->isHidden());
            EXPECT_EQ(ext3->pnl_parent->property("rv_align").toString(), S("client"));
        }
        // Not a change form: a code, no number.
        TF_dbchild* plain = open(p.no, p.cls);
        ASSERT_NE(plain, nullptr);
        insert(plain, {{"MB002", S("新品")}});
        ASSERT_TRUE(save(plain)) << last_error.toStdString();
        EXPECT_EQ(text(QStringLiteral("select MB001 || '/' || coalesce(CHG_NUM, 0) from %1 where MB002='新品'")
                           .arg(S(p.table))),
                  S(p.next) + S("/0"));
        auto* ext3 = dynamic_cast<TF_multi_ext3*>(plain);
        ASSERT_NE(ext3, nullptr);
        EXPECT_FALSE(ext3->pnl_bottom->isHidden());
    }

    // The model (规格) and colour kinds disable the fields the data keys name.
    struct Kinds {
        const char* gg;
        const char* color;
        QStringList disabled;
    };
    const Kinds kinds[] = {{"1", "2", {S("MB004"), S("MB005")}},
                           {"2", "1", {S("MB002")}}, // color_no names no field
                           {"0", "0", {}}};
    for (const Kinds& k : kinds) {
        SCOPED_TRACE(std::string(k.gg) + "/" + k.color);
        kind("@inv_gg_type", k.gg);
        kind("@inv_color_type", k.color);
        kind("@inv_code_type", "1");
        TF_dbchild* f = open("3061", "TF_INVMB",
                             {S("gg_no=MB004"), S("gg_nm=MB002"), S("color_no=NO_SUCH"), S("color_nm=MB005")});
        ASSERT_NE(f, nullptr);
        for (const char* col : {"MB001", "MB002", "MB004", "MB005"}) {
            TField_property_rec* rec = f->get_field_property(S("01"), S(col));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->enabled_def, !k.disabled.contains(S(col))) << col;
        }
    }
}

// The material request gets its code when it is checked: rule "7", its
// running number counted over the codes already given (the requests are
// numbered apart, SQ....), so every request gets a code of its own.
TEST_F(ErpCodes, MaterialCodeAtTheCheck)
{
    QTemporaryDir objects;
    rvs::ObjectStore store;
    testsupport::start_script_engine(store, dm->morvi_erp, S("5"), objects.path());
    struct Stop {
        ~Stop() { testsupport::stop_script_engine(); }
    } stop;
    kind("@mat_code_type", "2");
    TF_dbchild* f = open("307", "TF_BOMMR");
    ASSERT_NE(f, nullptr);
    f->edit_state = es_browse;
    Tcheck_property_rec* flow = f->get_check_property(S("01"), S("3071"));
    ASSERT_NE(flow, nullptr);
    auto stored = [&](const char* request) {
        return text(QStringLiteral("select coalesce(CHECKED,'') || '/' || coalesce(MR003,'') from BOMMR "
                                   "where MR001='%1'")
                        .arg(S(request)));
    };
    auto go = [&](const char* request) {
        return f->dbc_m->locate(S("MR001"), S(request), rv::LocateOption::CaseInsensitive);
    };
    const bool read_only = f->dbc_m->readOnly();

    ASSERT_TRUE(go("SQ0002"));
    ASSERT_TRUE(f->check_record(flow, false, false)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(stored("SQ0002"), S("Y/MR0002"));
    EXPECT_EQ(f->dbc_m->readOnly(), read_only);
    // Taking the check back, and checking a coded row again, change no code.
    ASSERT_TRUE(f->check_record(flow, false, false));
    EXPECT_EQ(stored("SQ0002"), S("N/MR0002"));
    ASSERT_TRUE(f->check_record(flow, false, false));
    EXPECT_EQ(stored("SQ0002"), S("Y/MR0002"));
    // Further requests each get the next code.
    erp_exec(S("insert into BOMMR (MR001, MR002, CHECKED) values ('SQ0003', '垫片', 'N')"));
    erp_exec(S("insert into BOMMR (MR001, MR002, CHECKED) values ('SQ0007', '弹簧', 'N')"));
    f->data_refresh();
    for (const auto& [request, code] : {std::pair{"SQ0003", "Y/MR0003"}, std::pair{"SQ0007", "Y/MR0004"}}) {
        ASSERT_TRUE(go(request));
        ASSERT_TRUE(f->check_record(flow, false, false)) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(stored(request), S(code));
    }

    // A wrong rule undoes the check.
    erp_exec(S("insert into BOMMR (MR001, MR002, CHECKED) values ('MR0004', '新材料', 'N')"));
    erp_exec(S("insert into CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) values ('7', 3, '3', 'no_such', 0, 0)"));
    reload_rules();
    f->data_refresh();
    ASSERT_TRUE(go("MR0004"));
    rec.calls.clear();
    EXPECT_FALSE(f->check_record(flow, false, false));
    EXPECT_EQ(rec.texts(), QStringList{S("编码原则设置错误,变量不存在:no_such")});
    EXPECT_EQ(stored("MR0004"), S("N/"));
    EXPECT_TRUE(f->dbc_m->findField(S("MR003"))->asString().isEmpty());
    EXPECT_EQ(f->dbc_m->readOnly(), read_only);

    // Codes typed by hand: the check gives none.
    erp_exec(S("delete from CMSMM where MM001='7' and MM002=3"));
    reload_rules();
    kind("@mat_code_type", "1");
    TF_dbchild* typed = open("307", "TF_BOMMR");
    ASSERT_NE(typed, nullptr);
    typed->edit_state = es_browse;
    ASSERT_TRUE(typed->dbc_m->locate(S("MR001"), S("MR0004"), rv::LocateOption::CaseInsensitive));
    ASSERT_TRUE(typed->check_record(typed->get_check_property(S("01"), S("3071")), false, false));
    EXPECT_EQ(stored("MR0004"), S("Y/"));
}

} // namespace
