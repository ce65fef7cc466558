// The program list and the menu tree built from the program metadata and the
// user's rights; the summary definitions and the system settings.

#include "test_main_window_fixture.h"

#include "shell/menu.h"

#include "core/helpers_ui.h"
#include "platform/data/clientdataset.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace shelltest;

namespace {

// One program row, filled by position. The last four columns may be left off and then stay null,
// so {13, "退货", 1, "Y"} sets nothing beyond its visibility. To reach a later column, the ones
// before it must be spelled out as nullptr. The visible column has no default but takes nullptr as
// well.
struct ProgramRow {
    int no;
    const char* name;
    int parent;
    const char* visible;
    const char* can_query = nullptr;    // null column unless given
    const char* can_edit_rpt = nullptr;
    const char* data = nullptr;
    const char* can_void = nullptr;
};

// The program metadata as the cache holds it, in the given order.
void fill_rows(rv::ClientDataset& ds, const std::vector<ProgramRow>& rows)
{
    // Closing and clearing first lets one dataset be filled repeatedly, as the voiding test does
    // in its loop; otherwise a second round would add the same columns on top of the first.
    ds.close();
    ds.clearFieldDefs();
    ds.addFieldDef(QStringLiteral("SYS_ID"), rv::FieldType::Integer);
    ds.addFieldDef(QStringLiteral("PROGRAM_NO"), rv::FieldType::Integer);
    ds.addFieldDef(QStringLiteral("PROGRAM_NM"), rv::FieldType::String, 100);
    ds.addFieldDef(QStringLiteral("FORM_CLASS"), rv::FieldType::String, 64);
    ds.addFieldDef(QStringLiteral("BPL_FILENAME"), rv::FieldType::String, 100);
    ds.addFieldDef(QStringLiteral("PARENT_NO"), rv::FieldType::Integer);
    ds.addFieldDef(QStringLiteral("ORD_ID"), rv::FieldType::Integer);
    ds.addFieldDef(QStringLiteral("VISIBLE"), rv::FieldType::String, 1);
    ds.addFieldDef(QStringLiteral("CAN_QUERY"), rv::FieldType::String, 1);
    ds.addFieldDef(QStringLiteral("CAN_EDIT_RPT"), rv::FieldType::String, 1);
    ds.addFieldDef(QStringLiteral("CAN_INSERT"), rv::FieldType::String, 1);
    ds.addFieldDef(QStringLiteral("DATA"), rv::FieldType::String, 400);
    ds.addFieldDef(QStringLiteral("CAN_VOID"), rv::FieldType::String, 1);
    ds.createDataSet();
    int ord = 0;
    // A null pointer becomes an empty QVariant and not an empty string, so a null column stays
    // distinct from one that holds text.
    auto opt = [](const char* t) { return t ? QVariant(QString::fromUtf8(t)) : QVariant(); };
    // The values go in by position and must keep the order of the field definitions above. Each
    // row gets the form class TF_testdb, even one that later becomes a group, so an empty form
    // class after the build shows that the menu code cleared it.
    for (const ProgramRow& r : rows)
        ds.appendRecord({1, r.no, QString::fromUtf8(r.name), QStringLiteral("TF_testdb"), QString(), r.parent, ++ord,
                         opt(r.visible), opt(r.can_query), opt(r.can_edit_rpt), QVariant(), opt(r.data),
                         opt(r.can_void)});
}

// The menu bar as text: items in order, a submenu in brackets, "-" before a
// hidden item, "~" before a disabled one, "*" after a clickable one.
QString tree(const QList<QAction*>& actions)
{
    // Submenus are walked by the same function, so any nesting fits in one string: "销售[~订单,报表*]"
    // is a shown group with a disabled first entry and a clickable second one.
    QStringList parts;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        QString t;
        if (!a->isVisible())
            t += QLatin1Char('-');
        if (!a->isEnabled())
            t += QLatin1Char('~');
        t += a->text();
        if (menu_item_clickable(a))
            t += QLatin1Char('*');
        if (a->menu())
            t += QLatin1Char('[') + tree(a->menu()->actions()) + QLatin1Char(']');
        parts << t;
    }
    return parts.join(QLatin1Char(','));
}

