// Loads of the table records, master/detail messages, start-up statements and
// a failing build, on metadata rows added to the demo system database.

#include "fixture.h"

#include "dataform/ctrl_classes.h"

#include <QLabel>

namespace {

using dftest::DataFormTest;

// The helpers write metadata for program 990 of system 5 straight into the system database. The
// tests that use them add their rows before they open a form, because the load is what turns the
// rows into table and field records.
class Loads : public DataFormTest {
protected:
    // Adds one table record by pasting the arguments into the SQL text. They are not escaped, so a
    // single quote in one of them would end its literal early. col_num goes in unquoted and must
    // be a number such as "-3". A null data string is written as NULL, while an empty but non-null
    // one is written as ''. The condition '1=1', the order 'order by item_no' and CAN_INSERT 'N'
    // are the same for each row, and the tests below rely on them.
    void table(const QString& no, const QString& name, const QString& sql, const QString& data, const QString& col_num)
    {
        sys_exec(QStringLiteral("INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, "
                                "TABLE_DESC, QUERY_SQL, PARAM_SQL, ORDER_SQL, COL_NUM, CAN_INSERT, DATA) VALUES (5, 990, '")
                 + no + QStringLiteral("', 'Y', '") + name + QStringLiteral("', '表") + no + QStringLiteral("', '")
                 + sql + QStringLiteral("', '1=1', 'order by item_no', ") + col_num + QStringLiteral(", 'N', ")
                 + (data.isNull() ? QStringLiteral("NULL") : u'\'' + data + u'\'') + u')');
    }
    // Adds one hidden edit field with the caption '栏位'. The table number must be one given to
    // table(), and order becomes the field's TAB_ORDER.
    void field(const QString& table_no, const QString& field_no, int order)
    {
        sys_exec(QStringLiteral("INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, "
                                "FIELD_NM, CTRL_CLASS, VISIBLE, ENABLED, CAN_WHERE) VALUES (5, 990, '")
                 + table_no + QStringLiteral("', '") + field_no + QStringLiteral("', ") + QString::number(order)
                 + QStringLiteral(", '栏位', 'ct_edit', 'N', 'Y', 'N')"));
    }
};

// Five table records are loaded in one go, each bringing a different special case, so the messages
// checked further down belong to the whole load and not to a single table.
TEST_F(Loads, ColumnCountScriptTablesMasterDetailMessages)
{
    // The table name is in lower case and the column count is 0. The load is expected to give
    // DEMO_ITEM and 1.
    table(QStringLiteral("01"), QStringLiteral("demo_item"), QStringLiteral("select * from demo_item where 1=1"),
          QString(), QStringLiteral("0"));
    // A statement that starts with exec makes this a script table. It has no table name, and its
    // column count of -3 lies below the smallest useful value.
    table(QStringLiteral("02"), QStringLiteral(""), QStringLiteral("exec p_list"), QString(), QStringLiteral("-3"));
    // The detail names its master fields, but its master source dsr_X is one the load is expected
    // to reject by name.
    table(QStringLiteral("03"), QStringLiteral("DEMO_ITEM"), QStringLiteral("select * from demo_item where 1=1"),
          QStringLiteral("mastersource=dsr_X,masterfields=ITEM_NO"), QStringLiteral("2"));
    // A master source is named here without any masterfields.
    table(QStringLiteral("04"), QStringLiteral("DEMO_ITEM"), QStringLiteral("select * from demo_item where 1=1"),
          QStringLiteral("mastersource=dsr_M"), QStringLiteral("2"));
    // The key mastersource is present with nothing after the equals sign, which must count as
    // having no master and raise no message.
    table(QStringLiteral("05"), QStringLiteral("DEMO_ITEM"), QStringLiteral("select * from demo_item where 1=1"),
          QStringLiteral("mastersource="), QStringLiteral("2"));
    // Table 02 is left out because it is the script table. The other four each get one field that
    // exists in DEMO_ITEM and one that does not.
    for (const char* t : {"01", "03", "04", "05"}) {
        field(QString::fromLatin1(t), QStringLiteral("ITEM_NO"), 1);
        field(QString::fromLatin1(t), QStringLiteral("NO_SUCH_COLUMN"), 2);
    }
    // This has to follow the loop above. Before the field row exists the update would match
    // nothing, and the caption would stay '栏位'.
    sys_exec(QStringLiteral("UPDATE P_FIELD_PERPTY SET FIELD_NM_NEW='新标题' WHERE PROGRAM_NO=990 AND TABLE_NO='01' "
                            "AND FIELD_NO='ITEM_NO'"));
    Tprogram_rec* p = program(QStringLiteral("990"));
    TF_dbchild* f = open_form(p);
    ASSERT_NE(f, nullptr);
    // The whole list is compared, so order and number count: one message for the wrong master
    // source and one for the relation that was not set up. Tables 01, 02 and 05 must load without
    // a word.
    EXPECT_EQ(rec.texts(), QStringList({QStringLiteral("传入的主表关系有误:dsr_X"), QStringLiteral("没有设置主从关系!")}));

    Ttable_property_rec* t1 = f->get_table_property(QStringLiteral("01"));
    Ttable_property_rec* t2 = f->get_table_property(QStringLiteral("02"));
    // Both pointers are used below, so a missing record has to end the test here.
    ASSERT_TRUE(t1 && t2);
    // Column counts below one are raised to one: 0 becomes 1 here, and -3 becomes 1 on the next
    // line.
    EXPECT_EQ(t1->col_num, 1);
    EXPECT_EQ(t2->col_num, 1);
    EXPECT_EQ(t1->pnl_width, 0);
    EXPECT_EQ(t1->table_name, QStringLiteral("DEMO_ITEM"));
    // table() writes 'N' for inserting and says nothing about editing, so the two lines together
    // show a right refused and a right left at its default.
    EXPECT_FALSE(t1->can_insert);
    EXPECT_TRUE(t1->can_edit);
    EXPECT_FALSE(t1->is_script);
    EXPECT_TRUE(t2->is_script);
    // The three parts of the row end up in one upper-cased statement: 'exec p_list', then 'and'
    // with the condition '1=1', then 'order by item_no'. The separate condition and order are
    // emptied, as the next two lines check, so that they are not added a second time.
    EXPECT_EQ(t2->query_sql, QStringLiteral("EXEC P_LIST and 1=1 ORDER BY ITEM_NO"));
    EXPECT_TRUE(t2->param_sql.isEmpty());
    EXPECT_TRUE(t2->order_sql.isEmpty());
    EXPECT_FALSE(p->can_cust_query);
    // A field the dataset lacks is freed; titles replace captions.
    EXPECT_EQ(f->get_field_property(QStringLiteral("01"), QStringLiteral("NO_SUCH_COLUMN")), nullptr);
    ASSERT_NE(f->get_field_property(QStringLiteral("01"), QStringLiteral("ITEM_NO")), nullptr);
    // field() gave the caption '栏位', so this text can only come from FIELD_NM_NEW.
    EXPECT_EQ(f->get_field_property(QStringLiteral("01"), QStringLiteral("ITEM_NO"))->field_nm, QStringLiteral("新标题"));
    // Wrong master source: no master, all rows; an empty one: stand-alone.
    auto* d3 = f->get_table_property(QStringLiteral("03"))->dataset;
    auto* d5 = f->get_table_property(QStringLiteral("05"))->dataset;
    EXPECT_EQ(d3->masterSource(), nullptr);
    EXPECT_EQ(d3->packetRecords(), -1);
    EXPECT_EQ(d5->masterSource(), nullptr);
    EXPECT_EQ(d5->packetRecords(), -1);
    // The demo item table holds P001, P002 and P003, so a count of three means that no master
    // condition narrowed the rows.
    EXPECT_EQ(d5->recordCount(), 3);
}

// A renamed caption (FIELD_NM_NEW) replaces the field's caption when it holds
// text; NULL, '' and spaces alone leave the caption as it is, text after a
// tab, spaces or a control character counts, and another program's or
// table's title stays there.
TEST_F(Loads, RenamedCaptionsReplaceOnlyWhenTheyHoldText)
{
    // The first three rows expect the old caption because the new title is NULL, empty or blank.
    // The others expect the new title with blanks and tabs trimmed from its ends: '  类别 ' shows as
    // '类别'. Character 1 is not white space, so it stays in front of '文件'.
    const struct {
        const char* field_no;
        // Pasted into the update without quotes, so that NULL and ASCII_CHAR(9) can be written as
        // well as literals. A literal therefore carries its own quotes.
        const char* title_sql; // FIELD_NM_NEW as an SQL expression
        QString caption;       // what the form shows
    } cases[] = {
        {"ITEM_NO", "NULL", QStringLiteral("产品编号")},
        {"ITEM_NM", "''", QStringLiteral("产品名称")},
        {"UNIT", "'   '", QStringLiteral("单位")},
        {"PRICE", "'售价'", QStringLiteral("售价")},
        {"ITEM_KIND", "'  类别 '", QStringLiteral("类别")},
        // A tab sorts below the blank that pads ''.
        {"SECRET_NO", "ASCII_CHAR(9) || '暗码'", QStringLiteral("暗码")},
        {"DOC_NAME", "ASCII_CHAR(1) || '文件'", QString(QChar(1)) + QStringLiteral("文件")},
    };
    // These are updates of field rows the demo already has for program 102, and they run before
    // the form is opened because the captions are taken over during the load.
    for (const auto& c : cases)
        sys_exec(QStringLiteral("UPDATE P_FIELD_PERPTY SET FIELD_NM_NEW = ") + QString::fromUtf8(c.title_sql)
                 + QStringLiteral(" WHERE SYS_ID = 5 AND PROGRAM_NO = 102 AND TABLE_NO = '01' AND FIELD_NO = '")
                 + QString::fromLatin1(c.field_no) + u'\'');
    // Titles of the same field numbers elsewhere: program 104 shows the same
    // table as its table 02.
    sys_exec(QStringLiteral("UPDATE P_FIELD_PERPTY SET FIELD_NM_NEW = '别处' WHERE SYS_ID = 5 AND "
                            "NOT (PROGRAM_NO = 102 AND TABLE_NO = '01') AND FIELD_NO IN ('ITEM_NO', 'ITEM_NM', 'UNIT')"));

    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    // open_form can return a form whose build failed, so a non-null pointer alone does not prove
    // that the load went through.
    ASSERT_TRUE(f->created);
    for (const auto& c : cases) {
        const QString no = QString::fromLatin1(c.field_no);
        // Inside the loop this name hides the fixture's message recorder, which is also called
        // rec.
        TField_property_rec* rec = f->get_field_property(QStringLiteral("01"), no);
        ASSERT_NE(rec, nullptr) << c.field_no;
        EXPECT_EQ(rec->field_nm, c.caption) << c.field_no;
        // A field without a label of this name is skipped here, and its caption is then checked
        // through the field record alone.
        if (auto* label = f->findChild<QLabel*>(QStringLiteral("lb_") + no)) {
            // The label does not have to show the bare caption, so the expected text goes through
            // label_caption first.
            EXPECT_EQ(label->text(), label_caption(c.caption)) << c.field_no;
        }
    }
    // The grid's column takes the same caption.
    EXPECT_EQ(f->dbc_m->fieldByName(QStringLiteral("PRICE"))->displayLabel(), QStringLiteral("售价"));
    // The title of three blanks must leave the old caption on the grid's column too.
    EXPECT_EQ(f->dbc_m->fieldByName(QStringLiteral("UNIT"))->displayLabel(), QStringLiteral("单位"));
}

// The flows of other programs a form keeps are those on the tables it shows,
// matched by table name trimmed and case aside; disabled flows, flows of
// tables shown elsewhere only and flows of a table without a record are not.
TEST_F(Loads, OtherProgramsFlowsAreKeptForTheTablesShown)
{
    // Program 104 shows DEMO_CUSTOMER as 01 and DEMO_ITEM as 02; 990 names
    // DEMO_ITEM in its own spelling.
    table(QStringLiteral("01"), QStringLiteral(" demo_Item "), QStringLiteral("select * from demo_item where 1=1"),
          QString(), QStringLiteral("1"));
    // Flow 9101 sits on DEMO_ITEM, which program 102 shows, and is kept. 9102 is on the customer
    // table, 9103 is disabled, and 9105 names a table 09 that has no record, so these three drop
    // out. 9104 reaches DEMO_ITEM through the name ' demo_Item ' of program 990. 9106 shows that
    // an empty ENABLE counts as enabled, just as NULL does.
    const struct {
        int check_id, program_no;
        const char* table_no;
        // Both this and enable are pasted unquoted, so that NULL stays apart from an empty string.
        const char* check_field; // SQL
        const char* enable;      // SQL
        bool kept;
    } flows[] = {
        {9101, 104, "02", "'IS_ACTIVE'", "'Y'", true},
        {9102, 104, "01", "'CHECKED'", "NULL", false},
        {9103, 104, "02", "'CHECKED'", "'N'", false},
        {9104, 990, "01", "NULL", "NULL", true},
        {9105, 104, "09", "'CHECKED'", "NULL", false},
        {9106, 104, "02", "NULL", "''", true},
    };
    // The two numbers fill %1 and %2. The three texts are handed to a single arg call, which puts
    // them into %3 to %5 in one pass.
    for (const auto& fl : flows)
        sys_exec(QStringLiteral("INSERT INTO P_CHECK_D (SYS_ID, CHECK_ID, PROGRAM_NO, TABLE_NO, CHECK_FIELD, ENABLE, "
                                "IS_SPEC) VALUES (5, %1, %2, '%3', %4, %5, 'N')")
                     .arg(fl.check_id)
                     .arg(fl.program_no)
                     .arg(QString::fromLatin1(fl.table_no), QString::fromLatin1(fl.check_field),
                          QString::fromLatin1(fl.enable)));

    // Program 102 is opened, although the flows belong to 104 and 990, so what is found in
    // others_checks has come from other programs.
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->created);
    // Both lists hold one text for each flow, in the form "9101 DEMO_ITEM IS_ACTIVE".
    QStringList kept, expected;
    // The table name is upper-cased but not trimmed here, so the blanks around ' demo_Item ' must
    // already be gone in the kept flow.
    for (const auto& c : f->others_checks)
        kept << QStringLiteral("%1 %2 %3").arg(c.check_id).arg(c.table_name.toUpper(), c.check_field);
    // Sorting makes the comparison independent of the order in which the form holds the flows. The
    // expected list is not sorted, so new entries in flows must keep their check_id rising.
    kept.sort();
    // A flow without a check field is expected to use the field 'checked', so 9104 gives "9104
    // DEMO_ITEM checked". For the others the SQL quotes are stripped from the name.
    for (const auto& fl : flows)
        if (fl.kept)
            expected << QStringLiteral("%1 DEMO_ITEM %2")
                            .arg(fl.check_id)
                            .arg(QString::fromLatin1(fl.check_field) == QLatin1String("NULL")
                                     ? QStringLiteral("checked")
                                     : QString::fromLatin1(fl.check_field).remove(u'\''));
    EXPECT_EQ(kept, expected);
}

