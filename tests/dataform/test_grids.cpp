// The data form's grids: colour rules and their loader, column widths, and
// the grid the form builds for the demo item file.

#include "fixture.h"

#include "dataform/grid_rules.h"

#include "platform/grid/grid_control.h"
#include "platform/sys/text_util.h"

#include <QFontMetrics>

namespace {

using dftest::DataFormTest;

} // namespace

TEST(ColorRules, OperatorsCompareTextsInLowerCase)
{
    // A row is read as the rule's operator, the rule's value, the text of the cell, and whether
    // they match.
    struct Case {
        int opr;
        const char* value;
        const char* text;
        bool match;
    };
    // Numbers are compared as text: 099 is below 10 and 9 is above it, because the first differing
    // character decides. Operator 6 looks for the value as a whole item of a comma list, so a is
    // found in b,a but not in ab. Operator 7 wants the text to begin with the value, and an empty
    // value matches nothing. Operators 0 and 5 match equal texts, empty ones too.
    const Case cases[] = {
        {1, "10", "1", true},   {1, "10", "099", true}, {1, "10", "9", false},  {2, "10", "10", true},
        {3, "10", "9", true},   {3, "10", "100", true}, {4, "b", "b", true},    {4, "b", "a", false},
        {6, "a", "a", true},    {6, "a", "b,a", true},  {6, "a", "a,c", true},  {6, "a", "ab", false},
        {7, "", "", false},     {7, "", "abc", false},  {7, "ab", "abc", true}, {7, "b", "abc", false},
        {0, "n", "n", true},    {5, "n", "n", true},    {42, "n", "y", false},  {0, "", "", true},
    };
    for (const Case& c : cases) {
        // Only the operator is set on the rule; value and text are handed over as arguments.
        Trow_color_rec rule;
        rule.opr = c.opr;
        EXPECT_EQ(color_rule_matches(rule, S(c.value), S(c.text)), c.match)
            << c.opr << " " << c.value << " " << c.text;
    }
}

TEST(ColorRules, LoaderTakesParallelLists)
{
    // The lookup knows three fields, by their lower case names, and returns null for others, which
    // is how the loader learns that a field is unknown.
    TField_property_rec qty, price, state;
    auto find = [&](const QString& name) -> TField_property_rec* {
        if (name == QLatin1String("qty"))
            return &qty;
        if (name == QLatin1String("price"))
            return &price;
        if (name == QLatin1String("state"))
            return &state;
        return nullptr;
    };
    struct Case {
        const char* what;
        QStringList data;
        bool cell;
        // A rule that fails is still in the list, so the count is one higher than the number of
        // usable rules.
        int rules;      // read, including the one that stopped the loading
        const char* error;
        int last_opr, last_color;
        const char* last_value;
    };
    // In the first row the empty name between qty and price is skipped without using up a value or
    // colour, so price gets value 2 and colour 4. In the row with nope the loading stops at the
    // second name: two rules exist and price is never reached. An operator that is no number
    // becomes 0, while a bad or missing colour ends the loading with a message.
    const std::vector<Case> cases = {
        {"empty name item takes no value", {S("row_color_name=qty;;price"), S("row_color_value=1;2"),
                                            S("row_color_color=3;4")}, false, 2, "", 0, 4, "2"},
        {"operator not a number is equality", {S("row_color_name=qty"), S("row_color_opr=x"),
                                               S("row_color_color=2")}, false, 1, "", 0, 2, ""},
        {"colour not a number stops", {S("row_color_name=qty;price"), S("row_color_color=x;1")}, false, 1,
         "颜色设置有误!", 0, -1, ""},
        {"colour missing stops", {S("row_color_name=qty")}, false, 1, "颜色设置有误!", 0, -1, ""},
        {"unknown field stops", {S("row_color_name=qty;nope;price"), S("row_color_color=1;2;3")}, false, 2,
         "颜色字段有:nope", 0, -1, ""},
        {"cell rules take their cell field", {S("cell_color_name=state"), S("cell_field_name=PRICE"),
                                              S("cell_color_value=N"), S("cell_color_opr=6"),
                                              S("cell_color_color=9")}, true, 1, "", 6, 9, "N"},
    };
    for (const Case& c : cases) {
        Tcolor_rules rules;
        QString error;
        load_color_rules(c.data, c.cell, find, rules, &error);
        // This has to be an ASSERT, because back() on an empty list below is undefined.
        ASSERT_EQ(int(rules.size()), c.rules) << c.what;
        EXPECT_EQ(error, S(c.error)) << c.what;
        const Trow_color_rec& last = *rules.back();
        // After a failure the last rule is not compared, so the -1 in those rows is never checked.
        if (error.isEmpty()) {
            EXPECT_EQ(last.opr, c.last_opr) << c.what;
            EXPECT_EQ(last.color, c.last_color) << c.what;
            EXPECT_EQ(last.value, S(c.last_value)) << c.what;
        }
        if (c.cell) {
            // The cell field keeps the spelling of the data, capitals included.
            EXPECT_EQ(last.cell_field, S("PRICE"));
        }
    }
}