// The list's records point at actions found on the menu bar. The bar is declared first and so
// destroyed last, which keeps those actions alive for as long as the records exist.
class MenuTest : public ::testing::Test {
protected:
    // Runs the chain in the order the data needs: rows into the dataset, dataset and rights into
    // the list, list into menus. Rows with parent 1 end up directly on the bar. The callback notes
    // the "tag" of a clicked action, which is how a test learns the program number.
    void build(const std::vector<ProgramRow>& rows, const Tprogram_rights& rights, bool admin)
    {
        fill_rows(ds, rows);
        fill_program_list(list, ds, rights, admin);
        build_program_menus(&bar, list, QStringLiteral("1"), [this](QAction* a) { clicked << a->property("tag").toInt(); });
    }
    // The program tree without the fixed menu.
    QString programs() const
    {
        QList<QAction*> actions = bar.actions();
        actions.removeAll(fixed->menuAction());
        return tree(actions);
    }

    void SetUp() override
    {
        // This menu exists before any program is read. Entries are looked up by their "tag"
        // property, so a program row numbered 99 or 9906 hits one of these two, which the test on
        // fixed entries relies on.
        fixed = new QMenu(QStringLiteral("关于"), &bar);
        fixed->menuAction()->setProperty("tag", 99);
        bar.addMenu(fixed);
        QAction* help = fixed->addAction(QStringLiteral("帮助"));
        help->setProperty("tag", 9906);
    }

    QMenuBar bar;
    QMenu* fixed = nullptr;
    rv::ClientDataset ds;
    Tprogram_list list;
    QList<int> clicked;
};

} // namespace

// Covers the ways a row can turn out: 11 hangs under 10 although 10 is read later, 20 has its own
// query right set to "N", 12 is marked not visible and 13 has a null there. The last two are both
// left out, so a null counts as not visible, even for an administrator.
TEST_F(MenuTest, AdministratorSeesEveryVisibleProgramChildBeforeParent)
{
    // The child row comes before its parent's row.
    build({{11, "订单", 10, "Y"}, {10, "销售", 1, "Y"}, {20, "库存", 1, "Y", "N"}, {12, "报价", 10, "N"},
           {13, "退货", 10, nullptr}},
          {}, true);
    EXPECT_EQ(programs(), QStringLiteral("销售[订单*],库存*"));

    // The parent became a menu group: no form, no click of its own.
    Tprogram_rec* parent = find_program(&list, QStringLiteral("10"));
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->form_class.isEmpty());
    EXPECT_TRUE(parent->form_name.isEmpty());
    EXPECT_EQ(parent->menu_item, find_menu_by_tag(&bar, 10));
    EXPECT_EQ(parent->menu_item->objectName(), QStringLiteral("M_10"));
    // The administrator's query right overrides the program's own "N".
    EXPECT_TRUE(find_program(&list, QStringLiteral("20"))->can_query);
    EXPECT_FALSE(find_program(&list, QStringLiteral("12"))->can_show);

    find_menu_by_tag(&bar, 11)->trigger();
    find_menu_by_tag(&bar, 10)->trigger();
    EXPECT_EQ(clicked, QList<int>{11});
}

// A rights row is four texts by position, the query right first. Programs 11 and 14 both have "N"
// there; what separates them is the program's own CAN_EDIT_RPT. The "N" on 11 leaves nothing to
// open, while the null on 14 still allows report editing.
TEST_F(MenuTest, OrdinaryUserSeesOnlyGrantedPrograms)
{
    Tprogram_rights rights;
    rights.insert(QStringLiteral("10"), {QStringLiteral("Y"), QStringLiteral("Y"), QString(), QString()});
    rights.insert(QStringLiteral("11"), {QStringLiteral("N"), QStringLiteral("Y"), QString(), QString()});
    rights.insert(QStringLiteral("14"), {QStringLiteral("N"), QStringLiteral("Y"), QString(), QString()});
    build({{10, "销售", 1, "Y"},
           {11, "订单", 10, "Y", nullptr, "N"},  // no query, no report editing: disabled
           {14, "报表", 10, "Y"},               // report editing still opens it
           {20, "库存", 1, "Y"}},               // no rights row: not shown at all
          rights, false);
    EXPECT_EQ(programs(), QStringLiteral("销售[~订单,报表*]"));
    // A missing rights row does not take the program out of the list. Its record stays without a
    // menu item, so code that walks the list must expect a null menu_item.
    const Tprogram_rec* stock = find_program(&list, QStringLiteral("20"));
    EXPECT_FALSE(stock->can_show || stock->can_query || stock->can_insert || stock->can_edit_rpt);
    EXPECT_EQ(stock->menu_item, nullptr);
    EXPECT_FALSE(find_program(&list, QStringLiteral("11"))->can_query);
}