TEST_F(Loads, EditModelOneLocksOnFlag)
{
    // Set before the form is opened, since the provider flags it decides are read right after the
    // load.
    cur_edit_model = 1;
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    // InWhere puts a field into the condition of an update. In this model FLAG carries it, while
    // an ordinary column such as UNIT does not.
    EXPECT_TRUE(f->dbc_m->fieldByName(QStringLiteral("FLAG"))->providerFlags().testFlag(rv::ProviderFlag::InWhere));
    EXPECT_FALSE(f->dbc_m->fieldByName(QStringLiteral("UNIT"))->providerFlags().testFlag(rv::ProviderFlag::InWhere));
    // The condition starts with ' and ', so it can be appended to an existing one, and its
    // parameter has the same name as the key field.
    EXPECT_EQ(f->table_props->at(0)->key_where, QStringLiteral(" and ITEM_NO=:ITEM_NO"));
}

// A form that notes the start-up statements it is given. The override does not call the base
// class, so nothing is executed through it and the test sees which keys got that far.
class StartupProbe : public TF_demo_dbform {
public:
    using TF_demo_dbform::TF_demo_dbform;
    // The keys stand in the order in which they were handed over, and a key given twice would show
    // twice.
    QStringList handed;

protected:
    void run_startup_statement(const QString& key, const QString&) override { handed << key; }
};