TEST(GridColumns, CaptionWidthCountsChineseTwice)
{
    struct Case {
        const char* caption;
        int width;
    };
    // The width is the count of characters, Chinese ones twice, times the 7 passed in, but at
    // least 45. For 价格|含税单价 that is 4 + 1 + 8 = 13, so 91; for 单价 it is 4 times 7 = 28, which is
    // raised to 45.
    const Case cases[] = {
        {"二十个汉字二十个汉字二十个汉字二十个汉字", 40 * 7}, {"单价", 45}, {"价格|含税单价", 13 * 7}, {"", 45},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caption_width(S(c.caption), 7), c.width) << c.caption;
}

class DataFormGrids : public DataFormTest {};

// The item file gets a table view with its columns in field order, hidden
// key and audit columns, list items with codes, stars where the user may not
// see, footer sums and rule colours.
TEST_F(DataFormGrids, ItemFileGrid)
{
    // The changes are made before the form is opened, since it builds its columns from these rows.
    // The kind total on FLAG is there to show what a word that names no summary leads to.
    sys_exec(S("update p_field_perpty set sum_kind='sum' where sys_id=5 and program_no='102' and field_no='PRICE'"));
    sys_exec(S("update p_field_perpty set sum_kind='total' where sys_id=5 and program_no='102' and field_no='FLAG'"));
    sys_exec(S("update p_field_perpty set show_column='Y' where sys_id=5 and program_no='102' and field_no='FLAG'"));
    // The entries are separated by commas, so a list inside one of them has to use semicolons.
    sys_exec(S("update p_table_perpty set data='row_color_name=IS_ACTIVE,row_color_value=N,row_color_color=9' "
               "where sys_id=5 and program_no='102' and table_no='01'"));
    TF_dbchild* f = open_form(program(S("102")));
    // The rows are put back right after opening and before the first ASSERT. A failed ASSERT
    // leaves the test at once, and the changes would then stay for whichever test comes next.
    sys_exec(S("update p_field_perpty set sum_kind=null where sys_id=5 and program_no='102'"));
    sys_exec(S("update p_field_perpty set show_column='N' where sys_id=5 and program_no='102' and field_no='FLAG'"));
    sys_exec(S("update p_table_perpty set data=null where sys_id=5 and program_no='102' and table_no='01'"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    auto* grid = f->findChild<rv::GridControl*>(S("Dgrid_01"));
    ASSERT_NE(grid, nullptr);
    rv::GridView* view = grid->level(0);
    EXPECT_EQ(view->objectName(), S("Dgrid_01DBTableView1"));
    EXPECT_EQ(view->rowCount(), f->dbc_m->recordCount());
    rv::GridColumn* price = view->columnByField(S("PRICE"));
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->editor, rv::EditorKind::Currency);
    EXPECT_TRUE(view->footerVisible());
    Ttable_property_rec* t = f->get_table_property(S("01"));
    // The expected footer is worked out from the dataset itself instead of being a fixed number,
    // so the test holds whatever prices the demo data has.
    EXPECT_EQ(view->footerText(price), rv::summaryText(rv::summarise(*f->dbc_m->findField(S("PRICE")),
                                                                     view->rowCount(), [&](int r) {
                                                                         // The summary counts rows from 0 and valueAt from 1,
                                                                         // hence r + 1.
                                                                         return f->dbc_m->valueAt(r + 1, f->dbc_m->findField(S("PRICE"))->index());
                                                                     }, rv::SummaryKind::Sum),
                                                       price->summary));
    rv::GridColumn* flag = view->columnByField(S("FLAG"));
    ASSERT_NE(flag, nullptr);
    // The unknown kind still marks the column as having a summary, but with kind None and an empty
    // footer text.
    EXPECT_TRUE(flag->summary.present);
    EXPECT_EQ(flag->summary.kind, rv::SummaryKind::None);
    EXPECT_EQ(view->footerText(flag), QString());
    rv::GridColumn* kind = view->columnByField(S("ITEM_KIND"));
    ASSERT_NE(kind, nullptr);
    // The list items keep the form code:name, with the colon, for display.
    EXPECT_EQ(kind->items, (QStringList{S("A:原材料"), S("B:半成品"), S("C:成品")}));
    // A system column cannot be edited and shows the disabled colour.
    ASSERT_NE(view->columnByField(S("CREATOR")), nullptr);
    EXPECT_FALSE(view->columnByField(S("CREATOR"))->editable);
    EXPECT_EQ(view->columnByField(S("CREATOR"))->contentStyle, 8);
    EXPECT_EQ(view->columnByField(S("IS_ACTIVE"))->editor, rv::EditorKind::Check);
    // The key column first, the editable ends recorded.
    EXPECT_EQ(view->orderedColumns().front()->fieldName, S("ITEM_NO"));
    EXPECT_NE(t->first_edit_column, nullptr);
    // The focused row is the current record.
    f->dbc_m->last();
    // The focused row counts from 0, so the last of n records is row n - 1.
    EXPECT_EQ(view->focusedRow(), view->rowCount() - 1);
    // Row rule: inactive items are red.
    ASSERT_EQ(t->row_colors.size(), 1u);
    int inactive = 0;
    // Records count from 1 here, for valueAt and for rule_color alike.
    for (int r = 1; r <= f->dbc_m->recordCount(); ++r) {
        const QString active = f->dbc_m->valueAt(r, f->dbc_m->findField(S("IS_ACTIVE"))->index()).toString();
        // The colour is asked for the price column although the rule looks at IS_ACTIVE, so a hit
        // shows that the rule colours the row and not just its own field.
        const QColor colour = f->rule_color(t, r, price);
        EXPECT_EQ(colour.isValid(), active == QLatin1String("N")) << r;
        if (colour.isValid()) {
            EXPECT_EQ(colour, QColor(Qt::red));
            ++inactive;
        }
    }
    // Without an inactive item the loop would pass and never see the colour; this makes sure it
    // met at least one.
    EXPECT_GT(inactive, 0);
}

// Columns of the customer file under changed metadata, each case undone
// after its build.
class GridColumnRules : public DataFormTest {
protected:
    struct Build {
        QStringList setup, undo; // statements on the system database
    };
    // The order matters: the setup has to be in the tables before fill_caches and open_form run.
    // The undo comes before the check for a missing form, so the rows are put back even when
    // opening fails. The caches are not refilled after the undo; the next build does that.
    rv::GridView* build(const Build& b)
    {
        for (const QString& sql : b.setup)
            sys_exec(sql);
        fill_caches();
        TF_dbchild* f = open_form(program(S("101")));
        for (const QString& sql : b.undo)
            sys_exec(sql);
        if (!f)
            return nullptr;
        // The form is kept in a member because the returned view belongs to it; a caller that
        // builds again needs it to delete the old form.
        form = f;
        auto* grid = f->findChild<rv::GridControl*>(S("Dgrid_01"));
        return grid ? grid->level(0) : nullptr;
    }
    // The set text goes into the statement as it is, so a text value has to bring its own quotes.
    static QString field_sql(const char* field, const QString& set)
    {
        return S("update p_field_perpty set ") + set + S(" where sys_id=5 and program_no='101' and field_no='")
            + S(field) + u'\'';
    }
    // No table number is given, so the data of every table of program 101 is set, by the undo too.
    // As in field_sql, quotes are up to the caller, which lets S("null") clear the column.
    static QString table_data(const QString& data)
    {
        return S("update p_table_perpty set data=") + data + S(" where sys_id=5 and program_no='101'");
    }
    TF_dbchild* form = nullptr;
};

// col_order sorts as text with three digits: 1000 comes before 200; equal
// values keep their load order.
TEST_F(GridColumnRules, ColumnOrderSortsAsText)
{
    // The undo writes fixed numbers and does not read the old ones first, so they have to match
    // the demo data if that changes.
    rv::GridView* view = build({{field_sql("PHONE", S("col_order=1000")), field_sql("CUST_NO", S("col_order=200")),
                                 field_sql("CUST_NM", S("col_order=200"))},
                                {field_sql("PHONE", S("col_order=4")), field_sql("CUST_NO", S("col_order=1")),
                                 field_sql("CUST_NM", S("col_order=2"))}});
    ASSERT_NE(view, nullptr);
    QStringList order;
    for (rv::GridColumn* c : view->orderedColumns())
        order << c->fieldName;
    const qsizetype phone = order.indexOf(S("PHONE")), no = order.indexOf(S("CUST_NO")),
                    nm = order.indexOf(S("CUST_NM"));
    EXPECT_LT(phone, no);
    // Both have 200, so they must stand side by side in load order with no other column between
    // them.
    EXPECT_EQ(nm, no + 1);
    // CUST_TYPE keeps its own order and must still come first: a low number filled up to three
    // digits, such as 003, sorts before 1000 as text.
    EXPECT_EQ(order.indexOf(S("CUST_TYPE")), 0) << order.join(u',').toStdString();
}

TEST_F(GridColumnRules, BandsAndCrossColumns)
{
    const QString band = table_data(S("'dbgrid_class=band'"));
    // This literal is left open on purpose: each case adds its own entries and then the closing
    // quote.
    const QString cross = S("'dbgrid_class=band,rep_col=Y,rep_grp_num=2,rep_col_num=3,rep_col_beg=cust_nm,"
                            "rep_col_cap1=甲,rep_col_cap2=乙");
    // The quotes are doubled because the query sits inside an SQL literal. The group number is
    // bound as grp_num, giving 组1 and 组2. The query must hold no comma, since commas separate the
    // entries of the data.
    const QString caption_sql = S(",rep_cap_sql=select trim(''组'' || cast(:grp_num as varchar(5))) from rdb$database");
    struct Case {
        const char* what;
        QStringList setup;
        // field: the band and caption of its column; "-" a column not shown
        std::vector<std::pair<const char*, const char*>> columns;
    };
    // In the second case, counting from CUST_NM as 0, field k goes to group k / 3 + 1 and caption
    // k % 3 + 1. CREDIT_LIMIT is field 4, so it gets group 2 and caption 2, 组2|乙. Without a third
    // caption, the third field of each group disappears, PHONE and IS_ACTIVE. A failing query
    // hides only the crossed fields; CUST_NO and CREATOR keep their bands.
    const std::vector<Case> cases = {
        {"a bar-less caption after band|caption joins that band",
         {band},
         {{"CUST_NO", "基本|客户编号"}, {"CUST_NM", "基本|客户名称"}, {"CUST_TYPE", "基本|客户类别"},
          {"PHONE", "联系|电话"}, {"IS_ACTIVE", "财务|有效"}, {"CREATOR", "系统|建档人"}}},
        {"3 x 2 cross columns from the start field on; a seventh field is left alone",
         {table_data(cross + S(",rep_col_cap3=丙") + caption_sql + u'\'')},
         {{"CUST_NO", "基本|客户编号"}, {"CUST_NM", "组1|甲"}, {"CUST_TYPE", "组1|乙"}, {"PHONE", "组1|丙"},
          {"ADDRESS", "组2|甲"}, {"CREDIT_LIMIT", "组2|乙"}, {"IS_ACTIVE", "组2|丙"}, {"CREATOR", "系统|建档人"}}},
        {"a position without caption is not shown",
         {table_data(cross + caption_sql + u'\'')},
         {{"CUST_NM", "组1|甲"}, {"PHONE", "-"}, {"ADDRESS", "组2|甲"}, {"IS_ACTIVE", "-"}}},
        {"a failing caption query hides the six",
         {table_data(cross + S(",rep_col_cap3=丙,rep_cap_sql=select nothing from nowhere'"))},
         {{"CUST_NO", "基本|客户编号"}, {"CUST_NM", "-"}, {"IS_ACTIVE", "-"}, {"CREATOR", "系统|建档人"}}},
    };
    for (const Case& c : cases) {
        rv::GridView* view = build({c.setup, {table_data(S("null"))}});
        ASSERT_NE(view, nullptr) << c.what;
        ASSERT_EQ(view->kind(), rv::ViewKind::Banded) << c.what;
        for (const auto& [field, want] : c.columns) {
            rv::GridColumn* col = view->columnByField(S(field));
            // A hidden field has no column at all, so the checks below, which follow the pointer,
            // must be skipped.
            if (QString::fromUtf8(want) == QLatin1String("-")) {
                EXPECT_EQ(col, nullptr) << c.what << " " << field;
                continue;
            }
            ASSERT_NE(col, nullptr) << c.what << " " << field;
            ASSERT_NE(col->band, nullptr) << c.what << " " << field;
            EXPECT_EQ(col->band->caption + u'|' + col->caption, S(want)) << c.what << " " << field;
        }
        // The view is part of the form, so the form goes only after the last check on it and
        // before the next build opens another. The member is cleared so that it does not point to
        // the deleted form.
        delete form;
        form = nullptr;
        flush();
    }
}