// Rows 99 and 9906 aim at the fixed menu's tags with VISIBLE "N" and no rights row, which would
// keep an ordinary program out. The fixed entries must stay visible, and the rows must not add
// items of their own.
TEST_F(MenuTest, FixedEntriesKeepTheirStateAndRebuildHidesItems)
{
    Tprogram_rights rights;
    rights.insert(QStringLiteral("10"), {QStringLiteral("Y"), QStringLiteral("Y"), QString(), QString()});
    build({{10, "销售", 1, "Y"}, {99, "关于程序", 1, "N"}, {9906, "帮助程序", 1, "N"}}, rights, false);
    EXPECT_TRUE(fixed->menuAction()->isVisible());
    EXPECT_TRUE(find_menu_by_tag(&bar, 9906)->isVisible());
    EXPECT_EQ(programs(), QStringLiteral("销售*"));

    // The same list again without the right: the existing item is hidden.
    rights.clear();
    // The dataset is unchanged, so the cleared rights alone make the difference. The second build
    // must reuse the first one's item instead of adding another, hence a single entry in the text
    // below.
    fill_program_list(list, ds, rights, false);
    build_program_menus(&bar, list, QStringLiteral("1"), nullptr);
    // (A hidden item also reads as disabled.)
    EXPECT_EQ(programs(), QStringLiteral("-~销售*"));
    EXPECT_TRUE(fixed->menuAction()->isVisible());
}

TEST_F(MenuTest, ProgramDataKeys)
{
    // DATA is cut at semicolons into key=value entries, and the SQL after "local=" keeps its
    // blanks. The checks from can_cust_query on show the values that hold when neither a column
    // nor a key sets them.
    build({{10, "销售", 1, "Y", nullptr, nullptr, "is_multi=y;local=select 1 from rdb$database"}}, {}, true);
    const Tprogram_rec* p = find_program(&list, QStringLiteral("10"));
    EXPECT_TRUE(p->is_multi);
    EXPECT_EQ(p->data, (QStringList{"is_multi=y", "local=select 1 from rdb$database"}));
    EXPECT_TRUE(p->can_cust_query); // the column is missing
    EXPECT_TRUE(p->opened);
    EXPECT_TRUE(p->auto_build);
    EXPECT_EQ(p->msel_no, QStringLiteral("01"));
}