TEST_F(Loads, StartupStatementsAreHandedOnOnce)
{
    // The name has to match the one passed to program() and open_form() below. The new form is
    // built with the given owner.
    register_form_class(QStringLiteral("StartupProbe"), [](QWidget* o) -> TF_child* { return new StartupProbe(o); });
    // Of the five parameters, 'sql' and 'sql3' are valid. 'sqlx' and 'sql-1' do not end in a plain
    // number, and 'sql2' holds just a blank.
    Tprogram_rec* p = program(QStringLiteral("102"), QStringLiteral("StartupProbe"),
                              {QStringLiteral("sql=select 1 from rdb$database"), QStringLiteral("sqlx=a"),
                               QStringLiteral("sql-1=b"), QStringLiteral("sql2= "), QStringLiteral("sql3=c")});
    auto* f = open_form<StartupProbe>(p, QStringLiteral("StartupProbe"));
    ASSERT_NE(f, nullptr);
    // The comparison of the full list covers the order, the skipped keys and the absence of
    // repeats.
    EXPECT_EQ(f->handed, QStringList({QStringLiteral("sql"), QStringLiteral("sql3")}));
    // Takes the factory out again, so that the class name means nothing to the tests that follow.
    unregister_form_class(QStringLiteral("StartupProbe"));
}