TEST_F(MenuTest, VoidingFollowsTheRightsRowElseTheProgramForAnAdministrator)
{
    const std::vector<ProgramRow> rows = {{10, "销售", 1, "Y", nullptr, nullptr, nullptr, "Y"},
                                          {11, "订单", 1, "Y", nullptr, nullptr, nullptr, "Y"},
                                          {12, "报价", 1, "Y", nullptr, nullptr, nullptr, "N"},
                                          {13, "退货", 1, "Y"}};
    Tprogram_rights rights;
    // The rights row carries the joined program column; it wins when present.
    rights.insert(QStringLiteral("10"), {QStringLiteral("Y"), QStringLiteral("Y"), QString(), QStringLiteral("Y")});
    rights.insert(QStringLiteral("11"), {QStringLiteral("Y"), QStringLiteral("Y"), QString(), QString()});
    struct Case {
        bool admin;
        bool v10, v11, v12, v13;
    };
    // Both runs expect the same answers on purpose. Program 11 allows voiding in its own column,
    // but its rights row leaves the right empty, and even an administrator does not fall back to
    // the program's "Y" then. Programs 12 and 13 have no rights row; for the administrator their
    // "N" and null decide.
    for (const Case& c : {Case{false, true, false, false, false}, Case{true, true, false, false, false}}) {
        list.clear();
        fill_rows(ds, rows);
        fill_program_list(list, ds, rights, c.admin);
        EXPECT_EQ(find_program(&list, QStringLiteral("10"))->can_void, c.v10) << c.admin;
        EXPECT_EQ(find_program(&list, QStringLiteral("11"))->can_void, c.v11) << c.admin;
        EXPECT_EQ(find_program(&list, QStringLiteral("12"))->can_void, c.v12) << c.admin;
        EXPECT_EQ(find_program(&list, QStringLiteral("13"))->can_void, c.v13) << c.admin;
    }
    // An administrator without a rights row: the program's own column.
    list.clear();
    fill_rows(ds, rows);
    // Without rights rows, 11 flips from false to true, because now the program's own column
    // counts.
    fill_program_list(list, ds, {}, true);
    EXPECT_TRUE(find_program(&list, QStringLiteral("10"))->can_void);
    EXPECT_TRUE(find_program(&list, QStringLiteral("11"))->can_void);
    EXPECT_FALSE(find_program(&list, QStringLiteral("12"))->can_void);
    EXPECT_FALSE(find_program(&list, QStringLiteral("13"))->can_void);
}

TEST_F(MainWindowTest, ProgramRightsAreReadWithBoundValues)
{
    sys_exec(QStringLiteral("DELETE FROM P_PROGRAM_PERPTY"));
    for (int no : {10, 11, 12})
        sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, CAN_VOID) VALUES (1, %1, 'p', %2)")
                     .arg(no)
                     .arg(no == 10 ? QStringLiteral("'Y'") : QStringLiteral("NULL")));
    // One of these four rows may come back: the second has CAN_SHOW "N", the third belongs to
    // another user and the fourth to another system.
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY) VALUES (1, 'u1', 10, 'Y', 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY) VALUES (1, 'u1', 11, 'N', 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY) VALUES (1, 'u2', 12, 'Y', 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY) VALUES (2, 'u1', 12, 'Y', 'Y')"));

    const Tprogram_rights mine = read_program_rights(dm->morvi_sys, QStringLiteral("u1"), QStringLiteral("1"));
    EXPECT_EQ(mine.keys(), QList<QString>{QStringLiteral("10")});
    EXPECT_EQ(mine.value(QStringLiteral("10")).can_query, QStringLiteral("Y"));
    EXPECT_EQ(mine.value(QStringLiteral("10")).can_void.trimmed(), QStringLiteral("Y"));
    // A quote in the user number is a value, not SQL.
    EXPECT_TRUE(read_program_rights(dm->morvi_sys, QStringLiteral("x'or'1'='1"), QStringLiteral("1")).isEmpty());
}

TEST_F(MainWindowTest, MenuClickOpensTheProgramAsAPage)
{
    cur_is_admin = false;
    sys_exec(QStringLiteral("DELETE FROM P_PROGRAM_PERPTY"));
    sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID, VISIBLE) "
                            "VALUES (1, 10, '销售', NULL, 1, 1, 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID, VISIBLE) "
                            "VALUES (1, 11, '订单', 'TF_testdb', 10, 1, 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY) VALUES (1, 'u1', 10, 'Y', 'Y')"));
    sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_PRINT) VALUES (1, 'u1', 11, 'Y', 'Y', 'Y')"));
    // The cache is filled after the inserts and before load_programs(), so that the new rows are
    // there to be loaded.
    fill_cache(dm->part<TDm_sys_data>().dbc_program_perty,
               QStringLiteral("select * from p_program_perpty where sys_id=1 order by parent_no, ord_id"));
    main->load_programs();

    QAction* item = find_menu_by_tag(main->m_main, 11);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("订单"));
    rv::msg::Recorder rec;
    item->trigger();
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(main->pg_main->count(), 1);
    TF_child* form = main->active_page_form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("F_11"));
    EXPECT_EQ(main->pg_main->tabText(0), QStringLiteral("订单"));
    EXPECT_TRUE(main->can_open_program(QStringLiteral("11")));
    EXPECT_FALSE(main->can_open_program(QStringLiteral("12")));
}

TEST_F(MainWindowTest, SummaryDefinitions)
{
    for (const char* t : {"P_SUM", "P_SUM_GROUP", "P_SUM_TYPE", "P_SUM_ORDER", "P_SUM_COLUMN", "P_SUM_DST"})
        sys_exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
    program(QStringLiteral("10"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM VALUES (1, 10, 'S1', ' 按客户 ')"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM VALUES (1, 77, 'S1', '无程序')"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_GROUP VALUES (1, 10, 'S1', 'CUST_NO', 1)"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_GROUP VALUES (1, 10, 'S1', 'ITEM_NO', 2)"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_TYPE VALUES (1, 10, 'S1', 1, 'QTY', 'SUM', 'Y', 'Y', '数量')"));
    // Results are stored as name=value entries, so the equals sign inside this expression comes
    // out as "&" in sum_types: cal(a&b).
    sys_exec(QStringLiteral("INSERT INTO P_SUM_TYPE VALUES (1, 10, 'S1', 2, 'a=b', 'cal', 'N', 'N', '比率')"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_TYPE VALUES (1, 10, 'S1', 3, 'c', 'CAL', 'N', 'N', NULL)"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_TYPE VALUES (1, 10, 'S1', 4, 'd', 'cal', 'N', 'N', '第三')"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_ORDER VALUES (1, 10, 'S1', 'CUST_NO', 'DESC', 1)"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_COLUMN VALUES (1, 10, 'S1', 'SIZE_NO', 'SIZE_ORD', 1)"));
    sys_exec(QStringLiteral("INSERT INTO P_SUM_DST VALUES (1, 10, 'S1', 'QTY')"));
    main->load_sums();

    const Tprogram_rec* p = main->find_program(QStringLiteral("10"));
    ASSERT_TRUE(p->sums && p->sum_types && p->sum_captions);
    EXPECT_EQ(*p->sums, QStringList{"S1=按客户"});
    EXPECT_EQ(*p->sum_groups, QStringList{"S1=cust_no;item_no"});
    EXPECT_EQ(*p->sum_types, QStringList{"S1=sum(qty);cal(a&b);cal(c);cal(d)"});
    // The "cal" counter counts rows without captions too.
    EXPECT_EQ(*p->sum_captions, (QStringList{"S1_QTY=数量", "S1_cal2=比率", "S1_cal4=第三"}));
    EXPECT_EQ(*p->sum_dst_fields, QStringList{"S1=qty"});
    EXPECT_EQ(*p->sum_total_fields, QStringList{"S1=qty"});
    // Sort orders keep the case of the table, unlike the group and column fields, which come out
    // in lower case.
    EXPECT_EQ(*p->sum_orders, QStringList{"S1=CUST_NO DESC"});
    EXPECT_EQ(*p->sum_columns, QStringList{"S1=size_no"});
    EXPECT_EQ(*p->sum_column_orders, QStringList{"S1=size_ord"});
    EXPECT_EQ(*p->sum_dsts, QStringList{"S1=qty"});
}

TEST(SystemSettings, DataOfTheSystemRow)
{
    rv::ClientDataset ds;
    fill_rows(ds, {{1, "系统", 0, "N", nullptr, nullptr, "a=1;b=2"}, {10, "销售", 1, "Y", nullptr, nullptr, "x=9"}});
    EXPECT_EQ(load_system_settings(ds, QStringLiteral("1")), (QStringList{"a=1", "b=2"}));
    // An unknown system gives an empty list. The two checks that follow make sure the lookup
    // leaves the dataset unfiltered, with both rows still in reach.
    EXPECT_TRUE(load_system_settings(ds, QStringLiteral("5")).isEmpty());
    EXPECT_FALSE(ds.filtered());
    EXPECT_EQ(ds.recordCount(), 2);
}