TEST_F(Loads, AFailingBuildIsShownOnceAndTheFormClosesItself)
{
    // The caches are filled properly first, and then one of them is overwritten. In the reverse
    // order the good contents would replace the broken ones.
    fill_caches();
    // A cache without the column table_name fails the load.
    fill(dm->part<TDm_sys_data>().dbc_table_perty,
         QStringLiteral("select sys_id, program_no, table_no, visible from p_table_perpty where sys_id=5"),
         QStringLiteral("program_no;table_no"));
    // The failed build still gives back a form object. The failure shows in created and in the
    // recorded message.
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->created);
    EXPECT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
    // A QPointer becomes null when its object is deleted, so the end of the form can be checked
    // without touching f again.
    QPointer<TF_dbchild> alive(f);
    // Showing the unfinished form makes it close itself. That takes effect through the event loop,
    // so events are run twice before the pointer is looked at.
    f->FormShow();
    flush();
    flush();
    EXPECT_TRUE(alive.isNull());
    // Closing must not add a second message to the one from the build.
    EXPECT_EQ(rec.texts().size(), 1);
}

// The user's ranges and saved orders, read live from the system database.
class UserRows : public DataFormTest {
protected:
    // The rows are removed while the fixture's database access is still up, and then the base
    // class takes down its own part.
    void TearDown() override
    {
        clear_rows();
        DataFormTest::TearDown();
    }
    // Deletes by the prefix 'T', so each rule and each order a test adds must have a name starting
    // with a capital T. Any other name would stay behind and affect the next case.
    void clear_rows()
    {
        sys_exec(QStringLiteral("DELETE FROM P_RANG_PURVIEW WHERE RANG_NO STARTING WITH 'T'"));
        sys_exec(QStringLiteral("DELETE FROM P_RANG WHERE RANG_NO STARTING WITH 'T'"));
        sys_exec(QStringLiteral("DELETE FROM P_PROGRAM_ORDER WHERE ORD_NM STARTING WITH 'T'"));
    }
    // Adds a rule and, under the same number, its assignment to a user. The values are bound as
    // parameters, so a condition such as ITEM_NO='P001' needs no doubled quotes.
    void rule(const QString& no, const QString& user, int program_no, const QString& table_no, const QString& sql,
              const QString& exclude)
    {
        dm->morvi_sys.execute(
            QStringLiteral("INSERT INTO P_RANG (SYS_ID, RANG_NO, RANG_NM, PROGRAM_NO, TABLE_NO, RANG_SQL) "
                           "VALUES (5, :no, '范围', :program_no, :table_no, :sql)"),
            testsupport::params({{QStringLiteral("no"), no},
                                 {QStringLiteral("program_no"), program_no},
                                 {QStringLiteral("table_no"), table_no},
                                 {QStringLiteral("sql"), sql}}));
        // This row ties the rule to the user. With exclude 'Y' the condition is expected to be
        // negated, and with 'N' it is used as it stands.
        dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_RANG_PURVIEW (SYS_ID, USER_NO, RANG_NO, EXCLUDE) "
                                             "VALUES (5, :user, :no, :exclude)"),
                              testsupport::params({{QStringLiteral("user"), user},
                                                   {QStringLiteral("no"), no},
                                                   {QStringLiteral("exclude"), exclude}}));
    }
    // Adds one saved order for a user and a program. Here too the values are bound, and is_def 'Y'
    // marks it as a default.
    void order(const QString& name, const QString& user, int program_no, const QString& sql, const QString& is_def)
    {
        dm->morvi_sys.execute(QStringLiteral("INSERT INTO P_PROGRAM_ORDER (SYS_ID, USER_NO, PROGRAM_NO, ORD_NM, "
                                             "ORD_SQL, IS_DEF) VALUES (5, :user, :program_no, :name, :sql, :is_def)"),
                              testsupport::params({{QStringLiteral("user"), user},
                                                   {QStringLiteral("program_no"), program_no},
                                                   {QStringLiteral("name"), name},
                                                   {QStringLiteral("sql"), sql},
                                                   {QStringLiteral("is_def"), is_def}}));
    }
};

TEST_F(UserRows, RangeConditionNarrowsTheRows)
{
    const QString p1 = QStringLiteral("ITEM_NO='P001'");
    const QString p2 = QStringLiteral("ITEM_NO='P002'");
    // Holds the arguments of rule() except the number, which the loop assigns.
    struct Rule {
        QString user;
        int program_no;
        QString table_no;
        QString sql;
        QString exclude;
    };
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        QStringList texts; // any one; the engine returns the rules in no set order
        // The item codes left after the load, in ascending order.
        QStringList items;
    };
    const QString admin = QStringLiteral("admin");
    const QString t01 = QStringLiteral("01");
    const QString N = QStringLiteral("N"), Y = QStringLiteral("Y");
    // The expected texts include the exact blanks: an included rule starts with two, an excluded
    // one with ' not '. Rules are joined by 'or', so including P001 and excluding P002 leaves
    // P001, which meets both parts, and P003, which meets the second. P002 meets neither.
    const std::vector<Case> cases = {
        {"none", {}, {QString()}, {QStringLiteral("P001"), QStringLiteral("P002"), QStringLiteral("P003")}},
        {"included", {{admin, 102, t01, p1, N}}, {QStringLiteral("  (") + p1 + u')'}, {QStringLiteral("P001")}},
        {"excluded alone", {{admin, 102, t01, p1, Y}}, {QStringLiteral(" not (") + p1 + u')'},
         {QStringLiteral("P002"), QStringLiteral("P003")}},
        {"included then excluded",
         {{admin, 102, t01, p1, N}, {admin, 102, t01, p2, Y}},
         {QStringLiteral("  (") + p1 + QStringLiteral(") or  not (") + p2 + u')',
          QStringLiteral(" not (") + p2 + QStringLiteral(") or   (") + p1 + u')'},
         {QStringLiteral("P001"), QStringLiteral("P003")}},
        {"two included", {{admin, 102, t01, p1, N}, {admin, 102, t01, p2, N}},
         {QStringLiteral("  (") + p1 + QStringLiteral(") or   (") + p2 + u')',
          QStringLiteral("  (") + p2 + QStringLiteral(") or   (") + p1 + u')'},
         {QStringLiteral("P001"), QStringLiteral("P002")}},
        // Blank rules, other users', tables' and programs' rules do not count.
        {"others",
         {{admin, 102, t01, QStringLiteral("  "), N},
          {QStringLiteral("demo"), 102, t01, p1, N},
          {admin, 102, QStringLiteral("02"), p1, N},
          {admin, 201, t01, p1, N},
          {admin, 102, t01, p2, N}},
         {QStringLiteral("  (") + p2 + u')'},
         {QStringLiteral("P002")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's rules. They belong to the same user and program and would
        // otherwise be joined to the new ones.
        clear_rows();
        int n = 0;
        // The rules are numbered T01, T02 and so on, which keeps them within the reach of
        // clear_rows().
        for (const Rule& r : c.rules)
            rule(QStringLiteral("T%1").arg(++n, 2, 10, QLatin1Char('0')), r.user, r.program_no, r.table_no, r.sql,
                 r.exclude);
        TF_dbchild* f = open_form(program(QStringLiteral("102")));
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created) << rec.texts().join(u'|').toStdString();
        // Where two rules are joined, either order of the parts is accepted.
        EXPECT_TRUE(c.texts.contains(f->table_props->at(0)->rang_sql))
            << f->table_props->at(0)->rang_sql.toStdString();
        QStringList items;
        // Besides the text of the condition, the rows themselves are read, which shows that the
        // condition really reached the query. The codes are trimmed in case the column pads them.
        for (f->dbc_m->first(); !f->dbc_m->eof(); f->dbc_m->next())
            items << f->dbc_m->fieldByName(QStringLiteral("ITEM_NO"))->asString().trimmed();
        items.sort();
        EXPECT_EQ(items, c.items);
        // Each case needs a newly built form, because the condition is put together during the
        // load.
        delete f;
    }
}

TEST_F(UserRows, TheOneDefaultSavedOrderBecomesTheMasterOrder)
{
    struct Order {
        QString user;
        int program_no;
        QString is_def;
    };
    struct Case {
        const char* name;
        std::vector<Order> orders;
        QString expected;
    };
    const QString admin = QStringLiteral("admin");
    const QString by_name = QStringLiteral("ITEM_NM DESC");
    // An order is used when exactly one default exists for this user and program. In the first
    // case the second order is no default and is ignored. Two defaults give an empty order,
    // although both hold the same text.
    const std::vector<Case> cases = {
        {"one default", {{admin, 102, QStringLiteral("Y")}, {admin, 102, QStringLiteral("N")}}, by_name},
        {"none", {}, QString()},
        {"not default", {{admin, 102, QStringLiteral("N")}}, QString()},
        {"two defaults", {{admin, 102, QStringLiteral("Y")}, {admin, 102, QStringLiteral("Y")}}, QString()},
        {"another user's", {{QStringLiteral("demo"), 102, QStringLiteral("Y")}}, QString()},
        {"another program's", {{admin, 201, QStringLiteral("Y")}}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_rows();
        // The names T1 and T2 keep the orders within the prefix that clear_rows() deletes.
        int n = 0;
        for (const Order& o : c.orders)
            order(QStringLiteral("T%1").arg(++n), o.user, o.program_no, by_name, o.is_def);
        TF_dbchild* f = open_form(program(QStringLiteral("102")));
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->created);
        EXPECT_EQ(f->table_props->at(0)->cur_order, c.expected);
        // The scratch dataset is left closed for the next user.
        EXPECT_FALSE(dm->dbs_sys.active());
        delete f;
    }
}

// Calls make_local_folder directly, without a form or a database, inside a temporary folder that
// is removed at the end.
TEST(LocalFolder, PerUserOwnerOnlyNeverThroughALink)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("base"));
    // The base folder does not exist yet, so the call has to create the whole path. The result
    // ends in a slash, and file names can be appended to it directly.
    const QString made = make_local_folder(base, QStringLiteral("admin"), QStringLiteral("102"));
    EXPECT_EQ(made, base + QStringLiteral("/admin/102/"));
    // The mask picks out reading by the group and reading or writing by others. The result is zero
    // when none of the three bits is set.
    EXPECT_EQ(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // Stands for a file left over from an earlier run, which the next call must clear away.
    QFile leftover(made + QStringLiteral("x.tmp"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    // A second call for the same user and program gives the same path, and empties the folder as
    // well.
    EXPECT_EQ(make_local_folder(base, QStringLiteral("admin"), QStringLiteral("102")), made);
    EXPECT_FALSE(QFile::exists(made + QStringLiteral("x.tmp")));
    // A link where the user's folder should be is refused.
    const QString other = dir.filePath(QStringLiteral("elsewhere"));
    // The target is made to exist, so the refusal below is due to the link and not to a missing
    // folder.
    QDir().mkpath(other);
    QFile::link(other, base + QStringLiteral("/demo"));
    // A refusal is reported as an empty path.
    EXPECT_TRUE(make_local_folder(base, QStringLiteral("demo"), QStringLiteral("102")).isEmpty());
    // As a user name, '..' would lead to base/../102, which lies outside the base folder.
    EXPECT_TRUE(make_local_folder(base, QStringLiteral(".."), QStringLiteral("102")).isEmpty());
}

} // namespace
